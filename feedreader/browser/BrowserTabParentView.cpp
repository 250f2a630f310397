/*
 * Runs a pane of browser tabs in which the active tab alone is wired to the toolbars, the title
 * and the frame. Activating a tab moves m_spBrowser, the event connection and the document window
 * hook from the old page to the new one, and the browser's events then keep buttons, address and
 * title current. A feed item arrives as a window message, is written out as an HTML file and
 * navigated to in a tab. The pane owns its pages: m_pages holds the open ones, m_closedPages those
 * waiting for deletion, which is put off while m_eventDepth shows a handler running. Frame and
 * options should be set before the window is created, because creation passes them on and opens
 * the first tab.
 */
#include "BrowserTabParentView.h"

#include <shlwapi.h>

#include <cwchar>

#include "BrowserTabPage.h"
#include "DocumentGeometry.h"
#include "FeedSiteItem.h"
#include "PluginOption.h"

#include <PageHtml.h>

namespace {

// Browser events may wrap the address in a VARIANT that refers to another, so the references are
// followed down to the string. The result is borrowed from the VARIANT and valid only as long as
// it is; anything but a string gives NULL.
LPCWSTR UrlOfVariant(const VARIANT* pvar)
{
    while (pvar != NULL && pvar->vt == (VT_BYREF | VT_VARIANT)) pvar = pvar->pvarVal;
    if (pvar == NULL) return NULL;
    if (pvar->vt == VT_BSTR) return pvar->bstrVal;
    if (pvar->vt == (VT_BYREF | VT_BSTR)) return pvar->pbstrVal != NULL ? *pvar->pbstrVal : NULL;
    return NULL;
}

bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix)
{
    return text != NULL && ::_wcsnicmp(text, prefix, ::wcslen(prefix)) == 0;
}

// Counts a browser event of the pane while its handler runs.
struct EventUnderWay
{
    // A counter and not a flag, because a handler that runs messages can be entered again. The
    // destructor lowers it on every way out of the handler.
    explicit EventUnderWay(int& depth) : m_depth(depth) { ++m_depth; }
    ~EventUnderWay() { --m_depth; }
    int& m_depth;
};

} // namespace

CBrowserTabParentView::CBrowserTabParentView() : m_wndDocument(this, 4) {}

// RemovePage and OnDestroy move a page from one container to the other, so none is in both and
// none is deleted twice. Pages can still be here when the window was destroyed inside a browser
// event.
CBrowserTabParentView::~CBrowserTabParentView()
{
    for (CBrowserTabPage* pPage : m_closedPages) delete pPage;
    m_closedPages.clear();
    for (CBrowserTabPage* pPage : m_pages) delete pPage;
    m_pages.clear();
    if (m_hMenu != NULL) ::DestroyMenu(m_hMenu);
}

// ------------------------------------------------------------------------------------ settings

void CBrowserTabParentView::SetHost(IUnknown* pEngine)
{
    // NULL leaves the engine set before in place.
    if (pEngine != NULL) m_spEngine = pEngine;
}

// The pane keeps a plain pointer and does not own the frame. The toolbar receives it in OnCreate
// and each page in AddPage, so a later call does not reach those already made.
void CBrowserTabParentView::SetFrame(IBrowserTabParentFrame* pFrame)
{
    m_pFrame = pFrame;
    m_view.SetFrame(pFrame);
}

void CBrowserTabParentView::SetOption(CPluginOption* pOption)
{
    m_pOption = pOption;
    m_view.SetOption(pOption);
}

// The handle is tested at each call, since the frame's window may be gone before the pane. Callers
// take NULL as a reason to do nothing.
HWND CBrowserTabParentView::FrameWindow() const
{
    if (m_pFrame == nullptr) return NULL;
    HWND hWnd = m_pFrame->GetFrameWindow();
    return hWnd != NULL && ::IsWindow(hWnd) ? hWnd : NULL;
}

void CBrowserTabParentView::SendStatusText(LPCWSTR lpszText)
{
    HWND hFrame = FrameWindow();
    if (hFrame == NULL) return;
    // The receiver gets the address of this local string. That works only because SendMessage
    // returns after the message has been handled; a posted message would find the string gone.
    CString strText(lpszText != NULL ? lpszText : L"");
    ::SendMessage(hFrame, WM_APP_SETSTATUSTEXT, 0, (LPARAM)&strText);
}

// ------------------------------------------------------------------------------------ pages

CBrowserTabPage* CBrowserTabParentView::GetActivePage() const
{
    if (!m_view.IsWindow()) return nullptr;
    int nIndex = m_view.GetActiveIndex();
    if (nIndex < 0) return nullptr;
    CBrowserTabPage* pPage = m_view.GetPage(nIndex);
    // A page counts as active only while it has a window and is in m_pages, from which RemovePage
    // takes it before destroying the window. Callers therefore need to test only for null.
    if (pPage == nullptr || pPage->m_hWnd == NULL || m_pages.count(pPage) == 0) return nullptr;
    return pPage;
}

// Finds a page again after messages have run. A window handle can be kept across that time where a
// page pointer cannot, as the page may have been deleted.
CBrowserTabPage* CBrowserTabParentView::PageOfWindow(HWND hWndPage) const
{
    if (hWndPage == NULL || !::IsWindow(hWndPage)) return nullptr;
    for (CBrowserTabPage* pPage : m_pages)
        if (pPage->m_hWnd == hWndPage) return pPage;
    return nullptr;
}

