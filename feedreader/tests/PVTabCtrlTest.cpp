// The custom tab control in a real window under a parent that records its notifications and paints
// a known colour behind it; both builds (feed reader and tab browser) run the shared cases.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlwin.h>
#include <windowsx.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "PVTabCtrl.h"

namespace {

// No tab face, glyph or icon colour below equals this one, so a pixel that shows it can only have
// come from the parent's painting.
const COLORREF kParentColour = RGB(12, 34, 56);
// Face colours of the tab backgrounds in the bitmap strip: current, normal, hot, custom 1 to 5.
const COLORREF kFaces[] = {RGB(0, 0, 160),   RGB(160, 160, 160), RGB(0, 160, 0),  RGB(200, 100, 0),
                           RGB(0, 150, 150), RGB(150, 150, 0),   RGB(100, 50, 0), RGB(50, 100, 200)};
// Colour at the centre of the close glyph while its tab is hot but the pointer is elsewhere on the
// tab; kGlyphHot is the same spot with the pointer on the glyph itself.
const COLORREF kGlyph = RGB(128, 0, 0);
const COLORREF kGlyphHot = RGB(255, 0, 0);
const COLORREF kIconColour = RGB(10, 200, 90);

// One notification as the parent received it. The fields a and b stay -1 when the code carries no
// values, so a test can tell "nothing sent" from index 0.
struct Notice
{
    UINT code;
    int a;
    int b;
};

// Stands in for the control's owner. It only records and answers; it never moves, closes or
// selects a tab, so whatever changes in the control during a test is the control's own doing.
class CRecordingParent : public CWindowImpl<CRecordingParent, CWindow, CFrameWinTraits>
{
public:
    // ATL adds 1 to the last argument to get the class brush, so -1 leaves the class without one
    // and the window's background comes from OnErase alone.
    DECLARE_WND_CLASS_EX(L"Corvana_TabTestParent", 0, -1)

    BEGIN_MSG_MAP(CRecordingParent)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPrintClient)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnErase)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    END_MSG_MAP()

    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        // Each notification record starts with an NMHDR, so the code is read first and then
        // decides which larger type the same pointer is cast to.
        NMHDR* p = reinterpret_cast<NMHDR*>(lParam);
        Notice n = {p->code, -1, -1};
        switch (p->code)
        {
        case PVTCN_ITEMMOVED:
            n.a = reinterpret_cast<NMPVTCITEMMOVED*>(p)->iFrom;
            n.b = reinterpret_cast<NMPVTCITEMMOVED*>(p)->iTo;
            break;
        case PVTCN_CLOSEITEM:
            n.a = reinterpret_cast<NMPVTCCLOSEITEM*>(p)->iItem;
            break;
        case PVTCN_BUTTONCLICK:
            n.a = reinterpret_cast<NMPVTCBUTTONCLICK*>(p)->iItem;
            n.b = reinterpret_cast<NMPVTCBUTTONCLICK*>(p)->idButton;
            break;
        case PVTCN_GETITEMCOLOR:
        {
            // Colour questions arrive while the control paints, as often as it repaints. They go
            // into their own list and return early, so that m_notices holds only events and can be
            // compared exactly.
            NMPVTCGETITEMCOLOR* c = reinterpret_cast<NMPVTCGETITEMCOLOR*>(p);
            m_colourAsked.push_back(c->iItem);
            auto it = m_colours.find(c->iItem);
            // Without an entry in m_colours the record's nResult is left as the control filled it
            // in, and the control's own default stands.
            if (it != m_colours.end()) c->nResult = it->second;
            return 0;
        }
        default:
            break;
        }
        m_notices.push_back(n);
        return 0;
    }
    // The answer 0 tells the control that this window has painted. A nonzero answer would send it
    // on to the next parent up, which is what CPassingWindow below relies on.
    LRESULT OnPrintClient(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        RECT rc = {};
        GetClientRect(&rc);
        HBRUSH brush = ::CreateSolidBrush(kParentColour);
        ::FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        ::DeleteObject(brush);
        return 0;
    }
    LRESULT OnErase(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        // Same fill, but WM_ERASEBKGND must answer nonzero to say the background is done, hence 0
        // + 1.
        return OnPrintClient(WM_PRINTCLIENT, wParam, 0, bHandled) + 1;
    }
    // Handling the message here ends it, so no menu appears and the count is the number of right
    // clicks that were left to default processing.
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&)
    {
        ++m_contextMenus;
        return 0;
    }

    // Drops the values and keeps the order, so a test can compare the whole sequence of
    // notifications with a list of codes.
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> codes;
        for (const Notice& n : m_notices) codes.push_back(n.code);
        return codes;
    }

    std::vector<Notice> m_notices;
    // Tab index to the answer given for PVTCN_GETITEMCOLOR. Tests fill it before they paint.
    std::map<int, int> m_colours;
    // Tab indexes in the order they were asked about, repeats included. It grows with each
    // repaint, so a test clears it just before the paint it wants to look at.
    std::vector<int> m_colourAsked;
    int m_contextMenus = 0;
};

// Builds an image list with one plain square per colour. The caller owns the result; the tests
// hand it to m_lists so that TearDown destroys it.
HIMAGELIST SolidImageList(int size, const std::vector<COLORREF>& colours)
{
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 0, 4);
    HDC screen = ::GetDC(NULL);
    for (COLORREF c : colours)
    {
        HBITMAP bmp = ::CreateCompatibleBitmap(screen, size, size);
        HDC dc = ::CreateCompatibleDC(screen);
        HGDIOBJ old = ::SelectObject(dc, bmp);
        RECT rc = {0, 0, size, size};
        HBRUSH brush = ::CreateSolidBrush(c);
        ::FillRect(dc, &rc, brush);
        ::DeleteObject(brush);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        // The list copies the picture, so the bitmap can be deleted straight after. Magenta marks
        // transparent pixels, so a colour passed in must not be magenta or its image would be
        // empty. The bitmap has to be out of its device context by now, which is why the old one
        // is selected back first.
        ImageList_AddMasked(list, bmp, RGB(255, 0, 255));
        ::DeleteObject(bmp);
    }
    ::ReleaseDC(NULL, screen);
    return list;
}

// Creates a fresh parent and control for each test. The traits type picks the build, so a
// TYPED_TEST runs once per build while a TEST_F on one of the typedefs near the end runs for that
// build only.
template <class TTraits>
class TabCtrlTest : public ::testing::Test
{
protected:
    typedef CPVTabCtrlT<TTraits> Ctrl;

