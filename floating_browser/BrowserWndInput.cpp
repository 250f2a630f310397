// The mouse and the keys of a floating window: moving the window by its page, hand dragging that
// scrolls the clip, cut dragging that makes a new clip, sizing borders of a window with a region,
// the page held still while the left or top border moves, the wheel zoom, and the context menu
// with its commands. Everything here runs on the window's own thread.
#include "BrowserWnd.h"

#include <algorithm>

#include <windowsx.h>
#include <docobj.h>
#include <mshtmcid.h>
#include <shlguid.h>

#include "DocumentGeometry.h"
#include "Helpers.h"
#include "PivletHelpers.h"
#include "resource.h"

namespace {

// Asks for the key's state at this moment rather than at the time of the message being handled;
// the high bit means the key is down.
bool KeyDown(int vk)
{
    return (::GetAsyncKeyState(vk) & 0x8000) != 0;
}

// Relies on the order of the hit-test codes: HTLEFT to HTBOTTOMRIGHT, 10 to 17, are the sides and
// corners, and HTBORDER follows as 18.
bool IsSizingHit(WPARAM hit)
{
    return hit >= HTLEFT && hit <= HTBORDER;
}

// A copy of the region moved by (dx, dy) does not hold the point: the point is that near an edge.
bool LeavesShiftedRegion(HRGN hRgn, POINT pt, int dx, int dy)
{
    return !::PtInRegion(hRgn, pt.x - dx, pt.y - dy);
}

} // namespace

// ---- snapping as the plugin allows it

BOOL CBrowserWnd::IsClingEnabled()
{
    // The shared pointer is copied under the lock and read after it, so the record stays alive
    // even if the window lets go of it meanwhile. The functions below use the same pattern.
    std::shared_ptr<CPivletShared> spShared;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (!m_spPivlet)
            return FALSE;
        spShared = m_spShared;
    }
    return spShared && spShared->clingWindowAvail.load();
}

BOOL CBrowserWnd::IsSyncMoveKeyDown()
{
    std::shared_ptr<CPivletShared> spShared;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (!m_spPivlet)
            return FALSE;
        spShared = m_spShared;
    }
    if (!spShared)
        return FALSE;
    // Each set bit demands its key: 1 is SHIFT, 2 is CTRL, 4 is ALT. A mask of 3 needs SHIFT and
    // CTRL together, and further keys held do no harm. A mask of 0 demands nothing and gives TRUE,
    // which is why the drag modes test their own bit before asking.
    const unsigned short mask = spShared->clingSyncMoveKey.load();
    if ((mask & 1) && !KeyDown(VK_SHIFT))
        return FALSE;
    if ((mask & 2) && !KeyDown(VK_CONTROL))
        return FALSE;
    if ((mask & 4) && !KeyDown(VK_MENU))
        return FALSE;
    return TRUE;
}

// ---- drag modes

BOOL CBrowserWnd::IsScrollDragMode()
{
    // The right to change the scroll position comes first, whichever way the mode is reached:
    // through the menu option or by holding CTRL. The keyboard is read on each call, so the answer
    // can change in the middle of a drag.
    if (!IsClipCapable() || GetPropertyFlag(BWPROPF_SCROLLPOS) != TRUE)
        return FALSE;
    if (GetOption(BWOPT_HANDMODE) == 1)
        return TRUE;
    if (!KeyDown(VK_CONTROL))
        return FALSE;
    std::shared_ptr<CPivletShared> spShared;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (!m_spPivlet)
            return FALSE;
        spShared = m_spShared;
    }
    // CTRL that belongs to the group-move keys moves the group, not the page.
    if (spShared && (spShared->clingSyncMoveKey.load() & 2) && IsSyncMoveKeyDown())
        return FALSE;
    return TRUE;
}

BOOL CBrowserWnd::IsTrimDragMode()
{
    // Cutting changes both the clip's position and the window's size, so it needs both rights.
    // Callers ask IsScrollDragMode first; when both modes would apply, hand dragging wins.
    if (GetPropertyFlag(BWPROPF_SCROLLPOS) != TRUE || GetPropertyFlag(BWPROPF_SIZE) != TRUE)
        return FALSE;
    if (GetOption(BWOPT_TRIMMODE) == 1)
        return TRUE;
    if (!KeyDown(VK_SHIFT))
        return FALSE;
    std::shared_ptr<CPivletShared> spShared;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (!m_spPivlet)
            return FALSE;
        spShared = m_spShared;
    }
    if (spShared && (spShared->clingSyncMoveKey.load() & 1) && IsSyncMoveKeyDown())
        return FALSE;
    return TRUE;
}

