#pragma once
// The plugin object's IDispatch: it has no automation members of its own, the
// shell uses the pointer only as the object's identity for the activate-tab command.
// Its calls are logged and can be made to fail like every other call of the plugin.
#include <windows.h>
#include <oaidl.h>
#include "CallLog.h"

class CMinimalDispatch : public IDispatch
{
public:
    STDMETHOD(GetTypeInfoCount)(UINT* count) override
    {
        LogCall(L"GetTypeInfoCount");
        if (!count)
            return E_POINTER;
        *count = 0;
        return ShouldFail(L"GetTypeInfoCount") ? E_FAIL : S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** info) override
    {
        LogCall(L"GetTypeInfo");
        if (info)
            *info = nullptr;
        return ShouldFail(L"GetTypeInfo") ? E_FAIL : DISP_E_BADINDEX;
    }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override
    {
        LogCall(L"GetIDsOfNames");
        for (UINT i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return ShouldFail(L"GetIDsOfNames") ? E_FAIL : DISP_E_UNKNOWNNAME;
    }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        LogCall(L"Invoke");
        return ShouldFail(L"Invoke") ? E_FAIL : DISP_E_MEMBERNOTFOUND;
    }
};
