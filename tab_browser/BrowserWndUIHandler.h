// The document host UI handler of a tab's web-browser control: the host flags the tabs want, and
// the control's own behaviour for everything else (context menu included).
#pragma once

#include <atlbase.h>
#include <atlhost.h>

class CBrowserWndUIHandler : public IDocHostUIHandlerDispatch
{
public:
    // DOCHOSTUIFLAG_NO3DBORDER, OPENNEWWIN, ACTIVATE_CLIENTHIT_ONLY, ENABLE_FORMS_AUTOCOMPLETE,
    // ENABLE_INPLACE_NAVIGATION, IME_ENABLE_RECONVERSION, THEME.
    enum { HostFlags = 0x74224 };

    CBrowserWndUIHandler();
    virtual ~CBrowserWndUIHandler();

    // IUnknown: counted, but the owning tab keeps its own reference for its whole life.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                      VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override;

    // IDocHostUIHandlerDispatch
    STDMETHOD(ShowContextMenu)(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved, IDispatch* pdispReserved,
                               HRESULT* dwRetVal) override;
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
    STDMETHOD(ShowUI)(DWORD dwID, IUnknown* pActiveObject, IUnknown* pCommandTarget, IUnknown* pFrame,
                      IUnknown* pDoc, HRESULT* dwRetVal) override;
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

private:
    LONG m_cRef;
};