void CBrowserWnd::DrawCutRectangle(BOOL fErase)
{
    // Drawing and erasing both stop once cut mode has ended. A caller that switches the mode off
    // must erase the frame before doing so, or it stays on the screen.
    if (!IsTrimDragMode())
        return;
    POINT a = m_ptPress;
    POINT b = m_ptCut;
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    // The corners may have been dragged in either direction, hence min and max. The added 1 makes
    // up for the exclusive right and bottom edges: from (10, 10) to (50, 30) the rectangle is 10,
    // 10, 51, 31 and includes the last pixel.
    RECT rc = { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1 };
    HRGN hOuter = ::CreateRectRgnIndirect(&rc);
    HRGN hInner = ::CreateRectRgn(rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1);
    if (hOuter != NULL && hInner != NULL) {
        ::CombineRgn(hOuter, hOuter, hInner, RGN_DIFF);
        // Erasing repaints only the one-pixel frame left by the region difference, child windows
        // included. RDW_UPDATENOW finishes it before the call returns, so a late repaint cannot
        // wipe out the next frame drawn.
        if (fErase) {
            ::RedrawWindow(m_hWnd, NULL, hOuter, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
        } else {
            HDC hdc = ::GetDC(m_hWnd);
            if (hdc != NULL) {
                ::FillRgn(hdc, hOuter, ::GetSysColorBrush(COLOR_HIGHLIGHT));
                ::ReleaseDC(m_hWnd, hdc);
            }
        }
    }
    if (hOuter != NULL)
        ::DeleteObject(hOuter);
    if (hInner != NULL)
        ::DeleteObject(hInner);
}

// ---- cursor

LRESULT CBrowserWnd::OnSetCursor(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    const HWND child = ::ChildWindowFromPointEx(m_hWnd, pt, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
    const HWND host = m_host.m_hWnd;
    // Only the window itself and the browser host with its descendants get the drag cursors; over
    // other children, as over the borders, the default handling decides.
    const bool fOurs = child == m_hWnd || (host != NULL && (child == host || ::IsChild(host, child)));
    if (!fOurs || LOWORD(lParam) != HTCLIENT) {
        bHandled = FALSE;
        return 0;
    }
    if (IsScrollDragMode()) {
        ::SetCursor((m_pressed || HIWORD(lParam) == WM_LBUTTONDOWN) ? m_hcurClosedHand : m_hcurOpenHand);
        return TRUE;
    }
    if (IsTrimDragMode()) {
        ::SetCursor(::LoadCursorW(NULL, IDC_CROSS));
        return TRUE;
    }
    bHandled = FALSE;
    return 0;
}

// The message sent here carries HTCLIENT because OnSetCursor leaves other hit codes to the
// default, and WM_MOUSEMOVE so that it does not look like a press.
LRESULT CBrowserWnd::OnKeyChange(UINT, WPARAM, LPARAM, BOOL&)
{
    // The cursor follows CTRL and SHIFT at once.
    SendMessage(WM_SETCURSOR, (WPARAM)m_hWnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return 0;
}

// ---- left button

LRESULT CBrowserWnd::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&)
{
    ::GetCursorPos(&m_ptPress);
    m_borderSizing = 0;
    const BOOL fHand = IsScrollDragMode();
    const BOOL fTrim = !fHand && IsTrimDragMode();
    // With no drag mode in force the page acts as a title bar: the system command starts the
    // ordinary window move. The capture is released first so that the system's move loop can take
    // the mouse. m_pressed stays 0, so the handlers below pass their messages on.
    if (!fHand && !fTrim) {
        ::ReleaseCapture();
        SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        return 0;
    }
    m_pressed = 1;
    // A hand drag remembers where the page stood at the press. OnMouseMove adds the whole distance
    // since then, not the last step, so rounding errors do not pile up.
    if (fHand)
        GetRelativeOrigin(0, 0, &m_ptDragStart);
    else
        m_ptCut = m_ptPress;
    SetCapture();
    return 0;
}

LRESULT CBrowserWnd::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!m_pressed) {
        bHandled = FALSE;
        return 0;
    }
    POINT pt;
    ::GetCursorPos(&pt);
    if (IsScrollDragMode()) {
        short zoom;
        {
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            // The fallback to 100 keeps the divisions below from dividing by zero. Screen distance
            // becomes page distance: at zoom 200, moving the pointer by 50 pixels moves the page
            // by 25 units.
            zoom = m_zoom > 0 ? m_zoom : 100;
        }
        const int dx = (pt.x - m_ptPress.x) * 100 / zoom;
        const int dy = (pt.y - m_ptPress.y) * 100 / zoom;
        // The page follows the hand that holds it.
        ScrollPageTo(m_ptDragStart.x + dx, m_ptDragStart.y + dy, FALSE);
    } else if (IsTrimDragMode()) {
        // The old frame is computed from m_ptCut, so it has to be erased before that point moves
        // on.
        DrawCutRectangle(TRUE);
        m_ptCut = pt;
        DrawCutRectangle(FALSE);
    }
    return 0;
}

