// The feed reader's tabbed browser pane on fake web-browser controls, with a stand-in frame and the
// right pane's second tool bar: creation, the pages behind the tabs, the browser events of the
// active page only, tab commands, Ctrl+click, feed item pages and printing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "BrowserPaneFixture.h"

using panetest::BrowserTabParentViewTest;
using panetest::MenuPick;
using panetest::AddressOf;
using testkit::CFakeWebBrowser;

namespace {

// The tests expect the page title "web" for this address and "third" for kThird, so the titles are
// not taken from the file names in the addresses.
const wchar_t kWeb[] = L"http://web.test/page.html";
const wchar_t kOther[] = L"http://web.test/other.html";
const wchar_t kThird[] = L"http://web.test/third.html";

// The cases but one first hide the stand-in frame: nothing they check is painted, and a pane made in
// a hidden frame, with its pages and their controls, is never painted.

TEST_F(BrowserTabParentViewTest, CreationBuildsBarBandTabViewAndOneHomeTab)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    EXPECT_EQ(1, View().GetPageCount());
    EXPECT_EQ(1u, m_pane->GetPageMapSize());
    ASSERT_TRUE(Fake(0) != nullptr);
    EXPECT_TRUE(Fake(0)->m_log->Contains(L"IWebBrowser2.GoHome"));
    EXPECT_EQ(IDC_BROWSER_TABVIEW, View().GetDlgCtrlID());
    EXPECT_EQ(m_pane->m_hWndClient, View().m_hWnd);
    ASSERT_TRUE(m_pane->GetReBar() != NULL);
    EXPECT_EQ(0xE800, ::GetDlgCtrlID(m_pane->GetReBar()));
    EXPECT_EQ(IDC_BROWSER_TOOLBAR, m_pane->GetOwnToolBar().GetDlgCtrlID());
    // The bar sits in the band 0xEB00 and tells the pane about its buttons.
    int band = (int)::SendMessage(m_pane->GetReBar(), RB_IDTOINDEX, 0xEB00, 0);
    // RB_IDTOINDEX gives -1 when no band has the id. The check is fatal because the index goes
    // straight into the next rebar message.
    ASSERT_GE(band, 0);
    REBARBANDINFOW rbbi = {};
    // The rebar control needs cbSize to recognise the structure, and fMask limits the query to the
    // band's child window, so no other field holds an answer.
    rbbi.cbSize = sizeof(rbbi);
    rbbi.fMask = RBBIM_CHILD;
    ::SendMessage(m_pane->GetReBar(), RB_GETBANDINFOW, band, (LPARAM)&rbbi);
    EXPECT_EQ(m_pane->GetOwnToolBar().m_hWnd, rbbi.hwndChild);
    // Masking with 0x81 demands both of these bits and ignores further extended styles the bar may
    // carry.
    EXPECT_EQ(0x81u, (DWORD)m_pane->GetOwnToolBar().SendMessage(TB_GETEXTENDEDSTYLE, 0, 0) & 0x81u);
    // The sink listens to the home tab's browser.
    EXPECT_TRUE(m_pane->IsAdvised());
    EXPECT_TRUE(m_pane->GetCurrentBrowser() == Page(0)->GetWebBrowser());
    // Keyboard messages in the Ctrl+click test are sent to a page's document window, so it matters
    // that the window found here is the fake control's own.
    EXPECT_EQ(Fake(0)->ServerWindow(), m_pane->GetDocumentWindow());
}

TEST_F(BrowserTabParentViewTest, ClipModeComesFromTheSettingAndNeedsTheFloatingBrowser)
{
    // The first two fields are what the pane finds when it is made; mode is what must come out.
    struct Row { int setting; BOOL floating; int mode; };
    // Setting 0 holds only with the floating browser enabled. With setting 0 and floating FALSE
    // the second row gives mode 1, while setting 1 gives 1 either way.
    const Row rows[] = {{0, TRUE, 0}, {0, FALSE, 1}, {1, TRUE, 1}, {1, FALSE, 1}};
    m_frame.ShowWindow(SW_HIDE);
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "setting " << r.setting << " floating " << r.floating);
        // The old window goes before reset deletes the object behind it. On the first pass there
        // is no window yet, as Open comes later in the loop.
        if (m_pane->IsWindow()) m_pane->DestroyWindow();
        m_pane.reset(new CBrowserTabParentView);
        // Both inputs are set before Open, so the pane meets them while it is being created.
        m_option.SetClipMode(r.setting);
        m_frame.floatingEnabled = r.floating;
        Open();
        EXPECT_EQ(r.mode, m_pane->GetClipMode());
        // A forced mode is also written back: the row {0, FALSE, 1} leaves the option at 1. That
        // is why the loop sets the option afresh for each row.
        EXPECT_EQ(r.mode, m_option.GetClipMode());
    }
}

