// The site tree's files in a real data folder: saving and loading the list and the recycle box,
// ids read from files, OPML import (ordinary and hostile files) and export.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>

#include "DialogAnswerer.h"
#include "LoopbackHttpServer.h"
#include "LoweredImportCap.h"
#include "MessagePump.h"
#include "SaveItemLoader.h"
#include "PluginResources.h"
#include "SiteTreeTestKit.h"

using namespace sitetree;

namespace {

// Cuts each wide character to one char, which keeps ASCII text such as ids and server addresses
// intact and nothing beyond it.
std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

// The outcome of ReadFile is not passed on; a failed read shows only through the text that comes
// back.
std::string ReadAll(const std::wstring& path)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// SaveLoadSaveGivesTheSameBytes searches the saved list for this text as it stands. The order of
// the attributes, their spelling and the spaces between them are therefore those the save writes,
// and no value may be one that loading would change.
const char kFullFeed[] =
    "<outline text=\"Full\" type=\"rss\" xmlUrl=\"http://full.test/feed\" htmlUrl=\"http://full.test/\" "
    "description=\"About\" usecommon=\"false\" feedstate=\"noread\" allkeep=\"false\" keepdays=\"7\" "
    "keepstate=\"none\" updatelevel=\"120\" noreadnum=\"3\" allnum=\"9\" itemfileid=\"FULLID\" "
    "registdate=\"2020-01-02T03:04:05\" releasedate=\"2020-02-03T04:05:06\" getdate=\"2020-03-04T05:06:07\" "
    "imageurl=\"http://full.test/i.png\" imagetitle=\"Logo\" imagelink=\"http://full.test/l\"/>";

// Comments after the document element, in pieces small enough for any parser, up to the size.
std::string Padding(size_t size)
{
    // One piece is 1024 bytes: 4 to open the comment, 1016 spaces, 3 to close it and a line feed.
    const std::string piece = "<!--" + std::string(1016, ' ') + "-->\n";
    std::string out;
    out.reserve(size + piece.size());
    // Whole pieces are added while they fit, and spaces make up the rest, so the result has
    // exactly the asked size. For 2500 bytes that is two pieces and 452 spaces. Comments and white
    // space may follow the document element, so the list stays well-formed.
    while (out.size() + piece.size() <= size)
        out += piece;
    out.append(size - out.size(), ' ');
    return out;
}

} // namespace

TEST(FeedTreeFiles, SaveLoadSaveGivesTheSameBytes)
{
    testkit::TempFolder folder;
    // Open and closed folders, one inside the other, and feeds at three depths, so that both the
    // nesting and the open state have to survive the round trip.
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile("<outline text=\"Open\" open=\"true\">" + std::string(kFullFeed) +
                 "<outline text=\"Inner closed\" open=\"false\">" +
                 FeedOutline("Deep", "http://deep.test/", "feedstate=\"new\" itemfileid=\"DEEP\"") +
                 "</outline></outline><outline text=\"Closed\" open=\"false\">" +
                 FeedOutline("Hidden", "http://hidden.test/", "itemfileid=\"HID\"") + "</outline>" +
                 FeedOutline("Last", "http://last.test/", "itemfileid=\"LAST\""))));
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml",
                                 OpmlFile("<outline text=\"Old folder\">" +
                                          FeedOutline("Old", "http://old.test/", "itemfileid=\"OLD\"") + "</outline>")));
    // Kept outside the block, because the first tree must be gone before the second loads. The
    // second then knows nothing but what the files say.
    std::string list1, recycle1;
    {
        TreeFixture f(folder.Path());
        CFeedSite* full = f.Tree().FindSite(f.Find(L"Full"));
        ASSERT_NE(nullptr, full);
        EXPECT_EQ(L"About", std::wstring(full->GetDescription()));
        EXPECT_FALSE(full->GetUseCommon());
        EXPECT_EQ(CFeedSite::StateUnread, full->GetState());
        EXPECT_FALSE(full->GetAllKeep());
        EXPECT_EQ(7, full->GetKeepDays());
        // The word none in the file is 2 in the record; the save has to turn the number back into
        // the word for the bytes to agree.
        EXPECT_EQ(2, full->GetKeepState());
        EXPECT_EQ(120, full->GetUpdateLevel());
        EXPECT_EQ(3, full->GetUnreadCount());
        EXPECT_EQ(9, full->GetAllCount());
        EXPECT_EQ(L"FULLID", std::wstring(full->GetItemFileId()));
        EXPECT_EQ(L"Logo", std::wstring(full->GetImageTitle()));
        EXPECT_EQ(CTime(2020, 1, 2, 3, 4, 5), full->GetRegistDate());
        // Both files are saved and read while the tree is still alive, so the texts are those of
        // these two calls and not of anything done when it closes.
        f.Tree().SaveFeedList();
        f.Tree().SaveRecycleBox();
        list1 = ReadAll(folder / L"feedopml.xml");
        recycle1 = ReadAll(folder / L"dustbox.xml");
    }
    // Found unchanged, the outline shows that each attribute was both read and written.
    EXPECT_TRUE(Contains(list1, kFullFeed)) << list1;
    EXPECT_TRUE(Contains(list1, "<outline text=\"Open\" open=\"true\">")) << list1;
    EXPECT_TRUE(Contains(list1, "<outline text=\"Closed\" open=\"false\">")) << list1;
    EXPECT_TRUE(Contains(list1, "<title>Corvana OPMLリスト</title>")) << list1;
    EXPECT_TRUE(Contains(recycle1, "text=\"Old\"")) << recycle1;

    // The second tree saves what it loaded without a change in between. A default filled in on
    // loading but not written the first time, or an order that is not stable, would show as a
    // difference.
    TreeFixture f(folder.Path());
    f.Tree().SaveFeedList();
    f.Tree().SaveRecycleBox();
    EXPECT_EQ(list1, ReadAll(folder / L"feedopml.xml"));
    EXPECT_EQ(recycle1, ReadAll(folder / L"dustbox.xml"));
}

