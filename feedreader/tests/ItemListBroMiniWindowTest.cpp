// The compact HTML item list on the test kit's browser control: ten blocks a page in the frame's
// order, its pager, what the page's calls do to the items, its navigation filter, and feed text
// that must stay inert on the page.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlhost.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Dunsmere.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeWebBrowser.h"
#include "ItemListBroMiniWindow.h"
#include "ItemListTestKit.h"
#include "MessagePump.h"
#include "PluginResources.h"
#include "TempFolder.h"

using namespace itemlists;

namespace {

std::wstring Lower(std::wstring s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return (wchar_t)towlower(c); });
    return s;
}

class ItemListBroMini : public testing::Test
{
protected:
    ItemListBroMini() : frame(temp.Path()) { frame.tempFolder = temp.Path(); }
    void SetUp() override
    {
        CoInitialize(NULL);
        ASSERT_TRUE(AtlAxWinInit());
        // The script object's class is registered before any list is created and revoked by its
        // cookie in TearDown. The cookie starts at 0, so when SetUp stops before this step there
        // is nothing to revoke.
        ASSERT_EQ(S_OK, RegisterScriptObject(resources.Module(), &cookie));
        host.SetWindowPos(NULL, 0, 0, 400, 500, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    void TearDown() override
    {
        // The list's window goes first, then its parent; pending messages run while the class
        // object and COM are still there, and COM is closed last.
        if (list.IsWindow())
            list.DestroyWindow();
        host.DestroyWindow();
        testkit::PumpPending();
        if (cookie != 0)
            CoRevokeClassObject(cookie);
        CoUninitialize();
    }
    testkit::CFakeWebBrowser* Open()
    {
        list.SetFrame(&frame);
        list.SetOption(&option);
        list.Create(host, CRect(0, 0, 380, 480), NULL, WS_CHILD | WS_VISIBLE);
        return list.IsWindow() ? hook.Last() : nullptr;
    }
    std::wstring PagePath() const { return temp.Path() + L"\\listminitemp.html"; }
    std::wstring Page() const
    {
        std::string bytes;
        testkit::TempFolder::ReadFile(PagePath(), bytes);
        return PageText(bytes);
    }
    // The vector "owned" holds the item and "pointers" the raw pointer the list is given. Growing
    // either vector moves no item, so the returned pointer and those the list has stay valid.
    CFeedItem* Add(const std::wstring& title, const std::wstring& link, int state, __time64_t release)
    {
        auto item = std::make_unique<CFeedItem>();
        item->SetTitle(title.c_str());
        item->SetLink(link.c_str());
        item->SetState(state);
        item->SetReleaseDate(CTime(release));
        pointers.push_back(item.get());
        owned.push_back(std::move(item));
        return pointers.back();
    }
    // Item i is released i minutes after item 0, so the frame's order runs from oldest to newest.
    // Items are appended: a second call would add to those already there.
    void Show(int count)
    {
        for (int i = 0; i < count; ++i)
            Add(L"item " + std::to_wstring(i), L"http://example.invalid/" + std::to_wstring(i), CFeedItem::StateUnread,
                1700000000 + i * 60);
        ref.pSite = &site;
        ref.pItems = &pointers;
        list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    }
    // The first pager's texts in order, "[n]" for the current page.
    std::vector<std::wstring> PagerTexts() const
    {
        // The page has two pagers and the first is taken. Each span gives the text between its
        // opening and closing tags, and the search goes on 5 characters later, past the tag
        // opening just found. When no pager is found the result is empty, so the caller's
        // comparison fails.
        const std::wstring page = Page();
        const std::wstring open = L"<div class=\"pager\">";
        const size_t a = page.find(open);
        const size_t b = page.find(L"</div>", a);
        const std::wstring pager = a == std::wstring::npos || b == std::wstring::npos ? L"" : page.substr(a + open.size(), b - a - open.size());
        std::vector<std::wstring> texts;
        for (size_t at = pager.find(L"<span"); at != std::wstring::npos; at = pager.find(L"<span", at + 5)) {
            const size_t start = pager.find(L'>', at);
            const size_t end = pager.find(L"</span>", start);
            if (start == std::wstring::npos || end == std::wstring::npos)
                break;
            texts.push_back(pager.substr(start + 1, end - start - 1));
        }
        return texts;
    }

    PluginResources resources;
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder temp;
    TestListFrame frame;
    CPluginOption option;
    DWORD cookie = 0;
    SpyWindow host;
    CItemListBroMiniWindow list;
    CFeedSite site = MakeSite(L"s", L"Site");
    std::vector<std::unique_ptr<CFeedItem>> owned;
    std::vector<CFeedItem*> pointers;
    SiteItemsRef ref = { nullptr, nullptr };
};

TEST_F(ItemListBroMini, TenBlocksAPageInTheFramesOrderWithThePagerAndTheScriptObject)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    EXPECT_EQ(0x40004510, fake->DownloadFlags());
    EXPECT_EQ(fake->ServerWindow(), list.GetDocumentWindow());
    ASSERT_NE(nullptr, list.GetScriptObject());

    // 25 items at ten a page make three pages; the first holds items 0 to 9.
    Show(25);
    std::wstring page = Page();
    EXPECT_TRUE(fake->m_log->Contains(L"IWebBrowser2.Navigate2 " + PagePath()));
    EXPECT_EQ(10u, CountOf(page, L"window.external.ShowDescription("));
    // Not sorted: the frame's order, the oldest first here.
    EXPECT_LT(page.find(L">item 0<"), page.find(L">item 9<"));
    EXPECT_EQ(std::wstring::npos, page.find(L">item 10<"));
    EXPECT_NE(std::wstring::npos, page.find((LPCWSTR)CTime(1700000000).Format(L"%y/%m/%d %H:%M"))) << page;
    EXPECT_EQ(std::wstring::npos, page.find(L'$')) << page;
    EXPECT_EQ((std::vector<std::wstring>{ L"[1]", L"2", L"3" }), PagerTexts());

    // The page's calls by name through window.external: posted, then acted on; pages clamp.
    CAxWindow ax(list.GetHostWindow());
    // The page reaches window.external through the host's UI handler, so the test asks the same
    // interface and looks ChangePage up by name instead of assuming its number.
    CComPtr<IDocHostUIHandler> hostHandler;
    ASSERT_EQ(S_OK, ax.QueryHost(IID_IDocHostUIHandler, (void**)&hostHandler));
    CComPtr<IDispatch> external;
    ASSERT_EQ(S_OK, hostHandler->GetExternal(&external));
    DISPID id = 0;
    LPOLESTR name[] = { const_cast<LPOLESTR>(L"ChangePage") };
    ASSERT_EQ(S_OK, external->GetIDsOfNames(IID_NULL, name, 1, LOCALE_USER_DEFAULT, &id));
    struct Step
    {
        // Traced from page 0: +1 gives page 1 with items 10 to 19; +5 would be 6 and stops at 2,
        // where 25 - 20 = 5 blocks are left; INT_MIN goes back to 0.
        int delta;
        int page;
        std::vector<std::wstring> pager;
        size_t blocks;
    } steps[] = {
        { 1, 1, { L"1", L"[2]", L"3" }, 10 },
        { 5, 2, { L"1", L"2", L"[3]" }, 5 },
        { INT_MIN, 0, { L"[1]", L"2", L"3" }, 10 },
    };
    for (const Step& s : steps) {
        CComVariant arg(s.delta);
        DISPPARAMS params = { &arg, NULL, 1, 0 };
        ASSERT_EQ(S_OK, external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, NULL, NULL, NULL));
        // The call is posted, so the page number changes after messages run. The second pump lets
        // the rest of the work finish before the file is read.
        ASSERT_TRUE(testkit::PumpUntil([&] { return list.GetPage() == s.page; })) << s.delta;
        testkit::PumpPending();
        EXPECT_EQ(s.pager, PagerTexts()) << s.delta;
        EXPECT_EQ(s.blocks, CountOf(Page(), L"window.external.ShowDescription(")) << s.delta;
    }

