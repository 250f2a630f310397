// Document geometry on fake pages: standards and quirks pages, scroll sizes (also of pages that
// report no height), framesets, full-window plug-ins, zoom texts, element boxes and offsets, and
// the rectangles of frames in the top page.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>

#include <mshtml.h>

#include <string>

#include "DocumentGeometry.h"
#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

using testkit::CFakeHtmlDocument;

namespace {

// The root and the body carry different scroll values on purpose, so a result shows which of the
// two was read. The body's own scroll position is zero, so it adds only its offset of 8 to an
// element's position.
const wchar_t kStandards[] =
    L"<!DOCTYPE html><html fake-scroll='15,25,1200,3000' fake-client='0,0,800,600'>"
    L"<body fake-offset='8,8' fake-scroll='0,0,700,900' fake-rect='0,0,800,3000'>"
    L"text<p id=a fake-offset='10,20' fake-rect='10,20,300,60'>one</p>more"
    L"<div id=b fake-offset='5,100' fake-client='2,3,50,40' fake-scroll='7,9,100,400' fake-rect='5,100,400,500'>"
    L"<span id=c fake-rect='30,120,60,140'>in</span></div></body></html>";
const wchar_t kQuirks[] =
    L"<html fake-scroll='1,1,1,1'><body fake-scroll='3,4,640,480'><p>q</p></body></html>";
// The body reports a width of 640 but a height of 0. The expected height is 777, the bottom edge
// of the second paragraph, and not 767, which is that box's own height.
const wchar_t kNoHeight[] =
    L"<body fake-scroll='0,0,640,0'><p fake-rect='0,0,10,10'>a</p><p fake-rect='0,10,10,777'>b</p></body>";

// The returned pointer owns a reference and lives until the end of the calling expression, long
// enough to be passed straight to the function under test.
CComPtr<IHTMLElement> ById(IHTMLDocument2* doc, const wchar_t* id)
{
    CComPtr<IHTMLElement> el;
    CComQIPtr<IHTMLDocument3>(doc)->getElementById(CComBSTR(id), &el);
    return el;
}

std::wstring TagOf(IUnknown* p)
{
    CComQIPtr<IHTMLElement> el(p);
    CComBSTR tag;
    if (el != NULL) el->get_tagName(&tag);
    return tag.m_str ? std::wstring(tag) : L"<none>";
}

TEST(DocumentGeometryTest, ModeDecidesTheScrollElementAndTheScrollValues)
{
    struct { const wchar_t* html; int standards; const wchar_t* tag; POINT pos; SIZE size; } cases[] = {
        {kStandards, 1, L"HTML", {15, 25}, {1200, 3000}},
        {kQuirks, 0, L"BODY", {3, 4}, {640, 480}},
        {kNoHeight, 0, L"BODY", {0, 0}, {640, 777}},  // the last element's box gives the height
    };
    for (auto& c : cases)
    {
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(c.html);
        EXPECT_EQ(c.standards, IsStandardsMode(doc));
        CComPtr<IHTMLElement2> scroll;
        EXPECT_EQ(S_OK, GetScrollElement(doc, &scroll));
        EXPECT_EQ(c.tag, TagOf(scroll));
        // No row expects -1, so a call that returns S_OK without filling in the values is caught.
        POINT pos = {-1, -1};
        SIZE size = {-1, -1};
        EXPECT_EQ(S_OK, GetDocumentScroll(doc, &pos, &size));
        EXPECT_EQ(c.pos.x, pos.x);
        EXPECT_EQ(c.pos.y, pos.y);
        EXPECT_EQ(c.size.cx, size.cx);
        EXPECT_EQ(c.size.cy, size.cy);
        // Both outputs are optional, and leaving them out is not an error.
        EXPECT_EQ(S_OK, GetDocumentScroll(doc, NULL, NULL));
    }
    CComPtr<IHTMLElement2> none;
    EXPECT_EQ(E_INVALIDARG, GetScrollElement(NULL, &none));
    EXPECT_EQ(0, IsStandardsMode(NULL));

    // A document that cannot say its mode counts as quirks.
    CComPtr<IHTMLDocument2> silent = CFakeHtmlDocument::FromFixture(kStandards);
    CFakeHtmlDocument::Of(silent)->m_log->Withhold(__uuidof(IHTMLDocument5));
    EXPECT_EQ(0, IsStandardsMode(silent));
    // The interface is still withheld, so a standards mode text set on the document cannot change
    // the answer.
    CFakeHtmlDocument::Of(silent)->m_compatMode = L"css1compat";
    EXPECT_EQ(0, IsStandardsMode(silent));
    CComPtr<IHTMLDocument2> lower = CFakeHtmlDocument::FromFixture(kQuirks);
    // The same fixture counts as quirks in the table above, so the 1 comes from this text alone.
    // It also shows that the case of the letters does not matter.
    CFakeHtmlDocument::Of(lower)->m_compatMode = L"css1compat";
    EXPECT_EQ(1, IsStandardsMode(lower));
}

TEST(DocumentGeometryTest, FramesetsAndFullWindowPluginsAreToldApart)
{
    // Zooming is refused only where an embed or object is the body's sole element and both its
    // width and height are 100%. The later rows break one condition each: a height of 90%, no
    // height, a paragraph beside the plug-in, and a plain div of full size.
    struct { const wchar_t* html; BOOL frameset; BOOL zoomable; } cases[] = {
        {L"<frameset cols='50%,50%'><frame src=a><frame src=b></frameset>", TRUE, TRUE},
        {L"<body><p>text</p></body>", FALSE, TRUE},
        {L"<body><embed src=a.swf width='100%' height='100%'></body>", FALSE, FALSE},
        {L"<body><object data=a.pdf width='100%' height='100%'></object></body>", FALSE, FALSE},
        {L"<body><embed src=a.swf width='100%' height='90%'></body>", FALSE, TRUE},
        {L"<body><embed src=a.swf width=100% ></body>", FALSE, TRUE},
        {L"<body><embed src=a.swf width='100%' height='100%'><p>x</p></body>", FALSE, TRUE},
        {L"<body><div width='100%' height='100%'></div></body>", FALSE, TRUE},
    };
    for (auto& c : cases)
    {
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(c.html);
        EXPECT_EQ(c.frameset, IsFrameSetDocument(doc)) << c.html;
        EXPECT_EQ(c.zoomable, CanZoomDocument(doc)) << c.html;
    }
    EXPECT_FALSE(IsFrameSetDocument(NULL));
    EXPECT_FALSE(CanZoomDocument(NULL));
}

TEST(DocumentGeometryTest, BodyZoomTextsReadAsPercentAndFactor)
{
    // The percent is cut off, not rounded: 0.759 gives 75. Without a usable number the two
    // readings differ: the percent falls back to 100, while the factor is 0.0 and so tells "no
    // zoom set" from a real 100%.
    struct { const wchar_t* zoom; short percent; double factor; } cases[] = {
        {NULL, 100, 0.0}, {L"150%", 150, 1.5}, {L"1.5", 150, 1.5}, {L"#2", 200, 2.0},
        {L"75.9%", 75, 0.759}, {L"0.333", 33, 0.333}, {L"normal", 100, 0.0},
    };
    for (auto& c : cases)
    {
        std::wstring html = L"<body";
        // The NULL row leaves the attribute out altogether, which is a different case from
        // "normal", a text that is present but holds no number.
        if (c.zoom) html += std::wstring(L" fake-zoom='") + c.zoom + L"'";
        html += L">x</body>";
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(html);
        EXPECT_EQ(c.percent, GetBodyZoom(doc)) << html;
        EXPECT_NEAR(c.factor, GetBodyZoomFactor(doc), 1e-9) << html;
    }
    EXPECT_EQ(100, GetBodyZoom(NULL));
}

TEST(DocumentGeometryTest, ElementsGiveTheirBoxesOffsetsSiblingIndexesAndHits)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kStandards);
    RECT rc = {};
    EXPECT_EQ(S_OK, GetElementRect(ById(doc, L"b"), &rc));
    EXPECT_EQ(5, rc.left);
    EXPECT_EQ(100, rc.top);
    EXPECT_EQ(400, rc.right);
    EXPECT_EQ(500, rc.bottom);
    EXPECT_EQ(E_POINTER, GetElementRect(NULL, &rc));

    // DIV: its offset, scroll and client position, then BODY's offset and scroll.
    POINT pt = {};
    EXPECT_EQ(S_OK, GetElementOffset(ById(doc, L"b"), &pt));
    EXPECT_EQ(5 + 7 + 2 + 8, pt.x);
    EXPECT_EQ(100 + 9 + 3 + 8, pt.y);
    // The one-argument form packs the point into 64 bits, y = 120 in the upper half and x = 22 in
    // the lower. The widening cast has to come before the shift, since a 32-bit value cannot be
    // shifted by 32.
    EXPECT_EQ((static_cast<ULONGLONG>(120) << 32) | 22u, GetElementOffset(ById(doc, L"b")));
    // Zero is also what the point (0, 0) packs to, so this form cannot tell a null element from
    // one at the origin.
    EXPECT_EQ(0u, GetElementOffset(static_cast<IHTMLElement*>(NULL)));
    EXPECT_EQ(E_POINTER, GetElementOffset(ById(doc, L"a"), NULL));

    // Text nodes do not count.
    EXPECT_EQ(0, GetSiblingIndex(ById(doc, L"a")));
    // If text were counted, "text", the paragraph and "more" would come first and this index would
    // be 3.
    EXPECT_EQ(1, GetSiblingIndex(ById(doc, L"b")));
    EXPECT_EQ(0, GetSiblingIndex(ById(doc, L"c")));
    EXPECT_EQ(-1, GetSiblingIndex(NULL));

    CComPtr<IHTMLElement> hit;
    // The point lies in the boxes of the body, the div and the span alike; the innermost element
    // is the one expected.
    EXPECT_EQ(S_OK, ElementFromPoint(doc, POINT{40, 130}, &hit));
    EXPECT_EQ(L"SPAN", TagOf(hit));
    EXPECT_EQ(E_POINTER, ElementFromPoint(NULL, POINT{0, 0}, &hit));

    // An element without boxes says so.
    CComPtr<IHTMLDocument2> boxless = CFakeHtmlDocument::FromFixture(kStandards);
    CFakeHtmlDocument::Of(boxless)->m_log->Withhold(IID_IHTMLElement2);
    EXPECT_EQ(E_NOINTERFACE, GetElementRect(ById(boxless, L"b"), &rc));
}

