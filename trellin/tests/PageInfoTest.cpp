/*
 * Runs CPageInfo::Refresh on the test thread against a loopback server, so scenes, errors and
 * requests can be checked without a worker or an owner. Refresh goes through the sources in order:
 * one without an address is taken over as it is, while one with an address is asked with the query
 * from BuildQuery and replaced by the scenes of its reply. The page must be marked as running
 * first, or Refresh yields nothing. The last test needs no server and covers reading, copying and
 * saving the page element.
 */
#include <gtest/gtest.h>
#include "PageTestSupport.h"
#include "TestOwner.h"
#include <page/PageInfo.h>
#include <LoopbackHttpServer.h>

using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CPageXMLException;
using tolmarch::trellin::CScene;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;
using trellintest::Element;

namespace {

// Makes a source that Refresh has to fetch, as opposed to a fixed scene without an address.
CScene Source(const std::wstring& url)
{
    CScene scene;
    scene.SetSourceURL(url.c_str());
    return scene;
}

// Writes each scene as title, # and number, such as a1#11, so one comparison covers content, order
// and numbering. The const_cast is there to call GetTitle on the list's const scenes; only the
// text is read.
std::string Titles(const CPageBase::SceneList& scenes)
{
    std::string s;
    for (const CScene& scene : scenes)
        s += trellintest::Narrow(const_cast<CScene&>(scene).GetTitle()->GetText()) + "#" +
             std::to_string(scene.GetNumber()) + "|";
    return s;
}

} // namespace

// Numbering starts at the third argument of Refresh and runs on across the sources. From 10, the
// fixed scene gets 10, the scenes of /a get 11 and 12, and those of /b get 13 and 14. The result
// is the number of scenes delivered.
TEST(PageInfo, FixedScenesAndTwoRepliesOfTwoGiveFiveNumberedScenes)
{
    LoopbackHttpServer server;
    server.Route("/a", HttpResponse::Text(200, "<scenes><scene><title>a1</title></scene><scene><title>a2</title>"
                                               "</scene></scenes>"));
    server.Route("/b", HttpResponse::Text(200, "<scenes><scene><title>b1</title></scene><scene><title>b2</title>"
                                               "</scene></scenes>"));
    CPageInfo page;
    page.SetRunning(TRUE);
    CScene fixed;
    fixed.SetTitle(L"f", NULL, NULL, NULL, NULL);
    page.AddSource(fixed);
    page.AddSource(Source(server.Url("/a")));
    page.AddSource(Source(server.Url("/b")));
    CPageBase::SceneList scenes;
    CPageXMLException error;
    EXPECT_EQ(5, page.Refresh(page.GetSources(), scenes, 10, &error));
    EXPECT_EQ("f#10|a1#11|a2#12|b1#13|b2#14|", Titles(scenes));
    EXPECT_EQ(0, error.GetErrorCode());
    // Reply scenes resolve their links against the query that brought them.
    EXPECT_EQ(0, scenes.back().GetBaseURL().Find(server.Url("/b").c_str()));

    // Once the page is no longer running, even the fixed scene, which needs no request, is left
    // out.
    page.SetRunning(FALSE);
    scenes.clear();
    EXPECT_EQ(0, page.Refresh(page.GetSources(), scenes, 0, &error));
}

