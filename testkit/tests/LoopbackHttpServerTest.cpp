// The loopback server answered through WinINet, the client the other tests use.
#include <windows.h>
#include <wininet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "LoopbackHttpServer.h"
#include "Patience.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace loopback_http_server_tests {

using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

namespace {

struct Reply
{
    bool ok = false;       // the request went out and the body was read to its end
    DWORD status = 0;
    std::string body;
    DWORD readError = 0;   // last error of a failing read, 0 when none
};

// A synchronous WinINet request (redirects followed, nothing cached).
Reply Fetch(const std::wstring& url, const char* verb = "GET", const std::string& post = "",
            const wchar_t* headers = NULL)
{
    // Every early failure returns this default: ok false, status 0 and an empty body.
    Reply r;
    HINTERNET inet = InternetOpenW(L"LoopbackTest", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
    if (!inet)
        return r;
    URL_COMPONENTSW uc = {};
    wchar_t host[256] = {}, path[2048] = {};
    uc.dwStructSize = sizeof(uc);
    // No buffer is given for the extra info, so InternetCrackUrlW leaves the query in the path,
    // and "/echo?q=1" reaches the request whole. The lengths count characters, not bytes.
    uc.lpszHostName = host;
    uc.dwHostNameLength = 256;
    uc.lpszUrlPath = path;
    uc.dwUrlPathLength = 2048;
    InternetCrackUrlW(url.c_str(), 0, 0, &uc);
    HINTERNET conn = InternetConnectW(inet, host, uc.nPort, NULL, NULL, INTERNET_SERVICE_HTTP, 0, 0);
    // Widens character by character, which is enough for ASCII verbs.
    std::wstring wverb(verb, verb + strlen(verb));
    HINTERNET req = conn ? HttpOpenRequestW(conn, wverb.c_str(), path, NULL, NULL, NULL,
                                            INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0)
                         : NULL;
    // A header length of -1 lets WinINet measure the zero-terminated string. The post data goes
    // with its explicit size, and an empty post sends no body at all.
    if (req && HttpSendRequestW(req, headers, headers ? (DWORD)-1L : 0,
                                post.empty() ? NULL : (void*)post.data(), (DWORD)post.size())) {
        DWORD size = sizeof(r.status);
        // After a redirect this is the status of the last answer, because WinINet has followed it
        // inside HttpSendRequestW.
        HttpQueryInfoW(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &r.status, &size, NULL);
        char buf[4096];
        DWORD got = 0;
        for (;;) {
            // A failed read keeps the bytes already appended and leaves ok false, so a caller can
            // still look at a partial body. The error is taken at once, before the closing calls
            // below can change it.
            if (!InternetReadFile(req, buf, sizeof(buf), &got)) {
                r.readError = GetLastError();
                break;
            }
            // A successful read of zero bytes marks the end of the body; a short read does not, so
            // the loop goes on until it sees zero.
            if (got == 0) {
                r.ok = true;
                break;
            }
            r.body.append(buf, got);
        }
    }
    // Handles are closed in the reverse order of opening, request before connection before
    // session.
    if (req)
        InternetCloseHandle(req);
    if (conn)
        InternetCloseHandle(conn);
    InternetCloseHandle(inet);
    return r;
}

// Expected bodies come from the server's own generator, so they can be compared byte for byte with
// what a generatedBytes response delivers.
std::string Generated(size_t n)
{
    return LoopbackHttpServer::GeneratedBody(n);
}

} // namespace

TEST(LoopbackHttpServerTest, ServesEachFramingOfABody)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    ASSERT_NE(0, server.Port());

    // Longer than Fetch's 4096-byte buffer, so the body takes several reads.
    const std::string text(10000, 'x');
    HttpResponse noLength = HttpResponse::Text(200, text);
    noLength.framing = HttpResponse::Framing::None;
    HttpResponse chunked = HttpResponse::Text(200, text + "end");
    chunked.framing = HttpResponse::Framing::Chunked;
    // 777 does not divide the 10003 bytes: twelve full chunks make 9324 and 679 remain. The "end"
    // suffix would show a lost or cut last chunk.
    chunked.chunkSize = 777;
    HttpResponse generated;
    generated.generatedBytes = 200000;

    server.Route("/length", HttpResponse::Text(200, text));
    server.Route("/none", noLength);
    server.Route("/chunked", chunked);
    server.Route("/generated", generated);
    server.Route("/gone", HttpResponse::Text(410, "gone away"));

    const struct
    {
        const char* path;
        DWORD status;
        std::string body;
    } cases[] = {
        { "/length", 200, text },
        { "/none", 200, text },
        { "/chunked", 200, text + "end" },
        { "/generated", 200, Generated(200000) },
        { "/gone", 410, "gone away" },
        { "/unrouted?x=1", 404, "no route for /unrouted" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // ok speaks of the transfer, not of the status, so it is expected to be true for the 410
        // and 404 answers as well.
        const Reply r = Fetch(server.Url(c.path));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.body, r.body);
    }
    // The total includes the request that had no route. The count by path ignores the query, so
    // "/unrouted?x=1" is found as "/unrouted".
    EXPECT_EQ(6u, server.RequestCount());
    EXPECT_EQ(1u, server.RequestCount("/unrouted"));
}

