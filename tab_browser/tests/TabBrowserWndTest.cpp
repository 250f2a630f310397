// The tab container with the fake control under Xvfb: random sequences of opening, selecting,
// closing and moving tabs (also by the tab bar's notifications) with the lists checked after every
// step; which tab a close selects; captions, icons and loading marks from the tabs' events; new
// windows; closing from inside a tab; dropped addresses; the default download control; tab folders.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <memory>
#include <random>

#include "DeleteWatch.h"
#include "DialogAnswerer.h"
#include "FakeFixtures.h"
#include "ImageListPixels.h"
#include "MessagePump.h"
#include "TabBrowserWnd.h"
#include "resource.h"
#include "TabTestSupport.h"
#include "TempFolder.h"
#include "TextDataObject.h"

using namespace tabtest;
using testkit::CFakeWebBrowser;

namespace {

class TabBrowserWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(L"http://tab.test/a", L"<title>Page A</title><p>a");
        testkit::CFakeFixtures::Register(L"http://tab.test/b", L"<title>Page B</title><p>b");
        testkit::CFakeFixtures::Register(L"http://tab.test/c", L"<title>Page C</title><p>c");
        RECT rc;
        recorder.GetClientRect(&rc);
        container.Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                         (HMENU)(UINT_PTR)4098);
        ASSERT_TRUE(container.IsWindow());
        container.SetDataFolder(folder.Path().c_str());
    }
    void TearDown() override
    {
        if (container.IsWindow())
            container.DestroyWindow();
    }

    CPVTabCtrl& Tabs() { return container.GetTabCtrl(); }
    int Count() { return (int)Tabs().SendMessage(PVTCM_GETITEMCOUNT); }
    int Selection() { return (int)Tabs().SendMessage(PVTCM_GETCURSEL); }
    CBrowserWnd* ItemTab(int i)
    {
        TCITEMW item = {};
        item.mask = TCIF_PARAM;
        Tabs().SendMessage(PVTCM_GETITEM, i, (LPARAM)&item);
        return reinterpret_cast<CBrowserWnd*>(item.lParam);
    }
    std::wstring ItemText(int i)
    {
        WCHAR text[256] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        Tabs().SendMessage(PVTCM_GETITEM, i, (LPARAM)&item);
        return text;
    }
    TCITEMW Item(int i)
    {
        TCITEMW item = {};
        item.mask = TCIF_IMAGE | TCIF_STATE | TCIF_PARAM;
        item.dwStateMask = 0xFFFFFFFF;
        Tabs().SendMessage(PVTCM_GETITEM, i, (LPARAM)&item);
        return item;
    }
    // No tab is loading any more, so no icon is animated between two pictures of the strip.
    bool WaitNoneAnimated()
    {
        return testkit::PumpUntil([&] {
            for (int i = 0; i < Count(); ++i)
                if (Item(i).dwState & PVTIS_ANIMATED)
                    return false;
            return true;
        });
    }
    CFakeWebBrowser* Fake(CBrowserWnd* tab)
    {
        CComPtr<IWebBrowser2> browser;
        if (tab == nullptr || FAILED(tab->GetWebBrowser(&browser)))
            return nullptr;
        return FakeOf(browser);
    }
    std::wstring LocationOf(CBrowserWnd* tab)
    {
        CComBSTR url;
        CComPtr<IWebBrowser2> browser;
        if (tab != nullptr && SUCCEEDED(tab->GetWebBrowser(&browser)))
            browser->get_LocationURL(&url);
        return url.m_str != NULL ? std::wstring(url.m_str) : std::wstring();
    }
    int Open(LPCWSTR url, UINT at = (UINT)-1)
    {
        const int index = container.InsertTab(at, url, &GUID_NULL);
        container.SelectTab(index);
        return index;
    }

    // What holds after every operation: the list is the tab control's items, the active tab is its
    // selection and the only one shown, the recently-used list is bounded and starts with it.
    void CheckInvariants()
    {
        const int count = container.GetTabCount();
        ASSERT_EQ(count, Count());
        ASSERT_GE(count, 1);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(container.GetBrowser(i), ItemTab(i)) << "item " << i;
        CBrowserWnd* active = container.GetActiveBrowser();
        ASSERT_NE(nullptr, active);
        EXPECT_EQ(container.GetBrowser(Selection()), active);
        for (int i = 0; i < count; ++i) {
            CBrowserWnd* tab = container.GetBrowser(i);
            EXPECT_EQ(tab == active, tab->IsWindowVisible() != FALSE) << "tab " << i;
            EXPECT_EQ(tab == active, tab->IsWindowEnabled() != FALSE) << "tab " << i;
        }
        EXPECT_LE(container.GetRecentList().size(), (size_t)count);
        ASSERT_FALSE(container.GetRecentList().empty());
        EXPECT_EQ(active, container.GetRecentList().front());
        EXPECT_FALSE(container.IsUnseenTab(active));
    }

    testkit::CFakeBrowserHook hook;
    testkit::TempFolder folder;
    CRecorderWindow recorder;
    CTabBrowserWnd container;
};

