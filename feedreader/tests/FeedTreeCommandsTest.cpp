// The site tree's commands with their dialogs and message boxes answered: registration, import,
// properties, names, mark read, the recycle box and the clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <map>
#include <thread>

#include "DialogAnswerer.h"
#include "LoopbackHttpServer.h"
#include "LoweredImportCap.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PluginResources.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"
#include "WindowFinder.h"

using namespace sitetree;

namespace {

// Copies unit by unit, so the result is right for ASCII text only. The test addresses, store ids
// and trace texts passed to it are ASCII.
std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

// The title carries escaped markup, so a test can see the tags dropped: it expects "Fresh feed".
// "Two" is the later item but stands second here, which lets a test tell the store's order from
// the feed's.
const char kRss[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Fresh &lt;b&gt;feed&lt;/b&gt;</title>"
    "<link>http://fresh.test/</link><item><title>One</title><link>http://fresh.test/1</link>"
    "<pubDate>Mon, 01 Jun 2020 10:00:00 GMT</pubDate></item><item><title>Two</title><link>http://fresh.test/2</link>"
    "<pubDate>Tue, 02 Jun 2020 10:00:00 GMT</pubDate></item></channel></rss>";

std::wstring Caption(HWND box)
{
    // Holds up to 255 characters and the terminator. It starts empty, so a window without a
    // caption gives an empty string.
    wchar_t buf[256] = L"";
    ::GetWindowTextW(box, buf, 256);
    return buf;
}

// WM_SETTEXT is sent, not posted, so the text needs to live only until the call returns.
void SetText(HWND box, int id, const std::wstring& text)
{
    ::SendMessageW(::GetDlgItem(box, id), WM_SETTEXT, 0, (LPARAM)text.c_str());
}

// The file name box of a file dialog, in either of its layouts; NULL in any other box.
HWND FileNameBox(HWND box)
{
    HWND name = ::GetDlgItem(box, 0x47c);
    if (name == NULL)
        name = ::GetDlgItem(box, 0x480);
    // Callers take NULL to mean that the box is not the file dialog, and answer it as an ordinary
    // message box.
    return name;
}

// Sends the tree its export command, whose file dialog the caller answers. Should the dialog not
// take the name, it is cancelled rather than left open.
void SendExportCommand(TreeFixture& f)
{
    // Written by this thread and read by the watchdog, hence atomic.
    std::atomic<bool> done(false);
    // Taken here because inside the lambda the call would give the watchdog's own thread, which
    // owns none of the dialogs.
    const DWORD thread = ::GetCurrentThreadId();
    // The export command does not return while its file dialog is up, so this thread could not
    // cancel a stuck one. A second thread watches the clock and does it.
    std::thread watchdog([&] {
        const DWORD end = ::GetTickCount() + testkit::Patient(20000);
        while (!done && ::GetTickCount() < end)
            ::Sleep(50);
        // The loop ends either because the command returned or because time ran out; only the
        // second case has boxes to cancel.
        if (!done) {
            for (HWND box : testkit::FindTopLevelWindows(L"#32770", L"", thread))
                ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
    });
    // Returns once the dialog has been answered or cancelled and the command has run to its end.
    f.Tree().SendMessage(WM_COMMAND, ID_EXPORT_OPML, 0);
    // Ends the watchdog's loop at its next look, at most about 50 ms later. The join must come
    // before the function returns: the lambda uses these locals by reference, and destroying a
    // thread that is still joinable ends the program.
    done = true;
    watchdog.join();
}

} // namespace

// Runs the registration command twice on one tree: first with the dialog left as it opens, then
// with an address and a list file filled in. The order of the folder's children afterwards shows
// where each new entry was put and in which sequence.
TEST(FeedTreeCommands, RegistrationDialog)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, kRss));
    testkit::TempFolder folder;
    // "Old" lies inside "Dir", so selecting the feed shows that registration goes into its parent
    // folder and not into the list root.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile("<outline text=\"Dir\">" + FeedOutline("Old", "http://old.test/") +
                                                           "</outline>")));
    // The head's title becomes the name of the folder that holds the imported feeds.
    ASSERT_TRUE(folder.WriteFile(L"import.opml", OpmlFile(FeedOutline("Imported", "http://imported.test/"),
                                                           "<head><title>Their list</title></head>")));
    TreeFixture f(folder.Path());

    // OK at once: "http://" and no path do nothing.
    {
        testkit::DialogAnswerer answer(IDOK);
        f.Tree().SendMessage(WM_COMMAND, ID_REGISTER_SITE, 0);
        // One box is the registration dialog itself; a second would be an error message, which an
        // untouched dialog must not bring up.
        EXPECT_EQ(1u, answer.Count());
    }
    EXPECT_EQ(1u, f.Tree().GetSiteMap().size());
    EXPECT_EQ(0u, server.RequestCount());

    // A URL and a list both: the feed lands first in the selected feed's folder, then the import.
    f.Ctrl().SelectItem(f.Find(L"Old"));
    // Blanks, a tag and a line break around the address, as a careless paste may bring. The check
    // of GetFeedUrl below expects the bare address.
    const std::wstring url = L"  " + server.Url("/feed") + L"<br>\r\n ";
    ::DeleteFileW((folder / L"feedopml.xml").c_str());
    {
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            // Any other box is simply confirmed so that the test cannot hang; the count of 1 below
            // then shows that none came.
            if (Caption(box) != L"Regist RSS/ATOM feed")
                return IDOK;
            // Control 201 takes the feed's address and control 299 the path of the list to import.
            SetText(box, 201, url);
            SetText(box, 299, folder / L"import.opml");
            return IDOK;
        });
        f.Tree().SendMessage(WM_COMMAND, ID_REGISTER_SITE, 0);
        EXPECT_EQ(1u, answer.Count());
    }
    HTREEITEM dir = f.Find(L"Dir");
    // Each newcomer goes to the front of the folder: "Fresh feed" is put before "Old", then the
    // import's folder before both.
    EXPECT_EQ((std::vector<std::wstring>{ L"Their list", L"Fresh feed", L"Old" }), f.Children(dir));
    CFeedSite* fresh = f.Tree().FindSite(f.Find(L"Fresh feed"));
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(server.Url("/feed"), std::wstring(fresh->GetFeedUrl()));
    // The store's id is derived from the address, so the same address leads to the same file name.
    EXPECT_EQ(CFeedTreeBookmarkWindow::MakeItemFileId(fresh->GetFeedUrl()), fresh->GetItemFileId());
    std::vector<CFeedItem> stored;
    CSaveItemLoader loader;
    // The store is the id with ".xml" added, beside the list file.
    loader.Load((folder / (std::wstring(fresh->GetItemFileId().GetString()) + L".xml")).c_str(), &stored);
    ASSERT_EQ(2u, stored.size());
    // The feed gives "One" and then "Two"; the store has the later dated "Two" first.
    EXPECT_EQ(L"Two", std::wstring(stored[0].GetTitle()));
    // The list file was deleted before the command, so its presence shows that the command saved
    // the list.
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"feedopml.xml"));
    // "Old", "Fresh feed" and "Imported".
    EXPECT_EQ(3u, f.Tree().GetSiteMap().size());
}

