#include "TabBrowserWnd.h"

#include <algorithm>

#include <commctrl.h>
#include <shlwapi.h>

#include "BrowserHelpers.h"
#include "resource.h"

namespace {

const WCHAR kUrlFormatName[] = L"UniformResourceLocator";
// The question before a new default download control reaches every open tab.
const WCHAR kApplyToAllQuestion[] = L"全てのブラウザに適用しますか？";
const WCHAR kApplyToAllCaption[] = L"既定のセキュリティ";

void RemoveAll(std::vector<CBrowserWnd*>& list, CBrowserWnd* pTab)
{
    list.erase(std::remove(list.begin(), list.end(), pTab), list.end());
}

// The ANSI text of one clipboard format of the data object, empty when it has none.
CStringA ReadAnsiText(IDataObject* pDataObj, CLIPFORMAT format)
{
    FORMATETC fmt = { format, NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
    STGMEDIUM medium = {};
    CStringA text;
    if (FAILED(pDataObj->GetData(&fmt, &medium)))
        return text;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != NULL) {
        const SIZE_T size = ::GlobalSize(medium.hGlobal);
        const char* p = static_cast<const char*>(::GlobalLock(medium.hGlobal));
        if (p != NULL) {
            // The text ends at its terminator or at the end of the block, whichever comes first.
            SIZE_T n = 0;
            while (n < size && p[n] != 0)
                ++n;
            text = CStringA(p, (int)n);
            ::GlobalUnlock(medium.hGlobal);
        }
    }
    ::ReleaseStgMedium(&medium);
    return text;
}

} // namespace

CTabBrowserWnd::CTabBrowserWnd()
    : m_pActive(NULL)
    , m_defaultDownloadControl(InitialDownloadControl)
    , m_pGestureHandler(NULL)
    , m_lastBandHeight(-1)
    , m_dropTargetRegistered(false)
{
}

CTabBrowserWnd::~CTabBrowserWnd()
{
    // The container's own end is the outermost level: no tab's handler runs any more.
    for (CBrowserWnd* pTab : m_closedTabs)
        delete pTab;
    m_closedTabs.clear();
    m_spDragData.Release();
    if (m_hTabIcon != NULL)
        ::DestroyIcon(m_hTabIcon);
    if (m_hTabIconColor != NULL)
        ::DeleteObject(m_hTabIconColor);
    if (m_hTabIconMask != NULL)
        ::DeleteObject(m_hTabIconMask);
}

// ---- window

LRESULT CTabBrowserWnd::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    RECT rcBar = { 0, 0, 100, 100 };
    HWND hReBar = ::CreateWindowExW(0, REBARCLASSNAMEW, NULL,
                                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                                        RBS_AUTOSIZE | CCS_NODIVIDER,
                                    rcBar.left, rcBar.top, rcBar.right, rcBar.bottom, m_hWnd, (HMENU)(UINT_PTR)ReBarId,
                                    _AtlBaseModule.GetModuleInstance(), NULL);
    if (hReBar != NULL) {
        REBARINFO info = { sizeof info, 0, NULL };
        if (!::SendMessageW(hReBar, RB_SETBARINFO, 0, (LPARAM)&info)) {
            ::DestroyWindow(hReBar);
            hReBar = NULL;
        }
    }
    m_hWndToolBar = hReBar;

    m_tabBar.Create(hReBar != NULL ? hReBar : m_hWnd, rcDefault, NULL,
                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                        CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE,
                    0, (UINT)TabBarId);
    m_tabBar.SetTabContainer(this);
    if (m_tabBar.m_hWnd != NULL) {
        // The bar's tool-bar notifications go where the container's own commands go.
        m_tabBar.SendMessage(TB_SETPARENT, (WPARAM)GetParent(), 0);
        if (hReBar != NULL) {
            SIZE size = {};
            m_tabBar.GetMaxSize(&size);
            REBARBANDINFOW band = { sizeof band };
            band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_IDEALSIZE;
            band.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER | RBBS_USECHEVRON;
            band.hwndChild = m_tabBar.m_hWnd;
            band.cxMinChild = 240;
            band.cyMinChild = band.cyMaxChild = band.cyIntegral = band.cyChild = size.cy;
            band.cx = band.cxIdeal = size.cx;
            ::SendMessageW(hReBar, RB_INSERTBANDW, (WPARAM)-1, (LPARAM)&band);
        }
    }
    m_dropTargetRegistered = SUCCEEDED(::RegisterDragDrop(m_hWnd, static_cast<IDropTarget*>(this)));
    return lRet;
}

