// The fake page's boxes, scrolling, style zoom, nodes, links, modes, hit tests, frames and script
// errors: what geometry, feed discovery and script-error code read from a page.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlwin.h>

#include <mshtml.h>

#include <string>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_page_tests {

using testkit::CFakeHtmlDocument;

namespace {

// The page the tests here share. In fake-scroll and fake-client the numbers are left, top, width
// and height: DIV b has '7,9,100,400' and reads scrollLeft 7 and scrollHeight 400. In fake-rect
// they are left, top, right and bottom. The bare words around P a are text nodes that the sibling
// walk counts, and the DOCTYPE decides the mode, so changing the markup changes what several tests
// expect.
const wchar_t kBoxes[] =
    L"<!DOCTYPE html><html fake-scroll='0,0,1200,3000' fake-client='0,0,800,600'>"
    L"<head><link rel=alternate type='application/rss+xml' href='/feed.xml' title=Feed></head>"
    L"<body fake-offset='8,8' fake-zoom='150%' fake-rect='0,0,800,3000'>"
    L"text<p id=a fake-offset='10,20' fake-rect='10,20,300,60'>one</p>more"
    L"<div id=b fake-offset='5,100' fake-client='2,3,50,40' fake-scroll='7,9,100,400' fake-rect='5,100,400,500'>"
    L"<span id=c fake-rect='30,120,60,140'>in</span></div></body></html>";

// Needs a document that has IHTMLDocument3, as the pointer is used without a check. When no
// element is stored the result is null, so callers test it before use.
CComPtr<IHTMLElement> ById(IHTMLDocument2* doc, const wchar_t* id)
{
    CComQIPtr<IHTMLDocument3> doc3(doc);
    CComPtr<IHTMLElement> el;
    doc3->getElementById(CComBSTR(id), &el);
    return el;
}

// Takes the getter as a member pointer, so one helper reads each LONG property. The pointer type
// must carry STDMETHODCALLTYPE, or it would not match the COM methods where calling conventions
// differ.
LONG Get(IHTMLElement2* el, HRESULT (STDMETHODCALLTYPE IHTMLElement2::*member)(LONG*))
{
    // No expected value in this file is -1, so a getter that stores nothing fails the comparison.
    LONG v = -1;
    (el->*member)(&v);
    return v;
}

TEST(FakePageTest, ElementsHaveTheBoxesAndScrollPositionsTheirAttributesGive)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kBoxes);
    CComQIPtr<IHTMLElement2> b(ById(doc, L"b"));
    ASSERT_TRUE(b != NULL);
    EXPECT_EQ(7, Get(b, &IHTMLElement2::get_scrollLeft));
    EXPECT_EQ(400, Get(b, &IHTMLElement2::get_scrollHeight));
    EXPECT_EQ(2, Get(b, &IHTMLElement2::get_clientLeft));
    EXPECT_EQ(40, Get(b, &IHTMLElement2::get_clientHeight));
    // Scroll positions stay between 0 and the scroll size less the client size.
    struct { LONG put; LONG read; } cases[] = {{30, 30}, {-5, 0}, {1000, 360}};
    for (auto& c : cases)
    {
        // DIV b scrolls over a height of 400 with a client height of 40, so the highest position
        // is 400 - 40 = 360: 1000 reads back as 360, -5 as 0, and 30 is kept.
        b->put_scrollTop(c.put);
        EXPECT_EQ(c.read, Get(b, &IHTMLElement2::get_scrollTop)) << c.put;
    }
    // A second interface on the same element must give the same scroll state. Only the top was
    // moved above, so the left position is still the 7 of the fixture.
    CComQIPtr<IHTMLTextContainer> text(b);
    LONG left = -1;
    ASSERT_TRUE(text != NULL);
    text->get_scrollLeft(&left);
    EXPECT_EQ(7, left);

    CComPtr<IHTMLRect> rect;
    // The rectangle holds edges, not sizes: the last two numbers of '5,100,400,500' come back as
    // right and bottom, with nothing added to left and top.
    ASSERT_EQ(S_OK, b->getBoundingClientRect(&rect));
    LONG l = 0, t = 0, r = 0, bottom = 0;
    rect->get_left(&l), rect->get_top(&t), rect->get_right(&r), rect->get_bottom(&bottom);
    EXPECT_EQ(5, l);
    EXPECT_EQ(100, t);
    EXPECT_EQ(400, r);
    EXPECT_EQ(500, bottom);

    CComPtr<IHTMLElement> a = ById(doc, L"a");
    LONG ox = 0, oy = 0;
    a->get_offsetLeft(&ox), a->get_offsetTop(&oy);
    EXPECT_EQ(10, ox);
    EXPECT_EQ(20, oy);
    CComPtr<IHTMLElement> parent, top;
    // One step up from P a must reach an element, and the next step must reach none. The first
    // result is asserted because the second call goes through it.
    a->get_offsetParent(&parent);
    ASSERT_TRUE(parent != NULL);
    parent->get_offsetParent(&top);
    EXPECT_TRUE(top == NULL);  // none above BODY
}

