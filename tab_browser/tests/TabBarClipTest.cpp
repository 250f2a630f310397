// The tab bar's clip tool on a fake page under Xvfb: the drag on the page window with its status
// text, cancel and release (the release point taken into the page window's coordinates), the area to
// the floating browser and its smallest size, the links of an area (repeats, titles, schemes, frames
// in the top page's coordinates) into the link list, into tabs or into a group tab, the page
// scrolled near its edges, and the plug-ins' windows as part of the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogAnswerer.h"
#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "LinkListFrame.h"
#include "MessagePump.h"
#include "TabBarFrameStandIn.h"
#include "TabBrowserWnd.h"
#include "TabTestSupport.h"
#include "TempFolder.h"

using namespace tabtest;
using tabbartest::CRecordingPivlet;
using tabbartest::FrameStandIn;

namespace {

// The six numbers are left, top, right, bottom, width and height, in that order. The tests compare
// the whole text, so a changed space or bracket in the bar's own status text fails them.
const wchar_t kSelecting[] = L"開始(%dx%d) - 終了(%dx%d) サイズ(%dx%d)";

// Builds the expected text from edges that are already in order, left below right and top below
// bottom. StatusFor(30, 20, 130, 70) gives start 30x20, end 130x70 and size 100x50.
std::wstring StatusFor(int left, int top, int right, int bottom)
{
    // Six ints of at most 11 characters and 20 fixed characters make 86, so 128 leaves room for
    // the terminator.
    wchar_t text[128];
    swprintf(text, 128, kSelecting, left, top, right, bottom, right - left, bottom - top);
    return text;
}

// SHIFT held down for this thread while the object lives.
class ShiftDown
{
public:
    // Changes the keyboard table of the calling thread and not the real keyboard, so it works for
    // code on this thread that asks for the thread's key state. The messages the tests send are
    // handled while the object is still in scope.
    ShiftDown()
    {
        ::GetKeyboardState(m_saved);
        BYTE keys[256];
        memcpy(keys, m_saved, sizeof keys);
        // The high bit of an entry means that the key is down.
        keys[VK_SHIFT] = 0x80;
        ::SetKeyboardState(keys);
    }
    // Puts back all 256 entries, so SHIFT does not leak into later steps. The tests use a block of
    // its own around the object to end it at the right place.
    ~ShiftDown() { ::SetKeyboardState(m_saved); }

private:
    BYTE m_saved[256];
};

// Plain strings in a vector, so that EXPECT_EQ compares titles, addresses and their order by
// value.
typedef std::vector<std::pair<std::wstring, std::wstring>> LinkList;  // (title, address)

// Copies the texts out of the anchors, so the result stays usable after the list has been deleted.
LinkList Links(const CAnchorDataList& list)
{
    LinkList links;
    for (const CAnchorData* p : list)
        links.push_back({ (LPCWSTR)p->GetTitle(), (LPCWSTR)p->GetUrl() });
    return links;
}

// Runs the bar's link search directly on a document, without a window or a drag. The area is given
// in the top page's coordinates.
LinkList Collect(IHTMLDocument2* doc, RECT rc)
{
    CAnchorDataList list;
    CTabBarCtrl::CollectLinksInRect(doc, rc, list);
    LinkList links = Links(list);
    // The list holds raw pointers that must be released here. This has to come after Links, which
    // still reads the anchors.
    DeleteAnchorList(list);
    return links;
}

// Four links in a row, 50 pixels apart, on a page with room to scroll.
const wchar_t kLinkPage[] =
    L"<title>links</title><body fake-client=\"0,0,400,300\" fake-scroll=\"0,0,1000,1000\">"
    L"<a href=\"http://clip.test/1\" fake-rect=\"10,10,40,30\">one</a>"
    L"<a href=\"http://clip.test/2\" fake-rect=\"60,10,90,30\">two</a>"
    L"<a href=\"http://clip.test/3\" fake-rect=\"110,10,140,30\">three</a>"
    L"<a href=\"http://clip.test/4\" fake-rect=\"160,10,190,30\">four</a>";

// Holds one container inside a recorder window, and helpers that play a whole clip gesture through
// window messages. Page points are given in the page window's coordinates, and the helpers turn
// them into the bar's where the bar receives the message.
class TabBarClipTest : public ::testing::Test
{
protected:
    // Registers the pages before a tab can ask for them, and resets the shared frame state before
    // the recording pivlet is put into it.
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(L"http://clip.test/page", kLinkPage);
        // These are the four addresses that kLinkPage links to, so tabs opened from a clip load a
        // real fixture and Location can see them finish.
        for (int i = 1; i <= 4; ++i)
            testkit::CFakeFixtures::Register(L"http://clip.test/" + std::to_wstring(i),
                                             L"<title>page " + std::to_wstring(i) + L"</title><p>x");
        testkit::CFakeFixtures::Register(L"http://clip.test/other", L"<title>other</title><p>o");
        FrameStandIn::Reset();
        CComObject<CRecordingPivlet>* pivlet = NULL;
        ASSERT_EQ(S_OK, CComObject<CRecordingPivlet>::CreateInstance(&pivlet));
        // CreateInstance returns the object without a reference, so the smart pointer takes the
        // first one. It keeps the object alive for the raw pointer in recording, even when a test
        // clears FrameStandIn::pivlet.
        pivletKeeper = pivlet;
        recording = pivlet;
        FrameStandIn::pivlet = pivlet;
        RECT rc;
        recorder.GetClientRect(&rc);
        container.Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                         (HMENU)(UINT_PTR)4098);
        ASSERT_TRUE(container.IsWindow());
        // Each test gets its own temporary data folder, so that no data is carried from one test
        // to the next.
        container.SetDataFolder(folder.Path().c_str());
    }
    // Runs after a failed SetUp too, hence the check for a window. The container goes first, while
    // the frame state it may use is still set.
    void TearDown() override
    {
        if (container.IsWindow())
            container.DestroyWindow();
        FrameStandIn::Reset();
    }
    CTabBarCtrl& Bar() { return container.GetTabBar(); }
    // Adds a tab, makes it current and waits for its load, so that the page can be pressed on
    // return. A load that fails is reported, but the index is still returned.
    int Open(LPCWSTR url)
    {
        const int index = container.InsertTab((UINT)-1, url, &GUID_NULL);
        container.SelectTab(index);
        CComPtr<IWebBrowser2> browser;
        container.GetBrowser(index)->GetWebBrowser(&browser);
        EXPECT_TRUE(WaitLoaded(FakeOf(browser), url));
        return index;
    }
    // Gives the tab's live document, or a null pointer if the object has no IHTMLDocument2. Ask
    // again after a navigation, since the result belongs to the page shown at the time of the
    // call.
    CComPtr<IHTMLDocument2> Document(int index)
    {
        CComPtr<IWebBrowser2> browser;
        container.GetBrowser(index)->GetWebBrowser(&browser);
        CComPtr<IDispatch> disp;
        browser->get_Document(&disp);
        CComQIPtr<IHTMLDocument2> doc(disp);
        return doc;
    }
    std::wstring Location(int index)
    {
        // The page a tab shows once its loads are over (a new tab first shows a blank page).
        CComPtr<IWebBrowser2> browser;
        container.GetBrowser(index)->GetWebBrowser(&browser);
        testkit::CFakeWebBrowser* fake = FakeOf(browser);
        std::wstring location;
        // The result is not checked: after 20 seconds the last address seen is returned, and the
        // caller's comparison then fails with that address in its message.
        testkit::PumpUntil(
            [&] {
                CComBSTR url;
                READYSTATE state = READYSTATE_UNINITIALIZED;
                fake->get_LocationURL(&url);
                fake->get_ReadyState(&state);
                location = url.m_str != NULL ? url.m_str : L"";
                // The ready state alone is not enough, because the first blank page also
                // completes. Pending loads, an empty address and about:blank each mean that the
                // wait goes on.
                return state == READYSTATE_COMPLETE && fake->Pending() == 0 && !location.empty() &&
                       location != L"about:blank";
            },
            20000);
        return location;
    }
    // Asked for again at each use and not stored, so the helpers follow the page the bar is hooked
    // to at that moment.
    HWND Page() { return Bar().GetPageHookWindow(); }
    POINT PageToBar(POINT pt)
    {
        ::MapWindowPoints(Page(), Bar(), &pt, 1);
        return pt;
    }
    // TB_CHECKBUTTON sets the state without sending a command, so the tests check the button with
    // no click on the bar. Checked must use the same button id.
    void Check() { Bar().SendMessage(TB_CHECKBUTTON, 106496, MAKELONG(TRUE, 0)); }
    bool Checked() { return Bar().SendMessage(TB_ISBUTTONCHECKED, 106496, 0) != 0; }
    // The point is in the client coordinates of the window given, which may be the page or a
    // plug-in. The message is sent and not posted, so its effects can be tested as soon as the
    // call returns.
    void Press(HWND window, POINT pt) { ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y)); }
    // After the press the bar has the mouse capture, so moves go to the bar and in its
    // coordinates, although the test thinks in page points.
    void MoveTo(POINT page)
    {
        const POINT pt = PageToBar(page);
        Bar().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    }
    void Release(POINT page)
    {
        const POINT pt = PageToBar(page);
        Bar().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    }
    // One whole gesture, with the action set before the button is checked. The action runs inside
    // Release, so a test that expects a message box must have its DialogAnswerer alive before this
    // call, or the box would block the thread.
    void Select(DWORD action, POINT from, POINT to)
    {
        Bar().SetClipAction(action);
        Check();
        Press(Page(), from);
        MoveTo(to);
        Release(to);
    }
    // Waits for each tab in turn through Location, so addresses are compared after the loads are
    // over, in tab order.
    std::vector<std::wstring> TabAddresses()
    {
        std::vector<std::wstring> addresses;
        for (int i = 0; i < container.GetTabCount(); ++i)
            addresses.push_back(Location(i));
        return addresses;
    }

    // Members are built in this order and destroyed in reverse: the browser hook and the data
    // folder exist before the container and outlive it.
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder folder;
    CRecorderWindow recorder;
    CTabBrowserWnd container;
    CComPtr<IPivlet> pivletKeeper;
    // The object held by pivletKeeper under its own type, to read what was appended. It owns
    // nothing.
    CRecordingPivlet* recording = NULL;
};

