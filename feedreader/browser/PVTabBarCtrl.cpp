/*
 * Builds the bar by superclassing the common tool bar and laying child windows over two blank
 * buttons, which reserve the room for the tab control and the search box. OnCreate makes the image
 * lists, buttons, children and tool tip, then runs the first Layout; later changes of width or tab
 * rows run it again. The tab control's notifications become calls on the view, which sends its own
 * messages back to the same control. The frame, option and view pointers are borrowed.
 */
#include "PVTabBarCtrl.h"

#include <atlapp.h>

#include "BrowserPaneFrame.h"
#include "PVTabView.h"
#include "PluginOption.h"

namespace {

// The icons of the bar's two image lists: list 1 the close button's, list 2 the clip button's.
const UINT kImages1[] = {251, 283};
const UINT kImages2[] = {287, 291, 290};

HIMAGELIST MakeImageList(HINSTANCE hInst, const UINT* pIds, int nCount)
{
    HIMAGELIST hList = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, nCount, 0);
    if (hList == NULL) return NULL;
    for (int i = 0; i < nCount; ++i)
    {
        // LR_SHARED leaves the icon with the system, so it isn't destroyed once the list has its
        // copy. Index -1 appends, which keeps the order of pIds.
        HICON hIcon = (HICON)::LoadImageW(hInst, MAKEINTRESOURCEW(pIds[i]), IMAGE_ICON, 16, 16, LR_SHARED);
        ::ImageList_ReplaceIcon(hList, -1, hIcon);
    }
    return hList;
}

} // namespace

// A tool bar doesn't destroy the image lists it is given, so they are released here.
CPVTabBarCtrl::~CPVTabBarCtrl()
{
    if (m_hImages1 != NULL) ::ImageList_Destroy(m_hImages1);
    if (m_hImages2 != NULL) ::ImageList_Destroy(m_hImages2);
}

void CPVTabBarCtrl::SetFrame(IBrowserPaneFrame* pFrame)
{
    m_pFrame = pFrame;
    m_search.SetFrame(pFrame);
}

void CPVTabBarCtrl::SetOption(CPluginOption* pOption)
{
    m_pOption = pOption;
    m_search.SetOption(pOption);
}

void CPVTabBarCtrl::SetBrowser(IWebBrowser2* pBrowser) { m_search.SetBrowser(pBrowser); }

int CPVTabBarCtrl::GetItemCount() const
{
    return m_tab.IsWindow() ? (int)::SendMessage(m_tab.m_hWnd, PVTCM_GETITEMCOUNT, 0, 0) : 0;
}

void CPVTabBarCtrl::SetFixedTabWidth(bool bFixed)
{
    if (m_tab.IsWindow()) m_tab.SendMessage(PVTCM_SETFIXEDWIDTH, bFixed ? 1 : 0, kFixedTabWidth);
}

