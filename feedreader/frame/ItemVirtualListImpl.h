// The list-view item lists: a report list in owner-data mode over a copy of the frame's item
// vector. The right pane's seven-column list and the left pane's two-column list differ only in
// their class name, control id, columns and whether the column layout is kept, which the derived
// class gives (see ItemVirtualListWindow.h).
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlframe.h>
#include <atlctrls.h>
#include <atlstr.h>


#include <algorithm>
#include <functional>
#include <vector>

#include "FeedItem.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "FeedSiteItem.h"
#include "ItemListFrame.h"
#include "PluginOption.h"
#include "resource.h"

// What a column shows and sorts by.
enum ItemColumnKind { ItemColState, ItemColTitle, ItemColLabel, ItemColDate, ItemColSite, ItemColUrl, ItemColAuthor };

// One column as the derived class lists it. Its place in the array is the list's subitem index, by
// which OnGetDispInfo and SortBy find the kind.
struct ItemColumn
{
    UINT nHeaderId;
    int nWidth;
    ItemColumnKind kind;
};

// The text of one cell; empty for the state column.
CString ItemCellText(ItemColumnKind kind, const CFeedItem& item, const CFeedSite* pSite);
// Sorts the items by the column's key, stably; false (nothing moved) for a column without key.
bool SortItemsByColumn(std::vector<CFeedItem*>& items, ItemColumnKind kind, bool bDescending);
// Counts new and unread items and sets the site's state (1 a new one left, 4 an unread one left,
// else 0) and unread count from them.
void UpdateSiteStateFromItems(CFeedSite* pSite, const std::vector<CFeedItem*>& items);

// Shows the context menu and answers the chosen command (0 for none). The lists call it through a
// pointer so that a test can stand in for the modal menu loop.
typedef std::function<UINT(HMENU hMenu, POINT ptScreen, HWND hOwner)> ItemMenuTracker;
UINT TrackItemMenu(HMENU hMenu, POINT ptScreen, HWND hOwner);

