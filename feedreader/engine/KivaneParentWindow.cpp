/*
 * Puts each new notice beside the taskbar and keeps it in m_mapPopups, keyed by window handle; the
 * objects in the map belong to this class. Show works out a rectangle from the number of open
 * notices, sets up a CKivaneWindow, creates its window and indexes it. OnPopupClosed takes out one
 * entry and CloseAll the rest. Both destroy the window before they delete the object that handles
 * its messages.
 */
#include "KivaneParentWindow.h"

namespace kivane {

CKivaneParentWindow::CKivaneParentWindow() {}

CKivaneParentWindow::~CKivaneParentWindow() {}

void CKivaneParentWindow::CloseAll()
{
    for (auto& entry : m_mapPopups) {
        CKivaneWindow* pPopup = entry.second;
        if (::IsWindow(entry.first))
            ::DestroyWindow(entry.first);
        delete pPopup;
    }
    m_mapPopups.clear();
}

void CKivaneParentWindow::OnPopupClosed(HWND hWndPopup)
{
    auto it = m_mapPopups.find(hWndPopup);
    if (it == m_mapPopups.end())
        return;
    CKivaneWindow* pPopup = it->second;
    // Erased before the window is destroyed, so a further report for the same handle, such as
    // another tick of the periodic timer, finds no entry and returns.
    m_mapPopups.erase(it);
    if (::IsWindow(hWndPopup))
        ::DestroyWindow(hWndPopup);
    delete pPopup;
}

CKivaneParentWindow::TaskbarEdge CKivaneParentWindow::GetTaskbarEdge(const RECT& rcTaskbar, const RECT& rcWork)
{
    const LONG tx = (rcTaskbar.left + rcTaskbar.right) / 2;
    const LONG ty = (rcTaskbar.top + rcTaskbar.bottom) / 2;
    const LONG wx = (rcWork.left + rcWork.right) / 2;
    const LONG wy = (rcWork.top + rcWork.bottom) / 2;
    // A bar at the side normally shares the work area's vertical centre, so equality here passes
    // on to the horizontal test. With a bar at 0,1040,1920,1080 below a 1920 x 1040 work area, ty
    // is 1060 and wy is 520, which gives EdgeBottom.
    if (ty < wy)
        return EdgeTop;
    if (ty > wy)
        return EdgeBottom;
    if (tx < wx)
        return EdgeLeft;
    return EdgeRight;
}

RECT CKivaneParentWindow::PlaceNotice(const RECT& rcTaskbar, const RECT& rcWork, int n, int W, int H)
{
    RECT rc = {};
    switch (GetTaskbarEdge(rcTaskbar, rcWork)) {
    case EdgeTop:
        // Down from the top-right corner, clear of the buttons at the right end of a top bar.
        rc = { rcWork.right - W - 60, rcWork.top + n * H, rcWork.right - 60, rcWork.top + (n + 1) * H };
        break;
    case EdgeBottom:
        // Stacks upward: in a work area ending at 1920,1040 the second 200 x 100 notice (n = 1)
        // gets 1720,840,1920,940.
        rc = { rcWork.right - W, rcWork.bottom - (n + 1) * H, rcWork.right, rcWork.bottom - n * H };
        break;
    case EdgeLeft:
        rc = { rcWork.left + n * W, rcWork.bottom - H, rcWork.left + (n + 1) * W, rcWork.bottom };
        break;
    case EdgeRight:
        rc = { rcWork.right - (n + 1) * W, rcWork.bottom - H, rcWork.right - n * W, rcWork.bottom };
        break;
    }
    return rc;
}

void CKivaneParentWindow::Show(HWND hWndOwner, UINT uNotifyMsg, int nWidth, int nHeight, int nDisplaySeconds,
                               LPCWSTR pszCaption, LPCWSTR pszText, int nFontSize, LPCWSTR pszFontFace,
                               COLORREF clrText, COLORREF clrBack, bool bBold, bool bItalic)
{
    BOOL bSaverRunning = FALSE;
    if (::SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &bSaverRunning, 0) && bSaverRunning)
        return;

    // Stays all zero when no tray window is found; its centre 0,0 then counts as EdgeTop for a
    // work area that starts at the origin.
    RECT rcTaskbar = {};
    HWND hWndTray = ::FindWindowExW(::GetDesktopWindow(), NULL, L"Shell_TrayWnd", NULL);
    if (hWndTray != NULL)
        ::GetWindowRect(hWndTray, &rcTaskbar);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    HMONITOR hMonitor = ::MonitorFromRect(&rcTaskbar, MONITOR_DEFAULTTONEAREST);
    if (hMonitor == NULL || !::GetMonitorInfoW(hMonitor, &mi))
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &mi.rcWork, 0);
    RECT rc = PlaceNotice(rcTaskbar, mi.rcWork, (int)m_mapPopups.size(), nWidth, nHeight);

    // WM_CREATE arrives inside Create and makes the font, the window properties and the timer from
    // these fields, so the font, display time and owner must be set before it.
    CKivaneWindow* pPopup = new CKivaneWindow(uNotifyMsg);
    pPopup->SetText(pszText);
    pPopup->SetFont(nFontSize, pszFontFace, clrText, bBold, bItalic);
    pPopup->SetBackColor(clrBack);
    pPopup->SetDisplayTime(nDisplaySeconds);
    pPopup->SetOwner(hWndOwner);
    HWND hWnd = pPopup->Create(hWndOwner, rc, pszCaption, CKivaneWindow::kStyle, CKivaneWindow::kExStyle);
    if (hWnd == NULL) {
        // Only notices with a window are indexed: every entry is closed through its window.
        delete pPopup;
        return;
    }
    ::SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    m_mapPopups[hWnd] = pPopup;
}

} // namespace kivane