LRESULT CPVTabBarCtrl::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The tool bar class has to handle WM_CREATE first, because the messages below need its own
    // data in place.
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1) return -1;
    ModifyStyle(0, TBSTYLE_TOOLTIPS);
    // Several image lists in one tool bar need version 5; the high word of iBitmap then selects
    // the list.
    SendMessage(CCM_SETVERSION, 5, 0);
    DWORD dwEx = (DWORD)SendMessage(TB_GETEXTENDEDSTYLE, 0, 0);
    SendMessage(TB_SETEXTENDEDSTYLE, 0, dwEx | TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);

    m_hImages2 = MakeImageList(WTL::ModuleHelper::GetResourceInstance(), kImages2, _countof(kImages2));
    m_hImages1 = MakeImageList(ATL::_AtlBaseModule.GetModuleInstance(), kImages1, _countof(kImages1));
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessage(TB_SETIMAGELIST, 1, (LPARAM)m_hImages1);
    SendMessage(TB_SETIMAGELIST, 2, (LPARAM)m_hImages2);
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(16, 16));

    TBBUTTON buttons[5] = {};
    buttons[0].iBitmap = MAKELONG(0, 2);
    buttons[0].idCommand = IDC_PVTAB_CLIP;
    buttons[0].fsState = TBSTATE_ENABLED;
    buttons[0].fsStyle = BTNS_CHECK | BTNS_DROPDOWN;
    // Without TBSTATE_ENABLED this blank button can't be pressed. Layout sets its width and puts
    // the tab control over it, and treats the search box's button the same way.
    buttons[1].iBitmap = I_IMAGENONE;
    buttons[1].idCommand = IDC_PVTAB_TABCTRL;
    buttons[1].fsState = TBSTATE_INDETERMINATE;
    buttons[2].iBitmap = MAKELONG(0, 1);
    buttons[2].idCommand = ID_PVTAB_CLOSETAB;
    buttons[2].fsState = TBSTATE_ENABLED;
    buttons[3].fsStyle = BTNS_SEP;
    buttons[4].iBitmap = I_IMAGENONE;
    buttons[4].idCommand = IDC_SEARCH_BOX;
    buttons[4].fsState = TBSTATE_INDETERMINATE;
    SendMessage(TB_ADDBUTTONSW, _countof(buttons), (LPARAM)buttons);

    m_tab.Create(m_hWnd, CRect(0, 0, 0, 0), NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                 IDC_PVTAB_TABCTRL);
    // Returning -1 cancels the bar's creation. A missing search box or tool tip is tolerated by
    // the tests below.
    if (!m_tab.IsWindow()) return -1;
    HIMAGELIST hTabIcons = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 8);
    HIMAGELIST hOld = (HIMAGELIST)m_tab.SendMessage(PVTCM_SETIMAGELIST, 0, (LPARAM)hTabIcons);
    if (hOld != NULL) ::ImageList_Destroy(hOld);

    m_search.Create(m_hWnd, CRect(0, 0, 0, 0), NULL,
                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                        CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                    0, IDC_SEARCH_TOOLBAR);
    if (m_search.IsWindow())
    {
        DWORD dwSearchEx = (DWORD)m_search.SendMessage(TB_GETEXTENDEDSTYLE, 0, 0);
        m_search.SendMessage(TB_SETEXTENDEDSTYLE, 0,
                             dwSearchEx | TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
        m_search.UpdateSiteIcon();
    }

    m_tip.Attach(::CreateWindowExW(0, TOOLTIPS_CLASSW, NULL, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, NULL,
                                   ATL::_AtlBaseModule.GetModuleInstance(), NULL));
    if (m_tip.IsWindow())
    {
        m_tip.SendMessage(TTM_ACTIVATE, TRUE, 0);
        TTTOOLINFOW ti = {};
        ti.cbSize = sizeof(ti);
        // The whole tab control is one tool, named by its window handle. Its text is requested
        // from ti.hwnd, this bar, and so reaches OnToolTipText.
        ti.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
        ti.hwnd = m_hWnd;
        ti.uId = (UINT_PTR)m_tab.m_hWnd;
        ti.lpszText = LPSTR_TEXTCALLBACKW;
        m_tip.SendMessage(TTM_ADDTOOLW, 0, (LPARAM)&ti);
    }

    // The view creates the bar with an empty rectangle, so this pass normally starts from width 0.
    // The tab share is then below its minimum, and the two widths start at 100 and 200.
    CRect rc;
    GetClientRect(&rc);
    Layout(rc.Width());
    return lRet;
}

LRESULT CPVTabBarCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_tip.IsWindow()) m_tip.DestroyWindow();
    m_tip.m_hWnd = NULL;
    if (m_search.IsWindow()) m_search.DestroyWindow();
    if (m_tab.IsWindow())
    {
        // The list is taken out before the window goes and destroyed after it, so the control
        // can't use a dead handle.
        HIMAGELIST hTabIcons = (HIMAGELIST)m_tab.SendMessage(PVTCM_SETIMAGELIST, 0, 0);
        m_tab.DestroyWindow();
        if (hTabIcons != NULL) ::ImageList_Destroy(hTabIcons);
    }
    return 0;
}

LRESULT CPVTabBarCtrl::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    Layout(GET_X_LPARAM(lParam));
    return 0;
}

int CPVTabBarCtrl::ButtonWidth(int idCommand)
{
    CRect rc;
    if (!SendMessage(TB_GETRECT, idCommand, (LPARAM)&rc)) return 0;
    return rc.Width();
}

