#pragma once
// The pictures of an image list drawn once into bitmaps of the screen's kind, so that a part of an
// image costs two block copies instead of the list's own drawing: each image as it shows over
// black, and a mask that is white where the image lets the background through and black where it
// covers it. (Background AND mask) OR image is then what the list's transparent drawing leaves.
//
// Meant for lists whose mask is all or nothing (a colour key such as magenta): where a list blends
// partly transparent pixels, no two copies give what it draws. The mask is taken from two drawings
// of the list itself (over black and over white), so that the pieces agree with what the list
// draws whatever way it draws.
#include <windows.h>
#include <commctrl.h>

class CImageStripPieces
{
public:
    CImageStripPieces() = default;
    CImageStripPieces(const CImageStripPieces&) = delete;
    CImageStripPieces& operator=(const CImageStripPieces&) = delete;
    ~CImageStripPieces() { Free(); }

    bool IsBuilt() const { return m_hdcImage != NULL; }

    // Draws every image of the list once; hdcLike gives the kind of bitmap the pieces are copied
    // to. False (and nothing kept) when the list is empty or a bitmap cannot be made.
    bool Build(HIMAGELIST hList, HDC hdcLike)
    {
        Free();
        int cx = 0, cy = 0;
        const int count = hList != NULL ? ::ImageList_GetImageCount(hList) : 0;
        if (count <= 0 || !::ImageList_GetIconSize(hList, &cx, &cy) || cx <= 0 || cy <= 0)
            return false;
        const int width = cx * count;
        m_cx = cx;
        m_cy = cy;
        m_count = count;
        HDC hdcOverWhite = NULL;
        HBITMAP hOverWhite = NULL;
        bool ok = Make(hdcLike, width, cy, &m_hdcImage, &m_hImage, &m_hOldImage) &&
                  Make(hdcLike, width, cy, &m_hdcNormal, &m_hNormal, &m_hOldNormal) &&
                  Make(hdcLike, width, cy, &m_hdcMask, &m_hMask, &m_hOldMask);
        HGDIOBJ hOldWhite = NULL;
        if (ok)
        {
            hdcOverWhite = ::CreateCompatibleDC(hdcLike);
            hOverWhite = ::CreateCompatibleBitmap(hdcLike, width, cy);
            ok = hdcOverWhite != NULL && hOverWhite != NULL;
            if (ok) hOldWhite = ::SelectObject(hdcOverWhite, hOverWhite);
        }
        if (ok)
        {
            ::PatBlt(m_hdcImage, 0, 0, width, cy, BLACKNESS);
            ::PatBlt(m_hdcNormal, 0, 0, width, cy, BLACKNESS);
            ::PatBlt(hdcOverWhite, 0, 0, width, cy, WHITENESS);
            for (int i = 0; i < count; ++i)
            {
                // Without a background colour ILD_NORMAL too leaves what the mask hides as it was.
                DrawThroughList(hList, i, m_hdcImage, i * cx, 0, 0, cx, cy, ILD_TRANSPARENT);
                DrawThroughList(hList, i, m_hdcNormal, i * cx, 0, 0, cx, cy, ILD_NORMAL);
                DrawThroughList(hList, i, hdcOverWhite, i * cx, 0, 0, cx, cy, ILD_TRANSPARENT);
            }
            // Where the background shows through, black and white stay apart: white in the mask;
            // where the image covers it, both drawings agree: black.
            ::BitBlt(m_hdcMask, 0, 0, width, cy, hdcOverWhite, 0, 0, SRCCOPY);
            ::BitBlt(m_hdcMask, 0, 0, width, cy, m_hdcImage, 0, 0, SRCINVERT);
        }
        if (hdcOverWhite != NULL)
        {
            if (hOldWhite != NULL) ::SelectObject(hdcOverWhite, hOldWhite);
            ::DeleteDC(hdcOverWhite);
        }
        if (hOverWhite != NULL) ::DeleteObject(hOverWhite);
        if (!ok) Free();
        return ok;
    }

