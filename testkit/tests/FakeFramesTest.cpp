// The frames of a page the fake control loads: each loads its own src with its own events naming
// the frame's browser object, and a target or a link inside a frame loads that frame alone.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>

#include <string>
#include <vector>

#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_frames_tests {

using testkit::CFakeWebBrowser;

namespace {

// The page sits in a directory, so that its two frames resolve differently: 'left.html' becomes
// /site/left.html, while '/right.html' starts at the host's root.
const wchar_t kTop[] = L"http://frames.test/site/top.html";

// IDispEventSimpleImpl reads no type library, so these tables tell ATL how to unpack an event's
// arguments. The count and the types must match the handler's parameters in order, or the handler
// would be called with a wrong stack.
_ATL_FUNC_INFO kBeforeNavigate2 = {CC_STDCALL, VT_EMPTY, 7,
                                   {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                    VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_BOOL}};
// Shared by NavigateComplete2 and DocumentComplete, as both pass an object and an address.
_ATL_FUNC_INFO kDispVariant = {CC_STDCALL, VT_EMPTY, 2, {VT_DISPATCH, VT_BYREF | VT_VARIANT}};
_ATL_FUNC_INFO kNavigateError = {CC_STDCALL, VT_EMPTY, 5,
                                 {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                  VT_BYREF | VT_BOOL}};

// Follows references from variant to variant down to the value, then turns it into text, so that
// flags of 64 read as "64". A null pointer or a value with no text form gives "?", and a null
// string gives an empty one, which is how a missing target shows as [].
std::wstring Text(const VARIANT* v)
{
    while (v != NULL && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    // The conversion goes into a variant of its own, so the event's argument is left as the
    // control passed it.
    CComVariant s;
    if (v == NULL || FAILED(s.ChangeType(VT_BSTR, v))) return L"?";
    return s.bstrVal ? s.bstrVal : L"";
}

// COM promises one fixed pointer per object for IUnknown alone; pointers to other interfaces of
// the same object may differ. Both sides are therefore asked for IUnknown before they are
// compared.
bool SameObject(IUnknown* a, IUnknown* b)
{
    // Two nulls do not count as the same object, so an event without an object cannot match a
    // frame that has no browser object.
    if (a == NULL || b == NULL) return false;
    CComPtr<IUnknown> x, y;
    a->QueryInterface(IID_IUnknown, (void**)&x);
    b->QueryInterface(IID_IUnknown, (void**)&y);
    return x == y;
}

// Writes down which object each navigation event names: the control or one of its frames.
class CFrameSink : public IDispEventSimpleImpl<1, CFrameSink, &DIID_DWebBrowserEvents2>
{
public:
    // The leading 1 in each entry must equal the first template argument of the base class, since
    // ATL compares it, the interface and the event's number before it calls a handler. An event
    // without an entry is passed over silently.
    BEGIN_SINK_MAP(CFrameSink)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &kBeforeNavigate2)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispVariant)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, &kDispVariant)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATEERROR, OnNavigateError, &kNavigateError)
    END_SINK_MAP()

    CFrameSink(IUnknown* source, CFakeWebBrowser* fake) : m_source(source), m_fake(fake) { DispEventAdvise(source); }
    // The connection is undone here, while m_source is still held, because members are released
    // after this body has run. The sink is not kept alive by the connection, so without this the
    // control would go on calling a destroyed object.
    ~CFrameSink() { DispEventUnadvise(m_source); }

    void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT*,
                                     VARIANT*, VARIANT_BOOL*)
    {
        events.push_back(L"Before " + Text(url) + L" " + Text(flags) + L" [" + Text(target) + L"] " + Who(pDisp));
    }
    void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* url)
    {
        events.push_back(L"Navigated " + Text(url) + L" " + Who(pDisp));
    }
    void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* url)
    {
        events.push_back(L"Complete " + Text(url) + L" " + Who(pDisp));
    }

    // Writes address, frame name in brackets, status and the object, so that a 404 in the frame
    // "bad" ends in "[bad] 404 frame1".
    void __stdcall OnNavigateError(IDispatch* pDisp, VARIANT* url, VARIANT* frame, VARIANT* status, VARIANT_BOOL* cancel)
    {
        events.push_back(L"Error " + Text(url) + L" [" + Text(frame) + L"] " + Text(status) + L" " + Who(pDisp));
        // The argument is written just when the test asks for it; otherwise the control's own
        // default stands and the error page follows.
        if (cancelErrors) *cancel = VARIANT_TRUE;
    }

    // In order of arrival. Tests compare the whole list, so an extra or misplaced event fails
    // them, and they clear it between steps so that waiting for three entries means three new
    // ones.
    std::vector<std::wstring> events;
    // Must be set before the navigation starts, as it is read when the error event arrives.
    bool cancelErrors = false;

