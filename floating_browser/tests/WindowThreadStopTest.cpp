// Stopping floating windows whatever their thread is doing: making its window, showing a property
// dialog, ending, or calling into the plugin's thread through COM at the moment of the stop.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "Patience.h"
#include "PivletTestSupport.h"
#include "StartedPivletTest.h"
#include "WindowThreadHold.h"
#include "resource.h"

using namespace pivlettest;

namespace {

// An object of the plugin's (this) thread that a window thread calls through a marshalled
// pointer: such a call reaches this thread as a posted message.
class HomeObject : public IDispatch
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        if (p != NULL)
            *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        servedOn = GetCurrentThreadId();
        ++calls;
        return S_OK;
    }
    std::atomic<DWORD> servedOn{ 0 };
    std::atomic<int> calls{ 0 };
};

// Where one window thread, at one message of one window, calls the home object.
struct ThreadCall
{
    HWND hwnd = NULL;
    UINT message = 0;
    DWORD gitCookie = 0;
    HANDLE entered = NULL;
    HANDLE hold = NULL;   // when set: the thread waits for this event instead of calling
    std::atomic<bool> armed{ false };
    std::atomic<HRESULT> result{ E_PENDING };
};
ThreadCall g_call;

void CallHome()
{
    SetEvent(g_call.entered);
    if (g_call.hold != NULL) {
        g_call.result = WaitForSingleObject(g_call.hold, 120000) == WAIT_OBJECT_0 ? S_OK : E_FAIL;
        return;
    }
    CComPtr<IGlobalInterfaceTable> git;
    HRESULT hr = git.CoCreateInstance(CLSID_StdGlobalInterfaceTable);
    CComPtr<IDispatch> home;
    if (SUCCEEDED(hr))
        hr = git->GetInterfaceFromGlobal(g_call.gitCookie, IID_IDispatch, (void**)&home);
    if (SUCCEEDED(hr)) {
        DISPPARAMS none = { NULL, NULL, 0, 0 };
        hr = home->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, NULL, NULL, NULL);
    }
    g_call.result = hr;
}

WNDPROC g_windowProc = NULL;

// The window's procedure put in front of its own from the test's thread: unlike a hook set from
// another thread, it is in force from the moment it is set, whatever the window's thread is doing.
LRESULT CALLBACK CallingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC next = g_windowProc;
    if (hwnd == g_call.hwnd && message == g_call.message && g_call.armed.exchange(false))
        CallHome();
    return CallWindowProcW(next, hwnd, message, wParam, lParam);
}

struct CaptionSearch
{
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK FindCaption(HWND hwnd, LPARAM lParam)
{
    CaptionSearch* s = reinterpret_cast<CaptionSearch*>(lParam);
    wchar_t text[256] = L"";
    GetWindowTextW(hwnd, text, 256);
    if (lstrcmpW(text, s->caption) == 0 && IsWindowVisible(hwnd)) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The shown top-level window of the thread with this caption, or NULL.
HWND ThreadWindowWithCaption(DWORD tid, const wchar_t* caption)
{
    CaptionSearch search = { caption, NULL };
    EnumThreadWindows(tid, FindCaption, (LPARAM)&search);
    return search.found;
}

std::wstring ListItem(HWND list, int index)
{
    wchar_t sz[256] = L"";
    if (SendMessageW(list, CB_GETLBTEXTLEN, index, 0) < 256)
        SendMessageW(list, CB_GETLBTEXT, index, (LPARAM)sz);
    return sz;
}

// Controls made while it lives hold their first page until the window ends.
struct StartHeld
{
    StartHeld() { testkit::CFakeWebBrowser::SetStartDelay(INFINITE); }
    ~StartHeld() { testkit::CFakeWebBrowser::SetStartDelay(0); }
};

// How many references the object has besides the caller's own.
ULONG OtherReferences(IUnknown* p)
{
    p->AddRef();
    return p->Release() - 1;
}

// While it lives, this thread makes no window of the named class: the window's making is refused
// the way a hook can refuse it, as when the system has no room for one more window.
class RefusedWindowClass
{
public:
    explicit RefusedWindowClass(const wchar_t* name)
    {
        s_name = name;
        s_refused = 0;
        m_hook = SetWindowsHookExW(WH_CBT, Refuse, NULL, GetCurrentThreadId());
    }
    ~RefusedWindowClass()
    {
        if (m_hook != NULL)
            UnhookWindowsHookEx(m_hook);
    }
    bool Hooked() const { return m_hook != NULL; }
    int Refused() const { return s_refused; }

private:
    static LRESULT CALLBACK Refuse(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_CREATEWND) {
            wchar_t name[64] = L"";
            GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64);
            if (lstrcmpW(name, s_name) == 0) {
                ++s_refused;
                return 1;
            }
        }
        return CallNextHookEx(NULL, code, wParam, lParam);
    }
    static const wchar_t* s_name;
    static int s_refused;
    HHOOK m_hook = NULL;
};
const wchar_t* RefusedWindowClass::s_name = L"";
int RefusedWindowClass::s_refused = 0;

