/*
 * Reads an XML feed document into a CFeedSite record and a list of CFeedItem records. ParseFeed
 * lets DetectFormat classify the root element and hands the document to ParseRss, ParseAtom03 or
 * ParseAtom10. Each of these fills the site first, then walks the entries, building an item,
 * dating it through SetItemDates and appending it unless IsAdItem rejects its title. The class
 * keeps no state between calls: results travel through the arguments, and whatever was written to
 * the site or the list before an error or a stop stays there.
 */
#include "FeedParserBase.h"

#include <regex>
#include <string>

#include "HtmlTags.h"
#include "XMLGetText.h"

namespace {

// Compared exactly, including case, with the namespace that DefaultNamespace finds.
const wchar_t kAtom10Namespace[] = L"http://www.w3.org/2005/Atom";

// The vector holds counted references, so the nodes stay alive while a loop walks it.
typedef std::vector<CComPtr<IXMLDOMNode>> NodeList;

// Gives an empty pointer for a NULL node and for a node that is not an element, so callers test
// the result instead of an HRESULT.
CComPtr<IXMLDOMElement> AsElement(IXMLDOMNode* pNode)
{
    CComPtr<IXMLDOMElement> spElement;
    if (pNode != NULL)
        pNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement));
    return spElement;
}

CComPtr<IXMLDOMElement> Child(IXMLDOMNode* pNode, LPCWSTR pszName)
{
    return AsElement(CXMLGetText::FindChild(pNode, pszName));
}

CString Text(IXMLDOMNode* pNode, LPCWSTR pszName)
{
    return CXMLGetText::GetNodeText(pNode, pszName);
}

CString Attribute(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    return CXMLGetText::GetAttributeText(pElement, pszName);
}

bool NeedsLink(const CFeedSite* pSite)
{
    const CString strLink = pSite->GetLink();
    return strLink.IsEmpty() || strLink == L"http://";
}

// Release and fetch dates of a new item: one reading of the clock, so that an item without a
// date of its own has both dates equal.
void SetItemDates(CFeedItem& item, IXMLDOMNode* pNode, int nMode)
{
    const CTime now = CTime::GetCurrentTime();
    CTime release;
    item.SetReleaseDate(CXMLGetText::TryGetItemDate(pNode, nMode, release) ? release : now);
    item.SetFetchDate(now);
}

// The default namespace that a root element stands in; the parser may keep the declaration
// apart from the attributes.
CString DefaultNamespace(IXMLDOMElement* pRoot)
{
    CString strNamespace = Attribute(pRoot, L"xmlns");
    // The node's namespace stands in for the attribute only when the tag has no prefix; with a
    // prefix, the URI would be the prefix's namespace and not the default one.
    if (strNamespace.IsEmpty() && CXMLGetText::GetTagName(pRoot).Find(L':') < 0) {
        CComBSTR bstrUri;
        // A node without a namespace answers S_FALSE, which SUCCEEDED would let through, hence the
        // exact test for S_OK.
        if (pRoot->get_namespaceURI(&bstrUri) == S_OK && bstrUri.m_str != NULL) {
            strNamespace = CString(bstrUri.m_str, (int)bstrUri.Length());
            strNamespace.Trim();
        }
    }
    return strNamespace;
}

} // namespace

CFeedParserBase::~CFeedParserBase()
{
}