private:
    // Turns the event's object into a short name by identity: "top" for the control, "frame" and
    // its index for a frame, and "other" for an object that is neither.
    std::wstring Who(IDispatch* pDisp)
    {
        if (SameObject(pDisp, m_source)) return L"top";
        // Six is a limit of this search: a frame with index 6 or above would be written as
        // "other". The nested page below reaches index 2.
        for (size_t i = 0; i < 6; i++)
            if (SameObject(pDisp, m_fake->FrameBrowser(i))) return L"frame" + std::to_wstring(i);
        return L"other";
    }
    // The reference keeps the source alive until the destructor has disconnected from it.
    CComPtr<IUnknown> m_source;
    // A plain pointer that takes no reference; the tests pass it and the source from the same
    // Create call.
    CFakeWebBrowser* m_fake;
};

// A null document gives empty text, so a frame that has none shows up as a failed comparison
// instead of a crash.
std::wstring UrlOf(IHTMLDocument2* doc)
{
    CComBSTR url;
    if (doc != NULL) doc->get_URL(&url);
    return url.m_str ? url.m_str : L"";
}

// Goes from the page's frames collection to the item at the index, from there to its window and on
// to the document. The index counts within this page alone, unlike the one FrameBrowser takes,
// which runs over the frames of nested pages too. The page itself must not be null.
CComPtr<IHTMLDocument2> FrameDocument(IHTMLDocument2* page, LONG index)
{
    CComPtr<IHTMLFramesCollection2> frames;
    page->get_frames(&frames);
    CComVariant at(index), item;
    frames->item(&at, &item);
    CComQIPtr<IHTMLWindow2> window(item.pdispVal);
    CComPtr<IHTMLDocument2> doc;
    if (window != NULL) window->get_document(&doc);
    return doc;
}

// Registers the pages before it creates the control that loads them, and takes both down in the
// opposite order. A test may register further pages of its own, as the final Clear removes them as
// well.
class FakeFramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The left frame has a name and the right one just an id. The events still give [right] as
        // its target, so the id serves where there is no name.
        testkit::CFakeFixtures::Register(
            kTop, L"<title>Top</title><frameset><frame name=left src='left.html'><frame id=right src='/right.html'>"
                  L"</frameset>");
        testkit::CFakeFixtures::Register(L"http://frames.test/site/left.html", L"<title>Left</title>");
        // The link is relative to the frame's own page: from /right.html, 'inner.html' leads to
        // /inner.html and not into /site/.
        testkit::CFakeFixtures::Register(L"http://frames.test/right.html",
                                         L"<title>Right</title><a id=in href='inner.html'>in</a>");
        testkit::CFakeFixtures::Register(L"http://frames.test/inner.html", L"<title>Inner</title>");
        testkit::CFakeFixtures::Register(L"http://frames.test/other.html", L"<title>Other</title>");
        m_browser = CFakeWebBrowser::Create(&m_fake);
    }
    // The sinks are locals of the test bodies, so they have already disconnected when the control
    // is released here.
    void TearDown() override
    {
        m_browser.Release();
        testkit::CFakeFixtures::Clear();
    }
    // Asks the control anew on each call, because a navigation may have put another document in
    // place of the one seen before.
    CComPtr<IHTMLDocument2> Page()
    {
        CComPtr<IDispatch> disp;
        m_browser->get_Document(&disp);
        return CComQIPtr<IHTMLDocument2>(disp);
    }
    // Starts the top page and pumps messages until its DocumentComplete is logged. Since that
    // event comes after those of the frames, they have loaded too when this returns true. The log
    // is not cleared here, so a second call on the same control would find the first load's entry
    // and return at once.
    bool Load()
    {
        CComVariant url(kTop);
        if (FAILED(m_browser->Navigate2(&url, NULL, NULL, NULL, NULL))) return false;
        return testkit::PumpUntil([&] { return m_fake->m_log->Contains(L"event:DocumentComplete disp " + std::wstring(kTop)); },
                                  10000);
    }

    CFakeWebBrowser* m_fake = nullptr;
    CComPtr<IWebBrowser2> m_browser;
};

