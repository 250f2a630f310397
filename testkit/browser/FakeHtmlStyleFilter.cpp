// The filter text of a fake element's style, kept in its fake-filter attribute.
#include "FakePageObjects.h"

namespace testkit {

STDMETHODIMP CFakeHtmlStyle::get_filter(BSTR* p)
{
    Log(L"IHTMLStyle.get_filter " + m_node->tag);
    if (p == NULL) return E_POINTER;
    const std::wstring* v = m_node->Attribute(L"fake-filter");
    *p = ::SysAllocString(v != nullptr ? v->c_str() : L"");
    return S_OK;
}

STDMETHODIMP CFakeHtmlStyle::put_filter(BSTR v)
{
    const std::wstring value = v != NULL ? v : L"";
    Log(L"IHTMLStyle.put_filter " + m_node->tag + L" " + value);
    for (auto& a : m_node->attributes)
        if (a.first == L"fake-filter")
        {
            a.second = value;
            return S_OK;
        }
    m_node->attributes.emplace_back(L"fake-filter", value);
    return S_OK;
}

} // namespace testkit
