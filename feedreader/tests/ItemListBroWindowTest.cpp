// The HTML item list on the test kit's browser control: the page it writes (pager, rows, widths,
// colours, sorting, the empty page), what the page's calls do to the items, the store and the site,
// the navigation filter, keys, and feed text that must stay inert on the page.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlconv.h>
#include <atlhost.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Dunsmere.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeHtmlDocument.h"
#include "FeedDocument.h"
#include "FakeWebBrowser.h"
#include "ItemListBroWindow.h"
#include "ItemListTestKit.h"
#include "MessagePump.h"
#include "PageText.h"
#include "PluginResources.h"
#include "TempFolder.h"

using namespace itemlists;

namespace {

const wchar_t kRowEnd[] = L"<span style=\"clear:both\"></span></div>";

std::string ReadBytes(const std::wstring& path)
{
    // An empty result stands both for an empty file and for one that cannot be opened. The open
    // fails while another handle has the file open for writing, as sharing for writing is not
    // granted; the loop then appends up to 8192 bytes at a time until a read returns nothing.
    std::string bytes;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, NULL) && got > 0)
        bytes.append(buf, got);
    CloseHandle(h);
    return bytes;
}

// The text between the first "from" and the next "to" after it.
std::wstring Between(const std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    // A missing marker gives a visible word instead of an empty string, so that "nothing between
    // the markers" and "no such marker" are told apart. The end marker is sought after the whole
    // of the start marker, not from where that begins.
    const size_t a = text.find(from);
    if (a == std::wstring::npos)
        return L"<none>";
    const size_t b = text.find(to, a + from.size());
    return b == std::wstring::npos ? L"<none>" : text.substr(a + from.size(), b - a - from.size());
}

class ItemListBro : public testing::Test
{
protected:
    ItemListBro() : frame(temp.Path()) { frame.tempFolder = temp.Path(); }
    void SetUp() override
    {
        CoInitialize(NULL);
        // A fatal failure in SetUp skips the test but not TearDown, so TearDown checks the list's
        // window and the cookie before it lets go of them.
        ASSERT_TRUE(AtlAxWinInit());
        ASSERT_EQ(S_OK, RegisterScriptObject(resources.Module(), &cookie));
        host.SetWindowPos(NULL, 0, 0, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // Rows times columns gives the items on a page, 20 here, so 45 items make three pages.
        // Tests that need another layout set the option before the list renders.
        option.SetPageRows(20);
        option.SetPageColumns(1);
    }
    void TearDown() override
    {
        if (list.IsWindow())
            list.DestroyWindow();
        host.DestroyWindow();
        // Messages left over from the two windows are run while the class object is still
        // registered and COM is still open; both are let go after that.
        testkit::PumpPending();
        if (cookie != 0)
            CoRevokeClassObject(cookie);
        CoUninitialize();
    }
    testkit::CFakeWebBrowser* Open()
    {
        list.SetFrame(&frame);
        list.SetOption(&option);
        list.Create(host, CRect(0, 0, 680, 480), NULL, WS_CHILD | WS_VISIBLE);
        // The frame's Select sends its record to the windows named here, which is how the tests
        // with a real store reach the list.
        frame.lists = { list.m_hWnd };
        return list.IsWindow() ? hook.Last() : nullptr;
    }
    std::wstring PagePath() const { return temp.Path() + L"\\listtemp.html"; }
    std::wstring Page() const
    {
        return PageText(ReadBytes(PagePath()));
    }
    // Items held by the test in a given order; shown through a record as the frame sends it.
    void Show(CFeedSite* pSite, int count, int state = CFeedItem::StateUnread)
    {
        // Items are added to those already held. A test that wants a new set clears owned and
        // pointers first, and sends the list nothing between that and the next Show, because until
        // then the list still holds pointers to freed items.
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<CFeedItem>();
            item->SetTitle(CString(L"item ") + std::to_wstring(i).c_str());
            item->SetLink(CString(L"http://example.invalid/") + std::to_wstring(i).c_str());
            item->SetState(state);
            // Each item is a minute older than the one before, so the list's first sort, newest
            // first, leaves them as item 0, 1, 2 and so on.
            item->SetReleaseDate(CTime((__time64_t)1700000000 - i * 60));
            pointers.push_back(item.get());
            owned.push_back(std::move(item));
        }
        ref.pSite = pSite;
        ref.pItems = &pointers;
        list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    }

    PluginResources resources;
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder temp;
    TestListFrame frame;
    CPluginOption option;
    DWORD cookie = 0;
    SpyWindow host;
    CItemListBroWindow list;
    CFeedSite site = MakeSite(L"s", L"Site");
    std::vector<std::unique_ptr<CFeedItem>> owned;
    std::vector<CFeedItem*> pointers;
    SiteItemsRef ref = { nullptr, nullptr };
};

TEST_F(ItemListBro, CreationHostsTheControlWithTheListsFlagsHandlerAndScriptObject)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(list.IsWindow());
    ASSERT_NE(nullptr, fake);
    EXPECT_EQ(0x64084u, fake->HostInfoFlags());
    EXPECT_EQ(0x40004510, fake->DownloadFlags());
    EXPECT_EQ(fake->ServerWindow(), list.GetDocumentWindow());
    EXPECT_EQ(0x56300000u, (DWORD)GetWindowLongW(list.GetHostWindow(), GWL_STYLE) & 0xFFFF0000u);
    ASSERT_NE(nullptr, list.GetScriptObject());

    // window.external as the page reaches it: through the host's UI handler, called by name.
    CAxWindow ax(list.GetHostWindow());
    // A page's window.external is answered by the host's IDocHostUIHandler, so the same road is
    // taken here. The name is looked up too, as a script calls by name.
    CComPtr<IDocHostUIHandler> hostHandler;
    ASSERT_EQ(S_OK, ax.QueryHost(IID_IDocHostUIHandler, (void**)&hostHandler));
    CComPtr<IDispatch> external;
    ASSERT_EQ(S_OK, hostHandler->GetExternal(&external));
    ASSERT_NE(nullptr, external.p);
    DISPID id = 0;
    LPOLESTR name[] = { const_cast<LPOLESTR>(L"ChangePage") };
    ASSERT_EQ(S_OK, external->GetIDsOfNames(IID_NULL, name, 1, LOCALE_USER_DEFAULT, &id));
    Show(&site, 45);
    EXPECT_EQ(0, list.GetPage());
    CComVariant arg(1);
    DISPPARAMS params = { &arg, NULL, 1, 0 };
    ASSERT_EQ(S_OK, external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, NULL, NULL, NULL));
    EXPECT_EQ(0, list.GetPage());  // posted: acts after the script returns
    ASSERT_TRUE(testkit::PumpUntil([&] { return list.GetPage() == 1; }));
    // The object keeps this window: a page cannot turn the calls elsewhere.
    CComVariant other((LONG)(LONG_PTR)host.m_hWnd);
    // Another window's handle is offered to member 4. The call has to fail, and the step back
    // below must still arrive at the list; the count on the host window at the end shows that no
    // page change went there instead.
    DISPPARAMS otherParams = { &other, NULL, 1, 0 };
    EXPECT_NE(S_OK, list.GetScriptObject()->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &otherParams,
                                                   NULL, NULL, NULL));
    CComVariant back(-1);
    DISPPARAMS backParams = { &back, NULL, 1, 0 };
    ASSERT_EQ(S_OK, external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &backParams, NULL, NULL, NULL));
    ASSERT_TRUE(testkit::PumpUntil([&] { return list.GetPage() == 0; }));
    EXPECT_EQ(0u, host.Count(WM_APP_CHANGEPAGE));

    // The handler's own answers.
    CWebBrowser3UIHandler bare;
    // This handler stands on its own and was given no script object. 77 is a marker: GetHostInfo
    // writes the flags and must leave the second value alone.
    DWORD flags = 0, dbl = 77;
    EXPECT_EQ(S_OK, bare.GetHostInfo(&flags, &dbl));
    EXPECT_EQ(0x64084u, flags);
    EXPECT_EQ(77u, dbl);
    EXPECT_EQ(E_ABORT, bare.GetExternal(NULL));
    // Not null to start with, so the null read back afterwards was written by the call.
    IDispatch* none = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(S_FALSE, bare.GetExternal(&none));
    EXPECT_EQ(nullptr, none);
}

