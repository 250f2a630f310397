// Item stores in a temporary folder: writing, reading back, the state rewrite and store paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ItemFileStates.h"
#include "ItemStorePath.h"
#include "LoweredStoreCap.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "TempFolder.h"
#include "TestXml.h"

using feedtest::Utc;

namespace {

// Builds an item whose fields are fixed apart from title, state and label, so tests can compare
// stored text exactly. States are 2 new, 1 unread, 0 read. Labels 0 to 4 stand in the file as
// need01 to need05 and 5 as normal, while an item with label 6 is left out when a store is
// written.
CFeedItem MakeItem(const wchar_t* title, int state, int label)
{
    CFeedItem item;
    item.SetTitle(title);
    item.SetLink(L"http://e.test/item");
    item.SetState(state);
    item.SetLabel(label);
    // Both dates are given in UTC, one in August and one in January, so that the round trip test
    // sees the summer and the winter offset of the local times a store holds.
    item.SetReleaseDate(CTime(feedtest::UtcTime(2009, 8, 5, 2, 38, 49)));
    item.SetFetchDate(CTime(feedtest::UtcTime(2009, 1, 5, 3, 0, 1)));
    return item;
}

// The title and description carry tags on purpose: the writer strips them from the site's own
// texts, though it keeps markup in the items' texts.
CFeedSite MakeSite()
{
    CFeedSite site;
    site.SetTitle(L"<b>Site</b> title");
    site.SetLink(L"http://e.test/");
    site.SetDescription(L"<p>About</p> the site");
    return site;
}

// The outcome of the read is not passed on, so a file that cannot be read shows only through the
// bytes a caller compares.
std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

// Returns 0 when the attributes cannot be read, the same answer as for an empty file, so a caller
// that relies on the size must first check that it is above 0.
ULONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
    // undefined.
    return ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// Joins count copies of the piece; three characters taken 2995 times give a text of 8985. The
// space is reserved first so that the loop does not keep reallocating.
CString Repeated(const wchar_t* piece, size_t count)
{
    std::wstring text;
    text.reserve(wcslen(piece) * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return CString(text.c_str(), (int)text.size());
}

} // namespace

// Writes five items and expects four back, then does the same through the pointer versions. The
// indexes into the loaded list therefore differ from those into the written one after the deleted
// item: "read" is written fourth and comes back as number 2, counted from 0.
TEST(ItemStoreTest, RoundTripOfEveryField)
{
    testkit::TempFolder folder;
    const std::wstring path = folder / L"feed1.xml";
    CFeedSite site = MakeSite();

    std::vector<CFeedItem> items;
    // The outer spaces are lost on the way through the store, but the tags and the entity must
    // come back as typed, neither stripped nor decoded.
    CFeedItem full = MakeItem(L"  A <b>bold</b> &amp; title  ", 2, 3);
    // The sequence that closes a CDATA section appears here alone, inside a longer run of
    // brackets, and after a literal opening marker. All of it has to come back as plain text and
    // must not end or open a section in the store.
    full.SetDescription(L"<p>Markup</p> and ]]> and ]]]]>> inside <![CDATA[x]]>");
    full.SetContent(L"]]>");
    full.SetAuthor(L"Ann Author");
    full.SetEnclosure(CFeedEncFile(L"http://e.test/a.mp3", 1234, L"audio/mpeg"));
    items.push_back(full);
    items.push_back(MakeItem(L"unread", 1, 5));
    // Label 6 marks an item as deleted. The writer skips it, which is why its title must not occur
    // anywhere in the file.
    items.push_back(MakeItem(L"deleted", 0, 6));
    CFeedItem read = MakeItem(L"read", 0, 0);
    read.SetEnclosure(CFeedEncFile(L"", 55, L"text/plain"));
    items.push_back(read);
    // State 7 is outside the known range; it is written as "read" and so comes back as 0.
    CFeedItem odd = MakeItem(L"odd", 7, 4);
    // A length of -1 is written as the unsigned number 4294967295. That does not fit an int, so
    // the loader gives the largest one, 2147483647, instead of wrapping back to -1.
    odd.SetEnclosure(CFeedEncFile(L"http://e.test/b", -1, L""));
    items.push_back(odd);

    CSaveItemWriter writer;
    ASSERT_EQ(0, writer.Write(&site, &items, path.c_str()));

    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(0u, bytes.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << bytes.substr(0, 60);
    EXPECT_EQ(std::string::npos, bytes.find("deleted"));
    EXPECT_NE(std::string::npos, bytes.find("<title>Site title</title>"));
    EXPECT_NE(std::string::npos, bytes.find("<![CDATA[About the site]]>"));
    EXPECT_NE(std::string::npos, bytes.find("length=\"4294967295\""));
    // The number in the label word is one above the label in memory: label 3 is written as need04,
    // and label 4 of the odd item as need05.
    EXPECT_NE(std::string::npos, bytes.find("itemstate=\"new\" labelstate=\"need04\""));
    EXPECT_NE(std::string::npos, bytes.find("itemstate=\"noread\" labelstate=\"normal\""));
    EXPECT_NE(std::string::npos, bytes.find("itemstate=\"read\" labelstate=\"need05\""));
    // The file holds local time without an offset: 02:38:49 UTC in August stands as 04:38:49, two
    // hours ahead, and 03:00:01 UTC in January as 04:00:01, one hour ahead.
    EXPECT_NE(std::string::npos, bytes.find("<releasedate>2009-08-05T04:38:49</releasedate>"));
    EXPECT_NE(std::string::npos, bytes.find("<getdate>2009-01-05T04:00:01</getdate>"));

    std::vector<CFeedItem> back;
    CSaveItemLoader loader;
    ASSERT_EQ(0, loader.Load(path.c_str(), &back));
    ASSERT_EQ(4u, back.size());
    EXPECT_EQ(CString(L"A <b>bold</b> &amp; title"), back[0].GetTitle());
    EXPECT_EQ(full.GetDescription(), back[0].GetDescription());
    EXPECT_EQ(CString(L"]]>"), back[0].GetContent());
    EXPECT_EQ(CString(L"http://e.test/item"), back[0].GetLink());
    EXPECT_EQ(CString(L"Ann Author"), back[0].GetAuthor());
    EXPECT_EQ(2, back[0].GetState());
    EXPECT_EQ(3, back[0].GetLabel());
    EXPECT_EQ(CString(L"http://e.test/a.mp3"), back[0].GetEnclosure().GetUrl());
    EXPECT_EQ(1234, back[0].GetEnclosure().GetLength());
    EXPECT_EQ(CString(L"audio/mpeg"), back[0].GetEnclosure().GetType());
    // Comparing in UTC shows that the loader undoes the local offset for each date's own season,
    // so that neither date shifts by an hour.
    EXPECT_EQ(Utc(full.GetReleaseDate()), Utc(back[0].GetReleaseDate()));
    EXPECT_EQ(Utc(full.GetFetchDate()), Utc(back[0].GetFetchDate()));

    EXPECT_EQ(CString(L"unread"), back[1].GetTitle());
    EXPECT_EQ(1, back[1].GetState());
    EXPECT_EQ(5, back[1].GetLabel());
    EXPECT_TRUE(back[1].GetDescription().IsEmpty());
    EXPECT_TRUE(back[1].GetContent().IsEmpty());
    EXPECT_TRUE(back[1].GetAuthor().IsEmpty());

    EXPECT_EQ(CString(L"read"), back[2].GetTitle());
    EXPECT_EQ(0, back[2].GetLabel());
    // An enclosure that comes back without a URL has no length either: the 55 set before writing
    // is read as 0.
    EXPECT_TRUE(back[2].GetEnclosure().GetUrl().IsEmpty());
    EXPECT_EQ(0, back[2].GetEnclosure().GetLength());

    EXPECT_EQ(0, back[3].GetState());
    EXPECT_EQ(4, back[3].GetLabel());
    EXPECT_EQ(2147483647, back[3].GetEnclosure().GetLength());

    // The same through pointers.
    std::vector<CFeedItem*> ptrs;
    for (CFeedItem& item : items)
        ptrs.push_back(&item);
    // The writer must step over a null pointer in the list. The equal file sizes below show that
    // it adds nothing to the store.
    ptrs.push_back(NULL);
    const std::wstring path2 = folder / L"feed2.xml";
    ASSERT_EQ(0, writer.WritePtrs(&site, &ptrs, path2.c_str()));
    EXPECT_EQ(bytes.size(), ReadBytes(path2).size());
    std::vector<CFeedItem*> loaded;
    // LoadPtrs allocates the items and leaves them to the caller, who has to delete each one.
    ASSERT_EQ(0, loader.LoadPtrs(path2.c_str(), &loaded));
    ASSERT_EQ(4u, loaded.size());
    EXPECT_EQ(full.GetDescription(), loaded[0]->GetDescription());
    EXPECT_EQ(CString(L"odd"), loaded[3]->GetTitle());
    for (CFeedItem* p : loaded)
        delete p;
}

// Feed text can hold anything: the store written reads back with each text as it was, less only
// the characters XML cannot hold (one of them would make the whole store unreadable).
TEST(ItemStoreTest, FeedTextComesBackFromTheStore)
{
    struct Row { std::wstring text, back; };
    // Each row pairs a text with what the store gives back. A surrogate pair such as the emoji
    // survives, while a lone half is dropped, leaving the two spaces around it. In the last row,
    // dropping the control character joins the brackets and the ">" into a section end, so unfit
    // characters must be removed before section ends are split.
    const Row rows[] = {
        { L"Tom & Jerry <b>\"q\"</b> 's' ]]> end", L"Tom & Jerry <b>\"q\"</b> 's' ]]> end" },
        { L"日本語の記事 😀", L"日本語の記事 😀" },
        { L"bell\x07 and\x1B escape\x0C", L"bell and escape" },
        { L"not\xFFFE char\xFFFF, lone \xD83D high, lone \xDE00 low, ]]\x01>", L"not char, lone  high, lone  low, ]]>" },
    };
    testkit::TempFolder folder;
    const std::wstring path = folder / L"text.xml";
    CFeedSite site = MakeSite();
    std::vector<CFeedItem> items;
    for (const Row& row : rows) {
        CFeedItem item = MakeItem(row.text.c_str(), 1, 0);
        item.SetDescription(row.text.c_str());
        item.SetContent(row.text.c_str());
        item.SetAuthor(row.text.c_str());
        // The link gets the same text, so ampersands, quotes and unfit characters are tried there
        // too, behind a plain prefix that must come back unchanged.
        item.SetLink((L"http://e.test/?q=" + row.text).c_str());
        items.push_back(item);
    }
    CSaveItemWriter writer;
    ASSERT_EQ(0, writer.Write(&site, &items, path.c_str()));
    std::vector<CFeedItem> back;
    CSaveItemLoader loader;
    ASSERT_EQ(0, loader.Load(path.c_str(), &back));
    // The count is asserted before the loop because the loop uses the index of a loaded item to
    // look up its row.
    ASSERT_EQ(sizeof rows / sizeof rows[0], back.size());
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].back, std::wstring(back[i].GetTitle().GetString()));
        EXPECT_EQ(rows[i].back, std::wstring(back[i].GetDescription().GetString()));
        EXPECT_EQ(rows[i].back, std::wstring(back[i].GetContent().GetString()));
        EXPECT_EQ(rows[i].back, std::wstring(back[i].GetAuthor().GetString()));
        EXPECT_EQ(L"http://e.test/?q=" + rows[i].back, std::wstring(back[i].GetLink().GetString()));
    }
}