// Runs the same area in both directions, to show that the bar sorts the edges before it reports
// them.
TEST_F(TabBarClipTest, ADragShowsItsAreaAndTheReleasePointIsTakenIntoThePageWindow)
{
    testkit::CFakeFixtures::Register(L"http://clip.test/scrolled",
                                     L"<body fake-client=\"0,0,500,300\" fake-scroll=\"0,40,500,1000\"><p>x");
    Open(L"http://clip.test/scrolled");
    ASSERT_TRUE(::IsWindow(Page()));
    // The page lies below the bar: the bar's and the page's coordinates differ.
    const POINT origin = PageToBar({ 0, 0 });
    // If the two origins were the same, the test would also pass when the bar took its own
    // coordinates for the page's.
    ASSERT_GT(origin.y, 0);

    struct Case { POINT from, to; } cases[] = {
        { { 30, 20 }, { 130, 70 } },
        { { 130, 70 }, { 30, 20 } },  // dragged up and left: the same area
    };
    for (const Case& c : cases) {
        recording->appended.clear();
        FrameStandIn::statusTexts.clear();
        Bar().SetClipAction(32819);
        Check();
        Press(Page(), c.from);
        EXPECT_TRUE(Bar().IsSelecting());
        EXPECT_EQ(Bar().m_hWnd, ::GetCapture());
        MoveTo(c.to);
        // An assert, since back() on an empty vector is undefined. The texts were cleared for this
        // case, so the last one comes from this move.
        ASSERT_FALSE(FrameStandIn::statusTexts.empty());
        EXPECT_EQ(StatusFor(30, 20, 130, 70), FrameStandIn::statusTexts.back());
        Release(c.to);
        EXPECT_FALSE(Bar().IsSelecting());
        EXPECT_NE(Bar().m_hWnd, ::GetCapture());
        EXPECT_FALSE(Checked());
        // The end of a selection writes an empty text, so the size does not stay in the status
        // bar.
        EXPECT_EQ(L"", FrameStandIn::statusTexts.back());
        ASSERT_EQ(1u, recording->appended.size());
        const CRecordingPivlet::Append& a = recording->appended[0];
        EXPECT_EQ(L"http://clip.test/scrolled", a.url);
        EXPECT_EQ(3600u, a.seconds);
        // In the document's coordinates (scrolled by 40), the corner on the screen, the page's width.
        EXPECT_EQ(30, a.clip.left);
        // The press at row 20 of the window lies at row 20 + 40 = 60 of the document, and row 70
        // becomes 110. The columns stay as they are, because the page is not scrolled sideways.
        EXPECT_EQ(60, a.clip.top);
        EXPECT_EQ(130, a.clip.right);
        EXPECT_EQ(110, a.clip.bottom);
        // The top left corner of the area and not the point of the press: in the second case the
        // press is at (130,70), yet (30,20) is reported.
        POINT corner = { 30, 20 };
        ::ClientToScreen(Page(), &corner);
        EXPECT_EQ(corner.x, a.leftTop.x);
        EXPECT_EQ(corner.y, a.leftTop.y);
        EXPECT_EQ(500, a.pageWidth);
    }
}

