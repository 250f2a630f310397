/*
 * Drives a Trellin window, backed by a fake web browser, through page loading, link clicks,
 * keyword addresses, menus and player-window hooks. Apart from the address and key test, which
 * needs no window, the tests build a CTrellinFixture, add categories, select one and pump messages
 * until its page is shown, because selecting only starts the work. What the parent window was told
 * is read back from the fixture and what the browsers did from their logs, so both are cleared
 * just before a step whose effect is measured. The menu tests rely on command ids laid out around
 * the base 1003. The hook tests send right clicks down a chain of window procedures and count how
 * many reach the player at its end.
 */
#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "TrellinWindowSupport.h"

#include <FakeCallLog.h>
#include <FakeFixtures.h>
#include <Patience.h>

#include <atlconv.h>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CScene;
using tolmarch::trellin::CTrellin;
using trellintest::CKeyboardSeam;
using trellintest::CTrellinFixture;

namespace {

// The same number has two uses, told apart by the window that gets it. Sent to the parent it
// reports a page event, with the event code in the high word of wParam. Sent to the Trellin window
// itself, as the click test does, it carries a hit code in the low word.
const UINT kNotify = WM_USER + 2;
// Carries a page pointer in lParam. The first test posts it by hand with pointers the window must
// refuse.
const UINT kRefreshed = WM_APP + 2;

// Builds a category whose page is put together in memory, so showing it needs no file and no
// download. One scene with one text gives one marquee item. The refresh is in seconds: 30 becomes
// a delay of 30000 once the page is shown, and 0 leaves the timer off.
CCategory InlineCategory(const wchar_t* name, int refresh, const wchar_t* link = L"http://link.test/a")
{
    CCategory category;
    category.SetName(name);
    CPageInfo page;
    page.SetRefresh(refresh);
    CScene scene;
    scene.SetTitle(L"Title", NULL, NULL, link, NULL);
    scene.AddText(L"text", NULL, NULL, NULL, NULL, FALSE);
    page.AddSource(scene);
    category.SetPage(&page);
    return category;
}

// A category with an address and no page of its own: the browser shows it, not the marquee, which
// is why the menu test finds the scene commands grayed and the Encoding sub-menu present.
CCategory AddressCategory(const wchar_t* name, const wchar_t* url)
{
    CCategory category;
    category.SetName(name);
    category.SetSourceAddress(url);
    return category;
}

std::wstring Str(const CString& s)
{
    // A std::wstring compares by content with the wide literals in EXPECT_EQ and keeps its text
    // after a temporary CString has gone.
    return std::wstring((LPCWSTR)s);
}

// Shows category n and waits until its page is in the marquee.
bool ShowAndWait(CTrellinFixture& fixture, int n)
{
    // A refused selection has to end here, because the next line dereferences GetCategory(n).
    if (!fixture.m_trellin->SelectCategory(n))
        return false;
    return fixture.WaitUntilShown(fixture.m_trellin->GetCategory(n)->GetPage());
}

} // namespace

// The steps build on each other: each one expects the category the step before left current, since
// the notices carry the previous index as well as the new one.
TEST(TrellinPages, ShowsAPageInTheMarqueeAndArmsItsRefresh)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    trellin.AddCategory(InlineCategory(L"still", 0));
    trellin.AddCategory(InlineCategory(L"every 30", 30));
    // With two categories the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(trellin.SelectCategory(2));
    EXPECT_FALSE(trellin.SelectCategory(-1));

    ASSERT_TRUE(ShowAndWait(fixture, 0));
    testkit::PumpPending();
    EXPECT_EQ(0u, trellin.GetRefreshDelay()) << "a refresh of 0 arms nothing";
    // Marquee and browser host change places, and that may still be under way when the page is
    // reported as shown, so both sides are waited for.
    EXPECT_TRUE(testkit::PumpUntil([&] { return trellin.GetMarquee().IsWindowVisible() != FALSE; }));
    EXPECT_TRUE(testkit::PumpUntil([&] { return !::IsWindowVisible(trellin.GetBrowserHost()); }));
    EXPECT_EQ(1, trellin.GetMarquee().GetItemList()->GetCount());
    // Two notices make up one showing: code 1 for the selection, then code 2 when the page is in
    // the marquee. The low word of wParam is 77 in both.
    auto notes = fixture.Messages(kNotify);
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(MAKEWPARAM(77, 1), notes[0].wParam);
    // With code 1, lParam holds the new index in the low word and the one before it in the high
    // word; -1 says that nothing was selected yet.
    EXPECT_EQ(MAKELPARAM(0, -1), notes[0].lParam);
    EXPECT_EQ(MAKEWPARAM(77, 2), notes[1].wParam);
    EXPECT_EQ(0, LOWORD(notes[1].lParam));

    fixture.ClearMessages();
    ASSERT_TRUE(ShowAndWait(fixture, 1));
    EXPECT_EQ(30000u, trellin.GetRefreshDelay());
    notes = fixture.Messages(kNotify);
    ASSERT_FALSE(notes.empty());
    // From category 0 to category 1. Just the first notice is checked here, which is the
    // selection.
    EXPECT_EQ(MAKELPARAM(1, 0), notes[0].lParam);

    // The refresh timer reloads the current page, which is shown again and re-armed.
    fixture.ClearMessages();
    // Sent, not posted, so the handler has run when this returns. The delay reads 0 straight
    // afterwards because the timer stays off until the reloaded page is shown.
    trellin.SendMessage(WM_TIMER, CTrellin::TIMER_REFRESH);
    EXPECT_EQ(0u, trellin.GetRefreshDelay());
    ASSERT_TRUE(testkit::PumpUntil([&] { return !fixture.Messages(kNotify).empty(); }, testkit::Patient(20000)));
    // The first notice after the timer has code 2, so a refresh shows the page without reporting a
    // selection.
    EXPECT_EQ(MAKEWPARAM(77, 2), fixture.Messages(kNotify)[0].wParam);
    EXPECT_EQ(30000u, trellin.GetRefreshDelay());

    // Results for pages that are not the window's, or not the current one, are dropped unread.
    fixture.ClearMessages();
    // A real page object that no category holds. The three messages below cover an unknown page,
    // an address that is no page at all, and a page the window owns but is not showing.
    CPageInfo stranger;
    trellin.PostMessage(kRefreshed, 1, (LPARAM)&stranger);
    // Nothing can be read at this address: the window has to compare the pointer with its own
    // pages before using it, or the test would crash here.
    trellin.PostMessage(kRefreshed, 0, (LPARAM)0x1234);
    trellin.PostMessage(kRefreshed, 1, (LPARAM)trellin.GetCategory(0)->GetPage());
    // Handled in the window's thread: once the queue is empty, so is what they could have shown.
    testkit::PumpPending();
    EXPECT_TRUE(fixture.Messages(kNotify).empty());
    EXPECT_EQ(trellin.GetCategory(1)->GetPage(), trellin.GetCurrentPage());

    // Selecting the current category again shows it again with the same index in both halves.
    fixture.ClearMessages();
    ASSERT_TRUE(ShowAndWait(fixture, 1));
    notes = fixture.Messages(kNotify);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(MAKELPARAM(1, 1), notes[0].lParam);
}

