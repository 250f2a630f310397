// Corvana.exe as the user starts it: single instance, forwarding of a second start, shutdown,
// bad copy-data records from other programs, the order of the exit, and the crash filter.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <shellapi.h>

#include "CommandRecord.h"
#include "CorvanaModule.h"
#include "EndingMark.h"
#include "Helpers.h"
#include "ImportPatch.h"
#include "LoopbackHttpServer.h"
#include "MainWnd.h"
#include "MessagePump.h"
#include "Patience.h"
#include "ReleaseInfo.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"
#include "SiteUrlSetting.h"
#include "WindowFinder.h"

namespace shelltest {
namespace {

const std::wstring kClsidA = ClsidText(testplugin::kClsidA);
const std::vector<std::string> kCommandCalls = { "QueryStatus", "Exec" };

bool BootMutexExists()
{
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Corvana Boot Mutex");
    if (mutex)
        CloseHandle(mutex);
    return mutex != nullptr;
}

// A stand-in for a running instance: a hidden top-level window of the shell's class in this
// process, which holds no boot mutex. It notes whether the mutex exists at the moment the
// shutdown request reaches it, and answers with a value of its own.
const LRESULT kProbeAnswer = 42;
int g_probeRequests = 0;
bool g_probeSawMutex = false;

LRESULT CALLBACK ShutdownProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0xA002) {
        ++g_probeRequests;
        if (BootMutexExists())
            g_probeSawMutex = true;
        return kProbeAnswer;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ShutdownProbeWindow
{
public:
    ShutdownProbeWindow()
    {
        g_probeRequests = 0;
        g_probeSawMutex = false;
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ShutdownProbeProc;
        wc.hInstance = Instance();
        wc.lpszClassName = L"Corvana";
        m_registered = RegisterClassExW(&wc) != 0;
        if (m_registered)
            m_window = CreateWindowExW(0, L"Corvana", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
    }
    ~ShutdownProbeWindow()
    {
        if (m_window)
            DestroyWindow(m_window);
        if (m_registered)
            UnregisterClassW(L"Corvana", Instance());
    }
    ShutdownProbeWindow(const ShutdownProbeWindow&) = delete;
    ShutdownProbeWindow& operator=(const ShutdownProbeWindow&) = delete;

    HWND Window() const { return m_window; }

private:
    // Other tests of this program create the real hidden window, whose class stays registered for
    // this program's own instance: the stand-in's class is kept apart under another module's.
    static HINSTANCE Instance() { return GetModuleHandleW(L"kernel32.dll"); }

    bool m_registered = false;
    HWND m_window = nullptr;
};

class ShellProcessTest : public ShellTest
{
protected:
    void TearDown() override
    {
        m_shell.Shutdown(15000);
        ShellTest::TearDown();
    }

    // The first instance, without splash and with its frame hidden.
    void StartFirst(const wchar_t* arguments = L"/background")
    {
        ASSERT_EQ(nullptr, FindShellWindow()) << "an instance is already running";
        ASSERT_TRUE(m_shell.Start(arguments));
        ASSERT_NE(nullptr, m_shell.WaitForReady()) << "the hidden window did not come up";
        // The engine created the plugin and the frame gave it a tab window.
        ASSERT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "CreateTabWindow" }).empty(); }, 10000));
    }

    LRESULT SendCopyData(ULONG_PTR type, const void* data, DWORD size)
    {
        COPYDATASTRUCT cds = { type, size, const_cast<void*>(data) };
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(m_shell.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 10000,
                                 &result))
            return -1;
        return static_cast<LRESULT>(result);
    }

    // The shutdown request as a "/shutdown" start sends it to the running instance, whose answer
    // becomes that start's exit code (the shutdown cases check that through the program itself):
    // the answer, or STILL_ACTIVE when none came in time.
    DWORD_PTR RequestShutdown()
    {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(m_shell.Window(), CMainWnd::WM_APP_SHUTDOWN, 0, 0, SMTO_NORMAL,
                                 testkit::Patient(20000), &answer))
            return STILL_ACTIVE;
        return answer;
    }

    // The event that lets a plugin's held call go on, made unset, and the call that the next instance
    // started holds in. The test keeps the event to its end, so that it is closed on every way out and
    // no later test finds it set.
    using HoldRelease = std::unique_ptr<void, decltype(&CloseHandle)>;
    static void HoldPluginIn(const wchar_t* call, HoldRelease& release)
    {
        release.reset(CreateEventW(nullptr, TRUE, FALSE, testplugin::kHoldReleaseEvent));
        ASSERT_NE(nullptr, release.get());
        ResetEvent(release.get());
        SetEnvironmentVariableW(testplugin::kHoldVariable, call);
    }

    ShellProcess m_shell;
};

TEST_F(ShellProcessTest, SecondStartForwardsEachPluginCommandInOrderAndEnds183)
{
    StartFirst();
    const size_t before = Log().size();

    const std::wstring args = L"/plugin:" + kClsidA + L":open,http://one.example/x " +
                              L"/plugin:" + kClsidA + L":\"register,http://two.example/a b\" " +
                              L"/plugin:{00000000-0000-0000-0000-00000000000Z}:open,skipped " +
                              L"/Plugin:" + kClsidA + L":open,x\"y\"z";
    EXPECT_EQ(183u, ShellProcess::Run(args));

    EXPECT_EQ((std::vector<std::string>{ "A QueryStatus 0x1", "A Exec open,http://one.example/x",
                                        "A QueryStatus 0x1", "A Exec register,http://two.example/a b",
                                        "A QueryStatus 0x1", "A Exec open,x\"y\"z" }),
              LogOf(kCommandCalls, before));
    EXPECT_TRUE(m_shell.IsRunning());
}

