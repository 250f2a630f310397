// Frame bars on the real common controls: a rebar in the frame's tool-bar slot with bands for a
// tool bar and another window, the layout that follows the rebar's height, the chevron menu of
// the buttons that do not fit, and update-UI states applied to tool-bar buttons.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlctrls.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MessagePump.h"
#include "Patience.h"
#include "WindowFinder.h"

using namespace ATL;
using namespace WTL;

namespace {

const int kFirstCommand = 41000;
const wchar_t* const kButtonTexts[] = { L"Alpha", L"Bravo", L"Charlie", L"Delta", L"Echo", L"Foxtrot" };
const int kButtonCount = 6;

class CBarFrame : public CFrameWindowImpl<CBarFrame>, public CUpdateUI<CBarFrame>
{
public:
    DECLARE_FRAME_WND_CLASS(L"CorvanaBarTestFrame", 0)

    BEGIN_UPDATE_UI_MAP(CBarFrame)
        UPDATE_ELEMENT(kFirstCommand, UPDUI_TOOLBAR)
        UPDATE_ELEMENT(kFirstCommand + 1, UPDUI_TOOLBAR | UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(kFirstCommand + 2, UPDUI_TOOLBAR)
        UPDATE_ELEMENT(kFirstCommand + 3, UPDUI_MENUPOPUP)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CBarFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        CHAIN_MSG_MAP(CUpdateUI<CBarFrame>)
        CHAIN_MSG_MAP(CFrameWindowImpl<CBarFrame>)
    END_MSG_MAP()

    std::vector<int> m_commands;
    CWindow m_client;

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_client.Create(L"LISTBOX", m_hWnd, rcDefault, NULL, WS_CHILD | WS_VISIBLE | LBS_NOINTEGRALHEIGHT);
        m_hWndClient = m_client;
        return 0;
    }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (LOWORD(wParam) >= kFirstCommand && LOWORD(wParam) < kFirstCommand + kButtonCount)
            m_commands.push_back(LOWORD(wParam));
        bHandled = FALSE;
        return 0;
    }

    // A flat text tool bar of the six buttons, as the frames make theirs.
    HWND CreateButtons()
    {
        CToolBarCtrl tb;
        tb.Create(m_hWnd, rcDefault, NULL,
                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                      TBSTYLE_LIST | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                  0, 170);
        tb.SetButtonStructSize();
        tb.SetBitmapSize(0, 0);
        for (int i = 0; i < kButtonCount; ++i)
            tb.AddButton(kFirstCommand + i, BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT, TBSTATE_ENABLED, I_IMAGENONE,
                         (INT_PTR)kButtonTexts[i], 0);
        tb.AutoSize();
        return tb;
    }
};