CString CBrowserTabParentView::GetActiveTabTitle() const
{
    if (!m_view.IsWindow() || !m_view.IsValidIndex(m_view.GetActiveIndex())) return CString();
    return m_view.GetPageTitle(m_view.GetActiveIndex());
}

// Gives back a page owned by m_pages, or null when the tab view or the page's window is missing.
// Messages may run while the page is created, so callers must not rely on state read before the
// call.
CBrowserTabPage* CBrowserTabParentView::AddPage()
{
    if (!m_view.IsWindow()) return nullptr;
    CBrowserTabPage* pPage = new CBrowserTabPage;
    pPage->SetFrame(m_pFrame);
    // Every item page ever written stays restricted, not only the tab's latest one: Back or a
    // link may lead to an older one.
    if (m_pFrame != nullptr) pPage->SetItemPageFolder(m_pFrame->GetTempFolder());
    pPage->Create(m_view, rcDefault, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    // The page is in neither container yet, so it has to be deleted here.
    if (!pPage->IsWindow())
    {
        delete pPage;
        return nullptr;
    }
    // The page must be in m_pages before the tab view shows it, because OnPageActivated and
    // GetActivePage refuse pages that are not. The new tab goes to the end: with three tabs open
    // it gets index 3.
    m_pages.insert(pPage);
    m_view.AddPage(m_view.GetPageCount(), pPage);
    return pPage;
}

// The page's window goes at once, but the object is only parked, since the call may come from code
// of the page itself that still has to return. A second call for the same page finds nothing and
// does nothing.
void CBrowserTabParentView::RemovePage(CBrowserTabPage* pPage)
{
    auto it = m_pages.find(pPage);
    if (it == m_pages.end()) return;
    m_pages.erase(it);
    if (pPage->IsWindow()) pPage->DestroyWindow();
    m_closedPages.push_back(pPage);
    // Even with a delay of 0 a timer message comes through the message queue, so it is not handled
    // before the thread next fetches messages.
    if (IsWindow()) SetTimer(kClosedPagesTimer, 0);
}

void CBrowserTabParentView::DeleteClosedPages()
{
    // A handler on the stack may still use a closed page, so the list is left as it is for a later
    // call or the destructor.
    if (m_eventDepth > 0) return;
    std::vector<CBrowserTabPage*> closed;
    // The list is emptied before the first delete, so that a page closed during the deletions goes
    // to the member and does not disturb this loop.
    closed.swap(m_closedPages);
    for (CBrowserTabPage* pPage : closed) delete pPage;
}

void CBrowserTabParentView::OpenHomeTab()
{
    CBrowserTabPage* pPage = AddPage();
    if (pPage != nullptr && pPage->GetWebBrowser() != NULL) pPage->GetWebBrowser()->GoHome();
}

// Makes no choice about the address: the caller decides whether it may have a tab of its own, as
// OnBeforeNavigate2 does through MayLeaveActivePage.
void CBrowserTabParentView::OpenInNewTab(LPCWSTR lpszUrl)
{
    CBrowserTabPage* pPage = AddPage();
    if (pPage == nullptr || pPage->GetWebBrowser() == NULL) return;
    CComVariant empty;
    pPage->GetWebBrowser()->Navigate(CComBSTR(lpszUrl), &empty, &empty, &empty, &empty);
}

void CBrowserTabParentView::NavigateActivePage(LPCWSTR lpszUrl)
{
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage == nullptr || pPage->GetWebBrowser() == NULL) return;
    CComVariant empty;
    pPage->GetWebBrowser()->Navigate(CComBSTR(lpszUrl), &empty, &empty, &empty, &empty);
}

// Keeps the last tab open and ignores an index that is out of range, so the loops below can call
// it without checks and cannot empty the pane.
void CBrowserTabParentView::ClosePage(int nIndex)
{
    if (m_view.GetPageCount() > 1 && m_view.IsValidIndex(nIndex)) m_view.ClosePage(nIndex);
}

// Counts down because closing a tab moves those to its right one place left: for index 3 it closes
// 2, 1 and 0.
void CBrowserTabParentView::CloseLeftPages(int nIndex)
{
    for (int i = nIndex - 1; i >= 0; --i) ClosePage(i);
}

void CBrowserTabParentView::CloseRightPages(int nIndex)
{
    for (int i = m_view.GetPageCount() - 1; i > nIndex; --i) ClosePage(i);
}

// The right side goes first, since that leaves nIndex on the same tab. With five tabs and index 2,
// tabs 4 and 3 close, then 1 and 0. The other way round the kept tab would move to 0, and the two
// on its right would stay open.
void CBrowserTabParentView::CloseOtherPages(int nIndex)
{
    CloseRightPages(nIndex);
    CloseLeftPages(nIndex);
}

void CBrowserTabParentView::SetFixedTabWidth(bool bFixed)
{
    if (m_view.IsWindow()) m_view.SetFixedTabWidth(bFixed);
}

// ------------------------------------------------------------------------------------ creation

