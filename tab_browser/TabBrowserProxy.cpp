/*
 * Implements a browser object that has no page of its own and forwards to the control taken by
 * SetBrowser. IWebBrowser2 and IDispatch calls hand their arguments to m_spBrowser and return its
 * result. QueryInterface and QueryService decide what a caller gets to hold: the browser
 * interfaces, IServiceProvider and the connection points come from this side, other interfaces
 * straight from the control. Events travel the other way, from the control through m_eventProxy to
 * the listeners. Page, size and property state stays in the control, so the same question can get
 * a different answer once SetBrowser installs another one.
 */
#include "TabBrowserProxy.h"

namespace {

// The two service ids that QueryService answers through this object's own QueryInterface instead
// of asking the control's service provider.
const GUID kSidWebBrowserApp = { 0x0002DF05, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
const GUID kSidShellBrowser = { 0x000214E2, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

} // namespace

CTabBrowserProxy::CTabBrowserProxy()
{
    // The same cast as in QueryInterface, so the sender named in an event equals the pointer a
    // caller got by asking for IWebBrowser2. Storing it adds no real reference, because AddRef
    // here does not count.
    m_eventProxy.SetSubstitute(static_cast<IWebBrowser2*>(this));
}

CTabBrowserProxy::~CTabBrowserProxy()
{
    // Takes the back pointer out of the event proxy while this object is still whole.
    m_eventProxy.SetSubstitute(NULL);
    m_spBrowser.Release();
    // The event proxy holds its own reference to the control, so it can still unadvise although
    // m_spBrowser has been released just before.
    m_eventProxy.SetSource(NULL);
}

// Takes its own reference through QueryInterface, so any object that offers IWebBrowser2 will do.
// The event proxy then queries the same control again and keeps a second, independent reference.
HRESULT CTabBrowserProxy::SetBrowser(IUnknown* pUnk)
{
    // CComPtr's address operator expects an empty pointer, so the old control has to go before the
    // query below writes into it.
    m_spBrowser.Release();
    if (pUnk == NULL)
        return S_OK;
    const HRESULT hr = pUnk->QueryInterface(IID_IWebBrowser2, (void**)&m_spBrowser);
    // The events follow the control; an object that is no browser leaves both empty.
    m_eventProxy.SetSource(m_spBrowser);
    // A failed query is reported but not rolled back: the previous control is already gone, and
    // forwarded calls give E_FAIL until a later call succeeds.
    return hr;
}

// The order matters: interfaces that must lead back to this object are picked out first, and only
// the rest reaches the control. Adding an interface to the proxy means adding a case above that
// hand-over, or callers will get the control's version and bypass the proxy.
STDMETHODIMP CTabBrowserProxy::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    // IWebBrowser2 derives from IWebBrowserApp, which derives from IWebBrowser, so one pointer
    // serves all three.
    if (riid == IID_IWebBrowser2 || riid == IID_IWebBrowserApp || riid == IID_IWebBrowser) {
        *ppv = static_cast<IWebBrowser2*>(this);
        // No AddRef is needed, as the counts of this object are fixed.
        return S_OK;
    }
    // A separate base class with its own vtable, so it needs its own cast; the IWebBrowser2
    // pointer would not do.
    if (riid == IID_IServiceProvider) {
        *ppv = static_cast<IServiceProvider*>(this);
        return S_OK;
    }
    // Listeners thus connect to the event proxy and not to one control, and they stay connected
    // when SetBrowser changes the source.
    if (riid == IID_IConnectionPointContainer)
        return m_eventProxy.QueryInterface(riid, ppv);
    // Everything else is the control's; without one there is nothing to hand out.
    if (!m_spBrowser)
        return E_NOINTERFACE;
    // Such a pointer is counted by the control and belongs to it: after a change of control it
    // still leads to the old one, and the caller has to ask again.
    const HRESULT hr = m_spBrowser->QueryInterface(riid, ppv);
    // S_FALSE passes the SUCCEEDED test, so a caller could go on to use a NULL pointer. It is
    // turned into a clear answer: S_OK if a pointer was stored, E_NOINTERFACE if not. Other
    // results pass unchanged.
    if (hr == S_FALSE)
        return *ppv != NULL ? S_OK : E_NOINTERFACE;
    return hr;
}

// Lets a caller that looks for the hosting browser find the proxy. A null ppv gives E_UNEXPECTED
// here, whereas QueryInterface gives E_POINTER.
STDMETHODIMP CTabBrowserProxy::QueryService(REFGUID guidService, REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_UNEXPECTED;
    *ppv = NULL;
    // Works without a control too: asking either id for IID_IWebBrowser2 returns this object. An
    // interface the proxy does not claim still falls through to the control inside QueryInterface.
    if (guidService == kSidWebBrowserApp || guidService == kSidShellBrowser)
        return QueryInterface(riid, ppv);
    if (!m_spBrowser)
        return E_NOINTERFACE;
    // Holds the control's provider only for this call; the smart pointer releases it on return.
    CComQIPtr<IServiceProvider> spProvider(m_spBrowser);
    if (!spProvider)
        return E_NOINTERFACE;
    return spProvider->QueryService(guidService, riid, ppv);
}

// The pattern of the forwarding methods: without a control they return before touching the output
// argument, so callers must check the result and not read pctinfo after a failure.
STDMETHODIMP CTabBrowserProxy::GetTypeInfoCount(UINT* pctinfo)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GetTypeInfoCount(pctinfo);
}

