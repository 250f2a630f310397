/*
 * Runs a ticker window: window messages become calls on a renderer, and a second thread times the
 * animation. WM_CREATE makes the renderer and the thread, which waits on a run event;
 * WM_SHOWWINDOW sets or resets that event, and WM_DESTROY ends the thread before the renderer
 * goes. While the event is set the thread sends WM_MARQUEE_STEP, OnStep calls Tick, and a step
 * that returns true invalidates the window for OnPaint. The state value decides what steps and
 * mouse messages may do.
 */
#include "MarqueeWnd.h"

#include <mmsystem.h>
#include <windowsx.h>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

namespace {

const DWORD kMaxInterval = 500;
// Has to stay well above the scroll thread's longest delay: at an interval of 500 ms, a send that
// just succeeds and the sleep after it take about a second together.
const DWORD kStopWaitMs = 10000;

} // namespace

// The run event is manual-reset and starts unsignalled: once set, it lets the thread through pass
// after pass until a suspend resets it.
CMarqueeWnd::CMarqueeWnd()
    : m_hOwner(nullptr), m_nState(StateIdle), m_nLastX(0), m_nLastY(0), m_nPressX(0), m_nPressY(0),
      m_pRenderer(nullptr), m_dwInterval(5), m_dwThreadId(0), m_hThread(nullptr), m_bStop(false), m_uResolution(1),
      m_hLinkCursor(nullptr), m_hRunEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
        m_uResolution = caps.wPeriodMin;
    // Each timeBeginPeriod needs a timeEndPeriod with the same value, which the destructor
    // supplies, so m_uResolution must not change in between.
    timeBeginPeriod(m_uResolution);
}

CMarqueeWnd::~CMarqueeWnd()
{
    // The thread reads this object's members and waits on its event, so it ends before either is
    // released.
    EndScrollThread();
    timeEndPeriod(m_uResolution);
    delete m_pRenderer;
    CloseHandle(m_hRunEvent);
}

void CMarqueeWnd::EndScrollThread()
{
    m_bStop = true;
    if (!m_hThread)
        return;
    // A suspended thread waits on the event without a time limit. Setting it wakes the thread,
    // which then finds m_bStop already true; the flag therefore comes first.
    SetEvent(m_hRunEvent);
    // On the window's own thread this wait answers no sent messages, so a step in flight is freed
    // by the time limit of its SendMessageTimeoutW.
    WaitForSingleObject(m_hThread, kStopWaitMs);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

DWORD WINAPI CMarqueeWnd::ScrollThreadProc(LPVOID pParam)
{
    CMarqueeWnd* pThis = (CMarqueeWnd*)pParam;
    const HWND hWnd = pThis->m_hWnd;
    const UINT uResolution = pThis->m_uResolution;
    timeBeginPeriod(uResolution);
    while (!pThis->m_bStop)
    {
        WaitForSingleObject(pThis->m_hRunEvent, INFINITE);
        if (pThis->m_bStop)
            break;
        // One copy serves as both the send's time limit and the pause, even if SetInterval changes
        // the member meanwhile.
        const DWORD dwInterval = pThis->m_dwInterval;
        DWORD_PTR dwResult = 0;
        // A step the window does not take within the interval is followed by the next at once.
        if (SendMessageTimeoutW(hWnd, WM_MARQUEE_STEP, 0, 0, SMTO_BLOCK, dwInterval, &dwResult))
            Sleep(dwInterval);
    }
    timeEndPeriod(uResolution);
    return 0;
}

// Before the window exists the owner is only stored; OnCreate passes it on to the renderer.
void CMarqueeWnd::SetOwner(HWND hOwner)
{
    m_hOwner = hOwner;
    if (m_hWnd && m_pRenderer)
        m_pRenderer->SetOwner(hOwner);
}

// The state is idle while the items change. A list sets the ticker running and takes its first
// step at once, without waiting for the thread; null leaves it idle, reset to the window colour at
// the same size.
bool CMarqueeWnd::SetItems(const CMarqueeItemList* pList)
{
    if (!m_hWnd || !m_pRenderer)
        return false;
    m_nState = StateIdle;
    if (pList)
    {
        const bool bResult = m_pRenderer->SetItems(pList);
        m_nState = StateRunning;
        m_pRenderer->Step(nullptr);
        return bResult;
    }
    m_pRenderer->SetItems(nullptr);
    return m_pRenderer->Reset(m_pRenderer->GetWidth(), m_pRenderer->GetHeight(),
                              CVkDIBSection::SwapRB(GetSysColor(COLOR_WINDOW)));
}

// Returns the old interval. The new one is cut to kMaxInterval and then to the timer's own range:
// 2000 becomes 500, and 0 becomes 1 where the shortest period is 1 ms. The thread picks it up on
// its next pass.
DWORD CMarqueeWnd::SetInterval(DWORD dwMs)
{
    const DWORD dwOld = m_dwInterval;
    DWORD dwNew = dwMs < kMaxInterval ? dwMs : kMaxInterval;
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
    {
        if (dwNew > caps.wPeriodMax)
            dwNew = caps.wPeriodMax;
        if (dwNew < caps.wPeriodMin)
            dwNew = caps.wPeriodMin;
    }
    m_dwInterval = dwNew;
    return dwOld;
}

bool CMarqueeWnd::Advance(int nCount)
{
    if (!m_hWnd || !m_pRenderer)
        return false;
    return m_pRenderer->Advance(nCount);
}

bool CMarqueeWnd::Resize(int nWidth, int nHeight)
{
    if (nWidth < 1 || nHeight < 1 || !m_hWnd || !m_pRenderer)
        return false;
    return m_pRenderer->SetSize(nWidth, nHeight);
}

MarqueeHitInfo CMarqueeWnd::HitTest(int x, int y) const
{
    if (!m_hWnd || !m_pRenderer)
    {
        MarqueeHitInfo hit = { -1, -1, -1, MQHT_BACKGROUND };
        return hit;
    }
    return m_pRenderer->HitTest(x, y);
}

// Changes the number alone: the renderer is not told, so no hover pause or drag begins or ends
// here.
int CMarqueeWnd::SetState(int nState)
{
    const int nOld = m_nState;
    m_nState = nState;
    return nOld;
}

bool CMarqueeWnd::SuspendScroll(bool bSuspend)
{
    if (!m_hThread)
        return false;
    if (bSuspend)
        ResetEvent(m_hRunEvent);
    else
        SetEvent(m_hRunEvent);
    return true;
}

void CMarqueeWnd::Tick()
{
    if (!m_hWnd || !::IsWindow(m_hWnd) || !m_pRenderer)
        return;
    // A hover-paused ticker still steps, since the renderer knows of the pause through
    // SetHoverPause. Idle and dragging tickers take no steps.
    if (m_nState != StateRunning && m_nState != StateHoverPaused)
        return;
    RECT rc;
    if (m_pRenderer->Step(&rc))
        InvalidateRect(nullptr, FALSE);
}

LRESULT CMarqueeWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    // BeginPaint marks the window as painted, so it is called even without a renderer; otherwise
    // Windows would keep sending WM_PAINT.
    HDC hDC = BeginPaint(&ps);
    if (m_pRenderer)
        m_pRenderer->DrawTo(hDC, 0, 0);
    EndPaint(&ps);
    return 0;
}

