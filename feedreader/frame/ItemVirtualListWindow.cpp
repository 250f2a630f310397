#include "ItemVirtualListWindow.h"
#include "ItemVirtualListMiniWindow.h"

namespace {

const ItemColumn kListColumns[] = {
    { IDS_ITEMCOLUMN_STATE, 20, ItemColState },  { IDS_ITEMCOLUMN_TITLE, 175, ItemColTitle },
    { IDS_ITEMCOLUMN_LABEL, 20, ItemColLabel },  { IDS_ITEMCOLUMN_DATE, 85, ItemColDate },
    { IDS_ITEMCOLUMN_SITE, 175, ItemColSite },   { IDS_ITEMCOLUMN_URL, 200, ItemColUrl },
    { IDS_ITEMCOLUMN_AUTHOR, 80, ItemColAuthor },
};

const ItemColumn kMiniColumns[] = {
    { IDS_ITEMCOLUMN_STATE, 20, ItemColState },
    { IDS_ITEMCOLUMN_TITLE, 200, ItemColTitle },
};

CString WithoutLineBreaks(CString str)
{
    str.Remove(L'\r');
    str.Remove(L'\n');
    return str;
}

// Ascending state order is read, unread, new: the stored numbers in that order.
template <class Key>
void StableSortBy(std::vector<CFeedItem*>& items, bool bDescending, Key key)
{
    if (bDescending)
        std::stable_sort(items.begin(), items.end(), [&](const CFeedItem* a, const CFeedItem* b) { return key(b) < key(a); });
    else
        std::stable_sort(items.begin(), items.end(), [&](const CFeedItem* a, const CFeedItem* b) { return key(a) < key(b); });
}

// Texts compare ordinally; the keys are taken once per item, not once per comparison.
void StableSortByText(std::vector<CFeedItem*>& items, bool bDescending, CString (*text)(const CFeedItem*))
{
    std::vector<std::pair<CString, CFeedItem*>> keyed;
    keyed.reserve(items.size());
    for (CFeedItem* p : items)
        keyed.emplace_back(text(p), p);
    auto less = [](const std::pair<CString, CFeedItem*>& a, const std::pair<CString, CFeedItem*>& b) {
        return wcscmp(a.first, b.first) < 0;
    };
    if (bDescending)
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return less(b, a); });
    else
        std::stable_sort(keyed.begin(), keyed.end(), less);
    for (size_t i = 0; i < keyed.size(); ++i)
        items[i] = keyed[i].second;
}

} // namespace

const ItemColumn* CItemVirtualListWindow::GetColumns(int& nCount)
{
    nCount = (int)(sizeof kListColumns / sizeof kListColumns[0]);
    return kListColumns;
}

const ItemColumn* CItemVirtualListMiniWindow::GetColumns(int& nCount)
{
    nCount = (int)(sizeof kMiniColumns / sizeof kMiniColumns[0]);
    return kMiniColumns;
}

CString ItemCellText(ItemColumnKind kind, const CFeedItem& item, const CFeedSite* pSite)
{
    switch (kind) {
    case ItemColTitle:
        return item.GetTitle(true);
    case ItemColLabel: {
        const int nLabel = item.GetLabel();
        CString str;
        if (nLabel >= 0 && nLabel <= 4)
            str.Format(L"%d", nLabel + 1);
        return str;
    }
    case ItemColDate:
        return item.GetReleaseDate().Format(L"%m/%d %H:%M");
    case ItemColSite:
        return pSite != NULL ? WithoutLineBreaks(pSite->GetTitle(true)) : CString();
    case ItemColUrl:
        return WithoutLineBreaks(item.GetLink());
    case ItemColAuthor:
        return WithoutLineBreaks(item.GetAuthor());
    default:
        return CString();
    }
}

bool SortItemsByColumn(std::vector<CFeedItem*>& items, ItemColumnKind kind, bool bDescending)
{
    switch (kind) {
    case ItemColState:
        StableSortBy(items, bDescending, [](const CFeedItem* p) { return p->GetState(); });
        return true;
    case ItemColTitle:
        StableSortByText(items, bDescending, [](const CFeedItem* p) { return p->GetTitle(true); });
        return true;
    case ItemColLabel:
        StableSortBy(items, bDescending, [](const CFeedItem* p) { return p->GetLabel(); });
        return true;
    case ItemColDate:
        StableSortBy(items, bDescending, [](const CFeedItem* p) { return p->GetReleaseDate().GetTime(); });
        return true;
    case ItemColUrl:
        StableSortByText(items, bDescending, [](const CFeedItem* p) { return p->GetLink(); });
        return true;
    case ItemColAuthor:
        StableSortByText(items, bDescending, [](const CFeedItem* p) { return p->GetAuthor(); });
        return true;
    default:
        return false;
    }
}

void UpdateSiteStateFromItems(CFeedSite* pSite, const std::vector<CFeedItem*>& items)
{
    if (pSite == NULL)
        return;
    int nUnread = 0;
    bool bNew = false;
    for (const CFeedItem* p : items) {
        if (p->GetState() == CFeedItem::StateNew) {
            bNew = true;
            ++nUnread;
        } else if (p->GetState() == CFeedItem::StateUnread) {
            ++nUnread;
        }
    }
    pSite->SetState(bNew ? CFeedSite::StateNew : nUnread > 0 ? CFeedSite::StateUnread : CFeedSite::StateRead);
    pSite->SetUnreadCount(nUnread);
}

UINT TrackItemMenu(HMENU hMenu, POINT ptScreen, HWND hOwner)
{
    return (UINT)::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, ptScreen.x, ptScreen.y, 0,
                                  hOwner, NULL);
}

template class CItemVirtualListImpl<CItemVirtualListWindow>;
template class CItemVirtualListImpl<CItemVirtualListMiniWindow>;
