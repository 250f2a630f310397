// The tab browser plugin: the COM object the engine creates and the shell shows in a tab, which is
// also the frame window of the tab browser.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlctrls.h>
#include <atlctrlx.h>
#include <atlsplit.h>
#include <docobj.h>
#include <ocidl.h>
#include <servprov.h>
#include <shobjidl.h>

#include "BrowserModule.h"
#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "DeferredContent.h"
#include "FrameStateRecord.h"
#include "PivletTypeLib.h"
#include "BFStandardBar.h"
#include "BrowserStatusBar.h"
#include "FavoriteTreeCtrl.h"
#include "HistoryListFrame.h"
#include "IEToolbarMngr.h"
#include "LinkListFrame.h"
#include "MouseGestures.h"
#include "TabBrowserProxy.h"
#include "TabBrowserWnd.h"

// Posted to the frame: a show asked for while its content was being made follows now.
#define WM_BF_PENDINGSHOW (WM_APP + 0x120)

// The frame's windows and commands.
enum
{
    ID_FRAME_STANDARDBAR = 40962,
    ID_FRAME_TOOLBARREBAR = 40965,
    ID_FRAME_FAVORITETREE = 4097,
    ID_FRAME_TABCONTAINER = 4098,
    ID_FRAME_STATUSBAR = 0xE801,

    ID_EDIT_REGISTERINTOPIVLET = 32792,
    ID_VIEW_TOOLBAR = 32854,
    ID_VIEW_FAVORITES = 32786,
    ID_VIEW_LINKLIST = 32787,
    ID_VIEW_HISTORYLIST = 32777,
    ID_GO_BACK = 32788,
    ID_GO_FORWARD = 32789,
    ID_GO_HOME = 32790,
    ID_VIEW_STOP = 32791,
    ID_VIEW_REFRESH = 32793,
    ID_FAVORITE_PLACEHOLDER = 32803,
    ID_TAB_APPEND = 32805,
    ID_TAB_CLOSECURRENT = 32809,
    ID_TAB_PACK = 32794,
    ID_TAB_FIXWIDTH = 32779,
    ID_TAB_CLOSEOTHERS = 32772,
    ID_DEFAULTSECURITY_FIRST = 32840,
    ID_DEFAULTSECURITY_LAST = 32845,
    ID_TABSECURITY_FIRST = 32846,
    ID_TABSECURITY_LAST = 32851,
    ID_TOOL_MOUSEGESTURES = 32858,
    ID_TOOL_INTERNETOPTIONS = 32823,
    ID_FOCUS_ADDRESSBOX = 32814,

    ID_FAVORITE_FIRST = 8192,
    ID_TABLIST_FIRST = 12288,
    ID_IETOOLBAR_FIRST = 36950,
    ID_IETOOLBAR_LAST = 41061,
};

