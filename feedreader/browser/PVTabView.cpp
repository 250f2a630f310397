/*
 * Ties tabs to page windows and keeps the active page placed under the rebar. Adding, moving,
 * closing and switching all go through ShowPage, which hides the former page, selects the tab,
 * shows and places the new page, rebuilds the tab menu and notifies the parent. The tab control
 * holds the page pointers and their order, so counts and pages are read from it each time;
 * m_nActive and m_hWndActivePage only record what was last shown. While the tab control has no
 * window, the view counts as having no pages.
 */
#include "PVTabView.h"

#include <cwchar>

#include "BrowserTabPage.h"

HWND CPVTabView::TabCtrl() const { return m_bar.IsWindow() ? m_bar.GetTabCtrl().m_hWnd : NULL; }

LRESULT CPVTabView::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1) return -1;
    if (!CreateSimpleReBar(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT | RBS_AUTOSIZE |
                               CCS_NODIVIDER,
                           ATL_IDW_TOOLBAR))
    {
        // Read at once, before another call can change it. The view carries on without a rebar,
        // and the bar then becomes its direct child.
        DWORD dwError = ::GetLastError();
        WCHAR szCaption[32] = {};
        ::swprintf(szCaption, _countof(szCaption), L"LE:0x%08x\n", (unsigned)dwError);
        CString strText;
        strText.LoadString(IDS_REBAR_FAILED);
        MessageBox(strText, szCaption);
    }

    m_bar.SetOwnerView(this);
    m_bar.Create(m_hWndToolBar != NULL ? m_hWndToolBar : m_hWnd, CRect(0, 0, 0, 0), NULL,
                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                     CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                 0, IDC_PVTAB_BAR);
    if (m_bar.IsWindow())
    {
        // The bar's own buttons (clip, close tab) are the pane's commands.
        m_bar.SendMessage(TB_SETPARENT, (WPARAM)GetParent(), 0);
        if (m_hWndToolBar != NULL)
        {
            SIZE size = {};
            m_bar.SendMessage(TB_GETMAXSIZE, 0, (LPARAM)&size);
            REBARBANDINFOW rbbi = {};
            rbbi.cbSize = sizeof(rbbi);
            rbbi.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_IDEALSIZE;
            rbbi.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER | RBBS_USECHEVRON;
            rbbi.hwndChild = m_bar.m_hWnd;
            rbbi.cxMinChild = 240;
            // Equal minimum, current and maximum heights fix the band vertically. It becomes band
            // 0, the one whose height the bar's Layout adjusts later.
            rbbi.cyMinChild = size.cy;
            rbbi.cyChild = size.cy;
            rbbi.cyMaxChild = size.cy;
            rbbi.cyIntegral = size.cy;
            rbbi.cx = size.cx;
            rbbi.cxIdeal = size.cx;
            ::SendMessage(m_hWndToolBar, RB_INSERTBANDW, (WPARAM)-1, (LPARAM)&rbbi);
        }
    }
    return lRet;
}

LRESULT CPVTabView::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    // Destroying the rebar takes the bar inside it along, so the test below finds a window only
    // when there was no rebar.
    if (m_hWndToolBar != NULL)
    {
        ::DestroyWindow(m_hWndToolBar);
        m_hWndToolBar = NULL;
    }
    if (m_bar.IsWindow()) m_bar.DestroyWindow();
    m_nActive = -1;
    m_hWndActivePage = NULL;
    return 0;
}

LRESULT CPVTabView::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // The frame's own layout, reached because bHandled is FALSE, moves the rebar but not the page,
    // since the page isn't registered as m_hWndClient.
    PlacePage();
    bHandled = FALSE;
    return 0;
}

LRESULT CPVTabView::OnPaint(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Fills the update region with the button colour. GetDC is used instead of BeginPaint so that
    // the region stays invalid for the default painting, which follows because bHandled is FALSE.
    HRGN hRgn = ::CreateRectRgn(0, 0, 0, 0);
    if (hRgn != NULL)
    {
        if (::GetUpdateRgn(m_hWnd, hRgn, FALSE) > NULLREGION)
        {
            HDC hDC = GetDC();
            ::FillRgn(hDC, hRgn, ::GetSysColorBrush(COLOR_BTNFACE));
            ReleaseDC(hDC);
        }
        ::DeleteObject(hRgn);
    }
    bHandled = FALSE;
    return 0;
}

