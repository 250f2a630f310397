#pragma once

#include <windows.h>
#include <atlstr.h>

namespace tolmarch {
namespace trellin {

// Downloaded page documents kept as files in one folder and remembered in the index "Trelln.dat",
// which several processes may share. Entries belong to an owner (a text, kept as its digest); a
// cache finds, stores and removes only its own owner's entries. All mutual exclusion comes from
// the index file: exclusive opens with retries, and a byte-range lock for removal.
//
// The index sits in a shared folder, so its records are read as untrusted: every field is
// bounded, and a stored name counts only when it resolves inside the cache folder.
class CCache
{
public:
    enum
    {
        RecordSize = 600,
        KeySize = 33,
        NameSize = 512,
        OffsetOwnerKey = 0,
        OffsetAddressKey = 33,
        OffsetName = 66,
        OffsetStored = 584,
        OffsetExpires = 592,
    };

    CCache();
    CCache(LPCWSTR pszIndexPath, LPCWSTR pszOwner);
    virtual ~CCache();

    BOOL SetIndexPath(LPCWSTR pszIndexPath);
    CString GetIndexPath() const { return m_strIndexPath; }
    BOOL SetOwner(LPCWSTR pszOwner);
    CStringA GetOwnerKey() const { return CStringA(m_szOwnerKey); }

    BOOL Add(LPCWSTR pszAddress, LPCWSTR pszFileName, __int64 nLifetime);
    BOOL UpdateIndex(LPCWSTR pszAddress, LPCWSTR pszFileName, __int64 tStored, __int64 tExpires);
    BOOL Find(LPCWSTR pszAddress, BOOL bCheckExpiry, CString& strFileName, __int64& tStored,
              __int64& tExpires);
    BOOL Find(LPCWSTR pszAddress, CString& strFileName);
    BOOL GetFileName(LPCWSTR pszAddress, LPWSTR pszBuffer, DWORD* pcchBuffer);
    BOOL Remove(LPCWSTR pszAddress, BOOL bUnused = FALSE);
    BOOL Compact();

    static UINT CreateUniqueFile(LPCWSTR pszFolder, LPCWSTR pszPrefix, LPCWSTR pszExtension,
                                 UINT uNumber, LPWSTR pszPath, UINT cchPath);
    static BOOL MakeKey(LPCWSTR pszText, char* pszKey, UINT cbKey);
    CString MakeRelativePath(LPCWSTR pszPath) const;
    CString MakeFullPath(LPCWSTR pszName) const;
    static HANDLE OpenFileRetry(LPCWSTR pszPath, DWORD dwAccess, DWORD dwShare,
                                LPSECURITY_ATTRIBUTES pSecurity, DWORD dwDisposition,
                                DWORD dwAttributes, HANDLE hTemplate, int nTries, DWORD dwWaitMs);

    // The full path of a record's stored name when it lies inside the cache folder; FALSE for a
    // name that points elsewhere, climbs out, or makes a path too long.
    BOOL ResolveStoredName(const BYTE* pRecord, CString& strPath) const;

private:
    HANDLE OpenIndex() const;

    CString m_strIndexPath;
    CString m_strFolder;
    char m_szOwnerKey[KeySize];
};

} // namespace trellin
} // namespace tolmarch
