// The browser pane's tab view and tab bar in real windows, with stub tab pages (plain windows) and a stand-in for the pane that records what the view tells it.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "BrowserTabPage.h"
#include "MessagePump.h"
#include "PVTabView.h"
#include "PluginOption.h"

namespace {

// A tab page without its browser: the view only needs the page's window.
class CStubPage : public CBrowserTabPage
{
public:
    // The map is empty and chains to no other, so messages to a stub page do not reach handlers in
    // the base class's map and get only the default treatment.
    BEGIN_MSG_MAP(CStubPage)
    END_MSG_MAP()
};

// The pane's part: the parent window of the view, owner of the pages.
class CPaneStandIn : public CWindowImpl<CPaneStandIn, CWindow, CFrameWinTraits>, public IPVTabViewOwner
{
public:
    DECLARE_WND_CLASS(L"Corvana_PVTabViewTestPane")
    BEGIN_MSG_MAP(CPaneStandIn)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

    LRESULT OnNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        const NMHDR* pnmh = reinterpret_cast<const NMHDR*>(lParam);
        if (pnmh->code == PVTVN_PAGEACTIVATED)
        {
            // For this notification idFrom holds the index of the page, not the id of a control.
            // The view's id comes in wParam and is kept beside it, so the two lists grow in step.
            activated.push_back((int)pnmh->idFrom);
            notifyIds.push_back((int)wParam);
        }
        else if (pnmh->code == PVTVN_TABCONTEXTMENU)
        {
            const NMPVTVTABCONTEXTMENU* pnm = reinterpret_cast<const NMPVTVTABCONTEXTMENU*>(lParam);
            contextMenus.push_back({(int)pnmh->idFrom, pnm->pt});
        }
        else
            bHandled = FALSE;
        return 0;
    }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        // LOWORD keeps the command id and drops the notification code in the upper half. An id
        // above 16 bits is cut as well: 0x1A000 would be listed as 0xA000.
        commands.push_back(LOWORD(wParam));
        return 0;
    }

    // The view calls this for a page that is being closed. The handle is noted first, because ATL
    // clears m_hWnd when the window goes. The window must be destroyed before erase deletes the
    // object, since a window that outlives its ATL object would call into freed memory. After
    // erase pPage points to nothing valid, hence the immediate return.
    void RemovePage(CBrowserTabPage* pPage) override
    {
        removed.push_back(pPage->m_hWnd);
        for (size_t i = 0; i < pages.size(); ++i)
        {
            if (pages[i].get() != pPage) continue;
            pages[i]->DestroyWindow();
            pages.erase(pages.begin() + i);
            return;
        }
    }
    void OpenHomeTab() override { ++homeTabs; }

    // The pages belong to this vector and the view is handed plain pointers, so a page has to stay
    // here for as long as the view uses it.
    std::vector<std::unique_ptr<CBrowserTabPage>> pages;
    std::vector<int> activated;
    std::vector<int> notifyIds;
    std::vector<std::pair<int, POINT>> contextMenus;
    std::vector<WORD> commands;
    std::vector<HWND> removed;
    int homeTabs = 0;
};

// Given to the view as its child window id on creation; it has to come back as the wParam of the
// activation notifications.
const int kViewId = 0x1234;

class PVTabViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Hidden: what the cases check are styles, rectangles and messages, and a pane never shown
        // is never painted.
        m_pane.Create(NULL, CRect(30, 30, 30 + 700, 30 + 500), L"pane", WS_POPUP);
        // A fatal failure in SetUp, here or inside CreateView, makes GoogleTest skip the test
        // body, so the cases can rely on both windows. TearDown still runs, which is why it asks
        // IsWindow.
        ASSERT_TRUE(m_pane.IsWindow());
        CreateView();
    }
    void TearDown() override
    {
        DestroyView();
        if (m_pane.IsWindow()) m_pane.DestroyWindow();
        testkit::PumpPending();
    }
    // A table's row starts from n new pages, titled "T0".. in the order they were made, in the view
    // the rows share: the new pages go after the old ones, which then close (a view keeps its last
    // page), and what the pane recorded is cleared. Making the view costs far more than its pages.
    std::vector<CBrowserTabPage*> ReplacePages(int n)
    {
        // n has to be at least 1 once the view holds pages: it keeps its last page, so a loop
        // waiting for a count of 0 would not end. With 3 old pages and n = 1 the count goes to 4,
        // then three closings at index 0 bring it to 1.
        std::vector<CBrowserTabPage*> made;
        for (int k = 0; k < n; ++k)
        {
            made.push_back(NewPage());
            m_view.AddPage(m_view.GetPageCount(), made.back());
        }
        while (m_view.GetPageCount() > n) m_view.ClosePage(0);
        EXPECT_EQ(made, Order());
        // Titles are set only now, since made[k] stands at index k only after the old pages in
        // front are gone.
        for (int k = 0; k < n; ++k) m_view.SetPageTitle(k, (L"T" + std::to_wstring(k)).c_str());
        m_pane.activated.clear();
        m_pane.notifyIds.clear();
        m_pane.removed.clear();
        return made;
    }
    void CreateView()
    {
        m_pane.activated.clear();
        m_pane.notifyIds.clear();
        m_pane.contextMenus.clear();
        m_pane.commands.clear();
        m_pane.removed.clear();
        m_pane.homeTabs = 0;
        // Owner and option are handed over before Create, so the view already has them while it
        // handles its creation messages.
        m_view.SetOwner(&m_pane);
        m_view.SetOption(&m_option);
        m_view.Create(m_pane, CRect(0, 0, 700, 500), NULL, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                      (HMENU)(UINT_PTR)kViewId);
        ASSERT_TRUE(m_view.IsWindow());
    }
    // The pages are children of the view, so destroying the view takes their windows along. The
    // loop destroys windows that are left, and only then are the page objects deleted: a page's
    // window has to go before its object.
    void DestroyView()
    {
        if (m_view.IsWindow()) m_view.DestroyWindow();
        for (auto& page : m_pane.pages)
            if (page->IsWindow()) page->DestroyWindow();
        m_pane.pages.clear();
    }
    CBrowserTabPage* NewPage()
    {
        m_pane.pages.emplace_back(new CStubPage);
        CBrowserTabPage* page = m_pane.pages.back().get();
        // No WS_VISIBLE here: a page that has this style later got it from the view.
        page->Create(m_view, CRect(0, 0, 100, 100), NULL, WS_CHILD | WS_CLIPCHILDREN);
        EXPECT_TRUE(page->IsWindow());
        return page;
    }
    // Pages 0..n-1, each added at the end; page k has the title "Tk".
    std::vector<CBrowserTabPage*> AddPages(int n)
    {
        std::vector<CBrowserTabPage*> made;
        for (int k = 0; k < n; ++k)
        {
            CBrowserTabPage* page = NewPage();
            m_view.AddPage(m_view.GetPageCount(), page);
            // Uses k and not the index from AddPage, so the titles fit only when the view had no
            // pages before the call.
            m_view.SetPageTitle(k, (L"T" + std::to_wstring(k)).c_str());
            made.push_back(page);
        }
        return made;
    }
    std::vector<CBrowserTabPage*> Order()
    {
        std::vector<CBrowserTabPage*> order;
        for (int i = 0; i < m_view.GetPageCount(); ++i) order.push_back(m_view.GetPage(i));
        return order;
    }
    // Reads the style bit because IsWindowVisible also asks for visible parents, and with the
    // hidden pane it would be false for each page.
    std::vector<HWND> VisiblePages()
    {
        std::vector<HWND> visible;
        for (int i = 0; i < m_view.GetPageCount(); ++i)
            if (::GetWindowLongW(m_view.GetPageWindow(i), GWL_STYLE) & WS_VISIBLE) visible.push_back(m_view.GetPageWindow(i));
        return visible;
    }
    HWND Tab() { return m_view.GetTabBar().GetTabCtrl().m_hWnd; }
    // PVTCM_GETITEMRECT answers in client coordinates of the tab control. They are turned into
    // screen coordinates because WM_CONTEXTMENU and SetCursorPos need those; the tests that send
    // mouse clicks convert the point back.
    POINT TabCentreOnScreen(int index)
    {
        RECT rc = {};
        ::SendMessage(Tab(), PVTCM_GETITEMRECT, index, (LPARAM)&rc);
        POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(Tab(), &pt);
        return pt;
    }

    // The order matters: members are destroyed from the last to the first, so the view, which was
    // given pointers to the option and the pane, goes before both.
    CPluginOption m_option;
    CPaneStandIn m_pane;
    CPVTabView m_view;
};

std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[64] = {};
    ::GetClassNameW(hWnd, name, 64);
    return name;
}