class ReBarTest : public ::testing::Test
{
protected:
    void Create(int cx)
    {
        ASSERT_NE(m_frame.Create(NULL, CRect(20, 20, 20 + cx, 320), L"bars", WS_OVERLAPPEDWINDOW | WS_VISIBLE),
                  (HWND)NULL);
        ASSERT_TRUE(m_frame.CreateSimpleReBar(ATL_SIMPLE_REBAR_NOBORDER_STYLE));
        m_toolBar = m_frame.CreateButtons();
        ASSERT_TRUE(m_toolBar.IsWindow());
    }
    void TearDown() override
    {
        if (m_frame.IsWindow())
            m_frame.DestroyWindow();
        MSG msg;
        while (::PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    REBARBANDINFO Band(int nBand, UINT fMask)
    {
        REBARBANDINFO rbbi = {};
        rbbi.cbSize = sizeof(rbbi);
        rbbi.fMask = fMask;
        EXPECT_TRUE(CReBarCtrl(m_frame.m_hWndToolBar).GetBandInfo(nBand, &rbbi));
        return rbbi;
    }
    int ClientTop()
    {
        CRect rc;
        m_frame.m_client.GetWindowRect(&rc);
        m_frame.ScreenToClient(&rc);
        return rc.top;
    }
    int ReBarBottom()
    {
        CRect rc;
        ::GetWindowRect(m_frame.m_hWndToolBar, &rc);
        m_frame.ScreenToClient(&rc);
        return rc.bottom;
    }

    CBarFrame m_frame;
    CToolBarCtrl m_toolBar;
};

TEST_F(ReBarTest, SimpleReBarTakesTheToolBarSlotAndBandsGetConsecutiveIdentifiers)
{
    Create(700);
    CReBarCtrl rebar(m_frame.m_hWndToolBar);
    EXPECT_EQ(rebar.GetDlgCtrlID(), ATL_IDW_TOOLBAR);
    EXPECT_EQ(rebar.GetStyle() & ATL_SIMPLE_REBAR_NOBORDER_STYLE, (DWORD)ATL_SIMPLE_REBAR_NOBORDER_STYLE);
    EXPECT_EQ(rebar.GetParent(), m_frame.m_hWnd);

    CWindow combo;
    combo.Create(L"COMBOBOX", m_frame, CRect(0, 0, 150, 200), NULL, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST);
    CRect rcCombo;   // before the band stretches it
    combo.GetWindowRect(&rcCombo);
    ASSERT_TRUE(m_frame.AddSimpleReBarBand(m_toolBar));
    ASSERT_TRUE(m_frame.AddSimpleReBarBand(combo, NULL, TRUE, 0, TRUE));
    ASSERT_EQ(rebar.GetBandCount(), 2u);

    REBARBANDINFO first = Band(0, RBBIM_ID | RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_IDEALSIZE);
    REBARBANDINFO second = Band(1, RBBIM_ID | RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE);
    EXPECT_EQ(first.wID, (UINT)ATL_IDW_BAND_FIRST);
    EXPECT_EQ(second.wID, (UINT)ATL_IDW_BAND_FIRST + 1);
    EXPECT_EQ(rebar.IdToIndex(0xEB00), 0);
    EXPECT_EQ(rebar.IdToIndex(0xEB01), 1);
    EXPECT_EQ(first.hwndChild, m_toolBar.m_hWnd);
    EXPECT_EQ(second.hwndChild, combo.m_hWnd);

    // The tool bar's band: sized from its buttons, with a chevron; the tool bar hides cut-off buttons.
    CRect rcFirst, rcLast;
    m_toolBar.GetItemRect(0, &rcFirst);
    m_toolBar.GetItemRect(kButtonCount - 1, &rcLast);
    EXPECT_EQ(first.cyMinChild, (UINT)rcLast.Height());
    EXPECT_EQ(first.cxMinChild, (UINT)rcFirst.right);
    EXPECT_EQ(first.cxIdeal, (UINT)rcLast.right);
    EXPECT_TRUE(first.fStyle & RBBS_USECHEVRON);
    EXPECT_TRUE(first.fStyle & RBBS_CHILDEDGE);
    EXPECT_FALSE(first.fStyle & RBBS_BREAK);
    EXPECT_TRUE(m_toolBar.GetExtendedStyle() & TBSTYLE_EX_HIDECLIPPEDBUTTONS);

    // The other window: a new row, never narrower than itself, no chevron.
    EXPECT_TRUE(second.fStyle & RBBS_BREAK);
    EXPECT_FALSE(second.fStyle & RBBS_USECHEVRON);
    EXPECT_EQ(second.cxMinChild, (UINT)rcCombo.Width());
    EXPECT_EQ(rebar.GetRowCount(), 2u);
}

TEST_F(ReBarTest, AnExplicitBandIdentifierAndRefusedWindowsAreKept)
{
    Create(700);
    EXPECT_TRUE(CBarFrame::AddSimpleReBarBandCtrl(m_frame.m_hWndToolBar, m_toolBar, 0x1234));
    EXPECT_EQ(Band(0, RBBIM_ID).wID, 0x1234u);
    EXPECT_FALSE(CBarFrame::AddSimpleReBarBandCtrl(m_frame.m_hWndToolBar, NULL));
    EXPECT_FALSE(CBarFrame::AddSimpleReBarBandCtrl(NULL, m_toolBar));
    EXPECT_EQ(CReBarCtrl(m_frame.m_hWndToolBar).GetBandCount(), 1u);
}

TEST_F(ReBarTest, TheClientFollowsTheReBarWhenItsHeightChanges)
{
    Create(700);
    ASSERT_TRUE(m_frame.AddSimpleReBarBand(m_toolBar));
    m_frame.UpdateLayout();
    EXPECT_EQ(ClientTop(), ReBarBottom());
    int nOneRow = ReBarBottom();

    // A band on a new row makes the rebar taller on its own; only its notification can move the client.
    CWindow edit;
    edit.Create(L"EDIT", m_frame, CRect(0, 0, 200, 40), NULL, WS_CHILD | WS_VISIBLE | WS_BORDER);
    ASSERT_TRUE(m_frame.AddSimpleReBarBand(edit, NULL, TRUE));
    testkit::PumpPending();
    EXPECT_GT(ReBarBottom(), nOneRow);
    EXPECT_EQ(ClientTop(), ReBarBottom());

    CReBarCtrl(m_frame.m_hWndToolBar).ShowBand(1, FALSE);
    testkit::PumpPending();
    EXPECT_EQ(ReBarBottom(), nOneRow);
    EXPECT_EQ(ClientTop(), nOneRow);
}

// Watches a thread for a shown pop-up menu from a thread of its own: records the items of the first
// one and picks its last item with the keyboard. A menu still open after the time-out is cancelled,
// so a test never waits on a menu loop.
class MenuAnswerer
{
public:
    explicit MenuAnswerer(DWORD dwThreadId = ::GetCurrentThreadId()) : m_thread(dwThreadId)
    {
        m_worker = std::thread([this] { Run(); });
    }
    ~MenuAnswerer()
    {
        m_stop = true;
        m_worker.join();
    }
    bool Seen() const { return m_seen; }
    std::vector<std::pair<UINT, std::wstring>> Items() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_items;
    }

private:
    void Run()
    {
        DWORD dwStart = ::GetTickCount();
        while (!m_stop) {
            for (HWND hWndMenu : testkit::FindTopLevelWindows(L"#32768", L"", m_thread)) {
                if (!::IsWindowVisible(hWndMenu))
                    continue;
                if (::GetTickCount() - dwStart > testkit::Patient(10000)) {
                    ::PostMessage(hWndMenu, WM_KEYDOWN, VK_ESCAPE, 0);
                    continue;
                }
                if (m_seen)
                    continue;
                HMENU hMenu = (HMENU)::SendMessage(hWndMenu, MN_GETHMENU, 0, 0);
                if (hMenu == NULL)
                    continue;
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
                        WCHAR sz[64] = L"";
                        ::GetMenuString(hMenu, i, sz, 64, MF_BYPOSITION);
                        m_items.push_back({ ::GetMenuItemID(hMenu, i), sz });
                    }
                }
                m_seen = true;
                ::PostMessage(hWndMenu, WM_KEYDOWN, VK_UP, 0);
                ::PostMessage(hWndMenu, WM_CHAR, L'\r', 0);
            }
            ::Sleep(50);
        }
    }

    DWORD m_thread;
    std::atomic<bool> m_stop{ false };
    std::atomic<bool> m_seen{ false };
    mutable std::mutex m_lock;
    std::vector<std::pair<UINT, std::wstring>> m_items;
    std::thread m_worker;
};

