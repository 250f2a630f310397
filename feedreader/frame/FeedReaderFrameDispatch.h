// IFeedReaderFrame's IDispatch: the interface has no members, so it only hands out its type
// information; the shell uses the pointer as the plugin's identity.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "Dunsmere.h"

class CFeedReaderFrameDispatch : public IFeedReaderFrame
{
public:
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // The interface's type information from the type library inside this module's file.
    static HRESULT LoadTypeInfo(ITypeInfo** ppTInfo) { return LoadTypeInfoOf(IID_IFeedReaderFrame, ppTInfo); }
    // Any type description of that library by its GUID (the plugin's class information too).
    static HRESULT LoadTypeInfoOf(REFGUID guid, ITypeInfo** ppTInfo);
};