STDMETHODIMP CTabBrowserProxy::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GetTypeInfo(iTInfo, lcid, ppTInfo);
}

// The ids come from the control, which is why Invoke can hand them back to it untranslated.
STDMETHODIMP CTabBrowserProxy::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
}

// Late-bound calls go directly to the control's IDispatch and not through the methods below.
// Behaviour added to one of those methods is therefore not seen by script or other callers that
// use Invoke.
STDMETHODIMP CTabBrowserProxy::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

STDMETHODIMP CTabBrowserProxy::GoBack()
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GoBack();
}

STDMETHODIMP CTabBrowserProxy::GoForward()
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GoForward();
}

STDMETHODIMP CTabBrowserProxy::GoHome()
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GoHome();
}

STDMETHODIMP CTabBrowserProxy::GoSearch()
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GoSearch();
}

// Success only means that the control accepted the request. The outcome arrives later as events
// such as NavigateComplete2, DocumentComplete or NavigateError.
STDMETHODIMP CTabBrowserProxy::Navigate(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->Navigate(URL, Flags, TargetFrameName, PostData, Headers);
}

STDMETHODIMP CTabBrowserProxy::Refresh()
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->Refresh();
}

STDMETHODIMP CTabBrowserProxy::Refresh2(VARIANT* Level)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->Refresh2(Level);
}

STDMETHODIMP CTabBrowserProxy::Stop()
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->Stop();
}

// The object the control returns is passed on as it is. Unlike the first argument of events, it is
// not exchanged for the proxy; the same holds for the parent and container below.
STDMETHODIMP CTabBrowserProxy::get_Application(IDispatch** ppDisp)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Application(ppDisp);
}

STDMETHODIMP CTabBrowserProxy::get_Parent(IDispatch** ppDisp)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Parent(ppDisp);
}

STDMETHODIMP CTabBrowserProxy::get_Container(IDispatch** ppDisp)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Container(ppDisp);
}

// The document belongs to the control held at the time of the call. Code that keeps it must ask
// again after SetBrowser.
STDMETHODIMP CTabBrowserProxy::get_Document(IDispatch** ppDisp)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Document(ppDisp);
}

STDMETHODIMP CTabBrowserProxy::get_TopLevelContainer(VARIANT_BOOL* pBool)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_TopLevelContainer(pBool);
}

STDMETHODIMP CTabBrowserProxy::get_Type(BSTR* Type)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Type(Type);
}

// Position and size are the control's own values, passed both ways without any conversion to the
// frame's coordinates.
STDMETHODIMP CTabBrowserProxy::get_Left(LONG* pl)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Left(pl);
}

STDMETHODIMP CTabBrowserProxy::put_Left(LONG Left)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Left(Left);
}

STDMETHODIMP CTabBrowserProxy::get_Top(LONG* pl)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Top(pl);
}