TEST_F(ShellProcessTest, ShutdownEndsTheRunningInstance)
{
    StartFirst();
    EXPECT_EQ(0u, ShellProcess::Run(L"/shutdown"));
    EXPECT_EQ(0u, m_shell.WaitForExit());
    EXPECT_EQ(nullptr, FindShellWindow());
}

TEST_F(ShellProcessTest, ShutdownWithoutInstanceEndsAtOnce)
{
    ShellProcess shutdown;
    ASSERT_TRUE(shutdown.Start(L"/shutdown"));
    EXPECT_EQ(0u, shutdown.WaitForExit(10000));
    EXPECT_EQ(nullptr, FindShellWindow());
    // It took no part in the single-instance rule: a normal start right after is a first start.
    StartFirst();
}

TEST_F(ShellProcessTest, ShutdownNeverCreatesTheBootMutex)
{
    ASSERT_EQ(nullptr, FindShellWindow()) << "an instance is already running";
    ASSERT_FALSE(BootMutexExists());

    // No instance at all: a watcher looks for the mutex the whole time the request runs.
    {
        std::atomic<bool> stop(false);
        std::atomic<bool> seen(false);
        std::atomic<long> looks(0);
        std::thread watcher([&] {
            while (!stop) {
                if (BootMutexExists())
                    seen = true;
                ++looks;
            }
        });
        const DWORD code = ShellProcess::Run(L"/shutdown", 10000);
        stop = true;
        watcher.join();
        EXPECT_EQ(0u, code);
        EXPECT_FALSE(seen) << "the boot mutex existed while \"/shutdown\" ran without an instance";
        EXPECT_GT(looks.load(), 0);
    }

    // A window of the shell's class whose process holds no mutex: when the request reaches it, the
    // requesting process has not created one either, and the window's answer is the exit code.
    ShutdownProbeWindow probe;
    ASSERT_NE(nullptr, probe.Window());
    ASSERT_EQ(probe.Window(), FindShellWindow());
    EXPECT_EQ(static_cast<DWORD>(kProbeAnswer), ShellProcess::Run(L"/shutdown", 10000));
    EXPECT_EQ(1, g_probeRequests);
    EXPECT_FALSE(g_probeSawMutex) << "the boot mutex existed when the shutdown request arrived";
    EXPECT_FALSE(BootMutexExists());
}

TEST_F(ShellProcessTest, MutexWithoutWindowForwardsNothingAndEnds183)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Corvana Boot Mutex");
    ASSERT_NE(nullptr, mutex);
    ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ(183u, ShellProcess::Run(L"/plugin:" + kClsidA + L":open,http://x.example/"));
    EXPECT_EQ(nullptr, FindShellWindow());
    EXPECT_TRUE(LogOf(kCommandCalls).empty());
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// A running instance that answers nothing (its thread held up on a lock) does not hold a start that
// asks it for something: the start waits a bounded time for its request and ends. A second start
// ends with 183, as it does when it finds no window; a "/shutdown" says the instance did not take
// its request, since it has not ended.
struct UnansweredCase {
    const char* name;
    bool shutdown;  // "/shutdown", else a second start with a plugin's request
    DWORD exitCode;
};

class UnansweredInstanceTest : public ShellProcessTest, public testing::WithParamInterface<UnansweredCase>
{
};

