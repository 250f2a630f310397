// The hidden main window in this process, with a recording engine: its creation and end, the
// tray menu with the plugins' sub-menus, the clicks on the tray icon, the hot key, the tray
// notice and the placement of the main frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CommandRecord.h"
#include "DialogAnswerer.h"
#include "FakeEngine.h"
#include "Helpers.h"
#include "ImportPatch.h"
#include "LeftNotices.h"
#include "LoopbackHttpServer.h"
#include "MainFrame.h"
#include "MainWnd.h"
#include "MessagePump.h"
#include "Patience.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"
#include "WindowFinder.h"
#include "resource.h"

namespace shelltest {
namespace {

// A plugin object that only offers a tray sub-menu, answering in one chosen way.
class NotifyStub : public fake::DispatchObject<IDispatch>, public ICorvanaPluginNotifyMenu
{
public:
    enum Mode { NullMenu, EmptyMenu, FailWithMenu };
    explicit NotifyStub(Mode mode) : m_mode(mode) {}
    HMENU handed = nullptr;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (riid == IID_ICorvanaPluginNotifyMenu) {
            *ppv = static_cast<ICorvanaPluginNotifyMenu*>(this);
            AddRef();
            return S_OK;
        }
        return fake::DispatchObject<IDispatch>::QueryInterface(riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return fake::DispatchObject<IDispatch>::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return fake::DispatchObject<IDispatch>::Release(); }
    STDMETHOD(GetNotifyMenu)(BSTR* title, HMENU* menu) override
    {
        *title = SysAllocString(L"Stub");
        *menu = m_mode == NullMenu ? nullptr : CreatePopupMenu();
        if (m_mode == FailWithMenu)
            AppendMenuW(*menu, MF_STRING, 1, L"never shown");
        handed = *menu;
        return m_mode == FailWithMenu ? E_FAIL : S_OK;
    }
    STDMETHOD(InvokeNotifyCommand)(UINT) override { return S_OK; }
    STDMETHOD(HandleNotifyMenuMsg)(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }

private:
    Mode m_mode;
};

// The texts of a menu's items, "-" for separators and " >" after pop-ups.
std::vector<std::wstring> MenuTexts(HMENU menu)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 127;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        if (info.fType & MFT_SEPARATOR)
            texts.push_back(L"-");
        else
            texts.push_back(std::wstring(text) + (info.hSubMenu ? L" >" : L""));
    }
    return texts;
}

// Drives an open pop-up menu of this thread from a timer: each step is a key posted to it once
// the menu is up. Records when the menu was first seen. An action, when given, runs once inside
// the menu on the first tick that sees it; a readiness condition, when given, holds the keys back
// until it is met. A menu still up a while after the last key is dismissed, so that a menu that
// should not have opened cannot hold a test.
class MenuDriver
{
public:
    explicit MenuDriver(std::vector<UINT> keys, std::function<bool()> ready = nullptr,
                        std::function<void()> onOpen = nullptr)
        : m_keys(std::move(keys)), m_ready(std::move(ready)), m_onOpen(std::move(onOpen))
    {
        s_current = this;
        m_start = GetTickCount();
        m_timer = SetTimer(nullptr, 0, 50, Tick);
    }
    ~MenuDriver()
    {
        KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }
    bool SawMenu() const { return m_seenAt != 0; }
    DWORD MenuDelay() const { return m_seenAt - m_start; }
    // Milliseconds since the menu was first seen; 0 before.
    DWORD MenuAge() const { return m_seenAt != 0 ? GetTickCount() - m_seenAt : 0; }

private:
    enum { DismissAfter = 1500 };

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        MenuDriver* self = s_current;
        if (!self)
            return;
        const std::vector<HWND> menus = testkit::FindTopLevelWindows(L"#32768", L"", GetCurrentThreadId());
        bool visible = false;
        for (HWND m : menus)
            visible = visible || IsWindowVisible(m);
        if (!visible)
            return;
        if (self->m_seenAt == 0) {
            self->m_seenAt = GetTickCount();
            // Ticks that come while the action runs go on driving whatever menu is up.
            if (self->m_onOpen)
                self->m_onOpen();
        }
        if (self->m_next < self->m_keys.size()) {
            if (self->m_ready && !self->m_ready())
                return;
            const UINT key = self->m_keys[self->m_next++];
            PostKey(menus.front(), key);
            if (self->m_next == self->m_keys.size())
                self->m_lastKeyAt = GetTickCount();
        } else if (GetTickCount() - self->m_lastKeyAt >= DismissAfter) {
            PostKey(menus.front(), VK_ESCAPE);
        }
    }
    static void PostKey(HWND menu, UINT key)
    {
        PostMessageW(menu, WM_KEYDOWN, key, 0);
        PostMessageW(menu, WM_KEYUP, key, 0xC0000000);
    }

    static MenuDriver* s_current;
    std::vector<UINT> m_keys;
    std::function<bool()> m_ready;
    std::function<void()> m_onOpen;
    size_t m_next = 0;
    UINT_PTR m_timer = 0;
    DWORD m_start = 0;
    DWORD m_seenAt = 0;
    DWORD m_lastKeyAt = 0;
};
MenuDriver* MenuDriver::s_current = nullptr;

class HiddenWindowTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_engine = new fake::Engine;
    }
    void TearDown() override
    {
        if (m_window.IsWindow())
            m_window.DestroyWindow();
        DropQuitMessage();
        m_engine->Release();
        ShellTest::TearDown();
    }

    void AddTestPlugin(const wchar_t* module, REFCLSID clsid)
    {
        ATL::CComPtr<IDispatch> plugin = CreateTestPlugin(module, clsid);
        ASSERT_TRUE(plugin);
        m_engine->manager->AddObject(plugin, clsid);
    }

    void Create(int showCmd = SW_MINIMIZE)
    {
        m_window.SetEngine(m_engine);
        ASSERT_NE(nullptr, m_window.CreateHidden(showCmd));
    }

    HWND Frame() const
    {
        return m_window.GetMainFrame() ? m_window.GetMainFrame()->m_hWnd : nullptr;
    }

    fake::Engine* m_engine = nullptr;
    CMainWnd m_window;
};

