// The update engine against the loopback server: workers, reports, item stores, failures and
// stops; and its merge of fetched and stored items as a table.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FeedDocument.h"
#include "FeedItemMatch.h"
#include "FeedParser.h"
#include "FeedReaderMessages.h"
#include "LoopbackHttpServer.h"
#include "LoweredStoreCap.h"
#include "MessagePump.h"
#include "DamagedFileNotice.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "TempFolder.h"

namespace {

const DWORD kLong = 60000;   // generous bound for anything the workers do

// The item stores' cap in the cases about stores at it or large against it: lowered for the
// workers' loaders and writers alike, so that such a store stays small. The shipped cap is checked
// on its own (ItemStoreTest).
const DWORD kLoweredCap = 1024 * 1024;

std::string Num(size_t n) { return std::to_string(n); }

// An RSS 2.0 feed "Feed <n>" with items "Item <n>.<i>", released one hour apart.
std::string MakeFeed(size_t n, size_t items)
{
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed <b>" + Num(n) +
                      "</b></title><link>http://site.test/" + Num(n) + "</link><description>About " + Num(n) + "</description>";
    for (size_t i = 0; i < items; ++i) {
        xml += "<item><title>Item " + Num(n) + "." + Num(i) + "</title><link>http://site.test/" + Num(n) + "/" +
               Num(i) + "</link><pubDate>Mon, 0" + Num(1 + i % 9) + " Jun 2020 1" + Num(i % 10) +
               ":00:00 GMT</pubDate></item>";
    }
    return xml + "</channel></rss>";
}

// The site tree and the frame as the workers see them: two real windows on the test thread that
// record what arrives.
class TestTree : public CFeedUpdateNotify
{
public:
    explicit TestTree(const std::wstring& folder) : m_folder(folder.c_str())
    {
        Register();
        m_hTree = ::CreateWindowExW(0, L"FeedUpdateTestWindow", L"tree", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                    ::GetModuleHandleW(NULL), this);
        m_hFrame = ::CreateWindowExW(0, L"FeedUpdateTestWindow", L"frame", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                     ::GetModuleHandleW(NULL), this);
    }
    ~TestTree()
    {
        if (::IsWindow(m_hTree))
            ::DestroyWindow(m_hTree);
        if (::IsWindow(m_hFrame))
            ::DestroyWindow(m_hFrame);
    }

    HWND GetNotifyWindow() const override { return m_hTree; }
    bool HasFrameWindow() const override { return m_hFrame != NULL && ::IsWindow(m_hFrame); }
    HWND GetFrameWindow() const override { return m_hFrame; }
    CString GetDataFolder() const override { return m_folder; }

    HWND m_hTree = NULL;
    HWND m_hFrame = NULL;
    CString m_folder;
    std::vector<WPARAM> reports;
    std::vector<HTREEITEM> redraws;
    std::vector<CString> statuses;
    std::vector<DWORD> statusThreads;
    DWORD busyAfterStatusMs = 0;

private:
    static void Register()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.lpszClassName = L"FeedUpdateTestWindow";
        ::RegisterClassW(&wc);
    }
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == WM_NCCREATE)
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA,
                                (LONG_PTR) reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        TestTree* self = reinterpret_cast<TestTree*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (self != NULL) {
            if (uMsg == WM_APP_WORKERDONE && hWnd == self->m_hTree) {
                self->reports.push_back(wParam);
                return 0;
            }
            if (uMsg == WM_APP_REDRAWSITE && hWnd == self->m_hTree) {
                self->redraws.push_back((HTREEITEM)wParam);
                return 0;
            }
            if (uMsg == WM_APP_SETSTATUSTEXT && hWnd == self->m_hFrame) {
                self->statuses.push_back(*reinterpret_cast<CString*>(lParam));
                if (self->busyAfterStatusMs != 0) {
                    // The worker goes on at once while this thread is busy for a moment, as a
                    // user interface is on a loaded machine.
                    ::ReplyMessage(0);
                    ::Sleep(self->busyAfterStatusMs);
                }
                return 0;
            }
        }
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
};

// Feed records and the queue that points at them; item store "site<i>.xml".
struct Feeds
{
    std::vector<std::unique_ptr<CFeedSite>> sites;
    std::vector<CRSSTreeSite> queue;

    void Add(const std::wstring& url, const CSiteSettings& settings = CSiteSettings())
    {
        const size_t i = sites.size();
        sites.emplace_back(new CFeedSite);
        CFeedSite* site = sites.back().get();
        site->SetFeedUrl(url.c_str());
        site->SetTitle((L"Old <b>" + std::to_wstring(i) + L"</b>").c_str());
        site->SetDescription((L"Old description " + std::to_wstring(i)).c_str());
        site->SetItemFileId((L"site" + std::to_wstring(i)).c_str());
        site->SetEnabled(true);
        site->SetUnreadCount(7);
        site->SetAllCount(9);
        site->SetState(CFeedSite::StateQueued);
        queue.push_back(CRSSTreeSite(settings, (HTREEITEM)(INT_PTR)(i + 1), site));
    }
};

// The item store of the tree's site i.
std::wstring StorePath(const TestTree& tree, size_t i)
{
    return std::wstring(tree.m_folder.GetString()) + L"\\site" + std::to_wstring(i) + L".xml";
}

std::vector<CFeedItem> LoadStore(const TestTree& tree, size_t i)
{
    std::vector<CFeedItem> items;
    CSaveItemLoader loader;
    loader.Load(StorePath(tree, i).c_str(), &items);
    return items;
}

// Writes the items as the store of the tree's site i.
void WriteStoreItems(const TestTree& tree, size_t i, std::vector<CFeedItem>& items)
{
    CFeedSite site;
    site.SetTitle(L"Stored");
    CSaveItemWriter writer;
    ASSERT_EQ(0, writer.Write(&site, &items, StorePath(tree, i).c_str()));
}

// A store with one new and one read item.
void WriteStore(const TestTree& tree, size_t i)
{
    std::vector<CFeedItem> items(2);
    items[0].SetTitle(L"stored new");
    items[0].SetLink(L"http://old.test/a");
    items[0].SetState(CFeedItem::StateNew);
    items[0].SetReleaseDate(CTime(2020, 1, 2, 0, 0, 0));
    items[1].SetTitle(L"stored read");
    items[1].SetLink(L"http://old.test/b");
    items[1].SetState(CFeedItem::StateRead);
    items[1].SetReleaseDate(CTime(2020, 1, 1, 0, 0, 0));
    WriteStoreItems(tree, i, items);
}

size_t Count(const std::vector<HTREEITEM>& v, size_t i)
{
    size_t n = 0;
    for (HTREEITEM h : v)
        n += h == (HTREEITEM)(INT_PTR)(i + 1);
    return n;
}

bool RunUntilReported(CFeedParser& engine, TestTree& tree, size_t workers, DWORD bound = kLong)
{
    const bool reported = testkit::PumpUntil([&] { return tree.reports.size() >= workers; }, bound);
    const bool ended = testkit::PumpUntil([&] { return !engine.IsRunning(); }, bound);
    return reported && ended;
}

// Waits until every worker's thread has ended, then handles what they posted before: nothing of
// theirs can come after.
bool SettleWorkers(CFeedParser& engine)
{
    const bool ended = testkit::PumpUntil([&] { return engine.GetLiveWorkerCount() == 0; }, kLong);
    testkit::PumpPending();
    return ended;
}

} // namespace

