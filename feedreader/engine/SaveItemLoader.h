// Reads an item store (root "sitedata" with an "itemroot", or a bare "itemroot").
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <vector>

#include "FeedItem.h"

class CSaveItemLoader
{
public:
    // Initialises COM for the calling thread.
    CSaveItemLoader();
    virtual ~CSaveItemLoader();
    CSaveItemLoader(const CSaveItemLoader&) = delete;
    CSaveItemLoader& operator=(const CSaveItemLoader&) = delete;

    // Appends the stored items in file order; -1 (nothing appended) for a missing or damaged file,
    // or one that cannot be read now: GetLoadResult tells which.
    int Load(LPCWSTR pszPath, std::vector<CFeedItem>* pItems);
    // The same with items allocated one by one; the caller owns and deletes them.
    int LoadPtrs(LPCWSTR pszPath, std::vector<CFeedItem*>* pItems);
    int ReadItems(IXMLDOMElement* pItemRoot, std::vector<CFeedItem>* pItems);
    int ReadItemPtrs(IXMLDOMElement* pItemRoot, std::vector<CFeedItem*>* pItems);

    // How the last Load or LoadPtrs went, in CFeedDocument::LoadFile's terms: S_OK loaded, S_FALSE
    // read and damaged, a failure code when the file is missing or could not be read (no parser,
    // held by another program, no memory, StoreTooLarge), which does not make it damaged.
    HRESULT GetLoadResult() const { return m_hrLoad; }
    // A store larger than the writer's cap is not read by any caller: the process could not hold
    // it with its working copies. It is no damage, and stays as it is.
    static const HRESULT StoreTooLarge = (HRESULT)0x800700DF;   // the file is too large

    // One "item" element as a record.
    static CFeedItem ReadItem(IXMLDOMElement* pItem);
    // The "itemroot" of a loaded store, or NULL.
    static CComPtr<IXMLDOMElement> LoadItemRoot(IXMLDOMDocument* pDoc, LPCWSTR pszPath);

private:
    // The file's document element "itemroot" into spItemRoot, with LoadFile's answer.
    HRESULT OpenItemRoot(LPCWSTR pszPath, CComPtr<IXMLDOMElement>& spItemRoot);

    HRESULT m_hrCom;
    HRESULT m_hrLoad;
};
