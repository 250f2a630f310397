// The item card list: layout and pages, hit test, scrolling and the wheel, hovering and clicking
// cards of a real item store, the summary text, painting, and the grid's layout.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlconv.h>
#include <gdiplus.h>

#include <memory>
#include <string>
#include <vector>

#include "Cursor.h"
#include "FeedItemListCtrlBase.h"
#include "ItemListTestKit.h"
#include "MessagePump.h"
#include "PluginResources.h"
#include "TempFolder.h"

using namespace itemlists;

namespace {

LPARAM At(int x, int y)
{
    return MAKELPARAM((WORD)(short)x, (WORD)(short)y);
}

class CardList : public testing::Test
{
protected:
    CardList() : frame(temp.Path()) {}
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, NULL));
        host.SetWindowPos(NULL, 0, 0, 320, 420, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // The cursor stays away from the cards, so that no hover colour mixes into a paint.
        EXPECT_TRUE(testkit::PlaceCursor(1200, 1000));
    }
    void TearDown() override
    {
        if (list.IsWindow())
            list.DestroyWindow();
        if (grid.IsWindow())
            grid.DestroyWindow();
        host.DestroyWindow();
        testkit::PumpPending();
        Gdiplus::GdiplusShutdown(token);
    }
    // A 300 x 400 client area.
    void Open()
    {
        list.SetFrame(&frame);
        list.SetOption(&option);
        list.Create(host, CRect(0, 0, 300, 400), NULL, WS_CHILD | WS_VISIBLE);
        frame.lists = { list.m_hWnd };
    }
    void Show(int count)
    {
        owned.clear();
        pointers.clear();
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<CFeedItem>();
            item->SetTitle(CString(L"card ") + std::to_wstring(i).c_str());
            item->SetLink(CString(L"http://example.invalid/") + std::to_wstring(i).c_str());
            item->SetState(CFeedItem::StateUnread);
            pointers.push_back(item.get());
            owned.push_back(std::move(item));
        }
        ref.pSite = &site;
        ref.pItems = &pointers;
        list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    }
    // The client width: the scroll bar takes its share once the cards are taller than the window.
    int W()
    {
        RECT rc;
        list.GetClientRect(&rc);
        return rc.right;
    }
    int Hit(int x, int y, int* pSlot = nullptr)
    {
        int slot = -1;
        const POINT pt = { x, y };
        const int part = list.HitTest(pt, &slot);
        if (pSlot != nullptr)
            *pSlot = slot;
        return part;
    }

    ULONG_PTR token = 0;
    PluginResources resources;
    testkit::TempFolder temp;
    TestListFrame frame;
    CPluginOption option;
    SpyWindow host;
    CFeedItemMiniList list;
    CFeedItemList grid;
    CFeedSite site = MakeSite(L"c", L"Cards");
    std::vector<std::unique_ptr<CFeedItem>> owned;
    std::vector<CFeedItem*> pointers;
    SiteItemsRef ref = { nullptr, nullptr };
};

TEST_F(CardList, PagesLayoutAndTheArrows)
{
    Open();
    ASSERT_TRUE(list.IsWindow());
    EXPECT_EQ(10u, list.GetSlots().size());
    Show(25);
    EXPECT_EQ(3, list.GetPageCount());
    EXPECT_EQ(L"1/3", std::wstring(list.GetPageText()));
    const RECT& first = list.GetSlots()[0]->card;
    EXPECT_EQ(10, first.left);
    EXPECT_EQ(110, first.top);
    EXPECT_EQ(W() - 10, first.right);
    EXPECT_EQ(200, first.bottom);
    EXPECT_EQ(80 + 30 + 9 * 100 + 90 + 30, list.GetBottom());

    // Next twice by the upper arrow: the last page, five cards, no next arrow.
    list.SendMessage(WM_LBUTTONUP, 0, At(W() - 8, 95));
    list.SendMessage(WM_LBUTTONUP, 0, At(W() - 8, 95));
    EXPECT_EQ(2, list.GetPage());
    EXPECT_EQ(L"3/3", std::wstring(list.GetPageText()));
    EXPECT_EQ(80 + 30 + 4 * 100 + 90 + 30, list.GetBottom());
    EXPECT_EQ(CFeedItemMiniList::HitNothing, Hit(W() - 8, 95));
    // Scrolled down, then back by the previous arrow: page 2 of 3 at the top.
    list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(10, list.GetScrollPosition());
    list.SendMessage(WM_LBUTTONUP, 0, At(8, 85));  // the arrow moved up with the content
    EXPECT_EQ(1, list.GetPage());
    EXPECT_EQ(L"2/3", std::wstring(list.GetPageText()));
    EXPECT_EQ(0, list.GetScrollPosition());

    // No items: "1/0", the next arrow shows but leads nowhere.
    Show(0);
    EXPECT_EQ(L"1/0", std::wstring(list.GetPageText()));
    EXPECT_EQ(0, list.GetBottom());
    EXPECT_EQ(CFeedItemMiniList::HitNext, Hit(W() - 8, 95));
    list.SendMessage(WM_LBUTTONUP, 0, At(W() - 8, 95));
    EXPECT_EQ(0, list.GetPage());
    // Cleared: nothing to hit.
    list.SendMessage(WM_APP_CLEARITEMS);
    EXPECT_EQ(CFeedItemMiniList::HitNothing, Hit(50, 40));
}