TEST_P(UnansweredInstanceTest, AStartThatAsksEndsWithinItsBound)
{
    ASSERT_EQ(nullptr, FindShellWindow()) << "an instance is already running";
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Corvana Boot Mutex");
    ASSERT_NE(nullptr, mutex);
    ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // The instance's window, on a thread that serves none of its messages until it is let go.
    std::unique_ptr<void, decltype(&CloseHandle)> made(CreateEventW(nullptr, TRUE, FALSE, nullptr), &CloseHandle);
    std::unique_ptr<void, decltype(&CloseHandle)> letGo(CreateEventW(nullptr, TRUE, FALSE, nullptr), &CloseHandle);
    HWND window = nullptr;
    std::thread instance([&] {
        ShutdownProbeWindow held;
        window = held.Window();
        SetEvent(made.get());
        WaitForSingleObject(letGo.get(), INFINITE);
        // Then whatever reached it meanwhile is served, and it goes.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    });
    WaitForSingleObject(made.get(), INFINITE);
    EXPECT_NE(nullptr, window);
    EXPECT_EQ(window, FindShellWindow());

    const std::wstring arguments = GetParam().shutdown ? std::wstring(L"/shutdown")
                                                       : L"/plugin:" + kClsidA + L":open,http://x.example/";
    const DWORD code = window != nullptr ? ShellProcess::Run(arguments, testkit::Patient(60000)) : 0;
    SetEvent(letGo.get());
    instance.join();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    EXPECT_EQ(GetParam().exitCode, code) << (code == STILL_ACTIVE ? "the start hung with the instance" : "");
}

INSTANTIATE_TEST_SUITE_P(Requests, UnansweredInstanceTest,
                         testing::Values(UnansweredCase{ "SecondStart", false, 183 },
                                         UnansweredCase{ "Shutdown", true, 1460 }),
                         [](const testing::TestParamInfo<UnansweredCase>& info) { return std::string(info.param.name); });

// A run that has just ended (a registration) may hold the mutex a moment longer than its window
// lives, and a first instance holds it a while before its window exists: a start that finds the
// mutex without a window looks again, and becomes the running instance once the mutex is let go.
// An instance whose window says it is ending is waited for, however long it takes within the
// bound; one whose window runs is given way to at once.
enum class HolderWindow { None, Running, Ending };

struct BootMutexCase {
    const char* name;
    HolderWindow window;  // the holder's window of the shell's class
    bool letGo;           // the other holder lets go of the mutex once the start has found it held
    bool firstExpected;
    bool looksAgain;      // the start pauses and looks at the mutex again
    bool waitsForIt;      // the start waits on the mutex
};

// What the start does, seen through its calls on the thread that runs it: each look at the boot
// mutex, each pause between looks and each wait. The other holder lets go at the start's first look,
// so that it has certainly found the mutex held, whatever the speed of the machine.
struct StartWatch {
    DWORD thread = 0;
    HANDLE letGoAtFirstLook = nullptr;
    std::atomic<int> looks{ 0 };
    std::atomic<int> pauses{ 0 };
    std::atomic<int> waits{ 0 };
    decltype(&CreateMutexW) createMutex = nullptr;
    decltype(&Sleep) sleep = nullptr;
    decltype(&WaitForSingleObject) waitForSingleObject = nullptr;
};
StartWatch g_watch;

bool OnStartThread()
{
    return g_watch.thread != 0 && GetCurrentThreadId() == g_watch.thread;
}

HANDLE WINAPI WatchedCreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL owned, LPCWSTR name)
{
    const HANDLE mutex = g_watch.createMutex(attributes, owned, name);
    if (OnStartThread() && name != nullptr && wcscmp(name, L"Corvana Boot Mutex") == 0) {
        const DWORD error = GetLastError();
        if (g_watch.looks++ == 0 && error == ERROR_ALREADY_EXISTS && g_watch.letGoAtFirstLook)
            SetEvent(g_watch.letGoAtFirstLook);
        SetLastError(error);
    }
    return mutex;
}

void WINAPI WatchedSleep(DWORD ms)
{
    if (OnStartThread())
        ++g_watch.pauses;
    g_watch.sleep(ms);
}

DWORD WINAPI WatchedWaitForSingleObject(HANDLE handle, DWORD ms)
{
    if (OnStartThread())
        ++g_watch.waits;
    return g_watch.waitForSingleObject(handle, ms);
}

class BootMutex : public testing::TestWithParam<BootMutexCase> {};

TEST_P(BootMutex, StartGivesWayAtOnceOnlyToARunningInstance)
{
    const BootMutexCase& c = GetParam();
    ASSERT_EQ(nullptr, FindShellWindow());
    std::unique_ptr<ShutdownProbeWindow> window;
    if (c.window != HolderWindow::None) {
        window.reset(new ShutdownProbeWindow);
        ASSERT_NE(nullptr, window->Window());
        if (c.window == HolderWindow::Ending)
            SetPropW(window->Window(), CEndingMark::PropertyName, reinterpret_cast<HANDLE>(1));
    }
    // Another holder: a thread of its own, since the owner of a mutex may take it again.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> createdHere(false);
    std::thread holder([&] {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Corvana Boot Mutex");
        createdHere = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
        SetEvent(held);
        WaitForSingleObject(letGo, INFINITE);
        if (mutex) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
    });
    WaitForSingleObject(held, INFINITE);

    HANDLE mine = nullptr;
    bool first = false;
    {
        const HMODULE self = GetModuleHandleW(nullptr);
        g_watch.looks = 0;
        g_watch.pauses = 0;
        g_watch.waits = 0;
        g_watch.letGoAtFirstLook = c.letGo ? letGo : nullptr;
        testkit::ImportPatch createMutex(self, "CreateMutexW", reinterpret_cast<void*>(&WatchedCreateMutexW));
        testkit::ImportPatch sleep(self, "Sleep", reinterpret_cast<void*>(&WatchedSleep));
        testkit::ImportPatch wait(self, "WaitForSingleObject", reinterpret_cast<void*>(&WatchedWaitForSingleObject));
        g_watch.createMutex = reinterpret_cast<decltype(&CreateMutexW)>(createMutex.Previous());
        g_watch.sleep = reinterpret_cast<decltype(&Sleep)>(sleep.Previous());
        g_watch.waitForSingleObject = reinterpret_cast<decltype(&WaitForSingleObject)>(wait.Previous());
        ASSERT_TRUE(g_watch.createMutex && g_watch.sleep && g_watch.waitForSingleObject);
        g_watch.thread = GetCurrentThreadId();
        // The start that is let go of is given all the time it could need; the one that is not gives up.
        const DWORD patience = c.letGo ? testkit::Patient(10000) : 300;
        first = CCorvanaModule::TakeBootMutex(patience, &mine, patience);
        g_watch.thread = 0;
    }
    if (window)
        RemovePropW(window->Window(), CEndingMark::PropertyName);
    window.reset();
    SetEvent(letGo);
    holder.join();
    EXPECT_TRUE(createdHere.load());
    EXPECT_EQ(c.firstExpected, first);
    EXPECT_EQ(c.firstExpected, mine != nullptr);
    // Given way to at once: one look, no pause, no wait.
    EXPECT_EQ(c.looksAgain, g_watch.looks > 1) << g_watch.looks << " looks";
    EXPECT_EQ(c.looksAgain, g_watch.pauses > 0) << g_watch.pauses << " pauses";
    EXPECT_EQ(c.waitsForIt, g_watch.waits > 0) << g_watch.waits << " waits";
    if (mine) {
        ReleaseMutex(mine);
        CloseHandle(mine);
    }
    CloseHandle(held);
    CloseHandle(letGo);
    EXPECT_FALSE(BootMutexExists());
}

INSTANTIATE_TEST_SUITE_P(
    Holders, BootMutex,
    testing::Values(BootMutexCase{ "LetGoAfterAMoment", HolderWindow::None, true, true, true, false },
                    BootMutexCase{ "HeldThroughout", HolderWindow::None, false, false, true, false },
                    BootMutexCase{ "RunningInstance", HolderWindow::Running, true, false, false, false },
                    BootMutexCase{ "EndingInstanceLetsGo", HolderWindow::Ending, true, true, false, true },
                    BootMutexCase{ "EndingInstanceHeldThroughout", HolderWindow::Ending, false, false, false, true }),
    [](const testing::TestParamInfo<BootMutexCase>& info) { return std::string(info.param.name); });

TEST_F(ShellProcessTest, BadCopyDataIsAnsweredAndRunsNothing)
{
    StartFirst();
    const size_t before = Log().size();

    std::vector<BYTE> good = BuildPluginCommandRecord(testplugin::kClsidA, L"open,http://good.example/");
    struct BadCase {
        const char* name;
        ULONG_PTR type;
        std::vector<BYTE> data;
        DWORD size;  // what cbData claims
    };
    std::vector<BadCase> cases;
    cases.push_back({ "short head", 3, std::vector<BYTE>(good.begin(), good.begin() + 20), 20 });
    {
        std::vector<BYTE> d = good;
        d[20] = 0xF0;  // text offset far outside
        d[21] = 0xFF;
        cases.push_back({ "offset outside", 3, d, static_cast<DWORD>(d.size()) });
    }
    {
        std::vector<BYTE> d(good.begin(), good.end() - 2);  // the NUL cut off
        cases.push_back({ "no NUL", 3, d, static_cast<DWORD>(d.size()) });
    }
    cases.push_back({ "odd size without room for the NUL", 3, good, static_cast<DWORD>(good.size() - 1) });
    cases.push_back({ "unknown type", 2, good, static_cast<DWORD>(good.size()) });
    cases.push_back({ "another unknown type", 7, good, static_cast<DWORD>(good.size()) });
    cases.push_back({ "unknown CLSID", 3,
                      BuildPluginCommandRecord({ 0x12345678, 1, 2, { 3, 4, 5, 6, 7, 8, 9, 10 } }, L"open,x"), 0 });
    cases.back().size = static_cast<DWORD>(cases.back().data.size());
    cases.push_back({ "no data at all", 3, {}, 0 });

    for (const BadCase& c : cases)
        EXPECT_EQ(TRUE, SendCopyData(c.type, c.data.empty() ? nullptr : c.data.data(), c.size)) << c.name;
    // A record whose cbData claims far more than was sent cannot be built by a sender: the system
    // copies cbData bytes. The limit is checked against what arrives, shown by the cases above.
    EXPECT_TRUE(m_shell.IsRunning());
    EXPECT_TRUE(LogOf(kCommandCalls, before).empty());

    // Text in the ANSI code page is converted; the shell is still serving.
    std::vector<BYTE> ansi(24 + 10, 0);
    memcpy(ansi.data(), &testplugin::kClsidA, sizeof(CLSID));
    ansi[16] = 0;   // encoding: ANSI
    ansi[20] = 24;  // offset
    memcpy(ansi.data() + 24, "open,ansi", 9);
    EXPECT_EQ(TRUE, SendCopyData(3, ansi.data(), static_cast<DWORD>(ansi.size())));
    EXPECT_EQ(TRUE, SendCopyData(3, good.data(), static_cast<DWORD>(good.size())));
    EXPECT_EQ((std::vector<std::string>{ "A QueryStatus 0x1", "A Exec open,ansi", "A QueryStatus 0x1",
                                        "A Exec open,http://good.example/" }),
              LogOf(kCommandCalls, before));
}

TEST_F(ShellProcessTest, PluginThatFailsQueryStatusGetsNoExec)
{
    SetEnvironmentVariableW(testplugin::kFailVariable, L"QueryStatus");
    StartFirst();
    const size_t before = Log().size();
    EXPECT_EQ(183u, ShellProcess::Run(L"/plugin:" + kClsidA + L":open,http://x.example/"));
    EXPECT_EQ(std::vector<std::string>{ "A QueryStatus 0x1" }, LogOf(kCommandCalls, before));
    EXPECT_TRUE(m_shell.IsRunning());
}

TEST_F(ShellProcessTest, ExitTakesDownTabsThenThePlugins)
{
    // Without a splash, the frame shown as the tray's item shows it.
    StartFirst();
    PostMessageW(m_shell.Window(), WM_COMMAND, 40961, 0);
    // The frame is shown: its tab became active.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "ShowDW" }).empty(); }, 10000));
    // The active tab sees the keys of the main loop: creation is over.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "TranslateAccelerator" }).empty(); }, 10000));
    const size_t before = Log().size();
    EXPECT_EQ(0u, m_shell.Shutdown());
    std::vector<std::string> methods;
    for (const std::string& line : LogOf({ "CloseDW", "DestroyTabWindow", "SetSite", "Uninitialize" }, before))
        methods.push_back(line.substr(0, line.find(' ', 2)));
    EXPECT_EQ((std::vector<std::string>{ "A CloseDW", "A DestroyTabWindow", "A SetSite", "A Uninitialize" }), methods);
}

// A request to end that arrives while a plugin's handler runs a nested loop (a box, a dialog, a
// wait serving messages) ends that loop; the handler returns to its live window and its running
// plugin, and the tabs and plugins are taken down after it, from the outermost level.
struct NestedQuitCase {
    const char* name;
    const wchar_t* loop;     // the plugin command: "box", "dialog", "menu", "wait"
    const wchar_t* request;  // "shutdown" (the request a "/shutdown" start sends), "tray" (40966 to the
                             // hidden window), "frame" (40966 to the main frame), "close" (WM_CLOSE to
                             // the hidden window, as a task list's end without force sends it)
};

class NestedQuit : public ShellProcessTest, public testing::WithParamInterface<NestedQuitCase> {};

TEST_P(NestedQuit, HandlerReturnsToLiveObjectsAndTheEndFollowsIt)
{
    const NestedQuitCase& c = GetParam();
    StartFirst();
    const size_t before = Log().size();
    const std::string loop = Utf8(c.loop);

    // The second start's copy-data runs the handler, and waits for it.
    ShellProcess second;
    ASSERT_TRUE(second.Start(L"/plugin:" + kClsidA + L":" + c.loop + L",now"));
    ASSERT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "Nested" }, before).empty(); }, 20000)) << [&] {
        std::string all;
        for (const std::string& line : Log())
            all += line + "\n";
        return all;
    }();
    if (loop == "menu") {
        ASSERT_TRUE(testkit::PumpUntil([&] {
            for (HWND menu : testkit::FindTopLevelWindows(L"#32768", L"", 0, m_shell.ProcessId())) {
                if (IsWindowVisible(menu))
                    return true;
            }
            return false;
        }, 20000)) << "the menu did not come up";
    } else if (loop != "wait") {
        ASSERT_TRUE(testkit::PumpUntil([&] {
            return !testkit::FindTopLevelWindows(L"#32770", L"Nested", 0, m_shell.ProcessId()).empty();
        }, 20000)) << "the " << loop << " did not come up";
    }

    const std::string request = Utf8(c.request);
    if (request == "shutdown") {
        // The request is answered at once, with 0, while the loop still runs.
        EXPECT_EQ(0u, RequestShutdown());
    } else if (request == "close") {
        PostMessageW(m_shell.Window(), WM_CLOSE, 0, 0);
    } else {
        HWND target = m_shell.Window();
        if (request == "frame") {
            const std::vector<HWND> frames = testkit::FindTopLevelWindows(L"CorvanaBookmark", L"", 0, m_shell.ProcessId());
            ASSERT_FALSE(frames.empty());
            target = frames.front();
        }
        PostMessageW(target, WM_COMMAND, 40966, 0);
    }

    EXPECT_EQ(0u, m_shell.WaitForExit(30000));
    EXPECT_EQ(183u, second.WaitForExit(30000));
    std::vector<std::string> steps;
    for (const std::string& line : LogOf({ "Nested", "DestroyTabWindow", "SetSite", "Uninitialize" }, before))
        steps.push_back(line);
    const std::string returned = "A Nested " + loop + " returned window=1 started=1";
    EXPECT_EQ((std::vector<std::string>{ "A Nested " + loop, returned, "A DestroyTabWindow", "A SetSite (null)",
                                        "A Uninitialize 0x0" }),
              steps);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, NestedQuit,
    testing::Values(NestedQuitCase{ "BoxShutdown", L"box", L"shutdown" },
                    NestedQuitCase{ "DialogShutdown", L"dialog", L"shutdown" },
                    NestedQuitCase{ "WaitShutdown", L"wait", L"shutdown" },
                    NestedQuitCase{ "BoxTrayExit", L"box", L"tray" },
                    NestedQuitCase{ "DialogFrameExit", L"dialog", L"frame" },
                    NestedQuitCase{ "WaitFrameExit", L"wait", L"frame" },
                    NestedQuitCase{ "MenuShutdown", L"menu", L"shutdown" },
                    NestedQuitCase{ "MenuFrameExit", L"menu", L"frame" },
                    NestedQuitCase{ "BoxClose", L"box", L"close" },
                    NestedQuitCase{ "MenuClose", L"menu", L"close" }),
    [](const testing::TestParamInfo<NestedQuitCase>& info) { return std::string(info.param.name); });

