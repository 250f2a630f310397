/*
 * Turns a stroke drawn with the right button into a command for the owner window. A press arms the
 * gesture, the first move beyond the drag distance starts the trail window and captures the mouse,
 * and the release ends the trail and looks up its directions in the action table. The trail window
 * samples the points and calls back into ShowProgress, which reduces them with the same routine
 * that the release uses, so the status bar shows what would be matched. The armed, active and
 * swallow flags carry the state between messages.
 */
#include "MouseGestures.h"

#include <commctrl.h>
#include <math.h>
#include <stdlib.h>

#include <atlstr.h>

#include "resource.h"

namespace {

// The frame's commands that gestures run.
const UINT kCommandBack = 32788;
const UINT kCommandForward = 32789;
const UINT kCommandRefresh = 32793;
const UINT kCommandNewTab = 32805;
const UINT kCommandCloseTab = 32809;
const UINT kCommandCloseOtherTabs = 32772;
const UINT kCommandHome = 32790;

// Indexed by the GestureDirection value, so the order must follow that enumeration: left, up,
// right, down.
const wchar_t* const kDirectionTexts[] = {L"L,", L"U,", L"R,", L"D,"};

} // namespace

CMouseGestures::CMouseGestures()
    : m_bEnabled(true), m_hWndOwner(NULL), m_bActive(false), m_bArmed(false), m_bSwallowRButtonUp(false),
      m_hWndStatusBar(NULL), m_trail(this)
{
    m_ptStart.x = m_ptStart.y = 0;
    // First match wins, so the order is part of the behaviour.
    static const GestureDirection back[] = {GESTURE_LEFT};
    static const GestureDirection forward[] = {GESTURE_RIGHT};
    static const GestureDirection refresh[] = {GESTURE_UP, GESTURE_DOWN};
    static const GestureDirection newTab[] = {GESTURE_UP};
    static const GestureDirection closeTab[] = {GESTURE_DOWN, GESTURE_RIGHT};
    static const GestureDirection closeOthers[] = {GESTURE_RIGHT, GESTURE_LEFT, GESTURE_DOWN, GESTURE_UP,
                                                   GESTURE_RIGHT};
    static const GestureDirection home[] = {GESTURE_DOWN, GESTURE_UP, GESTURE_RIGHT, GESTURE_DOWN};
    AddAction(kCommandBack, back, _countof(back));
    AddAction(kCommandForward, forward, _countof(forward));
    AddAction(kCommandRefresh, refresh, _countof(refresh));
    AddAction(kCommandNewTab, newTab, _countof(newTab));
    AddAction(kCommandCloseTab, closeTab, _countof(closeTab));
    AddAction(kCommandCloseOtherTabs, closeOthers, _countof(closeOthers));
    AddAction(kCommandHome, home, _countof(home));
}

CMouseGestures::~CMouseGestures()
{
    // The trail window holds a pointer to this object and must not outlive it.
    if (m_trail.IsWindow())
        m_trail.DestroyWindow();
}

void CMouseGestures::AddAction(UINT nCommand, const GestureDirection* directions, size_t count)
{
    CMouseGesturesAction action;
    action.SetCommand(nCommand);
    for (size_t i = 0; i < count; ++i)
        action.AddDirection(directions[i]);
    m_actions.push_back(action);
}

