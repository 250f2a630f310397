// The site tree window with real windows: icons, drawing, selection, redraws, double clicks and
// its destruction while a fetch hangs.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "Patience.h"
#include "SiteTreeTestKit.h"

using namespace sitetree;

namespace {

// Posted to the frame's window behind what this thread was posted before: once it is handled, so
// is all that.
const UINT kMarkMessage = WM_APP + 0x3F0;

// Handles what this thread was posted so far, and what that posts in turn: it goes before a first
// mark on the frame's window, what its handling posts before a second.
void Settle(LogWindow& frame)
{
    for (int mark = 0; mark < 2; ++mark) {
        // Counted before posting, since marks from earlier rounds and calls may still be in the
        // log. If it holds 3 marks, the wait ends at the fourth, not at once.
        const size_t before = frame.Count(kMarkMessage);
        ::PostMessageW(frame.Handle(), kMarkMessage, 0, 0);
        // A wait that times out is recorded as a failure, but the helper still returns and the
        // calling test goes on.
        EXPECT_TRUE(testkit::PumpUntil([&] { return frame.Count(kMarkMessage) > before; }));
    }
}

// Puts the cursor on a point of the tree and posts the button messages there, so that the tree's
// notification carries that cursor position; the clicks are handled with all they post.
void ClickAt(HWND hTree, POINT ptClient, bool bDouble, LogWindow& frame)
{
    // ClientToScreen overwrites its argument, so it works on a copy; the client coordinates are
    // needed again for the messages.
    POINT pt = ptClient;
    ::ClientToScreen(hTree, &pt);
    ::SetCursorPos(pt.x, pt.y);
    // Moving the cursor brings mouse move messages of its own. They are handled before the buttons
    // arrive.
    testkit::PumpFor(50);
    // Button messages carry client coordinates, whereas SetCursorPos takes screen ones.
    const LPARAM lParam = MAKELPARAM(ptClient.x, ptClient.y);
    ::PostMessageW(hTree, WM_LBUTTONDOWN, MK_LBUTTON, lParam);
    ::PostMessageW(hTree, WM_LBUTTONUP, 0, lParam);
    // Windows reports a double click as down, up, double click, up: the double click message takes
    // the place of the second down.
    if (bDouble) {
        ::PostMessageW(hTree, WM_LBUTTONDBLCLK, MK_LBUTTON, lParam);
        ::PostMessageW(hTree, WM_LBUTTONUP, 0, lParam);
    }
    Settle(frame);
}

// The middle of an item's text.
POINT TextPoint(WTL::CTreeViewCtrl& ctrl, HTREEITEM hItem)
{
    RECT rc = {};
    // TRUE asks for the text's rectangle alone instead of the whole row. The control gives one
    // only for a visible item, so the item's parents must be expanded. Text from 40 to 80 across
    // and 16 to 32 down gives the point 60, 24.
    ctrl.GetItemRect(hItem, &rc, TRUE);
    POINT pt = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
    return pt;
}

} // namespace

