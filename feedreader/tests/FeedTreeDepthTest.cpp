// The site tree grows only as deep as its lists are read back at the next start: a new folder, a
// subscription and a move into a folder at the bound are refused with a word, through the tree's
// own commands, messages and mouse, and the list written afterwards still holds every feed.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>

#include "DialogAnswerer.h"
#include "LoopbackHttpServer.h"
#include "PluginResources.h"
#include "SiteTreeTestKit.h"

using namespace sitetree;

// The cases live in a namespace of their own: the program compiles its sources a few at a time as
// one unit, and the helpers here share names with other files' helpers.
namespace feedtreedepth {

const wchar_t kErrorCaption[] = L"Corvana RSS Reader Error";
const wchar_t kTooDeep[] = L"Folders cannot be nested any deeper here.";
const wchar_t kCannotMove[] = L"It cannot move to this position.";

const char kRss[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Fresh</title><link>http://fresh.test/</link>"
    "<item><title>One</title><link>http://fresh.test/1</link></item></channel></rss>";

std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

std::string Bytes(const std::wstring& path)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

// The list of every case: folders L0 (level 1) to L253 (level 254, the deepest an item may lie,
// empty), the feed "Deep" beside L253; before the chain a feed and a folder holding a feed, after
// it a few feeds; in the recycle box a folder holding a feed. Every folder is open, so that each
// item has a row.
void WriteDeepLists(const testkit::TempFolder& folder)
{
    const int kFolders = CFeedTreeBookmarkWindow::MaxItemLevel;
    std::string chain;
    for (int i = 0; i < kFolders; ++i)
        chain += "<outline text=\"L" + std::to_string(i) + "\" open=\"true\">";
    for (int i = kFolders - 1; i >= 0; --i) {
        chain += "</outline>";
        if (i == kFolders - 1)
            chain += FeedOutline("Deep", "http://deep.test/");
    }
    std::string after;
    for (int i = 1; i <= 6; ++i)
        after += FeedOutline("After" + std::to_string(i), "http://after" + std::to_string(i) + ".test/");
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml", OpmlFile(FeedOutline("Top", "http://top.test/") + "<outline text=\"Box\" open=\"true\">" +
                                  FeedOutline("BoxFeed", "http://boxfeed.test/") + "</outline>" + chain + after)));
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile("<outline text=\"Bin\">" +
                                                          FeedOutline("BinFeed", "http://binfeed.test/") + "</outline>")));
}

// What a start afresh on the folder reads: the feed addresses of the list and of the recycle box,
// and the parent's text of the first item with the text. One tree answers both, as a tree this deep
// is dear to load.
struct NextStart
{
    std::set<std::wstring> feeds;
    std::wstring parent;
};

NextStart ReadAtTheNextStart(const testkit::TempFolder& folder, const std::wstring& text)
{
    TreeFixture again(folder.Path());
    NextStart next;
    for (const auto& entry : again.Tree().GetSiteMap())
        next.feeds.insert(entry.second->GetFeedUrl().GetString());
    for (const auto& entry : again.Tree().GetRecycleMap())
        next.feeds.insert(entry.second->GetFeedUrl().GetString());
    HTREEITEM item = again.Find(text);
    next.parent = item != NULL ? again.Text(again.Ctrl().GetParentItem(item)) : L"(gone)";
    return next;
}

std::set<std::wstring> EveryFeed()
{
    std::set<std::wstring> feeds = { L"http://top.test/", L"http://boxfeed.test/", L"http://deep.test/",
                                     L"http://binfeed.test/" };
    for (int i = 1; i <= 6; ++i)
        feeds.insert(L"http://after" + std::to_wstring(i) + L".test/");
    return feeds;
}

// Puts the item's row a few rows below the top of the tree's client area.
void ScrollToRow(TreeFixture& f, HTREEITEM item)
{
    f.Ctrl().EnsureVisible(item);
    HTREEITEM first = item;
    for (int i = 0; i < 3 && f.Ctrl().GetPrevVisibleItem(first) != NULL; ++i)
        first = f.Ctrl().GetPrevVisibleItem(first);
    f.Ctrl().SelectSetFirstVisible(first);
    RECT rc = {}, client = {};
    f.Ctrl().GetClientRect(&client);
    ASSERT_TRUE(f.Ctrl().GetItemRect(item, &rc, FALSE));
    ASSERT_GE(rc.top, client.top + 20);
    ASSERT_LE(rc.bottom, client.bottom - 20);
}