TEST_F(TabBrowserWndTest, RandomOpeningSelectingClosingAndMovingKeepsListsControlAndSelectionTogether)
{
    Open(L"http://tab.test/a");
    std::mt19937 random(20261214);
    for (int step = 0; step < 40; ++step) {
        const int count = container.GetTabCount();
        const int op = (int)(random() % 5);
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op << " count " << count);
        switch (op) {
        case 0: {
            const UINT at = (random() % 3 == 0) ? (UINT)-1 : (UINT)(random() % (count + 1));
            const int index = container.InsertTab(at, NULL, &GUID_NULL);
            EXPECT_EQ(at >= (UINT)count ? count : (int)at, index);
            EXPECT_TRUE(container.IsUnseenTab(container.GetBrowser(index)));
            container.SelectTab(index);
            break;
        }
        case 1:
            container.SelectTab((int)(random() % count));
            break;
        case 2:
            container.CloseTab((UINT)(random() % count));
            break;
        case 3:
            container.MoveTab((UINT)(random() % count), (int)(random() % 5) - 2);
            break;
        case 4: {
            // The user dragged a tab: the tab control tells its bar where it went.
            NMPVTCITEMMOVED moved = {};
            moved.hdr.hwndFrom = Tabs().m_hWnd;
            moved.hdr.idFrom = CTabBarCtrl::TabCtrlId;
            moved.hdr.code = PVTCN_ITEMMOVED;
            moved.iFrom = (int)(random() % count);
            moved.iTo = (int)(random() % count);
            CBrowserWnd* dragged = container.GetBrowser(moved.iFrom);
            container.GetTabBar().SendMessage(WM_NOTIFY, moved.hdr.idFrom, (LPARAM)&moved);
            EXPECT_EQ(dragged, container.GetBrowser(moved.iTo));
            break;
        }
        }
        CheckInvariants();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(TabBrowserWndTest, ClosingATabSelectsTheTabThatTookTheActivePlace)
{
    struct Case { const char* what; int tabs; int active; int close; int expected; } cases[] = {
        { "the active one in the middle", 4, 1, 1, 1 },   // its right neighbour takes the place
        { "the active last one", 4, 3, 3, 2 },            // the new last one
        { "one left of the active", 4, 2, 0, 2 },         // the tab right of the one that was active
        { "one right of the active", 4, 1, 3, 1 },        // the active one stays
        { "the active first one", 3, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (container.GetTabCount() > 1)
            container.CloseTab(0);
        Open(NULL, 0);
        while (container.GetTabCount() > 1)
            container.CloseTab(1);
        for (int i = 1; i < c.tabs; ++i)
            container.InsertTab((UINT)-1, NULL, &GUID_NULL);
        std::vector<CBrowserWnd*> before;
        for (int i = 0; i < c.tabs; ++i)
            before.push_back(container.GetBrowser(i));
        container.SelectTab(c.active);
        container.CloseTab(c.close);
        before.erase(before.begin() + c.close);
        EXPECT_EQ(c.expected, Selection());
        EXPECT_EQ(before[c.expected], container.GetActiveBrowser());
        CheckInvariants();
    }
}

TEST_F(TabBrowserWndTest, ClosingTheOnlyTabLeavesOneNewTabOnTheHomePage)
{
    Open(L"http://tab.test/a");
    CBrowserWnd* first = container.GetBrowser(0);
    recorder.received.clear();
    container.CloseTab(0);
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_NE(first, container.GetBrowser(0));
    EXPECT_EQ(1u, LogCount(Fake(container.GetBrowser(0)), L"IWebBrowser2.GoHome"));
    EXPECT_GE(recorder.Count(WM_COMMAND, TBWC_ACTIVECHANGED), 1u);
    CheckInvariants();
    // Out of range: nothing happens.
    container.CloseTab(5);
    EXPECT_EQ(1, container.GetTabCount());
}

TEST_F(TabBrowserWndTest, TheTabsEventsGiveCaptionsLoadingMarksTheContainerTextAndTheFramesMessages)
{
    Open(L"http://tab.test/a");
    CBrowserWnd* tab = container.GetBrowser(0);
    CFakeWebBrowser* fake = Fake(tab);
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/a"));
    testkit::PumpPending();
    EXPECT_EQ(L"Page A", ItemText(0));
    WCHAR text[64] = L"";
    container.GetWindowText(text, 64);
    EXPECT_STREQ(L"Page A", text);
    EXPECT_GE(recorder.Count(WM_COMMAND, TBWC_TITLECHANGED), 1u);
    EXPECT_EQ(0u, Item(0).dwState & PVTIS_ANIMATED);
    EXPECT_GE(Item(0).iImage, 0);

    // Step a load: the icon animates while the control reports progress, and stops with its end.
    fake->SetPaused(true);
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    CComVariant empty;
    browser->Navigate(CComBSTR(L"http://tab.test/b"), &empty, &empty, &empty, &empty);
    bool sawAnimated = false;
    while (fake->Step()) {
        testkit::PumpPending();
        if (Item(0).dwState & PVTIS_ANIMATED)
            sawAnimated = true;
    }
    fake->SetPaused(false);
    ASSERT_TRUE(WaitLoaded(fake, L"http://tab.test/b"));
    testkit::PumpPending();
    EXPECT_TRUE(sawAnimated);
    EXPECT_EQ(0u, Item(0).dwState & PVTIS_ANIMATED);
    EXPECT_EQ(L"Page B", ItemText(0));

    // A tab in the background changes its caption but not the container's text.
    const int second = container.InsertTab((UINT)-1, L"http://tab.test/c", &GUID_NULL);
    ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(second)), L"http://tab.test/c"));
    testkit::PumpPending();
    EXPECT_EQ(L"Page C", ItemText(second));
    container.GetWindowText(text, 64);
    EXPECT_STREQ(L"Page B", text);
    EXPECT_TRUE(container.IsUnseenTab(container.GetBrowser(second)));
    container.SelectTab(second);
    EXPECT_FALSE(container.IsUnseenTab(container.GetBrowser(second)));
    container.GetWindowText(text, 64);
    EXPECT_STREQ(L"Page C", text);
}

