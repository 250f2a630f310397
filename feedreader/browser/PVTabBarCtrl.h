#pragma once
// The tab bar of the browser pane: a tool bar holding the clip button, the tab control, the
// close-tab button and the search box. It turns the tab control's notifications into page
// operations of its tab view, shares the width between the tab control and the search box and
// answers the tool tips of its buttons and of the tab control.
#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <exdisp.h>
// The signed point coordinates of a mouse message (windowsx.h would also bring its control macros).
#ifndef GET_X_LPARAM
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#endif

#include "BrowserSearchToolBar.h"
#include "PVTabCtrl.h"

class CPluginOption;
class CPVTabView;
class IBrowserPaneFrame;

#define IDC_PVTAB_CLIP       0x1A000
#define IDC_PVTAB_TABCTRL    0x1A001
#define ID_PVTAB_CLOSETAB    156

class CPVTabBarCtrl : public ATL::CWindowImpl<CPVTabBarCtrl, WTL::CToolBarCtrl>
{
public:
    DECLARE_WND_SUPERCLASS(L"PVFDTabBarCtrl", TOOLBARCLASSNAMEW)

    enum
    {
        kMinTabWidth = 100,
        kMinSearchWidth = 200,
        kFixedTabWidth = 120,
    };

    CPVTabBarCtrl() {}
    ~CPVTabBarCtrl();

    BEGIN_MSG_MAP(CPVTabBarCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        NOTIFY_HANDLER(IDC_PVTAB_TABCTRL, TCN_SELCHANGE, OnTabSelChange)
        NOTIFY_HANDLER(IDC_PVTAB_TABCTRL, PVTCN_ITEMMOVED, OnTabMoved)
        NOTIFY_HANDLER(IDC_PVTAB_TABCTRL, PVTCN_ROWSCHANGED, OnTabRowsChanged)
        NOTIFY_HANDLER(IDC_PVTAB_TABCTRL, PVTCN_CLOSEITEM, OnTabClose)
        NOTIFY_HANDLER(IDC_PVTAB_TABCTRL, PVTCN_RCLICKEMPTY, OnTabRClickEmpty)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
        NOTIFY_CODE_HANDLER(TBN_DROPDOWN, OnDropDown)
    END_MSG_MAP()

    void SetFrame(IBrowserPaneFrame* pFrame);
    void SetOption(CPluginOption* pOption);
    void SetBrowser(IWebBrowser2* pBrowser);
    void SetOwnerView(CPVTabView* pView) { m_pView = pView; }
    int GetItemCount() const;
    void SetFixedTabWidth(bool bFixed);
    void Layout(int cxClient);

    CPVTabCtrl& GetTabCtrl() { return m_tab; }
    const CPVTabCtrl& GetTabCtrl() const { return m_tab; }
    CBrowserSearchToolBar& GetSearchBar() { return m_search; }
    HWND GetToolTip() const { return m_tip; }

protected:
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTabSelChange(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnTabMoved(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnTabRowsChanged(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnTabClose(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnTabRClickEmpty(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnToolTipText(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnDropDown(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);

    int ButtonWidth(int idCommand);
    void SetButtonWidth(int idCommand, int cx);

    CPVTabCtrl m_tab;
    CBrowserSearchToolBar m_search;
    CWindow m_tip;
    CString m_strTip;
    HIMAGELIST m_hImages1 = NULL;
    HIMAGELIST m_hImages2 = NULL;
    CPVTabView* m_pView = nullptr;
    IBrowserPaneFrame* m_pFrame = nullptr;
    CPluginOption* m_pOption = nullptr;
};