void CPVTabView::PlacePage()
{
    HWND hPage = GetPageWindow(m_nActive);
    if (hPage == NULL || !::IsWindow(hPage)) return;
    CRect rcClient;
    GetClientRect(&rcClient);
    CRect rcBar;
    if (m_hWndToolBar != NULL)
    {
        ::GetWindowRect(m_hWndToolBar, &rcBar);
        ScreenToClient(&rcBar);
    }
    // Zero without a rebar, so the page fills the client area. With a client area of 800 by 600
    // and a rebar 28 high, the page starts at 28 and is 572 high.
    int y = rcBar.Height();
    ::SetWindowPos(hPage, m_hWndToolBar != NULL ? m_hWndToolBar : HWND_TOP, rcBar.left, y, rcClient.Width(),
                   rcClient.Height() - y, SWP_NOACTIVATE);
}

int CPVTabView::GetPageCount() const
{
    HWND hTab = TabCtrl();
    return hTab != NULL ? (int)::SendMessage(hTab, PVTCM_GETITEMCOUNT, 0, 0) : 0;
}

CBrowserTabPage* CPVTabView::GetPage(int nIndex) const
{
    HWND hTab = TabCtrl();
    if (!IsWindow() || hTab == NULL) return nullptr;
    TCITEMW item = {};
    item.mask = TCIF_PARAM;
    if (!::SendMessage(hTab, PVTCM_GETITEM, nIndex, (LPARAM)&item)) return nullptr;
    return reinterpret_cast<CBrowserTabPage*>(item.lParam);
}

// Asks the control for its selection instead of using m_nActive; the two can differ until ShowPage
// has run for a new selection.
CBrowserTabPage* CPVTabView::GetActivePage() const
{
    HWND hTab = TabCtrl();
    if (hTab == NULL) return nullptr;
    int nCur = (int)::SendMessage(hTab, PVTCM_GETCURSEL, 0, 0);
    return nCur >= 0 ? GetPage(nCur) : nullptr;
}

HWND CPVTabView::GetPageWindow(int nIndex) const
{
    CBrowserTabPage* pPage = GetPage(nIndex);
    return pPage != nullptr ? pPage->m_hWnd : NULL;
}

CString CPVTabView::GetPageTitle(int nIndex) const
{
    HWND hTab = TabCtrl();
    if (hTab == NULL) return CString();
    WCHAR szText[kTitleBuffer] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = szText;
    item.cchTextMax = kTitleBuffer;
    if (!::SendMessage(hTab, PVTCM_GETITEM, nIndex, (LPARAM)&item)) return CString();
    return CString(szText);
}

int CPVTabView::AddPage(int nIndex, CBrowserTabPage* pPage)
{
    HWND hTab = TabCtrl();
    if (hTab == NULL) return -1;
    int nImage = -2;
    HIMAGELIST hIcons = (HIMAGELIST)::SendMessage(hTab, PVTCM_GETIMAGELIST, 0, 0);
    HICON hIcon = (HICON)::LoadImageW(ATL::_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDI_TAB_PAGE),
                                      IMAGE_ICON, 16, 16, 0);
    // The list keeps its own copy, so the icon, loaded without LR_SHARED, has to be destroyed
    // afterwards.
    if (hIcons != NULL) nImage = ::ImageList_ReplaceIcon(hIcons, -1, hIcon);
    if (hIcon != NULL) ::DestroyIcon(hIcon);

    CString strLoading;
    strLoading.LoadString(IDS_NOW_LOADING);
    TCITEMW item = {};
    item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(strLoading));
    item.iImage = nImage;
    // GetPage returns this pointer as it is, so the page must live as long as its tab.
    item.lParam = reinterpret_cast<LPARAM>(pPage);
    int nAt = (int)::SendMessage(hTab, PVTCM_INSERTITEM, nIndex, (LPARAM)&item);
    if (nAt < 0) return nAt;
    ShowPage(nAt);
    NotifyActivated(nAt);
    return nAt;
}

