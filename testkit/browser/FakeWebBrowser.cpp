/*
 * Stands in for the web browser control in tests: it logs calls, raises events at its sinks and
 * loads pages from fixtures, files or HTTP. A navigation goes through Go to Load, which queues its
 * events as steps; the page joins through Arrive, at once or when a worker thread has posted its
 * answer. Each step runs from a message to a hidden window, so the owning thread must pump
 * messages for a load to advance. Pausing, freezing, a start delay or a frame's pending request
 * holds the queue. m_loadId tells a late answer from one for the current load.
 */
#include "FakeWebBrowser.h"

#include <gtest/gtest.h>

#include <mshtmhst.h>
#include <shlwapi.h>

#include <wininet.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "FakeComObject.h"
#include "FakeFixtures.h"
#include "FakeFrameBrowser.h"
#include "FakeHtmlDocument.h"
#include "MessagePump.h"

// The linker's symbol for the base of this module; its address serves as the instance handle, so
// the window classes belong to the module this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

#ifndef DISPID_AMBIENT_DLCONTROL
#define DISPID_AMBIENT_DLCONTROL (-5512)
#endif

namespace testkit {

namespace {

// These messages go to the hidden events window. The same window procedure serves the visible
// windows, so it checks the window as well as the number before acting on one.
const UINT kStepMessage = WM_APP + 3;
const UINT kFetchedMessage = WM_APP + 4;
const UINT kSecureLockMessage = WM_APP + 5;
const UINT kFrameFetchedMessage = WM_APP + 6;
const UINT kWaitHookMessage = WM_APP + 7;
const UINT kReleaseLoadEndMessage = WM_APP + 8;
const UINT_PTR kStartTimer = 1;
const wchar_t kEventsClass[] = L"CorvanaFakeBrowserEvents";

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}
// Maps each live control's COM identity to the object. No reference is held, so the registry never
// keeps a control alive; FinalRelease takes the entry out. It is read and changed under
// RegistryLock.
std::map<IUnknown*, CFakeWebBrowser*>& Registry()
{
    static std::map<IUnknown*, CFakeWebBrowser*> live;
    return live;
}

// What SetStartDelay and RunInWait set: the test's thread alone reads and writes them.
DWORD g_startDelay = 0;
std::function<void(CFakeWebBrowser*)>& WaitHook()
{
    static std::function<void(CFakeWebBrowser*)> hook;
    return hook;
}
// Set while a hook message is on its way, so that repeated polling of the ready state does not
// post it again.
bool g_waitHookPosted = false;
// Only compared with a control's address, never followed, so it may name a control that is gone.
const void* g_waitHookTarget = nullptr;  // the control the hook was posted to
// What HoldLoadEnds sets; read as a control is made, on whichever thread makes it.
std::atomic<bool> g_holdLoadEnds(false);
// What NewWindowForEachPage sets; read the same way.
std::atomic<bool> g_windowForEachPage(false);
// What OldPageWindowLeavesLate sets; read the same way.
std::atomic<bool> g_oldWindowLeavesLate(false);
// What TellHaltedLoadEnds sets; read the same way.
std::atomic<bool> g_tellHaltedEnds(false);
// What StayBusyAfterHandOff sets; read the same way.
std::atomic<bool> g_busyAfterHandOff(false);

void RegisterClasses()
{
    static bool done = false;
    if (done) return;
    done = true;
    const wchar_t* names[] = {L"Shell Embedding", L"Shell DocObject View", L"Internet Explorer_Server", kEventsClass};
    for (const wchar_t* name : names)
    {
        WNDCLASSW wc = {};
        // One procedure serves all four classes. It tells the windows apart by comparing handles
        // with those the control remembers.
        wc.lpfnWndProc = CFakeWebBrowser::WindowProc;
        wc.hInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
        wc.hCursor = ::LoadCursorW(NULL, IDC_ARROW);
        // A system colour can stand for a brush here when it is given as its index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = name;
        ::RegisterClassW(&wc);
    }
}

// These helpers build plain variants that own nothing: no string is copied and no reference taken.
// What they point at must stay alive until Fire returns, and they must not be cleared.
VARIANTARG Arg(VARTYPE vt)
{
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = vt;
    return v;
}
VARIANTARG I4(LONG n)
{
    VARIANTARG v = Arg(VT_I4);
    v.lVal = n;
    return v;
}
// VARIANT_TRUE is -1 rather than 1, so the value is chosen, not cast.
VARIANTARG Bool(bool b)
{
    VARIANTARG v = Arg(VT_BOOL);
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
VARIANTARG Disp(IDispatch* p)
{
    VARIANTARG v = Arg(VT_DISPATCH);
    v.pdispVal = p;
    return v;
}
// Passed by reference, the caller's variant can be read and changed by the sinks.
VARIANTARG Ref(VARIANT* p)
{
    VARIANTARG v = Arg(VT_BYREF | VT_VARIANT);
    v.pvarVal = p;
    return v;
}
VARIANTARG RefBool(VARIANT_BOOL* p)
{
    VARIANTARG v = Arg(VT_BYREF | VT_BOOL);
    v.pboolVal = p;
    return v;
}

// Follows references through as many levels as there are. The result is null when the pointer
// given, or one on the way, is null, so callers test it.
const VARIANT* Deref(const VARIANT* v)
{
    while (v != NULL && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    return v;
}

std::wstring TextOf(const VARIANT* v)
{
    v = Deref(v);
    // An optional argument left out arrives as VT_ERROR, so it reads as empty text just as a null
    // or empty variant does.
    if (v == NULL || v->vt == VT_EMPTY || v->vt == VT_ERROR || v->vt == VT_NULL) return L"";
    if (v->vt == VT_BSTR) return v->bstrVal ? v->bstrVal : L"";
    // Other types are converted: a VT_I4 of 12 reads as "12". What cannot be converted reads as
    // empty.
    CComVariant s;
    if (FAILED(s.ChangeType(VT_BSTR, v)) || s.bstrVal == NULL) return L"";
    return s.bstrVal;
}

std::wstring Describe(const VARIANTARG& a)
{
    const VARIANT* v = &a;
    // Fire describes the arguments before it calls the sinks, so a cancel flag is logged with the
    // value it had going in, not with the answer.
    if (a.vt == (VT_BYREF | VT_BOOL)) return *a.pboolVal ? L"true" : L"false";
    if (a.vt == (VT_BYREF | VT_DISPATCH)) return L"&disp";
    if (a.vt == VT_DISPATCH) return L"disp";
    v = Deref(v);
    if (v->vt == VT_BOOL) return v->boolVal ? L"true" : L"false";
    if (v->vt == (VT_ARRAY | VT_UI1)) return L"bytes";
    return TextOf(v);
}

// Reads a page file as UTF-8 (its byte-order mark dropped); false when it cannot be read.
bool ReadPageFile(const std::wstring& path, std::wstring* html)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof(buf), &got, NULL) && got > 0) bytes.append(buf, got);
    ::CloseHandle(h);
    // The comparison also holds for files shorter than three bytes: they simply do not match.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    html->clear();
    // An empty file is a page without text, not a failure. It leaves here because the conversion
    // below rejects a length of zero.
    if (bytes.empty()) return true;
    // The first call only counts the wide characters and the second fills them in. The length is
    // given, so no terminator is counted: the two bytes of an accented letter give n = 1.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), NULL, 0);
    html->resize(n);
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &(*html)[0], n);
    return true;
}

// The page text at an address: a registered fixture, a file, or nothing (about:, res: and the rest).
std::wstring SourceOf(const std::wstring& url)
{
    std::wstring html;
    // A fixture wins over a real file at the same address, so a test can replace any page.
    if (CFakeFixtures::Find(url, &html)) return html;
    // Stays empty for addresses that are neither a file URL nor a drive path such as C:\page.htm.
    // These, like a file that cannot be read, give an empty page rather than an error.
    std::wstring path;
    if (::_wcsnicmp(url.c_str(), L"file:", 5) == 0)
    {
        wchar_t buf[MAX_PATH * 2];
        DWORD cch = _countof(buf);
        if (SUCCEEDED(::PathCreateFromUrlW(url.c_str(), buf, &cch, 0))) path = buf;
    }
    else if (url.size() > 2 && url[1] == L':' && (url[2] == L'\\' || url[2] == L'/'))
        path = url;
    if (!path.empty() && ReadPageFile(path, &html)) return html;
    return L"";
}


bool IsHttp(const std::wstring& url)
{
    return ::_wcsnicmp(url.c_str(), L"http://", 7) == 0 || ::_wcsnicmp(url.c_str(), L"https://", 8) == 0;
}

std::wstring FromUtf8(const std::string& bytes)
{
    // Neither the conversion with a length of zero nor taking the address of the first character
    // suits an empty text.
    if (bytes.empty()) return L"";
    int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), NULL, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
    return out;
}