class WindowThreadStopTest : public StartedPivletTest
{
protected:
    void SetUp() override
    {
        StartedPivletTest::SetUp();
        CComPtr<IGlobalInterfaceTable> git;
        ASSERT_EQ(S_OK, git.CoCreateInstance(CLSID_StdGlobalInterfaceTable));
        ASSERT_EQ(S_OK, git->RegisterInterfaceInGlobal(&m_home, IID_IDispatch, &g_call.gitCookie));
        g_call.entered = CreateEventW(NULL, TRUE, FALSE, NULL);
        g_call.result = E_PENDING;
    }
    void TearDown() override
    {
        g_call.armed = false;
        StartedPivletTest::TearDown();
        CComPtr<IGlobalInterfaceTable> git;
        if (SUCCEEDED(git.CoCreateInstance(CLSID_StdGlobalInterfaceTable)))
            git->RevokeInterfaceFromGlobal(g_call.gitCookie);
        CloseHandle(g_call.entered);
        if (g_call.hold != NULL) {
            SetEvent(g_call.hold);
            CloseHandle(g_call.hold);
            g_call.hold = NULL;
        }
    }
    // A window of the plugin, shown; its thread id in *tid.
    CComPtr<IBrowserWnd> ShownWindow(DWORD* tid)
    {
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(L"about:blank"), &window);
        EXPECT_TRUE(window != NULL);
        if (!window)
            return window;
        EXPECT_EQ(S_OK, window->Create());
        EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
        *tid = GetWindowThreadProcessId(WindowOf(window), NULL);
        return window;
    }
    // The window's thread calls the home object when the window gets the message.
    void CallHomeAt(HWND hwnd, UINT message)
    {
        g_call.hwnd = hwnd;
        g_call.message = message;
        g_call.armed = true;
        g_windowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        ASSERT_TRUE(g_windowProc != NULL);
        ASSERT_NE(0, SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CallingProc)));
    }

    HomeObject m_home;
};

} // namespace

TEST_F(WindowThreadStopTest, ThePluginsStopServesACallAWindowThreadMakesIntoThePluginsThread)
{
    DWORD tid = 0;
    CComPtr<IBrowserWnd> window = ShownWindow(&tid);
    ASSERT_TRUE(window != NULL);
    const HWND hwnd = WindowOf(window);
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
    ASSERT_TRUE(thread != NULL);
    // The stop's end of the window makes the window thread call into this thread, which is then
    // waiting for that thread inside the stop.
    CallHomeAt(hwnd, WM_DESTROY);
    EXPECT_EQ(S_OK, m_plugin->Uninitialize(VARIANT_FALSE));
    EXPECT_EQ(S_OK, (HRESULT)g_call.result);
    EXPECT_EQ(1, m_home.calls.load());
    EXPECT_EQ(GetCurrentThreadId(), m_home.servedOn.load());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
    EXPECT_FALSE(IsWindow(hwnd));
    CloseHandle(thread);
    // The thread's reference came back here: only this test holds the window.
    EXPECT_TRUE(testkit::PumpUntil([&] { return OtherReferences(window) == 0; }, 20000));
}

