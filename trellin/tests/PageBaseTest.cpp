/*
 * Exercises a page through its working life: reading and writing its common attributes, turning
 * scenes into marquee items, and refreshing on a worker thread. The first tests call CPageInfo
 * directly on the test thread. The refresh tests call StartRefresh with a CTestOwner and wait for
 * the message the worker posts, whose wParam is 1 for success and 0 for failure. Whether a
 * repeated refresh goes to the server depends on the owner's cache and the key of the category
 * holding the page. Tests that start a second refresh clear the recorded messages first, because
 * they read the result from the front of that record.
 */
#include <gtest/gtest.h>
#include "PageTestSupport.h"
#include "TestOwner.h"
#include <page/Category.h>
#include <page/PageInfo.h>
#include <LoopbackHttpServer.h>
#include <MessagePump.h>
#include <Patience.h>
#include <TempFolder.h>

#include <time.h>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CFilter;
using tolmarch::trellin::CFilterGroup;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CScene;
using tolmarch::trellin::marqueewnd::CMarqueeItem;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;
using trellintest::CTestOwner;
using trellintest::Element;
using trellintest::Xml;

namespace {

// Has to equal the message number the worker posts; with another value the refresh tests would
// wait in vain.
const UINT kRefreshed = WM_APP + 2;

// Saves the common attributes into an element that is created for this call and never attached to
// its document, then returns the XML as one string. Tests search it for attribute text.
std::string Saved(CPageInfo& page)
{
    IXMLDOMDocumentPtr doc = trellintest::Document("<x/>");
    IXMLDOMElementPtr element = doc->createElement(L"page");
    EXPECT_TRUE(page.SaveCommon(element));
    return Xml(element);
}

// Two scenes, which a refresh numbers from 0, so the scene at index 1 has number 1.
const char kScenes[] = "<page><scene><title>one</title><text>first</text></scene>"
                       "<scene><title>two</title><text>second</text></scene></page>";

} // namespace

// Loads each attribute string into a new page, checks the getters, then saves and looks for one
// piece that must be there and one that must not. Words match in any case: PAUSE reads as 0 and is
// saved as pause. Unknown words fall back to the defaults, so stop gives method 1 and sometimes
// gives seam 0, and a refresh of -1 reads as 0.
TEST(PageBase, CommonAttributesReadAndWriteAsTable)
{
    struct Row
    {
        const char* attributes;
        // In these rows method is 0 for pause, 1 for flows and 2 for none; direction is 0 for left
        // and 1 for up; seam is 0 for break and 1 for endless.
        int method, direction, seam, refresh, titleMaxChar;
        // A target of _TOP loads as an empty string and is not saved, while a name such as news is
        // kept.
        const char* linkTarget;
        const char* written;   // pieces the saved element holds
        const char* absent;    // a piece it must not hold
    };
    // Method, direction, seam and pauseTime are saved even at their defaults, but refresh and
    // titleMaxChar only when they differ: titleMaxChar 20 is left out and 0 is written. Colours
    // are saved as lower-case hex, so red becomes #ff0000, and a colour that cannot be read is
    // dropped.
    const Row rows[] = {
        {"", 1, 0, 0, 0, 20, "", "method=\"flows\" direction=\"left\" seam=\"break\" pauseTime=\"3500\"", "titleMaxChar"},
        {"method='PAUSE' direction='Up' seam='endless'", 0, 1, 1, 0, 20, "", "method=\"pause\"", "refresh"},
        {"method='stop'", 1, 0, 0, 0, 20, "", "method=\"flows\"", "linktarget"},
        {"method='none' seam='less'", 2, 0, 1, 0, 20, "", "seam=\"endless\"", "titleMinWidth"},
        {"seam='sometimes' refresh='-1'", 1, 0, 0, 0, 20, "", "seam=\"break\"", "refresh"},
        {"refresh='30' titleMaxChar='0'", 1, 0, 0, 30, 0, "", "refresh=\"30\"", "titleMaxWidth"},
        {"titleMaxChar='0'", 1, 0, 0, 0, 0, "", "titleMaxChar=\"0\"", "background="},
        {"linktarget='_TOP'", 1, 0, 0, 0, 20, "", "pauseTime", "linktarget"},
        {"linktarget='news'", 1, 0, 0, 0, 20, "news", "linktarget=\"news\"", "bgcolor"},
        {"bgcolor='red' fgcolor='#00FF00'", 1, 0, 0, 0, 20, "", "bgcolor=\"#ff0000\" fgcolor=\"#00ff00\"", "refresh"},
        {"bgcolor='nonsense'", 1, 0, 0, 0, 20, "", "method", "bgcolor"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.attributes);
        CPageInfo page;
        // A row that fails to load ends the test here, since the getters would then show nothing
        // about the row.
        ASSERT_TRUE(page.LoadCommon(Element(std::string("<page ") + row.attributes + "/>")));
        EXPECT_EQ(row.method, page.GetMethod());
        EXPECT_EQ(row.direction, page.GetDirection());
        EXPECT_EQ(row.seam, page.GetSeam());
        EXPECT_EQ(row.refresh, page.GetRefresh());
        EXPECT_EQ(row.titleMaxChar, page.GetTitleMaxChar());
        EXPECT_EQ(CString(row.linkTarget), page.GetLinkTarget());
        const std::string saved = Saved(page);
        EXPECT_NE(std::string::npos, saved.find(row.written)) << saved;
        EXPECT_EQ(std::string::npos, saved.find(row.absent)) << saved;
    }
}