// A page that cannot be loaded is replaced by a scene on the window's own page, so the waits and
// checks here use GetOwnPage and not the category's page.
TEST(TrellinPages, AFailedLoadShowsTheErrorScene)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    CCategory broken;
    broken.SetName(L"broken");
    // Neither element is closed, so the file is found and read but does not parse.
    broken.SetPageXml(fixture.WriteFile(L"broken.xml", "<page><scene>").c_str());
    trellin.AddCategory(broken);
    ASSERT_TRUE(trellin.SelectCategory(0));
    ASSERT_TRUE(fixture.WaitUntilShown(trellin.GetOwnPage()));
    CScene scene = trellin.GetOwnPage()->GetScene(0);
    EXPECT_EQ(L"Error", Str(scene.GetTitle()->GetText()));
    // Colors are in COLORREF order, 0x00BBGGRR: a white background, and 0xFF in the lowest byte
    // makes the text red, not blue.
    EXPECT_EQ(0x00FFFFFFu, scene.GetBgColor());
    EXPECT_EQ(0x000000FFu, scene.GetFgColor());
    ASSERT_EQ(1, scene.GetTextCount());
    const std::wstring text = Str(scene.GetText(0)->GetText());
    // Only the fixed start and the closing bracket are pinned down; the detail between the
    // brackets depends on what the load reported.
    EXPECT_EQ(0u, text.find(L"Page load error. [")) << CW2A(text.c_str());
    EXPECT_EQ(L']', text.back());

    fixture.ClearMessages();
    // With an empty detail the brackets are left out too, so the whole text can be compared below.
    EXPECT_TRUE(trellin.ShowErrorPage(1, L""));
    ASSERT_TRUE(testkit::PumpUntil([&] { return !fixture.Messages(kNotify).empty(); }, testkit::Patient(20000)));
    EXPECT_EQ(L"Page load error.", Str(trellin.GetOwnPage()->GetScene(0).GetText(0)->GetText()));
    // The first argument chooses the kind of page: 1 gave the load error above, 3 is refused, and
    // 0 leaves about:blank as the pending address.
    EXPECT_FALSE(trellin.ShowErrorPage(3, L"x"));
    EXPECT_TRUE(trellin.ShowErrorPage(0, NULL));
    EXPECT_EQ(L"about:blank", Str(trellin.GetPendingAddress()));
}

TEST(TrellinPages, DelayedNavigationGoesToThePendingAddress)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    testkit::CFakeFixtures::Register(L"http://later.test/", L"<title>later</title>");
    testkit::CFakeWebBrowser* pBrowser = fixture.Browser();
    // Drops what the fixture's own start-up put in the log, so the entries found below belong to
    // this navigation.
    pBrowser->m_log->Clear();
    trellin.NavigateLater(L"http://later.test/");
    // No message has been pumped since NavigateLater, so this shows that the call itself does not
    // navigate; the address is opened once the queue runs.
    EXPECT_FALSE(pBrowser->m_log->Contains(L"IWebBrowser2.Navigate2 http://later.test/"));
    ASSERT_TRUE(testkit::PumpUntil([&] { return pBrowser->m_log->Contains(L"IWebBrowser2.Navigate2 http://later.test/"); },
                                   testkit::Patient(10000)));
    // The window's own navigation carries its header, and the page completes in the browser.
    EXPECT_TRUE(testkit::PumpUntil([&] { return pBrowser->m_log->Contains(L"event:DocumentComplete"); }));
    // The log entry starts with the call and its address and has the headers further on, so the
    // header is searched for inside each matching entry.
    bool bHeader = false;
    for (const std::wstring& entry : pBrowser->m_log->Matching(L"IWebBrowser2.Navigate2 http://later.test/"))
        bHeader = bHeader || entry.find(L"X-Trellin: 2.0") != std::wstring::npos;
    EXPECT_TRUE(bHeader);
    testkit::CFakeFixtures::Unregister(L"http://later.test/");
}

