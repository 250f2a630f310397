/*
 * Presents nodes of a parsed tree as IHTMLElement objects. For is the way in: it looks the node up
 * in the tree's m_objects and makes an object only when none is there, so a node has one identity
 * while its element is referenced. FinalRelease takes the entry out again. Getters read m_node
 * afresh, and those leading to other elements go back through For or a collection over the same
 * tree.
 */
#include "FakeHtmlElement.h"
#include "FakeHtmlMetaElement.h"

#include "FakeComObject.h"
#include "FakeHtmlCollection.h"

namespace testkit {

CComPtr<IHTMLElement> CFakeHtmlElement::For(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                            const std::shared_ptr<CFakeCallLog>& log)
{
    CComPtr<IHTMLElement> sp;
    // An empty result here lets callers pass a node that may be missing, such as the parent of the
    // topmost element, and answer NULL with S_OK.
    if (tree == nullptr || node == nullptr || node->isText) return sp;
    auto it = tree->m_objects.find(node);
    // The cache holds each object's first interface, its IHTMLElement.
    if (it != tree->m_objects.end()) return CComPtr<IHTMLElement>(reinterpret_cast<IHTMLElement*>(it->second));
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlElement>::New(log, keeper);
    object->m_tree = tree;
    object->m_node = node;
    // The entry holds no reference; a counted one would form a cycle, since the element shares
    // ownership of the tree. GetUnknown gives the first COM map entry, so IHTMLElement must stay
    // first for the cast above to hold.
    tree->m_objects[node] = object->GetUnknown();
    sp = static_cast<IHTMLElement*>(object);
    return sp;
}

void CFakeHtmlElement::FinalRelease()
{
    // Without this, For would find the entry later and hand out a destroyed object.
    if (m_tree) m_tree->m_objects.erase(m_node);
}

// Shared end of the string getters: get_id on a DIV logs "IHTMLElement.get_id DIV". The text is
// worked out by the caller, before the pointer check.
HRESULT CFakeHtmlElement::Text(LPCWSTR member, const std::wstring& text, BSTR* p)
{
    Log(std::wstring(L"IHTMLElement.") + member + L" " + m_node->tag);
    if (p == NULL) return E_POINTER;
    *p = ::SysAllocString(text.c_str());
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_tagName(BSTR* p) { return Text(L"get_tagName", m_node->tag, p); }
STDMETHODIMP CFakeHtmlElement::get_id(BSTR* p) { return Text(L"get_id", m_node->Id(), p); }

STDMETHODIMP CFakeHtmlElement::get_className(BSTR* p)
{
    // A missing class reads as empty text here, while getAttribute answers null for it.
    const std::wstring* v = m_node->Attribute(L"class");
    return Text(L"get_className", v ? *v : std::wstring(), p);
}

STDMETHODIMP CFakeHtmlElement::get_title(BSTR* p)
{
    const std::wstring* v = m_node->Attribute(L"title");
    return Text(L"get_title", v ? *v : std::wstring(), p);
}

STDMETHODIMP CFakeHtmlElement::getAttribute(BSTR name, LONG flags, VARIANT* value)
{
    std::wstring n = name ? name : L"";
    // The flags are only logged; they change neither the lookup nor the type of the result.
    Log(L"IHTMLElement.getAttribute " + m_node->tag + L" " + n + L" " + std::to_wstring(flags));
    if (value == NULL) return E_POINTER;
    ::VariantInit(value);
    // An attribute that is not there reads as null.
    value->vt = VT_NULL;
    const std::wstring* v = m_node->Attribute(n);
    if (v == nullptr) return S_OK;
    // An attribute that is present but empty comes back as an empty string, which keeps it
    // distinct from a missing one.
    value->vt = VT_BSTR;
    value->bstrVal = ::SysAllocString(v->c_str());
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_innerText(BSTR* p) { return Text(L"get_innerText", m_node->InnerText(), p); }
// Gives the same text as innerText; only the log tells the two calls apart.
STDMETHODIMP CFakeHtmlElement::get_outerText(BSTR* p) { return Text(L"get_outerText", m_node->InnerText(), p); }

STDMETHODIMP CFakeHtmlElement::get_parentElement(IHTMLElement** p)
{
    Log(L"IHTMLElement.get_parentElement " + m_node->tag);
    if (p == NULL) return E_POINTER;
    *p = For(m_tree, m_node->parent, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_children(IDispatch** p)
{
    Log(L"IHTMLElement.get_children " + m_node->tag);
    if (p == NULL) return E_POINTER;
    *p = CFakeHtmlCollection::Of(m_tree, m_node->ChildElements(), m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_all(IDispatch** p)
{
    Log(L"IHTMLElement.get_all " + m_node->tag);
    if (p == NULL) return E_POINTER;
    std::vector<HtmlNode*> nodes;
    m_node->Descendants(nodes);
    *p = CFakeHtmlCollection::Of(m_tree, nodes, m_log).Detach();
    return S_OK;
}

// Has the signature ATL expects of a COM map function, with pv pointing to the element. The meta
// interface comes from a separate object, and Detach passes its reference to whoever made the
// query.
HRESULT WINAPI CFakeHtmlElement::QueryMeta(void* pv, REFIID, void** ppv, DWORD_PTR)
{
    CFakeHtmlElement* self = static_cast<CFakeHtmlElement*>(pv);
    CComPtr<IHTMLMetaElement> meta = CFakeHtmlMetaElement::For(self->m_tree, self->m_node, self->m_log);
    if (meta == NULL) return E_NOINTERFACE;
    *ppv = meta.Detach();
    return S_OK;
}

} // namespace testkit
