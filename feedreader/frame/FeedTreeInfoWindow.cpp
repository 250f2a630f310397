/*
 * Hosts a tool bar above a splitter whose upper half holds tabs of trees and whose lower half
 * holds either the property form or one of two item lists. OnCreate builds these parts and already
 * reads the frame and the option, so both should be set before the window is created. The feed
 * tree is only lent to the pane, through AttachFeedTree and DetachFeedTree. Afterwards the window
 * mostly passes things on: messages go to the form, the visible list or the keep tree, and a tab
 * change makes the chosen page report its selection. OnDestroy takes the parts down and frees the
 * image lists.
 */
#include "FeedTreeInfoWindow.h"

#include <windowsx.h>
#undef SubclassWindow
#include <commctrl.h>
#include <stdio.h>

#include "FeedTreeBookmarkWindow.h"
#include "resource.h"

namespace {

const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Indexed by tab number in OnTabGetDispInfo, so the order must match the pages as they stand once
// the feed tree is attached.
const UINT kPageTips[] = { IDS_TAB_FEED, IDS_TAB_FAVORITE, IDS_TAB_KEEPITEM };

// Takes screen coordinates, as GetWindowRect does. A null or dead handle gives false, so callers
// may pass windows that were not created.
bool PointIn(HWND hWnd, POINT pt, bool bVisibleOnly)
{
    if (hWnd == NULL || !::IsWindow(hWnd) || (bVisibleOnly && !::IsWindowVisible(hWnd)))
        return false;
    RECT rc;
    return ::GetWindowRect(hWnd, &rc) && ::PtInRect(&rc, pt);
}

CString LoadText(UINT nId)
{
    // The buffer starts empty, so a missing string yields an empty text; longer strings are cut at
    // 255 characters.
    WCHAR sz[256] = L"";
    ATL::AtlLoadString(nId, sz, 256);
    return sz;
}

} // namespace

CFeedTreeInfoWindow::CFeedTreeInfoWindow()
    : m_paneHook(this, 2)
    , m_tabHook(this, 1)
    , m_pFrame(NULL)
    , m_pOption(NULL)
    , m_hFeedTree(NULL)
    , m_pFeedTree(NULL)
    , m_hAccel(NULL)
{
}

void CFeedTreeInfoWindow::SetFrame(CFeedTreeFrame* pFrame)
{
    m_pFrame = pFrame;
    // Only a tree that is already attached gets the frame here; AttachFeedTree does not pass it on
    // to one that comes later.
    if (m_pFeedTree != NULL)
        m_pFeedTree->SetFrame(pFrame);
    m_keepTree.SetFrame(pFrame);
    m_favoriteTree.SetFrame(pFrame);
    m_toolBar.SetFrame(pFrame);
    m_propertyForm.SetFrame(pFrame);
}

void CFeedTreeInfoWindow::SetOption(CPluginOption* pOption)
{
    m_pOption = pOption;
    m_toolBar.SetOption(pOption);
    m_miniList.SetOption(pOption);
    m_virtualMiniList.SetOption(pOption);
}

void CFeedTreeInfoWindow::SetListFrame(CItemListFrame* pFrame)
{
    m_miniList.SetFrame(pFrame);
    m_virtualMiniList.SetFrame(pFrame);
}

void CFeedTreeInfoWindow::SetNoToolTips(bool bNoToolTips)
{
    if (m_keepTree.IsWindow())
        m_keepTree.SetNoToolTips(bNoToolTips);
    m_favoriteTree.SetNoToolTips(bNoToolTips);
}

