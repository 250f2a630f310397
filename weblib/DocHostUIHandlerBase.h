// The default answers of a web-browser control's document-host UI handler: a counted COM object
// that answers IUnknown, IDispatch and IDocHostUIHandlerDispatch, tells the host nothing through
// IDispatch, and leaves every UI decision to the control (E_NOTIMPL). A handler derives from it and
// overrides only the answers it gives itself.
#pragma once

#include <atlbase.h>
#include <atlhost.h>

class CDocHostUIHandlerBase : public IDocHostUIHandlerDispatch
{
public:
    CDocHostUIHandlerBase() {}
    virtual ~CDocHostUIHandlerBase() {}
    CDocHostUIHandlerBase(const CDocHostUIHandlerBase&) = delete;
    CDocHostUIHandlerBase& operator=(const CDocHostUIHandlerBase&) = delete;

    // IUnknown: starts with one reference, the creator's; the last release deletes the object.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // IDispatch: the host calls the handler's own methods only.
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
    volatile LONG m_cRef = 1;
};
