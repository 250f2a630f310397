// The start of floating windows: the windows of a list all shown at once make their window, their
// control and their first picture one thread at a time, and a window that has never painted shows
// its page colour while its first page loads, never what the screen held beneath it.
#include <gtest/gtest.h>

#include <vector>

#include "FakeBrowserHook.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PivletTestSupport.h"
#include "StartedPivletTest.h"
#include "WindowStartGate.h"
#include "WindowStartWatch.h"

using namespace pivlettest;

namespace {

// ---- the gate on its own

struct GateThread
{
    volatile LONG stop = 0;
    volatile LONG inside = 0;
    HANDLE leave = ::CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE thread = NULL;
    volatile HWND window = NULL;   // a window of the thread's own, made before it waits
    bool taken = false;

    static DWORD WINAPI Run(void* pv)
    {
        GateThread* p = static_cast<GateThread*>(pv);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.lpszClassName = L"WindowStartGateTest";
        ::RegisterClassW(&wc);   // once for the program; later threads find it registered
        p->window = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, NULL, NULL, wc.hInstance, NULL);
        p->taken = CWindowStartGate::Enter(&p->stop);
        if (p->window != NULL)
            ::DestroyWindow(p->window);
        if (p->taken) {
            ::InterlockedExchange(&p->inside, 1);
            ::WaitForSingleObject(p->leave, testkit::Patient(60000));
            CWindowStartGate::Leave();
        }
        return 0;
    }
    void Start() { thread = ::CreateThread(NULL, 0, Run, this, 0, NULL); }
    bool Ended(DWORD ms) const { return ::WaitForSingleObject(thread, testkit::Patient(ms)) == WAIT_OBJECT_0; }
    ~GateThread()
    {
        ::SetEvent(leave);
        if (thread != NULL) {
            ::WaitForSingleObject(thread, testkit::Patient(60000));
            ::CloseHandle(thread);
        }
        ::CloseHandle(leave);
    }
};

bool WaitFor(const std::function<bool()>& condition)
{
    const DWORD bound = testkit::Patient(20000);
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > bound)
            return false;
        ::Sleep(5);
    }
    return true;
}

} // namespace

TEST(WindowStartGateTest, OneThreadAtATimeAndAStopEndsTheWaitWithoutTheGate)
{
    GateThread first, second, third;
    first.Start();
    ASSERT_TRUE(WaitFor([&] { return first.inside != 0; }));
    second.Start();
    third.Start();
    ASSERT_TRUE(WaitFor([] { return CWindowStartGate::Waiting() == 2; }));
    EXPECT_EQ(0, second.inside);
    EXPECT_EQ(0, third.inside);
    // A waiting thread answers what is sent to its windows: the thread in the gate may be waiting
    // for that answer.
    DWORD_PTR answer = 0;
    ASSERT_TRUE(second.window != NULL);
    EXPECT_NE(0, SendMessageTimeoutW(second.window, WM_NULL, 0, 0, SMTO_NORMAL, testkit::Patient(20000), &answer));

    // Asked to end while it waits, a thread leaves without the gate; the other still waits.
    ::InterlockedExchange(&third.stop, 1);
    ASSERT_TRUE(third.Ended(20000));
    EXPECT_FALSE(third.taken);
    EXPECT_EQ(1, CWindowStartGate::Waiting());
    EXPECT_EQ(0, second.inside);

    // The first leaves: the second goes in, and leaves in its turn.
    ::SetEvent(first.leave);
    ASSERT_TRUE(WaitFor([&] { return second.inside != 0; }));
    EXPECT_EQ(0, CWindowStartGate::Waiting());
    ::SetEvent(second.leave);
    ASSERT_TRUE(second.Ended(20000));
    EXPECT_TRUE(second.taken);
    ASSERT_TRUE(first.Ended(20000));

    // Free again: a new thread goes straight in.
    GateThread fourth;
    fourth.Start();
    ASSERT_TRUE(WaitFor([&] { return fourth.inside != 0; }));
}

namespace {

class WindowStartTest : public StartedPivletTest
{
protected:
    CComPtr<IBrowserWnd> NewWindow(const wchar_t* url)
    {
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(url), &window);
        return window;
    }
};

// A plain window of one colour, painted before the test goes on.
class ColourWindow
{
public:
    ColourWindow(const RECT& rc, COLORREF colour) : m_brush(::CreateSolidBrush(colour))
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.hbrBackground = m_brush;
        wc.lpszClassName = L"WindowStartTestColour";
        ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
        ::RegisterClassW(&wc);
        m_hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, rc.left, rc.top, rc.right - rc.left,
                                   rc.bottom - rc.top, NULL, NULL, wc.hInstance, NULL);
        ::UpdateWindow(m_hwnd);
    }
    ~ColourWindow()
    {
        ::DestroyWindow(m_hwnd);
        ::UnregisterClassW(L"WindowStartTestColour", ::GetModuleHandleW(NULL));
        ::DeleteObject(m_brush);
    }
    HWND Handle() const { return m_hwnd; }

