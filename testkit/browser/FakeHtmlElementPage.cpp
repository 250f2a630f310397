// The boxes, scrolling, style, node and link side of a fake page's elements.
#include "FakeHtmlElement.h"

#include "FakeComObject.h"
#include "FakePageObjects.h"

namespace testkit {

// Serves as the map function for IID_IHTMLLinkElement. Any tag other than LINK answers
// E_NOINTERFACE, so callers can tell links from other elements by QueryInterface alone.
HRESULT WINAPI CFakeHtmlElement::LinkOnly(void* pv, REFIID, LPVOID* ppv, DWORD_PTR)
{
    auto* self = static_cast<CFakeHtmlElement*>(pv);
    *ppv = NULL;
    if (self->m_node == nullptr || self->m_node->tag != L"LINK") return E_NOINTERFACE;
    *ppv = static_cast<IHTMLLinkElement*>(self);
    // A map function hands the pointer out itself, so the caller's reference has to be added here.
    self->AddRef();
    return S_OK;
}

// Shared by the offset, scroll and client getters. It picks one number by index out of a list held
// in a fixture attribute. When FakeNumbers reports no usable list the answer is 0, still with
// S_OK.
HRESULT CFakeHtmlElement::Number(LPCWSTR member, LPCWSTR attribute, size_t index, LONG* p)
{
    Log(std::wstring(L"IHTMLElement.") + member + L" " + m_node->tag);
    if (p == NULL) return E_POINTER;
    LONG values[4] = {};
    // fake-offset holds two numbers and the other lists four, so index must stay below 2 for the
    // offset and below 4 for the rest.
    const size_t count = ::wcscmp(attribute, L"fake-offset") == 0 ? 2 : 4;
    *p = FakeNumbers(m_node, attribute, count, values) ? values[index] : 0;
    return S_OK;
}

// Writes the new position back into the node's fake-scroll attribute, which is where Number reads
// it. The position therefore belongs to the node and outlives this element object. Index 0 is the
// left position and 1 the top.
HRESULT CFakeHtmlElement::PutScroll(LPCWSTR member, size_t index, LONG v)
{
    Log(std::wstring(L"IHTMLElement2.") + member + L" " + m_node->tag + L" " + std::to_wstring(v));
    LONG scroll[4] = {};
    FakeNumbers(m_node, L"fake-scroll", 4, scroll);
    LONG client[4] = {};
    if (v < 0) v = 0;
    if (FakeNumbers(m_node, L"fake-client", 4, client))
    {
        // The matching size sits two places after the position. With fake-scroll="0,0,500,900" and
        // fake-client="0,0,200,300", put_scrollTop(700) gives most = 900 - 300 = 600, and the
        // attribute becomes "0,600,500,900". Content smaller than the client area gives a negative
        // most, which pins the position to 0. Without fake-client there is no upper limit.
        const LONG most = scroll[2 + index] - client[2 + index];
        if (v > most) v = most > 0 ? most : 0;
    }
    scroll[index] = v;
    std::wstring text = std::to_wstring(scroll[0]) + L"," + std::to_wstring(scroll[1]) + L"," +
                        std::to_wstring(scroll[2]) + L"," + std::to_wstring(scroll[3]);
    // The existing attribute is replaced in place, since a second fake-scroll entry would leave
    // two competing values on the node. One is added just when the node had none.
    for (auto& a : m_node->attributes)
        if (a.first == L"fake-scroll")
        {
            a.second = text;
            return S_OK;
        }
    m_node->attributes.emplace_back(L"fake-scroll", text);
    return S_OK;
}

// Gives the raw attribute text, with no resolving of addresses. An attribute that is present but
// empty gives an allocated empty string, which differs from the NULL of a missing one.
HRESULT CFakeHtmlElement::Attr(LPCWSTR member, LPCWSTR attribute, BSTR* p)
{
    Log(std::wstring(L"IHTMLLinkElement.") + member + L" " + m_node->tag);
    if (p == NULL) return E_POINTER;
    const std::wstring* v = m_node->Attribute(attribute);
    // A link attribute that is not there reads as no text at all.
    *p = v != nullptr ? ::SysAllocString(v->c_str()) : NULL;
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_offsetLeft(LONG* p) { return Number(L"get_offsetLeft", L"fake-offset", 0, p); }
STDMETHODIMP CFakeHtmlElement::get_offsetTop(LONG* p) { return Number(L"get_offsetTop", L"fake-offset", 1, p); }

// BODY and HTML answer S_OK with NULL, because For gives NULL for no node. Detach passes the
// reference on to the caller.
STDMETHODIMP CFakeHtmlElement::get_offsetParent(IHTMLElement** p)
{
    Log(L"IHTMLElement.get_offsetParent " + m_node->tag);
    if (p == NULL) return E_POINTER;
    // The nearest enclosing element, none above BODY.
    HtmlNode* parent = m_node->tag == L"BODY" || m_node->tag == L"HTML" ? nullptr : m_node->parent;
    *p = For(m_tree, parent, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_style(IHTMLStyle** p)
{
    Log(L"IHTMLElement.get_style " + m_node->tag);
    if (p == NULL) return E_POINTER;
    *p = CFakeHtmlStyle::Of(m_tree, m_node, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_scrollLeft(LONG* p) { return Number(L"get_scrollLeft", L"fake-scroll", 0, p); }
STDMETHODIMP CFakeHtmlElement::get_scrollTop(LONG* p) { return Number(L"get_scrollTop", L"fake-scroll", 1, p); }
STDMETHODIMP CFakeHtmlElement::get_scrollWidth(LONG* p) { return Number(L"get_scrollWidth", L"fake-scroll", 2, p); }
STDMETHODIMP CFakeHtmlElement::get_scrollHeight(LONG* p)
{
    return Number(L"get_scrollHeight", L"fake-scroll", 3, p);
}
STDMETHODIMP CFakeHtmlElement::put_scrollLeft(LONG v) { return PutScroll(L"put_scrollLeft", 0, v); }
STDMETHODIMP CFakeHtmlElement::put_scrollTop(LONG v) { return PutScroll(L"put_scrollTop", 1, v); }
STDMETHODIMP CFakeHtmlElement::get_clientLeft(LONG* p) { return Number(L"get_clientLeft", L"fake-client", 0, p); }
STDMETHODIMP CFakeHtmlElement::get_clientTop(LONG* p) { return Number(L"get_clientTop", L"fake-client", 1, p); }
STDMETHODIMP CFakeHtmlElement::get_clientWidth(LONG* p) { return Number(L"get_clientWidth", L"fake-client", 2, p); }
STDMETHODIMP CFakeHtmlElement::get_clientHeight(LONG* p)
{
    return Number(L"get_clientHeight", L"fake-client", 3, p);
}

// The four numbers are left, top, right and bottom, the same order as RECT, so no sizes are worked
// out. The array starts as zeros, and the rectangle is a copy taken at the time of the call.
STDMETHODIMP CFakeHtmlElement::getBoundingClientRect(IHTMLRect** pRect)
{
    Log(L"IHTMLElement2.getBoundingClientRect " + m_node->tag);
    if (pRect == NULL) return E_POINTER;
    LONG v[4] = {};
    FakeNumbers(m_node, L"fake-rect", 4, v);
    RECT rc = {v[0], v[1], v[2], v[3]};
    *pRect = CFakeHtmlRect::Of(rc, m_log).Detach();
    return S_OK;
}

// Unlike the box getters, the three node members write nothing to the call log.
STDMETHODIMP CFakeHtmlElement::get_nodeName(BSTR* p)
{
    if (p == NULL) return E_POINTER;
    *p = ::SysAllocString(m_node->tag.c_str());
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_previousSibling(IHTMLDOMNode** p)
{
    if (p == NULL) return E_POINTER;
    *p = NULL;
    // A node without a parent has no siblings, which is an S_OK answer of NULL and no error.
    if (m_node->parent == nullptr) return S_OK;
    auto& siblings = m_node->parent->children;
    // Starts at 1 because the first child has nothing before it; for that child the loop finds no
    // match and the answer stays NULL.
    for (size_t i = 1; i < siblings.size(); ++i)
        if (siblings[i].get() == m_node) *p = FakeNodeFor(m_tree, siblings[i - 1].get(), m_log).Detach();
    return S_OK;
}

// Goes straight to the tree parent and does not stop at BODY as get_offsetParent does.
STDMETHODIMP CFakeHtmlElement::get_parentNode(IHTMLDOMNode** p)
{
    if (p == NULL) return E_POINTER;
    *p = FakeNodeFor(m_tree, m_node->parent, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlElement::get_rel(BSTR* p) { return Attr(L"get_rel", L"rel", p); }
STDMETHODIMP CFakeHtmlElement::get_type(BSTR* p) { return Attr(L"get_type", L"type", p); }
STDMETHODIMP CFakeHtmlElement::get_href(BSTR* p) { return Attr(L"get_href", L"href", p); }

} // namespace testkit
