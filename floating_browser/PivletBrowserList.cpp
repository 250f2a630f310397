// The plugin's browser list members: lists loaded into the plugin's collection or read into a
// new one, and lists written from a collection, plain or enciphered.
#include "Pivlet.h"

#include <msxmlptr.h>
#include <shlwapi.h>

#include "BrowserListFile.h"
#include "BrowserWnd.h"
#include "BrowserWndCollection.h"
#include "Helpers.h"
#include "KeptFile.h"

namespace {

// ERROR_FILE_NOT_ENCRYPTED as an HRESULT: a file that is not an enciphered list.
const HRESULT kNotEnciphered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_ENCRYPTED);

enum { kNoFile = 0, kForeign = 1, kRead = 2 };

} // namespace

HRESULT CPivlet::ReadListWindows(LPCWSTR pszPath, std::vector<CComPtr<IBrowserWnd>>& windows, int* pState,
                                 bool* pParsed, bool fLoadFailures)
{
    *pState = kNoFile;
    *pParsed = false;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = CreateBrowserListDocument(&spDoc);
    if (FAILED(hr))
        return hr;
    bool fParsed = false;
    if (IsPlainListPath(pszPath)) {
        *pState = kRead;
        // A document type declaration means no list: nothing in it is ever fetched or expanded.
        std::vector<BYTE> bytes;
        if (ReadWholeFile(pszPath, bytes) && HasPrologDeclaration(bytes.data(), bytes.size())) {
            if (fLoadFailures)
                return E_FAIL;
        } else {
            VARIANT_BOOL ok = VARIANT_FALSE;
            hr = spDoc->load(CComVariant(pszPath), &ok);
            if (FAILED(hr) && fLoadFailures)
                return hr;
            fParsed = SUCCEEDED(hr) && ok == VARIANT_TRUE && !HasDocumentType(spDoc);
            if (!fParsed && fLoadFailures)
                return E_FAIL;
        }
    } else {
        std::vector<BYTE> bytes;
        if (!ReadWholeFile(pszPath, bytes))
            return S_OK;
        if (bytes.size() <= 3 || memcmp(bytes.data(), kBrowserListSignature, 3) != 0) {
            *pState = kForeign;
            return S_OK;
        }
        *pState = kRead;
        // A wrong key gives a text that is not XML: a list without windows.
        fParsed = LoadEncryptedXml(spDoc, bytes.data() + 3, (DWORD)(bytes.size() - 3),
                                   reinterpret_cast<const BYTE*>(m_strListKey.GetString()),
                                   (DWORD)m_strListKey.GetLength()) != FALSE;
    }
    // A document of another kind is no list either.
    if (fParsed) {
        CComPtr<IXMLDOMElement> spRoot;
        CComBSTR name;
        fParsed = spDoc->get_documentElement(&spRoot) == S_OK && spRoot && SUCCEEDED(spRoot->get_tagName(&name)) &&
                  name.m_str != NULL && wcscmp(name.m_str, L"browserlist") == 0;
    }
    *pParsed = fParsed;
    if (!fParsed)
        return S_OK;
    CComPtr<IXMLDOMNodeList> spNodes;
    hr = spDoc->selectNodes(CComBSTR(L"browserlist/browser"), &spNodes);
    if (FAILED(hr))
        return hr;
    long count = 0;
    if (!spNodes || FAILED(spNodes->get_length(&count)))
        return S_OK;
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        CComPtr<IXMLDOMElement> spElement;
        if (FAILED(spNodes->get_item(i, &spNode)) || !spNode || FAILED(spNode.QueryInterface(&spElement)))
            continue;
        CComPtr<IBrowserWnd> spWindow;
        if (FAILED(NewBrowserWindow(&spWindow)))
            continue;
        CComQIPtr<IBrowserListItem, &IID_IBrowserListItem> spItem(spWindow);
        if (!spItem || FAILED(spItem->ReadXmlElement(spElement)))
            continue;
        CComBSTR url;
        if (FAILED(spWindow->get_URL(&url)) || url.Length() == 0)
            continue;
        // A window without an identity gets a new one, and with it a history folder of its own.
        GUID id = GUID_NULL;
        if (SUCCEEDED(spWindow->get_BrowserID(&id)) && IsEqualGUID(id, GUID_NULL) && SUCCEEDED(::CoCreateGuid(&id)))
            spWindow->put_BrowserID(id);
        windows.push_back(spWindow);
    }
    return S_OK;
}

HRESULT CPivlet::LoadList(LPCWSTR pszPath, VARIANT_BOOL fClear, bool* pReadable)
{
    *pReadable = false;
    if (pszPath == NULL)
        return E_INVALIDARG;
    if (fClear == VARIANT_TRUE && m_spBrowsers)
        m_spBrowsers->clearWithClose();
    std::vector<CComPtr<IBrowserWnd>> windows;
    int state = kNoFile;
    bool fParsed = false;
    const HRESULT hr = ReadListWindows(pszPath, windows, &state, &fParsed, false);
    if (FAILED(hr))
        return hr;
    *pReadable = state == kRead && fParsed;
    if (state != kRead)
        return S_OK;
    for (const auto& spWindow : windows) {
        if (m_spBrowsers)
            m_spBrowsers->add(spWindow);
    }
    UpdateInternetConnect();
    return S_OK;
}

