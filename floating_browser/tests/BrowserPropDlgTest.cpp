// The floating window's property dialog over a recording stand-in of the window: what it shows at
// opening, what its controls allow, what acts at once, and what OK and Cancel write.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "BrowserPropDlg.h"
#include "DialogAnswerer.h"
#include "FakeBrowserWnd.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "Helpers.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PivletTestSupport.h"
#include "PropertyDialogCount.h"
#include "BrowserListFile.h"
#include "resource.h"

namespace {

// The dialog raises and lowers this count on the thread that runs it, while a step reads it on the
// answering thread, hence the atomic. The opening test expects 1 while the dialog is up and 0 once
// DoModal has returned, so a missing or doubled call on either side shows there.
std::atomic<LONG> g_dialogs{ 0 };

} // namespace

// The module keeps this count in the library; here the test program does.
LONG IncrementPropertyDialogCount()
{
    return ++g_dialogs;
}

LONG DecrementPropertyDialogCount()
{
    return --g_dialogs;
}

namespace {

std::wstring Text(HWND hwnd)
{
    // Starts empty, so a NULL or vanished window gives an empty string. Texts longer than 1023
    // characters come back cut, which is why the long page texts below are checked through the
    // window's log and not through this helper.
    wchar_t sz[1024] = L"";
    GetWindowTextW(hwnd, sz, 1024);
    return sz;
}

// The controls of the open dialog as the user reaches them; used on the answering thread.
struct Dialog
{
    HWND box;
    HWND Item(int id) const { return GetDlgItem(box, id); }
    HWND Page(UINT id) const { return GetDlgItem(box, id); }
    HWND PageItem(UINT page, int id) const { return GetDlgItem(Page(page), id); }
    void Move(UINT page, int track, int pos) const
    {
        // TBM_SETPOS moves the thumb but tells the parent nothing, so the scroll message a drag
        // would cause is sent by hand. Tests that want a slider moved without any immediate effect
        // send TBM_SETPOS alone.
        const HWND hwnd = PageItem(page, track);
        SendMessageW(hwnd, TBM_SETPOS, TRUE, pos);
        SendMessageW(Page(page), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, pos), (LPARAM)hwnd);
    }
    int Pos(UINT page, int track) const { return (int)SendMessageW(PageItem(page, track), TBM_GETPOS, 0, 0); }
    bool Enabled(UINT page, int id) const { return IsWindowEnabled(PageItem(page, id)) != FALSE; }
    void Click(HWND parent, int id) const
    {
        // Only the notification is sent; the button's own check mark does not change as it would
        // under a real click. A caller that needs another state sets it with CheckDlgButton first.
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(parent, id));
    }
    // Waits for a posted step of the dialog to be done.
    static bool WaitFor(const std::function<bool()>& done)
    {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it still gives 32 ms. The condition is looked at before the clock, so it is tried at
        // least once, and a step that never happens ends in false instead of a hang.
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > testkit::Patient(10000))
                return false;
            Sleep(20);
        }
        return true;
    }
    // The option items of the Advanced page: their option index, checked or not, and text.
    struct Option
    {
        LPARAM option;
        bool checked;
        std::wstring text;
    };
    // Walks the root and its siblings only, so children of an item would not be listed. The order
    // of the result is the order in the tree, which the opening test compares entry by entry.
    std::vector<Option> Options() const
    {
        std::vector<Option> out;
        const HWND tree = PageItem(ID_PROPPAGE_DETAIL, IDC_PROP_OPTIONS);
        for (HTREEITEM h = TreeView_GetRoot(tree); h != NULL; h = TreeView_GetNextSibling(tree, h)) {
            wchar_t text[256] = L"";
            TVITEMW item = {};
            item.mask = TVIF_PARAM | TVIF_TEXT | TVIF_STATE | TVIF_HANDLE;
            item.hItem = h;
            item.stateMask = TVIS_STATEIMAGEMASK;
            item.pszText = text;
            item.cchTextMax = 256;
            SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)&item);
            // The state image index sits in bits 12 to 15, and for a tree with check boxes 1 is
            // unchecked and 2 checked. A state of 0x2000 shifted right by 12 gives 2, so checked;
            // 0x1000 gives 1, so unchecked.
            out.push_back({ item.lParam, (item.state >> 12) == 2, text });
        }
        return out;
    }
    // Toggles an option's box and tells the page as a Space on the item does.
    void ToggleOption(LPARAM option) const { pivlettest::ToggleOption(box, option); }
};

class BrowserPropDlgTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no dialog is opened when the
    // load fails.
    void SetUp() override { ASSERT_TRUE(LoadLayeredWindowApi()); }
    // Runs the dialog for the window; the step sees the open dialog on the answering thread and
    // returns the button to end it with (0: look again later). Message boxes go to the box step.
    INT_PTR Run(const std::function<int(const Dialog&)>& step,
                const std::function<int(const testkit::DialogAnswerer::Box&)>& box = nullptr)
    {
        // The answerer must exist before DoModal, which blocks this thread until a step names a
        // button. Windows are told apart by caption alone: the property dialog goes to the step,
        // anything else to the box step, or is answered with Cancel when a test gave none. A
        // changed dialog title would therefore send the dialog itself down the message box path.
        testkit::DialogAnswerer answerer([&](HWND hwnd, const testkit::DialogAnswerer::Box& seen) {
            if (seen.caption == L"Browser property")
                return step(Dialog{ hwnd });
            return box ? box(seen) : IDCANCEL;
        });
        CBrowserPropDlg dlg;
        dlg.SetBrowser(&m_window);
        // Cleared last before opening, so the log holds just what this run of the dialog did.
        // Tests with several rows rely on it: entries of the row before would otherwise spoil
        // their exact comparisons.
        m_window.ClearLog();
        return dlg.DoModal(NULL);
    }

    // Each test gets a new fixture and so a new window, but the rows of a table inside one test
    // share it. A row has to set again every value that an earlier row, or its OK, may have
    // changed.
    FakeBrowserWnd m_window;
};

