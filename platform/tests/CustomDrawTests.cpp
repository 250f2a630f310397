// Custom drawing split into stages, for a control's notifications handled by its parent and
// reflected back to the control; reflected colour messages that the control leaves unanswered;
// and the control wrappers on real controls (tree items, ranges, header, tool tips, list box).
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LayoutTestWindows.h"

using namespace ATL;
using namespace WTL;

namespace {

typedef std::vector<std::string> Log;

const int ID_TREE = 7801;
const int ID_COLOR_BUTTON = 7802;

// Records the stages; asks for the items' stages in the prepaint stage.
template <class T>
class CStageRecorder : public CCustomDraw<T>
{
public:
    // The stages of the control as a whole, in order. Items are kept apart in m_items, so their
    // number does not disturb the first and last entry.
    Log m_stages;
    std::vector<DWORD_PTR> m_items;

    // CCustomDraw calls the stage members through T. T derives from this class, so these versions
    // hide the defaults of CCustomDraw without being virtual, and their signatures must stay the
    // same.
    DWORD OnPrePaint(int idCtrl, LPNMCUSTOMDRAW)
    {
        m_stages.push_back("prepaint " + std::to_string(idCtrl));
        // The control sends further stages only on request: without the first flag OnItemPrePaint
        // would not run, without the second OnPostPaint would not.
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    }
    DWORD OnItemPrePaint(int, LPNMCUSTOMDRAW lpNMCustomDraw)
    {
        // For a tree view this value is the item's handle, which is how the tests match it with
        // the inserted items.
        m_items.push_back(lpNMCustomDraw->dwItemSpec);
        return CDRF_DODEFAULT;
    }
    DWORD OnPostPaint(int, LPNMCUSTOMDRAW)
    {
        m_stages.push_back("postpaint");
        return CDRF_DODEFAULT;
    }
};

// The parent handles its tree's drawing stages directly.
class CDrawingParent : public CWindowImpl<CDrawingParent, CWindow, CWinTraits<WS_OVERLAPPEDWINDOW, 0>>,
                       public CStageRecorder<CDrawingParent>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestDrawingParent")

    BEGIN_MSG_MAP(CDrawingParent)
        CHAIN_MSG_MAP(CCustomDraw<CDrawingParent>)
    END_MSG_MAP()
};

// The tree handles its own drawing stages, reflected by its parent.
class CSelfDrawingTree : public CWindowImpl<CSelfDrawingTree, CTreeViewCtrl>, public CStageRecorder<CSelfDrawingTree>
{
public:
    // Alternate map 1 of CCustomDraw takes the reflected form of the notification. It must stand
    // before the default reflection handler, which would otherwise answer the message first and
    // leave the recorder without stages.
    BEGIN_MSG_MAP(CSelfDrawingTree)
        CHAIN_MSG_MAP_ALT(CCustomDraw<CSelfDrawingTree>, 1)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()
};

// Reflection stands first in the map, and a message the tree has handled goes no further. This
// recorder therefore stays empty while the tree does its own drawing.
class CReflectingParent : public CWindowImpl<CReflectingParent, CWindow, CWinTraits<WS_OVERLAPPEDWINDOW, 0>>,
                          public CStageRecorder<CReflectingParent>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestReflectingDrawParent")

    BEGIN_MSG_MAP(CReflectingParent)
        REFLECT_NOTIFICATIONS()
        CHAIN_MSG_MAP(CCustomDraw<CReflectingParent>)   // sees only what reflection leaves
    END_MSG_MAP()
};

// The tree is passed by value because the wrapper holds just the window handle, which also lets a
// caller hand over a bare HWND. TVI_LAST keeps the items in the order of the list.
void FillTree(CTreeViewCtrl tree, std::vector<HTREEITEM>& items)
{
    for (const wchar_t* text : { L"Feeds", L"News", L"Weather" })
        items.push_back(tree.InsertItem(text, TVI_ROOT, TVI_LAST));
}

