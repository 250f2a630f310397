// The option sheet with its five pages, driven as a user would: a watcher thread visits the
// pages, reads and sets their controls and presses OK or Cancel; the host records what the frame
// would be asked to apply.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <atlconv.h>

#include "DialogAnswerer.h"
#include "FeedReaderMessages.h"
#include "KeptXmlFile.h"
#include "MessagePump.h"
#include "OptionPropSheet.h"
#include "PluginResources.h"
#include "TempFolder.h"
#include "TestXml.h"

namespace {

// Sends WM_GETTEXT from the watcher thread into a buffer of 1024 characters, so a longer text
// comes back cut to 1023 and a terminator. The buffer starts empty, so a control id that is not on
// the page gives an empty string.
std::wstring Text(HWND box, int id)
{
    wchar_t buf[1024] = L"";
    ::SendMessageW(::GetDlgItem(box, id), WM_GETTEXT, 1024, (LPARAM)buf);
    return buf;
}
// SendMessage to a null window returns 0, which is BST_UNCHECKED, so an id that is not on the page
// reads as unchecked. Enabled likewise reads it as false.
bool Checked(HWND box, int id) { return ::SendMessageW(::GetDlgItem(box, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(HWND box, int id) { return ::IsWindowEnabled(::GetDlgItem(box, id)) != FALSE; }
void SetText(HWND box, int id, const std::wstring& text)
{
    ::SendMessageW(::GetDlgItem(box, id), WM_SETTEXT, 0, (LPARAM)text.c_str());
}
// A click as the user makes it: the button changes its check and tells the page.
void Click(HWND box, int id) { ::SendMessageW(::GetDlgItem(box, id), BM_CLICK, 0, 0); }
// Gives the zero-based index of the chosen entry, or CB_ERR (-1) when nothing is chosen.
int ComboSel(HWND box, int id) { return (int)::SendMessageW(::GetDlgItem(box, id), CB_GETCURSEL, 0, 0); }
// Joins the entries with a bar in list order, so that one string comparison checks the texts,
// their order and their number: two entries give "Default|Custom", and an empty combo gives an
// empty string.
std::wstring ComboItems(HWND box, int id)
{
    HWND combo = ::GetDlgItem(box, id);
    std::wstring all;
    const int n = (int)::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        wchar_t buf[256] = L"";
        ::SendMessageW(combo, CB_GETLBTEXT, i, (LPARAM)buf);
        // The index decides the separator, so the first entry gets none, even when its text is
        // empty.
        all += std::wstring(i ? L"|" : L"") + buf;
    }
    return all;
}
// CB_SETCURSEL changes the choice without telling the parent, as it does for a choice made by
// code. The CBN_SELCHANGE command is therefore sent by hand; without it the page would not react
// as it does to a user's choice.
void SelectCombo(HWND page, int id, int index)
{
    ::SendMessageW(::GetDlgItem(page, id), CB_SETCURSEL, index, 0);
    ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)::GetDlgItem(page, id));
}
// Shows a page of the sheet (making it on first show) and gives its window.
HWND Page(HWND sheet, int index)
{
    ::SendMessageW(sheet, PSM_SETCURSEL, index, 0);
    // The window stays the same while the sheet is open, so a script may keep it and use it in
    // later steps without selecting the page again. Calling Page also moves the sheet to that
    // page, so it is not the way to ask which page is current.
    return (HWND)::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
}

// The frame as the sheet sees it: the settings over a temporary data folder, a window that
// switches the list view as the frame does, and a record of every apply call.
class FakeHost : public IOptionSheetHost
{
public:
    // Each test makes a new host, so from the second one on RegisterClassW finds the class there
    // already and fails. Its result is not looked at, because the registered class serves just as
    // well. The object's address goes into the window once CreateWindowW has returned, which means
    // WndProc meets a null pointer for the creation messages.
    FakeHost()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &FakeHost::WndProc;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.lpszClassName = L"OptionSheetTestFrame";
        ::RegisterClassW(&wc);
        m_hWnd = ::CreateWindowW(L"OptionSheetTestFrame", L"", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                 ::GetModuleHandleW(NULL), NULL);
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
        option.SetDataFolder(folder.Path().c_str());
    }
    ~FakeHost() { ::DestroyWindow(m_hWnd); }

    CPluginOption* GetOption() override { return &option; }
    CString GetDataFolder() const override { return folder.Path().c_str(); }
    HWND GetOptionFrameWindow() const override { return m_hWnd; }
    // The apply calls write a short token with the value, in the order they come, and do not touch
    // the settings. A test can then tell what the sheet stored in the option object from what it
    // asked the frame to do.
    void ApplyItemListNoToolTip(bool b) override { calls.push_back(std::string("notip=") + (b ? "1" : "0")); }
    void ApplyTreeNoToolTip(bool b) override { calls.push_back(std::string("notreetip=") + (b ? "1" : "0")); }
    void ApplyShowDescriptionCheck(bool b) override { calls.push_back(std::string("desc=") + (b ? "1" : "0")); }
    void HideBrowserToolbar(bool b) override { calls.push_back(std::string("hidetoolbar=") + (b ? "1" : "0")); }
    void SetFixTabWidth(bool b) override { calls.push_back(std::string("fixwidth=") + (b ? "1" : "0")); }
    void UpdateOtherBrowserIcon() override { calls.push_back("browsericon"); }
    void UpdateTreeBackgroundColor() override { calls.push_back("treebk"); }
    void ApplyItemListColors() override { calls.push_back("listcolors"); }

