// Main frame benchmark: the time to switch between two plugin tabs 1,000 times
// through the tab control's selection, and the time from process start to the
// frame shown with two plugin tabs. Median of several runs each.
//
// Each figure has a yardstick measured in the same run, taking turns with it so
// that a change in the machine's load falls on both alike: for the switch, a plain
// window doing the same visible work per switch without the shell (select the tab,
// hide one page and show the other in one deferred window-position batch, replace a
// menu bar of four pop-ups, set the caption); for the start, the minimal
// one-window program of the start-up benchmark. The figures that count are the
// ratios.
//
//   bench_frame [--switches N] [--runs N] [--starts N]
//
// (defaults 1,000, 5 and 5; a slow machine, such as an emulated one, wants fewer).
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CorvanaModule.h"
#include "FrameTestEngine.h"
#include "FrameTestPlugin.h"
#include "AboutDlg.h"
#include "BenchSupport.h"
#include "Helpers.h"
#include "MainFrame.h"
#include "OptionDlg.h"
#include "PluginMngrDlg.h"
#include "TaskTrayDlg.h"

namespace {

int g_switchRuns = 5;
int g_switches = 1000;
int g_startRuns = 5;
const DWORD kTimeoutMs = 20000;

using bench::Median;
using bench::Now;
using bench::ProgramFolder;

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateOwner()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"BenchFrameOwner";
    RegisterClassW(&wc);
    return CreateWindowExW(WS_EX_TOOLWINDOW, L"BenchFrameOwner", L"", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                           GetModuleHandleW(NULL), NULL);
}

HRESULT RegisterLibrary(const std::wstring& path)
{
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Register)();
    Register reg = reinterpret_cast<Register>(GetProcAddress(module, "DllRegisterServer"));
    return reg ? reg() : E_NOINTERFACE;
}

// The engine library with both test plugins registered, initialised on a
// folder of its own; NULL when they are not built.
EngineApi* CreateRealEngine()
{
    const std::wstring bin = ProgramFolder();
    EngineApi* engine = NULL;
    if (FAILED(CreateInstanceFromDll((bin + L"Corvana.dll").c_str(), CLSID_CorvanaEngine, IID_EngineApi,
                                     reinterpret_cast<void**>(&engine))) || !engine)
        return NULL;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring data = std::wstring(temp) + L"CorvanaBenchFrame";
    CreateDirectoryW(data.c_str(), NULL);
    BSTR folder = SysAllocString(data.c_str());
    BSTR key = SysAllocString(L"Software\\Tolmarch\\CorvanaBenchFrame");
    const HRESULT hr = engine->Initialize(folder, key);
    SysFreeString(folder);
    SysFreeString(key);
    if (FAILED(hr))
    {
        engine->Release();
        return NULL;
    }
    return engine;
}

// A frame with two plugin tabs, created and shown: the test plugin libraries
// through the engine library when "real", else the in-process doubles.
struct Setup
{
    explicit Setup(bool real)
    {
        if (real)
            realEngine = CreateRealEngine();
        engine = new frametest::Engine();
        for (const wchar_t* name : { L"Reader", L"Browser" })
        {
            plugins.push_back(new frametest::Plugin(name, nullptr));
            engine->manager->tabPlugins.push_back(plugins.back()->AsUnknown());
        }
        plugins[0]->menuOnShow = [] {
            HMENU menu = CreateMenu();
            HMENU sub = CreatePopupMenu();
            AppendMenuW(sub, MF_STRING, 5001, L"Update");
            AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
            AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), L"&Feed");
            return menu;
        };
        plugins[0]->titleOnShow = L"Reader";
        owner = CreateOwner();
        frame = new CMainFrame(realEngine ? realEngine : static_cast<EngineApi*>(engine));
        RECT rc = { 40, 40, 840, 640 };
        frame->Create(owner, &rc, NULL, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
        frame->ShowWindow(SW_SHOW);
        Pump();
    }
    ~Setup()
    {
        if (frame->IsWindow())
            frame->DestroyWindow();
        delete frame;
        DestroyWindow(owner);
        if (realEngine)
        {
            realEngine->Uninitialize();
            realEngine->Release();
        }
        for (frametest::Plugin* p : plugins)
            p->Release();
        engine->Release();
        Pump();
    }
    EngineApi* realEngine = NULL;
    frametest::Engine* engine;
    std::vector<frametest::Plugin*> plugins;
    HWND owner;
    CMainFrame* frame;
};


LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT)
    {
        // What the test plugins' pages paint.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        wchar_t text[64] = {};
        GetWindowTextW(hwnd, text, 64);
        DrawTextW(dc, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK PlainFrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND)
        return 0;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The yardstick of the switch: a plain frame with a tab control and two pages that does,
// per switch, the visible work a tab switch needs and nothing else.
struct Reference
{
    Reference()
    {
        HINSTANCE instance = GetModuleHandleW(NULL);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PlainFrameProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
        wc.lpszClassName = L"BenchFramePlain";
        RegisterClassW(&wc);
        wc.lpfnWndProc = PageProc;
        wc.lpszClassName = L"BenchFramePage";
        RegisterClassW(&wc);
        owner = CreateOwner();
        frame = CreateWindowExW(WS_EX_APPWINDOW, L"BenchFramePlain", L"Corvana", WS_OVERLAPPEDWINDOW, 40, 40, 800, 600,
                                owner, Bar(0), instance, NULL);
        RECT rc;
        GetClientRect(frame, &rc);
        tab = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, -2, 0,
                              rc.right + 4, rc.bottom + 2, frame, NULL, instance, NULL);
        SendMessageW(tab, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        const wchar_t* names[2] = { L"Test Plugin A", L"Test Plugin B" };
        for (int i = 0; i < 2; ++i)
        {
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<wchar_t*>(names[i]);
            TabCtrl_InsertItem(tab, i, &item);
        }
        page = rc;
        TabCtrl_AdjustRect(tab, FALSE, &page);
        page.left = 0;
        page.bottom = rc.bottom;
        for (int i = 0; i < 2; ++i)
            pages[i] = CreateWindowExW(0, L"BenchFramePage", names[i], WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                       page.left, page.top, page.right - page.left, page.bottom - page.top, frame, NULL,
                                       instance, NULL);
        ShowWindow(frame, SW_SHOW);
        Switch(0);
        Pump();
    }
    ~Reference()
    {
        DestroyWindow(frame);
        DestroyWindow(owner);
        Pump();
    }
    // A bar of four pop-ups: the shell's File, Plugin and Help and one of the plugin's.
    static HMENU Bar(int index)
    {
        HMENU bar = CreateMenu();
        const wchar_t* captions[4] = { index ? L"&Page" : L"&Feed", L"&File", L"&Plugin", L"&Help" };
        for (int i = 0; i < 4; ++i)
        {
            HMENU sub = CreatePopupMenu();
            AppendMenuW(sub, MF_STRING, 5000 + i, L"Item");
            AppendMenuW(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), captions[i]);
        }
        return bar;
    }
    void Switch(int index)
    {
        TabCtrl_SetCurSel(tab, index);
        HDWP hdwp = BeginDeferWindowPos(2);
        hdwp = DeferWindowPos(hdwp, pages[1 - index], NULL, page.left, page.top, page.right - page.left,
                              page.bottom - page.top, SWP_NOACTIVATE | SWP_NOZORDER | SWP_HIDEWINDOW);
        hdwp = DeferWindowPos(hdwp, pages[index], HWND_TOP, page.left, page.top, page.right - page.left,
                              page.bottom - page.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        EndDeferWindowPos(hdwp);
        // SetMenu redraws the bar itself.
        HMENU previous = GetMenu(frame);
        SetMenu(frame, Bar(index));
        if (previous)
            DestroyMenu(previous);
        SetWindowTextW(frame, index ? L"Test Plugin B - Corvana" : L"Test Plugin A - Corvana");
    }
    HWND owner;
    HWND frame;
    HWND tab;
    HWND pages[2];
    RECT page;
};

double MeasureReferenceSwitches()
{
    Reference reference;
    const double start = Now();
    for (int i = 0; i < g_switches; ++i)
        reference.Switch((i + 1) % 2);
    Pump();
    return Now() - start;
}

bool g_real = false;

double MeasureSwitches()
{
    Setup setup(g_real);
    HWND tab = setup.frame->GetTabCtrl();
    const double start = Now();
    for (int i = 0; i < g_switches; ++i)
    {
        const int index = (i + 1) % 2;
        TabCtrl_SetCurSel(tab, index);
        NMHDR nm = { tab, CMainFrame::IDC_TABCTRL, static_cast<UINT>(TCN_SELCHANGE) };
        setup.frame->SendMessage(WM_NOTIFY, CMainFrame::IDC_TABCTRL, reinterpret_cast<LPARAM>(&nm));
    }
    Pump();
    return Now() - start;
}

// The child: shows the frame, then runs until the parent sends "Exit".
int RunChild()
{
    WTL::CMessageLoop loop;
    _Module.AddMessageLoop(&loop);
    int rc = 0;
    {
        Setup setup(g_real);
        rc = loop.Run();
    }
    _Module.RemoveMessageLoop();
    return rc;
}

// Shows one window until it is closed, so that it can be looked at:
// "frame" (two tabs), "about", "option", "plugins", "tasktray".
int RunShow(const std::wstring& what)
{
    WTL::CMessageLoop loop;
    _Module.AddMessageLoop(&loop);
    int rc = 0;
    {
        Setup setup(false);
        PluginRecord records[2] = {};
        const wchar_t* names[2] = { L"Reader", L"Browser" };
        for (int i = 0; i < 2; ++i)
        {
            lstrcpynW(records[i].info.name, names[i], 256);
            records[i].info.fileVersion[0] = 1;
            records[i].info.fileVersion[1] = i;
            records[i].clsid.Data1 = 0x1000u + static_cast<unsigned>(i);
            records[i].enabled = i == 0;
            records[i].bootTime = 40u + 25u * static_cast<unsigned>(i);
            setup.engine->manager->records.push_back(records[i]);
            setup.engine->manager->allPlugins.push_back(setup.plugins[static_cast<size_t>(i)]->AsUnknown());
        }
        if (what == L"about")
            CAboutDlg(setup.engine).DoModal(setup.frame->m_hWnd);
        else if (what == L"option")
            COptionDlg(setup.engine).DoModal(setup.frame->m_hWnd);
        else if (what == L"plugins")
            CPluginMngrDlg(setup.engine).DoModal(setup.frame->m_hWnd);
        else if (what == L"tasktray")
            CTaskTrayDlg().DoModal(setup.frame->m_hWnd);
        else
            rc = loop.Run();
    }
    _Module.RemoveMessageLoop();
    return rc;
}

struct FrameSearch
{
    DWORD processId;
    HWND frame;
};

// The visible main frame of one process.
BOOL CALLBACK FindShownFrame(HWND hwnd, LPARAM lParam)
{
    FrameSearch* search = reinterpret_cast<FrameSearch*>(lParam);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->processId && lstrcmpW(name, L"CorvanaBookmark") == 0 && IsWindowVisible(hwnd))
    {
        search->frame = hwnd;
        return FALSE;
    }
    return TRUE;
}