// Compares the query with the text from BuildQuery and, for the row without colours, with what the
// server received. The settings follow in a fixed order, joined by & when the address already has
// a query such as x=1. The # of a colour is escaped as %23, and #FF0000 is sent by its name, red.
TEST(PageInfo, TheQueryCarriesTheSceneSettingsAsTable)
{
    LoopbackHttpServer server;
    server.Route("/q", HttpResponse::Text(200, "<scene><title>x</title></scene>"));
    struct Row
    {
        std::string path;
        const wchar_t* bg;
        const wchar_t* fg;
        int amount, delay, level;
        std::string query;
    };
    const Row rows[] = {
        {"/q", NULL, NULL, 0, 0, 3, "/q?bgcolor=&fgcolor=&scrollamount=0&scrolldelay=0&scrolllevel=3&type=xml&agent=toolbar"},
        {"/q?x=1", L"red", L"#123456", 3, 4, 2,
         "/q?x=1&bgcolor=red&fgcolor=%23123456&scrollamount=3&scrolldelay=4&scrolllevel=2&type=xml&agent=toolbar"},
        {"/q", L"#FF0000", L"black", 1, 2, 5,
         "/q?bgcolor=red&fgcolor=black&scrollamount=1&scrolldelay=2&scrolllevel=5&type=xml&agent=toolbar"},
    };
    // BuildQuery returns a complete address while the rows hold only path and query, so the origin
    // is put in front for the comparison.
    const std::string origin = trellintest::Narrow(server.Url("").c_str());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.query);
        CPageInfo page;
        page.SetRunning(TRUE);
        CScene source = Source(server.Url(row.path));
        // A null colour leaves the source untouched, and the query then carries the parameter with
        // nothing after the equals sign.
        if (row.bg)
            source.SetBgColorText(row.bg);
        if (row.fg)
            source.SetFgColorText(row.fg);
        source.SetScrollAmount(row.amount);
        source.SetScrollDelay(row.delay);
        source.SetScrollLevel(row.level);
        EXPECT_EQ(origin + row.query, trellintest::Narrow(page.BuildQuery(source)));
        page.AddSource(source);
        const size_t before = server.RequestCount();
        CPageBase::SceneList scenes;
        EXPECT_EQ(1, page.Refresh(page.GetSources(), scenes, 0, NULL));
        // The server and its counter are shared by all rows, so each is measured against the count
        // taken just before it.
        ASSERT_EQ(before + 1, server.RequestCount());
        if (!row.fg) {
            EXPECT_EQ(row.query, server.Requests().back().target);
        }
    }
}

// A scene in a reply may name a further address in scene-xml. Its reply is fetched and its scenes
// take the place of the naming scene, which gives o1, i1, i2 with numbers 0 to 2. The reply's
// method attribute passes to the page. A reply whose root is feed adds nothing and is no error:
// with no error record given, a failure would have thrown.
TEST(PageInfo, RepliesSetTheMethodAndNestedRepliesTakeTheirPlace)
{
    LoopbackHttpServer server;
    const std::string inner = trellintest::Narrow(server.Url("/inner").c_str());
    server.Route("/outer", HttpResponse::Text(200, "<scenes method='pause'><scene><title>o1</title></scene>"
                                                   "<scene><scene-xml>" + inner + "</scene-xml></scene></scenes>"));
    server.Route("/inner", HttpResponse::Text(200, "<scenes><scene><title>i1</title></scene><scene><title>i2"
                                                   "</title></scene></scenes>"));
    const std::string self = trellintest::Narrow(server.Url("/self").c_str());
    server.Route("/self", HttpResponse::Text(200, "<scenes><scene><title>s</title></scene><scene><scene-xml>" +
                                                      self + "</scene-xml></scene></scenes>"));
    server.Route("/other", HttpResponse::Text(200, "<feed><scene><title>no</title></scene></feed>"));

    CPageInfo page;
    page.SetRunning(TRUE);
    page.AddSource(Source(server.Url("/outer")));
    page.AddSource(Source(server.Url("/other")));
    CPageBase::SceneList scenes;
    EXPECT_EQ(3, page.Refresh(page.GetSources(), scenes, 0, NULL));
    EXPECT_EQ("o1#0|i1#1|i2#2|", Titles(scenes));
    EXPECT_EQ(CPageBase::MethodPause, page.GetMethod());

    // A reply that names itself is asked once in a refresh.
    CPageInfo selfPage;
    selfPage.SetRunning(TRUE);
    selfPage.AddSource(Source(server.Url("/self")));
    scenes.clear();
    // Only s remains, because the scene that names the address is not delivered itself.
    EXPECT_EQ(1, selfPage.Refresh(selfPage.GetSources(), scenes, 0, NULL));
    EXPECT_EQ(1u, server.RequestCount("/self"));

    // A chain of replies, each naming the next, is followed a fixed number of times, then left.
    const int length = CPageBase::MaxReplyDepth + 3;
    // Each reply has one scene of its own and a link to the next. There are three more replies
    // than the limit, so it is the limit and not the end of the chain that stops the refresh.
    for (int i = 0; i < length; ++i)
    {
        const std::string next = trellintest::Narrow(server.Url("/c" + std::to_string(i + 1)).c_str());
        server.Route("/c" + std::to_string(i), HttpResponse::Text(200, "<scenes><scene><title>c</title></scene>"
                                                                       "<scene><scene-xml>" + next +
                                                                       "</scene-xml></scene></scenes>"));
    }
    CPageInfo chainPage;
    chainPage.SetRunning(TRUE);
    chainPage.AddSource(Source(server.Url("/c0")));
    scenes.clear();
    const size_t before = server.RequestCount();
    // Each reply that is followed adds one scene, so scenes and requests both equal the limit.
    EXPECT_EQ((int)CPageBase::MaxReplyDepth, chainPage.Refresh(chainPage.GetSources(), scenes, 0, NULL));
    EXPECT_EQ((size_t)CPageBase::MaxReplyDepth, server.RequestCount() - before);
}

