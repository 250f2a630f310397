// One tab of the tab browser: a window hosting one web-browser control, which reports what happens
// in its page to the window that holds the tabs. (The floating browser has a class of the same name
// in its own module; this is the tab browser's.)
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlhost.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <tlogstg.h>

#include <map>
#include <memory>

#include "AnchorData.h"
#include "BrowserDispatch.h"
#include "BrowserWndUIHandler.h"
#include "HistoryListTab.h"
#include "PageHook.h"
#include "PopupBlocker.h"
#include "SiteIconImpl.h"
#include "TabPictures.h"

struct IPivlet;

// The travel log of a web-browser control (SID_STravelLogCursor), through its service provider.
HRESULT GetTravelLogOf(IUnknown* pBrowser, ITravelLogStg** ppLog);

// Notifications of a tab (WM_NOTIFY, sent; wParam the tab's control identifier).
#define BWN_NEWWINDOW       0x1001
#define BWN_TITLECHANGE     0x1002
#define BWN_THUMBNAILSAVED  0x1003
#define BWN_GROUPCHANGE     0x1004
#define BWN_PROGRESSCHANGE  0x1005
#define BWN_STATUSCHANGE    0x1006
// A page of the tab completed while its pictures are held (NMHDR only): whoever holds them learns
// that the page it waits for may be there.
#define BWN_HELDPAGECOMPLETE 0x1007

// Posted WM_COMMAND codes of a tab: MAKEWPARAM(control identifier, code), lParam the tab window.
#define BWC_CONTENTCHANGED  0x2000
#define BWC_ICONCHANGED     0x2001

// Sets the window that gets the tab's notifications (wParam); answers the previous one.
#define WM_BW_SETNOTIFYWINDOW (WM_USER + 1)

struct NMBWNEWWINDOW
{
    NMHDR hdr;
    IDispatch* pDisp;  // out: a browser for the new window, NULL on entry
    BOOL bCancel;      // out: FALSE on entry
};

struct NMBWTITLE
{
    NMHDR hdr;
    IWebBrowser2* pBrowser;
    LPCWSTR pszTitle;
};

struct NMBWTRAVEL
{
    NMHDR hdr;
    int nBack;
    int nTotal;
};

struct NMBWCOUNT
{
    NMHDR hdr;
    long nNew;  // the new entry count, or the progress
    long nOld;  // the old entry count, or the progress maximum
};