TEST(FakePageTest, StyleZoomReadsAndKeepsWhatIsPut)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kBoxes);
    CComPtr<IHTMLElement> body;
    doc->get_body(&body);
    CComPtr<IHTMLStyle> style;
    body->get_style(&style);
    CComQIPtr<IHTMLStyle3> style3(style);
    ASSERT_TRUE(style3 != NULL);
    CComVariant zoom;
    style3->get_zoom(&zoom);
    // The zoom comes back as text with its percent sign, not as a factor, so the string member of
    // the variant is the one to read.
    EXPECT_STREQ(L"150%", zoom.bstrVal);
    style3->put_zoom(CComVariant(L"75%"));
    // The style is fetched again from BODY: this shows that the element keeps the new zoom, not
    // just the style object it was put through.
    CComPtr<IHTMLStyle> again;
    body->get_style(&again);
    CComQIPtr<IHTMLStyle3> again3(again);
    // An out parameter is overwritten without being freed, so the string from the first read has
    // to be cleared before the variant is used again.
    zoom.Clear();
    again3->get_zoom(&zoom);
    EXPECT_STREQ(L"75%", zoom.bstrVal);
    // A number given as such reads as a number.
    CComPtr<IHTMLDocument2> numeric = CFakeHtmlDocument::FromFixture(L"<body fake-zoom='#1.5'>x</body>");
    CComPtr<IHTMLElement> nbody;
    numeric->get_body(&nbody);
    CComPtr<IHTMLStyle> nstyle;
    nbody->get_style(&nstyle);
    zoom.Clear();
    CComQIPtr<IHTMLStyle3>(nstyle)->get_zoom(&zoom);
    // The leading # in '#1.5' makes the value a double, where '150%' above stays a string. The
    // type is checked too, since dblVal means something only for VT_R8.
    EXPECT_EQ(VT_R8, zoom.vt);
    EXPECT_DOUBLE_EQ(1.5, zoom.dblVal);
}

TEST(FakePageTest, NodesNameTextAndWalkBackOverSiblings)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kBoxes);
    CComQIPtr<IHTMLDOMNode> node(ById(doc, L"b"));
    ASSERT_TRUE(node != NULL);
    std::wstring names;
    // The walk starts at DIV b itself and goes towards the first child of BODY. It ends when no
    // previous sibling is stored; prev is declared inside the loop so that it starts null on each
    // pass.
    for (CComPtr<IHTMLDOMNode> n = node; n != NULL;)
    {
        CComBSTR name;
        n->get_nodeName(&name);
        names += std::wstring(name) + L" ";
        CComPtr<IHTMLDOMNode> prev;
        n->get_previousSibling(&prev);
        n = prev;
    }
    // Backwards from DIV b come "more", P a and "text", so both text nodes count as siblings and
    // are named #text. Each name is followed by a space, the last one too.
    EXPECT_EQ(L"DIV #text P #text ", names);
}