TEST_F(HiddenWindowTest, CreationInitialisesTheEngineAndDestructionEndsIt)
{
    Create();
    EXPECT_EQ(L"Corvana", testkit::WindowClass(m_window));
    EXPECT_EQ(L"Corvana", testkit::WindowText(m_window));
    EXPECT_EQ(static_cast<LONG>(WS_EX_TOOLWINDOW), m_window.GetWindowLong(GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    RECT rc = {};
    m_window.GetWindowRect(&rc);
    EXPECT_TRUE(IsRectEmpty(&rc));
    EXPECT_EQ(std::vector<std::wstring>{ L"Initialize" }, m_engine->calls);
    EXPECT_EQ(L"Software\\Tolmarch\\Corvana", m_engine->registryKey);
    EXPECT_EQ(std::wstring(GetDataDirectory()), m_engine->dataDirectory);
    // Started minimised ("/background"): the frame exists but stays hidden.
    ASSERT_NE(nullptr, Frame());
    EXPECT_FALSE(IsWindowVisible(Frame()));
    EXPECT_NE(0u, CMainWnd::GetTaskbarCreatedMessage());

    // The end of a Windows session shuts the engine down once; the window's end does not again.
    m_window.SendMessage(WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(std::vector<std::wstring>{ L"Initialize" }, m_engine->calls);
    m_window.SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    m_window.DestroyWindow();
    EXPECT_EQ((std::vector<std::wstring>{ L"Initialize", L"Uninitialize" }), m_engine->calls);
    EXPECT_FALSE(IsWindow(Frame()));
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
}

TEST_F(HiddenWindowTest, ExitStopsTheShellsPartsBeforeTheEngineEndsAndQuitsLast)
{
    m_engine->offerEvents = true;
    m_engine->options->hotKey = MAKELONG(VK_F10, HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    Create(SW_SHOWNORMAL);
    // The sink is advised before the engine is initialised.
    EXPECT_EQ((std::vector<std::wstring>{ L"Advise", L"Initialize" }), m_engine->calls);
    ASSERT_NE(nullptr, m_engine->sink);
    const HWND window = m_window;
    const HWND frame = Frame();
    ASSERT_NE(nullptr, frame);

    // What can be seen from outside while the engine is called: the hot key (another window
    // cannot take it while the shell holds it), the release-check timer (only a running timer
    // can be killed), the frame, the tray icon (only an icon that is there can be modified, when
    // this session has a tray at all) and the quit message.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_FALSE(RegisterHotKey(probe, 7, MOD_CONTROL | MOD_SHIFT, VK_F10));
    ASSERT_TRUE(KillTimer(window, CMainWnd::TIMER_VERSIONCHECK));
    SetTimer(window, CMainWnd::TIMER_VERSIONCHECK, 60000, nullptr);
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = window;
    nid.uID = CMainWnd::TrayIconId;
    const bool trayObservable = Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
    RecordProperty("TrayIconObservable", trayObservable ? "yes" : "no");

    struct Seen {
        std::wstring call;
        bool hotKeyHeld, timerRunning, frameAlive, iconPresent, quitQueued;
    };
    std::vector<Seen> seen;
    m_engine->onCall = [&](const std::wstring& call) {
        Seen s = { call, false, false, false, false, false };
        s.hotKeyHeld = !RegisterHotKey(probe, 7, MOD_CONTROL | MOD_SHIFT, VK_F10);
        if (!s.hotKeyHeld)
            UnregisterHotKey(probe, 7);
        s.timerRunning = KillTimer(window, CMainWnd::TIMER_VERSIONCHECK) != FALSE;
        s.frameAlive = IsWindow(frame) != FALSE;
        s.iconPresent = trayObservable && Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
        MSG msg;
        s.quitQueued = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
        seen.push_back(s);
    };

    m_window.DestroyWindow();
    m_engine->onCall = nullptr;
    DestroyWindow(probe);

    EXPECT_EQ((std::vector<std::wstring>{ L"Advise", L"Initialize", L"Unadvise", L"Uninitialize" }), m_engine->calls);
    EXPECT_EQ(nullptr, m_engine->sink);
    ASSERT_EQ(2u, seen.size());
    for (const Seen& s : seen) {
        SCOPED_TRACE(testing::PrintToString(s.call));
        EXPECT_FALSE(s.hotKeyHeld);
        EXPECT_FALSE(s.timerRunning);
        EXPECT_FALSE(s.frameAlive);
        EXPECT_FALSE(s.iconPresent);
        EXPECT_FALSE(s.quitQueued);
    }
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
}

// "/shutdown" and "Exit" only ask for the quit: the window, its frame and the engine stay until the
// thread's loop has returned (a box or a wait of a plugin may be serving messages meanwhile), and
// the end that follows asks for no second quit.
class EndRequest : public HiddenWindowTest, public testing::WithParamInterface<std::pair<UINT, WPARAM>> {};

TEST_P(EndRequest, AsksForTheQuitAndTheEndFollowsTheLoop)
{
    Create();
    const HWND frame = Frame();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(0, m_window.SendMessage(GetParam().first, GetParam().second, 0));
    EXPECT_TRUE(m_window.IsWindow());
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(std::vector<std::wstring>{ L"Initialize" }, m_engine->calls);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);

    // The module's end, after its loop took the quit.
    m_window.DestroyAfterLoop();
    EXPECT_FALSE(m_window.IsWindow());
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ((std::vector<std::wstring>{ L"Initialize", L"Uninitialize" }), m_engine->calls);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// From the request to end on, the window tells other processes that the instance is ending, and a
// show, a plugin command of a second start or the hot key does nothing: the plugins are stopping, and
// a frame made now would have none and vanish with the program.
TEST_F(HiddenWindowTest, EndingInstanceShowsNoFrameAndRunsNoCommand)
{
    m_engine->options->hotKey = MAKELONG(VK_F12, HOTKEYF_CONTROL | HOTKEYF_ALT);
    AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
    Create();
    const HWND frame = Frame();
    ASSERT_NE(nullptr, frame);
    ASSERT_FALSE(IsWindowVisible(frame));
    const ATOM atom = m_window.GetHotKeyAtom();
    ASSERT_NE(0, atom);
    const std::vector<BYTE> record = BuildPluginCommandRecord(testplugin::kClsidA, L"open,http://x.example/");
    COPYDATASTRUCT cds = { COPYDATA_PLUGINCOMMAND, static_cast<DWORD>(record.size()),
                           const_cast<BYTE*>(record.data()) };

    // Running: the command reaches the plugin.
    EXPECT_FALSE(CMainWnd::IsEndingWindow(m_window));
    size_t before = Log().size();
    EXPECT_EQ(TRUE, m_window.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    EXPECT_EQ(std::vector<std::string>{ "A Exec open,http://x.example/" }, LogOf({ "Exec" }, before));

    EXPECT_EQ(0, m_window.SendMessage(CMainWnd::WM_APP_SHUTDOWN, 0, 0));
    EXPECT_TRUE(CMainWnd::IsEndingWindow(m_window));
    before = Log().size();
    EXPECT_EQ(TRUE, m_window.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    m_window.SendMessage(WM_COMMAND, ID_MAINWINDOW, 0);
    m_window.SendMessage(WM_HOTKEY, atom, 0);
    // What the hot key would post comes before the quit.
    testkit::PumpPending();
    EXPECT_TRUE(LogOf({ "QueryStatus", "Exec" }, before).empty());
    EXPECT_EQ(frame, Frame());
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_FALSE(IsWindowVisible(frame));
    DropQuitMessage();

    // The end itself keeps the mark until the window is gone.
    m_window.DestroyAfterLoop();
    EXPECT_FALSE(m_window.IsWindow());
}

// A quit that arrives during the start, while a plugin asks the user something (its box serves the
// thread's messages) as the engine starts it or as its tab is made: the start goes no further and
// shows nothing; the quit is left for the thread's loop, whose return ends the program.
enum class StartStep { EngineStart, TabCreation };

struct OvertakenCase {
    const char* name;
    StartStep step;
};

class OvertakenStart : public HiddenWindowTest, public testing::WithParamInterface<OvertakenCase>
{
protected:
    void TearDown() override
    {
        SetEnvironmentVariableW(testplugin::kHoldVariable, nullptr);
        HiddenWindowTest::TearDown();
    }
};

// The quit as a box of a plugin's start serves it: from a timer of this thread, once the plugin's
// hold serves messages; the hold then ends.
struct QuitInHold {
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        if (!s_self || s_self->sent)
            return;
        bool holding = false;
        for (const std::string& line : testplugin::ReadLog(s_self->logPath))
            holding = holding || line == "A CreateTabWindow holding";
        if (!holding)
            return;
        s_self->sent = true;
        s_self->window->SendMessage(CMainWnd::WM_APP_SHUTDOWN, 0, 0);
        SetEvent(s_self->release);
    }
    static QuitInHold* s_self;
    std::wstring logPath;
    CMainWnd* window;
    HANDLE release;
    bool sent;
};
QuitInHold* QuitInHold::s_self = nullptr;

TEST_P(OvertakenStart, EndsWithoutShowingAnything)
{
    const OvertakenCase& c = GetParam();
    m_engine->options->hotKey = MAKELONG(VK_F11, HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
    std::unique_ptr<void, decltype(&CloseHandle)> release(
        CreateEventW(nullptr, TRUE, FALSE, testplugin::kHoldReleaseEvent), &CloseHandle);
    ASSERT_NE(nullptr, release.get());
    ResetEvent(release.get());
    QuitInHold hold = { m_logPath, &m_window, release.get(), false };
    UINT_PTR timer = 0;
    if (c.step == StartStep::EngineStart) {
        m_engine->onCall = [&](const std::wstring& call) {
            if (call == L"Initialize")
                m_window.SendMessage(CMainWnd::WM_APP_SHUTDOWN, 0, 0);
        };
    } else {
        SetEnvironmentVariableW(testplugin::kHoldVariable, L"CreateTabWindow");
        QuitInHold::s_self = &hold;
        timer = SetTimer(nullptr, 0, 20, &QuitInHold::Tick);
    }
    // Shown at once if it were made.
    Create(SW_SHOWNORMAL);
    if (timer)
        KillTimer(nullptr, timer);
    QuitInHold::s_self = nullptr;
    m_engine->onCall = nullptr;
    if (c.step == StartStep::TabCreation) {
        ASSERT_TRUE(hold.sent) << "the tab's making did not hold";
    }

    EXPECT_TRUE(CMainWnd::IsEndingWindow(m_window));
    EXPECT_TRUE(Frame() == nullptr || !IsWindowVisible(Frame())) << "the frame was shown";
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const bool hotKeyFree = RegisterHotKey(probe, 7, MOD_CONTROL | MOD_SHIFT, VK_F11) != FALSE;
    UnregisterHotKey(probe, 7);
    DestroyWindow(probe);
    // The hot key comes before the frame: only a quit that came before it leaves it free.
    if (c.step == StartStep::EngineStart) {
        EXPECT_TRUE(hotKeyFree) << "the hot key was registered";
    }
    EXPECT_FALSE(KillTimer(m_window, CMainWnd::TIMER_VERSIONCHECK)) << "the release check was started";
    EXPECT_FALSE(m_window.IsVersionCheckRunning());
    // The quit is still there for the thread's loop.
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    m_window.DestroyAfterLoop();
    EXPECT_FALSE(m_window.IsWindow());
    EXPECT_EQ((std::vector<std::wstring>{ L"Initialize", L"Uninitialize" }), m_engine->calls);
}

INSTANTIATE_TEST_SUITE_P(Steps, OvertakenStart,
                         testing::Values(OvertakenCase{ "WhileTheEngineStartsThePlugins", StartStep::EngineStart },
                                         OvertakenCase{ "WhileATabIsMade", StartStep::TabCreation }),
                         [](const testing::TestParamInfo<OvertakenCase>& info) { return std::string(info.param.name); });

// The shell's calls to the notification area and its message boxes, through the program's own
// imports while a test holds the patches: the notification area is still asked, a box is answered
// No without being shown.
struct ShellCalls {
    std::vector<DWORD> tray;  // NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION in order
    int boxes = 0;
    int opened = 0;  // addresses handed to the system to open (the site, the release page)
    decltype(&Shell_NotifyIconW) notify = nullptr;
};
ShellCalls g_shellCalls;

BOOL WINAPI RecordedShellNotifyIconW(DWORD message, PNOTIFYICONDATAW data)
{
    g_shellCalls.tray.push_back(message);
    return g_shellCalls.notify(message, data);
}

int WINAPI RecordedMessageBoxW(HWND, LPCWSTR, LPCWSTR, UINT)
{
    ++g_shellCalls.boxes;
    return IDNO;
}

HINSTANCE WINAPI RecordedShellExecuteW(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT)
{
    ++g_shellCalls.opened;
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

// What still reaches the hidden window while the program ends, and when: after the request to end,
// while a loop still dispatches before the thread's own returns, while the plugins stop and serve
// messages (a wait for their threads), or after the end of the Windows session has stopped the
// plugins. An ending program serves none of it: no box or notice, no frame, no check, no page
// opened, and nothing in the notification area but the deletion of its icon, which would otherwise
// stay there, dead.
enum class Late {
    ReleaseAnswer, RunningCheck, TaskbarCreated, FrameClosed, TrayIconRetry,
    VersionCheck, Site, TrayClick, HotKey, Show
};
enum class Phase { QuitAsked, PluginsStopping, SessionEnded };

struct LateCase {
    const char* name;
    Late what;
    Phase when;
};

class EndingInstance : public HiddenWindowTest, public testing::WithParamInterface<LateCase>
{
protected:
    void TearDown() override
    {
        g_ReleaseInfo = m_savedInfo;
        HiddenWindowTest::TearDown();
    }

    CReleaseInfo m_savedInfo = g_ReleaseInfo;
};

TEST_P(EndingInstance, ServesNothingThatArrivesLate)
{
    const LateCase& c = GetParam();
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    // A newer release, so that the answer would also bring the balloon.
    testkit::HttpResponse answer = testkit::HttpResponse::Text(200,
        "<?xml version=\"1.0\"?><versioninfo><version major=\"99\" minor=\"0\" build=\"0\" revision=\"0\"/>"
        "<releaseUrl>http://127.0.0.1/dl</releaseUrl><next spansec=\"3600\"/></versioninfo>");
    // A check still under way when the end begins, or one asked for during the end: its answer stops
    // short until the server is let go.
    if (c.what == Late::RunningCheck || c.what == Late::VersionCheck)
        answer.stallAfter = 5;
    server.Route("/check", answer);
    // The notice that comes with an icon added again is shown, so that it would be seen.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kShellKey, 0, KEY_SET_VALUE, &key));
    RegDeleteValueW(key, L"NoTaskTrayDlg");
    RegCloseKey(key);
    m_engine->options->hotKey = MAKELONG(VK_F9, HOTKEYF_CONTROL | HOTKEYF_ALT);
    m_window.GetReleaseCheck().SetDataFilePath((m_folder / L"ReleaseInfo.dat").c_str());
    Create();
    DropQuitMessage();
    const ATOM atom = m_window.GetHotKeyAtom();
    ASSERT_NE(0, atom);
    m_window.GetReleaseCheck().GetInfo().SetCheckUrl(server.Url("/check").c_str());

    if (c.what == Late::ReleaseAnswer || c.what == Late::RunningCheck) {
        // A check the user asked for, answered with a box.
        m_window.SendMessage(WM_COMMAND, ID_VERSIONCHECK, 0);
        ASSERT_TRUE(server.WaitForRequests(1, testkit::Patient(15000))) << "the check asked nothing";
        if (c.what == Late::RunningCheck) {
            ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(15000)));
        } else {
            // Its answer waits in the queue, not yet handled: nothing here dispatches messages.
            const DWORD bound = testkit::Patient(15000);
            for (const DWORD from = GetTickCount(); m_window.IsVersionCheckRunning() && GetTickCount() - from < bound;)
                Sleep(10);
            ASSERT_FALSE(m_window.IsVersionCheckRunning());
            MSG msg;
            ASSERT_TRUE(PeekMessageW(&msg, m_window, CMainWnd::WM_VERSIONINFOLOADED, CMainWnd::WM_VERSIONINFOLOADED,
                                     PM_NOREMOVE));
        }
    } else if (c.what == Late::VersionCheck) {
        // The check of the start has ended (its site is closed), so that a running check can only
        // be one asked for late.
        ASSERT_TRUE(testkit::PumpUntil([&] { return !m_window.IsVersionCheckRunning(); }, 15000));
    }

    bool checkRunningAtPluginsStop = false;
    bool lateCheckRunning = false;
    bool frameShown = false;
    auto arrive = [&] {
        switch (c.what) {
        case Late::RunningCheck:
            checkRunningAtPluginsStop = m_window.IsVersionCheckRunning() != FALSE;
            server.Release();
            break;
        case Late::TaskbarCreated:
            m_window.PostMessage(CMainWnd::GetTaskbarCreatedMessage(), 0, 0);
            break;
        case Late::FrameClosed:
            m_window.PostMessage(CMainWnd::WM_APP_FRAMECLOSED, 0, 0);
            break;
        case Late::TrayIconRetry:
            m_window.PostMessage(WM_TIMER, CMainWnd::TIMER_ADDTRAYICON, 0);
            break;
        case Late::ReleaseAnswer:
            break;
        case Late::VersionCheck:
            m_window.SendMessage(WM_COMMAND, ID_VERSIONCHECK, 0);
            lateCheckRunning = m_window.IsVersionCheckRunning() != FALSE;
            break;
        case Late::Site:
            m_window.SendMessage(WM_COMMAND, ID_SITE, 0);
            break;
        case Late::TrayClick:
            m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, CMainWnd::TrayIconId, WM_LBUTTONDBLCLK);
            break;
        case Late::HotKey:
            m_window.SendMessage(WM_HOTKEY, atom, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9));
            break;
        case Late::Show:
            // The first request of a second start.
            m_window.SendMessage(WM_COMMAND, ID_MAINWINDOW, 0);
            break;
        }
        testkit::PumpPending();
        for (HWND frame : testkit::FindTopLevelWindows(L"CorvanaBookmark", L"", GetCurrentThreadId()))
            frameShown = frameShown || IsWindowVisible(frame);
    };
    if (c.when == Phase::PluginsStopping) {
        m_engine->onCall = [&](const std::wstring& call) {
            if (call == L"Uninitialize")
                arrive();
        };
    }

    const HMODULE self = GetModuleHandleW(nullptr);
    testkit::DialogAnswerer notices(IDOK);
    g_shellCalls = ShellCalls();
    {
        testkit::ImportPatch notify(self, "Shell_NotifyIconW", reinterpret_cast<void*>(&RecordedShellNotifyIconW));
        testkit::ImportPatch box(self, "MessageBoxW", reinterpret_cast<void*>(&RecordedMessageBoxW));
        testkit::ImportPatch open(self, "ShellExecuteW", reinterpret_cast<void*>(&RecordedShellExecuteW));
        g_shellCalls.notify = reinterpret_cast<decltype(&Shell_NotifyIconW)>(notify.Previous());
        ASSERT_NE(nullptr, g_shellCalls.notify);
        ASSERT_NE(nullptr, box.Previous());
        ASSERT_NE(nullptr, open.Previous());

        if (c.when == Phase::SessionEnded) {
            // The system ends the session: the plugins stop, the window stays until the process goes.
            EXPECT_EQ(0, m_window.SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
            EXPECT_EQ((std::vector<std::wstring>{ L"Initialize", L"Uninitialize" }), m_engine->calls);
        } else {
            EXPECT_EQ(0, m_window.SendMessage(CMainWnd::WM_APP_SHUTDOWN, 0, 0));
        }
        // A second start gives way to the end instead of asking this instance for anything.
        EXPECT_TRUE(CMainWnd::IsEndingWindow(m_window));
        if (c.when != Phase::PluginsStopping)
            arrive();
        DropQuitMessage();
        // The thread's loop has returned: the end.
        m_window.DestroyAfterLoop();
        m_engine->onCall = nullptr;
        // Whatever else was on its way is looked at before the patches go.
        testkit::PumpPending();
    }
    server.Release();

    EXPECT_FALSE(m_window.IsWindow());
    EXPECT_EQ(0, g_shellCalls.boxes) << "a box of the release check opened";
    // A notice still waiting, or one that came up meanwhile (the release check's, the tray's
    // notice of an icon added again).
    EXPECT_TRUE(testkit::NoNoticeLeft()) << "a notice was raised";
    EXPECT_EQ(0u, notices.Count()) << "a notice came up";
    EXPECT_EQ(0, g_shellCalls.opened) << "a page was opened";
    EXPECT_FALSE(frameShown) << "the frame was shown";
    EXPECT_FALSE(lateCheckRunning) << "a check was started";
    // The end of the session deletes the icon, and the window's end once more.
    const std::vector<DWORD> deletions(c.when == Phase::SessionEnded ? 2 : 1, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(deletions, g_shellCalls.tray)
        << "the ending program did more in the notification area than delete its icon";
    if (c.what == Late::RunningCheck && c.when == Phase::PluginsStopping) {
        EXPECT_FALSE(checkRunningAtPluginsStop) << "the check still ran while the plugins stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, EndingInstance,
    testing::Values(LateCase{ "ReleaseAnswerAfterTheRequest", Late::ReleaseAnswer, Phase::QuitAsked },
                    LateCase{ "ReleaseAnswerWhilePluginsStop", Late::ReleaseAnswer, Phase::PluginsStopping },
                    LateCase{ "ReleaseAnswerAfterTheSessionEnd", Late::ReleaseAnswer, Phase::SessionEnded },
                    LateCase{ "CheckStillRunningWhilePluginsStop", Late::RunningCheck, Phase::PluginsStopping },
                    LateCase{ "TaskbarCreatedAfterTheRequest", Late::TaskbarCreated, Phase::QuitAsked },
                    LateCase{ "TaskbarCreatedWhilePluginsStop", Late::TaskbarCreated, Phase::PluginsStopping },
                    LateCase{ "TaskbarCreatedAfterTheSessionEnd", Late::TaskbarCreated, Phase::SessionEnded },
                    LateCase{ "FrameClosedWhilePluginsStop", Late::FrameClosed, Phase::PluginsStopping },
                    LateCase{ "TrayIconRetryWhilePluginsStop", Late::TrayIconRetry, Phase::PluginsStopping },
                    LateCase{ "VersionCheckAfterTheRequest", Late::VersionCheck, Phase::QuitAsked },
                    LateCase{ "VersionCheckWhilePluginsStop", Late::VersionCheck, Phase::PluginsStopping },
                    LateCase{ "SiteAfterTheRequest", Late::Site, Phase::QuitAsked },
                    LateCase{ "SiteWhilePluginsStop", Late::Site, Phase::PluginsStopping },
                    LateCase{ "TrayClickAfterTheRequest", Late::TrayClick, Phase::QuitAsked },
                    LateCase{ "TrayClickWhilePluginsStop", Late::TrayClick, Phase::PluginsStopping },
                    LateCase{ "TrayClickAfterTheSessionEnd", Late::TrayClick, Phase::SessionEnded },
                    LateCase{ "HotKeyAfterTheRequest", Late::HotKey, Phase::QuitAsked },
                    LateCase{ "HotKeyWhilePluginsStop", Late::HotKey, Phase::PluginsStopping },
                    LateCase{ "HotKeyAfterTheSessionEnd", Late::HotKey, Phase::SessionEnded },
                    LateCase{ "SecondStartAfterTheSessionEnd", Late::Show, Phase::SessionEnded }),
    [](const testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// A close sent from outside (a task list ending the program without force, an installer closing
// programs) is the same request: the window is not destroyed inside whatever loop dispatched it.
INSTANTIATE_TEST_SUITE_P(Requests, EndRequest,
                         testing::Values(std::make_pair(static_cast<UINT>(CMainWnd::WM_APP_SHUTDOWN), WPARAM(0)),
                                         std::make_pair(static_cast<UINT>(WM_COMMAND), WPARAM(ID_EXIT)),
                                         std::make_pair(static_cast<UINT>(WM_CLOSE), WPARAM(0)),
                                         std::make_pair(static_cast<UINT>(WM_SYSCOMMAND), WPARAM(SC_CLOSE))),
                         [](const testing::TestParamInfo<std::pair<UINT, WPARAM>>& info) {
                             switch (info.param.first) {
                             case WM_COMMAND:
                                 return std::string("Exit");
                             case WM_CLOSE:
                                 return std::string("Close");
                             case WM_SYSCOMMAND:
                                 return std::string("SystemClose");
                             default:
                                 return std::string("Shutdown");
                             }
                         });

struct TrayMenuCase {
    const char* name;
    std::vector<int> plugins;  // 0, 1: test plugins A, B; 2, 3, 4: stubs (null, empty, failing)
    std::vector<std::wstring> items;
};

class TrayMenuLayout : public HiddenWindowTest, public testing::WithParamInterface<TrayMenuCase> {};

TEST_P(TrayMenuLayout, PluginSubMenusReplaceThePlaceholder)
{
    const TrayMenuCase& c = GetParam();
    std::vector<NotifyStub*> stubs;
    for (int p : c.plugins) {
        if (p == 0)
            AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
        else if (p == 1)
            AddTestPlugin(testplugin::kModuleB, testplugin::kClsidB);
        else {
            NotifyStub* stub = new NotifyStub(static_cast<NotifyStub::Mode>(p - 2));
            m_engine->manager->AddObject(stub, GUID_NULL);
            stubs.push_back(stub);
            stub->Release();
        }
    }
    Create();
    m_engine->manager->getPluginsCalls.clear();

    int first = -1, end = -1;
    const bool checkingBefore = m_window.IsVersionCheckRunning() != FALSE;
    HMENU menu = m_window.BuildTrayMenu(&first, &end);
    const bool checkingAfter = m_window.IsVersionCheckRunning() != FALSE;
    ASSERT_NE(nullptr, menu);
    const std::vector<std::pair<LONG, LONG>> trayKind = { std::make_pair(0L, -1L) };
    EXPECT_EQ(trayKind, m_engine->manager->getPluginsCalls);
    EXPECT_EQ(c.items, MenuTexts(menu)) << c.name;
    EXPECT_EQ(2, first);
    EXPECT_EQ(2 + std::count_if(c.items.begin(), c.items.end(),
                                [](const std::wstring& t) { return t.size() > 2 && t.substr(t.size() - 2) == L" >"; }),
              end);
    EXPECT_EQ(ID_MAINWINDOW, GetMenuDefaultItem(menu, FALSE, 0));
    EXPECT_TRUE(GetMenuState(menu, ID_VERSIONUP, MF_BYCOMMAND) & MF_GRAYED);
    // "Version check" is grey exactly while the start-up check is still under way.
    if (checkingBefore == checkingAfter) {
        EXPECT_EQ(checkingBefore, (GetMenuState(menu, ID_VERSIONCHECK, MF_BYCOMMAND) & MF_GRAYED) != 0);
    }
    m_window.DestroyTrayMenu(menu, first, end);
    // Menus that were not shown are destroyed at once.
    for (NotifyStub* stub : stubs)
        EXPECT_FALSE(stub->handed && IsMenu(stub->handed)) << c.name;
}

const std::vector<std::wstring> kShellTail = { L"&Version up", L"Version &check", L"&Site", L"-", L"&Exit" };
std::vector<std::wstring> Items(std::vector<std::wstring> head)
{
    head.insert(head.end(), kShellTail.begin(), kShellTail.end());
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenuLayout,
    testing::Values(
        TrayMenuCase{ "no plugins", {}, Items({ L"&Main window", L"-" }) },
        TrayMenuCase{ "one plugin", { 0 }, Items({ L"&Main window", L"-", L"Test Plugin A >", L"-" }) },
        TrayMenuCase{ "two plugins in collection order", { 1, 0 },
                      Items({ L"&Main window", L"-", L"Test Plugin B >", L"Test Plugin A >", L"-" }) },
        TrayMenuCase{ "null, empty and failing menus add nothing", { 2, 3, 4 }, Items({ L"&Main window", L"-" }) },
        TrayMenuCase{ "unusable menus between usable ones", { 2, 0, 3, 1, 4 },
                      Items({ L"&Main window", L"-", L"Test Plugin A >", L"Test Plugin B >", L"-" }) }));

TEST_F(HiddenWindowTest, PluginThatFailsGetNotifyMenuIsLeftOut)
{
    SetEnvironmentVariableW(testplugin::kFailVariable, L"A.GetNotifyMenu");
    AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
    AddTestPlugin(testplugin::kModuleB, testplugin::kClsidB);
    Create();
    int first = -1, end = -1;
    HMENU menu = m_window.BuildTrayMenu(&first, &end);
    EXPECT_EQ(Items({ L"&Main window", L"-", L"Test Plugin B >", L"-" }), MenuTexts(menu));
    m_window.DestroyTrayMenu(menu, first, end);
}

TEST_F(HiddenWindowTest, CommandChosenInAPluginSubMenuGoesToThatPlugin)
{
    AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
    Create();
    const size_t before = Log().size();
    {
        // Main window, the plugin's sub-menu, into it, choose its item.
        MenuDriver driver({ VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN });
        m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_RBUTTONUP);
        EXPECT_TRUE(driver.SawMenu());
    }
    EXPECT_EQ(std::vector<std::string>{ "A InvokeNotifyCommand 0x7100" }, LogOf({ "InvokeNotifyCommand" }, before));
    // While the sub-menu was highlighted, the plugin saw the menu's messages.
    EXPECT_FALSE(LogOf({ "HandleNotifyMenuMsg" }, before).empty());
    EXPECT_EQ(nullptr, m_window.GetOpenTrayMenu());
    EXPECT_EQ(nullptr, m_window.GetHighlightedPlugin());
}

TEST_F(HiddenWindowTest, DismissingAfterHoveringAPluginSendsItZero)
{
    AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
    Create();
    const size_t before = Log().size();
    {
        MenuDriver driver({ VK_DOWN, VK_DOWN, VK_ESCAPE, VK_ESCAPE });
        m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_RBUTTONUP);
        EXPECT_TRUE(driver.SawMenu());
    }
    EXPECT_EQ(std::vector<std::string>{ "A InvokeNotifyCommand 0x0" }, LogOf({ "InvokeNotifyCommand" }, before));
}

TEST_F(HiddenWindowTest, ShellItemChosenAfterAPluginIsTheShellsCommand)
{
    AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
    Create();
    const size_t before = Log().size();
    {
        // Over the plugin's sub-menu, back up to "Main window" and choose it.
        MenuDriver driver({ VK_DOWN, VK_DOWN, VK_UP, VK_RETURN });
        m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_RBUTTONUP);
        EXPECT_TRUE(driver.SawMenu());
    }
    EXPECT_TRUE(LogOf({ "InvokeNotifyCommand" }, before).empty());
    EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(Frame()) != FALSE; }, 5000));
}

// Sees, ahead of the window's own procedure, the commands it receives (sent or posted) and the
// tray menu timer's ticks; the window gets its procedure back at the end of the scope.
class WindowSpy
{
public:
    explicit WindowSpy(HWND hwnd) : m_hwnd(hwnd)
    {
        s_current = this;
        m_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowSpy::Proc)));
    }
    ~WindowSpy()
    {
        SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        s_current = nullptr;
    }
    std::vector<WPARAM> commands;
    int trayMenuTicks = 0;
    DWORD firstTrayMenuTickAt = 0;   // GetTickCount of the first tick

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        WindowSpy* self = s_current;
        if (msg == WM_COMMAND)
            self->commands.push_back(wParam);
        else if (msg == WM_TIMER && wParam == CMainWnd::TIMER_TRAYMENU && self->trayMenuTicks++ == 0)
            self->firstTrayMenuTickAt = GetTickCount();
        return CallWindowProcW(self->m_previous, hwnd, msg, wParam, lParam);
    }

    static WindowSpy* s_current;
    HWND m_hwnd;
    WNDPROC m_previous = nullptr;
};
WindowSpy* WindowSpy::s_current = nullptr;