TEST_F(BrowserTabParentViewTest, OnlyTheActivePagesEventsReachThePaneWhileTabsComeAndGo)
{
    // Shown: the frame hears a shown pane's progress only.
    Open();
    m_pane->OpenInNewTab(kWeb);
    // Fatal, because Fake(1) and Page(1) below need the second page to exist.
    ASSERT_EQ(2, View().GetPageCount());
    // Navigation finishes through messages, so the address, title and progress are looked at only
    // after the fake has become idle.
    ASSERT_TRUE(WaitIdle(Fake(1)));
    EXPECT_TRUE(Fake(1)->m_log->Contains(std::wstring(L"IWebBrowser2.Navigate2 ") + kWeb));
    EXPECT_EQ(1, View().GetActiveIndex());
    EXPECT_EQ(kWeb, AddressOf(m_pane->GetOwnToolBar()));
    // The same browser event must reach both tool bars, the pane's own and the linked one, so the
    // test compares each of them with the address.
    EXPECT_EQ(kWeb, AddressOf(m_linked));
    EXPECT_EQ(L"web", std::wstring(View().GetPageTitle(1)));
    EXPECT_EQ(L"web", std::wstring(m_pane->GetActiveTabTitle()));
    auto opening = std::wstring(L"Opening page ") + kWeb + L"...";
    EXPECT_NE(m_frame.statusTexts.end(), std::find(m_frame.statusTexts.begin(), m_frame.statusTexts.end(), opening));
    ASSERT_FALSE(m_frame.progress.empty());
    // The last report has to be 0 of 0, which leaves no half-filled progress display behind once
    // the page has loaded.
    EXPECT_EQ(std::make_pair(0L, 0L), m_frame.progress.back());
    // Back and Forward show the page's own command states (its first blank page is history too).
    auto mirrors = [&](int i) {
        for (CBrowserToolBar* bar : {&m_pane->GetOwnToolBar(), &m_linked})
        {
            EXPECT_EQ(Page(i)->IsCommandEnabled(CSC_NAVIGATEBACK) ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE,
                      StateOn(*bar, ID_BROWSER_BACK) & (TBSTATE_ENABLED | TBSTATE_INDETERMINATE));
            EXPECT_EQ(Page(i)->IsCommandEnabled(CSC_NAVIGATEFORWARD) ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE,
                      StateOn(*bar, ID_BROWSER_FORWARD) & (TBSTATE_ENABLED | TBSTATE_INDETERMINATE));
        }
    };
    mirrors(1);

    ASSERT_TRUE(Go(1, kOther));
    EXPECT_EQ(kOther, AddressOf(m_linked));
    for (CBrowserToolBar* bar : {&m_pane->GetOwnToolBar(), &m_linked})
    {
        // A second navigation gives the tab something to go back to, and a fresh navigation leaves
        // nothing ahead, so Back is enabled and Forward is not.
        EXPECT_TRUE(StateOn(*bar, ID_BROWSER_BACK) & TBSTATE_ENABLED);
        EXPECT_FALSE(StateOn(*bar, ID_BROWSER_FORWARD) & TBSTATE_ENABLED);
    }
    // A web page leaves the clip button enabled; the item page test further down expects the
    // opposite.
    EXPECT_EQ(TBSTATE_ENABLED, View().GetBarButtonState(IDC_PVTAB_CLIP) & (TBSTATE_ENABLED | TBSTATE_INDETERMINATE));

    // Back on the home tab: its state, not the other's, and the other tab's load is not heard.
    View().ShowPage(0);
    testkit::PumpPending();
    EXPECT_TRUE(m_pane->GetCurrentBrowser() == Page(0)->GetWebBrowser());
    EXPECT_EQ(L"about:blank", AddressOf(m_linked));
    mirrors(0);
    // The counts are taken after the switch and the pump, so status texts and progress caused by
    // the switch itself are already included and cannot hide a report from the other tab.
    size_t texts = m_frame.statusTexts.size();
    size_t progress = m_frame.progress.size();
    ASSERT_TRUE(Go(1, kThird));
    EXPECT_EQ(texts, m_frame.statusTexts.size());
    EXPECT_EQ(progress, m_frame.progress.size());
    EXPECT_EQ(L"about:blank", AddressOf(m_linked));

    // The active tab closes: its left neighbour takes over, with its own state.
    View().ShowPage(1);
    testkit::PumpPending();
    // kThird was loaded while this tab was inactive and its events were ignored. The address must
    // therefore be read from the page at the switch, not remembered from an event.
    EXPECT_EQ(kThird, AddressOf(m_pane->GetOwnToolBar()));
    EXPECT_EQ(L"third", std::wstring(View().GetPageTitle(1)));
    // The handle is fetched first because index 1 names no page after the close, and the test must
    // still ask whether that window was destroyed.
    HWND closing = View().GetPageWindow(1);
    m_pane->SendMessage(WM_COMMAND, ID_PANE_CLOSE_TAB);
    EXPECT_EQ(1, View().GetPageCount());
    EXPECT_EQ(1u, m_pane->GetPageMapSize());
    EXPECT_FALSE(::IsWindow(closing));
    EXPECT_TRUE(m_pane->GetCurrentBrowser() == Page(0)->GetWebBrowser());
    EXPECT_EQ(L"about:blank", AddressOf(m_linked));
    // Navigating once more proves that the event sink really moved to the remaining page; the
    // address shown after the close could have come from the switch alone.
    ASSERT_TRUE(Go(0, kWeb));
    EXPECT_EQ(kWeb, AddressOf(m_linked));
}

TEST_F(BrowserTabParentViewTest, TabContextMenuCommands)
{
    // One row after the other on the same pane; tabs are named by letters as they are opened
    // ("+" opens the given number first), and each row gives the tabs left and the active one.
    struct Row
    {
        // index is the tab the menu is opened on and command is the entry picked, with 0 for a
        // menu closed without a choice. An index may deliberately lie outside the tabs.
        const char* name;
        int add;
        int index;
        UINT command;
        const char* tabs;
        char active;
    };
    // The rows depend on their order. The first opens B, C and D beside A and asks to close index
    // 7, which changes nothing. Later "close right of the middle" on index 1 removes C and D; as C
    // was active, B takes over. The new tab is then E, and closing left of index 2 leaves E alone.
    const Row rows[] = {
        {"close a tab that is not there", 3, 7, ID_TAB_CLOSE, "ABCD", 'D'},
        {"select the first", 0, 0, ID_TAB_SELECT, "ABCD", 'A'},
        {"select from the tab list", 0, 3, CPVTabView::kFirstTabCommand + 2, "ABCD", 'C'},
        {"tab list entry past the end", 0, 0, CPVTabView::kFirstTabCommand + 6, "ABCD", 'C'},
        {"close right of the last", 0, 3, ID_TAB_CLOSE_RIGHT, "ABCD", 'C'},
        {"close left of the first", 0, 0, ID_TAB_CLOSE_LEFT, "ABCD", 'C'},
        {"close right of the middle", 0, 1, ID_TAB_CLOSE_RIGHT, "AB", 'B'},
        {"new tab", 0, 0, ID_TAB_NEW, "ABE", 'E'},
        {"close left of the last", 0, 2, ID_TAB_CLOSE_LEFT, "E", 'E'},
        {"close the only tab", 0, 0, ID_TAB_CLOSE, "E", 'E'},
        {"close others of the only tab", 0, 0, ID_TAB_CLOSE_OTHERS, "E", 'E'},
        {"nothing chosen", 3, 0, 0, "EFGH", 'H'},
        {"close others on the first", 0, 0, ID_TAB_CLOSE_OTHERS, "E", 'E'},
        {"close others in the middle", 2, 1, ID_TAB_CLOSE_OTHERS, "I", 'I'},
        {"close the active last", 1, 1, ID_TAB_CLOSE, "I", 'I'},
    };
    m_frame.ShowWindow(SW_HIDE);
    Open();
    // Letters are tied to window handles, not positions, so a row can tell which tab survived.
    // Should the system hand out a handle again, the new tab's assignment replaces the old letter.
    std::map<HWND, char> names;
    char next = 'A';
    // The home tab takes A before the loop, which makes the first tab added by a row B.
    names[View().GetPageWindow(0)] = next++;
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        for (int k = 0; k < r.add; ++k)
        {
            ASSERT_TRUE(m_pane->AddPage() != nullptr);
            // A new page is appended, so the last index is the one just made.
            names[View().GetPageWindow(View().GetPageCount() - 1)] = next++;
        }
        // This is taken after the row's own tabs were added, so it holds exactly the windows the
        // command could close.
        std::vector<HWND> before = Windows();
        ContextMenu(r.index, r.command);
        // The tab made by the command needs its letter before the string is built; looking up an
        // unknown handle in the map would insert a null character.
        if (r.command == ID_TAB_NEW) names[View().GetPageWindow(View().GetPageCount() - 1)] = next++;
        std::string tabs;
        for (HWND h : Windows()) tabs += names[h];
        EXPECT_EQ(r.tabs, tabs);
        EXPECT_EQ(r.active, names[View().GetPageWindow(View().GetActiveIndex())]);
        // The pane's page map must shrink and grow with the tabs, or a closed page would stay
        // registered.
        EXPECT_EQ((size_t)View().GetPageCount(), m_pane->GetPageMapSize());
        std::vector<HWND> after = Windows();
        // A window that was there before must exist exactly when it is still a tab: closed pages
        // are destroyed and the remaining ones are left alone.
        for (HWND h : before)
            EXPECT_EQ(std::find(after.begin(), after.end(), h) != after.end(), ::IsWindow(h) != FALSE);
        // TPM_RETURNCMD makes the menu call return the chosen id instead of posting it as a
        // command, and 0 then means that nothing was picked.
        EXPECT_TRUE(MenuPick::s_flags & TPM_RETURNCMD);
        EXPECT_EQ(ID_TAB_SELECT, (int)::GetMenuItemID(MenuPick::s_shown, 0));
    }
}