// Both sides must reach 10. From (50,50) a release at x 59 gives a width of 9 and is refused even
// with a height of 20, while (60,60) gives exactly 10 by 10 and is sent.
TEST_F(TabBarClipTest, TheFloatingBrowserTakesNoAreaBelowTenByTen)
{
    Open(L"http://clip.test/page");
    struct Case { POINT to; bool sent; } cases[] = {
        { { 50, 50 }, false },  // released where it was pressed
        { { 59, 70 }, false },
        { { 70, 59 }, false },
        { { 60, 60 }, true },
    };
    for (const Case& c : cases) {
        recording->appended.clear();
        testkit::DialogAnswerer answerer(IDOK);
        Select(32819, { 50, 50 }, c.to);
        EXPECT_EQ(c.sent ? 1u : 0u, recording->appended.size()) << c.to.x << "," << c.to.y;
        // An assert, because the lines below read the first box and would run past the end if
        // there were none.
        ASSERT_EQ(c.sent ? 0u : 1u, answerer.Count()) << c.to.x << "," << c.to.y;
        if (!c.sent) {
            EXPECT_EQ(L"Clip error", answerer.Boxes()[0].caption);
            EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(L"10x10 pix select.")) << answerer.Boxes()[0].text;
        }
        EXPECT_FALSE(Checked());
    }
    // Without the floating browser nothing is shown at all.
    recording->appended.clear();
    // The area that follows is 90 by 90, so the size rule cannot be the reason that nothing is
    // appended. The recording object can still be read here through pivletKeeper's reference.
    FrameStandIn::pivlet = NULL;
    testkit::DialogAnswerer answerer(IDOK);
    Select(32819, { 10, 10 }, { 100, 100 });
    EXPECT_EQ(0u, answerer.Count());
    EXPECT_TRUE(recording->appended.empty());
}

