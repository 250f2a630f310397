// The notice of a blocked pop-up on a tab with the fake control. The balloon itself does not show
// under Wine, so the tests watch what the blocker tells its balloon window (texts, position,
// tracking) and the balloon's timers, which arrive as WM_TIMER messages of that window.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BrowserWnd.h"

#include <commctrl.h>

#include "FakeFixtures.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TabBrowserWnd.h"
#include "TabTestSupport.h"

using namespace tabtest;
using testkit::CFakeWebBrowser;

namespace {

const wchar_t kNoticeTail[] =
    L"からのポップアップをブロックしました。\r\nCTRLキーを押しながらリンクをクリックすると表示することができます。";
const wchar_t kNoticeTitle[] = L"ポップアップブロック";
const UINT_PTR kHideTimer = 0x5322;
const UINT_PTR kTrackTimer = 0x5323;

// What a balloon window was told, in order.
struct BalloonCall
{
    UINT message;
    WPARAM wParam;
    std::wstring text;
    POINT pt;
};

// Watches one balloon window by subclassing it for as long as the watcher lives.
class BalloonWatch
{
public:
    explicit BalloonWatch(HWND balloon) : m_hwnd(balloon)
    {
        Watches()[balloon] = this;
        m_previous = (WNDPROC)::SetWindowLongPtrW(balloon, GWLP_WNDPROC, (LONG_PTR)Proc);
    }
    ~BalloonWatch()
    {
        if (::IsWindow(m_hwnd) && (WNDPROC)::GetWindowLongPtrW(m_hwnd, GWLP_WNDPROC) == Proc)
            ::SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, (LONG_PTR)m_previous);
        Watches().erase(m_hwnd);
    }
    size_t Count(UINT message, WPARAM wParam = (WPARAM)-1) const
    {
        size_t n = 0;
        for (const BalloonCall& c : calls)
            if (c.message == message && (wParam == (WPARAM)-1 || c.wParam == wParam))
                ++n;
        return n;
    }
    const BalloonCall* Last(UINT message) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }
    HWND hwnd() const { return m_hwnd; }

    std::vector<BalloonCall> calls;

private:
    static std::map<HWND, BalloonWatch*>& Watches()
    {
        static std::map<HWND, BalloonWatch*> watches;
        return watches;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        BalloonWatch* self = Watches()[hwnd];
        BalloonCall call = { msg, wParam, L"", { 0, 0 } };
        bool keep = true;
        switch (msg) {
        case TTM_UPDATETIPTEXTW: {
            const TOOLINFOW* ti = (const TOOLINFOW*)lParam;
            call.text = ti != NULL && ti->lpszText != NULL && ti->lpszText != LPSTR_TEXTCALLBACKW ? ti->lpszText : L"";
            break;
        }
        case TTM_SETTITLEW:
            call.text = lParam != 0 ? (LPCWSTR)lParam : L"";
            break;
        case TTM_TRACKPOSITION:
            call.pt.x = (short)LOWORD(lParam);
            call.pt.y = (short)HIWORD(lParam);
            break;
        case TTM_TRACKACTIVATE:
            break;
        default:
            keep = false;
        }
        if (keep)
            self->calls.push_back(call);
        return ::CallWindowProcW(self->m_previous, hwnd, msg, wParam, lParam);
    }

    HWND m_hwnd;
    WNDPROC m_previous;
};

// The balloon tool tips among this thread's windows; a tab's blocker makes one.
BOOL CALLBACK AddBalloon(HWND hwnd, LPARAM lParam)
{
    WCHAR cls[64] = L"";
    ::GetClassNameW(hwnd, cls, _countof(cls));
    // The blocker's window may be a superclass of the tool tips, named after them.
    CharLowerW(cls);
    if (wcsstr(cls, L"tooltips_class32") == NULL)
        return TRUE;
    if ((::GetWindowLongW(hwnd, GWL_STYLE) & TTS_BALLOON) != 0)
        reinterpret_cast<std::set<HWND>*>(lParam)->insert(hwnd);
    return TRUE;
}