// A thread timer of this thread that notes when it first fires.
class ReferenceTimer
{
public:
    explicit ReferenceTimer(UINT period)
    {
        s_firedAt = 0;
        m_timer = SetTimer(nullptr, 0, period, Tick);
    }
    ~ReferenceTimer() { KillTimer(nullptr, m_timer); }
    bool Fired() const { return s_firedAt != 0; }
    DWORD FiredAt() const { return s_firedAt; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        if (s_firedAt == 0)
            s_firedAt = GetTickCount();
    }
    static DWORD s_firedAt;
    UINT_PTR m_timer = 0;
};
DWORD ReferenceTimer::s_firedAt = 0;

TEST_F(HiddenWindowTest, SingleClickOpensTheMenuAfterTwiceTheDoubleClickTime)
{
    Create();
    const DWORD doubleClick = GetDoubleClickTime();
    WindowSpy spy(m_window);
    MenuDriver driver({ VK_ESCAPE });
    m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_LBUTTONDOWN);
    // A timer of twice the double-click time started with the click: a loaded machine delays it
    // as much as the shell's own, so the shell's is compared with it, not with the clock.
    ReferenceTimer reference(2 * doubleClick);
    ASSERT_TRUE(testkit::PumpUntil([&] { return driver.SawMenu(); }, 4 * doubleClick + 2000));
    ASSERT_TRUE(testkit::PumpUntil([&] { return reference.Fired(); }, 4 * doubleClick + 2000));
    EXPECT_GE(driver.MenuDelay() + 60, 2 * doubleClick);
    ASSERT_EQ(1, spy.trayMenuTicks);
    EXPECT_LT(static_cast<LONG>(spy.firstTrayMenuTickAt - reference.FiredAt()), 1500);
    EXPECT_FALSE(IsWindowVisible(Frame()));
}