    // Seven pages seen from the fourth: both arrows, each one page.
    for (int i = 0; i < 45; ++i)
        Add(L"more", L"http://example.invalid/m", CFeedItem::StateRead, 1700000000);
    // The refresh makes the list take up the grown vector: 25 + 45 = 70 items, seven pages. The
    // next message moves by a delta, 0 + 3, to the page labelled 4; the pager names two pages on
    // either side of it and has an arrow at each end.
    list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&site);
    list.SendMessage(WM_APP_CHANGEPAGE, 3);
    EXPECT_EQ((std::vector<std::wstring>{ L"&lt;&lt;", L"2", L"3", L"[4]", L"5", L"6", L"&gt;&gt;" }), PagerTexts());
    EXPECT_EQ(2u, CountOf(Page(), L"ChangePage(-1)\">&lt;&lt;"));
    EXPECT_EQ(2u, CountOf(Page(), L"ChangePage(1)\">&gt;&gt;"));

    // A refresh of another site changes nothing; a clear writes the fixed page.
    CFeedSite other = MakeSite(L"o", L"Other");
    const std::wstring before = Page();
    list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&other);
    EXPECT_EQ(before, Page());
    list.SendMessage(WM_APP_CLEARITEMS);
    EXPECT_EQ(nullptr, list.GetSite());
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(PagePath(), bytes));
    // Read as bytes: the fixed page starts with its doctype at offset 0, so no byte-order mark
    // comes before it.
    EXPECT_EQ(0u, bytes.find("<!DOCTYPE HTML PUBLIC"));
    EXPECT_NE(std::string::npos, bytes.find("<BODY></BODY>"));
}

