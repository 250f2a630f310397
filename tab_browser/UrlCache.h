// Small wrappers of the platform's URL cache, where the tabs keep their sites' icons.
#pragma once

#include <windows.h>
#include <wininet.h>
#include <atlbase.h>
#include <atlstr.h>

// The entry's information in a new buffer for FreeUrlCacheEntry; FALSE when there is none.
BOOL QueryUrlCacheEntry(LPCWSTR pszUrl, INTERNET_CACHE_ENTRY_INFOW** ppInfo);
void FreeUrlCacheEntry(INTERNET_CACHE_ENTRY_INFOW* pInfo);
// Stores the bytes as the entry of the address, expiring lifetime seconds from now. A file that
// cannot be opened or fully written is deleted and nothing is committed: an empty entry would
// stand for the address from then on.
BOOL StoreUrlCacheEntry(LPCWSTR pszUrl, const void* pData, DWORD cbData, DWORD groupLow, DWORD groupHigh,
                        LONGLONG lifetimeSeconds);
BOOL IsUrlCached(LPCWSTR pszUrl, BOOL checkExpiry);

// The extension the cache file gets: from the address's path only (query and fragment cut), and
// only when it is a few letters or digits; else empty.
CString UrlCacheExtension(LPCWSTR pszUrl);

// How the cache file is written: replaceable so that a test can make the write fail.
typedef BOOL(WINAPI* UrlCacheWriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
extern UrlCacheWriteFileFn g_pfnUrlCacheWriteFile;
