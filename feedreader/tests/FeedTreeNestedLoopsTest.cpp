// The site tree's commands when the window ends inside their boxes, dialogs and probes, and the
// moves and imports that messages flowing meanwhile could otherwise disturb.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "DialogAnswerer.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PluginResources.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"

using namespace sitetree;

namespace {

const char kRss[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Fresh</title>"
    "<link>http://fresh.test/</link><item><title>One</title><link>http://fresh.test/1</link>"
    "<pubDate>Mon, 01 Jun 2020 10:00:00 GMT</pubDate></item><item><title>Two</title><link>http://fresh.test/2</link>"
    "<pubDate>Tue, 02 Jun 2020 10:00:00 GMT</pubDate></item></channel></rss>";

std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

void SetText(HWND box, int id, const std::wstring& text)
{
    ::SendMessageW(::GetDlgItem(box, id), WM_SETTEXT, 0, (LPARAM)text.c_str());
}

// The subscription list and recycle box every case starts from.
void WriteLists(testkit::TempFolder& folder)
{
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile("<outline text=\"Dir\">" + FeedOutline("A", "http://a.test/") +
                                                           "</outline>" + FeedOutline("B", "http://b.test/"))));
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Old", "http://old.test/"))));
}

// Whether the files still hold what the user had: every feed and the folder.
void ExpectListsWhole(testkit::TempFolder& folder)
{
    std::string list, box;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"feedopml.xml", list));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"dustbox.xml", box));
    EXPECT_NE(std::string::npos, list.find("http://a.test/")) << list;
    EXPECT_NE(std::string::npos, list.find("http://b.test/")) << list;
    EXPECT_NE(std::string::npos, list.find("Dir")) << list;
    EXPECT_EQ(std::string::npos, list.find("Typed")) << list;
    EXPECT_NE(std::string::npos, box.find("http://old.test/")) << box;
}

} // namespace

// The window ends (as at the end of the session) while a command's box or dialog is open: when the
// box returns, the command does nothing more, and the lists keep what they held.
TEST(FeedTreeCommands, TheWindowEndedInsideABoxOrDialogLeavesTheListsWhole)
{
    PluginResources resources;
    const struct
    {
        const char* name;
        const wchar_t* select;
        UINT command;
        int edit;
        int answer;
    } cases[] = {
        { "recycle feed", L"A", ID_MOVE_TO_RECYCLE_BOX, 0, IDYES },
        { "recycle folder", L"Dir", ID_MOVE_TO_RECYCLE_BOX, 0, IDYES },
        { "new folder", L"Dir", ID_NEW_FOLDER, 206, IDOK },
        { "rename folder", L"Dir", ID_RENAME, 209, IDOK },
        { "rename feed", L"A", ID_RENAME, 209, IDOK },
        { "properties", L"A", ID_SITE_PROPERTY, 0, IDOK },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        WriteLists(folder);
        TreeFixture f(folder.Path());
        f.Ctrl().SelectItem(f.Find(c.select));
        const HWND hTree = f.Tree().m_hWnd;
        // In the plugin the tree is a child of the reader's frame, so its boxes belong to the
        // top-level window and outlive the tree; here it is put into such a window too. (A box
        // that its owner takes down with it would leave its modal loop waiting for an answer.)
        const HWND host = ::CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 400, 500, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(host != NULL);
        ::SetWindowLongPtrW(hTree, GWL_STYLE, (::GetWindowLongPtrW(hTree, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(hTree, host);
        {
            testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
                if (c.edit != 0)
                    SetText(box, c.edit, L"Typed");
                ::SendMessageW(hTree, WM_CLOSE, 0, 0);
                return c.answer;
            });
            f.Tree().SendMessage(WM_COMMAND, c.command, 0);
            EXPECT_GE(answer.Count(), 1u);
        }
        EXPECT_FALSE(::IsWindow(hTree));
        ExpectListsWhole(folder);
        // Nothing writes a list of a tree that is gone, nor an export of it.
        EXPECT_EQ(-1, f.Tree().SaveFeedList());
        EXPECT_EQ(-1, f.Tree().ExportOpml((folder / L"export.opml").c_str()));
        EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"export.opml"));
        ExpectListsWhole(folder);
        ::DestroyWindow(host);
    }
}

