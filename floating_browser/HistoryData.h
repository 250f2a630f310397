// One snapshot of a window's clip history: its page, its date and the window it belongs to. Filled
// once by whoever lists a history folder.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>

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

    HRESULT SetData(REFGUID browserId, LPCWSTR pszFilePath, DATE date);

    STDMETHOD(get_FilePath)(BSTR* pVal) override;
    STDMETHOD(get_Date)(DATE* pVal) override;
    STDMETHOD(get_BrowserID)(GUID* pVal) override;
    STDMETHOD(get_ImagePath)(BSTR* pVal) override;

    // The picture of a page: its stem with ".png", or ".jpg" when there is no PNG.
    static CString ImagePathOf(LPCWSTR pszPagePath);

private:
    GUID m_browserId = GUID_NULL;
    CString m_strFilePath;
    DATE m_date = 0;
};