TEST(FeedUpdateTest, ManyFeedsOverSeveralWorkersEachFetchedOnce)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    const size_t kFeeds = 16;
    const size_t kWorkers = 4;
    Feeds feeds;
    size_t total = 0;
    for (size_t i = 0; i < kFeeds; ++i) {
        const std::string path = "/feed" + Num(i);
        if (i == 3) {   // moved feed: the worker follows the redirect
            server.Route(path, testkit::HttpResponse::Redirect(301, "/real3"));
            server.Route("/real3", testkit::HttpResponse::Text(200, MakeFeed(i, 1 + i % 4)));
        } else {
            server.Route(path, testkit::HttpResponse::Text(200, MakeFeed(i, 1 + i % 4)));
        }
        total += 1 + i % 4;
        feeds.Add(server.Url(path));
    }
    CFeedParser engine;
    EXPECT_EQ(0, engine.Start(&feeds.queue, &tree, (int)kWorkers));
    ASSERT_TRUE(RunUntilReported(engine, tree, kWorkers));
    ASSERT_TRUE(SettleWorkers(engine));

    EXPECT_EQ(kWorkers, tree.reports.size());
    unsigned newSum = 0, unreadSum = 0;
    for (WPARAM w : tree.reports) {
        newSum += HIWORD(w);
        unreadSum += LOWORD(w);
    }
    EXPECT_EQ(total, newSum);
    EXPECT_EQ(0u, unreadSum);

    for (size_t i = 0; i < kFeeds; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1u, server.RequestCount("/feed" + Num(i)));
        const CFeedSite& site = *feeds.sites[i];
        EXPECT_EQ(CFeedSite::StateNew, site.GetState());
        // The feed's own title does not replace the one the user gave; its description does.
        EXPECT_EQ(CString((L"Old <b>" + std::to_wstring(i) + L"</b>").c_str()), site.GetTitle());
        EXPECT_EQ(CString((L"About " + std::to_wstring(i)).c_str()), site.GetDescription());
        EXPECT_EQ((int)(1 + i % 4), site.GetUnreadCount());
        EXPECT_EQ((int)(1 + i % 4), site.GetAllCount());
        const std::vector<CFeedItem> stored = LoadStore(tree, i);
        ASSERT_EQ(1 + i % 4, stored.size());
        for (size_t k = 1; k < stored.size(); ++k)
            EXPECT_GE(stored[k - 1].GetReleaseDate(), stored[k].GetReleaseDate());
        EXPECT_EQ(2u, Count(tree.redraws, i));   // when claimed and when done
    }
    // One "Reloading" text per feed with the title's tags removed, one empty text after each.
    std::set<CString> reloading;
    size_t empty = 0;
    for (const CString& s : tree.statuses) {
        if (s.IsEmpty())
            ++empty;
        else
            reloading.insert(s);
    }
    EXPECT_EQ(kFeeds, empty);
    EXPECT_EQ(kFeeds, reloading.size());
    EXPECT_EQ(1u, reloading.count(L"Reloading : Old 5"));
}

TEST(FeedUpdateTest, FailingFeedsEndInState3WithTheirItemsWrittenBack)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const std::string good = MakeFeed(0, 2);

    testkit::HttpResponse reset = testkit::HttpResponse::Text(200, good);
    reset.dropAfter = 40;
    testkit::HttpResponse truncated = testkit::HttpResponse::Text(200, good.substr(0, 60));
    truncated.claimedLength = (int64_t)good.size();
    const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"x\">]>" + good.substr(21);

    const struct { const char* name; std::string path; testkit::HttpResponse response; } cases[] = {
        { "404", "/missing", testkit::HttpResponse::Text(404, good) },
        { "server error", "/error", testkit::HttpResponse::Text(500, good) },
        { "reset mid-body", "/reset", reset },
        { "truncated", "/truncated", truncated },
        { "HTML page", "/html", testkit::HttpResponse::Text(200, "<html><body><p>page</p></body></html>") },
        { "not XML", "/text", testkit::HttpResponse::Text(200, "no feed at all") },
        { "DOCTYPE with an internal subset", "/doctype", testkit::HttpResponse::Text(200, doctype) },
        { "redirect to a missing page", "/gone", testkit::HttpResponse::Redirect(302, "/nowhere") },
    };
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (cases[i].path != "/missing")
            server.Route(cases[i].path, cases[i].response);
        feeds.Add(server.Url(cases[i].path));
        WriteStore(tree, i);
    }
    // One feed without a store: a failure creates an empty one.
    feeds.Add(server.Url("/missing"));

    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 3);
    ASSERT_TRUE(RunUntilReported(engine, tree, 3));
    EXPECT_EQ(3u, tree.reports.size());
    for (WPARAM w : tree.reports)
        EXPECT_EQ(0u, w);

    for (size_t i = 0; i < feeds.sites.size(); ++i) {
        SCOPED_TRACE(i < sizeof cases / sizeof cases[0] ? cases[i].name : "no store");
        const CFeedSite& site = *feeds.sites[i];
        EXPECT_EQ(CFeedSite::StateFailed, site.GetState());
        EXPECT_EQ(7, site.GetUnreadCount());
        EXPECT_EQ(9, site.GetAllCount());
        EXPECT_EQ(CString((L"Old description " + std::to_wstring(i)).c_str()), site.GetDescription());
        const std::vector<CFeedItem> stored = LoadStore(tree, i);
        if (i == feeds.sites.size() - 1) {
            EXPECT_TRUE(testkit::TempFolder::Exists(tree.m_folder.GetString() + std::wstring(L"\\site") +
                                                    std::to_wstring(i) + L".xml"));
            EXPECT_EQ(0u, stored.size());
            continue;
        }
        ASSERT_EQ(2u, stored.size());
        EXPECT_EQ(CFeedItem::StateUnread, stored[0].GetState());   // was new
        EXPECT_EQ(CFeedItem::StateRead, stored[1].GetState());
    }
}

TEST(FeedUpdateTest, SecondFetchTurnsNewIntoUnreadAndKeepsReadItems)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/f", testkit::HttpResponse::Text(200, MakeFeed(1, 3)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    feeds.Add(server.Url("/f"));
    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 1);
    ASSERT_TRUE(RunUntilReported(engine, tree, 1));
    EXPECT_EQ(MakeWorkerDoneParam(3, 0), tree.reports[0]);

    // The user reads the newest item; the next fetch brings the same three.
    std::vector<CFeedItem> stored = LoadStore(tree, 0);
    ASSERT_EQ(3u, stored.size());
    stored[0].SetState(CFeedItem::StateRead);
    CSaveItemWriter writer;
    ASSERT_EQ(0, writer.Write(feeds.sites[0].get(), &stored, tree.m_folder + L"\\site0.xml"));

    feeds.sites[0]->SetState(CFeedSite::StateQueued);
    tree.reports.clear();
    engine.Start(&feeds.queue, &tree, 1);
    ASSERT_TRUE(RunUntilReported(engine, tree, 1));
    EXPECT_EQ(MakeWorkerDoneParam(0, 2), tree.reports[0]);
    EXPECT_EQ(CFeedSite::StateUnread, feeds.sites[0]->GetState());
    EXPECT_EQ(2, feeds.sites[0]->GetUnreadCount());
    EXPECT_EQ(3, feeds.sites[0]->GetAllCount());
    EXPECT_EQ(2u, server.RequestCount("/f"));
}

