#include "SaveItemWriter.h"

#include <string>

#include "FeedDocument.h"
#include "XmlText.h"
#include "KeptFile.h"

namespace {

const CFeedItem& Deref(const CFeedItem& item) { return item; }
const CFeedItem& Deref(const CFeedItem* pItem) { return *pItem; }
bool IsNull(const CFeedItem&) { return false; }
bool IsNull(const CFeedItem* pItem) { return pItem == NULL; }

// The document being written; every creation failure is remembered.
class CStoreBuilder
{
public:
    explicit CStoreBuilder(IXMLDOMDocument* pDoc) : m_pDoc(pDoc), m_bFailed(false) {}

    bool Failed() const { return m_bFailed; }

    CComPtr<IXMLDOMElement> Element(LPCWSTR pszName)
    {
        CComPtr<IXMLDOMElement> spElement;
        if (FAILED(m_pDoc->createElement(CComBSTR(pszName), &spElement)) || !spElement)
            m_bFailed = true;
        return spElement;
    }
    // An element holding plain text.
    CComPtr<IXMLDOMElement> TextElement(LPCWSTR pszName, const CString& strText)
    {
        CComPtr<IXMLDOMElement> spElement = Element(pszName);
        if (spElement && !strText.IsEmpty()) {
            CComPtr<IXMLDOMText> spText;
            if (FAILED(m_pDoc->createTextNode(CComBSTR(tolmarch::XmlWritableText(strText)), &spText)) || !spText)
                m_bFailed = true;
            else
                Append(spElement, spText);
        }
        return spElement;
    }
    // An element holding the text as CDATA. A CDATA section cannot hold "]]>", so the text is cut
    // after each "]]" that a ">" follows; the sections read back as the one text.
    CComPtr<IXMLDOMElement> CDataElement(LPCWSTR pszName, const CString& strText)
    {
        CComPtr<IXMLDOMElement> spElement = Element(pszName);
        if (!spElement)
            return NULL;
        // Feed text can hold characters XML cannot: dropped, so that the store loads again.
        const std::wstring text = tolmarch::XmlWritableText(strText.GetString(), (size_t)strText.GetLength());
        size_t start = 0;
        do {
            size_t cut = text.find(L"]]>", start);
            cut = cut == std::wstring::npos ? text.size() : cut + 2;
            CComPtr<IXMLDOMCDATASection> spSection;
            const std::wstring piece = text.substr(start, cut - start);
            if (FAILED(m_pDoc->createCDATASection(CComBSTR((int)piece.size(), piece.c_str()), &spSection)) ||
                !spSection) {
                m_bFailed = true;
                break;
            }
            Append(spElement, spSection);
            start = cut;
        } while (start < text.size());
        return spElement;
    }
    void Append(IXMLDOMNode* pParent, IXMLDOMNode* pChild)
    {
        CComPtr<IXMLDOMNode> spOut;
        if (pParent == NULL || pChild == NULL || FAILED(pParent->appendChild(pChild, &spOut)))
            m_bFailed = true;
    }
    void Set(IXMLDOMElement* pElement, LPCWSTR pszName, LPCWSTR pszValue)
    {
        if (FAILED(pElement->setAttribute(CComBSTR(pszName),
                                          CComVariant(tolmarch::XmlWritableText(pszValue).GetString()))))
            m_bFailed = true;
    }

private:
    IXMLDOMDocument* m_pDoc;
    bool m_bFailed;
};

// Document, declaration, "sitedata" with the feed's header; NULL root when any part fails.
HRESULT BuildHeader(CFeedSite* pSite, CComPtr<IXMLDOMDocument>& spDoc, CComPtr<IXMLDOMElement>& spRoot)
{
    if (pSite == NULL)
        return E_POINTER;
    const HRESULT hr = CFeedDocument::Create(&spDoc);
    if (FAILED(hr))
        return hr;
    // A part of the document that cannot be made is short of memory: the system's document
    // fails nothing else there.
    CStoreBuilder build(spDoc);
    CComPtr<IXMLDOMProcessingInstruction> spPi;
    if (FAILED(spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                                  &spPi)) ||
        !spPi)
        return E_OUTOFMEMORY;
    build.Append(spDoc, spPi);
    spRoot = build.Element(L"sitedata");
    if (build.Failed())
        return E_OUTOFMEMORY;
    build.Append(spRoot, build.TextElement(L"title", pSite->GetTitle(true)));
    build.Append(spRoot, build.TextElement(L"link", pSite->GetLink()));
    build.Append(spRoot, build.CDataElement(L"description", pSite->GetDescription(true)));
    return build.Failed() ? E_OUTOFMEMORY : S_OK;
}

