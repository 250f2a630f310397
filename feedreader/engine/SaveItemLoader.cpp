#include "SaveItemLoader.h"

#include "FeedDocument.h"
#include "XMLGetText.h"

namespace {

CComPtr<IXMLDOMElement> AsElement(IXMLDOMNode* pNode)
{
    CComPtr<IXMLDOMElement> spElement;
    if (pNode != NULL)
        pNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement));
    return spElement;
}

template <typename Append>
int ReadEach(IXMLDOMElement* pItemRoot, Append append)
{
    std::vector<CComPtr<IXMLDOMNode>> items;
    if (!CXMLGetText::GetChildren(pItemRoot, L"item", items))
        return -1;
    for (const CComPtr<IXMLDOMNode>& spNode : items) {
        CComPtr<IXMLDOMElement> spItem = AsElement(spNode);
        if (spItem)
            append(CSaveItemLoader::ReadItem(spItem));
    }
    return 0;
}

} // namespace

CSaveItemLoader::CSaveItemLoader()
    : m_hrCom(::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))
{
}

CSaveItemLoader::~CSaveItemLoader()
{
    if (SUCCEEDED(m_hrCom))
        ::CoUninitialize();
}

CFeedItem CSaveItemLoader::ReadItem(IXMLDOMElement* pItem)
{
    CFeedItem item;
    const CString strState = CXMLGetText::GetAttributeText(pItem, L"itemstate");
    item.SetState(strState == L"new" ? CFeedItem::StateNew : strState == L"noread" ? CFeedItem::StateUnread
                                                                                   : CFeedItem::StateRead);
    const CString strLabel = CXMLGetText::GetAttributeText(pItem, L"labelstate");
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
    if (CComPtr<IXMLDOMElement> spEnclosure = AsElement(CXMLGetText::FindChild(pItem, L"enclosure"))) {
        enclosure.SetUrl(CXMLGetText::GetAttributeText(spEnclosure, L"url"));
        enclosure.SetLength(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(spEnclosure, L"length")));
        enclosure.SetType(CXMLGetText::GetAttributeText(spEnclosure, L"type"));
    }
    item.SetEnclosure(enclosure);
    return item;
}

CComPtr<IXMLDOMElement> CSaveItemLoader::LoadItemRoot(IXMLDOMDocument* pDoc, LPCWSTR pszPath)
{
    if (CFeedDocument::LoadFile(pDoc, pszPath) != S_OK)
        return NULL;
    CComPtr<IXMLDOMElement> spRoot;
    if (pDoc->get_documentElement(&spRoot) != S_OK || !spRoot)
        return NULL;
    if (CXMLGetText::GetTagName(spRoot) == L"itemroot")
        return spRoot;
    return AsElement(CXMLGetText::FindChild(spRoot, L"itemroot"));
}

int CSaveItemLoader::Load(LPCWSTR pszPath, std::vector<CFeedItem>* pItems)
{
    CComPtr<IXMLDOMDocument> spDoc;
    if (pItems == NULL || FAILED(CFeedDocument::Create(&spDoc)))
        return -1;
    CComPtr<IXMLDOMElement> spItemRoot = LoadItemRoot(spDoc, pszPath);
    if (!spItemRoot)
        return -1;
    return ReadItems(spItemRoot, pItems);
}

int CSaveItemLoader::LoadPtrs(LPCWSTR pszPath, std::vector<CFeedItem*>* pItems)
{
    CComPtr<IXMLDOMDocument> spDoc;
    if (pItems == NULL || FAILED(CFeedDocument::Create(&spDoc)))
        return -1;
    CComPtr<IXMLDOMElement> spItemRoot = LoadItemRoot(spDoc, pszPath);
    if (!spItemRoot)
        return -1;
    return ReadItemPtrs(spItemRoot, pItems);
}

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
