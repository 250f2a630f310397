/*
 * Shows the subscribed feeds and the recycle box in a tree view and tells the frame which feed is
 * selected. Each tree item carries its kind in lParam, and two maps lead from item handles to the
 * CFeedSite records they own, one for the list and one for the recycle box. Worker threads of
 * m_parser write into the same records, so the window reads them under the parser's lock or
 * through a copy. Painting takes icon, font and colour from a record's state at drawing time. On
 * destruction the workers must end before the lists are saved and the records deleted.
 */
#include "FeedTreeBookmarkWindow.h"

#include <uxtheme.h>

#include "HtmlTags.h"
#include "ItemStorePath.h"

namespace {

CString LoadResourceString(UINT nId)
{
    CString str;
    str.LoadString(nId);
    return str;
}

bool IsHttpUrl(const CString& strUrl)
{
    return _wcsnicmp(strUrl, L"http://", 7) == 0 || _wcsnicmp(strUrl, L"https://", 8) == 0;
}

} // namespace

// The 1 given to m_tree selects the alternate message map that receives the tree control's own
// messages.
CFeedTreeBookmarkWindow::CFeedTreeBookmarkWindow()
    : m_tree(this, 1)
    , m_pFrame(NULL)
    , m_hInfoWindow(NULL)
    , m_hItemList(NULL)
    , m_hItemBrowser(NULL)
    , m_pOption(NULL)
    , m_hBoldFont(NULL)
    , m_hNormalFont(NULL)
    , m_hImageList(NULL)
    , m_nNewTotal(0)
    , m_nRunReported(0)
    , m_nUnreadTotal(0)
    , m_hrCom(::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))
    , m_hDragItem(NULL)
    , m_bDragging(false)
    , m_bProbing(false)
    , m_hDropHighlight(NULL)
    , m_hListRoot(NULL)
    , m_hRecycleRoot(NULL)
    , m_pQueue(new std::vector<CRSSTreeSite>)
{
}

CFeedTreeBookmarkWindow::~CFeedTreeBookmarkWindow()
{
    // Records left by a window that was never created or never destroyed properly.
    m_parser.Stop();
    // The workers use the records, so they must have finished before the maps are emptied. After a
    // regular OnDestroy both maps are empty already and the deletes do nothing.
    m_parser.WaitForWorkers();
    DeleteSites(m_recycleMap);
    DeleteSites(m_siteMap);
    if (m_hNormalFont != NULL)
        ::DeleteObject(m_hNormalFont);
    if (m_hBoldFont != NULL)
        ::DeleteObject(m_hBoldFont);
    if (m_hImageList != NULL)
        ImageList_Destroy(m_hImageList);
    if (m_hrCom != RPC_E_CHANGED_MODE)
        ::CoUninitialize();
}

// ---- the frame's accessors, also called from worker threads ----

bool CFeedTreeBookmarkWindow::HasFrameWindow() const
{
    return m_pFrame != NULL && ::IsWindow(m_pFrame->GetFrameHwnd());
}

HWND CFeedTreeBookmarkWindow::GetFrameWindow() const
{
    return m_pFrame != NULL ? m_pFrame->GetFrameHwnd() : NULL;
}

CString CFeedTreeBookmarkWindow::GetDataFolder() const
{
    if (m_pFrame == NULL)
        return CString();
    const CString strFolder = m_pFrame->GetDataFolder();
    // Built from the character pointer, the result has a buffer of its own instead of sharing the
    // frame's reference-counted one, which matters because worker threads call this.
    return CString(strFolder.GetString());
}

// ---- records and items ----

int CFeedTreeBookmarkWindow::GetItemKind(HTREEITEM hItem) const
{
    if (hItem == NULL || !m_tree.IsWindow())
        return -1;
    TVITEMW item = {};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = hItem;
    if (!m_tree.GetItem(&item))
        return -1;
    // The insert functions store the kind in lParam. The value -1, for a missing item or window,
    // matches neither KindFeed nor KindRecycleFeed in the callers' tests.
    return (int)item.lParam;
}

