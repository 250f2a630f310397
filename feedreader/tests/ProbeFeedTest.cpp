// The subscription probe against the loopback server: real downloads, redirects, failures, and
// documents that try to make the reader fetch something else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeedFixtures.h"
#include "FeedSiteParser.h"
#include "LoopbackHttpServer.h"
#include "Patience.h"
#include "TestXml.h"

namespace {

// Runs one complete probe in its constructor, with a site and parser of its own, so a test names
// an address and then reads the outcome.
struct Probe
{
    CFeedSite site;
    std::vector<CFeedItem> items;
    int result = -2;
    __time64_t before = 0, after = 0;

    explicit Probe(const std::wstring& url)
    {
        site.SetFeedUrl(url.c_str());
        site.SetState(CFeedSite::StateRead);
        CFeedSiteParser parser;
        // The two clock readings bracket the call, giving the range the site's registration date
        // must fall in after a success.
        before = _time64(NULL);
        result = parser.ProbeFeed(&site, &items);
        after = _time64(NULL);
    }
};

// Swaps only the first occurrence and returns the text unchanged when there is none.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Gives each address a fresh probe and checks the whole outcome: a failure must leave the failed
// state, a zero date and no items.
TEST(ProbeFeedTest, FeedsAndFailures)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, feedtest::kAtom10Feed));
    server.Route("/empty", testkit::HttpResponse::Text(200, "<rss version='2.0'><channel><title>E</title></channel></rss>"));
    server.Route("/moved", testkit::HttpResponse::Redirect(302, "/feed"));
    server.Route("/text", testkit::HttpResponse::Text(200, "this is no feed"));
    server.Route("/html", testkit::HttpResponse::Text(200, "<html><body>page</body></html>"));
    // A feed as the body, but under an error status: the probe has to fail in spite of it.
    server.Route("/error", testkit::HttpResponse::Text(500, feedtest::kRss20Feed));

    // The number outlives the inner server, which is destroyed at the end of the block, so no
    // server of this test answers there.
    unsigned short closedPort = 0;
    {
        testkit::LoopbackHttpServer gone;
        closedPort = gone.Port();
    }
    const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(closedPort) + L"/feed";

    const struct { const char* name; std::wstring url; int result; size_t items; } cases[] = {
        { "feed", server.Url("/feed"), 0, 2 },
        { "empty feed", server.Url("/empty"), 0, 0 },
        { "redirect", server.Url("/moved"), 0, 2 },
        { "404", server.Url("/missing"), -1, 0 },
        { "server error with a feed body", server.Url("/error"), -1, 0 },
        { "not XML", server.Url("/text"), -1, 0 },
        { "not a feed", server.Url("/html"), -1, 0 },
        { "refused port", refused, -1, 0 },
        { "no address", L"", -1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(c.url);
        EXPECT_EQ(c.result, probe.result);
        EXPECT_EQ(c.items, probe.items.size());
        if (c.result == 0) {
            EXPECT_EQ(1, probe.site.GetState());
            EXPECT_EQ((int)c.items, probe.site.GetUnreadCount());
            EXPECT_EQ((int)c.items, probe.site.GetAllCount());
            EXPECT_TRUE(feedtest::IsAboutNow(probe.site.GetRegistDate(), probe.before, probe.after));
            EXPECT_FALSE(probe.site.GetTitle().IsEmpty());
        } else {
            EXPECT_EQ(3, probe.site.GetState());
            EXPECT_EQ(0, probe.site.GetRegistDate().GetTime());
            EXPECT_EQ(0, probe.site.GetAllCount());
        }
    }
}

// The DTD and entity addresses lead back to the test's own server, so its counts show whether
// parsing fetched them. Merely naming a DTD must not make a feed fail; needing something from it
// must.
TEST(ProbeFeedTest, NothingNamedByTheDocumentIsFetched)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const std::string dtdUrl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/rss-0.91.dtd";
    server.Route("/rss-0.91.dtd", testkit::HttpResponse::Text(200, "<!ENTITY nbsp \"&#160;\">"));
    server.Route("/secret", testkit::HttpResponse::Text(200, "secret"));
    server.Route("/old", testkit::HttpResponse::Text(200, Replace(feedtest::kRss091WithDoctype, "%DTD%", dtdUrl)));
    // nbsp is declared only in the external DTD. As that must not be fetched, the reference has no
    // definition and the probe fails.
    server.Route("/nbsp", testkit::HttpResponse::Text(200,
        "<!DOCTYPE rss SYSTEM \"" + dtdUrl + "\"><rss version='0.91'><channel><title>a&nbsp;b</title>"
        "</channel></rss>"));
    server.Route("/external", testkit::HttpResponse::Text(200,
        "<?xml version='1.0'?><!DOCTYPE rss [<!ENTITY e SYSTEM \"http://127.0.0.1:" + std::to_string(server.Port()) +
        "/secret\">]><rss version='2.0'><channel><title>&e;</title></channel></rss>"));
    // The parameter entity is used inside the DOCTYPE itself, so a parser that resolved it would
    // fetch before reaching the first element.
    server.Route("/parameter", testkit::HttpResponse::Text(200,
        "<!DOCTYPE rss [<!ENTITY % p SYSTEM \"http://127.0.0.1:" + std::to_string(server.Port()) +
        "/secret\"> %p;]><rss version='2.0'><channel><title>t</title></channel></rss>"));
    // Each entity repeats the one before it ten times: a is 10 characters, b 100, c 1,000, and so
    // on up to 100,000,000 for h in the title.
    server.Route("/bomb", testkit::HttpResponse::Text(200,
        "<!DOCTYPE rss [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
        "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
        "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
        "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
        "<rss version='2.0'><channel><title>&h;</title></channel></rss>"));

    {
        Probe probe(server.Url("/old"));
        EXPECT_EQ(0, probe.result);
        EXPECT_EQ(1, probe.site.GetState());
        EXPECT_EQ(CString(L"Old & gold"), probe.site.GetTitle());
        EXPECT_EQ(CString(L"Caf\u00E9"), probe.site.GetDescription());
        ASSERT_EQ(1u, probe.items.size());
        EXPECT_EQ(CString(L"Item 091"), probe.items[0].GetTitle());
    }
    for (const char* path : { "/nbsp", "/external", "/parameter", "/bomb" }) {
        SCOPED_TRACE(path);
        Probe probe(server.Url(path));
        EXPECT_EQ(-1, probe.result);
        EXPECT_EQ(3, probe.site.GetState());
        EXPECT_TRUE(probe.items.empty());
    }
    EXPECT_EQ(0u, server.RequestCount("/rss-0.91.dtd"));
    EXPECT_EQ(0u, server.RequestCount("/secret"));
    // One request for /old and one for each of the four paths in the loop make 5, so an extra
    // fetch from elsewhere shows too.
    EXPECT_EQ(5u, server.RequestCount());
}

