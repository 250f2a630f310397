/*
 * Makes top-level windows of one window class stick together edge to edge and move as a group. The
 * windows touching the dragged one, directly or through others, are gathered first into m_clung.
 * Snapping then passes over those windows and pulls the proposed rectangle to another window or to
 * the monitor's work area, and the group move shifts the gathered windows by the same distance.
 * Gathering therefore has to come before the other two steps. Edges are compared as the user sees
 * them, by the box of a window's region where it has one.
 */
#include "ClingWindow.h"

#include <algorithm>

CClingWindow::CClingWindow()
{
    ::SetRectEmpty(&m_rcOwn);
    m_ptOwn.x = m_ptOwn.y = 0;
}

void CClingWindow::GetVisibleRect(HWND hwnd, RECT* rc)
{
    ::GetWindowRect(hwnd, rc);
    HRGN hRgn = ::CreateRectRgn(0, 0, 0, 0);
    if (hRgn == NULL)
        return;
    // ERROR means the window has no region, and its plain rectangle stands, as it does for an
    // empty region. A region counts from the window's corner, so a box starting at (8, 8) in a
    // window at (100, 50) becomes (108, 58) on the screen.
    if (::GetWindowRgn(hwnd, hRgn) != ERROR) {
        RECT box;
        if (::GetRgnBox(hRgn, &box) != NULLREGION && !::IsRectEmpty(&box)) {
            ::OffsetRect(&box, rc->left, rc->top);
            *rc = box;
        }
    }
    ::DeleteObject(hRgn);
}

BOOL CClingWindow::IsClung(HWND hwnd) const
{
    return std::find(m_clung.begin(), m_clung.end(), hwnd) != m_clung.end();
}

// Call it with from as NULL: that empties the list and starts at self. The method then calls
// itself for each window it finds, so chains are followed to their end.
void CClingWindow::CollectClung(HWND self, HWND from)
{
    if (from == NULL) {
        from = self;
        m_clung.clear();
    }
    WCHAR cls[1025];
    if (::GetClassNameW(self, cls, 1025) == 0)
        return;
    RECT r;
    if (from == self) {
        GetVisibleRect(self, &m_rcOwn);
        RECT rcWindow;
        ::GetWindowRect(self, &rcWindow);
        m_ptOwn.x = rcWindow.left;
        m_ptOwn.y = rcWindow.top;
        r = m_rcOwn;
    } else {
        GetVisibleRect(from, &r);
    }
    for (HWND w = ::FindWindowExW(NULL, NULL, cls, NULL); w != NULL; w = ::FindWindowExW(NULL, w, cls, NULL)) {
        if (w == self || w == from)
            continue;
        RECT s;
        GetVisibleRect(w, &s);
        // Touching means edges that are exactly equal and share some length. With r spanning 0 to
        // 100 both ways, a window starting at (100, 50) clings, while one at (100, 100) meets only
        // the corner and does not.
        const bool fSide = s.top < r.bottom && s.bottom > r.top && (s.right == r.left || s.left == r.right);
        const bool fEnd = s.left < r.right && s.right > r.left && (s.bottom == r.top || s.top == r.bottom);
        if ((fSide || fEnd) && !IsClung(w)) {
            // Added before the recursion, so windows that touch in a ring are not visited without
            // end.
            m_clung.push_back(w);
            CollectClung(self, w);
        }
    }
}