LRESULT CTabBrowserWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_dropTargetRegistered)
        ::RevokeDragDrop(m_hWnd);
    m_dropTargetRegistered = false;
    m_recent.clear();
    m_pActive = NULL;
    m_hWndClient = NULL;
    // Out of the list first, so that the notifications of a closing tab find no tab.
    std::vector<CBrowserWnd*> tabs;
    tabs.swap(m_tabs);
    m_unseen.clear();
    m_ownIconTabs.clear();
    m_unrestoredTabs.Clear();
    m_tabBar.SetBrowser(NULL);
    for (CBrowserWnd* pTab : tabs) {
        if (pTab->IsWindow())
            pTab->DestroyWindow();
        m_closedTabs.push_back(pTab);
    }
    DeleteHeldSessionFolders(tabs);
    // A tab whose handler is under way (the container may go while a tab it is making waits) is
    // deleted with the container object.
    KillTimer(ClosedTabsTimerId);
    DeleteClosedTabs();
    if (m_hWndToolBar != NULL && ::IsWindow(m_hWndToolBar))
        ::DestroyWindow(m_hWndToolBar);
    m_hWndToolBar = NULL;
    if (m_tabBar.IsWindow())
        m_tabBar.DestroyWindow();
    bHandled = FALSE;
    return 0;
}

LRESULT CTabBrowserWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    HRGN hRgn = ::CreateRectRgn(0, 0, 0, 0);
    const int kind = ::GetUpdateRgn(m_hWnd, hRgn, FALSE);
    if (kind != NULLREGION && kind != ERROR) {
        HDC hdc = GetDC();
        ::FillRgn(hdc, hRgn, ::GetSysColorBrush(COLOR_BTNFACE));
        ReleaseDC(hdc);
    }
    ::DeleteObject(hRgn);
    bHandled = FALSE;
    return 0;
}

void CTabBrowserWnd::GetTabArea(RECT* pRect) const
{
    GetClientRect(pRect);
    if (m_hWndToolBar != NULL && ::IsWindow(m_hWndToolBar)) {
        RECT rcBar = {};
        ::GetClientRect(m_hWndToolBar, &rcBar);
        pRect->top = rcBar.bottom;
    }
}

LRESULT CTabBrowserWnd::OnBandChildSize(int, LPNMHDR pnmh, BOOL&)
{
    const NMREBARCHILDSIZE* pSize = reinterpret_cast<const NMREBARCHILDSIZE*>(pnmh);
    const int height = pSize->rcBand.bottom - pSize->rcBand.top;
    if (height != m_lastBandHeight) {
        m_lastBandHeight = height;
        UpdateLayout(TRUE);
    }
    return 0;
}

// ---- tabs

HICON CTabBrowserWnd::LoadTabIcon(CBrowserWnd* pTab, bool* pOwned)
{
    // The site's icon when it has one in the cache, else the tab's own, loaded once: the image list
    // keeps a copy of whatever it is given.
    HICON hSite = pTab != NULL ? static_cast<const CSiteIcon*>(pTab)->GetIcon() : NULL;
    *pOwned = hSite != NULL;
    if (hSite != NULL)
        return hSite;
    if (m_hTabIcon == NULL)
        m_hTabIcon =
            (HICON)::LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDI_TAB), IMAGE_ICON, 16, 16, 0);
    return m_hTabIcon;
}

int CTabBrowserWnd::AddOwnTabImage(HIMAGELIST hImages)
{
    bool owned = false;
    HICON hIcon = LoadTabIcon(NULL, &owned);
    if (hImages == NULL || hIcon == NULL)
        return -1;
    if (m_hTabIconColor == NULL && m_hTabIconMask == NULL) {
        ICONINFO info = {};
        if (::GetIconInfo(hIcon, &info)) {
            m_hTabIconColor = info.hbmColor;
            m_hTabIconMask = info.hbmMask;
        }
    }
    // A monochrome icon keeps both of its pictures in its mask: that one is added as an icon.
    if (m_hTabIconColor == NULL || m_hTabIconMask == NULL)
        return ::ImageList_AddIcon(hImages, hIcon);
    return ::ImageList_Add(hImages, m_hTabIconColor, m_hTabIconMask);
}

int CTabBrowserWnd::InsertTab(UINT index, LPCWSTR pszUrl, const GUID* pId)
{
    CBrowserWnd* pTab = new CBrowserWnd(pId != NULL ? pId : &GUID_NULL);
    pTab->SetDataFolder(m_strDataFolder);
    RECT rc = {};
    if (IsWindow())
        GetTabArea(&rc);
    // The new tab serves the thread's messages until its control is ready, and the other tabs'
    // pages go on loading meanwhile: their captions and loading marks are painted with this tab.
    CStripPaintHold hold(this);
    // A tab that is not selected yet stays behind the active one, hidden and disabled, until it is
    // selected: a page's new window must not cover the page the user is looking at. It is made
    // hidden from the start, as shown and then hidden it would cost a show, a hide and their
    // repaints; it is disabled only once made, as its size's focus round trip (which hands the
    // focus back to the page shown) would fail in a disabled window and leave no focus at all.
    const bool background = m_pActive != NULL;
    pTab->Create(m_hWnd, rc, NULL,
                 WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | (background ? 0 : WS_VISIBLE), 0,
                 (HMENU)(UINT_PTR)TabWindowId, (LPVOID)pszUrl);
    if (!IsWindow()) {
        // The container went while the tab was being made: the tab has nowhere to go.
        delete pTab;
        return -1;
    }
    if (background && pTab->IsWindow()) {
        pTab->SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        pTab->EnableWindow(FALSE);
    }
    pTab->SetNotifyWindow(m_hWnd);
    pTab->SetGestureHandler(m_pGestureHandler);
    pTab->SetDownloadControl(m_defaultDownloadControl);

    ++m_tabListChanges;
    if (index < m_tabs.size()) {
        m_tabs.insert(m_tabs.begin() + index, pTab);
    } else {
        m_tabs.push_back(pTab);
        index = (UINT)m_tabs.size() - 1;
    }
    m_unseen.push_back(pTab);

    int image = -2;
    HIMAGELIST hImages = (HIMAGELIST)GetTabCtrl().SendMessage(PVTCM_GETIMAGELIST);
    bool owned = false;
    HICON hIcon = LoadTabIcon(pTab, &owned);
    if (hImages != NULL && hIcon != NULL)
        image = owned ? ::ImageList_AddIcon(hImages, hIcon) : AddOwnTabImage(hImages);
    if (image >= 0)
        NoteOwnIcon(pTab, !owned);
    if (owned)
        ::DestroyIcon(hIcon);
    if (image < 0)
        image = -2;

    WCHAR szLoading[128] = L"";
    ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_TAB_LOADING, szLoading, _countof(szLoading));
    TCITEMW item = {};
    item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
    item.pszText = szLoading;
    item.iImage = image;
    item.lParam = (LPARAM)pTab;
    GetTabCtrl().SendMessage(PVTCM_INSERTITEM, index, (LPARAM)&item);
    KeepActiveSelected();
    return (int)index;
}

