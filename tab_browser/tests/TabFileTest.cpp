// The tab file with the fake control and its travel log: tabs saved and read back into another
// container (ids, order, pages, back and forward entries with titles, settings, groups), the bytes
// of a small file, and files written by hand: the question above five tabs, missing and hostile ids,
// settings spelled oddly, empty and odd groups, stray nodes, missing and broken files.
#include "TabModelFixture.h"

#include <shlwapi.h>

#include <functional>
#include <set>

#include "DialogAnswerer.h"
#include "MessagePump.h"
#include "Patience.h"

using namespace tabtest;

namespace {

typedef std::vector<std::pair<std::wstring, std::wstring>> EntryList;  // (url, title)

EntryList TravelEntries(CBrowserWnd* tab, DWORD flags)
{
    EntryList entries;
    CComPtr<IWebBrowser2> browser;
    CComPtr<ITravelLogStg> log;
    CComPtr<IEnumTravelLogEntry> list;
    if (FAILED(tab->GetWebBrowser(&browser)) || FAILED(GetTravelLogOf(browser, &log)) ||
        FAILED(log->EnumEntries((TLENUMF)flags, &list)))
        return entries;
    for (;;) {
        CComPtr<ITravelLogEntry> entry;
        ULONG fetched = 0;
        if (list->Next(1, &entry, &fetched) != S_OK || fetched != 1)
            break;
        LPWSTR url = NULL, title = NULL;
        entry->GetURL(&url);
        entry->GetTitle(&title);
        entries.emplace_back(url ? url : L"", title ? title : L"");
        ::CoTaskMemFree(url);
        ::CoTaskMemFree(title);
    }
    return entries;
}

std::wstring IdText(CBrowserWnd* tab)
{
    GUID id = GUID_NULL;
    tab->GetId(&id);
    WCHAR text[40] = L"";
    ::StringFromGUID2(id, text, 40);
    return text;
}

std::string Utf8(const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string bytes(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, NULL, NULL);
    return bytes;
}

std::wstring Browser(const std::wstring& name, const std::wstring& attributes = L"", const std::wstring& body = L"")
{
    return L"<browser location=\"" + ModelUrl(name) + L"\"" + attributes + L">" + body + L"</browser>";
}

std::wstring File(const std::wstring& body)
{
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?><tabbrowser>" + body + L"</tabbrowser>";
}

class TabFileTest : public TabModelTest
{
protected:
    std::wstring Write(const std::wstring& xml)
    {
        EXPECT_TRUE(folder.WriteFile(L"Tab.xml", Utf8(xml)));
        return folder / L"Tab.xml";
    }

    // Two tabs a saved file has to carry beyond a page: one on "b" with "a" behind it and "c" ahead,
    // one with its pop-up blocker off and a download control of its own.
    void OpenHistoryAndSettingsTabs(CBrowserWnd*& history, CBrowserWnd*& settings)
    {
        history = Open(L"a");
        Go(history, L"b");
        Go(history, L"c");
        CComPtr<IWebBrowser2> browser;
        ASSERT_HRESULT_SUCCEEDED(history->GetWebBrowser(&browser));
        ASSERT_HRESULT_SUCCEEDED(browser->GoBack());
        ASSERT_TRUE(WaitLoaded(Fake(history), ModelUrl(L"b")));
        settings = Open(L"d");
        settings->SetPopupBlock(FALSE);
        settings->SetDownloadControl(0x10);
    }
};

} // namespace

TEST_F(TabFileTest, SavedTabsComeBackInAnotherContainerWithTheirPagesHistorySettingsAndGroups)
{
    container.SetDefaultDownloadControl(0x30);
    CBrowserWnd* history = NULL;
    CBrowserWnd* settings = NULL;
    ASSERT_NO_FATAL_FAILURE(OpenHistoryAndSettingsTabs(history, settings));
    CBrowserWnd* group = Open(L"x");
    MakeGroup(group, { L"p", L"q", L"r" });
    group->GoToAnchor(2, FALSE);
    ASSERT_TRUE(WaitLoaded(Fake(group), ModelUrl(L"r")));

    const EntryList back = TravelEntries(history, TLEF_RELATIVE_BACK);
    const EntryList forward = TravelEntries(history, TLEF_RELATIVE_FORE);
    ASSERT_GE(back.size(), 1u);
    EXPECT_EQ(ModelUrl(L"a"), back[0].first);
    EXPECT_EQ(L"Page a", back[0].second);
    ASSERT_EQ(1u, forward.size());
    EXPECT_EQ(ModelUrl(L"c"), forward[0].first);
    const std::wstring ids[] = { IdText(history), IdText(settings), IdText(group) };
    const bool settingsPopup = settings->IsPopupBlockEnabled() != FALSE;
    const bool historyPopup = history->IsPopupBlockEnabled() != FALSE;

    const std::wstring path = folder / L"Tab.xml";
    ASSERT_HRESULT_SUCCEEDED(container.SaveTabs(path.c_str()));

    CTabBrowserWnd restored;
    Create(restored);
    CBrowserWnd* before = Open(L"e", &restored);
    ASSERT_EQ(S_OK, restored.LoadTabs(path.c_str()));
    ASSERT_EQ(3, restored.GetTabCount());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(before, restored.GetBrowser(i));
        EXPECT_EQ(ids[i], IdText(restored.GetBrowser(i))) << i;
    }
    EXPECT_EQ(restored.GetBrowser(0), restored.GetActiveBrowser());
    EXPECT_EQ(0x30u, restored.GetDefaultDownloadControl());

    CBrowserWnd* h = restored.GetBrowser(0);
    EXPECT_TRUE(WaitLoaded(Fake(h), ModelUrl(L"b")));
    // The saved back entries are the nearest ones; the forward entries are all there is ahead.
    const EntryList restoredBack = TravelEntries(h, TLEF_RELATIVE_BACK);
    ASSERT_GE(restoredBack.size(), back.size());
    EXPECT_EQ(back, EntryList(restoredBack.begin(), restoredBack.begin() + back.size()));
    EXPECT_EQ(forward, TravelEntries(h, TLEF_RELATIVE_FORE));
    EXPECT_EQ(historyPopup, h->IsPopupBlockEnabled() != FALSE);
    EXPECT_EQ(0x30u, h->GetDownloadControl());

    CBrowserWnd* s = restored.GetBrowser(1);
    EXPECT_TRUE(WaitLoaded(Fake(s), ModelUrl(L"d")));
    EXPECT_EQ(settingsPopup, s->IsPopupBlockEnabled() != FALSE);
    EXPECT_FALSE(s->IsPopupBlockEnabled());
    EXPECT_EQ(0x10u, s->GetDownloadControl());

    // The group shows its active entry, not the page the tab had when it was saved.
    CBrowserWnd* g = restored.GetBrowser(2);
    EXPECT_TRUE(WaitLoaded(Fake(g), ModelUrl(L"r")));
    EXPECT_EQ((std::vector<std::wstring>{ ModelUrl(L"p"), ModelUrl(L"q"), ModelUrl(L"r") }), AnchorUrls(g));
    EXPECT_STREQ(L"Page q", g->GetAnchors()[1]->GetTitle());
    EXPECT_EQ(2, g->GetCurrentAnchor());
    EXPECT_EQ(L"[3/3] Page r", ItemText(restored, 2));
    restored.DestroyWindow();
}

