// The asynchronous XML loader and its polling thread.
#include <gtest/gtest.h>

#include <windows.h>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "XMLWrapper.h"
#include "LeftNotices.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"

namespace {

// One message the window received, kept so that a test can check order, count and wParam after the
// pump has run.
struct Posted
{
    UINT msg;
    WPARAM wParam;
};

// A window procedure gets no fixture pointer, so it reaches the running test's vector through this
// global. SetUp points it at the fixture's vector and TearDown clears it; while it is NULL every
// message goes to DefWindowProcW.
std::vector<Posted>* g_posted = NULL;

// Runs on the test's own thread, while that thread pumps messages, so the recorded vector needs no
// lock.
LRESULT CALLBACK RecordingWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Relies on the ids of the wrapper's reports lying between READYSTATE and COMPLETE, both ends
    // included. Whatever falls in that range is recorded and not passed on.
    if (g_posted && msg >= tolmarch::CXMLWrapper::WM_XMLWRAPPER_READYSTATE && msg <= tolmarch::CXMLWrapper::WM_XMLWRAPPER_COMPLETE) {
        g_posted->push_back({ msg, wParam });
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Records the calls that the worker thread makes while the test thread may be reading. Both lists
// are guarded by one mutex, and the getters return copies so that nobody iterates over a list that
// is still growing.
class RecordingCallback : public tolmarch::CXMLWrapper::ICallback
{
public:
    void OnReadyStateChange(DWORD threadId, long state) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back({ threadId, state });
        // Taken inside the call, this is the thread that really makes it, while threadId is only
        // what the wrapper reports. The first test compares the two.
        m_callerThreads.push_back(GetCurrentThreadId());
    }
    std::vector<std::pair<DWORD, long>> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    std::vector<DWORD> CallerThreads() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_callerThreads;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<DWORD, long>> m_calls;
    std::vector<DWORD> m_callerThreads;
};

std::string Utf8(const std::wstring& text)
{
    return std::string(text.begin(), text.end());  // the loopback URLs are ASCII
}

} // namespace

class XMLWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.IsListening());
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecordingWndProc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"XMLWrapperTestWnd";
        // The result is not checked: the class stays registered after the first test, so a later
        // registration in the same process fails while CreateWindowExW still finds the class.
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, L"XMLWrapperTestWnd", L"", WS_POPUP, 0, 0, 0, 0, NULL, NULL, GetModuleHandleW(NULL), NULL);
        ASSERT_TRUE(hwnd != NULL);
        g_posted = &posted;
    }
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        // Cleared before the fixture and its vector go away, so that a late message cannot be
        // recorded into a dead vector.
        g_posted = NULL;
        DestroyWindow(hwnd);
    }

    // Adds the result of each comparison, 0 or 1, so the sum is the number of completions recorded
    // since the vector was last cleared.
    size_t CompletionCount() const
    {
        size_t n = 0;
        for (const Posted& p : posted)
            n += p.msg == tolmarch::CXMLWrapper::WM_XMLWRAPPER_COMPLETE;
        return n;
    }
    // Pumps instead of sleeping, because messages are recorded only when this thread dispatches
    // them. A test that loads more than once must clear the vector first, or the earlier
    // completion ends the wait at once.
    bool WaitForCompletion(DWORD timeoutMs = 15000)
    {
        return testkit::PumpUntil([this] { return CompletionCount() > 0; }, timeoutMs);
    }
    // Returns an empty string when the document has no root element, which is how the tests
    // recognise a failed load. The query for the root is compared with S_OK because it also
    // succeeds, with S_FALSE, when there is none.
    CComBSTR RootName(tolmarch::CXMLWrapper& wrapper)
    {
        CComBSTR name;
        CComPtr<IXMLDOMElement> root;
        if (wrapper.GetDocument()->get_documentElement(&root) == S_OK && root)
            root->get_tagName(&name);
        return name;
    }

    testkit::LoopbackHttpServer server;
    HWND hwnd = NULL;
    std::vector<Posted> posted;
};

