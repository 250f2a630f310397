// The item card list: the selected feed's items as owner-drawn cards under a site header, a page
// of cards at a time with page arrows above and below, painted with GDI+ into a memory bitmap.
// Hovering a card marks its item read, clicking it opens the item, clicking the header the site.
// CFeedItemMiniList is the left pane's single column; CFeedItemList lays the cards out in a grid.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlstr.h>
#include <atlwin.h>

#include <gdiplus.h>
#include <shlwapi.h>

#include <vector>

#include "ColorHelpers.h"
#include "FeedItem.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "FeedSiteItem.h"
#include "HtmlTags.h"
#include "ItemListFrame.h"
#include "PluginOption.h"
#include "ItemListResource.h"

typedef ATL::CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CFeedItemListTraits;

// T is the derived window class. LayoutCards and DrawCards are called through a cast to T, so a
// derived class replaces them by declaring its own, without virtual calls. A slot is a place on
// the page, not an item: slot k shows item FirstIndex() + k. Painting and the hit test rely on the
// rectangles the last layout stored, so a change of site, items or page must be followed by
// LayoutItems and then Redraw.
template <class T, class TBase = ATL::CWindow, class TWinTraits = CFeedItemListTraits>
class CFeedItemListCtrlBase : public ATL::CWindowImpl<T, TBase, TWinTraits>
{
public:
    typedef ATL::CWindowImpl<T, TBase, TWinTraits> _windowBase;
    using _windowBase::m_hWnd;

    // Header image height, card geometry and the parts the hit test tells.
    enum { HeaderHeight = 80, ArrowSize = 16 };
    // HitTest returns exactly one of these, never a combination.
    enum { HitNothing = 1, HitHeader = 2, HitPrevious = 4, HitNext = 8, HitTitle = 16, HitCard = 32 };

    struct Slot
    {
        // Content coordinates don't change with scrolling: subtract m_nPos to draw, add it to a
        // mouse position to compare.
        RECT card;   // x, y, right, bottom in content coordinates
        RECT title;
        // Owned by the slot and deleted with it in FreeSlots; null until the first layout.
        HRGN region;
    };

    CFeedItemListCtrlBase()
        : m_pSite(NULL), m_pItems(NULL), m_pFrame(NULL), m_pOption(NULL), m_nRows(10), m_nColumns(1), m_nPage(0),
          m_nPos(0), m_rcHeader()
    {
        // SetRegion deletes any handle it finds here, so the array must start out null.
        for (HRGN& h : m_arrows)
            h = NULL;
    }
    virtual ~CFeedItemListCtrlBase()
    {
        // After OnDestroy the list is already empty and this does nothing.
        FreeSlots();
        for (HRGN& h : m_arrows)
            if (h != NULL)
                ::DeleteObject(h);
    }