LRESULT CBrowserTabParentView::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), 0x40F};
    ::InitCommonControlsEx(&icc);

    m_view.Create(m_hWnd, rcDefault, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                  (HMENU)(UINT_PTR)IDC_BROWSER_TABVIEW);
    m_hWndClient = m_view.m_hWnd;
    m_view.SetOwner(this);

    // The resource module is tried first, then the program module. The third submenu serves as the
    // tab list menu and as the tabs' context menu; it belongs to m_hMenu, which the destructor
    // destroys, so it is not destroyed by itself.
    m_hMenu = ::LoadMenuW(ATL::_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_BROWSER_PANE_MENU));
    if (m_hMenu == NULL)
        m_hMenu = ::LoadMenuW(ATL::_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDR_BROWSER_PANE_MENU));
    if (m_hMenu != NULL) m_view.SetTabListMenu(::GetSubMenu(m_hMenu, 2));

    m_toolBar.SetFrame(m_pFrame);
    m_toolBar.SetOption(m_pOption);
    m_toolBar.Create(m_hWnd, rcDefault, NULL, 0x5600094C, 0, (HMENU)(UINT_PTR)IDC_BROWSER_TOOLBAR);
    if (m_toolBar.IsWindow())
    {
        m_toolBar.SendMessage(TB_BUTTONSTRUCTSIZE, 20, 0);
        m_toolBar.SendMessage(TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS | 0x80);
        m_toolBar.UpdateSearchIcon();
    }

    if (!CreateSimpleReBar(0x56002640, ATL_IDW_TOOLBAR))
    {
        // Read before anything else, as later calls may overwrite the error code. Error 1407 gives
        // the caption LE:0x0000057f. After the message the pane goes on without the bar.
        DWORD dwError = ::GetLastError();
        WCHAR szCaption[32] = {};
        ::swprintf(szCaption, _countof(szCaption), L"LE:0x%08x\n", (unsigned)dwError);
        CString strText;
        strText.LoadString(IDS_REBAR_FAILED);
        MessageBox(strText, szCaption);
    }
    if (m_hWndToolBar != NULL && m_toolBar.IsWindow())
    {
        AddSimpleReBarBand(m_toolBar, NULL, TRUE);
        // Adding the band makes the rebar the toolbar's parent; this directs the toolbar's
        // notifications back to the pane.
        m_toolBar.SendMessage(TB_SETPARENT, (WPARAM)m_hWnd, 0);
        SizeSimpleReBarBands();
    }
    UpdateLayout();

    OpenHomeTab();
    if (m_pOption != nullptr) SetClipMode(m_pOption->GetClipMode());
    return 0;
}

// The order matters: the window hook and the event connection come off while their targets still
// exist, and the tab view with its pages is destroyed after that. The message is left unhandled so
// that the base class sees it as well.
LRESULT CBrowserTabParentView::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    ReleasePluginWindows();
    // A hook left behind would call into a pane that is gone.
    if (!UnhookDocumentWindow() && m_wndDocument.IsWindow()) m_wndDocument.UnsubclassWindow(TRUE);
    m_wndDocument.m_hWnd = NULL;
    KillTimer(kClipTimer);
    // The browsers may outlive the pane by a little; none may call into it then.
    if (m_bAdvised && m_spBrowser != NULL) DispEventUnadvise(m_spBrowser);
    m_bAdvised = false;
    m_spBrowser.Release();
    if (m_view.IsWindow())
    {
        m_view.DestroyWindow();
        // Inside a browser event the pages are deleted with the pane object, not now.
        m_closedPages.insert(m_closedPages.end(), m_pages.begin(), m_pages.end());
        m_pages.clear();
        KillTimer(kClosedPagesTimer);
        // Deletes the pages now unless a browser event is under way; then they stay in
        // m_closedPages until the destructor runs.
        DeleteClosedPages();
    }
    if (m_toolBar.IsWindow()) m_toolBar.DestroyWindow();
    if (m_hWndToolBar != NULL)
    {
        ::DestroyWindow(m_hWndToolBar);
        m_hWndToolBar = NULL;
    }
    return 0;
}

// ------------------------------------------------------------------------------------ messages

LRESULT CBrowserTabParentView::OnAppCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Only commands from a window inside the pane count, so a key pressed elsewhere in the frame
    // does not move the tab's history.
    HWND hFrom = (HWND)wParam;
    if (m_spBrowser == NULL || hFrom == NULL || !::IsChild(m_hWnd, hFrom)) return 0;
    // The upper four bits name the input device and are masked off: 0x8001, a mouse's back button,
    // becomes 1, which is APPCOMMAND_BROWSER_BACKWARD.
    short nCommand = (short)(HIWORD(lParam) & ~0xF000);
    if (nCommand == APPCOMMAND_BROWSER_BACKWARD)
    {
        m_spBrowser->GoBack();
        return TRUE;
    }
    if (nCommand == APPCOMMAND_BROWSER_FORWARD)
    {
        m_spBrowser->GoForward();
        return TRUE;
    }
    return 0;
}

LRESULT CBrowserTabParentView::OnMouseWheel(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage != nullptr && pPage->IsWindow())
    {
        RECT rc = {};
        pPage->GetWindowRect(&rc);
        // Wheel positions are screen coordinates, like the page's window rectangle. The casts to
        // short keep the sign for monitors left of or above the main one: 0xFFF6 is -10 and not
        // 65526.
        POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        if (::PtInRect(&rc, pt)) pPage->PostMessage(WM_MOUSEWHEEL, wParam, lParam);
    }
    return 0;
}