TEST_F(ReBarTest, TheChevronMenuListsExactlyTheButtonsThatDoNotFitAndSendsTheChoice)
{
    Create(260);
    ASSERT_TRUE(m_frame.AddSimpleReBarBand(m_toolBar, NULL, TRUE));
    m_frame.UpdateLayout();
    testkit::PumpPending();

    // What the user can see of each button: the part inside the rebar and the tool bar.
    CRect rcBar, rcReBar, rcVisible;
    m_toolBar.GetWindowRect(&rcBar);
    ::GetWindowRect(m_frame.m_hWndToolBar, &rcReBar);
    rcVisible.IntersectRect(&rcBar, &rcReBar);
    std::vector<std::pair<UINT, std::wstring>> expected;
    for (int i = 0; i < kButtonCount; ++i) {
        CRect rc;
        m_toolBar.GetItemRect(i, &rc);
        m_toolBar.ClientToScreen(&rc);
        if (rc.right > rcVisible.right)
            expected.push_back({ (UINT)(kFirstCommand + i), kButtonTexts[i] });
    }
    ASSERT_FALSE(expected.empty()) << "the frame is narrow enough to cut buttons off";
    ASSERT_LT(expected.size(), (size_t)kButtonCount) << "and wide enough to show some";

    MenuAnswerer answerer;
    // The menu loop runs inside the notification that the pressed chevron sends.
    CReBarCtrl(m_frame.m_hWndToolBar).PushChevron(0, 0);
    testkit::PumpPending();

    ASSERT_TRUE(answerer.Seen());
    EXPECT_EQ(answerer.Items(), expected);
    ASSERT_EQ(m_frame.m_commands.size(), 1u);
    EXPECT_EQ(m_frame.m_commands[0], (int)expected.back().first);
}