// Tag names are compared without case, but versions as exact text: an rss root with "2.0" or "2"
// is FormatRss2, while "0.92" gives FormatNone. An rdf:RDF root is accepted by its tag alone.
int CFeedParserBase::DetectFormat(IXMLDOMElement* pRoot)
{
    if (pRoot == NULL)
        return FormatNone;
    const CString strTag = CXMLGetText::GetTagName(pRoot);
    if (strTag.CompareNoCase(L"rss") == 0) {
        const CString strVersion = Attribute(pRoot, L"version");
        if (strVersion == L"0.91" || strVersion == L"2.0" || strVersion == L"2")
            return FormatRss2;
        return FormatNone;
    }
    if (strTag.CompareNoCase(L"rdf:RDF") == 0)
        return FormatRss1;
    if (strTag.CompareNoCase(L"feed") == 0) {
        const CString strVersion = Attribute(pRoot, L"version");
        // Atom 1.0 has no version attribute on its root, so there the namespace decides; Atom 0.3
        // is known by its version.
        if (strVersion.IsEmpty())
            return DefaultNamespace(pRoot) == kAtom10Namespace ? FormatAtom10 : FormatNone;
        if (strVersion == L"0.3")
            return FormatAtom03;
        return FormatNone;
    }
    return FormatNone;
}

bool CFeedParserBase::IsStopSet(HANDLE hStop)
{
    // A timeout of 0 polls the handle without waiting, so the parse loops are not held up. A NULL
    // handle means that the caller offers no way to stop.
    return hStop != NULL && ::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0;
}

int CFeedParserBase::ParseFeed(IXMLDOMElement* pRoot, CFeedSite* pSite, std::vector<CFeedItem>* pItems, HANDLE hStop)
{
    // A NULL root comes back from DetectFormat as FormatNone and ends in the default branch with
    // -1.
    switch (DetectFormat(pRoot)) {
    case FormatRss2: return ParseRss(pRoot, pSite, true, pItems, hStop);
    case FormatRss1: return ParseRss(pRoot, pSite, false, pItems, hStop);
    case FormatAtom03: return ParseAtom03(pRoot, pSite, pItems, hStop);
    case FormatAtom10: return ParseAtom10(pRoot, pSite, pItems, hStop);
    default: return -1;
    }
}

// The site's title and link are filled only when not set yet, so a title given earlier survives
// each update, while the description, image and dates are overwritten. Items are appended to
// pItems without clearing it. A stop returns -2 with the site already updated and the items read
// so far still in the list.
int CFeedParserBase::ParseRss(IXMLDOMElement* pRoot, CFeedSite* pSite, bool bRss2, std::vector<CFeedItem>* pItems,
                              HANDLE hStop)
{
    if (pRoot == NULL || pSite == NULL || pItems == NULL)
        return -1;
    CComPtr<IXMLDOMElement> spChannel = Child(pRoot, L"channel");
    if (!spChannel)
        return -1;

    if (pSite->GetTitle().IsEmpty())
        pSite->SetTitle(Text(spChannel, L"title"));
    if (NeedsLink(pSite))
        pSite->SetLink(RemoveHtmlTags(Text(spChannel, L"link")));
    pSite->SetDescription(Text(spChannel, L"description"));

    // RSS 1.0 keeps the full image element beside the channel, under the root.
    CFeedImage image;
    // With .p both arms are raw pointers; a CComPtr and a raw pointer convert into each other, so
    // mixing them in the conditional would be ambiguous.
    GetRssImage(bRss2 ? spChannel.p : pRoot, image);
    // The three setters run whatever GetRssImage returns, so a feed without an image element gives
    // the site the values of a fresh CFeedImage.
    pSite->SetImageUrl(image.GetUrl());
    pSite->SetImageTitle(image.GetTitle());
    pSite->SetImageLink(image.GetLink());

    pSite->SetFetchDate(CTime::GetCurrentTime());
    pSite->SetReleaseDate(CXMLGetText::GetItemDate(spChannel, bRss2 ? CXMLGetText::DateRss2 : CXMLGetText::DateRss1));

    // Items are looked for in both places whatever bRss2 says: pass 0 reads those inside the
    // channel, as RSS 2.0 has them, and pass 1 those beside it under the root, as RSS 1.0 has
    // them.
    IXMLDOMNode* const parents[2] = { spChannel, pRoot };
    for (int nPass = 0; nPass < 2; ++nPass) {
        NodeList nodes;
        if (!CXMLGetText::GetChildren(parents[nPass], L"item", nodes))
            continue;
        size_t nSeen = 0;
        for (const CComPtr<IXMLDOMNode>& spNode : nodes) {
            // The low eight bits are zero at items 256, 512 and so on, so the handle is polled
            // once per 256 items. The count restarts with each pass, and a pass with 255 items or
            // fewer does not poll at all.
            if ((++nSeen & 255) == 0 && IsStopSet(hStop))
                return -2;
            CFeedItem item;
            item.SetTitle(Text(spNode, L"title"));
            item.SetLink(Text(spNode, L"link"));
            item.SetDescription(Text(spNode, L"description"));
            item.SetContent(Text(spNode, L"content:encoded"));
            // The pass number doubles as the date mode, so the order of the parents array also
            // decides how an item's date is read.
            SetItemDates(item, spNode, nPass);
            if (nPass == 0) {
                const CString strAuthor = Text(spNode, L"author");
                if (!strAuthor.IsEmpty())
                    item.SetAuthor(strAuthor);
                if (CComPtr<IXMLDOMElement> spEnclosure = Child(spNode, L"enclosure")) {
                    item.SetEnclosure(CFeedEncFile(Attribute(spEnclosure, L"url"),
                                                   CXMLGetText::ReadInt(Attribute(spEnclosure, L"length")),
                                                   Attribute(spEnclosure, L"type")));
                }
            } else {
                // Items under the root have no author element read; their dc:rights text fills the
                // author field instead.
                const CString strRights = Text(spNode, L"dc:rights");
                if (!strRights.IsEmpty() && item.GetAuthor().IsEmpty())
                    item.SetAuthor(strRights);
            }
            // This must come after SetTitle, because the title is what IsAdItem judges.
            if (!IsAdItem(item, pSite))
                pItems->push_back(item);
        }
    }
    return 0;
}

