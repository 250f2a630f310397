// Opening tabs.
//
//   bench_tab_browser.exe      (BENCH_ROUNDS, default 1)
//       Tabs: a tab container opens 100 tabs (each hosting the fake browser control, which the tab
//       waits for until it is ready) and selects each as it comes; then the container is destroyed.
//       Plain: in the same run, 100 plain child windows of the same styles are created under a
//       window of the same size, each shown and the others hidden as a selection does; then the
//       parent is destroyed.
//       Restore: a saved session of 100 tabs, each on its own page with two pages behind it and one
//       ahead in its travel log, is read into an empty container (the question about more than a
//       few tabs answered Yes at once by a hook on the thread); then the container is destroyed.
//       Beside it, the same plain child windows.
//   Rounds alternate; each figure is the best round. Prints both and their ratio (aim: within 3).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "TabBrowserWnd.h"
#include "TempFolder.h"

namespace {

const int kTabs = 100;
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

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

double OpenTabs(TabSteps* pSteps)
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
        for (int i = 0; i < kTabs; ++i) {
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

double OpenPlainWindows()
{
    HWND parent = MakeParent();
    RECT rc;
    GetClientRect(parent, &rc);
    const double start = Now();
    HWND children[kTabs] = {};
    for (int i = 0; i < kTabs; ++i) {
        children[i] = CreateWindowExW(0, L"STATIC", L"", kChildStyle | WS_TABSTOP, rc.left, rc.top, rc.right, rc.bottom,
                                      parent, (HMENU)(UINT_PTR)0x7000, NULL, NULL);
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
    const char* env = getenv("BENCH_ROUNDS");
    const int rounds = env != NULL && atoi(env) > 0 ? atoi(env) : 1;
    testkit::CFakeBrowserHook hook;
    double bestTabs = 1e9, bestPlain = 1e9;
    for (int i = 0; i < rounds; ++i) {
        TabSteps steps;
        const double t = OpenTabs(&steps);
        const double p = OpenPlainWindows();
        printf("round %d: tabs %.1f ms, plain %.1f ms\n", i, t * 1e3, p * 1e3);
        printf("  tabs: container %.1f, insert %.1f, select %.1f, pump %.1f, destroy %.1f ms\n", steps.create * 1e3,
               steps.insert * 1e3, steps.select * 1e3, steps.pump * 1e3, steps.destroy * 1e3);
        if (t < bestTabs)
            bestTabs = t;
        if (p < bestPlain)
            bestPlain = p;
    }
    printf("tab-browser open x%d %.1f ms\n", kTabs, bestTabs * 1e3);
    printf("plain-child-windows open x%d %.1f ms\n", kTabs, bestPlain * 1e3);
    printf("ratio %.2f (aim: within 3)\n", bestTabs / bestPlain);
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

// Each tab shows page 2, with pages 1 and 0 behind it and page 3 ahead.
std::string SessionFile()
{
    auto utf8 = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tabbrowser><param name=\"dlctl\" value=\"112\"/>";
    for (int i = 0; i < kTabs; ++i) {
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
    const char* env = getenv("BENCH_ROUNDS");
    const int rounds = env != NULL && atoi(env) > 0 ? atoi(env) : 1;
    testkit::CFakeBrowserHook hook;
    for (int i = 0; i < kTabs; ++i)
        for (int page = 0; page < 4; ++page)
            testkit::CFakeFixtures::Register(PageUrl(i, page), L"<title>Page " + std::to_wstring(page) + L"</title><p>p");
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", SessionFile()));
    const std::wstring path = folder / L"Tab.xml";
    QuestionAnswerer answerer;

    double bestTabs = 1e9, bestPlain = 1e9;
    for (int i = 0; i < rounds; ++i) {
        int restored = 0;
        const double t = RestoreSession(path, &restored);
        const double p = OpenPlainWindows();
        printf("round %d: restore %.1f ms (%d tabs), plain %.1f ms\n", i, t * 1e3, restored, p * 1e3);
        EXPECT_EQ(kTabs, restored);
        if (t < bestTabs)
            bestTabs = t;
        if (p < bestPlain)
            bestPlain = p;
    }
    EXPECT_EQ(rounds, QuestionAnswerer::s_answered);
    printf("tab-session restore x%d %.1f ms\n", kTabs, bestTabs * 1e3);
    printf("plain-child-windows open x%d %.1f ms\n", kTabs, bestPlain * 1e3);
    printf("ratio %.2f (aim: within 3)\n", bestTabs / bestPlain);
}
