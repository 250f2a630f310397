// Dragging inside the site tree (reordering, filing, recycling, restoring) and links dropped on
// it from other programs.
#include "FeedTreeBookmarkWindow.h"

#include <shlwapi.h>

#include <string>

namespace {

// Windows gives the same id to every program that registers this name, which is how a link dragged
// from a browser is recognised here. The static keeps the id, so the registration runs once.
UINT UrlFormat()
{
    static const UINT uFormat = ::RegisterClipboardFormatW(L"UniformResourceLocator");
    return uFormat;
}

// The ANSI text of a global-memory medium, read within the block's size up to its first NUL.
bool ReadGlobalText(IDataObject* pData, CLIPFORMAT cf, CString& strText)
{
    FORMATETC fmt = { cf, NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
    STGMEDIUM medium = {};
    if (pData == NULL || FAILED(pData->GetData(&fmt, &medium)))
        return false;
    bool bOk = false;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != NULL) {
        // GlobalSize bounds the scan below, so a block without a closing NUL is not read past its
        // end. The block may also be larger than its text, hence the stop at the first NUL.
        const SIZE_T cb = ::GlobalSize(medium.hGlobal);
        const char* p = (const char*)::GlobalLock(medium.hGlobal);
        if (p != NULL) {
            SIZE_T n = 0;
            while (n < cb && p[n] != 0)
                ++n;
            // The bytes are copied out because the pointer is good only until GlobalUnlock.
            const std::string bytes(p, n);
            ::GlobalUnlock(medium.hGlobal);
            // The length is passed explicitly, so the count leaves out a terminator. Empty text
            // gives 0 here, which skips the second call and leaves the string empty.
            const int nWide = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), (int)bytes.size(), NULL, 0);
            std::wstring wide(nWide > 0 ? nWide : 0, L'\0');
            if (nWide > 0)
                ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), (int)bytes.size(), &wide[0], nWide);
            strText = wide.c_str();
            // Empty text counts as a failure, which lets Drop go on to try the next format.
            bOk = !strText.IsEmpty();
        }
    }
    ::ReleaseStgMedium(&medium);
    return bOk;
}

} // namespace

// ---- inside drags ----

LRESULT CFeedTreeBookmarkWindow::OnBeginDrag(int, LPNMHDR pnmh, BOOL&)
{
    if (IsUpdating())
        return 0;
    HTREEITEM hItem = reinterpret_cast<NMTREEVIEWW*>(pnmh)->itemNew.hItem;
    // An item without a parent is a top-level one and stays where it is.
    if (hItem == NULL || m_tree.GetParentItem(hItem) == NULL)
        return 0;
    m_tree.SelectItem(hItem);
    m_hDragItem = hItem;
    // With the capture, moves and the button release reach this window even when the pointer is
    // over the tree or outside. Their coordinates are then relative to this window, so the
    // handlers convert them to the tree's.
    SetCapture();
    m_bDragging = true;
    return 0;
}

// Mouse moves arrive in quick succession, so the tree is asked to change its highlight only when
// the item differs from the one remembered in m_hDropHighlight.
void CFeedTreeBookmarkWindow::SetDropHighlight(HTREEITEM hItem)
{
    if (m_hDropHighlight == hItem)
        return;
    m_tree.SelectDropTarget(hItem);
    m_hDropHighlight = hItem;
}