TEST_F(XMLWrapperTest, ReportsReadyStatesThenOneCompletionWithItsThreadId)
{
    server.Route("/doc.xml", testkit::HttpResponse::Text(200, "<?xml version=\"1.0\"?><versioninfo><comment>hi</comment></versioninfo>"));
    tolmarch::CXMLWrapper wrapper;
    RecordingCallback callback;
    EXPECT_TRUE(wrapper.Load(server.Url("/doc.xml").c_str(), hwnd, &callback));
    const DWORD threadId = wrapper.GetThreadId();
    EXPECT_NE(0u, threadId);
    ASSERT_TRUE(WaitForCompletion());
    // The worker posts every report before it ends: once it has ended and the queue is handled, a
    // second completion would be here.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !wrapper.IsPolling(); }, 15000));
    testkit::PumpPending();

    EXPECT_EQ(1u, CompletionCount());
    EXPECT_EQ(tolmarch::CXMLWrapper::WM_XMLWRAPPER_COMPLETE, posted.back().msg);
    // Message ids stand in for the states: starting from 0, each must be strictly greater than the
    // one before, so a repeated or backward report fails.
    UINT lastState = 0;
    for (const Posted& p : posted) {
        EXPECT_EQ(threadId, p.wParam);
        if (p.msg != tolmarch::CXMLWrapper::WM_XMLWRAPPER_COMPLETE) {
            EXPECT_GT(p.msg, lastState) << "each state is reported once, in order";
            lastState = p.msg;
        }
    }
    EXPECT_TRUE(testkit::PumpUntil([&] { return !wrapper.IsPolling(); }, 2000));
    EXPECT_STREQ(L"versioninfo", RootName(wrapper));

    std::vector<std::pair<DWORD, long>> calls = callback.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(threadId, calls.back().first);
    // 4 is the ready state of a completely loaded document.
    EXPECT_EQ(4, calls.back().second);
    for (DWORD caller : callback.CallerThreads())
        EXPECT_EQ(threadId, caller);
}

TEST_F(XMLWrapperTest, EachLoadRunsItsOwnThreadAndAnEightBitUrlWorksToo)
{
    server.Route("/a.xml", testkit::HttpResponse::Text(200, "<a/>"));
    server.Route("/b.xml", testkit::HttpResponse::Text(200, "<b/>"));
    tolmarch::CXMLWrapper wrapper;
    ASSERT_TRUE(wrapper.Load(server.Url("/a.xml").c_str(), hwnd));
    const DWORD first = wrapper.GetThreadId();
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_STREQ(L"a", RootName(wrapper));

    // Without this the completion of the first load would satisfy the next wait before the second
    // document is there.
    posted.clear();
    // Passes a char string, which selects the 8-bit form of Load.
    ASSERT_TRUE(wrapper.Load(Utf8(server.Url("/b.xml")).c_str(), hwnd));
    EXPECT_NE(first, wrapper.GetThreadId());
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_STREQ(L"b", RootName(wrapper));
    EXPECT_EQ(wrapper.GetThreadId(), posted.back().wParam);
}

TEST_F(XMLWrapperTest, FailedLoadsCompleteWithoutADocument)
{
    std::wstring downUrl;
    {
        testkit::LoopbackHttpServer gone;
        // The URL outlives the server, which is destroyed at the end of this block, so the address
        // is well formed but has nobody behind it.
        downUrl = gone.Url("/x.xml");
    }
    server.Route("/garbage", testkit::HttpResponse::Text(200, "<<< not xml"));
    const std::wstring urls[] = { downUrl, server.Url("/garbage") };
    for (const std::wstring& url : urls) {
        SCOPED_TRACE(Utf8(url));
        posted.clear();
        // A new wrapper for each URL, so that no document left by the previous round can be
        // mistaken for this one's.
        tolmarch::CXMLWrapper wrapper;
        wrapper.Load(url.c_str(), hwnd);
        ASSERT_TRUE(WaitForCompletion());
        EXPECT_EQ(0u, RootName(wrapper).Length());
        EXPECT_TRUE(testkit::PumpUntil([&] { return !wrapper.IsPolling(); }, 2000));
    }
}

TEST_F(XMLWrapperTest, SlowServerStillCompletesAndStoppingAfterwardsIsHarmless)
{
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, "<versioninfo><comment>late</comment></versioninfo>");
    slow.stallAfter = 5;
    server.Route("/slow.xml", slow);
    // The server goes on a while after it stalled, from another thread: the document may be
    // loading on this thread's messages in the meantime.
    std::thread releaser([this] {
        if (server.WaitUntilStalled(10000))
            Sleep(1500);
        server.Release();
    });
    tolmarch::CXMLWrapper wrapper;
    wrapper.Load(server.Url("/slow.xml").c_str(), hwnd);
    // Longer than the releasing thread can take, which is at most 10000 ms of waiting plus 1500 ms
    // of sleep.
    const bool completed = WaitForCompletion(20000);
    // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    releaser.join();
    ASSERT_TRUE(completed);
    EXPECT_STREQ(L"versioninfo", RootName(wrapper));
    EXPECT_EQ(1u, CompletionCount());
    wrapper.StopPoll();
    wrapper.StopPoll();
    EXPECT_FALSE(wrapper.IsPolling());
    EXPECT_STREQ(L"versioninfo", RootName(wrapper));  // stopping a completed load keeps its document
}