LRESULT CBrowserWnd::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Without a press accepted by OnLButtonDown there is nothing to finish, and the message goes
    // on to the default handling.
    if (!m_pressed) {
        bHandled = FALSE;
        return 0;
    }
    const BOOL fHand = IsScrollDragMode();
    const BOOL fTrim = !fHand && IsTrimDragMode();
    m_pressed = 0;
    ::ReleaseCapture();
    if (fHand) {
        POINT origin;
        if (GetRelativeOrigin(0, 0, &origin)) {
            // The page origin is the negative of the scroll position: an origin of (-30, -120) is
            // stored as (30, 120). If the origin cannot be read, the stored position stays as it
            // was.
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            m_scrollPos.x = -origin.x;
            m_scrollPos.y = -origin.y;
        }
        SetScrollIntoTagTree(CComBSTR(L""), VARIANT_FALSE);
    } else if (fTrim) {
        // The pressed flag is off: the rectangle is drawn and erased while cutting is still in force.
        RECT rc = { std::min(m_ptPress.x, m_ptCut.x), std::min(m_ptPress.y, m_ptCut.y),
                    std::max(m_ptPress.x, m_ptCut.x), std::max(m_ptPress.y, m_ptCut.y) };
        // A cut counts as a slip of the mouse only if both sides are below 40 pixels: 39 by 39 is
        // dropped, 10 by 60 is carried out. The frame is still erased before leaving.
        if (rc.right - rc.left < 40 && rc.bottom - rc.top < 40) {
            DrawCutRectangle(TRUE);
            return 0;
        }
        ::MapWindowPoints(NULL, m_hWnd, (POINT*)&rc, 2);
        POINT corner = { rc.left, rc.top };
        CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
        short zoom;
        POINT scroll;
        {
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            zoom = m_zoom > 0 ? m_zoom : 100;
            scroll = m_scrollPos;
        }
        // Outside standards mode the corner is converted from screen pixels to unzoomed units: at
        // zoom 200 a corner at x 80 becomes 40. In standards mode it is used as it is. A missing
        // document is treated like the first case.
        if (!(spDoc && IsStandardsMode(spDoc) == 1)) {
            corner.x = corner.x * 100 / zoom;
            corner.y = corner.y * 100 / zoom;
        }
        // The corner is relative to what the window shows now, so the current scroll position is
        // added to get a position in the page.
        const POINT origin = { corner.x + scroll.x, corner.y + scroll.y };
        SetScrollIntoTagTree(CComBSTR(L""), VARIANT_FALSE);
        put_ScrollPos(origin);
        ::InflateRect(&rc, ::GetSystemMetrics(SM_CXFIXEDFRAME), ::GetSystemMetrics(SM_CYFIXEDFRAME));
        ::MapWindowPoints(m_hWnd, NULL, (POINT*)&rc, 2);
        DrawCutRectangle(TRUE);
        SetWindowPos(NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
        // Cut mode chosen from the menu serves for one cut. The test matters for a cut made with
        // SHIFT: the option is 0 then, and toggling would switch it on.
        if (GetOption(BWOPT_TRIMMODE) == 1)
            ToggleCutMode();
    }
    return 0;
}

LRESULT CBrowserWnd::OnRButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_pressed) {
        // The right button cancels a drag in progress. The message is still passed on, so the
        // usual handling of the right button follows.
        const BOOL fTrim = !IsScrollDragMode() && IsTrimDragMode();
        m_pressed = 0;
        ::ReleaseCapture();
        if (fTrim)
            DrawCutRectangle(TRUE);
    }
    bHandled = FALSE;
    return 0;
}

// ---- borders

LRESULT CBrowserWnd::OnNcMouseMove(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // GetAsyncKeyState reports the physical buttons, so with swapped buttons the primary one is
    // VK_RBUTTON. Recomputing on each move also clears a flag left over from a sizing whose button
    // release never arrived here.
    m_borderSizing = (IsSizingHit(wParam) && KeyDown(::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON)) ? 1 : 0;
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnNcLButtonDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // This flag is what lets OnWindowPosChanging tell a dragged border from a plain move of the
    // window; without it, moving the window would scroll the clip.
    m_borderSizing = IsSizingHit(wParam) ? 1 : 0;
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnNcLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    m_borderSizing = 0;
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnWindowPosChanging(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    const WINDOWPOS* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (pos == NULL || (pos->flags & SWP_NOMOVE) || !m_borderSizing || m_host.m_hWnd == NULL ||
        GetPropertyFlag(BWPROPF_SCROLLPOS) != TRUE)
        return 0;
    RECT rc;
    GetWindowRect(&rc);
    // Dragging the left border from 100 to 90 gives dx 10: the scroll position falls by 10, from
    // 50 to 40 say, and the control moves 10 to the right inside the window. Its place on the
    // screen is unchanged. Dragging the right or bottom border leaves both differences at 0.
    const int dx = rc.left - pos->x;
    const int dy = rc.top - pos->y;
    if (dx == 0 && dy == 0)
        return 0;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_scrollPos.x -= dx;
        m_scrollPos.y -= dy;
    }
    // The page keeps its place on the screen: the control moves the other way inside the window.
    RECT rcHost;
    m_host.GetWindowRect(&rcHost);
    ::MapWindowPoints(NULL, m_hWnd, (POINT*)&rcHost, 2);
    m_host.SetWindowPos(NULL, rcHost.left + dx, rcHost.top + dy, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    // The control was moved with SWP_NOREDRAW, so the window has to be marked for repainting here.
    Invalidate();
    return 0;
}

// Gives -1 for a point outside the window's region, 0 when there is no usable region or the point
// is away from its edges, and otherwise a combination of CLING_ flags. Callers must test for -1
// before looking at single bits, since in -1 all of them are set.
int CBrowserWnd::RegionEdgesAt(POINT pt)
{
    HRGN hRgn = ::CreateRectRgn(0, 0, 0, 0);
    if (hRgn == NULL)
        return 0;
    int edges = 0;
    const int type = ::GetWindowRgn(m_hWnd, hRgn);
    RECT box;
    if (type != ERROR && type != NULLREGION && ::GetRgnBox(hRgn, &box) != NULLREGION && !::IsRectEmpty(&box)) {
        RECT rcWindow;
        GetWindowRect(&rcWindow);
        // Window regions are measured from the window's top-left corner, so the screen point is
        // converted before any test.
        pt.x -= rcWindow.left;
        pt.y -= rcWindow.top;
        if (!::PtInRegion(hRgn, pt.x, pt.y)) {
            edges = -1;
        } else {
            const int fx = ::GetSystemMetrics(SM_CXFRAME);
            const int fy = ::GetSystemMetrics(SM_CYFRAME);
            // The margin is twice the frame width. With a frame of 4, a point 5 pixels inside a
            // straight left edge at 0 is tested at 5 - 8 = -3, outside the region, and counts as
            // left. Shifting the region rather than its box makes this work for slanted or round
            // edges too.
            if (LeavesShiftedRegion(hRgn, pt, 2 * fx, 0))
                edges |= CLING_LEFT;
            if (LeavesShiftedRegion(hRgn, pt, -2 * fx, 0))
                edges |= CLING_RIGHT;
            if (LeavesShiftedRegion(hRgn, pt, 0, 2 * fy))
                edges |= CLING_TOP;
            if (LeavesShiftedRegion(hRgn, pt, 0, -2 * fy))
                edges |= CLING_BOTTOM;
        }
    }
    ::DeleteObject(hRgn);
    return edges;
}

LRESULT CBrowserWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // Without the right to size, the whole window answers as client area, so its borders offer no
    // sizing.
    if (GetPropertyFlag(BWPROPF_SIZE) != TRUE)
        return HTCLIENT;
    const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    const int edges = RegionEdgesAt(pt);
    if (edges == -1)
        return HTNOWHERE;
    const bool l = (edges & CLING_LEFT) != 0, r = (edges & CLING_RIGHT) != 0;
    const bool t = (edges & CLING_TOP) != 0, b = (edges & CLING_BOTTOM) != 0;
    // Corners are tested before single sides, which would otherwise hide them. Where the region is
    // so small that all four edges are near, the answer is the grow box rather than an arbitrary
    // corner.
    if (l && t)
        return (r && b) ? HTGROWBOX : HTTOPLEFT;
    if (l && b)
        return HTBOTTOMLEFT;
    if (r && t)
        return HTTOPRIGHT;
    if (r && b)
        return HTBOTTOMRIGHT;
    if (l)
        return HTLEFT;
    if (r)
        return HTRIGHT;
    if (t)
        return HTTOP;
    if (b)
        return HTBOTTOM;
    // Away from region edges, or with no region at all, the default handling finds the borders.
    bHandled = FALSE;
    return 0;
}

