// One snapshot of a window's clip history. Its members come with the history itself; until then
// the record answers E_NOTIMPL.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include "PivletModule.h"

class ATL_NO_VTABLE CHistoryData
    : public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CHistoryData, &CLSID_CHistoryData>
    , public IDispatchImpl<IHistoryData, &IID_IHistoryData, &LIBID_Pivlet, 1, 0>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_HISTORYDATA)
    DECLARE_NOT_AGGREGATABLE(CHistoryData)

    BEGIN_COM_MAP(CHistoryData)
        COM_INTERFACE_ENTRY(IHistoryData)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(get_FilePath)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_Date)(DATE*) override { return E_NOTIMPL; }
    STDMETHOD(get_BrowserID)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(get_ImagePath)(BSTR*) override { return E_NOTIMPL; }
};
