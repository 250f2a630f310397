// The document host UI handler of the floating and tab browsers' controls: fixed host flags for
// every page, and the browser's context-menu request turned into a notification to the owner, so
// that the owner shows its own menu.
#pragma once

#include <atlbase.h>
#include <atlhost.h>

// WM_NOTIFY code of the context-menu request; lParam points to an NMSHOWCONTEXTMENU.
const UINT UHN_SHOWCONTEXTMENU = 1;

// Valid only while the notification is sent.
struct NMSHOWCONTEXTMENU
{
    NMHDR hdr;
    DWORD dwID;                 // the browser's CONTEXT_MENU_* kind
    DWORD x;                    // screen point of the request
    DWORD y;
    IUnknown* pcmdtReserved;    // the browser's command target, not referenced
    IDispatch* pdispReserved;   // the object under the mouse, not referenced
};

class CBrowserUIHandler : public IDocHostUIHandlerDispatch
{
public:
    CBrowserUIHandler();
    virtual ~CBrowserUIHandler();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // IDispatch: the host calls the handler's own methods only.
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                      VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override;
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

    // Where the notifications go, and the idFrom they carry.
    BOOL SetNotifyWindow(HWND hwndOwner, UINT idFrom);
    // The screen point of the last context-menu request.
    void GetContextMenuPoint(POINT* ppt) const;

    // No text selection by default, no 3-D border, no scroll bars, links as new windows, activation
    // by client clicks only, form auto-complete, in-place navigation, IME reconversion, themes.
    static const DWORD kHostFlags = 0x7422D;

private:
    volatile LONG m_cRef;
    HWND m_hwndOwner;
    UINT m_idFrom;
    LONG m_xMenu;
    LONG m_yMenu;
};
