#include "ItemStorePath.h"

#include <windows.h>
#include <shlwapi.h>

bool MakeItemStorePath(LPCWSTR pszDataFolder, LPCWSTR pszItemFileId, CString& strPath)
{
    strPath.Empty();
    if (pszDataFolder == NULL || *pszDataFolder == 0 || pszItemFileId == NULL || *pszItemFileId == 0)
        return false;
    if (wcscmp(pszItemFileId, L".") == 0 || wcscmp(pszItemFileId, L"..") == 0)
        return false;
    for (LPCWSTR p = pszItemFileId; *p; ++p) {
        if (*p < 0x20 || *p == 0x7F || wcschr(L"\\/:*?\"<>|", *p) != NULL)
            return false;
    }
    WCHAR szPath[MAX_PATH];
    const CString strName = CString(pszItemFileId) + L".xml";
    if (::PathCombineW(szPath, pszDataFolder, strName) == NULL)
        return false;
    strPath = szPath;
    return true;
}

int DeleteItemStore(LPCWSTR pszDataFolder, LPCWSTR pszItemFileId)
{
    CString strPath;
    if (!MakeItemStorePath(pszDataFolder, pszItemFileId, strPath))
        return -1;
    if (::DeleteFileW(strPath))
        return 0;
    const DWORD dwError = ::GetLastError();
    return (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND) ? 0 : -1;
}
