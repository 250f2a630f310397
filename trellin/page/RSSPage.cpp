/*
 * Reads and writes an rss page and turns its feeds into scenes. LoadFromXml fills m_sources with
 * one scene per site and SaveToXml writes them back, both through the pagexml functions. Refresh
 * loads each site's feed and hands it to ParseRss, which reads the channels and passes the items
 * to AddItem; there ParseItem makes a scene from the item and FinishScene fills its gaps from the
 * channel and the site. The scenes made then go through Refresh once more to be numbered. The
 * running state is asked between steps, so a stopped refresh ends early with what it has.
 */
#include "RSSInfo.h"
#include "XmlHelpers.h"
#include "XmlSource.h"
#include "SceneSettings.h"

#include <XmlDate.h>
#include <WebColorTable.h>
#include <stdio.h>

namespace tolmarch {
namespace trellin {

namespace {

CString RssDecimal(int n)
{
    wchar_t buffer[16];
    swprintf(buffer, 16, L"%d", n);
    return buffer;
}

// The first child element of that qualified name, prefix included, or null.
IXMLDOMElementPtr Child(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    return xml::FirstChild(pElement, pszName);
}

CString ChildText(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    IXMLDOMElementPtr child = Child(pElement, pszName);
    return child ? xml::Text(child) : CString();
}

// A COLORREF keeps its colour in the low three bytes, so a top byte other than zero marks a colour
// that is not set: 0x00FF8000 is set, CLR_INVALID (0xFFFFFFFF) is not.
bool RssIsSet(COLORREF cr)
{
    return (cr & 0xFF000000) == 0;
}

// Colours are written as "#" and six lower-case digits, never by name.
CString HexColor(COLORREF cr)
{
    // Filled with zeros, so that the result is the empty text if the call writes nothing.
    wchar_t buffer[16] = {};
    DWORD cch = 16;
    CWebColorTable::FormatColor(cr, buffer, &cch, FALSE);
    return buffer;
}

// The scene takes the site's looks.
void TakeSiteLooks(CScene& scene, const CScene& site)
{
    // The cast only lets the getters be called on a const site; nothing is changed through it. The
    // title is not taken here, because ParseItem and FinishScene build it from the site's title
    // with a text of their own.
    CScene& s = const_cast<CScene&>(site);
    scene.SetBackground(s.GetBackground());
    scene.SetBgColor(s.GetBgColor());
    scene.SetFgColor(s.GetFgColor());
    scene.SetScrollLevel(s.GetScrollLevel());
    scene.SetScrollAmount(s.GetScrollAmount());
    scene.SetScrollDelay(s.GetScrollDelay());
    scene.SetFilterGroup(L"", *s.GetFilterGroup(L""));
    scene.SetFilterGroup(L"out", *s.GetFilterGroup(L"out"));
    scene.SetFilterGroup(L"title", *s.GetFilterGroup(L"title"));
    scene.SetLoop(1);
}

} // namespace

namespace pagexml {

// A site's or item's element: the scene attributes and children the feed and NewsML pages share.
void WriteSceneSettings(IXMLDOMDocument*, IXMLDOMElement* pElement, CScene& scene)
{
    // Zero, empty and unset values are left out. ReadSceneSettings is the counterpart: an
    // attribute that is missing there leaves the scene's setting as it was, so both lists of names
    // must stay the same.
    IXMLDOMElementPtr element(pElement);
    if (scene.GetScrollLevel() != 0)
        element->setAttribute(_bstr_t(L"scrolllevel"), _variant_t(RssDecimal(scene.GetScrollLevel())));
    if (scene.GetScrollAmount() != 0)
        element->setAttribute(_bstr_t(L"scrollamount"), _variant_t(RssDecimal(scene.GetScrollAmount())));
    if (scene.GetScrollDelay() != 0)
        element->setAttribute(_bstr_t(L"scrolldelay"), _variant_t(RssDecimal(scene.GetScrollDelay())));
    if (!scene.GetBackground().IsEmpty())
        element->setAttribute(_bstr_t(L"background"), _variant_t(scene.GetBackground()));
    if (RssIsSet(scene.GetBgColor()))
        element->setAttribute(_bstr_t(L"bgcolor"), _variant_t(HexColor(scene.GetBgColor())));
    if (RssIsSet(scene.GetFgColor()))
        element->setAttribute(_bstr_t(L"fgcolor"), _variant_t(HexColor(scene.GetFgColor())));
}

void WriteSceneChildren(IXMLDOMDocument* pDoc, IXMLDOMElement* pElement, CScene& scene)
{
    IXMLDOMElementPtr element(pElement);
    element->appendChild(scene.GetTitle()->SaveToXml(pDoc, L"titleview"));
    // The three targets ReadSceneChildren tells apart; a group under another name would come back
    // as the one with the empty target.
    const wchar_t* targets[] = {L"", L"out", L"title"};
    for (const wchar_t* target : targets)
    {
        CFilterGroup* pGroup = scene.GetFilterGroup(target);
        if (pGroup->GetCount() > 0)
            element->appendChild(pGroup->SaveToXml(pDoc, L"filter"));
    }
}

void ReadSceneSettings(IXMLDOMElement* pElement, CScene& scene)
{
    CString v;
    if (xml::GetAttribute(pElement, L"scrolllevel", v))
        scene.SetScrollLevel(xml::ToInt(v));
    if (xml::GetAttribute(pElement, L"scrollamount", v))
        scene.SetScrollAmount(xml::ToInt(v));
    if (xml::GetAttribute(pElement, L"scrolldelay", v))
        scene.SetScrollDelay(xml::ToInt(v));
    if (xml::GetAttribute(pElement, L"background", v))
        scene.SetBackground(v);
    if (xml::GetAttribute(pElement, L"bgcolor", v))
        scene.SetBgColorText(v);
    if (xml::GetAttribute(pElement, L"fgcolor", v))
        scene.SetFgColorText(v);
}

void ReadSceneChildren(IXMLDOMElement* pElement, CScene& scene)
{
    IXMLDOMElementPtr title = xml::FirstChild(pElement, L"titleview");
    if (title)
    {
        CText text;
        text.LoadFromXml(title);
        scene.SetTitle(text);
    }
    IXMLDOMNodeListPtr children = IXMLDOMElementPtr(pElement)->GetchildNodes();
    const long count = children->Getlength();
    for (long i = 0; i < count; ++i)
    {
        IXMLDOMNodePtr node = children->Getitem(i);
        if (!node || node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"filter")
            continue;
        CFilterGroup group;
        group.LoadFromXml(IXMLDOMElementPtr(node));
        const CString strTarget = group.GetTarget();
        // A target other than "title" or "out" falls back to the empty one, so that a filter with
        // an unknown or missing target still applies to the scene as a whole group.
        scene.SetFilterGroup(strTarget == L"title" || strTarget == L"out" ? strTarget.GetString() : L"", group);
    }
}

} // namespace pagexml

using namespace pagexml;

BOOL CRSSInfo::SetFormatType(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strFormatType = psz;
    return TRUE;
}

BOOL CRSSInfo::SetFormatTime(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strFormatTime = psz;
    return TRUE;
}

BOOL CRSSInfo::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        if (xml::Name(pElement) != L"rss")
            return FALSE;
        // Cleared only after the name check, so an element of another kind leaves the page's sites
        // alone. A COM error further down returns FALSE with the sites read up to then.
        m_sources.clear();
        IXMLDOMElementPtr url = xml::FirstChild(pElement, L"url");
        if (url)
        {
            // The short form: a url directly under the root stands for one site, with its colours
            // in child elements instead of attributes. The timing elements are read in this form
            // only.
            CSite site;
            site.SetURL(xml::Text(url));
            IXMLDOMElementPtr color = xml::FirstChild(pElement, L"background-color");
            if (color)
                site.SetBgColorText(xml::Text(color));
            color = xml::FirstChild(pElement, L"foreground-color");
            if (color)
                site.SetFgColorText(xml::Text(color));
            m_sources.push_back(site);
            LoadTimingElements(pElement);
        }
        LoadCommon(pElement);
        CString v;
        if (xml::GetAttribute(pElement, L"format-type", v))
            m_strFormatType = v;
        if (xml::GetAttribute(pElement, L"format-time", v))
            m_strFormatTime = v;
        IXMLDOMNodeListPtr children = IXMLDOMElementPtr(pElement)->GetchildNodes();
        const long count = children->Getlength();
        for (long i = 0; i < count; ++i)
        {
            IXMLDOMNodePtr node = children->Getitem(i);
            if (!node || node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"site")
                continue;
            IXMLDOMElementPtr element(node);
            CSite site;
            if (xml::GetAttribute(element, L"limit", v))
                site.SetLimit(xml::ToInt(v));
            ReadSceneSettings(element, site);
            IXMLDOMElementPtr siteUrl = xml::FirstChild(element, L"url");
            if (siteUrl)
                site.SetURL(xml::Text(siteUrl));
            ReadSceneChildren(element, site);
            // A site without an address is dropped, since Refresh takes a source with an empty
            // address for a fixed scene and would show the site itself.
            if (!site.GetURL().IsEmpty())
                m_sources.push_back(site);
        }
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

IXMLDOMElementPtr CRSSInfo::SaveToXml(IXMLDOMDocument* pDoc)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(L"rss");
    SaveCommon(element);
    if (!m_strFormatType.IsEmpty())
        element->setAttribute(_bstr_t(L"format-type"), _variant_t(m_strFormatType));
    if (!m_strFormatTime.IsEmpty())
        element->setAttribute(_bstr_t(L"format-time"), _variant_t(m_strFormatTime));
    // Sites are always written in the long form, so a page loaded from a single url under the root
    // is saved with a site element. The scene's number goes out as the limit, and 0, which means
    // no limit, is left out.
    for (CScene& site : m_sources)
    {
        IXMLDOMElementPtr siteElement = doc->createElement(L"site");
        if (site.GetNumber() != 0)
            siteElement->setAttribute(_bstr_t(L"limit"), _variant_t(RssDecimal(site.GetNumber())));
        WriteSceneSettings(doc, siteElement, site);
        IXMLDOMElementPtr url = doc->createElement(L"url");
        url->Puttext(_bstr_t(site.GetSourceURL()));
        siteElement->appendChild(url);
        WriteSceneChildren(doc, siteElement, site);
        element->appendChild(siteElement);
    }
    return element;
}

int CRSSInfo::Refresh(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError)
{
    if (!IsRunning())
        return 0;
    // n is the next number to give, and the result is how many were given. With nFirst 5, a fixed
    // scene takes 5, a feed of three items takes 6 to 8, n ends at 9 and the result is 4.
    int n = nFirst;
    for (const CScene& source : sources)
    {
        if (IsFull(scenes))
            break;
        // A source without an address is a finished scene: it is appended as it stands and only
        // gets its number.
        if (source.GetSourceURL().IsEmpty())
        {
            scenes.push_back(source);
            scenes.back().SetNumber(n++);
            if (!IsRunning())
                break;
            continue;
        }
        IXMLDOMDocumentPtr doc;
        try
        {
            IXMLDOMDocument* pDoc = NULL;
            _com_util::CheckError(CXmlSource::CreateDocument(&pDoc));
            // Attach takes over the reference CreateDocument handed out without adding one, so
            // that the document is released on every way out, exceptions included.
            doc.Attach(pDoc);
            const HRESULT hr = LoadAddress(doc, source.GetSourceURL(), CXmlSource::AllowExternalDtd);
            // A stop during the load is no error: the scenes already appended stay and are
            // counted, and the remaining sources are not asked.
            if (hr == E_ABORT || !IsRunning())
                return n - nFirst;
            // A document without a root is treated like a failed load: the error raised here goes
            // to the handler below, which asks the document for the reason.
            IXMLDOMElementPtr root = doc->GetdocumentElement();
            if (!root)
                _com_issue_error(E_FAIL);
            // Each feed gets a list of its own, because AddItem measures the per-feed maximum by
            // the size of this list and not by the scenes of the whole page. RDF is matched
            // without its prefix; a root of another kind leaves the list empty and adds nothing.
            SceneList items;
            if (xml::Name(root) == L"rss" || CString((const wchar_t*)root->GetbaseName()) == L"RDF")
                ParseRss(root, source.GetNumber(), source, items, NULL);
            // The second pass appends the items that have no source address, numbers them from n
            // on and ends when the page is full. Naming the class keeps the call from going to an
            // override in a derived class.
            n += CRSSInfo::Refresh(items, scenes, n, NULL);
        }
        catch (const _com_error&)
        {
            IXMLDOMParseErrorPtr parseError;
            if (doc && SUCCEEDED(doc->get_parseError(&parseError)) && parseError)
            {
                // With a record the reason is noted there and the loop goes on to the next source;
                // the record holds one failure, so a later one overwrites it. Without a record the
                // exception ends the refresh at this source, and it carries the full address,
                // because the source may hold only a relative one.
                if (pError)
                    pError->SetParseError(parseError);
                else
                {
                    CPageXMLException error;
                    error.SetParseError(parseError);
                    const CString strURL = GetOwner() ? GetOwner()->CombineURL(source.GetSourceURL())
                                                      : source.GetSourceURL();
                    throw CPageXMLException(error.GetErrorCode(), error.GetFilePos(), error.GetLine(),
                                            error.GetLinePos(), error.GetReason(), error.GetSrcText(), strURL);
                }
            }
        }
        if (!IsRunning())
            break;
    }
    return n - nFirst;
}

bool CRSSInfo::AddItem(IXMLDOMElement* pItem, const CScene& site, const CCannel& channel, SceneList& scenes,
                       LPCWSTR pszBaseURL, int nLimit, int& nCount)
{
    // One feed gives a page so many scenes at most, whatever its own limit says: a full list
    // takes no more, whichever channel the item stands in.
    if (scenes.size() >= (size_t)MaxReplyScenes || (nLimit != 0 && nCount == nLimit))
        return false;
    // ParseItem has to come before FinishScene, which fills only what the item left empty.
    CScene scene;
    if (pszBaseURL)
        scene.SetBaseURL(pszBaseURL);
    ParseItem(pItem, site, scene);
    FinishScene(scene, channel, site);
    scenes.push_back(scene);
    ++nCount;
    // Tells the caller whether another item may follow, not whether this one was added. With a
    // limit of 2 the first item gives true and the second is added too but gives false, so the
    // caller's loop ends without parsing a third.
    return !(nLimit != 0 && nCount == nLimit) && scenes.size() < (size_t)MaxReplyScenes;
}

BOOL CRSSInfo::ParseRss(IXMLDOMElement* pRoot, int nLimit, const CScene& site, SceneList& scenes, LPCWSTR pszBaseURL)
{
    if (IsStopping() || !pRoot)
        return FALSE;
    CCannel channel;
    int nCount = 0;
    // Children are walked by sibling: the time stays in step with their number.
    IXMLDOMElementPtr root(pRoot);
    // The channels stop once the feed has given all the scenes it may: a feed of many one-item
    // channels is read no further than one of many items.
    for (IXMLDOMNodePtr node = root->GetfirstChild();
         node && !IsStopping() && scenes.size() < (size_t)MaxReplyScenes; node = node->GetnextSibling())
    {
        if (node->GetnodeType() == NODE_ELEMENT && xml::Name(node) == L"channel")
            nCount = ParseChannel(IXMLDOMElementPtr(node), nLimit, channel, site, scenes);
    }
    if ((nLimit != 0 && nCount >= nLimit) || scenes.size() >= (size_t)MaxReplyScenes)
        return TRUE;
    // In RDF feeds the items stand beside the channel, not inside it. They are read in a second
    // walk, after all channels, so that the channel's title and link are known even if the channel
    // comes later in the document.
    for (IXMLDOMNodePtr node = root->GetfirstChild(); node; node = node->GetnextSibling())
    {
        if (IsStopping())
            break;
        if (node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"item")
            continue;
        if (!AddItem(IXMLDOMElementPtr(node), site, channel, scenes, pszBaseURL, nLimit, nCount))
            break;
    }
    return TRUE;
}

int CRSSInfo::ParseChannel(IXMLDOMElement* pChannel, int nLimit, CCannel& channel, const CScene& site,
                           SceneList& scenes)
{
    if (IsStopping() || !pChannel)
        return 0;
    // The channel's own fields are read before its items, wherever they stand among them, because
    // each item's scene is completed from them. A missing element keeps what the object held,
    // which ParseRss shares among the channels of one feed.
    CString v;
    if (xml::GetAttribute(pChannel, L"about", v))
        channel.SetAbout(v);
    IXMLDOMElementPtr child;
    if ((child = Child(pChannel, L"title")))
        channel.SetTitle(xml::Text(child));
    if ((child = Child(pChannel, L"link")))
        channel.SetLink(xml::Text(child));
    if ((child = Child(pChannel, L"description")))
        channel.SetDescription(xml::Text(child));
    if ((child = Child(pChannel, L"copyright")))
        channel.SetCopyright(xml::Text(child));
    // Counted from zero for this channel and returned to ParseRss.
    int nCount = 0;
    IXMLDOMElementPtr channelElement(pChannel);
    for (IXMLDOMNodePtr node = channelElement->GetfirstChild(); node; node = node->GetnextSibling())
    {
        if (IsStopping())
            break;
        if (node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"item")
            continue;
        if (!AddItem(IXMLDOMElementPtr(node), site, channel, scenes, NULL, nLimit, nCount))
            break;
    }
    return nCount;
}

void CRSSInfo::FinishScene(CScene& scene, const CCannel& channel, const CScene& site)
{
    if (scene.GetLink().IsEmpty())
        scene.SetLink(channel.GetLink(), L"");
    if (scene.GetTextCount() == 0)
    {
        // A scene with a title but no text shows the title as its text and the channel's title
        // above it. The former text must be saved before SetText overwrites it.
        CText title(*scene.GetTitle());
        const CString strFormer = title.GetText();
        title.SetText(channel.GetTitle());
        scene.SetTitle(title);
        scene.AddText(CText(strFormer, NULL, NULL, NULL, NULL));
    }
    if (scene.GetTitle()->GetText().IsEmpty())
    {
        // Copied from the site's title to keep its looks; only the text is the channel's. This is
        // the usual way for an item without a description, whose own title became the scene's
        // text.
        CText title(*const_cast<CScene&>(site).GetTitle());
        title.SetText(channel.GetTitle());
        scene.SetTitle(title);
    }
}

BOOL CRSSInfo::ParseItem(IXMLDOMElement* pItem, const CScene& site, CScene& scene)
{
    // The looks come first, so that what the item itself gives is set on top of them.
    TakeSiteLooks(scene, site);
    CString strAbout;
    // An rdf:about attribute takes precedence, and the link element is then not read at all. If
    // both are missing, the link stays empty and FinishScene puts in the channel's.
    if (xml::GetAttribute(pItem, L"rdf:about", strAbout))
        scene.SetLink(strAbout, L"");
    else
    {
        IXMLDOMElementPtr link = Child(pItem, L"link");
        if (link)
            scene.SetLink(xml::Text(link), L"");
    }
    // The "topic" format makes a single line of the item, its title followed by its date, and
    // ignores the description.
    if (m_strFormatType == L"topic")
    {
        CString strText = ChildText(pItem, L"title");
        IXMLDOMElementPtr date = Child(pItem, L"dc:date");
        if (!date)
            date = Child(pItem, L"pubDate");
        // A value of -1 stands for no usable date, and the line then goes without one. Otherwise
        // the time is shown in local time; with no format set, March 7, 2005 at 09:05:02 adds "
        // [03/07/05 09:05:02]".
        const __time64_t t = date ? GetXmlRFC822DateNode(date) : -1;
        struct tm local = {};
        if (t != -1 && _localtime64_s(&local, &t) == 0)
            strText += FormatTime(local, m_strFormatTime.IsEmpty() ? L" [%c]" : m_strFormatTime.GetString());
        scene.AddText(CText(strText, NULL, NULL, NULL, NULL));
        return TRUE;
    }
    const CString strTitle = ChildText(pItem, L"title");
    IXMLDOMElementPtr description = Child(pItem, L"description");
    const CString strDescription = description ? xml::Text(description) : CString();
    // Without a description the title moves into the text, and the scene's title is left for
    // FinishScene to fill.
    if (strDescription.IsEmpty())
    {
        scene.AddText(CText(strTitle, NULL, NULL, NULL, NULL));
        return TRUE;
    }
    CText title(*const_cast<CScene&>(site).GetTitle());
    title.SetText(strTitle);
    scene.SetTitle(title);
    // Decides whether the description is shown as markup or as plain text. A CDATA section is
    // enough by itself, as feeds use it to carry HTML unescaped.
    bool bMarkup = false;
    IXMLDOMNodeListPtr children = description->GetchildNodes();
    const long count = children->Getlength();
    for (long i = 0; i < count && !bMarkup; ++i)
    {
        IXMLDOMNodePtr node = children->Getitem(i);
        bMarkup = node && node->GetnodeType() == NODE_CDATA_SECTION;
    }
    // Escaped markup has become plain characters in the text by now, so a "<" with a ">" somewhere
    // after it counts as markup too. "<b>new</b>" has them at 0 and 2 and passes; "5 > 3 < 4" has
    // its "<" at 6 with no ">" behind it and stays plain.
    const int nLess = strDescription.Find(L'<');
    if (nLess >= 0 && strDescription.Find(L'>', nLess) > nLess)
        bMarkup = true;
    scene.AddText(strDescription, NULL, NULL, NULL, NULL, bMarkup ? TRUE : FALSE);
    return TRUE;
}

} // namespace trellin
} // namespace tolmarch