// Calls RegisterSite directly with an address already in the list, one the server does not have
// and one that answers with a page instead of a feed. Each must return false, show one error box
// and leave the number of feeds as it was.
TEST(FeedTreeCommands, RegistrationRefusals)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, kRss));
    server.Route("/html", testkit::HttpResponse::Text(200, "<html><body>no feed</body></html>"));
    const std::string feedUrl = Narrow(server.Url("/feed"));
    testkit::TempFolder folder;
    // "Known" has the very address of the first case, which makes that case a duplicate.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Known", feedUrl) + "<outline text=\"Dir\"/>")));
    TreeFixture f(folder.Path());
    struct Case {
        std::wstring url;
        const wchar_t* message;
    } cases[] = {
        { server.Url("/feed"), L"This Feed URL is already registered." },
        { server.Url("/missing"), L"Feed URL registration failed.\r\nPlease redo once again." },
        { server.Url("/html"), L"Feed URL registration failed.\r\nPlease redo once again." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.url));
        // Selected anew for each case, because the duplicate case moves the selection away and the
        // check at the end of the loop depends on where it started.
        f.Ctrl().SelectItem(f.Find(L"Dir"));
        testkit::DialogAnswerer answer(IDOK);
        EXPECT_FALSE(f.Tree().RegisterSite(c.url.c_str(), f.Find(L"Dir")));
        ASSERT_EQ(1u, answer.Count());
        EXPECT_EQ(L"Corvana RSS Reader Error", answer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(c.message));
        EXPECT_EQ(1u, f.Tree().GetSiteMap().size());
        // A duplicate selects the feed that already has the address, to show the user where it is;
        // a failed fetch leaves the selection on "Dir".
        EXPECT_EQ(c.url == server.Url("/feed") ? f.Find(L"Known") : f.Find(L"Dir"), f.Ctrl().GetSelectedItem());
    }

    // Not a URL by message: ignored without a word.
    CString words(L"plain words");
    testkit::DialogAnswerer answer(IDOK);
    // The message carries a pointer to a CString in its LPARAM. SendMessage returns after the
    // handling, so a local string will do.
    f.Tree().SendMessage(WM_APP_REGISTERFEED, 0, (LPARAM)&words);
    // A null pointer is ignored like text that is no address.
    f.Tree().SendMessage(WM_APP_REGISTERFEED, 0, 0);
    EXPECT_EQ(0u, answer.Count());
}

