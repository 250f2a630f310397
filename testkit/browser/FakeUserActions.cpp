// What a page's user or script does, acted by the kit: clicks, keys, right clicks, window.open,
// window.close and window.external; and the page's event sinks that hear it.
#include "FakeWebBrowser.h"

#include <mshtmhst.h>

#include "FakeHtmlDocument.h"
#include "FakeHtmlElement.h"
#include "FakeHtmlParts.h"
#include "FakeHtmlWindow.h"
#include "FakePageObjects.h"

namespace testkit {

namespace {

// The variant holds no resource, so it needs no VariantClear after use.
VARIANTARG BoolArg(bool b)
{
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANTARG RefBoolArg(VARIANT_BOOL* p)
{
    // The argument points at the caller's own variable, so what a sink writes through it is there
    // for the caller to test once Fire returns. The variable must therefore outlive the call.
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_BYREF | VT_BOOL;
    v.pboolVal = p;
    return v;
}

// The link an element is in: itself or the nearest A or AREA above it with an address.
HtmlNode* LinkOf(HtmlNode* node)
{
    // The search begins at the node itself. An A without an href is passed over and the climb goes
    // on, so a named anchor inside a link still finds that link.
    for (; node != nullptr; node = node->parent)
        if ((node->tag == L"A" || node->tag == L"AREA") && node->Attribute(L"href") != nullptr) return node;
    return nullptr;
}

// The menu the system's control asks its host for over this element.
DWORD MenuIdOf(HtmlNode* node)
{
    if (node == nullptr) return CONTEXT_MENU_DEFAULT;
    // The order of these tests decides the menu: an image inside a link gets the image menu, since
    // its tag is looked at before LinkOf is asked, and a link inside a table gets the anchor menu
    // rather than the table's.
    if (node->tag == L"IMG") return CONTEXT_MENU_IMAGE;
    if (node->tag == L"INPUT" || node->tag == L"TEXTAREA" || node->tag == L"SELECT" || node->tag == L"BUTTON")
        return CONTEXT_MENU_CONTROL;
    if (LinkOf(node) != nullptr) return CONTEXT_MENU_ANCHOR;
    for (HtmlNode* up = node; up != nullptr; up = up->parent)
        if (up->tag == L"TABLE") return CONTEXT_MENU_TABLE;
    return CONTEXT_MENU_DEFAULT;
}

// The values a mouse event carries, with the pointer put in the middle of the element's rectangle.
// A "fake-rect" of 10, 20, 110, 60 gives client point (60, 40). Screen and client points are the
// same while the document has no window.
std::map<std::wstring, CComVariant> Pointer(CFakeHtmlDocument* doc, HtmlNode* node, LONG button,
                                            const CFakeWebBrowser::Modifiers& keys)
{
    LONG box[4] = {};
    FakeNumbers(node, L"fake-rect", 4, box);
    POINT client = {(box[0] + box[2]) / 2, (box[1] + box[3]) / 2};
    POINT screen = client;
    if (doc->m_hwndWindow != NULL) ::ClientToScreen(doc->m_hwndWindow, &screen);
    return {{L"button", CComVariant(button)},      {L"ctrlKey", CComVariant(keys.ctrl)},
            {L"shiftKey", CComVariant(keys.shift)}, {L"altKey", CComVariant(keys.alt)},
            {L"clientX", CComVariant(client.x)},    {L"clientY", CComVariant(client.y)},
            {L"screenX", CComVariant(screen.x)},    {L"screenY", CComVariant(screen.y)}};
}

// Runs a page's handler as its script would run; false when it answered false.
bool CallHandler(const CComVariant& handler)
{
    // A handler that is not an object to call has no say, which counts as consent, so callers can
    // pass on whatever FakeHandlerOf or HandlerFor gave them.
    if (handler.vt != VT_DISPATCH || handler.pdispVal == NULL) return true;
    DISPPARAMS none = {NULL, NULL, 0, 0};
    CComVariant result;
    handler.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, NULL, NULL);
    // Only a real boolean false cancels. A handler that returns nothing, or a number 0, lets the
    // action go on.
    return !(result.vt == VT_BOOL && result.boolVal == VARIANT_FALSE);
}

// Searches depth first through the frames for the document built on this very tree; trees are
// matched by address, not by content. The null test at the top also covers a frame whose document
// is not one of the kit's.
CFakeHtmlDocument* FindDocument(CFakeHtmlDocument* doc, const CHtmlTree* tree)
{
    if (doc == nullptr) return nullptr;
    if (doc->m_tree.get() == tree) return doc;
    for (const auto& frame : doc->m_frames)
        if (CFakeHtmlDocument* found = FindDocument(CFakeHtmlDocument::Of(frame), tree)) return found;
    return nullptr;
}

} // namespace

// ------------------------------------------------------------------------------------------ sinks

const IID* const* CFakeHtmlDocument::EventInterfaces()
{
    // The list carries no count, so a null pointer ends it.
    static const IID* const list[] = {&kDiidHTMLDocumentEvents, &kDiidHTMLDocumentEvents2, nullptr};
    return list;
}

const IID* const* CFakeHtmlWindow::EventInterfaces()
{
    static const IID* const list[] = {&kDiidHTMLWindowEvents2, nullptr};
    return list;
}

// A window has no sink list of its own: it shares its document's. That is why FireWindowEvent
// raises window events through the document's m_events, with the interface id telling the two
// sorts of sink apart.
std::shared_ptr<CFakePageEvents> CFakeHtmlWindow::PageEvents()
{
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    return doc != nullptr ? doc->m_events : nullptr;
}

STDMETHODIMP CFakeHtmlWindow::get_external(IDispatch** p)
{
    Log(L"IHTMLWindow2.get_external");
    if (p == NULL) return E_POINTER;
    *p = NULL;
    // The window keeps no pointer to its control. The call log they share leads back to it, and a
    // page made outside a control gets S_OK with a null object.
    CFakeWebBrowser* browser = CFakeWebBrowser::OfLog(m_log);
    return browser != nullptr ? browser->AskExternal(p) : S_OK;
}

HRESULT CFakeWebBrowser::AskExternal(IDispatch** ppExternal)
{
    if (ppExternal == NULL) return E_POINTER;
    *ppExternal = NULL;
    // The script's view stays the same whether there is no host, no handler or a failing one: S_OK
    // and a null object. The host's own result shows only in the log.
    CComQIPtr<IDocHostUIHandler> spHandler(m_spSite);
    if (spHandler == NULL) return S_OK;
    const HRESULT hr = spHandler->GetExternal(ppExternal);
    Log(L"host.GetExternal " + std::to_wstring(hr));
    if (FAILED(hr)) *ppExternal = NULL;
    return S_OK;
}

// ------------------------------------------------------------------------------------------ events

CFakeHtmlDocument* CFakeWebBrowser::DocumentOf(IHTMLElement* element, HtmlNode** node)
{
    *node = nullptr;
    // Both checks must pass before an element is acted on: it has to be one of the kit's, and its
    // tree has to belong to the page now shown or to a frame in it. An element kept from a page
    // that has left gives null here. The pointer returned carries no reference, so callers take
    // one of their own before they fire events.
    CComQIPtr<IHTMLElement> spElement(element);
    auto* fake = dynamic_cast<CFakeHtmlElement*>(spElement.p);
    if (fake == nullptr || !fake->m_tree) return nullptr;
    CFakeHtmlDocument* doc = FindDocument(CFakeHtmlDocument::Of(m_spDocument), fake->m_tree.get());
    if (doc != nullptr) *node = fake->m_node;
    return doc;
}

// The event goes up from the element through its handlers, then to the document's sinks; false
// when a handler or sink cancelled what follows it.
bool CFakeWebBrowser::FirePageEvent(CFakeHtmlDocument* doc, HtmlNode* node, DISPID dispid, const std::wstring& name,
                                    std::map<std::wstring, CComVariant> values)
{
    CComPtr<IHTMLElement> spSource = CFakeHtmlElement::For(doc->m_tree, node, m_log);
    values[L"srcElement"] = CComVariant(static_cast<IDispatch*>(spSource.p));
    // The type is the handler's name without its "on": "onclick" gives "click".
    values[L"type"] = CComVariant(name.substr(2).c_str());
    CComPtr<IHTMLEventObj> spEvent = CFakeHtmlEvent::Of(values, m_log);
    auto* event = static_cast<CFakeHtmlEvent*>(spEvent.p);
    // Events can nest, as when a handler clicks another element. The outer event is put aside here
    // and put back at the end, so the outer handlers find their own event again.
    CComPtr<IHTMLEventObj> spOuter = doc->m_spEvent;
    doc->m_spEvent = spEvent;
    // Handlers and sinks run test code that may drop the document, and doc is still used after
    // they return.
    CComPtr<IUnknown> keepDoc(static_cast<IHTMLDocument2*>(doc));

    bool carryOn = true;
    bool bubbling = true;
    // The element whose handler sets cancelBubble is the last one heard: the flag is read after
    // its handler has run, and then neither its ancestors nor the document and its sinks hear the
    // event.
    for (HtmlNode* at = node; at != nullptr && bubbling; at = at->parent)
    {
        if (!CallHandler(FakeHandlerOf(doc->m_tree, at, name, m_log))) carryOn = false;
        auto cancel = event->m_values.find(L"cancelBubble");
        bubbling = cancel == event->m_values.end() || cancel->second.vt != VT_BOOL || cancel->second.boolVal == VARIANT_FALSE;
    }
    if (bubbling)
    {
        // The document's own handler hears what bubbled up to it, before its sinks.
        if (!CallHandler(doc->HandlerFor(name))) carryOn = false;
        std::shared_ptr<CFakePageEvents> events = doc->m_events;
        // Only the answer of the newer event interface can cancel; sinks on the older one are
        // told, but their answer is not used.
        if (!events->Fire(kDiidHTMLDocumentEvents2, dispid, name, spEvent, m_log)) carryOn = false;
        events->Fire(kDiidHTMLDocumentEvents, dispid, name, spEvent, m_log);
    }
    // returnValue is read whether or not the event bubbled to the top, so a handler can stop the
    // bubbling and cancel the action as well.
    auto answer = event->m_values.find(L"returnValue");
    if (answer != event->m_values.end() && answer->second.vt == VT_BOOL && answer->second.boolVal == VARIANT_FALSE)
        carryOn = false;
    doc->m_spEvent = spOuter;
    return carryOn;
}

// The window's unload or load: its sinks, then the body's handler when one is there.
void CFakeWebBrowser::FireWindowEvent(CFakeHtmlDocument* doc, DISPID dispid, const std::wstring& name)
{
    if (doc == nullptr || !doc->m_tree) return;
    CComPtr<IUnknown> keepDoc(static_cast<IHTMLDocument2*>(doc));
    std::map<std::wstring, CComVariant> values = {{L"type", CComVariant(name.substr(2).c_str())}};
    CComPtr<IHTMLEventObj> spEvent = CFakeHtmlEvent::Of(values, m_log);
    CComPtr<IHTMLEventObj> spOuter = doc->m_spEvent;
    doc->m_spEvent = spEvent;
    // Sinks come before the body's handler here, the reverse of FirePageEvent. No answer is kept,
    // since a load or unload cannot be cancelled this way.
    doc->m_events->Fire(kDiidHTMLWindowEvents2, dispid, name, spEvent, m_log);
    CallHandler(FakeHandlerOf(doc->m_tree, doc->m_tree->Body(), name, m_log));
    doc->m_spEvent = spOuter;
}

void CFakeWebBrowser::UnloadPage(CFakeHtmlDocument* doc)
{
    FireWindowEvent(doc, kOnWindowUnload, L"onunload");
}

// As its page finishes.
void CFakeWebBrowser::LoadedPage(CFakeHtmlDocument* doc)
{
    FireWindowEvent(doc, kOnWindowLoad, L"onload");
}

// ------------------------------------------------------------------------------------------ actions

// A press and release of the left button: down, up and click; false when the click was cancelled.
bool CFakeWebBrowser::PressAndRelease(CFakeHtmlDocument* doc, HtmlNode* node, Modifiers keys)
{
    // Down and up carry button 1, the left one, while click carries 0. Only the click's answer
    // decides what follows; cancelling the press or the release does not stop the link.
    FirePageEvent(doc, node, kOnMouseDown, L"onmousedown", Pointer(doc, node, 1, keys));
    FirePageEvent(doc, node, kOnMouseUp, L"onmouseup", Pointer(doc, node, 1, keys));
    return FirePageEvent(doc, node, kOnClick, L"onclick", Pointer(doc, node, 0, keys));
}

bool CFakeWebBrowser::Click(IHTMLElement* element, Modifiers keys)
{
    HtmlNode* node = nullptr;
    CFakeHtmlDocument* doc = DocumentOf(element, &node);
    if (doc == nullptr)
    {
        Log(L"user:click outside the page");
        return false;
    }
    // A handler or sink may let go of the control or its page in the middle of the click. These
    // two references keep both valid until FollowLink has returned.
    CComPtr<IUnknown> keep(GetUnknown());
    CComPtr<IUnknown> keepDoc(static_cast<IHTMLDocument2*>(doc));
    Log(L"user:click " + node->tag);
    if (!PressAndRelease(doc, node, keys)) return false;
    HtmlNode* link = LinkOf(node);
    // True means that a link was followed and its navigation was accepted. A click on plain
    // content gives false, just as a cancelled one does.
    return link != nullptr && FollowLink(doc, link);
}

bool CFakeWebBrowser::DoubleClick(IHTMLElement* element, Modifiers keys)
{
    HtmlNode* node = nullptr;
    CFakeHtmlDocument* doc = DocumentOf(element, &node);
    if (doc == nullptr)
    {
        Log(L"user:double click outside the page");
        return false;
    }
    CComPtr<IUnknown> keep(GetUnknown());
    CComPtr<IUnknown> keepDoc(static_cast<IHTMLDocument2*>(doc));
    Log(L"user:double click " + node->tag);
    // The first press is a click of its own (a link is followed then); the second gives only its
    // release and the double click.
    if (PressAndRelease(doc, node, keys))
    {
        HtmlNode* link = LinkOf(node);
        if (link != nullptr) FollowLink(doc, link);
    }
    FirePageEvent(doc, node, kOnMouseUp, L"onmouseup", Pointer(doc, node, 1, keys));
    // The result tells whether the double click itself was left uncancelled, not whether the first
    // press followed a link.
    return FirePageEvent(doc, node, kOnDblClick, L"ondblclick", Pointer(doc, node, 0, keys));
}

bool CFakeWebBrowser::PressKey(IHTMLElement* element, LONG keyCode, Modifiers keys)
{
    HtmlNode* node = nullptr;
    CFakeHtmlDocument* doc = DocumentOf(element, &node);
    if (doc == nullptr)
    {
        Log(L"user:key outside the page");
        return false;
    }
    CComPtr<IUnknown> keep(GetUnknown());
    CComPtr<IUnknown> keepDoc(static_cast<IHTMLDocument2*>(doc));
    Log(L"user:key " + std::to_wstring(keyCode) + L" " + node->tag);
    // The host is offered the key before the page. When it takes it, the page hears nothing and
    // the result is false.
    MSG msg = {};
    msg.hwnd = m_hwndServer;
    msg.message = WM_KEYDOWN;
    msg.wParam = static_cast<WPARAM>(keyCode);
    if (TranslateAccelerator(&msg) == S_OK) return false;
    std::map<std::wstring, CComVariant> values = {{L"keyCode", CComVariant(keyCode)},
                                                  {L"ctrlKey", CComVariant(keys.ctrl)},
                                                  {L"shiftKey", CComVariant(keys.shift)},
                                                  {L"altKey", CComVariant(keys.alt)}};
    bool carryOn = FirePageEvent(doc, node, kOnKeyDown, L"onkeydown", values);
    // FirePageEvent stands on the left of the && so that the key press is raised even after a
    // cancelled key down. The other way round, the short circuit would skip it.
    carryOn = FirePageEvent(doc, node, kOnKeyPress, L"onkeypress", values) && carryOn;
    FirePageEvent(doc, node, kOnKeyUp, L"onkeyup", values);
    HtmlNode* link = LinkOf(node);
    // Enter on a link acts as a click, provided neither the key down nor the key press was
    // cancelled. The result stays true even then: it says only that the host left the key to the
    // page.
    if (carryOn && keyCode == VK_RETURN && link != nullptr) FollowLink(doc, link);
    return true;
}

HRESULT CFakeWebBrowser::RightClick(IHTMLElement* element, POINT screen)
{
    HtmlNode* node = nullptr;
    CFakeHtmlDocument* doc = DocumentOf(element, &node);
    if (doc == nullptr)
    {
        Log(L"user:right click outside the page");
        return E_INVALIDARG;
    }
    CComPtr<IUnknown> keep(GetUnknown());
    CComPtr<IUnknown> keepDoc(static_cast<IHTMLDocument2*>(doc));
    Log(L"user:right click " + node->tag);
    // Pointer works out a screen position from the element's middle; the caller's own point
    // replaces it, while clientX and clientY stay at the middle.
    auto values = Pointer(doc, node, 2, Modifiers());
    values[L"screenX"] = CComVariant(screen.x);
    values[L"screenY"] = CComVariant(screen.y);
    FirePageEvent(doc, node, kOnMouseDown, L"onmousedown", values);
    FirePageEvent(doc, node, kOnMouseUp, L"onmouseup", values);
    // When the page cancels the menu, the host is never asked, and S_FALSE sets this apart from
    // the host's own answers.
    if (!FirePageEvent(doc, node, kOnContextMenu, L"oncontextmenu", values)) return S_FALSE;
    const DWORD id = MenuIdOf(node);
    // This value stands when the host has no UI handler. Like any result but S_OK, it means the
    // control would show its own menu, which is logged as a dialog.
    HRESULT hr = E_NOTIMPL;
    CComQIPtr<IDocHostUIHandler> spHandler(m_spSite);
    if (spHandler != NULL)
    {
        CComPtr<IHTMLElement> spElement = CFakeHtmlElement::For(doc->m_tree, node, m_log);
        CComQIPtr<IDispatch> spDispatch(spElement);
        hr = spHandler->ShowContextMenu(id, &screen, NULL, spDispatch);
        Log(L"host.ShowContextMenu " + std::to_wstring(id) + L" " + std::to_wstring(screen.x) + L" " +
            std::to_wstring(screen.y) + L" " + std::to_wstring(hr));
    }
    if (hr != S_OK) Log(L"dialog:ContextMenu " + std::to_wstring(id));
    return hr;
}

// A link is followed as the system's control does: the host may translate its address first.
bool CFakeWebBrowser::FollowLink(CFakeHtmlDocument* doc, HtmlNode* link)
{
    std::wstring url = FakeAbsoluteHref(doc->m_tree, link);
    CComQIPtr<IDocHostUIHandler> spHandler(m_spSite);
    if (spHandler != NULL)
    {
        // A translated address is used only with S_OK, but whatever string comes back is freed,
        // since the caller owns it under any result.
        LPWSTR translated = NULL;
        const HRESULT hr = spHandler->TranslateUrl(0, const_cast<LPWSTR>(url.c_str()), &translated);
        Log(L"host.TranslateUrl " + url + L" " + std::to_wstring(hr));
        if (hr == S_OK && translated != NULL) url = translated;
        if (translated != NULL) ::CoTaskMemFree(translated);
    }
    const std::wstring* target = link->Attribute(L"target");
    // A link inside a frame loads in its frame unless it names another place.
    const int frame = FrameIndexOf(doc);
    if (frame >= 0 && (target == nullptr || target->empty() || *target == L"_self"))
        return SUCCEEDED(NavigateFrame(static_cast<size_t>(frame), url, navHyperlink));
    // Going through Navigate2 rather than straight to the load means that the target is routed and
    // BeforeNavigate2 is raised, as for a navigation the host asks for.
    CComVariant address(url.c_str()), flags(static_cast<LONG>(navHyperlink)), aim(target ? target->c_str() : L"");
    return SUCCEEDED(Navigate2(&address, &flags, &aim, NULL, NULL));
}

// Where a navigation's target sends it, before the control loads it itself: "javascript:"
// addresses run no script here, so only BeforeNavigate2 is heard; a name a browser was opened by
// navigates that browser silently; another new name opens a window by that name.
bool CFakeWebBrowser::RouteByTarget(const Request& r, HRESULT* hr, DWORD newWindowFlags)
{
    *hr = S_OK;
    // True means the request has been dealt with and hr holds its result; false leaves the load to
    // the caller. The order matters: script addresses first, then this browser's own name and
    // frames, then other browsers, and a new window last.
    if (::_wcsnicmp(r.url.c_str(), L"javascript:", 11) == 0)
    {
        if (FireBeforeNavigate2(r) != VARIANT_FALSE) Log(L"navigation cancelled " + r.url);
        return true;
    }
    const std::wstring& name = r.target;
    // Names with a leading underscore and the new-window flag are not names to look up. Go handles
    // them next, through OpensNewWindow.
    if (name.empty() || name[0] == L'_' || (r.flags & navOpenInNewWindow) != 0) return false;
    if (name == m_windowName) return false;
    const int frame = FrameNamed(name);
    if (frame >= 0)
    {
        *hr = NavigateFrameWith(static_cast<size_t>(frame), r);
        return true;
    }
    if (CFakeWebBrowser* named = BrowserNamed(name))
    {
        Log(L"target reused " + name);
        CComPtr<IUnknown> keep(named->GetUnknown());
        CComVariant url(r.url.c_str()), flags(r.flags), none(L""), headers(r.headers.c_str());
        *hr = named->Navigate2(&url, &flags, &none, NULL, &headers);
        return true;
    }
    *hr = OpenNewWindowAs(r, newWindowFlags, name);
    return true;
}

HRESULT CFakeWebBrowser::OpenWindow(const std::wstring& url, const std::wstring& name, DWORD flags)
{
    Log(L"script:window.open " + url + L" [" + name + L"]");
    CComPtr<IUnknown> keep(GetUnknown());
    std::wstring address = url;
    if (CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument))
    {
        // The address is resolved as a link's would be, by way of a throwaway node that never
        // joins the page's tree. With no page shown, it is used as given.
        HtmlNode probe;
        probe.attributes.emplace_back(L"href", url);
        address = FakeAbsoluteHref(doc->m_tree, &probe);
    }
    Request r;
    r.url = address;
    r.target = name;
    HRESULT hr = S_OK;
    // "_blank" has to be caught before RouteByTarget, which declines names with an underscore. It
    // would otherwise fall through to the last line and replace the page.
    if (name.empty() || ::_wcsicmp(name.c_str(), L"_blank") == 0) return OpenNewWindowAs(r, flags, L"");
    if (RouteByTarget(r, &hr, flags)) return hr;
    // "_self" and its kind: the page's own window.
    CComVariant self(address.c_str());
    return Navigate2(&self, NULL, NULL, NULL, NULL);
}