TEST_F(TabBarClipTest, ARightClickCancelsTheSelectionAndWithoutTheCheckThePageKeepsItsInput)
{
    Open(L"http://clip.test/page");
    testkit::DialogAnswerer answerer(IDOK);
    Bar().SetClipAction(32819);
    Check();
    Press(Page(), { 10, 10 });
    MoveTo({ 200, 200 });
    Bar().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(Bar().IsSelecting());
    EXPECT_FALSE(Checked());
    EXPECT_NE(Bar().m_hWnd, ::GetCapture());
    // Counted after the cancel, which may itself write a text. An unchanged count then proves that
    // the later move and release are ignored.
    const size_t texts = FrameStandIn::statusTexts.size();
    MoveTo({ 220, 220 });
    Release({ 220, 220 });
    EXPECT_EQ(texts, FrameStandIn::statusTexts.size());
    EXPECT_TRUE(recording->appended.empty());
    EXPECT_EQ(0u, answerer.Count());

    // Unchecked, a press on the page starts nothing.
    Press(Page(), { 10, 10 });
    // The right click has also unchecked the button, so this press is the unchecked case without
    // further setup.
    EXPECT_FALSE(Bar().IsSelecting());
    EXPECT_NE(Bar().m_hWnd, ::GetCapture());
}

