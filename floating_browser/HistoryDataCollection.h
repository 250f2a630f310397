// The snapshots of one window's clip history, on the same list as the window collection. Sorting
// comes with the history itself; until then it answers E_NOTIMPL.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include "DispCollection.h"
#include "PivletModule.h"

class ATL_NO_VTABLE CHistoryDataCollection
    : public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CHistoryDataCollection, &CLSID_CHistoryDataCollection>
    , public CDispCollection<IDispatchImpl<IHistoryDataCollection, &IID_IHistoryDataCollection, &LIBID_Pivlet, 1, 0>,
                             IHistoryData>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_HISTORYDATACOLLECTION)
    DECLARE_NOT_AGGREGATABLE(CHistoryDataCollection)

    BEGIN_COM_MAP(CHistoryDataCollection)
        COM_INTERFACE_ENTRY(IHistoryDataCollection)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(Sort)(HCSORT) override { return E_NOTIMPL; }
};
