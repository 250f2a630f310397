// What a floating window's title bar reads of its window beyond IBrowserWnd: the state that only
// the window's own thread keeps. The window implements it; tests give a recording stand-in.
#pragma once

#include <windows.h>

#include "PivletTypeLib.h"

// Asks the window's thread to build its browser control again (an option the control reads only at
// creation changed).
#define WM_BW_RECREATECONTROL (WM_APP + 0x10E)
// Asks the window's thread for its browser control's character-set menu; the result is the menu
// handle (good in every thread of the process) or 0. The caller owns the menu.
#define WM_BW_GETCHARSETMENU (WM_APP + 0x113)

class IBrowserWndState
{
public:
    // The window's object (not referenced).
    virtual IBrowserWnd* GetBrowserObject() = 0;
    // The option's byte, or -1 past the last option.
    virtual int GetOption(int index) = 0;
    // TRUE/FALSE, or -1 past the last permission.
    virtual int GetPropertyFlag(int index) = 0;
    virtual BOOL CanGoBack() const = 0;
    virtual BOOL CanGoForward() const = 0;
    virtual BOOL IsClipCapable() const = 0;
    virtual LONG GetSecureLockIcon() const = 0;
    // Opacity below 255 while a transparent mode is on.
    virtual BOOL IsThroughActive() = 0;

protected:
    ~IBrowserWndState() {}
};
