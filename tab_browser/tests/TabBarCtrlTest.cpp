// The tab bar's own buttons and menus under Xvfb with the fake control: the two ids above 65535
// through the toolbar's messages, the clip actions with their pictures, tips and menu, the tab
// menu (a new tab beside the tabs, a tab's commands to the container), a group tab's menu and its
// per-tab buttons, and the clip button's state from the active page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "AnchorData.h"
#include "BarMenu.h"
#include "FakeFixtures.h"
#include "MessagePump.h"
#include "TabBrowserWnd.h"
#include "TabTestSupport.h"
#include "TempFolder.h"

using namespace tabtest;
using testkit::CFakeWebBrowser;

namespace {

// Stands in for the popup menu and drives a real tab container by sending its bar the messages
// that clicks and drop-downs would produce. Track records each menu and answers with a preset
// command, so no test waits for a user. A test sets pick, and sometimes inside, before it sends
// the message, then compares the recorded labels, checks and position with what it expects. The
// records are static because the tracker is a plain function pointer, so the fixture resets the
// shared state between tests and puts the former tracker back.
struct TabMenuPick
{
    static UINT pick;
    static int calls;
    static std::vector<std::wstring> items;
    static std::vector<bool> checked;
    static POINT at;
    static std::function<void()> inside;  // runs while the menu is up
    // The return value plays the user's choice: 0 stands for a dismissed menu, anything else for
    // the command picked. x and y are screen coordinates.
    static UINT CALLBACK Track(HMENU hMenu, UINT, int x, int y, HWND)
    {
        ++calls;
        // Runs before the items are read and before the pick is returned, so whatever it does to
        // the tabs has happened by the time the bar learns the choice.
        if (inside)
            inside();
        // Emptied on each call, so the two lists describe the latest menu only, while calls goes
        // on counting.
        items.clear();
        checked.clear();
        at.x = x;
        at.y = y;
        for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
            // An item without text, such as a separator, would be recorded as an empty string, so
            // the expected lists in the tests also prove that there is none.
            WCHAR text[256] = L"";
            ::GetMenuStringW(hMenu, i, text, 256, MF_BYPOSITION);
            items.push_back(text);
            checked.push_back((::GetMenuState(hMenu, i, MF_BYPOSITION) & MF_CHECKED) != 0);
        }
        return pick;
    }
};
UINT TabMenuPick::pick = 0;
int TabMenuPick::calls = 0;
std::vector<std::wstring> TabMenuPick::items;
std::vector<bool> TabMenuPick::checked;
POINT TabMenuPick::at = {};
std::function<void()> TabMenuPick::inside;

class TabBarCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(L"http://bar.test/a", L"<title>A</title><p>a");
        testkit::CFakeFixtures::Register(L"http://bar.test/b", L"<title>B</title><p>b");
        RECT rc;
        recorder.GetClientRect(&rc);
        container.Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                         (HMENU)(UINT_PTR)4098);
        ASSERT_TRUE(container.IsWindow());
        container.SetDataFolder(folder.Path().c_str());
        previous = SetBarMenuTracker(TabMenuPick::Track);
        // The statics outlive a test, so a pick or a count left by the previous one would leak
        // into this one.
        TabMenuPick::pick = 0;
        TabMenuPick::calls = 0;
    }
    void TearDown() override
    {
        // TearDown also runs when the ASSERT in SetUp has failed, and then there is no window to
        // destroy.
        if (container.IsWindow())
            container.DestroyWindow();
        SetBarMenuTracker(previous);
        // The function may hold references to locals of a test that is over.
        TabMenuPick::inside = nullptr;
    }
    CTabBarCtrl& Bar() { return container.GetTabBar(); }
    // Opens a tab, makes it the active one and returns its index once the page has loaded, so that
    // later checks don't race with the load. It uses EXPECT because gtest's ASSERT macros can't be
    // used in a function that returns a value.
    int Open(LPCWSTR url)
    {
        const int index = container.InsertTab((UINT)-1, url, &GUID_NULL);
        container.SelectTab(index);
        CComPtr<IWebBrowser2> browser;
        container.GetBrowser(index)->GetWebBrowser(&browser);
        EXPECT_TRUE(WaitLoaded(FakeOf(browser), url));
        return index;
    }
    DWORD State(int id) { return (DWORD)Bar().SendMessage(TB_GETSTATE, id, 0); }
    // Asks the bar for a tip as a tooltip control would, and returns the text, or an empty string
    // if the bar gives no string resource.
    std::wstring Tip(UINT_PTR id)
    {
        NMTTDISPINFOW info = {};
        info.hdr.code = TTN_GETDISPINFOW;
        info.hdr.idFrom = id;
        Bar().SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
        // A value that passes IS_INTRESOURCE is a string id, not a pointer, and has to be loaded
        // from the module named in hinst.
        if (info.lpszText == NULL || !IS_INTRESOURCE(info.lpszText))
            return L"";
        WCHAR text[256] = L"";
        ::LoadStringW(info.hinst, (UINT)(UINT_PTR)info.lpszText, text, 256);
        return text;
    }
    // The item rectangle is in the tab control's client coordinates, while WM_CONTEXTMENU carries
    // screen coordinates, hence the conversion.
    POINT TabCenter(int i)
    {
        RECT rc = {};
        container.GetTabCtrl().SendMessage(PVTCM_GETITEMRECT, i, (LPARAM)&rc);
        POINT pt = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
        container.GetTabCtrl().ClientToScreen(&pt);
        return pt;
    }
    // The bar gets the message with the tab control named in wParam as the window that was
    // clicked.
    void RightClick(POINT screen)
    {
        Bar().SendMessage(WM_CONTEXTMENU, (WPARAM)container.GetTabCtrl().m_hWnd, MAKELPARAM(screen.x, screen.y));
    }

    // Declared first, so it is in place before the container is built and goes only after the
    // container has gone.
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder folder;
    CRecorderWindow recorder;
    CTabBrowserWnd container;
    PFN_TRACKBARMENU previous = NULL;
};

TEST_F(TabBarCtrlTest, FourButtonsWithTheTwoIdsAbove65535ReachedThroughToolbarMessages)
{
    // 106496 is 65536 + 40960, so an id cut to 16 bits would come back as 40960 and fail the
    // comparison. The loop checks both directions, from position to id and from id to position.
    const int ids[] = { 106496, 32787, 106497, 32809 };
    ASSERT_EQ(4, (int)Bar().SendMessage(TB_BUTTONCOUNT));
    for (int i = 0; i < 4; ++i) {
        TBBUTTON button = {};
        Bar().SendMessage(TB_GETBUTTON, i, (LPARAM)&button);
        EXPECT_EQ(ids[i], button.idCommand) << i;
        EXPECT_EQ(i, (int)Bar().SendMessage(TB_COMMANDTOINDEX, ids[i], 0)) << i;
    }
    EXPECT_TRUE(State(106497) & TBSTATE_INDETERMINATE);
    // TB_SETSTATE replaces the whole state, so the button is plainly enabled before the check is
    // added through its own message.
    Bar().SendMessage(TB_SETSTATE, 106496, MAKELONG(TBSTATE_ENABLED, 0));
    Bar().SendMessage(TB_CHECKBUTTON, 106496, MAKELONG(TRUE, 0));
    EXPECT_TRUE(Bar().SendMessage(TB_ISBUTTONCHECKED, 106496, 0));
    // The tab control still lies over its own placeholder.
    RECT rcPlace = {}, rcTabs = {};
    Bar().SendMessage(TB_GETRECT, 106497, (LPARAM)&rcPlace);
    container.GetTabCtrl().GetWindowRect(&rcTabs);
    // GetWindowRect gives screen coordinates and TB_GETRECT the bar's own, so one has to be
    // converted before the edges can be compared.
    Bar().ScreenToClient(&rcTabs);
    EXPECT_EQ(rcPlace.left, rcTabs.left);
    EXPECT_EQ(rcPlace.right, rcTabs.right);
    EXPECT_EQ(L"Link list", Tip(32787));
}

