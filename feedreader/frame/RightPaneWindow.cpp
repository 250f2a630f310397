/*
 * Builds the right pane and switches it between the split view, the list alone and the browser
 * alone. The owners should be set before the window is created, because OnCreate reads the option
 * and the frame. Both item lists exist for the whole life of the window, and switching only swaps
 * which one sits in the splitter's top pane. The splitter's single pane mode is the state that
 * decides where the browser's tool bar appears, so it must be set before ShowBrowserToolbar runs.
 */
#include "RightPaneWindow.h"

#include "BrowserTabPage.h"

namespace {

const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The point is in screen coordinates, as GetWindowRect is. PtInRect leaves out the right and
// bottom edges.
bool PointInWindow(HWND hWnd, POINT pt)
{
    RECT rc;
    return ::GetWindowRect(hWnd, &rc) && ::PtInRect(&rc, pt);
}

} // namespace

void CRightPaneWindow::SetOwner(CPluginOption* pOption)
{
    m_pOption = pOption;
    m_toolBar.SetOption(pOption);
    m_browserToolBar.SetOption(pOption);
    m_browserPane.SetOption(pOption);
    m_itemList.SetOption(pOption);
    m_itemListBro.SetOption(pOption);
}

void CRightPaneWindow::SetOwner(CItemListFrame* pFrame)
{
    m_pFrame = pFrame;
    m_toolBar.SetFrame(pFrame);
    m_itemList.SetFrame(pFrame);
    m_itemListBro.SetFrame(pFrame);
}

// Separate from the CItemListFrame overload: an object that is both needs a cast to choose one,
// and both calls to be wired fully.
void CRightPaneWindow::SetOwner(IBrowserTabParentFrame* pFrame)
{
    m_browserToolBar.SetFrame(pFrame);
    m_browserPane.SetFrame(pFrame);
}

void CRightPaneWindow::SetHost(IUnknown* pHost)
{
    m_spHost = pHost;
    m_browserPane.SetHost(pHost);
}

// Has no effect before the browser pane's window exists, so the setting must be passed on after
// creation.
void CRightPaneWindow::SetFixedTabWidth(bool bFixed)
{
    if (m_browserPane.IsWindow())
        m_browserPane.SetFixedTabWidth(bFixed);
}

// Returning -1 makes the creation of the whole pane fail. That happens for the splitter, the
// pane's tool bar, the lists and the browser; without the rebar or the browser's tool bar the pane
// still comes up.
LRESULT CRightPaneWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_splitter.Create(m_hWnd, rcDefault, NULL, kChildStyle) == NULL)
        return -1;
    // Not proportional: a taller pane gives the browser the difference and the list keeps its height.
    m_splitter.SetSplitterExtendedStyle(0);
    m_splitter.m_cxyMin = MinPane;
    // The frame's layout code sizes m_hWndClient to the space the rebar leaves.
    m_hWndClient = m_splitter;

    const DWORD dwReBarStyle = kChildStyle | RBS_VARHEIGHT | RBS_BANDBORDERS | RBS_AUTOSIZE | RBS_FIXEDORDER | CCS_NODIVIDER;
    if (!CreateSimpleReBar(dwReBarStyle, ReBarId)) {
        CString strText, strCaption;
        strText.LoadString(IDS_REBAR_FAILED);
        strCaption.Format(L"LE:0x%08x\n", ::GetLastError());
        MessageBoxW(strText, strCaption);
    }

    if (m_toolBar.Create(m_hWnd, rcDefault, NULL, kChildStyle | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS, 0, ToolBarId) == NULL)
        return -1;
    m_toolBar.SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Sends the tool bar's commands to the frame window and not to the window it sits in.
    if (m_pFrame != NULL && ::IsWindow(m_pFrame->GetFrameHwnd()))
        m_toolBar.SendMessage(TB_SETPARENT, (WPARAM)m_pFrame->GetFrameHwnd(), 0);
    // This band must come directly before the browser's: ShowLinkedBand finds its band as the next
    // one, and RBS_FIXEDORDER keeps the order.
    if (m_hWndToolBar != NULL)
        AddSimpleReBarBandCtrl(m_hWndToolBar, m_toolBar, FirstBandId);

    const DWORD dwBarStyle = kChildStyle | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT;
    if (m_browserToolBar.Create(m_hWnd, rcDefault, NULL, dwBarStyle, 0, BrowserToolBarId) != NULL) {
        m_browserToolBar.SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        m_browserToolBar.SendMessage(TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_DOUBLEBUFFER);
        if (m_hWndToolBar != NULL)
            AddSimpleReBarBandCtrl(m_hWndToolBar, m_browserToolBar, FirstBandId + 1);
    }

    if (m_itemList.Create(m_splitter, rcDefault, NULL, kChildStyle | WS_BORDER) == NULL)
        return -1;
    m_itemList.SetNoToolTip(m_pOption != NULL && m_pOption->GetNoToolTip());
    if (m_itemListBro.Create(m_splitter, rcDefault, NULL, kChildStyle | WS_BORDER) == NULL)
        return -1;
    m_browserPane.SetLinkedToolBar(&m_browserToolBar);
    if (m_browserPane.Create(m_splitter, rcDefault, NULL, kChildStyle | WS_BORDER) == NULL)
        return -1;
    // Can only be done now: the tool bar is created before the browser pane that is to receive its
    // commands.
    if (m_browserToolBar.IsWindow())
        m_browserToolBar.SendMessage(TB_SETPARENT, (WPARAM)m_browserPane.m_hWnd, 0);

    m_splitter.SetSplitterPane(SPLIT_PANE_BOTTOM, m_browserPane);
    if (IsSimpleView()) {
        m_splitter.SetSplitterPane(SPLIT_PANE_TOP, m_itemList);
        m_itemListBro.ShowWindow(SW_HIDE);
    } else {
        m_splitter.SetSplitterPane(SPLIT_PANE_TOP, m_itemListBro);
        m_itemList.ShowWindow(SW_HIDE);
    }
    // The tool bar starts with the "off" image, so the stored setting has to be applied once here.
    m_toolBar.UpdateListKindImage();
    UIAddToolBar(m_toolBar);
    UpdateLayout();
    return 0;
}