TEST_F(ItemListBro, PagerRowsAndWidths)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    const std::wstring cur = L"<span class=\"pager_now\">[";
    struct Case
    {
        int items, rows, columns;
        __int64 request;
        int page;
        const wchar_t* pager;  // the pager's numbers: [n] for the current page, << and >> for arrows
    } cases[] = {
        { 45, 20, 1, 0, 0, L"[1] 2 3" },
        { 45, 20, 1, 2, 2, L"1 2 [3]" },
        { 45, 20, 1, 9, 2, L"1 2 [3]" },              // beyond the last: the last
        { 70, 10, 1, 3, 3, L"<< 2 3 [4] 5 6 >>" },      // 7 pages
        { 0, 20, 1, 0, 0, L"[1]" },
        { 5, 0, 0, 0, 0, L"[1] 2 3 >>" },               // rows and columns below 1 count as 1
        { 30, 10, 1, -5, 0, L"[1] 2 3" },
    };
    // Pages are items over rows times columns, rounded up, and at least one: 45 over 20 gives 3,
    // 70 over 10 gives 7, no items give 1. The requested page is held to that range, so 9 becomes
    // 2 and -5 becomes 0. The pager names the current page and up to two on each side.
    for (const Case& c : cases) {
        option.SetPageRows(c.rows);
        option.SetPageColumns(c.columns);
        owned.clear();
        pointers.clear();
        Show(&site, c.items);
        if (c.request != 0) {
            list.RenderItemList(c.request);
        }
        EXPECT_EQ(c.page, list.GetPage()) << c.items << " " << c.request;
        const std::wstring page = Page();
        std::wstring pager = Between(page, L"<div class=\"pager\" style=\"text-align: center;\">", L"</div>");
        // Reduce the spans to their texts.
        std::wstring texts;
        // Text is taken from the end of each tag to the start of the next, so the tags fall away;
        // the empty pieces between neighbouring tags and the spacing entities are skipped. Spans
        // for pages 1 and 2, with page 1 current, become "[1] 2".
        for (size_t at = pager.find(L'>'); at != std::wstring::npos; at = pager.find(L'>', at + 1)) {
            const size_t end = pager.find(L'<', at);
            std::wstring t = pager.substr(at + 1, end == std::wstring::npos ? std::wstring::npos : end - at - 1);
            if (t.empty() || t == L"&nbsp;")
                continue;
            if (t == L"&lt;&lt;")
                t = L"<<";
            if (t == L"&gt;&gt;")
                t = L">>";
            texts += (texts.empty() ? L"" : L" ") + t;
        }
        EXPECT_EQ(std::wstring(c.pager), texts) << c.items << " " << c.request;
        EXPECT_EQ(2u, CountOf(page, cur)) << c.items;  // above and below the list
    }
    // The double arrows step one page.
    option.SetPageRows(10);
    owned.clear();
    pointers.clear();
    Show(&site, 70);
    list.RenderItemList(3);
    // With the page labelled 4 current, the number n calls ChangePage(n - 4): 2 asks for -2 and 6
    // for 2. The arrows ask for -1 and 1 although they stand where pages the pager does not name
    // would follow.
    const std::wstring page = Page();
    EXPECT_NE(std::wstring::npos,
              page.find(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-1)\">&lt;&lt;</span>&nbsp;"
                        L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-2)\">2</span>&nbsp;"
                        L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-1)\">3</span>&nbsp;"
                        L"<span class=\"pager_now\">[4]</span>&nbsp;"
                        L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(1)\">5</span>&nbsp;"
                        L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(2)\">6</span>&nbsp;"
                        L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(1)\">&gt;&gt;</span>"));
    // Huge deltas from the script neither wrap nor leave the list.
    list.SendMessage(WM_APP_CHANGEPAGE, (WPARAM)INT_MAX, 0);
    // From page 3 the sum 3 + 2147483647 does not fit in 32 bits; wrapped, it would turn negative
    // and end on the first page. It has to end on the last of seven, index 6.
    EXPECT_EQ(6, list.GetPage());
    list.SendMessage(WM_APP_CHANGEPAGE, (WPARAM)INT_MIN, 0);
    EXPECT_EQ(0, list.GetPage());

    // Rows and widths by the columns setting.
    struct Width
    {
        int columns;
        const wchar_t* width;
        bool fixedHeight;
    } widths[] = { { 1, L"width:99%", false }, { 2, L"width:49%", true }, { 3, L"width:32%", true },
                   { 4, L"width:24%", true }, { 5, L"width:19%", true }, { 6, L"width:99%", false } };
    // One to five columns have their own widths, 100 / n - 1 in whole numbers: 3 gives 33 - 1 =
    // 32. Six is beyond that range and is laid out as one column. Blocks that stand side by side
    // get a fixed description height; a single column does not.
    option.SetPageRows(1);
    for (const Width& w : widths) {
        option.SetPageColumns(w.columns);
        list.RenderItemList(0);
        const std::wstring p = Page();
        EXPECT_NE(std::wstring::npos, p.find(std::wstring(L".item_block { ") + w.width + L";")) << w.columns;
        EXPECT_EQ(w.fixedHeight, p.find(L".item_description { height: 20em; min-height:20em;background-color:") !=
                                     std::wstring::npos)
            << w.columns;
    }
    // Three columns, five items on a page: rows open before 0 and 3, close after 2 and after the last.
    option.SetPageRows(2);
    // Two rows of three make six places, so the five items fit on one page: a full row of three
    // and one of two.
    option.SetPageColumns(3);
    owned.clear();
    pointers.clear();
    Show(&site, 5);
    const std::wstring rows = Between(Page(), L"<div id=\"listtable\" style=\"margin-left: 1%;\">", L"</div>\n<hr>");
    EXPECT_EQ(0u, rows.find(L"<div><div class=\"item_block\">"));
    EXPECT_EQ(2u, CountOf(rows, L"<div><div class=\"item_block\">"));
    EXPECT_EQ(2u, CountOf(rows, kRowEnd));
    // The seam between the rows: the third block's end, the end of the first row, then the opening
    // of the second, with nothing in between.
    EXPECT_NE(std::wstring::npos, rows.find(std::wstring(L"</div></div>\r\n") + kRowEnd + L"<div><div class=\"item_block\">"));
    // The last row end must be the last thing in the list, and finding it from the back at exactly
    // that offset proves it.
    EXPECT_EQ(rows.size() - wcslen(kRowEnd), rows.rfind(kRowEnd));
    // An empty site: the band, "[1]" and one row end for a list.
    owned.clear();
    pointers.clear();
    Show(&site, 0);
    EXPECT_EQ(std::wstring(kRowEnd), Between(Page(), L"<div id=\"listtable\" style=\"margin-left: 1%;\">", L"</div>\n<hr>"));
}

TEST_F(ItemListBro, ColoursSortingAndTheSelector)
{
    ASSERT_NE(nullptr, Open());
    // Each colour part is padded to three digits, so a green of 128 reads 000,128,000.
    option.SetBodyBkColor(RGB(0, 128, 0));
    option.SetPageColumns(3);
    Show(&site, 3);
    std::wstring page = Page();
    EXPECT_NE(std::wstring::npos, page.find(L"background: rgb(000,128,000);"));
    EXPECT_NE(std::wstring::npos, page.find(L"width:32%"));

    // Equal keys keep their order; each sort index puts the items in its order.
    owned.clear();
    pointers.clear();
    // The rows have ties on purpose: a and c share a time, b and e share another, b and d are new,
    // a and e are read. Each tie shows whether the frame's order, a to e, survives the sort.
    const struct
    {
        const wchar_t* title;
        int state;
        __time64_t when;
    } rows[] = { { L"a", CFeedItem::StateRead, 300 }, { L"b", CFeedItem::StateNew, 100 },
                 { L"c", CFeedItem::StateUnread, 300 }, { L"d", CFeedItem::StateNew, 200 },
                 { L"e", CFeedItem::StateRead, 100 } };
    for (const auto& r : rows) {
        auto item = std::make_unique<CFeedItem>();
        item->SetTitle(r.title);
        item->SetState(r.state);
        item->SetReleaseDate(CTime((__time64_t)1700000000 + r.when));
        pointers.push_back(item.get());
        owned.push_back(std::move(item));
    }
    // Index 0 is newest first, 1 oldest first, 2 new before unread before read, 3 the reverse.
    // Under 2 the read items come out as a, e although the sort before it left e ahead of a, so
    // ties follow the order the frame sent, not the one displayed last. 7 and -1 fall back to 0.
    const struct
    {
        int index;
        const wchar_t* order;
        int selected;
    } sorts[] = { { 1, L"bedac", 1 }, { 2, L"bdcae", 2 }, { 3, L"aecbd", 3 }, { 0, L"acdbe", 0 }, { 7, L"acdbe", 0 },
                  { -1, L"acdbe", 0 } };
    ref.pSite = &site;
    ref.pItems = &pointers;
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    // The labels stand in the order of the sort indexes, so label i belongs to index i; the
    // selector expected below marks exactly the one in force.
    const wchar_t* names[] = { L"ReleaseDate▼", L"ReleaseDate▲", L"New▼", L"New▲" };
    for (const auto& s : sorts) {
        list.SendMessage(WM_APP_SORTITEMLIST, (WPARAM)s.index, 0);
        std::wstring order;
        for (CFeedItem* p : list.GetList())
            order += (LPCWSTR)p->GetTitle();
        EXPECT_EQ(std::wstring(s.order), order) << s.index;
        EXPECT_EQ(s.selected, list.GetSortIndex());
        std::wstring selector;
        for (int i = 0; i < 4; ++i)
            selector += (i == s.selected ? L"<option selected>" : L"<option>") + std::wstring(names[i]) + L"</option>";
        page = Page();
        EXPECT_NE(std::wstring::npos, page.find(selector)) << s.index;
        // The page shows the titles in the list's order.
        size_t last = 0;
        for (wchar_t ch : std::wstring(s.order)) {
            const size_t at = page.find(std::wstring(L"style=\"cursor:pointer;\">") + ch + L"</span>");
            EXPECT_LT(last, at) << s.index << " " << ch;
            last = at;
        }
    }
    // The sort index survives a change of site.
    list.SendMessage(WM_APP_SORTITEMLIST, 2, 0);
    CFeedSite other = MakeSite(L"o", L"Other");
    ref.pSite = &other;
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    EXPECT_EQ(2, list.GetSortIndex());
}

