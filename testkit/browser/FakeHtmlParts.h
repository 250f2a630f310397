#pragma once
// The parts of particular elements of a fake page, each answering its own interface and every
// other interface as its element (so the element stays one object): anchors and areas with their
// absolute addresses, maps with their areas, the body with its load handlers, and plug-ins
// (OBJECT, EMBED) with a real child window and a view that paints one colour. Also the handler
// values elements answer ("onclick" ...), and the script function a fixture's handler attribute
// stands for.
#include <atlbase.h>
#include <atlcom.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeActionStubs.h"
#include "FakeCallLog.h"
#include "FakeComObject.h"
#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakeStubs.h"
#include "HtmlTree.h"

namespace testkit {

// What every plug-in element paints, and the class of its window unless the fixture names one
// (fake-window-class="...").
const COLORREF kFakePluginColour = RGB(0xC0, 0x30, 0xA0);
extern const wchar_t kFakePluginClass[];

// The handler an element answers: the one put, else a script function when the fixture has the
// attribute, else null.
CComVariant FakeHandlerOf(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node, const std::wstring& name,
                          const std::shared_ptr<CFakeCallLog>& log);
void FakePutHandler(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node, const std::wstring& name, const VARIANT& v);
// The element's address made absolute against its page's address (as written without a page).
std::wstring FakeAbsoluteHref(const std::shared_ptr<CHtmlTree>& tree, const HtmlNode* node);
// The plug-in element's window, made on first use as a child of the page's window.
HWND FakePluginWindow(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node);

// A handler written in the fixture: calling it only logs "script:<handler> <TAG>"; no script runs.
class ATL_NO_VTABLE CFakeScriptFunction : public CComObjectRootEx<CComSingleThreadModel>,
                                          public CFakeObjectBase,
                                          public IDispatch
{
public:
    BEGIN_COM_MAP(CFakeScriptFunction)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    std::wstring m_name;
};

// What parts share: their element, its tree and node.
class CFakePartBase : public CFakeObjectBase
{
public:
    CComPtr<IUnknown> m_spElement;  // NULL: the part is an object of its own
    std::shared_ptr<CHtmlTree> m_tree;
    HtmlNode* m_node = nullptr;

protected:
    // Each logs its member first. The node's attribute, NULL when it has none.
    HRESULT LoggedAttribute(const wchar_t* member, const wchar_t* name, BSTR* p);
    // The link's address made whole against the page's; NULL when the node has none.
    HRESULT LoggedHref(const wchar_t* member, BSTR* p);
    // The node's handler of an event, and a new one put in its place (logged with its VARTYPE).
    HRESULT LoggedHandler(const wchar_t* member, const wchar_t* event, VARIANT* p);
    HRESULT LoggedPutHandler(const wchar_t* member, const wchar_t* event, VARIANT v);
};

// A part's COM object: its own interfaces from its map, the rest from the element.
template <class Base>
class CFakePartObject : public CComObject<Base>
{
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) throw() override
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        if (!InlineIsEqualUnknown(iid) && this->m_log->IsWithheld(iid)) return E_NOINTERFACE;
        if (this->m_spElement != NULL && !Base::Answers(iid)) return this->m_spElement->QueryInterface(iid, ppv);
        return CComObject<Base>::QueryInterface(iid, ppv);
    }

    static CComPtr<IUnknown> New(IUnknown* element, const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                 const std::shared_ptr<CFakeCallLog>& log, Base** ppObject = nullptr)
    {
        auto* object = new CFakePartObject<Base>();
        if (ppObject != nullptr) *ppObject = object;
        if (log) object->m_log = log;
        CComPtr<IUnknown> keeper = object->GetUnknown();
        object->m_spElement = element;
        object->m_tree = tree;
        object->m_node = node;
        object->FinalConstruct();
        return keeper;
    }
};

class ATL_NO_VTABLE CFakeHtmlAnchor
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakePartBase,
      public IHTMLAnchorElementStubs<CFakeHtmlAnchor,
                                     IDispatchImpl<IHTMLAnchorElement, &IID_IHTMLAnchorElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlAnchor)
        COM_INTERFACE_ENTRY(IHTMLAnchorElement)
    END_COM_MAP()
    static bool Answers(REFIID iid) { return InlineIsEqualGUID(iid, IID_IHTMLAnchorElement); }

    STDMETHOD(get_href)(BSTR* p) override;  // absolute
    STDMETHOD(get_target)(BSTR* p) override;
    STDMETHOD(get_name)(BSTR* p) override;
    STDMETHOD(get_rel)(BSTR* p) override;
};

