// The loader against the in-process loopback server.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <algorithm>
#include <cstring>
#include <vector>

#include <wininet.h>

#include <mutex>

#include "ImportPatch.h"
#include "InetLoader.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TempFolder.h"

using namespace tolmarch;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

namespace {

// Travels in the low word of wParam, next to the notification code in the high word, so it has to
// fit in 16 bits for the LOWORD checks below to hold.
const UINT kId = 4096;

// A window that records the WM_COMMAND wParams posted to it.
class SinkWindow
{
public:
    // The class stays registered for the life of the process, so from the second fixture on
    // RegisterClassW fails and its result is ignored: CreateWindowExW finds the class of the first
    // call. The object pointer is stored after the window exists, so messages sent during creation
    // find no object.
    SinkWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"WeblibLoaderSink";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                 wc.hInstance, NULL);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~SinkWindow() { DestroyWindow(m_hwnd); }

    HWND Handle() const { return m_hwnd; }
    // Filled by Proc, which runs on the thread that made the window while that thread takes
    // messages. The tests read it on the same thread, so it needs no lock, but it also stays empty
    // until somebody pumps.
    std::vector<WPARAM> messages;

    bool Completed() const
    {
        for (WPARAM w : messages) {
            if (HIWORD(w) == INETLOADER_COMPLETE)
                return true;
        }
        return false;
    }
    size_t Count(WORD code) const
    {
        size_t n = 0;
        for (WPARAM w : messages)
            n += HIWORD(w) == code;
        return n;
    }
    // Looks at everything recorded so far, so a completion left over from an earlier load ends the
    // wait at once. Tests that use the sink for several loads clear messages before each new Load.
    bool WaitComplete(DWORD ms = 10000)
    {
        return testkit::PumpUntil([this] { return Completed(); }, ms);
    }
    // Handles everything posted to the window so far: a marker posted now comes after it.
    bool Drain()
    {
        // Has to be reset before the marker is posted: after an earlier Drain it is still true,
        // and the wait would end before the queue was emptied.
        m_drained = false;
        PostMessageW(m_hwnd, kDrainMarker, 0, 0);
        return testkit::PumpUntil([this] { return m_drained; }, 10000);
    }

private:
    // A window procedure has no object of its own, so it fetches the SinkWindow from the window's
    // user data. The null checks cover the time before the constructor has stored it.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_COMMAND) {
            SinkWindow* self = (SinkWindow*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
            if (self)
                self->messages.push_back(wParam);
            return 0;
        }
        if (msg == kDrainMarker) {
            SinkWindow* self = (SinkWindow*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
            if (self)
                self->m_drained = true;
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // Lies in the WM_APP range, so it collides neither with WM_COMMAND nor with a message of the
    // system.
    static const UINT kDrainMarker = WM_APP + 1;
    HWND m_hwnd;
    bool m_drained = false;
};

std::string Generated(size_t n)
{
    return LoopbackHttpServer::GeneratedBody(n);
}

// Builds the string from pointer and size rather than from a terminator, so zero bytes in a body
// survive. No data and an empty body both come out as an empty string; tests that care about the
// difference check GetData itself.
std::string Data(const CInetLoader& loader)
{
    if (loader.GetData() == NULL)
        return std::string();
    return std::string((const char*)loader.GetData(), loader.GetDataSize());
}

std::wstring FileUrl(const std::wstring& path)
{
    std::wstring url = L"file:///";
    for (wchar_t ch : path) {
        if (ch == L'\\')
            url += L'/';
        else if (ch == L' ')
            url += L"%20";
        else
            url += ch;
    }
    return url;
}

// Gives INVALID_FILE_ATTRIBUTES when there is no such file, which is how the tests below check
// that a file is gone.
DWORD Attributes(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str());
}

// Waits without taking messages off this thread's queue; the time-out is stretched on a slow machine.
bool WaitWithoutPumping(const std::function<bool()>& condition, DWORD ms)
{
    ms = testkit::Patient(ms);
    // The elapsed time is an unsigned difference, which stays right when the tick count wraps to 0
    // during the wait. The condition is tested before the clock, so one that already holds
    // succeeds even with a time-out of 0.
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= ms)
            return false;
        Sleep(10);
    }
    return true;
}

// Puts both callbacks into one list in the order they arrive, so that a test can compare a
// completion call with the message that follows it. Messages other than WM_COMMAND leave no entry.
struct RecordingNotify : IInetLoaderNotify
{
    std::vector<std::string> calls;
    DWORD status = 0;
    void OnLoadComplete(UINT nID, DWORD dwStatusCode) override
    {
        calls.push_back("complete " + std::to_string(nID));
        status = dwStatusCode;
    }
    void OnLoadMessage(UINT uMsg, WPARAM wParam, LPARAM) override
    {
        if (uMsg == WM_COMMAND)
            calls.push_back(HIWORD(wParam) == INETLOADER_COMPLETE ? "message complete" : "message progress");
    }
};

} // namespace

// Each test gets a fresh fixture, so request counts and recorded messages start from nothing.
// Loaders are locals of the test bodies and are therefore destroyed before the sink window and the
// server they work with. A failed ASSERT in SetUp keeps the test body from running.
class InetLoaderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.IsListening()); }
    LoopbackHttpServer server;
    SinkWindow sink;
};