TEST_F(ItemListBro, EmptyPageIsTheFixedAnsiTextAndEveryPageIsLoaded)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    Show(&site, 3);
    EXPECT_TRUE(fake->m_log->Contains(L"IWebBrowser2.Navigate2 " + PagePath()));
    // The page loads through messages, and the completion event shows that the fake control got to
    // the end of it. By then the list has taken the 0x80 bit out of its download flags and told
    // the control.
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DocumentComplete"); }));
    EXPECT_TRUE(fake->m_log->Contains(L"IOleControl.OnAmbientPropertyChange -5512"));
    EXPECT_EQ(0u, list.GetDownloadControl() & 0x80u);

    const size_t before = fake->m_log->Matching(L"IWebBrowser2.Navigate2 ").size();
    list.SendMessage(WM_APP_CLEARITEMS);
    EXPECT_EQ(std::string("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><TITLE>NOTITLE"
                          "</TITLE><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=SHIFT_JIS\"></HEAD>"
                          "<BODY></BODY>"),
              ReadBytes(PagePath()));
    EXPECT_EQ(before + 1, fake->m_log->Matching(L"IWebBrowser2.Navigate2 ").size());
    EXPECT_EQ(nullptr, list.GetSite());
    // Nothing shown: a second clear does nothing.
    DeleteFileW(PagePath().c_str());
    // With the file deleted, any render would bring it back, so its absence proves that nothing
    // was built. The next checks use the same sign.
    list.SendMessage(WM_APP_CLEARITEMS);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(PagePath().c_str()));

    // A hidden list keeps the pointers and builds on the next refresh of that site only.
    list.ShowWindow(SW_HIDE);
    Show(&site, 2);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(PagePath().c_str()));
    // Showing the window writes no file at this point, as no posted message is run before the
    // refreshes below. The one for another site is ignored and the one for the shown site writes
    // the page.
    list.ShowWindow(SW_SHOW);
    CFeedSite other = MakeSite(L"o", L"Other");
    list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&other);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(PagePath().c_str()));
    list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
    // Five, not two: Show adds to the three items from the start of the test, and the record
    // points to the same vector.
    EXPECT_EQ(5u, CountOf(Page(), L"<div class=\"item_block\">"));
}

// The page's calls on items of a real store, through the frame that saves it.
TEST_F(ItemListBro, MarkingAndOpeningReachTheStoreTheSiteAndTheTree)
{
    ASSERT_NE(nullptr, Open());
    CFeedSite store = MakeSite(L"st", L"Store");
    // The times fall from row to row, so after the newest-first sort the list's indexes are the
    // rows of this table: 0 new, 1 unread, 2 the script link, 3 read. The store keeps the same
    // order, which lets a list index be used on ReadStore as well.
    ASSERT_TRUE(WriteStore(temp.Path(), store,
                           { { L"new", L"http://example.invalid/new", CFeedItem::StateNew, 5, 1700000300, L"" },
                             { L"unread", L"http://example.invalid/unread", CFeedItem::StateUnread, 5, 1700000200, L"" },
                             { L"script", L"javascript:alert(1)", CFeedItem::StateUnread, 5, 1700000100, L"" },
                             { L"read", L"http://example.invalid/read", CFeedItem::StateRead, 5, 1700000050, L"" } }));
    frame.Select(&store);
    ASSERT_EQ(4u, list.GetList().size());
    EXPECT_EQ(L"new", std::wstring(list.GetList()[0]->GetTitle()));

    // Hover marks read: store, site state and count, tree.
    list.SendMessage(WM_APP_CHANGEVECSTATE, 0, 0);
    // Read back from the store, so the mark went further than the list's memory. Three items were
    // not yet read; the two that are left keep the site unread.
    EXPECT_EQ(CFeedItem::StateRead, ReadStore(temp.Path(), store)[0].GetState());
    EXPECT_EQ(CFeedSite::StateUnread, store.GetState());
    EXPECT_EQ(2, store.GetUnreadCount());
    EXPECT_EQ(1u, frame.tree.Count(WM_APP_REDRAWSITE));
    // Refused: read already, out of the list, while updating.
    const size_t saves = frame.frame.Count(WM_APP_SAVEITEMS);
    for (WPARAM index : { (WPARAM)0, (WPARAM)3, (WPARAM)4, (WPARAM)-1, (WPARAM)INT_MAX })
        list.SendMessage(WM_APP_CHANGEVECSTATE, index, 0);
    frame.updating = TRUE;
    list.SendMessage(WM_APP_CHANGEVECSTATE, 1, 0);
    EXPECT_EQ(CFeedItem::StateUnread, list.GetList()[1]->GetState());
    EXPECT_EQ(saves, frame.frame.Count(WM_APP_SAVEITEMS));
    frame.updating = FALSE;

    // Opening: "desc" off opens web links only.
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 2, 0);
    EXPECT_TRUE(frame.opened.empty());
    EXPECT_EQ(CFeedItem::StateUnread, list.GetList()[2]->GetState());
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 1, 0);
    ASSERT_EQ(1u, frame.opened.size());
    EXPECT_EQ(L"http://example.invalid/unread", frame.opened[0]);
    EXPECT_EQ(CFeedItem::StateRead, ReadStore(temp.Path(), store)[1].GetState());
    EXPECT_EQ(1, store.GetUnreadCount());
    EXPECT_EQ(2u, frame.tree.Count(WM_APP_REDRAWSITE));
    // "desc" on: the browser pane gets the item, even the script-linked one.
    frame.desc = TRUE;
    // With the pane on, the link's scheme no longer decides: the item is sent and marked and,
    // being the last unread one, turns the site read.
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 2, 0);
    ASSERT_NE(nullptr, frame.browser.Last(WM_APP_OPENITEM));
    EXPECT_EQ(L"script", frame.browser.Last(WM_APP_OPENITEM)->text);
    EXPECT_EQ(0, store.GetUnreadCount());
    EXPECT_EQ(CFeedSite::StateRead, store.GetState());
    // During an update an opened item is read in memory; store and site stay.
    frame.desc = FALSE;
    // Set back in memory only, so there is an item to mark while the update runs. The store and
    // the site's state are left as they were, which the checks after the call depend on.
    list.GetList()[0]->SetState(CFeedItem::StateUnread);
    frame.updating = TRUE;
    const size_t savesNow = frame.frame.Count(WM_APP_SAVEITEMS);
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 0, 0);
    EXPECT_EQ(CFeedItem::StateRead, list.GetList()[0]->GetState());
    EXPECT_EQ(savesNow, frame.frame.Count(WM_APP_SAVEITEMS));
    EXPECT_EQ(CFeedSite::StateRead, store.GetState());
    frame.updating = FALSE;

    // The site's own page: web addresses only.
    list.SendMessage(WM_APP_SHOWSITETOPPAGE);
    // Two addresses have been opened so far, by the unread item and by the open during the update;
    // the call made before the site is given its web address adds none.
    EXPECT_EQ(2u, frame.opened.size());
    store.SetLink(L"http://example.invalid/site");
    list.SendMessage(WM_APP_SHOWSITETOPPAGE);
    ASSERT_EQ(3u, frame.opened.size());
    EXPECT_EQ(L"http://example.invalid/site", frame.opened[2]);
}