// A store that is there but does not load is set aside byte for byte before the fetched items are
// written, so that its labelled and carried-over items are not replaced by the fetch alone; one the
// worker cannot open is not written at all.
TEST(FeedUpdateTest, AStoreThatDoesNotLoadIsSetAsideBeforeTheFetchIsWritten)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/f", testkit::HttpResponse::Text(200, MakeFeed(1, 3)));
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "held open" : "cut in half");
        testkit::TempFolder folder;
        TestTree tree(folder.Path());
        WriteStore(tree, 0);
        const std::wstring path((tree.m_folder + L"\\site0.xml").GetString());
        std::string whole;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, whole));
        const std::string bytes = held ? whole : whole.substr(0, whole.size() / 2);
        ASSERT_TRUE(folder.WriteFile(L"site0.xml", bytes));
        CDamagedFileNotice::TakePending();
        HANDLE h = held ? CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL) : INVALID_HANDLE_VALUE;
        Feeds feeds;
        feeds.Add(server.Url("/f"));
        CFeedParser engine;
        engine.Start(&feeds.queue, &tree, 1);
        ASSERT_TRUE(RunUntilReported(engine, tree, 1));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_NE(std::wstring::npos, std::wstring(CDamagedFileNotice::TakePending().GetString()).find(L"site0.xml"));
        WIN32_FIND_DATAW fd;
        const HANDLE found = FindFirstFileW((path + L".damaged-*").c_str(), &fd);
        std::string now;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now) || !held);
        if (held) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, found);
            EXPECT_EQ(bytes, now) << "a store that could not be read is not written over";
            continue;
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, found);
        FindClose(found);
        std::string kept;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / fd.cFileName, kept));
        EXPECT_EQ(bytes, kept);
        EXPECT_EQ(3u, LoadStore(tree, 0).size()) << "the fetched items go to a new store beside it";
    }
}

TEST(FeedUpdateTest, ThreeWorkersOneFeedOneClaimThreeReports)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/f", testkit::HttpResponse::Text(200, MakeFeed(1, 2)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    feeds.Add(server.Url("/f"));
    // Entries that no worker may claim: disabled, or not queued.
    feeds.Add(server.Url("/disabled"));
    feeds.sites[1]->SetEnabled(false);
    feeds.Add(server.Url("/resting"));
    feeds.sites[2]->SetState(CFeedSite::StateRead);
    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 3);
    ASSERT_TRUE(RunUntilReported(engine, tree, 3));
    ASSERT_TRUE(SettleWorkers(engine));
    EXPECT_EQ(1u, server.RequestCount());
    ASSERT_EQ(3u, tree.reports.size());
    std::multiset<WPARAM> reports(tree.reports.begin(), tree.reports.end());
    EXPECT_EQ(2u, reports.count(0));
    EXPECT_EQ(1u, reports.count(MakeWorkerDoneParam(2, 0)));
    EXPECT_EQ(CFeedSite::StateQueued, feeds.sites[1]->GetState());
    EXPECT_EQ(CFeedSite::StateRead, feeds.sites[2]->GetState());
}

// The redraw after a fetch also makes the frame reload a selected feed's lists: a tree that is
// busy when the worker asks must still get it, and the one when the feed was claimed.
TEST(FeedUpdateTest, ATreeBusyWhenAWorkerAsksStillRedrawsEachFeedTwice)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/a", testkit::HttpResponse::Text(200, MakeFeed(0, 2)));
    server.Route("/b", testkit::HttpResponse::Text(200, MakeFeed(1, 1)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    tree.busyAfterStatusMs = 500;
    Feeds feeds;
    feeds.Add(server.Url("/a"));
    feeds.Add(server.Url("/b"));

    CFeedParser engine;
    EXPECT_EQ(0, engine.Start(&feeds.queue, &tree, 1));
    ASSERT_TRUE(RunUntilReported(engine, tree, 1));
    ASSERT_TRUE(SettleWorkers(engine));

    EXPECT_EQ(4u, tree.statuses.size());
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CFeedSite::StateNew, feeds.sites[i]->GetState());
        EXPECT_EQ(2u, Count(tree.redraws, i));   // when claimed and when done
    }
}

TEST(FeedUpdateTest, StopDuringAStalledDownload)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, MakeFeed(1, 2));
    stalled.stallAfter = 30;
    server.Route("/stall", stalled);
    server.Route("/next", testkit::HttpResponse::Text(200, MakeFeed(2, 2)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    feeds.Add(server.Url("/stall"));
    feeds.Add(server.Url("/next"));
    WriteStore(tree, 0);

    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 1);
    // The worker sends to the test's windows: keep them answering while waiting.
    ASSERT_TRUE(testkit::PumpUntil([&] { return server.WaitUntilStalled(0); }, kLong));
    // A stalled feed holds its worker: nothing of its own ends the wait.
    testkit::PumpFor(300);
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(CFeedSite::StateUpdating, engine.CopySite(feeds.sites[0].get()).GetState());

    engine.Stop();
    // The stopped worker counts until its thread has ended.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !engine.IsRunning(); }, kLong));
    EXPECT_EQ(0u, engine.GetLiveWorkerCount());
    ASSERT_TRUE(SettleWorkers(engine));
    EXPECT_TRUE(tree.reports.empty());
    EXPECT_EQ(CFeedSite::StateFailed, feeds.sites[0]->GetState());
    EXPECT_EQ(CFeedSite::StateQueued, feeds.sites[1]->GetState());
    EXPECT_EQ(0u, server.RequestCount("/next"));
    const std::vector<CFeedItem> stored = LoadStore(tree, 0);
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ(CFeedItem::StateUnread, stored[0].GetState());
    // No status text or redraw after the stop: one of each when the feed was claimed.
    EXPECT_EQ(1u, tree.statuses.size());
    EXPECT_EQ(1u, Count(tree.redraws, 0));
    server.Release();
}

TEST(FeedUpdateTest, StopRightAfterStartLeavesTheQueueAlone)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Feeds feeds;
        for (size_t i = 0; i < 4; ++i) {
            server.Route("/f" + Num(i), testkit::HttpResponse::Text(200, MakeFeed(i, 1)));
            feeds.Add(server.Url("/f" + Num(i)));
        }
        CFeedParser engine;
        engine.Start(&feeds.queue, &tree, 3);
        engine.Stop();
        engine.WaitForWorkers();
        EXPECT_FALSE(engine.IsRunning());
        EXPECT_EQ(0u, engine.GetLiveWorkerCount());
        ASSERT_TRUE(SettleWorkers(engine));
        EXPECT_TRUE(tree.reports.empty());
        // A worker may have claimed a feed before it looked at the signal; it then gives the feed
        // back the state it had before the run (read here), or ends it as interrupted when the
        // stop came during the fetch.
        for (auto& site : feeds.sites)
            EXPECT_TRUE(site->GetState() == CFeedSite::StateQueued || site->GetState() == CFeedSite::StateFailed ||
                        site->GetState() == CFeedSite::StateRead)
                << site->GetState();
    }
}

TEST(FeedUpdateTest, EngineAndRecordsFreedRightAfterTheWaitWhileWorkersFetch)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, MakeFeed(1, 3));
    stalled.stallAfter = 50;
    for (size_t i = 0; i < 6; ++i)
        server.Route("/s" + Num(i), i % 2 ? testkit::HttpResponse::Text(200, MakeFeed(i, 3)) : stalled);
    testkit::TempFolder folder;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<TestTree> tree(new TestTree(folder.Path()));
        std::unique_ptr<Feeds> feeds(new Feeds);
        for (size_t i = 0; i < 6; ++i)
            feeds->Add(server.Url("/s" + Num(i)));
        std::unique_ptr<CFeedParser> engine(new CFeedParser);
        const size_t before = server.RequestCount();
        engine->Start(&feeds->queue, tree.get(), 3);
        ASSERT_TRUE(testkit::PumpUntil([&] { return server.RequestCount() > before; }, kLong));
        if (round % 2 == 0) {
            engine->Stop();
            engine->WaitForWorkers();
        }
        // The destructor stops and waits by itself; the records go right after.
        engine.reset();
        feeds.reset();
        tree.reset();
    }
    server.Release();
}