private:
    HBRUSH m_brush;
    HWND m_hwnd = NULL;
};

// Holds every control made meanwhile on its first page, so the window stays on its first picture.
class FirstPageHeld
{
public:
    FirstPageHeld() { testkit::CFakeWebBrowser::SetStartDelay(INFINITE); }
    ~FirstPageHeld() { testkit::CFakeWebBrowser::SetStartDelay(0); }
};

} // namespace

TEST_F(WindowStartTest, ManyShownWindowsOfAListStartOneAtATimeAndAllShow)
{
    // A list of sixteen windows marked to show, as the plugin itself writes it at its stop.
    const int kWindows = 16;
    for (int i = 0; i < kWindows; ++i) {
        CComPtr<IBrowserWnd> window = NewWindow(L"http://start.test/");
        ASSERT_TRUE(window != NULL);
        const RECT rc = { 20 + (i % 4) * 150, 20 + (i / 4) * 120, 160 + (i % 4) * 150, 130 + (i / 4) * 120 };
        window->put_InitWindowRect(rc);
        ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
    }
    ASSERT_NO_FATAL_FAILURE(StopPivlet());

    // The next start shows them all, each on a thread of its own.
    WindowStartWatch watch;
    ASSERT_NO_FATAL_FAILURE(StartPivlet(false));
    ASSERT_TRUE(testkit::PumpUntil([&] { return watch.Painted() == kWindows; }, 120000))
        << watch.Made() << " made, " << watch.Painted() << " painted";
    EXPECT_EQ(kWindows, watch.Made());
    EXPECT_EQ(0, watch.MadeWhileAnotherStarted());
    ULONG count = 0;
    m_pivlet->get_BrowserCount(&count);
    ASSERT_EQ((ULONG)kWindows, count);
    for (ULONG i = 0; i < count; ++i) {
        CComPtr<IBrowserWnd> window;
        ASSERT_EQ(S_OK, m_pivlet->QueryBrowserWindow(i, &window));
        VARIANT_BOOL visible = VARIANT_FALSE;
        window->get_WindowVisible(&visible);
        EXPECT_EQ(VARIANT_TRUE, visible) << i;
    }
}

TEST_F(WindowStartTest, AWindowThatHasNeverPaintedFreezesItsPageColourNotTheScreenBeneath)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT rc = { work.left + 40, work.top + 40, work.left + 340, work.top + 260 };
    ColourWindow beneath(rc, RGB(255, 0, 0));
    ASSERT_TRUE(beneath.Handle() != NULL);
    FirstPageHeld held;
    CComPtr<IBrowserWnd> window = NewWindow(L"http://start.test/");
    ASSERT_TRUE(window != NULL);
    window->put_InitWindowRect(rc);
    ASSERT_EQ(S_OK, window->Create());
    HWND hwnd = NULL;
    ASSERT_TRUE(testkit::PumpUntil([&] {
        hwnd = WindowOf(window);
        return hwnd != NULL && IsWindowVisible(hwnd) && !GetUpdateRect(hwnd, NULL, FALSE);
    }, 20000));
    // What the window shows while its first page loads: its first picture, darkened, with a word
    // in the middle; at its left edge only the picture.
    RECT client;
    GetClientRect(hwnd, &client);
    const COLORREF page = GetSysColor(COLOR_WINDOW);
    const HDC dc = GetDC(hwnd);
    ASSERT_TRUE(dc != NULL);
    // The frozen picture may reach the screen a little after the window's first paint: wait for
    // the darkened page colour (a window that froze what lay beneath it never shows it).
    auto darkenedPage = [&](int y) {
        const COLORREF seen = GetPixel(dc, 8, y);
        return abs(GetRValue(page) * 4 / 5 - GetRValue(seen)) <= 3 && abs(GetGValue(page) * 4 / 5 - GetGValue(seen)) <= 3 &&
               abs(GetBValue(page) * 4 / 5 - GetBValue(seen)) <= 3;
    };
    testkit::PumpUntil([&] {
        return darkenedPage(client.bottom / 4) && darkenedPage(client.bottom / 2) && darkenedPage(client.bottom * 3 / 4);
    }, 20000);
    for (int y : { client.bottom / 4, client.bottom / 2, client.bottom * 3 / 4 }) {
        const COLORREF seen = GetPixel(dc, 8, y);
        SCOPED_TRACE(y);
        // Darkened by a fifth: each channel of the page colour, not of the red beneath.
        EXPECT_NEAR(GetRValue(page) * 4 / 5, GetRValue(seen), 3);
        EXPECT_NEAR(GetGValue(page) * 4 / 5, GetGValue(seen), 3);
        EXPECT_NEAR(GetBValue(page) * 4 / 5, GetBValue(seen), 3);
    }
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(S_OK, window->Destroy());
}
