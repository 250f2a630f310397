#include "BrowserTabPage.h"

#include <shlwapi.h>
#include <wininet.h>

#include <mshtml.h>

#include "FeedReaderHostWindow.h"
#include "MessageWait.h"

namespace {

// Signed coordinates of a message (screen points may be negative on other monitors).
int XOf(LPARAM l) { return static_cast<short>(LOWORD(l)); }
int YOf(LPARAM l) { return static_cast<short>(HIWORD(l)); }

// The text of an event's URL argument; NULL when there is none.
LPCWSTR UrlOf(const VARIANT* pvar)
{
    while (pvar != NULL && pvar->vt == (VT_BYREF | VT_VARIANT)) pvar = pvar->pvarVal;
    if (pvar == NULL) return NULL;
    if (pvar->vt == VT_BSTR) return pvar->bstrVal;
    if (pvar->vt == (VT_BYREF | VT_BSTR)) return pvar->pbstrVal != NULL ? *pvar->pbstrVal : NULL;
    return NULL;
}

bool BeginsWith(LPCWSTR text, LPCWSTR prefix)
{
    return text != NULL && _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

// A file: URL as its path; anything else as it is.
CString AsPath(LPCWSTR lpszUrl)
{
    if (!BeginsWith(lpszUrl, L"file:")) return CString(lpszUrl);
    WCHAR path[MAX_PATH * 2] = L"";
    DWORD cch = _countof(path);
    if (FAILED(::PathCreateFromUrlW(lpszUrl, path, &cch, 0))) return CString(lpszUrl);
    return CString(path);
}

bool SameObject(IUnknown* a, IUnknown* b)
{
    if (a == NULL || b == NULL) return false;
    CComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    return ua == ub;
}

} // namespace

bool IsSamePage(LPCWSTR lpszUrl, LPCWSTR lpszPagePath)
{
    if (lpszUrl == NULL || lpszPagePath == NULL || lpszPagePath[0] == L'\0') return false;
    return AsPath(lpszUrl).CompareNoCase(AsPath(lpszPagePath)) == 0;
}

bool IsPageInFolder(LPCWSTR lpszUrl, LPCWSTR lpszFolder)
{
    if (lpszUrl == NULL || lpszFolder == NULL || lpszFolder[0] == L'\0') return false;
    // "..", "." and forward slashes are resolved before comparing, as the control resolves them.
    auto canonical = [](CString strPath) {
        strPath.Replace(L'/', L'\\');
        WCHAR out[MAX_PATH] = L"";
        if (strPath.GetLength() >= MAX_PATH || !::PathCanonicalizeW(out, strPath)) return strPath;
        return CString(out);
    };
    CString strFolder = canonical(lpszFolder);
    if (strFolder.IsEmpty()) return false;
    if (strFolder[strFolder.GetLength() - 1] != L'\\') strFolder += L'\\';
    const CString strPath = canonical(AsPath(lpszUrl));
    return strPath.GetLength() > strFolder.GetLength() &&
           _wcsnicmp(strPath, strFolder, strFolder.GetLength()) == 0;
}

CBrowserTabPage::CBrowserTabPage() : m_wndHostSubclass(this, 1), m_wndDocument(this, 2)
{
    UseFeedReaderHostWindow();
}

IWebBrowser2* CBrowserTabPage::GetWebBrowser() const { return m_wndHost.IsWindow() ? m_spBrowser.p : NULL; }

bool CBrowserTabPage::IsCommandEnabled(long nCommand) const
{
    auto it = m_commandStates.find(nCommand);
    return it != m_commandStates.end() && it->second;
}

void CBrowserTabPage::SetItemPage(LPCWSTR lpszPath, const CFeedSiteItem& item, LPCWSTR lpszTitle)
{
    m_strItemPagePath = lpszPath;
    m_strItemTitle = lpszTitle;
    CString strKey = AsPath(lpszPath);
    strKey.MakeUpper();
    ItemPage& page = m_itemPages[strKey];
    page.strLink = item.m_item.GetLink();
    page.strTitle = lpszTitle;
}

bool CBrowserTabPage::FindItemPage(LPCWSTR lpszUrl, CString* pLink, CString* pTitle) const
{
    if (lpszUrl == NULL || lpszUrl[0] == L'\0') return false;
    CString strKey = AsPath(lpszUrl);
    strKey.MakeUpper();
    const auto it = m_itemPages.find(strKey);
    if (it == m_itemPages.end()) return false;
    if (pLink != NULL) *pLink = it->second.strLink;
    if (pTitle != NULL) *pTitle = it->second.strTitle;
    return true;
}

DWORD CBrowserTabPage::ModifyDownloadControl(DWORD dwRemove, DWORD dwAdd)
{
    m_dispatch.ModifyDownloadControl(dwRemove, dwAdd);
    CComPtr<IOleControl> spControl;
    if (m_wndHost.IsWindow() && SUCCEEDED(m_wndHost.QueryControl(IID_IOleControl, (void**)&spControl)) &&
        spControl != NULL)
        spControl->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
    return m_dispatch.GetDownloadControl();
}

DWORD CBrowserTabPage::ToggleDownloadControl(DWORD dwMask)
{
    // The item page keeps its restrictions whatever the frame's security commands say.
    if (m_bRestricted) return m_dispatch.GetDownloadControl();
    const DWORD dwFlags = m_dispatch.GetDownloadControl();
    return ModifyDownloadControl(dwMask & dwFlags, dwMask & ~dwFlags);
}

LRESULT CBrowserTabPage::OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    RECT rc = {0, 0, pcs != NULL ? pcs->cx : 0, pcs != NULL ? pcs->cy : 0};
    m_wndHost.Create(m_hWnd, rc, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    if (m_wndHost.IsWindow()) m_wndHostSubclass.SubclassWindow(m_wndHost);

    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    if (SUCCEEDED(m_wndHost.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) && spAmbient != NULL)
    {
        m_dispatch.SetDownloadControl(kInitialDownloadControl);
        spAmbient->SetAmbientDispatch(&m_dispatch);
    }
    m_uiHandler.SetOwner(m_hWnd, 0);
    m_wndHost.SetExternalUIHandler(&m_uiHandler);

    if (m_wndHost.IsWindow()) m_wndHost.CreateControl(L"about:blank");
    if (m_wndHost.IsWindow()) m_wndHost.QueryControl(IID_IWebBrowser2, (void**)&m_spBrowser);
    if (m_spBrowser == NULL)
    {
        if (m_wndHostSubclass.IsWindow()) m_wndHostSubclass.UnsubclassWindow();
        if (m_wndHost.IsWindow()) m_wndHost.DestroyWindow();
        return -1;
    }

    // The first document must be there before anyone navigates; other windows of the thread keep
    // running meanwhile, and the thread sleeps until a message comes. Whatever runs meanwhile may
    // destroy the pane or this page, which releases the browser: both are looked at every time.
    const HWND hWndSelf = m_hWnd;
    WaitServingMessages(
        [&] {
            if (!::IsWindow(hWndSelf) || m_spBrowser == NULL) return true;
            READYSTATE state = READYSTATE_UNINITIALIZED;
            m_spBrowser->get_ReadyState(&state);
            return state == READYSTATE_COMPLETE;
        },
        static_cast<DWORD>(kReadyWaitMs),
        // A control that has started its blank page and has nothing under way once every message
        // is served never gets ready: the page goes on without sleeping out the time.
        [&] { return !::IsWindow(hWndSelf) || IsBrowserControlAtRest(m_spBrowser); });
    // Gone while it waited: the creation fails, and the caller has no page.
    if (!::IsWindow(hWndSelf) || m_spBrowser == NULL || !m_wndHost.IsWindow()) return -1;

    SubclassBrowserWindows();
    DispEventAdvise(m_spBrowser);
    m_spBrowser->put_RegisterAsBrowser(VARIANT_TRUE);
    m_hWndClient = m_wndHost;
    return 0;
}

BOOL CBrowserTabPage::SubclassBrowserWindows()
{
    // The control makes a new document window for each document it loads: the hooks move from the
    // one they watched, gone or still there, to the current one.
    HWND hServer = NULL;
    if (m_wndHost.IsWindow())
    {
        HWND hShell = ::FindWindowExW(m_wndHost, NULL, L"Shell Embedding", NULL);
        if (hShell == NULL) hShell = m_wndHost;
        HWND hView = ::FindWindowExW(hShell, NULL, L"Shell DocObject View", NULL);
        if (hView == NULL) hView = m_wndHost;
        hServer = ::FindWindowExW(hView, NULL, L"Internet Explorer_Server", NULL);
    }
    if (hServer == NULL || hServer == m_wndDocument.m_hWnd) return m_wndDocument.IsWindow();
    // A window someone else hooked after this page is left as it is.
    if (m_wndDocument.m_hWnd != NULL && m_wndDocument.UnsubclassWindow() == NULL) return m_wndDocument.IsWindow();
    m_wndDocument.SubclassWindow(hServer);
    return m_wndDocument.IsWindow();
}

bool CBrowserTabPage::UnsubclassDocumentWindow()
{
    if (m_wndDocument.m_hWnd == NULL) return true;
    // Gone without the hook in its chain: there is nothing to take off.
    if (!m_wndDocument.IsWindow())
    {
        m_wndDocument.m_hWnd = NULL;
        return true;
    }
    return m_wndDocument.UnsubclassWindow() != NULL;
}

LRESULT CBrowserTabPage::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_wndDocument.IsWindow()) m_wndDocument.UnsubclassWindow();
    if (m_wndHostSubclass.IsWindow()) m_wndHostSubclass.UnsubclassWindow();
    // A page that closed itself took the host window with it but left the browser here: it is let
    // go in any case, and the host, which may outlive the page, no longer calls into it.
    if (m_spBrowser != NULL)
    {
        DispEventUnadvise(m_spBrowser);
        m_spBrowser.Release();
    }
    if (m_wndHost.IsWindow())
    {
        m_wndHost.SetExternalUIHandler(NULL);
        CComPtr<IAxWinAmbientDispatchEx> spAmbient;
        if (SUCCEEDED(m_wndHost.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) && spAmbient != NULL)
            spAmbient->SetAmbientDispatch(NULL);
        m_wndHost.DestroyWindow();
    }
    m_wndHost.m_hWnd = NULL;
    m_hWndClient = NULL;
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserTabPage::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    UIDeactivate();
    return 0;
}

