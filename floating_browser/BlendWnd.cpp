/*
 * Paints a picture into a 32-bit DIB, shows it as a layered window and cuts the owner's region
 * from a second picture. WM_CREATE takes the owner and fills the DCs and pictures, WM_SIZE
 * repaints at the new size, and WM_DESTROY frees everything. Nothing here watches the owner, so
 * FollowOwner has to be called whenever the owner moves or changes size. GDI+ must be running from
 * before creation until the pictures are deleted.
 */
#include "BlendWnd.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+ needs min and max of its own.
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include "Helpers.h"
#include "PivletHelpers.h"

CBlendWnd::CBlendWnd()
    : m_hwndOwner(NULL), m_hdcFrame(NULL), m_hdcMask(NULL), m_hbmFrameInitial(NULL), m_hbmMaskInitial(NULL),
      m_pFrame(NULL), m_pMask(NULL)
{
    m_size.cx = m_size.cy = 0;
}

CBlendWnd::~CBlendWnd()
{
    // Destroying the window runs OnDestroy, which needs the members still alive. FreeImages may
    // follow it because the pointers are NULL by then.
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        DestroyWindow();
    FreeImages();
}

CString CBlendWnd::FindBlendFolder()
{
    WCHAR szPath[MAX_PATH] = L"";
    CString folder;
    if (::GetModuleFileNameW(_AtlBaseModule.GetModuleInstance(), szPath, MAX_PATH) > 0 &&
        ::PathRemoveFileSpecW(szPath)) {
        folder.Format(L"%s\\blend\\default\\", szPath);
        if (::PathIsDirectoryW(folder))
            return folder;
    }
    WCHAR szCurrent[MAX_PATH] = L"";
    ::GetCurrentDirectoryW(MAX_PATH, szCurrent);
    // Returned without a check: a missing folder shows only when the pictures fail to load.
    folder.Format(L"%s\\blend\\default\\", szCurrent);
    return folder;
}

Gdiplus::Image* CBlendWnd::LoadImageFile(LPCWSTR pszPath)
{
    const HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return NULL;
    LARGE_INTEGER size;
    Gdiplus::Image* pImage = NULL;
    // A picture file is small; anything past 64 MB is not one of ours.
    if (::GetFileSizeEx(hFile, &size) && size.QuadPart > 0 && size.QuadPart < 64 * 1024 * 1024) {
        const DWORD cb = (DWORD)size.QuadPart;
        // CreateStreamOnHGlobal requires a movable block.
        const HGLOBAL hMem = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
        if (hMem != NULL) {
            void* pv = ::GlobalLock(hMem);
            DWORD read = 0;
            const BOOL ok = pv != NULL && ::ReadFile(hFile, pv, cb, &read, NULL) && read == cb;
            ::GlobalUnlock(hMem);
            IStream* pStream = NULL;
            // TRUE hands the block to the stream, which frees it with its last reference. Only
            // when no stream was made is the block freed here.
            if (ok && SUCCEEDED(::CreateStreamOnHGlobal(hMem, TRUE, &pStream))) {
                pImage = Gdiplus::Image::FromStream(pStream);
                pStream->Release();
                if (pImage != NULL && pImage->GetLastStatus() != Gdiplus::Ok) {
                    delete pImage;
                    pImage = NULL;
                }
            } else {
                ::GlobalFree(hMem);
            }
        }
    }
    ::CloseHandle(hFile);
    return pImage;
}

// The caller owns the returned bitmap and deletes it, unless it is the one the DC was created
// with. On NULL no new bitmap was made and the old selection stands.
HBITMAP CBlendWnd::SelectNewDib(HDC hdc, int cx, int cy)
{
    BITMAPINFO bmi;
    ZeroMemory(&bmi, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // A DIB cannot have a zero side, so 0 becomes 1. The negative height puts the top row first:
    // cy 40 gives -40.
    bmi.bmiHeader.biWidth = cx > 0 ? cx : 1;
    bmi.bmiHeader.biHeight = -(cy > 0 ? cy : 1);
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    const HBITMAP hbm = ::CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0);
    if (hbm == NULL)
        return NULL;
    return (HBITMAP)::SelectObject(hdc, hbm);
}

