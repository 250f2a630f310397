// One tool bar registered for Internet Explorer: its class, display name, the rebar band id it got
// when first shown, and the band object once created. Copies share the object.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <shlobj.h>

class CIEToolbar
{
public:
    CIEToolbar() : m_clsid(GUID_NULL), m_dwBandId(0) {}
    virtual ~CIEToolbar() {}

    HRESULT Create(IUnknown* pSite);
    HRESULT Close();
    HRESULT GetDeskBand(IDeskBand** ppDeskBand);

    const CLSID& GetClsid() const { return m_clsid; }
    void SetClsid(const CLSID& clsid) { m_clsid = clsid; }
    const CString& GetName() const { return m_strName; }
    void SetName(LPCWSTR pszName) { m_strName = pszName ? pszName : L""; }
    DWORD GetBandId() const { return m_dwBandId; }
    void SetBandId(DWORD dwBandId) { m_dwBandId = dwBandId; }
    IObjectWithSite* GetObject() const { return m_spObject; }

private:
    CLSID m_clsid;
    CString m_strName;
    DWORD m_dwBandId;
    CComPtr<IObjectWithSite> m_spObject;
};
