// One browser tab with the fake control under Xvfb: creation and its wait, the page window's keys
// and middle clicks, the control's events turned into notifications, download control, new
// windows, application commands, the status bar, and the tab closing with its page.
#include <gtest/gtest.h>

#include <memory>

#include "BrowserWnd.h"
#include "DialogAnswerer.h"
#include "FakeFixtures.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TabTestSupport.h"

using namespace tabtest;
using testkit::CFakeWebBrowser;

namespace {

// Every test here builds its tabs as locals on top of this fixture, so a tab is destroyed before
// the recorder window and the hook are. The tests act through the tab or its page window and then
// compare what two witnesses saw: the fake control's log for calls made on the control, and the
// recorder for notifications sent out by the tab.
class BrowserWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pages are registered before a tab is made, since creating one already navigates. The
        // fake-rect attributes place elements for hit testing: a click at (10, 10) lands on the
        // link, one at (10, 150) on the plain paragraph of the links page.
        testkit::CFakeFixtures::Register(L"http://tab.test/a", L"<title>Page A</title><p>a");
        testkit::CFakeFixtures::Register(L"http://tab.test/b", L"<title>Page B</title><p>b");
        testkit::CFakeFixtures::Register(
            L"http://tab.test/links",
            L"<title>Links</title><a href=\"http://tab.test/b\" fake-rect=\"0,0,50,20\">B</a>"
            L"<p fake-rect=\"0,100,300,200\">text</p>");
        testkit::CFakeFixtures::Register(
            L"http://tab.test/popup",
            L"<title>Popup</title><a id=\"go\" href=\"http://tab.test/b\" target=\"_blank\" fake-rect=\"0,0,50,20\">B</a>");
    }

    // A tab of the recorder window; its notifications go to the recorder.
    std::unique_ptr<CBrowserWnd> MakeTab(LPCWSTR url, bool notifyRecorder = true)
    {
        // GUID_NULL is no identity to be kept: the creation test shows that a tab built this way
        // makes a fresh identifier of its own.
        std::unique_ptr<CBrowserWnd> tab(new CBrowserWnd(&GUID_NULL));
        RECT rc = { 0, 0, 400, 300 };
        // The address travels as the window's creation parameter, and NULL there sends the tab to
        // the home page. Create does not return until the wait for the control has ended, so the
        // time around MakeTab is the time of that wait.
        tab->Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                    (HMENU)(UINT_PTR)0x7000, (LPVOID)url);
        // The receiver is set after Create, so what the tab tells during its creation goes to the
        // parent instead. The parent is the same recorder window, and nothing is lost to the
        // tests.
        if (notifyRecorder)
            tab->SetNotifyWindow(recorder.m_hWnd);
        // The object is returned even when no window could be made; a caller that cares has to ask
        // IsWindow.
        return tab;
    }

    // The result code is dropped on purpose of brevity: a tab without a control leaves the pointer
    // null, and callers test that.
    CComPtr<IWebBrowser2> BrowserOf(CBrowserWnd* tab)
    {
        CComPtr<IWebBrowser2> browser;
        tab->GetWebBrowser(&browser);
        return browser;
    }

    // The temporary reference ends with this expression, so the raw pointer is good for as long as
    // something else, normally the tab, holds the control.
    CFakeWebBrowser* Fake(CBrowserWnd* tab) { return FakeOf(BrowserOf(tab)); }

    // From now on the recorder answers a tab's request for a new window with one fake browser of
    // its own, kept for the rest of the test; the fake is returned to see what it was told.
    CFakeWebBrowser* OfferNewBrowser()
    {
        CFakeWebBrowser* fake = nullptr;
        offered = CFakeWebBrowser::Create(&fake);
        // The returned pointer carries a reference of its own for whoever receives it, while the
        // one in offered stays with the fixture. Without the AddRef the receiver's release would
        // use up the fixture's reference, and the raw fake given to the test could dangle.
        recorder.newWindow = [this]() -> IDispatch* { offered.p->AddRef(); return offered.p; };
        return fake;
    }

    // Declared first, so it is in place before the other members are built and goes after them.
    testkit::CFakeBrowserHook hook;
    CRecorderWindow recorder;
    CComPtr<IWebBrowser2> offered;
};

