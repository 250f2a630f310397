// The per-window data and the geometry of windows that snap to each other and to the work area,
// and that move as one group while a key combination is held.
#pragma once

#include <windows.h>

#include <vector>

// Edges that a snap touched.
const UINT CLING_LEFT = 1;
const UINT CLING_TOP = 2;
const UINT CLING_RIGHT = 4;
const UINT CLING_BOTTOM = 8;

class CClingWindow
{
public:
    CClingWindow();

    // Moves rc (the proposed rectangle of self) onto nearby edges of windows of self's class, or
    // else of the work area. The window snapped to, the desktop window for the work area alone, or
    // NULL; the touched edges go to edges when given.
    HWND Snap(HWND self, RECT* rc, UINT* edges, int distance);
    // Rebuilds the group: every window of self's class reachable from `from` through shared edges.
    // Without `from` the list starts empty at self and the own rectangle is taken.
    void CollectClung(HWND self, HWND from);
    // Moves every window of the group by delta in one batch, after insertAfter in the z-order.
    void MoveClung(HWND insertAfter, const SIZE* delta);
    void ClearClung() { m_clung.clear(); }
    BOOL IsClung(HWND hwnd) const;

    // The window rectangle, or the box of its region at its screen position.
    static void GetVisibleRect(HWND hwnd, RECT* rc);

    const RECT& OwnRect() const { return m_rcOwn; }
    const std::vector<HWND>& Clung() const { return m_clung; }

    // The window's own top-left corner as the group has moved it: position changes are measured from
    // it, so that a region that starts inside the window rectangle does not shift the group.
    const POINT& OwnOrigin() const { return m_ptOwn; }

protected:
    RECT m_rcOwn;
    POINT m_ptOwn;
    std::vector<HWND> m_clung;
};
