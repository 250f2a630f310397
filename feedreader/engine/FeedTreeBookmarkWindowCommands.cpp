// The site tree's commands: registering feeds, marking read, copying, the recycle box, the
// context menu and the OPML export command.
#include "FeedTreeBookmarkWindow.h"

#include <shlwapi.h>

#include <algorithm>
#include <new>

#include <atldlgs.h>

#include "CreateNewFolderDlg.h"
#include "EditSiteNameDlg.h"
#include "FeedSiteParser.h"
#include "InputFeedDlg.h"
#include "SitePropertyDlg.h"
#include "HtmlTags.h"
#include "ItemFileStates.h"
#include "ItemStorePath.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "DamagedFileNotice.h"
#include "FailureReason.h"
#include "KeptFile.h"
#include "OpmlImportCap.h"
#include "XMLGetText.h"

namespace {

CString LoadText(UINT nId)
{
    CString str;
    str.LoadString(nId);
    return str;
}

} // namespace

int CFeedTreeBookmarkWindow::ShowMessage(UINT nTextId, UINT uType, LPCWSTR pszPrefix)
{
    CString strText(pszPrefix != NULL ? pszPrefix : L"");
    strText += LoadText(nTextId);
    return MessageBox(strText, LoadText(IDS_SITETREE_ERROR_CAPTION), uType);
}

HTREEITEM CFeedTreeBookmarkWindow::FindTargetFolder()
{
    HTREEITEM hItem = m_tree.GetSelectedItem();
    const int nKind = GetItemKind(hItem);
    if (hItem == NULL || (nKind != KindFolder && nKind != KindFeed))
        hItem = m_hListRoot;
    while (hItem != NULL && GetItemKind(hItem) != KindFolder)
        hItem = m_tree.GetParentItem(hItem);
    return hItem != NULL ? hItem : m_hListRoot;
}

// ---- registration ----

bool CFeedTreeBookmarkWindow::IsFeedAddress(LPCWSTR pszUrl)
{
    if (pszUrl == NULL || !::PathIsURLW(pszUrl))
        return false;
    return ::_wcsnicmp(pszUrl, L"http://", 7) == 0 || ::_wcsnicmp(pszUrl, L"https://", 8) == 0;
}

bool CFeedTreeBookmarkWindow::IsTreeItem(HTREEITEM hItem) const
{
    if (hItem == NULL)
        return false;
    // Depth first over the whole tree; no recursion, whatever the nesting.
    HTREEITEM hNext = m_tree.GetRootItem();
    while (hNext != NULL) {
        if (hNext == hItem)
            return true;
        HTREEITEM hChild = m_tree.GetChildItem(hNext);
        if (hChild != NULL) {
            hNext = hChild;
            continue;
        }
        while (hNext != NULL) {
            HTREEITEM hSibling = m_tree.GetNextSiblingItem(hNext);
            if (hSibling != NULL) {
                hNext = hSibling;
                break;
            }
            hNext = m_tree.GetParentItem(hNext);
        }
    }
    return false;
}

