// The document-host UI handler of the feed reader's web-browser controls: no context menu, a flat
// dialog-like page, the host's own drop target. Pages and lists derive their handlers from it.
#pragma once

#include <atlbase.h>
#include <atlhost.h>

class CWebBrowserUIHandler : public IDocHostUIHandlerDispatch
{
public:
    // flat, no border, activated by a click on the client area only, themed
    enum { kHostInfoFlags = 0x40205 };

    CWebBrowserUIHandler() {}
    virtual ~CWebBrowserUIHandler() {}
    CWebBrowserUIHandler(const CWebBrowserUIHandler&) = delete;
    CWebBrowserUIHandler& operator=(const CWebBrowserUIHandler&) = delete;

    int SetOwner(HWND hWndOwner, UINT nID)
    {
        m_hWndOwner = hWndOwner;
        m_nID = nID;
        return 1;
    }
    HWND GetOwner() const { return m_hWndOwner; }
    UINT GetOwnerID() const { return m_nID; }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    // IDocHostUIHandlerDispatch
    STDMETHOD(ShowContextMenu)(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved, IDispatch* pdispReserved,
                               HRESULT* dwRetVal) override;
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
    STDMETHOD(ShowUI)(DWORD dwID, IUnknown* pActiveObject, IUnknown* pCommandTarget, IUnknown* pFrame, IUnknown* pDoc,
                      HRESULT* dwRetVal) override;
    STDMETHOD(HideUI)() override;
    STDMETHOD(UpdateUI)() override;
    STDMETHOD(EnableModeless)(VARIANT_BOOL fEnable) override;
    STDMETHOD(OnDocWindowActivate)(VARIANT_BOOL fActivate) override;
    STDMETHOD(OnFrameWindowActivate)(VARIANT_BOOL fActivate) override;
    STDMETHOD(ResizeBorder)(long left, long top, long right, long bottom, IUnknown* pUIWindow,
                            VARIANT_BOOL fFrameWindow) override;
    STDMETHOD(TranslateAccelerator)(DWORD_PTR hWnd, DWORD nMessage, DWORD_PTR wParam, DWORD_PTR lParam,
                                    BSTR bstrGuidCmdGroup, DWORD nCmdID, HRESULT* dwRetVal) override;
    STDMETHOD(GetOptionKeyPath)(BSTR* pbstrKey, DWORD dw) override;
    STDMETHOD(GetDropTarget)(IUnknown* pDropTarget, IUnknown** ppDropTarget) override;
    STDMETHOD(GetExternal)(IDispatch** ppDispatch) override;
    STDMETHOD(TranslateUrl)(DWORD dwTranslate, BSTR bstrURLIn, BSTR* pbstrURLOut) override;
    STDMETHOD(FilterDataObject)(IUnknown* pDO, IUnknown** ppDORet) override;

protected:
    LONG m_cRef = 1;
    HWND m_hWndOwner = NULL;
    UINT m_nID = 0;
};