std::set<HWND> Balloons()
{
    std::set<HWND> found;
    ::EnumThreadWindows(::GetCurrentThreadId(), AddBalloon, (LPARAM)&found);
    return found;
}

// The balloon that came with a tab made after the snapshot.
HWND NewBalloon(const std::set<HWND>& before)
{
    for (HWND hwnd : Balloons())
        if (before.count(hwnd) == 0)
            return hwnd;
    return NULL;
}

// Runs the thread's messages until the condition holds, noting each timer of the balloon with
// the tick it came at.
struct TimerSeen
{
    UINT_PTR id;
    DWORD tick;
};
bool PumpWatchingTimers(HWND balloon, std::vector<TimerSeen>& timers, const std::function<bool()>& condition,
                        DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (::GetTickCount() - start >= timeoutMs)
            return false;
        MSG msg;
        bool any = false;
        while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.message == WM_TIMER && msg.hwnd == balloon)
                timers.push_back({ msg.wParam, ::GetTickCount() });
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            if (condition())
                return true;
            // The balloon's own timers keep the queue busy: the bound is checked here too.
            if (::GetTickCount() - start >= timeoutMs)
                return false;
        }
        if (!any)
            ::MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
}

size_t CountTimers(const std::vector<TimerSeen>& timers, UINT_PTR id)
{
    size_t n = 0;
    for (const TimerSeen& t : timers)
        if (t.id == id)
            ++n;
    return n;
}

class PopupNoticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(L"http://notice.test/page", L"<title>Notice</title><p>page");
        testkit::CFakeFixtures::Register(L"http://notice.test/other", L"<title>Other</title><p>other");
    }
    void TearDown() override
    {
        if (status != NULL)
            ::DestroyWindow(status);
    }

    // A tab of the recorder on a loaded page, with the balloon its blocker made.
    std::unique_ptr<CBrowserWnd> MakeTab(LPCWSTR url, HWND* pBalloon)
    {
        const std::set<HWND> before = Balloons();
        std::unique_ptr<CBrowserWnd> tab(new CBrowserWnd(&GUID_NULL));
        RECT rc = { 0, 0, 400, 300 };
        tab->Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                    (HMENU)(UINT_PTR)0x7000, (LPVOID)url);
        tab->SetNotifyWindow(recorder.m_hWnd);
        EXPECT_TRUE(WaitLoaded(Fake(tab.get()), url));
        *pBalloon = NewBalloon(before);
        return tab;
    }
    // A status bar like the frame's first three parts: the switch of part 2 is the anchor.
    HWND MakeStatusBar()
    {
        status = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, recorder.m_hWnd,
                                   (HMENU)0xE801, NULL, NULL);
        int parts[3] = { 100, 200, 300 };
        ::SendMessageW(status, SB_SETPARTS, 3, (LPARAM)parts);
        return status;
    }
    POINT SwitchCentre() const
    {
        RECT rc = {};
        ::SendMessageW(status, SB_GETRECT, 2, (LPARAM)&rc);
        ::MapWindowPoints(status, NULL, (POINT*)&rc, 2);
        POINT pt = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
        return pt;
    }
    static CFakeWebBrowser* Fake(CBrowserWnd* tab)
    {
        CComPtr<IWebBrowser2> browser;
        tab->GetWebBrowser(&browser);
        return FakeOf(browser);
    }
    // The page opens a window with no user action behind it.
    static void PageOpensWindow(CBrowserWnd* tab) { Fake(tab)->OpenWindow(L"http://notice.test/other", L""); }

    testkit::CFakeBrowserHook hook;
    CRecorderWindow recorder;
    HWND status = NULL;
};

