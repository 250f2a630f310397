// The event side of the browser proxy: it listens to one tab's control and fires the same events
// from its own connection points, with the proxy in place of the tab's control.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <exdisp.h>
#include <exdispid.h>

#include "ProxyDWebBrowserEvents.h"
#include "ProxyDWebBrowserEvents2.h"

// Joins three ATL roles in one object. The sink map routes the control's events by DISPID to the
// On handlers, described by the function tables among the private members. The handlers fire
// through the CProxy bases, and the connection point map lets listeners connect for either event
// interface. SetSource picks the control and SetSubstitute the object shown in its place; neither
// touches the list of connected listeners.
class CTabBrowserEventProxy
    : public CProxyDWebBrowserEvents<CTabBrowserEventProxy>
    , public CProxyDWebBrowserEvents2<CTabBrowserEventProxy>
    , public IConnectionPointContainerImpl<CTabBrowserEventProxy>
    , public IDispEventSimpleImpl<0, CTabBrowserEventProxy, &DIID_DWebBrowserEvents2>
{
public:
    CTabBrowserEventProxy();
    virtual ~CTabBrowserEventProxy();

    BEGIN_CONNECTION_POINT_MAP(CTabBrowserEventProxy)
        CONNECTION_POINT_ENTRY(DIID_DWebBrowserEvents)
        CONNECTION_POINT_ENTRY(DIID_DWebBrowserEvents2)
    END_CONNECTION_POINT_MAP()

    BEGIN_SINK_MAP(CTabBrowserEventProxy)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &kBeforeNavigate2Info)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, &kDispUrlInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispUrlInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_NAVIGATEERROR, OnNavigateError, &kNavigateErrorInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange, &kTwoLongsInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_STATUSTEXTCHANGE, OnStatusTextChange, &kOneBstrInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_TITLECHANGE, OnTitleChange, &kOneBstrInfo)
    END_SINK_MAP()

    // IUnknown of the container and the connection points: a member of the proxy, never counted.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv);
    STDMETHOD_(ULONG, AddRef)() { return 2; }
    // Never returns 0 and never deletes, so listeners must let go before the owner destroys the
    // object.
    STDMETHOD_(ULONG, Release)() { return 1; }
    // ATL calls this pair around changes to the connection list. Being empty, they give no
    // locking, so use has to stay on one thread.
    void Lock() {}
    void Unlock() {}

    void SetSource(IUnknown* pUnk);
    void SetSubstitute(IDispatch* pDisp);
    // The pointer is not AddRef'ed for the caller; it is NULL when no source is held.
    IWebBrowser2* GetSource() const { return m_spSource; }

    // Virtual, so a derived class can step in before an event is fired.
    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                                             VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* Cancel);
    virtual void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* Frame, VARIANT* StatusCode,
                                           VARIANT_BOOL* Cancel);
    virtual void __stdcall OnProgressChange(long Progress, long ProgressMax);
    virtual void __stdcall OnStatusTextChange(BSTR Text);
    virtual void __stdcall OnTitleChange(BSTR Text);

private:
    IDispatch* Substitute(IDispatch* pDisp) const;

    static _ATL_FUNC_INFO kBeforeNavigate2Info;
    static _ATL_FUNC_INFO kDispUrlInfo;
    static _ATL_FUNC_INFO kNavigateErrorInfo;
    static _ATL_FUNC_INFO kTwoLongsInfo;
    static _ATL_FUNC_INFO kOneBstrInfo;

    // A reference of its own, so the unadvise still works after the owner has dropped the control.
    CComPtr<IWebBrowser2> m_spSource;
    // May point back at the owning proxy, whose fixed counts keep this from becoming a cycle.
    CComPtr<IDispatch> m_spSubstitute;
    // True only between a successful advise and its unadvise.
    bool m_advised;
};