// The values are chosen so that conversions show. Opacity 204 of 255 is exactly 80%, while 254 of
// 255 is 99.6% and must read 100%, so plain truncation would fail. Likewise 90 seconds must appear
// as 1 minute.
TEST_F(BrowserPropDlgTest, OpensWithTheWindowsValues)
{
    m_window.name = L"Weather";
    m_window.url = L"http://weather.test/";
    m_window.reloadSec = 90;
    m_window.zoom = 150;
    m_window.width = 800;
    m_window.alpha = 204;
    m_window.alphaActive = 254;
    m_window.historyMaxNum = 4;
    m_window.fadeIn = BWFADE_SLOW;
    m_window.fadeOut = BWFADE_SYSTEM;
    m_window.options[BWOPT_BLEND] = 1;
    m_window.options[BWOPT_WNDTOPMOST] = 1;
    m_window.html = L"<p>own</p>";
    // The controls are gone once the dialog ends, so the step copies what it sees and the checks
    // follow after Run. Several members start at the opposite of what is expected, such as
    // alphaShown at true, so a step that never ran cannot pass.
    struct Seen {
        std::wstring name, url, minutes, zoomLabel, widthLabel, alphaLabel, activeLabel, count, html, fadeIn, fadeOut;
        int zoom = 0, width = 0, alpha = 0, active = 0;
        bool blend = false, gray = false, history = false;
        std::vector<std::wstring> tabs;
        std::vector<Dialog::Option> options;
        bool viewShown = false, alphaShown = true;
        LONG dialogs = 0;
    } seen;
    EXPECT_EQ(IDCANCEL, Run([&](const Dialog& d) {
        seen.name = Text(d.Item(IDC_PROP_NAME));
        seen.url = Text(d.Item(IDC_PROP_URL));
        seen.minutes = Text(d.Item(IDC_PROP_RELOAD));
        seen.zoom = d.Pos(ID_PROPPAGE_VIEW, IDC_PROP_ZOOM);
        seen.width = d.Pos(ID_PROPPAGE_VIEW, IDC_PROP_WIDTH);
        seen.zoomLabel = Text(d.PageItem(ID_PROPPAGE_VIEW, IDC_PROP_ZOOMLABEL));
        seen.widthLabel = Text(d.PageItem(ID_PROPPAGE_VIEW, IDC_PROP_WIDTHLABEL));
        seen.blend = IsDlgButtonChecked(d.Page(ID_PROPPAGE_VIEW), IDC_PROP_BLEND) == BST_CHECKED;
        seen.gray = IsDlgButtonChecked(d.Page(ID_PROPPAGE_VIEW), IDC_PROP_GRAYSCALE) == BST_CHECKED;
        seen.alpha = d.Pos(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHA);
        seen.active = d.Pos(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHAACTIVE);
        seen.alphaLabel = Text(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHALABEL));
        seen.activeLabel = Text(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHAACTIVELABEL));
        seen.fadeIn = Text(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_FADEIN));
        seen.fadeOut = Text(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_FADEOUT));
        seen.history = IsDlgButtonChecked(d.Page(ID_PROPPAGE_HISTORY), IDC_PROP_HISTORYON) == BST_CHECKED;
        seen.count = Text(d.PageItem(ID_PROPPAGE_HISTORY, IDC_PROP_HISTORYNUM));
        seen.options = d.Options();
        const HWND tab = d.Item(IDC_PROP_TAB);
        for (int i = 0; i < TabCtrl_GetItemCount(tab); ++i) {
            wchar_t text[64] = L"";
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            SendMessageW(tab, TCM_GETITEMW, i, (LPARAM)&item);
            seen.tabs.push_back(text);
        }
        seen.viewShown = IsWindowVisible(d.Page(ID_PROPPAGE_VIEW)) != FALSE;
        seen.alphaShown = IsWindowVisible(d.Page(ID_PROPPAGE_ALPHA)) != FALSE;
        // Read while the dialog is still open; the count is back at 0 by the time Run returns.
        seen.dialogs = g_dialogs;
        return IDCANCEL;
    }));
    EXPECT_EQ(L"Weather", seen.name);
    EXPECT_EQ(L"http://weather.test/", seen.url);
    EXPECT_EQ(L"1", seen.minutes);   // 90 s in whole minutes
    EXPECT_EQ(150, seen.zoom);
    EXPECT_EQ(800, seen.width);
    EXPECT_EQ(L"&Zoom 150%", seen.zoomLabel);
    EXPECT_EQ(L"Browser's &width 800pix", seen.widthLabel);
    EXPECT_TRUE(seen.blend);
    EXPECT_FALSE(seen.gray);
    EXPECT_EQ(204, seen.alpha);
    EXPECT_EQ(254, seen.active);
    EXPECT_EQ(L"&Opacity 80%", seen.alphaLabel);
    EXPECT_EQ(L"Opacity(&Mouse over) 100%", seen.activeLabel);
    EXPECT_EQ(L"Slow", seen.fadeIn);
    EXPECT_EQ(L"Base setting(Normal)", seen.fadeOut);   // no plugin: its default counts as normal
    EXPECT_TRUE(seen.history);
    EXPECT_EQ(L"4", seen.count);
    EXPECT_EQ((std::vector<std::wstring>{ L"View", L"Transparency", L"History", L"Advanced", L"HTML Source" }),
              seen.tabs);
    EXPECT_TRUE(seen.viewShown);
    EXPECT_FALSE(seen.alphaShown);
    EXPECT_EQ(1, seen.dialogs);
    EXPECT_EQ(0, g_dialogs.load());
    // Fatal on purpose: the loop below indexes six entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(6u, seen.options.size());
    // The first entry is inverted: the box is checked when the stored option is off. The other
    // entries show the stored value as it is, so a change to the list's mapping must keep this one
    // exception.
    const struct { LPARAM option; bool checked; const wchar_t* text; } options[] = {
        { BWOPT_INTERNALOPEN, true, L"Open browser when the link is clicked" },   // off: links open here
        { BWOPT_JAVAAPPLET, true, L"JavaApplet is enabled" },
        { BWOPT_WNDTOPMOST, true, L"Always display in the front" },
        { BWOPT_ZOOMSYNCWND, false, L"Change window size according to zoom-in/out" },
        { BWOPT_OVERFADEOUT, false,
          L"Thin down the Pivlet window when a mouse is over the window during transparent mode" },
        { BWOPT_PICTUREMODE, false, L"Display still picture" },
    };
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(options[i].option, seen.options[i].option) << i;
        EXPECT_EQ(options[i].checked, seen.options[i].checked) << i;
        EXPECT_EQ(options[i].text, seen.options[i].text) << i;
    }
}