    // Gives the tokens with one space between them, for example "notip=1 notreetip=1", and an
    // empty string when nothing was applied.
    std::string Calls() const
    {
        std::string all;
        for (const std::string& c : calls)
            all += (all.empty() ? "" : " ") + c;
        return all;
    }

    testkit::TempFolder folder;
    CPluginOption option;
    std::vector<std::string> calls;
    // Counts the list view commands that reached the window. The sheet should send one when the
    // view setting changed and none otherwise.
    int switches = 0;
    int refreshes = 0;

private:
    // Handles the two messages the tests count and leaves the rest to DefWindowProcW. It runs on
    // the test's thread, which made the window, so the counters need no lock.
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        FakeHost* self = (FakeHost*)::GetWindowLongPtrW(hWnd, GWLP_USERDATA);
        if (self != NULL && msg == WM_COMMAND && LOWORD(wParam) == ID_SIMPLE_LIST_VIEW) {
            ++self->switches;
            // The command toggles the setting and carries no value. From FALSE one command gives
            // TRUE and a second would give FALSE again, so the sheet must not store the view
            // setting itself before sending it.
            self->option.SetSimpleListView(!self->option.GetSimpleListView());
            return 0;
        }
        if (self != NULL && msg == WM_APP_REFRESHVIEW) {
            ++self->refreshes;
            return 0;
        }
        return ::DefWindowProcW(hWnd, msg, wParam, lParam);
    }
    HWND m_hWnd;
};

// Steps over the boxes as they come: each step is for a box of one caption and answers it
// (0 leaves it open, and the next step waits for the next box); "*" is any box but the sheet.
class Script
{
public:
    struct Step {
        std::wstring caption;
        std::function<int(HWND)> act;
    };
    explicit Script(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    // The lambda keeps a pointer to this script, so the script must outlive the answerer it is
    // given to. Boxes are offered in whatever order they appear; one that does not match the
    // current step is left open and does not use the step up.
    testkit::DialogAnswerer::Chooser Chooser()
    {
        return [this](HWND box, const testkit::DialogAnswerer::Box& seen) {
            // The chooser works beside the test's thread, which calls Done, so both take the lock.
            // It is held while the step's action runs, and the mutex is not recursive: an action
            // must not call Done or the chooser of its own script.
            std::lock_guard<std::mutex> g(m_lock);
            if (m_next >= m_steps.size())
                return 0;
            const std::wstring& want = m_steps[m_next].caption;
            // True means that the box is not the one awaited. For "*" that is the sheet itself,
            // captioned "Option"; for another step it is a box with a different caption.
            if (want == L"*" ? seen.caption == L"Option" : seen.caption != want)
                return 0;
            // The step is used up before its action runs, whatever the action returns. With 0 the
            // box stays open and the next match is made against the following step.
            return m_steps[m_next++].act(box);
        };
    }
    // True once each step has met its box. A box that never opened leaves its step unused, and
    // this stays false.
    bool Done()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_next == m_steps.size();
    }

private:
    std::mutex m_lock;
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

// The plug-in's resources are declared before the host, so they are there before it is made and
// outlive it. SetUp stops the test early when their module did not load, since the sheet could not
// be shown without it.
class OptionSheet : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(nullptr, resources.Module()); }

    // Runs the option command with the script answering its boxes.
    INT_PTR Run(Script& script)
    {
        // ShowOptionSheet holds this thread until the sheet closes, so the answerer has to be
        // running first. It ends with this function, after which no step can run and the test may
        // read what the steps recorded. Messages still waiting when the sheet closes are delivered
        // before the script is checked.
        testkit::DialogAnswerer answerer(script.Chooser());
        INT_PTR result = ShowOptionSheet(host);
        testkit::PumpPending();
        EXPECT_TRUE(script.Done());
        return result;
    }

    PluginResources resources;
    FakeHost host;
};

// Edits something on all five pages and then cancels. Settings, apply calls, counters and files
// must all be as they were before the sheet opened.
TEST_F(OptionSheet, CancelAfterEditingEveryPageChangesNothing)
{
    // These four are set to known values that differ from what the script enters, so that a leaked
    // edit shows: the span, for example, is 30 here and 12 on the page.
    host.option.SetAutoReloadAtStartup(FALSE);
    host.option.SetSimpleListView(FALSE);
    host.option.SetReloadSpan(30);
    host.option.SetSelectBrowser(2);
    Script script({ { L"Option", [](HWND sheet) {
                         HWND p = Page(sheet, 0);
                         Click(p, IDC_OPT_OPENING);
                         Click(p, IDC_OPT_VIEW);
                         p = Page(sheet, 1);
                         SetText(p, IDC_RELOAD_SPAN, L"12");
                         Click(p, IDC_COMMON_UPDATE_NONE);
                         p = Page(sheet, 2);
                         SetText(p, IDC_PAGE_ROWS, L"3");
                         p = Page(sheet, 3);
                         SelectCombo(p, IDC_BROWSER_SELECT, 1);
                         p = Page(sheet, 4);
                         SelectCombo(p, IDC_CLR_THEMA, 0);
                         return IDCANCEL;
                     } } });
    EXPECT_NE(IDOK, Run(script));
    EXPECT_EQ(FALSE, host.option.GetAutoReloadAtStartup());
    EXPECT_EQ(FALSE, host.option.GetSimpleListView());
    EXPECT_EQ(30, host.option.GetReloadSpan());
    EXPECT_EQ(2, host.option.GetSelectBrowser());
    // The test sets neither the update level nor the new-item colour, so this value and the one
    // after it are what a fresh option object holds.
    EXPECT_EQ(100, host.option.GetCommonSettings().GetUpdateLevel());
    EXPECT_EQ(RGB(219, 0, 0), host.option.GetNewColor());
    EXPECT_EQ("", host.Calls());
    EXPECT_EQ(0, host.switches);
    EXPECT_EQ(0, host.refreshes);
    EXPECT_FALSE(testkit::TempFolder::Exists(host.folder / L"option.xml"));
    EXPECT_FALSE(testkit::TempFolder::Exists(host.folder / L"colortpl.xml"));
}

