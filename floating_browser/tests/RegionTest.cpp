// Regions cut out of pictures: every pixel that is not the key colour is inside, every other one
// outside, also when the picture holds more runs than one batch of rectangles.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "PivletHelpers.h"

namespace {

// A top-down 32-bit picture from a pixel function.
HBITMAP Picture(int cx, int cy, COLORREF (*pixel)(int x, int y))
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = -cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP h = CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    DWORD* p = static_cast<DWORD*>(bits);
    for (int y = 0; y < cy; ++y) {
        for (int x = 0; x < cx; ++x) {
            const COLORREF c = pixel(x, y);
            p[y * cx + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    }
    return h;
}

const COLORREF kMagenta = RGB(255, 0, 255);

// Chequered runs of two pixels on a white frame; the bottom-left pixel is white.
COLORREF Chequer(int x, int y)
{
    if (x == 0 || y == 0 || x == 99 || y == 59)
        return RGB(255, 255, 255);
    return ((x / 2 + y) % 2) ? kMagenta : RGB(10, 20, 30 + y);
}

// A picture whose left half is magenta and the rest blue.
COLORREF HalfMagenta(int x, int)
{
    return x < 20 ? kMagenta : RGB(0, 0, 200);
}

COLORREF AllMagenta(int, int)
{
    return kMagenta;
}

} // namespace

TEST(CreateRegionFromBitmapTest, InsideExactlyWhereThePixelIsNotTheKey)
{
    const struct { const char* name; int cx, cy; COLORREF (*pixel)(int, int); COLORREF key; COLORREF keyColour; } cases[] = {
        // About 2400 runs: more than ten batches of 200.
        { "chequer, key from the bottom-left pixel", 100, 60, Chequer, 0xFFFFFFFF, RGB(255, 255, 255) },
        { "chequer, magenta key", 100, 60, Chequer, kMagenta, kMagenta },
        { "half magenta", 40, 10, HalfMagenta, kMagenta, kMagenta },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = Picture(c.cx, c.cy, c.pixel);
        ASSERT_TRUE(bitmap != NULL);
        HRGN region = CreateRegionFromBitmap(bitmap, c.key);
        ASSERT_TRUE(region != NULL);
        int wrong = 0;
        for (int y = 0; y < c.cy; ++y) {
            for (int x = 0; x < c.cx; ++x) {
                const bool inside = PtInRegion(region, x, y) != FALSE;
                if (inside != (c.pixel(x, y) != c.keyColour))
                    ++wrong;
            }
        }
        EXPECT_EQ(0, wrong);
        RECT box;
        GetRgnBox(region, &box);
        EXPECT_GE(box.left, 0);
        EXPECT_LE(box.right, c.cx);
        DeleteObject(region);
        DeleteObject(bitmap);
    }
}

TEST(CreateRegionFromBitmapTest, NoRegionWithoutPixelsOrPicture)
{
    HBITMAP bitmap = Picture(8, 8, AllMagenta);
    EXPECT_TRUE(CreateRegionFromBitmap(bitmap, kMagenta) == NULL);
    EXPECT_TRUE(CreateRegionFromBitmap(NULL, kMagenta) == NULL);
    DeleteObject(bitmap);
}