// The filters arrive in the order title, out, in and one without a target. The last two share a
// group, which therefore holds 2. Saving follows the groups and not the order of arrival: the
// shared group comes first, then out, then title, so glow precedes startX and startX precedes
// opacity.
TEST(PageBase, FiltersGoToTheGroupOfTheirTargetAndListsKeepTheirOrder)
{
    CPageInfo page;
    ASSERT_TRUE(page.LoadCommon(Element("<page><filter target='title'><alpha opacity='5'/></filter>"
                                        "<filter target='out'><alpha startX='0'/></filter>"
                                        "<filter target='in'><glow/></filter><filter><blur/></filter></page>")));
    EXPECT_EQ(1, page.GetFilterGroup(L"title")->GetCount());
    EXPECT_EQ(1, page.GetFilterGroup(L"out")->GetCount());
    EXPECT_EQ(2, page.GetFilterGroup(L"")->GetCount());
    const std::string saved = Saved(page);
    EXPECT_LT(saved.find("glow"), saved.find("startX"));
    EXPECT_LT(saved.find("startX"), saved.find("opacity"));

    // The numbers make the order readable: adding a and c and then inserting b at index 1 gives 1,
    // 2, 3.
    CScene a, b, c;
    a.SetNumber(1);
    b.SetNumber(2);
    c.SetNumber(3);
    EXPECT_TRUE(page.AddSource(a));
    EXPECT_TRUE(page.AddSource(c));
    EXPECT_TRUE(page.InsertSource(1, b));
    // With three sources, index 4 lies beyond the end; the insertion is refused and the list keeps
    // its three entries.
    EXPECT_FALSE(page.InsertSource(4, b));
    EXPECT_EQ(2, page.GetSource(1).GetNumber());
    // An index past the end gives a scene numbered 0, which none of the three sources has, instead
    // of failing.
    EXPECT_EQ(0, page.GetSource(3).GetNumber());
    EXPECT_FALSE(page.RemoveSource(3));
    EXPECT_TRUE(page.RemoveSource(0));
    EXPECT_EQ(2, page.GetSourceCount());
    CString address, target;
    // The scene count is one past the last valid index, so there is no scene that could hold a
    // link.
    EXPECT_FALSE(page.GetLinkAt(page.GetSceneCount(), FALSE, 0, 0, address, target));
    // Relative addresses are resolved against this base and absolute ones come back unchanged. A
    // null address gives an empty string, not the base itself.
    page.SetBaseURL(L"http://127.0.0.1/dir/");
    EXPECT_EQ(CString(L"http://127.0.0.1/dir/a.html"), page.CombineURL(L"a.html"));
    EXPECT_EQ(CString(L"http://localhost/b"), page.CombineURL(L"http://localhost/b"));
    EXPECT_EQ(CString(), page.CombineURL(NULL));
}