// Drags an item onto the target with the tree's begin-drag notification and the window's mouse
// messages. The target's row is scrolled to the upper part of the tree (clear of the edges,
// where a mouse move scrolls); deep rows are indented far to the right of the window, and a point
// left of the label on the row hits the item all the same.
void DragOnto(TreeFixture& f, HTREEITEM item, HTREEITEM target)
{
    f.BeginDrag(item);
    // The drag selects the dragged item, which scrolls it into view.
    ScrollToRow(f, target);
    if (::testing::Test::HasFatalFailure())
        return;
    RECT rc = {};
    ASSERT_TRUE(f.Ctrl().GetItemRect(target, &rc, FALSE));
    POINT pt = { 40, (rc.top + rc.bottom) / 2 };
    ::MapWindowPoints(f.Ctrl(), f.Tree(), &pt, 1);
    f.Tree().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    f.Tree().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

TEST(FeedTreeDepth, NewFolderBelowTheBoundIsRefused)
{
    // A folder keeps room for a feed inside it: L251 (level 252) takes one more, L252 does not.
    PluginResources resources;
    struct Case {
        const wchar_t* into;
        bool refused;
    } cases[] = {
        { L"L251", false },
        { L"L252", true },
        { L"L253", true },
        { L"Deep", true },   // a selected feed stands for its folder, L252
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.into));
        testkit::TempFolder folder;
        WriteDeepLists(folder);
        std::string before;
        {
            TreeFixture f(folder.Path());
            ASSERT_EQ(0, f.Tree().SaveFeedList());
            before = Bytes(folder / L"feedopml.xml");
            HTREEITEM into = f.Find(c.into);
            ASSERT_TRUE(into != NULL);
            HTREEITEM folderItem = f.Tree().GetItemKind(into) == CFeedTreeBookmarkWindow::KindFeed
                                       ? f.Ctrl().GetParentItem(into)
                                       : into;
            const std::vector<std::wstring> children = f.Children(folderItem);
            f.Ctrl().SelectItem(into);
            testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
                if (b.caption != kErrorCaption)
                    ::SendMessageW(::GetDlgItem(box, 206), WM_SETTEXT, 0, (LPARAM)L"Made");
                return IDOK;
            });
            f.Tree().SendMessage(WM_COMMAND, ID_NEW_FOLDER, 0);
            const std::vector<testkit::DialogAnswerer::Box> boxes = answer.Boxes();
            ASSERT_EQ(c.refused ? 2u : 1u, boxes.size());
            if (c.refused) {
                EXPECT_EQ(kErrorCaption, boxes[1].caption);
                EXPECT_EQ(kTooDeep, boxes[1].text);
                EXPECT_EQ(children, f.Children(folderItem));
                EXPECT_EQ(before, Bytes(folder / L"feedopml.xml")) << "nothing was written";
            } else {
                EXPECT_NE(before, Bytes(folder / L"feedopml.xml"));
            }
        }
        // The tree writes the list as it closes; the next start reads it whole.
        if (c.refused) {
            EXPECT_EQ(before, Bytes(folder / L"feedopml.xml"));
        }
        const NextStart next = ReadAtTheNextStart(folder, L"Made");
        if (!c.refused) {
            EXPECT_EQ(L"L251", next.parent);
        }
        EXPECT_EQ(EveryFeed(), next.feeds);
    }
}

TEST(FeedTreeDepth, RegistrationIntoAFolderAtTheBoundIsRefused)
{
    // A feed may lie at the deepest level, in L252, but not below L253, whichever way it comes:
    // typed into the registration dialog or sent by a page.
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, kRss));
    const std::wstring url = server.Url("/feed");
    struct Case {
        const char* name;
        const wchar_t* into;
        bool byDialog;
        bool refused;
    } cases[] = {
        { "dialog, the deepest level", L"L252", true, false },
        { "dialog, past the bound", L"L253", true, true },
        { "page, the deepest level", L"L252", false, false },
        { "page, past the bound", L"L253", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        WriteDeepLists(folder);
        std::string before;
        {
            TreeFixture f(folder.Path());
            ASSERT_EQ(0, f.Tree().SaveFeedList());
            before = Bytes(folder / L"feedopml.xml");
            HTREEITEM into = f.Find(c.into);
            ASSERT_TRUE(into != NULL);
            f.Ctrl().SelectItem(into);
            testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
                if (b.caption == L"Regist RSS/ATOM feed")
                    ::SendMessageW(::GetDlgItem(box, 201), WM_SETTEXT, 0, (LPARAM)url.c_str());
                return IDOK;
            });
            if (c.byDialog) {
                f.Tree().SendMessage(WM_COMMAND, ID_REGISTER_SITE, 0);
            } else {
                CString message(url.c_str());
                f.Tree().SendMessage(WM_APP_REGISTERFEED, 0, (LPARAM)&message);
            }
            std::vector<testkit::DialogAnswerer::Box> boxes = answer.Boxes();
            if (c.byDialog) {
                ASSERT_FALSE(boxes.empty());
                boxes.erase(boxes.begin());
            }
            ASSERT_EQ(c.refused ? 1u : 0u, boxes.size());
            if (c.refused) {
                EXPECT_EQ(kErrorCaption, boxes[0].caption);
                EXPECT_EQ(kTooDeep, boxes[0].text);
                EXPECT_EQ(EveryFeed().size() - 1, f.Tree().GetSiteMap().size());
                EXPECT_TRUE(f.Children(f.Find(c.into)).empty());
                EXPECT_EQ(before, Bytes(folder / L"feedopml.xml")) << "nothing was written";
            } else {
                EXPECT_EQ(EveryFeed().size(), f.Tree().GetSiteMap().size());
            }
        }
        std::set<std::wstring> expected = EveryFeed();
        if (c.refused) {
            EXPECT_EQ(before, Bytes(folder / L"feedopml.xml"));
        }
        const NextStart next = ReadAtTheNextStart(folder, L"Fresh");
        if (!c.refused) {
            expected.insert(url);
            EXPECT_EQ(L"L252", next.parent);
        }
        EXPECT_EQ(expected, next.feeds);
    }
}

