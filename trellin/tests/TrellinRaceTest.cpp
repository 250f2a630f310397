/*
 * Puts the Trellin window under pressure from its own worker threads: categories are reselected,
 * removed and cleared, and the window destroyed, while downloads and searches are still going on.
 * CWorkers collects handles to the threads seen along the way. Each test then takes down the
 * window and its object, waits for those threads to end, and only after that looks for leftovers
 * such as late messages and temporary files, because a living worker could still produce them.
 */
#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "TrellinWindowSupport.h"

#include <FakeCallLog.h>
#include <FakeFixtures.h>
#include <LoopbackHttpServer.h>
#include <Patience.h>

#include <map>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CScene;
using tolmarch::trellin::CTrellin;
using trellintest::CTrellinFixture;

namespace {

const UINT kNotify = WM_USER + 2;
// Two scenes, which the marquee must show as two items.
const char kScenes[] = "<page><scene><title>one</title><text>first</text></scene>"
                       "<scene><title>two</title><text>second</text></scene></page>";

// The workers seen running, each held by a handle of its own: a thread id may be given to another
// thread once its first owner has ended, a handle always names the thread it was opened on.
class CWorkers
{
public:
    CWorkers() = default;
    // A copy would hold the same handles and close them a second time.
    CWorkers(const CWorkers&) = delete;
    CWorkers& operator=(const CWorkers&) = delete;
    ~CWorkers()
    {
        for (auto& worker : m_handles)
            ::CloseHandle(worker.second);
    }
    void Note(DWORD id)
    {
        // 0 means that there is no thread at the moment. An id noted before keeps its first
        // handle, so noting the same worker repeatedly opens nothing new.
        if (id == 0 || m_handles.count(id))
            return;
        // The right to wait is all that is needed. If the thread has ended in the meantime the
        // call may fail, and then there is nothing to wait for.
        if (HANDLE hThread = ::OpenThread(SYNCHRONIZE, FALSE, id))
            m_handles[id] = hThread;
    }
    bool empty() const { return m_handles.empty(); }
    // Every worker ends: each gets a generous while to finish its last steps.
    void ExpectNoneAlive() const
    {
        // A thread's handle is signaled when it ends. A worker that runs out of time fails the
        // test under its own id, and the rest are still waited for.
        for (const auto& worker : m_handles)
            EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(worker.second, testkit::Patient(5000)))
                << "worker " << worker.first << " is still alive";
    }

private:
    std::map<DWORD, HANDLE> m_handles;
};

// Every page's refresh worker and the marquee's scroll thread, as they run now.
void NoteWorkers(CTrellin& trellin, CWorkers& workers)
{
    // A snapshot: a worker that starts and ends between two calls is not seen, so the tests call
    // this at several points. Categories without a page are passed over.
    for (int i = 0; i < trellin.GetCategoryCount(); i++)
        if (CPageBase* pPage = trellin.GetCategory(i)->GetPage())
            workers.Note(pPage->GetThreadId());
    // The window's own page belongs to no category, so the loop above does not reach it.
    workers.Note(trellin.GetOwnPage()->GetThreadId());
    workers.Note(trellin.GetMarquee().GetScrollThreadId());
}

void ExpectNoTempFiles(const testkit::TempFolder& folder)
{
    WIN32_FIND_DATAW fd = {};
    HANDLE hFind = ::FindFirstFileW((folder / L"*.tmp").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        // Names the first file found; one is enough to fail.
        ADD_FAILURE() << "temporary file left: " << CW2A(fd.cFileName);
        ::FindClose(hFind);
    }
}

CCategory PageXmlCategory(const wchar_t* name, const std::wstring& url)
{
    CCategory category;
    category.SetName(name);
    // Takes a file path as well as a web address; the tests use both.
    category.SetPageXml(url.c_str());
    return category;
}

} // namespace

