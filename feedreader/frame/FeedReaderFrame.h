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
#include "resource.h"

#include <atlapp.h>
#include <atlframe.h>
#include <atlctrls.h>

#include "BrowserTabParentFrame.h"
#include "DeferredContent.h"
#include "FeedReaderFrameLogic.h"
#include "FeedReaderSplitterWindow.h"
#include "FeedTreeBookmarkWindow.h"
#include "FeedTreeFrame.h"
#include "FeedTreeInfoWindow.h"
#include "RightPaneWindow.h"
#include "StatusNotices.h"

class CFeedReaderFrame;

// The frame as the trees and the left pane see it.
class CFeedReaderTreeFrame : public CFeedTreeFrame
{
public:
    explicit CFeedReaderTreeFrame(CFeedReaderFrame* pFrame) : m_pFrame(pFrame) {}
    HWND GetFrameHwnd() const override;
    CString GetDataFolder() const override;
    BOOL IsUpdating() const override;
    void OpenUrl(LPCWSTR pszUrl) override;
    void ActivatePluginTab() override;
    HWND GetItemListWindow() const override;
    HWND GetFeedTreeWindow() const override;

private:
    CFeedReaderFrame* m_pFrame;
};

// The enabled and checked states of the frame's commands in its menus and the left tool bar.
class CFeedReaderFrameUI : public WTL::CUpdateUI<CFeedReaderFrameUI>
{
public:
    BEGIN_UPDATE_UI_MAP(CFeedReaderFrameUI)
        UPDATE_ELEMENT(ID_UPDATE_ALL, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_STOP_UPDATING, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_REGISTER_SITE, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_IMPORT_OPML, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_EXPORT_OPML, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_NEW_FOLDER, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_RENAME, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_MOVE_TO_RECYCLE_BOX, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_CLEAR_RECYCLE_BOX, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_SIMPLE_LIST_VIEW, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_MAXIMIZE_LIST, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_MAXIMIZE_BROWSER, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_DESCRIPTION_ONLY, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_BROWSER_TOOLBAR, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_FIX_TAB_WIDTH, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_VIEW_IN_TAB_BROWSER, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_VIEW_IN_DEFAULT_BROWSER, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_VIEW_IN_FIREFOX, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_VIEW_IN_IE, UPDUI_MENUPOPUP)
    END_UPDATE_UI_MAP()
    // The state bits of a command, for the frame's own reading.
    WORD GetState(int nId) const
    {
        for (size_t i = 0; i < m_pUIData.size(); ++i) {
            if (m_pUIMap[i].m_nID == nId)
                return m_pUIData[i].m_wState;
        }
        return 0;
    }
};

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
    , public IBrowserTabParentFrame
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

    BEGIN_MSG_MAP(CFeedReaderFrame)
        MESSAGE_RANGE_HANDLER(0, 0xFFFFFFFF, OnAnyMessage)
        MESSAGE_HANDLER(CDeferredContent::Message(), OnCompleteContent)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
        NOTIFY_HANDLER(StatusBarId, NM_CLICK, OnStatusClick)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
        MESSAGE_HANDLER(WM_APP_SETSTATUSTEXT, OnSetStatusText)
        MESSAGE_HANDLER(WM_APP_UPDATEFINISHED, OnUpdateFinished)
        MESSAGE_HANDLER(WM_APP_UPDATESTARTED, OnUpdateStarted)
        MESSAGE_HANDLER(WM_APP_PROGRESS, OnProgress)
        MESSAGE_HANDLER(WM_APP_SITESELECTED, OnSiteSelected)
        MESSAGE_HANDLER(WM_APP_SELECTIONCLEARED, OnSelectionCleared)
        MESSAGE_HANDLER(WM_APP_SAVEITEMS, OnSaveItems)
        MESSAGE_HANDLER(WM_APP_RELOADITEMS, OnReloadItems)
        MESSAGE_HANDLER(WM_APP_REFRESHTITLE, OnRefreshTitle)
        MESSAGE_HANDLER(WM_APP_REFRESHVIEW, OnRefreshView)
        COMMAND_ID_HANDLER(ID_OPTIONS, OnOptions)
        COMMAND_ID_HANDLER(ID_UPDATE_ALL, OnUpdateAll)
        COMMAND_ID_HANDLER(ID_STOP_UPDATING, OnStopUpdating)
        COMMAND_ID_HANDLER(ID_IMPORT_OPML, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_REGISTER_SITE, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_EXPORT_OPML, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_MOVE_TO_RECYCLE_BOX, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_MARK_SITE_READ, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_NEW_FOLDER, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_CLEAR_RECYCLE_BOX, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_RENAME, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_SITE_PROPERTY, OnTreeCommand)
        COMMAND_ID_HANDLER(ID_MARK_ALL_READ, OnMarkAllRead)
        COMMAND_ID_HANDLER(ID_OPEN_PRODUCT_SITE, OnOpenProductSiteCommand)
        COMMAND_ID_HANDLER(ID_SIMPLE_LIST_VIEW, OnSimpleListView)
        COMMAND_ID_HANDLER(ID_MAXIMIZE_LIST, OnMaximizeList)
        COMMAND_ID_HANDLER(ID_MAXIMIZE_BROWSER, OnMaximizeBrowser)
        COMMAND_ID_HANDLER(ID_BROWSER_TOOLBAR, OnBrowserToolBar)
        COMMAND_ID_HANDLER(ID_DESCRIPTION_ONLY, OnDescriptionOnly)
        COMMAND_ID_HANDLER(ID_FIX_TAB_WIDTH, OnFixTabWidth)
        COMMAND_ID_HANDLER(ID_NEXT_TAB, OnSwitchTab)
        COMMAND_ID_HANDLER(ID_PREV_TAB, OnSwitchTab)
        COMMAND_RANGE_HANDLER(ID_BROWSER_BACK, ID_BROWSER_RELOAD, OnBrowserCommand)
        if (uMsg == WM_COMMAND && m_rightPane.IsWindow()) {
            // What the frame leaves goes to the right pane, whose browser part knows the rest.
            m_rightPane.SendMessage(uMsg, wParam, lParam);
        }
        CHAIN_MSG_MAP_MEMBER(m_ui)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

    enum { StatusBarId = 0xE801, ProgressBarId = 110, MinLeftPane = 100, MinBrowserSplit = 50, ProgressWidth = 108 };
    // The status pane of the kept files' notices, at the end of the bar once there is one.
    enum { NoticePane = 7 };

    // The option sheet over the settings; after OK the windows take the new values.
    LRESULT OnOptions(WORD, WORD, HWND, BOOL&);
    // What the left pane's trees and the frame's menu take after OK.
    void ApplyTreeNoToolTip(bool bNoTip);
    void ApplyShowDescriptionCheck(bool bShow);
    void UpdateTreeBackgroundColor();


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
    CString GetDataFolder() const override { return m_strDataFolder; }
    CString GetTempFolder() const override { return m_strTempFolder; }
    CPluginOption* GetOption() { return &m_option; }
    HWND GetFeedTreeWindow() const override { return m_tree.m_hWnd; }
    // True while the site tree runs an update.
    BOOL IsUpdating() const;
    // A copy of a record of the site tree, taken under its update engine's lock.
    CFeedSite CopySite(const CFeedSite* pSite) const
    {
        return const_cast<CFeedTreeBookmarkWindow&>(m_tree).GetParser().CopySite(pSite);
    }
    // Seconds since 1 January 1970 UTC when the last update was started; the update timer reads it
    // on its own thread.
    __time64_t GetLastUpdateTime() const { return m_timerState.GetLastUpdate(); }
    void SetLastUpdateTime(__time64_t t) { m_timerState.SetLastUpdate(t); }

    // The frame's windows and services for the other feed-reader windows.
    HWND GetInfoWindow() const { return m_infoWindow.m_hWnd; }
    HWND GetItemListWindow() const { return m_rightPane.IsWindow() ? m_rightPane.GetItemListWindow() : NULL; }
    bool HasItemListWindow() const { return m_rightPane.IsWindow() && m_rightPane.HasItemListWindow(); }
    HWND GetItemListBroWindow() const { return m_rightPane.IsWindow() ? m_rightPane.GetItemListBroWindow() : NULL; }
    bool HasItemListBroWindow() const { return m_rightPane.IsWindow() && m_rightPane.HasItemListBroWindow(); }
    HWND GetItemMiniListWindow() const { return m_infoWindow.IsWindow() ? m_infoWindow.GetItemMiniListWindow() : NULL; }
    bool HasItemMiniListWindow() const { return m_infoWindow.IsWindow() && m_infoWindow.HasItemMiniListWindow(); }
    HWND GetItemVirtualListMiniWindow() const
    {
        return m_infoWindow.IsWindow() ? m_infoWindow.GetItemVirtualListMiniWindow() : NULL;
    }
    bool HasItemVirtualListMiniWindow() const { return m_infoWindow.IsWindow() && m_infoWindow.HasItemVirtualListMiniWindow(); }
    HWND GetBrowserViewWindow() const { return m_rightPane.IsWindow() ? m_rightPane.GetBrowserViewWindow() : NULL; }
    BOOL GetShowDescription() const { return m_option.GetShowDescription(); }
    void OpenUrl(LPCWSTR pszUrl);
    void NavigateCurrentTab(LPCWSTR pszUrl);
    void ShowBrowserPane() override;
    void ShowItemListInInfoPane(bool bList);
    void UpdateSecurityPanes() override;
    void SetSecurityPane(int nPane, bool bBlocked);
    void SetFeedIndicator(bool bHasFeed) override;
    // The browser pane's view of the frame beside the accessors above.
    HWND GetFrameWindow() const override { return m_hWnd; }
    void SetCommandCheck(int nCommand, bool bChecked) override { m_ui.UISetCheck(nCommand, bChecked ? 1 : 0); }
    void SetHostTitle(LPCWSTR pszTitle);
    void SetFixTabWidth(bool bFixed);
    void HideBrowserToolbar(bool bHide);
    // After OK in the option sheet: the right pane's item list and browser view take the settings.
    void ApplyItemListNoToolTip(bool bNoTip);
    void UpdateOtherBrowserIcon();
    void ApplyItemListColors();
    void ClearItems() { m_selected.Clear(); }
    UINT GetTimerId() const { return m_nTimerId; }
    bool IsFeedTreeWindow() const { return m_tree.IsWindow() != FALSE; }
    // Makes the window's content now when it still waits for the shell's first paint; false when
    // there is no window afterwards (the content could not be made, and the window went).
    bool CompleteContent();

    // Window message and command handlers.
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnAnyMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCompleteContent(UINT, WPARAM, LPARAM, BOOL&);
    // The window's last message has been served: the hold taken for the content's making goes.
    void OnFinalMessage(HWND) override;
    // The panes, bars and status bar, in the order of the window's creation; -1 when one of them
    // cannot be made.
    LRESULT CreateContent();
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitMenuPopup(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnStatusClick(int, LPNMHDR, BOOL&);
    LRESULT OnToolTipText(int, LPNMHDR, BOOL&);
    LRESULT OnSetStatusText(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUpdateFinished(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUpdateStarted(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnProgress(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSiteSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSelectionCleared(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSaveItems(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnReloadItems(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefreshTitle(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefreshView(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUpdateAll(WORD, WORD, HWND, BOOL&);
    LRESULT OnStopUpdating(WORD, WORD, HWND, BOOL&);
    LRESULT OnTreeCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnMarkAllRead(WORD, WORD, HWND, BOOL&);
    LRESULT OnOpenProductSiteCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnSimpleListView(WORD, WORD, HWND, BOOL&);
    LRESULT OnMaximizeList(WORD, WORD, HWND, BOOL&);
    LRESULT OnMaximizeBrowser(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowserToolBar(WORD, WORD, HWND, BOOL&);
    LRESULT OnDescriptionOnly(WORD, WORD, HWND, BOOL&);
    LRESULT OnFixTabWidth(WORD, WORD, HWND, BOOL&);
    LRESULT OnSwitchTab(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowserCommand(WORD, WORD, HWND, BOOL&);

    // Calls into the other plugins through the engine's plugin manager.
    BOOL IsFloatingBrowserEnabled() override;
    // The floating browser's IPivlet.
    HRESULT GetFloatingBrowser(IUnknown** ppPivlet) override;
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
    // True when the program's own export "DunsmereInitializeStepToFail" names the step of
    // Initialize (3, 5, 6, 10 or 11) as the one to fail; only a test program has that export.
    static bool InitializeStepFails(int nStep);
    // Sends the activate-tab command with this object's IDispatch to the site.
    void SendActivateTab();

    CComPtr<EngineApi> m_spEngine;
    bool m_bAdvised;
    CDeferredContent m_content;
    CPluginOption m_option;
    CString m_strDataFolder;
    CString m_strFeedListPath;
    UINT m_nTimerId;
    CUpdateTimerState m_timerState;
    CString m_strTempFolder;
    ULONG_PTR m_gdiplusToken;
    HACCEL m_hAccel;
    CFeedTreeBookmarkWindow m_tree;

    // The frame window's parts.
    void LayoutFrame();
    void LayoutStatusPanes();
    void SetUpdatingState(bool bUpdating);
    void SendToLists(UINT uMsg, WPARAM wParam, LPARAM lParam, bool bPost);
    void ApplyRightSplitState(int nState);

    CFeedReaderFrameUI m_ui;
    CFeedReaderSplitterWindowT<true> m_splitter;
    CFeedTreeInfoWindow m_infoWindow;
    CRightPaneWindow m_rightPane;
    CItemListFrameOf<CFeedReaderFrame> m_listFrame{ this };
    HIMAGELIST m_hStatusImages;
    WTL::CStatusBarCtrl m_statusBar;
    WTL::CProgressBarCtrl m_progress;
    // Told for the session: they outlive the frame's window, and a window made anew shows them.
    CStatusNotices m_notices;
    CSelectedSiteItems m_selected;
    CFeedReaderTreeFrame m_treeFrame;
    HMENU m_hFrameMenu;
};

OBJECT_ENTRY_AUTO(CLSID_CFeedReaderFrame, CFeedReaderFrame)