TEST(FeedTreeFiles, PassingStatesAreNotKept)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile(FeedOutline("S2", "http://2.test/") + FeedOutline("S3", "http://3.test/") +
                                          FeedOutline("S5", "http://5.test/") + FeedOutline("S4", "http://4.test/"))));
    {
        TreeFixture f(folder.Path());
        // The states are set in the records only, with no call to save. That S4 comes back as 4
        // shows the list was written by the time the tree was gone.
        f.Tree().FindSite(f.Find(L"S2"))->SetState(2);
        f.Tree().FindSite(f.Find(L"S3"))->SetState(3);
        f.Tree().FindSite(f.Find(L"S5"))->SetState(5);
        f.Tree().FindSite(f.Find(L"S4"))->SetState(4);
    }
    TreeFixture f(folder.Path());
    // States 2, 3 and 5 belong to a moment and come back as 0, while 4 outlasts a restart.
    EXPECT_EQ(0, f.Tree().FindSite(f.Find(L"S2"))->GetState());
    EXPECT_EQ(0, f.Tree().FindSite(f.Find(L"S3"))->GetState());
    EXPECT_EQ(0, f.Tree().FindSite(f.Find(L"S5"))->GetState());
    EXPECT_EQ(4, f.Tree().FindSite(f.Find(L"S4"))->GetState());
}

TEST(FeedTreeFiles, FolderNamesAreWrittenWithAtMost259Characters)
{
    testkit::TempFolder folder;
    // With 300 letters the name is 41 over the limit, so the cut is visible.
    const std::string longName(300, 'n');
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile("<outline text=\"" + longName + "\"/>")));
    TreeFixture f(folder.Path());
    f.Tree().SaveFeedList();
    const std::string saved = ReadAll(folder / L"feedopml.xml");
    // The closing quote right after 259 letters and the absence of any run of 260 together pin the
    // length: neither shorter nor longer.
    EXPECT_TRUE(Contains(saved, "text=\"" + std::string(259, 'n') + "\"")) << saved;
    EXPECT_FALSE(Contains(saved, std::string(260, 'n')));
    // The export repeats the name as a title, and the limit has to hold there as well.
    ASSERT_EQ(0, f.Tree().ExportOpml((folder / L"export.opml").c_str()));
    const std::string exported = ReadAll(folder / L"export.opml");
    EXPECT_TRUE(Contains(exported, "title=\"" + std::string(259, 'n') + "\"")) << exported;
    EXPECT_FALSE(Contains(exported, std::string(260, 'n')));
}

TEST(FeedTreeFiles, ReadRules)
{
    // This is the id a feed gets when its outline has none or has one that cannot be used. The
    // rows with a bad id expect it.
    const std::string hashOfA = Narrow(std::wstring(CFeedTreeBookmarkWindow::MakeItemFileId(L"http://a.test/")));
    // The first word of check picks the field to compare. Numbers out of range are brought into
    // it: keepdays 0 or abc gives 99, 12x gives 12, updatelevel 900 gives 150. Only false in lower
    // case turns usecommon off. An image without an address loses its title and link too.
    struct Case {
        // An id becomes a file name, so path characters, device names and the names of the
        // plugin's own files are replaced by the hash. Case and an extension do not help a device
        // name: nul.txt and Com7 are replaced as well. COM10 is no device and options is not
        // option, so both stay.
        std::string outline;
        std::string check;   // what the loaded record must show
    } cases[] = {
        { FeedOutline("F", "http://a.test/", "keepdays=\"0\""), "keepdays 99" },
        { FeedOutline("F", "http://a.test/", "keepdays=\"abc\""), "keepdays 99" },
        { FeedOutline("F", "http://a.test/", "keepdays=\"12x\""), "keepdays 12" },
        { FeedOutline("F", "http://a.test/", ""), "common 1 level 0" },
        { FeedOutline("F", "http://a.test/", "usecommon=\"False\" updatelevel=\"900\""), "common 1 level 150" },
        { FeedOutline("F", "http://a.test/", "usecommon=\"false\""), "common 0 level 0" },
        { FeedOutline("F", "http://a.test/", "imageurl=\"\" imagetitle=\"T\" imagelink=\"L\""), "image ||" },
        { FeedOutline("F", "http://a.test/", "imageurl=\"u\" imagetitle=\"T\" imagelink=\"L\""), "image u|T|L" },
        { FeedOutline("F", "http://a.test/", ""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"..\\x\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"C:\\x\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"a/b\""), "id " + hashOfA },
        // Names of devices and of the plugin's own files are no store names.
        { FeedOutline("F", "http://a.test/", "itemfileid=\"CON\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"nul.txt\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"Com7\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"lpt1 .x\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"feedopml\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"DustBox\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"option\""), "id " + hashOfA },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"COM10\""), "id COM10" },
        { FeedOutline("F", "http://a.test/", "itemfileid=\"options\""), "id options" },
        { "<outline text=\"F\" type=\"ATOM\" xmlUrl=\"http://a.test/\"/>", "feed" },
        { "<outline text=\"F\" type=\"link\" url=\"http://a.test/\"/>", "nothing" },
        { "<outline text=\"F\" type=\"rss\" xmlUrl=\"x\"><outline text=\"G\"/></outline>", "folder" },
        { "<outline title=\"F\"/>", "folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outline);
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(c.outline)));
        TreeFixture f(folder.Path());
        HTREEITEM item = f.Find(L"F");
        // A folder is an item without a record, so a null record for an existing item is how the
        // two are told apart.
        CFeedSite* site = item != NULL ? f.Tree().FindSite(item) : nullptr;
        // What was loaded is put into the same words as check, so a failure prints both readably.
        // A missing item and a folder are settled first, as there is no record to read from.
        // Checks that start with no known word, such as feed, fall to the last branch.
        std::string seen;
        if (item == NULL)
            seen = "nothing";
        else if (site == nullptr)
            seen = "folder";
        else if (c.check.compare(0, 8, "keepdays") == 0)
            seen = "keepdays " + std::to_string(site->GetKeepDays());
        else if (c.check.compare(0, 6, "common") == 0)
            seen = "common " + std::to_string(site->GetUseCommon()) + " level " + std::to_string(site->GetUpdateLevel());
        else if (c.check.compare(0, 5, "image") == 0)
            seen = "image " + Narrow(site->GetImageUrl().GetString()) + "|" + Narrow(site->GetImageTitle().GetString()) +
                   "|" + Narrow(site->GetImageLink().GetString());
        else if (c.check.compare(0, 2, "id") == 0)
            seen = "id " + Narrow(site->GetItemFileId().GetString());
        else
            seen = "feed";
        EXPECT_EQ(c.check, seen);
    }
}