// Works like ParseRss, but the entries are direct children of the root, and the site's description
// and image are left as they were.
int CFeedParserBase::ParseAtom03(IXMLDOMElement* pRoot, CFeedSite* pSite, std::vector<CFeedItem>* pItems,
                                 HANDLE hStop)
{
    if (pRoot == NULL || pSite == NULL || pItems == NULL)
        return -1;
    if (pSite->GetTitle().IsEmpty())
        pSite->SetTitle(Text(pRoot, L"title"));
    if (NeedsLink(pSite))
        pSite->SetLink(RemoveHtmlTags(GetAtom03Link(pRoot)));
    pSite->SetFetchDate(CTime::GetCurrentTime());
    pSite->SetReleaseDate(CXMLGetText::GetItemDate(pRoot, CXMLGetText::DateAtom03));

    NodeList entries;
    // A failed lookup of the entries is an error here, whereas ParseRss goes on to its next
    // parent. The title, link and dates set above remain on the site.
    if (!CXMLGetText::GetChildren(pRoot, L"entry", entries))
        return -1;
    size_t nSeen = 0;
    for (const CComPtr<IXMLDOMNode>& spNode : entries) {
        if ((++nSeen & 255) == 0 && IsStopSet(hStop))
            return -2;
        CComPtr<IXMLDOMElement> spEntry = AsElement(spNode);
        CFeedItem item;
        item.SetTitle(Text(spEntry, L"title"));
        item.SetDescription(Text(spEntry, L"summary"));
        item.SetContent(Text(spEntry, L"content"));
        item.SetLink(GetAtom03Link(spEntry));
        SetItemDates(item, spEntry, CXMLGetText::DateAtom03);
        const CString strAuthor = GetAtomAuthor(spEntry);
        if (!strAuthor.IsEmpty())
            item.SetAuthor(strAuthor);
        if (!IsAdItem(item, pSite))
            pItems->push_back(item);
    }
    return 0;
}

