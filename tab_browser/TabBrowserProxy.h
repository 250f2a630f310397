// Stands for the active tab's web-browser control towards code that expects one browser (hosted
// Internet Explorer tool bars, callers of the plugin's SID_SWebBrowserApp service): its calls go to
// the active tab's control, and its connection points deliver that control's events.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <exdisp.h>
#include <servprov.h>

#include "TabBrowserEventProxy.h"

// Combines a forwarding IWebBrowser2 with a separate event object, so that callers can keep one
// pointer while the control behind it changes. SetBrowser is the switch: it replaces m_spBrowser,
// which serves the calls, and hands a new control to m_eventProxy, which serves the listeners.
// Neither this class nor its event member counts references, so its owner alone decides how long
// both live. Pointers gained through QueryInterface may be the control's own, and those do not
// follow a later switch.
class CTabBrowserProxy : public IServiceProvider, public IWebBrowser2
{
public:
    CTabBrowserProxy();
    virtual ~CTabBrowserProxy();

    // The active tab's control, or NULL to let it go.
    HRESULT SetBrowser(IUnknown* pUnk);
    // Not AddRef'ed for the caller and NULL without a control. A caller that keeps it beyond the
    // next SetBrowser needs its own reference.
    IWebBrowser2* GetBrowser() const { return m_spBrowser; }
    // Refers to a member, so it is valid only as long as the proxy itself.
    CTabBrowserEventProxy& GetEventProxy() { return m_eventProxy; }

    // IUnknown: a member of the frame, never counted.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    // The constants 2 and 1 only look like a live count: pairs of calls have no effect, and a
    // missing Release leaks nothing here.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    // Since it never reaches 0, holding a reference does not keep the proxy alive. Holders must
    // let go before the owner is destroyed.
    STDMETHOD_(ULONG, Release)() override { return 1; }

