/*
 * Draws one image of a list into a bitmap in memory and returns a copy of its 256 pixels, or an
 * empty vector when the bitmap cannot be made.
 */
#include "ImageListPixels.h"

namespace testkit {

std::vector<DWORD> ImageListPixels(HIMAGELIST images, int index, UINT style, COLORREF background)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 16;
    // A negative height puts the top row first: pixel (x, y) is at y * 16 + x.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HDC dc = ::CreateCompatibleDC(NULL);
    HBITMAP bitmap = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    std::vector<DWORD> pixels;
    if (bitmap != NULL && bits != NULL) {
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        RECT rc = { 0, 0, 16, 16 };
        HBRUSH brush = ::CreateSolidBrush(background);
        ::FillRect(dc, &rc, brush);
        ::DeleteObject(brush);
        ImageList_Draw(images, index, dc, 0, 0, style);
        ::GdiFlush();
        // Copied while the bitmap exists, since its memory goes with it.
        pixels.assign(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + 16 * 16);
        ::SelectObject(dc, old);
    }
    if (bitmap != NULL)
        ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}

} // namespace testkit
