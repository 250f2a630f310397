/*
 * Runs one floating browser window on a thread of its own while the COM object that controls it
 * lives on the thread that made it. Property calls store their value under m_cs and then send a
 * WM_BW_* message, so that window, timer and control are touched on the window's thread; no lock
 * is held across a send, because the handlers take the same lock. Events travel the other way,
 * posted to a hidden relay window that calls the sinks. Create starts the thread, and StopUIThread
 * asks it to end and waits. A running thread holds a reference to the object, returned through the
 * relay.
 */
#include "BrowserWnd.h"

#include <commctrl.h>
#include <math.h>
#include <mshtml.h>
#include <mshtmdid.h>
#include <process.h>

#include "BrowserListFile.h"
#include "BrowserPropDlg.h"
#include "DocumentGeometry.h"
#include "Helpers.h"
#include "PivletGlobalCookies.h"
#include "PivletHelpers.h"
#include "WebColorTable.h"
#include "WindowStartGate.h"

OBJECT_ENTRY_AUTO(CLSID_CBrowserWnd, CBrowserWnd)

namespace {

const HRESULT kInvalidIndex = HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
bool WaitServingCalls(HANDLE h, DWORD ms);

// A row of the table that FadeNameToProcess searches. BWFADE_SYSTEM has no row, since it is the
// answer when no name matches.
struct FadeName
{
    const wchar_t* name;
    BWFADE fade;
};
// In the order in which names are compared.
const FadeName kFadeNames[] = {
    { L"fast", BWFADE_FAST }, { L"slow", BWFADE_SLOW }, { L"normal", BWFADE_NORMAL },
    { L"none", BWFADE_NONE }, { L"keep", BWFADE_KEEP },
};

// The window on the object's home thread that fires the events the window thread posts.
HWND CreateRelayWindow(CBrowserWnd* pOwner);

// lParam is a RelayedEvent on the heap that belongs to the receiver: RelayProc frees the title and
// the record and gives back the reference taken in PostEvent.
const UINT WM_RELAY_EVENT = WM_APP + 0x110;
// Posted by an ending window thread; lParam: the window object, with the thread's reference.
const UINT WM_RELAY_THREADENDED = WM_APP + 0x111;

// One posted event: a counted reference to its window and a copy of its title.
struct RelayedEvent
{
    CBrowserWnd* pWindow;
    DISPID dispid;
    BSTR bstrTitle;
};

// A test program may hold a window's thread where it starts, before its window is made, through
// a function of its own export table; shipped programs export none, so the call does nothing there.
void WindowThreadStarting()
{
    typedef void(__cdecl * StartingHook)();
    const StartingHook pfnHook = reinterpret_cast<StartingHook>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(NULL), "PivletWindowThreadStarting")));
    if (pfnHook != NULL)
        pfnHook();
}

// Only the first background erase of any window in the process is left to the system.
volatile LONG g_firstErase = TRUE;

// The section that browser settings changes name.
const wchar_t kIESettingsSection[] = L"Software\\Microsoft\\Internet Explorer";

// A hidden static child showing a bitmap of the module, cut to the bitmap's non-magenta pixels.
// Each window loads its own copy, since it deletes the bitmap when the window goes.
HWND CreateBitmapStatic(HWND hwndParent, UINT id, UINT bitmap, int size)
{
    // Made hidden and with no size; it gets its size only once the bitmap has loaded, so a missing
    // bitmap leaves an empty static and not an error.
    const HWND hwnd = ::CreateWindowExW(0, L"Static", NULL,
                                        WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_BITMAP, 0, 0, 0, 0,
                                        hwndParent, (HMENU)(UINT_PTR)id, _AtlBaseModule.GetModuleInstance(), NULL);
    if (hwnd == NULL)
        return NULL;
    const HBITMAP hbm = (HBITMAP)::LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(bitmap),
                                              IMAGE_BITMAP, size, size, LR_CREATEDIBSECTION);
    if (hbm != NULL) {
        const HRGN hRgn = CreateRegionFromBitmap(hbm, RGB(255, 0, 255));
        // The static hands back the picture it held before, which then has to be deleted here.
        const HBITMAP hbmOld = (HBITMAP)::SendMessageW(hwnd, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hbm);
        if (hbmOld != NULL && hbmOld != hbm)
            ::DeleteObject(hbmOld);
        ::SetWindowPos(hwnd, NULL, 0, 0, size, size, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // A successful SetWindowRgn takes the region over, so it is deleted here only when the
        // call was refused.
        if (hRgn != NULL && ::SetWindowRgn(hwnd, hRgn, FALSE) == 0)
            ::DeleteObject(hRgn);
    }
    return hwnd;
}

// Takes the bitmap off a static made above, deletes it and destroys the static.
void DestroyBitmapStatic(CWindow& wnd)
{
    if (wnd.m_hWnd == NULL)
        return;
    // Setting a null picture makes the static return the one it holds. This comes before
    // DestroyWindow, after which the handle could no longer be asked for.
    const HBITMAP hbm = (HBITMAP)wnd.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, 0);
    if (hbm != NULL)
        ::DeleteObject(hbm);
    wnd.DestroyWindow();
    wnd.m_hWnd = NULL;
}

} // namespace

// Searches the table without regard to case, so "FAST" gives BWFADE_FAST. NULL and unknown names
// give BWFADE_SYSTEM, which means the shared setting decides.
BWFADE FadeNameToProcess(LPCWSTR pszName)
{
    if (pszName == NULL)
        return BWFADE_SYSTEM;
    for (const auto& f : kFadeNames) {
        if (lstrcmpiW(pszName, f.name) == 0)
            return f.fade;
    }
    return BWFADE_SYSTEM;
}

// The reverse of FadeNameToProcess. Values without a name of their own, BWFADE_SYSTEM among them,
// take the default branch.
CString FadeProcessToName(BWFADE fade)
{
    switch (fade) {
    case BWFADE_NONE: return L"none";
    case BWFADE_SLOW: return L"slow";
    case BWFADE_NORMAL: return L"normal";
    case BWFADE_FAST: return L"fast";
    case BWFADE_KEEP: return L"keep";
    default: return L"";
    }
}

// These describe the arguments of the control's events to ATL, which uses them to call the
// handlers. Each must match its handler's parameters, here a long and a VARIANT_BOOL for
// OnCommandStateChange; a mismatch would pass the arguments wrongly.
_ATL_FUNC_INFO CBrowserWnd::kCommandStateChangeInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_BOOL } };
_ATL_FUNC_INFO CBrowserWnd::kTitleChangeInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_BSTR } };
_ATL_FUNC_INFO CBrowserWnd::kSetSecureLockIconInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_I4 } };

// The thread that constructs the object is recorded as its home thread; QueryPivlet later hands
// the plugin's pointer out directly on that thread only.
CBrowserWnd::CBrowserWnd()
    : m_dwGitCookie(0)
    , m_dwHomeThreadId(::GetCurrentThreadId())
    , m_mouseOver(0)
    , m_layeredWindowAlphaEnable(VARIANT_FALSE)
    , m_refreshReason(BWREFRESH_USER)
    , m_hThread(NULL)
    , m_dwThreadId(0)
    , m_browserId(GUID_NULL)
    , m_strURL(L"about:blank")
    , m_zoom(100)
    , m_reloadElapseSec(0)
    , m_layeredWindowAlpha(255)
    , m_layeredWindowAlphaActive(254)
    , m_historyMaxNum(10)
    , m_internalWidth(1024)
    , m_fadeInProcess(BWFADE_SYSTEM)
    , m_fadeOutProcess(BWFADE_SYSTEM)
    , m_nowLayeredWindowAlpha(0)
    , m_targetAlpha(0)
    , m_currentFade(BWFADE_SYSTEM)
    , m_pUIHandler(new CBrowserUIHandler)
    , m_canGoForward(0)
    , m_canGoBack(0)
    , m_clipCapable(1)
    , m_secure(0)
    , m_pageColour(::GetSysColor(COLOR_WINDOW))
    , m_hdcFrozen(NULL)
    , m_hbmFrozenOld(NULL)
    , m_hwndRelay(NULL)
    , m_title(this)
{
    m_scrollPos.x = m_scrollPos.y = 0;
    // CW_USEDEFAULT on the left and top with zero on the right and bottom marks "no rectangle
    // stored". OnCreate tests for exactly these four values before it moves the window.
    m_initWindowRect.left = m_initWindowRect.top = CW_USEDEFAULT;
    m_initWindowRect.right = m_initWindowRect.bottom = 0;
    memset(m_options, 0, sizeof m_options);
    m_options[BWOPT_FIRSTWNDSHOW] = 1;
    m_options[BWOPT_JAVAAPPLET] = 1;
    m_options[BWOPT_ZOOMSYNCWND] = 1;
    // All permissions start as granted, including BWPROPF_ALL, without which GetPropertyFlag would
    // report the others as off.
    memset(m_propertyFlags, 1, sizeof m_propertyFlags);
    ::CoCreateGuid(&m_browserId);
}

// The thread is stopped before the relay window goes, because an ending thread posts its reference
// to that window.
CBrowserWnd::~CBrowserWnd()
{
    StopUIThread();
    DestroyRelayWindow();
    if (m_pUIHandler != NULL)
        m_pUIHandler->Release();
}

HRESULT CBrowserWnd::FinalConstruct()
{
    return S_OK;
}

void CBrowserWnd::FinalRelease()
{
    // Drops the plugin pointer and the cookie that goes with it, through the same path that sets
    // them.
    Initialize(NULL);
    // The DC's first bitmap is selected back in, which frees the window's own picture for
    // deletion; a bitmap cannot be deleted while a DC has it selected.
    if (m_hdcFrozen != NULL) {
        ::DeleteObject(::SelectObject(m_hdcFrozen, m_hbmFrozenOld));
        ::DeleteDC(m_hdcFrozen);
        m_hdcFrozen = NULL;
    }
}

// The new object starts without a reference, so the QueryInterface at the end gives the caller the
// first one.
HRESULT CBrowserWnd::CreateInstance(IBrowserWnd** ppWindow)
{
    if (ppWindow == NULL)
        return E_POINTER;
    *ppWindow = NULL;
    CComObject<CBrowserWnd>* pObject = NULL;
    HRESULT hr = CComObject<CBrowserWnd>::CreateInstance(&pObject);
    if (FAILED(hr))
        return hr;
    return pObject->QueryInterface(IID_IBrowserWnd, (void**)ppWindow);
}

// Makes the settings on first use, so callers get a valid object even for a window without a
// plugin. The returned pointer is a counted copy and outlives a later Initialize that replaces the
// member.
std::shared_ptr<CPivletShared> CBrowserWnd::Shared()
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (!m_spShared)
        m_spShared = std::make_shared<CPivletShared>();
    return m_spShared;
}

// Takes the window's own setting, or the shared one where the window says BWFADE_SYSTEM. When the
// shared value is BWFADE_SYSTEM as well it is returned as it is, and FadeStep then uses its middle
// step.
BWFADE CBrowserWnd::ResolvedFade(bool fIn)
{
    BWFADE fade;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        fade = fIn ? m_fadeInProcess : m_fadeOutProcess;
    }
    if (fade == BWFADE_SYSTEM) {
        const std::shared_ptr<CPivletShared> spShared = Shared();
        fade = (BWFADE)(fIn ? spShared->fadeInProcess.load() : spShared->fadeOutProcess.load());
    }
    return fade;
}

// ---- options and permissions

int CBrowserWnd::GetOption(int index)
{
    // -1 tells a bad index from a stored 0 or 1; the last error says why.
    if (index < 0 || index >= kOptionCount) {
        ::SetLastError(ERROR_INVALID_INDEX);
        return -1;
    }
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return m_options[index];
}