TEST_F(InetLoaderTest, LoadsBodiesOfEveryFramingIntoMemory)
{
    const std::string text = Generated(30000);
    HttpResponse noLength = HttpResponse::Text(200, text);
    noLength.framing = HttpResponse::Framing::None;
    HttpResponse chunked = HttpResponse::Text(200, text);
    chunked.framing = HttpResponse::Framing::Chunked;
    chunked.chunkSize = 1000;
    server.Route("/length", HttpResponse::Text(200, text));
    server.Route("/none", noLength);
    server.Route("/chunked", chunked);
    server.Route("/missing", HttpResponse::Text(404, "<html>not here</html>"));
    server.Route("/empty", HttpResponse::Text(200, ""));
    // The redirects are chained: "/oldest" leads to "/older", then "/old", then "/length", so one
    // case passes through a 307, a 301 and a 302 before it gets the body.
    server.Route("/old", HttpResponse::Redirect(302, "/length"));
    server.Route("/older", HttpResponse::Redirect(301, "/old"));
    server.Route("/oldest", HttpResponse::Redirect(307, "/older"));

    // The last column is the length the response stated, not what arrived: 0 for the unframed and
    // the chunked body although 30000 bytes come, and 21 for the 404 page, whose text is 6 + 8 + 7
    // characters long.
    const struct
    {
        const char* path;
        DWORD status;
        std::string body;
        DWORD contentLength;
    } cases[] = {
        { "/length", 200, text, 30000 },
        { "/none", 200, text, 0 },
        { "/chunked", 200, text, 0 },
        { "/missing", 404, "<html>not here</html>", 21 },
        { "/empty", 200, "", 0 },
        { "/old", 200, text, 30000 },
        { "/oldest", 200, text, 30000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CInetLoader loader(kId);
        sink.messages.clear();
        ASSERT_TRUE(loader.Load(server.Url(c.path).c_str(), sink.Handle()));
        ASSERT_TRUE(sink.WaitComplete());
        EXPECT_FALSE(loader.IsRunning());
        EXPECT_EQ(c.status, loader.GetStatusCode());
        // Compared inside EXPECT_TRUE so that a failure prints the size and not two bodies of
        // 30000 bytes.
        EXPECT_TRUE(c.body == Data(loader)) << Data(loader).size() << " bytes";
        EXPECT_EQ(c.contentLength, loader.GetContentLength());
        EXPECT_EQ((DWORD)c.body.size(), loader.GetReceivedSize());
        EXPECT_EQ(0u, loader.GetErrorCode());
        // The loader keeps the address it was asked for; after a redirect it does not report the
        // final one.
        EXPECT_STREQ(server.Url(c.path).c_str(), loader.GetURL());
        for (WPARAM w : sink.messages)
            EXPECT_EQ(kId, LOWORD(w));
        EXPECT_EQ(1u, sink.Count(INETLOADER_COMPLETE));
        // Together with the count above: one completion for each load, and no progress message
        // after it.
        EXPECT_EQ((WORD)INETLOADER_COMPLETE, HIWORD(sink.messages.back()));
    }
}

TEST_F(InetLoaderTest, ProgressIsReportedWhenThePercentageChanges)
{
    // With chunks of 5120 bytes the total goes 5120, 10240, 15360, 20000. Times 100 and divided by
    // 20000 that is 25.6, 51.2, 76.8 and 100, cut to whole numbers, so each of the four chunks
    // changes the percentage and is reported.
    server.Route("/20000", HttpResponse::Text(200, Generated(20000)));
    CInetLoader loader(kId);
    ASSERT_TRUE(loader.Load(server.Url("/20000").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());

    // 25, 51, 76 and 100 per cent, then the end.
    const std::vector<WPARAM> expected = {
        MAKEWPARAM(kId, INETLOADER_PROGRESS), MAKEWPARAM(kId, INETLOADER_PROGRESS),
        MAKEWPARAM(kId, INETLOADER_PROGRESS), MAKEWPARAM(kId, INETLOADER_PROGRESS),
        MAKEWPARAM(kId, INETLOADER_COMPLETE),
    };
    // Comparing the whole list checks the id, the codes, their number and their order in one step.
    EXPECT_EQ(expected, sink.messages);
    EXPECT_EQ(20000u, loader.GetDataSize());
}

TEST_F(InetLoaderTest, WithoutALengthEveryChunkReportsProgress)
{
    // Without a stated length there is no percentage to compare with the last one. The count below
    // is a lower bound and not an exact number, because a read may bring less than a full chunk
    // and so add further messages.
    HttpResponse r = HttpResponse::Text(200, Generated(20000));
    r.framing = HttpResponse::Framing::None;
    server.Route("/nolength", r);
    CInetLoader loader(kId);
    ASSERT_TRUE(loader.Load(server.Url("/nolength").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    // At most 5120 bytes a chunk, so at least four chunks, each reported.
    EXPECT_GE(sink.Count(INETLOADER_PROGRESS), 4u);
    EXPECT_EQ(20000u, loader.GetDataSize());
}

TEST_F(InetLoaderTest, LongBodiesArriveWhole)
{
    // Past the memory taken up front: with a length the buffer grows in place, without one it moves.
    const size_t size = 20u << 20;
    HttpResponse withLength;
    // The server makes the body from the byte positions, so the test can check 20 MB without
    // holding a second copy to compare with.
    withLength.generatedBytes = size;
    HttpResponse withoutLength = withLength;
    withoutLength.framing = HttpResponse::Framing::None;
    server.Route("/length", withLength);
    server.Route("/none", withoutLength);

    for (const char* path : { "/length", "/none" }) {
        SCOPED_TRACE(path);
        CInetLoader loader(kId);
        sink.messages.clear();
        ASSERT_TRUE(loader.Load(server.Url(path).c_str(), sink.Handle()));
        ASSERT_TRUE(sink.WaitComplete(60000));
        EXPECT_EQ(0u, loader.GetErrorCode());
        ASSERT_EQ((DWORD)size, loader.GetDataSize());
        bool same = true;
        // The step of 997 shares no factor with the power-of-two sizes of buffers and chunks, so
        // the samples fall on changing offsets within them. About 21000 bytes are looked at, and
        // the first wrong one ends the loop.
        for (size_t i = 0; same && i < size; i += 997)
            same = (char)loader.GetData()[i] == LoopbackHttpServer::GeneratedByte(i);
        EXPECT_TRUE(same);
        // The samples miss the final byte: 20971519 divided by 997 leaves 621. A body cut short or
        // shifted at its end would show here.
        EXPECT_EQ(LoopbackHttpServer::GeneratedByte(size - 1), (char)loader.GetData()[size - 1]);
    }
}

TEST_F(InetLoaderTest, BrokenBodiesEndWithAFailureAndNoOverrun)
{
    HttpResponse hugeClaim = HttpResponse::Text(200, "small body");
    // Above 2147483647, the largest signed 32-bit number, but still within a DWORD. The expected
    // content length of 4000000000 therefore also shows that the value is kept unsigned on its way
    // through the loader.
    hugeClaim.claimedLength = 4000000000LL;
    HttpResponse shortBody = HttpResponse::Text(200, Generated(1000));
    shortBody.claimedLength = 5000;
    HttpResponse longBody = HttpResponse::Text(200, Generated(9000));
    // The opposite case: 9000 bytes are sent under a length of 4000. The load ends at the stated
    // length without an error, and the 5000 bytes beyond it do not appear in the data.
    longBody.claimedLength = 4000;
    HttpResponse dropped;
    dropped.generatedBytes = 100000;
    dropped.dropAfter = 12000;
    server.Route("/huge", hugeClaim);
    server.Route("/short", shortBody);
    server.Route("/long", longBody);
    server.Route("/dropped", dropped);

    const struct
    {
        const char* path;
        bool failed;
        std::string body;   // what may arrive at most
        bool whole;         // all of it must arrive
        DWORD contentLength;
    } cases[] = {
        // The claimed length is not allocated up front: what came is kept.
        { "/huge", true, "small body", true, 4000000000u },
        { "/short", true, Generated(1000), true, 5000 },
        { "/long", false, Generated(4000), true, 4000 },
        // A reset may swallow bytes still in flight.
        { "/dropped", true, Generated(12000), false, 100000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CInetLoader loader(kId);
        sink.messages.clear();
        ASSERT_TRUE(loader.Load(server.Url(c.path).c_str(), sink.Handle()));
        ASSERT_TRUE(sink.WaitComplete(20000));
        // The table settles whether an error is set, not which one.
        EXPECT_EQ(c.failed, loader.GetErrorCode() != 0) << loader.GetErrorCode();
        const std::string data = Data(loader);
        // The data must be a beginning of the expected body. If 11000 of 12000 bytes came, the
        // next line compares the first 11000 of the expected body with them; a wrong byte or one
        // too many fails.
        EXPECT_LE(data.size(), c.body.size());
        EXPECT_TRUE(c.body.compare(0, data.size(), data) == 0);
        if (c.whole) {
            EXPECT_EQ(c.body.size(), data.size());
        }
        EXPECT_EQ(c.contentLength, loader.GetContentLength());
        EXPECT_EQ(1u, sink.Count(INETLOADER_COMPLETE));
    }
}

// The private address space the process holds (reserved or committed), by allocation.
static std::map<const void*, SIZE_T> PrivateAllocations()
{
    // VirtualQuery describes runs of pages with equal state and protection, so one allocation can
    // show up as several regions, for example a committed part and a reserved rest. Adding them up
    // under their AllocationBase gives the size of the allocation as a whole.
    std::map<const void*, SIZE_T> allocations;
    MEMORY_BASIC_INFORMATION mbi;
    // Beyond the top of the address space VirtualQuery returns 0 instead of the structure's size,
    // which ends the walk.
    for (const BYTE* p = NULL; VirtualQuery(p, &mbi, sizeof(mbi)) == sizeof(mbi);) {
        // The state is tested first because Type has no defined value for a free region.
        if (mbi.State != MEM_FREE && mbi.Type == MEM_PRIVATE)
            allocations[mbi.AllocationBase] += mbi.RegionSize;
        // At the very top of the address space the sum can wrap round to a low address; going on
        // from there would walk the same regions for ever.
        const BYTE* next = (const BYTE*)mbi.BaseAddress + mbi.RegionSize;
        if (next <= p)
            break;
        p = next;
    }
    return allocations;
}

TEST_F(InetLoaderTest, AClaimedLengthBeyondTheCapBuysNoMemoryUpFront)
{
    // New private address space while a body is held after its first chunk. A buffer bought for
    // a claim is one allocation of the claim's size. Every thread started meanwhile (the worker,
    // the test server's, one a library starts or ends now and then) reserves its stack as
    // allocations of a few megabytes at most, and how many start in the window is chance: only
    // allocations of 4 MB and more are counted. A load whose claim is its true small size,
    // measured in the same run, takes the share of whatever else is that large.
    const SIZE_T kCounted = 4 * 1024 * 1024;
    // Runs one load up to its first chunk and returns by how many bytes the large allocations
    // grew. The server holds the body after 6000 bytes, enough for a full chunk of 5120, so the
    // second snapshot is taken while the load is alive and has already chosen its buffer.
    const auto growth = [&](const char* path, int64_t claim) -> int64_t {
        HttpResponse response;
        response.generatedBytes = 20000;
        response.stallAfter = 6000;
        response.claimedLength = claim;
        server.Route(path, response);
        CInetLoader loader(kId);
        const std::map<const void*, SIZE_T> before = PrivateAllocations();
        EXPECT_TRUE(loader.Load(server.Url(path).c_str(), sink.Handle()));
        EXPECT_TRUE(WaitWithoutPumping([&] { return loader.GetReceivedSize() >= 5120; }, 5000));
        // Has to come before Stop, which gives up the load's data.
        const std::map<const void*, SIZE_T> during = PrivateAllocations();
        loader.Stop();
        int64_t grown = 0;
        // A new allocation of 20 MB has no entry in the first snapshot and counts in full. One
        // that was there with 5 MB and now has 7 MB adds 2 MB. One that grew from 1 MB to 3 MB
        // adds nothing, being below the counted size.
        for (const auto& allocation : during) {
            const auto old = before.find(allocation.first);
            const SIZE_T had = old == before.end() ? 0 : old->second;
            if (allocation.second > had && allocation.second >= kCounted)
                grown += static_cast<int64_t>(allocation.second - had);
        }
        return grown;
    };
    growth("/warm-up", 20000); // first-use reservations of WinINet and the heap
    const int64_t baseline = growth("/claims-true-size", 20000);

    const struct
    {
        const char* path;
        int64_t claim;
    } cases[] = {
        { "/claims-20mb", 20 * 1024 * 1024 },
        { "/claims-4gb", 4000000000LL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A buffer bought for the claim shows in every load; a thread or heap reservation that the
        // system makes now and then does not: the smallest of three loads is what the claim bought.
        int64_t extra = INT64_MAX;
        for (int attempt = 0; attempt < 3; ++attempt)
            extra = std::min(extra, growth(c.path, c.claim) - baseline);
        // A buffer of the claim would be 20 MB or more; the noise left after the baseline is far
        // below a few megabytes.
        EXPECT_LT(extra, 6 * 1024 * 1024) << extra / 1024 << " KB beyond the baseline of "
                                          << baseline / 1024 << " KB";
    }
    server.Release();
}

namespace {
namespace unasked {

// What a thread of this program waits for that it never asked for. Every asynchronous call the loader
// makes (a request sent or ended, a body read or written, a handle closed) asks for word to come;
// the first wait that ends with that word answers it. A wait after that, before the next call, waits
// for word nobody asked for: the time it sets out to wait and does not get its word is counted, in
// the milliseconds asked of the wait, whatever the clock did meanwhile.
struct ThreadWaits
{
    // Set by Ask and cleared by the first wait that is signalled. A wait that times out leaves it
    // set, so a loader that polls several times for one slow answer is not charged for those
    // polls.
    bool asked = false;
    // Sum of the time-outs asked for, not of time measured: two waits of 250 ms that end
    // unanswered give 500, however long the machine really took.
    DWORD unaskedMs = 0;
};
// Guards g_threads, which the wrappers change from whatever thread makes the call.
std::mutex g_lock;
std::map<DWORD, ThreadWaits> g_threads;

typedef DWORD(WINAPI* WaitFn)(HANDLE, DWORD);
typedef BOOL(WINAPI* SendExFn)(HINTERNET, LPINTERNET_BUFFERSW, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR);
typedef BOOL(WINAPI* EndFn)(HINTERNET, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR);
typedef BOOL(WINAPI* ReadExFn)(HINTERNET, LPINTERNET_BUFFERSA, DWORD, DWORD_PTR);
typedef BOOL(WINAPI* WriteFn)(HINTERNET, LPCVOID, DWORD, LPDWORD);
typedef BOOL(WINAPI* CloseFn)(HINTERNET);
// The functions the wrappers pass their calls on to. Counting fills them in, so it has to be
// created before the loader whose calls it is to count.
WaitFn g_wait = NULL;
SendExFn g_sendEx = NULL;
EndFn g_end = NULL;
ReadExFn g_readEx = NULL;
WriteFn g_write = NULL;
CloseFn g_close = NULL;

// The index operator makes the entry on a thread's first call. The mark is a flag and not a
// counter: several calls made before one wait are all answered by a single signalled wait.
void Ask()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_threads[GetCurrentThreadId()].asked = true;
}

DWORD WINAPI Wait(HANDLE h, DWORD ms)
{
    // The real wait runs before the lock is taken. With the lock held across it, one blocked
    // thread would stop the wrapped calls of all the others, possibly including the one it waits
    // for.
    const DWORD result = g_wait(h, ms);
    std::lock_guard<std::mutex> lock(g_lock);
    ThreadWaits& waits = g_threads[GetCurrentThreadId()];
    // A signalled wait uses up the mark, so the next one counts unless another call comes between.
    // With the mark cleared, a wait of 500 ms that times out adds 500; with it set, the same wait
    // adds nothing.
    if (result == WAIT_OBJECT_0)
        waits.asked = false;
    else if (result == WAIT_TIMEOUT && !waits.asked && ms != INFINITE)
        waits.unaskedMs += ms;
    return result;
}

// This wrapper and the four after it mark the calling thread and then hand arguments and result
// through unchanged. Their signatures and calling convention must match the real functions
// exactly, because callers reach them through the import table as if they were those functions.
BOOL WINAPI SendEx(HINTERNET h, LPINTERNET_BUFFERSW in, LPINTERNET_BUFFERSW out, DWORD flags, DWORD_PTR context)
{
    Ask();
    return g_sendEx(h, in, out, flags, context);
}
BOOL WINAPI End(HINTERNET h, LPINTERNET_BUFFERSW out, DWORD flags, DWORD_PTR context)
{
    Ask();
    return g_end(h, out, flags, context);
}
BOOL WINAPI ReadEx(HINTERNET h, LPINTERNET_BUFFERSA out, DWORD flags, DWORD_PTR context)
{
    Ask();
    return g_readEx(h, out, flags, context);
}
BOOL WINAPI Write(HINTERNET h, LPCVOID p, DWORD cb, LPDWORD written)
{
    Ask();
    return g_write(h, p, cb, written);
}
BOOL WINAPI Close(HINTERNET h)
{
    Ask();
    return g_close(h);
}

// The counting in place for one scope, over this program's calls.
struct Counting
{
    // Each patch names the module of the test program itself, so calls that WinINet makes
    // internally are not routed through the wrappers and do not disturb the marks.
    Counting()
        : wait(GetModuleHandleW(NULL), "WaitForSingleObject", (void*)&Wait),
          sendEx(GetModuleHandleW(NULL), "HttpSendRequestExW", (void*)&SendEx),
          end(GetModuleHandleW(NULL), "HttpEndRequestW", (void*)&End),
          readEx(GetModuleHandleW(NULL), "InternetReadFileExA", (void*)&ReadEx),
          write(GetModuleHandleW(NULL), "InternetWriteFile", (void*)&Write),
          close(GetModuleHandleW(NULL), "InternetCloseHandle", (void*)&Close)
    {
        g_wait = (WaitFn)wait.Previous();
        g_sendEx = (SendExFn)sendEx.Previous();
        g_end = (EndFn)end.Previous();
        g_readEx = (ReadExFn)readEx.Previous();
        g_write = (WriteFn)write.Previous();
        g_close = (CloseFn)close.Previous();
        // The wrappers are already in place at this point, so the map is cleared under the lock.
        // Clearing matters because the system reuses thread ids: a count from an earlier scope
        // could otherwise be added to a new thread.
        std::lock_guard<std::mutex> lock(g_lock);
        g_threads.clear();
    }
    bool Installed() const
    {
        // InternetWriteFile is patched too but not asked for here. The redirect test sends no post
        // data, so its count does not depend on that call.
        return wait.Previous() != NULL && sendEx.Previous() != NULL && end.Previous() != NULL &&
               readEx.Previous() != NULL && close.Previous() != NULL;
    }
    // Answers for one thread, so that waits of the test thread or of the server do not mix with
    // those of the worker. A thread that made none of the wrapped calls gives 0 and gets no entry.
    DWORD UnaskedMs(DWORD thread)
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_threads.find(thread);
        return it != g_threads.end() ? it->second.unaskedMs : 0;
    }
    testkit::ImportPatch wait, sendEx, end, readEx, write, close;
};

} // namespace unasked
} // namespace

TEST_F(InetLoaderTest, RedirectChainsAddNoSettleDelay)
{
    server.Route("/target", HttpResponse::Text(200, Generated(3000)));
    // Three redirects in a row, from "/hop3" down to "/target". A fixed wait of 500 ms for each
    // would add up to 1500, well over the limit of 600 checked at the end.
    server.Route("/hop1", HttpResponse::Redirect(302, "/target"));
    server.Route("/hop2", HttpResponse::Redirect(302, "/hop1"));
    server.Route("/hop3", HttpResponse::Redirect(302, "/hop2"));

    // A settle wait is a wait of the worker for a completion it did not ask for; it is counted, not
    // timed, so a busy machine adds nothing to it.
    unasked::Counting counting;
    // Without the patches no wait would be counted, and the limit below would hold without having
    // tested anything.
    ASSERT_TRUE(counting.Installed());
    CInetLoader loader(kId);
    sink.messages.clear();
    ASSERT_TRUE(loader.Load(server.Url("/hop3").c_str(), sink.Handle()));
    const DWORD worker = loader.GetThreadId();
    ASSERT_TRUE(sink.WaitComplete(testkit::Patient(10000)));
    EXPECT_EQ(200u, loader.GetStatusCode());
    EXPECT_TRUE(Generated(3000) == Data(loader));
    // A half-second settle wait per redirect would wait a second or more here for completions that
    // do not come; the loader waits for a late completion only while it has not come, half a second
    // in all at the most (and one more poll, as the clock it reads may allow).
    EXPECT_LE(counting.UnaskedMs(worker), 600u);
}

TEST_F(InetLoaderTest, StopDuringTheBodyReportsNothing)
{
    HttpResponse slow;
    slow.generatedBytes = 50000;
    slow.stallAfter = 6000;
    server.Route("/slow", slow);

    CInetLoader loader(kId);
    ASSERT_TRUE(loader.Load(server.Url("/slow").c_str(), sink.Handle()));
    ASSERT_TRUE(server.WaitUntilStalled());
    // The result is left unchecked on purpose: the expectations below hold whether the stop comes
    // before or after the first chunk has been counted.
    testkit::PumpUntil([&] { return loader.GetReceivedSize() >= 5120; }, 3000);
    // Comes before Release, so the load is ended while the server still holds back the rest of the
    // body and cannot have finished by itself.
    loader.Stop();
    server.Release();
    // The stop waits for the worker: whatever it posted is queued before the marker.
    ASSERT_TRUE(sink.Drain());

    EXPECT_FALSE(sink.Completed());
    EXPECT_FALSE(loader.IsRunning());
    // Stop puts the results back to their empty state: size, data, status and address are all
    // gone, even though the response had begun to arrive.
    EXPECT_EQ(0u, loader.GetDataSize());
    EXPECT_TRUE(loader.GetData() == NULL);
    EXPECT_EQ(0u, loader.GetStatusCode());
    EXPECT_STREQ(L"", loader.GetURL());
}

TEST_F(InetLoaderTest, FileModeMovesThePartsFileOntoTheTarget)
{
    testkit::TempFolder folder;
    const std::wstring target = folder / L"x.bin";
    const std::wstring parts = target + L".parts";
    HttpResponse slow;
    slow.generatedBytes = 30000;
    slow.stallAfter = 7000;
    server.Route("/file", slow);

    CInetLoader loader(kId);
    // The last argument is a thread, not a window, so notifications come as thread messages with
    // no window handle. They have to be picked out of this thread's queue by hand.
    ASSERT_TRUE(loader.LoadToFile(server.Url("/file").c_str(), target.c_str(), GetCurrentThreadId()));
    ASSERT_TRUE(server.WaitUntilStalled());
    // A pumping wait would take the progress messages off the queue and dispatch them to no
    // window. They are counted further down, so they have to stay where they are.
    ASSERT_TRUE(WaitWithoutPumping([&] { return loader.GetReceivedSize() >= 5120; }, 5000));

    // While the body arrives: the target empty, the parts file hidden.
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    ASSERT_TRUE(GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(0u, info.nFileSizeLow);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, Attributes(parts));
    EXPECT_TRUE(Attributes(parts) & FILE_ATTRIBUTE_HIDDEN);

    server.Release();
    MSG msg;
    size_t progress = 0;
    bool complete = false;
    const DWORD start = GetTickCount();
    while (!complete && GetTickCount() - start < testkit::Patient(10000)) {
        // The window value -1 makes PeekMessageW return nothing but messages posted to the thread
        // itself; messages for windows of this thread, such as the sink's, are left in the queue.
        if (PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            EXPECT_EQ(kId, LOWORD(msg.wParam));
            if (HIWORD(msg.wParam) == INETLOADER_PROGRESS)
                ++progress;
            complete = HIWORD(msg.wParam) == INETLOADER_COMPLETE;
        } else {
            Sleep(10);
        }
    }
    ASSERT_TRUE(complete);
    // 30000 / 5120 is a little under 5.9, so at least six chunks. Full chunks bring the percentage
    // to 17, 34, 51, 68, 85 and 100, a change each time.
    EXPECT_GE(progress, 6u);   // one per chunk of at most 5120 bytes

    // The finished file has taken the target's name, and the hidden attribute it had as the parts
    // file has gone.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(parts));
    EXPECT_FALSE(Attributes(target) & FILE_ATTRIBUTE_HIDDEN);
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(target, bytes));
    EXPECT_TRUE(Generated(30000) == bytes) << bytes.size() << " bytes";
    EXPECT_EQ(30000u, loader.GetDataSize());
    EXPECT_EQ(200u, loader.GetStatusCode());
}

TEST_F(InetLoaderTest, FileModeLeavesNoFileAfterAStopOrABrokenBody)
{
    testkit::TempFolder folder;
    HttpResponse slow;
    slow.generatedBytes = 30000;
    slow.stallAfter = 7000;
    HttpResponse dropped;
    dropped.generatedBytes = 30000;
    dropped.dropAfter = 7000;
    server.Route("/slow", slow);
    server.Route("/dropped", dropped);

    {
        // Each of the three blocks has its own target and loader but shares the thread's message
        // queue, so a block has to leave no completion behind for the next one.
        const std::wstring target = folder / L"stopped.bin";
        CInetLoader loader(kId);
        ASSERT_TRUE(loader.LoadToFile(server.Url("/slow").c_str(), target.c_str(), GetCurrentThreadId()));
        ASSERT_TRUE(server.WaitUntilStalled());
        WaitWithoutPumping([&] { return loader.GetReceivedSize() >= 5120; }, 3000);
        loader.Stop();
        // Can be checked straight after Stop, since Stop returns when the worker has ended and its
        // files have been dealt with.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target + L".parts"));
        // Progress from before the stop may wait in the queue; no completion does.
        MSG msg;
        while (PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            EXPECT_EQ((WORD)INETLOADER_PROGRESS, HIWORD(msg.wParam));
    }
    server.Release();
    {
        // A target that cannot be made: the error, and nothing on disk.
        server.Route("/small", HttpResponse::Text(200, "small"));
        const std::wstring target = folder / L"no such folder\\x.bin";
        CInetLoader loader(kId);
        // Starting succeeds although the target's folder does not exist. The failure turns up
        // later as the load's error code, so a true result here says nothing about the file.
        ASSERT_TRUE(loader.LoadToFile(server.Url("/small").c_str(), target.c_str(), GetCurrentThreadId()));
        ASSERT_TRUE(WaitWithoutPumping([&] { return !loader.IsRunning(); }, 10000));
        EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, loader.GetErrorCode());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target + L".parts"));
        MSG msg;
        // Empties the queue. A completion left in it would end the wait loop of the next block
        // before its own load had finished.
        while (PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        }
    }
    {
        const std::wstring target = folder / L"dropped.bin";
        // The target exists beforehand with other content. The broken load removes it as well: its
        // older content does not come back, and the owner finds no file rather than an outdated
        // one.
        ASSERT_TRUE(folder.WriteFile(L"dropped.bin", "older content"));
        CInetLoader loader(kId);
        ASSERT_TRUE(loader.LoadToFile(server.Url("/dropped").c_str(), target.c_str(), GetCurrentThreadId()));
        MSG msg;
        bool complete = false;
        const DWORD start = GetTickCount();
        while (!complete && GetTickCount() - start < testkit::Patient(10000)) {
            if (PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE))
                complete = HIWORD(msg.wParam) == INETLOADER_COMPLETE;
            else
                Sleep(10);
        }
        ASSERT_TRUE(complete);
        EXPECT_NE(0u, loader.GetErrorCode());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target + L".parts"));
        // Owners go by status 200 and a size above 0: no file, no data.
        EXPECT_EQ(200u, loader.GetStatusCode());
        EXPECT_EQ(0u, loader.GetDataSize());
    }
}

