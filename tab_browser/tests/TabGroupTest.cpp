// Group tabs with the fake control: showing entries (wrapping, relative, an empty group), removal,
// the group menu of 10 and 25 entries and its commands, packing all tabs and expanding or clearing
// a group from the tab's menu, with the captions the container writes.
#include "DeleteWatch.h"
#include "MessagePump.h"
#include "TabModelFixture.h"

using namespace tabtest;

namespace {

class TabGroupTest : public TabModelTest
{
};

std::wstring MenuText(HMENU menu, UINT position)
{
    WCHAR text[128] = L"";
    ::GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

} // namespace

TEST_F(TabGroupTest, ShowingAnEntryWrapsIntoTheListAndNavigatesToIt)
{
    CBrowserWnd* tab = Open(L"x");
    MakeGroup(tab, { L"a", L"b", L"c", L"d", L"e" });
    EXPECT_EQ(0, tab->GetCurrentAnchor());
    EXPECT_EQ(L"[1/5] Page x", ItemText(container, 0));

    struct Case { int current; int index; BOOL relative; int shown; };
    const Case cases[] = {
        { 0, 2, FALSE, 2 }, { 2, -1, FALSE, 4 }, { 0, 5, FALSE, 0 }, { 0, 12, FALSE, 2 }, { 0, -6, FALSE, 4 },
        { 3, 1, TRUE, 4 },  { 4, 1, TRUE, 0 },   { 0, -1, TRUE, 4 }, { 2, -7, TRUE, 0 },  { 1, 0, TRUE, 1 },
        { 0, INT_MIN, FALSE, 2 },  // INT_MIN = -2147483648 -> remainder -3 -> 2
    };
    const wchar_t* names[] = { L"a", L"b", L"c", L"d", L"e" };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << " index " << c.index << " relative " << c.relative);
        tab->GoToAnchor(c.current, FALSE);
        ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(names[c.current])));
        EXPECT_EQ(c.shown, tab->GoToAnchor(c.index, c.relative));
        EXPECT_EQ(c.shown, tab->GetCurrentAnchor());
        EXPECT_TRUE(WaitLoaded(Fake(tab), ModelUrl(names[c.shown])));
    }

    // A tab without entries shows nothing else and stays where it is.
    CBrowserWnd* plain = Open(L"y");
    EXPECT_EQ(-1, plain->GoToAnchor(0, FALSE));
    EXPECT_EQ(-1, plain->GoToAnchor(3, TRUE));
    EXPECT_EQ(0, plain->GetCurrentAnchor());
    // A navigation started now, or posted to start later, is past a marker posted behind it.
    ASSERT_TRUE(testkit::PumpPastMarker());
    EXPECT_EQ(0u, Fake(plain)->Pending());
    EXPECT_EQ(ModelUrl(L"y"), Location(plain));
}

