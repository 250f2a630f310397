// The message loop: message filters (order, consuming, removal while running), idle handlers
// (when they run and what restarts them), the exit code, and the module's loop per thread.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace ATL;
using namespace WTL;

namespace {

// Runs a real message loop over a hidden popup window and judges it by one shared log of strings.
// The window, the filters and the idle handlers append to that log, so comparing it with an
// expected list tests presence and order together. Run returns only on a quit message, so a test
// either posts its messages and the quit beforehand or lets an idle handler post the quit as its
// last step. Filters and handlers are registered by address and must stay alive while the loop
// runs. The final test needs no window and checks which loop each thread is given.
typedef std::vector<std::string> Log;

const UINT WM_TEST_PING = WM_APP + 7;
const UINT WM_TEST_WAKE = WM_APP + 8;

// A window that records what reaches it and can post follow-up messages.
class CTargetWindow : public CWindowImpl<CTargetWindow, CWindow, CWinTraits<WS_POPUP, 0>>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestLoopTarget")
    Log* m_pLog = nullptr;

    BEGIN_MSG_MAP(CTargetWindow)
        MESSAGE_HANDLER(WM_TEST_PING, OnPing)
        MESSAGE_HANDLER(WM_TEST_WAKE, OnWake)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    END_MSG_MAP()

    LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pLog->push_back("window ping");
        return 0;
    }
    LRESULT OnWake(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pLog->push_back("window wake");
        return 0;
    }
    // A mouse move wakes the loop with a message of its own.
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pLog->push_back("window mousemove");
        // Posted and not sent, so that the loop itself retrieves it as a fresh message after the
        // mouse move is done.
        PostMessage(WM_TEST_WAKE);
        return 0;
    }
};

class CRecordingFilter : public CMessageFilter
{
public:
    CRecordingFilter(const char* pszName, Log* pLog) : m_pszName(pszName), m_pLog(pLog) {}
    BOOL m_bConsume = FALSE;
    CMessageLoop* m_pRemoveFrom = nullptr;   // removes itself on its first call
    CMessageFilter* m_pRemoveOther = nullptr; // removes that filter from m_pRemoveFrom instead

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message != WM_TEST_PING)
            return FALSE;
        m_pLog->push_back(std::string(m_pszName) + (m_bConsume ? " consumes" : " passes"));
        // The list changes while the loop is walking it, which is what the removal tests depend
        // on. Clearing m_pRemoveFrom makes this happen on the first ping only.
        if (m_pRemoveFrom != nullptr) {
            m_pRemoveFrom->RemoveMessageFilter(m_pRemoveOther != nullptr ? m_pRemoveOther : this);
            m_pRemoveFrom = nullptr;
        }
        return m_bConsume;
    }

private:
    const char* m_pszName;
    Log* m_pLog;
};

class LoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handlers use the log pointer unchecked, so it is set before the window exists.
        m_target.m_pLog = &m_log;
        ASSERT_NE(m_target.Create(NULL, CRect(0, 0, 10, 10)), (HWND)NULL);
    }
    void TearDown() override
    {
        if (m_target.IsWindow())
            m_target.DestroyWindow();
    }
    Log m_log;
    CTargetWindow m_target;
};