// BWPROPF_ALL is a master switch: while it is not 1, every valid index reads as FALSE, though the
// single flags keep their stored values and count again once it is back on.
int CBrowserWnd::GetPropertyFlag(int index)
{
    if (index < 0 || index >= kPropertyFlagCount) {
        ::SetLastError(ERROR_INVALID_INDEX);
        return -1;
    }
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (m_propertyFlags[BWPROPF_ALL] != 1)
        return FALSE;
    return m_propertyFlags[index] == 1 ? TRUE : FALSE;
}

// Stores the value under the lock and acts on it afterwards without the lock, since the sends
// below wait for the window's thread and its handlers need m_cs. The blend frame, grey scale and
// picture mode react only to a change; click-through and topmost are applied again on each call.
BOOL CBrowserWnd::SetOption(int index, BOOL fOn)
{
    if (index < 0 || index >= kOptionCount) {
        ::SetLastError(ERROR_INVALID_INDEX);
        return FALSE;
    }
    const BYTE value = fOn ? 1 : 0;
    BYTE old;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        old = m_options[index];
        m_options[index] = value;
        // Hand mode and trim mode exclude each other: turning one on clears the other, while
        // turning one off leaves the other alone.
        if (value && index == BWOPT_HANDMODE)
            m_options[BWOPT_TRIMMODE] = 0;
        else if (value && index == BWOPT_TRIMMODE)
            m_options[BWOPT_HANDMODE] = 0;
    }
    if (index == BWOPT_BLEND && old != value) {
        const HWND hwnd = WindowHandle();
        if (hwnd != NULL && ::IsWindow(hwnd))
            ::SendMessageW(hwnd, WM_BW_BLENDFRAME, 0, 0);
    }
    if (index == BWOPT_WNDTOPMOST || index == BWOPT_INTERNALOPEN || index == BWOPT_THROUGH ||
        index == BWOPT_HANDMODE || index == BWOPT_TRIMMODE)
        PostUpdateTitleBar();
    if (index == BWOPT_THROUGH)
        ChangeBrowserThrough();
    else if (index == BWOPT_GRAYSCALE && old != value) {
        const HWND hwnd = WindowHandle();
        if (hwnd != NULL && ::IsWindow(hwnd))
            ::SendMessageW(hwnd, WM_BW_GRAYSCALE, 0, 0);
    }
    else if (index == BWOPT_WNDTOPMOST)
        ApplyTopMost();
    else if (index == BWOPT_PICTUREMODE && old != value) {
        // A still picture: the live control leaves the window (hidden, under the desktop) and the
        // window shows the picture of each finished load; off, the control is a visible child again.
        const HWND hwnd = WindowHandle();
        if (hwnd != NULL && ::IsWindow(hwnd))
            ::SendMessageW(hwnd, WM_BW_PICTUREMODE, value, 0);
    }
    return TRUE;
}

// Click-through needs both a window below full opacity and a switch, its own or the shared one.
// With the option on, alpha 255 gives false and alpha 200 gives true.
BOOL CBrowserWnd::IsThroughActive()
{
    BYTE alpha;
    bool fOwn;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        alpha = m_layeredWindowAlpha;
        fOwn = m_options[BWOPT_THROUGH] != 0;
    }
    return alpha < 255 && (fOwn || Shared()->browserThrough.load());
}

STDMETHODIMP CBrowserWnd::get_Option(BWOPT optindex, VARIANT_BOOL* pVal)
{
    // The cast lets one comparison catch both ends of the range: -1 becomes 4294967295 and fails
    // like an index that is too large.
    if ((unsigned)optindex >= kOptionCount)
        return kInvalidIndex;
    if (pVal == NULL)
        return E_POINTER;
    *pVal = GetOption(optindex) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_Option(BWOPT optindex, VARIANT_BOOL newVal)
{
    if ((unsigned)optindex >= kOptionCount)
        return kInvalidIndex;
    // Any value but 0 turns the option on, so a caller that passes 1 instead of VARIANT_TRUE is
    // understood too.
    SetOption(optindex, newVal != 0);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_Property(BWPROPFLAG flag, VARIANT_BOOL* pVal)
{
    if ((unsigned)flag >= kPropertyFlagCount)
        return kInvalidIndex;
    if (pVal == NULL)
        return E_POINTER;
    *pVal = GetPropertyFlag(flag) == TRUE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_Property(BWPROPFLAG flag, VARIANT_BOOL newVal)
{
    if ((unsigned)flag >= kPropertyFlagCount)
        return kInvalidIndex;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_propertyFlags[flag] = newVal != 0 ? 1 : 0;
    return S_OK;
}

// ---- transparency

STDMETHODIMP CBrowserWnd::ChangeBrowserThrough()
{
    // Brings WS_EX_TRANSPARENT into line with IsThroughActive. On another thread it sends
    // WM_BW_CHANGETHROUGH, whose handler calls this method again on the window's thread.
    const HWND hwnd = WindowHandle();
    if (hwnd == NULL || !::IsWindow(hwnd))
        return S_OK;
    PostUpdateTitleBar(TRUE);
    // The style changes on the window's thread, between two of its polls.
    if (!OnWindowThread()) {
        ::SendMessageW(hwnd, WM_BW_CHANGETHROUGH, 0, 0);
        return S_OK;
    }
    const LONG exStyle = ::GetWindowLongW(hwnd, GWL_EXSTYLE);
    if (IsThroughActive()) {
        if (!(exStyle & WS_EX_TRANSPARENT))
            ::SetWindowLongW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_TRANSPARENT);
    } else {
        if (exStyle & WS_EX_TRANSPARENT)
            ::SetWindowLongW(hwnd, GWL_EXSTYLE, exStyle & ~WS_EX_TRANSPARENT);
        BYTE alpha;
        {
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            alpha = m_layeredWindowAlpha;
        }
        // MousePoll may have left a temporary value in force, down to an alpha of 1 under the
        // pointer. The lasting value is set again at once, without a fade, so that the window does
        // not stay nearly invisible.
        SetLayeredWindowAlpha(alpha, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, BWFADE_SYSTEM);
    }
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_LayeredWindowAlpha(BYTE* pVal)
{
    return ReadLocked(m_layeredWindowAlpha, pVal);
}

STDMETHODIMP CBrowserWnd::put_LayeredWindowAlpha(BYTE newVal)
{
    return SetLayeredWindowAlpha(newVal, VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
}

// The one entry for changes of opacity. A lasting call (temp 0) also replaces the stored value; a
// temporary one changes only the target. Without a fade the value is applied at once; with one,
// only the target is set here and FadeStep moves towards it on later polls, for instance from 100
// to 200 in steps of 20.
STDMETHODIMP CBrowserWnd::SetLayeredWindowAlpha(BYTE alpha, VARIANT_BOOL temp, VARIANT_BOOL CancelWhenOpaque,
                                                VARIANT_BOOL fade, BWFADE fadeflag)
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (temp == 0)
            m_layeredWindowAlpha = alpha;
        m_targetAlpha = alpha;
        // With the present value already at the target, the next FadeStep finds nothing to do.
        if (fade == 0)
            m_nowLayeredWindowAlpha = alpha;
        m_currentFade = fadeflag;
    }
    const HWND hwnd = WindowHandle();
    if (fade == 0 && hwnd != NULL && ::IsWindow(hwnd)) {
        // Both VARIANT_TRUE (-1) and a plain TRUE (1) are taken as yes.
        const BOOL fCancel = CancelWhenOpaque == VARIANT_TRUE || CancelWhenOpaque == 1;
        // The layered style belongs to the window's thread; no lock is held across the send.
        if (OnWindowThread())
            ApplyLayeredAlpha(alpha, fCancel);
        else
            ::SendMessageW(hwnd, WM_BW_APPLYALPHA, alpha, fCancel);
    }
    // The transparent-mode button is offered only below full opacity, where click-through begins:
    // every lasting change refreshes the bar, whatever the value was before.
    if (temp == 0)
        PostUpdateTitleBar(TRUE);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_LayeredWindowAlphaActive(BYTE* pVal)
{
    return ReadLocked(m_layeredWindowAlphaActive, pVal);
}

STDMETHODIMP CBrowserWnd::put_LayeredWindowAlphaActive(BYTE newVal)
{
    return WriteLocked(m_layeredWindowAlphaActive, newVal);
}

STDMETHODIMP CBrowserWnd::get_NowLayeredWindowAlpha(BYTE* pVal)
{
    return ReadLocked(m_nowLayeredWindowAlpha, pVal);
}

STDMETHODIMP CBrowserWnd::get_LayeredWindowAlphaEnable(VARIANT_BOOL* pVal)
{
    return ReadLocked(m_layeredWindowAlphaEnable, pVal);
}

// Turning the setting off shows the window opaque but leaves m_layeredWindowAlpha as it is, so
// that turning it on again brings the same opacity back. A call that changes nothing returns
// early.
STDMETHODIMP CBrowserWnd::put_LayeredWindowAlphaEnable(VARIANT_BOOL newVal)
{
    // Only VARIANT_TRUE itself counts as on, so a plain 1 is stored as off.
    const VARIANT_BOOL fEnable = newVal == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE;
    BYTE alpha;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (m_layeredWindowAlphaEnable == fEnable)
            return S_OK;
        m_layeredWindowAlphaEnable = fEnable;
        alpha = m_layeredWindowAlpha;
    }
    if (fEnable == VARIANT_TRUE)
        return SetLayeredWindowAlpha(alpha, VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd)) {
        if (OnWindowThread())
            ApplyLayeredAlpha(255, TRUE);
        else
            ::SendMessageW(hwnd, WM_BW_APPLYALPHA, 255, TRUE);
    }
    return S_OK;
}

// ---- fading

STDMETHODIMP CBrowserWnd::get_FadeInProcess(BWFADE* pVal)
{
    return ReadLocked(m_fadeInProcess, pVal);
}

STDMETHODIMP CBrowserWnd::put_FadeInProcess(BWFADE newVal)
{
    return WriteLocked(m_fadeInProcess, newVal);
}

// The answer 3 means that the caller asked for the system value to be replaced and this window has
// none of its own. It is a success code and *pFade is then left unwritten, so callers have to test
// for 3 itself and not just for failure.
HRESULT CBrowserWnd::ReadFade(const BWFADE& field, VARIANT_BOOL SystemReplace, BWFADE* pFade)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (SystemReplace == VARIANT_TRUE && field == BWFADE_SYSTEM)
        return 3;
    if (pFade == NULL)
        return E_POINTER;
    *pFade = field;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::GetFadeInProcess(VARIANT_BOOL SystemReplace, BWFADE* pFade)
{
    return ReadFade(m_fadeInProcess, SystemReplace, pFade);
}

STDMETHODIMP CBrowserWnd::get_FadeOutProcess(BWFADE* pVal)
{
    return ReadLocked(m_fadeOutProcess, pVal);
}

STDMETHODIMP CBrowserWnd::put_FadeOutProcess(BWFADE newVal)
{
    return WriteLocked(m_fadeOutProcess, newVal);
}

STDMETHODIMP CBrowserWnd::GetFadeOutProcess(VARIANT_BOOL SystemReplace, BWFADE* pFade)
{
    return ReadFade(m_fadeOutProcess, SystemReplace, pFade);
}

// ---- lifetime

STDMETHODIMP CBrowserWnd::get_WindowVisible(VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    const HWND hwnd = WindowHandle();
    *pVal = hwnd != NULL && ::IsWindow(hwnd) && ::IsWindowVisible(hwnd) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Success means that a window thread is running, not that its window exists already; the window is
// made later on that thread. The state is checked twice because the lock is free while an ending
// thread is waited for.
STDMETHODIMP CBrowserWnd::Create()
{
    // A window closed a moment ago, or being stopped, may still have its thread ending: the new
    // window waits for it instead of being dropped, so that closing and opening again at once opens
    // the window.
    HANDLE hEnding = NULL;
    {
        // The handle is duplicated under the lock, so the wait below keeps a valid one even if
        // another call closes m_hThread meanwhile.
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (m_hThread != NULL && ::WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT) {
            // A thread whose window is there, or is still being made, goes on showing it.
            if (m_windowGone == 0 && m_stopRequested == 0)
                return S_OK;
            ::DuplicateHandle(::GetCurrentProcess(), m_hThread, ::GetCurrentProcess(), &hEnding, SYNCHRONIZE, FALSE, 0);
        }
    }
    if (hEnding != NULL) {
        // Messages are served during the wait, since the ending thread may need an answer from
        // this one before it can finish.
        const bool fEnded = WaitServingCalls(hEnding, Shared()->ReadEndingThreadWait());
        ::CloseHandle(hEnding);
        // A thread that does not end leaves no window to show: that is a failure, not a success.
        if (!fEnded)
            return HRESULT_FROM_WIN32(ERROR_BUSY);
    }
    // An ended thread's entry and reference are cleared away before new ones are set below;
    // DropThreadReference empties m_spRunningIn and must not do that to the new thread's entry.
    TakeEndedThreadReferences();
    // Another caller may have started a thread since the first check, so the handle is looked at
    // again, and this time the lock is kept until the method returns.
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (m_hThread != NULL) {
        if (::WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT)
            return m_windowGone == 0 && m_stopRequested == 0 ? S_OK : HRESULT_FROM_WIN32(ERROR_BUSY);
        ::CloseHandle(m_hThread);
        m_hThread = NULL;
        m_dwThreadId = 0;
    }
    // Events are fired where the object lives, and the thread's last reference comes back there:
    // without the relay neither could, so there is no window either.
    if (m_hwndRelay == NULL)
        m_hwndRelay = CreateRelayWindow(this);
    if (m_hwndRelay == NULL) {
        const DWORD error = ::GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    // The thread leaves the module through its own reference to it, never from inside a module
    // that another thread may have unloaded meanwhile.
    HMODULE hModule = NULL;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&UIThreadProc),
                              &hModule))
        return HRESULT_FROM_WIN32(::GetLastError());
    // A running thread keeps its object and the module; both go back on this thread.
    InternalAddRef();
    _AtlModule.Lock();
    ::InterlockedExchange(&m_windowGone, 0);
    ::InterlockedExchange(&m_stopRequested, 0);
    // UIThreadProc takes the lock before it reads this member. The lock is held here until the
    // return, so by then m_hThread and m_dwThreadId are stored as well.
    m_hThreadModule = hModule;
    if (!m_spShared)
        m_spShared = std::make_shared<CPivletShared>();
    // Remembers the very object in which the thread is listed, so that the later RemoveRunning
    // reaches the same list even if Initialize has replaced m_spShared by then.
    m_spRunningIn = m_spShared;
    m_spRunningIn->AddRunning(this);
    DWORD id = 0;
    const HANDLE h = ::CreateThread(NULL, 0, UIThreadProc, this, 0, &id);
    if (h == NULL) {
        // The error is read before the clean-up calls below can change it; they undo the steps
        // taken above in reverse order.
        const HRESULT hr = HRESULT_FROM_WIN32(::GetLastError());
        m_spRunningIn->RemoveRunning(this);
        m_spRunningIn.reset();
        m_hThreadModule = NULL;
        ::FreeLibrary(hModule);
        _AtlModule.Unlock();
        InternalRelease();
        // A last error of 0 would turn into S_OK, so a failed start is still reported as a
        // failure.
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_hThread = h;
    m_dwThreadId = id;
    return S_OK;
}

// The request is raised before the thread exists, since the thread may look at it soon after
// starting. RunUIThread takes it down with an exchange, so that one request is served once.
HRESULT CBrowserWnd::CreateInForeground()
{
    ::InterlockedExchange(&m_bringForward, 1);
    const HRESULT hr = Create();
    if (FAILED(hr))
        ::InterlockedExchange(&m_bringForward, 0);
    return hr;
}

// S_FALSE means that no thread was running and nothing had to be stopped.
STDMETHODIMP CBrowserWnd::Destroy()
{
    // Whatever the thread is doing (making its window, showing it, ending), it has ended on return.
    return StopUIThread() ? S_OK : S_FALSE;
}

// Exchanges plugin, cookie and shared settings together under the lock, so another thread does not
// see the pointer of one plugin with the cookie of another. Calls into the plugins stay outside
// the lock.
STDMETHODIMP CBrowserWnd::Initialize(IPivlet* pPivlet)
{
    CComPtr<IPivlet> spOld;
    std::shared_ptr<CPivletShared> spShared;
    if (pPivlet != NULL) {
        CComQIPtr<IPivletInternal, &IID_IPivletInternal> spInternal(pPivlet);
        if (spInternal)
            spShared = spInternal->GetShared();
    }
    const DWORD dwCookie = CPivletGlobalCookies::Acquire(pPivlet);
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // Moves the old reference without changing its count; it is dropped when spOld goes out of
        // scope, after the lock has been released.
        spOld.Attach(m_spPivlet.Detach());
        m_spPivlet = pPivlet;
        m_dwGitCookie = dwCookie;
        // There are three cases: a plugin that gives its settings replaces the present ones, a
        // plugin that gives none empties them so that Shared makes new ones, and NULL leaves them
        // in place for a window that is only letting go of its plugin.
        if (spShared)
            m_spShared = spShared;
        else if (pPivlet != NULL)
            m_spShared.reset();
    }
    CPivletGlobalCookies::Release(spOld);
    return S_OK;
}

