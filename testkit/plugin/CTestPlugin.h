#pragma once
// A plugin object that implements the whole plugin contract, logs every call it
// receives and fails the calls it is told to (see TestPluginControl.h).
#include <atlbase.h>
#include <atlcom.h>
#include <docobj.h>
#include <shobjidl.h>
#include <string>
#include "CMinimalDispatch.h"
#include "CTestTabWindow.h"
#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "TestPluginConfig.h"
#include "resource.h"

class ATL_NO_VTABLE CTestPlugin
    : public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CTestPlugin, &TESTPLUGIN_CLSID>
    , public ICorvanaPlugin
    , public ICorvanaTabFrame
    , public ICorvanaPluginNotifyMenu
    , public CMinimalDispatch
    , public IPersist
    , public IObjectWithSite
    , public IOleInPlaceActiveObject
    , public IOleCommandTarget
    , public IDispEventImpl<1, CTestPlugin, &DIID_DCorvanaEvents, &LIBID_CorvanaEngine, 1, 0>
{
public:
    static HRESULT WINAPI UpdateRegistry(BOOL registering);

    BEGIN_COM_MAP(CTestPlugin)
        COM_INTERFACE_ENTRY(ICorvanaPlugin)
        COM_INTERFACE_ENTRY_FUNC(IID_ICorvanaTabFrame, 0, RefuseTabFrame)
        COM_INTERFACE_ENTRY(ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IDockingWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IOleWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY(ICorvanaPluginNotifyMenu)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
    END_COM_MAP()

    BEGIN_SINK_MAP(CTestPlugin)
        SINK_ENTRY_EX(1, DIID_DCorvanaEvents, 0x300, OnLocaleChanged)
    END_SINK_MAP()

    void FinalRelease();

    // Answers E_NOINTERFACE for ICorvanaTabFrame when "ICorvanaTabFrame" is listed to
    // fail, so that the plugin acts as one without a tab.
    static HRESULT WINAPI RefuseTabFrame(void* self, REFIID iid, void** object, DWORD_PTR data);

    // DCorvanaEvents, bound from the engine's type library.
    void __stdcall OnLocaleChanged(long lcid);

    // ICorvanaPlugin
    STDMETHOD(GetPluginInfo)(PluginInfo* info) override;
    STDMETHOD(Initialize)(IUnknown* engine, BSTR dataDirectory, BSTR registryKey) override;
    STDMETHOD(Reserved)(DWORD value) override;
    STDMETHOD(Uninitialize)(VARIANT_BOOL flag) override;

    // IOleWindow, through ICorvanaTabFrame and IOleInPlaceActiveObject alike
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) override;
    // IDockingWindow
    STDMETHOD(ShowDW)(BOOL show) override;
    STDMETHOD(CloseDW)(DWORD reserved) override;
    STDMETHOD(ResizeBorderDW)(LPCRECT border, IUnknown* site, BOOL reserved) override;
    // ICorvanaTabFrame
    STDMETHOD(CreateTabWindow)(HWND parent, const RECT* rect) override;
    STDMETHOD(DestroyTabWindow)() override;
    STDMETHOD(GetTabInfo)(TabInfo* info) override;

    // ICorvanaPluginNotifyMenu
    STDMETHOD(GetNotifyMenu)(BSTR* title, HMENU* menu) override;
    STDMETHOD(InvokeNotifyCommand)(UINT id) override;
    STDMETHOD(HandleNotifyMenuMsg)(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // IPersist
    STDMETHOD(GetClassID)(CLSID* clsid) override;

    // IObjectWithSite
    STDMETHOD(SetSite)(IUnknown* site) override;
    STDMETHOD(GetSite)(REFIID riid, void** site) override;

    // IOleInPlaceActiveObject
    STDMETHOD(TranslateAccelerator)(LPMSG message) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL activate) override;
    STDMETHOD(OnDocWindowActivate)(BOOL activate) override;
    STDMETHOD(ResizeBorder)(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
    STDMETHOD(EnableModeless)(BOOL enable) override;

    // IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
    STDMETHOD(Exec)(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;

private:
    void BringTabToFront();
    // Runs a box, a dialog or a wait serving messages, and logs what is left on its return.
    void RunNestedLoop(const std::wstring& kind);

    CComPtr<IUnknown> m_engine;
    CComPtr<IUnknown> m_site;
    bool m_advised = false;
    CTestTabWindow m_window;
};

OBJECT_ENTRY_AUTO(TESTPLUGIN_CLSID, CTestPlugin)
