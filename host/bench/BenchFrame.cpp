// Main frame benchmark: the time to switch between two plugin tabs 1,000 times
// through the tab control's selection, and the time from process start to the
// frame shown with two plugin tabs. Median of several runs each.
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

const int kSwitchRuns = 5;
const int kSwitches = 1000;
const int kStartRuns = 5;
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

bool g_real = false;

double MeasureSwitches()
{
    Setup setup(g_real);
    HWND tab = setup.frame->GetTabCtrl();
    const double start = Now();
    for (int i = 0; i < kSwitches; ++i)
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

    // The engine library and the two test plugins when they are built, else the doubles.
    const std::wstring bin = ProgramFolder();
    g_real = SUCCEEDED(RegisterLibrary(bin + L"Corvana.dll")) && SUCCEEDED(RegisterLibrary(bin + L"testplugin.dll")) &&
             SUCCEEDED(RegisterLibrary(bin + L"testplugin2.dll"));
    std::printf("plugins: %s\n", g_real ? "testplugin.dll and testplugin2.dll through Corvana.dll"
                                       : "in-process doubles (engine or test plugins not built)");
    std::vector<double> switches;
    for (int i = 0; i < kSwitchRuns; ++i)
    {
        switches.push_back(MeasureSwitches());
        std::printf("  switch run %d: %.1f ms\n", i + 1, switches.back());
        std::fflush(stdout);
    }
    std::vector<double> starts;
    for (int i = 0; i < kStartRuns; ++i)
    {
        const double ms = MeasureStart();
        std::printf("  start run %d: %.1f ms\n", i + 1, ms);
        std::fflush(stdout);
        if (ms >= 0)
            starts.push_back(ms);
    }
    const double sw = Median(switches);
    std::printf("tab switches: %d in %.1f ms (median of %d runs), %.3f ms per switch\n", kSwitches, sw, kSwitchRuns,
                sw / kSwitches);
    std::printf("start to frame shown with two tabs: %.1f ms (median of %zu runs)\n", Median(starts), starts.size());
    OleUninitialize();
    return starts.empty() ? 1 : 0;
}