TEST(FeedTreeFiles, ItemFileIdIsAStableHash)
{
    const CString a = CFeedTreeBookmarkWindow::MakeItemFileId(L"http://a.test/feed");
    EXPECT_EQ(32, a.GetLength());
    // Only digits and upper-case letters are allowed, which keeps the id usable as a file name.
    for (int i = 0; i < a.GetLength(); ++i)
        EXPECT_TRUE(wcschr(L"0123456789ABCDEF", a[i]) != NULL) << a.GetString();
    EXPECT_EQ(a, CFeedTreeBookmarkWindow::MakeItemFileId(L"http://a.test/feed"));
    // The address is hashed as it is written. Even the case of the host counts, so two spellings
    // of one address get two stores.
    EXPECT_NE(a, CFeedTreeBookmarkWindow::MakeItemFileId(L"http://A.test/feed"));
}

TEST(FeedTreeFiles, ClearingTheRecycleBoxDeletesOnlyItsOwnStores)
{
    testkit::TempFolder folder;
    // The data folder lies one level down, so an id with two dots would lead to x.xml beside it,
    // still inside the temporary folder where the test can look.
    const std::wstring data = folder / L"data";
    const CString shared = CFeedTreeBookmarkWindow::MakeItemFileId(L"http://shared.test/");
    const CString own = CFeedTreeBookmarkWindow::MakeItemFileId(L"http://own.test/");
    const CString hostile = CFeedTreeBookmarkWindow::MakeItemFileId(L"http://hostile.test/");
    // The list spells the shared id in lower case and the recycle box in upper case. Windows file
    // names do not tell the two apart, so the comparison that protects a store in use must not
    // either.
    std::string sharedLower = Narrow(shared.GetString());
    for (char& ch : sharedLower)
        ch = (char)tolower(ch);
    ASSERT_TRUE(folder.WriteFile(L"data\\feedopml.xml",
                                 OpmlFile(FeedOutline("Again", "http://shared.test/", "itemfileid=\"" + sharedLower + "\""))));
    // Three of the feeds carry ids that are paths. On loading these are replaced by the hash of
    // their address, so all three end up naming the store called hostile here.
    ASSERT_TRUE(folder.WriteFile(
        L"data\\dustbox.xml",
        OpmlFile(FeedOutline("Shared", "http://shared.test/", "itemfileid=\"" + Narrow(shared.GetString()) + "\"") +
                 FeedOutline("Own", "http://own.test/", "itemfileid=\"" + Narrow(own.GetString()) + "\"") +
                 FeedOutline("Up", "http://hostile.test/", "itemfileid=\"..\\x\"") +
                 FeedOutline("Drive", "http://hostile.test/", "itemfileid=\"C:\\x\"") +
                 FeedOutline("Slash", "http://hostile.test/", "itemfileid=\"data/x\""))));
    for (const CString& id : { shared, own, hostile })
        ASSERT_TRUE(folder.WriteFile(L"data\\" + std::wstring(id.GetString()) + L".xml", "<sitedata/>"));
    // Two files that the path ids would reach if they were followed, one beside the data folder
    // and one in it.
    ASSERT_TRUE(folder.WriteFile(L"x.xml", "<outside/>"));
    ASSERT_TRUE(folder.WriteFile(L"data\\x.xml", "<inside/>"));

    TreeFixture f(data);
    f.Tree().SendMessage(WM_COMMAND, ID_CLEAR_RECYCLE_BOX, 0);
    EXPECT_TRUE(f.Tree().GetRecycleMap().empty());
    EXPECT_EQ(NULL, f.Ctrl().GetChildItem(f.Tree().GetRecycleRoot()));
    EXPECT_EQ(CFeedTreeBookmarkWindow::ImageRecycleEmpty, f.Image(f.Tree().GetRecycleRoot()));
    // A store is deleted only when no subscribed feed names it: shared stays because Again uses
    // it, own goes. The hostile one goes too, as by then it is the ordinary store of the three
    // feeds.
    EXPECT_TRUE(testkit::TempFolder::Exists(data + L"\\" + shared.GetString() + L".xml"));
    EXPECT_FALSE(testkit::TempFolder::Exists(data + L"\\" + own.GetString() + L".xml"));
    EXPECT_FALSE(testkit::TempFolder::Exists(data + L"\\" + hostile.GetString() + L".xml"));
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"x.xml"));
    EXPECT_TRUE(testkit::TempFolder::Exists(data + L"\\x.xml"));
    // The file of the recycle box is written again without outlines; otherwise the feeds would
    // return at the next start, their stores gone.
    EXPECT_FALSE(Contains(ReadAll(data + L"\\dustbox.xml"), "outline"));
}