// Looks in the list first and then in the recycle box. Folders and roots have no record and give
// NULL. The map still owns the record, so the pointer is good only until the record is deleted.
CFeedSite* CFeedTreeBookmarkWindow::FindSite(HTREEITEM hItem) const
{
    SiteMap::const_iterator it = m_siteMap.find(hItem);
    if (it != m_siteMap.end())
        return it->second;
    it = m_recycleMap.find(hItem);
    return it != m_recycleMap.end() ? it->second : NULL;
}

// On success the map takes ownership of pSite; when NULL is returned, the caller still owns it.
// The icon is not stored: I_IMAGECALLBACK makes the tree ask OnGetDispInfo, so it follows the
// feed's state.
HTREEITEM CFeedTreeBookmarkWindow::InsertFeed(CFeedSite* pSite, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    const CString strText = pSite->GetTitle(true);
    HTREEITEM hItem = m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, strText,
                                        I_IMAGECALLBACK, I_IMAGECALLBACK, 0, 0, KindFeed, hParent, hInsertAfter);
    if (hItem != NULL)
        m_siteMap[hItem] = pSite;
    return hItem;
}

// Ownership passes as in InsertFeed, but to the recycle map, and the icon is fixed because a
// recycled feed shows no state.
HTREEITEM CFeedTreeBookmarkWindow::InsertRecycledFeed(CFeedSite* pSite, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    const CString strText = pSite->GetTitle(true);
    HTREEITEM hItem = m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, strText, ImageRead,
                                        ImageRead, 0, 0, KindRecycleFeed, hParent, hInsertAfter);
    if (hItem != NULL)
        m_recycleMap[hItem] = pSite;
    return hItem;
}

HTREEITEM CFeedTreeBookmarkWindow::InsertFolder(LPCWSTR pszName, HTREEITEM hParent, HTREEITEM hInsertAfter, int nKind)
{
    return m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, pszName, ImageFolder,
                             ImageFolder, 0, 0, nKind, hParent, hInsertAfter);
}

// Deletes the records but not the tree items; until those go as well, FindSite returns NULL for
// them.
void CFeedTreeBookmarkWindow::DeleteSites(SiteMap& map)
{
    for (SiteMap::iterator it = map.begin(); it != map.end(); ++it)
        delete it->second;
    map.clear();
}

bool CFeedTreeBookmarkWindow::GetItemStorePath(const CFeedSite* pSite, CString& strPath) const
{
    return pSite != NULL && MakeItemStorePath(GetDataFolder(), pSite->GetItemFileId(), strPath);
}

// pSite must not be NULL. The common settings apply only when the record asks for them and the
// options are present; otherwise its own do.
CSiteSettings CFeedTreeBookmarkWindow::GetEffectiveSettings(const CFeedSite* pSite) const
{
    if (pSite->GetUseCommon() && m_pOption != NULL)
        return m_pOption->GetCommonSettings();
    return pSite->GetSiteSettings();
}

// An update level of 0 or less hides the state: a feed in StateNew with level 0 still shows
// ImageNoUpdate. The caller holds the parser's lock, since the state is read here.
int CFeedTreeBookmarkWindow::GetFeedImage(const CFeedSite* pSite) const
{
    if (GetEffectiveSettings(pSite).GetUpdateLevel() <= 0)
        return ImageNoUpdate;
    switch (pSite->GetState()) {
    case CFeedSite::StateNew: return ImageNew;
    case CFeedSite::StateUpdating: return ImageUpdating;
    case CFeedSite::StateFailed: return ImageFailed;
    case CFeedSite::StateUnread: return ImageUnread;
    case CFeedSite::StateQueued: return ImageQueued;
    default: return ImageRead;
    }
}

