// GDI wrappers and the geometry types: drawing through memory DCs and reading the pixels back,
// off-screen drawing copied to its target, regions, fonts, the wait cursor, and rectangle
// arithmetic.
#include <atlbase.h>
#include <atlwin.h>
#include <atlgdi.h>
#include <atlmisc.h>

#include <gtest/gtest.h>

using namespace ATL;
using namespace WTL;

namespace {

// Checks GDI wrapper objects against real GDI handles by comparing pixels, region codes, font
// metrics and cursor handles with exact expected values. The drawing tests paint through a
// canvas's device context and read the pixels back from the same context, so the bitmap itself is
// the evidence. Scope matters in the off-screen and cursor tests: the copy and the restore happen
// in destructors, so the checks on them stand after the closing brace. The rectangle tests need no
// device and run largely from a table of worked sums.
const COLORREF RED = RGB(255, 0, 0);
const COLORREF BLUE = RGB(0, 0, 255);
const COLORREF WHITE = RGB(255, 255, 255);

// A memory DC with a 32-bit bitmap of the given size selected, painted white.
class CCanvas
{
public:
    CCanvas(int cx, int cy)
    {
        CClientDC screen(NULL);
        m_dc.CreateCompatibleDC(screen);
        BITMAPINFO bmi = {};
        // The fields left at zero matter too: zero compression means plain RGB, and 32 bits per
        // pixel need no colour table behind the header. The positive height stores rows bottom-up,
        // which GetPixel hides because its y still counts from the top.
        bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
        bmi.bmiHeader.biWidth = cx;
        bmi.bmiHeader.biHeight = cy;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void* pBits = NULL;
        m_bmp.CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0);
        m_hOld = m_dc.SelectBitmap(m_bmp);
        m_dc.FillSolidRect(0, 0, cx, cy, WHITE);
    }
    // The body runs before the members are destroyed, and m_bmp goes before m_dc, so the bitmap
    // has to leave the DC here; GDI does not delete a bitmap that is still selected.
    ~CCanvas() { m_dc.SelectBitmap(m_hOld); }
    CDC m_dc;
    CBitmap m_bmp;
    HBITMAP m_hOld = NULL;
};

TEST(Gdi, MemoryDcDrawsIntoTheSelectedBitmap)
{
    CCanvas canvas(20, 10);
    ASSERT_FALSE(canvas.m_dc.IsNull());
    ASSERT_FALSE(canvas.m_bmp.IsNull());
    SIZE size = {};
    ASSERT_TRUE(canvas.m_bmp.GetSize(size));
    EXPECT_EQ(size.cx, 20);
    EXPECT_EQ(size.cy, 10);
    canvas.m_dc.FillSolidRect(CRect(2, 2, 5, 5), RED);
    EXPECT_EQ(canvas.m_dc.GetPixel(3, 3), RED);
    EXPECT_EQ(canvas.m_dc.GetPixel(5, 5), WHITE) << "right and bottom edges are outside";
    EXPECT_EQ(canvas.m_dc.GetBkColor(), WHITE) << "FillSolidRect keeps the background colour";
    canvas.m_dc.SetPixel(10, 1, BLUE);
    EXPECT_EQ(canvas.m_dc.GetPixel(10, 1), BLUE);
    EXPECT_EQ(canvas.m_dc.GetCurrentBitmap(), canvas.m_bmp.m_hBitmap);
}

TEST(Gdi, OffscreenDrawingLandsInTheTargetRectangleWhenTheMemoryDcGoes)
{
    CCanvas target(40, 30);
    const CRect rcPaint(10, 5, 30, 25);
    {
        // The paint rectangle is 20 by 20 pixels, x 10 to 29 and y 5 to 24. The inner scope ends
        // the object's life and so triggers the copy that the later checks read.
        CMemoryDC mem(target.m_dc, rcPaint);
        // Coordinates stay those of the target.
        mem.FillSolidRect(CRect(10, 5, 30, 25), BLUE);
        mem.FillSolidRect(CRect(12, 7, 14, 9), RED);
        EXPECT_EQ(target.m_dc.GetPixel(12, 7), WHITE) << "nothing reaches the target before the end";
    }
    EXPECT_EQ(target.m_dc.GetPixel(12, 7), RED);
    EXPECT_EQ(target.m_dc.GetPixel(20, 20), BLUE);
    EXPECT_EQ(target.m_dc.GetPixel(9, 5), WHITE) << "outside the rectangle nothing changed";
    EXPECT_EQ(target.m_dc.GetPixel(30, 10), WHITE);
}