STDMETHODIMP CPivlet::LoadBrowserList(BSTR FilePath, VARIANT_BOOL fClear)
{
    bool fReadable = false;
    return LoadList(FilePath, fClear, &fReadable);
}

STDMETHODIMP CPivlet::ReadBrowserList(BSTR FilePath, IBrowserWndCollection** ppCollection)
{
    if (ppCollection != NULL)
        *ppCollection = NULL;
    if (FilePath == NULL || ppCollection == NULL)
        return E_INVALIDARG;
    std::vector<CComPtr<IBrowserWnd>> windows;
    int state = kNoFile;
    bool fParsed = false;
    const HRESULT hr = ReadListWindows(FilePath, windows, &state, &fParsed, true);
    if (FAILED(hr))
        return hr;
    if (state == kNoFile)
        return S_OK;
    if (state == kForeign)
        return kNotEnciphered;
    CComObject<CBrowserWndCollection>* pCollection = NULL;
    if (FAILED(CComObject<CBrowserWndCollection>::CreateInstance(&pCollection)) || pCollection == NULL)
        return E_OUTOFMEMORY;
    CComPtr<IBrowserWndCollection> spCollection(pCollection);
    for (const auto& spWindow : windows)
        spCollection->add(spWindow);
    *ppCollection = spCollection.Detach();
    return S_OK;
}

STDMETHODIMP CPivlet::SaveBrowserList(BSTR FilePath)
{
    if (FilePath == NULL)
        return E_INVALIDARG;
    return WriteBrowserList(FilePath, m_spBrowsers);
}

STDMETHODIMP CPivlet::WriteBrowserList(BSTR FilePath, IBrowserWndCollection* pCollection)
{
    if (FilePath == NULL || pCollection == NULL)
        return E_INVALIDARG;
    WCHAR szFolder[MAX_PATH];
    if (lstrlenW(FilePath) >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    lstrcpynW(szFolder, FilePath, MAX_PATH);
    if (::PathRemoveFileSpecW(szFolder) && szFolder[0] != 0)
        CreateDirectoryRecursive(szFolder, NULL);
    if (szFolder[0] == 0)
        lstrcpyW(szFolder, L".");

    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = CreateBrowserListDocument(&spDoc);
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMProcessingInstruction> spDeclaration;
    CComPtr<IXMLDOMNode> spAdded;
    hr = spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                            &spDeclaration);
    if (FAILED(hr) || FAILED(hr = spDoc->appendChild(spDeclaration, &spAdded)))
        return hr;
    CComPtr<IXMLDOMElement> spRoot;
    spAdded.Release();
    if (FAILED(hr = spDoc->createElement(CComBSTR(L"browserlist"), &spRoot)) ||
        FAILED(hr = spRoot->setAttribute(CComBSTR(L"version"), CComVariant(L"1.0"))) ||
        FAILED(hr = spDoc->appendChild(spRoot, &spAdded)))
        return hr;

    long count = 0;
    pCollection->get_length(&count);
    for (long i = 0; i < count; ++i) {
        CComVariant item;
        if (FAILED(pCollection->item(CComVariant(i), &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
            continue;
        // Only this module's windows know their element.
        CComQIPtr<IBrowserListItem, &IID_IBrowserListItem> spItem(item.pdispVal);
        if (!spItem)
            continue;
        // A window left out would be lost at the next load: the list is not written at all.
        CComPtr<IXMLDOMElement> spElement;
        if (FAILED(hr = spItem->WriteXmlElement(spDoc, &spElement, TRUE)))
            return hr;
        CComPtr<IXMLDOMNode> spAppended;
        if (!spElement)
            return E_FAIL;
        if (FAILED(hr = spRoot->appendChild(spElement, &spAppended)))
            return hr;
    }

    // The list replaces the old one only when complete: a failed write keeps the old list.
    if (IsPlainListPath(FilePath))
        return tolmarch::SaveKeptDocument(spDoc, FilePath);
    BYTE* pBytes = NULL;
    DWORD cb = 0;
    if (!SaveEncryptedListDocument(spDoc, &pBytes, &cb, reinterpret_cast<const BYTE*>(m_strListKey.GetString()),
                                   (DWORD)m_strListKey.GetLength()))
        return E_FAIL;
    std::vector<BYTE> bytes(kBrowserListSignature, kBrowserListSignature + 3);
    bytes.insert(bytes.end(), pBytes, pBytes + cb);
    FreeListBuffer(pBytes);
    return tolmarch::WriteKeptFile(FilePath, bytes.data(), (DWORD)bytes.size());
}
