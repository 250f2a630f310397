// The group entries of a tab: the pages it carries, one of which it shows, and their menu.
#include "BrowserWnd.h"

// Keeps a group tab's list of pages and the index of the current one, moves between them and
// builds the menu that picks one. Adding, removing or clearing entries ends here: the change is
// counted first, so that a save sees it even when there is no window to tell, and then the new and
// old counts are sent. Moving to another entry only counts a change, since the number of entries
// stays the same.
void CBrowserWnd::NotifyGroupChange(long nNew, long nOld)
{
    NoteChange();
    if (!IsWindow() || (m_hWndNotify == NULL && GetParent() == NULL))
        return;
    NMBWCOUNT nm = {};
    nm.nNew = nNew;
    nm.nOld = nOld;
    SendNotify(&nm.hdr, BWN_GROUPCHANGE, true);
}

void CBrowserWnd::NavigateTo(LPCWSTR pszUrl)
{
    if (!m_spBrowser)
        return;
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(pszUrl), &empty, &empty, &empty, &empty);
}

BOOL CBrowserWnd::AppendAnchor(const CAnchorData* pAnchor)
{
    if (pAnchor == NULL)
        return FALSE;
    // The list holds its own copy, which RemoveAnchor deletes; pAnchor stays the caller's.
    m_anchors.push_back(new CAnchorData(*pAnchor));
    const long count = (long)m_anchors.size();
    NotifyGroupChange(count, count - 1);
    return TRUE;
}

BOOL CBrowserWnd::RemoveAnchor(int index)
{
    if (index < 0 || index >= (int)m_anchors.size())
        return FALSE;
    const long oldCount = (long)m_anchors.size();
    delete m_anchors[index];
    m_anchors.erase(m_anchors.begin() + index);
    // Removing the current entry moves to the last one left: with 4 entries and entry 1 current,
    // removing 1 makes 2 current and loads its page. When the only entry goes, nothing is loaded
    // and the index is 0 again.
    if (!m_anchors.empty() && index == m_currentAnchor) {
        m_currentAnchor = (int)m_anchors.size() - 1;
        NavigateTo(m_anchors[m_currentAnchor]->GetUrl());
    } else if (m_currentAnchor >= (int)m_anchors.size()) {
        // The current entry keeps its index when an entry before it goes; when that index now lies
        // past the end, the entry it named (the last one) stays current.
        m_currentAnchor = m_anchors.empty() ? 0 : (int)m_anchors.size() - 1;
    }
    NotifyGroupChange((long)m_anchors.size(), oldCount);
    return TRUE;
}

BOOL CBrowserWnd::ClearAnchors()
{
    const long oldCount = (long)m_anchors.size();
    DeleteAnchorList(m_anchors);
    m_currentAnchor = 0;
    NotifyGroupChange(0, oldCount);
    return m_anchors.empty();
}

int CBrowserWnd::GoToAnchor(int index, BOOL relative)
{
    const int count = (int)m_anchors.size();
    // An empty group has nothing to show, and its count must not divide.
    if (count == 0)
        return -1;
    if (relative)
        index += m_currentAnchor;
    // The remainder takes the sign of the index, so a negative one needs the count added: with 3
    // entries, one step back from entry 0 gives -1, then 2; one step on from entry 2 gives 3, then
    // 0.
    int r = index % count;
    if (r < 0)
        r += count;
    m_currentAnchor = r;
    NoteChange();
    NavigateTo(m_anchors[r]->GetUrl());
    return r;
}

LRESULT CBrowserWnd::OnAnchorCommand(WORD id)
{
    GoToAnchor((int)id - ID_ANCHOR_FIRST, FALSE);
    return 0;
}

UINT CBrowserWnd::BuildGroupMenu(HMENU hMenu, UINT position, BOOL byPosition, UINT firstId) const
{
    const int count = (int)m_anchors.size();
    const int current = GetCurrentAnchor();
    auto insertEntry = [&](HMENU hTarget, UINT at, BOOL atByPosition, int i) {
        CString strTitle = m_anchors[i]->GetTitle();
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE;
        mii.fType = MFT_STRING;
        mii.fState = (i == current) ? MFS_CHECKED : 0;
        mii.wID = firstId + i;
        mii.dwTypeData = strTitle.GetBuffer();
        ::InsertMenuItemW(hTarget, at, atByPosition, &mii);
        strTitle.ReleaseBuffer();
    };
    if (count <= 10) {
        for (int i = 0; i < count; ++i)
            insertEntry(hMenu, position + i, byPosition, i);
        return firstId + count;
    }
    UINT blockPosition = position;
    // Longer lists are split into popups of ten: 25 entries give Group(1-10), Group(11-20) and
    // Group(21-25). Identifiers run on across the popups, so entry 12 is firstId + 12 whichever
    // popup holds it, and the value returned is the first identifier left free.
    for (int first = 0; first < count; first += 10, ++blockPosition) {
        const int last = first + 10 < count ? first + 10 : count;
        HMENU hPopup = ::CreatePopupMenu();
        MENUINFO mi = {};
        mi.cbSize = sizeof(mi);
        mi.fMask = MIM_MAXHEIGHT;
        mi.cyMax = ::GetSystemMetrics(SM_CYSCREEN) / 2;
        ::SetMenuInfo(hPopup, &mi);
        for (int i = first; i < last; ++i)
            insertEntry(hPopup, (UINT)(i - first), TRUE, i);
        CString strText;
        strText.Format(L"Group(%d-%d)", first + 1, last);
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_SUBMENU | MIIM_TYPE;
        mii.fType = MFT_STRING;
        // Once inserted, the popup belongs to hMenu and is destroyed with it.
        mii.hSubMenu = hPopup;
        mii.dwTypeData = strText.GetBuffer();
        ::InsertMenuItemW(hMenu, blockPosition, byPosition, &mii);
        strText.ReleaseBuffer();
    }
    return firstId + count;
}
