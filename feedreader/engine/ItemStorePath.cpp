#include "ItemStorePath.h"

#include <windows.h>

#include "KeptFile.h"

namespace {

// Names Windows gives to devices in every folder, whatever extension follows them.
const wchar_t* const kDeviceNames[] = { L"CON", L"PRN", L"AUX", L"NUL", L"COM1", L"COM2", L"COM3", L"COM4",
                                        L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3",
                                        L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9" };
// The plugin's own files in the data folder: a store of that name would write over one of them.
const wchar_t* const kOwnFileNames[] = { L"feedopml", L"dustbox", L"bookmark", L"option", L"colortpl", L"searchlog" };

// Whether the id, with the ".xml" a store adds, names a device or one of the plugin's own files.
// The name is compared up to its first dot without the spaces before it, as Windows reads a
// device name.
bool IsReservedId(LPCWSTR pszId)
{
    CString strStem(pszId);
    const int nDot = strStem.Find(L'.');
    if (nDot >= 0)
        strStem = strStem.Left(nDot);
    strStem.TrimRight(L' ');
    for (const wchar_t* pszName : kDeviceNames) {
        if (strStem.CompareNoCase(pszName) == 0)
            return true;
    }
    for (const wchar_t* pszName : kOwnFileNames) {
        if (strStem.CompareNoCase(pszName) == 0)
            return true;
    }
    return false;
}

} // namespace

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
    if (IsReservedId(pszItemFileId))
        return false;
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
    // A complete copy left by a save that could not finish goes too: a later store of the same id
    // (a feed subscribed again, a genre made in the same second) would otherwise get it back.
    return tolmarch::DeleteKeptFile(strPath) ? 0 : -1;
}
