/*
 * Records what a parent window is told by the tabs and decides which control a browser host
 * receives. Messages to the recorder are appended to one list in order of arrival, which Count and
 * Titles read back. The hook switch lies over the hook installed before it and passes calls on to
 * it unless it refuses, while the system scope takes the hook away altogether. Both restore the
 * previous hook when they end, so they must be nested, the last one made ending first. The
 * remaining helpers question a fake control or write a picture.
 */
#include "TabTestSupport.h"

#include <gdiplus.h>

#include "BrowserWnd.h"
#include "ControlCreateHook.h"
#include "FakeCallLog.h"
#include "MessagePump.h"
#include "Patience.h"

namespace tabtest {

CRecorderWindow::CRecorderWindow()
{
    Create(NULL, CWindow::rcDefault, L"recorder", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    MoveWindow(0, 0, 640, 480);
    // Shown, as the frame is: the pop-up blocker lets everything through in a hidden window.
    ShowWindow(SW_SHOWNOACTIVATE);
}

CRecorderWindow::~CRecorderWindow()
{
    // ATL expects the window to be gone before its C++ object is. A test may have closed it
    // earlier, so it is checked first.
    if (IsWindow())
        DestroyWindow();
}

LRESULT CRecorderWindow::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    NMHDR* pHdr = reinterpret_cast<NMHDR*>(lParam);
    Received r = { WM_NOTIFY, pHdr->code, pHdr->hwndFrom };
    switch (pHdr->code) {
    case BWN_NEWWINDOW: {
        NMBWNEWWINDOW* pNew = reinterpret_cast<NMBWNEWWINDOW*>(pHdr);
        // Without a function the notification's pDisp stays as the sender filled it, and the
        // request is still recorded.
        if (newWindow)
            pNew->pDisp = newWindow();
        break;
    }
    case BWN_TITLECHANGE:
        r.text = reinterpret_cast<NMBWTITLE*>(pHdr)->pszTitle;
        break;
    case BWN_PROGRESSCHANGE:
        r.first = reinterpret_cast<NMBWCOUNT*>(pHdr)->nNew;
        r.second = reinterpret_cast<NMBWCOUNT*>(pHdr)->nOld;
        break;
    }
    // The record is added only after newWindow has run, so anything recorded during that call
    // stands ahead of the request that caused it.
    received.push_back(r);
    return 0;
}

LRESULT CRecorderWindow::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // A command sent with MAKEWPARAM(260, 0) is recorded with id 260 and code 0.
    Received r = { WM_COMMAND, HIWORD(wParam), (HWND)lParam };
    r.id = LOWORD(wParam);
    received.push_back(r);
    return 0;
}

size_t CRecorderWindow::Count(UINT message, UINT code) const
{
    size_t n = 0;
    for (const Received& r : received)
        if (r.message == message && r.code == code)
            ++n;
    return n;
}

std::vector<std::wstring> CRecorderWindow::Titles() const
{
    std::vector<std::wstring> titles;
    for (const Received& r : received)
        if (r.message == WM_NOTIFY && r.code == BWN_TITLECHANGE)
            titles.push_back(r.text);
    return titles;
}

// The hook is a plain callback without a context pointer, so its state is static and only one
// switch may live at a time. A second one would store Hook as its own predecessor, and the next
// control made would recurse without end.
bool CControlHookSwitch::pauseNext = false;
bool CControlHookSwitch::refuse = false;
ATLAXCREATEHOOK CControlHookSwitch::s_previous = NULL;

CControlHookSwitch::CControlHookSwitch()
{
    pauseNext = false;
    refuse = false;
    s_previous = testkit::SetControlCreateHook(Hook);
}

CControlHookSwitch::~CControlHookSwitch()
{
    testkit::SetControlCreateHook(s_previous);
    pauseNext = false;
    refuse = false;
}

namespace {

// An object that is no browser: a host given it has no web-browser control to offer.
class CNotABrowser final : public IUnknown
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (ppv == NULL)
            return E_POINTER;
        *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : NULL;
        if (*ppv == NULL)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ::InterlockedIncrement(&m_refs); }
    STDMETHOD_(ULONG, Release)() override
    {
        const LONG n = ::InterlockedDecrement(&m_refs);
        if (n == 0)
            delete this;
        return n;
    }

private:
    // The count starts at one for the reference handed out with the new object, so Hook gives it
    // away without an AddRef.
    LONG m_refs = 1;
};

} // namespace

HRESULT CALLBACK CControlHookSwitch::Hook(LPCOLESTR lpszName, REFCLSID clsid, IUnknown** ppUnk)
{
    // Refusing comes first, so the previous hook is not even asked. The flag stays set and applies
    // to each control until it is cleared, unlike pauseNext, which serves once.
    if (refuse && ppUnk != NULL) {
        *ppUnk = new CNotABrowser;
        return S_OK;
    }
    HRESULT hr = s_previous != NULL ? s_previous(lpszName, clsid, ppUnk) : S_FALSE;
    // The request to pause is used up only when an object was really made; after a call that made
    // none it waits for the next one.
    if (pauseNext && ppUnk != NULL && *ppUnk != NULL) {
        pauseNext = false;
        if (testkit::CFakeWebBrowser* fake = testkit::CFakeWebBrowser::Of(*ppUnk))
            fake->SetPaused(true);
    }
    return hr;
}

CSystemControlScope::CSystemControlScope() : m_previous(testkit::SetControlCreateHook(NULL)) {}

CSystemControlScope::~CSystemControlScope()
{
    testkit::SetControlCreateHook(m_previous);
}

testkit::CFakeWebBrowser* FakeOf(IUnknown* pUnk)
{
    return testkit::CFakeWebBrowser::Of(pUnk);
}

size_t LogCount(testkit::CFakeWebBrowser* fake, const std::wstring& prefix)
{
    // A missing fake also counts as zero, so a test expecting zero should know that its fake
    // exists.
    return fake != NULL ? fake->m_log->Matching(prefix).size() : 0;
}

bool WaitLoaded(testkit::CFakeWebBrowser* fake, const std::wstring& url)
{
    if (fake == NULL)
        return false;
    // A complete state alone could still belong to the page before, so the address must match as
    // well, and no event may be pending that could change things after the return. The values are
    // read afresh on each check.
    return testkit::PumpUntil(
        [&] {
            CComBSTR location;
            READYSTATE state = READYSTATE_UNINITIALIZED;
            fake->get_LocationURL(&location);
            fake->get_ReadyState(&state);
            return state == READYSTATE_COMPLETE && location.m_str != NULL && url == location.m_str &&
                   fake->Pending() == 0;
        },
        20000);
}

bool WriteOneColourPng(const std::wstring& path, DWORD argb, int width, int height)
{
    CLSID png = {};
    UINT count = 0, size = 0;
    // GDI+ is asked twice: first for the number of encoders and the bytes needed, then for the
    // data. The size covers more than the array, because strings such as MimeType lie in the same
    // buffer, which must therefore outlive the loop.
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    auto* info = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, info);
    for (UINT i = 0; i < count; ++i)
        if (::lstrcmpiW(info[i].MimeType, L"image/png") == 0)
            png = info[i].Clsid;
    Gdiplus::Bitmap picture(width, height, PixelFormat32bppARGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetPixel(x, y, Gdiplus::Color(argb));
    return picture.Save(path.c_str(), &png, NULL) == Gdiplus::Ok;
}

} // namespace tabtest