// The children go before the splitter that is their parent. The tool bars are left to the system,
// which destroys them with this window.
LRESULT CRightPaneWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_browserPane.IsWindow())
        m_browserPane.DestroyWindow();
    if (m_itemListBro.IsWindow())
        m_itemListBro.DestroyWindow();
    if (m_itemList.IsWindow())
        m_itemList.DestroyWindow();
    if (m_splitter.IsWindow())
        m_splitter.DestroyWindow();
    // Keeps a late layout from sizing a window that is gone.
    m_hWndClient = NULL;
    bHandled = FALSE;
    return 0;
}

// Does not store the choice. The button image follows the option and not bSimple, so the caller
// must update the option first or the image and the list disagree.
void CRightPaneWindow::ShowSimpleList(bool bSimple)
{
    if (bSimple) {
        m_splitter.SetSplitterPane(SPLIT_PANE_TOP, m_itemList);
        m_itemList.ShowWindow(SW_SHOWDEFAULT);
        // Both lists are children of the splitter, so the one that leaves the pane must be hidden.
        m_itemListBro.ShowWindow(SW_HIDE);
    } else {
        m_splitter.SetSplitterPane(SPLIT_PANE_TOP, m_itemListBro);
        m_itemListBro.ShowWindow(SW_SHOW);
        m_itemList.ShowWindow(SW_HIDE);
    }
    UISetCheck(ID_SIMPLE_LIST_VIEW, bSimple);
    m_toolBar.UpdateListKindImage();
}

// Any value other than 0 and 1 gives the split view. Returns true when one pane fills the window;
// the mode is not written to the option.
bool CRightPaneWindow::SetPaneMode(int nMode)
{
    bool bSingle = false;
    if (nMode == ModeListMaximized) {
        // Brings a list back after the browser mode, which hides both and empties the top pane.
        ShowSimpleList(IsSimpleView());
        if (m_pFrame != NULL)
            m_pFrame->ShowItemMiniList(false);
        m_splitter.SetSplitterPane(SPLIT_PANE_TOP, ChosenList());
        m_splitter.SetSinglePaneMode(SPLIT_PANE_TOP);
        UISetCheck(ID_MAXIMIZE_LIST, 1);
        UISetCheck(ID_MAXIMIZE_BROWSER, 0);
        ShowBrowserToolbar(true);
        bSingle = true;
    } else if (nMode == ModeBrowserMaximized) {
        m_itemList.ShowWindow(SW_HIDE);
        m_itemListBro.ShowWindow(SW_HIDE);
        m_splitter.SetSplitterPane(SPLIT_PANE_TOP, NULL);
        if (m_pFrame != NULL)
            m_pFrame->ShowItemMiniList(true);
        // Must precede ShowBrowserToolbar, which shows the linked band only when it finds the
        // bottom pane alone.
        m_splitter.SetSinglePaneMode(SPLIT_PANE_BOTTOM);
        UISetCheck(ID_MAXIMIZE_LIST, 0);
        UISetCheck(ID_MAXIMIZE_BROWSER, 1);
        ShowBrowserToolbar(false);
        bSingle = true;
    } else {
        ShowSimpleList(IsSimpleView());
        if (m_pFrame != NULL)
            m_pFrame->ShowItemMiniList(false);
        m_splitter.SetSinglePaneMode(SPLIT_PANE_NONE);
        m_splitter.SetSplitterPane(SPLIT_PANE_TOP, ChosenList());
        UISetCheck(ID_MAXIMIZE_LIST, 0);
        UISetCheck(ID_MAXIMIZE_BROWSER, 0);
        ShowBrowserToolbar(false);
    }
    // UISetCheck only records the marks; this call puts them on the buttons.
    UIUpdateToolBar(TRUE);
    return bSingle;
}

