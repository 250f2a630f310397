// The browser pane's clipping and capture on the fake document: edge-band scroll steps, the clip
// mode and its menu, a synthetic drag over the document window with its status text, automatic
// scrolling and cancel, the hand-off to a recording floating browser, and page pictures saved as
// PNG and JPEG files and read back with GDI+.
#include <gtest/gtest.h>

#include "BrowserPaneFixture.h"

#include <gdiplus.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Cursor.h"
#include "DialogAnswerer.h"
#include "DocumentGeometry.h"
#include "FakeHtmlDocument.h"

using panetest::BrowserTabParentViewTest;
using panetest::MenuPick;
using testkit::CFakeHtmlDocument;
using testkit::CFakeWebBrowser;

namespace {

// The address is only a key: SetUp registers a markup for it with the fake fixtures. This page is
// the one with room to scroll, so tests that need a scroll offset or an edge step use it.
const wchar_t kTall[] = L"http://clip.test/tall.html";
const wchar_t kSecure[] = L"https://clip.test/secure.html";
const wchar_t kHuge[] = L"http://clip.test/huge.html";

// The answer the replaced file chooser gives, and a count of how often it was asked. These outlive
// each test, so SetUp resets them.
std::wstring g_chosenPath;
int g_chosenFilter = 1;
int g_chooserCalls = 0;

// Has the signature of the pane's chooser hook. An empty g_chosenPath plays a cancelled dialog:
// the call is still counted, but path and filter stay untouched.
bool ChoosePath(HWND, CString& path, int& filter)
{
    ++g_chooserCalls;
    if (g_chosenPath.empty()) return false;
    path = g_chosenPath.c_str();
    filter = g_chosenFilter;
    return true;
}

// A file shorter than n bytes gives a shorter string, not an exception, because position 0 is
// valid even in an empty string. Callers therefore check the length first.
std::string Head(const std::wstring& path, size_t n)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes.substr(0, n);
}

int g_ticks = 0;

// Windows calls a timer procedure while the thread dispatches messages, so g_ticks grows only
// while a test is pumping.
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_ticks;
}