// Shifts rc in place when an edge is within d. Returns the window it snapped to, the desktop
// window when only the work area moved it, or NULL; edges may be NULL.
HWND CClingWindow::Snap(HWND self, RECT* rc, UINT* edges, int d)
{
    UINT bits = 0;
    HWND found = NULL;
    RECT r = *rc;
    // The proposed rectangle as it will look: a region's box moves with the window.
    {
        RECT rcWindow;
        ::GetWindowRect(self, &rcWindow);
        RECT vis;
        GetVisibleRect(self, &vis);
        r.left = rc->left + (vis.left - rcWindow.left);
        r.top = rc->top + (vis.top - rcWindow.top);
        r.right = r.left + (vis.right - vis.left);
        r.bottom = r.top + (vis.bottom - vis.top);
        // Without a region the proposed rectangle is taken as it is, including a new size; the
        // sums above use the window's present size.
        if (::EqualRect(&vis, &rcWindow))
            r = *rc;
    }
    WCHAR cls[1025];
    if (::GetClassNameW(self, cls, 1025) > 0) {
        for (HWND w = ::FindWindowExW(NULL, NULL, cls, NULL); w != NULL; w = ::FindWindowExW(NULL, w, cls, NULL)) {
            if (w == self || IsClung(w))
                continue;
            RECT s;
            GetVisibleRect(w, &s);
            int dx = 0, dy = 0;
            UINT hit = 0;
            if (!(s.top >= r.bottom) && !(s.bottom <= r.top)) {
                // With d at 10, a left edge at 105 and a neighbour ending at 100, 95 < 100 < 115
                // holds and dx is -5. If the right edge is near as well, it wins.
                if (r.left - d < s.right && s.right < r.left + d) {
                    dx = s.right - r.left;
                    hit |= CLING_LEFT;
                }
                if (r.right - d < s.left && s.left < r.right + d) {
                    dx = s.left - r.right;
                    hit = (hit & ~CLING_LEFT) | CLING_RIGHT;
                }
            }
            if (!(s.left >= r.right) && !(s.right <= r.left)) {
                if (r.top - d < s.bottom && s.bottom < r.top + d) {
                    dy = s.bottom - r.top;
                    hit |= CLING_TOP;
                }
                if (r.bottom - d < s.top && s.top < r.bottom + d) {
                    dy = s.top - r.bottom;
                    hit = (hit & ~CLING_TOP) | CLING_BOTTOM;
                }
            }
            // The first window in reach ends the search, even if a later one is nearer.
            if (hit != 0) {
                bits = hit;
                ::OffsetRect(rc, dx, dy);
                found = w;
                break;
            }
        }
    }
    MONITORINFO mi = { sizeof mi };
    const HMONITOR monitor = ::MonitorFromWindow(self, MONITOR_DEFAULTTONEAREST);
    if (monitor != NULL && ::GetMonitorInfoW(monitor, &mi)) {
        const RECT& work = mi.rcWork;
        int wx = 0, wy = 0;
        // An edge already exactly on the work area sets its bit too, but with no shift it does not
        // count as a window found.
        if (!(bits & CLING_RIGHT) && work.left - d <= r.left && r.left <= work.left + d) {
            wx = work.left - r.left;
            bits |= CLING_LEFT;
        }
        if (!(bits & CLING_LEFT) && work.right - d <= r.right && r.right <= work.right + d) {
            wx = work.right - r.right;
            bits |= CLING_RIGHT;
        }
        if (!(bits & CLING_BOTTOM) && work.top - d <= r.top && r.top <= work.top + d) {
            wy = work.top - r.top;
            bits |= CLING_TOP;
        }
        if (!(bits & CLING_TOP) && work.bottom - d <= r.bottom && r.bottom <= work.bottom + d) {
            wy = work.bottom - r.bottom;
            bits |= CLING_BOTTOM;
        }
        if (wx != 0 || wy != 0) {
            ::OffsetRect(rc, wx, wy);
            if (found == NULL)
                found = ::GetDesktopWindow();
        }
    }
    if (edges != NULL)
        *edges = bits;
    return found;
}

void CClingWindow::MoveClung(HWND insertAfter, const SIZE* delta)
{
    if (delta == NULL || (delta->cx == 0 && delta->cy == 0) || m_clung.empty())
        return;
    HDWP hdwp = ::BeginDeferWindowPos((int)m_clung.size());
    if (hdwp == NULL)
        return;
    for (HWND w : m_clung) {
        if (!::IsWindow(w))
            continue;
        RECT rc;
        ::GetWindowRect(w, &rc);
        hdwp = ::DeferWindowPos(hdwp, w, insertAfter, rc.left + delta->cx, rc.top + delta->cy, 0, 0,
                                SWP_NOSIZE | SWP_NOACTIVATE);
        // A failed call has already dropped the whole batch, so it must not be ended, and the
        // stored position stays unchanged.
        if (hdwp == NULL)
            return;
    }
    ::EndDeferWindowPos(hdwp);
    ::OffsetRect(&m_rcOwn, delta->cx, delta->cy);
    // The dragged window is not moved here; only its recorded place follows.
    m_ptOwn.x += delta->cx;
    m_ptOwn.y += delta->cy;
}