// ---- wheel

LRESULT CBrowserWnd::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // The high word is signed: -240 gives -2 notches, and 60 gives 0, which is passed on. The low
    // word must equal MK_CONTROL, so CTRL together with SHIFT or a mouse button does not zoom.
    const int notches = (short)HIWORD(wParam) / WHEEL_DELTA;
    if (LOWORD(wParam) != MK_CONTROL || notches == 0) {
        bHandled = FALSE;
        return 0;
    }
    short zoom;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        zoom = m_zoom;
    }
    // Each notch changes the zoom by one, while the menu's zoom commands go in steps of ten.
    put_Zoom((short)(zoom + notches));
    return 0;
}

// ---- the context menu

LRESULT CBrowserWnd::OnContextMenu(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    NMSHOWCONTEXTMENU nm = {};
    nm.hdr.hwndFrom = (HWND)wParam;
    nm.hdr.idFrom = 0x2000;
    nm.hdr.code = UHN_SHOWCONTEXTMENU;
    nm.dwID = CONTEXT_MENU_UNKNOWN;
    // The coordinates are taken as signed values, since a monitor left of or above the primary one
    // has negative positions. They travel as DWORD in the structure and are cast back to LONG
    // where they are used.
    nm.x = (DWORD)(LONG)GET_X_LPARAM(lParam);
    nm.y = (DWORD)(LONG)GET_Y_LPARAM(lParam);
    return ShowBrowserContextMenu(&nm);
}

namespace {

// Searches one level only. GetMenuItemID gives -1 for an item that opens a submenu, so popups are
// not found by this; PopupPositionOf identifies them by an item they contain.
int PositionOf(HMENU hMenu, UINT id)
{
    const int n = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i)
        if (::GetMenuItemID(hMenu, i) == id)
            return i;
    return -1;
}

// The position of the popup that holds the item.
int PopupPositionOf(HMENU hMenu, UINT id)
{
    const int n = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        const HMENU hSub = ::GetSubMenu(hMenu, i);
        if (hSub != NULL && PositionOf(hSub, id) >= 0)
            return i;
    }
    return -1;
}

// Removes the item and, when one follows it, the separator after it.
void RemoveWithSeparator(HMENU hMenu, int pos)
{
    if (pos < 0)
        return;
    MENUITEMINFOW mii = { sizeof mii };
    mii.fMask = MIIM_FTYPE;
    // The following separator goes first: deleting the item itself would shift the separator into
    // its position.
    if (::GetMenuItemInfoW(hMenu, pos + 1, TRUE, &mii) && (mii.fType & MFT_SEPARATOR))
        ::DeleteMenu(hMenu, pos + 1, MF_BYPOSITION);
    ::DeleteMenu(hMenu, pos, MF_BYPOSITION);
}