void CTabBrowserWnd::HoldStripPaint()
{
    if (m_stripHolds++ > 0)
        return;
    m_tabBar.HoldLayout();
    CPVTabCtrl& tabCtrl = GetTabCtrl();
    // A strip that is not shown stays as it is: ending the hold must not show it.
    if (tabCtrl.m_hWnd == NULL || (tabCtrl.GetStyle() & WS_VISIBLE) == 0)
        return;
    tabCtrl.SendMessage(WM_SETREDRAW, FALSE);
    m_stripHeld = true;
}

void CTabBrowserWnd::ReleaseStripPaint()
{
    if (m_stripHolds <= 0 || --m_stripHolds > 0)
        return;
    // The band takes the strip's final rows first, so that the strip is painted once, at its size.
    // When the rows change the band's height, the rebar, the tab bar and the tab shown are moved
    // and sized one after another, and each move erased and painted what it uncovered at once:
    // the container holds its painting meanwhile and is painted once, whole, with the next paint.
    const bool holdContainer = IsWindowVisible() && m_tabBar.IsBandChangePending();
    if (holdContainer)
        SendMessage(WM_SETREDRAW, FALSE);
    m_tabBar.ReleaseLayout();
    if (holdContainer) {
        SendMessage(WM_SETREDRAW, TRUE);
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    if (!m_stripHeld)
        return;
    m_stripHeld = false;
    CPVTabCtrl& tabCtrl = GetTabCtrl();
    if (tabCtrl.m_hWnd == NULL || !tabCtrl.IsWindow())
        return;
    tabCtrl.SendMessage(WM_SETREDRAW, TRUE);
    // Painted with the next paint of the thread, or at once by a selection that follows.
    tabCtrl.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE);
}

// The tab control keeps its selection by position: after an item moved in front of or behind it,
// it is pointed back at the active tab.
void CTabBrowserWnd::KeepActiveSelected()
{
    if (m_pActive == NULL || GetTabCtrl().m_hWnd == NULL)
        return;
    std::vector<CBrowserWnd*>::const_iterator it = std::find(m_tabs.begin(), m_tabs.end(), m_pActive);
    if (it == m_tabs.end())
        return;
    const int index = (int)(it - m_tabs.begin());
    if ((int)GetTabCtrl().SendMessage(PVTCM_GETCURSEL) != index)
        GetTabCtrl().SendMessage(PVTCM_SETCURSEL, index, TRUE);
}