// Invalidating alone would leave the painting to a message loop, which these tests do not run.
// UpdateWindow sends WM_PAINT at once, so the stages are recorded when this returns.
void Repaint(HWND hWnd)
{
    ::InvalidateRect(hWnd, NULL, TRUE);
    ::UpdateWindow(hWnd);
}

// Tells whether each inserted item was drawn. Order, repetitions and additional entries in seen do
// not matter, and an empty list of items gives true.
bool HasAll(const std::vector<DWORD_PTR>& seen, const std::vector<HTREEITEM>& items)
{
    for (HTREEITEM h : items)
        if (std::find(seen.begin(), seen.end(), (DWORD_PTR)h) == seen.end())
            return false;
    return true;
}

TEST(CustomDraw, ParentGetsEachStageOfItsControlsPainting)
{
    CDrawingParent parent;
    ASSERT_NE(parent.Create(NULL, CRect(40, 40, 340, 340), L"Custom draw", WS_VISIBLE), (HWND)NULL);
    CTreeViewCtrl tree;
    ASSERT_NE(tree.Create(parent, CRect(0, 0, 280, 280), NULL, WS_CHILD | WS_VISIBLE, 0, ID_TREE), (HWND)NULL);
    std::vector<HTREEITEM> items;
    FillTree(tree, items);
    // The window is visible, so painting during creation and filling may already have left
    // entries. Clearing limits the log to the repaint below.
    parent.m_stages.clear();
    parent.m_items.clear();

    Repaint(tree);
    // An assertion that ends the test, because front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(parent.m_stages.empty());
    // The identifier is part of the text, so the first entry must read "prepaint 7801".
    EXPECT_EQ(parent.m_stages.front(), "prepaint " + std::to_string(ID_TREE));
    EXPECT_EQ(parent.m_stages.back(), "postpaint");
    EXPECT_TRUE(HasAll(parent.m_items, items)) << "item stages were asked for and came";

    // A stage with no member of its own is left to the default processing.
    NMCUSTOMDRAW nmcd = {};
    nmcd.hdr = { tree, ID_TREE, (UINT)NM_CUSTOMDRAW };
    nmcd.dwDrawStage = 0x7F;
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, ID_TREE, (LPARAM)&nmcd), 0);
    // Unlike the stage before, this one has a member in CCustomDraw, which the recorder does not
    // replace; its default answer is CDRF_DODEFAULT.
    nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, ID_TREE, (LPARAM)&nmcd), CDRF_DODEFAULT);
    // Destroys the tree along with the parent. It has to happen while the parent object is alive,
    // since a CWindowImpl must not be destroyed before its window.
    parent.DestroyWindow();
}

TEST(CustomDraw, ReflectedStagesReachTheControlAndNotItsParent)
{
    CReflectingParent parent;
    ASSERT_NE(parent.Create(NULL, CRect(40, 40, 340, 340), L"Custom draw", WS_VISIBLE), (HWND)NULL);
    CSelfDrawingTree tree;
    ASSERT_NE(tree.Create(parent, CRect(0, 0, 280, 280), NULL, WS_CHILD | WS_VISIBLE, 0, ID_TREE), (HWND)NULL);
    std::vector<HTREEITEM> items;
    // Passes the handle, since CSelfDrawingTree is a different wrapper class from the parameter's.
    FillTree(tree.m_hWnd, items);
    tree.m_stages.clear();
    tree.m_items.clear();

    Repaint(tree);
    ASSERT_FALSE(tree.m_stages.empty());
    EXPECT_EQ(tree.m_stages.front(), "prepaint " + std::to_string(ID_TREE));
    EXPECT_EQ(tree.m_stages.back(), "postpaint");
    EXPECT_TRUE(HasAll(tree.m_items, items));
    // The same notifications first went to this parent, whose map also chains to a recorder. Empty
    // lists show that the tree's answer ended the search.
    EXPECT_TRUE(parent.m_stages.empty());
    EXPECT_TRUE(parent.m_items.empty());
    // Both objects are still in scope here, so the subclassed tree can receive its window's last
    // messages.
    parent.DestroyWindow();
}