// Two tabs are made side by side because the identity check needs a pair: each identifier must
// differ from GUID_NULL and from the other.
TEST_F(BrowserWndTest, CreationHostsTheControlWithTheTabsHandlerFlagsAndShowsTheAddressOrTheHomePage)
{
    std::unique_ptr<CBrowserWnd> withUrl = MakeTab(L"http://tab.test/a");
    ASSERT_TRUE(withUrl->IsWindow());
    CFakeWebBrowser* fake = Fake(withUrl.get());
    ASSERT_NE(nullptr, fake);
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/a"));
    CComBSTR url;
    CComPtr<IWebBrowser2> browser;
    withUrl->GetWebBrowser(&browser);
    browser->get_LocationURL(&url);
    EXPECT_STREQ(L"http://tab.test/a", url);
    EXPECT_EQ(0u, LogCount(fake, L"IWebBrowser2.GoHome"));
    EXPECT_EQ((DWORD)0x74224, fake->HostInfoFlags());
    EXPECT_TRUE(fake->HasDownloadFlags());
    // This is the value a new tab starts with; the download control test relies on it when it sets
    // 0x70 and expects no change.
    EXPECT_EQ(0x70, fake->DownloadFlags());
    // The tab finds the page's window inside the control by itself, and it must be the very window
    // the fake serves its page in, since keys and clicks are caught there.
    EXPECT_EQ(fake->ServerWindow(), withUrl->GetPageWindow());
    EXPECT_EQ(1u, LogCount(fake, L"put_Silent"));

    std::unique_ptr<CBrowserWnd> home = MakeTab(NULL);
    CFakeWebBrowser* homeFake = Fake(home.get());
    ASSERT_NE(nullptr, homeFake);
    EXPECT_EQ(1u, LogCount(homeFake, L"IWebBrowser2.GoHome"));

    // Every tab makes itself an identity; the folder is the data folder and the braced identifier.
    GUID a, b;
    withUrl->GetId(&a);
    home->GetId(&b);
    EXPECT_FALSE(IsEqualGUID(a, GUID_NULL));
    EXPECT_FALSE(IsEqualGUID(a, b));
    withUrl->SetDataFolder(L"C:\\data");
    CString folder;
    withUrl->GetTabFolder(&folder);
    // StringFromCLSID allocates the braced text, which is why CoTaskMemFree follows the
    // comparison.
    LPOLESTR text = NULL;
    StringFromCLSID(a, &text);
    EXPECT_STREQ((std::wstring(L"C:\\data\\") + text).c_str(), folder);
    CoTaskMemFree(text);
}

// Running out of time is not a failure: the tab keeps its window and goes on with a control that
// is not ready.
TEST_F(BrowserWndTest, AControlThatNeverCompletesEndsTheWaitAfterFiveSeconds)
{
    CControlHookSwitch hookSwitch;
    CControlHookSwitch::pauseNext = true;
    const DWORD start = GetTickCount();
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/a");
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_TRUE(tab->IsWindow());
    // The lower bound sits 100 ms under five seconds because GetTickCount moves in coarse steps.
    // The upper bound is wide, so that a loaded machine does not fail the test while an endless
    // wait still does.
    EXPECT_GE(elapsed, 4900u);
    EXPECT_LT(elapsed, 60000u);
}

// The system's control under Wine starts its blank page and stays there with nothing under way:
// the tab is made as soon as every message is served, not after the whole time-out, and is a
// working tab (window, control, a page sent to). Where the control does load, it is ready at once.
TEST_F(BrowserWndTest, AControlThatRestsOnItsStartPageDoesNotHoldTheTabForTheTimeOut)
{
    // While this object lives, tabs host the system's control rather than the fake. The null
    // answer of FakeOf below proves that the switch took effect, without which the timing would
    // say nothing.
    CSystemControlScope system;
    const LPCWSTR urls[] = { L"http://tab.test/a", NULL };
    for (LPCWSTR url : urls) {
        SCOPED_TRACE(url != NULL ? "an address" : "the home page");
        const DWORD start = GetTickCount();
        std::unique_ptr<CBrowserWnd> tab = MakeTab(url);
        const DWORD elapsed = GetTickCount() - start;
        ASSERT_TRUE(tab->IsWindow());
        CComPtr<IWebBrowser2> browser;
        ASSERT_HRESULT_SUCCEEDED(tab->GetWebBrowser(&browser));
        EXPECT_EQ(nullptr, FakeOf(browser));
        EXPECT_LT(elapsed, testkit::Patient((DWORD)CBrowserWnd::ControlWaitMilliseconds));
        READYSTATE state = READYSTATE_UNINITIALIZED;
        browser->get_ReadyState(&state);
        // Both outcomes are accepted, as the two kinds of system control differ: one loads and
        // reports complete, the other stays on its start page and is recognised by
        // IsControlAtRest.
        EXPECT_TRUE(state == READYSTATE_COMPLETE || CBrowserWnd::IsControlAtRest(browser)) << state;
        tab->DestroyWindow();
    }
}