TEST_F(TabGroupTest, RemovingAndClearingEntries)
{
    CBrowserWnd* tab = Open(L"x");
    MakeGroup(tab, { L"a", L"b", L"c" });
    tab->GoToAnchor(1, FALSE);
    ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(L"b")));

    EXPECT_FALSE(tab->RemoveAnchor(3));
    EXPECT_FALSE(tab->RemoveAnchor(-1));
    EXPECT_EQ(3, tab->GetAnchorCount());

    // The current entry goes: the (new) last one is shown.
    EXPECT_TRUE(tab->RemoveAnchor(1));
    EXPECT_EQ((std::vector<std::wstring>{ ModelUrl(L"a"), ModelUrl(L"c") }), AnchorUrls(tab));
    EXPECT_EQ(1, tab->GetCurrentAnchor());
    EXPECT_TRUE(WaitLoaded(Fake(tab), ModelUrl(L"c")));
    EXPECT_EQ(L"[2/2] Page c", ItemText(container, 0));

    // An entry before the current one goes: the index stays, and here names the entry that was
    // current (the last), without a navigation.
    EXPECT_TRUE(tab->RemoveAnchor(0));
    EXPECT_EQ(0, tab->GetCurrentAnchor());
    EXPECT_EQ(ModelUrl(L"c"), std::wstring((LPCWSTR)tab->GetAnchors()[tab->GetCurrentAnchor()]->GetUrl()));
    MakeGroup(tab, { L"d", L"e" });
    tab->GoToAnchor(1, FALSE);
    ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(L"d")));
    EXPECT_TRUE(tab->RemoveAnchor(0));
    EXPECT_EQ(1, tab->GetCurrentAnchor());  // the index is kept: now "e"
    testkit::PumpFor(200);
    EXPECT_EQ(ModelUrl(L"d"), Location(tab));

    // Removing the last entry makes an ordinary tab again; its caption loses the prefix.
    EXPECT_TRUE(tab->ClearAnchors());
    EXPECT_EQ(0, tab->GetAnchorCount());
    EXPECT_EQ(0, tab->GetCurrentAnchor());
    EXPECT_EQ(L"Page d", ItemText(container, 0));
    EXPECT_TRUE(tab->ClearAnchors());
    MakeGroup(tab, { L"a" });
    EXPECT_TRUE(tab->RemoveAnchor(0));
    EXPECT_EQ(0, tab->GetAnchorCount());
    EXPECT_FALSE(tab->AppendAnchor(NULL));
}

TEST_F(TabGroupTest, GroupMenusOfTenAndTwentyFiveEntriesAndTheirCommands)
{
    CBrowserWnd* tab = Open(L"x");
    std::vector<std::wstring> names;
    for (int i = 0; i < 25; ++i)
        names.push_back(i % 2 ? L"a" : L"b");

    // Ten entries: inserted in place, after what the menu holds at the position.
    MakeGroup(tab, std::vector<std::wstring>(names.begin(), names.begin() + 10));
    tab->GoToAnchor(3, FALSE);
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING, 1, L"first");
    ::AppendMenuW(menu, MF_STRING, 2, L"last");
    EXPECT_EQ(256u + 10, tab->BuildGroupMenu(menu, 1, TRUE, 256));
    ASSERT_EQ(12, ::GetMenuItemCount(menu));
    EXPECT_EQ(L"first", MenuText(menu, 0));
    EXPECT_EQ(L"last", MenuText(menu, 11));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(256u + i, ::GetMenuItemID(menu, 1 + i));
        EXPECT_EQ(L"Page " + names[i], MenuText(menu, 1 + i));
        EXPECT_EQ(i == 3, (::GetMenuState(menu, 1 + i, MF_BYPOSITION) & MF_CHECKED) != 0);
    }
    ::DestroyMenu(menu);

    // Twenty-five: blocks of ten in sub-menus.
    MakeGroup(tab, std::vector<std::wstring>(names.begin() + 10, names.end()));
    tab->GoToAnchor(21, FALSE);
    menu = ::CreatePopupMenu();
    EXPECT_EQ(100u + 25, tab->BuildGroupMenu(menu, 0, TRUE, 100));
    ASSERT_EQ(3, ::GetMenuItemCount(menu));
    const wchar_t* texts[] = { L"Group(1-10)", L"Group(11-20)", L"Group(21-25)" };
    const int sizes[] = { 10, 10, 5 };
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(texts[b], MenuText(menu, b));
        HMENU sub = ::GetSubMenu(menu, b);
        ASSERT_TRUE(sub != NULL);
        ASSERT_EQ(sizes[b], ::GetMenuItemCount(sub));
        for (int i = 0; i < sizes[b]; ++i) {
            const int entry = b * 10 + i;
            EXPECT_EQ(100u + entry, ::GetMenuItemID(sub, i));
            EXPECT_EQ(entry == 21, (::GetMenuState(sub, i, MF_BYPOSITION) & MF_CHECKED) != 0);
        }
        MENUINFO mi = {};
        mi.cbSize = sizeof(mi);
        mi.fMask = MIM_MAXHEIGHT;
        ASSERT_TRUE(::GetMenuInfo(sub, &mi));
        EXPECT_EQ((UINT)::GetSystemMetrics(SM_CYSCREEN) / 2, mi.cyMax);
    }
    ::DestroyMenu(menu);

    // A menu choice reaches the tab as its command: entry 256 + n; 256 + count wraps to the first.
    tab->SendMessage(WM_COMMAND, MAKEWPARAM(256 + 4, 0), 0);
    EXPECT_EQ(4, tab->GetCurrentAnchor());
    EXPECT_TRUE(WaitLoaded(Fake(tab), ModelUrl(names[4])));
    tab->SendMessage(WM_COMMAND, MAKEWPARAM(256 + 25, 0), 0);
    EXPECT_EQ(0, tab->GetCurrentAnchor());
    tab->SendMessage(WM_COMMAND, MAKEWPARAM(256 + 26, 0), 0);
    EXPECT_EQ(0, tab->GetCurrentAnchor());
}