// A recycled feed and a new subscription to the same address share one store file. Emptying the
// recycle box must then drop the recycled entry but spare the file, since a feed in the list still
// uses it.
TEST(FeedTreeCommands, RecycledFeedSubscribedAgainKeepsItsStore)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/feed", testkit::HttpResponse::Text(200, kRss));
    const std::wstring url = server.Url("/feed");
    const CString id = CFeedTreeBookmarkWindow::MakeItemFileId(url.c_str());
    testkit::TempFolder folder;
    // The recycled entry gets the id that the address yields, so that the new subscription is
    // bound to meet the same file. There is no list file, so the tree starts without
    // subscriptions.
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Recycled", Narrow(url), "itemfileid=\"" +
                                                                                               Narrow(id.GetString()) + "\""))));
    TreeFixture f(folder.Path());
    CString message(url.c_str());
    f.Tree().SendMessage(WM_APP_REGISTERFEED, 0, (LPARAM)&message);
    ASSERT_EQ(1u, f.Tree().GetSiteMap().size());
    const std::wstring store = folder / (std::wstring(id.GetString()) + L".xml");
    // Without this the last check would say nothing: the store has to exist before the box is
    // emptied.
    ASSERT_TRUE(testkit::TempFolder::Exists(store));
    f.Tree().SendMessage(WM_COMMAND, ID_CLEAR_RECYCLE_BOX, 0);
    EXPECT_TRUE(f.Tree().GetRecycleMap().empty());
    EXPECT_TRUE(testkit::TempFolder::Exists(store));
}

// The dialog offers a few update modes rather than free levels. A stored level of 70 fits none
// exactly and comes back as 50 after OK, although the test changes only the name.
TEST(FeedTreeCommands, PropertiesMapLevelsToModes)
{
    PluginResources resources;
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("F", "http://f.test/",
                                                                        "usecommon=\"false\" updatelevel=\"70\""))));
    TreeFixture f(folder.Path());
    f.Ctrl().SelectItem(f.Find(L"F"));
    // Selecting the feed above may itself send messages to the frame; clearing them makes the
    // later count of WM_APP_SITESELECTED belong to the property command alone.
    f.frame.window.Clear();
    {
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            // Control 209 holds the name; the update mode is left as the dialog set it from the
            // stored level.
            SetText(box, 209, L"Renamed");
            return IDOK;
        });
        f.Tree().SendMessage(WM_COMMAND, ID_SITE_PROPERTY, 0);
        EXPECT_EQ(1u, answer.Count());
    }
    CFeedSite* site = f.Tree().FindSite(f.Find(L"Renamed"));
    ASSERT_NE(nullptr, site);
    EXPECT_EQ(50, site->GetUpdateLevel());
    EXPECT_EQ(1u, f.frame.window.Count(WM_APP_SITESELECTED));
    std::string saved;
    testkit::TempFolder::ReadFile(folder / L"feedopml.xml", saved);
    // Read from the file and not from the tree, to show that OK also saves the list.
    EXPECT_NE(std::string::npos, saved.find("text=\"Renamed\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("updatelevel=\"50\"")) << saved;
}

// A feed whose address is changed in its properties keeps its item store: the labelled item
// stays, and the next update from the new address merges into the same store.
TEST(FeedTreeCommands, AChangedAddressKeepsTheStoreThroughTheNextUpdate)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/moved", testkit::HttpResponse::Text(200, kRss));
    testkit::TempFolder folder;
    // The id "keptstore" is not one made from an address, so an id made afresh from the new
    // address could not be mistaken for it.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile(FeedOutline("F", "http://old.test/feed",
                                                      "itemfileid=\"keptstore\" usecommon=\"false\" updatelevel=\"100\""))));
    {
        CFeedSite owner;
        owner.SetFeedUrl(L"http://old.test/feed");
        std::vector<CFeedItem> items;
        // The label, 2, is what the test follows. The feed served at the new address does not
        // contain this item, so it can only survive by being merged.
        items.push_back(CFeedItem(L"Labelled", L"http://old.test/1", L"d", L"", CFeedItem::StateRead, 2, CFeedEncFile()));
        CSaveItemWriter writer;
        ASSERT_EQ(0, writer.Write(&owner, &items, (folder / L"keptstore.xml").c_str()));
    }
    TreeFixture f(folder.Path());
    HTREEITEM item = f.Find(L"F");
    ASSERT_TRUE(item != NULL);
    f.Ctrl().SelectItem(item);
    const std::wstring moved = server.Url("/moved");
    {
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            // Control 245 holds the feed's address.
            SetText(box, 245, moved);
            return IDOK;
        });
        f.Tree().SendMessage(WM_COMMAND, ID_SITE_PROPERTY, 0);
        EXPECT_EQ(1u, answer.Count());
    }
    // Looked up by the same tree item as before: the change alters the feed in place and does not
    // replace its entry.
    CFeedSite* site = f.Tree().FindSite(item);
    ASSERT_NE(nullptr, site);
    EXPECT_EQ(moved, std::wstring(site->GetFeedUrl().GetString()));
    EXPECT_EQ(L"keptstore", std::wstring(site->GetItemFileId().GetString()));
    std::string saved;
    testkit::TempFolder::ReadFile(folder / L"feedopml.xml", saved);
    EXPECT_NE(std::string::npos, saved.find("itemfileid=\"keptstore\"")) << saved;

    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    // The update runs on worker threads and reports its end by a message to the frame, so this
    // thread has to pump messages while it waits.
    ASSERT_TRUE(testkit::PumpUntil([&] { return f.frame.window.Count(WM_APP_UPDATEFINISHED) >= 1; },
                                   testkit::Patient(60000)));
    // The workers must be done before the request count and the store file are read.
    f.Tree().GetParser().WaitForWorkers();
    // A count of 1 over the whole test also shows that changing the address in the dialog fetched
    // nothing by itself.
    EXPECT_EQ(1u, server.RequestCount()) << "the new address is fetched";
    std::vector<CFeedItem> stored;
    CSaveItemLoader loader;
    ASSERT_EQ(0, loader.Load((folder / L"keptstore.xml").c_str(), &stored));
    // Keyed by title, so the checks do not depend on the order in which the merged items are
    // stored.
    std::map<std::wstring, int> labels;
    for (const CFeedItem& i : stored)
        labels[std::wstring(i.GetTitle().GetString())] = i.GetLabel();
    // The count is asked first because operator[] would add a missing title with label 0; -1 marks
    // an item that is gone.
    EXPECT_EQ(2, labels.count(L"Labelled") ? labels[L"Labelled"] : -1) << "the labelled item survives";
    EXPECT_EQ(1u, labels.count(L"One")) << "the fetched items go into the same store";
    EXPECT_EQ(1u, labels.count(L"Two"));
}

