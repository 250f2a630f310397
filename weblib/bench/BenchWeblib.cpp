// Throughput of the web utilities library.
//
//   bench_weblib.exe [--data FILE] [--url URL]
//       Times MD5 and Blowfish over a 64 MB buffer, entity decoding and colour
//       parsing of a large text, and the internet loader fetching a 100 MB body
//       (from URL, else from a loopback server in this process), beside plain
//       synchronous WinINet reads of the same body, and the loader ending a chunked
//       body of 1 GB at a 16 MB bound (five runs: the median rate of the bound
//       read up to the reported end, with the spread of the times). Prints one
//       line per job:
//       "<job> <MB/s> <extra>". With --data the 64 MB buffer is also written to
//       FILE so that a standard tool can digest the same bytes.
//
//   bench_weblib.exe --serve BYTES PORTFILE
//       Serves a generated body of BYTES bytes at /body on 127.0.0.1, writes the
//       port to PORTFILE and stays until PORTFILE.stop exists (at most 5 minutes).
//
// run-bench.sh runs both and sets standard tools beside them.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Blowfish.h"
#include "HtmlEntity.h"
#include "InetLoader.h"
#include "LoopbackHttpServer.h"
#include "MD5.h"
#include "WebColorTable.h"

using namespace tolmarch;

namespace {

const size_t kBufferBytes = 64u << 20;
const size_t kLoaderBytes = 100u << 20;

double Now()
{
    static LARGE_INTEGER freq = {};
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

void Report(const char* job, double bytes, double seconds, const std::string& extra = "")
{
    printf("%s %.1f %s\n", job, bytes / (1024.0 * 1024.0) / seconds, extra.c_str());
    fflush(stdout);
}

// Bytes 1..255 so that the buffer is also one zero-terminated string.
std::vector<char> MakeBuffer()
{
    std::vector<char> buf(kBufferBytes + 1);
    for (size_t i = 0; i < kBufferBytes; ++i)
        buf[i] = (char)((i * 7 + i / 4096) % 255 + 1);
    buf[kBufferBytes] = '\0';
    return buf;
}

void BenchMD5(const std::vector<char>& buf)
{
    CMD5 md5(CMD5::SourceString);
    char hex[33];
    const double t0 = Now();
    md5.GetDigestString(buf.data(), hex);
    Report("md5", (double)kBufferBytes, Now() - t0, hex);
}

void BenchBlowfish(const std::vector<char>& buf)
{
    const BYTE key[16] = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87 };
    CBlowfish bf;
    bf.Initialize(key, sizeof(key));
    std::vector<BYTE> enc(CBlowfish::GetOutputLength((DWORD)kBufferBytes));
    std::vector<BYTE> dec(enc.size());

    double t0 = Now();
    bf.Encode((const BYTE*)buf.data(), enc.data(), (DWORD)kBufferBytes);
    Report("blowfish-encode", (double)kBufferBytes, Now() - t0);

    t0 = Now();
    bf.Decode(enc.data(), dec.data(), (DWORD)enc.size());
    const double seconds = Now() - t0;
    const bool same = memcmp(dec.data(), buf.data(), kBufferBytes) == 0;
    Report("blowfish-decode", (double)kBufferBytes, seconds, same ? "roundtrip-ok" : "ROUNDTRIP-FAILED");
}

void BenchEntities()
{
    const wchar_t* piece = L"AT&amp;T &lt;b&gt;bold&lt;/b&gt; caf&eacute; &#65;&#x42; &mdash; "
                           L"plain text that runs on without any reference at all, "
                           L"&unknown; &amp &copy;2004\r\n";
    std::wstring text;
    while (text.size() < (8u << 20))
        text += piece;
    CString out;
    const double t0 = Now();
    CHtmlEntity::Decode(text.c_str(), out);
    const double seconds = Now() - t0;
    Report("entity-decode", (double)(text.size() * sizeof(wchar_t)), seconds,
           std::to_string(out.GetLength()) + "-chars-out");
}

void BenchColours()
{
    const char* tokens[] = { "red", "#FF0000", "lightgoldenrodyellow", "#abc", "aabbcc", "ButtonFace",
                             "yellowgreen", "nosuchcolour", "#zzzzzz", "darkslategray" };
    const size_t kRounds = 200000;
    size_t bytes = 0;
    for (const char* t : tokens)
        bytes += strlen(t);
    bytes *= kRounds;
    DWORD sum = 0;
    const double t0 = Now();
    for (size_t r = 0; r < kRounds; ++r) {
        for (const char* t : tokens)
            sum += CWebColorTable::GetColor(t);
    }
    const double seconds = Now() - t0;
    char extra[64];
    snprintf(extra, sizeof(extra), "%.0f-colours/s checksum-%08lx",
             (double)(kRounds * (sizeof(tokens) / sizeof(tokens[0]))) / seconds, (unsigned long)sum);
    Report("colour-parse", (double)bytes, seconds, extra);
}

void BenchLoader(const std::wstring& externalUrl)
{
    testkit::LoopbackHttpServer server;
    testkit::HttpResponse body;
    body.generatedBytes = kLoaderBytes;
    server.Route("/body", body);
    const std::wstring url = externalUrl.empty() ? server.Url("/body") : externalUrl;

    CInetLoader loader(1);
    const DWORD self = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);   // make the queue
    const double t0 = Now();
    if (!loader.LoadForThread(url.c_str(), self)) {
        printf("loader 0 FAILED-TO-START\n");
        return;
    }
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (msg.message == WM_COMMAND && HIWORD(msg.wParam) == INETLOADER_COMPLETE)
            break;
    }
    const double seconds = Now() - t0;
    bool ok = loader.GetDataSize() == kLoaderBytes;
    for (size_t i = 0; ok && i < kLoaderBytes; i += 4093)
        ok = (char)loader.GetData()[i] == testkit::LoopbackHttpServer::GeneratedByte(i);
    Report("loader", (double)kLoaderBytes, seconds, ok ? "body-ok" : "BODY-WRONG");
}

