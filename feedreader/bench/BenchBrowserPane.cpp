// Opening and closing tabs in the feed reader's browser pane.
//
//   bench_browserpane.exe      (BENCH_TABS, default 40; BENCH_ROUNDS, default 2; BENCH_WARMUP=0
//                               skips the warm-up round, which opens 10 tabs)
//       Pane: that many tabs opened one after another in the pane (each a page window hosting the
//       test kit's fake browser control), then closed again down to the first.
//       Plain: in the same run, as many plain child windows created in a parent and destroyed.
//   Rounds alternate; each figure is the best round. Prints both, their ratio per window, and the
//   cost of the 10th and the last tab, to show whether a tab grows dearer with the count. Under
//   emulation a round of 100 tabs takes minutes, so the default is smaller; BENCH_TABS=100 gives
//   the full count.
#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>

#include <stdio.h>
#include <stdlib.h>
#include <vector>

#include <gtest/gtest.h>

#include "BrowserTabParentFrame.h"
#include "BrowserTabParentView.h"
#include "FakeBrowserHook.h"
#include "PluginOption.h"

namespace {

const int kDefaultTabs = 40;
const int kWarmUpTabs = 10;

int EnvNumber(const char* name, int nDefault)
{
    const char* value = getenv(name);
    return value != NULL && atoi(value) > 0 ? atoi(value) : nDefault;
}

double Now()
{
    static LARGE_INTEGER freq = {};
    if (freq.QuadPart == 0) QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The frame the pane reports to: a plain window that takes every message.
class CBenchFrame : public CWindowImpl<CBenchFrame, CWindow, CFrameWinTraits>, public IBrowserTabParentFrame
{
public:
    DECLARE_WND_CLASS(L"Corvana_BenchPaneFrame")
    BEGIN_MSG_MAP(CBenchFrame)
    END_MSG_MAP()
    HWND GetFrameWindow() const override { return m_hWnd; }
    HWND GetFeedTreeWindow() const override { return NULL; }
    void SetFeedIndicator(bool) override {}
    CString GetDataFolder() const override { return CString(); }
    CString GetTempFolder() const override { return CString(); }
    void ShowBrowserPane() override {}
    void UpdateSecurityPanes() override {}
    BOOL IsFloatingBrowserEnabled() override { return FALSE; }
    HRESULT GetFloatingBrowser(IUnknown** pp) override
    {
        *pp = NULL;
        return E_NOINTERFACE;
    }
    void SetCommandCheck(int, bool) override {}
};

struct PaneRound
{
    double total = -1;
    double tenth = 0;
    double hundredth = 0;
};

PaneRound RunPane(CBenchFrame& frame, CPluginOption& option, int nTabs)
{
    PaneRound r;
    CBrowserTabParentView pane;
    pane.SetOption(&option);
    pane.SetFrame(&frame);
    pane.Create(frame, CRect(0, 0, 800, 600), NULL, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    if (!pane.IsWindow()) return r;
    Pump();
    const double t0 = Now();
    // The pane opens with its home tab: nTabs - 1 more make nTabs.
    for (int i = 1; i < nTabs; ++i)
    {
        const double t = Now();
        if (pane.AddPage() == nullptr) return r;
        Pump();
        const double cost = Now() - t;
        if (i + 1 == 10) r.tenth = cost;
        if (i + 1 == nTabs) r.hundredth = cost;
    }
    while (pane.GetTabView().GetPageCount() > 1)
    {
        pane.ClosePage(pane.GetTabView().GetPageCount() - 1);
        Pump();
    }
    r.total = Now() - t0;
    pane.DestroyWindow();
    Pump();
    return r;
}

double RunPlain(HWND parent, int nWindows)
{
    const double t0 = Now();
    std::vector<HWND> windows;
    for (int i = 1; i < nWindows; ++i)
    {
        HWND h = CreateWindowExW(0, L"BenchPlainChild", NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                 0, 0, 800, 560, parent, NULL, GetModuleHandleW(NULL), NULL);
        if (h == NULL) return -1;
        windows.push_back(h);
        Pump();
    }
    while (!windows.empty())
    {
        DestroyWindow(windows.back());
        windows.pop_back();
        Pump();
    }
    return Now() - t0;
}

} // namespace

// The fake control may only go into programs built on the test kit's main, so the benchmark is
// that program's one case; it fails only when a tab cannot be made.
TEST(BrowserPaneBench, OpenAndCloseTabs)
{
    const int rounds = EnvNumber("BENCH_ROUNDS", 2);
    const int tabs = EnvNumber("BENCH_TABS", kDefaultTabs);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = L"BenchPlainChild";
    RegisterClassW(&wc);
    ASSERT_TRUE(AtlAxWinInit());

    testkit::CFakeBrowserHook hook;
    CPluginOption option;
    CBenchFrame frame;
    frame.Create(NULL, CRect(0, 0, 820, 640), L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    ASSERT_TRUE(frame.IsWindow());
    // One warm-up of each: classes registered, libraries loaded.
    const char* warm = getenv("BENCH_WARMUP");
    if (warm == NULL || atoi(warm) != 0)
    {
        ASSERT_GT(RunPane(frame, option, kWarmUpTabs).total, 0);
        ASSERT_GT(RunPlain(frame, kWarmUpTabs), 0);
    }
    PaneRound best;
    best.total = 1e9;
    double bestPlain = 1e9;
    for (int i = 0; i < rounds; ++i)
    {
        const PaneRound p = RunPane(frame, option, tabs);
        const double plain = RunPlain(frame, tabs);
        ASSERT_GT(p.total, 0) << "round " << i << ": a tab could not be opened";
        ASSERT_GT(plain, 0) << "round " << i << ": a plain window could not be made";
        printf("round %d: pane %.1f ms (10th tab %.2f ms, tab %d %.2f ms), plain %.1f ms\n", i, p.total * 1e3,
               p.tenth * 1e3, tabs, p.hundredth * 1e3, plain * 1e3);
        fflush(stdout);
        if (p.total < best.total) best = p;
        if (plain < bestPlain) bestPlain = plain;
    }
    printf("browser-pane open+close tabs x%d %.1f ms (10th tab %.2f ms, tab %d %.2f ms)\n", tabs,
           best.total * 1e3, best.tenth * 1e3, tabs, best.hundredth * 1e3);
    printf("plain-child-windows create+destroy x%d %.1f ms\n", tabs, bestPlain * 1e3);
    printf("browser-pane ratio %.1fx plain (aim: at most 40x); tab %d/10th tab %.2f\n", best.total / bestPlain, tabs,
           best.tenth > 0 ? best.hundredth / best.tenth : 0.0);
    fflush(stdout);
    frame.DestroyWindow();
}
