/*
 * Keeps an index file that maps an owner and an address to a file below the index's folder,
 * together with the times it was stored and expires. Owner and address are held as MD5 digests in
 * fixed-size records, and lookups walk those records from the start. Each index operation opens
 * the file without sharing and closes it before returning, so two callers cannot work on it at
 * once. The index path must be set first, or these operations return FALSE. CreateUniqueFile
 * stands apart: it makes numbered file names and touches no index.
 */
#include "Cache.h"

#include <MD5.h>
#include <shlwapi.h>
#include <time.h>
#include <string.h>
#include <vector>

namespace tolmarch {
namespace trellin {

namespace {

// The last try is not followed by a sleep, so a busy file costs at most 49 waits of 20 ms, just
// under a second.
const int kIndexTries = 50;
const DWORD kIndexWaitMs = 20;
// Remove sleeps after every failed lock, the last included: up to 5 times 500 ms, or 2.5 seconds.
const int kLockTries = 5;
const DWORD kLockWaitMs = 500;
// The index is read in blocks of whole records: one pass over the file costs few reads.
const DWORD kRecordsPerBlock = 128;

// Seconds since 1970 in UTC, so lifetimes are in seconds too and the time zone does not matter.
__int64 Now()
{
    return _time64(nullptr);
}

// The lowest byte comes first in the file whatever the machine's byte order: bytes 01 02 followed
// by zeros read as 0x0201, or 513. WriteInt64 must keep the same order.
__int64 ReadInt64(const BYTE* p)
{
    unsigned __int64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return (__int64)v;
}

void WriteInt64(BYTE* p, __int64 value)
{
    unsigned __int64 v = (unsigned __int64)value;
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = (BYTE)(v & 0xFF);
}

// Seeks before every read, so a visitor that writes through the same handle and moves the file
// pointer does not disturb the walk.
bool ReadAt(HANDLE hFile, ULONGLONG offset, BYTE* pBuffer, DWORD cb, DWORD* pcbRead)
{
    LARGE_INTEGER li;
    li.QuadPart = (LONGLONG)offset;
    *pcbRead = 0;
    if (!SetFilePointerEx(hFile, li, nullptr, FILE_BEGIN))
        return false;
    return ReadFile(hFile, pBuffer, cb, pcbRead, nullptr) != FALSE;
}

// A short write counts as a failure.
bool WriteAt(HANDLE hFile, ULONGLONG offset, const BYTE* pData, DWORD cb)
{
    LARGE_INTEGER li;
    li.QuadPart = (LONGLONG)offset;
    if (!SetFilePointerEx(hFile, li, nullptr, FILE_BEGIN))
        return false;
    DWORD cbWritten = 0;
    return WriteFile(hFile, pData, cb, &cbWritten, nullptr) && cbWritten == cb;
}

// A zeroed record has expiry time 0, long past, so UpdateIndex sees the slot as free and Compact
// drops it. Its name is empty and resolves to no file, so nothing is deleted on its account.
bool ZeroRecordAt(HANDLE hFile, ULONGLONG offset)
{
    BYTE zero[CCache::RecordSize] = {};
    return WriteAt(hFile, offset, zero, CCache::RecordSize);
}

// Walks the whole records of an index from its start, a block at a time. The visitor gets each
// record's bytes and file offset and may write through the handle; it returns false to stop.
template <typename Visitor>
void ForEachRecord(HANDLE hFile, Visitor visit)
{
    std::vector<BYTE> block(CCache::RecordSize * kRecordsPerBlock);
    ULONGLONG offset = 0;
    for (;;)
    {
        DWORD cbRead = 0;
        if (!ReadAt(hFile, offset, block.data(), (DWORD)block.size(), &cbRead))
            return;
        const DWORD nRecords = cbRead / CCache::RecordSize;
        for (DWORD i = 0; i < nRecords; ++i)
        {
            if (!visit(block.data() + i * CCache::RecordSize, offset + (ULONGLONG)i * CCache::RecordSize))
                return;
        }
        // A short block is the end of the file; a partial record there is not a record.
        if (cbRead < block.size())
            return;
        offset += cbRead;
    }
}

// Compares exactly KeySize bytes; neither side needs a terminating zero.
bool KeyEquals(const BYTE* pField, const char* pszKey)
{
    return memcmp(pField, pszKey, CCache::KeySize) == 0;
}

bool FileExists(LPCWSTR pszPath)
{
    const DWORD attributes = GetFileAttributesW(pszPath);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// When the buffer is too small, GetFullPathNameW returns the size it needs, so a result of
// MAX_PATH or more is a failure just like 0. Both give an empty string.
CString FullPathOf(LPCWSTR pszPath)
{
    wchar_t buffer[MAX_PATH];
    const DWORD cch = GetFullPathNameW(pszPath, MAX_PATH, buffer, nullptr);
    if (cch == 0 || cch >= MAX_PATH)
        return CString();
    return CString(buffer);
}

} // namespace

CCache::CCache()
{
    memset(m_szOwnerKey, 0, sizeof(m_szOwnerKey));
}

CCache::CCache(LPCWSTR pszIndexPath, LPCWSTR pszOwner)
{
    memset(m_szOwnerKey, 0, sizeof(m_szOwnerKey));
    SetIndexPath(pszIndexPath);
    SetOwner(pszOwner);
}

CCache::~CCache()
{
}

// Derives the folder by cutting the file name and one separator: for "C:\data\index.dat" the name
// starts at 8, the character at 7 is a backslash, and the folder becomes "C:\data". A bare file
// name leaves the folder empty, and ResolveStoredName then refuses every record.
BOOL CCache::SetIndexPath(LPCWSTR pszIndexPath)
{
    if (!pszIndexPath)
        return FALSE;
    m_strIndexPath = pszIndexPath;
    const wchar_t* pszName = PathFindFileNameW(pszIndexPath);
    int cchFolder = (int)(pszName - pszIndexPath);
    if (cchFolder > 0 && (pszIndexPath[cchFolder - 1] == L'\\' || pszIndexPath[cchFolder - 1] == L'/'))
        --cchFolder;
    m_strFolder = CString(pszIndexPath, cchFolder);
    return TRUE;
}

BOOL CCache::SetOwner(LPCWSTR pszOwner)
{
    if (!pszOwner)
        return FALSE;
    return MakeKey(pszOwner, m_szOwnerKey, sizeof(m_szOwnerKey));
}

// Writes exactly KeySize bytes and adds no terminator, so the result is a record field and not a C
// string. The text is converted to ANSI before it is hashed, and letter case counts.
BOOL CCache::MakeKey(LPCWSTR pszText, char* pszKey, UINT cbKey)
{
    if (!pszText || !pszKey || cbKey < KeySize)
        return FALSE;
    CStringA strText(pszText);
    CMD5 md5(CMD5::SourceString);
    char szDigest[KeySize] = {};
    md5.GetDigestString(strText.GetString(), szDigest);
    memcpy(pszKey, szDigest, KeySize);
    return TRUE;
}

// Gives the name that a record stores. A path on another drive has no relative form and comes back
// unchanged, and a path beside the folder starts with "..". ResolveStoredName refuses both, so
// cached files have to lie below the index folder.
CString CCache::MakeRelativePath(LPCWSTR pszPath) const
{
    if (!pszPath)
        return CString();
    if (m_strIndexPath.IsEmpty())
        return CString(pszPath);
    wchar_t buffer[MAX_PATH] = {};
    if (!PathRelativePathToW(buffer, m_strFolder, FILE_ATTRIBUTE_DIRECTORY, pszPath, FILE_ATTRIBUTE_NORMAL))
        return CString(pszPath);
    // A name directly in the folder comes back as ".\name"; the records keep the bare name.
    const wchar_t* p = buffer;
    if (p[0] == L'.' && p[1] == L'\\')
        p += 2;
    return CString(p);
}

CString CCache::MakeFullPath(LPCWSTR pszName) const
{
    if (!pszName)
        return CString();
    if (m_strIndexPath.IsEmpty())
        return CString(pszName);
    // The 2 covers a separator and the terminating zero, as PathCombineW writes into MAX_PATH
    // characters: a folder of 250 and a name of 8 just fit, a name of 9 does not.
    if (wcslen(pszName) + m_strFolder.GetLength() + 2 > MAX_PATH)
        return CString();
    wchar_t buffer[MAX_PATH] = {};
    if (!PathCombineW(buffer, m_strFolder, pszName))
        return CString();
    return CString(buffer);
}

// Turns a record's name field into a full path and succeeds only if that path lies below the index
// folder. Callers delete files by this result, so a damaged or foreign record must not lead
// elsewhere. On failure strPath is empty.
BOOL CCache::ResolveStoredName(const BYTE* pRecord, CString& strPath) const
{
    strPath.Empty();
    if (m_strFolder.IsEmpty())
        return FALSE;
    // The name field is bounded; a record written elsewhere need not end it with a zero.
    char szName[NameSize + 1];
    memcpy(szName, pRecord + OffsetName, NameSize);
    szName[NameSize] = 0;
    if (!szName[0])
        return FALSE;
    CString strName(szName);
    // Refuses parent steps, drive letters and rooted names before any path is built. The test for
    // ".." is plain text, so a name such as "a..b" is refused as well.
    if (strName.Find(L"..") >= 0 || strName.Find(L':') >= 0 || strName[0] == L'\\' || strName[0] == L'/')
        return FALSE;
    const CString strCombined = MakeFullPath(strName);
    if (strCombined.IsEmpty())
        return FALSE;
    const CString strFull = FullPathOf(strCombined);
    CString strFolder = FullPathOf(m_strFolder);
    if (strFull.IsEmpty() || strFolder.IsEmpty())
        return FALSE;
    // The closing backslash makes the prefix test stop at a folder boundary; without it
    // "C:\database\x" would pass as lying inside "C:\data".
    if (strFolder[strFolder.GetLength() - 1] != L'\\')
        strFolder += L'\\';
    if (strFull.GetLength() <= strFolder.GetLength() ||
        _wcsnicmp(strFull, strFolder, strFolder.GetLength()) != 0)
        return FALSE;
    strPath = strFull;
    return TRUE;
}

// Repeats CreateFileW while the failure may be temporary. On failure the last error is that of the
// final attempt, which CreateUniqueFile relies on to tell a taken name from other trouble.
HANDLE CCache::OpenFileRetry(LPCWSTR pszPath, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSecurity,
                             DWORD dwDisposition, DWORD dwAttributes, HANDLE hTemplate, int nTries,
                             DWORD dwWaitMs)
{
    HANDLE hFile = INVALID_HANDLE_VALUE;
    for (int i = 0; i < nTries; ++i)
    {
        hFile = CreateFileW(pszPath, dwAccess, dwShare, pSecurity, dwDisposition, dwAttributes, hTemplate);
        if (hFile != INVALID_HANDLE_VALUE)
            return hFile;
        // An existing name stays existing and a missing file or folder stays missing however long
        // we wait; only a busy file may come free.
        const DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_NOT_FOUND ||
            dwError == ERROR_PATH_NOT_FOUND)
            break;
        if (i + 1 < nTries)
            Sleep(dwWaitMs);
        // Sleep may change the last error, so the value is put back.
        SetLastError(dwError);
    }
    return INVALID_HANDLE_VALUE;
}

// Share mode 0 makes the handle exclusive: a second opener gets a sharing violation and retries
// until this one is closed. A missing index is created empty, even for a lookup.
HANDLE CCache::OpenIndex() const
{
    if (m_strIndexPath.IsEmpty())
        return INVALID_HANDLE_VALUE;
    return OpenFileRetry(m_strIndexPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr, kIndexTries, kIndexWaitMs);
}

BOOL CCache::Add(LPCWSTR pszAddress, LPCWSTR pszFileName, __int64 nLifetime)
{
    const __int64 tNow = Now();
    return UpdateIndex(pszAddress, pszFileName, tNow, tNow + nLifetime);
}

// Adds a record unless a live one for the same owner and address exists. In that case it returns
// TRUE and leaves the old name and times as they are; call Remove first to replace them.
BOOL CCache::UpdateIndex(LPCWSTR pszAddress, LPCWSTR pszFileName, __int64 tStored, __int64 tExpires)
{
    if (!pszAddress || !pszFileName)
        return FALSE;
    const CString strName = MakeRelativePath(pszFileName);
    HANDLE hFile = OpenIndex();
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;

    const __int64 tNow = Now();
    char szAddressKey[KeySize] = {};
    MakeKey(pszAddress, szAddressKey, sizeof(szAddressKey));

    bool bPresent = false;
    bool bHaveFree = false;
    ULONGLONG freeOffset = 0;
    BYTE freeRecord[RecordSize];
    ULONGLONG wholeEnd = 0;
    ForEachRecord(hFile, [&](const BYTE* pRecord, ULONGLONG offset) {
        // Ends up just past the last whole record, or stays 0 for an empty index.
        wholeEnd = offset + RecordSize;
        if (ReadInt64(pRecord + OffsetExpires) < tNow)
        {
            // The record is copied because the walk's block buffer no longer exists when the slot
            // is reused. The walk goes on, since a live match may still follow; the last expired
            // slot seen is the one used.
            memcpy(freeRecord, pRecord, RecordSize);
            freeOffset = offset;
            bHaveFree = true;
            return true;
        }
        if (KeyEquals(pRecord + OffsetOwnerKey, m_szOwnerKey) && KeyEquals(pRecord + OffsetAddressKey, szAddressKey))
        {
            bPresent = true;
            return false;
        }
        return true;
    });
    if (bPresent)
    {
        CloseHandle(hFile);
        return TRUE;
    }

    if (bHaveFree)
    {
        CString strOld;
        if (ResolveStoredName(freeRecord, strOld))
            DeleteFileW(strOld);
    }

    BYTE record[RecordSize] = {};
    memcpy(record + OffsetOwnerKey, m_szOwnerKey, KeySize);
    memcpy(record + OffsetAddressKey, szAddressKey, KeySize);
    CStringA strAnsiName(strName);
    // Cut to NameSize - 1 bytes so that the zeroed record still supplies a terminating zero.
    const int cchName = strAnsiName.GetLength() < NameSize - 1 ? strAnsiName.GetLength() : NameSize - 1;
    memcpy(record + OffsetName, strAnsiName.GetString(), cchName);
    WriteInt64(record + OffsetStored, tStored);
    WriteInt64(record + OffsetExpires, tExpires);

    // Without a free slot the record goes after the last whole record, over any partial one, so
    // that every later record stays on a record boundary.
    const BOOL bWritten = WriteAt(hFile, bHaveFree ? freeOffset : wholeEnd, record, RecordSize);
    CloseHandle(hFile);
    return bWritten;
}

// Returns the first matching record whose file exists and, if bCheckExpiry is set, has not
// expired. It also tidies up: matching records that fail the test are zeroed, along with their
// files, and the walk continues in case a good duplicate follows. Without bCheckExpiry an expired
// record is still returned while its file exists.
BOOL CCache::Find(LPCWSTR pszAddress, BOOL bCheckExpiry, CString& strFileName, __int64& tStored, __int64& tExpires)
{
    strFileName.Empty();
    tStored = 0;
    tExpires = 0;
    if (!pszAddress)
        return FALSE;
    HANDLE hFile = OpenIndex();
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    const __int64 tNow = Now();
    char szAddressKey[KeySize] = {};
    MakeKey(pszAddress, szAddressKey, sizeof(szAddressKey));

    BOOL bFound = FALSE;
    ForEachRecord(hFile, [&](const BYTE* pRecord, ULONGLONG offset) {
        if (!KeyEquals(pRecord + OffsetOwnerKey, m_szOwnerKey) || !KeyEquals(pRecord + OffsetAddressKey, szAddressKey))
            return true;
        CString strPath;
        const bool bInside = ResolveStoredName(pRecord, strPath) != FALSE;
        const bool bExists = bInside && FileExists(strPath);
        const __int64 tRecordExpires = ReadInt64(pRecord + OffsetExpires);
        if (bExists && (!bCheckExpiry || tRecordExpires > tNow))
        {
            strFileName = strPath;
            tStored = ReadInt64(pRecord + OffsetStored);
            tExpires = tRecordExpires;
            bFound = TRUE;
            return false;
        }
        // bExists implies that the path resolved inside the folder; for any other name just the
        // record goes.
        if (bExists)
            DeleteFileW(strPath);
        ZeroRecordAt(hFile, offset);
        return true;
    });
    CloseHandle(hFile);
    return bFound;
}

BOOL CCache::Find(LPCWSTR pszAddress, CString& strFileName)
{
    __int64 tStored = 0, tExpires = 0;
    return Find(pszAddress, TRUE, strFileName, tStored, tExpires);
}

// If the buffer is missing or too small, the count is set to the path length without the
// terminating zero, so for a reported 20 the caller must supply 21. If nothing is found the count
// stays unchanged, which tells the two failures apart.
BOOL CCache::GetFileName(LPCWSTR pszAddress, LPWSTR pszBuffer, DWORD* pcchBuffer)
{
    if (!pcchBuffer)
        return FALSE;
    CString strPath;
    if (!Find(pszAddress, strPath))
        return FALSE;
    const DWORD cchPath = (DWORD)strPath.GetLength();
    if (!pszBuffer || *pcchBuffer < cchPath + 1)
    {
        *pcchBuffer = cchPath;
        return FALSE;
    }
    // Clears the whole buffer, so the count passed in must not exceed its real size.
    memset(pszBuffer, 0, *pcchBuffer * sizeof(wchar_t));
    memcpy(pszBuffer, strPath.GetString(), (cchPath + 1) * sizeof(wchar_t));
    *pcchBuffer = cchPath;
    return TRUE;
}

// Deletes the first matching record's file and zeroes the record, leaving the slot for
// UpdateIndex. The index is opened once without retries, so a busy file returns FALSE at once; the
// waiting below concerns the lock alone.
BOOL CCache::Remove(LPCWSTR pszAddress, BOOL /*bUnused*/)
{
    if (!pszAddress || m_strIndexPath.IsEmpty())
        return FALSE;
    HANDLE hFile = CreateFileW(m_strIndexPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    bool bLocked = false;
    for (int i = 0; i < kLockTries && !bLocked; ++i)
    {
        bLocked = LockFile(hFile, 0, 0, 0xFFFFFFFF, 0) != FALSE;
        if (!bLocked)
            Sleep(kLockWaitMs);
    }
    if (!bLocked)
    {
        CloseHandle(hFile);
        return FALSE;
    }
    char szAddressKey[KeySize] = {};
    MakeKey(pszAddress, szAddressKey, sizeof(szAddressKey));
    BOOL bRemoved = FALSE;
    ForEachRecord(hFile, [&](const BYTE* pRecord, ULONGLONG offset) {
        if (!KeyEquals(pRecord + OffsetOwnerKey, m_szOwnerKey) || !KeyEquals(pRecord + OffsetAddressKey, szAddressKey))
            return true;
        CString strPath;
        if (ResolveStoredName(pRecord, strPath))
            DeleteFileW(strPath);
        // The result tells whether the record was cleared, not whether its file could be deleted.
        bRemoved = ZeroRecordAt(hFile, offset) ? TRUE : FALSE;
        return false;
    });
    UnlockFile(hFile, 0, 0, 0xFFFFFFFF, 0);
    CloseHandle(hFile);
    return bRemoved;
}

// Drops expired and zeroed records, deletes their files and shortens the index. With records A
// live, B expired and C live, A stays, C moves to the second slot and the file is cut after two
// records. A missing index is not created and gives FALSE.
BOOL CCache::Compact()
{
    if (m_strIndexPath.IsEmpty())
        return FALSE;
    // The index stays open exclusively from the first read until its live records are written
    // back through the same handle: nobody's write can fall between reading and replacing it.
    HANDLE hFile = OpenFileRetry(m_strIndexPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr, kIndexTries, kIndexWaitMs);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    const __int64 tNow = Now();
    // Live records move towards the start; the write position never passes the read position, so
    // the copy runs in place a block at a time.
    ULONGLONG writeOffset = 0;
    bool bOk = true;
    ForEachRecord(hFile, [&](const BYTE* pRecord, ULONGLONG offset) {
        if (ReadInt64(pRecord + OffsetExpires) > tNow)
        {
            // Records before the first gap are already in place and need no write.
            if (writeOffset != offset && !WriteAt(hFile, writeOffset, pRecord, RecordSize))
            {
                bOk = false;
                return false;
            }
            writeOffset += RecordSize;
            return true;
        }
        CString strPath;
        if (ResolveStoredName(pRecord, strPath))
            DeleteFileW(strPath);
        return true;
    });
    // After a failed move the length is left alone, because live records may still lie beyond the
    // write position.
    if (bOk)
    {
        LARGE_INTEGER li;
        li.QuadPart = (LONGLONG)writeOffset;
        bOk = SetFilePointerEx(hFile, li, nullptr, FILE_BEGIN) && SetEndOfFile(hFile);
    }
    CloseHandle(hFile);
    return bOk ? TRUE : FALSE;
}

// Builds folder, up to three prefix characters, four hex digits and extension. With a nonzero
// uNumber it just fills in the path and returns that number; no file is created or checked. With 0
// it searches for a free number and creates the file. A return of 0 means failure.
UINT CCache::CreateUniqueFile(LPCWSTR pszFolder, LPCWSTR pszPrefix, LPCWSTR pszExtension, UINT uNumber,
                              LPWSTR pszPath, UINT cchPath)
{
    if (!pszFolder || !pszFolder[0] || !pszPath)
        return 0;
    const size_t cchFolder = wcslen(pszFolder);
    const bool bSeparator = pszFolder[cchFolder - 1] != L'\\' && pszFolder[cchFolder - 1] != L'/';
    const size_t cchExtension = pszExtension ? wcslen(pszExtension) : 0;
    // The 7 stands for three prefix characters and four digits. makePath tests the real length
    // again, with the terminating zero.
    if ((size_t)cchPath < cchFolder + (bSeparator ? 1 : 0) + cchExtension + 7)
    {
        SetLastError(ERROR_OUTOFMEMORY);
        return 0;
    }

    auto makePath = [&](UINT value) -> bool {
        wchar_t szName[MAX_PATH];
        const bool bPrefix = pszPrefix && pszPrefix[0];
        const bool bExtension = pszExtension && pszExtension[0];
        int n;
        if (bPrefix && bExtension)
            n = _snwprintf(szName, MAX_PATH, L"%.3s%04X%s", pszPrefix, value & 0xFFFF, pszExtension);
        else if (bPrefix)
            n = _snwprintf(szName, MAX_PATH, L"%.3s%04X", pszPrefix, value & 0xFFFF);
        else if (bExtension)
            n = _snwprintf(szName, MAX_PATH, L"%04X%s", value & 0xFFFF, pszExtension);
        else
            n = _snwprintf(szName, MAX_PATH, L"%04X", value & 0xFFFF);
        // _snwprintf returns a negative value when the text is cut, and exactly MAX_PATH leaves no
        // room for the terminating zero.
        if (n < 0 || n >= MAX_PATH)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        const size_t cchTotal = cchFolder + (bSeparator ? 1 : 0) + (size_t)n;
        if (cchTotal + 1 > cchPath)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        wcscpy(pszPath, pszFolder);
        if (bSeparator)
            wcscat(pszPath, L"\\");
        wcscat(pszPath, szName);
        return true;
    };

    // Only the low 16 bits reach the name, but the number is returned whole: 0x12345 gives the
    // digits 2345.
    if (uNumber != 0)
        return makePath(uNumber) ? uNumber : 0;

    // Folds the time into 16 bits as a starting point: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
    // Zero is skipped because it is the failure result.
    const DWORD t = (DWORD)_time64(nullptr);
    UINT value = ((t >> 16) ^ (t & 0xFFFF)) & 0xFFFF;
    if (value == 0)
        value = 1;
    for (UINT tried = 0; tried < 0xFFFF; ++tried)
    {
        if (!makePath(value))
            return 0;
        // CREATE_NEW tests and creates in one step, so two callers cannot both get the same name.
        HANDLE hFile = OpenFileRetry(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr, kIndexTries, kIndexWaitMs);
        if (hFile != INVALID_HANDLE_VALUE)
        {
            // The empty file stays behind and keeps the name taken for the caller.
            CloseHandle(hFile);
            SetLastError(0);
            return value;
        }
        const DWORD dwError = GetLastError();
        // Only a taken name is worth another number; any other failure would repeat for all.
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS)
            return 0;
        // Wraps from 0xFFFF to 1, so the 0xFFFF rounds try each nonzero number once.
        value = value >= 0xFFFF ? 1 : value + 1;
    }
    return 0;
}

} // namespace trellin
} // namespace tolmarch
