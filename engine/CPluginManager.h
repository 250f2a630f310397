#pragma once
// Creates, keeps and hands out the plugin objects, and answers for the plugin list
// that the registrar keeps in the registry.
#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <list>
#include "CorvanaEngine.h"
#include "CPluginRegistry.h"

class ATL_NO_VTABLE CPluginManager
    : public CComObjectRootEx<CComSingleThreadModel>
    , public IDispatchImpl<PluginManager, &IID_PluginManager, &LIBID_CorvanaEngine, 1, 0>
{
public:
    BEGIN_COM_MAP(CPluginManager)
        COM_INTERFACE_ENTRY(PluginManager)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // The engine object handed to each plugin's Initialize; not counted, the engine
    // owns this manager and detaches itself before it goes.
    void SetEngine(IUnknown* engine) { m_engine = engine; }

    // Creates every enabled registered plugin, each with its own data folder and
    // registry key below the given ones, and initialises it. Plugins that cannot
    // be created or initialised are left out.
    //
    // The running objects are exactly the plugins that were enabled at start (or
    // added enabled since), and the engine answers for them as enabled until it
    // ends: switching a plugin off or on changes only the stored flag, which the
    // next start and the plugin list's records follow.
    HRESULT CreatePlugins(LPCWSTR dataDirectory, LPCWSTR registryKey);
    // Uninitialises and releases every plugin object.
    void ReleasePlugins();
    bool IsInitialized() const { return m_initialized; }

    // PluginManager
    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(GetPlugins)(long kind, long filter, PluginCollection** plugins) override;
    STDMETHOD(SetPluginEnabled)(IUnknown* plugin, VARIANT_BOOL enabled) override;
    STDMETHOD(IsPluginEnabled)(IUnknown* plugin, VARIANT_BOOL* enabled) override;
    STDMETHOD(GetPlugin)(REFCLSID clsid, IUnknown** plugin) override;
    STDMETHOD(AddPlugin)(BSTR path, REFCLSID clsid) override;
    STDMETHOD(get_BootTime)(IUnknown* plugin, DWORD* ms) override;
    STDMETHOD(put_BootTime)(IUnknown* plugin, DWORD ms) override;
    STDMETHOD(GetCount)(DWORD* count) override;
    STDMETHOD(GetRecord)(DWORD index, PluginRecord* record) override;
    STDMETHOD(Reserved14)() override { return E_NOTIMPL; }
    STDMETHOD(SetPluginEnabledByClsid)(REFCLSID clsid, VARIANT_BOOL enabled) override;
    STDMETHOD(IsRegistered)(REFCLSID clsid, VARIANT_BOOL* registered) override;

private:
    struct Plugin
    {
        CLSID clsid;
        DWORD order;
        CComPtr<ICorvanaPlugin> object;
        CComPtr<IUnknown> identity;
        DWORD bootTime;
    };

    bool CreatePlugin(const CPluginRegistry::Entry& entry);
    Plugin* Find(IUnknown* object);
    Plugin* Find(REFCLSID clsid);
    LPCWSTR SettingsKey() const;

    IUnknown* m_engine = nullptr;
    bool m_initialized = false;
    CString m_dataDirectory;
    CString m_registryKey;
    std::list<Plugin> m_plugins;  // in registration order
};
