/*
 * Renames a kept file that would not load to a time-stamped name in its own folder and tells the
 * caller whether it was missing, moved or stuck.
 */
#include "KeptFile.h"

namespace tolmarch {

CString KeptFileAsideName(LPCWSTR pszName, const SYSTEMTIME& when)
{
    CString strName;
    strName.Format(L"%s.damaged-%04u%02u%02u-%02u%02u%02u", pszName != NULL ? pszName : L"", when.wYear, when.wMonth,
                   when.wDay, when.wHour, when.wMinute, when.wSecond);
    return strName;
}

KeptFileAside SetKeptFileAside(LPCWSTR pszPath, CString* pstrAsidePath)
{
    if (pstrAsidePath != NULL)
        pstrAsidePath->Empty();
    if (!KeptFileExists(pszPath))
        return KeptFileWasMissing;
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const CString strBase = KeptFileAsideName(pszPath, now);
    // The move has no replace flag, so a taken name makes it fail and no earlier file is
    // overwritten; the second try ends in -2, the third in -3.
    for (int n = 1; n <= 100; ++n) {
        CString strAside = strBase;
        if (n > 1)
            strAside.AppendFormat(L"-%d", n);
        if (::MoveFileExW(pszPath, strAside, MOVEFILE_WRITE_THROUGH)) {
            if (pstrAsidePath != NULL)
                *pstrAsidePath = strAside;
            return KeptFileSetAside;
        }
        const DWORD dwError = ::GetLastError();
        if (dwError != ERROR_ALREADY_EXISTS && dwError != ERROR_FILE_EXISTS)
            break;
    }
    // The file may have gone since the first check, so it is looked for again.
    return KeptFileExists(pszPath) ? KeptFileNotMoved : KeptFileWasMissing;
}

} // namespace tolmarch
