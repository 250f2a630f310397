// The frame window of the feed reader: its panes, status bar, commands and the selected site's
// items.
#include "FeedReaderFrame.h"

#include <windowsx.h>
#undef SubclassWindow
#include <commctrl.h>
#include <mmsystem.h>
#include <time.h>

#include "BrowserTabPage.h"
#include "DamagedFileNotice.h"
#include "DunsmereModule.h"

namespace {

// Runs the frame window that joins the feed tree, the item lists and the browser. CreateContent
// builds the splitter, both panes and the status bar, either in WM_CREATE or later through
// CompleteContent when the making was put off. From then on messages drive it: a selected site
// fills m_selected, whose reference goes to the item lists, and the view commands change an option
// and then the panes and menu marks. While an update runs, tree commands, marking all as read and
// saving items are refused. OnDestroy stores the splitter positions before the panes go.
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// False for a window that is NULL or gone, so a pane that was never made can be passed. The point
// must be in screen coordinates, as GetWindowRect gives them.
bool PointIn(HWND hWnd, POINT pt)
{
    RECT rc;
    return hWnd != NULL && ::IsWindow(hWnd) && ::GetWindowRect(hWnd, &rc) && ::PtInRect(&rc, pt);
}

// The width of a text in the window's font, in pixels.
int TextWidthIn(HWND hWnd, const CString& strText)
{
    const HDC hdc = ::GetDC(hWnd);
    if (hdc == NULL)
        return 0;
    // NULL means that the control uses the system font, which a fresh device context has selected
    // already.
    const HFONT hFont = (HFONT)::SendMessageW(hWnd, WM_GETFONT, 0, 0);
    const HGDIOBJ hOld = hFont != NULL ? ::SelectObject(hdc, hFont) : NULL;
    // Stays zero when the measuring fails, so the width is then 0.
    SIZE size = {};
    ::GetTextExtentPoint32W(hdc, strText, strText.GetLength(), &size);
    // The font belongs to the window: it is only taken out of the device context again, not
    // deleted.
    if (hOld != NULL)
        ::SelectObject(hdc, hOld);
    ::ReleaseDC(hWnd, hdc);
    return size.cx;
}

} // namespace

// ---- the frame as the trees see it ----

HWND CFeedReaderTreeFrame::GetFrameHwnd() const
{
    return m_pFrame->m_hWnd;
}

CString CFeedReaderTreeFrame::GetDataFolder() const
{
    return m_pFrame->GetDataFolder();
}

BOOL CFeedReaderTreeFrame::IsUpdating() const
{
    return m_pFrame->IsUpdating();
}

void CFeedReaderTreeFrame::OpenUrl(LPCWSTR pszUrl)
{
    // The frame's method also makes panes that are still pending, so a tree may call this at an
    // early moment.
    m_pFrame->OpenUrl(pszUrl);
}

void CFeedReaderTreeFrame::ActivatePluginTab()
{
    m_pFrame->ActivatePluginTab();
}

HWND CFeedReaderTreeFrame::GetItemListWindow() const
{
    return m_pFrame->GetItemListWindow();
}

HWND CFeedReaderTreeFrame::GetFeedTreeWindow() const
{
    return m_pFrame->GetFeedTreeWindow();
}

// ---- creation and destruction ----

LRESULT CFeedReaderFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // Made for a frame that is not on the screen yet: the panes follow its first paint.
    if (m_content.Defer(m_hWnd))
        return 0;
    // An answer of -1 makes the creation of the window fail.
    return CreateContent();
}

// Makes the deferred content when there is some to take. True means that the window exists, not
// that this call made anything; callers still have to test the pane they need.
bool CFeedReaderFrame::CompleteContent()
{
    if (!m_content.Take())
        return IsWindow() != FALSE;
    // The panes serve the thread's messages while their pages get ready; the program may end
    // meanwhile. This object outlives the making of its content, and every message of its window
    // then on the stack: it goes at the window's final message at the earliest.
    CComPtr<IUnknown> spKeep(GetUnknown());
    m_content.HoldUntilFinalMessage(spKeep);
    // The unsigned difference holds even when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms. The time is added for a failed making too.
    const DWORD start = ::GetTickCount();
    const LRESULT made = CreateContent();
    CDeferredContent::AddToBootTime<EngineApi, PluginManager>(m_spEngine, spKeep, ::GetTickCount() - start);
    // A message served during the making may have destroyed the window, so even a success is
    // checked against it.
    if (made == 0)
        return IsWindow() != FALSE;
    // As a creation that failed in WM_CREATE: the window goes, and the shell's next activation of
    // the tab tries to create it again.
    if (IsWindow())
        DestroyWindow();
    return false;
}

// Leaves the message unhandled so that it goes on to its own handler, but first makes pending
// content that the message may need. If the window is lost in that step, the message ends here, as
// nothing is left to handle it.
LRESULT CFeedReaderFrame::OnAnyMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    // A window that goes before its content was made goes as one whose creation failed.
    if (uMsg == WM_DESTROY)
        m_content.Cancel();
    // CompleteContent stands last because it acts: it runs only when content is pending, the
    // message needs it and the moment allows it. The completion message is left out, since
    // OnCompleteContent does that work.
    if (m_content.IsPending() && uMsg != CDeferredContent::Message() && !CDeferredContent::ServedWithoutContent(uMsg) &&
        CDeferredContent::MayCompleteNow() &&
        !CompleteContent())
        bHandled = TRUE;
    return 0;
}

