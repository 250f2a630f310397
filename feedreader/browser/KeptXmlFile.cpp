/*
 * Reads a whole file into memory, parses it and accepts it only with the expected root element.
 * Failures before the content can be judged give Unreadable, while content that was read and
 * rejected is moved aside.
 */
#include "KeptXmlFile.h"

#include <string>

#include "DamagedFileNotice.h"
#include "FeedDocument.h"
#include "KeptFile.h"

CKeptXmlFile::Result CKeptXmlFile::Read(LPCWSTR pszPath, LPCWSTR pszRootName, CComPtr<IXMLDOMDocument>& spDoc)
{
    // Emptied first, so the caller holds a document only when the result is Loaded.
    spDoc.Release();
    if (pszPath == NULL || *pszPath == L'\0' || !tolmarch::KeptFileExists(pszPath))
        return Missing;
    HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        // The file can vanish between the existence test and the open; other errors mean it is
        // there but held or refused.
        const DWORD dwError = ::GetLastError();
        if (dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND)
            return Unreadable;
        // Missing, unless a complete copy that a save could not put in place is held beside it:
        // then the user is told and nothing is written over it.
        return CDamagedFileNotice::AfterFailedLoad(pszPath, HRESULT_FROM_WIN32(dwError)) ? Missing : Unreadable;
    }
    std::string bytes;
    bool bRead = true;
    bool bTooLarge = false;
    char buffer[65536];
    DWORD dwRead = 0;
    while ((bRead = ::ReadFile(hFile, buffer, sizeof buffer, &dwRead, NULL) != FALSE) && dwRead > 0) {
        // Compares with the room left, which cannot wrap because the size never passes MaxBytes. A
        // file of exactly MaxBytes is accepted.
        if (dwRead > MaxBytes - bytes.size()) {
            bTooLarge = true;
            break;
        }
        bytes.append(buffer, dwRead);
    }
    ::CloseHandle(hFile);
    // A read that broke off says nothing about the content, so this comes before any parsing.
    if (!bRead)
        return Unreadable;
    CComPtr<IXMLDOMDocument> spNew;
    if (FAILED(CFeedDocument::Create(&spNew)) || spNew == NULL)
        return Unreadable;
    bool bLoaded = false;
    // An empty or too large file skips the parser and counts as damaged.
    if (!bTooLarge && !bytes.empty() &&
        CFeedDocument::LoadBuffer(spNew, reinterpret_cast<BYTE*>(&bytes[0]), bytes.size()) == S_OK) {
        CComPtr<IXMLDOMElement> spRoot;
        CComBSTR bstrName;
        bLoaded = spNew->get_documentElement(&spRoot) == S_OK && spRoot != NULL &&
                  SUCCEEDED(spRoot->get_tagName(&bstrName)) && bstrName.m_str != NULL &&
                  wcscmp(bstrName, pszRootName) == 0;
    }
    if (bLoaded) {
        spDoc = spNew;
        return Loaded;
    }
    // The handle is closed by now; it did not share deletion, so it would have blocked moving the
    // file.
    return CDamagedFileNotice::SetAside(pszPath) ? SetAside : Unreadable;
}