TEST_F(PVTabViewTest, CreationBuildsTheRebarTheBarAndItsButtonsInOrder)
{
    EXPECT_EQ(L"PVFDTabView", ClassOf(m_view));
    HWND hReBar = m_view.GetReBar();
    ASSERT_NE(nullptr, hReBar);
    EXPECT_EQ(0xE800, ::GetDlgCtrlID(hReBar));
    EXPECT_EQ(1, (int)::SendMessage(hReBar, RB_GETBANDCOUNT, 0, 0));
    CPVTabBarCtrl& bar = m_view.GetTabBar();
    ASSERT_TRUE(bar.IsWindow());
    EXPECT_EQ(L"PVFDTabBarCtrl", ClassOf(bar));
    EXPECT_EQ(0x6000, bar.GetDlgCtrlID());
    EXPECT_EQ(hReBar, bar.GetParent());

    // The buttons from left to right. 0x1A001 and 151 only reserve room: the tab control and the
    // search box are laid over them, and they are indeterminate, not enabled. The separator has id
    // 0.
    struct Expected { int id; BYTE style; BYTE state; } expected[] = {
        {0x1A000, BTNS_CHECK | BTNS_DROPDOWN, TBSTATE_ENABLED},
        {0x1A001, 0, TBSTATE_INDETERMINATE},
        {156, 0, TBSTATE_ENABLED},
        {0, BTNS_SEP, 0},
        {151, 0, TBSTATE_INDETERMINATE},
    };
    ASSERT_EQ(5, (int)bar.SendMessage(TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < 5; ++i)
    {
        TBBUTTON tbb = {};
        bar.SendMessage(TB_GETBUTTON, i, (LPARAM)&tbb);
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].id, tbb.idCommand);
        EXPECT_EQ(expected[i].style, tbb.fsStyle & (BTNS_CHECK | BTNS_DROPDOWN | BTNS_SEP));
        if (expected[i].id != 0) {
            EXPECT_EQ(expected[i].state, tbb.fsState & (TBSTATE_ENABLED | TBSTATE_INDETERMINATE));
        }
    }
    EXPECT_EQ(0x1A001, ::GetDlgCtrlID(Tab()));
    EXPECT_EQ(L"PivletFDTabCtrl", ClassOf(Tab()));
    EXPECT_EQ(bar.m_hWnd, ::GetParent(Tab()));
    EXPECT_EQ(173, ::GetDlgCtrlID(bar.GetSearchBar()));
    EXPECT_NE(nullptr, (HIMAGELIST)::SendMessage(Tab(), PVTCM_GETIMAGELIST, 0, 0));
    EXPECT_NE(nullptr, bar.GetToolTip());
    EXPECT_EQ(0, m_view.GetPageCount());
    EXPECT_EQ(-1, m_view.GetActiveIndex());
}

TEST_F(PVTabViewTest, AddedPagesGetALoadingTabAnIconAndBecomeActive)
{
    CBrowserTabPage* a = NewPage();
    EXPECT_EQ(0, m_view.AddPage(0, a));
    CBrowserTabPage* b = NewPage();
    EXPECT_EQ(1, m_view.AddPage(1, b));
    // Each AddPage reports the new page's index twice, so two pages give 0, 0, 1, 1 and four
    // copies of the view's id.
    EXPECT_EQ(std::vector<int>({0, 0, 1, 1}), m_pane.activated);
    EXPECT_EQ(std::vector<int>(4, kViewId), m_pane.notifyIds);
    EXPECT_EQ(L"Now Loading...", std::wstring(m_view.GetPageTitle(0)));
    EXPECT_EQ(1, m_view.GetActiveIndex());
    EXPECT_EQ(b, m_view.GetActivePage());
    EXPECT_EQ(std::vector<HWND>({b->m_hWnd}), VisiblePages());
    // Each tab appended one icon, and the tabs show them in order.
    for (int i = 0; i < 2; ++i)
    {
        TCITEMW item = {};
        item.mask = TCIF_IMAGE;
        ::SendMessage(Tab(), PVTCM_GETITEM, i, (LPARAM)&item);
        EXPECT_EQ(i, item.iImage);
    }
    // The page lies below the rebar and fills the rest of the view.
    CRect rcView, rcBar, rcPage;
    m_view.GetClientRect(&rcView);
    ::GetWindowRect(m_view.GetReBar(), &rcBar);
    b->GetWindowRect(&rcPage);
    m_view.ScreenToClient(&rcPage);
    EXPECT_EQ(rcBar.Height(), rcPage.top);
    EXPECT_EQ(rcView.Width(), rcPage.Width());
    EXPECT_EQ(rcView.bottom, rcPage.bottom);

    EXPECT_TRUE(m_view.SetPageTitle(0, L"First page"));
    EXPECT_EQ(L"First page", std::wstring(m_view.GetPageTitle(0)));
    TCITEMW item = {};
    item.mask = TCIF_STATE;
    ::SendMessage(Tab(), PVTCM_GETITEM, 0, (LPARAM)&item);
    EXPECT_EQ(8u, item.dwState & 8u);
    // An index beyond the last page is allowed: the title is then empty and the page pointer null.
    EXPECT_EQ(L"", std::wstring(m_view.GetPageTitle(7)));
    EXPECT_EQ(nullptr, m_view.GetPage(7));
}

