// Splitter windows on real windows: dragging the bar with the mouse within the minimal pane
// sizes (full-window and ghost-bar dragging), resizing with and without proportional style,
// single-pane modes, a splitter with its own bar metrics, the default active pane, and the
// panes' commands reaching the splitter's parent.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlsplit.h>
#include <atlctrls.h>

#include <gtest/gtest.h>

#include <string>

#include "LayoutTestWindows.h"

using namespace ATL;
using namespace WTL;

namespace {

// The tests build a parent, a splitter and two panes, send the splitter mouse, size, focus and
// settings messages directly, and compare the bar position with the pane rectangles.
// SplitterFixture does the building; the last test does it by hand because it needs a splitter
// without panes. Expected positions are computed from the bar width the splitter reports, so they
// hold whatever the system's metrics are. A second splitter class supplies its own metrics, to
// show that the base class uses an override and rereads it when settings change.
const int ID_LEFT_PANE = 7601;
const int ID_RIGHT_PANE = 7602;

// The splitter with the bar metrics of a system that has none of its own: 4 pixels of bar, the
// edge metric doubled as bar edge (client edge) or as minimal pane, the drag mode of the system.
template <bool t_bVertical>
class CFourPixelSplitterT : public CSplitterWindowImpl<CFourPixelSplitterT<t_bVertical>, t_bVertical>
{
public:
    DECLARE_WND_CLASS_EX(L"CorvanaTestFourPixelSplitter", CS_DBLCLKS, COLOR_WINDOW)

    int m_nSettingsRead = 0;

    // The base class calls this at creation and again on a settings change; the counter lets a
    // test see both. Members are reached through this-> because the base class depends on the
    // template arguments and plain names would not be found.
    void GetSystemSettings(bool bUpdate)
    {
        ++m_nSettingsRead;
        this->m_cxySplitBar = 4;
        // With a client edge the doubled edge metric widens the bar and the minimal pane is 0;
        // without one it is the other way round. With SM_CXEDGE at 2 that makes the bar 8 or 4
        // pixels in all.
        if (this->GetExStyle() & WS_EX_CLIENTEDGE) {
            this->m_cxyBarEdge = 2 * ::GetSystemMetrics(SM_CXEDGE);
            this->m_cxyMin = 0;
        } else {
            this->m_cxyBarEdge = 0;
            this->m_cxyMin = 2 * ::GetSystemMetrics(SM_CXEDGE);
        }
        // Preset to TRUE, so full dragging is used if the system query fails.
        BOOL bFullDrag = TRUE;
        ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &bFullDrag, 0);
        this->m_bFullDrag = bFullDrag != FALSE;
        if (bUpdate)
            this->UpdateSplitterLayout();
    }
};

// Owns the parent, the splitter and both panes for one test case. Cases in a loop each make a new
// one, so bar position, styles and focus do not carry over.
template <class TSplitter>
class SplitterFixture
{
public:
    CNotifyLogParent m_parent;
    TSplitter m_splitter;
    CWindow m_left;
    CWindow m_right;

    // Returns false as soon as a window cannot be made, so callers must assert the result before
    // they touch the splitter. The splitter gets exactly cx by cy.
    bool Create(int cx, int cy, DWORD dwExStyle = 0)
    {
        // The parent is 20 pixels wider and 60 taller than the splitter, which leaves room for its
        // own frame: 420 by 360 for a splitter of 400 by 300.
        if (m_parent.Create(NULL, CRect(20, 20, 40 + cx, 80 + cy), L"Splitter test", WS_VISIBLE) == NULL)
            return false;
        if (m_splitter.Create(m_parent, CRect(0, 0, cx, cy), NULL,
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, dwExStyle) == NULL)
            return false;
        // The 10 by 10 rectangles are placeholders; the splitter places the panes once they are
        // handed over.
        m_left.Create(L"EDIT", m_splitter, CRect(0, 0, 10, 10), NULL, WS_CHILD | WS_VISIBLE, 0, ID_LEFT_PANE);
        m_right.Create(L"BUTTON", m_splitter, CRect(0, 0, 10, 10), L"Right", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0,
                       ID_RIGHT_PANE);
        if (m_left.m_hWnd == NULL || m_right.m_hWnd == NULL)
            return false;
        // Without an argument this takes the splitter's client area as the area to divide. It
        // comes before the panes are set, so they are laid out in the right area.
        m_splitter.SetSplitterRect();
        m_splitter.SetSplitterPanes(m_left, m_right);
        return true;
    }
    ~SplitterFixture()
    {
        // Destroying the parent destroys the splitter and panes with it, while the C++ objects are
        // still alive. The check covers a Create that failed at the start.
        if (m_parent.IsWindow())
            m_parent.DestroyWindow();
    }
    // The distance from the bar position to the second pane: the bar itself plus its edge.
    int BarWidth() const { return m_splitter.m_cxySplitBar + m_splitter.m_cxyBarEdge; }
};

