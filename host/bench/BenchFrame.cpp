// Main frame benchmark: the time to switch between two plugin tabs 1,000 times
// through the tab control's selection, and the time from process start to the
// frame shown with two plugin tabs. Median of several runs each. Then the same
// with the three real plugins: switching round the feed reader, the tab browser
// (holding a restored session of 100 tabs) and the floating browser list, and the
// start of Corvana.exe itself, from an install folder holding the three plugins,
// on fresh data, until its frame's client area is painted: installed (every library
// registered, as the start command registers them, so the plugins are on the
// engine's list), and beside it with the plugins only copied into their folders,
// which the start's folder scan then registers.
//
// Each figure has a yardstick measured in the same run, taking turns with it so
// that a change in the machine's load falls on both alike: for the switch, a plain
// window doing the same visible work per switch without the shell (select the tab,
// hide one page and show the other in one deferred window-position batch, give the
// shown page the focus, replace a menu bar of four pop-ups, set the caption), on a
// thread of its own beside the frame's, in batches of ten switches each, every switch
// timed with the paint that follows it; for the start, the minimal
// one-window program of the start-up benchmark. The figures that count are the
// ratios. For the real plugins the yardsticks are the same plain window with three
// pages, and the minimal program showing a window of the frame's size painted white.
//
//   bench_frame [--switches N] [--runs N] [--starts N]
//               [--real-switches N] [--real-runs N] [--portal-starts N] [--browser-tabs N]
//
// (defaults 1,000, 5, 5, 60, 3, 3 and 100; a slow machine, such as an emulated one,
// wants fewer; 0 runs leaves a case out).
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <shlobj.h>
#include <shlwapi.h>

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
int g_realSwitches = 60;
int g_realRuns = 3;
int g_portalStarts = 3;
int g_browserTabs = 100;
const DWORD kTimeoutMs = 20000;
// The portal's first start on fresh data may take long on a slow machine.
const DWORD kPortalTimeoutMs = 180000;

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

// The yardstick of the switch: a plain frame with a tab control and its pages that does,
// per switch, the visible work a tab switch needs and nothing else.
struct Reference
{
    explicit Reference(int count = 2) : count(count)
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
        // Offset from the shell's frame, which stands beside it: top-level windows laid exactly over
        // each other would make each one's changes repaint the other.
        frame = CreateWindowExW(WS_EX_APPWINDOW, L"BenchFramePlain", L"Corvana", WS_OVERLAPPEDWINDOW, 440, 660, 800, 600,
                                owner, Bar(0), instance, NULL);
        RECT rc;
        GetClientRect(frame, &rc);
        tab = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, -2, 0,
                              rc.right + 4, rc.bottom + 2, frame, NULL, instance, NULL);
        SendMessageW(tab, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        const wchar_t* names[3] = { L"Test Plugin A", L"Test Plugin B", L"Test Plugin C" };
        for (int i = 0; i < count; ++i)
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
        for (int i = 0; i < count; ++i)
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
        HDWP hdwp = BeginDeferWindowPos(count);
        for (int i = 0; i < count; ++i)
        {
            if (i == index)
                continue;
            hdwp = DeferWindowPos(hdwp, pages[i], NULL, page.left, page.top, page.right - page.left,
                                  page.bottom - page.top, SWP_NOACTIVATE | SWP_NOZORDER | SWP_HIDEWINDOW);
        }
        hdwp = DeferWindowPos(hdwp, pages[index], HWND_TOP, page.left, page.top, page.right - page.left,
                              page.bottom - page.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        EndDeferWindowPos(hdwp);
        // The shown page takes the keyboard focus, as the frame gives it to the plugin's window.
        SetFocus(pages[index]);
        // SetMenu redraws the bar itself.
        HMENU previous = GetMenu(frame);
        SetMenu(frame, Bar(index));
        if (previous)
            DestroyMenu(previous);
        const wchar_t* captions[3] = { L"Test Plugin A - Corvana", L"Test Plugin B - Corvana",
                                       L"Test Plugin C - Corvana" };
        SetWindowTextW(frame, captions[index]);
    }
    int count;
    HWND owner;
    HWND frame;
    HWND tab;
    HWND pages[3];
    RECT page;
};

bool g_real = false;