// On the home thread the stored pointer serves directly; elsewhere the cookie is used to get one
// that is valid on the calling thread.
STDMETHODIMP CBrowserWnd::QueryPivlet(IPivlet** ppOutPV)
{
    if (ppOutPV == NULL)
        return E_POINTER;
    DWORD dwCookie = 0;
    CComPtr<IPivlet> spPivlet;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (!m_spPivlet)
            return E_FAIL;
        // Copied with a reference under the lock, so that QueryInterface can run after the lock is
        // released even if Initialize swaps the plugin meanwhile.
        if (::GetCurrentThreadId() == m_dwHomeThreadId)
            spPivlet = m_spPivlet;
        dwCookie = m_dwGitCookie;
    }
    if (spPivlet)
        return spPivlet->QueryInterface(IID_IPivlet, (void**)ppOutPV);
    // Another thread gets a pointer marshalled for it.
    return CPivletGlobalCookies::Get(dwCookie, ppOutPV);
}

STDMETHODIMP CBrowserWnd::GetWindow(HWND* phwnd)
{
    if (phwnd == NULL)
        return E_POINTER;
    *phwnd = WindowHandle();
    return *phwnd != NULL ? S_OK : E_FAIL;
}

STDMETHODIMP CBrowserWnd::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

// ---- stored properties

STDMETHODIMP CBrowserWnd::get_BrowserID(GUID* pVal)
{
    return ReadLocked(m_browserId, pVal);
}

STDMETHODIMP CBrowserWnd::put_BrowserID(GUID newVal)
{
    return WriteLocked(m_browserId, newVal);
}

namespace {

// Copies by length, so a null character inside the text does not cut it short. The caller owns the
// new string, and callers here hold m_cs while it is made.
HRESULT CopyText(const CString& str, BSTR* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ::SysAllocStringLen(str.GetString(), str.GetLength());
    return *pVal != NULL ? S_OK : E_OUTOFMEMORY;
}

} // namespace

STDMETHODIMP CBrowserWnd::get_Name(BSTR* pVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strName, pVal);
}

STDMETHODIMP CBrowserWnd::put_Name(BSTR newVal)
{
    CString str(newVal != NULL ? newVal : L"");
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    // An empty name is not final: OnTitleChange fills it from the next title the page reports.
    m_strName = str;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_URL(BSTR* pVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strURL, pVal);
}

STDMETHODIMP CBrowserWnd::put_URL(BSTR newVal)
{
    // Without a page text of its own, a window without an address shows nothing, and the list
    // would not keep it.
    if (::SysStringLen(newVal) == 0) {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (!ListKeepsWindow(NULL, m_strHTMLSource))
            return E_INVALIDARG;
    }
    return SetURL(newVal);
}

// Stores the address and navigates only if the text differs, so setting the same address again
// does not reload the page. Without a window it is only stored, and CreateBrowserControl reads it
// later. The text sent with the message is a local copy, which lasts because the send waits for
// the handler.
HRESULT CBrowserWnd::SetURL(BSTR newVal)
{
    CString str(newVal != NULL ? newVal : L"");
    bool fChanged;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        fChanged = m_strURL != str;
        m_strURL = str;
    }
    const HWND hwnd = WindowHandle();
    if (fChanged && hwnd != NULL && ::IsWindow(hwnd))
        ::SendMessageW(hwnd, WM_BW_NAVIGATE, 0, (LPARAM)str.GetString());
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_HTMLSource(BSTR* pVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strHTMLSource, pVal);
}

STDMETHODIMP CBrowserWnd::put_HTMLSource(BSTR newVal)
{
    CString str(newVal != NULL ? newVal : L"");
    bool fChanged;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // A window without an address keeps a page text that shows something.
        if (!ListKeepsWindow(m_strURL, str))
            return E_INVALIDARG;
        fChanged = m_strHTMLSource != str;
        m_strHTMLSource = str;
    }
    // The control takes the text on its own thread; an empty text shows a blank page.
    const HWND hwnd = WindowHandle();
    if (fChanged && hwnd != NULL && ::IsWindow(hwnd)) {
        if (str.IsEmpty())
            ::SendMessageW(hwnd, WM_BW_NAVIGATE, 0, (LPARAM)L"about:blank");
        else
            ::SendMessageW(hwnd, WM_BW_LOADHTML, 0, (LPARAM)str.GetString());
    }
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_Zoom(short* pVal)
{
    return ReadLocked(m_zoom, pVal);
}

STDMETHODIMP CBrowserWnd::get_ScrollPos(POINT* pVal)
{
    return ReadLocked(m_scrollPos, pVal);
}

STDMETHODIMP CBrowserWnd::GetScrollIntoTagTree(BSTR* tagtree)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strScrollIntoTagTree, tagtree);
}

STDMETHODIMP CBrowserWnd::get_InitWindowRect(RECT* pVal)
{
    return ReadLocked(m_initWindowRect, pVal);
}

STDMETHODIMP CBrowserWnd::put_InitWindowRect(RECT newVal)
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // An open window is moved there below as well; without one the rectangle waits for
        // OnCreate, which first fits it into the work area.
        m_initWindowRect = newVal;
    }
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::SetWindowPos(hwnd, NULL, newVal.left, newVal.top, newVal.right - newVal.left, newVal.bottom - newVal.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_ReloadElapseSec(ULONG* pVal)
{
    return ReadLocked(m_reloadElapseSec, pVal);
}

STDMETHODIMP CBrowserWnd::put_ReloadElapseSec(ULONG newVal)
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // Kept even without a window, since OnCreate starts the timer from it. A value of 0 means
        // no reloading and stops a running timer.
        m_reloadElapseSec = newVal;
    }
    // The timer belongs to the window's thread.
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::SendMessageW(hwnd, WM_BW_SETRELOADTIMER, newVal, 0);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_HistoryMaxNum(ULONG* pVal)
{
    return ReadLocked(m_historyMaxNum, pVal);
}

