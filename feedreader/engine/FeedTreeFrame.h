// What the site tree needs of the feed reader frame: its window, its folders and state, and the
// two things it does for the tree (open a page, bring the plugin's tab forward). The frame
// implements it; the tree never owns it.
#pragma once

#include <windows.h>
#include <atlstr.h>

class CFeedTreeFrame
{
public:
    virtual ~CFeedTreeFrame() {}

    // The frame's window; NULL before it is created and after it is destroyed.
    virtual HWND GetFrameHwnd() const = 0;
    // The plugin's data folder. Worker threads ask for it too, so it is answered as a copy of a
    // value that does not change while the tree lives.
    virtual CString GetDataFolder() const = 0;
    // True while feeds are being updated.
    virtual BOOL IsUpdating() const = 0;
    // Opens a web page for the user.
    virtual void OpenUrl(LPCWSTR pszUrl) = 0;
    // Shows the host's main window with the feed reader's tab in front.
    virtual void ActivatePluginTab() = 0;
    // The list-view item list, or NULL when there is none.
    virtual HWND GetItemListWindow() const = 0;
    // The site tree's window, or NULL; the site property form has it save and redraw the tree.
    virtual HWND GetFeedTreeWindow() const { return NULL; }
};