// A top page at (100, 50) on the screen with a frame whose window is at the given place.
struct FramePage
{
    FramePage(const wchar_t* topHtml, POINT frameScreen, const wchar_t* frameHtml)
    {
        top = CFakeHtmlDocument::FromFixture(topHtml);
        frame = CFakeHtmlDocument::FromFixture(frameHtml);
        // The two screen positions are subtracted to place the frame: a frame at (150, 80) less
        // this (100, 50) starts at (50, 30) in the top page.
        CFakeHtmlDocument::Of(top)->m_windowScreen = {100, 50};
        CFakeHtmlDocument::Of(frame)->m_windowScreen = frameScreen;
        // This link is how the geometry functions get from the frame to the page around it.
        CFakeHtmlDocument::Of(frame)->m_spParent = top;
    }
    CComPtr<IHTMLDocument2> top, frame;
};

std::wstring Text(const RECT& rc)
{
    return std::to_wstring(rc.left) + L"," + std::to_wstring(rc.top) + L"," + std::to_wstring(rc.right) + L"," +
           std::to_wstring(rc.bottom);
}

TEST(DocumentGeometryTest, FrameRectanglesLieInTheTopPageScaledByItsZoom)
{
    const wchar_t* frameHtml = L"<body fake-client='0,0,300,200'>frame</body>";
    // The 300 by 200 frame at (50, 30) ends at (350, 230). Scrolling comes off before the zoom is
    // applied: 50 - 10 = 40, then 80 at 200%. Clipping uses the parent's 800 by 600 view, so a
    // frame from 750 to 1050 is cut at 800, and one starting at 900 has nothing left.
    struct { const wchar_t* top; POINT screen; const wchar_t* inTop; const wchar_t* visible; } cases[] = {
        // standards top page scrolled by (10, 20): the frame moves back by it
        {L"<!DOCTYPE html><html fake-client='0,0,800,600' fake-scroll='10,20,800,900'><body>t</body></html>",
         {150, 80}, L"50,30,350,230", L"40,10,340,210"},
        // the same at 200 %
        {L"<!DOCTYPE html><html fake-client='0,0,800,600' fake-scroll='10,20,800,900'><body fake-zoom='200%'>t</body></html>",
         {150, 80}, L"100,60,700,460", L"80,20,680,420"},
        // quirks: the parent's scrolling is not taken off
        {L"<html><body fake-client='0,0,800,600' fake-scroll='10,20,800,900'>t</body></html>", {150, 80},
         L"50,30,350,230", L"50,30,350,230"},
        // partly outside the parent's view
        {L"<html><body fake-client='0,0,800,600'>t</body></html>", {850, 80}, L"750,30,1050,230",
         L"750,30,800,230"},
        // wholly outside: empty, and still S_OK
        {L"<html><body fake-client='0,0,800,600'>t</body></html>", {1000, 800}, L"900,750,1200,950", L"0,0,0,0"},
        // a frameset parent shows the whole frame
        {L"<frameset fake-client='0,0,800,600'><frame></frameset>", {850, 80}, L"750,30,1050,230",
         L"750,30,1050,230"},
    };
    for (auto& c : cases)
    {
        FramePage page(c.top, c.screen, frameHtml);
        // Filled with ones so that an empty rectangle written by the call differs from one left
        // untouched.
        RECT rc = {1, 1, 1, 1};
        EXPECT_EQ(S_OK, GetFrameRectInTop(page.frame, &rc)) << c.top;
        EXPECT_EQ(c.inTop, Text(rc)) << c.top;
        rc = {1, 1, 1, 1};
        EXPECT_EQ(S_OK, GetVisibleFrameRect(page.frame, &rc)) << c.top;
        EXPECT_EQ(c.visible, Text(rc)) << c.top;
    }

    // The top page itself: its own view.
    FramePage page(L"<!DOCTYPE html><html fake-client='0,0,800,600' fake-scroll='10,20,800,900'><body>t</body></html>",
                   {150, 80}, frameHtml);
    RECT rc = {};
    // The view starts at (0, 0) although the page is scrolled by (10, 20).
    EXPECT_EQ(S_OK, GetVisibleFrameRect(page.top, &rc));
    EXPECT_EQ(L"0,0,800,600", Text(rc));

    EXPECT_EQ(E_POINTER, GetFrameRectInTop(NULL, &rc));
    EXPECT_EQ(E_INVALIDARG, GetVisibleFrameRect(NULL, &rc));
    // Window positions that cannot be had give an empty rectangle.
    CFakeHtmlDocument::Of(page.frame)->m_log->Withhold(IID_IHTMLWindow3);
    rc = {1, 1, 1, 1};
    // S_OK does not mean that a position was found here; the caller has to look at the rectangle.
    // The withheld interface stays withheld, which is why this check comes last.
    EXPECT_EQ(S_OK, GetFrameRectInTop(page.frame, &rc));
    EXPECT_EQ(L"0,0,0,0", Text(rc));
}

