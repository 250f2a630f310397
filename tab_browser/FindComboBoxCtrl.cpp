/*
 * Adds a clickable icon cell to a ComboBoxEx by subclassing its inner child window. Messages of
 * that child arrive through the alternate message map 1, where painting draws the icon over the
 * control's own output and a click in the cell becomes a notification to the parent. Both handlers
 * take the cell from IconCell, so the drawn and the clickable area agree.
 */
#include "FindComboBoxCtrl.h"

CFindComboBoxCtrl::CFindComboBoxCtrl() : m_inner(this, 1), m_bInnerHandled(FALSE), m_hIcon(NULL)
{
}

CFindComboBoxCtrl::~CFindComboBoxCtrl()
{
    if (m_hIcon != NULL)
        ::DestroyIcon(m_hIcon);
}

LRESULT CFindComboBoxCtrl::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The control creates its inner child during its own WM_CREATE handling, so GetWindow below
    // can find it only afterwards.
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1)
        return -1;
    // An empty image list indents the item texts by its image width, which keeps the icon cell free.
    HIMAGELIST hList = ::ImageList_Create(20, 13, ILC_COLOR4, 0, 1);
    SendMessage(CBEM_SETIMAGELIST, 0, (LPARAM)hList);
    HWND hInner = ::GetWindow(m_hWnd, GW_CHILD);
    if (hInner != NULL)
        m_inner.SubclassWindow(hInner);
    return lRet;
}

LRESULT CFindComboBoxCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_inner.m_hWnd != NULL)
        m_inner.UnsubclassWindow();
    // Setting no list returns the former one, which the control does not destroy itself.
    HIMAGELIST hList = (HIMAGELIST)SendMessage(CBEM_SETIMAGELIST, 0, 0);
    if (hList != NULL)
        ::ImageList_Destroy(hList);
    // This clears m_hIcon as well, so the destructor does not destroy the icon a second time.
    SetIcon(NULL);
    return 0;
}

void CFindComboBoxCtrl::SetIcon(HICON hIcon)
{
    // Setting the same handle again must not destroy it; it only redraws.
    if (m_hIcon != NULL && m_hIcon != hIcon)
        ::DestroyIcon(m_hIcon);
    m_hIcon = hIcon;
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT CFindComboBoxCtrl::OnPaintEdit(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    LRESULT lRet = 0;
    if (m_inner.m_pfnSuperWindowProc != NULL) {
        // The control paints first, because its output would otherwise cover the icon.
        lRet = m_inner.DefWindowProc(uMsg, wParam, lParam);
    } else {
        PAINTSTRUCT ps;
        ::BeginPaint(m_inner.m_hWnd, &ps);
        ::EndPaint(m_inner.m_hWnd, &ps);
    }
    if (m_hIcon == NULL)
        return lRet;
    RECT cell = IconCell();
    HDC hdc = ::GetDC(m_inner.m_hWnd);
    if (hdc != NULL) {
        ::FillRect(hdc, &cell, ::GetSysColorBrush(COLOR_WINDOW));
        ::DrawIconEx(hdc, cell.left, cell.top, m_hIcon, 16, 16, 0, NULL, DI_NORMAL);
        // With the cell at 3, 3, 25, 19 the corners are (14,13), (24,13) and (19,18): a triangle
        // pointing down that overlaps the lower right of the 16-pixel icon. The white outline sets
        // it off from the icon.
        POINT mark[3] = { { cell.right - 11, cell.bottom - 6 }, { cell.right - 1, cell.bottom - 6 },
                          { cell.right - 6, cell.bottom - 1 } };
        HPEN hPen = ::CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ hOldPen = ::SelectObject(hdc, hPen);
        HGDIOBJ hOldBrush = ::SelectObject(hdc, ::GetStockObject(BLACK_BRUSH));
        const int oldMode = ::SetPolyFillMode(hdc, WINDING);
        ::Polygon(hdc, mark, 3);
        ::SetPolyFillMode(hdc, oldMode);
        ::SelectObject(hdc, hOldBrush);
        ::SelectObject(hdc, hOldPen);
        ::DeleteObject(hPen);
        ::ReleaseDC(m_inner.m_hWnd, hdc);
    }
    ::ValidateRect(m_inner.m_hWnd, &cell);
    return lRet;
}

LRESULT CFindComboBoxCtrl::OnClickEdit(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    const RECT cell = IconCell();
    // PtInRect leaves out the right and bottom edges, so x = 24 hits and x = 25 does not. Clicks
    // outside the cell go on to the control; those inside stop here.
    if (!::PtInRect(&cell, pt)) {
        bHandled = FALSE;
        return 0;
    }
    NMFCBSITEMENU notify = {};
    notify.hdr.hwndFrom = m_hWnd;
    notify.hdr.idFrom = (UINT_PTR)GetDlgCtrlID();
    notify.hdr.code = FCBN_SITEMENU;
    RECT rcClient = {};
    GetClientRect(&rcClient);
    for (RECT& rc : notify.rc)
        rc = rcClient;
    ::SendMessageW(GetParent(), WM_NOTIFY, notify.hdr.idFrom, (LPARAM)&notify);
    return 0;
}