// Checks both directions: the controls must show the stored values, and after OK the option object
// must hold the edited ones. Stored and typed numbers differ, such as 30 and 45 for the span or 20
// and 12 for the days, so a value that was merely left alone does not pass for a saved one.
TEST_F(OptionSheet, OkRoundTripsEveryPageAndAppliesOnce)
{
    host.option.SetReloadSpan(30);
    host.option.SetAsyncConnectionCount(4);
    CSiteSettings common;
    common.SetUpdateLevel(100);
    // Keeping all items is combined with days and a state on purpose. The page has to show 20 days
    // and the "read" choice although it disables both.
    common.SetAllKeep(true);
    common.SetKeepDays(20);
    common.SetKeepState(1);
    host.option.SetCommonSettings(common);
    host.option.SetPageRows(6);
    host.option.SetPageColumns(2);
    host.option.SetSbName(L"bm");
    host.option.SetSbUrl(L"http://bm.test/add");
    host.option.SetSbUrlParamName(L"u");
    host.option.SetSbTitleParamName(L"t");
    host.option.SetSelectBrowser(2);
    // No page shows the splitter position, so 321 must come through OK unchanged.
    host.option.SetBaseSplit(321);
    // Every switch off, so that each page's clicks turn them on.
    host.option.SetAutoReloadAtStartup(FALSE);
    host.option.SetClearRecycleBoxAtEnd(FALSE);
    host.option.SetShowDescription(FALSE);
    host.option.SetSimpleListView(FALSE);
    host.option.SetNoToolTip(FALSE);
    host.option.SetNoTreeToolTip(FALSE);
    host.option.SetOpenNewTab(FALSE);
    host.option.SetNoNewWindowDialog(FALSE);
    host.option.SetHideToolBar(FALSE);
    host.option.SetFixTabWidth(FALSE);

    // The script fills both maps on the watcher thread, and the checks read them after Run has
    // returned. Keys must be spelt alike in both places, because operator[] makes an entry of
    // false or empty text for a key that was never written.
    std::map<std::string, std::wstring> seen;
    std::map<std::string, bool> state;
    Script script({ { L"Option", [&](HWND sheet) {
                         HWND p = Page(sheet, 0);
                         state["notip enabled at start"] = Enabled(p, IDC_OPT_NOTIP);
                         for (int id : { IDC_OPT_OPENING, IDC_OPT_END, IDC_OPT_DESC, IDC_OPT_VIEW, IDC_OPT_NOTIP,
                                         IDC_OPT_NOTREETIP, IDC_OPT_NEWTAB })
                             state["basic checked " + std::to_string(id)] = Checked(p, id);
                         // The view comes first because the tool-tip box depends on it: it is
                         // disabled while the simple list is off. Once this click has enabled it,
                         // the loop below can click it as a user could.
                         Click(p, IDC_OPT_VIEW);
                         state["notip enabled after view"] = Enabled(p, IDC_OPT_NOTIP);
                         for (int id : { IDC_OPT_OPENING, IDC_OPT_END, IDC_OPT_DESC, IDC_OPT_NOTIP,
                                         IDC_OPT_NOTREETIP, IDC_OPT_NEWTAB })
                             Click(p, id);

                         p = Page(sheet, 1);
                         seen["span"] = Text(p, IDC_RELOAD_SPAN);
                         seen["max"] = Text(p, IDC_RELOAD_MAX);
                         seen["days"] = Text(p, IDC_COMMON_KEEP_DAYS);
                         state["auto"] = Checked(p, IDC_COMMON_UPDATE_AUTO);
                         state["keep all"] = Checked(p, IDC_COMMON_KEEP_ALL);
                         state["read"] = Checked(p, IDC_COMMON_KEEP_READ);
                         state["days enabled with keep all"] = Enabled(p, IDC_COMMON_KEEP_DAYS);
                         state["state enabled with keep all"] = Enabled(p, IDC_COMMON_KEEP_READ);
                         SetText(p, IDC_RELOAD_SPAN, L"45");
                         SetText(p, IDC_RELOAD_MAX, L"7");
                         // Manual update is stored as level 50. Choosing it over the "auto" level
                         // of 100 gives the check below a changed value.
                         Click(p, IDC_COMMON_UPDATE_MANUAL);
                         // Leaving "keep all" enables the days field and the state choices, so
                         // this click precedes the edits to them. The result is 12 days and state
                         // 2, which stands for "labelled".
                         Click(p, IDC_COMMON_KEEP_CONDITIONAL);
                         state["days enabled when conditional"] = Enabled(p, IDC_COMMON_KEEP_DAYS);
                         SetText(p, IDC_COMMON_KEEP_DAYS, L"12");
                         Click(p, IDC_COMMON_KEEP_LABELLED);

                         p = Page(sheet, 2);
                         seen["rows"] = Text(p, IDC_PAGE_ROWS);
                         seen["columns"] = Text(p, IDC_PAGE_COLUMNS);
                         seen["sbname"] = Text(p, IDC_SB_NAME);
                         // The bookmark fields are filled though hidden and disabled. OK writes
                         // them back, so the four stored texts must be the same afterwards.
                         state["sbname visible"] = ::IsWindowVisible(::GetDlgItem(p, IDC_SB_NAME)) != FALSE;
                         state["sbname enabled"] = Enabled(p, IDC_SB_NAME);
                         SetText(p, IDC_PAGE_ROWS, L"7");
                         SetText(p, IDC_PAGE_COLUMNS, L"3");

                         p = Page(sheet, 3);
                         seen["browsers"] = ComboItems(p, IDC_BROWSER_SELECT);
                         seen["browser"] = std::to_wstring(ComboSel(p, IDC_BROWSER_SELECT));
                         Click(p, IDC_BROWSER_NODLGCHECK);
                         Click(p, IDC_BROWSER_HIDETOOLBAR);
                         Click(p, IDC_BROWSER_FIXWIDTH);
                         SelectCombo(p, IDC_BROWSER_SELECT, 1);

                         p = Page(sheet, 4);
                         seen["themes"] = ComboItems(p, IDC_CLR_THEMA);
                         seen["theme"] = std::to_wstring(ComboSel(p, IDC_CLR_THEMA));
                         // With no theme file the page starts on "Custom", index 1. Save As is
                         // open to that entry, while Delete needs a saved theme and is therefore
                         // disabled.
                         state["save as"] = Enabled(p, IDC_CLR_SAVEAS);
                         state["delete"] = Enabled(p, IDC_CLR_DELETE);
                         return IDOK;
                     } } });
    ASSERT_EQ(IDOK, Run(script));

    // From here to the theme checks the test looks at what the controls showed before they were
    // edited. What OK stored follows after that.
    EXPECT_FALSE(state["notip enabled at start"]);
    EXPECT_TRUE(state["notip enabled after view"]);
    EXPECT_TRUE(state["basic checked 210"] == false && state["basic checked 213"] == false);
    EXPECT_EQ(L"30", seen["span"]);
    EXPECT_EQ(L"4", seen["max"]);
    EXPECT_EQ(L"20", seen["days"]);
    EXPECT_TRUE(state["auto"]);
    EXPECT_TRUE(state["keep all"]);
    EXPECT_TRUE(state["read"]);
    EXPECT_FALSE(state["days enabled with keep all"]);
    EXPECT_FALSE(state["state enabled with keep all"]);
    EXPECT_TRUE(state["days enabled when conditional"]);
    EXPECT_EQ(L"6", seen["rows"]);
    EXPECT_EQ(L"2", seen["columns"]);
    EXPECT_EQ(L"bm", seen["sbname"]);
    EXPECT_FALSE(state["sbname visible"]);
    EXPECT_FALSE(state["sbname enabled"]);
    EXPECT_EQ(L"Default Browser|Corvana Browser|Internet Explorer|Firefox", seen["browsers"]);
    EXPECT_EQ(L"2", seen["browser"]);
    EXPECT_EQ(L"Default|Custom", seen["themes"]);
    EXPECT_EQ(L"1", seen["theme"]);
    EXPECT_TRUE(state["save as"]);
    EXPECT_FALSE(state["delete"]);

    CPluginOption& o = host.option;
    EXPECT_EQ(TRUE, o.GetAutoReloadAtStartup());
    EXPECT_EQ(TRUE, o.GetClearRecycleBoxAtEnd());
    EXPECT_EQ(TRUE, o.GetShowDescription());
    EXPECT_EQ(TRUE, o.GetNoToolTip());
    EXPECT_EQ(TRUE, o.GetNoTreeToolTip());
    EXPECT_EQ(TRUE, o.GetOpenNewTab());
    // The view went through the frame's own switch, once.
    EXPECT_EQ(TRUE, o.GetSimpleListView());
    EXPECT_EQ(1, host.switches);
    EXPECT_EQ(45, o.GetReloadSpan());
    EXPECT_EQ(7, o.GetAsyncConnectionCount());
    EXPECT_EQ(50, o.GetCommonSettings().GetUpdateLevel());
    EXPECT_FALSE(o.GetCommonSettings().GetAllKeep());
    EXPECT_EQ(12, o.GetCommonSettings().GetKeepDays());
    EXPECT_EQ(2, o.GetCommonSettings().GetKeepState());
    EXPECT_EQ(7, o.GetPageRows());
    EXPECT_EQ(3, o.GetPageColumns());
    EXPECT_EQ(CString(L"bm"), o.GetSbName());
    EXPECT_EQ(CString(L"http://bm.test/add"), o.GetSbUrl());
    EXPECT_EQ(CString(L"u"), o.GetSbUrlParamName());
    EXPECT_EQ(CString(L"t"), o.GetSbTitleParamName());
    EXPECT_EQ(TRUE, o.GetNoNewWindowDialog());
    EXPECT_EQ(TRUE, o.GetHideToolBar());
    EXPECT_EQ(TRUE, o.GetFixTabWidth());
    EXPECT_EQ(1, o.GetSelectBrowser());
    EXPECT_EQ(321, o.GetBaseSplit());
    // One string fixes the values, the order and the number of the apply calls, so a call made
    // twice or in another place fails here.
    EXPECT_EQ("notip=1 notreetip=1 desc=1 hidetoolbar=1 fixwidth=1 browsericon treebk listcolors", host.Calls());
    // The refresh may arrive after the sheet has closed, so the test pumps messages for up to two
    // seconds. It then pumps another 100 ms, giving a second refresh time to show up before the
    // count is compared with 1.
    EXPECT_TRUE(testkit::PumpUntil([&] { return host.refreshes > 0; }, 2000));
    testkit::PumpFor(100);
    EXPECT_EQ(1, host.refreshes);
    // The themes are written after OK; the settings wait for the frame's own save.
    EXPECT_TRUE(testkit::TempFolder::Exists(host.folder / L"colortpl.xml"));
    EXPECT_FALSE(testkit::TempFolder::Exists(host.folder / L"option.xml"));
}