TEST_F(InetLoaderTest, FileModeLeavesNoPartsFileWhenTheTargetCannotBeReplaced)
{
    // The body arrives whole, but the target was made read-only while it came, so
    // the finished ".parts" file cannot take its place: that hidden file goes too.
    testkit::TempFolder folder;
    HttpResponse held;
    held.generatedBytes = 12000;
    held.stallAfter = 6000;
    server.Route("/held", held);
    const std::wstring target = folder / L"held.bin";
    CInetLoader loader(kId);
    ASSERT_TRUE(loader.LoadToFile(server.Url("/held").c_str(), target.c_str(), GetCurrentThreadId()));
    ASSERT_TRUE(server.WaitUntilStalled());
    // The parts file is the sign that the loader has got as far as creating its files, so the
    // target exists by now and can be made read-only.
    ASSERT_TRUE(WaitWithoutPumping([&] { return Attributes(target + L".parts") != INVALID_FILE_ATTRIBUTES; }, 5000));
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    server.Release();
    ASSERT_TRUE(WaitWithoutPumping([&] { return !loader.IsRunning(); }, 10000));
    // The error goes together with a status of 200: the transfer worked and the last step on disk
    // did not. The size of 0 is what tells an owner that there is nothing to use.
    EXPECT_NE(0u, loader.GetErrorCode());
    EXPECT_EQ(200u, loader.GetStatusCode());
    EXPECT_EQ(0u, loader.GetDataSize());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target + L".parts"));
    // DeleteFile refuses a read-only file, so the attribute is taken off again before the folder
    // goes away.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    MSG msg;
    // The queue belongs to the thread and outlives this test, so its messages are removed here for
    // the sake of the tests that read the same queue later.
    while (PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    }
}

