// Floating windows on their own threads under Xvfb, with the fake browser control: start and stop,
// closing by the user, placement, the control's first page, events on the plugin's thread,
// opacity, and many windows at once through the plugin's end.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Cursor.h"
#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PivletTestSupport.h"
#include "StartedPivletTest.h"
#include "TempFolder.h"

using namespace pivlettest;

namespace {

// A sink of either event interface that notes each event and the thread it came on.
class EventSink : public IDispatch
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID_DBrowserWndEvents) ||
            IsEqualIID(riid, DIID_DPivletEvents)) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        events.push_back(id);
        threads.push_back(GetCurrentThreadId());
        if (params != NULL && params->cArgs >= 1 && params->rgvarg[params->cArgs - 1].vt == VT_DISPATCH)
            windows.push_back(params->rgvarg[params->cArgs - 1].pdispVal);
        return fail ? E_FAIL : S_OK;
    }
    std::vector<DISPID> events;
    std::vector<DWORD> threads;
    std::vector<IDispatch*> windows;
    bool fail = false;
};

DWORD Advise(IUnknown* source, REFIID iid, IDispatch* sink)
{
    CComQIPtr<IConnectionPointContainer> container(source);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (container && SUCCEEDED(container->FindConnectionPoint(iid, &point)))
        point->Advise(sink, &cookie);
    return cookie;
}

void Unadvise(IUnknown* source, REFIID iid, DWORD cookie)
{
    CComQIPtr<IConnectionPointContainer> container(source);
    CComPtr<IConnectionPoint> point;
    if (container && SUCCEEDED(container->FindConnectionPoint(iid, &point)))
        point->Unadvise(cookie);
}

// The reload and mouse-poll timer ticks the watched window takes from its queue, and the markers
// posted to it (once one is taken, whatever was posted before it has been handled).
const WPARAM kTimedMarker = 0xB0B0;
std::atomic<int> g_reloadTicks(0);
std::atomic<int> g_pollTicks(0);
std::atomic<int> g_timedMarkers(0);
HWND g_timed = NULL;
LRESULT CALLBACK WatchTimers(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->hwnd == g_timed) {
        if (msg->message == WM_TIMER && msg->wParam == 0x2000)
            ++g_reloadTicks;
        else if (msg->message == WM_TIMER && msg->wParam == 0x2001)
            ++g_pollTicks;
        else if (msg->message == WM_NULL && msg->wParam == kTimedMarker)
            ++g_timedMarkers;
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// Watches the window's timers and markers while it lives.
class TimerWatch
{
public:
    explicit TimerWatch(HWND hwnd)
    {
        g_timed = hwnd;
        g_reloadTicks = 0;
        g_pollTicks = 0;
        g_timedMarkers = 0;
        m_hook = SetWindowsHookExW(WH_GETMESSAGE, WatchTimers, NULL, GetWindowThreadProcessId(hwnd, NULL));
    }
    ~TimerWatch()
    {
        if (m_hook != NULL)
            UnhookWindowsHookEx(m_hook);
        g_timed = NULL;
    }
    bool Hooked() const { return m_hook != NULL; }
    // Whether a marker posted now is taken: everything the window's thread had before it is handled.
    bool Settled()
    {
        const int seen = g_timedMarkers;
        PostMessageW(g_timed, WM_NULL, kTimedMarker, 0);
        return testkit::PumpUntil([&] { return g_timedMarkers > seen; }, 20000);
    }

private:
    HHOOK m_hook = NULL;
};

class BrowserWindowTest : public StartedPivletTest
{
protected:
    CComPtr<IBrowserWnd> NewWindow(const wchar_t* url)
    {
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(url), &window);
        return window;
    }

};

} // namespace

