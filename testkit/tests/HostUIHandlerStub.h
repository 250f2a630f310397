// A host's UI handler as a hosting window hands it to the control, answering as a host with no
// say of its own: no menu, no flags, no key taken, no external object, no address translated. A
// test derives from it and answers the members it looks at.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>

class ATL_NO_VTABLE CHostUIHandlerStub
    : public CComObjectRootEx<CComSingleThreadModel>,
      public IDispatchImpl<IDocHostUIHandlerDispatch, &IID_IDocHostUIHandlerDispatch>
{
public:
    BEGIN_COM_MAP(CHostUIHandlerStub)
        COM_INTERFACE_ENTRY(IDocHostUIHandlerDispatch)
    END_COM_MAP()
    STDMETHOD(ShowContextMenu)(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT*) override { return E_NOTIMPL; }
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override
    {
        *pdwFlags = 0;
        *pdwDoubleClick = 0;
        return S_OK;
    }
    STDMETHOD(ShowUI)(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) override { return E_NOTIMPL; }
    STDMETHOD(HideUI)() override { return S_OK; }
    STDMETHOD(UpdateUI)() override { return S_OK; }
    STDMETHOD(EnableModeless)(VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(OnDocWindowActivate)(VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(OnFrameWindowActivate)(VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(ResizeBorder)(long, long, long, long, IUnknown*, VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(TranslateAccelerator)(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD, HRESULT* phrRet) override
    {
        *phrRet = S_FALSE;
        return S_OK;
    }
    STDMETHOD(GetOptionKeyPath)(BSTR*, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetDropTarget)(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetExternal)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(TranslateUrl)(DWORD, BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(FilterDataObject)(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
};