void CPVTabView::ShowPage(int nIndex)
{
    HWND hTab = TabCtrl();
    if (hTab == NULL || !IsValidIndex(nIndex)) return;
    // Hidden by its window, not its index: a move may have given the active index to another tab.
    if (m_hWndActivePage != NULL && ::IsWindow(m_hWndActivePage)) ::ShowWindow(m_hWndActivePage, SW_HIDE);
    m_nActive = nIndex;
    // Setting the selection may come back through the bar's OnTabSelChange. Comparing first ends
    // that round, and m_nActive is already up to date by then.
    if ((int)::SendMessage(hTab, PVTCM_GETCURSEL, 0, 0) != nIndex) ::SendMessage(hTab, PVTCM_SETCURSEL, nIndex, 1);
    HWND hPage = GetPageWindow(nIndex);
    m_hWndActivePage = hPage;
    if (hPage != NULL && ::IsWindow(hPage))
    {
        ::ShowWindow(hPage, SW_SHOWNORMAL);
        PlacePage();
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        if (::GetFocus() != m_bar.m_hWnd) ::SetFocus(hPage);
    }
    RebuildTabList();
    NotifyActivated(nIndex);
}

void CPVTabView::MovePage(int nIndex, int nOffset)
{
    int nCount = GetPageCount();
    if (nIndex < 0 || nIndex >= nCount || nOffset == 0) return;
    // Of 5 tabs, moving tab 3 by 4 gives 7 and shows 4; moving tab 1 by -3 gives -2 and shows 0.
    // The control receives the unlimited offset, so its own move has to stop at the same ends for
    // the index to match.
    int nTarget = nIndex + nOffset;
    if (nTarget > nCount - 1) nTarget = nCount - 1;
    if (nTarget < 0) nTarget = 0;
    ::SendMessage(TabCtrl(), PVTCM_MOVEITEM, nIndex, nOffset);
    ShowPage(nTarget);
    NotifyActivated(m_nActive);
}

void CPVTabView::ClosePage(int nIndex)
{
    int nCount = GetPageCount();
    // The last tab stays.
    if (nCount <= 1 || nIndex < 0 || nIndex >= nCount) return;
    // Both are read before the deletion, since the item data goes with the tab.
    CBrowserTabPage* pPage = GetPage(nIndex);
    HWND hPage = pPage != nullptr ? pPage->m_hWnd : NULL;
    ::SendMessage(TabCtrl(), PVTCM_DELETEITEM, nIndex, 0);
    int nWasActive = m_nActive;
    m_nActive = -1;
    if (hPage == m_hWndActivePage) m_hWndActivePage = NULL;
    // Tabs behind the closed one have moved down by one. Closing active tab 3 shows 2, and closing
    // active tab 0 shows the new 0. With tab 4 active, closing 1 keeps the same page at 3, and
    // closing 6 leaves it at 4.
    int nShow;
    if (nIndex == nWasActive || nWasActive < 0)
        nShow = nIndex > 0 ? nIndex - 1 : 0;
    else
        nShow = nWasActive > nIndex ? nWasActive - 1 : nWasActive;
    ShowPage(nShow);
    m_bar.GetTabCtrl().Relayout();
    NotifyActivated(m_nActive);
    // The page goes last, once another one is on screen. An owner removes it; without one only its
    // window is destroyed. pPage must not be used after this.
    if (m_pOwner != nullptr && pPage != nullptr)
        m_pOwner->RemovePage(pPage);
    else if (hPage != NULL && ::IsWindow(hPage))
        ::DestroyWindow(hPage);
}

