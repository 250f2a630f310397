// The right pane: its children and bars, the layout modes, swapping the lists, restoring the
// browser, the relayed messages, the tool bar's tips and commands, and the wheel.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlhost.h>
#include <commctrl.h>

#include <map>
#include <string>

#include "BrowserTabPage.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "ItemListTestKit.h"
#include "MessagePump.h"
#include "PluginResources.h"
#include "RightPaneWindow.h"
#include "TempFolder.h"

using namespace itemlists;

namespace {

// Counts the messages a window gets (and keeps the last lParam of each) before its own procedure
// sees them.
class MessageSpy
{
public:
    // A spy declared in a test body is destroyed before TearDown destroys the pane, so the window
    // gets its own procedure back while it still exists.
    ~MessageSpy() { Detach(); }
    void Attach(HWND hWnd)
    {
        Detach();
        m_hWnd = hWnd;
        // Registered before the procedure is swapped, because Proc sends messages for an unlisted
        // window to DefWindowProcW, past the window's own procedure.
        Spies()[hWnd] = this;
        m_previous = (WNDPROC)::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)Proc);
    }
    void Detach()
    {
        // Restores only while Proc is still the outermost procedure. If something subclassed the
        // window later, writing m_previous back would cut that one out of the chain.
        if (m_hWnd != NULL && ::IsWindow(m_hWnd) && (WNDPROC)::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == Proc)
            ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_previous);
        Spies().erase(m_hWnd);
        m_hWnd = NULL;
    }
    int Count(UINT uMsg) const
    {
        const auto it = m_counts.find(uMsg);
        return it != m_counts.end() ? it->second : 0;
    }
    LPARAM LastLParam(UINT uMsg) const
    {
        const auto it = m_last.find(uMsg);
        return it != m_last.end() ? it->second : 0;
    }
    WPARAM LastWParam(UINT uMsg) const
    {
        const auto it = m_lastW.find(uMsg);
        return it != m_lastW.end() ? it->second : 0;
    }

private:
    // A window procedure is handed only the window, so this map leads from it to the spy that
    // holds the counts and the previous procedure.
    static std::map<HWND, MessageSpy*>& Spies()
    {
        static std::map<HWND, MessageSpy*> spies;
        return spies;
    }
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        const auto it = Spies().find(hWnd);
        if (it == Spies().end())
            return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
        MessageSpy* pSpy = it->second;
        ++pSpy->m_counts[uMsg];
        pSpy->m_last[uMsg] = lParam;
        pSpy->m_lastW[uMsg] = wParam;
        const WNDPROC previous = pSpy->m_previous;
        // WM_NCDESTROY is the last message a window gets. Dropping the entry now keeps a later
        // window that reuses the handle from being taken for this one.
        if (uMsg == WM_NCDESTROY)
            pSpy->Detach();
        return ::CallWindowProcW(previous, hWnd, uMsg, wParam, lParam);
    }

    HWND m_hWnd = NULL;
    WNDPROC m_previous = NULL;
    std::map<UINT, int> m_counts;
    std::map<UINT, LPARAM> m_last;
    std::map<UINT, WPARAM> m_lastW;
};

// The active page's fake control.
testkit::CFakeWebBrowser* ActiveFake(CRightPaneWindow& pane)
{
    CBrowserTabPage* pPage = pane.GetActiveBrowserPage();
    return pPage != nullptr ? testkit::CFakeWebBrowser::Of(pPage->GetWebBrowser()) : nullptr;
}