TEST_F(TabBarCtrlTest, EachClipActionHasItsPictureAndTip)
{
    // The action in force before anything has been set.
    EXPECT_EQ(32821u, Bar().GetClipAction());
    struct Case { DWORD action; int image; const wchar_t* tip; } cases[] = {
        { 32819, 0, L"The range specified from the present page is clipped as Pivlet." },
        { 32820, 1, L"The link of the range specified from the present page is taken out." },
        { 32821, 2, L"The link of the range specified from the present page is tab-ized." },
        { 32781, 3, L"The link of the range specified from the present page is formed into a group tab." },
    };
    for (const Case& c : cases) {
        Bar().SetClipAction(c.action);
        EXPECT_EQ(c.action, Bar().GetClipAction());
        // Without TBIF_BYINDEX the toolbar takes wParam as a command id, so the large id is used
        // here too.
        TBBUTTONINFOW info = { sizeof info, TBIF_IMAGE };
        Bar().SendMessage(TB_GETBUTTONINFOW, 106496, (LPARAM)&info);
        // The picture's index in the clip list (the toolbar may keep the list apart).
        EXPECT_EQ(c.image, LOWORD(info.iImage)) << c.action;
        EXPECT_EQ(c.tip, Tip(106496)) << c.action;
    }
    // Another id is only kept.
    Bar().SetClipAction(12345);
    EXPECT_EQ(12345u, Bar().GetClipAction());
    TBBUTTONINFOW info = { sizeof info, TBIF_IMAGE };
    Bar().SendMessage(TB_GETBUTTONINFOW, 106496, (LPARAM)&info);
    // 3 is the picture of 32781, the last row of the table: the unknown id was stored but left the
    // button's picture as it was.
    EXPECT_EQ(3, LOWORD(info.iImage));
}

TEST_F(TabBarCtrlTest, TheClipMenuChecksTheActionAndAChoiceChecksTheButton)
{
    Bar().SetClipAction(32820);
    NMTOOLBARW drop = {};
    drop.hdr.hwndFrom = Bar().m_hWnd;
    drop.hdr.code = TBN_DROPDOWN;
    drop.iItem = 106496;
    TabMenuPick::pick = 0;
    // OCM_NOTIFY is the reflected form of WM_NOTIFY, the one a control gets when its parent hands
    // its own notification back.
    Bar().SendMessage(OCM_NOTIFY, 0, (LPARAM)&drop);
    ASSERT_EQ(1, TabMenuPick::calls);
    EXPECT_EQ((std::vector<std::wstring>{ L"To &Pivlet", L"Selected &link", L"Link to &Tabs", L"Link to Tab &Group" }),
              TabMenuPick::items);
    // 32820 is the second entry, so only the second is checked.
    EXPECT_EQ((std::vector<bool>{ false, true, false, false }), TabMenuPick::checked);
    RECT rc = {};
    Bar().SendMessage(TB_GETITEMRECT, 0, (LPARAM)&rc);
    // The two corners are mapped to screen coordinates as two points. The menu is expected at the
    // button's lower left corner.
    Bar().MapWindowPoints(NULL, (POINT*)&rc, 2);
    EXPECT_EQ(rc.left, TabMenuPick::at.x);
    EXPECT_EQ(rc.bottom, TabMenuPick::at.y);
    // A dismissed menu changes neither the action nor the check.
    EXPECT_EQ(32820u, Bar().GetClipAction());
    EXPECT_FALSE(Bar().SendMessage(TB_ISBUTTONCHECKED, 106496, 0));

    TabMenuPick::pick = 32781;
    Bar().SendMessage(OCM_NOTIFY, 0, (LPARAM)&drop);
    EXPECT_EQ(32781u, Bar().GetClipAction());
    EXPECT_TRUE(Bar().SendMessage(TB_ISBUTTONCHECKED, 106496, 0));
    // Choosing again leaves the check on.
    TabMenuPick::pick = 32819;
    Bar().SendMessage(OCM_NOTIFY, 0, (LPARAM)&drop);
    EXPECT_EQ(32819u, Bar().GetClipAction());
    EXPECT_TRUE(Bar().SendMessage(TB_ISBUTTONCHECKED, 106496, 0));
}

