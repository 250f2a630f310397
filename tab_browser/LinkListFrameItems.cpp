// The link list's items: taking links over, the buttons that follow the selection, deleting,
// copying and opening the chosen links, their tips, and dragging links out of and into the pane.
#include "LinkListFrame.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <string>

#include "LinkListDataObject.h"
#include "LinkListDropSource.h"
#include "UrlDataObjectBase.h"

namespace {

// Returns an empty string when the format is not offered, the block cannot be locked or the text
// is empty; callers cannot tell these apart. The medium is released on every path after a
// successful GetData.
std::string ReadGlobalText(IDataObject* pDataObj, CLIPFORMAT format)
{
    FORMATETC fmt = { format, NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
    STGMEDIUM medium = {};
    if (pDataObj->GetData(&fmt, &medium) != S_OK)
        return std::string();
    std::string text;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != NULL) {
        const char* p = static_cast<const char*>(::GlobalLock(medium.hGlobal));
        if (p != NULL) {
            // Never past the block: a text without its terminating zero ends with the block.
            const SIZE_T size = ::GlobalSize(medium.hGlobal);
            text.assign(p, strnlen(p, size));
            ::GlobalUnlock(medium.hGlobal);
        }
    }
    ::ReleaseStgMedium(&medium);
    return text;
}

} // namespace

// The old items are deleted before the new list is assigned, so pLinks must not be the pane's own
// list as returned by GetLinks.
BOOL CLinkListFrame::SetLinks(const CAnchorDataList* pLinks)
{
    if (pLinks == NULL)
        return FALSE;
    DeleteAnchorList(m_items);
    m_items = *pLinks;
    if (m_wndList.IsWindow()) {
        // Rows and pictures are cleared together, because image i has to stay the picture of row
        // i. The list view is then given only a count; the contents stay in m_items.
        m_wndList.DeleteAllItems();
        if (!m_images.IsNull())
            m_images.RemoveAll();
        m_wndList.SetItemCountEx((int)m_items.size(), 0);
    }
    if (m_items.empty()) {
        // Nothing left to load: a pass that was running ends here.
        if (m_spPaneBrowser && m_paneState != PaneIdle)
            m_spPaneBrowser->Stop();
        if (m_passIndex >= 0 || m_paneState != PaneIdle)
            EndPass();
    }
    StartThumbnails();
    UpdateItemButtons();
    return TRUE;
}

// Delete and Copy stay enabled and merely look grey, through the indeterminate state, while
// nothing is selected. Both commands therefore cope with an empty selection themselves.
void CLinkListFrame::UpdateItemButtons()
{
    if (!m_wndToolBar.IsWindow())
        return;
    const bool chosen = m_wndList.IsWindow() && m_wndList.GetSelectedCount() > 0;
    for (int command : { (int)ID_DELETE, (int)ID_COPY }) {
        m_wndToolBar.SendMessage(TB_ENABLEBUTTON, command, MAKELPARAM(TRUE, 0));
        m_wndToolBar.SendMessage(TB_INDETERMINATE, command, MAKELPARAM(chosen ? FALSE : TRUE, 0));
    }
}

LRESULT CLinkListFrame::OnItemChanged(int, LPNMHDR, BOOL&)
{
    UpdateItemButtons();
    return 0;
}

