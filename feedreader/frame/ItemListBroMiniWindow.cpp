#include "ItemListBroMiniWindow.h"

#include <shlwapi.h>

#include <algorithm>

#include "ColorHelpers.h"
#include "FeedReaderHostWindow.h"
#include "FeedSiteItem.h"
#include "PageText.h"
#include "PageViewHelpers.h"

namespace {

// The script object's class and interface, shared with the HTML item list.
const CLSID kClsidItemListExternalDisp = { 0x98B7D143, 0xA7A7, 0x46BE, { 0xB3, 0x80, 0xD5, 0xCB, 0x53, 0x1D, 0x0F, 0x8C } };
const IID kIidItemListExternalDisp = { 0x1D8305AE, 0x8C54, 0x4D5F, { 0xA1, 0x14, 0xC8, 0x1C, 0x93, 0x1E, 0x33, 0x49 } };
const DISPID kDispidSetNotifyWindow = 4;

const wchar_t kPageFile[] = L"listminitemp.html";
const wchar_t kEmptyPage[] =
    L"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><TITLE>NOTITLE</TITLE>"
    L"<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=SHIFT_JIS\"></HEAD><BODY></BODY>";

// One item's bordered block; the placeholders are filled per item.
const wchar_t kItemBlock[] =
    L"<div style=\"margin:4px 2px; border:1px solid $BORDERCOLOR$;\" onclick=\"window.external.ShowDescription($ITEMLINK$);\">"
    L"<div style=\"background-color:$ITEMSTATEBACKGROUND$; padding:2px 4px; cursor:pointer;\" "
    L"onmouseover=\"focusRowT(this,$ITEMLINK$);\" onmouseout=\"blurRowT(this);\">"
    L"<div id=\"item_title_$ITEMLINK$\" style=\"color:$ITEMSTATECOLOR$; font-weight:$ITEMSTATEFONT$;\">"
    L"<span id=\"$ITEMLINK$\">$ITEMTITLE$</span></div>"
    L"<div style=\"padding-left:10px;\">$RELECEDATE$</div></div>"
    L"<div style=\"font-size:x-small; padding:2px 4px; background-color:$DESBACKGROUNDCOLOR$; color:$DESTEXTCOLOR$;\">"
    L"$ITEMDESCRIPTIONBLOCK$</div></div>\r\n";

CString Decimal(__int64 n)
{
    CString s;
    s.Format(L"%I64d", n);
    return s;
}

} // namespace

CItemListBroMiniWindow::CItemListBroMiniWindow()
    : m_pSite(NULL)
    , m_pItems(NULL)
    , m_nPage(0)
    , m_pOption(NULL)
    , m_pFrame(NULL)
    , m_wndHostHook(this, 1)
    , m_wndDocument(this, 2)
{
    UseFeedReaderHostWindow();
}

// ------------------------------------------------------------------------------ creation, tear-down

LRESULT CItemListBroMiniWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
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
    WaitForBrowserReady(m_spBrowser, kReadyWaitMs);
    const HWND hServer = FindBrowserDocumentWindow(m_wndHost);
    if (hServer != NULL)
        m_wndDocument.SubclassWindow(hServer);
    DispEventAdvise(m_spBrowser);
    m_hWndClient = m_wndHost;
    return 0;
}

LRESULT CItemListBroMiniWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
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

LRESULT CItemListBroMiniWindow::OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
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

LRESULT CItemListBroMiniWindow::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    UIDeactivateBrowser(m_spBrowser);
    bHandled = FALSE;
    return 0;
}

LRESULT CItemListBroMiniWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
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

LRESULT CItemListBroMiniWindow::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HDC hDC = ::GetWindowDC(m_hWnd);
    if (hDC == NULL)
        return 0;
    RECT rc;
    GetWindowRect(&rc);
    ::OffsetRect(&rc, -rc.left, -rc.top);
    ::FrameRect(hDC, &rc, ::GetSysColorBrush(COLOR_BTNSHADOW));
    ::ReleaseDC(m_hWnd, hDC);
    return 0;
}

LRESULT CItemListBroMiniWindow::OnDocKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    return OfferKeyToBrowser(m_spBrowser, m_wndHost, uMsg, wParam, lParam);
}

LRESULT CItemListBroMiniWindow::OnDocKeyUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (wParam == VK_ESCAPE)
        return OfferKeyToBrowser(m_spBrowser, m_wndHost, uMsg, wParam, lParam);
    bHandled = FALSE;
    return 0;
}

LRESULT CItemListBroMiniWindow::OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    UIDeactivateBrowser(m_spBrowser);
    return 0;
}