// All cases run on one tree, so each starts from what the one before left: "New", made in the
// second case, is expected in every later row. Changing the order of the cases means changing
// their expected lists.
TEST(FeedTreeCommands, NamesAreCleanedAndEmptyOnesRefused)
{
    PluginResources resources;
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile("<outline text=\"Dir\"/>" + FeedOutline("F", "http://f.test/"))));
    TreeFixture f(folder.Path());
    struct Case {
        const wchar_t* select;
        UINT command;
        std::wstring typed;
        // The texts of the root's children after the case, in tree order. A refused case repeats
        // the list of the case before it.
        std::vector<std::wstring> rootAfter;
        bool refused;
    } cases[] = {
        { L"Dir", ID_NEW_FOLDER, L"   ", { L"Dir", L"F" }, true },
        { L"F", ID_NEW_FOLDER, L"  New  ", { L"Dir", L"F", L"New" }, false },
        { L"Dir", ID_RENAME, L"   ", { L"Dir", L"F", L"New" }, true },
        { L"F", ID_RENAME, L" <b>Bold</b>\r\nname ", { L"Dir", L"Boldname", L"New" }, false },
        { L"Dir", ID_RENAME, L"Folder", { L"Folder", L"Boldname", L"New" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.typed));
        f.Ctrl().SelectItem(f.Find(c.select));
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
            // The error box has no name to fill in, so it is just confirmed.
            if (b.caption == L"Corvana RSS Reader Error")
                return IDOK;
            // The new folder dialog takes the name in control 206, the rename dialog in control
            // 209.
            SetText(box, c.command == ID_NEW_FOLDER ? 206 : 209, c.typed);
            return IDOK;
        });
        f.Tree().SendMessage(WM_COMMAND, c.command, 0);
        // A refusal means two boxes, the dialog and the error. The dialog does not come up again
        // after the error, or there would be a third.
        ASSERT_EQ(c.refused ? 2u : 1u, answer.Count());
        if (c.refused) {
            EXPECT_NE(std::wstring::npos, answer.Boxes()[1].text.find(L"Please type a proper name."));
        }
        EXPECT_EQ(c.rootAfter, f.Children(f.Tree().GetListRoot()));
    }
    // The feed object must carry the cleaned name as well, not just the tree's label.
    EXPECT_EQ(L"Boldname", std::wstring(f.Tree().FindSite(f.Find(L"Boldname"))->GetTitle()));
}

// Marks read from the list root and looks at a feed two folders down, where both the feed's own
// state and the items in its store must change. A feed with nothing unread must be left out, store
// and all.
TEST(FeedTreeCommands, MarkReadReachesEveryDepth)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile("<outline text=\"Top\"><outline text=\"Sub\">" +
                 FeedOutline("Deep", "http://d.test/", "feedstate=\"noread\" noreadnum=\"5\" itemfileid=\"deep\"") +
                 "</outline>" + FeedOutline("Calm", "http://c.test/", "feedstate=\"normal\" itemfileid=\"calm\"") +
                 "</outline>")));
    CFeedSite header;
    // One new and one unread item, since both states have to turn into read. The list claims 5
    // unread for these two, so the count must be set to 0 and not lowered by the number of items
    // changed.
    std::vector<CFeedItem> items(2);
    items[0].SetTitle(L"a");
    items[0].SetState(CFeedItem::StateNew);
    items[1].SetTitle(L"b");
    items[1].SetState(CFeedItem::StateUnread);
    {
        CSaveItemWriter writer;
        ASSERT_EQ(0, writer.Write(&header, &items, (folder / L"deep.xml").c_str()));
    }
    // No valid store, on purpose: had the command loaded and rewritten it, these bytes could not
    // have come through unchanged.
    ASSERT_TRUE(folder.WriteFile(L"calm.xml", "untouched"));
    TreeFixture f(folder.Path());
    f.Ctrl().SelectItem(f.Tree().GetListRoot());
    f.Tree().SendMessage(WM_COMMAND, ID_MARK_SITE_READ, 0);
    CFeedSite* deep = f.Tree().FindSite(f.Find(L"Deep"));
    EXPECT_EQ(0, deep->GetState());
    EXPECT_EQ(0, deep->GetUnreadCount());
    std::vector<CFeedItem> stored;
    CSaveItemLoader loader;
    loader.Load((folder / L"deep.xml").c_str(), &stored);
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ(CFeedItem::StateRead, stored[0].GetState());
    EXPECT_EQ(CFeedItem::StateRead, stored[1].GetState());
    std::string calm;
    testkit::TempFolder::ReadFile(folder / L"calm.xml", calm);
    EXPECT_EQ("untouched", calm);
}