// Acts only while the list fills the pane. Unlike SetPaneMode it also stores the normal mode in
// the option.
void CRightPaneWindow::RestoreBrowserPane()
{
    if (m_splitter.GetSinglePaneMode() != SPLIT_PANE_TOP)
        return;
    m_splitter.SetSinglePaneMode(SPLIT_PANE_NONE);
    ShowBrowserToolbar(false);
    UISetCheck(ID_MAXIMIZE_LIST, 0);
    if (m_pOption != NULL)
        m_pOption->SetRightSplitState(ModeNormal);
    UIUpdateToolBar(TRUE);
}

void CRightPaneWindow::ShowLinkedBand(bool bShow)
{
    if (m_hWndToolBar == NULL)
        return;
    const int nIndex = (int)::SendMessageW(m_hWndToolBar, RB_IDTOINDEX, FirstBandId, 0);
    const int nCount = (int)::SendMessageW(m_hWndToolBar, RB_GETBANDCOUNT, 0, 0);
    // With the browser's tool bar absent the count is 1 and the index 0, so there is no next band
    // to touch.
    if (nIndex < 0 || nIndex + 1 >= nCount)
        return;
    ::SendMessageW(m_hWndToolBar, RB_SHOWBAND, nIndex + 1, bShow ? TRUE : FALSE);
}

// Hiding removes both places of the browser's tool bar and lets the frame show whether the active
// page has feeds. Otherwise the rebar band serves when the browser is alone, the pane's own bar in
// the split view, and the frame's indicator is cleared.
void CRightPaneWindow::ShowBrowserToolbar(bool bHide)
{
    m_browserPane.HideOwnToolBar(bHide);
    if (bHide) {
        ShowLinkedBand(false);
        m_browserPane.HideOwnToolBar(true);
        if (m_pFrame != NULL) {
            const CBrowserTabPage* pPage = m_browserPane.GetActivePage();
            m_pFrame->SetFeedIndicator(pPage != NULL && pPage->HasFeeds());
        }
        return;
    }
    if (m_splitter.GetSinglePaneMode() == SPLIT_PANE_BOTTOM) {
        m_browserPane.HideOwnToolBar(true);
        ShowLinkedBand(true);
    } else {
        m_browserPane.HideOwnToolBar(false);
        ShowLinkedBand(false);
    }
    if (m_pFrame != NULL)
        m_pFrame->SetFeedIndicator(false);
}

LRESULT CRightPaneWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // The casts keep the sign: on a monitor left of the primary one, 0xFF9C is -100 and not 65436.
    const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    const HWND candidates[] = { m_itemList.m_hWnd, m_itemListBro.m_hWnd, m_browserPane.m_hWnd };
    for (HWND hWnd : candidates) {
        // Visibility matters because the hidden list may still cover the same rectangle as the
        // shown one.
        if (hWnd != NULL && ::IsWindow(hWnd) && ::IsWindowVisible(hWnd) && PointInWindow(hWnd, pt)) {
            ::PostMessageW(hWnd, uMsg, wParam, lParam);
            return 0;
        }
    }
    if (m_splitter.IsWindow() && PointInWindow(m_splitter, pt))
        return 0;
    // Over the rebar it ends here too: default processing would hand it back to the frame, which
    // sent it here.
    if (m_hWndToolBar != NULL && PointInWindow(m_hWndToolBar, pt))
        return 0;
    bHandled = FALSE;
    return 0;
}

LRESULT CRightPaneWindow::OnPassToBrowser(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Posted, so the sender does not wait; whatever the parameters refer to must still be valid
    // when the message arrives.
    if (m_browserPane.IsWindow())
        m_browserPane.PostMessage(uMsg, wParam, lParam);
    return 0;
}

LRESULT CRightPaneWindow::OnRefreshView(UINT uMsg, WPARAM, LPARAM lParam, BOOL&)
{
    // Only the list in use is refreshed, and the sender waits for it. wParam is replaced by 0.
    const HWND hList = ChosenList();
    if (::IsWindow(hList))
        ::SendMessageW(hList, uMsg, 0, lParam);
    return 0;
}
