// A kept file of the feed reader (subscription list, recycle box, genres, settings, item stores)
// that exists but does not load is set aside in its folder under a dated name, and the reader goes
// on as if it were missing; nothing it writes later lands on what the user had. The user is told
// on the frame's status bar: a message box would hold up the start of the whole portal.
#pragma once

#include <windows.h>
#include <atlstr.h>

class CDamagedFileNotice
{
public:
    // Sets the file aside when it is there and leaves a notice. True when the caller may go on as
    // if the file were missing (it was, or it is now set aside); false when it is still there
    // (held by another program) and must not be written over.
    static bool SetAside(LPCWSTR pszPath);

    // The notices not shown yet, one line each; the list is emptied.
    static CString TakePending();

    // The frame that shows the notices: each new one posts WM_APP_SETSTATUSTEXT with no text to
    // it, and the frame takes the pending notices. NULL while there is none.
    static void SetNotifyWindow(HWND hWnd);
};
