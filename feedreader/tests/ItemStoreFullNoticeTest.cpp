// A store at the size a store may have refuses what would pass it: keeping an item into a genre
// and saving the selected feed's items tell the user, by the genre's or the feed's name, each
// time it happens; a store read past its size is told as full.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "DamagedFileNotice.h"
#include "FeedReaderFrameLogic.h"
#include "FeedTreeBookmarkWindow.h"
#include "KeepItemTreeWindow.h"
#include "LoopbackHttpServer.h"
#include "LoweredStoreCap.h"
#include "PluginResources.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"

namespace {

// The item stores' cap in these cases, lowered for writers and loaders alike so that a store past
// it stays small.
const DWORD kLoweredCap = 1024 * 1024;

std::string ReadAll(const std::wstring& path)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

// An item whose text alone passes the size a store may have.
CFeedItem OversizedItem()
{
    CFeedItem item;
    item.SetTitle(L"Huge");
    item.SetLink(L"http://huge.test/");
    item.SetContent(CString(L'x', (int)CItemStoreCap::Bytes()));
    return item;
}

// Writes a bookmark list of one genre, "Recipes", whose items are kept in "20200101000001.xml", and
// makes the kept-item tree of the frame read it and fill its genre menu.
void OpenRecipesGenre(const testkit::TempFolder& folder, sitetree::TestFrame& frame, CKeepItemTreeWindow& tree)
{
    ASSERT_TRUE(folder.WriteFile(L"bookmark.xml",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>x</title>"
                                 "</head><body><outline text=\"Recipes\" type=\"rss\" itemfileid=\"20200101000001\"/>"
                                 "</body></opml>"));
    tree.SetFrame(&frame);
    RECT rc = { 0, 0, 300, 400 };
    ASSERT_NE(nullptr, tree.Create(NULL, rc, L"kept", WS_POPUP));
    tree.LoadTree();
    ::DestroyMenu(tree.CreateGenreMenu());
}

} // namespace

TEST(ItemStoreFullNotice, KeepingIntoAGenrePastItsSizeIsToldEachTime)
{
    LoweredStoreCap lowered(kLoweredCap);
    PluginResources resources;
    testkit::TempFolder folder;
    sitetree::TestFrame frame(folder.Path());
    CKeepItemTreeWindow tree;
    ASSERT_NO_FATAL_FAILURE(OpenRecipesGenre(folder, frame, tree));
    std::vector<CFeedItem> store(2);
    store[0].SetTitle(L"Small");
    store[0].SetLink(L"http://small.test/");
    store[1] = OversizedItem();
    std::vector<CFeedItem*> items = { &store[0], &store[1] };
    const std::wstring file = folder / L"20200101000001.xml";
    ASSERT_EQ(0, tree.KeepItem(0, 0, &items, false));
    const std::string before = ReadAll(file);
    ASSERT_FALSE(before.empty());
    CDamagedFileNotice::TakePending();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(CSaveItemWriter::TooLarge, tree.KeepItem(1, 0, &items, false));
        EXPECT_EQ(before, ReadAll(file)) << "the genre keeps what it holds";
        const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
        EXPECT_NE(std::wstring::npos, notice.find(L"\"Recipes\"")) << notice;
        EXPECT_EQ(std::wstring::npos, notice.find(L"20200101000001")) << notice;
    }
    tree.DestroyWindow();
}

TEST(ItemStoreFullNotice, SavingTheSelectedFeedPastItsSizeIsToldEachTime)
{
    LoweredStoreCap lowered(kLoweredCap);
    PluginResources resources;
    testkit::TempFolder folder;
    CFeedSite site;
    site.SetTitle(L"Daily <b>News</b>");
    site.SetFeedUrl(L"http://news.test/");
    site.SetItemFileId(L"NEWSID");
    {
        std::vector<CFeedItem> items(1);
        items[0].SetTitle(L"Small");
        CSaveItemWriter writer;
        ASSERT_EQ(0, writer.Write(&site, &items, (folder / L"NEWSID.xml").c_str()));
    }
    const std::string before = ReadAll(folder / L"NEWSID.xml");
    CSelectedSiteItems selected;
    selected.SetDataFolder(folder.Path().c_str());
    selected.Select(&site);
    ASSERT_EQ(1u, selected.GetItems().size());
    selected.GetItems().push_back(new CFeedItem(OversizedItem()));
    CDamagedFileNotice::TakePending();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(CSaveItemWriter::TooLarge, selected.Save());
        EXPECT_EQ(before, ReadAll(folder / L"NEWSID.xml")) << "the store keeps what it holds";
        const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
        EXPECT_NE(std::wstring::npos, notice.find(L"\"Daily News\"")) << notice;
    }
}

