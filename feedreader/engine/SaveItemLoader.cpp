/*
 * Turns a stored item file into feed item records. Load and LoadPtrs both go through OpenItemRoot,
 * which checks the size, parses the file and finds "itemroot"; ReadEach then walks its "item"
 * children and ReadItem converts each one. The two differ only in how they append the records and
 * in what they leave behind when memory runs out. Both answer 0 or -1 and keep the detailed reason
 * in m_hrLoad. The constructor's COM initialisation has to cover the parsing, so the loader is
 * used on the thread that made it.
 */
#include "SaveItemLoader.h"

#include "FeedDocument.h"
#include "ItemStoreCap.h"
#include "SaveItemWriter.h"

#include <new>
#include "XMLGetText.h"

namespace {

// Gives NULL for a null node and for one that is no element, because the failed query leaves the
// pointer empty.
CComPtr<IXMLDOMElement> LoaderAsElement(IXMLDOMNode* pNode)
{
    CComPtr<IXMLDOMElement> spElement;
    if (pNode != NULL)
        pNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement));
    return spElement;
}

// The one loop behind both list forms; append decides how a record is stored. Exceptions pass
// through to the caller.
template <typename Append>
int ReadEach(IXMLDOMElement* pItemRoot, Append append)
{
    std::vector<CComPtr<IXMLDOMNode>> items;
    if (!CXMLGetText::GetChildren(pItemRoot, L"item", items))
        return -1;
    for (const CComPtr<IXMLDOMNode>& spNode : items) {
        CComPtr<IXMLDOMElement> spItem = LoaderAsElement(spNode);
        if (spItem)
            append(CSaveItemLoader::ReadItem(spItem));
    }
    return 0;
}

} // namespace

CSaveItemLoader::CSaveItemLoader()
    : m_hrCom(::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))
    , m_hrLoad(S_FALSE)
{
}

CSaveItemLoader::~CSaveItemLoader()
{
    // S_FALSE counts as success and must be balanced as well; after a failure there is nothing to
    // undo.
    if (SUCCEEDED(m_hrCom))
        ::CoUninitialize();
}

CFeedItem CSaveItemLoader::ReadItem(IXMLDOMElement* pItem)
{
    CFeedItem item;
    const CString strState = CXMLGetText::GetAttributeText(pItem, L"itemstate");
    // Any text other than "new" and "noread" makes the item read.
    item.SetState(strState == L"new" ? CFeedItem::StateNew : strState == L"noread" ? CFeedItem::StateUnread
                                                                                   : CFeedItem::StateRead);
    const CString strLabel = CXMLGetText::GetAttributeText(pItem, L"labelstate");
    // "need" and "need01" both give label 0, though CSaveItemWriter writes only "need01". Its
    // "normal", like any unknown text, leaves LabelNone.
    int nLabel = CFeedItem::LabelNone;
    if (strLabel == L"need" || strLabel == L"need01")
        nLabel = 0;
    else if (strLabel == L"need02")
        nLabel = 1;
    else if (strLabel == L"need03")
        nLabel = 2;
    else if (strLabel == L"need04")
        nLabel = 3;
    else if (strLabel == L"need05")
        nLabel = 4;
    item.SetLabel(nLabel);
    item.SetTitle(CXMLGetText::GetNodeText(pItem, L"title"));
    item.SetLink(CXMLGetText::GetNodeText(pItem, L"link"));
    item.SetDescription(CXMLGetText::GetNodeText(pItem, L"description"));
    item.SetContent(CXMLGetText::GetNodeText(pItem, L"content"));
    item.SetReleaseDate(CXMLGetText::GetNodeTime(pItem, L"releasedate"));
    item.SetFetchDate(CXMLGetText::GetNodeTime(pItem, L"getdate"));
    item.SetAuthor(CXMLGetText::GetNodeText(pItem, L"author"));
    CFeedEncFile enclosure;
    if (CComPtr<IXMLDOMElement> spEnclosure = LoaderAsElement(CXMLGetText::FindChild(pItem, L"enclosure"))) {
        enclosure.SetUrl(CXMLGetText::GetAttributeText(spEnclosure, L"url"));
        enclosure.SetLength(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(spEnclosure, L"length")));
        enclosure.SetType(CXMLGetText::GetAttributeText(spEnclosure, L"type"));
    }
    item.SetEnclosure(enclosure);
    return item;
}

