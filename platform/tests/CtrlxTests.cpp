// Composite controls on real windows: the pane container's close button and client, the tab
// view's pages and its notifications for mouse and keyboard, the multi-pane status bar's panes
// by identifier, and the hyperlink in notify mode with its own tool tip.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <atlctrlx.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestWindows.h"

using namespace ATL;
using namespace WTL;

namespace {

const int ID_PANE = 7701;
const int ID_PANE_CLIENT = 7702;
const int ID_TABVIEW = 7711;
const int ID_STATUS = 7721;
const int ID_LINK = 7731;

// The parent window of the controls under test. A fixture that holds control objects destroys the
// parent (and with it their windows) in its own destructor: the objects must outlive their windows,
// which call into them to the last message.
class ParentWindow
{
public:
    CNotifyLogParent m_parent;
    bool Create()
    {
        return m_parent.Create(NULL, CRect(30, 30, 530, 430), L"Composite control test", WS_VISIBLE) != NULL;
    }
    // The IsWindow check lets this run twice: a fixture's destructor calls it first, and the base
    // destructor calls it again when the window is already gone.
    void DestroyParent()
    {
        if (m_parent.IsWindow())
            m_parent.DestroyWindow();
    }
    // A base destructor runs after the members of the derived class are destroyed, so on its own
    // it comes too late for a fixture that holds controls. It is enough where the control is
    // declared outside, as in the status bar test.
    ~ParentWindow() { DestroyParent(); }
};

/////////////////////////////////////////////////////////////////////////////
// Pane container

class PaneContainerTest : public ::testing::Test, public ParentWindow
{
protected:
    CPaneContainer m_pane;
    CButton m_client;

    // A destructor's body runs before the members are destroyed, so m_pane and m_client still
    // exist while their windows go down.
    ~PaneContainerTest() override { DestroyParent(); }

    // Builds a container of 300 by 200 with a button as its client; the layout tests compute with
    // that size. The return type is void because the ASSERT_ macros return without a value, and
    // such a return leaves this helper, not the calling test.
    void CreatePane(DWORD dwExtendedStyle)
    {
        ASSERT_TRUE(Create());
        // Set before Create, because the container decides during its own creation whether to make
        // the close button.
        m_pane.SetPaneContainerExtendedStyle(dwExtendedStyle);
        ASSERT_NE(m_pane.Create(m_parent, L"Favourites", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                                ID_PANE),
                  (HWND)NULL);
        // SWP_NOMOVE makes the two zeros irrelevant: the size changes and the position stays.
        m_pane.SetWindowPos(NULL, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
        // The 10 by 10 rectangle does not last: SetClient below lays the button out under the
        // header.
        ASSERT_NE(m_client.Create(m_pane, CRect(0, 0, 10, 10), L"Client", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0,
                                  ID_PANE_CLIENT),
                  (HWND)NULL);
        // SetClient returns the client it replaces, so the first call on a new container gives
        // NULL.
        EXPECT_EQ(m_pane.SetClient(m_client), (HWND)NULL);
    }
};

TEST_F(PaneContainerTest, CloseButtonSendsPaneCloseToTheParentAsTheContainersCommand)
{
    CreatePane(0);
    ASSERT_NE(m_pane.m_tb.m_hWnd, (HWND)NULL);
    EXPECT_EQ(::GetParent(m_pane.m_tb), m_pane.m_hWnd);
    CRect rcButton;
    // The rectangle comes in the tool bar's own client coordinates, the system in which the click
    // below is aimed. Without a button at index 0 the message fails and the test ends here.
    ASSERT_TRUE(m_pane.m_tb.SendMessage(TB_GETITEMRECT, 0, (LPARAM)&rcButton));
    CRect rcHeader;
    m_pane.GetHeaderRect(&rcHeader);
    CRect rcTool = RectInParent(m_pane.m_tb);
    // The tool bar and the header are compared in the container's coordinates. With a header 300
    // wide, the bar has to begin at 260 or further right, which leaves room for differing button
    // sizes.
    EXPECT_GE(rcTool.left, rcHeader.right - 40) << "the button sits at the end of the header";
    EXPECT_LE(rcTool.bottom, rcHeader.bottom);

    ClickAt(m_pane.m_tb, rcButton.CenterPoint().x, rcButton.CenterPoint().y);
    std::vector<ChildMessage> commands;
    // Picks by message and not by notification code, so a second WM_COMMAND with another code
    // would also break the count of one.
    for (const ChildMessage& m : m_parent.m_log)
        if (m.uMsg == WM_COMMAND)
            commands.push_back(m);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].idFrom, (UINT_PTR)ID_PANE_CLOSE);
    // Ties the symbolic name to its number: a changed definition passes the line above but fails
    // here.
    EXPECT_EQ(commands[0].idFrom, (UINT_PTR)0xE152);
    // A tool bar sends WM_COMMAND with its own handle. The container has to send a new command
    // with its handle in that place, so that a parent with several containers can tell them apart.
    EXPECT_EQ(commands[0].hWndFrom, m_pane.m_hWnd) << "the container, not its tool bar";

