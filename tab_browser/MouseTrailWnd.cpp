/*
 * Records and draws the stroke while it lasts. Creation stores the press position as the first
 * point, the timer adds cursor positions and has the owner refresh its text, and painting joins
 * the points with a red line.
 */
#include "MouseTrailWnd.h"

#include <stdlib.h>

#include "MouseGestures.h"

LRESULT CMouseTrailWnd::OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The press position travels as two 16-bit values, x in the low word.
    const CREATESTRUCTW* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    DWORD dwStart = (DWORD)(DWORD_PTR)pCreate->lpCreateParams;
    m_ptStart.x = (short)LOWORD(dwStart);
    m_ptStart.y = (short)HIWORD(dwStart);
    SetTimer(TIMER_SAMPLE, SAMPLE_INTERVAL);
    m_points.clear();
    // OnTimer reads the last point without a test, so the list must hold one from the start.
    m_points.push_back(m_ptStart);
    if (!(GetExStyle() & WS_EX_LAYERED))
        ModifyStyleEx(0, WS_EX_LAYERED);
    // Only the stroke shows: everything painted white is keyed out.
    ::SetLayeredWindowAttributes(m_hWnd, RGB(255, 255, 255), 0, LWA_COLORKEY);
    return 0;
}

LRESULT CMouseTrailWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != TIMER_SAMPLE) {
        bHandled = FALSE;
        return 0;
    }
    POINT pt;
    if (::GetCursorPos(&pt) && ScreenToClient(&pt)) {
        const POINT& last = m_points.back();
        // With a step of 6, a move of 5 in both axes is ignored and 6 in either is recorded.
        if (abs(pt.x - last.x) >= MIN_STEP || abs(pt.y - last.y) >= MIN_STEP) {
            // The reference to the last point may dangle after this and must not be used again.
            m_points.push_back(pt);
            RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
            if (m_pOwner)
                m_pOwner->ShowProgress();
        }
    }
    // The stroke lives only as long as the page holds the mouse.
    if (::GetCapture() != m_hWndTarget)
        DestroyWindow();
    return 0;
}

LRESULT CMouseTrailWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(&ps);
    RECT rcClient;
    GetClientRect(&rcClient);
    ::FillRect(hdc, &rcClient, (HBRUSH)::GetStockObject(WHITE_BRUSH));
    // The address of the first element may be taken only if there is one.
    if (!m_points.empty()) {
        HPEN hPen = ::CreatePen(PS_SOLID, PEN_WIDTH, RGB(255, 0, 0));
        HGDIOBJ hOld = ::SelectObject(hdc, hPen);
        ::Polyline(hdc, &m_points[0], (int)m_points.size());
        ::SelectObject(hdc, hOld);
        ::DeleteObject(hPen);
    }
    EndPaint(&ps);
    return 0;
}

LRESULT CMouseTrailWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    KillTimer(TIMER_SAMPLE);
    // Left unhandled so that the default processing of the message still takes place.
    bHandled = FALSE;
    return 0;
}