// One feed fetched by the given number of workers, each held after its report until Release().
class HeldAfterReport
{
public:
    explicit HeldAfterReport(int workers) : m_tree(m_folder.Path())
    {
        m_server.Route("/f", testkit::HttpResponse::Text(200, MakeFeed(1, 1)));
        m_feeds.Add(m_server.Url("/f"));
        m_hGo = ::CreateEventW(NULL, TRUE, FALSE, NULL);
        const HANDLE hGo = m_hGo;
        engine.SetAfterReportHook([hGo] { ::WaitForSingleObject(hGo, kLong); });
        engine.Start(&m_feeds.queue, &m_tree, workers);
    }
    ~HeldAfterReport()
    {
        Release();
        engine.WaitForWorkers();
        ::CloseHandle(m_hGo);
    }
    bool AllReported(size_t count)
    {
        return testkit::PumpUntil([&] { return m_tree.reports.size() == count; }, kLong);
    }
    void Release() { ::SetEvent(m_hGo); }
    bool Listening() { return m_server.IsListening(); }

private:
    testkit::LoopbackHttpServer m_server;
    testkit::TempFolder m_folder;
    TestTree m_tree;
    Feeds m_feeds;
    HANDLE m_hGo = NULL;

public:
    CFeedParser engine;
};

TEST(FeedUpdateTest, AWorkerSlowToEndAfterItsReportStillEndsTheRun)
{
    HeldAfterReport run(2);
    ASSERT_TRUE(run.Listening());
    CFeedParser& engine = run.engine;
    ASSERT_TRUE(run.AllReported(2));
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(2u, engine.GetLiveWorkerCount());
    run.Release();
    engine.WaitForWorkers();
    EXPECT_EQ(0u, engine.GetLiveWorkerCount());
}

// The tree gives a reporting worker a moment to end: the wait is over as soon as the reported
// workers have ended, and is bounded while one of them is held.
TEST(FeedUpdateTest, TheWaitForReportedWorkersEndsWithThemAndIsBounded)
{
    CFeedParser idle;
    EXPECT_TRUE(idle.WaitForReportedWorkers(0));

    HeldAfterReport run(3);
    ASSERT_TRUE(run.Listening());
    CFeedParser& engine = run.engine;
    ASSERT_TRUE(run.AllReported(3));
    // Held after their reports: the wait gives up after its time and leaves them running.
    EXPECT_FALSE(engine.WaitForReportedWorkers(50));
    EXPECT_EQ(3u, engine.GetLiveWorkerCount());
    run.Release();
    EXPECT_TRUE(engine.WaitForReportedWorkers(kLong));
    EXPECT_EQ(0u, engine.GetLiveWorkerCount());
    EXPECT_FALSE(engine.IsRunning());
}

TEST(FeedUpdateTest, CopiesUnderTheLockWhileWorkersUpdateTheRecords)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const size_t kFeeds = 20;
    for (size_t i = 0; i < kFeeds; ++i)
        server.Route("/f" + Num(i), testkit::HttpResponse::Text(200, MakeFeed(i, 2)));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        testkit::TempFolder folder;
        TestTree tree(folder.Path());
        Feeds feeds;
        for (size_t i = 0; i < kFeeds; ++i)
            feeds.Add(server.Url("/f" + Num(i)));
        CFeedParser engine;
        engine.Start(&feeds.queue, &tree, 5);
        size_t copies = 0;
        bool torn = false;
        while (tree.reports.size() < 5 && copies < 2000000) {
            for (size_t i = 0; i < kFeeds; ++i) {
                const CString text = engine.CopySite(feeds.sites[i].get()).GetDescription();
                const CString oldText((L"Old description " + std::to_wstring(i)).c_str());
                const CString newText((L"About " + std::to_wstring(i)).c_str());
                torn = torn || (text != oldText && text != newText);
                ++copies;
            }
            testkit::PumpPending();
        }
        EXPECT_FALSE(torn);
        ASSERT_TRUE(RunUntilReported(engine, tree, 5));
        for (size_t i = 0; i < kFeeds; ++i)
            EXPECT_EQ(CFeedSite::StateNew, feeds.sites[i]->GetState());
    }
}

// The user-interface thread may change the language, and free the old library, while workers
// run: a worker takes its texts when it is started, never from the library afterwards.
TEST(FeedUpdateTest, WorkersReadNoLanguageLibraryTheUserInterfaceFrees)
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring german(path);
    german = german.substr(0, german.rfind(L'\\')) + L"\\de-DE.dll";
    HINSTANCE hGerman = ::LoadLibraryExW(german.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(hGerman != NULL);
    const HINSTANCE hOld = _AtlBaseModule.SetResourceInstance(hGerman);
    _AtlBaseModule.AddResourceInstance(hGerman);

    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/f0", testkit::HttpResponse::Text(200, MakeFeed(0, 1)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    feeds.Add(server.Url("/f0"));
    HANDLE hGo = ::CreateEventW(NULL, TRUE, FALSE, NULL);
    CFeedParser engine;
    engine.SetWorkerStartHook([hGo] { ::WaitForSingleObject(hGo, kLong); });
    engine.Start(&feeds.queue, &tree, 1);
    // The language goes back to the module's own texts and the German library is freed, before
    // the worker has done anything.
    _AtlBaseModule.RemoveResourceInstance(hGerman);
    _AtlBaseModule.SetResourceInstance(hOld);
    ::FreeLibrary(hGerman);
    ::SetEvent(hGo);
    ASSERT_TRUE(RunUntilReported(engine, tree, 1));
    ::CloseHandle(hGo);
    ASSERT_FALSE(tree.statuses.empty());
    EXPECT_EQ(CString(L"Neu laden : Old 0"), tree.statuses[0]);
}

// ---- the merge ----

namespace {

const CTime kNow(2024, 6, 15, 12, 0, 0);

CFeedItem Item(const wchar_t* title, int state, int label, int daysOld, bool undated = false)
{
    CFeedItem item;
    item.SetTitle(title);
    item.SetLink((std::wstring(L"http://m.test/") + title).c_str());
    item.SetState(state);
    item.SetLabel(label);
    const CTime release(kNow.GetTime() - (__time64_t)daysOld * 86400 - 60);
    item.SetReleaseDate(release);
    item.SetFetchDate(undated ? release : kNow);
    return item;
}

CSiteSettings Keep(bool all, int days, int state)
{
    CSiteSettings k;
    k.SetAllKeep(all);
    k.SetKeepDays(days);
    k.SetKeepState(state);
    return k;
}

struct Expect
{
    const wchar_t* title;
    int state;
    int label;
};

} // namespace

