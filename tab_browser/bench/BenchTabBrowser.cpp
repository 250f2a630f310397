// Opening tabs.
//
//   bench_tab_browser.exe      (BENCH_ROUNDS, default 1)
//       Tabs: a tab container opens 100 tabs (each hosting the fake browser control, which the tab
//       waits for until it is ready) and selects each as it comes; then the container is destroyed.
//       Plain: in the same run, 100 plain child windows of the same styles are created under a
//       window of the same size, each shown and the others hidden as a selection does; then the
//       parent is destroyed.
//   Rounds alternate; each figure is the best round. Prints both and their ratio (aim: within 3).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "FakeBrowserHook.h"
#include "TabBrowserWnd.h"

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

double OpenTabs()
{
    HWND parent = MakeParent();
    RECT rc;
    GetClientRect(parent, &rc);
    const double start = Now();
    {
        CTabBrowserWnd container;
        container.Create(parent, rc, NULL, kChildStyle, 0, (HMENU)(UINT_PTR)4098);
        for (int i = 0; i < kTabs; ++i)
            container.SelectTab(container.InsertTab((UINT)-1, NULL, &GUID_NULL));
        PumpPending();
        container.DestroyWindow();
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
        const double t = OpenTabs();
        const double p = OpenPlainWindows();
        printf("round %d: tabs %.1f ms, plain %.1f ms\n", i, t * 1e3, p * 1e3);
        if (t < bestTabs)
            bestTabs = t;
        if (p < bestPlain)
            bestPlain = p;
    }
    printf("tab-browser open x%d %.1f ms\n", kTabs, bestTabs * 1e3);
    printf("plain-child-windows open x%d %.1f ms\n", kTabs, bestPlain * 1e3);
    printf("ratio %.2f (aim: within 3)\n", bestTabs / bestPlain);
}
