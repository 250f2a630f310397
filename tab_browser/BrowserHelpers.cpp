/*
 * Removes folder trees, sweeps out tab folders that are no longer kept, and reaches two system
 * functions bound at run time. The sweep asks TabIdText for the registry form of each folder name,
 * compares it with the caller's set and hands the leftovers to DeleteFolderFiles, which calls
 * itself for subfolders. Apart from the AlphaBlend pointer, nothing is kept between calls.
 */
#include "BrowserHelpers.h"

#include <shlwapi.h>

#include <string>
#include <vector>

#include "Helpers.h"

BOOL DeleteFolderFiles(LPCWSTR pszPath)
{
    if (pszPath == NULL || pszPath[0] == 0)
        return FALSE;
    std::wstring folder(pszPath);
    if (folder[folder.size() - 1] != L'\\')
        folder += L'\\';
    WIN32_FIND_DATAW fd;
    HANDLE hFind = ::FindFirstFileW((folder + L"*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL bOk = TRUE;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // In a do-while, continue jumps to the condition, so skipping the two dot entries
            // still fetches the next one. Without the skip the function would call itself on the
            // same folder again and again.
            if (lstrcmpW(fd.cFileName, L".") == 0 || lstrcmpW(fd.cFileName, L"..") == 0)
                continue;
            // A junction goes by itself; what it points at is no part of this folder.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                bOk = ::RemoveDirectoryW((folder + fd.cFileName).c_str());
            else
                bOk = DeleteFolderFiles((folder + fd.cFileName).c_str());
        } else {
            bOk = ::DeleteFileW((folder + fd.cFileName).c_str());
        }
    } while (bOk && ::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
    if (!bOk)
        return FALSE;
    if (!::PathIsDirectoryW(pszPath))
        return TRUE;
    // RemoveDirectoryW takes only an empty folder, and an open search would keep it in use, so
    // this comes after the loop and FindClose.
    return ::RemoveDirectoryW(pszPath);
}

CString TabIdText(LPCWSTR pszText)
{
    // Exactly an identifier in braces: CLSIDFromString would take a registered class name as well.
    GUID id = GUID_NULL;
    // 36 characters and two braces make 38, or 39 with the terminator, so 40 hold it. Writing the
    // identifier back gives upper case: a name starting "{ab" returns as "{AB", which the
    // case-sensitive set lookup needs.
    WCHAR szId[40] = L"";
    if (pszText == NULL || ::lstrlenW(pszText) != 38 || pszText[0] != L'{' ||
        FAILED(::CLSIDFromString(const_cast<LPWSTR>(pszText), &id)) || ::StringFromGUID2(id, szId, _countof(szId)) == 0)
        return CString();
    return CString(szId);
}

void DeleteTabFoldersExcept(LPCWSTR pszDataFolder, const std::set<CString>& keep)
{
    if (pszDataFolder == NULL || pszDataFolder[0] == 0)
        return;
    std::wstring folder(pszDataFolder);
    if (folder[folder.size() - 1] != L'\\')
        folder += L'\\';
    // Paths are gathered first and deleted once the search is closed, so the listing does not
    // change under FindNextFileW.
    std::vector<std::wstring> doomed;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = ::FindFirstFileW((folder + L"{*}").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            continue;
        const CString strId = TabIdText(fd.cFileName);
        if (!strId.IsEmpty() && keep.count(strId) == 0)
            doomed.push_back(folder + fd.cFileName);
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
    for (const std::wstring& path : doomed)
        DeleteFolderFiles(path.c_str());
}

BOOL LaunchInternetOptions(HWND hWnd)
{
    typedef BOOL(WINAPI * PFN_LAUNCH)(HWND);
    HMODULE hLib = ::LoadLibraryW(L"inetcpl.cpl");
    if (hLib == NULL)
        return FALSE;
    BOOL bResult = FALSE;
    PFN_LAUNCH pfn = reinterpret_cast<PFN_LAUNCH>(
        reinterpret_cast<void*>(::GetProcAddress(hLib, "LaunchInternetControlPanel")));
    // The library must stay loaded until this call has returned.
    if (pfn != NULL)
        bResult = pfn(hWnd);
    ::FreeLibrary(hLib);
    return bResult;
}

BOOL Msimg32AlphaBlend(HDC hdcDest, int xDest, int yDest, int cxDest, int cyDest, HDC hdcSrc, int xSrc,
                       int ySrc, int cxSrc, int cySrc, BLENDFUNCTION blend)
{
    if (g_pfnAlphaBlend == NULL) {
        ::SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return g_pfnAlphaBlend(hdcDest, xDest, yDest, cxDest, cyDest, hdcSrc, xSrc, ySrc, cxSrc, cySrc, blend);
}