void CFeedReaderFrame::OnFinalMessage(HWND)
{
    // Lets go of the hold taken in CompleteContent. The object may end with it, so no member may
    // be used after this call.
    m_content.ReleaseAtFinalMessage();
}

LRESULT CFeedReaderFrame::OnCompleteContent(UINT, WPARAM, LPARAM, BOOL&)
{
    CompleteContent();
    return 0;
}

// Answers 0, or -1 at the first window that cannot be made; OnDestroy tests each part and clears
// what was there by then. Parents come before children: the splitter before both panes, the status
// bar before the progress bar.
LRESULT CFeedReaderFrame::CreateContent()
{
    INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                                 ICC_TAB_CLASSES | ICC_COOL_CLASSES | ICC_PROGRESS_CLASS };
    ::InitCommonControlsEx(&icc);

    if (m_splitter.Create(m_hWnd, rcDefault, NULL, kChildStyle) == NULL)
        return -1;
    // Without the proportional style the left pane keeps its width when the frame is resized.
    m_splitter.SetSplitterExtendedStyle(0);
    m_splitter.m_cxyMin = MinLeftPane;

    // Set before Create, so that the frames and options are in place for whatever the window does
    // while it is being made.
    m_infoWindow.SetFrame(&m_treeFrame);
    m_infoWindow.SetListFrame(&m_listFrame);
    m_infoWindow.SetOption(&m_option);
    if (m_infoWindow.Create(m_splitter, rcDefault, NULL, kChildStyle) == NULL)
        return -1;
    m_infoWindow.SetNoToolTips(m_option.GetNoTreeToolTip() != FALSE);
    // The tree may exist before the panes do. It is attached here, and OnDestroy detaches it
    // before the info window is destroyed.
    if (m_tree.IsWindow()) {
        m_infoWindow.AttachFeedTree(m_tree, &m_tree);
        m_tree.SetInfoWindow(m_infoWindow);
    }

    // The argument's type picks the overload; the cast in the third call names which of the
    // frame's interfaces is meant.
    m_rightPane.SetOwner(&m_option);
    m_rightPane.SetOwner(&m_listFrame);
    m_rightPane.SetOwner(static_cast<IBrowserTabParentFrame*>(this));
    m_rightPane.SetHost(m_spEngine);
    if (m_rightPane.Create(m_splitter, rcDefault, NULL, kChildStyle) == NULL)
        return -1;
    m_splitter.SetSplitterPanes(m_infoWindow, m_rightPane);
    m_rightPane.UpdateOtherBrowserIcon();

    const DWORD dwStatusStyle = kChildStyle | SBARS_SIZEGRIP | SBT_TOOLTIPS;
    if (m_statusBar.Create(m_hWnd, rcDefault, L"", dwStatusStyle, 0, StatusBarId) == NULL)
        return -1;
    // The first half of the images stands for blocked, the second half for allowed;
    // SetSecurityPane counts on this order.
    m_hStatusImages = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 6, 1);
    const HBITMAP hBitmap = (HBITMAP)::LoadImageW(ATL::AtlFindResourceInstance(IDB_STATUSPANES, RT_BITMAP), MAKEINTRESOURCEW(IDB_STATUSPANES),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    // Without the bitmap the list stays empty and the panes get no icons. Otherwise magenta
    // becomes transparent, and the bitmap can go because the list keeps its own copy.
    if (hBitmap != NULL) {
        ::ImageList_AddMasked(m_hStatusImages, hBitmap, RGB(255, 0, 255));
        ::DeleteObject(hBitmap);
    }
    if (m_progress.Create(m_statusBar, rcDefault, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | PBS_SMOOTH, 0,
                          ProgressBarId) == NULL)
        return -1;
    // Hidden until OnProgress has a load to show; LayoutStatusPanes reads this visibility to
    // decide whether the bar needs room.
    m_progress.ShowWindow(SW_HIDE);
    // Files that did not load at start-up are reported here, once the bar can show it; notices of
    // an earlier window of this frame show again.
    CDamagedFileNotice::SetNotifyWindow(m_hWnd);
    // Comes before the splitter positions below, because a splitter limits its position to the
    // size it has.
    LayoutFrame();

    m_splitter.SetSplitterPos(m_option.GetBaseSplit());
    m_rightPane.SetSplitterPos(m_option.GetBrowserSplit());
    m_infoWindow.SetSplitterPos(m_option.GetTreeInfoSplit());

    // An update may have started before this window was there to hear of it, so the message is
    // repeated through its usual handler.
    if (IsUpdating())
        SendMessage(WM_APP_UPDATESTARTED);

    // The commands' first states.
    m_ui.UIAddToolBar(m_infoWindow.GetToolBarWindow());
    // Set once more now that the tool bar is known to m_ui, so that its buttons take the state as
    // well.
    SetUpdatingState(IsUpdating() != FALSE);
    m_ui.UIEnable(ID_IMPORT_OPML, !IsUpdating());
    m_ui.UISetCheck(ID_SIMPLE_LIST_VIEW, m_option.GetSimpleListView() ? 1 : 0);
    ApplyRightSplitState(m_option.GetRightSplitState());
    m_ui.UISetCheck(ID_DESCRIPTION_ONLY, m_option.GetShowDescription() ? 1 : 0);
    HideBrowserToolbar(m_option.GetHideToolBar() != FALSE);
    SetFixTabWidth(m_option.GetFixTabWidth() != FALSE);
    // Exactly one of the four entries gets the mark: 1, 2 and 3 have their own, and any other
    // value, such as 0 or 7, counts as the default browser.
    const int nBrowser = m_option.GetSelectBrowser();
    m_ui.UISetCheck(ID_VIEW_IN_TAB_BROWSER, nBrowser == 1 ? 1 : 0);
    m_ui.UISetCheck(ID_VIEW_IN_IE, nBrowser == 2 ? 1 : 0);
    m_ui.UISetCheck(ID_VIEW_IN_FIREFOX, nBrowser == 3 ? 1 : 0);
    m_ui.UISetCheck(ID_VIEW_IN_DEFAULT_BROWSER, nBrowser < 1 || nBrowser > 3 ? 1 : 0);
    m_ui.UIUpdateToolBar(TRUE);

    // A table loaded from a resource is freed by the system, so OnDestroy has nothing to do for
    // it.
    m_hAccel = ::LoadAcceleratorsW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDR_FRAMEACCEL));
    m_infoWindow.SetAccelerators(m_hAccel);
    return 0;
}