// Replaces the whole state rather than adding to it: MFS_CHECKED alone also enables the item, and
// MFS_GRAYED alone removes a check mark. Callers that need both must combine them.
void SetState(HMENU hMenu, UINT id, UINT state, BOOL fByPosition = FALSE)
{
    MENUITEMINFOW mii = { sizeof mii };
    mii.fMask = MIIM_STATE;
    mii.fState = state;
    ::SetMenuItemInfoW(hMenu, id, fByPosition, &mii);
}

void SetText(HMENU hMenu, UINT id, LPCWSTR pszText)
{
    MENUITEMINFOW mii = { sizeof mii };
    mii.fMask = MIIM_STRING;
    mii.dwTypeData = const_cast<LPWSTR>(pszText);
    ::SetMenuItemInfoW(hMenu, id, FALSE, &mii);
}

void CopyInto(HMENU hSource, UINT idSource, HMENU hTarget, UINT idTarget)
{
    // The target is looked up by its ID each time, because earlier deletions may have moved it. If
    // it has already been removed from the menu, nothing is copied.
    const int pos = PositionOf(hTarget, idTarget);
    if (hSource != NULL && pos >= 0)
        CopyMenuItem(hSource, idSource, FALSE, hTarget, pos, TRUE);
}

// Counts as editable: a TEXTAREA, or an INPUT of type text, file or password, compared without
// regard to case. Buttons and check boxes are INPUT elements too, which is why the type has to be
// read.
bool IsEditableElement(IDispatch* pElement)
{
    CComQIPtr<IHTMLElement> spElement(pElement);
    if (!spElement)
        return false;
    CComBSTR tag;
    spElement->get_tagName(&tag);
    if (tag.m_str != NULL && lstrcmpiW(tag, L"TEXTAREA") == 0)
        return true;
    if (tag.m_str == NULL || lstrcmpiW(tag, L"INPUT") != 0)
        return false;
    CComQIPtr<IHTMLInputElement> spInput(pElement);
    CComBSTR type;
    if (spInput)
        spInput->get_type(&type);
    return type.m_str != NULL &&
           (lstrcmpiW(type, L"TEXT") == 0 || lstrcmpiW(type, L"FILE") == 0 || lstrcmpiW(type, L"PASSWORD") == 0);
}

// Tries the resource instance first and then the module itself, so a menu absent from separate
// language resources is still found. The caller owns the returned menu and must destroy it.
HMENU LoadModuleMenu(UINT id)
{
    HMENU hMenu = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(id));
    if (hMenu == NULL)
        hMenu = ::LoadMenuW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(id));
    return hMenu;
}

CString LoadModuleString(UINT id)
{
    CString str;
    if (!str.LoadString(_AtlBaseModule.GetResourceInstance(), id))
        str.LoadString(_AtlBaseModule.GetModuleInstance(), id);
    return str;
}

} // namespace