TEST(LoopbackHttpServerTest, RecordsAndEchoesAPost)
{
    LoopbackHttpServer server;
    server.Route("/echo", HttpResponse::Echo());

    const Reply r = Fetch(server.Url("/echo?q=1"), "POST", "a=1&b=2",
                          L"Content-Type: application/x-www-form-urlencoded\r\nX-Test: yes\r\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(200u, r.status);
    // The echo returns the request as text: the request line must stand at offset 0, and the seven
    // characters of the posted body must come last.
    EXPECT_EQ(0u, r.body.find("POST /echo?q=1 HTTP/1.1\r\n"));
    EXPECT_NE(std::string::npos, r.body.find("X-Test: yes\r\n"));
    EXPECT_EQ("a=1&b=2", r.body.substr(r.body.size() - 7));

    ASSERT_EQ(1u, server.RequestCount());
    // The ASSERT on the count comes first because indexing an empty list would be undefined.
    // Header names are looked up without regard to case, and a missing header gives an empty
    // string.
    const auto req = server.Requests()[0];
    EXPECT_EQ("POST", req.method);
    EXPECT_EQ("/echo?q=1", req.target);
    EXPECT_EQ("/echo", req.path);
    EXPECT_EQ("a=1&b=2", req.body);
    EXPECT_EQ("yes", req.Header("x-test"));
    EXPECT_EQ("application/x-www-form-urlencoded", req.Header("CONTENT-TYPE"));
    EXPECT_EQ("", req.Header("X-Missing"));
}

TEST(LoopbackHttpServerTest, RedirectIsFollowedToItsTarget)
{
    LoopbackHttpServer server;
    server.Route("/old", HttpResponse::Redirect(302, "/new"));
    server.Route("/new", HttpResponse::Text(200, "moved here"));

    // Fetch reports only the final answer, so the two counts below are what show that the old path
    // was really asked first.
    const Reply r = Fetch(server.Url("/old"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(200u, r.status);
    EXPECT_EQ("moved here", r.body);
    EXPECT_EQ(1u, server.RequestCount("/old"));
    EXPECT_EQ(1u, server.RequestCount("/new"));
}

TEST(LoopbackHttpServerTest, StalledBodyWaitsForRelease)
{
    LoopbackHttpServer server;
    HttpResponse slow;
    slow.generatedBytes = 5000;
    slow.stallAfter = 1000;
    server.Route("/slow", slow);

    // The client thread writes r and the test reads it only after join, so it needs no lock.
    Reply r;
    // A manual-reset event stays set, so the second wait succeeds even if the client finished
    // before it began.
    HANDLE done = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::thread client([&] {
        r = Fetch(server.Url("/slow"));
        SetEvent(done);
    });

    EXPECT_TRUE(server.WaitUntilStalled());
    // The timeout is the expected result: 1000 of 5000 bytes are out, and Fetch must not return
    // before Release.
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(done, 300));
    server.Release();
    // The checks are EXPECT while the client runs. A failing ASSERT would leave the test with the
    // thread still joinable, and its destructor would call std::terminate.
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(done, testkit::Patient(5000)));
    client.join();
    CloseHandle(done);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Generated(5000), r.body);
}

TEST(LoopbackHttpServerTest, ShortAndDroppedBodiesEndEarly)
{
    LoopbackHttpServer server;
    HttpResponse shortBody = HttpResponse::Text(200, "only this");
    // The claimed length exceeds a signed 32-bit value, hence the LL, while only nine bytes
    // follow.
    shortBody.claimedLength = 4000000000LL;
    HttpResponse dropped;
    dropped.generatedBytes = 50000;
    dropped.dropAfter = 3000;
    server.Route("/short", shortBody);
    server.Route("/dropped", dropped);

    // Only the status and the bytes are checked, not ok, so the test does not depend on how
    // WinINet reports the early end.
    const Reply s = Fetch(server.Url("/short"));
    EXPECT_EQ(200u, s.status);
    EXPECT_EQ("only this", s.body);

    const Reply d = Fetch(server.Url("/dropped"));
    EXPECT_EQ(200u, d.status);
    // The client may get fewer bytes than were sent before the drop, so 3000 is an upper limit.
    // Whatever arrived must equal a generated body of that same length.
    EXPECT_LE(d.body.size(), 3000u);
    EXPECT_EQ(Generated(d.body.size()), d.body);
}

TEST(LoopbackHttpServerTest, EndsWithAStalledConnectionStillOpen)
{
    // The destructor must not hang on a body that was never released.
    auto server = std::make_unique<LoopbackHttpServer>();
    HttpResponse slow;
    slow.generatedBytes = 100;
    slow.stallAfter = 10;
    server->Route("/slow", slow);
    // The URL is taken beforehand and copied into the thread, so the client never touches the
    // server object that reset destroys.
    const std::wstring url = server->Url("/slow");
    std::thread client([url] { Fetch(url); });
    EXPECT_TRUE(server->WaitUntilStalled());

    // Unsigned subtraction gives the right elapsed time even if the tick count wraps to zero in
    // between.
    const DWORD start = GetTickCount();
    server.reset();
    EXPECT_LT(GetTickCount() - start, testkit::Patient(3000));
    // Joined after the reset, since nothing releases the stalled body and the client waits until
    // its connection ends.
    client.join();
}

TEST(LoopbackHttpServerTest, DelayedAnswerComesAfterItsDelay)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, "late");
    slow.delayMs = 400;
    server.Route("/slow", slow);
    const DWORD start = GetTickCount();
    const Reply reply = Fetch(server.Url("/slow"));
    // The limit is 10 ms under the delay because GetTickCount advances in coarse steps and can
    // show slightly less than the time that passed.
    EXPECT_GE(GetTickCount() - start, 390u);
    EXPECT_EQ(200u, reply.status);
    EXPECT_EQ("late", reply.body);
}

} // namespace loopback_http_server_tests