void CFeedTreeBookmarkWindow::GetFeedDrawStyle(int nState, bool bSelected, const CPluginOption& option, bool& bBold,
                                               COLORREF& clrText)
{
    bBold = nState == CFeedSite::StateNew || nState == CFeedSite::StateUpdating || nState == CFeedSite::StateUnread;
    // CLR_INVALID tells the caller to leave the control's colour alone, so a selected row keeps
    // its highlight text colour, though its font can still be bold.
    clrText = CLR_INVALID;
    if (bSelected)
        return;
    switch (nState) {
    case CFeedSite::StateRead: clrText = option.GetReadColor(); break;
    case CFeedSite::StateNew: clrText = option.GetNewColor(); break;
    case CFeedSite::StateUpdating: clrText = RGB(0, 0, 150); break;
    case CFeedSite::StateFailed: clrText = ::GetSysColor(COLOR_GRAYTEXT); break;
    case CFeedSite::StateUnread: clrText = option.GetNoReadColor(); break;
    case CFeedSite::StateQueued: clrText = RGB(0, 100, 50); break;
    default: break;
    }
}

// ---- creation and destruction ----

LRESULT CFeedTreeBookmarkWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HWND hTree = ::CreateWindowExW(0, WC_TREEVIEWW, L"",
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_HASBUTTONS |
                                       TVS_SHOWSELALWAYS | TVS_INFOTIP,
                                   0, 0, 0, 0, m_hWnd, (HMENU)(INT_PTR)TreeId, ModuleHelper::GetModuleInstance(), NULL);
    // Returning -1 from WM_CREATE makes the creation of this window fail.
    if (hTree == NULL)
        return -1;
    m_tree.SubclassWindow(hTree);
    ::SetWindowTheme(hTree, L"explorer", NULL);
    // The window lives as long as the frame, so the drop target needs no reference count.
    ::RegisterDragDrop(m_hWnd, static_cast<IDropTarget*>(this));
    m_hWndClient = hTree;

    const HINSTANCE hInst = ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(IDB_SITETREE), RT_BITMAP);
    m_hImageList = ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(IDB_SITETREE), 16, 0, RGB(255, 0, 255),
                                        IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (m_hImageList != NULL)
        m_tree.SetImageList(m_hImageList, TVSIL_NORMAL);

    LOGFONTW lf = {};
    HFONT hTreeFont = (HFONT)m_tree.SendMessage(WM_GETFONT, 0, 0);
    if (hTreeFont == NULL)
        hTreeFont = (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
    ::GetObjectW(hTreeFont, sizeof lf, &lf);
    // Both fonts derive from the font the tree already has and differ in weight alone.
    m_hNormalFont = ::CreateFontIndirectW(&lf);
    lf.lfWeight = FW_BOLD;
    m_hBoldFont = ::CreateFontIndirectW(&lf);
    // The control measures labels with its own font, while OnItemPrePaint draws in either weight.
    // Measuring with the wider bold font leaves room for bold titles, which would otherwise be cut
    // off.
    m_tree.SendMessage(WM_SETFONT, (WPARAM)m_hBoldFont, FALSE);

    UpdateBackgroundColor();
    SetTimer(AnimationTimerId, 500);
    UpdateLayout();
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    CloseAll();
    KillTimer(AnimationTimerId);
    // The control keeps the font's handle and not a copy, so the bold font has to be replaced
    // before it is deleted.
    if (m_hBoldFont != NULL && m_tree.IsWindow())
        m_tree.SendMessage(WM_SETFONT, (WPARAM)m_hNormalFont, FALSE);
    if (m_hBoldFont != NULL) {
        ::DeleteObject(m_hBoldFont);
        m_hBoldFont = NULL;
    }
    ::RevokeDragDrop(m_hWnd);
    ReleaseDataObject();
    HWND hTree = m_tree.m_hWnd;
    if (m_tree.IsWindow())
        m_tree.UnsubclassWindow(TRUE);
    // The tree is still needed, without its subclass, to empty the recycle box and write the files.
    m_tree.m_hWnd = hTree;

    // The workers write into the records; they must be gone before the records are.
    m_parser.Stop();
    m_parser.WaitForWorkers();

    // Emptied before SaveRecycleBox, so the saved file reflects the cleared box.
    if (m_pOption != NULL && m_pOption->GetClearRecycleBoxAtEnd())
        ClearRecycleBox();
    // The frame was lent record pointers by NotifySelection, so it is told that nothing is
    // selected before the records are deleted.
    if (HasFrameWindow())
        ::SendMessageW(GetFrameWindow(), WM_APP_SELECTIONCLEARED, 0, 0);

    // Each list is saved before its records are deleted, and the tree window is destroyed only
    // after both.
    SaveRecycleBox();
    DeleteSites(m_recycleMap);
    SaveFeedList();
    DeleteSites(m_siteMap);
    m_tree.m_hWnd = NULL;
    if (::IsWindow(hTree))
        ::DestroyWindow(hTree);
    m_hWndClient = NULL;
    // Lets the message go on to further handlers after this one.
    bHandled = FALSE;
    return 0;
}