TEST(Gdi, RegionsCombineAndAnswerHitTests)
{
    CRgn a, b;
    ASSERT_NE(a.CreateRectRgn(0, 0, 10, 10), (HRGN)NULL);
    ASSERT_NE(b.CreateRectRgnIndirect(CRect(20, 0, 30, 10)), (HRGN)NULL);
    // The result is stored in a itself while b stays as it was; two separate rectangles make it
    // complex, and its bounding box still spans the gap.
    EXPECT_EQ(a.CombineRgn(b, RGN_OR), COMPLEXREGION);
    CRect box;
    EXPECT_EQ(a.GetRgnBox(&box), COMPLEXREGION);
    EXPECT_EQ(box, CRect(0, 0, 30, 10));
    EXPECT_TRUE(a.PtInRegion(5, 5));
    EXPECT_FALSE(a.PtInRegion(15, 5)) << "the gap between the two rectangles";
    EXPECT_TRUE(a.PtInRegion(CPoint(25, 5)));
    EXPECT_EQ(a.OffsetRgn(5, 0), COMPLEXREGION);
    EXPECT_FALSE(a.PtInRegion(3, 5));

    CRgn copy;
    copy.CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(copy.CopyRgn(a), COMPLEXREGION);
    EXPECT_TRUE(copy.EqualRgn(a));

    // A region from region data of two rectangles.
    struct
    {
        // The rectangles must follow the header without a gap, as RGNDATA expects: 32 bytes of
        // header and two rectangles of 16 bytes make 64.
        RGNDATAHEADER rdh;
        RECT rects[2];
    } data = {};
    data.rdh.dwSize = sizeof(RGNDATAHEADER);
    data.rdh.iType = RDH_RECTANGLES;
    data.rdh.nCount = 2;
    data.rdh.nRgnSize = sizeof(data.rects);
    data.rdh.rcBound = CRect(0, 0, 30, 10);
    data.rects[0] = CRect(0, 0, 10, 10);
    data.rects[1] = CRect(20, 0, 30, 10);
    CRgn fromData;
    ASSERT_NE(fromData.CreateFromData(NULL, (int)sizeof(data), (const RGNDATA*)&data), (HRGN)NULL);
    EXPECT_TRUE(fromData.EqualRgn(b.m_hRgn) == FALSE);
    EXPECT_TRUE(fromData.PtInRegion(25, 5));
    EXPECT_FALSE(fromData.PtInRegion(15, 5));
    EXPECT_GT(fromData.GetRegionData(NULL, 0), 0) << "the size of its data";
}

TEST(Gdi, PointFontHeightFollowsTheDevice)
{
    CFont font;
    ASSERT_NE(font.CreatePointFont(90, L"Tahoma"), (HFONT)NULL);
    LOGFONT lf = {};
    ASSERT_TRUE(font.GetLogFont(lf));
    CClientDC screen(NULL);
    // The size 90 is in tenths of a point. At 96 dots per inch, 9 * 96 / 72 gives 12, stored as
    // -12 because a negative height means character height rather than cell height.
    EXPECT_EQ(lf.lfHeight, -::MulDiv(9, screen.GetDeviceCaps(LOGPIXELSY), 72));
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");

    CFont bold;
    lf.lfWeight = FW_BOLD;
    ASSERT_NE(bold.CreateFontIndirect(&lf), (HFONT)NULL);
    LOGFONT lfBold = {};
    ASSERT_TRUE(bold.GetLogFont(lfBold));
    EXPECT_EQ(lfBold.lfWeight, FW_BOLD);

    HFONT hDetached = bold.Detach();
    EXPECT_TRUE(bold.IsNull());
    EXPECT_TRUE(::DeleteObject(hDetached)) << "a detached font is the caller's to delete";
}

