// What the two HTML item lists share: a web-browser control showing a page generated from the
// selected feed's items, the script object the page calls back through (each call comes here as
// a message), the hooks on the host and document windows, and the frame's item messages. The
// list class gives its page file's name and builds the page; the full list also sorts.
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
#include <shlwapi.h>

#include <vector>

#include "FeedItem.h"
#include "FeedReaderHostWindow.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "FeedSiteItem.h"
#include "ItemListFrame.h"
#include "ItemVirtualListImpl.h"
#include "PageViewHelpers.h"
#include "PluginOption.h"
#include "UseHTMLResource.h"
#include "WebBrowser3UIHandler.h"
#include "WebBrowserDispatch.h"

// The lists' script object; the plugin registers the class.
inline const CLSID kClsidItemListExternalDisp = { 0x98B7D143, 0xA7A7, 0x46BE,
                                                  { 0xB3, 0x80, 0xD5, 0xCB, 0x53, 0x1D, 0x0F, 0x8C } };
inline const IID kIidItemListExternalDisp = { 0x1D8305AE, 0x8C54, 0x4D5F,
                                              { 0xA1, 0x14, 0xC8, 0x1C, 0x93, 0x1E, 0x33, 0x49 } };

template <class T>
class CItemListBroWindowT
    : public WTL::CFrameWindowImpl<T, ATL::CWindow, ATL::CFrameWinTraits>
    , public ATL::IDispEventImpl<0, T, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0>
    , public CUseHTMLResource
{
public:
    typedef WTL::CFrameWindowImpl<T, ATL::CWindow, ATL::CFrameWinTraits> _frameBase;
    typedef ATL::IDispEventImpl<0, T, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0> _eventBase;

    // silent, no cache, no ActiveX downloads, no Java, images (scripts run)
    enum : DWORD { kDownloadControl = 0x40004510, kNoScripts = 0x80 };
    enum { kReadyWaitMs = 5000 };
    // Builds the page that waited while the list was hidden, once the list shows again.
    enum : UINT_PTR { kShowListTimer = 0x4C53 };

    CItemListBroWindowT()
        : m_wndHostHook(this, 1)
        , m_wndDocument(this, 2)
    {
        UseFeedReaderHostWindow();
    }

    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    CItemListFrame* GetFrame() const { return m_pFrame; }
    CPluginOption* GetOption() const { return m_pOption; }

    BEGIN_MSG_MAP(CItemListBroWindowT)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_APP_SETITEMS, OnSetItems)
        MESSAGE_HANDLER(WM_APP_CLEARITEMS, OnClearItems)
        MESSAGE_HANDLER(WM_APP_REFRESHVIEW, OnRefreshView)
        MESSAGE_HANDLER(WM_APP_CHANGEPAGE, OnChangePage)
        MESSAGE_HANDLER(WM_APP_CHANGEVECSTATE, OnChangeVecState)
        MESSAGE_HANDLER(WM_APP_SHOWDESCRIPTION, OnShowDescription)
        MESSAGE_HANDLER(WM_APP_SHOWSITETOPPAGE, OnShowSiteTopPage)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        CHAIN_MSG_MAP(_frameBase)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnHostMouseWheel)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_KEYDOWN, OnDocKeyDown)
        MESSAGE_HANDLER(WM_KEYUP, OnDocKeyUp)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnDocKillFocus)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnDocMouseWheel)
        MESSAGE_HANDLER(WM_PAINT, OnDocPaint)
    END_MSG_MAP()

    // ---------------------------------------------------------------------- creation, tear-down

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        // The page's calls come back through this object; without it the page still shows.
        CComPtr<IDispatch> spScript;
        if (SUCCEEDED(::CoCreateInstance(kClsidItemListExternalDisp, NULL, CLSCTX_ALL, kIidItemListExternalDisp,
                                         (void**)&spScript)) &&
            spScript != NULL) {
            const DISPID kDispidSetNotifyWindow = 4;
            CComVariant arg((LONG)(LONG_PTR)this->m_hWnd);
            DISPPARAMS params = { &arg, NULL, 1, 0 };
            if (SUCCEEDED(spScript->Invoke(kDispidSetNotifyWindow, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                           &params, NULL, NULL, NULL)))
                m_spScript = spScript;
        }

        RECT rc = { 0, 0, 0, 0 };
        m_wndHost.Create(this->m_hWnd, rc, NULL,
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL);
        if (m_wndHost.IsWindow())
            m_wndHostHook.SubclassWindow(m_wndHost);
        CComPtr<IAxWinAmbientDispatchEx> spAmbient;
        if (m_wndHost.IsWindow() && SUCCEEDED(m_wndHost.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) &&
            spAmbient != NULL) {
            m_dispatch.SetDownloadControl(kDownloadControl);
            spAmbient->SetAmbientDispatch(&m_dispatch);
        }
        m_uiHandler.SetOwner(this->m_hWnd, 0);
        if (m_wndHost.IsWindow()) {
            m_wndHost.SetExternalDispatch(m_spScript);
            m_uiHandler.SetExternal(m_spScript);
            m_wndHost.SetExternalUIHandler(&m_uiHandler);
            m_wndHost.CreateControl(L"about:blank");
            m_wndHost.QueryControl(IID_IWebBrowser2, (void**)&m_spBrowser);
        }
        if (m_spBrowser == NULL) {
            if (m_wndHostHook.IsWindow())
                m_wndHostHook.UnsubclassWindow();
            if (m_wndHost.IsWindow())
                m_wndHost.DestroyWindow();
            m_uiHandler.SetExternal(NULL);
            m_spScript.Release();
            return -1;
        }
        // The blank page must be there before the first list page is loaded. A view destroyed
        // meanwhile is not created.
        if (!WaitForBrowserReady(this->m_hWnd, m_spBrowser, kReadyWaitMs) || !m_wndHost.IsWindow())
            return -1;
        HookDocumentWindow();
        this->DispEventAdvise(m_spBrowser);
        this->m_hWndClient = m_wndHost;
        return 0;
    }

    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        m_pSite = NULL;
        if (m_wndDocument.IsWindow())
            m_wndDocument.UnsubclassWindow();
        if (m_wndHostHook.IsWindow())
            m_wndHostHook.UnsubclassWindow();
        if (m_spScript != NULL) {
            m_uiHandler.SetExternal(NULL);
            m_spScript.Release();
        }
        if (m_wndHost.IsWindow()) {
            if (m_spBrowser != NULL)
                this->DispEventUnadvise(m_spBrowser);
            m_spBrowser.Release();
            m_wndHost.DestroyWindow();
        }
        this->m_hWndClient = NULL;
        bHandled = FALSE;
        return 0;
    }

    LRESULT OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        if (LOWORD(wParam) == WM_DESTROY) {
            WCHAR name[129] = L"";
            ::GetClassNameW((HWND)lParam, name, 129);
            // The control went away by itself: the list goes with it.
            if (wcscmp(name, L"Shell Embedding") == 0)
                this->DestroyWindow();
        }
        return 0;
    }

    // ---------------------------------------------------------------------- focus, wheel, frame

    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        UIDeactivateBrowser(m_spBrowser);
        bHandled = FALSE;
        return 0;
    }

    LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        if (m_wndDocument.IsWindow()) {
            RECT rc;
            m_wndDocument.GetWindowRect(&rc);
            const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
            if (::PtInRect(&rc, pt))
                m_wndDocument.PostMessage(uMsg, wParam, lParam);
        }
        return 0;
    }

    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
    {
        // The list's own frame is drawn again as it comes back on the screen with the feed
        // reader's frame (from the notification area, from another tab of the shell): a page that
        // waited meanwhile is built.
        if (m_bPageStale)
            this->SetTimer(kShowListTimer, 0);
        HDC hDC = ::GetWindowDC(this->m_hWnd);
        if (hDC == NULL)
            return 0;
        RECT rc;
        this->GetWindowRect(&rc);
        ::OffsetRect(&rc, -rc.left, -rc.top);
        ::FrameRect(hDC, &rc, ::GetSysColorBrush(COLOR_BTNSHADOW));
        ::ReleaseDC(this->m_hWnd, hDC);
        return 0;
    }

    // The host's own wheel goes nowhere: the document or the frame takes it.
    LRESULT OnHostMouseWheel(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

    LRESULT OnDocKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        return OfferKeyToBrowser(m_spBrowser, m_wndHost, uMsg, wParam, lParam);
    }

    LRESULT OnDocKeyUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        if (wParam == VK_ESCAPE)
            return OfferKeyToBrowser(m_spBrowser, m_wndHost, uMsg, wParam, lParam);
        bHandled = FALSE;
        return 0;
    }

    LRESULT OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        bHandled = FALSE;
        UIDeactivateBrowser(m_spBrowser);
        return 0;
    }

    LRESULT OnDocMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        const HWND hFrame = m_pFrame != NULL ? m_pFrame->GetFrameHwnd() : NULL;
        bHandled = PostWheelOutsideDocument(m_wndDocument, hFrame, uMsg, wParam, lParam) ? TRUE : FALSE;
        return 0;
    }

    // ---------------------------------------------------------------------- the frame's messages

    LRESULT OnSetItems(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        const SiteItemsRef* pRef = (const SiteItemsRef*)lParam;
        if (pRef == NULL)
            return 0;
        // The frame has let the earlier items go: the list's pointers follow the new vector at
        // once, also while the list is hidden, so that no later page turn or mark reads a freed item.
        m_list.clear();
        m_pSite = pRef->pSite;
        m_pItems = pRef->pItems;
        if (m_pSite == NULL || m_pItems == NULL) {
            m_pItems = NULL;
            this->SendMessage(WM_APP_CLEARITEMS);
            return 0;
        }
        CopyItems();
        ShowList(0);
        return 0;
    }

    LRESULT OnRefreshView(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        if (lParam != 0 && (CFeedSite*)lParam == m_pSite && CanBuild()) {
            CopyItems();
            ShowList(m_nPage);
        }
        return 0;
    }

    LRESULT OnClearItems(UINT, WPARAM, LPARAM, BOOL&)
    {
        if (m_pSite == NULL)
            return 0;
        m_pSite = NULL;
        if (m_pFrame == NULL)
            return 0;
        m_pItems = NULL;
        m_list.clear();
        const CString strPath = GetPagePath();
        if (strPath.IsEmpty())
            return 0;
        // The fixed page is written in the thread's code page, as its meta line claims no more.
        static const wchar_t kEmptyPage[] =
            L"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><TITLE>NOTITLE</TITLE>"
            L"<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=SHIFT_JIS\"></HEAD><BODY></BODY>";
        m_bPageWriteFailed = !WriteAnsiPageFile(strPath, kEmptyPage);
        // The empty page has no rows whose numbers could name another list's items.
        m_bPageStale = false;
        NavigateToListPage();
        return 0;
    }

    LRESULT OnChangePage(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        // A pager of a page built from an earlier list counts pages of that list.
        if (m_bPageStale)
            return 0;
        // The delta is the script's int; the sum is taken wide so that no value wraps.
        ShowList((__int64)m_nPage + (__int64)(int)wParam);
        return 0;
    }

    LRESULT OnChangeVecState(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        const int nIndex = (int)wParam;
        if (m_pFrame == NULL || m_pFrame->IsUpdating() || m_pItems == NULL || m_pSite == NULL || m_bPageStale)
            return 0;
        if (nIndex < 0 || (size_t)nIndex >= m_list.size())
            return 0;
        CFeedItem* pItem = m_list[nIndex];
        if (pItem == NULL || pItem->GetState() == CFeedItem::StateRead)
            return 0;
        pItem->SetState(CFeedItem::StateRead);
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
        UpdateSiteState();
        RedrawSiteInTree();
        return 0;
    }

    LRESULT OnShowDescription(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        OpenItem((int)wParam);
        return 0;
    }

    LRESULT OnShowSiteTopPage(UINT, WPARAM, LPARAM, BOOL&)
    {
        if (m_pSite == NULL || m_pFrame == NULL)
            return 0;
        const CString strLink = SiteCopy().GetLink();
        if (IsWebLink(strLink))
            m_pFrame->OpenUrl(strLink);
        return 0;
    }

    LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam != FALSE && m_bPageStale)
            this->SetTimer(kShowListTimer, 0);
        bHandled = FALSE;
        return 0;
    }

    // The document paints when the list shows again with its window, as when the frame comes
    // back from the notification area or another tab of the shell: a page that waited is built.
    // The control makes a new document window for each document, so this is heard only from the
    // one hooked at the last DocumentComplete.
    LRESULT OnDocPaint(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        if (m_bPageStale)
            this->SetTimer(kShowListTimer, 0);
        bHandled = FALSE;
        return 0;
    }

    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam != kShowListTimer) {
            bHandled = FALSE;
            return 0;
        }
        this->KillTimer(kShowListTimer);
        if (m_bPageStale && IsListVisible())
            ShowList(m_nPage);
        return 0;
    }

    // The control makes a new document window for each document it loads: the key, wheel and
    // paint hooks move to the current one.
    void __stdcall OnDocumentComplete(IDispatch*, VARIANT*) { HookDocumentWindow(); }

    // ---------------------------------------------------------------------- navigation

    bool IsListVisible() const { return this->IsWindowVisible() && m_wndHost.IsWindow() && m_wndHost.IsWindowVisible(); }

    // Shows the list from the given page. A list that cannot build its page now (it is hidden)
    // shows an empty page until it shows again: the rows of the page it showed carry numbers into
    // the list it was built from, and would mark or open other items of the new one.
    void ShowList(__int64 nPage)
    {
        if (IsListVisible() && CanBuild()) {
            m_bPageStale = false;
            Derived()->RenderItemList(nPage);
            NavigateToListPage();
            return;
        }
        m_nPage = nPage < 0 ? 0 : nPage > 0x7FFFFFFF ? 0x7FFFFFFF : (int)nPage;
        m_bPageStale = true;
        if (m_spBrowser != NULL) {
            CComVariant empty;
            m_spBrowser->Navigate(CComBSTR(L"about:blank"), &empty, &empty, &empty, &empty);
        }
    }

    void NavigateToListPage()
    {
        const CString strPath = GetPagePath();
        if (m_spBrowser == NULL)
            return;
        CComVariant empty;
        if (m_bPageWriteFailed) {
            m_spBrowser->Navigate(CComBSTR(L"about:blank"), &empty, &empty, &empty, &empty);
            return;
        }
        if (strPath.IsEmpty() || !::PathFileExistsW(strPath))
            return;
        m_spBrowser->Navigate(CComBSTR(strPath), &empty, &empty, &empty, &empty);
    }

    // What the tests and the right pane look at.
    CString GetPagePath() const
    {
        return m_pFrame != NULL ? CombinePagePath(m_pFrame->GetTempFolder(), T::PageFileName()) : CString();
    }
    IWebBrowser2* GetWebBrowser() const { return m_spBrowser; }
    HWND GetHostWindow() const { return m_wndHost.m_hWnd; }
    HWND GetDocumentWindow() const { return m_wndDocument.m_hWnd; }
    DWORD GetDownloadControl() const { return m_dispatch.GetDownloadControl(); }
    IDispatch* GetScriptObject() const { return m_spScript; }
    CWebBrowser3UIHandler& GetUIHandler() { return m_uiHandler; }
    int GetPage() const { return m_nPage; }
    CFeedSite* GetSite() const { return m_pSite; }
    const std::vector<CFeedItem*>& GetList() const { return m_list; }

