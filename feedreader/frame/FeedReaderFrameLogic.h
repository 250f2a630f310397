// The frame's bookkeeping that needs no window: the values the update timer shares with the
// user-interface thread, the items of the selected site, the status bar's pane edges and the
// removal of a folder tree.
#pragma once

#include <windows.h>
#include <atlstr.h>

#include <atomic>
#include <vector>

#include "FeedItem.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"

// What the multimedia timer's thread reads: each value on its own atomic, written by the
// user-interface thread. The 64-bit time is one atomic value, so that no half of it is seen.
class CUpdateTimerState
{
public:
    CUpdateTimerState() : m_lastUpdate(0), m_bUpdating(false), m_nSpan(0), m_hTree(NULL) {}

    void SetLastUpdate(long long t) { m_lastUpdate.store(t); }
    long long GetLastUpdate() const { return m_lastUpdate.load(); }
    void SetUpdating(bool b) { m_bUpdating.store(b); }
    bool IsUpdating() const { return m_bUpdating.load(); }
    void SetSpan(int nMinutes) { m_nSpan.store(nMinutes); }
    int GetSpan() const { return m_nSpan.load(); }
    void SetTreeWindow(HWND hWnd) { m_hTree.store(hWnd); }
    HWND GetTreeWindow() const { return m_hTree.load(); }

    // One tick at the time now (seconds): the window to post the timed update to, or NULL. When a
    // window is answered, now has become the time of the last update.
    HWND Tick(long long now);

private:
    std::atomic<long long> m_lastUpdate;
    std::atomic<bool> m_bUpdating;
    std::atomic<int> m_nSpan;
    std::atomic<HWND> m_hTree;
};

// The selected site and its stored items, which this object owns.
class CSelectedSiteItems
{
public:
    CSelectedSiteItems() : m_pSite(NULL) { m_ref.pSite = NULL; m_ref.pItems = &m_items; }
    ~CSelectedSiteItems() { Clear(); }
    CSelectedSiteItems(const CSelectedSiteItems&) = delete;
    CSelectedSiteItems& operator=(const CSelectedSiteItems&) = delete;

    void SetDataFolder(LPCWSTR pszFolder) { m_strDataFolder = pszFolder; }
    CFeedSite* GetSite() const { return m_pSite; }
    std::vector<CFeedItem*>& GetItems() { return m_items; }
    SiteItemsRef* GetRef() { return &m_ref; }
    // data folder \ item-file id .xml
    CString GetStorePath(const CFeedSite* pSite) const;

    // A newly selected site: its stored items, or none when it has no readable store; the same
    // site again keeps its items when the store cannot be read. The reference names the site.
    void Select(CFeedSite* pSite);
    // The site is forgotten and the items freed.
    void Unselect();
    // Reads the selected site's store anew: 0 when read; on failure the items stay.
    int Reload();
    // Writes the items to the selected site's store: the writer's result; -1 without a site.
    int Save();
    // Frees the items.
    void Clear();

private:
    CString m_strDataFolder;
    CFeedSite* m_pSite;
    std::vector<CFeedItem*> m_items;
    SiteItemsRef m_ref;
    // The site's store is there but could neither be read nor set aside: it is never written over.
    bool m_bStoreHeld = false;
};

// Right edges of the status bar's panes over a client rectangle ending at nRight, with the bar's
// vertical border and gap between panes: seven panes, pane 6 running to the end (-1). With a
// notice pane nNoticeWidth pixels wide (above 0) the seven end that much further left and the
// notice pane, pane 7, runs to the end. Returns the number of panes, 7 or 8.
int ComputeStatusPaneEdges(int nRight, int nBorder, int nGap, bool bProgressVisible, int nNoticeWidth, int edges[8]);
// The notice pane's width for a text nTextWidth pixels wide: the text with the pane's margins and
// room for the size grip (nGrip pixels), at most half of what the first pane and the notice pane
// share, so that status texts keep room; a longer text shows its whole in the pane's tool tip.
int ComputeNoticePaneWidth(int nTextWidth, int nRight, int nBorder, int nGap, int nGrip);

// Removes a folder with everything in it; stops at the first entry that cannot be removed and
// keeps what is left. FALSE also when the folder cannot be listed.
bool DeleteFolderTreeStrict(LPCWSTR pszFolder);
bool DeleteFolderTreeBestEffort(LPCWSTR pszFolder);