TEST_F(HiddenWindowTest, DoubleClickShowsTheFrameAndOpensNoMenu)
{
    Create();
    const DWORD doubleClick = GetDoubleClickTime();
    MenuDriver driver({ VK_ESCAPE });
    m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_LBUTTONDOWN);
    m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_LBUTTONDBLCLK);
    // The single click's timer (twice the double-click time), had the double click left it running,
    // would have fired before a longer timer started after it: however slow the machine, it had its
    // chance by then.
    ReferenceTimer reference(2 * doubleClick + 200);
    ASSERT_TRUE(testkit::PumpUntil([&] { return reference.Fired(); }, 6 * doubleClick + 10000));
    EXPECT_FALSE(driver.SawMenu());
    EXPECT_TRUE(IsWindowVisible(Frame()));
}

// One tray menu at a time: clicks on the icon while a tray menu is open, and the single-click
// timer running out inside it, neither open a second menu nor disturb the one that is open.
struct OneMenuCase {
    const char* name;
    bool leftClickFirst;     // a left click on the icon before the menu opens
    bool openByRightClick;   // else the left click's timer opens the menu
    UINT clickInMenu;        // mouse message of a click on the icon while the menu is open, or 0
    bool timerRunsInMenu;    // the single-click timer's time passes while the menu is open
    int trayMenuTicks;       // how often the single-click timer fires in all
};

