// Kept files of the feed reader that are there but do not load, through the real components: the
// file is set aside byte for byte under a dated name, the component starts as if it were missing,
// the user is told once, and the next save writes a new file beside the kept one. A file that
// cannot even be opened is never written over.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "DamagedFileNotice.h"
#include "FeedReaderFrameLogic.h"
#include "KeptFile.h"
#include "SaveItemWriter.h"
#include "SiteTreeTestKit.h"

using namespace sitetree;

namespace {

enum Damage { Truncated, NotXml, Empty, Unreadable };

const struct DamageRow {
    const char* name;
    Damage kind;
} kDamages[] = {
    { "truncated", Truncated },
    { "not XML", NotXml },
    { "empty", Empty },
    { "unreadable", Unreadable },
};

std::string Damaged(const std::string& good, Damage kind)
{
    switch (kind) {
    case Truncated: return good.substr(0, good.size() / 2);
    case NotXml: return "this is not a list, only text\r\n";
    case Empty: return std::string();
    default: return good;
    }
}

std::string ReadAll(const std::wstring& path)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

// The files of the folder whose names start with the file's name and ".damaged-".
std::vector<std::wstring> AsideFiles(const testkit::TempFolder& folder, const std::wstring& name)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((folder / (name + L".damaged-*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return found;
    do {
        found.push_back(folder / fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return found;
}

size_t Occurrences(const std::wstring& text, const std::wstring& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Holds a file open without sharing: no one else can read, move or replace it.
class HeldFile
{
public:
    explicit HeldFile(const std::wstring& path)
        : m_h(CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL)) {}
    ~HeldFile() { Release(); }
    bool Held() const { return m_h != INVALID_HANDLE_VALUE; }
    void Release()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_h;
};

// Walks the damage table for one kept file. start() starts the component on the folder and
// checks that it started as without the file (the file is held during the call when it is to be
// unreadable); save() makes the component write the file again.
void WalkDamages(const std::wstring& name, const std::string& good, const std::function<void(testkit::TempFolder&)>& start,
                 const std::function<void()>& save)
{
    for (const DamageRow& row : kDamages) {
        SCOPED_TRACE(row.name);
        testkit::TempFolder folder;
        const std::wstring path = folder / name;
        const std::string bytes = Damaged(good, row.kind);
        ASSERT_TRUE(folder.WriteFile(name, bytes));
        CDamagedFileNotice::TakePending();
        {
            HeldFile held(path);
            if (row.kind == Unreadable)
                ASSERT_TRUE(held.Held());
            else
                held.Release();
            start(folder);
        }
        const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
        EXPECT_EQ(1u, Occurrences(notice, L"could not be read")) << "the user is told once";
        EXPECT_NE(std::wstring::npos, notice.find(name));
        const std::vector<std::wstring> aside = AsideFiles(folder, name);
        if (row.kind == Unreadable) {
            // Nothing could move it: it stays where it is and is not written over.
            EXPECT_TRUE(aside.empty());
            save();
            EXPECT_EQ(bytes, ReadAll(path));
            continue;
        }
        ASSERT_EQ(1u, aside.size());
        EXPECT_NE(std::wstring::npos, notice.find(aside[0])) << "the notice names the file kept aside";
        EXPECT_EQ(bytes, ReadAll(aside[0]));
        EXPECT_FALSE(testkit::TempFolder::Exists(path));
        save();
        EXPECT_TRUE(testkit::TempFolder::Exists(path)) << "the next save writes a new file";
        EXPECT_NE(bytes, ReadAll(path));
        EXPECT_EQ(bytes, ReadAll(aside[0]));
        EXPECT_EQ(1u, AsideFiles(folder, name).size());
    }
}

const std::string kList = OpmlFile(FeedOutline("Kept", "http://kept.test/feed", "itemfileid=\"KEPTID\"") +
                                   FeedOutline("Other", "http://other.test/feed", "itemfileid=\"OTHERID\""));

} // namespace

TEST(DamagedKeptFiles, SubscriptionListAndRecycleBoxAreSetAside)
{
    for (const wchar_t* name : { L"feedopml.xml", L"dustbox.xml" }) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const bool bList = std::wstring(name) == L"feedopml.xml";
        std::unique_ptr<TreeFixture> f;
        WalkDamages(
            name, kList,
            [&](testkit::TempFolder& folder) {
                // The other file is sound and loads as ever.
                ASSERT_TRUE(folder.WriteFile(bList ? L"dustbox.xml" : L"feedopml.xml", kList));
                f.reset(new TreeFixture(folder.Path()));
                EXPECT_EQ(bList ? 0u : 2u, f->Tree().GetSiteMap().size());
            },
            [&]() { f.reset(); });   // the tree writes both files as it closes
    }
}

TEST(DamagedKeptFiles, SettingsAreSetAsideAndTheDefaultsStand)
{
    std::unique_ptr<CPluginOption> option;
    WalkDamages(
        L"option.xml", "<?xml version=\"1.0\"?><optionroot><standard opening=\"false\"/></optionroot>",
        [&](testkit::TempFolder& folder) {
            option.reset(new CPluginOption);
            ASSERT_TRUE(option->SetDataFolder(folder.Path().c_str()));
            option->Load();
            EXPECT_TRUE(option->GetAutoReloadAtStartup());
        },
        [&]() { option->Save(); });
    // A settings file with another root is not the settings either.
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"option.xml", "<opml version=\"1.1\"/>"));
    CPluginOption other;
    ASSERT_TRUE(other.SetDataFolder(folder.Path().c_str()));
    other.Load();
    EXPECT_EQ(1u, AsideFiles(folder, L"option.xml").size());
    CDamagedFileNotice::TakePending();
}

TEST(DamagedKeptFiles, ItemStoreIsSetAsideBeforeTheShownItemsAreWritten)
{
    // A sound store as the writer makes it, with one labelled item.
    testkit::TempFolder source;
    CFeedSite site;
    site.SetTitle(L"Kept");
    site.SetItemFileId(L"KEPTID");
    std::vector<CFeedItem> items(1);
    items[0].SetTitle(L"Labelled item");
    items[0].SetLink(L"http://kept.test/1");
    {
        CSaveItemWriter writer;
        ASSERT_EQ(0, writer.Write(&site, &items, (source / L"KEPTID.xml").c_str()));
    }
    const std::string good = ReadAll(source / L"KEPTID.xml");
    ASSERT_FALSE(good.empty());

    std::unique_ptr<CSelectedSiteItems> selected;
    WalkDamages(
        L"KEPTID.xml", good,
        [&](testkit::TempFolder& folder) {
            selected.reset(new CSelectedSiteItems);
            selected->SetDataFolder(folder.Path().c_str());
            selected->Select(&site);
            EXPECT_TRUE(selected->GetItems().empty());
        },
        [&]() {
            selected->Save();
            selected.reset();
        });
}

TEST(DamagedKeptFiles, StaleTemporaryFilesOfACrashedSaveAreIgnored)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", kList));
    // A save cut short: half a list in a temporary file beside the list.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml.~4d2-1.tmp", kList.substr(0, kList.size() / 2)));
    CDamagedFileNotice::TakePending();
    {
        TreeFixture f(folder.Path());
        EXPECT_EQ(2u, f.Tree().GetSiteMap().size());
        EXPECT_TRUE(CDamagedFileNotice::TakePending().IsEmpty());
    }
    EXPECT_TRUE(AsideFiles(folder, L"feedopml.xml").empty());
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"feedopml.xml.~4d2-1.tmp")) << "the next save removes it";
    TreeFixture again(folder.Path());
    EXPECT_EQ(2u, again.Tree().GetSiteMap().size());
}

TEST(DamagedKeptFiles, AFailingReplaceKeepsTheListAndTheSaveFails)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", kList));
    TreeFixture f(folder.Path());
    ASSERT_EQ(2u, f.Tree().GetSiteMap().size());
    struct Failing {
        static BOOL Step(LPCWSTR, LPCWSTR)
        {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
    };
    const tolmarch::KeptFileReplaceStep previous = tolmarch::SetKeptFileReplaceStep(&Failing::Step);
    EXPECT_EQ(-1, f.Tree().SaveFeedList());
    CPluginOption option;
    ASSERT_TRUE(option.SetDataFolder(folder.Path().c_str()));
    EXPECT_EQ(-1, option.Save());
    tolmarch::SetKeptFileReplaceStep(previous);
    EXPECT_EQ(kList, ReadAll(folder / L"feedopml.xml"));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"option.xml"));
    EXPECT_EQ(0, f.Tree().SaveFeedList());
    EXPECT_NE(kList, ReadAll(folder / L"feedopml.xml"));
}