LRESULT CBrowserTabPage::OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    UIDeactivate();
    return 0;
}

void CBrowserTabPage::UIDeactivate()
{
    CComPtr<IWebBrowser2> spBrowser;
    if (!m_wndHost.IsWindow() || FAILED(m_wndHost.QueryControl(IID_IWebBrowser2, (void**)&spBrowser)) ||
        spBrowser == NULL)
        return;
    CComPtr<IDispatch> spApp;
    spBrowser->get_Application(&spApp);
    CComQIPtr<IOleInPlaceActiveObject> spActive(spApp);
    CComQIPtr<IOleInPlaceObject> spInPlace(spActive);
    if (spInPlace != NULL) spInPlace->UIDeactivate();
}

LRESULT CBrowserTabPage::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (m_wndDocument.IsWindow())
    {
        RECT rc;
        m_wndDocument.GetWindowRect(&rc);
        POINT pt = {XOf(lParam), YOf(lParam)};
        if (::PtInRect(&rc, pt)) m_wndDocument.PostMessage(uMsg, wParam, lParam);
    }
    return 0;
}

LRESULT CBrowserTabPage::OnHostMouseWheel(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CBrowserTabPage::OnDocMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    RECT rc;
    m_wndDocument.GetWindowRect(&rc);
    POINT pt = {XOf(lParam), YOf(lParam)};
    if (::PtInRect(&rc, pt))
    {
        bHandled = FALSE;  // the page scrolls itself
        return 0;
    }
    // The cursor is elsewhere: the frame hands the wheel to the window under it.
    HWND hFrame = m_pFrame != nullptr ? m_pFrame->GetFrameWindow() : NULL;
    if (hFrame != NULL && ::IsWindow(hFrame))
    {
        ::PostMessageW(hFrame, uMsg, wParam, lParam);
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserTabPage::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const int cx = XOf(lParam), cy = YOf(lParam);
    if (m_wndDocument.IsWindow()) m_wndDocument.MoveWindow(0, 0, cx, cy);
    if (m_wndHost.IsWindow())
    {
        m_wndHost.SetWindowPos(NULL, 0, 0, cx, cy, SWP_NOZORDER | SWP_SHOWWINDOW);
        // Passing the focus through the host lets the control fit its in-place windows.
        HWND hOld = ::SetFocus(m_wndHost);
        ::SetFocus(hOld);
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserTabPage::OnGetLocationURL(UINT, WPARAM, LPARAM, BOOL&)
{
    BSTR url = NULL;
    if (m_spBrowser != NULL) m_spBrowser->get_LocationURL(&url);
    return reinterpret_cast<LRESULT>(url);
}

LRESULT CBrowserTabPage::OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (LOWORD(wParam) == WM_DESTROY)
    {
        WCHAR name[129] = L"";
        ::GetClassNameW(reinterpret_cast<HWND>(lParam), name, 129);
        // The browser closed itself (a script's window.close): the page goes with it.
        if (wcscmp(name, L"Shell Embedding") == 0) DestroyWindow();
    }
    return 1;
}

LRESULT CBrowserTabPage::OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (wParam == VK_CONTROL) m_bCtrlDown = true;
    // Every reload key goes through the page's own reload, never the control's: one that reloads
    // the item page while a link from it loads must run it restricted.
    const bool bCtrl = ::GetKeyState(VK_CONTROL) < 0;
    if (wParam == VK_F5 || (wParam == 'R' && bCtrl))
    {
        Refresh(wParam == VK_F5 && bCtrl);
        return 0;
    }
    return TranslateKey(uMsg, wParam, lParam);
}

LRESULT CBrowserTabPage::OnKeyUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (wParam == VK_CONTROL) m_bCtrlDown = false;
    if (wParam == VK_ESCAPE) return TranslateKey(uMsg, wParam, lParam);
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserTabPage::TranslateKey(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (m_spBrowser == NULL) return -1;
    CComPtr<IDispatch> spApp;
    m_spBrowser->get_Application(&spApp);
    CComQIPtr<IOleInPlaceActiveObject> spActive(spApp);
    if (spActive == NULL) return -1;
    MSG msg = {};
    msg.hwnd = m_wndHost;
    msg.message = uMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(::GetMessageTime());
    const DWORD pos = ::GetMessagePos();
    msg.pt.x = XOf(pos);
    msg.pt.y = YOf(pos);
    return spActive->TranslateAccelerator(&msg) == S_OK ? 0 : -1;
}

void CBrowserTabPage::OnCommandStateChange(long nCommand, VARIANT_BOOL bEnable)
{
    m_commandStates[nCommand] = bEnable == VARIANT_TRUE;
}

bool CBrowserTabPage::IsItemPage(LPCWSTR lpszUrl) const
{
    return IsSamePage(lpszUrl, m_strItemPagePath) || IsPageInFolder(lpszUrl, m_strItemPageFolder);
}

void CBrowserTabPage::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                        VARIANT_BOOL* pbCancel)
{
    LPCWSTR url = UrlOf(pvarURL);
    if (!m_bRestricted)
    {
        if (url != NULL && IsItemPage(url)) Restrict();
        return;
    }
    if (url != NULL && IsItemPage(url)) return;
    // A navigation that will not happen here (another handler cancelled it, or Ctrl+click takes
    // it to a new tab) leaves the item page as restricted as it was.
    if (pbCancel != NULL && *pbCancel != VARIANT_FALSE) return;
    if (BeginsWith(url, L"http://"))
    {
        // A frame of the item page loads without lifting the restrictions: the item page stays.
        if (!SameObject(pDisp, m_spBrowser)) return;
        // The control reads the flags as it loads the web page: they must be the user's own by
        // then. Should no page come after all, the item page gets them back (OnDownloadEnded).
        LiftRestrictions();
        m_departure.Begin();
        return;
    }
    if (pbCancel != NULL) *pbCancel = VARIANT_TRUE;
}