// Compares channel by channel, with the tolerance included. The BYTE values are promoted to int
// before the subtraction, so a negative difference is handled by abs. A tolerance of 0 demands the
// exact colour.
bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Adds to the pane fixture what clipping needs: a running GDI+, three pages with fixed geometry, a
// file chooser without a dialog, and a frame whose pivlet records what it is handed.
class ClipTest : public BrowserTabParentViewTest
{
protected:
    void SetUp() override
    {
        BrowserTabParentViewTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&m_gdiplus, &input, NULL);
        // The fake-scroll values are left, top, width and height: a 400 x 300 client area over a
        // 600 x 1500 page, already scrolled to (30, 40). The offset matters, since a capture that
        // forgot to add it would read the wrong pixels.
        testkit::CFakeFixtures::Register(
            kTall, L"<!DOCTYPE html><html fake-client='0,0,400,300' fake-scroll='30,40,600,1500'><body>tall</body></html>");
        testkit::CFakeFixtures::Register(
            kSecure, L"<!DOCTYPE html><html fake-client='0,0,400,300' fake-scroll='0,0,400,300'><body>s</body></html>");
        // 60000 x 60000 is 3.6 billion pixels, which is what makes the capture run out of memory
        // in the failure test.
        testkit::CFakeFixtures::Register(
            kHuge, L"<!DOCTYPE html><html fake-client='0,0,400,300' fake-scroll='0,0,60000,60000'><body>h</body></html>");
        g_chosenPath.clear();
        g_chosenFilter = 1;
        g_chooserCalls = 0;
        // The hook is a static member shared by every pane in the process, so TearDown has to put
        // the real chooser back.
        CBrowserTabParentView::s_pfnChooseImagePath = ChoosePath;
        // CreateInstance hands the object over with a reference count of zero, and m_pivlet adds
        // none. It is only a way to look at the recorded calls.
        CComObject<panefakes::CRecordingPivlet>::CreateInstance(&m_pivlet);
        m_frame.pivlet = static_cast<IPivlet*>(m_pivlet);
        m_frame.floatingEnabled = TRUE;
    }
    // GDI+ is shut down last, because its objects must be gone by then. The Bitmap locals of the
    // tests end with the test body, before TearDown runs.
    void TearDown() override
    {
        BrowserTabParentViewTest::TearDown();
        CBrowserTabParentView::s_pfnChooseImagePath = CBrowserTabParentView::ChooseImagePath;
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }
    // disp gives up its reference on return, so the raw pointer relies on the page still holding
    // this document. Fetch it again after a navigation.
    CFakeHtmlDocument* Document(int i)
    {
        CComPtr<IDispatch> disp;
        Page(i)->GetWebBrowser()->get_Document(&disp);
        return CFakeHtmlDocument::Of(disp);
    }
    // Reads the position from the element GetScrollElement picks for the document. A result of -1
    // means there was no such element, which no real scroll position can be confused with.
    LONG ScrollTop(int i)
    {
        CComPtr<IDispatch> disp;
        Page(i)->GetWebBrowser()->get_Document(&disp);
        CComQIPtr<IHTMLDocument2> doc(disp);
        CComPtr<IHTMLElement2> scroll;
        GetScrollElement(doc, &scroll);
        LONG top = -1;
        if (scroll) scroll->get_scrollTop(&top);
        return top;
    }
    // Switches the mode on through the toolbar button's state instead of a setter on the pane. The
    // other state bits are kept. The ASSERT leaves only this helper when it fails; the calling
    // test goes on.
    void EnterClipMode()
    {
        int state = View().GetBarButtonState(IDC_PVTAB_CLIP);
        View().SetBarButtonState((state | TBSTATE_CHECKED | TBSTATE_ENABLED) & ~TBSTATE_INDETERMINATE, IDC_PVTAB_CLIP);
        ASSERT_TRUE(m_pane->IsClipping());
    }
    // The button goes down on the document window at a point of its client area.
    void PressAt(POINT docPoint)
    {
        POINT screen = docPoint;
        ::ClientToScreen(m_pane->GetDocumentWindow(), &screen);
        // The real cursor is moved as well, so that its position agrees with the coordinates in
        // the message posted next.
        EXPECT_TRUE(testkit::PlaceCursor(screen.x, screen.y));
        ::PostMessage(m_pane->GetDocumentWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(docPoint.x, docPoint.y));
        // The press was posted, not sent, so it takes effect only when the queue is pumped. The
        // result of the wait is dropped here: a test that depends on the drag checks IsDragging
        // itself.
        testkit::PumpUntil([&] { return m_pane->IsDragging(); }, 5000);
    }
    // Once the drag runs, the tests send mouse messages to the pane, whose client origin need not
    // be the document window's. The point goes through screen coordinates to get from one to the
    // other.
    LPARAM PanePoint(POINT docPoint)
    {
        POINT pt = docPoint;
        ::ClientToScreen(m_pane->GetDocumentWindow(), &pt);
        ::ScreenToClient(m_pane->m_hWnd, &pt);
        return MAKELPARAM(pt.x, pt.y);
    }

    ULONG_PTR m_gdiplus = 0;
    CComObject<panefakes::CRecordingPivlet>* m_pivlet = nullptr;
};