// T supplies ListId, GetColumns, HeaderDragAtCreate and KeepLayout. The frame sends a SiteItemsRef
// with WM_APP_SETITEMS; its item pointers are copied to m_items, and the control, which stores no
// rows, asks OnGetDispInfo for what it paints. User changes go straight into the frame's items
// through those pointers, then WM_APP_SAVEITEMS is sent to the frame. The frame must send
// WM_APP_CLEARITEMS before it frees items that are on show.
template <class T>
class CItemVirtualListImpl
    : public WTL::CFrameWindowImpl<T>
    , public WTL::CCustomDraw<T>
{
public:
    typedef WTL::CFrameWindowImpl<T> baseClass;

    // The 1 given to m_list routes the subclassed control's messages to ALT_MSG_MAP(1). A sort
    // column of -1 means the rows keep the frame's order.
    CItemVirtualListImpl()
        : m_list(this, 1), m_hBoldFont(NULL), m_pFrame(NULL), m_pOption(NULL), m_pSource(NULL),
          m_bNoToolTip(false), m_nSortColumn(-1), m_bSortDescending(false), m_tracker(TrackItemMenu)
    {
    }
    ~CItemVirtualListImpl() { m_pOption = NULL; }

    // The header's notifications carry the header's own id and not ListId, so its click is matched
    // by code alone.
    BEGIN_MSG_MAP(CItemVirtualListImpl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_SETITEMS, OnSetItems)
        MESSAGE_HANDLER(WM_APP_CLEARITEMS, OnClearItems)
        MESSAGE_HANDLER(WM_APP_REFRESHVIEW, OnRefreshView)
        COMMAND_ID_HANDLER(ID_DELETE_ITEM, OnDeleteItem)
        COMMAND_ID_HANDLER(ID_MARK_ALL_READ, OnMarkAllRead)
        COMMAND_ID_HANDLER(ID_CANCEL_LABEL, OnCancelLabel)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        NOTIFY_HANDLER(T::ListId, LVN_GETDISPINFOW, OnGetDispInfo)
        NOTIFY_HANDLER(T::ListId, LVN_ITEMCHANGED, OnItemChanged)
        NOTIFY_HANDLER(T::ListId, NM_DBLCLK, OnDblClick)
        NOTIFY_CODE_HANDLER(HDN_ITEMCLICKW, OnHeaderClick)
        CHAIN_MSG_MAP(WTL::CCustomDraw<T>)
        CHAIN_MSG_MAP(baseClass)
    ALT_MSG_MAP(1)   // the list control
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnListMouseWheel)
    END_MSG_MAP()

    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }
    // Set this before the window is created: OnCreate reads the stored layout, background colour
    // and tooltip setting from it, and OnDestroy may write the layout back. The pointer is
    // borrowed.
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    // The call replaces the control's whole set of extended styles, so the full set is built again
    // here; a style left out would be switched off. Before the list exists just the flag is
    // stored.
    void SetNoToolTip(bool bNoToolTip)
    {
        m_bNoToolTip = bNoToolTip;
        if (!m_list.IsWindow())
            return;
        DWORD dwEx = LVS_EX_DOUBLEBUFFER | LVS_EX_FLATSB | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP;
        if (!bNoToolTip)
            dwEx |= LVS_EX_INFOTIP;
        ListView_SetExtendedListViewStyle(m_list, dwEx);
    }
    // This colours the area not covered by rows; the rows get their background from
    // OnItemPrePaint.
    void UpdateBkColor()
    {
        if (m_pOption != NULL && m_list.IsWindow())
            ListView_SetBkColor(m_list, m_pOption->GetItemList1Color());
    }
    // Loads the header texts again from the string resources. The mask names the text alone, so
    // widths, order and sort arrows stay as the user left them.
    void UpdateColumnTexts()
    {
        if (!m_list.IsWindow())
            return;
        int nColumns = 0;
        const ItemColumn* pColumns = T::GetColumns(nColumns);
        for (int i = 0; i < nColumns; ++i) {
            CString strText;
            strText.LoadString(pColumns[i].nHeaderId);
            LVCOLUMNW col = {};
            col.mask = LVCF_TEXT;
            col.pszText = const_cast<LPWSTR>((LPCWSTR)strText);
            ListView_SetColumn(m_list, i, &col);
        }
    }

    // Labels the selected item (0 to 4, or 5 for none): 0 when done, -1 when refused.
    int SetItemLabel(int nLabel)
    {
        if (nLabel < 0 || nLabel > CFeedItem::LabelNone || !CanChangeItems())
            return -1;
        // The pointer leads to the frame's own item, so the new label is already in the frame's
        // data when the save message arrives.
        CFeedItem* pItem = GetSelectedItem();
        if (pItem == NULL)
            return -1;
        pItem->SetLabel(nLabel);
        Redraw();
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
        return 0;
    }
    // Keeps the selected item in genre nGenre (or a new genre). The left pane gets the item's
    // index in the frame's vector, which it reads the item from; the rows may be sorted.
    void KeepItem(int nGenre, bool bNewGenre)
    {
        if (!CanChangeItems() || m_pSource == NULL || m_pSource->pItems == NULL)
            return;
        CFeedItem* pItem = GetSelectedItem();
        if (pItem == NULL)
            return;
        const std::vector<CFeedItem*>& source = *m_pSource->pItems;
        // The search compares pointers, not contents: after sorting, the item in row 0 may well be
        // number 7 in the frame's vector.
        const auto it = std::find(source.begin(), source.end(), pItem);
        if (it == source.end())
            return;
        const size_t nIndex = (size_t)(it - source.begin());
        // Both numbers travel in 16-bit halves of one WPARAM. Without this check index 65541 would
        // arrive as 5 and a different item would be kept.
        if (nIndex > 0xFFFF || nGenre < 0 || nGenre > 0xFFFF)
            return;
        const HWND hInfo = m_pFrame->GetInfoWindow();
        if (!::IsWindow(hInfo))
            return;
        const WPARAM wParam = MAKEWPARAM((WORD)nIndex, bNewGenre ? 0 : (WORD)nGenre);
        ::SendMessageW(hInfo, bNewGenre ? WM_APP_KEEPITEMNEWGENRE : WM_APP_KEEPITEM, wParam,
                       (LPARAM)m_pSource->pItems);
    }

    // For the owner and the tests.
    HWND GetListWindow() const { return m_list.m_hWnd; }
    const std::vector<CFeedItem*>& GetItems() const { return m_items; }
    const SiteItemsRef* GetSource() const { return m_pSource; }
    int GetSortColumn() const { return m_nSortColumn; }
    bool IsSortDescending() const { return m_bSortDescending; }
    bool GetNoToolTip() const { return m_bNoToolTip; }
    HFONT GetBoldFont() const { return m_hBoldFont; }
    // An empty tracker brings back the real menu, so m_tracker can be called without a test;
    // calling an empty std::function would throw.
    void SetMenuTracker(const ItemMenuTracker& tracker) { m_tracker = tracker ? tracker : ItemMenuTracker(TrackItemMenu); }

    // Custom draw: row colours by state and label.
    DWORD OnPrePaint(int idCtrl, LPNMCUSTOMDRAW)
    {
        // Asking for item notifications is what makes the control call OnItemPrePaint for its
        // rows; without it they would be drawn in the default colours.
        return idCtrl == T::ListId ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    }
    // State decides the text colour and font, the label decides the background. Both are read from
    // the item at paint time, so a changed item needs no more than a redraw.
    DWORD OnItemPrePaint(int idCtrl, LPNMCUSTOMDRAW pnmcd)
    {
        if (idCtrl != T::ListId || m_pOption == NULL)
            return CDRF_DODEFAULT;
        NMLVCUSTOMDRAW* pLv = reinterpret_cast<NMLVCUSTOMDRAW*>(pnmcd);
        const DWORD_PTR nRow = pnmcd->dwItemSpec;
        // The control's row count and m_items are changed in separate steps, so a row number is
        // checked before it is used as an index.
        if ((INT_PTR)nRow < 0 || nRow >= m_items.size())
            return CDRF_DODEFAULT;
        const CFeedItem* pItem = m_items[nRow];
        DWORD dwResult = CDRF_DODEFAULT;
        switch (pItem->GetState()) {
        case CFeedItem::StateNew:
            pLv->clrText = m_pOption->GetNewColor();
            ::SelectObject(pnmcd->hdc, m_hBoldFont);
            // CDRF_NEWFONT tells the control that another font was selected into its device
            // context, so it measures and draws the row with the bold one.
            dwResult = CDRF_NEWFONT;
            break;
        case CFeedItem::StateUnread:
            pLv->clrText = m_pOption->GetNoReadColor();
            ::SelectObject(pnmcd->hdc, m_hBoldFont);
            dwResult = CDRF_NEWFONT;
            break;
        case CFeedItem::StateRead:
            pLv->clrText = m_pOption->GetReadColor();
            break;
        default:
            break;
        }
        const COLORREF labels[5] = { m_pOption->GetLabel1Color(), m_pOption->GetLabel2Color(), m_pOption->GetLabel3Color(),
                                     m_pOption->GetLabel4Color(), m_pOption->GetLabel5Color() };
        const int nLabel = pItem->GetLabel();
        // A label from 0 to 4 wins over the striping. With other values rows 0, 2 and 4 get the
        // first list colour and rows 1, 3 and 5 the second.
        if (nLabel >= 0 && nLabel <= 4)
            pLv->clrTextBk = labels[nLabel];
        else
            pLv->clrTextBk = (nRow % 2) ? m_pOption->GetItemList2Color() : m_pOption->GetItemList1Color();
        return dwResult;
    }

    // The order matters: the columns must exist before ApplyLayout can arrange them, and
    // m_hWndClient must be set before UpdateLayout can size the list. Returning -1 makes the
    // creation of the whole window fail.
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_items.clear();
        T* pT = static_cast<T*>(this);
        // LVS_OWNERDATA makes the control keep a row count and no contents. LVS_SINGLESEL is what
        // lets GetSelectedItem stop at the first selected row.
        const DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT | LVS_SINGLESEL |
                              LVS_SHOWSELALWAYS | LVS_OWNERDATA;
        const HWND hList = ::CreateWindowExW(0, WC_LISTVIEWW, NULL, dwStyle, 0, 0, 0, 0, pT->m_hWnd,
                                             (HMENU)(UINT_PTR)T::ListId, ATL::_AtlBaseModule.GetModuleInstance(), NULL);
        if (hList == NULL)
            return -1;
        DWORD dwEx = LVS_EX_DOUBLEBUFFER | LVS_EX_FLATSB | LVS_EX_FULLROWSELECT;
        // A class that leaves this false gets header dragging from SetNoToolTip at the end of this
        // method, provided there is an option object.
        if (T::HeaderDragAtCreate)
            dwEx |= LVS_EX_HEADERDRAGDROP;
        ListView_SetExtendedListViewStyle(hList, dwEx);
        m_list.SubclassWindow(hList);
        // The bitmap is cut into pictures 16 pixels wide, with magenta as the transparent colour.
        // OnGetDispInfo picks picture 0, 1 or 2. As the list lacks LVS_SHAREIMAGELISTS, it
        // destroys the image list together with itself.
        const HIMAGELIST hImages = ::ImageList_LoadImageW(ATL::AtlFindResourceInstance(IDB_ITEMSTATE, RT_BITMAP),
                                                          MAKEINTRESOURCEW(IDB_ITEMSTATE), 16, 1, RGB(255, 0, 255),
                                                          IMAGE_BITMAP, LR_CREATEDIBSECTION);
        if (hImages != NULL)
            ListView_SetImageList(hList, hImages, LVSIL_SMALL);
        // The frame base class fits the window named here to the client area; the list was created
        // with size zero and would stay invisible otherwise.
        pT->m_hWndClient = hList;

        int nColumns = 0;
        const ItemColumn* pColumns = T::GetColumns(nColumns);
        for (int i = 0; i < nColumns; ++i) {
            CString strText;
            strText.LoadString(pColumns[i].nHeaderId);
            LVCOLUMNW col = {};
            col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            col.fmt = LVCFMT_LEFT;
            col.cx = pColumns[i].nWidth;
            col.pszText = const_cast<LPWSTR>((LPCWSTR)strText);
            col.iSubItem = i;
            ListView_InsertColumn(hList, i, &col);
        }
        if (T::KeepLayout && m_pOption != NULL)
            ApplyLayout(nColumns);

        pT->UpdateLayout();
        LOGFONTW lf = {};
        HFONT hFont = (HFONT)::SendMessageW(hList, WM_GETFONT, 0, 0);
        // A control that uses the system font answers WM_GETFONT with NULL, so a stock font serves
        // as the model for the bold one.
        if (hFont == NULL)
            hFont = (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
        ::GetObjectW(hFont, sizeof lf, &lf);
        lf.lfWeight = FW_BOLD;
        // A bold twin of the list's font for new and unread rows. This object owns it until
        // OnDestroy deletes it.
        m_hBoldFont = ::CreateFontIndirectW(&lf);
        if (m_pOption != NULL) {
            UpdateBkColor();
            if (!T::HeaderDragAtCreate)
                SetNoToolTip(m_pOption->GetNoToolTip() != FALSE);
        }
        return 0;
    }

    // The layout is read while the list and its columns still exist, then the columns and the list
    // go. The message is left unhandled at the end so that the base class sees it too.
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        if (m_hBoldFont != NULL) {
            ::DeleteObject(m_hBoldFont);
            m_hBoldFont = NULL;
        }
        // The handle is saved first because UnsubclassWindow detaches m_list from it.
        const HWND hList = m_list.m_hWnd;
        if (hList != NULL)
            m_list.UnsubclassWindow();
        if (::IsWindow(hList)) {
            const HWND hHeader = ListView_GetHeader(hList);
            const int nCount = Header_GetItemCount(hHeader);
            // The two settings count differently: index i is a position from the left, width i
            // belongs to column i. With order 1, 0, 2 the second column stands leftmost, yet its
            // width is still stored under 1. ApplyLayout reads them back the same way.
            if (T::KeepLayout && m_pOption != NULL && nCount > 0) {
                std::vector<int> order(nCount);
                ListView_GetColumnOrderArray(hList, nCount, order.data());
                for (int i = 0; i < nCount; ++i) {
                    m_pOption->SetItemColumnIndex(i, order[i]);
                    m_pOption->SetItemColumnWidth(i, ListView_GetColumnWidth(hList, i));
                }
            }
            // Going from the last column down leaves the indexes of the remaining ones unchanged.
            for (int i = nCount - 1; i >= 0; --i)
                ListView_DeleteColumn(hList, i);
            ::DestroyWindow(hList);
        }
        static_cast<T*>(this)->m_hWndClient = NULL;
        m_items.clear();
        m_pSource = NULL;
        bHandled = FALSE;
        return 0;
    }

    // The SiteItemsRef is kept by pointer, not copied, so it must outlive its use here, until
    // another one is set, the items are cleared or the window is destroyed. A null pointer changes
    // nothing; one without a site or items empties the list.
    LRESULT OnSetItems(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        SiteItemsRef* pRef = reinterpret_cast<SiteItemsRef*>(lParam);
        if (pRef == NULL)
            return 0;
        m_pSource = pRef;
        if (pRef->pSite != NULL && pRef->pItems != NULL) {
            // Copying the vector copies pointers alone: sorting the rows leaves the frame's order
            // untouched, while the items are still the frame's.
            m_items = *pRef->pItems;
            // Emptying the control first also covers a site with no items, for which Refresh
            // returns before it sets a count.
            ListView_DeleteAllItems(m_list);
            Refresh();
        } else {
            m_items.clear();
            ListView_DeleteAllItems(m_list);
        }
        return 0;
    }

    LRESULT OnClearItems(UINT, WPARAM, LPARAM, BOOL&)
    {
        // The frame frees the items after this: no pointer into them may stay.
        m_pSource = NULL;
        m_items.clear();
        if (m_list.IsWindow())
            ListView_SetItemCountEx(m_list, 0, 0);
        return 0;
    }

    LRESULT OnRefreshView(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        // A refresh for a site this list does not show leaves it as it is.
        if (m_pSource == NULL || m_pSource->pSite == NULL || m_pSource->pItems == NULL ||
            (CFeedSite*)lParam != m_pSource->pSite)
            return 0;
        // The vector is copied anew because items may have been added or removed. It comes in the
        // frame's order, and Refresh applies the current sort again.
        m_items = *m_pSource->pItems;
        ListView_DeleteAllItems(m_list);
        Refresh();
        return 0;
    }

    // Deleting sets a label on the item and then asks the frame to save and to reload, in that
    // order. A nonzero answer to either message ends the work there. After the reload the old
    // pointers may be dangling, so the rows are filled again from the source.
    LRESULT OnDeleteItem(WORD, WORD, HWND, BOOL&)
    {
        if (!CanChangeItems())
            return 0;
        CFeedItem* pItem = GetSelectedItem();
        if (pItem == NULL)
            return 0;
        pItem->SetLabel(CFeedItem::LabelDelete);
        const HWND hFrame = m_pFrame->GetFrameHwnd();
        if (::SendMessageW(hFrame, WM_APP_SAVEITEMS, 0, 0) != 0)
            return 0;
        if (::SendMessageW(hFrame, WM_APP_RELOADITEMS, 0, 0) != 0)
            return 0;
        // The source is tested again because the frame may have sent WM_APP_CLEARITEMS during the
        // reload, which sets it to NULL.
        if (m_pSource != NULL && m_pSource->pItems != NULL)
            m_items = *m_pSource->pItems;
        else
            m_items.clear();
        ListView_DeleteAllItems(m_list);
        Refresh();
        return 0;
    }

    // Works on the whole list whatever is selected. With all items read the site's count and state
    // are known, so they are set directly instead of through UpdateSiteStateFromItems.
    LRESULT OnMarkAllRead(WORD, WORD, HWND, BOOL&)
    {
        if (m_pSource == NULL || m_pSource->pSite == NULL || !CanChangeItems())
            return 0;
        for (CFeedItem* pItem : m_items)
            pItem->SetState(CFeedItem::StateRead);
        m_pSource->pSite->SetUnreadCount(0);
        m_pSource->pSite->SetState(CFeedSite::StateRead);
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
        RedrawSiteTree();
        Redraw();
        return 0;
    }

    // The context menu posts this command, so an update may have begun in between; SetItemLabel
    // checks for that again.
    LRESULT OnCancelLabel(WORD, WORD, HWND, BOOL&)
    {
        SetItemLabel(CFeedItem::LabelNone);
        return 0;
    }

    // Nothing is shown while an update runs. Otherwise the menu is adapted to the item under the
    // pointer, shown through m_tracker, and the answer is turned into a direct call or a posted
    // command.
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
    {
        if (m_pFrame == NULL || m_pFrame->IsUpdating() || m_pSource == NULL)
            return 0;
        // The casts to short keep the sign on screens left of or above the main one: a low word of
        // 0xFFF6 is -10, where plain LOWORD would give 65526.
        const POINT ptScreen = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
        LVHITTESTINFO hit = {};
        hit.pt = ptScreen;
        m_list.ScreenToClient(&hit.pt);
        const int nRow = ListView_HitTest(m_list, &hit);
        if (nRow < 0 || (size_t)nRow >= m_items.size() || (hit.flags & LVHT_ONITEM) != LVHT_ONITEM) {
            bHandled = FALSE;
            return 0;
        }
        // The label is checked because it is added to ID_LABEL1 below, and a value out of range
        // would address a different command.
        const int nLabel = m_items[nRow]->GetLabel();
        if (nLabel < 0 || nLabel > CFeedItem::LabelNone) {
            bHandled = FALSE;
            return 0;
        }
        const HMENU hMenu = ::LoadMenuW(ATL::AtlFindResourceInstance(IDR_ITEMLIST_MENU, RT_MENU),
                                        MAKEINTRESOURCEW(IDR_ITEMLIST_MENU));
        if (hMenu == NULL)
            return 0;
        const HMENU hPopup = ::GetSubMenu(hMenu, 0);
        const HWND hInfo = m_pFrame->GetInfoWindow();
        // The left pane supplies the genres as a menu, which replaces the entry at position 5.
        // Once attached, it is destroyed along with hMenu, so the pane must not use that handle
        // afterwards. Without a pane or a menu the entry is greyed.
        const HMENU hKeep = ::IsWindow(hInfo) ? (HMENU)::SendMessageW(hInfo, WM_APP_GETKEEPMENU, 0, 0) : NULL;
        if (hKeep != NULL && ::IsMenu(hKeep)) {
            CString strKeep;
            strKeep.LoadString(IDS_BOOKMARK_PAGE);
            ::ModifyMenuW(hPopup, 5, MF_BYPOSITION | MF_POPUP | MF_STRING, (UINT_PTR)hKeep, strKeep);
            // For a site that is itself a keep genre the entry stays visible but cannot be chosen.
            if (m_pSource->pSite != NULL && m_pSource->pSite->IsKeepGenre())
                ::EnableMenuItem(hPopup, 5, MF_BYPOSITION | MF_GRAYED);
        } else {
            ::EnableMenuItem(hPopup, 5, MF_BYPOSITION | MF_GRAYED);
        }
        // The label commands have consecutive ids, so label 2 ticks ID_LABEL1 + 2. An item with
        // label 5 has nothing to cancel.
        if (nLabel <= 4)
            ::CheckMenuItem(hPopup, ID_LABEL1 + nLabel, MF_BYCOMMAND | MF_CHECKED);
        else
            ::EnableMenuItem(hPopup, ID_CANCEL_LABEL, MF_BYCOMMAND | MF_GRAYED);

        T* pT = static_cast<T*>(this);
        // Messages run while the menu is open and may change m_items, so nRow is not used after
        // this; the commands look up the selected item afresh.
        const UINT nCmd = m_tracker(hPopup, ptScreen, pT->m_hWnd);
        ::DestroyMenu(hMenu);
        // Numbers are recovered by subtraction: ID_LABEL1 + 2 sets label 2, ID_KEEP_GENRE_FIRST +
        // 3 keeps the item in genre 3. The genre range is open up to 0xFFFF and is therefore
        // tested last, after the commands with ids of their own.
        if (nCmd >= ID_LABEL1 && nCmd <= ID_LABEL5)
            SetItemLabel((int)(nCmd - ID_LABEL1));
        else if (nCmd == ID_CANCEL_LABEL || nCmd == ID_MARK_ALL_READ || nCmd == ID_DELETE_ITEM)
            pT->PostMessage(WM_COMMAND, MAKEWPARAM(nCmd, 0), 0);
        else if (nCmd == ID_REGISTER_NEW_GENRE)
            KeepItem(0, true);
        else if (nCmd >= ID_KEEP_GENRE_FIRST && nCmd <= 0xFFFF)
            KeepItem((int)(nCmd - ID_KEEP_GENRE_FIRST), false);
        return 0;
    }

    LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        // Over the list it scrolls the list; anywhere else in this window it ends here, since the
        // window's default processing would hand it to the parent, which sent it.
        const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
        RECT rc;
        if (m_list.IsWindow() && m_list.GetWindowRect(&rc) && ::PtInRect(&rc, pt))
            m_list.PostMessage(uMsg, wParam, lParam);
        return 0;
    }

    // The wheel message may reach the list while the pointer is elsewhere. Over the visible list
    // it is left to the control, which scrolls; otherwise it is posted to the frame with its
    // screen coordinates unchanged.
    LRESULT OnListMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
        RECT rc;
        if (m_list.GetWindowRect(&rc) && ::PtInRect(&rc, pt) && m_list.IsWindowVisible()) {
            bHandled = FALSE;
            return 0;
        }
        if (m_pFrame != NULL && ::IsWindow(m_pFrame->GetFrameHwnd()))
            ::PostMessageW(m_pFrame->GetFrameHwnd(), uMsg, wParam, lParam);
        return 0;
    }

    // Draws a border one pixel wide in place of the default one; the message counts as handled, so
    // the system's own frame painting does not follow.
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
    {
        T* pT = static_cast<T*>(this);
        const HDC hdc = ::GetWindowDC(pT->m_hWnd);
        if (hdc == NULL)
            return 0;
        RECT rc;
        // The rectangle comes in screen coordinates but a window DC starts at the window's corner.
        // A window from 300,200 to 700,500 is thus shifted to 0,0 to 400,300.
        pT->GetWindowRect(&rc);
        ::OffsetRect(&rc, -rc.left, -rc.top);
        ::FrameRect(hdc, &rc, ::GetSysColorBrush(COLOR_BTNSHADOW));
        ::ReleaseDC(pT->m_hWnd, hdc);
        return 0;
    }

    // The control calls this for the cells it needs, and the mask says which parts it wants. Since
    // this runs during painting, the answer comes straight from m_items.
    LRESULT OnGetDispInfo(int, LPNMHDR pnmh, BOOL&)
    {
        NMLVDISPINFOW* pInfo = reinterpret_cast<NMLVDISPINFOW*>(pnmh);
        LVITEMW& item = pInfo->item;
        if (item.iItem < 0 || (size_t)item.iItem >= m_items.size())
            return 0;
        const CFeedItem* pItem = m_items[item.iItem];
        if (item.mask & LVIF_IMAGE) {
            const int nState = pItem->GetState();
            // A state other than new or unread gets the third picture.
            item.iImage = nState == CFeedItem::StateNew ? 0 : nState == CFeedItem::StateUnread ? 1 : 2;
        }
        // The buffer belongs to the control. The text is copied into it and cut to cchTextMax
        // characters, the closing zero included.
        if ((item.mask & LVIF_TEXT) && item.pszText != NULL && item.cchTextMax > 0) {
            int nColumns = 0;
            const ItemColumn* pColumns = T::GetColumns(nColumns);
            if (item.iSubItem >= 0 && item.iSubItem < nColumns) {
                const ItemColumnKind kind = pColumns[item.iSubItem].kind;
                const CFeedSite* pSite = m_pSource != NULL ? m_pSource->pSite : NULL;
                CString strText;
                if (kind == ItemColSite && pSite != NULL && m_pFrame != NULL) {
                    // A worker may be rewriting the site's texts: its record is read as a copy
                    // made under the lock.
                    const CFeedSite site = m_pFrame->CopySite(pSite);
                    strText = ItemCellText(kind, *pItem, &site);
                } else {
                    strText = ItemCellText(kind, *pItem, pSite);
                }
                ::lstrcpynW(item.pszText, strText, item.cchTextMax);
            } else {
                item.pszText[0] = 0;
            }
        }
        return 0;
    }

    LRESULT OnItemChanged(int, LPNMHDR pnmh, BOOL&)
    {
        const NMLISTVIEW* pnmlv = reinterpret_cast<const NMLISTVIEW*>(pnmh);
        // A click or an arrow key gives the new row both flags at once. Comparing for exactly
        // these two ignores the old row losing its selection, and the index -1, which an
        // owner-data list uses for a change to all rows, is refused as well.
        if (pnmlv->uNewState != (LVIS_SELECTED | LVIS_FOCUSED) || pnmlv->iItem < 0 || m_pFrame == NULL)
            return 0;
        if ((size_t)pnmlv->iItem >= m_items.size())
            return 0;
        OpenItem((size_t)pnmlv->iItem);
        return 0;
    }

    // The first click has already opened the item through OnItemChanged. With descriptions on,
    // that showed the description, and the double click goes on to the linked page; with them off
    // there is nothing left to do.
    LRESULT OnDblClick(int, LPNMHDR pnmh, BOOL&)
    {
        const NMITEMACTIVATE* pAct = reinterpret_cast<const NMITEMACTIVATE*>(pnmh);
        if (m_pFrame == NULL || pAct->iItem < 0 || (size_t)pAct->iItem >= m_items.size())
            return 0;
        // The link is held as a string of its own, so the navigation does not depend on the item
        // staying alive.
        const CString strLink = m_items[pAct->iItem]->GetLink();
        if (m_pFrame->GetShowDescription() && IsWebLink(strLink))
            m_pFrame->NavigateCurrentTab(strLink);
        return 0;
    }

    LRESULT OnHeaderClick(int, LPNMHDR pnmh, BOOL& bHandled)
    {
        const NMHEADERW* pHeader = reinterpret_cast<const NMHEADERW*>(pnmh);
        const int nColumn = pHeader->iItem;
        // A first click on a column sorts it ascending, a second descending, a third ascending
        // again; changing to another column starts ascending.
        const bool bDescending = nColumn == m_nSortColumn && !m_bSortDescending;
        SortBy(nColumn, bDescending);
        Redraw();
        bHandled = FALSE;
        return 0;
    }

    // Sorts the copy by a column (when it has a key) and moves the header's arrow to it.
    void SortBy(int nColumn, bool bDescending)
    {
        int nColumns = 0;
        const ItemColumn* pColumns = T::GetColumns(nColumns);
        if (nColumn >= 0 && nColumn < nColumns)
            SortItemsByColumn(m_items, pColumns[nColumn].kind, bDescending);
        m_bSortDescending = bDescending;
        const HWND hHeader = m_list.IsWindow() ? ListView_GetHeader(m_list) : NULL;
        if (hHeader != NULL) {
            HDITEMW hd = {};
            hd.mask = HDI_FORMAT;
            // The format is read before it is written back so that just the arrow bits change and
            // the header keeps its alignment and text flags.
            if (m_nSortColumn != nColumn && m_nSortColumn != -1 && Header_GetItem(hHeader, m_nSortColumn, &hd)) {
                hd.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
                Header_SetItem(hHeader, m_nSortColumn, &hd);
            }
            hd.fmt = 0;
            if (Header_GetItem(hHeader, nColumn, &hd)) {
                hd.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
                hd.fmt |= bDescending ? HDF_SORTDOWN : HDF_SORTUP;
                Header_SetItem(hHeader, nColumn, &hd);
            }
        }
        // Stored last, because the code above still needs the old column to take its arrow away.
        m_nSortColumn = nColumn;
    }

