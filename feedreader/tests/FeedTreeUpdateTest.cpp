// The site tree's update cycle against the loopback server: which feeds a run fetches and in
// which order, the end of a run, the notice, stopping, icon clicks and the update animation.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>

#include "Cursor.h"
#include "DamagedFileNotice.h"
#include "DialogAnswerer.h"
#include "LoopbackHttpServer.h"
#include "LoweredStoreCap.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PluginResources.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"

using namespace sitetree;

namespace {

std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

std::string Rss(int items)
{
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed</title><link>http://f.test/</link>";
    for (int i = 0; i < items; ++i)
        xml += "<item><title>Item " + std::to_string(i) + "</title><link>http://f.test/" + std::to_string(i) +
               "</link><pubDate>Mon, 01 Jun 2020 1" + std::to_string(i) + ":00:00 GMT</pubDate></item>";
    return xml + "</channel></rss>";
}

// Waits until the frame has been told that the run ended.
bool WaitForRunEnd(TreeFixture& f, size_t ends = 1)
{
    return testkit::PumpUntil([&] { return f.frame.window.Count(WM_APP_UPDATEFINISHED) >= ends; },
                              testkit::Patient(60000));
}

// Waits until every worker of the run has ended and what they posted has been handled: the frame
// has then been told of every end the run made.
bool WaitForWorkersGone(TreeFixture& f)
{
    if (!testkit::PumpUntil([&] { return f.Tree().GetParser().GetLiveWorkerCount() == 0; }, testkit::Patient(60000)))
        return false;
    testkit::PumpPending();
    return true;
}

// Swallows the notices' time-outs for the tree while it lives, so that a notice stays open however
// slowly the test runs.
class KeepNoticesOpen
{
public:
    explicit KeepNoticesOpen(HWND hTree)
    {
        s_hTree = hTree;
        m_hHook = ::SetWindowsHookExW(WH_GETMESSAGE, Hook, NULL, ::GetCurrentThreadId());
    }
    ~KeepNoticesOpen() { ::UnhookWindowsHookEx(m_hHook); }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        if (code == HC_ACTION && msg->hwnd == s_hTree && msg->message == WM_APP_POPUPNOTIFY && msg->wParam == 0)
            msg->message = WM_NULL;
        return ::CallNextHookEx(NULL, code, wParam, lParam);
    }
    static HWND s_hTree;
    HHOOK m_hHook;
};
HWND KeepNoticesOpen::s_hTree = NULL;

// Posted to the frame's window behind what this thread was posted before: once it is handled, so
// is all that.
const UINT kMarkMessage = WM_APP + 0x3F0;

// Handles what this thread was posted so far, and what that posts in turn: it goes before a first
// mark on the frame's window, what its handling posts before a second one.
void Settle(TreeFixture& f)
{
    for (int mark = 0; mark < 2; ++mark) {
        const size_t before = f.frame.window.Count(kMarkMessage);
        ::PostMessageW(f.frame.window.Handle(), kMarkMessage, 0, 0);
        EXPECT_TRUE(testkit::PumpUntil([&] { return f.frame.window.Count(kMarkMessage) > before; }));
    }
}