LRESULT CItemListBroMiniWindow::OnDocMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    RECT rc;
    m_wndDocument.GetWindowRect(&rc);
    const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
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

void CItemListBroMiniWindow::CopyItems()
{
    m_list.clear();
    if (m_pItems != NULL)
        m_list.assign(m_pItems->begin(), m_pItems->end());
}

LRESULT CItemListBroMiniWindow::OnSetItems(UINT, WPARAM, LPARAM lParam, BOOL&)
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
        RenderItemList(0);
        NavigateToListPage();
    }
    return 0;
}

LRESULT CItemListBroMiniWindow::OnRefreshView(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (lParam != 0 && (CFeedSite*)lParam == m_pSite && CanBuild()) {
        CopyItems();
        RenderItemList(m_nPage);
        NavigateToListPage();
    }
    return 0;
}

LRESULT CItemListBroMiniWindow::OnClearItems(UINT, WPARAM, LPARAM, BOOL&)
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
    // The fixed page is written in the thread's code page, as the HTML item list writes its own.
    WriteAnsiPageFile(strPath, kEmptyPage);
    NavigateToListPage();
    return 0;
}

LRESULT CItemListBroMiniWindow::OnChangePage(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // The delta is the script's int; the sum is taken wide so that no value wraps.
    RenderItemList((__int64)m_nPage + (__int64)(int)wParam);
    NavigateToListPage();
    return 0;
}

void CItemListBroMiniWindow::UpdateSiteState()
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

LRESULT CItemListBroMiniWindow::OnChangeVecState(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    const int nIndex = (int)wParam;
    if (m_pFrame == NULL || m_pFrame->IsUpdating() || m_pItems == NULL || m_pSite == NULL)
        return 0;
    if (nIndex < 0 || (size_t)nIndex >= m_list.size())
        return 0;
    CFeedItem* pItem = m_list[nIndex];
    if (pItem == NULL || pItem->GetState() == CFeedItem::StateRead)
        return 0;
    pItem->SetState(CFeedItem::StateRead);
    ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
    UpdateSiteState();
    const HWND hTree = m_pFrame->GetFeedTreeWindow();
    if (hTree != NULL)
        ::SendMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
    return 0;
}

bool CItemListBroMiniWindow::OpenItem(__int64 nIndex)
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
    // While an update runs the workers own the store and the site's state.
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

LRESULT CItemListBroMiniWindow::OnShowDescription(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    OpenItem((int)wParam);
    return 0;
}

LRESULT CItemListBroMiniWindow::OnShowSiteTopPage(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_pSite == NULL || m_pFrame == NULL)
        return 0;
    const CString strLink = m_pSite->GetLink();
    if (IsWebLink(strLink))
        m_pFrame->OpenUrl(strLink);
    return 0;
}

// ------------------------------------------------------------------------------ navigation

CString CItemListBroMiniWindow::GetPagePath() const
{
    return m_pFrame != NULL ? CombinePagePath(m_pFrame->GetTempFolder(), kPageFile) : CString();
}

void CItemListBroMiniWindow::NavigateToListPage()
{
    const CString strPath = GetPagePath();
    if (strPath.IsEmpty() || !::PathFileExistsW(strPath) || m_spBrowser == NULL)
        return;
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(strPath), &empty, &empty, &empty, &empty);
}

void CItemListBroMiniWindow::OnBeforeNavigate2(IDispatch*, VARIANT* pvarURL, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                               VARIANT_BOOL*)
{
    const LPCWSTR pszUrl = NavigationUrlOf(pvarURL);
    if (pszUrl == NULL || !IsNavigationToFile(pszUrl, GetPagePath()))
        return;
    // The list's own page: its scripts run.
    m_dispatch.ModifyDownloadControl(kNoScripts, 0);
    CComQIPtr<IOleControl> spControl(m_spBrowser);
    if (spControl != NULL)
        spControl->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
}

// ------------------------------------------------------------------------------ the page

CString CItemListBroMiniWindow::BuildPager(int p, int nPages) const
{
    const int n = p + 1;
    const wchar_t kItem[] = L"<span style=\"color:blue; cursor:pointer;\" onclick=\"window.external.ChangePage(%d)\">%s</span>&nbsp;";
    CString strOut, s;
    if (p >= 3) {
        s.Format(kItem, -1, L"&lt;&lt;");
        strOut += s;
    }
    if (p >= 2) {
        s.Format(kItem, -2, Decimal(n - 2).GetString());
        strOut += s;
    }
    if (p >= 1) {
        s.Format(kItem, -1, Decimal(n - 1).GetString());
        strOut += s;
    }
    s.Format(L"<span>[%d]</span>&nbsp;", n);
    strOut += s;
    if ((__int64)p + 1 < nPages) {
        s.Format(kItem, 1, Decimal(n + 1).GetString());
        strOut += s;
    }
    if ((__int64)p + 2 < nPages) {
        s.Format(kItem, 2, Decimal(n + 2).GetString());
        strOut += s;
    }
    if ((__int64)p + 3 < nPages)
        strOut += L"<span style=\"color:blue; cursor:pointer;\" onclick=\"window.external.ChangePage(1)\">&gt;&gt;</span>";
    return strOut;
}

