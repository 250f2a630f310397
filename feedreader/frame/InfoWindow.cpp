/*
 * Shows one feed's details by filling an HTML template, writing it to a file in the frame's
 * temporary folder and navigating an embedded browser control to that file. Site messages set or
 * clear the current site and end in ShowPage, which records the file's path; the navigation event
 * then compares each target with that path and cancels the others. OnCreate sets up host, control,
 * hooks and event sink in a fixed order, and OnDestroy takes them apart before the host window
 * goes. The site and the frame are borrowed pointers.
 */
#include "InfoWindow.h"

#include <shlwapi.h>

#include "FeedReaderHostWindow.h"
#include "PageText.h"
#include "PageViewHelpers.h"

namespace {

const wchar_t kPageFile[] = L"infotemp.html";
const wchar_t kEmptyPage[] =
    L"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><TITLE>NOTITLE</TITLE>"
    L"<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=utf-8\"></HEAD><BODY></BODY></HTML>";

CString InfoDecimal(int n)
{
    CString s;
    s.Format(L"%d", n);
    return s;
}

} // namespace

// The numbers 1 and 2 choose the ALT_MSG_MAP sections that receive the hooked messages of the host
// window and the document window.
CInfoWindow::CInfoWindow()
    : m_pSite(NULL)
    , m_pFrame(NULL)
    , m_wndHostHook(this, 1)
    , m_wndDocument(this, 2)
{
    UseFeedReaderHostWindow();
}

LRESULT CInfoWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    RECT rc = { 0, 0, 0, 0 };
    // No horizontal scroll bar: the page is as wide as the view.
    m_wndHost.Create(m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL);
    if (!m_wndHost.IsWindow())
        return -1;
    m_wndHostHook.SubclassWindow(m_wndHost);

    // The ambient dispatch and the UI handler are attached before CreateControl, so the control
    // finds the download flags when it starts up.
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    if (SUCCEEDED(m_wndHost.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) && spAmbient != NULL) {
        m_dispatch.SetDownloadControl(kDownloadControl);
        spAmbient->SetAmbientDispatch(&m_dispatch);
    }
    m_uiHandler.SetOwner(m_hWnd, 0);
    m_wndHost.SetExternalUIHandler(&m_uiHandler);
    m_wndHost.CreateControl(L"about:blank");
    m_wndHost.QueryControl(IID_IWebBrowser2, (void**)&m_spBrowser);
    // Returning -1 from WM_CREATE makes the creation of the view fail. The hook comes off first,
    // so that destroying the host does not run OnParentNotify.
    if (m_spBrowser == NULL) {
        m_wndHostHook.UnsubclassWindow();
        m_wndHost.DestroyWindow();
        return -1;
    }
    // A view destroyed while the control got ready is not created.
    if (!WaitForBrowserReady(m_hWnd, m_spBrowser, kReadyWaitMs) || !m_wndHost.IsWindow())
        return -1;
    // Without a document window the view still works, but its keys and focus changes are not
    // intercepted and OnMouseWheel has nowhere to post.
    const HWND hServer = FindBrowserDocumentWindow(m_wndHost);
    if (hServer != NULL)
        m_wndDocument.SubclassWindow(hServer);
    // Connected after about:blank has been waited for, so that first navigation does not pass
    // through OnBeforeNavigate2.
    DispEventAdvise(m_spBrowser);
    // The WTL frame sizes its client window to fill the view and hands it the focus.
    m_hWndClient = m_wndHost;
    return 0;
}

// The hooks go before the host: otherwise the control's own destruction would reach
// OnParentNotify, which would call DestroyWindow a second time. The event sink needs the browser
// pointer, so it is disconnected before the release. bHandled stays FALSE so that the base class
// sees the message too.
LRESULT CInfoWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    m_pSite = NULL;
    if (m_wndDocument.IsWindow())
        m_wndDocument.UnsubclassWindow();
    if (m_wndHostHook.IsWindow())
        m_wndHostHook.UnsubclassWindow();
    if (m_wndHost.IsWindow()) {
        if (m_spBrowser != NULL)
            DispEventUnadvise(m_spBrowser);
        m_spBrowser.Release();
        m_wndHost.DestroyWindow();
    }
    m_hWndClient = NULL;
    bHandled = FALSE;
    return 0;
}

LRESULT CInfoWindow::OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (LOWORD(wParam) == WM_DESTROY) {
        WCHAR name[129] = L"";
        ::GetClassNameW((HWND)lParam, name, 129);
        // The control went away by itself: the view goes with it.
        if (wcscmp(name, L"Shell Embedding") == 0)
            DestroyWindow();
    }
    return 0;
}

// Moving the mouse over the client area takes the focus, so the wheel and keys work without a
// click. The message stays unhandled so that the cursor is still set.
LRESULT CInfoWindow::OnSetCursor(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (LOWORD(lParam) == HTCLIENT && ::GetFocus() != m_wndHost.m_hWnd)
        SetFocus();
    bHandled = FALSE;
    return 0;
}

// Passes a turn on to the document only when its point lies inside it; other turns end here. The
// casts to short keep the sign, as monitors left of or above the primary have negative
// coordinates: 0xFFF6 is -10, not 65526.
LRESULT CInfoWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (m_wndDocument.IsWindow()) {
        RECT rc;
        m_wndDocument.GetWindowRect(&rc);
        // The message's own point, not the cursor: a posted turn may come after the cursor moved.
        const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
        if (::PtInRect(&rc, pt))
            m_wndDocument.PostMessage(uMsg, wParam, lParam);
    }
    return 0;
}