TEST_F(PVTabViewTest, ShowMoveAndCloseFollowTheNeighbourRule)
{
    enum Op { Show, Move, Close };
    struct Case
    {
        // Closing the active first tab shows the one that moves into index 0; closing the active
        // tab elsewhere shows its left neighbour. With pages 0, 1, 2 and 2 active, closing index 2
        // leaves 0, 1 and page 1 active, reported as 1, 1. Closing an inactive tab keeps the
        // active page but may shift it: closing index 0 there leaves 1, 2 with page 2 now at index
        // 1.
        const char* name;
        int pages, active;
        Op op;
        // offset counts only for Move and stops at the last tab: index 0 with offset 5 among three
        // tabs lands on 2.
        int index, offset;
        std::vector<int> order;  // pages by their creation number afterwards
        int activePage;          // creation number of the active page
        // Positions after the operation, not creation numbers. ShowPage reports once, a real move
        // or close twice, and an operation that changes nothing not at all.
        std::vector<int> notified;
        int removedPage;         // -1: none
    } cases[] = {
        {"close the only tab", 1, 0, Close, 0, 0, {0}, 0, {}, -1},
        {"close the active first tab", 3, 0, Close, 0, 0, {1, 2}, 1, {0, 0}, 0},
        {"close the active tab elsewhere", 3, 2, Close, 2, 0, {0, 1}, 1, {1, 1}, 2},
        {"close an inactive tab before the active", 3, 2, Close, 0, 0, {1, 2}, 2, {1, 1}, 0},
        {"close an inactive tab after the active", 3, 0, Close, 2, 0, {0, 1}, 0, {0, 0}, 2},
        {"close a tab that does not exist", 3, 1, Close, 3, 0, {0, 1, 2}, 1, {}, -1},
        {"show another tab", 3, 0, Show, 2, 0, {0, 1, 2}, 2, {2}, -1},
        {"move right", 3, 0, Move, 0, 1, {1, 0, 2}, 0, {1, 1}, -1},
        {"move past the end stops at the last", 3, 0, Move, 0, 5, {1, 2, 0}, 0, {2, 2}, -1},
        {"move left", 3, 2, Move, 2, -2, {2, 0, 1}, 2, {0, 0}, -1},
        {"move an inactive tab shows it", 3, 2, Move, 0, 1, {1, 0, 2}, 0, {1, 1}, -1},
        {"move a tab across the active one", 3, 1, Move, 0, 2, {1, 2, 0}, 0, {2, 2}, -1},
        {"move by nothing", 3, 1, Move, 1, 0, {0, 1, 2}, 1, {}, -1},
        {"move from beyond the tabs", 3, 1, Move, 3, -1, {0, 1, 2}, 1, {}, -1},
    };
    // The pages' own visible styles are what the view sets.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<CBrowserTabPage*> made = ReplacePages(c.pages);
        m_view.ShowPage(c.active);
        // Taken before the operation, since closing deletes the page object and its pointer in
        // made must not be used afterwards.
        std::vector<HWND> windows;
        for (CBrowserTabPage* p : made) windows.push_back(p->m_hWnd);
        m_pane.activated.clear();

        switch (c.op)
        {
        case Show: m_view.ShowPage(c.index); break;
        case Move: m_view.MovePage(c.index, c.offset); break;
        case Close: m_view.ClosePage(c.index); break;
        }

        std::vector<HWND> order;
        for (int i = 0; i < m_view.GetPageCount(); ++i) order.push_back(m_view.GetPageWindow(i));
        std::vector<HWND> expectedOrder;
        for (int k : c.order) expectedOrder.push_back(windows[k]);
        EXPECT_EQ(expectedOrder, order);
        EXPECT_EQ(windows[c.activePage], m_view.GetPageWindow(m_view.GetActiveIndex()));
        EXPECT_EQ(windows[c.activePage], m_view.GetActivePage()->m_hWnd);
        EXPECT_EQ(std::vector<HWND>({windows[c.activePage]}), VisiblePages());
        EXPECT_EQ(c.notified, m_pane.activated);
        if (c.removedPage < 0)
            EXPECT_TRUE(m_pane.removed.empty());
        else
        {
            EXPECT_EQ(std::vector<HWND>({windows[c.removedPage]}), m_pane.removed);
            EXPECT_FALSE(::IsWindow(windows[c.removedPage]));
        }
    }
}