LRESULT CBrowserWnd::ShowBrowserContextMenu(const NMSHOWCONTEXTMENU* pnm)
{
    if (pnm == NULL)
        return 0;
    HMENU hMenuRes = LoadModuleMenu(IDR_BROWSERCONTEXTMENU);
    if (hMenuRes == NULL)
        return 0;
    // The popup belongs to hMenuRes, so destroying hMenuRes at the end also frees hMenu and the
    // submenus attached to it.
    HMENU hMenu = ::GetSubMenu(hMenuRes, 0);
    if (hMenu == NULL) {
        ::DestroyMenu(hMenuRes);
        return 0;
    }
    const bool fScroll = GetPropertyFlag(BWPROPF_SCROLLPOS) == TRUE;
    const bool fSize = GetPropertyFlag(BWPROPF_SIZE) == TRUE;
    const bool fURL = GetPropertyFlag(BWPROPF_URL) == TRUE;
    const bool fZoom = GetPropertyFlag(BWPROPF_ZOOM) == TRUE;
    const bool fGray = GetPropertyFlag(BWPROPF_GRAYSCALE) == TRUE;
    const bool fAll = GetPropertyFlag(BWPROPF_ALL) == TRUE;
    CString strTagTree;
    short zoom;
    BYTE alpha;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // Assigning from the raw characters makes a separate copy, so the local string shares no
        // buffer with the member once the lock is gone.
        strTagTree = m_strScrollIntoTagTree.GetString();
        zoom = m_zoom;
        alpha = m_layeredWindowAlpha;
    }

    // Anchor commands.
    if (!fScroll) {
        ::DeleteMenu(hMenu, ID_BW_CLEARCLIPANCHOR, MF_BYCOMMAND);
        RemoveWithSeparator(hMenu, PositionOf(hMenu, ID_BW_MOVECLIPTOPOINT));
    } else if (strTagTree.IsEmpty()) {
        SetState(hMenu, ID_BW_CLEARCLIPANCHOR, MFS_GRAYED);
    }

    // The placeholders take the system browser's own texts, or ours when its menu is missing.
    HMENU hBrowserMenu = NULL;
    // Only the system's own copy, as resources: a file of that name elsewhere is never read.
    HMODULE hShdoclc = NULL;
    WCHAR szPath[MAX_PATH + 16];
    const UINT cch = ::GetSystemDirectoryW(szPath, MAX_PATH);
    // On a short buffer GetSystemDirectoryW returns the size it needs, so a value of MAX_PATH or
    // more means no path was written. The 16 spare characters of szPath leave room for the file
    // name appended here.
    if (cch > 0 && cch < MAX_PATH) {
        lstrcatW(szPath, L"\\SHDOCLC.DLL");
        hShdoclc = ::LoadLibraryExW(szPath, NULL, LOAD_LIBRARY_AS_DATAFILE);
    }
    if (hShdoclc != NULL)
        hBrowserMenu = ::LoadMenuW(hShdoclc, MAKEINTRESOURCEW(24641));
    if (hBrowserMenu == NULL)
        hBrowserMenu = LoadModuleMenu(IDR_BROWSERFALLBACKMENU);
    if (hBrowserMenu != NULL) {
        const HMENU hNavigation = ::GetSubMenu(hBrowserMenu, 0);
        const HMENU hEdit = ::GetSubMenu(hBrowserMenu, 2);
        CopyInto(hNavigation, 2292, hMenu, ID_BW_ENCODE);
        CopyInto(hNavigation, 6042, hMenu, ID_BW_REFRESH);
        CopyInto(hNavigation, 2282, hMenu, 2282);
        CopyInto(hNavigation, 2283, hMenu, 2283);
        static const UINT kEdit[] = { IDM_CUT, IDM_COPY, IDM_PASTE, IDM_DELETE, IDM_SELECTALL };
        for (UINT id : kEdit)
            CopyInto(hEdit, id, hMenu, id);
        ::DestroyMenu(hBrowserMenu);
    }
    if (hShdoclc != NULL)
        ::FreeLibrary(hShdoclc);

    // The character sets, as the control offers them.
    if (HMENU hCharset = GetCharsetMenu()) {
        // On success the character set popup belongs to hMenu and goes down with it; only on
        // failure must it be destroyed here. This has to follow the copying above, because a
        // copied item may be the one that is looked up.
        MENUITEMINFOW mii = { sizeof mii };
        mii.fMask = MIIM_SUBMENU;
        mii.hSubMenu = hCharset;
        if (!::SetMenuItemInfoW(hMenu, 2292, FALSE, &mii))
            ::DestroyMenu(hCharset);
    }

    // Edit commands.
    static const UINT kEdit[] = { IDM_CUT, IDM_COPY, IDM_PASTE, IDM_DELETE, IDM_SELECTALL };
    for (UINT id : kEdit)
        SetState(hMenu, id, MFS_GRAYED);
    // All edit items start out grayed and are enabled one by one. With bit value 2 and an element,
    // only an editable one enables anything: bit value 4 adds cut, copy and delete, and text on
    // the clipboard adds paste. Bit value 4 without that allows just copying, and with neither the
    // items are removed.
    if ((pnm->dwID & 2) && pnm->pdispReserved != NULL) {
        if (IsEditableElement(pnm->pdispReserved)) {
            if (pnm->dwID & 4) {
                SetState(hMenu, IDM_CUT, MFS_ENABLED);
                SetState(hMenu, IDM_COPY, MFS_ENABLED);
                SetState(hMenu, IDM_DELETE, MFS_ENABLED);
            }
            if (::IsClipboardFormatAvailable(CF_TEXT))
                SetState(hMenu, IDM_PASTE, MFS_ENABLED);
            SetState(hMenu, IDM_SELECTALL, MFS_ENABLED);
        }
    } else if (pnm->dwID & 4) {
        SetState(hMenu, IDM_COPY, MFS_ENABLED);
    } else {
        for (UINT id : kEdit) {
            // Select All is removed together with the separator after it, so that the emptied
            // group leaves no stray line in the menu.
            if (id == IDM_SELECTALL)
                RemoveWithSeparator(hMenu, PositionOf(hMenu, id));
            else
                ::DeleteMenu(hMenu, id, MF_BYCOMMAND);
        }
    }

    // Back and forward.
    if (GetOption(BWOPT_INTERNALOPEN) == 1 && fURL) {
        SetState(hMenu, 2282, CanGoBack() ? MFS_ENABLED : MFS_GRAYED);
        SetState(hMenu, 2283, CanGoForward() ? MFS_ENABLED : MFS_GRAYED);
    } else {
        ::DeleteMenu(hMenu, 2282, MF_BYCOMMAND);
        ::DeleteMenu(hMenu, 2283, MF_BYCOMMAND);
    }

    if (!(fURL && fSize && fScroll && fZoom))
        ::DeleteMenu(hMenu, ID_BW_OPENINBROWSER, MF_BYCOMMAND);

    // Zoom.
    const int zoomPos = PopupPositionOf(hMenu, ID_BW_ZOOMNOW);
    if (!(fZoom && fSize)) {
        ::DeleteMenu(hMenu, zoomPos, MF_BYPOSITION);
    } else if (!m_spBrowser || !HasStyleZoom(m_spBrowser)) {
        SetState(hMenu, zoomPos, MFS_GRAYED, TRUE);
    } else {
        CString str;
        str.Format(LoadModuleString(IDS_ZOOM_NOW), (int)zoom);
        SetText(::GetSubMenu(hMenu, zoomPos), ID_BW_ZOOMNOW, str);
    }

    // Opacity.
    const bool fLayered = IsLayeredWindowApiAvailable() != FALSE;
    // Looked up only at this point: if the zoom popup was deleted above, the items after it have
    // moved up by one.
    const int opacityPos = PopupPositionOf(hMenu, ID_BW_OPACITYNOW);
    if (!fLayered) {
        SetState(hMenu, opacityPos, MFS_GRAYED, TRUE);
    } else {
        CString str;
        // Turns the alpha of 0 to 255 into a percentage, rounded down: 255 shows 100 and 128 shows
        // 50.
        str.Format(LoadModuleString(IDS_OPACITY_NOW), alpha * 100 / 255);
        SetText(::GetSubMenu(hMenu, opacityPos), ID_BW_OPACITYNOW, str);
    }

    if (!fScroll)
        ::DeleteMenu(hMenu, ID_BW_HANDMODE, MF_BYCOMMAND);
    else
        SetState(hMenu, ID_BW_HANDMODE,
                 (IsClipCapable() ? MFS_ENABLED : MFS_GRAYED) | (GetOption(BWOPT_HANDMODE) == 1 ? MFS_CHECKED : 0));
    if (!(fScroll && fSize))
        ::DeleteMenu(hMenu, ID_BW_CUTMODE, MF_BYCOMMAND);
    else if (GetOption(BWOPT_TRIMMODE) == 1)
        SetState(hMenu, ID_BW_CUTMODE, MFS_CHECKED);
    if (!fGray)
        ::DeleteMenu(hMenu, ID_BW_GRAYSCALE, MF_BYCOMMAND);
    else if (GetOption(BWOPT_GRAYSCALE) == 1)
        SetState(hMenu, ID_BW_GRAYSCALE, MFS_CHECKED);
    if (GetOption(BWOPT_WNDTOPMOST) == 1)
        SetState(hMenu, ID_BW_TOPMOST, MFS_CHECKED);
    // A fully opaque window shows the click-through command grayed. Otherwise the check mark
    // stands for the window's own option or the plugin-wide flag, so it can appear although this
    // window's option is off.
    if (!fLayered)
        ::DeleteMenu(hMenu, ID_BW_THROUGH, MF_BYCOMMAND);
    else if (alpha == 255)
        SetState(hMenu, ID_BW_THROUGH, MFS_GRAYED);
    else if (GetOption(BWOPT_THROUGH) == 1 || Shared()->browserThrough.load())
        SetState(hMenu, ID_BW_THROUGH, MFS_CHECKED);
    if (!fAll)
        ::DeleteMenu(hMenu, ID_ITEM_PROPERTY, MF_BYCOMMAND);

    // The marker: its bottom-left corner at the clicked point, or at the element that begins there.
    if (fScroll && m_marker.m_hWnd != NULL) {
        POINT pt = { (LONG)pnm->x, (LONG)pnm->y };
        ::ScreenToClient(m_hWnd, &pt);
        CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
        if (spDoc)
            pt = GetElementOriginAt(spDoc, pt);
        m_marker.SetWindowPos(HWND_TOP, pt.x, pt.y - 10, 10, 10, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }

    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN, (LONG)pnm->x, (LONG)pnm->y, 0, m_hWnd, NULL);
    ::DestroyMenu(hMenuRes);
    // TrackPopupMenu returns only after the menu has closed, so the marker stays visible while the
    // user chooses.
    if (m_marker.m_hWnd != NULL)
        m_marker.ShowWindow(SW_HIDE);
    return 0;
}