STDMETHODIMP CBrowserWnd::get_InternalWidth(ULONG* pVal)
{
    return ReadLocked(m_internalWidth, pVal);
}

STDMETHODIMP CBrowserWnd::put_InternalWidth(ULONG newVal)
{
    // A width of 0 is ignored but reported as success, and the former width stays in force.
    if (newVal == 0)
        return S_OK;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_internalWidth = newVal;
    }
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::SendMessageW(hwnd, WM_BW_FITCONTROL, 0, 0);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_RefreshReason(BWREFRESH* pVal)
{
    return ReadLocked(m_refreshReason, pVal);
}

// ---- members whose work comes with the page model, the list file, the history and the dialog

STDMETHODIMP CBrowserWnd::BrowserQueryControl(GUID* riid, IUnknown** ppUnk)
{
    // Gives out an interface of the live control. On the window's thread it is a plain
    // QueryInterface; a caller elsewhere gets a proxy, made there into a stream and opened here.
    if (ppUnk == NULL)
        return E_POINTER;
    *ppUnk = NULL;
    if (riid == NULL)
        return E_INVALIDARG;
    const HWND hwnd = WindowHandle();
    if (hwnd == NULL || !::IsWindow(hwnd))
        return E_FAIL;
    if (OnWindowThread())
        return m_spBrowser ? m_spBrowser->QueryInterface(*riid, (void**)ppUnk) : E_FAIL;
    // Another thread gets the control marshalled for it.
    IStream* pStream = NULL;
    // The handler's HRESULT comes back as the message result. riid and the address of pStream may
    // point into this thread's memory because the send does not return before the handler has
    // finished with them.
    const HRESULT hr = (HRESULT)::SendMessageW(hwnd, WM_BW_MARSHALCONTROL, (WPARAM)riid, (LPARAM)&pStream);
    if (FAILED(hr) || pStream == NULL)
        return FAILED(hr) ? hr : E_FAIL;
    // This call uses the stream up whether or not it succeeds, so no release follows.
    return ::CoGetInterfaceAndReleaseStream(pStream, *riid, (void**)ppUnk);
}

STDMETHODIMP CBrowserWnd::DrawWebPage(HDC hDC, RECT* prc, VARIANT_BOOL stretch, VARIANT_BOOL all)
{
    if (hDC == NULL || prc == NULL)
        return E_INVALIDARG;
    const HWND hwnd = WindowHandle();
    if (hwnd == NULL || !::IsWindow(hwnd))
        return E_FAIL;
    // The request travels as a WM_NOTIFY, so the drawing happens on the window's thread whichever
    // thread asks. OnNotify recognises it by idFrom 0 together with BWN_DRAWPAGE, and the record
    // can sit on the stack because the send waits.
    NMBWDRAWPAGE nm;
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = 0;
    nm.hdr.code = BWN_DRAWPAGE;
    nm.hDC = hDC;
    nm.rc = *prc;
    nm.fStretch = stretch == VARIANT_TRUE ? 1 : 0;
    nm.fAll = all == VARIANT_TRUE ? 1 : 0;
    return (HRESULT)::SendMessageW(hwnd, WM_NOTIFY, 0, (LPARAM)&nm);
}

STDMETHODIMP CBrowserWnd::ShowPropertyDlg()
{
    // The dialog runs modally on the calling thread, owned by the browser window or, without one,
    // by the thread's active window. Only OK reports a property change.
    CBrowserPropDlg dlg;
    dlg.SetBrowser(this);
    dlg.SetShared(Shared());
    HWND hwndOwner = WindowHandle();
    if (hwndOwner == NULL || !::IsWindow(hwndOwner))
        hwndOwner = ::GetActiveWindow();
    if (dlg.DoModal(hwndOwner) == IDOK)
        Fire_PropertyChange();
    return S_OK;
}

// ---- the window's thread

DWORD WINAPI CBrowserWnd::UIThreadProc(void* pv)
{
    // Body of the window's thread, which begins with the object, a module reference and a
    // reference to the object already held for it by Create.
    CBrowserWnd* pThis = static_cast<CBrowserWnd*>(pv);
    HMODULE hModule;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(pThis->m_cs);
        hModule = pThis->m_hThreadModule;
        pThis->m_hThreadModule = NULL;
    }
    const HRESULT hr = pThis->RunUIThread();
    // The thread's reference goes back where the object lives, so that the last release never
    // runs here, with this thread's COM already ended.
    HWND hwndRelay;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(pThis->m_cs);
        hwndRelay = pThis->m_hwndRelay;
    }
    // Once the post has succeeded, pThis must not be used again: the relay's thread may have
    // released the object already. That is why the module handle was copied to a local at the
    // start.
    if (hwndRelay == NULL || !::PostMessageW(hwndRelay, WM_RELAY_THREADENDED, 0, (LPARAM)pThis)) {
        // No thread of the object is left to take it.
        pThis->DropThreadReference();
    }
    // Freeing the module and ending the thread have to be one call outside this module, since
    // after a plain FreeLibrary the next instruction might no longer be there.
    if (hModule != NULL)
        ::FreeLibraryAndExitThread(hModule, (DWORD)hr);
    return (DWORD)hr;
}

// Takes the thread through its whole life: message queue, COM, window, message loop, and COM
// closed again. The result is the error of a window that could not be made, and otherwise S_OK.
HRESULT CBrowserWnd::RunUIThread()
{
    MSG msg;
    // The queue first: from here on a stop's message reaches this thread.
    ::PeekMessageW(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    ::OleInitialize(NULL);
    WindowThreadStarting();
    HRESULT hr = S_OK;
    HWND hwnd = NULL;
    {
        // The window, its control, its first picture and its coming to the front (the focus moves
        // with it) happen while no other floating window's thread does the same: see the gate.
        CWindowStartGate::Turn turn(&m_stopRequested);
        // The wait for the turn can be long; a stop asked for during it means that no window is
        // made at all.
        if (m_stopRequested == 0) {
            hwnd = CWindowImpl<CBrowserWnd>::Create(NULL, CWindow::rcDefault, L"",
                                                    WS_POPUP | WS_VISIBLE | WS_THICKFRAME, WS_EX_TOOLWINDOW);
            if (hwnd == NULL) {
                hr = HRESULT_FROM_WIN32(::GetLastError());
            } else {
                ::UpdateWindow(hwnd);
                // The exchange reads the request and clears it in one step, and a stop that has
                // come meanwhile keeps the window from taking the focus.
                if (m_stopRequested == 0 && ::InterlockedExchange(&m_bringForward, 0) != 0)
                    ::SetForegroundWindow(hwnd);
            }
        }
    }
    if (hwnd != NULL) {
        // A stop asked while the window was made ends it at once.
        if (m_stopRequested != 0)
            DestroyWindow();
        // A normal stop goes round twice: the WM_QUIT with 1 from StopUIThread destroys the
        // window, OnDestroy then posts a quit with 0, and that one leaves the loop.
        for (;;) {
            const BOOL got = ::GetMessageW(&msg, NULL, 0, 0);
            if (got == -1)
                break;
            if (got == 0) {
                // WM_QUIT: 0 ends the thread, 1 destroys the window, anything else is ignored.
                if (msg.wParam == 0)
                    break;
                if (msg.wParam == 1 && m_hWnd != NULL && ::IsWindow(m_hWnd))
                    DestroyWindow();
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // Reached with a live window when the loop ended for another reason, such as a failing
        // GetMessage; the window must go before this thread's COM does.
        if (m_hWnd != NULL && ::IsWindow(m_hWnd))
            DestroyWindow();
    }
    ::InterlockedExchange(&m_bringForward, 0);
    // Page objects still held (a disconnection they refused) belong to this thread's COM.
    m_documentEvents.Forget();
    m_windowEvents.Forget();
    ::OleUninitialize();
    return hr;
}

// Gives back what Create took for the thread: the list entry, the object reference and the module
// lock. The swap under the lock hands the entry to one caller, and RemoveRunning is then called
// without the lock.
void CBrowserWnd::DropThreadReference()
{
    std::shared_ptr<CPivletShared> spRunningIn;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        spRunningIn.swap(m_spRunningIn);
    }
    // Unlisted before the reference goes: a listed window can always be held.
    if (spRunningIn)
        spRunningIn->RemoveRunning(this);
    // This may be the last reference, so no member is used after it.
    static_cast<IBrowserWnd*>(this)->Release();
    _AtlModule.Unlock();
}

// Does nothing on a thread other than the relay window's, because a thread can take messages only
// for windows of its own.
void CBrowserWnd::TakeEndedThreadReferences()
{
    HWND hwndRelay;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        hwndRelay = m_hwndRelay;
    }
    if (hwndRelay == NULL || ::GetWindowThreadProcessId(hwndRelay, NULL) != ::GetCurrentThreadId())
        return;
    // An ended thread's reference is taken now rather than when the queue comes to it. A filtered
    // peek still hands out the thread's WM_QUIT: it is put back.
    MSG msg;
    while (::PeekMessageW(&msg, hwndRelay, WM_RELAY_THREADENDED, WM_RELAY_THREADENDED, PM_REMOVE)) {
        if (msg.message != WM_RELAY_THREADENDED) {
            if (msg.message == WM_QUIT)
                ::PostQuitMessage((int)msg.wParam);
            break;
        }
        reinterpret_cast<CBrowserWnd*>(msg.lParam)->DropThreadReference();
    }
}

namespace {

// Waits for the handle, serving what other threads ask of this one meanwhile: sent messages, and
// posted ones, among them the calls that other apartments make into this thread's objects. A quit
// taken meanwhile is put back for the loop it was meant for. True when the handle was signalled.
bool WaitServingCalls(HANDLE h, DWORD ms)
{
    // The time spent is an unsigned difference, which stays right when the tick counter wraps:
    // from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const DWORD start = ::GetTickCount();
    bool fQuit = false;
    int quitCode = 0;
    bool fSignalled = false;
    for (;;) {
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= ms) {
            // At the end of the time the handle is asked once more without waiting, so a signal
            // that came while messages were served is not missed. With ms 0 this is the only
            // check.
            fSignalled = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
            break;
        }
        const DWORD r = ::MsgWaitForMultipleObjects(1, &h, FALSE, ms - spent, QS_SENDMESSAGE | QS_POSTMESSAGE);
        if (r == WAIT_OBJECT_0) {
            fSignalled = true;
            break;
        }
        // WAIT_OBJECT_0 + 1 means that messages have arrived; a timeout or an error ends the wait
        // as not signalled.
        if (r != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        // The filter leaves mouse and keyboard input in the queue, so the user cannot start new
        // work in this thread's windows during the wait.
        while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE)) {
            if (msg.message == WM_QUIT) {
                fQuit = true;
                quitCode = (int)msg.wParam;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // Put back only after the loop; posted inside it, the quit would be taken out again by the
    // next peek.
    if (fQuit)
        ::PostQuitMessage(quitCode);
    return fSignalled;
}

} // namespace

// Returns true when a thread was running at the time of the call. It closes the thread's handle
// once the thread has ended and then collects the reference that the thread gave back.
bool CBrowserWnd::StopUIThread()
{
    HANDLE hThread = NULL;
    DWORD dwThreadId;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (m_hThread == NULL)
            return false;
        dwThreadId = m_dwThreadId;
        // The stop flag is raised under the lock that Create takes, so a Create that follows sees
        // an ending thread and waits for it instead of reporting success.
        if (::WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT) {
            ::InterlockedExchange(&m_stopRequested, 1);
            ::DuplicateHandle(::GetCurrentProcess(), m_hThread, ::GetCurrentProcess(), &hThread, SYNCHRONIZE, FALSE, 0);
        }
    }
    bool fRan = hThread != NULL;
    if (hThread != NULL) {
        // Waiting here would be the thread waiting for its own end, so on this path the window
        // still exists when the method returns.
        if (::GetCurrentThreadId() == dwThreadId) {
            // Asked on the window's own thread: its loop ends the window once this call returns.
            ::PostThreadMessageW(dwThreadId, WM_QUIT, 1, 0);
            ::CloseHandle(hThread);
            return true;
        }
        // Never ended by force: the thread is asked again until it has gone (a modal loop on it
        // may take the request without passing it on).
        for (;;) {
            ::PostThreadMessageW(dwThreadId, WM_QUIT, 1, 0);
            // Waits in turns of 500 ms and repeats the request after each, serving messages
            // meanwhile because the ending thread may be calling into this one.
            if (WaitServingCalls(hThread, 500))
                break;
        }
        ::CloseHandle(hThread);
    }
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // Looked at again, since the lock was free during the wait: another call may have closed
        // the handle or started a new thread, whose handle has to stay.
        if (m_hThread != NULL && ::WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0) {
            ::CloseHandle(m_hThread);
            m_hThread = NULL;
            m_dwThreadId = 0;
        }
    }
    TakeEndedThreadReferences();
    return fRan;
}

