/*
 * Shows a picture in a centred popup and fades it with the help of a second thread. ShowSplash
 * starts the decoding and creates the window; OnCreate puts the pixels into a memory DC and, with
 * layered windows, starts a periodic timer. The timer callbacks step the opacity on a thread of
 * their own, and the end of a fade-out is posted back as the same command that began it. Both
 * threads share the opacity and timer ids through interlocked operations, and the memory DC under
 * a critical section.
 */
#include "SplashWnd.h"

#include <algorithm>
#include <vector>

#include "Helpers.h"
#include "resource.h"

CSplashWnd g_SplashWnd;

namespace {

// The multimedia timers of the fade, bound when a splash first needs them: a start without
// splash does not load the library.
struct MultimediaTimerApi
{
    // decltype only takes the types from the header, so naming the functions here links nothing
    // from winmm.
    decltype(&::timeGetDevCaps) getDevCaps;
    decltype(&::timeBeginPeriod) beginPeriod;
    decltype(&::timeEndPeriod) endPeriod;
    decltype(&::timeSetEvent) setEvent;
    decltype(&::timeKillEvent) killEvent;

    // Binds all the functions or none, so IsBound needs to test just one pointer. The library is
    // never freed, which keeps the pointers valid for the timer threads.
    MultimediaTimerApi() : getDevCaps(NULL), beginPeriod(NULL), endPeriod(NULL), setEvent(NULL), killEvent(NULL)
    {
        HMODULE hWinmm = ::LoadLibraryW(L"winmm.dll");
        if (hWinmm == NULL)
            return;
        getDevCaps = reinterpret_cast<decltype(getDevCaps)>(::GetProcAddress(hWinmm, "timeGetDevCaps"));
        beginPeriod = reinterpret_cast<decltype(beginPeriod)>(::GetProcAddress(hWinmm, "timeBeginPeriod"));
        endPeriod = reinterpret_cast<decltype(endPeriod)>(::GetProcAddress(hWinmm, "timeEndPeriod"));
        setEvent = reinterpret_cast<decltype(setEvent)>(::GetProcAddress(hWinmm, "timeSetEvent"));
        killEvent = reinterpret_cast<decltype(killEvent)>(::GetProcAddress(hWinmm, "timeKillEvent"));
        if (!getDevCaps || !beginPeriod || !endPeriod || !setEvent || !killEvent) {
            getDevCaps = NULL;
            beginPeriod = NULL;
            endPeriod = NULL;
            setEvent = NULL;
            killEvent = NULL;
        }
    }
    bool IsBound() const { return setEvent != NULL; }
};

// Bound on the user-interface thread before the first timer starts; the timer threads only read it.
const MultimediaTimerApi& MultimediaTimers()
{
    static const MultimediaTimerApi api;
    return api;
}

} // namespace

CSplashWnd::CSplashWnd()
    : m_hResModule(NULL)
    , m_hdcMem(NULL)
    , m_hbmPicture(NULL)
    , m_hbmOld(NULL)
    , m_cx(0)
    , m_cy(0)
    , m_nAlpha(0)
    , m_uTimerRes(0)
    , m_bPeriodBegun(FALSE)
    , m_uFadeInTimer(0)
    , m_uFadeOutTimer(0)
{
    ::InitializeCriticalSection(&m_csPicture);
}

// Destroying the window runs OnDestroy, which enters the critical section, so the section has to
// outlive the window.
CSplashWnd::~CSplashWnd()
{
    if (IsWindow())
        DestroyWindow();
    ::DeleteCriticalSection(&m_csPicture);
}

// Tests against 238 before adding, so the sum cannot wrap: 224 becomes 240, and 240 becomes 255.
// From 0 the sixteenth step reaches 255, and the next call returns FALSE.
BOOL CSplashWnd::StepFadeIn(BYTE& alpha)
{
    if (alpha == 255)
        return FALSE;
    alpha = alpha > 255 - FadeInStep - 1 ? 255 : static_cast<BYTE>(alpha + FadeInStep);
    return TRUE;
}

// Values below 48 go straight to 0 so that the byte cannot wrap: 255, 207, 159, 111, 63, 15, 0.
BOOL CSplashWnd::StepFadeOut(BYTE& alpha)
{
    if (alpha == 0)
        return FALSE;
    alpha = alpha < FadeOutStep ? 0 : static_cast<BYTE>(alpha - FadeOutStep);
    return TRUE;
}