// Answers the question with No and then Yes, checks that the whole branch moved, then empties the
// box and looks at which stores are deleted. The stages build on each other and share one tree.
TEST(FeedTreeCommands, RecycleBoxYesAndNo)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile("<outline text=\"Dir\">" + FeedOutline("A", "http://a.test/", "itemfileid=\"aaa\"") +
                 FeedOutline("B", "http://b.test/") + "<outline text=\"Sub\">" + FeedOutline("C", "http://c.test/") +
                 "</outline></outline>" + FeedOutline("Lone", "http://lone.test/"))));
    ASSERT_TRUE(folder.WriteFile(L"aaa.xml", "<sitedata/>"));
    TreeFixture f(folder.Path());
    // No has to come first: it leaves "Dir" in the list, so the second round can find it and move
    // it.
    for (int answerId : { IDNO, IDYES }) {
        SCOPED_TRACE(answerId);
        ::DeleteFileW((folder / L"feedopml.xml").c_str());
        ::DeleteFileW((folder / L"dustbox.xml").c_str());
        f.Ctrl().SelectItem(f.Find(L"Dir"));
        testkit::DialogAnswerer answer(answerId);
        f.Tree().SendMessage(WM_COMMAND, ID_MOVE_TO_RECYCLE_BOX, 0);
        ASSERT_EQ(1u, answer.Count());
        EXPECT_EQ(L"Confirmation", answer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"\"Dir\"All of the following folders"));
        // Both files were deleted at the start of the round, so they are written after No just as
        // after Yes.
        EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"feedopml.xml"));
        EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"dustbox.xml"));
    }
    HTREEITEM recycled = f.Ctrl().GetChildItem(f.Tree().GetRecycleRoot());
    EXPECT_EQ(L"Dir", f.Text(recycled));
    // The branch arrives with its order and its subfolder intact.
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"B", L"Sub" }), f.Children(recycled));
    EXPECT_EQ((std::vector<std::wstring>{ L"C" }), f.Children(f.Find(L"Sub")));
    EXPECT_EQ((std::vector<std::wstring>{ L"Lone" }), f.Children(f.Tree().GetListRoot()));
    // "A", "B" and "C", counted through the subfolder; "Lone" is the one feed still in the list.
    EXPECT_EQ(3u, f.Tree().GetRecycleMap().size());
    EXPECT_EQ(1u, f.Tree().GetSiteMap().size());
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageRecycleFull, f.Image(f.Tree().GetRecycleRoot()));
    // Moving a feed to the box keeps its store; the file goes only when the box is emptied.
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"aaa.xml"));

    // The list root is never moved.
    f.Ctrl().SelectItem(f.Tree().GetListRoot());
    testkit::DialogAnswerer none(IDYES);
    f.Tree().SendMessage(WM_COMMAND, ID_MOVE_TO_RECYCLE_BOX, 0);
    // The root is refused before the question is asked, so the prepared Yes is never used.
    EXPECT_EQ(0u, none.Count());
    EXPECT_EQ((std::vector<std::wstring>{ L"Lone" }), f.Children(f.Tree().GetListRoot()));

    // B's store is there only as the complete copy an unfinished save left: it goes too, or B
    // subscribed again would get back what was deleted.
    std::wstring copyOfB;
    // "B" has no id in the list file, so the id the tree gave it is looked up here to name the
    // copy.
    for (const auto& entry : f.Tree().GetRecycleMap()) {
        if (entry.second->GetTitle(true) == L"B")
            copyOfB = std::wstring(entry.second->GetItemFileId().GetString()) + L".xml.~4242-1.whole";
    }
    // With an empty name the write below would not aim at a file of "B" at all.
    ASSERT_FALSE(copyOfB.empty());
    ASSERT_TRUE(folder.WriteFile(copyOfB.c_str(), "<sitedata/>"));
    f.Tree().SendMessage(WM_COMMAND, ID_CLEAR_RECYCLE_BOX, 0);
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"aaa.xml"));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / copyOfB));
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageRecycleEmpty, f.Image(f.Tree().GetRecycleRoot()));
}

