/*
 * Turns the plugin's windows into an XML document, the document into the bytes of a file, and
 * those bytes into a verdict on their size. CheckBrowserListFits runs the other two functions in
 * memory and drops the result, so a check measures the same bytes a write at that path and key
 * would produce. A change of one window travels with the build and is never set on the window
 * itself.
 */
#include "BrowserListWriter.h"

#include <new>

#include "BrowserListFile.h"
#include "BrowserListItem.h"
#include "KeptFile.h"

HRESULT BuildBrowserListDocument(const std::vector<CComPtr<IBrowserWnd>>& windows, const BrowserListChange* pChange,
                                 IXMLDOMDocument** ppDoc)
{
    *ppDoc = NULL;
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
    for (const CComPtr<IBrowserWnd>& spWindow : windows) {
        // Only this module's windows know their element.
        CComQIPtr<IBrowserListItem, &IID_IBrowserListItem> spItem(spWindow);
        if (!spItem)
            continue;
        // A window left out would be lost at the next load: the list is not made at all.
        CComPtr<IXMLDOMElement> spElement;
        // IsEqualObject compares COM identity, so the changed window is found even when pChange
        // holds another interface pointer to the same object.
        if (pChange != NULL && pChange->pWindow != NULL && CComPtr<IBrowserWnd>(spWindow).IsEqualObject(pChange->pWindow))
            hr = spItem->WriteChangedXmlElement(spDoc, &spElement, pChange->pszName, pChange->pszURL,
                                                pChange->pszHTML);
        else
            hr = spItem->WriteXmlElement(spDoc, &spElement, TRUE);
        if (FAILED(hr))
            return hr;
        CComPtr<IXMLDOMNode> spAppended;
        // A window that reports success but hands over no element counts as a failure, for the
        // same reason as above.
        if (!spElement)
            return E_FAIL;
        if (FAILED(hr = spRoot->appendChild(spElement, &spAppended)))
            return hr;
    }
    *ppDoc = spDoc.Detach();
    // The caller gets the document only here, complete; on each earlier return *ppDoc is still
    // NULL.
    return S_OK;
}

HRESULT BrowserListFileBytes(IXMLDOMDocument* pDoc, LPCWSTR pszPath, const CStringA& strKey, std::vector<BYTE>& bytes)
{
    bytes.clear();
    HRESULT hr;
    if (IsPlainListPath(pszPath)) {
        if (FAILED(hr = tolmarch::SaveDocumentToBytes(pDoc, bytes)))
            return hr;
        return bytes.size() > kMaxBrowserListBytes ? E_LIST_TOO_LARGE : S_OK;
    }
    BYTE* pBytes = NULL;
    DWORD cb = 0;
    // The key goes in as its characters without the terminating null. An empty key has length 0,
    // which stands for the default key.
    if (!SaveEncryptedListDocument(pDoc, &pBytes, &cb, reinterpret_cast<const BYTE*>(strKey.GetString()),
                                   (DWORD)strKey.GetLength()))
        return E_FAIL;
    // The sum is made in 64 bits so that it cannot wrap. The limit is 16777216 and cb is a
    // multiple of 8, so 16777208 + 3 still fits while 16777216 + 3 does not.
    if ((ULONGLONG)cb + 3 > kMaxBrowserListBytes) {
        FreeListBuffer(pBytes);
        return E_LIST_TOO_LARGE;
    }
    // The signature and the enciphered text go to the file in one write.
    try {
        // The one step here that can run out of memory. After it, assign and insert stay within
        // the reserved capacity, so pBytes is freed exactly once on each path.
        bytes.reserve((size_t)cb + 3);
    } catch (const std::bad_alloc&) {
        FreeListBuffer(pBytes);
        return E_OUTOFMEMORY;
    }
    bytes.assign(kBrowserListSignature, kBrowserListSignature + 3);
    bytes.insert(bytes.end(), pBytes, pBytes + cb);
    FreeListBuffer(pBytes);
    return S_OK;
}

HRESULT CheckBrowserListFits(const std::vector<CComPtr<IBrowserWnd>>& windows, const BrowserListChange* pChange,
                             LPCWSTR pszPath, const CStringA& strKey)
{
    try {
        CComPtr<IXMLDOMDocument> spDoc;
        HRESULT hr = BuildBrowserListDocument(windows, pChange, &spDoc);
        if (FAILED(hr))
            return hr;
        std::vector<BYTE> bytes;
        hr = BrowserListFileBytes(spDoc, pszPath, strKey, bytes);
        // Other success codes are folded into S_OK, so a caller may compare with it directly.
        return FAILED(hr) ? hr : S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