void CTabBrowserWnd::SelectTab(int index)
{
    if (index < 0 || index >= (int)m_tabs.size())
        return;
    // A new current tab changes the shade of every tab the strip colours by recent use, so the tab
    // control repaints all of them at once; tabs opened and selected in a row paint the strip
    // once, with the thread's next paint.
    CStripPaintHold hold(this);
    if ((int)GetTabCtrl().SendMessage(PVTCM_GETCURSEL) != index)
        GetTabCtrl().SendMessage(PVTCM_SETCURSEL, index, TRUE);
    if (m_pActive != NULL)
        m_pActive->SetStatusBar(NULL);

    RECT rcArea = {};
    GetTabArea(&rcArea);
    int windows = 0;
    for (CBrowserWnd* pTab : m_tabs)
        if (pTab->IsWindow())
            ++windows;
    HDWP hdwp = ::BeginDeferWindowPos(windows);
    CBrowserWnd* pSelected = m_tabs[index];
    m_pActive = pSelected;
    for (CBrowserWnd* pTab : m_tabs) {
        if (!pTab->IsWindow())
            continue;
        if (pTab == pSelected) {
            if (hdwp != NULL)
                hdwp = ::DeferWindowPos(hdwp, pTab->m_hWnd, HWND_TOP, rcArea.left, rcArea.top,
                                        rcArea.right - rcArea.left, rcArea.bottom - rcArea.top, SWP_SHOWWINDOW);
            pTab->EnableWindow(TRUE);
        } else if ((pTab->GetStyle() & WS_VISIBLE) != 0 || pTab->IsWindowEnabled()) {
            // Only a tab still shown or enabled has to go behind: the others were put there when
            // they were opened or left, and touching each of them again made every selection cost
            // as much as there are tabs.
            if (hdwp != NULL)
                hdwp = ::DeferWindowPos(hdwp, pTab->m_hWnd, HWND_BOTTOM, 0, 0, 0, 0,
                                        SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
            pTab->EnableWindow(FALSE);
        }
    }
    if (hdwp != NULL)
        ::EndDeferWindowPos(hdwp);

    m_recent.insert(m_recent.begin(), pSelected);
    while (m_recent.size() > m_tabs.size())
        m_recent.pop_back();
    RemoveAll(m_unseen, pSelected);

    m_hWndClient = pSelected->IsWindow() ? pSelected->m_hWnd : NULL;
    UpdateLayout(TRUE);

    SetWindowText(GetTabTitle(pSelected, NULL));
    SendCommandToParent(TBWC_ACTIVECHANGED);
    // The parent may have closed tabs while it was told.
    if (m_pActive != pSelected)
        return;
    if (pSelected->IsWindow())
        pSelected->SetFocus();

    CComPtr<IWebBrowser2> spBrowser;
    if (SUCCEEDED(pSelected->GetWebBrowser(&spBrowser)) && spBrowser) {
        long width = 0, height = 0;
        const int areaWidth = rcArea.right - rcArea.left, areaHeight = rcArea.bottom - rcArea.top;
        if (SUCCEEDED(spBrowser->get_Width(&width)) && SUCCEEDED(spBrowser->get_Height(&height)) &&
            (width != areaWidth || height != areaHeight)) {
            // A nudge makes the control lay its page out for the tab's size.
            pSelected->SetWindowPos(NULL, rcArea.left, rcArea.top, areaWidth - 1, areaHeight - 1,
                                    SWP_NOZORDER | SWP_NOACTIVATE);
            pSelected->SetWindowPos(NULL, rcArea.left, rcArea.top, areaWidth, areaHeight,
                                    SWP_NOZORDER | SWP_NOACTIVATE);
        }
        m_tabBar.SetBrowser(spBrowser);
    }
}

void CTabBrowserWnd::CloseTab(UINT index)
{
    if (index >= m_tabs.size())
        return;
    CBrowserWnd* pTab = m_tabs[index];
    CPVTabCtrl& tabCtrl = GetTabCtrl();
    // A tab closed while its window is there was closed by someone's choice; one whose window went
    // first went by itself.
    m_restoreCloses.NoteClose(pTab->GetMadeWindow(), pTab->IsWindow() != FALSE);
    m_unrestoredTabs.Forget(pTab);

    TCITEMW item = {};
    item.mask = TCIF_IMAGE;
    tabCtrl.SendMessage(PVTCM_GETITEM, index, (LPARAM)&item);
    HIMAGELIST hImages = (HIMAGELIST)tabCtrl.SendMessage(PVTCM_GETIMAGELIST);
    // -1 would empty the whole list: only a real image is removed.
    if (item.iImage >= 0 && hImages != NULL && ::ImageList_Remove(hImages, item.iImage)) {
        const int count = (int)tabCtrl.SendMessage(PVTCM_GETITEMCOUNT);
        for (int i = 0; i < count; ++i) {
            TCITEMW other = {};
            other.mask = TCIF_IMAGE;
            if (tabCtrl.SendMessage(PVTCM_GETITEM, i, (LPARAM)&other) && other.iImage > item.iImage) {
                other.iImage--;
                tabCtrl.SendMessage(PVTCM_SETITEM, i, (LPARAM)&other);
            }
        }
    }

    int selection = (int)tabCtrl.SendMessage(PVTCM_GETCURSEL);
    tabCtrl.SendMessage(PVTCM_DELETEITEM, index);
    RemoveAll(m_recent, pTab);
    RemoveAll(m_unseen, pTab);
    m_ownIconTabs.erase(pTab);
    m_tabs.erase(m_tabs.begin() + index);
    ++m_tabListChanges;
    if (m_pActive == pTab)
        m_pActive = NULL;

    if (m_tabs.empty())
        InsertTab(0, NULL, &GUID_NULL);

    const int last = (int)tabCtrl.SendMessage(PVTCM_GETITEMCOUNT) - 1;
    if (selection > last)
        selection = last;
    if (selection < 0) {
        m_pActive = NULL;
        m_hWndClient = NULL;
        SendCommandToParent(TBWC_ACTIVECHANGED);
    } else {
        SelectTab(selection);
    }

    if (pTab->IsWindow())
        pTab->DestroyWindow();
    CString strFolder;
    pTab->GetTabFolder(&strFolder);
    // Only a folder named after the tab's own identifier, under a known data folder, is removed.
    if (!m_strDataFolder.IsEmpty() && !strFolder.IsEmpty())
        DeleteFolderFiles(strFolder);
    DeleteLater(pTab);
}

void CTabBrowserWnd::DeleteLater(CBrowserWnd* pTab)
{
    m_closedTabs.push_back(pTab);
    if (IsWindow())
        SetTimer(ClosedTabsTimerId, 0);
}

bool CTabBrowserWnd::DeleteClosedTabs()
{
    std::vector<CBrowserWnd*> waiting;
    std::vector<CBrowserWnd*> closed;
    closed.swap(m_closedTabs);
    for (CBrowserWnd* pTab : closed) {
        if (pTab->IsHandlerRunning())
            waiting.push_back(pTab);
        else
            delete pTab;
    }
    // A tab's destructor may have closed others meanwhile.
    m_closedTabs.insert(m_closedTabs.begin(), waiting.begin(), waiting.end());
    return m_closedTabs.empty();
}

LRESULT CTabBrowserWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != ClosedTabsTimerId) {
        bHandled = FALSE;
        return 0;
    }
    // Served again until every closed tab's handlers have returned.
    if (DeleteClosedTabs())
        KillTimer(ClosedTabsTimerId);
    return 0;
}

