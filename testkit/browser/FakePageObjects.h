#pragma once
// The small objects of a fake page beyond its elements: a box (getBoundingClientRect), an element's
// style (its zoom, kept in the element's fake-zoom attribute), a text node, and an event object
// whose properties are named values (as a script error's errorLine ... errorUrl).
#include <atlbase.h>
#include <atlcom.h>

#include <map>
#include <memory>
#include <string>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakePageGuids.h"
#include "FakePageStubs.h"
#include "FakeStubs.h"
#include "HtmlTree.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlRect
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLRectStubs<CFakeHtmlRect, IDispatchImpl<IHTMLRect, &IID_IHTMLRect, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlRect)
        COM_INTERFACE_ENTRY(IHTMLRect)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    static CComPtr<IHTMLRect> Of(const RECT& rc, const std::shared_ptr<CFakeCallLog>& log);

    STDMETHOD(get_left)(LONG* p) override;
    STDMETHOD(get_top)(LONG* p) override;
    STDMETHOD(get_right)(LONG* p) override;
    STDMETHOD(get_bottom)(LONG* p) override;

    RECT m_rc = {};
};

class ATL_NO_VTABLE CFakeHtmlStyle
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLStyleStubs<CFakeHtmlStyle, IDispatchImpl<IHTMLStyle, &IID_IHTMLStyle, &kLibidMshtml, 4, 0>>,
      public IHTMLStyle3Stubs<CFakeHtmlStyle, IDispatchImpl<IHTMLStyle3, &kIidHTMLStyle3, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlStyle)
        COM_INTERFACE_ENTRY(IHTMLStyle)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLStyle)
        COM_INTERFACE_ENTRY_IID(kIidHTMLStyle3, IHTMLStyle3)
    END_COM_MAP()

    static CComPtr<IHTMLStyle> Of(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                  const std::shared_ptr<CFakeCallLog>& log);

    // The zoom reads as the text put or given (a number read as such stays a number: fake-zoom="#1.5").
    STDMETHOD(get_zoom)(VARIANT* p) override;
    STDMETHOD(put_zoom)(VARIANT v) override;
    // The filter reads as fake-filter (empty without one); a put is logged and kept there
    // (FakeHtmlStyleFilter.cpp).
    STDMETHOD(get_filter)(BSTR* p) override;
    STDMETHOD(put_filter)(BSTR v) override;

    std::shared_ptr<CHtmlTree> m_tree;
    HtmlNode* m_node = nullptr;
};

// A text node: nothing but its name and its neighbours.
class ATL_NO_VTABLE CFakeHtmlTextNode
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLDOMNodeStubs<CFakeHtmlTextNode, IDispatchImpl<IHTMLDOMNode, &IID_IHTMLDOMNode, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlTextNode)
        COM_INTERFACE_ENTRY(IHTMLDOMNode)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(get_nodeName)(BSTR* p) override;
    STDMETHOD(get_previousSibling)(IHTMLDOMNode** p) override;

    std::shared_ptr<CHtmlTree> m_tree;
    HtmlNode* m_node = nullptr;
};

// The node object of any node of a page (elements as CFakeHtmlElement, text as CFakeHtmlTextNode).
CComPtr<IHTMLDOMNode> FakeNodeFor(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                  const std::shared_ptr<CFakeCallLog>& log);

class ATL_NO_VTABLE CFakeHtmlEvent
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLEventObjStubs<CFakeHtmlEvent, IDispatchImpl<IHTMLEventObj, &IID_IHTMLEventObj, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlEvent)
        COM_INTERFACE_ENTRY(IHTMLEventObj)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    static CComPtr<IHTMLEventObj> Of(const std::map<std::wstring, CComVariant>& values,
                                     const std::shared_ptr<CFakeCallLog>& log);

    // Named values answer by name (logged "IHTMLEventObj.GetIDsOfNames name", "IHTMLEventObj.get name").
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    std::map<std::wstring, CComVariant> m_values;

    // ---- what user actions put in an event (FakeHtmlEventProps.cpp): the same named values read
    // through the interface: srcElement, altKey, ctrlKey, shiftKey, keyCode, button, clientX,
    // clientY, screenX, screenY, type; returnValue and cancelBubble keep what a handler puts.
    STDMETHOD(get_srcElement)(IHTMLElement** p) override;
    STDMETHOD(get_altKey)(VARIANT_BOOL* p) override;
    STDMETHOD(get_ctrlKey)(VARIANT_BOOL* p) override;
    STDMETHOD(get_shiftKey)(VARIANT_BOOL* p) override;
    STDMETHOD(get_keyCode)(LONG* p) override;
    STDMETHOD(put_keyCode)(LONG v) override;
    STDMETHOD(get_button)(LONG* p) override;
    STDMETHOD(get_clientX)(LONG* p) override;
    STDMETHOD(get_clientY)(LONG* p) override;
    STDMETHOD(get_screenX)(LONG* p) override;
    STDMETHOD(get_screenY)(LONG* p) override;
    STDMETHOD(get_type)(BSTR* p) override;
    STDMETHOD(get_returnValue)(VARIANT* p) override;
    STDMETHOD(put_returnValue)(VARIANT v) override;
    STDMETHOD(get_cancelBubble)(VARIANT_BOOL* p) override;
    STDMETHOD(put_cancelBubble)(VARIANT_BOOL v) override;

private:
    HRESULT Flag(LPCWSTR name, VARIANT_BOOL* p);
    HRESULT Number(LPCWSTR name, LONG* p);
};

// "a,b,c" as numbers; false when the attribute is missing or has fewer than count numbers.
bool FakeNumbers(const HtmlNode* node, LPCWSTR attribute, size_t count, LONG* out);

} // namespace testkit