    // The pointer is parked in the screen's corner, outside the parent at 60,60, so that no tab is
    // hot when a test begins.
    void SetUp() override
    {
        ::SetCursorPos(0, 0);
        RECT rc = {60, 60, 60 + 420, 60 + 200};
        // A popup without a border has a client area as large as the window, and topmost keeps
        // ordinary windows from covering the pixels the tests read back.
        m_parent.Create(NULL, rc, L"tabs", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
        ASSERT_TRUE(m_parent.IsWindow());
        // The height of 30 is only a request: the control resizes itself to whole rows, which
        // makes it 21 high after creation.
        RECT rcCtrl = {10, 20, 10 + kWidth, 20 + 30};
        m_ctrl.Create(m_parent, rcCtrl, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 77);
        ASSERT_TRUE(m_ctrl.IsWindow());
        // Whatever creation reported is dropped here, so each test starts from an empty list.
        m_parent.m_notices.clear();
    }
    // The windows go first, since an ATL window object must not be destructed while its window
    // exists, and the image lists last, when nothing can paint from them any more. The IsWindow
    // checks matter because some tests destroy m_ctrl themselves.
    void TearDown() override
    {
        if (m_ctrl.IsWindow()) m_ctrl.DestroyWindow();
        if (m_parent.IsWindow()) m_parent.DestroyWindow();
        for (HIMAGELIST l : m_lists) ImageList_Destroy(l);
    }

    // Appends a tab through the message interface and returns its index. An image of -2 means
    // "none given" and a state of 0 likewise: the matching mask bit is then left out, so the
    // control sees a record that does not mention the field. The data value is the tab's identity
    // in Order().
    int Add(const wchar_t* text, int image = -2, DWORD state = 0, LPARAM data = 0)
    {
        TCITEMW tci = {};
        tci.mask = TCIF_TEXT | TCIF_PARAM | (image != -2 ? TCIF_IMAGE : 0) | (state ? TCIF_STATE : 0);
        tci.pszText = const_cast<wchar_t*>(text);
        tci.iImage = image;
        tci.dwState = state;
        // The state also serves as its own mask, so exactly the bits that are set are offered to
        // the control.
        tci.dwStateMask = state;
        tci.lParam = data;
        return (int)m_ctrl.SendMessage(PVTCM_INSERTITEM, m_ctrl.GetItemCount(), (LPARAM)&tci);
    }
    // Returns 0 when the control refuses the index, because the record starts zeroed. Tests that
    // need to tell the two apart use nonzero data.
    LPARAM DataAt(int index)
    {
        TCITEMW tci = {};
        tci.mask = TCIF_PARAM;
        m_ctrl.SendMessage(PVTCM_GETITEM, index, (LPARAM)&tci);
        return tci.lParam;
    }
    // Reads the order back tab by tab through PVTCM_GETITEM, so it reflects the control's present
    // state even in the middle of a drag.
    std::vector<LPARAM> Order()
    {
        std::vector<LPARAM> order;
        for (int i = 0; i < m_ctrl.GetItemCount(); ++i) order.push_back(DataAt(i));
        return order;
    }
    // In the control's client coordinates; all zero when the index is bad. The rectangle is a
    // snapshot and goes stale once a tab is added, moved or relabelled.
    RECT ItemRect(int index)
    {
        RECT rc = {};
        m_ctrl.SendMessage(PVTCM_GETITEMRECT, index, (LPARAM)&rc);
        return rc;
    }
    // Sends the message directly instead of injecting input, so the control has handled it by the
    // time this returns. The real pointer does not move; Hover is for the tests where that
    // matters.
    void Mouse(UINT msg, POINT pt, WPARAM keys)
    {
        m_ctrl.SendMessage(msg, keys, MAKELPARAM(pt.x, pt.y));
    }
    void Click(POINT pt)
    {
        Mouse(WM_LBUTTONDOWN, pt, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, pt, 0);
    }
    // Press at one point, move through the others with the button held, release at the last.
    void Drag(std::vector<POINT> path)
    {
        // The button is still down when this returns. Callers look at the order in mid-drag and
        // then send the button-up, or the right button that cancels, themselves.
        Mouse(WM_LBUTTONDOWN, path.front(), MK_LBUTTON);
        for (size_t i = 1; i < path.size(); ++i) Mouse(WM_MOUSEMOVE, path[i], MK_LBUTTON);
    }
    // Moves the real pointer there too, so that painting finds the same tab under it.
    void Hover(POINT pt)
    {
        POINT screen = pt;
        // ClientToScreen converts in place, so it works on a copy and the message below still gets
        // client coordinates.
        m_ctrl.ClientToScreen(&screen);
        ::SetCursorPos(screen.x, screen.y);
        Mouse(WM_MOUSEMOVE, pt, 0);
    }
    // Repaints the whole control before reading, so the answer never depends on a pending paint.
    // It also means that each call asks the parent for colours again, and that it cannot show
    // whether the control would have repainted by itself.
    COLORREF Pixel(int x, int y)
    {
        m_ctrl.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = m_ctrl.GetDC();
        COLORREF c = ::GetPixel(dc, x, y);
        m_ctrl.ReleaseDC(dc);
        return c;
    }
    static POINT Centre(const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }
    // The centre of a tab's close glyph: 15 to 3 pixels from its right edge.
    static POINT GlyphCentre(const RECT& rc) { return POINT{rc.right - 9, (rc.top + rc.bottom) / 2}; }
    // A point on the tab's face, clear of label, icon and glyph.
    static POINT FacePoint(const RECT& rc) { return POINT{rc.right - 16, rc.top + 2}; }

    // An enum constant has no address, so the EXPECT macros, which take their arguments by
    // reference, need no separate definition of it.
    enum { kWidth = 300 };
    CRecordingParent m_parent;
    Ctrl m_ctrl;
    // Image lists that TearDown has to destroy; a test adds each one it makes for the control.
    std::vector<HIMAGELIST> m_lists;
};

typedef ::testing::Types<CPVTabCtrlFeedReaderTraits, CPVTabCtrlTabBrowserTraits> BothBuilds;
TYPED_TEST_SUITE(TabCtrlTest, BothBuilds);

// The table is one running story, not a set of separate cases: each row starts from the tabs,
// selection and width that the row before it left. A row inserted or moved changes what the later
// ones must expect.
TYPED_TEST(TabCtrlTest, MessagesAnswerAsTheTableSays)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    EXPECT_EQ(-1, c.SendMessage(PVTCM_GETCURSEL, 0, 0)) << "no tab yet";
    EXPECT_EQ(-1, c.GetCurSel());
    EXPECT_EQ(1, c.SendMessage(PVTCM_GETROWCOUNT, 0, 0)) << "an empty control has one row";
    EXPECT_EQ(0, this->Add(L"A", -2, 0, 100));
    EXPECT_EQ(1, this->Add(L"B", -2, 0, 101));
    EXPECT_EQ(2, this->Add(L"C", -2, 0, 102));

    // Shared by the rows that need a valid record. Its data, 103, is what the appended tab shows
    // in the order afterwards.
    TCITEMW item = {};
    item.mask = TCIF_PARAM;
    item.lParam = 103;
    RECT rc = {};
    // Starts as TRUE and is overwritten through the pointer passed in wParam by the "fixed width
    // read" row.
    BOOL fixed = TRUE;
    struct Row
    {
        const char* what;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
        std::vector<LPARAM> order;  // the tabs' data afterwards
    } rows[] = {
        {"count", PVTCM_GETITEMCOUNT, 0, 0, 3, {100, 101, 102}},
        {"insert past the end appends", PVTCM_INSERTITEM, 9, (LPARAM)&item, 3, {100, 101, 102, 103}},
        {"insert without a record", PVTCM_INSERTITEM, 0, 0, -1, {100, 101, 102, 103}},
        {"delete a negative index", PVTCM_DELETEITEM, (WPARAM)-1, 0, 0, {100, 101, 102, 103}},
        {"delete past the end", PVTCM_DELETEITEM, 4, 0, 0, {100, 101, 102, 103}},
        {"move by 0", PVTCM_MOVEITEM, 1, 0, 0, {100, 101, 102, 103}},
        {"move a bad index", PVTCM_MOVEITEM, 7, 1, 0, {100, 101, 102, 103}},
        {"move past the end lands last", PVTCM_MOVEITEM, 0, 10, 1, {101, 102, 103, 100}},
        {"move back", PVTCM_MOVEITEM, 3, -3, 1, {100, 101, 102, 103}},
        {"select a bad index", PVTCM_SETCURSEL, 4, 1, -1, {100, 101, 102, 103}},
        {"select answers the previous", PVTCM_SETCURSEL, 3, 1, 0, {100, 101, 102, 103}},
        {"current tab", PVTCM_GETCURSEL, 0, 0, 3, {100, 101, 102, 103}},
        {"delete the last tab", PVTCM_DELETEITEM, 3, 0, 1, {100, 101, 102}},
        {"the current index stays past the end", PVTCM_GETCURSEL, 0, 0, 3, {100, 101, 102}},
        {"get a bad index", PVTCM_GETITEM, 3, (LPARAM)&item, 0, {100, 101, 102}},
        {"get without a record", PVTCM_GETITEM, 0, 0, 0, {100, 101, 102}},
        {"set a bad index", PVTCM_SETITEM, (WPARAM)-2, (LPARAM)&item, 0, {100, 101, 102}},
        {"set without a record", PVTCM_SETITEM, 1, 0, 0, {100, 101, 102}},
        {"rectangle of a bad index", PVTCM_GETITEMRECT, 3, (LPARAM)&rc, 0, {100, 101, 102}},
        {"rectangle without a pointer", PVTCM_GETITEMRECT, 0, 0, 0, {100, 101, 102}},
        {"fixed width on", PVTCM_SETFIXEDWIDTH, 1, 80, 1, {100, 101, 102}},
        {"fixed width read", PVTCM_GETFIXEDWIDTH, (WPARAM)&fixed, 0, 80, {100, 101, 102}},
        {"fixed width off keeps the width", PVTCM_SETFIXEDWIDTH, 0, 0, 1, {100, 101, 102}},
        {"fixed width read again", PVTCM_GETFIXEDWIDTH, 0, 0, 80, {100, 101, 102}},
        {"delete a bad button", PVTCM_DELETEBUTTON, 0, 0, FALSE, {100, 101, 102}},
        {"delete all", PVTCM_DELETEALLITEMS, 0, 0, TRUE, {}},
        {"none left", PVTCM_GETCURSEL, 0, 0, -1, {}},
    };
    // Two moves show how the offset works. Tab 0 moved by 10 is clamped to the last place, giving
    // 101, 102, 103, 100; index 3 moved by -3 brings it back. Deleting tab 3 while it is current
    // leaves the current index at 3 with only three tabs, so the owner has to select again.
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        ::SetLastError(0);
        EXPECT_EQ(r.expected, c.SendMessage(r.msg, r.wParam, r.lParam));
        // The last error was cleared before the message, so the value seen here was set by this
        // call.
        if (r.msg == PVTCM_INSERTITEM && r.lParam == 0)
        {
            EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, ::GetLastError());
        }
        if (r.msg == PVTCM_GETFIXEDWIDTH && r.wParam != 0)
        {
            EXPECT_TRUE(fixed);
        }
        EXPECT_EQ(r.order, this->Order());
    }
    // The flag still holds TRUE from the loop, so reading FALSE shows both that the message writes
    // it and that turning the fixed width off kept only the number.
    c.SendMessage(PVTCM_GETFIXEDWIDTH, (WPARAM)&fixed, 0);
    EXPECT_FALSE(fixed);
}