TEST_F(TabFileTest, TheFileIsUtf8WithoutIndentationAndItsAttributesInOrder)
{
    testkit::CFakeFixtures::Register(L"http://model.test/p?q=1&r=\"2\"", L"<title>Odd</title>");
    CBrowserWnd* tab = Open(L"a");
    Go(tab, L"b");
    tab->SetPopupBlock(TRUE);
    CBrowserWnd* group = Open(L"x");
    group->SetPopupBlock(FALSE);
    CAnchorData entry;
    entry.SetUrl(L"http://model.test/p?q=1&r=\"2\"");
    entry.SetTitle(L"Seite \u00e4 <p>");
    group->AppendAnchor(&entry);
    group->AppendAnchor(&entry);
    group->GoToAnchor(1, FALSE);
    ASSERT_TRUE(WaitLoaded(Fake(group), L"http://model.test/p?q=1&r=\"2\""));

    const std::wstring path = folder / L"Tab.xml";
    ASSERT_HRESULT_SUCCEEDED(container.SaveTabs(path.c_str()));
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));

    // The history behind each tab as the control reports it (its first blank page included).
    auto log = [](CBrowserWnd* t, DWORD flags, const char* type) {
        std::string text = std::string("<travellog type=\"") + type + "\"";
        const EntryList entries = TravelEntries(t, flags);
        if (entries.empty())
            return text + "/>";
        text += ">";
        for (const auto& e : entries)
            text += "<entry url=\"" + Utf8(e.first) + "\" title=\"" + Utf8(e.second) + "\"/>";
        return text + "</travellog>";
    };
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<tabbrowser><param name=\"dlctl\" value=\"112\"/>"
        "<browser location=\"http://model.test/b\" id=\"" + Utf8(IdText(tab)) + "\">"
        "<param name=\"popupblock\" value=\"true\"/><param name=\"dlctl\" value=\"112\"/>" +
        log(tab, TLEF_RELATIVE_BACK, "backward") + log(tab, TLEF_RELATIVE_FORE, "forward") +
        "</browser>"
        "<browser location=\"http://model.test/p?q=1&amp;r=&quot;2&quot;\" id=\"" + Utf8(IdText(group)) + "\">"
        "<param name=\"popupblock\" value=\"false\"/><param name=\"dlctl\" value=\"112\"/>" +
        log(group, TLEF_RELATIVE_BACK, "backward") + log(group, TLEF_RELATIVE_FORE, "forward") +
        "<anchor active=\"1\">"
        "<entry url=\"http://model.test/p?q=1&amp;r=&quot;2&quot;\" title=\"Seite \xC3\xA4 &lt;p&gt;\"/>"
        "<entry url=\"http://model.test/p?q=1&amp;r=&quot;2&quot;\" title=\"Seite \xC3\xA4 &lt;p&gt;\"/>"
        "</anchor></browser></tabbrowser>\n";
    // The line ends around the root are the XML library's own (CR LF or LF): they are left out.
    std::string lines;
    for (char c : bytes)
        if (c != '\r')
            lines += c;
    EXPECT_EQ(expected, lines);
    // The id is the registry form: braces and upper-case digits.
    EXPECT_EQ(38u, IdText(tab).size());

    EXPECT_EQ(E_INVALIDARG, container.SaveTabs(NULL));
    EXPECT_EQ(E_INVALIDARG, container.SaveTabs(L""));
    EXPECT_TRUE(FAILED(container.SaveTabs((folder / L"missing\\Tab.xml").c_str())));
}

TEST_F(TabFileTest, MoreThanFiveTabsAreReadOnlyWhenTheQuestionIsAnsweredYes)
{
    struct Case { int tabs; int answer; int expectedTabs; size_t questions; };
    const Case cases[] = { { 6, IDYES, 6, 1 }, { 6, IDNO, 1, 1 }, { 5, 0, 5, 0 }, { 1, 0, 1, 0 } };
    const wchar_t* names[] = { L"a", L"b", L"c", L"d", L"p", L"q" };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, answer " << c.answer);
        CTabBrowserWnd target;
        Create(target);
        CBrowserWnd* before = Open(L"e", &target);
        const DWORD beforeFlags = before->GetDownloadControl();
        std::wstring body = L"<param name=\"dlctl\" value=\"123\"/>";
        for (int i = 0; i < c.tabs; ++i)
            body += Browser(names[i]);
        const std::wstring path = Write(File(body));
        testkit::DialogAnswerer answerer([&](HWND, const testkit::DialogAnswerer::Box& box) {
            return box.caption != L"Too many tabs" ? IDOK : c.answer == 0 ? IDCANCEL : c.answer;
        });
        EXPECT_EQ(S_OK, target.LoadTabs(path.c_str()));
        // Starting without the saved tabs is told once more: they stay in the file.
        const size_t boxes = c.questions + (c.answer == IDNO ? 1 : 0);
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() >= boxes; }, 20000));
        testkit::PumpPending();
        ASSERT_EQ(boxes, answerer.Count());
        if (c.questions != 0) {
            const auto box = answerer.Boxes()[0];
            EXPECT_EQ(L"Too many tabs", box.caption);
            EXPECT_NE(std::wstring::npos, box.text.find(L"There are 6 former tabs."));
            EXPECT_NE(std::wstring::npos, box.text.find(L"Are 6 tabs read?"));
        }
        ASSERT_EQ(c.expectedTabs, target.GetTabCount());
        EXPECT_EQ(123u, target.GetDefaultDownloadControl());
        if (c.answer == IDNO) {
            EXPECT_EQ(before, target.GetBrowser(0));
            EXPECT_EQ(beforeFlags, before->GetDownloadControl());
            const auto told = answerer.Boxes()[1];
            EXPECT_EQ(L"Browser", told.caption);
            EXPECT_NE(std::wstring::npos, told.text.find(path)) << testing::PrintToString(told.text);
            // No save of this session writes its tab over the six.
            std::string bytes;
            EXPECT_TRUE(FAILED(target.SaveChangedTabs(path.c_str())));
            EXPECT_TRUE(FAILED(target.SaveTabs(path.c_str())));
            ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
            EXPECT_EQ(Utf8(File(body)), bytes);
        } else {
            for (int i = 0; i < c.expectedTabs; ++i)
                EXPECT_TRUE(WaitLoaded(Fake(target.GetBrowser(i)), ModelUrl(names[i]))) << i;
        }
        EXPECT_EQ(target.GetBrowser(0), target.GetActiveBrowser());
        target.DestroyWindow();
    }
}