// A click on a feed's icon (or its text), handled with all it posts.
void ClickIcon(TreeFixture& f, HTREEITEM item, bool onText = false)
{
    WTL::CTreeViewCtrl& ctrl = f.Ctrl();
    RECT rc = {};
    ctrl.GetItemRect(item, &rc, TRUE);
    POINT client = { onText ? (rc.left + rc.right) / 2 : rc.left - 9, (rc.top + rc.bottom) / 2 };
    POINT screen = client;
    ::ClientToScreen(ctrl, &screen);
    EXPECT_TRUE(testkit::PlaceCursor(screen.x, screen.y));
    ::PostMessageW(ctrl, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
    ::PostMessageW(ctrl, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    Settle(f);
}

} // namespace

TEST(FeedTreeUpdate, ThresholdsAndOrder)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const int levels[] = { 150, 100, 100, 120, 50, 0 };
    std::string outlines;
    for (int i = 0; i < 6; ++i)
        outlines += FeedOutline("L" + std::to_string(i), Narrow(server.Url("/f" + std::to_string(i))),
                                "usecommon=\"false\" updatelevel=\"" + std::to_string(levels[i]) + "\"");
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(outlines)));
    TreeFixture f(folder.Path());
    f.option.SetAsyncConnectionCount(1);

    // The map order of the two feeds of level 100.
    std::vector<std::string> equal;
    for (const auto& entry : f.Tree().GetSiteMap()) {
        if (entry.second->GetUpdateLevel() == 100)
            equal.push_back(Narrow(entry.second->GetTitle().GetString()));
    }
    ASSERT_EQ(2u, equal.size());
    const std::vector<std::string> timedOrder = { "L0", "L3", equal[0], equal[1] };

    struct Case {
        WPARAM timed;
        std::vector<std::string> order;
    } cases[] = {
        { 1, timedOrder },
        { 0, { "L0", "L3", equal[0], equal[1], "L4" } },
    };
    size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timed);
        const size_t before = server.RequestCount();
        f.Tree().SendMessage(WM_APP_UPDATEALL, c.timed, 0);
        std::vector<std::string> queued;
        for (const CRSSTreeSite& entry : f.Tree().GetUpdateQueue())
            queued.push_back(Narrow(entry.m_pSite->GetTitle().GetString()));
        EXPECT_EQ(c.order, queued);
        ASSERT_TRUE(WaitForRunEnd(f, ++runs));
        // One worker fetches in queue order.
        const std::vector<testkit::HttpRequestRecord> requests = server.Requests();
        std::vector<std::string> fetched;
        for (size_t i = before; i < requests.size(); ++i)
            fetched.push_back("L" + requests[i].path.substr(2));
        EXPECT_EQ(c.order, fetched);
    }
    EXPECT_EQ(2u, f.frame.window.Count(WM_APP_UPDATESTARTED));
}

TEST(FeedTreeUpdate, EndOfRunAndNoticeSums)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, Rss(2)));
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Feed", Narrow(server.Url("/feed")),
                                                                        "usecommon=\"false\" updatelevel=\"100\""))));
    TreeFixture f(folder.Path());
    KeepNoticesOpen keep(f.Tree());
    ::DeleteFileW((folder / L"feedopml.xml").c_str());

    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    ASSERT_TRUE(WaitForRunEnd(f));
    ASSERT_TRUE(WaitForWorkersGone(f));
    EXPECT_EQ(1u, f.frame.window.Count(WM_APP_UPDATEFINISHED)) << "one end per run";
    ASSERT_FALSE(f.frame.window.messages.empty());
    std::wstring lastStatus;
    for (const LoggedMessage& m : f.frame.window.messages) {
        if (m.message == WM_APP_SETSTATUSTEXT)
            lastStatus = m.text;
    }
    EXPECT_EQ(L"Reloading Finished", lastStatus);
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"feedopml.xml"));
    const int new1 = f.Tree().GetNewTotal();
    const int unread1 = f.Tree().GetUnreadTotal();
    EXPECT_GT(new1 + unread1, 0);
    ASSERT_EQ(1u, f.Tree().GetPopupCount());
    kivane::CKivaneWindow* notice = f.Tree().GetPopups().begin()->second;
    CString expected;
    expected.Format(L"There are new or unread items.\r\nNew items : %d\r\nUnread items : %d", new1, unread1);
    EXPECT_EQ(expected, notice->GetText());
    EXPECT_EQ(L"ＭＳ ゴシック", std::wstring(notice->GetFontFace()));

    // A second run while the notice is open adds to its counts: the feed has two more items now.
    server.Route("/feed", testkit::HttpResponse::Text(200, Rss(4)));
    const size_t requestsBefore = server.Requests().size();
    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    ASSERT_TRUE(WaitForRunEnd(f, 2));
    ASSERT_TRUE(WaitForWorkersGone(f));
    EXPECT_EQ(2u, f.frame.window.Count(WM_APP_UPDATEFINISHED)) << "one end per run";
    EXPECT_EQ(1u, f.Tree().GetPopupCount());
    EXPECT_GE(f.Tree().GetNewTotal(), new1);
    // Which way a second run that adds nothing went: no request, a failed fetch or a merge.
    EXPECT_GT(f.Tree().GetNewTotal() + f.Tree().GetUnreadTotal(), new1 + unread1)
        << "requests in the second run: " << server.Requests().size() - requestsBefore
        << ", feed state: " << f.Tree().FindSite(f.Find(L"Feed"))->GetState()
        << ", run ends: " << f.frame.window.Count(WM_APP_UPDATEFINISHED);
    expected.Format(L"There are new or unread items.\r\nNew items : %d\r\nUnread items : %d", f.Tree().GetNewTotal(),
                    f.Tree().GetUnreadTotal());
    EXPECT_EQ(expected, f.Tree().GetPopups().begin()->second->GetText());

    // A click on the notice brings the tab forward and starts the counts again.
    HWND hNotice = f.Tree().GetPopups().begin()->first;
    f.Tree().SendMessage(WM_APP_POPUPNOTIFY, 1, (LPARAM)hNotice);
    EXPECT_EQ(0u, f.Tree().GetPopupCount());
    EXPECT_FALSE(::IsWindow(hNotice));
    EXPECT_EQ(1, f.frame.activations);
    EXPECT_EQ(0, f.Tree().GetNewTotal());
    EXPECT_EQ(0, f.Tree().GetUnreadTotal());
}