// Round trip of each item field through insert, get and set, with the limits of the text buffer.
TYPED_TEST(TabCtrlTest, ItemFieldsReadBackAndLabelsAreCutToTheBuffer)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    this->Add(L"Hello", 3, 0x18, 7);
    // Inserted without TCIF_TEXT; the tab must read back an empty label, not be refused.
    TCITEMW noText = {};
    noText.mask = TCIF_IMAGE;
    noText.iImage = 1;
    c.SendMessage(PVTCM_INSERTITEM, 1, (LPARAM)&noText);
    std::wstring longTitle(600, L'x');
    // Marks the last character that fits: a buffer of 512 holds 511 characters and the terminator,
    // so index 510 is the last one kept. A cut one too early would lose the y, one too late would
    // show an x after it.
    longTitle[510] = L'y';
    this->Add(longTitle.c_str());

    wchar_t buffer[512];
    struct Row
    {
        int index;
        int cch;
        const wchar_t* expected;
    } rows[] = {
        {0, 6, L"Hello"}, {0, 5, L"Hell"}, {0, 1, L""}, {1, 512, L""},
    };
    // cchTextMax counts the terminator, so 6 holds "Hello", 5 cuts it to "Hell" and 1 leaves room
    // for the terminator alone.
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.cch);
        // No terminator is left anywhere in the buffer, so the comparison can only succeed if the
        // control writes its own.
        wmemset(buffer, L'#', 512);
        TCITEMW tci = {};
        tci.mask = TCIF_TEXT;
        tci.pszText = buffer;
        tci.cchTextMax = r.cch;
        ASSERT_EQ(1, c.SendMessage(PVTCM_GETITEM, r.index, (LPARAM)&tci));
        EXPECT_STREQ(r.expected, buffer);
    }
    TCITEMW tci = {};
    tci.mask = TCIF_TEXT;
    tci.pszText = buffer;
    tci.cchTextMax = 512;
    c.SendMessage(PVTCM_GETITEM, 2, (LPARAM)&tci);
    EXPECT_EQ(std::wstring(longTitle, 0, 511), buffer) << "a title of 600 characters reads back cut";

    tci.mask = TCIF_IMAGE | TCIF_STATE | TCIF_PARAM;
    c.SendMessage(PVTCM_GETITEM, 0, (LPARAM)&tci);
    EXPECT_EQ(3, tci.iImage);
    EXPECT_EQ(0x18u, tci.dwState);
    EXPECT_EQ(0x18u, tci.dwStateMask);
    EXPECT_EQ(7, tci.lParam);
    c.SendMessage(PVTCM_GETITEM, 1, (LPARAM)&tci);
    EXPECT_EQ(1, tci.iImage);
    EXPECT_EQ(0u, tci.dwState);

    // Setting state replaces only the bits under the mask; the stored mask stays.
    TCITEMW set = {};
    set.mask = TCIF_STATE | TCIF_TEXT;
    set.dwState = 0x01;
    set.dwStateMask = 0x11;
    set.pszText = NULL;
    ASSERT_EQ(1, c.SendMessage(PVTCM_SETITEM, 0, (LPARAM)&set));
    tci.mask = TCIF_STATE | TCIF_TEXT;
    tci.pszText = buffer;
    tci.cchTextMax = 512;
    c.SendMessage(PVTCM_GETITEM, 0, (LPARAM)&tci);
    // Traced in bits: 0x18 without the masked 0x11 leaves 0x08, and the new 0x01 makes 0x09. Bit
    // 0x01 is returned although the stored mask is 0x18, so a read does not filter the state by
    // that mask.
    EXPECT_EQ(0x09u, tci.dwState);
    EXPECT_EQ(0x18u, tci.dwStateMask);
    EXPECT_STREQ(L"", buffer) << "a null text leaves the tab without one";
}

// Layout of four tabs in a control 300 wide: A on the first row, the over-wide tab alone on the
// second, B and C together on the third.
TYPED_TEST(TabCtrlTest, RowsWrapAndTheControlGrowsByWholeRows)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    const int rowHeight = c.GetRowHeight();
    EXPECT_EQ(21, rowHeight);
    RECT rcWindow = {};
    c.GetWindowRect(&rcWindow);
    EXPECT_EQ(21, rcWindow.bottom - rcWindow.top) << "one row after creation";

    this->Add(L"A");
    this->Add(std::wstring(120, L'W').c_str());  // wider than the control
    this->Add(L"B");
    this->Add(L"C");
    EXPECT_EQ(3, c.SendMessage(PVTCM_GETROWCOUNT, 0, 0));
    RECT a = this->ItemRect(0), wide = this->ItemRect(1), b = this->ItemRect(2), cc = this->ItemRect(3);
    EXPECT_EQ(0, a.left);
    EXPECT_EQ(0, a.top);
    EXPECT_EQ(0, wide.left);
    EXPECT_EQ(rowHeight, wide.top) << "the over-wide tab starts a row";
    // A tab wider than the control keeps its full width and runs past the right edge instead of
    // being shrunk.
    EXPECT_GT(wide.right, (LONG)TestFixture::kWidth);
    EXPECT_EQ(0, b.left);
    EXPECT_EQ(2 * rowHeight, b.top) << "and the next tab another one";
    EXPECT_EQ(b.right, cc.left);
    EXPECT_EQ(b.top, cc.top);
    c.GetWindowRect(&rcWindow);
    EXPECT_EQ(3 * rowHeight, rcWindow.bottom - rcWindow.top);
    EXPECT_EQ(TestFixture::kWidth, rcWindow.right - rcWindow.left) << "the width is kept";
    // Four tabs but two reports: the over-wide tab takes the count from 1 to 2 and B takes it to
    // 3. A and C fit on rows that already exist and send nothing.
    EXPECT_EQ((std::vector<UINT>{PVTCN_ROWSCHANGED, PVTCN_ROWSCHANGED}), this->m_parent.Codes());

    this->m_parent.m_notices.clear();
    c.SendMessage(PVTCM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(1, c.SendMessage(PVTCM_GETROWCOUNT, 0, 0));
    c.GetWindowRect(&rcWindow);
    EXPECT_EQ(rowHeight, rcWindow.bottom - rcWindow.top);
    // Going from three rows straight to one is a single change, so it is reported once.
    EXPECT_EQ((std::vector<UINT>{PVTCN_ROWSCHANGED}), this->m_parent.Codes());
}