// Each row is one click: a hit code is sent to the window, then the target browser's log and the
// injected keys are compared with the row. The window's own browser is a different object, so its
// navigations do not mix with these.
TEST(TrellinPages, MarqueeClicksOpenTheLinkInTheTargetBrowser)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    // Stands between the window and the keyboard: Down() is the set of keys the window sees as
    // held, Injected() the key events it has generated.
    CKeyboardSeam keys;
    testkit::CFakeWebBrowser* pTarget = NULL;
    // The smart pointer holds the reference, the raw one gives access to the fake's log.
    CComPtr<IWebBrowser2> spTarget = testkit::CFakeWebBrowser::Create(&pTarget);
    trellin.SetTargetBrowser(spTarget);
    trellin.AddCategory(InlineCategory(L"web", 0, L"http://link.test/a"));
    trellin.AddCategory(InlineCategory(L"script", 0, L"javascript:alert(1)"));
    trellin.AddCategory(InlineCategory(L"file", 0, L"file:///c:/windows/win.ini"));
    struct Row
    {
        int category;
        // 2 is a hit on the link, 4 one that opens nothing.
        int hit;
        const wchar_t* pageTarget;
        bool shift, ctrl;
        const wchar_t* sent;  // NULL: nothing sent
        // Each key event followed by a comma, so a press and a release read "down,up,".
        const char* injected;
    };
    // Shift replaces an empty page target with _blank. A click that names a target also injects a
    // key press and release, unless Ctrl is held already. In the last two rows the hit is on a
    // link, but javascript: and file: addresses are not passed on to the browser.
    const Row rows[] = {
        {0, 2, L"", false, false, L"IWebBrowser2.Navigate2 http://link.test/a flags=1 target= ", ""},
        {0, 2, L"main", false, false, L"IWebBrowser2.Navigate2 http://link.test/a flags=1 target=main ", "down,up,"},
        {0, 2, L"main", false, true, L"IWebBrowser2.Navigate2 http://link.test/a flags=1 target=main ", ""},
        {0, 2, L"", true, false, L"IWebBrowser2.Navigate2 http://link.test/a flags=1 target=_blank ", "down,up,"},
        {0, 2, L"", true, true, L"IWebBrowser2.Navigate2 http://link.test/a flags=1 target=_blank ", ""},
        {0, 4, L"main", false, false, NULL, ""},
        {1, 2, L"main", false, false, NULL, ""},
        {2, 2, L"main", false, false, NULL, ""},
    };
    // Rows that share a category need it shown just once. -1 matches no category, so the first row
    // selects.
    int shown = -1;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "category " << row.category << " hit " << row.hit << " target "
                                        << CW2A(row.pageTarget) << " shift " << row.shift << " ctrl " << row.ctrl);
        if (shown != row.category)
        {
            ASSERT_TRUE(ShowAndWait(fixture, row.category));
            shown = row.category;
        }
        // The target belongs to the page, which several rows share, so each row sets it again,
        // even to an empty one.
        trellin.GetCurrentPage()->SetLinkTarget(row.pageTarget);
        CKeyboardSeam::Down().clear();
        if (row.shift)
            CKeyboardSeam::Down().insert(VK_SHIFT);
        if (row.ctrl)
            CKeyboardSeam::Down().insert(VK_CONTROL);
        CKeyboardSeam::Injected().clear();
        // Cleared last, after the page was shown and the target set, so that what is logged from
        // here on comes from the click.
        pTarget->m_log->Clear();
        // The hit code goes in the low word. Because the message is sent, the navigation and the
        // injected keys are complete when it returns.
        trellin.SendMessage(WM_USER + 2, MAKEWPARAM(row.hit, 0), MAKELPARAM(2, 2));
        const std::vector<std::wstring> sent = pTarget->m_log->Matching(L"IWebBrowser2.Navigate2");
        if (row.sent)
        {
            ASSERT_EQ(1u, sent.size());
            // find() returning 0 makes this a comparison of the start only. The blank at the end
            // of the expected text closes the target name: "target= " stands for an empty target,
            // and "target=main " would not match a longer name.
            EXPECT_EQ(0u, sent[0].find(row.sent)) << CW2A(sent[0].c_str());
        }
        else
            EXPECT_TRUE(sent.empty());
        std::string injected;
        for (const std::string& s : CKeyboardSeam::Injected())
            injected += s + ",";
        EXPECT_EQ(std::string(row.injected), injected);
    }
    // The marquee's cursor question: a link is there to click.

    {
        tolmarch::trellin::marqueewnd::MarqueeCursorQuery query = {};
        query.hdr.hwndFrom = trellin.GetMarquee();
        query.hdr.code = tolmarch::trellin::marqueewnd::MQN_QUERYCURSOR;
        query.nHitCode = 2;
        // The loop ended on the file category, whose link is not opened, so the web category is
        // brought back first.
        ASSERT_TRUE(ShowAndWait(fixture, 0));
        // A result of 0 goes with an answer in nAnswer, and 1 says the question was left
        // unanswered.
        EXPECT_EQ(0, (int)trellin.SendMessage(WM_NOTIFY, 0, (LPARAM)&query));
        EXPECT_EQ(1, query.nAnswer);
        query.nHitCode = 4;
        // The structure is used again, so the 1 from the first question has to go, or the check
        // below would read the old answer.
        query.nAnswer = 0;
        EXPECT_EQ(1, (int)trellin.SendMessage(WM_NOTIFY, 0, (LPARAM)&query));
        EXPECT_EQ(0, query.nAnswer);
    }
}

