// The band of the frame's rebar that holds the tabs: a tool bar around the custom tab control,
// which passes the tab control's notifications on to the tab container.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <commctrl.h>
#include <exdisp.h>
#include <windowsx.h>
#undef SubclassWindow  // the window classes' member, not the message cracker

#include "BrowserFrameBar.h"
#include "PVTabCtrl.h"

class CTabBrowserWnd;

class CTabBarCtrl : public CWindowImpl<CTabBarCtrl, WTL::CToolBarCtrl>, public IBrowserFrameBar
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaTabBar", TOOLBARCLASSNAME)

    enum
    {
        TabCtrlId = 106497,       // the tab control, and the tool-bar button that keeps its place
        MinimumTabCtrlWidth = 100,
    };

    CTabBarCtrl();
    virtual ~CTabBarCtrl();

    BEGIN_MSG_MAP(CTabBarCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        NOTIFY_HANDLER(TabCtrlId, TCN_SELCHANGE, OnTabSelChange)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_ITEMMOVED, OnTabItemMoved)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_ROWSCHANGED, OnTabRowsChanged)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_CLOSEITEM, OnTabCloseItem)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_GETITEMCOLOR, OnTabGetItemColor)
    ALT_MSG_MAP(TabCtrlId)
        MESSAGE_HANDLER(WM_MBUTTONUP, OnTabMiddleClick)
    END_MSG_MAP()

    void SetTabContainer(CTabBrowserWnd* pContainer) { m_pContainer = pContainer; }
    CTabBrowserWnd* GetTabContainer() const { return m_pContainer; }
    // The active tab's browser: kept while its tab is active.
    void SetBrowser(IWebBrowser2* pBrowser);
    IWebBrowser2* GetBrowser() const { return m_spBrowser; }
    CPVTabCtrl& GetTabCtrl() { return m_tabCtrl; }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTabSelChange(int, LPNMHDR, BOOL&);
    LRESULT OnTabItemMoved(int, LPNMHDR, BOOL&);
    LRESULT OnTabRowsChanged(int, LPNMHDR, BOOL&);
    LRESULT OnTabCloseItem(int, LPNMHDR, BOOL&);
    LRESULT OnTabGetItemColor(int, LPNMHDR, BOOL&);
    LRESULT OnTabMiddleClick(UINT, WPARAM, LPARAM, BOOL&);
    void Layout(int cx);

    CPVTabCtrl m_tabCtrl;
    CContainedWindow m_tabHook;
    CTabBrowserWnd* m_pContainer;
    CComPtr<IWebBrowser2> m_spBrowser;
};