// Walks across a tab that has every part, then checks that a click on a button is reported by the
// id in its record, not by its position.
TYPED_TEST(TabCtrlTest, HitTestNamesThePartUnderThePoint)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    HIMAGELIST icons = SolidImageList(16, {kIconColour});
    HIMAGELIST buttons = SolidImageList(10, {RGB(1, 1, 1), RGB(2, 2, 2)});
    this->m_lists = {icons, buttons};
    c.SendMessage(PVTCM_SETIMAGELIST, 0, (LPARAM)icons);
    c.SendMessage(PVTCM_SETBUTTONIMAGELIST, 0, (LPARAM)buttons);
    // The first field of each record is the id that comes back in PVTCN_BUTTONCLICK.
    PVTCBUTTON records[] = {{501, 0, 0, 0}, {502, 1, 0, 0}};
    c.SendMessage(PVTCM_ADDBUTTONS, 2, (LPARAM)records);
    this->Add(L"Label", 0, PVTIS_SHOWBUTTONS);
    RECT tab = this->ItemRect(0);
    // Left edge 3, icon 16, two buttons of 10, a pixel, the label, then 2 + 12 + 3.
    const int label = 3 + 16 + 20 + 1;
    struct Row
    {
        const char* what;
        POINT pt;
        int index;
        UINT flags;
    } rows[] = {
        {"left edge", {1, 10}, 0, 0x186},
        {"icon", {3 + 8, 10}, 0, TCHT_ONITEMICON},
        {"first button", {3 + 16 + 5, 10}, 0, PVTCHT_ONBUTTON},
        {"second button", {3 + 16 + 15, 10}, 0, PVTCHT_ONBUTTON},
        {"label", {label + 2, 10}, 0, TCHT_ONITEMLABEL},
        {"close glyph", {tab.right - 9, 10}, 0, PVTCHT_ONCLOSE},
        {"right of the glyph", {tab.right - 2, 10}, 0, 0x186},
        {"beside the tab", {tab.right + 5, 10}, -1, TCHT_NOWHERE},
        {"below the row", {5, 40}, -1, TCHT_NOWHERE},
    };
    // With the tab at x 0 the icon covers 3 to 18, the buttons 19 to 28 and 29 to 38, and the
    // label starts at 40. The two edges belong to the tab but to no part of it, and both answer
    // 0x186. Flags start at 0, so the expected value must have been written by the message.
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        TCHITTESTINFO info = {r.pt, 0};
        EXPECT_EQ(r.index, c.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&info));
        EXPECT_EQ(r.flags, info.flags);
    }

    // A button click names the button's record; a click beside the buttons on the label selects.
    this->Click(POINT{3 + 16 + 15, 5});
    // Exactly one notice: the tab was already current, since the first tab inserted is selected,
    // so the press adds no selection change.
    ASSERT_EQ(1u, this->m_parent.m_notices.size());
    EXPECT_EQ((UINT)PVTCN_BUTTONCLICK, this->m_parent.m_notices[0].code);
    EXPECT_EQ(0, this->m_parent.m_notices[0].a);
    EXPECT_EQ(502, this->m_parent.m_notices[0].b);
}

// Selection happens on the press, closing on the release, and the order of the two notices follows
// from that.
TYPED_TEST(TabCtrlTest, ClicksSelectAndCloseGlyphsClose)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    for (int i = 0; i < 3; ++i) this->Add(L"Tab");
    RECT first = this->ItemRect(0), second = this->ItemRect(1), third = this->ItemRect(2);

    this->Click(this->Centre(first));
    EXPECT_TRUE(this->m_parent.m_notices.empty()) << "a click on the current tab changes nothing";

    this->Mouse(WM_LBUTTONDOWN, this->Centre(second), MK_LBUTTON);
    EXPECT_EQ((std::vector<UINT>{(UINT)TCN_SELCHANGE}), this->m_parent.Codes()) << "selected on press";
    EXPECT_EQ(1, c.GetCurSel());
    this->Mouse(WM_LBUTTONUP, this->Centre(second), 0);
    EXPECT_EQ(1u, this->m_parent.m_notices.size());

    this->m_parent.m_notices.clear();
    // Pressing on the glyph of a tab that is not current selects it first; the close request
    // follows only when the button comes up on the glyph.
    this->Mouse(WM_LBUTTONDOWN, this->GlyphCentre(third), MK_LBUTTON);
    EXPECT_EQ((std::vector<UINT>{(UINT)TCN_SELCHANGE}), this->m_parent.Codes());
    EXPECT_EQ(2, c.GetCurSel());
    this->Mouse(WM_LBUTTONUP, this->GlyphCentre(third), 0);
    ASSERT_EQ((std::vector<UINT>{(UINT)TCN_SELCHANGE, PVTCN_CLOSEITEM}), this->m_parent.Codes());
    EXPECT_EQ(2, this->m_parent.m_notices[1].a);
    EXPECT_EQ(3, c.GetItemCount()) << "the owner closes the tab";

    this->m_parent.m_notices.clear();
    this->Click(POINT{third.right + 20, 5});
    EXPECT_TRUE(this->m_parent.m_notices.empty()) << "a click on no tab";
}

// During a drag the control shows the tab in its new place, but on release it restores its own
// order and only reports from and to; making the move lasting is left to the owner.
TYPED_TEST(TabCtrlTest, DragsMoveTabsOnlyPastTheThresholdAndReportTheMoveAtTheEnd)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    // The system's drag distance. A move of exactly this many pixels still counts as a click; one
    // more starts the drag.
    const int cxDrag = ::GetSystemMetrics(SM_CXDRAG);
    struct Case
    {
        const char* what;
        std::vector<std::wstring> labels;
        // the path as (tab, dx) pairs: the pointer at that tab's centre moved by dx
        std::vector<std::pair<int, int>> path;
        bool cancel;  // released with the right button
        std::vector<UINT> codes;
        int from, to;
        std::vector<LPARAM> orderAfter;  // the control's own order after the release
        int curSel;
    } cases[] = {
        {"under the threshold: a click", {L"A", L"B", L"C"}, {{0, 0}, {0, cxDrag}}, false, {}, -1, -1, {0, 1, 2}, 0},
        {"onto the next tab's far side", {L"A", L"B", L"C"}, {{0, 0}, {0, cxDrag + 1}, {1, 10}}, false,
         {PVTCN_ITEMMOVED}, 0, 1, {0, 1, 2}, 1},
        {"back to the start", {L"A", L"B", L"C"}, {{0, 0}, {0, cxDrag + 1}, {1, 10}, {0, -10}}, false, {}, -1, -1,
         {0, 1, 2}, 0},
        {"cancelled with the right button", {L"A", L"B", L"C"}, {{0, 0}, {0, cxDrag + 1}, {2, 10}}, true, {}, -1, -1,
         {0, 1, 2}, 0},
    };
    // In the second case tab 0 is dropped at index 1: the order is 0, 1, 2 again while the current
    // index stays at 1, the place reported to the owner. A return to the start and a cancel both
    // leave index 0 and send no move.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The same control serves all the cases, so each one rebuilds its tabs. The data is the
        // starting index, which makes an unmoved strip read 0, 1, 2.
        c.SendMessage(PVTCM_DELETEALLITEMS, 0, 0);
        for (size_t i = 0; i < k.labels.size(); ++i) this->Add(k.labels[i].c_str(), -2, 0, (LPARAM)i);
        c.SetCurSel(0);
        // Equal widths, so that the place a dragged tab would take is its neighbour's own.
        for (int i = 0; i < c.GetItemCount(); ++i)
        {
            TCITEMW tci = {};
            tci.mask = TCIF_TEXT;
            tci.pszText = const_cast<wchar_t*>(L"Wide label");
            c.SendMessage(PVTCM_SETITEM, i, (LPARAM)&tci);
        }
        this->m_parent.m_notices.clear();
        std::vector<POINT> path;
        // All points are worked out before the press, from the layout at rest. The step {0, -10}
        // therefore means the place where tab 0 started, wherever the tabs are by then.
        for (auto& step : k.path)
        {
            POINT p = this->Centre(this->ItemRect(step.first));
            p.x += step.second;
            path.push_back(p);
        }
        this->Drag(path);
        this->Mouse(k.cancel ? WM_RBUTTONUP : WM_LBUTTONUP, path.back(), 0);
        std::vector<UINT> codes = this->m_parent.Codes();
        // Selection changes and right clicks on no tab are not what is tested here, and the second
        // kind exists in one build only, so both are taken out before comparing.
        codes.erase(std::remove(codes.begin(), codes.end(), (UINT)TCN_SELCHANGE), codes.end());
        codes.erase(std::remove(codes.begin(), codes.end(), (UINT)PVTCN_RCLICKEMPTY), codes.end());
        EXPECT_EQ(k.codes, codes);
        if (!k.codes.empty())
        {
            // Takes the last entry of the unfiltered list, so the move also has to be the final
            // thing the control reports.
            const Notice& n = this->m_parent.m_notices.back();
            EXPECT_EQ(k.from, n.a);
            EXPECT_EQ(k.to, n.b);
        }
        EXPECT_EQ(k.orderAfter, this->Order()) << "the tab is back where it began";
        EXPECT_EQ(k.curSel, c.GetCurSel());
        // A drag that ended or was cancelled must give the mouse back, or the control would go on
        // receiving clicks meant for other windows.
        EXPECT_EQ(NULL, ::GetCapture());
    }
}

