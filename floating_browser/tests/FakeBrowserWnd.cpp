/*
 * Stands in for a floating browser window, so that code driving one can be tested without a real
 * browser. Accepted puts store their value and add a text entry to one shared log, which Logged
 * and Count search; gets read the same stored values and leave no entry. CreateWindowAt ties the
 * object to a real window through the window's user data, and from then on the window procedure
 * records commands in vectors kept apart from the log.
 */
#include "FakeBrowserWnd.h"

#include <exdisp.h>

namespace {

const wchar_t kClassName[] = L"FakeBrowserWndTest";

// The caller owns the BSTR and must free it. An empty string comes back as a zero-length BSTR, not
// as NULL.
HRESULT Copy(const std::wstring& s, BSTR* p)
{
    if (p == NULL)
        return E_POINTER;
    *p = ::SysAllocString(s.c_str());
    return S_OK;
}

std::wstring Num(long long n)
{
    return std::to_wstring(n);
}

// T is deduced from both arguments, so the stored field and the out parameter must have exactly
// the same type; p must point to valid storage.
template <class T>
HRESULT Give(T value, T* p)
{
    *p = value;
    return S_OK;
}

} // namespace

FakeBrowserWnd::FakeBrowserWnd()
{
    memset(options, 0, sizeof options);
    options[BWOPT_JAVAAPPLET] = 1;
    // Filling bytes with 1 works because each flag is one byte wide. It includes flags[0], which
    // gates the others, so every property starts out true.
    memset(flags, 1, sizeof flags);
}

FakeBrowserWnd::~FakeBrowserWnd()
{
    // A test may already have destroyed the window. Destroying it in the destructor body matters:
    // DestroyWindow sends messages to WndProc, which still reaches this object through the user
    // data, and its members are still alive here.
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::DestroyWindow(hwnd);
}

LRESULT CALLBACK FakeBrowserWnd::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // NULL until WM_NCCREATE has stored the pointer; a message that arrives earlier, such as
    // WM_GETMINMAXINFO, falls through to the default procedure.
    FakeBrowserWnd* self = reinterpret_cast<FakeBrowserWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        self = static_cast<FakeBrowserWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)self);
    }
    if (self != NULL) {
        switch (msg) {
        case WM_COMMAND:
            // Keeps the command id and drops the notification code: a wParam of 0x00010065 is
            // recorded as 0x65.
            self->commands.push_back(LOWORD(wParam));
            return 0;
        case WM_SYSCOMMAND:
            // Recorded only: the system's move loop would wait for the real mouse.
            self->sysCommands.push_back(wParam);
            return 0;
        case WM_BW_RECREATECONTROL:
            ++self->recreated;
            return 0;
        default:
            break;
        }
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND FakeBrowserWnd::CreateWindowAt(const RECT& rc)
{
    // The class is registered once per process and shared by all instances, since registering the
    // same name again would fail.
    static ATOM atom = 0;
    if (atom == 0) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.lpszClassName = kClassName;
        wc.hCursor = ::LoadCursorW(NULL, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
        atom = ::RegisterClassW(&wc);
    }
    // Passing this as the last argument is what lets WndProc find the object in WM_NCCREATE. The
    // rectangle becomes origin and size: { 100, 50, 400, 250 } gives a window of 300 by 200 at
    // (100, 50).
    hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"browser", WS_POPUP | WS_VISIBLE, rc.left, rc.top,
                             rc.right - rc.left, rc.bottom - rc.top, NULL, NULL, ::GetModuleHandleW(NULL), this);
    return hwnd;
}

bool FakeBrowserWnd::Logged(const std::wstring& entry) const
{
    for (const auto& e : log) {
        if (e == entry)
            return true;
    }
    return false;
}