// A restore lays the bar out once, when its tabs are all in the strip: the bar, the tab area and the
// shown tab then stand where a whole layout of the container, run afresh, puts them, with the strip
// grown by the rows the restored tabs take.
TEST_F(TabFileTest, ARestoreThatFillsRowsLeavesTheBarAndTheShownTabWhereAWholeLayoutPutsThem)
{
    const HWND hReBar = container.GetDlgItem(CTabBrowserWnd::ReBarId);
    ASSERT_TRUE(::IsWindow(hReBar));
    auto places = [&] {
        std::vector<RECT> rects(3);
        ::GetWindowRect(hReBar, &rects[0]);
        ::GetWindowRect(container.GetTabCtrl().m_hWnd, &rects[1]);
        ::GetWindowRect(container.GetActiveBrowser()->m_hWnd, &rects[2]);
        for (RECT& rc : rects)
            ::MapWindowPoints(NULL, container.m_hWnd, (POINT*)&rc, 2);
        RECT area = {};
        container.GetTabArea(&area);
        rects.push_back(area);
        return rects;
    };
    // Narrow, so that a dozen tabs fill rows.
    RECT narrow = {};
    container.GetClientRect(&narrow);
    container.SetWindowPos(NULL, 0, 0, 300, narrow.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Open(L"e");
    const std::vector<RECT> before = places();
    const wchar_t* names[] = { L"a", L"b", L"c", L"d", L"p", L"q", L"r", L"x", L"y" };
    std::wstring body;
    for (int i = 0; i < 12; ++i)
        body += Browser(names[i % _countof(names)]);
    const std::wstring path = Write(File(body));
    testkit::DialogAnswerer answerer(IDYES);
    ASSERT_EQ(S_OK, container.LoadTabs(path.c_str()));
    ASSERT_EQ(12, container.GetTabCount());
    testkit::PumpPending();
    const std::vector<RECT> restored = places();
    EXPECT_GT(restored[0].bottom - restored[0].top, before[0].bottom - before[0].top + 40) << "no rows gained";
    RECT client = {};
    container.GetClientRect(&client);
    container.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    const std::vector<RECT> whole = places();
    const char* what[] = { "bar", "strip", "shown tab", "area" };
    for (size_t i = 0; i < whole.size(); ++i)
        EXPECT_TRUE(::EqualRect(&restored[i], &whole[i])) << what[i];
    EXPECT_TRUE(::EqualRect(&restored[2], &restored[3])) << "the shown tab fills the area";
    EXPECT_EQ(restored[0].bottom, restored[3].top);
}

// A tab with a page behind it and one ahead, as the file keeps them.
std::wstring BrowserWithHistory(const std::wstring& name)
{
    return Browser(name, L"",
                   L"<travellog type=\"backward\"><entry url=\"" + ModelUrl(L"x") + L"\" title=\"Page x\"/></travellog>"
                   L"<travellog type=\"forward\"><entry url=\"" + ModelUrl(L"y") + L"\" title=\"Page y\"/></travellog>");
}

TEST_F(TabFileTest, ARestoreWaitsForThePagesTogetherAndKeepsAQuitForTheThreadsLoop)
{
    struct Row { const char* name; bool quit; DWORD delay; };
    const Row rows[] = {
        { "controls ready late", false, 200 },
        { "a quit while the first tab waits", true, 0 },
    };
    const wchar_t* names[] = { L"a", L"b", L"c", L"d" };
    std::wstring body;
    for (const wchar_t* name : names)
        body += BrowserWithHistory(name);
    const std::wstring path = Write(File(body));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CTabBrowserWnd target;
        Create(target);
        testkit::CFakeWebBrowser::SetStartDelay(r.delay);
        if (r.quit)
            testkit::CFakeWebBrowser::RunInWait([](testkit::CFakeWebBrowser*) { ::PostQuitMessage(4); });
        const DWORD start = ::GetTickCount();
        EXPECT_EQ(r.quit ? CTabBrowserWnd::RestoreCutShort : S_OK, target.LoadTabs(path.c_str()));
        const DWORD elapsed = ::GetTickCount() - start;
        testkit::CFakeWebBrowser::SetStartDelay(0);
        testkit::CFakeWebBrowser::RunInWait(nullptr);
        MSG msg;
        const bool quit = ::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        ASSERT_EQ(r.quit, quit);
        if (r.quit) {
            // The quit ends the restore: no tab more is made, none waits, the message stays.
            EXPECT_EQ(4u, (UINT)msg.wParam);
            EXPECT_GE(target.GetTabCount(), 1);
            EXPECT_LT(target.GetTabCount(), 4);
            // The tabs of a restore cut short are not the session: no save writes them over it.
            std::string before, after;
            ASSERT_TRUE(testkit::TempFolder::ReadFile(path, before));
            EXPECT_NE(S_OK, target.SaveTabs(path.c_str()));
            EXPECT_NE(S_OK, target.SaveChangedTabs(path.c_str()));
            ASSERT_TRUE(testkit::TempFolder::ReadFile(path, after));
            EXPECT_EQ(before, after);
        } else {
            // Late controls cost their delay, never a fixed wait per tab.
            ASSERT_EQ(4, target.GetTabCount());
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                CBrowserWnd* tab = target.GetBrowser(i);
                ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(names[i])));
                // The page stands between its restored entries, the blank start page nowhere.
                const EntryList back = TravelEntries(tab, TLEF_RELATIVE_BACK);
                const EntryList forward = TravelEntries(tab, TLEF_RELATIVE_FORE);
                ASSERT_EQ(1u, back.size());
                EXPECT_EQ(ModelUrl(L"x"), back[0].first);
                ASSERT_EQ(1u, forward.size());
                EXPECT_EQ(ModelUrl(L"y"), forward[0].first);
            }
        }
        // Less than one control's time-out: no tab waited for it. The time-out is the product's own,
        // so only the machine's slowness (the patience factor) stretches the bound.
        EXPECT_LT(elapsed, testkit::Patient((DWORD)CBrowserWnd::ControlWaitMilliseconds));
        target.DestroyWindow();
    }
}

TEST_F(TabFileTest, ATabClosedWhileTheRestoreWaitsForItsPageIsNotFilled)
{
    const wchar_t* names[] = { L"a", L"b", L"c" };
    std::wstring body;
    for (const wchar_t* name : names)
        body += BrowserWithHistory(name);
    const std::wstring path = Write(File(body));
    CTabBrowserWnd target;
    Create(target);
    // Inside whichever wait asks a restored tab's control before its page is there, that tab closes.
    std::set<testkit::CFakeWebBrowser*> before;
    for (int i = 0; i < target.GetTabCount(); ++i)
        before.insert(Fake(target.GetBrowser(i)));
    testkit::CFakeWebBrowser* closed = nullptr;
    std::function<void(testkit::CFakeWebBrowser*)> closeTab = [&](testkit::CFakeWebBrowser* fake) {
        for (int i = 0; i < target.GetTabCount() && before.count(fake) == 0; ++i) {
            if (Fake(target.GetBrowser(i)) == fake) {
                closed = fake;
                target.CloseTab((UINT)i);
                return;
            }
        }
        testkit::CFakeWebBrowser::RunInWait(closeTab);
    };
    testkit::CFakeWebBrowser::RunInWait(closeTab);
    EXPECT_EQ(S_OK, target.LoadTabs(path.c_str()));
    testkit::CFakeWebBrowser::RunInWait(nullptr);
    ASSERT_NE(nullptr, closed);
    EXPECT_FALSE(closed->m_log->Contains(L"ITravelLogStg.CreateEntry"));
    // The other two restored tabs got their entries (a tab closed as the only one leaves a new
    // blank tab in its place, with none).
    int filled = 0;
    for (int i = 0; i < target.GetTabCount(); ++i) {
        SCOPED_TRACE(i);
        CBrowserWnd* tab = target.GetBrowser(i);
        EXPECT_NE(closed, Fake(tab));
        const std::wstring location = Location(tab);
        const bool restored = location == ModelUrl(L"a") || location == ModelUrl(L"b") || location == ModelUrl(L"c");
        EXPECT_EQ(restored ? 2u : 0u, Fake(tab)->m_log->Matching(L"ITravelLogStg.CreateEntry").size()) << location;
        filled += restored ? 1 : 0;
    }
    EXPECT_EQ(2, filled);    target.DestroyWindow();
}