double MeasureStart()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(path) + L"\" --child" + (g_real ? L" --real" : L"");
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION pi = {};
    const double start = Now();
    if (!CreateProcessW(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return -1;
    FrameSearch search = { pi.dwProcessId, NULL };
    double elapsed = -1;
    while (Now() - start < kTimeoutMs)
    {
        search.frame = NULL;
        EnumWindows(FindShownFrame, reinterpret_cast<LPARAM>(&search));
        if (search.frame)
        {
            elapsed = Now() - start;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    HWND frame = search.frame;
    if (frame)
        SendMessageTimeoutW(frame, WM_COMMAND, ID_EXIT, 0, SMTO_NORMAL, kTimeoutMs, NULL);
    if (WaitForSingleObject(pi.hProcess, kTimeoutMs) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

// The yardstick of the start: the minimal one-window program, until its window is shown.
double MeasureMinimalStart(const std::wstring& commandLine)
{
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION pi = {};
    const double start = Now();
    if (!CreateProcessW(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return -1;
    double elapsed = -1;
    HWND window = NULL;
    while (Now() - start < kTimeoutMs)
    {
        for (HWND hwnd = FindWindowW(L"CorvanaBenchMinimal", NULL); hwnd; hwnd = FindWindowExW(NULL, hwnd, L"CorvanaBenchMinimal", NULL))
        {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == pi.dwProcessId && IsWindowVisible(hwnd))
                window = hwnd;
        }
        if (window)
        {
            elapsed = Now() - start;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, kTimeoutMs) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

} // namespace

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    INITCOMMONCONTROLSEX icc = { sizeof(icc), ICC_WIN95_CLASSES | ICC_USEREX_CLASSES };
    InitCommonControlsEx(&icc);
    OleInitialize(NULL);
    for (int i = 1; i < argc; ++i)
        g_real = g_real || std::wstring(argv[i]) == L"--real";
    if (argc > 1 && std::wstring(argv[1]) == L"--child")
    {
        const int rc = RunChild();
        OleUninitialize();
        return rc;
    }
    if (argc > 2 && std::wstring(argv[1]) == L"--show")
    {
        const int rc = RunShow(argv[2]);
        OleUninitialize();
        return rc;
    }

    for (int i = 1; i + 1 < argc; ++i)
    {
        const std::wstring arg(argv[i]);
        const int value = _wtoi(argv[i + 1]);
        if (arg == L"--switches" && value > 0)
            g_switches = value;
        else if (arg == L"--runs" && value >= 0)
            g_switchRuns = value;
        else if (arg == L"--starts" && value >= 0)
            g_startRuns = value;
    }

    // The engine library and the two test plugins when they are built, else the doubles.
    const std::wstring bin = ProgramFolder();
    g_real = SUCCEEDED(RegisterLibrary(bin + L"Corvana.dll")) && SUCCEEDED(RegisterLibrary(bin + L"testplugin.dll")) &&
             SUCCEEDED(RegisterLibrary(bin + L"testplugin2.dll"));
    std::printf("plugins: %s\n", g_real ? "testplugin.dll and testplugin2.dll through Corvana.dll"
                                       : "in-process doubles (engine or test plugins not built)");
    // Yardstick and shell take turns.
    std::vector<double> references, switches;
    for (int i = 0; i < g_switchRuns; ++i)
    {
        references.push_back(MeasureReferenceSwitches());
        switches.push_back(MeasureSwitches());
        std::printf("  switch run %d: same-work yardstick %.1f ms, frame %.1f ms\n", i + 1, references.back(),
                    switches.back());
        std::fflush(stdout);
    }
    const std::wstring minimal = L"\"" + bin + L"shell_minimal_window.exe\"";
    std::vector<double> minimalStarts, starts;
    for (int i = 0; i < g_startRuns; ++i)
    {
        const double reference = MeasureMinimalStart(minimal);
        const double ms = MeasureStart();
        std::printf("  start run %d: minimal window program %.1f ms, frame %.1f ms\n", i + 1, reference, ms);
        std::fflush(stdout);
        if (ms >= 0 && reference >= 0)
        {
            minimalStarts.push_back(reference);
            starts.push_back(ms);
        }
    }
    if (!switches.empty())
    {
        const double sw = Median(switches);
        const double ref = Median(references);
        std::printf("tab switches: %d in %.1f ms (median of %d runs), %.3f ms per switch\n", g_switches, sw,
                    g_switchRuns, sw / g_switches);
        std::vector<double> ratios;
        for (size_t i = 0; i < switches.size(); ++i)
            ratios.push_back(switches[i] / references[i]);
        std::printf("same-work yardstick: %d in %.1f ms, %.3f ms per switch; ratio %.2f, median of the runs' "
                    "ratios %.2f (aim: at most 1.50)\n",
                    g_switches, ref, ref / g_switches, sw / ref, Median(ratios));
    }
    if (!starts.empty())
    {
        const double st = Median(starts);
        const double ref = Median(minimalStarts);
        std::printf("start to frame shown with two tabs: %.1f ms (median of %zu runs)\n", st, starts.size());
        std::vector<double> ratios;
        for (size_t i = 0; i < starts.size(); ++i)
            ratios.push_back(starts[i] / minimalStarts[i]);
        std::printf("minimal window program: %.1f ms; ratio %.2f, median of the runs' ratios %.2f\n", ref, st / ref,
                    Median(ratios));
    }
    OleUninitialize();
    return g_startRuns > 0 && starts.empty() ? 1 : 0;
}