// Where the first entry that begins so stands in the fake's log; the log's size when none does.
size_t LogIndex(CFakeWebBrowser* fake, const std::wstring& prefix)
{
    const std::vector<std::wstring> entries = fake->m_log->Entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    // The size lies past every valid index, so an absent entry compares as later than any entry
    // that was found.
    return entries.size();
}

// Each row makes one tab and follows it over two pages. The first part checks the order of events
// inside creation, the second that the control's own blank page left no entry behind the first
// real one.
TEST_F(BrowserWndTest, TheWaitEndsWhenTheControlIsReadyAndTheBlankStartPageNeverEntersTheHistory)
{
    struct Row { const char* name; DWORD delay; LPCWSTR url; };
    const Row rows[] = {
        { "an address, a control ready at once", 0, L"http://tab.test/a" },
        { "an address, a control ready after a while", 300, L"http://tab.test/a" },
        { "the home page, a control ready after a while", 300, NULL },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CFakeWebBrowser::SetStartDelay(r.delay);
        const DWORD start = GetTickCount();
        std::unique_ptr<CBrowserWnd> tab = MakeTab(r.url);
        const DWORD elapsed = GetTickCount() - start;
        // The delay is shared by all fakes, so it is put back before the first assertion that
        // could leave the test; otherwise later tests would inherit it.
        CFakeWebBrowser::SetStartDelay(0);
        ASSERT_TRUE(tab->IsWindow());
        CFakeWebBrowser* fake = Fake(tab.get());
        ASSERT_NE(nullptr, fake);
        // Ready before the tab sent it anywhere, and not a moment of the whole time-out more.
        const size_t ready = LogIndex(fake, L"ready state complete");
        const size_t sent = LogIndex(fake, r.url != NULL ? L"IWebBrowser2.Navigate2 http://tab.test/a" : L"IWebBrowser2.GoHome");
        EXPECT_LT(ready, sent);
        EXPECT_LT(sent, fake->m_log->Entries().size());
        EXPECT_LT(elapsed, testkit::Patient((DWORD)CBrowserWnd::ControlWaitMilliseconds));
        ASSERT_TRUE(WaitLoaded(fake, r.url != NULL ? r.url : L"about:blank"));
        // For the home page row about:blank is the page asked for, so it counts as the first page;
        // a start page kept by mistake would make this 1.
        EXPECT_EQ(0, tab->GetBackCount());
        // The next page has the first one behind it, and only that one.
        CComPtr<IWebBrowser2> browser;
        tab->GetWebBrowser(&browser);
        CComVariant empty;
        browser->Navigate(CComBSTR(L"http://tab.test/b"), &empty, &empty, &empty, &empty);
        ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/b"));
        EXPECT_EQ(1, tab->GetBackCount());
        // The total is the pages behind, the pages ahead and the current one: 1 + 0 + 1 = 2.
        EXPECT_EQ(2, tab->GetTravelCount());
        tab->DestroyWindow();
    }
}