// The window ends while the registration probes its address: neither the subscription nor the
// list imported in the same dialog is written anywhere.
TEST(FeedTreeCommands, TheWindowEndedDuringTheProbeLeavesTheListsWhole)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, kRss);
    stalled.stallAfter = 10;
    server.Route("/feed", stalled);
    testkit::TempFolder folder;
    WriteLists(folder);
    ASSERT_TRUE(folder.WriteFile(L"import.opml", OpmlFile(FeedOutline("Imported", "http://imported.test/"))));
    TreeFixture f(folder.Path());
    const HWND hTree = f.Tree().m_hWnd;
    std::atomic<bool> closed(false);
    std::thread closer([&] {
        if (server.WaitForRequests(1, testkit::Patient(30000)))
            ::SendMessageW(hTree, WM_CLOSE, 0, 0);
        closed = true;
        server.Release();
    });
    {
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
            if (b.caption != L"Regist RSS/ATOM feed")
                return IDOK;
            SetText(box, 201, server.Url("/feed"));
            SetText(box, 299, folder / L"import.opml");
            return IDOK;
        });
        f.Tree().SendMessage(WM_COMMAND, ID_REGISTER_SITE, 0);
    }
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(::IsWindow(hTree));
    ExpectListsWhole(folder);
    std::string list;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"feedopml.xml", list));
    EXPECT_EQ(std::string::npos, list.find("imported.test"));
}

// While workers hold the queue (whose entries name tree items), feeds and folders do not move;
// once the run is over they do.
TEST(FeedTreeCommands, NothingMovesWhileAnUpdateRuns)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, kRss);
    stalled.stallAfter = 10;
    server.Route("/feed", stalled);
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile("<outline text=\"Dir\"/>" +
                                          FeedOutline("F", Narrow(server.Url("/feed")),
                                                      "usecommon=\"false\" updatelevel=\"100\""))));
    TreeFixture f(folder.Path());
    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    // The worker hands its status text to the frame, a window of this thread, before it fetches.
    ASSERT_TRUE(testkit::PumpUntil([&] { return server.RequestCount() >= 1; }, testkit::Patient(30000)));
    const HTREEITEM hFeed = f.Find(L"F");
    EXPECT_EQ(nullptr, f.Tree().MoveItem(f.Find(L"Dir"), hFeed, TVI_LAST));
    EXPECT_EQ(nullptr, f.Tree().MoveToRecycleBox(f.Tree().GetRecycleRoot(), hFeed));
    {
        f.Ctrl().SelectItem(hFeed);
        testkit::DialogAnswerer answer(IDYES);
        f.Tree().SendMessage(WM_COMMAND, ID_MOVE_TO_RECYCLE_BOX, 0);
        EXPECT_EQ(0u, answer.Count());
    }
    EXPECT_EQ((std::vector<std::wstring>{ L"Dir", L"F" }), f.Children(f.Tree().GetListRoot()));
    EXPECT_EQ(hFeed, f.Find(L"F"));

    server.Release();
    ASSERT_TRUE(testkit::PumpUntil([&] { return f.frame.window.Count(WM_APP_UPDATEFINISHED) >= 1; },
                                   testkit::Patient(60000)));
    ASSERT_TRUE(testkit::PumpUntil([&] { return f.Tree().GetParser().GetLiveWorkerCount() == 0; },
                                   testkit::Patient(60000)));
    EXPECT_NE(nullptr, f.Tree().MoveItem(f.Find(L"Dir"), f.Find(L"F"), TVI_LAST));
    EXPECT_EQ((std::vector<std::wstring>{ L"F" }), f.Children(f.Find(L"Dir")));
}