TEST_F(InetLoaderTest, RequestHeadersFollowTheCallersHeadersAndPostData)
{
    server.Route("/echo", HttpResponse::Echo());
    const std::string form = "name=value&x=%20y";
    const struct
    {
        const wchar_t* headers;
        bool post;
        const char* accept;
        const char* contentType;
        const char* extra;
    } cases[] = {
        { NULL, false, "*/*", "", "" },
        { NULL, true, "*/*", "application/x-www-form-urlencoded", "" },
        { L"X-One: 1\r\n", false, "", "", "1" },
        { L"X-One: 1\r\n", true, "*/*", "application/x-www-form-urlencoded", "1" },
        { L"accept: text/plain\r\nX-One: 2\r\n", true, "text/plain", "application/x-www-form-urlencoded", "2" },
        { L"Content-Type: text/xml\r\n", true, "*/*", "text/xml", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.headers ? "headers" : "no headers") << (c.post ? " post" : " get"));
        // The server keeps the requests of all rows, so each row checks that exactly one was added
        // and then looks at the last.
        const size_t before = server.RequestCount();
        CInetLoader loader(kId);
        if (c.headers)
            loader.SetHeaders(c.headers);
        if (c.post)
            loader.SetPostData((const BYTE*)form.data(), (DWORD)form.size());
        sink.messages.clear();
        ASSERT_TRUE(loader.Load(server.Url("/echo").c_str(), sink.Handle()));
        ASSERT_TRUE(sink.WaitComplete());
        ASSERT_EQ(before + 1, server.RequestCount());
        const testkit::HttpRequestRecord req = server.Requests().back();
        EXPECT_EQ(c.post ? "POST" : "GET", req.method);
        EXPECT_EQ(c.post ? form : "", req.body);
        EXPECT_EQ(c.accept, req.Header("Accept"));
        EXPECT_EQ(c.contentType, req.Header("Content-Type"));
        EXPECT_EQ(c.extra, req.Header("X-One"));
        // The echo route answers with the request as the server received it, so this also checks
        // the way back: the loader's data is its own request, head and body.
        EXPECT_EQ(req.head + req.body, Data(loader));
    }
}

