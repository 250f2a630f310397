// The site tree's update cycle: which feeds a run fetches and in which order, the icons while
// they are fetched, the end of a run and its notice.
#include "FeedTreeBookmarkWindow.h"

#include <mmsystem.h>

#include <algorithm>

#include "DamagedFileNotice.h"

namespace {

const wchar_t kUpdateStopped[] = L"サイト更新を中断しました";

} // namespace

void CFeedTreeBookmarkWindow::ResetQueue()
{
    if (m_parser.GetLiveWorkerCount() > 0) {
        m_retiredQueues.push_back(std::move(m_pQueue));
        m_pQueue.reset(new std::vector<CRSSTreeSite>);
    } else {
        m_retiredQueues.clear();
        m_pQueue->clear();
    }
}

void CFeedTreeBookmarkWindow::NameQueuedStores()
{
    for (const CRSSTreeSite& entry : *m_pQueue) {
        CString strPath;
        if (GetItemStorePath(entry.m_pSite, strPath))
            CDamagedFileNotice::NameStore(strPath, CopySite(entry.m_pSite).GetTitle(true));
    }
}

LRESULT CFeedTreeBookmarkWindow::OnUpdateAll(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // The queue is never rebuilt under running workers, nor before the last run has ended.
    if (IsUpdating())
        return 0;
    const int nThreshold = wParam == 1 ? (int)CSiteSettings::TimedUpdateLevel : 1;
    ResetQueue();
    for (SiteMap::iterator it = m_siteMap.begin(); it != m_siteMap.end(); ++it) {
        const CSiteSettings settings = GetEffectiveSettings(it->second);
        if (settings.GetUpdateLevel() >= nThreshold) {
            it->second->SetState(CFeedSite::StateQueued);
            m_pQueue->push_back(CRSSTreeSite(settings, it->first, it->second));
        }
    }
    std::stable_sort(m_pQueue->begin(), m_pQueue->end(), CRSSTreeSite::UpdateLevelGreater);
    PostMessage(WM_APP_REDRAWSITE, 0, 0);
    m_nRunReported = 0;
    NameQueuedStores();
    m_parser.Start(m_pQueue.get(), this, m_pOption != NULL ? m_pOption->GetAsyncConnectionCount() : 10);
    if (HasFrameWindow())
        ::PostMessageW(GetFrameWindow(), WM_APP_UPDATESTARTED, 0, 0);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnClick(int, LPNMHDR, BOOL&)
{
    if (IsUpdating())
        return 0;
    const DWORD dwPos = ::GetMessagePos();
    POINT pt = { (short)LOWORD(dwPos), (short)HIWORD(dwPos) };
    m_tree.ScreenToClient(&pt);
    UINT uFlags = 0;
    HTREEITEM hItem = m_tree.HitTest(pt, &uFlags);
    if (hItem == NULL || (uFlags & TVHT_ONITEMICON) == 0 || GetItemKind(hItem) != KindFeed)
        return 0;
    m_parser.Stop();
    ResetQueue();
    SiteMap::iterator it = m_siteMap.find(hItem);
    if (it == m_siteMap.end() || it->second->GetUpdateLevel() == 0)
        return 0;
    it->second->SetState(CFeedSite::StateQueued);
    m_pQueue->push_back(CRSSTreeSite(GetEffectiveSettings(it->second), hItem, it->second));
    m_nRunReported = 0;
    NameQueuedStores();
    m_parser.Start(m_pQueue.get(), this, 1);
    if (HasFrameWindow())
        ::PostMessageW(GetFrameWindow(), WM_APP_UPDATESTARTED, 0, 0);
    return 0;
}

LRESULT CFeedTreeBookmarkWindow::OnWorkerDone(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Only the reports of the current run count, each once: the run ends when every worker
    // started for it has reported, whatever the order in which the workers end.
    if ((LONG)lParam != m_parser.GetRun() || m_nRunReported >= m_parser.GetStartedCount())
        return 0;
    m_nNewTotal += HIWORD(wParam);
    m_nUnreadTotal += LOWORD(wParam);
    if (++m_nRunReported < m_parser.GetStartedCount())
        return 0;
    if (HasFrameWindow()) {
        CString strText;
        strText.LoadString(IDS_RELOADING_FINISHED);
        ::SendMessageW(GetFrameWindow(), WM_APP_SETSTATUSTEXT, 0, (LPARAM)&strText);
        SaveFeedList();
        ::PostMessageW(GetFrameWindow(), WM_APP_UPDATEFINISHED, 0, 0);
        RedrawTree();
    }
    if (m_nNewTotal > 0 || m_nUnreadTotal > 0) {
        CString strFormat, strText;
        strFormat.LoadString(IDS_NEW_UNREAD_NOTICE);
        strText.Format(strFormat, m_nNewTotal, m_nUnreadTotal);
        ShowNotify(m_hWnd, strText, 90, RGB(200, 100, 0), true, false);
    }
    return 0;
}

void CFeedTreeBookmarkWindow::StopUpdate()
{
    m_parser.Stop();
    m_parser.Lock();
    for (size_t i = 0; i < m_pQueue->size(); ++i) {
        CFeedSite* pSite = (*m_pQueue)[i].m_pSite;
        if (pSite != NULL && pSite->GetState() == CFeedSite::StateQueued)
            pSite->RestoreState();
    }
    m_parser.Unlock();
    if (HasFrameWindow()) {
        CString strText(kUpdateStopped);
        ::SendMessageW(GetFrameWindow(), WM_APP_SETSTATUSTEXT, 0, (LPARAM)&strText);
        ::PostMessageW(GetFrameWindow(), WM_APP_UPDATEFINISHED, 0, 0);
        if (IsWindow())
            PostMessage(WM_APP_REDRAWSITE, 0, 0);
    }
}

LRESULT CFeedTreeBookmarkWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != AnimationTimerId) {
        bHandled = FALSE;
        return 0;
    }
    for (SiteMap::iterator it = m_siteMap.begin(); it != m_siteMap.end(); ++it) {
        if (it->second == NULL)
            continue;
        if (it->second->GetState() == CFeedSite::StateUpdating) {
            int nImage = 0, nSelected = 0;
            m_tree.GetItemImage(it->first, nImage, nSelected);
            nImage = (nImage >= ImageUpdating && nImage < ImageUpdatingLast) ? nImage + 1 : ImageUpdating;
            m_tree.SetItemImage(it->first, nImage, nImage);
            m_animated.insert(it->first);
        } else if (m_animated.erase(it->first) > 0) {
            // The state icon comes back through the tree's request.
            m_tree.SetItemImage(it->first, I_IMAGECALLBACK, I_IMAGECALLBACK);
        }
    }
    return 0;
}
