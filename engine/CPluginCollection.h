/*
 * The manager fills a new collection through Add before handing it out; callers then read it by
 * length and item, and plugins started later do not appear in it.
 */
#pragma once
// A snapshot of plugin objects handed out by PluginManager::GetPlugins, each as
// its IDispatch.
#include <atlbase.h>
#include <atlcom.h>
#include <vector>
#include "CorvanaEngine.h"

class ATL_NO_VTABLE CPluginCollection
    : public CComObjectRootEx<CComSingleThreadModel>
    , public IDispatchImpl<PluginCollection, &IID_PluginCollection, &LIBID_CorvanaEngine, 1, 0>
{
public:
    BEGIN_COM_MAP(CPluginCollection)
        COM_INTERFACE_ENTRY(PluginCollection)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void Add(IDispatch* plugin) { m_plugins.push_back(plugin); }

    // PluginCollection
    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(length)(long* count) override;
    STDMETHOD(item)(VARIANT index, VARIANT* plugin) override;

private:
    // Holds a reference to each object, which lasts even after the manager drops its own.
    std::vector<CComPtr<IDispatch>> m_plugins;
};