TEST_F(InetLoaderTest, LargePostGoesOutWhole)
{
    server.Route("/echo", HttpResponse::Echo());
    // 70000 bytes, more than a 16-bit size can express. Each 97th byte is replaced by a letter
    // that depends on its position: "a" at 0, "t" at 97, "m" at 194. A block that was lost,
    // doubled or out of place would not match.
    std::string form(70000, 'q');
    for (size_t i = 0; i < form.size(); i += 97)
        form[i] = (char)('a' + i % 26);
    CInetLoader loader(kId);
    loader.SetPostData((const BYTE*)form.data(), (DWORD)form.size());
    ASSERT_TRUE(loader.Load(server.Url("/echo").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    ASSERT_EQ(1u, server.RequestCount());
    EXPECT_TRUE(form == server.Requests()[0].body) << server.Requests()[0].body.size() << " bytes";
}

TEST_F(InetLoaderTest, SendsTheUserAgent)
{
    server.Route("/ua", HttpResponse::Text(200, "ok"));
    {
        CInetLoader loader(kId);
        ASSERT_TRUE(loader.Load(server.Url("/ua").c_str(), sink.Handle()));
        ASSERT_TRUE(sink.WaitComplete());
    }
    CString built;
    const int len = CInetLoader::BuildUserAgent(L"Mozilla/4.0", L"InetLoader", built);
    // The return value is the length of the text in characters.
    EXPECT_EQ(built.GetLength(), len);
    const std::string agent = server.Requests().back().Header("User-Agent");
    EXPECT_EQ(0u, agent.find("Mozilla/4.0 (Windows; MSIE ")) << agent;
    EXPECT_NE(std::string::npos, agent.find("; Windows ")) << agent;
    // The closing part "; InetLoader)" has 13 characters, so finding it at size minus 13 means
    // that the agent ends with it.
    EXPECT_EQ(agent.size() - 13, agent.rfind("; InetLoader)")) << agent;
    // The first loader was given no agent of its own, so what it sent is the default and has to
    // equal the text built from these two names.
    EXPECT_EQ(std::string(CStringA(built).GetString()), agent);

    sink.messages.clear();
    CInetLoader custom(kId);
    custom.SetUserAgent(L"Custom/1.0");
    ASSERT_TRUE(custom.Load(server.Url("/ua").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    EXPECT_EQ("Custom/1.0", server.Requests().back().Header("User-Agent"));
}

TEST_F(InetLoaderTest, CallbackGetsCompletionBeforeTheLastMessage)
{
    server.Route("/page", HttpResponse::Text(200, Generated(12000)));
    RecordingNotify notify;
    CInetLoader loader(kId);
    // A null receiver is refused at the start, and the same loader can be used for a proper load
    // right afterwards.
    EXPECT_FALSE(loader.LoadWithCallback(server.Url("/page").c_str(), NULL));
    ASSERT_TRUE(loader.LoadWithCallback(server.Url("/page").c_str(), &notify));
    // Both conditions are needed: the worker may have ended while its last message still waits in
    // the queue, and the checks below read the list from its end.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !loader.IsRunning() && !notify.calls.empty() &&
                                                notify.calls.back() == "message complete"; }, 10000));
    // At least one progress message, the completion call and the completion message. Counted from
    // the end, because the number of progress messages before them depends on how the chunks fall.
    ASSERT_GE(notify.calls.size(), 3u);
    EXPECT_EQ("complete 4096", notify.calls[notify.calls.size() - 2]);
    EXPECT_EQ("message progress", notify.calls[0]);
    EXPECT_EQ(200u, notify.status);
}

TEST_F(InetLoaderTest, UnreachableServerCompletesWithoutData)
{
    // A port that was listening a moment ago and is closed now.
    std::wstring url;
    {
        // The server exists for this block alone. Its address still names the port, but nothing
        // listens there once the block is left.
        LoopbackHttpServer gone;
        url = gone.Url("/x");
    }
    CInetLoader loader(kId);
    ASSERT_TRUE(loader.Load(url.c_str(), sink.Handle()));
    // A failed connection still ends with a completion message, so an owner that waits for one is
    // not left waiting. The longer time-out leaves room for the connection attempts to give up.
    ASSERT_TRUE(sink.WaitComplete(20000));
    EXPECT_EQ(0u, loader.GetDataSize());
    EXPECT_NE(0u, loader.GetErrorCode());
    EXPECT_EQ(0u, sink.Count(INETLOADER_PROGRESS));
}

TEST_F(InetLoaderTest, LoadsLocalFilesByUrl)
{
    testkit::TempFolder folder;
    // The blank in the folder name has to be written as "%20" in the URL and turned back by the
    // loader before it opens the file.
    ASSERT_TRUE(folder.WriteFile(L"My Dir\\a.txt", "local content"));
    const std::wstring url = FileUrl(folder / L"My Dir\\a.txt");

    CInetLoader loader(kId);
    ASSERT_TRUE(loader.Load(url.c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    EXPECT_EQ(200u, loader.GetStatusCode());
    EXPECT_EQ("local content", Data(loader));
    // A local file reports its completion and no progress, unlike a body from a server.
    EXPECT_EQ(0u, sink.Count(INETLOADER_PROGRESS));

    loader.Stop();
    sink.messages.clear();
    ASSERT_TRUE(loader.Load(FileUrl(folder / L"missing.txt").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    EXPECT_EQ(0u, loader.GetDataSize());
    // A missing local file leaves the status at 0 with this asynchronous load; LoadSync gives 404
    // for the same case, as the next test shows.
    EXPECT_EQ(0u, loader.GetStatusCode());
}

TEST_F(InetLoaderTest, LoadSyncAnswersWithTheStatus)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"list.txt", "keyword list"));
    server.Route("/list", HttpResponse::Text(200, "from the server"));
    server.Route("/gone", HttpResponse::Text(404, "gone"));

    // Cases that never reach a server get a status too: 200 or 404 for a local file, 400 for text
    // that is no URL, and 0 for a scheme that is not loaded.
    const struct
    {
        std::wstring url;
        DWORD status;
        std::string data;
    } cases[] = {
        { FileUrl(folder / L"list.txt"), 200, "keyword list" },
        { FileUrl(folder / L"missing.txt"), 404, "" },
        { L"this is no url", 400, "" },
        { L"ftp://127.0.0.1/file.txt", 0, "" },
        { server.Url("/list"), 200, "from the server" },
        { server.Url("/gone"), 404, "gone" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.url));
        CInetLoader loader(kId);
        EXPECT_EQ(c.status, loader.LoadSync(c.url.c_str()));
        // The return value and the stored status have to agree, since a caller may use either.
        EXPECT_EQ(c.status, loader.GetStatusCode());
        EXPECT_EQ(c.data, Data(loader));
        EXPECT_FALSE(loader.IsRunning());
    }
}

TEST_F(InetLoaderTest, LoadSyncPostsNothing)
{
    server.Route("/page", HttpResponse::Text(200, Generated(40000)));
    CInetLoader loader(kId);
    // The notify thread of an earlier load survives Stop; LoadSync still reports nothing.
    ASSERT_TRUE(loader.LoadForThread(server.Url("/page").c_str(), GetCurrentThreadId()));
    // Waits without pumping and then clears the queue by hand, so that a message found after
    // LoadSync can come from nothing else than LoadSync.
    ASSERT_TRUE(WaitWithoutPumping([&] { return !loader.IsRunning(); }, 10000));
    loader.Stop();
    MSG msg;
    while (PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    }

    EXPECT_EQ(200u, loader.LoadSync(server.Url("/page").c_str()));
    EXPECT_EQ(40000u, loader.GetDataSize());
    EXPECT_FALSE(PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE));
}