TEST_F(FakeFramesTest, EachFrameLoadsItsOwnSrcWithEventsNamingTheFrame)
{
    // The sink is connected before the load, since the list below begins with the page's very
    // first event.
    CFrameSink sink(m_browser, m_fake);
    ASSERT_TRUE(Load());
    // The frames start after the page's own Navigated, one after the other in the order of the
    // markup, and the page completes last. The page has no target, hence the empty brackets.
    const std::vector<std::wstring> expected = {
        L"Before http://frames.test/site/top.html 0 [] top",
        L"Navigated http://frames.test/site/top.html top",
        L"Before http://frames.test/site/left.html 0 [left] frame0",
        L"Navigated http://frames.test/site/left.html frame0",
        L"Complete http://frames.test/site/left.html frame0",
        L"Before http://frames.test/right.html 0 [right] frame1",
        L"Navigated http://frames.test/right.html frame1",
        L"Complete http://frames.test/right.html frame1",
        L"Complete http://frames.test/site/top.html top",
    };
    EXPECT_EQ(expected, sink.events);
    // Each window's onload: the frames' as they complete, the page's before its own completion.
    EXPECT_EQ(3u, m_fake->m_log->Matching(L"page:window onload").size());

    CComPtr<IHTMLDocument2> page = Page();
    CComPtr<IHTMLFramesCollection2> frames;
    ASSERT_EQ(S_OK, page->get_frames(&frames));
    LONG count = 0;
    frames->get_length(&count);
    EXPECT_EQ(2, count);
    CComPtr<IHTMLDocument2> left = FrameDocument(page, 0);
    EXPECT_EQ(L"http://frames.test/site/left.html", UrlOf(left));
    CComPtr<IDispatch> frameDoc;
    // A frame's document can be reached through its browser object and through the page's frames
    // collection; both ways must lead to the same object.
    ASSERT_EQ(S_OK, m_fake->FrameBrowser(0)->get_Document(&frameDoc));
    EXPECT_TRUE(SameObject(frameDoc, left));
    // A frame's window has the page's window above it.
    CComPtr<IHTMLWindow2> window, parent;
    left->get_parentWindow(&window);
    window->get_parent(&parent);
    CComPtr<IHTMLDocument2> parentDoc;
    parent->get_document(&parentDoc);
    EXPECT_EQ(kTop, UrlOf(parentDoc));
    CComPtr<IDispatch> application;
    m_fake->FrameBrowser(1)->get_Application(&application);
    // A frame's browser object answers Application with the control that holds the page, not with
    // itself.
    EXPECT_TRUE(SameObject(application, m_browser));
}

