#include "ItemStorePath.h"

#include <windows.h>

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
    // A plain join: the id is a bare name, so there is nothing to canonicalise.
    strPath = pszDataFolder;
    const wchar_t chLast = strPath[strPath.GetLength() - 1];
    if (chLast != L'\\' && chLast != L'/')
        strPath += L'\\';
    strPath += pszItemFileId;
    strPath += L".xml";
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