// Counts by prefix, so "put_LayeredWindowAlpha" also counts "put_LayeredWindowAlphaActive 200";
// end the prefix with a space to tell them apart. An empty prefix counts the whole log.
size_t FakeBrowserWnd::Count(const std::wstring& prefix) const
{
    size_t n = 0;
    for (const auto& e : log) {
        if (e.compare(0, prefix.size(), prefix) == 0)
            ++n;
    }
    return n;
}

STDMETHODIMP FakeBrowserWnd::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    // IUnknown is answered through the IBrowserWnd base whichever interface is asked, which keeps
    // COM identity. No AddRef is needed, as the counts are fixed.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IBrowserWnd)
        *ppv = static_cast<IBrowserWnd*>(this);
    else if (riid == IID_IOleWindow)
        *ppv = static_cast<IOleWindow*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

STDMETHODIMP FakeBrowserWnd::get_Option(BWOPT optindex, VARIANT_BOOL* pVal)
{
    if (optindex < 0 || optindex >= 12)
        return E_INVALIDARG;
    *pVal = options[optindex] ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP FakeBrowserWnd::put_Option(BWOPT optindex, VARIANT_BOOL newVal)
{
    if (optindex < 0 || optindex >= 12)
        return E_INVALIDARG;
    options[optindex] = newVal ? 1 : 0;
    // Logged as 1 or 0, although VARIANT_TRUE itself is -1. An index out of range has returned
    // above and leaves no entry.
    return Log(L"put_Option " + Num(optindex) + L" " + Num(newVal ? 1 : 0));
}

STDMETHODIMP FakeBrowserWnd::get_WindowVisible(VARIANT_BOOL* pVal)
{
    *pVal = visible ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP FakeBrowserWnd::get_Name(BSTR* pVal) { return Copy(name, pVal); }
STDMETHODIMP FakeBrowserWnd::put_Name(BSTR newVal)
{
    // A NULL BSTR is a valid empty string, but building a std::wstring from a null pointer is
    // undefined.
    name = newVal ? newVal : L"";
    return Log(L"put_Name " + name);
}
STDMETHODIMP FakeBrowserWnd::get_URL(BSTR* pVal) { return Copy(url, pVal); }
STDMETHODIMP FakeBrowserWnd::put_URL(BSTR newVal)
{
    url = newVal ? newVal : L"";
    return Log(L"put_URL " + url);
}
STDMETHODIMP FakeBrowserWnd::get_HTMLSource(BSTR* pVal) { return Copy(html, pVal); }
STDMETHODIMP FakeBrowserWnd::put_HTMLSource(BSTR newVal)
{
    html = newVal ? newVal : L"";
    return Log(L"put_HTMLSource " + html);
}

STDMETHODIMP FakeBrowserWnd::get_Zoom(short* pVal)
{
    // A test sets zoomResult to a failure code to make this read fail; pVal is then left
    // untouched.
    if (FAILED(zoomResult))
        return zoomResult;
    *pVal = zoom;
    return S_OK;
}
STDMETHODIMP FakeBrowserWnd::put_Zoom(short newVal) { return Keep(zoom, newVal, L"put_Zoom"); }
STDMETHODIMP FakeBrowserWnd::get_ReloadElapseSec(ULONG* pVal) { return Give(reloadSec, pVal); }
STDMETHODIMP FakeBrowserWnd::put_ReloadElapseSec(ULONG newVal)
{
    return Keep(reloadSec, newVal, L"put_ReloadElapseSec");
}
STDMETHODIMP FakeBrowserWnd::get_LayeredWindowAlpha(BYTE* pVal) { return Give(alpha, pVal); }
STDMETHODIMP FakeBrowserWnd::put_LayeredWindowAlpha(BYTE newVal)
{
    return Keep(alpha, newVal, L"put_LayeredWindowAlpha");
}
// A temporary change leaves the stored alpha alone, and a fading one leaves nowAlpha alone, as no
// fade is played here. With 128, temp and fade set, neither value moves and the entry reads
// "SetLayeredWindowAlpha 128 temp fade " plus the fade number.
STDMETHODIMP FakeBrowserWnd::SetLayeredWindowAlpha(BYTE value, VARIANT_BOOL temp, VARIANT_BOOL cancel,
                                                   VARIANT_BOOL fade, BWFADE fadeflag)
{
    if (!temp)
        alpha = value;
    if (!fade)
        nowAlpha = value;
    std::wstring e = L"SetLayeredWindowAlpha " + Num(value);
    if (temp)
        e += L" temp";
    if (cancel)
        e += L" cancel";
    if (fade)
        e += L" fade";
    e += L" " + Num(fadeflag);
    return Log(e);
}
STDMETHODIMP FakeBrowserWnd::get_LayeredWindowAlphaActive(BYTE* pVal) { return Give(alphaActive, pVal); }
STDMETHODIMP FakeBrowserWnd::put_LayeredWindowAlphaActive(BYTE newVal)
{
    return Keep(alphaActive, newVal, L"put_LayeredWindowAlphaActive");
}
STDMETHODIMP FakeBrowserWnd::get_NowLayeredWindowAlpha(BYTE* pVal) { return Give(nowAlpha, pVal); }
STDMETHODIMP FakeBrowserWnd::get_HistoryMaxNum(ULONG* pVal) { return Give(historyMaxNum, pVal); }
STDMETHODIMP FakeBrowserWnd::put_HistoryMaxNum(ULONG newVal)
{
    return Keep(historyMaxNum, newVal, L"put_HistoryMaxNum");
}
STDMETHODIMP FakeBrowserWnd::get_InternalWidth(ULONG* pVal) { return Give(width, pVal); }
STDMETHODIMP FakeBrowserWnd::put_InternalWidth(ULONG newVal) { return Keep(width, newVal, L"put_InternalWidth"); }
STDMETHODIMP FakeBrowserWnd::get_FadeInProcess(BWFADE* pVal) { return Give(fadeIn, pVal); }
STDMETHODIMP FakeBrowserWnd::put_FadeInProcess(BWFADE newVal) { return Keep(fadeIn, newVal, L"put_FadeInProcess"); }
STDMETHODIMP FakeBrowserWnd::get_FadeOutProcess(BWFADE* pVal) { return Give(fadeOut, pVal); }
STDMETHODIMP FakeBrowserWnd::put_FadeOutProcess(BWFADE newVal) { return Keep(fadeOut, newVal, L"put_FadeOutProcess"); }
STDMETHODIMP FakeBrowserWnd::get_Property(BWPROPFLAG flag, VARIANT_BOOL* pVal)
{
    // The range check keeps the index inside the nine flags. Clearing flags[0] makes every
    // property read false, whatever its own flag holds.
    if (flag < 0 || flag >= 9)
        return E_INVALIDARG;
    *pVal = (flags[0] && flags[flag]) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
STDMETHODIMP FakeBrowserWnd::BrowserQueryControl(GUID* riid, IUnknown** ppUnk)
{
    if (riid == NULL || ppUnk == NULL)
        return E_POINTER;
    *ppUnk = NULL;
    if (!control)
        return E_FAIL;
    // The control's own QueryInterface adds the reference that the caller must release.
    return control->QueryInterface(*riid, (void**)ppUnk);
}
STDMETHODIMP FakeBrowserWnd::QueryPivlet(IPivlet** ppOutPV)
{
    if (ppOutPV == NULL)
        return E_POINTER;
    *ppOutPV = pivlet;
    if (!pivlet)
        return E_FAIL;
    // Called on the raw pointer because CComPtr's arrow operator hides AddRef. The caller releases
    // this reference.
    pivlet.p->AddRef();
    return S_OK;
}
STDMETHODIMP FakeBrowserWnd::GetWindow(HWND* phwnd)
{
    if (phwnd == NULL)
        return E_POINTER;
    *phwnd = hwnd;
    return hwnd != NULL ? S_OK : E_FAIL;
}
