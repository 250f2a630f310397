/*
 * Gives fake elements what depends on their tag or must outlast their objects: event handlers,
 * anchor, area, map and body members, and plug-ins with a real window. QueryPart picks a part by
 * interface and tag, and the part reads the same tree and node as its element. Handlers and
 * plug-in windows are kept in the tree under the node, so separate objects for one node agree. The
 * document's link and anchor lists are gathered here too, and its release clears the tree's
 * pointer to it.
 */
#include "FakeHtmlParts.h"

#include <shlwapi.h>

#include "FakeHtmlCollection.h"
#include "FakeHtmlDocument.h"
#include "FakeHtmlElement.h"
#include "FakePageObjects.h"

// The linker supplies this symbol at the start of the module, so its address serves as the
// module's instance handle for window classes.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace testkit {

// The window class for plug-ins whose fixture names none with fake-window-class.
const wchar_t kFakePluginClass[] = L"CorvanaFakePlugin";

namespace {

// A null text gives a NULL string with S_OK; this is how a missing attribute is told from an empty
// one.
HRESULT Copy(const std::wstring* text, BSTR* p)
{
    if (p == NULL) return E_POINTER;
    *p = text != nullptr ? ::SysAllocString(text->c_str()) : NULL;
    return S_OK;
}

// Handler names as the product writes them: "onclick" for the element's member get_onclick.
std::wstring Lower(std::wstring s)
{
    for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

} // namespace

// ------------------------------------------------------------------------------------------ handlers

CComVariant FakeHandlerOf(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node, const std::wstring& name,
                          const std::shared_ptr<CFakeCallLog>& log)
{
    // VT_NULL is the answer for an element without a handler, and also for a missing tree or node.
    CComVariant value;
    value.vt = VT_NULL;
    if (!tree || node == nullptr) return value;
    // A handler that was put comes before the fixture's attribute. Putting null also leaves an
    // entry, so it hides the attribute's function and does not bring it back.
    auto element = tree->m_handlers.find(node);
    if (element != tree->m_handlers.end())
    {
        auto it = element->second.find(Lower(name));
        if (it != element->second.end()) return it->second;
    }
    if (node->Attribute(Lower(name)) == nullptr) return value;
    // A new function object is made on each read, so two reads of the same attribute handler give
    // different pointers.
    CComPtr<IUnknown> keeper;
    auto* function = CFakeComObject<CFakeScriptFunction>::New(log, keeper);
    // The name combines event and tag, such as "onclick A", and Invoke logs it as "script:onclick
    // A".
    function->m_name = Lower(name) + L" " + node->tag;
    // The variant takes its own reference to the function, which keeps it alive after keeper goes.
    value = static_cast<IDispatch*>(function);
    return value;
}

void FakePutHandler(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node, const std::wstring& name, const VARIANT& v)
{
    if (!tree || node == nullptr) return;
    // Keyed by the node and not by the element object, so the handler stays when the element
    // object is released. The lower-case name makes "onClick" and "onclick" one entry, and a
    // second put replaces the first.
    tree->m_handlers[node][Lower(name)] = v;
}

STDMETHODIMP CFakeScriptFunction::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo == NULL) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}
STDMETHODIMP CFakeScriptFunction::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo != NULL) *ppTInfo = NULL;
    return E_NOTIMPL;
}
// No names are known, so the function can be called just by a DISPID the caller already has, such
// as DISPID_VALUE.
STDMETHODIMP CFakeScriptFunction::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
STDMETHODIMP CFakeScriptFunction::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pVarResult, EXCEPINFO*,
                                         UINT*)
{
    // The DISPID and arguments are not looked at: each call is logged and succeeds. The result, if
    // asked for, is VT_EMPTY.
    Log(L"script:" + m_name);
    if (pVarResult != NULL) ::VariantInit(pVarResult);
    return S_OK;
}