STDMETHODIMP CTabBrowserProxy::put_Top(LONG Top)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Top(Top);
}

STDMETHODIMP CTabBrowserProxy::get_Width(LONG* pl)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Width(pl);
}

STDMETHODIMP CTabBrowserProxy::put_Width(LONG Width)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Width(Width);
}

STDMETHODIMP CTabBrowserProxy::get_Height(LONG* pl)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Height(pl);
}

STDMETHODIMP CTabBrowserProxy::put_Height(LONG Height)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Height(Height);
}

STDMETHODIMP CTabBrowserProxy::get_LocationName(BSTR* LocationName)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_LocationName(LocationName);
}

STDMETHODIMP CTabBrowserProxy::get_LocationURL(BSTR* LocationURL)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_LocationURL(LocationURL);
}

// With no control, pBool keeps whatever the caller had in it, so E_FAIL must not be read as "not
// busy".
STDMETHODIMP CTabBrowserProxy::get_Busy(VARIANT_BOOL* pBool)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Busy(pBool);
}

// Asks only the held control to quit. m_spBrowser is not cleared here, so later calls still go to
// that control until SetBrowser replaces it.
STDMETHODIMP CTabBrowserProxy::Quit()
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->Quit();
}

STDMETHODIMP CTabBrowserProxy::ClientToWindow(int* pcx, int* pcy)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->ClientToWindow(pcx, pcy);
}

// The property is stored by the control, not by the proxy. A value put while one control is held
// is not carried over, so GetProperty may not find it after a change.
STDMETHODIMP CTabBrowserProxy::PutProperty(BSTR Property, VARIANT vtValue)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->PutProperty(Property, vtValue);
}

STDMETHODIMP CTabBrowserProxy::GetProperty(BSTR Property, VARIANT* pvtValue)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->GetProperty(Property, pvtValue);
}

STDMETHODIMP CTabBrowserProxy::get_Name(BSTR* Name)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Name(Name);
}

STDMETHODIMP CTabBrowserProxy::get_HWND(SHANDLE_PTR* pHWND)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_HWND(pHWND);
}

STDMETHODIMP CTabBrowserProxy::get_FullName(BSTR* FullName)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_FullName(FullName);
}

STDMETHODIMP CTabBrowserProxy::get_Path(BSTR* Path)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Path(Path);
}

STDMETHODIMP CTabBrowserProxy::get_Visible(VARIANT_BOOL* pBool)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Visible(pBool);
}

// Value is passed unconverted, so callers should use VARIANT_TRUE, which is -1, and not the C++
// value 1. This goes for the other VARIANT_BOOL setters as well.
STDMETHODIMP CTabBrowserProxy::put_Visible(VARIANT_BOOL Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Visible(Value);
}

STDMETHODIMP CTabBrowserProxy::get_StatusBar(VARIANT_BOOL* pBool)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_StatusBar(pBool);
}

STDMETHODIMP CTabBrowserProxy::put_StatusBar(VARIANT_BOOL Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_StatusBar(Value);
}

STDMETHODIMP CTabBrowserProxy::get_StatusText(BSTR* StatusText)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_StatusText(StatusText);
}

// Fires nothing itself; listeners hear of a new text only if the control raises StatusTextChange.
STDMETHODIMP CTabBrowserProxy::put_StatusText(BSTR StatusText)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_StatusText(StatusText);
}

// The interface declares this pair with int, unlike the neighbouring VARIANT_BOOL properties, so
// the types must not be made alike.
STDMETHODIMP CTabBrowserProxy::get_ToolBar(int* Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_ToolBar(Value);
}

STDMETHODIMP CTabBrowserProxy::put_ToolBar(int Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_ToolBar(Value);
}

STDMETHODIMP CTabBrowserProxy::get_MenuBar(VARIANT_BOOL* Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_MenuBar(Value);
}

STDMETHODIMP CTabBrowserProxy::put_MenuBar(VARIANT_BOOL Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_MenuBar(Value);
}

STDMETHODIMP CTabBrowserProxy::get_FullScreen(VARIANT_BOOL* pbFullScreen)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_FullScreen(pbFullScreen);
}