TEST_F(TabFileTest, MissingOrHostileIdsGiveNewIdsAndOddSettingsAreReadAsTheRulesSay)
{
    const std::wstring overlong = L"{" + std::wstring(400, L'A') + L"}";
    const std::wstring kept = L"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    auto params = [](const wchar_t* popup, const wchar_t* dlctl) {
        return std::wstring(L"<param name=\"popupblock\" value=\"") + popup + L"\"/><param name=\"dlctl\" value=\"" +
               dlctl + L"\"/>";
    };
    const std::wstring path = Write(File(
        Browser(L"a", L"", params(L"TRUE", L"abc")) +
        Browser(L"b", L" id=\"..\\x\"", params(L"yes", L"16")) +
        Browser(L"c", L" id=\"" + overlong + L"\"", params(L"True", L"-1")) +
        Browser(L"d", L" id=\"{00000000-0000-0000-0000-000000000000}\"", params(L"false", L"")) +
        Browser(L"p", L" id=\"" + kept + L"\"",
                L"<param name=\"Popupblock\" value=\"false\"/><param name=\"DLCTL\" value=\"7\"/><param name=\"dlctl\"/>")));
    ASSERT_EQ(S_OK, container.LoadTabs(path.c_str()));
    ASSERT_EQ(5, container.GetTabCount());

    // The last tab's params differ in case only, or lack their value: it keeps its new tab's state.
    struct Expect { int popup; DWORD flags; };
    const Expect expect[] = { { 1, 0 }, { 0, 16 }, { 1, 0xFFFFFFFF }, { 0, 0 }, { -1, 0x70 } };
    std::set<std::wstring> seen;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        CBrowserWnd* tab = container.GetBrowser(i);
        const std::wstring id = IdText(tab);
        if (i == 4) {
            EXPECT_EQ(kept, id);
        }
        EXPECT_NE(L"{00000000-0000-0000-0000-000000000000}", id);
        EXPECT_TRUE(seen.insert(id).second);
        // The tab's folder stays a fresh name inside the data folder.
        CString tabFolder;
        tab->GetTabFolder(&tabFolder);
        EXPECT_EQ(folder.Path() + L"\\" + id, std::wstring((LPCWSTR)tabFolder));
        if (expect[i].popup >= 0) {
            EXPECT_EQ(expect[i].popup == 1, tab->IsPopupBlockEnabled() != FALSE);
        }
        EXPECT_EQ(expect[i].flags, tab->GetDownloadControl());
    }
}

TEST_F(TabFileTest, GroupsAreShownByTheirActiveEntryWrappedAndEmptyGroupsByTheirLocation)
{
    auto entries = [](std::initializer_list<const wchar_t*> names) {
        std::wstring text;
        for (const wchar_t* name : names)
            text += L"<entry url=\"" + ModelUrl(name) + L"\" title=\"Page " + name + L"\"/>";
        return text;
    };
    const std::wstring path = Write(File(
        Browser(L"a", L"", L"<anchor active=\"2147483647\">" + entries({ L"p", L"q", L"r" }) + L"</anchor>") +
        Browser(L"b", L"", L"<anchor active=\"-1\">" + entries({ L"p", L"q", L"r" }) + L"</anchor>") +
        Browser(L"c", L"", L"<anchor active=\"x\">" + entries({ L"p", L"q" }) + L"</anchor>") +
        // An entry with an empty title is a page without one: it counts.
        Browser(L"d", L"", L"<anchor active=\"0\"><entry url=\"" + ModelUrl(L"p") +
                               L"\" title=\"\"/></anchor>") +
        // Entries without an address or a title attribute do not count: an empty group shows its location.
        Browser(L"e", L"", L"<anchor active=\"0\"><entry url=\"" + ModelUrl(L"p") +
                               L"\"/><entry url=\"\" title=\"t\"/><entry title=\"t\"/><entry/></anchor>")));
    ASSERT_EQ(S_OK, container.LoadTabs(path.c_str()));
    ASSERT_EQ(5, container.GetTabCount());
    struct Expect { const wchar_t* shown; int current; int count; };
    const Expect expect[] = { { L"q", 1, 3 }, { L"r", 2, 3 }, { L"p", 0, 2 }, { L"p", 0, 1 }, { L"e", 0, 0 } };  // 2147483647 % 3 = 1
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        CBrowserWnd* tab = container.GetBrowser(i);
        EXPECT_TRUE(WaitLoaded(Fake(tab), ModelUrl(expect[i].shown)));
        EXPECT_EQ(expect[i].current, tab->GetCurrentAnchor());
        EXPECT_EQ(expect[i].count, tab->GetAnchorCount());
    }
}

TEST_F(TabFileTest, StrayNodesAreSkippedAndMissingOrBrokenFilesLeaveTheTabsAsTheyWere)
{
    const std::wstring path = Write(
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- saved --><tabbrowser>text<!-- c --><?pi x?>"
        L"<param name=\"dlctl\"/><param value=\"9\"/>" +
        Browser(L"a", L"", L"<!-- c -->text<param/><travellog>text<entry url=\"" + ModelUrl(L"q") +
                               L"\"/><!-- c --></travellog>") +
        L"<other/></tabbrowser>");
    ASSERT_EQ(S_OK, container.LoadTabs(path.c_str()));
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_TRUE(WaitLoaded(Fake(container.GetBrowser(0)), ModelUrl(L"a")));
    EXPECT_EQ((DWORD)CTabBrowserWnd::InitialDownloadControl, container.GetDefaultDownloadControl());
    EXPECT_TRUE(TravelEntries(container.GetBrowser(0), TLEF_RELATIVE_FORE).empty());
    for (const auto& entry : TravelEntries(container.GetBrowser(0), TLEF_RELATIVE_BACK))
        EXPECT_NE(ModelUrl(L"q"), entry.first);

    CBrowserWnd* kept = container.GetBrowser(0);
    EXPECT_EQ(E_INVALIDARG, container.LoadTabs(NULL));
    EXPECT_EQ(E_INVALIDARG, container.LoadTabs(L""));
    EXPECT_TRUE(FAILED(container.LoadTabs((folder / L"none.xml").c_str())));
    {
        // A broken file is set aside, and the user told so.
        testkit::DialogAnswerer answerer(IDOK);
        EXPECT_TRUE(FAILED(container.LoadTabs(Write(L"<tabbrowser><browser").c_str())));
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        EXPECT_EQ(1u, answerer.Count());
    }
    ASSERT_EQ(1, container.GetTabCount());
    EXPECT_EQ(kept, container.GetBrowser(0));

    // A file without tabs on an empty container: one tab without address, selected.
    CTabBrowserWnd empty;
    Create(empty);
    ASSERT_EQ(S_OK, empty.LoadTabs(Write(File(L"")).c_str()));
    ASSERT_EQ(1, empty.GetTabCount());
    EXPECT_EQ(empty.GetBrowser(0), empty.GetActiveBrowser());
    empty.DestroyWindow();
}