TEST_F(WindowThreadStopTest, ThePluginsStopEndsAPropertyDialogWhoseOpacityPageIsMoving)
{
    // The page shows the plugin's own speed as the base one, read without asking the plugin.
    ASSERT_EQ(S_OK, m_pivlet->put_FadeInProcess(BWFADE_SLOW));
    DWORD tid = 0;
    CComPtr<IBrowserWnd> window = ShownWindow(&tid);
    ASSERT_TRUE(window != NULL);
    // A window of the plugin's list, which the stop closes first.
    ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
    const HWND hwnd = WindowOf(window);
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
    ASSERT_TRUE(thread != NULL);
    ASSERT_TRUE(PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(ID_ITEM_PROPERTY, 0), 0));
    HWND box = NULL;
    ASSERT_TRUE(testkit::PumpUntil([&] { return (box = ThreadWindowWithCaption(tid, L"Browser property")) != NULL; },
                                   20000));
    const HWND page = GetDlgItem(box, ID_PROPPAGE_ALPHA);
    ASSERT_TRUE(page != NULL);
    const HWND fadeIn = GetDlgItem(page, IDC_PROP_FADEIN);
    const std::wstring base = ListItem(fadeIn, 0);
    const std::wstring slow = ListItem(fadeIn, 4);
    EXPECT_FALSE(slow.empty());
    EXPECT_NE(std::wstring::npos, base.find(slow)) << base << " / " << slow;

    // A slider tick is on its way to the page when the plugin stops.
    const HWND track = GetDlgItem(page, IDC_PROP_ALPHA);
    SendMessageW(track, TBM_SETPOS, TRUE, 100);
    ASSERT_TRUE(PostMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 100), (LPARAM)track));
    EXPECT_EQ(S_OK, m_plugin->Uninitialize(VARIANT_FALSE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(IsWindow(hwnd));
    CloseHandle(thread);
}

TEST_F(WindowThreadStopTest, DestroyWhileTheThreadMakesItsWindowLeavesNoWindowAndNoThread)
{
    // The window's thread is held where it starts, its window not made yet: the destroy reaches it
    // there and waits for it, and it ends without making its window or its control.
    {
        SCOPED_TRACE("held before its window is made");
        WindowThreadHold hold;
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(L"about:blank"), &window);
        ASSERT_TRUE(window != NULL);
        const size_t before = m_hook.Browsers().size();
        ASSERT_EQ(S_OK, window->Create());
        ASSERT_TRUE(hold.WaitHeld(20000));
        const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, hold.ThreadId());
        ASSERT_TRUE(thread != NULL);
        EXPECT_EQ(S_OK, window->Destroy());
        EXPECT_TRUE(hold.SawStop());
        EXPECT_TRUE(hold.Left());
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "the thread still runs";
        CloseHandle(thread);
        EXPECT_EQ(0, hold.WindowsMadeAfter());
        EXPECT_EQ(before, m_hook.Browsers().size());
        EXPECT_EQ(0, FloatingWindows());
        EXPECT_EQ(NULL, WindowOf(window));
        EXPECT_TRUE(testkit::PumpUntil([&] { return OtherReferences(window) == 0; }, 20000));
        EXPECT_EQ(0, FloatingWindows());
        EXPECT_EQ(S_FALSE, window->Destroy());
    }
    // Its window made and its control's first page held: the thread is still in the window's
    // making until the page loads.
    const StartHeld held;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(L"about:blank"), &window);
        ASSERT_TRUE(window != NULL);
        const size_t before = m_hook.Browsers().size();
        ASSERT_EQ(S_OK, window->Create());
        // The first round stops before any message is served; the others once the control is
        // there, its page still held.
        if (round > 0) {
            EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
        }
        EXPECT_EQ(S_OK, window->Destroy());
        EXPECT_EQ(0, FloatingWindows());
        EXPECT_EQ(NULL, WindowOf(window));
        EXPECT_TRUE(testkit::PumpUntil([&] { return OtherReferences(window) == 0; }, 20000));
        EXPECT_EQ(0, FloatingWindows());
        EXPECT_EQ(S_FALSE, window->Destroy());
    }
}