void CBrowserTabPage::OnNavigateComplete2(IDispatch* pDisp, VARIANT*)
{
    if (SameObject(pDisp, m_spBrowser)) m_departure.Clear();
}

void CBrowserTabPage::OnDownloadBegin() { m_departure.DownloadBegun(); }

void CBrowserTabPage::OnDownloadComplete()
{
    // The control may still call itself busy while it tells the end: it is asked once the event
    // is over.
    if (m_departure.MayEndWithDownload() && IsWindow()) PostMessage(WM_APP_DOWNLOADENDED);
}

LRESULT CBrowserTabPage::OnDownloadEnded(UINT, WPARAM, LPARAM, BOOL&)
{
    EndDepartureAtRest();
    return 0;
}

LRESULT CBrowserTabPage::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != kRestTimer)
    {
        bHandled = FALSE;
        return 0;
    }
    EndDepartureAtRest();
    return 0;
}

void CBrowserTabPage::EndDepartureAtRest()
{
    KillTimer(kRestTimer);
    if (!m_departure.MayEndWithDownload() || m_spBrowser == NULL) return;
    VARIANT_BOOL busy = VARIANT_FALSE;
    if (FAILED(m_spBrowser->get_Busy(&busy))) return;
    if (busy != VARIANT_FALSE)
    {
        // Busy: a later navigation, whose document settles it, or the control still busy with the
        // download it handed off, which tells no more. It is asked again until it rests.
        SetTimer(kRestTimer, kRestCheckMs);
        return;
    }
    EndLeavingWithoutDocument();
}

