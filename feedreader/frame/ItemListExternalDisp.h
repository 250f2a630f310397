// The HTML item list page's window.external. It does no work itself: each call posts a message
// with its argument to the list window, which acts after the script call has returned.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include "Dunsmere.h"
#include "FeedReaderMessages.h"
#include "resource.h"

class ATL_NO_VTABLE CItemListExternalDisp
    : public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CItemListExternalDisp, &CLSID_CItemListExternalDisp>
    , public IDispatchImpl<IItemListExternalDisp, &IID_IItemListExternalDisp, &LIBID_Dunsmere, 1, 0>
    , public IProvideClassInfoImpl<&CLSID_CItemListExternalDisp, &LIBID_Dunsmere, 1, 0>
{
public:
    CItemListExternalDisp() : m_hNotify(NULL) {}

    DECLARE_REGISTRY_RESOURCEID(IDR_ITEMLISTEXTERNALDISP)
    DECLARE_AGGREGATABLE(CItemListExternalDisp)

    BEGIN_COM_MAP(CItemListExternalDisp)
        COM_INTERFACE_ENTRY(IItemListExternalDisp)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    STDMETHOD(MboxTest)(BSTR msg) override;
    STDMETHOD(ChangeVecState)(int iIndex) override;
    STDMETHOD(ChangePage)(int iChangePageNum) override;
    // The first window given stays: a page's script reaches this object too, and must not turn
    // the list's requests to a window of its choosing.
    STDMETHOD(SetNotifyWindow)(LONG hWnd) override;
    STDMETHOD(ShowDescription)(int iIndex) override;
    STDMETHOD(ShowSiteTopPage)() override;
    STDMETHOD(SortItemList)(int iSortIndex) override;

private:
    HRESULT Post(UINT uMsg, WPARAM wParam);

    HWND m_hNotify;
};