TEST_F(InetLoaderTest, LoadSyncStopsWhenTheCallersFlagClears)
{
    HttpResponse slow;
    slow.generatedBytes = 20000;
    slow.stallAfter = 100;
    server.Route("/slow", slow);

    // Shared between this thread, where LoadSync reads it, and the helper thread that clears it;
    // volatile makes the compiler read it anew each time.
    volatile BOOL keepGoing = TRUE;
    HANDLE timer = NULL;
    // Clears the flag from another thread once the body has stalled.
    struct Ctx
    {
        LoopbackHttpServer* server;
        volatile BOOL* flag;
    } ctx = { &server, &keepGoing };
    // A lambda can serve as a thread function when it captures nothing, so the server and the flag
    // are passed through the Ctx structure.
    timer = CreateThread(NULL, 0, [](LPVOID p) -> DWORD WINAPI {
        Ctx* c = (Ctx*)p;
        c->server->WaitUntilStalled(10000);
        // Gives the loader time to use up what has arrived and settle into waiting for more, so
        // that the flag clears in the middle of that wait.
        Sleep(200);
        *c->flag = FALSE;
        return 0;
    }, &ctx, 0, NULL);
    ASSERT_TRUE(timer != NULL);

    CInetLoader loader(kId);
    const DWORD start = GetTickCount();
    loader.LoadSync(server.Url("/slow").c_str(), &keepGoing);
    // The server does not release the body in this test, so a return within the limit has to come
    // from the cleared flag.
    EXPECT_LT(GetTickCount() - start, testkit::Patient(5000));
    EXPECT_LT(loader.GetDataSize(), 20000u);
    // The helper uses ctx, the flag and the server, which live in this test, so it is waited for
    // before they go out of scope.
    WaitForSingleObject(timer, 10000);
    CloseHandle(timer);
}