// A stored zero means different things here. For zoom and width it stands for "not set", and the
// sliders open at 100 and 1024. For the history it means off, yet the count box still offers 10,
// disabled together with the delete button until the history is switched on.
TEST_F(BrowserPropDlgTest, ZeroZoomAndWidthOpenAtTheirDefaultsAndNoHistoryShowsTen)
{
    m_window.zoom = 0;
    m_window.width = 0;
    m_window.historyMaxNum = 0;
    int zoom = 0, width = 0;
    std::wstring count;
    // These start at true because false is expected, so the checks fail if the step never filled
    // them.
    bool history = true, countEnabled = true, deleteEnabled = true;
    Run([&](const Dialog& d) {
        zoom = d.Pos(ID_PROPPAGE_VIEW, IDC_PROP_ZOOM);
        width = d.Pos(ID_PROPPAGE_VIEW, IDC_PROP_WIDTH);
        history = IsDlgButtonChecked(d.Page(ID_PROPPAGE_HISTORY), IDC_PROP_HISTORYON) == BST_CHECKED;
        count = Text(d.PageItem(ID_PROPPAGE_HISTORY, IDC_PROP_HISTORYNUM));
        countEnabled = d.Enabled(ID_PROPPAGE_HISTORY, IDC_PROP_HISTORYNUM);
        deleteEnabled = d.Enabled(ID_PROPPAGE_HISTORY, IDC_PROP_HISTORYDELETE);
        return IDCANCEL;
    });
    EXPECT_EQ(100, zoom);
    EXPECT_EQ(1024, width);
    EXPECT_FALSE(history);
    EXPECT_EQ(L"10", count);
    EXPECT_FALSE(countEnabled);
    EXPECT_FALSE(deleteEnabled);
}

// The limit applies while typing, not at OK: the text is read back right after 2000 was set and is
// already 1440. OK then writes 1440 * 60 = 86400 seconds, one day.
TEST_F(BrowserPropDlgTest, MinutesAreHeldTo1440)
{
    std::wstring typed;
    int upper = 0;
    Run([&](const Dialog& d) {
        SetWindowTextW(d.Item(IDC_PROP_RELOAD), L"2000");
        typed = Text(d.Item(IDC_PROP_RELOAD));
        // The upper bound comes back through the pointer in lParam; the lower one is not asked
        // for. Passing a local's address to another thread's window works because both are in the
        // same process.
        SendMessageW(d.Item(IDC_PROP_RELOADSPIN), UDM_GETRANGE32, 0, (LPARAM)&upper);
        return IDOK;
    });
    EXPECT_EQ(L"1440", typed);
    EXPECT_EQ(1440, upper);
    EXPECT_TRUE(m_window.Logged(L"put_ReloadElapseSec 86400"));
}

