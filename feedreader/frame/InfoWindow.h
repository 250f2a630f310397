// The site information view: the selected feed's title, dates, counts and description as a small
// generated page in a web-browser control that runs no script. Links on it open outside it.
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

#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "ItemListFrame.h"
#include "UseHTMLResource.h"
#include "WebBrowserDispatch.h"
#include "WebBrowserUIHandler.h"

// Frame window around a browser control that takes messages from three windows: its own in the
// main map, the host's in section 1 and the document's in section 2. Browser events arrive through
// the dispatch sink, whose source number 0 must be the same in the base class and in the sink map.
// The sink map names no parameter signature, so ATL looks it up in the type library given to the
// base class.
class CInfoWindow
    : public WTL::CFrameWindowImpl<CInfoWindow, ATL::CWindow, ATL::CFrameWinTraits>
    , public ATL::IDispEventImpl<0, CInfoWindow, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0>
    , public CUseHTMLResource
{
public:
    // Short name for the base, as the commas of the template arguments would split the
    // CHAIN_MSG_MAP argument.
    typedef WTL::CFrameWindowImpl<CInfoWindow, ATL::CWindow, ATL::CFrameWinTraits> _frameBase;
    DECLARE_FRAME_WND_CLASS_EX(L"FeedInfoWindow", 0, 0, COLOR_WINDOW)

    // silent, no cache, no ActiveX downloads, no Java, images, no scripts
    enum : DWORD { kDownloadControl = 0x40004590 };
    // Upper limit in milliseconds that OnCreate waits for the control; when the wait fails, the
    // view is not created.
    enum { kReadyWaitMs = 5000 };
    // Rebuilds the page when lParam is the shown site.
    enum : UINT { WM_APP_REBUILDINFO = WM_APP + 32 };

    CInfoWindow();
    ~CInfoWindow() override {}

    // Needed before a site is selected: ShowPage does nothing without a frame, which supplies the
    // temporary folder. The view does not own it.
    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }

    BEGIN_MSG_MAP(CInfoWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_APP_SITESELECTED_INFO, OnSiteSelected)
        MESSAGE_HANDLER(WM_APP_SITECLEARED, OnSiteCleared)
        MESSAGE_HANDLER(WM_APP_REBUILDINFO, OnRebuild)
        CHAIN_MSG_MAP(_frameBase)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnHostMouseWheel)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_KEYDOWN, OnDocKeyDown)
        MESSAGE_HANDLER(WM_KEYUP, OnDocKeyUp)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnDocKillFocus)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnDocMouseWheel)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CInfoWindow)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
    END_SINK_MAP()

    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT* pvarFlags,
                                             VARIANT* pvarTargetFrame, VARIANT* pvarPostData, VARIANT* pvarHeaders,
                                             VARIANT_BOOL* pbCancel);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSiteSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSiteCleared(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRebuild(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnParentNotify(UINT, WPARAM, LPARAM, BOOL&);
    // Swallows turns the document did not use. Default processing would pass them up to this view,
    // whose OnMouseWheel posts them to the document again, and the same turn would circle without
    // end.
    LRESULT OnHostMouseWheel(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnDocKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocKeyUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocMouseWheel(UINT, WPARAM, LPARAM, BOOL&);

    // The page of the site as the view writes it ("INFOTEMP.HTML" filled in).
    CString BuildPage(const CFeedSite& site);

    // What the tests look at.
    CFeedSite* GetSite() const { return m_pSite; }
    // Empty until the first page has been shown; clearing the site does not empty it.
    const CString& GetPagePath() const { return m_strPagePath; }
    // Returned without an added reference, and NULL again once the view has been destroyed.
    IWebBrowser2* GetWebBrowser() const { return m_spBrowser; }
    HWND GetHostWindow() const { return m_wndHost.m_hWnd; }
    HWND GetDocumentWindow() const { return m_wndDocument.m_hWnd; }
    DWORD GetDownloadControl() const { return m_dispatch.GetDownloadControl(); }

private:
    // Writes the page to the file and navigates to it; selecting, clearing and rebuilding all end
    // here.
    void ShowPage(const CString& strPage);

    // Borrowed, and NULL while no site is shown.
    CFeedSite* m_pSite;
    CString m_strPagePath;
    CAxWindow m_wndHost;
    CComPtr<IWebBrowser2> m_spBrowser;
    // The host is given the addresses of this member and the next, so both must live until
    // OnDestroy has destroyed the host window.
    CWebBrowserDispatch m_dispatch;
    CWebBrowserUIHandler m_uiHandler;
    CItemListFrame* m_pFrame;
    // Hooks on windows this class did not register; OnDestroy removes them while those windows
    // still exist.
    CContainedWindow m_wndHostHook;
    CContainedWindow m_wndDocument;
};