void CBrowserTabPage::Stop()
{
    CComPtr<IWebBrowser2> spBrowser(GetWebBrowser());
    if (spBrowser == NULL) return;
    const HWND hWndSelf = m_hWnd;
    spBrowser->Stop();
    // Stopped before its download began, the navigation ends without a word from the control.
    if (::IsWindow(hWndSelf)) EndLeavingWithoutDocument();
}

void CBrowserTabPage::Refresh(bool bCompletely)
{
    CComPtr<IWebBrowser2> spBrowser(GetWebBrowser());
    if (spBrowser == NULL) return;
    // A reload tells no navigation: the item page it reloads must be restricted before it starts.
    EndLeavingWithoutDocument();
    if (bCompletely)
    {
        CComVariant level(static_cast<int>(REFRESH_COMPLETELY));
        spBrowser->Refresh2(&level);
    }
    else
        spBrowser->Refresh();
}

void CBrowserTabPage::EndLeavingWithoutDocument()
{
    if (!m_departure.IsUnderWay()) return;
    m_departure.Clear();
    // The navigation brought no document (an error, a download, Stop, no content): the tab still
    // shows the item page, which a Refresh would reload.
    CComBSTR location;
    if (m_bRestricted || m_spBrowser == NULL || FAILED(m_spBrowser->get_LocationURL(&location)) ||
        !IsItemPage(location))
        return;
    Restrict();
}

