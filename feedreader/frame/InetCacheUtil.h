// Helpers over the system's internet cache: named cache groups, entries written from and read into
// memory, entry information, and whether an address is cached (and not yet expired).
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atlbase.h>
#include <atlstr.h>

class CInetCacheUtil
{
public:
    virtual ~CInetCacheUtil() {}

    // Which attributes a group search compares.
    enum { MatchName = 1, MatchFlags = 2, MatchType = 4, MatchQuota = 8, MatchAll = 15 };
    // Longest group name the cache keeps, without the terminating zero.
    enum { MaxGroupName = 119 };

    // The first group whose compared attributes equal the given ones; 0 when none does.
    static GROUPID FindGroup(const INTERNET_CACHE_GROUP_INFOW& info, DWORD dwMatch);
    static GROUPID FindGroupByName(LPCWSTR pszName);
    // The group of that name, made and named when there is none; 0 when it cannot be made.
    static GROUPID FindOrCreateGroup(LPCWSTR pszName);
    // Deletes the group and its entries.
    static BOOL DeleteGroup(GROUPID id);

    // Writes the buffer as the address's cache entry, expiring after the time span (100-ns units)
    // from now; adds it to the group when one is given.
    static BOOL WriteEntry(LPCWSTR pszUrl, const BYTE* pData, DWORD cbData, ULONGLONG expiresAfter, GROUPID group = 0);
    // Largest entry read into memory: a size the cache reports beyond it fails the read.
    enum : DWORD { MaxEntrySize = 256u * 1024 * 1024 };
    static bool CacheEntrySizeFits(DWORD dwSizeLow, DWORD dwSizeHigh);
    // Reads the entry whole into a new buffer (delete[] it), and on request its information
    // (delete[] that too, as BYTE*): a copy of its own, its strings inside it.
    static BOOL ReadEntry(LPCWSTR pszUrl, BYTE** ppData, DWORD* pcbData, INTERNET_CACHE_ENTRY_INFOW** ppInfo = NULL);
    // The entry's information in a new buffer (delete[] it, as BYTE*); NULL when there is none.
    static INTERNET_CACHE_ENTRY_INFOW* GetEntryInfo(LPCWSTR pszUrl);
    static BOOL DeleteEntry(LPCWSTR pszUrl);
    // Cached unless the cache says there is no such entry; with bCheckExpiry an expired entry does
    // not count.
    static BOOL IsCached(LPCWSTR pszUrl, BOOL bCheckExpiry = FALSE);
};
