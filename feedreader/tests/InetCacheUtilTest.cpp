// The internet cache helpers against the system's cache: entries written, read, described, tested
// for expiry and deleted, and named groups where the system keeps them (Wine's cache has no
// groups: there the helpers report none and make none).
#include <gtest/gtest.h>

#include <string>

#include "ImportPatch.h"
#include "InetCacheUtil.h"

#include <map>
#include <memory>
#include <vector>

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
        // No groups in this cache (Wine's makes none): none found, none made. The helpers' own
        // work is tested against the stand-in cache below.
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

// A cache with named groups, standing in for the system's in this program's imports: the group
// helpers run their search, creation, naming and deletion against it whatever the system's cache
// can do.
struct StandInGroups
{
    std::map<GROUPID, std::wstring> names;
    GROUPID next = 100;
    bool refuseNames = false;
    int finds = 0, closes = 0;
    struct Search
    {
        std::vector<GROUPID> ids;
        size_t at = 0;
    };
};
StandInGroups* g_groups = nullptr;

HANDLE WINAPI StandInFindFirst(LPCWSTR, DWORD, LPVOID, DWORD, GROUPID* pId, LPVOID)
{
    if (g_groups->names.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return NULL;
    }
    ++g_groups->finds;
    auto* search = new StandInGroups::Search;
    for (const auto& g : g_groups->names)
        search->ids.push_back(g.first);
    *pId = search->ids[0];
    search->at = 1;
    return (HANDLE)search;
}

BOOL WINAPI StandInFindNext(HANDLE hFind, GROUPID* pId, LPVOID)
{
    auto* search = (StandInGroups::Search*)hFind;
    if (search->at >= search->ids.size())
        return FALSE;
    *pId = search->ids[search->at++];
    return TRUE;
}

BOOL WINAPI StandInFindClose(HANDLE hFind)
{
    ++g_groups->closes;
    delete (StandInGroups::Search*)hFind;
    return TRUE;
}

BOOL WINAPI StandInGetAttribute(GROUPID id, DWORD, DWORD, LPINTERNET_CACHE_GROUP_INFOW pInfo, LPDWORD, LPVOID)
{
    auto it = g_groups->names.find(id);
    if (it == g_groups->names.end())
        return FALSE;
    lstrcpynW(pInfo->szGroupName, it->second.c_str(), GROUPNAME_MAX_LENGTH);
    return TRUE;
}

BOOL WINAPI StandInSetAttribute(GROUPID id, DWORD, DWORD, LPINTERNET_CACHE_GROUP_INFOW pInfo, LPVOID)
{
    auto it = g_groups->names.find(id);
    if (it == g_groups->names.end() || g_groups->refuseNames)
        return FALSE;
    it->second = pInfo->szGroupName;
    return TRUE;
}

GROUPID WINAPI StandInCreate(DWORD, LPVOID)
{
    const GROUPID id = g_groups->next++;
    g_groups->names[id] = L"";
    return id;
}

BOOL WINAPI StandInDelete(GROUPID id, DWORD, LPVOID)
{
    return g_groups->names.erase(id) != 0;
}

TEST(InetCache, NamedGroupsAgainstACacheThatKeepsThem)
{
    StandInGroups groups;
    g_groups = &groups;
    const HMODULE self = GetModuleHandleW(NULL);
    std::vector<std::unique_ptr<testkit::ImportPatch>> patches;
    const std::pair<const char*, void*> imports[] = {
        { "FindFirstUrlCacheGroup", (void*)StandInFindFirst },
        { "FindNextUrlCacheGroup", (void*)StandInFindNext },
        { "FindCloseUrlCache", (void*)StandInFindClose },
        { "GetUrlCacheGroupAttributeW", (void*)StandInGetAttribute },
        { "SetUrlCacheGroupAttributeW", (void*)StandInSetAttribute },
        { "CreateUrlCacheGroup", (void*)StandInCreate },
        { "DeleteUrlCacheGroup", (void*)StandInDelete },
    };
    for (const auto& import : imports) {
        patches.emplace_back(new testkit::ImportPatch(self, import.first, import.second));
        ASSERT_TRUE(patches.back()->Previous() != NULL) << import.first;
    }

    // None yet: none found; made once, then found under its name, by itself among others.
    EXPECT_EQ(0, CInetCacheUtil::FindGroupByName(L"Feeds"));
    const GROUPID other = CInetCacheUtil::FindOrCreateGroup(L"Other");
    const GROUPID feeds = CInetCacheUtil::FindOrCreateGroup(L"Feeds");
    ASSERT_NE(0, other);
    ASSERT_NE(0, feeds);
    EXPECT_NE(other, feeds);
    EXPECT_EQ(L"Feeds", groups.names[feeds]);
    EXPECT_EQ(feeds, CInetCacheUtil::FindGroupByName(L"Feeds"));
    EXPECT_EQ(feeds, CInetCacheUtil::FindOrCreateGroup(L"Feeds"));
    EXPECT_EQ(2u, groups.names.size());
    EXPECT_EQ(0, CInetCacheUtil::FindGroupByName(L"Feed"));
    EXPECT_EQ(0, CInetCacheUtil::FindGroupByName(L""));
    EXPECT_EQ(0, CInetCacheUtil::FindOrCreateGroup(L""));
    // A name longer than the cache keeps is cut to its length, and found again the same way.
    const std::wstring longName(300, L'n');
    const GROUPID longGroup = CInetCacheUtil::FindOrCreateGroup(longName.c_str());
    ASSERT_NE(0, longGroup);
    EXPECT_EQ((size_t)CInetCacheUtil::MaxGroupName, groups.names[longGroup].size());
    EXPECT_EQ(longGroup, CInetCacheUtil::FindGroupByName(longName.c_str()));
    // A group that cannot be named is not left behind.
    groups.refuseNames = true;
    EXPECT_EQ(0, CInetCacheUtil::FindOrCreateGroup(L"Refused"));
    EXPECT_EQ(3u, groups.names.size());
    groups.refuseNames = false;
    // Deleted: gone, and only it.
    EXPECT_TRUE(CInetCacheUtil::DeleteGroup(feeds));
    EXPECT_FALSE(CInetCacheUtil::DeleteGroup(feeds));
    EXPECT_EQ(0, CInetCacheUtil::FindGroupByName(L"Feeds"));
    EXPECT_EQ(other, CInetCacheUtil::FindGroupByName(L"Other"));
    // Every search the helpers opened was closed.
    EXPECT_EQ(groups.finds, groups.closes);
    patches.clear();
    g_groups = nullptr;
}

} // namespace