TEST(WaitCursor, ShowsTheWaitCursorAndPutsTheOldOneBack)
{
    HCURSOR hArrow = ::LoadCursor(NULL, IDC_ARROW);
    ::SetCursor(hArrow);
    {
        CWaitCursor wait;
        EXPECT_EQ(::GetCursor(), ::LoadCursor(NULL, IDC_WAIT));
        // A second Restore finds nothing to put back and returns false. Set then arms the object
        // again, so the destructor has a cursor to restore at the closing brace.
        EXPECT_TRUE(wait.Restore());
        EXPECT_EQ(::GetCursor(), hArrow);
        EXPECT_FALSE(wait.Restore());
        EXPECT_TRUE(wait.Set());
        EXPECT_EQ(::GetCursor(), ::LoadCursor(NULL, IDC_WAIT));
    }
    EXPECT_EQ(::GetCursor(), hArrow);
    {
        CWaitCursor later(false);
        EXPECT_EQ(::GetCursor(), hArrow) << "not set until asked";
    }
}

TEST(Geometry, RectanglePointAndSizeArithmetic)
{
    CRect r(10, 20, 110, 70);
    const CRect inset(1, 2, 3, 4);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 50);
    EXPECT_EQ(r.Size(), CSize(100, 50));
    EXPECT_EQ(r.TopLeft(), CPoint(10, 20));
    EXPECT_EQ(r.BottomRight(), CPoint(110, 70));
    EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));

    // A pointer operand changes each side by its own amount, unlike a point or size, which shifts
    // the whole rectangle: inflating r by inset gives 10 - 1, 20 - 2, 110 + 3 and 70 + 4, so (9,
    // 18, 113, 74).
    struct
    {
        const char* name;
        CRect actual;
        CRect expected;
    } cases[] = {
        { "offset by a point", r + CPoint(5, -5), CRect(15, 15, 115, 65) },
        { "offset by a size", r - CSize(10, 20), CRect(0, 0, 100, 50) },
        { "inflate by a rectangle", r + &inset, CRect(9, 18, 113, 74) },
        { "deflate by a rectangle", r - &inset, CRect(11, 22, 107, 66) },
        { "intersection", r & CRect(0, 0, 50, 30), CRect(10, 20, 50, 30) },
        { "union", r | CRect(0, 0, 5, 5), CRect(0, 0, 110, 70) },
        { "disjoint intersection is empty", r & CRect(200, 200, 300, 300), CRect() },
        { "point plus rectangle", CPoint(1, 1) + &r, CRect(11, 21, 111, 71) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }

    CRect moved(r);
    moved.MoveToXY(0, 0);
    EXPECT_EQ(moved, CRect(0, 0, 100, 50));
    CRect inverted(50, 60, 10, 20);
    EXPECT_TRUE(inverted.IsRectEmpty());
    inverted.NormalizeRect();
    EXPECT_EQ(inverted, CRect(10, 20, 50, 60));
    CRect deflated(r);
    deflated.DeflateRect(10, 5);
    EXPECT_EQ(deflated, CRect(20, 25, 100, 65));
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(110, 70))) << "right and bottom edges are outside";
    EXPECT_TRUE(CRect().IsRectNull());

    EXPECT_EQ(CPoint(5, 7) - CPoint(2, 3), CSize(3, 4)) << "the difference of two points is a size";
    // The low word holds 0xFFFD, which must be sign-extended to -3 and not read as 65533.
    EXPECT_EQ(CPoint(MAKELPARAM(-3, 4)), CPoint(-3, 4)) << "signed coordinates from a message parameter";
    EXPECT_EQ(CSize(2, 3) + CSize(4, 5), CSize(6, 8));

    // CRect is a RECT: an API can write into it.
    CRect filled;
    ::SetRect(&filled, 1, 2, 3, 4);
    EXPECT_EQ(filled, CRect(1, 2, 3, 4));
}

} // namespace