TEST_F(XMLWrapperTest, DocumentsNeverFetchDtdsOrExternalEntities)
{
    // Both targets are really served, so a forbidden fetch would succeed and be counted instead of
    // failing unnoticed.
    server.Route("/evil.dtd", testkit::HttpResponse::Text(200, "<!ENTITY inner 'x'>"));
    server.Route("/secret", testkit::HttpResponse::Text(200, "pwned"));
    const std::string doctype = "<!DOCTYPE root SYSTEM \"" + Utf8(server.Url("/evil.dtd")) + "\" [\n<!ENTITY ext SYSTEM \"" +
                                Utf8(server.Url("/secret")) + "\">\n]>\n";
    server.Route("/doc.xml", testkit::HttpResponse::Text(200, "<?xml version=\"1.0\"?>\n" + doctype + "<root>&ext;</root>"));

    tolmarch::CXMLWrapper wrapper;
    wrapper.Load(server.Url("/doc.xml").c_str(), hwnd);
    ASSERT_TRUE(WaitForCompletion());
    std::wstring xmlText = std::wstring(L"<?xml version=\"1.0\"?>\n") + std::wstring(doctype.begin(), doctype.end()) + L"<root>&ext;</root>";
    // The text is parsed before LoadXML returns, after the load's worker was stopped: any fetch
    // either of them made has reached the server by now.
    wrapper.LoadXML(xmlText.c_str());
    testkit::PumpPending();

    // One request shows that the document itself was fetched, so the zero counts below do not come
    // from a load that never ran.
    EXPECT_EQ(1u, server.RequestCount("/doc.xml"));
    EXPECT_EQ(0u, server.RequestCount("/evil.dtd"));
    EXPECT_EQ(0u, server.RequestCount("/secret"));
    CComBSTR text;
    wrapper.GetDocument()->get_text(&text);
    EXPECT_EQ(nullptr, text ? wcsstr(text, L"pwned") : nullptr);
}

TEST_F(XMLWrapperTest, AnswersLargerThanADocumentCompleteWithoutOne)
{
    // A release answer that never ends, or that is larger than any such document, is not read
    // into memory: the load completes as failed, in about the time of the bound's bytes.
    const std::string doc = "<versioninfo><comment>x</comment></versioninfo>";
    testkit::HttpResponse endless;
    endless.framing = testkit::HttpResponse::Framing::None;
    // 2 to the power of 30, or 1 GiB, of generated body without a declared length.
    endless.generatedBytes = (size_t)1 << 30;
    testkit::HttpResponse claims = testkit::HttpResponse::Text(200, doc);
    // Announces 1.5 billion bytes while the body is short and stalls, so the load can only finish
    // in time by judging the announced length.
    claims.claimedLength = 1500000000LL;
    claims.stallAfter = 10;
    // Trailing blanks are legal after the root element, so only the size can make this one fail:
    // it exceeds the bound by the length of doc. The next answer is padded in the same way but
    // stays small, and must parse.
    testkit::HttpResponse padded = testkit::HttpResponse::Text(200, doc + std::string(tolmarch::CXMLWrapper::MaxBodyBytes, ' '));
    testkit::HttpResponse fits = testkit::HttpResponse::Text(200, doc + std::string(1000, ' '));
    server.Route("/endless", endless);
    server.Route("/claims", claims);
    server.Route("/padded", padded);
    server.Route("/fits", fits);
    const struct { const char* path; bool parsed; } cases[] = {
        { "/endless", false }, { "/claims", false }, { "/padded", false }, { "/fits", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        posted.clear();
        tolmarch::CXMLWrapper wrapper;
        ASSERT_TRUE(wrapper.Load(server.Url(c.path).c_str(), hwnd));
        ASSERT_TRUE(WaitForCompletion(30000));
        // The root name "versioninfo" has 11 letters; 0 means that no document was kept.
        EXPECT_EQ(c.parsed ? 11u : 0u, RootName(wrapper).Length());
    }
    // Lets the answer that is still stalled go on before the fixture's server is destroyed.
    server.Release();
}
