/*
 * Hooks on each watched thread report to one armed watch: the creation hook puts a floating
 * window's handle into a set, and the first WM_PAINT seen by either message hook takes it out. The
 * hook procedures are static, so they reach the object through an atomic pointer. The watch must
 * be armed before a thread calls WatchThisThread, or that thread gets no hooks.
 */
#include "WindowStartWatch.h"

std::atomic<WindowStartWatch*> WindowStartWatch::s_armed{ nullptr };

WindowStartWatch::WindowStartWatch()
{
    ::InitializeCriticalSection(&m_cs);
    s_armed = this;
}

WindowStartWatch::~WindowStartWatch()
{
    // The hooks of the watched threads stay until those threads end, and find no watch then.
    s_armed = nullptr;
    ::DeleteCriticalSection(&m_cs);
}

int WindowStartWatch::Made() const
{
    ::EnterCriticalSection(&m_cs);
    const int n = m_made;
    ::LeaveCriticalSection(&m_cs);
    return n;
}

int WindowStartWatch::Painted() const
{
    ::EnterCriticalSection(&m_cs);
    const int n = m_painted;
    ::LeaveCriticalSection(&m_cs);
    return n;
}

int WindowStartWatch::MadeWhileAnotherStarted() const
{
    ::EnterCriticalSection(&m_cs);
    const int n = m_overlaps;
    ::LeaveCriticalSection(&m_cs);
    return n;
}

void WindowStartWatch::WatchThisThread()
{
    if (s_armed.load() == nullptr)
        return;
    // Two message hooks are needed: WH_CALLWNDPROC sees only sent messages, WH_GETMESSAGE only
    // those taken from the queue.
    const DWORD tid = ::GetCurrentThreadId();
    ::SetWindowsHookExW(WH_CBT, OnCreate, NULL, tid);
    ::SetWindowsHookExW(WH_CALLWNDPROC, OnSent, NULL, tid);
    ::SetWindowsHookExW(WH_GETMESSAGE, OnTaken, NULL, tid);
}

bool WindowStartWatch::IsFloatingWindow(HWND hwnd)
{
    // A longer name is cut to 15 characters and still cannot match; PivletBWRelay differs too.
    wchar_t cls[16] = L"";
    return ::GetClassNameW(hwnd, cls, 16) > 0 && lstrcmpW(cls, L"PivletBW") == 0;
}

void WindowStartWatch::WindowMade(HWND hwnd)
{
    ::EnterCriticalSection(&m_cs);
    // Tested before the insert, or a window would count itself. With A unpainted, making B and
    // then C adds two.
    if (!m_starting.empty())
        ++m_overlaps;
    m_starting.insert(hwnd);
    ++m_made;
    ::LeaveCriticalSection(&m_cs);
}

void WindowStartWatch::WindowPainting(HWND hwnd)
{
    ::EnterCriticalSection(&m_cs);
    // Erasing finds nothing for repaints and other windows, so no class check is needed here.
    if (m_starting.erase(hwnd) != 0)
        ++m_painted;
    ::LeaveCriticalSection(&m_cs);
}

LRESULT CALLBACK WindowStartWatch::OnCreate(int code, WPARAM wParam, LPARAM lParam)
{
    WindowStartWatch* watch = s_armed.load();
    if (code == HCBT_CREATEWND && watch != nullptr && IsFloatingWindow((HWND)wParam))
        watch->WindowMade((HWND)wParam);
    return ::CallNextHookEx(NULL, code, wParam, lParam);
}

LRESULT CALLBACK WindowStartWatch::OnSent(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* p = reinterpret_cast<const CWPSTRUCT*>(lParam);
    WindowStartWatch* watch = s_armed.load();
    if (code == HC_ACTION && watch != nullptr && p->message == WM_PAINT)
        watch->WindowPainting(p->hwnd);
    return ::CallNextHookEx(NULL, code, wParam, lParam);
}

LRESULT CALLBACK WindowStartWatch::OnTaken(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    WindowStartWatch* watch = s_armed.load();
    // A peek that leaves the message queued is not yet a paint.
    if (code == HC_ACTION && wParam == PM_REMOVE && watch != nullptr && msg->message == WM_PAINT)
        watch->WindowPainting(msg->hwnd);
    return ::CallNextHookEx(NULL, code, wParam, lParam);
}