TEST_F(PopupNoticeTest, TheNoticeIsFilledAlwaysAndShownOnlyWhenTheOwnerGivesAnAnchor)
{
    for (bool answering : { true, false }) {
        SCOPED_TRACE(answering ? "owner answers" : "owner does not answer");
        HWND balloon = NULL;
        std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://notice.test/page", &balloon);
        ASSERT_NE((HWND)NULL, balloon);
        if (answering)
            tab->SetStatusBar(MakeStatusBar());
        BalloonWatch watch(balloon);

        PageOpensWindow(tab.get());
        EXPECT_EQ(0u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
        ASSERT_NE(nullptr, watch.Last(TTM_UPDATETIPTEXTW));
        EXPECT_EQ(std::wstring(L"notice.test") + kNoticeTail, watch.Last(TTM_UPDATETIPTEXTW)->text);
        ASSERT_NE(nullptr, watch.Last(TTM_SETTITLEW));
        EXPECT_EQ(kNoticeTitle, watch.Last(TTM_SETTITLEW)->text);
        EXPECT_EQ((WPARAM)TTI_NONE, watch.Last(TTM_SETTITLEW)->wParam);

        if (!answering) {
            // Filled, but neither placed nor switched on, and no timer runs for it.
            EXPECT_EQ(0u, watch.Count(TTM_TRACKPOSITION));
            EXPECT_EQ(0u, watch.Count(TTM_TRACKACTIVATE, TRUE));
            EXPECT_FALSE(::KillTimer(balloon, kHideTimer));
            EXPECT_FALSE(::KillTimer(balloon, kTrackTimer));
            continue;
        }
        const POINT anchor = SwitchCentre();
        ASSERT_NE(nullptr, watch.Last(TTM_TRACKPOSITION));
        EXPECT_EQ(anchor.x, watch.Last(TTM_TRACKPOSITION)->pt.x);
        EXPECT_EQ(anchor.y, watch.Last(TTM_TRACKPOSITION)->pt.y);
        ASSERT_FALSE(watch.calls.empty());
        EXPECT_EQ((UINT)TTM_TRACKACTIVATE, watch.calls.back().message);
        EXPECT_EQ((WPARAM)TRUE, watch.calls.back().wParam);

        // While it shows it follows the anchor; once the owner has none it is switched off.
        std::vector<TimerSeen> timers;
        const size_t placed = watch.Count(TTM_TRACKPOSITION);
        EXPECT_TRUE(PumpWatchingTimers(balloon, timers, [&] { return watch.Count(TTM_TRACKPOSITION) > placed; },
                                       testkit::Patient(3000)));
        EXPECT_GE(CountTimers(timers, kTrackTimer), 1u);
        tab->SetStatusBar(NULL);
        EXPECT_TRUE(PumpWatchingTimers(balloon, timers, [&] { return watch.Count(TTM_TRACKACTIVATE, FALSE) > 1; },
                                       testkit::Patient(3000)));
        EXPECT_EQ(0u, CountTimers(timers, kHideTimer));
        // The ten seconds still run.
        EXPECT_TRUE(::KillTimer(balloon, kHideTimer));
    }
}

TEST_F(PopupNoticeTest, ABackgroundTabLetsTheWindowThroughAndShowsNoNotice)
{
    CTabBrowserWnd container;
    RECT rc = { 0, 0, 600, 400 };
    container.Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                     (HMENU)(UINT_PTR)4098);
    ASSERT_TRUE(container.IsWindow());
    container.SelectTab(container.InsertTab((UINT)-1, L"http://notice.test/page", &GUID_NULL));
    const std::set<HWND> before = Balloons();
    const int background = container.InsertTab((UINT)-1, L"http://notice.test/page", &GUID_NULL);
    CBrowserWnd* tab = container.GetBrowser(background);
    HWND balloon = NewBalloon(before);
    ASSERT_NE((HWND)NULL, balloon);
    ASSERT_TRUE(WaitLoaded(Fake(tab), L"http://notice.test/page"));
    ASSERT_FALSE(tab->IsWindowVisible());
    BalloonWatch watch(balloon);

    const int tabs = container.GetTabCount();
    PageOpensWindow(tab);
    EXPECT_EQ(0u, watch.Count(TTM_UPDATETIPTEXTW));
    EXPECT_EQ(0u, watch.Count(TTM_TRACKACTIVATE, TRUE));
    EXPECT_EQ(tabs + 1, container.GetTabCount());

    // The same tab in front blocks and tells.
    container.SelectTab(background);
    ASSERT_TRUE(tab->IsWindowVisible());
    const int tabsNow = container.GetTabCount();
    PageOpensWindow(tab);
    EXPECT_EQ(1u, watch.Count(TTM_UPDATETIPTEXTW));
    EXPECT_EQ(tabsNow, container.GetTabCount());
    container.DestroyWindow();
}