class OneTrayMenu : public HiddenWindowTest, public testing::WithParamInterface<OneMenuCase> {};

TEST_P(OneTrayMenu, PluginItemChosenByKeysReachesThePluginOnce)
{
    const OneMenuCase& c = GetParam();
    SCOPED_TRACE(c.name);
    AddTestPlugin(testplugin::kModuleA, testplugin::kClsidA);
    Create();
    const DWORD doubleClick = GetDoubleClickTime();
    const size_t before = Log().size();
    HMENU openMenu = nullptr;
    HMENU menuAfterClick = reinterpret_cast<HMENU>(-1);
    {
        WindowSpy spy(m_window);
        const int ticksBeforeClick = c.openByRightClick ? 0 : 1;
        MenuDriver* pDriver = nullptr;
        // The keys wait until the timer had its chance inside the menu: when it runs there it is
        // seen to fire; when it was stopped, its time passes with room to spare.
        auto ready = [&]() {
            if (!c.timerRunsInMenu)
                return true;
            if (c.trayMenuTicks > ticksBeforeClick)
                return spy.trayMenuTicks > ticksBeforeClick || pDriver->MenuAge() > 4 * doubleClick + 10000;
            return pDriver->MenuAge() > 2 * doubleClick + 1000;
        };
        auto onOpen = [&]() {
            openMenu = m_window.GetOpenTrayMenu();
            if (c.clickInMenu != 0)
                m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, c.clickInMenu);
            menuAfterClick = m_window.GetOpenTrayMenu();
        };
        // Main window, the plugin's sub-menu, into it, choose its item.
        MenuDriver driver({ VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN }, ready, onOpen);
        pDriver = &driver;
        if (c.leftClickFirst)
            m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_LBUTTONDOWN);
        if (c.openByRightClick)
            m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, WM_RBUTTONUP);
        EXPECT_TRUE(testkit::PumpUntil([&] { return !LogOf({ "InvokeNotifyCommand" }, before).empty(); },
                                       6 * doubleClick + 20000));
        EXPECT_TRUE(driver.SawMenu());
        // Whatever timer is left (twice the double-click time, started before now) has its time to
        // open another menu: it would fire before a longer timer started now.
        ReferenceTimer reference(2 * doubleClick + 200);
        EXPECT_TRUE(testkit::PumpUntil([&] { return reference.Fired(); }, 4 * doubleClick + 20000));
        EXPECT_EQ(c.trayMenuTicks, spy.trayMenuTicks);
        EXPECT_EQ(std::vector<WPARAM>{}, spy.commands);
    }
    EXPECT_NE(nullptr, openMenu);
    EXPECT_EQ(openMenu, menuAfterClick);
    EXPECT_EQ(std::vector<std::string>{ "A InvokeNotifyCommand 0x7100" }, LogOf({ "InvokeNotifyCommand" }, before));
    EXPECT_EQ(1u, LogOf({ "GetNotifyMenu" }, before).size());
    EXPECT_EQ(nullptr, m_window.GetOpenTrayMenu());
    EXPECT_FALSE(KillTimer(m_window, CMainWnd::TIMER_TRAYMENU));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneTrayMenu,
    testing::Values(
        OneMenuCase{ "left click, then a right click before the timer runs out", true, true, 0, true, 0 },
        OneMenuCase{ "a right click inside the open menu", false, true, WM_RBUTTONUP, false, 0 },
        OneMenuCase{ "a left click inside the open menu", false, true, WM_LBUTTONDOWN, true, 1 },
        OneMenuCase{ "a right click inside the menu a single click opened", true, false, WM_RBUTTONUP, false, 1 },
        OneMenuCase{ "a left click inside the menu a single click opened", true, false, WM_LBUTTONDOWN, true, 2 }),
    [](const testing::TestParamInfo<OneMenuCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(HiddenWindowTest, HotKeyTogglesTheFrameAndOnlyTheNewestKeyIsHeld)
{
    m_engine->options->hotKey = MAKELONG(VK_F12, HOTKEYF_CONTROL | HOTKEYF_ALT);
    Create();
    const ATOM atom = m_window.GetHotKeyAtom();
    ASSERT_NE(0, atom);

    // Another window cannot take the key while the shell holds it.
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(RegisterHotKey(other, 1, MOD_CONTROL | MOD_ALT, VK_F12));

    // Changed in the options: the old key is free, the new one is held.
    m_engine->options->hotKey = MAKELONG(VK_F11, HOTKEYF_SHIFT);
    EXPECT_TRUE(m_window.RegisterShowHotKey());
    EXPECT_TRUE(RegisterHotKey(other, 1, MOD_CONTROL | MOD_ALT, VK_F12));
    UnregisterHotKey(other, 1);
    EXPECT_FALSE(RegisterHotKey(other, 2, MOD_SHIFT, VK_F11));

    // The key shows the hidden frame, and hides the visible one; other identifiers do nothing.
    m_window.SendMessage(WM_HOTKEY, atom + 1, 0);
    // A show it posted would be handled with everything else queued.
    testkit::PumpPending();
    EXPECT_FALSE(IsWindowVisible(Frame()));
    m_window.SendMessage(WM_HOTKEY, atom, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(Frame()) != FALSE; }, 5000));
    m_window.SendMessage(WM_HOTKEY, atom, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return !IsWindowVisible(Frame()); }, 5000));

    // No key in the options: nothing stays registered.
    m_engine->options->hotKey = 0;
    EXPECT_TRUE(m_window.RegisterShowHotKey());
    EXPECT_TRUE(RegisterHotKey(other, 3, MOD_SHIFT, VK_F11));
    UnregisterHotKey(other, 3);
    DestroyWindow(other);
}