LRESULT CFeedReaderFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Cleared first, so that later notices are not directed at a window that is going.
    CDamagedFileNotice::SetNotifyWindow(NULL);
    // The positions can be read only while the windows live, so each is stored before its window
    // is destroyed.
    if (m_splitter.IsWindow())
        m_option.SetBaseSplit(m_splitter.GetSplitterPos());
    if (m_infoWindow.IsWindow())
        m_option.SetTreeInfoSplit(m_infoWindow.GetSplitterPos());
    if (m_rightPane.IsWindow())
        m_option.SetBrowserSplit(m_rightPane.GetSplitterPos());
    // The progress bar is a child of the status bar and goes before it.
    if (m_progress.IsWindow())
        m_progress.DestroyWindow();
    if (m_statusBar.IsWindow())
        m_statusBar.DestroyWindow();
    if (m_hStatusImages != NULL) {
        ::ImageList_Destroy(m_hStatusImages);
        m_hStatusImages = NULL;
    }
    if (m_rightPane.IsWindow())
        m_rightPane.DestroyWindow();
    // Saved after all three positions are stored and after the right pane is gone, so that changes
    // the pane may make to the shared options on its way out are included.
    m_option.Save();
    if (m_infoWindow.IsWindow()) {
        m_infoWindow.DetachFeedTree();
        m_infoWindow.DestroyWindow();
    }
    if (m_splitter.IsWindow())
        m_splitter.DestroyWindow();
    // Frees the items only after the panes that show them are destroyed.
    m_selected.Unselect();
    // Forgets the tool bar's handle; CreateContent adds the new one if this object gets a window
    // again.
    m_ui.m_UIElements.clear();
    bHandled = FALSE;
    return 0;
}

// ---- layout ----