TEST_F(OptionSheet, OkWithoutVisitingPagesKeepsTheirValues)
{
    // A page that had been shown would change these: 500 is past the span limit of 300, 9 past the
    // five columns, and browser 9 is not in the list. That they survive shows that pages never
    // opened write nothing.
    host.option.SetReloadSpan(500);
    host.option.SetPageColumns(9);
    host.option.SetSelectBrowser(9);
    Script script({ { L"Option", [](HWND) { return IDOK; } } });
    ASSERT_EQ(IDOK, Run(script));
    // Only the first page was shown; the others pass their values through.
    EXPECT_EQ(500, host.option.GetReloadSpan());
    EXPECT_EQ(9, host.option.GetPageColumns());
    EXPECT_EQ(9, host.option.GetSelectBrowser());
    EXPECT_EQ(0, host.switches);
}

// Settings outside the pages' ranges must be shown as allowed values, stored that way by OK, and
// come back the same from the file. It runs once with values set in memory and once after they
// passed through option.xml.
TEST_F(OptionSheet, HostileSettingsShowAndSaveByThePagesRules)
{
    struct Row {
        const char* name;
        bool throughFile;
    };
    // Both rows use the same host, and the first leaves corrected values in it, so the bad ones
    // are set again for each row.
    for (const Row& r : { Row{ "in memory", false }, Row{ "read from option.xml", true } }) {
        SCOPED_TRACE(r.name);
        CSiteSettings common;
        common.SetUpdateLevel(120);
        common.SetKeepState(7);
        host.option.SetCommonSettings(common);
        host.option.SetPageRows(0);
        host.option.SetPageColumns(100000);
        host.option.SetSelectBrowser(9);
        host.option.SetReloadSpan(-4);
        host.option.SetAsyncConnectionCount(99);
        host.option.SetBaseSplit(-7);
        if (r.throughFile) {
            ASSERT_EQ(0, host.option.Save());
            // Clearing the common settings between Save and Load makes sure that the level and
            // keep state checked next come from the file.
            host.option.SetCommonSettings(CSiteSettings());
            ASSERT_EQ(0, host.option.Load());
        }
        // What the pages must make of the values as they stand.
        const CSiteSettings before = host.option.GetCommonSettings();
        // The expected values are worked out from what the option object holds now and not from
        // the numbers set above, because loading may already have changed some of them.
        const int level = before.GetUpdateLevel();
        const int keep = before.GetKeepState();
        const int browser = host.option.GetSelectBrowser();
        // Brings a value into its range, lower bound first. In the in-memory row, 0 rows become 1,
        // 100000 columns become 5, a span of -4 becomes 0 and 99 connections become 20.
        const int rows = std::min(100, std::max(1, host.option.GetPageRows()));
        const int columns = std::min(5, std::max(1, host.option.GetPageColumns()));
        const int span = std::min(300, std::max(0, host.option.GetReloadSpan()));
        const int connections = std::min(20, std::max(1, host.option.GetAsyncConnectionCount()));
        const int split = host.option.GetBaseSplit();

        std::map<std::string, std::wstring> seen;
        std::map<std::string, bool> state;
        // The script reads the controls and edits none, so what OK stores is the pages' own
        // reading of the bad values.
        Script script({ { L"Option", [&](HWND sheet) {
                             HWND p = Page(sheet, 1);
                             state["auto"] = Checked(p, IDC_COMMON_UPDATE_AUTO);
                             state["manual"] = Checked(p, IDC_COMMON_UPDATE_MANUAL);
                             state["unread"] = Checked(p, IDC_COMMON_KEEP_UNREAD);
                             state["read"] = Checked(p, IDC_COMMON_KEEP_READ);
                             state["labelled"] = Checked(p, IDC_COMMON_KEEP_LABELLED);
                             seen["span"] = Text(p, IDC_RELOAD_SPAN);
                             seen["max"] = Text(p, IDC_RELOAD_MAX);
                             p = Page(sheet, 2);
                             seen["rows"] = Text(p, IDC_PAGE_ROWS);
                             seen["columns"] = Text(p, IDC_PAGE_COLUMNS);
                             p = Page(sheet, 3);
                             seen["browser"] = std::to_wstring(ComboSel(p, IDC_BROWSER_SELECT));
                             return IDOK;
                         } } });
        ASSERT_EQ(IDOK, Run(script));
        EXPECT_EQ(level >= 100, state["auto"]);
        EXPECT_EQ(level >= 1 && level < 100, state["manual"]);
        EXPECT_EQ(keep == 1, state["read"]);
        EXPECT_EQ(keep == 2, state["labelled"]);
        // A keep state other than 1 and 2 falls back to "unread": the 7 set in memory shows that
        // button checked and is stored as 0.
        EXPECT_EQ(keep != 1 && keep != 2, state["unread"]);
        // The list has entries 0 to 3. Anything outside 1 to 3 selects entry 0, the default
        // browser, so 9 in memory is shown and stored as 0.
        const int shownBrowser = (browser >= 1 && browser <= 3) ? browser : 0;
        EXPECT_EQ(std::to_wstring(shownBrowser), seen["browser"]);
        EXPECT_EQ(std::to_wstring(span), seen["span"]);
        EXPECT_EQ(std::to_wstring(connections), seen["max"]);
        EXPECT_EQ(std::to_wstring(rows), seen["rows"]);
        EXPECT_EQ(std::to_wstring(columns), seen["columns"]);

        const CSiteSettings after = host.option.GetCommonSettings();
        // The page has three choices, so levels fall into three values: 100 or more gives 100, 1
        // to 99 gives 50, and the rest give 0. The 120 set in memory becomes 100.
        EXPECT_EQ(level >= 100 ? 100 : level >= 1 ? 50 : 0, after.GetUpdateLevel());
        EXPECT_EQ((keep == 1 || keep == 2) ? keep : 0, after.GetKeepState());
        EXPECT_EQ(shownBrowser, host.option.GetSelectBrowser());
        EXPECT_EQ(rows, host.option.GetPageRows());
        EXPECT_EQ(columns, host.option.GetPageColumns());
        EXPECT_EQ(span, host.option.GetReloadSpan());
        EXPECT_EQ(connections, host.option.GetAsyncConnectionCount());
        // No page shows the splitters.
        EXPECT_EQ(split, host.option.GetBaseSplit());
        if (r.throughFile) {
            // Level 120 came through the file and is shown as "Auto And Manual".
            EXPECT_EQ(100, after.GetUpdateLevel());
        }
        // Saves the corrected settings, clears the common ones and loads again, to show that what
        // OK stored survives the file.
        ASSERT_EQ(0, host.option.Save());
        host.option.SetCommonSettings(CSiteSettings());
        ASSERT_EQ(0, host.option.Load());
        EXPECT_EQ(after.GetUpdateLevel(), host.option.GetCommonSettings().GetUpdateLevel());
        EXPECT_EQ(after.GetKeepState(), host.option.GetCommonSettings().GetKeepState());
        EXPECT_EQ(columns, host.option.GetPageColumns());
    }
}