// A null title becomes an empty one. False means that the text couldn't be copied; with no tab
// control the answer is true.
bool CPVTabView::SetPageTitle(int nIndex, LPCWSTR lpszTitle)
{
    HWND hTab = TabCtrl();
    if (hTab == NULL) return true;
    CString strTitle;
    try
    {
        strTitle = lpszTitle != NULL ? lpszTitle : L"";
    }
    catch (...)
    {
        return false;
    }
    TCITEMW item = {};
    item.mask = TCIF_TEXT | TCIF_STATE;
    item.dwState = 8;
    item.dwStateMask = 8;
    item.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(strTitle));
    ::SendMessage(hTab, PVTCM_SETITEM, nIndex, (LPARAM)&item);
    RebuildTabList();
    return true;
}

void CPVTabView::SetTabListMenu(HMENU hMenu)
{
    m_hTabListMenu = hMenu;
    RebuildTabList();
}

// The tab entries must come last in the menu: everything from the first id between 0xFF00 and
// 0xFFFE onward is deleted and written again. The separator in front survives, so the next pass
// finds it and adds no second one.
void CPVTabView::RebuildTabList()
{
    HMENU hMenu = m_hTabListMenu;
    if (hMenu == NULL || !::IsMenu(hMenu)) return;
    int nItems = ::GetMenuItemCount(hMenu);
    int nPos = nItems;
    for (int i = 0; i < nItems; ++i)
    {
        UINT id = ::GetMenuItemID(hMenu, i);
        if (id >= kFirstTabCommand && id <= kLastTabCommand)
        {
            nPos = i;
            break;
        }
    }
    while (::GetMenuItemCount(hMenu) > nPos) ::DeleteMenu(hMenu, nPos, MF_BYPOSITION);

    int nTabs = GetPageCount();
    if (nTabs > 0 && nPos > 0)
    {
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_FTYPE;
        if (::GetMenuItemInfoW(hMenu, nPos - 1, TRUE, &mii) && !(mii.fType & MFT_SEPARATOR))
        {
            ::AppendMenuW(hMenu, MF_SEPARATOR, 0, NULL);
            ++nPos;
        }
    }
    int nListed = nTabs < kMaxListedTabs ? nTabs : (int)kMaxListedTabs;
    for (int k = 0; k < nListed; ++k)
    {
        CString strTitle = GetPageTitle(k);
        // A title of exactly 20 characters also gets the dots. The longest text is 26 characters,
        // 3 for number and space, 20 of title and 3 dots, and kMenuTextMax adds the terminator.
        bool bCut = strTitle.GetLength() >= kTitleCut;
        if (bCut) strTitle = strTitle.Left(kTitleCut);
        LPCWSTR pszFormat = k < 9 ? (bCut ? L"&%i %s..." : L"&%i %s") : (bCut ? L"%i %s..." : L"%i %s");
        WCHAR szText[kMenuTextMax] = {};
        ::_snwprintf(szText, kMenuTextMax - 1, pszFormat, k + 1, static_cast<LPCWSTR>(strTitle));
        // _snwprintf writes no terminator when the text fills all 26 places.
        szText[kMenuTextMax - 1] = L'\0';
        ::AppendMenuW(hMenu, MF_STRING, kFirstTabCommand + k, szText);
    }
    if (nListed > 0 && m_nActive >= 0)
        ::CheckMenuRadioItem(hMenu, nPos, nPos + nListed, nPos + m_nActive, MF_BYPOSITION);
    if (nTabs == 0)
    {
        int nLast = ::GetMenuItemCount(hMenu) - 1;
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_FTYPE;
        if (nLast >= 0 && ::GetMenuItemInfoW(hMenu, nLast, TRUE, &mii) && (mii.fType & MFT_SEPARATOR))
            ::DeleteMenu(hMenu, nLast, MF_BYPOSITION);
    }
}

// ShowPage sends this and so do several of its callers, so the parent can get the same index twice
// for one switch and has to accept that. SendMessage returns only after the parent has dealt with
// it.
void CPVTabView::NotifyActivated(int nIndex)
{
    HWND hParent = GetParent();
    if (hParent == NULL) return;
    NMHDR nmh = {};
    nmh.hwndFrom = m_hWnd;
    nmh.idFrom = (UINT_PTR)(INT_PTR)nIndex;
    nmh.code = PVTVN_PAGEACTIVATED;
    ::SendMessage(hParent, WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&nmh);
}