// What a page request over HTTP brought back.
struct FetchResult
{
    bool reached = false;  // false: no answer at all (refused, no such host)
    DWORD status = 0;
    std::wstring finalUrl;
    std::wstring contentType;
    std::string body;
};

// Asks for the page as the system's control would, through WinINet, with the request's post data
// and headers; redirects are followed.
void FetchPage(const std::wstring& url, const std::vector<BYTE>& post, const std::wstring& headers, FetchResult* r)
{
    // Set before anything can fail, so the result names an address even when no answer comes.
    r->finalUrl = url;
    HINTERNET net = ::InternetOpenW(L"Mozilla/4.0 (compatible; fake browser)", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
    if (net == NULL) return;
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    wchar_t host[256] = L"", path[2048] = L"", extra[2048] = L"";
    // The buffers and their sizes tell InternetCrackUrlW to copy each part out, rather than to
    // hand back pointers into the address.
    parts.lpszHostName = host;
    parts.dwHostNameLength = _countof(host);
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = _countof(path);
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = _countof(extra);
    if (::InternetCrackUrlW(url.c_str(), 0, 0, &parts))
    {
        HINTERNET connection = ::InternetConnectW(net, host, parts.nPort, NULL, NULL, INTERNET_SERVICE_HTTP, 0, 0);
        // The query is cracked apart from the path and has to be joined on again: for "/a?b=1" the
        // parts are "/a" and "?b=1".
        std::wstring target = std::wstring(path) + extra;
        // An address with only a host has no path, but a request needs one.
        if (target.empty()) target = L"/";
        // The cache is neither read nor written and no cookies are used, so one fetch does not
        // depend on an earlier one.
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                      INTERNET_FLAG_NO_UI | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
        // Post data alone decides the method: any bytes make it a POST. Without a connection the
        // request stays NULL and the code falls through to the closing of handles.
        HINTERNET request = connection ? ::HttpOpenRequestW(connection, post.empty() ? L"GET" : L"POST",
                                                            target.c_str(), NULL, NULL, NULL, flags, 0)
                                       : NULL;
        if (request != NULL &&
            ::HttpSendRequestW(request, headers.empty() ? NULL : headers.c_str(), static_cast<DWORD>(headers.size()),
                               post.empty() ? NULL : const_cast<BYTE*>(post.data()), static_cast<DWORD>(post.size())))
        {
            // Any answer counts as reached, an error status too. The callers judge the status.
            r->reached = true;
            DWORD size = sizeof(r->status);
            ::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &r->status, &size, NULL);
            wchar_t type[256] = L"";
            // The buffer's size is given in bytes, not characters, and the call overwrites it, so
            // it is set anew for each query.
            size = sizeof(type);
            if (::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, type, &size, NULL)) r->contentType = type;
            wchar_t finalUrl[2048] = L"";
            size = sizeof(finalUrl);
            // After redirects the request knows the address it ended at, and that becomes the
            // page's address.
            if (::InternetQueryOptionW(request, INTERNET_OPTION_URL, finalUrl, &size) && finalUrl[0] != 0)
                r->finalUrl = finalUrl;
            char buf[8192];
            DWORD got = 0;
            while (::InternetReadFile(request, buf, sizeof(buf), &got) && got > 0) r->body.append(buf, got);
        }
        // Handles are closed from the inside out: the request, its connection, then the session.
        if (request != NULL) ::InternetCloseHandle(request);
        if (connection != NULL) ::InternetCloseHandle(connection);
    }
    ::InternetCloseHandle(net);
}

} // namespace

// ------------------------------------------------------------------------------------------ life

CComPtr<IWebBrowser2> CFakeWebBrowser::Create(CFakeWebBrowser** ppObject)
{
    // Holds the first reference while the object is set up. The pointer returned takes its own
    // before this one goes.
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeWebBrowser>::New(nullptr, keeper);
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        // The key is the same identity pointer that Of gets by asking for IUnknown, so any
        // interface of the control leads back to this entry.
        Registry()[object->GetUnknown()] = object;
    }
    RegisterClasses();
    object->m_ownerThread = ::GetCurrentThreadId();
    // A message-only window, there from the start, so steps and fetched answers can arrive before
    // the host activates the control and after its visible windows are gone.
    object->m_hwndEvents = ::CreateWindowExW(0, kEventsClass, NULL, 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                             reinterpret_cast<HINSTANCE>(&__ImageBase), NULL);
    ::SetWindowLongPtrW(object->m_hwndEvents, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    // The switches are copied as the control is made. Setting one later changes the controls made
    // after it, not this one.
    object->m_holdLoadEnd = g_holdLoadEnds.load();
    object->m_windowForEachPage = g_windowForEachPage.load();
    object->m_oldWindowLeavesLate = g_oldWindowLeavesLate.load();
    object->m_tellHaltedEnds = g_tellHaltedEnds.load();
    object->m_busyAfterHandOff = g_busyAfterHandOff.load();
    if (g_startDelay != 0)
    {
        // The delay runs from here, not from the first navigation. With INFINITE no timer is set,
        // and the hold lasts until a second navigation makes Go lift it.
        object->m_startHeld = true;
        if (g_startDelay != INFINITE) ::SetTimer(object->m_hwndEvents, kStartTimer, g_startDelay, NULL);
    }
    // This raw pointer carries no reference; it is good only while the caller holds the interface
    // returned.
    if (ppObject != nullptr) *ppObject = object;
    return CComPtr<IWebBrowser2>(static_cast<IWebBrowser2*>(object));
}

CFakeWebBrowser* CFakeWebBrowser::Of(IUnknown* pUnk)
{
    // COM promises the same IUnknown pointer for an object whichever interface is asked, which
    // makes it a fit key. An object that is not one of the kit's controls is not in the registry
    // and gives null.
    CComPtr<IUnknown> spIdentity;
    if (pUnk == NULL || FAILED(pUnk->QueryInterface(IID_IUnknown, (void**)&spIdentity))) return nullptr;
    std::lock_guard<std::mutex> hold(RegistryLock());
    auto it = Registry().find(spIdentity.p);
    return it != Registry().end() ? it->second : nullptr;
}

CFakeWebBrowser* CFakeWebBrowser::OfLog(const std::shared_ptr<CFakeCallLog>& log)
{
    // A control and the page objects made with its log share one log object, so comparing the
    // pointers is enough to find the owner.
    std::lock_guard<std::mutex> hold(RegistryLock());
    for (const auto& known : Registry())
        if (known.second->m_log == log) return known.second;
    return nullptr;
}

void CFakeWebBrowser::FinalRelease()
{
    {
        // Taken out of the registry first, so that Of and OfLog cannot hand out a control that is
        // being torn down.
        std::lock_guard<std::mutex> hold(RegistryLock());
        Registry().erase(GetUnknown());
    }
    m_steps.clear();
    // A hook posted to this control's window would be lost with it: the next control runs it.
    if (g_waitHookTarget == this)
    {
        g_waitHookPosted = false;
        g_waitHookTarget = nullptr;
    }
    ForgetFrames();
    DestroyWindows();
    // The window's link to the object is cleared before it is destroyed, so messages sent during
    // the destruction go to the default handling instead of a dying object.
    if (m_hwndEvents != NULL)
    {
        ::SetWindowLongPtrW(m_hwndEvents, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hwndEvents);
        m_hwndEvents = NULL;
    }
}