// Code can run inside Create, because the wait serves messages. Each row makes one such thing
// happen there and checks that Create returns early with the right outcome: a quit leaves a usable
// window, a destroyed parent takes the child window with it.
TEST_F(BrowserWndTest, InsideTheWaitAQuitIsHandedBackAndAGoneParentFailsTheTab)
{
    enum Inside { Quit, DestroyParent };
    struct Row { const char* name; Inside inside; bool window; };
    const Row rows[] = {
        { "a quit", Quit, true },
        { "the parent destroyed", DestroyParent, false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The tab gets a parent of its own here instead of the recorder, since one row destroys
        // it.
        HWND parent = ::CreateWindowW(L"STATIC", L"", WS_OVERLAPPED, 0, 0, 400, 300, NULL, NULL, NULL, NULL);
        ASSERT_NE((HWND)NULL, parent);
        // The control never becomes ready: only what runs inside the wait ends it early.
        CFakeWebBrowser::SetStartDelay(INFINITE);
        bool ran = false;
        // The callback runs while Create is still on the stack. It captures locals by reference,
        // so it must be taken back before they go out of scope, which the RunInWait(nullptr) below
        // does.
        CFakeWebBrowser::RunInWait([&](CFakeWebBrowser*) {
            ran = true;
            if (r.inside == Quit)
                ::PostQuitMessage(9);
            else
                ::DestroyWindow(parent);
        });
        std::unique_ptr<CBrowserWnd> tab(new CBrowserWnd(&GUID_NULL));
        RECT rc = { 0, 0, 400, 300 };
        const DWORD start = GetTickCount();
        tab->Create(parent, rc, NULL, WS_CHILD | WS_VISIBLE, 0, (HMENU)(UINT_PTR)0x7000, (LPVOID)L"http://tab.test/a");
        const DWORD elapsed = GetTickCount() - start;
        CFakeWebBrowser::SetStartDelay(0);
        CFakeWebBrowser::RunInWait(nullptr);
        EXPECT_TRUE(ran);
        EXPECT_EQ(r.window, tab->IsWindow() != FALSE);
        EXPECT_LT(elapsed, testkit::Patient((DWORD)CBrowserWnd::ControlWaitMilliseconds));
        MSG msg;
        // The wait takes WM_QUIT out of the queue when it meets it, and has to post it again for
        // the outer message loop, with the exit code 9 intact. Removing it here also keeps it from
        // ending the message loops of later tests.
        const bool quit = ::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        EXPECT_EQ(r.inside == Quit, quit);
        if (quit) {
            EXPECT_EQ(9u, (UINT)msg.wParam);
        }
        // In the second row both windows are already gone, so each is asked for before it is
        // destroyed. The tab goes first, being the parent's child.
        if (tab->IsWindow())
            tab->DestroyWindow();
        if (::IsWindow(parent))
            ::DestroyWindow(parent);
    }
}

// The settings live in the tab and not in the control: setting the download flags still reports a
// change and is remembered although there is nobody to pass it to.
TEST_F(BrowserWndTest, WithoutAControlNoWindowIsMadeAndOperationsAnswerWithoutIt)
{
    CControlHookSwitch hookSwitch;
    CControlHookSwitch::refuse = true;
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/a");
    EXPECT_FALSE(tab->IsWindow());
    CComPtr<IWebBrowser2> browser;
    EXPECT_EQ(E_FAIL, tab->GetWebBrowser(&browser));
    EXPECT_EQ(nullptr, browser.p);
    EXPECT_TRUE(tab->SetDownloadControl(0x10));
    EXPECT_EQ(0x10u, tab->GetDownloadControl());
}

TEST_F(BrowserWndTest, EventsInTheirOrderGiveTitlesProgressLockIconCommandStatesAndContentChanges)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/a");
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/a"));
    // WaitLoaded follows the control's state; messages that are still queued for the recorder are
    // delivered here, before its list is read.
    testkit::PumpPending();
    EXPECT_FALSE(tab->IsCommandEnabled(CSC_NAVIGATEBACK));
    std::vector<std::wstring> titles = recorder.Titles();
    // This guards the back() below, which is undefined on an empty list.
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(L"Page A", titles.back());
    // The blank page's own title came while it was shown: only that one.
    for (const std::wstring& t : titles)
        EXPECT_TRUE(t == L"Page A" || t == L"about:blank") << t;
    // Progress is told only while the control is busy: the last (0, 0) is kept but not sent.
    long progress = 1, maximum = 1;
    tab->GetProgress(&progress, &maximum);
    EXPECT_EQ(0, progress);
    EXPECT_EQ(0, maximum);
    for (const Received& r : recorder.received)
        if (r.message == WM_NOTIFY && r.code == BWN_PROGRESSCHANGE) {
            EXPECT_FALSE(r.first == 0 && r.second == 0);
        }
    EXPECT_GE(recorder.Count(WM_NOTIFY, BWN_PROGRESSCHANGE), 2u);
    EXPECT_GE(recorder.Count(WM_COMMAND, BWC_CONTENTCHANGED), 1u);
    EXPECT_EQ(secureLockIconUnsecure, tab->GetSecureLockIcon());

    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    CComVariant empty;
    browser->Navigate(CComBSTR(L"http://tab.test/b"), &empty, &empty, &empty, &empty);
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/b"));
    EXPECT_TRUE(tab->IsCommandEnabled(CSC_NAVIGATEBACK));
    EXPECT_FALSE(tab->IsCommandEnabled(CSC_NAVIGATEFORWARD));
    // A command number the tab keeps no state for counts as disabled.
    EXPECT_FALSE(tab->IsCommandEnabled(12345));
    EXPECT_EQ(L"Page B", recorder.Titles().back());
}

