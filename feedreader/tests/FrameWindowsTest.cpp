// The feed reader frame's windows and bookkeeping: the update timer's shared values, the selected
// site's items, the status bar layout, folder removal, the splitter, the left pane and the
// favourites tree.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlstr.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "Cursor.h"
#include "FavoriteTreeWindow.h"
#include "FeedReaderFrameLogic.h"
#include "FeedReaderSplitterWindow.h"
#include "FeedTreeInfoWindow.h"
#include "MessagePump.h"
#include "PaneStandInWindow.h"
#include "PluginResources.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"
#include "TempFolder.h"

namespace {

// The desktop window stands in for a tree window: its handle is not NULL, and the timer test only
// compares what Tick returns with NULL, so nothing is posted to it.
HWND kSomeWindow()
{
    return ::GetDesktopWindow();
}

// ---- timer ----

TEST(FrameTimer, TickPostsOnlyWhenTheSpanHasStrictlyPassed)
{
    // Each row is one Tick at time now, in seconds, with span in minutes. A post needs now - last
    // > span * 60, so 1000 - 940 = 60 waits and 1001 - 940 = 61 posts.
    struct Case
    {
        // posts is the expected answer. It also decides which time must be stored afterwards: now
        // after a post, the old last otherwise.
        long long now, last;
        // Zero and negative spans switch the timer off. They need a check of their own, because -5
        // * 60 = -300 would otherwise count as long passed. INT_MAX * 60 is 128849018820, beyond
        // 32 bits: 4000000000 seconds is still short of it, while 0x7fffffffff (549755813887) is
        // past it.
        int span;
        bool updating, tree, posts;
    } cases[] = {
        { 1000, 940, 1, false, true, false },       // exactly 60 s: the next tick
        { 1001, 940, 1, false, true, true },
        { 1000, 0, 0, false, true, false },         // span 0: never
        { 1000000, 0, 1, true, true, false },       // updating
        { 1000000, 0, 1, false, false, false },     // no tree yet
        { 1000000, 0, -5, false, true, false },
        { 4000000000LL, 0, INT_MAX, false, true, false },   // span x 60 does not wrap
        { 0x7fffffffffLL, 0, INT_MAX, false, true, true },
        { 100, 5000, 1, false, true, false },       // clock went back
    };
    for (const Case& c : cases) {
        // A fresh state for each row, so that a time stored by an earlier Tick can't leak into the
        // next case.
        CUpdateTimerState state;
        state.SetLastUpdate(c.last);
        state.SetSpan(c.span);
        state.SetUpdating(c.updating);
        state.SetTreeWindow(c.tree ? kSomeWindow() : NULL);
        const HWND hPost = state.Tick(c.now);
        EXPECT_EQ(c.posts, hPost != NULL) << c.now << " " << c.last << " " << c.span;
        // A Tick that posts nothing must leave the stored time alone. Moving it forward on every
        // Tick would keep the span from ever running out.
        EXPECT_EQ(c.posts ? c.now : c.last, state.GetLastUpdate()) << c.now;
    }
}

// One thread writes the time while this one reads it and sets the other shared values. On a 32-bit
// build a plain 64-bit store takes two steps, so a reader could catch it between them.
TEST(FrameTimer, TheTimeIsNeverSeenHalfWritten)
{
    // Two values whose halves both differ: a torn read would mix them.
    const long long a = 0x00000001FFFFFFFFLL;
    const long long b = 0x00000002000000000LL;
    CUpdateTimerState state;
    // Stored before the thread starts, so that a read that comes ahead of the writer's first store
    // already finds one of the two expected values.
    state.SetLastUpdate(a);
    std::atomic<bool> stop(false);
    std::thread writer([&] {
        for (int i = 0; i < 200000 && !stop; ++i)
            state.SetLastUpdate(i % 2 ? a : b);
    });
    // Counted rather than asserted inside the loop: leaving the test early would destroy a thread
    // object that is still joinable, which ends the whole program.
    int torn = 0;
    for (int i = 0; i < 200000; ++i) {
        const long long v = state.GetLastUpdate();
        // A mixed read would join the high half of one value with the low half of the other, for
        // example 0x100000000 from the 1 of a and the zeros of b.
        if (v != a && v != b)
            ++torn;
        // The other setters run in between because they share the state with the time; changing
        // them must not disturb it.
        state.SetUpdating(i % 2 == 0);
        state.SetSpan(i % 7);
    }
    // The flag cuts the writer short if the reader finishes first. The join has to come before the
    // end of the test, since the thread works on state and stop by reference.
    stop = true;
    writer.join();
    EXPECT_EQ(0, torn);
}

// ---- status bar ----

TEST(FrameStatusBar, PaneEdgesFromTheRightWithAndWithoutProgressAndNotices)
{
    // Edges are the right-hand ends of the panes, worked out from the right. With border 2 and gap
    // 2 an icon pane takes 26, so the edges run 800 - 26 = 774, 748, 722, 696 and 670. The last
    // edge is -1, which tells a status bar to stretch that pane to its own end.
    struct Case
    {
        int right, border, gap;
        // With progress the first pane ends 108 earlier, 670 - 108 = 562, and the second fills the
        // space. Without it both edges are 670 and the second pane has no width.
        bool progress;
        // Width of the notice pane, 0 for none. With 200 the icon panes end at 800 - 200 = 600,
        // the other edges move left by the same amount, and the notice pane takes over the -1.
        int notice;
        int panes;
        // Edges may be negative: in a bar 100 wide the icon panes need 5 * 27 = 135, so the second
        // edge is -35. The function reports that as it is and does not clamp it.
        int edges[8];
    } cases[] = {
        { 800, 2, 2, false, 0, 7, { 670, 670, 696, 722, 748, 774, -1 } },
        { 800, 2, 2, true, 0, 7, { 562, 670, 696, 722, 748, 774, -1 } },
        { 500, 0, 0, false, 0, 7, { 420, 420, 436, 452, 468, 484, -1 } },
        { 100, 3, 1, true, 0, 7, { -143, -35, -8, 19, 46, 73, -1 } },
        // A notice pane at the end: the seven move left by its width.
        { 800, 2, 2, false, 200, 8, { 470, 470, 496, 522, 548, 574, 600, -1 } },
        { 800, 2, 2, true, 200, 8, { 362, 470, 496, 522, 548, 574, 600, -1 } },
    };
    for (const Case& c : cases) {
        int edges[8] = {};
        EXPECT_EQ(c.panes, ComputeStatusPaneEdges(c.right, c.border, c.gap, c.progress, c.notice, edges));
        // Only the slots the call reports are compared; with seven panes the eighth is left out.
        for (int i = 0; i < c.panes; ++i)
            EXPECT_EQ(c.edges[i], edges[i]) << c.right << " notice " << c.notice << " pane " << i;
    }
}

// The notice pane fits its text and the size grip, but never takes more than half of what the
// first pane and it share: status texts keep their room.
TEST(FrameStatusBar, NoticePaneFitsItsTextUpToHalfTheSharedRoom)
{
    // A text of 100 needs 100 + 8 + 6 + 17 = 131. The limit is half of what five icon panes of 26
    // leave: (800 - 130) / 2 = 335, which cuts the text of 600 down. At a right edge of 120
    // nothing is left, 120 - 130 = -10, and the width is 0 instead of negative.
    struct Case
    {
        int text, right, border, gap, grip;
        int width;
    } cases[] = {
        { 100, 800, 2, 2, 17, 100 + 8 + 6 + 17 },
        { 600, 800, 2, 2, 17, (800 - 5 * 26) / 2 },
        { 0, 800, 2, 2, 17, 8 + 6 + 17 },
        { 100, 120, 2, 2, 17, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.width, ComputeNoticePaneWidth(c.text, c.right, c.border, c.gap, c.grip)) << c.text << " in " << c.right;
}

// ---- folders ----

// The frame's own clean-up of its temporary folder: all that can go goes, even past a file another
// program holds; the folder stays (and the answer is false) only while something is left in it.
TEST(FrameFolders, TheFramesFolderDeletionRemovesAllItCanAndKeepsOnlyWhatIsHeld)
{
    testkit::TempFolder temp;
    const std::wstring root = temp / L"tree";
    // The assertions return from the lambda only, so a failed step ends the building but not the
    // test. Building also needs the root to be gone, as CreateDirectoryW fails on a folder that
    // exists.
    auto build = [&] {
        ASSERT_TRUE(CreateDirectoryW(root.c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryW((root + L"\\a").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryW((root + L"\\a\\b").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryW((root + L"\\z").c_str(), NULL));
        ASSERT_TRUE(temp.WriteFile(L"tree\\a.txt", "a"));
        ASSERT_TRUE(temp.WriteFile(L"tree\\m.txt", "m"));
        ASSERT_TRUE(temp.WriteFile(L"tree\\z.txt", "z"));
        ASSERT_TRUE(temp.WriteFile(L"tree\\a\\b\\y.txt", "y"));
        ASSERT_TRUE(temp.WriteFile(L"tree\\z\\r.txt", "r"));
        // DeleteFileW refuses a read-only file, so the deletion has to clear the attribute first.
        // The file sits one level down to show that this holds in subfolders as well.
        ASSERT_TRUE(SetFileAttributesW((root + L"\\z\\r.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    };
    build();
    EXPECT_TRUE(DeleteFolderTreeBestEffort(root.c_str()));
    EXPECT_FALSE(PathFileExistsW(root.c_str())) << "read-only files go too";

    // A held file in the middle of the listing: the entries before and after it still go.
    build();
    // Share mode 0 keeps everyone else from opening the file, for deletion too, until this handle
    // is closed.
    const HANDLE hHeld = CreateFileW((root + L"\\m.txt").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    EXPECT_FALSE(DeleteFolderTreeBestEffort(root.c_str()));
    EXPECT_TRUE(PathIsDirectoryW(root.c_str()));
    EXPECT_TRUE(PathFileExistsW((root + L"\\m.txt").c_str()));
    for (const wchar_t* gone : {L"\\a", L"\\z", L"\\a.txt", L"\\z.txt"})
        EXPECT_FALSE(PathFileExistsW((root + gone).c_str())) << gone;
    // With the handle closed, a second call finishes the half-emptied folder: a failed run can
    // simply be repeated.
    CloseHandle(hHeld);
    EXPECT_TRUE(DeleteFolderTreeBestEffort(root.c_str()));
    EXPECT_FALSE(PathFileExistsW(root.c_str()));

    // A path that isn't there counts as a failure, not as already deleted. The empty path must be
    // refused before any listing: with "\\*" appended it would name the root of the current drive.
    EXPECT_FALSE(DeleteFolderTreeBestEffort((temp / L"missing").c_str()));
    EXPECT_FALSE(DeleteFolderTreeBestEffort(L""));
}

// The strict variant has the same answers for a full success, a locked file and a missing folder.
// What it leaves behind beside a locked file is not pinned down here, so callers can't count on
// the rest being gone.
TEST(FrameFolders, DeleteFolderTreeRemovesNestedFoldersAndStopsAtALockedFile)
{
    testkit::TempFolder temp;
    const std::wstring root = temp / L"tree";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\a").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\a\\b").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\empty").c_str(), NULL));
    ASSERT_TRUE(temp.WriteFile(L"tree\\x.txt", "x"));
    ASSERT_TRUE(temp.WriteFile(L"tree\\a\\b\\y.txt", "y"));
    EXPECT_TRUE(DeleteFolderTreeStrict(root.c_str()));
    EXPECT_FALSE(PathFileExistsW(root.c_str()));

    ASSERT_TRUE(CreateDirectoryW(root.c_str(), NULL));
    ASSERT_TRUE(temp.WriteFile(L"tree\\locked.txt", "l"));
    const HANDLE hLocked = CreateFileW((root + L"\\locked.txt").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hLocked);
    EXPECT_FALSE(DeleteFolderTreeStrict(root.c_str()));
    EXPECT_TRUE(PathIsDirectoryW(root.c_str()));
    // Closed before the retry, and before the temporary folder itself is cleaned up, which the
    // open handle would hinder.
    CloseHandle(hLocked);
    EXPECT_TRUE(DeleteFolderTreeStrict(root.c_str()));

    EXPECT_FALSE(DeleteFolderTreeStrict((temp / L"missing").c_str()));
}

// ---- selected site ----

CFeedSite MakeSite(const wchar_t* id)
{
    // The one id serves as title, as the end of the address and as the item file id. The last is
    // what names the store: "siteA" is kept in siteA.xml.
    CFeedSite site;
    site.SetTitle(id);
    site.SetFeedUrl(CString(L"http://example.invalid/") + id);
    site.SetItemFileId(id);
    return site;
}

// Puts a store on disk for a site, one item per title. It returns void because ASSERT_EQ needs
// that; a failed write ends only this helper, and the calling test goes on.
void WriteStore(const std::wstring& folder, CFeedSite& site, const std::vector<const wchar_t*>& titles)
{
    std::vector<CFeedItem> items;
    for (const wchar_t* t : titles) {
        CFeedItem item;
        item.SetTitle(t);
        item.SetLink(CString(L"http://example.invalid/") + t);
        item.SetState(1);
        items.push_back(item);
    }
    CSaveItemWriter writer;
    // The file name is built from the site's item file id, the same name the selection later looks
    // for in its data folder. Write answers 0 on success.
    ASSERT_EQ(0, writer.Write(&site, &items, (folder + L"\\" + (LPCWSTR)site.GetItemFileId() + L".xml").c_str()));
}

// What a missing store means depends on the site selected before: a different site starts with an
// empty list, while the same site keeps the items already loaded.
TEST(FrameSelection, ASiteWithoutStoreGetsNoItemsAndItsMarksGoToItsOwnStore)
{
    testkit::TempFolder temp;
    CFeedSite a = MakeSite(L"siteA");
    CFeedSite b = MakeSite(L"siteB");
    WriteStore(temp.Path(), a, { L"one", L"two" });
    // The exact bytes of the first store are kept, to prove later that saving under the other site
    // did not touch it.
    std::string storeA;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(temp / L"siteA.xml", storeA));

    // The selection hands back the very site pointers it was given, so the sites must outlive it;
    // being declared earlier, they are destroyed later.
    CSelectedSiteItems selected;
    selected.SetDataFolder(temp.Path().c_str());
    selected.Select(&a);
    ASSERT_EQ(2u, selected.GetItems().size());
    EXPECT_EQ(&a, selected.GetRef()->pSite);

    selected.Select(&b);
    EXPECT_EQ(&b, selected.GetRef()->pSite);
    EXPECT_TRUE(selected.GetItems().empty());
    // The reference shares the list itself instead of a copy, so marks set through it are what
    // Save writes.
    EXPECT_EQ(&selected.GetItems(), selected.GetRef()->pItems);

    // Had the reference stayed on the first site, this would overwrite siteA.xml with an empty
    // list. It must create siteB.xml instead.
    EXPECT_EQ(0, selected.Save());
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(temp / L"siteA.xml", after));
    EXPECT_EQ(storeA, after);
    EXPECT_TRUE(testkit::TempFolder::Exists(temp / L"siteB.xml"));

    // The same site again with its store gone keeps what it shows.
    selected.Select(&a);
    ASSERT_EQ(2u, selected.GetItems().size());
    ASSERT_TRUE(DeleteFileW((temp / L"siteA.xml").c_str()));
    selected.Select(&a);
    EXPECT_EQ(2u, selected.GetItems().size());
    // Reload reports the missing store with a non-zero answer, yet leaves the two items in place.
    EXPECT_NE(0, selected.Reload());
    EXPECT_EQ(2u, selected.GetItems().size());

    // After this the reference itself still exists, with a null site, and Save answers -1 because
    // it has no store to write to.
    selected.Unselect();
    EXPECT_EQ(nullptr, selected.GetRef()->pSite);
    EXPECT_TRUE(selected.GetItems().empty());
    EXPECT_EQ(-1, selected.Save());
}

// ---- splitter ----

TEST(FrameSplitter, BarIsFourPixelsAndTheEdgeFollowsTheClientEdge)
{
    // The edge is needed in one place only. With a client edge on the window the bar takes it and
    // the minimal pane is 0; without one it is the other way round.
    for (bool bClientEdge : { false, true }) {
        CFeedReaderSplitterWindowT<true> vertical;
        CFeedReaderSplitterWindowT<false> horizontal;
        RECT rc = { 0, 0, 400, 300 };
        const DWORD ex = bClientEdge ? WS_EX_CLIENTEDGE : 0;
        ASSERT_NE(nullptr, vertical.Create(NULL, rc, NULL, WS_POPUP, ex));
        ASSERT_NE(nullptr, horizontal.Create(NULL, rc, NULL, WS_POPUP, ex));
        // Taken from the system metric, not a fixed number, since it can differ between machines:
        // a metric of 2 gives 4.
        const int edge = 2 * GetSystemMetrics(SM_CXEDGE);
        for (int bar : { vertical.GetBarWidth(), horizontal.GetBarWidth() })
            EXPECT_EQ(4, bar);
        EXPECT_EQ(bClientEdge ? edge : 0, vertical.GetBarEdge());
        EXPECT_EQ(bClientEdge ? edge : 0, horizontal.GetBarEdge());
        EXPECT_EQ(bClientEdge ? 0 : edge, vertical.GetMinimalPane());
        EXPECT_EQ(bClientEdge ? 0 : edge, horizontal.GetMinimalPane());
        // The registered class name is compared letter by letter, its spelling included.
        WCHAR name[64];
        GetClassNameW(vertical, name, 64);
        EXPECT_STREQ(L"CorvanaRSSSpliterWindow", name);
        vertical.DestroyWindow();
        horizontal.DestroyWindow();
    }
}

// ---- favourites ----

const char kShortcut[] = "[InternetShortcut]\r\nURL=http://example.invalid/fav\r\n";

// Builds a small favourites folder on disk and a tree window over it. The members are built in the
// order they are declared and destroyed in reverse, so the tree goes before the frame it points
// to, and the frame before its folder.
class Favorites : public testing::Test
{
protected:
    Favorites() : frame(temp.Path()) {}
    void SetUp() override
    {
        // COM is up before the window is created and is shut down only after the window is
        // destroyed.
        CoInitialize(NULL);
        const std::wstring fav = temp / L"Favorites";
        ASSERT_TRUE(CreateDirectoryW(fav.c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryW((fav + L"\\Empty").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryW((fav + L"\\Nested").c_str(), NULL));
        ASSERT_TRUE(temp.WriteFile(L"Favorites\\Plain.url", kShortcut));
        // Same content as Plain.url, so only the capital letters of the extension can keep it out
        // of the tree.
        ASSERT_TRUE(temp.WriteFile(L"Favorites\\Capital.URL", kShortcut));
        ASSERT_TRUE(temp.WriteFile(L"Favorites\\Nested\\Inner.url",
                                   "[InternetShortcut]\r\nURL=https://example.invalid/inner\r\n"));
        // The right extension but no address inside, which must keep it out as well.
        ASSERT_TRUE(temp.WriteFile(L"Favorites\\Broken.url", "not a shortcut at all"));
        ASSERT_TRUE(temp.WriteFile(L"Favorites\\Note.txt", "text"));
        // Frame and folder are set before Create: the tests call nothing afterwards that would
        // load the list, so the window fills itself while it is being created.
        tree.SetFrame(&frame);
        tree.SetFolder(fav.c_str());
        RECT rc = { 0, 0, 300, 400 };
        ASSERT_NE(nullptr, tree.Create(NULL, rc, L"fav", WS_POPUP | WS_VISIBLE));
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp failed, so the window may not exist yet.
        if (tree.IsWindow())
            tree.DestroyWindow();
        CoUninitialize();
    }
    // Looks at the direct children of one item only and compares the shown text with case. A
    // nested shortcut must therefore be searched for under its own folder. NULL means not found.
    HTREEITEM Find(HTREEITEM hParent, const wchar_t* text)
    {
        WTL::CTreeViewCtrl ctrl(tree.GetTreeWindow());
        for (HTREEITEM h = ctrl.GetChildItem(hParent); h != NULL; h = ctrl.GetNextSiblingItem(h)) {
            WCHAR buf[260] = L"";
            ctrl.GetItemText(h, buf, 260);
            if (wcscmp(buf, text) == 0)
                return h;
        }
        return NULL;
    }
    PluginResources resources;
    testkit::TempFolder temp;
    sitetree::TestFrame frame;
    CFavoriteTreeWindow tree;
};

// Shortcuts show their file name without the extension. Folders are listed even when empty, and
// give an empty address, which is how they differ from shortcuts.
TEST_F(Favorites, FoldersAndLowerCaseShortcutsAreListed)
{
    WTL::CTreeViewCtrl ctrl(tree.GetTreeWindow());
    EXPECT_EQ(CFavoriteTreeWindow::TreeId, GetDlgCtrlID(ctrl));
    const HTREEITEM hPlain = Find(TVI_ROOT, L"Plain");
    ASSERT_NE(nullptr, hPlain);
    EXPECT_EQ(CString(L"http://example.invalid/fav"), tree.GetItemUrl(hPlain));
    // Looked for with and without the extension, so that the entry can't slip in under either
    // text.
    EXPECT_EQ(nullptr, Find(TVI_ROOT, L"Capital"));
    EXPECT_EQ(nullptr, Find(TVI_ROOT, L"Capital.URL"));
    EXPECT_EQ(nullptr, Find(TVI_ROOT, L"Broken"));
    EXPECT_EQ(nullptr, Find(TVI_ROOT, L"Note"));
    const HTREEITEM hEmpty = Find(TVI_ROOT, L"Empty");
    ASSERT_NE(nullptr, hEmpty);
    EXPECT_EQ(nullptr, ctrl.GetChildItem(hEmpty));
    EXPECT_TRUE(tree.GetItemUrl(hEmpty).IsEmpty());
    const HTREEITEM hNested = Find(TVI_ROOT, L"Nested");
    ASSERT_NE(nullptr, hNested);
    const HTREEITEM hInner = Find(hNested, L"Inner");
    ASSERT_NE(nullptr, hInner);
    EXPECT_EQ(CString(L"https://example.invalid/inner"), tree.GetItemUrl(hInner));
    int image = -1, selected = -1;
    ctrl.GetItemImage(hEmpty, image, selected);
    EXPECT_EQ(CFavoriteTreeWindow::ImageFolder, image);
    ctrl.GetItemImage(hPlain, image, selected);
    EXPECT_EQ(CFavoriteTreeWindow::ImageShortcut, image);
}

TEST_F(Favorites, EnterAndClickOpenTheShortcutsAddressAndFoldersNothing)
{
    WTL::CTreeViewCtrl ctrl(tree.GetTreeWindow());
    // The notification is sent by hand, as the tree control would send it to its parent.
    // SendMessage returns only after the handler has run, so the opened addresses can be checked
    // at once.
    NMHDR nm = { ctrl, CFavoriteTreeWindow::TreeId, (UINT)NM_RETURN };
    ctrl.SelectItem(Find(TVI_ROOT, L"Empty"));
    tree.SendMessage(WM_NOTIFY, nm.idFrom, (LPARAM)&nm);
    EXPECT_TRUE(frame.opened.empty());
    ctrl.SelectItem(Find(TVI_ROOT, L"Plain"));
    tree.SendMessage(WM_NOTIFY, nm.idFrom, (LPARAM)&nm);
    ASSERT_EQ(1u, frame.opened.size());
    EXPECT_EQ(L"http://example.invalid/fav", frame.opened[0]);

    // A click: the point is where the cursor was when the last message was posted.
    const HTREEITEM hNested = Find(TVI_ROOT, L"Nested");
    // An item under a collapsed folder has no rectangle, so GetItemRect below would fail without
    // this.
    ctrl.Expand(hNested);
    const HTREEITEM hInner = Find(hNested, L"Inner");
    RECT rc;
    // TRUE asks for the rectangle of the text alone, so its centre lies on the label and not on
    // the empty rest of the row.
    ASSERT_TRUE(ctrl.GetItemRect(hInner, &rc, TRUE));
    POINT pt = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
    ctrl.ClientToScreen(&pt);
    EXPECT_TRUE(testkit::PlaceCursor(pt.x, pt.y));
    // The system records the cursor position with each message, so the cursor must be moved first,
    // then a message posted and taken out, before GetMessagePos gives the new point.
    PostMessageW(tree, WM_NULL, 0, 0);
    MSG msg;
    PeekMessageW(&msg, tree, WM_NULL, WM_NULL, PM_REMOVE);
    // The click part runs only if the recorded point is the one wanted; a cursor that could not be
    // placed skips it. MAKELONG keeps 16 bits of each coordinate, the same packing GetMessagePos
    // uses, so negative coordinates compare correctly too.
    if (GetMessagePos() == (DWORD)MAKELONG(pt.x, pt.y)) {
        NMHDR click = { ctrl, CFavoriteTreeWindow::TreeId, (UINT)NM_CLICK };
        tree.SendMessage(WM_NOTIFY, click.idFrom, (LPARAM)&click);
        ASSERT_EQ(2u, frame.opened.size());
        EXPECT_EQ(L"https://example.invalid/inner", frame.opened[1]);
        // Plain was selected until now. No real click reached the control, so the handler itself
        // must have moved the selection.
        EXPECT_EQ(hInner, ctrl.GetSelectedItem());
        // A click on a folder opens nothing.
        ASSERT_TRUE(ctrl.GetItemRect(hNested, &rc, TRUE));
        POINT ptFolder = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
        ctrl.ClientToScreen(&ptFolder);
        EXPECT_TRUE(testkit::PlaceCursor(ptFolder.x, ptFolder.y));
        PostMessageW(tree, WM_NULL, 0, 0);
        PeekMessageW(&msg, tree, WM_NULL, WM_NULL, PM_REMOVE);
        tree.SendMessage(WM_NOTIFY, click.idFrom, (LPARAM)&click);
        EXPECT_EQ(2u, frame.opened.size());
        EXPECT_EQ(hNested, ctrl.GetSelectedItem());
    }
}

// ---- left pane ----

class LeftPane : public testing::Test
{
protected:
    // The frame is given the temporary folder's path, so temp has to be declared, and thereby
    // built, before it.
    LeftPane() : frame(temp.Path()) {}
    void SetUp() override
    {
        CoInitialize(NULL);
        // An empty folder of the test's own, so the favourites page does not depend on what the
        // user has.
        ASSERT_TRUE(CreateDirectoryW((temp / L"Favorites").c_str(), NULL));
        pane.SetFavoritesFolder((temp / L"Favorites").c_str());
        pane.SetFrame(&frame);
        pane.SetOption(&option);
        RECT rc = { 0, 0, 260, 600 };
        ASSERT_NE(nullptr, pane.Create(NULL, rc, L"pane", WS_POPUP | WS_VISIBLE));
        RECT rcTree = { 0, 0, 100, 100 };
        // The site tree starts as a pop-up without a parent; attaching makes it a child of the tab
        // view.
        ASSERT_NE(nullptr, siteTree.Create(NULL, rcTree, L"tree", WS_POPUP));
        pane.AttachFeedTree(siteTree, NULL);
    }
    void TearDown() override
    {
        if (pane.IsWindow()) {
            // Detached first, because destroying the pane destroys its child windows, the site
            // tree included. Some tests have already detached it, so a second call must do no
            // harm.
            pane.DetachFeedTree();
            pane.DestroyWindow();
        }
        if (siteTree.IsWindow())
            siteTree.DestroyWindow();
        CoUninitialize();
    }
    PluginResources resources;
    testkit::TempFolder temp;
    sitetree::TestFrame frame;
    // The pane is given a pointer to this, so it is declared ahead of the pane and outlives it.
    CPluginOption option;
    CFeedTreeInfoWindow pane;
    CPaneStandInWindow siteTree;
};

TEST_F(LeftPane, PagesBarsAndPaneInTheirPlaces)
{
    CCustomTabView& tabs = pane.GetTabView();
    EXPECT_EQ(CFeedTreeInfoWindow::TabViewId, tabs.GetDlgCtrlID());
    WCHAR name[64];
    GetClassNameW(tabs, name, 64);
    EXPECT_STREQ(L"VNPFR_TabView", name);
    ASSERT_EQ(3, tabs.GetPageCount());
    EXPECT_EQ((HWND)siteTree, tabs.GetPageHWND(0));
    EXPECT_EQ(pane.GetFavoriteTree().m_hWnd, tabs.GetPageHWND(1));
    EXPECT_EQ(pane.GetKeepItemTree().m_hWnd, tabs.GetPageHWND(2));
    // The image numbers do not follow the page order: pages 0, 1 and 2 use images 2, 0 and 1.
    EXPECT_EQ(2, tabs.GetPageImage(0));
    EXPECT_EQ(0, tabs.GetPageImage(1));
    EXPECT_EQ(1, tabs.GetPageImage(2));
    EXPECT_EQ(0, tabs.GetActivePage());
    EXPECT_EQ(1313, GetDlgCtrlID(tabs.GetTabCtrl()));
    EXPECT_TRUE(tabs.GetTabCtrl().GetStyle() & TCS_BUTTONS);
    EXPECT_EQ((HWND)tabs, siteTree.GetParent());
    EXPECT_TRUE(siteTree.GetStyle() & WS_CHILD);

    WTL::CToolBarCtrl bar(pane.GetToolBarWindow());
    EXPECT_EQ(CFeedTreeInfoWindow::ToolBarId, GetDlgCtrlID(bar));
    EXPECT_EQ(pane.GetReBarWindow(), bar.GetParent());
    EXPECT_EQ(9, bar.GetButtonCount());
    // The state at rest: updating can be started, and there is nothing to stop.
    EXPECT_TRUE(bar.IsButtonEnabled(ID_UPDATE_ALL));
    EXPECT_FALSE(bar.IsButtonEnabled(ID_STOP_UPDATING));
    EXPECT_TRUE(bar.IsButtonEnabled(ID_REGISTER_SITE));
    EXPECT_EQ((HWND)pane, ::GetParent(pane.GetReBarWindow()));
    EXPECT_EQ(CFeedTreeInfoWindow::ReBarId, GetDlgCtrlID(pane.GetReBarWindow()));

    GetClassNameW(pane.GetPaneContainer(), name, 64);
    EXPECT_STREQ(L"Custom_PaneContainer", name);
    EXPECT_STREQ(L"Property", pane.GetPaneContainer().GetTitle());
    EXPECT_EQ(pane.GetPaneContainer().m_hWnd, pane.GetLowerPane());
    EXPECT_TRUE(GetWindowLongW(pane.GetPropertyWindow(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

    // The tree goes back to being a hidden pop-up of its own.
    pane.DetachFeedTree();
    EXPECT_EQ(2, tabs.GetPageCount());
    EXPECT_TRUE(siteTree.IsWindow());
    EXPECT_FALSE(siteTree.IsWindowVisible());
    EXPECT_TRUE(siteTree.GetStyle() & WS_POPUP);
    EXPECT_FALSE(siteTree.GetStyle() & WS_CHILD);
    // For a pop-up GetParent returns the owner, so this also shows that the tab view was not left
    // behind as one.
    EXPECT_EQ(nullptr, siteTree.GetParent());
}

TEST_F(LeftPane, FavouritesPageClearsTheSelectionAndKeepsAreRefusedWhileUpdating)
{
    // The kept-items tree clears the selection as it loads: counted from here.
    const size_t before = frame.window.Count(WM_APP_SELECTIONCLEARED);
    // In a tab view notification idFrom carries the page index. The control's id travels in the
    // first message parameter.
    NMHDR nm = { pane.GetTabView(), CFeedTreeInfoWindow::PageFavorites, TBVN_PAGEACTIVATED };
    pane.SendMessage(WM_NOTIFY, CFeedTreeInfoWindow::TabViewId, (LPARAM)&nm);
    EXPECT_EQ(before + 1, frame.window.Count(WM_APP_SELECTIONCLEARED));

    // Keeping from the kept-items page shows the site tree's page again; not while updating.
    pane.GetTabView().SetActivePage(CFeedTreeInfoWindow::PageKeepItems);
    std::vector<CFeedItem*> items;
    // The pane asks the frame while it handles the message, so the flag has to be set before
    // sending.
    frame.updating = TRUE;
    pane.SendMessage(WM_APP_KEEPITEM, 0, (LPARAM)&items);
    EXPECT_EQ(CFeedTreeInfoWindow::PageKeepItems, pane.GetTabView().GetActivePage());
    frame.updating = FALSE;
    // A null list is accepted, and the page still changes.
    pane.SendMessage(WM_APP_KEEPITEM, 0, 0);
    EXPECT_EQ(CFeedTreeInfoWindow::PageFeedTree, pane.GetTabView().GetActivePage());
}

// Covers the property form's link to a site, the splitter's limit on resizing, and which of three
// windows fills the lower pane.
TEST_F(LeftPane, SiteMessagesGoToThePropertyFormAndTheLowerPaneKeepsItsHeight)
{
    CFeedSite site = MakeSite(L"s");
    site.SetFeedUrl(L"http://feed.test/s.xml");
    pane.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)&site);
    // The form holds the address of this local site, not a copy, so the clearing message has to
    // come before the site goes away.
    EXPECT_EQ(&site, pane.GetPropertyForm().GetSite());
    WCHAR url[64] = L"";
    GetDlgItemTextW(pane.GetPropertyWindow(), IDC_FORM_FEED_URL, url, 64);
    EXPECT_STREQ(L"http://feed.test/s.xml", url);
    pane.SendMessage(WM_APP_SITECLEARED);
    EXPECT_EQ(nullptr, pane.GetPropertyForm().GetSite());
    GetDlgItemTextW(pane.GetPropertyWindow(), IDC_FORM_FEED_URL, url, 64);
    EXPECT_STREQ(L"", url);

    struct Case
    {
        // An expectAtMost above 0 is the exact position wanted, in spite of its name; 0 leaves
        // only the minimum height of the lower pane to check. At height 400 a position of 100
        // leaves room enough and stays.
        int height, pos, expectAtMost;
    } cases[] = { { 600, 550, 0 }, { 400, 100, 100 }, { 300, 250, 0 } };
    for (const Case& c : cases) {
        // The position is set before the resize, so it is the resize that must pull the bar up
        // when the lower pane would become too small.
        pane.SetSplitterPos(c.pos);
        pane.SetWindowPos(NULL, 0, 0, 260, c.height, SWP_NOZORDER | SWP_NOMOVE);
        RECT rcSplit;
        ::GetClientRect(pane.GetSplitter().m_hWnd, &rcSplit);
        EXPECT_LE(pane.GetSplitterPos() + CFeedTreeInfoWindow::MinLowerPane, rcSplit.bottom) << c.height << " " << c.pos;
        if (c.expectAtMost > 0) {
            EXPECT_EQ(c.expectAtMost, pane.GetSplitterPos());
        }
    }

    option.SetSimpleListView(FALSE);
    pane.ShowItemListInPane(true);
    EXPECT_EQ(pane.GetItemMiniListWindow(), pane.GetLowerPane());
    EXPECT_FALSE(pane.GetPaneContainer().IsWindowVisible());
    option.SetSimpleListView(TRUE);
    // Changing the option alone does not switch the list; the pane reads it when it is asked to
    // show one, hence the second call.
    pane.ShowItemListInPane(true);
    EXPECT_EQ(pane.GetItemVirtualListMiniWindow(), pane.GetLowerPane());
    EXPECT_FALSE(IsWindowVisible(pane.GetItemMiniListWindow()));
    pane.ShowItemListInPane(false);
    EXPECT_EQ(pane.GetPaneContainer().m_hWnd, pane.GetLowerPane());
    EXPECT_TRUE(pane.GetPaneContainer().IsWindowVisible());
    EXPECT_FALSE(IsWindowVisible(pane.GetItemVirtualListMiniWindow()));
}

// Counts the wheel messages a window gets.
class WheelSpy : public CWindowImpl<WheelSpy>
{
public:
    BEGIN_MSG_MAP(WheelSpy)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnWheel)
    END_MSG_MAP()
    LRESULT OnWheel(UINT, WPARAM, LPARAM, BOOL&)
    {
        ++count;
        // The message counts as handled here. Default processing would pass the wheel on to the
        // parent window, bringing it back to the pane under test.
        return 0;
    }
    int count = 0;
};

TEST_F(LeftPane, WheelGoesToThePageUnderThePointOrEndsAndOutsideGoesToTheFrame)
{
    WheelSpy page;
    RECT rc = { 0, 0, 10, 10 };
    // The site tree makes way so that the spy can be page 0, the active one, and count whatever
    // the pane passes to its page.
    pane.DetachFeedTree();
    ASSERT_NE(nullptr, page.Create(pane.GetTabView(), rc, NULL, WS_CHILD | WS_VISIBLE));
    pane.GetTabView().InsertPage(0, page, L"", 2);
    pane.GetTabView().SetActivePage(0);
    pane.SetWindowPos(NULL, 100, 100, 260, 600, SWP_NOZORDER);
    testkit::PumpPending();

    // Wheel messages carry screen coordinates packed into 16 bits each, so window rectangles are
    // used without conversion.
    auto centre = [](HWND h) {
        RECT r;
        ::GetWindowRect(h, &r);
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    RECT rcPane;
    pane.GetWindowRect(&rcPane);
    RECT rcTitle;
    pane.GetPaneContainer().GetWindowRect(&rcTitle);
    struct Case
    {
        const char* where;
        LPARAM point;
        // Wheel messages expected at the page and at the frame. Over the tool bar and the title
        // both stay 0: the pane keeps the wheel to itself.
        int page, frame;
    } cases[] = {
        { "tool bar", centre(pane.GetToolBarWindow()), 0, 0 },
        { "pane title", MAKELPARAM(rcTitle.left + 5, rcTitle.top + 3), 0, 0 },
        { "outside", MAKELPARAM(rcPane.right + 50, rcPane.top + 50), 0, 1 },
    };
    for (const Case& c : cases) {
        // Both counters start again for each point, so the numbers are per case and not running
        // totals.
        page.count = 0;
        frame.window.Clear();
        pane.PostMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), c.point);
        // The pane passes the wheel on by posting: it is in once a second marker, posted after the
        // first was, is.
        ASSERT_TRUE(testkit::PumpPastMarker() && testkit::PumpPastMarker());
        EXPECT_EQ(c.page, page.count) << c.where;
        EXPECT_EQ(c.frame, (int)frame.window.Count(WM_MOUSEWHEEL)) << c.where;
    }
    // Removing the page would otherwise destroy its window too. The spy lives on the stack and
    // destroys its own window before it goes out of scope.
    pane.GetTabView().SetDestroyPageOnRemove(false);
    pane.GetTabView().RemovePage(0);
    page.DestroyWindow();
}

} // namespace