CComPtr<IXMLDOMElement> CSaveItemLoader::LoadItemRoot(IXMLDOMDocument* pDoc, LPCWSTR pszPath)
{
    // Compared with S_OK because S_FALSE, the answer for a damaged file, would pass a SUCCEEDED
    // test.
    if (CFeedDocument::LoadFile(pDoc, pszPath) != S_OK)
        return NULL;
    CComPtr<IXMLDOMElement> spRoot;
    if (pDoc->get_documentElement(&spRoot) != S_OK || !spRoot)
        return NULL;
    if (CXMLGetText::GetTagName(spRoot) == L"itemroot")
        return spRoot;
    return LoaderAsElement(CXMLGetText::FindChild(spRoot, L"itemroot"));
}

HRESULT CSaveItemLoader::OpenItemRoot(LPCWSTR pszPath, CComPtr<IXMLDOMElement>& spItemRoot)
{
    // The size is checked before parsing, so an oversized store never takes the memory of a
    // document. A file of exactly the cap is still read. If the attributes cannot be had, LoadFile
    // below reports why.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (::GetFileAttributesExW(pszPath, GetFileExInfoStandard, &data) &&
        (data.nFileSizeHigh != 0 || data.nFileSizeLow > CItemStoreCap::Bytes()))
        return StoreTooLarge;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = CFeedDocument::Create(&spDoc);
    if (FAILED(hr))
        return hr;
    if ((hr = CFeedDocument::LoadFile(spDoc, pszPath)) != S_OK)
        return hr;
    CComPtr<IXMLDOMElement> spRoot;
    if (spDoc->get_documentElement(&spRoot) != S_OK || !spRoot)
        return S_FALSE;
    if (CXMLGetText::GetTagName(spRoot) == L"itemroot")
        spItemRoot = spRoot;
    else
        spItemRoot = LoaderAsElement(CXMLGetText::FindChild(spRoot, L"itemroot"));
    // A file that parses but has no "itemroot" counts as damaged.
    return spItemRoot ? S_OK : S_FALSE;
}

int CSaveItemLoader::Load(LPCWSTR pszPath, std::vector<CFeedItem>* pItems)
{
    // Set first, so that an early return does not leave the result of a previous load.
    m_hrLoad = E_POINTER;
    if (pItems == NULL || pszPath == NULL)
        return -1;
    CComPtr<IXMLDOMElement> spItemRoot;
    if ((m_hrLoad = OpenItemRoot(pszPath, spItemRoot)) != S_OK)
        return -1;
    // Marks where the caller's own items end. With 3 items before and 5 appended when memory runs
    // out, the erase starts at index 3 and leaves the first 3.
    const size_t nBefore = pItems->size();
    try {
        if (ReadItems(spItemRoot, pItems) < 0) {
            m_hrLoad = S_FALSE;
            return -1;
        }
    } catch (const std::bad_alloc&) {
        // Too little room for the items is no fault of the file.
        pItems->erase(pItems->begin() + nBefore, pItems->end());
        m_hrLoad = E_OUTOFMEMORY;
        return -1;
    }
    return 0;
}

int CSaveItemLoader::LoadPtrs(LPCWSTR pszPath, std::vector<CFeedItem*>* pItems)
{
    m_hrLoad = E_POINTER;
    if (pItems == NULL || pszPath == NULL)
        return -1;
    CComPtr<IXMLDOMElement> spItemRoot;
    if ((m_hrLoad = OpenItemRoot(pszPath, spItemRoot)) != S_OK)
        return -1;
    try {
        if (ReadItemPtrs(spItemRoot, pItems) < 0) {
            m_hrLoad = S_FALSE;
            return -1;
        }
    } catch (const std::bad_alloc&) {
        // The caller deletes what was appended.
        m_hrLoad = E_OUTOFMEMORY;
        return -1;
    }
    return 0;
}

// Called directly, this neither catches bad_alloc nor removes items already appended; Load adds
// both.
int CSaveItemLoader::ReadItems(IXMLDOMElement* pItemRoot, std::vector<CFeedItem>* pItems)
{
    if (pItems == NULL)
        return -1;
    return ReadEach(pItemRoot, [pItems](const CFeedItem& item) { pItems->push_back(item); });
}

int CSaveItemLoader::ReadItemPtrs(IXMLDOMElement* pItemRoot, std::vector<CFeedItem*>* pItems)
{
    if (pItems == NULL)
        return -1;
    return ReadEach(pItemRoot, [pItems](const CFeedItem& item) { pItems->push_back(new CFeedItem(item)); });
}