// Sets up owner, page and scene from each row and checks what ConfigureItem derives from all
// three. The owner's scroll mode outranks the page's method unless it is -1: in the last row the
// page says pause (0), the window says flows (1), and the item gets flowing values.
TEST(PageBase, ConfigureItemAsTable)
{
    struct Row
    {
        const char* name;
        // The level selects the speed within a method and direction, as in pause left, where level
        // 1 gives 0.8 and level 5 gives 0.2. Level 0 leaves the item's default speed. Quality 0
        // drops the fades.
        int windowMode, method, direction, level, quality;
        // Gives the page an out filter whose alpha starts at 95. In the pausing rows with quality
        // 1 this appears as a fade-in, 20 wide when moving left and 4 when moving up.
        bool pageOutAlpha95;
        bool scrollFade;
        // Mode is 4 for left, 1 for up and 0 for none. Pausing keeps the page's 1234 and flowing
        // uses 0. For none chosen by the page, the show time is the full 1234 and the pause time a
        // quarter of it, 308 in integer division. When the window chooses none, the page's time is
        // ignored and 3500 gives 3500 and 875.
        int mode, pauseTime, pausePos, showTime;
        double speed;
        int fadeInWidth, fadeOutWidth;
        double fadeInStep;
        // Counts only as zero or not zero: the check compares it with whether the item has any
        // speed keys. The rows that pause while moving left are the ones that have them.
        size_t ramps;   // speed keys present
    };
    // Read from a new item and not written as a number, so rows where ConfigureItem leaves the
    // speed alone stay right if the default changes.
    const double kDefault = CMarqueeItem().GetSpeed();
    const Row rows[] = {
        {"pause left", -1, 0, 0, 1, 1, false, false, 4, 1234, 0, CMarqueeItem().GetShowTime(), 0.8, 0, 0, 0, 1},
        {"pause left, fade-in from the out group", -1, 0, 0, 5, 1, true, false, 4, 1234, 0,
         CMarqueeItem().GetShowTime(), 0.2, 20, 0, 0.05, 1},
        {"quality 0 keeps no fades", -1, 0, 0, 5, 0, true, false, 4, 1234, 0, CMarqueeItem().GetShowTime(), 0.2, 0,
         0, 0, 1},
        {"pause up", -1, 0, 1, 2, 1, true, false, 1, 1234, -1, CMarqueeItem().GetShowTime(), 0.02, 4, 0, 0.13, 0},
        {"flows left", -1, 1, 0, 3, 1, false, false, 4, 0, 0, CMarqueeItem().GetShowTime(), 0.055, 0, 0, 0, 0},
        {"flows up, level 0 keeps the default speed", -1, 1, 1, 0, 1, false, false, 1, 0, -1,
         CMarqueeItem().GetShowTime(), kDefault, 0, 0, 0, 0},
        {"none by the page", -1, 2, 0, 3, 1, true, false, 0, 1234 / 4, CMarqueeItem().GetPausePos(), 1234, kDefault,
         0, 0, 0.035, 0},
        {"none by the window", 2, 0, 0, 3, 1, false, true, 0, 875, CMarqueeItem().GetPausePos(), 3500, kDefault, 0,
         0, 0.035, 0},
        {"window mode flows over a pause page", 1, 0, 0, 4, 1, false, false, 4, 0, 0, CMarqueeItem().GetShowTime(),
         0.038, 0, 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CTestOwner owner;
        owner.m_nScrollMode = row.windowMode;
        owner.m_nQuality = row.quality;
        owner.m_bScrollFade = row.scrollFade;
        CPageInfo page;
        // Scroll mode, quality and fade setting reach ConfigureItem through the owner, so the page
        // must have it before the call below.
        page.SetOwner(&owner);
        page.SetMethod(row.method);
        page.SetDirection(row.direction);
        // The same in each row, so an expected 0 or 875 shows that the value was dropped or
        // replaced, not that it was missing.
        page.SetPauseTime(1234);
        if (row.pageOutAlpha95)
        {
            CFilterGroup out(L"out");
            CFilter alpha;
            alpha.SetName(L"Alpha");
            alpha.AddArgument(L"startX", L"95");
            out.Add(alpha);
            page.SetFilterGroup(L"out", out);
        }
        CScene scene;
        scene.SetNumber(7);
        scene.SetLoop(3);
        scene.SetScrollLevel(row.level);
        CMarqueeItem item;
        ASSERT_TRUE(page.ConfigureItem(&scene, &item));
        EXPECT_EQ(7, item.GetId());
        EXPECT_EQ(3, item.GetLoop());
        EXPECT_EQ(row.mode, item.GetMode());
        EXPECT_EQ(row.pauseTime, item.GetPauseTime());
        EXPECT_EQ(row.pausePos, item.GetPausePos());
        EXPECT_EQ(row.showTime, item.GetShowTime());
        EXPECT_DOUBLE_EQ(row.speed, item.GetSpeed());
        EXPECT_EQ(row.fadeInWidth, item.GetFadeInWidth());
        EXPECT_DOUBLE_EQ(row.fadeInStep, item.GetFadeInStep());
        EXPECT_EQ(row.fadeOutWidth, item.GetFadeOutWidth());
        EXPECT_EQ(row.ramps > 0, !item.GetSpeedKeys().empty());
    }
    CPageInfo page;
    EXPECT_FALSE(page.ConfigureItem(NULL, NULL));
}

// An unset scene colour takes the page's, and an unset title colour takes whatever the scene ended
// up with. With the scene at 9,9,9 and no title colour both are 9,9,9; a title colour of 7,7,7
// changes the title alone.
TEST(PageBase, ItemColoursFallBackFromTitleToSceneToPage)
{
    CPageInfo page;
    page.SetBgColor(RGB(1, 2, 3));
    struct Row
    {
        // The value -1 stands for a colour that is not set.
        COLORREF sceneBg, titleBg;
        COLORREF text, title;
    };
    const Row rows[] = {
        {(COLORREF)-1, (COLORREF)-1, RGB(1, 2, 3), RGB(1, 2, 3)},
        {RGB(9, 9, 9), (COLORREF)-1, RGB(9, 9, 9), RGB(9, 9, 9)},
        {RGB(9, 9, 9), RGB(7, 7, 7), RGB(9, 9, 9), RGB(7, 7, 7)},
    };
    for (const Row& row : rows)
    {
        CScene scene;
        scene.SetBgColor(row.sceneBg);
        scene.GetTitle()->SetBgColor(row.titleBg);
        CMarqueeItem item;
        // The page has no owner here; the colours are filled in all the same.
        page.ConfigureItem(&scene, &item);
        EXPECT_EQ(row.text, item.GetTextBkColorRef());
        EXPECT_EQ(row.title, item.GetTitleBkColorRef());
    }
}

// Follows one successful refresh from a file address to the posted message, then checks the items,
// the scenes and the cache entry it left behind.
TEST(PageBase, TheWorkerPostsItemsForAFilePageDocument)
{
    CTestOwner owner;
    owner.m_nQuality = 2;
    owner.m_folder.WriteFile(L"page.xml", kScenes);
    CCategory category;
    category.SetName(L"files");
    category.SetPageXml(trellintest::FileUrl(owner.m_folder / L"page.xml").c_str());
    CPageInfo fresh;
    category.SetPage(&fresh);
    // Everything below uses the pointer the category returns, and the worker's lParam has to be
    // this same pointer.
    CPageBase* pPage = category.GetPage();
    ASSERT_TRUE(pPage->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed));
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    EXPECT_EQ((LPARAM)pPage, owner.Messages()[0].lParam);
    // The item list is shared with the worker, so it is read with the page locked.
    pPage->Lock();
    EXPECT_EQ(2, pPage->GetMarqueeItems().GetCount());
    pPage->Unlock();
    EXPECT_EQ(16, pPage->GetInterval());
    EXPECT_EQ(2, pPage->GetSceneCount());
    EXPECT_EQ(1, pPage->GetScene(1).GetNumber());
    // The scenes went to the cache under the category's key, for 600 seconds with refresh 0.
    CString file;
    __int64 stored = 0, expires = 0;
    ASSERT_TRUE(owner.m_cache.Find(category.GetCacheKey(), FALSE, file, stored, expires));
    EXPECT_EQ(600, expires - stored);
    EXPECT_TRUE(CPageBase::HasCachedScenes(file));
    // Stopping succeeds even though the refresh has already reported its end.
    EXPECT_TRUE(pPage->StopRefresh());
}