TEST(FeedTreeUpdate, ARunThatFindsNothingShowsNoNotice)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Gone", Narrow(server.Url("/gone")),
                                                                        "usecommon=\"false\" updatelevel=\"100\""))));
    TreeFixture f(folder.Path());
    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    ASSERT_TRUE(WaitForRunEnd(f));
    EXPECT_EQ(0u, f.Tree().GetPopupCount());
    EXPECT_EQ(CFeedSite::StateFailed, f.Tree().FindSite(f.Find(L"Gone"))->GetState());
    // The update animation gives the state icon back on its next tick.
    EXPECT_TRUE(testkit::PumpUntil([&] { return f.Image(f.Find(L"Gone")) == CFeedTreeBookmarkWindow::ImageFailed; },
                                   testkit::Patient(5000)));
}

TEST(FeedTreeUpdate, StopRestoresQueuedFeeds)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, Rss(1));
    stalled.stallAfter = 10;
    server.Route("/slow", stalled);
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile(FeedOutline("Slow", Narrow(server.Url("/slow")), "usecommon=\"false\" updatelevel=\"150\"") +
                 FeedOutline("Unread", Narrow(server.Url("/u")), "usecommon=\"false\" updatelevel=\"100\" feedstate=\"noread\"") +
                 FeedOutline("New", Narrow(server.Url("/n")), "usecommon=\"false\" updatelevel=\"100\" feedstate=\"new\""))));
    TreeFixture f(folder.Path());
    f.option.SetAsyncConnectionCount(1);
    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    ASSERT_TRUE(testkit::PumpUntil([&] { return server.WaitUntilStalled(10); }, testkit::Patient(20000)));
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageQueued, f.Image(f.Find(L"Unread")));
    f.frame.window.Clear();

    f.Tree().StopUpdate();
    EXPECT_EQ(CFeedSite::StateUnread, f.Tree().FindSite(f.Find(L"Unread"))->GetState());
    EXPECT_EQ(CFeedSite::StateNew, f.Tree().FindSite(f.Find(L"New"))->GetState());
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageUnread, f.Image(f.Find(L"Unread")));
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageNew, f.Image(f.Find(L"New")));
    ASSERT_EQ(1u, f.frame.window.Count(WM_APP_SETSTATUSTEXT));
    EXPECT_EQ(L"サイト更新を中断しました", f.frame.window.messages[0].text);
    Settle(f);
    EXPECT_EQ(1u, f.frame.window.Count(WM_APP_UPDATEFINISHED));
    server.Release();
    f.Tree().GetParser().WaitForWorkers();
    EXPECT_FALSE(f.Tree().IsUpdating());
    EXPECT_EQ(1u, server.RequestCount()) << "only the stalled feed was fetched";
}

namespace {

// Serves only what other threads send to this thread's windows until the event is set: posted
// messages, a worker's report among them, stay queued.
bool WaitServingSentOnly(HANDLE hEvent, DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= timeoutMs)
            return false;
        const DWORD r = ::MsgWaitForMultipleObjects(1, &hEvent, FALSE, timeoutMs - spent, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0)
            return true;
        MSG msg;
        ::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

} // namespace