// Group titles and addresses come from pages: saved and read back into another container, every
// entry returns with its address and title (an empty title too), less only what XML cannot hold.
TEST_F(TabFileTest, GroupEntriesFromPagesComeBackWithTheirTitles)
{
    struct Row { std::wstring url, title, urlBack, titleBack; };
    const std::wstring p = ModelUrl(L"p");
    const Row rows[] = {
        { p, L"", p, L"" },
        { p + L"?a=1&b=<2>&c=\"3\"&d='4'", L"Tom & Jerry <b> \"q\" 's'", p + L"?a=1&b=<2>&c=\"3\"&d='4'",
          L"Tom & Jerry <b> \"q\" 's'" },
        { p + L"?q=\u65e5\u672c&e=\U0001F600", L"\u65e5\u672c\u8a9e\u306e\u30da\u30fc\u30b8 \U0001F600",
          p + L"?q=\u65e5\u672c&e=\U0001F600", L"\u65e5\u672c\u8a9e\u306e\u30da\u30fc\u30b8 \U0001F600" },
        { p + L"?\x01x=\x1F" L"1", L"bell\x07 and\x1B escape\x0C", p + L"?x=1", L"bell and escape" },
        { p + L"?\xFFFF", L"not\xFFFE char\xFFFF, lone \xD83D high, lone \xDE00 low", p + L"?",
          L"not char, lone  high, lone  low" },
    };
    CBrowserWnd* group = Open(L"x");
    for (const Row& row : rows) {
        CAnchorData data;
        data.SetUrl(row.url.c_str());
        data.SetTitle(row.title.c_str());
        ASSERT_TRUE(group->AppendAnchor(&data));
    }
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_HRESULT_SUCCEEDED(container.SaveTabs(path.c_str()));

    CTabBrowserWnd restored;
    Create(restored);
    ASSERT_EQ(S_OK, restored.LoadTabs(path.c_str()));
    ASSERT_EQ(1, restored.GetTabCount());
    CBrowserWnd* back = restored.GetBrowser(0);
    ASSERT_EQ((int)(sizeof rows / sizeof rows[0]), back->GetAnchorCount());
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].urlBack, std::wstring((LPCWSTR)back->GetAnchors()[i]->GetUrl()));
        EXPECT_EQ(rows[i].titleBack, std::wstring((LPCWSTR)back->GetAnchors()[i]->GetTitle()));
    }
    restored.DestroyWindow();
}

// Tabs restored without controls (none could be made) show nothing, but each keeps its place and
// gives its saved element back to the file as it was read: its page, history, settings and group
// entries, attributes in their order. The file the container wrote comes back byte for byte, and
// a tab closed meanwhile is left out of it.
TEST_F(TabFileTest, SavedTabsThatGetNoControlAreWrittenBackAsTheyWereSaved)
{
    CBrowserWnd* history = NULL;
    CBrowserWnd* settings = NULL;
    ASSERT_NO_FATAL_FAILURE(OpenHistoryAndSettingsTabs(history, settings));
    CBrowserWnd* group = Open(L"x");
    MakeGroup(group, { L"p", L"q" });
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_EQ(S_OK, container.SaveTabs(path.c_str()));
    std::string saved;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, saved));

    CTabBrowserWnd restored;
    Create(restored);
    {
        CControlHookSwitch refusal;
        CControlHookSwitch::refuse = true;
        ASSERT_EQ(S_OK, restored.LoadTabs(path.c_str()));
    }
    ASSERT_EQ(3, restored.GetTabCount());
    const std::wstring again = folder / L"Again.xml";
    ASSERT_EQ(S_OK, restored.SaveTabs(again.c_str()));
    std::string written;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(again, written));
    EXPECT_EQ(saved, written);

    restored.CloseTab(1);
    ASSERT_EQ(S_OK, restored.SaveTabs(again.c_str()));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(again, written));
    EXPECT_NE(std::string::npos, written.find(Utf8(ModelUrl(L"b")))) << written;
    EXPECT_EQ(std::string::npos, written.find(Utf8(ModelUrl(L"d")))) << written;
    EXPECT_NE(std::string::npos, written.find("<anchor active=\"0\">")) << written;
    restored.DestroyWindow();
}

// Saved tabs that get no control are named after the page they showed (a group after its shown
// entry's title), the tab that was open stays and is shown when none of them could show a page,
// and packing takes each saved page into the group instead of dropping it with its tab.
TEST_F(TabFileTest, SavedTabsWithoutAControlAreNamedNeverLeftAloneAndPackedWithTheirPages)
{
    Open(L"b");
    CBrowserWnd* group = Open(L"x");
    MakeGroup(group, { L"p", L"q" });
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_EQ(S_OK, container.SaveTabs(path.c_str()));

    CTabBrowserWnd restored;
    Create(restored);
    CBrowserWnd* working = Open(L"e", &restored);
    {
        CControlHookSwitch refusal;
        CControlHookSwitch::refuse = true;
        ASSERT_EQ(S_OK, restored.LoadTabs(path.c_str()));
    }
    ASSERT_EQ(3, restored.GetTabCount());
    EXPECT_EQ(working, restored.GetBrowser(2)) << "the tab that was open stays";
    EXPECT_EQ(working, restored.GetActiveBrowser());
    EXPECT_EQ(ModelUrl(L"b"), ItemText(restored, 0));
    EXPECT_EQ(L"Page p", ItemText(restored, 1));
    EXPECT_EQ(ModelUrl(L"b"), std::wstring(restored.GetTabTitle(restored.GetBrowser(0), NULL)));

    restored.PackTabs();
    ASSERT_EQ(1, restored.GetTabCount());
    const std::vector<std::wstring> packed = AnchorUrls(restored.GetBrowser(0));
    EXPECT_EQ((std::vector<std::wstring>{ ModelUrl(L"b"), ModelUrl(L"p"), ModelUrl(L"e") }), packed);
    restored.DestroyWindow();
}