// A failed refresh still posts, so a waiting window always hears of the end. The document breaks
// off inside an open scene; the page then has no scenes and keeps the reason as its error text.
TEST(PageBase, AParseErrorPostsZeroWithTheReason)
{
    CTestOwner owner;
    owner.m_folder.WriteFile(L"broken.xml", "<page><scene>");
    CCategory category;
    category.SetPageXml(trellintest::FileUrl(owner.m_folder / L"broken.xml").c_str());
    CPageInfo fresh;
    category.SetPage(&fresh);
    CPageBase* pPage = category.GetPage();
    ASSERT_TRUE(pPage->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed));
    EXPECT_EQ(0u, owner.Messages()[0].wParam);
    EXPECT_FALSE(pPage->GetErrorText().IsEmpty());
    EXPECT_EQ(0, pPage->GetSceneCount());

    // No page document at all: 0 too.
    owner.ClearMessages();
    category.SetPageXml(trellintest::FileUrl(owner.m_folder / L"missing.xml").c_str());
    // The page is set again for the second case and fetched anew from the category; pPage is not
    // used beyond this point.
    category.SetPage(&fresh);
    ASSERT_TRUE(category.GetPage()->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed));
    EXPECT_EQ(0u, owner.Messages()[0].wParam);
}

// StopRefresh has to end a worker that hangs in a download, do so within a time limit, and leave
// no message behind.
TEST(PageBase, StoppingDuringAStalledDownloadPostsNothing)
{
    LoopbackHttpServer server;
    // The padding makes the body far longer than the part sent before the stall, so the worker is
    // still waiting for data when it is stopped.
    HttpResponse slow = HttpResponse::Text(200, std::string(kScenes) + std::string(5000, ' '));
    slow.stallAfter = 30;
    server.Route("/page.xml", slow);
    CTestOwner owner;
    CCategory category;
    category.SetPageXml(server.Url("/page.xml").c_str());
    CPageInfo fresh;
    category.SetPage(&fresh);
    CPageBase* pPage = category.GetPage();
    ASSERT_TRUE(pPage->StartRefresh(&owner));
    // Only after this is the worker known to be inside the download; an earlier stop might catch
    // it before its request.
    ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(20000)));
    // Opened before the stop, while the id still names the worker, because GetThreadId gives 0
    // afterwards. SYNCHRONIZE is the right that waiting on the handle needs.
    HANDLE hWorker = OpenThread(SYNCHRONIZE, FALSE, pPage->GetThreadId());
    ASSERT_TRUE(hWorker != NULL);
    // Tick counts are unsigned, so the difference below stays correct even if the counter wraps in
    // between.
    const DWORD start = GetTickCount();
    EXPECT_TRUE(pPage->StopRefresh());
    EXPECT_LT(GetTickCount() - start, testkit::Patient(3000));
    // Once the worker is gone, whatever it posted is queued: handling the queue shows it all.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hWorker, testkit::Patient(5000)));
    CloseHandle(hWorker);
    testkit::PumpPending();
    EXPECT_EQ(0u, owner.Count(kRefreshed));
    // The reply is let go only after the checks; released earlier, the worker could have ended by
    // finishing its download.
    server.Release();
    EXPECT_EQ(0u, pPage->GetThreadId());   // the worker has ended, not merely been told to
}