// The frame frees the items of the last selection when it selects another site: a hidden list
// lets go of their pointers at once. The page it showed was built from the old items, so its rows'
// numbers would name other items of the new list: until the list shows again it shows an empty
// page and follows no row of the old one; shown again, it builds the new list's page.
TEST_F(ItemListBro, AHiddenListShowsNoRowsOfItemsTheFrameReplaced)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    // The newest navigation tells what the control was last asked to show. An empty log gives an
    // empty string, in which no search succeeds, so the checks for the blank page cannot pass by
    // accident.
    auto lastNavigation = [&] {
        const auto entries = fake->m_log->Matching(L"IWebBrowser2.Navigate2 ");
        return entries.empty() ? std::wstring() : entries.back();
    };
    CFeedSite first = MakeSite(L"first", L"First");
    CFeedSite second = MakeSite(L"second", L"Second");
    ASSERT_TRUE(WriteStore(temp.Path(), first,
                           { { L"a1", L"http://example.invalid/a1", CFeedItem::StateUnread, 5, 1700000300, L"" },
                             { L"a2", L"http://example.invalid/a2", CFeedItem::StateUnread, 5, 1700000200, L"" },
                             { L"a3", L"http://example.invalid/a3", CFeedItem::StateUnread, 5, 1700000100, L"" } }));
    ASSERT_TRUE(WriteStore(temp.Path(), second,
                           { { L"b1", L"http://example.invalid/b1", CFeedItem::StateUnread, 5, 1700000300, L"" },
                             { L"b2", L"http://example.invalid/b2", CFeedItem::StateUnread, 5, 1700000200, L"" } }));
    // Three rows here, two in the site selected next: row 1 is a2 now and would be b2 in the new
    // list, which is the mix-up the calls further down look for.
    frame.Select(&first);
    ASSERT_EQ(3u, list.GetList().size());
    ASSERT_NE(std::wstring::npos, Page().find(L"a2"));
    list.ShowWindow(SW_HIDE);
    // Selecting frees the first site's items while the list is hidden, so the list must hold the
    // second site's pointers as soon as this call returns.
    frame.Select(&second);
    const std::vector<CFeedItem*>& items = frame.selected.GetItems();
    ASSERT_EQ(2u, items.size());
    ASSERT_EQ(2u, list.GetList().size());
    for (CFeedItem* pItem : list.GetList())
        EXPECT_NE(items.end(), std::find(items.begin(), items.end(), pItem)) << "a pointer into the freed items";
    EXPECT_EQ(0u, lastNavigation().find(L"IWebBrowser2.Navigate2 about:blank")) << "the old list's page stays";

    // Calls that the old page's rows make reach no item of the new list.
    frame.desc = FALSE;
    // Hover, open and page change as the old page would send them, followed by a row link. That
    // link is a file name in the page's folder whose last part is the row number, and it goes
    // through the navigation filter.
    list.SendMessage(WM_APP_CHANGEVECSTATE, 1, 0);
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 0, 0);
    list.SendMessage(WM_APP_CHANGEPAGE, 1, 0);
    CComVariant row((temp.Path() + L"\\1").c_str());
    VARIANT_BOOL cancel = VARIANT_FALSE;
    list.OnBeforeNavigate2(list.GetWebBrowser(), &row, NULL, NULL, NULL, NULL, &cancel);
    // Both stores are read back, so neither a mark on the new items nor one saved for the old site
    // goes unnoticed.
    EXPECT_EQ(CFeedItem::StateUnread, ReadStore(temp.Path(), second)[1].GetState());
    EXPECT_EQ(CFeedItem::StateUnread, ReadStore(temp.Path(), second)[0].GetState());
    EXPECT_EQ(CFeedItem::StateUnread, ReadStore(temp.Path(), first)[1].GetState());
    EXPECT_TRUE(frame.opened.empty());
    EXPECT_EQ(0u, lastNavigation().find(L"IWebBrowser2.Navigate2 about:blank"));

    // Shown again: the new list's page, whose rows are followed.
    list.ShowWindow(SW_SHOW);
    EXPECT_TRUE(testkit::PumpUntil([&] { return lastNavigation().find(PagePath()) != std::wstring::npos; }));
    EXPECT_NE(std::wstring::npos, Page().find(L"b2"));
    EXPECT_EQ(std::wstring::npos, Page().find(L"a2"));
    list.SendMessage(WM_APP_CHANGEVECSTATE, 1, 0);
    EXPECT_EQ(CFeedItem::StateRead, ReadStore(temp.Path(), second)[1].GetState());

    // The frame itself hidden (in the notification area, another tab of the shell): an update
    // of the shown site while it is away is built when it comes back.
    host.ShowWindow(SW_HIDE);
    // The list window was not hidden itself; it is the hidden parent that takes it off the screen.
    // The title changes through the frame's own item, and the refresh may not build a page yet.
    items[0]->SetTitle(L"b1 renamed");
    list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)frame.selected.GetSite());
    EXPECT_EQ(0u, lastNavigation().find(L"IWebBrowser2.Navigate2 about:blank"));
    list.SendMessage(WM_APP_CHANGEVECSTATE, 0, 0);
    EXPECT_EQ(CFeedItem::StateUnread, ReadStore(temp.Path(), second)[0].GetState());
    host.ShowWindow(SW_SHOW);
    EXPECT_TRUE(testkit::PumpUntil([&] { return lastNavigation().find(PagePath()) != std::wstring::npos; }));
    EXPECT_NE(std::wstring::npos, Page().find(L"b1 renamed"));

    // A selection without items leaves the list with none.
    SiteItemsRef none = { &second, nullptr };
    // A record may name a site and carry no items. The list must then be empty and not keep the
    // pointers it was given before; the hover on index 0 finds nothing to mark.
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&none);
    EXPECT_TRUE(list.GetList().empty());
    list.SendMessage(WM_APP_CHANGEVECSTATE, 0, 0);
    EXPECT_EQ(CFeedItem::StateUnread, ReadStore(temp.Path(), second)[0].GetState());
}

// Update workers write records back while the views read them: the list reads the selected
// record only through the frame's guarded copy.
TEST_F(ItemListBro, ReadsOfTheSelectedRecordGoThroughTheFramesCopy)
{
    ASSERT_NE(nullptr, Open());
    site.SetLink(L"http://example.invalid/site");
    Show(&site, 2);
    // The frame counts the copies it makes. The test asks for a rise at each step and not for a
    // number, so the list may read as often as it needs, as long as it goes through the frame.
    EXPECT_GT(frame.copies, 0) << "the page";
    EXPECT_NE(std::wstring::npos, Page().find(L"Site"));
    int before = frame.copies;
    list.SendMessage(WM_APP_SHOWSITETOPPAGE);
    EXPECT_GT(frame.copies, before) << "the site's own page";
    ASSERT_EQ(1u, frame.opened.size());
    before = frame.copies;
    frame.desc = TRUE;
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 0, 0);
    EXPECT_GT(frame.copies, before) << "an item opened with its site";
    EXPECT_NE(nullptr, frame.browser.Last(WM_APP_OPENITEM));
}

// Showing an item waits for a new tab's control while the thread's messages run; an update may
// reload the list meanwhile. The item marked read afterwards is the one the list now holds.
TEST_F(ItemListBro, AListReloadedWhileAnItemOpensMarksTheItemItNowHolds)
{
    ASSERT_NE(nullptr, Open());
    Show(&site, 3);
    frame.desc = TRUE;
    std::vector<std::unique_ptr<CFeedItem>> before;
    // The pane's handler runs inside the list's own send, in the middle of its open. It replaces
    // each item by a copy and refreshes the list, so when it returns, the pointer the list started
    // with is out of date, while index 1 still names the same article.
    frame.browser.handler = [&](UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg != WM_APP_OPENITEM)
            return 0;
        // The old items stay alive here only so that a write through a kept pointer shows.
        for (size_t i = 0; i < pointers.size(); ++i) {
            // The old item moves to "before" and a copy takes its place; the copy is made from the
            // moved item, since owned[i] is empty after the move.
            before.push_back(std::move(owned[i]));
            owned[i] = std::make_unique<CFeedItem>(*before.back());
            pointers[i] = owned[i].get();
        }
        list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
        return 0;
    };
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 1, 0);
    // The handler captures locals of this test and the frame outlives them, so it is taken off
    // before the test returns.
    frame.browser.handler = nullptr;
    ASSERT_EQ(1u, frame.browser.Count(WM_APP_OPENITEM));
    ASSERT_EQ(3u, before.size());
    EXPECT_EQ(CFeedItem::StateUnread, before[1]->GetState()) << "an item the list no longer holds was written";
    ASSERT_EQ(3u, list.GetList().size());
    EXPECT_EQ(pointers[1], list.GetList()[1]);
    EXPECT_EQ(CFeedItem::StateRead, list.GetList()[1]->GetState());
    EXPECT_EQ(CFeedItem::StateUnread, list.GetList()[0]->GetState());
}