// Gives each test a pane wired to a recording frame and its own options, with a temporary folder
// for the lists' files. SetUp readies COM, the common controls and ATL's control host but makes no
// window; the test calls Create with the list and visibility it wants.
class RightPane : public testing::Test
{
protected:
    RightPane() : frame(temp.Path()) { frame.tempFolder = temp.Path(); }
    void SetUp() override
    {
        CoInitialize(NULL);
        INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES };
        InitCommonControlsEx(&icc);
        AtlAxWinInit();
    }
    // The order matters: the pane goes first, then messages still queued are handled, and only
    // then are the registered pages and COM taken away. A test may have destroyed the pane itself.
    void TearDown() override
    {
        if (pane.IsWindow())
            pane.DestroyWindow();
        testkit::PumpPending();
        testkit::CFakeFixtures::Clear();
        CoUninitialize();
    }
    // The list setting and both owners are in place before the window is made, since creation
    // already picks the list to show. The frame is given the list windows afterwards, when they
    // exist. A failed ASSERT here leaves only Create, not the calling test.
    void Create(bool bSimple, bool bShown = true)
    {
        option.SetSimpleListView(bSimple);
        pane.SetOwner(&option);
        pane.SetOwner(&frame);
        RECT rc = { 0, 0, 640, 600 };
        ASSERT_NE(nullptr, pane.Create(NULL, rc, L"right", WS_POPUP | (bShown ? WS_VISIBLE : 0)));
        frame.lists = { pane.GetItemListWindow(), pane.GetItemListBroWindow() };
    }
    // Looks at the window's own style bit. IsWindowVisible would also need every parent visible,
    // and so be false for the children of a hidden pane.
    bool Visible(HWND hWnd) { return (::GetWindowLongW(hWnd, GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Checked(int nId) { return pane.GetToolBar().IsButtonChecked(nId) != FALSE; }
    bool LinkedBandShown()
    {
        const HWND hReBar = pane.GetReBarWindow();
        const int nIndex = (int)::SendMessageW(hReBar, RB_IDTOINDEX, CRightPaneWindow::FirstBandId + 1, 0);
        REBARBANDINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = RBBIM_STYLE;
        ::SendMessageW(hReBar, RB_GETBANDINFOW, nIndex, (LPARAM)&info);
        return (info.fStyle & RBBS_HIDDEN) == 0;
    }

    // Declaration order is a rule here: members are destroyed in reverse, so the pane goes before
    // the option and frame it points to, and the resources are released last. temp stands before
    // frame because the constructor passes its path on.
    PluginResources resources;
    // The HTML list hosts the test kit's browser control.
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder temp;
    TestListFrame frame;
    CPluginOption option;
    CRightPaneWindow pane;
};

// Follows a pane created with the HTML list chosen: window classes and ids, bands, buttons and the
// links between the children, then the swap to the list view and back.
TEST_F(RightPane, ChildrenBarsAndTheListChosenBySetting)
{
    Create(false);
    WCHAR name[64];
    GetClassNameW(pane, name, 64);
    EXPECT_STREQ(L"RightPane", name);
    GetClassNameW(pane.GetItemListWindow(), name, 64);
    EXPECT_STREQ(L"ItemListWindow", name);
    EXPECT_EQ(CRightPaneWindow::ReBarId, GetDlgCtrlID(pane.GetReBarWindow()));
    EXPECT_EQ(CRightPaneWindow::ToolBarId, pane.GetToolBar().GetDlgCtrlID());
    EXPECT_EQ(CRightPaneWindow::BrowserToolBarId, pane.GetBrowserToolBar().GetDlgCtrlID());
    const HWND hReBar = pane.GetReBarWindow();
    ASSERT_EQ(2, (int)SendMessageW(hReBar, RB_GETBANDCOUNT, 0, 0));
    EXPECT_EQ(0, (int)SendMessageW(hReBar, RB_IDTOINDEX, 0xEB00, 0));
    EXPECT_EQ(1, (int)SendMessageW(hReBar, RB_IDTOINDEX, 0xEB01, 0));

    WTL::CToolBarCtrl& bar = pane.GetToolBar();
    ASSERT_EQ(5, bar.GetButtonCount());
    // The 0 is the separator at index 3, which has no image; that is why five buttons go with four
    // images.
    const int commands[] = { ID_SIMPLE_LIST_VIEW, ID_MAXIMIZE_LIST, ID_MAXIMIZE_BROWSER, 0, ID_MARK_ALL_READ };
    for (int i = 0; i < 5; ++i) {
        TBBUTTON button = {};
        bar.GetButton(i, &button);
        EXPECT_EQ(commands[i], button.idCommand) << i;
        EXPECT_EQ(i == 3, (button.fsStyle & BTNS_SEP) != 0) << i;
    }
    EXPECT_EQ(4, ImageList_GetImageCount(pane.GetToolBar().GetImages()));
    EXPECT_EQ(&pane.GetBrowserToolBar(), pane.GetBrowserPane().GetLinkedToolBar());
    EXPECT_EQ(&option, pane.GetBrowserPane().GetOption());
    // The real browser pane, with its home tab.
    EXPECT_EQ(1, pane.GetBrowserPane().GetTabView().GetPageCount());
    EXPECT_NE(nullptr, pane.GetActiveBrowserPage());
    EXPECT_EQ(&frame, pane.GetItemListBroObject()->GetFrame());
    EXPECT_EQ(&option, pane.GetItemListBroObject()->GetOption());

    // "view" off: the HTML list in the top pane, the list view hidden; the browser below.
    EXPECT_EQ(pane.GetItemListBroWindow(), pane.GetSplitter().GetSplitterPane(SPLIT_PANE_TOP));
    EXPECT_EQ(pane.GetBrowserViewWindow(), pane.GetSplitter().GetSplitterPane(SPLIT_PANE_BOTTOM));
    EXPECT_FALSE(Visible(pane.GetItemListWindow()));
    EXPECT_TRUE(Visible(pane.GetItemListBroWindow()));
    EXPECT_EQ(pane.GetSplitter().m_hWnd, GetParent(pane.GetItemListWindow()));
    // -1 stands for both panes shown; 0 is the list alone and 1 the browser alone.
    EXPECT_EQ(-1, pane.GetPaneMode());

    // Swapped without making either again.
    const HWND hList = pane.GetItemListWindow();
    const HWND hBro = pane.GetItemListBroWindow();
    pane.ShowSimpleList(true);
    EXPECT_EQ(hList, pane.GetSplitter().GetSplitterPane(SPLIT_PANE_TOP));
    EXPECT_TRUE(Visible(hList));
    EXPECT_FALSE(Visible(hBro));
    EXPECT_EQ(hList, pane.GetItemListWindow());
    EXPECT_EQ(hBro, pane.GetItemListBroWindow());
    pane.ShowSimpleList(false);
    EXPECT_EQ(hBro, pane.GetSplitter().GetSplitterPane(SPLIT_PANE_TOP));
    EXPECT_FALSE(Visible(hList));
}

// Drives the modes under both list settings and compares the layout, the buttons, the bands and
// what the frame was told. A mode other than 0 or 1 gives the normal two-pane layout: 7 returns
// false and GetPaneMode then reads -1.
TEST_F(RightPane, ModeTable)
{
    struct Case
    {
        bool simple;
        int mode;
        bool result;
        int single;
        bool topIsList, listShown, broShown, browserShown;
        bool maxList, maxBrowser;
        bool miniList;
        // The two differ in mode 0: the browser's own bar is hidden there too, but the linked band
        // shows only in mode 1.
        bool linkedBand, ownBarHidden;
    } cases[] = {
        { true, 0, true, 0, true, true, false, false, true, false, false, false, true },
        { false, 0, true, 0, false, false, true, false, true, false, false, false, true },
        { true, 1, true, 1, false, false, false, true, false, true, true, true, true },
        { false, 1, true, 1, false, false, false, true, false, true, true, true, true },
        { true, -1, false, -1, true, true, false, true, false, false, false, false, false },
        { false, -1, false, -1, false, false, true, true, false, false, false, false, false },
        { true, 7, false, -1, true, true, false, true, false, false, false, false, false },
        { false, -5, false, -1, false, false, true, true, false, false, false, false, false },
    };
    // One pane for each list setting runs its rows: each row sets the mode it starts from itself.
    // The pane stays hidden: the children's own visible styles are what the modes set.
    for (bool simple : { true, false }) {
        Create(simple, false);
        for (const Case& c : cases) {
            if (c.simple != simple)
                continue;
            // From a different mode first, so that every step has something to change.
            pane.SetPaneMode(c.mode == 1 ? 0 : 1);
            // The call above may have reported to the frame too, so the records start empty for
            // the call under test, which must add exactly one miniList entry.
            frame.miniList.clear();
            frame.indicator.clear();
            EXPECT_EQ(c.result, pane.SetPaneMode(c.mode)) << c.simple << " " << c.mode;
            EXPECT_EQ(c.single, pane.GetPaneMode()) << c.simple << " " << c.mode;
            const HWND hTop = pane.GetSplitter().GetSplitterPane(SPLIT_PANE_TOP);
            if (c.mode == 1)
                EXPECT_EQ(nullptr, hTop);
            else
                EXPECT_EQ(c.topIsList ? pane.GetItemListWindow() : pane.GetItemListBroWindow(), hTop) << c.mode;
            EXPECT_EQ(c.listShown, Visible(pane.GetItemListWindow())) << c.simple << " " << c.mode;
            EXPECT_EQ(c.broShown, Visible(pane.GetItemListBroWindow())) << c.simple << " " << c.mode;
            EXPECT_EQ(c.browserShown, Visible(pane.GetBrowserViewWindow())) << c.simple << " " << c.mode;
            EXPECT_EQ(c.maxList, Checked(ID_MAXIMIZE_LIST)) << c.mode;
            EXPECT_EQ(c.maxBrowser, Checked(ID_MAXIMIZE_BROWSER)) << c.mode;
            ASSERT_EQ(1u, frame.miniList.size());
            EXPECT_EQ(c.miniList, frame.miniList[0]);
            EXPECT_EQ(c.linkedBand, LinkedBandShown()) << c.mode;
            EXPECT_EQ(c.ownBarHidden, pane.GetBrowserPane().IsOwnToolBarHidden()) << c.mode;
            // The feed indicator: from the page (none here) when hidden, cleared when shown.
            ASSERT_FALSE(frame.indicator.empty());
            EXPECT_FALSE(frame.indicator.back());
        }
        // The next list setting creates the same pane object again, which needs the old window
        // gone.
        pane.DestroyWindow();
    }
}

// Covers the bar switch in browser-maximised mode, then RestoreBrowserPane from all three modes:
// it acts in mode 0 and leaves 1 and -1 alone.
TEST_F(RightPane, HiddenBrowserToolbarAndRestoreOnlyFromTheMaximisedList)
{
    Create(true);
    pane.SetPaneMode(1);
    // Passing true hides the linked band and false brings it back. After true the browser's own
    // bar is hidden as well, so neither shows.
    pane.ShowBrowserToolbar(true);
    EXPECT_FALSE(LinkedBandShown());
    EXPECT_TRUE(pane.GetBrowserPane().IsOwnToolBarHidden());
    pane.ShowBrowserToolbar(false);
    EXPECT_TRUE(LinkedBandShown());

    // Restoring changes nothing in browser-maximised and normal modes.
    option.SetRightSplitState(1);
    pane.RestoreBrowserPane();
    EXPECT_EQ(1, pane.GetPaneMode());
    EXPECT_TRUE(Checked(ID_MAXIMIZE_BROWSER));
    EXPECT_EQ(1, option.GetRightSplitState());
    pane.SetPaneMode(-1);
    option.SetRightSplitState(-1);
    pane.RestoreBrowserPane();
    EXPECT_EQ(-1, pane.GetPaneMode());

    pane.SetPaneMode(0);
    option.SetRightSplitState(0);
    EXPECT_FALSE(Visible(pane.GetBrowserViewWindow()));
    pane.RestoreBrowserPane();
    EXPECT_EQ(-1, pane.GetPaneMode());
    EXPECT_TRUE(Visible(pane.GetBrowserViewWindow()));
    EXPECT_TRUE(Visible(pane.GetItemListWindow()));
    EXPECT_FALSE(Checked(ID_MAXIMIZE_LIST));
    EXPECT_EQ(-1, option.GetRightSplitState());
    EXPECT_FALSE(pane.GetBrowserPane().IsOwnToolBarHidden());
}

// Checks three routes through the pane: messages relayed to the browser window, refreshes sent to
// the chosen list, and calls that reach the browser tabs.
TEST_F(RightPane, RelaysAndTheListGettingRefreshes)
{
    Create(false);
    MessageSpy browser;
    browser.Attach(pane.GetBrowserViewWindow());
    pane.SendMessage(WM_APP_FEEDSTATE, 3, 4);
    pane.SendMessage(WM_APP_SWITCHTAB, 1, 0);
    EXPECT_EQ(0, browser.Count(WM_APP_FEEDSTATE));   // posted, not sent
    testkit::PumpPending();
    EXPECT_EQ(1, browser.Count(WM_APP_FEEDSTATE));
    EXPECT_EQ(4, browser.LastLParam(WM_APP_FEEDSTATE));
    EXPECT_EQ(1, browser.Count(WM_APP_SWITCHTAB));

    // The refresh goes to the list "view" chooses: the HTML list now, the list view after.
    CFeedSite site = MakeSite(L"s", L"S");
    ASSERT_TRUE(WriteStore(temp.Path(), site, { { L"one", L"http://example.invalid/1", 1, 5, 0, L"" } }));
    frame.Select(&site);
    // The HTML list rebuilds its page file for a refresh of the site it shows.
    const std::wstring page = temp.Path() + L"\\listtemp.html";
    // The page file serves as the trace: it is deleted, and its return after the refresh shows
    // that the HTML list rebuilt it. The ASSERT also shows there was a file to delete.
    ASSERT_TRUE(DeleteFileW(page.c_str()));
    pane.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(page.c_str()));
    option.SetSimpleListView(TRUE);
    // With this item beside the stored one the list view must show 2, so the count below tells
    // whether the refresh took in the new item.
    frame.selected.GetItems().push_back(new CFeedItem());
    ASSERT_TRUE(DeleteFileW(page.c_str()));
    pane.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(page.c_str()));
    EXPECT_EQ(2, ListView_GetItemCount(pane.GetItemListObject()->GetListWindow()));

    // Operations that reach the browser pane: a new tab opens the address, the current tab
    // navigates, the tab control gets the fixed width.
    testkit::CFakeFixtures::Register(L"http://example.invalid/a", L"<title>a</title>");
    testkit::CFakeFixtures::Register(L"http://example.invalid/b", L"<title>b</title>");
    CPVTabView& tabs = pane.GetBrowserPane().GetTabView();
    MessageSpy tabCtrl;
    tabCtrl.Attach(tabs.GetTabBar().GetTabCtrl());
    pane.OpenUrlInNewTab(L"http://example.invalid/a");
    ASSERT_EQ(2, tabs.GetPageCount());
    testkit::CFakeWebBrowser* pNew = testkit::CFakeWebBrowser::Of(tabs.GetPage(1)->GetWebBrowser());
    ASSERT_NE(nullptr, pNew);
    EXPECT_FALSE(pNew->m_log->Matching(L"IWebBrowser2.Navigate2 http://example.invalid/a ").empty());
    // Back to the home tab, so that the next navigation is recorded by a different control from
    // the one that opened the first address.
    tabs.ShowPage(0);
    pane.NavigateCurrentTab(L"http://example.invalid/b");
    EXPECT_EQ(2, tabs.GetPageCount());
    ASSERT_NE(nullptr, ActiveFake(pane));
    EXPECT_FALSE(ActiveFake(pane)->m_log->Matching(L"IWebBrowser2.Navigate2 http://example.invalid/b ").empty());
    pane.SetFixedTabWidth(true);
    EXPECT_EQ(1, tabCtrl.Count(PVTCM_SETFIXEDWIDTH));
    EXPECT_EQ(1u, tabCtrl.LastWParam(PVTCM_SETFIXEDWIDTH));
}