    void Free()
    {
        Release(&m_hdcImage, &m_hImage, m_hOldImage);
        Release(&m_hdcNormal, &m_hNormal, m_hOldNormal);
        Release(&m_hdcMask, &m_hMask, m_hOldMask);
        m_count = m_cx = m_cy = 0;
    }

    // Part of image nImage (from x = xImage within the image, cx by cy) at (x, y) of hdc: through
    // the mask as ILD_TRANSPARENT draws it, or as ILD_NORMAL without a background colour draws it
    // over black. False for an image or part the list does not have.
    bool Draw(HDC hdc, int nImage, int x, int y, int xImage, int cx, int cy, bool transparent) const
    {
        if (!IsBuilt() || nImage < 0 || nImage >= m_count || xImage < 0 || cx <= 0 || cy <= 0 ||
            xImage + cx > m_cx || cy > m_cy)
            return false;
        const int xSource = nImage * m_cx + xImage;
        if (!transparent) return ::BitBlt(hdc, x, y, cx, cy, m_hdcNormal, xSource, 0, SRCCOPY) != FALSE;
        ::BitBlt(hdc, x, y, cx, cy, m_hdcMask, xSource, 0, SRCAND);
        return ::BitBlt(hdc, x, y, cx, cy, m_hdcImage, xSource, 0, SRCPAINT) != FALSE;
    }

    // The same part as it shows over black, stretched to cxDest by cyDest (COLORONCOLOR).
    bool StretchNormal(HDC hdc, int x, int y, int cxDest, int cyDest, int nImage, int xImage, int cx, int cy) const
    {
        if (!IsBuilt() || nImage < 0 || nImage >= m_count || xImage < 0 || cx <= 0 || cy <= 0 ||
            xImage + cx > m_cx || cy > m_cy)
            return false;
        const int nOldMode = ::SetStretchBltMode(hdc, COLORONCOLOR);
        const BOOL done =
            ::StretchBlt(hdc, x, y, cxDest, cyDest, m_hdcNormal, nImage * m_cx + xImage, 0, cx, cy, SRCCOPY);
        ::SetStretchBltMode(hdc, nOldMode);
        return done != FALSE;
    }

    // Part of an image drawn by the list itself, without a background colour.
    static void DrawThroughList(HIMAGELIST hList, int nImage, HDC hdc, int x, int y, int xImage, int cx, int cy,
                                UINT fStyle)
    {
        IMAGELISTDRAWPARAMS p = {};
        p.cbSize = sizeof(p);
        p.himl = hList;
        p.i = nImage;
        p.hdcDst = hdc;
        p.x = x;
        p.y = y;
        p.cx = cx;
        p.cy = cy;
        p.xBitmap = xImage;
        p.yBitmap = 0;
        p.rgbBk = CLR_NONE;
        p.rgbFg = CLR_DEFAULT;
        p.fStyle = fStyle;
        ::ImageList_DrawIndirect(&p);
    }

private:
    static bool Make(HDC hdcLike, int cx, int cy, HDC* phdc, HBITMAP* phbm, HGDIOBJ* phOld)
    {
        *phdc = ::CreateCompatibleDC(hdcLike);
        *phbm = *phdc != NULL ? ::CreateCompatibleBitmap(hdcLike, cx, cy) : NULL;
        if (*phbm == NULL) return false;
        *phOld = ::SelectObject(*phdc, *phbm);
        return true;
    }
    static void Release(HDC* phdc, HBITMAP* phbm, HGDIOBJ hOld)
    {
        if (*phdc != NULL)
        {
            if (*phbm != NULL && hOld != NULL) ::SelectObject(*phdc, hOld);
            ::DeleteDC(*phdc);
        }
        if (*phbm != NULL) ::DeleteObject(*phbm);
        *phdc = NULL;
        *phbm = NULL;
    }
    HDC m_hdcImage = NULL, m_hdcNormal = NULL, m_hdcMask = NULL;
    HBITMAP m_hImage = NULL, m_hNormal = NULL, m_hMask = NULL;
    HGDIOBJ m_hOldImage = NULL, m_hOldNormal = NULL, m_hOldMask = NULL;
    int m_count = 0, m_cx = 0, m_cy = 0;
};