TEST(FeedMergeTest, KeepRulesTable)
{
    const int N = CFeedItem::StateNew, U = CFeedItem::StateUnread, R = CFeedItem::StateRead;
    const int none = CFeedItem::LabelNone;
    const struct
    {
        const char* name;
        std::vector<CFeedItem> fetched, stored;
        CSiteSettings keep;
        std::vector<Expect> result;
        int siteState;
    } cases[] = {
        { "A matched keeps read and label, B new, old read C dropped",
          { Item(L"A", N, none, 1), Item(L"B", N, none, 0) },
          { Item(L"A", R, 2, 1), Item(L"C", R, none, 100) }, Keep(false, 30, 0),
          { { L"A", R, 2 }, { L"B", N, none } }, CFeedSite::StateNew },
        { "old new C kept as unread with keep state 0",
          { Item(L"A", N, none, 1) }, { Item(L"A", R, none, 1), Item(L"C", N, none, 100) }, Keep(false, 30, 0),
          { { L"A", R, none }, { L"C", U, none } }, CFeedSite::StateUnread },
        { "old unread C kept with keep state 0",
          { Item(L"A", N, none, 1) }, { Item(L"A", R, none, 1), Item(L"C", U, none, 100) }, Keep(false, 30, 0),
          { { L"A", R, none }, { L"C", U, none } }, CFeedSite::StateUnread },
        { "keep state 1 drops unread C",
          { Item(L"A", N, none, 1) }, { Item(L"A", R, none, 1), Item(L"C", U, none, 100) }, Keep(false, 30, 1),
          { { L"A", R, none } }, CFeedSite::StateRead },
        { "keep state 1 keeps read C",
          { Item(L"A", N, none, 1) }, { Item(L"A", U, none, 1), Item(L"C", R, none, 100) }, Keep(false, 30, 1),
          { { L"A", U, none }, { L"C", R, none } }, CFeedSite::StateUnread },
        { "keep state 2 drops C without label",
          { Item(L"A", N, none, 1) }, { Item(L"A", R, none, 1), Item(L"C", U, none, 100) }, Keep(false, 30, 2),
          { { L"A", R, none } }, CFeedSite::StateRead },
        { "keep state 2 keeps C with label 0 and label 4, not label 6",
          { }, { Item(L"C", R, 0, 100), Item(L"D", R, 4, 100), Item(L"E", R, 6, 100) }, Keep(false, 30, 2),
          { { L"C", R, 0 }, { L"D", R, 4 } }, CFeedSite::StateRead },
        { "keep-all keeps every stored item, new ones unread",
          { Item(L"B", N, none, 0) }, { Item(L"C", N, none, 300), Item(L"D", R, none, 300) }, Keep(true, 1, 2),
          { { L"B", N, none }, { L"C", U, none }, { L"D", R, none } }, CFeedSite::StateNew },
        { "within keep days",
          { }, { Item(L"C", R, none, 29), Item(L"D", R, none, 30) }, Keep(false, 30, 2),
          { { L"C", R, none } }, CFeedSite::StateRead },
        { "released in the future: kept whatever the keep days",
          { }, { Item(L"F", R, none, -400) }, Keep(false, 1, 2),
          { { L"F", R, none } }, CFeedSite::StateRead },
        { "same link and title, other own date: two items",
          { Item(L"A", N, none, 2) }, { Item(L"A", R, none, 50) }, Keep(false, 99, 2),
          { { L"A", N, none }, { L"A", R, none } }, CFeedSite::StateNew },
        { "undated fetched item matches whatever the stored dates",
          { Item(L"A", N, none, 0, true) }, { Item(L"A", R, 3, 500) }, Keep(false, 1, 2),
          { { L"A", R, 3 } }, CFeedSite::StateRead },
        { "stored duplicate matches the copy carried over before it",
          { }, { Item(L"C", U, none, 1), Item(L"C", R, 1, 1) }, Keep(false, 30, 2),
          { { L"C", R, 1 } }, CFeedSite::StateRead },
        { "stored duplicates of one fetched item: the second is carried over",
          { Item(L"A", N, none, 1) }, { Item(L"A", R, none, 1), Item(L"A", U, 2, 1) }, Keep(false, 30, 2),
          { { L"A", R, none }, { L"A", U, 2 } }, CFeedSite::StateUnread },
        { "nothing at all", { }, { }, Keep(false, 30, 0), { }, CFeedSite::StateRead },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CFeedItem> fetched = c.fetched;
        std::vector<CFeedItem> stored = c.stored;
        EXPECT_EQ(c.siteState, CFeedParser::MergeItems(fetched, stored, c.keep, kNow));
        ASSERT_EQ(c.result.size(), fetched.size());
        for (size_t i = 0; i < fetched.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(CString(c.result[i].title), fetched[i].GetTitle());
            EXPECT_EQ(c.result[i].state, fetched[i].GetState());
            EXPECT_EQ(c.result[i].label, fetched[i].GetLabel());
        }
    }
}

TEST(FeedMergeTest, MatchedItemKeepsItsFreshTextsAndDates)
{
    CFeedItem fresh = Item(L"A", CFeedItem::StateNew, CFeedItem::LabelNone, 0, true);
    fresh.SetDescription(L"new text");
    CFeedItem old = Item(L"A", CFeedItem::StateRead, 1, 40);
    old.SetDescription(L"old text");
    std::vector<CFeedItem> fetched{ fresh }, stored{ old };
    CFeedParser::MergeItems(fetched, stored, Keep(false, 30, 0), kNow);
    ASSERT_EQ(1u, fetched.size());
    EXPECT_EQ(CString(L"new text"), fetched[0].GetDescription());
    EXPECT_EQ(fresh.GetReleaseDate(), fetched[0].GetReleaseDate());
    EXPECT_EQ(fresh.GetFetchDate(), fetched[0].GetFetchDate());
}

TEST(FeedMergeTest, SameItemTable)
{
    const CTime t1(2020, 1, 1, 0, 0, 0), t2(2021, 1, 1, 0, 0, 0), now(2024, 1, 1, 0, 0, 0);
    auto make = [](const wchar_t* title, const wchar_t* link, CTime release, CTime fetch) {
        CFeedItem item;
        item.SetTitle(title);
        item.SetLink(link);
        item.SetReleaseDate(release);
        item.SetFetchDate(fetch);
        return item;
    };
    const struct { const char* name; CFeedItem fetched, stored; bool same; } cases[] = {
        { "same link, title, date", make(L"T", L"L", t1, now), make(L"T", L"L", t1, t1), true },
        { "other date", make(L"T", L"L", t2, now), make(L"T", L"L", t1, t1), false },
        { "undated fetched", make(L"T", L"L", now, now), make(L"T", L"L", t1, t1), true },
        { "title case differs", make(L"t", L"L", t1, now), make(L"T", L"L", t1, t1), false },
        { "title markup differs", make(L"<b>T</b>", L"L", t1, now), make(L"T", L"L", t1, t1), false },
        { "link differs", make(L"T", L"L2", now, now), make(L"T", L"L", t1, t1), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.same, CFeedItemMatch::IsSameItem(c.fetched, c.stored));
        EXPECT_EQ(c.same, CFeedItemMatch(c.stored)(c.fetched));
    }
}

TEST(FeedMergeTest, SeventyThousandNewItemsReportTheLow16Bits)
{
    std::vector<CFeedItem> fetched(70000);
    std::vector<CFeedItem> stored;
    EXPECT_EQ(CFeedSite::StateNew, CFeedParser::MergeItems(fetched, stored, Keep(false, 30, 0), kNow));
    const WPARAM w = MakeWorkerDoneParam((unsigned)fetched.size(), 70001);
    EXPECT_EQ(70000u % 65536u, HIWORD(w));
    EXPECT_EQ(70001u % 65536u, LOWORD(w));
    EXPECT_EQ(MakeWorkerDoneParam(1, 2), MakeWorkerDoneParam(65537, 65538));
}

TEST(FeedUpdateTest, ASlowFeedHoldsOneWorkerWhileTheOthersGoOn)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, MakeFeed(0, 2));
    slow.stallAfter = 100;
    server.Route("/slow", slow);
    for (size_t i = 1; i < 5; ++i)
        server.Route("/f" + Num(i), testkit::HttpResponse::Text(200, MakeFeed(i, 1)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    feeds.Add(server.Url("/slow"));
    for (size_t i = 1; i < 5; ++i)
        feeds.Add(server.Url("/f" + Num(i)));
    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 2);
    ASSERT_TRUE(testkit::PumpUntil([&] { return tree.reports.size() == 1; }, kLong));
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(CFeedSite::StateNew, engine.CopySite(feeds.sites[i].get()).GetState());
    EXPECT_EQ(CFeedSite::StateUpdating, engine.CopySite(feeds.sites[0].get()).GetState());
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(MakeWorkerDoneParam(4, 0), tree.reports[0]);

    server.Release();
    ASSERT_TRUE(RunUntilReported(engine, tree, 2));
    EXPECT_EQ(MakeWorkerDoneParam(2, 0), tree.reports[1]);
    EXPECT_EQ(CFeedSite::StateNew, feeds.sites[0]->GetState());
    EXPECT_EQ(2u, LoadStore(tree, 0).size());
}

