#include "WindowThreadHold.h"

#include "Patience.h"
#include "WindowStartWatch.h"

std::atomic<WindowThreadHold*> WindowThreadHold::s_armed{ nullptr };
std::atomic<int> WindowThreadHold::s_windowsMade{ 0 };
HHOOK WindowThreadHold::s_hook = NULL;

// Found by name in the program's own export table by every floating window thread of the process.
extern "C" __declspec(dllexport) void __cdecl PivletWindowThreadStarting()
{
    WindowStartWatch::WatchThisThread();
    WindowThreadHold::HoldThisThread();
}

WindowThreadHold::WindowThreadHold()
    : m_held(::CreateEventW(NULL, TRUE, FALSE, NULL))
    , m_release(::CreateEventW(NULL, TRUE, FALSE, NULL))
    , m_left(::CreateEventW(NULL, TRUE, FALSE, NULL))
{
    s_windowsMade = 0;
    s_armed = this;
}

WindowThreadHold::~WindowThreadHold()
{
    WindowThreadHold* self = this;
    s_armed.compare_exchange_strong(self, nullptr);
    ::SetEvent(m_release);
    if (m_tid != 0)
        ::WaitForSingleObject(m_left, testkit::Patient(60000));
    if (s_hook != NULL) {
        ::UnhookWindowsHookEx(s_hook);
        s_hook = NULL;
    }
    ::CloseHandle(m_held);
    ::CloseHandle(m_release);
    ::CloseHandle(m_left);
}

bool WindowThreadHold::WaitHeld(DWORD ms) const
{
    return ::WaitForSingleObject(m_held, testkit::Patient(ms)) == WAIT_OBJECT_0;
}

void WindowThreadHold::HoldThisThread()
{
    WindowThreadHold* hold = s_armed.exchange(nullptr);
    if (hold != nullptr)
        hold->Hold();
}

void WindowThreadHold::Hold()
{
    m_tid = ::GetCurrentThreadId();
    // Every window this thread makes from here on is counted.
    s_hook = ::SetWindowsHookExW(WH_CBT, CountWindows, NULL, m_tid);
    ::SetEvent(m_held);
    // The stop asks the thread to end by a quit message; the hold looks for it without taking it.
    const DWORD bound = testkit::Patient(120000);
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < bound) {
        MSG msg;
        if (::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            m_sawStop = true;
            break;
        }
        if (::WaitForSingleObject(m_release, 10) == WAIT_OBJECT_0)
            break;
    }
    ::SetEvent(m_left);
}

LRESULT CALLBACK WindowThreadHold::CountWindows(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND)
        ++s_windowsMade;
    return ::CallNextHookEx(NULL, code, wParam, lParam);
}
