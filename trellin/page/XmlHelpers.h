#pragma once
// Small readers of the page model's XML elements: attribute and child texts through the
// throwing wrappers, so that a reader catches one _com_error and returns FALSE.
#include <windows.h>
#include <atlstr.h>
#include <msxmlptr.h>

namespace tolmarch {
namespace trellin {
namespace xml {

// TRUE and the text when the element has the attribute.
bool GetAttribute(IXMLDOMElement* pElement, LPCWSTR pszName, CString& strValue);
// The first child element of that name, or null.
IXMLDOMElementPtr FirstChild(IXMLDOMElement* pElement, LPCWSTR pszName);
CString Text(IXMLDOMNode* pNode);
CString Name(IXMLDOMNode* pNode);
// Decimal as the page model reads it: a text without leading digits reads as 0.
int ToInt(const CString& strText);

} // namespace xml
} // namespace trellin
} // namespace tolmarch