// The box shows whole minutes, so writing it back blindly would turn 90 seconds into 60. The
// second row types the very text that already stands there and must still write 60, so comparing
// the text with the one at opening would not be enough to detect an edit.
TEST_F(BrowserPropDlgTest, OkWritesTheIntervalOnlyWhenTheMinutesWereEdited)
{
    struct Case {
        const char* name;
        ULONG seconds;
        const wchar_t* typed;   // NULL: left alone
        std::vector<std::wstring> written;
        ULONG after;
    } cases[] = {
        { "90 s left alone stays 90 s", 90, NULL, {}, 90 },
        { "90 s typed as 1 minute", 90, L"1", { L"put_ReloadElapseSec 60" }, 60 },
        { "cleared to no reloading", 600, L"0", { L"put_ReloadElapseSec 0" }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.reloadSec = c.seconds;
        EXPECT_EQ(IDOK, Run([&](const Dialog& d) {
            if (c.typed != NULL)
                SetWindowTextW(d.Item(IDC_PROP_RELOAD), c.typed);
            return IDOK;
        }));
        std::vector<std::wstring> written;
        // Keeps only entries that begin with the 19 characters of the put_ReloadElapseSec name,
        // since OK also writes other values. An empty result is the proof that the interval was
        // left alone; the stored value alone could hide a write of the same number.
        for (const auto& e : m_window.log)
            if (e.compare(0, 19, L"put_ReloadElapseSec") == 0)
                written.push_back(e);
        EXPECT_EQ(c.written, written);
        EXPECT_EQ(c.after, m_window.reloadSec);
    }
}

// Each row takes flags away from a fully permitted window and names the controls that must follow.
// Zoom needs both its own flag and the size flag, while width needs only size. The option count
// drops by one without the address, by one without size or zoom, and so from 6 to 4 when nothing
// is permitted.
TEST_F(BrowserPropDlgTest, ControlsThePermissionsForbidAreDisabled)
{
    struct Case {
        const char* name;
        std::vector<int> off;                          // BWPROPF flags taken away
        std::vector<std::pair<UINT, int>> disabled;    // (page or 0 for the dialog, control)
        std::vector<std::pair<UINT, int>> enabled;
        size_t options;
    } cases[] = {
        { "everything permitted", {}, {},
          { { 0, IDC_PROP_NAME }, { 0, IDC_PROP_URL }, { 0, IDC_PROP_RELOAD }, { ID_PROPPAGE_VIEW, IDC_PROP_ZOOM },
            { ID_PROPPAGE_VIEW, IDC_PROP_WIDTH }, { ID_PROPPAGE_VIEW, IDC_PROP_BLEND },
            { ID_PROPPAGE_VIEW, IDC_PROP_GRAYSCALE } },
          6 },
        { "no name", { BWPROPF_NAME }, { { 0, IDC_PROP_NAME } }, { { 0, IDC_PROP_URL } }, 6 },
        { "no address: box off and the open-here option gone", { BWPROPF_URL }, { { 0, IDC_PROP_URL } },
          { { 0, IDC_PROP_NAME } }, 5 },
        { "no reload", { BWPROPF_REFRESHSEC }, { { 0, IDC_PROP_RELOAD } }, {}, 6 },
        { "no size: zoom and width off", { BWPROPF_SIZE },
          { { ID_PROPPAGE_VIEW, IDC_PROP_ZOOM }, { ID_PROPPAGE_VIEW, IDC_PROP_ZOOMLABEL },
            { ID_PROPPAGE_VIEW, IDC_PROP_WIDTH }, { ID_PROPPAGE_VIEW, IDC_PROP_WIDTHLABEL } },
          { { ID_PROPPAGE_VIEW, IDC_PROP_BLEND } }, 5 },
        { "no zoom: zoom off, width on", { BWPROPF_ZOOM }, { { ID_PROPPAGE_VIEW, IDC_PROP_ZOOM } },
          { { ID_PROPPAGE_VIEW, IDC_PROP_WIDTH } }, 5 },
        { "no frame", { BWPROPF_BLEND }, { { ID_PROPPAGE_VIEW, IDC_PROP_BLEND } },
          { { ID_PROPPAGE_VIEW, IDC_PROP_GRAYSCALE } }, 6 },
        { "no grayscale", { BWPROPF_GRAYSCALE }, { { ID_PROPPAGE_VIEW, IDC_PROP_GRAYSCALE } }, {}, 6 },
        { "nothing permitted", { BWPROPF_ALL },
          { { 0, IDC_PROP_NAME }, { 0, IDC_PROP_URL }, { 0, IDC_PROP_RELOAD }, { ID_PROPPAGE_VIEW, IDC_PROP_ZOOM },
            { ID_PROPPAGE_VIEW, IDC_PROP_WIDTH }, { ID_PROPPAGE_VIEW, IDC_PROP_BLEND } },
          {}, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills every byte with 1, which makes each flag non-zero whatever the width of its
        // element, and undoes what the row before took away. In the last row only BWPROPF_ALL is
        // cleared and the single flags stay set, so that one flag must override them.
        memset(m_window.flags, 1, sizeof m_window.flags);
        for (int f : c.off)
            m_window.flags[f] = 0;
        std::vector<bool> disabled, enabled;
        size_t options = 0;
        Run([&](const Dialog& d) {
            // Page 0 stands for the dialog itself, whose name, address and reload controls are on
            // no page.
            auto on = [&](const std::pair<UINT, int>& p) {
                return IsWindowEnabled(p.first == 0 ? d.Item(p.second) : d.PageItem(p.first, p.second)) != FALSE;
            };
            for (const auto& p : c.disabled)
                disabled.push_back(on(p));
            for (const auto& p : c.enabled)
                enabled.push_back(on(p));
            options = d.Options().size();
            return IDCANCEL;
        });
        for (size_t i = 0; i < disabled.size(); ++i)
            EXPECT_FALSE(disabled[i]) << "disabled #" << i;
        for (size_t i = 0; i < enabled.size(); ++i)
            EXPECT_TRUE(enabled[i]) << "enabled #" << i;
        EXPECT_EQ(c.options, options);
    }
}

// Covers both halves of acting at once: every move must reach the window while the dialog is open,
// and Cancel must put back the values read at opening. The log is compared whole, so an extra
// write or a changed order fails too.
TEST_F(BrowserPropDlgTest, SlidersActAtOnceAndCancelPutsThemBack)
{
    m_window.zoom = 100;
    m_window.width = 1024;
    m_window.alpha = 200;
    m_window.alphaActive = 250;
    m_window.fadeIn = BWFADE_FAST;
    m_window.fadeOut = BWFADE_SLOW;
    std::vector<std::wstring> live;
    bool done = false;
    std::vector<bool> atOpaque, afterBack;
    std::wstring activeLabel;
    EXPECT_EQ(IDCANCEL, Run([&](const Dialog& d) {
        d.Move(ID_PROPPAGE_VIEW, IDC_PROP_ZOOM, 120);
        d.Move(ID_PROPPAGE_VIEW, IDC_PROP_WIDTH, 640);
        d.Move(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHAACTIVE, 254);
        activeLabel = Text(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHAACTIVELABEL));
        d.Move(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHA, 255);
        // Each opacity move is applied from a message the page posts to itself, which reads the slider
        // as it then stands: the next move waits until this one was applied.
        Dialog::WaitFor([&] { return SendMessageW(d.box, WM_NULL, 0, 0) == 0 && m_window.alpha == 255; });
        // At 255 the window is fully opaque, so the mouse-over opacity and the fades have no say
        // and their controls must be disabled along with their labels. They must come back as soon
        // as the slider leaves 255, here at 100.
        const int controls[] = { IDC_PROP_ALPHAACTIVE, IDC_PROP_ALPHAACTIVELABEL, IDC_PROP_FADEIN, IDC_PROP_FADEINLABEL,
                                 IDC_PROP_FADEOUT, IDC_PROP_FADEOUTLABEL };
        for (int id : controls)
            atOpaque.push_back(d.Enabled(ID_PROPPAGE_ALPHA, id));
        // The controls are read before the wait that follows, because enabling them is expected of
        // the scroll handling itself and not of the posted step that changes the window's opacity.
        d.Move(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHA, 100);
        for (int id : controls)
            afterBack.push_back(d.Enabled(ID_PROPPAGE_ALPHA, id));
        // The opacity moves are posted to the dialog: wait until the last one was applied.
        done = Dialog::WaitFor([&] { return SendMessageW(d.box, WM_NULL, 0, 0) == 0 && m_window.alpha == 100; });
        return IDCANCEL;
    }));
    EXPECT_TRUE(done);
    EXPECT_EQ(L"Opacity(&Mouse over) 100%", activeLabel);
    // Both lists were filled by loops over the same controls, so one index serves for both.
    for (size_t i = 0; i < atOpaque.size(); ++i) {
        EXPECT_FALSE(atOpaque[i]) << i;
        EXPECT_TRUE(afterBack[i]) << i;
    }
    // The first six entries are the live moves, the rest is Cancel. It restores the fades and the
    // applet option too, although this test never touched them: 4 and 2 are the fast and slow
    // values set above. New settings that act at once need an entry in the restoring half.
    const std::vector<std::wstring> expected = {
        L"put_Zoom 120",
        L"put_InternalWidth 640",
        L"put_LayeredWindowAlphaActive 254",
        L"SetLayeredWindowAlpha 254 temp cancel 0",   // a preview of the mouse-over opacity
        L"SetLayeredWindowAlpha 255 cancel 0",
        L"SetLayeredWindowAlpha 100 cancel 0",
        // Cancel: what acted at once goes back
        L"put_LayeredWindowAlpha 200",
        L"put_LayeredWindowAlphaActive 250",
        L"put_Zoom 100",
        L"put_InternalWidth 1024",
        L"put_FadeInProcess 4",
        L"put_FadeOutProcess 2",
        L"put_Option 2 1",
    };
    EXPECT_EQ(expected, m_window.log);
}

// Fade-out is pointless while fade-in is set to keep, so its list must be disabled then, both at
// opening and after a choice. Index 0 is the base setting, which counts as normal without a plugin
// and therefore enables it.
TEST_F(BrowserPropDlgTest, FadeOutFollowsTheFadeInChoice)
{
    struct Case {
        const char* name;
        BWFADE fadeIn;
        int select;              // index in the fade-in list to choose, -1 none
        bool fadeOutEnabled;
    } cases[] = {
        { "keep at opening disables fade-out", BWFADE_KEEP, -1, false },
        { "normal at opening", BWFADE_NORMAL, -1, true },
        { "choosing keep disables it", BWFADE_NORMAL, 5, false },
        { "choosing the base setting (normal) enables it", BWFADE_KEEP, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.fadeIn = c.fadeIn;
        // Starts at the wrong answer, so a row whose step did not run fails.
        bool enabled = !c.fadeOutEnabled;
        Run([&](const Dialog& d) {
            if (c.select >= 0) {
                const HWND list = d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_FADEIN);
                // CB_SETCURSEL changes the choice silently, so the selection message that a user's
                // choice would bring is sent after it. Without that message the page would not
                // know that fade-out has to change.
                SendMessageW(list, CB_SETCURSEL, c.select, 0);
                SendMessageW(d.Page(ID_PROPPAGE_ALPHA), WM_COMMAND, MAKEWPARAM(IDC_PROP_FADEIN, CBN_SELCHANGE),
                             (LPARAM)list);
            }
            enabled = d.Enabled(ID_PROPPAGE_ALPHA, IDC_PROP_FADEOUT);
            return IDOK;
        });
        EXPECT_EQ(c.fadeOutEnabled, enabled);
    }
}

// Every control is changed without its notification, so nothing acts at once and the log shows
// only what OK reads from the controls and writes. Each value therefore appears once, in OK's
// order.
TEST_F(BrowserPropDlgTest, OkWritesEveryValueInOrder)
{
    m_window.reloadSec = 0;
    m_window.historyMaxNum = 5;
    // With links staying in the window the inverted "Open browser" box opens unchecked. OK must
    // turn it back the same way and write 1, which checks the inversion in both directions.
    m_window.options[BWOPT_INTERNALOPEN] = 1;
    m_window.options[BWOPT_JAVAAPPLET] = 1;
    EXPECT_EQ(IDOK, Run([&](const Dialog& d) {
        SetWindowTextW(d.Item(IDC_PROP_NAME), L"Renamed");
        SetWindowTextW(d.Item(IDC_PROP_URL), L"http://other.test/");
        SetWindowTextW(d.Item(IDC_PROP_RELOAD), L"3");
        const HWND view = d.Page(ID_PROPPAGE_VIEW);
        CheckDlgButton(view, IDC_PROP_BLEND, BST_CHECKED);
        CheckDlgButton(view, IDC_PROP_GRAYSCALE, BST_CHECKED);
        // No WM_HSCROLL follows these moves, unlike in Move. With it, the log would also hold the
        // live writes and the exact comparison would fail.
        SendMessageW(d.PageItem(ID_PROPPAGE_VIEW, IDC_PROP_ZOOM), TBM_SETPOS, TRUE, 80);
        SendMessageW(d.PageItem(ID_PROPPAGE_VIEW, IDC_PROP_WIDTH), TBM_SETPOS, TRUE, 900);
        SendMessageW(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHA), TBM_SETPOS, TRUE, 180);
        SendMessageW(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHAACTIVE), TBM_SETPOS, TRUE, 230);
        SendMessageW(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_FADEIN), CB_SETCURSEL, 2, 0);    // "Fast"
        SendMessageW(d.PageItem(ID_PROPPAGE_ALPHA, IDC_PROP_FADEOUT), CB_SETCURSEL, 4, 0);   // "Slow"
        const HWND history = d.Page(ID_PROPPAGE_HISTORY);
        SetWindowTextW(GetDlgItem(history, IDC_PROP_HISTORYNUM), L"7");
        // The HTML page is found by the edit it contains: the loop looks through the dialog's
        // direct children for the one that has it.
        HWND html = NULL;
        for (HWND child = GetWindow(d.box, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT))
            if (GetDlgItem(child, IDC_PROP_HTML) != NULL)
                html = GetDlgItem(child, IDC_PROP_HTML);
        SetWindowTextW(html, L"<b>mine</b>");
        return IDOK;
    }));
    // Three minutes become 180 seconds. The six options of the Advanced page come before the
    // opacity values, and options 9 and 10, the frame and grayscale boxes ticked above, come after
    // the fades. The page text is last, which the test of refused texts relies on when it looks at
    // the end of the log.
    const std::vector<std::wstring> expected = {
        L"put_Name Renamed",
        L"put_URL http://other.test/",
        L"put_ReloadElapseSec 180",
        L"put_Option 3 1",   // links stay in the window: "Open browser" was left unchecked
        L"put_Option 4 0",
        L"put_Option 2 1",
        L"put_Option 0 0",
        L"put_Option 5 0",
        L"put_Option 11 0",
        L"put_LayeredWindowAlpha 180",
        L"put_LayeredWindowAlphaActive 230",
        L"put_Zoom 80",
        L"put_InternalWidth 900",
        L"put_FadeInProcess 4",
        L"put_FadeOutProcess 2",
        L"put_Option 9 1",
        L"put_Option 10 1",
        L"put_HistoryMaxNum 7",
        L"put_HTMLSource <b>mine</b>",
    };
    EXPECT_EQ(expected, m_window.log);
    EXPECT_EQ(0, m_window.recreated);   // the applet option did not change
}