HRESULT SaveItemDocument(IXMLDOMDocument* pDoc, IXMLDOMElement* pRoot, LPCWSTR pszPath)
{
    CComPtr<IXMLDOMNode> spOut;
    HRESULT hr = pDoc->appendChild(pRoot, &spOut);
    if (FAILED(hr))
        return hr;
    if (pszPath == NULL)
        return E_INVALIDARG;
    // The cap is the loader's: a store written past it could never be read again.
    hr = tolmarch::SaveKeptDocument(pDoc, pszPath, CItemStoreCap::Bytes());
    return hr == S_OK || FAILED(hr) ? hr : E_FAIL;
}

} // namespace

CSaveItemWriter::CSaveItemWriter()
    : m_hrCom(::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))
    , m_hrWrite(S_OK)
{
}

CSaveItemWriter::~CSaveItemWriter()
{
    if (SUCCEEDED(m_hrCom))
        ::CoUninitialize();
}

CString CSaveItemWriter::FormatTime(CTime time)
{
    struct tm local;
    if (time.GetLocalTm(&local) == NULL)
        return L"";
    CString strText;
    strText.Format(L"%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour, local.tm_min, local.tm_sec);
    return strText;
}

namespace {

std::function<void()> g_beforeWrite;

// Characters every form of the store writes as one byte at least. A carriage return is left out
// (a line end may be written as one byte), and so is each half of a surrogate pair.
ULONGLONG LeastTextBytes(const CString& str)
{
    ULONGLONG n = 0;
    const wchar_t* p = str.GetString();
    for (int i = 0, len = str.GetLength(); i < len; ++i) {
        const wchar_t c = p[i];
        if (c == L'\t' || c == L'\n' || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE))
            ++n;
    }
    return n;
}

} // namespace

void CSaveItemWriter::SetBeforeWriteHook(const std::function<void()>& hook)
{
    g_beforeWrite = hook;
}

template <typename Items>
ULONGLONG CSaveItemWriter::LeastBytes(const Items& items)
{
    ULONGLONG n = 0;
    for (const auto& entry : items) {
        if (IsNull(entry))
            continue;
        const CFeedItem& item = Deref(entry);
        if (item.GetLabel() == CFeedItem::LabelDelete)
            continue;
        const CFeedEncFile& enclosure = item.GetEnclosure();
        n += LeastTextBytes(item.GetTitleRef()) + LeastTextBytes(item.GetLinkRef()) +
             LeastTextBytes(item.GetDescription()) + LeastTextBytes(item.GetContent()) +
             LeastTextBytes(item.GetAuthor());
        if (!enclosure.GetUrl().IsEmpty())
            n += LeastTextBytes(enclosure.GetUrl()) + LeastTextBytes(enclosure.GetType());
    }
    return n;
}