TEST(TrellinRace, ReselectingWhilePagesDownloadAndSearchesConnect)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, std::string(kScenes) + std::string(4000, ' '));
    // The server stops partway through, and nothing in this test releases it, so these downloads
    // are still open when the next round selects something else.
    slow.stallAfter = 30;
    server.Route("/a.xml", slow);
    server.Route("/b.xml", slow);
    const std::wstring source = server.Url("/article.html");
    testkit::CFakeFixtures::Register(source, L"<head><meta name=keywords content='apple'></head>");
    // Declared outside the block, so the handles are still there after the fixture has gone.
    CWorkers workers;
    {
        CTrellinFixture fixture;
        CTrellin& trellin = *fixture.m_trellin;
        RECT rc = {0, 60, 200, 120};
        CAxWindow target;
        target.Create(fixture.m_hParent, rc, source.c_str(), WS_CHILD | WS_VISIBLE);
        CComPtr<IWebBrowser2> spTarget;
        target.QueryControl(IID_IWebBrowser2, (void**)&spTarget);
        ASSERT_TRUE(spTarget != NULL);
        testkit::CFakeWebBrowser* pTarget = testkit::CFakeWebBrowser::Of(spTarget);
        ASSERT_TRUE(testkit::PumpUntil([&] { return pTarget->m_log->Contains(L"event:DocumentComplete"); }));
        trellin.SetTargetBrowser(spTarget);
        // The category below can end up at any of three addresses: by the host entry, by the
        // article's keyword, or by the default. All three are registered, so it does not matter
        // which search result comes first.
        testkit::CFakeFixtures::Register(L"http://kw.test/s?q=fruit", L"<title>k</title>");
        testkit::CFakeFixtures::Register(L"http://kw.test/s?q=host", L"<title>h</title>");
        testkit::CFakeFixtures::Register(L"http://kw.test/s?q=none", L"<title>n</title>");

        trellin.AddCategory(PageXmlCategory(L"a", server.Url("/a.xml")));
        trellin.AddCategory(PageXmlCategory(L"file", fixture.WriteFile(L"page.xml", kScenes)));
        trellin.AddCategory(PageXmlCategory(L"b", server.Url("/b.xml")));
        CCategory keyword;
        ASSERT_TRUE(keyword.LoadFromXml(trellintest::Element(
            "<category><name>kw</name><var-url>http://kw.test/s?q=###</var-url><url>http://kw.test/</url>"
            "<keyword default='none'><w v='host' s='h'>127.0.0.1</w><w v='fruit'>apple</w></keyword></category>")));
        trellin.AddCategory(keyword);
        // Four categories in 24 rounds, six turns each. The longer pause comes every third round,
        // and as 3 and 4 share no divisor, each category gets both: category 0 has the long one in
        // rounds 0 and 12 and the short one in 4, 8, 16 and 20.
        for (int round = 0; round < 24; round++)
        {
            ASSERT_TRUE(trellin.SelectCategory(round % trellin.GetCategoryCount()));
            NoteWorkers(trellin, workers);
            testkit::PumpFor(round % 3 == 0 ? 30 : 5);
            // Noted again, because pumping may have started workers that did not exist right after
            // the selection.
            NoteWorkers(trellin, workers);
        }
        // Ends on the category read from a file, which can finish whatever the stalled server
        // does.
        ASSERT_TRUE(trellin.SelectCategory(1));
        EXPECT_TRUE(fixture.WaitUntilShown(trellin.GetCategory(1)->GetPage()));
        EXPECT_EQ(2, trellin.GetMarquee().GetItemList()->GetCount());
        NoteWorkers(trellin, workers);
        fixture.DestroyWindow();
        target.DestroyWindow();
        // Cleared after the window is destroyed, so that anything found later was sent after its
        // end.
        fixture.ClearMessages();
        fixture.m_trellin.reset();
        workers.ExpectNoneAlive();
        // Every worker has ended: what any of them posted is queued now.
        testkit::PumpPending();
        EXPECT_TRUE(CTrellinFixture::s_messages.empty()) << "no message after the window went";
        ExpectNoTempFiles(fixture.m_folder);
    }
    // With no worker noted, the wait above would pass without having checked anything.
    EXPECT_FALSE(workers.empty());
    for (const wchar_t* url : {L"http://kw.test/s?q=fruit", L"http://kw.test/s?q=host", L"http://kw.test/s?q=none"})
        testkit::CFakeFixtures::Unregister(url);
    testkit::CFakeFixtures::Unregister(source);
}