LRESULT CBrowserTabParentView::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserTabParentView::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HDC hDC = ::GetWindowDC(m_hWnd);
    if (hDC != NULL)
    {
        // A window DC has its origin at the window's own corner, so the screen rectangle is moved
        // to 0, 0 before the border is drawn.
        RECT rc = {};
        GetWindowRect(&rc);
        ::OffsetRect(&rc, -rc.left, -rc.top);
        ::FrameRect(hDC, &rc, ::GetSysColorBrush(COLOR_BTNSHADOW));
        ::ReleaseDC(m_hWnd, hDC);
    }
    return 0;
}

LRESULT CBrowserTabParentView::OnCloseTab(WORD, WORD, HWND, BOOL&)
{
    if (m_view.GetPageCount() > 1) ClosePage(m_view.GetActiveIndex());
    return 0;
}

LRESULT CBrowserTabParentView::OnStop(WORD, WORD, HWND, BOOL&)
{
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage != nullptr && pPage->IsWindow()) pPage->Stop();
    return 0;
}

LRESULT CBrowserTabParentView::OnReload(WORD, WORD, HWND, BOOL&)
{
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage != nullptr && pPage->IsWindow()) pPage->Refresh();
    return 0;
}

LRESULT CBrowserTabParentView::OnNewTab(WORD, WORD, HWND, BOOL&)
{
    AddPage();
    return 0;
}

LRESULT CBrowserTabParentView::OnPrint(WORD, WORD, HWND, BOOL&)
{
    if (m_spBrowser != NULL) m_spBrowser->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DODEFAULT, NULL, NULL);
    return 0;
}

LRESULT CBrowserTabParentView::OnPrintPreview(WORD, WORD, HWND, BOOL&)
{
    if (m_spBrowser != NULL) m_spBrowser->ExecWB(OLECMDID_PRINTPREVIEW, OLECMDEXECOPT_DODEFAULT, NULL, NULL);
    return 0;
}

LRESULT CBrowserTabParentView::OnUpdateFeedButton(UINT, WPARAM, LPARAM, BOOL&)
{
    // Without feeds the button is greyed and not hidden, as TBSTATE_INDETERMINATE comes without
    // the enabled bit. The pane uses this state throughout for buttons that cannot be used.
    CBrowserTabPage* pPage = GetActivePage();
    SetButtonOnBothBars(ID_SUBSCRIBE_FEED,
                        pPage != nullptr && pPage->HasFeeds() ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE);
    return 0;
}

LRESULT CBrowserTabParentView::OnCloseTabMessage(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    int nIndex = (int)wParam;
    if (m_view.IsValidIndex(nIndex)) ClosePage(nIndex);
    return 0;
}

LRESULT CBrowserTabParentView::OnNextTab(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (m_view.IsWindow()) m_view.PostMessage(uMsg, wParam, lParam);
    return 0;
}

// The pane's own toolbar and the linked one show the same tab, so states and addresses go to both
// through this method and the next. Either may be missing.
void CBrowserTabParentView::SetButtonOnBothBars(int idButton, BYTE nState)
{
    if (m_toolBar.IsWindow()) m_toolBar.SendMessage(TB_SETSTATE, idButton, MAKELONG(nState, 0));
    if (m_pLinkedToolBar != nullptr && m_pLinkedToolBar->IsWindow())
        m_pLinkedToolBar->SendMessage(TB_SETSTATE, idButton, MAKELONG(nState, 0));
}

void CBrowserTabParentView::SetBothAddresses(LPCWSTR lpszAddress)
{
    if (m_toolBar.IsWindow()) m_toolBar.SetAddress(lpszAddress);
    if (m_pLinkedToolBar != nullptr && m_pLinkedToolBar->IsWindow()) m_pLinkedToolBar->SetAddress(lpszAddress);
}

// The browser also reports changes that concern neither direction; those leave the buttons alone.
void CBrowserTabParentView::UpdateNavButtons(long nCommand, bool bEnable)
{
    int idButton;
    if (nCommand == CSC_NAVIGATEFORWARD)
        idButton = ID_BROWSER_FORWARD;
    else if (nCommand == CSC_NAVIGATEBACK)
        idButton = ID_BROWSER_BACK;
    else
        return;
    SetButtonOnBothBars(idButton, bEnable ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE);
}

// Hides the band and not the whole rebar, and finds it by its ID, since its position may change.
// While the pane's own bar with its feed button is hidden, the frame's indicator shows whether the
// page has feeds.
void CBrowserTabParentView::HideOwnToolBar(bool bHide)
{
    if (m_hWndToolBar == NULL || !::IsWindow(m_hWndToolBar)) return;
    int nBand = (int)::SendMessage(m_hWndToolBar, RB_IDTOINDEX, ATL_IDW_BAND_FIRST, 0);
    ::SendMessage(m_hWndToolBar, RB_SHOWBAND, nBand, bHide ? FALSE : TRUE);
    if (m_pFrame != nullptr)
    {
        CBrowserTabPage* pPage = GetActivePage();
        m_pFrame->SetFeedIndicator(bHide && pPage != nullptr && pPage->HasFeeds());
    }
    UpdateLayout();
}