TEST(FeedTreeUpdate, ARunEndsOnceWhatComesBeforeItsLastReportIsTakenIn)
{
    // The run's only worker has posted its report, which still waits in the queue, when the user
    // starts another update or stops this one.
    struct Case {
        const char* name;
        bool stop;
        size_t starts;
        const wchar_t* lastStatus;
    } cases[] = {
        { "another update is refused until the report is in", false, 1, L"Reloading Finished" },
        { "a stop retires the run: the late report ends nothing", true, 1, L"サイト更新を中断しました" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::LoopbackHttpServer server;
        ASSERT_TRUE(server.IsListening());
        server.Route("/feed", testkit::HttpResponse::Text(200, Rss(1)));
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Feed", Narrow(server.Url("/feed")),
                                                                            "usecommon=\"false\" updatelevel=\"100\""))));
        TreeFixture f(folder.Path());
        f.option.SetAsyncConnectionCount(1);
        HANDLE hReported = ::CreateEventW(NULL, TRUE, FALSE, NULL);
        ASSERT_TRUE(hReported != NULL);
        f.Tree().GetParser().SetAfterReportHook([hReported] { ::SetEvent(hReported); });
        ::DeleteFileW((folder / L"feedopml.xml").c_str());

        f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
        ASSERT_TRUE(WaitServingSentOnly(hReported, testkit::Patient(60000)));
        EXPECT_TRUE(f.Tree().IsUpdating()) << "the report is not in yet";
        if (c.stop)
            f.Tree().StopUpdate();
        else
            f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
        ASSERT_TRUE(WaitForRunEnd(f));
        ASSERT_TRUE(WaitForWorkersGone(f));
        f.Tree().GetParser().SetAfterReportHook(nullptr);
        ::CloseHandle(hReported);

        EXPECT_EQ(c.starts, f.frame.window.Count(WM_APP_UPDATESTARTED));
        EXPECT_EQ(1u, f.frame.window.Count(WM_APP_UPDATEFINISHED)) << "each run ends once";
        std::wstring lastStatus;
        for (const LoggedMessage& m : f.frame.window.messages) {
            if (m.message == WM_APP_SETSTATUSTEXT && !m.text.empty())
                lastStatus = m.text;
        }
        EXPECT_EQ(c.lastStatus, lastStatus);
        // The end of a run that ran through is saved; a stopped one is not.
        EXPECT_EQ(!c.stop, testkit::TempFolder::Exists(folder / L"feedopml.xml"));
        EXPECT_FALSE(f.Tree().IsUpdating());
    }
}

TEST(FeedTreeUpdate, IconClicksFetchByTheFeedsOwnLevel)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/own0", testkit::HttpResponse::Text(200, Rss(1)));
    server.Route("/own50", testkit::HttpResponse::Text(200, Rss(1)));
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile(FeedOutline("Own0", Narrow(server.Url("/own0")), "usecommon=\"true\" updatelevel=\"0\"") +
                 FeedOutline("Own50", Narrow(server.Url("/own50")), "usecommon=\"true\" updatelevel=\"50\""))));
    TreeFixture f(folder.Path(), false);
    CSiteSettings common;
    common.SetUpdateLevel(100);
    f.option.SetCommonSettings(common);
    f.Tree().LoadTree();
    f.Tree().ShowWindow(SW_SHOWNOACTIVATE);
    f.Tree().SetWindowPos(HWND_TOPMOST, 0, 0, 300, 400, SWP_NOACTIVATE);
    testkit::PumpPending();

    ClickIcon(f, f.Find(L"Own0"));
    ClickIcon(f, f.Find(L"Own50"), true);
    EXPECT_EQ(0u, f.frame.window.Count(WM_APP_UPDATESTARTED));
    EXPECT_EQ(f.Find(L"Own50"), f.Ctrl().GetSelectedItem());

    common.SetUpdateLevel(0);
    f.option.SetCommonSettings(common);
    ClickIcon(f, f.Find(L"Own50"));
    ASSERT_TRUE(WaitForRunEnd(f));
    EXPECT_EQ(1u, f.frame.window.Count(WM_APP_UPDATESTARTED));
    EXPECT_EQ(0u, server.RequestCount("/own0"));
    EXPECT_EQ(1u, server.RequestCount("/own50"));
}

TEST(FeedTreeUpdate, AnimationWhileAFeedIsFetched)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("F", "http://f.test/", "updatelevel=\"100\" feedstate=\"new\""))));
    TreeFixture f(folder.Path());
    HTREEITEM item = f.Find(L"F");
    CFeedSite* site = f.Tree().FindSite(item);
    site->SetState(CFeedSite::StateUpdating);
    std::set<int> seen;
    testkit::PumpUntil([&] {
        seen.insert(f.Image(item));
        return seen.size() >= 3;
    }, testkit::Patient(10000));
    EXPECT_GE(seen.size(), 3u);
    for (int image : seen)
        EXPECT_TRUE(image >= 5 && image <= 10) << image;
    site->SetState(CFeedSite::StateNew);
    EXPECT_TRUE(testkit::PumpUntil([&] { return f.Image(item) == CFeedTreeBookmarkWindow::ImageNew; },
                                   testkit::Patient(5000)));
}

