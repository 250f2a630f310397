/*
 * Answers lookups over a fixed list of nodes, making an element object for a single hit and a
 * further collection for several. The nodes are bare pointers into the tree, so each collection
 * shares ownership of the tree to keep them valid. Lookups that find nothing succeed with a null
 * or empty result rather than an error.
 */
#include "FakeHtmlCollection.h"

#include "FakeComObject.h"
#include "FakeHtmlElement.h"

namespace testkit {

namespace {

std::wstring TextOf(const VARIANT& v)
{
    CComVariant s;
    // Script may pass a variant by reference; one level of that is unwrapped.
    const VARIANT* p = v.vt == (VT_BYREF | VT_VARIANT) ? v.pvarVal : &v;
    if (p->vt == VT_BSTR) return p->bstrVal ? p->bstrVal : L"";
    if (SUCCEEDED(s.ChangeType(VT_BSTR, p))) return s.bstrVal ? s.bstrVal : L"";
    return L"";
}

bool IsNumber(const VARIANT& v, LONG* n)
{
    const VARIANT* p = v.vt == (VT_BYREF | VT_VARIANT) ? v.pvarVal : &v;
    // Text is refused even if it reads as a number, so item("2") looks for an element with id or
    // name 2, not the third one. VT_ERROR is how an omitted argument arrives.
    if (p->vt == VT_EMPTY || p->vt == VT_ERROR || p->vt == VT_NULL || p->vt == VT_BSTR) return false;
    CComVariant i;
    if (FAILED(i.ChangeType(VT_I4, p))) return false;
    *n = i.lVal;
    return true;
}

} // namespace

CComPtr<IHTMLElementCollection> CFakeHtmlCollection::Of(const std::shared_ptr<CHtmlTree>& tree,
                                                        std::vector<HtmlNode*> nodes,
                                                        const std::shared_ptr<CFakeCallLog>& log)
{
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlCollection>::New(log, keeper);
    object->m_tree = tree;
    object->m_nodes = std::move(nodes);
    return CComPtr<IHTMLElementCollection>(static_cast<IHTMLElementCollection*>(object));
}

STDMETHODIMP CFakeHtmlCollection::get_length(LONG* p)
{
    Log(L"IHTMLElementCollection.get_length");
    if (p == NULL) return E_POINTER;
    *p = static_cast<LONG>(m_nodes.size());
    return S_OK;
}

STDMETHODIMP CFakeHtmlCollection::item(VARIANT name, VARIANT index, IDispatch** pdisp)
{
    Log(L"IHTMLElementCollection.item " + TextOf(name) + L" " + TextOf(index));
    if (pdisp == NULL) return E_POINTER;
    *pdisp = NULL;
    LONG n = 0;
    if (IsNumber(name, &n))
    {
        // Out of range is S_OK with null, unlike the frames collection, which returns an error.
        if (n < 0 || n >= static_cast<LONG>(m_nodes.size())) return S_OK;
        *pdisp = CFakeHtmlElement::For(m_tree, m_nodes[n], m_log).Detach();
        return S_OK;
    }
    std::wstring key = TextOf(name);
    std::vector<HtmlNode*> found;
    for (HtmlNode* node : m_nodes)
    {
        const std::wstring* nm = node->Attribute(L"name");
        // The comparison is case-sensitive, and a node whose id and name both match is listed
        // once.
        if (node->Id() == key || (nm != nullptr && *nm == key)) found.push_back(node);
    }
    if (found.empty()) return S_OK;
    LONG i = 0;
    // The index counts among the matches, not the whole list: with three nodes named q, item("q",
    // 1) is the second, item("q", 3) is null and item("q") alone is a collection of three.
    if (IsNumber(index, &i))
    {
        if (i >= 0 && i < static_cast<LONG>(found.size()))
            *pdisp = CFakeHtmlElement::For(m_tree, found[i], m_log).Detach();
        return S_OK;
    }
    if (found.size() == 1)
        *pdisp = CFakeHtmlElement::For(m_tree, found[0], m_log).Detach();
    else
        *pdisp = Of(m_tree, found, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlCollection::tags(VARIANT tagName, IDispatch** pdisp)
{
    std::wstring tag = TextOf(tagName);
    Log(L"IHTMLElementCollection.tags " + tag);
    if (pdisp == NULL) return E_POINTER;
    std::vector<HtmlNode*> found;
    // Tag names ignore case and * takes every node; with no match the caller gets an empty
    // collection, not null.
    for (HtmlNode* node : m_nodes)
        if (tag == L"*" || ::_wcsicmp(node->tag.c_str(), tag.c_str()) == 0) found.push_back(node);
    *pdisp = Of(m_tree, found, m_log).Detach();
    return S_OK;
}

} // namespace testkit