STDMETHODIMP CTabBrowserProxy::put_FullScreen(VARIANT_BOOL bFullScreen)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_FullScreen(bFullScreen);
}

// Forwarded on its own and not by way of Navigate, because the URL is a VARIANT here and may hold
// something other than a string.
STDMETHODIMP CTabBrowserProxy::Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->Navigate2(URL, Flags, TargetFrameName, PostData, Headers);
}

STDMETHODIMP CTabBrowserProxy::QueryStatusWB(OLECMDID cmdID, OLECMDF* pcmdf)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->QueryStatusWB(cmdID, pcmdf);
}

// The optional arguments and the result are the control's business; the proxy neither checks nor
// fills pvaIn and pvaOut.
STDMETHODIMP CTabBrowserProxy::ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->ExecWB(cmdID, cmdexecopt, pvaIn, pvaOut);
}

STDMETHODIMP CTabBrowserProxy::ShowBrowserBar(VARIANT* pvaClsid, VARIANT* pvarShow, VARIANT* pvarSize)
{
    // Tool bars that ask for a browser bar are told plainly that the tab browser has none of its own.
    ::MessageBoxW(::GetActiveWindow(), L"ShowBrowserBar", L"IWebBrowser2", MB_OK);
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->ShowBrowserBar(pvaClsid, pvarShow, pvarSize);
}

// Describes the held control at this moment. The state can run backwards, for example from
// READYSTATE_COMPLETE to READYSTATE_LOADING, when SetBrowser moves to a control that is still
// loading.
STDMETHODIMP CTabBrowserProxy::get_ReadyState(READYSTATE* plReadyState)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_ReadyState(plReadyState);
}

STDMETHODIMP CTabBrowserProxy::get_Offline(VARIANT_BOOL* pbOffline)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Offline(pbOffline);
}

STDMETHODIMP CTabBrowserProxy::put_Offline(VARIANT_BOOL bOffline)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Offline(bOffline);
}

STDMETHODIMP CTabBrowserProxy::get_Silent(VARIANT_BOOL* pbSilent)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Silent(pbSilent);
}

// Changes the held control alone. The proxy does not remember the setting or apply it to the next
// control, so whoever wants it everywhere has to set it on each one.
STDMETHODIMP CTabBrowserProxy::put_Silent(VARIANT_BOOL bSilent)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Silent(bSilent);
}

STDMETHODIMP CTabBrowserProxy::get_RegisterAsBrowser(VARIANT_BOOL* pbRegister)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_RegisterAsBrowser(pbRegister);
}

STDMETHODIMP CTabBrowserProxy::put_RegisterAsBrowser(VARIANT_BOOL bRegister)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_RegisterAsBrowser(bRegister);
}

STDMETHODIMP CTabBrowserProxy::get_RegisterAsDropTarget(VARIANT_BOOL* pbRegister)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_RegisterAsDropTarget(pbRegister);
}

STDMETHODIMP CTabBrowserProxy::put_RegisterAsDropTarget(VARIANT_BOOL bRegister)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_RegisterAsDropTarget(bRegister);
}

STDMETHODIMP CTabBrowserProxy::get_TheaterMode(VARIANT_BOOL* pbRegister)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_TheaterMode(pbRegister);
}

STDMETHODIMP CTabBrowserProxy::put_TheaterMode(VARIANT_BOOL bRegister)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_TheaterMode(bRegister);
}

STDMETHODIMP CTabBrowserProxy::get_AddressBar(VARIANT_BOOL* Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_AddressBar(Value);
}

STDMETHODIMP CTabBrowserProxy::put_AddressBar(VARIANT_BOOL Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_AddressBar(Value);
}

STDMETHODIMP CTabBrowserProxy::get_Resizable(VARIANT_BOOL* Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->get_Resizable(Value);
}

// As with the other pairs nothing is cached, so reading the property afterwards gives the
// control's answer, which need not be the value put here.
STDMETHODIMP CTabBrowserProxy::put_Resizable(VARIANT_BOOL Value)
{
    if (!m_spBrowser)
        return E_FAIL;
    return m_spBrowser->put_Resizable(Value);
}