    // Closing is the parent's business: the container stays.
    EXPECT_TRUE(m_pane.IsWindowVisible());
}

TEST_F(PaneContainerTest, WithoutCloseButtonTheHeaderHoldsOnlyTheTitle)
{
    CreatePane(PANECNT_NOCLOSEBUTTON);
    EXPECT_EQ(m_pane.m_tb.m_hWnd, (HWND)NULL);
    // Asks the system for a tool bar child, so the result does not depend on what m_tb holds.
    EXPECT_EQ(::FindWindowEx(m_pane, NULL, TOOLBARCLASSNAME, NULL), (HWND)NULL);
    EXPECT_EQ(m_pane.GetPaneContainerExtendedStyle(), (DWORD)PANECNT_NOCLOSEBUTTON);

    // The button can come back, and go again.
    m_pane.SetPaneContainerExtendedStyle(0, PANECNT_NOCLOSEBUTTON);
    EXPECT_NE(::FindWindowEx(m_pane, NULL, TOOLBARCLASSNAME, NULL), (HWND)NULL);
    // The second argument is the mask of bits to change and the first their new values. The call
    // with 0 cleared the bit and brought the button back; this one sets it and removes the button.
    m_pane.SetPaneContainerExtendedStyle(PANECNT_NOCLOSEBUTTON, PANECNT_NOCLOSEBUTTON);
    EXPECT_EQ(::FindWindowEx(m_pane, NULL, TOOLBARCLASSNAME, NULL), (HWND)NULL);
}

TEST_F(PaneContainerTest, ClientFillsTheRoomBelowTheHeaderAndFollowsResizing)
{
    CreatePane(0);
    CRect rcHeader;
    m_pane.GetHeaderRect(&rcHeader);
    EXPECT_GT(rcHeader.Height(), 0);
    EXPECT_EQ(rcHeader.Width(), 300);
    // The client takes the full width and reaches from the header's lower edge to the bottom: with
    // a header 20 high it would be 180 high.
    EXPECT_EQ(RectInParent(m_client), CRect(0, rcHeader.bottom, 300, 200));

    // The header's height does not depend on the container's size, so rcHeader.bottom stays valid
    // after this call, while rcHeader.right still says 300.
    m_pane.SetWindowPos(NULL, 0, 0, 240, 320, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(RectInParent(m_client), CRect(0, rcHeader.bottom, 240, 320));

    // Another client takes the place; the old one is given back.
    CWindow other;
    // A CWindow does not destroy its window when it goes out of scope; this one lives on as a
    // child of the container and ends with it.
    other.Create(L"STATIC", m_pane, CRect(0, 0, 5, 5), L"Other", WS_CHILD | WS_VISIBLE);
    // The returned handle is the old client, whose window still exists. SetClient does the layout
    // itself, so the new client has its final rectangle without another resize.
    EXPECT_EQ(m_pane.SetClient(other), m_client.m_hWnd);
    EXPECT_EQ(m_pane.GetClient(), other.m_hWnd);
    EXPECT_EQ(RectInParent(other), CRect(0, rcHeader.bottom, 240, 320));
}

TEST_F(PaneContainerTest, TitleIsCutToItsEightyCharacterBuffer)
{
    CreatePane(0);
    EXPECT_STREQ(m_pane.GetTitle(), L"Favourites");
    std::wstring strLong(100, L'x');
    m_pane.SetTitle(strLong.c_str());
    // The buffer's eighty characters include the terminator, so 79 of the 100 remain.
    EXPECT_EQ(m_pane.GetTitleLength(), 79);
    EXPECT_EQ(std::wstring(m_pane.GetTitle()), std::wstring(79, L'x'));
    // Ten characters with the terminator: nine letters of the 79 fit, and the result is false
    // although the buffer holds a valid string.
    WCHAR szShort[10];
    EXPECT_FALSE(m_pane.GetTitle(szShort, 10)) << "a short buffer gets the title cut and says so";
    EXPECT_STREQ(szShort, L"xxxxxxxxx");
    m_pane.SetTitle(L"History list");
    WCHAR szTitle[80];
    EXPECT_TRUE(m_pane.GetTitle(szTitle, 80));
    EXPECT_STREQ(szTitle, L"History list");
    m_pane.UpdateWindow();   // the header paints with the new title
}

TEST_F(PaneContainerTest, TheClientsCommandsAndNotificationsReachTheParent)
{
    CreatePane(0);
    // The button sends its click to its direct parent, the container. It reaches the log because
    // the container passes it on with the sender and identifier unchanged.
    m_client.Click();
    std::vector<ChildMessage> clicks = m_parent.With(BN_CLICKED);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].idFrom, (UINT_PTR)ID_PANE_CLIENT);
    EXPECT_EQ(clicks[0].hWndFrom, m_client.m_hWnd);

    // Built by hand to stand for a client that sends notifications. A local structure is enough
    // because SendMessage returns after the handlers have run.
    NMHDR nmh = { m_client, ID_PANE_CLIENT, (UINT)NM_DBLCLK };
    m_pane.SendMessage(WM_NOTIFY, ID_PANE_CLIENT, (LPARAM)&nmh);
    std::vector<ChildMessage> dbl = m_parent.With((UINT)NM_DBLCLK);
    ASSERT_EQ(dbl.size(), 1u);
    EXPECT_EQ(dbl[0].hWndFrom, m_client.m_hWnd);
}