TEST(ClipEdgeBandTest, ScrollStepsByBandAndRoom)
{
    // scroll is the current scroll position and size the full scroll size. The room left below is
    // size minus page height minus position: 1000 - 300 - 695 = 5 in the "little room" row, which
    // cuts the step of 16 down to 5.
    struct Row { const char* name; RECT page; POINT pt; POINT scroll; SIZE size; POINT step; };
    const RECT page = {0, 0, 400, 300};
    const Row rows[] = {
        {"middle", page, {200, 150}, {0, 0}, {2000, 2000}, {0, 0}},
        {"bottom band, room", page, {200, 290}, {0, 0}, {400, 1000}, {0, 16}},
        {"bottom band edge included", page, {200, 284}, {0, 0}, {400, 1000}, {0, 16}},
        {"above the bottom band", page, {200, 283}, {0, 0}, {400, 1000}, {0, 0}},
        {"bottom band, little room", page, {200, 300}, {0, 695}, {400, 1000}, {0, 5}},
        {"bottom band, at the end", page, {200, 299}, {0, 700}, {400, 1000}, {0, 0}},
        {"top band", page, {200, 16}, {0, 40}, {400, 1000}, {0, -16}},
        {"top band, near the top", page, {200, 0}, {0, 8}, {400, 1000}, {0, -8}},
        {"top band, at the top", page, {200, 5}, {0, 0}, {400, 1000}, {0, 0}},
        {"left band", page, {16, 150}, {100, 0}, {1000, 300}, {-16, 0}},
        {"past the left band", page, {17, 150}, {100, 0}, {1000, 300}, {0, 0}},
        {"right band", page, {384, 150}, {0, 0}, {1000, 300}, {16, 0}},
        {"top left corner", page, {3, 3}, {20, 30}, {1000, 1000}, {-16, -16}},
        {"narrow page has no side bands", {0, 0, 31, 300}, {2, 150}, {100, 0}, {1000, 300}, {0, 0}},
        {"low page has no top band", {0, 0, 400, 31}, {200, 2}, {0, 100}, {400, 1000}, {0, 0}},
        {"offset page", {50, 60, 450, 360}, {60, 355}, {10, 0}, {1000, 1000}, {-10, 16}},
    };
    for (const Row& r : rows)
    {
        // The bands are 16 pixels deep with their inner edge included: on a 300 high page 284
        // scrolls and 283 does not. A side of 31 cannot hold two bands, so it has none. In the
        // offset row x = 60 lies 10 inside the left edge at 50, and only 10 pixels are left to
        // scroll back, hence -10.
        POINT step = CBrowserTabParentView::EdgeScrollStep(r.page, r.pt, r.scroll, r.size);
        EXPECT_EQ(r.step.x, step.x) << r.name;
        EXPECT_EQ(r.step.y, step.y) << r.name;
    }
}

TEST(CaptureEncoderTest, EncodersByExactMimeType)
{
    // This test has no fixture behind it, so it starts and stops GDI+ on its own; encoders can be
    // listed only in between.
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, NULL);
    CLSID png = {}, jpeg = {};
    EXPECT_GE(CBrowserTabPage::GetEncoderClsid(L"image/png", &png), 0);
    EXPECT_GE(CBrowserTabPage::GetEncoderClsid(L"image/jpeg", &jpeg), 0);
    EXPECT_FALSE(::IsEqualGUID(png, jpeg));
    // The comparison is case-sensitive, and an unknown or NULL type gives -1, while a match gives
    // a value of 0 or more.
    EXPECT_EQ(-1, CBrowserTabPage::GetEncoderClsid(L"image/PNG", &png));
    EXPECT_EQ(-1, CBrowserTabPage::GetEncoderClsid(L"image/x-none", &png));
    EXPECT_EQ(-1, CBrowserTabPage::GetEncoderClsid(NULL, &png));
    Gdiplus::GdiplusShutdown(token);
}

