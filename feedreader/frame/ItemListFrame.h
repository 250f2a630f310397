// What the item lists and the right pane need of the feed reader frame. The frame answers it
// through CItemListFrameOf; the views never own it.
#pragma once

#include <windows.h>
#include <wchar.h>

#include <atlbase.h>
#include <atlstr.h>

#include "FeedItem.h"
#include "FeedSite.h"

#include <vector>

class CItemListFrame
{
public:
    virtual ~CItemListFrame() {}

    // The frame's window: the lists send it WM_APP_SAVEITEMS and WM_APP_RELOADITEMS.
    virtual HWND GetFrameHwnd() const = 0;
    // True while update workers run; they own the stores and the sites' states then.
    virtual BOOL IsUpdating() const = 0;
    // The setting "desc": a selected item shows its description page.
    virtual BOOL GetShowDescription() const = 0;
    // The browser pane (WM_APP_OPENITEM), the site tree (WM_APP_REDRAWSITE) and the left pane
    // (the keep messages); NULL when there is none.
    virtual HWND GetBrowserViewWindow() const = 0;
    virtual HWND GetFeedTreeWindow() const = 0;
    virtual HWND GetInfoWindow() const = 0;
    virtual void OpenUrl(LPCWSTR pszUrl) = 0;
    virtual void NavigateCurrentTab(LPCWSTR pszUrl) = 0;
    // The left pane shows a compact item list (true) or the site's properties (false).
    virtual void ShowItemMiniList(bool bShow) = 0;
    // Shows or clears the status bar's feed indicator.
    virtual void SetFeedIndicator(bool bHasFeed) = 0;
    // The folder of the generated pages; empty when there is none.
    virtual CString GetTempFolder() const { return CString(); }
    // A copy of a feed record taken the way the frame guards its records: update workers write
    // their copies back into them while the views read.
    virtual CFeedSite CopySite(const CFeedSite* pSite) const { return *pSite; }
};

// The adapter a frame class keeps as a member to hand itself to the views.
template <class TFrame>
class CItemListFrameOf : public CItemListFrame
{
public:
    explicit CItemListFrameOf(TFrame* pFrame) : m_pFrame(pFrame) {}
    HWND GetFrameHwnd() const override { return m_pFrame->m_hWnd; }
    BOOL IsUpdating() const override { return m_pFrame->IsUpdating(); }
    BOOL GetShowDescription() const override { return m_pFrame->GetShowDescription(); }
    HWND GetBrowserViewWindow() const override { return m_pFrame->GetBrowserViewWindow(); }
    HWND GetFeedTreeWindow() const override { return m_pFrame->GetFeedTreeWindow(); }
    HWND GetInfoWindow() const override { return m_pFrame->GetInfoWindow(); }
    void OpenUrl(LPCWSTR pszUrl) override { m_pFrame->OpenUrl(pszUrl); }
    void NavigateCurrentTab(LPCWSTR pszUrl) override { m_pFrame->NavigateCurrentTab(pszUrl); }
    void ShowItemMiniList(bool bShow) override { m_pFrame->ShowItemListInInfoPane(bShow); }
    void SetFeedIndicator(bool bHasFeed) override { m_pFrame->SetFeedIndicator(bHasFeed); }
    CString GetTempFolder() const override { return m_pFrame->GetTempFolder(); }
    CFeedSite CopySite(const CFeedSite* pSite) const override { return m_pFrame->CopySite(pSite); }

private:
    TFrame* m_pFrame;
};

// The item a list shows that is the same entry as the copy (same link, title and date): first at
// the place it was, else anywhere in the list; NULL when the list no longer holds it. Opening an
// item waits for a new tab's control while the thread's messages run, and an update or a click in
// the site tree may reload the list meanwhile and free the items it held: the item opened is
// found again this way, never through a pointer kept across the wait.
inline CFeedItem* FindShownItem(const std::vector<CFeedItem*>& items, size_t nPlace, const CFeedItem& copy)
{
    auto same = [&copy](const CFeedItem* p) {
        return p != NULL && p->GetLink() == copy.GetLink() && p->GetTitle() == copy.GetTitle() &&
               p->GetReleaseDate() == copy.GetReleaseDate();
    };
    if (nPlace < items.size() && same(items[nPlace]))
        return items[nPlace];
    for (CFeedItem* p : items)
        if (same(p))
            return p;
    return NULL;
}

// Links from feeds open in the embedded browser only as web pages: anything else (script, data,
// local files, scheme-relative addresses) opens and marks nothing.
inline bool IsWebLink(LPCWSTR pszUrl)
{
    if (pszUrl == NULL)
        return false;
    return _wcsnicmp(pszUrl, L"http://", 7) == 0 || _wcsnicmp(pszUrl, L"https://", 8) == 0;
}