// A page file that cannot be written (a full disk, a scanner holding it) still holds the list of
// the site shown before, whose rows would open that site's items: the view shows an empty page.
TEST_F(ItemListBro, APageThatCannotBeWrittenShowsAnEmptyPageNotTheOldOne)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    Show(&site, 2);
    ASSERT_NE(std::wstring::npos, Page().find(L"item 1"));
    auto lastNavigation = [&] {
        const auto entries = fake->m_log->Matching(L"IWebBrowser2.Navigate2 ");
        return entries.empty() ? std::wstring() : entries.back();
    };
    EXPECT_NE(std::wstring::npos, lastNavigation().find(PagePath()));
    // Share mode 0 shuts out every other open, so the list cannot write its page file while this
    // handle lives.
    HANDLE held = CreateFileW(PagePath().c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    CFeedSite other = MakeSite(L"o", L"Other");
    SiteItemsRef otherRef = { &other, &pointers };
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&otherRef);
    EXPECT_EQ(0u, lastNavigation().find(L"IWebBrowser2.Navigate2 about:blank"));
    CloseHandle(held);
    // Written again: the page is shown again.
    list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&other);
    EXPECT_NE(std::wstring::npos, lastNavigation().find(PagePath()));
    EXPECT_NE(std::wstring::npos, Page().find(L"Other"));
}

TEST_F(ItemListBro, NavigationFilterAndKeys)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    Show(&site, 5);
    CComPtr<IDispatch> self;
    list.GetWebBrowser()->QueryInterface(IID_IDispatch, (void**)&self);
    // A second browser object takes the part of a frame inside the page. The event's first
    // argument says who navigates, and the result depends on it: a web address from the list's own
    // browser is cancelled and opened outside, one from the inner browser is cancelled and goes
    // nowhere.
    CComPtr<IWebBrowser2> frameBrowser = testkit::CFakeWebBrowser::Create();
    CComPtr<IDispatch> inner;
    frameBrowser->QueryInterface(IID_IDispatch, (void**)&inner);
    const std::wstring folder = temp.Path();
    struct Case
    {
        std::wstring url;
        bool topLevel;
        bool cancelled;
        const wchar_t* opened;  // what reaches OpenUrl, or NULL
    } cases[] = {
        { L"http://web.test/a", true, true, L"http://web.test/a" },
        { L"https://web.test/b", true, true, L"https://web.test/b" },
        { L"javascript:alert(1)", true, true, nullptr },
        { L"mailto:a@b.test", true, true, nullptr },
        { L"about:blank", true, false, nullptr },
        // Only the list's own page and the blank page load where the list's scripts run.
        { L"http://web.test/?next=file://c:/x.html", true, true, L"http://web.test/?next=file://c:/x.html" },
        { L"javascript:'file://'", true, true, nullptr },
        { L"res://file://x.dll/page.html", true, true, nullptr },
        { L"file:///c:/x.html", true, true, nullptr },
        { L"file:///c:/x.html", false, true, nullptr },
        { L"http://web.test/frame", false, true, nullptr },
        { L"c:\\other\\page.html", true, true, nullptr },
        { folder + L"\\3", true, true, L"http://example.invalid/3" },   // item 3 of the sorted list
        { folder + L"\\99", true, true, nullptr },
        { folder + L"\\abc", true, true, nullptr },
        { folder + L"\\", true, true, nullptr },
        { PagePath(), true, false, nullptr },
        { L"file:///" + PagePath(), true, false, nullptr },
    };
    for (const Case& c : cases) {
        frame.opened.clear();
        CComVariant url(c.url.c_str());
        VARIANT_BOOL cancel = VARIANT_FALSE;
        list.OnBeforeNavigate2(c.topLevel ? self.p : inner.p, &url, NULL, NULL, NULL, NULL, &cancel);
        EXPECT_EQ(c.cancelled, cancel == VARIANT_TRUE) << c.url.c_str();
        if (c.opened == nullptr) {
            EXPECT_TRUE(frame.opened.empty()) << c.url.c_str();
        } else {
            ASSERT_EQ(1u, frame.opened.size()) << c.url.c_str();
            EXPECT_EQ(c.opened, frame.opened[0]) << c.url.c_str();
        }
    }

    // A window the page asks for by script is refused before the control would open one.
    frame.opened.clear();
    // The log has no NewWindow3 event, so the refusal came before the control raised it; the
    // handler for that event is then called directly to show that it refuses as well.
    fake->OpenWindow(L"http://pop.test/", L"_blank");
    EXPECT_TRUE(fake->m_log->Matching(L"event:NewWindow3").empty());
    EXPECT_TRUE(frame.opened.empty());
    VARIANT_BOOL refused = VARIANT_FALSE;
    CComBSTR context(L"http://web.test/"), target(L"http://pop.test/");
    list.OnNewWindow3(NULL, &refused, 0x2, context, target);
    EXPECT_EQ(VARIANT_TRUE, refused);

    // Keys in the page: every key-down and only Escape of the key-ups go to the control.
    const HWND doc = list.GetDocumentWindow();
    ASSERT_NE(nullptr, doc);
    const size_t before = fake->m_log->Matching(L"IOleInPlaceActiveObject.TranslateAccelerator").size();
    SendMessageW(doc, WM_KEYDOWN, 'A', 0);
    SendMessageW(doc, WM_KEYUP, 'A', 0);
    SendMessageW(doc, WM_KEYUP, VK_ESCAPE, 0);
    const auto calls = fake->m_log->Matching(L"IOleInPlaceActiveObject.TranslateAccelerator");
    // Three keys are sent and two arrive: "256 65" is the key-down of A, "257 27" the key-up of
    // Escape. The key-up of A is not passed on.
    ASSERT_EQ(before + 2, calls.size());
    EXPECT_EQ(L"IOleInPlaceActiveObject.TranslateAccelerator 256 65", calls[before]);
    EXPECT_EQ(L"IOleInPlaceActiveObject.TranslateAccelerator 257 27", calls[before + 1]);
}

// ---------------------------------------------------------------------------- feed text on the page

// What a page may run: the template's own scripts and handlers. Scans a page (and, recursively,
// the descriptions its blocks put into place) and reports every other script, handler, bad address
// or literal that does not parse.
struct PageCheck
{
    // Every fault is kept as text with what caused it, so one run over many inputs names them all.
    // The script count takes in elements of the page and of its descriptions alike.
    std::vector<std::wstring> faults;
    int scripts = 0;