// Builds the window from the stored state: opacity, place, progress bar, padlock, marker, browser
// control, frame and timers. It runs on the window's thread, inside the window's creation in
// RunUIThread.
LRESULT CBrowserWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // Hand and trim mode belong to one showing of the window and do not carry over to the
        // next.
        m_options[BWOPT_HANDMODE] = 0;
        m_options[BWOPT_TRIMMODE] = 0;
    }
    // Until the first WM_PAINT, FreezeDisplay must not copy the window's surface.
    m_painted = FALSE;
    if (!(GetStyle() & WS_THICKFRAME) && GetOption(BWOPT_BLEND) == 0) {
        ModifyStyle(0, WS_THICKFRAME);
        SetWindowPos(NULL, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
    m_hcurOpenHand = ::LoadCursorW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDC_OPENHAND));
    m_hcurClosedHand = ::LoadCursorW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDC_CLOSEDHAND));
    m_pressed = 0;
    m_borderSizing = 0;
    // These two ids come back in WM_COMMAND with code 1, and OnCommandMessage tells the window's
    // events from the document's by them.
    m_windowEvents.SetCommandId(4097);
    m_documentEvents.SetCommandId(4098);
    m_windowEvents.SetOwner(m_hWnd);
    m_documentEvents.SetOwner(m_hWnd);

    BYTE alpha;
    RECT rc;
    ULONG reload;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        alpha = m_layeredWindowAlpha;
        rc = m_initWindowRect;
        reload = m_reloadElapseSec;
    }
    SetLayeredWindowAlpha(alpha, VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
    // A rectangle of an earlier session, kept on the screen the user has now.
    if (!(rc.left == (LONG)CW_USEDEFAULT && rc.top == (LONG)CW_USEDEFAULT && rc.right == 0 && rc.bottom == 0)) {
        MoveRectIntoWorkArea(&rc);
        SetWindowPos(NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_progress.Create(PROGRESS_CLASSW, m_hWnd, CWindow::rcDefault, NULL,
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | PBS_SMOOTH, 0);
    m_progress.SetWindowPos(NULL, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    m_marker.m_hWnd = CreateBitmapStatic(m_hWnd, kMarkerId, IDB_POSITIONMARKER, 10);
    m_padlock.m_hWnd = CreateBitmapStatic(m_hWnd, kPadlockId, IDB_PADLOCK, 16);
    CreateBrowserControl();
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_options[BWOPT_WNDTOPMOST] = m_options[BWOPT_WNDTOPMOST] ? 1 : 0;
    }
    ApplyTopMost();
    // The frame is optional: without its pictures the window goes on without one.
    m_blend.Create(m_hWnd, CWindow::rcDefault, NULL, WS_POPUP, WS_EX_TOOLWINDOW);
    m_blend.SetAlpha(alpha);
    ApplyBlendFrame();
    // This timer drives both the hover checks and the fades: MousePoll ends with one FadeStep, so
    // a fade moves once every 20 ms or so.
    SetTimer(IDT_BW_MOUSEPOLL, 20);
    if (reload > 0)
        SetTimer(IDT_BW_RELOAD, ReloadTimerPeriod(reload));
    return 0;
}

// Takes the control apart from the inside out: page windows and page events first, then the
// control's events, then the host's pointers back to this object, and the host window last. It can
// be called when there is no control.
void CBrowserWnd::ReleaseControl()
{
    if (m_host.m_hWnd == NULL)
        return;
    // The page's windows go with the host: their own procedures back first.
    ReleaseDocumentWindows();
    ReleaseObjectWindows();
    // The page objects go with the control, on this thread, even where they refuse to disconnect.
    m_documentEvents.UnadviseCurrent();
    m_windowEvents.UnadviseCurrent();
    m_documentEvents.Forget();
    m_windowEvents.Forget();
    if (m_spBrowser) {
        m_spBrowser->Quit();
        // ATL keeps this value in the cookie while no event connection exists, so a control that
        // was never connected is not disconnected.
        if (m_dwEventCookie != 0xFEFEFEFE)
            DispEventUnadvise(m_spBrowser, &DIID_DWebBrowserEvents2);
    }
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    if (SUCCEEDED(m_host.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) && spAmbient)
        spAmbient->SetAmbientDispatch(NULL);
    m_host.SetExternalUIHandler(NULL);
    m_popupBlocker.Detach(TRUE);
    // The last pointer held here goes before the host window is destroyed, because destroying the
    // host is what ends the control.
    m_spBrowser.Release();
    m_host.DestroyWindow();
    m_host.m_hWnd = NULL;
}

// Makes the host window and the control in it, after taking down an earlier one. The UI handler
// and the ambient properties are set on the host before the control is created, since the control
// may ask for them while it starts.
void CBrowserWnd::CreateBrowserControl()
{
    ReleaseControl();
    // 0x2000 is the idFrom by which OnNotify knows a context-menu request from this handler.
    m_pUIHandler->SetNotifyWindow(m_hWnd, 0x2000);
    m_host.Create(m_hWnd, CWindow::rcDefault, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    if (m_host.m_hWnd == NULL)
        return;
    m_host.SetExternalUIHandler(m_pUIHandler);
    // Applets only where the window allows them; everything else loads silently.
    m_ambient.SetDownloadControl(GetOption(BWOPT_JAVAAPPLET) ? 0x70 : 0x40000170);
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    if (SUCCEEDED(m_host.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) && spAmbient)
        spAmbient->SetAmbientDispatch(&m_ambient);
    // Hides the new host and shows the kept picture, or the page colour for a window that has not
    // painted yet, until UnfreezeDisplay.
    FreezeDisplay();
    CString strAddress;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // A window with a page text of its own starts on a blank page; m_sourceAwaitsBlankPage
        // records that the text still has to be put into it.
        strAddress = m_strHTMLSource.IsEmpty() ? m_strURL : CString(L"about:blank");
        m_sourceAwaitsBlankPage = !m_strHTMLSource.IsEmpty();
    }
    if (strAddress.IsEmpty())
        strAddress = L"about:blank";
    // The control is made by its own class and only then sent to the address: the address comes
    // from lists, clips and other plugins, and a text that reads as a class name or a ProgID must
    // not choose what the portal creates.
    wchar_t szClass[40] = L"";
    ::StringFromGUID2(CLSID_WebBrowser, szClass, 40);
    // The class id as text has 38 characters and a terminating null, which fit the buffer of 40.
    m_host.CreateControl(szClass);
    m_host.QueryControl(IID_IWebBrowser2, (void**)&m_spBrowser);
    if (m_spBrowser) {
        // The first page is under way before the window listens, as a control made on its address
        // would be: the window's own rules for leaving its page are not asked about it.
        CComVariant empty;
        m_spBrowser->Navigate(CComBSTR(strAddress), &empty, &empty, &empty, &empty);
        DispEventAdvise(m_spBrowser, &DIID_DWebBrowserEvents2);
        m_popupBlocker.Attach(m_hWnd, m_spBrowser);
        m_popupBlocker.EnableNotice(FALSE);
        m_spBrowser->put_Silent(VARIANT_TRUE);
    }
    RECT rc;
    GetClientRect(&rc);
    Layout(rc.right, rc.bottom);
    if (GetOption(BWOPT_PICTUREMODE) == 1) {
        BOOL bHandled = TRUE;
        // Picture mode set before the window opened must also apply to the new control, so the
        // handler is called directly with the value that SetOption would send.
        OnPictureMode(WM_BW_PICTUREMODE, 1, 0, bHandled);
    }
}

// Places the padlock, the progress bar and, where no clipping is possible, the browser itself, all
// in one batch. A window cut to a region is measured by the region's box, so that the padlock and
// the bar stay in the part that can be seen.
void CBrowserWnd::Layout(int cx, int cy)
{
    RECT box = { 0, 0, cx, cy };
    // GetWindowRgn copies into an existing region, so an empty one is made first. ERROR means that
    // the window has no region, and the client size then stands.
    HRGN hRgn = ::CreateRectRgn(0, 0, 0, 0);
    if (hRgn != NULL && ::GetWindowRgn(m_hWnd, hRgn) != ERROR) {
        RECT rgnBox;
        if (::GetRgnBox(hRgn, &rgnBox) != NULLREGION && !::IsRectEmpty(&rgnBox))
            box = rgnBox;
    }
    if (hRgn != NULL)
        ::DeleteObject(hRgn);
    HDWP hdwp = ::BeginDeferWindowPos(3);
    if (m_progress.m_hWnd != NULL && m_padlock.m_hWnd != NULL && hdwp != NULL) {
        // The padlock in the bottom-right corner above its siblings, the progress bar beside it.
        RECT rcPadlock;
        m_padlock.GetClientRect(&rcPadlock);
        // Each DeferWindowPos may return a new batch handle, or NULL when the batch has failed;
        // that is why hdwp is replaced each time and tested before the next use.
        hdwp = ::DeferWindowPos(hdwp, m_padlock, HWND_TOP, box.right - rcPadlock.right, box.bottom - rcPadlock.bottom,
                                0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        // Half the box, held between 40 and 200 wide and between 4 and 16 high: a box of 300 by 20
        // gives a bar of 150 by 10, one of 1000 by 600 gives 200 by 16.
        int width = (box.right - box.left) / 2;
        width = width < 40 ? 40 : (width > 200 ? 200 : width);
        int height = (box.bottom - box.top) / 2;
        height = height < 4 ? 4 : (height > 16 ? 16 : height);
        // The bar moves left by the padlock's width only while the padlock is showing.
        const int right = box.right - ((m_padlock.GetStyle() & WS_VISIBLE) ? rcPadlock.right : 0);
        if (hdwp != NULL)
            hdwp = ::DeferWindowPos(hdwp, m_progress, NULL, right - width, box.bottom - height, width, height,
                                    SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Where clipping is possible, the host is not filled to the client area here and keeps its
    // present place.
    if (m_host.m_hWnd != NULL && !IsClipCapable() && hdwp != NULL)
        hdwp = ::DeferWindowPos(hdwp, m_host, NULL, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    if (hdwp != NULL)
        ::EndDeferWindowPos(hdwp);
}

void CBrowserWnd::ApplyTopMost()
{
    const HWND hwnd = WindowHandle();
    if (hwnd == NULL || !::IsWindow(hwnd))
        return;
    ::SetWindowPos(hwnd, GetOption(BWOPT_WNDTOPMOST) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Puts an opacity on the window itself, on the window's thread. Full opacity with
// fCancelWhenOpaque, or a page with an applet that may run, takes the layered style off; otherwise
// the style is added if missing and the alpha is set.
void CBrowserWnd::ApplyLayeredAlpha(BYTE alpha, BOOL fCancelWhenOpaque)
{
    const HWND hwnd = WindowHandle();
    if (hwnd == NULL)
        return;
    const LONG exStyle = ::GetWindowLongW(hwnd, GWL_EXSTYLE);
    // An applet draws past the layered window's blending: a page that may run one stays opaque.
    const bool fAppletsRun = !(m_ambient.GetDownloadControl() & DLCTL_NO_JAVA);
    if ((alpha == 255 && fCancelWhenOpaque) || (fAppletsRun && m_spBrowser && HasAppletElement(m_spBrowser))) {
        if (exStyle & WS_EX_LAYERED)
            ::SetWindowLongW(hwnd, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
        return;
    }
    if (!(exStyle & WS_EX_LAYERED))
        ::SetWindowLongW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    // The frame then gets twice the alpha: 60 gives 120, 127 gives 254, and from 128 on it is 255,
    // since doubling would no longer fit a BYTE.
    CallSetLayeredWindowAttributes(hwnd, 0, alpha, LWA_ALPHA);
    // The frame stays more visible than the page it surrounds.
    m_blend.SetAlpha(alpha >= 128 ? 255 : (BYTE)(alpha * 2));
}

// Keeps a picture of the window in a memory DC and hides the browser, so that OnPaint can show the
// darkened picture while a page loads. UnfreezeDisplay ends this state.
void CBrowserWnd::FreezeDisplay()
{
    if (m_host.m_hWnd == NULL)
        return;
    RECT rc;
    GetClientRect(&rc);
    const HDC hdc = GetDC();
    if (hdc != NULL) {
        if (m_hdcFrozen == NULL) {
            m_hdcFrozen = ::CreateCompatibleDC(hdc);
            m_hbmFrozenOld = NULL;
        }
        if (m_hdcFrozen != NULL) {
            // At least 1 by 1, because a width or height of 0 would not give a bitmap of the
            // window's colour format.
            const HBITMAP hbm = ::CreateCompatibleBitmap(hdc, rc.right > 0 ? rc.right : 1, rc.bottom > 0 ? rc.bottom : 1);
            const HGDIOBJ hOld = ::SelectObject(m_hdcFrozen, hbm);
            // The first bitmap to come out is the DC's own and is kept for putting back later. On
            // a repeated freeze it is the previous picture, which is no longer needed.
            if (m_hbmFrozenOld == NULL)
                m_hbmFrozenOld = (HBITMAP)hOld;
            else
                ::DeleteObject(hOld);
            if (m_painted) {
                ::BitBlt(m_hdcFrozen, 0, 0, rc.right, rc.bottom, hdc, 0, 0, SRCCOPY);
            } else {
                // A window that has never painted has no picture to keep: copying it would show
                // whatever the screen held beneath it (as Wine gives it), and under Wine that copy
                // also meets the X11 driver's locks while other windows start. The page colour is
                // what it would have shown.
                const HBRUSH hbr = ::CreateSolidBrush(m_pageColour);
                ::FillRect(m_hdcFrozen, &rc, hbr);
                ::DeleteObject(hbr);
            }
        }
        ReleaseDC(hdc);
    }
    // Hidden only after the copy, which needs the page still on the window. The redraw that
    // follows is immediate, so the picture takes the page's place without a gap.
    m_host.ShowWindow(SW_HIDE);
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

// The host is shown before the picture is freed. Both members are cleared, so that the next
// FreezeDisplay begins with a new DC and records its first bitmap afresh.
void CBrowserWnd::UnfreezeDisplay()
{
    if (m_host.m_hWnd != NULL)
        m_host.ShowWindow(SW_SHOW);
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (m_hdcFrozen != NULL) {
        ::DeleteObject(::SelectObject(m_hdcFrozen, m_hbmFrozenOld));
        ::DeleteDC(m_hdcFrozen);
        m_hdcFrozen = NULL;
        m_hbmFrozenOld = NULL;
    }
}

// Raises m_windowGone before anything else, so that a Create on another thread waits for this
// thread's end instead of taking the window for a living one. The control is released before the
// window's other children.
LRESULT CBrowserWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    ::InterlockedExchange(&m_windowGone, 1);
    if (m_blend.m_hWnd != NULL && m_blend.IsWindow())
        m_blend.DestroyWindow();
    m_blend.m_hWnd = NULL;
    KillTimer(IDT_BW_RELOAD);
    KillTimer(IDT_BW_MOUSEPOLL);
    KillTimer(IDT_BW_RETRYREFRESH);
    if (GetExStyle() & WS_EX_LAYERED)
        ModifyStyleEx(WS_EX_LAYERED, 0);
    if (m_host.m_hWnd != NULL && GetOption(BWOPT_PICTUREMODE) == 1) {
        // In picture mode the host is a popup under the desktop; it becomes a child of this window
        // again before the control is released.
        m_host.ModifyStyle(WS_POPUP, WS_CHILD);
        m_host.SetParent(m_hWnd);
    }
    ReleaseControl();
    if (m_progress.m_hWnd != NULL) {
        m_progress.DestroyWindow();
        m_progress.m_hWnd = NULL;
    }
    Fire_Close();
    DestroyBitmapStatic(m_marker);
    DestroyBitmapStatic(m_padlock);
    DestroyTitleBar();
    {
        // A closed window does not open again at the next start.
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_options[BWOPT_FIRSTWNDSHOW] = 0;
    }
    if (m_hdcFrozen != NULL) {
        ::DeleteObject(::SelectObject(m_hdcFrozen, m_hbmFrozenOld));
        ::DeleteDC(m_hdcFrozen);
        m_hdcFrozen = NULL;
        m_hbmFrozenOld = NULL;
    }
    // A load this window started may have left the system's navigation sound blank.
    SuppressNavigateSound(TRUE);
    ::PostQuitMessage(0);
    // Left unhandled so that the default processing still runs. The quit posted above carries 0,
    // the value that ends the loop in RunUIThread.
    bHandled = FALSE;
    return 0;
}

// Remembers where the user left the window, for the next opening, and leaves the closing itself to
// the default procedure, which destroys the window. DestroyWindow called from RunUIThread does not
// come through here.
LRESULT CBrowserWnd::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    RECT rc;
    if (GetWindowRect(&rc)) {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_initWindowRect = rc;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    Layout(LOWORD(lParam), HIWORD(lParam));
    return 0;
}

// Has two pictures to paint: the frozen copy with the loading text while the host is hidden, or
// the page colour around a visible host.
LRESULT CBrowserWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    const HDC hdc = BeginPaint(&ps);
    RECT rcClient;
    GetClientRect(&rcClient);
    if (m_host.m_hWnd != NULL && !m_host.IsWindowVisible() && m_hdcFrozen != NULL) {
        // The last picture of the page, darkened, while the page loads again.
        ::BitBlt(hdc, 0, 0, rcClient.right, rcClient.bottom, m_hdcFrozen, 0, 0, SRCCOPY);
        const HDC hdcShade = ::CreateCompatibleDC(hdc);
        const HBITMAP hbmShade = ::CreateCompatibleBitmap(hdc, 1, 1);
        const HGDIOBJ hOld = ::SelectObject(hdcShade, hbmShade);
        ::SetPixel(hdcShade, 0, 0, RGB(0, 0, 0));
        // A single black pixel is stretched over the client area at a strength of 0x33, 51 of 255
        // or one fifth: white 255 becomes 204.
        BLENDFUNCTION bf = { AC_SRC_OVER, 0, 0x33, 0 };
        // Without the blending function the picture is shown undarkened and the text is drawn all
        // the same.
        if (g_pfnAlphaBlend != NULL)
            g_pfnAlphaBlend(hdc, 0, 0, rcClient.right, rcClient.bottom, hdcShade, 0, 0, 1, 1, bf);
        ::SelectObject(hdcShade, hOld);
        ::DeleteObject(hbmShade);
        ::DeleteDC(hdcShade);
        CString strLoading;
        strLoading.LoadString(IDS_LOADING);
        ::SetBkMode(hdc, TRANSPARENT);
        ::SetTextColor(hdc, RGB(255, 255, 255));
        ::DrawTextW(hdc, strLoading, -1, &rcClient, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
        HRGN hRgn = ::CreateRectRgnIndirect(::IsRectEmpty(&ps.rcPaint) ? &rcClient : &ps.rcPaint);
        // The visible host's rectangle is taken out of the fill, so the page is not painted over
        // and does not flicker.
        if (m_host.m_hWnd != NULL && m_host.IsWindowVisible()) {
            RECT rcHost;
            m_host.GetWindowRect(&rcHost);
            ScreenToClient(&rcHost);
            HRGN hHost = ::CreateRectRgnIndirect(&rcHost);
            ::CombineRgn(hRgn, hRgn, hHost, RGN_DIFF);
            ::DeleteObject(hHost);
        }
        const HBRUSH hbr = ::CreateSolidBrush(m_pageColour);
        ::FillRgn(hdc, hRgn, hbr);
        ::DeleteObject(hbr);
        ::DeleteObject(hRgn);
    }
    EndPaint(&ps);
    // From now on the window has a picture of its own that FreezeDisplay can copy.
    m_painted = TRUE;
    return 0;
}

LRESULT CBrowserWnd::OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    RECT rc;
    GetClientRect(&rc);
    // Exchanging 0 for 0 changes nothing and serves as an atomic read, since the flag is shared by
    // the window threads of the process. An erase of an empty window does not use the flag up.
    if (::InterlockedCompareExchange(&g_firstErase, 0, 0) != 0) {
        if (!::IsRectEmpty(&rc))
            ::InterlockedExchange(&g_firstErase, 0);
        bHandled = FALSE;
        return 0;
    }
    // Reports the background as erased although nothing was drawn; OnPaint covers the area itself,
    // which avoids a flash between the two.
    return 1;
}

LRESULT CBrowserWnd::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    ::SetBkMode((HDC)wParam, TRANSPARENT);
    // The marker and the padlock are cut to their pictures: nothing is painted behind them.
    const int id = ::GetDlgCtrlID((HWND)lParam);
    if (id == kMarkerId || id == kPadlockId)
        return (LRESULT)::GetStockObject(NULL_BRUSH);
    return (LRESULT)::GetSysColorBrush(COLOR_BTNFACE);
}

// Reads the page's background colour through the document object. CLR_INVALID stands for no
// answer, whether the control, the document or the colour text is missing.
COLORREF CBrowserWnd::ReadDocumentColour()
{
    if (!m_spBrowser)
        return CLR_INVALID;
    CComPtr<IDispatch> spDispatch;
    if (FAILED(m_spBrowser->get_Document(&spDispatch)) || !spDispatch)
        return CLR_INVALID;
    CComQIPtr<IHTMLDocument2> spDocument(spDispatch);
    if (!spDocument)
        return CLR_INVALID;
    CComVariant colour;
    if (FAILED(spDocument->get_bgColor(&colour)) || colour.vt != VT_BSTR || colour.bstrVal == NULL)
        return CLR_INVALID;
    return tolmarch::CWebColorTable::GetColor((LPCWSTR)colour.bstrVal);
}

LRESULT CBrowserWnd::ReadIESettings(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // Set first, so that the message also reaches the default processing on each way out.
    bHandled = FALSE;
    const LPCWSTR pszSection = (LPCWSTR)lParam;
    if (pszSection == NULL || wcscmp(pszSection, kIESettingsSection) != 0)
        return 0;
    // The page is asked again and the window redrawn only if its colour differs; settings messages
    // can come in numbers.
    const COLORREF colour = ReadDocumentColour();
    if (colour != m_pageColour) {
        m_pageColour = colour;
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return 0;
}

LRESULT CBrowserWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    switch (wParam) {
    case IDT_BW_RELOAD:
        Refresh(BWREFRESH_AUTO);
        break;
    case IDT_BW_MOUSEPOLL: {
        const DWORD pos = ::GetMessagePos();
        // The position is packed as two 16-bit values. The casts to short keep their signs, which
        // matters on a monitor left of or above the main one: 0xFFF6 is -10, not 65526.
        POINT pt = { (short)LOWORD(pos), (short)HIWORD(pos) };
        MousePoll(pt);
        break;
    }
    case IDT_BW_RETRYREFRESH:
        // A timer repeats until it is killed; stopping it before the refresh makes this a single
        // retry.
        KillTimer(IDT_BW_RETRYREFRESH);
        Refresh(BWREFRESH_AUTO);
        break;
    default:
        break;
    }
    return 0;
}

// The title bar and the windows that belong to it count as the window itself, so moving the
// pointer to the bar does not make it vanish.
bool CBrowserWnd::IsOver(POINT pt)
{
    const HWND hwndAt = ::WindowFromPoint(pt);
    if (hwndAt == NULL)
        return false;
    if (hwndAt == m_hWnd || IsChild(hwndAt))
        return true;
    return m_title.m_hWnd != NULL && (hwndAt == m_title.m_hWnd || m_title.IsOwnWindow(hwndAt));
}

// Called by the 20 ms timer. It sets the opacity to aim for and shows or removes the title bar,
// then lets FadeStep move one step. A normal window reacts when the pointer enters or leaves; a
// click-through one is worked out anew on each poll.
void CBrowserWnd::MousePoll(POINT pt)
{
    if (!IsThroughActive()) {
        // While the window holds the mouse capture the pointer counts as over it, so a drag that
        // runs ahead of the window does not end the hover.
        const LONG over = (::GetCapture() == m_hWnd || IsOver(pt)) ? 1 : 0;
        if (over != m_mouseOver) {
            m_mouseOver = over;
            BYTE alpha, active;
            {
                CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
                alpha = m_layeredWindowAlpha;
                active = m_layeredWindowAlphaActive;
            }
            // Hovering sets a temporary target, leaving the stored opacity untouched: with 200
            // stored and 254 for the active state, the target goes to 254 and returns to 200 when
            // the pointer leaves. BWFADE_KEEP switches this effect off.
            if (alpha < 255 && ResolvedFade(true) != BWFADE_KEEP)
                SetLayeredWindowAlpha(over ? active : alpha, over ? 1 : 0, VARIANT_FALSE, VARIANT_TRUE, BWFADE_SYSTEM);
            if (over)
                ShowTitleBar(FALSE);
            else
                DestroyTitleBar();
        }
    } else {
        m_mouseOver = 0;
        // WindowFromPoint looks through a click-through window, so the style is taken off for the
        // length of the test and put back straight after it.
        const LONG exStyle = GetExStyle();
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, exStyle & ~WS_EX_TRANSPARENT);
        const bool over = IsOver(pt);
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, exStyle | WS_EX_TRANSPARENT);
        BYTE alpha;
        {
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            alpha = m_layeredWindowAlpha;
        }
        const bool overFade = GetOption(BWOPT_OVERFADEOUT) == 1;
        if (alpha < 255)
            SetLayeredWindowAlpha(alpha, VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE, BWFADE_SYSTEM);
        if (over) {
            ShowTitleBar(TRUE);
            // Fades down to 1 and not to 0, a temporary value that lets the user see what lies
            // beneath.
            if (overFade)
                SetLayeredWindowAlpha(1, 1, VARIANT_FALSE, VARIANT_TRUE, BWFADE_NORMAL);
        } else if (alpha > 10 && overFade) {
            if (::GetCapture() != m_hWnd)
                DestroyTitleBar();
            RECT rc;
            GetWindowRect(&rc);
            // Distance from the pointer to the nearest edge, 0 when it lies within the rectangle's
            // span: with left at 100, a pointer at x 90 gives dx 10.
            const double dx = pt.x < rc.left ? rc.left - pt.x : (pt.x >= rc.right ? pt.x - rc.right : 0);
            const double dy = pt.y < rc.top ? rc.top - pt.y : (pt.y >= rc.bottom ? pt.y - rc.bottom : 0);
            const int d = (int)sqrt(dx * dx + dy * dy);
            // Within 200 pixels the opacity grows with the distance. For a stored alpha of 201,
            // distance 0 gives 1, distance 100 gives 101 and distance 199 gives 200, so the change
            // to the full value at 200 is smooth.
            if (d < 200)
                SetLayeredWindowAlpha((BYTE)(((alpha - 1) * d) / 200 + 1), 1, VARIANT_TRUE, VARIANT_TRUE,
                                      BWFADE_NORMAL);
            else
                SetLayeredWindowAlpha(alpha, VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE, BWFADE_NORMAL);
        } else {
            if (::GetCapture() != m_hWnd)
                DestroyTitleBar();
            SetLayeredWindowAlpha(alpha, VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE, BWFADE_NORMAL);
        }
    }
    FadeStep();
}

// Moves the present opacity one step towards the target and applies it. BWFADE_NONE jumps there;
// otherwise the step is 8, 20 or 48. With step 20, going from 55 to 255 takes ten polls, about 200
// ms.
void CBrowserWnd::FadeStep()
{
    BYTE now, target;
    BWFADE fade;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        now = m_nowLayeredWindowAlpha;
        target = m_targetAlpha;
        fade = m_currentFade;
    }
    if (now == target)
        return;
    const bool up = target > now;
    // The system setting is resolved here, at each step, by direction: rising uses the fade-in
    // choice, falling the fade-out one.
    if (fade == BWFADE_SYSTEM)
        fade = ResolvedFade(up);
    // An int, because the sums pass the range of a BYTE: 240 + 20 is 260 and is cut to the target,
    // where a BYTE would wrap to 4.
    int next;
    if (fade == BWFADE_NONE) {
        next = target;
    } else {
        const int step = fade == BWFADE_SLOW ? 8 : (fade == BWFADE_FAST ? 48 : 20);
        next = up ? (now + step > target ? target : now + step) : (now - step < target ? target : now - step);
    }
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_nowLayeredWindowAlpha = (BYTE)next;
    }
    // At full opacity the layered style is removed and not set to 255, so that the window is drawn
    // as an ordinary one again.
    if (next == 255) {
        if (GetExStyle() & WS_EX_LAYERED)
            ModifyStyleEx(WS_EX_LAYERED, 0);
    } else {
        ApplyLayeredAlpha((BYTE)next, FALSE);
    }
}

LRESULT CBrowserWnd::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // The message also comes when the window is hidden, with wParam 0, and then no event is fired.
    if (wParam)
        Fire_Show();
    bHandled = FALSE;
    return 0;
}

// Sorts WM_COMMAND by origin: the page's window events, the document events, the menu, and
// whatever is left to OnCommand. The two event ids are tested first, so they do not reach the
// menu.
LRESULT CBrowserWnd::OnCommandMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    const UINT nCode = HIWORD(wParam);
    const UINT nId = LOWORD(wParam);
    if (nCode == 1 && nId == 4097) {
        // The page's window has loaded: clip and zoom follow it.
        OnWindowLoad();
        return 0;
    }
    if (nCode == 1 && nId == 4098) {
        // The document events recorded which window was in front and which lay above this one.
        // Both are put back, unless they are this window, one of its children or already gone.
        const HWND hwndFront = m_documentEvents.GetRecordedForeground();
        const HWND hwndAbove = m_documentEvents.GetRecordedAbove();
        if (hwndFront != NULL && hwndFront != m_hWnd && !IsChild(hwndFront) && ::IsWindow(hwndFront))
            ::SetForegroundWindow(hwndFront);
        // The window given as first argument stays above, so this window goes directly beneath it.
        if (hwndAbove != NULL && hwndAbove != m_hWnd && !IsChild(hwndAbove) && ::IsWindow(hwndAbove))
            SetWindowPos(hwndAbove, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return 0;
    }
    if (OnMenuCommand(nId))
        return 0;
    OnCommand(nCode, nId, (HWND)lParam, bHandled);
    return 0;
}

// Serves the few commands that are the window's own and passes the rest to the document's window,
// with the id and code packed again as they came. bHandled is cleared only when there is no
// document window to take them.
void CBrowserWnd::OnCommand(UINT nCode, UINT nId, HWND, BOOL& bHandled)
{
    switch (nId) {
    case 6042:
    case 32827:
        Refresh(BWREFRESH_USER);
        return;
    case 32801:
        OpenInInternetExplorer(NULL);
        return;
    case 32789:
        // Posted, not sent, so this command has returned before the window starts to close.
        PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    default:
        break;
    }
    // Everything else is the page's own command.
    CComPtr<IDispatch> spDocument;
    if (m_spBrowser && SUCCEEDED(m_spBrowser->get_Document(&spDocument)) && spDocument) {
        CComQIPtr<IOleWindow> spWindow(spDocument);
        HWND hwndDocument = NULL;
        if (spWindow && SUCCEEDED(spWindow->GetWindow(&hwndDocument)) && hwndDocument != NULL) {
            ::SendMessageW(hwndDocument, WM_COMMAND, MAKEWPARAM(nId, nCode), (LPARAM)hwndDocument);
            return;
        }
    }
    bHandled = FALSE;
}

LRESULT CBrowserWnd::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const NMHDR* pnm = reinterpret_cast<const NMHDR*>(lParam);
    if (pnm != NULL && pnm->idFrom == 0 && pnm->code == BWN_DRAWPAGE)
        return OnDrawPageNotify(reinterpret_cast<const NMBWDRAWPAGE*>(pnm));
    // The code of the menu request is just 1, which other senders may use as well, so the idFrom
    // given in CreateBrowserControl is tested with it.
    if (pnm != NULL && pnm->idFrom == 0x2000 && pnm->code == UHN_SHOWCONTEXTMENU)
        return ShowBrowserContextMenu(reinterpret_cast<const NMSHOWCONTEXTMENU*>(pnm));
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnNavigateMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (!m_spBrowser || lParam == 0)
        return 0;
    SuppressNavigateSound(FALSE);
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR((LPCWSTR)lParam), &empty, &empty, &empty, &empty);
    return 0;
}