TEST(FeedTreeWindow, BuildsBothRootsFromTheFiles)
{
    testkit::TempFolder folder;
    // The title holds escaped markup. Once the XML is decoded it reads as a bold tag around "one",
    // and the tree is expected to show "A one" with the tags gone.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile("<outline text=\"News\" open=\"true\">" + FeedOutline("A &lt;b&gt;one&lt;/b&gt;", "http://a.test/") +
                                          "</outline>" + FeedOutline("B", "http://b.test/"))));
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Gone", "http://gone.test/"))));
    TreeFixture f(folder.Path());
    WTL::CTreeViewCtrl& ctrl = f.Ctrl();
    HTREEITEM list = ctrl.GetRootItem();
    HTREEITEM recycle = ctrl.GetNextSiblingItem(list);
    EXPECT_EQ(list, f.Tree().GetListRoot());
    EXPECT_EQ(recycle, f.Tree().GetRecycleRoot());
    EXPECT_EQ(L"Corvana RSS/ATOM List", f.Text(list));
    EXPECT_EQ(L"Recycle Box", f.Text(recycle));
    // The recycle root is the last top-level item, so loading adds no third root.
    EXPECT_EQ(NULL, ctrl.GetNextSiblingItem(recycle));
    EXPECT_EQ((std::vector<std::wstring>{ L"News", L"B" }), f.Children(list));
    EXPECT_EQ((std::vector<std::wstring>{ L"A one" }), f.Children(f.Find(L"News")));
    // The map counts feeds at any depth but no folders: A inside News and B make 2, and News
    // itself adds nothing.
    EXPECT_EQ(2u, f.Tree().GetSiteMap().size());
    EXPECT_EQ(1u, f.Tree().GetRecycleMap().size());
    // One feed in dustbox.xml is enough for the full icon; the next test has none and expects the
    // empty one.
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageRecycleFull, f.Image(recycle));
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageRead, f.Image(f.Find(L"Gone")));
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageFolder, f.Image(list));
    EXPECT_EQ(1u, f.frame.itemList.Count(WM_APP_CLEARITEMS));
    EXPECT_EQ(161, ::GetDlgCtrlID(ctrl));
    WCHAR cls[64];
    ::GetClassNameW(f.Tree(), cls, 64);
    EXPECT_STREQ(L"FeedTreeBookmarkWindow", cls);
}

TEST(FeedTreeWindow, EmptyRecycleBoxAndMissingFilesGiveBareRoots)
{
    testkit::TempFolder folder;
    // Nothing was written to the folder, so both files are absent when the tree loads. Both roots
    // must exist all the same.
    TreeFixture f(folder.Path());
    EXPECT_TRUE(f.Children(f.Tree().GetListRoot()).empty());
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageRecycleEmpty, f.Image(f.Tree().GetRecycleRoot()));
}

TEST(FeedTreeWindow, FeedIconsFollowStateAndEffectiveLevel)
{
    // With usecommon true the common level decides, otherwise the feed's own. Row 1 has its own
    // level 0 but a common 100, so the state's icon shows. Row 3 is the reverse, 100 of its own
    // but a common 0, and gets the no-update icon although its state is new.
    struct Case {
        const char* attrs;
        int commonLevel;
        int image;
    } cases[] = {
        { "usecommon=\"true\" updatelevel=\"0\" feedstate=\"noread\"", 100, CFeedTreeBookmarkWindow::ImageUnread },
        { "usecommon=\"false\" updatelevel=\"0\" feedstate=\"noread\"", 100, CFeedTreeBookmarkWindow::ImageNoUpdate },
        { "usecommon=\"true\" updatelevel=\"100\" feedstate=\"new\"", 0, CFeedTreeBookmarkWindow::ImageNoUpdate },
        { "usecommon=\"false\" updatelevel=\"50\" feedstate=\"new\"", 0, CFeedTreeBookmarkWindow::ImageNew },
        { "usecommon=\"false\" updatelevel=\"50\" feedstate=\"normal\"", 0, CFeedTreeBookmarkWindow::ImageRead },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("F", "http://f.test/", c.attrs))));
        // The fixture is told not to load yet, so that the common level is in place before
        // LoadTree builds the items.
        TreeFixture f(folder.Path(), false);
        CSiteSettings common;
        common.SetUpdateLevel(c.commonLevel);
        f.option.SetCommonSettings(common);
        f.Tree().LoadTree();
        HTREEITEM item = f.Find(L"F");
        // A fatal failure here ends the whole test, not just this case, as the image of a missing
        // item cannot be checked.
        ASSERT_NE((HTREEITEM)NULL, item);
        EXPECT_EQ(c.image, f.Image(item));
    }
    // States the update cycle sets: queued, updating, failed.
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("F", "http://f.test/", "updatelevel=\"100\""))));
    TreeFixture f(folder.Path());
    HTREEITEM item = f.Find(L"F");
    CFeedSite* site = f.Tree().FindSite(item);
    const int states[][2] = { { CFeedSite::StateQueued, CFeedTreeBookmarkWindow::ImageQueued },
                              { CFeedSite::StateUpdating, CFeedTreeBookmarkWindow::ImageUpdating },
                              { CFeedSite::StateFailed, CFeedTreeBookmarkWindow::ImageFailed } };
    for (const auto& s : states) {
        site->SetState(s[0]);
        // Nothing is called between setting the state and reading the image, so the icon has to
        // follow the state without a redraw request.
        EXPECT_EQ(s[1], f.Image(item)) << "state " << s[0];
    }
}