TEST_F(TabBrowserWndTest, ATabThatFinishesLoadingInTheBackgroundIsUnseenAndTheBarColoursByRecentUse)
{
    const wchar_t* pages[] = { L"http://tab.test/a", L"http://tab.test/b", L"http://tab.test/c" };
    for (int i = 0; i < 3; ++i) {
        Open(pages[i]);
        ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(i)), pages[i]));
        testkit::PumpPending();
    }
    CBrowserWnd* a = container.GetBrowser(0);
    EXPECT_FALSE(container.IsUnseenTab(a));
    // A reload of a background tab marks it; the active one is never marked.
    CComPtr<IWebBrowser2> browser;
    a->GetWebBrowser(&browser);
    browser->Refresh();
    CComPtr<IWebBrowser2> active;
    container.GetBrowser(2)->GetWebBrowser(&active);
    active->Refresh();
    EXPECT_TRUE(testkit::PumpUntil([&] { return container.IsUnseenTab(a) != FALSE; }));
    testkit::PumpFor(200);
    EXPECT_FALSE(container.IsUnseenTab(container.GetBrowser(2)));

    struct Case { int index; int result; } cases[] = { { 0, 1 }, { 2, 0 }, { 1, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        NMPVTCGETITEMCOLOR color = {};
        color.hdr.hwndFrom = Tabs().m_hWnd;
        color.hdr.idFrom = CTabBarCtrl::TabCtrlId;
        color.hdr.code = PVTCN_GETITEMCOLOR;
        color.iItem = c.index;
        color.lParam = (LPARAM)container.GetBrowser(c.index);
        color.nResult = -1;
        container.GetTabBar().SendMessage(WM_NOTIFY, color.hdr.idFrom, (LPARAM)&color);
        EXPECT_EQ(c.result, color.nResult);
    }
}

TEST_F(TabBrowserWndTest, APagesNewWindowOpensANewTabAtTheEndThatIsNotSelected)
{
    Open(L"http://tab.test/a");
    CBrowserWnd* tab = container.GetBrowser(0);
    ASSERT_TRUE(WaitLoaded(Fake(tab), L"http://tab.test/a"));
    tab->SetPopupBlock(FALSE);
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    CComVariant empty, blank(L"_blank");
    browser->Navigate(CComBSTR(L"http://tab.test/b"), &empty, &blank, &empty, &empty);
    ASSERT_EQ(2, container.GetTabCount());
    EXPECT_EQ(0, Selection());
    ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(1)), L"http://tab.test/b"));
    CheckInvariants();

    // A tab without a control has no browser to give: the window is cancelled.
    CControlHookSwitch hookSwitch;
    CControlHookSwitch::refuse = true;
    NMBWNEWWINDOW request = {};
    request.hdr.hwndFrom = tab->m_hWnd;
    request.hdr.idFrom = 0x7000;
    request.hdr.code = BWN_NEWWINDOW;
    container.SendMessage(WM_NOTIFY, 0x7000, (LPARAM)&request);
    EXPECT_TRUE(request.bCancel);
    EXPECT_EQ(nullptr, request.pDisp);
    EXPECT_EQ(3, container.GetTabCount());
}

TEST_F(TabBrowserWndTest, ATabWhosePageClosesLeavesTheListAndAnotherIsSelected)
{
    Open(L"http://tab.test/a");
    Open(L"http://tab.test/b");
    CBrowserWnd* closing = container.GetBrowser(1);
    CBrowserWnd* staying = container.GetBrowser(0);
    ASSERT_TRUE(WaitLoaded(Fake(closing), L"http://tab.test/b"));
    CComPtr<IWebBrowser2> browser;
    closing->GetWebBrowser(&browser);
    CComQIPtr<IOleObject> object(browser);
    browser.Release();
    object->Close(OLECLOSE_NOSAVE);
    ASSERT_TRUE(testkit::PumpUntil([&] { return container.GetTabCount() == 1; }));
    // Whatever the close posted is handled behind a marker: it closes no second tab.
    ASSERT_TRUE(testkit::PumpPastMarker());
    EXPECT_EQ(1, container.GetTabCount());
    EXPECT_EQ(staying, container.GetBrowser(0));
    CheckInvariants();
}

TEST_F(TabBrowserWndTest, ACloseRequestForAWindowThatIsGoneNeverClosesTheLiveTabInItsPlace)
{
    Open(L"http://tab.test/a");
    Open(L"http://tab.test/b");
    Open(L"http://tab.test/c");
    CBrowserWnd* middle = container.GetBrowser(1);
    // A request whose window is gone and whose index holds a live tab closes nothing.
    HWND gone = ::CreateWindowW(L"STATIC", L"", WS_CHILD, 0, 0, 1, 1, recorder.m_hWnd, NULL, NULL, NULL);
    ::DestroyWindow(gone);
    container.SendMessage(WM_TBW_CLOSETAB, 1, (LPARAM)gone);
    EXPECT_EQ(3, container.GetTabCount());
    // A request posted for a live tab's window is served while a new tab waits for its control:
    // the tab is gone before the new one stands.
    const HWND middleWindow = middle->m_hWnd;
    container.PostMessage(WM_TBW_CLOSETAB, 1, (LPARAM)middleWindow);
    const int added = container.InsertTab((UINT)-1, NULL, &GUID_NULL);
    EXPECT_FALSE(::IsWindow(middleWindow));
    EXPECT_EQ(3, container.GetTabCount());
    EXPECT_EQ(2, added);
    container.SelectTab(added < container.GetTabCount() ? added : container.GetTabCount() - 1);
    testkit::PumpFor(200);
    EXPECT_EQ(3, container.GetTabCount());
    for (int i = 0; i < container.GetTabCount(); ++i)
        EXPECT_NE(middle, container.GetBrowser(i));
    CheckInvariants();
}