TEST_F(WindowThreadStopTest, ThePluginsStopWhileAListedWindowStartsLeavesNothingOfItRunning)
{
    // The window's thread is held where it starts, before its window is made.
    {
        SCOPED_TRACE("held before its window is made");
        WindowThreadHold hold;
        RECT clip = { 0, 0, 200, 150 };
        POINT at = { 20, 20 };
        const size_t before = m_hook.Browsers().size();
        ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow(CComBSTR(L"about:blank"), 0, &clip, &at, 0));
        ASSERT_TRUE(hold.WaitHeld(20000));
        const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, hold.ThreadId());
        ASSERT_TRUE(thread != NULL);
        EXPECT_EQ(S_OK, m_plugin->Uninitialize(VARIANT_FALSE));
        // The stop reached the held thread, which then ended without making its window.
        EXPECT_TRUE(hold.SawStop());
        EXPECT_TRUE(hold.Left());
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
        CloseHandle(thread);
        EXPECT_EQ(0, hold.WindowsMadeAfter());
        EXPECT_EQ(before, m_hook.Browsers().size());
        EXPECT_EQ(0, FloatingWindows());
        // No window object is left holding the plugin (only the test's two other pointers do), and
        // no window came after the stop.
        EXPECT_TRUE(testkit::PumpUntil([&] { return OtherReferences(m_object) == 2; }, 20000));
        EXPECT_EQ(0, FloatingWindows());
        EXPECT_EQ(before, m_hook.Browsers().size());
    }
    // The plugin again, its window's thread held on the control's first page, its window made.
    StopPivlet();
    StartPivlet();
    {
        SCOPED_TRACE("held on its first page");
        const StartHeld held;
        RECT clip = { 0, 0, 200, 150 };
        POINT at = { 20, 20 };
        const size_t before = m_hook.Browsers().size();
        ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow(CComBSTR(L"about:blank"), 0, &clip, &at, 0));
        EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
        EXPECT_EQ(S_OK, m_plugin->Uninitialize(VARIANT_FALSE));
        EXPECT_EQ(0, FloatingWindows());
        EXPECT_TRUE(testkit::PumpUntil([&] { return OtherReferences(m_object) == 2; }, 20000));
        EXPECT_EQ(0, FloatingWindows());
    }
}

TEST_F(WindowThreadStopTest, DestroyOrCreateWhileTheThreadEndsWaitsForIt)
{
    struct Case
    {
        const char* name;
        bool fCreate;
    } cases[] = { { "destroy", false }, { "create again", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD tid = 0;
        CComPtr<IBrowserWnd> window = ShownWindow(&tid);
        ASSERT_TRUE(window != NULL);
        const HWND hwnd = WindowOf(window);
        const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
        ASSERT_TRUE(thread != NULL);
        ResetEvent(g_call.entered);
        g_call.result = E_PENDING;
        const int callsBefore = m_home.calls;
        // The user closes the window; its thread, ending, calls into this thread and waits.
        CallHomeAt(hwnd, WM_NCDESTROY);
        ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_call.entered, testkit::Patient(20000)));
        if (c.fCreate) {
            EXPECT_EQ(S_OK, window->Create());
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
            EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
            EXPECT_NE(tid, GetWindowThreadProcessId(WindowOf(window), NULL));
            EXPECT_EQ(S_OK, window->Destroy());
        } else {
            EXPECT_EQ(S_OK, window->Destroy());
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
        }
        EXPECT_EQ(S_OK, (HRESULT)g_call.result);
        EXPECT_EQ(callsBefore + 1, m_home.calls.load());
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(0, FloatingWindows());
        EXPECT_TRUE(testkit::PumpUntil([&] { return OtherReferences(window) == 0; }, 20000));
        CloseHandle(thread);
    }
}