    static std::wstring Lower(std::wstring s)
    {
        // Replaces characters one for one, so an offset in the lowered copy is good in the
        // original too; Check depends on that.
        for (wchar_t& c : s)
            c = towlower(c);
        return s;
    }
    static bool WebAddress(const std::wstring& v)
    {
        // Both tests are for a prefix: a backward search from 0 can match at the start alone. A
        // leading space, a control character or a web address further along does not count.
        const std::wstring l = Lower(v);
        return l.rfind(L"http://", 0) == 0 || l.rfind(L"https://", 0) == 0;
    }
    // Reads a script literal's inside up to its closing quote; false when it does not end there.
    static bool ReadLiteral(const std::wstring& s, size_t& i, std::wstring* value)
    {
        // On entry i is just past the opening quote, on success it is on the closing one, and the
        // value is added to, not cleared. Escapes are undone on the way: \x3C comes out as an
        // opening angle bracket.
        for (; i < s.size(); ++i) {
            const wchar_t c = s[i];
            if (c == L'"')
                return true;
            // Script counts these four as line ends. A raw carriage return or line feed breaks a
            // quoted literal, and in older editions of the language the two Unicode separators do
            // so as well.
            if (c == L'\r' || c == L'\n' || c == 0x2028 || c == 0x2029)
                return false;
            if (c == L'\\') {
                if (++i >= s.size())
                    return false;
                const wchar_t e = s[i];
                if (e == L'u') {
                    *value += (wchar_t)wcstol(s.substr(i + 1, 4).c_str(), nullptr, 16);
                    // Moves to the last of the four digits; the loop's own step goes past it. The
                    // \x form does the same over two.
                    i += 4;
                } else if (e == L'x') {
                    *value += (wchar_t)wcstol(s.substr(i + 1, 2).c_str(), nullptr, 16);
                    i += 2;
                } else {
                    *value += e;
                }
                continue;
            }
            *value += c;
        }
        return false;
    }
    // Walks from one opening bracket to the next. With page true the text is the whole file, and
    // the template's script, style, meta and listed handlers are allowed; with page false it is a
    // description taken out of a literal, where none of them is.
    void Check(const std::wstring& html, bool page)
    {
        const std::wstring lower = Lower(html);
        size_t i = 0;
        while ((i = html.find(L'<', i)) != std::wstring::npos) {
            size_t j = i + 1;
            if (j < html.size() && html[j] == L'/')
                ++j;
            size_t k = j;
            // A slash ends the name as a space does, so "svg/onload=x" is read as svg with an
            // attribute.
            while (k < html.size() && !iswspace(html[k]) && html[k] != L'/' && html[k] != L'>')
                ++k;
            const std::wstring name = Lower(html.substr(j, k - j));
            // The tag's end, quotes honoured.
            size_t end = k;
            wchar_t q = 0;
            // A quote opens a value only right after an equals sign, so a stray one in the tag
            // does not hide its end; inside a value a closing bracket does not end the tag.
            // Without a closing bracket the tag runs to the end of the text.
            for (; end < html.size(); ++end) {
                if (q) {
                    if (html[end] == q)
                        q = 0;
                } else if ((html[end] == L'"' || html[end] == L'\'') && html[end - 1] == L'=') {
                    q = html[end];
                } else if (html[end] == L'>') {
                    break;
                }
            }
            const std::wstring tag = html.substr(i, end - i + 1);
            // The comparison is with the lowered name, so in a description an end tag in capitals
            // is reported too.
            if (!page && html[i + 1] == L'/' && tag != L"</" + name + L">")
                faults.push_back(L"end tag with more than its name: " + tag);
            if (!name.empty() && html[i + 1] != L'/') {
                if (name == L"script") {
                    ++scripts;
                    // The body is taken from the original by offsets found in the lowered copy.
                    // The scan then jumps to the end tag, because brackets inside a script are not
                    // markup.
                    const size_t close = lower.find(L"</script", end);
                    const std::wstring body = html.substr(end + 1, close - end - 1);
                    if (!page)
                        faults.push_back(L"script in a description: " + body);
                    const std::wstring head = L"elem";
                    const size_t lit = body.find(L".innerHTML = \"");
                    if (lit != std::wstring::npos) {
                        // 14 is the length of the searched text, from the dot to the opening
                        // quote, so the position is that of the literal's first character.
                        size_t at = lit + 14;
                        // A literal holds no angle bracket at all: it can spell neither an end
                        // tag nor a comment opener.
                        if (body.find(L'<', lit) != std::wstring::npos)
                            faults.push_back(L"angle bracket in a literal: " + body);
                        std::wstring value;
                        // After the literal nothing but the closing quote and a semicolon may be
                        // left before the script ends. When that holds, the decoded value is
                        // checked as a description, the way the browser will see it once it is
                        // assigned.
                        if (!ReadLiteral(body, at, &value) || body.substr(at) != L"\";")
                            faults.push_back(L"literal does not parse: " + body);
                        else
                            Check(value, false);
                    }
                    i = close;
                    continue;
                }
                // The template itself has meta and style elements, so those two pass in the page;
                // in a description they are faults like the rest.
                for (const wchar_t* bad : { L"iframe", L"frame", L"object", L"embed", L"applet", L"meta", L"link",
                                            L"base", L"style" })
                    if (name == bad && !(page && (name == L"meta" || name == L"style")))
                        faults.push_back(L"element: " + tag);
                if (!page) {
                    // Elements whose content is raw text, data or another document.
                    for (const wchar_t* raw : { L"xml", L"textarea", L"title", L"xmp", L"plaintext", L"noscript",
                                                L"comment", L"svg", L"math", L"listing", L"noembed", L"noframes",
                                                L"form", L"input", L"button", L"marquee", L"frameset" })
                        if (name == raw)
                            faults.push_back(L"raw-text or foreign element: " + tag);
                    if (name.find(L':') != std::wstring::npos)
                        faults.push_back(L"namespaced element: " + tag);
                    // Every attribute is rewritten: no backtick or stray quote survives inside a tag.
                    if (tag.find(L'`') != std::wstring::npos || tag.find(L'\'') != std::wstring::npos)
                        faults.push_back(L"quote character in a tag: " + tag);
                }
                // Attributes.
                size_t a = k;
                // Attributes are read from the end of the name. Spaces and slashes both separate
                // them, which finds a handler behind a slash as well as one behind a space.
                while (a < end) {
                    while (a < end && (iswspace(html[a]) || html[a] == L'/'))
                        ++a;
                    size_t b = a;
                    while (b < end && !iswspace(html[b]) && html[b] != L'=' && html[b] != L'>')
                        ++b;
                    const std::wstring attr = Lower(html.substr(a, b - a));
                    std::wstring value;
                    if (b < end && html[b] == L'=') {
                        ++b;
                        if (html[b] == L'"' || html[b] == L'\'') {
                            const wchar_t qq = html[b];
                            const size_t e = html.find(qq, b + 1);
                            value = html.substr(b + 1, e - b - 1);
                            b = e + 1;
                        } else {
                            const size_t s = b;
                            while (b < end && !iswspace(html[b]))
                                ++b;
                            value = html.substr(s, b - s);
                        }
                    }
                    // A character that makes no name is stepped over, since a loop that stayed on
                    // it would not end.
                    if (attr.empty()) {
                        a = b + 1;
                        continue;
                    }
                    // Handlers pass only in the page, and only when the value begins with one of
                    // the template's calls. A title that broke out of its attribute would bring a
                    // handler that begins otherwise.
                    if (attr.rfind(L"on", 0) == 0) {
                        static const wchar_t* const allowed[] = { L"focusRowT(this,", L"window.external.",
                                                                  L"blurRowT(this);", L"setScrollTimer('item_description_",
                                                                  L"hidePreview(this);", L"selectSortIndex(this);",
                                                                  L"selectImageSize(this);" };
                        bool ok = false;
                        for (const wchar_t* p : allowed)
                            ok = ok || (page && value.rfind(p, 0) == 0);
                        if (!ok)
                            faults.push_back(L"handler: " + tag);
                    }
                    // An empty address is a fault too: such an attribute has to be gone or hold a
                    // web address.
                    if ((attr == L"href" || attr == L"src" || attr == L"background" || attr == L"action" ||
                         attr == L"lowsrc" || attr == L"dynsrc") &&
                        !WebAddress(value))
                        faults.push_back(L"address: " + tag);
                    // An id or name from a feed could take the place of names the page's script
                    // uses, such as elem0; data attributes and names with a colon can bind or
                    // import other content.
                    if (!page && (attr == L"style" || attr == L"id" || attr == L"name" ||
                                  attr.rfind(L"data", 0) == 0 || attr.find(L':') != std::wstring::npos))
                        faults.push_back(L"attribute: " + tag);
                    if (attr == L"style" && !page) {
                        const std::wstring l = Lower(value);
                        if (l.find(L"expression") != std::wstring::npos || l.find(L"url(") != std::wstring::npos)
                            faults.push_back(L"style: " + tag);
                    }
                    a = b;
                }
            }
            i = end == std::wstring::npos ? html.size() : end + 1;
        }
    }
};

