#pragma once
#include <windows.h>

namespace testkit {

// Puts the cursor on a screen point and waits until it stays there. Under an X server the move is
// not synchronous: the motion it causes reaches the windows' own threads later, and a motion from
// an earlier move can carry the cursor back, so code that reads GetCursorPos on another thread
// could see the old place. Returns whether the cursor held the point (the wait is stretched on a
// slow machine).
bool PlaceCursor(int x, int y);

} // namespace testkit