    BEGIN_MSG_MAP(CFeedItemListCtrlBase)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_VSCROLL, OnVScroll)
        MESSAGE_HANDLER(WM_APP_SETITEMS, OnSetItems)
        MESSAGE_HANDLER(WM_APP_CLEARITEMS, OnClearItems)
        MESSAGE_HANDLER(WM_APP_REFRESHVIEW, OnRefreshView)
    END_MSG_MAP()

    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }
    // The pointer is kept, so the options must outlive their use here. Without them only a white
    // background is painted.
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }

    // What the tests look at.
    int GetPage() const { return m_nPage; }
    int GetScrollPosition() const { return m_nPos; }
    const std::vector<Slot*>& GetSlots() const { return m_slots; }
    int GetItemCount() const { return m_pItems != NULL ? (int)m_pItems->size() : 0; }
    int GetPageCount() const
    {
        // PerPage is at least 1, so the division is always defined. The count is rounded up: 21
        // items at 10 a page make 3 pages, and no items make 0.
        const int nPerPage = PerPage();
        const int nCount = GetItemCount();
        return nCount / nPerPage + (nCount % nPerPage != 0 ? 1 : 0);
    }
    // The pager's text, "page/pages".
    CString GetPageText() const
    {
        CString s;
        // m_nPage counts from 0, so the first of three pages reads "1/3".
        s.Format(L"%d/%d", m_nPage + 1, GetPageCount());
        return s;
    }
    // The pager's lower edge: below the last card laid out, 0 when none was.
    int GetBottom() const { return m_nBottom; }

    // ------------------------------------------------------------------------------ layout

    void LayoutItems()
    {
        RECT rcClient = {};
        ::GetClientRect(m_hWnd, &rcClient);
        const int W = rcClient.right, H = rcClient.bottom;
        const int B = HeaderHeight;
        ::SetRect(&m_rcHeader, 0, 0, W, B);
        T* pT = static_cast<T*>(this);
        // Calls T's own version, which is how the grid puts its layout in place of the single
        // column.
        m_nBottom = pT->LayoutCards(W);

        // The arrow areas must match what DrawPager paints. The upper row starts 7 below the
        // header. LayoutCards returns the last card's lower edge plus 30, so m_nBottom - 23 is
        // likewise 7 below that card.
        SetRegion(0, 0, B + 7, ArrowSize, B + 23);
        SetRegion(1, 0, m_nBottom - 23, ArrowSize, m_nBottom - 7);
        SetRegion(2, W - ArrowSize, B + 7, W, B + 23);
        SetRegion(3, W - ArrowSize, m_nBottom - 23, W, m_nBottom - 7);

        // Read before the new values are set, as the old page size tells below how much the window
        // has grown.
        SCROLLINFO old = { sizeof old, SIF_ALL };
        ::GetScrollInfo(m_hWnd, SB_VERT, &old);
        SCROLLINFO si = { sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS };
        si.nMin = 0;
        // Without a site the range ends below the page size, so there is nothing to scroll.
        si.nMax = m_pSite != NULL ? m_nBottom : H - 10;
        si.nPage = H > 0 ? H : 0;
        si.nPos = m_nPos;
        ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
        // When a scrolled window grows, the content moves down by the same amount, so that no gap
        // opens at the bottom: from 400 to 500 pixels it scrolls by -100. ScrollBy stops at the
        // top.
        if (m_nPos > 0 && (int)old.nPage < H)
            ScrollBy(-(H - (int)old.nPage));
    }

    // The single column: rows cards of 90 pixels, 100 apart.
    int LayoutCards(int W)
    {
        const int B = HeaderHeight;
        const int first = FirstIndex();
        int bottom = 0;
        if (m_pSite == NULL || m_pItems == NULL)
            return 0;
        // The slots are reused from page to page. On a short last page the later ones keep old
        // rectangles, but HitTest and DrawCards stop at the item count too and don't reach them.
        for (int k = 0; k < (int)m_slots.size() && first + k < (int)m_pItems->size(); ++k) {
            Slot* p = m_slots[k];
            // The first card spans 110 to 200 and the second 210 to 300. DrawCards repeats this
            // sum less m_nPos, so the two must change together.
            const int y = B + 30 + k * 100;
            ::SetRect(&p->card, 10, y, 10 + W - 20, y + 90);
            ::SetRect(&p->title, 10, y, 10 + W - 20, y + 30);
            // Layout runs again for the same slots on each resize, so the former region has to go
            // first or its handle would leak.
            if (p->region != NULL)
                ::DeleteObject(p->region);
            p->region = ::CreateRectRgnIndirect(&p->card);
            // The added 30 is the room for the lower pager row, which LayoutItems counts on when
            // it places the arrows.
            bottom = y + 90 + 30;
        }
        return bottom;
    }

    // ------------------------------------------------------------------------------ hit test

    int HitTest(POINT pt, int* pSlot) const
    {
        *pSlot = -1;
        if (m_pSite == NULL)
            return HitNothing;
        // With the content scrolled by 200, a click at y 20 is tested at y 220.
        const POINT c = { pt.x, pt.y + m_nPos };  // content coordinates
        if (::PtInRect(&m_rcHeader, c))
            return HitHeader;
        // The arrow regions exist even where no arrow is painted, so the page is checked too: the
        // first page has no previous one and the last has no next.
        if (m_nPage > 0 && (InRegion(m_arrows[0], c) || InRegion(m_arrows[1], c)))
            return HitPrevious;
        if (GetPageCount() != m_nPage + 1 && (InRegion(m_arrows[2], c) || InRegion(m_arrows[3], c)))
            return HitNext;
        const int first = FirstIndex();
        for (int k = 0; k < (int)m_slots.size() && first + k < GetItemCount(); ++k) {
            const Slot* p = m_slots[k];
            // The rectangle stands in when no region could be created. The title lies inside the
            // card, so the card is tested first and the title only refines the answer.
            const bool bIn = p->region != NULL ? InRegion(p->region, c) != FALSE : ::PtInRect(&p->card, c) != FALSE;
            if (bIn) {
                *pSlot = k;
                return ::PtInRect(&p->title, c) ? HitTitle : HitCard;
            }
        }
        return HitNothing;
    }

    // ------------------------------------------------------------------------------ items

    // The count of new and unread items; pbNew tells whether any is new.
    int CountUnreadItems(bool* pbNew) const
    {
        int n = 0;
        *pbNew = false;
        // m_pItems must not be null here, which the caller checks; null entries are skipped.
        for (CFeedItem* p : *m_pItems) {
            if (p == NULL)
                continue;
            if (p->GetState() == CFeedItem::StateNew)
                *pbNew = true;
            if (p->GetState() == CFeedItem::StateNew || p->GetState() == CFeedItem::StateUnread)
                ++n;
        }
        return n;
    }

    // Runs on each mouse move over a card, so it leaves early when there is nothing to change: a
    // card already read causes no save. While an update runs, nothing is marked.
    void MarkItemRead(int nSlot)
    {
        if (m_pFrame == NULL || m_pItems == NULL || m_pSite == NULL || m_pFrame->IsUpdating())
            return;
        // The sum is taken in 64 bits because FirstIndex can be as large as 0x7FFFFFFF, and adding
        // a slot to that would overflow an int.
        const __int64 index = (__int64)FirstIndex() + nSlot;
        if (nSlot < 0 || index >= (__int64)m_pItems->size())
            return;
        CFeedItem* pItem = (*m_pItems)[(size_t)index];
        if (pItem == NULL || pItem->GetState() == CFeedItem::StateRead)
            return;
        pItem->SetState(CFeedItem::StateRead);
        // The item's state must be set before this call, which has the items saved and then counts
        // them.
        SaveAndCount();
        const HWND hTree = m_pFrame->GetFeedTreeWindow();
        if (hTree != NULL)
            ::SendMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
    }

    // Opens the item in the browser view when descriptions are shown, else its link as a web page,
    // and then marks it read. The result is true once it was opened, even if the item has left the
    // list meanwhile.
    bool OpenItem(int nSlot)
    {
        if (m_pSite == NULL || m_pItems == NULL || m_pFrame == NULL)
            return false;
        const __int64 index = (__int64)FirstIndex() + nSlot;
        if (nSlot < 0 || index >= (__int64)m_pItems->size() || (*m_pItems)[(size_t)index] == NULL)
            return false;
        // The item is copied: showing it may run the thread's messages (a new tab's wait), and
        // what the list held may be gone afterwards.
        const CFeedItem item = *(*m_pItems)[(size_t)index];
        bool bOpened = false;
        if (m_pFrame->GetShowDescription()) {
            CFeedSiteItem siteItem;
            siteItem.m_site = SiteCopy();
            siteItem.m_item = item;
            const HWND hBrowser = m_pFrame->GetBrowserViewWindow();
            // Sent and not posted, because siteItem lives on this stack and must last until the
            // message has been handled.
            if (hBrowser != NULL) {
                ::SendMessageW(hBrowser, WM_APP_OPENITEM, 0, (LPARAM)&siteItem);
                bOpened = true;
            }
        } else {
            // Only web pages open from a feed's link.
            const CString strLink = item.GetLink();
            if (IsWebLink(strLink) && ::PathIsURLW(strLink)) {
                m_pFrame->OpenUrl(strLink);
                bOpened = true;
            }
        }
        if (!bOpened)
            return false;
        // The list may have been cleared or changed by now, so the item is looked up again from
        // the old index and the copy, and the pointer used before is not trusted.
        CFeedItem* pItem = m_pItems != NULL ? FindShownItem(*m_pItems, (size_t)index, item) : NULL;
        if (pItem == NULL)
            return true;
        pItem->SetState(CFeedItem::StateRead);
        // While an update runs the workers own the store and the site's state.
        if (!m_pFrame->IsUpdating()) {
            SaveAndCount();
            const HWND hTree = m_pFrame->GetFeedTreeWindow();
            if (hTree != NULL)
                ::PostMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
        }
        Redraw();
        return true;
    }

    // ------------------------------------------------------------------------------ scrolling

    // Scrolls by d pixels as far as the range allows; false when nothing moved.
    bool ScrollBy(int d)
    {
        SCROLLINFO si = { sizeof si, SIF_ALL };
        ::GetScrollInfo(m_hWnd, SB_VERT, &si);
        // m_nPos is the position in force; the scroll bar is only set from it, and its own nPos
        // isn't read.
        const int pos = m_nPos;
        if (d > si.nMax - pos)
            d = si.nMax - pos;
        if (d < -pos)
            d = -pos;
        // The last position that still fills the page. With a range of 1000, a page of 400 and the
        // position at 500, top is 1000 - 399 = 601, so a scroll by 200 is cut to 101. The system
        // limits nPage to the range, so content shorter than the window doesn't bring top below 0.
        const int top = si.nPage < 2 ? si.nMax : si.nMax - ((int)si.nPage - 1);
        if (pos + d > top)
            d = top - pos;
        if (d == 0)
            return false;
        // Stored before the window's pixels are moved, as painting the uncovered strip subtracts
        // m_nPos.
        m_nPos = pos + d;
        SCROLLINFO set = { sizeof set, SIF_POS };
        set.nPos = m_nPos;
        ::SetScrollInfo(m_hWnd, SB_VERT, &set, TRUE);
        ::ScrollWindow(m_hWnd, 0, -d, NULL, NULL);
        return true;
    }

    // Paints the header, the upper pager, the cards and the lower pager, in that order. Each y is
    // the content position less m_nPos. DrawCards tells where the last card ended, and the lower
    // pager goes there.
    void DrawItems(HDC hDC)
    {
        using namespace Gdiplus;
        RECT rcClient = {};
        ::GetClientRect(m_hWnd, &rcClient);
        const int W = rcClient.right, H = rcClient.bottom, B = HeaderHeight;
        const REAL pos = (REAL)m_nPos;
        Graphics g(hDC);
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        g.SetTextRenderingHint(TextRenderingHintAntiAlias);
        const CPluginOption* o = m_pOption;
        SolidBrush body(o != NULL ? ColorRefToArgb(o->GetBodyBkColor()) : Color(255, 255, 255, 255));
        g.FillRectangle(&body, -10, -10, W + 20, H + 20);
        if (m_pSite == NULL || o == NULL)
            return;

        HINSTANCE hRes = ATL::_AtlBaseModule.GetResourceInstance();
        // FromResource allocates the bitmap, so it is deleted below whether or not it loaded
        // properly.
        Bitmap* pHeader = Bitmap::FromResource(hRes, MAKEINTRESOURCEW(IDB_ITEMLIST_HEADER));
        // With width and height given, GDI+ draws pixel for pixel and doesn't scale by the
        // bitmap's stored resolution.
        if (pHeader != NULL && pHeader->GetLastStatus() == Ok)
            g.DrawImage(pHeader, 0.0f, -pos, (REAL)pHeader->GetWidth(), (REAL)pHeader->GetHeight());
        delete pHeader;

        FontFamily arial(L"Arial");
        Font f12(&arial, 12, FontStyleRegular, UnitPoint);
        Font f8(&arial, 8, FontStyleRegular, UnitPoint);
        Font f8b(&arial, 8, FontStyleBold, UnitPoint);
        Font f7(&arial, 7, FontStyleRegular, UnitPoint);
        // The measured heights stack the header's text: the title at 0, the update time at h12,
        // and the description from h12 + h8 down to the header's end at 80.
        const REAL h12 = f12.GetHeight(&g), h8 = f8.GetHeight(&g);
        SolidBrush title(ColorRefToArgb(o->GetBroTitleColor()));
        StringFormat nearWord;
        nearWord.SetAlignment(StringAlignmentNear);
        nearWord.SetTrimming(StringTrimmingEllipsisWord);
        StringFormat farWord;
        farWord.SetAlignment(StringAlignmentFar);
        farWord.SetTrimming(StringTrimmingEllipsisWord);
        StringFormat lineLimit;
        lineLimit.SetAlignment(StringAlignmentNear);
        lineLimit.SetTrimming(StringTrimmingEllipsisWord);
        // Only whole lines are drawn, so the last one is not cut through its height.
        lineLimit.SetFormatFlags(StringFormatFlagsLineLimit);

        // One copy serves the title, the date and the description, so all three come from the same
        // state of the record.
        const CFeedSite site = SiteCopy();
        const CString strTitle = site.GetTitle(true);
        g.DrawString(strTitle, -1, &f12, RectF(0, -pos, (REAL)W, h12), &nearWord, &title);
        CString strUpdate;
        strUpdate.Format(L"last update %s", site.GetReleaseDate().Format(L"%Y/%m/%d %H:%M:%S").GetString());
        g.DrawString(strUpdate, -1, &f8, RectF(0, h12 - pos, (REAL)W, h8), &farWord, &title);
        const CString strDescription = site.GetDescription(true);
        g.DrawString(strDescription, -1, &f7, RectF(0, h12 + h8 - pos, (REAL)W, B - h12 - h8), &lineLimit, &title);

        // The 7 pixels below the header are the same as in the arrow regions that LayoutItems
        // sets.
        DrawPager(g, B - m_nPos + 7, W);
        T* pT = static_cast<T*>(this);
        const int bottom = pT->DrawCards(g, W);
        DrawPager(g, bottom - m_nPos + 7, W);
    }

    // The cards of the single column; returns the lower edge of the last card drawn (0 for none).
    int DrawCards(Gdiplus::Graphics& g, int W)
    {
        const int first = FirstIndex();
        int bottom = 0;
        for (int k = 0; k < (int)m_slots.size() && first + k < GetItemCount(); ++k) {
            CFeedItem* pItem = (*m_pItems)[first + k];
            // A null entry ends the page here, and the lower pager then follows the last card
            // drawn.
            if (pItem == NULL)
                break;
            // Window coordinates: the layout's y with the scroll position already taken off.
            const int y = HeaderHeight - m_nPos + 30 + k * 100;
            DrawCard(g, k, pItem, 10, y, W - 20, 90, 30, 8, 8, 7);
            // The scroll position is added back, as DrawItems expects a content coordinate and
            // subtracts it again.
            bottom = y + m_nPos + 90;
        }
        return bottom;
    }