TEST(FeedTreeWindow, DrawStyleByState)
{
    CPluginOption option;
    // The three option colours share no component value, so a mixed-up option or a swapped channel
    // shows as a mismatch.
    option.SetReadColor(RGB(1, 2, 3));
    option.SetNewColor(RGB(4, 5, 6));
    option.SetNoReadColor(RGB(7, 8, 9));
    // States 0, 1 and 4 take their colour from the options, 2 and 5 have fixed ones and 3 uses the
    // system's grey, asked for at run time. The unknown state 9 gives CLR_INVALID and no bold. The
    // selected rows give CLR_INVALID too, but keep the bold flag of their state.
    struct Case {
        int state;
        bool selected;
        bool bold;
        COLORREF colour;
    } cases[] = {
        { 0, false, false, RGB(1, 2, 3) },
        { 1, false, true, RGB(4, 5, 6) },
        { 2, false, true, RGB(0, 0, 150) },
        { 3, false, false, ::GetSysColor(COLOR_GRAYTEXT) },
        { 4, false, true, RGB(7, 8, 9) },
        { 5, false, false, RGB(0, 100, 50) },
        { 9, false, false, CLR_INVALID },
        { 1, true, true, CLR_INVALID },
        { 2, true, true, CLR_INVALID },
        { 4, true, true, CLR_INVALID },
        { 3, true, false, CLR_INVALID },
        { 0, true, false, CLR_INVALID },
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails.
        bool bold = !c.bold;
        COLORREF colour = 0;
        CFeedTreeBookmarkWindow::GetFeedDrawStyle(c.state, c.selected, option, bold, colour);
        EXPECT_EQ(c.bold, bold) << "state " << c.state << " selected " << c.selected;
        EXPECT_EQ(c.colour, colour) << "state " << c.state << " selected " << c.selected;
    }
}

TEST(FeedTreeWindow, PaintsCountsOfUnreadFeeds)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile(FeedOutline("Unread", "http://u.test/", "feedstate=\"noread\" noreadnum=\"12\"") +
                 FeedOutline("Read", "http://r.test/", "feedstate=\"normal\" noreadnum=\"0\""))));
    TreeFixture f(folder.Path());
    // The count is looked for by its colour, so the read colour becomes pure red on a white
    // background.
    f.option.SetReadColor(RGB(255, 0, 0));
    f.option.SetTreeBkColor(RGB(255, 255, 255));
    f.Tree().UpdateBackgroundColor();
    f.Tree().ShowWindow(SW_SHOWNOACTIVATE);
    // The pixels are read back from the window, so it is kept above ordinary windows that could
    // cover it.
    f.Tree().SetWindowPos(HWND_TOPMOST, 0, 0, 300, 400, SWP_NOACTIVATE);
    // Selecting the root leaves both feeds unselected, as a selected feed is not drawn in its
    // state's colours.
    f.Ctrl().SelectItem(f.Tree().GetListRoot());
    f.Tree().SendMessage(WM_APP_REDRAWSITE, 0, 0);
    // Windows hands out WM_PAINT only when nothing else is queued, so painting gets some time
    // before the pixels are read.
    testkit::PumpFor(200);
    f.Tree().SendMessage(WM_APP_REDRAWSITE, 0, 0);

    // Red pixels of the count right of each title's text: the unread feed has them, the read one not.
    auto redRightOf = [&](HTREEITEM item) {
        RECT text = {}, row = {};
        f.Ctrl().GetItemRect(item, &text, TRUE);
        f.Ctrl().GetItemRect(item, &row, FALSE);
        HDC dc = ::GetDC(f.Ctrl());
        int red = 0;
        // Starts where the title ends, so that title text in the read colour is not counted. It
        // stops after 40 pixels or at the row's end: with the text ending at 90 in a row 300 wide,
        // columns 90 to 129 are scanned.
        for (int x = text.right; x < row.right && x < text.right + 40; ++x) {
            for (int y = text.top; y < text.bottom; ++y) {
                const COLORREF c = ::GetPixel(dc, x, y);
                // The limits let smoothed glyph edges count, such as 230, 60, 60, but not a pale
                // 255, 128, 128. A pixel that cannot be read comes back as CLR_INVALID, with all
                // channels at 255, and is not counted.
                red += (GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80) ? 1 : 0;
            }
        }
        ::ReleaseDC(f.Ctrl(), dc);
        return red;
    };
    EXPECT_GT(redRightOf(f.Find(L"Unread")), 0);
    EXPECT_EQ(0, redRightOf(f.Find(L"Read")));
}