// One run of the switch between the test plugins and of the yardstick, the milliseconds of each.
// Both windows stand side by side and take turns in short batches of switches, so that a change
// in the machine's load falls on both alike. Each runs on a thread of its own, made for the run:
// the hooks that the frame's menu descriptor sets are its thread's, the keyboard focus and the
// active window are each thread's own, so neither side's work touches the other, and neither has
// the program's first thread. Each switch is timed with the pump that follows it, so that what
// the switch leaves to be painted counts too.
struct SwitchRun
{
    double reference;
    double frame;
};

// A switching side that does not answer within the portal's bound ends the benchmark with a failure
// instead of holding the run.
void AwaitSide(HANDLE event)
{
    if (WaitForSingleObject(event, kPortalTimeoutMs) != WAIT_OBJECT_0)
    {
        std::fprintf(stderr, "bench_frame: a switching side did not answer within %lu s\n",
                     static_cast<unsigned long>(kPortalTimeoutMs / 1000));
        std::fflush(stderr);
        ExitProcess(1);
    }
}

struct SwitchSide
{
    HANDLE go = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE done = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE thread = NULL;
    int count = 0;   // switches of the next batch; -1 ends the thread
    double elapsed = 0;

    // Runs the side's batches on the calling thread, whose window is up: reports it ready, then
    // for each batch calls the switcher's SwitchOnce per switch, each followed by a pump.
    template <typename Switcher>
    void Serve(Switcher& switcher)
    {
        Pump();
        SetEvent(done);
        for (;;)
        {
            WaitForSingleObject(go, INFINITE);
            if (count < 0)
                break;
            const double start = Now();
            for (int i = 0; i < count; ++i)
            {
                switcher.SwitchOnce();
                Pump();
            }
            elapsed += Now() - start;
            SetEvent(done);
        }
    }
    void Batch(int switches)
    {
        count = switches;
        SetEvent(go);
        AwaitSide(done);
    }
    void End()
    {
        count = -1;
        SetEvent(go);
        WaitForSingleObject(thread, kTimeoutMs);
        CloseHandle(thread);
        CloseHandle(go);
        CloseHandle(done);
    }
};

DWORD WINAPI ReferenceSide(void* p)
{
    struct Switcher
    {
        Reference reference;
        int shown = 0;
        void SwitchOnce()
        {
            shown = (shown + 1) % 2;
            reference.Switch(shown);
        }
    } switcher;
    SetFocus(switcher.reference.pages[0]);
    static_cast<SwitchSide*>(p)->Serve(switcher);
    return 0;
}

DWORD WINAPI FrameSide(void* p)
{
    OleInitialize(NULL);
    {
        struct Switcher
        {
            Setup setup{ g_real };
            void SwitchOnce()
            {
                HWND tab = setup.frame->GetTabCtrl();
                TabCtrl_SetCurSel(tab, (TabCtrl_GetCurSel(tab) + 1) % 2);
                NMHDR nm = { tab, CMainFrame::IDC_TABCTRL, static_cast<UINT>(TCN_SELCHANGE) };
                setup.frame->SendMessage(WM_NOTIFY, CMainFrame::IDC_TABCTRL, reinterpret_cast<LPARAM>(&nm));
            }
        } switcher;
        static_cast<SwitchSide*>(p)->Serve(switcher);
    }
    OleUninitialize();
    return 0;
}

SwitchRun MeasureSwitchRun()
{
    SwitchSide yardstick, frame;
    // Both sides on one processor: they never run at once, and a processor busy with other work
    // then slows both alike instead of whichever side the scheduler happened to put there.
    const DWORD_PTR processor = static_cast<DWORD_PTR>(1) << (GetCurrentProcessorNumber() % (8 * sizeof(DWORD_PTR)));
    yardstick.thread = CreateThread(NULL, 0, ReferenceSide, &yardstick, CREATE_SUSPENDED, NULL);
    frame.thread = CreateThread(NULL, 0, FrameSide, &frame, CREATE_SUSPENDED, NULL);
    for (HANDLE thread : { yardstick.thread, frame.thread })
    {
        SetThreadAffinityMask(thread, processor);
        ResumeThread(thread);
    }
    AwaitSide(yardstick.done);
    AwaitSide(frame.done);
    const int kBatch = 10;
    for (int done = 0; done < g_switches; done += kBatch)
    {
        const int count = std::min(kBatch, g_switches - done);
        yardstick.Batch(count);
        frame.Batch(count);
    }
    yardstick.End();
    frame.End();
    SwitchRun run = { yardstick.elapsed, frame.elapsed };
    return run;
}

// ---- the three real plugins ---------------------------------------------------------------

