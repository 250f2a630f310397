// One tab of the feed reader's browser pane: a frame window around the web-browser control. It
// gives the control the plugin's download flags and UI handler, remembers the browser's command
// states, finds the feeds a page announces, runs a feed item's generated page with scripts,
// ActiveX controls and Java off until a plain web link leaves it, and routes keys and the mouse
// wheel between its windows.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlcom.h>
#include <atlframe.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>

#include <map>
#include <utility>
#include <vector>

#include "FeedReaderFrameServices.h"
#include "FeedReaderMessages.h"
#include "FeedSiteItem.h"
#include "ItemPageDeparture.h"
#include "WebBrowser2UIHandler.h"
#include "WebBrowserDispatch.h"

// Whether a URL the control reports is the page at the path (a "file:" URL is compared by its
// path, without regard to case).
bool IsSamePage(LPCWSTR lpszUrl, LPCWSTR lpszPagePath);
// Whether a URL the control reports is a page inside the folder or one of its sub-folders (a
// "file:" URL by its path made canonical, without regard to case).
bool IsPageInFolder(LPCWSTR lpszUrl, LPCWSTR lpszFolder);

class CBrowserTabPage : public CFrameWindowImpl<CBrowserTabPage, CWindow, CFrameWinTraits>,
                        public IDispEventImpl<0, CBrowserTabPage, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0>
{
public:
    typedef CFrameWindowImpl<CBrowserTabPage, CWindow, CFrameWinTraits> _frameBase;
    typedef IDispEventImpl<0, CBrowserTabPage, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0> _sinkBase;

    // silent, no ActiveX downloads, background sounds, videos, images
    enum : DWORD { kInitialDownloadControl = 0x40000470 };
    // scripts, running ActiveX controls, Java
    enum : DWORD { kNoScripts = 0x80, kNoRunActiveX = 0x200, kNoJava = 0x100 };
    enum { kReadyWaitMs = 5000 };

    CBrowserTabPage();
    virtual ~CBrowserTabPage() {}

    void SetFrame(IFeedReaderFrameServices* pFrame) { m_pFrame = pFrame; }
    // The browser while the host window exists (no reference added).
    IWebBrowser2* GetWebBrowser() const;
    HWND GetHostWindow() const { return m_wndHost.m_hWnd; }
    HWND GetDocumentWindow() const { return m_wndDocument.m_hWnd; }
    bool IsCommandEnabled(long nCommand) const;
    bool HasFeeds() const { return !m_feeds.empty(); }
    const std::vector<std::pair<CString, CString>>& GetFeeds() const { return m_feeds; }
    // Offers the page's feeds in a menu at the point (screen) and registers the chosen one.
    void ShowFeedMenu(int x, int y, BOOL bTopAlign);
    // The tab is about to show an item's page written at the path: the page is remembered with
    // the item's link and title, so that Back and Forward to it find what it shows.
    void SetItemPage(LPCWSTR lpszPath, const CFeedSiteItem& item, LPCWSTR lpszTitle);
    // The link and title of the item whose page the URL is (by its path); false for a location
    // that is no item page of this tab.
    bool FindItemPage(LPCWSTR lpszUrl, CString* pLink, CString* pTitle) const;
    void SetItemPageUrl(LPCWSTR lpszPath) { m_strItemPagePath = lpszPath; }
    CString GetItemPageUrl() const { return m_strItemPagePath; }
    // The folder the item pages are written to: a page there is run as restricted as the tab's
    // own item page.
    void SetItemPageFolder(LPCWSTR lpszFolder) { m_strItemPageFolder = lpszFolder; }
    CString GetItemTitle() const { return m_strItemTitle; }
    bool IsRestricted() const { return m_bRestricted != FALSE; }
    bool IsCtrlDown() const { return m_bCtrlDown; }
    void ClearCtrlDown() { m_bCtrlDown = false; }
    DWORD GetDownloadControl() const { return m_dispatch.GetDownloadControl(); }
    DWORD ModifyDownloadControl(DWORD dwRemove, DWORD dwAdd);
    DWORD ToggleDownloadControl(DWORD dwMask);
    // The navigation under way will not happen in this tab after all (the pane sends it to a new
    // tab): the item page it was leaving stays, as restricted as it was.
    void KeepItemPage();
    // The user's Stop: the browser stops, and a web navigation that left the item page without a
    // document yet leaves it as restricted as it was.
    void Stop();
    // The user's reload: it halts a web navigation that left the item page without a document yet
    // and reloads the item page, which then runs as restricted as it was. bCompletely reloads
    // every part from the server, as Ctrl+F5 asks.
    void Refresh(bool bCompletely = false);

    BEGIN_MSG_MAP(CBrowserTabPage)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_APP_GETLOCATIONURL, OnGetLocationURL)
        MESSAGE_HANDLER(WM_APP_DOWNLOADENDED, OnDownloadEnded)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        CHAIN_MSG_MAP(_frameBase)
        REFLECT_NOTIFICATIONS()
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnHostMouseWheel)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_KEYUP, OnKeyUp)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnDocKillFocus)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnDocMouseWheel)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CBrowserTabPage)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_COMMANDSTATECHANGE, OnCommandStateChange)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOWNLOADBEGIN, OnDownloadBegin)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOWNLOADCOMPLETE, OnDownloadComplete)
    END_SINK_MAP()

    virtual void __stdcall OnCommandStateChange(long nCommand, VARIANT_BOOL bEnable);
    virtual void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* pvarURL);
    // Only the active page's browser is heard by the pane, which sends the windows a user asks for
    // where the settings say: a page in any tab gets no window it opens by itself.
    virtual void __stdcall OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* pbCancel, DWORD dwFlags,
                                        BSTR bstrUrlContext, BSTR bstrUrl);
    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT* pvarFlags,
                                             VARIANT* pvarTargetFrame, VARIANT* pvarPostData, VARIANT* pvarHeaders,
                                             VARIANT_BOOL* pbCancel);
    // A new document has taken the tab's place (the page's, not a frame's).
    virtual void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* pvarURL);
    virtual void __stdcall OnDownloadBegin();
    // A download has ended: a navigation's, with or without a new document, or one a new
    // navigation halted.
    virtual void __stdcall OnDownloadComplete();

    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnGetLocationURL(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Once the events of a download's end are over: whether the navigation from the item page ended.
    LRESULT OnDownloadEnded(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnParentNotify(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnHostMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnKeyUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDocKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDocMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    BOOL SubclassBrowserWindows();
    // Takes the page's hook off its document window, where it is the window's active procedure (a
    // hook made after it would be cut out); true when the page no longer hooks a window.
    bool UnsubclassDocumentWindow();

    // ---- pictures of the page
    // Saves the region (document window coordinates; the whole page when bWhole, written back to
    // the rectangle) as a JPEG or PNG file.
    HRESULT SavePageImage(LPCWSTR lpszPath, RECT* pRect, bool bJpeg, bool bWhole);
    // Draws the document's region (document coordinates) into the DC's origin.
    HRESULT RenderPageRect(HDC hDC, const RECT& rc);
    // The document drawn whole, the region copied into a new memory DC and bitmap that the caller
    // frees (the DC holds the bitmap; the previously selected one comes back in phOld).
    HRESULT DrawPage(IHTMLDocument2* pDoc, const RECT& rc, HDC* phDC, HBITMAP* phBitmap, HGDIOBJ* phOld);
    // The index of the image encoder for the MIME type, -1 when there is none.
    static int GetEncoderClsid(LPCWSTR lpszMimeType, CLSID* pClsid);

private:
    LRESULT TranslateKey(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // A download handed off by the navigation that left the item page has ended: once the control
    // is at rest, the item page it still shows is restricted again. Checked again on a timer while
    // the control calls itself busy.
    void EndDepartureAtRest();
    enum { kRestTimer = 0x5A17, kRestCheckMs = 100 };
    void UIDeactivate();
    bool IsItemPage(LPCWSTR lpszUrl) const;
    // Switches off scripts, ActiveX controls and Java for the item page, remembering which of them
    // the user had not switched off already.
    void Restrict();
    // Switches back on what the item page's restricted mode switched off.
    void LiftRestrictions();
    // The navigation that lifted the item page's restrictions has ended: when no document came and
    // the tab still shows the item page, the restrictions are back.
    void EndLeavingWithoutDocument();

    CAxWindow m_wndHost;
    CComPtr<IWebBrowser2> m_spBrowser;
    IFeedReaderFrameServices* m_pFrame = nullptr;
    struct ItemPage
    {
        CString strLink;
        CString strTitle;
    };
    // Every item page the tab was sent to, by its path in upper case.
    std::map<CString, ItemPage> m_itemPages;
    CString m_strItemPagePath;
    CString m_strItemPageFolder;
    CString m_strItemTitle;
    std::vector<std::pair<CString, CString>> m_feeds;  // title, absolute URL
    bool m_bCtrlDown = false;
    BOOL m_bRestricted = FALSE;
    // Which restriction bits the restricted mode set itself, and so takes off again.
    BYTE m_bScriptsAdded = 1;
    BYTE m_bActiveXAdded = 1;
    BYTE m_bJavaAdded = 1;
    // A web navigation from the item page lifted the restrictions, and no document has replaced
    // the item page since.
    CItemPageDeparture m_departure;
    CWebBrowserDispatch m_dispatch;
    CWebBrowser2UIHandler m_uiHandler;
    CContainedWindow m_wndHostSubclass;
    CContainedWindow m_wndDocument;
    std::map<long, bool> m_commandStates;
};
