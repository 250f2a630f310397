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

using testkit::CFakeWebBrowser;

namespace {

const wchar_t kTop[] = L"http://frames.test/site/top.html";

_ATL_FUNC_INFO kBeforeNavigate2 = {CC_STDCALL, VT_EMPTY, 7,
                                   {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                    VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO kDispVariant = {CC_STDCALL, VT_EMPTY, 2, {VT_DISPATCH, VT_BYREF | VT_VARIANT}};

std::wstring Text(const VARIANT* v)
{
    while (v != NULL && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    CComVariant s;
    if (v == NULL || FAILED(s.ChangeType(VT_BSTR, v))) return L"?";
    return s.bstrVal ? s.bstrVal : L"";
}

bool SameObject(IUnknown* a, IUnknown* b)
{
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
    BEGIN_SINK_MAP(CFrameSink)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &kBeforeNavigate2)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispVariant)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, &kDispVariant)
    END_SINK_MAP()

    CFrameSink(IUnknown* source, CFakeWebBrowser* fake) : m_source(source), m_fake(fake) { DispEventAdvise(source); }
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

    std::vector<std::wstring> events;

private:
    std::wstring Who(IDispatch* pDisp)
    {
        if (SameObject(pDisp, m_source)) return L"top";
        for (size_t i = 0; i < 4; i++)
            if (SameObject(pDisp, m_fake->FrameBrowser(i))) return L"frame" + std::to_wstring(i);
        return L"other";
    }
    CComPtr<IUnknown> m_source;
    CFakeWebBrowser* m_fake;
};

std::wstring UrlOf(IHTMLDocument2* doc)
{
    CComBSTR url;
    if (doc != NULL) doc->get_URL(&url);
    return url.m_str ? url.m_str : L"";
}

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

class FakeFramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(
            kTop, L"<title>Top</title><frameset><frame name=left src='left.html'><frame id=right src='/right.html'>"
                  L"</frameset>");
        testkit::CFakeFixtures::Register(L"http://frames.test/site/left.html", L"<title>Left</title>");
        testkit::CFakeFixtures::Register(L"http://frames.test/right.html",
                                         L"<title>Right</title><a id=in href='inner.html'>in</a>");
        testkit::CFakeFixtures::Register(L"http://frames.test/inner.html", L"<title>Inner</title>");
        testkit::CFakeFixtures::Register(L"http://frames.test/other.html", L"<title>Other</title>");
        m_browser = CFakeWebBrowser::Create(&m_fake);
    }
    void TearDown() override
    {
        m_browser.Release();
        testkit::CFakeFixtures::Clear();
    }
    CComPtr<IHTMLDocument2> Page()
    {
        CComPtr<IDispatch> disp;
        m_browser->get_Document(&disp);
        return CComQIPtr<IHTMLDocument2>(disp);
    }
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
    CFrameSink sink(m_browser, m_fake);
    ASSERT_TRUE(Load());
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
    EXPECT_TRUE(SameObject(application, m_browser));
}

TEST_F(FakeFramesTest, ATargetNamingAFrameOrALinkInsideOneLoadsThatFrameAlone)
{
    ASSERT_TRUE(Load());
    CFrameSink sink(m_browser, m_fake);
    const size_t pageCompletes = m_fake->m_log->Matching(L"event:DocumentComplete disp " + std::wstring(kTop)).size();

    CComVariant other(L"http://frames.test/other.html"), target(L"left");
    ASSERT_EQ(S_OK, m_browser->Navigate2(&other, NULL, &target, NULL, NULL));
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
    EXPECT_EQ(L"Before http://frames.test/inner.html 64 [right] frame1", sink.events[0]);
    EXPECT_EQ(L"Complete http://frames.test/inner.html frame1", sink.events[2]);
    EXPECT_EQ(L"http://frames.test/inner.html", UrlOf(FrameDocument(Page(), 1)));

    // The frame's own browser object navigates it too; the page itself stays.
    sink.events.clear();
    CComVariant back(L"http://frames.test/right.html");
    ASSERT_EQ(S_OK, m_fake->FrameBrowser(1)->Navigate2(&back, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.events.size() >= 3; }, 10000));
    EXPECT_EQ(L"Complete http://frames.test/right.html frame1", sink.events[2]);
    EXPECT_EQ(pageCompletes, m_fake->m_log->Matching(L"event:DocumentComplete disp " + std::wstring(kTop)).size());
    EXPECT_EQ(kTop, UrlOf(Page()));
}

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

} // namespace
