// One entry of the update queue: the feed's tree item, its record (owned by the site tree) and a
// copy of its effective settings taken when it was queued.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "FeedSite.h"
#include "SiteSettings.h"

class CRSSTreeSite
{
public:
    CRSSTreeSite(CSiteSettings settings, HTREEITEM hItem, CFeedSite* pSite);
    virtual ~CRSSTreeSite();

    // Strict orderings by update level, for stable sorts.
    static bool UpdateLevelGreater(const CRSSTreeSite& a, const CRSSTreeSite& b);
    static bool UpdateLevelLess(const CRSSTreeSite& a, const CRSSTreeSite& b);

    HTREEITEM m_hItem;
    CFeedSite* m_pSite;
    CSiteSettings m_settings;
};