/////////////////////////////////////////////////////////////////////////////
// Tab view

// A tab view that makes its own tab control: buttons instead of tabs.
class CButtonTabView : public CTabViewImpl<CButtonTabView>
{
public:
    DECLARE_WND_CLASS_EX(L"CorvanaTestButtonTabView", 0, COLOR_APPWORKSPACE)

    int m_nCreated = 0;

    // The base class calls this through the derived type and not through a virtual table. Name and
    // signature must therefore match the base's member, or the base would quietly use its own
    // version.
    bool CreateTabControl()
    {
        ++m_nCreated;
        // Created without WS_VISIBLE: the view shows the tabs once there is a page. The identifier
        // must be m_nTabID, by which the view recognises its tab control's messages.
        m_tab.Create(m_hWnd, rcDefault, NULL, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TCS_TOOLTIPS | TCS_BUTTONS,
                     0, m_nTabID);
        if (m_tab.m_hWnd == NULL)
            return false;
        // The font goes in before CalcTabHeight below, since the height of a tab depends on it.
        m_tab.SetFont((HFONT)::GetStockObject(DEFAULT_GUI_FONT));
        // Each tab stores a whole TABVIEWPAGE in place of the usual single value. The control
        // accepts a new size for this data only while it has no tabs, so this must come before the
        // first AddPage.
        m_tab.SendMessage(TCM_SETITEMEXTRA, sizeof(TABVIEWPAGE), 0);
        // The view's layout uses this height for the tabs and starts the page below it.
        m_cyTabHeight = CalcTabHeight();
        return true;
    }
};

// Not derived from testing::Test, so that a test can choose the view type by declaring a local
// object of it. Both the stock view and the one with buttons run through the same setup.
template <class TView>
class TabViewFixture : public ParentWindow
{
public:
    TView m_view;
    // Plain handles with no ownership: a page ends when the view removes it with destruction
    // switched on, or else together with the view.
    CWindow m_pages[3];

    ~TabViewFixture() { DestroyParent(); }

    // Returns bool because ASSERT_ macros do not compile in a function with a return value; the
    // tests assert on the result.
    bool CreateView()
    {
        if (!Create())
            return false;
        if (m_view.Create(m_parent, CRect(0, 0, 400, 300), NULL, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                          ID_TABVIEW) == NULL)
            return false;
        const wchar_t* titles[] = { L"Feed", L"Favorite", L"Keep Item" };
        for (int i = 0; i < 3; i++) {
            // Created hidden and as a child of the view, which shows a page when it becomes
            // active.
            m_pages[i].Create(L"EDIT", m_view, CRect(0, 0, 10, 10), titles[i], WS_CHILD);
            // The -1 means no image. The data value is 100 plus the index, so page 1 can later be
            // recognised by 101.
            if (m_pages[i].m_hWnd == NULL || !m_view.AddPage(m_pages[i], titles[i], -1, (LPVOID)(INT_PTR)(100 + i)))
                return false;
        }
        return true;
    }
    // The middle of a tab, in tab-control coordinates.
    POINT TabPoint(int nTab)
    {
        CRect rc;
        m_view.m_tab.GetItemRect(nTab, &rc);
        return rc.CenterPoint();
    }
    // The page indexes of the logged activations, in order of arrival. An EXPECT_ failure in here
    // records the wrong sender and lets the loop go on.
    std::vector<UINT_PTR> Activated() const
    {
        std::vector<UINT_PTR> out;
        for (const ChildMessage& m : m_parent.With(TBVN_PAGEACTIVATED)) {
            EXPECT_EQ(m.hWndFrom, m_view.m_hWnd);
            out.push_back(m.idFrom);
        }
        return out;
    }
    // Returns -1 when no page is shown. The loop runs to the end instead of stopping at the first
    // hit, since a second visible page is what it has to catch. IsWindowVisible also needs visible
    // ancestors, hence WS_VISIBLE on parent and view.
    int VisiblePage() const
    {
        int nVisible = -1;
        for (int i = 0; i < 3; i++) {
            if (m_pages[i].IsWindowVisible()) {
                EXPECT_EQ(nVisible, -1) << "only one page is shown";
                nVisible = i;
            }
        }
        return nVisible;
    }
};

