// Waits until what this thread's windows were posted so far has been handled: a marker goes to a
// message-only window of its own behind it, and messages are dispatched until the marker is in. A
// check that an action which posts its work did nothing then needs no fixed wait. Posted messages
// come before timers and painting, so this does not stand for a wait on a timer's work.
#pragma once

#include <windows.h>

#include "Patience.h"

namespace feedwait {

class PostedMarker
{
public:
    PostedMarker()
    {
        static const ATOM atom = Register();
        m_hWnd = ::CreateWindowExW(0, MAKEINTATOM(atom), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                   ::GetModuleHandleW(NULL), this);
    }
    ~PostedMarker()
    {
        if (m_hWnd != NULL)
            ::DestroyWindow(m_hWnd);
    }
    PostedMarker(const PostedMarker&) = delete;
    PostedMarker& operator=(const PostedMarker&) = delete;

    // Posts the marker and pumps until it arrives; false when it did not within the (stretched)
    // bound or a quit request came first.
    bool PumpThrough(DWORD timeoutMs = 10000)
    {
        if (m_hWnd == NULL)
            return false;
        m_arrived = false;
        if (!::PostMessageW(m_hWnd, kMarker, 0, 0))
            return false;
        const DWORD bound = testkit::Patient(timeoutMs);
        const DWORD start = ::GetTickCount();
        while (!m_arrived) {
            MSG msg;
            if (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    ::PostQuitMessage((int)msg.wParam);
                    return false;
                }
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
                continue;
            }
            const DWORD elapsed = ::GetTickCount() - start;
            if (elapsed >= bound)
                return m_arrived;
            ::MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        }
        return true;
    }

private:
    static const UINT kMarker = WM_APP + 0x3F00;

    static ATOM Register()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.lpszClassName = L"Corvana_FeedTestPostedMarker";
        return ::RegisterClassW(&wc);
    }
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == WM_NCCREATE)
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA,
                                (LONG_PTR) reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        PostedMarker* self = reinterpret_cast<PostedMarker*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (uMsg == kMarker && self != NULL) {
            self->m_arrived = true;
            return 0;
        }
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }

    HWND m_hWnd = NULL;
    bool m_arrived = false;
};

} // namespace feedwait