LRESULT CALLBACK CFakeWebBrowser::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CFakeWebBrowser*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The link is set only after CreateWindowExW has returned, so the messages sent during
    // creation end here.
    if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    if (hwnd == self->m_hwndEvents && msg == kStepMessage)
    {
        // Cleared before the step runs, so that a step which queues more, or pumps messages
        // itself, can have the next one posted.
        self->m_stepPosted = false;
        // A step raises events, and a sink may let go of the last outside reference. This one
        // keeps the object until PostNextStep has finished.
        CComPtr<IUnknown> keep(self->GetUnknown());
        // The message may have been posted before the pause began, so the pause is checked again
        // here.
        if (!self->m_paused) self->Step();
        self->PostNextStep();
        return 0;
    }
    // A window timer repeats until it is killed, while the start delay must end only once.
    if (hwnd == self->m_hwndEvents && msg == WM_TIMER && wParam == kStartTimer)
    {
        ::KillTimer(hwnd, kStartTimer);
        CComPtr<IUnknown> keep(self->GetUnknown());
        self->Log(L"test: start delay over");
        self->m_startHeld = false;
        self->PostNextStep();
        return 0;
    }
    if (hwnd == self->m_hwndEvents && msg == kWaitHookMessage)
    {
        CComPtr<IUnknown> keep(self->GetUnknown());
        std::function<void(CFakeWebBrowser*)> hook;
        // Swapping empties the global before the hook is called, so it runs once, and the hook may
        // set another through RunInWait without losing it.
        hook.swap(WaitHook());
        g_waitHookPosted = false;
        g_waitHookTarget = nullptr;
        if (hook)
        {
            self->Log(L"test: in-wait hook");
            hook(self);
        }
        return 0;
    }
    if (hwnd == self->m_hwndEvents && msg == kFetchedMessage)
    {
        CComPtr<IUnknown> keep(self->GetUnknown());
        // wParam holds the number of the load that asked and lParam the job, which Fetched takes
        // over and frees.
        self->Fetched(wParam, lParam);
        return 0;
    }
    if (hwnd == self->m_hwndEvents && msg == kFrameFetchedMessage)
    {
        CComPtr<IUnknown> keep(self->GetUnknown());
        self->FrameFetched(wParam, lParam);
        return 0;
    }
    if (hwnd == self->m_hwndEvents && msg == kReleaseLoadEndMessage)
    {
        CComPtr<IUnknown> keep(self->GetUnknown());
        std::function<void()> step;
        // When the load was given up in the meantime, ClearSteps has emptied the held end and
        // nothing happens. Otherwise it joins the queue, so a pause or freeze holds it like any
        // other step.
        step.swap(self->m_heldLoadEnd);
        if (step)
        {
            self->Log(L"test: load end released");
            self->Queue(std::move(step));
        }
        return 0;
    }
    if (hwnd == self->m_hwndEvents && msg == kSecureLockMessage)
    {
        CComPtr<IUnknown> keep(self->GetUnknown());
        // Raised straight from the message, not through the queue, so neither a pause nor a freeze
        // holds it back.
        self->Fire(DISPID_SETSECURELOCKICON, L"SetSecureLockIcon", {I4(static_cast<LONG>(wParam))});
        return 0;
    }
    if (hwnd == self->m_hwndServer) self->m_serverMessages.push_back(msg);
    if (msg == WM_SIZE)
    {
        // A new size travels inward: resizing the shell moves the view, whose own WM_SIZE then
        // moves the page window.
        HWND child = hwnd == self->m_hwndShell ? self->m_hwndView : hwnd == self->m_hwndView ? self->m_hwndServer : NULL;
        if (child != NULL) ::MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ------------------------------------------------------------------------------------------ steps

void CFakeWebBrowser::RaiseSecureLockIcon(LONG state)
{
    // Posted, so the event comes from the message loop and not inside the caller's call.
    if (m_hwndEvents != NULL) ::PostMessageW(m_hwndEvents, kSecureLockMessage, static_cast<WPARAM>(state), 0);
}

void CFakeWebBrowser::SetPaused(bool paused)
{
    Log(paused ? L"test: paused" : L"test: running");
    m_paused = paused;
    // Serves both directions: while paused it returns without posting, and on resuming it restarts
    // the queue.
    PostNextStep();
}

void CFakeWebBrowser::Log(const std::wstring& entry)
{
    // Interface members log as "IInterface.Member ...".
    const size_t dot = entry.find(L'.');
    // Picks out entries such as "IWebBrowser2.GoBack": a capital I, another capital, and a dot
    // before the first space. Events and notes do not match. An entry with no space passes too,
    // since a failed find gives the largest value.
    const bool member = entry.size() > 1 && entry[0] == L'I' && iswupper(entry[1]) && dot != std::wstring::npos &&
                        entry.find(L' ') > dot;
    // The owner is 0 until Create has set it, so calls made during construction are not judged.
    // The failure is a non-fatal one, so the test runs on.
    if (member && m_ownerThread != 0 && ::GetCurrentThreadId() != m_ownerThread)
        ADD_FAILURE() << "the web-browser control was called from another thread than the one that made it: "
                      << std::string(entry.begin(), entry.end());
    CFakeObjectBase::Log(entry);
}

void CFakeWebBrowser::SetStartDelay(DWORD ms) { g_startDelay = ms; }

void CFakeWebBrowser::HoldLoadEnds(bool hold) { g_holdLoadEnds = hold; }

void CFakeWebBrowser::NewWindowForEachPage(bool each) { g_windowForEachPage = each; }

void CFakeWebBrowser::OldPageWindowLeavesLate(bool late) { g_oldWindowLeavesLate = late; }

void CFakeWebBrowser::TellHaltedLoadEnds(bool tell) { g_tellHaltedEnds = tell; }

void CFakeWebBrowser::StayBusyAfterHandOff(bool stay) { g_busyAfterHandOff = stay; }

void CFakeWebBrowser::ComeToRest()
{
    Log(L"test: at rest");
    // With steps still queued the load is not over and will reach its own end, so the state is
    // left alone.
    if (m_steps.empty()) EndWithoutPage();
}

void CFakeWebBrowser::ReleaseLoadEnd()
{
    // Nothing is released inside this call; the held end is queued when the message arrives.
    if (m_hwndEvents != NULL) ::PostMessageW(m_hwndEvents, kReleaseLoadEndMessage, 0, 0);
}

void CFakeWebBrowser::RunInWait(std::function<void(CFakeWebBrowser*)> hook)
{
    WaitHook() = std::move(hook);
    // Lets the new hook be posted even if a message for an earlier one was sent.
    g_waitHookPosted = false;
}

bool CFakeWebBrowser::Step()
{
    // Returns false when there is nothing to run or something holds the queue. A pause is not
    // checked here, so a test can pause the control and still take steps one at a time.
    if (m_steps.empty() || m_holdSteps || m_frozen > 0 || m_startHeld) return false;
    CComPtr<IUnknown> keep(GetUnknown());
    // The step is moved out and removed before it runs, because it may call ClearSteps or Queue
    // itself. Left in the queue, it could be destroyed while running.
    auto step = std::move(m_steps.front());
    m_steps.pop_front();
    step();
    return true;
}

void CFakeWebBrowser::Queue(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
    PostNextStep();
}

bool CFakeWebBrowser::RunUntilStill(DWORD timeoutMs)
{
    // Holds the control while messages are pumped. The measure puts the queue's length in the
    // upper 32 bits and the log's in the lower: 2 steps and 5 entries give 0x200000005, so a
    // change in either shows as progress.
    CComPtr<IUnknown> keep(GetUnknown());
    // Progress shows as a step taken from the queue or added to it, or a call or event logged.
    return testkit::PumpUntilStill(
        [this] { return (static_cast<unsigned long long>(m_steps.size()) << 32) | m_log->Entries().size(); },
        timeoutMs);
}

void CFakeWebBrowser::PostNextStep()
{
    // At most one step message is under way at a time. Steps thus run one per message, and other
    // messages get their turn between them. Whatever lifts a hold must call this again, or the
    // queue stays still.
    if (m_paused || m_holdSteps || m_frozen > 0 || m_startHeld || m_steps.empty() || m_stepPosted ||
        m_hwndEvents == NULL)
        return;
    // When posting fails the flag stays false, so a later call tries again.
    m_stepPosted = ::PostMessageW(m_hwndEvents, kStepMessage, 0, 0) != FALSE;
}

void CFakeWebBrowser::ClearSteps()
{
    m_steps.clear();
    m_heldLoadEnd = nullptr;  // the end of a load given up is never told
    m_holdSteps = false;  // a frame's answer still on its way is left unheard (its load is over)
}

// ------------------------------------------------------------------------------------------ events

void CFakeWebBrowser::Fire(DISPID dispid, LPCWSTR name, std::vector<VARIANTARG> args)
{
    // Remembers whether a DownloadBegin still lacks its DownloadComplete. Go reads this to decide
    // whether a halted load has an end to tell.
    if (dispid == DISPID_DOWNLOADBEGIN) m_downloadOpen = true;
    if (dispid == DISPID_DOWNLOADCOMPLETE) m_downloadOpen = false;
    std::wstring entry = std::wstring(L"event:") + name;
    for (const auto& a : args) entry += L" " + Describe(a);
    Log(entry);
    // A sink may let the control go: the log outlives it.
    const std::shared_ptr<CFakeCallLog> log = m_log;
    std::vector<CComPtr<IDispatch>> sinks;
    // The sinks are copied under the lock and called outside it, so a sink may connect or
    // disconnect during the event. The copies keep them alive until the last has been called.
    Lock();
    for (IUnknown** pp = Events2::m_vec.begin(); pp < Events2::m_vec.end(); pp++)
        if (*pp != NULL) sinks.push_back(reinterpret_cast<IDispatch*>(*pp));
    Unlock();
    // Arguments go last to first.
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    // Automation expects the arguments in reverse: a list of ppDisp, cancel is passed as cancel,
    // ppDisp.
    DISPPARAMS dp = {reversed.empty() ? NULL : reversed.data(), NULL, static_cast<UINT>(reversed.size()), 0};
    // The results are not looked at, so a sink that fails does not keep the event from the others.
    for (auto& sink : sinks) sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, NULL, NULL, NULL);
    // The entry was logged before the sinks ran; this second mark says that they have all
    // returned.
    log->AddHandled(entry);
}

