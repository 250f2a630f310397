#pragma once
// An element of a fake page: one object per element while it lives, so that identity holds.
#include <atlbase.h>
#include <atlcom.h>

#include <memory>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakePageStubs.h"
#include "FakeStubs.h"
#include "HtmlTree.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlElement
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLElementStubs<CFakeHtmlElement, IDispatchImpl<IHTMLElement, &IID_IHTMLElement, &kLibidMshtml, 4, 0>>,
      public IHTMLElement2Stubs<CFakeHtmlElement, IDispatchImpl<IHTMLElement2, &IID_IHTMLElement2, &kLibidMshtml, 4, 0>>,
      public IHTMLDOMNodeStubs<CFakeHtmlElement, IDispatchImpl<IHTMLDOMNode, &IID_IHTMLDOMNode, &kLibidMshtml, 4, 0>>,
      public IHTMLTextContainerStubs<CFakeHtmlElement,
                                     IDispatchImpl<IHTMLTextContainer, &IID_IHTMLTextContainer, &kLibidMshtml, 4, 0>>,
      public IHTMLLinkElementStubs<CFakeHtmlElement,
                                   IDispatchImpl<IHTMLLinkElement, &IID_IHTMLLinkElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlElement)
        COM_INTERFACE_ENTRY(IHTMLElement)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLElement)
        COM_INTERFACE_ENTRY(IHTMLElement2)
        COM_INTERFACE_ENTRY(IHTMLDOMNode)
        COM_INTERFACE_ENTRY(IHTMLTextContainer)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLLinkElement, 0, LinkOnly)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLMetaElement, 0, &CFakeHtmlElement::QueryMeta)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLAnchorElement, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLAreaElement, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLMapElement, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLBodyElement, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLObjectElement, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLEmbedElement, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IOleWindow, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IViewObject, 0, &CFakeHtmlElement::QueryPart)
        COM_INTERFACE_ENTRY_FUNC(IID_IViewObject2, 0, &CFakeHtmlElement::QueryPart)
    END_COM_MAP()
    // The interfaces of particular elements come from parts of their own that answer every other
    // interface as the element (FakeHtmlParts.cpp): A is an anchor, AREA an area, MAP a map,
    // BODY the body, OBJECT and EMBED plug-ins with a real child window and a view.
    static HRESULT WINAPI QueryPart(void* pv, REFIID iid, void** ppv, DWORD_PTR dw);

    // ---- handlers (FakeHtmlParts.cpp): a handler put is kept for the page's life; without one,
    // an element whose fixture has the attribute ("onclick=...") answers a script function
    // (VT_DISPATCH), else null.
    STDMETHOD(get_onclick)(VARIANT* p) override;
    STDMETHOD(put_onclick)(VARIANT v) override;
    STDMETHOD(get_ondblclick)(VARIANT* p) override;
    STDMETHOD(put_ondblclick)(VARIANT v) override;
    STDMETHOD(get_onmousedown)(VARIANT* p) override;
    STDMETHOD(put_onmousedown)(VARIANT v) override;
    STDMETHOD(get_onmouseup)(VARIANT* p) override;
    STDMETHOD(put_onmouseup)(VARIANT v) override;
    STDMETHOD(get_onkeydown)(VARIANT* p) override;
    STDMETHOD(put_onkeydown)(VARIANT v) override;
    STDMETHOD(get_onkeyup)(VARIANT* p) override;
    STDMETHOD(put_onkeyup)(VARIANT v) override;
    STDMETHOD(get_onkeypress)(VARIANT* p) override;
    STDMETHOD(put_onkeypress)(VARIANT v) override;
    STDMETHOD(get_onmouseover)(VARIANT* p) override;
    STDMETHOD(put_onmouseover)(VARIANT v) override;
    STDMETHOD(get_onmouseout)(VARIANT* p) override;
    STDMETHOD(put_onmouseout)(VARIANT v) override;
    // A META element also answers IHTMLMetaElement, through an object of its own.
    static HRESULT WINAPI QueryMeta(void* pv, REFIID iid, void** ppv, DWORD_PTR dw);

    // The element's object (NULL for no node).
    static CComPtr<IHTMLElement> For(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                     const std::shared_ptr<CFakeCallLog>& log);

    void FinalRelease();

    STDMETHOD(get_tagName)(BSTR* p) override;
    STDMETHOD(get_id)(BSTR* p) override;
    STDMETHOD(get_className)(BSTR* p) override;
    STDMETHOD(get_title)(BSTR* p) override;
    STDMETHOD(getAttribute)(BSTR name, LONG flags, VARIANT* value) override;
    STDMETHOD(get_innerText)(BSTR* p) override;
    STDMETHOD(get_outerText)(BSTR* p) override;
    STDMETHOD(get_parentElement)(IHTMLElement** p) override;
    STDMETHOD(get_children)(IDispatch** p) override;
    STDMETHOD(get_all)(IDispatch** p) override;

    // ---- boxes, scrolling, style, nodes and links (FakeHtmlElementPage.cpp). A fixture gives an
    // element its box with attributes: fake-offset="left,top", fake-scroll="left,top,width,height",
    // fake-client="left,top,width,height", fake-rect="left,top,right,bottom", fake-zoom="150%".
    // Scroll positions put are kept within 0 and (scroll size - client size) when both are given.
    STDMETHOD(get_offsetLeft)(LONG* p) override;
    STDMETHOD(get_offsetTop)(LONG* p) override;
    STDMETHOD(get_offsetParent)(IHTMLElement** p) override;
    STDMETHOD(get_style)(IHTMLStyle** p) override;
    STDMETHOD(get_scrollLeft)(LONG* p) override;
    STDMETHOD(put_scrollLeft)(LONG v) override;
    STDMETHOD(get_scrollTop)(LONG* p) override;
    STDMETHOD(put_scrollTop)(LONG v) override;
    STDMETHOD(get_scrollWidth)(LONG* p) override;
    STDMETHOD(get_scrollHeight)(LONG* p) override;
    STDMETHOD(get_clientLeft)(LONG* p) override;
    STDMETHOD(get_clientTop)(LONG* p) override;
    STDMETHOD(get_clientWidth)(LONG* p) override;
    STDMETHOD(get_clientHeight)(LONG* p) override;
    STDMETHOD(getBoundingClientRect)(IHTMLRect** pRect) override;
    STDMETHOD(get_nodeName)(BSTR* p) override;
    STDMETHOD(get_previousSibling)(IHTMLDOMNode** p) override;
    STDMETHOD(get_parentNode)(IHTMLDOMNode** p) override;
    STDMETHOD(get_rel)(BSTR* p) override;
    STDMETHOD(get_type)(BSTR* p) override;
    STDMETHOD(get_href)(BSTR* p) override;

    std::shared_ptr<CHtmlTree> m_tree;
    HtmlNode* m_node = nullptr;

private:
    // Only LINK elements are links.
    static HRESULT WINAPI LinkOnly(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR dw);
    HRESULT Number(LPCWSTR member, LPCWSTR attribute, size_t index, LONG* p);
    HRESULT PutScroll(LPCWSTR member, size_t index, LONG v);
    HRESULT Attr(LPCWSTR member, LPCWSTR attribute, BSTR* p);
    HRESULT Text(LPCWSTR member, const std::wstring& text, BSTR* p);
};

} // namespace testkit