TEST_F(FakeFramesTest, ATargetNamingAFrameOrALinkInsideOneLoadsThatFrameAlone)
{
    ASSERT_TRUE(Load());
    // Connected after the load, so that the list starts with the events of the navigation by
    // target.
    CFrameSink sink(m_browser, m_fake);
    // Counted now and compared at the end: loading frames must not make the page complete again.
    const size_t pageCompletes = m_fake->m_log->Matching(L"event:DocumentComplete disp " + std::wstring(kTop)).size();

    CComVariant other(L"http://frames.test/other.html"), target(L"left");
    // The call goes to the control, but the target's name sends it to frame 0. If no frame were
    // found under that name, a new window would be the usual answer, which is why NewWindow2 must
    // be absent from the log.
    ASSERT_EQ(S_OK, m_browser->Navigate2(&other, NULL, &target, NULL, NULL));
    // A plain load of one frame gives three events, Before, Navigated and Complete, so the third
    // one marks its end.
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.events.size() >= 3; }, 10000));
    const std::vector<std::wstring> byTarget = {L"Before http://frames.test/other.html 0 [left] frame0",
                                                L"Navigated http://frames.test/other.html frame0",
                                                L"Complete http://frames.test/other.html frame0"};
    EXPECT_EQ(byTarget, sink.events);
    EXPECT_EQ(L"http://frames.test/other.html", UrlOf(FrameDocument(Page(), 0)));
    EXPECT_FALSE(m_fake->m_log->Contains(L"event:NewWindow2"));

    // A link inside the right frame.
    sink.events.clear();
    CComQIPtr<IHTMLDocument3> right(FrameDocument(Page(), 1));
    CComPtr<IHTMLElement> link;
    right->getElementById(CComBSTR(L"in"), &link);
    ASSERT_TRUE(link != NULL);
    EXPECT_TRUE(m_fake->Click(link));
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.events.size() >= 3; }, 10000));
    // The click gives flags of 64 where Navigate2 gave 0, and the target is the name of the frame
    // that holds the link, though the link names none.
    EXPECT_EQ(L"Before http://frames.test/inner.html 64 [right] frame1", sink.events[0]);
    EXPECT_EQ(L"Complete http://frames.test/inner.html frame1", sink.events[2]);
    EXPECT_EQ(L"http://frames.test/inner.html", UrlOf(FrameDocument(Page(), 1)));

    // The frame's own browser object navigates it too; the page itself stays.
    sink.events.clear();
    CComVariant back(L"http://frames.test/right.html");
    // No target is passed here, since the object called is itself the frame's.
    ASSERT_EQ(S_OK, m_fake->FrameBrowser(1)->Navigate2(&back, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.events.size() >= 3; }, 10000));
    EXPECT_EQ(L"Complete http://frames.test/right.html frame1", sink.events[2]);
    EXPECT_EQ(pageCompletes, m_fake->m_log->Matching(L"event:DocumentComplete disp " + std::wstring(kTop)).size());
    EXPECT_EQ(kTop, UrlOf(Page()));
}

// Here the pages come from a server on the loopback address instead of the fixtures, so the
// frame's src has to be resolved against the server's address and fetched by a request of its own.
TEST(FakeFramesHttpTest, AFrameOfAPageServedOverHttpLoadsOverHttpToo)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/page.html", testkit::HttpResponse::Text(200, "<title>Served</title><iframe name=ad src='frame.html'></iframe>"));
    server.Route("/frame.html", testkit::HttpResponse::Text(200, "<title>Framed</title><p id=x>inside"));
    CFakeWebBrowser* fake = nullptr;
    CComPtr<IWebBrowser2> browser = CFakeWebBrowser::Create(&fake);
    CComVariant url(server.Url("/page.html").c_str());
    ASSERT_EQ(S_OK, browser->Navigate2(&url, NULL, NULL, NULL, NULL));
    const std::wstring page = server.Url("/page.html");
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DocumentComplete disp " + page); }, 15000));
    // The page's completion follows the frame's, so the count is final by now; a frame loaded
    // twice would give 2.
    EXPECT_EQ(1u, server.RequestCount("/frame.html"));
    CComPtr<IDispatch> disp;
    browser->get_Document(&disp);
    CComQIPtr<IHTMLDocument2> doc(disp);
    CComPtr<IHTMLDocument2> frame = FrameDocument(doc, 0);
    EXPECT_EQ(server.Url("/frame.html"), UrlOf(frame));
    CComBSTR title;
    frame->get_title(&title);
    EXPECT_STREQ(L"Framed", title);
}

std::wstring TitleOf(IHTMLDocument2* doc)
{
    CComBSTR title;
    if (doc != NULL) doc->get_title(&title);
    return title.m_str ? title.m_str : L"";
}