// Sends the tool bar the request a tooltip makes for its text, once per command, then clicks a
// button and looks for its command at the frame.
TEST_F(RightPane, ToolBarTipsAndCommandsGoToTheFrame)
{
    Create(true);
    struct Case
    {
        UINT id;
        const wchar_t* tip;
    } cases[] = {
        { ID_SIMPLE_LIST_VIEW, L"Change Simple Mode Window" },
        { ID_MAXIMIZE_LIST, L"Maximize list window" },
        { ID_MAXIMIZE_BROWSER, L"Maximize browser window" },
        { ID_MARK_ALL_READ, L"Mark All Read" },
        { ID_OPTIONS, nullptr },
    };
    for (const Case& c : cases) {
        NMTTDISPINFOW info = {};
        info.hdr.hwndFrom = NULL;
        info.hdr.idFrom = c.id;
        info.hdr.code = TTN_GETDISPINFOW;
        // A marker: for ID_OPTIONS, which has no tip here, the text must come back untouched.
        // lpszText starts null, so a non-null pointer means a handler set it.
        info.szText[0] = L'?';
        info.szText[1] = 0;
        pane.GetToolBar().SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
        if (c.tip != nullptr) {
            ASSERT_NE(nullptr, info.lpszText) << c.id;
            EXPECT_STREQ(c.tip, info.lpszText) << c.id;
        } else {
            EXPECT_STREQ(L"?", info.szText);
        }
    }

    // A click on a button reaches the frame window.
    WTL::CToolBarCtrl& bar = pane.GetToolBar();
    RECT rc = {};
    bar.GetItemRect(1, &rc);
    // The middle of button 1 in the bar's own client coordinates; index 1 is ID_MAXIMIZE_LIST.
    // Both press and release follow, since a tool bar button fires on release.
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    bar.SendMessage(WM_LBUTTONUP, 0, at);
    testkit::PumpPending();
    const Logged* pCommand = frame.frame.Last(WM_COMMAND);
    ASSERT_NE(nullptr, pCommand);
    EXPECT_EQ(ID_MAXIMIZE_LIST, LOWORD(pCommand->wParam));
}

