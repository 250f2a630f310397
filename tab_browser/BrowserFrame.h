// The tab browser plugin: the COM object the engine creates and the shell shows in a tab, which is
// also the frame window of the tab browser.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>
#include <docobj.h>
#include <ocidl.h>
#include <servprov.h>
#include <shobjidl.h>

#include "BrowserModule.h"
#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "FrameStateRecord.h"
#include "PivletTypeLib.h"

class CLinkListFrame;

class ATL_NO_VTABLE CBrowserFrame
    : public IPersistStreamInit   // first: the primary table, which the three operations below extend
    , public IDispatchImpl<IBrowserFrame, &IID_IBrowserFrame, &LIBID_Browser, 1, 0>
    , public ICorvanaPlugin
    , public ICorvanaPluginNotifyMenu
    , public ICorvanaTabFrame
    , public IObjectWithSiteImpl<CBrowserFrame>
    , public IOleInPlaceActiveObject
    , public IOleCommandTarget
    , public IServiceProvider
    , public IInputObjectSite
    , public IProvideClassInfoImpl<&CLSID_BrowserFrame, &LIBID_Browser, 1, 0>
    , public IDispEventImpl<1, CBrowserFrame, &DIID_DCorvanaEvents, &LIBID_CorvanaEngine, 1, 0>
    , public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CBrowserFrame, &CLSID_BrowserFrame>
    , public CWindowImpl<CBrowserFrame>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_BROWSERFRAME)
    DECLARE_AGGREGATABLE(CBrowserFrame)
    DECLARE_WND_CLASS(NULL)

    CBrowserFrame();

    BEGIN_COM_MAP(CBrowserFrame)
        COM_INTERFACE_ENTRY(IPersistStreamInit)
        COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
        COM_INTERFACE_ENTRY(IBrowserFrame)
        COM_INTERFACE_ENTRY2(IDispatch, IBrowserFrame)
        COM_INTERFACE_ENTRY(ICorvanaPlugin)
        COM_INTERFACE_ENTRY(ICorvanaPluginNotifyMenu)
        COM_INTERFACE_ENTRY(ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IDockingWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IOleWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY(IServiceProvider)
        COM_INTERFACE_ENTRY(IInputObjectSite)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_SINK_MAP(CBrowserFrame)
        SINK_ENTRY_EX(1, DIID_DCorvanaEvents, 0x300, OnLocaleChanged)
    END_SINK_MAP()

    BEGIN_MSG_MAP(CBrowserFrame)
    END_MSG_MAP()

    // ---- behind IPersistStreamInit's members in the primary table
    // QueryInterface on the shell's site.
    virtual HRESULT STDMETHODCALLTYPE QuerySiteInterface(REFIID riid, void** ppv);
    virtual HRESULT STDMETHODCALLTYPE ReservedSlot();
    // The engine's language change: the language library, then the texts of the windows.
    virtual HRESULT STDMETHODCALLTYPE OnLocaleChanged(LCID lcid);

    HRESULT FinalConstruct();
    void FinalRelease();

    // ---- IPersist, IPersistStreamInit
    STDMETHOD(GetClassID)(CLSID* pClassID) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(LPSTREAM pStm) override;
    STDMETHOD(Save)(LPSTREAM pStm, BOOL fClearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) override;
    STDMETHOD(InitNew)() override;

    // ---- ICorvanaPlugin
    STDMETHOD(GetPluginInfo)(PluginInfo* info) override;
    STDMETHOD(Initialize)(IUnknown* engine, BSTR dataDirectory, BSTR registryKey) override;
    STDMETHOD(Reserved)(DWORD value) override;
    STDMETHOD(Uninitialize)(VARIANT_BOOL flag) override;

    // ---- ICorvanaPluginNotifyMenu
    STDMETHOD(GetNotifyMenu)(BSTR* title, HMENU* menu) override;
    STDMETHOD(InvokeNotifyCommand)(UINT id) override;
    STDMETHOD(HandleNotifyMenuMsg)(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // ---- IOleWindow, through ICorvanaTabFrame and IOleInPlaceActiveObject alike
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;
    // ---- IDockingWindow, ICorvanaTabFrame
    STDMETHOD(ShowDW)(BOOL fShow) override;
    STDMETHOD(CloseDW)(DWORD dwReserved) override;
    STDMETHOD(ResizeBorderDW)(LPCRECT prcBorder, IUnknown* punkToolbarSite, BOOL fReserved) override;
    STDMETHOD(CreateTabWindow)(HWND parent, const RECT* rect) override;
    STDMETHOD(DestroyTabWindow)() override;
    STDMETHOD(GetTabInfo)(TabInfo* info) override;

    // ---- IOleInPlaceActiveObject
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) override;
    STDMETHOD(OnDocWindowActivate)(BOOL fActivate) override;
    STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) override;
    STDMETHOD(EnableModeless)(BOOL fEnable) override;

    // ---- IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                    VARIANT* pvaOut) override;

    // ---- IServiceProvider
    STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppv) override;

    // ---- IInputObjectSite
    STDMETHOD(OnFocusChangeIS)(IUnknown* punkObj, BOOL fSetFocus) override;

    // The floating browser's plugin through the engine's plugin manager, with one reference.
    HRESULT GetPivletPlugin(IPivlet** ppPivlet);
    // The side bar's link list; none until the side bar holds one.
    CLinkListFrame* GetLinkListFrame() { return NULL; }
    // The shell's caption from the active tab's title.
    void UpdateTitle();
    // The own layout fields from the windows, before a save.
    void SyncStateForSave();

private:
    void PerformCommand(LPCWSTR pszText);

    CComPtr<IUnknown> m_spEngine;
    CString m_strDataFolder;
    bool m_bAdvised;
    ULONG_PTR m_gdiplusToken;
    HACCEL m_hAccel;

    // The frame's own layout fields.
    int m_sidebarWidth;
    int m_singlePaneMode;
    DWORD m_reservedValue;
    int m_sidebarPane;
    CString m_strBrowserProgram;

    // What the bars, the tab control and the gestures keep of the layout, as they take it.
    int m_searchSiteIndex;
    DWORD m_clipAction;
    int m_searchBoxWidth;
    BOOL m_fixedTabWidthOn;
    int m_fixedTabWidth;
    BOOL m_gesturesEnabled;

    // Favourites and tab-list bounds of the menu ids.
    int m_favoriteIdBound;
    int m_tabListIdBound;
};