protected:
    // The selected record as update workers leave it: a copy taken the frame's guarded way.
    CFeedSite SiteCopy() const { return m_pFrame != NULL ? m_pFrame->CopySite(m_pSite) : *m_pSite; }
    // Paints from back to front: the card, the title band, the texts, the border and last the tint
    // under the pointer. Takes x and y in window coordinates; k serves only to find the hovered
    // slot. The options must not be null, which DrawItems makes sure of before any card is drawn.
    void DrawCard(Gdiplus::Graphics& g, int k, CFeedItem* pItem, int x, int y, int cw, int ch, int band, Gdiplus::REAL titlePt,
                  Gdiplus::REAL datePt, Gdiplus::REAL summaryPt)
    {
        using namespace Gdiplus;
        const CPluginOption* o = m_pOption;
        COLORREF clrText, clrBand;
        GetItemStateColors(*o, pItem->GetState(), &clrText, &clrBand);
        SolidBrush cardBrush(ColorRefToArgb(o->GetBroDescBkColor()));
        SolidBrush bandBrush(ColorRefToArgb(clrBand));
        SolidBrush textBrush(ColorRefToArgb(clrText));
        SolidBrush summaryBrush(ColorRefToArgb(o->GetBroDescTextColor()));
        g.FillRectangle(&cardBrush, x, y, cw, ch);
        g.FillRectangle(&bandBrush, x, y, cw, band);
        FontFamily arial(L"Arial");
        Font fTitle(&arial, titlePt, FontStyleBold, UnitPoint);
        Font fDate(&arial, datePt, FontStyleRegular, UnitPoint);
        Font fSummary(&arial, summaryPt, FontStyleRegular, UnitPoint);
        const REAL hb = fTitle.GetHeight(&g), hd = fDate.GetHeight(&g);
        StringFormat titleFormat;
        titleFormat.SetAlignment(StringAlignmentNear);
        titleFormat.SetTrimming(StringTrimmingEllipsisWord);
        titleFormat.SetFormatFlags(StringFormatFlagsNoWrap);
        StringFormat dateFormat;
        dateFormat.SetAlignment(StringAlignmentFar);
        dateFormat.SetTrimming(StringTrimmingEllipsisCharacter);
        dateFormat.SetFormatFlags(StringFormatFlagsNoWrap);
        StringFormat summaryFormat;
        summaryFormat.SetAlignment(StringAlignmentNear);
        summaryFormat.SetTrimming(StringTrimmingEllipsisWord);
        summaryFormat.SetFormatFlags(StringFormatFlagsLineLimit);
        g.DrawString(pItem->GetTitle(true), -1, &fTitle, RectF((REAL)x + 4, (REAL)y + 4, (REAL)cw - 8, hb),
                     &titleFormat, &textBrush);
        // The date has a line of its own, set to the right, just below the title by the height of
        // the title's font.
        g.DrawString(pItem->GetReleaseDate().Format(L"%y/%m/%d %H:%M"), -1, &fDate,
                     RectF((REAL)x + 4, (REAL)y + hb + 4, (REAL)cw - 8, hd), &dateFormat, &textBrush);
        // The summary gets what the band leaves: in the single column 90 - 30 - 4 = 56 pixels, in
        // the grid 100 - 35 - 4 = 61.
        g.DrawString(Summary(pItem), -1, &fSummary,
                     RectF((REAL)x + 4, (REAL)y + band + 4, (REAL)cw - 8, (REAL)ch - band - 4), &summaryFormat,
                     &summaryBrush);
        Pen border(ColorRefToArgb(o->GetBroDescBorderColor()), 2);
        // Both pixels of the line fall inside the card, so the border doesn't spill into the gap
        // between cards.
        border.SetAlignment(PenAlignmentInset);
        g.DrawRectangle(&border, x, y, cw, ch);

        POINT pt;
        ::GetCursorPos(&pt);
        ::ScreenToClient(m_hWnd, &pt);
        RECT rcClient;
        ::GetClientRect(m_hWnd, &rcClient);
        int nSlot = -1;
        // The pointer is read at the time of painting. It must be inside the client area first, as
        // HitTest knows only content and would also match cards scrolled out of view.
        const int part = ::PtInRect(&rcClient, pt) ? HitTest(pt, &nSlot) : HitNothing;
        if (nSlot == k && (part == HitTitle || part == HitCard)) {
            const COLORREF f = o->GetBroFocusColor();
            // An alpha of 50 out of 255 lets the card's text show through.
            SolidBrush focus(Color(50, GetRValue(f), GetGValue(f), GetBValue(f)));
            const RECT& c = m_slots[k]->card;
            g.FillRectangle(&focus, (INT)c.left, (INT)(c.top - m_nPos), (INT)(c.right - c.left), (INT)(c.bottom - c.top));
        }
    }