// ---- commands of the menu

BOOL CBrowserWnd::OnMenuCommand(UINT nId)
{
    // TRUE tells the caller that the command was handled here. The zoom and opacity commands are
    // whole ranges of IDs whose offset carries the value, so new IDs must stay out of those
    // ranges.
    switch (nId) {
    case ID_BW_HOME: GoHome(); return TRUE;
    case ID_BW_MOVECLIPTOPOINT: MoveClipToPoint(); return TRUE;
    case ID_BW_CLEARCLIPANCHOR: ClearClipAnchor(); return TRUE;
    case ID_BW_HANDMODE: ToggleHandMode(); return TRUE;
    case ID_BW_CUTMODE: ToggleCutMode(); return TRUE;
    case ID_BW_TOPMOST: ToggleTopMost(); return TRUE;
    case ID_ITEM_PROPERTY: ShowPropertyCommand(); return TRUE;
    case ID_BW_THROUGH: ToggleThrough(); return TRUE;
    case ID_BW_ZOOMIN: ZoomIn(); return TRUE;
    case ID_BW_ZOOMOUT: ZoomOut(); return TRUE;
    case ID_BW_SNAPSHOT: OnSnapshot(); return TRUE;
    case ID_BW_GRAYSCALE: ToggleGrayscale(); return TRUE;
    case ID_BW_SAVEVISIBLE: SaveVisibleCommand(); return TRUE;
    case ID_BW_SAVEWHOLE: SaveWholeCommand(); return TRUE;
    default: break;
    }
    if (nId >= ID_BW_ZOOM_FIRST && nId <= ID_BW_ZOOM_LAST) {
        ZoomToCommand(nId);
        return TRUE;
    }
    if (nId >= ID_BW_OPACITY_FIRST && nId <= ID_BW_OPACITY_LAST) {
        OpacityToCommand(nId);
        return TRUE;
    }
    return FALSE;
}