TEST_F(ItemListBro, FeedTextStaysInertAndOrdinaryTextIsUnchanged)
{
    ASSERT_NE(nullptr, Open());
    site.SetTitle(L"Site </TITLE><SCRIPT>alert(1)</SCRIPT>");
    site.SetLink(L"javascript:alert(2)");
    site.SetDescription(L"<b onmouseover=\"x()\">d</b><SCRIPT>alert(3)</SCRIPT><iframe src=\"http://x.test\"></iframe>"
                        L"<img src=\"x\" onerror=\"alert(4)\"><a href=\"//evil.test/\">l</a>");
    site.SetImageUrl(L"javascript:alert(5)");
    const std::vector<std::wstring> hostile = {
        L"</SCRIPT><img src=x onerror=alert(1)>",
        L"<ScRiPt>alert(1)</sCrIpT>",
        L"<img src=\"javascript:alert(1)\"><a href=\"vbscript:x\">v</a><a href=\"data:text/html,x\">d</a>",
        L"<a href=\"//evil.test/\">s</a><a href=\"http://fine.test/\" onclick=\"x()\">f</a>",
        L"ends with a backslash \\",
        L"quote \" and \u2028 separator \u2029 and \r\n line",
        L"<div style=\"width:expression(alert(1))\">e</div><div style=\"background:url(javascript:x)\">u</div>",
        L"<style>body{background:url(javascript:x)}</style><object data=\"http://x.test\"></object><embed src=\"x\">",
        L"<!--[if IE]><script>alert(1)</script><![endif]--><img src=x onerror=alert(1)//",
        L"$ITEMDESCRIPTIONBLOCK_ESC$ \" onmouseover=\"alert(1)",
        // An attribute value that spells the end of the page's script, then live markup.
        L"<a title=\"x</script><img src=x onerror=alert(1)>\">x</a>",
        // Backtick-quoted values, which some engines read as quotes.
        L"<a title=`a`onmouseover=alert(1)>x</a><img alt=\"``onerror=alert(1)\" src=\"http://ok.test/i\">",
        // A data island bound into markup.
        L"<xml id=\"x\"><a><b>&lt;img src=x onerror=alert(1)&gt;</b></a></xml>"
        L"<span datasrc=\"#x\" datafld=\"b\" dataformatas=\"html\"></span>",
        L"<XML ID=I><X><C><![CDATA[<IMG SRC=\"javas]]><![CDATA[cript:alert(1);\">]]></C></X></xml>"
        L"<SPAN DATASRC=#I DATAFLD=C DATAFORMATAS=HTML></SPAN>",
        // The classic filter-evasion forms.
        L"<IMG SRC=JaVaScRiPt:alert(1)><IMG SRC=`javascript:alert(1)`>",
        L"<IMG SRC=&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)>",
        L"<IMG SRC=&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116&#0000058alert(1)>",
        L"<IMG SRC=&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)>",
        L"<IMG SRC=\"jav\tascript:alert(1);\"><IMG SRC=\"jav&#x09;ascript:alert(1);\"><IMG SRC=\"jav&#x0A;ascript:x\">",
        L"<IMG SRC=\" &#14;  javascript:alert(1);\"><a href=\"\x01javascript:alert(1)\">c</a>",
        L"<a href=\"javascript&colon;alert(1)\">c</a><a href=\"&#104;ttp&#58;//ok.test/\">fine</a>",
        L"<SCRIPT/XSS SRC=\"http://x.test/xss.js\"></SCRIPT><SCRIPT SRC=http://x.test/xss.js?< B >",
        L"<BODY onload!#$%&()*~+-_.,:;?@[/|\\]^`=alert(1)><<SCRIPT>alert(1);//<</SCRIPT>",
        L"<IMG \"\"\"><SCRIPT>alert(1)</SCRIPT>\">",
        L"<IMG DYNSRC=\"javascript:alert(1)\"><IMG LOWSRC=\"javascript:alert(1)\"><BGSOUND SRC=\"javascript:x\">",
        L"<STYLE>@import'javascript:alert(1)';</STYLE><IMG STYLE=\"xss:expr/*XSS*/ession(alert(1))\">",
        L"<META HTTP-EQUIV=\"refresh\" CONTENT=\"0;url=javascript:alert(1);\"><BASE HREF=\"javascript:alert(1);//\">",
        L"<TABLE BACKGROUND=\"javascript:alert(1)\"><TD BACKGROUND=\"javascript:x\">t</TD></TABLE>",
        L"<DIV STYLE=\"background-image: url(&#1;javascript:alert(1))\">d</DIV><XSS STYLE=\"behavior: url(x.htc);\">",
        L"<OBJECT TYPE=\"text/x-scriptlet\" DATA=\"http://x.test/s.html\"></OBJECT><EMBED SRC=\"data:image/svg+xml;base64,AA\">",
        L"<!--[if gte IE 4]><SCRIPT>alert(1);</SCRIPT><![endif]--><![if !IE]><p>x</p><![endif]>",
        L"<HTML xmlns:xss><?import namespace=\"xss\" implementation=\"http://x.test/xss.htc\"><xss:xss>X</xss:xss></HTML>",
        L"<svg/onload=alert(1)><math><a xlink:href=javascript:alert(1)>m</a></math>",
        L"<textarea><script>alert(1)</script></textarea><title><img src=x onerror=alert(1)></title>",
        L"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        L"<comment><img src=x onerror=alert(1)></comment><xmp><img src=x onerror=alert(1)></xmp>",
        L"<a href=\"http://ok.test/\" id=\"elem0\" name=\"x\">clobber</a><form action=\"javascript:x\"><input "
        L"onfocus=alert(1) autofocus></form>",
        L"<a href=\"http://ok.test/\" title=\"x\" / onmouseover=alert(1)>s</a></a onmouseover=alert(1)>",
        L"<img src=\"http://ok.test/i\"\fonerror=alert(1)>",
        L"<plaintext><img src=x onerror=alert(1)>",
        L"<img src=x onerror=alert(1)",
    };
    // Every string is used twice, as the title of item i and as the content of the item before it;
    // the modulo gives the last item the first string as content. Titles and contents take
    // different ways onto the page, so each string has to pass both.
    for (size_t i = 0; i < hostile.size(); ++i) {
        auto item = std::make_unique<CFeedItem>();
        item->SetTitle(hostile[i].c_str());
        item->SetContent(hostile[(i + 1) % hostile.size()].c_str());
        item->SetLink(L"javascript:alert(6)");
        item->SetState(CFeedItem::StateNew);
        pointers.push_back(item.get());
        owned.push_back(std::move(item));
    }
    ref.pSite = &site;
    ref.pItems = &pointers;
    // One page holds them all.
    option.SetPageRows((int)hostile.size());
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    const std::wstring page = Page();
    PageCheck check;
    check.Check(page, true);
    EXPECT_TRUE(check.faults.empty()) << (check.faults.empty() ? "" : CW2A(check.faults[0].c_str()).m_psz);
    for (size_t i = 1; i < check.faults.size(); ++i)
        ADD_FAILURE() << CW2A(check.faults[i].c_str()).m_psz;
    // The template's script and one per item block, no more.
    EXPECT_EQ(1 + (int)hostile.size(), check.scripts);

    // Ordinary markup comes through, rebuilt.
    owned.clear();
    pointers.clear();
    auto item = std::make_unique<CFeedItem>();
    item->SetTitle(L"Plain title & more");
    item->SetContent(L"<p class=\"a\">Hi <b>there</b> &amp; <a href=\"http://example.invalid/x\">x</a></p>"
                     L"<script>var a = 1;</script>\r\n<img src=\"https://example.invalid/i.png\">");
    item->SetState(CFeedItem::StateRead);
    pointers.push_back(item.get());
    owned.push_back(std::move(item));
    site.SetTitle(L"Site");
    site.SetDescription(L"<i>about</i> it");
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    const std::wstring plain = Page();
    // The literal, read as the page's script reads it: the markup rebuilt, the script gone.
    const std::wstring head = L"elem0.innerHTML = \"";
    const size_t at = plain.find(head);
    ASSERT_NE(std::wstring::npos, at);
    size_t from = at + head.size();
    std::wstring literal;
    ASSERT_TRUE(PageCheck::ReadLiteral(plain, from, &literal));
    // The script is dropped with its content, and the line break after it goes too, since the
    // script escape leaves out CR and LF.
    EXPECT_EQ(L"<p class=\"a\">Hi <b>there</b> &amp; <a href=\"http://example.invalid/x\">x</a></p>"
              L"<img src=\"https://example.invalid/i.png\">",
              literal);
    EXPECT_NE(std::wstring::npos, plain.find(L"title=\"Plain title &amp; more\">"));
    EXPECT_NE(std::wstring::npos, plain.find(L"<div><i>about</i> it</div>"));
    EXPECT_NE(std::wstring::npos, plain.find(L"<title>Site</title>"));
}