void CTabBrowserWnd::MoveTab(UINT index, int offset)
{
    if (index >= m_tabs.size() || offset == 0)
        return;
    int target = (int)index + offset;
    if (target >= (int)m_tabs.size())
        target = (int)m_tabs.size() - 1;
    if (target < 0)
        target = 0;
    CBrowserWnd* pTab = m_tabs[index];
    m_tabs.erase(m_tabs.begin() + index);
    m_tabs.insert(m_tabs.begin() + target, pTab);
    ++m_tabListChanges;
    GetTabCtrl().SendMessage(PVTCM_MOVEITEM, index, offset);
    KeepActiveSelected();
}

CBrowserWnd* CTabBrowserWnd::GetBrowser(UINT index) const
{
    if (!IsWindow() || index >= m_tabs.size())
        return NULL;
    return m_tabs[index];
}

CBrowserWnd* CTabBrowserWnd::GetActiveBrowser() const
{
    CTabBrowserWnd* pThis = const_cast<CTabBrowserWnd*>(this);
    if (pThis->GetTabCtrl().m_hWnd == NULL)
        return NULL;
    const int selection = (int)pThis->GetTabCtrl().SendMessage(PVTCM_GETCURSEL);
    return selection >= 0 ? GetBrowser((UINT)selection) : NULL;
}

int CTabBrowserWnd::FindTab(HWND hWnd) const
{
    if (hWnd == NULL)
        return -1;
    // The tabs' notifications come from the tab windows themselves: they are found without asking
    // the system about every tab in front of them (tab windows are siblings, never nested).
    for (size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i]->m_hWnd == hWnd)
            return (int)i;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        HWND hTab = m_tabs[i]->m_hWnd;
        if (hTab != NULL && ::IsChild(hTab, hWnd))
            return (int)i;
    }
    return -1;
}

int CTabBrowserWnd::GetRecentIndex(CBrowserWnd* pTab) const
{
    if (pTab == NULL)
        return -1;
    std::vector<CBrowserWnd*>::const_iterator it = std::find(m_recent.begin(), m_recent.end(), pTab);
    return it == m_recent.end() ? -1 : (int)(it - m_recent.begin());
}

BOOL CTabBrowserWnd::IsUnseenTab(CBrowserWnd* pTab) const
{
    if (pTab == NULL)
        return FALSE;
    return std::find(m_unseen.begin(), m_unseen.end(), pTab) != m_unseen.end();
}

CString CTabBrowserWnd::GetTabTitle(CBrowserWnd* pTab, LPCWSTR pszText) const
{
    CString strTitle;
    if (pTab == NULL)
        return strTitle;
    if (pTab->GetAnchorCount() > 0)
        strTitle.Format(L"[%d/%d] ", pTab->GetCurrentAnchor() + 1, pTab->GetAnchorCount());
    if (pszText != NULL && pszText[0] != 0)
        return strTitle + pszText;
    CComPtr<IWebBrowser2> spBrowser;
    if (FAILED(pTab->GetWebBrowser(&spBrowser)) || !spBrowser) {
        // A saved tab that got no control is still named after the page it showed.
        const CUnrestoredTabs::Saved* pSaved = m_unrestoredTabs.Find(pTab);
        return pSaved != NULL ? strTitle + pSaved->Caption() : CString();
    }
    CComBSTR bstrUrl;
    spBrowser->get_LocationURL(&bstrUrl);
    if (bstrUrl.m_str != NULL && ::lstrcmpW(bstrUrl, L"about:blank") == 0)
        return strTitle + bstrUrl.m_str;
    CComBSTR bstrName;
    spBrowser->get_LocationName(&bstrName);
    if (bstrName.Length() != 0)
        strTitle += bstrName.m_str;
    else if (bstrUrl.Length() != 0)
        strTitle += bstrUrl.m_str;
    return strTitle;
}

UINT CTabBrowserWnd::BuildTabListMenu(HMENU hMenu, UINT firstId) const
{
    CTabBrowserWnd* pThis = const_cast<CTabBrowserWnd*>(this);
    const int selection = (int)pThis->GetTabCtrl().SendMessage(PVTCM_GETCURSEL);
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        WCHAR szText[256] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = szText;
        item.cchTextMax = _countof(szText);
        pThis->GetTabCtrl().SendMessage(PVTCM_GETITEM, i, (LPARAM)&item);
        ::AppendMenuW(hMenu, MF_STRING | ((int)i == selection ? MF_CHECKED : MF_UNCHECKED), firstId + (UINT)i, szText);
    }
    return firstId + (UINT)m_tabs.size();
}