// A store that is already past its size when it is read (kept by an older version, or grown by
// hand) is full, not unreadable: keeping an item into its genre, subscribing its feed again and
// marking its feed read tell it by the genre's or feed's name, and the store stays as it is,
// neither set aside nor written over. Marking it read does not read it at all.
TEST(ItemStoreFullNotice, AStoreReadPastItsSizeIsToldAsFullNotAsUnreadable)
{
    LoweredStoreCap lowered(kLoweredCap);
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                                                           "<title>Big feed</title><link>http://big.test/</link>"
                                                           "<item><title>One</title><link>http://big.test/1</link></item>"
                                                           "</channel></rss>"));
    const std::wstring url = server.Url("/feed");
    const std::wstring feedStore = std::wstring(CFeedTreeBookmarkWindow::MakeItemFileId(url.c_str()).GetString()) + L".xml";
    const std::string oversized = "<sitedata>" + std::string(kLoweredCap, ' ') + "</sitedata>";
    enum Kind { KeepIntoGenre, SubscribeAgain, MarkRead };
    struct Case
    {
        const char* name;
        Kind kind;
        const wchar_t* store;
        const wchar_t* told;
    } cases[] = {
        { "keeping an item into the genre", KeepIntoGenre, L"20200101000001.xml", L"\"Recipes\"" },
        { "subscribing the feed again", SubscribeAgain, feedStore.c_str(), L"\"Big feed\"" },
        { "marking the feed read", MarkRead, L"bigstore.xml", L"\"Big feed\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(c.store, oversized));
        CDamagedFileNotice::TakePending();
        if (c.kind == SubscribeAgain) {
            sitetree::TreeFixture f(folder.Path());
            CString message(url.c_str());
            f.Tree().SendMessage(WM_APP_REGISTERFEED, 0, (LPARAM)&message);
            EXPECT_EQ(1u, f.Tree().GetSiteMap().size()) << "the feed is subscribed";
        } else if (c.kind == MarkRead) {
            ASSERT_TRUE(folder.WriteFile(
                L"feedopml.xml",
                sitetree::OpmlFile(sitetree::FeedOutline("Big feed", "http://big.test/feed",
                                                         "feedstate=\"noread\" noreadnum=\"5\" itemfileid=\"bigstore\""))));
            sitetree::TreeFixture f(folder.Path());
            const HTREEITEM hFeed = f.Find(L"Big feed");
            ASSERT_TRUE(hFeed != NULL);
            f.Ctrl().SelectItem(hFeed);
            f.Tree().SendMessage(WM_COMMAND, ID_MARK_SITE_READ, 0);
            EXPECT_NE(CFeedSite::StateRead, f.Tree().FindSite(hFeed)->GetState()) << "the feed is not shown read";
            EXPECT_EQ(5, f.Tree().FindSite(hFeed)->GetUnreadCount());
        } else {
            sitetree::TestFrame frame(folder.Path());
            CKeepItemTreeWindow tree;
            ASSERT_NO_FATAL_FAILURE(OpenRecipesGenre(folder, frame, tree));
            CFeedItem item;
            item.SetTitle(L"Small");
            std::vector<CFeedItem*> items = { &item };
            EXPECT_EQ(CSaveItemWriter::TooLarge, tree.KeepItem(0, 0, &items, false));
            tree.DestroyWindow();
        }
        const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
        EXPECT_NE(std::wstring::npos, notice.find(c.told)) << testing::PrintToString(notice);
        EXPECT_NE(std::wstring::npos, notice.find(L"holds as many items as it can keep")) << testing::PrintToString(notice);
        EXPECT_EQ(std::wstring::npos, notice.find(L"could not be read")) << testing::PrintToString(notice);
        EXPECT_EQ(oversized, ReadAll(folder / c.store)) << "the store stays as it is";
        WIN32_FIND_DATAW fd;
        const HANDLE aside = ::FindFirstFileW((folder / L"*.damaged-*").c_str(), &fd);
        EXPECT_EQ(INVALID_HANDLE_VALUE, aside) << "nothing is set aside";
        if (aside != INVALID_HANDLE_VALUE)
            ::FindClose(aside);
    }
}