// The subtitle is taken only when the site has no description, and the logo only when the feed
// names one, so an Atom 1.0 feed without a logo keeps the stored image address. ParseRss
// overwrites both.
int CFeedParserBase::ParseAtom10(IXMLDOMElement* pRoot, CFeedSite* pSite, std::vector<CFeedItem>* pItems,
                                 HANDLE hStop)
{
    if (pRoot == NULL || pSite == NULL || pItems == NULL)
        return -1;
    if (pSite->GetTitle().IsEmpty())
        pSite->SetTitle(Text(pRoot, L"title"));
    if (NeedsLink(pSite))
        pSite->SetLink(RemoveHtmlTags(GetAtom10Link(pRoot)));
    if (pSite->GetDescription().IsEmpty())
        pSite->SetDescription(Text(pRoot, L"subtitle"));
    const CString strLogo = GetAtom10Logo(pRoot);
    if (!strLogo.IsEmpty())
        pSite->SetImageUrl(strLogo);
    pSite->SetFetchDate(CTime::GetCurrentTime());
    pSite->SetReleaseDate(CXMLGetText::GetItemDate(pRoot, CXMLGetText::DateAtom10));

    NodeList entries;
    if (!CXMLGetText::GetChildren(pRoot, L"entry", entries))
        return -1;
    size_t nSeen = 0;
    for (const CComPtr<IXMLDOMNode>& spNode : entries) {
        if ((++nSeen & 255) == 0 && IsStopSet(hStop))
            return -2;
        CComPtr<IXMLDOMElement> spEntry = AsElement(spNode);
        CFeedItem item;
        item.SetTitle(Text(spEntry, L"title"));
        item.SetDescription(Text(spEntry, L"summary"));
        item.SetContent(Text(spEntry, L"content"));
        item.SetLink(RemoveHtmlTags(GetAtom10Link(spEntry)));
        SetItemDates(item, spEntry, CXMLGetText::DateAtom10);
        const CString strAuthor = GetAtomAuthor(spEntry);
        if (!strAuthor.IsEmpty())
            item.SetAuthor(strAuthor);
        CFeedEncFile enclosure;
        if (GetAtom10Enclosure(spEntry, enclosure))
            item.SetEnclosure(enclosure);
        if (!IsAdItem(item, pSite))
            pItems->push_back(item);
    }
    return 0;
}

// Takes the first link, in document order, that is "alternate", of type "text/html" and has an
// address. All three must hold: an alternate link of another type is passed over, and with no
// match the result is empty. It serves the feed root as well as a single entry.
CString CFeedParserBase::GetAtom03Link(IXMLDOMElement* pElement)
{
    NodeList links;
    if (!CXMLGetText::GetChildren(pElement, L"link", links))
        return L"";
    for (const CComPtr<IXMLDOMNode>& spNode : links) {
        CComPtr<IXMLDOMElement> spLink = AsElement(spNode);
        const CString strHref = Attribute(spLink, L"href");
        if (Attribute(spLink, L"rel").CompareNoCase(L"alternate") == 0 &&
            Attribute(spLink, L"type").CompareNoCase(L"text/html") == 0 && !strHref.IsEmpty())
            return strHref;
    }
    return L"";
}

CString CFeedParserBase::GetAtom10Link(IXMLDOMElement* pElement)
{
    NodeList links;
    if (!CXMLGetText::GetChildren(pElement, L"link", links))
        return L"";
    for (const CComPtr<IXMLDOMNode>& spNode : links) {
        CComPtr<IXMLDOMElement> spLink = AsElement(spNode);
        const CString strRel = Attribute(spLink, L"rel");
        const CString strHref = Attribute(spLink, L"href");
        // In Atom 1.0 a link without rel means "alternate", so both forms are accepted. The type
        // is not looked at, and links such as "self" or "enclosure" are skipped.
        if ((strRel.IsEmpty() || strRel.CompareNoCase(L"alternate") == 0) && !strHref.IsEmpty())
            return strHref;
    }
    return L"";
}

