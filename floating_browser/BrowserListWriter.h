// The plugin's list as its writer makes it, from windows in their order: the document, the bytes
// of the file, and whether a change of the list would still fit the size its reader takes.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>
#include <msxml2.h>

#include <vector>

#include "PivletTypeLib.h"

// New texts of one window of the list, not yet set: NULL keeps the window's own.
struct BrowserListChange
{
    IBrowserWnd* pWindow = NULL;
    LPCWSTR pszName = NULL;
    LPCWSTR pszURL = NULL;
    LPCWSTR pszHTML = NULL;
};

// The list document: declaration, root and every window's full element (the changed window's with
// its new texts). Windows of another module are left out, as the writer leaves them out.
HRESULT BuildBrowserListDocument(const std::vector<CComPtr<IBrowserWnd>>& windows, const BrowserListChange* pChange,
                                 IXMLDOMDocument** ppDoc);

// The bytes of the list file at the path: the plain text for a ".xml" path, else the signature and
// the text enciphered under the key. E_LIST_TOO_LARGE when they would pass the size a list is read.
HRESULT BrowserListFileBytes(IXMLDOMDocument* pDoc, LPCWSTR pszPath, const CStringA& strKey, std::vector<BYTE>& bytes);

// S_OK when the list file of the windows, with the change, stays within the size a list is read;
// E_LIST_TOO_LARGE when it would not; another failure when it cannot be told (no memory).
HRESULT CheckBrowserListFits(const std::vector<CComPtr<IBrowserWnd>>& windows, const BrowserListChange* pChange,
                             LPCWSTR pszPath, const CStringA& strKey);
