// While one lives, every floating window thread that starts is watched from its start: the watch
// notes each floating window ("PivletBW") the thread makes, and that window's first paint (taken
// from the queue or sent by the system), and counts the windows made while another floating
// window had been made but had not yet painted. The threads find the watch through the test
// program's starting hook (WindowThreadHold.cpp).
#pragma once

#include <windows.h>

#include <atomic>
#include <set>

class WindowStartWatch
{
public:
    WindowStartWatch();
    ~WindowStartWatch();
    WindowStartWatch(const WindowStartWatch&) = delete;
    WindowStartWatch& operator=(const WindowStartWatch&) = delete;

    // Floating windows made so far, and those of them that have painted.
    int Made() const;
    int Painted() const;
    // Windows made while another was made and had not painted yet.
    int MadeWhileAnotherStarted() const;

    // On each starting window thread.
    static void WatchThisThread();

private:
    void WindowMade(HWND hwnd);
    void WindowPainting(HWND hwnd);
    static bool IsFloatingWindow(HWND hwnd);
    static LRESULT CALLBACK OnCreate(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK OnSent(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK OnTaken(int code, WPARAM wParam, LPARAM lParam);

    mutable CRITICAL_SECTION m_cs;
    std::set<HWND> m_starting;
    int m_made = 0;
    int m_painted = 0;
    int m_overlaps = 0;
    static std::atomic<WindowStartWatch*> s_armed;
};
