// The left pane's compact item list: made with the pane, given the frame and the settings, hidden
// until the browser fills the right pane, and following the tool-tip setting.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <commctrl.h>

#include "FeedTreeInfoWindow.h"
#include "ItemListTestKit.h"
#include "MessagePump.h"
#include "PluginResources.h"
#include "SiteTreeTestKit.h"
#include "TempFolder.h"

namespace {

class LeftPaneCompactList : public testing::Test
{
protected:
    LeftPaneCompactList() : treeFrame(temp.Path()), listFrame(temp.Path()) {}
    void SetUp() override
    {
        CoInitialize(NULL);
        ASSERT_TRUE(CreateDirectoryW((temp / L"Favorites").c_str(), NULL));
    }
    void TearDown() override
    {
        if (pane.IsWindow())
            pane.DestroyWindow();
        CoUninitialize();
    }
    void Create(bool bNoTip)
    {
        option.SetNoToolTip(bNoTip ? TRUE : FALSE);
        option.SetSimpleListView(TRUE);
        pane.SetFavoritesFolder((temp / L"Favorites").c_str());
        pane.SetFrame(&treeFrame);
        pane.SetListFrame(&listFrame);
        pane.SetOption(&option);
        RECT rc = { 0, 0, 260, 600 };
        ASSERT_NE(nullptr, pane.Create(NULL, rc, L"pane", WS_POPUP | WS_VISIBLE));
        listFrame.lists = { pane.GetItemVirtualListMiniWindow() };
    }
    HWND Ctrl() { return GetDlgItem(pane.GetItemVirtualListMiniWindow(), CItemVirtualListMiniWindow::ListId); }
    bool InfoTips() { return (ListView_GetExtendedListViewStyle(Ctrl()) & LVS_EX_INFOTIP) != 0; }

    PluginResources resources;
    testkit::TempFolder temp;
    sitetree::TestFrame treeFrame;
    itemlists::TestListFrame listFrame;
    CPluginOption option;
    CFeedTreeInfoWindow pane;
};

TEST_F(LeftPaneCompactList, TheRealListHiddenUntilShownAndWiredToTheFrame)
{
    Create(false);
    const HWND hMini = pane.GetItemVirtualListMiniWindow();
    ASSERT_NE(nullptr, hMini);
    ASSERT_NE(nullptr, Ctrl());
    EXPECT_TRUE(InfoTips());
    EXPECT_TRUE(pane.HasItemVirtualListMiniWindow());
    WCHAR name[64] = L"";
    GetClassNameW(hMini, name, 64);
    EXPECT_STREQ(L"ItemListMiniWindow", name);
    ASSERT_NE(nullptr, Ctrl());
    EXPECT_EQ(pane.GetSplitter().m_hWnd, GetParent(hMini));
    // The property form holds the lower pane until the browser is maximised.
    EXPECT_FALSE(IsWindowVisible(hMini));
    EXPECT_EQ(pane.GetPaneContainer().m_hWnd, pane.GetLowerPane());

    pane.ShowItemListInPane(true);
    EXPECT_EQ(hMini, pane.GetLowerPane());
    EXPECT_TRUE(IsWindowVisible(hMini));

    // Filled by the frame's record; a selected row goes to the frame, whose link opens.
    CFeedSite site = itemlists::MakeSite(L"s", L"Site");
    ASSERT_TRUE(itemlists::WriteStore(temp.Path(), site,
                                      { { L"one", L"http://example.invalid/1", 1, 5, 0, L"" },
                                        { L"two", L"http://example.invalid/2", 1, 5, 0, L"" } }));
    listFrame.Select(&site);
    ASSERT_EQ(2, ListView_GetItemCount(Ctrl()));
    ListView_SetItemState(Ctrl(), 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    testkit::PumpPending();
    ASSERT_EQ(1u, listFrame.opened.size());
    EXPECT_EQ(L"http://example.invalid/2", listFrame.opened[0]);

    // The refresh for the visible compact list reaches it: a dropped item leaves the list.
    std::vector<CFeedItem*>& items = listFrame.selected.GetItems();
    CFeedItem* pLast = items.back();
    items.pop_back();
    pane.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
    EXPECT_EQ(1, ListView_GetItemCount(Ctrl()));
    items.push_back(pLast);

    pane.ShowItemListInPane(false);
    EXPECT_FALSE(IsWindowVisible(hMini));
    EXPECT_EQ(pane.GetPaneContainer().m_hWnd, pane.GetLowerPane());
}

TEST_F(LeftPaneCompactList, ToolTipsFollowTheSettingAtCreationAndWhenChanged)
{
    // "notip" on at creation: no tips; the pane's setter turns them on and off again.
    Create(true);
    EXPECT_FALSE(InfoTips());
    pane.SetListNoToolTip(false);
    EXPECT_TRUE(InfoTips());
    pane.SetListNoToolTip(true);
    EXPECT_FALSE(InfoTips());
}

} // namespace