VARIANT_BOOL CFakeWebBrowser::FireBeforeNavigate2(const Request& r, IDispatch* pDisp)
{
    CComVariant url(r.url.c_str()), flags(r.flags), target(r.target.c_str()), post, headers(r.headers.c_str());
    if (!r.postData.empty())
    {
        SAFEARRAY* psa = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(r.postData.size()));
        if (psa != NULL)
        {
            void* data = NULL;
            ::SafeArrayAccessData(psa, &data);
            memcpy(data, r.postData.data(), r.postData.size());
            ::SafeArrayUnaccessData(psa);
            // The variant takes over the array and frees it when it goes out of scope, so the
            // array must not be destroyed separately.
            post.vt = VT_ARRAY | VT_UI1;
            post.parray = psa;
        }
    }
    // Every sink sees the answer of the one before.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // A caller may name another browser as the source of the event; without one the control names
    // itself.
    Fire(DISPID_BEFORENAVIGATE2, L"BeforeNavigate2",
         {Disp(pDisp != nullptr ? pDisp : static_cast<IWebBrowser2*>(this)), Ref(&url), Ref(&flags), Ref(&target), Ref(&post), Ref(&headers),
          RefBool(&cancel)});
    return cancel;
}

bool CFakeWebBrowser::OpensNewWindow(const Request& r) const
{
    return (r.flags & navOpenInNewWindow) != 0 || ::_wcsicmp(r.target.c_str(), L"_blank") == 0;
}

HRESULT CFakeWebBrowser::OpenNewWindow(const Request& r)
{
    // NWMF_USERINITED: the user asked for it.
    return OpenNewWindowAs(r, 0x2, L"");
}

// ------------------------------------------------------------------------------------------ loading

HRESULT CFakeWebBrowser::Go(const Request& r, Kind kind)
{
    // Only the first page waits for the start delay.
    if (m_startAsked && m_startHeld)
    {
        m_startHeld = false;
        ::KillTimer(m_hwndEvents, kStartTimer);
    }
    // Set on the first navigation. The test above sees it from the second on, which is when a
    // start delay still running is cut short.
    m_startAsked = true;
    HRESULT routed = S_OK;
    // Only new loads are routed; trips through the history and reloads stay in this control.
    // Routing comes before BeforeNavigate2, so a request that goes to another browser or a frame
    // does not raise this control's event for it.
    if (kind == NewLoad && RouteByTarget(r, &routed)) return routed;
    if (kind == NewLoad && OpensNewWindow(r)) return OpenNewWindow(r);
    if (kind != Reload && FireBeforeNavigate2(r) != VARIANT_FALSE)
    {
        // A refused navigation returns before ClearSteps, so a load already under way carries on.
        Log(L"navigation cancelled " + r.url);
        return S_OK;
    }
    // The load under way is halted; where asked, its end is told before the new one begins.
    const bool halted = m_tellHaltedEnds && m_downloadOpen;
    ClearSteps();
    // The queue has just been emptied, so this step is the first and the halted load's end is told
    // before the new DownloadBegin.
    if (halted) Queue([this] { Fire(DISPID_DOWNLOADCOMPLETE, L"DownloadComplete", {}); });
    Load(r, kind);
    return S_OK;
}

void CFakeWebBrowser::Load(const Request& r, Kind kind)
{
    Queue([this] {
        // The state changes when the step runs, not when the navigation is asked for: just after
        // Navigate2 returns, the control still shows the state it had.
        m_busy = true;
        m_readyState = READYSTATE_LOADING;
        Fire(DISPID_DOWNLOADBEGIN, L"DownloadBegin", {});
    });
    Queue([this, r] {
        m_statusText = L"Opening page " + r.url + L"...";
        CComVariant text(m_statusText.c_str());
        Fire(DISPID_STATUSTEXTCHANGE, L"StatusTextChange", {text});
        Fire(DISPID_PROGRESSCHANGE, L"ProgressChange", {I4(50), I4(100)});
    });
    // A new number makes any answer still on its way out of date; Fetched and FrameFetched drop it
    // by comparing numbers.
    m_loadId++;
    // A fixture registered at an address wins over the network.
    if (IsHttp(r.url) && !CFakeFixtures::Find(r.url, nullptr))
        StartFetch(r, kind);
    else
        Arrive(r, kind, SourceOf(r.url));
}

// The page is here: the document, and the events of the rest of the load.
void CFakeWebBrowser::Arrive(const Request& r, Kind kind, const std::wstring& html)
{
    IDispatch* self = static_cast<IWebBrowser2*>(this);
    // The request and the text are captured by value, since the step runs long after this call has
    // returned.
    Queue([this, r, kind, self, html] {
        // The page that leaves unloads first.
        UnloadPage(CFakeHtmlDocument::Of(m_spDocument));
        // Released only after the unload, whose handlers may still ask the control for its
        // document.
        m_spDocument.Release();
        // This has to come before the new document is given its window below, or the document
        // would keep the handle of the window that goes.
        if (m_windowForEachPage) ReplaceServerWindow();
        NoteLoadedDocument(r.url);
        CComPtr<IHTMLDocument2> spDoc = CFakeHtmlDocument::FromFixture(html, r.url, m_log);
        static_cast<CFakeHtmlDocument*>(spDoc.p)->m_hwndWindow = m_hwndServer;
        m_spDocument = spDoc;
        ForgetFrames();
        m_url = r.url;
        m_readyState = READYSTATE_INTERACTIVE;
        if (kind == NewLoad)
        {
            // A new page cuts off what lay ahead. With pages a, b, c and the control back at a
            // (position 0), loading d leaves a, d and position 1.
            if (m_historyPos + 1 < static_cast<int>(m_history.size())) m_history.resize(m_historyPos + 1);
            m_history.push_back(r.url);
            m_historyPos = static_cast<int>(m_history.size()) - 1;
        }
        else if (kind == History)
            m_historyPos = r.historyIndex;
        NoteTravelEntry(kind);
        // A reload shows the same page again, so neither NavigateComplete2 here nor
        // DocumentComplete below is raised for it.
        if (kind != Reload)
        {
            CComVariant url(r.url.c_str());
            Fire(DISPID_NAVIGATECOMPLETE2, L"NavigateComplete2", {Disp(self), Ref(&url)});
        }
    });
    Queue([this] { Fire(DISPID_SETSECURELOCKICON, L"SetSecureLockIcon", {I4(secureLockIconUnsecure)}); });
    Queue([this] {
        // The step before has already updated the history, so both flags describe the page that
        // has just arrived.
        Fire(DISPID_COMMANDSTATECHANGE, L"CommandStateChange", {I4(CSC_NAVIGATEBACK), Bool(m_historyPos > 0)});
        Fire(DISPID_COMMANDSTATECHANGE, L"CommandStateChange",
             {I4(CSC_NAVIGATEFORWARD), Bool(m_historyPos + 1 < static_cast<int>(m_history.size()))});
        Fire(DISPID_COMMANDSTATECHANGE, L"CommandStateChange", {I4(CSC_UPDATECOMMANDS), Bool(true)});
    });
    Queue([this] {
        CComBSTR title;
        // This is the public getter, so the log gains a get_LocationName line of the control's
        // own.
        get_LocationName(&title);
        CComVariant text(title.m_str != NULL ? title.m_str : L"");
        Fire(DISPID_TITLECHANGE, L"TitleChange", {text});
    });
    // If a frame's page is requested through StartFrameFetch, the queue is held there, so the
    // page's own load event and the steps after it wait for the answer.
    Queue([this, kind] { StartFrames(kind); });
    Queue([this] { LoadedPage(CFakeHtmlDocument::Of(m_spDocument)); });
    Queue([this] { Fire(DISPID_DOWNLOADCOMPLETE, L"DownloadComplete", {}); });
    Queue([this] { Fire(DISPID_PROGRESSCHANGE, L"ProgressChange", {I4(-1), I4(100)}); });
    Queue([this, r, kind, self] {
        // The state is set before DocumentComplete, so a sink that asks finds the control complete
        // and no longer busy.
        m_readyState = READYSTATE_COMPLETE;
        m_busy = false;
        Log(L"ready state complete");
        if (kind != Reload)
        {
            CComVariant url(r.url.c_str());
            Fire(DISPID_DOCUMENTCOMPLETE, L"DocumentComplete", {Disp(self), Ref(&url)});
        }
        // An old page window that was told to leave late survives until the DocumentComplete sinks
        // have returned.
        DestroyLeavingWindow();
    });
    std::function<void()> end = [this] {
        m_statusText.clear();
        Fire(DISPID_PROGRESSCHANGE, L"ProgressChange", {I4(0), I4(0)});
        TellHostLoaded();
    };
    // A held end stays out of the queue, so the load looks complete but its last progress event
    // and the word to the host are missing until ReleaseLoadEnd, or for good if the load is given
    // up.
    if (m_holdLoadEnd)
        m_heldLoadEnd = std::move(end);
    else
        Queue(std::move(end));
}

