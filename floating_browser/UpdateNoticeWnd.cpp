/*
 * Shows a small layered window that rises from the bottom of the work area, stays for three
 * seconds and sinks again. Show fixes the final place and creates the window one pixel high;
 * during creation OnCreate has Render draw the whole notice once into an off-screen bitmap. From
 * then on OnTimer steps through three timers in turn, and UpdateLayer shows as much of that bitmap
 * as the current height allows. Cleanup releases the bitmap and timers, and the object can be
 * shown again afterwards.
 */
#include "UpdateNoticeWnd.h"

#include <algorithm>

const RECT CUpdateNoticeWnd::kCloseRect = { 140, 4, 155, 16 };

namespace {

const int kPageWidth = 151;
const int kPageHeight = 91;

} // namespace

// Until Show runs, m_place carries only the size, taken from the picture or the defaults; Show
// moves the rectangle but keeps that size.
CUpdateNoticeWnd::CUpdateNoticeWnd(Gdiplus::Bitmap* pBackground)
    : m_pBackground(pBackground)
{
    const int cx = m_pBackground != NULL ? (int)m_pBackground->GetWidth() : kDefaultWidth;
    const int cy = m_pBackground != NULL ? (int)m_pBackground->GetHeight() : kDefaultHeight;
    ::SetRect(&m_place, 0, 0, cx, cy);
}

CUpdateNoticeWnd::~CUpdateNoticeWnd()
{
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        DestroyWindow();
    Cleanup();
}

void CUpdateNoticeWnd::Show(IBrowserWnd* pWindow, int nShown)
{
    if (pWindow == NULL)
        return;
    const int cx = m_place.right - m_place.left;
    const int cy = m_place.bottom - m_place.top;
    RECT work;
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        ::SetRect(&work, 0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    m_place.left = work.right - cx - 10;
    // Notices stack without a gap: with work.bottom 1040 and a height of 120, nShown 0 gives a top
    // of 920 and nShown 1 gives 800.
    m_place.top = work.bottom - (nShown + 1) * cy;
    m_place.right = m_place.left + cx;
    m_place.bottom = m_place.top + cy;
    // Stays NULL if the browser offers no IOleWindow, and a click outside the close box then does
    // nothing.
    m_hwndBrowser = NULL;
    CComQIPtr<IOleWindow> spOle(pWindow);
    if (spOle)
        spOle->GetWindow(&m_hwndBrowser);
    CComBSTR name;
    pWindow->get_Name(&name);
    m_strName = name.m_str != NULL ? name.m_str : L"";
    m_fClicked = FALSE;
    // Create needs an empty m_hWnd, so a window left from an earlier showing is destroyed first
    // and a stale handle is just dropped.
    if (m_hWnd != NULL) {
        if (::IsWindow(m_hWnd))
            DestroyWindow();
        m_hWnd = NULL;
    }
    RECT rc = { m_place.left, m_place.bottom - 1, m_place.right, m_place.bottom };
    // pWindow travels as the creation parameter because OnCreate draws the page before Create
    // returns. The window is shown without taking the focus from the user.
    if (Create(NULL, rc, NULL, WS_POPUP, WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0U, pWindow) != NULL)
        ShowWindow(SW_SHOWNOACTIVATE);
}

LRESULT CUpdateNoticeWnd::OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    Render(pcs != NULL ? static_cast<IBrowserWnd*>(pcs->lpCreateParams) : NULL);
    // Must follow Render, whose opening Cleanup kills all three timers.
    SetTimer(kSlideInTimer, 10);
    return 0;
}

LRESULT CUpdateNoticeWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    Cleanup();
    return 0;
}