LRESULT CLinkListFrame::OnDelete(WORD, WORD, HWND, BOOL&)
{
    if (!m_wndList.IsWindow())
        return 0;
    std::vector<int> removed;
    // Runs from the last row up, so that erasing a row never shifts one still to be visited. With
    // rows 1 and 3 selected, removed becomes 3, 1: old row numbers in falling order, which is how
    // RowsRemoved receives them.
    for (int row = (int)m_items.size() - 1; row >= 0; --row) {
        if ((m_wndList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) == 0)
            continue;
        removed.push_back(row);
        delete m_items[row];
        m_items.erase(m_items.begin() + row);
        // Removing an image moves the later ones down by one, just as erasing the item does, which
        // keeps pictures and rows in step.
        if (!m_images.IsNull() && row < m_images.GetImageCount())
            m_images.Remove(row);
        // Selection belongs to the row number, not to the item. Left set, it would pass to the
        // item that moves up into this row.
        m_wndList.SetItemState(row, 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
    m_wndList.SetItemCountEx((int)m_items.size(), 0);
    m_wndList.SetItemState(-1, 0, LVIS_SELECTED);
    m_wndList.Invalidate();
    // Called only after items, images and row count agree again, since the pass may go on with
    // another item from here.
    RowsRemoved(removed);
    UpdateItemButtons();
    return 0;
}

void CLinkListFrame::CopyToClipboard()
{
    if (!m_wndList.IsWindow())
        return;
    std::wstring text;
    for (int row = 0; row < (int)m_items.size(); ++row) {
        if (m_wndList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
            text += std::wstring((LPCWSTR)m_items[row]->GetUrl()) + L"\r\n";
    }
    // With nothing selected the clipboard keeps what it holds, as it is emptied only after this
    // check.
    if (text.empty() || !::OpenClipboard(m_hWnd))
        return;
    ::EmptyClipboard();
    // Moveable blocks: the clipboard takes them over.
    const int bytes = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    // The conversion was given an explicit length, so bytes does not count a terminating zero; the
    // extra byte is for the one written below.
    HGLOBAL hAnsi = ::GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)bytes + 1);
    if (hAnsi != NULL) {
        char* p = static_cast<char*>(::GlobalLock(hAnsi));
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), (int)text.size(), p, bytes, NULL, NULL);
        p[bytes] = '\0';
        ::GlobalUnlock(hAnsi);
        // After a successful call the system owns the block and it must not be freed here; only a
        // refused block is still ours.
        if (::SetClipboardData(CF_TEXT, hAnsi) == NULL)
            ::GlobalFree(hAnsi);
    }
    // The copy includes the terminating zero of c_str. A text of 11 characters takes 12 wide
    // characters, 24 bytes.
    HGLOBAL hWide = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (hWide != NULL) {
        memcpy(::GlobalLock(hWide), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        ::GlobalUnlock(hWide);
        if (::SetClipboardData(CF_UNICODETEXT, hWide) == NULL)
            ::GlobalFree(hWide);
    }
    ::CloseClipboard();
}

LRESULT CLinkListFrame::OnOpen(WORD, WORD, HWND, BOOL&)
{
    if (!m_wndList.IsWindow())
        return 0;
    // Searching from -1 finds the topmost selected row; with several selected, only that one is
    // opened.
    const int row = m_wndList.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0 && row < (int)m_items.size())
        OpenInBrowser(m_items[row]->GetUrl());
    return 0;
}

LRESULT CLinkListFrame::OnDblClk(int, LPNMHDR pnmh, BOOL&)
{
    const NMITEMACTIVATE* pActivate = reinterpret_cast<const NMITEMACTIVATE*>(pnmh);
    // The index is -1 for a double-click beside the rows.
    if (pActivate->iItem >= 0 && pActivate->iItem < (int)m_items.size())
        OpenInBrowser(m_items[pActivate->iItem]->GetUrl());
    return 0;
}

LRESULT CLinkListFrame::GetItemTip(int, LPNMHDR pnmh, BOOL&)
{
    NMLVGETINFOTIPW* pTip = reinterpret_cast<NMLVGETINFOTIPW*>(pnmh);
    // The buffer belongs to the list view and has room for cchTextMax characters, terminating zero
    // included, so a longer tip is cut to fit.
    if (pTip->pszText == NULL || pTip->cchTextMax <= 0 || pTip->iItem < 0 || pTip->iItem >= (int)m_items.size())
        return 0;
    ::lstrcpynW(pTip->pszText, TipText(pTip->iItem), pTip->cchTextMax);
    return 0;
}