LRESULT CFeedTreeBookmarkWindow::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (!m_bDragging) {
        bHandled = FALSE;
        return 0;
    }
    // The casts to short keep the sign: left of or above the window the captured mouse gives
    // negative values, and 0xFFFB must read as -5, not 65531.
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    ClientToScreen(&pt);
    m_tree.ScreenToClient(&pt);
    UINT uFlags = 0;
    HTREEITEM hItem = m_tree.HitTest(pt, &uFlags);
    if (hItem == NULL || hItem == m_hDragItem) {
        m_tree.SetInsertMark(NULL, TRUE);
    } else {
        switch (GetItemKind(hItem)) {
        case KindFeed:
            SetDropHighlight(hItem);
            // TRUE puts the mark after the item, matching the drop, which inserts the dragged item
            // behind the feed it lands on.
            m_tree.SetInsertMark(hItem, TRUE);
            break;
        case KindFolder:
            m_tree.SetInsertMark(NULL, TRUE);
            // Opening the folder under the pointer lets the user reach its children without ending
            // the drag.
            m_tree.Expand(hItem, TVE_EXPAND);
            SetDropHighlight(hItem);
            break;
        case KindRecycleRoot:
        case KindRecycleFolder:
        case KindRecycleFeed:
            // Everything dropped into the recycle box goes to its root.
            m_tree.SetInsertMark(NULL, TRUE);
            SetDropHighlight(m_hRecycleRoot);
            break;
        default:
            m_tree.SetInsertMark(NULL, TRUE);
            break;
        }
    }
    RECT rc;
    m_tree.GetClientRect(&rc);
    int nDelta = 0;
    // Within 20 pixels of the upper or lower edge, or beyond it, each move also sends one wheel
    // notch. In a tree 300 pixels high, y = 285 is past 280 and gives -WHEEL_DELTA, which scrolls
    // down.
    if (pt.y < rc.top + 20)
        nDelta = WHEEL_DELTA;
    else if (pt.y > rc.bottom - 20)
        nDelta = -WHEEL_DELTA;
    if (nDelta != 0) {
        // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages, so the point
        // is converted back.
        POINT ptScreen = pt;
        m_tree.ClientToScreen(&ptScreen);
        SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, nDelta), MAKELPARAM(ptScreen.x, ptScreen.y));
        m_tree.UpdateWindow();
    }
    return 0;
}

// Clears all the drag state at once, for a finished drop and a cancelled one alike. The capture is
// released only if this window still holds it, so another window's capture is not taken away.
void CFeedTreeBookmarkWindow::EndDrag()
{
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_hDragItem = NULL;
    m_bDragging = false;
    m_tree.SetInsertMark(NULL, TRUE);
    m_tree.SelectDropTarget(NULL);
    m_hDropHighlight = NULL;
}

// A right click during a drag cancels it: nothing has been moved yet, so ending the drag is
// enough.
LRESULT CFeedTreeBookmarkWindow::OnRButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!m_bDragging) {
        bHandled = FALSE;
        return 0;
    }
    EndDrag();
    return 0;
}

// Walks up from hStart, which itself counts, to the list root. With C inside B inside A, a start
// at C passes C, B and A, so C is in the subtree of A. OnLButtonUp uses this to keep a folder from
// being moved into itself.
bool CFeedTreeBookmarkWindow::IsInSubtree(HTREEITEM hStart, HTREEITEM hItem) const
{
    for (HTREEITEM h = hStart; h != NULL; h = m_tree.GetParentItem(h)) {
        if (h == hItem)
            return true;
        if (h == m_hListRoot)
            return false;
    }
    return false;
}