TEST_F(BrowserWindowTest, OneThreadPerWindowClosedByTheUserAndOpenedAgain)
{
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    ASSERT_TRUE(window != NULL);
    VARIANT_BOOL visible = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, window->Destroy());
    EXPECT_EQ(S_OK, window->get_WindowVisible(&visible));
    EXPECT_EQ(VARIANT_FALSE, visible);

    RECT rc = { 100, 120, 340, 300 };
    ASSERT_EQ(S_OK, window->put_InitWindowRect(rc));
    ASSERT_EQ(S_OK, window->Create());
    EXPECT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    const HWND hwnd = WindowOf(window);
    EXPECT_EQ(1, FloatingWindows());
    RECT placed;
    GetWindowRect(hwnd, &placed);
    EXPECT_TRUE(EqualRect(&rc, &placed));
    EXPECT_TRUE((GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0);
    const DWORD threadId = GetWindowThreadProcessId(hwnd, NULL);
    EXPECT_NE(GetCurrentThreadId(), threadId);

    // The control was hosted on the window's thread with the window's host flags and download flags.
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != NULL);
    EXPECT_EQ(0x7422Du, fake->HostInfoFlags());
    if (fake->HasDownloadFlags()) {
        EXPECT_EQ(0x70, fake->DownloadFlags());
    }

    // WM_QUIT with 2 neither ends the thread nor destroys the window.
    {
        TimerWatch watch(hwnd);
        ASSERT_TRUE(watch.Hooked());
        PostThreadMessageW(threadId, WM_QUIT, 2, 0);
        EXPECT_TRUE(watch.Settled());
    }
    EXPECT_TRUE(IsWindow(hwnd));

    // Closed by the user: the object stays, with the last place and without the start flag.
    SetWindowPos(hwnd, NULL, 150, 160, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 20000));
    CloseHandle(thread);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(S_OK, window->get_WindowVisible(&visible));
    EXPECT_EQ(VARIANT_FALSE, visible);
    VARIANT_BOOL first = VARIANT_TRUE;
    window->get_Option(BWOPT_FIRSTWNDSHOW, &first);
    EXPECT_EQ(VARIANT_FALSE, first);
    RECT kept = {};
    window->get_InitWindowRect(&kept);
    const RECT closedAt = { 150, 160, 350, 260 };
    EXPECT_TRUE(EqualRect(&closedAt, &kept));

    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    GetWindowRect(WindowOf(window), &placed);
    EXPECT_TRUE(EqualRect(&closedAt, &placed));

    // Closed and opened again at once, while the closed window's thread is still ending: the new
    // window waits for that thread instead of being dropped.
    SendMessageW(WindowOf(window), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(WindowOf(window) == NULL || !IsWindow(WindowOf(window)));
    ASSERT_EQ(S_OK, window->Create());
    EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    EXPECT_EQ(1, FloatingWindows());
    EXPECT_EQ(S_OK, window->Destroy());
    EXPECT_FALSE(IsWindow(WindowOf(window)));
    EXPECT_EQ(S_FALSE, window->Destroy());
}

TEST_F(BrowserWindowTest, AnOffScreenRectangleComesIntoTheWorkArea)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    RECT rc = { work.left - 500, work.bottom + 100, work.left - 300, work.bottom + 250 };
    window->put_InitWindowRect(rc);
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    RECT placed;
    GetWindowRect(WindowOf(window), &placed);
    EXPECT_EQ(200, placed.right - placed.left);
    EXPECT_EQ(150, placed.bottom - placed.top);
    EXPECT_GE(placed.left, work.left);
    EXPECT_LE(placed.bottom, work.bottom);
    window->Destroy();
}

TEST_F(BrowserWindowTest, TheControlStartsOnItsAddressOrOnABlankPageForAText)
{
    testkit::CFakeFixtures::Register(L"http://first.test/", L"<title>First</title>");
    testkit::CFakeFixtures::Register(L"http://second.test/", L"<title>Second</title>");
    const struct { const char* name; const wchar_t* source; const wchar_t* firstPage; } cases[] = {
        { "an address", L"", L"http://first.test/" },
        { "an HTML text", L"<p>text</p>", L"about:blank" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IBrowserWnd> window = NewWindow(L"http://first.test/");
        window->put_HTMLSource(CComBSTR(c.source));
        const size_t before = m_hook.Browsers().size();
        ASSERT_EQ(S_OK, window->Create());
        ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
        testkit::CFakeWebBrowser* fake = m_hook.Last();
        EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(std::wstring(L"event:NavigateComplete2")); }, 20000));
        const std::vector<std::wstring> navigations = fake->m_log->Matching(L"event:BeforeNavigate2");
        ASSERT_FALSE(navigations.empty());
        EXPECT_NE(std::wstring::npos, navigations[0].find(c.firstPage)) << navigations[0];
        // An address put from the plugin's thread reaches the control on the window's.
        if (c.source[0] == 0) {
            ASSERT_EQ(S_OK, window->put_URL(CComBSTR(L"http://second.test/")));
            EXPECT_TRUE(testkit::PumpUntil([&] {
                return fake->m_log->Contains(L"event:BeforeNavigate2") &&
                       fake->m_log->Matching(L"event:BeforeNavigate2").back().find(L"second.test") != std::wstring::npos;
            }, 20000));
        }
        window->Destroy();
    }
}

// A window without a name takes its page's title as its name, up to a bound: a page may title
// itself with any length, and the name goes into the list file.
TEST_F(BrowserWindowTest, ANameTakenFromThePagesTitleIsBounded)
{
    const struct { const char* what; std::wstring title; std::wstring name; } cases[] = {
        { "a short title", L"Short", L"Short" },
        { "a title of the bound", std::wstring(256, L'a'), std::wstring(256, L'a') },
        { "a long title", std::wstring(100000, L'b'), std::wstring(256, L'b') },
        // A character of two units across the bound is not cut in half.
        { "a pair across the bound", std::wstring(255, L'c') + L"\xD83D\xDE00" + L"d", std::wstring(255, L'c') },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring url = L"http://title" + std::to_wstring(++n) + L".test/";
        testkit::CFakeFixtures::Register(url, L"<title>" + c.title + L"</title>");
        testkit::CFakeWebBrowser* fake = nullptr;
        RECT rc = { 40, 40, 240, 190 };
        CComPtr<IBrowserWnd> window = OpenOnPage(url.c_str(), &fake, rc);
        ASSERT_TRUE(window != NULL);
        ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:TitleChange"); }, 20000));
        CComBSTR name;
        window->get_Name(&name);
        EXPECT_EQ(c.name, std::wstring(name.m_str != NULL ? name.m_str : L""));
        window->Destroy();
    }
}