TEST_F(BrowserWndTest, ATitleOnTheBlankPageIsToldOnlyWhenItIsTheAddress)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(NULL);
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"about:blank"));
    testkit::PumpPending();
    recorder.received.clear();
    struct Case { LPCWSTR title; bool told; } cases[] = {
        { L"Something", false }, { L"about:blank", true }, { L"", false },
    };
    // OnTitleChange is called directly, as the control's event would, so each title is judged
    // alone against the blank page being shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        recorder.received.clear();
        tab->OnTitleChange(CComBSTR(c.title));
        EXPECT_EQ(c.told ? 1u : 0u, recorder.Count(WM_NOTIFY, BWN_TITLECHANGE));
    }
}

TEST_F(BrowserWndTest, NotificationsGoToTheParentWhenNoReceiverIsSetButANewWindowIsNotAsked)
{
    // No receiver is set, and the count below still works because the recorder is also the tab's
    // parent.
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/a", false);
    ASSERT_TRUE(WaitLoaded(Fake(tab.get()), L"http://tab.test/a"));
    testkit::PumpPending();
    EXPECT_GE(recorder.Count(WM_NOTIFY, BWN_TITLECHANGE), 1u);
    // The private message sets the receiver and answers the previous one.
    EXPECT_EQ(NULL, (HWND)tab->SendMessage(WM_BW_SETNOTIFYWINDOW, (WPARAM)recorder.m_hWnd));
    // The setter answers the window it replaces, here the one the message has just stored; the
    // message before answered NULL since nothing had been set.
    EXPECT_EQ(recorder.m_hWnd, tab->SetNotifyWindow(NULL));
}

TEST_F(BrowserWndTest, DownloadControlTellsTheControlAndTheReceiverOnlyOnAChange)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(NULL);
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"about:blank"));
    // The steps build on each other and must stay in this order. From 0x70 the value goes to 0x10;
    // toggling 0x80 gives 0x90; toggling 0x90 clears both bits to 0; modifying with nothing leaves
    // 0; the last step adds 0x40000000. Note that ModifyDownloadControl tells control and receiver
    // even when the value stays the same, whereas SetDownloadControl stays quiet.
    struct Step { const char* what; int kind; DWORD a, b; DWORD flags; size_t notices; } steps[] = {
        { "same value", 0, 0x70, 0, 0x70, 0 },
        { "new value", 0, 0x10, 0, 0x10, 1 },
        { "toggle on", 1, 0x80, 0, 0x90, 1 },
        { "toggle off", 1, 0x90, 0, 0x00, 1 },
        { "modify to what it is", 2, 0, 0, 0x00, 1 },
        { "modify", 2, 0x00, 0x40000000, 0x40000000, 1 },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        recorder.received.clear();
        const size_t before = LogCount(fake, L"IOleControl.OnAmbientPropertyChange -5512");
        if (s.kind == 0)
            EXPECT_EQ(s.notices != 0, tab->SetDownloadControl(s.a) != FALSE);
        else if (s.kind == 1)
            EXPECT_EQ(s.flags, tab->ToggleDownloadControl(s.a));
        else
            EXPECT_EQ(s.flags, tab->ModifyDownloadControl(s.a, s.b));
        EXPECT_EQ(s.flags, tab->GetDownloadControl());
        EXPECT_EQ(s.notices, recorder.Count(WM_NOTIFY, BWN_STATUSCHANGE));
        EXPECT_EQ(before + s.notices, LogCount(fake, L"IOleControl.OnAmbientPropertyChange -5512"));
        // The control's copy is compared just after it was told, as that notice is what makes it
        // ask the tab for the flags again.
        if (s.notices) {
            EXPECT_EQ((LONG)s.flags, fake->DownloadFlags());
        }
    }
}

TEST_F(BrowserWndTest, KeysOfThePageGoToTheControlAndEscapeAlsoOnItsRelease)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(NULL);
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"about:blank"));
    HWND page = tab->GetPageWindow();
    ASSERT_NE((HWND)NULL, page);
    // A key the control translates is swallowed and the page window does not see it. Of the two
    // releases only Escape's is offered to the control; that of 'A' passes on to the page.
    struct Case { UINT message; WPARAM key; bool translated; bool pageSees; } cases[] = {
        { WM_KEYDOWN, 'A', true, false },
        { WM_KEYDOWN, VK_ESCAPE, true, false },
        { WM_KEYUP, VK_ESCAPE, true, false },
        { WM_KEYUP, 'A', false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.key);
        // The message number in the expected line is 256, WM_KEYDOWN, for the releases too: the
        // tab hands Escape's release to the control in the shape of a key press. For the Escape
        // rows the line therefore ends in "256 27".
        const std::wstring line = L"IOleInPlaceActiveObject.TranslateAccelerator 256 " + std::to_wstring(c.key);
        const size_t before = LogCount(fake, line);
        const size_t seen = std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), c.message);
        ::SendMessageW(page, c.message, c.key, 1);
        EXPECT_EQ(before + (c.translated ? 1 : 0), LogCount(fake, line));
        const size_t after = std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), c.message);
        EXPECT_EQ(seen + (c.pageSees ? 1 : 0), after);
    }
}

