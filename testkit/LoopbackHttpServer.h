#pragma once
// An HTTP server on 127.0.0.1 inside the test process, on its own threads,
// answering each path with a canned response and recording every request.
//
//   testkit::LoopbackHttpServer server;
//   server.Route("/page", testkit::HttpResponse::Text(200, "hello"));
//   ... load server.Url("/page") ...
//   EXPECT_EQ(1u, server.RequestCount("/page"));
//
// Every response closes its connection afterwards. A path without a route
// answers 404 with a short body.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

// One request as the server received it.
struct HttpRequestRecord
{
    std::string method;       // "GET", "POST", ...
    std::string target;       // as on the request line, query included
    std::string path;         // target without the query
    std::string version;      // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string head;         // request line and headers as received, blank line included
    std::string body;

    // First value of the header (name compared without case), "" when absent.
    std::string Header(const std::string& name) const;
};

// What the server answers on one path.
struct HttpResponse
{
    enum class Framing
    {
        ContentLength,  // Content-Length header (the body size or claimedLength)
        None,           // no length: the end of the connection ends the body
        Chunked,        // Transfer-Encoding: chunked, pieces of chunkSize bytes
    };

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;   // extra headers
    Framing framing = Framing::ContentLength;
    int64_t claimedLength = -1;      // >= 0: the Content-Length sent, whatever the body
    size_t generatedBytes = 0;       // > 0: the body is that many GeneratedByte()s
    size_t dropAfter = SIZE_MAX;     // the connection is dropped after this many body bytes
    size_t stallAfter = SIZE_MAX;    // the body stops after this many bytes until Release()
    size_t chunkSize = 4096;
    bool echo = false;               // the body is the request's head followed by its body
    DWORD delayMs = 0;               // the answer starts this long after the request arrived

    static HttpResponse Text(int status, const std::string& body);
    static HttpResponse Redirect(int status, const std::string& location);
    static HttpResponse Echo();
};

class LoopbackHttpServer
{
public:
    // Starts listening on a free port of 127.0.0.1; IsListening tells whether it worked.
    LoopbackHttpServer();
    // Drops every connection, releases stalled bodies and joins all threads.
    ~LoopbackHttpServer();

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool IsListening() const;
    unsigned short Port() const;
    // "http://127.0.0.1:<port>" followed by the path ("/a?b=c").
    std::wstring Url(const std::string& path) const;

    // The response for requests whose path (query cut off) equals `path`.
    void Route(const std::string& path, const HttpResponse& response);

    // Lets every stalled body go on; bodies that stall later pass at once.
    void Release();
    // Waits until some response has sent its body up to its stall point.
    bool WaitUntilStalled(DWORD timeoutMs = 5000) const;

    size_t RequestCount() const;
    size_t RequestCount(const std::string& path) const;
    std::vector<HttpRequestRecord> Requests() const;
    // Waits until at least `count` requests have arrived in full.
    bool WaitForRequests(size_t count, DWORD timeoutMs = 5000) const;

    // Byte i of a generated body.
    static char GeneratedByte(size_t i) { return (char)('a' + i % 26); }
    // The first n bytes of a generated body.
    static std::string GeneratedBody(size_t n);

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace testkit