// A quit that arrives during the start, while a plugin asks the user something as its tab is made
// (its box serves the thread's messages): the start that the quit overtook shows no frame and asks
// for no release check, and the program ends.
TEST_F(ShellProcessTest, StartOvertakenByAQuitShowsNothingAndEnds)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/version/check", testkit::HttpResponse::Text(200,
        "<?xml version=\"1.0\"?><versioninfo><next spansec=\"3600\"/></versioninfo>"));
    SiteUrlSetting site(server.Url(""));
    // The check of the start is due.
    const std::wstring dataFile(GetDataFilePath(L"ReleaseInfo.dat"));
    DeleteFileW(dataFile.c_str());
    HoldRelease release(nullptr, &CloseHandle);
    ASSERT_NO_FATAL_FAILURE(HoldPluginIn(L"CreateTabWindow", release));
    // Started as the user starts it: the frame would be shown.
    ASSERT_EQ(nullptr, FindShellWindow()) << "an instance is already running";
    const bool started = m_shell.Start(L"");
    SetEnvironmentVariableW(testplugin::kHoldVariable, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "CreateTabWindow holding" }).empty(); }, 30000))
        << "the tab's making did not hold";

    const HWND window = FindProcessWindow(L"Corvana", m_shell.ProcessId());
    ASSERT_NE(nullptr, window);
    DWORD_PTR answer = STILL_ACTIVE;
    EXPECT_TRUE(SendMessageTimeoutW(window, CMainWnd::WM_APP_SHUTDOWN, 0, 0, SMTO_NORMAL, testkit::Patient(20000),
                                    &answer));
    EXPECT_EQ(0u, answer);
    SetEvent(release.get());

    EXPECT_EQ(0u, m_shell.WaitForExit(30000));
    EXPECT_TRUE(LogOf({ "ShowDW" }).empty()) << "the frame was shown";
    EXPECT_EQ(0u, server.RequestCount("/version/check")) << "the release check was asked for";
    // The plugin's start was ended the orderly way.
    EXPECT_FALSE(LogOf({ "DestroyTabWindow" }).empty());
    EXPECT_FALSE(LogOf({ "Uninitialize" }).empty());
    DeleteFileW(dataFile.c_str());
}