TEST(FeedUpdateTest, HugeAndEndlessBodiesFailAndTheGoodFeedsStillUpdate)
{
    // Bodies the reader must not hold: one that claims 2 GB, several that never end, one just past
    // the bound. They run at once on workers of their own; each fails on its own and nothing ends the
    // process, while an ordinary feed in the same run updates.
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse claims = testkit::HttpResponse::Text(200, MakeFeed(0, 2));
    claims.claimedLength = 2000000000LL;
    claims.stallAfter = 100;
    testkit::HttpResponse endless;
    endless.framing = testkit::HttpResponse::Framing::None;
    endless.generatedBytes = (size_t)1 << 30;
    testkit::HttpResponse chunked;
    chunked.framing = testkit::HttpResponse::Framing::Chunked;
    chunked.chunkSize = 65536;
    chunked.generatedBytes = (size_t)1 << 30;
    testkit::HttpResponse past;
    past.generatedBytes = CFeedDocument::MaxFeedBytes + 1;

    const struct { const char* name; std::string path; testkit::HttpResponse response; } cases[] = {
        { "claims 2 GB", "/claims", claims },
        { "endless without a length", "/endless1", endless },
        { "endless, chunked", "/endless2", chunked },
        { "one byte past the bound", "/past", past },
    };
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        server.Route(cases[i].path, cases[i].response);
        feeds.Add(server.Url(cases[i].path));
        WriteStore(tree, i);
    }
    server.Route("/good", testkit::HttpResponse::Text(200, MakeFeed(7, 3)));
    feeds.Add(server.Url("/good"));

    // Each oversized body is read up to the bound before it fails, which takes a while under Wine: a
    // worker for each feed, and a bound for the bodies' reads beside the usual one.
    CFeedParser engine;
    const size_t workers = feeds.sites.size();
    engine.Start(&feeds.queue, &tree, (int)workers);
    const bool reported = RunUntilReported(engine, tree, workers, 3 * kLong);
    server.Release();
    ASSERT_TRUE(reported);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(CFeedSite::StateFailed, feeds.sites[i]->GetState());
        // The stored items stay as they were.
        EXPECT_EQ(2u, LoadStore(tree, i).size());
    }
    EXPECT_NE(CFeedSite::StateFailed, feeds.sites.back()->GetState());
    EXPECT_EQ(3, feeds.sites.back()->GetAllCount());
}

// ---- bounded work and failures kept in the step ----

namespace {

// The merge as a scan from the start of the list for every stored item: the first match wins.
int ScanMerge(std::vector<CFeedItem>& R, std::vector<CFeedItem>& S, const CSiteSettings& K, CTime now)
{
    size_t matched = 0;
    for (CFeedItem& s : S) {
        bool found = false;
        for (size_t i = 0; matched < R.size() && i < R.size(); ++i) {
            if (CFeedItemMatch::IsSameItem(R[i], s)) {
                found = true;
                ++matched;
                R[i].SetState(s.GetState() == CFeedItem::StateRead ? CFeedItem::StateRead : CFeedItem::StateUnread);
                R[i].SetLabel(s.GetLabel());
                break;
            }
        }
        if (found)
            continue;
        if (s.GetState() == CFeedItem::StateNew)
            s.SetState(CFeedItem::StateUnread);
        if (CFeedParser::IsKept(s, K, now))
            R.push_back(s);
    }
    bool unread = false;
    for (const CFeedItem& r : R) {
        if (r.GetState() == CFeedItem::StateNew)
            return CFeedSite::StateNew;
        unread = unread || r.GetState() == CFeedItem::StateUnread;
    }
    return unread ? CFeedSite::StateUnread : CFeedSite::StateRead;
}

// Items from a few titles and dates, some undated, so that many share a link and title.
std::vector<CFeedItem> Crowded(unsigned seed, size_t n, bool fetched)
{
    std::vector<CFeedItem> items;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = seed >> 8;
        const wchar_t* titles[] = { L"A", L"B", L"C", L"<b>A</b>" };
        CFeedItem item = Item(titles[r % 4], fetched ? CFeedItem::StateNew : (int)(r / 4 % 3),
                              fetched ? CFeedItem::LabelNone : (int)(r / 12 % 7), (int)(r / 84 % 4) * 20,
                              r / 336 % 3 == 0);
        items.push_back(item);
    }
    return items;
}

} // namespace

// The indexed merge finds, for every stored item, the same first match as a scan from the start
// of the list, carried-over copies included, and leaves the same list in the same order.
TEST(FeedMergeTest, IndexedMergeAgreesWithTheScanFromTheStart)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<CFeedItem> fetched = Crowded(seed, seed % 7, true);
        const std::vector<CFeedItem> stored = Crowded(seed * 7919u, 25, false);
        const CSiteSettings keep = Keep(seed % 3 == 0, 30, (int)(seed % 3));
        std::vector<CFeedItem> R1 = fetched, S1 = stored, R2 = fetched, S2 = stored;
        EXPECT_EQ(ScanMerge(R1, S1, keep, kNow), CFeedParser::MergeItems(R2, S2, keep, kNow));
        ASSERT_EQ(R1.size(), R2.size());
        for (size_t i = 0; i < R1.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(R1[i].GetTitle(), R2[i].GetTitle());
            EXPECT_EQ(R1[i].GetReleaseDate(), R2[i].GetReleaseDate());
            EXPECT_EQ(R1[i].GetFetchDate(), R2[i].GetFetchDate());
            EXPECT_EQ(R1[i].GetState(), R2[i].GetState());
            EXPECT_EQ(R1[i].GetLabel(), R2[i].GetLabel());
        }
    }
}

// A hundred thousand stored items under keep-all merge in time that grows with their number, and a
// stop set before the merge ends it at once: the stored items stay whole for the write-back.
TEST(FeedMergeTest, HundredThousandStoredItemsMergeAndStopPromptly)
{
    std::vector<CFeedItem> stored;
    stored.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        CFeedItem item = Item(L"S", CFeedItem::StateUnread, CFeedItem::LabelNone, 1);
        item.SetLink((L"http://m.test/s/" + std::to_wstring(i)).c_str());
        stored.push_back(item);
    }
    std::vector<CFeedItem> fetched;
    for (int i = 0; i < 100; ++i) {
        CFeedItem item = Item(L"S", CFeedItem::StateNew, CFeedItem::LabelNone, 1);
        item.SetLink((L"http://m.test/s/" + std::to_wstring(i * 1000)).c_str());
        fetched.push_back(item);
    }

    std::vector<CFeedItem> R = fetched, S = stored;
    EXPECT_EQ(CFeedSite::StateUnread, CFeedParser::MergeItems(R, S, Keep(true, 30, 0), kNow));
    EXPECT_EQ(100000u, R.size()) << "every fetched item matched, every other stored item carried over";

    HANDLE hStop = ::CreateEventW(NULL, TRUE, TRUE, NULL);
    R = fetched;
    S = stored;
    EXPECT_EQ(-2, CFeedParser::MergeItems(R, S, Keep(true, 30, 0), kNow, hStop));
    EXPECT_LT(R.size(), 100000u) << "the stop ended the merge before it was through";
    ASSERT_EQ(100000u, S.size());
    EXPECT_EQ(CString(L"http://m.test/s/99999"), S.back().GetLink());
    ::CloseHandle(hStop);
}