TEST_F(LoopTest, FiltersAreAskedLatestFirstAndAConsumedMessageIsNotDispatched)
{
    struct
    {
        const char* name;
        BOOL bFirstConsumes;
        BOOL bSecondConsumes;
        Log expected;
    } cases[] = {
        { "nobody consumes", FALSE, FALSE, { "second passes", "first passes", "window ping" } },
        { "the latest consumes", FALSE, TRUE, { "second consumes" } },
        { "the earliest consumes", TRUE, FALSE, { "second passes", "first consumes" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        CMessageLoop loop;
        CRecordingFilter first("first", &m_log), second("second", &m_log);
        first.m_bConsume = c.bFirstConsumes;
        second.m_bConsume = c.bSecondConsumes;
        loop.AddMessageFilter(&first);
        loop.AddMessageFilter(&second);
        // The quit is reported only once the posted messages are used up, so the ping is filtered
        // and dispatched before Run ends with the posted code 3.
        m_target.PostMessage(WM_TEST_PING);
        ::PostQuitMessage(3);
        EXPECT_EQ(loop.Run(), 3);
        EXPECT_EQ(m_log, c.expected);
    }
}

TEST_F(LoopTest, AFilterMayRemoveItselfWhileTheLoopAsksIt)
{
    CMessageLoop loop;
    CRecordingFilter first("first", &m_log), second("second", &m_log);
    loop.AddMessageFilter(&first);
    loop.AddMessageFilter(&second);
    second.m_pRemoveFrom = &loop;
    m_target.PostMessage(WM_TEST_PING);
    m_target.PostMessage(WM_TEST_PING);
    ::PostQuitMessage(0);
    EXPECT_EQ(loop.Run(), 0);
    // The first ping still reaches first after second has left the list; the second ping meets
    // first alone.
    EXPECT_EQ(m_log, (Log{ "second passes", "first passes", "window ping", "first passes", "window ping" }));
    EXPECT_FALSE(loop.RemoveMessageFilter(&second));
    EXPECT_TRUE(loop.RemoveMessageFilter(&first));
}

// A filter that takes another out of the list while it is asked: each filter still present is
// asked once, in the order of the list as the message found it; a filter taken out before its turn
// is not asked.
TEST_F(LoopTest, AFilterThatRemovesAnotherLeavesEveryOtherAskedOnce)
{
    struct
    {
        const char* name;
        int removed;   // index of the filter the latest one removes
        Log expected;
    } cases[] = {
        { "the last one to ask", 0, { "third passes", "second passes", "window ping" } },
        { "the next one to ask", 1, { "third passes", "first passes", "window ping" } },
        { "itself", 2, { "third passes", "second passes", "first passes", "window ping" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        CMessageLoop loop;
        CRecordingFilter first("first", &m_log), second("second", &m_log), third("third", &m_log);
        CRecordingFilter* all[] = { &first, &second, &third };
        for (CRecordingFilter* f : all)
            loop.AddMessageFilter(f);
        // The latest filter is asked first. Taking out second moves third from index 2 to 1, so a
        // plain downward walk by index would ask third twice and spoil the expected log.
        third.m_pRemoveFrom = &loop;
        third.m_pRemoveOther = all[c.removed];
        m_target.PostMessage(WM_TEST_PING);
        ::PostQuitMessage(0);
        EXPECT_EQ(loop.Run(), 0);
        EXPECT_EQ(m_log, c.expected);
    }
}

class CCountingIdle : public CIdleHandler
{
public:
    CCountingIdle(const char* pszName, Log* pLog) : m_pszName(pszName), m_pLog(pLog) {}
    int m_nCalls = 0;
    std::vector<std::pair<HWND, UINT>> m_posts;   // what to post on each call, in turn

    BOOL OnIdle() override
    {
        m_pLog->push_back(std::string(m_pszName) + " idle");
        // m_nCalls doubles as the index into m_posts. A WM_QUIT entry becomes a PostQuitMessage
        // call and its window handle is ignored; once the list is used up, further calls only log.
        if ((size_t)m_nCalls < m_posts.size()) {
            const auto& post = m_posts[(size_t)m_nCalls];
            if (post.second == WM_QUIT)
                ::PostQuitMessage(9);
            else
                ::PostMessage(post.first, post.second, 0, 0);
        }
        ++m_nCalls;
        return FALSE;
    }

private:
    const char* m_pszName;
    Log* m_pLog;
};

TEST_F(LoopTest, IdleHandlersRunOnceEachTimeTheQueueEmptiesAfterActivity)
{
    CMessageLoop loop;
    CCountingIdle a("a", &m_log), b("b", &m_log);
    // The first idle round comes before any message. There a posts the ping, b still gets its
    // turn, and the ping starts a second round, in which a posts the quit and b runs again before
    // Run returns 9.
    a.m_posts = { { m_target, WM_TEST_PING }, { NULL, WM_QUIT } };
    loop.AddIdleHandler(&a);
    loop.AddIdleHandler(&b);
    EXPECT_EQ(loop.Run(), 9);
    EXPECT_EQ(m_log, (Log{ "a idle", "b idle", "window ping", "a idle", "b idle" }));
}

TEST_F(LoopTest, MouseMovesDoNotRestartIdleProcessingButOtherMessagesDo)
{
    CMessageLoop loop;
    CCountingIdle idle("handler", &m_log);
    // The mouse move alone does not bring the handler back; the wake message posted by the
    // window's mouse handler does, and that second call posts the quit.
    idle.m_posts = { { m_target, WM_MOUSEMOVE }, { NULL, WM_QUIT } };
    loop.AddIdleHandler(&idle);
    EXPECT_EQ(loop.Run(), 9);
    // Without the wake-up message the loop would have waited after the mouse move.
    EXPECT_EQ(m_log, (Log{ "handler idle", "window mousemove", "window wake", "handler idle" }));
    EXPECT_TRUE(loop.RemoveIdleHandler(&idle));
    EXPECT_FALSE(loop.RemoveIdleHandler(&idle));
}

TEST(AppModule, KeepsOneMessageLoopPerThread)
{
    CAppModule module;
    ASSERT_EQ(module.Init(NULL, ::GetModuleHandle(NULL)), S_OK);
    CMessageLoop loop, other;
    EXPECT_EQ(module.GetMessageLoop(), (CMessageLoop*)NULL);
    EXPECT_TRUE(module.AddMessageLoop(&loop));
    EXPECT_FALSE(module.AddMessageLoop(&other)) << "this thread has its loop already";
    EXPECT_EQ(module.GetMessageLoop(), &loop);

    // The module keeps the address after the worker has ended, so the loop lives in the test's own
    // frame and not in the thread.
    CMessageLoop threadLoop;
    // Starts as a non-null value so that a NULL result proves the worker really asked.
    CMessageLoop* pSeenBefore = &loop;
    CMessageLoop* pSeenAfter = nullptr;
    DWORD dwThreadId = 0;
    std::thread worker([&] {
        pSeenBefore = module.GetMessageLoop();
        module.AddMessageLoop(&threadLoop);
        pSeenAfter = module.GetMessageLoop();
        dwThreadId = ::GetCurrentThreadId();
    });
    // After join the values written by the worker can be read without further locking.
    worker.join();
    EXPECT_EQ(pSeenBefore, (CMessageLoop*)NULL);
    EXPECT_EQ(pSeenAfter, &threadLoop);
    EXPECT_EQ(module.GetMessageLoop(dwThreadId), &threadLoop);
    EXPECT_EQ(module.GetMessageLoop(), &loop);

    // Removal concerns the calling thread only: the worker's entry stays until Term clears it.
    EXPECT_TRUE(module.RemoveMessageLoop());
    EXPECT_FALSE(module.RemoveMessageLoop());
    EXPECT_EQ(module.GetMessageLoop(), (CMessageLoop*)NULL);
    EXPECT_EQ(module.GetMessageLoop(dwThreadId), &threadLoop);
    module.Term();
    EXPECT_EQ(module.GetMessageLoop(dwThreadId), (CMessageLoop*)NULL);
}

} // namespace