TEST_F(TabGroupTest, PackingCollectsEveryTabInTabOrderIntoTheActiveOne)
{
    // Plain tabs A, B, C with B active: one tab with A, B, C showing A.
    CBrowserWnd* a = Open(L"a");
    CBrowserWnd* b = Open(L"b");
    Open(L"c");
    container.SelectTab(1);
    container.PackTabs();
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_EQ(b, container.GetBrowser(0));
    EXPECT_EQ((std::vector<std::wstring>{ ModelUrl(L"a"), ModelUrl(L"b"), ModelUrl(L"c") }), AnchorUrls(b));
    EXPECT_STREQ(L"Page a", b->GetAnchors()[0]->GetTitle());
    EXPECT_EQ(0, b->GetCurrentAnchor());
    EXPECT_TRUE(WaitLoaded(Fake(b), ModelUrl(L"a")));
    EXPECT_EQ(L"[1/3] Page a", ItemText(container, 0));
    (void)a;
}

TEST_F(TabGroupTest, PackingIntoAGroupKeepsItsEntriesFirstAndItsCurrentEntry)
{
    Open(L"a");
    CBrowserWnd* b = Open(L"x");
    MakeGroup(b, { L"p", L"q" });
    b->GoToAnchor(1, FALSE);
    ASSERT_TRUE(WaitLoaded(Fake(b), ModelUrl(L"q")));
    CBrowserWnd* other = Open(L"y");
    MakeGroup(other, { L"d", L"e" });
    Open(L"c");
    container.SelectTab(1);
    container.PackTabs();
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_EQ((std::vector<std::wstring>{ ModelUrl(L"p"), ModelUrl(L"q"), ModelUrl(L"a"), ModelUrl(L"d"),
                                          ModelUrl(L"e"), ModelUrl(L"c") }),
              AnchorUrls(b));
    EXPECT_EQ(1, b->GetCurrentAnchor());
    testkit::PumpFor(200);
    EXPECT_EQ(ModelUrl(L"q"), Location(b));

    // Alone and without entries of its own: it becomes a group of its own page.
    b->ClearAnchors();
    container.PackTabs();
    EXPECT_EQ((std::vector<std::wstring>{ ModelUrl(L"q") }), AnchorUrls(b));
}