void CBrowserWnd::MoveClipToPoint()
{
    if (m_pUIHandler == NULL || m_host.m_hWnd == NULL)
        return;
    POINT pt;
    m_pUIHandler->GetContextMenuPoint(&pt);
    // The menu point is converted to the browser host's client area before it serves as scroll
    // position and for finding the element.
    m_host.ScreenToClient(&pt);
    put_ScrollPos(pt);
    CComBSTR tree;
    // If no element path can be found for the point, the anchor is set to an empty one; the clip
    // still moves to the chosen position.
    if (FAILED(GetPositionTagTree(pt, &tree)) || tree.m_str == NULL)
        tree = L"";
    SetScrollIntoTagTree(tree, VARIANT_TRUE);
}

void CBrowserWnd::ClearClipAnchor()
{
    SetScrollIntoTagTree(CComBSTR(L""), VARIANT_TRUE);
    const POINT origin = { 0, 0 };
    put_ScrollPos(origin);
}

void CBrowserWnd::GoHome()
{
    SuppressNavigateSound(FALSE);
    if (!m_spBrowser)
        return;
    CString strURL;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        // The address is copied under the lock, and the navigation starts after it, so m_cs is not
        // held during a call into the browser.
        strURL = m_strURL.GetString();
    }
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(strURL), &empty, &empty, &empty, &empty);
}

void CBrowserWnd::ZoomIn()
{
    short zoom;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        zoom = m_zoom;
    }
    put_Zoom((short)(zoom + 10));
}

void CBrowserWnd::ZoomOut()
{
    short zoom;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        zoom = m_zoom;
    }
    // At a zoom of 10 or less the command does nothing, so this step cannot take the value to 0 or
    // below.
    if (zoom > 10)
        put_Zoom((short)(zoom - 10));
}

void CBrowserWnd::ZoomToCommand(UINT nId)
{
    // The distance from the first ID is the zoom itself: ID_BW_ZOOM_FIRST + 150 sets 150.
    put_Zoom((short)(nId - ID_BW_ZOOM_FIRST));
}

void CBrowserWnd::OpacityToCommand(UINT nId)
{
    // The distance from the first ID is a percentage, scaled to 0 to 255: 100 gives 255 and 50
    // gives 127.
    SetLayeredWindowAlpha((BYTE)((nId - ID_BW_OPACITY_FIRST) * 255 / 100), VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE,
                          BWFADE_SYSTEM);
}

void CBrowserWnd::ToggleHandMode()
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_options[BWOPT_HANDMODE] = m_options[BWOPT_HANDMODE] ? 0 : 1;
    // Hand and cut mode exclude each other: switching one on switches the other off under the same
    // lock, so no reader finds both on. Nothing needs applying afterwards, because the mouse
    // handlers read the options afresh on each message.
    if (m_options[BWOPT_HANDMODE])
        m_options[BWOPT_TRIMMODE] = 0;
}

void CBrowserWnd::ToggleCutMode()
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_options[BWOPT_TRIMMODE] = m_options[BWOPT_TRIMMODE] ? 0 : 1;
    if (m_options[BWOPT_TRIMMODE])
        m_options[BWOPT_HANDMODE] = 0;
}

void CBrowserWnd::ToggleTopMost()
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_options[BWOPT_WNDTOPMOST] = m_options[BWOPT_WNDTOPMOST] ? 0 : 1;
    }
    // Called after the block above has released m_cs, so the lock is not held while the window
    // changes. ToggleThrough and ToggleGrayscale keep the same order.
    ApplyTopMost();
}

void CBrowserWnd::ToggleThrough()
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_options[BWOPT_THROUGH] = m_options[BWOPT_THROUGH] ? 0 : 1;
    }
    ChangeBrowserThrough();
}

void CBrowserWnd::ToggleGrayscale()
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_options[BWOPT_GRAYSCALE] = m_options[BWOPT_GRAYSCALE] ? 0 : 1;
    }
    SetGrayscaleFilter();
}

void CBrowserWnd::ShowPropertyCommand()
{
    ShowPropertyDlg();
}

void CBrowserWnd::SaveVisibleCommand()
{
    SaveImageAs(FALSE);
}

void CBrowserWnd::SaveWholeCommand()
{
    SaveImageAs(TRUE);
}

HMENU CBrowserWnd::GetCharsetMenu()
{
    if (!m_spBrowser)
        return NULL;
    CComQIPtr<IOleCommandTarget> spTarget(m_spBrowser);
    CComVariant out;
    if (!spTarget || FAILED(spTarget->Exec(&CGID_ShellDocView, 27, 0, NULL, &out)))
        return NULL;
    HMENU hCharset = NULL;
    // The control may return the handle under several integer types. The 32 bits of lVal are
    // enough, as Windows handles carry no more than that; the cast through INT_PTR widens them to
    // pointer size.
    if (out.vt == VT_INT_PTR || out.vt == VT_I4 || out.vt == VT_UI4 || out.vt == VT_INT)
        hCharset = (HMENU)(INT_PTR)out.lVal;
    // IsMenu filters out a value that is not a live menu. The caller becomes responsible for the
    // menu, either attaching it to another or destroying it.
    return hCharset != NULL && ::IsMenu(hCharset) ? hCharset : NULL;
}

// The menu handle itself crosses threads: a VARIANT holding it does not survive marshalling.
LRESULT CBrowserWnd::OnGetCharsetMenu(UINT, WPARAM, LPARAM, BOOL&)
{
    return (LRESULT)GetCharsetMenu();
}