TEST_F(BrowserTabParentViewTest, CloseAndNewTabCommandsAndBadCloseMessages)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    // With one tab, nothing closes it.
    m_pane->SendMessage(WM_COMMAND, ID_PANE_CLOSE_TAB);
    // The close message carries the tab index in wParam. Index 0 is valid here, so it is the
    // single remaining tab that makes the pane refuse.
    m_pane->SendMessage(WM_APP_CLOSETAB, 0, 0);
    EXPECT_EQ(1, View().GetPageCount());
    m_pane->SendMessage(WM_COMMAND, ID_PANE_NEW_TAB);
    m_pane->SendMessage(WM_COMMAND, ID_PANE_NEW_TAB);
    ASSERT_EQ(3, View().GetPageCount());
    // Windows are compared instead of counts, so a wrong tab closed or a changed order would show
    // as well.
    std::vector<HWND> before = Windows();
    // As a WPARAM, -1 becomes the largest unsigned value, which a check for negative numbers alone
    // would miss. With three tabs the valid indices are 0 to 2, so 3 is the first one past the
    // end.
    for (WPARAM bad : {(WPARAM)-1, (WPARAM)3, (WPARAM)1000})
    {
        EXPECT_EQ(0, m_pane->SendMessage(WM_APP_CLOSETAB, bad, 0));
        EXPECT_EQ(before, Windows());
    }
    m_pane->SendMessage(WM_APP_CLOSETAB, 1, 0);
    // Closing index 1 takes the middle tab, and its neighbours keep their order.
    EXPECT_EQ((std::vector<HWND>{before[0], before[2]}), Windows());
    EXPECT_EQ(2u, m_pane->GetPageMapSize());
}

TEST_F(BrowserTabParentViewTest, SwitchTabMessageGoesOnToTheTabView)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    AddTabs(3);
    // Starting on the last of three tabs makes the next switch a wrap instead of a plain step.
    ASSERT_EQ(2, View().GetActiveIndex());
    // wParam 1 steps forward, from index 2 round to 0. The later message with wParam 0 steps back,
    // from 0 round to 2.
    m_pane->PostMessage(WM_APP_SWITCHTAB, 1, 0);
    // The message is posted, so it takes effect only while messages are pumped. The wait ends
    // after its time limit too, hence the check that follows it.
    testkit::PumpUntil([&] { return View().GetActiveIndex() == 0; }, 5000);
    EXPECT_EQ(0, View().GetActiveIndex());
    EXPECT_TRUE(m_pane->GetCurrentBrowser() == Page(0)->GetWebBrowser());
    m_pane->PostMessage(WM_APP_SWITCHTAB, 0, 0);
    testkit::PumpUntil([&] { return View().GetActiveIndex() == 2; }, 5000);
    EXPECT_EQ(2, View().GetActiveIndex());
}

TEST_F(BrowserTabParentViewTest, CtrlClickOnALinkOpensANewTabOtherNavigationsStay)
{
    m_frame.ShowWindow(SW_HIDE);
    // flags goes into the browser's navigation call, and newTab says where the address must end
    // up.
    struct Row { const char* name; bool ctrl; long flags; bool newTab; };
    // Of these flags only exactly 0x40 together with Ctrl opens a tab. 0x42 contains the 0x40 bit
    // as well but stays in place, so testing that bit alone would fail the second row.
    const Row rows[] = {
        {"Ctrl and a hyperlink", true, 0x40, true},
        {"Ctrl and script", true, 0x42, false},
        {"Ctrl without flags", true, 0, false},
        {"a hyperlink without Ctrl", false, 0x40, false},
    };
    Open();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        while (View().GetPageCount() > 1) m_pane->ClosePage(View().GetPageCount() - 1);
        // Each row begins with a single tab on kWeb, so the location read at the end tells whether
        // the page moved to kOther.
        ASSERT_TRUE(Go(0, kWeb));
        CBrowserTabPage* page = Page(0);
        // The key is sent as a message to the document window, and the page's Ctrl state follows
        // it. The real keyboard plays no part.
        if (r.ctrl) ::SendMessage(page->GetDocumentWindow(), WM_KEYDOWN, VK_CONTROL, 0);
        ASSERT_EQ(r.ctrl, page->IsCtrlDown());
        CComVariant url(kOther), flags(r.flags);
        page->GetWebBrowser()->Navigate2(&url, &flags, NULL, NULL, NULL);
        if (r.newTab)
        {
            ASSERT_EQ(2, View().GetPageCount());
            ASSERT_TRUE(WaitIdle(Fake(1)));
            // The first browser's navigation has to be cancelled as well as repeated in the new
            // tab, or the address would load in both.
            EXPECT_TRUE(Fake(0)->m_log->Contains(std::wstring(L"navigation cancelled ") + kOther));
            EXPECT_TRUE(Fake(1)->m_log->Contains(std::wstring(L"IWebBrowser2.Navigate2 ") + kOther));
            // The page drops its Ctrl state once the new tab is open. The key may be released over
            // the other tab, and a state left set would turn the next plain click into a new tab.
            EXPECT_FALSE(page->IsCtrlDown());
            CComBSTR location;
            page->GetWebBrowser()->get_LocationURL(&location);
            EXPECT_EQ(kWeb, std::wstring(location));
        }
        else
        {
            ASSERT_TRUE(WaitIdle(Fake(0)));
            EXPECT_EQ(1, View().GetPageCount());
            CComBSTR location;
            page->GetWebBrowser()->get_LocationURL(&location);
            EXPECT_EQ(kOther, std::wstring(location));
        }
        // The two Ctrl rows that open no tab leave the state set. Without this key-up the last
        // row, which expects Ctrl to be up, would start wrongly.
        if (page->IsCtrlDown()) ::SendMessage(page->GetDocumentWindow(), WM_KEYUP, VK_CONTROL, 0);
    }
}