void CFeedReaderFrame::LayoutFrame()
{
    RECT rc;
    GetClientRect(&rc);
    if (m_statusBar.IsWindow()) {
        // On WM_SIZE a status bar fits itself to its parent's bottom edge whatever the parameters
        // are, so its height is measured after this.
        m_statusBar.SendMessage(WM_SIZE, 0, 0);
        RECT rcStatus;
        m_statusBar.GetWindowRect(&rcStatus);
        rc.bottom -= rcStatus.bottom - rcStatus.top;
        // Keeps the height from going negative: with a client area of 10 pixels and a bar of 22,
        // bottom becomes -12 and is put back to 0.
        if (rc.bottom < rc.top)
            rc.bottom = rc.top;
        LayoutStatusPanes();
    }
    if (m_splitter.IsWindow())
        m_splitter.SetWindowPos(NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFeedReaderFrame::LayoutStatusPanes()
{
    if (!m_statusBar.IsWindow())
        return;
    // The system fills in the horizontal border, the vertical border and the gap between panes, in
    // that order.
    int borders[3] = {};
    m_statusBar.SendMessage(SB_GETBORDERS, 0, (LPARAM)borders);
    RECT rc;
    GetClientRect(&rc);
    const bool bProgress = m_progress.IsWindow() && m_progress.IsWindowVisible();
    const CString strNotices = m_notices.GetText();
    int nNoticeWidth = 0;
    if (!strNotices.IsEmpty())
        nNoticeWidth = ComputeNoticePaneWidth(TextWidthIn(m_statusBar, strNotices), rc.right, borders[1], borders[2],
                                              ::GetSystemMetrics(SM_CXVSCROLL));
    int edges[8];
    const int nPanes = ComputeStatusPaneEdges(rc.right, borders[1], borders[2], bProgress, nNoticeWidth, edges);
    m_statusBar.SendMessage(SB_SETPARTS, nPanes, (LPARAM)edges);
    // NoticePane is an index, so the pane exists only when the count is greater: 8 panes include
    // pane 7, 7 panes do not.
    if (nPanes > NoticePane) {
        // A text longer than the pane shows whole in the pane's tool tip.
        m_statusBar.SetText(NoticePane, strNotices);
        m_statusBar.SendMessage(SB_SETTIPTEXTW, NoticePane, (LPARAM)strNotices.GetString());
    }
    if (bProgress) {
        // The bar goes inside pane 1, in the coordinates of the status bar, its parent. With a gap
        // of 2, a pane from 100 to 200 gives a bar from 102 to 196, since the right side is moved
        // in twice.
        RECT rcPane;
        m_statusBar.SendMessage(SB_GETRECT, 1, (LPARAM)&rcPane);
        ::InflateRect(&rcPane, -borders[2], -borders[1]);
        rcPane.right -= borders[2];
        m_progress.SetWindowPos(NULL, &rcPane, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CFeedReaderFrame::OnSize(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // A minimized frame has no area to share out, and the minimum checks below would act on
    // squeezed splitters.
    if (wParam == SIZE_MINIMIZED)
        return 0;
    LayoutFrame();
    // The layout can push a splitter below its minimum when the frame shrinks, so the limits are
    // applied after it.
    if (m_splitter.IsWindow() && m_splitter.GetSplitterPos() < MinLeftPane)
        m_splitter.SetSplitterPos(MinLeftPane);
    if (m_rightPane.IsWindow() && m_rightPane.GetSplitterPos() < MinBrowserSplit)
        m_rightPane.SetSplitterPos(MinBrowserSplit);
    return 0;
}

LRESULT CFeedReaderFrame::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // A message passed up by a child's default processing ends here: posting it back would bring
    // it here again.
    if (::InSendMessage())
        return 0;
    // Wheel coordinates are screen ones and can be negative on a monitor left of the primary one.
    // These macros keep the sign, where LOWORD would turn -5 into 65531.
    const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    if (m_infoWindow.IsWindow() && PointIn(m_infoWindow, pt)) {
        m_infoWindow.PostMessage(uMsg, wParam, lParam);
        return 0;
    }
    if (m_rightPane.IsWindow() && m_rightPane.IsWindowVisible() && PointIn(m_rightPane, pt)) {
        m_rightPane.PostMessage(uMsg, wParam, lParam);
        return 0;
    }
    // Over the splitter but over neither usable pane, for instance on the bar between them, the
    // wheel is dropped.
    if (PointIn(m_splitter, pt))
        return 0;
    bHandled = FALSE;
    return 0;
}

LRESULT CFeedReaderFrame::OnInitMenuPopup(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // A flag of its own keeps the answer of m_ui apart: the marks and greyed entries are set, and
    // the message still goes on to further handlers.
    BOOL bUiHandled = TRUE;
    m_ui.OnInitMenuPopup(uMsg, wParam, lParam, bUiHandled);
    bHandled = FALSE;
    return 0;
}

// ---- status bar ----

LRESULT CFeedReaderFrame::OnSetStatusText(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // lParam is either a string for pane 0 or 0, the sign that notices are waiting. The string is
    // read during this call, so its sender must keep it alive until then.
    if (m_statusBar.IsWindow() && lParam != 0) {
        m_statusBar.SetText(0, *reinterpret_cast<const CString*>(lParam));
    } else if (m_statusBar.IsWindow()) {
        // Notices go to their own pane, which no status text takes, and stay there.
        bool bAdded = false;
        // Add stands left of the ||, so it is called for each notice even after one was already
        // added.
        for (const CString& strNotice : CDamagedFileNotice::TakePendingNotices())
            bAdded = m_notices.Add(strNotice) || bAdded;
        if (bAdded)
            LayoutStatusPanes();
    }
    return 0;
}

LRESULT CFeedReaderFrame::OnProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (!m_progress.IsWindow())
        return 0;
    const int nProgress = (int)wParam;
    const int nMax = (int)lParam;
    // 0 of 0 ends a load when the active page says it is complete; without a page nothing would
    // ever say so, and the bar goes on 0 of 0 alone.
    bool bComplete = true;
    const CBrowserTabPage* pPage = m_rightPane.IsWindow() ? m_rightPane.GetActiveBrowserPage() : NULL;
    if (pPage != NULL && pPage->GetWebBrowser() != NULL) {
        READYSTATE state = READYSTATE_UNINITIALIZED;
        // A failed query counts as not complete, which keeps the bar until -1 or a later 0 of 0
        // ends the load.
        bComplete = SUCCEEDED(pPage->GetWebBrowser()->get_ReadyState(&state)) && state == READYSTATE_COMPLETE;
    }
    if (nProgress == -1 || (nProgress == 0 && nMax == 0 && bComplete)) {
        // The panes are laid out only when the visibility changes, not at each progress message.
        if (m_progress.IsWindowVisible()) {
            m_progress.ShowWindow(SW_HIDE);
            LayoutStatusPanes();
        }
        return 0;
    }
    if (!m_progress.IsWindowVisible()) {
        // Shown before the layout, since LayoutStatusPanes places the bar and makes room for it
        // only when it is visible.
        m_progress.ShowWindow(SW_SHOWNOACTIVATE);
        LayoutStatusPanes();
    }
    // The range comes first, because a progress bar limits a position to the range it has.
    m_progress.SetRange32(0, nMax);
    m_progress.SetPos(nProgress);
    return 0;
}

void CFeedReaderFrame::SetSecurityPane(int nPane, bool bBlocked)
{
    if (nPane < 2 || nPane > 5 || !m_statusBar.IsWindow())
        return;
    const int nCount = m_hStatusImages != NULL ? ::ImageList_GetImageCount(m_hStatusImages) : 0;
    // With six images, pane 3 takes image 1 when blocked and image 1 + 3 = 4 when allowed.
    const int nImage = (nPane - 2) + (bBlocked ? 0 : nCount / 2);
    HICON hIcon = m_hStatusImages != NULL ? ::ImageList_GetIcon(m_hStatusImages, nImage, ILD_NORMAL) : NULL;
    // ImageList_GetIcon makes a new icon at each call, which its caller must destroy. The old one
    // is destroyed only after the bar has been given the new one.
    const HICON hOld = (HICON)m_statusBar.SendMessage(SB_GETICON, nPane, 0);
    m_statusBar.SendMessage(SB_SETICON, nPane, (LPARAM)hIcon);
    if (hOld != NULL)
        ::DestroyIcon(hOld);
    WCHAR szTip[128] = L"";
    // The text's number follows the pane: pane 3 gives 3001 when blocked and 3101 when allowed.
    // The tip stays empty if the string cannot be loaded.
    ATL::AtlLoadString(2998 + nPane + (bBlocked ? 0 : 100), szTip, 128);
    m_statusBar.SendMessage(SB_SETTIPTEXTW, nPane, (LPARAM)szTip);
}

void CFeedReaderFrame::UpdateSecurityPanes()
{
    const CBrowserTabPage* pPage = m_rightPane.IsWindow() ? m_rightPane.GetActiveBrowserPage() : NULL;
    if (pPage == NULL)
        return;
    // The flags are prohibitions, so a set bit means blocked. The pairing of panes 2 to 4 with
    // flags must match the masks in OnStatusClick. Without an active page the panes keep their
    // last state.
    const DWORD dwFlags = pPage->GetDownloadControl();
    SetSecurityPane(2, (dwFlags & CBrowserTabPage::kNoScripts) != 0);
    SetSecurityPane(3, (dwFlags & CBrowserTabPage::kNoRunActiveX) != 0);
    SetSecurityPane(4, (dwFlags & CBrowserTabPage::kNoJava) != 0);
}

void CFeedReaderFrame::SetFeedIndicator(bool bHasFeed)
{
    if (m_statusBar.IsWindow()) {
        const HICON hOld = (HICON)m_statusBar.SendMessage(SB_GETICON, 5, 0);
        // Pane 5 offers the feed only while the browser's tool bar is hidden. In the other cases
        // the icon is removed, which OnStatusClick takes to mean that there is no menu to open.
        if (bHasFeed && m_option.GetHideToolBar()) {
            // Loaded without LR_SHARED, so the icon is this window's own and is destroyed when the
            // next call replaces it.
            const HICON hIcon = (HICON)::LoadImageW(ATL::AtlFindResourceInstance(IDI_FEEDREADER, RT_GROUP_ICON), MAKEINTRESOURCEW(IDI_FEEDREADER),
                                                    IMAGE_ICON, 16, 16, 0);
            m_statusBar.SendMessage(SB_SETICON, 5, (LPARAM)hIcon);
            WCHAR szTip[128] = L"";
            ATL::AtlLoadString(IDS_SUBSCRIBE_TIP, szTip, 128);
            m_statusBar.SendMessage(SB_SETTIPTEXTW, 5, (LPARAM)szTip);
        } else {
            m_statusBar.SendMessage(SB_SETICON, 5, 0);
            m_statusBar.SendMessage(SB_SETTIPTEXTW, 5, (LPARAM)L"");
        }
        if (hOld != NULL)
            ::DestroyIcon(hOld);
    }
    // Posted, so the pane acts on it after this call has returned, and told even when there is no
    // status bar.
    if (m_rightPane.IsWindow())
        m_rightPane.PostMessage(WM_APP_FEEDSTATE);
}

LRESULT CFeedReaderFrame::OnStatusClick(int, LPNMHDR pnmh, BOOL&)
{
    CBrowserTabPage* pPage = m_rightPane.IsWindow() ? m_rightPane.GetActiveBrowserPage() : NULL;
    if (pPage == NULL)
        return 0;
    const NMMOUSE* pMouse = reinterpret_cast<const NMMOUSE*>(pnmh);
    const int nPane = (int)pMouse->dwItemSpec;
    if (nPane >= 2 && nPane <= 4) {
        // In the order of panes 2, 3 and 4, so that pane 4 finds its flag at index 2.
        const DWORD masks[] = { CBrowserTabPage::kNoScripts, CBrowserTabPage::kNoRunActiveX, CBrowserTabPage::kNoJava };
        const DWORD dwFlags = pPage->ToggleDownloadControl(masks[nPane - 2]);
        SetSecurityPane(nPane, (dwFlags & masks[nPane - 2]) != 0);
        // Loads the page again, so that the switched setting takes effect on what is shown.
        pPage->Refresh();
        return 1;
    }
    if (nPane == 5 && m_statusBar.SendMessage(SB_GETICON, 5, 0) != 0) {
        // The click is given in the status bar's client coordinates, and the menu is placed in
        // screen coordinates.
        POINT pt = pMouse->pt;
        m_statusBar.ClientToScreen(&pt);
        pPage->ShowFeedMenu(pt.x, pt.y, FALSE);
        return 1;
    }
    return 0;
}

LRESULT CFeedReaderFrame::OnToolTipText(int, LPNMHDR pnmh, BOOL& bHandled)
{
    CString strText;
    if (!CFeedReaderToolBar::LoadTipText((UINT)pnmh->idFrom, strText)) {
        bHandled = FALSE;
        return 0;
    }
    LPNMTTDISPINFOW pInfo = (LPNMTTDISPINFOW)pnmh;
    // With no module given, lpszText is taken as a text and not as a resource number.
    pInfo->hinst = NULL;
    // szText holds 80 characters with the closing null, so a longer tip is cut to 79.
    lstrcpynW(pInfo->szText, strText, 80);
    pInfo->lpszText = pInfo->szText;
    return 0;
}

// ---- update state ----

void CFeedReaderFrame::SetUpdatingState(bool bUpdating)
{
    // The timer's thread reads this flag, so it is set before the commands change.
    m_timerState.SetUpdating(bUpdating);
    // These commands are off while an update runs, and ID_STOP_UPDATING is their exact opposite.
    const int ids[] = { ID_UPDATE_ALL, ID_REGISTER_SITE, ID_IMPORT_OPML, ID_EXPORT_OPML, ID_NEW_FOLDER, ID_RENAME,
                        ID_MOVE_TO_RECYCLE_BOX, ID_CLEAR_RECYCLE_BOX };
    for (int id : ids)
        m_ui.UIEnable(id, !bUpdating);
    m_ui.UIEnable(ID_STOP_UPDATING, bUpdating);
    // The info window keeps command states of its own for its tool bar, so they have to be set
    // there as well.
    if (m_infoWindow.IsWindow()) {
        m_infoWindow.UIEnable(ID_UPDATE_ALL, !bUpdating);
        m_infoWindow.UIEnable(ID_REGISTER_SITE, !bUpdating);
        m_infoWindow.UIEnable(ID_STOP_UPDATING, bUpdating);
        m_infoWindow.UIUpdateToolBar(TRUE);
    }
    m_ui.UIUpdateToolBar(TRUE);
}

LRESULT CFeedReaderFrame::OnUpdateStarted(UINT, WPARAM, LPARAM, BOOL&)
{
    SetUpdatingState(true);
    return 0;
}

LRESULT CFeedReaderFrame::OnUpdateFinished(UINT, WPARAM, LPARAM, BOOL&)
{
    SetUpdatingState(false);
    return 0;
}

// ---- selection and items ----

void CFeedReaderFrame::SendToLists(UINT uMsg, WPARAM wParam, LPARAM lParam, bool bPost)
{
    // Asked for anew at each call, because a list may not exist at the moment; missing ones are
    // skipped.
    const HWND lists[] = { GetItemListBroWindow(), GetItemListWindow(), GetItemMiniListWindow(), GetItemVirtualListMiniWindow() };
    for (HWND hList : lists) {
        if (hList == NULL || !::IsWindow(hList))
            continue;
        // Messages that set or clear items are sent, so that the lists have dropped their old
        // pointers when the caller goes on. A refresh can wait in the queue.
        if (bPost)
            ::PostMessageW(hList, uMsg, wParam, lParam);
        else
            ::SendMessageW(hList, uMsg, wParam, lParam);
    }
}

LRESULT CFeedReaderFrame::OnSiteSelected(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    CFeedSite* pSite = reinterpret_cast<CFeedSite*>(lParam);
    if (pSite != NULL) {
        // Handed over before Select, which needs the folder to find the site's store.
        m_selected.SetDataFolder(m_strDataFolder);
        m_selected.Select(pSite);
        SetHostTitle(pSite->GetTitle(true));
        // The lists get the same reference into m_selected, which stays the owner of the items.
        // This has to follow Select, which replaces them.
        SendToLists(WM_APP_SETITEMS, 0, (LPARAM)m_selected.GetRef(), false);
        if (m_infoWindow.m_hWnd != NULL)
            m_infoWindow.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)pSite);
    } else {
        m_selected.Unselect();
        SetHostTitle(L"");
        SendToLists(WM_APP_CLEARITEMS, 0, 0, false);
        if (m_infoWindow.m_hWnd != NULL)
            m_infoWindow.SendMessage(WM_APP_SITECLEARED);
    }
    return 0;
}

LRESULT CFeedReaderFrame::OnSelectionCleared(UINT, WPARAM, LPARAM, BOOL&)
{
    // Does the same as a NULL selection in OnSiteSelected, but spares the windows the messages
    // when nothing was selected.
    if (m_selected.GetSite() == NULL)
        return 0;
    m_selected.Unselect();
    SetHostTitle(L"");
    SendToLists(WM_APP_CLEARITEMS, 0, 0, false);
    if (m_infoWindow.m_hWnd != NULL)
        m_infoWindow.SendMessage(WM_APP_SITECLEARED);
    return 0;
}

LRESULT CFeedReaderFrame::OnSaveItems(UINT, WPARAM, LPARAM, BOOL&)
{
    // The workers write the stores while an update runs; the marks stay in memory until the
    // tree sends the selection again.
    if (m_selected.GetSite() == NULL || IsUpdating())
        return (LRESULT)-1;
    return m_selected.Save();
}

LRESULT CFeedReaderFrame::OnReloadItems(UINT, WPARAM, LPARAM, BOOL&)
{
    // On failure the old items are still alive, so the lists may go on showing them.
    const int nResult = m_selected.Reload();
    // The old items are gone: no list may keep pointers to them.
    if (nResult == 0)
        SendToLists(WM_APP_SETITEMS, 0, (LPARAM)m_selected.GetRef(), false);
    return nResult;
}

LRESULT CFeedReaderFrame::OnRefreshTitle(UINT, WPARAM, LPARAM, BOOL&)
{
    // The copy below lives until the end of its statement, which is enough: SetHostTitle copies
    // the text into a string of its own.
    CFeedSite* pSite = m_selected.GetSite();
    // Update workers write the records back under the engine's lock: the title is read from a
    // copy taken under it.
    SetHostTitle(pSite != NULL ? (LPCWSTR)m_tree.GetParser().CopySite(pSite).GetTitle(true) : L"");
    return 0;
}

LRESULT CFeedReaderFrame::OnRefreshView(UINT, WPARAM, LPARAM, BOOL&)
{
    // Posted, so the lists redraw after the current handler is done; the site may be NULL.
    SendToLists(WM_APP_REFRESHVIEW, 0, (LPARAM)m_selected.GetSite(), true);
    return 0;
}

void CFeedReaderFrame::SetHostTitle(LPCWSTR pszTitle)
{
    CComPtr<ICorvanaMainFrame> spMainFrame;
    // When the host does not offer the main frame interface, there is no title to set and the call
    // ends quietly.
    if (FAILED(QuerySiteInterface(IID_ICorvanaMainFrame, (void**)&spMainFrame)) || !spMainFrame)
        return;
    // An input string stays with its caller in COM, so it is freed here after the call.
    BSTR bstrTitle = ::SysAllocString(pszTitle != NULL ? pszTitle : L"");
    spMainFrame->SetTitle(static_cast<ICorvanaPlugin*>(this), bstrTitle);
    ::SysFreeString(bstrTitle);
}

// ---- commands ----

LRESULT CFeedReaderFrame::OnUpdateAll(WORD, WORD, HWND, BOOL&)
{
    if (IsUpdating() || !m_tree.IsWindow())
        return 0;
    m_tree.PostMessage(WM_APP_UPDATEALL, 0, 0);
    // The time counts from the request, so that the timer does not soon ask for another update
    // while the tree has yet to take the posted message.
    SetLastUpdateTime(_time64(NULL));
    return 0;
}

LRESULT CFeedReaderFrame::OnStopUpdating(WORD, WORD, HWND, BOOL&)
{
    if (IsUpdating())
        m_tree.StopUpdate();
    return 0;
}

LRESULT CFeedReaderFrame::OnTreeCommand(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL&)
{
    if (IsUpdating() || !m_tree.IsWindow())
        return 0;
    // The command is packed again as it came, the number in the low word and the notification code
    // in the high word, so the tree handles it as its own.
    m_tree.PostMessage(WM_COMMAND, MAKEWPARAM(wID, wNotifyCode), (LPARAM)hWndCtl);
    return 0;
}

LRESULT CFeedReaderFrame::OnMarkAllRead(WORD, WORD, HWND, BOOL&)
{
    CFeedSite* pSite = m_selected.GetSite();
    if (IsUpdating() || pSite == NULL)
        return 0;
    // Items and site are changed in memory first, then saved, then drawn; another order would
    // store or show the old marks.
    for (CFeedItem* pItem : m_selected.GetItems())
        pItem->SetState(0);
    pSite->SetUnreadCount(0);
    pSite->SetState(0);
    if (m_tree.IsWindow()) {
        // The site's count is saved with the tree and the item marks with the site's store, so
        // both saves are needed for the two to agree at the next start.
        m_tree.SendMessage(WM_APP_SAVETREE);
        m_tree.SendMessage(WM_APP_REDRAWSITE, 0, 0);
    }
    // Goes through OnSaveItems, which writes only with a site selected and no update running.
    SendMessage(WM_APP_SAVEITEMS);
    SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)pSite);
    return 0;
}