typedef SplitterFixture<CSplitterWindow> VerticalSplitter;

struct DragCase
{
    const char* name;
    bool bFullDrag;
    int xTo;          // where the mouse is released, in splitter client coordinates
    int nExpected;    // bar position afterwards; -1: the largest position the minimum allows
};

TEST(Splitter, MouseDragMovesTheBarAndStopsAtTheMinimalPaneSizes)
{
    const DragCase cases[] = {
        { "full drag, within", true, 251, 250 },
        { "full drag, far left", true, 5, 100 },
        { "full drag, far right", true, 395, -1 },
        { "ghost bar, within", false, 131, 130 },
        { "ghost bar, far left", false, -40, 100 },
        { "ghost bar, far right", false, 500, -1 },
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        VerticalSplitter f;
        ASSERT_TRUE(f.Create(400, 300));
        // Set after creation, because creating the splitter reads the system's settings into these
        // members.
        f.m_splitter.m_cxyMin = 100;
        f.m_splitter.m_bFullDrag = c.bFullDrag;
        f.m_splitter.SetSplitterPos(200);
        ASSERT_EQ(f.m_splitter.GetSplitterPos(), 200);
        // The largest position leaves 100 pixels for the right pane: with a bar of 4 pixels, 400 -
        // 4 - 100 = 296.
        int nExpected = c.nExpected == -1 ? 400 - f.BarWidth() - 100 : c.nExpected;

        // Press one pixel into the bar, move in two steps, release.
        SendMouse(f.m_splitter, WM_MOUSEMOVE, 201, 150, 0);
        // The bar is at 200 and the press at 201, and that one pixel is kept throughout the drag.
        // Releasing at 251 therefore gives 250, while 5 would give 4 and is raised to the minimum
        // of 100.
        SendMouse(f.m_splitter, WM_LBUTTONDOWN, 201, 150, MK_LBUTTON);
        EXPECT_EQ(::GetCapture(), f.m_splitter.m_hWnd) << "the bar is being dragged";
        SendMouse(f.m_splitter, WM_MOUSEMOVE, (201 + c.xTo) / 2, 150, MK_LBUTTON);
        SendMouse(f.m_splitter, WM_MOUSEMOVE, c.xTo, 150, MK_LBUTTON);
        // The position changes with each move in both modes; only the moment at which the panes
        // follow differs.
        EXPECT_EQ(f.m_splitter.GetSplitterPos(), nExpected) << "the bar follows the mouse";
        // Taken before the button is released, since the release lays out the panes in ghost-bar
        // mode too and would hide the difference.
        CRect rcLeftDuring = RectInParent(f.m_left);
        SendMouse(f.m_splitter, WM_LBUTTONUP, c.xTo, 150, 0);
        EXPECT_EQ(::GetCapture(), (HWND)NULL);

        if (c.bFullDrag)
            EXPECT_EQ(rcLeftDuring.Width(), nExpected) << "panes follow during the drag";
        else
            EXPECT_EQ(rcLeftDuring.Width(), 200) << "panes stay until the ghost bar is dropped";
        EXPECT_EQ(f.m_splitter.GetSplitterPos(), nExpected);
        EXPECT_EQ(RectInParent(f.m_left), CRect(0, 0, nExpected, 300));
        EXPECT_EQ(RectInParent(f.m_right), CRect(nExpected + f.BarWidth(), 0, 400, 300));
    }
}

