/*
 * Offers one creatable COM object with separate interfaces for recording a plugin and for removing
 * it, so that both share one CLSID.
 */
#pragma once
// The object plugin libraries call from their own registration to record or
// remove themselves in the engine's plugin list.
#include <atlbase.h>
#include <atlcom.h>
#include "CorvanaEngine.h"
#include "resource.h"

// Both IDispatchImpl bases derive from IDispatch, so the COM map has to name one of them; a client
// that asks for plain IDispatch therefore reaches IPluginRegistrar's members.
class ATL_NO_VTABLE CPluginRegistrar
    : public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CPluginRegistrar, &CLSID_PluginRegistrar>
    , public IDispatchImpl<IPluginRegistrar, &IID_IPluginRegistrar, &LIBID_CorvanaEngine, 1, 0>
    , public IDispatchImpl<IPluginUnregistrar, &IID_IPluginUnregistrar, &LIBID_CorvanaEngine, 1, 0>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_PLUGINREGISTRAR)

    BEGIN_COM_MAP(CPluginRegistrar)
        COM_INTERFACE_ENTRY(IPluginRegistrar)
        COM_INTERFACE_ENTRY(IPluginUnregistrar)
        COM_INTERFACE_ENTRY2(IDispatch, IPluginRegistrar)
    END_COM_MAP()

    // IPluginRegistrar
    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(RegisterPlugin)(REFCLSID clsid, LPCWSTR name, LPCWSTR description, DWORD flags,
                              LPCWSTR path) override;

    // IPluginUnregistrar
    STDMETHOD(UnregisterPlugin)(REFCLSID clsid) override;
};

// Enters the class in ATL's object map, which lets the module create it by CLSID.
OBJECT_ENTRY_AUTO(CLSID_PluginRegistrar, CPluginRegistrar)