// Each return of -1 makes Windows destroy the half-built window, which brings OnDestroy while some
// children do not exist yet; that is why OnDestroy tests each part before touching it.
LRESULT CFeedTreeInfoWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES |
                                                 ICC_LISTVIEW_CLASSES | ICC_COOL_CLASSES };
    ::InitCommonControlsEx(&icc);

    // The splitter, with the panes under it.
    if (m_splitter.Create(m_hWnd, rcDefault, NULL, kChildStyle) == NULL)
        return -1;
    m_splitter.SetSplitterExtendedStyle(0);
    // Set after Create, because the splitter fills in its minimum from the system settings while
    // it is being created.
    m_splitter.m_cxyMin = MinLowerPane;
    // UpdateLayout sizes the window in m_hWndClient to the space that the bar at the top leaves.
    m_hWndClient = m_splitter.m_hWnd;

    m_tabView.SetTabStyle(CCustomTabView::DefaultTabStyle | TCS_BUTTONS | TCS_FLATBUTTONS | TCS_HOTTRACK);
    if (m_tabView.Create(m_splitter, rcDefault, NULL, kChildStyle, 0, TabViewId) == NULL)
        return -1;
    WTL::CTabCtrl tab = m_tabView.GetTabCtrl();
    tab.SetExtendedStyle(TCS_EX_FLATSEPARATORS, 0);
    // The strip is cut into images 16 pixels wide, with magenta as the transparent colour. The tab
    // control does not own the list; OnDestroy frees it.
    const HIMAGELIST hTabImages = ::ImageList_LoadImageW(ATL::AtlFindResourceInstance(IDB_PANETABS, RT_BITMAP), MAKEINTRESOURCEW(IDB_PANETABS),
                                                         16, 1, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    m_tabView.SetImageList(hTabImages);
    tab.SetMinTabWidth(24);
    tab.SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(24, 24));
    tab.SendMessage(TCM_SETPADDING, 0, MAKELPARAM(4, 4));
    m_tabHook.SubclassWindow(tab.m_hWnd);

    if (m_pane.Create(m_splitter, (LPCWSTR)LoadText(IDS_PANE_PROPERTY)) == NULL)
        return -1;
    LoadText(IDS_PANE_SITEINFO);
    m_pane.SetPaneContainerExtendedStyle(PANECNT_NOCLOSEBUTTON);
    m_paneHook.SubclassWindow(m_pane.m_hWnd);

    if (m_propertyForm.Create(m_pane) == NULL)
        return -1;
    m_propertyForm.ShowWindow(SW_SHOWNOACTIVATE);
    m_pane.SetClient(m_propertyForm);
    // An edge added to an existing window shows only after the frame is recalculated, hence
    // SWP_FRAMECHANGED.
    m_propertyForm.ModifyStyleEx(0, WS_EX_CLIENTEDGE, SWP_FRAMECHANGED);

    if (m_miniList.Create(m_splitter, rcDefault, NULL, kChildStyle | WS_BORDER) == NULL)
        return -1;
    // kChildStyle contains WS_VISIBLE, so the list must be hidden by hand. Both lists live as long
    // as the pane, and switching between them only changes which one is shown.
    m_miniList.ShowWindow(SW_HIDE);
    if (m_virtualMiniList.Create(m_splitter, rcDefault, NULL, kChildStyle | WS_BORDER) == NULL)
        return -1;
    m_virtualMiniList.SetNoToolTip(m_pOption != NULL && m_pOption->GetNoToolTip());
    // Until the browser is maximised the lower pane shows the site's properties.
    m_virtualMiniList.ShowWindow(SW_HIDE);
    m_splitter.SetSplitterPane(SPLIT_PANE_BOTTOM, m_pane);

    if (m_favoriteTree.Create(m_tabView, rcDefault, NULL, kChildStyle) == NULL)
        return -1;
    if (m_keepTree.Create(m_tabView, rcDefault, NULL, kChildStyle) == NULL)
        return -1;
    // The last argument is the image number, not the position: the feed tree comes in later at
    // PageFeedTree with image 2, and the pages behind it move up by one.
    m_tabView.AddPage(m_favoriteTree, L"", 0);
    m_tabView.AddPage(m_keepTree, L"", 1);
    m_splitter.SetSplitterPane(SPLIT_PANE_TOP, m_tabView);
    m_keepTree.LoadTree();

    // The tool bar in a rebar; a missing rebar is told and put up with.
    const DWORD dwReBarStyle = kChildStyle | RBS_VARHEIGHT | RBS_BANDBORDERS | RBS_FIXEDORDER | RBS_AUTOSIZE | CCS_NODIVIDER;
    if (!CreateSimpleReBar(dwReBarStyle, ReBarId)) {
        WCHAR szText[64];
        swprintf(szText, 64, L"LE:0x%08x\n", (unsigned)::GetLastError());
        MessageBoxW(szText, LoadText(IDS_REBAR_FAILED));
    }
    const DWORD dwBarStyle = kChildStyle | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN;
    if (m_toolBar.CreateBar(m_hWnd, ToolBarId, dwBarStyle) == NULL)
        return -1;
    // m_hWndToolBar holds the rebar, not the tool bar. It is null when the rebar could not be
    // made, and the tool bar then stays a direct child of this window.
    if (m_hWndToolBar != NULL)
        AddSimpleReBarBand(m_toolBar);
    // Sends the buttons' commands and notifications to the frame window instead of the parent
    // given at creation. Without a frame at this point they keep going to that parent.
    if (m_pFrame != NULL && m_pFrame->GetFrameHwnd() != NULL)
        m_toolBar.SendMessage(TB_SETPARENT, (WPARAM)m_pFrame->GetFrameHwnd());

    // Starts in the idle state, with updating possible and stopping not; UIUpdateToolBar then
    // applies the states to the buttons.
    UIAddToolBar(m_toolBar);
    UIEnable(ID_UPDATE_ALL, TRUE);
    UIEnable(ID_STOP_UPDATING, FALSE);
    UIEnable(ID_REGISTER_SITE, TRUE);
    UIUpdateToolBar(TRUE);
    UpdateLayout();
    return 0;
}