LRESULT CInfoWindow::OnDocKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    return OfferKeyToBrowser(m_spBrowser, m_wndHost, uMsg, wParam, lParam);
}

LRESULT CInfoWindow::OnDocKeyUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Of the key releases only Escape is offered to the browser; the others take their usual way
    // to the document.
    if (wParam == VK_ESCAPE)
        return OfferKeyToBrowser(m_spBrowser, m_wndHost, uMsg, wParam, lParam);
    bHandled = FALSE;
    return 0;
}

LRESULT CInfoWindow::OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    UIDeactivateBrowser(m_spBrowser);
    return 0;
}

LRESULT CInfoWindow::OnDocMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    const HWND hFrame = m_pFrame != NULL ? m_pFrame->GetFrameHwnd() : NULL;
    // The turn counts as handled only if it was posted elsewhere; otherwise the document scrolls
    // as usual.
    bHandled = PostWheelOutsideDocument(m_wndDocument, hFrame, uMsg, wParam, lParam) ? TRUE : FALSE;
    return 0;
}

// ------------------------------------------------------------------------------ the page

CString CInfoWindow::BuildPage(const CFeedSite& site)
{
    CString strTemplate;
    LoadHTMLResource(strTemplate, L"INFOTEMP.HTML");
    // Feed text is escaped for its place in the page: titles, dates and description as text, the
    // link as an attribute value after WebAddressOrEmpty. The counts are plain digits and need no
    // escaping.
    const PagePlaceholders values = {
        { L"$SITETITLE$", EscapePageText(site.GetTitle(true)) },
        { L"$SITETOPLINK$", EscapeAddressAttribute(WebAddressOrEmpty(site.GetLink())) },
        { L"$REGISTDATE$", EscapePageText(site.GetRegistDate().Format(L"%Y/%m/%d %H:%M")) },
        { L"$LASTUPDATE$", EscapePageText(site.GetReleaseDate().Format(L"%Y/%m/%d %H:%M")) },
        { L"$ALLNUM$", InfoDecimal(site.GetAllCount()) },
        { L"$NOREADNUM$", InfoDecimal(site.GetUnreadCount()) },
        { L"$sitedescription$", EscapePageText(site.GetDescription(true)) },
    };
    return FillPageTemplate(strTemplate, values);
}

void CInfoWindow::ShowPage(const CString& strPage)
{
    if (m_pFrame == NULL)
        return;
    const CString strPath = CombinePagePath(m_pFrame->GetTempFolder(), kPageFile);
    if (strPath.IsEmpty())
        return;
    // Must be set before Navigate, since OnBeforeNavigate2 recognises the view's own page by this
    // path.
    m_strPagePath = strPath;
    // A page that could not be written leaves the older one in the file, about another site: the
    // view shows an empty page then.
    const bool bWritten = WriteTextFile(strPath, strPage) != FALSE;
    if (m_spBrowser != NULL && (!bWritten || ::PathFileExistsW(strPath))) {
        CComVariant empty;
        m_spBrowser->Navigate(CComBSTR(bWritten ? strPath : CString(L"about:blank")), &empty, &empty, &empty, &empty);
    }
}

LRESULT CInfoWindow::OnSiteSelected(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    CFeedSite* pSite = (CFeedSite*)lParam;
    // A NULL site means no selection. SendMessage runs the clearing handler before this one
    // returns.
    if (pSite == NULL) {
        SendMessage(WM_APP_SITECLEARED);
        return 0;
    }
    // Only the pointer is kept, for OnRebuild to compare with and read again later, so the site
    // must outlive its selection.
    m_pSite = pSite;
    ShowPage(BuildPage(*pSite));
    return 0;
}

LRESULT CInfoWindow::OnSiteCleared(UINT, WPARAM, LPARAM, BOOL&)
{
    m_pSite = NULL;
    ShowPage(kEmptyPage);
    return 0;
}

// The address in lParam is compared before anything is read through it, so a message about a site
// no longer shown is ignored.
LRESULT CInfoWindow::OnRebuild(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // Update workers write the record back meanwhile: the page is built from a guarded copy.
    if (lParam != 0 && (CFeedSite*)lParam == m_pSite)
        ShowPage(BuildPage(m_pFrame != NULL ? m_pFrame->CopySite(m_pSite) : *m_pSite));
    return 0;
}

// Three outcomes: the view's own page loads, a web link is handed to the frame and cancelled here,
// and any other target is just cancelled. Without a frame a web link is cancelled and opened
// nowhere.
void CInfoWindow::OnBeforeNavigate2(IDispatch*, VARIANT* pvarURL, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                    VARIANT_BOOL* pbCancel)
{
    const LPCWSTR pszUrl = NavigationUrlOf(pvarURL);
    if (pszUrl == NULL)
        return;
    const CString strUrl(pszUrl);
    // The view's own page shows here, also when the control names it as a file: URL.
    if (IsNavigationToFile(strUrl, m_strPagePath))
        return;
    // Links leave for the browser, web pages only; nothing else shows here.
    if (::PathIsURLW(strUrl) && m_pFrame != NULL && IsWebLink(strUrl))
        m_pFrame->OpenUrl(strUrl);
    if (pbCancel != NULL)
        *pbCancel = VARIANT_TRUE;
}
