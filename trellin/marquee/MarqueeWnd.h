#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlwin.h>
#include "MarqueeRenderer.h"

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

// The owner's answer to MQN_QUERYCURSOR: non-zero shows the link cursor.
struct MarqueeCursorQuery
{
    NMHDR hdr;
    int nItemId;
    int x;
    int y;
    int nHitCode;
    int nAnswer;
};

typedef ATL::CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CMarqueeWndTraits;

// The ticker as a child window. A renderer draws and moves; a scroll thread of the window's own
// asks for one animation step every interval while the window is shown. The thread reaches the
// window only through a sent message, so every step runs on the window's thread.
class CMarqueeWnd : public ATL::CWindowImpl<CMarqueeWnd, ATL::CWindow, CMarqueeWndTraits>
{
public:
    DECLARE_WND_CLASS_EX(L"MarqueeWnd", 0, COLOR_WINDOW)

    enum State
    {
        StateIdle = 0,
        StateRunning = 1,
        StateDragging = 3,
        StateHoverPaused = 4,
    };

    CMarqueeWnd();
    ~CMarqueeWnd() override;
    CMarqueeWnd(const CMarqueeWnd&) = delete;
    CMarqueeWnd& operator=(const CMarqueeWnd&) = delete;

    BEGIN_MSG_MAP(CMarqueeWnd)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_MARQUEE_STEP, OnStep)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_DESTROY, StopScroll)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
    END_MSG_MAP()

    void SetOwner(HWND hOwner);
    bool SetItems(const CMarqueeItemList* pList);
    CMarqueeItemList* GetItemList() const { return m_pRenderer ? m_pRenderer->GetItemList() : nullptr; }
    DWORD SetInterval(DWORD dwMs);
    DWORD GetInterval() const { return m_dwInterval; }
    bool Advance(int nCount);
    bool Resize(int nWidth, int nHeight);
    MarqueeHitInfo HitTest(int x, int y) const;
    int GetTitleWidth() const { return m_pRenderer ? m_pRenderer->GetTitleWidth() : 0; }
    int SetState(int nState);
    int GetState() const { return m_nState; }
    // Hidden windows take no steps: the scroll thread waits until the window is shown again.
    // One resume undoes any number of suspends.
    bool SuspendScroll(bool bSuspend);
    void Tick();

    CMarqueeRenderer* GetRenderer() const { return m_pRenderer; }
    DWORD GetScrollThreadId() const { return m_dwThreadId; }
    HCURSOR GetLinkCursor() const { return m_hLinkCursor; }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnStep(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT StopScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);

private:
    static DWORD WINAPI ScrollThreadProc(LPVOID pParam);
    void EndScrollThread();

    HWND m_hOwner;
    int m_nState;
    int m_nLastX;
    int m_nLastY;
    int m_nPressX;
    int m_nPressY;
    CMarqueeRenderer* m_pRenderer;
    volatile DWORD m_dwInterval;
    DWORD m_dwThreadId;
    HANDLE m_hThread;
    volatile bool m_bStop;
    UINT m_uResolution;
    HCURSOR m_hLinkCursor;
    // Signalled while the window is shown: the scroll thread waits on it instead of being
    // suspended, which could stop it while it holds locks the window's thread needs.
    HANDLE m_hRunEvent;
};

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
