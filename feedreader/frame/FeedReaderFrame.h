// The feed reader plugin: the COM object the engine creates and initialises, and the frame window
// that fills the feed reader's tab.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <docobj.h>
#include <ocidl.h>
#include <shobjidl.h>

#include <atomic>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "Dunsmere.h"
#include "FeedReaderFrameDispatch.h"
#include "FeedReaderMessages.h"
#include "PluginOption.h"
#include "SiteTreeStandInWindow.h"
#include "resource.h"

class ATL_NO_VTABLE CFeedReaderFrame
    : public ICorvanaTabFrame   // first: its table is the object's primary one
    , public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CFeedReaderFrame, &CLSID_CFeedReaderFrame>
    , public CWindowImpl<CFeedReaderFrame>
    , public IPersist
    , public ICorvanaPlugin
    , public IObjectWithSiteImpl<CFeedReaderFrame>
    , public IOleInPlaceActiveObject
    , public CFeedReaderFrameDispatch
    , public IOleCommandTarget
    , public ICorvanaPluginNotifyMenu
    , public IProvideClassInfo
    , public IDispEventImpl<1, CFeedReaderFrame, &DIID_DCorvanaEvents, &LIBID_CorvanaEngine, 1, 0>
{
public:
    DECLARE_WND_CLASS(L"Corvana_FeedReaderFrame")
    DECLARE_REGISTRY_RESOURCEID(IDR_FEEDREADERFRAME)

    CFeedReaderFrame();

    BEGIN_COM_MAP(CFeedReaderFrame)
        COM_INTERFACE_ENTRY(ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IDockingWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IOleWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(ICorvanaPlugin)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
        COM_INTERFACE_ENTRY(IFeedReaderFrame)
        COM_INTERFACE_ENTRY2(IDispatch, IFeedReaderFrame)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY(ICorvanaPluginNotifyMenu)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_SINK_MAP(CFeedReaderFrame)
        SINK_ENTRY_EX(1, DIID_DCorvanaEvents, 0x300, OnLocaleChanged)
    END_SINK_MAP()

    // The object's own operations, after ICorvanaTabFrame's in its primary table: declared before
    // every other virtual member, since overriders of the other bases' members get entries there
    // too, in the order of declaration.
    // QueryInterface on the site given by SetSite; E_FAIL without a site.
    virtual HRESULT STDMETHODCALLTYPE QuerySiteInterface(REFIID riid, void** ppv);
    // Nothing calls it.
    virtual HRESULT STDMETHODCALLTYPE Reserved();
    // The engine's language change: the resources of the new language, then the texts.
    virtual HRESULT STDMETHODCALLTYPE OnLocaleChanged(LCID lcid);

    HRESULT FinalConstruct();
    void FinalRelease();

    // The frame's panes, commands and timer handling come with the frame window itself.
    BEGIN_MSG_MAP(CFeedReaderFrame)
        COMMAND_ID_HANDLER(ID_OPTIONS, OnOptions)
    END_MSG_MAP()

    // The option sheet over the settings; after OK the windows take the new values.
    LRESULT OnOptions(WORD, WORD, HWND, BOOL&);


    // IOleWindow, through ICorvanaTabFrame and IOleInPlaceActiveObject alike
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;
    // IDockingWindow
    STDMETHOD(ShowDW)(BOOL fShow) override;
    STDMETHOD(CloseDW)(DWORD dwReserved) override;
    STDMETHOD(ResizeBorderDW)(LPCRECT prcBorder, IUnknown* punkToolbarSite, BOOL fReserved) override;
    // ICorvanaTabFrame
    STDMETHOD(CreateTabWindow)(HWND parent, const RECT* rect) override;
    STDMETHOD(DestroyTabWindow)() override;
    STDMETHOD(GetTabInfo)(TabInfo* info) override;

    // IPersist
    STDMETHOD(GetClassID)(CLSID* pClassID) override;

    // ICorvanaPlugin
    STDMETHOD(GetPluginInfo)(PluginInfo* info) override;
    STDMETHOD(Initialize)(IUnknown* engine, BSTR dataDirectory, BSTR registryKey) override;
    STDMETHOD(Reserved)(DWORD value) override;
    STDMETHOD(Uninitialize)(VARIANT_BOOL flag) override;

    // IOleInPlaceActiveObject
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) override;
    STDMETHOD(OnDocWindowActivate)(BOOL fActivate) override;
    STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) override;
    STDMETHOD(EnableModeless)(BOOL fEnable) override;

    // IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                    VARIANT* pvaOut) override;

    // ICorvanaPluginNotifyMenu
    STDMETHOD(GetNotifyMenu)(BSTR* title, HMENU* menu) override;
    STDMETHOD(InvokeNotifyCommand)(UINT id) override;
    STDMETHOD(HandleNotifyMenuMsg)(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // IProvideClassInfo
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) override;

    // Accessors of the plugin's state.
    CString GetDataFolder() const { return m_strDataFolder; }
    CString GetTempFolder() const { return m_strTempFolder; }
    CPluginOption* GetOption() { return &m_option; }
    HWND GetFeedTreeWindow() const { return m_tree.m_hWnd; }
    // True while the site tree runs an update.
    BOOL IsUpdating() const;
    // Seconds since 1 January 1970 UTC when the last update was started; the update timer reads it
    // on its own thread.
    __time64_t GetLastUpdateTime() const { return m_lastUpdate.load(); }
    void SetLastUpdateTime(__time64_t t) { m_lastUpdate.store(t); }

    // Calls into the other plugins through the engine's plugin manager.
    BOOL IsFloatingBrowserEnabled();
    // The floating browser's IPivlet.
    HRESULT GetFloatingBrowser(IUnknown** ppPivlet);
    // Opens the product's web site in the tab browser; nothing happens when that cannot be done.
    void OnOpenProductSite();
    // Brings the shell's window and the feed reader's tab to the front.
    void ActivatePluginTab();

    // Writes the default subscription list to the path unless a file is there already.
    static void WriteDefaultFeedList(LPCWSTR pszPath);
    // Deletes a folder with everything in it.
    static bool DeleteFolderTree(LPCWSTR pszFolder);

    static void CALLBACK UpdateTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

private:
    // Ends what a failed Initialize started and the engine will not end (the timer and the tree);
    // E_FAIL.
    HRESULT FailInitialize();
    // True when the environment variable DUNSMERE_FAIL_INITIALIZE_STEP names the step of
    // Initialize (3, 5, 6, 10 or 11) as the one to fail; never set outside the tests.
    static bool InitializeStepFails(int nStep);
    // Sends the activate-tab command with this object's IDispatch to the site.
    void SendActivateTab();

    CComPtr<EngineApi> m_spEngine;
    bool m_bAdvised;
    CPluginOption m_option;
    CString m_strDataFolder;
    CString m_strFeedListPath;
    UINT m_nTimerId;
    std::atomic<long long> m_lastUpdate;
    CString m_strTempFolder;
    ULONG_PTR m_gdiplusToken;
    HACCEL m_hAccel;
    CSiteTreeStandInWindow m_tree;
};

OBJECT_ENTRY_AUTO(CLSID_CFeedReaderFrame, CFeedReaderFrame)
