/*
 * Superclasses the system list view as a one-column report list that keeps that column as wide as
 * the list. Create must succeed first, since it makes the window, the column and the image list
 * that the rows rely on. InsertItem then appends rows, and each later resize comes in through
 * OnWindowPosChanged.
 */
#include "BrowserListWnd.h"

HWND CBrowserListWnd::Create(HWND hWndParent, HIMAGELIST hImages)
{
    RECT rc = { 0, 0, 0, 0 };
    const DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT |
                          LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER;
    if (CWindowImpl<CBrowserListWnd>::Create(hWndParent, rc, NULL, dwStyle, 0, (UINT)kId) == NULL)
        return NULL;
    SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNW col = {};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    col.fmt = LVCFMT_LEFT;
    col.cx = kColumnWidth;
    col.pszText = const_cast<LPWSTR>(L"名前");
    SendMessage(LVM_INSERTCOLUMNW, 0, (LPARAM)&col);
    SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)hImages);
    return m_hWnd;
}

int CBrowserListWnd::InsertItem(LPCWSTR pszText)
{
    if (!IsWindow())
        return -1;
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = (int)SendMessage(LVM_GETITEMCOUNT, 0, 0);
    item.pszText = const_cast<LPWSTR>(pszText != NULL ? pszText : L"");
    return (int)SendMessage(LVM_INSERTITEMW, 0, (LPARAM)&item);
}

LRESULT CBrowserListWnd::OnWindowPosChanged(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const WINDOWPOS* pPos = reinterpret_cast<const WINDOWPOS*>(lParam);
    // With SWP_NOSIZE set, cx carries no new width. Otherwise a width of 300 with a 17-pixel
    // scroll bar gives a column of 283.
    if (pPos != NULL && !(pPos->flags & SWP_NOSIZE))
        SendMessage(LVM_SETCOLUMNWIDTH, 0, pPos->cx - ::GetSystemMetrics(SM_CXVSCROLL));
    // The list view still needs this message for its own layout.
    bHandled = FALSE;
    return 0;
}