protected:
    T* Derived() { return static_cast<T*>(this); }

    // The selected record as update workers leave it: a copy taken the frame's guarded way.
    CFeedSite SiteCopy() const { return m_pFrame != NULL ? m_pFrame->CopySite(m_pSite) : *m_pSite; }

    bool CanBuild() const { return m_pFrame != NULL && ::IsWindow(m_pFrame->GetFrameHwnd()); }

    // The frame's items in the list's own order: the full list sorts them, the compact one not.
    void CopyItems()
    {
        m_list.clear();
        if (m_pItems != NULL)
            m_list.assign(m_pItems->begin(), m_pItems->end());
        Derived()->OrderList();
    }
    void OrderList() {}

    void UpdateSiteState() { UpdateSiteStateFromItems(m_pSite, m_list); }

    void HookDocumentWindow()
    {
        const HWND hServer = m_wndHost.IsWindow() ? FindBrowserDocumentWindow(m_wndHost) : NULL;
        if (hServer == m_wndDocument.m_hWnd)
            return;
        // A window someone else hooked after this list is left as it is.
        if (m_wndDocument.m_hWnd != NULL && m_wndDocument.UnsubclassWindow() == NULL)
            return;
        if (hServer != NULL)
            m_wndDocument.SubclassWindow(hServer);
    }

    void RedrawSiteInTree()
    {
        const HWND hTree = m_pFrame->GetFeedTreeWindow();
        if (hTree != NULL)
            ::SendMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
    }

    // Opens the item as the frame shows items (its description in the browser view, or its web
    // page) and marks it read; false when nothing was opened.
    bool OpenItem(__int64 nIndex)
    {
        if (m_pSite == NULL || m_pItems == NULL || m_pFrame == NULL || m_bPageStale)
            return false;
        if (nIndex < 0 || nIndex >= (__int64)m_list.size() || m_list[(size_t)nIndex] == NULL)
            return false;
        // The item is copied: showing it may run the thread's messages (a new tab's wait), and
        // what the list held may be gone afterwards.
        const CFeedItem item = *m_list[(size_t)nIndex];
        bool bOpened = false;
        if (m_pFrame->GetShowDescription()) {
            CFeedSiteItem siteItem;
            siteItem.m_site = SiteCopy();
            siteItem.m_item = item;
            const HWND hBrowser = m_pFrame->GetBrowserViewWindow();
            if (hBrowser != NULL) {
                ::SendMessageW(hBrowser, WM_APP_OPENITEM, 0, (LPARAM)&siteItem);
                bOpened = true;
            }
        } else {
            // Only web pages open from a feed's link.
            const CString strLink = item.GetLink();
            if (IsWebLink(strLink)) {
                m_pFrame->OpenUrl(strLink);
                bOpened = true;
            }
        }
        if (!bOpened)
            return false;
        CFeedItem* pItem = FindShownItem(m_list, (size_t)nIndex, item);
        if (pItem == NULL)
            return true;
        pItem->SetState(CFeedItem::StateRead);
        // While an update runs the workers own the store and the site's state.
        const bool bUpdating = m_pFrame->IsUpdating() != FALSE;
        if (!bUpdating) {
            ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
            UpdateSiteState();
        }
        Derived()->RenderItemList(m_nPage);
        if (!bUpdating)
            RedrawSiteInTree();
        return true;
    }

    // The list's own page lets its scripts run.
    void AllowScriptsOnListPage()
    {
        m_dispatch.ModifyDownloadControl(kNoScripts, 0);
        CComQIPtr<IOleControl> spControl(m_spBrowser);
        if (spControl != NULL)
            spControl->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
    }

    CFeedSite* m_pSite = NULL;
    std::vector<CFeedItem*>* m_pItems = NULL;
    std::vector<CFeedItem*> m_list;
    int m_nPage = 0;
    // The last write of the page file failed (a full disk, a scanner holding the file): the file
    // holds an older list, whose rows would open another site's items, and is not shown.
    bool m_bPageWriteFailed = false;
    // The shown page was built from an earlier list (the items changed while the list was
    // hidden): the numbers its rows send name other items, and are not followed.
    bool m_bPageStale = false;
    CPluginOption* m_pOption = NULL;
    CComPtr<IDispatch> m_spScript;
    CAxWindow m_wndHost;
    CComPtr<IWebBrowser2> m_spBrowser;
    CWebBrowserDispatch m_dispatch;
    CWebBrowser3UIHandler m_uiHandler;
    CItemListFrame* m_pFrame = NULL;
    CContainedWindow m_wndHostHook;
    CContainedWindow m_wndDocument;
};