// On one row a tab moves only when the pointer is inside the place it would then occupy; across
// rows it moves as soon as another tab is reached.
TYPED_TEST(TabCtrlTest, DraggingWaitsOnOneRowButMovesAtOnceAcrossRows)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    const int cxDrag = ::GetSystemMetrics(SM_CXDRAG);
    // A narrow tab followed by a wide one: entering the wide tab's near side does not move yet.
    this->Add(L"a", -2, 0, 0);
    this->Add(L"A much wider tab label", -2, 0, 1);
    RECT narrow = this->ItemRect(0), wide = this->ItemRect(1);
    POINT start = this->Centre(narrow);
    // With widths n and W, the narrow tab would land at W to W + n. The pointer at n + 3 is over
    // the wide tab but short of W, so nothing moves yet; at W + n - 3 it is inside and the tabs
    // swap.
    this->Drag({start, POINT{start.x + cxDrag + 1, start.y}, POINT{wide.left + 3, start.y}});
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), this->Order()) << "outside the place the tab would take";
    POINT farSide = {wide.right - 3, start.y};
    this->Mouse(WM_MOUSEMOVE, farSide, MK_LBUTTON);
    EXPECT_EQ((std::vector<LPARAM>{1, 0}), this->Order()) << "inside it";
    // Coming back over the wide tab, now first, at its right side does not swap back at once.
    RECT wideNow = this->ItemRect(0);
    // The narrow tab's place would now be 0 to n, and W - 3 lies beyond that. If being over the
    // wide tab were enough, each small movement here would swap the two again.
    this->Mouse(WM_MOUSEMOVE, POINT{wideNow.right - 3, start.y}, MK_LBUTTON);
    EXPECT_EQ((std::vector<LPARAM>{1, 0}), this->Order()) << "no jumping back and forth";
    this->Mouse(WM_LBUTTONUP, farSide, 0);
    ASSERT_EQ((std::vector<UINT>{PVTCN_ITEMMOVED}), this->m_parent.Codes());
    EXPECT_EQ(0, this->m_parent.m_notices[0].a);
    EXPECT_EQ(1, this->m_parent.m_notices[0].b);

    // Across rows: a tab dragged from the second row onto the first moves at once.
    c.SendMessage(PVTCM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < 6; ++i) this->Add(L"Row tab label", -2, 0, i);
    // The labels must wrap at this control width for the rest to mean anything, so the test stops
    // here if the font made them fit on one row.
    ASSERT_GE(c.SendMessage(PVTCM_GETROWCOUNT, 0, 0), 2);
    int last = c.GetItemCount() - 1;
    RECT lastRect = this->ItemRect(last), firstRect = this->ItemRect(0);
    ASSERT_GT(lastRect.top, firstRect.top);
    this->m_parent.m_notices.clear();
    POINT p = this->Centre(lastRect);
    this->Drag({p, POINT{p.x + cxDrag + 1, p.y}, POINT{firstRect.left + 2, firstRect.top + 2}});
    // Checked before the release, since the release puts the tabs back in their starting order.
    EXPECT_EQ(last, this->Order()[0]) << "now first";
    this->Mouse(WM_LBUTTONUP, POINT{firstRect.left + 2, firstRect.top + 2}, 0);
    // Pressing the last tab selects it first, because tab 0 was current; the earlier drag began on
    // the current tab and so had no such notice.
    ASSERT_EQ((std::vector<UINT>{(UINT)TCN_SELCHANGE, PVTCN_ITEMMOVED}), this->m_parent.Codes());
    EXPECT_EQ(last, this->m_parent.m_notices[1].a);
    EXPECT_EQ(0, this->m_parent.m_notices[1].b);
}

// Reads pixels at points chosen to be clear of text, first with no pointer over the control and
// then as it moves from tab to tab.
TYPED_TEST(TabCtrlTest, PaintsTheParentBehindAndTheGlyphOnTheHotTabOnly)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    this->Add(L"One", -2, 0, 0);
    this->Add(L"Two", -2, 0, 1);
    this->Add(L"Three", -2, 0, 2);
    this->Add(L"Four", -2, 0, 3);
    c.SetCurSel(1);
    this->m_parent.m_colours[2] = 3;  // custom background 3: image 5
    // Custom backgrounds follow the three fixed ones, so an answer n means image 2 + n. Answer 3
    // gives image 5, while 6 would give image 8 in a strip that ends at 7, and the tab falls back
    // to the normal face.
    this->m_parent.m_colours[3] = 6;  // no such image: the normal one
    // Selecting a tab may already have painted, so the questions are counted from here on.
    this->m_parent.m_colourAsked.clear();
    RECT r0 = this->ItemRect(0), r1 = this->ItemRect(1), r2 = this->ItemRect(2), r3 = this->ItemRect(3);
    EXPECT_EQ(kParentColour, this->Pixel(r3.right + 10, 5)) << "the parent's colour beside the tabs";
    EXPECT_EQ(kFaces[1], this->Pixel(this->FacePoint(r0).x, this->FacePoint(r0).y));
    EXPECT_EQ(kFaces[0], this->Pixel(this->FacePoint(r1).x, this->FacePoint(r1).y)) << "the current tab";
    EXPECT_EQ(kFaces[5], this->Pixel(this->FacePoint(r2).x, this->FacePoint(r2).y)) << "custom background 3";
    EXPECT_EQ(kFaces[1], this->Pixel(this->FacePoint(r3).x, this->FacePoint(r3).y)) << "answer 6 is out of the strip";
    EXPECT_NE(this->m_parent.m_colourAsked.end(),
              std::find(this->m_parent.m_colourAsked.begin(), this->m_parent.m_colourAsked.end(), 0));
    EXPECT_EQ(this->m_parent.m_colourAsked.end(),
              std::find(this->m_parent.m_colourAsked.begin(), this->m_parent.m_colourAsked.end(), 1))
        << "the current tab is never asked about";

    for (const RECT& r : {r0, r1, r2, r3})
        EXPECT_NE(kGlyph, this->Pixel(this->GlyphCentre(r).x, this->GlyphCentre(r).y)) << "no glyph before hovering";
    // The hovered tab gets both the hot face and the glyph; the current tab shows its plain face
    // at the spot where its glyph would be.
    this->Hover(this->Centre(r0));
    EXPECT_EQ(kFaces[2], this->Pixel(this->FacePoint(r0).x, this->FacePoint(r0).y)) << "the hot tab";
    EXPECT_EQ(kGlyph, this->Pixel(this->GlyphCentre(r0).x, this->GlyphCentre(r0).y));
    EXPECT_EQ(kFaces[0], this->Pixel(this->GlyphCentre(r1).x, this->GlyphCentre(r1).y));
    this->Hover(this->GlyphCentre(r0));
    EXPECT_EQ(kGlyphHot, this->Pixel(this->GlyphCentre(r0).x, this->GlyphCentre(r0).y)) << "the pointer on the glyph";
    this->Hover(this->Centre(r1));
    EXPECT_EQ(kFaces[1], this->Pixel(this->GlyphCentre(r0).x, this->GlyphCentre(r0).y)) << "gone with the pointer";
    EXPECT_EQ(kGlyph, this->Pixel(this->GlyphCentre(r1).x, this->GlyphCentre(r1).y)) << "on the hot current tab";
    EXPECT_EQ(kFaces[0], this->Pixel(this->FacePoint(r1).x, this->FacePoint(r1).y)) << "the current tab stays current";
    // The leave message is sent by hand and the pointer is then really moved away, both before the
    // next Pixel call, because painting looks up where the pointer is and would find the tab hot
    // again.
    this->m_ctrl.SendMessage(WM_MOUSELEAVE, 0, 0);
    ::SetCursorPos(0, 0);
    EXPECT_EQ(kFaces[0], this->Pixel(this->GlyphCentre(r1).x, this->GlyphCentre(r1).y));
}