// ---- the tree ----

void CFeedTreeBookmarkWindow::LoadTree()
{
    if (m_pFrame != NULL) {
        HWND hList = m_pFrame->GetItemListWindow();
        if (hList != NULL && ::IsWindow(hList))
            ::SendMessageW(hList, WM_APP_CLEARITEMS, 0, 0);
    }
    // With the maps emptied first, a selection change sent while the tree deletes its items finds
    // no record, so NotifySelection cannot pass on a deleted one.
    DeleteSites(m_siteMap);
    DeleteSites(m_recycleMap);
    m_tree.DeleteAllItems();

    m_hListRoot = InsertFolder(LoadResourceString(IDS_SITETREE_LIST_ROOT), TVI_ROOT, TVI_LAST, KindFolder);
    LoadFeedList();
    m_tree.Expand(m_hListRoot, TVE_EXPAND);

    m_hRecycleRoot = m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM,
                                       LoadResourceString(IDS_SITETREE_RECYCLE_ROOT), ImageRecycleEmpty,
                                       ImageRecycleEmpty, 0, 0, KindRecycleRoot, TVI_ROOT, TVI_LAST);
    LoadRecycleBox();
    UpdateRecycleBoxIcon();
}

void CFeedTreeBookmarkWindow::UpdateRecycleBoxIcon()
{
    if (m_hRecycleRoot == NULL)
        return;
    // Any child, folder or feed, makes the box look full.
    const int nImage = m_tree.GetChildItem(m_hRecycleRoot) != NULL ? ImageRecycleFull : ImageRecycleEmpty;
    m_tree.SetItemImage(m_hRecycleRoot, nImage, nImage);
}

void CFeedTreeBookmarkWindow::SetNoToolTips(bool bNoToolTips)
{
    if (!m_tree.IsWindow())
        return;
    // The two style bits oppose each other, so one is cleared whenever the other is set.
    DWORD dwStyle = (DWORD)m_tree.GetWindowLongW(GWL_STYLE);
    if (bNoToolTips)
        dwStyle = (dwStyle & ~TVS_INFOTIP) | TVS_NOTOOLTIPS;
    else
        dwStyle = (dwStyle & ~TVS_NOTOOLTIPS) | TVS_INFOTIP;
    m_tree.SetWindowLongW(GWL_STYLE, dwStyle);
    m_tree.Invalidate();
    m_tree.UpdateWindow();
}

void CFeedTreeBookmarkWindow::UpdateBackgroundColor()
{
    if (m_tree.IsWindow() && m_pOption != NULL)
        m_tree.SetBkColor(m_pOption->GetTreeBkColor());
}

void CFeedTreeBookmarkWindow::UpdateRootNames()
{
    if (m_hListRoot == NULL || m_hRecycleRoot == NULL)
        return;
    m_tree.SetItemText(m_hListRoot, LoadResourceString(IDS_SITETREE_LIST_ROOT));
    m_tree.SetItemText(m_hRecycleRoot, LoadResourceString(IDS_SITETREE_RECYCLE_ROOT));
    RedrawTree();
}

