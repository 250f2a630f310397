/*
 * Looks up, stores and checks entries of the WinINet URL cache. Storing runs in a fixed order: the
 * cache names a file, the bytes are written to it, and only then is the entry committed and, if
 * asked, put in a group. IsUrlCached reads the expiry that was committed through
 * QueryUrlCacheEntry, whose buffer must go back through FreeUrlCacheEntry.
 */
#include "UrlCache.h"

#include <wchar.h>

#include <vector>

UrlCacheWriteFileFn g_pfnUrlCacheWriteFile = ::WriteFile;

namespace {

// Longest extension kept: longer "extensions" are more likely parts of a name than types.
const size_t kMaxExtension = 8;

// Joins the halves into one count of 100-nanosecond units, so that sums carry from the low half
// into the high one and comparisons need one step.
ULONGLONG FileTimeValue(const FILETIME& ft)
{
    return ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

FILETIME FileTimeOf(ULONGLONG value)
{
    FILETIME ft = { (DWORD)value, (DWORD)(value >> 32) };
    return ft;
}

} // namespace

BOOL QueryUrlCacheEntry(LPCWSTR pszUrl, INTERNET_CACHE_ENTRY_INFOW** ppInfo)
{
    if (pszUrl == NULL || ppInfo == NULL)
        return FALSE;
    *ppInfo = NULL;
    // The call without a buffer is there to learn the size, so its result is ignored; a size still
    // 0 means that there is no entry to read.
    DWORD size = 0;
    ::GetUrlCacheEntryInfoExW(pszUrl, NULL, &size, NULL, NULL, NULL, 0);
    if (size == 0)
        return FALSE;
    INTERNET_CACHE_ENTRY_INFOW* pInfo = static_cast<INTERNET_CACHE_ENTRY_INFOW*>(::malloc(size));
    if (pInfo == NULL)
        return FALSE;
    if (!::GetUrlCacheEntryInfoExW(pszUrl, pInfo, &size, NULL, NULL, NULL, 0)) {
        ::free(pInfo);
        return FALSE;
    }
    *ppInfo = pInfo;
    return TRUE;
}

void FreeUrlCacheEntry(INTERNET_CACHE_ENTRY_INFOW* pInfo)
{
    ::free(pInfo);
}

CString UrlCacheExtension(LPCWSTR pszUrl)
{
    if (pszUrl == NULL)
        return CString();
    // The path ends where the query or the fragment begins.
    const size_t end = wcscspn(pszUrl, L"?#");
    std::wstring path(pszUrl, end);
    const size_t scheme = path.find(L"://");
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos || (scheme != std::wstring::npos && slash < scheme + 3))
        return CString();
    const std::wstring name = path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return CString();
    const std::wstring extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > kMaxExtension)
        return CString();
    for (wchar_t c : extension) {
        const bool letterOrDigit = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (!letterOrDigit)
            return CString();
    }
    return CString(extension.c_str());
}

BOOL StoreUrlCacheEntry(LPCWSTR pszUrl, const void* pData, DWORD cbData, DWORD groupLow, DWORD groupHigh,
                        LONGLONG lifetimeSeconds)
{
    if (pszUrl == NULL || pData == NULL || cbData == 0)
        return FALSE;
    const CString strExtension = UrlCacheExtension(pszUrl);
    WCHAR szFile[MAX_PATH] = L"";
    if (!::CreateUrlCacheEntryW(pszUrl, cbData, strExtension, szFile, 0))
        return FALSE;
    // Opened without sharing, so the handle must be closed before the file can be deleted or
    // committed below.
    HANDLE hFile = ::CreateFileW(szFile, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    bool written = false;
    if (hFile != INVALID_HANDLE_VALUE) {
        DWORD cbWritten = 0;
        written = g_pfnUrlCacheWriteFile(hFile, pData, cbData, &cbWritten, NULL) && cbWritten == cbData;
        ::CloseHandle(hFile);
    }
    if (!written) {
        ::DeleteFileW(szFile);
        return FALSE;
    }

    // Both times are taken as local time and handed to the cache as UTC file times.
    SYSTEMTIME now = {};
    ::GetLocalTime(&now);
    FILETIME localNow = {}, modified = {}, expiry = {};
    ::SystemTimeToFileTime(&now, &localNow);
    // Seconds become 100-nanosecond units: 60 seconds are 600,000,000. A lifetime of zero or less
    // makes the entry expire at the moment it is stored.
    const ULONGLONG lifetime = lifetimeSeconds > 0 ? (ULONGLONG)lifetimeSeconds * 10000000ULL : 0;
    const FILETIME localExpiry = FileTimeOf(FileTimeValue(localNow) + lifetime);
    ::LocalFileTimeToFileTime(&localNow, &modified);
    ::LocalFileTimeToFileTime(&localExpiry, &expiry);
    if (!::CommitUrlCacheEntryW(pszUrl, szFile, expiry, modified, NORMAL_CACHE_ENTRY, NULL, 0, strExtension, NULL)) {
        ::DeleteFileW(szFile);
        return FALSE;
    }
    // Group 0 means no group. The entry is already committed here, so a failure to add it to the
    // group does not change the result.
    if (groupLow != 0 || groupHigh != 0) {
        const GROUPID group = ((GROUPID)groupHigh << 32) | groupLow;
        ::SetUrlCacheEntryGroupW(pszUrl, INTERNET_CACHE_GROUP_ADD, group, NULL, 0, NULL);
    }
    return TRUE;
}

BOOL IsUrlCached(LPCWSTR pszUrl, BOOL checkExpiry)
{
    if (pszUrl == NULL)
        return FALSE;
    DWORD size = 0;
    HANDLE hStream = ::RetrieveUrlCacheEntryStreamW(pszUrl, NULL, &size, FALSE, 0);
    // Taken before the stream is unlocked, as that call may set another error.
    const DWORD error = ::GetLastError();
    if (hStream != NULL)
        ::UnlockUrlCacheEntryStream(hStream, 0);
    // Only "file not found" counts as absent. After another error the entry passes for cached,
    // unless checkExpiry is set and its information cannot be read.
    if (hStream == NULL && error == ERROR_FILE_NOT_FOUND)
        return FALSE;
    if (!checkExpiry)
        return TRUE;
    INTERNET_CACHE_ENTRY_INFOW* pInfo = NULL;
    if (!QueryUrlCacheEntry(pszUrl, &pInfo))
        return FALSE;
    FILETIME now = {};
    ::GetSystemTimeAsFileTime(&now);
    // Both sides are UTC. An expiry equal to the present moment still counts as valid.
    const bool expired = FileTimeValue(pInfo->ExpireTime) < FileTimeValue(now);
    FreeUrlCacheEntry(pInfo);
    return expired ? FALSE : TRUE;
}