// The address is made by putting a word in place of ### in var-url. The word comes from a match
// between the target page's keywords and the category's list, from the list's default when nothing
// matches, or straight from the caller. The steps share one category and one search id, so their
// order matters.
TEST(TrellinPages, KeywordsChooseTheAddressOfAVariableCategory)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    const wchar_t kSource[] = L"http://source.test/article";
    testkit::CFakeFixtures::Register(kSource, L"<head><meta name=keywords content='pear,Apple'></head>");
    testkit::CFakeFixtures::Register(L"http://kw.test/s?q=fruit", L"<title>fruit</title>");
    testkit::CFakeFixtures::Register(L"http://kw.test/s?q=none", L"<title>none</title>");
    testkit::CFakeFixtures::Register(L"http://kw.test/s?q=given", L"<title>given</title>");
    // The target browser: a second control on a page with keywords.
    RECT rc = {0, 60, 200, 120};
    CAxWindow target;
    target.Create(fixture.m_hParent, rc, kSource, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(target.IsWindow());
    CComPtr<IWebBrowser2> spTarget;
    target.QueryControl(IID_IWebBrowser2, (void**)&spTarget);
    ASSERT_TRUE(spTarget != NULL);
    testkit::CFakeWebBrowser* pTarget = testkit::CFakeWebBrowser::Of(spTarget);
    // The keywords are read from this document, so it has to be complete before a category is
    // selected.
    ASSERT_TRUE(testkit::PumpUntil([&] { return pTarget->m_log->Contains(L"event:DocumentComplete"); }));
    trellin.SetTargetBrowser(spTarget);

    IXMLDOMElementPtr element = trellintest::Element(
        "<category name='kw'><var-url>http://kw.test/s?q=###</var-url><url>http://kw.test/</url>"
        "<keyword default='none'><w v='fruit'>apple</w></keyword></category>");
    CCategory category;
    ASSERT_TRUE(category.LoadFromXml(element));
    trellin.AddCategory(category);
    testkit::CFakeWebBrowser* pBrowser = fixture.Browser();
    // Waits for the document to complete, not just for the navigation to start. It reads the whole
    // log, so the log must be cleared before each step, or an earlier visit would count.
    auto wentTo = [&](const wchar_t* url) {
        return testkit::PumpUntil([&] {
            for (const std::wstring& e : pBrowser->m_log->Matching(L"event:DocumentComplete"))
                if (e.find(url) != std::wstring::npos)
                    return true;
            return false;
        }, testkit::Patient(20000));
    };
    // Match: the keyword of the target's page picks the address.
    pBrowser->m_log->Clear();
    ASSERT_TRUE(trellin.SelectCategory(0));
    EXPECT_TRUE(wentTo(L"http://kw.test/s?q=fruit"));

    // No match: the default keyword. A result names its search.
    const LPARAM search = trellin.GetCategory(0)->GetURLInfo()->GetSearchId();
    ASSERT_NE(0, search);
    pBrowser->m_log->Clear();
    // Plays the end of a search by hand: wParam 0 reports no match, and the window then uses the
    // default, "none".
    trellin.SendMessage(WM_USER + 3, 0, search);
    EXPECT_TRUE(wentTo(L"http://kw.test/s?q=none"));

    // The same address again: nothing is loaded, only the throbber stops.
    ASSERT_TRUE(testkit::PumpUntil([&] { return pBrowser->Pending() == 0; }));
    pBrowser->m_log->Clear();
    trellin.GetThrobber().Start();
    trellin.SendMessage(WM_USER + 3, 0, search);
    // The shorter name covers both Navigate and Navigate2.
    EXPECT_TRUE(pBrowser->m_log->Matching(L"IWebBrowser2.Navigate").empty());

    // A keyword given directly.
    EXPECT_TRUE(trellin.NavigateByKeyword(L"given"));
    // "given" is not in the category's list: a word from the caller goes into the address as it
    // is.
    EXPECT_TRUE(wentTo(L"http://kw.test/s?q=given"));
    EXPECT_TRUE(trellin.StopKeywordSearch());
    // Keywords are no use without a browser to open pages for, so the same call is now refused.
    // The window also has to let go of the target before the control is destroyed.
    trellin.SetTargetBrowser(NULL);
    EXPECT_FALSE(trellin.NavigateByKeyword(L"given"));
    target.DestroyWindow();
    for (const wchar_t* url : {kSource, L"http://kw.test/s?q=fruit", L"http://kw.test/s?q=none", L"http://kw.test/s?q=given"})
        testkit::CFakeFixtures::Unregister(url);
}