TEST_F(BrowserWindowTest, EventsReachTheSinksOnThePluginsThread)
{
    EventSink windowSink, pluginSink, failing;
    failing.fail = true;
    const DWORD pluginCookie = Advise(m_pivlet, DIID_DPivletEvents, &pluginSink);
    ASSERT_NE(0u, pluginCookie);
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    const DWORD failingCookie = Advise(window, DIID_DBrowserWndEvents, &failing);
    const DWORD windowCookie = Advise(window, DIID_DBrowserWndEvents, &windowSink);
    ASSERT_NE(0u, windowCookie);
    ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
    EXPECT_EQ(std::vector<DISPID>{ 0x305 }, pluginSink.events);
    ASSERT_EQ(S_OK, m_pivlet->ShowBrowserWindow(0, VARIANT_TRUE));
    ASSERT_TRUE(testkit::PumpUntil([&] { return !windowSink.events.empty(); }, 20000));
    // The same opening reaches the failing sink and the plugin's sink as well.
    EXPECT_TRUE(testkit::PumpUntil([&] { return !failing.events.empty() && pluginSink.events.size() >= 2; }, 20000));
    EXPECT_EQ(0x200, windowSink.events[0]);
    EXPECT_EQ(0x200, failing.events[0]);   // a failing sink does not stop the others
    ASSERT_GE(pluginSink.events.size(), 2u);
    EXPECT_EQ(0x300, pluginSink.events[1]);
    for (DWORD t : windowSink.threads)
        EXPECT_EQ(GetCurrentThreadId(), t);
    for (DWORD t : pluginSink.threads)
        EXPECT_EQ(GetCurrentThreadId(), t);
    CComQIPtr<IDispatch> windowDispatch(window);
    EXPECT_EQ(windowDispatch.p, windowSink.windows[0]);

    // Closing: the window's Close event, not the plugin's.
    windowSink.events.clear();
    pluginSink.events.clear();
    ASSERT_EQ(S_OK, m_pivlet->ShowBrowserWindow(0, VARIANT_FALSE));
    EXPECT_TRUE(testkit::PumpUntil([&] {
        return std::find(windowSink.events.begin(), windowSink.events.end(), 0x201) != windowSink.events.end();
    }, 20000));
    EXPECT_TRUE(pluginSink.events.empty());
    Unadvise(window, DIID_DBrowserWndEvents, windowCookie);
    Unadvise(window, DIID_DBrowserWndEvents, failingCookie);
    Unadvise(m_pivlet, DIID_DPivletEvents, pluginCookie);
}

// The shell posts its quit, then ends the plugin: the windows' last releases, wherever they
// happen, leave the quit for the shell's own loop.
TEST_F(BrowserWindowTest, TheShellsQuitOutlivesThePluginsEnd)
{
    EventSink sink;
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    const DWORD cookie = Advise(window, DIID_DBrowserWndEvents, &sink);
    ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
    ASSERT_EQ(S_OK, m_pivlet->ShowBrowserWindow(0, VARIANT_TRUE));
    // The window's thread relays its events through this thread's queue.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !sink.events.empty(); }, 20000));
    Unadvise(window, DIID_DBrowserWndEvents, cookie);

    ::PostQuitMessage(7);
    ASSERT_EQ(S_OK, m_plugin->Uninitialize(VARIANT_FALSE));
    window.Release();
    m_pivlet.Release();
    m_plugin.Release();
    m_object.Release();

    // The shell's loop: posted messages first (the last relayed events among them), then the quit.
    bool quit = false;
    WPARAM code = 0;
    const DWORD start = GetTickCount();
    while (!quit && GetTickCount() - start < testkit::Patient(20000)) {
        MSG msg;
        if (!PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT) {
            quit = true;
            code = msg.wParam;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(7u, code);
    EXPECT_EQ(0, FloatingWindows());
    EXPECT_EQ(NULL, FindWindowExW(HWND_MESSAGE, NULL, L"PivletBWRelay", NULL));
}

// The window's request to refresh its title bar's buttons (a message it posts to itself), counted
// on the window's thread as it is taken from the queue, with a marker posted after it.
namespace {

const UINT kUpdateTitleMessage = WM_APP + 0x112;
const UINT kMarkerMessage = WM_APP + 0x3A7;
std::atomic<int> g_titleRefreshes(0);
std::atomic<int> g_markers(0);
HWND g_watched = NULL;
LRESULT CALLBACK WatchTitleRefreshes(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->hwnd == g_watched) {
        if (msg->message == kUpdateTitleMessage)
            ++g_titleRefreshes;
        else if (msg->message == kMarkerMessage)
            ++g_markers;
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

} // namespace

TEST_F(BrowserWindowTest, EveryLastingOpacityChangeRefreshesTheTitleBarAndATemporaryOneNone)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_TRUE(testkit::PlaceCursor(work.right - 2, work.bottom - 2));
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    RECT rc = { work.left, work.top, work.left + 200, work.top + 150 };
    window->put_InitWindowRect(rc);
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    const HWND hwnd = WindowOf(window);
    g_watched = hwnd;
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, WatchTitleRefreshes, NULL, GetWindowThreadProcessId(hwnd, NULL));
    ASSERT_TRUE(hook != NULL);
    // The refreshes one call asks for, all taken from the queue before the marker that follows.
    auto refreshesOf = [&](BYTE alpha, VARIANT_BOOL temp) {
        g_titleRefreshes = 0;
        const int marker = g_markers + 1;
        EXPECT_EQ(S_OK, window->SetLayeredWindowAlpha(alpha, temp, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM));
        PostMessageW(hwnd, kMarkerMessage, 0, 0);
        EXPECT_TRUE(testkit::PumpUntil([&] { return g_markers >= marker; }, 20000));
        return g_titleRefreshes.load();
    };
    // What the window's own start and first page asked for is taken first: the page has loaded, then
    // rounds of markers until two in a row pass with no refresh.
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != NULL);
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }, 20000));
    for (int quiet = 0, round = 0; quiet < 2 && round < 100; ++round) {
        g_titleRefreshes = 0;
        const int marker = g_markers + 1;
        PostMessageW(hwnd, kMarkerMessage, 0, 0);
        ASSERT_TRUE(testkit::PumpUntil([&] { return g_markers >= marker; }, 20000));
        quiet = g_titleRefreshes == 0 ? quiet + 1 : 0;
    }
    const struct { const char* name; BYTE alpha; VARIANT_BOOL temp; int refreshes; } steps[] = {
        { "a new value", 128, VARIANT_FALSE, 1 },
        { "the same value again", 128, VARIANT_FALSE, 1 },
        { "a temporary value", 200, VARIANT_TRUE, 0 },
        { "back to the stored value", 128, VARIANT_FALSE, 1 },
        { "opaque", 255, VARIANT_FALSE, 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.refreshes, refreshesOf(step.alpha, step.temp));
    }
    UnhookWindowsHookEx(hook);
    g_watched = NULL;
    window->Destroy();
}