// The index of a long fetched list is built with the stop in view: a stop set before the merge
// ends it there, even when few items are stored.
TEST(FeedMergeTest, AStopEndsTheMergeWhileItsIndexIsBuilt)
{
    std::vector<CFeedItem> fetched;
    fetched.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        CFeedItem item = Item(L"F", CFeedItem::StateNew, CFeedItem::LabelNone, 1);
        item.SetLink((L"http://m.test/f/" + std::to_wstring(i)).c_str());
        fetched.push_back(item);
    }
    std::vector<CFeedItem> stored(10, Item(L"S", CFeedItem::StateUnread, CFeedItem::LabelNone, 1));
    HANDLE hStop = ::CreateEventW(NULL, TRUE, TRUE, NULL);
    std::vector<CFeedItem> R = fetched, S = stored;
    EXPECT_EQ(-2, CFeedParser::MergeItems(R, S, Keep(true, 30, 0), kNow, hStop));
    EXPECT_EQ(10u, S.size()) << "the stored items stay whole for the write-back";
    ::CloseHandle(hStop);
}

// A feed of many entries is parsed no further once the stop is set.
TEST(FeedMergeTest, TheParseLooksAtTheStop)
{
    CComPtr<IXMLDOMDocument> doc;
    ASSERT_EQ(S_OK, CFeedDocument::Create(&doc));
    ASSERT_EQ(S_OK, CFeedDocument::LoadBytes(doc, MakeFeed(1, 3000)));
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(S_OK, doc->get_documentElement(&root));
    HANDLE hStop = ::CreateEventW(NULL, TRUE, TRUE, NULL);
    CFeedSite site;
    std::vector<CFeedItem> items;
    EXPECT_EQ(-2, CFeedParserBase::ParseFeed(root, &site, &items, hStop));
    EXPECT_LT(items.size(), 3000u);
    ::ResetEvent(hStop);
    items.clear();
    EXPECT_EQ(0, CFeedParserBase::ParseFeed(root, &site, &items, hStop));
    EXPECT_EQ(3000u, items.size());
    ::CloseHandle(hStop);
}

// Running out of memory while a worker writes a store is a failed feed: the store stays as it
// was, the worker goes on with the next feed and reports.
TEST(FeedUpdateTest, AnAllocationFailureInTheStoreWriteFailsTheFeedAlone)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/a", testkit::HttpResponse::Text(200, MakeFeed(1, 3)));
    server.Route("/b", testkit::HttpResponse::Text(200, MakeFeed(2, 2)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    WriteStore(tree, 0);
    std::string before;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"site0.xml", before));
    Feeds feeds;
    feeds.Add(server.Url("/a"));
    feeds.Add(server.Url("/b"));
    std::atomic<int> writes(0);
    CSaveItemWriter::SetBeforeWriteHook([&] {
        if (writes++ == 0)
            throw std::bad_alloc();
    });
    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 1);
    const bool reported = RunUntilReported(engine, tree, 1);
    CSaveItemWriter::SetBeforeWriteHook(nullptr);
    ASSERT_TRUE(reported);
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"site0.xml", after));
    EXPECT_EQ(before, after);
    EXPECT_EQ(CFeedSite::StateFailed, feeds.sites[0]->GetState());
    EXPECT_EQ(7, feeds.sites[0]->GetUnreadCount());
    EXPECT_EQ(CFeedSite::StateNew, feeds.sites[1]->GetState());
    EXPECT_EQ(2u, LoadStore(tree, 1).size());
    ASSERT_EQ(1u, tree.reports.size());
    EXPECT_EQ(2u, HIWORD(tree.reports[0])) << "only the feed that was written counts";
}

// A store at its size is neither read nor written: the feed fails, nothing kept is dropped, the
// file is not set aside, and the user is told once however often it is updated.
TEST(FeedUpdateTest, AStoreAtItsSizeIsLeftAsItIsAndToldOnce)
{
    LoweredStoreCap lowered(kLoweredCap);
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/f", testkit::HttpResponse::Text(200, MakeFeed(1, 3)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    const std::wstring path = folder / L"site0.xml";
    {
        // A sparse file of the size: only its length matters.
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        LARGE_INTEGER size;
        size.QuadPart = (LONGLONG)kLoweredCap + 1;
        ASSERT_TRUE(::SetFilePointerEx(h, size, NULL, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(h));
        ::CloseHandle(h);
    }
    CDamagedFileNotice::TakePending();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Feeds feeds;
        feeds.Add(server.Url("/f"));
        tree.reports.clear();
        CFeedParser engine;
        engine.Start(&feeds.queue, &tree, 1);
        ASSERT_TRUE(RunUntilReported(engine, tree, 1));
        EXPECT_EQ(CFeedSite::StateFailed, feeds.sites[0]->GetState());
        const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
        // The user is told which feed, by its name: the store's file name is only a hash.
        EXPECT_EQ(run == 0, notice.find(L"\"Old 0\"") != std::wstring::npos) << notice;
        EXPECT_EQ(std::wstring::npos, notice.find(L"site0.xml")) << notice;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(kLoweredCap + 1, data.nFileSizeLow);
    WIN32_FIND_DATAW fd;
    EXPECT_EQ(INVALID_HANDLE_VALUE, ::FindFirstFileW((path + L".damaged-*").c_str(), &fd));

    // The writer itself refuses a list of items past the size, and writes nothing.
    std::vector<CFeedItem> big(1);
    big[0].SetContent(CString(L'x', (int)kLoweredCap));
    CFeedSite site;
    CSaveItemWriter writer;
    EXPECT_EQ(CSaveItemWriter::TooLarge, writer.Write(&site, &big, (folder / L"big.xml").c_str()));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"big.xml"));
}

// A store with one labelled, read item long enough to make the store a large one under the cap in
// force (a tenth of it).
void WriteLargeStore(const TestTree& tree, size_t i)
{
    std::vector<CFeedItem> items(1);
    items[0].SetTitle(L"stored long");
    items[0].SetLink(L"http://old.test/long");
    items[0].SetState(CFeedItem::StateRead);
    items[0].SetLabel(1);
    items[0].SetReleaseDate(CTime(2020, 1, 1, 0, 0, 0));
    items[0].SetContent(CString(L'x', (int)(CItemStoreCap::Bytes() / 10 + 64 * 1024)));
    WriteStoreItems(tree, i, items);
}

std::string ReadStore(const TestTree& tree, size_t i)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(StorePath(tree, i), bytes);
    return bytes;
}

// The process-wide large-store gate, held by the test thread while this lives: a failed assertion
// that leaves the test early still lets it go, so that the large stores of later cases do not wait
// on it for ever.
class HeldGate
{
public:
    HeldGate() : m_held(::WaitForSingleObject(CFeedParser::LargeStoreGate(), 0) == WAIT_OBJECT_0) {}
    ~HeldGate() { Release(); }
    HeldGate(const HeldGate&) = delete;
    HeldGate& operator=(const HeldGate&) = delete;

    // Whether the gate was free and is now held here.
    bool IsHeld() const { return m_held; }
    void Release()
    {
        if (m_held)
            ::ReleaseSemaphore(CFeedParser::LargeStoreGate(), 1, NULL);
        m_held = false;
    }

private:
    bool m_held;
};