// Turns the wheel over each region of the pane and outside it. The browser's running count is the
// witness: it must reach 1 with the first turn and stay there through the later ones.
TEST_F(RightPane, WheelGoesToTheChildUnderTheCursor)
{
    Create(true);
    MessageSpy browser;
    browser.Attach(pane.GetBrowserViewWindow());
    pane.SetSplitterPos(200);
    pane.UpdateLayout();
    // Window rectangles are in screen coordinates, as is the point in WM_MOUSEWHEEL, so they are
    // used without conversion.
    RECT rcList, rcBrowser, rcBar;
    GetWindowRect(pane.GetItemListWindow(), &rcList);
    GetWindowRect(pane.GetBrowserViewWindow(), &rcBrowser);
    GetWindowRect(pane.GetReBarWindow(), &rcBar);
    // Without a gap between the panes, the midpoint taken below would not lie on the bar.
    ASSERT_LT(rcList.bottom, rcBrowser.top);
    const WPARAM wheel = MAKEWPARAM(0, WHEEL_DELTA);
    // Over the browser: posted to it.
    pane.SendMessage(WM_MOUSEWHEEL, wheel, MAKELPARAM(rcBrowser.left + 20, rcBrowser.top + 20));
    testkit::PumpPending();
    EXPECT_EQ(1, browser.Count(WM_MOUSEWHEEL));
    // Over the bar between the panes: swallowed; over the rebar: swallowed too.
    const int barY = (rcList.bottom + rcBrowser.top) / 2;
    // Called directly because SendMessage would not show bHandled. ATL's message map sets it to
    // TRUE before a handler runs, and a handler clears it to ask for default processing.
    BOOL bHandled = TRUE;
    pane.OnMouseWheel(WM_MOUSEWHEEL, wheel, MAKELPARAM(rcList.left + 20, barY), bHandled);
    EXPECT_TRUE(bHandled);
    bHandled = TRUE;
    pane.OnMouseWheel(WM_MOUSEWHEEL, wheel, MAKELPARAM(rcBar.left + 5, (rcBar.top + rcBar.bottom) / 2), bHandled);
    EXPECT_TRUE(bHandled);
    // Outside the pane: left to default processing.
    bHandled = TRUE;
    pane.OnMouseWheel(WM_MOUSEWHEEL, wheel, MAKELPARAM(rcList.right + 100, rcList.top), bHandled);
    EXPECT_FALSE(bHandled);
    testkit::PumpPending();
    // Still 1: neither the swallowed turns nor the one outside the pane were passed on to the
    // browser.
    EXPECT_EQ(1, browser.Count(WM_MOUSEWHEEL));
    // Over the list view: posted to it, which hands it to its control.
    pane.SendMessage(WM_MOUSEWHEEL, wheel, MAKELPARAM(rcList.left + 20, rcList.top + 20));
    testkit::PumpPending();
    EXPECT_EQ(1, browser.Count(WM_MOUSEWHEEL));
    EXPECT_EQ(0u, frame.frame.Count(WM_MOUSEWHEEL));
}

} // namespace