/////////////////////////////////////////////////////////////////////////////
// Reflected colour messages

// A button that answers reflected colour messages with a brush, or with nothing.
class CColourButton : public CWindowImpl<CColourButton, CButton>
{
public:
    // NULL makes OnCtlColor return 0, which for a colour message means that there is no answer.
    HBRUSH m_hBrush = NULL;
    Log m_log;

    BEGIN_MSG_MAP(CColourButton)
        MESSAGE_RANGE_HANDLER(OCM_CTLCOLORMSGBOX, OCM_CTLCOLORSTATIC, OnCtlColor)
        REFLECTED_NOTIFY_CODE_HANDLER(NM_RETURN, OnReturn)
    END_MSG_MAP()

    LRESULT OnCtlColor(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("ctlcolor");
        // bHandled is left as it is, so the handler claims the message even when it returns NULL.
        // The value 0 alone has to tell the reflecting side that the message is unanswered.
        return (LRESULT)m_hBrush;
    }
    // Also returns 0, but for an ordinary notification that is a full answer. It is the
    // counterpart to OnCtlColor in the test.
    LRESULT OnReturn(int, LPNMHDR, BOOL&)
    {
        m_log.push_back("return");
        return 0;
    }
};

// Reflects, then colours what the control left unanswered, and counts notifications that get
// past reflection.
class CColourParent : public CWindowImpl<CColourParent, CWindow, CWinTraits<WS_OVERLAPPEDWINDOW, 0>>
{
public:
    // The map's order carries the test: reflection comes first, and the two handlers after it run
    // only for messages that reflection leaves unhandled.
    DECLARE_WND_CLASS(L"CorvanaTestColourParent")
    Log m_log;

    BEGIN_MSG_MAP(CColourParent)
        REFLECT_NOTIFICATIONS()
        MESSAGE_RANGE_HANDLER(WM_CTLCOLORMSGBOX, WM_CTLCOLORSTATIC, OnCtlColor)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()

    LRESULT OnCtlColor(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("parent ctlcolor");
        // A different brush from the one the button uses, so the result shows who answered. Stock
        // objects need no deletion.
        return (LRESULT)::GetStockObject(GRAY_BRUSH);
    }
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("parent notify");
        return 0;
    }
};

TEST(Reflection, AColourMessageTheControlLeavesUnansweredStaysUnhandled)
{
    CColourParent parent;
    ASSERT_NE(parent.Create(NULL, CRect(40, 40, 340, 240), L"Colours", WS_VISIBLE), (HWND)NULL);
    CColourButton button;
    ASSERT_NE(button.Create(parent, CRect(10, 10, 110, 40), L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0,
                            ID_COLOR_BUTTON),
              (HWND)NULL);
    // A real device context, since the message's first parameter must be one. It is the button's
    // and is released after the loop.
    HDC hDC = ::GetDC(button);
    const HBRUSH hBlack = (HBRUSH)::GetStockObject(BLACK_BRUSH);
    const HBRUSH hGray = (HBRUSH)::GetStockObject(GRAY_BRUSH);
    // The seven colour messages have consecutive numbers. Sent directly, they can all name the
    // same button, because reflection finds the child by the handle in lParam, whatever kind of
    // control it is.
    for (UINT uMsg = WM_CTLCOLORMSGBOX; uMsg <= WM_CTLCOLORSTATIC; uMsg++) {
        SCOPED_TRACE(uMsg);
        // Answered: the control's brush, the parent's own entry does not run.
        button.m_log.clear();
        // The visible button may have made the parent log a real colour message while painting, so
        // both logs start empty in each half.
        parent.m_log.clear();
        button.m_hBrush = hBlack;
        EXPECT_EQ(parent.SendMessage(uMsg, (WPARAM)hDC, (LPARAM)button.m_hWnd), (LRESULT)hBlack);
        EXPECT_EQ(button.m_log, (Log{ "ctlcolor" }));
        EXPECT_TRUE(parent.m_log.empty());

        // Unanswered: the search goes on to the parent's entry.
        button.m_log.clear();
        button.m_hBrush = NULL;
        EXPECT_EQ(parent.SendMessage(uMsg, (WPARAM)hDC, (LPARAM)button.m_hWnd), (LRESULT)hGray);
        EXPECT_EQ(button.m_log, (Log{ "ctlcolor" }));
        // Together with the line above: the button was asked once and then the parent ran once, so
        // the message was not lost between them.
        EXPECT_EQ(parent.m_log, (Log{ "parent ctlcolor" }));
    }
    ::ReleaseDC(button, hDC);

    // Other reflected messages that answer 0 stay handled.
    parent.m_log.clear();
    button.m_log.clear();
    NMHDR nmh = { button, ID_COLOR_BUTTON, (UINT)NM_RETURN };
    // The result would be 0 from either side, since the parent's OnNotify returns 0 too. The two
    // logs below decide who handled it.
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, ID_COLOR_BUTTON, (LPARAM)&nmh), 0);
    EXPECT_EQ(button.m_log, (Log{ "return" }));
    EXPECT_TRUE(parent.m_log.empty());
    parent.DestroyWindow();
}

