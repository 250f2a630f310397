// Lets the floating windows' threads make their first window, their browser control and their
// first picture one thread at a time.
//
// Every shown window of the list starts on a thread of its own at once. Under Wine, threads that
// make windows side by side meet the X11 driver's locks and its input method, whose input contexts
// are set up per thread as the first window comes: made all at once they corrupted the process
// heap, and the portal then waited on a lock for ever. Typing through an input method in a page
// stays possible: only the start is taken in turn, which costs a few tens of milliseconds a window.
#pragma once

#include <windows.h>

class CWindowStartGate
{
public:
    // Waits for the gate, answering the messages sent to the thread meanwhile; false, without it,
    // once *pStop is set (the thread is asked to end while it waits) or when the wait fails.
    static bool Enter(const volatile LONG* pStop);
    static void Leave();
    // Threads waiting in Enter now.
    static LONG Waiting();

    // Holds the gate for the scope that took it.
    class Turn
    {
    public:
        explicit Turn(const volatile LONG* pStop) : m_taken(Enter(pStop)) {}
        ~Turn() { Release(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool Taken() const { return m_taken; }
        void Release()
        {
            if (m_taken)
                Leave();
            m_taken = false;
        }

    private:
        bool m_taken;
    };
};