TEST_F(HiddenWindowTest, TrayNoticeCanBeTurnedOffForGood)
{
    Create();
    DWORD value = 0;
    HKEY key = nullptr;
    auto readNoTaskTrayDlg = [&]() {
        value = 0;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD size = sizeof(value);
            RegQueryValueExW(key, L"NoTaskTrayDlg", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            RegCloseKey(key);
        }
        return value;
    };
    RegOpenKeyExW(HKEY_CURRENT_USER, kShellKey, 0, KEY_SET_VALUE, &key);
    RegDeleteValueW(key, L"NoTaskTrayDlg");
    RegCloseKey(key);

    {
        // Closed without the box ticked: asked again next time.
        testkit::DialogAnswerer answerer(IDOK);
        m_window.SendMessage(CMainWnd::WM_APP_FRAMECLOSED, 0, 0);
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"It stores in a task tray", answerer.Boxes()[0].caption);
    }
    EXPECT_EQ(0u, readNoTaskTrayDlg());
    {
        // After a restart of the task bar, the notice comes with the icon; ticked, it stays away.
        testkit::DialogAnswerer answerer([](HWND box, const testkit::DialogAnswerer::Box&) {
            SendDlgItemMessageW(box, 202, BM_SETCHECK, BST_CHECKED, 0);
            return IDOK;
        });
        m_window.SendMessage(CMainWnd::GetTaskbarCreatedMessage(), 0, 0);
        EXPECT_EQ(1u, answerer.Count());
    }
    EXPECT_EQ(1u, readNoTaskTrayDlg());
    {
        testkit::DialogAnswerer answerer(IDOK);
        m_window.SendMessage(CMainWnd::WM_APP_FRAMECLOSED, 0, 0);
        EXPECT_EQ(0u, answerer.Count());
    }
}

