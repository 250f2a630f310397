/*
 * Runs a tool bar whose second button is a separator that only reserves room for a drop-down box,
 * itself a child of the bar. Create builds both and lays the box over the gap; a resize or a new
 * label text places it again. The choice lives in the box while that exists and in m_fAllView
 * before and after, so it can be read or set at either time. A change made by the user reaches the
 * bar, as the box's parent, and is passed on to the bar's own parent as HLN_VIEWCHANGED.
 */
#include "HistoryListCtrlToolBar.h"

#include "resource.h"

namespace {

CString ToolBarText(UINT id, LPCWSTR pszDefault)
{
    CString text;
    if (!text.LoadString(id) || text.IsEmpty())
        text = pszDefault;
    return text;
}

} // namespace

HWND CHistoryListCtrlToolBar::Create(HWND hWndParent, UINT nId)
{
    const HWND hwnd = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, NULL,
                                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CCS_TOP |
                                            CCS_NODIVIDER | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT | TBSTYLE_LIST,
                                        0, 0, 0, 0, hWndParent, (HMENU)(UINT_PTR)nId,
                                        (HINSTANCE)::GetModuleHandleW(NULL), NULL);
    if (hwnd == NULL)
        return NULL;
    if (!SubclassWindow(hwnd)) {
        ::DestroyWindow(hwnd);
        return NULL;
    }
    // The control must know the structure's size before buttons are added.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(16, 16));
    // With TBSTYLE_LIST this limits the text beside the image to buttons marked BTNS_SHOWTEXT.
    SendMessage(TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    const CString label = ToolBarText(IDS_HISTORY_SHOW, L"Show:");
    TBBUTTON buttons[2] = {};
    buttons[0].iBitmap = I_IMAGENONE;
    buttons[0].idCommand = 0;
    // Without TBSTATE_ENABLED the label is drawn greyed and cannot be clicked.
    buttons[0].fsState = TBSTATE_INDETERMINATE;
    buttons[0].fsStyle = BTNS_AUTOSIZE | BTNS_SHOWTEXT;
    buttons[0].iString = (INT_PTR)label.GetString();
    // For a separator iBitmap is the width in pixels, here the 120 that the drop-down covers.
    buttons[1].iBitmap = kComboWidth;
    buttons[1].idCommand = 1;
    buttons[1].fsStyle = BTNS_SEP;
    SendMessage(TB_ADDBUTTONSW, 2, (LPARAM)buttons);
    m_combo = ::CreateWindowExW(0, L"COMBOBOX", NULL,
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_NOINTEGRALHEIGHT, 0, 0,
                                kComboWidth, 200, m_hWnd, (HMENU)(UINT_PTR)kComboId,
                                (HINSTANCE)::GetModuleHandleW(NULL), NULL);
    if (m_combo != NULL) {
        ::SendMessageW(m_combo, WM_SETFONT, (WPARAM)::GetStockObject(DEFAULT_GUI_FONT), FALSE);
        FillComboBox();
    }
    SendMessage(TB_AUTOSIZE, 0, 0);
    PlaceComboBox();
    return m_hWnd;
}

void CHistoryListCtrlToolBar::FillComboBox()
{
    ::SendMessageW(m_combo, CB_RESETCONTENT, 0, 0);
    ::SendMessageW(m_combo, CB_ADDSTRING, 0, (LPARAM)ToolBarText(IDS_HISTORY_ALL, L"All history").GetString());
    ::SendMessageW(m_combo, CB_ADDSTRING, 0, (LPARAM)ToolBarText(IDS_HISTORY_SELECTED, L"Select item history").GetString());
    ::SendMessageW(m_combo, CB_SETCURSEL, m_fAllView ? 0 : 1, 0);
}

BOOL CHistoryListCtrlToolBar::IsAllView() const
{
    if (m_combo != NULL && ::IsWindow(m_combo))
        return ::SendMessageW(m_combo, CB_GETCURSEL, 0, 0) == 0;
    return m_fAllView;
}

void CHistoryListCtrlToolBar::SetAllView(BOOL fAll)
{
    // CB_SETCURSEL raises no CBN_SELCHANGE, so OnCommand does not run and the field has to be set
    // here.
    m_fAllView = fAll;
    if (m_combo != NULL && ::IsWindow(m_combo))
        ::SendMessageW(m_combo, CB_SETCURSEL, fAll ? 0 : 1, 0);
}

void CHistoryListCtrlToolBar::UpdateText()
{
    if (m_hWnd == NULL)
        return;
    const CString label = ToolBarText(IDS_HISTORY_SHOW, L"Show:");
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    // TBIF_BYINDEX makes the 0 sent below a position, not a command id.
    info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
    info.pszText = const_cast<LPWSTR>(label.GetString());
    SendMessage(TB_SETBUTTONINFOW, 0, (LPARAM)&info);
    SendMessage(TB_AUTOSIZE, 0, 0);
    PlaceComboBox();
}

void CHistoryListCtrlToolBar::PlaceComboBox()
{
    RECT rc;
    // The separator's rectangle fixes the box's place; the 200 added to its height is room for the
    // opened list.
    if (m_combo == NULL || !SendMessage(TB_GETITEMRECT, 1, (LPARAM)&rc))
        return;
    ::SetWindowPos(m_combo, NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top + 200,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CHistoryListCtrlToolBar::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // The tool bar still needs the message for its own layout.
    bHandled = FALSE;
    PlaceComboBox();
    return 0;
}

LRESULT CHistoryListCtrlToolBar::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (LOWORD(wParam) != kComboId || HIWORD(wParam) != CBN_SELCHANGE || (HWND)lParam != m_combo) {
        bHandled = FALSE;
        return 0;
    }
    m_fAllView = ::SendMessageW(m_combo, CB_GETCURSEL, 0, 0) == 0;
    ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), HLN_VIEWCHANGED), (LPARAM)m_hWnd);
    return 0;
}

LRESULT CHistoryListCtrlToolBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_combo != NULL) {
        // WM_DESTROY reaches a parent before its children, so the box can still be asked for the
        // choice.
        m_fAllView = IsAllView();
        ::DestroyWindow(m_combo);
        m_combo = NULL;
    }
    return 0;
}
