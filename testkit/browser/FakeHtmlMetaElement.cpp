/*
 * Answers the META members of a fake page from the attributes of the element's node. For makes the
 * object and ties it to tree and node, and the getters then look their attribute up on each call,
 * so a changed attribute shows at once.
 */
#include "FakeHtmlMetaElement.h"

#include "FakeComObject.h"

namespace testkit {

CComPtr<IHTMLMetaElement> CFakeHtmlMetaElement::For(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                                    const std::shared_ptr<CFakeCallLog>& log)
{
    // The tag test matters because the getters read attributes without looking at the tag again.
    if (node == nullptr || node->tag != L"META") return nullptr;
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlMetaElement>::New(log, keeper);
    object->m_tree = tree;
    object->m_node = node;
    return CComPtr<IHTMLMetaElement>(static_cast<IHTMLMetaElement*>(object));
}

HRESULT CFakeHtmlMetaElement::Attribute(LPCWSTR member, LPCWSTR name, BSTR* p)
{
    Log(member);
    if (p == NULL) return E_POINTER;
    // A missing attribute gives NULL with S_OK, while an empty one gives an allocated empty
    // string.
    const std::wstring* value = m_node->Attribute(name);
    *p = value ? ::SysAllocString(value->c_str()) : NULL;
    return S_OK;
}

STDMETHODIMP CFakeHtmlMetaElement::get_httpEquiv(BSTR* p)
{
    return Attribute(L"IHTMLMetaElement.get_httpEquiv", L"http-equiv", p);
}
STDMETHODIMP CFakeHtmlMetaElement::get_content(BSTR* p) { return Attribute(L"IHTMLMetaElement.get_content", L"content", p); }
STDMETHODIMP CFakeHtmlMetaElement::get_name(BSTR* p) { return Attribute(L"IHTMLMetaElement.get_name", L"name", p); }
STDMETHODIMP CFakeHtmlMetaElement::get_charset(BSTR* p) { return Attribute(L"IHTMLMetaElement.get_charset", L"charset", p); }

} // namespace testkit