TEST_F(PVTabViewTest, TheTabControlsNotificationsBecomePageOperations)
{
    std::vector<CBrowserTabPage*> made = AddPages(3);
    m_pane.activated.clear();
    // A click on the first tab's label selects it.
    POINT pt = TabCentreOnScreen(0);
    ::ScreenToClient(Tab(), &pt);
    ::SendMessage(Tab(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    ::SendMessage(Tab(), WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(0, m_view.GetActiveIndex());
    EXPECT_EQ(std::vector<int>({0}), m_pane.activated);

    NMPVTCITEMMOVED moved = {};
    moved.hdr.hwndFrom = Tab();
    moved.hdr.idFrom = 0x1A001;
    moved.hdr.code = PVTCN_ITEMMOVED;
    // From index 0 to 2 is a move by two: the order becomes 1, 2, 0 and the moved page is shown at
    // index 2.
    moved.iFrom = 0;
    moved.iTo = 2;
    m_view.GetTabBar().SendMessage(WM_NOTIFY, 0x1A001, (LPARAM)&moved);
    EXPECT_EQ(made[0], m_view.GetPage(2));
    EXPECT_EQ(2, m_view.GetActiveIndex());

    NMPVTCCLOSEITEM closed = {};
    closed.hdr.hwndFrom = Tab();
    closed.hdr.idFrom = 0x1A001;
    closed.hdr.code = PVTCN_CLOSEITEM;
    closed.iItem = 0;
    // After the move index 0 holds the second page made. Its handle is read now, because the page
    // is deleted by the close.
    HWND first = m_view.GetPageWindow(0);
    m_view.GetTabBar().SendMessage(WM_NOTIFY, 0x1A001, (LPARAM)&closed);
    EXPECT_EQ(2, m_view.GetPageCount());
    EXPECT_EQ(std::vector<HWND>({first}), m_pane.removed);
    EXPECT_EQ(made[0], m_view.GetActivePage());

    // The close button and the clip button are the pane's commands.
    RECT rc = {};
    // TB_GETRECT takes the button's command id, not its position. Press and release must both lie
    // on the button for the toolbar to send its command.
    m_view.GetTabBar().SendMessage(TB_GETRECT, 156, (LPARAM)&rc);
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    m_view.GetTabBar().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    m_view.GetTabBar().SendMessage(WM_LBUTTONUP, 0, at);
    EXPECT_EQ(std::vector<WORD>({156}), m_pane.commands);
}

TEST_F(PVTabViewTest, RightClickOnTheEmptyStripAsksThePaneForAHomeTab)
{
    AddPages(1);
    CRect rcTab;
    ::GetClientRect(Tab(), &rcTab);
    ::SendMessage(Tab(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(rcTab.right - 3, rcTab.bottom - 3));
    ::SendMessage(Tab(), WM_RBUTTONUP, 0, MAKELPARAM(rcTab.right - 3, rcTab.bottom - 3));
    EXPECT_EQ(1, m_pane.homeTabs);
    // A right click on the tab itself is no request for a new one.
    POINT pt = TabCentreOnScreen(0);
    ::ScreenToClient(Tab(), &pt);
    ::SendMessage(Tab(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(pt.x, pt.y));
    ::SendMessage(Tab(), WM_RBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(1, m_pane.homeTabs);
}

TEST_F(PVTabViewTest, ContextMenuOverATabTellsTheParentTheTabAndThePoint)
{
    AddPages(3);
    POINT pt = TabCentreOnScreen(1);
    // WM_CONTEXTMENU carries screen coordinates, and wParam names the window that was clicked. The
    // point reaches the pane unchanged, with the index of the tab under it.
    m_view.SendMessage(WM_CONTEXTMENU, (WPARAM)Tab(), MAKELPARAM(pt.x, pt.y));
    ASSERT_EQ(1u, m_pane.contextMenus.size());
    EXPECT_EQ(1, m_pane.contextMenus[0].first);
    EXPECT_EQ(pt.x, m_pane.contextMenus[0].second.x);
    EXPECT_EQ(pt.y, m_pane.contextMenus[0].second.y);
    CRect rcTab;
    ::GetWindowRect(Tab(), &rcTab);
    // Neither the empty end of the strip nor a click on the view below it may add an entry, so the
    // count stays 1.
    m_view.SendMessage(WM_CONTEXTMENU, (WPARAM)Tab(), MAKELPARAM(rcTab.right - 2, rcTab.bottom - 2));
    m_view.SendMessage(WM_CONTEXTMENU, (WPARAM)m_view.m_hWnd, MAKELPARAM(rcTab.left, rcTab.bottom + 100));
    EXPECT_EQ(1u, m_pane.contextMenus.size());
}

TEST_F(PVTabViewTest, SwitchTabMessageWrapsAroundAndNeedsTwoPages)
{
    // A next other than 0 goes forward, 0 goes back, both around the ends: from 2 of three pages
    // forward is 0, from 0 back is 2. A switch is reported twice; with one page there is nothing
    // to switch to and no report.
    struct Case { int pages, active; WPARAM next; int expected; std::vector<int> notified; } cases[] = {
        {3, 0, 1, 1, {1, 1}},
        {3, 2, 1, 0, {0, 0}},
        {3, 0, 0, 2, {2, 2}},
        {3, 1, 0, 0, {0, 0}},
        {1, 0, 1, 0, {}},
        {1, 0, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.pages << " pages, active " << c.active << ", next " << c.next);
        ReplacePages(c.pages);
        m_view.ShowPage(c.active);
        m_pane.activated.clear();
        EXPECT_EQ(0, m_view.SendMessage(WM_APP_SWITCHTAB, c.next, 0));
        EXPECT_EQ(c.expected, m_view.GetActiveIndex());
        EXPECT_EQ(c.notified, m_pane.activated);
    }
}

TEST_F(PVTabViewTest, SwitchingWithoutPagesDoesNothing)
{
    EXPECT_EQ(0, m_view.SendMessage(WM_APP_SWITCHTAB, 1, 0));
    EXPECT_EQ(0, m_view.SendMessage(WM_APP_SWITCHTAB, 0, 0));
    EXPECT_EQ(-1, m_view.GetActiveIndex());
    EXPECT_TRUE(m_pane.activated.empty());
}

struct MenuEntry
{
    std::wstring text;
    UINT id;
    bool separator;
    bool radio;
    bool checked;
};

std::vector<MenuEntry> Entries(HMENU hMenu)
{
    std::vector<MenuEntry> entries;
    for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i)
    {
        // Buffer and structure are made anew for each item, because GetMenuItemInfo needs cbSize
        // and writes the text's length back into cch; a reused structure would offer too little
        // room for the next text.
        wchar_t text[128] = {};
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        mii.dwTypeData = text;
        mii.cch = 128;
        ::GetMenuItemInfoW(hMenu, i, TRUE, &mii);
        entries.push_back({text, mii.wID, (mii.fType & MFT_SEPARATOR) != 0, (mii.fType & MFT_RADIOCHECK) != 0,
                           (mii.fState & MFS_CHECKED) != 0});
    }
    return entries;
}

HMENU TabMenu()
{
    HMENU hMenu = ::CreatePopupMenu();
    ::AppendMenuW(hMenu, MF_STRING, 32872, L"Select This Tab");
    ::AppendMenuW(hMenu, MF_STRING, 32875, L"Create New Tab");
    return hMenu;
}

TEST_F(PVTabViewTest, TabListMenuCutsLongTitlesNumbersTenTabsAndMarksTheActiveOne)
{
    HMENU hMenu = TabMenu();
    m_view.SetTabListMenu(hMenu);
    EXPECT_EQ(2, ::GetMenuItemCount(hMenu));  // no tab: nothing added

    AddPages(11);
    // The limit is 20 characters: 19 stay whole, while 20 and 26 are both cut to the first 20 and
    // get "...".
    const std::wstring nineteen = L"abcdefghijklmnopqrs";
    const std::wstring twenty = L"abcdefghijklmnopqrst";
    m_view.SetPageTitle(0, nineteen.c_str());
    m_view.SetPageTitle(1, twenty.c_str());
    m_view.SetPageTitle(2, (twenty + L"uvwxyz").c_str());
    m_view.SetPageTitle(9, twenty.c_str());
    m_view.ShowPage(2);

    // SetTabListMenu was called before there were pages, so the entries show that the view brings
    // the menu up to date itself when pages, titles or the active page change.
    std::vector<MenuEntry> entries = Entries(hMenu);
    ASSERT_EQ(2u + 1u + 10u, entries.size());
    EXPECT_TRUE(entries[2].separator);
    std::vector<std::wstring> expected = {
        L"&1 " + nineteen, L"&2 " + twenty + L"...", L"&3 " + twenty + L"...", L"&4 T3", L"&5 T4",
        L"&6 T5",          L"&7 T6",                 L"&8 T7",                 L"&9 T8", L"10 " + twenty + L"...",
    };
    for (int k = 0; k < 10; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(expected[k], entries[3 + k].text);
        // Ids run from 0xFF00 to 0xFF09 in tab order, and the tab entries start at position 3,
        // after the menu's two items and the separator.
        EXPECT_EQ(0xFF00u + k, entries[3 + k].id);
        EXPECT_EQ(k == 2, entries[3 + k].checked);
        if (k == 2) {
            EXPECT_TRUE(entries[3 + k].radio);
        }
    }

    // The eleventh tab is not listed, so nothing is marked while it is active; rebuilding keeps
    // the menu's own items and a single separator.
    m_view.ShowPage(10);
    entries = Entries(hMenu);
    ASSERT_EQ(13u, entries.size());
    for (const MenuEntry& e : entries) EXPECT_FALSE(e.checked) << std::string(e.text.begin(), e.text.end());
    EXPECT_EQ(L"Select This Tab", entries[0].text);
    EXPECT_EQ(L"Create New Tab", entries[1].text);
    ::DestroyMenu(hMenu);
}

TEST_F(PVTabViewTest, TabListMenuEndingInASeparatorGetsNoSecondOne)
{
    HMENU hMenu = TabMenu();
    ::AppendMenuW(hMenu, MF_SEPARATOR, 0, NULL);
    AddPages(2);
    m_view.SetTabListMenu(hMenu);
    std::vector<MenuEntry> entries = Entries(hMenu);
    ASSERT_EQ(5u, entries.size());
    EXPECT_TRUE(entries[2].separator);
    EXPECT_EQ(L"&1 T0", entries[3].text);
    EXPECT_EQ(L"&2 T1", entries[4].text);
    EXPECT_TRUE(entries[4].checked);
    ::DestroyMenu(hMenu);
}

int ButtonWidth(HWND hBar, int id)
{
    RECT rc = {};
    ::SendMessage(hBar, TB_GETRECT, id, (LPARAM)&rc);
    return rc.right - rc.left;
}

TEST_F(PVTabViewTest, BarGivesTheSearchBox200AndTheTabsTheRestButAtLeast100)
{
    AddPages(1);
    CPVTabBarCtrl& bar = m_view.GetTabBar();
    // 700 and 900 leave room for the tabs; 250 and 120 do not, as 250 - 200 is only 50 even before
    // the other buttons, so the tab button gets 100 and the row grows wider than the bar.
    struct Case { int width; } cases[] = {{700}, {900}, {250}, {120}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        m_view.SetWindowPos(NULL, 0, 0, c.width, 400, SWP_NOZORDER | SWP_NOMOVE);
        bar.Layout(c.width);
        int others = 0;
        int count = (int)bar.SendMessage(TB_BUTTONCOUNT, 0, 0);
        RECT last = {};
        bar.SendMessage(TB_GETITEMRECT, count - 1, (LPARAM)&last);
        // The right edge of the last button is the width of the whole row. Without the tab and
        // search buttons it leaves what the clip button, close button and separator take.
        others = last.right - ButtonWidth(bar, 0x1A001) - ButtonWidth(bar, 151);
        EXPECT_EQ(200, ButtonWidth(bar, 151));
        int expectedTab = c.width - others - 200;
        EXPECT_EQ(expectedTab < 100 ? 100 : expectedTab, ButtonWidth(bar, 0x1A001));
        // The tab control and the search box lie on their buttons.
        RECT rcButton = {}, rcWnd = {};
        bar.SendMessage(TB_GETRECT, 0x1A001, (LPARAM)&rcButton);
        ::GetWindowRect(Tab(), &rcWnd);
        bar.ScreenToClient(&rcWnd);
        EXPECT_EQ(rcButton.left, rcWnd.left);
        EXPECT_EQ(rcButton.right - rcButton.left, rcWnd.right - rcWnd.left);
        bar.SendMessage(TB_GETRECT, 151, (LPARAM)&rcButton);
        ::GetWindowRect(bar.GetSearchBar(), &rcWnd);
        bar.ScreenToClient(&rcWnd);
        EXPECT_EQ(rcButton.left, rcWnd.left);
        EXPECT_EQ(200, rcWnd.right - rcWnd.left);
    }
}

// Asks the bar for a text the way its tooltip control does. idFrom is a command id, or a window
// handle when flags has TTF_IDISHWND. No text comes back as an empty string.
std::wstring TipOf(CPVTabBarCtrl& bar, UINT_PTR idFrom, UINT flags = 0)
{
    NMTTDISPINFOW di = {};
    di.hdr.hwndFrom = bar.GetToolTip();
    di.hdr.idFrom = idFrom;
    di.hdr.code = TTN_GETDISPINFOW;
    di.uFlags = flags;
    bar.SendMessage(WM_NOTIFY, 0, (LPARAM)&di);
    return di.lpszText != NULL ? std::wstring(di.lpszText) : std::wstring();
}

TEST_F(PVTabViewTest, ToolTipsFollowTheOptions)
{
    CPVTabBarCtrl& bar = m_view.GetTabBar();
    struct Case { int site, clip; const wchar_t* search; const wchar_t* clipTip; } cases[] = {
        {0, 0, L"Google Search", L"The range specified from the present page is clipped as Pivlet."},
        {1, 1, L"Yahoo Japan Search", L"The range specified from the present page is clipped as Image."},
        {2, 0, L"Google Search", L"The range specified from the present page is clipped as Pivlet."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.site);
        // Nothing is sent to the bar after the change, so the texts must be worked out from the
        // option when a tip is requested.
        m_option.SetSearchSite(c.site);
        m_option.SetClipMode(c.clip);
        EXPECT_EQ(c.search, TipOf(bar, 152));
        EXPECT_EQ(c.clipTip, TipOf(bar, 0x1A000));
        EXPECT_EQ(L"Close Tab", TipOf(bar, 156));
    }
    EXPECT_EQ(L"", TipOf(bar, 4711));

    // Over the tab strip: the hint only where there is no tab.
    AddPages(1);
    // The request carries no point, so the answer depends on where the real mouse cursor is. The
    // test moves it and needs a desktop where that works.
    POINT over = TabCentreOnScreen(0);
    ::SetCursorPos(over.x, over.y);
    EXPECT_EQ(L"", TipOf(bar, (UINT_PTR)Tab(), TTF_IDISHWND));
    CRect rcTab;
    ::GetWindowRect(Tab(), &rcTab);
    ::SetCursorPos(rcTab.right - 3, rcTab.bottom - 3);
    EXPECT_EQ(L"Right click to create a new tab", TipOf(bar, (UINT_PTR)Tab(), TTF_IDISHWND));
    ::SetCursorPos(0, 0);
}

TEST_F(PVTabViewTest, BarButtonStatesAndTheClipImage)
{
    m_view.SetBarButtonState(TBSTATE_ENABLED | TBSTATE_CHECKED, 0x1A000);
    EXPECT_EQ(TBSTATE_ENABLED | TBSTATE_CHECKED, m_view.GetBarButtonState(0x1A000));
    m_view.SetBarButtonState(0, 0x1A000);
    EXPECT_EQ(0, m_view.GetBarButtonState(0x1A000));
    m_view.SetClipButtonImage(2);
    TBBUTTONINFOW tbi = {};
    tbi.cbSize = sizeof(tbi);
    tbi.dwMask = TBIF_IMAGE;
    m_view.GetTabBar().SendMessage(TB_GETBUTTONINFOW, 0x1A000, (LPARAM)&tbi);
    // The image number stands in both halves of the value: MAKELONG(2, 2) is 0x00020002.
    EXPECT_EQ(MAKELONG(2, 2), tbi.iImage);
    m_view.SetFixedTabWidth(true);
    BOOL fixed = FALSE;
    EXPECT_EQ(120, (int)::SendMessage(Tab(), PVTCM_GETFIXEDWIDTH, (WPARAM)&fixed, 0));
    EXPECT_TRUE(fixed);
}

} // namespace
