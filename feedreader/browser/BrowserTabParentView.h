#pragma once
// The feed reader's tabbed web browser: a frame window with its own navigation bar in a rebar band
// and a tab view below, one browser page per tab. It owns the pages, listens to the active page's
// browser only, mirrors that browser's state into its own and the right pane's bar, writes and
// shows a feed item's page, hands pages to other browsers, and clips page regions to the floating
// browser or to picture files.
#include <atlbase.h>
#include <atlapp.h>
#include <atlcom.h>
#include <atlframe.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>

#include <map>
#include <set>
#include <memory>
#include <vector>

#include "BrowserBarCommands.h"
#include "BrowserTabParentFrame.h"
#include "BrowserToolBar.h"
#include "CorvanaEngine.h"
#include "FeedReaderMessages.h"
#include "PVTabView.h"
#include "PVTabViewOwner.h"
#include "UseHTMLResource.h"

class CBrowserTabPage;
class CFeedSiteItem;
class CPluginOption;

// Commands and resources of the pane.
#define IDC_BROWSER_TABVIEW          154
#define IDR_BROWSER_PANE_MENU        242
#define ID_TAB_SELECT                32872
#define ID_TAB_CLOSE                 32874
#define ID_TAB_NEW                   32875
#define ID_TAB_CLOSE_OTHERS          32877
#define ID_TAB_CLOSE_LEFT            32879
#define ID_TAB_CLOSE_RIGHT           32880
#define ID_PANE_CLOSE_TAB            156
#define ID_PANE_NEW_TAB              158
#define ID_PAGE_PRINT                178
#define ID_PAGE_PRINT_PREVIEW        32895
#define ID_OPEN_BY_HOST_BROWSER      124
#define ID_OPEN_BY_DEFAULT_BROWSER   144
#define ID_OPEN_BY_IE                32863
#define ID_OPEN_BY_FIREFOX           32864
#define ID_CLIP_TO_FLOATING          177
#define ID_CLIP_TO_IMAGE             32897
#define ID_CAPTURE_PAGE              32898
#define IDS_FEED_NOT_FOUND           101
#define IDS_CLIP_STATUS              111
#define IDS_CLIP_ERROR_CAPTION       112
#define IDS_CLIP_TOO_SMALL           116
#define IDS_FIREFOX_MISSING          10002
#define IDS_HOST_BROWSER_MISSING     10003
#define IDS_BROWSER_MISSING          10004
#define IDI_HOST_BROWSER             246
#define IDI_OTHER_BROWSER_ICON       216
#define IDC_CLIP_SHIFT               288
#define IDC_CLIP                     289
#ifndef IDS_ERROR_CAPTION
#define IDS_ERROR_CAPTION            10001
#endif

