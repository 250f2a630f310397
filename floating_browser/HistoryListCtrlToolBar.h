// The bar above the clip history list: a greyed "Show:" label and a drop-down choosing between the
// pages of all windows and those of the selected window.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <commctrl.h>

// WM_COMMAND notification codes of the history list's children.
#define HLN_VIEWCHANGED 0x1000
#define HLN_FOLDERCHANGED 0x1001

class CHistoryListCtrlToolBar : public CWindowImpl<CHistoryListCtrlToolBar>
{
public:
    enum { kComboId = 0x1000, kComboWidth = 120 };

    BEGIN_MSG_MAP(CHistoryListCtrlToolBar)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // Makes the tool bar control as a child of the parent and builds its buttons and drop-down.
    HWND Create(HWND hWndParent, UINT nId);
    BOOL IsAllView() const;
    // Selects the entry without telling the parent.
    void SetAllView(BOOL fAll);
    // The label's text again after a language change.
    void UpdateText();
    HWND GetComboBox() const { return m_combo; }

private:
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);
    void PlaceComboBox();
    void FillComboBox();

    HWND m_combo = NULL;
    BOOL m_fAllView = TRUE;   // held here until the drop-down exists
};