TEST_F(ClipTest, ClipMenuChecksTheModeGreysTheFloatingBrowserAndEntersClipMode)
{
    // mode, greyed and checked are the expected results. A pick of 0 is a menu dismissed without a
    // choice, which must leave both the mode and the button alone.
    struct Row { BOOL floating; UINT pick; int mode; bool greyed; bool checked; };
    const Row rows[] = {
        {TRUE, ID_CLIP_TO_FLOATING, 0, false, true},
        {TRUE, ID_CLIP_TO_IMAGE, 1, false, true},
        {FALSE, ID_CLIP_TO_FLOATING, 1, true, true},
        {TRUE, 0, 1, false, false},
    };
    Open();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "floating " << r.floating << " pick " << r.pick);
        m_frame.floatingEnabled = r.floating;
        // Each row starts from image mode with the button up, so nothing carries over from the row
        // before and a change can only come from the pick.
        m_pane->SetClipMode(1);
        View().SetBarButtonState(TBSTATE_ENABLED, IDC_PVTAB_CLIP);
        MenuPick::s_pick = r.pick;
        m_pane->ShowClipMenu(0, 0, View().GetTabBar());
        // With TPM_RETURNCMD the menu call returns the chosen id itself and sends no WM_COMMAND,
        // so the pane has to act on the result.
        EXPECT_TRUE(MenuPick::s_flags & TPM_RETURNCMD);
        EXPECT_EQ(r.greyed, (MenuPick::StateOf(ID_CLIP_TO_FLOATING) & MF_GRAYED) != 0);
        // The recorded check mark shows the mode as the menu opened. It is on the image item in
        // every row, even in the first, which ends in mode 0.
        EXPECT_TRUE(MenuPick::StateOf(ID_CLIP_TO_IMAGE) & MF_CHECKED);
        EXPECT_EQ(r.mode, m_pane->GetClipMode());
        EXPECT_EQ(r.mode, m_option.GetClipMode());
        EXPECT_EQ(r.checked, m_pane->IsClipping());
    }
    // Any other item comes back as a command: the whole page's capture asks for a file.
    MenuPick::s_pick = ID_CAPTURE_PAGE;
    m_pane->ShowClipMenu(0, 0, View().GetTabBar());
    // g_chosenPath is still empty, so the chooser answers as cancelled: the test sees that the
    // question was asked, and no picture follows.
    testkit::PumpUntil([&] { return g_chooserCalls > 0; }, 5000);
    EXPECT_EQ(1, g_chooserCalls);
}

TEST_F(ClipTest, ADragShowsItsSizeEndsClipModeAndSavesTheRegion)
{
    Open();
    ASSERT_TRUE(Go(0, kTall));
    m_pane->SetClipMode(1);
    // The name has no extension on purpose: filter 1 makes the saved file region.png, which is
    // opened below.
    g_chosenPath = m_temp / L"region";
    g_chosenFilter = 1;
    EnterClipMode();
    PressAt({20, 30});
    ASSERT_TRUE(m_pane->IsDragging());
    EXPECT_EQ(20, m_pane->GetClipStart().x);
    EXPECT_EQ(30, m_pane->GetClipStart().y);
    m_pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PanePoint({120, 90}));
    ASSERT_FALSE(m_frame.statusTexts.empty());
    EXPECT_EQ(L"start(20x30) - end(120x90) size(100x60)", m_frame.statusTexts.back());
    RECT drawn = m_pane->GetLastDrawnRect();
    EXPECT_EQ(20, drawn.left);
    // The drawn frame takes in the pixel under the cursor, so its exclusive bottom is 90 + 1. The
    // status text and the saved picture keep the plain difference, 90 - 30 = 60.
    EXPECT_EQ(91, drawn.bottom);
    m_pane->SendMessage(WM_LBUTTONUP, 0, PanePoint({120, 90}));
    EXPECT_FALSE(m_pane->IsDragging());
    EXPECT_FALSE(m_pane->IsClipping());
    EXPECT_EQ(L"", m_frame.statusTexts.back());
    EXPECT_TRUE(::IsRectEmpty(&(drawn = m_pane->GetLastDrawnRect())));
    // The region in document coordinates: moved by the scroll position (30, 40).
    Gdiplus::Bitmap picture((m_temp / L"region.png").c_str());
    ASSERT_EQ(Gdiplus::Ok, picture.GetLastStatus());
    EXPECT_EQ(100u, picture.GetWidth());
    EXPECT_EQ(60u, picture.GetHeight());
    // The first and last pixel and one inside. For (99, 59) the expected document point is (20 +
    // 30 + 99, 30 + 40 + 59) = (149, 129), so a shift by one pixel at either end would show.
    for (POINT p : {POINT{0, 0}, POINT{99, 59}, POINT{25, 5}})
    {
        Gdiplus::Color c;
        picture.GetPixel(p.x, p.y, &c);
        EXPECT_EQ(CFakeHtmlDocument::PatternAt(20 + 30 + p.x, 30 + 40 + p.y), c.ToCOLORREF()) << p.x << "," << p.y;
    }
}