LRESULT CMarqueeWnd::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (!m_pRenderer)
        return 0;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    const MarqueeHitInfo hit = m_pRenderer->HitTest(x, y);
    switch (m_nState)
    {
    case StateRunning:
        if (hit.nHitCode == MQHT_TEXT)
        {
            m_nState = StateHoverPaused;
            m_pRenderer->SetHoverPause(true);
            TRACKMOUSEEVENT tme = { sizeof(tme), TME_LEAVE, m_hWnd, 0 };
            // Windows sends WM_MOUSELEAVE once per request, so each new pause asks again. Without
            // it, a pointer going straight from the text out of the window would leave the ticker
            // paused.
            TrackMouseEvent(&tme);
        }
        break;
    case StateDragging:
        // Windows can send WM_MOUSEMOVE when the pointer has not moved; such a message causes no
        // drag step and no repaint.
        if (x == m_nLastX && y == m_nLastY)
            break;
        m_nLastX = x;
        m_nLastY = y;
        if (m_pRenderer->DragTo(x, y))
            InvalidateRect(nullptr, FALSE);
        break;
    case StateHoverPaused:
        if (hit.nHitCode != MQHT_TEXT)
        {
            m_nState = StateRunning;
            m_pRenderer->SetHoverPause(false);
        }
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CMarqueeWnd::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&)
{
    // A leave notice that arrives in another state, such as during a drag, must not set the ticker
    // running.
    if (m_nState == StateHoverPaused && m_pRenderer)
    {
        m_nState = StateRunning;
        m_pRenderer->SetHoverPause(false);
    }
    return 0;
}

LRESULT CMarqueeWnd::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (!m_pRenderer)
        return 0;
    const int x = LOWORD(lParam);
    const int y = HIWORD(lParam);
    m_nLastX = m_nPressX = x;
    m_nLastY = m_nPressY = y;
    if (m_pRenderer->BeginDrag(x, y))
    {
        m_nState = StateDragging;
        // The capture keeps moves and the release coming here when the pointer is outside the
        // window, so that OnLButtonUp can end the drag.
        SetCapture();
    }
    return 0;
}