TEST_F(TabBrowserWndTest, APageThatClosesItselfWhileANewTabWaitsClosesItsOwnTab)
{
    Open(L"http://tab.test/a");
    Open(L"http://tab.test/b");
    Open(L"http://tab.test/c");
    CBrowserWnd* middle = container.GetBrowser(1);
    ASSERT_TRUE(WaitLoaded(Fake(middle), L"http://tab.test/b"));
    CFakeWebBrowser* closing = Fake(middle);
    const HWND middleWindow = middle->m_hWnd;
    // The new control becomes ready late; meanwhile the middle tab's page closes its window, and
    // the close the container posts for it is served inside the same wait.
    CFakeWebBrowser::SetStartDelay(300);
    bool ran = false;
    CFakeWebBrowser::RunInWait([&](CFakeWebBrowser*) { ran = closing->CloseWindow(); });
    const int added = container.InsertTab(1, NULL, &GUID_NULL);
    CFakeWebBrowser::SetStartDelay(0);
    CFakeWebBrowser::RunInWait(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(::IsWindow(middleWindow));
    ASSERT_EQ(3, container.GetTabCount());
    EXPECT_EQ(1, added);
    EXPECT_EQ(L"http://tab.test/a", LocationOf(container.GetBrowser(0)));
    EXPECT_EQ(L"http://tab.test/c", LocationOf(container.GetBrowser(2)));
    container.SelectTab(added);
    CheckInvariants();
}

// A middle click on a link opens the new tab from inside the clicked tab's page handler, and the
// new tab's making serves every message: the clicked tab closed meanwhile (its close button, the
// bar's Close, a gesture) goes at once but is deleted only once its handler has returned, and the
// link still opens in the new tab.
TEST_F(TabBrowserWndTest, ATabClosedWhileTheTabItsMiddleClickOpensIsMadeOutlivesItsHandler)
{
    testkit::CFakeFixtures::Register(L"http://tab.test/links",
                                     L"<title>Links</title><a href=\"http://tab.test/b\" fake-rect=\"0,0,50,20\">B</a>");
    Open(L"http://tab.test/a");
    CBrowserWnd* source = container.GetBrowser((UINT)Open(L"http://tab.test/links"));
    ASSERT_TRUE(WaitLoaded(Fake(source), L"http://tab.test/links"));
    const HWND page = source->GetPageWindow(), sourceWindow = source->m_hWnd;
    ASSERT_TRUE(page != NULL);

    bool closed = false;
    tabtest::WatchDelete(source);
    CFakeWebBrowser::SetStartDelay(300);
    CFakeWebBrowser::RunInWait([&](CFakeWebBrowser*) {
        const int index = container.FindTab(sourceWindow);
        if (index >= 0) {
            container.CloseTab((UINT)index);
            closed = true;
        }
    });
    ::SendMessageW(page, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
    const bool deletedInHandler = tabtest::WatchedWasDeleted();
    CFakeWebBrowser::SetStartDelay(0);
    CFakeWebBrowser::RunInWait(nullptr);

    EXPECT_TRUE(closed);
    EXPECT_FALSE(deletedInHandler) << "the tab was deleted while its own handler ran";
    EXPECT_FALSE(::IsWindow(sourceWindow));
    EXPECT_TRUE(testkit::PumpUntil([] { return tabtest::WatchedWasDeleted(); })) << "the closed tab is never deleted";
    tabtest::WatchDelete(nullptr);
    ASSERT_EQ(2, container.GetTabCount());
    EXPECT_EQ(L"http://tab.test/a", LocationOf(container.GetBrowser(0)));
    EXPECT_TRUE(WaitLoaded(Fake(container.GetBrowser(1)), L"http://tab.test/b"));
    CheckInvariants();
}

// The container going while a tab is being made (the program ends inside the wait) leaves no tab
// behind: the new tab is not added to a container without a window, and the call says so.
TEST_F(TabBrowserWndTest, ATabWhoseContainerGoesWhileItIsMadeIsNotKept)
{
    Open(L"http://tab.test/a");
    CFakeWebBrowser::SetStartDelay(300);
    CFakeWebBrowser::RunInWait([&](CFakeWebBrowser*) { container.DestroyWindow(); });
    const int added = container.InsertTab((UINT)-1, L"http://tab.test/b", &GUID_NULL);
    CFakeWebBrowser::SetStartDelay(0);
    CFakeWebBrowser::RunInWait(nullptr);
    EXPECT_FALSE(container.IsWindow());
    EXPECT_EQ(-1, added);
    EXPECT_EQ(0, container.GetTabCount());
    testkit::PumpPending();
}

// Two pages that close their windows together each close their own tab: the second request,
// posted with an index that the first close moved, finds its tab by the window it was made with.
TEST_F(TabBrowserWndTest, TwoPagesThatCloseThemselvesTogetherLeaveNoTabWithoutWindow)
{
    Open(L"http://tab.test/a");
    Open(L"http://tab.test/b");
    Open(L"http://tab.test/c");
    Open(L"http://tab.test/a");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(i)), i == 1 ? L"http://tab.test/b"
                                                                 : i == 2 ? L"http://tab.test/c"
                                                                          : L"http://tab.test/a"));
    CBrowserWnd* last = container.GetBrowser(3);
    ASSERT_TRUE(Fake(container.GetBrowser(1))->CloseWindow());
    ASSERT_TRUE(Fake(container.GetBrowser(2))->CloseWindow());
    EXPECT_TRUE(testkit::PumpUntil([&] { return container.GetTabCount() == 2; }));
    testkit::PumpPending();
    ASSERT_EQ(2, container.GetTabCount());
    for (int i = 0; i < container.GetTabCount(); ++i)
        EXPECT_TRUE(container.GetBrowser(i)->IsWindow()) << "tab " << i << " has no window";
    EXPECT_EQ(last, container.GetBrowser(1));
    CheckInvariants();
}