TEST(FeedTreeDepth, MovesPastTheBoundAreRefused)
{
    // A branch goes where the list keeps room for all its levels: a feed (one level) may join
    // "Deep" in L252 but not enter L253; "Box" with its feed (two levels) fits into L251 only; a
    // recycled folder with its feed is restored by the same rule.
    PluginResources resources;
    struct Case {
        const char* name;
        const wchar_t* dragged;
        const wchar_t* target;
        const wchar_t* parentAfter;   // where the dragged item lies at the next start
        bool refused;
    } cases[] = {
        { "feed onto the deepest feed", L"Top", L"Deep", L"L252", false },
        { "feed onto a folder at the bound", L"Top", L"L253", L"Corvana RSS/ATOM List", true },
        { "folder with a feed onto the deepest feed", L"Box", L"Deep", L"Corvana RSS/ATOM List", true },
        { "folder with a feed onto a folder one level too deep", L"Box", L"L252", L"Corvana RSS/ATOM List", true },
        { "folder with a feed onto the deepest folder that takes it", L"Box", L"L251", L"L251", false },
        { "recycled folder with a feed onto a folder one level too deep", L"Bin", L"L252", L"Recycle Box", true },
        { "recycled folder with a feed onto the deepest folder that takes it", L"Bin", L"L251", L"L251", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        WriteDeepLists(folder);
        std::string list, recycled;
        {
            TreeFixture f(folder.Path());
            f.Ctrl().Expand(f.Tree().GetRecycleRoot(), TVE_EXPAND);
            HTREEITEM dragged = f.Find(c.dragged);
            HTREEITEM target = f.Find(c.target);
            ASSERT_TRUE(dragged != NULL && target != NULL);
            // The files as the tree writes them now: a refused drop writes both again, unchanged.
            ASSERT_EQ(0, f.Tree().SaveFeedList());
            ASSERT_EQ(0, f.Tree().SaveRecycleBox());
            list = Bytes(folder / L"feedopml.xml");
            recycled = Bytes(folder / L"dustbox.xml");
            testkit::DialogAnswerer answer(IDOK);
            DragOnto(f, dragged, target);
            if (HasFatalFailure())
                return;
            EXPECT_FALSE(f.Tree().IsDragging());
            const std::vector<testkit::DialogAnswerer::Box> boxes = answer.Boxes();
            ASSERT_EQ(c.refused ? 1u : 0u, boxes.size());
            if (c.refused) {
                EXPECT_EQ(kErrorCaption, boxes[0].caption);
                EXPECT_EQ(kCannotMove, boxes[0].text);
                EXPECT_EQ(list, Bytes(folder / L"feedopml.xml"));
                EXPECT_EQ(recycled, Bytes(folder / L"dustbox.xml"));
            }
            EXPECT_EQ(c.parentAfter, f.Text(f.Ctrl().GetParentItem(f.Find(c.dragged))));
        }
        if (c.refused) {
            EXPECT_EQ(list, Bytes(folder / L"feedopml.xml"));
            EXPECT_EQ(recycled, Bytes(folder / L"dustbox.xml"));
        }
        const NextStart next = ReadAtTheNextStart(folder, c.dragged);
        EXPECT_EQ(c.parentAfter, next.parent);
        EXPECT_EQ(EveryFeed(), next.feeds);
    }
}

} // namespace feedtreedepth