// A drag starts only from a press on the bar, and capture is the sign of it. Without capture the
// later move and release must leave the position as it is.
TEST(Splitter, PressingOutsideTheBarStartsNoDrag)
{
    VerticalSplitter f;
    ASSERT_TRUE(f.Create(400, 300));
    f.m_splitter.SetSplitterPos(200);
    // The panes cover the rest, so only a press on the splitter itself can reach it; off the bar
    // it is ignored.
    SendMouse(f.m_splitter, WM_LBUTTONDOWN, 150, 150, MK_LBUTTON);
    EXPECT_EQ(::GetCapture(), (HWND)NULL);
    SendMouse(f.m_splitter, WM_MOUSEMOVE, 60, 150, MK_LBUTTON);
    SendMouse(f.m_splitter, WM_LBUTTONUP, 60, 150, 0);
    EXPECT_EQ(f.m_splitter.GetSplitterPos(), 200);

    // A splitter the user may not move ignores presses on the bar too.
    f.m_splitter.SetSplitterExtendedStyle(SPLIT_NONINTERACTIVE, SPLIT_NONINTERACTIVE);
    // The same spot that starts a drag in the test before. The style was set with itself as the
    // mask, so the splitter's other styles stay.
    SendMouse(f.m_splitter, WM_LBUTTONDOWN, 201, 150, MK_LBUTTON);
    EXPECT_EQ(::GetCapture(), (HWND)NULL);
}

// An extended style of (DWORD)-1 means that the test sets none and checks what a new splitter has.
struct ResizeCase
{
    const char* name;
    DWORD dwExtendedStyle;
    bool bProportional;
};