// Covers a reply that breaks off, an address without a route and a reply with a DOCTYPE. Given an
// error record, Refresh notes the failure and goes on to the next source; without one, the failure
// leaves Refresh as an exception.
TEST(PageInfo, FailedRepliesGoToTheErrorRecordOrAreThrown)
{
    LoopbackHttpServer server;
    server.Route("/broken", HttpResponse::Text(200, "<scenes><scene>"));
    server.Route("/doctype", HttpResponse::Text(200, "<!DOCTYPE scenes SYSTEM 'x.dtd'><scenes/>"));
    for (const char* path : {"/broken", "/missing", "/doctype"})
    {
        SCOPED_TRACE(path);
        CPageInfo page;
        page.SetRunning(TRUE);
        page.AddSource(Source(server.Url(path)));
        // Has no address and so cannot fail; it is the one scene counted below.
        CScene fixed;
        page.AddSource(fixed);
        CPageBase::SceneList scenes;
        CPageXMLException error;
        EXPECT_EQ(1, page.Refresh(page.GetSources(), scenes, 0, &error));   // the next source still comes
        EXPECT_NE(0, error.GetErrorCode());
        scenes.clear();
        EXPECT_THROW(page.Refresh(page.GetSources(), scenes, 0, NULL), CPageXMLException);
    }
}

// The method is given three times, as the attribute none, as scrollmethod pause and on the scenes
// element as flows, and the attribute wins. The scene inside the scenes element counts like the
// two beside it, which makes 3 sources. Loading appends, so a second load of the same element
// makes 6.
TEST(PageInfo, ReadsItsElementAddingToTheSources)
{
    const char* xml = "<page type='news' method='none'><refresh-time>45</refresh-time><scrollmethod>pause"
                      "</scrollmethod><scenes method='flows'><scene><title>inner</title></scene></scenes>"
                      "<scene><title>a</title></scene><scene><title>b</title></scene></page>";
    CPageInfo page;
    ASSERT_TRUE(page.LoadFromXml(Element(xml)));
    EXPECT_EQ(45, page.GetRefresh());
    EXPECT_EQ(CPageBase::MethodNone, page.GetMethod());   // the element's own attributes win
    EXPECT_EQ(CString(L"news"), page.GetType());
    EXPECT_EQ(3, page.GetSourceCount());
    ASSERT_TRUE(page.LoadFromXml(Element(xml)));
    EXPECT_EQ(6, page.GetSourceCount());
    CPageInfo copy(page);
    EXPECT_EQ(CString(L"news"), copy.GetType());
    EXPECT_EQ(6, copy.GetSourceCount());

    IXMLDOMDocumentPtr doc = trellintest::Document("<x/>");
    // Settings are saved in one form whatever form they were read in: type stays an attribute, and
    // neither refresh-time nor a scenes wrapper is written.
    const std::string saved = trellintest::Xml(page.SaveToXml(doc));
    EXPECT_NE(std::string::npos, saved.find("type=\"news\"")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("refresh-time")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("<scenes")) << saved;
}
