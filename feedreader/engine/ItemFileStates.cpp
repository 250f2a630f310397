#include "ItemFileStates.h"

#include <msxml2.h>
#include <atlbase.h>

#include <vector>

#include "FeedDocument.h"
#include "XMLGetText.h"
#include "ItemStoreCap.h"
#include "KeptFile.h"
#include "SaveItemWriter.h"

int RewriteItemFileStatesCore(LPCWSTR pszPath, int nState)
{
    const LPCWSTR pszWord = nState == 2 ? L"new" : nState == 1 ? L"noread" : L"read";
    // A store past the size its loader reads is not read at all: the user's thread would hold it
    // whole, and the items it holds are not the ones the user sees.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (pszPath != NULL && ::GetFileAttributesExW(pszPath, GetFileExInfoStandard, &data) &&
        (data.nFileSizeHigh != 0 || data.nFileSizeLow > CItemStoreCap::Bytes()))
        return CSaveItemWriter::TooLarge;
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(CFeedDocument::Create(&spDoc)))
        return -1;
    const HRESULT hrLoad = CFeedDocument::LoadFile(spDoc, pszPath, CItemStoreCap::Bytes());
    if (hrLoad != S_OK)
        return 0;
    CComPtr<IXMLDOMElement> spRoot;
    if (spDoc->get_documentElement(&spRoot) != S_OK || !spRoot)
        return -1;
    CComPtr<IXMLDOMNode> spItemRoot = CXMLGetText::FindChild(spRoot, L"itemroot");
    if (!spItemRoot)
        return -1;
    std::vector<CComPtr<IXMLDOMNode>> items;
    if (!CXMLGetText::GetChildren(spItemRoot, L"item", items))
        return -1;
    for (const CComPtr<IXMLDOMNode>& spNode : items) {
        CComPtr<IXMLDOMElement> spItem;
        if (SUCCEEDED(spNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spItem))))
            spItem->setAttribute(CComBSTR(L"itemstate"), CComVariant(pszWord));
    }
    // A longer state word on every item can carry a store near its cap past what its loader reads.
    const HRESULT hr = tolmarch::SaveKeptDocument(spDoc, pszPath, CItemStoreCap::Bytes());
    if (hr == tolmarch::KeptFileTooLarge)
        return CSaveItemWriter::TooLarge;
    return hr == S_OK ? 0 : -1;
}

int RewriteItemFileStates(LPCWSTR pszPath, int nState)
{
    const HRESULT hr = ::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    const int nResult = RewriteItemFileStatesCore(pszPath, nState);
    if (SUCCEEDED(hr))
        ::CoUninitialize();
    return nResult;
}