void CFeedTreeBookmarkWindow::NotifySelectedItem()
{
    if (!IsWindow())
        return;
    HTREEITEM hItem = m_tree.GetSelectedItem();
    if (hItem != NULL)
        NotifySelection(hItem);
}

// A feed whose record is not in its map sends nothing; any item that is not a feed clears the
// frame's selection. SendMessage returns only after the frame has handled the message, and the
// lock is held throughout, so the frame's handler must not wait for a worker that needs that lock.
void CFeedTreeBookmarkWindow::NotifySelection(HTREEITEM hItem)
{
    if (hItem == NULL || m_pFrame == NULL)
        return;
    HWND hFrame = m_pFrame->GetFrameHwnd();
    const int nKind = GetItemKind(hItem);
    CFeedSite* pSite = NULL;
    if (nKind == KindFeed) {
        SiteMap::iterator it = m_siteMap.find(hItem);
        pSite = it != m_siteMap.end() ? it->second : NULL;
    } else if (nKind == KindRecycleFeed) {
        SiteMap::iterator it = m_recycleMap.find(hItem);
        pSite = it != m_recycleMap.end() ? it->second : NULL;
    }
    if (pSite != NULL) {
        // The frame reads the record while it handles the message; a worker may be writing its
        // copy back meanwhile, so the record is lent under the engine's lock.
        m_parser.Lock();
        ::SendMessageW(hFrame, WM_APP_SITESELECTED, 0, (LPARAM)pSite);
        m_parser.Unlock();
    } else if (nKind != KindFeed && nKind != KindRecycleFeed)
        ::SendMessageW(hFrame, WM_APP_SELECTIONCLEARED, 0, 0);
}

CString CFeedTreeBookmarkWindow::GetSelectedSiteTitle()
{
    if (m_pFrame == NULL || !m_tree.IsWindow())
        return CString();
    HTREEITEM hItem = m_tree.GetSelectedItem();
    const int nKind = GetItemKind(hItem);
    if (nKind != KindFeed && nKind != KindRecycleFeed)
        return CString();
    const CFeedSite* pSite = FindSite(hItem);
    // The title is taken from a copy made by CopySite, not from the live record that a worker may
    // be changing.
    return pSite != NULL ? CopySite(pSite).GetTitle(true) : CString();
}

