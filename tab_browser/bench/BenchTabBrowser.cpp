// Opening tabs, restoring them and saving them on a hide.
//
//   bench_tab_browser.exe      (BENCH_ROUNDS, default 5; BENCH_PROGRESS prints the open's steps)
//       Tabs: a tab container opens 100 tabs (each hosting the fake browser control, which the tab
//       waits for until it is ready) and selects each as it comes; then the container is destroyed.
//       Plain: in the same run, 100 plain child windows of the same styles are created under a
//       window of the same size, each hosting the same control on the same blank page, each shown
//       and the others hidden as a selection does; then the parent is destroyed.
//       Restore: a saved session of 100 tabs, each on its own page with two pages behind it and one
//       ahead in its travel log, is read into an empty container (the question about more than a
//       few tabs answered Yes at once by a hook on the thread); then the container is destroyed.
//       Beside it, the same plain child windows.
//       System control: 10 tabs opened and selected on the system's own control (under Wine it never
//       loads a page, not even its blank start page), beside 10 plain child windows.
//       Hide: the save a hide makes of 100 restored tabs with nothing changed (it asks no control),
//       beside the plain save of the same tabs, and beside the same save of 10 tabs (aim: flat in
//       the tab count); beside them the save that compares the tabs with the file, as the frame's
//       end makes it.
//   Rounds alternate; each case prints every round, then the median and the spread (lowest to
//   highest) of the rounds' ratios (aim: within 3) and the median times.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <atlbase.h>
#include <atlhost.h>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "TabBrowserWnd.h"
#include "TempFolder.h"

