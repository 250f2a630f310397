// Waiting on the window thread for something the thread's own messages bring about (a new
// control getting ready, a page arriving): the thread sleeps until a message comes, serves every
// message meanwhile, and hands a quit it takes back to the thread's own loop.
#pragma once

#include <windows.h>
#include <exdisp.h>

enum class WaitEnd
{
    Done,      // the condition held
    TimedOut,  // the time passed first
    Quit,      // the thread is asked to quit: the quit is posted again for its own loop
    AtRest,    // nothing was left to serve and what is waited for has nothing under way
};

// Serves the thread's messages until done() holds, timeoutMs pass or a quit comes. done() is
// asked before every message and must look up anything a message may have destroyed. atRest() is
// asked whenever no message is left to serve: when it holds, nothing the thread could serve would
// bring the condition about, and the wait ends at once instead of sleeping out the time.
template <class Done, class AtRest>
WaitEnd WaitServingMessages(Done done, DWORD timeoutMs, AtRest atRest)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (done())
            return WaitEnd::Done;
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= timeoutMs)
            return WaitEnd::TimedOut;
        MSG msg;
        if (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The loop that ends is the thread's, not this wait's.
                ::PostQuitMessage((int)msg.wParam);
                return WaitEnd::Quit;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            continue;
        }
        if (atRest())
            return WaitEnd::AtRest;
        ::MsgWaitForMultipleObjectsEx(0, NULL, timeoutMs - spent, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

template <class Done>
WaitEnd WaitServingMessages(Done done, DWORD timeoutMs)
{
    return WaitServingMessages(done, timeoutMs, [] { return false; });
}

// Whether a web-browser control that is not ready has nothing under way: it has started its page
// and is not busy. With every message of its thread served, such a control never gets ready (a
// system control without a page engine stays so), and a wait for it would only sleep out its time.
// Not started yet is no rest: a control may begin its page a while after it is made.
inline bool IsBrowserControlAtRest(IWebBrowser2* pBrowser)
{
    if (pBrowser == NULL)
        return true;
    READYSTATE state = READYSTATE_UNINITIALIZED;
    VARIANT_BOOL busy = VARIANT_TRUE;
    return SUCCEEDED(pBrowser->get_ReadyState(&state)) &&
           (state == READYSTATE_LOADING || state == READYSTATE_INTERACTIVE) &&
           SUCCEEDED(pBrowser->get_Busy(&busy)) && busy == VARIANT_FALSE;
}

// Whether a quit waits in the thread's queue (it stays there).
inline bool QuitPending()
{
    MSG msg;
    return ::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}