TEST_F(ClipTest, ASmallDragIsRefusedAndACancelledOneLeavesNothing)
{
    Open();
    ASSERT_TRUE(Go(0, kTall));
    g_chosenPath = m_temp / L"never.png";
    EnterClipMode();
    PressAt({50, 50});
    {
        // The answerer has to exist before the button comes up, because SendMessage does not
        // return until the message box has been closed.
        testkit::DialogAnswerer answer(IDOK);
        // From (50, 50) to (59, 150) is 9 wide and 100 high: one side under 10 is enough for a
        // refusal.
        m_pane->SendMessage(WM_LBUTTONUP, 0, PanePoint({59, 150}));
        ASSERT_EQ(1u, answer.Count());
        EXPECT_EQ(L"Clip Error", answer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"10x10 pix select."));
    }
    EXPECT_FALSE(m_pane->IsClipping());
    EXPECT_EQ(0, g_chooserCalls);

    // The refused drag also ended clip mode, so it has to be entered again for the second half.
    EnterClipMode();
    PressAt({50, 50});
    m_pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PanePoint({150, 150}));
    m_pane->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, PanePoint({150, 150}));
    EXPECT_FALSE(m_pane->IsDragging());
    EXPECT_FALSE(m_pane->IsClipping());
    RECT drawn = m_pane->GetLastDrawnRect();
    EXPECT_TRUE(::IsRectEmpty(&drawn));
    // The button still comes up after a cancel. That late message must not be taken for the end of
    // a drag and ask for a file.
    m_pane->SendMessage(WM_LBUTTONUP, 0, PanePoint({150, 150}));
    EXPECT_EQ(0, g_chooserCalls);
    EXPECT_FALSE(testkit::TempFolder::Exists(g_chosenPath));
}

TEST_F(ClipTest, TheBottomBandScrollsAndKeepsTheStartCornerUntilTheButtonComesUp)
{
    Open();
    ASSERT_TRUE(Go(0, kTall));
    EnterClipMode();
    PressAt({100, 100});
    CFakeWebBrowser* fake = Fake(0);
    // Steps are counted as scrollBy calls in the fake's log. Only differences from this count
    // matter, whatever was logged before.
    size_t before = fake->m_log->Matching(L"IHTMLWindow2.scrollBy").size();
    // Into the bottom band of the page window (the page's client area is the fake's 400 x 300).
    POINT origin = {0, 0};
    ::ClientToScreen(m_pane->GetDocumentWindow(), &origin);
    ::ScreenToClient(Page(0)->m_hWnd, &origin);
    // The band belongs to the page window, while the drag point is relative to the document
    // window. 292 is inside the bottom band, which starts at 300 - 16 = 284, and subtracting
    // origin.y turns it into a document window coordinate.
    POINT bottom = {100, 292 - origin.y};
    POINT screen = bottom;
    ::ClientToScreen(m_pane->GetDocumentWindow(), &screen);
    ::SetCursorPos(screen.x, screen.y);
    m_pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PanePoint(bottom));
    size_t first = fake->m_log->Matching(L"IHTMLWindow2.scrollBy").size();
    // The mouse move makes exactly one step by itself, before any message is pumped for the timer.
    EXPECT_EQ(before + 1, first);
    // The start stays on its spot of the document: 16 pixels up in the window per step.
    EXPECT_EQ(100 - 16, m_pane->GetClipStart().y);
    EXPECT_EQ(100, m_pane->GetClipStart().x);
    // The timer goes on stepping while the button is down.
    EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Matching(L"IHTMLWindow2.scrollBy").size() >= first + 2; },
                                   10000));
    // One step from the move and at least two from the timer make 3 x 16 = 48, so the start is at
    // 52 or higher up. The page has 1500 - 300 - 40 = 1160 pixels of room, so no step here is cut
    // short.
    EXPECT_LE(m_pane->GetClipStart().y, 100 - 3 * 16);
    m_pane->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, PanePoint(bottom));
    m_pane->SendMessage(WM_LBUTTONUP, 0, PanePoint(bottom));
    size_t stopped = fake->m_log->Matching(L"IHTMLWindow2.scrollBy").size();
    // Four periods of a timer as long as the pane's, started now, pass without a step.
    g_ticks = 0;
    // With a NULL window SetTimer ignores the id passed in and returns a new one, which is the one
    // KillTimer needs.
    const UINT_PTR periods = ::SetTimer(NULL, 0, CBrowserTabParentView::kClipTimerMs, CountTick);
    ASSERT_NE(0u, periods);
    EXPECT_TRUE(testkit::PumpUntil([] { return g_ticks >= 4; }, 10000));
    ::KillTimer(NULL, periods);
    EXPECT_EQ(stopped, fake->m_log->Matching(L"IHTMLWindow2.scrollBy").size());
}

