/*
 * Answers for the document's colour, date, plug-in elements and focus. What was set on the
 * document comes before what the page supplies: m_bgColor before the BODY's attribute,
 * m_spActiveElement before the BODY. The date is filled in by the first read that finds it empty.
 */
#include "FakeHtmlDocument.h"

#include "FakeHtmlCollection.h"
#include "FakeHtmlElement.h"

namespace testkit {

STDMETHODIMP CFakeHtmlDocument::get_bgColor(VARIANT* p)
{
    Log(L"IHTMLDocument2.get_bgColor");
    if (p == NULL) return E_POINTER;
    std::wstring colour = L"#ffffff";
    const std::wstring* attribute = m_tree->Body() != nullptr ? m_tree->Body()->Attribute(L"bgcolor") : nullptr;
    // The flag lets an empty colour that was put read back as empty, not as the attribute or
    // white.
    if (m_bgColorSet)
        colour = m_bgColor;
    else if (attribute != nullptr)
        colour = *attribute;
    p->vt = VT_BSTR;
    p->bstrVal = ::SysAllocString(colour.c_str());
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::put_bgColor(VARIANT v)
{
    CComVariant text;
    // The number 255 is kept as the text "255". A value that does not convert is refused before
    // anything is stored or logged.
    if (FAILED(text.ChangeType(VT_BSTR, &v))) return E_INVALIDARG;
    m_bgColor = text.bstrVal != NULL ? text.bstrVal : L"";
    m_bgColorSet = true;
    Log(L"IHTMLDocument2.put_bgColor " + m_bgColor);
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_lastModified(BSTR* p)
{
    Log(L"IHTMLDocument2.get_lastModified");
    if (p == NULL) return E_POINTER;
    if (m_lastModified.empty())
    {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        wchar_t text[32];
        // Zeros pad each field, so month 3 is written 03; the 19 characters fit the buffer.
        swprintf(text, _countof(text), L"%02u/%02u/%04u %02u:%02u:%02u", now.wMonth, now.wDay, now.wYear, now.wHour,
                 now.wMinute, now.wSecond);
        m_lastModified = text;
    }
    *p = ::SysAllocString(m_lastModified.c_str());
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_applets(IHTMLElementCollection** p)
{
    Log(L"IHTMLDocument2.get_applets");
    if (p == NULL) return E_POINTER;
    std::vector<HtmlNode*> plugins;
    // Compared exactly, so this relies on the tree holding tag names in capitals.
    for (HtmlNode* node : m_tree->AllElements())
        if (node->tag == L"APPLET" || node->tag == L"OBJECT") plugins.push_back(node);
    *p = CFakeHtmlCollection::Of(m_tree, plugins, m_log).Detach();
    return S_OK;
}

// The temporary copy's Detach gives the caller a reference of its own, while m_spActiveElement
// keeps its one.
STDMETHODIMP CFakeHtmlDocument::get_activeElement(IHTMLElement** p)
{
    Log(L"IHTMLDocument2.get_activeElement");
    if (p == NULL) return E_POINTER;
    *p = m_spActiveElement != NULL ? CComPtr<IHTMLElement>(m_spActiveElement).Detach()
                                   : CFakeHtmlElement::For(m_tree, m_tree->Body(), m_log).Detach();
    return S_OK;
}

} // namespace testkit