// Which tabs a repaint draws shows in the parent's colour questions (every drawn tab that is not
// current is asked about).
TYPED_TEST(TabCtrlTest, ARepaintDrawsTheTabsItTouchesAndSettingWhatATabHasRepaintsNothing)
{
    // Tab 0 stays current throughout and is never asked about, so the recorded indexes cover tabs
    // 1 to 3 only.
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    for (int i = 0; i < 4; ++i) this->Add(L"Tab", -2, 0, i);
    c.SetCurSel(0);
    this->m_parent.m_colours[2] = 3;
    // Gets any pending paint out of the way, so that what is recorded after the list is cleared
    // belongs to the next step alone.
    c.UpdateWindow();
    std::vector<int>& asked = this->m_parent.m_colourAsked;

    asked.clear();
    RECT r2 = this->ItemRect(2);
    c.InvalidateRect(&r2, FALSE);
    c.UpdateWindow();
    EXPECT_EQ(std::vector<int>({2}), asked) << "one tab's place repainted";
    // Pixel redraws the whole control and so adds to the list, which is why it comes after the
    // comparison and before the next clear.
    EXPECT_EQ(kFaces[5], this->Pixel(this->FacePoint(r2).x, this->FacePoint(r2).y)) << "and drawn as before";

    asked.clear();
    c.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    // The tabs are drawn from last to first, so the questions arrive in falling order; 0 is
    // missing because it is current.
    EXPECT_EQ(std::vector<int>({3, 2, 1}), asked) << "the whole strip";

    const struct
    {
        const char* what;
        const wchar_t* text;
        DWORD state;
        bool repaints;
    } cases[] = {
        {"the same text and state", L"Tab", 0, false},
        {"another text", L"Other", 0, true},
        {"the same other text", L"Other", 0, false},
        {"another state bit", L"Other", 8, true},
    };
    // The cases run in order on tab 1, each against what the one before it stored: "Other"
    // repaints the first time and not the second.
    for (const auto& k : cases)
    {
        c.UpdateWindow();
        asked.clear();
        TCITEMW tci = {};
        tci.mask = TCIF_TEXT | TCIF_STATE;
        tci.pszText = const_cast<wchar_t*>(k.text);
        tci.dwState = k.state;
        // The mask stays 8 even where the state is 0, so those cases really do set the bit to a
        // value it already has.
        tci.dwStateMask = 8;
        EXPECT_EQ(1, c.SendMessage(PVTCM_SETITEM, 1, (LPARAM)&tci)) << k.what;
        c.UpdateWindow();
        EXPECT_EQ(k.repaints, !asked.empty()) << k.what;
    }
    WCHAR text[16] = {};
    TCITEMW read = {};
    read.mask = TCIF_TEXT | TCIF_STATE;
    read.pszText = text;
    read.cchTextMax = 16;
    read.dwStateMask = 8;
    // Reads back the end result, to show that the repaint check does not get in the way of storing
    // the new values.
    ASSERT_TRUE(c.SendMessage(PVTCM_GETITEM, 1, (LPARAM)&read));
    EXPECT_STREQ(L"Other", text);
    EXPECT_EQ(8u, read.dwState & 8);
}

// The animation strip's three frames, as the two builds' pictures have them.
template <class T> std::vector<COLORREF> AnimationColours();
// The general template is declared but has no body, so a new build's traits type without its own
// colours fails to build instead of being tested against the wrong ones.
template <> std::vector<COLORREF> AnimationColours<CPVTabCtrlFeedReaderTraits>()
{
    return {RGB(255, 64, 64), RGB(255, 255, 0), RGB(0, 255, 255)};
}
template <> std::vector<COLORREF> AnimationColours<CPVTabCtrlTabBrowserTraits>()
{
    return {RGB(64, 64, 255), RGB(255, 128, 0), RGB(128, 255, 128)};
}

// Lets the control's own timing run and samples the screen, with a still tab beside the animated
// one for comparison.
TYPED_TEST(TabCtrlTest, AnAnimatedTabChangesAcrossTicksAndOthersDoNot)
{
    CPVTabCtrlT<TypeParam>& c = this->m_ctrl;
    HIMAGELIST icons = SolidImageList(16, {kIconColour});
    this->m_lists = {icons};
    c.SendMessage(PVTCM_SETIMAGELIST, 0, (LPARAM)icons);
    // Both tabs are given the same icon, so the only difference between them is the animated
    // state.
    this->Add(L"Still", 0, 0);
    this->Add(L"Busy", 0, PVTIS_ANIMATED);
    RECT still = this->ItemRect(0), busy = this->ItemRect(1);
    POINT stillIcon = {still.left + 3 + 8, (still.top + still.bottom) / 2};
    POINT busyIcon = {busy.left + 3 + 8, (busy.top + busy.bottom) / 2};
    const std::vector<COLORREF> frames = AnimationColours<TypeParam>();
    std::vector<COLORREF> seen;
    // Runs messages until three different samples in a row have been collected or the limit is
    // reached.
    testkit::PumpUntil(
        [&] {
            // Reads the window directly and not through Pixel, which would force a repaint; here
            // only the painting the control does by itself may count.
            HDC dc = c.GetDC();
            COLORREF now = ::GetPixel(dc, busyIcon.x, busyIcon.y);
            EXPECT_EQ(kIconColour, ::GetPixel(dc, stillIcon.x, stillIcon.y));
            c.ReleaseDC(dc);
            // Only changes are kept, so three entries mean the picture changed twice. A frame may
            // come back later and is then listed again.
            if (seen.empty() || seen.back() != now) seen.push_back(now);
            return seen.size() >= 3;
        },
        10000);
    // Even the first sample has to be a frame colour, so the animated tab must show the strip in
    // place of its icon from the start.
    ASSERT_GE(seen.size(), 3u);
    for (COLORREF colour : seen)
        EXPECT_NE(frames.end(), std::find(frames.begin(), frames.end(), colour)) << std::hex << colour;
}

// A window between the control and the painting parent that leaves its background to its own
// parent by answering WM_PRINTCLIENT nonzero.
class CPassingWindow : public CWindowImpl<CPassingWindow>
{
public:
    DECLARE_WND_CLASS(L"Corvana_TabTestPassing")
    BEGIN_MSG_MAP(CPassingWindow)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPrintClient)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnErase)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()
    LRESULT OnPrintClient(UINT, WPARAM, LPARAM, BOOL&)
    {
        // Lets the test prove that this window was asked first and that the control did not go
        // straight to the outer parent.
        ++m_asked;
        return 1;
    }
    // Claims the background is erased without painting, so this window adds no colour of its own.
    LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    int m_asked = 0;
};