class ATL_NO_VTABLE CFakeHtmlArea
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakePartBase,
      public IHTMLAreaElementStubs<CFakeHtmlArea,
                                   IDispatchImpl<IHTMLAreaElement, &IID_IHTMLAreaElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlArea)
        COM_INTERFACE_ENTRY(IHTMLAreaElement)
    END_COM_MAP()
    static bool Answers(REFIID iid) { return InlineIsEqualGUID(iid, IID_IHTMLAreaElement); }

    STDMETHOD(get_href)(BSTR* p) override;  // absolute
    STDMETHOD(get_shape)(BSTR* p) override;
    STDMETHOD(get_coords)(BSTR* p) override;
    STDMETHOD(get_alt)(BSTR* p) override;
    STDMETHOD(get_target)(BSTR* p) override;
};

class ATL_NO_VTABLE CFakeHtmlMap
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakePartBase,
      public IHTMLMapElementStubs<CFakeHtmlMap, IDispatchImpl<IHTMLMapElement, &IID_IHTMLMapElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlMap)
        COM_INTERFACE_ENTRY(IHTMLMapElement)
    END_COM_MAP()
    static bool Answers(REFIID iid) { return InlineIsEqualGUID(iid, IID_IHTMLMapElement); }

    STDMETHOD(get_name)(BSTR* p) override;
    STDMETHOD(get_areas)(IHTMLAreasCollection** p) override;  // the AREA elements inside, in order
};

// The areas of a map: by index, or by id or name.
class ATL_NO_VTABLE CFakeAreasCollection
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakePartBase,
      public IHTMLAreasCollectionStubs<CFakeAreasCollection, IDispatchImpl<IHTMLAreasCollection,
                                                                           &IID_IHTMLAreasCollection, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeAreasCollection)
        COM_INTERFACE_ENTRY(IHTMLAreasCollection)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    static bool Answers(REFIID) { return true; }

    STDMETHOD(get_length)(LONG* p) override;
    STDMETHOD(item)(VARIANT name, VARIANT index, IDispatch** pdisp) override;

    std::vector<HtmlNode*> m_areas;
};

class ATL_NO_VTABLE CFakeHtmlBody
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakePartBase,
      public IHTMLBodyElementStubs<CFakeHtmlBody,
                                   IDispatchImpl<IHTMLBodyElement, &IID_IHTMLBodyElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlBody)
        COM_INTERFACE_ENTRY(IHTMLBodyElement)
    END_COM_MAP()
    static bool Answers(REFIID iid) { return InlineIsEqualGUID(iid, IID_IHTMLBodyElement); }

    // Logged "IHTMLBodyElement.put_onunload <VT>"; the page's unload calls what is there.
    STDMETHOD(get_onunload)(VARIANT* p) override;
    STDMETHOD(put_onunload)(VARIANT v) override;
    STDMETHOD(get_onload)(VARIANT* p) override;
    STDMETHOD(put_onload)(VARIANT v) override;
};

class ATL_NO_VTABLE CFakeHtmlObject
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakePartBase,
      public IHTMLObjectElementStubs<CFakeHtmlObject,
                                     IDispatchImpl<IHTMLObjectElement, &IID_IHTMLObjectElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlObject)
        COM_INTERFACE_ENTRY(IHTMLObjectElement)
    END_COM_MAP()
    static bool Answers(REFIID iid) { return InlineIsEqualGUID(iid, IID_IHTMLObjectElement); }

    // The plug-in itself: an object of its own with the element's window and view.
    STDMETHOD(get_object)(IDispatch** p) override;
};

class ATL_NO_VTABLE CFakeHtmlEmbed
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakePartBase,
      public IHTMLEmbedElementStubs<CFakeHtmlEmbed,
                                    IDispatchImpl<IHTMLEmbedElement, &IID_IHTMLEmbedElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlEmbed)
        COM_INTERFACE_ENTRY(IHTMLEmbedElement)
    END_COM_MAP()
    static bool Answers(REFIID iid) { return InlineIsEqualGUID(iid, IID_IHTMLEmbedElement); }
};

// A plug-in's window and view: as a part of its element, or as the plug-in object itself.
class ATL_NO_VTABLE CFakePlugin : public CComObjectRootEx<CComSingleThreadModel>,
                                  public CFakePartBase,
                                  public IDispatch,
                                  public IOleWindow,
                                  public IViewObject2Stubs<CFakePlugin>
{
public:
    BEGIN_COM_MAP(CFakePlugin)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY(IViewObject2)
        COM_INTERFACE_ENTRY_IID(IID_IViewObject, IViewObject2)
    END_COM_MAP()
    static bool Answers(REFIID iid)
    {
        return InlineIsEqualGUID(iid, IID_IOleWindow) || InlineIsEqualGUID(iid, IID_IViewObject) ||
               InlineIsEqualGUID(iid, IID_IViewObject2);
    }

    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
    // The element's window (FakePluginWindow), logged "IOleWindow.GetWindow <TAG>".
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;
    // Fills the bounds with kFakePluginColour, logged "IViewObject.Draw <TAG>".
    STDMETHOD(Draw)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                    HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds,
                    WINBOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR dwContinue), ULONG_PTR dwContinue) override;
};

} // namespace testkit