TEST(FeedTreeFiles, ImportOfAnOrdinaryList)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("Known", "http://known.test/feed"))));
    // Of the nine feed-like outlines four are added. Again repeats the address of One, and Known
    // again one that is subscribed already. Case differs from Three only in a letter's case and
    // counts as another feed. Linked is counted for the message, and Other is passed over without
    // one.
    const std::string opml =
        "<?xml version=\"1.0\"?>\n<opml version=\"1.0\">\n<head>\n<dateCreated>x</dateCreated>\n</head>\n<body>\n"
        "<outline text=\"Tech\" open=\"true\">\n"
        "  <outline text=\"One &lt;b&gt;bold&lt;/b&gt;\" type=\"rss\" xmlUrl=\"http://one.test/rss\" htmlUrl=\"http://one.test/\"/>\n"
        "  <outline title=\"Two\" type=\"atom\" xmlUrl=\"http://two.test/atom\"/>\n"
        "  <outline text=\"Inner\">\n"
        "    <outline text=\"Three\" type=\"RSS\" xmlUrl=\"http://three.test/Feed\" description=\"d\"/>\n"
        "  </outline>\n"
        "</outline>\n"
        "<outline text=\"Again\" type=\"rss\" xmlUrl=\"http://one.test/rss\"/>\n"
        "<outline text=\"Case\" type=\"rss\" xmlUrl=\"http://three.test/feed\"/>\n"
        "<outline text=\"Known again\" type=\"rss\" xmlUrl=\"http://known.test/feed\"/>\n"
        "<outline text=\"Linked\" type=\"link\" url=\"http://l.test/&lt;i&gt;x&lt;/i&gt;.opml\"/>\n"
        "<outline text=\"Other\" type=\"song\" url=\"http://s.test/\"/>\n"
        "</body>\n</opml>\n";
    ASSERT_TRUE(folder.WriteFile(L"import.opml", opml));
    TreeFixture f(folder.Path());
    HTREEITEM root = f.Tree().GetListRoot();
    {
        testkit::DialogAnswerer answer(IDOK);
        // With true as the last argument the outlines go into a new folder at the top of the
        // target; with false, as in the second import below, they go straight into the target.
        EXPECT_EQ(0, f.Tree().ImportOpml((folder / L"import.opml").c_str(), root, true));
        // The message may come only after ImportOpml has returned, so messages are handled until
        // it is there.
        testkit::PumpUntil([&] { return answer.Count() >= 1; });
        ASSERT_EQ(1u, answer.Count());
        EXPECT_EQ(L"Corvana RSS Reader Error", answer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos,
                  answer.Boxes()[0].text.find(L"Outlines of this OPML file that refer to other files are not read: 1."));
    }
    HTREEITEM import = f.Ctrl().GetChildItem(root);
    EXPECT_EQ(L"OPMLファイルからのリスト", f.Text(import));
    EXPECT_EQ((std::vector<std::wstring>{ L"Tech", L"Case" }), f.Children(import));
    HTREEITEM tech = f.Find(L"Tech");
    // Markup in a name is removed, leaving One bold. Two has only a title attribute, which serves
    // as its name.
    EXPECT_EQ((std::vector<std::wstring>{ L"One bold", L"Two", L"Inner" }), f.Children(tech));
    // The outline says open, but an imported folder arrives closed.
    EXPECT_EQ(0u, f.Ctrl().GetItemState(tech, TVIS_EXPANDED) & TVIS_EXPANDED);
    // The four new feeds and Known.
    EXPECT_EQ(5u, f.Tree().GetSiteMap().size());
    CFeedSite* three = f.Tree().FindSite(f.Find(L"Three"));
    ASSERT_NE(nullptr, three);
    // The id comes from the address in the file, with its capital letter, so Three and Case do not
    // share a store.
    EXPECT_EQ(CFeedTreeBookmarkWindow::MakeItemFileId(L"http://three.test/Feed"), three->GetItemFileId());
    EXPECT_EQ(0, three->GetState());
    CString store;
    for (const wchar_t* name : { L"One bold", L"Two", L"Three", L"Case" }) {
        CFeedSite* site = f.Tree().FindSite(f.Find(name));
        ASSERT_NE(nullptr, site) << name;
        // The first fetch makes the store.
        EXPECT_FALSE(testkit::TempFolder::Exists(folder / (std::wstring(site->GetItemFileId().GetString()) + L".xml")))
            << name;
    }

    // A second import adds its folders again, without feeds.
    {
        // The answerer is needed again, because the outline that refers to another file brings its
        // message each time.
        testkit::DialogAnswerer answer(IDOK);
        EXPECT_EQ(0, f.Tree().ImportOpml((folder / L"import.opml").c_str(), root, false));
    }
    // All four addresses are known by now, so no record is added and only the folders appear
    // again.
    EXPECT_EQ(5u, f.Tree().GetSiteMap().size());
    EXPECT_EQ(L"OPMLファイルからのリスト", f.Text(f.Ctrl().GetChildItem(root)));
    // With no import folder, Tech is placed behind what the root already held.
    EXPECT_EQ(L"Tech", f.Children(root).back());
}