// A frame whose page has frames completes after them, so loading goes depth first: outer starts,
// inner loads in full, outer completes, and side begins after that. The rest of the test walks the
// nested windows and then navigates the frames one at a time.
TEST_F(FakeFramesTest, AFramesPageWithFramesLoadsThemBeforeItCompletesEachNamingItsOwnFrame)
{
    const wchar_t kNested[] = L"http://frames.test/nested/top.html";
    testkit::CFakeFixtures::Register(
        kNested, L"<title>Nested</title><frameset><frame name=outer src='outer.html'><frame name=side src='side.html'>"
                 L"</frameset>");
    // Each address is resolved against the page that holds it: 'deep/inner.html' in
    // /nested/outer.html gives /nested/deep/inner.html, and 'next.html' in that page gives
    // /nested/deep/next.html.
    testkit::CFakeFixtures::Register(L"http://frames.test/nested/outer.html",
                                     L"<title>Outer</title><frameset><frame name=inner src='deep/inner.html'></frameset>");
    testkit::CFakeFixtures::Register(L"http://frames.test/nested/deep/inner.html",
                                     L"<title>Inner</title><a id=on href='next.html'>on</a>");
    testkit::CFakeFixtures::Register(L"http://frames.test/nested/deep/next.html", L"<title>Next</title>");
    testkit::CFakeFixtures::Register(L"http://frames.test/nested/side.html", L"<title>Side</title>");
    CFrameSink sink(m_browser, m_fake);
    CComVariant url(kNested);
    ASSERT_EQ(S_OK, m_browser->Navigate2(&url, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(testkit::PumpUntil(
        [&] { return m_fake->m_log->Contains(L"event:DocumentComplete disp " + std::wstring(kNested)); }, 10000));
    // The indexes do not follow the order of loading. The page's own two frames take 0 and 1
    // before either loads, so the inner frame gets 2 although it starts before side.
    const std::vector<std::wstring> expected = {
        L"Before http://frames.test/nested/top.html 0 [] top",
        L"Navigated http://frames.test/nested/top.html top",
        L"Before http://frames.test/nested/outer.html 0 [outer] frame0",
        L"Navigated http://frames.test/nested/outer.html frame0",
        L"Before http://frames.test/nested/deep/inner.html 0 [inner] frame2",
        L"Navigated http://frames.test/nested/deep/inner.html frame2",
        L"Complete http://frames.test/nested/deep/inner.html frame2",
        L"Complete http://frames.test/nested/outer.html frame0",
        L"Before http://frames.test/nested/side.html 0 [side] frame1",
        L"Navigated http://frames.test/nested/side.html frame1",
        L"Complete http://frames.test/nested/side.html frame1",
        L"Complete http://frames.test/nested/top.html top",
    };
    EXPECT_EQ(expected, sink.events);
    // One onload for each window: the page, outer, inner and side.
    EXPECT_EQ(4u, m_fake->m_log->Matching(L"page:window onload").size());

    // The inner page sits in the outer page's frames; its window's parent is the outer page's,
    // its top the page's.
    CComPtr<IHTMLDocument2> outer = FrameDocument(Page(), 0);
    ASSERT_TRUE(outer != NULL);
    // Index 0 here is the first frame of the outer page; the same frame is number 2 to
    // FrameBrowser.
    CComPtr<IHTMLDocument2> inner = FrameDocument(outer, 0);
    ASSERT_TRUE(inner != NULL);
    EXPECT_EQ(L"Inner", TitleOf(inner));
    CComPtr<IDispatch> innerFromBrowser;
    ASSERT_EQ(S_OK, m_fake->FrameBrowser(2)->get_Document(&innerFromBrowser));
    EXPECT_TRUE(SameObject(innerFromBrowser, inner));
    // From the inner window, parent goes up one level to Outer, while top goes all the way to
    // Nested. With a single level of frames the two would be the same window.
    CComPtr<IHTMLWindow2> window, parent, top;
    inner->get_parentWindow(&window);
    window->get_parent(&parent);
    window->get_top(&top);
    CComPtr<IHTMLDocument2> parentDoc, topDoc;
    parent->get_document(&parentDoc);
    top->get_document(&topDoc);
    EXPECT_EQ(L"Outer", TitleOf(parentDoc));
    EXPECT_EQ(L"Nested", TitleOf(topDoc));

    // A link in the inner frame, and a target naming it, load that frame alone.
    sink.events.clear();
    CComQIPtr<IHTMLDocument3> inner3(inner);
    CComPtr<IHTMLElement> link;
    inner3->getElementById(CComBSTR(L"on"), &link);
    ASSERT_TRUE(link != NULL);
    EXPECT_TRUE(m_fake->Click(link));
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.events.size() >= 3; }, 10000));
    const std::vector<std::wstring> byLink = {L"Before http://frames.test/nested/deep/next.html 64 [inner] frame2",
                                              L"Navigated http://frames.test/nested/deep/next.html frame2",
                                              L"Complete http://frames.test/nested/deep/next.html frame2"};
    EXPECT_EQ(byLink, sink.events);
    // The documents are looked up again from the page down, because the inner pointer taken above
    // still refers to the page that was there before the click.
    EXPECT_EQ(L"Next", TitleOf(FrameDocument(FrameDocument(Page(), 0), 0)));
    sink.events.clear();
    CComVariant back(L"http://frames.test/nested/deep/inner.html"), target(L"inner");
    // The control finds the target by name two levels down, not just among the page's direct
    // frames.
    ASSERT_EQ(S_OK, m_browser->Navigate2(&back, NULL, &target, NULL, NULL));
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.events.size() >= 3; }, 10000));
    EXPECT_EQ(L"Complete http://frames.test/nested/deep/inner.html frame2", sink.events[2]);

    // The outer frame goes elsewhere: the frame inside its old page goes with that page.
    sink.events.clear();
    CComVariant plain(L"http://frames.test/other.html");
    ASSERT_EQ(S_OK, m_fake->FrameBrowser(0)->Navigate2(&plain, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.events.size() >= 3; }, 10000));
    EXPECT_EQ(L"Complete http://frames.test/other.html frame0", sink.events[2]);
    CComVariant again(L"http://frames.test/nested/deep/next.html");
    // Frame 2 belonged to the outer page that has just been replaced. Its browser object can still
    // be called, but it has no place left to load into and answers E_FAIL.
    EXPECT_EQ(E_FAIL, m_fake->FrameBrowser(2)->Navigate2(&again, NULL, NULL, NULL, NULL));
    EXPECT_EQ(3u, sink.events.size());
    EXPECT_EQ(L"Nested", TitleOf(Page()));
}