// Takes children down before their containers. An attached feed tree is not released here, and
// destroying m_tabView would destroy it as a child window, so DetachFeedTree has to be called
// before this window goes.
LRESULT CFeedTreeInfoWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_toolBar.IsWindow()) {
        // Setting a null list returns the old one, which is detached from the control before it is
        // destroyed.
        const HIMAGELIST hImages = (HIMAGELIST)m_toolBar.SendMessage(TB_SETIMAGELIST, 0, 0);
        if (hImages != NULL)
            ::ImageList_Destroy(hImages);
        m_toolBar.DestroyWindow();
    }
    if (m_hWndToolBar != NULL && ::IsWindow(m_hWndToolBar))
        ::DestroyWindow(m_hWndToolBar);
    m_hWndToolBar = NULL;
    if (m_virtualMiniList.IsWindow())
        m_virtualMiniList.DestroyWindow();
    if (m_miniList.IsWindow())
        m_miniList.DestroyWindow();
    if (m_propertyForm.IsWindow())
        m_propertyForm.DestroyWindow();
    if (m_pane.IsWindow()) {
        // The hook comes off while the window still exists, so that the window gets its own
        // procedure back before it is destroyed.
        m_paneHook.UnsubclassWindow();
        m_pane.DestroyWindow();
    }
    if (m_keepTree.IsWindow())
        m_keepTree.DestroyWindow();
    if (m_favoriteTree.IsWindow())
        m_favoriteTree.DestroyWindow();
    if (m_tabHook.m_hWnd != NULL)
        m_tabHook.UnsubclassWindow();
    if (m_tabView.IsWindow()) {
        const HIMAGELIST hImages = m_tabView.SetImageList(NULL);
        if (hImages != NULL)
            ::ImageList_Destroy(hImages);
        m_tabView.DestroyWindow();
    }
    if (m_splitter.IsWindow())
        m_splitter.DestroyWindow();
    m_hWndClient = NULL;
    // Lets the remaining WM_DESTROY processing run as well.
    bHandled = FALSE;
    return 0;
}

LRESULT CFeedTreeInfoWindow::OnSize(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (wParam == SIZE_MINIMIZED)
        return 0;
    // The splitter must get its new size first, since the check below measures its client area.
    UpdateLayout();
    if (m_splitter.IsWindow()) {
        // The lower pane keeps at least its minimal height.
        RECT rc;
        m_splitter.GetClientRect(&rc);
        // With a client height of 500 and a minimum of 100, a bar at 420 gives 520, which is past
        // 500, so it moves to 400. The second test keeps the new position above zero when the
        // whole area is no taller than the minimum.
        if (m_splitter.GetSplitterPos() + MinLowerPane >= rc.bottom && rc.bottom > MinLowerPane)
            m_splitter.SetSplitterPos(rc.bottom - MinLowerPane);
    }
    return 0;
}

void CFeedTreeInfoWindow::AttachFeedTree(HWND hTree, CFeedTreeBookmarkWindow* pTree)
{
    if (hTree == NULL || !::IsWindow(hTree) || !m_tabView.IsWindow())
        return;
    m_hFeedTree = hTree;
    m_pFeedTree = pTree;
    CWindow tree(hTree);
    // Windows wants WS_POPUP cleared and WS_CHILD set before a top-level window is given a parent.
    tree.ModifyStyle(WS_POPUP, WS_CHILD);
    tree.SetParent(m_tabView);
    tree.ShowWindow(SW_SHOWNOACTIVATE);
    m_tabView.InsertPage(PageFeedTree, hTree, L"", 2);
    m_tabView.SetActivePage(PageFeedTree);
}