TEST(FeedTreeFiles, ImportKeepsAStoreThatExists)
{
    testkit::TempFolder folder;
    const CString id = CFeedTreeBookmarkWindow::MakeItemFileId(L"http://kept.test/");
    // The name is the one the import will work out for the feed, so the new record meets a store
    // that is already there, as after a feed was dropped and taken up again.
    ASSERT_TRUE(folder.WriteFile(std::wstring(id.GetString()) + L".xml", "<sitedata><title>old</title></sitedata>"));
    ASSERT_TRUE(folder.WriteFile(L"import.opml", OpmlFile(FeedOutline("Kept", "http://kept.test/"))));
    TreeFixture f(folder.Path());
    EXPECT_EQ(0, f.Tree().ImportOpml((folder / L"import.opml").c_str(), f.Tree().GetListRoot(), false));
    EXPECT_EQ(1u, f.Tree().GetSiteMap().size());
    // The import must leave the old store as it was; writing an empty one would lose the items
    // kept in it.
    EXPECT_EQ("<sitedata><title>old</title></sitedata>", ReadAll(folder / (std::wstring(id.GetString()) + L".xml")));
}

TEST(FeedTreeFiles, HostileImports)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    // The entity can really be fetched here, so the request count of 0 at the end shows that the
    // parser did not try.
    server.Route("/entity", testkit::HttpResponse::Text(200, "<!ENTITY x \"boom\">"));
    // The folders are closed again properly, so the depth is the only thing wrong with the list.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<outline text=\"d" + std::to_string(i) + "\">";
    deep += FeedOutline("Deepest", "http://deep.test/");
    for (int i = 0; i < 300; ++i)
        deep += "</outline>";
    std::string huge;
    for (int i = 0; i < 1500; ++i)
        huge += FeedOutline("H" + std::to_string(i), "http://huge.test/" + std::to_string(i));
    // The size rows run with the cap lowered, so that a list at it stays small; the others with the
    // shipped cap.
    const DWORD kCap = 256 * 1024;
    // A result of -1 goes with no feeds at all: a list is refused whole. Addresses that are not
    // for the web are dropped one by one instead, and the import still succeeds. An outside DTD is
    // passed over and the list is read, whereas a reference to an outside entity makes it fail.
    struct Case {
        const char* name;
        std::string file;
        int result;
        size_t feeds;
        // The default lets the rows that run with the shipped cap leave the last value out.
        bool lowered = false;
    } cases[] = {
        { "deeper than 256", OpmlFile(deep), -1, 0 },
        { "file, share, script and data feeds",
          OpmlFile(FeedOutline("File", "file:///C:/windows/win.ini") + FeedOutline("Share", "\\\\host\\share\\f.xml") +
                   FeedOutline("Script", "javascript:alert(1)") + FeedOutline("Web", "https://web.test/")),
          0, 1 },
        { "external entity",
          "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY e SYSTEM \"" + Narrow(server.Url("/entity")) +
              "\">]><opml><body>" + FeedOutline("&e;", "http://e.test/") + "</body></opml>",
          -1, 0 },
        { "external DTD", "<?xml version=\"1.0\"?><!DOCTYPE opml SYSTEM \"" + Narrow(server.Url("/entity")) +
              "\"><opml><body>" + FeedOutline("E", "http://e.test/") + "</body></opml>",
          0, 1 },
        { "not opml", "<rss><body>" + FeedOutline("E", "http://e.test/") + "</body></rss>", -1, 0 },
        { "no body", "<opml><head/></opml>", -1, 0 },
        { "huge", OpmlFile(huge), 0, 1500 },
        // Well-formed, with one feed, but larger than any list: not read at all.
        { "over the cap", OpmlFile(FeedOutline("Big", "http://big.test/")) + Padding(kCap), -1, 0, true },
        { "just under the cap", OpmlFile(FeedOutline("Big", "http://big.test/")) + Padding(kCap - 4096), 0, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer is declared outside the condition so that a lowered cap lasts until the end
        // of the row. Going away, it puts the old cap back, which the check in the other branch
        // confirms for the next row.
        std::unique_ptr<LoweredImportCap> lowered;
        if (c.lowered) {
            lowered.reset(new LoweredImportCap(kCap));
            ASSERT_EQ(kCap, COpmlImportCap::Bytes());
        } else {
            ASSERT_EQ(COpmlImportCap::ShippedBytes, COpmlImportCap::Bytes());
        }
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(L"import.opml", c.file));
        TreeFixture f(folder.Path());
        // The padding alone is as large as the cap in the row over it, so the list in front pushes
        // the file beyond. In the row under it 4096 bytes are left for the list.
        EXPECT_EQ(c.result, f.Tree().ImportOpml((folder / L"import.opml").c_str(), f.Tree().GetListRoot(), false));
        EXPECT_EQ(c.feeds, f.Tree().GetSiteMap().size());
        // Four letters are compared without regard to case, which lets both http and https through
        // and nothing that starts otherwise.
        for (const auto& entry : f.Tree().GetSiteMap())
            EXPECT_EQ(0, _wcsnicmp(entry.second->GetFeedUrl(), L"http", 4));
    }
    // No row may cause a request, neither for an entity or a DTD nor for the feeds just added.
    EXPECT_EQ(0u, server.RequestCount());
}

// Unlowered, an import keeps the cap of a feed body: 16 MB.
TEST(FeedTreeFiles, TheShippedImportCapIsSixteenMegabytes)
{
    EXPECT_EQ(16u * 1024 * 1024, (unsigned)COpmlImportCap::ShippedBytes);
    EXPECT_EQ(COpmlImportCap::ShippedBytes, COpmlImportCap::Bytes());
    {
        // The lowering lasts as long as the object, and the line after the block shows that the
        // shipped value returns. Other tests rely on that.
        LoweredImportCap lowered(4096);
        EXPECT_EQ(4096u, (unsigned)COpmlImportCap::Bytes());
    }
    EXPECT_EQ(COpmlImportCap::ShippedBytes, COpmlImportCap::Bytes());
}