class CBrowserWnd
    : public WTL::CFrameWindowImpl<CBrowserWnd>
    , public IDispEventSimpleImpl<0, CBrowserWnd, &DIID_DWebBrowserEvents2>
    , public CSiteIconImpl<CBrowserWnd, 1, 0x1000>
    , public IHistoryListTab
{
    typedef WTL::CFrameWindowImpl<CBrowserWnd> _frameBase;
    typedef CSiteIconImpl<CBrowserWnd, 1, 0x1000> _siteIconBase;

public:
    DECLARE_FRAME_WND_CLASS(L"CorvanaBrowserTab", 0)

    // How long the tab waits for its control to become ready at creation.
    enum { ControlWaitMilliseconds = 5000 };
    // The site icon's loader.
    enum { IconLoaderId = 0x1000 };

    // Whether a control is between the start and the end of a page with nothing under way: once
    // the thread has no message left to serve, such a control does not get further by itself.
    static bool IsControlAtRest(IWebBrowser2* pBrowser);

    explicit CBrowserWnd(const GUID* pId);
    virtual ~CBrowserWnd();

    BEGIN_MSG_MAP(CBrowserWnd)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_MENUSELECT, OnMenuSelect)
        MESSAGE_HANDLER(WM_APPCOMMAND, OnAppCommand)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_BW_SETNOTIFYWINDOW, OnSetNotifyWindowMessage)
        MESSAGE_HANDLER(WM_POPUPBLOCKER_STATE, OnPopupBlockerState)
        MESSAGE_HANDLER(WM_POPUPBLOCKER_GETANCHOR, OnGetAnchorPoint)
        if (uMsg == WM_COMMAND && wParam == MAKEWPARAM(IconLoaderId, 1)) {
            lResult = OnIconReady();
            return TRUE;
        }
        CHAIN_MSG_MAP(_siteIconBase)
        if (uMsg == WM_COMMAND && HIWORD(wParam) == 0 && IsAnchorCommand(LOWORD(wParam))) {
            lResult = OnAnchorCommand(LOWORD(wParam));
            return TRUE;
        }
        CHAIN_MSG_MAP(_frameBase)
        REFLECT_NOTIFICATIONS()
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnHostParentNotify)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_KEYDOWN, OnPageKeyDown)
        MESSAGE_HANDLER(WM_KEYUP, OnPageKeyUp)
        MESSAGE_HANDLER(WM_MBUTTONDOWN, OnPageMButtonDown)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnPageEraseBkgnd)
        if (m_pGestureHandler != NULL && m_pGestureHandler->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0))
            return TRUE;
    END_MSG_MAP()

    BEGIN_SINK_MAP(CBrowserWnd)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &kBeforeNavigate2Info)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_COMMANDSTATECHANGE, OnCommandStateChange, &kCommandStateChangeInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispUrlInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, &kDispUrlInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW2, OnNewWindow2, &kNewWindow2Info)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3, &kNewWindow3Info)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange, &kTwoLongsInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_SETSECURELOCKICON, OnSetSecureLockIcon, &kOneLongInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_TITLECHANGE, OnTitleChange, &kOneBstrInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_DOWNLOADCOMPLETE, OnDownloadComplete, &kNoArgumentsInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_ONQUIT, OnQuit, &kNoArgumentsInfo)
        SINK_ENTRY_INFO(0, DIID_DWebBrowserEvents2, DISPID_WINDOWCLOSING, OnWindowClosing, &kWindowClosingInfo)
    END_SINK_MAP()

    // ---- event handlers
    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                                             VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* Cancel);
    virtual void __stdcall OnCommandStateChange(long Command, VARIANT_BOOL Enable);
    virtual void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* Cancel);
    virtual void __stdcall OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                                        BSTR bstrUrlContext, BSTR bstrUrl);
    virtual void __stdcall OnProgressChange(long Progress, long ProgressMax);
    virtual void __stdcall OnSetSecureLockIcon(long SecureLockIcon);
    virtual void __stdcall OnTitleChange(BSTR Text);
    virtual void __stdcall OnDownloadComplete();
    virtual void __stdcall OnQuit();
    virtual void __stdcall OnWindowClosing(VARIANT_BOOL IsChildWindow, VARIANT_BOOL* Cancel);

    // ---- operations
    HRESULT GetWebBrowser(IWebBrowser2** ppBrowser);
    void GetId(GUID* pId) const;
    void SetDataFolder(LPCWSTR pszFolder);
    void GetTabFolder(CString* pFolder) const;
    HWND SetNotifyWindow(HWND hWnd);
    HWND GetNotifyWindow() const { return m_hWndNotify; }
    void SetGestureHandler(CMessageMap* pHandler) { m_pGestureHandler = pHandler; }
    HWND SetStatusBar(HWND hWndStatusBar);
    HRESULT SetStatusText(LPCWSTR pszText);
    void GetProgress(long* pProgress, long* pMaximum) const;
    long GetSecureLockIcon() const { return m_lockIcon; }
    BOOL IsCommandEnabled(long command) const;
    DWORD GetDownloadControl() const { return m_ambient.GetDownloadControl(); }
    BOOL SetDownloadControl(DWORD flags);
    DWORD ModifyDownloadControl(DWORD remove, DWORD add);
    DWORD ToggleDownloadControl(DWORD bits);
    BOOL IsPopupBlockEnabled() const;
    void SetPopupBlock(BOOL on);
    void SendToFloatingBrowser(IPivlet* pPivlet, const RECT* pClip);
    // Counts what may have changed the tab's part of the tab file through the tab's own events and
    // operations (page, address, title, history, group entries); kept by the tab itself, so that
    // whoever saves learns that nothing changed without asking the control.
    unsigned GetChangeCount() const { return m_changes; }
    // The page window ("Internet Explorer_Server") while it is subclassed.
    HWND GetPageWindow() const { return m_page.Window(); }
    HWND GetHostWindow() const { return m_host.m_hWnd; }
    // The window the tab was made with, still known once it is gone: a request about the tab
    // posted while it had its window finds the tab by it.
    HWND GetMadeWindow() const { return m_hWndMade; }
    // Whether one of the tab's handlers is under way: a message of its window, of its control's
    // host or of its page, or a notification it is sending. A handler may wait and serve the
    // thread's messages meanwhile; the object must outlive it.
    bool IsHandlerRunning() const
    {
        return GetCurrentMessage() != NULL || m_page.IsHandlerRunning() ||
               m_hostHook.GetCurrentMessage() != NULL || m_notifyDepth > 0;
    }

    // ---- group entries: a tab with entries is a group tab and shows one of them at a time.
    enum { ID_ANCHOR_FIRST = 256 };
    const CAnchorDataList& GetAnchors() const { return m_anchors; }
    int GetAnchorCount() const { return (int)m_anchors.size(); }
    int GetCurrentAnchor() const { return m_anchors.empty() ? 0 : m_currentAnchor; }
    BOOL AppendAnchor(const CAnchorData* pAnchor);
    BOOL RemoveAnchor(int index);
    BOOL ClearAnchors();
    // Shows an entry (relative: counted from the current one), wrapped into the list; the entry
    // shown, or -1 for a tab without entries.
    int GoToAnchor(int index, BOOL relative);
    UINT BuildGroupMenu(HMENU hMenu, UINT position, BOOL byPosition, UINT firstId) const;

    // ---- travel log of the control (positions are absolute: 0 the oldest entry)
    HRESULT GetTravelLog(ITravelLogStg** ppLog);
    HRESULT GetTravelEntry(DWORD flags, int position, ITravelLogEntry** ppEntry);
    // Entries behind the current page, at most 999; -1 without travel log.
    int GetBackCount() override;
    // Entries behind and ahead, plus the current page; -1 without travel log.
    int GetTravelCount() override;
    HRESULT GetTravelEntryInfo(DWORD flags, int position, CString* pTitle, CString* pUrl);
    HRESULT GoToTravelEntry(DWORD flags, int position);
    // The same by absolute position, as the history list reads and travels the tab's log.
    BOOL GetTravelEntryInfo(int position, CString& strTitle, CString& strUrl) override
    {
        return SUCCEEDED(GetTravelEntryInfo(TLEF_ABSOLUTE, position, &strTitle, &strUrl));
    }
    BOOL GoToTravelEntry(int position) override { return SUCCEEDED(GoToTravelEntry(TLEF_ABSOLUTE, position)); }

    // ---- page pictures: one PNG per history position in the tab folder. The history list's worker
    // reads them through the picture source, which outlives the tab.
    enum { MaxBackCount = 999 };
    HRESULT SaveThumbnail(IWebBrowser2* pBrowser);
    // A restored tab goes to its page before its history is rebuilt around it: a picture taken in
    // between would be named after a position the page does not hold, over an older page's
    // picture. While held, a completed page only notes that its picture is due; the release
    // takes it, at the position the page holds then.
    void HoldThumbnails() { m_thumbnailsHeld = true; }
    void ReleaseThumbnails();
    std::shared_ptr<IHistoryPictureSource> GetPictureSource() override { return m_pictures; }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMenuSelect(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnAppCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetNotifyWindowMessage(UINT, WPARAM wParam, LPARAM, BOOL&) { return (LRESULT)SetNotifyWindow((HWND)wParam); }
    LRESULT OnPopupBlockerState(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnGetAnchorPoint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHostParentNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPageKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPageKeyUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPageMButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPageEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

    bool IsAnchorCommand(WORD id) const { return id >= ID_ANCHOR_FIRST && id <= ID_ANCHOR_FIRST + m_anchors.size(); }
    LRESULT OnAnchorCommand(WORD id);
    void NotifyGroupChange(long nNew, long nOld);
    LRESULT OnIconReady();
    void NavigateTo(LPCWSTR pszUrl);

    HRESULT TravelOffset(ITravelLogStg* pLog, DWORD flags, int position, int* pOffset);
    // Points the pictures at the tab folder, or at none without a data folder (the window's end
    // points them at none as well: the tab folder may go with the tab).
    void UpdatePictureFolder();

    void NoteChange() { ++m_changes; }
    void SubclassPageWindow();
    void RememberStartEntry();
    // At the tab's first page (last: the page is complete, the entry is not looked for again).
    void ForgetStartEntry(bool last);
    bool IsOwnBrowser(IDispatch* pDisp) const;
    HRESULT TranslateToControl(WPARAM wParam, LPARAM lParam);
    LRESULT SendNotify(NMHDR* pHdr, UINT code, bool parentFallback);
    void NotifyProgress();
    void NotifyStatusChange();
    void AmbientChanged();
    void PostCommandNotify(WORD code);

    static _ATL_FUNC_INFO kBeforeNavigate2Info;
    static _ATL_FUNC_INFO kCommandStateChangeInfo;
    static _ATL_FUNC_INFO kDispUrlInfo;
    static _ATL_FUNC_INFO kNewWindow2Info;
    static _ATL_FUNC_INFO kNewWindow3Info;
    static _ATL_FUNC_INFO kTwoLongsInfo;
    static _ATL_FUNC_INFO kOneLongInfo;
    static _ATL_FUNC_INFO kOneBstrInfo;
    static _ATL_FUNC_INFO kNoArgumentsInfo;
    static _ATL_FUNC_INFO kWindowClosingInfo;

    GUID m_id;
    CString m_strDataFolder;
    HWND m_hWndNotify;
    HWND m_hWndStatusBar;
    CAxWindow m_host;
    CComPtr<IWebBrowser2> m_spBrowser;
    bool m_startPending = false;  // the blank start page may still stand in the travel log
    CBrowserWndUIHandler m_uiHandler;
    CBrowserDispatch m_ambient;
    CPageHook m_page;
    CPopupBlocker m_popupBlocker;
    CContainedWindow m_hostHook;
    CMessageMap* m_pGestureHandler;
    long m_lockIcon;
    long m_progress;
    long m_progressMax;
    std::map<long, bool> m_commandStates;
    bool m_advised;
    CAnchorDataList m_anchors;
    int m_currentAnchor;
    unsigned m_changes = 0;
    HWND m_hWndMade = NULL;
    int m_notifyDepth = 0;
    bool m_thumbnailsHeld = false;
    bool m_thumbnailDue = false;
    std::shared_ptr<CTabPictures> m_pictures;
};