// The pictures of a tab live in a folder named after it. A session whose file is held (the saved
// tabs declined) ends without writing its tabs: their folders go with it, while the saved tabs'
// folders stay for the next start. After a restore, folders that neither the file nor an open tab
// names (left by such sessions before) go too; whatever is not a tab's folder stays.
TEST_F(TabFileTest, PictureFoldersOfTabsTheFileDoesNotNameGoAndTheSavedTabsFoldersStay)
{
    const std::wstring named = L"{11111111-2222-3333-4444-55555555ABCD}";
    const std::wstring namedFolder = L"{11111111-2222-3333-4444-55555555abcd}";
    const std::wstring stray = L"{AAAAAAAA-2222-3333-4444-555555555555}";
    const std::wstring others[] = { L"Other", L"{not-a-tab}" };
    struct Row { const char* name; int tabs; int answer; bool held; };
    const Row rows[] = {
        { "declined: the session is held", 6, IDNO, true },
        { "restored", 1, 0, false },
    };
    const wchar_t* names[] = { L"a", L"b", L"c", L"d", L"p", L"q" };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const std::wstring& name : { namedFolder, stray, others[0], others[1] })
            ASSERT_TRUE(folder.WriteFile(name + L"\\0.png", "picture"));
        std::wstring body = Browser(names[0], L" id=\"" + named + L"\"");
        for (int i = 1; i < r.tabs; ++i)
            body += Browser(names[i]);
        const std::wstring path = Write(File(body));
        CTabBrowserWnd target;
        Create(target);
        CBrowserWnd* working = Open(L"e", &target);
        CString workingFolder;
        working->GetTabFolder(&workingFolder);
        ASSERT_TRUE(testkit::TempFolder::Exists((LPCWSTR)workingFolder)) << "its page left its picture";
        testkit::DialogAnswerer answerer([&](HWND, const testkit::DialogAnswerer::Box& box) {
            return box.caption == L"Too many tabs" ? r.answer : IDOK;
        });
        EXPECT_EQ(S_OK, target.LoadTabs(path.c_str()));
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() >= (r.held ? 2u : 0u); }, 20000));
        testkit::PumpPending();
        EXPECT_FALSE(testkit::TempFolder::Exists(folder / stray));
        EXPECT_TRUE(testkit::TempFolder::Exists(folder / namedFolder));
        for (const std::wstring& name : others)
            EXPECT_TRUE(testkit::TempFolder::Exists(folder / name)) << std::string(name.begin(), name.end());
        EXPECT_EQ(r.held, testkit::TempFolder::Exists((LPCWSTR)workingFolder)) << "the open tab's folder";
        target.DestroyWindow();
        EXPECT_FALSE(testkit::TempFolder::Exists((LPCWSTR)workingFolder));
        EXPECT_TRUE(testkit::TempFolder::Exists(folder / namedFolder));
        for (const std::wstring& name : { namedFolder, others[0], others[1] })
            testkit::TempFolder::RemoveTree(folder / name);
    }
}

// A tab file that is there but does not load is renamed aside byte for byte, the user is told once
// with the tab browser's caption, the tabs stay as they were, and the next save writes a new file
// beside the kept one. One that cannot even be opened stays and is never written over.
TEST_F(TabFileTest, AFileThatDoesNotLoadIsSetAsideAndNeverWrittenOver)
{
    const std::string good = Utf8(File(Browser(L"a")));
    const struct { const char* name; std::string bytes; bool held; } rows[] = {
        { "truncated", good.substr(0, good.size() / 2), false },
        { "not XML", "these are not tabs", false },
        { "empty", "", false },
        { "another root", "<?xml version=\"1.0\"?><standardbar/>", false },
        { "unreadable", good, true },
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring name = L"Tab" + std::to_wstring(n++) + L".xml";
        const std::wstring path = folder / name;
        ASSERT_TRUE(folder.WriteFile(name, row.bytes));
        CTabBrowserWnd tabs;
        Create(tabs);
        const int before = tabs.GetTabCount();
        HANDLE held = row.held ? CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL)
                               : INVALID_HANDLE_VALUE;
        {
            testkit::DialogAnswerer answerer(IDOK);
            EXPECT_TRUE(FAILED(tabs.LoadTabs(path.c_str())));
            EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
            ASSERT_EQ(1u, answerer.Count());
            const testkit::DialogAnswerer::Box box = answerer.Boxes()[0];
            EXPECT_EQ(L"Browser", box.caption);
            EXPECT_NE(std::wstring::npos, box.text.find(path)) << testing::PrintToString(box.text);
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(before, tabs.GetTabCount());
        WIN32_FIND_DATAW fd;
        const HANDLE h = FindFirstFileW((path + L".damaged-*").c_str(), &fd);
        if (row.held) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, h);
            EXPECT_TRUE(FAILED(tabs.SaveTabs(path.c_str())));
            EXPECT_TRUE(FAILED(tabs.SaveChangedTabs(path.c_str())));
            std::string after;
            ASSERT_TRUE(testkit::TempFolder::ReadFile(path, after));
            EXPECT_EQ(row.bytes, after);
        } else {
            ASSERT_NE(INVALID_HANDLE_VALUE, h);
            FindClose(h);
            const std::wstring aside = folder / fd.cFileName;
            std::string kept;
            ASSERT_TRUE(testkit::TempFolder::ReadFile(aside, kept));
            EXPECT_EQ(row.bytes, kept);
            EXPECT_FALSE(testkit::TempFolder::Exists(path));
            EXPECT_EQ(S_OK, tabs.SaveTabs(path.c_str()));
            EXPECT_TRUE(testkit::TempFolder::Exists(path));
            ASSERT_TRUE(testkit::TempFolder::ReadFile(aside, kept));
            EXPECT_EQ(row.bytes, kept);
        }
        tabs.DestroyWindow();
    }
}

namespace {

// Which file a path names, and when it was written: a safe write puts a new file in its place.
struct FileStamp
{
    bool exists = false;
    BY_HANDLE_FILE_INFORMATION info = {};

    static FileStamp Of(const std::wstring& path)
    {
        FileStamp stamp;
        const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return stamp;
        stamp.exists = GetFileInformationByHandle(h, &stamp.info) != FALSE;
        CloseHandle(h);
        return stamp;
    }
    bool Same(const FileStamp& other) const
    {
        return exists && other.exists && info.dwVolumeSerialNumber == other.info.dwVolumeSerialNumber &&
               info.nFileIndexHigh == other.info.nFileIndexHigh && info.nFileIndexLow == other.info.nFileIndexLow &&
               CompareFileTime(&info.ftLastWriteTime, &other.info.ftLastWriteTime) == 0 &&
               info.nFileSizeLow == other.info.nFileSizeLow;
    }
};

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The changes a save for a hide must bring to the file, in order, each with what the file then
// holds: written or not, a text it mentions, its number of tabs.
struct SaveStep
{
    const char* name;
    std::function<void()> change;
    bool written;
    std::string mention;
    size_t tabs;
};

class TabFileSaveTest : public TabFileTest
{
protected:
    std::vector<SaveStep> ChangeSteps(CBrowserWnd* first, const std::wstring& path)
    {
        return {
            { "no file yet", [] {}, true, Utf8(ModelUrl(L"a")), 1 },
            { "nothing changed", [] {}, false, "", 1 },
            { "a tab went to another page", [=] { Go(first, L"b"); }, true, "location=\"" + Utf8(ModelUrl(L"b")), 1 },
            { "nothing changed after a change", [] {}, false, "", 1 },
            { "the pop-up blocker switched off", [=] { first->SetPopupBlock(FALSE); }, true,
              "name=\"popupblock\" value=\"false\"", 1 },
            { "the tab's download control changed", [=] { first->SetDownloadControl(0x10); }, true,
              "name=\"dlctl\" value=\"16\"", 1 },
            { "a tab opened", [=] { Open(L"c"); }, true, Utf8(ModelUrl(L"c")), 2 },
            { "a tab moved", [=] { container.MoveTab(1, -1); }, true, "", 2 },
            { "the default for new tabs changed",
              [=] {
                  testkit::DialogAnswerer answerer(IDNO);
                  container.SetDefaultDownloadControl(0x30);
              },
              true, "<tabbrowser><param name=\"dlctl\" value=\"48\"/>", 2 },
            { "a group made", [=] { MakeGroup(first, { L"p", L"q" }); }, true, Utf8(ModelUrl(L"q")), 2 },
            { "the group showed its other entry", [=] { ASSERT_EQ(1, first->GoToAnchor(1, FALSE)); }, true,
              "<anchor active=\"1\">", 2 },
            { "a tab closed", [=] { container.CloseTab(0); }, true, "", 1 },
            { "the file removed by someone", [=] { ASSERT_TRUE(DeleteFileW(path.c_str())); }, true, "", 1 },
            { "the file written over by someone",
              [=] { ASSERT_TRUE(folder.WriteFile(L"Tab.xml", "<tabbrowser/>")); }, true, "", 1 },
            { "the plain save wrote the same tabs", [=] { ASSERT_EQ(S_OK, container.SaveTabs(path.c_str())); },
              false, "", 1 },
            { "the tabs read back from the file", [=] { ASSERT_EQ(S_OK, container.LoadTabs(path.c_str())); }, true,
              "", 1 },
        };
    }