TEST_F(PopupNoticeTest, ASecondBlockStartsTheTenSecondsAgain)
{
    HWND balloon = NULL;
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://notice.test/page", &balloon);
    ASSERT_NE((HWND)NULL, balloon);
    tab->SetStatusBar(MakeStatusBar());
    BalloonWatch watch(balloon);
    std::vector<TimerSeen> timers;

    const DWORD first = ::GetTickCount();
    PageOpensWindow(tab.get());
    const size_t shown = watch.Count(TTM_TRACKACTIVATE, TRUE);
    ASSERT_EQ(1u, shown);
    // A while later the page tries again: a second apart, a span kept from the first block would
    // end nine seconds after the second, well short of ten.
    PumpWatchingTimers(balloon, timers, [] { return false; }, 1000);
    const DWORD second = ::GetTickCount();
    PageOpensWindow(tab.get());
    ASSERT_GT(watch.Count(TTM_TRACKACTIVATE, TRUE), shown);
    EXPECT_EQ(0u, CountTimers(timers, kHideTimer));

    // The notice goes ten seconds after the second block, not after the first.
    ASSERT_TRUE(PumpWatchingTimers(balloon, timers, [&] { return CountTimers(timers, kHideTimer) > 0; },
                                   testkit::Patient(20000)));
    DWORD hidden = 0;
    for (const TimerSeen& t : timers)
        if (t.id == kHideTimer) {
            hidden = t.tick;
            break;
        }
    EXPECT_GE(hidden - second, 9900u) << "first block " << (second - first) << " ms before the second";
    ASSERT_FALSE(watch.calls.empty());
    EXPECT_EQ((UINT)TTM_TRACKACTIVATE, watch.calls.back().message);
    EXPECT_EQ((WPARAM)FALSE, watch.calls.back().wParam);
    // Hidden for good: neither timer is left.
    EXPECT_FALSE(::KillTimer(balloon, kHideTimer));
    EXPECT_FALSE(::KillTimer(balloon, kTrackTimer));
}

TEST_F(PopupNoticeTest, ALongDomainIsShortenedInTheNotice)
{
    const std::wstring medium = L"a234567890b234567890.notice.t";   // 29 characters
    const std::wstring long60 = L"www.a-very-long-host-name-for-the-popup-notice.example.test";
    ASSERT_EQ(29u, medium.size());
    ASSERT_GT(long60.size(), 40u);
    HWND balloon = NULL;
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://notice.test/page", &balloon);
    ASSERT_NE((HWND)NULL, balloon);
    BalloonWatch watch(balloon);
    for (const std::wstring& host : { std::wstring(L"notice.test"), medium, long60 }) {
        SCOPED_TRACE(testing::Message() << host.size() << " characters");
        const std::wstring url = L"http://" + host + L"/p";
        testkit::CFakeFixtures::Register(url, L"<title>p</title>");
        CComPtr<IWebBrowser2> browser;
        tab->GetWebBrowser(&browser);
        browser->Navigate(CComBSTR(url.c_str()), NULL, NULL, NULL, NULL);
        ASSERT_TRUE(WaitLoaded(Fake(tab.get()), url));
        PageOpensWindow(tab.get());
        ASSERT_NE(nullptr, watch.Last(TTM_UPDATETIPTEXTW));
        const std::wstring text = watch.Last(TTM_UPDATETIPTEXTW)->text;
        const size_t tail = text.find(kNoticeTail);
        ASSERT_NE(std::wstring::npos, tail) << "tail missing";
        EXPECT_EQ(tail + wcslen(kNoticeTail), text.size());
        const std::wstring domain = text.substr(0, tail);
        if (host.size() < 30) {
            EXPECT_EQ(host, domain);
        } else {
            EXPECT_LE(domain.size(), 39u);
            EXPECT_NE(std::wstring::npos, domain.find(L"..."));
            EXPECT_EQ(host.substr(0, 10), domain.substr(0, 10));
        }
        testkit::CFakeFixtures::Unregister(url);
    }
}

} // namespace
