// The container's group operations: packing every tab into the active one, and expanding or
// clearing a group tab from its menu.
#include "TabBrowserWnd.h"

void CTabBrowserWnd::PackTabs()
{
    CBrowserWnd* pActive = m_pActive;
    if (pActive == NULL)
        return;
    const int countBefore = pActive->GetAnchorCount();
    // Entries are collected in tab order first: the active tab's own list grows while others give.
    std::vector<CBrowserWnd*> tabs = m_tabs;
    for (CBrowserWnd* pTab : tabs) {
        if (pTab != pActive && pTab->GetAnchorCount() > 0) {
            for (const CAnchorData* pAnchor : pTab->GetAnchors())
                pActive->AppendAnchor(pAnchor);
            continue;
        }
        if (pTab == pActive && countBefore > 0)
            continue;
        // A saved tab that has no page of its own yet (no control, or its page has not come) gives
        // the page it was saved with: closed below, it would otherwise be lost without a word.
        const CUnrestoredTabs::Saved* pSaved = m_unrestoredTabs.Find(pTab);
        if (pSaved != NULL) {
            if (!pSaved->strUrl.IsEmpty()) {
                CAnchorData anchor;
                anchor.SetTitle(pSaved->Caption());
                anchor.SetUrl(pSaved->strUrl);
                pActive->AppendAnchor(&anchor);
            }
            continue;
        }
        CComPtr<IWebBrowser2> spBrowser;
        if (FAILED(pTab->GetWebBrowser(&spBrowser)) || !spBrowser)
            continue;
        CComBSTR bstrName, bstrUrl;
        spBrowser->get_LocationName(&bstrName);
        spBrowser->get_LocationURL(&bstrUrl);
        if (bstrName.m_str == NULL || bstrUrl.Length() == 0)
            continue;
        CAnchorData anchor;
        anchor.SetTitle(bstrName);
        anchor.SetUrl(bstrUrl);
        pActive->AppendAnchor(&anchor);
    }
    for (int i = (int)m_tabs.size() - 1; i >= 0; --i)
        if (i < (int)m_tabs.size() && m_tabs[i] != pActive)
            CloseTab((UINT)i);
    // With no entries at all the tab stays on its page.
    if (countBefore == 0)
        pActive->GoToAnchor(0, FALSE);
}

LRESULT CTabBrowserWnd::OnExpandGroup(WORD, WORD, HWND hWndCtl, BOOL&)
{
    const int index = FindTab(hWndCtl);
    if (index < 0)
        return 0;
    const CBrowserWnd* pGroup = m_tabs[index];
    if (pGroup->GetAnchorCount() == 0)
        return 0;
    // Each new tab serves the thread's messages while it is made, and the group tab may close
    // meanwhile: it is found again by its window after each one, never read through a pointer
    // kept across the wait.
    const HWND hWndGroup = pGroup->m_hWnd;
    const int current = pGroup->GetCurrentAnchor();
    // Copies of the addresses: opening tabs may reach the group through its notifications.
    std::vector<CString> urls;
    for (int i = 0; i < pGroup->GetAnchorCount(); ++i)
        if (i != current)
            urls.push_back(pGroup->GetAnchors()[i]->GetUrl());
    pGroup = NULL;
    for (const CString& url : urls) {
        const int at = FindTab(hWndGroup);
        if (at < 0)
            return 0;
        InsertTab((UINT)at + 1, url, &GUID_NULL);
    }
    const int at = FindTab(hWndGroup);
    if (at >= 0)
        m_tabs[at]->ClearAnchors();
    return 0;
}

LRESULT CTabBrowserWnd::OnClearGroup(WORD, WORD, HWND hWndCtl, BOOL&)
{
    const int index = FindTab(hWndCtl);
    if (index >= 0)
        m_tabs[index]->ClearAnchors();
    return 0;
}