TEST_F(BrowserPropDlgTest, HistoryOffStoresZeroAndDeletingAsksFirst)
{
    m_window.historyMaxNum = 3;
    EXPECT_EQ(IDOK, Run([&](const Dialog& d) {
        const HWND page = d.Page(ID_PROPPAGE_HISTORY);
        // The number is entered first and the history switched off afterwards, so the count box
        // holds a value when OK runs. Off must win over it and store 0.
        SetWindowTextW(GetDlgItem(page, IDC_PROP_HISTORYNUM), L"25");
        CheckDlgButton(page, IDC_PROP_HISTORYON, BST_UNCHECKED);
        d.Click(page, IDC_PROP_HISTORYON);
        return IDOK;
    }));
    EXPECT_TRUE(m_window.Logged(L"put_HistoryMaxNum 0"));

    // The delete button asks; only Yes deletes.
    for (int answer : { IDNO, IDYES }) {
        SCOPED_TRACE(answer);
        m_window.historyMaxNum = 3;
        std::wstring question, caption;
        // The answerer calls the step again as long as it returns 0. This counter makes sure that
        // the delete click is posted once and not on every look.
        int visits = 0;
        Run(
            [&](const Dialog& d) {
                if (visits++ == 0) {
                    const HWND page = d.Page(ID_PROPPAGE_HISTORY);
                    // Posted, not sent: the click opens a modal question, and a sent message would
                    // not return until that box was closed. The thread stuck in the call is the
                    // very one that has to answer the box.
                    PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_PROP_HISTORYDELETE, BN_CLICKED),
                                 (LPARAM)GetDlgItem(page, IDC_PROP_HISTORYDELETE));
                    return 0;
                }
                // The question text is filled by the box step, so it doubles as the sign that the
                // box was seen. Until then the dialog is left open; afterwards Cancel ends it.
                return question.empty() ? 0 : IDCANCEL;
            },
            [&](const testkit::DialogAnswerer::Box& box) {
                question = box.text;
                caption = box.caption;
                return answer;
            });
        EXPECT_EQ(L"Are all the histories cleared?", question);
        EXPECT_EQ(L"Pivlet", caption);
        // The deletion happens at the answer and not at OK: the dialog is ended with Cancel, and
        // with Yes the call must be logged all the same.
        EXPECT_EQ(answer == IDYES ? 1u : 0u, m_window.Count(L"DeleteData"));
    }
}