TEST(Splitter, ResizingKeepsThePixelDistanceWithStyleZeroAndTheProportionWithProportionalStyle)
{
    const ResizeCase cases[] = {
        { "default style", (DWORD)-1, true },
        { "style 0", 0, false },
        { "proportional", SPLIT_PROPORTIONAL, true },
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        VerticalSplitter f;
        ASSERT_TRUE(f.Create(400, 300));
        if (c.dwExtendedStyle != (DWORD)-1)
            f.m_splitter.SetSplitterExtendedStyle(c.dwExtendedStyle);
        EXPECT_EQ(f.m_splitter.GetSplitterExtendedStyle(), c.bProportional ? (DWORD)SPLIT_PROPORTIONAL : 0u);
        f.m_splitter.SetSplitterPos(150);

        int cxBar = f.BarWidth();
        // Only the size changes; the splitter must move its bar and panes in response to that
        // alone.
        f.m_splitter.SetWindowPos(NULL, 0, 0, 800, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        int nWide = f.m_splitter.GetSplitterPos();
        if (c.bProportional) {
            // The proportion is taken of the width without the bar. With a bar of 4 pixels, 150 *
            // 796 / 396 is about 301.5; the tolerance of one pixel allows for rounding to whole
            // positions.
            double dExpected = 150.0 * (800 - cxBar) / (400 - cxBar);
            EXPECT_NEAR(nWide, dExpected, 1.0);
        } else {
            EXPECT_EQ(nWide, 150);
        }
        EXPECT_EQ(RectInParent(f.m_left), CRect(0, 0, nWide, 300));
        EXPECT_EQ(RectInParent(f.m_right), CRect(nWide + cxBar, 0, 800, 300));

        // Back to the first size: the bar returns to where it was.
        f.m_splitter.SetWindowPos(NULL, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The proportion is kept from the first position, so going to 800 and back may cost a
        // pixel of rounding but no more.
        EXPECT_NEAR(f.m_splitter.GetSplitterPos(), 150, 1);
    }
}

TEST(Splitter, MinimisingLeavesTheLayoutAlone)
{
    VerticalSplitter f;
    ASSERT_TRUE(f.Create(400, 300));
    f.m_splitter.SetSplitterPos(150);
    // Only the message is sent, with the zero size that a minimised window reports. Laying out for
    // a width of 0 would squeeze the bar and lose the user's position.
    f.m_splitter.SendMessage(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    EXPECT_EQ(f.m_splitter.GetSplitterPos(), 150);
    EXPECT_EQ(RectInParent(f.m_left), CRect(0, 0, 150, 300));
}

struct SinglePaneCase
{
    const char* name;
    int nMode;
    bool bLeftVisible;
    bool bRightVisible;
};

// Hiding a pane must not lose the bar position, and the focus has to move to the pane that is
// left. The row without a single pane checks that asking for the current mode changes nothing.
TEST(Splitter, SinglePaneModeShowsOnePaneOverTheWholeSplitterAndBothAgainAfter)
{
    const SinglePaneCase cases[] = {
        { "none", SPLIT_PANE_NONE, true, true },
        { "first pane only", SPLIT_PANE_LEFT, true, false },
        { "second pane only", SPLIT_PANE_RIGHT, false, true },
    };
    for (const SinglePaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        VerticalSplitter f;
        ASSERT_TRUE(f.Create(400, 300));
        f.m_splitter.SetSplitterPos(120);
        // The focus sits in the first pane; it must not stay in a hidden one.
        f.m_left.SetFocus();

        // The return value tells whether the mode changed, so SPLIT_PANE_NONE on a new splitter
        // gives false.
        EXPECT_EQ(f.m_splitter.SetSinglePaneMode(c.nMode), c.nMode != SPLIT_PANE_NONE) << "a change is reported";
        EXPECT_EQ(f.m_splitter.GetSinglePaneMode(), c.nMode);
        EXPECT_EQ(f.m_left.IsWindowVisible() != FALSE, c.bLeftVisible);
        EXPECT_EQ(f.m_right.IsWindowVisible() != FALSE, c.bRightVisible);
        if (c.nMode == SPLIT_PANE_NONE) {
            EXPECT_EQ(RectInParent(f.m_left), CRect(0, 0, 120, 300));
            EXPECT_EQ(RectInParent(f.m_right), CRect(120 + f.BarWidth(), 0, 400, 300));
        } else {
            CWindow shown = c.nMode == SPLIT_PANE_LEFT ? f.m_left : f.m_right;
            EXPECT_EQ(RectInParent(shown), CRect(0, 0, 400, 300));
            EXPECT_EQ(::GetFocus(), shown.m_hWnd);
            // The shown pane also becomes the default one, so later focus on the splitter does not
            // go to a hidden window.
            EXPECT_EQ(f.m_splitter.GetDefaultActivePane(), c.nMode);
            CRect rcBar;
            // Either answer will do: no bar rectangle at all, or a point one pixel into the old
            // bar at 120 that no longer counts as being over it.
            EXPECT_FALSE(f.m_splitter.GetSplitterBarRect(&rcBar) && f.m_splitter.IsOverSplitterBar(121, 10))
                << "no bar to drag";
            EXPECT_FALSE(f.m_splitter.SetSinglePaneMode(c.nMode)) << "same mode again: no change";

            // Both panes again, at the old bar position.
            EXPECT_TRUE(f.m_splitter.SetSinglePaneMode(SPLIT_PANE_NONE));
            EXPECT_TRUE(f.m_left.IsWindowVisible());
            EXPECT_TRUE(f.m_right.IsWindowVisible());
            EXPECT_EQ(RectInParent(f.m_left), CRect(0, 0, 120, 300));
            EXPECT_EQ(RectInParent(f.m_right), CRect(120 + f.BarWidth(), 0, 400, 300));
        }
    }
    // The modes run from -1 for none to 1 for the second pane, so 2 and -2 are the nearest values
    // outside. A refused mode leaves the current one in place.
    VerticalSplitter f;
    ASSERT_TRUE(f.Create(400, 300));
    EXPECT_FALSE(f.m_splitter.SetSinglePaneMode(2)) << "no third pane";
    EXPECT_FALSE(f.m_splitter.SetSinglePaneMode(-2));
    EXPECT_EQ(f.m_splitter.GetSinglePaneMode(), SPLIT_PANE_NONE);
}

struct MetricsCase
{
    const char* name;
    DWORD dwExStyle;
};

TEST(Splitter, OverriddenSystemSettingsGiveAFourPixelBarInBothDirections)
{
    const MetricsCase cases[] = {
        { "plain", 0 },
        { "client edge", WS_EX_CLIENTEDGE },
    };
    // Computed here by the same formula as in the override, because the edge metric belongs to the
    // system.
    const int cxEdge2 = 2 * ::GetSystemMetrics(SM_CXEDGE);
    for (const MetricsCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each direction has its own block, so the first set of windows is destroyed before
            // the second is made.
            SplitterFixture<CFourPixelSplitterT<true>> f;
            ASSERT_TRUE(f.Create(400, 300, c.dwExStyle));
            EXPECT_EQ(f.m_splitter.m_nSettingsRead, 1) << "read once at creation";
            EXPECT_EQ(f.m_splitter.m_cxySplitBar, 4);
            EXPECT_EQ(f.m_splitter.m_cxyBarEdge, c.dwExStyle ? cxEdge2 : 0);
            EXPECT_EQ(f.m_splitter.m_cxyMin, c.dwExStyle ? 0 : cxEdge2);
            f.m_splitter.SetSplitterPos(100);
            // Measured in the splitter's client coordinates, since a client edge makes the client
            // area smaller than the window and shifts its origin.
            CRect rcRightInSplitter;
            ::GetWindowRect(f.m_right, &rcRightInSplitter);
            f.m_splitter.ScreenToClient(&rcRightInSplitter);
            // With SM_CXEDGE at 2 the second pane starts at 104 for the plain splitter and at 108
            // with a client edge.
            EXPECT_EQ(rcRightInSplitter.left, 100 + 4 + f.m_splitter.m_cxyBarEdge);

            // A settings change reads them again.
            f.m_splitter.SendMessage(WM_SETTINGCHANGE, SPI_SETDRAGFULLWINDOWS, 0);
            EXPECT_EQ(f.m_splitter.m_nSettingsRead, 2);
            EXPECT_EQ(f.m_splitter.m_cxySplitBar, 4);
        }
        {
            SplitterFixture<CFourPixelSplitterT<false>> f;
            ASSERT_TRUE(f.Create(400, 300, c.dwExStyle));
            f.m_splitter.SetSplitterPos(100);
            CRect rcTop, rcBottom;
            ::GetWindowRect(f.m_left, &rcTop);
            ::GetWindowRect(f.m_right, &rcBottom);
            f.m_splitter.ScreenToClient(&rcTop);
            f.m_splitter.ScreenToClient(&rcBottom);
            // The area to fill is read from the window rather than taken as 400 by 300, because
            // the client edge uses up part of it.
            CRect rcClient;
            f.m_splitter.GetClientRect(&rcClient);
            // In a horizontal splitter the pane called left is the upper one and right the lower;
            // positions count from the top.
            EXPECT_EQ(rcTop, CRect(0, 0, rcClient.right, 100));
            EXPECT_EQ(rcBottom, CRect(0, 100 + 4 + f.m_splitter.m_cxyBarEdge, rcClient.right, rcClient.bottom));

            // The horizontal bar is dragged up and down.
            f.m_splitter.m_bFullDrag = true;
            // Pressed one pixel into the bar at 100 and released at 161, which gives 160. Only the
            // y coordinate matters here.
            SendMouse(f.m_splitter, WM_LBUTTONDOWN, 50, 101, MK_LBUTTON);
            SendMouse(f.m_splitter, WM_MOUSEMOVE, 50, 161, MK_LBUTTON);
            SendMouse(f.m_splitter, WM_LBUTTONUP, 50, 161, 0);
            EXPECT_EQ(f.m_splitter.GetSplitterPos(), 160);
        }
    }
}

// Choosing a default pane does not move the focus; it decides where focus given to the splitter
// goes. SetActivePane, by contrast, moves it at once.
TEST(Splitter, FocusGoesToTheDefaultActivePane)
{
    VerticalSplitter f;
    ASSERT_TRUE(f.Create(400, 300));
    f.m_splitter.SetSplitterPos(200);
    EXPECT_TRUE(f.m_splitter.SetDefaultActivePane(SPLIT_PANE_RIGHT));
    EXPECT_EQ(f.m_splitter.GetDefaultActivePane(), SPLIT_PANE_RIGHT);
    f.m_splitter.SetFocus();
    EXPECT_EQ(::GetFocus(), f.m_right.m_hWnd);
    EXPECT_EQ(f.m_splitter.GetActivePane(), SPLIT_PANE_RIGHT);

    EXPECT_TRUE(f.m_splitter.SetDefaultActivePane(f.m_left.m_hWnd));
    // The focus is taken out of the panes first, so finding it in the left one can only be the
    // splitter's doing.
    f.m_parent.SetFocus();
    f.m_splitter.SetFocus();
    EXPECT_EQ(::GetFocus(), f.m_left.m_hWnd);

    // Neither a pane index out of range nor a window that is no pane is accepted.
    EXPECT_FALSE(f.m_splitter.SetDefaultActivePane(5));
    EXPECT_FALSE(f.m_splitter.SetDefaultActivePane(f.m_parent.m_hWnd)) << "not a pane";
    EXPECT_TRUE(f.m_splitter.SetActivePane(SPLIT_PANE_RIGHT));
    EXPECT_EQ(::GetFocus(), f.m_right.m_hWnd);
}

TEST(Splitter, CommandsAndNotificationsOfThePanesReachTheParent)
{
    VerticalSplitter f;
    ASSERT_TRUE(f.Create(400, 300));
    f.m_splitter.SetSplitterPos(200);
    // The button notifies its own parent, which is the splitter; the message is in the log only if
    // the splitter passes it on with its sender and identifier intact.
    CButton(f.m_right.m_hWnd).Click();
    std::vector<ChildMessage> clicks = f.m_parent.With(BN_CLICKED);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].uMsg, (UINT)WM_COMMAND);
    EXPECT_EQ(clicks[0].idFrom, (UINT_PTR)ID_RIGHT_PANE);
    EXPECT_EQ(clicks[0].hWndFrom, f.m_right.m_hWnd);

    // Built by hand and sent to the splitter as a pane would send it. SendMessage returns after
    // the handling is done, so a local structure is enough.
    NMHDR nmh = { f.m_left, ID_LEFT_PANE, (UINT)NM_RETURN };
    f.m_splitter.SendMessage(WM_NOTIFY, ID_LEFT_PANE, (LPARAM)&nmh);
    std::vector<ChildMessage> returns = f.m_parent.With((UINT)NM_RETURN);
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].idFrom, (UINT_PTR)ID_LEFT_PANE);
    EXPECT_EQ(returns[0].hWndFrom, f.m_left.m_hWnd);
}