/////////////////////////////////////////////////////////////////////////////
// Control wrappers

class WrapperTest : public ::testing::Test
{
protected:
    CNotifyLogParent m_parent;
    // After a fatal failure here the test's body is skipped, but TearDown still runs, which is why
    // it checks the window first.
    void SetUp() override
    {
        ASSERT_NE(m_parent.Create(NULL, CRect(40, 40, 440, 440), L"Wrappers", WS_VISIBLE), (HWND)NULL);
    }
    // The test's local controls are out of scope by now. That is fine for these wrappers, which
    // hold a handle and receive no messages, unlike objects that subclass their window.
    void TearDown() override
    {
        if (m_parent.IsWindow())
            m_parent.DestroyWindow();
    }
};

TEST_F(WrapperTest, TreeItemsWalkTheTreeAndCarryTheirData)
{
    // This wrapper returns CTreeItem objects, which carry a pointer to it besides the item's
    // handle. It must therefore outlive them.
    CTreeViewCtrlEx tree;
    ASSERT_NE(tree.Create(m_parent, CRect(0, 0, 300, 300), NULL, WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_CHECKBOXES),
              (HWND)NULL);
    CTreeItem root = tree.InsertItem(L"Feeds", TVI_ROOT, TVI_LAST);
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(root.GetTreeView(), &tree);
    CTreeItem news = root.AddTail(L"News", -1);
    CTreeItem weather = root.AddTail(L"Weather", -1);
    // AddHead inserts before the existing children, so the order becomes Alerts, News, Weather,
    // which the sibling checks below follow.
    CTreeItem first = root.AddHead(L"Alerts", -1);
    EXPECT_EQ(tree.GetCount(), 4u);
    EXPECT_EQ(tree.GetRootItem().m_hTreeItem, root.m_hTreeItem);
    EXPECT_EQ(root.GetChild().m_hTreeItem, first.m_hTreeItem);
    EXPECT_EQ(first.GetNextSibling().m_hTreeItem, news.m_hTreeItem);
    EXPECT_EQ(weather.GetPrevSibling().m_hTreeItem, news.m_hTreeItem);
    EXPECT_EQ(weather.GetParent().m_hTreeItem, root.m_hTreeItem);
    EXPECT_TRUE(weather.GetNextSibling().IsNull());
    EXPECT_TRUE(root.HasChildren());

    EXPECT_TRUE(news.SetData(0x1234));
    EXPECT_EQ(news.GetData(), (DWORD_PTR)0x1234);
    EXPECT_TRUE(news.SetText(L"World news"));
    CString strText;
    EXPECT_TRUE(news.GetText(strText));
    EXPECT_EQ(strText, L"World news");
    // Six characters with the terminator, so five letters of "World news" fit. Here a cut text
    // still counts as success.
    WCHAR szShort[6];
    EXPECT_TRUE(news.GetText(szShort, 6));
    EXPECT_STREQ(szShort, L"World") << "cut to the buffer";
    // Longer than a buffer of MAX_PATH characters, so the CString version has to enlarge its
    // buffer until the whole text fits.
    std::wstring strLong(700, L'n');
    EXPECT_TRUE(weather.SetText(strLong.c_str()));
    EXPECT_TRUE(weather.GetText(strText));
    EXPECT_EQ(strText.GetLength(), 700) << "long texts come back whole";

    // Needed for GetRect further down, which fails for an item inside a collapsed parent.
    EXPECT_TRUE(root.Expand());
    EXPECT_TRUE(news.Select());
    EXPECT_EQ(tree.GetSelectedItem().m_hTreeItem, news.m_hTreeItem);
    EXPECT_TRUE(news.SetCheckState(TRUE));
    EXPECT_TRUE(news.GetCheckState());
    EXPECT_TRUE(news.SetCheckState(FALSE));
    EXPECT_FALSE(news.GetCheckState());
    CRect rcItem;
    // TRUE asks for the rectangle of the text alone, so its middle hits the label and not the
    // indent or the check box.
    EXPECT_TRUE(news.GetRect(&rcItem, TRUE));
    UINT uFlags = 0;
    EXPECT_EQ(tree.HitTest(rcItem.CenterPoint(), &uFlags).m_hTreeItem, news.m_hTreeItem);
    EXPECT_TRUE(uFlags & TVHT_ONITEMLABEL);
    EXPECT_TRUE(first.Delete());
    EXPECT_EQ(root.GetChild().m_hTreeItem, news.m_hTreeItem);
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);
}

