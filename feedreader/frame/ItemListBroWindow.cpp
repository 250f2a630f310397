#include "ItemListBroWindow.h"

#include <shlwapi.h>

#include <algorithm>

#include "ColorHelpers.h"
#include "FeedReaderHostWindow.h"
#include "FeedSiteItem.h"
#include "PageText.h"
#include "PageViewHelpers.h"
#include "ItemListResource.h"

namespace {

// The script object's class and interface; the plugin registers the class.
const CLSID kClsidItemListExternalDisp = { 0x98B7D143, 0xA7A7, 0x46BE, { 0xB3, 0x80, 0xD5, 0xCB, 0x53, 0x1D, 0x0F, 0x8C } };
const IID kIidItemListExternalDisp = { 0x1D8305AE, 0x8C54, 0x4D5F, { 0xA1, 0x14, 0xC8, 0x1C, 0x93, 0x1E, 0x33, 0x49 } };
const DISPID kDispidSetNotifyWindow = 4;

const wchar_t kPageFile[] = L"listtemp.html";
const wchar_t kEmptyPage[] =
    L"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><TITLE>NOTITLE</TITLE>"
    L"<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=SHIFT_JIS\"></HEAD><BODY></BODY>";
const wchar_t kRowEnd[] = L"<span style=\"clear:both\"></span></div>";

// One item's block; the placeholders are filled per item.
const wchar_t kItemBlock[] =
    L"<div class=\"item_block\"><div class=\"item_outborder\">"
    L"<div class=\"item_title_block\" style=\"background-color:$ITEMSTATEBACKGROUND$;\" "
    L"onmouseover=\"focusRowT(this,$ITEMLINK$);\" onclick=\"window.external.ShowDescription($ITEMLINK$);\" "
    L"onmouseout=\"blurRowT(this);\" title=\"$ITEMTITLE_ESC$\">"
    L"<div id=\"item_title_$ITEMLINK$\" class=\"item_title\" style=\"color:$ITEMSTATECOLOR$; "
    L"font-weight:$ITEMSTATEFONT$;\"><span id=\"$ITEMLINK$\" style=\"cursor:pointer;\">$ITEMTITLE$</span></div>"
    L"<div style=\"font-size:x-small; padding-left:10px; padding-bottom:5px;\">$RELEASEDATE$</div></div>"
    L"<div id=\"item_description_$INDEX$\" class=\"item_description\" "
    L"onmouseover=\"setScrollTimer('item_description_$INDEX$');\" onmouseleave=\"hidePreview(this);\"></div>"
    L"<script type=\"text/javascript\">var elem$INDEX$ = document.getElementById(\"item_description_$INDEX$\"); "
    L"elem$INDEX$.innerHTML = \"$ITEMDESCRIPTIONBLOCK_ESC$\";</script>"
    L"</div></div>\r\n";

int XOf(LPARAM l) { return (short)LOWORD(l); }
int YOf(LPARAM l) { return (short)HIWORD(l); }

CString Decimal(__int64 n)
{
    CString s;
    s.Format(L"%I64d", n);
    return s;
}

bool SameObject(IUnknown* a, IUnknown* b)
{
    if (a == NULL || b == NULL)
        return false;
    CComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, (void**)&ua);
    b->QueryInterface(IID_IUnknown, (void**)&ub);
    return ua != NULL && ua == ub;
}

LPCWSTR UrlOf(const VARIANT* pv)
{
    if (pv == NULL)
        return NULL;
    if (pv->vt == VT_BSTR)
        return pv->bstrVal;
    if (pv->vt == (VT_BYREF | VT_VARIANT) && pv->pvarVal != NULL && pv->pvarVal->vt == VT_BSTR)
        return pv->pvarVal->bstrVal;
    return NULL;
}

CString Trim(const CString& s)
{
    CString t(s);
    t.Trim();
    return t;
}

} // namespace

CItemListBroWindow::CItemListBroWindow()
    : m_pSite(NULL)
    , m_pItems(NULL)
    , m_nSortIndex(0)
    , m_nPage(0)
    , m_pOption(NULL)
    , m_pFrame(NULL)
    , m_wndHostHook(this, 1)
    , m_wndDocument(this, 2)
{
    UseFeedReaderHostWindow();
}