// Defines the get and put pair for one event; the event's name becomes both part of the member
// name and the wide string used as the key. A put logs the variant's type number, so putting a
// VT_DISPATCH on an A gives "IHTMLElement.put_onclick A 9". The getter makes the caller's variant
// empty first because Detach clears its target before filling it.
#define FAKE_ELEMENT_HANDLER(event)                                                                   \
    STDMETHODIMP CFakeHtmlElement::get_##event(VARIANT* p)                                            \
    {                                                                                                 \
        Log(L"IHTMLElement.get_" L## #event L" " + m_node->tag);                                      \
        if (p == NULL) return E_POINTER;                                                              \
        ::VariantInit(p);                                                                             \
        CComVariant value = FakeHandlerOf(m_tree, m_node, L## #event, m_log);                         \
        return value.Detach(p);                                                                       \
    }                                                                                                 \
    STDMETHODIMP CFakeHtmlElement::put_##event(VARIANT v)                                             \
    {                                                                                                 \
        Log(L"IHTMLElement.put_" L## #event L" " + m_node->tag + L" " + std::to_wstring(v.vt));       \
        FakePutHandler(m_tree, m_node, L## #event, v);                                                \
        return S_OK;                                                                                  \
    }
// A further event needs a line here and also its get and put declared in CFakeHtmlElement.
FAKE_ELEMENT_HANDLER(onclick)
FAKE_ELEMENT_HANDLER(ondblclick)
FAKE_ELEMENT_HANDLER(onmousedown)
FAKE_ELEMENT_HANDLER(onmouseup)
FAKE_ELEMENT_HANDLER(onkeydown)
FAKE_ELEMENT_HANDLER(onkeyup)
FAKE_ELEMENT_HANDLER(onkeypress)
FAKE_ELEMENT_HANDLER(onmouseover)
FAKE_ELEMENT_HANDLER(onmouseout)
#undef FAKE_ELEMENT_HANDLER

// ------------------------------------------------------------------------------------------ parts

HRESULT WINAPI CFakeHtmlElement::QueryPart(void* pv, REFIID iid, void** ppv, DWORD_PTR)
{
    // Interface and tag must both fit: asking a DIV for IHTMLAnchorElement ends in E_NOINTERFACE.
    // A new part is made for each successful query, so whatever must be shared between parts
    // belongs in the tree or the node.
    auto* self = static_cast<CFakeHtmlElement*>(pv);
    *ppv = NULL;
    const std::wstring& tag = self->m_node->tag;
    // Passed to the part as its outer object, so that interfaces the part lacks are answered by
    // the element.
    IUnknown* element = self->GetUnknown();
    CComPtr<IUnknown> part;
    if (InlineIsEqualGUID(iid, IID_IHTMLAnchorElement) && tag == L"A")
        part = CFakePartObject<CFakeHtmlAnchor>::New(element, self->m_tree, self->m_node, self->m_log);
    else if (InlineIsEqualGUID(iid, IID_IHTMLAreaElement) && tag == L"AREA")
        part = CFakePartObject<CFakeHtmlArea>::New(element, self->m_tree, self->m_node, self->m_log);
    else if (InlineIsEqualGUID(iid, IID_IHTMLMapElement) && tag == L"MAP")
        part = CFakePartObject<CFakeHtmlMap>::New(element, self->m_tree, self->m_node, self->m_log);
    else if (InlineIsEqualGUID(iid, IID_IHTMLBodyElement) && tag == L"BODY")
        part = CFakePartObject<CFakeHtmlBody>::New(element, self->m_tree, self->m_node, self->m_log);
    else if (InlineIsEqualGUID(iid, IID_IHTMLObjectElement) && tag == L"OBJECT")
        part = CFakePartObject<CFakeHtmlObject>::New(element, self->m_tree, self->m_node, self->m_log);
    else if (InlineIsEqualGUID(iid, IID_IHTMLEmbedElement) && tag == L"EMBED")
        part = CFakePartObject<CFakeHtmlEmbed>::New(element, self->m_tree, self->m_node, self->m_log);
    else if (CFakePlugin::Answers(iid) && (tag == L"OBJECT" || tag == L"EMBED"))
        part = CFakePartObject<CFakePlugin>::New(element, self->m_tree, self->m_node, self->m_log);
    // No branch matched, so the tag does not offer this interface. Otherwise the reference taken
    // by the query below keeps the part alive once the local pointer is released.
    if (part == NULL) return E_NOINTERFACE;
    // The part's own map answers the interface (its QueryInterface would hand IUnknown back).
    return part->QueryInterface(iid, ppv);
}

std::wstring FakeAbsoluteHref(const std::shared_ptr<CHtmlTree>& tree, const HtmlNode* node)
{
    const std::wstring* href = node != nullptr ? node->Attribute(L"href") : nullptr;
    if (href == nullptr) return L"";
    if (!tree || tree->m_document == nullptr || tree->m_document->m_url.empty()) return *href;
    // A combined address that does not fit in the buffer makes UrlCombineW fail, and the href is
    // then returned as written.
    wchar_t out[4096];
    DWORD cch = _countof(out);
    if (FAILED(::UrlCombineW(tree->m_document->m_url.c_str(), href->c_str(), out, &cch, 0))) return *href;
    return out;
}

// ---- what parts share

HRESULT CFakePartBase::LoggedAttribute(const wchar_t* member, const wchar_t* name, BSTR* p)
{
    Log(member);
    return Copy(m_node->Attribute(name), p);
}

HRESULT CFakePartBase::LoggedHref(const wchar_t* member, BSTR* p)
{
    Log(member);
    // Tested first because FakeAbsoluteHref gives an empty string for a missing href, while the
    // caller should see NULL.
    if (m_node->Attribute(L"href") == nullptr) return Copy(nullptr, p);
    std::wstring href = FakeAbsoluteHref(m_tree, m_node);
    return Copy(&href, p);
}

// Reads the same store as the element's own handler getters, so a handler put through one
// interface under the same name is found through the other.
HRESULT CFakePartBase::LoggedHandler(const wchar_t* member, const wchar_t* event, VARIANT* p)
{
    Log(member);
    if (p == NULL) return E_POINTER;
    ::VariantInit(p);
    // Detach moves the value out of the temporary, so the caller ends up owning its reference or
    // string.
    return FakeHandlerOf(m_tree, m_node, event, m_log).Detach(p);
}

HRESULT CFakePartBase::LoggedPutHandler(const wchar_t* member, const wchar_t* event, VARIANT v)
{
    // Logs the variant's type number and not its value, as the element's handler setters do.
    Log(std::wstring(member) + L" " + std::to_wstring(v.vt));
    FakePutHandler(m_tree, m_node, event, v);
    return S_OK;
}

// ---- anchors and areas

STDMETHODIMP CFakeHtmlAnchor::get_href(BSTR* p) { return LoggedHref(L"IHTMLAnchorElement.get_href", p); }
STDMETHODIMP CFakeHtmlAnchor::get_target(BSTR* p)
{
    return LoggedAttribute(L"IHTMLAnchorElement.get_target", L"target", p);
}
STDMETHODIMP CFakeHtmlAnchor::get_name(BSTR* p) { return LoggedAttribute(L"IHTMLAnchorElement.get_name", L"name", p); }
STDMETHODIMP CFakeHtmlAnchor::get_rel(BSTR* p) { return LoggedAttribute(L"IHTMLAnchorElement.get_rel", L"rel", p); }

STDMETHODIMP CFakeHtmlArea::get_href(BSTR* p) { return LoggedHref(L"IHTMLAreaElement.get_href", p); }
STDMETHODIMP CFakeHtmlArea::get_shape(BSTR* p) { return LoggedAttribute(L"IHTMLAreaElement.get_shape", L"shape", p); }
STDMETHODIMP CFakeHtmlArea::get_coords(BSTR* p)
{
    return LoggedAttribute(L"IHTMLAreaElement.get_coords", L"coords", p);
}
STDMETHODIMP CFakeHtmlArea::get_alt(BSTR* p) { return LoggedAttribute(L"IHTMLAreaElement.get_alt", L"alt", p); }
STDMETHODIMP CFakeHtmlArea::get_target(BSTR* p)
{
    return LoggedAttribute(L"IHTMLAreaElement.get_target", L"target", p);
}

// ---- maps

STDMETHODIMP CFakeHtmlMap::get_name(BSTR* p) { return LoggedAttribute(L"IHTMLMapElement.get_name", L"name", p); }

STDMETHODIMP CFakeHtmlMap::get_areas(IHTMLAreasCollection** p)
{
    Log(L"IHTMLMapElement.get_areas");
    if (p == NULL) return E_POINTER;
    // Looks through all descendants and not just direct children, so an AREA nested deeper in the
    // MAP counts too.
    std::vector<HtmlNode*> inside;
    m_node->Descendants(inside);
    CFakeAreasCollection* areas = nullptr;
    // The null outer object makes the collection stand alone. keeper holds it while the list is
    // filled through the raw pointer.
    CComPtr<IUnknown> keeper = CFakePartObject<CFakeAreasCollection>::New(nullptr, m_tree, m_node, m_log, &areas);
    // The list is filled once, for this call; areas added to the map later appear just in a new
    // collection.
    for (HtmlNode* node : inside)
        if (node->tag == L"AREA") areas->m_areas.push_back(node);
    return keeper->QueryInterface(IID_IHTMLAreasCollection, reinterpret_cast<void**>(p));
}

STDMETHODIMP CFakeAreasCollection::get_length(LONG* p)
{
    Log(L"IHTMLAreasCollection.get_length");
    if (p == NULL) return E_POINTER;
    *p = static_cast<LONG>(m_areas.size());
    return S_OK;
}

STDMETHODIMP CFakeAreasCollection::item(VARIANT name, VARIANT, IDispatch** pdisp)
{
    Log(L"IHTMLAreasCollection.item");
    if (pdisp == NULL) return E_POINTER;
    *pdisp = NULL;
    CComVariant key;
    HtmlNode* found = nullptr;
    // Strings are kept out of the number branch because "2" would convert to an index. As text it
    // is compared with ids and names instead.
    if (name.vt != VT_BSTR && SUCCEEDED(key.ChangeType(VT_I4, &name)))
    {
        // Indexes count from 0, so with three areas 1 gives the second one. A negative index, or 3
        // and above, finds nothing, and the caller gets NULL with S_OK.
        if (key.lVal >= 0 && key.lVal < static_cast<LONG>(m_areas.size())) found = m_areas[key.lVal];
    }
    else if (SUCCEEDED(key.ChangeType(VT_BSTR, &name)) && key.bstrVal != NULL)
    {
        for (HtmlNode* node : m_areas)
        {
            const std::wstring* n = node->Attribute(L"name");
            // An id or a name may match, and the first area that fits is kept even if later ones
            // fit as well.
            if (found == nullptr && (node->Id() == key.bstrVal || (n != nullptr && *n == key.bstrVal))) found = node;
        }
    }
    CComPtr<IHTMLElement> element = CFakeHtmlElement::For(m_tree, found, m_log);
    if (element != NULL) element->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pdisp));
    return S_OK;
}

// ---- the body

STDMETHODIMP CFakeHtmlBody::get_onunload(VARIANT* p)
{
    // The body's load and unload handlers share the tree's store with the mouse and key handlers,
    // under the BODY node.
    return LoggedHandler(L"IHTMLBodyElement.get_onunload", L"onunload", p);
}
STDMETHODIMP CFakeHtmlBody::put_onunload(VARIANT v)
{
    return LoggedPutHandler(L"IHTMLBodyElement.put_onunload", L"onunload", v);
}
STDMETHODIMP CFakeHtmlBody::get_onload(VARIANT* p)
{
    return LoggedHandler(L"IHTMLBodyElement.get_onload", L"onload", p);
}
STDMETHODIMP CFakeHtmlBody::put_onload(VARIANT v)
{
    return LoggedPutHandler(L"IHTMLBodyElement.put_onload", L"onload", v);
}

// ---- plug-ins

HWND FakePluginWindow(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node)
{
    if (!tree || node == nullptr) return NULL;
    // One window is kept per node, so repeated calls give the same handle. IsWindow catches a
    // window that has since been destroyed, for instance along with its parent, and a new one is
    // then made.
    auto it = tree->m_pluginWindows.find(node);
    if (it != tree->m_pluginWindows.end() && ::IsWindow(it->second)) return it->second;
    const std::wstring* named = node->Attribute(L"fake-window-class");
    std::wstring cls = named != nullptr && !named->empty() ? *named : kFakePluginClass;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    WNDCLASSEXW known = {};
    known.cbSize = sizeof(known);
    // The class is registered on first use; a second registration under the same name would fail.
    // A class that already exists keeps its own window procedure and background.
    if (!::GetClassInfoExW(instance, cls.c_str(), &known))
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = instance;
        // The brush passes to the system with the class, so it must not be deleted here once the
        // class is registered.
        wc.hbrBackground = ::CreateSolidBrush(kFakePluginColour);
        wc.lpszClassName = cls.c_str();
        ::RegisterClassW(&wc);
    }
    HWND parent = tree->m_document != nullptr ? tree->m_document->m_hwndWindow : NULL;
    // The box used when the fixture gives no fake-rect: 100 by 100 at the origin.
    LONG box[4] = {0, 0, 100, 100};
    FakeNumbers(node, L"fake-rect", 4, box);
    // A child window cannot be made without a parent, so a page with no window gets a popup, which
    // is left hidden.
    const DWORD style = parent != NULL ? WS_CHILD | WS_VISIBLE | WS_TABSTOP : WS_POPUP;
    // fake-rect holds edges while the call wants sizes: "10,20,110,70" gives a window at 10,20
    // that is 110 - 10 = 100 wide and 70 - 20 = 50 high.
    HWND hwnd = ::CreateWindowExW(0, cls.c_str(), NULL, style, box[0], box[1], box[2] - box[0], box[3] - box[1], parent,
                                  NULL, instance, NULL);
    // A failed creation stores NULL, which does not pass IsWindow, so the next call tries again.
    tree->m_pluginWindows[node] = hwnd;
    return hwnd;
}

STDMETHODIMP CFakeHtmlObject::get_object(IDispatch** p)
{
    Log(L"IHTMLObjectElement.get_object");
    if (p == NULL) return E_POINTER;
    // Made without an outer object, so unlike the plug-in from QueryPart it does not answer as the
    // element. It still uses the same node and therefore the same window.
    CComPtr<IUnknown> plugin = CFakePartObject<CFakePlugin>::New(nullptr, m_tree, m_node, m_log);
    return plugin->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(p));
}