TEST_F(CardList, HitTestTable)
{
    Open();
    Show(12);
    const struct
    {
        int scroll, x, y, part, slot;
    } cases[] = {
        { 0, 50, 40, CFeedItemMiniList::HitHeader, -1 },
        { 0, 8, 95, CFeedItemMiniList::HitNothing, -1 },    // no previous page
        { 0, -8, 95, CFeedItemMiniList::HitNext, -1 },      // x from the right edge
        { 0, 50, 120, CFeedItemMiniList::HitTitle, 0 },
        { 0, 50, 160, CFeedItemMiniList::HitCard, 0 },
        { 0, 50, 205, CFeedItemMiniList::HitNothing, -1 },  // between cards
        { 0, 50, 215, CFeedItemMiniList::HitTitle, 1 },
        { 0, 5, 160, CFeedItemMiniList::HitNothing, -1 },   // left of the card
        { 100, 50, 20, CFeedItemMiniList::HitTitle, 0 },    // content moved up by the position
        { 100, 50, 115, CFeedItemMiniList::HitTitle, 1 },
    };
    for (const auto& c : cases) {
        list.SendMessage(WM_VSCROLL, SB_TOP, 0);
        if (c.scroll != 0)
            list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, c.scroll), 0);
        ASSERT_EQ(c.scroll, list.GetScrollPosition());
        int slot = -2;
        EXPECT_EQ(c.part, Hit(c.x < 0 ? W() + c.x : c.x, c.y, &slot)) << c.scroll << " " << c.x << "," << c.y;
        EXPECT_EQ(c.slot, slot) << c.scroll << " " << c.x << "," << c.y;
    }
}

TEST_F(CardList, ScrollingAndTheWheel)
{
    Open();
    Show(10);
    // Content 1130 pixels high in a 400-pixel window: the position stops at 1130 - 399.
    const struct
    {
        WPARAM request;
        int position;
    } steps[] = {
        { SB_LINEDOWN, 10 }, { SB_PAGEDOWN, 410 }, { SB_LINEUP, 400 }, { SB_BOTTOM, 731 }, { SB_LINEDOWN, 731 },
        { SB_TOP, 0 }, { SB_LINEUP, 0 }, { MAKEWPARAM(SB_THUMBTRACK, 500), 500 }, { SB_PAGEUP, 100 },
        { SB_ENDSCROLL, 100 }, { SB_PAGEUP, 0 },
    };
    for (const auto& s : steps) {
        list.SendMessage(WM_VSCROLL, s.request, 0);
        EXPECT_EQ(s.position, list.GetScrollPosition()) << LOWORD(s.request);
        SCROLLINFO si = { sizeof si, SIF_POS };
        GetScrollInfo(list, SB_VERT, &si);
        EXPECT_EQ(s.position, si.nPos);
    }
    // The wheel over the list scrolls 120 pixels a notch; elsewhere it goes to the frame.
    RECT rc;
    list.GetWindowRect(&rc);
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), At(rc.left + 20, rc.top + 20));
    EXPECT_EQ(120, list.GetScrollPosition());
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), At(rc.left + 20, rc.top + 20));
    EXPECT_EQ(0, list.GetScrollPosition());
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), At(rc.right + 50, rc.top + 20));
    EXPECT_EQ(0, list.GetScrollPosition());
    testkit::PumpUntil([&] { return frame.frame.Count(WM_MOUSEWHEEL) == 1; });
    ASSERT_EQ(1u, frame.frame.Count(WM_MOUSEWHEEL));
    EXPECT_EQ(At(rc.right + 50, rc.top + 20), frame.frame.Last(WM_MOUSEWHEEL)->lParam);
    // A refresh keeps the position; a new site resets it.
    list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
    EXPECT_EQ(10, list.GetScrollPosition());
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    EXPECT_EQ(0, list.GetScrollPosition());
}