TEST(TabView, AddedPagesBecomeActiveOneAtATimeUnderTheTabs)
{
    TabViewFixture<CTabView> f;
    ASSERT_TRUE(f.CreateView());
    EXPECT_EQ(f.m_view.GetPageCount(), 3);
    // AddPage activates what it adds, so the last of the three is active.
    EXPECT_EQ(f.m_view.GetActivePage(), 2);
    EXPECT_EQ(f.VisiblePage(), 2);
    EXPECT_EQ(f.Activated(), (std::vector<UINT_PTR>{ 0, 1, 2 })) << "each added page is announced";
    EXPECT_EQ(f.m_view.m_tab.GetDlgCtrlID(), 1313);
    EXPECT_TRUE(f.m_view.m_tab.IsWindowVisible());
    EXPECT_EQ(RectInParent(f.m_view.m_tab), CRect(0, 0, 400, f.m_view.m_cyTabHeight));
    EXPECT_GT(f.m_view.m_cyTabHeight, 0);
    // Measures page 2 because the layout moves the active page; the hidden ones may still have
    // their old size.
    EXPECT_EQ(RectInParent(f.m_pages[2]), CRect(0, f.m_view.m_cyTabHeight, 400, 300));
    EXPECT_STREQ(f.m_view.GetPageTitle(1), L"Favorite");
    EXPECT_EQ(f.m_view.GetPageHWND(1), f.m_pages[1].m_hWnd);
    EXPECT_EQ(f.m_view.GetPageData(1), (LPVOID)101);
    EXPECT_EQ(f.m_view.PageIndexFromHwnd(f.m_pages[0]), 0);

    // Chosen by the program: no notification.
    f.m_parent.m_log.clear();
    f.m_view.SetActivePage(0);
    EXPECT_EQ(f.VisiblePage(), 0);
    EXPECT_EQ(f.m_view.m_tab.GetCurSel(), 0);
    EXPECT_TRUE(f.Activated().empty());
}

TEST(TabView, ClickingATabActivatesItsPageAndTellsTheParentTheIndex)
{
    TabViewFixture<CTabView> f;
    ASSERT_TRUE(f.CreateView());
    f.m_parent.m_log.clear();
    // Page 2 is active at the start and no tab is clicked twice in a row, so every click changes
    // the page: 2 to 0, 1, 2 and back to 1, four activations.
    const int order[] = { 0, 1, 2, 1 };
    std::vector<UINT_PTR> expected;
    for (int nTab : order) {
        SCOPED_TRACE(nTab);
        POINT pt = f.TabPoint(nTab);
        ClickAt(f.m_view.m_tab, pt.x, pt.y);
        EXPECT_EQ(f.m_view.GetActivePage(), nTab);
        EXPECT_EQ(f.VisiblePage(), nTab);
        expected.push_back((UINT_PTR)nTab);
    }
    EXPECT_EQ(f.Activated(), expected);
    for (const ChildMessage& m : f.m_parent.m_log)
        EXPECT_NE(m.code, (UINT)TCN_SELCHANGE) << "the tab control's own notifications stay in the view";
}