TEST(TrellinMenus, BuildsTheMenuForWebAndMarqueeCategories)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    trellin.AddCategory(AddressCategory(L"Web", L"about:blank"));
    trellin.AddCategory(InlineCategory(L"Ticker", 0));
    trellin.SetShowEncodingMenu(TRUE);
    ASSERT_TRUE(trellin.SelectCategory(0));

    HMENU hMenu = ::CreatePopupMenu();
    // Category ids count up from the base: Web is 1003 and Ticker 1004, and the highest id used is
    // returned. The other commands lie below the base: 995 and 996 step through scenes, 997 to 999
    // set the quality, 1000 to 1002 the scrolling.
    EXPECT_EQ(1004u, trellin.BuildContextMenu(hMenu, 1003, TRUE, TRUE, TRUE));
    // Two categories, a separator, two scene commands, a separator, then Quality, Scroll and
    // Encoding: 2 + 1 + 2 + 1 + 3 = 9. The checks by position below count from 0 in this order.
    ASSERT_EQ(9, ::GetMenuItemCount(hMenu));
    EXPECT_EQ(L"Web", trellintest::MenuText(hMenu, 1003, FALSE));
    EXPECT_TRUE(trellintest::MenuState(hMenu, 1003, FALSE) & MFS_CHECKED);
    EXPECT_FALSE(trellintest::MenuState(hMenu, 1004, FALSE) & MFS_CHECKED);
    EXPECT_TRUE(::GetMenuState(hMenu, 2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(L"&Prev scene", trellintest::MenuText(hMenu, 995, FALSE));
    // A web page has no scenes to step through and no marquee quality to choose, so these entries
    // are present but grayed, and Quality has no sub-menu at all.
    EXPECT_TRUE(trellintest::MenuState(hMenu, 995, FALSE) & MFS_GRAYED);
    EXPECT_TRUE(trellintest::MenuState(hMenu, 996, FALSE) & MFS_GRAYED);
    EXPECT_TRUE(::GetMenuState(hMenu, 5, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(L"Quality", trellintest::MenuText(hMenu, 6, TRUE));
    EXPECT_EQ(NULL, ::GetSubMenu(hMenu, 6));
    EXPECT_TRUE(trellintest::MenuState(hMenu, 6, TRUE) & MFS_GRAYED);
    EXPECT_EQ(L"Scroll", trellintest::MenuText(hMenu, 7, TRUE));
    EXPECT_FALSE(trellintest::MenuText(hMenu, 8, TRUE).empty());
    EXPECT_NE((HMENU)NULL, ::GetSubMenu(hMenu, 8)) << "the Encoding sub-menu";
    ::DestroyMenu(hMenu);

    ASSERT_TRUE(ShowAndWait(fixture, 1));
    trellin.SetQuality(1);
    hMenu = ::CreatePopupMenu();
    trellin.BuildContextMenu(hMenu, 1003, TRUE, TRUE, TRUE);
    ASSERT_EQ(8, ::GetMenuItemCount(hMenu)) << "no Encoding while the marquee shows";
    // The marquee shows now, so stepping through scenes is possible and the same ids are enabled.
    EXPECT_FALSE(trellintest::MenuState(hMenu, 995, FALSE) & MFS_GRAYED);
    HMENU hQuality = ::GetSubMenu(hMenu, 6);
    ASSERT_NE((HMENU)NULL, hQuality);
    EXPECT_EQ(L"Hi", trellintest::MenuText(hQuality, 997, FALSE));
    // Quality 1 is the middle entry: 997 stands for 2, 998 for 1 and 999 for 0.
    EXPECT_TRUE(trellintest::MenuState(hQuality, 998, FALSE) & MFS_CHECKED);
    EXPECT_FALSE(trellintest::MenuState(hQuality, 997, FALSE) & MFS_CHECKED);
    HMENU hScroll = ::GetSubMenu(hMenu, 7);
    ASSERT_NE((HMENU)NULL, hScroll);
    EXPECT_TRUE(trellintest::MenuState(hScroll, 1000, FALSE) & MFS_CHECKED);
    ::DestroyMenu(hMenu);

    hMenu = ::CreatePopupMenu();
    // With every part switched off the menu stays empty and the base comes back unchanged.
    EXPECT_EQ(1003u, trellin.BuildContextMenu(hMenu, 1003, FALSE, FALSE, FALSE));
    EXPECT_EQ(0, ::GetMenuItemCount(hMenu));
    ::DestroyMenu(hMenu);
}

// Runs the ids of the test above as commands. A command that changes a setting shows the current
// category again; one that repeats the present setting does not.
TEST(TrellinMenus, CommandsChangeSettingsAndSelectCategories)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    trellin.AddCategory(InlineCategory(L"one", 0));
    trellin.AddCategory(InlineCategory(L"two", 0));
    ASSERT_TRUE(ShowAndWait(fixture, 0));
    struct Row
    {
        UINT id;
        int quality, scroll;
        BOOL fade;
        // How many selection notices the command causes.
        size_t reshown;
    };
    // The rows are cumulative: each starts from the settings the one before it left. So the second
    // 997 changes nothing and expects no notice, and 1001 differs from 1002 just in the fade.
    // Reordering the rows changes the expected counts.
    const Row rows[] = {
        {997, 2, -1, FALSE, 1},
        {997, 2, -1, FALSE, 0},
        {999, 0, -1, FALSE, 1},
        {1002, 0, 2, TRUE, 1},
        {1001, 0, 2, FALSE, 1},
        {1000, 0, -1, FALSE, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.id);
        fixture.ClearMessages();
        EXPECT_TRUE(trellin.OnMenuCommand(row.id));
        testkit::PumpPending();
        EXPECT_EQ(row.quality, trellin.GetQuality());
        EXPECT_EQ(row.scroll, trellin.GetScrollMode());
        EXPECT_EQ(row.fade, trellin.GetScrollFade());
        // Counts notices with code 1, the selection; the code 2 notice may or may not have arrived
        // by now and is left out.
        size_t selects = 0;
        for (const auto& m : fixture.Messages(kNotify))
            selects += HIWORD(m.wParam) == 1;
        EXPECT_EQ(row.reshown, selects);
        // Without this wait a late notice of this row could be counted in the next one.
        ASSERT_TRUE(fixture.WaitUntilShown(trellin.GetCategory(0)->GetPage()));
    }
    // 1004 is 1003 + 1, the category at index 1.
    EXPECT_TRUE(trellin.OnMenuCommand(1004));
    EXPECT_EQ(1, trellin.GetCurrentCategoryIndex());
    // An unknown command goes to the page's window.
    testkit::CFakeWebBrowser* pBrowser = fixture.Browser();
    // A position, not an iterator, because the list may grow and move while messages are pumped.
    // Searching from here on ignores any WM_COMMAND that was there before.
    const size_t before = pBrowser->ServerMessages().size();
    // 40 past the base, with just two categories, so the id matches none of the window's own
    // commands.
    EXPECT_TRUE(trellin.OnMenuCommand(1003 + 40));
    EXPECT_TRUE(testkit::PumpUntil([&] {
        const auto& m = pBrowser->ServerMessages();
        return std::find(m.begin() + before, m.end(), (UINT)WM_COMMAND) != m.end();
    }));
}

// With this style the window does not put up a menu. It stores where and how the menu should
// appear and tells its parent, which can read the details from GetPendingMenu.
TEST(TrellinMenus, ParentShowsTheMenuWhenTheStyleBitAsks)
{
    CTrellinFixture fixture(WS_CHILD | WS_VISIBLE | CTrellin::TRS_PARENTMENU);
    CTrellin& trellin = *fixture.m_trellin;
    trellin.SetViewFlags(0);
    trellin.SendMessage(WM_CONTEXTMENU, (WPARAM)trellin.m_hWnd, MAKELPARAM(30, 40));
    testkit::PumpPending();
    EXPECT_TRUE(fixture.Messages(WM_USER + 1).empty()) << "no menu while the context-menu bit is clear";
    trellin.SetViewFlags(3);
    trellin.SendMessage(WM_CONTEXTMENU, (WPARAM)trellin.m_hWnd, MAKELPARAM(30, 40));
    testkit::PumpPending();
    // The request carries nothing but the window's handle; the position given above, 30 and 40, is
    // kept in the pending menu.
    auto asks = fixture.Messages(WM_USER + 1);
    ASSERT_EQ(1u, asks.size());
    EXPECT_EQ((WPARAM)trellin.m_hWnd, asks[0].wParam);
    EXPECT_EQ(0u, trellin.GetPendingMenu().uFlags);
    EXPECT_EQ(30, trellin.GetPendingMenu().x);
    EXPECT_EQ(40, trellin.GetPendingMenu().y);
    EXPECT_EQ(0, trellin.GetPendingMenu().bPress);
    // A press of the menu button asks too, right-aligned at the window's corner and pressed.
    fixture.ClearMessages();
    ::SendMessageW(trellin.GetMenuButton(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    testkit::PumpPending();
    ASSERT_EQ(1u, fixture.Messages(WM_USER + 1).size());
    RECT rc = {};
    trellin.GetWindowRect(&rc);
    // The menu's right edge goes to the window's right edge and its top to the bottom, both in
    // screen coordinates, as GetWindowRect gives them.
    EXPECT_EQ((UINT)TPM_RIGHTALIGN, trellin.GetPendingMenu().uFlags);
    EXPECT_EQ(rc.right, trellin.GetPendingMenu().x);
    EXPECT_EQ(rc.bottom, trellin.GetPendingMenu().y);
    EXPECT_EQ(1, trellin.GetPendingMenu().bPress);
}

namespace {
// A global, because a window procedure has no other place to count in here. The clicks are sent
// from the thread that owns the window, so no locking is needed.
int g_flashRightClicks = 0;
// Plays the player at the end of the procedure chain. A message that a hook keeps to itself never
// gets here, so the count tells how far a click went.
LRESULT CALLBACK FlashProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The player shows its own menu: nothing goes on to the default procedure.
    if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP)
    {
        g_flashRightClicks++;
        return 0;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// A right click on the player window, with Shift down or not: how many of its two messages reached
// the player.
int RightClickOnFlash(HWND hFlash, bool shift)
{
    CKeyboardSeam::Down().clear();
    if (shift)
        CKeyboardSeam::Down().insert(VK_SHIFT);
    // Both messages are sent and have gone through the whole chain on return: 0 means that the
    // hooks kept them, 2 that they let both through.
    g_flashRightClicks = 0;
    ::SendMessageW(hFlash, WM_RBUTTONDOWN, MK_RBUTTON, 0);
    ::SendMessageW(hFlash, WM_RBUTTONUP, 0, 0);
    return g_flashRightClicks;
}

// A player window inside a holder window under the host, as a page with a movie has them. The
// holder is returned; the player is its child.
HWND CreateFlashWindow(HWND hHost, HWND* phFlash)
{
    // Later calls find the class registered already. Their RegisterClassW fails without harm,
    // since the existing class has the same name and procedure.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &FlashProc;
    wc.hInstance = ::GetModuleHandleW(NULL);
    wc.lpszClassName = L"MacromediaFlashPlayerActiveX";
    ::RegisterClassW(&wc);
    // Puts the player one level further down than a direct child of the host, so the hooks can be
    // made only by a search that goes deeper. Destroying the holder takes the player with it.
    HWND hHolder = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, hHost, NULL, NULL, NULL);
    *phFlash = ::CreateWindowExW(0, L"MacromediaFlashPlayerActiveX", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20,
                                 hHolder, NULL, wc.hInstance, NULL);
    return hHolder;
}

// Another program's procedure put on the player window after the Trellin window's hook: it calls
// the one it replaced for every message.
WNDPROC g_belowOther = NULL;
LRESULT CALLBACK OtherProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Goes through CallWindowProcW because the value SetWindowLongPtrW returned may be a handle
    // that cannot be called as a function.
    return ::CallWindowProcW(g_belowOther, hWnd, message, wParam, lParam);
}
void PutOtherProcOn(HWND hWnd)
{
    // There is one slot for the replaced procedure, so a single player window at a time can carry
    // OtherProc. The second use comes after the first window has been destroyed.
    g_belowOther = (WNDPROC)::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)&OtherProc);
}
} // namespace