LRESULT CFeedReaderFrame::OnOpenProductSiteCommand(WORD, WORD, HWND, BOOL&)
{
    OnOpenProductSite();
    return 0;
}

LRESULT CFeedReaderFrame::OnSimpleListView(WORD, WORD, HWND, BOOL&)
{
    const bool bSimple = !m_option.GetSimpleListView();
    m_option.SetSimpleListView(bSimple);
    // In state 1 the browser fills the right pane and the list is in the info window, so the
    // switch goes to whichever window holds the list.
    if (m_option.GetRightSplitState() == 1 && m_infoWindow.IsWindow()) {
        m_infoWindow.SwitchMiniList(bSimple);
        m_infoWindow.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)m_selected.GetSite());
    } else if (m_rightPane.IsWindow()) {
        m_rightPane.ShowSimpleList(bSimple);
        m_rightPane.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)m_selected.GetSite());
    }
    m_ui.UISetCheck(ID_SIMPLE_LIST_VIEW, bSimple ? 1 : 0);
    // Reaches the list windows themselves through OnRefreshView, after the right list has been
    // chosen.
    SendMessage(WM_APP_REFRESHVIEW, 0, 0);
    return 0;
}

void CFeedReaderFrame::ApplyRightSplitState(int nState)
{
    // 0 maximizes the list, 1 maximizes the browser and -1 shows both. The steps below read the
    // value back from the options, so marks and panes follow what was stored.
    m_option.SetRightSplitState(nState);
    m_ui.UISetCheck(ID_MAXIMIZE_LIST, m_option.GetRightSplitState() == 0 ? 1 : 0);
    m_ui.UISetCheck(ID_MAXIMIZE_BROWSER, m_option.GetRightSplitState() == 1 ? 1 : 0);
    if (m_rightPane.IsWindow()) {
        m_rightPane.SetPaneMode(m_option.GetRightSplitState());
        // The pane shows the browser's tool bar with the browser; "hidetoolbar" keeps it hidden.
        if (m_option.GetRightSplitState() != 0 && m_option.GetHideToolBar())
            m_rightPane.ShowBrowserToolbar(true);
    }
    // A maximized browser leaves the list no room in the right pane, so the info window shows it
    // instead.
    ShowItemListInInfoPane(m_option.GetRightSplitState() == 1);
}