TEST_F(HiddenWindowTest, OnlyTheNewVersionBalloonAnswersItsClick)
{
    Create();
    m_window.ShowTrayBalloon(1, L"Version up", L"Version 9.9.9.9 was exhibited.", NIIF_INFO);
    EXPECT_EQ(1u, m_window.GetBalloonKind());
    m_window.ShowTrayBalloon(1, nullptr, nullptr, 0);
    EXPECT_EQ(0u, m_window.GetBalloonKind());
    m_window.ShowTrayBalloon(0, L"Corvana", L"stored", NIIF_INFO);
    EXPECT_EQ(0u, m_window.GetBalloonKind());
    // A click on a balloon of another kind does nothing (no release page to open).
    m_window.SendMessage(CMainWnd::WM_TRAYNOTIFY, 0, NIN_BALLOONUSERCLICK);
    testkit::PumpPending();
    EXPECT_TRUE(m_window.IsWindow());
}

TEST_F(HiddenWindowTest, StoredInTheTrayBalloonReplacesTheNewVersionNotice)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kShellKey, 0, KEY_SET_VALUE, &key));
    RegDeleteValueW(key, L"NoTaskTrayDlg");
    RegCloseKey(key);
    Create();
    ASSERT_NE(nullptr, Frame());

    m_window.ShowTrayBalloon(1, L"Version up", L"Version 9.9.9.9 was exhibited.", NIIF_INFO);
    ASSERT_EQ(1u, m_window.GetBalloonKind());
    // While the frame has its window no balloon comes with the icon: the notice stands.
    m_window.AddTrayIcon(FALSE);
    EXPECT_EQ(1u, m_window.GetBalloonKind());

    // Without the frame's window the icon comes with the "stored in the task tray" balloon,
    // which a click must not take for the new-version notice.
    m_window.GetMainFrame()->DestroyWindow();
    DropQuitMessage();
    m_window.AddTrayIcon(FALSE);
    EXPECT_EQ(0u, m_window.GetBalloonKind());
}