TEST(FeedTreeWindow, SelectionTellsTheFrame)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile("<outline text=\"Folder\"/>" + FeedOutline("Feed", "http://f.test/"))));
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Recycled", "http://r.test/"))));
    TreeFixture f(folder.Path());
    // Neighbouring rows name different items, so each step from one row to the next really changes
    // the selection. Selecting the current item again would bring no change notification.
    struct Case {
        const wchar_t* text;
        UINT message;
    } cases[] = {
        { L"Feed", WM_APP_SITESELECTED },   { L"Folder", WM_APP_SELECTIONCLEARED },
        { L"Recycled", WM_APP_SITESELECTED }, { L"Recycle Box", WM_APP_SELECTIONCLEARED },
        { L"Corvana RSS/ATOM List", WM_APP_SELECTIONCLEARED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        f.frame.window.Clear();
        HTREEITEM item = f.Find(c.text);
        ASSERT_NE((HTREEITEM)NULL, item);
        f.Ctrl().SelectItem(item);
        // Exactly one message: a clear followed by a select would fail too. It is fatal because
        // the next lines index the log.
        ASSERT_EQ(1u, f.frame.window.messages.size());
        EXPECT_EQ(c.message, f.frame.window.messages[0].message);
        if (c.message == WM_APP_SITESELECTED) {
            // The message carries the pointer to the tree's own site object, also for a feed in
            // the recycle box.
            EXPECT_EQ((LPARAM)f.Tree().FindSite(item), f.frame.window.messages[0].lParam);
        }
        // Folders and both roots give an empty title, so only feeds count as a selected site.
        EXPECT_EQ(std::wstring(c.message == WM_APP_SITESELECTED ? c.text : L""),
                  std::wstring(f.Tree().GetSelectedSiteTitle()));
    }
}

TEST(FeedTreeWindow, RedrawOfTheSelectedFeedSendsItAgain)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile(FeedOutline("One", "http://1.test/") + FeedOutline("Two", "http://2.test/"))));
    TreeFixture f(folder.Path());
    HTREEITEM one = f.Find(L"One");
    f.Ctrl().SelectItem(one);
    // Drops the message the selection itself sent, so what follows comes from the redraws.
    f.frame.window.Clear();
    f.Tree().SendMessage(WM_APP_REDRAWSITE, (WPARAM)one, 0);
    ASSERT_EQ(1u, f.frame.window.Count(WM_APP_SITESELECTED));
    EXPECT_EQ((LPARAM)f.Tree().FindSite(one), f.frame.window.messages[0].lParam);
    f.Tree().SendMessage(WM_APP_REDRAWSITE, (WPARAM)f.Find(L"Two"), 0);
    f.Tree().SendMessage(WM_APP_REDRAWSITE, 0, 0);
    // Neither the unselected feed nor a redraw without an item adds anything. The check takes in
    // the whole log, so a message of another kind would fail as well.
    EXPECT_EQ(1u, f.frame.window.messages.size());
}