TEST_F(ItemListBroMini, MarksAndOpensOnlyWebLinksAndLeavesTheStoreAloneWhileUpdating)
{
    ASSERT_NE(nullptr, Open());
    Show(3);
    // The list holds these very pointers, so a change made here after Show is what it sees at the
    // next message.
    pointers[2]->SetLink(L"javascript:alert(1)");
    frame.desc = FALSE;

    // Hovering an unread title: read, saved, the site recounted and the tree redrawn.
    list.SendMessage(WM_APP_CHANGEVECSTATE, 0);
    EXPECT_EQ(CFeedItem::StateRead, pointers[0]->GetState());
    EXPECT_EQ(1u, frame.frame.Count(WM_APP_SAVEITEMS));
    EXPECT_EQ(1u, frame.tree.Count(WM_APP_REDRAWSITE));
    // Three unread items less the one just read. The site stays unread while one of its items is.
    EXPECT_EQ(2, site.GetUnreadCount());
    EXPECT_EQ(CFeedSite::StateUnread, site.GetState());
    // Out of range, already read: nothing.
    for (WPARAM index : { (WPARAM)0, (WPARAM)3, (WPARAM)-1, (WPARAM)0x7FFFFFFF })
        list.SendMessage(WM_APP_CHANGEVECSTATE, index);
    // Index 0 is read by now, 3 is one past the last item, and -1 and 0x7FFFFFFF try the range
    // test at its extremes; a save would have raised the count.
    EXPECT_EQ(1u, frame.frame.Count(WM_APP_SAVEITEMS));

    // Clicking a block opens its web link; a script link opens and marks nothing.
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 2);
    EXPECT_TRUE(frame.opened.empty());
    EXPECT_EQ(CFeedItem::StateUnread, pointers[2]->GetState());
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 1);
    ASSERT_EQ(1u, frame.opened.size());
    EXPECT_EQ(L"http://example.invalid/1", frame.opened[0]);
    EXPECT_EQ(CFeedItem::StateRead, pointers[1]->GetState());
    EXPECT_EQ(2u, frame.frame.Count(WM_APP_SAVEITEMS));
    EXPECT_EQ(1, site.GetUnreadCount());

    // With descriptions on, the item goes to the browser pane.
    frame.desc = TRUE;
    // Item 0 was read already, and opening it still sends it to the pane with its title.
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 0);
    ASSERT_EQ(1u, frame.browser.Count(WM_APP_OPENITEM));
    EXPECT_EQ(L"item 0", frame.browser.Last(WM_APP_OPENITEM)->text);

    // While an update runs: a hover changes nothing; an open marks in memory only.
    frame.updating = TRUE;
    frame.desc = FALSE;
    pointers[2]->SetLink(L"https://example.invalid/2");
    // Item 2 is the last unread one. A full mark would save and bring the count to 0; during an
    // update the saves stay as they were and the count stays 1, while the item itself turns read.
    const size_t saves = frame.frame.Count(WM_APP_SAVEITEMS);
    list.SendMessage(WM_APP_CHANGEVECSTATE, 2);
    EXPECT_EQ(CFeedItem::StateUnread, pointers[2]->GetState());
    list.SendMessage(WM_APP_SHOWDESCRIPTION, 2);
    EXPECT_EQ(CFeedItem::StateRead, pointers[2]->GetState());
    EXPECT_EQ(saves, frame.frame.Count(WM_APP_SAVEITEMS));
    EXPECT_EQ(1, site.GetUnreadCount());

    // The site's own page: web addresses only.
    frame.opened.clear();
    site.SetLink(L"javascript:alert(1)");
    list.SendMessage(WM_APP_SHOWSITETOPPAGE);
    EXPECT_TRUE(frame.opened.empty());
    site.SetLink(L"http://site.test/");
    list.SendMessage(WM_APP_SHOWSITETOPPAGE);
    EXPECT_EQ(std::vector<std::wstring>{ L"http://site.test/" }, frame.opened);
}