// Three refreshes make one request in total: the first fills the cache, and the next two still
// post 1 and deliver the scene without asking the server.
TEST(PageBase, ACachedReloadMakesNoRequest)
{
    LoopbackHttpServer server;
    server.Route("/server", HttpResponse::Text(200, "<scene><title>s</title><text>t</text></scene>"));
    CTestOwner owner;
    CCategory category;
    category.SetName(L"cached");
    CPageInfo page;
    CScene source;
    source.SetSourceURL(server.Url("/server").c_str());
    page.AddSource(source);
    category.SetPage(&page);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        // Messages()[0] must be the message of this round, so the one from the round before has to
        // go.
        owner.ClearMessages();
        ASSERT_TRUE(category.GetPage()->StartRefresh(&owner));
        ASSERT_TRUE(owner.WaitFor(kRefreshed));
        EXPECT_EQ(1u, owner.Messages()[0].wParam);
        EXPECT_EQ(1, category.GetPage()->GetSceneCount());
        EXPECT_EQ(1u, server.RequestCount("/server"));
    }
    // With the cache off, the entry from the earlier rounds is not used and the request count
    // rises from 1 to 2.
    owner.m_bCacheEnabled = FALSE;
    owner.ClearMessages();
    ASSERT_TRUE(category.GetPage()->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed));
    EXPECT_EQ(2u, server.RequestCount("/server"));
}