// A missing rebar or band counts as hidden, so callers need no separate test for it.
bool CBrowserTabParentView::IsOwnToolBarHidden() const
{
    if (m_hWndToolBar == NULL || !::IsWindow(m_hWndToolBar)) return true;
    int nBand = (int)::SendMessage(m_hWndToolBar, RB_IDTOINDEX, ATL_IDW_BAND_FIRST, 0);
    if (nBand < 0) return true;
    REBARBANDINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = RBBIM_STYLE;
    ::SendMessage(m_hWndToolBar, RB_GETBANDINFOW, nBand, (LPARAM)&info);
    return (info.fStyle & RBBS_HIDDEN) != 0;
}

// ------------------------------------------------------------------------------------ tabs

CComPtr<IHTMLDocument2> CBrowserTabParentView::CurrentDocument() const
{
    // Stays empty when there is no browser, no document yet, or a document that is not HTML.
    CComPtr<IHTMLDocument2> spDoc;
    if (m_spBrowser == NULL) return spDoc;
    CComPtr<IDispatch> spDisp;
    if (SUCCEEDED(m_spBrowser->get_Document(&spDisp)) && spDisp != NULL) spDisp->QueryInterface(&spDoc);
    return spDoc;
}

// Can be called repeatedly: if the current document window is already hooked, nothing changes.
// Activation, a finished document and a starting navigation all come through here.
void CBrowserTabParentView::SubclassDocumentWindow()
{
    if (m_spBrowser == NULL) return;
    CComPtr<IDispatch> spDisp;
    if (FAILED(m_spBrowser->get_Document(&spDisp)) || spDisp == NULL) return;
    CComQIPtr<IOleWindow> spWindow(spDisp);
    HWND hDoc = NULL;
    if (spWindow == NULL || FAILED(spWindow->GetWindow(&hDoc)) || !::IsWindow(hDoc) || hDoc == m_wndDocument.m_hWnd)
        return;
    // The control makes a new document window for each document: the pane's hooks leave the one
    // they watched, which may still be there. The page hooks the new window first, the pane on top
    // of it, so that the pane can leave again without taking the page's hook along.
    if (!UnhookDocumentWindow()) return;
    // The page is matched by COM identity, because two interface pointers to one browser need not
    // be equal.
    for (CBrowserTabPage* pPage : m_pages)
        if (pPage->IsWindow() && pPage->GetWebBrowser() != NULL && m_spBrowser.IsEqualObject(pPage->GetWebBrowser()))
            pPage->SubclassBrowserWindows();
    m_wndDocument.SubclassWindow(hDoc);
}

// Returns true when the pane's hook is off or was never on. On false the hook is still in the
// window's chain, and m_wndDocument must not be attached to another window.
bool CBrowserTabParentView::UnhookDocumentWindow()
{
    if (m_wndDocument.m_hWnd == NULL) return true;
    // Gone without the hook in its chain: there is nothing to take off.
    if (!m_wndDocument.IsWindow())
    {
        m_wndDocument.m_hWnd = NULL;
        return true;
    }
    // UnsubclassWindow gives NULL when another hook was laid over this one, as taking the lower
    // one out would cut the chain.
    if (m_wndDocument.UnsubclassWindow() != NULL) return true;
    // A page hooked the window after the pane did: it steps off, the pane leaves, and the page
    // hooks its current window again.
    const HWND hDoc = m_wndDocument.m_hWnd;
    for (CBrowserTabPage* pPage : m_pages)
    {
        if (pPage->GetDocumentWindow() != hDoc || !pPage->UnsubclassDocumentWindow()) continue;
        const bool bLeft = m_wndDocument.UnsubclassWindow() != NULL;
        pPage->SubclassBrowserWindows();
        return bLeft;
    }
    return false;
}