TEST(TrellinMenus, FlashWindowsAreHookedAndTakeTheRightClicks)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    CKeyboardSeam keys;
    HWND hFlash = NULL;
    HWND hHolder = CreateFlashWindow(trellin.GetBrowserHost(), &hFlash);
    ASSERT_TRUE(hFlash != NULL);
    // The hooks are made in this call: it looks for player windows under the host and leaves one
    // hook for the one that exists.
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    ASSERT_EQ(1u, trellin.GetFlashHooks().size());
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    EXPECT_EQ(1u, trellin.GetFlashHooks().size()) << "hooks are made anew, not added";

    MSG msg;
    // Empties the queue of earlier menu messages, so that one found below comes from the row's
    // click.
    while (::PeekMessageW(&msg, trellin, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE)) {}
    struct Row
    {
        DWORD flags;
        bool shift;
        int flashSees;
        bool menu;
    };
    // Without Shift the hook keeps both messages from the player, whether or not the flags allow a
    // menu; the flag decides only if one is asked for. With Shift the click is the player's: both
    // messages pass and no menu follows.
    const Row rows[] = {
        {1, false, 0, true},
        {0, false, 0, false},
        {1, true, 2, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.flags << " " << row.shift);
        trellin.SetViewFlags(row.flags);
        EXPECT_EQ(row.flashSees, RightClickOnFlash(hFlash, row.shift));
        // Looking once is enough: the request is posted while the click is being sent, so it is in
        // the queue by now.
        const bool bMenu = ::PeekMessageW(&msg, trellin, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE) != FALSE;
        EXPECT_EQ(row.menu, bMenu);
        if (bMenu)
        {
            EXPECT_EQ((WPARAM)trellin.m_hWnd, msg.wParam);
        }
    }
    ::DestroyWindow(hHolder);
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    EXPECT_TRUE(trellin.GetFlashHooks().empty());
}