// Turns each horizontal run of pixels at or above the threshold into a rectangle one pixel high.
// Alphas 0, 255, 255, 0 give x 1 to 3, the right edge being exclusive. The result is also NULL
// when no pixel reaches the threshold. The caller owns the region.
HRGN CSplashWnd::CreateRegionFromAlpha(const BYTE* pBits, int cx, int cy, BYTE threshold)
{
    if (pBits == NULL || cx <= 0 || cy <= 0)
        return NULL;

    std::vector<BYTE> buffer(sizeof(RGNDATAHEADER) + RegionBatchSize * sizeof(RECT));
    RGNDATA* pData = reinterpret_cast<RGNDATA*>(buffer.data());
    RECT* pRects = reinterpret_cast<RECT*>(pData->Buffer);
    DWORD nCount = 0;
    // Starts inside out, so that the first rectangle replaces all four sides.
    RECT rcBound = { cx, cy, 0, 0 };
    HRGN hRgn = NULL;

    // Merges the collected rectangles into hRgn and empties the batch. The first batch becomes
    // hRgn itself. After a failure hRgn may still hold earlier batches, which the code calling
    // flush deletes.
    auto flush = [&]() -> bool {
        if (nCount == 0)
            return true;
        pData->rdh.dwSize = sizeof(RGNDATAHEADER);
        pData->rdh.iType = RDH_RECTANGLES;
        pData->rdh.nCount = nCount;
        pData->rdh.nRgnSize = nCount * sizeof(RECT);
        pData->rdh.rcBound = rcBound;
        HRGN hBatch = ::ExtCreateRegion(NULL, sizeof(RGNDATAHEADER) + nCount * sizeof(RECT), pData);
        nCount = 0;
        rcBound = { cx, cy, 0, 0 };
        if (hBatch == NULL)
            return false;
        if (hRgn == NULL) {
            hRgn = hBatch;
            return true;
        }
        int nResult = ::CombineRgn(hRgn, hRgn, hBatch, RGN_OR);
        ::DeleteObject(hBatch);
        return nResult != ERROR;
    };

    const size_t stride = static_cast<size_t>(cx) * 4;
    for (int y = 0; y < cy; ++y) {
        // Memory starts with the bottom row: with cy 100, y 0 reads row 99.
        const BYTE* pRow = pBits + static_cast<size_t>(cy - 1 - y) * stride;
        int x = 0;
        while (x < cx) {
            while (x < cx && pRow[x * 4 + 3] < threshold)
                ++x;
            const int left = x;
            while (x < cx && pRow[x * 4 + 3] >= threshold)
                ++x;
            if (left == x)
                continue;
            RECT& rc = pRects[nCount++];
            ::SetRect(&rc, left, y, x, y + 1);
            rcBound.left = std::min<LONG>(rcBound.left, rc.left);
            rcBound.top = std::min<LONG>(rcBound.top, rc.top);
            rcBound.right = std::max<LONG>(rcBound.right, rc.right);
            rcBound.bottom = std::max<LONG>(rcBound.bottom, rc.bottom);
            // A full batch has to go out now, because the next rectangle would be written past the
            // buffer.
            if (nCount == RegionBatchSize && !flush()) {
                if (hRgn)
                    ::DeleteObject(hRgn);
                return NULL;
            }
        }
    }
    if (!flush()) {
        if (hRgn)
            ::DeleteObject(hRgn);
        return NULL;
    }
    return hRgn;
}

// The members are set only at the end, so on failure they stay as OnCreate cleared them.
BOOL CSplashWnd::LoadPicture()
{
    std::vector<BYTE> pixels;
    int cx = 0, cy = 0;
    if (!m_picture.Take(m_hResModule, &pixels, &cx, &cy))
        return FALSE;

    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = cy;  // bottom-up
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    HBITMAP hbm = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0);
    if (hbm == NULL || pBits == NULL) {
        if (hbm)
            ::DeleteObject(hbm);
        return FALSE;
    }
    // Rows of 32-bit pixels need no padding and both sides are bottom-up, so one copy is enough.
    memcpy(pBits, pixels.data(), pixels.size());

    HDC hdcMem = ::CreateCompatibleDC(NULL);
    if (hdcMem == NULL) {
        ::DeleteObject(hbm);
        return FALSE;
    }
    if (!IsLayeredWindowApiAvailable()) {
        // Threshold 1 cuts off just the fully transparent pixels. The system owns the region once
        // SetWindowRgn succeeds, so it is deleted only on failure.
        HRGN hRgn = CreateRegionFromAlpha(static_cast<const BYTE*>(pBits), cx, cy, 1);
        if (hRgn && !SetWindowRgn(hRgn, FALSE))
            ::DeleteObject(hRgn);
    }
    // The DC's original bitmap is kept, since OnDestroy must select it back before deleting the
    // picture.
    m_hbmOld = static_cast<HBITMAP>(::SelectObject(hdcMem, hbm));
    m_hdcMem = hdcMem;
    m_hbmPicture = hbm;
    m_cx = cx;
    m_cy = cy;
    return TRUE;
}