LRESULT CMarqueeWnd::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (!m_pRenderer)
        return 0;
    const int x = LOWORD(lParam);
    const int y = HIWORD(lParam);
    const int cxDrag = GetSystemMetrics(SM_CXDRAG);
    const int cyDrag = GetSystemMetrics(SM_CYDRAG);
    // A press and release that the system would not call a drag is a click, whatever the state.
    if (x > m_nPressX - cxDrag && x < m_nPressX + cxDrag && y > m_nPressY - cyDrag && y < m_nPressY + cyDrag)
    {
        const MarqueeHitInfo hit = m_pRenderer->HitTest(x, y);
        // Item 3 with hit code 1 gives 3 * 65536 + 1 = 196609: the item in the high word, the code
        // in the low one.
        const DWORD wParam = (DWORD)hit.nItemId * 65536u + (DWORD)hit.nHitCode;
        const DWORD lParamClick = (DWORD)hit.y * 65536u + (DWORD)hit.x;
        // The identifier travels in the high word: one that does not fit would name another
        // item, so such a click tells the owner nothing.
        const bool bFits = hit.nItemId >= -1 && hit.nItemId <= 0xFFFF;
        if (m_hOwner && bFits)
            ::PostMessageW(m_hOwner, WM_MARQUEE_CLICK, (WPARAM)wParam, (LPARAM)lParamClick);
    }
    if (m_nState == StateDragging)
    {
        m_nState = StateRunning;
        m_pRenderer->EndDrag();
        ReleaseCapture();
    }
    return 0;
}

LRESULT CMarqueeWnd::OnStep(UINT, WPARAM, LPARAM, BOOL&)
{
    // A step sent just before the window was hidden may arrive after it: hidden windows take none.
    if (WaitForSingleObject(m_hRunEvent, 0) == WAIT_OBJECT_0)
        Tick();
    return 0;
}

LRESULT CMarqueeWnd::OnSetCursor(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (LOWORD(lParam) != HTCLIENT || !m_hLinkCursor || !m_pRenderer)
        return 0;
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(&pt);
    const MarqueeHitInfo hit = m_pRenderer->HitTest(pt.x, pt.y);
    // Zeroed, so that without an owner, or with one that leaves nAnswer alone, the class cursor is
    // shown. The query lies on the stack and its answer is read below, so it is sent and not
    // posted.
    MarqueeCursorQuery query = {};
    query.hdr.hwndFrom = m_hWnd;
    query.hdr.idFrom = (UINT_PTR)GetDlgCtrlID();
    query.hdr.code = MQN_QUERYCURSOR;
    query.nItemId = hit.nItemId;
    query.x = hit.x;
    query.y = hit.y;
    query.nHitCode = hit.nHitCode;
    if (m_hOwner)
        ::SendMessageW(m_hOwner, WM_NOTIFY, query.hdr.idFrom, (LPARAM)&query);
    if (query.nAnswer)
    {
        ::SetCursor(m_hLinkCursor);
        return TRUE;
    }
    ::SetCursor((HCURSOR)GetClassLongPtrW(m_hWnd, GCLP_HCURSOR));
    return 0;
}

LRESULT CMarqueeWnd::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    Resize((short)LOWORD(lParam), HIWORD(lParam));
    return 0;
}

LRESULT CMarqueeWnd::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    Tick();
    SuspendScroll(!wParam);
    return 0;
}

LRESULT CMarqueeWnd::StopScroll(UINT, WPARAM, LPARAM, BOOL&)
{
    EndScrollThread();
    // The stop signal set the run event; a window created again starts hidden and waits.
    ResetEvent(m_hRunEvent);
    // The renderer draws into this window only: it goes with it.
    delete m_pRenderer;
    m_pRenderer = nullptr;
    if (m_hLinkCursor)
    {
        DestroyCursor(m_hLinkCursor);
        m_hLinkCursor = nullptr;
    }
    return 0;
}

LRESULT CMarqueeWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    m_hLinkCursor = (HCURSOR)LoadImageW(nullptr, MAKEINTRESOURCEW(32649), IMAGE_CURSOR, 0, 0, LR_SHARED);
    if (m_hLinkCursor)
    {
        // A shared cursor must not be destroyed; keep a copy of our own.
        m_hLinkCursor = (HCURSOR)CopyImage(m_hLinkCursor, IMAGE_CURSOR, 0, 0, 0);
    }
    if (!m_hLinkCursor)
    {
        HMODULE hComctl = LoadLibraryW(L"comctl32.dll");
        if (hComctl)
        {
            HCURSOR hLoaded = (HCURSOR)LoadImageW(hComctl, MAKEINTRESOURCEW(108), IMAGE_CURSOR, 0, 0, 0);
            if (hLoaded)
            {
                // The copy outlives the library freed below, and StopScroll can destroy it just
                // like a copy of the shared cursor.
                m_hLinkCursor = (HCURSOR)CopyImage(hLoaded, IMAGE_CURSOR, 0, 0, 0);
                DestroyCursor(hLoaded);
            }
            FreeLibrary(hComctl);
        }
    }
    // A window created again on this object gets a renderer and a run signal of its own.
    delete m_pRenderer;
    m_pRenderer = new CMarqueeRenderer(m_hWnd);
    m_pRenderer->SetOwner(m_hOwner);
    m_nState = StateIdle;
    ResetEvent(m_hRunEvent);
    // The flag is still true after an earlier window's stop, and a thread started before it is
    // cleared could leave its loop at once. The thread comes last, when the renderer is ready, and
    // waits until the window is shown.
    m_bStop = false;
    m_hThread = CreateThread(nullptr, 0, ScrollThreadProc, this, 0, &m_dwThreadId);
    return 0;
}

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