BOOL CItemListBroWindow::PreTranslateMessage(MSG* pMsg)
{
    return m_hAccel != NULL && ::TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg);
}

BOOL CItemListBroWindow::OnIdle()
{
    return FALSE;
}

// ------------------------------------------------------------------------------ creation, tear-down

LRESULT CItemListBroWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // The page's calls come back through this object; without it the page still shows.
    CComPtr<IDispatch> spScript;
    if (SUCCEEDED(::CoCreateInstance(kClsidItemListExternalDisp, NULL, CLSCTX_ALL, kIidItemListExternalDisp,
                                     (void**)&spScript)) &&
        spScript != NULL) {
        CComVariant arg((LONG)(LONG_PTR)m_hWnd);
        DISPPARAMS params = { &arg, NULL, 1, 0 };
        if (SUCCEEDED(spScript->Invoke(kDispidSetNotifyWindow, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                       &params, NULL, NULL, NULL)))
            m_spScript = spScript;
    }

    RECT rc = { 0, 0, 0, 0 };
    m_wndHost.Create(m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL);
    if (m_wndHost.IsWindow())
        m_wndHostHook.SubclassWindow(m_wndHost);

    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    if (m_wndHost.IsWindow() && SUCCEEDED(m_wndHost.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) &&
        spAmbient != NULL) {
        m_dispatch.SetDownloadControl(kDownloadControl);
        spAmbient->SetAmbientDispatch(&m_dispatch);
    }
    m_uiHandler.SetOwner(m_hWnd, 0);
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

    // The blank page must be there before the first list page is loaded.
    const DWORD dwStart = ::GetTickCount();
    for (;;) {
        READYSTATE state = READYSTATE_UNINITIALIZED;
        m_spBrowser->get_ReadyState(&state);
        if (state == READYSTATE_COMPLETE || ::GetTickCount() - dwStart >= (DWORD)kReadyWaitMs)
            break;
        MSG msg;
        if (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The loop that ends is the thread's, not this wait's.
                ::PostQuitMessage((int)msg.wParam);
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        } else {
            ::Sleep(0);
        }
    }

    HWND hShell = ::FindWindowExW(m_wndHost, NULL, L"Shell Embedding", NULL);
    if (hShell == NULL)
        hShell = m_wndHost;
    HWND hView = ::FindWindowExW(hShell, NULL, L"Shell DocObject View", NULL);
    if (hView == NULL)
        hView = m_wndHost;
    HWND hServer = ::FindWindowExW(hView, NULL, L"Internet Explorer_Server", NULL);
    if (hServer != NULL)
        m_wndDocument.SubclassWindow(hServer);

    DispEventAdvise(m_spBrowser);
    m_hWndClient = m_wndHost;
    return 0;
}

LRESULT CItemListBroWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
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
            DispEventUnadvise(m_spBrowser);
        m_spBrowser.Release();
        m_wndHost.DestroyWindow();
    }
    m_hWndClient = NULL;
    bHandled = FALSE;
    return 0;
}

LRESULT CItemListBroWindow::OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (LOWORD(wParam) == WM_DESTROY) {
        WCHAR name[129] = L"";
        ::GetClassNameW((HWND)lParam, name, 129);
        // The control went away by itself: the list goes with it.
        if (wcscmp(name, L"Shell Embedding") == 0)
            DestroyWindow();
    }
    return 0;
}

// ------------------------------------------------------------------------------ focus, wheel, frame

void CItemListBroWindow::UIDeactivate()
{
    if (m_spBrowser == NULL)
        return;
    CComPtr<IDispatch> spApp;
    m_spBrowser->get_Application(&spApp);
    CComQIPtr<IOleInPlaceObject> spInPlace(spApp);
    if (spInPlace != NULL)
        spInPlace->UIDeactivate();
}

LRESULT CItemListBroWindow::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    UIDeactivate();
    bHandled = FALSE;
    return 0;
}