// While workers write their copies back, the tree's own reads of a record (the selected feed's
// title, its state and count for drawing, the selection lent to the frame) go through the
// engine's lock: every title read is the whole title (the user's, which a fetch keeps).
TEST(FeedTreeUpdate, ReadsOfRecordsDuringARunSeeWholeValues)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const int kFeeds = 16;
    std::string outlines;
    for (int i = 0; i < kFeeds; ++i) {
        const std::string n = std::to_string(i);
        std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Fresh title " + n +
                          "</title><link>http://f.test/" + n + "</link><description>About " + n + "</description>";
        for (int k = 0; k < 40; ++k)
            rss += "<item><title>Item " + std::to_string(k) + "</title><link>http://f.test/" + n + "/" +
                   std::to_string(k) + "</link></item>";
        server.Route("/f" + n, testkit::HttpResponse::Text(200, rss + "</channel></rss>"));
        outlines += FeedOutline("Old title " + n, Narrow(server.Url("/f" + n)), "usecommon=\"false\" updatelevel=\"100\"");
    }
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(outlines)));
    TreeFixture f(folder.Path());
    std::vector<HTREEITEM> items;
    for (int i = 0; i < kFeeds; ++i) {
        items.push_back(f.Find(L"Old title " + std::to_wstring(i)));
        ASSERT_TRUE(items.back() != NULL);
    }
    f.option.SetAsyncConnectionCount(4);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        f.frame.window.Clear();
        f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
        size_t reads = 0;
        int i = 0;
        while (f.frame.window.Count(WM_APP_UPDATEFINISHED) == 0 && reads < 200000) {
            const int n = i++ % kFeeds;
            f.Ctrl().SelectItem(items[n]);
            const std::wstring title = (LPCWSTR)f.Tree().GetSelectedSiteTitle();
            ASSERT_EQ(L"Old title " + std::to_wstring(n), title);
            f.Ctrl().RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
            ++reads;
            testkit::PumpPending();
        }
        ASSERT_TRUE(WaitForRunEnd(f));
        // Every record was written back by a worker during the reads.
        for (int k = 0; k < kFeeds; ++k)
            EXPECT_EQ(40, f.Tree().GetParser().CopySite(f.Tree().FindSite(items[k])).GetAllCount()) << k;
    }
    f.Tree().GetParser().WaitForWorkers();
}

namespace {

// A keep-all store grown to just under the cap, its one kept item rich in escapes ("&" written as
// five bytes): the two new items of any update carry it past the cap.
std::string StoreNearTheCap(size_t cap)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<sitedata><title>Feed</title>"
                             "<link>http://f.test/</link><description><![CDATA[]]></description><itemroot>"
                             "<item itemstate=\"read\" labelstate=\"need02\"><title>";
    const std::string middle = "</title><link>http://f.test/kept</link><releasedate>2020-01-01T00:00:00</releasedate>"
                               "<getdate>2020-01-01T00:00:00</getdate><author>";
    const std::string end = "</author></item></itemroot></sitedata>";
    const size_t room = cap - 64 - head.size() - middle.size() - end.size();
    const size_t amps = room / 10;
    std::string bytes;
    bytes.reserve(cap);
    bytes += head;
    for (size_t i = 0; i < amps; ++i)
        bytes += "&amp;";
    bytes += middle;
    bytes.append(room - amps * 5, 'x');
    bytes += end;
    return bytes;
}

// An update whose merged store would pass the cap, however small its texts count, leaves the store
// byte for byte: the feed fails and the user is told, by the feed's name. The cap is lowered, for
// the worker's loader and writer alike, so that a store near it stays small.
TEST(FeedTreeUpdate, AnUpdatePastTheStoreCapLeavesTheStoreAndFailsTheFeed)
{
    const DWORD cap = 1024 * 1024;
    LoweredStoreCap lowered(cap);
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, Rss(2)));
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile(FeedOutline("Capped", Narrow(server.Url("/feed")),
                                                      "usecommon=\"false\" allkeep=\"true\" updatelevel=\"100\" "
                                                      "itemfileid=\"capstore\""))));
    const std::string store = StoreNearTheCap(cap);
    ASSERT_TRUE(folder.WriteFile(L"capstore.xml", store));
    TreeFixture f(folder.Path());
    KeepNoticesOpen keep(f.Tree());
    CDamagedFileNotice::TakePending();
    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    ASSERT_TRUE(WaitForRunEnd(f));
    ASSERT_TRUE(WaitForWorkersGone(f));
    EXPECT_EQ(1u, server.RequestCount()) << "the feed was fetched";
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"capstore.xml", after));
    EXPECT_EQ(store.size(), after.size());
    EXPECT_TRUE(store == after) << "the store keeps what it held";
    EXPECT_EQ(CFeedSite::StateFailed, f.Tree().FindSite(f.Find(L"Capped"))->GetState());
    const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
    EXPECT_NE(std::wstring::npos, notice.find(L"\"Capped\"")) << notice;
}