// Runs the three copy commands on one feed and reads the clipboard back as narrow and as wide text
// after each.
TEST(FeedTreeCommands, ClipboardGetsBothTexts)
{
    testkit::TempFolder folder;
    // The XML reader turns the entities into tags, which the tree then strips, so "Name
    // &lt;i&gt;x&lt;/i&gt;" is shown, found and copied as "Name x".
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Name &lt;i&gt;x&lt;/i&gt;", "http://feed.test/rss"))));
    TreeFixture f(folder.Path());
    f.Ctrl().SelectItem(f.Find(L"Name x"));
    struct Case {
        UINT command;
        const char* text;
    } cases[] = {
        { ID_COPY_FEED_URL, "http://feed.test/rss" },
        { ID_COPY_TOP_PAGE_URL, "http://site.test/" },
        { ID_COPY_SITE_TITLE, "Name x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        f.Tree().SendMessage(WM_COMMAND, c.command, 0);
        // The clipboard has to be open for reading and is closed again in each round; left open,
        // it would keep the next copy command from filling it.
        ASSERT_TRUE(::OpenClipboard(NULL));
        // Both handles belong to the clipboard: they are locked for reading but not freed, and not
        // used after CloseClipboard.
        HANDLE ansi = ::GetClipboardData(CF_TEXT);
        HANDLE wide = ::GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE((HANDLE)NULL, ansi);
        ASSERT_NE((HANDLE)NULL, wide);
        EXPECT_STREQ(c.text, (const char*)::GlobalLock(ansi));
        ::GlobalUnlock(ansi);
        // Widened character by character, which is right as the expected texts are ASCII.
        const std::string expected(c.text);
        EXPECT_EQ(std::wstring(expected.begin(), expected.end()), std::wstring((const wchar_t*)::GlobalLock(wide)));
        ::GlobalUnlock(wide);
        ::CloseClipboard();
    }
}

namespace {

// What the context menu showed: its entries' states, recorded when it opened.
struct SeenMenu
{
    bool opened = false;
    // True for an entry that is greyed or disabled. Entries the menu does not have get no key
    // here.
    std::map<UINT, bool> greyed;
};
// A hook procedure takes no context argument, so it finds the record through this pointer. Null
// means that nothing is being recorded; it is set just around the message under test, as it points
// to a local.
SeenMenu* g_seenMenu = nullptr;
// The window whose menus count; popups of other windows on the thread are passed over.
HWND g_menuOwner = NULL;

// A WH_CALLWNDPROC hook sees a sent message before the window does. The states recorded are
// therefore those the menu had when it was put up, before the owner handles WM_INITMENUPOPUP.
LRESULT CALLBACK RecordMenu(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // Takes the first popup only, so that a submenu opened later cannot overwrite the record.
    if (code == HC_ACTION && g_seenMenu != nullptr && cwp->hwnd == g_menuOwner && cwp->message == WM_INITMENUPOPUP &&
        !g_seenMenu->opened) {
        g_seenMenu->opened = true;
        HMENU menu = (HMENU)cwp->wParam;
        for (UINT id : { ID_SITE_PROPERTY, ID_RENAME, ID_COPY_SITE_TITLE, ID_COPY_TOP_PAGE_URL, ID_COPY_FEED_URL,
                         ID_MOVE_TO_RECYCLE_BOX, ID_MARK_SITE_READ, ID_CLEAR_RECYCLE_BOX }) {
            const UINT state = ::GetMenuState(menu, id, MF_BYCOMMAND);
            // GetMenuState gives -1 for an id the menu lacks. Its bits would read as greyed, so
            // such an id is left out.
            if (state != (UINT)-1)
                g_seenMenu->greyed[id] = (state & (MF_GRAYED | MF_DISABLED)) != 0;
        }
    }
    // Passed on in all cases, so that other hooks on the thread still get the message.
    return ::CallNextHookEx(NULL, code, wParam, lParam);
}

// An open menu runs a message loop of its own on this thread, which also delivers timers, so a
// timer can close it from inside. The timer is stopped first since it would otherwise fire again
// every 300 ms.
void CALLBACK CloseMenu(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(NULL, id);
    ::EndMenu();
}

} // namespace

// Opens the menu with a click position on a feed, a folder, the list root and the recycle box, and
// compares the entries recorded by the hook. The menu blocks the sender while open, so a timer is
// set beforehand to close it.
TEST(FeedTreeCommands, ContextMenuByItemKind)
{
    PluginResources resources;
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile("<outline text=\"Dir\"/>" + FeedOutline("F", "http://f.test/"))));
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Gone", "http://g.test/"))));
    TreeFixture f(folder.Path());
    // The window must be shown on the screen, as the menu is asked for at the screen position of
    // an item.
    f.Tree().SetWindowPos(HWND_TOPMOST, 0, 0, 300, 400, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    g_menuOwner = f.Tree();
    // Limited to this thread, where the tree's window lives and its messages are handled.
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, RecordMenu, NULL, ::GetCurrentThreadId());
    struct Case {
        const wchar_t* item;
        // Names just the entries that matter for this kind of item; others are not compared.
        std::map<UINT, bool> greyed;
    } cases[] = {
        { L"F", { { ID_SITE_PROPERTY, false }, { ID_RENAME, false }, { ID_COPY_FEED_URL, false },
                  { ID_MOVE_TO_RECYCLE_BOX, false }, { ID_MARK_SITE_READ, false } } },
        { L"Dir", { { ID_SITE_PROPERTY, true }, { ID_RENAME, false }, { ID_COPY_SITE_TITLE, true },
                    { ID_COPY_TOP_PAGE_URL, true }, { ID_COPY_FEED_URL, true }, { ID_MOVE_TO_RECYCLE_BOX, false } } },
        { L"Corvana RSS/ATOM List", { { ID_SITE_PROPERTY, true }, { ID_RENAME, true }, { ID_COPY_FEED_URL, true },
                                      { ID_MOVE_TO_RECYCLE_BOX, true }, { ID_MARK_SITE_READ, false } } },
        { L"Recycle Box", { { ID_CLEAR_RECYCLE_BOX, false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.item));
        f.Ctrl().Expand(f.Tree().GetRecycleRoot(), TVE_EXPAND);
        SeenMenu seen;
        g_seenMenu = &seen;
        RECT rc = {};
        // TRUE asks for the rectangle of the label alone, so its middle is sure to lie on the
        // item's text.
        f.Ctrl().GetItemRect(f.Find(c.item), &rc, TRUE);
        POINT pt = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
        ::ClientToScreen(f.Ctrl(), &pt);
        ::SetTimer(NULL, 0, 300, CloseMenu);
        // Comes back only after the timer has closed the menu. WM_CONTEXTMENU carries screen
        // coordinates, hence the conversion above.
        f.Tree().SendMessage(WM_CONTEXTMENU, (WPARAM)f.Tree().m_hWnd, MAKELPARAM(pt.x, pt.y));
        // Cleared before the record goes out of scope, or the hook would write to a dead object.
        g_seenMenu = nullptr;
        EXPECT_TRUE(seen.opened);
        for (const auto& entry : c.greyed)
            EXPECT_EQ(entry.second, seen.greyed[entry.first]) << "entry " << entry.first;
        // The click also selects the item, so that the menu's commands act on what was clicked.
        EXPECT_EQ(f.Find(c.item), f.Ctrl().GetSelectedItem());
    }
    // From the keyboard there is no position and no menu.
    SeenMenu seen;
    g_seenMenu = &seen;
    // An LPARAM of -1 is how Windows marks a request made with the keyboard.
    f.Tree().SendMessage(WM_CONTEXTMENU, (WPARAM)f.Tree().m_hWnd, (LPARAM)-1);
    g_seenMenu = nullptr;
    EXPECT_FALSE(seen.opened);
    ::UnhookWindowsHookEx(hook);
}