void CBrowserTabPage::KeepItemPage()
{
    if (!m_departure.IsUnderWay()) return;
    m_departure.Clear();
    if (!m_bRestricted) Restrict();
}

void CBrowserTabPage::Restrict()
{
    static const DWORD bits[] = {kNoScripts, kNoRunActiveX, kNoJava};
    BYTE* added[] = {&m_bScriptsAdded, &m_bActiveXAdded, &m_bJavaAdded};
    m_departure.Clear();
    // Only what the user had not switched off already is switched on again later.
    for (int i = 0; i < 3; ++i)
    {
        if (GetDownloadControl() & bits[i])
        {
            *added[i] = 0;
        }
        else
        {
            *added[i] = 1;
            ToggleDownloadControl(bits[i]);
        }
    }
    m_bRestricted = TRUE;
}

void CBrowserTabPage::LiftRestrictions()
{
    static const DWORD bits[] = {kNoScripts, kNoRunActiveX, kNoJava};
    const BYTE added[] = {m_bScriptsAdded, m_bActiveXAdded, m_bJavaAdded};
    m_bRestricted = FALSE;
    for (int i = 0; i < 3; ++i)
        if (added[i]) ToggleDownloadControl(bits[i]);
}

void CBrowserTabPage::OnNewWindow3(IDispatch**, VARIANT_BOOL* pbCancel, DWORD dwFlags, BSTR, BSTR)
{
    const DWORD kUserInited = 0x2;  // the window follows a user's action
    if ((dwFlags & kUserInited) == 0 && pbCancel != NULL) *pbCancel = VARIANT_TRUE;
}

