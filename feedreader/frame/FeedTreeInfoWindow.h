// The left half of the feed reader: a tool bar in a rebar over a splitter whose upper pane is a
// tab view with the site tree, the favourites and the kept items, and whose lower pane shows the
// site's properties, or an item list while the right pane shows only its browser.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlframe.h>
#include <atlctrls.h>
#include <atlctrlx.h>
#include <atlstr.h>

#include "CustomTabView.h"
#include "FavoriteTreeWindow.h"
#include "FeedItemListCtrlBase.h"
#include "FeedReaderMessages.h"
#include "FeedReaderSplitterWindow.h"
#include "FeedReaderToolBar.h"
#include "FeedTreeFrame.h"
#include "ItemListFrame.h"
#include "ItemVirtualListMiniWindow.h"
#include "KeepItemTreeWindow.h"
#include "PluginOption.h"
#include "SitePropertyForm.h"

class CFeedTreeBookmarkWindow;

class CCustomPaneCtrl : public WTL::CPaneContainerImpl<CCustomPaneCtrl>
{
public:
    DECLARE_WND_CLASS_EX(L"Custom_PaneContainer", 0, -1)
};

class CFeedTreeInfoWindow
    : public WTL::CFrameWindowImpl<CFeedTreeInfoWindow>
    , public WTL::CUpdateUI<CFeedTreeInfoWindow>
{
public:
    DECLARE_FRAME_WND_CLASS_EX(L"FeedTreeInfoWindow", 0, 0, COLOR_WINDOW)

    enum { TabViewId = 165, ToolBarId = 170, ReBarId = 0xE800, MinLowerPane = 100 };
    enum { PageFeedTree = 0, PageFavorites = 1, PageKeepItems = 2 };

    CFeedTreeInfoWindow();

    BEGIN_UPDATE_UI_MAP(CFeedTreeInfoWindow)
        UPDATE_ELEMENT(ID_UPDATE_ALL, UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_STOP_UPDATING, UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_REGISTER_SITE, UPDUI_TOOLBAR)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CFeedTreeInfoWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        // The tab view puts the page index where the control identifier would be.
        NOTIFY_CODE_HANDLER(TBVN_PAGEACTIVATED, OnPageActivated)
        MESSAGE_HANDLER(WM_APP_GETKEEPMENU, OnGetKeepMenu)
        MESSAGE_HANDLER(WM_APP_KEEPITEM, OnKeepItem)
        MESSAGE_HANDLER(WM_APP_KEEPITEMNEWGENRE, OnKeepItem)
        MESSAGE_HANDLER(WM_APP_SITESELECTED_INFO, OnSiteMessage)
        MESSAGE_HANDLER(WM_APP_SITECLEARED, OnSiteMessage)
        MESSAGE_HANDLER(WM_APP_REFRESHVIEW, OnRefreshView)
        CHAIN_MSG_MAP(WTL::CFrameWindowImpl<CFeedTreeInfoWindow>)
        CHAIN_MSG_MAP(WTL::CUpdateUI<CFeedTreeInfoWindow>)
    ALT_MSG_MAP(1)   // the tab view's tab control
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnTabGetDispInfo)
    ALT_MSG_MAP(2)   // the pane container
        MESSAGE_HANDLER(WM_NCPAINT, OnPaneNcPaint)
    END_MSG_MAP()

    void SetFrame(CFeedTreeFrame* pFrame);
    void SetOption(CPluginOption* pOption);
    // The frame as the item mini lists see it.
    void SetListFrame(CItemListFrame* pFrame);
    void SetNoToolTips(bool bNoToolTips);
    // The setting "notip" of the compact item list.
    void SetListNoToolTip(bool bNoToolTip) { m_virtualMiniList.SetNoToolTip(bNoToolTip); }
    // The site tree becomes page 0, a child of the tab view; pTree may be NULL for a tree that is
    // only a window.
    void AttachFeedTree(HWND hTree, CFeedTreeBookmarkWindow* pTree);
    // The tree becomes a hidden pop-up without parent again.
    void DetachFeedTree();
    HWND GetFeedTreeWindow() const { return m_hFeedTree; }
    int GetSplitterPos() const { return m_splitter.GetSplitterPos(); }
    void SetSplitterPos(int nPos, bool bUpdate = true) { m_splitter.SetSplitterPos(nPos, bUpdate); }
    void ShowItemListInPane(bool bList);
    void SwitchMiniList(bool bSimple);
    void UpdateTexts();

    HWND GetItemMiniListWindow() const { return m_miniList.IsWindow() ? m_miniList.m_hWnd : NULL; }
    bool HasItemMiniListWindow() const { return m_miniList.IsWindow() != FALSE; }
    HWND GetItemVirtualListMiniWindow() const { return m_virtualMiniList.IsWindow() ? m_virtualMiniList.m_hWnd : NULL; }
    bool HasItemVirtualListMiniWindow() const { return m_virtualMiniList.IsWindow() != FALSE; }
    HWND GetToolBarWindow() const { return m_toolBar.m_hWnd; }
    HWND GetReBarWindow() const { return m_hWndToolBar; }
    CCustomTabView& GetTabView() { return m_tabView; }
    CCustomPaneCtrl& GetPaneContainer() { return m_pane; }
    CKeepItemTreeWindow& GetKeepItemTree() { return m_keepTree; }
    CFavoriteTreeWindow& GetFavoriteTree() { return m_favoriteTree; }
    HWND GetPropertyWindow() const { return m_propertyForm.m_hWnd; }
    CSitePropertyForm& GetPropertyForm() { return m_propertyForm; }
    HWND GetLowerPane() const { return m_splitter.GetSplitterPane(SPLIT_PANE_BOTTOM); }
    const CFeedReaderSplitterWindowT<false>& GetSplitter() const { return m_splitter; }
    // The folder the favourites come from, for a pane made away from the user's own.
    void SetFavoritesFolder(LPCWSTR pszFolder) { m_favoriteTree.SetFolder(pszFolder); }

    void SetAccelerators(HACCEL hAccel) { m_hAccel = hAccel; }

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPageActivated(int, LPNMHDR, BOOL&);
    LRESULT OnGetKeepMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeepItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSiteMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefreshView(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTabGetDispInfo(int, LPNMHDR, BOOL&);
    LRESULT OnPaneNcPaint(UINT, WPARAM, LPARAM, BOOL&);

private:
    void ActivatePage(int nPage, bool bNotify);

    CFeedReaderSplitterWindowT<false> m_splitter;
    CFeedReaderToolBar m_toolBar;
    CCustomPaneCtrl m_pane;
    CItemVirtualListMiniWindow m_virtualMiniList;
    CFeedItemMiniList m_miniList;
    CSitePropertyForm m_propertyForm;
    ATL::CContainedWindow m_paneHook;
    CKeepItemTreeWindow m_keepTree;
    CFavoriteTreeWindow m_favoriteTree;
    CCustomTabView m_tabView;
    ATL::CContainedWindow m_tabHook;
    CFeedTreeFrame* m_pFrame;
    CPluginOption* m_pOption;
    HWND m_hFeedTree;
    CFeedTreeBookmarkWindow* m_pFeedTree;
    HACCEL m_hAccel;
};