void CFeedTreeBookmarkWindow::RedrawTree()
{
    if (!m_tree.IsWindow())
        return;
    m_tree.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// ---- notifications of the tree ----

LRESULT CFeedTreeBookmarkWindow::OnGetDispInfo(int, LPNMHDR pnmh, BOOL&)
{
    NMTVDISPINFOW* pInfo = reinterpret_cast<NMTVDISPINFOW*>(pnmh);
    // Only items from InsertFeed have callback icons; the other kinds were inserted with fixed
    // ones.
    if ((pInfo->item.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) == 0 || pInfo->item.lParam != KindFeed)
        return 0;
    const CFeedSite* pSite = FindSite(pInfo->item.hItem);
    if (pSite == NULL)
        return 0;
    m_parser.Lock();
    const int nImage = GetFeedImage(pSite);
    m_parser.Unlock();
    // The answer is not marked for the control to store, so the tree asks again at later repaints
    // and a changed state shows after a mere redraw.
    pInfo->item.iImage = nImage;
    pInfo->item.iSelectedImage = nImage;
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnSelChanged(int, LPNMHDR pnmh, BOOL&)
{
    if (HasFrameWindow())
        NotifySelection(reinterpret_cast<NMTREEVIEWW*>(pnmh)->itemNew.hItem);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnDoubleClick(int, LPNMHDR, BOOL&)
{
    DWORD dwPos = ::GetMessagePos();
    // The casts to short keep coordinates negative on a monitor left of or above the primary one:
    // the word 0xFF9C becomes -100, not 65436.
    POINT pt = { (short)LOWORD(dwPos), (short)HIWORD(dwPos) };
    m_tree.ScreenToClient(&pt);
    UINT uFlags = 0;
    HTREEITEM hItem = m_tree.HitTest(pt, &uFlags);
    // TVHT_ONITEM covers the icon and the label, so a double click on the empty part of a row
    // opens nothing.
    if (hItem == NULL || (uFlags & TVHT_ONITEM) == 0 || GetItemKind(hItem) != KindFeed)
        return 0;
    const CFeedSite* pSite = FindSite(hItem);
    if (pSite == NULL || m_pFrame == NULL)
        return 0;
    // The link comes from the feed: only web pages are opened.
    const CString strLink = CopySite(pSite).GetLink();
    if (!strLink.IsEmpty() && IsHttpUrl(strLink))
        m_pFrame->OpenUrl(strLink);
    return 0;
}

// ---- drawing ----

DWORD CFeedTreeBookmarkWindow::OnPrePaint(int, LPNMCUSTOMDRAW)
{
    // Asking for item notifications is what makes the control call OnItemPrePaint for each row.
    return IsWindowVisible() ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
}

DWORD CFeedTreeBookmarkWindow::OnItemPrePaint(int, LPNMCUSTOMDRAW lpNMCustomDraw)
{
    NMTVCUSTOMDRAW* pDraw = reinterpret_cast<NMTVCUSTOMDRAW*>(lpNMCustomDraw);
    HTREEITEM hItem = (HTREEITEM)lpNMCustomDraw->dwItemSpec;
    // Folders, roots and recycled feeds are drawn in the normal font, which must be selected here
    // because the tree's own font is bold. CDRF_NEWFONT tells the control that the font in the
    // device context was changed.
    if (lpNMCustomDraw->lItemlParam != KindFeed) {
        ::SelectObject(lpNMCustomDraw->hdc, m_hNormalFont);
        return CDRF_NEWFONT;
    }
    const CFeedSite* pSite = FindSite(hItem);
    if (pSite == NULL || m_pOption == NULL)
        return CDRF_DODEFAULT;
    const bool bSelected = (lpNMCustomDraw->uItemState & CDIS_SELECTED) != 0;
    bool bBold = false;
    COLORREF clrText = CLR_INVALID;
    // The lock covers just the read of the state, so no worker waits while the row is drawn.
    m_parser.Lock();
    const int nState = pSite->GetState();
    m_parser.Unlock();
    GetFeedDrawStyle(nState, bSelected, *m_pOption, bBold, clrText);
    ::SelectObject(lpNMCustomDraw->hdc, bBold ? m_hBoldFont : m_hNormalFont);
    if (clrText != CLR_INVALID)
        pDraw->clrText = clrText;
    // The post-paint request leads to OnItemPostPaint, which adds the unread count after the
    // label.
    return CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT;
}

DWORD CFeedTreeBookmarkWindow::OnItemPostPaint(int, LPNMCUSTOMDRAW lpNMCustomDraw)
{
    if (lpNMCustomDraw->lItemlParam != KindFeed || m_pOption == NULL)
        return CDRF_DODEFAULT;
    const CFeedSite* pSite = FindSite((HTREEITEM)lpNMCustomDraw->dwItemSpec);
    if (pSite == NULL)
        return CDRF_DODEFAULT;
    m_parser.Lock();
    const int nUnread = pSite->GetUnreadCount();
    m_parser.Unlock();
    if (nUnread <= 0)
        return CDRF_DODEFAULT;
    RECT rcText = {}, rcRow = {};
    if (!m_tree.GetItemRect((HTREEITEM)lpNMCustomDraw->dwItemSpec, &rcText, TRUE) ||
        !m_tree.GetItemRect((HTREEITEM)lpNMCustomDraw->dwItemSpec, &rcRow, FALSE))
        return CDRF_DODEFAULT;
    // The count goes between the end of the label and the end of the row: with the label ending at
    // 120 and the row at 200, 80 pixels remain for a text such as "(12)".
    RECT rc = { rcText.right, rcRow.top, rcRow.right, rcText.bottom };
    CString strCount;
    strCount.Format(L"(%d)", nUnread);
    HDC hdc = lpNMCustomDraw->hdc;
    // The control goes on using this device context, so font, text colour and background mode are
    // put back after the text is drawn.
    HGDIOBJ hOldFont = ::SelectObject(hdc, m_hNormalFont);
    const COLORREF clrOld = ::SetTextColor(hdc, m_pOption->GetReadColor());
    const int nOldMode = ::SetBkMode(hdc, TRANSPARENT);
    ::DrawTextW(hdc, strCount, strCount.GetLength(), &rc, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    ::SetBkMode(hdc, nOldMode);
    ::SetTextColor(hdc, clrOld);
    ::SelectObject(hdc, hOldFont);
    return CDRF_DODEFAULT;
}

LRESULT CFeedTreeBookmarkWindow::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HDC hdc = ::GetWindowDC(m_hWnd);
    if (hdc == NULL)
        return 0;
    RECT rc;
    // A window DC has its origin at the window's corner, so the screen rectangle is moved there: a
    // window from (300,100) to (500,400) is framed as (0,0) to (200,300).
    GetWindowRect(&rc);
    ::OffsetRect(&rc, -rc.left, -rc.top);
    HBRUSH hBrush = ::CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW));
    ::FrameRect(hdc, &rc, hBrush);
    ::DeleteObject(hBrush);
    ::ReleaseDC(m_hWnd, hdc);
    return 0;
}

// ---- messages ----

LRESULT CFeedTreeBookmarkWindow::OnRedrawSite(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (!m_tree.IsWindow())
        return 0;
    HTREEITEM hItem = (HTREEITEM)wParam;
    // No item in wParam means that the whole tree is redrawn, without a notification to the frame.
    if (hItem == NULL) {
        RedrawTree();
        return 0;
    }
    RECT rc;
    // This fails for an item that is not visible, for example in a collapsed folder; then there is
    // nothing to repaint.
    if (m_tree.GetItemRect(hItem, &rc, FALSE)) {
        m_tree.InvalidateRect(&rc);
        m_tree.UpdateWindow();
    }
    // A feed that has just been updated while selected: the frame reloads its lists.
    if (m_pFrame != NULL && m_hInfoWindow != NULL && ::IsWindow(m_hInfoWindow) && hItem == m_tree.GetSelectedItem())
        NotifySelection(hItem);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnSaveTree(UINT, WPARAM, LPARAM, BOOL&)
{
    SaveFeedList();
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    RECT rc;
    // Wheel messages carry screen coordinates, so they are compared with the window rectangle. The
    // message is posted on, not sent, and only if the cursor is over the tree.
    if (m_tree.IsWindow() && m_tree.GetWindowRect(&rc) && ::PtInRect(&rc, pt))
        m_tree.PostMessage(uMsg, wParam, lParam);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnTreeMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    RECT rc;
    if (m_tree.GetWindowRect(&rc) && ::PtInRect(&rc, pt)) {
        // Over the tree itself the message is left to the control, which scrolls.
        bHandled = FALSE;
        return 0;
    }
    // The wheel follows the cursor into the pane under it.
    if (HasFrameWindow())
        ::PostMessageW(GetFrameWindow(), uMsg, wParam, lParam);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnMouseHWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    RECT rc;
    if (m_tree.IsWindow() && m_tree.GetClientRect(&rc)) {
        // The horizontal wheel tests the client area, so the point is converted first. The posted
        // lParam still holds the original screen coordinates, which the receiver expects.
        m_tree.ScreenToClient(&pt);
        if (::PtInRect(&rc, pt))
            m_tree.PostMessage(uMsg, wParam, lParam);
    }
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnTreeMouseHWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    RECT rc;
    m_tree.GetClientRect(&rc);
    m_tree.ScreenToClient(&pt);
    // As with the vertical wheel, the tree handles the message when the cursor is over it;
    // otherwise the frame gets it with lParam unchanged.
    if (::PtInRect(&rc, pt)) {
        bHandled = FALSE;
        return 0;
    }
    if (HasFrameWindow())
        ::PostMessageW(GetFrameWindow(), uMsg, wParam, lParam);
    return 0;
}