TEST(TrellinRace, RemovingTheShownCategoryThenRefreshing)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    trellin.AddCategory(PageXmlCategory(L"file", fixture.WriteFile(L"page.xml", kScenes)));
    trellin.AddCategory(PageXmlCategory(L"other", fixture.WriteFile(L"other.xml", kScenes)));
    ASSERT_TRUE(trellin.SelectCategory(0));
    ASSERT_TRUE(fixture.WaitUntilShown(trellin.GetCategory(0)->GetPage()));
    CWorkers workers;
    NoteWorkers(trellin, workers);
    EXPECT_TRUE(trellin.RemoveCategory(0));
    EXPECT_EQ(nullptr, trellin.GetCurrentPage());
    EXPECT_EQ(0u, trellin.GetRefreshDelay());
    fixture.ClearMessages();
    // Stands for a timer message that was still on its way when the page went. There is no page to
    // reload, so it must do nothing.
    trellin.SendMessage(WM_TIMER, CTrellin::TIMER_REFRESH);
    // Rendering and clicks find nothing to read.
    tolmarch::trellin::marqueewnd::MarqueeBitmapRequest request = {};
    request.hdr.hwndFrom = trellin.GetMarquee();
    request.hdr.code = tolmarch::trellin::marqueewnd::MQN_GETBITMAPS;
    // 1 is the result for a request that was not answered, as for the marquee's cursor question.
    EXPECT_EQ(1, (int)trellin.SendMessage(WM_NOTIFY, 0, (LPARAM)&request));
    trellin.SendMessage(WM_USER + 2, MAKEWPARAM(2, 0), MAKELPARAM(1, 1));
    // Something that must not happen cannot be waited for, so the queue is given a fixed time to
    // show it.
    testkit::PumpFor(300);
    EXPECT_TRUE(fixture.Messages(kNotify).empty());
    EXPECT_EQ(nullptr, trellin.GetCurrentPage());
    // The remaining category still shows.
    ASSERT_TRUE(trellin.SelectCategory(0));
    ASSERT_TRUE(fixture.WaitUntilShown(trellin.GetCategory(0)->GetPage()));
    NoteWorkers(trellin, workers);
    // Clearing forgets the shown page too.
    trellin.ClearCategories();
    EXPECT_EQ(nullptr, trellin.GetCurrentPage());
    trellin.SendMessage(WM_TIMER, CTrellin::TIMER_REFRESH);
    testkit::PumpFor(100);
    fixture.DestroyWindow();
    fixture.m_trellin.reset();
    workers.ExpectNoneAlive();
    ExpectNoTempFiles(fixture.m_folder);
}

TEST(TrellinRace, DestroyingTheWindowMidRefresh)
{
    testkit::LoopbackHttpServer server;
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, std::string(kScenes) + std::string(4000, ' '));
    slow.stallAfter = 30;
    server.Route("/page.xml", slow);
    CWorkers workers;
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    trellin.AddCategory(PageXmlCategory(L"slow", server.Url("/page.xml")));
    ASSERT_TRUE(trellin.SelectCategory(0));
    NoteWorkers(trellin, workers);
    // Makes sure that the download is really under way and held by the server, so the window is
    // destroyed in the middle of it and not before or after.
    ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(20000)));
    NoteWorkers(trellin, workers);
    EXPECT_FALSE(workers.empty());
    fixture.ClearMessages();
    // The measured time covers both the window and the object. The unsigned difference stays right
    // even if the tick count wraps around in between.
    const DWORD start = ::GetTickCount();
    fixture.DestroyWindow();
    fixture.m_trellin.reset();
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(5000)) << "a stalled download does not hold the window";
    // Released only after the time was taken; earlier, the download could have ended by itself and
    // the check would prove nothing.
    server.Release();
    workers.ExpectNoneAlive();
    // Every worker has ended: what any of them posted is queued now.
    testkit::PumpPending();
    EXPECT_TRUE(CTrellinFixture::s_messages.empty());
    ExpectNoTempFiles(fixture.m_folder);
}
