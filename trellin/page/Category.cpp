/*
 * Holds the page of one category, its error page and the record of where the page comes from, and
 * moves them to and from a "category" element. The source kind ties the parts together: the source
 * setters change it, and the cache key, ResetSource and SaveToXml branch on it. Pages come in
 * through ClonePage, so the category owns its copy and points it back at itself. A page may have a
 * refresh worker running, so the worker is stopped before its page is deleted or overwritten.
 */
#include "Category.h"
#include "NewsMLInfo.h"
#include "RSSInfo.h"
#include "XmlHelpers.h"

#include <XmlDate.h>

namespace tolmarch {
namespace trellin {

CCategory::CCategory() : m_nSourceKind(SourceInline), m_pPage(NULL), m_tLastModify(0)
{
    m_errorPage.SetCategory(this);
}

CCategory::CCategory(const CCategory& source)
    : m_strName(source.m_strName), m_nSourceKind(source.m_nSourceKind), m_pPage(NULL), m_urlInfo(source.m_urlInfo),
      m_strPageXml(source.m_strPageXml), m_tLastModify(source.m_tLastModify)
{
    m_errorPage = source.m_errorPage;
    // A page copy takes over the category pointer of its source, so both copies made here are
    // pointed at this object; otherwise they would go on naming the other category.
    m_errorPage.SetCategory(this);
    m_pPage = ClonePage(source.m_pPage);
    if (m_pPage)
        m_pPage->SetCategory(this);
}

CCategory::~CCategory()
{
    // Both workers end before anything they read goes: the page's, and the error page's.
    DeletePage();
    m_errorPage.StopRefresh();
}

void CCategory::DeletePage()
{
    if (!m_pPage)
        return;
    // StopRefresh waits for the worker, so the delete cannot take the page away under it. Clearing
    // the pointer makes a second call do nothing.
    m_pPage->SetRunning(FALSE);
    m_pPage->StopRefresh();
    delete m_pPage;
    m_pPage = NULL;
}

// A copy constructor needs the concrete type, hence one test per kind. A new page kind needs its
// own branch here, or SetPage drops the page and returns FALSE. The caller owns the copy.
CPageBase* CCategory::ClonePage(const CPageBase* pPage)
{
    if (!pPage)
        return NULL;
    if (const CRSSInfo* pRss = dynamic_cast<const CRSSInfo*>(pPage))
        return new CRSSInfo(*pRss);
    if (const CNewsMLInfo* pNews = dynamic_cast<const CNewsMLInfo*>(pPage))
        return new CNewsMLInfo(*pNews);
    if (const CPageInfo* pInfo = dynamic_cast<const CPageInfo*>(pPage))
        return new CPageInfo(*pInfo);
    return NULL;
}

BOOL CCategory::SetName(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strName = psz;
    return TRUE;
}

BOOL CCategory::SetPage(const CPageBase* pPage)
{
    DeletePage();
    // SourcePageXml survives, so a category whose document is fetched can also hold a local page;
    // the other kinds become SourceInline.
    if (m_nSourceKind != SourcePageXml)
        m_nSourceKind = SourceInline;
    m_pPage = ClonePage(pPage);
    if (m_pPage)
        m_pPage->SetCategory(this);
    return m_pPage != NULL;
}

BOOL CCategory::SetErrorPage(const CPageInfo& page)
{
    // The error page's worker reads the settings about to be replaced.
    m_errorPage.StopRefresh();
    m_errorPage = page;
    m_errorPage.SetCategory(this);
    return TRUE;
}

BOOL CCategory::SetPageXml(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strPageXml = psz;
    m_nSourceKind = SourcePageXml;
    return TRUE;
}

BOOL CCategory::SetSourceAddress(LPCWSTR psz)
{
    if (!m_urlInfo.SetURL(psz))
        return FALSE;
    m_nSourceKind = SourceAddress;
    return TRUE;
}

// An inline page is told apart by its source addresses: the name "News" with sources "a" and "b"
// gives "Newsab". The other kinds use the page-xml text and the category's own address.
CString CCategory::GetCacheKey() const
{
    CString strKey = m_strName;
    if (m_nSourceKind == SourceInline)
    {
        if (m_pPage)
            for (const CScene& scene : m_pPage->GetSources())
                strKey += scene.GetSourceURL();
        return strKey;
    }
    return strKey + m_strPageXml + m_urlInfo.GetURL(NULL);
}

// Drops what was loaded but keeps the configuration: ClearScenes leaves the page's sources, from
// which a refresh can build the scenes again.
void CCategory::ResetSource()
{
    if (m_nSourceKind == SourceAddress)
        m_urlInfo.UnloadIncludes();
    else if (m_pPage)
        m_pPage->ClearScenes();
}

IXMLDOMElementPtr CCategory::SaveToXml(IXMLDOMDocument* pDoc)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(L"category");
    if (m_tLastModify != 0)
    {
        wchar_t buffer[32] = {};
        if (FormatW3CDTF(m_tLastModify, buffer, 32, kLocalZone, FALSE))
            element->setAttribute(_bstr_t(L"lastmodify"), _variant_t(buffer));
    }
    IXMLDOMElementPtr name = doc->createElement(L"name");
    name->Puttext(_bstr_t(m_strName));
    element->appendChild(name);
    if (m_nSourceKind == SourceAddress)
        m_urlInfo.SaveToXml(element);
    else if (m_nSourceKind == SourcePageXml)
    {
        IXMLDOMElementPtr pageXml = doc->createElement(L"page-xml");
        pageXml->Puttext(_bstr_t(m_strPageXml));
        element->appendChild(pageXml);
    }
    else if (m_pPage)
        element->appendChild(m_pPage->SaveToXml(doc));
    return element;
}

BOOL CCategory::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        CString strDefaultType;
        CString v;
        if (xml::GetAttribute(pElement, L"lastmodify", v))
            m_tLastModify = ParseRFC822Date(v, FALSE);
        IXMLDOMElementPtr child = xml::FirstChild(pElement, L"name");
        if (child)
            m_strName = xml::Text(child);
        // This comes before the page elements, so that SetPage finds SourcePageXml already in
        // place and keeps it.
        if ((child = xml::FirstChild(pElement, L"page-xml")))
        {
            SetPageXml(xml::Text(child));
            strDefaultType = L"error";
        }
        if ((child = xml::FirstChild(pElement, L"newsml")))
        {
            CNewsMLInfo page;
            page.LoadFromXml(child);
            SetPage(&page);
            strDefaultType = L"error";
        }
        if ((child = xml::FirstChild(pElement, L"rss")))
        {
            CRSSInfo page;
            page.LoadFromXml(child);
            SetPage(&page);
            strDefaultType = L"error";
        }
        if ((child = xml::FirstChild(pElement, L"page")))
        {
            CPageInfo page;
            page.LoadFromXml(child);
            // An untyped "page" element becomes the error page when a page-xml, newsml or rss
            // element came first, since the main content is then already known.
            if (!xml::GetAttribute(child, L"type", v))
                page.SetType(strDefaultType);
            if (page.GetType() == L"error")
                SetErrorPage(page);
            else
                SetPage(&page);
        }
        // Read last, so a non-empty address overrides whatever kind the elements above have set.
        m_urlInfo.LoadFromXml(pElement);
        if (!m_urlInfo.GetURL(NULL).IsEmpty())
            m_nSourceKind = SourceAddress;
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

} // namespace trellin
} // namespace tolmarch