// A job belongs to the worker until its message is posted, and to Fetched after that.
struct CFakeWebBrowser::FetchJob
{
    Request request;
    Kind kind;
    FetchResult result;
};

// The request goes on a worker; its answer comes back as a message to the control's window.
void CFakeWebBrowser::StartFetch(const Request& r, Kind kind)
{
    auto* job = new FetchJob{r, kind, FetchResult()};
    // The worker gets copies of the handle and the number and never touches the control, which may
    // be gone before the answer comes.
    HWND hwnd = m_hwndEvents;
    UINT_PTR id = m_loadId;
    std::thread([job, hwnd, id] {
        FetchPage(job->request.url, job->request.postData, job->request.headers, &job->result);
        // Posting fails once the window is destroyed. Nobody will then receive the job, so the
        // worker frees it.
        if (!::PostMessageW(hwnd, kFetchedMessage, id, reinterpret_cast<LPARAM>(job))) delete job;
    }).detach();
}

struct CFakeWebBrowser::FrameFetchJob
{
    size_t index;
    Request request;
    bool events;
    FetchResult result;
};

// A frame's page over HTTP: the worker asks, and until its answer is in the later steps wait.
void CFakeWebBrowser::StartFrameFetch(size_t index, const Request& r, bool events)
{
    auto* job = new FrameFetchJob{index, r, events, FetchResult()};
    HWND hwnd = m_hwndEvents;
    UINT_PTR id = m_loadId;
    // Set before the worker starts, so no later step of the page can run ahead of the frame's
    // answer.
    m_holdSteps = true;
    std::thread([job, hwnd, id] {
        FetchPage(job->request.url, job->request.postData, job->request.headers, &job->result);
        if (!::PostMessageW(hwnd, kFrameFetchedMessage, id, reinterpret_cast<LPARAM>(job))) delete job;
    }).detach();
}

void CFakeWebBrowser::FrameFetched(WPARAM loadId, LPARAM answer)
{
    // Ownership is taken before any check, so an answer that is dropped is freed too.
    std::unique_ptr<FrameFetchJob> job(reinterpret_cast<FrameFetchJob*>(answer));
    // Besides a newer load, a cleared hold also makes the answer out of date: ClearSteps resets it
    // when the load is given up.
    if (loadId != m_loadId || !m_holdSteps) return;
    m_holdSteps = false;
    const size_t index = job->index;
    const FetchResult& result = job->result;
    // The list of frames may have been emptied or shortened since the request; an answer without
    // its frame changes nothing, but the queue still moves on.
    if (index < m_frameBrowsers.size())
    {
        CComPtr<IWebBrowser2> frameBrowser = m_frameBrowsers[index];
        if (!result.reached || result.status >= 400)
        {
            // As for the page: NavigateError names the frame, then the error page shows in it.
            VARIANT_BOOL cancel = VARIANT_FALSE;
            CComVariant url(job->request.url.c_str()), frame(job->request.target.c_str()),
                code(result.reached ? static_cast<LONG>(result.status) : static_cast<LONG>(INET_E_RESOURCE_NOT_FOUND));
            Fire(DISPID_NAVIGATEERROR, L"NavigateError",
                 {Disp(frameBrowser), Ref(&url), Ref(&frame), Ref(&code), RefBool(&cancel)});
            // A host that cancels the error page leaves the frame as it is.
            if (!cancel)
                FrameArrive(index,
                            result.reached ? L"res://ieframe.dll/http_" + std::to_wstring(result.status) + L".htm"
                                           : std::wstring(L"res://ieframe.dll/dnserror.htm"),
                            L"", job->events);
        }
        else
            FrameArrive(index, result.finalUrl, FromUtf8(result.body), job->events);
    }
    PostNextStep();
}

// A load that ends with no new page leaves the control idle on the page it had.
void CFakeWebBrowser::EndWithoutPage()
{
    m_busy = false;
    // The state depends on whether a page was ever shown: a first load that brings none leaves the
    // control uninitialized rather than complete.
    m_readyState = m_spDocument != NULL ? READYSTATE_COMPLETE : READYSTATE_UNINITIALIZED;
}

void CFakeWebBrowser::Fetched(WPARAM loadId, LPARAM answer)
{
    std::unique_ptr<FetchJob> job(reinterpret_cast<FetchJob*>(answer));
    // The answer belongs to a load that was stopped or replaced. The job is freed and nothing is
    // told.
    if (loadId != m_loadId) return;
    Request r = job->request;
    Kind kind = job->kind;
    FetchResult result = job->result;
    // The answer is handled as a step, behind the opening events still queued, so a sink hears
    // DownloadBegin before any error and a pause holds the answer too.
    Queue([this, r, kind, result] {
        IDispatch* self = static_cast<IWebBrowser2*>(this);
        if (!result.reached || result.status >= 400)
        {
            // An error page from the control's own resources takes the page's place.
            VARIANT_BOOL cancel = VARIANT_FALSE;
            CComVariant url(r.url.c_str()), frame(L""),
                code(result.reached ? static_cast<LONG>(result.status) : static_cast<LONG>(INET_E_RESOURCE_NOT_FOUND));
            Fire(DISPID_NAVIGATEERROR, L"NavigateError",
                 {Disp(self), Ref(&url), Ref(&frame), Ref(&code), RefBool(&cancel)});
            if (cancel)
            {
                EndWithoutPage();
                return;
            }
            Request errorPage = r;
            errorPage.url = result.reached ? L"res://ieframe.dll/http_" + std::to_wstring(result.status) + L".htm"
                                           : std::wstring(L"res://ieframe.dll/dnserror.htm");
            Arrive(errorPage, kind, L"");
            return;
        }
        if (result.status == 204)
        {
            // No content: the load ends, and the control stays on the page it had.
            Fire(DISPID_DOWNLOADCOMPLETE, L"DownloadComplete", {});
            EndWithoutPage();
            return;
        }
        // Anything under text/ is a page, and so is an answer that names no type; image/png, for
        // one, is offered as a download.
        if (!result.contentType.empty() && ::_wcsnicmp(result.contentType.c_str(), L"text/", 5) != 0)
        {
            // Not a page: offered for download, and the control stays where it was.
            VARIANT_BOOL cancel = VARIANT_FALSE;
            Fire(DISPID_FILEDOWNLOAD, L"FileDownload", {Bool(true), RefBool(&cancel)});
            Fire(DISPID_DOWNLOADCOMPLETE, L"DownloadComplete", {});
            // Busy still, where asked, until the test lets it rest: no event tells the rest.
            if (m_busyAfterHandOff) return;
            EndWithoutPage();
            return;
        }
        Request page = r;
        // After a redirect the control's address, its history and the completion events all carry
        // the address the request ended at.
        page.url = result.finalUrl;
        Arrive(page, kind, FromUtf8(result.body));
    });
}

// ------------------------------------------------------------------------------------------ IWebBrowser2

namespace {
struct RequestParts
{
    std::wstring url, target, headers;
    LONG flags = 0;
    std::vector<BYTE> post;
};

RequestParts ReadRequest(const VARIANT* URL, const VARIANT* Flags, const VARIANT* Target, const VARIANT* PostData,
                         const VARIANT* Headers)
{
    RequestParts parts;
    parts.url = TextOf(URL);
    const VARIANT* f = Deref(Flags);
    CComVariant n;
    // Flags left out, or of a type that cannot become a number, count as 0.
    if (f != NULL && f->vt != VT_EMPTY && f->vt != VT_ERROR && SUCCEEDED(n.ChangeType(VT_I4, f))) parts.flags = n.lVal;
    parts.target = TextOf(Target);
    parts.headers = TextOf(Headers);
    const VARIANT* p = Deref(PostData);
    SAFEARRAY* psa = NULL;
    // Callers pass the bytes as an array or as a reference to one; both shapes end in psa.
    // Anything else is taken as no post data.
    if (p != NULL && p->vt == (VT_ARRAY | VT_UI1)) psa = p->parray;
    if (p != NULL && p->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && p->pparray != NULL) psa = *p->pparray;
    if (psa != NULL && ::SafeArrayGetDim(psa) == 1)
    {
        // The starting values describe an empty array, so bounds that cannot be read give no
        // bytes. Bounds 0 and 4 give 4 - 0 + 1 = 5 bytes.
        LONG lo = 0, hi = -1;
        ::SafeArrayGetLBound(psa, 1, &lo);
        ::SafeArrayGetUBound(psa, 1, &hi);
        void* data = NULL;
        if (hi >= lo && SUCCEEDED(::SafeArrayAccessData(psa, &data)))
        {
            parts.post.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + (hi - lo + 1));
            ::SafeArrayUnaccessData(psa);
        }
    }
    return parts;
}
} // namespace