namespace {

const int kTabs = 100;
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

int Rounds()
{
    const char* env = getenv("BENCH_ROUNDS");
    return env != NULL && atoi(env) > 0 ? atoi(env) : 5;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rounds of one case: its time, the reference's time and their ratio per round.
struct CaseRounds
{
    std::vector<double> measured, reference, ratio;

    void Add(double m, double r)
    {
        measured.push_back(m);
        reference.push_back(r);
        ratio.push_back(r > 0 ? m / r : 0);
    }
    void Print(const char* what, const char* against) const
    {
        const auto range = std::minmax_element(ratio.begin(), ratio.end());
        printf("%s %.1f ms (median), %s %.1f ms (median)\n", what, Median(measured) * 1e3, against,
               Median(reference) * 1e3);
        printf("ratio median %.2f, spread %.2f to %.2f over %d rounds (aim: within 3)\n", Median(ratio),
               ratio.empty() ? 0 : *range.first, ratio.empty() ? 0 : *range.second, (int)ratio.size());
    }
};

double Now()
{
    static LARGE_INTEGER freq = {};
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HWND MakeParent()
{
    return CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 800, 600,
                           NULL, NULL, NULL, NULL);
}

// Where the time of one round of tabs went.
struct TabSteps
{
    double create = 0, insert = 0, select = 0, pump = 0, destroy = 0;
};

double OpenTabs(TabSteps* pSteps, int count)
{
    HWND parent = MakeParent();
    RECT rc;
    GetClientRect(parent, &rc);
    const double start = Now();
    {
        CTabBrowserWnd container;
        double t = Now();
        container.Create(parent, rc, NULL, kChildStyle, 0, (HMENU)(UINT_PTR)4098);
        pSteps->create += Now() - t;
        for (int i = 0; i < count; ++i) {
            t = Now();
            const int index = container.InsertTab((UINT)-1, NULL, &GUID_NULL);
            const double inserted = Now();
            pSteps->insert += inserted - t;
            container.SelectTab(index);
            pSteps->select += Now() - inserted;
            if (getenv("BENCH_PROGRESS") != NULL && (i + 1) % 10 == 0) {
                printf("  %d tabs: insert %.1f, select %.1f ms so far\n", i + 1, pSteps->insert * 1e3,
                       pSteps->select * 1e3);
                fflush(stdout);
            }
        }
        t = Now();
        PumpPending();
        pSteps->pump += Now() - t;
        t = Now();
        container.DestroyWindow();
        pSteps->destroy += Now() - t;
    }
    const double elapsed = Now() - start;
    DestroyWindow(parent);
    PumpPending();
    return elapsed;
}

double OpenPlainWindows(int count = kTabs)
{
    HWND parent = MakeParent();
    RECT rc;
    GetClientRect(parent, &rc);
    const double start = Now();
    HWND children[kTabs] = {};
    for (int i = 0; i < count; ++i) {
        children[i] = CreateWindowExW(0, L"STATIC", L"", kChildStyle | WS_TABSTOP, rc.left, rc.top, rc.right, rc.bottom,
                                      parent, (HMENU)(UINT_PTR)0x7000, NULL, NULL);
        // Each window hosts the same web-browser control a tab hosts, on the same blank page.
        CAxWindow host;
        host.Create(children[i], rc, L"", kChildStyle, 0, 0U);
        host.CreateControl(L"about:blank");
        // A selection hides the window shown before; the others are hidden already.
        if (i > 0)
            SetWindowPos(children[i - 1], HWND_BOTTOM, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
    PumpPending();
    DestroyWindow(parent);
    const double elapsed = Now() - start;
    PumpPending();
    return elapsed;
}

} // namespace

TEST(TabBrowserBench, OpenAHundredTabsBesideAHundredPlainWindows)
{
    const int rounds = Rounds();
    testkit::CFakeBrowserHook hook;
    CaseRounds all;
    for (int i = 0; i < rounds; ++i) {
        TabSteps steps;
        const double t = OpenTabs(&steps, kTabs);
        const double p = OpenPlainWindows();
        printf("round %d: tabs %.1f ms, plain %.1f ms\n", i, t * 1e3, p * 1e3);
        printf("  tabs: container %.1f, insert %.1f, select %.1f, pump %.1f, destroy %.1f ms\n", steps.create * 1e3,
               steps.insert * 1e3, steps.select * 1e3, steps.pump * 1e3, steps.destroy * 1e3);
        all.Add(t, p);
    }
    all.Print("tab-browser open x100", "plain-child-windows open x100");
}

// The system's control: before a control that never got ready held each tab for the whole time-out.
TEST(TabBrowserBench, OpenTenTabsOnTheSystemControlBesideTenPlainWindows)
{
    const int rounds = Rounds();
    const int count = 10;
    CaseRounds all;
    for (int i = 0; i < rounds; ++i) {
        TabSteps steps;
        const double t = OpenTabs(&steps, count);
        const double p = OpenPlainWindows(count);
        printf("round %d: tabs %.1f ms, plain %.1f ms\n", i, t * 1e3, p * 1e3);
        all.Add(t, p);
    }
    all.Print("tab-browser open on the system control x10", "plain-child-windows open x10");
}

namespace {

// Answers the tab file's question Yes as soon as its box is up, without polling for it.
class QuestionAnswerer
{
public:
    QuestionAnswerer() { s_hook = ::SetWindowsHookExW(WH_CBT, Proc, NULL, ::GetCurrentThreadId()); }
    ~QuestionAnswerer()
    {
        if (s_hook != NULL)
            ::UnhookWindowsHookEx(s_hook);
        s_hook = NULL;
    }
    static int s_answered;

private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_ACTIVATE) {
            WCHAR cls[16] = L"";
            ::GetClassNameW((HWND)wParam, cls, _countof(cls));
            if (::lstrcmpW(cls, L"#32770") == 0 && ::PostMessageW((HWND)wParam, WM_COMMAND, IDYES, 0))
                ++s_answered;
        }
        return ::CallNextHookEx(s_hook, code, wParam, lParam);
    }
    static HHOOK s_hook;
};
HHOOK QuestionAnswerer::s_hook = NULL;
int QuestionAnswerer::s_answered = 0;

std::wstring PageUrl(int tab, int page)
{
    return L"http://bench.test/" + std::to_wstring(tab) + L"/" + std::to_wstring(page);
}

void RegisterPages()
{
    for (int i = 0; i < kTabs; ++i)
        for (int page = 0; page < 4; ++page)
            testkit::CFakeFixtures::Register(PageUrl(i, page), L"<title>Page " + std::to_wstring(page) + L"</title><p>p");
}

// Each tab shows page 2, with pages 1 and 0 behind it and page 3 ahead.
std::string SessionFile(int tabs)
{
    auto utf8 = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tabbrowser><param name=\"dlctl\" value=\"112\"/>";
    for (int i = 0; i < tabs; ++i) {
        GUID id = GUID_NULL;
        ::CoCreateGuid(&id);
        WCHAR szId[40] = L"";
        ::StringFromGUID2(id, szId, _countof(szId));
        xml += "<browser location=\"" + utf8(PageUrl(i, 2)) + "\" id=\"" + utf8(szId) + "\">";
        xml += "<param name=\"popupblock\" value=\"true\"/><param name=\"dlctl\" value=\"112\"/>";
        xml += "<travellog type=\"backward\">";
        for (int page : { 1, 0 })
            xml += "<entry url=\"" + utf8(PageUrl(i, page)) + "\" title=\"Page " + std::to_string(page) + "\"/>";
        xml += "</travellog><travellog type=\"forward\"><entry url=\"" + utf8(PageUrl(i, 3)) + "\" title=\"Page 3\"/>";
        xml += "</travellog></browser>";
    }
    return xml + "</tabbrowser>\n";
}

double RestoreSession(const std::wstring& path, int* pRestored)
{
    HWND parent = MakeParent();
    RECT rc;
    GetClientRect(parent, &rc);
    const double start = Now();
    {
        CTabBrowserWnd container;
        container.Create(parent, rc, NULL, kChildStyle, 0, (HMENU)(UINT_PTR)4098);
        container.LoadTabs(path.c_str());
        *pRestored = container.GetTabCount();
        PumpPending();
        container.DestroyWindow();
    }
    const double elapsed = Now() - start;
    DestroyWindow(parent);
    PumpPending();
    return elapsed;
}

} // namespace

TEST(TabBrowserBench, RestoreASessionOfAHundredTabsBesideAHundredPlainWindows)
{
    const int rounds = Rounds();
    testkit::CFakeBrowserHook hook;
    RegisterPages();
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", SessionFile(kTabs)));
    const std::wstring path = folder / L"Tab.xml";
    QuestionAnswerer answerer;
    const int answeredBefore = QuestionAnswerer::s_answered;

    CaseRounds all;
    for (int i = 0; i < rounds; ++i) {
        int restored = 0;
        const double t = RestoreSession(path, &restored);
        const double p = OpenPlainWindows();
        printf("round %d: restore %.1f ms (%d tabs), plain %.1f ms\n", i, t * 1e3, restored, p * 1e3);
        EXPECT_EQ(kTabs, restored);
        all.Add(t, p);
    }
    EXPECT_EQ(rounds, QuestionAnswerer::s_answered - answeredBefore);
    all.Print("tab-session restore x100", "plain-child-windows open x100");
}

namespace {

// Restores the session into a new container and times saves of it as a hide makes them.
struct HideTimes
{
    double noticed = 0, changedOnly = 0, plain = 0;
};

HideTimes TimeHides(int tabs, const std::wstring& folderPath, int saves)
{
    const std::wstring session = folderPath + L"\\Session" + std::to_wstring(tabs) + L".xml";
    const std::wstring kept = folderPath + L"\\Tab" + std::to_wstring(tabs) + L".xml";
    const std::wstring other = folderPath + L"\\Plain" + std::to_wstring(tabs) + L".xml";
    HWND parent = MakeParent();
    RECT rc;
    GetClientRect(parent, &rc);
    HideTimes times;
    {
        CTabBrowserWnd container;
        container.Create(parent, rc, NULL, kChildStyle, 0, (HMENU)(UINT_PTR)4098);
        container.LoadTabs(session.c_str());
        PumpPending();
        // The first hide writes the restored tabs; the later ones find them in the file.
        container.SaveNoticedTabs(kept.c_str());
        // The plain saves go to another file, which the container then remembers as the one it
        // wrote: they come last.
        std::vector<double> noticed, changedOnly, plain;
        for (int i = 0; i < saves; ++i) {
            double t = Now();
            container.SaveNoticedTabs(kept.c_str());
            noticed.push_back(Now() - t);
            t = Now();
            container.SaveChangedTabs(kept.c_str());
            changedOnly.push_back(Now() - t);
        }
        for (int i = 0; i < saves; ++i) {
            const double t = Now();
            container.SaveTabs(other.c_str());
            plain.push_back(Now() - t);
        }
        times.noticed = Median(noticed);
        times.changedOnly = Median(changedOnly);
        times.plain = Median(plain);
        container.DestroyWindow();
    }
    DestroyWindow(parent);
    PumpPending();
    return times;
}

} // namespace

TEST(TabBrowserBench, AHideWithNothingChangedBesideThePlainSaveAndBesideTenTabs)
{
    const int rounds = Rounds();
    testkit::CFakeBrowserHook hook;
    RegisterPages();
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"Session100.xml", SessionFile(kTabs)));
    ASSERT_TRUE(folder.WriteFile(L"Session10.xml", SessionFile(10)));
    QuestionAnswerer answerer;
    CaseRounds againstPlain, againstTen, comparedAgainstPlain;
    for (int i = 0; i < rounds; ++i) {
        const HideTimes hundred = TimeHides(kTabs, folder.Path(), 9);
        const HideTimes ten = TimeHides(10, folder.Path(), 9);
        printf("round %d: hide x100 %.3f ms, hide x10 %.3f ms, compared save x100 %.2f ms, plain save x100 %.2f ms\n",
               i, hundred.noticed * 1e3, ten.noticed * 1e3, hundred.changedOnly * 1e3, hundred.plain * 1e3);
        againstPlain.Add(hundred.noticed, hundred.plain);
        againstTen.Add(hundred.noticed, ten.noticed);
        comparedAgainstPlain.Add(hundred.changedOnly, hundred.plain);
    }
    againstPlain.Print("hide with nothing changed x100", "plain save x100");
    againstTen.Print("hide with nothing changed x100", "hide with nothing changed x10");
    comparedAgainstPlain.Print("compared save with nothing changed x100", "plain save x100");
}