// A page with one good and one failing frame is loaded twice, with the error left alone and with
// it cancelled. In both rounds the page itself completes and the good frame keeps its document.
TEST(FakeFramesHttpTest, AFramesFailedAnswerGivesNavigateErrorNamingTheFrameThenAnErrorPageUnlessCancelled)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/two.html", testkit::HttpResponse::Text(
                                  200, "<title>Two</title><iframe name=good src='ok.html'></iframe>"
                                       "<iframe name=bad src='missing.html'></iframe>"));
    server.Route("/ok.html", testkit::HttpResponse::Text(200, "<title>Fine</title>"));
    // The answer has a body of its own, but the frame does not show it: the address checked at the
    // end is the error page's or about:blank.
    server.Route("/missing.html", testkit::HttpResponse::Text(404, "<title>Gone</title>"));
    const std::wstring page = server.Url("/two.html");
    const std::wstring missing = server.Url("/missing.html");
    // Each round has a new control and so a fresh log, in which the wait for the page's completion
    // cannot find the round before.
    for (bool cancel : {false, true})
    {
        CFakeWebBrowser* fake = nullptr;
        CComPtr<IWebBrowser2> browser = CFakeWebBrowser::Create(&fake);
        CFrameSink sink(browser, fake);
        sink.cancelErrors = cancel;
        CComVariant url(page.c_str());
        ASSERT_EQ(S_OK, browser->Navigate2(&url, NULL, NULL, NULL, NULL));
        ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DocumentComplete disp " + page); },
                                       15000));
        std::vector<std::wstring> expected = {
            L"Before " + page + L" 0 [] top",
            L"Navigated " + page + L" top",
            L"Before " + server.Url("/ok.html") + L" 0 [good] frame0",
            L"Navigated " + server.Url("/ok.html") + L" frame0",
            L"Complete " + server.Url("/ok.html") + L" frame0",
            L"Before " + missing + L" 0 [bad] frame1",
            L"Error " + missing + L" [bad] 404 frame1",
        };
        // Left alone, the error leads to a built-in page that gets Navigated and Complete under
        // its own address, without a Before. Cancelled, the frame has no further events and stays
        // on about:blank.
        if (!cancel)
        {
            expected.push_back(L"Navigated res://ieframe.dll/http_404.htm frame1");
            expected.push_back(L"Complete res://ieframe.dll/http_404.htm frame1");
        }
        expected.push_back(L"Complete " + page + L" top");
        EXPECT_EQ(expected, sink.events) << "cancel " << cancel;
        CComPtr<IDispatch> disp;
        browser->get_Document(&disp);
        CComQIPtr<IHTMLDocument2> doc(disp);
        EXPECT_EQ(cancel ? L"about:blank" : L"res://ieframe.dll/http_404.htm", UrlOf(FrameDocument(doc, 1)));
        EXPECT_EQ(L"Fine", TitleOf(FrameDocument(doc, 0)));
    }
}

