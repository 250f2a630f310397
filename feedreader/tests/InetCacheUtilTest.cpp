// The internet cache helpers against the system's cache: entries written, read, described, tested
// for expiry and deleted, and named groups where the system keeps them (Wine's cache has no
// groups: there the helpers report none and make none).
#include <gtest/gtest.h>

#include <string>

#include "InetCacheUtil.h"

namespace {

const ULONGLONG kHour = 36000000000ULL;

// A size the cache reports is checked before anything is allocated from it: beyond 4 GB, or the
// largest value (whose terminating byte would wrap the allocation to nothing), fails the read.
TEST(InetCache, EntrySizesFromTheCacheAreCheckedBeforeUse)
{
    struct { DWORD low, high; bool fits; } rows[] = {
        {0, 0, true},
        {18, 0, true},
        {CInetCacheUtil::MaxEntrySize, 0, true},
        {CInetCacheUtil::MaxEntrySize + 1, 0, false},
        {0xFFFFFFFFu, 0, false},
        {0, 1, false},
        {5, 0xFFFFFFFFu, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.low << " " << r.high);
        EXPECT_EQ(r.fits, CInetCacheUtil::CacheEntrySizeFits(r.low, r.high));
    }
}

TEST(InetCache, EntriesWrittenReadDescribedAndDeleted)
{
    const std::wstring url = L"http://cache.corvana.test/item-" + std::to_wstring(GetCurrentProcessId()) + L".html";
    const char text[] = "<p>cached page</p>";
    CInetCacheUtil::DeleteEntry(url.c_str());
    EXPECT_FALSE(CInetCacheUtil::IsCached(url.c_str()));
    ASSERT_TRUE(CInetCacheUtil::WriteEntry(url.c_str(), (const BYTE*)text, sizeof text - 1, kHour));
    EXPECT_TRUE(CInetCacheUtil::IsCached(url.c_str()));
    EXPECT_TRUE(CInetCacheUtil::IsCached(url.c_str(), TRUE));

    BYTE* data = nullptr;
    DWORD size = 0;
    INTERNET_CACHE_ENTRY_INFOW* info = nullptr;
    ASSERT_TRUE(CInetCacheUtil::ReadEntry(url.c_str(), &data, &size, &info));
    EXPECT_EQ(std::string(text), std::string((const char*)data, size));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(sizeof text - 1, info->dwSizeLow);
    // The information is a block of its own: its strings lie inside it, after the structure.
    const BYTE* block = reinterpret_cast<const BYTE*>(info);
    const size_t within = sizeof *info + (url.size() + 1) * sizeof(wchar_t) + (MAX_PATH + 1) * sizeof(wchar_t) +
                          info->dwHeaderInfoSize + 64;
    for (const void* p : {(const void*)info->lpszSourceUrlName, (const void*)info->lpszLocalFileName}) {
        ASSERT_NE(nullptr, p);
        EXPECT_GE((const BYTE*)p, block + sizeof *info);
        EXPECT_LT((const BYTE*)p, block + within);
    }
    EXPECT_STREQ(url.c_str(), info->lpszSourceUrlName);
    delete[] data;
    delete[] reinterpret_cast<BYTE*>(info);

    INTERNET_CACHE_ENTRY_INFOW* described = CInetCacheUtil::GetEntryInfo(url.c_str());
    ASSERT_NE(nullptr, described);
    EXPECT_STREQ(url.c_str(), described->lpszSourceUrlName);
    // Expires an hour from now.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_GT(CompareFileTime(&described->ExpireTime, &now), 0);
    delete[] reinterpret_cast<BYTE*>(described);

    EXPECT_TRUE(CInetCacheUtil::DeleteEntry(url.c_str()));
    EXPECT_FALSE(CInetCacheUtil::IsCached(url.c_str()));
    EXPECT_FALSE(CInetCacheUtil::ReadEntry(url.c_str(), &data, &size));
    EXPECT_EQ(nullptr, CInetCacheUtil::GetEntryInfo(url.c_str()));

    // An entry that expired is cached, but not fresh.
    const std::wstring old = url + L"?old";
    ASSERT_TRUE(CInetCacheUtil::WriteEntry(old.c_str(), (const BYTE*)text, sizeof text - 1, 0));
    Sleep(1100);
    EXPECT_TRUE(CInetCacheUtil::IsCached(old.c_str()));
    EXPECT_FALSE(CInetCacheUtil::IsCached(old.c_str(), TRUE));
    CInetCacheUtil::DeleteEntry(old.c_str());
}

TEST(InetCache, NamedGroups)
{
    const std::wstring name = L"CorvanaTestGroup" + std::to_wstring(GetCurrentProcessId());
    const GROUPID probe = CreateUrlCacheGroup(0, NULL);
    if (probe == 0) {
        // No groups in this cache: none found, none made.
        EXPECT_EQ(0, CInetCacheUtil::FindGroupByName(name.c_str()));
        EXPECT_EQ(0, CInetCacheUtil::FindOrCreateGroup(name.c_str()));
        return;
    }
    DeleteUrlCacheGroup(probe, CACHEGROUP_FLAG_FLUSHURL_ONDELETE, NULL);
    EXPECT_EQ(0, CInetCacheUtil::FindGroupByName(name.c_str()));
    const GROUPID id = CInetCacheUtil::FindOrCreateGroup(name.c_str());
    ASSERT_NE(0, id);
    EXPECT_EQ(id, CInetCacheUtil::FindGroupByName(name.c_str()));
    EXPECT_EQ(id, CInetCacheUtil::FindOrCreateGroup(name.c_str()));
    EXPECT_TRUE(CInetCacheUtil::DeleteGroup(id));
    EXPECT_EQ(0, CInetCacheUtil::FindGroupByName(name.c_str()));
}

} // namespace