TEST_F(WrapperTest, RangesAndPositionsOfUpDownProgressAndTrackBar)
{
    CEdit buddy;
    buddy.Create(m_parent, CRect(0, 0, 60, 24), NULL, WS_CHILD | WS_VISIBLE | ES_NUMBER);
    CUpDownCtrl spin;
    // UDS_SETBUDDYINT makes the control write its position into the buddy as text, which is read
    // back below.
    ASSERT_NE(spin.Create(m_parent, CRect(60, 0, 80, 24), NULL, WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_NOTHOUSANDS), (HWND)NULL);
    // Must come before SetPos, or there would be no edit control to receive the number.
    spin.SetBuddy(buddy);
    EXPECT_EQ(spin.GetBuddy().m_hWnd, buddy.m_hWnd);
    spin.SetRange(1, 99);
    int nLower = 0, nUpper = 0;
    spin.GetRange(nLower, nUpper);
    EXPECT_EQ(nLower, 1);
    EXPECT_EQ(nUpper, 99);
    spin.SetPos(42);
    // Starts as TRUE, so the check for FALSE proves that the call has written it.
    BOOL bError = TRUE;
    EXPECT_EQ(spin.GetPos(&bError), 42);
    EXPECT_FALSE(bError);
    CString strBuddy;
    buddy.GetWindowText(strBuddy);
    EXPECT_EQ(strBuddy, L"42");
    // 70000 does not fit into the 16 bits of the older range and position messages; the 32-bit
    // versions are needed here and for 65000 below.
    spin.SetRange32(-500, 70000);
    spin.GetRange32(nLower, nUpper);
    EXPECT_EQ(nLower, -500);
    EXPECT_EQ(nUpper, 70000);
    spin.SetPos32(65000);
    EXPECT_EQ(spin.GetPos32(), 65000);

    CProgressBarCtrl progress;
    ASSERT_NE(progress.Create(m_parent, CRect(0, 40, 200, 60), NULL, WS_CHILD | WS_VISIBLE | PBS_SMOOTH), (HWND)NULL);
    progress.SetRange32(0, 1000);
    progress.GetRange(nLower, nUpper);
    EXPECT_EQ(nUpper, 1000);
    progress.SetPos(250);
    progress.SetStep(100);
    // Adds the step to the position, 250 + 100 = 350; the offset of -50 then gives 300.
    progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 350u);
    progress.OffsetPos(-50);
    EXPECT_EQ(progress.GetPos(), 300u);

    CTrackBarCtrl track;
    // Without TBS_ENABLESELRANGE the control keeps no selection, and the values read back below
    // would not be 12 and 15.
    ASSERT_NE(track.Create(m_parent, CRect(0, 70, 200, 100), NULL, WS_CHILD | WS_VISIBLE | TBS_ENABLESELRANGE), (HWND)NULL);
    track.SetRange(10, 20);
    EXPECT_EQ(track.GetRangeMin(), 10);
    EXPECT_EQ(track.GetRangeMax(), 20);
    track.SetPos(25);
    EXPECT_EQ(track.GetPos(), 20) << "kept in the range";
    track.SetSelection(12, 15);
    int nSelMin = 0, nSelMax = 0;
    track.GetSelection(nSelMin, nSelMax);
    EXPECT_EQ(nSelMin, 12);
    EXPECT_EQ(nSelMax, 15);
    track.SetPageSize(3);
    EXPECT_EQ(track.GetPageSize(), 3);
}