void CUpdateNoticeWnd::Render(IBrowserWnd* pWindow)
{
    Cleanup();
    const int cx = m_place.right - m_place.left;
    const int cy = m_place.bottom - m_place.top;
    const HDC hdcScreen = ::GetDC(NULL);
    m_hdcLayer = ::CreateCompatibleDC(hdcScreen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;   // top-down
    bi.bmiHeader.biPlanes = 1;
    // The layer needs 32 bits per pixel because UpdateLayer blends with per-pixel alpha.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    m_hbmLayer = ::CreateDIBSection(hdcScreen, &bi, DIB_RGB_COLORS, &pBits, NULL, 0);
    if (m_hdcLayer == NULL || m_hbmLayer == NULL) {
        ::ReleaseDC(NULL, hdcScreen);
        // Either handle may have been created, and Cleanup releases whichever exists.
        Cleanup();
        return;
    }
    m_hbmOld = ::SelectObject(m_hdcLayer, m_hbmLayer);
    // The page, drawn small once.
    const HDC hdcPage = ::CreateCompatibleDC(hdcScreen);
    // Made from the screen's context, since a new memory context holds a monochrome bitmap and
    // would give a page without colour.
    const HBITMAP hbmPage = ::CreateCompatibleBitmap(hdcScreen, kPageWidth, kPageHeight);
    ::ReleaseDC(NULL, hdcScreen);
    const HGDIOBJ oldPage = ::SelectObject(hdcPage, hbmPage);
    RECT rcPage = { 0, 0, kPageWidth, kPageHeight };
    // This fill is what remains visible when there is no window to draw the page.
    const HBRUSH hBrush = ::CreateSolidBrush(RGB(185, 205, 235));
    ::FillRect(hdcPage, &rcPage, hBrush);
    ::DeleteObject(hBrush);
    if (pWindow != NULL)
        pWindow->DrawWebPage(hdcPage, &rcPage, VARIANT_TRUE, VARIANT_FALSE);
    ::SelectObject(hdcPage, oldPage);
    {
        // The block ends the GDI+ objects before hbmPage is deleted. The page was selected out of
        // its context above because GDI+ requires that of a bitmap it wraps.
        Gdiplus::Graphics graphics(m_hdcLayer);
        if (m_pBackground != NULL) {
            graphics.DrawImage(m_pBackground, 0, 0, cx, cy);
        } else {
            Gdiplus::SolidBrush body(Gdiplus::Color(255, 185, 205, 235));
            graphics.FillRectangle(&body, 0, 0, cx, cy);
        }
        Gdiplus::Bitmap page(hbmPage, NULL);
        graphics.DrawImage(&page, 4, 22, kPageWidth, kPageHeight);
        Gdiplus::Font font(Gdiplus::FontFamily::GenericSansSerif(), 7, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
        Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
        format.SetAlignment(Gdiplus::StringAlignmentNear);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        format.SetTrimming(Gdiplus::StringTrimmingNone);
        Gdiplus::SolidBrush text(Gdiplus::Color(0xFE, 0x40, 0x40, 0x40));
        const Gdiplus::RectF layout(48, 4, 92, 10);
        graphics.DrawString(m_strName, m_strName.GetLength(), &font, layout, &format, &text);
    }
    ::DeleteObject(hbmPage);
    ::DeleteDC(hdcPage);
}

void CUpdateNoticeWnd::UpdateLayer(int x, int y, int cx, int cy)
{
    if (m_hdcLayer == NULL)
        return;
    const HDC hdcScreen = ::GetDC(NULL);
    POINT ptDst = { x, y };
    SIZE size = { cx, cy };
    // The source always starts at the top row, so a window that grows upwards from a fixed bottom
    // edge looks like the notice rising.
    POINT ptSrc = { 0, 0 };
    BLENDFUNCTION blend = { AC_SRC_OVER, 0, kAlpha, AC_SRC_ALPHA };
    ::UpdateLayeredWindow(m_hWnd, hdcScreen, &ptDst, &size, m_hdcLayer, &ptSrc, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(NULL, hdcScreen);
}

bool CUpdateNoticeWnd::IsUnderCursor()
{
    POINT pt;
    if (!::GetCursorPos(&pt))
        return false;
    const HWND hwnd = ::WindowFromPoint(pt);
    // A window lying over the notice at that point counts as not under the cursor, because
    // WindowFromPoint returns the covering one.
    return hwnd != NULL && (hwnd == m_hWnd || IsChild(hwnd));
}

LRESULT CUpdateNoticeWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    RECT rc;
    GetWindowRect(&rc);
    switch (wParam) {
    case kSlideInTimer: {
        // The step is cut off at the final place: with m_place.top 920 and rc.top 922, any kStep
        // above 2 gives 920.
        const int top = std::max<int>(m_place.top, rc.top - kStep);
        UpdateLayer(rc.left, top, rc.right - rc.left, rc.bottom - top);
        if (top <= m_place.top) {
            KillTimer(kSlideInTimer);
            SetTimer(kStayTimer, 3000);
        }
        return 0;
    }
    case kStayTimer:
        // Window timers repeat until killed, so this one is stopped to start the slide out just
        // once.
        KillTimer(kStayTimer);
        SetTimer(kSlideOutTimer, 10);
        return 0;
    case kSlideOutTimer: {
        // The pointer can hold the notice only before it starts to sink. Each tick checks again
        // while it rests there; once the flag is set, by a click or by the first step, the slide
        // runs to its end.
        if (!m_fClicked) {
            if (IsUnderCursor())
                return 0;
            m_fClicked = TRUE;
        }
        const int top = std::min<int>(m_place.bottom, rc.top + kStep);
        UpdateLayer(rc.left, top, rc.right - rc.left, rc.bottom - top);
        if (top >= m_place.bottom) {
            KillTimer(kSlideOutTimer);
            DestroyWindow();
        }
        return 0;
    }
    default:
        bHandled = FALSE;
        return 0;
    }
}

LRESULT CUpdateNoticeWnd::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The casts to short keep the sign of the client coordinates.
    const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    // PtInRect leaves out the right and bottom edges, so the close box covers x 140 to 154 and y 4
    // to 15.
    if (::PtInRect(&kCloseRect, pt)) {
        DestroyWindow();
        return 0;
    }
    if (m_hwndBrowser != NULL) {
        ::SetForegroundWindow(m_hwndBrowser);
        // Lets the slide out go ahead even if the pointer still rests on the notice; the stay
        // timer is not shortened.
        m_fClicked = TRUE;
    }
    return 0;
}

// The old bitmap is selected back first because GDI does not delete one that is still selected.
// Each handle is then set to NULL, so repeated calls from Render, OnDestroy and the destructor do
// nothing more.
void CUpdateNoticeWnd::Cleanup()
{
    if (m_hWnd != NULL && ::IsWindow(m_hWnd)) {
        KillTimer(kSlideInTimer);
        KillTimer(kSlideOutTimer);
        KillTimer(kStayTimer);
    }
    if (m_hdcLayer != NULL && m_hbmOld != NULL)
        ::SelectObject(m_hdcLayer, m_hbmOld);
    m_hbmOld = NULL;
    if (m_hbmLayer != NULL)
        ::DeleteObject(m_hbmLayer);
    m_hbmLayer = NULL;
    if (m_hdcLayer != NULL)
        ::DeleteDC(m_hdcLayer);
    m_hdcLayer = NULL;
}