BOOL CTabBrowserWnd::SetDefaultDownloadControl(DWORD flags)
{
    if (flags == m_defaultDownloadControl)
        return FALSE;
    m_defaultDownloadControl = flags;
    if (m_tabs.size() > 1 &&
        ::MessageBoxW(m_hWnd, kApplyToAllQuestion, kApplyToAllCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return TRUE;
    for (CBrowserWnd* pTab : m_tabs)
        pTab->SetDownloadControl(flags);
    return TRUE;
}

DWORD CTabBrowserWnd::ToggleDefaultDownloadControl(DWORD bits)
{
    const DWORD old = m_defaultDownloadControl;
    SetDefaultDownloadControl(old ^ bits);
    return old;
}

void CTabBrowserWnd::SetGestureHandler(CMessageMap* pHandler)
{
    m_pGestureHandler = pHandler;
    for (CBrowserWnd* pTab : m_tabs)
        pTab->SetGestureHandler(pHandler);
}

// ---- item helpers and messages to the parent

void CTabBrowserWnd::SetItemText(int index, LPCWSTR pszText)
{
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(pszText);
    GetTabCtrl().SendMessage(PVTCM_SETITEM, index, (LPARAM)&item);
}

void CTabBrowserWnd::SetItemState(int index, DWORD mask, DWORD state)
{
    TCITEMW item = {};
    item.mask = TCIF_STATE;
    item.dwStateMask = mask;
    item.dwState = state;
    GetTabCtrl().SendMessage(PVTCM_SETITEM, index, (LPARAM)&item);
}

void CTabBrowserWnd::SendCommandToParent(WORD code)
{
    HWND hParent = GetParent();
    if (hParent != NULL)
        ::SendMessageW(hParent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), (LPARAM)m_hWnd);
}

void CTabBrowserWnd::PostCommandToParent(WORD code)
{
    HWND hParent = GetParent();
    if (hParent != NULL)
        ::PostMessageW(hParent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), (LPARAM)m_hWnd);
}

// ---- notifications of the tabs

LRESULT CTabBrowserWnd::OnTabNewWindow(int, LPNMHDR pnmh, BOOL&)
{
    NMBWNEWWINDOW* pNew = reinterpret_cast<NMBWNEWWINDOW*>(pnmh);
    if (FindTab(pnmh->hwndFrom) < 0)
        return 0;
    const int index = InsertTab((UINT)-1, NULL, &GUID_NULL);
    CBrowserWnd* pTab = GetBrowser((UINT)index);
    CComPtr<IWebBrowser2> spBrowser;
    if (pTab == NULL || FAILED(pTab->GetWebBrowser(&spBrowser)) || !spBrowser) {
        // A tab without a control has no browser to give: the page's window is not opened.
        pNew->bCancel = TRUE;
        return 0;
    }
    spBrowser->QueryInterface(IID_IDispatch, (void**)&pNew->pDisp);
    return 0;
}

LRESULT CTabBrowserWnd::OnTabTitleChange(int, LPNMHDR pnmh, BOOL&)
{
    const NMBWTITLE* pTitle = reinterpret_cast<const NMBWTITLE*>(pnmh);
    const int index = FindTab(pnmh->hwndFrom);
    if (index < 0 || pTitle->pBrowser == NULL)
        return 0;
    CBrowserWnd* pTab = m_tabs[index];
    const CString strTitle = GetTabTitle(pTab, pTitle->pszTitle);
    SetItemText(index, strTitle);
    if (m_tabBar.IsWindow()) {
        RECT rc = {};
        m_tabBar.GetClientRect(&rc);
        m_tabBar.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right - rc.left, rc.bottom - rc.top));
    }
    if (pTab == m_pActive) {
        SetWindowText(strTitle);
        PostCommandToParent(TBWC_TITLECHANGED);
    }
    return 0;
}

LRESULT CTabBrowserWnd::OnGroupChanged(int, LPNMHDR pnmh, BOOL&)
{
    const NMBWCOUNT* pCount = reinterpret_cast<const NMBWCOUNT*>(pnmh);
    const int index = FindTab(pnmh->hwndFrom);
    if (index < 0)
        return 0;
    CBrowserWnd* pTab = m_tabs[index];
    CString strText;
    if (pTab->GetAnchorCount() > 0)
        strText.Format(L"[%d/%d] ", pTab->GetCurrentAnchor() + 1, pTab->GetAnchorCount());
    CComPtr<IWebBrowser2> spBrowser;
    if (SUCCEEDED(pTab->GetWebBrowser(&spBrowser)) && spBrowser) {
        CComBSTR bstrName, bstrUrl;
        spBrowser->get_LocationName(&bstrName);
        if (bstrName.Length() != 0) {
            strText += bstrName.m_str;
        } else {
            spBrowser->get_LocationURL(&bstrUrl);
            if (bstrUrl.m_str != NULL)
                strText += bstrUrl.m_str;
        }
    }
    TCITEMW item = {};
    item.mask = TCIF_TEXT | TCIF_STATE;
    item.pszText = strText.GetBuffer();
    item.dwStateMask = PVTIS_SHOWBUTTONS;
    item.dwState = pCount->nNew > 0 ? PVTIS_SHOWBUTTONS : 0;
    GetTabCtrl().SendMessage(PVTCM_SETITEM, index, (LPARAM)&item);
    strText.ReleaseBuffer();
    return 0;
}