void CPVTabBarCtrl::SetButtonWidth(int idCommand, int cx)
{
    TBBUTTONINFOW tbi = {};
    tbi.cbSize = sizeof(tbi);
    tbi.dwMask = TBIF_SIZE;
    tbi.cx = (WORD)cx;
    SendMessage(TB_SETBUTTONINFOW, idCommand, (LPARAM)&tbi);
}

// The search box keeps the width it has (200 from the first layout on); the tab control takes the
// rest, never less than 100, and the search box gives way only down to 200.
void CPVTabBarCtrl::Layout(int cxClient)
{
    if (!m_tab.IsWindow()) return;
    int nCount = (int)SendMessage(TB_BUTTONCOUNT, 0, 0);
    if (nCount <= 0) return;
    CRect rcLast;
    SendMessage(TB_GETITEMRECT, nCount - 1, (LPARAM)&rcLast);
    int cxTab = ButtonWidth(IDC_PVTAB_TABCTRL);
    int cxSearch = ButtonWidth(IDC_SEARCH_BOX);
    // The last button's right edge is the width of the whole row, so this leaves the fixed
    // buttons. If they take 60 and the search box 200, a client width of 800 leaves 740 available
    // and the tab control gets 540. At 340 only 280 is available: the tab share of 80 is raised to
    // 100, the search box's 180 to 200, and the row runs 20 past the edge.
    int cxOthers = rcLast.right - cxTab - cxSearch;
    int cxAvailable = cxClient - cxOthers;
    int cxNewTab = cxAvailable - cxSearch;
    int cxNewSearch = cxSearch;
    if (cxNewTab < kMinTabWidth)
    {
        cxNewTab = kMinTabWidth;
        cxNewSearch = cxAvailable - kMinTabWidth;
        if (cxNewSearch < kMinSearchWidth) cxNewSearch = kMinSearchWidth;
    }
    SetButtonWidth(IDC_PVTAB_TABCTRL, cxNewTab);
    SetButtonWidth(IDC_SEARCH_BOX, cxNewSearch);

    CRect rcTabWnd;
    m_tab.GetWindowRect(&rcTabWnd);
    SendMessage(TB_GETITEMRECT, nCount - 1, (LPARAM)&rcLast);
    int cyBand = rcTabWnd.Height() > rcLast.bottom ? rcTabWnd.Height() : rcLast.bottom;
    HWND hReBar = GetParent();
    if (hReBar != NULL)
    {
        REBARBANDINFOW rbbi = {};
        rbbi.cbSize = sizeof(rbbi);
        rbbi.fMask = RBBIM_CHILDSIZE;
        // While OnCreate runs the band isn't inserted yet, so the read fails and the step is
        // skipped. Reading first also preserves cxMinChild, which is written back under the same
        // flag.
        if (::SendMessage(hReBar, RB_GETBANDINFOW, 0, (LPARAM)&rbbi))
        {
            rbbi.cyMinChild = cyBand;
            rbbi.cyChild = cyBand;
            rbbi.cyMaxChild = cyBand;
            rbbi.cyIntegral = cyBand;
            ::SendMessage(hReBar, RB_SETBANDINFOW, 0, (LPARAM)&rbbi);
        }
    }

    CRect rcSearch;
    SendMessage(TB_GETRECT, IDC_SEARCH_BOX, (LPARAM)&rcSearch);
    if (m_search.IsWindow())
        m_search.SetWindowPos(NULL, rcSearch.left, rcSearch.top, rcSearch.Width(), rcSearch.Height(),
                              SWP_NOZORDER | SWP_NOACTIVATE);
    CRect rcTab;
    SendMessage(TB_GETRECT, IDC_PVTAB_TABCTRL, (LPARAM)&rcTab);
    // The width comes from the button, but the height stays the control's own, because its rows
    // may be taller than a button.
    m_tab.SetWindowPos(NULL, rcTab.left, rcTab.top, rcTab.Width(), rcTabWnd.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CPVTabBarCtrl::OnTabSelChange(int, LPNMHDR, BOOL&)
{
    // The control has already switched, so ShowPage finds the selection equal and doesn't set it
    // again.
    if (m_pView != nullptr) m_pView->ShowPage((int)m_tab.SendMessage(PVTCM_GETCURSEL, 0, 0));
    return 0;
}

LRESULT CPVTabBarCtrl::OnTabMoved(int, LPNMHDR pnmh, BOOL&)
{
    const NMPVTCITEMMOVED* pnm = reinterpret_cast<const NMPVTCITEMMOVED*>(pnmh);
    // MovePage takes a distance, not a target: from 4 to 1 becomes -3.
    if (m_pView != nullptr) m_pView->MovePage(pnm->iFrom, pnm->iTo - pnm->iFrom);
    return 0;
}

LRESULT CPVTabBarCtrl::OnTabRowsChanged(int idCtrl, LPNMHDR pnmh, BOOL&)
{
    CRect rc;
    GetClientRect(&rc);
    // The band gets its new height before the view hears of the change, because the view places
    // the page by the rebar's height.
    Layout(rc.Width());
    if (m_pView != nullptr && m_pView->IsWindow()) m_pView->SendMessage(WM_NOTIFY, idCtrl, (LPARAM)pnmh);
    return 0;
}

LRESULT CPVTabBarCtrl::OnTabClose(int, LPNMHDR pnmh, BOOL&)
{
    const NMPVTCCLOSEITEM* pnm = reinterpret_cast<const NMPVTCCLOSEITEM*>(pnmh);
    if (m_pView != nullptr) m_pView->ClosePage(pnm->iItem);
    return 0;
}

LRESULT CPVTabBarCtrl::OnTabRClickEmpty(int idCtrl, LPNMHDR pnmh, BOOL&)
{
    HWND hParent = GetParent();
    return hParent != NULL ? ::SendMessage(hParent, WM_NOTIFY, idCtrl, (LPARAM)pnmh) : 0;
}

LRESULT CPVTabBarCtrl::OnToolTipText(int, LPNMHDR pnmh, BOOL&)
{
    NMTTDISPINFOW* pdi = reinterpret_cast<NMTTDISPINFOW*>(pnmh);
    UINT nString = 0;
    // With TTF_IDISHWND idFrom is a window handle, otherwise a command id, so the flag is tested
    // first. A negative hit test means the mouse is beside the tabs; over a tab the text is left
    // as it is.
    if ((pdi->uFlags & TTF_IDISHWND) != 0 && (HWND)pnmh->idFrom == m_tab.m_hWnd)
    {
        POINT pt = {};
        ::GetCursorPos(&pt);
        m_tab.ScreenToClient(&pt);
        TCHITTESTINFO hti = {};
        hti.pt = pt;
        if (m_tab.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hti) < 0) nString = 109;
    }
    else
    {
        switch (pnmh->idFrom)
        {
        case ID_SEARCH_BUTTON:
            nString = (m_pOption != nullptr && m_pOption->GetSearchSite() == 1) ? ID_SEARCH_ENGINE2 : ID_SEARCH_ENGINE1;
            break;
        case ID_PVTAB_CLOSETAB:
            nString = 156;
            break;
        case IDC_PVTAB_CLIP:
            nString = (m_pOption != nullptr && m_pOption->GetClipMode() != 0) ? 32897 : 177;
            break;
        }
    }
    if (nString != 0)
    {
        m_strTip.Empty();
        m_strTip.LoadString(nString);
        // The tip reads the text after this handler returns, so it has to live in a member rather
        // than a local string.
        pdi->lpszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(m_strTip));
        pdi->hinst = NULL;
    }
    return 0;
}

LRESULT CPVTabBarCtrl::OnDropDown(int, LPNMHDR pnmh, BOOL&)
{
    const NMTOOLBARW* pnmtb = reinterpret_cast<const NMTOOLBARW*>(pnmh);
    // The search bar is a child of this window, so its notifications arrive here. Anything else is
    // reported as not handled.
    if (pnmtb->iItem == ID_SEARCH_BUTTON && m_search.IsWindow() && pnmh->hwndFrom == m_search.m_hWnd)
    {
        CRect rc;
        m_search.SendMessage(TB_GETRECT, ID_SEARCH_BUTTON, (LPARAM)&rc);
        m_search.ShowSiteMenu(rc.right, rc.bottom);
        return TBDDRET_DEFAULT;
    }
    return TBDDRET_NODEFAULT;
}