    // Every entry the controls of the open tabs have logged so far, but the shown tab's answers
    // about its address: a hide asks that one question, whatever the number of tabs.
    size_t ControlCalls()
    {
        size_t n = 0;
        for (int i = 0; i < container.GetTabCount(); ++i) {
            CBrowserWnd* tab = container.GetBrowser(i);
            testkit::CFakeWebBrowser* fake = Fake(tab);
            if (fake == nullptr)
                continue;
            for (const std::wstring& entry : fake->m_log->Entries())
                if (tab != container.GetActiveBrowser() || entry != L"IWebBrowser2.get_LocationURL")
                    ++n;
        }
        return n;
    }

    // Each step's change, then the save; when nothing is to be written and the save is told not to
    // ask the controls, not one call reaches a control.
    void WalkSaveSteps(const std::vector<SaveStep>& steps, const std::wstring& path,
                       const std::function<HRESULT()>& save, bool asksNoControlWhenUnchanged)
    {
        for (const SaveStep& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            testkit::PumpPending();
            const FileStamp before = FileStamp::Of(path);
            std::string bytesBefore;
            if (before.exists) {
                ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytesBefore));
            }
            const size_t callsBefore = ControlCalls();
            EXPECT_EQ(step.written ? S_OK : S_FALSE, save());
            if (!step.written && asksNoControlWhenUnchanged) {
                EXPECT_EQ(callsBefore, ControlCalls());
            }
            const FileStamp after = FileStamp::Of(path);
            ASSERT_TRUE(after.exists);
            std::string bytes;
            ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
            EXPECT_EQ(!step.written, after.Same(before));
            if (!step.written) {
                EXPECT_EQ(bytesBefore, bytes);
            }
            EXPECT_EQ(step.tabs, Occurrences(bytes, "<browser "));
            if (!step.mention.empty()) {
                EXPECT_NE(std::string::npos, bytes.find(step.mention)) << bytes;
            }
        }
        // The bytes are those of the plain save of the same tabs.
        std::string changed, plain;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, changed));
        const std::wstring plainPath = folder / L"Plain.xml";
        ASSERT_EQ(S_OK, container.SaveTabs(plainPath.c_str()));
        ASSERT_TRUE(testkit::TempFolder::ReadFile(plainPath, plain));
        EXPECT_EQ(plain, changed);
    }
};

} // namespace

// What a hide does: the tabs reach the file after every change, whoever else touched the file
// meanwhile, and a hide with nothing changed writes nothing; what it writes is what the plain
// save writes.
TEST_F(TabFileSaveTest, ASaveOfChangedTabsWritesEveryChangeAndNothingWhenNothingChanged)
{
    CBrowserWnd* first = Open(L"a");
    const std::wstring path = folder / L"Tab.xml";
    WalkSaveSteps(ChangeSteps(first, path), path, [&] { return container.SaveChangedTabs(path.c_str()); }, false);
}

// The save of a hide learns of the changes from the tabs' own events and the container's own
// operations: every change of the walk above still reaches the file, and a hide with nothing
// changed writes nothing without asking any control. A change no event tells of (here an entry
// put into a tab's history from outside) waits for the save that compares, which then writes it.
TEST_F(TabFileSaveTest, AHideWritesEveryChangeTheTabsSawAndAsksNoControlWhenNothingChanged)
{
    CBrowserWnd* first = Open(L"a");
    const std::wstring path = folder / L"Tab.xml";
    WalkSaveSteps(ChangeSteps(first, path), path, [&] { return container.SaveNoticedTabs(path.c_str()); }, true);

    // The walk ended on a plain save elsewhere: the hide's file is taken up again first.
    ASSERT_HRESULT_SUCCEEDED(container.SaveNoticedTabs(path.c_str()));
    ASSERT_EQ(1, container.GetTabCount());
    CComPtr<IWebBrowser2> browser;
    ASSERT_HRESULT_SUCCEEDED(container.GetBrowser(0)->GetWebBrowser(&browser));
    CComPtr<ITravelLogStg> log;
    ASSERT_HRESULT_SUCCEEDED(GetTravelLogOf(browser, &log));
    const std::wstring quiet = ModelUrl(L"x");
    CComPtr<ITravelLogEntry> entry;
    ASSERT_HRESULT_SUCCEEDED(log->CreateEntry(quiet.c_str(), L"Page x", NULL, TRUE, &entry));
    testkit::PumpPending();
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    ASSERT_EQ(std::string::npos, bytes.find(Utf8(quiet)));
    EXPECT_EQ(S_FALSE, container.SaveNoticedTabs(path.c_str()));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    EXPECT_EQ(std::string::npos, bytes.find(Utf8(quiet)));
    EXPECT_EQ(S_OK, container.SaveChangedTabs(path.c_str()));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    EXPECT_NE(std::string::npos, bytes.find(Utf8(quiet))) << bytes;
    // Compared and written, the tabs are known to be in the file: the next hide asks nobody.
    const size_t calls = ControlCalls();
    EXPECT_EQ(S_FALSE, container.SaveNoticedTabs(path.c_str()));
    EXPECT_EQ(calls, ControlCalls());
}

// A page may change its own address with no event its tab hears (a fragment, a script's history
// entry): the hide asks the shown tab for its address, so that the change of the page the user
// was looking at reaches the file with that hide.
TEST_F(TabFileSaveTest, AHideSeesTheShownPageChangeItsAddressByItself)
{
    Open(L"a");
    CBrowserWnd* shown = Open(L"b");
    ASSERT_EQ(shown, container.GetActiveBrowser());
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_EQ(S_OK, container.SaveNoticedTabs(path.c_str()));
    ASSERT_EQ(S_FALSE, container.SaveNoticedTabs(path.c_str()));

    CComPtr<IWebBrowser2> browser;
    ASSERT_HRESULT_SUCCEEDED(shown->GetWebBrowser(&browser));
    ASSERT_EQ(S_OK, shown->DispEventUnadvise(browser, &DIID_DWebBrowserEvents2));
    CComVariant empty;
    browser->Navigate(CComBSTR(ModelUrl(L"c").c_str()), &empty, &empty, &empty, &empty);
    const bool loaded = WaitLoaded(Fake(shown), ModelUrl(L"c"));
    ASSERT_EQ(S_OK, shown->DispEventAdvise(browser, &DIID_DWebBrowserEvents2));
    ASSERT_TRUE(loaded);
    testkit::PumpPending();

    EXPECT_EQ(S_OK, container.SaveNoticedTabs(path.c_str()));
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    EXPECT_NE(std::string::npos, bytes.find("location=\"" + Utf8(ModelUrl(L"c")))) << bytes;
    EXPECT_EQ(S_FALSE, container.SaveNoticedTabs(path.c_str()));
}