TEST_F(WrapperTest, HeaderToolTipAndListBox)
{
    CHeaderCtrl header;
    ASSERT_NE(header.Create(m_parent, CRect(0, 0, 300, 24), NULL, WS_CHILD | WS_VISIBLE | HDS_HORZ), (HWND)NULL);
    HDITEM hdi = {};
    // The mask names the members that are filled in; the header ignores the others.
    hdi.mask = HDI_TEXT | HDI_WIDTH;
    hdi.cxy = 120;
    // The member is not const because the structure also serves for reading. On insertion the text
    // is just read and copied, so a literal can be used and the structure filled again for the
    // next item.
    hdi.pszText = const_cast<LPWSTR>(L"Title");
    EXPECT_EQ(header.AddItem(&hdi), 0);
    hdi.cxy = 80;
    hdi.pszText = const_cast<LPWSTR>(L"Date");
    EXPECT_EQ(header.AddItem(&hdi), 1);
    EXPECT_EQ(header.GetItemCount(), 2);
    CRect rcItem;
    EXPECT_TRUE(header.GetItemRect(1, &rcItem));
    // The second item starts where the first ends: 120, and with a width of 80 it reaches to 200.
    EXPECT_EQ(rcItem.left, 120);
    EXPECT_EQ(rcItem.Width(), 80);
    // The array lists item indexes from left to right, so item 1 now stands at position 0. Indexes
    // themselves do not change, and DeleteItem below goes by index.
    int order[2] = { 1, 0 };
    EXPECT_TRUE(header.SetOrderArray(2, order));
    EXPECT_EQ(header.OrderToIndex(0), 1);
    EXPECT_TRUE(header.DeleteItem(0));
    EXPECT_EQ(header.GetItemCount(), 1);

    CButton target;
    target.Create(m_parent, CRect(0, 40, 100, 70), L"Target", WS_CHILD | WS_VISIBLE);
    CToolTipCtrl tip;
    ASSERT_NE(tip.Create(m_parent, NULL, NULL, WS_POPUP | TTS_ALWAYSTIP), (HWND)NULL);
    EXPECT_TRUE(tip.AddTool(target, L"Whole button"));
    CRect rcPart(0, 0, 20, 20);
    // With a rectangle and an identifier the tool is a part of the window. The call before,
    // without either, made the whole window a tool, so one window now has two, told apart by the
    // identifier.
    EXPECT_TRUE(tip.AddTool(target, L"Corner", &rcPart, 5));
    EXPECT_EQ(tip.GetToolCount(), 2);
    WCHAR szText[80] = L"";
    tip.GetText(szText, target);
    EXPECT_STREQ(szText, L"Whole button");
    tip.UpdateTipText(L"Changed corner", target, 5);
    tip.GetText(szText, target, 5);
    EXPECT_STREQ(szText, L"Changed corner");
    tip.DelTool(target, 5);
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.DestroyWindow();

    CListBox list;
    // No LBS_SORT, so the strings stay where they are put. LBS_EXTENDEDSEL is required by the
    // calls for several selected items, which fail on a single-selection list.
    ASSERT_NE(list.Create(m_parent, CRect(0, 100, 200, 300), NULL,
                          WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT),
              (HWND)NULL);
    EXPECT_EQ(list.AddString(L"alpha"), 0);
    EXPECT_EQ(list.AddString(L"beta"), 1);
    // Moves the others down: first, alpha, beta at 0, 1 and 2, the indexes used below.
    EXPECT_EQ(list.InsertString(0, L"first"), 0);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_NE(list.SetItemData(2, 77), LB_ERR);
    EXPECT_EQ(list.GetItemData(2), (DWORD_PTR)77);
    CString strItem;
    EXPECT_EQ(list.GetText(1, strItem), 5);
    EXPECT_EQ(strItem, L"alpha");
    // Index 7 does not exist. The string still held "alpha" and must come back empty, so that no
    // old text is taken for the result.
    EXPECT_EQ(list.GetText(7, strItem), LB_ERR);
    EXPECT_TRUE(strItem.IsEmpty());
    // A start of -1 searches the list from its beginning.
    EXPECT_EQ(list.FindStringExact(-1, L"beta"), 2);
    // Both ends belong to the range, so 0 to 1 selects two items.
    EXPECT_NE(list.SelItemRange(TRUE, 0, 1), LB_ERR);
    EXPECT_EQ(list.GetSelCount(), 2);
    int sel[3] = {};
    EXPECT_EQ(list.GetSelItems(3, sel), 2);
    EXPECT_EQ(sel[1], 1);
    CRect rcList;
    EXPECT_NE(list.GetItemRect(1, &rcList), LB_ERR);
    BOOL bOutside = TRUE;
    EXPECT_EQ(list.ItemFromPoint(rcList.CenterPoint(), bOutside), 1u);
    EXPECT_FALSE(bOutside);
    // Returns the number of strings left, not the index deleted.
    EXPECT_EQ(list.DeleteString(0), 2);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(WrapperTest, StatusBarPartsTextsAndBorders)
{
    CStatusBarCtrl status;
    ASSERT_NE(status.Create(m_parent, NULL, NULL, WS_CHILD | WS_VISIBLE), (HWND)NULL);
    // Right edges in spite of the name: the second part runs from 100 to 200, and -1 lets the
    // third reach the end of the bar.
    int widths[3] = { 100, 200, -1 };
    EXPECT_TRUE(status.SetParts(3, widths));
    int got[3] = {};
    EXPECT_EQ(status.GetParts(3, got), 3);
    EXPECT_EQ(got[1], 200);
    EXPECT_TRUE(status.SetText(1, L"Done", SBT_NOBORDERS));
    int nType = 0;
    EXPECT_EQ(status.GetTextLength(1, &nType), 4);
    // The drawing type is stored with the text and comes back through the second parameter,
    // separate from the length.
    EXPECT_EQ(nType, SBT_NOBORDERS);
    CString strText;
    EXPECT_EQ(status.GetText(1, strText), 4);
    EXPECT_EQ(strText, L"Done");
    // Negative starting values show whether the call has filled the variables, since a border
    // cannot be below 0.
    int nHorz = -1, nVert = -1, nSpacing = -1;
    EXPECT_TRUE(status.GetBorders(nHorz, nVert, nSpacing));
    EXPECT_GE(nHorz, 0);
    EXPECT_GE(nSpacing, 0);
    CRect rcPane;
    EXPECT_TRUE(status.GetRect(1, &rcPane));
    // The rectangle of part 1 must end inside that part, beyond 100 and at 200 at most.
    EXPECT_GT(rcPane.right, 100);
    EXPECT_LE(rcPane.right, 200);
    // A shared system icon, which must not be destroyed. The bar keeps the handle, as the check
    // below shows.
    HICON hIcon = ::LoadIcon(NULL, IDI_INFORMATION);
    EXPECT_TRUE(status.SetIcon(2, hIcon));
    EXPECT_EQ(status.GetIcon(2), hIcon);
}

} // namespace