LRESULT CFeedTreeBookmarkWindow::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (!m_bDragging) {
        bHandled = FALSE;
        return 0;
    }
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    ClientToScreen(&pt);
    m_tree.ScreenToClient(&pt);
    UINT uFlags = 0;
    HTREEITEM hTarget = m_tree.HitTest(pt, &uFlags);
    HTREEITEM hDrag = m_hDragItem;
    HTREEITEM hNew = NULL;
    // An update that began during the drag holds the tree's items: the drop is refused with a word.
    if (hTarget != NULL && hTarget != hDrag && (IsUpdating() || m_parser.GetLiveWorkerCount() > 0)) {
        ShowMessage(IDS_UPDATE_RUNNING_NOT_DONE, MB_OK | MB_ICONEXCLAMATION);
        if (!IsTreeAlive())
            return 0;
        // Without a target the move is skipped, while the drag is still ended below.
        hTarget = NULL;
    }
    // A branch goes only where the list keeps room for its depth.
    const auto fits = [this, hDrag](HTREEITEM hFolder) {
        // This check shows its own message, so the conditions below call it last, once the kinds
        // of both items allow the move.
        if (HasRoomBelow(hFolder, GetBranchHeight(hDrag)))
            return true;
        ShowMessage(IDS_CANNOT_MOVE_HERE, MB_OK | MB_ICONEXCLAMATION);
        return false;
    };
    if (hTarget != NULL && hTarget != hDrag) {
        const int nDrag = GetItemKind(hDrag);
        const int nTarget = GetItemKind(hTarget);
        const bool bTargetRecycled =
            nTarget == KindRecycleRoot || nTarget == KindRecycleFolder || nTarget == KindRecycleFeed;
        HTREEITEM hTargetParent = m_tree.GetParentItem(hTarget);
        HTREEITEM hDragParent = m_tree.GetParentItem(hDrag);
        if (nDrag == KindFeed || nDrag == KindFolder) {
            if (bTargetRecycled) {
                hNew = MoveToRecycleBox(m_hRecycleRoot, hDrag);
            } else if (nTarget == KindFeed) {
                // A drop on a feed means the place after it in the same folder. If folder A is
                // dropped on a feed inside A, the parent is A itself and the move is refused; a
                // feed has no children, so it needs no such test.
                if ((nDrag == KindFeed || !IsInSubtree(hTargetParent, hDrag)) && fits(hTargetParent))
                    hNew = MoveItem(hTargetParent, hDrag, hTarget);
            } else if (nTarget == KindFolder) {
                // A folder cannot go into itself or a folder below it. Otherwise an item dropped
                // on the folder it is already in moves to the top, and one from elsewhere goes to
                // the end.
                if (nDrag == KindFolder && IsInSubtree(hTarget, hDrag))
                    ShowMessage(IDS_CANNOT_MOVE_HERE, MB_OK | MB_ICONEXCLAMATION);
                else if (fits(hTarget))
                    hNew = MoveItem(hTarget, hDrag, hTarget == hDragParent ? TVI_FIRST : TVI_LAST);
            }
        } else if (nDrag == KindRecycleFeed || nDrag == KindRecycleFolder) {
            if (bTargetRecycled)
                ShowMessage(IDS_CANNOT_MOVE_HERE, MB_OK | MB_ICONEXCLAMATION);
            else if (nTarget == KindFeed && fits(hTargetParent))
                hNew = RestoreFromRecycleBox(hTargetParent, hDrag, hTarget);
            else if (nTarget == KindFolder && fits(hTarget))
                hNew = RestoreFromRecycleBox(hTarget, hDrag, TVI_LAST);
        }
        // A refusal box lets messages through: the window may have ended meanwhile.
        if (!IsTreeAlive())
            return 0;
        // A move creates a new tree item, so hDrag may be gone by now and the selection has to use
        // the returned handle.
        if (hNew != NULL)
            m_tree.SelectItem(hNew);
    }
    EndDrag();
    SaveFeedList();
    SaveRecycleBox();
    UpdateRecycleBoxIcon();
    SendMessage(WM_APP_REDRAWSITE, 0, 0);
    return 0;
}

// Shared by MoveItem and RestoreFromRecycleBox. A tree view cannot re-parent an item, so the
// branch is built anew under hNewParent and the old items are deleted. On success hItem is no
// longer valid and the caller goes on with the returned handle; NULL means no item was placed.
HTREEITEM CFeedTreeBookmarkWindow::MoveBranch(HTREEITEM hNewParent, HTREEITEM hItem, HTREEITEM hInsertAfter,
                                              bool bRestore)
{
    // Workers name the feeds of their queue by tree item: nothing moves while one lives.
    if (m_parser.GetLiveWorkerCount() > 0)
        return NULL;
    const int nKind = GetItemKind(hItem);
    const int nFeedKind = bRestore ? KindRecycleFeed : KindFeed;
    const int nFolderKind = bRestore ? KindRecycleFolder : KindFolder;
    if (nKind == nFeedKind) {
        SiteMap& from = bRestore ? m_recycleMap : m_siteMap;
        SiteMap::iterator it = from.find(hItem);
        if (it == from.end())
            return NULL;
        CFeedSite* pSite = it->second;
        if (bRestore) {
            // The feed was subscribed again while this record sat in the recycle box: the
            // subscribed record owns the store, and two records of one store would have two
            // workers write it. The recycled record joins the subscribed one.
            const HTREEITEM hSubscribed = FindSubscribedStore(pSite->GetItemFileId());
            // The handle returned is that of the feed already in the list, wherever it sits, so
            // the caller selects it and nothing is inserted at the drop point.
            if (hSubscribed != NULL) {
                m_recycleMap.erase(it);
                DeleteFeedItem(hItem);
                delete pSite;
                return hSubscribed;
            }
        }
        // The maps are keyed by tree item, so the entry goes before its item does. From here until
        // InsertFeed succeeds, pSite alone holds the record, which is why a failed insertion frees
        // it.
        from.erase(it);
        DeleteFeedItem(hItem);
        HTREEITEM hNew = InsertFeed(pSite, hNewParent, hInsertAfter);
        if (hNew == NULL)
            delete pSite;
        return hNew;
    }
    if (nKind == nFolderKind) {
        CString strName;
        m_tree.GetItemText(hItem, strName);
        HTREEITEM hFolder = InsertFolder(strName, hNewParent, hInsertAfter, KindFolder);
        if (hFolder == NULL)
            return NULL;
        HTREEITEM hChild = m_tree.GetChildItem(hItem);
        while (hChild != NULL) {
            // The next sibling is read first because moving hChild deletes it. Appending each
            // child with TVI_LAST keeps their order: a, b, c arrive as a, b, c.
            HTREEITEM hNext = m_tree.GetNextSiblingItem(hChild);
            MoveBranch(hFolder, hChild, TVI_LAST, bRestore);
            hChild = hNext;
        }
        // This finds records by walking the children, so it has to run before the folder item is
        // deleted. It frees the records of children that could not be moved.
        DeleteSubtreeRecords(hItem);
        m_tree.DeleteItem(hItem);
        return hFolder;
    }
    return NULL;
}