namespace {

// The XML parser the tab file is read with (MSXML 3's DOM document).
const CLSID kDomDocument30 = { 0xf5078f32, 0xc551, 0x11d3, { 0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21 } };

// A class object that stands for the XML parser and can make none.
class NoParserFactory : public IClassFactory
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown*, REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_OUTOFMEMORY;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

} // namespace

// Tabs that could not be read because the parser could not be made are no damaged file: the file
// stays where it is, no save of that session writes the open tabs over it, and the user is told.
TEST_F(TabFileTest, ATabFileReadWithoutAParserIsHeldAndNeverWrittenOver)
{
    Open(L"a");
    const std::wstring xml = File(Browser(L"b") + Browser(L"c"));
    const std::wstring path = Write(xml);
    NoParserFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, ::CoRegisterClassObject(kDomDocument30, &factory, CLSCTX_INPROC_SERVER,
                                            REGCLS_MULTIPLEUSE, &cookie));
    testkit::DialogAnswerer answerer(IDOK);
    const HRESULT loaded = container.LoadTabs(path.c_str());
    ::CoRevokeClassObject(cookie);
    EXPECT_TRUE(FAILED(loaded));
    EXPECT_EQ(1, container.GetTabCount());
    // The user is told once that the tabs stay in the file.
    EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
    testkit::PumpPending();
    ASSERT_EQ(1u, answerer.Count());
    EXPECT_EQ(L"Browser", answerer.Boxes()[0].caption);
    EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(path));

    EXPECT_TRUE(FAILED(container.SaveNoticedTabs(path.c_str())));
    EXPECT_TRUE(FAILED(container.SaveChangedTabs(path.c_str())));
    EXPECT_TRUE(FAILED(container.SaveTabs(path.c_str())));
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    EXPECT_EQ(Utf8(xml), bytes);
    WIN32_FIND_DATAW found;
    const HANDLE aside = ::FindFirstFileW((path + L".damaged-*").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, aside);
    if (aside != INVALID_HANDLE_VALUE)
        ::FindClose(aside);
}

// Under Wine the system's control never loads a page: a restore of its tabs is not held for them,
// neither one time-out per tab while each is made nor one for all their pages.
TEST_F(TabFileTest, ARestoreOnControlsThatNeverLoadIsNotHeldForThem)
{
    std::wstring body;
    for (const wchar_t* name : { L"a", L"b", L"c" })
        body += BrowserWithHistory(name);
    const std::wstring path = Write(File(body));
    CSystemControlScope system;
    CTabBrowserWnd target;
    Create(target);
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(S_OK, target.LoadTabs(path.c_str()));
    const DWORD elapsed = ::GetTickCount() - start;
    EXPECT_EQ(3, target.GetTabCount());
    EXPECT_LT(elapsed, testkit::Patient((DWORD)CBrowserWnd::ControlWaitMilliseconds));
    for (int i = 0; i < target.GetTabCount(); ++i) {
        CComPtr<IWebBrowser2> browser;
        EXPECT_HRESULT_SUCCEEDED(target.GetBrowser(i)->GetWebBrowser(&browser)) << i;
    }
    // Their pages never came: a save (a quit, a hide) gives every saved tab back as it was read,
    // never the blank page the controls stand on.
    const std::wstring again = folder / L"Again.xml";
    ASSERT_EQ(S_OK, target.SaveTabs(again.c_str()));
    std::string written;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(again, written));
    for (const wchar_t* name : { L"a", L"b", L"c" })
        EXPECT_NE(std::string::npos, written.find(Utf8(BrowserWithHistory(name)))) << written;
    target.DestroyWindow();
}

// A restored tab whose page comes after the restore's wait is its saved tab until the page is
// there: a save meanwhile writes the saved element back, and the history is rebuilt around the
// page when it comes, so that its late arrival drops no forward entry.
TEST_F(TabFileTest, ATabWhosePageComesAfterTheWaitKeepsItsSavedTabUntilThePageComes)
{
    const std::wstring path = Write(File(BrowserWithHistory(L"a") + BrowserWithHistory(L"b")));
    CTabBrowserWnd target;
    Create(target);
    // The control sent to "b" is held, inside the restore's wait, once its load has begun.
    testkit::CFakeWebBrowser* held = nullptr;
    std::function<void(testkit::CFakeWebBrowser*)> hold = [&](testkit::CFakeWebBrowser* fake) {
        if (fake->m_log->Contains(L"IWebBrowser2.Navigate2 " + ModelUrl(L"b"))) {
            held = fake;
            fake->SetPaused(true);
            return;
        }
        testkit::CFakeWebBrowser::RunInWait(hold);
    };
    testkit::CFakeWebBrowser::RunInWait(hold);
    EXPECT_EQ(S_OK, target.LoadTabs(path.c_str()));
    testkit::CFakeWebBrowser::RunInWait(nullptr);
    ASSERT_NE(nullptr, held);
    ASSERT_EQ(2, target.GetTabCount());
    CBrowserWnd* late = target.GetBrowser(1);
    ASSERT_EQ(held, Fake(late));

    const std::wstring again = folder / L"Again.xml";
    ASSERT_EQ(S_OK, target.SaveTabs(again.c_str()));
    std::string written;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(again, written));
    EXPECT_NE(std::string::npos, written.find(Utf8(BrowserWithHistory(L"b")))) << written;

    held->SetPaused(false);
    ASSERT_TRUE(WaitLoaded(held, ModelUrl(L"b")));
    const EntryList back = TravelEntries(late, TLEF_RELATIVE_BACK);
    const EntryList forward = TravelEntries(late, TLEF_RELATIVE_FORE);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(ModelUrl(L"x"), back[0].first);
    ASSERT_EQ(1u, forward.size());
    EXPECT_EQ(ModelUrl(L"y"), forward[0].first);
    EXPECT_EQ(L"Page y", forward[0].second);

    // From now on the tab writes its own page and history.
    ASSERT_EQ(S_OK, target.SaveTabs(again.c_str()));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(again, written));
    EXPECT_EQ(std::string::npos, written.find(Utf8(BrowserWithHistory(L"b")))) << written;
    EXPECT_NE(std::string::npos, written.find(Utf8(L"location=\"" + ModelUrl(L"b") + L"\" id=\"" + IdText(late)))) << written;
    EXPECT_EQ(2u, Occurrences(written, Utf8(L"<entry url=\"" + ModelUrl(L"y") + L"\" title=\"Page y\"/>"))) << written;
    target.DestroyWindow();
}
