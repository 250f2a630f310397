/*
 * Forwards the COM registration calls to CPluginRegistry's static functions and drops a removed
 * plugin's enabled flag.
 */
#include "CPluginRegistrar.h"
#include "CPluginRegistry.h"

STDMETHODIMP CPluginRegistrar::RegisterPlugin(REFCLSID clsid, LPCWSTR name, LPCWSTR description, DWORD flags,
                                              LPCWSTR path)
{
    return CPluginRegistry::Register(clsid, name, description, flags, path);
}

STDMETHODIMP CPluginRegistrar::UnregisterPlugin(REFCLSID clsid)
{
    if (IsEqualGUID(clsid, GUID_NULL))
        return E_INVALIDARG;
    const HRESULT hr = CPluginRegistry::Unregister(clsid);
    // S_FALSE passes too, so a leftover flag goes even for an unlisted plugin.
    if (SUCCEEDED(hr))
        CPluginRegistry::ForgetEnabled(CPluginRegistry::LastSettingsKey(), clsid);
    return hr;
}