TEST(TrellinMenus, AFlashHookUnderAnotherProcedureStaysInTheChainUntilItComesOff)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    CKeyboardSeam keys;
    ASSERT_TRUE(::IsWindow(trellin.GetBrowserHost()));
    HWND hFlash = NULL;
    HWND hHolder = CreateFlashWindow(trellin.GetBrowserHost(), &hFlash);
    ASSERT_TRUE(hHolder != NULL);
    ASSERT_TRUE(hFlash != NULL);
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    ASSERT_EQ(1u, trellin.GetFlashHooks().size());
    // Another procedure goes on top of the hook, and the hooks are made anew: the first one cannot
    // come off, and the other procedure still calls it for every message.
    PutOtherProcOn(hFlash);
    // After this round a message runs through the new hook, OtherProc, the old hook and then
    // FlashProc.
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    ASSERT_EQ(1u, trellin.GetFlashHooks().size());
    trellin.SetViewFlags(1);
    MSG msg;
    while (::PeekMessageW(&msg, trellin, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE)) {}
    struct Row
    {
        bool shift;
        int flashSees;
        int menus;
    };
    // The hook left below passes every message on: a right click asks for one menu, not two, and
    // Shift + right click reaches the player through both hooks.
    const Row rows[] = {{false, 0, 1}, {true, 2, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.shift);
        EXPECT_EQ(row.flashSees, RightClickOnFlash(hFlash, row.shift));
        // Takes every request out of the queue, since a second hook acting on the same click would
        // show up as a second menu.
        int menus = 0;
        while (::PeekMessageW(&msg, trellin, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE))
            ++menus;
        EXPECT_EQ(row.menus, menus);
    }
    EXPECT_EQ(1u, trellin.GetStrandedFlashHooks().size());
    // Once the player window is gone, the next round frees every hook.
    ::DestroyWindow(hHolder);
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    EXPECT_TRUE(trellin.GetFlashHooks().empty());
    EXPECT_TRUE(trellin.GetStrandedFlashHooks().empty());

    // A player window that outlives the Trellin window with a hook still under another procedure:
    // its messages still reach the player.
    hHolder = CreateFlashWindow(trellin.GetBrowserHost(), &hFlash);
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    PutOtherProcOn(hFlash);
    // Builds the same chain once more: a new hook on top, OtherProc below it, and the old hook
    // under that.
    EXPECT_EQ(S_OK, trellin.GetUIHandler()->UpdateUI());
    // A window of its own outside the Trellin window. With the holder moved into it, the player
    // survives when the fixture's window is destroyed.
    HWND hKeeper = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 20, NULL, NULL, NULL, NULL);
    ::SetParent(hHolder, hKeeper);
    fixture.DestroyWindow();
    // The CTrellin object goes as well, so what is left in the player's chain has to pass messages
    // on without it.
    fixture.m_trellin.reset();
    g_flashRightClicks = 0;
    ::SendMessageW(hFlash, WM_RBUTTONDOWN, MK_RBUTTON, 0);
    ::SendMessageW(hFlash, WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(2, g_flashRightClicks);
    ::DestroyWindow(hKeeper);
}