// A start made while the running instance ends (the user chose Exit and started again, an updater's
// "/shutdown" followed by a start) while a plugin's stop serves messages (a wait for their threads):
// the ending instance shows no frame for it, and the start waits for the end and becomes the
// running instance.
struct StartWhileEndingCase {
    const char* name;
    const wchar_t* hold;     // the plugin's stop that serves messages: "DestroyTabWindow", "Uninitialize"
    const wchar_t* request;  // "tray" (40966 to the hidden window) or "shutdown" (the request a
                             // "/shutdown" start sends)
};

class StartWhileEnding : public ShellProcessTest, public testing::WithParamInterface<StartWhileEndingCase>
{
protected:
    void TearDown() override
    {
        SetEnvironmentVariableW(testplugin::kHoldVariable, nullptr);
        ShellProcessTest::TearDown();
    }
};

TEST_P(StartWhileEnding, BecomesTheRunningInstanceAndTheEndingOneShowsNoFrame)
{
    const StartWhileEndingCase& c = GetParam();
    // The stop holds until this is set; the next instance's stop finds it set and does not hold.
    HoldRelease release(nullptr, &CloseHandle);
    ASSERT_NO_FATAL_FAILURE(HoldPluginIn(c.hold, release));
    StartFirst();
    const DWORD firstId = m_shell.ProcessId();
    const size_t before = Log().size();

    if (std::wstring(c.request) == L"shutdown")
        EXPECT_EQ(0u, RequestShutdown());
    else
        PostMessageW(m_shell.Window(), WM_COMMAND, 40966, 0);
    ASSERT_TRUE(testkit::PumpUntil([&] { return !LogOf({ Utf8(c.hold) + " holding" }, before).empty(); }, 20000))
        << "the plugin's stop did not begin";

    // Whether the ending process shows a frame at any moment from here on.
    bool frameSeen = false;
    auto watchFrames = [&] {
        for (HWND frame : testkit::FindTopLevelWindows(L"CorvanaBookmark", L"", 0, firstId)) {
            if (IsWindowVisible(frame))
                frameSeen = true;
        }
    };
    // The stop is held until the start has said that it found the instance ending and waits for it,
    // however long the start takes to get there.
    const std::string waiting = "an instance is ending; this start waits for it to end";
    ShellProcess second;
    ASSERT_TRUE(second.StartWithErrorOutput(L"/background"));
    const bool said = testkit::PumpUntil([&] {
        watchFrames();
        return second.ErrorOutput().find(waiting) != std::string::npos || !second.IsRunning();
    }, 60000) && second.ErrorOutput().find(waiting) != std::string::npos;
    EXPECT_TRUE(said) << "the start did not say it waits for the ending instance; it wrote \""
                      << second.ErrorOutput() << "\" and " << (second.IsRunning() ? "runs" : "ended");
    EXPECT_TRUE(second.IsRunning()) << "the start gave way to the ending instance, exit code "
                                    << second.WaitForExit(0);
    EXPECT_FALSE(frameSeen) << "the ending instance showed a frame";

    const size_t released = Log().size();
    SetEvent(release.get());
    testkit::PumpUntil([&] {
        watchFrames();
        return !m_shell.IsRunning();
    }, 30000);
    EXPECT_EQ(0u, m_shell.WaitForExit(0));
    EXPECT_FALSE(frameSeen) << "the ending instance showed a frame";

    // The start went on as the first instance: its window is the shell's, and its plugin has a tab.
    ASSERT_NE(nullptr, second.WaitForReady()) << "the start did not become the running instance";
    EXPECT_EQ(second.Window(), FindShellWindow());
    EXPECT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "CreateTabWindow" }, released).empty(); }, 10000));
    EXPECT_EQ(0u, second.Shutdown());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StartWhileEnding,
    testing::Values(StartWhileEndingCase{ "ExitWhilePluginEnds", L"Uninitialize", L"tray" },
                    StartWhileEndingCase{ "ShutdownWhilePluginEnds", L"Uninitialize", L"shutdown" },
                    StartWhileEndingCase{ "ExitWhileTabWindowEnds", L"DestroyTabWindow", L"tray" }),
    [](const testing::TestParamInfo<StartWhileEndingCase>& info) { return std::string(info.param.name); });