TEST_F(ClipTest, TheFloatingBrowserGetsTheRegionInDocumentCoordinates)
{
    Open();
    m_pane->SetClipMode(0);
    ASSERT_TRUE(Go(0, kTall));
    RECT window = {};
    ::GetWindowRect(m_pane->GetDocumentWindow(), &window);
    // The rectangle is in document window coordinates. The clip handed on has the scroll offset
    // added, 10 + 30 = 40 and 20 + 40 = 60, while leftTop is the same corner on the screen,
    // without the scroll offset.
    m_pane->ClipToFloatingBrowser({10, 20, 110, 80});
    ASSERT_EQ(1u, m_pivlet->appended.size());
    auto a = m_pivlet->appended[0];
    EXPECT_EQ(kTall, a.url);
    EXPECT_EQ(3600u, a.seconds);
    EXPECT_EQ(40, a.clip.left);
    EXPECT_EQ(60, a.clip.top);
    EXPECT_EQ(140, a.clip.right);
    EXPECT_EQ(120, a.clip.bottom);
    EXPECT_EQ(window.left + 10, a.leftTop.x);
    EXPECT_EQ(window.top + 20, a.leftTop.y);
    EXPECT_EQ(600, a.pageWidth);

    // A page whose address the floating window would not take (a secure one) gives no window
    // without an address: the clip is refused.
    ASSERT_TRUE(Go(0, kSecure));
    m_pane->ClipToFloatingBrowser({0, 0, 50, 50});
    // The count is still the 1 from the first clip: the refusal adds no entry, not even one with
    // an empty address.
    EXPECT_EQ(1u, m_pivlet->appended.size());

    // A feed item's page hands on the item's link.
    CFeedSiteItem item;
    item.m_item.SetTitle(L"Item");
    item.m_item.SetLink(L"http://item.test/clip");
    // The message carries a plain pointer to a local. SendMessage returns only after it was
    // handled, and item lives to the end of the test, so it also outlasts the navigation awaited
    // next.
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    m_pane->ClipToFloatingBrowser({0, 0, 50, 50});
    ASSERT_EQ(2u, m_pivlet->appended.size());
    EXPECT_EQ(L"http://item.test/clip", m_pivlet->appended[1].url);

    // Without the floating browser nothing goes anywhere.
    m_frame.floatingEnabled = FALSE;
    m_pane->ClipToFloatingBrowser({0, 0, 50, 50});
    EXPECT_EQ(2u, m_pivlet->appended.size());
}

