/*
 * Fills a queue entry and compares two by update level alone, so entries of equal level tie and a
 * stable sort keeps their order.
 */
#include "RSSTreeSite.h"

CRSSTreeSite::CRSSTreeSite(CSiteSettings settings, HTREEITEM hItem, CFeedSite* pSite)
    : m_hItem(hItem)
    , m_pSite(pSite)
    , m_settings(settings)
{
}

CRSSTreeSite::~CRSSTreeSite()
{
}

bool CRSSTreeSite::UpdateLevelGreater(const CRSSTreeSite& a, const CRSSTreeSite& b)
{
    return a.m_settings.GetUpdateLevel() > b.m_settings.GetUpdateLevel();
}

bool CRSSTreeSite::UpdateLevelLess(const CRSSTreeSite& a, const CRSSTreeSite& b)
{
    return a.m_settings.GetUpdateLevel() < b.m_settings.GetUpdateLevel();
}