TEST_F(TabBrowserWndTest, DroppedAddressesOpenInTheTabUnderThePointOrInANewTab)
{
    Open(L"http://tab.test/a");
    ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(0)), L"http://tab.test/a"));
    RECT item = {};
    Tabs().SendMessage(PVTCM_GETITEMRECT, 0, (LPARAM)&item);
    POINT onTab = { (item.left + item.right) / 2, (item.top + item.bottom) / 2 };
    Tabs().ClientToScreen(&onTab);
    RECT area;
    container.GetTabArea(&area);
    POINT beside = { area.left + 50, area.top + 50 };
    container.ClientToScreen(&beside);

    struct Case { const char* what; const char* url; const char* text; DWORD effect; bool overTab; int tabs; const wchar_t* opened; } cases[] = {
        { "address beside the tabs", "http://tab.test/b", nullptr, DROPEFFECT_LINK | DROPEFFECT_COPY, false, 2, L"http://tab.test/b" },
        { "two lines of text", nullptr, "http://tab.test/c\r\nhttp://tab.test/a", DROPEFFECT_LINK, false, 3, L"http://tab.test/c" },
        { "text that is no address", nullptr, "hello there", DROPEFFECT_LINK, false, 3, nullptr },
        { "no link effect", "http://tab.test/b", nullptr, DROPEFFECT_COPY, false, 3, nullptr },
        { "address on the first tab", "http://tab.test/b", nullptr, DROPEFFECT_LINK, true, 3, L"http://tab.test/b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextDataObject data(c.url, c.text);
        const POINT pt = c.overTab ? onTab : beside;
        POINTL ptl = { pt.x, pt.y };
        DWORD effect = c.effect;
        IDropTarget* target = &container;
        EXPECT_EQ(S_OK, target->DragEnter(&data, 0, ptl, &effect));
        if (c.url == nullptr) {
            EXPECT_EQ((DWORD)DROPEFFECT_NONE, effect);  // no address format: refused while dragging
        }
        effect = c.effect;
        EXPECT_EQ(S_OK, target->Drop(&data, 0, ptl, &effect));
        EXPECT_EQ(c.effect, effect);
        EXPECT_EQ(c.tabs, container.GetTabCount());
        if (c.opened != nullptr) {
            CBrowserWnd* shown = container.GetActiveBrowser();
            ASSERT_NE(nullptr, shown);
            if (c.overTab) {
                EXPECT_EQ(0, Selection());
            }
            EXPECT_TRUE(WaitLoaded(Fake(shown), c.opened));
        }
        CheckInvariants();
    }
}

TEST_F(TabBrowserWndTest, TheDefaultDownloadControlAsksBeforeItReachesEveryTab)
{
    Open(NULL);
    struct Case { const char* what; int tabs; int answer; DWORD flags; bool tabsChange; size_t boxes; } cases[] = {
        { "one tab: no question", 1, IDNO, 0x10, true, 0 },
        { "two tabs, No", 2, IDNO, 0x20, false, 1 },
        { "two tabs, Yes", 2, IDYES, 0x40, true, 1 },
        { "the same value", 2, IDYES, 0x40, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (container.GetTabCount() < c.tabs)
            container.InsertTab((UINT)-1, NULL, &GUID_NULL);
        std::vector<DWORD> before;
        for (int i = 0; i < container.GetTabCount(); ++i)
            before.push_back(container.GetBrowser(i)->GetDownloadControl());
        const bool changes = c.flags != container.GetDefaultDownloadControl();
        testkit::DialogAnswerer answerer(c.answer);
        EXPECT_EQ(changes, container.SetDefaultDownloadControl(c.flags) != FALSE);
        EXPECT_EQ(c.flags, container.GetDefaultDownloadControl());
        EXPECT_EQ(c.boxes, answerer.Count());
        if (c.boxes) {
            EXPECT_EQ(L"既定のセキュリティ", answerer.Boxes()[0].caption);
        }
        for (int i = 0; i < container.GetTabCount(); ++i)
            EXPECT_EQ(c.tabsChange ? c.flags : before[i], container.GetBrowser(i)->GetDownloadControl()) << i;
    }
    // New tabs start with the default; toggling answers the old value.
    const int added = container.InsertTab((UINT)-1, NULL, &GUID_NULL);
    EXPECT_EQ(0x40u, container.GetBrowser(added)->GetDownloadControl());
    testkit::DialogAnswerer no(IDNO);
    EXPECT_EQ(0x40u, container.ToggleDefaultDownloadControl(0x50));
    EXPECT_EQ(0x10u, container.GetDefaultDownloadControl());
}

TEST_F(TabBrowserWndTest, AClosedTabsFolderGoesOnlyUnderAKnownDataFolder)
{
    const GUID id = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55 } };
    const std::wstring name = L"{11111111-2222-3333-4444-555555555555}";
    Open(NULL);
    // Under the data folder: the tab's folder and its files go with the tab.
    std::wstring tabFolder = folder.Path() + L"\\" + name;
    ::CreateDirectoryW(tabFolder.c_str(), NULL);
    ::CloseHandle(::CreateFileW((tabFolder + L"\\thumb.png").c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    container.SelectTab(container.InsertTab((UINT)-1, NULL, &id));
    container.CloseTab(1);
    EXPECT_FALSE(::PathFileExistsW(tabFolder.c_str()));

    // Without a data folder the name alone would point into the current folder: nothing is deleted.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ::SetCurrentDirectoryW(folder.Path().c_str());
    ::CreateDirectoryW(tabFolder.c_str(), NULL);
    const std::wstring sentinel = tabFolder + L"\\keep.txt";
    ::CloseHandle(::CreateFileW(sentinel.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    container.SetDataFolder(NULL);
    container.SelectTab(container.InsertTab((UINT)-1, NULL, &id));
    container.CloseTab(1);
    EXPECT_TRUE(::PathFileExistsW(sentinel.c_str()));
    ::SetCurrentDirectoryW(previous);
}

TEST_F(TabBrowserWndTest, AnItemWithoutImageLeavesTheOtherIconsWhenItCloses)
{
    Open(NULL);
    Open(NULL);
    Open(NULL);
    HIMAGELIST images = (HIMAGELIST)Tabs().SendMessage(PVTCM_GETIMAGELIST);
    ASSERT_EQ(3, ImageList_GetImageCount(images));
    // An item that reports -1 would empty the list if it were removed.
    TCITEMW item = {};
    item.mask = TCIF_IMAGE;
    item.iImage = -1;
    Tabs().SendMessage(PVTCM_SETITEM, 1, (LPARAM)&item);
    container.CloseTab(1);
    EXPECT_EQ(3, ImageList_GetImageCount(images));
    // A real image goes, and the items after it follow their images.
    EXPECT_EQ(2, Item(1).iImage);
    container.CloseTab(0);
    EXPECT_EQ(2, ImageList_GetImageCount(images));
    EXPECT_EQ(1, Item(0).iImage);
}

// A page without an icon of its own leaves the tab's image alone: it shows what drawing the tab's
// own icon into a new image list shows, before and after the page tells of its icon again, and no
// image is added for it.
// The tab's own icon goes into the strip's list from pictures taken from it once: each image
// drawn in every style looks as the icon added to a list as an icon.
TEST_F(TabBrowserWndTest, ANewTabsImageIsTheTabsOwnIconAsTheIconAddedToAListShowsIt)
{
    HIMAGELIST plain = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    HICON own = (HICON)LoadImageW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDI_TAB), IMAGE_ICON, 16, 16, 0);
    ASSERT_TRUE(own != NULL);
    ASSERT_EQ(0, ImageList_AddIcon(plain, own));
    DestroyIcon(own);
    for (int i = 0; i < 3; ++i)
        Open(L"http://tab.test/a");
    HIMAGELIST images = (HIMAGELIST)Tabs().SendMessage(PVTCM_GETIMAGELIST);
    ASSERT_TRUE(images != NULL);
    const struct { const char* name; UINT style; COLORREF background; } draws[] = {
        { "normal on white", ILD_NORMAL, RGB(255, 255, 255) },
        { "normal on a colour", ILD_NORMAL, RGB(40, 120, 200) },
        { "transparent on a colour", ILD_TRANSPARENT, RGB(40, 120, 200) },
        { "mask", ILD_MASK, RGB(40, 120, 200) },
        { "image only", ILD_IMAGE, RGB(200, 60, 20) },
    };
    for (const auto& d : draws) {
        SCOPED_TRACE(d.name);
        const std::vector<DWORD> expected = testkit::ImageListPixels(plain, 0, d.style, d.background);
        ASSERT_EQ(256u, expected.size());
        for (int i = 0; i < container.GetTabCount(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_GE(Item(i).iImage, 0);
            EXPECT_EQ(expected, testkit::ImageListPixels(images, Item(i).iImage, d.style, d.background));
        }
    }
    ImageList_Destroy(plain);
}

TEST_F(TabBrowserWndTest, APageWithoutIconLeavesTheTabsOwnIconAsAFreshImageOfItShowsIt)
{
    Open(L"http://tab.test/a");
    Open(L"http://tab.test/b");
    testkit::PumpPending();
    HIMAGELIST images = (HIMAGELIST)Tabs().SendMessage(PVTCM_GETIMAGELIST);
    ASSERT_TRUE(images != NULL);
    HIMAGELIST plain = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    HICON own = (HICON)LoadImageW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDI_TAB), IMAGE_ICON, 16, 16, 0);
    ASSERT_TRUE(own != NULL);
    ASSERT_EQ(0, ImageList_AddIcon(plain, own));
    DestroyIcon(own);
    const std::vector<DWORD> expected = testkit::ImageListPixels(plain, 0);
    ImageList_Destroy(plain);
    ASSERT_EQ(256u, expected.size());

    const int count = ImageList_GetImageCount(images);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the pages came" : "after the page told of its icon again");
        for (int i = 0; i < container.GetTabCount(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_GE(Item(i).iImage, 0);
            EXPECT_EQ(expected, testkit::ImageListPixels(images, Item(i).iImage));
        }
        EXPECT_EQ(count, ImageList_GetImageCount(images));
        for (int i = 0; i < container.GetTabCount(); ++i)
            container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::TabWindowId, BWC_ICONCHANGED),
                                  (LPARAM)container.GetBrowser(i)->m_hWnd);
    }
}