// A store the update cannot write (read-only, or held open by a program that reads it, as a backup
// does) keeps what it held: the feed failed, its new items are neither counted nor told in a notice,
// and the user is told once, by the feed's name and with the reason, however often it is updated.
TEST(FeedTreeUpdate, AStoreThatCannotBeWrittenFailsTheFeedAndIsToldOnce)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, Rss(2)));
    const struct
    {
        const char* name;
        bool readOnly;
    } rows[] = {
        { "read-only", true },
        { "held open by another program", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                     OpmlFile(FeedOutline("Stuck", Narrow(server.Url("/feed")),
                                                          "usecommon=\"false\" updatelevel=\"100\" itemfileid=\"stuck\""))));
        const std::wstring path = folder / L"stuck.xml";
        {
            CFeedSite header;
            std::vector<CFeedItem> items(1);
            items[0].SetTitle(L"kept");
            items[0].SetLink(L"http://f.test/kept");
            CSaveItemWriter writer;
            ASSERT_EQ(0, writer.Write(&header, &items, path.c_str()));
        }
        std::string before;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, before));
        HANDLE hHeld = INVALID_HANDLE_VALUE;
        if (row.readOnly) {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            hHeld = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
        }
        const size_t fetched = server.RequestCount("/feed");
        {
            TreeFixture f(folder.Path());
            KeepNoticesOpen keep(f.Tree());
            CDamagedFileNotice::TakePending();
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run);
                f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
                ASSERT_TRUE(WaitForRunEnd(f, run + 1));
                ASSERT_TRUE(WaitForWorkersGone(f));
                ASSERT_EQ(fetched + run + 1, server.RequestCount("/feed")) << "the feed was fetched";
                std::string after;
                ASSERT_TRUE(testkit::TempFolder::ReadFile(path, after));
                EXPECT_TRUE(before == after) << "the store keeps what it held";
                EXPECT_EQ(CFeedSite::StateFailed, f.Tree().FindSite(f.Find(L"Stuck"))->GetState());
                EXPECT_EQ(0u, f.Tree().GetPopupCount()) << "no new items are told";
                EXPECT_EQ(0, f.Tree().GetNewTotal());
                EXPECT_EQ(0, f.Tree().GetUnreadTotal());
                const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
                if (run == 0) {
                    EXPECT_NE(std::wstring::npos, notice.find(L"\"Stuck\"")) << notice;
                    EXPECT_NE(std::wstring::npos, notice.find(L"could not be saved (")) << notice;
                    EXPECT_EQ(std::wstring::npos, notice.find(L"()")) << "the reason is given: " << notice;
                } else {
                    EXPECT_TRUE(notice.empty()) << "told once: " << notice;
                }
            }
        }
        if (hHeld != INVALID_HANDLE_VALUE)
            ::CloseHandle(hHeld);
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A list of one feed whose answer stalls until the server lets it go, with a store of two unread
// items.
struct StalledFeed
{
    StalledFeed()
    {
        testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, Rss(1));
        stalled.stallAfter = 10;
        server.Route("/slow", stalled);
        EXPECT_TRUE(folder.WriteFile(
            L"feedopml.xml", OpmlFile(FeedOutline("Slow", Narrow(server.Url("/slow")),
                                                  "usecommon=\"false\" updatelevel=\"150\" feedstate=\"noread\" "
                                                  "noreadnum=\"2\" itemfileid=\"slowstore\""))));
        CFeedSite header;
        std::vector<CFeedItem> items(2);
        items[0].SetTitle(L"a");
        items[0].SetState(CFeedItem::StateUnread);
        items[1].SetTitle(L"b");
        items[1].SetState(CFeedItem::StateUnread);
        CSaveItemWriter writer;
        EXPECT_EQ(0, writer.Write(&header, &items, (folder / L"slowstore.xml").c_str()));
    }
    // Starts the run and waits until the feed's answer has stalled: a worker holds the feed.
    void StartAndStall(TreeFixture& f)
    {
        f.option.SetAsyncConnectionCount(1);
        f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
        ASSERT_TRUE(testkit::PumpUntil([&] { return server.WaitUntilStalled(10); }, testkit::Patient(20000)));
    }
    testkit::LoopbackHttpServer server;
    testkit::TempFolder folder;
};