HTREEITEM CFeedTreeBookmarkWindow::FindSubscribedStore(const CString& strItemFileId) const
{
    // An empty id names no store, so two records without one do not count as sharing.
    if (strItemFileId.IsEmpty())
        return NULL;
    for (SiteMap::const_iterator it = m_siteMap.begin(); it != m_siteMap.end(); ++it) {
        // Store names are file names: letter case does not tell two apart.
        if (it->second != NULL && it->second->GetItemFileId().CompareNoCase(strItemFileId) == 0)
            return it->first;
    }
    return NULL;
}

HTREEITEM CFeedTreeBookmarkWindow::MoveItem(HTREEITEM hNewParent, HTREEITEM hItem, HTREEITEM hInsertAfter)
{
    return MoveBranch(hNewParent, hItem, hInsertAfter, false);
}

// The result is not always below hNewParent: when a subscribed feed already uses the same store,
// that feed's item is returned.
HTREEITEM CFeedTreeBookmarkWindow::RestoreFromRecycleBox(HTREEITEM hNewParent, HTREEITEM hItem, HTREEITEM hInsertAfter)
{
    return MoveBranch(hNewParent, hItem, hInsertAfter, true);
}

// ---- link drops ----

STDMETHODIMP CFeedTreeBookmarkWindow::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
        *ppv = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP CFeedTreeBookmarkWindow::DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect)
{
    if (pdwEffect == NULL)
        return E_POINTER;
    ReleaseDataObject();
    FORMATETC fmt = { (CLIPFORMAT)UrlFormat(), NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
    // The source must both allow a link and offer the address format in global memory; otherwise
    // the effect is set to none.
    if ((*pdwEffect & DROPEFFECT_LINK) != 0 && pDataObj != NULL && pDataObj->QueryGetData(&fmt) == S_OK)
        m_spDataObject = pDataObj;
    else
        *pdwEffect = DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP CFeedTreeBookmarkWindow::DragOver(DWORD, POINTL, DWORD*)
{
    return S_OK;
}

STDMETHODIMP CFeedTreeBookmarkWindow::DragLeave()
{
    ReleaseDataObject();
    return S_OK;
}

STDMETHODIMP CFeedTreeBookmarkWindow::Drop(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect)
{
    if (pdwEffect != NULL && (*pdwEffect & DROPEFFECT_LINK) != 0) {
        CString strUrl;
        if (!ReadGlobalText(pDataObj, (CLIPFORMAT)UrlFormat(), strUrl) && ReadGlobalText(pDataObj, CF_TEXT, strUrl)) {
            const int nLf = strUrl.Find(L'\n');
            if (nLf >= 0)
                strUrl = strUrl.Left(nLf);
            strUrl.Remove(L'\r');
        }
        // Testing the address first drops other text silently, where RegisterSite would show a
        // message. RegisterSite lets messages through while it probes the feed, so the tree is
        // checked again before it is used.
        if (!strUrl.IsEmpty() && IsFeedAddress(strUrl) && RegisterSite(strUrl, FindTargetFolder()) &&
            IsTreeAlive()) {
            SaveFeedList();
            SendMessage(WM_APP_REDRAWSITE, 0, 0);
        }
    }
    // OLE does not call DragLeave after Drop, so the object kept by DragEnter is released here,
    // whether or not a feed was added.
    ReleaseDataObject();
    return S_OK;
}