LRESULT CFeedReaderFrame::OnMaximizeList(WORD, WORD, HWND, BOOL&)
{
    const int nOld = m_option.GetRightSplitState();
    // Choosing the command again undoes it: 0 goes back to -1, while -1 and 1 both go to 0.
    if (nOld == 0) {
        ApplyRightSplitState(-1);
        return 0;
    }
    ApplyRightSplitState(0);
    // Coming from 1, the list moves from the info window to the right pane and must be filled
    // anew; from -1 it was there already.
    if (nOld == 1)
        SendMessage(WM_APP_REFRESHVIEW, 0, 0);
    return 0;
}

LRESULT CFeedReaderFrame::OnMaximizeBrowser(WORD, WORD, HWND, BOOL&)
{
    // Switches between 1 and -1, and from 0 to 1. In each case the list changes its window, hence
    // the refresh.
    ApplyRightSplitState(m_option.GetRightSplitState() == 1 ? -1 : 1);
    SendMessage(WM_APP_REFRESHVIEW, 0, 0);
    return 0;
}

void CFeedReaderFrame::HideBrowserToolbar(bool bHide)
{
    // The pane gets the hide flag unchanged, as in its other calls here; the menu's mark is the
    // opposite, set while the bar is not hidden.
    if (m_rightPane.IsWindow())
        m_rightPane.ShowBrowserToolbar(bHide);
    m_ui.UISetCheck(ID_BROWSER_TOOLBAR, bHide ? 0 : 1);
}