TEST_F(TabBarCtrlTest, ARightClickBesideTheTabsOpensANewTabAndOnATabShowsItsMenu)
{
    Open(L"http://bar.test/a");
    Open(L"http://bar.test/b");
    ASSERT_EQ(2, container.GetTabCount());
    RECT rcTabs = {};
    container.GetTabCtrl().GetWindowRect(&rcTabs);
    // Three pixels inside the right edge of the tab control, a spot the two tabs don't reach.
    RightClick({ rcTabs.right - 3, (rcTabs.top + rcTabs.bottom) / 2 });
    EXPECT_EQ(0, TabMenuPick::calls);
    ASSERT_EQ(3, container.GetTabCount());
    EXPECT_EQ(container.GetBrowser(2), container.GetActiveBrowser());

    // Kept only to compare addresses. Its tab is closed below, so it must not be dereferenced
    // after that.
    CBrowserWnd* first = container.GetBrowser(0);
    TabMenuPick::pick = 0;
    RightClick(TabCenter(0));
    ASSERT_EQ(1, TabMenuPick::calls);
    EXPECT_EQ((std::vector<std::wstring>{ L"&Close", L"New &Tab\tCtrl+T", L"Other Tab Close" }), TabMenuPick::items);
    EXPECT_EQ(3, container.GetTabCount());
    // The command concerns the tab under the click, not the active one.
    TabMenuPick::pick = 32809;
    // Tab 2 is active here and tab 0 is clicked, so closing the active tab by mistake would leave
    // first in place and fail the checks below.
    RightClick(TabCenter(0));
    // The count is waited for, which allows the tab to close after the message has returned.
    EXPECT_TRUE(testkit::PumpUntil([&] { return container.GetTabCount() == 2; }, 10000));
    EXPECT_NE(first, container.GetBrowser(0));
    EXPECT_NE(first, container.GetBrowser(1));
}