CString CItemListBroMiniWindow::BuildItemBlock(size_t i) const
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
    CString strText = pItem->GetContent();
    if (strText.IsEmpty())
        strText = pItem->GetDescription();
    const size_t nFirst = (size_t)m_nPage * kPerPage;
    const PagePlaceholders values = {
        { L"$ITEMLINK$", Decimal((__int64)i) },
        { L"$UPPER$", Decimal((__int64)(i > nFirst ? i - 1 : i)) },
        { L"$UNDER$", Decimal((__int64)(i + 1 >= m_list.size() ? i : i + 1)) },
        { L"$ITEMTITLE$", EscapePageText(pItem->GetTitle(true)) },
        { L"$ITEMSTATECOLOR$", FormatCssRgb(clrText) },
        { L"$ITEMSTATEFONT$", L"bold" },
        { L"$ITEMSTATEBACKGROUND$", FormatCssRgb(clrBack) },
        { L"$RELECEDATE$", EscapePageText(pItem->GetReleaseDate().Format(L"%y/%m/%d %H:%M")) },
        { L"$BORDERCOLOR$", FormatCssRgb(m_pOption->GetBroDescBorderColor()) },
        { L"$DESBACKGROUNDCOLOR$", FormatCssRgb(m_pOption->GetBroDescBkColor()) },
        { L"$DESTEXTCOLOR$", FormatCssRgb(m_pOption->GetBroDescTextColor()) },
        { L"$ITEMDESCRIPTIONBLOCK$", CleanPageHtml(strText) },
    };
    return FillPageTemplate(kItemBlock, values);
}

void CItemListBroMiniWindow::RenderItemList(__int64 nPage)
{
    if (m_pSite == NULL || m_pFrame == NULL || m_pItems == NULL || m_pOption == NULL ||
        !m_wndHost.IsWindow() || !m_wndHost.IsWindowVisible())
        return;
    const __int64 nSize = (__int64)m_list.size();
    const __int64 nPages = (nSize + kPerPage - 1) / kPerPage;
    if (nPage > nPages - 1)
        nPage = nPages - 1;
    if (nPage < 0)
        nPage = 0;
    m_nPage = (int)nPage;

    CString strTemplate;
    LoadHTMLResource(strTemplate, L"ITEMLISTMINI.HTML");
    CString strBlocks;
    const __int64 nFirst = nPage * kPerPage;
    for (__int64 i = nFirst; i < nFirst + kPerPage && i < nSize; ++i)
        strBlocks += BuildItemBlock((size_t)i);
    strBlocks.Trim();

    const PagePlaceholders values = {
        { L"$SITETITLE$", EscapePageText(m_pSite->GetTitle(true)) },
        { L"$SITETITLECOLOR$", FormatCssRgb(m_pOption->GetBroTitleColor()) },
        { L"$SITETOPLINK$", EscapePageAttribute(WebAddressOrEmpty(m_pSite->GetLink())) },
        { L"$SITEIMAGE$", m_pSite->GetImageHtml() },
        { L"$SITEDESCRIPTION$", CleanPageHtml(m_pSite->GetDescription()) },
        { L"$SITERELEASEDATE$", EscapePageText(m_pSite->GetReleaseDate().Format(L"%y/%m/%d %H:%M")) },
        { L"$BODYBACKGROUND$", FormatCssRgb(m_pOption->GetBodyBkColor()) },
        { L"$READITEMBKCOLOR$", FormatCssRgb(m_pOption->GetBroReadItemBkColor()) },
        { L"$READITEMCOLOR$", FormatCssRgb(m_pOption->GetReadColor()) },
        { L"$LISTTABLE$", strBlocks },
        { L"$PAGER$", BuildPager((int)nPage, (int)std::min<__int64>(nPages, 0x7FFFFFFF)) },
    };
    const CString strPath = GetPagePath();
    if (!strPath.IsEmpty())
        WriteTextFile(strPath, FillPageTemplate(strTemplate, values));
}