STDMETHODIMP CFakePlugin::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo == NULL) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}
STDMETHODIMP CFakePlugin::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo != NULL) *ppTInfo = NULL;
    return E_NOTIMPL;
}
STDMETHODIMP CFakePlugin::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
// Matches GetIDsOfNames, which knows no names: there is no member to call, whatever the DISPID.
STDMETHODIMP CFakePlugin::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return DISP_E_MEMBERNOTFOUND;
}

// The first call creates the window, so asking for it has a visible effect on the page. If
// creation fails, the caller gets NULL and E_FAIL.
STDMETHODIMP CFakePlugin::GetWindow(HWND* phwnd)
{
    Log(L"IOleWindow.GetWindow " + m_node->tag);
    if (phwnd == NULL) return E_POINTER;
    *phwnd = FakePluginWindow(m_tree, m_node);
    return *phwnd != NULL ? S_OK : E_FAIL;
}

STDMETHODIMP CFakePlugin::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// Fills the bounds with the colour that the default window class uses as background, so a drawn
// plug-in and a shown one look alike. Aspect, target device and the continue callback are ignored.
STDMETHODIMP CFakePlugin::Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL,
                               WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    Log(L"IViewObject.Draw " + m_node->tag);
    if (hdcDraw == NULL || lprcBounds == NULL) return E_INVALIDARG;
    // Copied field by field because RECTL and RECT are separate types and FillRect takes a RECT.
    RECT rc = {lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
    HBRUSH brush = ::CreateSolidBrush(kFakePluginColour);
    ::FillRect(hdcDraw, &rc, brush);
    ::DeleteObject(brush);
    return S_OK;
}