// A control of 300x30 with one tab "Tab" under the parent, drawn once.
template <class T>
bool OneTabControl(CPVTabCtrlT<T>& ctrl, HWND parent)
{
    RECT rc = {0, 0, 300, 30};
    ctrl.Create(parent, rc, NULL, WS_CHILD | WS_VISIBLE, 0, 9);
    if (!ctrl.IsWindow())
        return false;
    TCITEMW tci = {};
    tci.mask = TCIF_TEXT;
    tci.pszText = const_cast<wchar_t*>(L"Tab");
    ctrl.SendMessage(PVTCM_INSERTITEM, 0, (LPARAM)&tci);
    // Paints at once, so that a caller can read pixels without running messages first.
    ctrl.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    return true;
}

TYPED_TEST(TabCtrlTest, AParentThatAnswersNonzeroHasItsOwnParentPaintTheBackground)
{
    // The fixture's control shares the parent with the window under test, so it is removed first;
    // TearDown copes with its absence.
    this->m_ctrl.DestroyWindow();
    CPassingWindow middle;
    RECT rcMiddle = {20, 40, 20 + 360, 40 + 100};
    middle.Create(this->m_parent, rcMiddle, NULL, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(middle.IsWindow());
    CPVTabCtrlT<TypeParam> inner;
    ASSERT_TRUE(OneTabControl(inner, middle));
    HDC dc = inner.GetDC();
    // One short tab ends far to the left of x 250, so this point is bare strip.
    COLORREF beside = ::GetPixel(dc, 250, 5);
    inner.ReleaseDC(dc);
    EXPECT_GT(middle.m_asked, 0);
    EXPECT_EQ(kParentColour, beside) << "painted by the window above the one asked first";
    // From the inside out, while both objects are still in scope.
    inner.DestroyWindow();
    middle.DestroyWindow();
}

// A parent that paints nothing for WM_PRINTCLIENT (default processing answers 0 and draws nothing).
class CSilentWindow : public CWindowImpl<CSilentWindow>
{
public:
    // This macro gives the class the window colour as its brush, not the button face the test
    // looks for.
    DECLARE_WND_CLASS(L"Corvana_TabTestSilent")
    BEGIN_MSG_MAP(CSilentWindow)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
};

TYPED_TEST(TabCtrlTest, AStripUnderAParentThatPaintsNothingShowsTheButtonFaceColour)
{
    this->m_ctrl.DestroyWindow();
    CSilentWindow silent;
    RECT rcSilent = {20, 40, 20 + 360, 40 + 100};
    silent.Create(this->m_parent, rcSilent, NULL, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(silent.IsWindow());
    CPVTabCtrlT<TypeParam> inner;
    ASSERT_TRUE(OneTabControl(inner, silent));
    HDC dc = inner.GetDC();
    const POINT empty[] = {{250, 5}, {290, 12}, {200, 15}};
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    for (const POINT& pt : empty)
    {
        SCOPED_TRACE(testing::Message() << pt.x << "," << pt.y);
        // A display with fewer colours cannot hold the exact value, so the expected one is what
        // this device context would make of it.
        EXPECT_EQ(::GetNearestColor(dc, face), ::GetPixel(dc, pt.x, pt.y)) << "never the buffer's black";
    }
    inner.ReleaseDC(dc);
    inner.DestroyWindow();
    silent.DestroyWindow();
}

// ---------------------------------------------------------------- the background pieces

// A strip whose images hold what a mask can get wrong: opaque black and white beside the
// transparent magenta, and colours one step from magenta that must stay opaque.
HIMAGELIST AwkwardStrip(int cx, int cy, int count)
{
    HDC screen = ::GetDC(NULL);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, cx * count, cy);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    const COLORREF palette[] = {RGB(255, 0, 255), RGB(0, 0, 0),     RGB(255, 255, 255), RGB(254, 0, 255),
                                RGB(255, 0, 254), RGB(12, 200, 77), RGB(255, 0, 255),   RGB(128, 128, 128)};
    // Steps through the eight colours in both directions, and x / cx shifts the pattern by one
    // more per image. At y 0, image 0 starts with entry 0 and image 1, at x 31, with (217 + 0 + 1)
    // % 8 = 2, so drawing from the wrong image shows.
    for (int x = 0; x < cx * count; ++x)
        for (int y = 0; y < cy; ++y)
            ::SetPixel(dc, x, y, palette[(x * 7 + y * 3 + x / cx) % _countof(palette)]);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(NULL, screen);
    HIMAGELIST list = ImageList_Create(cx, cy, ILC_COLOR24 | ILC_MASK, count, 0);
    ImageList_AddMasked(list, bmp, RGB(255, 0, 255));
    ::DeleteObject(bmp);
    return list;
}

// A bitmap of the screen's kind filled with a pattern of many colours, or black.
struct Canvas
{
    Canvas(int cx, int cy, bool pattern) : cx(cx), cy(cy)
    {
        HDC screen = ::GetDC(NULL);
        dc = ::CreateCompatibleDC(screen);
        bmp = ::CreateCompatibleBitmap(screen, cx, cy);
        ::ReleaseDC(NULL, screen);
        // A new memory device context holds a 1 by 1 monochrome bitmap. That one is kept in old
        // and selected back before anything is deleted. The fresh bitmap's contents are undefined,
        // so it is blackened next.
        old = ::SelectObject(dc, bmp);
        ::PatBlt(dc, 0, 0, cx, cy, BLACKNESS);
        if (pattern)
            for (int x = 0; x < cx; ++x)
                for (int y = 0; y < cy; ++y) ::SetPixel(dc, x, y, RGB(x * 37 % 256, y * 53 % 256, (x + y) * 11 % 256));
    }
    ~Canvas()
    {
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::DeleteObject(bmp);
    }
    // Row by row from the top left, so equal lists mean equal pictures for canvases of one size.
    std::vector<COLORREF> Pixels() const
    {
        std::vector<COLORREF> all;
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) all.push_back(::GetPixel(dc, x, y));
        return all;
    }
    int cx, cy;
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
};