TEST_F(CardList, HoverMarksAndClickOpensItemsOfTheStore)
{
    Open();
    CFeedSite store = MakeSite(L"hs", L"Hover");
    ASSERT_TRUE(WriteStore(temp.Path(), store,
                           { { L"a", L"http://example.invalid/a", CFeedItem::StateNew, 5, 300, L"" },
                             { L"b", L"javascript:alert(1)", CFeedItem::StateUnread, 5, 200, L"" },
                             { L"c", L"http://example.invalid/c", CFeedItem::StateUnread, 5, 100, L"" } }));
    frame.Select(&store);
    std::vector<CFeedItem*>& items = frame.selected.GetItems();
    ASSERT_EQ(3u, items.size());

    // While updating the hover leaves the item; afterwards it is read, saved and the tree redrawn.
    frame.updating = TRUE;
    list.SendMessage(WM_MOUSEMOVE, 0, At(50, 150));
    EXPECT_EQ(CFeedItem::StateNew, items[0]->GetState());
    frame.updating = FALSE;
    list.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(50, 150));
    EXPECT_EQ(CFeedItem::StateNew, items[0]->GetState());
    list.SendMessage(WM_MOUSEMOVE, 0, At(50, 150));
    EXPECT_EQ(CFeedItem::StateRead, items[0]->GetState());
    EXPECT_EQ(CFeedItem::StateRead, ReadStore(temp.Path(), store)[0].GetState());
    EXPECT_EQ(CFeedSite::StateUnread, store.GetState());
    EXPECT_EQ(2, store.GetUnreadCount());
    EXPECT_EQ(1u, frame.tree.Count(WM_APP_REDRAWSITE));

    // Clicks: a script link opens nothing; a web link opens and marks.
    list.SendMessage(WM_LBUTTONUP, 0, At(50, 250));
    EXPECT_TRUE(frame.opened.empty());
    EXPECT_EQ(CFeedItem::StateUnread, items[1]->GetState());
    list.SendMessage(WM_LBUTTONUP, 0, At(50, 320));
    ASSERT_EQ(1u, frame.opened.size());
    EXPECT_EQ(L"http://example.invalid/c", frame.opened[0]);
    EXPECT_EQ(CFeedItem::StateRead, ReadStore(temp.Path(), store)[2].GetState());
    EXPECT_EQ(1, store.GetUnreadCount());
    testkit::PumpUntil([&] { return frame.tree.Count(WM_APP_REDRAWSITE) == 2; });
    EXPECT_EQ(2u, frame.tree.Count(WM_APP_REDRAWSITE));  // posted
    // "desc" on without a browser view: nothing opens, nothing is marked.
    frame.desc = TRUE;
    frame.browser.DestroyWindow();
    list.SendMessage(WM_LBUTTONUP, 0, At(50, 250));
    EXPECT_EQ(CFeedItem::StateUnread, items[1]->GetState());
    // The header opens the site's web page only.
    list.SendMessage(WM_LBUTTONUP, 0, At(50, 40));
    EXPECT_EQ(1u, frame.opened.size());
    store.SetLink(L"http://example.invalid/site");
    list.SendMessage(WM_LBUTTONUP, 0, At(50, 40));
    ASSERT_EQ(2u, frame.opened.size());
    EXPECT_EQ(L"http://example.invalid/site", frame.opened[1]);
}