// A chunked body that goes on for 1 GB, loaded under a 16 MB bound: the load reads up to the bound
// and ends there. Timed until the completion is reported, so what the end of the load waits for
// counts too.
void BenchLoaderOverBound()
{
    testkit::LoopbackHttpServer server;
    testkit::HttpResponse body;
    body.framing = testkit::HttpResponse::Framing::Chunked;
    body.chunkSize = 65536;
    body.generatedBytes = (size_t)1 << 30;
    server.Route("/endless", body);
    const DWORD bound = 16u << 20;

    std::vector<double> times;
    bool ok = true;
    MSG msg;
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
    for (int run = 0; run < 5; ++run) {
        CInetLoader loader(1);
        loader.SetMaxDataSize(bound);
        const double t0 = Now();
        if (!loader.LoadForThread(server.Url("/endless").c_str(), GetCurrentThreadId())) {
            printf("loader-over-bound 0 FAILED-TO-START\n");
            return;
        }
        while (GetMessageW(&msg, NULL, 0, 0) > 0) {
            if (msg.message == WM_COMMAND && HIWORD(msg.wParam) == INETLOADER_COMPLETE)
                break;
        }
        times.push_back(Now() - t0);
        ok = ok && loader.GetErrorCode() == ERROR_FILE_TOO_LARGE && loader.GetDataSize() == 0;
    }
    std::sort(times.begin(), times.end());
    char extra[96];
    snprintf(extra, sizeof(extra), "%s median-%.0f-ms spread-%.0f..%.0f-ms", ok ? "bound-ok" : "BOUND-MISSED",
             times[2] * 1000, times.front() * 1000, times.back() * 1000);
    Report("loader-over-bound", (double)bound, times[2], extra);
}

// The same body through plain synchronous WinINet reads of the given size:
// the ceiling that WinINet itself sets on this machine.
void BenchRawWinInet(const std::wstring& externalUrl, DWORD chunk, const char* job)
{
    testkit::LoopbackHttpServer server;
    testkit::HttpResponse body;
    body.generatedBytes = kLoaderBytes;
    server.Route("/body", body);
    const std::wstring target = externalUrl.empty() ? server.Url("/body") : externalUrl;

    const double t0 = Now();
    HINTERNET inet = InternetOpenW(L"bench", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
    HINTERNET url = InternetOpenUrlW(inet, target.c_str(), NULL, 0,
                                     INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0);
    std::vector<char> buf(chunk);
    size_t total = 0;
    DWORD got = 0;
    while (url && InternetReadFile(url, buf.data(), chunk, &got) && got > 0)
        total += got;
    if (url)
        InternetCloseHandle(url);
    InternetCloseHandle(inet);
    Report(job, (double)total, Now() - t0, total == kLoaderBytes ? "body-ok" : "BODY-SHORT");
}

int Serve(size_t bytes, const char* portFile)
{
    testkit::LoopbackHttpServer server;
    if (!server.IsListening())
        return 1;
    testkit::HttpResponse body;
    body.generatedBytes = bytes;
    server.Route("/body", body);

    const std::string stopFile = std::string(portFile) + ".stop";
    FILE* f = fopen(portFile, "w");
    if (!f)
        return 1;
    fprintf(f, "%u\n", server.Port());
    fclose(f);
    for (int i = 0; i < 3000; ++i) {
        if (GetFileAttributesA(stopFile.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(100);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && strcmp(argv[1], "--serve") == 0)
        return Serve((size_t)strtoull(argv[2], NULL, 10), argv[3]);

    const char* dataFile = NULL;
    std::wstring url;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--data") == 0)
            dataFile = argv[i + 1];
        else if (strcmp(argv[i], "--url") == 0)
            url.assign(argv[i + 1], argv[i + 1] + strlen(argv[i + 1]));
    }

    const std::vector<char> buf = MakeBuffer();
    if (dataFile) {
        FILE* f = fopen(dataFile, "wb");
        if (!f || fwrite(buf.data(), 1, kBufferBytes, f) != kBufferBytes)
            return 1;
        fclose(f);
    }
    BenchMD5(buf);
    BenchBlowfish(buf);
    BenchEntities();
    BenchColours();
    BenchLoader(url);
    BenchLoaderOverBound();
    BenchRawWinInet(url, 5120, "wininet-sync-5120");
    BenchRawWinInet(url, 65536, "wininet-sync-64k");
    return 0;
}