// For one input, the three columns give what the same text becomes as page text, inside a
// double-quoted attribute and inside a script literal. In the first two an existing entity is kept
// and a loose ampersand is escaped; in script every ampersand becomes \x26, so nothing is taken
// for an entity.
TEST(PageText, HelpersTable)
{
    const struct
    {
        // The attribute column also drops backticks, written plainly or as a numeric reference, so
        // "a&#96;b" becomes "ab". The script column doubles backslashes, spells the angle brackets
        // as \x3C and \x3E, writes the two Unicode separators as escapes and leaves out CR and LF.
        const wchar_t* in;
        const wchar_t* text;
        const wchar_t* attribute;
        const wchar_t* script;
    } cases[] = {
        { L"a < b > c", L"a &lt; b &gt; c", L"a &lt; b &gt; c", L"a \\x3C b \\x3E c" },
        { L"R&D &amp; &#39; &#x41; &copy; &", L"R&amp;D &amp; &#39; &#x41; &copy; &amp;",
          L"R&amp;D &amp; &#39; &#x41; &copy; &amp;", L"R\\x26D \\x26amp; \\x26#39; \\x26#x41; \\x26copy; \\x26" },
        { L"</script><!--`", L"&lt;/script&gt;&lt;!--`", L"&lt;/script&gt;&lt;!--", L"\\x3C/script\\x3E\\x3C!--`" },
        { L"a&#96;b&#x60;c&#X060;d`e", L"a&#96;b&#x60;c&#X060;d`e", L"abcde", L"a\\x26#96;b\\x26#x60;c\\x26#X060;d`e" },
        { L"say \"hi\" it's", L"say \"hi\" it's", L"say &quot;hi&quot; it's", L"say \\\"hi\\\" it's" },
        { L"back\\slash\\", L"back\\slash\\", L"back\\slash\\", L"back\\\\slash\\\\" },
        { L"l\u2028p\u2029\r\n", L"l\u2028p\u2029\r\n", L"l\u2028p\u2029\r\n", L"l\\u2028p\\u2029" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CString(c.text), EscapePageText(c.in)) << CW2A(c.in).m_psz;
        EXPECT_EQ(CString(c.attribute), EscapePageAttribute(c.in)) << CW2A(c.in).m_psz;
        EXPECT_EQ(CString(c.script), EscapeScriptString(c.in)) << CW2A(c.in).m_psz;
    }
    const struct
    {
        // What is expected of markup from a feed: values come out in double quotes, a script or
        // style element goes with its content, and a style attribute goes whatever it says. An
        // opening bracket that starts no finished tag, as in the row that begins with "x", is
        // turned into text.
        const wchar_t* in;
        const wchar_t* out;
    } clean[] = {
        { L"<p class=\"x\">a <b>b</b></p>", L"<p class=\"x\">a <b>b</b></p>" },
        { L"<script>x</script>", L"" },
        { L"<SCRIPT type=\"t\">x</Script >y", L"y" },
        { L"<img src=\"http://a.test/i\" onerror=\"x\" alt='y'>", L"<img src=\"http://a.test/i\" alt=\"y\">" },
        { L"<a href=\"JavaScript:x\" title=\"t\">l</a>", L"<a title=\"t\">l</a>" },
        { L"<a href=\"HTTPS://a.test/\">l</a>", L"<a href=\"HTTPS://a.test/\">l</a>" },
        { L"<iframe src=\"http://a.test\"></iframe>x", L"x" },
        { L"<style>p{}</style>y", L"y" },
        { L"<p style=\"color:red\">r</p>", L"<p>r</p>" },
        { L"<p style=\"w:expr/**/ession(x)\">r</p>", L"<p>r</p>" },
        { L"a <!-- c --> b", L"a  b" },
        { L"x < y and <img src=x onerror=y", L"x &lt; y and &lt;img src=x onerror=y" },
        { L"<img/onerror=x src=\"http://a.test/\">", L"<img src=\"http://a.test/\">" },
    };
    for (const auto& c : clean)
        EXPECT_EQ(CString(c.out), CleanPageHtml(c.in)) << CW2A(c.in).m_psz;
    EXPECT_EQ(CString(L"http://a"), WebAddressOrEmpty(L"http://a"));
    EXPECT_EQ(CString(), WebAddressOrEmpty(L"//a"));
    EXPECT_EQ(CString(), WebAddressOrEmpty(L"javascript:http://a"));
    EXPECT_EQ(CString(), WebAddressOrEmpty(L"java&#x0A;script:alert(1)"));
    EXPECT_EQ(CString(L"http://a/"), WebAddressOrEmpty(L" h&#x74;tp://a/"));
    // One pass: a value that spells a placeholder stays as it is.
    EXPECT_EQ(CString(L"[$B$][b]$"), FillPageTemplate(L"[$A$][$B$]$", { { L"$A$", L"$B$" }, { L"$B$", L"b" } }));
}

} // namespace

// ---------------------------------------------------------------------------- the stylesheet view

namespace {

// The bytes of a logged stream load ("IPersistStreamInit.Load <hex>").
std::string LoadedBytes(const std::wstring& entry)
{
    // The hex digits follow the last space of the entry, two for a byte: "EFBBBF" gives the three
    // bytes of the byte-order mark.
    const size_t space = entry.rfind(L' ');
    std::string bytes;
    for (size_t i = space + 1; i + 1 < entry.size(); i += 2)
        bytes += (char)std::stoi(std::string(entry.begin() + i, entry.begin() + i + 2), nullptr, 16);
    return bytes;
}

CComPtr<IXMLDOMDocument> XmlOf(const wchar_t* text)
{
    CComPtr<IXMLDOMDocument> doc;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // loadXML answers bad XML with a success code, S_FALSE, so the flag is asked as well. All
    // three failures come back as null.
    if (FAILED(CFeedDocument::Create(&doc)) || FAILED(doc->loadXML(CComBSTR(text), &loaded)) || !loaded)
        return nullptr;
    return doc;
}

// Whether this system's XML parser runs stylesheets at all.
bool CanTransform()
{
    // A small transformation is run for real, and its result must contain the text of the source:
    // a parser that reports success and returns nothing counts as unable.
    CComPtr<IXMLDOMDocument> xml = XmlOf(L"<a>x</a>");
    CComPtr<IXMLDOMDocument> xsl = XmlOf(
        L"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        L"<xsl:template match=\"/\"><b><xsl:value-of select=\"a\"/></b></xsl:template></xsl:stylesheet>");
    CComBSTR out;
    return xml && xsl && SUCCEEDED(xml->transformNode(xsl, &out)) && out.m_str != NULL && wcsstr(out, L"x") != NULL;
}

} // namespace

TEST_F(ItemListBro, StylesheetRendersTheDataIslandAsTextAndNeedsItExactlyNamed)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    CComPtr<IDispatch> document;
    ASSERT_EQ(S_OK, list.GetWebBrowser()->get_Document(&document));
    testkit::CFakeHtmlDocument* page = testkit::CFakeHtmlDocument::Of(document);
    ASSERT_NE(nullptr, page);
    // The island mixes text escaped in XML with CDATA, since both reach the stylesheet as plain
    // characters and both have to leave it as text.
    CComPtr<IXMLDOMDocument> island = XmlOf(
        L"<sitedata><title>Site &amp; &lt;script&gt;alert(1)&lt;/script&gt;</title><link>http://site.test/</link>"
        L"<releasedate>2025-01-02T03:04:05+00:00</releasedate><description><![CDATA[<img src=x onerror=alert(2)>]]></description>"
        L"<itemroot><item itemstate=\"new\"><title>First</title><description><![CDATA[<b>bold</b>]]></description>"
        L"<content><![CDATA[<script>alert(3)</script>]]></content></item>"
        L"<item itemstate=\"read\"><title>Second</title></item></itemroot></sitedata>");
    ASSERT_TRUE(island != nullptr);

    // A name in another case, or a value that is no XML document, leaves the page alone.
    const size_t before = fake->m_log->Matching(L"IPersistStreamInit.Load ").size();
    // The right document is under the wrong spelling and the right spelling holds a number, so a
    // lookup that ignored case could load the page and be caught.
    page->m_scriptValues = { { L"xmldocument", CComVariant(island.p) }, { L"XMLDocument", CComVariant(7) } };
    list.OnTransformDocument(NULL, NULL);
    EXPECT_EQ(before, fake->m_log->Matching(L"IPersistStreamInit.Load ").size());
    EXPECT_TRUE(fake->m_log->Contains(L"script.GetIDsOfNames XMLDocument"));

    // The checks above need no stylesheet and have run by now; what follows depends on the parser.
    if (!CanTransform())
        GTEST_SKIP() << "this system's XML parser runs no stylesheet";
    page->m_scriptValues = { { L"XMLDocument", CComVariant(island.p) } };
    list.OnTransformDocument(NULL, NULL);
    const auto loads = fake->m_log->Matching(L"IPersistStreamInit.Load ");
    ASSERT_EQ(before + 1, loads.size());
    const std::string bytes = LoadedBytes(loads.back());
    ASSERT_EQ(0u, bytes.find("\xEF\xBB\xBF")) << bytes;
    std::string lower(bytes);
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    // Every feed value is text: no feed element, handler or script survives as markup.
    EXPECT_EQ(std::string::npos, lower.find("<script")) << bytes;
    EXPECT_EQ(std::string::npos, lower.find("<img")) << bytes;
    EXPECT_EQ(std::string::npos, lower.find("<b>bold")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("First")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("Second")) << bytes;
    EXPECT_LT(bytes.find("First"), bytes.find("Second"));
    // The title held an escaped script tag. The parser turns it into characters and the output
    // escapes them again, once, so it shows as written.
    EXPECT_NE(std::string::npos, bytes.find("&lt;script&gt;alert(1)")) << bytes;
}

TEST(ItemListBroFragments, WellFormedCheckAsATable)
{
    CoInitialize(NULL);
    struct Case
    {
        // The row with an end tag followed by a start tag is one that wrapping would hide: put
        // inside one element, its tags balance. What comes out is two elements side by side, and
        // an XML document may have a single root.
        const wchar_t* text;
        bool wellFormed;
    } cases[] = {
        { L"", true },
        { L"plain text", true },
        { L"<b>bold</b> and <i>it</i>", true },
        { L"a &amp; b", true },
        { L"<b>open", false },
        { L"a & b", false },
        { L"</div><div>", false },  // two elements side by side
        { L"</div>", false },
        { L"<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///c:/windows/win.ini\">]><p>&e;</p>", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.wellFormed, CItemListBroWindow::IsWellFormedFragment(c.text)) << c.text;
    // Null is refused, while the empty string at the top of the table is well formed.
    EXPECT_FALSE(CItemListBroWindow::IsWellFormedFragment(NULL));
    CoUninitialize();
}