// A page that runs an applet is shown opaque: at the end of its load the opacity setting of a
// see-through window is switched off and the layered style goes; a plain page keeps both.
TEST_F(BrowserWindowTest, APageWithAnAppletIsShownOpaque)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_TRUE(testkit::PlaceCursor(work.right - 2, work.bottom - 2));   // away from the window: no hover
    const struct { const char* name; const wchar_t* url; const wchar_t* html; bool opaque; } rows[] = {
        { "applet", L"http://applet.test/", L"<html><body><applet code='a.class'></applet></body></html>", true },
        { "plain", L"http://plain.test/", L"<html><body><p>plain</p></body></html>", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::CFakeFixtures::Register(row.url, row.html);
        CComPtr<IBrowserWnd> window = NewWindow(row.url);
        RECT rc = { work.left, work.top, work.left + 200, work.top + 150 };
        window->put_InitWindowRect(rc);
        ASSERT_EQ(S_OK, window->put_LayeredWindowAlphaEnable(VARIANT_TRUE));
        ASSERT_EQ(S_OK, window->put_LayeredWindowAlpha(128));
        EventSink sink;
        const DWORD cookie = Advise(window, DIID_DBrowserWndEvents, &sink);
        ASSERT_EQ(S_OK, window->Create());
        ASSERT_TRUE(testkit::PumpUntil([&] {
            return std::find(sink.events.begin(), sink.events.end(), 0x202) != sink.events.end();
        }, 20000)) << "the load ends";
        testkit::PumpPending();
        VARIANT_BOOL enabled = VARIANT_FALSE;
        window->get_LayeredWindowAlphaEnable(&enabled);
        EXPECT_EQ(row.opaque ? VARIANT_FALSE : VARIANT_TRUE, enabled);
        EXPECT_EQ(!row.opaque, (GetWindowLongW(WindowOf(window), GWL_EXSTYLE) & WS_EX_LAYERED) != 0);
        Unadvise(window, DIID_DBrowserWndEvents, cookie);
        window->Destroy();
        testkit::PumpPending();
    }
}