TEST(FakePageTest, OnlyLinkElementsAreLinksAndMissingAttributesReadAsNull)
{
    // The second LINK has only a rel, which makes it the case for a missing href.
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(
        L"<head><link rel=alternate type='application/atom+xml' href='a.xml'><link rel=stylesheet></head><p id=p>");
    CComQIPtr<IHTMLDocument3> doc3(doc);
    CComPtr<IHTMLElementCollection> links;
    doc3->getElementsByTagName(CComBSTR(L"link"), &links);
    CComPtr<IDispatch> first, second;
    links->item(CComVariant(0), CComVariant(0), &first);
    links->item(CComVariant(1), CComVariant(1), &second);
    CComQIPtr<IHTMLLinkElement> link(first);
    ASSERT_TRUE(link != NULL);
    CComBSTR rel, type, href;
    link->get_rel(&rel), link->get_type(&type), link->get_href(&href);
    EXPECT_STREQ(L"alternate", rel);
    EXPECT_STREQ(L"application/atom+xml", type);
    EXPECT_STREQ(L"a.xml", href);
    CComBSTR noHref;
    CComQIPtr<IHTMLLinkElement>(second)->get_href(&noHref);
    // The raw pointer is tested because a missing attribute must give a null string, which is not
    // the same as an allocated empty one.
    EXPECT_TRUE(noHref.m_str == NULL);
    // Asking for the interface is how a caller tells a LINK from another element, so a P must
    // refuse it.
    EXPECT_TRUE(CComQIPtr<IHTMLLinkElement>(ById(doc, L"p")) == NULL);
}

TEST(FakePageTest, ModeFollowsTheDoctypeAndHitTestsFindTheInnermostBox)
{
    struct { const wchar_t* html; const wchar_t* mode; } cases[] = {
        {kBoxes, L"CSS1Compat"}, {L"<body>quirks</body>", L"BackCompat"}};
    for (auto& c : cases)
    {
        CComQIPtr<IHTMLDocument5> doc5(CFakeHtmlDocument::FromFixture(c.html));
        CComBSTR mode;
        doc5->get_compatMode(&mode);
        EXPECT_STREQ(c.mode, mode);
    }
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kBoxes);
    // The point 40,130 lies in both b and c, and the inner c wins. 20,30 is inside a. 350,450 is
    // inside b but beyond the right and bottom edges of c. 900,10 is to the right of BODY, which
    // ends at 800, and hits nothing.
    struct { LONG x, y; const wchar_t* id; } hits[] = {{40, 130, L"c"}, {20, 30, L"a"}, {350, 450, L"b"}, {900, 10, NULL}};
    for (auto& h : hits)
    {
        CComPtr<IHTMLElement> el;
        ASSERT_EQ(S_OK, doc->elementFromPoint(h.x, h.y, &el));
        CComBSTR id;
        if (el != NULL) el->get_id(&id);
        // A miss is S_OK with a null element. Both sides are turned into the same marker, because
        // a std::wstring must not be built from a null pointer.
        EXPECT_EQ(std::wstring(h.id ? h.id : L"<none>"), el != NULL ? std::wstring(id) : L"<none>") << h.x << "," << h.y;
    }
}

