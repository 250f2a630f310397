#include "KivaneWindow.h"

#include <mmsystem.h>

namespace kivane {

namespace {
// What the timer callback reads from the window on its own thread.
const wchar_t kOwnerProp[] = L"Kivane.Owner";
const wchar_t kMessageProp[] = L"Kivane.Message";
} // namespace

CKivaneWindow::CKivaneWindow(UINT uNotifyMsg)
    : m_strFontFace(L"MSP ゴシック")
    , m_nFontSize(90)
    , m_nDisplayTime(10)
    , m_uNotifyMsg(uNotifyMsg)
    , m_bBold(false)
    , m_bItalic(false)
    , m_clrText(RGB(0, 0, 0))
    , m_clrBack(RGB(255, 255, 255))
    , m_hWndOwner(NULL)
    , m_nTextLength(-1)
    , m_hFont(NULL)
    , m_nTimerId(0)
{
}

CKivaneWindow::~CKivaneWindow()
{
    if (m_hFont != NULL)
        ::DeleteObject(m_hFont);
}

int CKivaneWindow::SetText(LPCWSTR pszText)
{
    m_strText = pszText != NULL ? pszText : L"";
    m_nTextLength = m_strText.GetLength();
    return m_nTextLength;
}

void CKivaneWindow::SetFont(int nFontSize, LPCWSTR pszFace, COLORREF clrText, bool bBold, bool bItalic)
{
    m_nFontSize = nFontSize;
    m_strFontFace = pszFace != NULL ? pszFace : L"";
    m_clrText = clrText;
    m_bBold = bBold;
    m_bItalic = bItalic;
}

void CKivaneWindow::Notify(WPARAM wParam)
{
    ::PostMessageW(m_hWndOwner, m_uNotifyMsg, wParam, (LPARAM)m_hWnd);
}

LRESULT CKivaneWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    LOGFONTW lf = {};
    HDC hdc = ::GetDC(NULL);
    lf.lfHeight = -::MulDiv(m_nFontSize, ::GetDeviceCaps(hdc, LOGPIXELSY), 720);
    ::ReleaseDC(NULL, hdc);
    lf.lfWeight = m_bBold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = m_bItalic ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, m_strFontFace, LF_FACESIZE);
    m_hFont = ::CreateFontIndirectW(&lf);

    ::SetPropW(m_hWnd, kOwnerProp, (HANDLE)m_hWndOwner);
    ::SetPropW(m_hWnd, kMessageProp, (HANDLE)(UINT_PTR)m_uNotifyMsg);
    // Killed synchronously: a callback already under way when the window goes has posted its
    // report before the window is destroyed, so that nothing is reported once the notice is gone.
    m_nTimerId = ::timeSetEvent((UINT)m_nDisplayTime * 1000, 0, TimerProc, (DWORD_PTR)m_hWnd,
                                TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    bHandled = FALSE;
    return 0;
}

void CALLBACK CKivaneWindow::TimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    HWND hWnd = (HWND)dwUser;
    if (hWnd == NULL || !::IsWindow(hWnd))
        return;
    HWND hWndOwner = (HWND)::GetPropW(hWnd, kOwnerProp);
    UINT uMsg = (UINT)(UINT_PTR)::GetPropW(hWnd, kMessageProp);
    // Gone between the two looks: the window is being destroyed.
    if (uMsg == 0)
        return;
    ::PostMessageW(hWndOwner, uMsg, 0, (LPARAM)hWnd);
}

LRESULT CKivaneWindow::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&)
{
    Notify(1);
    return 0;
}

LRESULT CKivaneWindow::OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    Notify(0);
    return 0;
}

LRESULT CKivaneWindow::OnNcLButtonDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // The close button keeps its usual behaviour (it ends in WM_CLOSE); a press anywhere else on
    // the frame counts as a click and is not passed on, so the notice cannot be dragged.
    if (wParam == HTCLOSE) {
        bHandled = FALSE;
        return 0;
    }
    Notify(1);
    return 0;
}

LRESULT CKivaneWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    Notify(0);
    return 0;
}

LRESULT CKivaneWindow::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    HBRUSH hBrush = ::CreateSolidBrush(m_clrBack);
    ::FillRect(hdc, &rc, hBrush);
    ::DeleteObject(hBrush);
    HGDIOBJ hOldFont = m_hFont != NULL ? ::SelectObject(hdc, m_hFont) : NULL;
    ::SetTextColor(hdc, m_clrText);
    ::SetBkMode(hdc, TRANSPARENT);
    ::DrawTextW(hdc, m_strText, m_nTextLength, &rc, DT_CENTER | DT_TOP | DT_WORDBREAK);
    if (hOldFont != NULL)
        ::SelectObject(hdc, hOldFont);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CKivaneWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_nTimerId != 0) {
        ::timeKillEvent(m_nTimerId);
        m_nTimerId = 0;
    }
    ::RemovePropW(m_hWnd, kMessageProp);
    ::RemovePropW(m_hWnd, kOwnerProp);
    bHandled = FALSE;
    return 0;
}

} // namespace kivane