LRESULT CItemListBroWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (m_wndDocument.IsWindow()) {
        RECT rc;
        m_wndDocument.GetWindowRect(&rc);
        const POINT pt = { XOf(lParam), YOf(lParam) };
        if (::PtInRect(&rc, pt))
            m_wndDocument.PostMessage(uMsg, wParam, lParam);
    }
    return 0;
}

LRESULT CItemListBroWindow::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HDC hDC = ::GetWindowDC(m_hWnd);
    if (hDC == NULL)
        return 0;
    RECT rc;
    GetWindowRect(&rc);
    ::OffsetRect(&rc, -rc.left, -rc.top);
    HBRUSH hBrush = ::GetSysColorBrush(COLOR_BTNSHADOW);
    ::FrameRect(hDC, &rc, hBrush);
    ::ReleaseDC(m_hWnd, hDC);
    return 0;
}

LRESULT CItemListBroWindow::OnHostMouseWheel(UINT, WPARAM, LPARAM, BOOL&)
{
    return 0;
}

LRESULT CItemListBroWindow::TranslateKey(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return OfferKeyToBrowser(m_spBrowser, m_wndHost, uMsg, wParam, lParam);
}

LRESULT CItemListBroWindow::OnDocKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    return TranslateKey(uMsg, wParam, lParam);
}

LRESULT CItemListBroWindow::OnDocKeyUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (wParam == VK_ESCAPE)
        return TranslateKey(uMsg, wParam, lParam);
    bHandled = FALSE;
    return 0;
}

LRESULT CItemListBroWindow::OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    UIDeactivate();
    return 0;
}

LRESULT CItemListBroWindow::OnDocMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    RECT rc;
    m_wndDocument.GetWindowRect(&rc);
    const POINT pt = { XOf(lParam), YOf(lParam) };
    if (::PtInRect(&rc, pt) && m_wndDocument.IsWindowVisible()) {
        bHandled = FALSE;
        return 0;
    }
    const HWND hFrame = m_pFrame != NULL ? m_pFrame->GetFrameHwnd() : NULL;
    if (hFrame != NULL && ::IsWindow(hFrame)) {
        ::PostMessageW(hFrame, uMsg, wParam, lParam);
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

// ------------------------------------------------------------------------------ the frame's messages

bool CItemListBroWindow::CanBuild() const
{
    return m_pFrame != NULL && ::IsWindow(m_pFrame->GetFrameHwnd());
}

void CItemListBroWindow::CopyItems()
{
    m_list.clear();
    if (m_pItems != NULL)
        m_list.assign(m_pItems->begin(), m_pItems->end());
}

LRESULT CItemListBroWindow::OnSetItems(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const SiteItemsRef* pRef = (const SiteItemsRef*)lParam;
    if (pRef == NULL)
        return 0;
    m_pSite = pRef->pSite;
    m_pItems = pRef->pItems;
    if (m_pSite == NULL || m_pItems == NULL) {
        SendMessage(WM_APP_CLEARITEMS);
        return 0;
    }
    if (IsWindowVisible() && CanBuild()) {
        CopyItems();
        SortItems();
        RenderItemList(0);
        NavigateToListPage();
    }
    return 0;
}

LRESULT CItemListBroWindow::OnRefreshView(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (lParam != 0 && (CFeedSite*)lParam == m_pSite && CanBuild()) {
        CopyItems();
        SortItems();
        RenderItemList(m_nPage);
        NavigateToListPage();
    }
    return 0;
}

LRESULT CItemListBroWindow::OnClearItems(UINT, WPARAM, LPARAM, BOOL&)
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
    WriteAnsiPageFile(strPath, kEmptyPage);
    NavigateToListPage();
    return 0;
}

LRESULT CItemListBroWindow::OnChangePage(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // The delta is the script's int; the sum is taken wide so that no value wraps.
    RenderItemList((__int64)m_nPage + (__int64)(int)wParam);
    NavigateToListPage();
    return 0;
}