void SetText(HWND box, int id, const std::wstring& text)
{
    ::SendMessageW(::GetDlgItem(box, id), WM_SETTEXT, 0, (LPARAM)text.c_str());
}

} // namespace

// A property change made while a worker fetches the feed survives the worker's write-back: the
// user's title and settings win over the copy the worker took before.
TEST(FeedTreeUpdate, APropertyChangeDuringTheFetchIsKept)
{
    PluginResources resources;
    StalledFeed feed;
    ASSERT_TRUE(feed.server.IsListening());
    TreeFixture f(feed.folder.Path());
    HTREEITEM item = f.Find(L"Slow");
    ASSERT_TRUE(item != NULL);
    f.Ctrl().SelectItem(item);
    feed.StartAndStall(f);
    CFeedSite* site = f.Tree().FindSite(item);
    ASSERT_EQ(CFeedSite::StateUpdating, site->GetState());
    {
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            SetText(box, 209, L"Mine");
            return IDOK;
        });
        f.Tree().SendMessage(WM_COMMAND, ID_SITE_PROPERTY, 0);
        EXPECT_EQ(1u, answer.Count());
    }
    EXPECT_EQ(L"Mine", std::wstring(site->GetTitle().GetString()));
    EXPECT_EQ(100, site->GetUpdateLevel());
    feed.server.Release();
    ASSERT_TRUE(WaitForRunEnd(f));
    f.Tree().GetParser().WaitForWorkers();
    EXPECT_EQ(L"Mine", std::wstring(site->GetTitle().GetString()));
    EXPECT_EQ(L"Mine", f.Text(item));
    EXPECT_EQ(100, site->GetUpdateLevel());
    EXPECT_NE(CFeedSite::StateUpdating, site->GetState());   // the fetch was written back all the same
    ASSERT_EQ(0, f.Tree().SaveFeedList());
    std::string saved;
    testkit::TempFolder::ReadFile(feed.folder / L"feedopml.xml", saved);
    EXPECT_NE(std::string::npos, saved.find("text=\"Mine\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("updatelevel=\"100\"")) << saved;
}

// Commands confirmed after an update began: a feed address is registered all the same (as one
// sent by a page is), and what cannot be done while workers hold the tree's items is refused with
// a word, never dropped silently.
TEST(FeedTreeUpdate, CommandsConfirmedAfterAnUpdateBeganAreDoneOrRefusedWithAWord)
{
    PluginResources resources;
    struct Case {
        const char* name;
        UINT command;
        bool registers;   // the dialog's address is subscribed
    } cases[] = {
        { "register", ID_REGISTER_SITE, true },
        { "recycle", ID_MOVE_TO_RECYCLE_BOX, false },
        { "import", ID_REGISTER_SITE, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StalledFeed feed;
        ASSERT_TRUE(feed.server.IsListening());
        feed.server.Route("/fresh", testkit::HttpResponse::Text(200, Rss(2)));
        ASSERT_TRUE(feed.folder.WriteFile(L"import.opml", OpmlFile(FeedOutline("Imported", "http://imported.test/"))));
        TreeFixture f(feed.folder.Path());
        f.option.SetAsyncConnectionCount(1);
        HTREEITEM item = f.Find(L"Slow");
        ASSERT_TRUE(item != NULL);
        f.Ctrl().SelectItem(item);
        const HWND tree = f.Tree().m_hWnd;
        const std::wstring fresh = feed.server.Url("/fresh");
        const std::wstring import = feed.folder / L"import.opml";
        bool stalled = false;
        std::vector<testkit::DialogAnswerer::Box> boxes;
        {
            int seen = 0;
            testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
                if (seen++ != 0)
                    return IDOK;
                // The run begins while the dialog or box is up.
                ::SendMessageW(tree, WM_APP_UPDATEALL, 0, 0);
                stalled = feed.server.WaitUntilStalled(testkit::Patient(20000));
                if (c.command == ID_MOVE_TO_RECYCLE_BOX)
                    return IDYES;
                SetText(box, 201, c.registers ? fresh : L"http://");
                if (!c.registers)
                    SetText(box, 299, import);
                return IDOK;
            });
            f.Tree().SendMessage(WM_COMMAND, c.command, 0);
            boxes = answer.Boxes();
        }
        ASSERT_TRUE(stalled);
        EXPECT_TRUE(f.Tree().IsUpdating());
        bool subscribed = false;
        bool imported = false;
        for (const auto& entry : f.Tree().GetSiteMap()) {
            subscribed = subscribed || entry.second->GetFeedUrl() == fresh.c_str();
            imported = imported || entry.second->GetFeedUrl() == L"http://imported.test/";
        }
        EXPECT_EQ(c.registers, subscribed);
        EXPECT_FALSE(imported);
        EXPECT_TRUE(f.Tree().FindSite(item) != nullptr) << "the feed stays in the list";
        // The refusal is told.
        const size_t told = std::count_if(boxes.begin(), boxes.end(), [](const testkit::DialogAnswerer::Box& b) {
            return b.text.find(L"An update began meanwhile") != std::wstring::npos;
        });
        EXPECT_EQ(c.registers ? 0u : 1u, told);
        feed.server.Release();
        ASSERT_TRUE(WaitForRunEnd(f));
        f.Tree().GetParser().WaitForWorkers();
    }
}

