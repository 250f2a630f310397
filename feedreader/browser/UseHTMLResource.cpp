/*
 * Turns HTML template resources into Unicode text and writes text out as UTF-8 files. Loading
 * finds the resource, decodes its bytes with ConvertToUnicode and copies the result; writing
 * converts the other way and puts a byte-order mark in front. The two methods share no state, so
 * neither depends on the other having run.
 */
#include "UseHTMLResource.h"

#include <vector>

#include "Charset.h"

namespace {
const WORD kHtmlResourceType = 23;
}

void CUseHTMLResource::LoadHTMLResource(CString& strText, LPCWSTR lpszName)
{
    strText.Empty();
    HINSTANCE hInst = _AtlBaseModule.GetResourceInstance();
    HRSRC hRes = ::FindResourceW(hInst, lpszName, MAKEINTRESOURCEW(kHtmlResourceType));
    if (hRes == NULL)
    {
        // hInst must change along with hRes, since LoadResource and SizeofResource below need the
        // module the resource was found in.
        hInst = _AtlBaseModule.GetModuleInstance();
        hRes = ::FindResourceW(hInst, lpszName, MAKEINTRESOURCEW(kHtmlResourceType));
    }
    if (hRes == NULL) return;
    HGLOBAL hData = ::LoadResource(hInst, hRes);
    const void* pData = hData != NULL ? ::LockResource(hData) : NULL;
    if (pData == NULL) return;
    UINT cb = ::SizeofResource(hInst, hRes);
    LPWSTR pText = NULL;
    UINT cch = 0;
    if (SUCCEEDED(ConvertToUnicode(static_cast<const BYTE*>(pData), &cb, L"utf-8", &pText, &cch)) && pText != NULL)
        strText = pText;
    delete[] pText;
}

BOOL CUseHTMLResource::WriteTextFile(LPCWSTR lpszPath, LPCWSTR lpszText)
{
    HANDLE hFile = ::CreateFileW(lpszPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    BOOL bWritten = FALSE;
    const int cb = lpszText != NULL ? ::WideCharToMultiByte(CP_UTF8, 0, lpszText, -1, NULL, 0, NULL, NULL) : 0;
    // The count includes the terminating zero, so 1 means an empty text and 0 a null pointer or a
    // failed conversion.
    if (cb > 1)
    {
        std::vector<char> bytes(3 + cb);
        bytes[0] = '\xEF';
        bytes[1] = '\xBB';
        bytes[2] = '\xBF';
        ::WideCharToMultiByte(CP_UTF8, 0, lpszText, -1, &bytes[3], cb, NULL, NULL);
        // For "ab" cb is 3: the buffer takes 6 bytes and 5 are written.
        const DWORD toWrite = static_cast<DWORD>(3 + cb - 1);  // without the terminating zero
        DWORD written = 0;
        bWritten = ::WriteFile(hFile, bytes.data(), toWrite, &written, NULL) && written == toWrite;
    }
    ::CloseHandle(hFile);
    return bWritten;
}