TEST(TabView, RightClickOnATabAndShiftF10AskForTheContextMenu)
{
    TabViewFixture<CTabView> f;
    ASSERT_TRUE(f.CreateView());
    f.m_parent.m_bReadPoint = true;
    f.m_parent.m_log.clear();

    POINT pt = f.TabPoint(1);
    // Press and release together must give one notification, not two.
    SendMouse(f.m_view.m_tab, WM_RBUTTONDOWN, pt.x, pt.y, MK_RBUTTON);
    SendMouse(f.m_view.m_tab, WM_RBUTTONUP, pt.x, pt.y, 0);
    std::vector<ChildMessage> menus = f.m_parent.With(TBVN_CONTEXTMENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].idFrom, (UINT_PTR)1);
    EXPECT_EQ(menus[0].hWndFrom, f.m_view.m_hWnd);
    POINT ptScreen = pt;
    f.m_view.m_tab.ClientToScreen(&ptScreen);
    EXPECT_EQ(menus[0].pt.x, ptScreen.x) << "screen coordinates of the click";
    EXPECT_EQ(menus[0].pt.y, ptScreen.y);
    // The index in the notification was 1 while page 2 is active, so it comes from the point under
    // the mouse.
    EXPECT_EQ(f.m_view.GetActivePage(), 2) << "a right click activates nothing";

    // Right click beside the tabs: nothing.
    CRect rcTab;
    f.m_view.m_tab.GetClientRect(&rcTab);
    // Three short titles leave free space at the right end of a strip 400 wide, so this point lies
    // on no tab. The count stays at the one from the first click.
    SendMouse(f.m_view.m_tab, WM_RBUTTONUP, rcTab.right - 2, 2, 0);
    EXPECT_EQ(f.m_parent.With(TBVN_CONTEXTMENU).size(), 1u);

    // Shift+F10 on the tab control: the active page's menu at its tab's bottom-left corner.
    BYTE keys[256];
    ::GetKeyboardState(keys);
    BYTE keysShift[256];
    // The original state stays in keys, from which it is restored afterwards; otherwise later
    // tests on this thread would see Shift held down.
    memcpy(keysShift, keys, sizeof(keys));
    // The high bit marks a key as down. The change applies to the calling thread, which also owns
    // the windows.
    keysShift[VK_SHIFT] = 0x80;
    ::SetKeyboardState(keysShift);
    // The message names F10 alone; whether Shift is down is known only from the key state set
    // above.
    f.m_view.m_tab.SendMessage(WM_SYSKEYDOWN, VK_F10, 1);
    f.m_view.m_tab.SendMessage(WM_SYSKEYDOWN, VK_F9, 1);   // another key is no menu request
    ::SetKeyboardState(keys);

    menus = f.m_parent.With(TBVN_CONTEXTMENU);
    ASSERT_EQ(menus.size(), 2u);
    // No mouse point is involved here, so the index is that of the active page, 2.
    EXPECT_EQ(menus[1].idFrom, (UINT_PTR)2);
    CRect rcItem;
    f.m_view.m_tab.GetItemRect(2, &rcItem);
    POINT ptCorner = { rcItem.left, rcItem.bottom };
    f.m_view.m_tab.ClientToScreen(&ptCorner);
    EXPECT_EQ(menus[1].pt.x, ptCorner.x);
    EXPECT_EQ(menus[1].pt.y, ptCorner.y);
}

TEST(TabView, DraggingATabMovesNoPage)
{
    TabViewFixture<CTabView> f;
    ASSERT_TRUE(f.CreateView());
    POINT ptFrom = f.TabPoint(0);
    POINT ptTo = f.TabPoint(2);
    SendMouse(f.m_view.m_tab, WM_LBUTTONDOWN, ptFrom.x, ptFrom.y, MK_LBUTTON);
    // Steps of ten pixels from the middle of tab 0 towards that of tab 2, with MK_LBUTTON saying
    // that the button is still held.
    for (int x = ptFrom.x; x <= ptTo.x; x += 10)
        SendMouse(f.m_view.m_tab, WM_MOUSEMOVE, x, ptFrom.y + 1, MK_LBUTTON);
    SendMouse(f.m_view.m_tab, WM_LBUTTONUP, ptTo.x, ptTo.y, 0);
    // A drag that had begun would keep the mouse captured by the view after the release.
    EXPECT_NE(::GetCapture(), f.m_view.m_hWnd);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(f.m_view.GetPageHWND(i), f.m_pages[i].m_hWnd) << "page " << i << " keeps its place";
    EXPECT_STREQ(f.m_view.GetPageTitle(0), L"Feed");
}

TEST(TabView, RemovingPagesChoosesANeighbourAndHidesTheTabsWhenNoneIsLeft)
{
    TabViewFixture<CTabView> f;
    ASSERT_TRUE(f.CreateView());
    f.m_view.SetActivePage(1);
    f.m_parent.m_log.clear();

    HWND hWndPage1 = f.m_pages[1];
    EXPECT_TRUE(f.m_view.RemovePage(1));
    EXPECT_FALSE(::IsWindow(hWndPage1)) << "the view owns its pages by default";
    EXPECT_EQ(f.m_view.GetPageCount(), 2);
    // The last page moves down from index 2 to 1, so two pages remain under indexes 0 and 1.
    EXPECT_EQ(f.m_view.GetActivePage(), 0) << "the page before the removed active one";
    EXPECT_TRUE(f.m_pages[0].IsWindowVisible());
    EXPECT_EQ(f.Activated(), (std::vector<UINT_PTR>{ 0 }));

    f.m_view.SetDestroyPageOnRemove(false);
    // There is no page before index 0, so the following one takes over and becomes index 0 itself.
    // The title below tells it apart from the removed page.
    EXPECT_TRUE(f.m_view.RemovePage(0));
    EXPECT_TRUE(::IsWindow(f.m_pages[0])) << "kept, only hidden";
    EXPECT_FALSE(f.m_pages[0].IsWindowVisible());
    EXPECT_EQ(f.m_view.GetActivePage(), 0);
    EXPECT_STREQ(f.m_view.GetPageTitle(0), L"Keep Item");
    EXPECT_TRUE(f.m_view.RemovePage(0));
    EXPECT_EQ(f.m_view.GetActivePage(), -1);
    EXPECT_FALSE(f.m_view.m_tab.IsWindowVisible());
    // Removing from an empty view fails and announces nothing.
    EXPECT_FALSE(f.m_view.RemovePage(0));
    // One entry for each successful removal: page 0 after the first, the page that moved to 0
    // after the second, and -1, cast to the unsigned type, when none is left.
    EXPECT_EQ(f.Activated(), (std::vector<UINT_PTR>{ 0, 0, (UINT_PTR)-1 }));
}

