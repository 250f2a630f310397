// The snapshots of one or more windows' clip histories, on the same list as the window collection,
// ordered by date on request.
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

    STDMETHOD(Sort)(HCSORT order) override;
};