const wchar_t* const kRealPlugins[3] = { L"Dunsmere.dll", L"Browser.dll", L"Pivlet.dll" };

// Only the real plugins are in the engine's plugin list, or only the two test plugins.
bool RegisterPluginSet(bool realPlugins)
{
    const std::wstring bin = ProgramFolder();
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Tolmarch\\Corvana\\Plugin");
    bool ok = SUCCEEDED(RegisterLibrary(bin + L"Corvana.dll"));
    if (realPlugins)
    {
        for (const wchar_t* name : kRealPlugins)
            ok = SUCCEEDED(RegisterLibrary(bin + name)) && ok;
    }
    else
    {
        for (const wchar_t* name : { L"testplugin.dll", L"testplugin2.dll" })
            ok = SUCCEEDED(RegisterLibrary(bin + name)) && ok;
    }
    return ok;
}

std::string Utf8(const std::wstring& text)
{
    std::string out;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, NULL, 0, NULL, NULL);
    if (n > 1)
    {
        out.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, NULL, NULL);
        out.resize(static_cast<size_t>(n - 1));
    }
    return out;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// The tab browser's saved session: the given number of tabs, each on a page of its own.
bool WriteTabSession(int tabs)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"CorvanaBenchFrame\\Browser";
    SHCreateDirectoryExW(NULL, folder.c_str(), NULL);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tabbrowser><param name=\"dlctl\" value=\"112\"/>";
    for (int i = 0; i < tabs; ++i)
    {
        GUID id = GUID_NULL;
        CoCreateGuid(&id);
        wchar_t text[40] = {};
        StringFromGUID2(id, text, 40);
        xml += "<browser location=\"about:blank#" + std::to_string(i) + "\" id=\"" + Utf8(text) + "\">";
        xml += "<param name=\"popupblock\" value=\"true\"/><param name=\"dlctl\" value=\"112\"/></browser>";
    }
    xml += "</tabbrowser>\n";
    return WriteWholeFile(folder + L"\\Tab.xml", xml);
}

// Answers the tab browser's question about restoring many tabs Yes as soon as its box is up.
HHOOK g_answerHook = NULL;

LRESULT CALLBACK AnswerYes(int code, WPARAM wp, LPARAM lp)
{
    if (code == HCBT_ACTIVATE)
    {
        wchar_t name[16] = {};
        GetClassNameW(reinterpret_cast<HWND>(wp), name, 16);
        if (lstrcmpW(name, L"#32770") == 0)
            PostMessageW(reinterpret_cast<HWND>(wp), WM_COMMAND, IDYES, 0);
    }
    return CallNextHookEx(g_answerHook, code, wp, lp);
}

// One run of switches round the real plugins' tabs, in a process of its own: the tab browser
// restores its session on its first show in a process. Writes the whole time and the time
// spent in the switches away from each tab to the result file.
int RunRealSwitchChild(const std::wstring& resultPath)
{
    WTL::CMessageLoop loop;
    _Module.AddMessageLoop(&loop);
    WriteTabSession(g_browserTabs);
    g_answerHook = SetWindowsHookExW(WH_CBT, AnswerYes, NULL, GetCurrentThreadId());
    std::string result;
    {
        Setup setup(true);
        HWND tab = setup.frame->GetTabCtrl();
        const int count = TabCtrl_GetItemCount(tab);
        std::vector<double> away(static_cast<size_t>(count > 0 ? count : 1), 0.0);
        std::vector<std::wstring> captions;
        for (int i = 0; i < count; ++i)
        {
            wchar_t text[128] = {};
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 128;
            TabCtrl_GetItem(tab, i, &item);
            captions.push_back(text);
        }
        // Every tab once, so that each has made what its first show makes.
        for (int i = 1; i <= count; ++i)
        {
            TabCtrl_SetCurSel(tab, i % count);
            NMHDR nm = { tab, CMainFrame::IDC_TABCTRL, static_cast<UINT>(TCN_SELCHANGE) };
            setup.frame->SendMessage(WM_NOTIFY, CMainFrame::IDC_TABCTRL, reinterpret_cast<LPARAM>(&nm));
            Pump();
        }
        const double start = Now();
        for (int i = 0; count > 1 && i < g_realSwitches; ++i)
        {
            const int from = i % count;
            const double t = Now();
            TabCtrl_SetCurSel(tab, (i + 1) % count);
            NMHDR nm = { tab, CMainFrame::IDC_TABCTRL, static_cast<UINT>(TCN_SELCHANGE) };
            setup.frame->SendMessage(WM_NOTIFY, CMainFrame::IDC_TABCTRL, reinterpret_cast<LPARAM>(&nm));
            away[static_cast<size_t>(from)] += Now() - t;
        }
        Pump();
        char line[64];
        std::snprintf(line, sizeof(line), "%d %.3f", count, Now() - start);
        result = line;
        for (int i = 0; i < count; ++i)
        {
            std::snprintf(line, sizeof(line), "\n%.3f ", away[static_cast<size_t>(i)]);
            result += line + Utf8(captions[static_cast<size_t>(i)]);
        }
    }
    UnhookWindowsHookEx(g_answerHook);
    _Module.RemoveMessageLoop();
    return WriteWholeFile(resultPath, result) ? 0 : 1;
}