TEST_F(BrowserTabParentViewTest, PrintCommandsReachTheCurrentBrowser)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    m_pane->SendMessage(WM_COMMAND, ID_PAGE_PRINT);
    m_pane->SendMessage(WM_COMMAND, ID_PAGE_PRINT_PREVIEW);
    // ExecWB takes an OLE command id and an option: 6 is print, 7 is print preview and 0 asks for
    // the default behaviour. One log entry for each means that no command was passed on twice.
    EXPECT_EQ(1u, Fake(0)->m_log->Matching(L"IWebBrowser2.ExecWB 6 0").size());
    EXPECT_EQ(1u, Fake(0)->m_log->Matching(L"IWebBrowser2.ExecWB 7 0").size());
}

TEST_F(BrowserTabParentViewTest, BrowserAppCommandsOnlyFromThePanesOwnWindows)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    // Two loads build a history, so the refused Back below can only be due to the sending window
    // and not to having nowhere to go.
    ASSERT_TRUE(Go(0, kWeb));
    ASSERT_TRUE(Go(0, kOther));
    HWND outside = m_linked.m_hWnd;
    // wParam names the window the command came from, and the command sits in the high word of
    // lParam. A result of 0 leaves the command unhandled for others.
    EXPECT_EQ(0, m_pane->SendMessage(WM_APPCOMMAND, (WPARAM)outside, MAKELPARAM(0, APPCOMMAND_BROWSER_BACKWARD)));
    EXPECT_FALSE(Fake(0)->m_log->Contains(L"IWebBrowser2.GoBack"));
    HWND inside = Page(0)->m_hWnd;
    // Even from inside the pane, Home is not taken up, while Backward and Forward return TRUE.
    EXPECT_EQ(0, m_pane->SendMessage(WM_APPCOMMAND, (WPARAM)inside, MAKELPARAM(0, APPCOMMAND_BROWSER_HOME)));
    EXPECT_EQ(TRUE, m_pane->SendMessage(WM_APPCOMMAND, (WPARAM)inside, MAKELPARAM(0, APPCOMMAND_BROWSER_BACKWARD)));
    EXPECT_TRUE(Fake(0)->m_log->Contains(L"IWebBrowser2.GoBack"));
    // Back has to finish loading first, as Forward is possible only once the history position has
    // moved.
    ASSERT_TRUE(WaitIdle(Fake(0)));
    EXPECT_EQ(TRUE, m_pane->SendMessage(WM_APPCOMMAND, (WPARAM)inside, MAKELPARAM(0, APPCOMMAND_BROWSER_FORWARD)));
    EXPECT_TRUE(Fake(0)->m_log->Contains(L"IWebBrowser2.GoForward"));
    ASSERT_TRUE(WaitIdle(Fake(0)));
}

TEST_F(BrowserTabParentViewTest, HidingTheOwnBarHidesItsBandAndMovesTheFeedIndicator)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    int band = (int)::SendMessage(m_pane->GetReBar(), RB_IDTOINDEX, 0xEB00, 0);
    // The style is read from the rebar at every call, so the same lambda shows the band before and
    // after each change.
    auto hidden = [&] {
        REBARBANDINFOW rbbi = {};
        rbbi.cbSize = sizeof(rbbi);
        rbbi.fMask = RBBIM_STYLE;
        ::SendMessage(m_pane->GetReBar(), RB_GETBANDINFOW, band, (LPARAM)&rbbi);
        return (rbbi.fStyle & RBBS_HIDDEN) != 0;
    };
    // Creating the pane may already have reported to the frame; clearing the list leaves just the
    // reports of the two calls below.
    m_frame.indicators.clear();
    m_pane->HideOwnToolBar(true);
    EXPECT_TRUE(hidden());
    m_pane->HideOwnToolBar(false);
    EXPECT_FALSE(hidden());
    // There is one report for each call, false both times, whether the bar is being hidden or
    // shown.
    EXPECT_EQ((std::vector<bool>{false, false}), m_frame.indicators);
    // No feeds on the page: the subscribe button of both bars is indeterminate.
    m_pane->SendMessage(WM_APP_FEEDSTATE, 0, 0);
    EXPECT_TRUE(StateOn(m_linked, ID_SUBSCRIBE_FEED) & TBSTATE_INDETERMINATE);
    EXPECT_TRUE(StateOn(m_pane->GetOwnToolBar(), ID_SUBSCRIBE_FEED) & TBSTATE_INDETERMINATE);
}

// ---- feed item pages

CFeedSiteItem MakeItem(const wchar_t* title, const wchar_t* link, const wchar_t* content, const wchar_t* description)
{
    CFeedSiteItem item;
    // The site title carries tags and an ampersand and the link a query with "&", so a page made
    // from this item passes through both tag removal and escaping.
    item.m_site.SetTitle(L"<b>Site</b> & co");
    item.m_site.SetLink(L"http://site.test/?a=1&b=2");
    item.m_item.SetTitle(title);
    item.m_item.SetLink(link);
    item.m_item.SetContent(content);
    item.m_item.SetDescription(description);
    return item;
}

std::string ReadBytes(const std::wstring& path)
{
    // The file is read as raw bytes because the tests check the byte order mark and the encoding
    // themselves.
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

std::wstring Utf8ToWide(const std::string& bytes)
{
    // The first call has no output buffer and so just returns the length needed. The input length
    // is passed explicitly, so no terminator is counted, and empty input yields 0 and an empty
    // string.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), NULL, 0);
    std::wstring text(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), &text[0], n);
    return text;
}

TEST_F(BrowserTabParentViewTest, ItemPageFileNamesNeverOverwriteAnEarlierPage)
{
    m_frame.ShowWindow(SW_HIDE);
    // The third field of SYSTEMTIME is the day of the week, so the 4 does not appear in the name.
    // Year, month, day, hour, minute and second give 20260101120005.
    SYSTEMTIME st = {2026, 1, 4, 1, 12, 0, 5, 0};
    std::wstring first = CBrowserTabParentView::ItemPagePath(m_temp.Path().c_str(), st).GetString();
    EXPECT_EQ(m_temp / L"20260101120005.html", first);
    // Writing the file takes the name. A second item in the same second must then get -1, and once
    // that exists too, -2.
    ASSERT_TRUE(m_temp.WriteFile(L"20260101120005.html", "x"));
    EXPECT_EQ(m_temp / L"20260101120005-1.html",
              std::wstring(CBrowserTabParentView::ItemPagePath(m_temp.Path().c_str(), st)));
    ASSERT_TRUE(m_temp.WriteFile(L"20260101120005-1.html", "x"));
    EXPECT_EQ(m_temp / L"20260101120005-2.html",
              std::wstring(CBrowserTabParentView::ItemPagePath(m_temp.Path().c_str(), st)));
}