TEST(FakeFramesHttpTest, AFrameNavigatedWithPostDataAndHeadersSendsThemInItsRequest)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/holder.html", testkit::HttpResponse::Text(200, "<iframe name=form src='start.html'></iframe>"));
    server.Route("/start.html", testkit::HttpResponse::Text(200, "<title>Start</title>"));
    server.Route("/echo", testkit::HttpResponse::Echo());
    CFakeWebBrowser* fake = nullptr;
    CComPtr<IWebBrowser2> browser = CFakeWebBrowser::Create(&fake);
    const std::wstring page = server.Url("/holder.html");
    CComVariant url(page.c_str());
    ASSERT_EQ(S_OK, browser->Navigate2(&url, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(
        testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DocumentComplete disp " + page); }, 15000));

    // Through the frame's own object, and through the control with the frame's name as target.
    for (bool byTarget : {false, true})
    {
        // The two bodies differ, so the second round cannot pass on the request left by the first.
        const std::string body = byTarget ? "name=target" : "name=frame";
        // Navigate2 takes post data as an array of bytes. It is exactly as long as the text, 10
        // bytes for "name=frame" and 11 for "name=target", without a closing zero.
        SAFEARRAY* psa = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(body.size()));
        ASSERT_TRUE(psa != NULL);
        void* data = NULL;
        ::SafeArrayAccessData(psa, &data);
        memcpy(data, body.data(), body.size());
        ::SafeArrayUnaccessData(psa);
        CComVariant post;
        // With the type and the pointer set by hand the variant owns the array and frees it at the
        // end of the round, so psa must not be destroyed separately.
        post.vt = VT_ARRAY | VT_UI1;
        post.parray = psa;
        // Each header line ends in \r\n, the last one too. The second header serves just to be
        // found again in the server's record.
        CComVariant echo(server.Url("/echo").c_str()), target(L"form"),
            headers(L"Content-Type: application/x-www-form-urlencoded\r\nX-Frame-Test: yes\r\n");
        // The log and the server's record last over both rounds, so the checks below look for
        // growth: in the second round an entry for /echo is already there.
        const size_t before = server.RequestCount("/echo");
        const size_t completes = fake->m_log->Matching(L"event:DocumentComplete disp " + server.Url("/echo")).size();
        if (byTarget)
            ASSERT_EQ(S_OK, browser->Navigate2(&echo, NULL, &target, &post, &headers));
        else
            ASSERT_EQ(S_OK, fake->FrameBrowser(0)->Navigate2(&echo, NULL, NULL, &post, &headers));
        ASSERT_TRUE(testkit::PumpUntil(
            [&] {
                return fake->m_log->Matching(L"event:DocumentComplete disp " + server.Url("/echo")).size() > completes;
            },
            15000))
            << "by target " << byTarget;
        // Exactly one new request also means that the last one on record is this round's.
        ASSERT_EQ(before + 1, server.RequestCount("/echo"));
        const testkit::HttpRequestRecord request = server.Requests().back();
        EXPECT_EQ("POST", request.method) << "by target " << byTarget;
        EXPECT_EQ(body, request.body) << "by target " << byTarget;
        EXPECT_EQ("yes", request.Header("X-Frame-Test")) << "by target " << byTarget;
        // The frame shows the answer; the page stays.
        CComPtr<IDispatch> disp;
        browser->get_Document(&disp);
        CComQIPtr<IHTMLDocument2> doc(disp);
        EXPECT_EQ(server.Url("/echo"), UrlOf(FrameDocument(doc, 0)));
        EXPECT_EQ(page, UrlOf(doc));
    }
}

} // namespace

} // namespace fake_frames_tests
