// A store at the size a store may have refuses what would pass it: keeping an item into a genre
// and saving the selected feed's items tell the user, by the genre's or the feed's name, each
// time it happens.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "DamagedFileNotice.h"
#include "FeedReaderFrameLogic.h"
#include "KeepItemTreeWindow.h"
#include "PluginResources.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"

namespace {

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
    item.SetContent(CString(L'x', (int)CSaveItemWriter::MaxStoreBytes));
    return item;
}

} // namespace

TEST(ItemStoreFullNotice, KeepingIntoAGenrePastItsSizeIsToldEachTime)
{
    PluginResources resources;
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"bookmark.xml",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>x</title>"
                                 "</head><body><outline text=\"Recipes\" type=\"rss\" itemfileid=\"20200101000001\"/>"
                                 "</body></opml>"));
    sitetree::TestFrame frame(folder.Path());
    CKeepItemTreeWindow tree;
    tree.SetFrame(&frame);
    RECT rc = { 0, 0, 300, 400 };
    ASSERT_NE(nullptr, tree.Create(NULL, rc, L"kept", WS_POPUP));
    tree.LoadTree();
    ::DestroyMenu(tree.CreateGenreMenu());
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