TEST(DocumentGeometryTest, ZoomIsWrittenClampedIntoTheBodyStyle)
{
    const wchar_t kUrl[] = L"http://fixture.test/zoom.html";
    // The page has to be registered before the browser is sent to its address.
    testkit::CFakeFixtures::Register(kUrl, L"<body>zoom</body>");
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create(&fake);
    CComVariant url(kUrl);
    browser->Navigate2(&url, NULL, NULL, NULL, NULL);
    // The document arrives through messages, so they are pumped until it is complete; the zoom
    // calls below need its body.
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DocumentComplete"); }));
    EXPECT_TRUE(HasStyleZoom(browser));
    EXPECT_FALSE(HasAppletElement(browser));
    // Without explicit limits the percent is held between 1 and 200: 250 becomes 200, and 0 and
    // -20 both become 1.
    struct { int percent; short written; const wchar_t* text; } cases[] = {
        {150, 150, L"150%"}, {250, 200, L"200%"}, {0, 1, L"1%"}, {-20, 1, L"1%"}, {200, 200, L"200%"}};
    for (auto& c : cases)
    {
        EXPECT_EQ(c.written, SetDocumentZoom(browser, c.percent)) << c.percent;
        EXPECT_TRUE(fake->m_log->Contains(std::wstring(L"IHTMLStyle3.put_zoom BODY ") + c.text)) << c.percent;
        CComPtr<IDispatch> disp;
        browser->get_Document(&disp);
        // Reading the zoom back from the document checks that the returned number is what the body
        // really holds.
        EXPECT_EQ(c.written, GetBodyZoom(CComQIPtr<IHTMLDocument2>(disp)));
    }
    // The limits are given as maximum, then minimum. 500 stops at 300, so 200 is only the default
    // ceiling.
    EXPECT_EQ(300, SetDocumentZoom(browser, 500, 300, 50));
    // Zero lies below the default minimum of 1, so here it can only mean that nothing was written.
    EXPECT_EQ(0, SetDocumentZoom(NULL, 100));
    EXPECT_FALSE(HasStyleZoom(NULL));
    browser->Quit();
    testkit::CFakeFixtures::Unregister(kUrl);
}

TEST(DocumentGeometryTest, VersionComparisonGoesPartByPart)
{
    // Both checks hold whatever version is installed: any version reaches all zeros, and 0xFFFF is
    // the highest value a 16-bit version part can have.
    EXPECT_TRUE(IsShdocvwVersionAtLeast(0, 0, 0, 0));
    EXPECT_FALSE(IsShdocvwVersionAtLeast(0xFFFF, 0, 0, 0));
}

} // namespace