// Folders nested n deep, the innermost holding the outlines.
static std::string Nested(const std::string& prefix, int n, const std::string& inner)
{
    std::string text;
    // The names count from the outside in, so for 200 folders L0 is the outermost and L199 the
    // innermost. With n at 0 only the inner outlines come back.
    for (int i = 0; i < n; ++i)
        text += "<outline text=\"" + prefix + std::to_string(i) + "\">";
    text += inner;
    for (int i = 0; i < n; ++i)
        text += "</outline>";
    return text;
}

// An import is measured against the folder it goes into: what the tree takes, it writes in a list
// it reads back whole at the next start.
TEST(FeedTreeFiles, AnImportIntoADeepFolderComesBackAfterARestart)
{
    // The list: a feed 200 folders down. Below the innermost folder and the import folder, 53
    // levels are left, so a file whose feed lies 52 folders deep fits and one more does not.
    struct Case {
        const char* name;
        // The sum for the row that fits: opml and body, 200 folders, the import folder, 52 more
        // and the feed make 2 + 200 + 1 + 52 + 1 = 256 levels. One folder more makes 257.
        int importFolders;
        int result;
    } cases[] = {
        { "fits to the last level", 52, 0 },
        { "one level too deep is refused whole", 53, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(Nested("L", 200, FeedOutline("Deep", "http://deep.test/")))));
        // Top lies at the surface and would fit in both rows. That it is missing after the refusal
        // shows that nothing is added from a list that is too deep in one place.
        ASSERT_TRUE(folder.WriteFile(L"import.opml",
                                     OpmlFile(FeedOutline("Top", "http://top.test/") +
                                              Nested("I", c.importFolders, FeedOutline("Bottom", "http://bottom.test/")))));
        {
            TreeFixture f(folder.Path());
            HTREEITEM deepest = f.Find(L"L199");
            ASSERT_TRUE(deepest != NULL);
            EXPECT_EQ(c.result, f.Tree().ImportOpml((folder / L"import.opml").c_str(), deepest, true));
            // Deep, Top and Bottom when the import fits, Deep alone when it is refused.
            EXPECT_EQ(c.result == 0 ? 3u : 1u, f.Tree().GetSiteMap().size());
            // The list is saved after a refused import too, so the restart also shows that the
            // refusal left nothing behind.
            ASSERT_EQ(0, f.Tree().SaveFeedList());
        }
        // The next start.
        TreeFixture again(folder.Path());
        std::set<std::wstring> feeds;
        // Addresses are collected in a set, because the order in which the records are kept says
        // nothing here.
        for (const auto& entry : again.Tree().GetSiteMap())
            feeds.insert(entry.second->GetFeedUrl().GetString());
        std::set<std::wstring> expected = { L"http://deep.test/" };
        if (c.result == 0)
            expected.insert({ L"http://top.test/", L"http://bottom.test/" });
        EXPECT_EQ(expected, feeds);
        WIN32_FIND_DATAW fd;
        // A list that cannot be read is renamed with this ending and a new one begun. Finding none
        // means the saved list was read as it is.
        const HANDLE hFind = ::FindFirstFileW((folder / L"feedopml.xml.damaged-*").c_str(), &fd);
        EXPECT_EQ(INVALID_HANDLE_VALUE, hFind) << "the list was set aside";
        // The check above does not stop the test, so a handle that was found after all still has
        // to be closed.
        if (hFind != INVALID_HANDLE_VALUE)
            ::FindClose(hFind);
    }
}

// An imported outline whose store a subscribed feed keeps (that feed's address was changed since)
// is left out: two records of one store would have two workers write it.
TEST(FeedTreeFiles, AnImportLeavesOutAFeedWhoseStoreIsInUse)
{
    // The id made from the old address stays with the feed after its address has changed. The
    // imported outline with the old address would get this same id, although no subscribed feed
    // has that address.
    const std::string oldId = Narrow(std::wstring(CFeedTreeBookmarkWindow::MakeItemFileId(L"http://old.test/feed")));
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile(FeedOutline("Moved", "http://new.test/feed", "itemfileid=\"" + oldId + "\""))));
    ASSERT_TRUE(folder.WriteFile(L"import.opml", OpmlFile(FeedOutline("Old", "http://old.test/feed") +
                                                          FeedOutline("Other", "http://other.test/feed"))));
    TreeFixture f(folder.Path());
    // Leaving an outline out is no failure: the result is 0 and Other is added.
    EXPECT_EQ(0, f.Tree().ImportOpml((folder / L"import.opml").c_str(), f.Tree().GetListRoot(), false));
    std::vector<std::wstring> urls;
    for (const auto& entry : f.Tree().GetSiteMap())
        urls.push_back(entry.second->GetFeedUrl().GetString());
    // The records come in no order to rely on, so the addresses are sorted before they are
    // compared.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ((std::vector<std::wstring>{ L"http://new.test/feed", L"http://other.test/feed" }), urls);
}

