// The item manager's list of floating windows: one row per window of the plugin, in the plugin's
// order, with the window's name and a 64 x 64 thumbnail at the row's own index.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <commctrl.h>

class CBrowserListWnd : public CWindowImpl<CBrowserListWnd>
{
public:
    DECLARE_WND_SUPERCLASS(L"BrowserListBox", WC_LISTVIEWW)

    enum { kId = 256, kColumnWidth = 240 };

    BEGIN_MSG_MAP(CBrowserListWnd)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()

    // A report list with one left-aligned column and no header; hImages is its small image list.
    HWND Create(HWND hWndParent, HIMAGELIST hImages);
    // A row at the end with the text; -1 when the list has no window.
    int InsertItem(LPCWSTR pszText);

protected:
    // The column fills the list less a vertical scroll bar.
    LRESULT OnWindowPosChanged(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
};
