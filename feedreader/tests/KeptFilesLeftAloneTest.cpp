// Sound kept files of the feed reader that meet a parser short of memory, or nest deeper than
// outside input may: they are read or left as they are, never set aside as damaged; and a store is
// written whole or not at all.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "DamagedFileNotice.h"
#include "FeedReaderFrameLogic.h"
#include "LoweredStoreCap.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"
#include "StandInXmlParser.h"

using namespace sitetree;

using testkit::StandInXmlParser;

namespace {

// {2933BF90-7B36-11D2-B20E-00C04F983E60}: the class the feed reader makes its documents from.
const CLSID kCLSID_DOMDocument = { 0x2933bf90, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

std::string ReadAll(const std::wstring& path)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

// Whether a file of the folder was set aside under the name's ".damaged-" form.
bool SetAside(const testkit::TempFolder& folder, const std::wstring& name)
{
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((folder / (name + L".damaged-*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

const std::string kList = OpmlFile(FeedOutline("Kept", "http://kept.test/feed", "itemfileid=\"KEPTID\"") +
                                   FeedOutline("Other", "http://other.test/feed", "itemfileid=\"OTHERID\""));

CFeedSite StoreSite()
{
    CFeedSite site;
    site.SetTitle(L"Kept");
    site.SetItemFileId(L"KEPTID");
    return site;
}

// Three items with descriptions, the last with an enclosure.
std::vector<CFeedItem> StoreItems()
{
    std::vector<CFeedItem> items(3);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].SetTitle(CString(L"Item ") + (wchar_t)(L'1' + i));
        items[i].SetLink(CString(L"http://kept.test/") + (wchar_t)(L'1' + i));
        items[i].SetDescription(L"About it");
    }
    items[1].SetLabel(2);
    CFeedEncFile enclosure;
    enclosure.SetUrl(L"http://kept.test/a.mp3");
    enclosure.SetLength(1234);
    enclosure.SetType(L"audio/mpeg");
    items[2].SetEnclosure(enclosure);
    return items;
}

// A sound store of the three items, written as the writer makes it before the parser starves.
std::string WriteSoundStore(const std::wstring& path)
{
    CFeedSite site = StoreSite();
    std::vector<CFeedItem> items = StoreItems();
    CSaveItemWriter writer;
    if (writer.Write(&site, &items, path.c_str()) != 0)
        return std::string();
    return ReadAll(path);
}

const struct StarvedLoad {
    const char* what;
    StandInXmlParser::Mode mode;
} kStarvedLoads[] = {
    { "the load call answers no memory", StandInXmlParser::LoadCallFails },
    { "the parse error is no memory", StandInXmlParser::LoadReportsIt },
};

} // namespace

// The parser running out of memory says nothing about a file: the subscription list, the
// recycle box, the shown feed's store and the settings stay where they are, byte for byte, and are
// not written over for the session.
TEST(KeptFilesLeftAlone, ASoundFileStaysByteForByteWhenTheParserRunsOutOfMemory)
{
    for (const StarvedLoad& row : kStarvedLoads) {
        SCOPED_TRACE(row.what);
        testkit::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", kList));
        ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", kList));
        const std::string store = WriteSoundStore(folder / L"KEPTID.xml");
        ASSERT_FALSE(store.empty());
        const std::string settings = "<?xml version=\"1.0\"?><optionroot><standard opening=\"false\"/></optionroot>";
        ASSERT_TRUE(folder.WriteFile(L"option.xml", settings));
        CDamagedFileNotice::TakePending();
        {
            StandInXmlParser starved(kCLSID_DOMDocument, row.mode);
            ASSERT_TRUE(starved.Registered());
            {
                // The tree as the frame makes it; closing it writes both lists it may write.
                TreeFixture f(folder.Path());
                EXPECT_TRUE(f.Tree().GetSiteMap().empty());
            }
            CFeedSite site = StoreSite();
            CSelectedSiteItems selected;
            selected.SetDataFolder(folder.Path().c_str());
            selected.Select(&site);
            EXPECT_TRUE(selected.GetItems().empty());
            EXPECT_EQ(-1, selected.Save());
            CPluginOption option;
            ASSERT_TRUE(option.SetDataFolder(folder.Path().c_str()));
            option.Load();
            option.Save();
            EXPECT_GE(starved.Documents(), 4) << "every file met the starved parser";
        }
        const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
        EXPECT_EQ(std::wstring::npos, notice.find(L".damaged-")) << "nothing is said to be set aside";
        for (const wchar_t* name : { L"feedopml.xml", L"dustbox.xml", L"KEPTID.xml", L"option.xml" }) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
            EXPECT_FALSE(SetAside(folder, name));
        }
        EXPECT_EQ(kList, ReadAll(folder / L"feedopml.xml"));
        EXPECT_EQ(kList, ReadAll(folder / L"dustbox.xml"));
        EXPECT_EQ(store, ReadAll(folder / L"KEPTID.xml"));
        EXPECT_EQ(settings, ReadAll(folder / L"option.xml"));
    }
}

// A store is written whole or not at all: when one element of the document cannot be made (the
// memory ran out), in the header or in any item, the write fails and the store keeps every item
// it held, through the writer and through the frame's save of the shown feed.
TEST(KeptFilesLeftAlone, AStoreWhoseDocumentCannotBeBuiltIsNotWritten)
{
    // Elements in the order the writer makes them: sitedata 1, title 2, link 3, description 4,
    // itemroot 5; then per item: item, title, link, description, release date, fetch date,
    // author (6 to 12 and 13 to 19), and for the third also its enclosure (20 to 27).
    const struct { const char* what; int element; } rows[] = {
        { "the feed's title", 2 },
        { "the first item", 6 },
        { "the second item's title", 14 },
        { "the last item's enclosure", 27 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testkit::TempFolder folder;
        const std::wstring path = folder / L"KEPTID.xml";
        const std::string store = WriteSoundStore(path);
        ASSERT_FALSE(store.empty());
        CFeedSite site = StoreSite();
        {
            StandInXmlParser starved(kCLSID_DOMDocument, StandInXmlParser::OneElementFails, row.element);
            ASSERT_TRUE(starved.Registered());
            std::vector<CFeedItem> items = StoreItems();
            items[0].SetLabel(4);
            CSaveItemWriter writer;
            EXPECT_EQ(-1, writer.Write(&site, &items, path.c_str()));
            EXPECT_EQ(1, starved.FailedElements());
        }
        EXPECT_EQ(store, ReadAll(path));
        {
            // The frame reads the store, the user labels an item, and the save meets the same want.
            CSelectedSiteItems selected;
            selected.SetDataFolder(folder.Path().c_str());
            selected.Select(&site);
            ASSERT_EQ(3u, selected.GetItems().size());
            selected.GetItems()[0]->SetLabel(4);
            StandInXmlParser starved(kCLSID_DOMDocument, StandInXmlParser::OneElementFails, row.element);
            ASSERT_TRUE(starved.Registered());
            EXPECT_EQ(-1, selected.Save());
            EXPECT_EQ(1, starved.FailedElements());
        }
        EXPECT_EQ(store, ReadAll(path));
    }
}


// A store past the writer's cap is not read when the frame shows its feed: it is no damage, the
// user is told the store is full, and the items the frame then holds are never written over it. The
// cap is lowered, for the loader and the writer alike, so that the store past it stays small.
TEST(KeptFilesLeftAlone, TheFrameLeavesAStorePastItsCapAsItIs)
{
    const DWORD cap = 1024 * 1024;
    LoweredStoreCap lowered(cap);
    testkit::TempFolder folder;
    const std::wstring path = folder / L"KEPTID.xml";
    const std::string start = "<?xml version=\"1.0\" encoding=\"utf-8\"?><sitedata><itemroot>";
    {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(h, start.data(), (DWORD)start.size(), &written, NULL));
        LARGE_INTEGER size;
        size.QuadPart = (LONGLONG)cap + 1;
        ASSERT_TRUE(::SetFilePointerEx(h, size, NULL, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(h));
        ::CloseHandle(h);
    }
    CDamagedFileNotice::TakePending();
    CFeedSite site = StoreSite();
    {
        CSelectedSiteItems selected;
        selected.SetDataFolder(folder.Path().c_str());
        selected.Select(&site);
        EXPECT_TRUE(selected.GetItems().empty());
        EXPECT_EQ(-1, selected.Save());
    }
    const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
    EXPECT_NE(std::wstring::npos, notice.find(L"Kept")) << "the user is told, by the feed's name";
    EXPECT_FALSE(SetAside(folder, L"KEPTID.xml"));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(cap + 1, data.nFileSizeLow);
    EXPECT_EQ(start, ReadAll(path).substr(0, start.size()));
}