// An import past the number of outlines one import reads tells how many were left out.
TEST(FeedTreeFiles, AnImportPastTheBoundSaysHowManyWereLeftOut)
{
    PluginResources resources;
    std::string outlines;
    // Three feeds more than one import reads.
    for (int i = 0; i < CFeedTreeBookmarkWindow::MaxImportedOutlines + 3; ++i)
        outlines += FeedOutline("H" + std::to_string(i), "http://huge.test/" + std::to_string(i));
    // A folder past the bound counts with what it holds.
    outlines += Nested("F", 1, FeedOutline("In", "http://huge.test/in") + FeedOutline("In2", "http://huge.test/in2"));
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"import.opml", OpmlFile(outlines)));
    TreeFixture f(folder.Path());
    std::vector<std::wstring> texts;
    {
        // The texts are gathered outside the answerer, which is gone by the time they are checked.
        // Returning IDOK closes the box.
        testkit::DialogAnswerer answer([&](HWND, const testkit::DialogAnswerer::Box& seen) {
            texts.push_back(seen.text);
            return IDOK;
        });
        EXPECT_EQ(0, f.Tree().ImportOpml((folder / L"import.opml").c_str(), f.Tree().GetListRoot(), false));
    }
    // The bound is filled exactly: the surplus is left out, but the outlines before it are kept.
    EXPECT_EQ((size_t)CFeedTreeBookmarkWindow::MaxImportedOutlines, f.Tree().GetSiteMap().size());
    // Must hold before the first text is read, and shows that there is one message for all that
    // was left out, not one for each.
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(L"Only the first 10000 outlines of this OPML file were read; 6 outlines were left out.", texts[0]);
}

// A subscription whose address is no web address keeps it through a load and a save (the worker
// never fetches it), and shows as failed.
TEST(FeedTreeFiles, AListedAddressThatIsNoWebAddressIsKeptAndShownFailed)
{
    testkit::TempFolder folder;
    // The three feeds share these attributes, so a difference in state can only come from the
    // address.
    const std::string own = "usecommon=\"false\" updatelevel=\"100\"";
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(FeedOutline("File", "file:///C:/feeds/f.xml", own) +
                                                           FeedOutline("Ftp", "ftp://ftp.test/f.xml", own) +
                                                           FeedOutline("Web", "http://web.test/", own))));
    // Outlives the first tree, so that the list saved by the second can be compared with it.
    std::string first;
    {
        TreeFixture f(folder.Path());
        struct Case {
            const wchar_t* name;
            const wchar_t* url;
            int state;
        } cases[] = {
            { L"File", L"file:///C:/feeds/f.xml", CFeedSite::StateFailed },
            { L"Ftp", L"ftp://ftp.test/f.xml", CFeedSite::StateFailed },
            { L"Web", L"http://web.test/", CFeedSite::StateRead },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CFeedSite* site = f.Tree().FindSite(f.Find(c.name));
            ASSERT_NE(nullptr, site);
            EXPECT_EQ(std::wstring(c.url), site->GetFeedUrl().GetString());
            // The failed state is there right after loading, before any update has run, and the
            // picture in the tree follows it.
            EXPECT_EQ(c.state, site->GetState());
            EXPECT_EQ(c.state == CFeedSite::StateFailed ? (int)CFeedTreeBookmarkWindow::ImageFailed
                                                        : (int)CFeedTreeBookmarkWindow::ImageRead,
                      f.Tree().GetFeedImage(site));
        }
        ASSERT_EQ(0, f.Tree().SaveFeedList());
        // Read before the tree closes, so this is the result of the save just made.
        first = ReadAll(folder / L"feedopml.xml");
    }
    EXPECT_TRUE(Contains(first, "xmlUrl=\"file:///C:/feeds/f.xml\"")) << first;
    EXPECT_TRUE(Contains(first, "xmlUrl=\"ftp://ftp.test/f.xml\"")) << first;
    // What a start reads, the next save writes again, byte for byte.
    TreeFixture again(folder.Path());
    // Nothing was changed in between, so a difference would mean that loading altered an address
    // or the state worked out from it.
    ASSERT_EQ(0, again.Tree().SaveFeedList());
    EXPECT_EQ(first, ReadAll(folder / L"feedopml.xml"));
}

TEST(FeedTreeFiles, ExportHasItsFixedForm)
{
    testkit::TempFolder folder;
    // The name and the description hold markup as escaped text. The export is expected to give
    // them without the tags: A b and About.
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile("<outline text=\"Dir\" open=\"true\">" +
                 FeedOutline("A &lt;b&gt;b&lt;/b&gt;", "http://a.test/", "description=\"&lt;p&gt;About&lt;/p&gt;\"") +
                 "</outline>" + FeedOutline("Plain", "http://p.test/"))));
    // Recycled is there only to be missing from the export, which covers the list alone.
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", OpmlFile(FeedOutline("Recycled", "http://r.test/"))));
    TreeFixture f(folder.Path());
    ASSERT_EQ(0, f.Tree().ExportOpml((folder / L"out.opml").c_str()));
    const std::string out = ReadAll(folder / L"out.opml");
    // The head is compared as one piece, so its order and the absence of line breaks belong to the
    // form as well.
    EXPECT_TRUE(Contains(out, "<opml version=\"1.1\"><head><title>Corvana OPMLリスト</title><ownerName>Tolmarch</ownerName>"
                              "<ownerEmail/></head><body>"))
        << out;
    EXPECT_TRUE(Contains(out, "<outline text=\"Dir\" title=\"Dir\"><outline text=\"A b\" title=\"A b\" type=\"rss\" "
                              "version=\"RSS\" xmlUrl=\"http://a.test/\" htmlUrl=\"http://site.test/\" "
                              "description=\"About\"/></outline>"))
        << out;
    // Plain has no description, and the attribute is left out rather than written empty.
    EXPECT_TRUE(Contains(out, "<outline text=\"Plain\" title=\"Plain\" type=\"rss\" version=\"RSS\" "
                              "xmlUrl=\"http://p.test/\" htmlUrl=\"http://site.test/\"/>"))
        << out;
    EXPECT_FALSE(Contains(out, "Recycled"));
    EXPECT_FALSE(Contains(out, "open="));
    // The export does not make the missing folder but answers -1.
    EXPECT_EQ(-1, f.Tree().ExportOpml((folder / L"missing\\out.opml").c_str()));
}