TEST_F(BrowserTabParentViewTest, OpenItemWritesTheItemPageAndShowsItRestricted)
{
    m_frame.ShowWindow(SW_HIDE);
    // shown must appear in the written page and hidden must not.
    struct Row { const char* name; const wchar_t* content; const wchar_t* description; const wchar_t* shown; const wchar_t* hidden; };
    const Row rows[] = {
        {"content wins", L"<p>the content</p>", L"<p>the description</p>", L"<p>the content</p>", L"the description"},
        {"description when no content", L"", L"<p>the <i>description</i></p>", L"<p>the <i>description</i></p>", L"$description$"},
    };
    Open();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        CFeedSiteItem item = MakeItem(L"A \"quoted\" <b>title</b> & more", L"http://item.test/?x=1&y=\"2\"", r.content,
                                      r.description);
        // The counter keeps growing from row to row, so the test compares with its value just
        // before the message.
        int panes = m_frame.browserPaneShown;
        EXPECT_EQ(0, m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item));
        EXPECT_EQ(panes + 1, m_frame.browserPaneShown);
        CBrowserTabPage* page = Page(0);
        std::wstring path = page->GetItemPageUrl().GetString();
        // A result of 0 means that the path starts with the temporary folder; a path elsewhere
        // gives another position or npos.
        ASSERT_EQ(0u, path.find(m_temp.Path()));
        std::string bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 3u);
        // These three bytes are the UTF-8 byte order mark. They are cut off before decoding so
        // that they do not turn up as a character in the text.
        EXPECT_EQ("\xEF\xBB\xBF", bytes.substr(0, 3));
        std::wstring html = Utf8ToWide(bytes.substr(3));
        // The titles' tags are removed and the rest goes in as text; the links as attribute values.
        EXPECT_NE(std::wstring::npos, html.find(L"<title>A \"quoted\" title &amp; more</title>"));
        // Inside the attribute each quote of the link becomes &quot;, as a plain one would end the
        // value after y=. In the link's text the quotes may stay as they are.
        EXPECT_NE(std::wstring::npos,
                  html.find(L"<a href=\"http://item.test/?x=1&amp;y=&quot;2&quot;\">A \"quoted\" title &amp; more</a>"));
        EXPECT_NE(std::wstring::npos, html.find(L"・・・<a href=\"http://site.test/?a=1&amp;b=2\">Site &amp; co</a>"));
        EXPECT_NE(std::wstring::npos, html.find(r.shown));
        EXPECT_EQ(std::wstring::npos, html.find(r.hidden));
        EXPECT_EQ(std::wstring::npos, html.find(L"$ITEMLINK$"));
        // The page keeps the title as plain text: its tags are gone, but the "&" is not escaped,
        // since a tab label would show the escape literally.
        EXPECT_EQ(L"A \"quoted\" title & more", std::wstring(page->GetItemTitle()));
        ASSERT_TRUE(WaitIdle(Fake(0)));
        EXPECT_TRUE(Fake(0)->m_log->Contains(L"IWebBrowser2.Navigate2 " + path));
        EXPECT_TRUE(page->IsRestricted());
        // The address shows the item's link, not the file.
        EXPECT_EQ(L"http://item.test/?x=1&y=\"2\"", AddressOf(m_linked));
        EXPECT_EQ(L"A \"quoted\" title & more", std::wstring(View().GetPageTitle(0)));
        // An item page makes the clip button indeterminate, where a web page leaves it enabled.
        EXPECT_EQ(TBSTATE_INDETERMINATE,
                  View().GetBarButtonState(IDC_PVTAB_CLIP) & (TBSTATE_ENABLED | TBSTATE_INDETERMINATE));
    }
}

// One tag of a written page: its lower-case name ("/name" for an end tag) and its attributes, each
// value as written between double quotes; quoted is false when any value stood without them.
struct PageTag
{
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    // A tag without attributes, or with a bare name such as "checked", keeps true; just an
    // unquoted value clears it.
    bool quoted = true;
};

std::vector<PageTag> TagsOf(const std::wstring& html)
{
    // The scanner takes every "<" as the start of a tag, so it relies on the page escaping that
    // character in text. For example, <a href="u"> gives the name "a" and one attribute, href with
    // the value u.
    std::vector<PageTag> tags;
    size_t i = 0;
    while ((i = html.find(L'<', i)) != std::wstring::npos)
    {
        ++i;
        PageTag tag;
        while (i < html.size() && !iswspace(html[i]) && html[i] != L'>') tag.name += (wchar_t)towlower(html[i++]);
        for (;;)
        {
            while (i < html.size() && iswspace(html[i])) ++i;
            // The index stays on the ">", and the next search for "<" moves past it. Text that
            // ends inside a tag ends the loop too.
            if (i >= html.size() || html[i] == L'>') break;
            // Each round moves forward, by at least one character of the name or by stepping over
            // the "=", so malformed tags cannot hold the loop up.
            std::wstring name, value;
            while (i < html.size() && !iswspace(html[i]) && html[i] != L'=' && html[i] != L'>')
                name += (wchar_t)towlower(html[i++]);
            if (i < html.size() && html[i] == L'=')
            {
                ++i;
                if (i < html.size() && html[i] == L'"')
                {
                    // A missing closing quote gives npos. The length computed from it is then far
                    // too large and substr cuts it to the rest of the text, and the index jumps to
                    // the end, which stops both loops.
                    const size_t end = html.find(L'"', i + 1);
                    value = html.substr(i + 1, end - i - 1);
                    i = end == std::wstring::npos ? html.size() : end + 1;
                }
                else
                {
                    // Once cleared, the flag is not set again, so one bare value marks the whole
                    // tag.
                    tag.quoted = false;
                    while (i < html.size() && !iswspace(html[i]) && html[i] != L'>') value += html[i++];
                }
            }
            tag.attributes.emplace_back(name, value);
        }
        tags.push_back(tag);
    }
    return tags;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) c = (wchar_t)towlower(c);
    return text;
}