TEST_F(BrowserWindowTest, OpacityOfARealLayeredWindow)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_TRUE(testkit::PlaceCursor(work.right - 2, work.bottom - 2));   // away from the window: no hover
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    RECT rc = { work.left, work.top, work.left + 200, work.top + 150 };
    window->put_InitWindowRect(rc);
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    const HWND hwnd = WindowOf(window);
    typedef BOOL(WINAPI * GetLayered)(HWND, COLORREF*, BYTE*, DWORD*);
    GetLayered getLayered = reinterpret_cast<GetLayered>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetLayeredWindowAttributes")));
    const struct { const char* name; BYTE alpha; VARIANT_BOOL cancel; bool layered; } cases[] = {
        { "255, cancelled when opaque", 255, VARIANT_TRUE, false },
        { "255, kept layered", 255, VARIANT_FALSE, true },
        { "128", 128, VARIANT_TRUE, true },
        { "255 with 1 as cancel", 255, 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(S_OK, window->SetLayeredWindowAlpha(c.alpha, VARIANT_FALSE, c.cancel, VARIANT_FALSE, BWFADE_SYSTEM));
        EXPECT_EQ(c.layered, (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0);
        BYTE stored = 0, now = 0;
        window->get_LayeredWindowAlpha(&stored);
        window->get_NowLayeredWindowAlpha(&now);
        EXPECT_EQ(c.alpha, stored);
        EXPECT_EQ(c.alpha, now);
        if (c.layered && getLayered != NULL) {
            BYTE alpha = 0;
            DWORD flags = 0;
            COLORREF key = 0;
            ASSERT_TRUE(getLayered(hwnd, &key, &alpha, &flags));
            EXPECT_EQ(c.alpha, alpha);
            EXPECT_EQ((DWORD)LWA_ALPHA, flags);
        }
    }
    // The cursor comes: opacity walks up by 20 every 20 ms to the active value; the stored one stays.
    ASSERT_EQ(S_OK, window->put_LayeredWindowAlpha(128));
    ASSERT_EQ(S_OK, window->put_LayeredWindowAlphaActive(254));
    ASSERT_EQ(S_OK, m_pivlet->put_FadeInProcess(BWFADE_NORMAL));
    EXPECT_TRUE(testkit::PlaceCursor(work.left + 100, work.top + 75));
    std::vector<BYTE> seen;
    ASSERT_TRUE(testkit::PumpUntil([&] {
        BYTE now = 0;
        window->get_NowLayeredWindowAlpha(&now);
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
        return now == 254;
    }, 20000));
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], seen[i - 1]);
        EXPECT_TRUE(seen[i] == 254 || (seen[i] - 128) % 20 == 0) << (int)seen[i];
    }
    BYTE stored = 0;
    window->get_LayeredWindowAlpha(&stored);
    EXPECT_EQ(128, stored);
    // The cursor leaves, and with the speed "keep" its coming changes nothing.
    EXPECT_TRUE(testkit::PlaceCursor(work.right - 2, work.bottom - 2));
    ASSERT_TRUE(testkit::PumpUntil([&] {
        BYTE now = 0;
        window->get_NowLayeredWindowAlpha(&now);
        return now == 128;
    }, 20000));
    ASSERT_EQ(S_OK, window->put_FadeInProcess(BWFADE_KEEP));
    {
        // The mouse poll is the clock: in twenty of its ticks a fade would have ended.
        TimerWatch watch(hwnd);
        ASSERT_TRUE(watch.Hooked());
        EXPECT_TRUE(testkit::PlaceCursor(work.left + 100, work.top + 75));
        const int polls = g_pollTicks + 20;
        EXPECT_TRUE(testkit::PumpUntil([&] { return g_pollTicks >= polls; }, 20000));
    }
    BYTE now = 0;
    window->get_NowLayeredWindowAlpha(&now);
    EXPECT_EQ(128, now);
    EXPECT_TRUE(testkit::PlaceCursor(work.right - 2, work.bottom - 2));

    // Drawing needs a device context and a rectangle.
    HDC screen = GetDC(NULL);
    RECT some = { 0, 0, 10, 10 };
    EXPECT_EQ(E_INVALIDARG, window->DrawWebPage(NULL, &some, VARIANT_TRUE, VARIANT_TRUE));
    EXPECT_EQ(E_INVALIDARG, window->DrawWebPage(screen, NULL, VARIANT_TRUE, VARIANT_TRUE));
    ReleaseDC(NULL, screen);

    // The control, asked for from the plugin's thread, comes marshalled for it.
    GUID iid = IID_IDispatch;
    CComPtr<IUnknown> control;
    ASSERT_EQ(S_OK, window->BrowserQueryControl(&iid, &control));
    CComQIPtr<IDispatch> controlDispatch(control);
    ASSERT_TRUE(controlDispatch != NULL);
    EXPECT_TRUE(testkit::CFakeWebBrowser::Of(control) == NULL);
    CComVariant location;
    EXPECT_EQ(S_OK, CallByName(controlDispatch, L"LocationURL", DISPATCH_PROPERTYGET, {}, &location));
    EXPECT_EQ(VT_BSTR, location.vt);

    // Options and permissions past their last index, and the plugin's fade speed standing in.
    EXPECT_EQ((HRESULT)0x80070585, window->put_Option((BWOPT)12, VARIANT_TRUE));
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ((HRESULT)0x80070585, window->get_Property((BWPROPFLAG)9, &value));
    BWFADE fade = BWFADE_FAST;
    EXPECT_EQ((HRESULT)3, window->GetFadeOutProcess(VARIANT_TRUE, &fade));
    EXPECT_EQ(BWFADE_FAST, fade);
    EXPECT_EQ(S_OK, window->GetFadeOutProcess(VARIANT_FALSE, &fade));
    EXPECT_EQ(BWFADE_SYSTEM, fade);
    EXPECT_EQ(S_OK, window->GetFadeInProcess(VARIANT_TRUE, &fade));
    EXPECT_EQ(BWFADE_KEEP, fade);
    window->Destroy();
}