// The state and label words are matched by case after outer spaces are trimmed: " new " is 2, but
// "New" falls back to read. A plain "need" means the same as need01, and a label word that is
// missing or unknown becomes 5, normal.
TEST(ItemStoreTest, ReadingTable)
{
    const struct { const char* item; int state; int label; } cases[] = {
        { "<item itemstate='new' labelstate='need'/>", 2, 0 },
        { "<item itemstate='noread' labelstate='need01'/>", 1, 0 },
        { "<item itemstate='New' labelstate='need02'/>", 0, 1 },
        { "<item itemstate='read' labelstate='need03'/>", 0, 2 },
        { "<item labelstate='need04'/>", 0, 3 },
        { "<item itemstate=' new ' labelstate='need05'/>", 2, 4 },
        { "<item labelstate='normal'/>", 0, 5 },
        { "<item labelstate='Need01'/>", 0, 5 },
        { "<item labelstate='need06'/>", 0, 5 },
        { "<item/>", 0, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        testkit::TempFolder folder;
        // The item is wrapped in the smallest store that loads, which also shows that an item
        // needs no title, link or dates to be read.
        folder.WriteFile(L"s.xml", std::string("<sitedata><title>t</title><itemroot>") + c.item + "</itemroot></sitedata>");
        std::vector<CFeedItem> items;
        CSaveItemLoader loader;
        ASSERT_EQ(0, loader.Load((folder / L"s.xml").c_str(), &items));
        ASSERT_EQ(1u, items.size());
        EXPECT_EQ(c.state, items[0].GetState());
        EXPECT_EQ(c.label, items[0].GetLabel());
    }
}

TEST(ItemStoreTest, StoreForms)
{
    // Taken before the loads, so a date filled in by the loader must lie between this moment and
    // the check.
    const __time64_t before = _time64(NULL);
    // The root may have another name or be the itemroot itself, but the name itemroot is matched
    // by case. A file cut off after one complete item yields no items, not the one that was whole.
    // A document type with an internal subset is refused even though the rest would load.
    const struct { const char* name; std::string file; int result; size_t count; } cases[] = {
        { "bare itemroot", "<itemroot><item><title>a</title></item><item><title>b</title></item></itemroot>", 0, 2 },
        { "any root name", "<other><itemroot><item><title>a</title></item></itemroot></other>", 0, 1 },
        { "empty itemroot", "<sitedata><itemroot/></sitedata>", 0, 0 },
        { "no itemroot", "<sitedata><title>t</title></sitedata>", -1, 0 },
        { "itemroot in other case", "<sitedata><ItemRoot><item/></ItemRoot></sitedata>", -1, 0 },
        { "damaged", "<sitedata><itemroot><item><title>a</title></item>", -1, 0 },
        { "not xml", "plain text", -1, 0 },
        { "internal subset", "<!DOCTYPE s [<!ENTITY e 'x'>]><sitedata><itemroot><item/></itemroot></sitedata>", -1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        folder.WriteFile(L"s.xml", c.file);
        std::vector<CFeedItem> items;
        CSaveItemLoader loader;
        EXPECT_EQ(c.result, loader.Load((folder / L"s.xml").c_str(), &items));
        EXPECT_EQ(c.count, items.size());
        std::vector<CFeedItem*> ptrs;
        // Both loaders must agree on every form, in result and in count, and a failed load must
        // leave no allocated items in the list.
        EXPECT_EQ(c.result, loader.LoadPtrs((folder / L"s.xml").c_str(), &ptrs));
        EXPECT_EQ(c.count, ptrs.size());
        for (CFeedItem* p : ptrs)
            delete p;
        if (c.count > 0) {
            // No dates in the file: both read as now.
            EXPECT_TRUE(feedtest::IsAboutNow(items[0].GetReleaseDate(), before, _time64(NULL)));
            EXPECT_TRUE(feedtest::IsAboutNow(items[0].GetFetchDate(), before, _time64(NULL)));
        }
    }
    std::vector<CFeedItem> items;
    CSaveItemLoader loader;
    testkit::TempFolder folder;
    // A missing file answers -1, just as a damaged one does, so the result alone does not tell the
    // two apart.
    EXPECT_EQ(-1, loader.Load((folder / L"missing.xml").c_str(), &items));
}

TEST(ItemStoreTest, EmptyStoreAndWriteFailures)
{
    testkit::TempFolder folder;
    CFeedSite site = MakeSite();
    const std::wstring path = folder / L"e.xml";
    CSaveItemWriter writer;
    std::vector<CFeedItem> none;
    // Having no items is no error: the store is written with an empty itemroot, which the loader
    // needs in order to answer 0 instead of -1.
    EXPECT_EQ(0, writer.Write(&site, &none, path.c_str()));
    const std::string bytes = ReadBytes(path);
    EXPECT_NE(std::string::npos, bytes.find("<itemroot/>")) << bytes;
    std::vector<CFeedItem> items;
    CSaveItemLoader loader;
    EXPECT_EQ(0, loader.Load(path.c_str(), &items));
    EXPECT_TRUE(items.empty());

    // A description that is empty still gets its element.
    CFeedSite bare;
    EXPECT_EQ(0, writer.Write(&bare, &none, path.c_str()));
    EXPECT_NE(std::string::npos, ReadBytes(path).find("<description><![CDATA[]]></description>")) << ReadBytes(path);

    // A store that cannot be replaced: -1, and the old file stays.
    const std::string old = ReadBytes(path);
    std::vector<CFeedItem> some(1, MakeItem(L"x", 2, 5));
    {
        // Holds the file so that it cannot be replaced until the block ends. Writing items,
        // writing an empty store and rewriting states must each report -1 meanwhile.
        feedtest::HeldFile held(path);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(-1, writer.Write(&site, &some, path.c_str()));
        EXPECT_EQ(-1, writer.Write(&site, &none, path.c_str()));
        EXPECT_EQ(-1, RewriteItemFileStatesCore(path.c_str(), 0));
    }
    // Compared only after the hold is released, against the bytes read before it, to show that the
    // three failed attempts left no partial file.
    EXPECT_EQ(old, ReadBytes(path));
    // The writer does not create missing folders; it answers -1, as it does for a null site.
    EXPECT_EQ(-1, writer.Write(&site, &some, (folder / L"no\\such\\folder.xml").c_str()));
    EXPECT_EQ(-1, writer.Write(NULL, &some, path.c_str()));
}

TEST(ItemStoreTest, RewriteStatesKeepsLabels)
{
    testkit::TempFolder folder;
    const std::wstring path = folder / L"r.xml";
    CFeedSite site = MakeSite();
    std::vector<CFeedItem> items = { MakeItem(L"a", 2, 0), MakeItem(L"b", 1, 5), MakeItem(L"c", 0, 4) };
    CSaveItemWriter writer;
    ASSERT_EQ(0, writer.Write(&site, &items, path.c_str()));

    // Each case works on the file the one before it left, so the order 0, 2, 1 makes every step
    // change the states. The unknown state 9 comes last and must turn the unread items into read
    // ones.
    const struct { int state; int expected; } cases[] = { { 0, 0 }, { 2, 2 }, { 1, 1 }, { 9, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(0, RewriteItemFileStates(path.c_str(), c.state));
        std::vector<CFeedItem> back;
        CSaveItemLoader loader;
        ASSERT_EQ(0, loader.Load(path.c_str(), &back));
        ASSERT_EQ(3u, back.size());
        for (const CFeedItem& item : back)
            EXPECT_EQ(c.expected, item.GetState());
        EXPECT_EQ(0, back[0].GetLabel());
        EXPECT_EQ(5, back[1].GetLabel());
        EXPECT_EQ(4, back[2].GetLabel());
        EXPECT_EQ(CString(L"b"), back[1].GetTitle());
    }

    // A file that does not load stays untouched and answers 0; a bare itemroot has no itemroot
    // child and answers -1, unchanged.
    const struct { const char* name; std::string file; int result; } files[] = {
        { "damaged", "<sitedata><itemroot><item itemstate='new'>", 0 },
        { "bare itemroot", "<itemroot><item itemstate='new'/></itemroot>", -1 },
    };
    // The bytes are compared, not the loaded items, since the damaged file cannot be loaded. The
    // bare itemroot is a form the loader accepts, but the state rewrite does not.
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        folder.WriteFile(L"d.xml", f.file);
        EXPECT_EQ(f.result, RewriteItemFileStatesCore((folder / L"d.xml").c_str(), 0));
        EXPECT_EQ(f.file, ReadBytes(folder / L"d.xml"));
    }
    // A missing store counts as done and answers 0, and the rewrite must not create the file.
    EXPECT_EQ(0, RewriteItemFileStates((folder / L"missing.xml").c_str(), 0));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"missing.xml"));
}