// The notification's idFrom carries the index of the new tab. The old tab is disconnected
// completely before the new page is looked at, so no return further down leaves the pane listening
// to the old browser.
LRESULT CBrowserTabParentView::OnPageActivated(int, LPNMHDR pnmh, BOOL&)
{
    int nIndex = (int)(INT_PTR)pnmh->idFrom;
    if (!m_view.IsValidIndex(nIndex)) return 0;
    // The tab left behind no longer speaks to the pane, whatever the new one is: a page whose
    // browser closed itself has none to take its place.
    if (m_bAdvised && m_spBrowser != NULL) DispEventUnadvise(m_spBrowser);
    m_bAdvised = false;
    m_spBrowser.Release();
    UnhookDocumentWindow();

    CBrowserTabPage* pPage = m_view.GetPage(nIndex);
    if (pPage == nullptr || pPage->m_hWnd == NULL || m_pages.count(pPage) == 0)
    {
        // Without a usable page the toolbars and the tab view must let go of the former browser
        // too.
        if (m_toolBar.IsWindow()) m_toolBar.SetBrowser(NULL);
        if (m_pLinkedToolBar != nullptr) m_pLinkedToolBar->SetBrowser(NULL);
        m_view.SetBrowser(NULL);
        return 0;
    }
    {
        m_spBrowser = pPage->GetWebBrowser();
        if (m_spBrowser != NULL)
        {
            CComPtr<IDispatch> spDisp;
            m_spBrowser->get_Document(&spDisp);
            CComQIPtr<IOleWindow> spWindow(spDisp);
            if (spWindow == NULL) return 0;
            SubclassDocumentWindow();
            // m_bAdvised is set only after success, so that each connection is ended once and a
            // failed one not at all.
            if (SUCCEEDED(DispEventAdvise(m_spBrowser))) m_bAdvised = true;
        }
        // The browser reports history changes only as they happen, and the pane was not listening
        // to this tab, so the state the page kept is used.
        UpdateNavButtons(CSC_NAVIGATEBACK, pPage->IsCommandEnabled(CSC_NAVIGATEBACK));
        UpdateNavButtons(CSC_NAVIGATEFORWARD, pPage->IsCommandEnabled(CSC_NAVIGATEFORWARD));
        if (pPage->IsWindow()) pPage->SetFocus();
        if (m_pFrame != nullptr) m_pFrame->SetFeedIndicator(pPage->HasFeeds());
        if (m_toolBar.IsWindow()) m_toolBar.SetBrowser(m_spBrowser);
        if (m_pLinkedToolBar != nullptr) m_pLinkedToolBar->SetBrowser(m_spBrowser);
        m_view.SetBrowser(m_spBrowser);

        CComBSTR bstrUrl, bstrName;
        if (m_spBrowser != NULL && SUCCEEDED(m_spBrowser->get_LocationURL(&bstrUrl)) && bstrUrl.m_str != NULL)
        {
            m_spBrowser->get_LocationName(&bstrName);
            CString strAddress, strTitle, strLink;
            // There are three cases. An item page shows its item's title and link, another local
            // file leaves address and title empty, and everything else shows the browser's own
            // address and name. The clip button is enabled only in the last case.
            if (pPage->FindItemPage(bstrUrl, &strLink, &strTitle))
            {
                // The item page the tab shows now, which Back or Forward may have reached: its
                // own item's link, and only when that is a web address.
                strAddress = tolmarch::WebAddressOf(strLink);
                m_view.SetBarButtonState(TBSTATE_INDETERMINATE, IDC_PVTAB_CLIP);
            }
            else if (StartsWithNoCase(bstrUrl, L"file://"))
            {
                m_view.SetBarButtonState(TBSTATE_INDETERMINATE, IDC_PVTAB_CLIP);
            }
            else
            {
                strAddress = bstrUrl.m_str;
                strTitle = bstrName.m_str != NULL ? bstrName.m_str : L"";
                m_view.SetBarButtonState(TBSTATE_ENABLED, IDC_PVTAB_CLIP);
            }
            SetBothAddresses(strAddress);
            m_view.SetPageTitle(nIndex, strTitle);
            if (m_pFrame != nullptr) m_pFrame->UpdateSecurityPanes();
        }
    }
    m_view.UpdateLayout();
    return 0;
}

LRESULT CBrowserTabParentView::OnTabContextMenu(int, LPNMHDR pnmh, BOOL&)
{
    if (m_hMenu == NULL) return 0;
    const NMPVTVTABCONTEXTMENU* pnm = reinterpret_cast<const NMPVTVTABCONTEXTMENU*>(pnmh);
    int i = (int)(INT_PTR)pnmh->idFrom;
    HMENU hPopup = ::GetSubMenu(m_hMenu, 2);
    if (hPopup == NULL) return 0;
    // TPM_RETURNCMD makes the call return the chosen command instead of posting it. Tabs may have
    // changed while the menu was open, so index and page count are checked only afterwards.
    int nId = (int)s_pfnTrackPopupMenu(hPopup, TPM_RETURNCMD, pnm->pt.x, pnm->pt.y, 0, m_hWnd, NULL);
    const bool bValid = m_view.IsValidIndex(i);
    const bool bSeveral = m_view.GetPageCount() > 1;
    switch (nId)
    {
    case ID_TAB_SELECT:
        if (bValid) m_view.ShowPage(i);
        break;
    case ID_TAB_CLOSE:
        if (bValid && bSeveral) ClosePage(i);
        break;
    case ID_TAB_CLOSE_LEFT:
        if (bValid && bSeveral) CloseLeftPages(i);
        break;
    case ID_TAB_CLOSE_RIGHT:
        if (bValid && bSeveral) CloseRightPages(i);
        break;
    case ID_TAB_CLOSE_OTHERS:
        if (bValid && bSeveral) CloseOtherPages(i);
        break;
    case ID_TAB_NEW:
        AddPage();
        break;
    default:
        // Commands from kFirstTabCommand upward stand for the tabs in order: kFirstTabCommand + 2
        // shows the tab with index 2.
        if (nId >= CPVTabView::kFirstTabCommand && m_view.IsValidIndex(nId - CPVTabView::kFirstTabCommand))
            m_view.ShowPage(nId - CPVTabView::kFirstTabCommand);
        break;
    }
    return 0;
}

// ------------------------------------------------------------------------------------ browser events