TEST_F(BrowserWindowTest, ManyWindowsOpenedClosedAndDestroyedWhileTheShellSetsProperties)
{
    const LONG fakesBefore = testkit::CFakeObjectBase::Live();
    const int kWindows = 8;
    std::vector<CComPtr<IBrowserWnd>> windows;
    for (int i = 0; i < kWindows; ++i) {
        CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
        ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
        windows.push_back(window);
        ASSERT_EQ(S_OK, window->Create());
    }
    ASSERT_TRUE(testkit::PumpUntil([&] { return FloatingWindows() == kWindows; }, 60000));
    // One window sits in the modal loop of moving it, on its own thread, until the end.
    PostMessageW(WindowOf(windows[0]), WM_SYSCOMMAND, SC_MOVE, 0);
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i < kWindows; ++i) {
            CComPtr<IBrowserWnd>& w = windows[i];
            w->put_ReloadElapseSec(60 + i);
            w->put_Name(CComBSTR(L"name"));
            w->put_LayeredWindowAlpha((BYTE)(100 + i));
            w->put_InternalWidth(900);
            if ((i + round) % 3 == 0)
                w->Destroy();
            else if ((i + round) % 3 == 1)
                SendMessageW(WindowOf(w), WM_SYSCOMMAND, SC_CLOSE, 0);
            else
                w->Create();
        }
        testkit::PumpFor(50);
    }
    for (int i = 1; i < kWindows; ++i)
        windows[i]->Create();
    // Every window open again before the plugin ends.
    EXPECT_TRUE(testkit::PumpUntil(
        [&] {
            for (const auto& w : windows)
                if (!IsWindowVisible(WindowOf(w)))
                    return false;
            return FloatingWindows() == kWindows;
        },
        60000));
    windows.clear();
    // The plugin's end destroys and releases every window (TearDown checks what is left).
    EXPECT_EQ(S_OK, m_plugin->Uninitialize(VARIANT_FALSE));
    m_plugin.Release();
    EXPECT_TRUE(testkit::PumpUntil([] { return FloatingWindows() == 0; }, 60000));
    // Every control, document and page object the windows' threads made has gone with them.
    m_hook.Forget();
    EXPECT_TRUE(testkit::PumpUntil([&] { return testkit::CFakeObjectBase::Live() == fakesBefore; }, 20000))
        << testkit::CFakeObjectBase::Live() - fakesBefore << " fake objects left";
}

TEST_F(BrowserWindowTest, CommandsOfNoHandlerGoToThePagesWindow)
{
    testkit::CFakeFixtures::Register(L"http://commands.test/", L"<title>Commands</title>");
    CComPtr<IBrowserWnd> window = NewWindow(L"http://commands.test/");
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != NULL);
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }, 20000));
    const size_t before = fake->ServerMessages().size();
    SendMessageW(WindowOf(window), WM_COMMAND, MAKEWPARAM(2292, 0), 0);
    const std::vector<UINT> messages = fake->ServerMessages();
    ASSERT_GT(messages.size(), before);
    EXPECT_EQ((UINT)WM_COMMAND, messages.back());
    window->Destroy();
}

TEST_F(BrowserWindowTest, InTransparentModeTheWindowFadesAsTheCursorComesNear)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_TRUE(testkit::PlaceCursor(work.right - 2, work.bottom - 2));
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    RECT rc = { work.left, work.top, work.left + 200, work.top + 150 };
    window->put_InitWindowRect(rc);
    window->put_Option(BWOPT_OVERFADEOUT, VARIANT_TRUE);
    ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));   // the plugin's mode reaches its windows
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    ASSERT_EQ(S_OK, window->put_LayeredWindowAlpha(201));
    ASSERT_EQ(S_OK, m_pivlet->put_BrowserThrough(VARIANT_TRUE));
    const HWND hwnd = WindowOf(window);
    // Mouse input passes through (the window's poll takes the style off for a moment at a time).
    EXPECT_TRUE(testkit::PumpUntil([&] { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }));
    // 100 pixels to the right of the window: ((201 - 1) * 100) / 200 + 1.
    RECT placed;
    GetWindowRect(hwnd, &placed);
    EXPECT_TRUE(testkit::PlaceCursor(placed.right + 100, (placed.top + placed.bottom) / 2));
    EXPECT_TRUE(testkit::PumpUntil([&] {
        BYTE now = 0;
        window->get_NowLayeredWindowAlpha(&now);
        return now == 101;
    }, 20000));
    BYTE stored = 0;
    window->get_LayeredWindowAlpha(&stored);
    EXPECT_EQ(201, stored);
    ASSERT_EQ(S_OK, m_pivlet->put_BrowserThrough(VARIANT_FALSE));
    EXPECT_TRUE((GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) == 0);
    EXPECT_TRUE(testkit::PlaceCursor(work.right - 2, work.bottom - 2));
    window->Destroy();
}

