// What the update engine needs of the window it reports to (the site tree). The workers call these
// from their own threads, so an implementation answers from values that are safe to read there.
#pragma once

#include <windows.h>
#include <atlstr.h>

class CFeedUpdateNotify
{
public:
    virtual ~CFeedUpdateNotify() {}

    // The window that gets WM_APP_REDRAWSITE and WM_APP_WORKERDONE.
    virtual HWND GetNotifyWindow() const = 0;
    // The frame is known and its window exists.
    virtual bool HasFrameWindow() const = 0;
    // The frame's window, or NULL.
    virtual HWND GetFrameWindow() const = 0;
    // A copy of the frame's data folder, where the item stores live.
    virtual CString GetDataFolder() const = 0;
};
