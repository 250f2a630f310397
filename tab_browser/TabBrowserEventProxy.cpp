/*
 * Relays the events of one browser control to whoever is connected to this object. SetSource
 * subscribes to the control's DWebBrowserEvents2, and each handler then calls the matching Fire_
 * method. Handlers whose event carries a dispatch pointer first run it through Substitute, so
 * listeners see the substitute where the control named itself.
 */
#include "TabBrowserEventProxy.h"

// IDispEventSimpleImpl reads no type library, so these tables tell ATL how to call the handlers.
// The types must follow the handler's parameters in order: here a dispatch pointer, five variants
// and the Cancel flag, seven in all.
_ATL_FUNC_INFO CTabBrowserEventProxy::kBeforeNavigate2Info = {
    CC_STDCALL, VT_EMPTY, 7,
    { VT_DISPATCH, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF,
      VT_VARIANT | VT_BYREF, VT_BOOL | VT_BYREF } };
_ATL_FUNC_INFO CTabBrowserEventProxy::kDispUrlInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CTabBrowserEventProxy::kNavigateErrorInfo = {
    CC_STDCALL, VT_EMPTY, 5,
    { VT_DISPATCH, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_BOOL | VT_BYREF } };
_ATL_FUNC_INFO CTabBrowserEventProxy::kTwoLongsInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_I4 } };
_ATL_FUNC_INFO CTabBrowserEventProxy::kOneBstrInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_BSTR } };

CTabBrowserEventProxy::CTabBrowserEventProxy() : m_advised(false)
{
}

CTabBrowserEventProxy::~CTabBrowserEventProxy()
{
    // Unsubscribes while the object is still whole, since the control can call the sink until the
    // unadvise.
    SetSource(NULL);
    m_spSubstitute.Release();
}

STDMETHODIMP CTabBrowserEventProxy::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
        *ppv = static_cast<IConnectionPointContainer*>(this);
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

void CTabBrowserEventProxy::SetSource(IUnknown* pUnk)
{
    if (m_spSource) {
        // The unadvise needs the source pointer, so it comes before the release. After a failed
        // advise m_advised is false and this step is skipped.
        if (m_advised)
            DispEventUnadvise(m_spSource, &DIID_DWebBrowserEvents2);
        m_advised = false;
        m_spSource.Release();
    }
    if (pUnk == NULL)
        return;
    pUnk->QueryInterface(IID_IWebBrowser2, (void**)&m_spSource);
    if (m_spSource && SUCCEEDED(DispEventAdvise(m_spSource, &DIID_DWebBrowserEvents2)))
        m_advised = true;
}

void CTabBrowserEventProxy::SetSubstitute(IDispatch* pDisp)
{
    m_spSubstitute = pDisp;
}

// The source control itself is replaced; frames inside its page keep their own.
IDispatch* CTabBrowserEventProxy::Substitute(IDispatch* pDisp) const
{
    // Compares plain pointers: with the control at A and a frame at B, A is exchanged and B passes
    // through. The result carries no added reference.
    if (pDisp != NULL && m_spSource && pDisp == static_cast<IDispatch*>(m_spSource.p))
        return m_spSubstitute;
    return pDisp;
}

void __stdcall CTabBrowserEventProxy::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags,
                                                        VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers,
                                                        VARIANT_BOOL* Cancel)
{
    // Cancel goes on as the same pointer, so a value written through it reaches the event's
    // sender.
    Fire_BeforeNavigate2(Substitute(pDisp), URL, Flags, TargetFrameName, PostData, Headers, Cancel);
}

void __stdcall CTabBrowserEventProxy::OnDocumentComplete(IDispatch* pDisp, VARIANT* URL)
{
    Fire_DocumentComplete(Substitute(pDisp), URL);
}

void __stdcall CTabBrowserEventProxy::OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL)
{
    Fire_NavigateComplete2(Substitute(pDisp), URL);
}

void __stdcall CTabBrowserEventProxy::OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* Frame,
                                                      VARIANT* StatusCode, VARIANT_BOOL* Cancel)
{
    Fire_NavigateError(Substitute(pDisp), URL, Frame, StatusCode, Cancel);
}

void __stdcall CTabBrowserEventProxy::OnProgressChange(long Progress, long ProgressMax)
{
    Fire_ProgressChange(Progress, ProgressMax);
}

void __stdcall CTabBrowserEventProxy::OnStatusTextChange(BSTR Text)
{
    Fire_StatusTextChange(Text);
}

void __stdcall CTabBrowserEventProxy::OnTitleChange(BSTR Text)
{
    Fire_TitleChange(Text);
}