// A store is measured by the bytes it writes, escapes and all: each "&" takes five and each "]]>"
// opens another CDATA section. A store of exactly the loader's cap is written and read back whole;
// one byte more is refused and the file keeps what it held, as it does when a rewrite of the
// states would carry it past the cap. The cap is lowered so that a store at it stays small; the
// writer and the loader read the same one.
TEST(ItemStoreTest, AStoreRichInEscapesIsWrittenUpToTheCapAndNoFurther)
{
    const DWORD cap = 1024 * 1024;
    LoweredStoreCap lowered(cap);
    testkit::TempFolder folder;
    const std::wstring path = folder / L"cap.xml";
    CFeedSite site = MakeSite();
    // One "&", one "]]>" and one plain character in a small store; the large one repeats them.
    std::vector<CFeedItem> items(2);
    items[0] = MakeItem(L"&", 0, 1);
    items[1] = MakeItem(L"ends", 0, 5);
    items[1].SetContent(L"]]>");
    items[1].SetAuthor(L"x");
    // Small read items, whose state word grows when they are marked unread.
    for (int i = 0; i < 100; ++i)
        items.push_back(MakeItem(L"small", 0, 5));
    CSaveItemWriter writer;
    ASSERT_EQ(0, writer.Write(&site, &items, path.c_str()));
    // The size of the small store is the base for the calculation below. It includes one escaped
    // ampersand, one split section end and one author character, so the large store adds only the
    // further copies.
    const ULONGLONG small = FileSize(path);
    ASSERT_GT(small, 0u);

    // Escapes make most of the store: its texts count under a fifth of its bytes.
    const ULONGLONG amps = cap / 6, ends = cap / 350;
    // An ampersand takes five bytes as an entity. A section end takes 15: two brackets, the
    // three-character close, the nine-character opening and the ">". With a cap of 1048576 there
    // are 174762 ampersands and 2995 section ends, so the size is small + 873805 + 44910.
    const ULONGLONG escaped = small + 5 * (amps - 1) + 15 * (ends - 1);
    ASSERT_LT(escaped, (ULONGLONG)cap);
    // Plain author characters of one byte each fill the rest up to the cap. The extra 1 is there
    // because the small store already counts one of them.
    const int nAuthor = (int)(cap - escaped) + 1;
    items[0].SetTitle(CString(L'&', (int)amps));
    items[1].SetContent(Repeated(L"]]>", (size_t)ends));
    items[1].SetAuthor(CString(L'x', nAuthor));
    ASSERT_EQ(0, writer.Write(&site, &items, path.c_str()));
    // Checks the calculation itself: if the writer's escaping or layout changes, this fails first,
    // and the figures above have to be adjusted.
    ASSERT_EQ((ULONGLONG)cap, FileSize(path));
    {
        std::vector<CFeedItem> back;
        CSaveItemLoader loader;
        ASSERT_EQ(0, loader.Load(path.c_str(), &back));
        ASSERT_EQ(items.size(), back.size());
        EXPECT_TRUE(back[0].GetTitleRef() == items[0].GetTitleRef());
        EXPECT_TRUE(back[1].GetContent() == items[1].GetContent());
        EXPECT_EQ(nAuthor, back[1].GetAuthor().GetLength());
    }
    const std::string atCap = ReadBytes(path);

    // One more plain character is one more byte, which makes the store exactly one byte larger
    // than the cap.
    items[1].SetAuthor(CString(L'x', nAuthor + 1));
    EXPECT_EQ(CSaveItemWriter::TooLarge, writer.Write(&site, &items, path.c_str()));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both megabyte strings on a failure.
    EXPECT_TRUE(atCap == ReadBytes(path)) << "the store keeps what it held";

    // Going from "read" to "noread" adds two bytes to each of the 102 items, 204 in all, to a
    // store already at the cap. The answer must be TooLarge and not 0, which would mean that the
    // file had not been loaded.
    const int nRewrite = RewriteItemFileStates(path.c_str(), 1);
    EXPECT_LE(FileSize(path), (ULONGLONG)cap);
    EXPECT_EQ(CSaveItemWriter::TooLarge, nRewrite);
    EXPECT_TRUE(atCap == ReadBytes(path)) << "the store keeps what it held";
}