TEST_F(TabGroupTest, ExpandingOpensTheOtherEntriesBesideTheGroupInReverseAndClearingEmptiesIt)
{
    Open(L"a");
    CBrowserWnd* group = Open(L"x");
    Open(L"c");
    MakeGroup(group, { L"p", L"q", L"r" });
    group->GoToAnchor(1, FALSE);
    ASSERT_TRUE(WaitLoaded(Fake(group), ModelUrl(L"q")));
    container.SelectTab(2);

    // A window that is no tab, or a tab without group: nothing.
    container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::ID_GROUP_EXPAND, 0), (LPARAM)recorder.m_hWnd);
    container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::ID_GROUP_EXPAND, 0),
                          (LPARAM)container.GetBrowser(0)->m_hWnd);
    ASSERT_EQ(3, container.GetTabCount());

    container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::ID_GROUP_EXPAND, 0), (LPARAM)group->m_hWnd);
    ASSERT_EQ(5, container.GetTabCount());
    EXPECT_EQ(group, container.GetBrowser(1));
    EXPECT_TRUE(WaitLoaded(Fake(container.GetBrowser(2)), ModelUrl(L"r")));
    EXPECT_TRUE(WaitLoaded(Fake(container.GetBrowser(3)), ModelUrl(L"p")));
    EXPECT_EQ(ModelUrl(L"c"), Location(container.GetBrowser(4)));
    EXPECT_EQ(0, group->GetAnchorCount());
    EXPECT_EQ(ModelUrl(L"q"), Location(group));
    EXPECT_EQ(container.GetBrowser(4), container.GetActiveBrowser());

    MakeGroup(group, { L"d", L"e" });
    EXPECT_EQ(L"[1/2] Page q", ItemText(container, 1));
    container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::ID_GROUP_CLEAR, 0), (LPARAM)group->m_hWnd);
    EXPECT_EQ(0, group->GetAnchorCount());
    EXPECT_EQ(L"Page q", ItemText(container, 1));
    EXPECT_EQ(5, container.GetTabCount());
}

// Expanding opens one tab after another, and each one's making serves every message: the group tab
// closed meanwhile is found again by its window after each new tab, so the expanding stops there,
// even when a tab made meanwhile took the closed tab's memory (the test's allocator hands the
// deleted group's block to that tab, so a read through the old pointer finds the new tab).
TEST_F(TabGroupTest, AGroupClosedWhileItsEntriesOpenStopsTheExpanding)
{
    Open(L"a");
    CBrowserWnd* group = Open(L"x");
    MakeGroup(group, { L"p", L"q", L"r" });
    const HWND groupWindow = group->m_hWnd;
    const void* const groupBlock = group;
    tabtest::WatchDelete(group, true);
    CBrowserWnd* madeInWait = nullptr;
    bool deletedInWait = false;
    testkit::CFakeWebBrowser::SetStartDelay(300);
    testkit::CFakeWebBrowser::RunInWait([&](testkit::CFakeWebBrowser*) {
        const int index = container.FindTab(groupWindow);
        ASSERT_GE(index, 0);
        container.CloseTab((UINT)index);
        deletedInWait = testkit::PumpUntil([] { return tabtest::WatchedWasDeleted(); });
        // The tab made now takes the closed tab's memory.
        testkit::CFakeWebBrowser::RunInWait(nullptr);
        madeInWait = container.GetBrowser((UINT)container.InsertTab((UINT)-1, ModelUrl(L"d").c_str(), &GUID_NULL));
    });
    container.SendMessage(WM_COMMAND, MAKEWPARAM(CTabBrowserWnd::ID_GROUP_EXPAND, 0), (LPARAM)groupWindow);
    testkit::CFakeWebBrowser::SetStartDelay(0);
    testkit::CFakeWebBrowser::RunInWait(nullptr);
    tabtest::WatchDelete(nullptr);
    EXPECT_TRUE(deletedInWait) << "the closed group tab was not deleted while the expanding waited";
    EXPECT_EQ(groupBlock, (const void*)madeInWait) << "the tab made in the wait did not take the group's memory";

    // Left: the first tab, the tab made in the wait and the one entry whose tab was being made
    // when the group closed (at the end, as its place after the group is gone).
    ASSERT_EQ(3, container.GetTabCount());
    EXPECT_EQ(ModelUrl(L"a"), Location(container.GetBrowser(0)));
    EXPECT_EQ(madeInWait, container.GetBrowser(1));
    EXPECT_TRUE(WaitLoaded(Fake(madeInWait), ModelUrl(L"d")));
    EXPECT_TRUE(WaitLoaded(Fake(container.GetBrowser(2)), ModelUrl(L"q")));
    EXPECT_EQ(0, madeInWait->GetAnchorCount());
    for (int i = 0; i < container.GetTabCount(); ++i)
        EXPECT_EQ(0, container.GetBrowser(i)->GetAnchorCount()) << i;
}