// Restarts the refresh for at least three seconds while this thread reads the page as a window
// would. Scene and item counts can agree in each read only if the worker replaces both lists
// within one hold of the page lock.
TEST(PageBase, ReadersUnderThePageLockNeverSeeAHalfBuiltRefresh)
{
    LoopbackHttpServer server;
    std::string reply = "<scenes>";
    for (int i = 0; i < 12; ++i)
        reply += "<scene><title>s" + std::to_string(i) + "</title><text>t</text></scene>";
    reply += "</scenes>";
    server.Route("/many", HttpResponse::Text(200, reply));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CPageInfo page;
    CScene source;
    source.SetSourceURL(server.Url("/many").c_str());
    page.AddSource(source);
    int refreshes = 0;
    int reads = 0;
    const DWORD until = GetTickCount() + 3000;
    while (GetTickCount() < until || refreshes < 3)
    {
        // The first pass starts a refresh at once; later passes wait until the running one has
        // posted.
        if (owner.Count(kRefreshed) > 0 || refreshes == 0)
        {
            owner.ClearMessages();
            ASSERT_TRUE(page.StartRefresh(&owner));
            ++refreshes;
        }
        // The window's reading: scenes and items belong to one refresh, whole or not at all.
        page.Lock();
        const int scenes = page.GetSceneCount();
        const int items = page.GetMarqueeItems().GetCount();
        page.Unlock();
        EXPECT_TRUE(scenes == 0 || scenes == 12) << scenes;
        EXPECT_EQ(scenes, items);
        // Read after the lock is released, so a refresh may have come in between. The last of the
        // twelve scenes has number 11, and 0 means that the index was not filled.
        const CScene last = page.GetScene(11);
        EXPECT_TRUE(last.GetNumber() == 0 || last.GetNumber() == 11);
        ++reads;
        // Posted messages reach the owner only when the queue is handled; without this the count
        // would stay 0 and no second refresh would start.
        testkit::PumpPending();
        // Ends the loop if refreshes stop reporting, so that the count check below fails instead
        // of the test hanging.
        if (GetTickCount() > until + testkit::Patient(30000))
            break;
    }
    EXPECT_GE(refreshes, 3);
    EXPECT_TRUE(page.StopRefresh());
    EXPECT_EQ(0u, page.GetThreadId());
}

// A page's scene file goes with the page unless it belongs to the cache. The second half also
// checks that a refresh served from the cache leaves the entry's stored and expiry times alone, so
// reloading does not extend its life.
TEST(PageBase, AnUncachedPageRemovesItsSceneFileAndACachedReloadKeepsTheEntryAsItWas)
{
    CTestOwner owner;
    owner.m_folder.WriteFile(L"scenes.dat", "<scenes/>");
    const std::wstring file = owner.m_folder / L"scenes.dat";
    {
        // The block ends the page's life before the check that its file is gone.
        CPageInfo page;
        page.SetFileName(file.c_str());
    }
    EXPECT_FALSE(testkit::TempFolder::Exists(file));

    LoopbackHttpServer server;
    server.Route("/s", HttpResponse::Text(200, "<scene><title>s</title></scene>"));
    CCategory category;
    category.SetName(L"kept");
    CPageInfo page;
    CScene source;
    source.SetSourceURL(server.Url("/s").c_str());
    page.AddSource(source);
    category.SetPage(&page);
    ASSERT_TRUE(category.GetPage()->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed));
    CString name;
    __int64 stored = 0, expires = 0;
    ASSERT_TRUE(owner.m_cache.Find(category.GetCacheKey(), FALSE, name, stored, expires));
    // The clock moves past the stored second: an entry written again would show another time.
    const DWORD waitStart = GetTickCount();
    // Times are whole seconds, so this normally takes about one second. The limit covers a clock
    // that does not advance, which the check after the loop then reports.
    while (_time64(nullptr) <= stored && GetTickCount() - waitStart < testkit::Patient(5000))
        Sleep(10);
    ASSERT_GT(_time64(nullptr), stored);
    owner.ClearMessages();
    ASSERT_TRUE(category.GetPage()->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed));
    CString again;
    __int64 stored2 = 0, expires2 = 0;
    ASSERT_TRUE(owner.m_cache.Find(category.GetCacheKey(), FALSE, again, stored2, expires2));
    EXPECT_EQ(stored, stored2);
    EXPECT_EQ(expires, expires2);
    // One request for two refreshes shows that the second was really served from the cache.
    EXPECT_EQ(1u, server.RequestCount("/s"));
    // A cached page keeps its file when it goes.
    category.SetPage(NULL);
    EXPECT_TRUE(testkit::TempFolder::Exists((const wchar_t*)again));
}