// Opens a shortcut file: an Internet shortcut for ".url", else a shell link, loaded read-only.
HRESULT CreateShortcutObject(LPCWSTR pszPath, IShellLinkW** ppLink);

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
    , public WTL::CFrameWindowImpl<CBrowserFrame>
    , public WTL::CUpdateUI<CBrowserFrame>
{
    typedef WTL::CFrameWindowImpl<CBrowserFrame> _frameBase;

public:
    DECLARE_REGISTRY_RESOURCEID(IDR_BROWSERFRAME)
    DECLARE_AGGREGATABLE(CBrowserFrame)
    DECLARE_FRAME_WND_CLASS(L"CorvanaBrowserFrame", 0)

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

    BEGIN_UPDATE_UI_MAP(CBrowserFrame)
        UPDATE_ELEMENT(ID_VIEW_FAVORITES, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_VIEW_LINKLIST, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_VIEW_HISTORYLIST, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CBrowserFrame)
        MESSAGE_RANGE_HANDLER(0, 0xFFFFFFFF, OnAnyMessage)
        MESSAGE_HANDLER(CDeferredContent::Message(), OnCompleteContent)
        MESSAGE_HANDLER(WM_BF_PENDINGSHOW, OnPendingShow)
        CHAIN_MSG_MAP(WTL::CUpdateUI<CBrowserFrame>)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
        MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
        COMMAND_HANDLER(ID_FRAME_TABCONTAINER, TBWC_ACTIVECHANGED, OnActiveBrowserChanged)
        COMMAND_HANDLER(ID_FRAME_TABCONTAINER, TBWC_STATUSCHANGED, OnBrowserStatusChanged)
        COMMAND_HANDLER(ID_FRAME_TABCONTAINER, TBWC_TITLECHANGED, OnBrowserTitleChanged)
        NOTIFY_HANDLER(ID_FRAME_TABCONTAINER, TBWN_TRAVELCHANGED, OnTabHistoryNotify)
        NOTIFY_HANDLER(ID_FRAME_FAVORITETREE, NM_CLICK, OnFavoriteTreeClick)
        NOTIFY_HANDLER(ID_FRAME_FAVORITETREE, FTN_OPENINNEWTAB, OnFavoriteTreeOpenNewTab)
        NOTIFY_HANDLER(ID_FRAME_FAVORITETREE, NM_RETURN, OnFavoriteTreeReturn)
        NOTIFY_HANDLER(ID_FRAME_FAVORITETREE, TVN_SELCHANGEDW, OnFavoriteTreeSelChanged)
        COMMAND_HANDLER(ID_FOCUS_ADDRESSBOX, 1, OnFocusAddressBox)
        COMMAND_ID_HANDLER(ID_PANE_CLOSE, OnPaneClose)
        COMMAND_ID_HANDLER(ID_EDIT_REGISTERINTOPIVLET, OnRegisterIntoPivlet)
        COMMAND_ID_HANDLER(ID_VIEW_FAVORITES, OnViewFavorites)
        COMMAND_ID_HANDLER(ID_VIEW_LINKLIST, OnViewLinkList)
        COMMAND_ID_HANDLER(ID_VIEW_HISTORYLIST, OnViewHistoryList)
        COMMAND_ID_HANDLER(ID_GO_BACK, OnGoBack)
        COMMAND_ID_HANDLER(ID_GO_FORWARD, OnGoForward)
        COMMAND_ID_HANDLER(ID_GO_HOME, OnGoHome)
        COMMAND_ID_HANDLER(ID_VIEW_STOP, OnStop)
        COMMAND_ID_HANDLER(ID_VIEW_REFRESH, OnRefresh)
        COMMAND_ID_HANDLER(ID_TOOL_INTERNETOPTIONS, OnInternetOptions)
        COMMAND_ID_HANDLER(ID_TAB_APPEND, OnNewTab)
        COMMAND_ID_HANDLER(ID_TAB_CLOSECURRENT, OnCloseTab)
        COMMAND_ID_HANDLER(ID_TAB_PACK, OnPackTabs)
        COMMAND_ID_HANDLER(ID_TAB_FIXWIDTH, OnFixTabWidth)
        COMMAND_ID_HANDLER(ID_TAB_CLOSEOTHERS, OnCloseOtherTabs)
        COMMAND_RANGE_HANDLER(ID_DEFAULTSECURITY_FIRST, ID_DEFAULTSECURITY_LAST, OnDefaultSecurity)
        COMMAND_RANGE_HANDLER(ID_TABSECURITY_FIRST, ID_TABSECURITY_LAST, OnTabSecurity)
        COMMAND_ID_HANDLER(ID_TOOL_MOUSEGESTURES, OnMouseGestures)
        if (uMsg == WM_COMMAND && OnRangeCommand(LOWORD(wParam)))
            return TRUE;
        CHAIN_MSG_MAP(_frameBase)
        REFLECT_NOTIFICATIONS()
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

    // Makes the window's content now when it still waits for the shell's first paint.
    void CompleteContent();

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
    // The side bar's link list; NULL before the window is created or after it is gone.
    CLinkListFrame* GetLinkListFrame() { return m_wndLinkList.IsWindow() ? &m_wndLinkList : NULL; }
    // The shell's caption from the active tab's title.
    void UpdateTitle();
    // The own layout fields from the windows, before a save.
    void SyncStateForSave();

    // ---- the window
    void UpdateLayout(BOOL bResizeBars = TRUE);
    void UpdateBarsPosition(RECT& rect, BOOL bResizeBars = TRUE);
    void OnViewSidebarPane(int pane);
    void RefreshLanguage();
    void OpenFavorite(HTREEITEM hItem, BOOL bNewTab);
    static CString GetFavoritesFolder();
    void LoadStandardBarXml();
    // ---- the Internet Explorer tool bars
    void ToggleIEToolbar(int index);
    void ShowIEToolbarByClsid(REFCLSID clsid, BOOL bShow);
    void LoadIEToolbarXml();
    void SaveIEToolbarXml();

private:
    void PerformCommand(LPCWSTR pszText);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnAnyMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCompleteContent(UINT, WPARAM, LPARAM, BOOL&);
    // The window's last message has been served: the hold taken for the content's making goes.
    void OnFinalMessage(HWND) override;
    // A show asked for while the content was being made, done once the content has returned.
    LRESULT OnPendingShow(UINT, WPARAM, LPARAM, BOOL&);
    // The first show of the module: the saved tabs (or the start pages) replace the empty one, and
    // the installed tool bars are listed and those of "IEToolbar.xml" shown.
    // False when no tab was restored (no container, or a quit cut the restore short).
    bool RestoreSession();
    // What changed of the kept files, written now: the tabs, the standard bar's settings and the
    // tool bars shown, each only when it was read and is not held.
    void SaveSession();
    // The splitter, side panes, bars, tab container and its empty first tab, in the order of the
    // window's creation.
    void CreateContent();
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    // "Tab.xml" in the data folder.
    CString TabFilePath() const;
    LRESULT OnInitMenuPopup(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnActiveBrowserChanged(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowserStatusChanged(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowserTitleChanged(WORD, WORD, HWND, BOOL&);
    LRESULT OnTabHistoryNotify(int, LPNMHDR, BOOL&);
    LRESULT OnFavoriteTreeClick(int, LPNMHDR, BOOL&);
    LRESULT OnFavoriteTreeOpenNewTab(int, LPNMHDR, BOOL&);
    LRESULT OnFavoriteTreeReturn(int, LPNMHDR, BOOL&);
    LRESULT OnFavoriteTreeSelChanged(int, LPNMHDR, BOOL&) { return 0; }
    LRESULT OnFocusAddressBox(WORD, WORD, HWND, BOOL&);
    LRESULT OnPaneClose(WORD, WORD, HWND, BOOL&);
    LRESULT OnRegisterIntoPivlet(WORD, WORD, HWND, BOOL&);
    LRESULT OnViewFavorites(WORD, WORD, HWND, BOOL&);
    LRESULT OnViewLinkList(WORD, WORD, HWND, BOOL&);
    LRESULT OnViewHistoryList(WORD, WORD, HWND, BOOL&);
    LRESULT OnGoBack(WORD, WORD, HWND, BOOL&);
    LRESULT OnGoForward(WORD, WORD, HWND, BOOL&);
    LRESULT OnGoHome(WORD, WORD, HWND, BOOL&);
    LRESULT OnStop(WORD, WORD, HWND, BOOL&);
    LRESULT OnRefresh(WORD, WORD, HWND, BOOL&);
    LRESULT OnInternetOptions(WORD, WORD, HWND, BOOL&);
    LRESULT OnNewTab(WORD, WORD, HWND, BOOL&);
    LRESULT OnCloseTab(WORD, WORD, HWND, BOOL&);
    LRESULT OnPackTabs(WORD, WORD, HWND, BOOL&);
    LRESULT OnFixTabWidth(WORD, WORD, HWND, BOOL&);
    LRESULT OnCloseOtherTabs(WORD, WORD, HWND, BOOL&);
    LRESULT OnDefaultSecurity(WORD, WORD, HWND, BOOL&);
    LRESULT OnTabSecurity(WORD, WORD, HWND, BOOL&);
    LRESULT OnMouseGestures(WORD, WORD, HWND, BOOL&);
    // The favourites, tab-list and tool-bar ranges, in this order; FALSE leaves the command to others.
    BOOL OnRangeCommand(UINT id);
    void OnFavoriteMenu(UINT id);
    void OnTabListMenu(UINT id);
    void OnIEToolbarMenu(UINT id);

    void CreateFavoriteTree();
    void CreateRebars();
    HWND CreateBarReBar(UINT id, DWORD style);
    void OpenFavoriteFromTree(HTREEITEM hItem, BOOL bNewTab);
    // Unbinds every holder of the active tab, as a change to no tab does.
    void BindActiveBrowser(CBrowserWnd* pTab);
    int GetCurrentTabIndex();
    void SetMenuItemState(HMENU hMenu, UINT id, UINT state);
    void FillToolbarMenu(HMENU hViewMenu);
    void ApplyStateToBars();

    CComPtr<IUnknown> m_spEngine;
    CString m_strDataFolder;
    // "StandardBar.xml" and "IEToolbar.xml" are there but could neither be read nor set aside:
    // they are never written over.
    bool m_bStandardBarFileHeld = false;
    bool m_bIEToolbarFileHeld = false;
    bool m_bAdvised;
    // Set once this object restored the saved tabs (or found none, or the user declined them):
    // before that its tabs are not the session, and a hide must not write them over it.
    bool m_bTabsRestored;
    // "IEToolbar.xml" was read (or found missing) at the first show: only then does the frame know
    // which tool bars the user chose, and only then is the file written.
    bool m_bIEToolbarsRead = false;
    CDeferredContent m_content;
    // The content is being made: its first tab serves the thread's messages while its control gets
    // ready, and a box about the bar's settings may be up. A show asked for meanwhile is pending
    // until the content has returned.
    bool m_bMakingContent = false;
    bool m_bShowPending = false;
    // Whether the tab was last asked to show, and a count of the shows and hides asked for: a show
    // whose restore served the thread's messages learns whether another came meanwhile.
    bool m_bShown = false;
    unsigned m_showCalls = 0;
    ULONG_PTR m_gdiplusToken;

    // The frame's windows and what it holds for them.
    WTL::CSplitterWindow m_wndSplitter;
    WTL::CPaneContainer m_wndPaneContainer;
    CBrowserStatusBar m_wndStatusBar;
    CFavoriteTreeCtrl m_wndFavoriteTree;
    CLinkListFrame m_wndLinkList;
    CHistoryListFrame m_wndHistoryList;
    CBFStandardBar m_wndStandardBar;
    CWindow m_wndToolbarReBar;
    CTabBrowserWnd m_wndTabBrowser;
    CMouseGestures m_gestures;
    CIEToolbarMngr m_toolbars;
    CTabBrowserProxy m_proxy;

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
