// The band of the frame's rebar that holds the tabs: a tool bar around the custom tab control,
// which passes the tab control's notifications on to the tab container.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <commctrl.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <windowsx.h>
#undef SubclassWindow  // the window classes' member, not the message cracker

#include <vector>

#include "AnchorData.h"
#include "BrowserFrameBar.h"
#include "PVTabCtrl.h"
#include "PageHook.h"

class CTabBrowserWnd;

class CTabBarCtrl
    : public CWindowImpl<CTabBarCtrl, WTL::CToolBarCtrl>
    , public IDispEventSimpleImpl<1, CTabBarCtrl, &DIID_DWebBrowserEvents2>
    , public IBrowserFrameBar
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaTabBar", TOOLBARCLASSNAME)

    enum
    {
        TabCtrlId = 106497,       // the tab control, and the tool-bar button that keeps its place
        MinimumTabCtrlWidth = 100,
        ClipButtonId = 106496,
        ID_LINKLIST = 32787,
        ID_CLOSE = 32809,
        // What a clip selection does when it ends.
        ID_CLIP_TOPIVLET = 32819,
        ID_CLIP_TOLINKLIST = 32820,
        ID_CLIP_TOTABS = 32821,
        ID_CLIP_TOGROUP = 32781,
        // The per-tab buttons of a group tab: its previous and its next entry.
        TabButtonPrevious = 1,
        TabButtonNext = 3,
        // The clip selection: the timer that scrolls the page while the cursor rests near its edge,
        // the edge's width and the most one step scrolls, and the smallest area the floating
        // browser takes.
        ClipScrollTimerId = 1,
        ClipScrollElapse = 80,
        ClipScrollEdge = 16,
        ClipScrollStep = 16,
        ClipScrollMinimumExtent = 32,
        MinimumClipSize = 10,
        // More links than this as separate tabs are asked about first.
        ClipTabsWithoutQuestion = 3,
        ClipReloadSeconds = 3600,
    };

    CTabBarCtrl();
    virtual ~CTabBarCtrl();

    BEGIN_MSG_MAP(CTabBarCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        NOTIFY_HANDLER(TabCtrlId, TCN_SELCHANGE, OnTabSelChange)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_ITEMMOVED, OnTabItemMoved)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_ROWSCHANGED, OnTabRowsChanged)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_CLOSEITEM, OnTabCloseItem)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_GETITEMCOLOR, OnTabGetItemColor)
        NOTIFY_HANDLER(TabCtrlId, PVTCN_BUTTONCLICK, OnTabButtonClick)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTip)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
    // The page's window, and the windows of its plug-ins: the clip selection's input.
    ALT_MSG_MAP(1)
        if (OnPageMessage(hWnd, uMsg, wParam, lParam, lResult))
            return TRUE;
    ALT_MSG_MAP(2)
        if (OnPageMessage(hWnd, uMsg, wParam, lParam, lResult))
            return TRUE;
    ALT_MSG_MAP(TabCtrlId)
        MESSAGE_HANDLER(WM_MBUTTONUP, OnTabMiddleClick)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CTabBarCtrl)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispUrlInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange, &kTwoLongsInfo)
    END_SINK_MAP()

    virtual void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnProgressChange(long Progress, long ProgressMax);

    void SetTabContainer(CTabBrowserWnd* pContainer) { m_pContainer = pContainer; }
    CTabBrowserWnd* GetTabContainer() const { return m_pContainer; }
    // The active tab's browser: kept while its tab is active.
    void SetBrowser(IWebBrowser2* pBrowser);
    IWebBrowser2* GetBrowser() const { return m_spBrowser; }
    CPVTabCtrl& GetTabCtrl() { return m_tabCtrl; }
    void SetClipAction(DWORD action);
    DWORD GetClipAction() const { return m_clipAction; }
    // The window of the active page while the bar watches it for clip selections.
    HWND GetPageHookWindow() const { return m_pageHook.Window(); }
    void ShowClipMenu();
    void ShowTabMenu(POINT ptScreen);
    // While the container makes, selects or restores tabs, the tab control's rows change many
    // times and every change lays the band, the rebar and the frame out again: the bar follows
    // the rows once, when the last hold ends (holds nest).
    void HoldLayout() { ++m_layoutHolds; }
    void ReleaseLayout();
    // Whether the layout the last hold's end will make gives the band another height (the tab
    // control's rows changed meanwhile): the frame's client then moves and is sized again.
    bool IsBandChangePending();

    // ---- the clip tool
    // The links of the document and its frames whose boxes meet the rectangle (the top page's
    // client coordinates), appended to the list: http and https only, each address once.
    static void CollectLinksInRect(IHTMLDocument2* pDocument, const RECT& rect, CAnchorDataList& list);
    // The area of the page (page-window client coordinates) to the floating browser.
    void SendClipToPivlet(const RECT& rect);
    void TakeLinksToLinkList(const RECT& rect);
    void TakeLinksToTabs(const RECT& rect, BOOL asGroup);
    // Watches the windows of the page's plug-ins (OBJECT, EMBED, also in frames) for the clip tool;
    // NULL: the top document, whose earlier hooks go first.
    void HookPluginWindows(IHTMLDocument2* pDocument = NULL);
    void UnhookPluginWindows();
    size_t GetPluginHookCount() const { return m_pluginHooks.size(); }
    BOOL IsSelecting() const { return m_selecting; }

    static _ATL_FUNC_INFO kDispUrlInfo;
    static _ATL_FUNC_INFO kTwoLongsInfo;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTabSelChange(int, LPNMHDR, BOOL&);
    LRESULT OnTabItemMoved(int, LPNMHDR, BOOL&);
    LRESULT OnTabRowsChanged(int, LPNMHDR, BOOL&);
    LRESULT OnTabCloseItem(int, LPNMHDR, BOOL&);
    LRESULT OnTabGetItemColor(int, LPNMHDR, BOOL&);
    LRESULT OnTabButtonClick(int, LPNMHDR, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    // The page's and the plug-ins' messages; TRUE when the clip tool took the message.
    BOOL OnPageMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    LRESULT OnTabMiddleClick(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnToolTip(int, LPNMHDR, BOOL&);
    LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
    void Layout(int cx);
    void HookPage();
    void UpdateClipButton(BOOL canZoom);
    BOOL TestDocument();
    CComPtr<IHTMLDocument2> GetDocument() const;
    BOOL IsClipChecked();
    void UncheckClipButton();
    void ClipStep(POINT ptScreen);
    BOOL AutoScroll(POINT ptScreen);
    void DrawSelectionRect(BOOL erase, COLORREF colour);
    COLORREF GetSelectionColour() const;
    POINT ToPage(HWND hFrom, POINT pt) const;
    int ShowClipMessage(UINT textId, UINT captionId, UINT type, int value1, int value2 = 0);
    HWND GetNotifyWindow();
    // The frame's parts the clip actions reach, through the bar's frame (TabBarCtrlFrame.cpp).
    IPivlet* QueryFramePivlet() const;
    CLinkListFrame* GetFrameLinkList() const;
    HRESULT SetFrameStatusText(LPCWSTR pszText);

    CPVTabCtrl m_tabCtrl;
    CContainedWindow m_tabHook;
    CTabBrowserWnd* m_pContainer;
    CComPtr<IWebBrowser2> m_spBrowser;
    bool m_advised;
    CPageHook m_pageHook;
    std::vector<CContainedWindow*> m_pluginHooks;
    BOOL m_selecting;
    POINT m_ptStart;
    POINT m_ptEnd;
    DWORD m_clipAction;
    RECT m_rcLast;
    BOOL m_alphaSelection;
    HWND m_hToolTip;
    // The band's height for the tab control's rows: the taller of the tool bar's buttons and the
    // tab control; 0 when there is nothing to lay out.
    int BandHeight();
    int m_layoutHolds = 0;
    bool m_layoutPending = false;
};
