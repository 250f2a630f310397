// Opening and closing floating windows.
//
//   bench_floating_browser.exe      (BENCH_ROUNDS, default 5)
//       Floating: 20 window objects of Pivlet.dll, each started on its own thread (the fake
//       browser control hosted in it), until every window is shown; then every object destroyed,
//       each until its thread has ended.
//       Plain: in the same run, 20 threads each creating a plain top-level window of the same
//       styles, until every window is shown; then each thread told to destroy its window and
//       waited for until it has ended.
//   Rounds alternate; each figure is the best round (default 5). Prints both and their ratio.
//   The input method stays on, as in the portal: the floating windows' threads start as they do
//   there.
#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>

#include <stdio.h>
#include <stdlib.h>
#include <vector>

#include <gtest/gtest.h>

#include "FakeBrowserHook.h"
#include "Patience.h"
#include "PivletTypeLib.h"
#include "TestProgram.h"

// Found by the test kit's main, which then leaves the input method on.
extern "C" __declspec(dllexport) void __cdecl TestProgramKeepsInputMethod()
{
}

namespace {

const int kWindows = 20;
const DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_THICKFRAME;
const DWORD kExStyle = WS_EX_TOOLWINDOW;

double Now()
{
    static LARGE_INTEGER freq = {};
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

// Serves this thread's messages (the window objects fire their events here) until the condition
// holds; false after a minute, stretched on a slow machine as the tests' waits are.
template <class F>
bool PumpUntil(F condition)
{
    const double end = Now() + testkit::Patient(60000) / 1000.0;
    while (!condition()) {
        if (Now() > end)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 1, QS_ALLINPUT);
    }
    return true;
}

// ---- floating windows

CComPtr<IClassFactory> WindowFactory(HMODULE module)
{
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject f = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    CComPtr<IClassFactory> factory;
    if (f != NULL)
        f(CLSID_CBrowserWnd, IID_IClassFactory, (void**)&factory);
    return factory;
}

double FloatingRound(IClassFactory* factory)
{
    std::vector<CComPtr<IBrowserWnd>> windows(kWindows);
    for (auto& w : windows) {
        if (FAILED(factory->CreateInstance(NULL, IID_IBrowserWnd, (void**)&w)))
            return -1;
    }
    const double t0 = Now();
    for (auto& w : windows)
        w->Create();
    const bool shown = PumpUntil([&] {
        for (auto& w : windows) {
            VARIANT_BOOL visible = VARIANT_FALSE;
            w->get_WindowVisible(&visible);
            if (visible != VARIANT_TRUE)
                return false;
        }
        return true;
    });
    // Destroy returns once the window's thread has ended.
    for (auto& w : windows)
        w->Destroy();
    const double t = Now() - t0;
    windows.clear();
    PumpUntil([] { return true; });
    return shown ? t : -1;
}

// ---- plain windows on plain threads

const UINT WM_BENCH_CLOSE = WM_APP + 1;

struct PlainThread
{
    HANDLE thread = NULL;
    DWORD id = 0;
    volatile HWND hwnd = NULL;
};

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

DWORD WINAPI PlainThreadProc(void* pv)
{
    PlainThread* p = static_cast<PlainThread*>(pv);
    MSG msg;
    PeekMessageW(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    const HWND hwnd = CreateWindowExW(kExStyle, L"BenchPlainWindow", L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, GetModuleHandleW(NULL), NULL);
    p->hwnd = hwnd;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (msg.hwnd == NULL && msg.message == WM_BENCH_CLOSE) {
            DestroyWindow(hwnd);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

double PlainRound()
{
    std::vector<PlainThread> threads(kWindows);
    const double t0 = Now();
    for (auto& p : threads)
        p.thread = CreateThread(NULL, 0, PlainThreadProc, &p, 0, &p.id);
    const bool shown = PumpUntil([&] {
        for (auto& p : threads) {
            if (p.hwnd == NULL || !IsWindowVisible(p.hwnd))
                return false;
        }
        return true;
    });
    // A thread that does not end within a minute (stretched as above) fails the round instead of
    // holding the run.
    bool ended = true;
    for (auto& p : threads) {
        PostThreadMessageW(p.id, WM_BENCH_CLOSE, 0, 0);
        if (WaitForSingleObject(p.thread, testkit::Patient(60000)) != WAIT_OBJECT_0)
            ended = false;
        CloseHandle(p.thread);
    }
    return shown && ended ? Now() - t0 : -1;
}

} // namespace

// The fake control may only go into programs built on the test kit's main, so the benchmark is
// that program's one case; it fails only when a window is not shown.
TEST(FloatingWindowsBench, OpenUntilShownAndDestroyUntilTheThreadsEnd)
{
    const char* env = getenv("BENCH_ROUNDS");
    const int rounds = env != NULL && atoi(env) > 0 ? atoi(env) : 5;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = L"BenchPlainWindow";
    RegisterClassW(&wc);

    testkit::CFakeBrowserHook hook;
    const HMODULE module = LoadLibraryW(testkit::BesideProgram(L"Pivlet.dll").c_str());
    ASSERT_TRUE(module != NULL) << "Pivlet.dll beside the program";
    CComPtr<IClassFactory> factory = WindowFactory(module);
    ASSERT_TRUE(factory != NULL);
    // One warm-up of each: classes registered, libraries loaded.
    ASSERT_GT(FloatingRound(factory), 0);
    ASSERT_GT(PlainRound(), 0);
    double bestFloating = 1e9, bestPlain = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const double f = FloatingRound(factory);
        const double p = PlainRound();
        ASSERT_GT(f, 0) << "round " << i << ": a floating window was not shown within a minute";
        ASSERT_GT(p, 0) << "round " << i << ": a plain window was not shown, or its thread did not end, within a minute";
        printf("round %d: floating %.1f ms, plain %.1f ms\n", i, f * 1e3, p * 1e3);
        if (f < bestFloating)
            bestFloating = f;
        if (p < bestPlain)
            bestPlain = p;
    }
    printf("floating-windows open+destroy x%d %.1f ms\n", kWindows, bestFloating * 1e3);
    printf("plain-windows open+destroy x%d %.1f ms\n", kWindows, bestPlain * 1e3);
    printf("floating-windows ratio %.2fx plain\n", bestFloating / bestPlain);
    fflush(stdout);
    factory.Release();
}
