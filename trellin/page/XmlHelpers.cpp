/*
 * Reads attributes, children and texts through smart pointers built from the caller's raw ones.
 * These hold a reference of their own for the length of the call, so the caller's is untouched.
 */
#include "XmlHelpers.h"

#include <stdlib.h>

namespace tolmarch {
namespace trellin {
namespace xml {

bool GetAttribute(IXMLDOMElement* pElement, LPCWSTR pszName, CString& strValue)
{
    IXMLDOMElementPtr element(pElement);
    const _variant_t value = element->getAttribute(pszName);
    // A missing attribute comes back as a null variant, not a string; strValue is then unchanged.
    // An empty attribute still counts as present.
    if (value.vt != VT_BSTR)
        return false;
    strValue = value.bstrVal ? CString(value.bstrVal) : CString();
    return true;
}

IXMLDOMElementPtr FirstChild(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    // By sibling: a child list looked up by index may walk from its start at every step.
    IXMLDOMElementPtr element(pElement);
    for (IXMLDOMNodePtr child = element->GetfirstChild(); child; child = child->GetnextSibling())
    {
        // Compares the qualified name, prefix included, and case matters.
        if (child->GetnodeType() == NODE_ELEMENT && Name(child) == pszName)
            return IXMLDOMElementPtr(child);
    }
    return IXMLDOMElementPtr();
}

CString Text(IXMLDOMNode* pNode)
{
    IXMLDOMNodePtr node(pNode);
    const _bstr_t text = node->Gettext();
    return text.length() ? CString((const wchar_t*)text) : CString();
}

CString Name(IXMLDOMNode* pNode)
{
    IXMLDOMNodePtr node(pNode);
    const _bstr_t name = node->GetnodeName();
    return name.length() ? CString((const wchar_t*)name) : CString();
}

int ToInt(const CString& strText)
{
    // Reading stops at the first character that is no digit: "12px" gives 12.
    return (int)wcstol(strText, nullptr, 10);
}

} // namespace xml
} // namespace trellin
} // namespace tolmarch