LRESULT CTabBrowserWnd::OnTabProgress(int, LPNMHDR pnmh, BOOL&)
{
    const NMBWCOUNT* pCount = reinterpret_cast<const NMBWCOUNT*>(pnmh);
    const int index = FindTab(pnmh->hwndFrom);
    if (index < 0)
        return 0;
    const bool loading = !(pCount->nNew == -1 || (pCount->nNew == 0 && pCount->nOld == 0));
    SetItemState(index, PVTIS_ANIMATED, loading ? PVTIS_ANIMATED : 0);
    return 0;
}

LRESULT CTabBrowserWnd::OnTabStatusChange(int, LPNMHDR pnmh, BOOL&)
{
    const int index = FindTab(pnmh->hwndFrom);
    if (index >= 0 && m_tabs[index] == m_pActive)
        PostCommandToParent(TBWC_STATUSCHANGED);
    return 0;
}

LRESULT CTabBrowserWnd::OnTabThumbnailSaved(int, LPNMHDR pnmh, BOOL&)
{
    const NMBWTRAVEL* pTravel = reinterpret_cast<const NMBWTRAVEL*>(pnmh);
    const int index = FindTab(pnmh->hwndFrom);
    if (index < 0)
        return 0;
    NMTBWTRAVEL nm = {};
    nm.hdr.hwndFrom = m_hWnd;
    nm.hdr.idFrom = GetDlgCtrlID();
    nm.hdr.code = TBWN_TRAVELCHANGED;
    nm.nIndex = index;
    nm.nBack = pTravel->nBack;
    nm.nTotal = pTravel->nTotal;
    HWND hParent = GetParent();
    if (hParent != NULL)
        ::SendMessageW(hParent, WM_NOTIFY, nm.hdr.idFrom, (LPARAM)&nm);
    return 0;
}

LRESULT CTabBrowserWnd::MarkTabUnseen(HWND hWndTab)
{
    const int index = FindTab(hWndTab);
    if (index < 0)
        return 0;
    CBrowserWnd* pTab = m_tabs[index];
    if (pTab == m_pActive || IsUnseenTab(pTab))
        return 0;
    m_unseen.push_back(pTab);
    GetTabCtrl().SendMessage(PVTCM_REDRAWITEM, index, TRUE);
    return 0;
}

LRESULT CTabBrowserWnd::OnTabIconChanged(HWND hWndTab)
{
    const int index = FindTab(hWndTab);
    if (index < 0)
        return 0;
    bool owned = false;
    HICON hIcon = LoadTabIcon(m_tabs[index], &owned);
    if (hIcon == NULL)
        return 0;
    HIMAGELIST hImages = (HIMAGELIST)GetTabCtrl().SendMessage(PVTCM_GETIMAGELIST);
    TCITEMW item = {};
    item.mask = TCIF_IMAGE;
    GetTabCtrl().SendMessage(PVTCM_GETITEM, index, (LPARAM)&item);
    CBrowserWnd* pTab = m_tabs[index];
    // A page without an icon of its own leaves a tab that shows the tab's own icon exactly as it
    // is: drawing the same icon over it again is the cost of a new image for nothing.
    if (!owned && item.iImage >= 0 && m_ownIconTabs.count(pTab) != 0)
        return 0;
    if (hImages != NULL) {
        if (item.iImage >= 0) {
            if (::ImageList_ReplaceIcon(hImages, item.iImage, hIcon) >= 0)
                NoteOwnIcon(pTab, !owned);
        } else {
            item.iImage = owned ? ::ImageList_AddIcon(hImages, hIcon) : AddOwnTabImage(hImages);
            if (item.iImage >= 0) {
                GetTabCtrl().SendMessage(PVTCM_SETITEM, index, (LPARAM)&item);
                NoteOwnIcon(pTab, !owned);
            }
        }
    }
    if (owned)
        ::DestroyIcon(hIcon);
    GetTabCtrl().SendMessage(PVTCM_REDRAWITEM, index, FALSE);
    return 0;
}

void CTabBrowserWnd::NoteOwnIcon(CBrowserWnd* pTab, bool own)
{
    if (own)
        m_ownIconTabs.insert(pTab);
    else
        m_ownIconTabs.erase(pTab);
}

// ---- commands for one tab, closing from inside a tab, middle click

LRESULT CTabBrowserWnd::OnNewTab(WORD, WORD, HWND hWndCtl, BOOL&)
{
    const int found = FindTab(hWndCtl);
    SelectTab(InsertTab(found >= 0 ? (UINT)found + 1 : 0, NULL, &GUID_NULL));
    return 0;
}