namespace {

// Counts the ticks of a timer of this thread: they only come while someone dispatches messages.
struct TickCounter
{
    // Static because a timer callback gets no pointer of the caller's; each case resets it to 0.
    static int ticks;
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) { ++ticks; }
};
int TickCounter::ticks = 0;

} // namespace

// Each of these answers must make the probe fail within a bound. A thread timer runs alongside to
// show that messages are still dispatched.
TEST(ProbeFeedTest, ASlowOrHugeAnswerEndsInTimeWhileMessagesFlow)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, feedtest::kRss20Feed);
    slow.stallAfter = 10;
    server.Route("/slow", slow);
    testkit::HttpResponse late = testkit::HttpResponse::Text(200, feedtest::kRss20Feed);
    late.delayMs = 60000;
    server.Route("/late", late);
    testkit::HttpResponse endless;
    endless.framing = testkit::HttpResponse::Framing::None;
    endless.generatedBytes = (size_t)1 << 30;
    server.Route("/endless", endless);
    testkit::HttpResponse claims = testkit::HttpResponse::Text(200, feedtest::kRss20Feed);
    claims.claimedLength = 1500000000LL;
    claims.stallAfter = 10;
    server.Route("/claims", claims);

    const DWORD limit = 1500;
    // timed marks the cases that must last until the time limit. The other two may end sooner, so
    // they get an upper bound only.
    const struct { const char* name; std::string path; bool timed; } cases[] = {
        { "body stalls", "/slow", true },
        { "answer never starts", "/late", true },
        { "endless body", "/endless", false },
        { "claims 1.5 GB", "/claims", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TickCounter::ticks = 0;
        // With a NULL window the system picks the timer's id, so the returned value is the one
        // KillTimer needs. OnTick runs when WM_TIMER is dispatched, so ticks show that the probe
        // pumps messages.
        const UINT_PTR timer = ::SetTimer(NULL, 0, 50, &TickCounter::OnTick);
        ASSERT_NE(0u, timer);
        CFeedSite site;
        site.SetFeedUrl(server.Url(c.path).c_str());
        std::vector<CFeedItem> items;
        CFeedSiteParser parser;
        parser.SetTimeLimit(limit);
        const DWORD start = ::GetTickCount();
        EXPECT_EQ(-1, parser.ProbeFeed(&site, &items));
        const DWORD took = ::GetTickCount() - start;
        ::KillTimer(NULL, timer);
        EXPECT_EQ(CFeedSite::StateFailed, site.GetState());
        EXPECT_TRUE(items.empty());
        // The 50 ms allowance covers the coarse steps of GetTickCount: with a limit of 1500,
        // anything from 1450 passes.
        if (c.timed) {
            // Ended by the limit, not by the server; the user interface went on meanwhile.
            EXPECT_GE(took + 50, limit);
            EXPECT_GT(TickCounter::ticks, 0);
        }
        EXPECT_LT(took, testkit::Patient(limit + 20000));
    }
    server.Release();
}

// The probe must give up on a quit request without using it up, as the caller's message loop still
// needs it.
TEST(ProbeFeedTest, AQuitDuringTheProbeEndsItAndStaysForTheLoop)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, feedtest::kRss20Feed);
    slow.stallAfter = 10;
    server.Route("/slow", slow);
    ::PostQuitMessage(7);
    CFeedSite site;
    site.SetFeedUrl(server.Url("/slow").c_str());
    std::vector<CFeedItem> items;
    CFeedSiteParser parser;
    // Twice the 15000 ms checked below, before stretching, so ending in time points to the quit
    // and not to this limit.
    parser.SetTimeLimit(testkit::Patient(30000));
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(-1, parser.ProbeFeed(&site, &items));
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(15000));
    MSG msg;
    // Removes the quit as well as checking it; left in the queue, it would end a later pump on
    // this thread.
    ASSERT_TRUE(::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(7u, msg.wParam);
    server.Release();
}
