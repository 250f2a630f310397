/*
 * Plays a strip of equal frames held in a bitmap that stays selected in a memory DC, from which
 * DrawFrame copies one frame at a time. Creation looks for a strip in the system's shell
 * libraries, falls back to a drawn one, and shrinks the window to no width at its right edge.
 * Start and Stop then only switch between two timers, and OnTimer does the work for both: it
 * advances the frame, draws it, and widens or narrows the window by two pixels. SetBitmap is where
 * the strip, its frame size and the background brush change together, and m_bShared decides
 * whether this object deletes the bitmap.
 */
#include "Anime.h"

namespace tolmarch {
namespace trellin {

// Starts without a bitmap or a DC, a state in which DrawFrame returns at once. The interval of 200
// ms holds until OnCreate or SetInterval changes it.
CAnime::CAnime()
    : m_hBitmap(NULL), m_hPrevBitmap(NULL), m_hBackground(NULL), m_bShared(FALSE), m_hMemDC(NULL),
      m_nFrameWidth(0), m_nFrameHeight(0), m_nCurrentFrame(0), m_nFrameCount(0), m_nInterval(200),
      m_bVertical(FALSE)
{
}

HBITMAP CAnime::LoadStrip(LPCWSTR pszLibrary, int nResource)
{
    HMODULE hLibrary = ::LoadLibraryW(pszLibrary);
    if (!hLibrary)
        return NULL;
    HBITMAP hBitmap = ::LoadBitmapW(hLibrary, MAKEINTRESOURCEW(nResource));
    ::FreeLibrary(hLibrary);
    return hBitmap;
}

// Draws nCount square frames side by side and hands the bitmap to the caller, who must delete it.
// Sizes under 4 are refused because the dot is a quarter of the size and would vanish.
HBITMAP CAnime::CreateDefaultStrip(int nSize, int nCount)
{
    if (nSize < 4 || nCount < 1)
        return NULL;
    HDC hScreen = ::GetDC(NULL);
    // Made compatible with the screen, not with the memory DC: a new memory DC holds a monochrome
    // bitmap, and a strip made from it would lose its colours.
    HBITMAP hBitmap = ::CreateCompatibleBitmap(hScreen, nSize * nCount, nSize);
    HDC hDC = ::CreateCompatibleDC(hScreen);
    ::ReleaseDC(NULL, hScreen);
    if (!hBitmap || !hDC)
    {
        if (hBitmap)
            ::DeleteObject(hBitmap);
        if (hDC)
            ::DeleteDC(hDC);
        return NULL;
    }
    HGDIOBJ hOld = ::SelectObject(hDC, hBitmap);
    RECT rc = {0, 0, nSize * nCount, nSize};
    ::FillRect(hDC, &rc, (HBRUSH)::GetStockObject(WHITE_BRUSH));
    // A dot runs round the square's edge: one position a frame.
    const int nDot = nSize / 4;
    HBRUSH hDim = ::CreateSolidBrush(RGB(0xc0, 0xc0, 0xc0));
    HBRUSH hLit = ::CreateSolidBrush(RGB(0x20, 0x60, 0xc0));
    for (int frame = 0; frame < nCount; frame++)
    {
        for (int i = 0; i < 4; i++)
        {
            // Corners 0 to 3 go clockwise from the top left. With nSize 16 the dot is 4 wide and
            // sits at 1 or at 16 - 4 - 1 = 11, so corner 2 of frame 3 starts at x = 3 * 16 + 11 =
            // 59, y = 11. Eight frames make two rounds, since the lit corner is frame % 4.
            const int x = frame * nSize + ((i == 1 || i == 2) ? nSize - nDot - 1 : 1);
            const int y = (i >= 2) ? nSize - nDot - 1 : 1;
            RECT dot = {x, y, x + nDot, y + nDot};
            ::FillRect(hDC, &dot, (i == frame % 4) ? hLit : hDim);
        }
    }
    ::DeleteObject(hDim);
    ::DeleteObject(hLit);
    ::SelectObject(hDC, hOld);
    ::DeleteDC(hDC);
    return hBitmap;
}

// Tries shell32, then browseui, then the drawn strip. The interval is set with the library and not
// with the bitmap, so the drawn strip runs at the pace of the last library that could be opened.
LRESULT CAnime::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HBITMAP hBitmap = NULL;
    if (HMODULE hShell = ::LoadLibraryW(L"shell32.dll"))
    {
        HDC hDC = ::GetDC(m_hWnd);
        const int nBits = ::GetDeviceCaps(hDC, COLORRES);
        ::ReleaseDC(m_hWnd, hDC);
        // Displays with fewer than 9 bits of colour get another resource. The bitmap is a GDI
        // object of its own, so the library can be freed right afterwards.
        hBitmap = ::LoadBitmapW(hShell, MAKEINTRESOURCEW(nBits < 9 ? 245 : 240));
        m_nInterval = 32;
        ::FreeLibrary(hShell);
    }
    if (!hBitmap)
    {
        if (HMODULE hBrowseUI = ::LoadLibraryW(L"browseui.dll"))
        {
            hBitmap = ::LoadBitmapW(hBrowseUI, MAKEINTRESOURCEW(306));
            ::FreeLibrary(hBrowseUI);
            m_nInterval = 24;
        }
    }
    if (!hBitmap)
        hBitmap = CreateDefaultStrip(16, 8);
    if (hBitmap)
    {
        BITMAP bm = {};
        ::GetObjectW(hBitmap, sizeof(bm), &bm);
        // The frame count comes from the shape, taking frames as square along the longer side: 128
        // by 16 gives 8 frames across, 16 by 128 gives 8 down. The test for zero protects the
        // division when the bitmap can't be measured.
        if (bm.bmWidth >= bm.bmHeight)
            SetBitmap(hBitmap, FALSE, bm.bmHeight > 0 ? bm.bmWidth / bm.bmHeight : 0, FALSE);
        else
            SetBitmap(hBitmap, TRUE, bm.bmWidth > 0 ? bm.bmHeight / bm.bmWidth : 0, FALSE);
    }
    // Collapsed to nothing at the right edge of where it was put.
    RECT rc = {};
    GetWindowRect(&rc);
    // SetWindowPos expects a child's position in its parent's client coordinates, while
    // GetWindowRect gives screen coordinates.
    HWND hParent = GetParent();
    if (hParent)
        ::MapWindowPoints(NULL, hParent, (LPPOINT)&rc, 2);
    SetWindowPos(NULL, rc.right, rc.top, 0, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    return 0;
}

// The bitmap has to leave the memory DC before either is deleted, because GDI doesn't delete a
// bitmap that is still selected. The cleared handles make a later DrawFrame return early.
LRESULT CAnime::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    KillTimer(TimerRun);
    KillTimer(TimerSlideOut);
    if (m_hBackground)
    {
        ::DeleteObject(m_hBackground);
        m_hBackground = NULL;
    }
    if (m_hMemDC)
    {
        ::SelectObject(m_hMemDC, m_hPrevBitmap);
        ::DeleteDC(m_hMemDC);
        m_hMemDC = NULL;
        m_hPrevBitmap = NULL;
    }
    if (m_hBitmap && !m_bShared)
        ::DeleteObject(m_hBitmap);
    m_hBitmap = NULL;
    return 0;
}

// Replaces the strip and starts again at frame 0. With bShared FALSE this object takes the bitmap
// over and deletes it on the next change or on destruction; with TRUE it stays the caller's.
// nCount must fit the strip, as the frame size is worked out by integer division.
BOOL CAnime::SetBitmap(HBITMAP hBitmap, BOOL bVertical, int nCount, BOOL bShared)
{
    // The old strip is taken out of the DC first, so that it can be deleted and the original
    // bitmap is back in place before the next selection.
    if (m_hMemDC && m_hBitmap)
    {
        ::SelectObject(m_hMemDC, m_hPrevBitmap);
        m_hPrevBitmap = NULL;
        if (!m_bShared)
            ::DeleteObject(m_hBitmap);
    }
    m_hBitmap = hBitmap;
    m_bShared = bShared;
    BITMAP bm = {};
    if (hBitmap)
        ::GetObjectW(hBitmap, sizeof(bm), &bm);
    m_bVertical = bVertical;
    m_nFrameCount = nCount;
    m_nCurrentFrame = 0;
    // A strip of no frames draws nothing and divides by nothing.
    if (nCount < 1)
        m_nFrameWidth = m_nFrameHeight = 0;
    else if (bVertical)
    {
        m_nFrameWidth = bm.bmWidth;
        m_nFrameHeight = bm.bmHeight / nCount;
    }
    else
    {
        m_nFrameWidth = bm.bmWidth / nCount;
        m_nFrameHeight = bm.bmHeight;
    }
    if (!m_hMemDC)
    {
        HDC hDC = ::GetDC(m_hWnd);
        m_hMemDC = ::CreateCompatibleDC(hDC);
        ::ReleaseDC(m_hWnd, hDC);
    }
    if (m_hMemDC && hBitmap)
        m_hPrevBitmap = (HBITMAP)::SelectObject(m_hMemDC, hBitmap);
    if (m_hBackground)
    {
        ::DeleteObject(m_hBackground);
        m_hBackground = NULL;
    }
    if (m_hMemDC && hBitmap)
    {
        // The strip's top left pixel serves as the background colour, so the area OnPaint fills
        // around a frame blends with it. The pixel is read through the memory DC and so needs the
        // selection made above.
        const COLORREF cr = ::GetPixel(m_hMemDC, 0, 0);
        m_hBackground = ::CreateSolidBrush(cr == CLR_INVALID ? ::GetSysColor(COLOR_WINDOW) : cr);
    }
    return TRUE;
}

// Copies the current frame to the left edge, centred vertically: a 16 pixel frame in a window 22
// high starts at y = 3. In a window narrower than the frame, clipping shows only its left part,
// which gives the sliding effect.
void CAnime::DrawFrame(HDC hDC)
{
    if (!hDC || !m_hMemDC || !m_hBitmap || m_nFrameCount < 1)
        return;
    RECT rc = {};
    GetClientRect(&rc);
    const int xSrc = m_bVertical ? 0 : m_nCurrentFrame * m_nFrameWidth;
    const int ySrc = m_bVertical ? m_nCurrentFrame * m_nFrameHeight : 0;
    const int y = (rc.bottom - m_nFrameHeight) / 2;
    ::BitBlt(hDC, 0, y, m_nFrameWidth, m_nFrameHeight, m_hMemDC, xSrc, ySrc, SRCCOPY);
}

// Shows the window without activating it and draws once straight away instead of waiting for the
// first tick. The slide-out timer is ended so that the two timers don't pull the width in opposite
// directions.
void CAnime::Start()
{
    if (!IsWindow())
        return;
    ShowWindow(SW_SHOWNA);
    HDC hDC = GetDC();
    DrawFrame(hDC);
    ReleaseDC(hDC);
    KillTimer(TimerSlideOut);
    SetTimer(TimerRun, m_nInterval);
}

// Only changes the direction: the frames go on playing while the window narrows, and OnTimer hides
// it once the width is gone.
void CAnime::Stop()
{
    if (!IsWindow())
        return;
    KillTimer(TimerRun);
    SetTimer(TimerSlideOut, m_nInterval);
}

// Serves both timers. The left edge moves against the width, so the right edge stays put: a 16
// pixel frame is fully out after 8 ticks of TimerRun.
LRESULT CAnime::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_nFrameCount > 0)
    {
        m_nCurrentFrame++;
        if (m_nCurrentFrame >= m_nFrameCount)
            m_nCurrentFrame = 0;
    }
    HDC hDC = GetDC();
    DrawFrame(hDC);
    ReleaseDC(hDC);

    RECT rc = {};
    GetWindowRect(&rc);
    HWND hParent = GetParent();
    if (hParent)
        ::MapWindowPoints(NULL, hParent, (LPPOINT)&rc, 2);
    const int nWidth = rc.right - rc.left;
    const int nHeight = rc.bottom - rc.top;
    if (wParam == TimerRun)
    {
        if (nWidth < m_nFrameWidth)
            SetWindowPos(NULL, rc.left - 2, rc.top, nWidth + 2, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    else
    {
        // Hiding waits for the tick after the width has reached 0; this ends the timer, so a
        // stopped animation costs nothing more.
        if (nWidth < 1)
        {
            KillTimer(TimerSlideOut);
            ShowWindow(SW_HIDE);
        }
        else
            SetWindowPos(NULL, rc.left + 2, rc.top, nWidth > 2 ? nWidth - 2 : 0, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

LRESULT CAnime::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps = {};
    HDC hDC = BeginPaint(&ps);
    if (m_hBackground)
        ::FillRect(hDC, &ps.rcPaint, m_hBackground);
    DrawFrame(hDC);
    EndPaint(&ps);
    return 0;
}

} // namespace trellin
} // namespace tolmarch