TEST(TabView, ADerivedViewMakesItsOwnTabControlAndStillReportsPages)
{
    TabViewFixture<CButtonTabView> f;
    ASSERT_TRUE(f.CreateView());
    EXPECT_EQ(f.m_view.m_nCreated, 1);
    // The stock control has no TCS_BUTTONS, so this bit proves that the derived member was called.
    EXPECT_TRUE(f.m_view.m_tab.GetStyle() & TCS_BUTTONS);
    f.m_parent.m_log.clear();
    POINT pt = f.TabPoint(0);
    ClickAt(f.m_view.m_tab, pt.x, pt.y);
    EXPECT_EQ(f.Activated(), (std::vector<UINT_PTR>{ 0 }));
    EXPECT_EQ(f.VisiblePage(), 0);
}

/////////////////////////////////////////////////////////////////////////////
// Multi-pane status bar

TEST(MultiPaneStatusBar, PanesAreAddressedByIdentifierAndTheDefaultPaneTakesTheRest)
{
    // Declared first, so that it outlives its window, which goes with the parent.
    CMultiPaneStatusBarCtrl status;
    ParentWindow w;
    ASSERT_TRUE(w.Create());
    ASSERT_NE(status.Create(w.m_parent, L"Ready", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_SIZEGRIP, ID_STATUS),
              (HWND)NULL);
    status.SendMessage(WM_SIZE, 0, 0);   // as the frame's layout does: the bar takes its parent's width
    // The order in this array sets the part index, while later calls use the identifiers.
    int panes[] = { ID_DEFAULT_PANE, 1, 2 };
    // With false, no string resources are loaded by the panes' identifiers; the widths are set by
    // hand below.
    ASSERT_TRUE(status.SetPanes(panes, 3, false));
    EXPECT_TRUE(status.SetPaneWidth(1, 108));
    EXPECT_TRUE(status.SetPaneWidth(2, 40));
    EXPECT_FALSE(status.SetPaneWidth(ID_DEFAULT_PANE, 10)) << "its width follows the others";
    EXPECT_FALSE(status.SetPaneWidth(9, 10)) << "no such pane";

    CRect rcClient;
    status.GetClientRect(&rcClient);
    int cxGrip = ::GetSystemMetrics(SM_CXVSCROLL) + ::GetSystemMetrics(SM_CXEDGE);
    // GetParts fills in right edges, not widths.
    int parts[3] = {};
    ASSERT_EQ(status.GetParts(3, parts), 3);
    // The fixed panes take 108 + 40 = 148, and the grip's width is kept free as well. For a bar
    // 500 wide and a grip of 19, the edges are 500 - 19 - 148 = 333 and 500 - 19 - 40 = 441.
    EXPECT_EQ(parts[0], rcClient.right - cxGrip - 148);
    EXPECT_EQ(parts[1], rcClient.right - cxGrip - 40);
    // An edge of -1 means up to the end of the bar, so the last part also covers the grip.
    EXPECT_EQ(parts[2], -1);

    EXPECT_EQ(status.GetPaneIndexFromID(2), 2);
    EXPECT_TRUE(status.SetPaneText(2, L"on"));
    EXPECT_TRUE(status.SetPaneText(ID_DEFAULT_PANE, L"Loading"));
    WCHAR szText[32] = L"";
    int nLen = 0;
    EXPECT_TRUE(status.GetPaneText(2, szText, &nLen));
    EXPECT_STREQ(szText, L"on");
    EXPECT_EQ(nLen, 2);
    CString str;
    // GetText takes a part index, not an identifier: the default pane was listed first and is part
    // 0.
    status.GetText(0, str);
    EXPECT_EQ(str, L"Loading");
    EXPECT_FALSE(status.SetPaneText(5, L"x"));

    // The bar follows its parent's width; the fixed panes keep theirs.
    w.m_parent.SetWindowPos(NULL, 0, 0, 700, 400, SWP_NOMOVE | SWP_NOZORDER);
    // The plain parent lays out nothing, so the bar learns of the new width by this message and
    // computes its parts again.
    status.SendMessage(WM_SIZE, 0, 0);
    status.GetClientRect(&rcClient);
    ASSERT_EQ(status.GetParts(3, parts), 3);
    EXPECT_EQ(parts[1] - parts[0], 108);
    EXPECT_EQ(parts[0], rcClient.right - cxGrip - 148);
}