TEST_F(TabBrowserWndTest, TheTabListMenuTheTabCommandsAndTheMiddleClickOnTheBar)
{
    Open(L"http://tab.test/a");
    Open(L"http://tab.test/b");
    ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(1)), L"http://tab.test/b"));
    ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(0)), L"http://tab.test/a"));
    testkit::PumpPending();
    HMENU menu = ::CreatePopupMenu();
    EXPECT_EQ(12290u, container.BuildTabListMenu(menu, 12288));
    ASSERT_EQ(2, ::GetMenuItemCount(menu));
    WCHAR text[64];
    ::GetMenuStringW(menu, 12288, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"Page A", text);
    EXPECT_EQ(0u, ::GetMenuState(menu, 12288, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ((UINT)MF_CHECKED, ::GetMenuState(menu, 12289, MF_BYCOMMAND) & MF_CHECKED);
    ::DestroyMenu(menu);

    // New tab after the one named by a window inside it, selected.
    HWND page = container.GetBrowser(0)->GetPageWindow();
    container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::ID_TAB_NEW, 0), (LPARAM)page);
    ASSERT_EQ(3, container.GetTabCount());
    EXPECT_EQ(1, Selection());
    CheckInvariants();
    // Every other tab closes.
    CBrowserWnd* kept = container.GetBrowser(2);
    container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::ID_TAB_CLOSEOTHERS, 0), (LPARAM)kept->m_hWnd);
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_EQ(kept, container.GetBrowser(0));
    CheckInvariants();
    // The middle button on a tab of the bar closes it.
    Open(NULL);
    RECT rc = {};
    Tabs().SendMessage(PVTCM_GETITEMRECT, 0, (LPARAM)&rc);
    Tabs().SendMessage(WM_MBUTTONUP, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_NE(kept, container.GetBrowser(0));
    CheckInvariants();
    // A close notification of the tab control closes that tab.
    Open(NULL);
    NMPVTCCLOSEITEM close = {};
    close.hdr.hwndFrom = Tabs().m_hWnd;
    close.hdr.idFrom = CTabBarCtrl::TabCtrlId;
    close.hdr.code = PVTCN_CLOSEITEM;
    close.iItem = 0;
    CBrowserWnd* second = container.GetBrowser(1);
    container.GetTabBar().SendMessage(WM_NOTIFY, close.hdr.idFrom, (LPARAM)&close);
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_EQ(second, container.GetBrowser(0));
    CheckInvariants();
}

} // namespace