// Showing an item waits for a new tab's control while the thread's messages run; an update may
// reload the cards' items meanwhile. The item marked read afterwards is the one the cards now
// show, never the one they showed before the wait.
TEST_F(CardList, ItemsReloadedWhileAnItemOpensMarkTheItemShownNow)
{
    Open();
    Show(3);
    frame.desc = TRUE;
    std::vector<std::unique_ptr<CFeedItem>> before;
    frame.browser.handler = [&](UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg != WM_APP_OPENITEM)
            return 0;
        // The old items stay alive here only so that a write through a kept pointer shows.
        for (size_t i = 0; i < pointers.size(); ++i) {
            before.push_back(std::move(owned[i]));
            owned[i] = std::make_unique<CFeedItem>(*before.back());
            pointers[i] = owned[i].get();
        }
        list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
        return 0;
    };
    list.SendMessage(WM_LBUTTONUP, 0, At(50, 150));
    frame.browser.handler = nullptr;
    ASSERT_EQ(1u, frame.browser.Count(WM_APP_OPENITEM));
    ASSERT_EQ(3u, before.size());
    EXPECT_EQ(CFeedItem::StateUnread, before[0]->GetState()) << "an item the list no longer holds was written";
    EXPECT_EQ(CFeedItem::StateRead, pointers[0]->GetState());
    EXPECT_EQ(CFeedItem::StateUnread, pointers[1]->GetState());
}

TEST_F(CardList, SummaryAndPaint)
{
    const struct
    {
        const wchar_t* content;
        const wchar_t* description;
        const wchar_t* summary;
    } cases[] = {
        { L"x <b>y</b> z <i", L"", L"x <b>y</b> z <i" },
        { L"x <b>y</b> z", L"d", L"x y z" },
        { L"", L"<p>de\r\nsc</p>", L"desc" },
        { L"", L"", L"" },
    };
    for (const auto& c : cases) {
        CFeedItem item;
        item.SetContent(c.content);
        item.SetDescription(c.description);
        EXPECT_EQ(CString(c.summary), CFeedItemMiniList::Summary(&item)) << CW2A(c.content).m_psz;
    }

    Open();
    option.SetBodyBkColor(RGB(10, 20, 30));
    Show(3);
    // Painted into a bitmap as WM_PAINT does: background below the cards, card, band.
    HDC hScreen = GetDC(NULL);
    HDC hMem = CreateCompatibleDC(hScreen);
    HBITMAP hBitmap = CreateCompatibleBitmap(hScreen, 300, 400);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    list.DrawItems(hMem);
    const COLORREF below = GetPixel(hMem, 5, 395);
    // Mid-card, clear of the texts (the items have no summary) and of the outline.
    const COLORREF card = GetPixel(hMem, 142, 180);
    const COLORREF band = GetPixel(hMem, 142, 125);
    SelectObject(hMem, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hMem);
    ReleaseDC(NULL, hScreen);
    EXPECT_EQ(RGB(10, 20, 30), below);
    EXPECT_EQ(option.GetBroDescBkColor(), card);
    EXPECT_EQ(option.GetBroNoReadItemBkColor(), band);
    // And through the window's own paint.
    list.Invalidate();
    list.UpdateWindow();
}

TEST_F(CardList, GridLayout)
{
    option.SetPageRows(2);
    option.SetPageColumns(3);
    grid.SetFrame(&frame);
    grid.SetOption(&option);
    grid.Create(host, CRect(0, 0, 340, 400), NULL, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(grid.IsWindow());
    for (int i = 0; i < 8; ++i) {
        auto item = std::make_unique<CFeedItem>();
        pointers.push_back(item.get());
        owned.push_back(std::move(item));
    }
    ref.pSite = &site;
    ref.pItems = &pointers;
    grid.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    ASSERT_EQ(6u, grid.GetSlots().size());
    RECT rcClient;
    grid.GetClientRect(&rcClient);
    const int cw = ((int)rcClient.right - 30 - 10) / 3;
    const RECT& c4 = grid.GetSlots()[4]->card;
    EXPECT_EQ(10 + cw + 10, c4.left);
    EXPECT_EQ(80 + 30 + 110, c4.top);
    EXPECT_EQ(cw, c4.right - c4.left);
    EXPECT_EQ(100, c4.bottom - c4.top);
    EXPECT_EQ(35, grid.GetSlots()[4]->title.bottom - grid.GetSlots()[4]->title.top);
    EXPECT_EQ(80 + 30 + 110 + 100 + 30, grid.GetBottom());
    EXPECT_EQ(2, grid.GetPageCount());
    // Rows and columns below 1 count as 1.
    option.SetPageRows(0);
    option.SetPageColumns(-3);
    grid.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
    ASSERT_EQ(1u, grid.GetSlots().size());
    EXPECT_EQ(8, grid.GetPageCount());
}

} // namespace