HRESULT CFakeWebBrowser::NavigateFrameFrom(size_t index, VARIANT* URL, VARIANT* Flags, VARIANT* PostData,
                                           VARIANT* Headers)
{
    // No target is read: the index has already chosen the frame.
    RequestParts parts = ReadRequest(URL, Flags, NULL, PostData, Headers);
    Request r;
    r.url = parts.url;
    r.flags = parts.flags;
    r.postData = parts.post;
    r.headers = parts.headers;
    return NavigateFrameWith(index, r);
}

STDMETHODIMP CFakeWebBrowser::Navigate(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                                       VARIANT* Headers)
{
    CComVariant url(URL);
    // Only Navigate2 writes to the log, so both methods leave the same entry.
    return Navigate2(&url, Flags, TargetFrameName, PostData, Headers);
}

STDMETHODIMP CFakeWebBrowser::Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                                        VARIANT* Headers)
{
    // The arguments are read and logged before the null check, so a rejected call shows in the log
    // as well.
    RequestParts parts = ReadRequest(URL, Flags, TargetFrameName, PostData, Headers);
    Log(L"IWebBrowser2.Navigate2 " + parts.url + L" flags=" + std::to_wstring(parts.flags) + L" target=" +
        parts.target + L" post=" + std::wstring(parts.post.begin(), parts.post.end()) + L" headers=" + parts.headers);
    if (URL == NULL) return E_INVALIDARG;
    Request r;
    r.url = parts.url;
    r.flags = parts.flags;
    r.target = parts.target;
    r.postData = parts.post;
    r.headers = parts.headers;
    return Go(r, NewLoad);
}

STDMETHODIMP CFakeWebBrowser::GoBack()
{
    Log(L"IWebBrowser2.GoBack");
    // At the first page, or with no history at all, there is nothing to go back to.
    if (m_historyPos <= 0) return E_FAIL;
    Request r;
    r.url = m_history[m_historyPos - 1];
    // The index travels with the request, and the position moves only when the page arrives. A
    // cancelled or failed trip leaves the control where it was.
    r.historyIndex = m_historyPos - 1;
    return Go(r, History);
}

STDMETHODIMP CFakeWebBrowser::GoForward()
{
    Log(L"IWebBrowser2.GoForward");
    if (m_historyPos + 1 >= static_cast<int>(m_history.size())) return E_FAIL;
    Request r;
    r.url = m_history[m_historyPos + 1];
    r.historyIndex = m_historyPos + 1;
    return Go(r, History);
}

STDMETHODIMP CFakeWebBrowser::GoHome()
{
    Log(L"IWebBrowser2.GoHome");
    Request r;
    r.url = L"about:blank";
    return Go(r, NewLoad);
}

