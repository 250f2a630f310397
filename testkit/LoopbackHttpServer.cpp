/*
 * Serves canned HTTP responses on the loopback address. An accept thread starts a thread per
 * connection, which reads one request, records it, finds the response by path, sends it with the
 * delays, stalls or early end it asks for, and closes. Impl's lock guards the routes, requests,
 * connection threads and open sockets; the events for stop, release and stall stay set once set. A
 * route must be in place before its request arrives. Shutdown runs in a fixed order: stop event,
 * listener, accept thread, open sockets, connection threads.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "LoopbackHttpServer.h"
#include "Patience.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdio.h>
#include <thread>

namespace testkit {

namespace {

// Header names match without regard to case. The casts matter because tolower is undefined for
// negative char values.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    }
    return true;
}

// Text made only of blanks gives an empty string, as the two ends meet.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

const char* Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// send may take only part of the data, so it repeats until all is taken. The 1 MiB limit keeps the
// length within an int; false means the connection failed.
bool SendAll(SOCKET s, const char* data, size_t len)
{
    while (len > 0) {
        const int n = send(s, data, (int)std::min<size_t>(len, 1 << 20), 0);
        if (n <= 0)
            return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

} // namespace

// The first header of that name wins. A missing header and an empty one look the same to the
// caller.
std::string HttpRequestRecord::Header(const std::string& name) const
{
    for (const auto& h : headers) {
        if (EqualNoCase(h.first, name))
            return h.second;
    }
    return std::string();
}

HttpResponse HttpResponse::Text(int status, const std::string& body)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.push_back({ "Content-Type", "text/plain" });
    return r;
}

HttpResponse HttpResponse::Redirect(int status, const std::string& location)
{
    HttpResponse r;
    r.status = status;
    r.headers.push_back({ "Location", location });
    return r;
}

// Only a mark is set here; Respond() builds the body from the request's own bytes.
HttpResponse HttpResponse::Echo()
{
    HttpResponse r;
    r.echo = true;
    r.headers.push_back({ "Content-Type", "text/plain" });
    return r;
}

struct LoopbackHttpServer::Impl
{
    SOCKET listener = INVALID_SOCKET;
    unsigned short port = 0;
    bool wsaStarted = false;
    HANDLE stopEvent = NULL;
    HANDLE releaseEvent = NULL;
    HANDLE stalledEvent = NULL;
    std::thread acceptThread;

    mutable std::mutex lock;
    std::map<std::string, HttpResponse> routes;
    std::vector<HttpRequestRecord> requests;
    std::vector<std::thread> connections;
    std::set<SOCKET> openSockets;

    void AcceptLoop();
    void Serve(SOCKET s);
    bool ReadRequest(SOCKET s, HttpRequestRecord& req);
    void Respond(SOCKET s, const HttpRequestRecord& req, const HttpResponse& resp);
    bool Stopping() const { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }
    // Waits for Release() (true) or for the server's end (false).
    bool WaitForRelease()
    {
        // Set before the wait, so that WaitUntilStalled() can return while the connection is still
        // held.
        SetEvent(stalledEvent);
        HANDLE h[2] = { releaseEvent, stopEvent };
        // If both events are set the lower index is reported, so a release counts before the
        // server's end.
        return WaitForMultipleObjects(2, h, FALSE, INFINITE) == WAIT_OBJECT_0;
    }
    void Forget(SOCKET s)
    {
        std::lock_guard<std::mutex> guard(lock);
        openSockets.erase(s);
    }
};

LoopbackHttpServer::LoopbackHttpServer()
    : m_impl(new Impl)
{
    // The events are made before any step that can fail, since the destructor uses them in every
    // case. A failed step leaves the listener invalid, which IsListening() reports.
    Impl& d = *m_impl;
    d.stopEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    d.releaseEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    d.stalledEvent = CreateEventW(NULL, TRUE, FALSE, NULL);

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return;
    d.wsaStarted = true;

    d.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (d.listener == INVALID_SOCKET)
        return;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then tells which.
    addr.sin_port = 0;
    int len = sizeof(addr);
    if (bind(d.listener, (sockaddr*)&addr, sizeof(addr)) != 0 ||
        listen(d.listener, SOMAXCONN) != 0 ||
        getsockname(d.listener, (sockaddr*)&addr, &len) != 0) {
        closesocket(d.listener);
        d.listener = INVALID_SOCKET;
        return;
    }
    d.port = ntohs(addr.sin_port);
    // Started last, when the listener and port it depends on are set.
    d.acceptThread = std::thread([&d] { d.AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    Impl& d = *m_impl;
    // Set before the listener closes: closing makes accept() fail, and the loop ends only if it
    // then finds this event set.
    SetEvent(d.stopEvent);
    if (d.listener != INVALID_SOCKET) {
        closesocket(d.listener);
        d.listener = INVALID_SOCKET;
    }
    if (d.acceptThread.joinable())
        d.acceptThread.join();
    {
        // The shutdown wakes threads blocked on their sockets but leaves the closing to them. The
        // lock must be free again before the joins, because each thread takes it in Forget().
        std::lock_guard<std::mutex> guard(d.lock);
        for (SOCKET s : d.openSockets)
            shutdown(s, SD_BOTH);
    }
    // No new connection threads can start now.
    for (std::thread& t : d.connections) {
        if (t.joinable())
            t.join();
    }
    if (d.wsaStarted)
        WSACleanup();
    CloseHandle(d.stopEvent);
    CloseHandle(d.releaseEvent);
    CloseHandle(d.stalledEvent);
    delete m_impl;
}

void LoopbackHttpServer::Impl::AcceptLoop()
{
    for (;;) {
        SOCKET s = accept(listener, NULL, NULL);
        if (s == INVALID_SOCKET) {
            if (Stopping())
                return;
            // Other failures of accept() are retried, with a pause so that a lasting one does not
            // spin.
            Sleep(10);
            continue;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (Stopping()) {
            closesocket(s);
            return;
        }
        // Entered before its thread starts, so that the thread's Forget() cannot come first.
        openSockets.insert(s);
        connections.emplace_back([this, s] { Serve(s); });
    }
}

// Reads up to the blank line, splits the head, then reads as much body as Content-Length
// announces. A closed connection, a malformed request line or an oversized request gives false.
bool LoopbackHttpServer::Impl::ReadRequest(SOCKET s, HttpRequestRecord& req)
{
    std::string data;
    char buf[8192];
    size_t headEnd;
    for (;;) {
        // Searched from the start after each read, because the four bytes may be split between two
        // reads.
        headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos)
            break;
        if (data.size() > (1 << 20))
            return false;
        const int n = recv(s, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        data.append(buf, n);
    }
    req.head = data.substr(0, headEnd + 4);
    // Bytes after the blank line already belong to the body.
    std::string rest = data.substr(headEnd + 4);

    size_t lineEnd = req.head.find("\r\n");
    const std::string requestLine = req.head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    // The last space ends the target: "GET /a b HTTP/1.1" gives the target "/a b". A line with a
    // single space is refused.
    const size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return false;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    // "/a?x=1" gives the path "/a"; without a question mark the whole target is taken.
    req.path = req.target.substr(0, req.target.find('?'));

    size_t pos = lineEnd + 2;
    while (pos < headEnd) {
        size_t eol = req.head.find("\r\n", pos);
        const std::string line = req.head.substr(pos, eol - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            req.headers.push_back({ Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)) });
        pos = eol + 2;
    }

    const std::string lengthText = req.Header("Content-Length");
    // A missing or non-numeric length counts as 0 and leaves the body empty.
    const size_t length = lengthText.empty() ? 0 : (size_t)strtoull(lengthText.c_str(), NULL, 10);
    if (length > (64u << 20))
        return false;
    while (rest.size() < length) {
        const int n = recv(s, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        rest.append(buf, n);
    }
    req.body = rest.substr(0, length);
    return true;
}

// Sends the head, then the body in pieces cut so that a stall or drop falls on its exact byte.
// Returning early leaves the closing to Serve().
void LoopbackHttpServer::Impl::Respond(SOCKET s, const HttpRequestRecord& req, const HttpResponse& resp)
{
    std::string body = resp.echo ? req.head + req.body : resp.body;
    const size_t bodySize = resp.generatedBytes ? resp.generatedBytes : body.size();
    const bool headOnly = req.method == "HEAD";

    // A server that takes its time; the server's end cuts the wait short.
    if (resp.delayMs && WaitForSingleObject(stopEvent, resp.delayMs) == WAIT_OBJECT_0)
        return;

    std::string head = "HTTP/1.1 " + std::to_string(resp.status) + " " + Reason(resp.status) + "\r\n";
    for (const auto& h : resp.headers)
        head += h.first + ": " + h.second + "\r\n";
    if (resp.framing == HttpResponse::Framing::ContentLength) {
        // A claimed length may differ from what is sent: 20 claimed for a body of 10 leaves the
        // client 10 bytes short. A negative claim means the real size.
        const unsigned long long announced =
            resp.claimedLength >= 0 ? (unsigned long long)resp.claimedLength : bodySize;
        head += "Content-Length: " + std::to_string(announced) + "\r\n";
    } else if (resp.framing == HttpResponse::Framing::Chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!SendAll(s, head.data(), head.size()) || headOnly)
        return;

    // Generated bodies come from a pattern block long enough for any offset.
    std::string pattern;
    const size_t kBlock = 64 * 1024;
    if (resp.generatedBytes)
        pattern = LoopbackHttpServer::GeneratedBody(kBlock + 26);
    // Relies on generated bytes repeating every 26. Offset 65536 starts at 65536 % 26 = 16; a
    // start is at most 25 and a piece at most 64 KiB, so the 26 spare bytes cover it.
    auto piece = [&](size_t offset) -> const char* {
        return resp.generatedBytes ? pattern.data() + offset % 26 : body.data() + offset;
    };

    const bool chunked = resp.framing == HttpResponse::Framing::Chunked;
    // At least 1, since a piece of 0 bytes would never finish the body.
    size_t pieceSize = chunked ? std::max<size_t>(resp.chunkSize, 1) : kBlock;
    if (resp.generatedBytes)
        pieceSize = std::min(pieceSize, kBlock);
    bool stalled = false;
    size_t sent = 0;
    while (sent < bodySize) {
        // The flag lets the stall happen once; without it the loop would wait again at the same
        // offset.
        if (!stalled && sent >= resp.stallAfter) {
            stalled = true;
            if (!WaitForRelease())
                return;
        }
        if (sent >= resp.dropAfter) {
            // An abortive close: the peer sees a reset, not an orderly end.
            LINGER linger = { 1, 0 };
            setsockopt(s, SOL_SOCKET, SO_LINGER, (const char*)&linger, sizeof(linger));
            return;
        }
        // With 10 bytes, a stall after 4 and a drop after 7, the pieces are 4 bytes, the stall,
        // then 3 bytes up to the drop.
        size_t n = std::min(pieceSize, bodySize - sent);
        if (!stalled && resp.stallAfter > sent)
            n = std::min(n, resp.stallAfter - sent);
        if (resp.dropAfter > sent)
            n = std::min(n, resp.dropAfter - sent);
        if (chunked) {
            char size[16];
            // The chunk size is hexadecimal: 26 bytes are announced as "1a".
            snprintf(size, sizeof(size), "%x\r\n", (unsigned)n);
            if (!SendAll(s, size, strlen(size)))
                return;
        }
        if (!SendAll(s, piece(sent), n))
            return;
        if (chunked && !SendAll(s, "\r\n", 2))
            return;
        sent += n;
    }
    // The loop ends before it can stall at the body's last byte: a stall after 10 of 10 bytes, or
    // after 0 of an empty body, happens here.
    if (!stalled && resp.stallAfter != SIZE_MAX && sent >= resp.stallAfter) {
        if (!WaitForRelease())
            return;
    }
    if (resp.dropAfter != SIZE_MAX && sent >= resp.dropAfter) {
        LINGER linger = { 1, 0 };
        setsockopt(s, SOL_SOCKET, SO_LINGER, (const char*)&linger, sizeof(linger));
        return;
    }
    // The zero-length chunk tells the client that the body is complete.
    if (chunked)
        SendAll(s, "0\r\n\r\n", 5);
}

// Handles one connection from request to close. A request that cannot be read is neither recorded
// nor answered.
void LoopbackHttpServer::Impl::Serve(SOCKET s)
{
    HttpRequestRecord req;
    if (ReadRequest(s, req)) {
        HttpResponse resp;
        bool routed = false;
        {
            // The response is copied under the lock and sent without it, since a stalled answer
            // would otherwise block Route() and the counters. Recording comes first, so a request
            // is counted before its answer starts.
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back(req);
            auto it = routes.find(req.path);
            if (it != routes.end()) {
                resp = it->second;
                routed = true;
            }
        }
        if (!routed)
            resp = HttpResponse::Text(404, "no route for " + req.path);
        Respond(s, req, resp);
    }
    // Orderly end: stop sending, then let the peer close first so that
    // nothing it still sends turns the close into a reset.
    shutdown(s, SD_SEND);
    // A silent peer holds each read for at most two seconds.
    DWORD timeout = 2000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof(timeout));
    char drain[4096];
    while (!Stopping() && recv(s, drain, sizeof(drain), 0) > 0) {
    }
    // Taken off the list before closing, because a closed handle can be given to a new connection,
    // which must not be shut down or forgotten in its place.
    Forget(s);
    closesocket(s);
}

bool LoopbackHttpServer::IsListening() const
{
    return m_impl->listener != INVALID_SOCKET;
}

unsigned short LoopbackHttpServer::Port() const
{
    return m_impl->port;
}

std::wstring LoopbackHttpServer::Url(const std::string& path) const
{
    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(m_impl->port);
    // Each byte becomes one character; without the unsigned cast, 0xE9 would turn into 0xFFE9
    // where char is signed.
    for (char ch : path)
        url += (wchar_t)(unsigned char)ch;
    return url;
}

std::string LoopbackHttpServer::GeneratedBody(size_t n)
{
    std::string body(n, '\0');
    for (size_t i = 0; i < n; ++i)
        body[i] = GeneratedByte(i);
    return body;
}

// Replaces an earlier response for the path. The key must have no query, since requests are looked
// up without theirs.
void LoopbackHttpServer::Route(const std::string& path, const HttpResponse& response)
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->routes[path] = response;
}

// Lasts for the server's life: stalls reached later pass at once.
void LoopbackHttpServer::Release()
{
    SetEvent(m_impl->releaseEvent);
}

// Tells that some response has stalled since the start, not that one is stalled now.
bool LoopbackHttpServer::WaitUntilStalled(DWORD timeoutMs) const
{
    return WaitForSingleObject(m_impl->stalledEvent, Patient(timeoutMs)) == WAIT_OBJECT_0;
}

size_t LoopbackHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->requests.size();
}

size_t LoopbackHttpServer::RequestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return (size_t)std::count_if(m_impl->requests.begin(), m_impl->requests.end(),
                                 [&](const HttpRequestRecord& r) { return r.path == path; });
}

std::vector<HttpRequestRecord> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->requests;
}

// Counts all requests since the start, not just new ones. The count is checked before the time, so
// a timeout of 0 still looks once.
bool LoopbackHttpServer::WaitForRequests(size_t count, DWORD timeoutMs) const
{
    timeoutMs = Patient(timeoutMs);
    const DWORD start = GetTickCount();
    for (;;) {
        if (RequestCount() >= count)
            return true;
        // The unsigned difference holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(10);
    }
}

} // namespace testkit