    // IServiceProvider
    STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppv) override;

    // IDispatch, IWebBrowser, IWebBrowserApp, IWebBrowser2: each goes to the held control; without
    // one, E_FAIL.
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    // Takes ids obtained from GetIDsOfNames of the same held control.
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    // The interface methods are pure virtual, so each needs a body here; leaving one out would
    // make the class abstract and it could no longer be created.
    STDMETHOD(GoBack)() override;
    STDMETHOD(GoForward)() override;
    STDMETHOD(GoHome)() override;
    STDMETHOD(GoSearch)() override;
    STDMETHOD(Navigate)(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers) override;
    STDMETHOD(Refresh)() override;
    STDMETHOD(Refresh2)(VARIANT* Level) override;
    STDMETHOD(Stop)() override;
    STDMETHOD(get_Application)(IDispatch** ppDisp) override;
    STDMETHOD(get_Parent)(IDispatch** ppDisp) override;
    STDMETHOD(get_Container)(IDispatch** ppDisp) override;
    STDMETHOD(get_Document)(IDispatch** ppDisp) override;
    STDMETHOD(get_TopLevelContainer)(VARIANT_BOOL* pBool) override;
    STDMETHOD(get_Type)(BSTR* Type) override;
    STDMETHOD(get_Left)(LONG* pl) override;
    STDMETHOD(put_Left)(LONG Left) override;
    STDMETHOD(get_Top)(LONG* pl) override;
    STDMETHOD(put_Top)(LONG Top) override;
    STDMETHOD(get_Width)(LONG* pl) override;
    STDMETHOD(put_Width)(LONG Width) override;
    STDMETHOD(get_Height)(LONG* pl) override;
    STDMETHOD(put_Height)(LONG Height) override;
    STDMETHOD(get_LocationName)(BSTR* LocationName) override;
    STDMETHOD(get_LocationURL)(BSTR* LocationURL) override;
    STDMETHOD(get_Busy)(VARIANT_BOOL* pBool) override;
    // From here on come the methods that IWebBrowserApp adds to IWebBrowser.
    STDMETHOD(Quit)() override;
    STDMETHOD(ClientToWindow)(int* pcx, int* pcy) override;
    STDMETHOD(PutProperty)(BSTR Property, VARIANT vtValue) override;
    STDMETHOD(GetProperty)(BSTR Property, VARIANT* pvtValue) override;
    STDMETHOD(get_Name)(BSTR* Name) override;
    STDMETHOD(get_HWND)(SHANDLE_PTR* pHWND) override;
    STDMETHOD(get_FullName)(BSTR* FullName) override;
    STDMETHOD(get_Path)(BSTR* Path) override;
    STDMETHOD(get_Visible)(VARIANT_BOOL* pBool) override;
    STDMETHOD(put_Visible)(VARIANT_BOOL Value) override;
    STDMETHOD(get_StatusBar)(VARIANT_BOOL* pBool) override;
    STDMETHOD(put_StatusBar)(VARIANT_BOOL Value) override;
    STDMETHOD(get_StatusText)(BSTR* StatusText) override;
    STDMETHOD(put_StatusText)(BSTR StatusText) override;
    STDMETHOD(get_ToolBar)(int* Value) override;
    STDMETHOD(put_ToolBar)(int Value) override;
    STDMETHOD(get_MenuBar)(VARIANT_BOOL* Value) override;
    STDMETHOD(put_MenuBar)(VARIANT_BOOL Value) override;
    STDMETHOD(get_FullScreen)(VARIANT_BOOL* pbFullScreen) override;
    STDMETHOD(put_FullScreen)(VARIANT_BOOL bFullScreen) override;
    // From here on come the methods that IWebBrowser2 adds to IWebBrowserApp.
    STDMETHOD(Navigate2)(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers) override;
    STDMETHOD(QueryStatusWB)(OLECMDID cmdID, OLECMDF* pcmdf) override;
    STDMETHOD(ExecWB)(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) override;
    STDMETHOD(ShowBrowserBar)(VARIANT* pvaClsid, VARIANT* pvarShow, VARIANT* pvarSize) override;
    // A snapshot of one control; use the event connection points to follow loading across changes
    // of control.
    STDMETHOD(get_ReadyState)(READYSTATE* plReadyState) override;
    STDMETHOD(get_Offline)(VARIANT_BOOL* pbOffline) override;
    STDMETHOD(put_Offline)(VARIANT_BOOL bOffline) override;
    STDMETHOD(get_Silent)(VARIANT_BOOL* pbSilent) override;
    STDMETHOD(put_Silent)(VARIANT_BOOL bSilent) override;
    STDMETHOD(get_RegisterAsBrowser)(VARIANT_BOOL* pbRegister) override;
    STDMETHOD(put_RegisterAsBrowser)(VARIANT_BOOL bRegister) override;
    STDMETHOD(get_RegisterAsDropTarget)(VARIANT_BOOL* pbRegister) override;
    STDMETHOD(put_RegisterAsDropTarget)(VARIANT_BOOL bRegister) override;
    STDMETHOD(get_TheaterMode)(VARIANT_BOOL* pbRegister) override;
    STDMETHOD(put_TheaterMode)(VARIANT_BOOL bRegister) override;
    STDMETHOD(get_AddressBar)(VARIANT_BOOL* Value) override;
    STDMETHOD(put_AddressBar)(VARIANT_BOOL Value) override;
    STDMETHOD(get_Resizable)(VARIANT_BOOL* Value) override;
    STDMETHOD(put_Resizable)(VARIANT_BOOL Value) override;

private:
    // Owning reference to the control that serves the calls; empty until SetBrowser succeeds, and
    // each forwarding method tests it first.
    CComPtr<IWebBrowser2> m_spBrowser;
    // Declared after m_spBrowser and therefore destroyed before it. It keeps its own reference to
    // the control and a pointer back to this object, which the destructor clears.
    CTabBrowserEventProxy m_eventProxy;
};