// A typed number past the limit of 300 is not cut to it: the span goes back to the last valid
// position. That differs from a bad stored value, which is moved to the nearest limit when the
// page opens.
TEST_F(OptionSheet, ATypedNumberOutsideTheSpinKeepsTheLastPosition)
{
    struct Row {
        const wchar_t* typed;
        int stored;
    };
    // With a start of 60, 500 and 301 are refused and leave 60. The limits 300 and 0 belong to the
    // range and are taken, as is 17 between them.
    const Row rows[] = { { L"500", 60 }, { L"301", 60 }, { L"300", 300 }, { L"0", 0 }, { L"17", 17 } };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::string(CW2A(r.typed)));
        // Set again for each row; otherwise a row would fall back to the number the row before it
        // had stored.
        host.option.SetReloadSpan(60);
        Script script({ { L"Option", [&](HWND sheet) {
                             HWND p = Page(sheet, 1);
                             SetText(p, IDC_RELOAD_SPAN, r.typed);
                             return IDOK;
                         } } });
        ASSERT_EQ(IDOK, Run(script));
        EXPECT_EQ(r.stored, host.option.GetReloadSpan());
    }
}

// Saves the same name twice, deletes one of the two and presses OK. It follows the list, the
// selection and the two buttons after each step, then reads the written file with a fresh page.
TEST_F(OptionSheet, ColourThemesSaveAsDuplicatesAndDeleteGivesDefaults)
{
    host.option.SetNewColor(RGB(1, 2, 3));
    std::map<std::string, std::wstring> seen;
    std::map<std::string, bool> state;
    HWND colorPage = NULL;
    // The click is posted because Save As opens a modal box. A sent message would not return until
    // that box closed, and the watcher thread, which has to answer it, would be stuck waiting.
    // Returning 0 keeps the sheet open meanwhile.
    auto saveAs = [&](HWND sheet) {
        colorPage = Page(sheet, 4);
        ::PostMessageW(colorPage, WM_COMMAND, MAKEWPARAM(IDC_CLR_SAVEAS, BN_CLICKED),
                       (LPARAM)::GetDlgItem(colorPage, IDC_CLR_SAVEAS));
        return 0;
    };
    auto name = [&](HWND box) {
        SetText(box, IDC_THEMA_NAME, L"Mine");
        return IDOK;
    };
    Script script({ { L"Option", saveAs },
                    { L"Setting Name of Thema", name },
                    { L"Option", [&](HWND) {
                         // The new theme is added at the end and selected, at index 2. A saved
                         // theme is now current, so Delete is enabled and Save As is not.
                         seen["after first"] = ComboItems(colorPage, IDC_CLR_THEMA);
                         seen["sel after first"] = std::to_wstring(ComboSel(colorPage, IDC_CLR_THEMA));
                         state["save as after first"] = Enabled(colorPage, IDC_CLR_SAVEAS);
                         state["delete after first"] = Enabled(colorPage, IDC_CLR_DELETE);
                         // Save As acts on "Custom" only.
                         SelectCombo(colorPage, IDC_CLR_THEMA, 1);
                         return 0;
                     } },
                    { L"Option", saveAs },
                    { L"Setting Name of Thema", name },
                    { L"Option", [&](HWND) {
                         // Names need not be unique: the second "Mine" gets an entry of its own.
                         // Delete is then sent and not posted, so the page has finished with it
                         // before the list is read again.
                         seen["after second"] = ComboItems(colorPage, IDC_CLR_THEMA);
                         ::SendMessageW(colorPage, WM_COMMAND, MAKEWPARAM(IDC_CLR_DELETE, BN_CLICKED),
                                        (LPARAM)::GetDlgItem(colorPage, IDC_CLR_DELETE));
                         seen["after delete"] = ComboItems(colorPage, IDC_CLR_THEMA);
                         seen["sel after delete"] = std::to_wstring(ComboSel(colorPage, IDC_CLR_THEMA));
                         state["save as after delete"] = Enabled(colorPage, IDC_CLR_SAVEAS);
                         state["delete after delete"] = Enabled(colorPage, IDC_CLR_DELETE);
                         return IDOK;
                     } } });
    ASSERT_EQ(IDOK, Run(script));
    EXPECT_EQ(L"Default|Custom|Mine", seen["after first"]);
    EXPECT_EQ(L"2", seen["sel after first"]);
    EXPECT_FALSE(state["save as after first"]);
    EXPECT_TRUE(state["delete after first"]);
    EXPECT_EQ(L"Default|Custom|Mine|Mine", seen["after second"]);
    EXPECT_EQ(L"Default|Custom|Mine", seen["after delete"]);
    // Deleting moves the selection to "Default", index 0, which can be neither deleted nor saved
    // under a new name.
    EXPECT_EQ(L"0", seen["sel after delete"]);
    EXPECT_FALSE(state["save as after delete"]);
    EXPECT_FALSE(state["delete after delete"]);
    // The page showed the defaults after the delete, and OK took them.
    EXPECT_EQ(RGB(219, 0, 0), host.option.GetNewColor());

    CPropColorPage page;
    page.SetTemplatePath((host.folder / L"colortpl.xml").c_str());
    page.LoadColorTemplates();
    // The three are "Default", "Custom" and the remaining "Mine". "Custom" keeps the user's colour
    // of 1, 2, 3 although the sheet was closed with "Default" selected.
    ASSERT_EQ(3u, page.GetTemplateCount());
    EXPECT_EQ(CString(L"Mine"), page.GetTemplate(2)->GetName());
    EXPECT_EQ(RGB(1, 2, 3), page.GetTemplate(1)->GetNewColor());
    EXPECT_EQ(RGB(1, 2, 3), page.GetTemplate(2)->GetNewColor());
    EXPECT_EQ(0, page.GetSelectedIndex());
}