LRESULT CFeedReaderFrame::OnBrowserToolBar(WORD, WORD, HWND, BOOL&)
{
    // With the list maximized the browser is not on screen, so the option is left as it is.
    if (m_option.GetRightSplitState() == 0)
        return 0;
    m_option.SetHideToolBar(!m_option.GetHideToolBar());
    HideBrowserToolbar(m_option.GetHideToolBar() != FALSE);
    return 0;
}

LRESULT CFeedReaderFrame::OnDescriptionOnly(WORD, WORD, HWND, BOOL&)
{
    m_option.SetShowDescription(!m_option.GetShowDescription());
    m_ui.UISetCheck(ID_DESCRIPTION_ONLY, m_option.GetShowDescription() ? 1 : 0);
    return 0;
}

void CFeedReaderFrame::SetFixTabWidth(bool bFixed)
{
    if (m_rightPane.IsWindow())
        m_rightPane.SetFixedTabWidth(bFixed);
    m_ui.UISetCheck(ID_FIX_TAB_WIDTH, bFixed ? 1 : 0);
}

LRESULT CFeedReaderFrame::OnFixTabWidth(WORD, WORD, HWND, BOOL&)
{
    // Flipped first and then read back, so that tabs and mark follow the stored value.
    m_option.SetFixTabWidth(!m_option.GetFixTabWidth());
    SetFixTabWidth(m_option.GetFixTabWidth() != FALSE);
    return 0;
}