// Resets the state first, because the same object can get a new window after the old one was
// destroyed. Returning -1 without a picture makes the creation fail, and ShowSplash then gives up.
LRESULT CSplashWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    m_hdcMem = NULL;
    m_hbmPicture = NULL;
    m_hbmOld = NULL;
    m_cx = m_cy = 0;
    m_nAlpha = 0;
    m_uTimerRes = 0;
    m_bPeriodBegun = FALSE;
    m_uFadeInTimer = m_uFadeOutTimer = 0;

    const BOOL bLayered = IsLayeredWindowApiAvailable();
    // Never take mouse input. Without the layered-window functions the layered style would only
    // hide the window, so it is left off then.
    DWORD dwAdd = WS_EX_TRANSPARENT | (bLayered ? WS_EX_LAYERED : 0);
    if ((GetExStyle() & dwAdd) != dwAdd)
        ModifyStyleEx(0, dwAdd);

    if (!LoadPicture())
        return -1;

    if (bLayered) {
        RECT rcWork = {};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
        // In a work area from 0 to 1920, a picture 400 wide gets its left edge at 760.
        POINT ptDst = { rcWork.left + (rcWork.right - rcWork.left - m_cx) / 2,
                        rcWork.top + (rcWork.bottom - rcWork.top - m_cy) / 2 };
        SIZE size = { m_cx, m_cy };
        POINT ptSrc = { 0, 0 };
        // The first frame has opacity 0: the window is placed and sized but stays invisible until
        // a timer step.
        BLENDFUNCTION blend = { AC_SRC_OVER, 0, 0, AC_SRC_ALPHA };
        CallUpdateLayeredWindow(m_hWnd, NULL, &ptDst, &size, m_hdcMem, &ptSrc, 0, &blend, ULW_ALPHA);

        TIMECAPS caps = {};
        const MultimediaTimerApi& timers = MultimediaTimers();
        if (timers.IsBound() && timers.getDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) {
            m_uTimerRes = caps.wPeriodMin;
            // Remembered so that OnDestroy ends the period once, with the same value.
            m_bPeriodBegun = timers.beginPeriod(m_uTimerRes) == TIMERR_NOERROR;
        }
        // A callback may run before the id is stored here; OnFadeTimer then matches neither id and
        // skips that step.
        m_uFadeInTimer = StartFadeTimer();
    } else {
        SetWindowPos(NULL, 0, 0, m_cx, m_cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        MONITORINFO mi = { sizeof(mi) };
        HMONITOR hMonitor = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
        RECT rcWork = {};
        if (hMonitor && ::GetMonitorInfoW(hMonitor, &mi))
            rcWork = mi.rcWork;
        else
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
        SetWindowPos(NULL, rcWork.left + (rcWork.right - rcWork.left - m_cx) / 2,
                     rcWork.top + (rcWork.bottom - rcWork.top - m_cy) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

// Stops the timers before freeing what their callbacks draw from. A callback that gets the lock
// later finds m_hdcMem NULL and draws nothing.
LRESULT CSplashWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    StopTimers();
    if (m_bPeriodBegun) {
        MultimediaTimers().endPeriod(m_uTimerRes);
        m_bPeriodBegun = FALSE;
    }
    // A timer callback that was already running when its timer was stopped may still be
    // drawing from the memory DC, inside a window call that can wait for this thread. Waiting
    // for it without serving what is sent to this thread could wait forever.
    while (!::TryEnterCriticalSection(&m_csPicture)) {
        // Peeking lets messages sent by other threads be handled, though it removes none from the
        // queue. The wait is limited to 5 ms because leaving the critical section does not wake
        // it.
        MSG msg;
        ::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        ::MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_SENDMESSAGE);
    }
    if (m_hdcMem) {
        if (m_hbmOld)
            ::SelectObject(m_hdcMem, m_hbmOld);
        ::DeleteDC(m_hdcMem);
        m_hdcMem = NULL;
    }
    m_hbmOld = NULL;
    if (m_hbmPicture) {
        ::DeleteObject(m_hbmPicture);
        m_hbmPicture = NULL;
    }
    ::LeaveCriticalSection(&m_csPicture);
    return 0;
}

// OnEraseBkgnd does the drawing. Without validation WM_PAINT would keep coming.
LRESULT CSplashWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    ValidateRect(NULL);
    return 0;
}

LRESULT CSplashWnd::OnEraseBkgnd(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_hdcMem)
        ::BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, m_cx, m_cy, m_hdcMem, 0, 0, SRCCOPY);
    return TRUE;
}

