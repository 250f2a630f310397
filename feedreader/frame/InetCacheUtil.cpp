/*
 * Stores byte buffers in the WinINet cache, reads them back, and finds or makes named cache
 * groups. Writing goes through a cache file: the cache hands out a path, the bytes are written
 * there, and a commit makes the file the entry for the address. Reading asks for the size of the
 * entry information first, then opens a locked stream and copies it into a heap buffer the caller
 * must free. The functions keep no state between calls, so each one finds its group or entry anew
 * by name or address.
 */
#include "InetCacheUtil.h"

#include <shlwapi.h>

#include <new>
#include <type_traits>
#include <vector>

namespace {

// Adds the span to the local time and converts the sum to UTC, the form in which the cache keeps
// its times. A span of 36,000,000,000 units of 100 ns gives the time one hour from now; 0 gives
// the present.
FILETIME LocalNowPlus(ULONGLONG span)
{
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    FILETIME local = {}, utc = {};
    ::SystemTimeToFileTime(&st, &local);
    // FILETIME is two 32-bit halves, so the sum is made in a 64-bit union: a carry out of the low
    // half then reaches the high one.
    ULARGE_INTEGER v;
    v.LowPart = local.dwLowDateTime;
    v.HighPart = local.dwHighDateTime;
    v.QuadPart += span;
    local.dwLowDateTime = v.LowPart;
    local.dwHighDateTime = v.HighPart;
    ::LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

bool GetGroupInfo(GROUPID id, INTERNET_CACHE_GROUP_INFOW* pInfo)
{
    // The structure states its own size, and cb states the buffer's. Clearing it first means a
    // failed query leaves no stack contents behind.
    ZeroMemory(pInfo, sizeof *pInfo);
    pInfo->dwGroupSize = sizeof *pInfo;
    DWORD cb = sizeof *pInfo;
    return ::GetUrlCacheGroupAttributeW(id, 0, CACHEGROUP_ATTRIBUTE_GET_ALL, pInfo, &cb, NULL) != FALSE;
}

// The entry information's strings and headers lie in the same block as the structure: a copy of the
// block gets its pointers moved into the copy, so that nothing points into the block freed on return.
INTERNET_CACHE_ENTRY_INFOW* CopyEntryInfo(const BYTE* pBlock, size_t cbBlock)
{
    if (pBlock == NULL || cbBlock < sizeof(INTERNET_CACHE_ENTRY_INFOW))
        return NULL;
    BYTE* pCopy = new (std::nothrow) BYTE[cbBlock];
    if (pCopy == NULL)
        return NULL;
    memcpy(pCopy, pBlock, cbBlock);
    INTERNET_CACHE_ENTRY_INFOW* pInfo = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(pCopy);
    // Keeps each pointer's offset: with the block at 0x1000 and a string at 0x1060, the field
    // becomes pCopy + 0x60. A pointer that is NULL or lies outside the block becomes NULL, since
    // the copy cannot vouch for its target.
    auto move = [&](auto& field) {
        const BYTE* p = reinterpret_cast<const BYTE*>(field);
        if (p >= pBlock && p < pBlock + cbBlock)
            field = reinterpret_cast<typename std::remove_reference<decltype(field)>::type>(pCopy + (p - pBlock));
        else
            field = NULL;
    };
    move(pInfo->lpszSourceUrlName);
    move(pInfo->lpszLocalFileName);
    move(pInfo->lpHeaderInfo);
    move(pInfo->lpszFileExtension);
    // Keeps the header pointer and its size in step, so a reader going by the size does not follow
    // a NULL pointer.
    if (pInfo->lpHeaderInfo == NULL)
        pInfo->dwHeaderInfoSize = 0;
    return pInfo;
}

} // namespace

// A nonzero high half means 4 GB or more. The limit itself still fits: 268,435,456 bytes pass, one
// more fails.
bool CInetCacheUtil::CacheEntrySizeFits(DWORD dwSizeLow, DWORD dwSizeHigh)
{
    return dwSizeHigh == 0 && dwSizeLow <= MaxEntrySize;
}

// Walks the cache's groups and stops at the first match. Criteria whose bit is not in dwMatch are
// ignored, so a mask of 0 accepts the first group whose attributes can be read.
GROUPID CInetCacheUtil::FindGroup(const INTERNET_CACHE_GROUP_INFOW& want, DWORD dwMatch)
{
    GROUPID id = 0;
    HANDLE hFind = ::FindFirstUrlCacheGroup(0, CACHEGROUP_SEARCH_ALL, NULL, 0, &id, NULL);
    if (hFind == NULL)
        return 0;
    GROUPID found = 0;
    do {
        INTERNET_CACHE_GROUP_INFOW info;
        // In a do-while loop, continue jumps to the condition, so a group that cannot be queried
        // is skipped and the search still advances.
        if (!GetGroupInfo(id, &info))
            continue;
        bool bMatch = true;
        if (dwMatch & MatchName)
            bMatch = bMatch && wcsncmp(info.szGroupName, want.szGroupName, GROUPNAME_MAX_LENGTH) == 0;
        if (dwMatch & MatchFlags)
            bMatch = bMatch && info.dwGroupFlags == want.dwGroupFlags;
        if (dwMatch & MatchType)
            bMatch = bMatch && info.dwGroupType == want.dwGroupType;
        if (dwMatch & MatchQuota)
            bMatch = bMatch && info.dwDiskQuota == want.dwDiskQuota;
        if (bMatch) {
            found = id;
            break;
        }
    } while (::FindNextUrlCacheGroup(hFind, &id, NULL));
    ::FindCloseUrlCache(hFind);
    return found;
}

GROUPID CInetCacheUtil::FindGroupByName(LPCWSTR pszName)
{
    if (pszName == NULL || *pszName == L'\0')
        return 0;
    INTERNET_CACHE_GROUP_INFOW want = {};
    // Names beyond MaxGroupName characters are cut here exactly as in FindOrCreateGroup; with
    // different cuts a long name would never find its group and a new one would be made each time.
    lstrcpynW(want.szGroupName, pszName, MaxGroupName + 1);
    return FindGroup(want, MatchName);
}

GROUPID CInetCacheUtil::FindOrCreateGroup(LPCWSTR pszName)
{
    GROUPID id = FindGroupByName(pszName);
    if (id != 0)
        return id;
    // FindGroupByName returns 0 both for a missing group and for an empty name, so the empty name
    // is ruled out here before a group is made.
    if (pszName == NULL || *pszName == L'\0')
        return 0;
    id = ::CreateUrlCacheGroup(0, NULL);
    if (id == 0)
        return 0;
    INTERNET_CACHE_GROUP_INFOW info = {};
    info.dwGroupSize = sizeof info;
    lstrcpynW(info.szGroupName, pszName, MaxGroupName + 1);
    // A new group has no name yet. If naming fails it is deleted again, because no later search by
    // name could find it.
    if (!::SetUrlCacheGroupAttributeW(id, 0, CACHEGROUP_ATTRIBUTE_GROUPNAME, &info, NULL)) {
        ::DeleteUrlCacheGroup(id, CACHEGROUP_FLAG_FLUSHURL_ONDELETE, NULL);
        return 0;
    }
    return id;
}

BOOL CInetCacheUtil::DeleteGroup(GROUPID id)
{
    return ::DeleteUrlCacheGroup(id, CACHEGROUP_FLAG_FLUSHURL_ONDELETE, NULL);
}

// Creates, fills and commits the cache file in that order; the address has no new entry until the
// commit succeeds. A failed write or commit deletes the file again.
BOOL CInetCacheUtil::WriteEntry(LPCWSTR pszUrl, const BYTE* pData, DWORD cbData, ULONGLONG expiresAfter, GROUPID group)
{
    if (pszUrl == NULL || (pData == NULL && cbData != 0))
        return FALSE;
    // The cache file takes the address's extension, so that it opens as what it is.
    WCHAR szExtension[MAX_PATH] = L"";
    // The extension counts only if it is shorter than 16 characters with its dot and holds no
    // address punctuation: "pic.png" gives "png", while "a.php?id=1" gives none. The cache expects
    // it without the dot.
    LPCWSTR pszExt = ::PathFindExtensionW(pszUrl);
    if (pszExt != NULL && *pszExt == L'.' && wcslen(pszExt) < 16 && wcspbrk(pszExt, L"/?#&=") == NULL)
        lstrcpynW(szExtension, pszExt + 1, MAX_PATH);
    WCHAR szFile[MAX_PATH] = L"";
    if (!::CreateUrlCacheEntryW(pszUrl, cbData, szExtension, szFile, 0))
        return FALSE;
    HANDLE hFile = ::CreateFileW(szFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    // An empty entry is valid and needs no write. A short write counts as failure, as it would
    // commit truncated data.
    const BOOL bWritten = cbData == 0 || (::WriteFile(hFile, pData, cbData, &written, NULL) && written == cbData);
    ::CloseHandle(hFile);
    if (!bWritten) {
        ::DeleteFileW(szFile);
        return FALSE;
    }
    const FILETIME modified = LocalNowPlus(0);
    const FILETIME expires = LocalNowPlus(expiresAfter);
    if (!::CommitUrlCacheEntryW(pszUrl, szFile, expires, modified, NORMAL_CACHE_ENTRY, NULL, 0, NULL, NULL)) {
        ::DeleteFileW(szFile);
        return FALSE;
    }
    // The entry is already committed at this point, so the result of adding it to the group does
    // not change the return value.
    if (group != 0)
        ::SetUrlCacheEntryGroupW(pszUrl, INTERNET_CACHE_GROUP_ADD, group, NULL, 0, NULL);
    return TRUE;
}

// The outputs are cleared first and set only after the last step that can fail, so on FALSE the
// caller has nothing to free.
BOOL CInetCacheUtil::ReadEntry(LPCWSTR pszUrl, BYTE** ppData, DWORD* pcbData, INTERNET_CACHE_ENTRY_INFOW** ppInfo)
{
    if (pszUrl == NULL || ppData == NULL || pcbData == NULL)
        return FALSE;
    *ppData = NULL;
    *pcbData = 0;
    if (ppInfo != NULL)
        *ppInfo = NULL;
    // This first call has no buffer and is made for the size it leaves in cbInfo; if that stays 0
    // there is nothing to read.
    DWORD cbInfo = 0;
    ::RetrieveUrlCacheEntryStreamW(pszUrl, NULL, &cbInfo, FALSE, 0);
    if (cbInfo == 0)
        return FALSE;
    std::vector<BYTE> infoBuffer(cbInfo);
    INTERNET_CACHE_ENTRY_INFOW* pInfo = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(infoBuffer.data());
    // The open stream locks the entry, so every return from here on must unlock it first.
    HANDLE hStream = ::RetrieveUrlCacheEntryStreamW(pszUrl, pInfo, &cbInfo, FALSE, 0);
    if (hStream == NULL)
        return FALSE;
    const DWORD cbSize = pInfo->dwSizeLow;
    if (!CacheEntrySizeFits(pInfo->dwSizeLow, pInfo->dwSizeHigh)) {
        ::UnlockUrlCacheEntryStream(hStream, 0);
        return FALSE;
    }
    // One extra byte holds a terminating zero that *pcbData does not count. The size check above
    // keeps cbSize + 1 from wrapping to 0.
    BYTE* pData = new (std::nothrow) BYTE[cbSize + 1];
    if (pData == NULL) {
        ::UnlockUrlCacheEntryStream(hStream, 0);
        return FALSE;
    }
    DWORD cbRead = cbSize;
    BOOL bOk = cbSize == 0 || ::ReadUrlCacheEntryStream(hStream, 0, pData, &cbRead, 0);
    ::UnlockUrlCacheEntryStream(hStream, 0);
    if (!bOk || cbRead > cbSize) {
        delete[] pData;
        return FALSE;
    }
    pData[cbRead] = 0;
    if (ppInfo != NULL) {
        INTERNET_CACHE_ENTRY_INFOW* pCopy = CopyEntryInfo(infoBuffer.data(), infoBuffer.size());
        if (pCopy == NULL) {
            delete[] pData;
            return FALSE;
        }
        *ppInfo = pCopy;
    }
    *ppData = pData;
    *pcbData = cbRead;
    return TRUE;
}

INTERNET_CACHE_ENTRY_INFOW* CInetCacheUtil::GetEntryInfo(LPCWSTR pszUrl)
{
    if (pszUrl == NULL)
        return NULL;
    DWORD cb = 0;
    ::GetUrlCacheEntryInfoW(pszUrl, NULL, &cb);
    if (cb == 0)
        return NULL;
    BYTE* p = new BYTE[cb];
    if (!::GetUrlCacheEntryInfoW(pszUrl, reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(p), &cb)) {
        delete[] p;
        return NULL;
    }
    return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(p);
}

BOOL CInetCacheUtil::DeleteEntry(LPCWSTR pszUrl)
{
    return pszUrl != NULL && ::DeleteUrlCacheEntryW(pszUrl);
}

BOOL CInetCacheUtil::IsCached(LPCWSTR pszUrl, BOOL bCheckExpiry)
{
    if (pszUrl == NULL)
        return FALSE;
    DWORD cb = 0;
    ::SetLastError(0);
    // Without a buffer the call fails even for an existing entry, so the error code decides, not
    // the result.
    if (!::GetUrlCacheEntryInfoW(pszUrl, NULL, &cb) && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        return FALSE;
    if (!bCheckExpiry)
        return TRUE;
    INTERNET_CACHE_ENTRY_INFOW* pInfo = GetEntryInfo(pszUrl);
    if (pInfo == NULL)
        return FALSE;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // An expiry time of zero means the entry has none and never counts as expired. Both compared
    // times are UTC.
    const bool bExpired = (pInfo->ExpireTime.dwLowDateTime != 0 || pInfo->ExpireTime.dwHighDateTime != 0) &&
                          ::CompareFileTime(&pInfo->ExpireTime, &now) < 0;
    delete[] reinterpret_cast<BYTE*>(pInfo);
    return !bExpired;
}