TEST(FeedTreeCommands, ImportCommandOpensTheRegistrationDialog)
{
    PluginResources resources;
    testkit::TempFolder folder;
    TreeFixture f(folder.Path());
    testkit::DialogAnswerer answer(IDCANCEL);
    f.Tree().SendMessage(WM_COMMAND, ID_IMPORT_OPML, 0);
    // The command returns before any dialog is up; it opens later from the message loop, which is
    // why the next line pumps.
    EXPECT_EQ(0u, answer.Count());
    EXPECT_TRUE(testkit::PumpUntil([&] { return answer.Count() == 1; }));
    EXPECT_EQ(L"Regist RSS/ATOM feed", answer.Boxes()[0].caption);
    // Cancelling leaves the list as empty as it was.
    EXPECT_TRUE(f.Children(f.Tree().GetListRoot()).empty());
}

// Exports through the file dialog and checks the chosen file. The list's own file is deleted
// beforehand, so finding it at the end shows that the command saves the list too.
TEST(FeedTreeCommands, ExportCommandWritesTheChosenFile)
{
    PluginResources resources;
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("F", "http://f.test/"))));
    TreeFixture f(folder.Path());
    const std::wstring target = folder / L"chosen.opml";
    ::DeleteFileW((folder / L"feedopml.xml").c_str());
    std::wstring title;
    {
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
            const HWND name = FileNameBox(box);
            // A box without a file name is a question or a message; Yes lets the export go on.
            if (name == NULL)
                return IDYES;
            // Taken only from the box that has a file name, so that a later message box cannot
            // replace it.
            title = b.caption;
            ::SendMessageW(name, WM_SETTEXT, 0, (LPARAM)target.c_str());
            return IDOK;
        });
        SendExportCommand(f);
        // At least one and not exactly one, as the answerer may have had other boxes to deal with.
        EXPECT_GE(answer.Count(), 1u);
    }
    EXPECT_EQ(L"OPML file export", title);
    std::string exported;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(target, exported));
    EXPECT_NE(std::string::npos, exported.find("version=\"RSS\""));
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"feedopml.xml"));
}