STDMETHODIMP CFakeWebBrowser::Stop()
{
    Log(L"IWebBrowser2.Stop");
    // A download under way still reports its end, as the system's control does; the page it was
    // bringing never arrives.
    const bool downloading = m_busy;
    // Whether a download was running has been read already, because EndWithoutPage clears m_busy.
    ClearSteps();
    // Clearing the queue does not stop a worker thread. The new number makes its answer go
    // unheard.
    m_loadId++;
    EndWithoutPage();
    // Queued after the clearing, so it is the only step left and reaches the sinks from the
    // message loop, not inside Stop.
    if (downloading) Queue([this] { Fire(DISPID_DOWNLOADCOMPLETE, L"DownloadComplete", {}); });
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::Refresh()
{
    Log(L"IWebBrowser2.Refresh");
    if (m_url.empty()) return S_OK;
    Request r;
    r.url = m_url;
    ClearSteps();
    // Calls Load directly, without Go: no BeforeNavigate2 is raised, and the host has no chance to
    // cancel.
    Load(r, Reload);
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::Refresh2(VARIANT* Level)
{
    // The level is only logged; whatever it is, the page is loaded afresh as in Refresh.
    Log(L"IWebBrowser2.Refresh2 " + TextOf(Level));
    if (m_url.empty()) return S_OK;
    Request r;
    r.url = m_url;
    ClearSteps();
    Load(r, Reload);
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::Quit()
{
    Log(L"IWebBrowser2.Quit");
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::get_Application(IDispatch** ppDisp)
{
    Log(L"IWebBrowser2.get_Application");
    if (ppDisp == NULL) return E_POINTER;
    *ppDisp = static_cast<IWebBrowser2*>(this);
    (*ppDisp)->AddRef();
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::get_Document(IDispatch** ppDisp)
{
    Log(L"IWebBrowser2.get_Document");
    if (ppDisp == NULL) return E_POINTER;
    *ppDisp = m_spDocument;
    // The caller gets a reference of its own. Before the first page has arrived the pointer is
    // null and the call still succeeds.
    if (*ppDisp != NULL) (*ppDisp)->AddRef();
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::get_LocationURL(BSTR* LocationURL)
{
    Log(L"IWebBrowser2.get_LocationURL");
    if (LocationURL == NULL) return E_POINTER;
    *LocationURL = ::SysAllocString(m_url.c_str());
    return S_OK;
}

// The page's title, else its address.
STDMETHODIMP CFakeWebBrowser::get_LocationName(BSTR* LocationName)
{
    Log(L"IWebBrowser2.get_LocationName");
    if (LocationName == NULL) return E_POINTER;
    CComBSTR title;
    CComQIPtr<IHTMLDocument2> spDoc(m_spDocument);
    if (spDoc != NULL) spDoc->get_title(&title);
    *LocationName = ::SysAllocString(title.Length() > 0 ? title.m_str : m_url.c_str());
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::get_ReadyState(READYSTATE* plReadyState)
{
    Log(L"IWebBrowser2.get_ReadyState");
    if (plReadyState == NULL) return E_POINTER;
    *plReadyState = m_readyState;
    // Code that waits for a page polls this state, so a hook set by RunInWait is launched from
    // here. It is posted, not called, so it runs when the waiting code pumps messages. One message
    // at a time is enough.
    if (m_readyState != READYSTATE_COMPLETE && WaitHook() && !g_waitHookPosted && m_hwndEvents != NULL)
    {
        g_waitHookPosted = ::PostMessageW(m_hwndEvents, kWaitHookMessage, 0, 0) != FALSE;
        g_waitHookTarget = this;
    }
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::get_Busy(VARIANT_BOOL* pBool)
{
    Log(L"IWebBrowser2.get_Busy");
    if (pBool == NULL) return E_POINTER;
    *pBool = m_busy ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::get_StatusText(BSTR* StatusText)
{
    Log(L"IWebBrowser2.get_StatusText");
    if (StatusText == NULL) return E_POINTER;
    *StatusText = ::SysAllocString(m_statusText.c_str());
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::put_StatusText(BSTR StatusText)
{
    Log(std::wstring(L"IWebBrowser2.put_StatusText ") + (StatusText ? StatusText : L""));
    m_statusText = StatusText ? StatusText : L"";
    return S_OK;
}

// ------------------------------------------------------------------------------------------ IOleObject

STDMETHODIMP CFakeWebBrowser::SetClientSite(IOleClientSite* pClientSite)
{
    Log(pClientSite != NULL ? L"IOleObject.SetClientSite" : L"IOleObject.SetClientSite NULL");
    // The host's other interfaces, such as its UI handler and ambient properties, are asked for
    // from this site each time they are needed, so a change of site takes effect at once.
    m_spSite = pClientSite;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::GetClientSite(IOleClientSite** ppClientSite)
{
    Log(L"IOleObject.GetClientSite");
    if (ppClientSite == NULL) return E_POINTER;
    *ppClientSite = m_spSite;
    if (*ppClientSite != NULL) (*ppClientSite)->AddRef();
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    Log(L"IOleObject.SetHostNames");
    return S_OK;
}

// Closing ends the browser as its user would: OnQuit, then the windows go.
STDMETHODIMP CFakeWebBrowser::Close(DWORD dwSaveOption)
{
    Log(L"IOleObject.Close " + std::to_wstring(dwSaveOption));
    CComPtr<IUnknown> keep(GetUnknown());
    // With the queue emptied first, no event of an unfinished load can follow OnQuit.
    ClearSteps();
    Fire(DISPID_ONQUIT, L"OnQuit", {});
    InPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::DoVerb(LONG iVerb, LPMSG, IOleClientSite* pActiveSite, LONG, HWND, LPCRECT)
{
    Log(L"IOleObject.DoVerb " + std::to_wstring(iVerb));
    switch (iVerb)
    {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE: Activate(pActiveSite, false); return S_OK;
    case OLEIVERB_UIACTIVATE: Activate(pActiveSite, true); return S_OK;
    case OLEIVERB_HIDE:
        // Hiding leaves the control active in place: its windows and sites are kept, and only the
        // outer one is hidden.
        if (m_hwndShell != NULL) ::ShowWindow(m_hwndShell, SW_HIDE);
        return S_OK;
    // This is a success code, so a host that tests only for failure does not see the verb as
    // refused.
    default: return OLEOBJ_S_INVALIDVERB;
    }
}

STDMETHODIMP CFakeWebBrowser::GetUserClassID(CLSID* pClsid)
{
    Log(L"IOleObject.GetUserClassID");
    if (pClsid == NULL) return E_POINTER;
    *pClsid = CLSID_FakeWebBrowser;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::SetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    if (psizel == NULL) return E_POINTER;
    Log(L"IOleObject.SetExtent " + std::to_wstring(dwDrawAspect) + L" " + std::to_wstring(psizel->cx) + L"x" +
        std::to_wstring(psizel->cy));
    // The extent is only remembered and given back by both GetExtent methods; the window's size
    // comes from SetObjectRects.
    m_extent = *psizel;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::GetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    Log(L"IOleObject.GetExtent " + std::to_wstring(dwDrawAspect));
    if (psizel == NULL) return E_POINTER;
    *psizel = m_extent;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::GetMiscStatus(DWORD, DWORD* pdwStatus)
{
    Log(L"IOleObject.GetMiscStatus");
    if (pdwStatus == NULL) return E_POINTER;
    *pdwStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                 OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
}

// ------------------------------------------------------------------------------------------ in place

void CFakeWebBrowser::Activate(IOleClientSite* pSite, bool uiActivate)
{
    // The windows are built on the first activation. A later call skips to the end, where it can
    // only add UI activation.
    if (m_hwndShell == NULL)
    {
        CComQIPtr<IOleInPlaceSite> spSite(pSite != NULL ? pSite : m_spSite.p);
        if (spSite == NULL) return;
        if (spSite->CanInPlaceActivate() != S_OK)
        {
            Log(L"host.CanInPlaceActivate no");
            return;
        }
        // Kept until InPlaceDeactivate, so that the site told of the activation is also the one
        // told of its end.
        m_spInPlaceSite = spSite;
        spSite->OnInPlaceActivate();
        HWND parent = NULL;
        spSite->GetWindow(&parent);
        RECT pos = {}, clip = {};
        OLEINPLACEFRAMEINFO info = {};
        info.cb = sizeof(info);
        CComPtr<IOleInPlaceUIWindow> spDoc;
        // Must be empty before its address is handed out, or the reference it held would be lost.
        m_spFrame.Release();
        spSite->GetWindowContext(&m_spFrame, &spDoc, &pos, &clip, &info);
        RegisterClasses();
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        m_hwndShell = ::CreateWindowExW(0, L"Shell Embedding", NULL, style, pos.left, pos.top, pos.right - pos.left,
                                        pos.bottom - pos.top, parent, NULL, instance, NULL);
        ::SetWindowLongPtrW(m_hwndShell, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The shell was sized before it was linked to this object, so its first WM_SIZE did not
        // reach the view. The inner windows therefore take their size from its client area here.
        RECT rc;
        ::GetClientRect(m_hwndShell, &rc);
        m_hwndView = ::CreateWindowExW(0, L"Shell DocObject View", NULL, style, 0, 0, rc.right, rc.bottom, m_hwndShell,
                                       NULL, instance, NULL);
        ::SetWindowLongPtrW(m_hwndView, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_hwndServer = ::CreateWindowExW(0, L"Internet Explorer_Server", NULL, style | WS_TABSTOP, 0, 0, rc.right,
                                         rc.bottom, m_hwndView, NULL, instance, NULL);
        ::SetWindowLongPtrW(m_hwndServer, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        AskHost();
    }
    // UI activation needs an in-place site and is told once; m_uiActive keeps repeated verbs from
    // telling the host again.
    if (uiActivate && !m_uiActive && m_spInPlaceSite != NULL)
    {
        m_uiActive = true;
        m_spInPlaceSite->OnUIActivate();
        if (m_spFrame != NULL) m_spFrame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), NULL);
        ::SetFocus(m_hwndServer);
    }
}

// What the host wants of the page: its UI flags and the ambient download flags.
void CFakeWebBrowser::AskHost()
{
    CComQIPtr<IDocHostUIHandler> spHandler(m_spSite);
    if (spHandler != NULL)
    {
        DOCHOSTUIINFO info = {};
        info.cbSize = sizeof(info);
        HRESULT hr = spHandler->GetHostInfo(&info);
        // A host that fails the call counts as one that asks for nothing.
        m_hostInfoFlags = SUCCEEDED(hr) ? info.dwFlags : 0;
        wchar_t text[64];
        swprintf(text, _countof(text), L"host.GetHostInfo 0x%08lX 0x%lX", (unsigned long)m_hostInfoFlags,
                 (unsigned long)hr);
        Log(text);
    }
    ReadDownloadFlags();
}

// The host's ambient download flags; false when it has none.
bool CFakeWebBrowser::AskDownloadFlags(LONG* flags)
{
    *flags = 0;
    // Ambient properties are read through the client site's IDispatch; a site without one has no
    // flags to give.
    CComQIPtr<IDispatch> spAmbient(m_spSite);
    if (spAmbient == NULL) return false;
    DISPPARAMS none = {NULL, NULL, 0, 0};
    // The host may answer in any type that converts to a number.
    CComVariant v;
    if (FAILED(spAmbient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                 &v, NULL, NULL)) ||
        FAILED(v.ChangeType(VT_I4)))
        return false;
    *flags = v.lVal;
    return true;
}

void CFakeWebBrowser::NoteLoadedDocument(const std::wstring& url)
{
    LoadedDocument loaded;
    loaded.url = url;
    // The flags are asked for anew as each page arrives, so the record shows what the host wanted
    // at that moment, not what ReadDownloadFlags last stored.
    loaded.hasFlags = AskDownloadFlags(&loaded.flags);
    m_loadedDocuments.push_back(loaded);
}

// The page's window goes with the page: the next one gets a window of its own, in its place.
void CFakeWebBrowser::ReplaceServerWindow()
{
    // Before the control is activated there is no window to replace.
    if (m_hwndView == NULL || m_hwndServer == NULL) return;
    RECT rc;
    ::GetClientRect(m_hwndView, &rc);
    const HWND old = m_hwndServer;
    // Noted before the old window goes, since the focus would go with it; the new window then
    // takes it over.
    const bool focused = ::GetFocus() == old;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
    m_hwndServer = ::CreateWindowExW(0, L"Internet Explorer_Server", NULL, style, 0, 0, rc.right, rc.bottom, m_hwndView,
                                     NULL, reinterpret_cast<HINSTANCE>(&__ImageBase), NULL);
    ::SetWindowLongPtrW(m_hwndServer, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (m_oldWindowLeavesLate)
    {
        // The new window is the first of its class under the view; the old one waits behind it.
        DestroyLeavingWindow();
        ::SetWindowPos(m_hwndServer, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ::ShowWindow(old, SW_HIDE);
        m_hwndLeaving = old;
    }
    else
    {
        ::DestroyWindow(old);
    }
    if (focused) ::SetFocus(m_hwndServer);
}

void CFakeWebBrowser::DestroyLeavingWindow()
{
    // The window may already be gone along with its parent, so the handle is checked first.
    if (m_hwndLeaving != NULL && ::IsWindow(m_hwndLeaving)) ::DestroyWindow(m_hwndLeaving);
    m_hwndLeaving = NULL;
}

void CFakeWebBrowser::ReadDownloadFlags()
{
    m_hasDownloadFlags = AskDownloadFlags(&m_downloadFlags);
    wchar_t text[64];
    if (m_hasDownloadFlags)
        swprintf(text, _countof(text), L"host.ambient DLCONTROL 0x%08lX", (unsigned long)m_downloadFlags);
    else
        swprintf(text, _countof(text), L"host.ambient DLCONTROL none");
    Log(text);
}

void CFakeWebBrowser::DestroyWindows()
{
    // Destroying the shell destroys the windows inside it as well, so only their handles are left
    // to clear.
    if (m_hwndShell != NULL && ::IsWindow(m_hwndShell)) ::DestroyWindow(m_hwndShell);
    m_hwndShell = m_hwndView = m_hwndServer = m_hwndLeaving = NULL;
}

STDMETHODIMP CFakeWebBrowser::GetWindow(HWND* phwnd)
{
    Log(L"IOleWindow.GetWindow");
    if (phwnd == NULL) return E_POINTER;
    *phwnd = m_hwndShell;
    return m_hwndShell != NULL ? S_OK : E_FAIL;
}

STDMETHODIMP CFakeWebBrowser::InPlaceDeactivate()
{
    Log(L"IOleInPlaceObject.InPlaceDeactivate");
    if (m_hwndShell == NULL) return S_OK;
    // Comes first, since it still needs the frame and the site that are let go below.
    UIDeactivate();
    DestroyWindows();
    CComPtr<IOleInPlaceSite> spSite;
    // The site is moved out of the member before it is told, so a host that calls back into the
    // control finds it fully deactivated already.
    spSite.Attach(m_spInPlaceSite.Detach());
    m_spFrame.Release();
    if (spSite != NULL) spSite->OnInPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::UIDeactivate()
{
    Log(L"IOleInPlaceObject.UIDeactivate");
    if (!m_uiActive) return S_OK;
    // Cleared before the host is told, so a nested call returns at once.
    m_uiActive = false;
    if (m_spFrame != NULL) m_spFrame->SetActiveObject(NULL, NULL);
    if (m_spInPlaceSite != NULL) m_spInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::get_Width(LONG* pl)
{
    const HRESULT hr = ReadProperty(L"Width", pl);
    RECT rc = {};
    // While the window exists its real width replaces the stored property; without it the
    // property's value stands. get_Height works the same way.
    if (SUCCEEDED(hr) && m_hwndShell != NULL && ::GetWindowRect(m_hwndShell, &rc))
        *pl = rc.right - rc.left;
    return hr;
}

STDMETHODIMP CFakeWebBrowser::get_Height(LONG* pl)
{
    const HRESULT hr = ReadProperty(L"Height", pl);
    RECT rc = {};
    if (SUCCEEDED(hr) && m_hwndShell != NULL && ::GetWindowRect(m_hwndShell, &rc))
        *pl = rc.bottom - rc.top;
    return hr;
}

STDMETHODIMP CFakeWebBrowser::SetObjectRects(LPCRECT lprcPosRect, LPCRECT)
{
    if (lprcPosRect == NULL) return E_POINTER;
    // Logs the size, not the position: a rectangle of 10, 20, 410, 320 gives 400x300.
    Log(L"IOleInPlaceObject.SetObjectRects " + std::to_wstring(lprcPosRect->right - lprcPosRect->left) + L"x" +
        std::to_wstring(lprcPosRect->bottom - lprcPosRect->top));
    if (m_hwndShell != NULL)
        ::MoveWindow(m_hwndShell, lprcPosRect->left, lprcPosRect->top, lprcPosRect->right - lprcPosRect->left,
                     lprcPosRect->bottom - lprcPosRect->top, TRUE);
    return S_OK;
}

// The host sees every key first; what it does not take stays the page's.
STDMETHODIMP CFakeWebBrowser::TranslateAccelerator(LPMSG lpmsg)
{
    Log(L"IOleInPlaceActiveObject.TranslateAccelerator " + std::to_wstring(lpmsg ? lpmsg->message : 0) + L" " +
        std::to_wstring(lpmsg ? lpmsg->wParam : 0));
    if (lpmsg == NULL) return E_INVALIDARG;
    CComQIPtr<IDocHostUIHandler> spHandler(m_spSite);
    if (spHandler != NULL)
    {
        HRESULT hr = spHandler->TranslateAccelerator(lpmsg, &kCgidMshtml, 0);
        Log(L"host.TranslateAccelerator " + std::to_wstring(hr));
        // PressKey relies on this answer: S_OK means the host used the key up, and S_FALSE lets it
        // go on to the page.
        if (hr == S_OK) return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CFakeWebBrowser::OnFrameWindowActivate(BOOL fActivate)
{
    Log(L"IOleInPlaceActiveObject.OnFrameWindowActivate " + std::to_wstring(fActivate));
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::OnDocWindowActivate(BOOL fActivate)
{
    Log(L"IOleInPlaceActiveObject.OnDocWindowActivate " + std::to_wstring(fActivate));
    return S_OK;
}

// ------------------------------------------------------------------------------------------ IOleControl

STDMETHODIMP CFakeWebBrowser::OnAmbientPropertyChange(DISPID dispID)
{
    Log(L"IOleControl.OnAmbientPropertyChange " + std::to_wstring(dispID));
    // DISPID_UNKNOWN says that unnamed properties changed, so the flags are read again then too.
    if (dispID == DISPID_AMBIENT_DLCONTROL || dispID == DISPID_UNKNOWN) ReadDownloadFlags();
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::FreezeEvents(BOOL bFreeze)
{
    // Freezes are counted. Steps stay queued meanwhile, and a thaw without a freeze before it
    // changes nothing.
    Log(L"IOleControl.FreezeEvents " + std::to_wstring(bFreeze));
    // Frozen, the control holds its events until the host thaws it as often as it froze it.
    if (bFreeze)
        m_frozen++;
    else if (m_frozen > 0 && --m_frozen == 0)
        PostNextStep();
    return S_OK;
}

// ------------------------------------------------------------------------------------------ IPersistStreamInit

STDMETHODIMP CFakeWebBrowser::GetClassID(CLSID* pClassID)
{
    Log(L"IPersist.GetClassID");
    if (pClassID == NULL) return E_POINTER;
    *pClassID = CLSID_FakeWebBrowser;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::IsDirty()
{
    Log(L"IPersistStreamInit.IsDirty");
    // S_FALSE means unchanged, so the host has nothing to save.
    return S_FALSE;
}

STDMETHODIMP CFakeWebBrowser::Load(LPSTREAM pStm)
{
    Log(L"IPersistStreamInit.Load");
    // Nothing is read from the stream; only its presence is checked.
    return pStm != NULL ? S_OK : E_POINTER;
}

STDMETHODIMP CFakeWebBrowser::InitNew()
{
    Log(L"IPersistStreamInit.InitNew");
    return S_OK;
}

// ------------------------------------------------------------------------------------------ IViewObject2

STDMETHODIMP CFakeWebBrowser::Draw(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw,
                                   LPCRECTL lprcBounds, LPCRECTL, WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    Log(L"IViewObject.Draw " + std::to_wstring(dwDrawAspect));
    if (hdcDraw == NULL || lprcBounds == NULL) return E_INVALIDARG;
    // The page paints itself where there is one.
    CComQIPtr<IViewObject> spPage(m_spDocument);
    if (spPage != NULL)
        return spPage->Draw(dwDrawAspect, -1, NULL, NULL, NULL, hdcDraw, lprcBounds, NULL, NULL, 0);
    // Bounds come as a RECTL, while FillRect takes a RECT. Without a page, the area is painted
    // white.
    RECT rc = {lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
    ::FillRect(hdcDraw, &rc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink)
{
    Log(L"IViewObject.SetAdvise " + std::to_wstring(aspects) + L" " + std::to_wstring(advf) +
        (pAdvSink ? L" sink" : L" NULL"));
    m_spViewSink = pAdvSink;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::GetExtent(DWORD dwDrawAspect, LONG, DVTARGETDEVICE*, LPSIZEL lpsizel)
{
    Log(L"IViewObject2.GetExtent " + std::to_wstring(dwDrawAspect));
    if (lpsizel == NULL) return E_POINTER;
    *lpsizel = m_extent;
    return S_OK;
}

// ------------------------------------------------------------------------------------------ names

// The live browser a page opened by this name, on this thread.
CFakeWebBrowser* CFakeWebBrowser::BrowserNamed(const std::wstring& name)
{
    if (name.empty()) return nullptr;
    std::lock_guard<std::mutex> hold(RegistryLock());
    // Only browsers whose events window belongs to the calling thread qualify, because Log reports
    // a test failure for interface calls made from another thread.
    const DWORD thread = ::GetCurrentThreadId();
    for (const auto& known : Registry())
        if (known.second->m_windowName == name && known.second->m_hwndEvents != NULL &&
            ::GetWindowThreadProcessId(known.second->m_hwndEvents, NULL) == thread)
            return known.second;
    return nullptr;
}

std::wstring CFakeWebBrowser::PageSource(const std::wstring& url)
{
    // Fixtures win over the network here as in Load. The fetch below runs on the calling thread
    // and blocks it until the answer is in.
    if (!IsHttp(url) || CFakeFixtures::Find(url, nullptr)) return SourceOf(url);
    FetchResult result;
    FetchPage(url, std::vector<BYTE>(), L"", &result);
    // No answer and an error status both give empty text; unlike a real load, nothing here raises
    // NavigateError.
    return result.reached && result.status < 400 ? FromUtf8(result.body) : std::wstring();
}

} // namespace testkit