TEST_F(InetLoaderTest, OptionsAndFlagsSurviveStop)
{
    CInetLoader loader(kId);
    EXPECT_EQ((DWORD)INTERNET_FLAG_NO_CACHE_WRITE, loader.GetFlags());
    EXPECT_TRUE(loader.SetFlags(INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));

    DWORD timeout = 30000;
    EXPECT_TRUE(loader.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout)));
    // A null value and, on the next line, a size of 0 are accepted as well and do not make
    // SetOption fail.
    EXPECT_TRUE(loader.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, NULL, 0));
    EXPECT_TRUE(loader.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, 0));
    EXPECT_TRUE(loader.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout)));
    loader.Stop();
    // Stop clears the results of a load, but settings made on the loader are kept and apply to the
    // next one.
    EXPECT_EQ((DWORD)(INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE), loader.GetFlags());

    server.Route("/page", HttpResponse::Text(200, "with options"));
    ASSERT_TRUE(loader.Load(server.Url("/page").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    EXPECT_EQ("with options", Data(loader));
    EXPECT_EQ(kId, loader.GetID());
}

TEST_F(InetLoaderTest, SecondLoadReplacesTheFirst)
{
    HttpResponse slow;
    slow.generatedBytes = 20000;
    slow.stallAfter = 100;
    server.Route("/slow", slow);
    server.Route("/fast", HttpResponse::Text(200, "second"));

    CInetLoader loader(kId);
    ASSERT_TRUE(loader.Load(server.Url("/slow").c_str(), sink.Handle()));
    ASSERT_TRUE(server.WaitUntilStalled());
    // Starts without a Stop in between: Load ends the running load itself. The first response is
    // still held by the server, so a completion for it could not come from a finished body.
    ASSERT_TRUE(loader.Load(server.Url("/fast").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    // Copied before Stop, which empties the loader's data.
    const std::string data = Data(loader);
    // The stop waits for the worker: whatever it posted is queued before the marker.
    loader.Stop();
    ASSERT_TRUE(sink.Drain());
    // One completion for two loads: the replaced load reports none.
    EXPECT_EQ(1u, sink.Count(INETLOADER_COMPLETE));
    EXPECT_EQ("second", data);
    server.Release();
}

TEST(InetLoaderCertificateTest, CopiesAndClearsTheRecord)
{
    CInetLoader::CCertificateInfo info;
    EXPECT_EQ(E_INVALIDARG, info.Set(NULL));

    // WinINet fills every string of the structure as ANSI text, whatever the
    // declared type; an odd length leaves no 16-bit zero at the end.
    INTERNET_CERTIFICATE_INFO src = {};
    // One half of each time is set, to a different small number, so that a mix-up of start and
    // expiry shows in the checks below.
    src.ftExpiry.dwLowDateTime = 7;
    src.ftStart.dwHighDateTime = 9;
    char subject[] = "CN=example";
    char issuer[] = "O=Tolmarch Caf\xE9";
    char protocol[] = "TLS";
    char signature[] = "";
    char encryption[] = "AES";
    src.lpszSubjectInfo = reinterpret_cast<LPWSTR>(subject);
    src.lpszIssuerInfo = reinterpret_cast<LPWSTR>(issuer);
    src.lpszProtocolName = reinterpret_cast<LPWSTR>(protocol);
    src.lpszSignatureAlgName = reinterpret_cast<LPWSTR>(signature);
    src.lpszEncryptionAlgName = reinterpret_cast<LPWSTR>(encryption);
    src.dwKeySize = 2048;
    EXPECT_EQ(S_OK, info.Set(&src));
    EXPECT_STREQ(L"CN=example", info.GetSubject().GetString());
    WCHAR issuerWide[32] = {};
    // What the byte 0xE9 stands for depends on the system's ANSI code page. The expected text is
    // therefore converted here with the same code page instead of being written out. The issuer
    // has 15 characters and its terminator, so 32 places are enough.
    MultiByteToWideChar(CP_ACP, 0, issuer, -1, issuerWide, 32);
    EXPECT_STREQ(issuerWide, info.GetIssuer().GetString());
    EXPECT_STREQ(L"TLS", info.GetProtocolName().GetString());
    EXPECT_STREQ(L"", info.GetSignatureAlgName().GetString());
    EXPECT_STREQ(L"AES", info.GetEncryptionAlgName().GetString());

    // A null string becomes an empty one.
    src.lpszIssuerInfo = NULL;
    // Set replaces an earlier record: the issuer from the first call is gone, not kept because the
    // new one is null.
    EXPECT_EQ(S_OK, info.Set(&src));
    EXPECT_STREQ(L"", info.GetIssuer().GetString());
    EXPECT_EQ(7u, info.GetExpiry().dwLowDateTime);
    EXPECT_EQ(9u, info.GetStart().dwHighDateTime);
    EXPECT_EQ(2048u, info.GetKeySize());

    info.Clear();
    EXPECT_STREQ(L"", info.GetSubject().GetString());
    EXPECT_EQ(0u, info.GetKeySize());
    EXPECT_EQ(0u, info.GetExpiry().dwLowDateTime);
}

TEST_F(InetLoaderTest, ABodyOverTheBoundEndsTheLoadWithNoData)
{
    // 65536 bytes. The limit itself is still allowed: "/exact" has this size and is kept, while
    // "/longer" has one byte more and is refused.
    const DWORD bound = 64 * 1024;
    // Lengths claimed or not, bodies that end and one that never would: only what fits is kept.
    HttpResponse exact;
    exact.generatedBytes = bound;
    HttpResponse claimsMore;
    claimsMore.generatedBytes = 1000;
    claimsMore.claimedLength = 2000000000LL;
    claimsMore.stallAfter = 500;   // the body itself is never read
    HttpResponse longer;
    longer.generatedBytes = bound + 1;
    HttpResponse endless;
    endless.framing = HttpResponse::Framing::None;
    endless.generatedBytes = 512 * 1024 * 1024;
    HttpResponse chunked;
    chunked.framing = HttpResponse::Framing::Chunked;
    chunked.generatedBytes = 4 * bound;
    server.Route("/exact", exact);
    server.Route("/claims-more", claimsMore);
    server.Route("/longer", longer);
    server.Route("/endless", endless);
    server.Route("/chunked", chunked);

    const struct { const char* path; bool kept; } cases[] = {
        { "/exact", true }, { "/claims-more", false }, { "/longer", false }, { "/endless", false }, { "/chunked", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CInetLoader loader(kId);
        loader.SetMaxDataSize(bound);
        sink.messages.clear();
        ASSERT_TRUE(loader.Load(server.Url(c.path).c_str(), sink.Handle()));
        ASSERT_TRUE(sink.WaitComplete());
        if (c.kept) {
            EXPECT_EQ(0u, loader.GetErrorCode());
            EXPECT_EQ(bound, loader.GetDataSize());
        } else {
            EXPECT_EQ((DWORD)ERROR_FILE_TOO_LARGE, loader.GetErrorCode());
            EXPECT_EQ(0u, loader.GetDataSize());
            EXPECT_TRUE(loader.GetData() == NULL);
            // The received size is not reset with the data. It may show what came before the load
            // was given up, but it does not go past the bound.
            EXPECT_LE(loader.GetReceivedSize(), bound);
        }
        EXPECT_EQ(bound, loader.GetMaxDataSize());
        loader.Stop();
    }

    // Into a file the bound holds as well: what does not fit leaves neither the target nor its
    // ".parts" file behind.
    testkit::TempFolder folder;
    for (const auto& c : cases) {
        if (strcmp(c.path, "/endless") == 0)
            continue;
        SCOPED_TRACE(std::string("to file ") + c.path);
        const std::wstring target = folder / L"body.bin";
        CInetLoader loader(kId);
        loader.SetMaxDataSize(bound);
        ASSERT_TRUE(loader.LoadToFile(server.Url(c.path).c_str(), target.c_str(), GetCurrentThreadId()));
        MSG msg;
        bool complete = false;
        const DWORD start = GetTickCount();
        while (!complete && GetTickCount() - start < testkit::Patient(20000)) {
            if (PeekMessageW(&msg, (HWND)-1, WM_COMMAND, WM_COMMAND, PM_REMOVE))
                complete = HIWORD(msg.wParam) == INETLOADER_COMPLETE;
            else
                Sleep(10);
        }
        ASSERT_TRUE(complete);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target + L".parts"));
        if (c.kept) {
            EXPECT_EQ(0u, loader.GetErrorCode());
            EXPECT_EQ(bound, loader.GetDataSize());
            std::string bytes;
            EXPECT_TRUE(testkit::TempFolder::ReadFile(target, bytes));
            EXPECT_EQ(bound, bytes.size());
            // All rows write to the same name, so the kept file is removed; otherwise the check
            // that a refused load leaves no target could meet this one.
            DeleteFileW(target.c_str());
        } else {
            EXPECT_EQ((DWORD)ERROR_FILE_TOO_LARGE, loader.GetErrorCode());
            EXPECT_EQ(0u, loader.GetDataSize());
            EXPECT_LE(loader.GetReceivedSize(), bound);
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(target));
        }
        loader.Stop();
    }
    // The "/claims-more" responses are still held by the server and are let go here.
    server.Release();

    // The same bound holds for a local file and for the synchronous load.
    ASSERT_TRUE(folder.WriteFile(L"big.xml", std::string(bound + 1, 'x')));
    CInetLoader local(kId);
    local.SetMaxDataSize(bound);
    sink.messages.clear();
    ASSERT_TRUE(local.Load(FileUrl(folder / L"big.xml").c_str(), sink.Handle()));
    ASSERT_TRUE(sink.WaitComplete());
    EXPECT_EQ(0u, local.GetDataSize());
    // For a local file the test asks for no particular status, just that it is not 200, because
    // owners take 200 as success.
    EXPECT_NE(200u, local.GetStatusCode());

    CInetLoader sync(kId);
    sync.SetMaxDataSize(bound);
    sync.LoadSync(server.Url("/longer").c_str());
    EXPECT_EQ((DWORD)ERROR_FILE_TOO_LARGE, sync.GetErrorCode());
    EXPECT_EQ(0u, sync.GetDataSize());
}

TEST_F(InetLoaderTest, ALoadLeftUnfinishedEndsWithoutWaitingForTheRestOfTheBody)
{
    // Bodies that go on far past the bound, as fast as the connection carries them. The load ends
    // at the bound, whatever the framing: it does not wait while the rest of the body is read off
    // the connection (2 GB take minutes even over the loopback), so each is reported long before.
    const DWORD bound = 64 * 1024;
    // 2147483648 bytes. The cast comes first because shifting a plain int by 31 places would leave
    // its range.
    const size_t huge = (size_t)1 << 31;
    HttpResponse withLength;
    withLength.generatedBytes = huge;
    HttpResponse chunked;
    chunked.framing = HttpResponse::Framing::Chunked;
    chunked.chunkSize = 65536;
    chunked.generatedBytes = huge;
    HttpResponse unframed;
    unframed.framing = HttpResponse::Framing::None;
    unframed.generatedBytes = huge;
    server.Route("/length", withLength);
    server.Route("/chunked", chunked);
    server.Route("/unframed", unframed);

    for (const char* path : { "/length", "/chunked", "/unframed" }) {
        SCOPED_TRACE(path);
        CInetLoader loader(kId);
        loader.SetMaxDataSize(bound);
        sink.messages.clear();
        ASSERT_TRUE(loader.Load(server.Url(path).c_str(), sink.Handle()));
        // The default limit of 10 seconds is the real check here: a load that read the body to its
        // end would go past it.
        ASSERT_TRUE(sink.WaitComplete());
        EXPECT_EQ((DWORD)ERROR_FILE_TOO_LARGE, loader.GetErrorCode());
        EXPECT_EQ(0u, loader.GetDataSize());
        // The loader is free for the next load at once.
        loader.Stop();
        EXPECT_FALSE(loader.IsRunning());
    }
    // One request for each path: giving up at the bound does not make the loader ask again.
    EXPECT_EQ(3u, server.RequestCount());
}