LRESULT CItemListBroWindow::OnSortItemList(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    const int nIndex = (int)wParam;
    m_nSortIndex = nIndex >= 0 && nIndex <= 3 ? nIndex : 0;
    // Sorted afresh from the frame's order, so that equal keys keep the feed's order.
    CopyItems();
    SortItems();
    RenderItemList(m_nPage);
    NavigateToListPage();
    return 0;
}

void CItemListBroWindow::UpdateSiteState()
{
    int nCount = 0;
    bool bNew = false;
    for (CFeedItem* pItem : m_list) {
        const int nState = pItem->GetState();
        if (nState == CFeedItem::StateNew || nState == CFeedItem::StateUnread)
            ++nCount;
        if (nState == CFeedItem::StateNew)
            bNew = true;
    }
    m_pSite->SetState(bNew ? CFeedSite::StateNew : nCount > 0 ? CFeedSite::StateUnread : CFeedSite::StateRead);
    m_pSite->SetUnreadCount(nCount);
}

void CItemListBroWindow::MarkRead(CFeedItem* pItem, bool bRedrawTree)
{
    pItem->SetState(CFeedItem::StateRead);
    // While an update runs the workers own the store and the site's state.
    if (m_pFrame->IsUpdating())
        return;
    ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
    UpdateSiteState();
    if (bRedrawTree) {
        const HWND hTree = m_pFrame->GetFeedTreeWindow();
        if (hTree != NULL)
            ::SendMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
    }
}

LRESULT CItemListBroWindow::OnChangeVecState(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    const int nIndex = (int)wParam;
    if (m_pFrame == NULL || m_pFrame->IsUpdating() || m_pItems == NULL || m_pSite == NULL)
        return 0;
    if (nIndex < 0 || (size_t)nIndex >= m_list.size())
        return 0;
    CFeedItem* pItem = m_list[nIndex];
    if (pItem == NULL || pItem->GetState() == CFeedItem::StateRead)
        return 0;
    MarkRead(pItem, true);
    return 0;
}

bool CItemListBroWindow::OpenItem(__int64 nIndex)
{
    if (m_pSite == NULL || m_pItems == NULL || m_pFrame == NULL)
        return false;
    if (nIndex < 0 || nIndex >= (__int64)m_list.size() || m_list[(size_t)nIndex] == NULL)
        return false;
    CFeedItem* pItem = m_list[(size_t)nIndex];
    bool bOpened = false;
    if (m_pFrame->GetShowDescription()) {
        CFeedSiteItem siteItem;
        siteItem.m_site = *m_pSite;
        siteItem.m_item = *pItem;
        const HWND hBrowser = m_pFrame->GetBrowserViewWindow();
        if (hBrowser != NULL) {
            ::SendMessageW(hBrowser, WM_APP_OPENITEM, 0, (LPARAM)&siteItem);
            bOpened = true;
        }
    } else {
        // Only web pages open from a feed's link.
        const CString strLink = pItem->GetLink();
        if (IsWebLink(strLink)) {
            m_pFrame->OpenUrl(strLink);
            bOpened = true;
        }
    }
    if (!bOpened)
        return false;
    pItem->SetState(CFeedItem::StateRead);
    const bool bUpdating = m_pFrame->IsUpdating() != FALSE;
    if (!bUpdating) {
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
        UpdateSiteState();
    }
    RenderItemList(m_nPage);
    if (!bUpdating) {
        const HWND hTree = m_pFrame->GetFeedTreeWindow();
        if (hTree != NULL)
            ::SendMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
    }
    return true;
}

LRESULT CItemListBroWindow::OnShowDescription(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    OpenItem((int)wParam);
    return 0;
}

LRESULT CItemListBroWindow::OnShowSiteTopPage(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_pSite == NULL || m_pFrame == NULL)
        return 0;
    const CString strLink = m_pSite->GetLink();
    if (IsWebLink(strLink))
        m_pFrame->OpenUrl(strLink);
    return 0;
}

// ------------------------------------------------------------------------------ navigation

