/*
 * Builds the small COM objects that a fake page hands out: boxes, styles, text nodes and events. A
 * factory function creates the object, fills its fields and only then returns an interface
 * pointer, since the getters rely on those fields. Styles and text nodes are views on a node of
 * the shared tree, so a zoom put through one style object is seen by another on the same node.
 * Boxes and events hold their own copy of the data instead.
 */
#include "FakePageObjects.h"

#include <vector>

#include "FakeComObject.h"
#include "FakeHtmlElement.h"

namespace testkit {

// Numbers may be parted by commas or blanks: "10, 20,30" with count 3 gives 10, 20 and 30. With
// count 4 the answer is false although three places of out are already written, so out means
// something only on true. Anything after the last number asked for is ignored.
bool FakeNumbers(const HtmlNode* node, LPCWSTR attribute, size_t count, LONG* out)
{
    if (node == nullptr) return false;
    const std::wstring* text = node->Attribute(attribute);
    if (text == nullptr) return false;
    size_t i = 0;
    const wchar_t* p = text->c_str();
    while (i < count && *p != L'\0')
    {
        wchar_t* end = nullptr;
        out[i++] = wcstol(p, &end, 10);
        // wcstol leaves end at its start when it finds no digits. Without this stop, a text such
        // as "x" would fill out with zeros and pass as numbers.
        if (end == p) return false;
        p = end;
        while (*p == L',' || *p == L' ') ++p;
    }
    return i == count;
}

// ---- rectangle

CComPtr<IHTMLRect> CFakeHtmlRect::Of(const RECT& rc, const std::shared_ptr<CFakeCallLog>& log)
{
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlRect>::New(log, keeper);
    object->m_rc = rc;
    return CComPtr<IHTMLRect>(static_cast<IHTMLRect*>(object));
}

#define FAKE_RECT_MEMBER(name, field)                  \
    STDMETHODIMP CFakeHtmlRect::name(LONG* p)          \
    {                                                  \
        if (p == NULL) return E_POINTER;               \
        *p = m_rc.field;                               \
        return S_OK;                                   \
    }
FAKE_RECT_MEMBER(get_left, left)
FAKE_RECT_MEMBER(get_top, top)
FAKE_RECT_MEMBER(get_right, right)
FAKE_RECT_MEMBER(get_bottom, bottom)
#undef FAKE_RECT_MEMBER

// ---- style

CComPtr<IHTMLStyle> CFakeHtmlStyle::Of(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                       const std::shared_ptr<CFakeCallLog>& log)
{
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlStyle>::New(log, keeper);
    object->m_tree = tree;
    object->m_node = node;
    return CComPtr<IHTMLStyle>(static_cast<IHTMLStyle*>(object));
}

STDMETHODIMP CFakeHtmlStyle::get_zoom(VARIANT* p)
{
    Log(L"IHTMLStyle3.get_zoom " + m_node->tag);
    if (p == NULL) return E_POINTER;
    ::VariantInit(p);
    const std::wstring* v = m_node->Attribute(L"fake-zoom");
    // A missing and an empty attribute read alike, as an empty string rather than VT_EMPTY.
    if (v == nullptr || v->empty())
    {
        p->vt = VT_BSTR;
        p->bstrVal = ::SysAllocString(L"");
        return S_OK;
    }
    // The leading # marks a number: "#1.5" answers VT_R8 1.5, while "1.5" or "150%" falls through
    // and stays text.
    if ((*v)[0] == L'#')
    {
        p->vt = VT_R8;
        p->dblVal = wcstod(v->c_str() + 1, nullptr);
        return S_OK;
    }
    p->vt = VT_BSTR;
    p->bstrVal = ::SysAllocString(v->c_str());
    return S_OK;
}

// Whatever type is put is kept as text, so a number 2 reads back as the string "2". A value that
// cannot become text is refused before anything is logged or stored.
STDMETHODIMP CFakeHtmlStyle::put_zoom(VARIANT v)
{
    CComVariant text;
    if (FAILED(text.ChangeType(VT_BSTR, &v))) return E_INVALIDARG;
    std::wstring value = text.bstrVal ? text.bstrVal : L"";
    Log(L"IHTMLStyle3.put_zoom " + m_node->tag + L" " + value);
    for (auto& a : m_node->attributes)
        if (a.first == L"fake-zoom")
        {
            a.second = value;
            return S_OK;
        }
    m_node->attributes.emplace_back(L"fake-zoom", value);
    return S_OK;
}

// ---- text node

STDMETHODIMP CFakeHtmlTextNode::get_nodeName(BSTR* p)
{
    if (p == NULL) return E_POINTER;
    *p = ::SysAllocString(L"#text");
    return S_OK;
}

namespace {
// Searches the parent's children for the node; a first child, a node without a parent and a null
// node all give null.
HtmlNode* PreviousOf(HtmlNode* node)
{
    if (node == nullptr || node->parent == nullptr) return nullptr;
    auto& siblings = node->parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node) return i == 0 ? nullptr : siblings[i - 1].get();
    return nullptr;
}
} // namespace