// The export writes only what the import reads back: a list past the import's size is refused with
// a box that says so, and the chosen file is not written; one within it is written and imported.
TEST(FeedTreeCommands, AnExportPastWhatTheImportReadsIsRefusedWithABox)
{
    PluginResources resources;
    testkit::TempFolder folder;
    std::string outlines;
    for (int i = 0; i < 40; ++i)
        outlines += FeedOutline("Feed " + std::to_string(i), "http://f" + std::to_string(i) + ".test/rss");
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(outlines)));
    TreeFixture f(folder.Path());
    const std::wstring target = folder / L"chosen.opml";
    // Exports the list through the command into the target, answering the file dialog; the texts
    // of the other boxes shown.
    auto exportList = [&]() {
        std::vector<std::wstring> told;
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            const HWND name = FileNameBox(box);
            if (name == NULL)
                return IDOK;
            ::SendMessageW(name, WM_SETTEXT, 0, (LPARAM)target.c_str());
            return IDOK;
        });
        SendExportCommand(f);
        for (const testkit::DialogAnswerer::Box& b : answer.Boxes()) {
            // The file dialog's own entry is dropped, so an empty result means that the export had
            // nothing to say.
            if (b.caption != L"OPML file export")
                told.push_back(b.caption + L": " + b.text);
        }
        return told;
    };
    std::string whole;
    {
        // The size the list takes, measured by an export without a bound.
        HRESULT hrSave = S_OK;
        // Goes past the command and its dialog to learn the exact length in bytes, from which both
        // limits below are set.
        ASSERT_EQ(0, f.Tree().ExportOpml(target.c_str(), &hrSave)) << std::hex << hrSave;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(target, whole));
        // Removed so that the existence checks below speak of the command's export and not of this
        // one.
        ASSERT_TRUE(::DeleteFileW(target.c_str()));
    }
    {
        SCOPED_TRACE("past the import's size");
        // One byte short: a list of 5000 bytes meets a limit of 4999 and must be refused, while
        // the next block allows exactly 5000 and must succeed.
        LoweredImportCap lowered((DWORD)whole.size() - 1);
        const std::vector<std::wstring> told = exportList();
        ASSERT_EQ(1u, told.size()) << testing::PrintToString(told);
        EXPECT_NE(std::wstring::npos, told[0].find(L"more than an OPML import reads")) << testing::PrintToString(told);
        EXPECT_FALSE(testkit::TempFolder::Exists(target)) << "no file the import would refuse";
    }
    {
        SCOPED_TRACE("at the import's size");
        LoweredImportCap lowered((DWORD)whole.size());
        const std::vector<std::wstring> told = exportList();
        EXPECT_TRUE(told.empty()) << testing::PrintToString(told);
        ASSERT_TRUE(testkit::TempFolder::Exists(target));
        // A second tree with an empty list of its own, so that a feed found there can only have
        // come from the import. The lowered limit is still in force while it reads.
        testkit::TempFolder other;
        ASSERT_TRUE(other.WriteFile(L"feedopml.xml", OpmlFile("")));
        TreeFixture g(other.Path());
        EXPECT_EQ(0, g.Tree().ImportOpml(target.c_str(), g.Tree().GetListRoot(), false));
        // The feeds are numbered 0 to 39, so finding the last one shows that the file was read to
        // its end.
        EXPECT_TRUE(g.Find(L"Feed 39") != NULL) << "the import reads what the export wrote";
    }
}

TEST(FeedTreeCommands, OnlyWebFeedsAreSubscribedByMessageDialogOrCall)
{
    // Feeds that lie in files or on shares would be read on every update; each way in refuses
    // them, and a refused address is never read.
    PluginResources resources;
    testkit::TempFolder folder;
    // A proper feed, so a refusal of its address is due to the kind of address and not to the
    // content.
    ASSERT_TRUE(folder.WriteFile(L"local.xml", kRss));
    TreeFixture f(folder.Path());
    const std::wstring file = L"file:///" + (folder / L"local.xml");
    const std::wstring others[] = { file, L"file://127.0.0.1/share/feed.xml", L"ftp://127.0.0.1/feed.xml",
                                    L"javascript:alert(1)" };
    for (const std::wstring& url : others) {
        SCOPED_TRACE(Narrow(url));
        // A page's feed link: refused without a word.
        {
            CString message(url.c_str());
            testkit::DialogAnswerer answer(IDOK);
            f.Tree().SendMessage(WM_APP_REGISTERFEED, 0, (LPARAM)&message);
            EXPECT_EQ(0u, answer.Count());
        }
        // A typed address: the registration fails as for any other address that gives no feed.
        {
            testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
                // The same answerer also meets the error box, which has no address to fill in and
                // is just confirmed.
                if (Caption(box) == L"Regist RSS/ATOM feed")
                    SetText(box, 201, url);
                return IDOK;
            });
            f.Tree().SendMessage(WM_COMMAND, ID_REGISTER_SITE, 0);
            // The registration dialog first, then the error, whose text is checked at index 1.
            ASSERT_EQ(2u, answer.Count());
            EXPECT_NE(std::wstring::npos,
                      answer.Boxes()[1].text.find(L"Feed URL registration failed."));
        }
        {
            testkit::DialogAnswerer answer(IDOK);
            EXPECT_FALSE(f.Tree().RegisterSite(url.c_str(), f.Tree().GetListRoot()));
            // The direct call shows the error alone, as no dialog comes before it.
            EXPECT_EQ(1u, answer.Count());
        }
        // Checked after all three ways in, so none of them may have left an entry behind.
        EXPECT_EQ(0u, f.Tree().GetSiteMap().size());
    }
}