// Runs twice in a full fade-out: on the request, and again at opacity 0, when it destroys the
// window. The fade starts from the current opacity, so 64 goes to 16 and 0, while 48 closes at
// once.
LRESULT CSplashWnd::OnCloseCommand(WORD, WORD, HWND, BOOL&)
{
    StopTimers();
    if (!IsLayeredWindowApiAvailable() || ClosesAtOnce(GetAlpha())) {
        DestroyWindow();
        return 0;
    }
    m_uFadeOutTimer = StartFadeTimer();
    if (m_uFadeOutTimer == 0)
        DestroyWindow();  // without a timer the fade would never end
    return 0;
}

// Returns 0 when no timer could be started. The callback gets a bare pointer to this object, which
// must therefore outlive the timer.
UINT CSplashWnd::StartFadeTimer()
{
    const MultimediaTimerApi& timers = MultimediaTimers();
    if (!timers.IsBound())
        return 0;
    return timers.setEvent(FadePeriod, m_uTimerRes, FadeTimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
}

// Exchanging each id for 0 lets either this method or OnFadeTimer kill the timer, not both. A
// callback already running may still finish afterwards.
void CSplashWnd::StopTimers()
{
    UINT uTimer = ::InterlockedExchange(reinterpret_cast<volatile LONG*>(&m_uFadeInTimer), 0);
    if (uTimer)
        MultimediaTimers().killEvent(uTimer);
    uTimer = ::InterlockedExchange(reinterpret_cast<volatile LONG*>(&m_uFadeOutTimer), 0);
    if (uTimer)
        MultimediaTimers().killEvent(uTimer);
}

void CALLBACK CSplashWnd::FadeTimerProc(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    reinterpret_cast<CSplashWnd*>(dwUser)->OnFadeTimer(uTimerID);
}

// Runs on the timer thread. The id tells which fade the step belongs to; a late tick of a stopped
// timer matches neither and changes nothing.
void CSplashWnd::OnFadeTimer(UINT uTimerID)
{
    BYTE alpha = GetAlpha();
    if (uTimerID != 0 && uTimerID == m_uFadeInTimer) {
        if (!StepFadeIn(alpha)) {
            if (::InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&m_uFadeInTimer), 0, uTimerID) == static_cast<LONG>(uTimerID))
                MultimediaTimers().killEvent(uTimerID);
            return;
        }
    } else if (uTimerID != 0 && uTimerID == m_uFadeOutTimer) {
        if (!StepFadeOut(alpha)) {
            // Only the side that clears the id goes on, so a fade stopped meanwhile posts nothing.
            // The command is posted because a window can be destroyed only by the thread that
            // created it.
            if (::InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&m_uFadeOutTimer), 0, uTimerID) == static_cast<LONG>(uTimerID)) {
                MultimediaTimers().killEvent(uTimerID);
                ::PostMessageW(m_hWnd, WM_COMMAND, IDOK, 0);
            }
            return;
        }
    } else {
        return;
    }
    ::InterlockedExchange(&m_nAlpha, alpha);
    UpdateAlpha();
}

// The DC is tested inside the lock, since OnDestroy frees and clears it under the same lock.
void CSplashWnd::UpdateAlpha()
{
    // Position and picture stay; the picture is handed over again all the same, because some
    // implementations repaint a layered window only from a source surface.
    BLENDFUNCTION blend = { AC_SRC_OVER, 0, GetAlpha(), AC_SRC_ALPHA };
    SIZE size = { m_cx, m_cy };
    POINT ptSrc = { 0, 0 };
    ::EnterCriticalSection(&m_csPicture);
    if (m_hdcMem)
        CallUpdateLayeredWindow(m_hWnd, NULL, NULL, &size, m_hdcMem, &ptSrc, 0, &blend, ULW_ALPHA);
    ::LeaveCriticalSection(&m_csPicture);
}

// A window that already exists is only raised and shown again; its fade is not restarted.
void ShowSplash()
{
    if (!g_SplashWnd.IsWindow()) {
        RECT rc = { 0, 0, 0, 0 };
        // The picture is decoded while the window is being made.
        g_SplashWnd.StartPicture();
        if (g_SplashWnd.Create(NULL, rc) == NULL)
            return;
    }
    g_SplashWnd.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Immediate closing must happen on the window's own thread; the posted command needs that thread
// to run a message loop.
void CloseSplash(BOOL bImmediately)
{
    if (!g_SplashWnd.IsWindow())
        return;
    if (bImmediately)
        g_SplashWnd.DestroyWindow();
    else
        g_SplashWnd.PostMessage(WM_COMMAND, IDOK, 0);
}