LRESULT CBlendWnd::LoadBlendImages(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    m_hwndOwner = pcs != NULL ? pcs->hwndParent : NULL;
    // Click-through: the frame only decorates, its owner takes the input.
    ModifyStyleEx(0, WS_EX_LAYERED | WS_EX_TRANSPARENT);
    const HDC hdc = GetDC();
    m_hdcFrame = ::CreateCompatibleDC(hdc);
    m_hdcMask = ::CreateCompatibleDC(hdc);
    ReleaseDC(hdc);

    const CString folder = FindBlendFolder();
    CString path;
    path.Format(L"%s\\blend.png", folder.GetString());
    m_pFrame = LoadImageFile(path);
    path.Format(L"%s\\mask.png", folder.GetString());
    m_pMask = LoadImageFile(path);
    if (m_pFrame == NULL || m_pMask == NULL || m_pFrame->GetWidth() == 0 || m_pMask->GetWidth() == 0 ||
        m_hdcFrame == NULL || m_hdcMask == NULL) {
        FreeImages();
        if (m_hdcFrame != NULL)
            ::DeleteDC(m_hdcFrame);
        if (m_hdcMask != NULL)
            ::DeleteDC(m_hdcMask);
        // Returning -1 makes the creation fail and destroys the window, so the handles are cleared
        // to keep OnDestroy from deleting them again.
        m_hdcFrame = m_hdcMask = NULL;
        return -1;
    }
    // A placeholder until CreateMaskRegion makes one of the right size. The call is made for its
    // result, the DC's original bitmap, which must go back before the DC is deleted.
    m_hbmMaskInitial = SelectNewDib(m_hdcMask, 1, 1);
    m_size.cx = (LONG)m_pFrame->GetWidth();
    m_size.cy = (LONG)m_pFrame->GetHeight();
    m_hbmFrameInitial = SelectNewDib(m_hdcFrame, m_size.cx, m_size.cy);
    {
        // The inner block ends the Graphics, and so finishes its drawing, before the DC is read
        // for the layer.
        Gdiplus::Graphics g(m_hdcFrame);
        g.DrawImage(m_pFrame, 0, 0, m_size.cx, m_size.cy);
    }
    UpdateLayer(m_size.cx, m_size.cy, 255);
    // Without a batch or position this reads the owner's present rectangle. If its size differs
    // from the picture's, the WM_SIZE that follows repaints the frame stretched.
    FollowOwner(NULL, NULL, 0);
    return 0;
}

void CBlendWnd::UpdateLayer(int cx, int cy, BYTE alpha)
{
    SIZE size = { cx, cy };
    POINT ptSrc = { 0, 0 };
    BLENDFUNCTION blend = { AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA };
    CallUpdateLayeredWindow(m_hWnd, NULL, NULL, &size, m_hdcFrame, &ptSrc, 0, &blend, ULW_ALPHA);
}

void CBlendWnd::FreeImages()
{
    delete m_pFrame;
    m_pFrame = NULL;
    delete m_pMask;
    m_pMask = NULL;
}

LRESULT CBlendWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // A bitmap cannot be deleted while a DC holds it: the original is selected back first, which
    // returns the DIB for deletion, and the DC goes last.
    if (m_hdcFrame != NULL) {
        if (m_hbmFrameInitial != NULL)
            ::DeleteObject(::SelectObject(m_hdcFrame, m_hbmFrameInitial));
        ::DeleteDC(m_hdcFrame);
    }
    if (m_hdcMask != NULL) {
        if (m_hbmMaskInitial != NULL)
            ::DeleteObject(::SelectObject(m_hdcMask, m_hbmMaskInitial));
        ::DeleteDC(m_hdcMask);
    }
    m_hdcFrame = m_hdcMask = NULL;
    m_hbmFrameInitial = m_hbmMaskInitial = NULL;
    FreeImages();
    bHandled = FALSE;
    return 0;
}

void CBlendWnd::OnFinalMessage(HWND)
{
    // Cleared with the window's last message and not in OnDestroy, so the handlers before it still
    // know the owner.
    m_hwndOwner = NULL;
}

HDWP CBlendWnd::FollowOwner(HDWP hdwp, const WINDOWPOS* pPos, UINT flags)
{
    if (m_hWnd == NULL || !::IsWindow(m_hWnd) || m_hwndOwner == NULL)
        return hdwp;
    RECT target;
    // All four numbers are used whatever pPos->flags says, so the caller must have filled them.
    // With x 100, y 50, cx 300, cy 200 the target is 100, 50, 400, 250.
    if (pPos != NULL) {
        target.left = pPos->x;
        target.top = pPos->y;
        target.right = pPos->x + pPos->cx;
        target.bottom = pPos->y + pPos->cy;
    } else if (!::GetWindowRect(m_hwndOwner, &target)) {
        return hdwp;
    }
    const bool fOwnBatch = hdwp == NULL;
    if (fOwnBatch)
        hdwp = ::BeginDeferWindowPos(2);
    if (hdwp == NULL)
        return NULL;
    RECT rc;
    GetWindowRect(&rc);
    // A frame at 0, 0, 300, 200 and a target of 100, 50, 400, 250 have the same size in another
    // place: SWP_NOSIZE is added and the frame moves without a repaint.
    const bool fSameSize = rc.right - rc.left == target.right - target.left && rc.bottom - rc.top == target.bottom - target.top;
    const bool fSamePlace = rc.left == target.left && rc.top == target.top;
    if (!(fSameSize && fSamePlace)) {
        UINT swp = SWP_NOACTIVATE | flags;
        if (fSameSize)
            swp |= SWP_NOSIZE;
        hdwp = ::DeferWindowPos(hdwp, m_hWnd, m_hwndOwner, target.left, target.top, target.right - target.left,
                                target.bottom - target.top, swp);
    }
    // The frame ends directly above its owner.
    if (hdwp != NULL && !(flags & SWP_NOZORDER))
        hdwp = ::DeferWindowPos(hdwp, m_hwndOwner, m_hWnd, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    if (fOwnBatch) {
        if (hdwp != NULL)
            ::EndDeferWindowPos(hdwp);
        return NULL;
    }
    // The caller must go on with this handle, as deferring may replace it. NULL means the batch
    // failed and must not be ended.
    return hdwp;
}

void CBlendWnd::SetAlpha(BYTE alpha)
{
    if (m_hWnd == NULL || !::IsWindow(m_hWnd))
        return;
    // Only the blend is passed, so picture, size and place stay. OnSize sends 255 again, so this
    // alpha lasts until the next size change.
    BLENDFUNCTION blend = { AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA };
    CallUpdateLayeredWindow(m_hWnd, NULL, NULL, NULL, NULL, NULL, 0, &blend, ULW_ALPHA);
}

LRESULT CBlendWnd::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_hwndOwner == NULL || !::IsWindow(m_hwndOwner))
        return 0;
    // Hiding the frame removes the region, which gives the owner its full rectangle back.
    if (wParam)
        ApplyOwnerRegion();
    else
        ::SetWindowRgn(m_hwndOwner, NULL, TRUE);
    return 0;
}

