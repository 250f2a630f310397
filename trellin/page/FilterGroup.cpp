/*
 * Keeps the ordered filters that belong to one target, with list operations based on
 * CFilter::IsEqual and conversion to and from a "filter" element. Reading adds to the filters
 * already held and does not clear them first, so a caller that wants a replacement loads into an
 * empty group. The page code uses Contains, Remove and GetCount to merge the filters of downloaded
 * replies into its own groups.
 */
#include "FilterGroup.h"
#include "XmlHelpers.h"

namespace tolmarch {
namespace trellin {

BOOL CFilterGroup::Assign(const CFilterGroup* pSource)
{
    if (!pSource)
        return FALSE;
    if (pSource != this)
    {
        m_filters = pSource->m_filters;
        m_strTarget = pSource->m_strTarget;
    }
    return TRUE;
}

BOOL CFilterGroup::Add(const CFilter& filter)
{
    m_filters.push_back(filter);
    return TRUE;
}

// Removes all equal filters, not just the first. Going from the back keeps the indexes still to be
// visited valid: removing a from [a, b, a] erases index 2, passes b, then erases index 0. FALSE
// means nothing matched.
BOOL CFilterGroup::Remove(const CFilter& filter)
{
    const size_t nBefore = m_filters.size();
    for (size_t i = m_filters.size(); i > 0; --i)
        if (m_filters[i - 1].IsEqual(filter))
            m_filters.erase(m_filters.begin() + (i - 1));
    return m_filters.size() != nBefore;
}

BOOL CFilterGroup::Contains(const CFilter& filter) const
{
    for (const CFilter& mine : m_filters)
        if (mine.IsEqual(filter))
            return TRUE;
    return FALSE;
}

// Appends to the list without clearing it, and returns how many were added by this call.
int CFilterGroup::CopyByName(LPCWSTR pszName, Filters* pList) const
{
    if (!pszName || !pList)
        return 0;
    int n = 0;
    for (const CFilter& filter : m_filters)
    {
        if (filter.GetName().CompareNoCase(pszName) == 0)
        {
            pList->push_back(filter);
            ++n;
        }
    }
    return n;
}

BOOL CFilterGroup::Clear()
{
    // The target stays; just the filters go.
    m_filters.clear();
    return TRUE;
}

BOOL CFilterGroup::SetTarget(LPCWSTR pszTarget)
{
    if (!pszTarget)
        return FALSE;
    m_strTarget = pszTarget;
    return TRUE;
}

CString CFilterGroup::GetExpression() const
{
    CString strExpression;
    for (const CFilter& filter : m_filters)
        strExpression += filter.GetExpression();
    return strExpression;
}

// A null name falls back to "filter", the one name that LoadFromXml accepts.
IXMLDOMElementPtr CFilterGroup::SaveToXml(IXMLDOMDocument* pDoc, LPCWSTR pszName)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(pszName ? pszName : L"filter");
    if (!m_strTarget.IsEmpty())
        element->setAttribute(L"target", (LPCWSTR)m_strTarget);
    for (CFilter& filter : m_filters)
    {
        IXMLDOMElementPtr child = filter.SaveToXml(pDoc);
        if (child)
            element->appendChild(child);
    }
    return element;
}

BOOL CFilterGroup::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        if (xml::Name(pElement) != L"filter")
            return FALSE;
        // Children walked by sibling; a group holds so many filters at most, whatever a page
        // document or a reply lists.
        IXMLDOMElementPtr element(pElement);
        // The limit counts filters already in the group: with 60 held, at most 4 more are taken.
        for (IXMLDOMNodePtr child = element->GetfirstChild(); child && m_filters.size() < (size_t)MaxFilters;
             child = child->GetnextSibling())
        {
            const CString strName = xml::Name(child);
            // Text and comment nodes have names such as "#text" and "#comment"; they are no
            // filters and do not count towards the limit.
            if (strName.IsEmpty() || strName[0] == L'#')
                continue;
            CFilter filter;
            filter.SetName(strName);
            int nArguments = 0;
            // Child nodes and attributes are capped separately, so one filter can end with up to
            // 32 + 32 = 64 arguments, the child nodes first.
            for (IXMLDOMNodePtr node = child->GetfirstChild(); node && nArguments < CFilter::MaxArguments;
                 node = node->GetnextSibling(), ++nArguments)
                filter.AddArgument(xml::Name(node), xml::Text(node));
            IXMLDOMNamedNodeMapPtr attributes = child->Getattributes();
            long nAttributes = attributes ? attributes->Getlength() : 0;
            if (nAttributes > CFilter::MaxArguments)
                nAttributes = CFilter::MaxArguments;
            for (long k = 0; k < nAttributes; ++k)
            {
                IXMLDOMNodePtr attribute = attributes->Getitem(k);
                filter.AddArgument(xml::Name(attribute), xml::Text(attribute));
            }
            m_filters.push_back(filter);
        }
        CString strTarget;
        // Without the attribute the group keeps the target it had.
        if (xml::GetAttribute(pElement, L"target", strTarget))
            m_strTarget = strTarget;
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

} // namespace trellin
} // namespace tolmarch