TEST_F(WindowThreadStopTest, CreateFailsRatherThanOpenNothingWhenTheEndingThreadDoesNotEnd)
{
    DWORD tid = 0;
    CComPtr<IBrowserWnd> window = ShownWindow(&tid);
    ASSERT_TRUE(window != NULL);
    const HWND hwnd = WindowOf(window);
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
    ASSERT_TRUE(thread != NULL);
    // The closed window's thread is held in its end for longer than a new window waits, here a
    // short setting.
    HKEY key = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key, NULL));
    const DWORD wait = 300;
    RegSetValueExW(key, L"EndingThreadWait", 0, REG_DWORD, (const BYTE*)&wait, sizeof wait);
    RegCloseKey(key);
    g_call.hold = CreateEventW(NULL, TRUE, FALSE, NULL);
    CallHomeAt(hwnd, WM_NCDESTROY);
    ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_call.entered, testkit::Patient(20000)));
    const DWORD start = GetTickCount();
    EXPECT_TRUE(FAILED(window->Create()));
    EXPECT_GE(GetTickCount() - start, 250u);   // it did wait, for the setting's time
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
    EXPECT_EQ(0, FloatingWindows());
    // Once it has ended, the window opens.
    SetEvent(g_call.hold);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, testkit::Patient(20000)));
    EXPECT_EQ(S_OK, window->Create());
    EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    EXPECT_EQ(S_OK, window->Destroy());
    CloseHandle(thread);
}

// A window whose events could not come back to the plugin's thread is not opened: Create fails,
// and no thread was started that would hold the object or end on a thread not its own.
TEST_F(WindowThreadStopTest, AWindowWhoseRelayCannotBeMadeIsNotOpened)
{
    CComPtr<IBrowserWnd> window;
    m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(L"about:blank"), &window);
    ASSERT_TRUE(window != NULL);
    const ULONG before = OtherReferences(window);
    {
        RefusedWindowClass refused(L"PivletBWRelay");
        ASSERT_TRUE(refused.Hooked());
        EXPECT_TRUE(FAILED(window->Create()));
        EXPECT_EQ(1, refused.Refused());
        // A started thread would hold the object from here on.
        EXPECT_EQ(before, OtherReferences(window));
    }
    testkit::PumpFor(200);
    EXPECT_EQ(0, FloatingWindows());
    EXPECT_EQ(before, OtherReferences(window));
    // With a relay to be had, the same object opens its window.
    EXPECT_EQ(S_OK, window->Create());
    EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    EXPECT_EQ(S_OK, window->Destroy());
}

TEST_F(WindowThreadStopTest, AWindowTheListOpensComesForwardOnceItExists)
{
    // Each window the list opens comes in front of the one opened before it.
    std::vector<CComPtr<IBrowserWnd>> windows;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L"listed"), CComBSTR(L"about:blank"), &window);
        ASSERT_TRUE(window != NULL);
        ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
        GUID id = GUID_NULL;
        window->get_BrowserID(&id);
        ULONG index = 0;
        ASSERT_EQ(S_OK, m_pivlet->BrowserIDToIndex(id, &index));
        ASSERT_EQ(S_OK, m_pivlet->ShowBrowserWindow(index, VARIANT_TRUE));
        EXPECT_TRUE(testkit::PumpUntil(
            [&] { return WindowOf(window) != NULL && GetForegroundWindow() == WindowOf(window); }, 20000));
        windows.push_back(window);
    }
}