// Titles, addresses and folder names come from feeds, pages and other programs' lists. The list
// saved and loaded again, and exported and imported into another data folder, gives every one of
// them back, less only the characters XML cannot hold.
TEST(FeedTreeFiles, TextFromOutsideComesBackFromTheListAndFromAnExport)
{
    // The first three texts go in and the last three are expected back; they differ only where a
    // character has no place in XML.
    struct Row { std::wstring folder, title, url, folderBack, titleBack, urlBack; };
    // Control characters, FFFE, FFFF and halves of surrogate pairs disappear, while a whole pair
    // such as the emoji stays. The spaces around a lost character remain, which gives two in a row
    // in the last title. Some literals are split because a hexadecimal escape would swallow a
    // following c or d.
    const Row rows[] = {
        { L"Tom & Jerry's \"best\" < worst", L"A & B < C \"q\" 's'", L"http://x.test/a?b=1&c=<2&d=\"3\"'e'",
          L"Tom & Jerry's \"best\" < worst", L"A & B < C \"q\" 's'", L"http://x.test/a?b=1&c=<2&d=\"3\"'e'" },
        { L"日本語のフォルダ 😀", L"日本語のフィード 😀", L"http://日本.test/フィード?q=😀", L"日本語のフォルダ 😀",
          L"日本語のフィード 😀", L"http://日本.test/フィード?q=😀" },
        { L"bell\x07 folder\x1B", L"bell\x07 title\x1F", L"http://x.test/\x01" L"c\x02", L"bell folder", L"bell title",
          L"http://x.test/c" },
        { L"not\xFFFE folder\xFFFF", L"lone \xD83D high, lone \xDE00 low", L"http://x.test/\xFFFF" L"d\xD800",
          L"not folder", L"lone  high, lone  low", L"http://x.test/d" },
    };
    const size_t count = sizeof rows / sizeof rows[0];
    // Serves both ways back, as each ends with the same folders under the given parent. An ASSERT
    // inside leaves only the lambda; the test goes on.
    auto check = [&](TreeFixture& f, HTREEITEM parent) {
        std::vector<std::wstring> folders;
        for (const Row& row : rows)
            folders.push_back(row.folderBack);
        ASSERT_EQ(folders, f.Children(parent));
        HTREEITEM folder = f.Ctrl().GetChildItem(parent);
        // Walks the folders and the rows side by side. Each folder holds a single feed, so its
        // first child is the one to compare.
        for (size_t i = 0; i < count && folder != NULL; ++i, folder = f.Ctrl().GetNextSiblingItem(folder)) {
            SCOPED_TRACE(i);
            CFeedSite* site = f.Tree().FindSite(f.Ctrl().GetChildItem(folder));
            ASSERT_NE(nullptr, site);
            EXPECT_EQ(rows[i].titleBack, std::wstring(site->GetTitle().GetString()));
            EXPECT_EQ(rows[i].urlBack, std::wstring(site->GetFeedUrl().GetString()));
        }
    };

    testkit::TempFolder folder;
    std::string outlines;
    // The files start with plain names, and the difficult texts are set in the loaded tree. That
    // way the escaping under test is the plugin's and not that of the test. Each feed has its own
    // id, so no two share a store.
    for (size_t i = 0; i < count; ++i)
        outlines += "<outline text=\"D" + std::to_string(i) + "\">" +
                    FeedOutline("F" + std::to_string(i), "http://f" + std::to_string(i) + ".test/",
                                "itemfileid=\"ID" + std::to_string(i) + "\"") + "</outline>";
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(outlines)));
    testkit::TempFolder other;
    // The import goes into a data folder with an empty list, so nothing is taken for a feed that
    // is already known.
    ASSERT_TRUE(other.WriteFile(L"feedopml.xml", OpmlFile("")));
    const std::wstring exported = other / L"exported.opml";
    {
        TreeFixture f(folder.Path());
        for (size_t i = 0; i < count; ++i) {
            // Found under its plain name before this round renames it; the rounds before changed
            // only their own rows.
            HTREEITEM dir = f.Find(L"D" + std::to_wstring(i));
            HTREEITEM feed = f.Find(L"F" + std::to_wstring(i));
            ASSERT_TRUE(dir != NULL && feed != NULL);
            CFeedSite* site = f.Tree().FindSite(feed);
            ASSERT_NE(nullptr, site);
            // A folder's name is the text of its item, whereas a feed's title and address are kept
            // in its record.
            f.Ctrl().SetItemText(dir, rows[i].folder.c_str());
            site->SetTitle(rows[i].title.c_str());
            site->SetFeedUrl(rows[i].url.c_str());
        }
        ASSERT_EQ(0, f.Tree().SaveFeedList());
        // Both files are written from the same state of the tree, so one way cannot profit from
        // what the other has already removed.
        ASSERT_EQ(0, f.Tree().ExportOpml(exported.c_str()));
    }
    {
        SCOPED_TRACE("saved and loaded");
        TreeFixture f(folder.Path());
        check(f, f.Tree().GetListRoot());
    }
    {
        SCOPED_TRACE("exported and imported");
        TreeFixture f(other.Path());
        // With false the folders land directly under the root, where check looks for them. The
        // import removes markup from names, yet the lone less-than signs of the first row have to
        // stay.
        EXPECT_EQ(0, f.Tree().ImportOpml(exported.c_str(), f.Tree().GetListRoot(), false));
        check(f, f.Tree().GetListRoot());
    }
}