void __stdcall CBrowserTabParentView::OnProgressChange(long nProgress, long nProgressMax)
{
    HWND hFrame = FrameWindow();
    if (hFrame != NULL && ::IsWindowVisible(hFrame))
        ::SendMessage(hFrame, WM_APP_PROGRESS, (WPARAM)nProgress, (LPARAM)nProgressMax);
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (m_spBrowser != NULL) m_spBrowser->get_ReadyState(&state);
    // Loading is over only at progress 0 of 0 with a ready state of complete. Until then the clip
    // button stays grey, except when the progress is -1, and the steps below are put off.
    if (nProgress != 0 || nProgressMax != 0 || state != READYSTATE_COMPLETE)
    {
        m_view.SetBarButtonState(nProgress == -1 ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE, IDC_PVTAB_CLIP);
        return;
    }
    SubclassPluginWindows(NULL);
    CComPtr<IHTMLDocument2> spDoc = CurrentDocument();
    if (spDoc == NULL) return;
    CBrowserTabPage* pPage = GetActivePage();
    // Clipping needs a document that can be zoomed and a page without restrictions. If the frame
    // is missing or has no floating browser enabled, the mode is set to ID_CLIP_TO_IMAGE first.
    bool bCanClip = CanZoomDocument(spDoc) && pPage != nullptr && !pPage->IsRestricted();
    if (bCanClip && (m_pFrame == nullptr || !m_pFrame->IsFloatingBrowserEnabled()))
        SetClipModeByCommand(ID_CLIP_TO_IMAGE);
    m_view.SetBarButtonState(bCanClip ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE, IDC_PVTAB_CLIP);
}

// Nothing to do here: the frame is asked to update its security panes when a tab is activated and
// when a document completes.
void __stdcall CBrowserTabParentView::OnSetSecureLockIcon(long) {}

void __stdcall CBrowserTabParentView::OnStatusTextChange(BSTR bstrText)
{
    SendStatusText(bstrText);
}

void __stdcall CBrowserTabParentView::OnCommandStateChange(long nCommand, VARIANT_BOOL bEnable)
{
    UpdateNavButtons(nCommand, bEnable == VARIANT_TRUE);
}

// Fires for frames inside a page as well as for the page, so pDisp is compared with the tab's
// browser before the window hook is moved.
void __stdcall CBrowserTabParentView::OnDocumentComplete(IDispatch* pDisp, VARIANT* pvarURL)
{
    LPCWSTR lpszUrl = UrlOfVariant(pvarURL);
    // The tab's own document (not a frame's) came with a document window of its own.
    CComQIPtr<IWebBrowser2> spFrom(pDisp);
    if (spFrom != NULL && m_spBrowser != NULL && spFrom.IsEqualObject(m_spBrowser)) SubclassDocumentWindow();
    CString strTitle, strAddress;
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage != nullptr)
    {
        CString strLink;
        if (pPage->FindItemPage(lpszUrl, &strLink, &strTitle))
        {
            strAddress = tolmarch::WebAddressOf(strLink);
            m_view.SetBarButtonState(TBSTATE_INDETERMINATE, IDC_PVTAB_CLIP);
        }
        else
        {
            m_view.SetBarButtonState(TBSTATE_ENABLED, IDC_PVTAB_CLIP);
            if (StartsWithNoCase(lpszUrl, L"http://")) strAddress = lpszUrl;
        }
    }
    SetBothAddresses(strAddress);
    // An item page has brought its title from the feed item; other pages take the name the browser
    // reports.
    if (strTitle.IsEmpty() && m_spBrowser != NULL)
    {
        CComBSTR bstrName;
        if (SUCCEEDED(m_spBrowser->get_LocationName(&bstrName)) && bstrName.m_str != NULL) strTitle = bstrName.m_str;
    }
    if (m_view.GetActiveIndex() != -1) m_view.SetPageTitle(m_view.GetActiveIndex(), strTitle);
    if (m_pFrame != nullptr) m_pFrame->UpdateSecurityPanes();
}

// Turns a link clicked with Ctrl held down into a new tab: the navigation is cancelled in the
// clicked tab and its address opened in another. Other navigations pass unchanged.
void __stdcall CBrowserTabParentView::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT* pvarFlags,
                                                        VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL* pbCancel)
{
    // Opening a tab below can run messages, and with them the closing of this page; the count
    // keeps closed pages from being deleted until the handler ends.
    EventUnderWay under(m_eventDepth);
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage != nullptr && pPage->IsWindow()) pPage->SetFocus();
    const VARIANT* pFlags = pvarFlags;
    while (pFlags != NULL && pFlags->vt == (VT_BYREF | VT_VARIANT)) pFlags = pFlags->pvarVal;
    if (pFlags != NULL && pFlags->vt == VT_I4 && pFlags->lVal == navHyperlink && pPage != nullptr &&
        pPage->IsCtrlDown())
    {
        if (pbCancel != NULL) *pbCancel = VARIANT_TRUE;
        // The page may have heard the navigation first and let its item page go for it.
        pPage->KeepItemPage();
        // The address is copied now, because the VARIANT belongs to the browser and messages run
        // before the new tab navigates.
        CString strUrl(UrlOfVariant(pvarURL));
        // A new tab is unrestricted: from an item page only web addresses get one. The new tab waits
        // for its control while the thread's messages run: the page that was clicked may have
        // closed meanwhile, so it is looked up again by its window.
        const HWND hWndPage = pPage->m_hWnd;
        if (MayLeaveActivePage(strUrl)) OpenInNewTab(strUrl);
        pPage = PageOfWindow(hWndPage);
        if (pPage != nullptr) pPage->ClearCtrlDown();
    }
    // If the hooked window is gone or there was none, the tab's own navigation is a chance to hook
    // the present one.
    CComQIPtr<IWebBrowser2> spFrom(pDisp);
    if (spFrom != NULL && m_spBrowser != NULL && spFrom.IsEqualObject(m_spBrowser) && !m_wndDocument.IsWindow())
        SubclassDocumentWindow();
}