TEST_F(BrowserTabParentViewTest, HostileFeedTextOnTheItemPageStaysInert)
{
    m_frame.ShowWindow(SW_HIDE);
    struct Row
    {
        const char* name;
        const wchar_t* title;
        const wchar_t* link;
        const wchar_t* siteLink;
        const wchar_t* description;
        const wchar_t* kept;  // what the page still shows of it
    };
    // The rows show three ways of disarming text: removal, as with the script and all it holds;
    // repair, where "<td><i>cell" gets its missing end tags in the right order; and rewriting,
    // where a backtick in an address becomes %60 but is dropped from title and alt. The last row
    // needs the placeholders to be filled in a single pass, so that inserted text is not searched
    // again.
    const Row rows[] = {
        {"script", L"T", L"http://ok.test/", L"http://ok.test/", L"<p>before<script>alert(1)</script>after</p>",
         L"<p>beforeafter</p>"},
        {"event attributes", L"T", L"http://ok.test/", L"http://ok.test/",
         L"<img src=\"http://ok.test/i.png\" onerror=\"alert(1)\"><b onmouseover=alert(1)>b</b>",
         L"<img src=\"http://ok.test/i.png\"><b>b</b>"},
        {"local and share pictures", L"T", L"http://ok.test/", L"http://ok.test/",
         L"<img src=\"file://host/share/x\"><img src=\"\\\\host\\share\\y\"><img src=\"//host/z\">ok",
         L"<img><img><img>ok"},
        {"script and local links", L"T", L"javascript:alert(1)", L"file://host/share/x",
         L"<a href=\"javascript:alert(1)\">j</a><a href=\"vbscript:msgbox(1)\">v</a><a href=\"file:///C:/x\">f</a>",
         L"<a>j</a><a>v</a><a>f</a>"},
        {"meta refresh", L"T", L"http://ok.test/", L"http://ok.test/",
         L"<meta http-equiv=\"refresh\" content=\"0;url=file:///C:/x\">text", L"text"},
        {"end tags the text never opened", L"T", L"http://ok.test/", L"http://ok.test/",
         L"</div></div></td></table></h3></body></html><b>bold", L"<b>bold</b>"},
        {"elements the text leaves open", L"T", L"http://ok.test/", L"http://ok.test/",
         L"<div><table><tr><td><i>cell", L"<div><table><tr><td><i>cell</i></td></tr></table></div>"},
        {"backticks", L"T", L"http://ok.test/`x", L"http://ok.test/",
         L"<a title=\"x`y\" href=\"http://ok.test/`a\">z</a><img alt=\"&#96;&#96;onerror=alert(1)\">",
         L"<a title=\"xy\" href=\"http://ok.test/%60a\">z</a><img alt=\"onerror=alert(1)\">"},
        {"titles", L"1 < 2 </title><script>alert(1)</script> & \"q\"", L"http://ok.test/\" onmouseover=\"alert(1)",
         L"http://ok.test/", L"d", L"&amp; \"q\""},
        {"a description that spells a placeholder", L"T", L"http://ok.test/", L"http://ok.test/",
         L"$ITEMLINK$ $TITLE$", L"$ITEMLINK$ $TITLE$"},
    };
    Open();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // The content is left empty so that the page is built from the description.
        CFeedSiteItem item = MakeItem(r.title, r.link, L"", r.description);
        // MakeItem gives every item the same site link, so the row's own is put in before the item
        // is sent.
        item.m_site.SetLink(r.siteLink);
        // The message is sent, not posted, so the local item outlives its handling, and the file
        // is complete when the call returns. This test reads the file alone and does not wait for
        // the browser.
        ASSERT_EQ(0, m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item));
        const std::wstring path = Page(0)->GetItemPageUrl().GetString();
        const std::string bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 3u);
        const std::wstring html = Utf8ToWide(bytes.substr(3));
        EXPECT_NE(std::wstring::npos, html.find(r.kept)) << std::string(bytes);
        // The banned words are looked for in lower case, so a differently written "JavaScript:"
        // would be found too.
        const std::wstring lower = Lower(html);
        for (const wchar_t* banned : {L"<script", L"javascript:", L"vbscript:", L"file:", L"\\\\host", L"refresh"})
            EXPECT_EQ(std::wstring::npos, lower.find(banned)) << std::string(bytes);
        // Tag by tag: no handler, every value quoted and free of backticks, addresses web only,
        // and the body's elements close in order without closing one the page opened itself.
        std::vector<std::wstring> open;
        // Nesting is followed inside the body only. The quoting, handler and address checks apply
        // to the head's tags as well.
        bool inBody = false;
        // The page has two meta tags of its own, so a third would have come from the feed's text.
        int metas = 0;
        for (const PageTag& tag : TagsOf(html))
        {
            SCOPED_TRACE(std::string(tag.name.begin(), tag.name.end()));
            EXPECT_TRUE(tag.quoted);
            if (tag.name == L"meta") ++metas;
            for (const auto& a : tag.attributes)
            {
                // The value 0 means that the name begins with "on", as event handlers do; an "on"
                // further inside a name is allowed.
                EXPECT_NE(0u, a.first.find(L"on"));
                EXPECT_EQ(std::wstring::npos, a.second.find(L'`'));
                if (a.first == L"href" || a.first == L"src") {
                    // An empty value is accepted, because a refused link may leave its attribute
                    // standing without an address.
                    EXPECT_TRUE(a.second.empty() || a.second.find(L"http://") == 0 || a.second.find(L"https://") == 0)
                        << std::string(a.second.begin(), a.second.end());
                }
            }
            if (tag.name == L"body") { inBody = true; continue; }
            // At this point everything opened in the body, by the page or by the text, must have
            // been closed.
            if (tag.name == L"/body") { inBody = false; EXPECT_TRUE(open.empty()); continue; }
            // Elements such as hr and img have no end tag. On the stack they would make the next
            // end tag look wrong.
            if (!inBody || tag.name == L"hr" || tag.name == L"br" || tag.name == L"img" || tag.name == L"wbr") continue;
            if (tag.name[0] != L'/') { open.push_back(tag.name); continue; }
            // Fatal, since reading the last entry of an empty vector below would be undefined
            // behaviour.
            ASSERT_FALSE(open.empty()) << "an end tag nothing opened";
            EXPECT_EQ(open.back(), tag.name.substr(1));
            open.pop_back();
        }
        EXPECT_EQ(2, metas);
        EXPECT_NE(std::wstring::npos, html.rfind(L"</body>\n</html>"));
    }
}

