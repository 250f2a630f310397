/*
 * Checks CCache against the bytes of its index file and the files its records name. Records are
 * built by hand with Record and compared with what ReadIndex finds on disk, so the tests pin the
 * file format as well as the results of calls. CacheFixture gives two owners one index in a
 * temporary folder, and entries pass through adding, finding, expiry, removal and compaction
 * there. Other tests feed in damaged or misleading records, hold the index open, or run a second
 * process on it at the same time. Names for new files come from CreateUniqueFile, which has a test
 * of its own.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <page/Cache.h>
#include <Patience.h>
#include <TempFolder.h>
#include <TestProgram.h>
#include <string>
#include <vector>
#include <fstream>

using tolmarch::trellin::CCache;
using testkit::TempFolder;

namespace {

// Too large for a signed 32-bit number, so an expiry time cut to that width would not match the
// expected bytes.
const __int64 kFuture = 4102444800LL;   // 2100-01-01
// The keys are written out rather than made with MakeKey, so the expected records do not depend on
// the code under test. Each has 32 digits, which with a zero fill the 33 bytes of a key field.
const char kOwnerA[] = "b30d4f59eb97517b29db7bf4c7be397d";   // http://a.example/
const char kOwnerB[] = "2d8341083df6e51e1fcc42cf6407edb7";   // http://b.example/
const char kPage1[] = "9c203b7c7ef7e6a96057374eac09827e";    // http://x.example/page1
const char kPage2[] = "bf7c6c89d7078b0db77425a828f948ce";    // http://x.example/page2

// One index record laid out byte by byte, as another process would write it.
std::string Record(const char* owner, const char* address, const std::string& name, __int64 stored,
                   __int64 expires)
{
    // Starting from zeros ends the texts and clears what they leave unused. The owner key is at 0,
    // the address key at 33, the file name from 66 up to 584, then the two eight-byte times at 584
    // and 592.
    std::string r(600, '\0');
    memcpy(&r[0], owner, strlen(owner));
    memcpy(&r[33], address, strlen(address));
    memcpy(&r[66], name.data(), name.size());
    for (int i = 0; i < 8; ++i)
    {
        // Times are stored lowest byte first: 1000 is 0x3E8, so the bytes are E8, 03 and six
        // zeros.
        r[584 + i] = (char)((unsigned __int64)stored >> (8 * i));
        r[592 + i] = (char)((unsigned __int64)expires >> (8 * i));
    }
    return r;
}

std::string ReadIndex(const TempFolder& folder)
{
    std::string bytes;
    TempFolder::ReadFile(folder / L"Trelln.dat", bytes);
    return bytes;
}

struct CacheFixture : ::testing::Test
{
    // The folder is declared before the caches because their initializers take the index path from
    // it; members are built in this order and destroyed in reverse.
    TempFolder folder;
    CCache a{(folder / L"Trelln.dat").c_str(), L"http://a.example/"};
    CCache b{(folder / L"Trelln.dat").c_str(), L"http://b.example/"};

    std::wstring File(const wchar_t* name, const char* content = "x")
    {
        // Makes a real file, so that a test can see whether removing or replacing its entry
        // deletes it.
        folder.WriteFile(name, content);
        return folder / name;
    }
};

} // namespace

TEST_F(CacheFixture, IndexBytesForTwoOwnersWithExpiredAndFreeSlots)
{
    EXPECT_STREQ("b30d4f59eb97517b29db7bf4c7be397d", a.GetOwnerKey().GetString());
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/page1", File(L"Trl0001.dat").c_str(), 1000, kFuture));
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/page2", File(L"Trl0002.dat").c_str(), 1001, kFuture));
    ASSERT_TRUE(b.UpdateIndex(L"http://x.example/page1", File(L"Trl0003.dat").c_str(), 1002, kFuture));
    // An expiry of 1004 seconds after 1970 is long past, so this record is expired from the moment
    // it is written.
    ASSERT_TRUE(b.UpdateIndex(L"http://x.example/page2", File(L"Trl0004.dat").c_str(), 1003, 1004));
    ASSERT_TRUE(a.Remove(L"http://x.example/page2"));
    EXPECT_FALSE(TempFolder::Exists(folder / L"Trl0002.dat"));

    // A removed record is zeroed in place and the later ones do not move, so the second slot is
    // empty here. File names are stored relative to the index's folder although full paths were
    // passed in.
    const std::string expected = Record(kOwnerA, kPage1, "Trl0001.dat", 1000, kFuture) + std::string(600, '\0') +
                                 Record(kOwnerB, kPage1, "Trl0003.dat", 1002, kFuture) +
                                 Record(kOwnerB, kPage2, "Trl0004.dat", 1003, 1004);
    EXPECT_TRUE(ReadIndex(folder) == expected);

    // The last reusable record (expired, after the free slot) takes the next entry; its file goes.
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/page2", File(L"Trl0005.dat").c_str(), 1005, kFuture));
    EXPECT_FALSE(TempFolder::Exists(folder / L"Trl0004.dat"));
    const std::string after = ReadIndex(folder);
    // Still four records of 600 bytes: the new entry was not appended but took the slot at 3 * 600
    // = 1800, while the free slot at 600 stayed zero.
    ASSERT_EQ(2400u, after.size());
    EXPECT_TRUE(after.substr(1800) == Record(kOwnerA, kPage2, "Trl0005.dat", 1005, kFuture));
    EXPECT_TRUE(after.substr(600, 600) == std::string(600, '\0'));
}

TEST_F(CacheFixture, OperationsOnEntries)
{
    const std::wstring live = File(L"Trl0010.dat");
    const std::wstring expired = File(L"Trl0011.dat");
    const std::wstring gone = File(L"Trl0012.dat");
    // The expired record comes last: a later add would take its slot.
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/live", live.c_str(), 10, kFuture));
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/gone", gone.c_str(), 10, kFuture));
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/expired", expired.c_str(), 10, 20));
    // The file goes without the cache being told, leaving a record that names a missing file.
    DeleteFileW(gone.c_str());
    const size_t size = ReadIndex(folder).size();

    // Adding a live address again writes nothing and succeeds.
    EXPECT_TRUE(a.Add(L"http://x.example/live", File(L"Other.dat").c_str(), 100));
    EXPECT_EQ(size, ReadIndex(folder).size());

    struct Case { const wchar_t* address; CCache* cache; BOOL check; BOOL found; const wchar_t* path; bool fileAfter; };
    // The rows depend on their order. The expired entry is first found without the expiry check,
    // then the check deletes its file and record, and the same unchecked lookup fails afterwards.
    const Case cases[] = {
        { L"http://x.example/live", &b, TRUE, FALSE, nullptr, true },          // another owner's entry
        { L"http://x.example/live", &a, TRUE, TRUE, live.c_str(), true },
        { L"http://x.example/expired", &a, FALSE, TRUE, expired.c_str(), true }, // no expiry check
        { L"http://x.example/expired", &a, TRUE, FALSE, expired.c_str(), false },// deleted and freed
        { L"http://x.example/expired", &a, FALSE, FALSE, nullptr, false },      // the record is gone
        { L"http://x.example/gone", &a, FALSE, FALSE, nullptr, false },
        { L"http://x.example/never", &a, TRUE, FALSE, nullptr, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.address << " check " << c.check);
        CString path;
        // Starting at -1 shows that a failed lookup really writes 0 to the expiry time rather than
        // leaving it alone.
        __int64 stored = -1, expires = -1;
        EXPECT_EQ(c.found, c.cache->Find(c.address, c.check, path, stored, expires));
        if (c.found)
        {
            EXPECT_EQ(0, _wcsicmp(c.path, path));
            EXPECT_EQ(10, stored);
        }
        else
        {
            EXPECT_TRUE(path.IsEmpty());
            EXPECT_EQ(0, expires);
        }
        // Rows without a path have no file to look at afterwards.
        if (c.path)
        {
            EXPECT_EQ(c.fileAfter, TempFolder::Exists(c.path));
        }
    }
    // Both freed records are zero now; the live one stays first.
    const std::string index = ReadIndex(folder);
    // Freeing records does not shorten the file: it keeps its three slots of 600 bytes until it is
    // compacted.
    ASSERT_EQ(1800u, index.size());
    EXPECT_TRUE(index.substr(600) == std::string(1200, '\0'));

    // The caller's buffer: too small gives the needed length, large enough the path.
    wchar_t buffer[MAX_PATH];
    // Five characters cannot hold the path. The length reported back, like the one on success,
    // leaves out the closing zero.
    DWORD length = 5;
    EXPECT_FALSE(a.GetFileName(L"http://x.example/live", buffer, &length));
    EXPECT_EQ(live.size(), length);
    length = MAX_PATH;
    EXPECT_TRUE(a.GetFileName(L"http://x.example/live", buffer, &length));
    EXPECT_EQ(live.size(), length);
    EXPECT_EQ(0, _wcsicmp(live.c_str(), buffer));

    // Both caches use one index, but removal looks only at the caller's own records; the entry and
    // its file must survive this call.
    EXPECT_FALSE(b.Remove(L"http://x.example/live"));
    EXPECT_TRUE(TempFolder::Exists(live));
    EXPECT_TRUE(a.Remove(L"http://x.example/live"));
    EXPECT_FALSE(TempFolder::Exists(live));
    // The record was cleared by the removal before, so a second one finds nothing and reports
    // failure.
    EXPECT_FALSE(a.Remove(L"http://x.example/live"));
}

TEST_F(CacheFixture, CompactKeepsLiveRecordsInOrder)
{
    const std::wstring files[] = { File(L"Trl0020.dat"), File(L"Trl0021.dat"), File(L"Trl0022.dat"),
                                   File(L"Trl0023.dat") };
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/2", files[1].c_str(), 1, kFuture));
    ASSERT_TRUE(b.UpdateIndex(L"http://x.example/3", files[2].c_str(), 1, kFuture));
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/4", files[3].c_str(), 1, kFuture));
    ASSERT_TRUE(a.UpdateIndex(L"http://x.example/1", files[0].c_str(), 1, 2));
    // This comes after the expired entry is added, since a slot freed earlier would have been
    // reused for it. The slots are now live, live, free and expired.
    ASSERT_TRUE(a.Remove(L"http://x.example/4"));
    const std::string before = ReadIndex(folder);
    ASSERT_EQ(2400u, before.size());

    EXPECT_TRUE(a.Compact());
    const std::string after = ReadIndex(folder);
    // Of four records the first two are live, so 2 * 600 = 1200 bytes remain, unchanged and in the
    // same order, with the other owner's record among them.
    EXPECT_TRUE(after == before.substr(0, 1200));
    EXPECT_FALSE(TempFolder::Exists(files[3]));
    // Compacting also deletes the file of an expired record it drops. The file of the removed
    // entry had already gone with Remove.
    EXPECT_FALSE(TempFolder::Exists(files[0]));
    EXPECT_TRUE(TempFolder::Exists(files[1]));
    EXPECT_TRUE(TempFolder::Exists(files[2]));
    // No file under this name, the index's own with its first letter replaced, may be left beside
    // the index.
    EXPECT_FALSE(TempFolder::Exists(folder / L"$relln.dat"));
    CString path;
    EXPECT_TRUE(b.Find(L"http://x.example/3", path));

    CCache none;
    EXPECT_FALSE(none.Compact());
    CCache missing((folder / L"Missing.dat").c_str(), L"x");
    EXPECT_FALSE(missing.Compact());
}

TEST(Cache, KeysAndPaths)
{
    char key[40];
    // A key needs 33 characters, 32 digits and the closing zero, so a buffer of 32 is refused
    // below.
    EXPECT_TRUE(CCache::MakeKey(L"", key, 33));
    EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", key);
    EXPECT_FALSE(CCache::MakeKey(L"x", key, 32));
    EXPECT_FALSE(CCache::MakeKey(nullptr, key, 40));
    EXPECT_FALSE(CCache::MakeKey(L"x", nullptr, 40));

    CCache empty;
    EXPECT_STREQ("", empty.GetOwnerKey().GetString());
    // Without an index path there is no folder to take off or put in front, so both conversions
    // return their input.
    EXPECT_STREQ(L"C:\\f\\x.dat", empty.MakeRelativePath(L"C:\\f\\x.dat").GetString());
    EXPECT_STREQ(L"x.dat", empty.MakeFullPath(L"x.dat").GetString());
    EXPECT_FALSE(empty.SetIndexPath(nullptr));
    EXPECT_FALSE(empty.SetOwner(nullptr));

    CCache cache(L"C:\\cache\\Trelln.dat", L"o");
    EXPECT_STREQ(L"C:\\cache\\Trelln.dat", cache.GetIndexPath().GetString());
    EXPECT_STREQ(L"Trl0001.dat", cache.MakeRelativePath(L"C:\\cache\\Trl0001.dat").GetString());
    // Only the index's folder is taken off; a subfolder below it stays part of the stored name.
    EXPECT_STREQ(L"sub\\a.dat", cache.MakeRelativePath(L"C:\\cache\\sub\\a.dat").GetString());
    EXPECT_STREQ(L"C:\\cache\\Trl0001.dat", cache.MakeFullPath(L"Trl0001.dat").GetString());
    EXPECT_STREQ(L"", cache.MakeFullPath(nullptr).GetString());
    EXPECT_STREQ(L"", cache.MakeRelativePath(nullptr).GetString());
}

TEST(Cache, CreateUniqueFile)
{
    TempFolder folder;
    wchar_t path[MAX_PATH];
    struct Case { const wchar_t* prefix; const wchar_t* extension; const wchar_t* name; };
    const Case cases[] = {
        { L"Trl", L".dat", L"TrlBEEF.dat" },
        { L"Trellin", L".dat", L"TreBEEF.dat" },
        { L"Trl", nullptr, L"TrlBEEF" },
        { nullptr, L".dat", L"BEEF.dat" },
        { L"", L"", L"BEEF" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name);
        // A number other than 0 only builds the name and creates no file. The name shows the low
        // 16 bits, BEEF, while the full 0x1BEEF is returned. Prefixes are cut to three characters,
        // so Trellin gives Tre.
        EXPECT_EQ(0x1BEEFu, CCache::CreateUniqueFile(folder.Path().c_str(), c.prefix, c.extension, 0x1BEEF, path, MAX_PATH));
        EXPECT_EQ(folder / c.name, path);
        EXPECT_FALSE(TempFolder::Exists(path));
    }
    const std::wstring slash = folder.Path() + L"\\";
    // A folder that already ends in a backslash does not get a second one, and the number is
    // padded to four digits, 0007.
    EXPECT_EQ(7u, CCache::CreateUniqueFile(slash.c_str(), L"Trl", L".dat", 7, path, MAX_PATH));
    EXPECT_EQ(folder / L"Trl0007.dat", path);

    // The buffer must hold the folder, a separator, the extension and seven characters.
    const UINT exact = (UINT)folder.Path().size() + 1 + 4 + 7;
    SetLastError(0);
    // The seven characters are three of prefix and four digits, and .dat makes the other four. One
    // character less than the sum must fail rather than cut the name.
    EXPECT_EQ(0u, CCache::CreateUniqueFile(folder.Path().c_str(), L"Trl", L".dat", 0, path, exact - 1));
    EXPECT_EQ((DWORD)ERROR_OUTOFMEMORY, GetLastError());
    EXPECT_EQ(0u, CCache::CreateUniqueFile(L"", L"Trl", L".dat", 0, path, MAX_PATH));

    // Number 0 creates the file; a taken name moves to the next number.
    const UINT first = CCache::CreateUniqueFile(folder.Path().c_str(), L"Trl", L".dat", 0, path, MAX_PATH);
    ASSERT_NE(0u, first);
    EXPECT_EQ(0u, GetLastError());
    EXPECT_TRUE(TempFolder::Exists(path));
    wchar_t expectedName[16];
    // The number returned is the one in the name, so a caller can rebuild the file name from it.
    swprintf(expectedName, 16, L"Trl%04X.dat", first);
    EXPECT_EQ(folder / expectedName, path);
    // While its file exists a number is never handed out again, whatever the clock does.
    const UINT second = CCache::CreateUniqueFile(folder.Path().c_str(), L"Trl", L".dat", 0, path, MAX_PATH);
    ASSERT_NE(0u, second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(TempFolder::Exists(path));

    // The first number tried comes from the clock's seconds. When the file of that number is taken
    // the next number is used: the taken file is made for the second the call runs in, and a try
    // whose second changed during the call is made again.
    const auto startValue = [](__time64_t t) {
        // The two halves of the low 32 bits are combined by exclusive or: 0x12345678 gives 0x1234
        // ^ 0x5678 = 0x444C. Equal halves would give 0, which as an argument asks for a free
        // number, so 1 is used instead.
        const DWORD d = static_cast<DWORD>(t);
        const UINT v = ((d >> 16) ^ (d & 0xFFFF)) & 0xFFFF;
        return v == 0 ? 1u : v;
    };
    bool checked = false;
    for (int attempt = 0; attempt < 20 && !checked; ++attempt)
    {
        SCOPED_TRACE(attempt);
        TempFolder taken;
        const __time64_t before = _time64(nullptr);
        const UINT clash = startValue(before);
        // Passing the number explicitly only yields the path; the file that blocks it is created
        // by the next call.
        ASSERT_EQ(clash, CCache::CreateUniqueFile(taken.Path().c_str(), L"Trl", L".dat", clash, path, MAX_PATH));
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        CloseHandle(h);
        const UINT next = CCache::CreateUniqueFile(taken.Path().c_str(), L"Trl", L".dat", 0, path, MAX_PATH);
        // If the second has changed, the call may have started from another number and the result
        // proves nothing. The next attempt uses a new folder and a new number.
        if (_time64(nullptr) != before)
            continue;
        // Numbers run from 1 to 0xFFFF, so after the last one the search goes on at 1, leaving out
        // 0.
        EXPECT_EQ(clash == 0xFFFF ? 1u : clash + 1, next);
        checked = true;
    }
    EXPECT_TRUE(checked) << "the clock's second changed during every try";

    // A folder that does not exist fails at once with the file system's error.
    const DWORD t0 = GetTickCount();
    // No other number could succeed in a missing folder, so the search has to stop at this error
    // instead of trying further names.
    EXPECT_EQ(0u, CCache::CreateUniqueFile((folder / L"none").c_str(), L"Trl", L".dat", 0, path, MAX_PATH));
    EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_LT(GetTickCount() - t0, testkit::Patient(20000));
}

TEST_F(CacheFixture, HostileIndexes)
{
    // A sentinel outside the cache folder must survive whatever the records say.
    TempFolder outside;
    outside.WriteFile(L"sentinel.txt", "keep");
    const std::wstring sentinel = outside / L"sentinel.txt";
    CStringA sentinelA(sentinel.c_str());
    // Builds a relative name that goes up one level and down into the other temporary folder,
    // which leads to the sentinel when both folders have the same parent.
    CStringA climb("..\\");
    climb += CStringA(outside.Path().substr(outside.Path().rfind(L'\\') + 1).c_str());
    climb += "\\sentinel.txt";
    // With its zero the name fits the record's field, but put behind the folder it is longer than
    // MAX_PATH.
    std::string longName(511, 'a');

    struct Case { const char* what; std::string name; };
    const Case cases[] = {
        { "absolute path elsewhere", std::string(sentinelA.GetString()) },
        { "climbing out", std::string(climb.GetString()) },
        { "too long once combined", longName },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The same name stands in an expired and in a live record, because different operations
        // reach them: expiry, reuse and compaction go for the first, plain lookup and removal for
        // the second.
        std::string index = Record(kOwnerA, kPage1, c.name, 1, 2) + Record(kOwnerA, kPage2, c.name, 1, kFuture);
        ASSERT_TRUE(folder.WriteFile(L"Trelln.dat", index));
        CString path;
        __int64 stored, expires;
        EXPECT_FALSE(a.Find(L"http://x.example/page2", FALSE, path, stored, expires));
        EXPECT_TRUE(path.IsEmpty());
        // A live record whose name is refused is cleared by the lookup, not just skipped.
        EXPECT_TRUE(ReadIndex(folder).substr(600) == std::string(600, '\0'));
        EXPECT_FALSE(a.Find(L"http://x.example/page1", TRUE, path, stored, expires));
        EXPECT_TRUE(TempFolder::Exists(sentinel));

        // The index is written afresh before the next operation, since the one before has already
        // cleared records in it.
        ASSERT_TRUE(folder.WriteFile(L"Trelln.dat", index));
        // Removal succeeds because the record itself is taken out; the file it names outside the
        // folder is left alone.
        EXPECT_TRUE(a.Remove(L"http://x.example/page2"));
        EXPECT_TRUE(TempFolder::Exists(sentinel));
        ASSERT_TRUE(folder.WriteFile(L"Trelln.dat", index));
        // A new address takes over an expired slot, which normally deletes the old entry's file,
        // as the first test shows. Here that file would be the sentinel.
        EXPECT_TRUE(a.UpdateIndex(L"http://x.example/new", File(L"Trl0030.dat").c_str(), 1, kFuture));
        EXPECT_TRUE(TempFolder::Exists(sentinel));
        ASSERT_TRUE(folder.WriteFile(L"Trelln.dat", index));
        EXPECT_TRUE(a.Compact());
        EXPECT_TRUE(TempFolder::Exists(sentinel));
    }

    // A name that fills its whole field without a zero, and keys of garbage.
    std::string noZero = Record(kOwnerA, kPage1, "", 1, kFuture);
    // The 534 bytes run from 66 to the end of the record, covering both times as well. Read as an
    // expiry time they lie far in the future, so the record is not turned down for its age.
    memset(&noZero[66], 'Q', 534);
    std::string garbage(600, '\xA5');
    const std::string index = noZero + garbage + Record(kOwnerA, kPage2, "Trl0031.dat", 1, kFuture);
    File(L"Trl0031.dat");
    ASSERT_TRUE(folder.WriteFile(L"Trelln.dat", index));
    CString path;
    EXPECT_FALSE(a.Find(L"http://x.example/page1", path));
    EXPECT_TRUE(a.Find(L"http://x.example/page2", path));
    EXPECT_EQ(0, _wcsicmp((folder / L"Trl0031.dat").c_str(), path));
    const std::string after = ReadIndex(folder);
    EXPECT_TRUE(after.substr(0, 600) == std::string(600, '\0'));
    // A record whose keys match nothing is passed over and keeps its bytes, and the good record
    // behind it is still found.
    EXPECT_TRUE(after.substr(600, 600) == garbage);

    // A partial record at the end is written over by the next new record, on the record boundary.
    const std::string partial = Record(kOwnerB, kPage1, "x", 1, kFuture) + std::string(300, 'Z');
    ASSERT_TRUE(folder.WriteFile(L"Trelln.dat", partial));
    EXPECT_TRUE(a.UpdateIndex(L"http://x.example/page1", File(L"Trl0032.dat").c_str(), 5, kFuture));
    const std::string mended = ReadIndex(folder);
    // The file had 900 bytes, one whole record and 300 stray ones. The new record starts at 600,
    // so the size becomes 1200 and not 1500.
    ASSERT_EQ(1200u, mended.size());
    EXPECT_TRUE(mended.substr(600) == Record(kOwnerA, kPage1, "Trl0032.dat", 5, kFuture));
    EXPECT_TRUE(a.Find(L"http://x.example/page1", path));
}

TEST_F(CacheFixture, IndexHeldOpenElsewhereGivesUp)
{
    // A share mode of 0 makes other attempts to open the index fail until this handle is closed,
    // even from the same process.
    HANDLE held = CreateFileW((folder / L"Trelln.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    CString path;
    DWORD t0 = GetTickCount();
    EXPECT_FALSE(a.Find(L"http://x.example/page1", path));
    const DWORD findMs = GetTickCount() - t0;
    t0 = GetTickCount();
    EXPECT_FALSE(a.Add(L"http://x.example/page1", File(L"Trl0040.dat").c_str(), 100));
    const DWORD addMs = GetTickCount() - t0;
    EXPECT_FALSE(a.Compact());
    EXPECT_FALSE(a.Remove(L"http://x.example/page1"));
    CloseHandle(held);
    // Fifty tries twenty milliseconds apart: about a second, never at once.
    EXPECT_GE(findMs, 900u);
    // The nominal wait is 50 * 20 = 1000 milliseconds; the limit of 900 leaves room for the coarse
    // steps of the tick count.
    EXPECT_GE(addMs, 900u);
    // The same entry can be added once the handle is closed, so the failed calls left nothing
    // behind that blocks later ones.
    EXPECT_TRUE(a.Add(L"http://x.example/page1", File(L"Trl0040.dat").c_str(), 100));

    // A missing index does not come by waiting: compacting it gives up at once, not after the tries
    // a busy one gets (every window's teardown compacts its cache).
    ASSERT_TRUE(DeleteFileW((folder / L"Trelln.dat").c_str()));
    t0 = GetTickCount();
    EXPECT_FALSE(a.Compact());
    const DWORD missingMs = GetTickCount() - t0;
    // The limit is half of the wait measured above on the same machine instead of a fixed time.
    EXPECT_LT(missingMs, findMs / 2);
}

TEST_F(CacheFixture, TwoProcessesShareTheIndex)
{
    const std::wstring index = folder / L"Trelln.dat";
    const std::wstring list = folder / L"helper.txt";
    const int kCount = 60;
    // Paths are quoted because they may contain blanks. The order is the one the helper reads:
    // index, owner, number of entries, output list.
    std::wstring command = L"\"" + testkit::BesideProgram(L"trellin_cache_helper.exe") + L"\" \"" + index +
                           L"\" helper-owner " + std::to_wstring(kCount) + L" \"" + list + L"\"";
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to its command line, so it gets a modifiable copy with its own
    // closing zero.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));

    std::vector<std::wstring> added;
    // Stops early when the helper has finished, since from then on nothing competes for the index.
    // Entries last 3600 seconds, well beyond the two minutes allowed for the helper below.
    for (int i = 0; i < kCount && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; ++i)
    {
        wchar_t address[64], path[MAX_PATH];
        swprintf(address, 64, L"http://test.example/%d", i);
        if (CCache::CreateUniqueFile(folder.Path().c_str(), L"Trl", L".dat", 0, path, MAX_PATH) &&
            a.Add(address, path, 3600))
            added.push_back(address);
        // Rounds 5, 10, 15 and so on remove the oldest entry, and every tenth also compacts, so
        // records are freed and moved while the helper is adding its own.
        if (i % 5 == 4 && !added.empty())
        {
            // An address leaves the list only when its removal succeeded; otherwise the entry
            // should still be there for the final check.
            if (a.Remove(added.front().c_str()))
                added.erase(added.begin());
        }
        if (i % 10 == 9)
            a.Compact();
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 120000));
    // Starts as a failure, so the check below cannot pass if the exit code is not read.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(0u, code);

    CCache helper(index.c_str(), L"helper-owner");
    std::wifstream in(list.c_str());
    std::wstring address;
    int found = 0;
    while (std::getline(in, address))
    {
        CString path;
        // The helper listed only adds that reported success, so a missing one means this process's
        // writes or compactions lost it.
        EXPECT_TRUE(helper.Find(address.c_str(), path)) << address;
        ++found;
    }
    // With an empty list the loop above would check nothing and still pass.
    EXPECT_GT(found, 0);
    // The same check the other way round: the helper's writes must not have cost this process any
    // entry it still counts as added.
    for (const std::wstring& mine : added)
    {
        CString path;
        EXPECT_TRUE(a.Find(mine.c_str(), path)) << mine;
    }
}