CString CItemListBroWindow::GetPagePath() const
{
    if (m_pFrame == NULL)
        return CString();
    const CString strFolder = m_pFrame->GetTempFolder();
    if (strFolder.IsEmpty())
        return CString();
    WCHAR szPath[MAX_PATH] = L"";
    if (::PathCombineW(szPath, strFolder, kPageFile) == NULL)
        return CString();
    return CString(szPath);
}

void CItemListBroWindow::NavigateToListPage()
{
    const CString strPath = GetPagePath();
    if (strPath.IsEmpty() || !::PathFileExistsW(strPath) || m_spBrowser == NULL)
        return;
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(strPath), &empty, &empty, &empty, &empty);
}

void CItemListBroWindow::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                           VARIANT_BOOL* pbCancel)
{
    const LPCWSTR pszUrl = UrlOf(pvarURL);
    if (pszUrl == NULL)
        return;
    const CString strUrl(pszUrl);
    const CString strPage = GetPagePath();
    if (::PathIsURLW(strUrl)) {
        const bool bTopLevel = SameObject(pDisp, m_spBrowser);
        if (strUrl.Find(L"file://") < 0 && strUrl.CompareNoCase(L"about:blank") != 0 && bTopLevel) {
            // A link of the page opens outside it; only web pages open at all.
            if (m_pFrame != NULL && IsWebLink(strUrl))
                m_pFrame->OpenUrl(strUrl);
            if (pbCancel != NULL)
                *pbCancel = VARIANT_TRUE;
        }
        return;
    }
    if (!strPage.IsEmpty() && strUrl.CompareNoCase(strPage) == 0) {
        // The list's own page: its scripts run.
        m_dispatch.ModifyDownloadControl(kNoScripts, 0);
        CComQIPtr<IOleControl> spControl(m_spBrowser);
        if (spControl != NULL)
            spControl->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
        return;
    }
    if (!::PathIsContentTypeW(strUrl, L"text/html")) {
        const int nSlash = strUrl.ReverseFind(L'\\');
        if (nSlash < 0 || nSlash + 1 >= strUrl.GetLength())
            return;
        // A bare item number after the folder: open that item. Anything else names no item.
        const CString strIndex = strUrl.Mid(nSlash + 1);
        bool bDigits = strIndex.GetLength() <= 9;
        for (int i = 0; i < strIndex.GetLength() && bDigits; ++i)
            bDigits = strIndex[i] >= L'0' && strIndex[i] <= L'9';
        if (bDigits)
            OpenItem(_wtoi(strIndex));
        if (pbCancel != NULL)
            *pbCancel = VARIANT_TRUE;
    }
}

// ------------------------------------------------------------------------------ the page

int CItemListBroWindow::PageRows() const
{
    const int n = m_pOption != NULL ? m_pOption->GetPageRows() : 1;
    return n < 1 ? 1 : n;
}

int CItemListBroWindow::PageColumns() const
{
    const int n = m_pOption != NULL ? m_pOption->GetPageColumns() : 1;
    return n < 1 ? 1 : n;
}

void CItemListBroWindow::SortItems()
{
    switch (m_nSortIndex) {
    case SortDateAscending:
        std::stable_sort(m_list.begin(), m_list.end(), [](const CFeedItem* a, const CFeedItem* b) {
            return a->GetReleaseDate().GetTime() < b->GetReleaseDate().GetTime();
        });
        break;
    case SortStateDescending:
        std::stable_sort(m_list.begin(), m_list.end(),
                         [](const CFeedItem* a, const CFeedItem* b) { return a->GetState() > b->GetState(); });
        break;
    case SortStateAscending:
        std::stable_sort(m_list.begin(), m_list.end(),
                         [](const CFeedItem* a, const CFeedItem* b) { return a->GetState() < b->GetState(); });
        break;
    default:
        std::stable_sort(m_list.begin(), m_list.end(), [](const CFeedItem* a, const CFeedItem* b) {
            return a->GetReleaseDate().GetTime() > b->GetReleaseDate().GetTime();
        });
        break;
    }
}