template <typename Items>
HRESULT CSaveItemWriter::WriteItems(CFeedSite* pSite, const Items& items, LPCWSTR pszPath)
{
    if (g_beforeWrite)
        g_beforeWrite();
    // A list whose texts alone pass the cap is refused before its document takes the memory; any
    // other is measured by the bytes the document makes.
    if (LeastBytes(items) > CItemStoreCap::Bytes())
        return tolmarch::KeptFileTooLarge;
    CComPtr<IXMLDOMDocument> spDoc;
    CComPtr<IXMLDOMElement> spRoot;
    HRESULT hr = BuildHeader(pSite, spDoc, spRoot);
    if (FAILED(hr))
        return hr;
    CStoreBuilder build(spDoc);
    CComPtr<IXMLDOMElement> spItemRoot = build.Element(L"itemroot");
    if (build.Failed())
        return E_OUTOFMEMORY;

    static const LPCWSTR kLabels[] = { L"need01", L"need02", L"need03", L"need04", L"need05" };
    for (const auto& entry : items) {
        if (IsNull(entry))
            continue;
        const CFeedItem& item = Deref(entry);
        if (item.GetLabel() == CFeedItem::LabelDelete)
            continue;
        // A store is written whole or not at all: an item whose elements cannot be made (the
        // memory ran out) fails the write, and the file keeps what it holds.
        CComPtr<IXMLDOMElement> spItem = build.Element(L"item");
        if (build.Failed())
            return E_OUTOFMEMORY;
        const int nState = item.GetState();
        build.Set(spItem, L"itemstate", nState == 2 ? L"new" : nState == 1 ? L"noread" : L"read");
        const int nLabel = item.GetLabel();
        build.Set(spItem, L"labelstate", (nLabel >= 0 && nLabel <= 4) ? kLabels[nLabel] : L"normal");
        build.Append(spItem, build.TextElement(L"title", item.GetTitle()));
        build.Append(spItem, build.TextElement(L"link", item.GetLink()));
        const CString strDescription = item.GetDescription();
        if (!strDescription.IsEmpty())
            build.Append(spItem, build.CDataElement(L"description", strDescription));
        const CString strContent = item.GetContent();
        if (!strContent.IsEmpty())
            build.Append(spItem, build.CDataElement(L"content", strContent));
        build.Append(spItem, build.TextElement(L"releasedate", FormatTime(item.GetReleaseDate())));
        build.Append(spItem, build.TextElement(L"getdate", FormatTime(item.GetFetchDate())));
        build.Append(spItem, build.TextElement(L"author", item.GetAuthor()));
        const CFeedEncFile enclosure = item.GetEnclosure();
        if (!enclosure.GetUrl().IsEmpty()) {
            CComPtr<IXMLDOMElement> spEnclosure = build.Element(L"enclosure");
            if (spEnclosure) {
                CString strLength;
                strLength.Format(L"%u", (unsigned)enclosure.GetLength());
                build.Set(spEnclosure, L"url", enclosure.GetUrl());
                build.Set(spEnclosure, L"length", strLength);
                build.Set(spEnclosure, L"type", enclosure.GetType());
                build.Append(spItem, spEnclosure);
            }
        }
        build.Append(spItemRoot, spItem);
        if (build.Failed())
            return E_OUTOFMEMORY;
    }
    CComPtr<IXMLDOMNode> spOut;
    hr = spRoot->appendChild(spItemRoot, &spOut);
    if (FAILED(hr))
        return hr;
    return SaveItemDocument(spDoc, spRoot, pszPath);
}

int CSaveItemWriter::Answer(HRESULT hr)
{
    m_hrWrite = hr;
    if (hr == tolmarch::KeptFileTooLarge)
        return TooLarge;
    return hr == S_OK ? 0 : -1;
}

int CSaveItemWriter::Write(CFeedSite* pSite, std::vector<CFeedItem>* pItems, LPCWSTR pszPath)
{
    if (pItems == NULL)
        return Answer(E_POINTER);
    return Answer(WriteItems(pSite, *pItems, pszPath));
}

int CSaveItemWriter::WritePtrs(CFeedSite* pSite, std::vector<CFeedItem*>* pItems, LPCWSTR pszPath)
{
    if (pItems == NULL)
        return Answer(E_POINTER);
    return Answer(WriteItems(pSite, *pItems, pszPath));
}
