// The one place where the bars track their pop-up menus, so that a test can choose for the user.
#pragma once

#include <windows.h>

typedef UINT(CALLBACK* PFN_TRACKBARMENU)(HMENU hMenu, UINT flags, int x, int y, HWND hWnd);

// Tracks the menu with TPM_RETURNCMD added; the chosen id, 0 when dismissed.
UINT TrackBarMenu(HMENU hMenu, UINT flags, int x, int y, HWND hWnd);
// Replaces the tracker (NULL: the system's); returns the previous one.
PFN_TRACKBARMENU SetBarMenuTracker(PFN_TRACKBARMENU pfn);