/////////////////////////////////////////////////////////////////////////////
// Hyperlink

class HyperLinkTest : public ::testing::Test, public ParentWindow
{
protected:
    CHyperLink m_link;
    // After subclassing, this and m_link hold the same window handle; m_link is the object that
    // receives the messages.
    CWindow m_static;

    ~HyperLinkTest() override { DestroyParent(); }

    // Label and link are set before SubclassWindow, which prepares the link. If they were missing
    // at that moment the window's text would be used for both, here "placeholder".
    void MakeLink(DWORD dwExtendedStyle, LPCWSTR lpszLabel, LPCWSTR lpszLink)
    {
        ASSERT_TRUE(Create());
        m_static.Create(L"STATIC", m_parent, CRect(10, 10, 310, 40), L"placeholder", WS_CHILD | WS_VISIBLE, 0, ID_LINK);
        ASSERT_NE(m_static.m_hWnd, (HWND)NULL);
        m_link.SetHyperLinkExtendedStyle(dwExtendedStyle);
        m_link.SetLabel(lpszLabel);
        m_link.SetHyperLink(lpszLink);
        ASSERT_TRUE(m_link.SubclassWindow(m_static));
        m_link.UpdateWindow();
    }
    POINT LinkPoint() const { return CRect(m_link.m_rcLink).CenterPoint(); }
};

TEST_F(HyperLinkTest, ClickInNotifyModeSendsNmClickToTheParent)
{
    MakeLink(HLINK_NOTIFYBUTTON, L"Corvana news", L"http://news.corvana.test/");
    // With an empty rectangle the middle would be no point on the link, and the clicks below would
    // test nothing.
    ASSERT_FALSE(::IsRectEmpty(&m_link.m_rcLink));
    POINT pt = LinkPoint();
    ClickAt(m_link, pt.x, pt.y);
    std::vector<ChildMessage> clicks = m_parent.With((UINT)NM_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].uMsg, (UINT)WM_NOTIFY);
    EXPECT_EQ(clicks[0].idFrom, (UINT_PTR)ID_LINK);
    EXPECT_EQ(clicks[0].hWndFrom, m_link.m_hWnd);
    // The press captures the mouse so that a release elsewhere is noticed; the release has to give
    // it back.
    EXPECT_EQ(::GetCapture(), (HWND)NULL);

    // Beside the text is not on the link.
    ClickAt(m_link, 295, pt.y);
    // Pressed on the link, released beside it: no click either.
    SendMouse(m_link, WM_LBUTTONDOWN, pt.x, pt.y, MK_LBUTTON);
    // The static is 300 wide, so 295 is still inside the window but to the right of the text.
    SendMouse(m_link, WM_LBUTTONUP, 295, pt.y, 0);
    EXPECT_EQ(m_parent.With((UINT)NM_CLICK).size(), 1u);

    // The keyboard clicks too.
    m_link.SendMessage(WM_CHAR, VK_RETURN, 0);
    m_link.SendMessage(WM_CHAR, VK_SPACE, 0);
    m_link.SendMessage(WM_CHAR, L'a', 0);
    // The mouse click counted one, Return and Space add one each, and the letter adds none.
    EXPECT_EQ(m_parent.With((UINT)NM_CLICK).size(), 3u);
}

TEST_F(HyperLinkTest, OutsideNotifyModeAClickDoesNothing)
{
    MakeLink(HLINK_UNDERLINED, L"Corvana news", L"http://news.corvana.test/");
    POINT pt = LinkPoint();
    ClickAt(m_link, pt.x, pt.y);
    // The log was not cleared after MakeLink, so this also shows that setting up the link sends
    // the parent nothing it records.
    EXPECT_TRUE(m_parent.m_log.empty());
    EXPECT_FALSE(m_link.Navigate());
    EXPECT_TRUE(m_parent.m_log.empty());
}

struct BufferCase
{
    const char* name;
    // The buffer's size in characters, including the one for the terminator: a text of 15 needs
    // 16.
    int nLength;
    bool bExpected;
};