TEST_F(BrowserWndTest, AMiddleClickOnALinkOpensItInANewBrowserAndElsewhereReachesThePage)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/links");
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/links"));
    CFakeWebBrowser* opened = OfferNewBrowser();
    HWND page = tab->GetPageWindow();
    ASSERT_NE((HWND)NULL, page);

    // SendMessageW returns after the click is fully handled, so the counts can be compared at once
    // without pumping. A click that opens a link must leave this number alone.
    const size_t seen = std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), (UINT)WM_MBUTTONDOWN);
    ::SendMessageW(page, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(1u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
    EXPECT_EQ(1u, LogCount(opened, L"IWebBrowser2.Navigate2 http://tab.test/b"));
    EXPECT_EQ(seen, (size_t)std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), (UINT)WM_MBUTTONDOWN));

    ::SendMessageW(page, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 150));
    EXPECT_EQ(1u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
    EXPECT_EQ(seen + 1, (size_t)std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), (UINT)WM_MBUTTONDOWN));

    // Nobody gives a browser: the click reaches the page.
    recorder.newWindow = nullptr;
    ::SendMessageW(page, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
    // The receiver is asked first and the click given up to the page only after it offers no
    // browser, so both the request count and the page's count rise.
    EXPECT_EQ(2u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
    EXPECT_EQ(seen + 2, (size_t)std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), (UINT)WM_MBUTTONDOWN));
}

// A control that makes a new page window for each page and keeps the one before, hidden, until the
// new page is complete, as the system's control may: the tab's hook follows every page.
TEST_F(BrowserWndTest, EveryPageInAWindowOfItsOwnKeepsTheMiddleClickToANewBrowser)
{
    testkit::CFakeFixtures::Register(
        L"http://tab.test/links2",
        L"<title>Links 2</title><a href=\"http://tab.test/a\" fake-rect=\"0,0,50,20\">A</a>");
    struct Switches
    {
        // The switches act on all fakes. A destructor resets them, so an assertion that leaves the
        // test early cannot carry them into the next one, and being declared before the tab they
        // outlast it.
        Switches()
        {
            CFakeWebBrowser::NewWindowForEachPage(true);
            CFakeWebBrowser::OldPageWindowLeavesLate(true);
        }
        ~Switches()
        {
            CFakeWebBrowser::OldPageWindowLeavesLate(false);
            CFakeWebBrowser::NewWindowForEachPage(false);
        }
    } switches;
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/links");
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/links"));
    CFakeWebBrowser* opened = OfferNewBrowser();
    CComPtr<IWebBrowser2> browser = BrowserOf(tab.get());
    ASSERT_TRUE(browser != NULL);

    // The first page, then two more, each in a window of its own.
    const struct
    {
        // Each page is paired with the address its link at (10, 10) leads to. Neighbouring rows
        // lead to different addresses, so a hook still working on the page before would open the
        // wrong one.
        const wchar_t* url;
        const wchar_t* link;
    } pages[] = {
        { L"http://tab.test/links", L"http://tab.test/b" },
        { L"http://tab.test/links2", L"http://tab.test/a" },
        { L"http://tab.test/links", L"http://tab.test/b" },
    };
    HWND before = NULL;
    for (size_t i = 0; i < sizeof pages / sizeof pages[0]; ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i);
        if (i > 0) {
            CComVariant url(pages[i].url);
            ASSERT_EQ(S_OK, browser->Navigate2(&url, NULL, NULL, NULL, NULL));
            ASSERT_TRUE(WaitLoaded(fake, pages[i].url));
        }
        const HWND current = fake->ServerWindow();
        ASSERT_TRUE(::IsWindow(current));
        // Without a new window per page the rest of the loop would pass with a hook set just once.
        // The old window is still alive while the new one is made, so the two handles cannot be
        // equal.
        ASSERT_NE(before, current) << "the page came in a window of its own";
        before = current;
        EXPECT_EQ(current, tab->GetPageWindow());
        // Both counts are taken anew for each page because they add up over the loop: the link to
        // /b is opened by pages 0 and 2, so its count goes from 0 to 1 and later from 1 to 2.
        const size_t asked = recorder.Count(WM_NOTIFY, BWN_NEWWINDOW);
        const size_t went = LogCount(opened, std::wstring(L"IWebBrowser2.Navigate2 ") + pages[i].link);
        ::SendMessageW(current, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
        EXPECT_EQ(asked + 1, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW)) << "a new browser was asked for";
        EXPECT_EQ(went + 1, LogCount(opened, std::wstring(L"IWebBrowser2.Navigate2 ") + pages[i].link));
    }
}