LRESULT CBlendWnd::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const int cx = LOWORD(lParam);
    const int cy = HIWORD(lParam);
    if (m_hdcFrame == NULL || m_pFrame == NULL || cx <= 0 || cy <= 0)
        return 0;
    const HBITMAP hbmOld = SelectNewDib(m_hdcFrame, cx, cy);
    // The DIB just replaced is no longer selected and can go; the DC's original is kept for
    // OnDestroy.
    if (hbmOld != NULL && hbmOld != m_hbmFrameInitial)
        ::DeleteObject(hbmOld);
    {
        Gdiplus::Graphics g(m_hdcFrame);
        g.DrawImage(m_pFrame, 0, 0, cx, cy);
    }
    UpdateLayer(cx, cy, 255);
    // A hidden frame leaves the owner's region alone; OnShowWindow applies it on showing.
    if (IsWindowVisible())
        ApplyOwnerRegion();
    return 0;
}

HRGN CBlendWnd::CreateMaskRegion()
{
    if (m_hdcMask == NULL || m_pMask == NULL)
        return NULL;
    RECT rc;
    // The frame's own size serves for the owner's region because FollowOwner gives both the same
    // rectangle.
    GetWindowRect(&rc);
    const int cx = rc.right - rc.left;
    const int cy = rc.bottom - rc.top;
    if (cx <= 0 || cy <= 0)
        return NULL;
    const HBITMAP hbmOld = SelectNewDib(m_hdcMask, cx, cy);
    if (hbmOld == NULL)
        return NULL;
    if (hbmOld != m_hbmMaskInitial)
        ::DeleteObject(hbmOld);
    {
        // The mask is a colour key: stretching must copy colours, never blend new ones at the
        // edges, or the corner pixel would no longer match the key colour it stands for.
        Gdiplus::Graphics g(m_hdcMask);
        g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        // Samples at pixel centres, so the picture is not shifted by half a pixel: a mask 2 wide
        // drawn 4 wide gives columns 0, 0, 1, 1.
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        g.DrawImage(m_pMask, 0, 0, cx, cy);
    }
    // The region is read from the bitmap while no DC holds it.
    const HBITMAP hbmMask = (HBITMAP)::SelectObject(m_hdcMask, m_hbmMaskInitial);
    const HRGN hRgn = CreateRegionFromBitmap(hbmMask, 0xFFFFFFFF);
    ::SelectObject(m_hdcMask, hbmMask);
    // The region is the caller's to delete. The mask DIB stays selected until the next call or
    // OnDestroy replaces it.
    return hRgn;
}

void CBlendWnd::ApplyOwnerRegion()
{
    const HRGN hRgn = CreateMaskRegion();
    if (hRgn == NULL)
        return;
    const HRGN hCurrent = ::CreateRectRgn(0, 0, 0, 0);
    // Setting an equal region would only repaint the owner. GetWindowRgn copies into an existing
    // region, hence the empty one made above.
    const bool fEqual = hCurrent != NULL && ::GetWindowRgn(m_hwndOwner, hCurrent) != ERROR && ::EqualRgn(hCurrent, hRgn);
    if (hCurrent != NULL)
        ::DeleteObject(hCurrent);
    // After a successful SetWindowRgn the system owns the region and it must not be touched; it is
    // deleted here only when equal or refused.
    if (fEqual || ::SetWindowRgn(m_hwndOwner, hRgn, TRUE) == 0)
        ::DeleteObject(hRgn);
}