TEST_F(HyperLinkTest, GetHyperLinkAndGetLabelFailOnABufferTooShortForTheTerminator)
{
    const std::wstring strLink = L"http://a.test/x";   // 15 characters
    const std::wstring strLabel = L"Site";              // 4 characters
    MakeLink(HLINK_NOTIFYBUTTON, strLabel.c_str(), strLink.c_str());
    const BufferCase linkCases[] = {
        { "no room", 0, false }, { "one short of the text", 14, false }, { "no room for the terminator", 15, false },
        { "exact", 16, true },   { "plenty", 4168, true },
    };
    for (const BufferCase& c : linkCases) {
        SCOPED_TRACE(c.name);
        // One more than the length passed on, so that the vector is not empty and &buf[0] is valid
        // in the case with length 0.
        std::vector<WCHAR> buf((size_t)c.nLength + 1, L'#');
        EXPECT_EQ(m_link.GetHyperLink(&buf[0], c.nLength), c.bExpected);
        if (c.bExpected) {
            EXPECT_EQ(std::wstring(&buf[0]), strLink);
        }
    }
    WCHAR szLabel[5];
    // The array has room for five, but the call is told four: the passed length decides.
    EXPECT_FALSE(m_link.GetLabel(szLabel, 4));
    EXPECT_TRUE(m_link.GetLabel(szLabel, 5));
    EXPECT_STREQ(szLabel, L"Site");

    // Empty label and link fit any buffer with room for the terminator.
    m_link.SetLabel(L"");
    m_link.SetHyperLink(L"");
    // Starts with another character, so the check for the terminator proves that it was written.
    WCHAR szEmpty[1] = { L'#' };
    EXPECT_TRUE(m_link.GetHyperLink(szEmpty, 1));
    EXPECT_EQ(szEmpty[0], L'\0');
    EXPECT_TRUE(m_link.GetLabel(szEmpty, 1));
}

TEST_F(HyperLinkTest, TheLinkHasItsOwnToolTipShowingTheLink)
{
    MakeLink(HLINK_NOTIFYBUTTON, L"Corvana news", L"http://news.corvana.test/");
    ASSERT_NE(m_link.m_tip.m_hWnd, (HWND)NULL);
    EXPECT_EQ(m_link.m_tip.GetToolCount(), 1);
    WCHAR szTip[256] = L"";
    // A tool is found by its window and identifier together, so both are needed to read its text.
    m_link.m_tip.GetText(szTip, m_link, CHyperLink::m_nToolID);
    EXPECT_STREQ(szTip, L"http://news.corvana.test/");

    // The tool takes its text from the link, so a change must also be passed to the tip that
    // already exists.
    m_link.SetHyperLink(L"http://other.corvana.test/");
    m_link.m_tip.GetText(szTip, m_link, CHyperLink::m_nToolID);
    EXPECT_STREQ(szTip, L"http://other.corvana.test/");

    // The tool covers the link's text.
    TOOLINFOW ti = {};
    // The size of the structure without its last member, which common controls before version 6
    // also accept. With a size they do not know, GetToolInfo would fail.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = m_link;
    ti.uId = CHyperLink::m_nToolID;
    ASSERT_TRUE(m_link.m_tip.GetToolInfo(&ti));
    EXPECT_EQ(CRect(ti.rect), CRect(m_link.m_rcLink));

    // Copied before the link is destroyed, so that the check does not depend on what m_tip holds
    // afterwards.
    HWND hWndTip = m_link.m_tip;
    m_link.DestroyWindow();
    EXPECT_FALSE(::IsWindow(hWndTip)) << "the tool tip goes with the link";
}

TEST_F(HyperLinkTest, WithoutLabelTheWindowTextIsLabelAndLink)
{
    // Does not use MakeLink, because that sets label and link and would hide the fallback to the
    // window's text.
    ASSERT_TRUE(Create());
    m_static.Create(L"STATIC", m_parent, CRect(10, 10, 310, 40), L"http://text.corvana.test/", WS_CHILD | WS_VISIBLE, 0,
                    ID_LINK);
    m_link.SetHyperLinkExtendedStyle(HLINK_NOTIFYBUTTON);
    ASSERT_TRUE(m_link.SubclassWindow(m_static));
    WCHAR szLink[64] = L"";
    EXPECT_TRUE(m_link.GetHyperLink(szLink, 64));
    EXPECT_STREQ(szLink, L"http://text.corvana.test/");
    EXPECT_TRUE(m_link.GetLabel(szLink, 64));
    EXPECT_STREQ(szLink, L"http://text.corvana.test/");
    // The static was created without this style, so the link has added it. Without it a static
    // lets the mouse through to its parent, and no click would arrive.
    EXPECT_TRUE(m_link.GetStyle() & SS_NOTIFY) << "the static receives the mouse";
}

} // namespace