namespace {

// The texts of a box's static controls, joined by a line end.
std::wstring BoxText(HWND box)
{
    // Walks the direct children in window order and takes those of class Static, compared without
    // regard to case. The separator is added once some text has been gathered, so statics without
    // text at the start leave no empty lines.
    std::wstring text;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != NULL; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = L"";
        ::GetClassNameW(child, cls, 32);
        if (_wcsicmp(cls, L"Static") != 0)
            continue;
        wchar_t buf[1024] = L"";
        ::GetWindowTextW(child, buf, 1024);
        text += std::wstring(text.empty() ? L"" : L"\n") + buf;
    }
    return text;
}

} // namespace

// Themes that would pass the size their file may hold are not lost at the next start: OK says so
// with a box and the sheet stays open on the colour page; once a theme is deleted, OK saves them.
TEST_F(OptionSheet, ThemesPastTheirFileSizeAreToldAndTheSheetStaysOpen)
{
    const std::wstring path = host.folder / L"colortpl.xml";
    // The file a page saves for the saved theme with a name of the length; its size.
    auto saveWithName = [&](size_t length) {
        // Index 1 makes "Custom" the current theme, which Save As needs later. The page loads this
        // short file and writes it again, so the measured size is that of its own full output.
        EXPECT_TRUE(host.folder.WriteFile(L"colortpl.xml",
                                          "<?xml version=\"1.0\" encoding=\"utf-8\"?><colortemplateroot index=\"1\">"
                                          "<colortemplate name=\"Custom\"/><colortemplate name=\"" +
                                              std::string(length, 'n') + "\"/></colortemplateroot>"));
        CPropColorPage page;
        page.SetTemplatePath(path.c_str());
        page.LoadColorTemplates();
        EXPECT_EQ(S_OK, page.SaveColorTemplates());
        std::string bytes;
        EXPECT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
        return bytes.size();
    };
    // A few hundred bytes under the cap, as the user's own themes may come: one more theme of
    // twenty colours passes it.
    const size_t overhead = saveWithName(10) - 10;
    const size_t under = 300;
    // Solves for the name length that leaves the file exactly 300 bytes under the cap. Asserting
    // the size also proves that the fixed part does not change with the length.
    ASSERT_EQ(CKeptXmlFile::MaxBytes - under, saveWithName(CKeptXmlFile::MaxBytes - under - overhead));
    std::string before;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, before));

    HWND colorPage = NULL;
    std::wstring told;
    bool stayedOnColors = false;
    Script script({ { L"Option",
                      [&](HWND sheet) {
                          colorPage = Page(sheet, 4);
                          ::PostMessageW(colorPage, WM_COMMAND, MAKEWPARAM(IDC_CLR_SAVEAS, BN_CLICKED),
                                         (LPARAM)::GetDlgItem(colorPage, IDC_CLR_SAVEAS));
                          return 0;
                      } },
                    { L"Setting Name of Thema",
                      [&](HWND box) {
                          SetText(box, IDC_THEMA_NAME, L"One more");
                          return IDOK;
                      } },
                    // OK on another page: the box brings the colour page back. Pressed here, so
                    // that the sheet is offered again should it stay.
                    { L"Option",
                      [&](HWND sheet) {
                          Page(sheet, 0);
                          ::PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)::GetDlgItem(sheet, IDOK));
                          return 0;
                      } },
                    { L"Corvana RSS Reader Error",
                      [&](HWND box) {
                          // The text is read before the answer is given, since the box and its
                          // controls are gone once it closes.
                          told = BoxText(box);
                          return IDOK;
                      } },
                    { L"Option",
                      [&](HWND sheet) {
                          // Asks the sheet for its current page without selecting one; Page would
                          // switch to the colour page and make the check pass by itself. The theme
                          // just added is the selected one, so the delete that follows removes it,
                          // and the second OK can save.
                          stayedOnColors = (HWND)::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0) == colorPage;
                          ::SendMessageW(colorPage, WM_COMMAND, MAKEWPARAM(IDC_CLR_DELETE, BN_CLICKED),
                                         (LPARAM)::GetDlgItem(colorPage, IDC_CLR_DELETE));
                          return IDOK;
                      } } });
    // IDOK comes from the second press. The first one, posted by the third step, ended in the
    // error box and did not close the sheet.
    ASSERT_EQ(IDOK, Run(script));
    EXPECT_NE(std::wstring::npos, told.find(L"more than can be read back")) << testing::PrintToString(told);
    EXPECT_TRUE(stayedOnColors);
    CPropColorPage page;
    page.SetTemplatePath(path.c_str());
    page.LoadColorTemplates();
    ASSERT_EQ(3u, page.GetTemplateCount()) << "the themes the user kept come back";
    // The long name has its full length, so the theme was neither cut nor dropped to make the file
    // fit.
    EXPECT_EQ(CKeptXmlFile::MaxBytes - under - overhead, (size_t)page.GetTemplate(2)->GetName().GetLength());
}