// The answer of a release check the user asked for, arriving while the program ends and a plugin's
// stop serves messages: the ending program opens no box for it and does not put back the tray icon it
// has deleted. The time such an answer takes to open its box is measured first, on a check answered
// while the program runs.
TEST_F(ShellProcessTest, CheckAnsweredWhileThePluginsStopOpensNoBoxAndAddsNoIcon)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    // The published version is older than any build: the box only says that this one is the latest.
    const testkit::HttpResponse answer = testkit::HttpResponse::Text(200,
        "<?xml version=\"1.0\"?><versioninfo><version major=\"0\" minor=\"0\" build=\"0\" revision=\"1\"/>"
        "<next spansec=\"3600\"/></versioninfo>");
    server.Route("/version/check", answer);
    SiteUrlSetting site(server.Url(""));
    const std::wstring dataFile(GetDataFilePath(L"ReleaseInfo.dat"));
    DeleteFileW(dataFile.c_str());
    HoldRelease release(nullptr, &CloseHandle);
    ASSERT_NO_FATAL_FAILURE(HoldPluginIn(L"Uninitialize", release));
    StartFirst();
    SetEnvironmentVariableW(testplugin::kHoldVariable, nullptr);
    const DWORD id = m_shell.ProcessId();
    auto findBox = [&] {
        const std::vector<HWND> boxes = testkit::FindTopLevelWindows(L"#32770", L"Upgrade check - Corvana", 0, id);
        return boxes.empty() ? static_cast<HWND>(nullptr) : boxes.front();
    };

    // The check at start-up is over once its answer is kept.
    ASSERT_TRUE(testkit::PumpUntil([&] {
        CReleaseInfo kept;
        return kept.Load(dataFile.c_str()) && kept.GetLastInquiry() > 0;
    }, 20000)) << "the check at start-up did not end";
    // Whether the notification area here tells whether the shell's icon is there.
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = m_shell.Window();
    nid.uID = CMainWnd::TrayIconId;
    const bool trayObservable = Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
    RecordProperty("TrayIconObservable", trayObservable ? "yes" : "no");

    // While the program runs, the answer opens its box this long after the check was asked for.
    const DWORD askedAt = GetTickCount();
    PostMessageW(m_shell.Window(), WM_COMMAND, 40964, 0);
    HWND box = nullptr;
    ASSERT_TRUE(testkit::PumpUntil([&] { return (box = findBox()) != nullptr; }, 20000)) << "no box for the check";
    const DWORD answerTime = GetTickCount() - askedAt;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(testkit::PumpUntil([&] { return findBox() == nullptr; }, 10000));

    // The next answer stops short until the server is let go, after the program began to end.
    testkit::HttpResponse held = answer;
    held.stallAfter = 5;
    server.Route("/version/check", held);
    const size_t asked = server.RequestCount("/version/check");
    PostMessageW(m_shell.Window(), WM_COMMAND, 40964, 0);
    ASSERT_TRUE(server.WaitForRequests(asked + 1, testkit::Patient(20000)));
    ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(20000)));
    const size_t before = Log().size();
    PostMessageW(m_shell.Window(), WM_COMMAND, 40966, 0);
    ASSERT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "Uninitialize holding" }, before).empty(); }, 20000))
        << "the plugin's stop did not begin";

    // The answer is let go; an ending program that took it would open its box in a few answer times,
    // and once the box is closed, put back its icon for the notice that follows.
    server.Release();
    const DWORD releasedAt = GetTickCount();
    bool boxSeen = false;
    bool iconSeen = false;
    testkit::PumpUntil([&] {
        if (HWND late = findBox()) {
            boxSeen = true;
            PostMessageW(late, WM_COMMAND, IDOK, 0);
        }
        if (trayObservable && Shell_NotifyIconW(NIM_MODIFY, &nid))
            iconSeen = true;
        return GetTickCount() - releasedAt > 4 * answerTime + 1000;
    }, 4 * answerTime + 30000);
    EXPECT_FALSE(boxSeen) << "the ending program opened the check's box";
    EXPECT_FALSE(iconSeen) << "the ending program put its tray icon back";

    SetEvent(release.get());
    // A box the ending program opened would hold its end.
    testkit::PumpUntil([&] {
        if (HWND late = findBox())
            PostMessageW(late, WM_COMMAND, IDOK, 0);
        return !m_shell.IsRunning();
    }, 30000);
    EXPECT_EQ(0u, m_shell.WaitForExit(0));
    DeleteFileW(dataFile.c_str());
}