struct PlacementCase {
    const char* name;
    bool storeRect;
    RECT stored;
    int storedShowCmd;  // -1: not stored
    bool expectVisible;
};

class FramePlacement : public HiddenWindowTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(FramePlacement, FollowsTheStoredPlacement)
{
    const PlacementCase& c = GetParam();
    if (c.storeRect) {
        WriteDword(HKEY_CURRENT_USER, kShellKey, L"WindowLeft", static_cast<DWORD>(c.stored.left));
        WriteDword(HKEY_CURRENT_USER, kShellKey, L"WindowTop", static_cast<DWORD>(c.stored.top));
        WriteDword(HKEY_CURRENT_USER, kShellKey, L"WindowRight", static_cast<DWORD>(c.stored.right));
        WriteDword(HKEY_CURRENT_USER, kShellKey, L"WindowBottom", static_cast<DWORD>(c.stored.bottom));
    }
    if (c.storedShowCmd >= 0)
        WriteDword(HKEY_CURRENT_USER, kShellKey, L"WindowShowCmd", static_cast<DWORD>(c.storedShowCmd));
    Create(SW_SHOWNORMAL);
    ASSERT_NE(nullptr, Frame());
    EXPECT_EQ(c.expectVisible, IsWindowVisible(Frame()) != FALSE) << c.name;

    RECT expected = c.stored;
    if (!c.storeRect) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &expected, 0);
        InflateRect(&expected, -32, -32);
    }
    RECT actual = {};
    GetWindowRect(Frame(), &actual);
    EXPECT_EQ(expected.left, actual.left) << c.name;
    EXPECT_EQ(expected.top, actual.top) << c.name;
    EXPECT_EQ(expected.right - expected.left, actual.right - actual.left) << c.name;
    EXPECT_EQ(expected.bottom - expected.top, actual.bottom - actual.top) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramePlacement,
    testing::Values(
        PlacementCase{ "stored rectangle and show command", true, { 100, 80, 700, 500 }, SW_SHOWNORMAL, true },
        // A stored minimised frame comes back shown.
        PlacementCase{ "stored minimised", true, { 120, 90, 620, 490 }, SW_MINIMIZE, true },
        PlacementCase{ "stored hidden", true, { 120, 90, 620, 490 }, SW_HIDE, false },
        // Nothing stored yet although the key exists: the default placement, shown.
        PlacementCase{ "first start", false, { 0, 0, 0, 0 }, -1, true }));

} // namespace
} // namespace shelltest
