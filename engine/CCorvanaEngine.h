/*
 * Passes the shell's calls on to two child objects: Initialize has the options read and the
 * manager start the plugins, Uninitialize has the manager release them, and two getters hand out
 * the children with a reference added for the caller. FinalConstruct makes both children before a
 * call can arrive, so the methods use them without a null check.
 */
#pragma once
// The engine object the shell creates once: owns the options, the plugin manager
// and with it the plugin objects, and raises DCorvanaEvents.
#include <atlbase.h>
#include <atlcom.h>
#include "CorvanaEngine.h"
#include "CEngineOptions.h"
#include "CPluginManager.h"
#include "CProxyDCorvanaEvents.h"
#include "resource.h"

class ATL_NO_VTABLE CCorvanaEngine
    : public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CCorvanaEngine, &CLSID_CorvanaEngine>
    , public IDispatchImpl<EngineApi, &IID_EngineApi, &LIBID_CorvanaEngine, 1, 0>
    , public IConnectionPointContainerImpl<CCorvanaEngine>
    , public CProxyDCorvanaEvents<CCorvanaEngine>
    , public IProvideClassInfo2Impl<&CLSID_CorvanaEngine, &DIID_DCorvanaEvents, &LIBID_CorvanaEngine, 1, 0>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_CORVANAENGINE)

    BEGIN_COM_MAP(CCorvanaEngine)
        COM_INTERFACE_ENTRY(EngineApi)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CCorvanaEngine)
        CONNECTION_POINT_ENTRY(DIID_DCorvanaEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct();
    // Also runs after a failed FinalConstruct, when one or both children may still be null.
    void FinalRelease();

    // EngineApi
    STDMETHOD(Initialize)(BSTR dataDirectory, BSTR registryKey) override;
    STDMETHOD(Uninitialize)() override;
    STDMETHOD(GetVersion)(WORD version[4]) override;
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(GetLocale)(LCID* lcid) override;
    STDMETHOD(SetLocale)(LCID lcid) override;
    STDMETHOD(GetOptions)(EngineOptions** options) override;
    STDMETHOD(GetPluginManager)(PluginManager** manager) override;

private:
    // Each child holds one reference taken in FinalConstruct, because CreateInstance returns an
    // object with a count of zero.
    CComObject<CEngineOptions>* m_options = nullptr;
    CComObject<CPluginManager>* m_manager = nullptr;
    // SetLocale stores the new value before it raises the event, so a sink that calls GetLocale
    // already sees it.
    LCID m_lcid = 0;
};

OBJECT_ENTRY_AUTO(CLSID_CorvanaEngine, CCorvanaEngine)