TEST(FeedTreeWindow, DoubleClickOpensOnlyWebLinks)
{
    testkit::TempFolder folder;
    // Each feed address differs from its page link, so the check at the end also shows that the
    // page is opened and not the feed.
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile("<outline text=\"Web\" type=\"rss\" xmlUrl=\"http://w.test/feed\" htmlUrl=\"http://w.test/\"/>"
                 "<outline text=\"Script\" type=\"rss\" xmlUrl=\"http://s.test/feed\" htmlUrl=\"javascript:alert(1)\"/>"
                 "<outline text=\"None\" type=\"rss\" xmlUrl=\"http://n.test/feed\" htmlUrl=\"\"/>")));
    // This link would be fit to open; being in the recycle box is what keeps it shut.
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml",
                                 OpmlFile("<outline text=\"Recycled\" type=\"rss\" xmlUrl=\"http://r.test/feed\" "
                                          "htmlUrl=\"http://r.test/\"/>")));
    TreeFixture f(folder.Path());
    f.Tree().ShowWindow(SW_SHOWNOACTIVATE);
    f.Tree().SetWindowPos(HWND_TOPMOST, 0, 0, 300, 400, SWP_NOACTIVATE);
    // The feed that does open comes last. Its single entry shows that clicks reach the tree and
    // that the three before it opened nothing.
    for (const wchar_t* text : { L"Script", L"None", L"Recycled", L"Web" })
        ClickAt(f.Ctrl(), TextPoint(f.Ctrl(), f.Find(text)), true, f.frame.window);
    EXPECT_EQ((std::vector<std::wstring>{ L"http://w.test/" }), f.frame.opened);
}

TEST(FeedTreeWindow, WheelOutsideTheTreeGoesToTheFrame)
{
    testkit::TempFolder folder;
    TreeFixture f(folder.Path());
    // The wheel message carries screen coordinates. With the window at 100, 100 and 200 wide and
    // high, the point 5, 5 is outside and 150, 150 inside.
    f.Tree().SetWindowPos(NULL, 100, 100, 200, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    f.Ctrl().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(5, 5));
    Settle(f.frame.window);
    ASSERT_EQ(1u, f.frame.window.Count(WM_MOUSEWHEEL));
    // The marks Settle posts are logged too, but behind the wheel message, which therefore stays
    // at index 0 with its coordinates unchanged.
    EXPECT_EQ(MAKELPARAM(5, 5), f.frame.window.messages[0].lParam);
    f.Ctrl().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(150, 150));
    // The same outside point, but sent to the outer window instead of the tree control: this one
    // is not passed on, so the count stays at 1.
    f.Tree().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(5, 5));
    Settle(f.frame.window);
    EXPECT_EQ(1u, f.frame.window.Count(WM_MOUSEWHEEL));
}

TEST(FeedTreeWindow, RootNamesAndToolTipStyle)
{
    testkit::TempFolder folder;
    TreeFixture f(folder.Path());
    // Spoils the name first, so that the right one can only come from UpdateRootNames.
    f.Ctrl().SetItemText(f.Tree().GetListRoot(), L"x");
    f.Tree().UpdateRootNames();
    EXPECT_EQ(L"Corvana RSS/ATOM List", f.Text(f.Tree().GetListRoot()));
    f.Tree().SetNoToolTips(true);
    DWORD style = (DWORD)::GetWindowLongW(f.Ctrl(), GWL_STYLE);
    // Masking both bits proves two things at once: the wanted style is set and the other one is
    // cleared.
    EXPECT_EQ((DWORD)TVS_NOTOOLTIPS, style & (TVS_NOTOOLTIPS | TVS_INFOTIP));
    f.Tree().SetNoToolTips(false);
    style = (DWORD)::GetWindowLongW(f.Ctrl(), GWL_STYLE);
    EXPECT_EQ((DWORD)TVS_INFOTIP, style & (TVS_NOTOOLTIPS | TVS_INFOTIP));
}