// With 3 pages, the next after 2 is 0 and the one before 0 is 2. With no pages the result is 0 or
// -1, which ShowPage rejects.
int CPVTabView::NeighbourIndex(bool bNext) const
{
    int nCount = GetPageCount();
    if (m_nActive < 0 || m_nActive >= nCount) return bNext ? 0 : nCount - 1;
    if (bNext) return m_nActive + 1 < nCount ? m_nActive + 1 : 0;
    return m_nActive > 0 ? m_nActive - 1 : nCount - 1;
}

LRESULT CPVTabView::OnSwitchTab(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (GetPageCount() < 2) return 0;
    ShowPage(NeighbourIndex(wParam == 1));
    NotifyActivated(m_nActive);
    return 0;
}

LRESULT CPVTabView::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HWND hTab = TabCtrl();
    if (hTab == NULL) return 0;
    // Signed coordinates matter on monitors left of or above the main one. A request from the
    // keyboard carries -1, -1, which normally hits no tab and is dropped below.
    POINT ptScreen = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    TCHITTESTINFO hti = {};
    hti.pt = ptScreen;
    ::ScreenToClient(hTab, &hti.pt);
    int nTab = (int)::SendMessage(hTab, PVTCM_HITTEST, 0, (LPARAM)&hti);
    if (nTab < 0) return 0;
    HWND hParent = GetParent();
    if (hParent == NULL) return 0;
    NMPVTVTABCONTEXTMENU nm = {};
    nm.hdr.hwndFrom = m_hWnd;
    nm.hdr.idFrom = (UINT_PTR)nTab;
    nm.hdr.code = PVTVN_TABCONTEXTMENU;
    nm.pt = ptScreen;
    ::SendMessage(hParent, WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&nm);
    return 0;
}

LRESULT CPVTabView::OnRowsChanged(int, LPNMHDR, BOOL&)
{
    // The bar forwards this after setting the new band height, so PlacePage measures the adjusted
    // rebar.
    PlacePage();
    return 0;
}

LRESULT CPVTabView::OnRClickEmpty(int, LPNMHDR, BOOL&)
{
    if (m_pOwner != nullptr) m_pOwner->OpenHomeTab();
    return 0;
}

void CPVTabView::SetBrowser(IWebBrowser2* pBrowser) { m_bar.SetBrowser(pBrowser); }

// TB_SETSTATE replaces the whole state, so nState has to include TBSTATE_ENABLED for a button that
// is to stay usable.
void CPVTabView::SetBarButtonState(int nState, int idCommand)
{
    if (m_bar.IsWindow()) m_bar.SendMessage(TB_SETSTATE, idCommand, MAKELONG(nState, 0));
}

// The result -1 stands for a missing bar as well as a missing button.
int CPVTabView::GetBarButtonState(int idCommand) const
{
    return m_bar.IsWindow() ? (int)::SendMessage(m_bar.m_hWnd, TB_GETSTATE, idCommand, 0) : -1;
}

void CPVTabView::SetClipButtonImage(int nImage)
{
    if (!m_bar.IsWindow()) return;
    TBBUTTONINFOW tbi = {};
    tbi.cbSize = sizeof(tbi);
    tbi.dwMask = TBIF_IMAGE;
    // The low word is the icon's position in the bar's kImages2, the high word the number of that
    // list.
    tbi.iImage = MAKELONG(nImage, 2);
    m_bar.SendMessage(TB_SETBUTTONINFOW, IDC_PVTAB_CLIP, (LPARAM)&tbi);
}

void CPVTabView::SetFixedTabWidth(bool bFixed)
{
    if (m_bar.IsWindow()) m_bar.SetFixedTabWidth(bFixed);
}

void CPVTabView::SetFrame(IBrowserPaneFrame* pFrame)
{
    m_pFrame = pFrame;
    m_bar.SetFrame(pFrame);
}

void CPVTabView::SetOption(CPluginOption* pOption)
{
    m_pOption = pOption;
    m_bar.SetOption(pOption);
}