TEST_F(ItemListBroMini, OnlyItsOwnPageTurnsScriptsOnAndEveryNavigationProceeds)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    Show(2);
    CComPtr<IDispatch> self;
    list.GetWebBrowser()->QueryInterface(IID_IDispatch, (void**)&self);
    // Both outcomes are checked for each address: the navigation is not cancelled, and the address
    // is not passed on to the frame to be opened outside.
    for (const std::wstring& url : { std::wstring(L"http://web.test/a"), std::wstring(L"javascript:alert(1)"),
                                     std::wstring(L"about:blank"), temp.Path() + L"\\other.html" }) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        CComVariant v(url.c_str());
        list.OnBeforeNavigate2(self, &v, NULL, NULL, NULL, NULL, &cancel);
        EXPECT_EQ(VARIANT_FALSE, cancel) << url.c_str();
        EXPECT_TRUE(frame.opened.empty()) << url.c_str();
    }
    // The list's own page turns its scripts on.
    const size_t changes = fake->m_log->Matching(L"IOleControl.OnAmbientPropertyChange -5512").size();
    CComVariant own(PagePath().c_str());
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // Showing the list has already sent such notifications, so they were counted just before this
    // call. The filter must take the 0x80 bit out of the download flags and tell the control of
    // the change one time, since a control reads an ambient property again when it is notified.
    list.OnBeforeNavigate2(self, &own, NULL, NULL, NULL, NULL, &cancel);
    EXPECT_EQ(VARIANT_FALSE, cancel);
    EXPECT_EQ(0u, list.GetDownloadControl() & 0x80u);
    EXPECT_EQ(changes + 1, fake->m_log->Matching(L"IOleControl.OnAmbientPropertyChange -5512").size());
}

TEST_F(ItemListBroMini, HostileFeedTextStaysInert)
{
    ASSERT_NE(nullptr, Open());
    // The first item tries the title, the second the content, and the site its description and
    // link. alert(1) may stay on the page as escaped text, so it is not among the strings looked
    // for below; alert(5) stands in an attribute that has to be dropped.
    Add(L"</span><SCRIPT>alert(1)</SCRIPT>", L"http://example.invalid/a", CFeedItem::StateNew, 1700000000);
    CFeedItem* p = Add(L"t", L"http://example.invalid/b", CFeedItem::StateNew, 1700000000);
    p->SetContent(L"<p>ok</p><SCRIPT>alert(2)</SCRIPT><img src=\"http://x.test/i.png\" onerror=\"alert(3)\">"
                  L"<a href=\"javascript:alert(4)\">j</a><iframe src=\"http://evil.test/\"></iframe>");
    site.SetDescription(L"<b onclick=\"alert(5)\">d</b><style>body{}</style>");
    site.SetLink(L"javascript:alert(6)");
    ref.pSite = &site;
    ref.pItems = &pointers;
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    const std::wstring page = Lower(Page());
    // The template's one script element is all that runs; no feed handler, frame or script link.
    EXPECT_EQ(1u, CountOf(page, L"<script")) << page;
    for (const wchar_t* bad : { L"onerror", L"javascript:", L"<iframe", L"alert(5)", L"<style>body" })
        EXPECT_EQ(std::wstring::npos, page.find(bad)) << bad << "\n" << page;
    // Markup that is allowed has to come through: a filter that dropped everything would pass the
    // checks above.
    EXPECT_NE(std::wstring::npos, page.find(L"<p>ok</p>")) << page;
    EXPECT_NE(std::wstring::npos, page.find(L"http://x.test/i.png")) << page;
}

} // namespace