TEST_F(BrowserWindowTest, AStillPictureTakesTheLiveControlOutOfTheWindow)
{
    CComPtr<IBrowserWnd> window = NewWindow(L"about:blank");
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    const HWND hwnd = WindowOf(window);
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != NULL);
    const HWND host = GetParent(fake->ShellEmbedding());
    ASSERT_TRUE(host != NULL);
    EXPECT_EQ(hwnd, GetParent(host));

    ASSERT_EQ(S_OK, window->put_Option(BWOPT_PICTUREMODE, VARIANT_TRUE));
    EXPECT_NE(hwnd, GetParent(host));
    EXPECT_FALSE(IsWindowVisible(host));
    EXPECT_EQ(0, GetWindowLongW(host, GWL_STYLE) & WS_CHILD);

    ASSERT_EQ(S_OK, window->put_Option(BWOPT_PICTUREMODE, VARIANT_FALSE));
    EXPECT_EQ(hwnd, GetParent(host));
    EXPECT_EQ((LONG)(WS_CHILD | WS_VISIBLE), GetWindowLongW(host, GWL_STYLE) & (WS_CHILD | WS_VISIBLE));

    // Destroyed in picture mode, the control goes back into its window first.
    ASSERT_EQ(S_OK, window->put_Option(BWOPT_PICTUREMODE, VARIANT_TRUE));
    EXPECT_EQ(S_OK, window->Destroy());
    EXPECT_FALSE(IsWindow(host));
}

TEST_F(BrowserWindowTest, AScriptErrorOnThePageRaisesNoDialog)
{
    testkit::CFakeFixtures::Register(L"http://script.test/", L"<title>Script</title>");
    CComPtr<IBrowserWnd> window = NewWindow(L"http://script.test/");
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != NULL);
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }, 20000));
    // The window's host is asked, as the control asks it, and answers that the page goes on.
    EXPECT_TRUE(fake->RaiseScriptError(7, 2, 0, L"y is undefined", L"http://script.test/"));
    EXPECT_TRUE(fake->m_log->Contains(L"host.Exec ShowScriptError 0"));
    EXPECT_FALSE(fake->m_log->Contains(L"dialog:ScriptError"));
    EXPECT_TRUE(fake->m_log->Contains(L"IHTMLEventObj.get errorMessage"));
    window->Destroy();
}

TEST_F(BrowserWindowTest, TheMarkerAndThePadlockArePicturesCutToTheirShapesAndThePadlockFollowsThePage)
{
    testkit::CFakeFixtures::Register(L"http://secure.test/", L"<title>Secure</title>");
    CComPtr<IBrowserWnd> window = NewWindow(L"http://secure.test/");
    RECT rc = { 100, 100, 400, 300 };
    window->put_InitWindowRect(rc);
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    const HWND hwnd = WindowOf(window);
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != NULL);
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }, 20000));

    // Hidden bitmap statics whose regions leave out the magenta around each picture.
    const struct { const char* name; int id; int size; POINT inside; POINT cut; } cases[] = {
        { "position marker", 8193, 10, { 1, 9 }, { 9, 9 } },
        { "padlock", 8194, 16, { 7, 10 }, { 0, 0 } },
    };
    std::vector<HBITMAP> bitmaps;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND child = GetDlgItem(hwnd, c.id);
        ASSERT_TRUE(child != NULL);
        WCHAR cls[32] = L"";
        GetClassNameW(child, cls, 32);
        EXPECT_EQ(0, lstrcmpiW(cls, L"Static")) << cls;
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        EXPECT_EQ(SS_BITMAP, style & SS_TYPEMASK);
        EXPECT_EQ(0, style & WS_VISIBLE);
        RECT client;
        GetClientRect(child, &client);
        EXPECT_EQ(c.size, client.right);
        EXPECT_EQ(c.size, client.bottom);
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        EXPECT_NE(ERROR, GetWindowRgn(child, rgn));
        EXPECT_TRUE(PtInRegion(rgn, c.inside.x, c.inside.y));
        EXPECT_FALSE(PtInRegion(rgn, c.cut.x, c.cut.y));
        DeleteObject(rgn);
        const HBITMAP bitmap = (HBITMAP)SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0);
        EXPECT_TRUE(bitmap != NULL);
        bitmaps.push_back(bitmap);
    }

    // A secure page shows the padlock in the bottom-right corner, the progress bar beside it.
    const HWND padlock = GetDlgItem(hwnd, 8194);
    fake->RaiseSecureLockIcon(2);
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(padlock) != FALSE; }, 20000));
    SetWindowPos(hwnd, NULL, 0, 0, 320, 220, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client, lock, progress;
    GetClientRect(hwnd, &client);
    GetWindowRect(padlock, &lock);
    MapWindowPoints(NULL, hwnd, (POINT*)&lock, 2);
    const HWND bar = FindWindowExW(hwnd, NULL, PROGRESS_CLASSW, NULL);
    ASSERT_TRUE(bar != NULL);
    GetWindowRect(bar, &progress);
    MapWindowPoints(NULL, hwnd, (POINT*)&progress, 2);
    EXPECT_EQ(client.right, lock.right);
    EXPECT_EQ(client.bottom, lock.bottom);
    EXPECT_EQ(lock.left, progress.right);
    EXPECT_EQ(client.bottom, progress.bottom);
    EXPECT_EQ(std::min(200L, std::max(40L, client.right / 2)), progress.right - progress.left);
    EXPECT_EQ(std::min(16L, std::max(4L, client.bottom / 2)), progress.bottom - progress.top);
    fake->RaiseSecureLockIcon(0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(padlock) == FALSE; }, 20000));

    // The window takes its pictures with it.
    EXPECT_EQ(S_OK, window->Destroy());
    for (HBITMAP bitmap : bitmaps) {
        BITMAP bm;
        EXPECT_EQ(0, GetObjectW(bitmap, sizeof bm, &bm));
    }
}

