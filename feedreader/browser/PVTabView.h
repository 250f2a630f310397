#pragma once
// The browser pane's client: a rebar holding the tab bar on top and the active page's window
// below. It keeps the relation between tabs and pages (a tab's item data is its page), adds, shows,
// moves and closes pages, keeps the tab list at the end of the pane's tab menu, switches tabs by
// keyboard and tells its parent which page became active and where a tab's menu was asked for.
#include <atlbase.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlstr.h>
#include <atlwin.h>

#include <exdisp.h>

#include "FeedReaderMessages.h"
#include "PVTabBarCtrl.h"
#include "PVTabViewOwner.h"

class CBrowserTabPage;
class CPluginOption;
class IBrowserPaneFrame;

// Notifications to the parent (WM_NOTIFY, wParam the view's id, NMHDR.idFrom the tab index).
#define PVTVN_PAGEACTIVATED   ((UINT)-741)
#define PVTVN_TABCONTEXTMENU  0x107

#define IDC_PVTAB_BAR         0x6000
#define IDS_NOW_LOADING       110
#define IDS_REBAR_FAILED      10000
#define IDI_TAB_PAGE          247

struct NMPVTVTABCONTEXTMENU
{
    NMHDR hdr;
    POINT pt;  // screen
};

class CPVTabView : public WTL::CFrameWindowImpl<CPVTabView, ATL::CWindow, ATL::CFrameWinTraits>
{
public:
    typedef WTL::CFrameWindowImpl<CPVTabView, ATL::CWindow, ATL::CFrameWinTraits> _frameBase;
    DECLARE_FRAME_WND_CLASS_EX(L"PVFDTabView", 0, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

    enum
    {
        kFirstTabCommand = 0xFF00,
        kLastTabCommand = 0xFFFE,
        kMaxListedTabs = 10,
        kTitleCut = 20,
        kMenuTextMax = 27,
        kTitleBuffer = 512,
    };

    BEGIN_MSG_MAP(CPVTabView)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_APP_SWITCHTAB, OnSwitchTab)
        NOTIFY_CODE_HANDLER(PVTCN_ROWSCHANGED, OnRowsChanged)
        NOTIFY_CODE_HANDLER(PVTCN_RCLICKEMPTY, OnRClickEmpty)
        CHAIN_MSG_MAP(_frameBase)
    END_MSG_MAP()

    int AddPage(int nIndex, CBrowserTabPage* pPage);
    void ShowPage(int nIndex);
    void MovePage(int nIndex, int nOffset);
    void ClosePage(int nIndex);
    bool SetPageTitle(int nIndex, LPCWSTR lpszTitle);
    CString GetPageTitle(int nIndex) const;
    CBrowserTabPage* GetPage(int nIndex) const;
    CBrowserTabPage* GetActivePage() const;
    HWND GetPageWindow(int nIndex) const;
    int GetActiveIndex() const { return m_nActive; }
    int GetPageCount() const;
    bool IsValidIndex(int nIndex) const { return nIndex >= 0 && nIndex < GetPageCount(); }

    void SetTabListMenu(HMENU hMenu);
    void SetBrowser(IWebBrowser2* pBrowser);
    void SetBarButtonState(int nState, int idCommand);
    int GetBarButtonState(int idCommand) const;
    void SetClipButtonImage(int nImage);
    void SetFixedTabWidth(bool bFixed);
    void SetFrame(IBrowserPaneFrame* pFrame);
    void SetOption(CPluginOption* pOption);
    void SetOwner(IPVTabViewOwner* pOwner) { m_pOwner = pOwner; }

    CPVTabBarCtrl& GetTabBar() { return m_bar; }
    HWND GetReBar() const { return m_hWndToolBar; }

protected:
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnContextMenu(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSwitchTab(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRowsChanged(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnRClickEmpty(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);

    void PlacePage();
    void RebuildTabList();
    void NotifyActivated(int nIndex);
    // The page after (or before) the active one, wrapping around; the first (last) when none is active.
    int NeighbourIndex(bool bNext) const;
    HWND TabCtrl() const;

    CPVTabBarCtrl m_bar;
    int m_nActive = -1;
    HWND m_hWndActivePage = NULL;
    HMENU m_hTabListMenu = NULL;
    IBrowserPaneFrame* m_pFrame = nullptr;
    CPluginOption* m_pOption = nullptr;
    IPVTabViewOwner* m_pOwner = nullptr;
};
