/*
 * Creates a registered tool bar's band object in process or out, sites it in the host, and takes
 * it down by closing its window before unsiting it. The object doubles as the state: while it is
 * held, Create returns S_FALSE, and without it GetDeskBand returns E_ABORT.
 */
#include "IEToolbar.h"

HRESULT CIEToolbar::Create(IUnknown* pSite)
{
    if (!pSite)
        return E_INVALIDARG;
    if (IsEqualGUID(m_clsid, GUID_NULL))
        return E_ABORT;
    if (m_spObject)
        return S_FALSE;
    CComPtr<IObjectWithSite> spObject;
    HRESULT hr = ::CoCreateInstance(m_clsid, NULL, CLSCTX_ALL, IID_IObjectWithSite, (void**)&spObject);
    if (FAILED(hr))
        return hr;
    if (!spObject)
        return E_NOINTERFACE;
    m_spObject = spObject;
    CComPtr<IDeskBand> spBand;
    if (FAILED(m_spObject->QueryInterface(IID_IDeskBand, (void**)&spBand)) || !spBand)
        return E_NOINTERFACE;
    return m_spObject->SetSite(pSite);
}

HRESULT CIEToolbar::Close()
{
    if (!m_spObject)
        return S_FALSE;
    CComPtr<IDeskBand> spBand;
    if (SUCCEEDED(m_spObject->QueryInterface(IID_IDeskBand, (void**)&spBand)) && spBand) {
        HWND hWnd = NULL;
        if (SUCCEEDED(spBand->GetWindow(&hWnd)) && hWnd && ::IsWindow(hWnd))
            spBand->CloseDW(0);
    }
    HRESULT hr = m_spObject->SetSite(NULL);
    // When unsiting fails the object is kept, so a later Close can try again. Release drops only
    // this copy's reference.
    if (FAILED(hr))
        return hr;
    m_spObject.Release();
    return S_OK;
}

HRESULT CIEToolbar::GetDeskBand(IDeskBand** ppDeskBand)
{
    if (!ppDeskBand)
        return E_POINTER;
    *ppDeskBand = NULL;
    if (!m_spObject)
        return E_ABORT;
    return m_spObject->QueryInterface(IID_IDeskBand, (void**)ppDeskBand);
}