protected:
    // Callers also rely on this as their null test: after it returns true they use m_pFrame
    // directly.
    bool CanChangeItems() const { return m_pFrame != NULL && !m_pFrame->IsUpdating(); }

    // A row number is an index into m_items even when sorted, since sorting reorders that same
    // vector. The pointer is good until the items are next reloaded or cleared.
    CFeedItem* GetSelectedItem() const
    {
        if (!m_list.IsWindow())
            return NULL;
        const int nRow = ListView_GetNextItem(m_list, -1, LVNI_SELECTED);
        if (nRow < 0 || (size_t)nRow >= m_items.size())
            return NULL;
        return m_items[nRow];
    }

    void Refresh()
    {
        if (m_pSource == NULL || m_pSource->pSite == NULL || m_pFrame == NULL || !m_list.IsWindow() || m_items.empty())
            return;
        // The flag holds back the repaint that a new count would cause; the rows are not sorted
        // yet, and Redraw paints them once at the end.
        ListView_SetItemCountEx(m_list, (int)m_items.size(), LVSICF_NOINVALIDATEALL);
        if (m_nSortColumn != -1)
            SortBy(m_nSortColumn, m_bSortDescending);
        Redraw();
    }

    // The control holds no contents and cannot notice a changed label, state or order, so the
    // whole list is invalidated and painted before this returns.
    void Redraw()
    {
        if (!m_list.IsWindow())
            return;
        m_list.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }

    void RedrawSiteTree()
    {
        const HWND hTree = m_pFrame != NULL ? m_pFrame->GetFeedTreeWindow() : NULL;
        if (::IsWindow(hTree))
            ::SendMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
    }

    // Opens a selected item and marks it read. While an update runs the workers own the stores
    // and the sites' states: the mark then stays in memory.
    void OpenItem(size_t nRow)
    {
        if (nRow >= m_items.size() || m_items[nRow] == NULL)
            return;
        // The item is copied: showing it may run the thread's messages (a new tab's wait), and
        // what the list held may be gone afterwards.
        const CFeedItem item = *m_items[nRow];
        // Stays false when there was no browser window or the link is not a web address; the item
        // then remains unread.
        bool bOpened = false;
        if (m_pFrame->GetShowDescription()) {
            const HWND hBrowser = m_pFrame->GetBrowserViewWindow();
            if (::IsWindow(hBrowser)) {
                // It can live on the stack because SendMessageW returns after the browser window
                // has dealt with it; the receiver must copy what it wants to keep.
                CFeedSiteItem siteItem;
                // A worker may be rewriting the site's texts: its record is copied under the lock.
                if (m_pSource != NULL && m_pSource->pSite != NULL)
                    siteItem.m_site = m_pFrame->CopySite(m_pSource->pSite);
                siteItem.m_item = item;
                ::SendMessageW(hBrowser, WM_APP_OPENITEM, 0, (LPARAM)&siteItem);
                bOpened = true;
            }
        } else {
            const CString strLink = item.GetLink();
            if (IsWebLink(strLink)) {
                m_pFrame->OpenUrl(strLink);
                bOpened = true;
            }
        }
        if (!bOpened)
            return;
        // If a reload moved the entry from row 4 to row 6, it is found there by link, title and
        // date. If it has gone, there is nothing to mark.
        CFeedItem* pItem = FindShownItem(m_items, nRow, item);
        if (pItem == NULL)
            return;
        pItem->SetState(CFeedItem::StateRead);
        // Asked after the opening and not before, since an update may have started during the
        // wait.
        if (m_pFrame->IsUpdating())
            return;
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
        if (m_pSource != NULL)
            UpdateSiteStateFromItems(m_pSource->pSite, m_items);
        RedrawSiteTree();
    }

    // Needs the columns in place and m_pOption set, both of which OnCreate sees to before the
    // call.
    void ApplyLayout(int nColumns)
    {
        // The stored order is used only when it is a true arrangement of the columns.
        std::vector<int> order(nColumns);
        std::vector<bool> seen(nColumns, false);
        bool bValid = true;
        for (int i = 0; i < nColumns; ++i) {
            const int n = m_pOption->GetItemColumnIndex(i);
            // The range is tested first because n indexes seen. A stored order of 0, 2, 2 fails at
            // its third value, and the columns then stay in the order of their insertion.
            if (n < 0 || n >= nColumns || seen[n]) {
                bValid = false;
                break;
            }
            seen[n] = true;
            order[i] = n;
        }
        if (bValid)
            ListView_SetColumnOrderArray(m_list, nColumns, order.data());
        // The widths are applied even when the order was rejected.
        for (int i = 0; i < nColumns; ++i)
            ListView_SetColumnWidth(m_list, i, m_pOption->GetItemColumnWidth(i));
    }

    ATL::CContainedWindow m_list;
    HFONT m_hBoldFont;
    // Borrowed and possibly NULL; the handlers test it before use.
    CItemListFrame* m_pFrame;
    CPluginOption* m_pOption;
    // The frame's record of the site and items on show, not owned; NULL before the first
    // WM_APP_SETITEMS and after a clear.
    SiteItemsRef* m_pSource;
    bool m_bNoToolTip;
    // Row n of the control is element n here. The vector is this list's own, the items it points
    // to are not.
    std::vector<CFeedItem*> m_items;
    // Kept when another site's items are set, so the chosen sort carries over from site to site.
    int m_nSortColumn;
    bool m_bSortDescending;
    ItemMenuTracker m_tracker;
};
