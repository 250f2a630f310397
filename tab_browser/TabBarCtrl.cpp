#include "TabBarCtrl.h"

#include "TabBrowserWnd.h"
#include "resource.h"

CTabBarCtrl::CTabBarCtrl() : m_tabHook(this, TabCtrlId), m_pContainer(NULL)
{
}

CTabBarCtrl::~CTabBarCtrl()
{
    SetBrowser(NULL);
}

LRESULT CTabBarCtrl::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1)
        return -1;
    SetButtonStructSize();
    SetExtendedStyle(GetExtendedStyle() | TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
    SetBitmapSize(16, 16);
    // The tab control takes the place of one button, so the bar's layout gives it its room.
    TBBUTTON placeholder = {};
    placeholder.iBitmap = I_IMAGENONE;
    placeholder.idCommand = TabCtrlId;
    placeholder.fsState = TBSTATE_INDETERMINATE;
    placeholder.fsStyle = BTNS_BUTTON;
    AddButtons(1, &placeholder);

    RECT rc = { 0, 0, 0, 0 };
    m_tabCtrl.Create(m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, (UINT)TabCtrlId);
    if (m_tabCtrl.m_hWnd != NULL) {
        m_tabHook.SubclassWindow(m_tabCtrl.m_hWnd);
        HIMAGELIST hIcons = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 8);
        m_tabCtrl.SendMessage(PVTCM_SETIMAGELIST, 0, (LPARAM)hIcons);
        HIMAGELIST hButtons = ::ImageList_LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDB_TABBUTTONS),
                                                     12, 0, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
        m_tabCtrl.SendMessage(PVTCM_SETBUTTONIMAGELIST, 0, (LPARAM)hButtons);
        // The previous and next entry of a group tab.
        PVTCBUTTON buttons[2] = { { 1, 0, 0, 0 }, { 3, 1, 1, 0 } };
        m_tabCtrl.SendMessage(PVTCM_ADDBUTTONS, 2, (LPARAM)buttons);
    }
    return lRet;
}

LRESULT CTabBarCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_tabHook.m_hWnd != NULL)
        m_tabHook.UnsubclassWindow();
    if (m_tabCtrl.m_hWnd != NULL) {
        HIMAGELIST hIcons = (HIMAGELIST)m_tabCtrl.SendMessage(PVTCM_SETIMAGELIST, 0, 0);
        HIMAGELIST hButtons = (HIMAGELIST)m_tabCtrl.SendMessage(PVTCM_SETBUTTONIMAGELIST, 0, 0);
        m_tabCtrl.DestroyWindow();
        if (hIcons != NULL)
            ::ImageList_Destroy(hIcons);
        if (hButtons != NULL)
            ::ImageList_Destroy(hButtons);
    }
    bHandled = FALSE;
    return 0;
}

void CTabBarCtrl::SetBrowser(IWebBrowser2* pBrowser)
{
    m_spBrowser = pBrowser;
}

LRESULT CTabBarCtrl::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    Layout(LOWORD(lParam));
    return 0;
}

void CTabBarCtrl::Layout(int cx)
{
    const int count = GetButtonCount();
    if (count <= 0 || m_tabCtrl.m_hWnd == NULL)
        return;
    RECT rcLast = {};
    GetItemRect(count - 1, &rcLast);
    TBBUTTONINFOW info = { sizeof info, TBIF_SIZE };
    GetButtonInfo(TabCtrlId, &info);
    int width = cx - (rcLast.right - info.cx);
    if (width < MinimumTabCtrlWidth)
        width = MinimumTabCtrlWidth;
    info.dwMask = TBIF_SIZE;
    info.cx = (WORD)width;
    SetButtonInfo(TabCtrlId, &info);

    RECT rcTabs = {};
    m_tabCtrl.GetWindowRect(&rcTabs);
    const int tabHeight = rcTabs.bottom - rcTabs.top;
    GetItemRect(count - 1, &rcLast);
    const int height = rcLast.bottom > tabHeight ? rcLast.bottom : tabHeight;
    // The band follows the rows of the tab control.
    HWND hReBar = GetParent();
    WCHAR szClass[32] = L"";
    ::GetClassNameW(hReBar, szClass, _countof(szClass));
    if (::lstrcmpiW(szClass, REBARCLASSNAMEW) == 0) {
        REBARBANDINFOW band = { sizeof band, RBBIM_CHILDSIZE };
        if (::SendMessageW(hReBar, RB_GETBANDINFOW, 0, (LPARAM)&band)) {
            band.cyMinChild = band.cyChild = band.cyMaxChild = height;
            band.cyIntegral = height;
            ::SendMessageW(hReBar, RB_SETBANDINFOW, 0, (LPARAM)&band);
        }
    }
    RECT rcPlace = {};
    GetRect(TabCtrlId, &rcPlace);
    m_tabCtrl.SetWindowPos(NULL, rcPlace.left, rcPlace.top, rcPlace.right - rcPlace.left, tabHeight,
                           SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CTabBarCtrl::OnTabSelChange(int, LPNMHDR, BOOL&)
{
    if (m_pContainer != NULL)
        m_pContainer->SelectTab((int)m_tabCtrl.SendMessage(PVTCM_GETCURSEL));
    return 0;
}

LRESULT CTabBarCtrl::OnTabItemMoved(int, LPNMHDR pnmh, BOOL&)
{
    const NMPVTCITEMMOVED* pMoved = reinterpret_cast<const NMPVTCITEMMOVED*>(pnmh);
    if (m_pContainer != NULL && pMoved->iFrom >= 0)
        m_pContainer->MoveTab((UINT)pMoved->iFrom, pMoved->iTo - pMoved->iFrom);
    return 0;
}

LRESULT CTabBarCtrl::OnTabRowsChanged(int, LPNMHDR, BOOL&)
{
    RECT rc = {};
    GetClientRect(&rc);
    Layout(rc.right - rc.left);
    return 0;
}

LRESULT CTabBarCtrl::OnTabCloseItem(int, LPNMHDR pnmh, BOOL&)
{
    const NMPVTCCLOSEITEM* pClose = reinterpret_cast<const NMPVTCCLOSEITEM*>(pnmh);
    if (m_pContainer != NULL && pClose->iItem >= 0)
        m_pContainer->CloseTab((UINT)pClose->iItem);
    return 0;
}

LRESULT CTabBarCtrl::OnTabGetItemColor(int, LPNMHDR pnmh, BOOL&)
{
    NMPVTCGETITEMCOLOR* pColor = reinterpret_cast<NMPVTCGETITEMCOLOR*>(pnmh);
    if (m_pContainer == NULL)
        return 0;
    CBrowserWnd* pTab = reinterpret_cast<CBrowserWnd*>(pColor->lParam);
    if (m_pContainer->IsUnseenTab(pTab)) {
        pColor->nResult = 1;
        return 0;
    }
    // The further back in use, the darker the tab: the most recent one keeps its plain face.
    const int n = m_pContainer->GetRecentIndex(pTab);
    pColor->nResult = n >= 1 ? n + 1 : n;
    return 0;
}

LRESULT CTabBarCtrl::OnTabMiddleClick(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_pContainer == NULL)
        return 0;
    TCHITTESTINFO hit = {};
    hit.pt.x = (short)LOWORD(lParam);
    hit.pt.y = (short)HIWORD(lParam);
    const int index = (int)m_tabCtrl.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hit);
    if (index >= 0)
        m_pContainer->CloseTab((UINT)index);
    return 0;
}
