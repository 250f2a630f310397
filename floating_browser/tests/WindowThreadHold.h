// While it lives, the next floating window thread that starts is held where it starts, before its
// window is made, until a stop's message reaches its queue. The window's thread finds the hold by
// name in the program's export table: the test program exports it, shipped programs do not.
#pragma once

#include <windows.h>

#include <atomic>

class WindowThreadHold
{
public:
    WindowThreadHold();
    // A thread still held goes on, and is waited for to leave the hold.
    ~WindowThreadHold();
    WindowThreadHold(const WindowThreadHold&) = delete;
    WindowThreadHold& operator=(const WindowThreadHold&) = delete;

    // Waits (the bound stretched by the test patience) until a thread is held.
    bool WaitHeld(DWORD ms) const;
    // The held thread's id; 0 before one is held.
    DWORD ThreadId() const { return m_tid; }
    // Whether the thread went on because a stop's message came to its queue.
    bool SawStop() const { return m_sawStop; }
    // Whether the thread has left the hold.
    bool Left() const { return ::WaitForSingleObject(m_left, 0) == WAIT_OBJECT_0; }
    // Windows the held thread made after it left the hold (seen by a hook on that thread).
    int WindowsMadeAfter() const { return s_windowsMade; }

    // On the starting window thread: holds it when a hold is armed.
    static void HoldThisThread();

private:
    void Hold();
    static LRESULT CALLBACK CountWindows(int code, WPARAM wParam, LPARAM lParam);

    HANDLE m_held;
    HANDLE m_release;
    HANDLE m_left;
    std::atomic<DWORD> m_tid{ 0 };
    std::atomic<bool> m_sawStop{ false };
    static std::atomic<WindowThreadHold*> s_armed;
    static std::atomic<int> s_windowsMade;
    static HHOOK s_hook;
};