TEST_F(ClipTest, WholePageCaptureHasTheFullScrollHeightAndRestoresScrollAndExtent)
{
    Open();
    ASSERT_TRUE(Go(0, kTall));
    CFakeHtmlDocument* doc = Document(0);
    // Copied before the capture, which changes the extent for a while; afterwards the document
    // must be back at this value.
    SIZEL extent = doc->m_extent;
    // The control's own extent calls share the log: count from here.
    const size_t freezes = doc->m_log->Matching(L"IViewObject.Freeze 1").size();
    const size_t extents = doc->m_log->Matching(L"IOleObject.SetExtent 1").size();
    g_chosenPath = m_temp / L"page.png";
    // Sent, not posted: the file is complete when the call returns, so it can be opened without
    // pumping.
    m_pane->SendMessage(WM_COMMAND, ID_CAPTURE_PAGE);
    Gdiplus::Bitmap picture(g_chosenPath.c_str());
    ASSERT_EQ(Gdiplus::Ok, picture.GetLastStatus());
    EXPECT_EQ(600u, picture.GetWidth());
    EXPECT_EQ(1500u, picture.GetHeight());
    // The far corner and (49, 1450) lie well outside the 400 x 300 visible part. No scroll offset
    // is added to the expected point, since a whole page picture starts at the document's origin.
    for (POINT p : {POINT{0, 0}, POINT{599, 1499}, POINT{310, 777}, POINT{49, 1450}})
    {
        Gdiplus::Color c;
        picture.GetPixel(p.x, p.y, &c);
        EXPECT_EQ(CFakeHtmlDocument::PatternAt(p.x, p.y), c.ToCOLORREF()) << p.x << "," << p.y;
    }
    EXPECT_EQ(40, ScrollTop(0));
    EXPECT_EQ(extent.cx, doc->m_extent.cx);
    EXPECT_EQ(extent.cy, doc->m_extent.cy);
    // Freeze and Unfreeze must balance, or the control would stop updating its view.
    EXPECT_EQ(0, doc->m_frozen);
    EXPECT_EQ(freezes + 1, doc->m_log->Matching(L"IViewObject.Freeze 1").size());
    // Two calls: the extent is changed for the drawing and then set back to what it was.
    EXPECT_EQ(extents + 2, doc->m_log->Matching(L"IOleObject.SetExtent 1").size());
}

TEST_F(ClipTest, ExtensionAndFilterChooseTheEncoder)
{
    // A .jpg or .jpeg extension in any case wins over the filter. Without an extension the filter
    // decides and its extension is added: "e" with filter 2 becomes e.jpg. Any other extension
    // keeps its name but gets PNG data, as g.bmp shows.
    struct Row { const wchar_t* name; int filter; const wchar_t* file; bool jpeg; };
    const Row rows[] = {
        {L"a.png", 1, L"a.png", false},
        {L"b.jpg", 1, L"b.jpg", true},
        {L"c.JPG", 1, L"c.JPG", true},
        {L"d.jpeg", 2, L"d.jpeg", true},
        {L"e", 2, L"e.jpg", true},
        {L"f", 1, L"f.png", false},
        {L"g.bmp", 2, L"g.bmp", false},
    };
    Open();
    ASSERT_TRUE(Go(0, kTall));
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::string(r.name, r.name + wcslen(r.name)));
        g_chosenPath = m_temp / r.name;
        g_chosenFilter = r.filter;
        RECT rc = {0, 0, 80, 60};
        m_pane->SaveCapturedImage(&rc, false);
        // The content is judged by its first bytes, not by the name: JPEG data starts with FF D8
        // FF, PNG data with 89 and the letters PNG.
        std::string head = Head(m_temp / r.file, 4);
        ASSERT_EQ(4u, head.size());
        if (r.jpeg)
            EXPECT_EQ("\xFF\xD8\xFF", head.substr(0, 3));
        else
            EXPECT_EQ("\x89PNG", head);
        Gdiplus::Bitmap picture((m_temp / r.file).c_str());
        ASSERT_EQ(Gdiplus::Ok, picture.GetLastStatus());
        EXPECT_EQ(80u, picture.GetWidth());
        Gdiplus::Color c;
        picture.GetPixel(25, 10, &c);
        // Pixel (25, 10) of the region is document point (55, 50). JPEG is lossy, so each channel
        // may be off by up to 24; PNG has to match exactly.
        EXPECT_TRUE(Near(CFakeHtmlDocument::PatternAt(30 + 25, 40 + 10), c.ToCOLORREF(), r.jpeg ? 24 : 0));
    }
}