TEST(TrellinPages, AddressesCombineWithTheBaseAndKeysAreCopied)
{
    CTrellin trellin;
    struct Row
    {
        const wchar_t* base;
        const wchar_t* relative;
        const wchar_t* combined;
    };
    // With no base the address stays as it is. A plain name is put after the base's folder, a
    // leading slash starts again at the host, and a full address ignores the base.
    const Row rows[] = {
        {L"", L"page.xml", L"page.xml"},
        {L"http://base.test/dir/", L"page.xml", L"http://base.test/dir/page.xml"},
        {L"http://base.test/dir/", L"/top.xml", L"http://base.test/top.xml"},
        {L"http://base.test/dir/", L"http://other.test/x", L"http://other.test/x"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CW2A(row.relative));
        ASSERT_TRUE(trellin.SetBaseURL(row.base));
        EXPECT_EQ(row.combined, Str(trellin.CombineURL(row.relative)));
    }
    // Filled beforehand, so that the check below proves the failed call emptied it.
    CString out = L"x";
    EXPECT_FALSE(trellin.CombineURL(out, NULL));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(trellin.SetBaseURL(NULL));

    const BYTE key[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(S_OK, trellin.SetCipherKey(key, sizeof(key)));
    const BYTE* pKey = NULL;
    DWORD cbKey = 0;
    EXPECT_EQ(S_OK, trellin.GetCipherKey(&pKey, &cbKey));
    ASSERT_EQ(5u, cbKey);
    EXPECT_NE(key, pKey) << "the window keeps a copy";
    EXPECT_EQ(0, memcmp(key, pKey, 5));
    // A null key with length 0 removes the stored one: afterwards the pointer is null and the size
    // 0.
    EXPECT_EQ(S_OK, trellin.SetCipherKey(NULL, 0));
    EXPECT_EQ(NULL, trellin.GetCipherKey(&cbKey));
    EXPECT_EQ(0u, cbKey);
}

TEST(TrellinPages, CachedPagesAreClearedAndTooltipsFollowTheScrollMode)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    CCategory file;
    file.SetName(L"file");
    file.SetPageXml(fixture.WriteFile(L"page.xml", "<page><scene><title>one</title><text>first</text></scene></page>")
                        .c_str());
    trellin.AddCategory(file);
    ASSERT_TRUE(trellin.SelectCategory(0));
    ASSERT_TRUE(fixture.WaitUntilShown(trellin.GetCategory(0)->GetPage()));
    // The result is the number of pages cleared, so a second call right after the first finds
    // nothing left.
    EXPECT_EQ(1, trellin.ClearCachedPages());
    EXPECT_EQ(0, trellin.ClearCachedPages());

    HWND hTip = trellin.GetTooltip();
    struct Row
    {
        int scrollMode;
        int tools;
    };
    // Mode 2 has one tooltip tool and mode -1 none. Coming back to 2 shows that the tool is made
    // again, and that it does not add up.
    const Row rows[] = {{2, 1}, {-1, 0}, {2, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.scrollMode);
        trellin.SetScrollMode(row.scrollMode);
        // A new scroll mode shows the page again, so the tools are counted only once that has
        // finished.
        ASSERT_TRUE(fixture.WaitUntilShown(trellin.GetCategory(0)->GetPage()));
        trellin.SendMessage(WM_USER + 4, 0, 40);
        EXPECT_EQ(row.tools, (int)::SendMessageW(hTip, TTM_GETTOOLCOUNT, 0, 0));
    }
}