// Unlowered, writers and loaders keep the cap the loader has always read: 32 MB.
TEST(ItemStoreTest, TheShippedCapIsTheLoadersThirtyTwoMegabytes)
{
    EXPECT_EQ(32u * 1024 * 1024, (unsigned)CItemStoreCap::ShippedBytes);
    EXPECT_EQ(CItemStoreCap::ShippedBytes, CItemStoreCap::Bytes());
    {
        LoweredStoreCap lowered(4096);
        EXPECT_EQ(4096u, (unsigned)CItemStoreCap::Bytes());
    }
    // The lowered cap holds only while the guard lives. Its destructor must put the shipped size
    // back, or later tests in the same process would run with the small one.
    EXPECT_EQ(CItemStoreCap::ShippedBytes, CItemStoreCap::Bytes());
}

// An id becomes a path only if it is a plain file name. Device names and the plugin's own names
// are matched without regard to case on the part before the first dot, less trailing spaces: "COM3
// .log" and "option.old" are refused, while "my.option" passes. Only the digits 1 to 9 make a
// device, so COM0 and COM10 are accepted.
TEST(ItemStoreTest, StorePathsOnlyFromBareFileNames)
{
    const struct { const wchar_t* id; bool ok; } cases[] = {
        { L"feed0001", true }, { L"a.b", true }, { L"日本", true }, { L"..x", true },
        { L"", false }, { L".", false }, { L"..", false }, { L"..\\x", false }, { L"a/b", false },
        { L"C:x", false }, { L"a*", false }, { L"a?", false }, { L"a\"", false }, { L"<a", false },
        { L"a>", false }, { L"a|b", false }, { L"a\tb", false }, { L"\x01", false },
        // Devices, with or without an extension, in any letter case.
        { L"CON", false }, { L"con", false }, { L"NUL", false }, { L"Aux", false }, { L"prn", false },
        { L"COM1", false }, { L"com9", false }, { L"LPT1", false }, { L"lpt9", false }, { L"nul.txt", false },
        { L"CON.xml", false }, { L"aux.a.b", false }, { L"COM3 .log", false }, { L"PRN ", false },
        { L"COM0", true }, { L"COM10", true }, { L"LPT", true }, { L"CONX", true }, { L"console", true },
        { L"xnul", true }, { L"a.con", true },
        // The plugin's own files.
        { L"feedopml", false }, { L"FeedOPML", false }, { L"dustbox", false }, { L"bookmark", false },
        { L"option", false }, { L"colortpl", false }, { L"SearchLog", false }, { L"option.old", false },
        { L"options", true }, { L"feedopml2", true }, { L"my.option", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(feedtest::Narrow(c.id));
        CString path;
        EXPECT_EQ(c.ok, MakeItemStorePath(L"C:\\data", c.id, path));
        if (c.ok) {
            EXPECT_EQ(CString(L"C:\\data\\") + c.id + L".xml", path);
        } else {
            // A refused id must leave the path empty, so that a caller who overlooks the result
            // has no usable path.
            EXPECT_TRUE(path.IsEmpty());
        }
    }
    CString path;
    EXPECT_FALSE(MakeItemStorePath(L"", L"feed", path));
    EXPECT_FALSE(MakeItemStorePath(L"C:\\data", NULL, path));

    // Deleting through a refused id touches nothing, even where the name would reach a file.
    testkit::TempFolder folder;
    folder.WriteFile(L"keep.xml", "<x/>");
    folder.WriteFile(L"sub\\feed.xml", "<x/>");
    // Seen from the sub folder, this id would lead to keep.xml one level up. The next one would
    // reach sub\feed.xml, as Windows takes a forward slash as a separator too.
    EXPECT_EQ(-1, DeleteItemStore((folder / L"sub").c_str(), L"..\\keep"));
    EXPECT_EQ(-1, DeleteItemStore(folder.Path().c_str(), L"sub/feed"));
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"keep.xml"));
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"sub\\feed.xml"));
    EXPECT_EQ(0, DeleteItemStore((folder / L"sub").c_str(), L"feed"));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"sub\\feed.xml"));
    // The store is already gone here, and deleting it again still answers 0.
    EXPECT_EQ(0, DeleteItemStore((folder / L"sub").c_str(), L"feed"));
}
