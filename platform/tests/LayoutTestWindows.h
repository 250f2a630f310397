// Helpers shared by the splitter, pane, tab view and control tests: a visible parent window that
// records the commands and notifications its children send, and mouse input given to a window as
// the messages a real click or drag produces.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atltypes.h>

#include <string>
#include <vector>

// One command or notification that reached the parent.
struct ChildMessage
{
    UINT uMsg;           // WM_COMMAND or WM_NOTIFY
    UINT_PTR idFrom;     // control identifier (WM_COMMAND: low word of wParam)
    UINT code;           // notification code (WM_COMMAND: high word of wParam)
    HWND hWndFrom;       // the sender's window (WM_COMMAND: lParam)
    POINT pt;            // TBVN_CONTEXTMENU-style records: the point after the header
};

class CNotifyLogParent : public ATL::CWindowImpl<CNotifyLogParent, ATL::CWindow, ATL::CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0>>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestNotifyLogParent")

    std::vector<ChildMessage> m_log;
    bool m_bReadPoint = false;   // the notifications carry a POINT after their NMHDR

    BEGIN_MSG_MAP(CNotifyLogParent)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()

    LRESULT OnCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        m_log.push_back(ChildMessage{ uMsg, LOWORD(wParam), HIWORD(wParam), (HWND)lParam, POINT{} });
        return 0;
    }
    LRESULT OnNotify(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled)
    {
        const NMHDR* pnmh = (const NMHDR*)lParam;
        // Custom drawing and tool-tip traffic is not what the tests look for.
        if (pnmh->code == (UINT)NM_CUSTOMDRAW || (pnmh->code >= TTN_LAST && pnmh->code <= TTN_FIRST)) {
            bHandled = FALSE;
            return 0;
        }
        POINT pt = {};
        if (m_bReadPoint)
            pt = *(const POINT*)(pnmh + 1);
        m_log.push_back(ChildMessage{ uMsg, pnmh->idFrom, pnmh->code, pnmh->hwndFrom, pt });
        return 0;
    }

    // Only the entries with this code.
    std::vector<ChildMessage> With(UINT code) const
    {
        std::vector<ChildMessage> out;
        for (const ChildMessage& m : m_log)
            if (m.code == code)
                out.push_back(m);
        return out;
    }
};

// Mouse messages at a client point of the window, as the system would post them.
inline void SendMouse(HWND hWnd, UINT uMsg, int x, int y, WPARAM keys)
{
    ::SendMessage(hWnd, uMsg, keys, MAKELPARAM(x, y));
}

inline void ClickAt(HWND hWnd, int x, int y)
{
    SendMouse(hWnd, WM_MOUSEMOVE, x, y, 0);
    SendMouse(hWnd, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    SendMouse(hWnd, WM_LBUTTONUP, x, y, 0);
}

// A window's rectangle in its parent's client coordinates.
inline CRect RectInParent(HWND hWnd)
{
    CRect rc;
    ::GetWindowRect(hWnd, &rc);
    ::MapWindowPoints(NULL, ::GetParent(hWnd), (LPPOINT)&rc, 2);
    return rc;
}