LRESULT CTabBrowserWnd::OnCloseTab(WORD, WORD, HWND hWndCtl, BOOL&)
{
    const int found = FindTab(hWndCtl);
    if (found >= 0)
        CloseTab((UINT)found);
    return 0;
}

LRESULT CTabBrowserWnd::OnCloseOtherTabs(WORD, WORD, HWND hWndCtl, BOOL&)
{
    const int found = FindTab(hWndCtl);
    if (found < 0)
        return 0;
    CBrowserWnd* pKeep = m_tabs[found];
    SelectTab(found);
    const size_t count = m_tabs.size();
    size_t position = 0;
    for (size_t n = 0; n < count; ++n) {
        if (position < m_tabs.size() && m_tabs[position] == pKeep)
            ++position;
        if (position < m_tabs.size())
            CloseTab((UINT)position);
    }
    return 0;
}

LRESULT CTabBrowserWnd::OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    if (LOWORD(wParam) != WM_DESTROY)
        return 0;
    const int index = FindTab((HWND)lParam);
    if (index >= 0)
        PostMessage(WM_TBW_CLOSETAB, (WPARAM)index, lParam);
    return 0;
}

LRESULT CTabBrowserWnd::OnCloseTabRequest(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HWND hWnd = (HWND)lParam;
    int index = -1;
    if (::IsWindow(hWnd)) {
        index = FindTab(hWnd);
    } else {
        // The window is gone: the tab that was made with it and has no window now is closed,
        // wherever tabs closed meanwhile have moved it; never a live tab that took its place.
        for (size_t i = 0; i < m_tabs.size(); ++i)
            if (m_tabs[i]->GetMadeWindow() == hWnd && !m_tabs[i]->IsWindow()) {
                index = (int)i;
                break;
            }
    }
    if (index >= 0)
        CloseTab((UINT)index);
    return 0;
}

LRESULT CTabBrowserWnd::OnMButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (GetTabCtrl().m_hWnd == NULL)
        return 0;
    TCHITTESTINFO hit = {};
    hit.pt.x = (short)LOWORD(lParam);
    hit.pt.y = (short)HIWORD(lParam);
    MapWindowPoints(GetTabCtrl().m_hWnd, &hit.pt, 1);
    const int index = (int)GetTabCtrl().SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hit);
    if (index >= 0)
        CloseTab((UINT)index);
    return 0;
}

// ---- dropped addresses

STDMETHODIMP CTabBrowserWnd::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        *ppv = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP CTabBrowserWnd::DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect)
{
    m_spDragData.Release();
    if (pdwEffect == NULL)
        return E_INVALIDARG;
    FORMATETC fmt = { (CLIPFORMAT)::RegisterClipboardFormatW(kUrlFormatName), NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
    if ((*pdwEffect & DROPEFFECT_LINK) && pDataObj != NULL && pDataObj->QueryGetData(&fmt) == S_OK)
        m_spDragData = pDataObj;
    else
        *pdwEffect = DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP CTabBrowserWnd::DragOver(DWORD, POINTL, DWORD*)
{
    return S_OK;
}

STDMETHODIMP CTabBrowserWnd::DragLeave()
{
    m_spDragData.Release();
    return S_OK;
}

CString CTabBrowserWnd::ReadDroppedUrl(IDataObject* pDataObj) const
{
    CStringA text = ReadAnsiText(pDataObj, (CLIPFORMAT)::RegisterClipboardFormatW(kUrlFormatName));
    if (text.IsEmpty()) {
        text = ReadAnsiText(pDataObj, CF_TEXT);
        const int lineFeed = text.Find('\n');
        if (lineFeed >= 0)
            text = text.Left(lineFeed);
        text.Remove('\r');
    }
    return CString(text);
}

STDMETHODIMP CTabBrowserWnd::Drop(IDataObject* pDataObj, DWORD, POINTL pt, DWORD* pdwEffect)
{
    if (pdwEffect != NULL && (*pdwEffect & DROPEFFECT_LINK) && pDataObj != NULL) {
        const CString strUrl = ReadDroppedUrl(pDataObj);
        if (!strUrl.IsEmpty() && ::PathIsURLW(strUrl)) {
            TCHITTESTINFO hit = {};
            hit.pt.x = pt.x;
            hit.pt.y = pt.y;
            ::ScreenToClient(GetTabCtrl().m_hWnd, &hit.pt);
            const int index = (int)GetTabCtrl().SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hit);
            if (index >= 0) {
                SelectTab(index);
                CComPtr<IWebBrowser2> spBrowser;
                CBrowserWnd* pTab = GetActiveBrowser();
                if (pTab != NULL && SUCCEEDED(pTab->GetWebBrowser(&spBrowser)) && spBrowser) {
                    CComBSTR bstrUrl(strUrl);
                    CComVariant empty;
                    spBrowser->Navigate(bstrUrl, &empty, &empty, &empty, &empty);
                }
            } else {
                const int selection = (int)GetTabCtrl().SendMessage(PVTCM_GETCURSEL);
                SelectTab(InsertTab((UINT)(selection + 1), strUrl, &GUID_NULL));
            }
        }
    }
    m_spDragData.Release();
    return S_OK;
}