TEST_F(TabBarClipTest, ThePageShowsTheClipCursorsWhileTheButtonIsChecked)
{
    Open(L"http://clip.test/page");
    // LoadCursorW gives shared handles, so loading the same resource again returns the same
    // handle, and comparing handles shows which cursor the page set.
    const HCURSOR clip = ::LoadCursorW(::GetModuleHandleW(NULL), MAKEINTRESOURCEW(218));
    const HCURSOR group = ::LoadCursorW(::GetModuleHandleW(NULL), MAKEINTRESOURCEW(219));
    // A missing resource would give NULL for both cursors, and the comparisons below would then
    // prove nothing.
    ASSERT_NE((HCURSOR)NULL, clip);
    ASSERT_NE((HCURSOR)NULL, group);
    ASSERT_NE(clip, group);
    const HCURSOR arrow = ::LoadCursorW(NULL, IDC_ARROW);
    ::SetCursor(arrow);
    ::SendMessageW(Page(), WM_SETCURSOR, (WPARAM)Page(), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(clip, ::GetCursor());
    Check();
    // A nonzero result says that the message was handled, so the page's own cursor is not set over
    // the clip cursor.
    EXPECT_TRUE(::SendMessageW(Page(), WM_SETCURSOR, (WPARAM)Page(), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(clip, ::GetCursor());
    {
        ShiftDown shift;
        ::SendMessageW(Page(), WM_SETCURSOR, (WPARAM)Page(), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(group, ::GetCursor());
    }
    ::SetCursor(arrow);
}

// A link's title is its text, else its title attribute, else its address. A repeated address keeps
// the first title, and addresses that differ in case count as two links.
TEST_F(TabBarClipTest, TheLinksOfAnAreaOnceEachWithTheirTitlesAndOnlyForTheWeb)
{
    CComPtr<IHTMLDocument2> doc = testkit::CFakeHtmlDocument::FromFixture(
        L"<body>"
        L"<a href=\"http://clip.test/a\" fake-rect=\"10,10,50,30\">first a</a>"
        L"<a href=\"http://clip.test/b\" fake-rect=\"60,10,100,30\"></a>"
        L"<a href=\"http://clip.test/c\" title=\"title c\" fake-rect=\"110,10,150,30\"></a>"
        L"<a href=\"http://clip.test/a\" fake-rect=\"10,40,50,60\">second a</a>"
        L"<a href=\"http://clip.test/A\" fake-rect=\"60,40,100,60\">capital</a>"
        L"<a href=\"javascript:void(0)\" fake-rect=\"110,40,150,60\">script</a>"
        L"<a href=\"mailto:me@clip.test\" fake-rect=\"160,40,190,60\">mail</a>"
        L"<a href=\"ftp://clip.test/f\" fake-rect=\"10,70,50,90\">file</a>"
        L"<a href=\"https://clip.test/s\" fake-rect=\"60,70,100,90\">secure</a>"
        L"<a href=\"http://clip.test/boxless\">no box</a>"
        L"<a href=\"http://clip.test/far\" fake-rect=\"300,300,340,320\">far</a>"
        L"<a name=\"mark\" fake-rect=\"110,70,150,90\">mark</a>",
        L"http://clip.test/links");
    // In the second area, "first a" ends at row 30 and is out, and "capital" begins at column 60,
    // beyond 55. The ftp link does overlap it, at columns 45 to 50 and rows 70 to 90, but is
    // dropped for its scheme.
    struct Case { RECT rc; LinkList links; } cases[] = {
        { { 0, 0, 200, 100 },
          { { L"first a", L"http://clip.test/a" }, { L"http://clip.test/b", L"http://clip.test/b" },
            { L"title c", L"http://clip.test/c" }, { L"capital", L"http://clip.test/A" },
            { L"secure", L"https://clip.test/s" } } },
        // A box that only touches the area is in it; the second "a" alone keeps its own title.
        { { 45, 55, 55, 200 }, { { L"second a", L"http://clip.test/a" } } },
        { { 0, 0, 5, 5 }, {} },
        { { 290, 290, 400, 400 }, { { L"far", L"http://clip.test/far" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.links, Collect(doc, c.rc)) << c.rc.left << "," << c.rc.top;
}

TEST_F(TabBarClipTest, LinksInFramesAreComparedWhereTheFrameLiesInTheTopPage)
{
    CComPtr<IHTMLDocument2> top = testkit::CFakeHtmlDocument::FromFixture(
        L"<body fake-client=\"0,0,600,400\"><iframe src=\"about:blank\"></iframe>"
        L"<a href=\"http://clip.test/top\" fake-rect=\"10,10,50,30\">top</a>",
        L"http://clip.test/top-page");
    CComPtr<IHTMLDocument2> frame = testkit::CFakeHtmlDocument::FromFixture(
        L"<body fake-client=\"0,0,200,200\"><a href=\"http://clip.test/inside\" fake-rect=\"10,10,50,30\">inside</a>"
        L"<a href=\"http://clip.test/top\" fake-rect=\"60,10,90,30\">again</a>",
        L"http://clip.test/frame");
    // The two documents are tied by hand in both directions: the frame knows its parent, and the
    // top page lists the frame. The frame window's place, (300,100), is what its links are shifted
    // by.
    testkit::CFakeHtmlDocument::Of(frame)->m_spParent = top;
    testkit::CFakeHtmlDocument::Of(frame)->m_windowScreen = { 300, 100 };
    testkit::CFakeHtmlDocument::Of(top)->m_frames.push_back(frame);

    // "inside" covers columns 310 to 350 and "again" 360 to 390. An area from 320 therefore still
    // cuts both, while one from 355 has passed the end of "inside". "again" shares its address
    // with "top", so it appears when the top page's link is outside the area.
    struct Case { RECT rc; LinkList links; } cases[] = {
        // The frame's links at (310,110) and (360,110) of the top page.
        { { 300, 100, 400, 200 }, { { L"inside", L"http://clip.test/inside" }, { L"again", L"http://clip.test/top" } } },
        // Where the frame's own coordinates would put them, only the top page's link is.
        { { 0, 0, 100, 100 }, { { L"top", L"http://clip.test/top" } } },
        // Across both: the top page's link first; the frame's repeat only keeps the first title.
        { { 0, 0, 370, 120 }, { { L"top", L"http://clip.test/top" }, { L"inside", L"http://clip.test/inside" } } },
        { { 320, 100, 400, 200 }, { { L"inside", L"http://clip.test/inside" }, { L"again", L"http://clip.test/top" } } },
        { { 355, 100, 400, 200 }, { { L"again", L"http://clip.test/top" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.links, Collect(top, c.rc)) << c.rc.left << "," << c.rc.top;
}

// The count of links decides on the question: three open at once, four ask first, and a no opens
// none of them.
TEST_F(TabBarClipTest, LinksToTabsOpenAfterTheCurrentTabInReverseOrderAndMoreThanThreeAsk)
{
    // The area to column 145 takes three links, as the fourth begins at 160. The area to 195 takes
    // all four. The last link of the area ends up nearest to the current tab.
    struct Case { POINT to; int answer; size_t questions; std::vector<std::wstring> after; } cases[] = {
        { { 145, 35 }, IDYES, 0, { L"http://clip.test/3", L"http://clip.test/2", L"http://clip.test/1" } },
        { { 195, 35 }, IDNO, 1, {} },
        { { 195, 35 }, IDYES, 1,
          { L"http://clip.test/4", L"http://clip.test/3", L"http://clip.test/2", L"http://clip.test/1" } },
    };
    for (const Case& c : cases) {
        // The container keeps one tab: the last one left shows the page again.
        while (container.GetTabCount() > 1)
            container.CloseTab(0);
        if (container.GetTabCount() == 0)
            Open(L"http://clip.test/page");
        CComPtr<IWebBrowser2> first;
        container.GetBrowser(0)->GetWebBrowser(&first);
        // The tab left over from the case before may show another page, as tabs are closed from
        // the front. It is sent back to the link page, and the wait below ensures that the links
        // are there before the drag.
        first->Navigate(CComBSTR(L"http://clip.test/page"), NULL, NULL, NULL, NULL);
        ASSERT_TRUE(WaitLoaded(FakeOf(first), L"http://clip.test/page"));
        Open(L"http://clip.test/other");
        container.SelectTab(0);
        // Kept to show that the tabs opened behind it do not take over as the current tab.
        CBrowserWnd* current = container.GetActiveBrowser();
        testkit::DialogAnswerer answerer(c.answer);
        Select(32821, { 5, 5 }, c.to);
        ASSERT_EQ(c.questions, answerer.Count());
        if (c.questions != 0) {
            EXPECT_EQ(L"Too many tabs", answerer.Boxes()[0].caption);
            EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(L"There are 4 links used as a tab."));
        }
        // The new tabs must stand between the page and the tab that was opened after it. After a
        // no, the list is just those two.
        std::vector<std::wstring> expected = { L"http://clip.test/page" };
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        expected.push_back(L"http://clip.test/other");
        EXPECT_EQ(expected, TabAddresses());
        EXPECT_EQ(current, container.GetActiveBrowser());
    }
}

TEST_F(TabBarClipTest, LinksToAGroupMakeANewGroupTabOrWithShiftJoinTheCurrentTab)
{
    Open(L"http://clip.test/page");
    Open(L"http://clip.test/other");
    container.SelectTab(0);
    // Columns 5 to 95 take the first two links, as the third begins at 110. The new tab goes in at
    // index 1, behind the page and before the other tab, and becomes the current one.
    Select(32781, { 5, 5 }, { 95, 35 });
    ASSERT_EQ(3, container.GetTabCount());
    CBrowserWnd* group = container.GetBrowser(1);
    EXPECT_EQ(group, container.GetActiveBrowser());
    ASSERT_EQ(2, group->GetAnchorCount());
    EXPECT_EQ(L"one", std::wstring(group->GetAnchors()[0]->GetTitle()));
    EXPECT_EQ(L"http://clip.test/2", std::wstring(group->GetAnchors()[1]->GetUrl()));
    // The group opens on its first link, so the tab's address below is that of link 1.
    EXPECT_EQ(0, group->GetCurrentAnchor());
    EXPECT_EQ(L"http://clip.test/1", Location(1));

    // With SHIFT the links join the tab the page is in.
    container.SelectTab(0);
    // Taken before the drag, to show that the same tab is still current afterwards and that no tab
    // was added.
    CBrowserWnd* page = container.GetBrowser(0);
    {
        ShiftDown shift;
        Select(32781, { 105, 5 }, { 195, 35 });
    }
    EXPECT_EQ(3, container.GetTabCount());
    EXPECT_EQ(page, container.GetActiveBrowser());
    ASSERT_EQ(2, page->GetAnchorCount());
    EXPECT_EQ(L"http://clip.test/3", std::wstring(page->GetAnchors()[0]->GetUrl()));
    EXPECT_EQ(L"http://clip.test/4", std::wstring(page->GetAnchors()[1]->GetUrl()));
    // Joining also moves the tab to the first of the added links, so it leaves the page they were
    // taken from.
    EXPECT_EQ(L"http://clip.test/3", Location(0));
}

TEST_F(TabBarClipTest, LinksToTheLinkListPaneWhichIsShownWhenItsButtonIsOff)
{
    Open(L"http://clip.test/page");
    CLinkListFrame pane;
    RECT rc = { 40, 40, 440, 540 };
    ASSERT_TRUE(pane.Create(NULL, rc, L"Links", WS_POPUP) != NULL);
    FrameStandIn::linkList = &pane;
    // Counts the commands for the pane's button that reached the container's parent. The count
    // covers the whole test, so a later 1 means that no second command was sent.
    auto commands = [&] {
        size_t n = 0;
        for (const Received& r : recorder.received)
            n += r.message == WM_COMMAND && r.id == 32787 ? 1 : 0;
        return n;
    };

    // Columns 55 to 145 miss the first link, which ends at 40, and the fourth, which begins at
    // 160.
    Select(32820, { 55, 5 }, { 145, 35 });
    EXPECT_EQ((LinkList{ { L"two", L"http://clip.test/2" }, { L"three", L"http://clip.test/3" } }), Links(pane.GetLinks()));
    EXPECT_EQ(1u, commands());

    // The pane shown already: the links only.
    Bar().SendMessage(TB_CHECKBUTTON, 32787, MAKELONG(TRUE, 0));
    Select(32820, { 5, 5 }, { 35, 35 });
    // A new clip replaces the links in the pane and does not add to them: the two from the first
    // drag are gone.
    EXPECT_EQ((LinkList{ { L"one", L"http://clip.test/1" } }), Links(pane.GetLinks()));
    EXPECT_EQ(1u, commands());

    // No link in the area: a box, and the pane keeps its links.
    {
        testkit::DialogAnswerer answerer(IDOK);
        Select(32820, { 5, 100 }, { 300, 200 });
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Browser", answerer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(L"Selected area no links."));
    }
    EXPECT_EQ(1u, pane.GetLinks().size());
    // The pane is a local object, so the shared pointer is cleared before its window goes.
    FrameStandIn::linkList = NULL;
    pane.DestroyWindow();
}

TEST_F(TabBarClipTest, NearTheEdgesThePageScrollsByUpTo16AndTheStartKeepsItsPlaceInTheDocument)
{
    Open(L"http://clip.test/page");
    CComPtr<IHTMLDocument2> doc = Document(0);
    CComPtr<IHTMLElement> body;
    doc->get_body(&body);
    CComQIPtr<IHTMLElement2> scroller(body);
    ASSERT_TRUE(scroller);
    HWND tab = container.GetActiveBrowser()->m_hWnd;
    // The page's view is 400 x 300 of 1000 x 1000; the cursor is given in the tab's coordinates.
    struct Case { POINT cursor; POINT scroll; POINT step; } cases[] = {
        { { 200, 150 }, { 0, 0 }, { 0, 0 } },
        { { 200, 290 }, { 0, 0 }, { 0, 16 } },
        { { 200, 284 }, { 0, 0 }, { 0, 16 } },
        { { 200, 283 }, { 0, 0 }, { 0, 0 } },
        { { 200, 290 }, { 0, 690 }, { 0, 10 } },
        { { 200, 290 }, { 0, 700 }, { 0, 0 } },
        { { 5, 150 }, { 0, 0 }, { 0, 0 } },
        { { 5, 150 }, { 10, 0 }, { -10, 0 } },
        { { 16, 150 }, { 100, 0 }, { -16, 0 } },
        { { 395, 5 }, { 0, 20 }, { 16, -16 } },
        { { 410, 150 }, { 0, 0 }, { 0, 0 } },
    };
    // The zone is 16 pixels deep with its border included: in a view 300 high, row 284 scrolls and
    // row 283 does not. The step is the same anywhere in the zone, but is cut at the page's end:
    // 1000 - 300 = 700, so from 690 only 10 remain. Column 410 is outside the view and does not
    // scroll.
    for (const Case& c : cases) {
        // Set before the press, so that the start point belongs to this scroll position and the
        // step below is the sole change.
        scroller->put_scrollLeft(c.scroll.x);
        scroller->put_scrollTop(c.scroll.y);
        Bar().SetClipAction(32821);
        Check();
        Press(Page(), { 100, 100 });
        POINT at = c.cursor;
        ::MapWindowPoints(tab, Bar(), &at, 1);
        Bar().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        // Begins at a value no scroll position has, so a read that fails cannot pass for an
        // unscrolled page.
        LONG left = -1, top = -1;
        scroller->get_scrollLeft(&left);
        scroller->get_scrollTop(&top);
        EXPECT_EQ(c.scroll.x + c.step.x, left) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(c.scroll.y + c.step.y, top) << c.cursor.x << "," << c.cursor.y;
        // The next step shows the start moved against the scroll.
        Bar().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        POINT end = c.cursor;
        ::MapWindowPoints(tab, Page(), &end, 1);
        // Scrolling down by 16 moves the document up in its window, so a start at row 100 is now
        // at row 84.
        const POINT start = { 100 - c.step.x, 100 - c.step.y };
        // The text shows the start moved by one step, although the second move may scroll again:
        // it is written before that scroll. The edges are sorted here because some cursors lie
        // left of or above the start.
        EXPECT_EQ(StatusFor(std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
                            std::max(start.y, end.y)),
                  FrameStandIn::statusTexts[FrameStandIn::statusTexts.size() - 1])
            << c.cursor.x << "," << c.cursor.y;
        // Ends the selection, so the next case starts with none in progress.
        Bar().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, 0);
    }
}

TEST_F(TabBarClipTest, WhileTheCursorRestsAtTheEdgeTheTimerGoesOnScrolling)
{
    Open(L"http://clip.test/page");
    CComPtr<IHTMLDocument2> doc = Document(0);
    CComPtr<IHTMLElement> body;
    doc->get_body(&body);
    CComQIPtr<IHTMLElement2> scroller(body);
    HWND tab = container.GetActiveBrowser()->m_hWnd;
    // Row 292 is within 16 of the bottom of a view 300 high. The real cursor is put there, since a
    // timer message brings no mouse position.
    POINT screen = { 200, 292 };
    ::ClientToScreen(tab, &screen);
    ::SetCursorPos(screen.x, screen.y);
    POINT now = {};
    // The move of the cursor may take effect later than the call, so the drag waits until the
    // position reads back.
    ASSERT_TRUE(testkit::PumpUntil([&] {
        ::GetCursorPos(&now);
        return now.x == screen.x && now.y == screen.y;
    }, 5000));
    scroller->put_scrollTop(600);
    Bar().SetClipAction(32821);
    Check();
    Press(Page(), { 100, 100 });
    POINT at = screen;
    ::ScreenToClient(Bar(), &at);
    Bar().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    // 16 at a time until the page's end (700), then the timer stops.
    LONG top = 0;
    // One mouse move was sent, so the scrolling beyond its first 16 comes from the timer while
    // messages are pumped. From 600 to 700 takes six steps of 16 and a last one of 4.
    EXPECT_TRUE(testkit::PumpUntil([&] {
        scroller->get_scrollTop(&top);
        return top == 700;
    }, 20000)) << top;
    // The start moved with the page: released at once where it rests, the area begins at document
    // row 100 + 600.
    Bar().SetClipAction(32819);
    // The action is switched during the selection and is the one used at the release, which makes
    // the area readable through the recording pivlet. The start is now at row 0 of the window, and
    // 0 + 700 is the row it was pressed on.
    Bar().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    ASSERT_EQ(1u, recording->appended.size());
    EXPECT_EQ(700, recording->appended[0].clip.top);
}

TEST_F(TabBarClipTest, ThePlugInsWindowsTakePartInTheSelection)
{
    testkit::CFakeFixtures::Register(
        L"http://clip.test/plugins",
        L"<body fake-client=\"0,0,400,300\"><object fake-rect=\"100,50,200,150\"></object>"
        L"<embed fake-rect=\"250,50,300,100\"></embed><a href=\"http://clip.test/1\" fake-rect=\"120,160,160,180\">x</a>");
    Open(L"http://clip.test/plugins");
    // The page's load ends with the hooks on both plug-ins.
    ASSERT_TRUE(testkit::PumpUntil([&] { return Bar().GetPluginHookCount() == 2; }, 10000));
    CComPtr<IHTMLDocument2> doc = Document(0);
    CComQIPtr<IHTMLDocument3> doc3(doc);
    CComPtr<IHTMLElementCollection> objects;
    doc3->getElementsByTagName(CComBSTR(L"OBJECT"), &objects);
    CComVariant zero(0);
    CComPtr<IDispatch> object;
    objects->item(zero, zero, &object);
    CComQIPtr<IOleWindow> window(object);
    HWND plugin = NULL;
    // The fake plug-in gives its window through IOleWindow. The press must go to that window
    // itself, as a real click on a plug-in would.
    ASSERT_TRUE(window && SUCCEEDED(window->GetWindow(&plugin)));

    // Unchecked, the plug-in keeps its press.
    Press(plugin, { 10, 10 });
    EXPECT_FALSE(Bar().IsSelecting());
    // Checked, a press on the plug-in starts the selection where it lies in the page.
    Bar().SetClipAction(32819);
    Check();
    POINT inPlugin = { 10, 10 };
    // Sent in the plug-in's own coordinates. The point is turned into the page's below, and from
    // there on inPlugin holds a page point, which is what MoveTo and Release expect.
    Press(plugin, inPlugin);
    EXPECT_TRUE(Bar().IsSelecting());
    ::MapWindowPoints(plugin, Page(), &inPlugin, 1);
    MoveTo({ inPlugin.x + 50, inPlugin.y + 40 });
    Release({ inPlugin.x + 50, inPlugin.y + 40 });
    ASSERT_EQ(1u, recording->appended.size());
    // The page is not scrolled, so document and page window coordinates agree and can be compared
    // directly.
    EXPECT_EQ(inPlugin.x, recording->appended[0].clip.left);
    EXPECT_EQ(inPlugin.y, recording->appended[0].clip.top);
    EXPECT_EQ(inPlugin.x + 50, recording->appended[0].clip.right);

    // Another page: the hooks are taken again for its plug-ins.
    CComPtr<IWebBrowser2> browser;
    container.GetBrowser(0)->GetWebBrowser(&browser);
    browser->Navigate(CComBSTR(L"http://clip.test/page"), NULL, NULL, NULL, NULL);
    ASSERT_TRUE(WaitLoaded(FakeOf(browser), L"http://clip.test/page"));
    // The link page has no plug-ins, so the count must fall from 2 to 0: the hooks of the page
    // before are dropped, not kept.
    EXPECT_TRUE(testkit::PumpUntil([&] { return Bar().GetPluginHookCount() == 0; }, 10000));
}

} // namespace