TEST_F(BrowserWindowTest, StaticsOnATransparentBackgroundAndTheBrowsersSettingsReadThePageAgain)
{
    testkit::CFakeFixtures::Register(L"http://settings.test/", L"<title>Settings</title>");
    CComPtr<IBrowserWnd> window = NewWindow(L"http://settings.test/");
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    const HWND hwnd = WindowOf(window);
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != NULL);
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }, 20000));

    const HWND other = CreateWindowExW(0, L"Static", L"text", WS_CHILD, 0, 0, 10, 10, hwnd, (HMENU)77, NULL, NULL);
    ASSERT_TRUE(other != NULL);
    const struct { const char* name; HWND control; HGDIOBJ brush; } colours[] = {
        { "position marker", GetDlgItem(hwnd, 8193), GetStockObject(NULL_BRUSH) },
        { "padlock", GetDlgItem(hwnd, 8194), GetStockObject(NULL_BRUSH) },
        { "another static", other, GetSysColorBrush(COLOR_BTNFACE) },
    };
    HDC dc = CreateCompatibleDC(NULL);
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        SetBkMode(dc, OPAQUE);
        EXPECT_EQ((LRESULT)c.brush, SendMessageW(hwnd, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)c.control));
        EXPECT_EQ(TRANSPARENT, GetBkMode(dc));
    }
    DeleteDC(dc);
    DestroyWindow(other);

    // Only a change of the browser's own section reads the page's colour again.
    const struct { const char* name; const wchar_t* section; bool read; } settings[] = {
        { "no section", NULL, false },
        { "a section below it", L"Software\\Microsoft\\Internet Explorer\\Main", false },
        { "the section in other letters", L"software\\microsoft\\internet explorer", false },
        { "the browser's section", L"Software\\Microsoft\\Internet Explorer", true },
    };
    for (const auto& c : settings) {
        SCOPED_TRACE(c.name);
        const size_t before = fake->m_log->Matching(L"IHTMLDocument2.get_bgColor").size();
        SendMessageW(hwnd, WM_SETTINGCHANGE, 0, (LPARAM)c.section);
        EXPECT_EQ(c.read, fake->m_log->Matching(L"IHTMLDocument2.get_bgColor").size() > before);
    }
    window->Destroy();
}

// A reload period of seconds that does not fit a timer in milliseconds (from a list file or a
// caller) is the longest a timer takes, never one that wraps round to a reload every few
// milliseconds. The window's own 20 ms mouse poll is the clock.
TEST_F(BrowserWindowTest, AReloadPeriodTooLongForATimerNeverBecomesAShortOne)
{
    const std::wstring list = m_folder / L"refresh.xml";
    ASSERT_TRUE(m_folder.WriteFile(L"refresh.xml",
                                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">"
                                   "<browser name=\"r\" url=\"about:blank\"><param name=\"Refresh\" "
                                   "value=\"536870912\"/><param name=\"Show\" value=\"false\"/></browser>"
                                   "</browserlist>"));
    CComPtr<IBrowserWndCollection> read;
    ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(list.c_str()), &read));
    CComVariant item;
    ASSERT_EQ(S_OK, read->item(CComVariant(0), &item));
    CComQIPtr<IBrowserWnd> window(item.pdispVal);
    ASSERT_TRUE(window != NULL);
    ULONG seconds = 0;
    window->get_ReloadElapseSec(&seconds);
    ASSERT_EQ(536870912u, seconds);
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    const HWND hwnd = WindowOf(window);
    g_timed = hwnd;
    g_reloadTicks = 0;
    g_pollTicks = 0;
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, WatchTimers, NULL, GetWindowThreadProcessId(hwnd, NULL));
    ASSERT_TRUE(hook != NULL);
    // Set at the window's start, then changed while it runs.
    for (ULONG period : { 536870912u, 4294968u }) {
        SCOPED_TRACE(period);
        if (period != seconds) {
            ASSERT_EQ(S_OK, window->put_ReloadElapseSec(period));
        }
        const int polls = g_pollTicks + 20;
        g_reloadTicks = 0;
        EXPECT_TRUE(testkit::PumpUntil([&] { return g_pollTicks >= polls; }, 20000));
        EXPECT_EQ(0, g_reloadTicks.load());
    }
    UnhookWindowsHookEx(hook);
    g_timed = NULL;
    EXPECT_EQ(S_OK, window->Destroy());
}