std::wstring ChildCommand(const std::wstring& arguments)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(NULL, path, MAX_PATH);
    return L"\"" + std::wstring(path) + L"\" " + arguments;
}

bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode)
{
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return false;
    const bool ended = WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ended;
}

struct RealSwitchRun
{
    int tabs = 0;
    double total = -1;
    std::vector<double> away;
    std::vector<std::string> names;
};

RealSwitchRun MeasureRealSwitches()
{
    RealSwitchRun run;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring resultPath = std::wstring(temp) + L"CorvanaBenchFrameResult.txt";
    DeleteFileW(resultPath.c_str());
    DWORD code = 1;
    if (!RunAndWait(ChildCommand(L"--real-child \"" + resultPath + L"\" --real-switches " +
                                 std::to_wstring(g_realSwitches) + L" --browser-tabs " + std::to_wstring(g_browserTabs)),
                    kPortalTimeoutMs, &code) ||
        code != 0)
        return run;
    HANDLE file = CreateFileW(resultPath.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return run;
    char buffer[4096] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer) - 1, &read, NULL);
    CloseHandle(file);
    std::string text(buffer, read);
    size_t pos = 0;
    auto nextLine = [&]() {
        const size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        return line;
    };
    const std::string head = nextLine();
    if (std::sscanf(head.c_str(), "%d %lf", &run.tabs, &run.total) != 2)
        return RealSwitchRun();
    while (pos < text.size())
    {
        const std::string line = nextLine();
        const size_t space = line.find(' ');
        run.away.push_back(std::atof(line.substr(0, space).c_str()));
        run.names.push_back(space == std::string::npos ? std::string() : line.substr(space + 1));
    }
    return run;
}

double MeasureReferenceRealSwitches()
{
    Reference reference(3);
    const double start = Now();
    for (int i = 0; i < g_realSwitches; ++i)
        reference.Switch((i + 1) % 3);
    Pump();
    return Now() - start;
}

// ---- the start of the portal --------------------------------------------------------------

bool CopyInto(const std::wstring& from, const std::wstring& folder, const wchar_t* name)
{
    SHCreateDirectoryExW(NULL, folder.c_str(), NULL);
    return CopyFileW((from + name).c_str(), (folder + L"\\" + name).c_str(), FALSE) != FALSE;
}

// An installation as the user has it: the shell and the engine, each plugin in a folder of its
// own under "Plugin", every library registered from where it is installed (as the start command
// registers them). The plugins' registration puts them on the engine's plugin list.
std::wstring PrepareInstall()
{
    const std::wstring bin = ProgramFolder();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"CorvanaBenchPortal";
    bool ok = CopyInto(bin, root, L"Corvana.exe") && CopyInto(bin, root, L"Corvana.dll");
    const wchar_t* folders[3] = { L"Dunsmere", L"Browser", L"Pivlet" };
    for (int i = 0; i < 3; ++i)
        ok = CopyInto(bin, root + L"\\Plugin\\" + folders[i], kRealPlugins[i]) && ok;
    // The engine first: the plugins' registration reaches it through its class, which is then the
    // engine the shell loads, not another copy of it.
    ok = ok && SUCCEEDED(RegisterLibrary(root + L"\\Corvana.dll"));
    for (int i = 0; ok && i < 3; ++i)
        ok = SUCCEEDED(RegisterLibrary(root + L"\\Plugin\\" + folders[i] + L"\\" + kRealPlugins[i]));
    return ok ? root : std::wstring();
}

void DeleteTree(const std::wstring& folder)
{
    std::vector<wchar_t> from(folder.begin(), folder.end());
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
}