TEST(Splitter, PositionBeforeAndAfterPanesAreSet)
{
    CNotifyLogParent parent;
    ASSERT_NE(parent.Create(NULL, CRect(20, 20, 460, 380), L"Splitter test", WS_VISIBLE), (HWND)NULL);
    CSplitterWindow splitter;
    ASSERT_NE(splitter.Create(parent, CRect(0, 0, 400, 300), NULL, WS_CHILD | WS_VISIBLE), (HWND)NULL);
    EXPECT_EQ(splitter.GetSplitterPos(), -1) << "no position until one is set";
    EXPECT_EQ(splitter.GetSplitterPane(SPLIT_PANE_LEFT), (HWND)NULL);
    splitter.SetSplitterPos();   // the middle
    int cxBar = splitter.m_cxySplitBar + splitter.m_cxyBarEdge;
    // Half of what is left beside the bar: with a bar of 4 pixels, 396 / 2 = 198. A quarter in the
    // next step is 99.
    EXPECT_EQ(splitter.GetSplitterPos(), (400 - cxBar) / 2);
    splitter.SetSplitterPosPct(25);
    EXPECT_NEAR(splitter.GetSplitterPos(), (400 - cxBar) / 4, 1);
    // Forces the painting now, with both panes still null, which the drawing code has to cope
    // with.
    splitter.UpdateWindow();   // panes without windows are painted, not placed
    // No fixture does this here: the windows must be gone before the C++ objects that handle their
    // messages go out of scope.
    parent.DestroyWindow();
}

} // namespace