// A rename whose dialog was open when the run began is kept as well.
TEST(FeedTreeUpdate, ARenameWhoseDialogWasOpenWhenTheFetchBeganIsKept)
{
    PluginResources resources;
    StalledFeed feed;
    ASSERT_TRUE(feed.server.IsListening());
    TreeFixture f(feed.folder.Path());
    f.option.SetAsyncConnectionCount(1);
    HTREEITEM item = f.Find(L"Slow");
    ASSERT_TRUE(item != NULL);
    f.Ctrl().SelectItem(item);
    const HWND tree = f.Tree().m_hWnd;
    bool stalled = false;
    {
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            // The run begins while the box is up (the tree's thread serves the message in the box's loop).
            ::SendMessageW(tree, WM_APP_UPDATEALL, 0, 0);
            stalled = feed.server.WaitUntilStalled(testkit::Patient(20000));
            SetText(box, 209, L"Renamed");
            return IDOK;
        });
        f.Tree().SendMessage(WM_COMMAND, ID_RENAME, 0);
        EXPECT_EQ(1u, answer.Count());
    }
    ASSERT_TRUE(stalled);
    CFeedSite* site = f.Tree().FindSite(item);
    EXPECT_EQ(L"Renamed", std::wstring(site->GetTitle().GetString()));
    feed.server.Release();
    ASSERT_TRUE(WaitForRunEnd(f));
    f.Tree().GetParser().WaitForWorkers();
    EXPECT_EQ(L"Renamed", std::wstring(site->GetTitle().GetString()));
    EXPECT_EQ(L"Renamed", f.Text(item));
}

// Marking a feed read while a worker holds its store leaves the store to the worker: it is not
// rewritten under the worker, and the feed is not shown read.
TEST(FeedTreeUpdate, MarkReadLeavesAStoreAWorkerHolds)
{
    StalledFeed feed;
    ASSERT_TRUE(feed.server.IsListening());
    std::string before;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(feed.folder / L"slowstore.xml", before));
    TreeFixture f(feed.folder.Path());
    HTREEITEM item = f.Find(L"Slow");
    ASSERT_TRUE(item != NULL);
    f.Ctrl().SelectItem(item);
    feed.StartAndStall(f);
    CFeedSite* site = f.Tree().FindSite(item);
    f.Tree().SendMessage(WM_COMMAND, ID_MARK_SITE_READ, 0);
    std::string during;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(feed.folder / L"slowstore.xml", during));
    EXPECT_EQ(before, during);
    EXPECT_EQ(CFeedSite::StateUpdating, site->GetState());
    feed.server.Release();
    ASSERT_TRUE(WaitForRunEnd(f));
    f.Tree().GetParser().WaitForWorkers();
    // After the run the command marks it read.
    f.Tree().SendMessage(WM_COMMAND, ID_MARK_SITE_READ, 0);
    EXPECT_EQ(CFeedSite::StateRead, site->GetState());
    std::vector<CFeedItem> stored;
    CSaveItemLoader loader;
    ASSERT_EQ(0, loader.Load((feed.folder / L"slowstore.xml").c_str(), &stored));
    ASSERT_FALSE(stored.empty());
    for (const CFeedItem& i : stored)
        EXPECT_EQ(CFeedItem::StateRead, i.GetState());
}