namespace {

// A window's pixels as the screen shows them, its children included.
std::vector<DWORD> WindowPixels(HWND hWnd)
{
    RECT rc = {};
    GetClientRect(hWnd, &rc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = rc.right;
    bi.bmiHeader.biHeight = -rc.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HDC screen = GetDCEx(hWnd, NULL, DCX_CACHE);
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    std::vector<DWORD> pixels;
    if (bitmap != NULL) {
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, rc.right, rc.bottom, screen, 0, 0, SRCCOPY);
        GdiFlush();
        pixels.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + rc.right * rc.bottom);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
    }
    ReleaseDC(hWnd, screen);
    return pixels;
}

} // namespace

// Tabs opened and selected in a row, a tab a page opens and a tab closed paint the strip once the
// thread paints: it is shown again after each, and what it shows is what a plain repaint of the
// whole strip shows. A strip that was hidden stays hidden.
TEST_F(TabBrowserWndTest, TheStripPaintedOnceForTabsOpenedInARowShowsWhatAWholeRepaintShows)
{
    const wchar_t* pages[] = { L"http://tab.test/a", L"http://tab.test/b", L"http://tab.test/c" };
    for (int round = 0; round < 2; ++round)
        for (const wchar_t* page : pages) {
            Open(page);
            EXPECT_TRUE(Tabs().GetStyle() & WS_VISIBLE);
        }
    // Each leaves the whole strip due for the thread's next paint.
    testkit::PumpPending();
    container.InsertTab((UINT)-1, L"http://tab.test/a", &GUID_NULL);
    EXPECT_TRUE(Tabs().GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(GetUpdateRect(Tabs().m_hWnd, NULL, FALSE));
    testkit::PumpPending();
    container.CloseTab(1);
    EXPECT_TRUE(Tabs().GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(GetUpdateRect(Tabs().m_hWnd, NULL, FALSE));
    for (int i = 0; i < container.GetTabCount(); ++i)
        ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(i)), LocationOf(container.GetBrowser(i)))) << i;
    ASSERT_TRUE(WaitNoneAnimated());
    testkit::PumpPending();
    EXPECT_FALSE(GetUpdateRect(Tabs().m_hWnd, NULL, FALSE));
    const std::vector<DWORD> painted = WindowPixels(Tabs().m_hWnd);
    ASSERT_FALSE(painted.empty());
    Tabs().RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_TRUE(painted == WindowPixels(Tabs().m_hWnd));

    Tabs().ShowWindow(SW_HIDE);
    Open(L"http://tab.test/b");
    EXPECT_FALSE(Tabs().GetStyle() & WS_VISIBLE);
    Tabs().ShowWindow(SW_SHOWNA);
}