// As with the minutes, the correction comes while typing: the box already reads 10 when it is read
// back, and OK writes that same 10.
TEST_F(BrowserPropDlgTest, HistoryCountAboveTenBecomesTen)
{
    m_window.historyMaxNum = 3;
    std::wstring count;
    Run([&](const Dialog& d) {
        SetWindowTextW(d.PageItem(ID_PROPPAGE_HISTORY, IDC_PROP_HISTORYNUM), L"25");
        count = Text(d.PageItem(ID_PROPPAGE_HISTORY, IDC_PROP_HISTORYNUM));
        return IDOK;
    });
    EXPECT_EQ(L"10", count);
    EXPECT_TRUE(m_window.Logged(L"put_HistoryMaxNum 10"));
}

// A page with or without an applet in the window's control.
CComPtr<IWebBrowser2> LoadedControl(const wchar_t* url, const wchar_t* html)
{
    // The page has to be registered before Navigate2 asks for its address. Navigation finishes
    // through messages, so this thread pumps until DocumentComplete was handled; returning earlier
    // would hand the dialog a control whose document cannot yet be searched for an applet.
    testkit::CFakeFixtures::Register(url, html);
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create(&fake);
    CComVariant v(url);
    browser->Navigate2(&v, NULL, NULL, NULL, NULL);
    // EXPECT and not ASSERT, because the fatal form can only be used in a function that returns
    // void.
    EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }));
    return browser;
}