bool CFeedTreeBookmarkWindow::RegisterSite(const CString& strUrlText, HTREEITEM hTarget, HTREEITEM* phTarget)
{
    if (phTarget != NULL)
        *phTarget = NULL;
    CString strUrl(strUrlText);
    strUrl.Trim();
    strUrl = CXMLGetText::RemoveCrLf(RemoveHtmlTags(strUrl));
    if (!IsFeedAddress(strUrl)) {
        ShowMessage(IDS_REGISTER_FEED_FAILED, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The probe lets messages through: a second subscription meanwhile is refused, with a word.
    if (m_bProbing) {
        ShowMessage(IDS_REGISTER_BUSY, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }

    CFeedSite* pSite = new CFeedSite;
    pSite->SetFeedUrl(strUrl);
    for (SiteMap::iterator it = m_siteMap.begin(); it != m_siteMap.end(); ++it) {
        if (it->second->IsEnabled() && it->second->GetFeedUrl() == strUrl) {
            ShowMessage(IDS_FEED_ALREADY_REGISTERED, MB_OK | MB_ICONEXCLAMATION);
            m_tree.SelectItem(it->first);
            delete pSite;
            return false;
        }
    }

    std::vector<CFeedItem> items;
    {
        // The window paints and answers while the probe waits, but takes no input of its own.
        const HWND hWnd = m_hWnd;
        const BOOL bWasEnabled = IsWindowEnabled();
        m_bProbing = true;
        EnableWindow(FALSE);
        int nProbe = -1;
        {
            CFeedSiteParser parser;
            nProbe = parser.ProbeFeed(pSite, &items);
        }
        if (!::IsWindow(hWnd) || !IsTreeAlive()) {
            delete pSite;
            return false;
        }
        EnableWindow(bWasEnabled);
        m_bProbing = false;
        if (nProbe != 0 || pSite->GetState() == CFeedSite::StateFailed) {
            ShowMessage(IDS_REGISTER_FEED_FAILED, MB_OK | MB_ICONEXCLAMATION);
            delete pSite;
            return false;
        }
        // The target may have gone while messages flowed.
        if (hTarget != NULL && !IsTreeItem(hTarget))
            hTarget = m_hListRoot;
        // So may a record that already uses the address.
        for (SiteMap::iterator it = m_siteMap.begin(); it != m_siteMap.end(); ++it) {
            if (it->second->IsEnabled() && it->second->GetFeedUrl() == strUrl) {
                ShowMessage(IDS_FEED_ALREADY_REGISTERED, MB_OK | MB_ICONEXCLAMATION);
                delete pSite;
                return false;
            }
        }
    }
    const CString strId = MakeItemFileId(pSite->GetFeedUrl());
    if (strId.IsEmpty()) {
        ShowMessage(IDS_REGISTER_FEED_FAILED, MB_OK | MB_ICONEXCLAMATION);
        delete pSite;
        return false;
    }
    pSite->SetItemFileId(strId);
    if (items.empty())
        pSite->SetState(CFeedSite::StateRead);

    // A subscribed record with the same store (a changed address that hashes alike, an edited
    // list) keeps it alone: two records of one store would have two workers write it.
    if (FindSubscribedStore(strId) != NULL) {
        ShowMessage(IDS_FEED_ALREADY_REGISTERED, MB_OK | MB_ICONEXCLAMATION);
        delete pSite;
        return false;
    }

    if (hTarget == NULL)
        hTarget = m_hListRoot;
    // A feed deeper than the list keeps would be lost at the next start.
    if (!HasRoomBelow(hTarget, 1)) {
        ShowMessage(IDS_FOLDER_TOO_DEEP, MB_OK | MB_ICONEXCLAMATION);
        delete pSite;
        return false;
    }
    HTREEITEM hItem = InsertFeed(pSite, hTarget, TVI_FIRST);
    if (hItem == NULL) {
        delete pSite;
        return false;
    }
    if (phTarget != NULL)
        *phTarget = hTarget;
    m_tree.EnsureVisible(hItem);
    CString strPath;
    if (GetItemStorePath(pSite, strPath)) {
        // A store already there (the feed was subscribed before and recycled) keeps its items:
        // the probe's items are merged into it as an update would. Running out of room writes
        // nothing; the first update makes the store then.
        try {
            CDamagedFileNotice::NameStore(strPath, pSite->GetTitle(true));
            std::vector<CFeedItem> stored;
            CSaveItemLoader loader;
            bool bWritable = true;
            if (tolmarch::KeptFileExists(strPath) && loader.Load(strPath, &stored) < 0) {
                // A store past its size is told as full, and stays as it is.
                if (loader.GetLoadResult() == CSaveItemLoader::StoreTooLarge) {
                    CDamagedFileNotice::StoreFull(strPath, pSite->GetTitle(true));
                    bWritable = false;
                } else {
                    bWritable = CDamagedFileNotice::AfterFailedLoad(strPath, loader.GetLoadResult());
                }
            }
            if (bWritable) {
                const int nState = CFeedParser::MergeItems(items, stored, GetEffectiveSettings(pSite),
                                                           CTime::GetCurrentTime());
                if (!items.empty() && nState >= 0)
                    pSite->SetState(nState);
                std::stable_sort(items.begin(), items.end(), CFeedItem::ReleaseDateGreater);
                CSaveItemWriter writer;
                if (writer.Write(pSite, &items, strPath) == CSaveItemWriter::TooLarge)
                    CDamagedFileNotice::StoreFull(strPath, pSite->GetTitle(true));
            }
        } catch (const std::bad_alloc&) {
        }
    }
    SaveFeedList();
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return true;
}

LRESULT CFeedTreeBookmarkWindow::OnRegisterFeed(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (lParam == 0)
        return 0;
    const CString strUrl(reinterpret_cast<const CString*>(lParam)->GetString());
    if (!IsFeedAddress(strUrl))
        return 0;
    HTREEITEM hTarget = NULL;
    if (RegisterSite(strUrl, FindTargetFolder(), &hTarget) && IsTreeAlive())
        SendMessage(WM_APP_REDRAWSITE, (WPARAM)hTarget, 0);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnImportOpml(WORD wNotifyCode, WORD, HWND hWndCtl, BOOL&)
{
    if (!IsTreeBusy())
        PostMessage(WM_COMMAND, MAKEWPARAM(ID_REGISTER_SITE, wNotifyCode), (LPARAM)hWndCtl);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnExportOpml(WORD, WORD, HWND, BOOL&)
{
    if (IsTreeBusy())
        return 0;
    static const wchar_t kFilter[] =
        L"OPMLファイル (*.opml)\0*.opml\0OPMLファイル (*.xml)\0*.xml\0すべてのファイル (*.*)\0*.*\0";
    WTL::CFileDialog dialog(FALSE, L"opml", L"Export", OFN_HIDEREADONLY | OFN_CREATEPROMPT, kFilter,
                            ::GetActiveWindow());
    const CString strTitle = LoadText(IDS_OPML_EXPORT_TITLE);
    dialog.m_ofn.lpstrTitle = strTitle;
    if (dialog.DoModal(::GetActiveWindow()) != IDOK || !IsTreeAlive())
        return 0;
    HRESULT hrSave = S_OK;
    const int nExport = ExportOpml(dialog.m_szFileName, &hrSave);
    if (nExport == ExportTooLarge) {
        wchar_t szCap[32] = L"";
        ::StrFormatByteSizeW(COpmlImportCap::Bytes(), szCap, 32);
        CString strText;
        strText.Format(LoadText(IDS_OPML_EXPORT_TOO_LARGE), szCap);
        MessageBox(strText, LoadText(IDS_SITETREE_ERROR_CAPTION), MB_OK | MB_ICONERROR);
    } else if (nExport != 0) {
        // Why the file could not be written, when the system said.
        CString strText = LoadText(IDS_OPML_EXPORT_FAILED);
        if (FAILED(hrSave))
            strText += L"\r\n" + FailureReasonText(hrSave);
        MessageBox(strText, LoadText(IDS_SITETREE_ERROR_CAPTION), MB_OK | MB_ICONERROR);
    } else {
        SaveFeedList();
    }
    return 0;
}

// ---- mark read ----

void CFeedTreeBookmarkWindow::MarkFolderRead(HTREEITEM hFolder)
{
    for (HTREEITEM hChild = m_tree.GetChildItem(hFolder); hChild != NULL; hChild = m_tree.GetNextSiblingItem(hChild)) {
        const int nKind = GetItemKind(hChild);
        if (nKind == KindFolder)
            MarkFolderRead(hChild);
        else if (nKind == KindFeed)
            MarkSiteRead(hChild, false);
    }
}

void CFeedTreeBookmarkWindow::MarkSiteRead(HTREEITEM hItem, bool bNotify)
{
    SiteMap::iterator it = m_siteMap.find(hItem);
    if (it == m_siteMap.end() || it->second->GetState() == CFeedSite::StateRead)
        return;
    CFeedSite* pSite = it->second;
    CString strPath;
    if (!GetItemStorePath(pSite, strPath))
        return;
    CDamagedFileNotice::NameStore(strPath, CopySite(pSite).GetTitle(true));
    {
        // A feed that is queued or being fetched has its store in a worker's hands: the worker
        // reads it before the fetch and writes it after, so it is left alone. The lock keeps a
        // worker from claiming the feed while its store is rewritten here.
        m_parser.Lock();
        const int nState = pSite->GetState();
        const int nRewrite = nState != CFeedSite::StateQueued && nState != CFeedSite::StateUpdating
                                 ? RewriteItemFileStates(strPath, 0)
                                 : -1;
        const bool bMarked = nRewrite == 0;
        if (bMarked) {
            pSite->SetUnreadCount(0);
            pSite->SetState(CFeedSite::StateRead);
        }
        m_parser.Unlock();
        // The store stays as it was past its size: the user is told the feed was not marked.
        if (nRewrite == CSaveItemWriter::TooLarge)
            CDamagedFileNotice::StoreFull(strPath, CopySite(pSite).GetTitle(true), true);
        if (!bMarked)
            return;
    }
    if (bNotify && HasFrameWindow())
        ::SendMessageW(GetFrameWindow(), WM_APP_SITESELECTED, 0, (LPARAM)pSite);
}

LRESULT CFeedTreeBookmarkWindow::OnMarkRead(WORD, WORD, HWND, BOOL&)
{
    HTREEITEM hItem = m_tree.GetSelectedItem();
    if (hItem == NULL)
        return 0;
    const int nKind = GetItemKind(hItem);
    HTREEITEM hRedraw = NULL;
    if (nKind == KindFolder) {
        MarkFolderRead(hItem);
    } else if (nKind == KindFeed) {
        MarkSiteRead(hItem, true);
        hRedraw = hItem;
    }
    SaveFeedList();
    PostMessage(WM_APP_REDRAWSITE, (WPARAM)hRedraw, 0);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnToggleInfoWindow(WORD, WORD, HWND, BOOL&)
{
    if (m_hInfoWindow != NULL && ::IsWindow(m_hInfoWindow))
        ::SendMessageW(m_hInfoWindow, WM_COMMAND, ID_SITE_INFO_WINDOW, 0);
    return 0;
}

// ---- clipboard ----

bool CFeedTreeBookmarkWindow::CopyToClipboard(const CString& strText)
{
    if (!::OpenClipboard(m_hWnd))
        return false;
    ::EmptyClipboard();
    const int nAnsi = ::WideCharToMultiByte(CP_ACP, 0, strText, -1, NULL, 0, NULL, NULL);
    if (nAnsi > 0) {
        HGLOBAL hAnsi = ::GlobalAlloc(GMEM_MOVEABLE, nAnsi);
        if (hAnsi != NULL) {
            ::WideCharToMultiByte(CP_ACP, 0, strText, -1, (char*)::GlobalLock(hAnsi), nAnsi, NULL, NULL);
            ::GlobalUnlock(hAnsi);
            if (::SetClipboardData(CF_TEXT, hAnsi) == NULL)
                ::GlobalFree(hAnsi);
        }
    }
    const size_t cb = (strText.GetLength() + 1) * sizeof(wchar_t);
    HGLOBAL hWide = ::GlobalAlloc(GMEM_MOVEABLE, cb);
    if (hWide != NULL) {
        memcpy(::GlobalLock(hWide), strText.GetString(), cb);
        ::GlobalUnlock(hWide);
        if (::SetClipboardData(CF_UNICODETEXT, hWide) == NULL)
            ::GlobalFree(hWide);
    }
    ::CloseClipboard();
    return true;
}

LRESULT CFeedTreeBookmarkWindow::OnCopy(WORD, WORD wID, HWND, BOOL&)
{
    HTREEITEM hItem = m_tree.GetSelectedItem();
    if (GetItemKind(hItem) != KindFeed)
        return 0;
    SiteMap::iterator it = m_siteMap.find(hItem);
    if (it == m_siteMap.end())
        return 0;
    const CString strText = wID == ID_COPY_SITE_TITLE  ? it->second->GetTitle(true)
                            : wID == ID_COPY_TOP_PAGE_URL ? it->second->GetLink()
                                                          : it->second->GetFeedUrl();
    if (!strText.IsEmpty())
        CopyToClipboard(strText);
    return 0;
}

// ---- recycle box ----

void CFeedTreeBookmarkWindow::DeleteFeedItem(HTREEITEM hItem)
{
    m_animated.erase(hItem);
    m_tree.DeleteItem(hItem);
}

HTREEITEM CFeedTreeBookmarkWindow::MoveToRecycleBox(HTREEITEM hRecycleParent, HTREEITEM hItem)
{
    // Workers name the feeds of their queue by tree item: nothing moves while one lives.
    if (m_parser.GetLiveWorkerCount() > 0)
        return NULL;
    const int nKind = GetItemKind(hItem);
    if (nKind == KindFeed) {
        SiteMap::iterator it = m_siteMap.find(hItem);
        if (it == m_siteMap.end())
            return NULL;
        CFeedSite* pSite = it->second;
        m_siteMap.erase(it);
        DeleteFeedItem(hItem);
        HTREEITEM hNew = InsertRecycledFeed(pSite, hRecycleParent, TVI_LAST);
        if (hNew == NULL)
            delete pSite;
        return hNew;
    }
    if (nKind == KindFolder && hItem != m_hListRoot) {
        CString strName;
        m_tree.GetItemText(hItem, strName);
        HTREEITEM hFolder = InsertFolder(strName, hRecycleParent, TVI_LAST, KindRecycleFolder);
        if (hFolder == NULL)
            return NULL;
        HTREEITEM hChild = m_tree.GetChildItem(hItem);
        while (hChild != NULL) {
            HTREEITEM hNext = m_tree.GetNextSiblingItem(hChild);
            MoveToRecycleBox(hFolder, hChild);
            hChild = hNext;
        }
        // Anything that could not be moved goes with the folder; its records go with it too.
        DeleteSubtreeRecords(hItem);
        m_tree.DeleteItem(hItem);
        return hFolder;
    }
    return NULL;
}

void CFeedTreeBookmarkWindow::DeleteSubtreeRecords(HTREEITEM hItem)
{
    for (HTREEITEM hChild = m_tree.GetChildItem(hItem); hChild != NULL; hChild = m_tree.GetNextSiblingItem(hChild)) {
        DeleteSubtreeRecords(hChild);
        SiteMap* maps[] = { &m_siteMap, &m_recycleMap };
        for (SiteMap* pMap : maps) {
            SiteMap::iterator it = pMap->find(hChild);
            if (it != pMap->end()) {
                delete it->second;
                pMap->erase(it);
            }
        }
        m_animated.erase(hChild);
    }
}

LRESULT CFeedTreeBookmarkWindow::OnMoveToRecycleBox(WORD, WORD, HWND, BOOL&)
{
    if (IsTreeBusy())
        return 0;
    HTREEITEM hItem = m_tree.GetSelectedItem();
    if (hItem == NULL)
        return 0;
    const int nKind = GetItemKind(hItem);
    if (nKind == KindFeed || (nKind == KindFolder && hItem != m_hListRoot)) {
        CString strName;
        m_tree.GetItemText(hItem, strName);
        CString strText = L"\"" + strName + L"\"";
        strText += LoadText(nKind == KindFeed ? IDS_CONFIRM_DELETE_SITE : IDS_CONFIRM_DELETE_FOLDER);
        const int nAnswer = MessageBox(strText, LoadText(IDS_CONFIRM_CAPTION), MB_YESNO | MB_ICONQUESTION);
        // The window, the item or an update may have come or gone while the box was open.
        if (!IsTreeAlive())
            return 0;
        if (nAnswer == IDYES && IsTreeItem(hItem) && GetItemKind(hItem) == nKind) {
            // Workers name the feeds of their queue by tree item: nothing moves while they run.
            if (IsTreeBusy() || m_parser.GetLiveWorkerCount() > 0)
                ShowMessage(IDS_UPDATE_RUNNING_NOT_DONE, MB_OK | MB_ICONEXCLAMATION);
            else
                MoveToRecycleBox(m_hRecycleRoot, hItem);
            if (!IsTreeAlive())
                return 0;
        }
    }
    SaveFeedList();
    SaveRecycleBox();
    UpdateRecycleBoxIcon();
    return 0;
}

void CFeedTreeBookmarkWindow::ClearRecycleBox()
{
    if (IsUpdating())
        return;
    if (m_tree.GetChildItem(m_hRecycleRoot) == NULL && m_recycleMap.empty())
        return;
    const CString strFolder = GetDataFolder();
    for (SiteMap::iterator it = m_recycleMap.begin(); it != m_recycleMap.end(); ++it) {
        const CString strId = it->second->GetItemFileId();
        // A feed subscribed again after it was recycled shares the store: it stays while a
        // subscribed feed uses it.
        bool bInUse = false;
        for (SiteMap::iterator site = m_siteMap.begin(); site != m_siteMap.end() && !bInUse; ++site)
            bInUse = site->second->GetItemFileId().CompareNoCase(strId) == 0;
        if (m_pFrame != NULL && !bInUse)
            DeleteItemStore(strFolder, strId);
        delete it->second;
    }
    m_recycleMap.clear();
    while (HTREEITEM hChild = m_tree.GetChildItem(m_hRecycleRoot))
        m_tree.DeleteItem(hChild);
}

LRESULT CFeedTreeBookmarkWindow::OnClearRecycleBox(WORD, WORD, HWND, BOOL&)
{
    if (IsTreeBusy())
        return 0;
    ClearRecycleBox();
    SaveRecycleBox();
    UpdateRecycleBoxIcon();
    return 0;
}

// ---- context menu ----

LRESULT CFeedTreeBookmarkWindow::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    POINT ptTree = pt;
    m_tree.ScreenToClient(&ptTree);
    UINT uFlags = 0;
    HTREEITEM hItem = (lParam == -1 || IsUpdating()) ? NULL : m_tree.HitTest(ptTree, &uFlags);
    if (hItem == NULL) {
        bHandled = FALSE;
        return 0;
    }
    m_tree.SelectItem(hItem);
    POINT ptClient = pt;
    ScreenToClient(&ptClient);
    RECT rcClient;
    GetClientRect(&rcClient);
    const int nKind = GetItemKind(hItem);
    int nSub = -1;
    if (nKind == KindFeed || nKind == KindFolder)
        nSub = 0;
    else if (nKind == KindRecycleRoot || nKind == KindRecycleFolder || nKind == KindRecycleFeed)
        nSub = 2;
    if (!::PtInRect(&rcClient, ptClient) || nSub < 0) {
        bHandled = FALSE;
        return 0;
    }
    HMENU hMenu = ::LoadMenuW(ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(IDR_SITETREE_MENU), RT_MENU),
                              MAKEINTRESOURCEW(IDR_SITETREE_MENU));
    if (hMenu == NULL)
        return 0;
    HMENU hPopup = ::GetSubMenu(hMenu, nSub);
    if (nKind == KindFolder) {
        UINT disabled[] = { ID_SITE_PROPERTY, ID_COPY_SITE_TITLE, ID_COPY_TOP_PAGE_URL, ID_COPY_FEED_URL, 0, 0, 0 };
        if (hItem == m_hListRoot) {
            disabled[4] = ID_RENAME;
            disabled[5] = ID_MOVE_TO_RECYCLE_BOX;
        }
        for (UINT id : disabled) {
            if (id != 0)
                ::EnableMenuItem(hPopup, id, MF_BYCOMMAND | MF_GRAYED);
        }
    }
    ::TrackPopupMenu(hPopup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, NULL);
    ::DestroyMenu(hMenu);
    return 0;
}

// ---- commands with a dialog ----

LRESULT CFeedTreeBookmarkWindow::OnRegisterSite(WORD, WORD, HWND, BOOL&)
{
    if (IsTreeBusy())
        return 0;
    HTREEITEM hTarget = FindTargetFolder();
    CString strFolder;
    m_tree.GetItemText(hTarget, strFolder);
    CInputFeedDlg dialog;
    dialog.SetFolderName(strFolder);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK || !IsTreeAlive())
        return 0;
    // The folder may have gone while the dialog was open.
    if (!IsTreeItem(hTarget))
        hTarget = m_hListRoot;
    const CString strUrl = dialog.GetUrl();
    if (!strUrl.IsEmpty() && strUrl != L"http://") {
        HTREEITEM hInto = NULL;
        const bool bAdded = RegisterSite(strUrl, hTarget, &hInto);
        if (!IsTreeAlive())
            return 0;
        if (bAdded)
            SendMessage(WM_APP_REDRAWSITE, (WPARAM)hInto, 0);
        if (!IsTreeItem(hTarget))
            hTarget = m_hListRoot;
    }
    // A feed address is registered even when an update began while the dialog was open, as one
    // sent by a page is; a list is imported only between updates (it adds many feeds at once),
    // and the user is told.
    const CString strPath = dialog.GetOpmlPath();
    if (!strPath.IsEmpty() && IsTreeBusy()) {
        ShowMessage(IDS_UPDATE_RUNNING_NOT_DONE, MB_OK | MB_ICONEXCLAMATION);
    } else if (!strPath.IsEmpty()) {
        if (ImportOpml(strPath, hTarget, dialog.IsImportFolder()) != 0)
            ShowMessage(IDS_OPML_IMPORT_FAILED, MB_OK | MB_ICONERROR);
        else
            SaveFeedList();
    }
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnSiteProperty(WORD, WORD, HWND, BOOL&)
{
    HTREEITEM hItem = m_tree.GetSelectedItem();
    if (GetItemKind(hItem) != KindFeed)
        return 0;
    SiteMap::iterator it = m_siteMap.find(hItem);
    if (it == m_siteMap.end())
        return 0;
    CFeedSite* pSite = it->second;
    CSitePropertyDlg dialog;
    dialog.SetUseCommon(pSite->GetUseCommon());
    dialog.SetSiteTitle(pSite->GetTitle(true));
    dialog.SetFeedUrl(pSite->GetFeedUrl());
    const int nLevel = pSite->GetUpdateLevel();
    dialog.SetUpdateMode(nLevel >= 100 ? CSitePropertyDlg::ModeAutoAndManual
                         : nLevel < 1  ? CSitePropertyDlg::ModeNoReloading
                                       : CSitePropertyDlg::ModeManualOnly);
    dialog.SetKeepAll(pSite->GetAllKeep());
    dialog.SetKeepDays(pSite->GetKeepDays());
    dialog.SetKeepState(pSite->GetKeepState());
    if (dialog.DoModal(::GetActiveWindow()) != IDOK || !IsTreeAlive())
        return 0;
    // The record may have gone while the dialog was open.
    it = m_siteMap.find(hItem);
    if (it == m_siteMap.end() || it->second != pSite)
        return 0;
    // Only a web address is taken; another one leaves the record's as it was.
    CString strNewUrl = dialog.GetFeedUrl();
    strNewUrl.Trim();
    if (strNewUrl != pSite->GetFeedUrl() && !IsFeedAddress(strNewUrl)) {
        ShowMessage(IDS_REGISTER_FEED_FAILED, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    const CString strTitle = dialog.GetSiteTitle();
    bool bRetitled = false;
    {
        // A worker may be fetching this feed: the edit is made under the engine's lock, and the
        // worker's write-back leaves these fields alone.
        m_parser.Lock();
        if (strTitle != pSite->GetTitle(true)) {
            pSite->SetTitle(strTitle);
            bRetitled = true;
        }
        // The item store stays with the feed: its kept and labelled items go on under the new
        // address, and the next update merges into them.
        if (strNewUrl != pSite->GetFeedUrl())
            pSite->SetFeedUrl(strNewUrl);
        pSite->SetUseCommon(dialog.GetUseCommon());
        const int nMode = dialog.GetUpdateMode();
        pSite->SetUpdateLevel(nMode == CSitePropertyDlg::ModeAutoAndManual ? 100
                              : nMode == CSitePropertyDlg::ModeManualOnly ? 50 : 0);
        pSite->SetAllKeep(dialog.GetKeepAll());
        pSite->SetKeepDays(dialog.GetKeepDays());
        const int nKeep = dialog.GetKeepState();
        pSite->SetKeepState(nKeep == 1 || nKeep == 2 ? nKeep : 0);
        m_parser.Unlock();
    }
    if (bRetitled)
        m_tree.SetItemText(hItem, strTitle);
    SaveFeedList();
    NotifySelection(hItem);
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnNewFolder(WORD, WORD, HWND, BOOL&)
{
    if (IsTreeBusy())
        return 0;
    HTREEITEM hTarget = FindTargetFolder();
    CString strParent;
    m_tree.GetItemText(hTarget, strParent);
    CCreateNewFolderDlg dialog;
    dialog.SetParentName(strParent);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK || !IsTreeAlive())
        return 0;
    // The folder may have gone while the dialog was open.
    if (!IsTreeItem(hTarget))
        hTarget = m_hListRoot;
    CString strName = dialog.GetName();
    strName.Trim();
    if (strName.IsEmpty()) {
        ShowMessage(IDS_PROPER_NAME, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // The list keeps room for a feed in every folder.
    if (!HasRoomBelow(hTarget, 2)) {
        ShowMessage(IDS_FOLDER_TOO_DEEP, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    HTREEITEM hFolder = InsertFolder(strName, hTarget, TVI_LAST, KindFolder);
    if (hFolder != NULL)
        m_tree.EnsureVisible(hFolder);
    SaveFeedList();
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnRename(WORD, WORD, HWND, BOOL&)
{
    if (IsTreeBusy())
        return 0;
    HTREEITEM hItem = m_tree.GetSelectedItem();
    const int nKind = GetItemKind(hItem);
    if (hItem == NULL || (nKind != KindFolder && nKind != KindFeed) || hItem == m_hListRoot)
        return 0;
    CFeedSite* pSite = NULL;
    CString strOld;
    if (nKind == KindFeed) {
        SiteMap::iterator it = m_siteMap.find(hItem);
        if (it == m_siteMap.end())
            return 0;
        pSite = it->second;
        strOld = pSite->GetTitle(true);
    } else {
        m_tree.GetItemText(hItem, strOld);
    }
    CEditSiteNameDlg dialog;
    dialog.SetName(strOld);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK || !IsTreeAlive() || !IsTreeItem(hItem) ||
        GetItemKind(hItem) != nKind)
        return 0;
    CString strName = CXMLGetText::RemoveCrLf(RemoveHtmlTags(dialog.GetName()));
    strName.Trim();
    if (strName.IsEmpty()) {
        ShowMessage(IDS_PROPER_NAME, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    if (pSite != NULL) {
        // The record may have gone while the dialog was open; a worker fetching it leaves the title
        // it finds alone, and the edit is made under the engine's lock.
        SiteMap::iterator it = m_siteMap.find(hItem);
        if (it == m_siteMap.end() || it->second != pSite)
            return 0;
        m_parser.Lock();
        pSite->SetTitle(strName);
        m_parser.Unlock();
        SaveFeedList();
        m_tree.SetItemText(hItem, strName);
        if (m_pFrame != NULL)
            ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_REFRESHVIEW, 0, 0);
    } else {
        m_tree.SetItemText(hItem, strName);
        SaveFeedList();
    }
    return 0;
}