// May be called repeatedly: without an attached tree it returns at once. If the tree's window is
// already gone, only the two pointers are cleared.
void CFeedTreeInfoWindow::DetachFeedTree()
{
    if (m_hFeedTree == NULL)
        return;
    CWindow tree(m_hFeedTree);
    if (tree.IsWindow()) {
        tree.ShowWindow(SW_HIDE);
        // The page goes, the window stays: the tree outlives the pane.
        if (m_tabView.IsWindow()) {
            const int nPage = m_tabView.PageIndexFromHwnd(m_hFeedTree);
            if (nPage >= 0) {
                m_tabView.SetDestroyPageOnRemove(false);
                m_tabView.RemovePage(nPage);
                // The other pages are destroyed with their removal again; only the feed tree is
                // exempt.
                m_tabView.SetDestroyPageOnRemove(true);
            }
        }
        tree.ModifyStyle(WS_CHILD, WS_POPUP);
        tree.SetParent(NULL);
    }
    m_hFeedTree = NULL;
    m_pFeedTree = NULL;
}

void CFeedTreeInfoWindow::ShowItemListInPane(bool bList)
{
    if (!m_splitter.IsWindow())
        return;
    if (bList) {
        // Without an option the ordinary list is taken.
        const bool bSimple = m_pOption != NULL && m_pOption->GetSimpleListView();
        CWindow shown = bSimple ? m_virtualMiniList : m_miniList;
        CWindow hidden = bSimple ? m_miniList : m_virtualMiniList;
        m_splitter.SetSplitterPane(SPLIT_PANE_BOTTOM, shown);
        shown.ShowWindow(SW_SHOW);
        hidden.ShowWindow(SW_HIDE);
        m_pane.ShowWindow(SW_HIDE);
    } else {
        m_splitter.SetSplitterPane(SPLIT_PANE_BOTTOM, m_pane);
        m_pane.ShowWindow(SW_SHOW);
        m_propertyForm.ShowWindow(SW_SHOW);
        m_miniList.ShowWindow(SW_HIDE);
        m_virtualMiniList.ShowWindow(SW_HIDE);
    }
}

// Takes the kind of list from the argument, not from the option, and does not hide m_pane. It
// therefore fits when a list already fills the lower pane; ShowItemListInPane makes the change
// from the property form.
void CFeedTreeInfoWindow::SwitchMiniList(bool bSimple)
{
    if (!m_splitter.IsWindow())
        return;
    CWindow shown = bSimple ? m_virtualMiniList : m_miniList;
    CWindow hidden = bSimple ? m_miniList : m_virtualMiniList;
    m_splitter.SetSplitterPane(SPLIT_PANE_BOTTOM, shown);
    shown.ShowWindow(SW_SHOW);
    hidden.ShowWindow(SW_HIDE);
}

// Loads the texts from the resources again. The tab tips need no refresh, because OnTabGetDispInfo
// loads them each time they are asked for.
void CFeedTreeInfoWindow::UpdateTexts()
{
    if (m_pane.IsWindow())
        m_pane.SetTitle(LoadText(IDS_PANE_PROPERTY));
    if (m_keepTree.IsWindow())
        m_keepTree.UpdateRootName();
    m_propertyForm.UpdateTexts();
    m_virtualMiniList.UpdateColumnTexts();
}

// With bNotify the tab view also runs its own page-activated step, so that the new page's
// selection is reported as after a tab change by the user.
void CFeedTreeInfoWindow::ActivatePage(int nPage, bool bNotify)
{
    m_tabView.SetActivePage(nPage);
    if (bNotify)
        m_tabView.OnPageActivated(m_tabView.GetActivePage());
}

LRESULT CFeedTreeInfoWindow::OnPageActivated(int, LPNMHDR pnmh, BOOL& bHandled)
{
    if (pnmh->hwndFrom != m_tabView.m_hWnd) {
        bHandled = FALSE;
        return 0;
    }
    // For this notification idFrom carries the page number. The two trees report their own
    // selection, while the favourites page makes the frame clear its selection.
    switch ((int)pnmh->idFrom) {
    case PageFeedTree:
        if (m_pFeedTree != NULL && m_pFeedTree->IsWindow())
            m_pFeedTree->NotifySelectedItem();
        break;
    case PageKeepItems:
        if (m_keepTree.IsWindow())
            m_keepTree.NotifySelectedItem();
        break;
    case PageFavorites:
        if (m_pFrame != NULL && m_pFrame->GetFrameHwnd() != NULL)
            ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SELECTIONCLEARED, 0, 0);
        break;
    }
    return 0;
}

LRESULT CFeedTreeInfoWindow::OnGetKeepMenu(UINT, WPARAM, LPARAM, BOOL&)
{
    // The result is 0 while the keep tree has no window, so the sender must be ready for no menu.
    return m_keepTree.IsWindow() ? (LRESULT)m_keepTree.CreateGenreMenu() : 0;
}

