// Small helpers of the tab browser: folder removal, the Internet options dialog and AlphaBlend
// through the run-time binding of msimg32.
#pragma once

#include <windows.h>

#include <atlstr.h>

#include <set>

// Deletes everything inside the folder, depth first, and then the folder itself. FALSE at the first
// failure, for a folder that cannot be listed, and for an empty path (never the current folder).
BOOL DeleteFolderFiles(LPCWSTR pszPath);

// The registry form of a tab identifier with braces, as tab folders are named; empty for a text
// that names no identifier.
CString TabIdText(LPCWSTR pszText);
// Deletes the tab folders (named by an identifier in braces) directly under the data folder whose
// identifier is not among those kept (registry form, upper case); other files and folders stay.
void DeleteTabFoldersExcept(LPCWSTR pszDataFolder, const std::set<CString>& keep);

// The system's Internet options dialog over the window; 0 when inetcpl.cpl or its entry is missing.
BOOL LaunchInternetOptions(HWND hWnd);

// AlphaBlend when msimg32 is bound; else FALSE with ERROR_NOT_FOUND as the last error.
BOOL Msimg32AlphaBlend(HDC hdcDest, int xDest, int yDest, int cxDest, int cyDest, HDC hdcSrc, int xSrc,
                       int ySrc, int cxSrc, int cySrc, BLENDFUNCTION blend);