TEST_F(TabBarCtrlTest, AGroupTabsMenuListsItsEntriesAndItsButtonsStepThroughThem)
{
    testkit::CFakeFixtures::Register(L"http://bar.test/c", L"<title>C</title><p>c");
    Open(L"http://bar.test/a");
    CBrowserWnd* tab = container.GetBrowser(0);
    // Appending entries is what turns the plain tab into a group tab. The first one becomes
    // current.
    for (const wchar_t* name : { L"a", L"b", L"c" }) {
        CAnchorData entry;
        entry.SetTitle((std::wstring(L"entry ") + name).c_str());
        entry.SetUrl((std::wstring(L"http://bar.test/") + name).c_str());
        tab->AppendAnchor(&entry);
    }
    ASSERT_EQ(0, tab->GetCurrentAnchor());

    TabMenuPick::pick = 0;
    RightClick(TabCenter(0));
    ASSERT_EQ(1, TabMenuPick::calls);
    EXPECT_EQ((std::vector<std::wstring>{ L"All tabs", L"Clear", L"&Close", L"New &Tab\tCtrl+T", L"Other Tab Close",
                                          L"entry a", L"entry b", L"entry c" }),
              TabMenuPick::items);
    // Five commands come before the entries, so entry 0, the current one, is the checked item at
    // position 5.
    EXPECT_EQ((std::vector<bool>{ false, false, false, false, false, true, false, false }), TabMenuPick::checked);
    // An entry picked is shown; the last one still belongs to the entries.
    TabMenuPick::pick = 256 + 2;
    RightClick(TabCenter(0));
    EXPECT_EQ(2, tab->GetCurrentAnchor());
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    EXPECT_TRUE(WaitLoaded(FakeOf(browser), L"http://bar.test/c"));
    // Picking an entry navigates within the tab: the group keeps its three entries and no tab is
    // added.
    EXPECT_EQ(3, tab->GetAnchorCount());
    EXPECT_EQ(1, container.GetTabCount());

    // The tab's two buttons, found where the tab control reports them, clicked as the user does.
    CPVTabCtrl& tabs = container.GetTabCtrl();
    RECT rc = {};
    tabs.SendMessage(PVTCM_GETITEMRECT, 0, (LPARAM)&rc);
    // A negative x means that nothing has been found yet. It keeps the outer loop going and is
    // what the ASSERT below tests.
    POINT button = { -1, -1 };
    // Rows run from the top and columns from the left, so the first hit is the left end of the
    // buttons' top row. The break leaves only the inner loop; the condition on button.x ends the
    // outer one.
    for (int y = rc.top; y < rc.bottom && button.x < 0; ++y)
        for (int x = rc.left; x < rc.right; ++x) {
            TCHITTESTINFO hit = {};
            hit.pt.x = x;
            hit.pt.y = y;
            if ((int)tabs.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hit) == 0 && hit.flags == PVTCHT_ONBUTTON) {
                button = hit.pt;
                break;
            }
        }
    ASSERT_GE(button.x, 0) << "the group tab shows no buttons";
    // dx is counted from the left end of the buttons: 2 falls on the first and 14 on the second.
    // Two pixels down keeps the click off the top edge.
    auto click = [&](int dx) {
        const LPARAM at = MAKELPARAM(button.x + dx, button.y + 2);
        tabs.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        tabs.SendMessage(WM_LBUTTONUP, 0, at);
    };
    struct Step { int dx; int current; } steps[] = {
        { 14, 0 },  // next, past the last: the first
        { 14, 1 },
        { 2, 0 },   // previous
        { 2, 2 },   // before the first: the last
    };
    // The walk starts at entry 2 of 0 to 2, where the menu pick left it, and each step goes on
    // from the one before: 0, 1, 0, 2.
    for (const Step& step : steps) {
        click(step.dx);
        EXPECT_EQ(step.current, tab->GetCurrentAnchor()) << step.dx;
    }
    EXPECT_TRUE(WaitLoaded(FakeOf(browser), L"http://bar.test/c"));
    // Another button id changes nothing.
    NMPVTCBUTTONCLICK other = {};
    other.hdr.hwndFrom = tabs.m_hWnd;
    other.hdr.idFrom = 106497;
    other.hdr.code = PVTCN_BUTTONCLICK;
    other.iItem = 0;
    other.lParam = (LPARAM)tab;
    // The rest of the notification names a real tab and its browser, so the button id alone must
    // make the bar ignore it.
    other.idButton = 2;
    Bar().SendMessage(WM_NOTIFY, 106497, (LPARAM)&other);
    EXPECT_EQ(2, tab->GetCurrentAnchor());
}