// Switching the applet option on makes the dialog look into the window's page. With an applet
// there, the slider goes to 255 and is disabled; without one, or without a control to ask, it
// stays at 150 and usable. The opaque setting is a temporary one, and Cancel takes the option
// back.
TEST_F(BrowserPropDlgTest, JavaOptionActsAtOnceAndAnAppletPageTurnsOpaque)
{
    struct Case {
        const char* name;
        const wchar_t* html;   // NULL: no control to ask
        bool sliderEnabled;
        bool madeOpaque;
    } cases[] = {
        { "applet page", L"<html><body><applet code='a.class'></applet></body></html>", false, true },
        { "page without applet", L"<html><body><p>plain</p></body></html>", true, false },
        { "no control", NULL, true, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.options[BWOPT_JAVAAPPLET] = 0;
        m_window.alpha = 150;
        // Drops the control of the row before, so the row without one really has none. Each page
        // also gets its own address, so no row can meet the page registered for another.
        m_window.control.Release();
        if (c.html != NULL)
            m_window.control = LoadedControl((L"http://applet" + std::to_wstring(++n) + L".test/").c_str(), c.html);
        bool settled = false, enabled = !c.sliderEnabled;
        int pos = 0;
        EXPECT_EQ(IDCANCEL, Run([&](const Dialog& d) {
            d.ToggleOption(BWOPT_JAVAAPPLET);
            // The toggle reaches the dialog through a posted step; its mark is the option's write.
            settled = Dialog::WaitFor([&] { return m_window.options[BWOPT_JAVAAPPLET] == 1; });
            // The wait above ends as soon as the option is written, but the opacity change comes
            // after that write in the same handling. A sent message is answered only when the
            // dialog's thread is free again, so by its return the slider has reached its final
            // state.
            SendMessageW(d.box, WM_NULL, 0, 0);
            enabled = d.Enabled(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHA);
            pos = d.Pos(ID_PROPPAGE_ALPHA, IDC_PROP_ALPHA);
            return IDCANCEL;
        }));
        EXPECT_TRUE(settled);
        EXPECT_EQ(c.sliderEnabled, enabled);
        EXPECT_EQ(c.madeOpaque ? 255 : 150, pos);
        EXPECT_EQ(c.madeOpaque, m_window.Logged(L"SetLayeredWindowAlpha 255 temp cancel 0"));
        // Fatal, since front and back on an empty log would be undefined. The front entry also
        // shows that the option is written before the window is made opaque.
        ASSERT_FALSE(m_window.log.empty());
        EXPECT_EQ(L"put_Option 2 1", m_window.log.front());
        // Cancel puts the option back as it was at opening.
        EXPECT_EQ(L"put_Option 2 0", m_window.log.back());
    }
}

// The control is rebuilt at OK only if both hold: the option differs from its value at opening,
// and the window is visible. A hidden window still keeps the new option value, as the last check
// of each row shows.
TEST_F(BrowserPropDlgTest, OkWithTheJavaOptionChangedRebuildsTheVisibleWindowsControl)
{
    RECT rc = { 50, 50, 250, 200 };
    ASSERT_TRUE(m_window.CreateWindowAt(rc) != NULL);
    struct Case {
        const char* name;
        bool visible;
        bool toggle;
        int recreated;
    } cases[] = {
        { "changed, visible", true, true, 1 },
        { "changed, hidden", false, true, 0 },
        { "unchanged", true, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.recreated = 0;
        m_window.visible = c.visible;
        m_window.options[BWOPT_JAVAAPPLET] = 1;
        Run([&](const Dialog& d) {
            if (c.toggle) {
                d.ToggleOption(BWOPT_JAVAAPPLET);
                // The toggle arrives through a posted step, so OK must not be returned before it
                // has taken effect; otherwise the dialog could close with the option unchanged and
                // no rebuild would be due.
                Dialog::WaitFor([&] { return m_window.options[BWOPT_JAVAAPPLET] == 0; });
            }
            return IDOK;
        });
        EXPECT_EQ(c.recreated, m_window.recreated);
        EXPECT_EQ(c.toggle ? 0 : 1, m_window.options[BWOPT_JAVAAPPLET]);
    }
}

} // namespace

namespace {

// Finds the page text edit without knowing its page's id, by asking each direct child of the
// dialog for it. Gives NULL if no child has it.
HWND HtmlEditOf(const Dialog& d)
{
    for (HWND child = GetWindow(d.box, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgItem(child, IDC_PROP_HTML) != NULL)
            return GetDlgItem(child, IDC_PROP_HTML);
    return NULL;
}

} // namespace

// OK keeps only texts the window can keep: an address or a page text of its own (a window with
// neither shows nothing, and a list would not keep it). Typing and pasting are never cut: a page
// text longer than the bound an earlier build cut pastes at 8,192 characters is written whole (the
// list it goes into is measured at OK, through the plugin, elsewhere).
TEST_F(BrowserPropDlgTest, OkRefusesNoAddressWithoutAPageTextAndNeverCutsOne)
{
    // A page text of short lines: one unbroken line of thousands of characters makes the edit
    // control lay it out again and again.
    std::wstring longer;
    // Each piece is 15 characters, so the loop stops at 553 pieces, 8295 characters, which is just
    // over the old bound of 8192.
    while (longer.size() < 8192 + 100)
        longer += L"<p>xxxxxxxxxx\r\n";
    const std::wstring noBox, noUrl = L"Please input a URL, or an HTML source for the window to show.";
    enum Edit { kNone, kPaste, kAppend, kClearUrl };
    // An empty box text marks a row where OK must succeed, and only then is the written text
    // compared. In the other rows the box text is the expected refusal and the written column is
    // not used.
    const struct { const char* what; std::wstring url, html; Edit edit; std::wstring box; std::wstring written; } rows[] = {
        { "no address and no page text", L"http://fixture.test/", L"", kClearUrl, noUrl, L"" },
        // The list writes only what XML can hold: such a text would leave the window with nothing.
        { "no address and a page text of nothing XML holds", L"http://fixture.test/", L"\x01\xFFFE\xD800", kClearUrl,
          noUrl, L"" },
        { "no address, a page text", L"", L"<p>own</p>", kNone, noBox, L"<p>own</p>" },
        { "a long paste is kept whole", L"http://fixture.test/", L"", kPaste, noBox, longer },
        { "a longer text had before, left alone", L"http://fixture.test/", longer, kNone, noBox, longer },
        { "a longer text had before, changed", L"http://fixture.test/", longer, kAppend, noBox, longer + L"y" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_window.url = row.url;
        m_window.html = row.html;
        std::vector<std::wstring> boxes;
        // Three stages: 0, the edit is still to be made; 1, OK was posted and the outcome is
        // awaited; 2, a message box appeared. Only the box step moves it to 2, so Cancel is
        // returned just for a refused OK, and the result of Run tells the two outcomes apart.
        int step = 0;
        const INT_PTR result = Run(
            [&](const Dialog& d) -> int {
                if (step == 0) {
                    const HWND html = HtmlEditOf(d);
                    if (row.edit == kClearUrl)
                        SetWindowTextW(d.Item(IDC_PROP_URL), L"");
                    else if (row.edit == kPaste)
                        SendMessageW(html, EM_REPLACESEL, TRUE, (LPARAM)longer.c_str());
                    else if (row.edit == kAppend)
                        SetWindowTextW(html, (longer + L"y").c_str());
                    step = 1;
                    // Posted because a refusal opens a modal box, which this same thread has to
                    // answer. Returning 0 afterwards leaves it to the dialog's own OK handling
                    // whether the dialog closes.
                    PostMessageW(d.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)d.Item(IDOK));
                    return 0;
                }
                // Still open after its box: nothing more to try.
                return step == 2 ? IDCANCEL : 0;
            },
            [&](const testkit::DialogAnswerer::Box& seen) {
                boxes.push_back(seen.text);
                step = 2;
                return IDOK;
            });
        if (row.box.empty()) {
            EXPECT_EQ(IDOK, result);
            EXPECT_TRUE(boxes.empty());
            ASSERT_FALSE(m_window.log.empty());
            // The text is written even when it was left alone, and it is the last write of OK, so
            // the end of the log is where to look.
            EXPECT_EQ(L"put_HTMLSource " + row.written, m_window.log.back());
        } else {
            EXPECT_EQ(IDCANCEL, result);
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ(row.box, boxes[0]);
            // Nothing OK writes was written: Cancel only took back what acted at once.
            for (const std::wstring& entry : m_window.log) {
                // Looks at the start of an entry only: find gives 0 for an entry that begins with
                // the name, and any other position, or none at all, passes. Cancel's restoring
                // entries for opacity, zoom and the like are thus allowed.
                for (const wchar_t* written : { L"put_Name", L"put_URL", L"put_HTMLSource", L"put_HistoryMaxNum" })
                    EXPECT_NE(0u, entry.find(written)) << entry.c_str();
            }
            EXPECT_EQ(row.html, m_window.html);
        }
    }
}