// The same navigation to "_blank" is made three times, with the blocker on, with it off, and with
// a receiver that offers nothing. The requests seen by the recorder go 0, 1, 2, and the
// navigations of the offered browser 0, 1, 1.
TEST_F(BrowserWndTest, NewWindowsOfThePageAreBlockedOrOpenedInTheBrowserTheReceiverGives)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/a");
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/a"));
    CFakeWebBrowser* opened = OfferNewBrowser();
    CComPtr<IWebBrowser2> browser = BrowserOf(tab.get());
    CComVariant empty, blank(L"_blank");

    // No user action stands behind it: the blocker cancels and nobody is asked.
    EXPECT_TRUE(tab->IsPopupBlockEnabled());
    browser->Navigate(CComBSTR(L"http://tab.test/b"), &empty, &blank, &empty, &empty);
    EXPECT_EQ(0u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
    EXPECT_EQ(0u, LogCount(opened, L"IWebBrowser2.Navigate2"));

    tab->SetPopupBlock(FALSE);
    EXPECT_FALSE(tab->IsPopupBlockEnabled());
    browser->Navigate(CComBSTR(L"http://tab.test/b"), &empty, &blank, &empty, &empty);
    EXPECT_EQ(1u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
    EXPECT_EQ(1u, LogCount(opened, L"put_RegisterAsBrowser"));
    EXPECT_EQ(1u, LogCount(opened, L"IWebBrowser2.Navigate2 http://tab.test/b"));

    // The receiver cancels: the page's window is not opened.
    recorder.newWindow = nullptr;
    browser->Navigate(CComBSTR(L"http://tab.test/b"), &empty, &blank, &empty, &empty);
    EXPECT_EQ(2u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
    EXPECT_EQ(1u, LogCount(opened, L"IWebBrowser2.Navigate2"));
    tab->SetPopupBlock(TRUE);
    EXPECT_TRUE(tab->IsPopupBlockEnabled());
}

TEST_F(BrowserWndTest, AWindowTheUserAskedForIsJudgedOnceAndStaysOpen)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/popup");
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/popup"));
    ASSERT_TRUE(tab->IsPopupBlockEnabled());
    CFakeWebBrowser* opened = OfferNewBrowser();
    CComPtr<IWebBrowser2> browser = BrowserOf(tab.get());
    CComPtr<IDispatch> document;
    browser->get_Document(&document);
    // getElementById is reached through IHTMLDocument3, so the document is asked for that
    // interface.
    CComQIPtr<IHTMLDocument3> doc3(document);
    ASSERT_TRUE(doc3 != NULL);
    CComPtr<IHTMLElement> link;
    doc3->getElementById(CComBSTR(L"go"), &link);
    ASSERT_TRUE(link != NULL);

    // The click lets this one window through: the tab opens it and nothing cancels it afterwards.
    fake->Click(link);
    // Exactly one request: the blocker stays on, and the user's click is what lets the window
    // through.
    EXPECT_EQ(1u, recorder.Count(WM_NOTIFY, BWN_NEWWINDOW));
    EXPECT_EQ(1u, LogCount(opened, L"IWebBrowser2.Navigate2 http://tab.test/b"));
    CComBSTR status;
    browser->get_StatusText(&status);
    // A null status text is turned into an empty string first, as a std::wstring must not be built
    // from a null pointer.
    EXPECT_NE(std::wstring(L"Blocked!"), std::wstring(status ? status.m_str : L""));
}

TEST_F(BrowserWndTest, ApplicationCommandsFromInsideTheTabGoBackAndForward)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/a");
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/a"));
    HWND page = tab->GetPageWindow();
    // The tab acts when the command's source window lies inside it and the command is back or
    // forward; otherwise it answers FALSE, which leaves the command to others. This tab has just
    // one page, yet GoBack is called and TRUE answered: whether there is anywhere to go is left to
    // the control.
    struct Case { HWND source; int command; LRESULT result; const wchar_t* call; } cases[] = {
        { page, APPCOMMAND_BROWSER_BACKWARD, TRUE, L"IWebBrowser2.GoBack" },
        { page, APPCOMMAND_BROWSER_FORWARD, TRUE, L"IWebBrowser2.GoForward" },
        { page, APPCOMMAND_BROWSER_HOME, FALSE, nullptr },
        { recorder.m_hWnd, APPCOMMAND_BROWSER_BACKWARD, FALSE, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const size_t back = LogCount(fake, L"IWebBrowser2.GoBack"), forward = LogCount(fake, L"IWebBrowser2.GoForward");
        // WM_APPCOMMAND carries the command in the high word of lParam, hence the zero low word.
        EXPECT_EQ(c.result, tab->SendMessage(WM_APPCOMMAND, (WPARAM)c.source, MAKELPARAM(0, c.command)));
        // The sum shows that one call was made in all, or none; the check after it names which.
        EXPECT_EQ(back + forward + (c.call ? 1 : 0),
                  LogCount(fake, L"IWebBrowser2.GoBack") + LogCount(fake, L"IWebBrowser2.GoForward"));
        if (c.call) {
            EXPECT_GE(LogCount(fake, c.call), 1u);
        }
    }
}

TEST_F(BrowserWndTest, TheStatusBarTakesTextsAndGivesThePopupNoticeItsAnchor)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(NULL);
    POINT pt = { -1, -1 };
    EXPECT_EQ(0, tab->SendMessage(WM_POPUPBLOCKER_GETANCHOR, 0, (LPARAM)&pt));
    EXPECT_EQ(S_FALSE, tab->SetStatusText(L"x"));
    // NULL is refused whether or not there is a bar, which sets this result apart from the S_FALSE
    // for a missing bar.
    EXPECT_EQ(E_ABORT, tab->SetStatusText(NULL));

    HWND status = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, recorder.m_hWnd,
                                    (HMENU)0xE801, NULL, NULL);
    // These are right edges, so the part with index 2 runs from about 200 to 300. The anchor is
    // expected at its middle, in screen coordinates.
    int parts[3] = { 100, 200, 300 };
    ::SendMessageW(status, SB_SETPARTS, 3, (LPARAM)parts);
    EXPECT_EQ(NULL, tab->SetStatusBar(status));
    EXPECT_EQ(S_OK, tab->SetStatusText(L"hello"));
    WCHAR text[32] = L"";
    ::SendMessageW(status, SB_GETTEXTW, 0, (LPARAM)text);
    EXPECT_STREQ(L"hello", text);
    EXPECT_EQ(1, tab->SendMessage(WM_POPUPBLOCKER_GETANCHOR, 0, (LPARAM)&pt));
    RECT rc;
    ::SendMessageW(status, SB_GETRECT, 2, (LPARAM)&rc);
    ::MapWindowPoints(status, NULL, (POINT*)&rc, 2);
    EXPECT_EQ((rc.left + rc.right) / 2, pt.x);
    EXPECT_EQ((rc.top + rc.bottom) / 2, pt.y);

    // Giving it up answers the bar that was held, and a bar that is gone is not answered.
    EXPECT_EQ(status, tab->SetStatusBar(NULL));
    EXPECT_EQ(S_FALSE, tab->SetStatusText(L"x"));
    // The bar is handed over again and then destroyed behind the tab's back. The tab still holds
    // the handle, and must check that it is a window before answering it.
    tab->SetStatusBar(status);
    ::DestroyWindow(status);
    EXPECT_EQ(NULL, tab->SetStatusBar(NULL));
}

TEST_F(BrowserWndTest, TheTabWindowGoesWhenThePageClosesItsControl)
{
    std::unique_ptr<CBrowserWnd> tab = MakeTab(L"http://tab.test/a");
    CFakeWebBrowser* fake = Fake(tab.get());
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/a"));
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    CComQIPtr<IOleObject> object(browser);
    ASSERT_TRUE(object);
    // The test lets go of its browser pointer before closing and keeps the control alive through
    // the IOleObject reference alone.
    browser.Release();
    object->Close(OLECLOSE_NOSAVE);
    // The window need not be gone when Close returns, so messages are served until it is.
    EXPECT_TRUE(testkit::PumpUntil([&] { return !tab->IsWindow(); }));
    CComPtr<IWebBrowser2> none;
    EXPECT_EQ(E_FAIL, tab->GetWebBrowser(&none));
}

} // namespace