// Turns seconds into the milliseconds of SetTimer, cut to the longest period a timer can have. 60
// gives 60000; 4294968 seconds would wrap to 704 ms in 32 bits, but here they give
// USER_TIMER_MAXIMUM.
UINT CBrowserWnd::ReloadTimerPeriod(ULONG seconds)
{
    // Worked out in 64 bits: a period of seconds from a list file must never wrap round to a
    // short one, which would reload the site many times a second.
    const ULONGLONG ms = (ULONGLONG)seconds * 1000;
    return ms > USER_TIMER_MAXIMUM ? (UINT)USER_TIMER_MAXIMUM : (UINT)ms;
}

LRESULT CBrowserWnd::OnSetReloadTimer(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (wParam > 0)
        SetTimer(IDT_BW_RELOAD, ReloadTimerPeriod((ULONG)wParam));
    else
        KillTimer(IDT_BW_RELOAD);
    return 0;
}

// The other half of BrowserQueryControl, on the window's thread: writes the wanted interface into
// a stream that the waiting thread opens. Both parameters point into that thread's memory, which
// is valid because it waits in the send.
LRESULT CBrowserWnd::OnMarshalControl(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    IStream** ppStream = reinterpret_cast<IStream**>(lParam);
    const IID* piid = reinterpret_cast<const IID*>(wParam);
    if (ppStream == NULL || piid == NULL)
        return E_INVALIDARG;
    if (!m_spBrowser)
        return E_FAIL;
    CComPtr<IUnknown> spControl;
    // Asked for the exact interface first, so that a missing one is reported as such before a
    // stream is made.
    HRESULT hr = m_spBrowser->QueryInterface(*piid, (void**)&spControl);
    if (SUCCEEDED(hr))
        hr = ::CoMarshalInterThreadInterfaceInStream(*piid, spControl, ppStream);
    return hr;
}

