#include "FeedReaderFrameLogic.h"

#include <shlwapi.h>

#include "DamagedFileNotice.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"

HWND CUpdateTimerState::Tick(long long now)
{
    const HWND hTree = m_hTree.load();
    if (hTree == NULL || m_bUpdating.load())
        return NULL;
    const long long span = m_nSpan.load();
    if (span <= 0)
        return NULL;
    if (now - m_lastUpdate.load() <= span * 60LL)
        return NULL;
    m_lastUpdate.store(now);
    return hTree;
}

CString CSelectedSiteItems::GetStorePath(const CFeedSite* pSite) const
{
    CString strPath(m_strDataFolder);
    strPath += L"\\";
    strPath += pSite->GetItemFileId();
    strPath += L".xml";
    return strPath;
}

void CSelectedSiteItems::Select(CFeedSite* pSite)
{
    const bool bNewSite = pSite != m_pSite;
    m_pSite = pSite;
    m_ref.pSite = pSite;
    m_ref.pItems = &m_items;
    if (pSite == NULL) {
        Clear();
        return;
    }
    // A site whose store cannot be read shows no items rather than the last site's: a later
    // write would put those into this site's store.
    if (Reload() != 0 && bNewSite)
        Clear();
}

void CSelectedSiteItems::Unselect()
{
    m_pSite = NULL;
    m_ref.pSite = NULL;
    Clear();
}

int CSelectedSiteItems::Reload()
{
    if (m_pSite == NULL)
        return -1;
    std::vector<CFeedItem*> items;
    CSaveItemLoader loader;
    const CString strPath = GetStorePath(m_pSite);
    CDamagedFileNotice::NameStore(strPath, m_pSite->GetTitle(true));
    const int nResult = loader.LoadPtrs(strPath, &items);
    if (nResult < 0) {
        for (CFeedItem* p : items)
            delete p;
        // A store past its size is neither shown nor written: the user is told it is full.
        if (loader.GetLoadResult() == CSaveItemLoader::StoreTooLarge) {
            CDamagedFileNotice::StoreFull(strPath, m_pSite->GetTitle(true));
            m_bStoreHeld = true;
            return -1;
        }
        // A store that is there but does not load is kept aside, and one that cannot be read for
        // the moment is left alone: writing the items shown never replaces either.
        m_bStoreHeld = !CDamagedFileNotice::AfterFailedLoad(strPath, loader.GetLoadResult());
        return -1;
    }
    m_bStoreHeld = false;
    Clear();
    m_items.swap(items);
    return 0;
}

int CSelectedSiteItems::Save()
{
    if (m_pSite == NULL || m_bStoreHeld)
        return -1;
    CSaveItemWriter writer;
    const CString strPath = GetStorePath(m_pSite);
    const int nResult = writer.WritePtrs(m_pSite, &m_items, strPath);
    // The store stays as it was past its size: the user is told that the changes were not kept.
    if (nResult == CSaveItemWriter::TooLarge)
        CDamagedFileNotice::StoreFull(strPath, m_pSite->GetTitle(true), true);
    return nResult;
}

void CSelectedSiteItems::Clear()
{
    for (CFeedItem* p : m_items)
        delete p;
    m_items.clear();
}

namespace {

int IconPaneWidth(int nBorder, int nGap)
{
    return 3 * nBorder + 2 * nGap + 16;
}

} // namespace

int ComputeStatusPaneEdges(int nRight, int nBorder, int nGap, bool bProgressVisible, int nNoticeWidth, int edges[8])
{
    const int w = IconPaneWidth(nBorder, nGap);
    int nPanes = 7;
    edges[6] = -1;
    if (nNoticeWidth > 0) {
        nRight -= nNoticeWidth;
        edges[6] = nRight;
        edges[7] = -1;
        nPanes = 8;
    }
    edges[5] = nRight - w;
    edges[4] = nRight - 2 * w;
    edges[3] = nRight - 3 * w;
    edges[2] = nRight - 4 * w;
    edges[1] = nRight - 5 * w;
    edges[0] = bProgressVisible ? edges[1] - 108 : edges[1];
    return nPanes;
}

int ComputeNoticePaneWidth(int nTextWidth, int nRight, int nBorder, int nGap, int nGrip)
{
    const int nWanted = nTextWidth + 2 * (nBorder + nGap) + 6 + nGrip;
    const int nShared = nRight - 5 * IconPaneWidth(nBorder, nGap);
    const int nMost = nShared > 0 ? nShared / 2 : 0;
    return nWanted < nMost ? nWanted : nMost;
}

// The plugin's temporary folder at the end of a run: everything that can go goes, even past an entry
// that cannot (a file another program holds); a read-only file is made writable first; a linked
// folder (junction) is removed as a link, never followed, so nothing outside the tree is touched.
// True only when the folder itself is gone.
bool DeleteFolderTreeBestEffort(LPCWSTR pszFolder)
{
    if (pszFolder == NULL || *pszFolder == 0)
        return false;
    CString strPattern(pszFolder);
    strPattern += L"\\*";
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = ::FindFirstFileW(strPattern, &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0)
                continue;
            CString strPath(pszFolder);
            strPath += L"\\";
            strPath += fd.cFileName;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                DeleteFolderTreeBestEffort(strPath);
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ::RemoveDirectoryW(strPath);
            } else {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                    ::SetFileAttributesW(strPath, fd.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                ::DeleteFileW(strPath);
            }
        } while (::FindNextFileW(hFind, &fd));
        ::FindClose(hFind);
    }
    return ::RemoveDirectoryW(pszFolder) != FALSE;
}

bool DeleteFolderTreeStrict(LPCWSTR pszFolder)
{
    if (pszFolder == NULL || *pszFolder == 0)
        return false;
    CString strPattern(pszFolder);
    strPattern += L"\\*";
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = ::FindFirstFileW(strPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    bool bOk = true;
    do {
        CString strPath(pszFolder);
        strPath += L"\\";
        strPath += fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0)
                continue;
            bOk = DeleteFolderTreeStrict(strPath);
        } else {
            bOk = ::DeleteFileW(strPath) != FALSE;
        }
    } while (bOk && ::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
    if (bOk && ::PathIsDirectoryW(pszFolder))
        bOk = ::RemoveDirectoryW(pszFolder) != FALSE;
    return bOk;
}
