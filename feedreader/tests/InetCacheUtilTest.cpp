// The internet cache helpers against the system's cache: entries written, read, described, tested
// for expiry and deleted, and named groups where the system keeps them (Wine's cache has no
// groups: there the helpers report none and make none).
#include <gtest/gtest.h>

#include <string>

#include "InetCacheUtil.h"

namespace {

const ULONGLONG kHour = 36000000000ULL;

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