BOOL CMouseGestures::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                          DWORD dwMsgMapID)
{
    // Only the default message map is served; messages chained to an alternate map pass through.
    if (!m_bEnabled || dwMsgMapID != 0)
        return FALSE;
    BOOL bHandled = TRUE;
    switch (uMsg) {
    case WM_RBUTTONDOWN:
        // The casts keep the sign: a low word of 0xFFF6 is -10, not 65526.
        m_ptStart.x = (short)LOWORD(lParam);
        m_ptStart.y = (short)HIWORD(lParam);
        m_bArmed = true;
        m_bSwallowRButtonUp = false;
        // The press still goes to the page, since it may turn out to be a plain click.
        return FALSE;
    case WM_MOUSEMOVE:
        lResult = OnMouseMove(hWnd, wParam, lParam, bHandled);
        return bHandled;
    case WM_RBUTTONUP:
        lResult = OnRButtonUp(hWnd, wParam, lParam, bHandled);
        return bHandled;
    case WM_LBUTTONDOWN:
        // A left click cancels the stroke. The right button is still down, so its coming release
        // is marked to be swallowed; otherwise the page would take it for a right click and could
        // open its menu.
        if (m_bActive) {
            EndTrail();
            m_bSwallowRButtonUp = true;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT CMouseGestures::OnMouseMove(HWND hWnd, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (!m_bArmed) {
        bHandled = FALSE;
        return 0;
    }
    // A move without the right button held only disarms: a stroke is drawn with the button down.
    if (!(wParam & MK_RBUTTON)) {
        m_bArmed = false;
        return 0;
    }
    // Once the stroke has begun, the trail's timer collects the points; moves are just kept from
    // the page.
    if (m_bActive)
        return 0;
    int x = (short)LOWORD(lParam);
    int y = (short)HIWORD(lParam);
    // With a drag distance of 4, a move of 3 in both axes is still a click, while 4 in either one
    // starts the stroke.
    if (abs(x - m_ptStart.x) < ::GetSystemMetrics(SM_CXDRAG) && abs(y - m_ptStart.y) < ::GetSystemMetrics(SM_CYDRAG))
        return 0;

    // Set before the trail window exists, because ShowProgress does nothing while it is false.
    m_bActive = true;
    RECT rcPage;
    ::GetWindowRect(hWnd, &rcPage);
    if (m_trail.IsWindow())
        m_trail.DestroyWindow();
    // The trail compares this window with the capture holder on each timer tick and closes itself
    // if they differ, so the target is set first and the capture is taken before the handler
    // returns to the message loop.
    m_trail.SetTargetWindow(hWnd);
    // CMouseTrailWnd::OnCreate unpacks the position in the same layout.
    LPVOID pStart = (LPVOID)(DWORD_PTR)MAKELONG((WORD)m_ptStart.x, (WORD)m_ptStart.y);
    if (m_trail.Create(NULL, rcPage, NULL, 0, 0, 0U, pStart))
        m_trail.ShowWindow(SW_SHOWNOACTIVATE);
    if (::GetCapture() != hWnd)
        ::SetCapture(hWnd);
    if (m_hWndStatusBar && ::IsWindow(m_hWndStatusBar))
        ::SendMessageW(m_hWndStatusBar, SB_SIMPLE, TRUE, 0);
    return 0;
}

LRESULT CMouseGestures::OnRButtonUp(HWND, WPARAM, LPARAM, BOOL& bHandled)
{
    m_bArmed = false;
    // A release that ends neither a stroke nor a cancelled one goes on to the page as a normal
    // right click.
    bHandled = m_bSwallowRButtonUp ? TRUE : FALSE;
    // Only one release is swallowed after a cancelled stroke.
    m_bSwallowRButtonUp = false;
    if (!m_bActive)
        return 0;
    bHandled = TRUE;
    // The points outlast the trail window, so they can still be read after it is destroyed.
    EndTrail();
    GestureDirections directions;
    RecognizeDirections(m_trail.GetPoints(), directions);
    if (directions.empty())
        return 0;
    for (size_t i = 0; i < m_actions.size(); ++i) {
        if (m_actions[i].Match(directions)) {
            // Posted, not sent: the command runs after this mouse message is finished, so one that
            // closes the page does not do so under its own handler.
            if (m_hWndOwner)
                ::PostMessageW(m_hWndOwner, WM_COMMAND, m_actions[i].GetCommand(), 0);
            break;
        }
    }
    return 0;
}

// Reduces the points to a list of directions without equal neighbours. Each point is measured from
// the last one that gave a clear direction.
void CMouseGestures::RecognizeDirections(const std::vector<POINT>& points, GestureDirections& directions)
{
    if (points.size() < 2)
        return;
    GestureDirections result;
    POINT anchor = points[0];
    for (size_t i = 1; i < points.size(); ++i) {
        const POINT& p = points[i];
        // Screen y grows downwards: straight down is angle 0, left +pi/2, right -pi/2, up +-pi.
        double a = atan2((double)(anchor.x - p.x), (double)(p.y - anchor.y));
        GestureDirection direction;
        // Each band reaches about 22 degrees to either side of its axis. From (100,100) to
        // (60,100) the angle is atan2(40, 0), about 1.57, which is left; to (140,140) it is about
        // -0.79, which falls between the bands.
        if (a >= -0.39 && a <= 0.39)
            direction = GESTURE_DOWN;
        else if (a >= 1.17 && a <= 1.96)
            direction = GESTURE_LEFT;
        else if (a >= -1.96 && a <= -1.17)
            direction = GESTURE_RIGHT;
        else if (a >= 2.75 || a <= -2.75) // atan2 stays within [-pi, pi]; no bound against a rounded pi
            direction = GESTURE_UP;
        else
            continue; // a diagonal: the anchor stays
        // A long stroke to the left yields many points but a single entry.
        if (result.empty() || result.back() != direction)
            result.push_back(direction);
        anchor = p;
    }
    // The result is empty if all the points were diagonal, so callers test for that.
    directions = result;
}

void CMouseGestures::ShowProgress()
{
    if (!m_hWndStatusBar || !::IsWindow(m_hWndStatusBar) || !m_bActive)
        return;
    GestureDirections directions;
    RecognizeDirections(m_trail.GetPoints(), directions);
    if (directions.empty())
        return;
    CString strText;
    strText.LoadString(IDS_MOUSEGESTURES);
    for (size_t i = 0; i < directions.size(); ++i)
        strText += kDirectionTexts[directions[i]];

    // The simple-mode text is ours alone while a stroke is drawn, so what we set last is what shows.
    if (strText != m_strShown) {
        m_strShown = strText;
        ::SendMessageW(m_hWndStatusBar, SB_SETTEXTW, SB_SIMPLEID, (LPARAM)(LPCWSTR)strText);
    }
}

void CMouseGestures::EndTrail()
{
    if (m_trail.IsWindow())
        m_trail.DestroyWindow();
    if (m_hWndStatusBar && ::IsWindow(m_hWndStatusBar)) {
        ::SendMessageW(m_hWndStatusBar, SB_SETTEXTW, SB_SIMPLEID, (LPARAM)L"");
        // Forgotten here so that the next stroke shows its text even if it is the same.
        m_strShown.Empty();
        ::SendMessageW(m_hWndStatusBar, SB_SIMPLE, FALSE, 0);
        ::RedrawWindow(m_hWndStatusBar, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    ::ReleaseCapture();
    m_bArmed = false;
    m_bActive = false;
}