TEST_F(OptionSheet, PickingAColourOnASavedThemeSwitchesToCustom)
{
    // The file lists "Custom" and the saved themes, and the page puts "Default" before them. Index
    // 2 therefore means "Saved", the second theme in the file.
    ASSERT_TRUE(host.folder.WriteFile(L"colortpl.xml",
                                      "<colortemplateroot index=\"2\"><colortemplate name=\"Custom\"/>"
                                      "<colortemplate name=\"Saved\"><new red=\"50\" green=\"60\" blue=\"70\"/>"
                                      "</colortemplate></colortemplateroot>"));
    // Differs from the saved theme's 50, 60, 70, so the final check can tell the theme's colours
    // from those the settings began with.
    host.option.SetNewColor(RGB(1, 2, 3));
    HWND colorPage = NULL;
    std::map<std::string, std::wstring> seen;
    // The steps are the sheet, the colour dialog and the sheet again. The dialog is matched by
    // "*", so the test does not depend on its caption, and its button is posted because the dialog
    // is modal.
    Script script({ { L"Option", [&](HWND sheet) {
                         colorPage = Page(sheet, 4);
                         seen["start"] = std::to_wstring(ComboSel(colorPage, IDC_CLR_THEMA));
                         // Choosing the saved theme again copies its colours into the page.
                         SelectCombo(colorPage, IDC_CLR_THEMA, 2);
                         ::PostMessageW(colorPage, WM_COMMAND, MAKEWPARAM(IDC_CLR_BROFOCUS, BN_CLICKED),
                                        (LPARAM)::GetDlgItem(colorPage, IDC_CLR_BROFOCUS));
                         return 0;
                     } },
                    // The colour dialog, taken as it opened.
                    { L"*", [](HWND) { return IDOK; } },
                    { L"Option", [&](HWND) {
                         seen["after"] = std::to_wstring(ComboSel(colorPage, IDC_CLR_THEMA));
                         return IDOK;
                     } } });
    ASSERT_EQ(IDOK, Run(script));
    EXPECT_EQ(L"2", seen["start"]);
    // Accepting the colour dialog moves the selection from the saved theme to "Custom", even
    // though the colour was taken as it stood.
    EXPECT_EQ(L"1", seen["after"]);
    EXPECT_EQ(RGB(50, 60, 70), host.option.GetNewColor());
    CPropColorPage page;
    page.SetTemplatePath((host.folder / L"colortpl.xml").c_str());
    page.LoadColorTemplates();
    ASSERT_EQ(3u, page.GetTemplateCount());
    EXPECT_EQ(1, page.GetSelectedIndex());
    // "Custom" has taken over the saved theme's colours, so a change made from a saved theme
    // starts from what the user was looking at.
    EXPECT_EQ(RGB(50, 60, 70), page.GetTemplate(1)->GetNewColor());
}

} // namespace