// Every page the pane wrote stays restricted: going back to it, or to an older item's page, after
// a web page had lifted the restrictions, takes them up again before it loads.
TEST_F(BrowserTabParentViewTest, EveryItemPageIsRestrictedWhereverItIsReachedFrom)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    CFeedSiteItem first = MakeItem(L"First", L"http://item.test/1", L"<p>one</p>", L"");
    CFeedSiteItem second = MakeItem(L"Second", L"http://item.test/2", L"<p>two</p>", L"");
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&first);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    // The path is saved now because the second item will replace it in the same tab.
    const std::wstring one = Page(0)->GetItemPageUrl().GetString();
    ASSERT_TRUE(Page(0)->IsRestricted());
    const DWORD before = Page(0)->GetDownloadControl();
    // The restriction is checked in the browser's download control as well as in IsRestricted, so
    // a state that is recorded but not applied would be noticed.
    ASSERT_NE(0u, before & CBrowserTabPage::kNoScripts);
    // A web page lifts them; Back to the item page takes them up again.
    CComVariant web(L"http://web.test/page.html");
    Page(0)->GetWebBrowser()->Navigate2(&web, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    // If the web page had not lifted the restrictions, finding them after Back would prove
    // nothing.
    ASSERT_FALSE(Page(0)->IsRestricted());
    // Back loads the item page without any item message, so the restriction has to follow from the
    // address being loaded.
    ASSERT_EQ(S_OK, Page(0)->GetWebBrowser()->GoBack());
    ASSERT_TRUE(WaitIdle(Fake(0)));
    EXPECT_TRUE(Page(0)->IsRestricted());
    EXPECT_NE(0u, Page(0)->GetDownloadControl() & CBrowserTabPage::kNoScripts);
    // A second item in the same tab; the first one's page, reached again, is restricted too.
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&second);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    ASSERT_NE(one, std::wstring(Page(0)->GetItemPageUrl()));
    Page(0)->GetWebBrowser()->Navigate2(&web, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    ASSERT_FALSE(Page(0)->IsRestricted());
    // The same file is reached once as a file URL and once as a plain path, and both spellings
    // must be recognised.
    for (const std::wstring& url : {L"file:///" + one, one})
    {
        SCOPED_TRACE(std::string(url.begin(), url.end()));
        CComVariant older(url.c_str());
        Page(0)->GetWebBrowser()->Navigate2(&older, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(WaitIdle(Fake(0)));
        EXPECT_TRUE(Page(0)->IsRestricted());
        EXPECT_NE(0u, Page(0)->GetDownloadControl() & CBrowserTabPage::kNoScripts);
        // A web page in between lifts the restrictions again, so the second spelling cannot pass
        // on what the first one left behind.
        Page(0)->GetWebBrowser()->Navigate2(&web, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(WaitIdle(Fake(0)));
    }
    // The rule is the folder's, and the folder's only.
    EXPECT_TRUE(IsPageInFolder((L"file:///" + one).c_str(), m_temp.Path().c_str()));
    // Paths are judged after ".." is resolved: sub\..\x.html lies in the folder, while ..\x.html
    // on the next line lies above it.
    EXPECT_TRUE(IsPageInFolder((m_temp / L"sub\\..\\x.html").c_str(), m_temp.Path().c_str()));
    EXPECT_FALSE(IsPageInFolder((m_temp / L"..\\x.html").c_str(), m_temp.Path().c_str()));
    // This folder's name merely begins with the temporary folder's name. Comparing the beginnings
    // without a separator after the folder would wrongly accept it.
    EXPECT_FALSE(IsPageInFolder((m_temp.Path() + L"2\\x.html").c_str(), m_temp.Path().c_str()));
    EXPECT_FALSE(IsPageInFolder(L"http://web.test/page.html", m_temp.Path().c_str()));
    // An empty folder name contains no page; as a prefix it would match every path.
    EXPECT_FALSE(IsPageInFolder(one.c_str(), L""));
}

TEST_F(BrowserTabParentViewTest, OpenItemInANewTabLeavesTheFirstItemsPageAlone)
{
    m_frame.ShowWindow(SW_HIDE);
    m_option.SetOpenNewTab(TRUE);
    Open();
    CFeedSiteItem first = MakeItem(L"First", L"http://item.test/1", L"<p>one</p>", L"");
    CFeedSiteItem second = MakeItem(L"Second", L"http://item.test/2", L"<p>two</p>", L"");
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&first);
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&second);
    // The home tab stays and each of the two items gets a tab of its own, which makes three.
    ASSERT_EQ(3, View().GetPageCount());
    std::wstring one = Page(1)->GetItemPageUrl().GetString();
    std::wstring two = Page(2)->GetItemPageUrl().GetString();
    EXPECT_NE(one, two);
    // The second item follows at once, probably within the same second, so reading both files
    // shows that the later page did not overwrite the earlier one. The searched text is ASCII and
    // reads the same in UTF-8.
    EXPECT_NE(std::string::npos, ReadBytes(one).find("<p>one</p>"));
    EXPECT_NE(std::string::npos, ReadBytes(two).find("<p>two</p>"));
    EXPECT_TRUE(Page(0)->GetItemPageUrl().IsEmpty());
    ASSERT_TRUE(WaitIdle(Fake(1)));
    ASSERT_TRUE(WaitIdle(Fake(2)));

    // Back on the first item's tab, shown from its file URL: the item's link is the address.
    CComVariant url((L"file:///" + one).c_str());
    Page(1)->GetWebBrowser()->Navigate2(&url, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(WaitIdle(Fake(1)));
    // The navigation ran while the third tab was active, so the link and title checked below have
    // to be worked out at the switch.
    View().ShowPage(1);
    testkit::PumpPending();
    EXPECT_EQ(L"http://item.test/1", AddressOf(m_pane->GetOwnToolBar()));
    EXPECT_EQ(L"First", std::wstring(View().GetPageTitle(1)));
}

// The texts of the address box's list, first to last.
std::vector<std::wstring> HistoryOf(CBrowserToolBar& bar)
{
    std::vector<std::wstring> texts;
    HWND hBox = bar.GetAddressBox();
    // On an error the count is negative, and the loop then yields an empty list.
    const int count = (int)::SendMessage(hBox, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
    {
        // The buffer is cleared for each entry, so a failed read gives an empty text and not the
        // previous entry. Texts beyond the buffer's length are cut.
        wchar_t text[1024] = {};
        COMBOBOXEXITEMW item = {};
        // The address box is an extended combo box, whose entries are read by index through
        // CBEM_GETITEMW into the caller's buffer.
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = 1024;
        ::SendMessage(hBox, CBEM_GETITEMW, 0, (LPARAM)&item);
        texts.push_back(text);
    }
    return texts;
}

// A tab that showed item A and then item B and goes Back shows A's page: the address, the title
// and the tab switched to later are A's, not those of the latest item.
TEST_F(BrowserTabParentViewTest, BackToAnEarlierItemPageShowsThatItemsLinkAndTitle)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    CFeedSiteItem first = MakeItem(L"First", L"http://item.test/1", L"<p>one</p>", L"");
    CFeedSiteItem second = MakeItem(L"Second", L"http://item.test/2", L"<p>two</p>", L"");
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&first);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&second);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    ASSERT_EQ(1, View().GetPageCount());
    EXPECT_EQ(L"http://item.test/2", AddressOf(m_linked));
    EXPECT_EQ(L"Second", std::wstring(View().GetPageTitle(0)));

    // Going back sends no item message, so the pane must find the first item again from the page
    // that is loaded.
    ASSERT_EQ(S_OK, Page(0)->GetWebBrowser()->GoBack());
    ASSERT_TRUE(WaitIdle(Fake(0)));
    EXPECT_EQ(L"http://item.test/1", AddressOf(m_linked));
    EXPECT_EQ(L"First", std::wstring(View().GetPageTitle(0)));

    // Another tab and back: the tab is looked at afresh, by where it is.
    ASSERT_TRUE(m_pane->AddPage() != nullptr);
    // The new page finishes loading before the switch, so its late events cannot be mistaken for
    // the effect of switching.
    ASSERT_TRUE(WaitIdle(Fake(1)));
    View().ShowPage(1);
    testkit::PumpPending();
    View().ShowPage(0);
    testkit::PumpPending();
    EXPECT_EQ(L"http://item.test/1", AddressOf(m_pane->GetOwnToolBar()));
    EXPECT_EQ(L"First", std::wstring(View().GetPageTitle(0)));

    // Going forward checks the other direction: finding the first item again must not have lost
    // the second.
    ASSERT_EQ(S_OK, Page(0)->GetWebBrowser()->GoForward());
    ASSERT_TRUE(WaitIdle(Fake(0)));
    EXPECT_EQ(L"http://item.test/2", AddressOf(m_linked));
    EXPECT_EQ(L"Second", std::wstring(View().GetPageTitle(0)));
}