class CBrowserTabParentView : public WTL::CFrameWindowImpl<CBrowserTabParentView, ATL::CWindow, ATL::CFrameWinTraits>,
                              public IDispEventImpl<0, CBrowserTabParentView, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0>,
                              public CUseHTMLResource,
                              public IPVTabViewOwner
{
public:
    typedef WTL::CFrameWindowImpl<CBrowserTabParentView, ATL::CWindow, ATL::CFrameWinTraits> _frameBase;
    typedef IDispEventImpl<0, CBrowserTabParentView, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0> _sinkBase;

    enum
    {
        kClipTimer = 1,
        kClosedPagesTimer = 2,  // deletes the closed pages once no browser event is under way
        kClipTimerMs = 80,
        kEdgeBand = 16,
        kMinClip = 10,
        kClipAlpha = 70,
        kReloadSeconds = 3600,
        kBrowserPathChars = 520,
    };
    // Stands for the system highlight colour in the selection drawing.
    static const COLORREF kHighlight = 0xFF000000;

    CBrowserTabParentView();
    virtual ~CBrowserTabParentView();

    // ---- what the right pane calls
    void SetHost(IUnknown* pEngine);
    void SetFrame(IBrowserTabParentFrame* pFrame);
    void SetOption(CPluginOption* pOption);
    void SetLinkedToolBar(CBrowserToolBar* pToolBar) { m_pLinkedToolBar = pToolBar; }
    CBrowserTabPage* GetActivePage() const;
    // The live page whose window this is, or nullptr.
    CBrowserTabPage* PageOfWindow(HWND hWndPage) const;
    CString GetActiveTabTitle() const;
    void OpenInNewTab(LPCWSTR lpszUrl);
    void NavigateActivePage(LPCWSTR lpszUrl);
    void HideOwnToolBar(bool bHide);
    void SetFixedTabWidth(bool bFixed);
    CBrowserTabPage* AddPage();
    void RemovePage(CBrowserTabPage* pPage) override;
    void OpenHomeTab() override;
    void ClosePage(int nIndex);
    void CloseLeftPages(int nIndex);
    void CloseRightPages(int nIndex);
    void CloseOtherPages(int nIndex);

    CPVTabView& GetTabView() { return m_view; }
    CBrowserToolBar& GetOwnToolBar() { return m_toolBar; }
    CBrowserToolBar* GetLinkedToolBar() const { return m_pLinkedToolBar; }
    CPluginOption* GetOption() const { return m_pOption; }
    IBrowserTabParentFrame* GetFrame() const { return m_pFrame; }
    // Whether the band of the pane's own tool bar is hidden (HideOwnToolBar).
    bool IsOwnToolBarHidden() const;
    HWND GetReBar() const { return m_hWndToolBar; }
    size_t GetPageMapSize() const { return m_pages.size(); }
    IWebBrowser2* GetCurrentBrowser() const { return m_spBrowser; }
    bool IsAdvised() const { return m_bAdvised; }

    // ---- other browsers
    CString GetBrowserExePath(bool bIE);
    bool IsHostBrowserAvailable();
    void OpenInHostBrowser(LPCWSTR lpszUrl);
    void OpenInDefaultBrowser(LPCWSTR lpszUrl);
    void OpenInExternalBrowser(LPCWSTR lpszUrl, bool bIE);
    void UpdateOtherBrowserIcon();
    // The browser the choice rule picks: 0 default, 1 the host's tab browser, 2 Internet
    // Explorer, 3 Firefox; and the command that stands for it.
    int ChosenBrowser();
    static int CommandOfBrowser(int nBrowser);
    void ShowOtherBrowserMenu(int x, int y, HWND hWndButton);

    // ---- clip and capture
    void SetClipMode(int nMode);
    void SetClipModeByCommand(int nCommand) { SetClipMode(nCommand == ID_CLIP_TO_IMAGE ? 1 : 0); }
    static bool IsClipCommand(int nId) { return nId == ID_CLIP_TO_FLOATING || nId == ID_CLIP_TO_IMAGE; }
    int GetClipMode() const { return m_nClipMode; }
    bool IsClipping() const;
    bool IsDragging() const { return m_bDragging; }
    void ShowClipMenu(int x, int y, HWND hWndButton);
    void SubclassPluginWindows(IHTMLDocument2* pDoc);
    void ReleasePluginWindows();
    size_t GetPluginWindowCount() const { return m_pluginWindows.size(); }
    void ClipToFloatingBrowser(RECT rc);
    void SaveCapturedImage(RECT* pRect, bool bWholePage);
    void UpdateClipSelection(POINT pt, bool bFromMouse);
    void DrawClipSelection(COLORREF clr, bool bErase);
    // The scroll step for a point near the page rectangle's edges (page window coordinates), given
    // the document's scroll position and size; (0, 0) outside the edge bands.
    static POINT EdgeScrollStep(const RECT& rcPage, POINT pt, POINT ptScroll, SIZE szScroll);
    POINT GetClipStart() const { return m_ptStart; }
    POINT GetClipEnd() const { return m_ptEnd; }
    RECT GetLastDrawnRect() const { return m_rcLastDrawn; }
    HWND GetDocumentWindow() const { return m_wndDocument.m_hWnd; }

    // ---- the outside world, replaceable by tests
    typedef HINSTANCE(WINAPI* PFN_SHELLEXECUTE)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static PFN_SHELLEXECUTE s_pfnShellExecute;
    typedef BOOL(WINAPI* PFN_TRACKPOPUPMENU)(HMENU, UINT, int, int, int, HWND, const RECT*);
    static PFN_TRACKPOPUPMENU s_pfnTrackPopupMenu;
    // Where the browsers' executables are registered.
    static HKEY s_hAppPathsRoot;
    static LPCWSTR s_pszAppPathsKey;
    // Asks for a picture file's name: true with the path and the chosen filter (1 PNG, 2 JPEG).
    typedef bool (*PFN_CHOOSEIMAGEPATH)(HWND hWndOwner, CString& strPath, int& nFilter);
    static PFN_CHOOSEIMAGEPATH s_pfnChooseImagePath;
    static bool ChooseImagePath(HWND hWndOwner, CString& strPath, int& nFilter);
    // The item page's file name for a time: "%Y%m%d%H%M%S.html", with "-N" when that exists.
    static CString ItemPagePath(LPCWSTR lpszFolder, const SYSTEMTIME& st);
    // The parameters that hand a URL to a browser's executable as one argument.
    static CString QuoteArgument(LPCWSTR lpszUrl);
    // Whether a text goes to an outside browser: an "http://" URL without control characters.
    static bool IsOutsideUrl(LPCWSTR lpszUrl);
    // The URL as the shell is handed it to open in the default browser: quotes and spaces escaped,
    // so that it stays one address.
    static CString EscapeForShell(LPCWSTR lpszUrl);
    // Whether an address may leave the active page for a new tab, a new window or another browser:
    // from a page in restricted mode (a generated item page) only http and https addresses do.
    bool MayLeaveActivePage(LPCWSTR lpszUrl);

    BEGIN_MSG_MAP(CBrowserTabParentView)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APPCOMMAND, OnAppCommand)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
        COMMAND_ID_HANDLER(ID_OPEN_BY_HOST_BROWSER, OnSelectHostBrowser)
        COMMAND_ID_HANDLER(ID_OPEN_BY_DEFAULT_BROWSER, OnSelectDefaultBrowser)
        COMMAND_ID_HANDLER(ID_VIEW_IN_OTHER_BROWSER, OnViewByOtherBrowser)
        COMMAND_ID_HANDLER(ID_OPEN_BY_IE, OnSelectIEBrowser)
        COMMAND_ID_HANDLER(ID_OPEN_BY_FIREFOX, OnSelectFirefoxBrowser)
        COMMAND_ID_HANDLER(ID_PANE_CLOSE_TAB, OnCloseTab)
        COMMAND_ID_HANDLER(ID_BROWSER_STOP, OnStop)
        COMMAND_ID_HANDLER(ID_BROWSER_RELOAD, OnReload)
        COMMAND_ID_HANDLER(ID_PANE_NEW_TAB, OnNewTab)
        COMMAND_ID_HANDLER(ID_PAGE_PRINT, OnPrint)
        COMMAND_ID_HANDLER(ID_PAGE_PRINT_PREVIEW, OnPrintPreview)
        COMMAND_ID_HANDLER(ID_CAPTURE_PAGE, OnCaptureImage)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
        NOTIFY_CODE_HANDLER(TBN_DROPDOWN, OnToolBarDropDown)
        NOTIFY_CODE_HANDLER(PVTVN_PAGEACTIVATED, OnPageActivated)
        NOTIFY_CODE_HANDLER(PVTVN_TABCONTEXTMENU, OnTabContextMenu)
        MESSAGE_HANDLER(WM_APP_FEEDSTATE, OnUpdateFeedButton)
        MESSAGE_HANDLER(WM_APP_OPENITEM, OnShowItemPage)
        MESSAGE_HANDLER(WM_APP_CLOSETAB, OnCloseTabMessage)
        MESSAGE_HANDLER(WM_APP_SWITCHTAB, OnNextTab)
        CHAIN_MSG_MAP(_frameBase)
        if (uMsg == WM_COMMAND && m_toolBar.IsWindow())
        {
            // A command the pane leaves may still be the bar's.
            CHAIN_MSG_MAP_MEMBER(m_toolBar)
        }
        // Unanswered colour messages stay unhandled, so the system colours them.
        REFLECT_NOTIFICATIONS()
    ALT_MSG_MAP(4)
        MESSAGE_HANDLER(WM_SETCURSOR, OnClipSetCursor)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnClipLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnClipLButtonUp)
    ALT_MSG_MAP(5)
        MESSAGE_HANDLER(WM_SETCURSOR, OnClipSetCursor)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnClipLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnClipLButtonUp)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CBrowserTabParentView)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_SETSECURELOCKICON, OnSetSecureLockIcon)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_STATUSTEXTCHANGE, OnStatusTextChange)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_COMMANDSTATECHANGE, OnCommandStateChange)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
    END_SINK_MAP()

    virtual void __stdcall OnProgressChange(long nProgress, long nProgressMax);
    virtual void __stdcall OnSetSecureLockIcon(long nSecureLockIcon);
    virtual void __stdcall OnStatusTextChange(BSTR bstrText);
    virtual void __stdcall OnCommandStateChange(long nCommand, VARIANT_BOOL bEnable);
    virtual void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* pvarURL);
    virtual void __stdcall OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* pbCancel, DWORD dwFlags,
                                        BSTR bstrUrlContext, BSTR bstrUrl);
    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT* pvarFlags,
                                             VARIANT* pvarTargetFrame, VARIANT* pvarPostData,
                                             VARIANT* pvarHeaders, VARIANT_BOOL* pbCancel);

    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnAppCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSelectHostBrowser(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnSelectDefaultBrowser(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnSelectIEBrowser(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnSelectFirefoxBrowser(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnViewByOtherBrowser(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnCloseTab(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    // Stop of either tool bar: the active page stops, so that it knows its navigation ended.
    LRESULT OnStop(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    // Reload of either tool bar: the active page reloads, so that it knows what it reloads.
    LRESULT OnReload(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnNewTab(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnPrint(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnPrintPreview(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnCaptureImage(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnToolTipText(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnToolBarDropDown(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnPageActivated(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnTabContextMenu(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnUpdateFeedButton(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnShowItemPage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCloseTabMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnNextTab(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnClipSetCursor(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnClipLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnClipLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    void UpdateNavButtons(long nCommand, bool bEnable);
    void NavigateItemPage(const CFeedSiteItem* pItem, LPCWSTR lpszPath, LPCWSTR lpszTitle);

protected:
    void SendStatusText(LPCWSTR lpszText);
    HWND FrameWindow() const;
    void SetBothAddresses(LPCWSTR lpszAddress);
    void SetButtonOnBothBars(int idButton, BYTE nState);
    // The current browser's document window, subclassed when it is not yet.
    void SubclassDocumentWindow();
    // Takes the pane's hook off the document window it watched without cutting out a hook made
    // after it; false when the hook has to stay.
    bool UnhookDocumentWindow();
    CComPtr<IHTMLDocument2> CurrentDocument() const;
    bool GetPluginManager(PluginManager** ppManager);
    void ShowMessage(UINT nText, UINT nStyle);
    void OpenByChoice(LPCWSTR lpszUrl);
    void SelectBrowser(int nCommand, int nChoice);
    POINT PaneToDocument(POINT pt) const;
    void EndClipDrag();

    CComPtr<IUnknown> m_spEngine;
    IBrowserTabParentFrame* m_pFrame = nullptr;
    CPluginOption* m_pOption = nullptr;
    CBrowserToolBar m_toolBar;
    CBrowserToolBar* m_pLinkedToolBar = nullptr;
    CPVTabView m_view;
    // The pages the pane made, each until its tab closes (its window may have gone before).
    std::set<CBrowserTabPage*> m_pages;
    // Closed pages wait here to be deleted: a page's browser may be firing an event that closed it,
    // and holds its sink until the event is over.
    std::vector<CBrowserTabPage*> m_closedPages;
    int m_eventDepth = 0;  // browser events of the pane under way
    void DeleteClosedPages();
    HMENU m_hMenu = NULL;
    CComPtr<IWebBrowser2> m_spBrowser;
    bool m_bAdvised = false;
    CContainedWindow m_wndDocument;
    std::vector<std::unique_ptr<CContainedWindow>> m_pluginWindows;

    bool m_bDragging = false;
    POINT m_ptStart = {0, 0};
    POINT m_ptEnd = {0, 0};
    int m_nClipMode = 1;
    RECT m_rcLastDrawn = {0, 0, 0, 0};
    bool m_bTranslucent = false;
};