// A large store is loaded, merged and written by one worker at a time, so that the process never
// holds two of them however many workers run: while the gate is held a feed with a large store is
// fetched but its store is left alone (a small one goes on), it is updated once the gate is let
// go, and a stop ends its wait with the store as it was.
TEST(FeedUpdateTest, ALargeStoreWaitsWhileAnotherIsHandled)
{
    LoweredStoreCap lowered(kLoweredCap);
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/large", testkit::HttpResponse::Text(200, MakeFeed(0, 2)));
    server.Route("/small", testkit::HttpResponse::Text(200, MakeFeed(1, 2)));
    server.Route("/stopped", testkit::HttpResponse::Text(200, MakeFeed(2, 2)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    WriteLargeStore(tree, 0);
    WriteStore(tree, 1);
    const std::string before = ReadStore(tree, 0);
    ASSERT_FALSE(before.empty());

    {
        HeldGate gate;
        ASSERT_TRUE(gate.IsHeld());
        Feeds feeds;
        feeds.Add(server.Url("/large"));
        feeds.Add(server.Url("/small"));
        CFeedParser engine;
        engine.Start(&feeds.queue, &tree, 2);
        ASSERT_TRUE(testkit::PumpUntil([&] { return server.RequestCount("/large") > 0; }, kLong));
        ASSERT_TRUE(testkit::PumpUntil(
            [&] { return engine.CopySite(feeds.sites[1].get()).GetState() == CFeedSite::StateNew; }, kLong));
        EXPECT_FALSE(testkit::PumpUntil(
            [&] { return engine.CopySite(feeds.sites[0].get()).GetState() != CFeedSite::StateUpdating; }, 2000));
        EXPECT_TRUE(before == ReadStore(tree, 0)) << "the store was touched while the gate was held";
        gate.Release();
        ASSERT_TRUE(RunUntilReported(engine, tree, 2));
        EXPECT_EQ(1u, server.RequestCount("/large"));
        EXPECT_EQ(CFeedSite::StateNew, feeds.sites[0]->GetState());
        // The stored item and the fetched ones are all in the store.
        EXPECT_EQ(3u, LoadStore(tree, 0).size());
    }
    {
        // The worker let the gate go behind it.
        HeldGate gate;
        ASSERT_TRUE(gate.IsHeld());
        const std::string stored = ReadStore(tree, 0);
        Feeds feeds;
        feeds.Add(server.Url("/stopped"));
        CFeedParser engine;
        engine.Start(&feeds.queue, &tree, 1);
        ASSERT_TRUE(testkit::PumpUntil([&] { return server.RequestCount("/stopped") > 0; }, kLong));
        EXPECT_TRUE(engine.IsRunning());
        engine.Stop();
        ASSERT_TRUE(testkit::PumpUntil([&] { return engine.GetLiveWorkerCount() == 0; }, kLong));
        // The stopped worker reported nothing, and never having had the gate, left the store alone.
        EXPECT_EQ(2u, tree.reports.size());
        EXPECT_EQ(CFeedSite::StateFailed, feeds.sites[0]->GetState());
        EXPECT_TRUE(stored == ReadStore(tree, 0)) << "the store was touched while the gate was held";
    }
}

// A feed whose server holds its answer keeps only its own worker: another worker updates the other
// feeds with large stores meanwhile and reports, and the held feed is updated once the answer comes.
TEST(FeedUpdateTest, AHeldAnswerHoldsNoOtherLargeStore)
{
    LoweredStoreCap lowered(kLoweredCap);
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse held = testkit::HttpResponse::Text(200, MakeFeed(0, 2));
    held.stallAfter = 0;
    server.Route("/held", held);
    server.Route("/b", testkit::HttpResponse::Text(200, MakeFeed(1, 2)));
    server.Route("/c", testkit::HttpResponse::Text(200, MakeFeed(2, 2)));
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    feeds.Add(server.Url("/held"));
    feeds.Add(server.Url("/b"));
    feeds.Add(server.Url("/c"));
    for (size_t i = 0; i < 3; ++i)
        WriteLargeStore(tree, i);
    const std::string before = ReadStore(tree, 0);

    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 2);
    ASSERT_TRUE(testkit::PumpUntil([&] { return tree.reports.size() == 1; }, kLong))
        << "a held answer held every large store";
    EXPECT_TRUE(testkit::PumpUntil([&] { return server.WaitUntilStalled(0); }, kLong));
    EXPECT_EQ(MakeWorkerDoneParam(4, 0), tree.reports[0]);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CFeedSite::StateNew, engine.CopySite(feeds.sites[i].get()).GetState());
        EXPECT_EQ(3u, LoadStore(tree, i).size());
    }
    EXPECT_EQ(CFeedSite::StateUpdating, engine.CopySite(feeds.sites[0].get()).GetState());
    EXPECT_TRUE(before == ReadStore(tree, 0)) << "the held feed's store was touched before its answer";

    server.Release();
    ASSERT_TRUE(RunUntilReported(engine, tree, 2));
    EXPECT_EQ(MakeWorkerDoneParam(2, 0), tree.reports[1]);
    EXPECT_EQ(CFeedSite::StateNew, feeds.sites[0]->GetState());
    EXPECT_EQ(3u, LoadStore(tree, 0).size());
    // Nobody keeps the gate.
    HeldGate gate;
    EXPECT_TRUE(gate.IsHeld());
}

// A stop while feeds with large stores are fetched: the feeds whose fetch it cut short end failed
// with their stored items written back, and a feed that was never fetched keeps its state and its
// store as they were.
TEST(FeedUpdateTest, AStopMarksNoUnfetchedFeedFailed)
{
    LoweredStoreCap lowered(kLoweredCap);
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse held = testkit::HttpResponse::Text(200, MakeFeed(0, 2));
    held.stallAfter = 0;
    const size_t kFeeds = 4;
    testkit::TempFolder folder;
    TestTree tree(folder.Path());
    Feeds feeds;
    std::vector<std::string> before;
    for (size_t i = 0; i < kFeeds; ++i) {
        // Two feeds whose answers are held, then two that answer at once.
        server.Route("/f" + Num(i), i < 2 ? held : testkit::HttpResponse::Text(200, MakeFeed(i, 2)));
        feeds.Add(server.Url("/f" + Num(i)));
        WriteLargeStore(tree, i);
        before.push_back(ReadStore(tree, i));
    }

    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 2);
    // Both workers are in a download, each holding nothing but its own feed.
    EXPECT_TRUE(testkit::PumpUntil([&] { return server.RequestCount("/f0") > 0 && server.RequestCount("/f1") > 0; },
                                   kLong));
    engine.Stop();
    ASSERT_TRUE(testkit::PumpUntil([&] { return engine.GetLiveWorkerCount() == 0; }, kLong));
    EXPECT_TRUE(tree.reports.empty());
    for (size_t i = 0; i < kFeeds; ++i) {
        SCOPED_TRACE(i);
        const bool fetched = server.RequestCount("/f" + Num(i)) > 0;
        EXPECT_EQ(i < 2, fetched);
        if (fetched) {
            EXPECT_EQ(CFeedSite::StateFailed, feeds.sites[i]->GetState());
            EXPECT_EQ(1u, LoadStore(tree, i).size());
        } else {
            EXPECT_NE(CFeedSite::StateFailed, feeds.sites[i]->GetState()) << "never fetched, yet failed";
            EXPECT_TRUE(before[i] == ReadStore(tree, i)) << "a store of a feed never fetched was written";
        }
    }
    server.Release();
}

// A record whose address is not a web address (an edited list) is not fetched.
TEST(FeedUpdateTest, OnlyWebAddressesAreFetched)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"local.xml", MakeFeed(1, 2)));
    TestTree tree(folder.Path());
    Feeds feeds;
    feeds.Add(L"file:///" + (folder / L"local.xml"));
    CFeedParser engine;
    engine.Start(&feeds.queue, &tree, 1);
    ASSERT_TRUE(RunUntilReported(engine, tree, 1));
    EXPECT_EQ(CFeedSite::StateFailed, feeds.sites[0]->GetState());
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"site0.xml"));
}