// ------------------------------------------------------------------------------------ item pages

CString CBrowserTabParentView::ItemPagePath(LPCWSTR lpszFolder, const SYSTEMTIME& st)
{
    // The name is the local time down to the second: a page made at 14:07:09 ends in 140709.html,
    // the next one within that second in 140709-1.html.
    WCHAR szName[64] = {};
    ::swprintf(szName, _countof(szName), L"%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
               st.wMinute, st.wSecond);
    // Two items shown within one second get names of their own, so neither tab loses its page.
    for (int n = 0; n < 100000; ++n)
    {
        WCHAR szFile[80] = {};
        if (n == 0)
            ::swprintf(szFile, _countof(szFile), L"%ls.html", szName);
        else
            ::swprintf(szFile, _countof(szFile), L"%ls-%d.html", szName, n);
        WCHAR szPath[MAX_PATH] = {};
        // The combined path must fit into MAX_PATH characters; if it does not, the result is empty
        // and the item is not shown.
        if (::PathCombineW(szPath, lpszFolder, szFile) == NULL) return CString();
        // The name is only tested and not reserved, so the file has to be written before the next
        // name is asked for.
        if (!::PathFileExistsW(szPath)) return CString(szPath);
    }
    return CString();
}

LRESULT CBrowserTabParentView::OnShowItemPage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The item belongs to the sender and is only borrowed here, so it must stay alive until this
    // handler returns.
    const CFeedSiteItem* pItem = reinterpret_cast<const CFeedSiteItem*>(lParam);
    if (pItem == nullptr || m_pFrame == nullptr) return 0;
    CString strSiteTitle = pItem->m_site.GetTitle(true);
    CString strItemTitle = pItem->m_item.GetTitle(true);
    CString strTemplate;
    LoadHTMLResource(strTemplate, L"ITEMDESCRIPTION.HTML");
    CString strBody = pItem->m_item.GetContent();
    // The full content is preferred; the description stands in when the feed gives none.
    if (strBody.IsEmpty()) strBody = pItem->m_item.GetDescription();
    // The page is a local file and would run with the local machine's rights: the feed's texts
    // land in it as the list pages take them (kept HTML rebuilt from harmless parts, titles as
    // text, links only to the web), in one pass so that no feed text is read as a placeholder.
    const tolmarch::PagePlaceholders values = {
        {L"$TITLE$", tolmarch::EscapeHtmlText(strItemTitle)},
        {L"$ITEMTITLE$", tolmarch::EscapeHtmlText(strItemTitle)},
        {L"$ITEMLINK$", tolmarch::EscapeHtmlAttribute(tolmarch::WebAddressOf(pItem->m_item.GetLink()))},
        {L"$SITETITLE$", tolmarch::EscapeHtmlText(strSiteTitle)},
        {L"$SITETOPLINK$", tolmarch::EscapeHtmlAttribute(tolmarch::WebAddressOf(pItem->m_site.GetLink()))},
        {L"$description$", tolmarch::CleanPageHtml(strBody)},
    };
    const CString strPage = tolmarch::FillPageTemplate(strTemplate, values);

    SYSTEMTIME st = {};
    ::GetLocalTime(&st);
    CString strPath = ItemPagePath(m_pFrame->GetTempFolder(), st);
    if (strPath.IsEmpty()) return 0;
    if (!WriteTextFile(strPath, strPage))
    {
        // A page that could not be written whole (a full disk, a folder gone) is not shown: the
        // tab gets an empty page instead of a missing or cut one.
        ::DeleteFileW(strPath);
        // The empty path tells NavigateItemPage to show about:blank.
        strPath.Empty();
    }
    NavigateItemPage(pItem, strPath, strItemTitle);
    return 0;
}

void CBrowserTabParentView::NavigateItemPage(const CFeedSiteItem* pItem, LPCWSTR lpszPath, LPCWSTR lpszTitle)
{
    if (pItem == nullptr) return;
    // A new tab waits for its control while the thread's messages run: the item is the caller's
    // and is copied before that.
    const CFeedSiteItem item = *pItem;
    const CString strPath(lpszPath), strTitle(lpszTitle);
    if (m_pFrame != nullptr) m_pFrame->ShowBrowserPane();
    // Only the option value 1 opens a new tab; otherwise the active page is reused, and without
    // one nothing is shown.
    CBrowserTabPage* pPage = m_pOption != nullptr && m_pOption->GetOpenNewTab() == 1 ? AddPage() : GetActivePage();
    if (pPage == nullptr) return;
    // The item is handed over before the navigation starts, so that FindItemPage can match the
    // address when the browser's events arrive. A blank page gets no item.
    if (!strPath.IsEmpty()) pPage->SetItemPage(strPath, item, strTitle);
    if (pPage->GetWebBrowser() == NULL) return;
    CComVariant empty;
    pPage->GetWebBrowser()->Navigate(CComBSTR(strPath.IsEmpty() ? CString(L"about:blank") : strPath), &empty, &empty,
                                     &empty, &empty);
}