// Every part the strip draws from (edges, middle column, both glyphs), of every image, copied from
// the pieces and drawn by the list itself onto the same picture: the same pixels, both through
// the mask onto a busy background and over black; the stretched middle too.
TEST(TabStripPiecesTest, CopiesOfThePiecesAreWhatTheListDraws)
{
    // The first two strips come from bitmap resources of the running program, so the test
    // executable has to be linked with them.
    struct Strip
    {
        const char* what;
        HIMAGELIST list;
    } strips[] = {
        {"the tab strip", ImageList_LoadImageW(::GetModuleHandleW(NULL), MAKEINTRESOURCEW(281), 31, 0, RGB(255, 0, 255),
                                               IMAGE_BITMAP, LR_CREATEDIBSECTION)},
        {"an animation strip", ImageList_LoadImageW(::GetModuleHandleW(NULL), MAKEINTRESOURCEW(282), 16, 0,
                                                    RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION)},
        {"an awkward strip", AwkwardStrip(31, 20, 5)},
    };
    struct Part
    {
        int x, cx;
    };
    // The tab strip's edges, middle and glyphs; every strip's whole image.
    const Part parts[] = {{0, 3}, {3, 1}, {28, 3}, {4, 12}, {16, 12}};
    for (const Strip& strip : strips)
    {
        SCOPED_TRACE(strip.what);
        ASSERT_NE(nullptr, strip.list);
        int cx = 0, cy = 0;
        ImageList_GetIconSize(strip.list, &cx, &cy);
        const int count = ImageList_GetImageCount(strip.list);
        ASSERT_GT(count, 2);
        HDC screen = ::GetDC(NULL);
        CImageStripPieces pieces;
        ASSERT_TRUE(pieces.Build(strip.list, screen));
        ::ReleaseDC(NULL, screen);
        // The whole image is always compared, whatever its width.
        std::vector<Part> fitting(1, Part{0, cx});
        // Narrow strips skip the parts they do not have. In one 16 wide, the part at 4 with width
        // 12 ends exactly at the edge and stays; those starting at 16 and 28 are left out.
        for (const Part& part : parts)
            if (part.x + part.cx <= cx) fitting.push_back(part);
        for (int image = 0; image < count; ++image)
            for (const Part& part : fitting)
                for (bool transparent : {true, false})
                {
                    SCOPED_TRACE(testing::Message() << "image " << image << " from x " << part.x << " width "
                                                    << part.cx << (transparent ? " through the mask" : " over black"));
                    // Drawing at 5,2 leaves a margin on every side, 4 pixels to the right of an
                    // image 31 wide and 2 below, so a copy that spills over its rectangle also
                    // shows as a difference.
                    Canvas fast(40, cy + 4, transparent), plain(40, cy + 4, transparent);
                    ASSERT_TRUE(pieces.Draw(fast.dc, image, 5, 2, part.x, part.cx, cy, transparent));
                    CImageStripPieces::DrawThroughList(strip.list, image, plain.dc, 5, 2, part.x, part.cx, cy,
                                                       transparent ? ILD_TRANSPARENT : ILD_NORMAL);
                    ASSERT_EQ(plain.Pixels(), fast.Pixels());
                }
        // The middle column stretched over a tab, as the control draws it without the pieces.
        Canvas fast(90, cy, true), plain(90, cy, true), column(1, cy, false);
        // Fills x 3 to 82 from the single column 3 of image 1; the canvas is 90 wide, so both ends
        // can be checked for overrun.
        ASSERT_TRUE(pieces.StretchNormal(fast.dc, 3, 0, 80, cy, 1, 3, 1, cy));
        // The expected picture is made in two steps: the list draws the column onto a canvas one
        // pixel wide, which is then stretched. COLORONCOLOR repeats pixels without blending, so
        // the colours stay exact.
        CImageStripPieces::DrawThroughList(strip.list, 1, column.dc, 0, 0, 3, 1, cy, ILD_NORMAL);
        ::SetStretchBltMode(plain.dc, COLORONCOLOR);
        ::StretchBlt(plain.dc, 3, 0, 80, cy, column.dc, 0, 0, 1, cy, SRCCOPY);
        EXPECT_EQ(plain.Pixels(), fast.Pixels()) << "the stretched middle";

        // Images count from 0, so count is the first index past the end.
        EXPECT_FALSE(pieces.Draw(fast.dc, count, 0, 0, 0, 3, cy, true)) << "no such image";
        // Starting at 30 with a width of 3 would need 33 pixels, more than any of these strips
        // has.
        EXPECT_FALSE(pieces.Draw(fast.dc, 0, 0, 0, 30, 3, cy, true)) << "past the image's right edge";
        ImageList_Destroy(strip.list);
    }
    // Pieces that were never built answer FALSE instead of drawing, which lets a caller fall back
    // on DrawThroughList.
    CImageStripPieces none;
    EXPECT_FALSE(none.Build(NULL, NULL));
    EXPECT_FALSE(none.Draw(NULL, 0, 0, 0, 0, 1, 1, true)) << "nothing built";
}

// ---------------------------------------------------------------- the builds' differences

typedef TabCtrlTest<CPVTabCtrlFeedReaderTraits> FeedReaderTabCtrlTest;
// TEST_F takes its suite name from the typedef, so each build's own tests get a suite apart from
// the typed one.
typedef TabCtrlTest<CPVTabCtrlTabBrowserTraits> TabBrowserTabCtrlTest;

TEST_F(FeedReaderTabCtrlTest, ReportsARightClickOnNoTabAndLeavesOthersToTheParent)
{
    wchar_t name[64] = {};
    ::GetClassNameW(m_ctrl, name, 64);
    EXPECT_STREQ(L"PivletFDTabCtrl", name);
    Add(L"Tab");
    RECT tab = ItemRect(0);
    // This build reports the click itself and raises no context menu for it, which the total of
    // one menu at the end confirms.
    Mouse(WM_RBUTTONUP, POINT{tab.right + 30, 5}, 0);
    EXPECT_EQ((std::vector<UINT>{PVTCN_RCLICKEMPTY}), m_parent.Codes());
    Mouse(WM_RBUTTONUP, Centre(tab), 0);
    // Still one notice: the click on the tab added none and went to default processing instead.
    EXPECT_EQ(1u, m_parent.m_notices.size());
    EXPECT_EQ(1, m_parent.m_contextMenus) << "default processing raises the context menu";
}

// The counterpart of the test above: here the click on no tab also goes to default processing and
// reaches the parent as a context menu.
TEST_F(TabBrowserTabCtrlTest, NeverReportsARightClickOnNoTab)
{
    wchar_t name[64] = {};
    ::GetClassNameW(m_ctrl, name, 64);
    EXPECT_STREQ(L"PivletTabCtrl", name);
    Add(L"Tab");
    Mouse(WM_RBUTTONUP, POINT{ItemRect(0).right + 30, 5}, 0);
    EXPECT_TRUE(m_parent.m_notices.empty());
    EXPECT_EQ(1, m_parent.m_contextMenus);
}

TEST_F(TabBrowserTabCtrlTest, FixedWidthSetBeforeTheWindowHoldsAtCreation)
{
    // The control under test is a separate object, because the setting has to be made before its
    // window exists.
    m_ctrl.DestroyWindow();
    CPVTabCtrlT<CPVTabCtrlTabBrowserTraits> early;
    BOOL handled = TRUE;
    // Without a window there is nothing to send a message to, so the handler is called directly.
    EXPECT_EQ(1, early.OnSetFixedWidth(PVTCM_SETFIXEDWIDTH, TRUE, 90, handled));
    BOOL fixed = FALSE;
    EXPECT_EQ(90, early.GetFixedWidth(&fixed));
    EXPECT_TRUE(fixed);
    early.OnSetFixedWidth(PVTCM_SETFIXEDWIDTH, TRUE, 0, handled);
    EXPECT_EQ(90, early.GetFixedWidth(NULL)) << "a width of 0 keeps the present one";
    RECT rc = {0, 0, 400, 30};
    early.Create(m_parent, rc, NULL, WS_CHILD | WS_VISIBLE, 0, 5);
    ASSERT_TRUE(early.IsWindow());
    TCITEMW tci = {};
    tci.mask = TCIF_TEXT;
    tci.pszText = const_cast<wchar_t*>(L"A label much longer than ninety pixels of text");
    early.SendMessage(PVTCM_INSERTITEM, 0, (LPARAM)&tci);
    RECT tab = {};
    early.SendMessage(PVTCM_GETITEMRECT, 0, (LPARAM)&tab);
    // The label alone would need far more room, so 90 shows that the early setting was used for
    // the first layout.
    EXPECT_EQ(90, tab.right - tab.left);
    early.DestroyWindow();
}

TEST_F(FeedReaderTabCtrlTest, AFixedWidthCutsLongLabelsBeforeTheGlyph)
{
    Add(L"A label much longer than the fixed width of the tab");
    // Set after the tab was added, so the existing tab has to be laid out again.
    m_ctrl.SendMessage(PVTCM_SETFIXEDWIDTH, TRUE, 70);
    RECT tab = ItemRect(0);
    EXPECT_EQ(70, tab.right - tab.left);
    // The tab ends at x 70, so this is x 53, the first pixel after the label: 2 of space, 12 of
    // glyph and 3 of edge make up the 17. One pixel further left, at 52, is still label.
    TCHITTESTINFO info = {POINT{tab.right - 17, 10}, 0};
    m_ctrl.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&info);
    EXPECT_EQ((UINT)0x186, info.flags) << "the label ends 17 pixels before the right edge";
    info.pt.x = tab.right - 18;
    m_ctrl.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&info);
    EXPECT_EQ((UINT)TCHT_ONITEMLABEL, info.flags);
    // The glyph keeps its own colour under a hovering pointer: no text runs into it.
    Hover(Centre(tab));
    EXPECT_EQ(kGlyph, Pixel(GlyphCentre(tab).x, GlyphCentre(tab).y));
    ::SetCursorPos(0, 0);
}

} // namespace
