#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlhost.h>

#include "DocHostUIHandlerBase.h"

namespace tolmarch {
namespace trellin {

class CTrellin;

// The Trellin window's browser UI handler: the window's own menu instead of the page's, no 3-D
// border or scroll bars, Flash windows re-hooked on every UI update, and "info:" addresses opened
// in the window itself when Shift is held. A member of the window; the window's own reference
// keeps it alive, the host's references come and go.
class CUIHandler : public CDocHostUIHandlerBase
{
public:
    explicit CUIHandler(CTrellin* pOwner);
    ~CUIHandler() override;

    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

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

    LONG GetRefCount() const { return m_cRef; }
    CTrellin* GetOwner() const { return m_pOwner; }

private:
    CTrellin* m_pOwner;
};

} // namespace trellin
} // namespace tolmarch