public:
    // The card's summary: the content without tags, else the description without tags, in one line.
    static CString Summary(const CFeedItem* pItem)
    {
        CString s = pItem->GetContent();
        s = !s.IsEmpty() ? RemoveHtmlTags(s) : pItem->GetDescription(true);
        // Without its own line breaks the text wraps only by the width of the card.
        s.Remove(L'\r');
        s.Remove(L'\n');
        return s;
    }

protected:
    // Called once above and once below the cards, with y in window coordinates.
    void DrawPager(Gdiplus::Graphics& g, int y, int W)
    {
        using namespace Gdiplus;
        HINSTANCE hRes = ATL::_AtlBaseModule.GetResourceInstance();
        // These two conditions are the ones in HitTest; if only one place changed, an arrow could
        // show that can't be clicked, or the reverse.
        if (m_nPage > 0)
            DrawIcon16(g, hRes, IDI_ITEMLIST_PREVIOUS, 0, y);
        if (m_nPage + 1 != GetPageCount())
            DrawIcon16(g, hRes, IDI_ITEMLIST_NEXT, W - ArrowSize, y);
        FontFamily arial(L"Arial");
        Font f(&arial, 8, FontStyleBold, UnitPoint);
        SolidBrush black(Color(0xFF000000));
        StringFormat format;
        format.SetAlignment(StringAlignmentCenter);
        format.SetLineAlignment(StringAlignmentCenter);
        format.SetTrimming(StringTrimmingEllipsisCharacter);
        format.SetFormatFlags(StringFormatFlagsNoWrap);
        g.DrawString(GetPageText(), -1, &f, RectF(0, (REAL)y, (REAL)W, (REAL)ArrowSize), &format, &black);
    }

    static void DrawIcon16(Gdiplus::Graphics& g, HINSTANCE hRes, int nId, int x, int y)
    {
        // Loaded without LR_SHARED, the icon belongs to this function and is destroyed below,
        // after the bitmap made from it.
        HICON hIcon = (HICON)::LoadImageW(hRes, MAKEINTRESOURCEW(nId), IMAGE_ICON, 16, 16, 0);
        if (hIcon == NULL)
            return;
        Gdiplus::Bitmap* p = Gdiplus::Bitmap::FromHICON(hIcon);
        if (p != NULL)
            g.DrawImage(p, x, y, 16, 16);
        delete p;
        ::DestroyIcon(hIcon);
    }

    int PerPage() const
    {
        // Rows and columns below 1 count as 1, so a page holds at least one card. The product is
        // taken in 64 bits and capped: 100000 rows of 100000 columns would overflow an int.
        const __int64 n = (__int64)(m_nRows < 1 ? 1 : m_nRows) * (m_nColumns < 1 ? 1 : m_nColumns);
        return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
    }
    int FirstIndex() const
    {
        // Capped too, since a wrapped, negative index would pass the loops' test against the item
        // count. At the cap that test already fails for k = 0. Page 2 at 10 a page starts at item
        // 20.
        const __int64 n = (__int64)PerPage() * m_nPage;
        return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
    }
    static BOOL InRegion(HRGN h, POINT c) { return h != NULL && ::PtInRegion(h, c.x, c.y); }
    void SetRegion(int i, int l, int t, int r, int b)
    {
        // Layout calls this again and again for the same four arrows, so the earlier region is
        // released first.
        if (m_arrows[i] != NULL)
            ::DeleteObject(m_arrows[i]);
        m_arrows[i] = ::CreateRectRgn(l, t, r, b);
    }
    void FreeSlots()
    {
        for (Slot* p : m_slots) {
            if (p->region != NULL)
                ::DeleteObject(p->region);
            delete p;
        }
        // Emptied so that a second call, as from the destructor after OnDestroy, finds nothing to
        // delete.
        m_slots.clear();
    }
    void MakeSlots(int n)
    {
        FreeSlots();
        for (int i = 0; i < n; ++i) {
            // The parentheses zero the rectangles, so a slot that has not been laid out is empty
            // and can't be hit.
            Slot* p = new Slot();
            p->region = NULL;
            m_slots.push_back(p);
        }
    }
    // Paints before it returns, so the layout has to be finished when this is called.
    void Redraw() { ::RedrawWindow(m_hWnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }
    // Has the frame save the items, then works out the site's state and unread count anew.
    // m_pFrame must not be null; both callers check it.
    void SaveAndCount()
    {
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SAVEITEMS, 0, 0);
        // Tested after the message was sent, since the list may have been cleared while it was
        // handled.
        if (m_pSite == NULL || m_pItems == NULL)
            return;
        bool bNew = false;
        const int n = CountUnreadItems(&bNew);
        // New outranks unread: one new and two unread items make the site new, with a count of 3.
        m_pSite->SetState(bNew ? CFeedSite::StateNew : n > 0 ? CFeedSite::StateUnread : CFeedSite::StateRead);
        m_pSite->SetUnreadCount(n);
    }

    // ------------------------------------------------------------------------------ messages

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        // At this point PerPage comes from the constructor's ten rows and one column. The single
        // column keeps these slots, while the grid makes its own at each layout.
        MakeSlots(PerPage());
        return 0;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        FreeSlots();
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&)
    {
        PAINTSTRUCT ps;
        HDC hDC = ::BeginPaint(m_hWnd, &ps);
        RECT rc;
        ::GetClientRect(m_hWnd, &rc);
        // All is drawn into a bitmap and copied in one step, so the window never shows a
        // half-painted page.
        HDC hMem = ::CreateCompatibleDC(hDC);
        // Made to match hDC, because a new memory DC starts with a monochrome bitmap. An empty
        // client area still gets a size of 1 by 1.
        HBITMAP hBitmap = ::CreateCompatibleBitmap(hDC, rc.right > 0 ? rc.right : 1, rc.bottom > 0 ? rc.bottom : 1);
        // The old bitmap has to be selected back before the new one can be deleted.
        HGDIOBJ hOld = ::SelectObject(hMem, hBitmap);
        DrawItems(hMem);
        ::BitBlt(hDC, 0, 0, rc.right, rc.bottom, hMem, 0, 0, SRCCOPY);
        ::SelectObject(hMem, hOld);
        ::DeleteObject(hBitmap);
        ::DeleteDC(hMem);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    // Tells Windows that the background is done; OnPaint covers the whole client area, and erasing
    // first would flicker.
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&)
    {
        LayoutItems();
        Redraw();
        return 0;
    }
    LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        // Default painting, which includes the scroll bar, comes first so that the frame line ends
        // up on top.
        const LRESULT r = ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
        HDC hDC = ::GetWindowDC(m_hWnd);
        if (hDC != NULL) {
            RECT rc;
            ::GetWindowRect(m_hWnd, &rc);
            ::OffsetRect(&rc, -rc.left, -rc.top);
            ::FrameRect(hDC, &rc, ::GetSysColorBrush(COLOR_BTNSHADOW));
            ::ReleaseDC(m_hWnd, hDC);
        }
        return r;
    }
    LRESULT OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        // With the left button held down, passing over a card marks nothing as read.
        if ((wParam & MK_LBUTTON) == 0) {
            // The casts keep the sign of positions left of or above the window.
            const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
            int nSlot = -1;
            HitTest(pt, &nSlot);
            if (nSlot >= 0) {
                MarkItemRead(nSlot);
                // Asks first what is being tracked, so that leaving is requested only when no
                // request stands; Windows drops the request once WM_MOUSELEAVE has been sent.
                TRACKMOUSEEVENT tme = { sizeof tme, TME_QUERY, m_hWnd, 0 };
                ::TrackMouseEvent(&tme);
                if ((tme.dwFlags & TME_LEAVE) == 0) {
                    TRACKMOUSEEVENT req = { sizeof req, TME_LEAVE, m_hWnd, 0 };
                    ::TrackMouseEvent(&req);
                }
            }
        }
        // Repaints on each move, because DrawCard places the tint by where the pointer is at that
        // moment.
        Redraw();
        return 0;
    }
    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&)
    {
        // The pointer is outside now, so painting again removes the tint.
        Redraw();
        return 0;
    }
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
        int nSlot = -1;
        switch (HitTest(pt, &nSlot)) {
        case HitHeader:
            if (m_pSite != NULL && m_pFrame != NULL) {
                const CString strLink = SiteCopy().GetLink();
                if (IsWebLink(strLink) && ::PathIsURLW(strLink))
                    m_pFrame->OpenUrl(strLink);
            }
            break;
        case HitNext: {
            const int nPages = GetPageCount();
            ++m_nPage;
            // Held to the last page, and to page 0 when there are no pages at all.
            if (m_nPage >= nPages)
                m_nPage = nPages - 1 < 0 ? 0 : nPages - 1;
            // Done before the layout, so that the new page starts at its top and LayoutItems has
            // no old offset to correct.
            ResetPosition();
            LayoutItems();
            break;
        }
        case HitPrevious:
            m_nPage = m_nPage - 1 < 0 ? 0 : m_nPage - 1;
            ResetPosition();
            LayoutItems();
            break;
        case HitTitle:
        case HitCard:
            if (nSlot >= 0)
                OpenItem(nSlot);
            break;
        default: break;
        }
        Redraw();
        return 0;
    }
    LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        RECT rc;
        ::GetWindowRect(m_hWnd, &rc);
        const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
        // Wheel positions are in screen coordinates, as is the window rectangle, so neither needs
        // converting. A wheel turned elsewhere is handed to the frame.
        if (::PtInRect(&rc, pt)) {
            // One notch away from the user is 120, so the content scrolls 120 pixels towards the
            // top.
            if (ScrollBy(-(short)HIWORD(wParam)))
                ::UpdateWindow(m_hWnd);
        } else if (m_pFrame != NULL && ::IsWindow(m_pFrame->GetFrameHwnd())) {
            ::PostMessageW(m_pFrame->GetFrameHwnd(), uMsg, wParam, lParam);
        }
        return 0;
    }
    LRESULT OnVScroll(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        SCROLLINFO si = { sizeof si, SIF_ALL };
        ::GetScrollInfo(m_hWnd, SB_VERT, &si);
        int d = 0;
        // Each case gives a distance and not a target; ScrollBy then limits it to the range.
        switch (LOWORD(wParam)) {
        case SB_LINEUP: d = -10; break;
        case SB_LINEDOWN: d = 10; break;
        case SB_PAGEUP: d = -(int)si.nPage; break;
        case SB_PAGEDOWN: d = (int)si.nPage; break;
        // The message carries an absolute position, so the present one is subtracted: dragging to
        // 300 from 120 gives 180.
        case SB_THUMBTRACK: d = (int)HIWORD(wParam) - m_nPos; break;
        case SB_TOP: d = -m_nPos; break;
        case SB_BOTTOM: d = si.nMax - (int)si.nPage; break;
        // Releasing the thumb needs no step of its own, since tracking has already moved the
        // content.
        default: d = 0; break;
        }
        ScrollBy(d);
        ::UpdateWindow(m_hWnd);
        return 0;
    }
    LRESULT OnSetItems(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        const SiteItemsRef* pRef = (const SiteItemsRef*)lParam;
        // A null reference keeps the present site and items and shows them again from the first
        // page.
        if (pRef != NULL) {
            // Only the pointers are kept, so the site and the items must stay valid until others
            // are set or WM_APP_CLEARITEMS arrives.
            m_pSite = pRef->pSite;
            m_pItems = pRef->pItems;
        }
        // A site without items, or items without a site, is dropped as a whole.
        if (m_pSite != NULL && m_pItems != NULL) {
            m_nPage = 0;
            ResetPosition();
            LayoutItems();
            Redraw();
        } else {
            ::SendMessageW(m_hWnd, WM_APP_CLEARITEMS, 0, 0);
        }
        return 0;
    }
    LRESULT OnClearItems(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pItems = NULL;
        m_pSite = NULL;
        m_nPage = 0;
        LayoutItems();
        Redraw();
        return 0;
    }
    LRESULT OnRefreshView(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        // The site is compared by address only and isn't read through lParam. A refresh of another
        // site is ignored, and the page stays where it is.
        if (lParam != 0 && (CFeedSite*)lParam == m_pSite) {
            LayoutItems();
            Redraw();
        }
        return 0;
    }
    // Moves no pixels, unlike ScrollBy, so the caller must lay out and redraw.
    void ResetPosition()
    {
        m_nPos = 0;
        SCROLLINFO set = { sizeof set, SIF_POS };
        set.nPos = 0;
        ::SetScrollInfo(m_hWnd, SB_VERT, &set, TRUE);
    }

    // The site and its items belong to others; this class changes states in them but frees
    // neither.
    CFeedSite* m_pSite;
    std::vector<CFeedItem*>* m_pItems;
    CItemListFrame* m_pFrame;
    CPluginOption* m_pOption;
    // Owned here, unlike the items, and released in FreeSlots.
    std::vector<Slot*> m_slots;
    int m_nRows;
    int m_nColumns;
    int m_nPage;
    int m_nPos;
    int m_nBottom = 0;
    RECT m_rcHeader;
    HRGN m_arrows[4];  // previous above, previous below, next above, next below
};