CString CItemListBroWindow::BuildSortSelector()
{
    if (m_nSortIndex < 0 || m_nSortIndex > 3)
        m_nSortIndex = 0;
    CString strOut;
    for (int i = 0; i < 4; ++i) {
        CString strName;
        strName.LoadString(IDS_SORT_DATE_DESCENDING + i);
        CString strOption;
        strOption.Format(i == m_nSortIndex ? L"<option selected>%s</option>" : L"<option>%s</option>",
                         strName.GetString());
        strOut += strOption;
    }
    return strOut;
}

CString CItemListBroWindow::BuildPager(int p, int nPages) const
{
    const int n = p + 1;
    CString strOut, s;
    if (p >= 3)
        strOut += L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-1)\">&lt;&lt;</span>&nbsp;";
    if (p >= 2) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-2)\">%d</span>&nbsp;", n - 2);
        strOut += s;
    }
    if (p >= 1) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-1)\">%d</span>&nbsp;", n - 1);
        strOut += s;
    }
    s.Format(L"<span class=\"pager_now\">[%d]</span>&nbsp;", n);
    strOut += s;
    if ((__int64)p + 1 < nPages) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(1)\">%d</span>&nbsp;", n + 1);
        strOut += s;
    }
    if ((__int64)p + 2 < nPages) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(2)\">%d</span>&nbsp;", n + 2);
        strOut += s;
    }
    if ((__int64)p + 3 < nPages)
        strOut += L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(1)\">&gt;&gt;</span>";
    return strOut;
}

CString CItemListBroWindow::BuildItemBlock(size_t i) const
{
    const CFeedItem* pItem = m_list[i];
    const int nState = pItem->GetState();
    COLORREF clrText = m_pOption->GetReadColor(), clrBack = m_pOption->GetBroReadItemBkColor();
    if (nState == CFeedItem::StateNew) {
        clrText = m_pOption->GetNewColor();
        clrBack = m_pOption->GetBroNewItemBkColor();
    } else if (nState == CFeedItem::StateUnread) {
        clrText = m_pOption->GetNoReadColor();
        clrBack = m_pOption->GetBroNoReadItemBkColor();
    }
    const CString strTitle = pItem->GetTitle(true);
    CString strTitleAttr(strTitle);
    strTitleAttr.Remove(L'\r');
    strTitleAttr.Remove(L'\n');
    CString strText = pItem->GetContent();
    if (strText.IsEmpty())
        strText = pItem->GetDescription();
    strText.Remove(L'\r');
    strText.Remove(L'\n');

    const PagePlaceholders values = {
        { L"$ITEMLINK$", Decimal((__int64)i) },
        { L"$ITEMTITLE$", EscapePageText(strTitle) },
        { L"$ITEMTITLE_ESC$", EscapePageAttribute(strTitleAttr) },
        { L"$ITEMSTATECOLOR$", FormatCssRgb(clrText) },
        { L"$ITEMSTATEFONT$", L"bold" },
        { L"$ITEMSTATEBACKGROUND$", FormatCssRgb(clrBack) },
        { L"$RELEASEDATE$", EscapePageText(pItem->GetReleaseDate().Format(L"%Y/%m/%d %H:%M")) },
        { L"$INDEX$", Decimal((__int64)i) },
        { L"$ITEMDESCRIPTIONBLOCK_ESC$", EscapeScriptString(CleanPageHtml(strText)) },
    };
    return FillPageTemplate(kItemBlock, values);
}