// Each row the strip gains makes the rebar taller; the frame is laid out for it once the new tab is
// in the strip. After every opening the bar, the tab area and the shown tab stand where a whole
// layout of the container, run afresh, puts them.
TEST_F(TabBrowserWndTest, TabsOpenedUntilTheStripGainsRowsStandWhereAWholeLayoutPutsThem)
{
    const HWND hReBar = container.GetDlgItem(CTabBrowserWnd::ReBarId);
    ASSERT_TRUE(::IsWindow(hReBar));
    auto rectIn = [&](HWND hWnd) {
        RECT rc = {};
        ::GetWindowRect(hWnd, &rc);
        ::MapWindowPoints(NULL, container.m_hWnd, (POINT*)&rc, 2);
        return rc;
    };
    struct Places
    {
        RECT bar, area, shown;
        LONG controlWidth, controlHeight;
    };
    auto places = [&] {
        Places p = {};
        p.bar = rectIn(hReBar);
        container.GetTabArea(&p.area);
        CBrowserWnd* active = container.GetActiveBrowser();
        if (active != nullptr) {
            p.shown = rectIn(active->m_hWnd);
            CComPtr<IWebBrowser2> browser;
            if (SUCCEEDED(active->GetWebBrowser(&browser)) && browser) {
                browser->get_Width(&p.controlWidth);
                browser->get_Height(&p.controlHeight);
            }
        }
        return p;
    };
    auto same = [](const Places& a, const Places& b) {
        return ::EqualRect(&a.bar, &b.bar) && ::EqualRect(&a.area, &b.area) && ::EqualRect(&a.shown, &b.shown) &&
               a.controlWidth == b.controlWidth && a.controlHeight == b.controlHeight;
    };
    auto describe = [](const Places& p) {
        char text[200];
        sprintf_s(text, "bar %ld,%ld-%ld,%ld area %ld,%ld-%ld,%ld shown %ld,%ld-%ld,%ld control %ldx%ld", p.bar.left,
                  p.bar.top, p.bar.right, p.bar.bottom, p.area.left, p.area.top, p.area.right, p.area.bottom,
                  p.shown.left, p.shown.top, p.shown.right, p.shown.bottom, p.controlWidth, p.controlHeight);
        return std::string(text);
    };
    // Narrow, so that a few tabs fill a row.
    RECT client = {};
    container.GetClientRect(&client);
    container.SetWindowPos(NULL, 0, 0, 300, client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    container.GetClientRect(&client);
    const LPARAM size = MAKELPARAM(client.right, client.bottom);

    Open(L"http://tab.test/a");
    const LONG firstHeight = places().bar.bottom - places().bar.top;
    int rowsGained = 0;
    LONG lastHeight = firstHeight;
    for (int i = 0; i < 80 && rowsGained < 3; ++i) {
        SCOPED_TRACE(i);
        const int index = container.InsertTab((UINT)-1, L"http://tab.test/b", &GUID_NULL);
        const Places inserted = places();
        container.SendMessage(WM_SIZE, SIZE_RESTORED, size);
        const Places whole = places();
        EXPECT_TRUE(same(inserted, whole)) << "after insert: " << describe(inserted) << " / " << describe(whole);
        container.SelectTab(index);
        const Places selected = places();
        container.SendMessage(WM_SIZE, SIZE_RESTORED, size);
        const Places wholeAgain = places();
        EXPECT_TRUE(same(selected, wholeAgain)) << "after select: " << describe(selected) << " / " << describe(wholeAgain);
        // The shown tab fills the area below the bar, and its control the tab.
        EXPECT_EQ(selected.bar.bottom, selected.area.top);
        EXPECT_TRUE(::EqualRect(&selected.area, &selected.shown)) << describe(selected);
        EXPECT_EQ(selected.shown.right - selected.shown.left, selected.controlWidth);
        EXPECT_EQ(selected.shown.bottom - selected.shown.top, selected.controlHeight);
        const LONG height = selected.bar.bottom - selected.bar.top;
        if (height > lastHeight)
            ++rowsGained;
        lastHeight = height;
    }
    EXPECT_EQ(3, rowsGained) << "the strip never grew by three rows";
    CheckInvariants();
}

// A row the strip gains moves the bar, the tab area and the shown tab at once; the container holds
// its painting meanwhile, and is then due for one whole repaint: what the next paint shows is what
// a repaint of everything shows. An opening that adds no row leaves the shown page alone.
TEST_F(TabBrowserWndTest, ARowTheStripGainsLeavesTheContainerDueForOneWholeRepaint)
{
    ::SetCursorPos(0, 0);
    const HWND hReBar = container.GetDlgItem(CTabBrowserWnd::ReBarId);
    ASSERT_TRUE(::IsWindow(hReBar));
    auto barHeight = [&] {
        RECT rc = {};
        ::GetWindowRect(hReBar, &rc);
        return rc.bottom - rc.top;
    };
    Open(L"http://tab.test/a");
    bool gained = false, plainSeen = false;
    for (int i = 0; i < 80 && !gained; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitLoaded(Fake(container.GetActiveBrowser()), L"http://tab.test/a"));
        testkit::PumpPending();
        CBrowserWnd* shown = container.GetActiveBrowser();
        ASSERT_FALSE(GetUpdateRect(shown->m_hWnd, NULL, FALSE)) << "painted before the opening";
        const LONG before = barHeight();
        container.InsertTab((UINT)-1, L"http://tab.test/b", &GUID_NULL);
        EXPECT_TRUE(container.GetStyle() & WS_VISIBLE) << "the hold ends with the opening";
        if (barHeight() == before) {
            plainSeen = true;
            EXPECT_FALSE(GetUpdateRect(shown->m_hWnd, NULL, FALSE)) << "no row: the page is not painted again";
        } else {
            gained = true;
            EXPECT_TRUE(GetUpdateRect(hReBar, NULL, FALSE)) << "the bar is due for the next paint";
            EXPECT_TRUE(GetUpdateRect(shown->m_hWnd, NULL, FALSE)) << "and so is the tab shown";
        }
    }
    ASSERT_TRUE(gained) << "the strip never gained a row";
    EXPECT_TRUE(plainSeen);
    for (int i = 0; i < container.GetTabCount(); ++i)
        ASSERT_TRUE(WaitLoaded(Fake(container.GetBrowser(i)), i == 0 ? L"http://tab.test/a" : L"http://tab.test/b")) << i;
    ASSERT_TRUE(WaitNoneAnimated());
    testkit::PumpPending();
    const std::vector<DWORD> painted = WindowPixels(container.m_hWnd);
    ASSERT_FALSE(painted.empty());
    container.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(painted == WindowPixels(container.m_hWnd));
    CheckInvariants();
}

// A selected tab whose control already has the tab's size is left as it is; a control of another
// size is moved one pixel short of the area and then to the whole area, so that it lays out again.
TEST_F(TabBrowserWndTest, SelectingATabNudgesItsControlOnlyWhenItsSizeIsNotTheAreas)
{
    Open(L"http://tab.test/a");
    const int other = Open(L"http://tab.test/b");
    RECT area = {};
    container.GetTabArea(&area);
    const int width = area.right - area.left, height = area.bottom - area.top;
    auto rects = [](int w, int h) {
        return L"IOleInPlaceObject.SetObjectRects " + std::to_wstring(w) + L"x" + std::to_wstring(h);
    };
    const struct
    {
        const char* what;
        int shrinkBy;  // how much narrower the control was left before the selection
        bool nudged;
    } cases[] = {{"at the area's size", 0, false}, {"narrower than the area", 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        container.SelectTab(other);
        CBrowserWnd* first = container.GetBrowser(0);
        CFakeWebBrowser* fake = Fake(first);
        ASSERT_NE(nullptr, fake);
        if (c.shrinkBy > 0)
            ::MoveWindow(fake->ShellEmbedding(), 0, 0, width - c.shrinkBy, height, FALSE);
        fake->m_log->Clear();
        container.SelectTab(0);
        const std::vector<std::wstring> moves = fake->m_log->Matching(L"IOleInPlaceObject.SetObjectRects");
        if (c.nudged) {
            ASSERT_EQ(2u, moves.size());
            EXPECT_EQ(rects(width - 1, height - 1), moves[0]);
            EXPECT_EQ(rects(width, height), moves[1]);
        } else {
            EXPECT_TRUE(moves.empty()) << (moves.empty() ? std::wstring() : moves[0]);
        }
        LONG controlWidth = 0, controlHeight = 0;
        CComPtr<IWebBrowser2> browser;
        ASSERT_TRUE(SUCCEEDED(first->GetWebBrowser(&browser)) && browser);
        browser->get_Width(&controlWidth);
        browser->get_Height(&controlHeight);
        EXPECT_EQ(width, controlWidth);
        EXPECT_EQ(height, controlHeight);
    }
    CheckInvariants();
}