// The left pane's card list: one column of ten cards a page.
class CFeedItemMiniList : public CFeedItemListCtrlBase<CFeedItemMiniList>
{
public:
    // ATL adds 1 to the -1, which leaves the class without a background brush.
    DECLARE_WND_CLASS_EX(L"FeedItemMiniList", CS_DBLCLKS, -1)
    BEGIN_MSG_MAP(CFeedItemMiniList)
        CHAIN_MSG_MAP(CFeedItemListCtrlBase<CFeedItemMiniList>)
    END_MSG_MAP()
};

// The grid: rows and columns from the settings, cards as wide as the columns allow.
class CFeedItemList : public CFeedItemListCtrlBase<CFeedItemList>
{
public:
    DECLARE_WND_CLASS_EX(L"FeedItemList", CS_DBLCLKS, -1)
    BEGIN_MSG_MAP(CFeedItemList)
        CHAIN_MSG_MAP(CFeedItemListCtrlBase<CFeedItemList>)
    END_MSG_MAP()

    int LayoutCards(int W)
    {
        // Read anew at each layout, before FirstIndex and PerPage, which depend on them; a changed
        // setting thus takes effect with the next layout.
        if (m_pOption != NULL) {
            m_nRows = m_pOption->GetPageRows() < 1 ? 1 : m_pOption->GetPageRows();
            m_nColumns = m_pOption->GetPageColumns() < 1 ? 1 : m_pOption->GetPageColumns();
        }
        const int B = HeaderHeight;
        // Freed even when nothing is selected, so no old card is left to be hit.
        FreeSlots();
        if (m_pSite == NULL || m_pItems == NULL)
            return 0;
        const int first = FirstIndex();
        const int count = (int)m_pItems->size();
        // Leaves 10 pixels before, between and after the columns: a width of 430 with two columns
        // gives (430 - 20 - 10) / 2 = 200, with cards at x 10 and 220.
        const int cw = (W - m_nColumns * 10 - 10) / m_nColumns;
        int bottom = 0;
        // Makes slots only for items that exist, so a short last page has no spare ones.
        for (int k = 0; k < PerPage() && first + k < count; ++k) {
            // Fills row by row: with three columns, slot 5 is in row 1, column 2, both counted
            // from 0.
            const int r = k / m_nColumns, c = k % m_nColumns;
            Slot* p = new Slot();
            // Rows are 110 apart and cards 100 high, which leaves a gap of 10.
            const int x = 10 + c * (cw + 10), y = B + 30 + r * 110;
            ::SetRect(&p->card, x, y, x + cw, y + 100);
            ::SetRect(&p->title, x, y, x + cw, y + 35);
            p->region = ::CreateRectRgnIndirect(&p->card);
            m_slots.push_back(p);
            bottom = y + 100 + 30;
        }
        return bottom;
    }

    int DrawCards(Gdiplus::Graphics& g, int)
    {
        const int first = FirstIndex();
        int bottom = 0;
        for (int k = 0; k < (int)m_slots.size() && first + k < GetItemCount(); ++k) {
            CFeedItem* pItem = (*m_pItems)[first + k];
            if (pItem == NULL)
                break;
            // Uses the stored rectangle instead of working it out again, so a layout must have run
            // since the page or the columns changed.
            const RECT& c = m_slots[k]->card;
            // The height of 100 and the band of 35 repeat the figures in LayoutCards and must
            // change with them.
            DrawCard(g, k, pItem, c.left, c.top - m_nPos, c.right - c.left, 100, 35, 10, 9, 10);
            // Already a content coordinate, so nothing is added back as it is in the single
            // column.
            bottom = c.bottom;
        }
        return bottom;
    }
};
