// The parts of particular elements of a fake page: links and named anchors, anchors and areas with
// absolute addresses, maps and their areas, the body's unload handler, and plug-ins with a real
// window that lives as long as the page and a view of one colour.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>

#include <mshtml.h>

#include <string>
#include <vector>

#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeHtmlParts.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_page_parts_tests {

using testkit::CFakeHtmlDocument;

namespace {

// The directory matters to the address checks: 'a.html' resolves to /dir/a.html, but '/b.html?q=1'
// to the host's root.
const wchar_t kUrl[] = L"http://parts.test/dir/page.html";
// Holds elements with and without each part the tests ask for: anchors with an address, a name,
// both or neither, an area with nohref, a plug-in with a window class of its own and one without,
// and a div that is no plug-in. fake-rect lists left, top, right and bottom, so '10,20,110,70' is
// a box of 100 by 50.
const wchar_t kParts[] =
    L"<body onunload='bye()'><a name=top>top</a><a id=l1 href='a.html'>a</a>"
    L"<a id=l2 href='/b.html?q=1' name=bee target=_top>b</a><a id=plain>no address</a>"
    L"<img id=pic usemap='#m' src=i.png><map name=m id=m>"
    L"<area id=r1 shape=rect coords='0,0,10,10' href='r.html' alt=Rect>"
    L"<area id=r2 shape=circle coords='5,5,3' nohref alt=Circle></map>"
    L"<object id=obj fake-rect='10,20,110,70' fake-window-class='CorvanaTestPluginClass'></object>"
    L"<embed id=emb src=x.swf fake-rect='0,0,50,50'><div id=box></div></body>";

CComPtr<IHTMLElement> ById(IHTMLDocument2* doc, const wchar_t* id)
{
    CComQIPtr<IHTMLDocument3> doc3(doc);
    CComPtr<IHTMLElement> el;
    doc3->getElementById(CComBSTR(id), &el);
    return el;
}

// Lists the ids in the collection's order. An element without an id gives an empty string instead
// of being skipped, so the length of the list is that of the collection.
std::vector<std::wstring> IdsOf(IHTMLElementCollection* collection)
{
    std::vector<std::wstring> ids;
    LONG n = 0;
    collection->get_length(&n);
    for (LONG i = 0; i < n; i++)
    {
        CComVariant index(i);
        CComPtr<IDispatch> item;
        collection->item(index, index, &item);
        CComQIPtr<IHTMLElement> el(item);
        CComBSTR id;
        if (el != NULL) el->get_id(&id);
        ids.push_back(id.m_str ? id.m_str : L"");
    }
    return ids;
}

// Compares the IUnknown of both, the one pointer COM keeps the same for an object. Neither
// argument may be null, as both are queried at once.
bool SameObject(IUnknown* a, IUnknown* b)
{
    CComPtr<IUnknown> x, y;
    a->QueryInterface(IID_IUnknown, (void**)&x);
    b->QueryInterface(IID_IUnknown, (void**)&y);
    return x == y;
}

// A text property's value: "<null>" for no text at all, "<failed>" when the call fails.
template <class I>
std::wstring Read(I* object, HRESULT (STDMETHODCALLTYPE I::*member)(BSTR*))
{
    CComBSTR text;
    if (FAILED((object->*member)(&text))) return L"<failed>";
    return text.m_str != NULL ? std::wstring(text.m_str) : L"<null>";
}

TEST(FakePagePartsTest, LinksAnchorsAreasAndMapsAnswerAsAPagesWould)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kParts, kUrl);
    CComPtr<IHTMLElementCollection> links, anchors;
    ASSERT_EQ(S_OK, doc->get_links(&links));
    ASSERT_EQ(S_OK, doc->get_anchors(&anchors));
    // Links are the anchors and areas with an address, in page order, so r1 stands beside l1 and
    // l2 while r2, which has nohref, is left out.
    EXPECT_EQ((std::vector<std::wstring>{L"l1", L"l2", L"r1"}), IdsOf(links));
    // Anchors are those with a name. The first is 'top', which has no id and so reads as empty; l2
    // is both a link and an anchor.
    EXPECT_EQ((std::vector<std::wstring>{L"", L"l2"}), IdsOf(anchors));

    // Addresses come back absolute, against the page's own.
    struct
    {
        const wchar_t* id;
        const wchar_t* href;
        const wchar_t* target;
    } anchorCases[] = {{L"l1", L"http://parts.test/dir/a.html", L"<null>"},
                       {L"l2", L"http://parts.test/b.html?q=1", L"_top"},
                       {L"plain", L"<null>", L"<null>"}};
    for (const auto& c : anchorCases)
    {
        CComPtr<IHTMLElement> el = ById(doc, c.id);
        CComQIPtr<IHTMLAnchorElement> anchor(el);
        ASSERT_TRUE(anchor != NULL) << c.id;
        // Read returns a std::wstring, so this compares the text and not two pointers.
        EXPECT_EQ(c.href, Read(anchor.p, &IHTMLAnchorElement::get_href)) << c.id;
        EXPECT_EQ(c.target, Read(anchor.p, &IHTMLAnchorElement::get_target)) << c.id;
        // One element, one object: the anchor answers everything else as its element.
        EXPECT_TRUE(SameObject(anchor, el)) << c.id;
        CComQIPtr<IHTMLElement> back(anchor);
        // Coming back from the anchor must give the very same IHTMLElement pointer, which is
        // stricter than the identity check above.
        EXPECT_TRUE(back == el) << c.id;
    }
    // An element offers the interface of its own tag alone: an image is no anchor, and an anchor
    // is no area.
    EXPECT_TRUE(CComQIPtr<IHTMLAnchorElement>(ById(doc, L"pic")) == NULL);
    EXPECT_TRUE(CComQIPtr<IHTMLAreaElement>(ById(doc, L"l1")) == NULL);

    struct
    {
        const wchar_t* id;
        const wchar_t* href;
        const wchar_t* shape;
        const wchar_t* coords;
        const wchar_t* alt;
    } areaCases[] = {{L"r1", L"http://parts.test/dir/r.html", L"rect", L"0,0,10,10", L"Rect"},
                     {L"r2", L"<null>", L"circle", L"5,5,3", L"Circle"}};
    for (const auto& c : areaCases)
    {
        CComQIPtr<IHTMLAreaElement> area(ById(doc, c.id));
        ASSERT_TRUE(area != NULL) << c.id;
        EXPECT_EQ(c.href, Read(area.p, &IHTMLAreaElement::get_href)) << c.id;
        EXPECT_EQ(c.shape, Read(area.p, &IHTMLAreaElement::get_shape)) << c.id;
        EXPECT_EQ(c.coords, Read(area.p, &IHTMLAreaElement::get_coords)) << c.id;
        EXPECT_EQ(c.alt, Read(area.p, &IHTMLAreaElement::get_alt)) << c.id;
    }

    // An image's map is found by its name, and lists its areas.
    CComPtr<IHTMLElementCollection> all;
    doc->get_all(&all);
    CComPtr<IDispatch> found;
    // The image's usemap is '#m', and the map is looked up by that name without the hash. Its name
    // and id are both m, yet the answer is the one map and not a list of two matches.
    ASSERT_EQ(S_OK, all->item(CComVariant(L"m"), CComVariant(), &found));
    CComQIPtr<IHTMLMapElement> map(found);
    ASSERT_TRUE(map != NULL);
    EXPECT_EQ(L"m", Read(map.p, &IHTMLMapElement::get_name));
    CComPtr<IHTMLAreasCollection> areas;
    ASSERT_EQ(S_OK, map->get_areas(&areas));
    LONG count = 0;
    areas->get_length(&count);
    EXPECT_EQ(2, count);
    CComPtr<IDispatch> second, byId, none;
    // A number counts from zero, so 1 is r2, and a string is looked up as an id. Index 5, past the
    // two areas, gives no object.
    areas->item(CComVariant(1), CComVariant(), &second);
    areas->item(CComVariant(L"r1"), CComVariant(), &byId);
    areas->item(CComVariant(5), CComVariant(), &none);
    ASSERT_TRUE(second != NULL && byId != NULL);
    EXPECT_TRUE(SameObject(second, ById(doc, L"r2")));
    EXPECT_TRUE(SameObject(byId, ById(doc, L"r1")));
    EXPECT_TRUE(none == NULL);
}