// ------------------------------------------------------------------------------------------ collections

STDMETHODIMP CFakeHtmlDocument::get_links(IHTMLElementCollection** p)
{
    Log(L"IHTMLDocument2.get_links");
    if (p == NULL) return E_POINTER;
    std::vector<HtmlNode*> links;
    // A link needs an href, so an A with just a name is left out. An A with both attributes
    // appears here and in get_anchors.
    for (HtmlNode* node : m_tree->AllElements())
        if ((node->tag == L"A" || node->tag == L"AREA") && node->Attribute(L"href") != nullptr) links.push_back(node);
    *p = CFakeHtmlCollection::Of(m_tree, links, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_anchors(IHTMLElementCollection** p)
{
    Log(L"IHTMLDocument2.get_anchors");
    if (p == NULL) return E_POINTER;
    // Takes A elements that have a name attribute, whether or not they have an href; AREA elements
    // are not considered.
    std::vector<HtmlNode*> anchors;
    for (HtmlNode* node : m_tree->AllElements())
        if (node->tag == L"A" && node->Attribute(L"name") != nullptr) anchors.push_back(node);
    *p = CFakeHtmlCollection::Of(m_tree, anchors, m_log).Detach();
    return S_OK;
}

void CFakeHtmlDocument::FinalRelease()
{
    // The tree's pointer holds no reference, so it has to be cleared before this object goes, or
    // FakeAbsoluteHref and FakePluginWindow would read a dead document. The comparison leaves the
    // pointer alone if another document has since taken its place.
    if (m_tree && m_tree->m_document == this) m_tree->m_document = nullptr;
}

} // namespace testkit