TEST_F(ShellProcessTest, CrashInAPluginOffersToSwitchItOff)
{
    StartFirst();
    // The plugin's faulting thread asks the question; the second start waits meanwhile.
    ShellProcess second;
    ASSERT_TRUE(second.Start(L"/plugin:" + kClsidA + L":fault,now"));
    HWND box = nullptr;
    ASSERT_TRUE(testkit::PumpUntil([&] {
        const std::vector<HWND> boxes = testkit::FindTopLevelWindows(L"#32770", L"Exception", 0, m_shell.ProcessId());
        box = boxes.empty() ? nullptr : boxes.front();
        return box != nullptr;
    }, 20000)) << "no question from the crash filter";
    std::wstring text;
    for (HWND child : testkit::FindChildWindows(box, L"Static"))
        text += testkit::WindowText(child) + L"\n";
    EXPECT_NE(std::wstring::npos, text.find(L"\\testplugin.dll.")) << Utf8(text);
    EXPECT_NE(std::wstring::npos, text.find(L"Corvana is forced to terminate.")) << Utf8(text);
    PostMessageW(box, WM_COMMAND, IDYES, 0);

    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), m_shell.WaitForExit(30000));
    EXPECT_EQ(183u, second.WaitForExit(30000));

    // The plugin stays switched off for the next start.
    ATL::CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine);
    ATL::CComPtr<PluginManager> manager;
    ASSERT_EQ(S_OK, engine->GetPluginManager(&manager));
    DWORD count = 0;
    ASSERT_EQ(S_OK, manager->GetCount(&count));
    bool found = false;
    for (DWORD i = 0; i < count; ++i) {
        PluginRecord record = {};
        if (SUCCEEDED(manager->GetRecord(i, &record)) && IsEqualGUID(record.clsid, testplugin::kClsidA)) {
            found = true;
            EXPECT_EQ(0u, record.enabled);
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace shelltest

namespace shelltest {
namespace {

std::wstring ReadRegString(HKEY root, const std::wstring& key, const wchar_t* name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return L"<no key>";
    wchar_t value[512] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::wstring(value) : std::wstring(L"<no value>");
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

TEST_F(ShellProcessTest, RegistrationSwitchesRegisterAndRemoveTheAppIdAndTypeLibrary)
{
    const std::wstring appId = L"{27E22AED-CADE-4762-BC79-90F2CE78FD5A}";
    const std::wstring typeLib = L"TypeLib\\{FD91CB2D-9D9C-4470-AC96-432815E05042}\\1.0";
    EXPECT_EQ(0u, ShellProcess::Run(L"/RegServer"));
    EXPECT_EQ(L"Corvana", ReadRegString(HKEY_CLASSES_ROOT, L"AppID\\" + appId, nullptr));
    EXPECT_EQ(appId, ReadRegString(HKEY_CLASSES_ROOT, L"AppID\\Corvana.EXE", L"AppID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, typeLib));
    EXPECT_EQ(nullptr, FindShellWindow());

    EXPECT_EQ(0u, ShellProcess::Run(L"-unregserver"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\" + appId));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\Corvana.EXE"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, typeLib));
}

TEST_F(ShellProcessTest, WithoutAnEngineTheStartEndsWithTheError)
{
    // A copy of the program without the engine beside it, and no engine registered.
    ASSERT_EQ(S_OK, CallRegistrationExport(BinPath(L"Corvana.dll"), "DllUnregisterServer"));
    ASSERT_TRUE(CopyFileW(BinPath(L"Corvana.exe").c_str(), (m_folder / L"Corvana.exe").c_str(), FALSE));
    std::wstring line = L"\"" + (m_folder / L"Corvana.exe") + L"\" /background";
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);

    HWND box = nullptr;
    EXPECT_TRUE(testkit::PumpUntil([&] {
        const std::vector<HWND> boxes = testkit::FindTopLevelWindows(L"#32770", L"Corvana Boot", 0, pi.dwProcessId);
        box = boxes.empty() ? nullptr : boxes.front();
        return box != nullptr;
    }, 20000));
    std::wstring text;
    for (HWND child : testkit::FindChildWindows(box, L"Static"))
        text += testkit::WindowText(child);
    EXPECT_NE(std::wstring::npos, text.find(L"Starting went wrong.")) << Utf8(text);
    EXPECT_NE(std::wstring::npos, text.find(L"Error:0x80040154")) << Utf8(text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, testkit::Patient(20000)));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(static_cast<DWORD>(REGDB_E_CLASSNOTREG), code);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(nullptr, FindShellWindow());
    ASSERT_EQ(S_OK, CallRegistrationExport(BinPath(L"Corvana.dll"), "DllRegisterServer"));
}

} // namespace
} // namespace shelltest