TEST(FakePagePartsTest, PluginsHaveARealWindowForThePagesLifeAndPaintOneColour)
{
    // Declared outside the block so that the handles can still be tested once the page has been
    // released.
    HWND objectWindow = NULL, embedWindow = NULL;
    {
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kParts, kUrl);
        CComPtr<IHTMLElement> obj = ById(doc, L"obj");
        CComQIPtr<IOleWindow> window(obj);
        ASSERT_TRUE(window != NULL);
        ASSERT_EQ(S_OK, window->GetWindow(&objectWindow));
        ASSERT_TRUE(::IsWindow(objectWindow));
        wchar_t cls[64] = L"";
        ::GetClassNameW(objectWindow, cls, 64);
        EXPECT_STREQ(L"CorvanaTestPluginClass", cls);
        RECT rc = {};
        ::GetWindowRect(objectWindow, &rc);
        // The window takes its size from fake-rect: 110 - 10 wide and 70 - 20 high.
        EXPECT_EQ(100, rc.right - rc.left);
        EXPECT_EQ(50, rc.bottom - rc.top);

        // The plug-in object is an object of its own with the same window.
        CComQIPtr<IHTMLObjectElement> objectElement(obj);
        ASSERT_TRUE(objectElement != NULL);
        CComPtr<IDispatch> plugin;
        ASSERT_EQ(S_OK, objectElement->get_object(&plugin));
        ASSERT_TRUE(plugin != NULL);
        // The element and the plug-in inside it are two COM objects, although both must report the
        // same window.
        EXPECT_FALSE(SameObject(plugin, obj));
        CComQIPtr<IOleWindow> pluginWindow(plugin);
        HWND again = NULL;
        ASSERT_TRUE(pluginWindow != NULL);
        pluginWindow->GetWindow(&again);
        EXPECT_EQ(objectWindow, again);

        CComPtr<IHTMLElement> embed = ById(doc, L"emb");
        EXPECT_TRUE(CComQIPtr<IHTMLEmbedElement>(embed) != NULL);
        CComQIPtr<IOleWindow> embedOle(embed);
        ASSERT_TRUE(embedOle != NULL);
        embedOle->GetWindow(&embedWindow);
        ::GetClassNameW(embedWindow, cls, 64);
        // The embed names no class in its markup, so its window gets the default one.
        EXPECT_STREQ(testkit::kFakePluginClass, cls);
        EXPECT_TRUE(CComQIPtr<IOleWindow>(ById(doc, L"box")) == NULL);
        EXPECT_TRUE(CComQIPtr<IHTMLObjectElement>(embed) == NULL);

        // The view paints the whole box in the plug-ins' colour.
        CComQIPtr<IViewObject> view(embed);
        ASSERT_TRUE(view != NULL);
        HDC screen = ::GetDC(NULL);
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bmp = ::CreateCompatibleBitmap(screen, 60, 60);
        ::ReleaseDC(NULL, screen);
        HGDIOBJ old = ::SelectObject(dc, bmp);
        // The white ground makes unpainted pixels recognisable, so the point at 2,2 can show that
        // the view stays inside its bounds.
        RECT white = {0, 0, 60, 60};
        ::FillRect(dc, &white, (HBRUSH)::GetStockObject(WHITE_BRUSH));
        // Right and bottom are exclusive: the box runs from 5 to 54, and the pixels checked are
        // its first and last corners.
        RECTL bounds = {5, 5, 55, 55};
        ASSERT_EQ(S_OK, view->Draw(DVASPECT_CONTENT, -1, NULL, NULL, NULL, dc, &bounds, NULL, NULL, 0));
        EXPECT_EQ(testkit::kFakePluginColour, ::GetPixel(dc, 5, 5));
        EXPECT_EQ(testkit::kFakePluginColour, ::GetPixel(dc, 54, 54));
        EXPECT_EQ(RGB(255, 255, 255), ::GetPixel(dc, 2, 2));
        ::SelectObject(dc, old);
        ::DeleteObject(bmp);
        ::DeleteDC(dc);
    }
    // The page gone, its plug-ins' windows are gone too.
    EXPECT_FALSE(::IsWindow(objectWindow));
    // The block's end released the document and each element taken from it. A window handle holds
    // no reference, so keeping these two did not keep the page alive.
    EXPECT_FALSE(::IsWindow(embedWindow));
}

