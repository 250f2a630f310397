#include "Cursor.h"

#include "MessagePump.h"
#include "Patience.h"

namespace testkit {

namespace {

bool CursorIsAt(int x, int y)
{
    POINT now = {};
    return GetCursorPos(&now) && now.x == x && now.y == y;
}

} // namespace

bool PlaceCursor(int x, int y)
{
    const DWORD bound = Patient(5000);
    const DWORD start = GetTickCount();
    for (;;) {
        SetCursorPos(x, y);
        // Held across a few pumps of this thread's queue: the late motions have come by then.
        bool held = true;
        for (int i = 0; i < 5 && held; ++i) {
            PumpFor(20);
            held = CursorIsAt(x, y);
        }
        if (held)
            return true;
        if (GetTickCount() - start >= bound)
            return false;
    }
}

} // namespace testkit