void CBrowserTabPage::OnDocumentComplete(IDispatch* pDisp, VARIANT* pvarURL)
{
    m_feeds.clear();
    LPCWSTR base = UrlOf(pvarURL);
    // The tab's own document (not a frame's) came with a document window of its own.
    if (SameObject(pDisp, m_spBrowser)) SubclassBrowserWindows();
    // Another page has replaced the item page in the tab itself (not in a frame of it) without a
    // navigation that lifted the restrictions as it began: they are taken off now.
    if (m_bRestricted && base != NULL && !IsItemPage(base) && SameObject(pDisp, m_spBrowser)) LiftRestrictions();
    CComPtr<IDispatch> spDisp;
    if (m_spBrowser != NULL) m_spBrowser->get_Document(&spDisp);
    CComQIPtr<IHTMLDocument3> spDoc(spDisp);
    CComPtr<IHTMLElementCollection> spLinks;
    if (spDoc != NULL && SUCCEEDED(spDoc->getElementsByTagName(CComBSTR(L"link"), &spLinks)) && spLinks != NULL)
    {
        LONG count = 0;
        spLinks->get_length(&count);
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IDispatch> spItem;
            CComVariant index(i);
            spLinks->item(index, index, &spItem);
            CComQIPtr<IHTMLLinkElement> spLink(spItem);
            CComQIPtr<IHTMLElement> spElement(spItem);
            if (spLink == NULL || spElement == NULL) continue;
            CComBSTR rel, type, href, title;
            spLink->get_rel(&rel);
            spLink->get_type(&type);
            if (rel.m_str == NULL || _wcsicmp(rel, L"Alternate") != 0 || type.m_str == NULL) continue;
            const bool bRss = _wcsicmp(type, L"application/rss+xml") == 0;
            const bool bAtom = _wcsicmp(type, L"application/atom+xml") == 0;
            if (!bRss && !bAtom) continue;
            spElement->get_title(&title);
            CString strTitle = title.m_str != NULL && title.m_str[0] != L'\0'
                                   ? CString(title.m_str)
                                   : CString(bRss ? L"RSSフィード" : L"ATOMフィード");
            spLink->get_href(&href);
            if (href.m_str == NULL || href.m_str[0] == L'\0') continue;
            // A page's address longer than any URL is not handed to the combiner at all; one that
            // cannot be made absolute is not offered.
            if (href.Length() >= INTERNET_MAX_URL_LENGTH) continue;
            WCHAR combined[INTERNET_MAX_URL_LENGTH] = L"";
            DWORD cch = _countof(combined);
            if (!::InternetCombineUrlW(base != NULL ? base : L"", href, combined, &cch, 0)) continue;
            m_feeds.emplace_back(strTitle, CString(combined));
        }
    }
    if (m_pFrame != nullptr) m_pFrame->SetFeedIndicator(!m_feeds.empty());
}

void CBrowserTabPage::ShowFeedMenu(int x, int y, BOOL bTopAlign)
{
    HMENU hMenu = ::CreatePopupMenu();
    if (hMenu == NULL) return;
    for (size_t i = 0; i < m_feeds.size(); ++i)
    {
        CString text = L"\"" + m_feeds[i].first + L"\"を登録します";
        ::AppendMenuW(hMenu, MF_STRING, i + 1, text);
    }
    const UINT flags = TPM_RETURNCMD | (bTopAlign == 1 ? TPM_TOPALIGN : TPM_BOTTOMALIGN);
    const int nChosen = ::TrackPopupMenu(hMenu, flags, x, y, 0, m_hWnd, NULL);
    ::DestroyMenu(hMenu);
    if (nChosen < 1 || static_cast<size_t>(nChosen) > m_feeds.size()) return;
    CString url = m_feeds[nChosen - 1].second;
    HWND hTree = m_pFrame != nullptr ? m_pFrame->GetFeedTreeWindow() : NULL;
    if (hTree != NULL && ::IsWindow(hTree)) ::SendMessageW(hTree, WM_APP_REGISTERFEED, 0, reinterpret_cast<LPARAM>(&url));
}