LRESULT CFeedReaderFrame::OnSwitchTab(WORD, WORD wID, HWND, BOOL&)
{
    if (m_rightPane.IsWindow())
        m_rightPane.PostMessage(WM_APP_SWITCHTAB, wID == ID_NEXT_TAB ? 1 : 0);
    return 0;
}

LRESULT CFeedReaderFrame::OnBrowserCommand(WORD, WORD wID, HWND, BOOL&)
{
    CBrowserTabPage* pPage = m_rightPane.IsWindow() ? m_rightPane.GetActiveBrowserPage() : NULL;
    IWebBrowser2* pBrowser = pPage != NULL ? pPage->GetWebBrowser() : NULL;
    if (pBrowser == NULL)
        return 0;
    // Results are not looked at: with no earlier page, for instance, GoBack just fails and the
    // page stays.
    switch (wID) {
    case ID_BROWSER_BACK:
        pBrowser->GoBack();
        break;
    case ID_BROWSER_FORWARD:
        pBrowser->GoForward();
        break;
    case ID_BROWSER_HOME:
        pBrowser->GoHome();
        break;
    case ID_BROWSER_STOP:
        pPage->Stop();
        break;
    case ID_BROWSER_RELOAD:
        pPage->Refresh();
        break;
    }
    return 0;
}

// ---- services ----

void CFeedReaderFrame::OpenUrl(LPCWSTR pszUrl)
{
    // A direct call does not pass OnAnyMessage, so pending panes are made here. The result can be
    // ignored, since the window test below covers a failure.
    CompleteContent();
    if (pszUrl == NULL || *pszUrl == 0 || !m_rightPane.IsWindow())
        return;
    // Comes before the navigation, so that the page is not opened behind a maximized list.
    ShowBrowserPane();
    if (m_option.GetOpenNewTab())
        m_rightPane.OpenUrlInNewTab(pszUrl);
    else
        m_rightPane.NavigateCurrentTab(pszUrl);
}

void CFeedReaderFrame::NavigateCurrentTab(LPCWSTR pszUrl)
{
    CompleteContent();
    // Unlike OpenUrl, this leaves the pane mode alone, so a maximized list stays in front.
    if (pszUrl != NULL && *pszUrl != 0 && m_rightPane.IsWindow())
        m_rightPane.NavigateCurrentTab(pszUrl);
}

void CFeedReaderFrame::ShowBrowserPane()
{
    CompleteContent();
    // The browser is out of sight only while the list is maximized; in the other modes nothing has
    // to change.
    if (!m_rightPane.IsWindow() || m_rightPane.GetPaneMode() != CRightPaneWindow::ModeListMaximized)
        return;
    // The pane stores "rightsplitstate" itself; the menu's mark follows.
    m_rightPane.RestoreBrowserPane();
    m_ui.UISetCheck(ID_MAXIMIZE_LIST, 0);
    // Applied again after the browser has come back, as in ApplyRightSplitState.
    if (m_option.GetHideToolBar())
        m_rightPane.ShowBrowserToolbar(true);
}

void CFeedReaderFrame::ShowItemListInInfoPane(bool bList)
{
    if (m_infoWindow.IsWindow())
        m_infoWindow.ShowItemListInPane(bList);
}