TEST_F(ReBarTest, NoMenuWhenEveryButtonFits)
{
    Create(900);
    ASSERT_TRUE(m_frame.AddSimpleReBarBand(m_toolBar, NULL, TRUE));
    m_frame.UpdateLayout();
    testkit::PumpPending();
    EXPECT_EQ(CBarFrame::BuildChevronMenu(m_toolBar), (HMENU)NULL);

    MenuAnswerer answerer;
    // A menu would run inside the chevron's notification, or from what it posted: both are over
    // once what is queued now has been served.
    CReBarCtrl(m_frame.m_hWndToolBar).PushChevron(0, 0);
    testkit::PumpPending();
    EXPECT_FALSE(answerer.Seen());
    EXPECT_TRUE(m_frame.m_commands.empty());
}

TEST_F(ReBarTest, ToolBarButtonsTakeTheUpdateStatesOnlyWhenUpdated)
{
    Create(700);
    ASSERT_TRUE(m_frame.UIAddToolBar(m_toolBar));
    const int a = kFirstCommand, b = kFirstCommand + 1, c = kFirstCommand + 2, menuOnly = kFirstCommand + 3;

    m_frame.UIEnable(a, FALSE);
    m_frame.UISetCheck(b, 1);
    m_frame.UISetCheck(c, 2);
    m_frame.UIEnable(menuOnly, FALSE);
    EXPECT_TRUE(m_toolBar.IsButtonEnabled(a)) << "nothing changes before the update";
    EXPECT_FALSE(m_toolBar.IsButtonChecked(b));
    EXPECT_FALSE(m_toolBar.IsButtonIndeterminate(c));

    m_frame.UIUpdateToolBar();
    EXPECT_FALSE(m_toolBar.IsButtonEnabled(a));
    EXPECT_TRUE(m_toolBar.IsButtonChecked(b));
    EXPECT_TRUE(m_toolBar.IsButtonIndeterminate(c));
    EXPECT_TRUE(m_toolBar.IsButtonEnabled(menuOnly)) << "an element only for menus leaves the button alone";

    m_frame.UIEnable(a, TRUE);
    m_frame.UISetCheck(b, 0);
    EXPECT_FALSE(m_toolBar.IsButtonEnabled(a));
    m_frame.UIUpdateToolBar();
    EXPECT_TRUE(m_toolBar.IsButtonEnabled(a));
    EXPECT_FALSE(m_toolBar.IsButtonChecked(b));

    // A state set with the force flag reaches the buttons at once.
    m_frame.UIEnable(a, FALSE, TRUE);
    EXPECT_FALSE(m_toolBar.IsButtonEnabled(a));

    // Without changes an update leaves a button that someone else changed; forced, it restores it.
    m_toolBar.EnableButton(a, TRUE);
    m_frame.UIUpdateToolBar();
    EXPECT_TRUE(m_toolBar.IsButtonEnabled(a));
    m_frame.UIUpdateToolBar(TRUE);
    EXPECT_FALSE(m_toolBar.IsButtonEnabled(a));

    // An emptied element list updates no tool bar.
    m_frame.m_UIElements.clear();
    m_frame.UIEnable(a, TRUE);
    m_frame.UIUpdateToolBar();
    EXPECT_FALSE(m_toolBar.IsButtonEnabled(a));
}

TEST_F(ReBarTest, ADestroyedToolBarIsSkipped)
{
    Create(700);
    ASSERT_TRUE(m_frame.UIAddToolBar(m_toolBar));
    m_toolBar.DestroyWindow();
    m_frame.UIEnable(kFirstCommand, FALSE);
    EXPECT_TRUE(m_frame.UIUpdateToolBar());
    EXPECT_FALSE(m_frame.UIAddToolBar(NULL));
}

} // namespace