// Fills enclosure from the first link with rel "enclosure" and ignores later ones, since an item
// is given one attachment. When false is returned, enclosure has not been touched.
bool CFeedParserBase::GetAtom10Enclosure(IXMLDOMElement* pElement, CFeedEncFile& enclosure)
{
    NodeList links;
    if (!CXMLGetText::GetChildren(pElement, L"link", links))
        return false;
    for (const CComPtr<IXMLDOMNode>& spNode : links) {
        CComPtr<IXMLDOMElement> spLink = AsElement(spNode);
        if (Attribute(spLink, L"rel").CompareNoCase(L"enclosure") != 0)
            continue;
        enclosure.SetUrl(RemoveHtmlTags(Attribute(spLink, L"href")));
        enclosure.SetLength(CXMLGetText::ReadInt(Attribute(spLink, L"length")));
        enclosure.SetType(RemoveHtmlTags(Attribute(spLink, L"type")));
        return true;
    }
    return false;
}

CString CFeedParserBase::GetAtom10Logo(IXMLDOMElement* pElement)
{
    // The logo belongs to the feed, so an entry passed here gives an empty string.
    if (pElement == NULL || CXMLGetText::GetTagName(pElement).CompareNoCase(L"feed") != 0)
        return L"";
    return Text(pElement, L"logo");
}

// True means that an image element exists, even if all its parts are empty. Empty parts do not
// overwrite what image held before.
bool CFeedParserBase::GetRssImage(IXMLDOMElement* pElement, CFeedImage& image)
{
    CComPtr<IXMLDOMElement> spImage = Child(pElement, L"image");
    if (!spImage)
        return false;
    const CString strUrl = Text(spImage, L"url");
    const CString strTitle = Text(spImage, L"title");
    const CString strLink = Text(spImage, L"link");
    if (!strUrl.IsEmpty())
        image.SetUrl(strUrl);
    if (!strTitle.IsEmpty())
        image.SetTitle(strTitle);
    if (!strLink.IsEmpty())
        image.SetLink(strLink);
    return true;
}

// Joins the non-empty parts with single spaces in the order name, url, email. With name "Ann", no
// url and email "x" the result is "Ann x"; the separator is added only when something precedes it.
CString CFeedParserBase::GetAtomAuthor(IXMLDOMElement* pElement)
{
    CComPtr<IXMLDOMElement> spAuthor = Child(pElement, L"author");
    if (!spAuthor)
        return L"";
    CString strAuthor;
    for (LPCWSTR pszPart : { L"name", L"url", L"email" }) {
        const CString strPart = Text(spAuthor, pszPart);
        if (strPart.IsEmpty())
            continue;
        if (!strAuthor.IsEmpty())
            strAuthor += L' ';
        strAuthor += strPart;
    }
    return strAuthor;
}

bool CFeedParserBase::IsAdItem(CFeedItem& item, CFeedSite* /*pSite*/)
{
    // Built once and then shared by later calls. The match is case-sensitive and needs the colon
    // as third character: "PR: sale" is dropped, while "pr: sale" and "PRESS: sale" stay.
    static const std::wregex kAd(L"^(PR:|PR\uFF1A|AD:|AD\uFF1A).*$");
    const CString strTitle = item.GetTitle(true);
    const std::wstring title(strTitle.GetString(), strTitle.GetLength());
    // The matcher recurses once per character, so a long title from a feed would exhaust the
    // stack. The pattern only looks at the first three characters and asks that no line ends
    // after them, so the head is matched and the rest checked for line ends, with the same result.
    const size_t kHead = 256;
    if (title.size() <= kHead)
        return std::regex_match(title, kAd);
    // For a title of 300 characters the pattern sees characters 0 to 255, and the search below
    // covers 256 to 299. The four characters searched for are the line ends that a dot does not
    // match.
    if (!std::regex_match(title.begin(), title.begin() + kHead, kAd))
        return false;
    return title.find_first_of(L"\r\n\u2028\u2029", kHead) == std::wstring::npos;
}