void CItemListBroWindow::RenderItemList(__int64 nPage)
{
    if (m_pSite == NULL || m_pFrame == NULL || m_pItems == NULL || m_pOption == NULL ||
        !m_wndHost.IsWindow() || !m_wndHost.IsWindowVisible())
        return;
    const __int64 nRows = PageRows(), nColumns = PageColumns();
    const __int64 nPerPage = nRows * nColumns;
    const __int64 nSize = (__int64)m_list.size();
    const __int64 nPages = (nSize + nPerPage - 1) / nPerPage;
    if (nPage > nPages - 1)
        nPage = nPages - 1;
    if (nPage < 0)
        nPage = 0;
    m_nPage = (int)nPage;

    CString strTemplate;
    LoadHTMLResource(strTemplate, L"ITEMLIST.HTML");

    const int nCols = (int)nColumns;
    CString strBlockStyle;
    switch (nCols) {
    case 2: strBlockStyle = L"width:49%"; break;
    case 3: strBlockStyle = L"width:32%"; break;
    case 4: strBlockStyle = L"width:24%"; break;
    case 5: strBlockStyle = L"width:19%"; break;
    default: strBlockStyle = L"width:99%"; break;
    }
    CString strBorder;
    strBorder.Format(L"background-color:%s; border-color:%s;", FormatCssRgb(m_pOption->GetBroDescBkColor()).GetString(),
                     FormatCssRgb(m_pOption->GetBroDescBorderColor()).GetString());
    CString strDescription;
    if (nCols >= 2 && nCols <= 5)
        strDescription = L"height: 20em; min-height:20em;";
    CString strColours;
    strColours.Format(L"background-color:%s; color:%s;", FormatCssRgb(m_pOption->GetBroDescBkColor()).GetString(),
                      FormatCssRgb(m_pOption->GetBroDescTextColor()).GetString());
    strDescription += strColours;

    // The blocks of the page, in rows when there is more than one column.
    CString strBlocks;
    const __int64 nFirst = nPage * nPerPage;
    for (__int64 i = nFirst; i < nFirst + nPerPage && i < nSize; ++i) {
        CString strBlock = BuildItemBlock((size_t)i);
        if (nColumns > 1) {
            if (i % nColumns == 0)
                strBlock = L"<div>" + strBlock;
            if (i % nColumns == nColumns - 1)
                strBlock += kRowEnd;
        }
        strBlocks += strBlock;
    }
    // The last block closes a row only when it ends one; otherwise the list ends with a row end.
    const __int64 nLast = std::min(nFirst + nPerPage, nSize) - 1;
    if (nColumns <= 1 || nLast < nFirst || nLast % nColumns != nColumns - 1)
        strBlocks += kRowEnd;

    const CString strPager = BuildPager((int)nPage, (int)std::min<__int64>(nPages, 0x7FFFFFFF));
    const PagePlaceholders values = {
        { L"$SITETITLE$", EscapePageText(m_pSite->GetTitle(true)) },
        { L"$SITETITLECOLOR$", FormatCssRgb(m_pOption->GetBroTitleColor()) },
        { L"$SITETOPLINK$", EscapePageAttribute(WebAddressOrEmpty(m_pSite->GetLink())) },
        { L"$SITEIMAGE$", m_pSite->GetImageHtml() },
        { L"$SITEDESCRIPTION$", CleanPageHtml(m_pSite->GetDescription()) },
        { L"$SITERELEASEDATE$", EscapePageText(m_pSite->GetReleaseDate().Format(L"%Y/%m/%d %H:%M")) },
        { L"$BODYBACKGROUND$", FormatCssRgb(m_pOption->GetBodyBkColor()) },
        { L"$READITEMBKCOLOR$", FormatCssRgb(m_pOption->GetBroReadItemBkColor()) },
        { L"$READITEMCOLOR$", FormatCssRgb(m_pOption->GetReadColor()) },
        { L"$FOCUSCOLOR$", FormatCssRgb(m_pOption->GetBroFocusColor()) },
        { L"$ITEMSORT_SELECTER$", BuildSortSelector() },
        { L"$STYLE_ITEMBLOCK$", strBlockStyle },
        { L"$STYLE_ITEMBORDER$", strBorder },
        { L"$STYLE_ITEMDESCRIPTION$", strDescription },
        { L"$LISTTABLE$", Trim(strBlocks) },
        { L"$PAGER$", strPager },
    };
    const CString strPage = FillPageTemplate(strTemplate, values);
    const CString strPath = GetPagePath();
    if (strPath.IsEmpty())
        return;
    if (!WriteTextFile(strPath, strPage)) {
        // An empty template still leaves the page file, empty.
        if (strPage.IsEmpty()) {
            HANDLE hFile = ::CreateFileW(strPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
            if (hFile != INVALID_HANDLE_VALUE)
                ::CloseHandle(hFile);
        }
    }
}