// Loads the page and leaves it for another, once with the body's handler in place and once with it
// cleared. A new control in each round gives each its own log.
TEST(FakePagePartsTest, TheBodysUnloadHandlerRunsAsThePageLeavesUnlessItWasCleared)
{
    testkit::CFakeFixtures::Register(kUrl, kParts);
    testkit::CFakeFixtures::Register(L"http://parts.test/next.html", L"<p>next");
    for (bool clear : {false, true})
    {
        testkit::CFakeWebBrowser* fake = nullptr;
        CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create(&fake);
        CComVariant url(kUrl), next(L"http://parts.test/next.html");
        ASSERT_EQ(S_OK, browser->Navigate2(&url, NULL, NULL, NULL, NULL));
        ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DocumentComplete"); }, 10000));
        CComPtr<IDispatch> disp;
        browser->get_Document(&disp);
        CComQIPtr<IHTMLDocument2> doc(disp);
        CComPtr<IHTMLElement> body;
        doc->get_body(&body);
        CComQIPtr<IHTMLBodyElement> bodyElement(body);
        ASSERT_TRUE(bodyElement != NULL);
        CComVariant handler;
        ASSERT_EQ(S_OK, bodyElement->get_onunload(&handler));
        EXPECT_EQ(VT_DISPATCH, handler.vt);
        if (clear)
        {
            // A plain VARIANT with a null object is how script's null handler arrives here. It
            // owns nothing, so it needs no clearing afterwards.
            VARIANT none;
            none.vt = VT_DISPATCH;
            none.pdispVal = NULL;
            ASSERT_EQ(S_OK, bodyElement->put_onunload(none));
            CComVariant cleared;
            bodyElement->get_onunload(&cleared);
            // A cleared handler still reads as VT_DISPATCH, with a null pointer, so callers must
            // test the pointer and not just the type.
            EXPECT_EQ(VT_DISPATCH, cleared.vt);
            EXPECT_TRUE(cleared.pdispVal == NULL);
        }
        ASSERT_EQ(S_OK, browser->Navigate2(&next, NULL, NULL, NULL, NULL));
        // The first page's completion is already logged, so the second entry is the next page's,
        // and by then the first page has been left.
        ASSERT_TRUE(testkit::PumpUntil(
            [&] { return fake->m_log->Matching(L"event:DocumentComplete").size() == 2; }, 10000));
        // Clearing removes the body's script alone; the window's own onunload, checked next, is
        // logged in both rounds.
        EXPECT_EQ(!clear, fake->m_log->Contains(L"script:onunload BODY")) << clear;
        EXPECT_TRUE(fake->m_log->Contains(L"page:window onunload")) << clear;
    }
    testkit::CFakeFixtures::Clear();
}

} // namespace

} // namespace fake_page_parts_tests
