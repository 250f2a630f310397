// A floating window's blend frame and title bar: created, followed and refreshed by the window.
#include "BrowserWnd.h"

void CBrowserWnd::ApplyBlendFrame()
{
    if (m_blend.m_hWnd == NULL || !m_blend.IsWindow())
        return;
    // The client area keeps its place on the screen: the outer rectangle is worked out from it for
    // the new style, whatever size this system gives a sizing border.
    RECT rc;
    GetClientRect(&rc);
    ::MapWindowPoints(m_hWnd, NULL, (POINT*)&rc, 2);
    if (GetOption(BWOPT_BLEND) == 1) {
        // The frame takes the place of the sizing border.
        if (GetStyle() & WS_THICKFRAME)
            ModifyStyle(WS_THICKFRAME, 0);
        m_blend.ShowWindow(SW_SHOWNOACTIVATE);
        m_blend.FollowOwner(NULL, NULL, 0);
        m_blend.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    } else {
        if (!(GetStyle() & WS_THICKFRAME))
            ModifyStyle(0, WS_THICKFRAME);
        m_blend.ShowWindow(SW_HIDE);
    }
    ::AdjustWindowRectEx(&rc, GetStyle(), FALSE, GetExStyle());
    SetWindowPos(NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (GetOption(BWOPT_BLEND) == 1)
        m_blend.FollowOwner(NULL, NULL, 0);
}

void CBrowserWnd::UpdateTitleBar()
{
    if (m_title.m_hWnd == NULL || !m_title.IsWindow())
        return;
    m_title.UpdateButtons();
}

void CBrowserWnd::PostUpdateTitleBar(BOOL fSyncSmallMode)
{
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::PostMessageW(hwnd, WM_BW_UPDATETITLE, fSyncSmallMode, 0);
}

void CBrowserWnd::ShowTitleBar(BOOL fThrough)
{
    if (m_title.m_hWnd != NULL && m_title.IsWindow())
        return;
    m_title.m_hWnd = NULL;
    CString caption;
    GetWindowText(caption);
    DWORD exStyle = GetExStyle() | WS_EX_TOOLWINDOW;
    DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    if (fThrough) {
        // Over a click-through window the bar itself must still take the pointer.
        style = WS_POPUP;
        exStyle &= ~WS_EX_TRANSPARENT;
    }
    RECT rc = CWindow::rcDefault;
    if (m_title.Create(m_hWnd, rc, caption, style, exStyle) == NULL)
        return;
    m_title.SetWindowPos(m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Directly above the window: the window goes right below the bar.
    SetWindowPos(m_title, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_title.ShowWindow(SW_SHOWNOACTIVATE);
}

void CBrowserWnd::DestroyTitleBar()
{
    if (m_title.m_hWnd != NULL && m_title.IsWindow())
        m_title.DestroyWindow();
    m_title.m_hWnd = NULL;
}

LRESULT CBrowserWnd::OnWindowPosFollow(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // Passed on: the border compensation and the snapping see the same message.
    bHandled = FALSE;
    const WINDOWPOS* pPos = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (pPos == NULL || ((pPos->flags & SWP_NOMOVE) && (pPos->flags & SWP_NOSIZE)))
        return 0;
    const bool fTitle = m_title.m_hWnd != NULL && m_title.IsWindow();
    const bool fBlend = m_blend.m_hWnd != NULL && m_blend.IsWindow() && m_blend.IsWindowVisible();
    if (!fTitle && !fBlend)
        return 0;
    // Before the change the rectangle is the one asked for, completed from the window's own.
    WINDOWPOS target = *pPos;
    const WINDOWPOS* pTarget = NULL;
    if (uMsg == WM_WINDOWPOSCHANGING) {
        RECT rc;
        GetWindowRect(&rc);
        if (pPos->flags & SWP_NOMOVE) {
            target.x = rc.left;
            target.y = rc.top;
        }
        if (pPos->flags & SWP_NOSIZE) {
            target.cx = rc.right - rc.left;
            target.cy = rc.bottom - rc.top;
        }
        pTarget = &target;
    }
    HDWP hdwp = ::BeginDeferWindowPos(3);
    if (hdwp == NULL)
        return 0;
    if (fTitle)
        hdwp = m_title.Reposition(hdwp, pTarget, 0);
    if (hdwp != NULL && fBlend)
        hdwp = m_blend.FollowOwner(hdwp, pTarget, SWP_NOZORDER);
    if (hdwp != NULL)
        ::EndDeferWindowPos(hdwp);
    return 0;
}

LRESULT CBrowserWnd::OnBlendFrameMessage(UINT, WPARAM, LPARAM, BOOL&)
{
    ApplyBlendFrame();
    return 0;
}

LRESULT CBrowserWnd::OnUpdateTitleMessage(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_title.m_hWnd != NULL && m_title.IsWindow()) {
        // Only a change of the click-through state decides the small mode; a refresh of the
        // buttons leaves the mode the user chose.
        if (wParam)
            m_title.SyncSmallMode();
        m_title.UpdateButtons();
    }
    return 0;
}

LRESULT CBrowserWnd::OnRecreateControlMessage(UINT, WPARAM, LPARAM, BOOL&)
{
    CreateBrowserControl();
    return 0;
}