// An item's link that is no web address is neither shown nor kept in the address box's list,
// from where a later choice would navigate a tab without the item page's restrictions.
TEST_F(BrowserTabParentViewTest, AnItemsLinkThatIsNoWebAddressStaysOutOfTheAddressBox)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    // The last link looks like a web address but contains a control character. The escape \x01
    // ends before the "x", which is no hexadecimal digit.
    const wchar_t* links[] = {L"javascript:alert(document.cookie)", L"file:///c:/windows/win.ini",
                              L"\\\\server\\share\\x.html", L"http://item.test/\x01x"};
    for (const wchar_t* link : links)
    {
        // PrintToString writes the control character in escaped form, which keeps the trace
        // readable.
        SCOPED_TRACE(testing::PrintToString(std::wstring(link)));
        CFeedSiteItem item = MakeItem(L"Item", link, L"<p>x</p>", L"");
        m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item);
        ASSERT_TRUE(WaitIdle(Fake(0)));
        // The box stays empty instead of falling back to the path of the written file.
        EXPECT_EQ(L"", AddressOf(m_linked));
        EXPECT_EQ(L"", AddressOf(m_pane->GetOwnToolBar()));
        for (CBrowserToolBar* bar : {&m_linked, &m_pane->GetOwnToolBar()})
        {
            const std::vector<std::wstring> kept = HistoryOf(*bar);
            // An empty box is not enough, since a refused link could still sit in the drop-down
            // list; the lists of both bars are searched for it.
            EXPECT_EQ(kept.end(), std::find(kept.begin(), kept.end(), std::wstring(link)));
        }
    }
    // A web link is shown and kept as the browser reads it.
    CFeedSiteItem item = MakeItem(L"Item", L" http://item.test/a\tb ", L"<p>x</p>", L"");
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    EXPECT_EQ(L"http://item.test/ab", AddressOf(m_linked));
    const std::vector<std::wstring> kept = HistoryOf(m_linked);
    EXPECT_NE(kept.end(), std::find(kept.begin(), kept.end(), L"http://item.test/ab"));
}

// An item page that cannot be written (its folder gone, a full disk) is not navigated to: the
// tab shows an empty page, not a missing or cut file.
TEST_F(BrowserTabParentViewTest, AnItemPageThatCannotBeWrittenIsNotShown)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    // This subfolder is never created, so writing there fails while the test's own folder stays
    // usable.
    const std::wstring gone = m_temp.Path() + L"\\gone";
    m_frame.tempFolder = gone.c_str();
    CFeedSiteItem item = MakeItem(L"Item", L"http://item.test/1", L"<p>x</p>", L"");
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    // The log keeps the navigations in order, so the last entry shows where the tab ended up.
    const auto navigations = Fake(0)->m_log->Matching(L"IWebBrowser2.Navigate2 ");
    ASSERT_FALSE(navigations.empty());
    EXPECT_EQ(0u, navigations.back().find(L"IWebBrowser2.Navigate2 about:blank")) << navigations.back();
    // The earlier entries are checked too, as a brief visit to the missing file before the empty
    // page would also be wrong.
    for (const std::wstring& n : navigations) EXPECT_EQ(std::wstring::npos, n.find(gone)) << n;
    // The restrictions belong to pages in the item folder, and the empty page is not one of them.
    EXPECT_FALSE(Page(0)->IsRestricted());
    EXPECT_EQ(L"", AddressOf(m_linked));
}

TEST_F(BrowserTabParentViewTest, OpenItemNeedsAnItemAndAFrame)
{
    m_frame.ShowWindow(SW_HIDE);
    Open(false);
    CFeedSiteItem item = MakeItem(L"T", L"http://item.test/", L"c", L"d");
    EXPECT_EQ(0, m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item));
    // A null item must be ignored like the valid one before it, without being read.
    EXPECT_EQ(0, m_pane->SendMessage(WM_APP_OPENITEM, 0, 0));
    EXPECT_TRUE(Page(0)->GetItemPageUrl().IsEmpty());
    WIN32_FIND_DATAW data;
    // An empty page address could hide a file written anyway, so the folder is searched as well.
    // With no match the search returns INVALID_HANDLE_VALUE, and there is a handle to close only
    // if the test has failed.
    HANDLE find = ::FindFirstFileW((m_temp / L"*.html").c_str(), &data);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find);
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
}

TEST_F(BrowserTabParentViewTest, DestroyingThePaneDeletesEveryPage)
{
    m_frame.ShowWindow(SW_HIDE);
    Open();
    AddTabs(3);
    // The handles are collected first, because the tab view can no longer be asked for them after
    // its window is gone.
    std::vector<HWND> pages = Windows();
    m_pane->DestroyWindow();
    for (HWND h : pages) EXPECT_FALSE(::IsWindow(h));
    // Destroying the window must also empty the page map and end the event subscription, while the
    // pane object itself lives on.
    EXPECT_EQ(0u, m_pane->GetPageMapSize());
    EXPECT_FALSE(m_pane->IsAdvised());
}

} // namespace