STDMETHODIMP CFakeHtmlTextNode::get_previousSibling(IHTMLDOMNode** p)
{
    if (p == NULL) return E_POINTER;
    *p = FakeNodeFor(m_tree, PreviousOf(m_node), m_log).Detach();
    return S_OK;
}

CComPtr<IHTMLDOMNode> FakeNodeFor(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                  const std::shared_ptr<CFakeCallLog>& log)
{
    CComPtr<IHTMLDOMNode> sp;
    if (node == nullptr) return sp;
    if (!node->isText)
    {
        CComPtr<IHTMLElement> element = CFakeHtmlElement::For(tree, node, log);
        if (element != NULL) element->QueryInterface(IID_IHTMLDOMNode, reinterpret_cast<void**>(&sp));
        return sp;
    }
    // Each call makes a new object for a text node, so two pointers to the same node cannot be
    // compared for identity.
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlTextNode>::New(log, keeper);
    object->m_tree = tree;
    object->m_node = node;
    sp = static_cast<IHTMLDOMNode*>(object);
    return sp;
}

// ---- event

CComPtr<IHTMLEventObj> CFakeHtmlEvent::Of(const std::map<std::wstring, CComVariant>& values,
                                          const std::shared_ptr<CFakeCallLog>& log)
{
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlEvent>::New(log, keeper);
    object->m_values = values;
    return CComPtr<IHTMLEventObj>(static_cast<IHTMLEventObj*>(object));
}

namespace {
const DISPID kFirstValueId = 0x7000;
}

// An id is kFirstValueId plus the value's place in the sorted map. With the five script error
// values, errorCharacter is 0x7000, errorCode 0x7001 and errorLine 0x7002. Inserting a value
// shifts the ids of those sorted after it.
STDMETHODIMP CFakeHtmlEvent::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId)
{
    if (rgszNames == NULL || rgDispId == NULL) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT n = 0; n < cNames; ++n)
    {
        Log(std::wstring(L"IHTMLEventObj.GetIDsOfNames ") + (rgszNames[n] ? rgszNames[n] : L""));
        rgDispId[n] = DISPID_UNKNOWN;
        DISPID id = kFirstValueId;
        for (const auto& v : m_values)
        {
            if (rgszNames[n] != NULL && ::_wcsicmp(v.first.c_str(), rgszNames[n]) == 0) rgDispId[n] = id;
            ++id;
        }
        // One unknown name fails the whole call, but the known names still get their ids.
        if (rgDispId[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

STDMETHODIMP CFakeHtmlEvent::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* pVarResult,
                                    EXCEPINFO*, UINT*)
{
    DISPID id = kFirstValueId;
    for (const auto& v : m_values)
    {
        // Counts through the map in the same order as GetIDsOfNames; the two walks must stay alike
        // or ids would reach the wrong values.
        if (id++ != dispIdMember) continue;
        Log(L"IHTMLEventObj.get " + v.first);
        if ((wFlags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
        if (pVarResult == NULL) return E_POINTER;
        // VariantCopy clears the destination first, so the caller must pass an initialised
        // VARIANT.
        return ::VariantCopy(pVarResult, const_cast<VARIANT*>(static_cast<const VARIANT*>(&v.second)));
    }
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace testkit