TEST(FakePageTest, AFrameDocumentHasItsParentsWindowsAsParentAndTop)
{
    CComPtr<IHTMLDocument2> top = CFakeHtmlDocument::FromFixture(L"<frameset><frame></frameset>");
    CComPtr<IHTMLDocument2> middle = CFakeHtmlDocument::FromFixture(L"<body>m</body>");
    CComPtr<IHTMLDocument2> inner = CFakeHtmlDocument::FromFixture(L"<body>i</body>");
    // The frames are linked by hand, inner to middle to top. Three levels are needed: with two,
    // the parent and the top would be the same window and could not be told apart.
    CFakeHtmlDocument::Of(middle)->m_spParent = top;
    CFakeHtmlDocument::Of(inner)->m_spParent = middle;
    CFakeHtmlDocument::Of(top)->m_windowScreen = {100, 50};
    CFakeHtmlDocument::Of(inner)->m_windowScreen = {130, 90};

    // COM promises equal pointers for one object only for IUnknown, so both sides of each
    // comparison are brought to that interface first.
    auto docOf = [](IHTMLWindow2* w) {
        CComPtr<IHTMLDocument2> d;
        w->get_document(&d);
        return CComPtr<IUnknown>(CComQIPtr<IUnknown>(d));
    };
    CComPtr<IHTMLWindow2> window, parent, topWindow;
    inner->get_parentWindow(&window);
    window->get_parent(&parent);
    window->get_top(&topWindow);
    EXPECT_TRUE(docOf(parent) == CComQIPtr<IUnknown>(middle));
    EXPECT_TRUE(docOf(topWindow) == CComQIPtr<IUnknown>(top));
    CComQIPtr<IHTMLWindow3> w3(window), top3(topWindow);
    LONG x = 0, y = 0, tx = 0;
    w3->get_screenLeft(&x), w3->get_screenTop(&y), top3->get_screenLeft(&tx);
    // The inner and top documents were given different screen positions, so the numbers show that
    // each window reports its own and not that of the other.
    EXPECT_EQ(130, x);
    EXPECT_EQ(90, y);
    EXPECT_EQ(100, tx);
}

// A host without a command target lets the error dialog show; the event is the page's only
// while the host is asked.
TEST(FakePageTest, AScriptErrorAsksTheHostAndShowsTheDialogWhenNotHandled)
{
    // Registers the window class behind CAxWindow, so it comes before the host is created. The
    // fixture and the hook come first as well: creating the host already starts the load, and the
    // hook is then asked for the control that was made.
    ASSERT_TRUE(AtlAxWinInit());
    testkit::CFakeFixtures::Register(L"http://fixture.test/error.html", L"<body>script</body>");
    testkit::CFakeBrowserHook hook;
    CWindow parent;
    parent.Create(L"STATIC", NULL, CRect(0, 0, 300, 200), L"p", WS_POPUP);
    CAxWindow host;
    host.Create(parent, CRect(0, 0, 300, 200), L"http://fixture.test/error.html", WS_CHILD | WS_VISIBLE);
    testkit::CFakeWebBrowser* browser = hook.Last();
    ASSERT_TRUE(browser != nullptr);
    // The load finishes through messages. Without this wait the error could be raised before the
    // page is there.
    ASSERT_TRUE(testkit::PumpUntil([&] { return browser->m_log->Contains(L"event:DocumentComplete"); }));
    EXPECT_TRUE(browser->RaiseScriptError(3, 4, 5, L"boom", L"http://fixture.test/error.html"));
    EXPECT_TRUE(browser->m_log->Contains(L"dialog:ScriptError"));
    CComPtr<IDispatch> disp;
    CComQIPtr<IWebBrowser2> wb;
    host.QueryControl(IID_IWebBrowser2, (void**)&wb);
    wb->get_Document(&disp);
    CComQIPtr<IHTMLDocument2> doc(disp);
    CComPtr<IHTMLWindow2> window;
    doc->get_parentWindow(&window);
    CComPtr<IHTMLEventObj> event;
    window->get_event(&event);
    EXPECT_TRUE(event == NULL);
    // The control was reached through a raw pointer, which is not used after its host is
    // destroyed.
    host.DestroyWindow();
    parent.DestroyWindow();
    testkit::CFakeFixtures::Unregister(L"http://fixture.test/error.html");
}

} // namespace

} // namespace fake_page_tests