TEST_F(ClipTest, FailuresAreReportedAndLeaveNoFile)
{
    Open();
    ASSERT_TRUE(Go(0, kTall));
    CBrowserTabPage* page = Page(0);
    RECT rc = {0, 0, 50, 50};
    // The encoder cannot write there.
    EXPECT_TRUE(FAILED(page->SavePageImage((m_temp / L"no\\such\\folder.png").c_str(), &rc, false, false)));
    EXPECT_EQ(E_FAIL, page->SavePageImage(L"", &rc, false, false));
    // A page too big to draw fails cleanly, with the scroll position kept.
    ASSERT_TRUE(Go(0, kHuge));
    // With the last argument true the rectangle is an output: it goes in empty and comes back with
    // the page's size, even though the capture fails.
    RECT whole = {};
    EXPECT_EQ(E_OUTOFMEMORY, page->SavePageImage((m_temp / L"huge.png").c_str(), &whole, false, true));
    EXPECT_FALSE(testkit::TempFolder::Exists(m_temp / L"huge.png"));
    EXPECT_EQ(60000, whole.right);
    // A 50 x 50 region fails as well, so it is the size of the page and not of the region that
    // decides.
    EXPECT_EQ(E_OUTOFMEMORY, page->SavePageImage((m_temp / L"part.png").c_str(), &rc, false, false));
    EXPECT_FALSE(testkit::TempFolder::Exists(m_temp / L"part.png"));
}

// The file dialog runs the thread's messages; the page to capture closes meanwhile.
CBrowserTabParentView* g_closingPane = nullptr;
// Closes the active page from inside the chooser call and then answers as if a file had been
// chosen, so the pane comes back to a page that no longer exists.
bool ChoosePathWhileThePageCloses(HWND, CString& path, int& filter)
{
    ++g_chooserCalls;
    if (g_closingPane != nullptr) g_closingPane->ClosePage(g_closingPane->GetTabView().GetActiveIndex());
    path = g_chosenPath.c_str();
    filter = 1;
    return true;
}

TEST_F(ClipTest, APageClosedWhileTheFileDialogIsOpenIsNotCaptured)
{
    Open();
    AddTabs(2);
    ASSERT_TRUE(Go(1, kTall));
    // The window handle is kept because the page object must not be touched after the close;
    // IsWindow can be asked about a handle that is gone.
    const HWND captured = View().GetPageWindow(1);
    g_closingPane = m_pane.get();
    CBrowserTabParentView::s_pfnChooseImagePath = ChoosePathWhileThePageCloses;
    g_chosenPath = m_temp / L"gone.png";
    RECT rc = {0, 0, 80, 60};
    m_pane->SaveCapturedImage(&rc, false);
    // Cleared as soon as the call is over, since the global is a bare pointer that would outlive
    // the pane.
    g_closingPane = nullptr;
    EXPECT_EQ(1, g_chooserCalls);
    EXPECT_FALSE(::IsWindow(captured));
    // One of two pages is left, so the pane still has a page it could capture by mistake. That no
    // file appears shows that the remaining page was not taken instead.
    EXPECT_EQ(1, View().GetPageCount());
    EXPECT_FALSE(testkit::TempFolder::Exists(g_chosenPath));
    // With the page still there the same dialog answer gives the file.
    CBrowserTabParentView::s_pfnChooseImagePath = ChoosePath;
    ASSERT_TRUE(Go(0, kTall));
    m_pane->SaveCapturedImage(&rc, false);
    EXPECT_TRUE(testkit::TempFolder::Exists(g_chosenPath));
}

} // namespace
