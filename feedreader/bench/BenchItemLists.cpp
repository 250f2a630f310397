// Filling and scrolling the feed reader's item lists with a large feed.
//
//   bench_itemlists.exe      (BENCH_ROUNDS, default 3; BENCH_ITEMS, default 10000;
//                             BENCH_CARD_PAGES, default 100)
//       10,000 items are written to an item store in a temporary folder and read back as the frame
//       reads a feed. Each round, in the same run:
//       List: CItemVirtualListWindow gets the items (WM_APP_SETITEMS to a finished paint), then is
//       paged down to the end, each page painted (UpdateWindow).
//       Cards: CFeedItemMiniList gets the items, then shows page after page (the first
//       BENCH_CARD_PAGES), each scrolled down to its end and painted.
//       Plain: a plain report list view filled by LVM_INSERTITEM with the same texts (room made
//       first and drawing off while the rows go in, as a careful program fills one), paged down
//       the same way; for the cards it is paged as many times as the cards were painted.
//   Prints each round and the median of each figure as a ratio to the plain list view.
#include <windows.h>
#include <commctrl.h>
#include <gdiplus.h>

#include <atlbase.h>
#include <atlstr.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FeedItemListCtrlBase.h"
#include "ItemListFrame.h"
#include "ItemVirtualListWindow.h"
#include "PluginOption.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"

namespace {

double Now()
{
    static LARGE_INTEGER freq = {};
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int EnvInt(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v != NULL && atoi(v) > 0 ? atoi(v) : fallback;
}

// The frame as the lists see it: a window that takes every message, no browser, no update.
class CBenchFrame : public CItemListFrame
{
public:
    CBenchFrame() { m_hWnd = CreateWindowW(L"STATIC", L"frame", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL); }
    ~CBenchFrame() { DestroyWindow(m_hWnd); }
    HWND GetFrameHwnd() const override { return m_hWnd; }
    BOOL IsUpdating() const override { return FALSE; }
    BOOL GetShowDescription() const override { return FALSE; }
    HWND GetBrowserViewWindow() const override { return NULL; }
    HWND GetFeedTreeWindow() const override { return NULL; }
    HWND GetInfoWindow() const override { return NULL; }
    void OpenUrl(LPCWSTR) override {}
    void NavigateCurrentTab(LPCWSTR) override {}
    void ShowItemMiniList(bool) override {}
    void SetFeedIndicator(bool) override {}
    HWND m_hWnd;
};

struct Round
{
    double listFill = 0, listScroll = 0, cardFill = 0, cardScroll = 0;
    double plainFill = 0, plainScroll = 0, plainCardScroll = 0;
    int listPages = 0, cardPaints = 0;
};

// Pages a list view down until its top row stays; returns the pages turned.
int PageDown(HWND hList, int limit = 1 << 30)
{
    int pages = 0;
    int top = ListView_GetTopIndex(hList);
    while (pages < limit) {
        SendMessageW(hList, WM_VSCROLL, SB_PAGEDOWN, 0);
        UpdateWindow(hList);
        ++pages;
        const int now = ListView_GetTopIndex(hList);
        if (now == top)
            break;
        top = now;
    }
    return pages;
}

HWND MakePlainList(HWND hParent)
{
    HWND h = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 780,
                             560, hParent, NULL, NULL, NULL);
    ListView_SetExtendedListViewStyle(h, LVS_EX_FULLROWSELECT);
    const wchar_t* names[] = { L" ", L"Title", L" ", L"Date", L"Site", L"URL", L"Author" };
    const int widths[] = { 20, 300, 20, 120, 100, 200, 80 };
    for (int i = 0; i < 7; ++i) {
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<LPWSTR>(names[i]);
        col.cx = widths[i];
        ListView_InsertColumn(h, i, &col);
    }
    return h;
}

void FillPlain(HWND h, CFeedSite& site, const std::vector<CFeedItem*>& items)
{
    const CString strSite = site.GetTitle(true);
    // As a careful program fills a list view: room made once, and no drawing until the rows are in.
    SendMessageW(h, WM_SETREDRAW, FALSE, 0);
    SendMessageW(h, LVM_SETITEMCOUNT, (WPARAM)items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const CFeedItem* p = items[i];
        const CString texts[] = { L"", p->GetTitle(true), L"", p->GetReleaseDate().Format(L"%Y/%m/%d %H:%M"), strSite,
                                  p->GetLink(), p->GetAuthor() };
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = (int)i;
        item.pszText = const_cast<LPWSTR>(texts[0].GetString());
        const int row = (int)SendMessageW(h, LVM_INSERTITEMW, 0, (LPARAM)&item);
        for (int c = 1; c < 7; ++c) {
            LVITEMW sub = {};
            sub.iSubItem = c;
            sub.pszText = const_cast<LPWSTR>(texts[c].GetString());
            SendMessageW(h, LVM_SETITEMTEXTW, row, (LPARAM)&sub);
        }
    }
    SendMessageW(h, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(h, NULL, TRUE);
}

Round RunRound(HWND hParent, CBenchFrame& frame, CPluginOption& option, SiteItemsRef& ref, int cardPages)
{
    Round r;
    {
        CItemVirtualListWindow list;
        list.SetFrame(&frame);
        list.SetOption(&option);
        list.Create(hParent, CRect(0, 0, 780, 560), NULL, WS_CHILD | WS_VISIBLE);
        Pump();
        double t0 = Now();
        list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
        UpdateWindow(list.GetListWindow());
        r.listFill = Now() - t0;
        t0 = Now();
        r.listPages = PageDown(list.GetListWindow());
        r.listScroll = Now() - t0;
        list.DestroyWindow();
    }
    {
        CFeedItemMiniList cards;
        cards.SetFrame(&frame);
        cards.SetOption(&option);
        cards.Create(hParent, CRect(0, 0, 300, 560), NULL, WS_CHILD | WS_VISIBLE | WS_BORDER);
        Pump();
        double t0 = Now();
        cards.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
        UpdateWindow(cards);
        r.cardFill = Now() - t0;
        t0 = Now();
        for (int page = 0; page < cardPages && page < cards.GetPageCount(); ++page) {
            for (int guard = 0; guard < 100; ++guard) {
                const int before = cards.GetScrollPosition();
                cards.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
                ++r.cardPaints;
                if (cards.GetScrollPosition() == before)
                    break;
            }
            RECT rc;
            cards.GetClientRect(&rc);
            cards.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(rc.right - 8, 95));
            UpdateWindow(cards);
            ++r.cardPaints;
        }
        r.cardScroll = Now() - t0;
        cards.DestroyWindow();
    }
    {
        HWND h = MakePlainList(hParent);
        Pump();
        double t0 = Now();
        FillPlain(h, *ref.pSite, *ref.pItems);
        UpdateWindow(h);
        r.plainFill = Now() - t0;
        t0 = Now();
        PageDown(h);
        r.plainScroll = Now() - t0;
        // As many painted page turns as the cards had, from the top.
        SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
        t0 = Now();
        int done = 0;
        while (done < r.cardPaints) {
            done += PageDown(h, r.cardPaints - done);
            SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
            UpdateWindow(h);
        }
        r.plainCardScroll = Now() - t0;
        DestroyWindow(h);
    }
    Pump();
    return r;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main()
{
    const int rounds = EnvInt("BENCH_ROUNDS", 3);
    const int count = EnvInt("BENCH_ITEMS", 10000);
    const int cardPages = EnvInt("BENCH_CARD_PAGES", 100);
    CoInitialize(NULL);
    INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES };
    InitCommonControlsEx(&icc);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, NULL);