TEST(FeedTreeWindow, DestroyDuringAStalledFetchWaitsForTheWorker)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(
        200, "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Slow</title><item><title>i</title></item>"
             "</channel></rss>");
    stalled.stallAfter = 20;
    server.Route("/slow", stalled);
    testkit::TempFolder folder;
    const std::wstring wideUrl = server.Url("/slow");
    // Copies each wide character into one byte, which works for ASCII addresses only.
    const std::string url(wideUrl.begin(), wideUrl.end());
    // The feed's own level of 100 applies here, so the update does not depend on the common level.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Slow", url, "usecommon=\"false\" updatelevel=\"100\""))));
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Recycled", "http://r.test/"))));
    TreeFixture f(folder.Path());
    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    // The inner wait is short and sits inside the pump's condition, so this thread goes on
    // handling messages between the tries.
    ASSERT_TRUE(testkit::PumpUntil([&] { return server.WaitUntilStalled(10); }, testkit::Patient(20000)));
    ::DeleteFileW((folder / L"feedopml.xml").c_str());
    ::DeleteFileW((folder / L"dustbox.xml").c_str());

    // Destroy holds this thread until the worker is done, so another thread has to let the server
    // go on. The delay gives Destroy time to begin while the fetch still hangs.
    std::thread release([&server] {
        ::Sleep(500);
        server.Release();
    });
    f.Destroy();
    // The thread uses the server by reference and must end before it. No fatal check may stand
    // between its start and this join, because leaving the test with an unjoined thread terminates
    // the process.
    release.join();
    // Only the window is gone; the tree object lives on in the fixture and can still be asked.
    EXPECT_EQ(0u, f.Tree().GetParser().GetLiveWorkerCount());
    EXPECT_TRUE(f.Tree().GetSiteMap().empty());
    EXPECT_TRUE(f.Tree().GetRecycleMap().empty());
    std::string list, recycle;
    // Both files were deleted while the fetch hung, so finding them again proves that the
    // destruction wrote them.
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"feedopml.xml", list));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"dustbox.xml", recycle));
    EXPECT_NE(std::string::npos, list.find("text=\"Slow\""));
    EXPECT_NE(std::string::npos, recycle.find("text=\"Recycled\""));
    EXPECT_EQ(1u, f.frame.window.Count(WM_APP_SELECTIONCLEARED));
}

TEST(FeedTreeWindow, ClearAtEndLeavesAnEmptyRecycleBox)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Kept", "http://k.test/", "itemfileid=\"kept\""))));
    // The recycled feed sits inside a folder, so clearing has to reach nested feeds as well.
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile("<outline text=\"Old\">" +
                                                          FeedOutline("Gone", "http://g.test/", "itemfileid=\"gone\"") +
                                                          "</outline>")));
    ASSERT_TRUE(folder.WriteFile(L"kept.xml", "<sitedata/>"));
    ASSERT_TRUE(folder.WriteFile(L"gone.xml", "<sitedata/>"));
    TreeFixture f(folder.Path(), false);
    // Set before the tree loads, and in any case needed before Destroy, which does the clearing.
    f.option.SetClearRecycleBoxAtEnd(TRUE);
    f.Tree().LoadTree();
    f.Destroy();
    std::string recycle;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"dustbox.xml", recycle));
    // The file itself must still be there and readable, just without any entry left in it.
    EXPECT_EQ(std::string::npos, recycle.find("outline")) << recycle;
    // Clearing also deletes the item file named by the recycled feed's itemfileid, while that of
    // the listed feed stays.
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"gone.xml"));
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"kept.xml"));
}
