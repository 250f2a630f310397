// Sink for the engine's DCorvanaEvents. The shell advises it so that the engine sees a listener
// for the whole run; it handles no event.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlcom.h>

#include "CorvanaContract.h"

class ATL_NO_VTABLE CEngineEventSink :
    public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
    public IDispatch
{
public:
    BEGIN_COM_MAP(CEngineEventSink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_IID(DIID_DCorvanaEvents, IDispatch)
    END_COM_MAP()

    // A new sink with one reference held by the caller.
    static HRESULT Create(IUnknown** ppSink);

    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
};