// DoDragDrop returns only when the drag has ended, so m_bDropAllowed is off for exactly that time.
// DragEnter, DragOver and Drop all look at it.
LRESULT CLinkListFrame::OnBeginDrag(int, LPNMHDR pnmh, BOOL&)
{
    const NMLISTVIEW* pView = reinterpret_cast<const NMLISTVIEW*>(pnmh);
    if (pView->iItem < 0 || pView->iItem >= (int)m_items.size())
        return 0;
    CLinkListDataObject* pData = new CLinkListDataObject;
    pData->SetItem(m_items[pView->iItem]);
    CLinkListDropSource* pSource = new CLinkListDropSource;
    // The pane's own links are not taken back by the pane.
    m_bDropAllowed = FALSE;
    DWORD effect = DROPEFFECT_NONE;
    ::DoDragDrop(pData, pSource, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
    m_bDropAllowed = TRUE;
    pSource->Release();
    pData->Release();
    return 0;
}

// ---- dropped links

void CLinkListFrame::RegisterDropTarget()
{
    if (!m_bDropTargetRegistered && SUCCEEDED(::RegisterDragDrop(m_hWnd, this)))
        m_bDropTargetRegistered = true;
}

// Needs the window to exist still, as the registration is tied to its handle. Calling it without a
// registration does no harm.
void CLinkListFrame::RevokeDropTarget()
{
    if (m_bDropTargetRegistered)
        ::RevokeDragDrop(m_hWnd);
    m_bDropTargetRegistered = false;
    m_spDragData.Release();
}

STDMETHODIMP CLinkListFrame::QueryInterface(REFIID riid, void** ppv)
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

STDMETHODIMP CLinkListFrame::DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect)
{
    if (pdwEffect == NULL)
        return E_INVALIDARG;
    // The source must allow a link and offer the URL format. Plain text alone is refused here,
    // although ReadDroppedUrl can fall back on it.
    FORMATETC fmt = { CUrlDataObjectBase::UrlFormat(), NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
    if (m_bDropAllowed && pDataObj != NULL && (*pdwEffect & DROPEFFECT_LINK) && pDataObj->QueryGetData(&fmt) == S_OK)
        m_spDragData = pDataObj;
    else
        *pdwEffect = DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP CLinkListFrame::DragOver(DWORD, POINTL, DWORD* pdwEffect)
{
    if (pdwEffect != NULL && !m_bDropAllowed)
        *pdwEffect = DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP CLinkListFrame::DragLeave()
{
    m_spDragData.Release();
    return S_OK;
}

CString CLinkListFrame::ReadDroppedUrl(IDataObject* pDataObj) const
{
    std::string text = ReadGlobalText(pDataObj, CUrlDataObjectBase::UrlFormat());
    if (text.empty()) {
        text = ReadGlobalText(pDataObj, CF_TEXT);
        const size_t cr = text.find('\r');
        if (cr != std::string::npos)
            text.resize(cr);
        std::string kept;
        for (char c : text)
            if (c != '\n')
                kept += c;
        text = kept;
    }
    if (text.empty())
        return CString();
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), NULL, 0);
    std::wstring wide(n, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), &wide[0], n);
    return CString(wide.c_str());
}

STDMETHODIMP CLinkListFrame::Drop(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect)
{
    if (pDataObj != NULL && pdwEffect != NULL && (*pdwEffect & DROPEFFECT_LINK) && m_bDropAllowed) {
        const CString strUrl = ReadDroppedUrl(pDataObj);
        // PathIsURL looks only at the form of the address, so this says nothing about whether the
        // page exists.
        if (!strUrl.IsEmpty() && ::PathIsURLW(strUrl)) {
            CAnchorData* pItem = new CAnchorData;
            pItem->SetUrl(strUrl);
            m_items.push_back(pItem);
            if (m_wndList.IsWindow()) {
                // Keeps the scroll position while the count grows; the next call then scrolls just
                // far enough to show the new last row.
                m_wndList.SetItemCountEx((int)m_items.size(), LVSICF_NOSCROLL);
                m_wndList.EnsureVisible((int)m_items.size() - 1, FALSE);
            }
            // Without a pass at work the pass goes over the items again, from the first: only
            // those without a picture are loaded.
            if (m_paneState == PaneIdle) {
                if (!m_spPaneBrowser) {
                    StartThumbnails();
                } else {
                    // The pane browser exists already, so the pass is reset to before the first
                    // item and a blank page is loaded; its completion moves the pass on.
                    m_passIndex = -1;
                    NavigatePane(L"about:blank");
                    // Each item is worth 100 steps: five items give a range of 0 to 500.
                    m_wndProgress.SetRange32(0, (int)m_items.size() * 100);
                    m_wndProgress.SetPos(0);
                    ShowPassBars(true);
                    SetStopButton(true);
                    LayoutPane();
                }
            } else if (m_wndProgress.IsWindow()) {
                // A pass at work keeps its place and only gets a longer range, since the new item
                // stands at the end.
                m_wndProgress.SetRange32(0, (int)m_items.size() * 100);
            }
        }
    }
    // OLE does not call DragLeave after a drop, so the data object kept by DragEnter is let go
    // here, whether or not a link was taken.
    m_spDragData.Release();
    return S_OK;
}