LRESULT CFeedTreeInfoWindow::OnKeepItem(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Nothing is kept and the page does not change while an update runs.
    if (m_pFrame == NULL || m_pFrame->IsUpdating())
        return 0;
    const bool bNewGenre = uMsg == WM_APP_KEEPITEMNEWGENRE;
    // With wParam MAKEWPARAM(3, 2), item 3 goes into genre 2; for a new genre the high word is
    // ignored and 0 is passed. The vector stays the sender's.
    if (lParam != 0 && m_keepTree.IsWindow())
        m_keepTree.KeepItem(LOWORD(wParam), bNewGenre ? 0 : HIWORD(wParam), reinterpret_cast<std::vector<CFeedItem*>*>(lParam),
                            bNewGenre);
    // The site tree's page shows again, and its selection reaches the lists again.
    ActivatePage(PageFeedTree, bNewGenre);
    return 0;
}

LRESULT CFeedTreeInfoWindow::OnSiteMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (m_propertyForm.IsWindow())
        m_propertyForm.SendMessage(uMsg, wParam, lParam);
    return 0;
}

LRESULT CFeedTreeInfoWindow::OnRefreshView(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Only the list on screen is told, and at most one of them; a hidden list misses the message.
    if (m_miniList.IsWindow() && m_miniList.IsWindowVisible())
        m_miniList.SendMessage(uMsg, wParam, lParam);
    else if (m_virtualMiniList.IsWindow() && m_virtualMiniList.IsWindowVisible())
        m_virtualMiniList.SendMessage(uMsg, wParam, lParam);
    return 0;
}

LRESULT CFeedTreeInfoWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // A message that a child passed up by default processing ends here: handing it on again
    // would bring it back.
    if (::InSendMessage())
        return 0;
    // These macros keep the sign, which matters on a monitor left of or above the primary one: a
    // low word of 0xFFF6 is -10, not 65526.
    const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    if (m_pFrame == NULL)
        return 0;
    const int nPage = m_tabView.IsWindow() ? m_tabView.GetActivePage() : -1;
    const HWND hPage = nPage >= 0 ? m_tabView.GetPageHWND(nPage) : NULL;
    // The first hit wins. Entry 0 is the active page and needs no visibility test; the others
    // share the lower pane, where a hidden window may still cover the point with its rectangle.
    const HWND targets[] = { hPage, m_miniList.m_hWnd, m_virtualMiniList.m_hWnd, m_propertyForm.m_hWnd };
    for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i) {
        if (PointIn(targets[i], pt, i > 0)) {
            ::PostMessageW(targets[i], uMsg, wParam, lParam);
            return 0;
        }
    }
    // Over the pane's own window (its rebar, tool bar, pane title, splitter) the turn ends.
    if (PointIn(m_hWnd, pt, false))
        return 0;
    // The pointer is outside the pane, so the frame gets the turn.
    const HWND hFrame = m_pFrame->GetFrameHwnd();
    if (hFrame != NULL && ::IsWindow(hFrame))
        ::PostMessageW(hFrame, uMsg, wParam, lParam);
    return 0;
}

LRESULT CFeedTreeInfoWindow::OnTabGetDispInfo(int, LPNMHDR pnmh, BOOL& bHandled)
{
    WTL::CTabCtrl tab(m_tabHook.m_hWnd);
    const int nPage = (int)pnmh->idFrom;
    // For the tab control's own tool tip idFrom is the tab number. Requests from other tool tips
    // are left to other handlers.
    if (tab.m_hWnd == NULL || pnmh->hwndFrom != tab.GetToolTips() || nPage < 0 || nPage > 2) {
        bHandled = FALSE;
        return 0;
    }
    LPNMTTDISPINFOW pInfo = (LPNMTTDISPINFOW)pnmh;
    pInfo->hinst = NULL;
    // The text is copied because the CString from LoadText ends with this statement. szText holds
    // 80 characters, so at most 79 and the terminator fit.
    lstrcpynW(pInfo->szText, LoadText(kPageTips[nPage]), 80);
    pInfo->lpszText = pInfo->szText;
    return 0;
}

LRESULT CFeedTreeInfoWindow::OnPaneNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    const HDC hDC = m_pane.GetWindowDC();
    if (hDC == NULL)
        return 0;
    // The window's device context starts at the window's own corner, so the screen rectangle is
    // moved there: (200,300)-(500,420) becomes (0,0)-(300,120). The system owns the brush, so it
    // is not deleted.
    RECT rc;
    m_pane.GetWindowRect(&rc);
    ::OffsetRect(&rc, -rc.left, -rc.top);
    ::FrameRect(hDC, &rc, ::GetSysColorBrush(COLOR_BTNSHADOW));
    m_pane.ReleaseDC(hDC);
    return 0;
}