    // The store, written and read back as the frame reads it.
    WCHAR szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    const std::wstring folder = std::wstring(szTemp) + L"bench_itemlists_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), NULL);
    const std::wstring path = folder + L"\\bench.xml";
    CFeedSite site;
    site.SetTitle(L"Bench feed");
    site.SetLink(L"http://example.invalid/");
    site.SetItemFileId(L"bench");
    {
        std::vector<CFeedItem> items(count);
        for (int i = 0; i < count; ++i) {
            CFeedItem& item = items[i];
            item.SetTitle(CString(L"Item number ") + std::to_wstring(i).c_str() + L" of the bench feed");
            item.SetLink(CString(L"http://example.invalid/items/") + std::to_wstring(i).c_str());
            item.SetDescription(L"<p>A short description with <b>some</b> markup, as feeds have.</p>");
            item.SetState(i % 3 == 0 ? CFeedItem::StateNew : i % 3 == 1 ? CFeedItem::StateUnread : CFeedItem::StateRead);
            item.SetReleaseDate(CTime((__time64_t)1700000000 - (__time64_t)i * 600));
        }
        CSaveItemWriter writer;
        if (writer.Write(&site, &items, path.c_str()) != 0) {
            printf("the item store could not be written\n");
            return 1;
        }
    }
    std::vector<CFeedItem*> items;
    CSaveItemLoader loader;
    loader.LoadPtrs(path.c_str(), &items);
    printf("items read from the store: %u\n", (unsigned)items.size());
    SiteItemsRef ref = { &site, &items };

    CBenchFrame frame;
    CPluginOption option;
    HWND hParent = CreateWindowW(L"STATIC", L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 800, 600, NULL,
                                 NULL, NULL, NULL);
    RunRound(hParent, frame, option, ref, 2);  // warm-up: classes, libraries, fonts

    std::vector<double> listFill, listScroll, cardFill, cardScroll;
    for (int i = 0; i < rounds; ++i) {
        const Round r = RunRound(hParent, frame, option, ref, cardPages);
        printf("round %d: list fill %.1f ms / plain %.1f ms, list scroll %d pages %.1f ms / plain %.1f ms, "
               "cards fill %.1f ms, cards %d paints %.1f ms / plain %.1f ms\n",
               i, r.listFill * 1e3, r.plainFill * 1e3, r.listPages, r.listScroll * 1e3, r.plainScroll * 1e3,
               r.cardFill * 1e3, r.cardPaints, r.cardScroll * 1e3, r.plainCardScroll * 1e3);
        listFill.push_back(r.listFill / r.plainFill);
        listScroll.push_back(r.listScroll / r.plainScroll);
        cardFill.push_back(r.cardFill / r.plainFill);
        cardScroll.push_back(r.cardScroll / r.plainCardScroll);
    }
    printf("item lists x%d, median of %d rounds, as a ratio to a plain report list view (aim: within 2x):\n",
           count, rounds);
    printf("  list fill %.2fx, list scroll %.2fx, cards fill %.2fx, cards scroll %.2fx\n", Median(listFill),
           Median(listScroll), Median(cardFill), Median(cardScroll));
    fflush(stdout);
    DestroyWindow(hParent);
    for (CFeedItem* p : items)
        delete p;
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
    Gdiplus::GdiplusShutdown(token);
    CoUninitialize();
    return 0;
}
