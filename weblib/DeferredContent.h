// The content of a plugin's tab window (its panes, bars and web-browser controls) made right after
// the shell's frame has first been painted, instead of inside the frame's creation: the tab window
// itself exists at once, hidden, and nothing of its content can be seen before the frame has shown
// it. The content is made by a message the window posts to itself, so it runs as soon as the
// frame's start has painted; anything that needs the content earlier (a message other than those
// that only place the window, a show of the tab, a call from outside) completes it first, so the
// content is always there when it is used, made by the same steps in the same order.
#pragma once
#include <windows.h>

#include <atlbase.h>

class CDeferredContent
{
public:
    // The message that makes the content; one value for every plugin window of the process.
    static UINT Message()
    {
        static const UINT msg = ::RegisterWindowMessageW(L"Tolmarch.CompleteTabContent");
        return msg;
    }

    // The content may wait only for the shell's frame (a site that is the shell's main frame) while
    // that frame is not on the screen yet, as during its own creation. A window made for a frame
    // already shown (a later try after a failed creation), or by a host other than the shell, gets
    // its content at once, with its failure reported by the creation.
    static bool MayWait(bool forShellFrame, bool parentVisible)
    {
        return forShellFrame && !parentVisible;
    }

    // Set before the window is created: whether it is made for the shell's frame.
    void SetForShellFrame(bool forShellFrame)
    {
        m_forShellFrame = forShellFrame;
    }

    // Whether a message can be served by a window whose content is not made yet: the messages that
    // create, place, size or describe the window itself. Every other one needs the content first.
    static bool ServedWithoutContent(UINT msg)
    {
        switch (msg) {
        case WM_NCCREATE:
        case WM_CREATE:
        case WM_NCCALCSIZE:
        case WM_GETMINMAXINFO:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_MOVE:
        case WM_SIZE:
        case WM_STYLECHANGING:
        case WM_STYLECHANGED:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
        case WM_GETICON:
        case WM_GETFONT:
        case WM_NOTIFYFORMAT:
        case WM_QUERYUISTATE:
        case WM_UPDATEUISTATE:
        case WM_CHANGEUISTATE:
        case WM_NCDESTROY:
            return true;
        default:
            return false;
        }
    }

    // Whether a message now being served may make the content first. One sent from another thread
    // may not: its sender waits for the answer while the content's making serves this thread's
    // messages and waits for its controls, and a plugin's stop waits in turn for the threads that
    // send to it (its feed workers, its windows' threads), so both would wait for ever. Such a
    // message is served as by a window without content; the content follows from the window's own
    // queue.
    static bool MayCompleteNow()
    {
        return (::InSendMessageEx(NULL) & ISMEX_SEND) == 0;
    }

    // Called from the window's creation: true when the content waits (the message is posted).
    bool Defer(HWND hwnd)
    {
        if (hwnd == NULL || !MayWait(m_forShellFrame, ::IsWindowVisible(::GetParent(hwnd)) != FALSE))
            return false;
        m_pending = ::PostMessageW(hwnd, Message(), 0, 0) != FALSE;
        return m_pending;
    }

    bool IsPending() const
    {
        return m_pending;
    }

    // Takes the pending work once: true when the caller must make the content now. Set before the
    // content is made, so that the messages its making sends do not start it again.
    bool Take()
    {
        const bool pending = m_pending;
        m_pending = false;
        return pending;
    }

    // The shell adds the time of each tab window's creation to its plugin's boot time; the part of
    // the creation that followed the first paint is added the same way when it is done. Api is the
    // engine's interface that hands out its plugin manager, Manager the manager's.
    template <class Api, class Manager>
    static void AddToBootTime(IUnknown* engine, IUnknown* plugin, DWORD ms)
    {
        CComQIPtr<Api> spApi(engine);
        CComPtr<Manager> spManager;
        DWORD boot = 0;
        if (spApi && plugin != NULL && SUCCEEDED(spApi->GetPluginManager(&spManager)) && spManager &&
            SUCCEEDED(spManager->get_BootTime(plugin, &boot)))
            spManager->put_BootTime(plugin, boot + ms);
    }

    // Forgets the work (the window is gone).
    void Cancel()
    {
        m_pending = false;
    }

    // Keeps the window's object alive from the start of its content's making until the window's
    // final message. The making serves the thread's messages, and meanwhile the program may end
    // or the tab window go: the object's last outside reference may then be let go while one of
    // its window's messages is still being served, and that window procedure must return to a
    // live object, which it is done with only at the final message. Called as the making starts
    // (once per window; a later call keeps the first hold).
    void HoldUntilFinalMessage(IUnknown* owner)
    {
        if (m_owner != NULL || owner == NULL)
            return;
        owner->AddRef();
        m_owner = owner;
    }

    // Called from the window's OnFinalMessage, as the object's last act there: the object may be
    // gone when it returns.
    void ReleaseAtFinalMessage()
    {
        IUnknown* owner = m_owner;
        m_owner = NULL;
        if (owner != NULL)
            owner->Release();
    }

    bool IsHolding() const
    {
        return m_owner != NULL;
    }

private:
    bool m_forShellFrame = false;
    bool m_pending = false;
    IUnknown* m_owner = NULL;
};