// On, the host is hidden, becomes a popup and leaves the window; off, these steps are undone and
// it is shown. The control itself lives on either way, so the page keeps its state.
LRESULT CBrowserWnd::OnPictureMode(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_host.m_hWnd == NULL)
        return 0;
    if (wParam) {
        m_host.ShowWindow(SW_HIDE);
        m_host.ModifyStyle(WS_CHILD | WS_VISIBLE, WS_POPUP);
        m_host.SetParent(NULL);
    } else {
        m_host.ModifyStyle(WS_POPUP, WS_CHILD);
        m_host.SetParent(m_hWnd);
        m_host.ShowWindow(SW_SHOW);
    }
    RECT rc;
    GetClientRect(&rc);
    // The host's coordinates now refer to another parent, so the children are placed again.
    Layout(rc.right, rc.bottom);
    return 0;
}

LRESULT CBrowserWnd::OnChangeThrough(UINT, WPARAM, LPARAM, BOOL&)
{
    ChangeBrowserThrough();
    return 0;
}

LRESULT CBrowserWnd::OnApplyAlpha(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The receiving end of the send in SetLayeredWindowAlpha; wParam holds the alpha and lParam
    // the cancel flag.
    ApplyLayeredAlpha((BYTE)wParam, (BOOL)lParam);
    return 0;
}