// A list made elsewhere with many outlines that refer to other files is told of once, with their
// number; its feeds are imported, each address once, and no store is written before a fetch.
TEST(FeedTreeCommands, ManyLinkOutlinesAreToldOfOnce)
{
    PluginResources resources;
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Known", "http://known.test/"))));
    std::string outlines;
    for (int i = 0; i < 600; ++i)
        outlines += "<outline type=\"link\" text=\"l\" url=\"http://list.test/" + std::to_string(i) + ".opml\"/>";
    outlines += "<outline type=\"rss\" text=\"New\" xmlUrl=\"http://new.test/\"/>"
                "<outline type=\"rss\" text=\"Again\" xmlUrl=\"http://new.test/\"/>"
                "<outline type=\"rss\" text=\"Known again\" xmlUrl=\"http://known.test/\"/>";
    ASSERT_TRUE(folder.WriteFile(L"import.opml", OpmlFile(outlines)));
    TreeFixture f(folder.Path());
    testkit::DialogAnswerer answer(IDOK);
    EXPECT_EQ(0, f.Tree().ImportOpml((folder / L"import.opml").c_str(), f.Tree().GetListRoot(), false));
    ASSERT_EQ(1u, answer.Count());
    EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"not read: 600.")) << Narrow(answer.Boxes()[0].text);
    EXPECT_EQ((std::vector<std::wstring>{ L"Known", L"New" }), f.Children(f.Tree().GetListRoot()));
    const CFeedSite* pNew = f.Tree().FindSite(f.Find(L"New"));
    ASSERT_NE(nullptr, pNew);
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / (std::wstring(pNew->GetItemFileId().GetString()) + L".xml")));
}

// A feed recycled with labelled and read items, subscribed again: its store keeps them, with the
// probe's items merged in.
TEST(FeedTreeCommands, AFeedSubscribedAgainKeepsItsStoredItems)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, kRss));
    const std::wstring url = server.Url("/feed");
    const CString id = CFeedTreeBookmarkWindow::MakeItemFileId(url.c_str());
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Recycled", Narrow(url),
                                                                       "itemfileid=\"" + Narrow(id.GetString()) + "\""))));
    const std::wstring store = folder / (std::wstring(id.GetString()) + L".xml");
    {
        CFeedSite site;
        std::vector<CFeedItem> items(2);
        items[0].SetTitle(L"Kept with a label");
        items[0].SetLink(L"http://fresh.test/old");
        items[0].SetLabel(2);
        items[0].SetState(CFeedItem::StateRead);
        items[0].SetReleaseDate(CTime(2019, 1, 1, 0, 0, 0));
        items[1].SetTitle(L"One");
        items[1].SetLink(L"http://fresh.test/1");
        items[1].SetState(CFeedItem::StateRead);
        items[1].SetReleaseDate(CTime(2020, 6, 1, 10, 0, 0));
        items[1].SetFetchDate(CTime(2020, 6, 1, 10, 0, 0));
        CSaveItemWriter writer;
        ASSERT_EQ(0, writer.Write(&site, &items, store.c_str()));
    }
    TreeFixture f(folder.Path());
    CString message(url.c_str());
    f.Tree().SendMessage(WM_APP_REGISTERFEED, 0, (LPARAM)&message);
    ASSERT_EQ(1u, f.Tree().GetSiteMap().size());
    std::vector<CFeedItem> after;
    CSaveItemLoader loader;
    ASSERT_EQ(0, loader.Load(store.c_str(), &after));
    std::vector<std::wstring> titles;
    bool labelled = false;
    for (const CFeedItem& item : after) {
        titles.push_back(item.GetTitle().GetString());
        labelled = labelled || (item.GetTitle() == L"Kept with a label" && item.GetLabel() == 2 &&
                                item.GetState() == CFeedItem::StateRead);
    }
    EXPECT_TRUE(labelled);
    EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), L"Two"));
    EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), L"One"));
    EXPECT_GE(after.size(), 3u);
}

// A subscription asked for while another address is probed is refused with a word, not dropped.
TEST(FeedTreeCommands, ASubscriptionDuringAProbeIsRefusedWithAWord)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, kRss);
    stalled.stallAfter = 10;
    server.Route("/feed", stalled);
    server.Route("/other", testkit::HttpResponse::Text(200, kRss));
    testkit::TempFolder folder;
    TreeFixture f(folder.Path());
    const HWND hTree = f.Tree().m_hWnd;
    const std::wstring other = server.Url("/other");
    std::thread second([&] {
        if (server.WaitForRequests(1, testkit::Patient(30000))) {
            CString url(other.c_str());
            ::SendMessageW(hTree, WM_APP_REGISTERFEED, 0, (LPARAM)&url);
        }
        server.Release();
    });
    testkit::DialogAnswerer answer(IDOK);
    EXPECT_TRUE(f.Tree().RegisterSite(server.Url("/feed").c_str(), f.Tree().GetListRoot()));
    second.join();
    ASSERT_EQ(1u, answer.Count());
    EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"Another Feed URL is being checked"));
    EXPECT_EQ(1u, f.Tree().GetSiteMap().size());
}
