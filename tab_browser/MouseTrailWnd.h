// The stroke of a mouse gesture drawn over the page: a click-through layered window whose white
// background is keyed out, sampling the cursor on a timer while the page holds the mouse capture.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include <vector>

class CMouseGestures;

typedef CWinTraits<WS_POPUP, WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT> CMouseTrailWinTraits;

class CMouseTrailWnd : public CWindowImpl<CMouseTrailWnd, CWindow, CMouseTrailWinTraits>
{
public:
    enum { TIMER_SAMPLE = 1, SAMPLE_INTERVAL = 60, MIN_STEP = 6, PEN_WIDTH = 6 };

    explicit CMouseTrailWnd(CMouseGestures* pOwner = NULL) : m_hWndTarget(NULL), m_pOwner(pOwner)
    {
        m_ptStart.x = m_ptStart.y = 0;
    }
    virtual ~CMouseTrailWnd() {}

    void SetOwner(CMouseGestures* pOwner) { m_pOwner = pOwner; }
    void SetTargetWindow(HWND hWnd) { m_hWndTarget = hWnd; }
    HWND GetTargetWindow() const { return m_hWndTarget; }
    // The sampled points stay after the window is gone, until the next stroke starts.
    const std::vector<POINT>& GetPoints() const { return m_points; }

    BEGIN_MSG_MAP(CMouseTrailWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);

private:
    HWND m_hWndTarget;
    POINT m_ptStart;
    CMouseGestures* m_pOwner;
    std::vector<POINT> m_points;
};
