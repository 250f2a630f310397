// A window that snaps to its siblings of the same class and to the work area while it is dragged,
// and drags the windows that touch it edge to edge while the sync-move keys are held.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include <stdlib.h>

#include "ClingWindow.h"

// Handles the move messages of a dragged window ahead of the derived class's own logic.
// WM_ENTERSIZEMOVE collects the touching windows, each WM_MOVING may pull the proposed rectangle
// onto an edge, WM_WINDOWPOSCHANGED carries the group along, and WM_EXITSIZEMOVE empties it. The
// hold state in m_sticking and m_grab lets the cursor pull a snapped window loose again.
template <class T, int t_nSnap>
class ATL_NO_VTABLE CClingWindowImpl : public CWindowImpl<T>, public CClingWindow
{
public:
    CClingWindowImpl() : m_sticking(0) { m_grab.x = m_grab.y = 0; }

    virtual BOOL IsClingEnabled() { return TRUE; }
    // Holding ALT moves the window freely.
    virtual BOOL IsSnapAllowed() { return ::GetAsyncKeyState(VK_MENU) >= 0; }
    virtual BOOL IsSyncMoveKeyDown() { return FALSE; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override
    {
        (void)hWnd;
        // Alternate message maps are left alone; only map 0 takes part.
        if (dwMsgMapID != 0 || !IsClingEnabled())
            return FALSE;
        switch (uMsg) {
        case WM_ENTERSIZEMOVE:
            m_sticking = 0;
            CollectClung(this->m_hWnd, NULL);
            return FALSE;
        case WM_MOVING:
            OnMoving((UINT)wParam, reinterpret_cast<RECT*>(lParam));
            // WM_MOVING is the one message reported as handled, because the system must take back
            // the changed rectangle. The others return FALSE so that further handlers still see
            // them.
            lResult = TRUE;
            return TRUE;
        case WM_WINDOWPOSCHANGED:
            OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
            return FALSE;
        case WM_EXITSIZEMOVE:
            ClearClung();
            return FALSE;
        default:
            return FALSE;
        }
    }

    void OnMoving(UINT, RECT* rc)
    {
        if (rc == NULL)
            return;
        const bool fWasSticking = m_sticking != 0;
        bool fReleased = false;
        POINT cursor;
        ::GetCursorPos(&cursor);
        if (IsSnapAllowed()) {
            // Taken before Snap, which overwrites rc: the cursor offset must refer to the proposed
            // place, not the snapped one.
            const POINT p = { rc->left, rc->top };
            UINT edges = 0;
            const HWND hwndTarget = Snap(this->m_hWnd, rc, &edges, t_nSnap);
            if (hwndTarget != NULL) {
                ::SetWindowPos(hwndTarget, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                const POINT c = { cursor.x - p.x, cursor.y - p.y };
                if (!fWasSticking) {
                    m_sticking = 1;
                    m_grab = c;
                } else {
                    const int ax = abs(c.x - m_grab.x);
                    const int ay = abs(c.y - m_grab.y);
                    // Drift counts only across a touched edge. With m_grab.x at 40 and a left edge
                    // touched, an offset of 65 gives 25 and releases, while 64 still holds.
                    if ((edges == 15 && ax > 24 && ay > 24) ||
                        ((edges & (CLING_LEFT | CLING_RIGHT)) && ax > 24) ||
                        ((edges & (CLING_TOP | CLING_BOTTOM)) && ay > 24)) {
                        m_sticking = 0;
                        fReleased = true;
                    }
                }
            }
        } else if (m_sticking) {
            m_sticking = 0;
            fReleased = true;
        }
        // Puts the window back under the cursor at the offset stored when the hold began, keeping
        // its size.
        if (fReleased) {
            const int cx = rc->right - rc->left;
            const int cy = rc->bottom - rc->top;
            rc->left = cursor.x - m_grab.x;
            rc->top = cursor.y - m_grab.y;
            rc->right = rc->left + cx;
            rc->bottom = rc->top + cy;
        }
    }

    void OnWindowPosChanged(const WINDOWPOS* pos)
    {
        if (pos == NULL || (pos->flags & SWP_NOMOVE))
            return;
        // With the origin at (100, 100) and a new position of (110, 95) the group moves by (10,
        // -5).
        const SIZE delta = { pos->x - m_ptOwn.x, pos->y - m_ptOwn.y };
        if (IsSyncMoveKeyDown())
            MoveClung(this->m_hWnd, &delta);
        else
            ClearClung();
    }

    BOOL IsSticking() const { return m_sticking != 0; }

protected:
    BYTE m_sticking;
    POINT m_grab;
};
