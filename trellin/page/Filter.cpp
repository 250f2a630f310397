/*
 * Keeps a filter's name with its ordered key and value arguments, and turns them into expression
 * text or an XML element and back. In XML the filter name is the element name and the arguments
 * are written as attributes, while reading accepts child nodes as arguments too. A null name, key
 * or source is refused with FALSE and changes nothing.
 */
#include "Filter.h"
#include "XmlHelpers.h"

namespace tolmarch {
namespace trellin {

BOOL CFilter::SetName(LPCWSTR pszName)
{
    if (!pszName)
        return FALSE;
    m_strName = pszName;
    return TRUE;
}

BOOL CFilter::AddArgument(LPCWSTR pszKey, LPCWSTR pszValue)
{
    if (!pszKey)
        return FALSE;
    // A null value is stored as empty text, which GetExpression shows as a bare key.
    m_arguments.push_back(Argument(CString(pszKey), pszValue ? CString(pszValue) : CString()));
    return TRUE;
}

BOOL CFilter::AddArgument(const Argument& argument)
{
    m_arguments.push_back(argument);
    return TRUE;
}

BOOL CFilter::ClearArguments(Arguments* pArguments)
{
    if (!pArguments)
        return FALSE;
    pArguments->clear();
    return TRUE;
}

BOOL CFilter::Assign(const CFilter* pSource)
{
    if (!pSource)
        return FALSE;
    if (pSource != this)
    {
        m_strName = pSource->m_strName;
        m_arguments = pSource->m_arguments;
    }
    return TRUE;
}

// Arguments match by key and value in any order: alpha(a=1,b=2) equals alpha(b=2,a=1). Case counts
// here, unlike in CFilterGroup::CopyByName.
bool CFilter::IsEqual(const CFilter& other) const
{
    if (m_strName != other.m_strName || m_arguments.size() != other.m_arguments.size())
        return false;
    for (const Argument& mine : m_arguments)
    {
        bool bFound = false;
        for (const Argument& theirs : other.m_arguments)
        {
            if (mine.first == theirs.first && mine.second == theirs.second)
            {
                bFound = true;
                break;
            }
        }
        if (!bFound)
            return false;
    }
    return true;
}

// The arguments startX=95 and an empty-valued key "wipe" on a filter "alpha" give
// "alpha(startX=95,wipe)".
CString CFilter::GetExpression() const
{
    CString strExpression = m_strName + L"(";
    for (size_t i = 0; i < m_arguments.size(); ++i)
    {
        if (i > 0)
            strExpression += L",";
        strExpression += m_arguments[i].first;
        if (!m_arguments[i].second.IsEmpty())
            strExpression += L"=" + m_arguments[i].second;
    }
    return strExpression + L")";
}

IXMLDOMElementPtr CFilter::SaveToXml(IXMLDOMDocument* pDoc)
{
    try
    {
        IXMLDOMDocumentPtr doc(pDoc);
        IXMLDOMElementPtr element = doc->createElement((LPCWSTR)m_strName);
        // setAttribute replaces an attribute of the same name, so a repeated key is written once,
        // with its last value.
        for (const Argument& argument : m_arguments)
            element->setAttribute((LPCWSTR)argument.first, (LPCWSTR)argument.second);
        return element;
    }
    catch (const _com_error&)
    {
        return IXMLDOMElementPtr();
    }
}

BOOL CFilter::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        IXMLDOMElementPtr element(pElement);
        m_strName = xml::Name(element);
        // So many arguments at most: a document decides how many it lists.
        IXMLDOMNamedNodeMapPtr attributes = element->Getattributes();
        long nAttributes = attributes ? attributes->Getlength() : 0;
        if (nAttributes > MaxArguments)
            nAttributes = MaxArguments;
        for (long i = 0; i < nAttributes; ++i)
        {
            IXMLDOMNodePtr attribute = attributes->Getitem(i);
            AddArgument(xml::Name(attribute), xml::Text(attribute));
        }
        // Child nodes fill only the room the attributes left: 30 attributes and 5 children end as
        // 32 arguments. A failure part way returns FALSE but keeps what was read up to then.
        for (IXMLDOMNodePtr child = element->GetfirstChild(); child && m_arguments.size() < (size_t)MaxArguments;
             child = child->GetnextSibling())
            AddArgument(xml::Name(child), xml::Text(child));
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

} // namespace trellin
} // namespace tolmarch
