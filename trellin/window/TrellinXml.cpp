/*
 * Turns the window's settings and categories into a "trellin" element and back. Saving writes
 * numbers as words and lets each category make its own child element; loading maps the words back
 * through the window's setters, then appends a new CCategory for each "category" child that loads.
 * The word lists of both directions must stay in step, or a saved value is read back as another
 * one.
 */
#include "Trellin.h"

namespace tolmarch {
namespace trellin {

namespace {

// A missing attribute comes back as VT_NULL and gives false with empty text; one that is there but
// empty gives true with empty text.
CString AttributeText(IXMLDOMElement* pElement, LPCWSTR pszName, bool* pbPresent)
{
    IXMLDOMElementPtr element(pElement);
    _variant_t value = element->getAttribute(pszName);
    *pbPresent = value.vt == VT_BSTR;
    return value.vt == VT_BSTR && value.bstrVal ? CString(value.bstrVal) : CString();
}

} // namespace

IXMLDOMElementPtr CTrellin::SaveToXml(IXMLDOMDocument* pDoc)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(L"trellin");
    element->setAttribute(L"version", _variant_t(L"2.0"));
    switch (m_nFrame)
    {
    case 2: element->setAttribute(L"frame", _variant_t(L"edge")); break;
    case 1: element->setAttribute(L"frame", _variant_t(L"border")); break;
    case 0: element->setAttribute(L"frame", _variant_t(L"none")); break;
    }
    // A value such as 2 has no word, so no attribute is written and a later load leaves the flags
    // alone.
    switch (m_dwViewFlags)
    {
    case 0: element->setAttribute(L"shortcut", _variant_t(L"off")); break;
    case 1: element->setAttribute(L"shortcut", _variant_t(L"menu")); break;
    case 5: element->setAttribute(L"shortcut", _variant_t(L"large")); break;
    case 3: element->setAttribute(L"shortcut", _variant_t(L"small")); break;
    }
    if (IsWindow())
    {
        CString strName;
        GetWindowText(strName);
        if (!strName.IsEmpty())
            element->setAttribute(L"name", _variant_t((LPCWSTR)strName));
    }
    element->setAttribute(L"cache", _variant_t(m_bCacheEnabled ? L"yes" : L"no"));
    for (CCategory* pCategory : m_categories)
    {
        IXMLDOMElementPtr child = pCategory->SaveToXml(pDoc);
        if (child)
            element->appendChild(child);
    }
    return element;
}

BOOL CTrellin::LoadFromXml(IXMLDOMElementPtr element)
{
    if (!element)
        return FALSE;
    try
    {
        bool bPresent = false;
        const CString strFrame = AttributeText(element, L"frame", &bPresent);
        // A missing or unknown frame word ends as 2, the value saved as "edge".
        int nFrame = 2;
        if (strFrame == L"border")
            nFrame = 1;
        else if (strFrame == L"none")
            nFrame = 0;
        SetFrame(nFrame);

        const CString strShortcut = AttributeText(element, L"shortcut", &bPresent);
        // Without the attribute the current flags stay; an unknown word, like "off", sets them to
        // 0.
        if (bPresent)
        {
            DWORD dwFlags = 0;
            if (strShortcut == L"menu")
                dwFlags = 1;
            else if (strShortcut == L"large")
                dwFlags = 5;
            else if (strShortcut == L"small")
                dwFlags = 3;
            SetViewFlags(dwFlags);
        }

        const CString strName = AttributeText(element, L"name", &bPresent);
        if (bPresent && IsWindow())
            SetWindowText(strName);

        const CString strCache = AttributeText(element, L"cache", &bPresent);
        // Only the exact word "no" turns the cache off; a missing attribute turns it on.
        EnableCache(strCache != L"no");

        IXMLDOMNodeListPtr list = element->selectNodes(L"category");
        const long nCount = list ? list->Getlength() : 0;
        for (long i = 0; i < nCount; i++)
        {
            IXMLDOMElementPtr child = list->Getitem(i);
            if (!child)
                continue;
            CCategory* pCategory = new (std::nothrow) CCategory;
            if (!pCategory)
                continue;
            // The list takes the pointer only after a successful load; until then this loop must
            // delete it.
            if (pCategory->LoadFromXml(child))
                m_categories.push_back(pCategory);
            else
                delete pCategory;
        }
    }
    catch (const _com_error&)
    {
        // Whatever was read before the error is kept, so the combo is filled on this path too.
        FillCategoryCombo();
        return FALSE;
    }
    FillCategoryCombo();
    return TRUE;
}

} // namespace trellin
} // namespace tolmarch