// Fresh data: no settings and no data folder; with forgetList, no plugin list either, as when the
// plugins were only copied into the folder and the start's folder scan registers them.
void ForgetPortalData(bool forgetList)
{
    if (forgetList)
        SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Tolmarch\\Corvana\\Plugin");
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tolmarch\\Corvana");
    wchar_t appData[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(NULL, appData, CSIDL_APPDATA, FALSE) && appData[0])
        DeleteTree(std::wstring(appData) + L"\\Tolmarch\\Corvana");
}

BOOL CALLBACK AnyPending(HWND hwnd, LPARAM lParam)
{
    if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, NULL, FALSE))
    {
        *reinterpret_cast<bool*>(lParam) = true;
        return FALSE;
    }
    return TRUE;
}

// Shown, and no part of it or of its visible children waits for its paint.
bool IsPainted(HWND window)
{
    if (!IsWindowVisible(window) || GetUpdateRect(window, NULL, FALSE))
        return false;
    bool pending = false;
    EnumChildWindows(window, AnyPending, reinterpret_cast<LPARAM>(&pending));
    return !pending;
}

struct PaintSearch
{
    DWORD processId;
    const wchar_t* windowClass;
    HWND window;
};

BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM lParam)
{
    PaintSearch* search = reinterpret_cast<PaintSearch*>(lParam);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->processId && lstrcmpW(name, search->windowClass) == 0 && IsWindowVisible(hwnd))
    {
        search->window = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Starts the program and returns the milliseconds until its window of the class is shown with
// its client area painted; the window is then closed by the message given. Negative on failure.
double MeasurePaintedStart(const std::wstring& commandLine, const wchar_t* windowClass, UINT closeMsg, WPARAM closeWp)
{
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION pi = {};
    const double start = Now();
    if (!CreateProcessW(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return -1;
    PaintSearch search = { pi.dwProcessId, windowClass, NULL };
    double elapsed = -1;
    while (Now() - start < kPortalTimeoutMs)
    {
        if (!search.window)
            EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
        if (search.window && IsPainted(search.window))
        {
            elapsed = Now() - start;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    if (search.window)
        SendMessageTimeoutW(search.window, closeMsg, closeWp, 0, SMTO_NORMAL, kPortalTimeoutMs, NULL);
    if (WaitForSingleObject(pi.hProcess, kPortalTimeoutMs) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

double MeasurePortalStart(const std::wstring& install, bool forgetList)
{
    ForgetPortalData(forgetList);
    return MeasurePaintedStart(L"\"" + install + L"\\Corvana.exe\"", L"CorvanaBookmark", WM_COMMAND, ID_EXIT);
}

// The yardstick: a window of the size the frame takes on its first start, painted white.
double MeasureWhiteStart()
{
    RECT rc = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    InflateRect(&rc, -32, -32);
    wchar_t args[128] = {};
    wsprintfW(args, L" --white %d %d %d %d", rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    return MeasurePaintedStart(L"\"" + ProgramFolder() + L"shell_minimal_window.exe\"" + args, L"CorvanaBenchWhite",
                               WM_CLOSE, 0);
}

void PrintRatio(const char* what, const std::vector<double>& values, const std::vector<double>& references)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < values.size() && i < references.size(); ++i)
        ratios.push_back(values[i] / references[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: %.1f ms against %.1f ms (medians of %zu runs); median of the runs' ratios %.2f, spread %.2f to "
                "%.2f\n",
                what, Median(values), Median(references), values.size(), Median(ratios),
                ratios.empty() ? -1.0 : ratios.front(), ratios.empty() ? -1.0 : ratios.back());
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
    // The visible main frame of the child.
    PaintSearch search = { pi.dwProcessId, L"CorvanaBookmark", NULL };
    double elapsed = -1;
    while (Now() - start < kTimeoutMs)
    {
        search.window = NULL;
        EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
        if (search.window)
        {
            elapsed = Now() - start;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    HWND frame = search.window;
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
    {
        const std::wstring arg(argv[i]);
        g_real = g_real || arg == L"--real";
        if (i + 1 >= argc)
            continue;
        const int value = _wtoi(argv[i + 1]);
        if (arg == L"--switches" && value > 0)
            g_switches = value;
        else if (arg == L"--runs" && value >= 0)
            g_switchRuns = value;
        else if (arg == L"--starts" && value >= 0)
            g_startRuns = value;
        else if (arg == L"--real-switches" && value > 0)
            g_realSwitches = value;
        else if (arg == L"--real-runs" && value >= 0)
            g_realRuns = value;
        else if (arg == L"--portal-starts" && value >= 0)
            g_portalStarts = value;
        else if (arg == L"--browser-tabs" && value >= 0)
            g_browserTabs = value;
    }
    if (argc > 1 && std::wstring(argv[1]) == L"--child")
    {
        const int rc = RunChild();
        OleUninitialize();
        return rc;
    }
    if (argc > 2 && std::wstring(argv[1]) == L"--real-child")
    {
        const int rc = RunRealSwitchChild(argv[2]);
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
    g_real = RegisterPluginSet(false);
    std::printf("plugins: %s\n", g_real ? "testplugin.dll and testplugin2.dll through Corvana.dll"
                                       : "in-process doubles (engine or test plugins not built)");
    std::fflush(stdout);
    // Yardstick and shell take turns.
    std::vector<double> references, switches;
    for (int i = 0; i < g_switchRuns; ++i)
    {
        const SwitchRun run = MeasureSwitchRun();
        references.push_back(run.reference);
        switches.push_back(run.frame);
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
        PrintRatio("  switch, test plugins", switches, references);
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
        PrintRatio("  start, test plugins", starts, minimalStarts);
    }
    std::fflush(stdout);

    // The three real plugins.
    bool realOk = true;
    if (g_realRuns > 0 || g_portalStarts > 0)
    {
        realOk = RegisterPluginSet(true);
        std::printf("real plugins: %s\n", realOk ? "Dunsmere.dll, Browser.dll and Pivlet.dll through Corvana.dll"
                                                 : "not all registered (not built?)");
        std::fflush(stdout);
    }
    std::vector<double> realReferences, realSwitches;
    for (int i = 0; realOk && i < g_realRuns; ++i)
    {
        const double reference = MeasureReferenceRealSwitches();
        const RealSwitchRun run = MeasureRealSwitches();
        std::printf("  real switch run %d: same-work yardstick (three pages) %.1f ms, frame %.1f ms (%d tabs)\n", i + 1,
                    reference, run.total, run.tabs);
        for (size_t t = 0; t < run.away.size(); ++t)
            std::printf("    away from \"%s\": %.3f ms per switch\n", run.names[t].c_str(),
                        run.away[t] / (g_realSwitches / static_cast<double>(run.tabs > 0 ? run.tabs : 1)));
        std::fflush(stdout);
        if (run.total >= 0)
        {
            realReferences.push_back(reference);
            realSwitches.push_back(run.total);
        }
    }
    if (!realSwitches.empty())
    {
        const std::string label = "real plugins, " + std::to_string(g_realSwitches) +
                                  " switches (tab browser with a session of " + std::to_string(g_browserTabs) +
                                  " tabs) against the plain three pages";
        PrintRatio(label.c_str(), realSwitches, realReferences);
    }

    const std::wstring install = g_portalStarts > 0 && realOk ? PrepareInstall() : std::wstring();
    std::vector<double> whiteStarts, portalStarts, copiedStarts;
    for (int i = 0; !install.empty() && i < g_portalStarts; ++i)
    {
        const double reference = MeasureWhiteStart();
        const double ms = MeasurePortalStart(install, false);
        const double copied = MeasurePortalStart(install, true);
        std::printf("  portal start run %d: white window program %.1f ms, portal painted %.1f ms, with the plugins "
                    "only copied %.1f ms\n",
                    i + 1, reference, ms, copied);
        std::fflush(stdout);
        if (ms >= 0 && copied >= 0 && reference >= 0)
        {
            whiteStarts.push_back(reference);
            portalStarts.push_back(ms);
            copiedStarts.push_back(copied);
        }
    }
    if (!portalStarts.empty())
    {
        PrintRatio("start of the portal with three installed plugins on fresh data to the frame painted, against a "
                   "white window of its size (aim: at most 3)",
                   portalStarts, whiteStarts);
        PrintRatio("the same start with the plugins only copied into their folders (the start registers them)",
                   copiedStarts, whiteStarts);
    }
    RegisterPluginSet(false);
    OleUninitialize();
    const bool failed = (g_startRuns > 0 && starts.empty()) || (g_realRuns > 0 && realSwitches.empty()) ||
                        (g_portalStarts > 0 && portalStarts.empty());
    return failed ? 1 : 0;
}