HRESULT CFakeWebBrowser::OpenNewWindowAs(const Request& r, DWORD newWindowFlags, const std::wstring& name)
{
    CComPtr<IDispatch> spNew;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANTARG ppDisp;
    ::VariantInit(&ppDisp);
    ppDisp.vt = VT_BYREF | VT_DISPATCH;
    // The host writes its browser straight into the smart pointer, which then owns that reference.
    // NewWindow3 is given the same slot, so it sees the browser that NewWindow2 brought and can
    // still supply or replace it.
    ppDisp.ppdispVal = &spNew.p;
    Fire(DISPID_NEWWINDOW2, L"NewWindow2", {ppDisp, RefBoolArg(&cancel)});
    if (cancel) return S_OK;
    CComVariant context(m_url.c_str()), url(r.url.c_str());
    VARIANTARG flags;
    ::VariantInit(&flags);
    flags.vt = VT_UI4;
    flags.ulVal = newWindowFlags;
    Fire(DISPID_NEWWINDOW3, L"NewWindow3", {ppDisp, RefBoolArg(&cancel), flags, context, url});
    // With no browser handed back nothing is loaded anywhere, and the request still counts as
    // handled.
    if (cancel || spNew == NULL) return S_OK;
    // The browser the host handed back shows the page, and answers to the name from now on.
    CComQIPtr<IWebBrowser2> spBrowser(spNew);
    if (spBrowser == NULL) return S_OK;
    // The name is set before navigating, so a request for the same name made while the
    // navigation's events run already finds this browser.
    if (CFakeWebBrowser* fake = Of(spBrowser)) fake->m_windowName = name;
    // The new-window flag is taken out because the new browser would otherwise see it in its own
    // Go and open yet another window.
    CComVariant target(L""), newFlags(r.flags & ~static_cast<LONG>(navOpenInNewWindow)), headers(r.headers.c_str()),
        post;
    return spBrowser->Navigate2(&url, &newFlags, &target, &post, &headers);
}

bool CFakeWebBrowser::CloseWindow()
{
    Log(L"script:window.close");
    CComPtr<IUnknown> keep(GetUnknown());
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Fire(DISPID_WINDOWCLOSING, L"WindowClosing", {BoolArg(false), RefBoolArg(&cancel)});
    // The host can refuse before anything has been torn down. After this point the queued steps go
    // first, so no load event follows, and the page hears its unload while the windows still
    // exist.
    if (cancel) return false;
    ClearSteps();
    UnloadPage(CFakeHtmlDocument::Of(m_spDocument));
    InPlaceDeactivate();
    return true;
}

} // namespace testkit