// Remembers whether the page can go back or forward, then changes the matching button if there is
// a title bar. Other commands are ignored.
void __stdcall CBrowserWnd::OnCommandStateChange(long command, VARIANT_BOOL enable)
{
    UINT button;
    if (command == CSC_NAVIGATEFORWARD) {
        m_canGoForward = enable == VARIANT_TRUE ? 1 : 0;
        button = ID_TITLE_FORWARD;
    } else if (command == CSC_NAVIGATEBACK) {
        m_canGoBack = enable == VARIANT_TRUE ? 1 : 0;
        button = ID_TITLE_BACK;
    } else {
        return;
    }
    const HWND hwndBar = m_title.m_hWnd != NULL ? m_title.GetToolBar() : NULL;
    if (hwndBar == NULL)
        return;
    const LRESULT state = ::SendMessageW(hwndBar, TB_GETSTATE, button, 0);
    // -1 says that the tool bar has no button with this id.
    if (state == -1)
        return;
    const bool fOn = enable == VARIANT_TRUE;
    // An indeterminate button already says "cannot".
    if (((state & TBSTATE_INDETERMINATE) != 0) != fOn)
        return;
    // One flag replaces the other and the rest of the state, such as hidden, is kept. A button
    // that is just enabled (4) becomes indeterminate (16), and the other way round.
    const BYTE newState = fOn ? (BYTE)((state & ~TBSTATE_INDETERMINATE) | TBSTATE_ENABLED)
                              : (BYTE)((state & ~TBSTATE_ENABLED) | TBSTATE_INDETERMINATE);
    ::SendMessageW(hwndBar, TB_SETSTATE, button, MAKELPARAM(newState, 0));
}

// The first title becomes the window's name if it has none, cut to kMaxNameFromTitle units; later
// titles leave that name alone. The caption shows the name, while the event carries the page's own
// title.
void __stdcall CBrowserWnd::OnTitleChange(BSTR title)
{
    CString strName;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (m_strName.IsEmpty()) {
            m_strName = title != NULL ? title : L"";
            if (m_strName.GetLength() > kMaxNameFromTitle) {
                // A character in two units is not cut in half.
                const wchar_t last = m_strName[kMaxNameFromTitle - 1];
                m_strName = m_strName.Left(last >= 0xD800 && last <= 0xDBFF ? kMaxNameFromTitle - 1 : kMaxNameFromTitle);
            }
        }
        // A separate copy, so the calls below can use the text without holding the lock.
        strName = CString(m_strName.GetString());
    }
    SetWindowText(strName);
    if (m_title.m_hWnd != NULL)
        m_title.SetWindowText(strName);
    Fire_TitleChange(title != NULL ? title : L"");
}

// The state is kept even when there is no padlock to show. Any value but 0 shows the padlock,
// without activating the window.
void __stdcall CBrowserWnd::OnSetSecureLockIcon(long state)
{
    m_secure = state;
    if (m_padlock.m_hWnd == NULL)
        return;
    const bool fVisible = (m_padlock.GetStyle() & WS_VISIBLE) != 0;
    if (state != 0 && !fVisible)
        m_padlock.ShowWindow(SW_SHOWNOACTIVATE);
    else if (state == 0 && fVisible)
        m_padlock.ShowWindow(SW_HIDE);
}

// ---- events

HRESULT CBrowserWnd::PostEvent(DISPID dispid, LPCWSTR pszTitle)
{
    // Queues an event for the thread of the relay window and returns without waiting for the
    // sinks, so a slow sink does not hold up the browser window. S_FALSE means there is no relay
    // to post to.
    HWND hwndRelay;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        hwndRelay = m_hwndRelay;
    }
    if (hwndRelay == NULL)
        return S_FALSE;
    RelayedEvent* pEvent = new (std::nothrow) RelayedEvent;
    if (pEvent == NULL)
        return E_OUTOFMEMORY;
    pEvent->pWindow = this;
    pEvent->dispid = dispid;
    pEvent->bstrTitle = pszTitle != NULL ? ::SysAllocString(pszTitle) : NULL;
    // Taken before the post, because the relay's thread may handle the event and release the
    // window before PostMessageW has even returned.
    InternalAddRef();
    if (!::PostMessageW(hwndRelay, WM_RELAY_EVENT, 0, (LPARAM)pEvent)) {
        ::SysFreeString(pEvent->bstrTitle);
        delete pEvent;
        Release();
        return E_FAIL;
    }
    return S_OK;
}

// Calls each connected sink with the window and, for event 0x204, the title. One that fails does
// not stop the others; the last failure is returned.
HRESULT CBrowserWnd::FireToSinks(DISPID dispid, BSTR bstrTitle)
{
    // The sinks are copied with references under the lock and called without it, so a sink may
    // disconnect itself or call back into the window during the event.
    std::vector<CComPtr<IUnknown>> sinks;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        for (IUnknown** pp = IConnectionPointImpl<CBrowserWnd, &DIID_DBrowserWndEvents>::m_vec.begin();
             pp < IConnectionPointImpl<CBrowserWnd, &DIID_DBrowserWndEvents>::m_vec.end(); ++pp) {
            if (*pp != NULL)
                sinks.push_back(*pp);
        }
    }
    CComPtr<IDispatch> spSelf;
    QueryInterface(IID_IDispatch, (void**)&spSelf);
    VARIANTARG args[2];
    UINT cArgs = 0;
    // Invoke expects the arguments in reverse order: the title, as second parameter, goes into
    // args[0] and the window into args[1]. Without a title the window alone is args[0].
    if (dispid == 0x204) {
        args[cArgs].vt = VT_BSTR;
        args[cArgs].bstrVal = bstrTitle;
        ++cArgs;
    }
    args[cArgs].vt = VT_DISPATCH;
    args[cArgs].pdispVal = spSelf;
    ++cArgs;
    HRESULT hrResult = S_OK;
    for (const auto& spSink : sinks) {
        CComQIPtr<IDispatch> spDispatch(spSink);
        if (!spDispatch)
            continue;
        DISPPARAMS params = { args, NULL, cArgs, 0 };
        const HRESULT hr = spDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, NULL,
                                              NULL, NULL);
        if (FAILED(hr))
            hrResult = hr;
    }
    return hrResult;
}

namespace {

// Window procedure of the relay window, which runs on the thread that created it. It fires posted
// events and takes back the references of ended threads.
LRESULT CALLBACK RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_RELAY_EVENT) {
        RelayedEvent* pEvent = reinterpret_cast<RelayedEvent*>(lParam);
        CBrowserWnd* pWindow = pEvent->pWindow;
        pWindow->FireToSinks(pEvent->dispid, pEvent->bstrTitle);
        // Show, DocumentComplete and TitleChange are the plugin's events too.
        if (pEvent->dispid == 0x200 || pEvent->dispid == 0x202 || pEvent->dispid == 0x204) {
            CComQIPtr<IPivletInternal, &IID_IPivletInternal> spPlugin(pWindow->GetPivlet());
            // The plugin's version of an event has an id 0x100 higher, so 0x204 becomes 0x304.
            if (spPlugin)
                spPlugin->RelayEvent(pEvent->dispid + 0x100, pWindow, pEvent->bstrTitle);
        }
        ::SysFreeString(pEvent->bstrTitle);
        // The record goes before the window's reference. That reference may be the last one, and
        // the object's destructor then destroys this very relay window.
        delete pEvent;
        static_cast<IBrowserWnd*>(pWindow)->Release();
        return 0;
    }
    if (msg == WM_RELAY_THREADENDED) {
        reinterpret_cast<CBrowserWnd*>(lParam)->DropThreadReference();
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        // Events still queued only release what they hold. A filtered peek still hands out the
        // thread's WM_QUIT: it is put back for the loop it was meant for.
        MSG pending;
        while (::PeekMessageW(&pending, hwnd, WM_RELAY_EVENT, WM_RELAY_EVENT, PM_REMOVE)) {
            if (pending.message != WM_RELAY_EVENT) {
                if (pending.message == WM_QUIT)
                    ::PostQuitMessage((int)pending.wParam);
                break;
            }
            RelayedEvent* pEvent = reinterpret_cast<RelayedEvent*>(pending.lParam);
            ::SysFreeString(pEvent->bstrTitle);
            static_cast<IBrowserWnd*>(pEvent->pWindow)->Release();
            delete pEvent;
        }
        // Matches the lock taken when the relay window was made; until here the module had to stay
        // loaded for this procedure.
        _AtlModule.Unlock();
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateRelayWindow(CBrowserWnd*)
{
    static ATOM atom = 0;
    // The class is registered on first use. If that fails because the class is there already,
    // GetClassInfoW supplies a non-zero value that stops further attempts.
    if (atom == 0) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RelayProc;
        wc.hInstance = _AtlBaseModule.GetModuleInstance();
        wc.lpszClassName = L"PivletBWRelay";
        atom = ::RegisterClassW(&wc);
        if (atom == 0)
            atom = (ATOM)::GetClassInfoW(wc.hInstance, wc.lpszClassName, &wc);
    }
    // A message-only window: it is not shown and serves only as an address for posted messages on
    // the calling thread, which therefore has to run a message loop.
    const HWND hwnd = ::CreateWindowExW(0, L"PivletBWRelay", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                       _AtlBaseModule.GetModuleInstance(), NULL);
    if (hwnd != NULL)
        _AtlModule.Lock();
    return hwnd;
}

} // namespace

// Clears the handle under the lock before the window goes, so that a later PostEvent finds no
// relay and gives up instead of posting to a dead window.
void CBrowserWnd::DestroyRelayWindow()
{
    HWND hwnd;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        hwnd = m_hwndRelay;
        m_hwndRelay = NULL;
    }
    if (hwnd == NULL)
        return;
    // A window can be destroyed only by the thread that made it. From another thread a WM_CLOSE is
    // posted, and the default procedure destroys the window there.
    if (::GetWindowThreadProcessId(hwnd, NULL) == ::GetCurrentThreadId())
        ::DestroyWindow(hwnd);
    else
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
}