TEST_F(TabBarCtrlTest, ATabThatClosesWhileItsMenuIsUpIsLeftAloneByTheChoice)
{
    // An entry of the group, and "Other Tab Close": both concern the tab under the click.
    struct Row { const char* name; UINT pick; };
    const Row rows[] = { { "an entry of the group", 256 + 1 }, { "close the other tabs", 32772 } };
    // This tab stays at index 0 through both rows and is the one a misdirected command would hit.
    Open(L"http://bar.test/b");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int index = Open(L"http://bar.test/a");
        CBrowserWnd* group = container.GetBrowser(index);
        for (const wchar_t* name : { L"a", L"b" }) {
            CAnchorData entry;
            entry.SetTitle(name);
            entry.SetUrl((std::wstring(L"http://bar.test/") + name).c_str());
            group->AppendAnchor(&entry);
        }
        // The window handle is kept because IsWindow can still be asked about it once the tab is
        // gone, when group must no longer be used.
        const HWND groupWindow = group->m_hWnd;
        const int count = container.GetTabCount();
        TabMenuPick::pick = r.pick;
        // Closes the clicked tab from inside Track, before the bar receives the pick.
        TabMenuPick::inside = [&] { container.CloseTab((UINT)container.FindTab(groupWindow)); };
        RightClick(TabCenter(index));
        // The lambda refers to groupWindow, which ends with this pass of the loop.
        TabMenuPick::inside = nullptr;
        EXPECT_FALSE(::IsWindow(groupWindow));
        // Gives a navigation or a close that was merely posted time to show up before the checks.
        testkit::PumpFor(100);
        // The tab that stays was neither sent anywhere nor closed.
        ASSERT_EQ(count - 1, container.GetTabCount());
        CComPtr<IWebBrowser2> browser;
        container.GetBrowser(0)->GetWebBrowser(&browser);
        // The one navigation is the tab's own opening. Entry 1 leads to page b as well, so if the
        // pick were applied to this tab the count would be 2.
        EXPECT_EQ(1u, LogCount(FakeOf(browser), L"IWebBrowser2.Navigate2 http://bar.test/b"));
        EXPECT_EQ(0u, LogCount(FakeOf(browser), L"IWebBrowser2.Navigate2 http://bar.test/a"));
    }
}

TEST_F(TabBarCtrlTest, TheClipButtonFollowsWhetherThePageCanBeClipped)
{
    const int index = Open(L"http://bar.test/a");
    CComPtr<IWebBrowser2> browser;
    container.GetBrowser(index)->GetWebBrowser(&browser);
    // Without a browser 32821 and 32781 make the button indeterminate, while 32819 leaves it
    // enabled.
    struct Case { DWORD action; bool withBrowser; DWORD state; } cases[] = {
        { 32821, true, TBSTATE_ENABLED },
        { 32820, true, TBSTATE_ENABLED },
        { 32781, true, TBSTATE_ENABLED },
        { 32819, true, TBSTATE_ENABLED },
        { 32821, false, TBSTATE_INDETERMINATE },
        { 32781, false, TBSTATE_INDETERMINATE },
        { 32819, false, TBSTATE_ENABLED },
    };
    for (const Case& c : cases) {
        Bar().SetClipAction(c.action);
        // Checked first, so that the last expectation of the loop shows SetBrowser taking the
        // check off, even when the browser is the same as in the row before.
        Bar().SendMessage(TB_CHECKBUTTON, 106496, MAKELONG(TRUE, 0));
        Bar().SetBrowser(c.withBrowser ? browser.p : NULL);
        EXPECT_EQ(c.state, State(106496) & (TBSTATE_ENABLED | TBSTATE_INDETERMINATE))
            << c.action << (c.withBrowser ? " with" : " without");
        // A new state takes the check off.
        EXPECT_FALSE(State(106496) & TBSTATE_CHECKED);
    }
    // The page window is watched while its tab is active.
    Bar().SetBrowser(browser);
    EXPECT_EQ(FakeOf(browser)->ServerWindow(), Bar().GetPageHookWindow());
    Bar().SetBrowser(NULL);
    EXPECT_EQ((HWND)NULL, Bar().GetPageHookWindow());

    // While a page loads the button waits; at the end the page decides.
    Bar().SetClipAction(32821);
    Bar().SetBrowser(browser);
    Bar().OnProgressChange(50, 100);
    EXPECT_TRUE(State(106496) & TBSTATE_INDETERMINATE);
    // A progress of -1 ends the load, and so does 0 of 0 below. The button is put back to waiting
    // in between, so each form is tested by itself.
    Bar().OnProgressChange(-1, 100);
    EXPECT_TRUE(State(106496) & TBSTATE_ENABLED);
    Bar().OnProgressChange(50, 100);
    Bar().OnProgressChange(0, 0);
    EXPECT_EQ((DWORD)TBSTATE_ENABLED, State(106496) & (TBSTATE_ENABLED | TBSTATE_INDETERMINATE));
}

} // namespace
