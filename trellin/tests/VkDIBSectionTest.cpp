/*
 * Tests CVkDIBSection, a 32-bit picture whose pixels are reachable both directly and through a GDI
 * device context. The tests cover pixel access, 24-bit file images, pasting with clipping and
 * transparency, blending, drawing, size limits and copies from other bitmaps. Input images are
 * placed against a no-access page so that reading too far faults. Because GDI may delay its
 * drawing, a later test replaces the program's GDI imports with logging versions and checks that
 * flushes come before direct access to the bits.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <marquee/VkDIBSection.h>
#include <ImportPatch.h>
#include <TempFolder.h>
#include <functional>
#include <string>
#include <vector>

using namespace tolmarch::trellin::marqueewnd;
using testkit::TempFolder;

namespace {

// Bytes placed so that they end right where a no-access page begins: reading one byte past them
// faults instead of passing unnoticed.
class GuardedBytes
{
public:
    explicit GuardedBytes(const std::string& bytes)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize;
        // Rounds up to whole pages and adds the guard page. With 4096-byte pages, 78 bytes need 1
        // + 1 = 2 pages, and the data begins at offset 4096 - 78 = 4018.
        const size_t pages = (bytes.size() + page - 1) / page + 1;
        m_base = (BYTE*)VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        // Only the last page is closed. The data is then placed backwards from its start, so it is
        // the end of the bytes that is guarded and not their beginning.
        VirtualProtect(m_base + (pages - 1) * page, page, PAGE_NOACCESS, &old);
        m_data = m_base + (pages - 1) * page - bytes.size();
        memcpy(m_data, bytes.data(), bytes.size());
        m_size = (UINT)bytes.size();
    }
    // MEM_RELEASE requires a size of 0 and frees the whole region, so Data() is valid only while
    // this object lives.
    ~GuardedBytes() { VirtualFree(m_base, 0, MEM_RELEASE); }
    const BYTE* Data() const { return m_data; }
    UINT Size() const { return m_size; }

private:
    BYTE* m_base;
    BYTE* m_data;
    UINT m_size;
};

void Put32(std::string& s, size_t at, DWORD v)
{
    // Writes the low byte first, as .bmp fields are stored, and works at unaligned positions; 54
    // becomes 36 00 00 00 in hex. The string must already reach at + 4 bytes.
    for (int i = 0; i < 4; ++i)
        s[at + i] = (char)(v >> (8 * i));
}

// A 24-bit .bmp file image with the given header fields and as many row bytes as given.
std::string BmpImage(int width, int height, int bits, DWORD offset, size_t rowBytes)
{
    // The 54 bytes are the 14-byte file header and the 40-byte info header. rowBytes is
    // independent of the width and height, so an image can claim more rows than it holds.
    std::string s(54 + rowBytes, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, (DWORD)s.size());
    Put32(s, 10, offset);
    Put32(s, 14, 40);
    Put32(s, 18, (DWORD)width);
    Put32(s, 22, (DWORD)height);
    s[26] = 1;
    s[28] = (char)bits;
    // The row bytes follow a pattern instead of being zero; the first is 54 * 7 = 378, cut to 122.
    for (size_t i = 54; i < s.size(); ++i)
        s[i] = (char)(i * 7);
    return s;
}

} // namespace

TEST(VkDIBSection, CreatesAndAccessesPixels)
{
    CVkDIBSection bmp;
    EXPECT_EQ(128, bmp.GetWidth());
    EXPECT_EQ(128, bmp.GetHeight());
    EXPECT_TRUE(bmp.IsValid());
    EXPECT_EQ(0u, bmp.GetPixel(127, 127));
    EXPECT_FALSE(bmp.Create(0, 5, 0));
    // Two negative sides have a positive product, so each side has to be checked by itself.
    EXPECT_FALSE(bmp.Create(-2, -3, 0));
    // 70000 * 70000 is 4,900,000,000, which no longer fits in 32 bits.
    EXPECT_FALSE(bmp.Create(70000, 70000, 0));
    // A refused Create leaves the old picture and its size in place.
    EXPECT_EQ(128, bmp.GetWidth());

    ASSERT_TRUE(bmp.Create(4, 3, 0x123456));
    EXPECT_EQ(0x123456u, bmp.GetRGB(3, 2));
    ASSERT_TRUE(bmp.Create(4, 3, 255));   // same size: only filled, with pure blue
    EXPECT_EQ(255u, bmp.GetRGB(0, 0));
    EXPECT_EQ(0u, bmp.GetPixel(4, 0));
    EXPECT_EQ(0u, bmp.GetPixel(0, 3));
    EXPECT_FALSE(bmp.SetPixel(4, 0, 1));
    EXPECT_FALSE(bmp.SetPixel(-1, 0, 1));
    EXPECT_EQ(nullptr, bmp.GetLine(-1));
    EXPECT_EQ(nullptr, bmp.GetLine(3));
    // Rows lie top-down and directly after one another: 4 pixels wide means the next row is 4
    // elements on.
    EXPECT_EQ(bmp.GetLine(1), bmp.GetLine(0) + 4);

    // SetRGB drops the top byte of its value, while SetPixel below stores all 32 bits.
    EXPECT_TRUE(bmp.SetRGB(1, 1, 0xAB010203));
    EXPECT_EQ(0x010203u, bmp.GetPixel(1, 1));
    // A COLORREF has red in the low byte, so 0x010203 reads as 0x030201.
    EXPECT_EQ((COLORREF)0x030201, bmp.GetColor(1, 1));
    EXPECT_TRUE(bmp.SetPixel(1, 1, 0xAB010203));
    EXPECT_EQ(0xAB010203u, bmp.GetPixel(1, 1));
    // Channel values are clamped to 0..255: 300 becomes 255 here, and green 2 - 500 becomes 0
    // below. The other channels and the top byte stay.
    EXPECT_TRUE(bmp.SetRed(1, 1, 300));
    EXPECT_EQ(0xABFF0203u, bmp.GetPixel(1, 1));
    EXPECT_TRUE(bmp.AddGreen(1, 1, -500));
    EXPECT_EQ(0xABFF0003u, bmp.GetPixel(1, 1));
    EXPECT_TRUE(bmp.SetBlue(1, 1, 255));
    // 255 * 0.5 is 127.5, and the fraction is cut off.
    EXPECT_TRUE(bmp.ScaleBlue(1, 1, 0.5));
    EXPECT_EQ(127, bmp.GetBlue(1, 1));
    EXPECT_FALSE(bmp.AddRed(9, 9, 1));
    EXPECT_EQ(0x00FF0000u, CVkDIBSection::SwapRB(0x120000FF));

    // Assign resizes and copies pixels, background and the valid flag, not the transparent colour.
    CVkDIBSection other(2, 2);
    other.SetPixel(1, 1, 0x77665544);
    other.SetBackgroundColor(RGB(1, 2, 3));
    other.SetTransparentColor(5);
    ASSERT_TRUE(other.Reset() == true);
    // Reset leaves the section invalid, so it is created anew and its pixel set again. The
    // background colour set earlier survives both calls, as the assigned copy shows.
    other.Create(2, 2, 0);
    other.SetPixel(1, 1, 0x77665544);
    bmp.SetTransparentColor(9);
    EXPECT_TRUE(bmp.Assign(&other));
    EXPECT_EQ(2, bmp.GetWidth());
    EXPECT_EQ(0x77665544u, bmp.GetPixel(1, 1));
    EXPECT_EQ(RGB(1, 2, 3), bmp.GetBackgroundColor());
    EXPECT_EQ(9u, bmp.GetTransparentColor());
    EXPECT_TRUE(other.Reset());
    EXPECT_FALSE(other.IsValid());
    // Copying from an invalid section succeeds and passes the invalid state on.
    EXPECT_TRUE(bmp.Assign(&other));
    EXPECT_FALSE(bmp.IsValid());
}

TEST(VkDIBSection, SavesAndLoadsA24BitFile)
{
    TempFolder folder;
    CVkDIBSection bmp(3, 2);
    const DWORD pixels[2][3] = { { 0xFF010203, 0x00102030, 0x00FFFFFF }, { 0x00000001, 0x00ABCDEF, 0x00808080 } };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bmp.SetPixel(x, y, pixels[y][x]);
    const std::wstring path = folder / L"a.bmp";
    ASSERT_TRUE(bmp.SaveFile(path.c_str()));
    std::string bytes;
    ASSERT_TRUE(TempFolder::ReadFile(path, bytes));
    // Three pixels take 9 bytes, padded to 12 per row, so the file is 54 + 2 * 12 = 78 bytes.
    ASSERT_EQ(78u, bytes.size());
    // The size field holds 78, which is 0x4E. The explicit length keeps the zero bytes that would
    // otherwise end the literal.
    EXPECT_EQ(std::string("BM\x4e\0\0\0", 6), bytes.substr(0, 6));
    EXPECT_EQ(54, (BYTE)bytes[10]);
    EXPECT_EQ(2, (BYTE)bytes[22]);
    EXPECT_EQ(24, (BYTE)bytes[28]);
    // Bottom-up: the first stored row is the image's last, blue first, padded to 12 bytes.
    EXPECT_EQ(std::string("\x01\0\0\xEF\xCD\xAB\x80\x80\x80\0\0\0", 12), bytes.substr(54, 12));

    CVkDIBSection back(1, 1);
    ASSERT_TRUE(back.LoadFile(path.c_str()));
    ASSERT_EQ(3, back.GetWidth());
    ASSERT_EQ(2, back.GetHeight());
    // A 24-bit file has no room for the top byte, so 0xFF010203 comes back as 0x00010203.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixels[y][x] & 0xFFFFFF, back.GetPixel(x, y)) << x << "," << y;
    EXPECT_FALSE(back.LoadFile((folder / L"none.bmp").c_str()));
    EXPECT_FALSE(back.LoadFile(nullptr));

    // Bare rows of the bitmap's own size: only with the right tag and enough bytes.
    const std::string rows = bytes.substr(54);
    // The rows are exactly the 24 bytes a 3 x 2 picture needs, so a read of one more would fault.
    GuardedBytes guarded(rows);
    CVkDIBSection target(3, 2);
    // Gives the pixel a top byte that SetBits24 must keep while it replaces the colour: 0x5A000000
    // becomes 0x5A010203.
    target.SetPixel(0, 0, 0x5A000000);
    EXPECT_FALSE(target.SetBits24(guarded.Data(), 384, guarded.Size()));
    // Even with the accepted tag, 23 bytes are one short of the 24 needed.
    EXPECT_FALSE(target.SetBits24(guarded.Data() + 1, 257, guarded.Size() - 1));
    EXPECT_TRUE(target.SetBits24(guarded.Data(), 257, guarded.Size()));
    EXPECT_EQ(0x5A010203u, target.GetPixel(0, 0));
    EXPECT_EQ(0x00808080u, target.GetPixel(2, 1));
}

TEST(VkDIBSection, RefusesBadImages)
{
    struct Case { const char* what; std::string image; bool loads; };
    std::string shortHeader = BmpImage(3, 2, 24, 54, 24).substr(0, 53);
    // The large values are chosen so that 32-bit arithmetic would wrap to something plausible:
    // offset 0xFFFFFFF0 + 24 wraps to 8, and 0x10000 * 0x10001 wraps to 65536. An offset of 60
    // with 24 row bytes needs 84 bytes where only 78 exist. With both sides negative the area is
    // positive again, so the signs must be checked one by one.
    const Case cases[] = {
        { "good", BmpImage(3, 2, 24, 54, 24), true },
        { "header cut short", shortHeader, false },
        { "rows cut short", BmpImage(3, 2, 24, 54, 23), false },
        { "offset beyond the data", BmpImage(3, 2, 24, 60, 24), false },
        { "offset far beyond", BmpImage(3, 2, 24, 0xFFFFFFF0, 24), false },
        { "32 bits", BmpImage(3, 2, 32, 54, 24), false },
        { "top-down", BmpImage(3, -2, 24, 54, 24), false },
        { "both sides negative", BmpImage(-3, -2, 24, 54, 24), false },
        { "overflowing size", BmpImage(0x10000, 0x10001, 24, 54, 24), false },
        { "rows overflowing 32 bits", BmpImage(0x7FFFFFFF, 1, 24, 54, 24), false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GuardedBytes guarded(c.image);
        CVkDIBSection bmp(5, 5);
        EXPECT_EQ(c.loads, bmp.LoadBmpImage(guarded.Data(), 384, guarded.Size()));
        // Tag 257 belongs to bare rows, so a whole file image is refused under it, even the good
        // one.
        EXPECT_FALSE(bmp.LoadBmpImage(guarded.Data(), 257, guarded.Size()));
        if (!c.loads)
        {
            // A refused image must not have resized or replaced the picture that was there.
            EXPECT_EQ(5, bmp.GetWidth());
        }
    }
    CVkDIBSection bmp;
    EXPECT_FALSE(bmp.LoadBmpImage(nullptr, 384, 100));
}

TEST(VkDIBSection, PastesClipsBlendsAndFills)
{
    // Source: 10 x 10, pixel value (row << 8 | column) with a top byte, so every copy can be traced.
    auto makeSource = [](CVkDIBSection& src) {
        src.Create(10, 10, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                src.SetPixel(x, y, 0x7F000000u | (DWORD)(y << 8) | (DWORD)x);
    };
    struct Case
    {
        const char* what;
        int how;          // 0 PasteToDIB, 1 PasteToBitmap, 2 DrawToSection
        int x, y;
        DWORD transparent;
        bool result;
        int tx, ty;       // a target point to look at
        DWORD expected;
    };
    const DWORD bg = 0x00EEEEEE;
    // A target point shows the source pixel at that point minus the paste position. Pasting at
    // (-3, -4) puts source column 3, row 4 at (0, 0), hence 0x7F000403; pasting at (2, 3) puts
    // column 2, row 1 at (4, 4), hence 0x7F000102. A transparent colour of -1 means none.
    // Transparency compares the colour without the top byte, so 0x000101 matches the stored
    // 0x7F000101 and the background stays.
    const Case cases[] = {
        { "clip left and top", 0, -3, -4, (DWORD)-1, true, 0, 0, 0x7F000403 },
        { "clip left and top, far corner", 0, -3, -4, (DWORD)-1, true, 4, 4, 0x7F000807 },
        { "clip right and bottom", 0, 2, 3, (DWORD)-1, true, 4, 4, 0x7F000102 },
        { "wholly left", 0, -10, 0, (DWORD)-1, false, 0, 0, bg },
        { "wholly right", 0, 5, 0, (DWORD)-1, false, 0, 0, bg },
        { "wholly below", 1, 0, 5, (DWORD)-1, false, 0, 0, bg },
        { "opaque to a bitmap clears the top byte", 1, -3, -4, (DWORD)-1, true, 0, 0, 0x000403 },
        { "transparent pixel leaves the target", 0, 0, 0, 0x000101, true, 1, 1, bg },
        { "transparent paste keeps other pixels raw", 1, 0, 0, 0x000101, true, 2, 1, 0x7F000102 },
        { "draw onto a section with transparency pastes", 2, 0, 0, 0x000202, true, 2, 2, bg },
        { "opaque draw onto a section", 2, 1, 1, (DWORD)-1, true, 1, 1, 0x000000 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CVkDIBSection src;
        makeSource(src);
        src.SetTransparentColor(c.transparent);
        CVkDIBSection target(5, 5);
        target.Create(5, 5, bg);
        bool result = false;
        if (c.how == 0)
            result = src.PasteToDIB(&target, c.x, c.y);
        else if (c.how == 1)
            result = src.PasteToBitmap(&target, c.x, c.y);
        else
            result = src.DrawToSection(&target, c.x, c.y);
        EXPECT_EQ(c.result, result);
        // An opaque draw onto a section is judged by its colour alone; the other cases compare the
        // raw pixel, so they also show whether the top byte was kept or cleared.
        const DWORD seen = c.how == 2 && c.transparent == (DWORD)-1 ? target.GetRGB(c.tx, c.ty)
                                                                     : target.GetPixel(c.tx, c.ty);
        EXPECT_EQ(c.expected, seen);
    }
    CVkDIBSection src;
    EXPECT_FALSE(src.PasteToDIB(nullptr, 0, 0));
    EXPECT_FALSE(src.PasteToBitmap(nullptr, 0, 0));
    EXPECT_FALSE(src.DrawToDDB(nullptr, 0, 0));

    // Blends: a black pixel half way to white; runs of one colour blended once, to the same result.
    CVkDIBSection bmp(6, 4);
    // Each channel goes from 0 half way to 255: 127.5, cut to 127, which is 0x7F.
    EXPECT_TRUE(bmp.BlendPixel(0, 0, 0xFFFFFF, 0.5));
    EXPECT_EQ(0x7F7F7Fu, bmp.GetRGB(0, 0));
    EXPECT_FALSE(bmp.BlendPixel(6, 0, 0xFFFFFF, 0.5));
    // The share must lie within 0..1; -0.1 here and 1.5 below are refused.
    EXPECT_FALSE(bmp.BlendPixel(0, 0, 0xFFFFFF, -0.1));
    bmp.Create(6, 4, 0x204060);
    EXPECT_FALSE(bmp.BlendRect(0, 0, 3, 3, 0, 1.5));
    // A rectangle that starts past the right edge, or has no width, has nothing to blend and
    // returns false.
    EXPECT_FALSE(bmp.BlendRect(6, 0, 3, 3, 0, 0.5));
    EXPECT_FALSE(bmp.BlendRect(0, 0, 0, 3, 0, 0.5));
    // The 100 x 100 request is clipped to columns 4-5 and rows 2-3. The pixels just outside, (3,
    // 3) and (4, 1), must keep their colour.
    EXPECT_TRUE(bmp.BlendRect(4, 2, 100, 100, 0xFF0000, 0.25));
    CVkDIBSection one(1, 1);
    one.Create(1, 1, 0x204060);
    one.BlendPixel(0, 0, 0xFF0000, 0.25);
    // The expected value comes from BlendPixel, so both ways of blending must round alike.
    EXPECT_EQ(one.GetRGB(0, 0), bmp.GetRGB(4, 2));
    EXPECT_EQ(one.GetRGB(0, 0), bmp.GetRGB(5, 3));
    EXPECT_EQ(0x204060u, bmp.GetRGB(3, 3));
    EXPECT_EQ(0x204060u, bmp.GetRGB(4, 1));

    // Lines leave their end point; filled rows count up or down.
    bmp.Create(6, 6, 0);
    // With its end point left out, a line from a point to itself has no pixels and reports false.
    EXPECT_FALSE(bmp.DrawLine(2, 2, 2, 2, 0xFFFFFF));
    EXPECT_EQ(0u, bmp.GetRGB(2, 2));
    EXPECT_TRUE(bmp.DrawLine(0, 0, 4, 0, 0x0000FF));
    EXPECT_EQ(0x0000FFu, bmp.GetRGB(3, 0));
    EXPECT_EQ(0u, bmp.GetRGB(4, 0));
    // The rows are given in descending order, 3 to 1. Rows 1 and 3 are both filled, while row 4
    // and column 4 stay black.
    EXPECT_TRUE(bmp.FillRectangle(0, 3, 4, 1, 0x00FF00));
    EXPECT_EQ(0x00FF00u, bmp.GetRGB(0, 1));
    EXPECT_EQ(0x00FF00u, bmp.GetRGB(3, 3));
    EXPECT_EQ(0u, bmp.GetRGB(0, 4));
    EXPECT_EQ(0u, bmp.GetRGB(4, 2));
    // Unlike a single line, the outline includes its far corner (5, 5).
    EXPECT_TRUE(bmp.DrawRectangle(0, 0, 5, 5, 0xFF0000));
    EXPECT_EQ(0xFF0000u, bmp.GetRGB(5, 5));
    EXPECT_EQ(0xFF0000u, bmp.GetRGB(0, 5));
    EXPECT_FALSE(bmp.TextOut(0, 0, nullptr, 0));
    bmp.Create(40, 20, 0);
    EXPECT_TRUE(bmp.TextOut(0, 0, L"W", 0xFFFFFF));
    // Counts lit pixels instead of comparing a shape, since the glyph's form depends on the font.
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            lit += bmp.GetRGB(x, y) != 0;
    EXPECT_GT(lit, 0);

    // PutBits24 at (-1, -1) with a 2 x 2 picture sets only (0, 0), from stored row 0, column 1.
    bmp.Create(3, 3, 0);
    // Each stored row is 6 colour bytes and 2 of padding, bottom row first and blue first. At (-1,
    // -1) only the picture's lower right pixel is visible; its bytes 4, 5, 6 read as 0x060504.
    const BYTE rows[16] = { 1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0 };
    EXPECT_TRUE(bmp.PutBits24(-1, -1, 2, 2, rows));
    EXPECT_EQ(0x060504u, bmp.GetRGB(0, 0));
    EXPECT_EQ(0u, bmp.GetRGB(1, 0));
    EXPECT_EQ(0u, bmp.GetRGB(0, 1));
    // A picture 2 wide at x = -2 ends just before column 0, and one at x = 3 begins just past the
    // last column, so neither touches the section.
    EXPECT_FALSE(bmp.PutBits24(-2, 0, 2, 2, rows));
    EXPECT_FALSE(bmp.PutBits24(3, 0, 2, 2, rows));
}

TEST(VkDIBSection, DrawsOntoADeviceContext)
{
    CVkDIBSection src(2, 2);
    src.Create(2, 2, 0x0000FF);
    src.SetRGB(1, 1, 0x00FF00);
    CVkDIBSection target(4, 4);
    target.Create(4, 4, 0x111111);
    // Drawn at (1, 1), the green source pixel (1, 1) lands on (2, 2), and (3, 3) lies beyond the 2
    // x 2 source.
    EXPECT_TRUE(src.DrawToDDB(&target, 1, 1));
    EXPECT_EQ(0x0000FFu, target.GetRGB(1, 1));
    EXPECT_EQ(0x00FF00u, target.GetRGB(2, 2));
    EXPECT_EQ(0x111111u, target.GetRGB(3, 3));
    target.Create(4, 4, 0x111111);
    // Blue becomes transparent, so three of the four source pixels leave the target alone and only
    // the green one is drawn.
    src.SetTransparentColor(0x0000FF);
    EXPECT_TRUE(src.Draw(target.GetDC(), 0, 0));
    // Draw went through a device context, and GetRGB reads the bits directly, so pending GDI work
    // has to be finished first.
    GdiFlush();
    EXPECT_EQ(0x111111u, target.GetRGB(0, 0));
    EXPECT_EQ(0x00FF00u, target.GetRGB(1, 1));

    HBITMAP hbm = CreateCompatibleBitmap(target.GetDC(), 3, 2);
    HDC dc = CreateCompatibleDC(target.GetDC());
    HGDIOBJ old = SelectObject(dc, hbm);
    RECT rc = { 0, 0, 3, 2 };
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    // The bitmap must be out of this context before it is handed on, because GDI lets a bitmap be
    // selected into only one device context at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    CVkDIBSection copy(1, 1);
    EXPECT_TRUE(copy.CopyFromHBITMAP(hbm));
    EXPECT_EQ(3, copy.GetWidth());
    // RGB(10, 20, 30) is 0x0A, 0x14, 0x1E, and GetRGB puts red in the high place.
    EXPECT_EQ(0x0A141Eu, copy.GetRGB(2, 1));
    DeleteObject(hbm);
    EXPECT_FALSE(copy.CopyFromHBITMAP(nullptr));
}

TEST(VkDIBSection, PictureSidesAndAreaAreBounded)
{
    // Each side at most 32,767 pixels, the area at most 16 M pixels, by every way a picture is made.
    struct Case { const char* what; int width; int height; bool made; };
    // 4096 * 4096 is 16,777,216 pixels, the largest area allowed. One more row gives 16,781,312,
    // and 32767 * 513 gives 16,809,471, over the limit although each side is within its own.
    const Case cases[] = {
        { "widest", 32767, 1, true },
        { "tallest", 1, 32767, true },
        { "one wider", 32768, 1, false },
        { "one taller", 1, 32768, false },
        { "largest area", 4096, 4096, true },
        { "area one row over", 4096, 4097, false },
        { "both sides within, area over", 32767, 513, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CVkDIBSection bmp(5, 5);
        EXPECT_EQ(c.made, bmp.Create(c.width, c.height, 0x102030));
        EXPECT_EQ(c.made ? c.width : 5, bmp.GetWidth());
        EXPECT_EQ(c.made ? c.height : 5, bmp.GetHeight());
        if (c.made)
        {
            // Reading the last pixel shows that the fill reached the far corner of the picture.
            EXPECT_EQ(0x102030u, bmp.GetRGB(c.width - 1, c.height - 1));
        }

        // A bitmap of the platform of that size is copied, or refused, the same way.
        HBITMAP hbm = CreateBitmap(c.width, c.height, 1, 32, nullptr);
        // The platform may itself refuse a bitmap of this size; the copy is then not tested for
        // this row.
        if (hbm)
        {
            CVkDIBSection copy(5, 5);
            EXPECT_EQ(c.made, copy.CopyFromHBITMAP(hbm));
            EXPECT_EQ(c.made ? c.width : 5, copy.GetWidth());
            DeleteObject(hbm);
        }
    }

    // A file image one pixel wider than the bound, with all its rows: refused.
    const int wide = 32768;
    // Rounds the row up to a multiple of 4. 32768 * 3 = 98304 already is one.
    const size_t row = ((size_t)wide * 3 + 3) & ~(size_t)3;
    GuardedBytes guarded(BmpImage(wide, 1, 24, 54, row));
    CVkDIBSection bmp(5, 5);
    EXPECT_FALSE(bmp.LoadBmpImage(guarded.Data(), 384, guarded.Size()));
    EXPECT_EQ(5, bmp.GetWidth());
    // The same row size fits the narrower image: 32767 * 3 = 98301 is padded to 98304. So the two
    // images differ only in width, and the refusal above is due to the bound.
    GuardedBytes within(BmpImage(wide - 1, 1, 24, 54, row));
    EXPECT_TRUE(bmp.LoadBmpImage(within.Data(), 384, within.Size()));
    EXPECT_EQ(wide - 1, bmp.GetWidth());
}

namespace {

// GDI may batch its drawing; the sections write their bits directly, so every GDI step on them is
// flushed after it draws and before the bits are touched. The order is seen through the
// program's own imports: each drawing call and each flush is written to one log.
typedef BOOL(WINAPI* GdiFlushFn)();
typedef int(WINAPI* FillRectFn)(HDC, const RECT*, HBRUSH);
typedef BOOL(WINAPI* LineToFn)(HDC, int, int);
typedef BOOL(WINAPI* TextOutWFn)(HDC, int, int, LPCWSTR, int);
// The replaced functions, to which the logging versions forward. They must be set before any
// section is made or drawn on.
GdiFlushFn g_realGdiFlush = nullptr;
FillRectFn g_realFillRect = nullptr;
LineToFn g_realLineTo = nullptr;
TextOutWFn g_realTextOutW = nullptr;
// One letter per call in order: d for drawing, F for a flush.
std::string g_log;
// Called at each flush, before it: what the bits hold then.
std::function<void()> g_atFlush;

BOOL WINAPI LoggingGdiFlush()
{
    if (g_atFlush)
    {
        // Only the first flush is looked at; what it runs may flush too.
        const std::function<void()> atFlush = g_atFlush;
        // Cleared before the call, because a flush made by the callback would otherwise run it
        // again without end. The local copy keeps the callback alive meanwhile.
        g_atFlush = nullptr;
        atFlush();
    }
    g_log += "F";
    return g_realGdiFlush();
}
int WINAPI LoggingFillRect(HDC hDC, const RECT* prc, HBRUSH hBrush)
{
    g_log += "d";
    return g_realFillRect(hDC, prc, hBrush);
}
BOOL WINAPI LoggingLineTo(HDC hDC, int x, int y)
{
    g_log += "d";
    return g_realLineTo(hDC, x, y);
}
BOOL WINAPI LoggingTextOutW(HDC hDC, int x, int y, LPCWSTR psz, int cch)
{
    g_log += "d";
    return g_realTextOutW(hDC, x, y, psz, cch);
}

} // namespace

TEST(VkDIBSection, EveryGdiStepIsFlushedBeforeTheBitsAreTouched)
{
    const HMODULE self = GetModuleHandleW(nullptr);
    testkit::ImportPatch flush(self, "GdiFlush", reinterpret_cast<void*>(&LoggingGdiFlush));
    testkit::ImportPatch fill(self, "FillRect", reinterpret_cast<void*>(&LoggingFillRect));
    testkit::ImportPatch line(self, "LineTo", reinterpret_cast<void*>(&LoggingLineTo));
    testkit::ImportPatch text(self, "TextOutW", reinterpret_cast<void*>(&LoggingTextOutW));
    // Stored before the first section below is made: creating one already fills it through GDI,
    // and the logging functions would then call a null pointer.
    g_realGdiFlush = reinterpret_cast<GdiFlushFn>(flush.Previous());
    g_realFillRect = reinterpret_cast<FillRectFn>(fill.Previous());
    g_realLineTo = reinterpret_cast<LineToFn>(line.Previous());
    g_realTextOutW = reinterpret_cast<TextOutWFn>(text.Previous());
    ASSERT_TRUE(g_realGdiFlush && g_realFillRect && g_realLineTo && g_realTextOutW);
    CVkDIBSection bmp(8, 8);
    CVkDIBSection target(8, 8);
    // Each drawing step draws through GDI, then flushes: its log ends in a flush that follows
    // every drawing call of the step.
    struct Step { const char* what; std::function<void()> run; } steps[] = {
        { "create", [&] { bmp.Create(6, 6, 0x00102030); } },
        { "clear", [&] { bmp.Clear(); } },
        { "line", [&] { bmp.DrawLine(0, 0, 5, 0, 0x00FF0000); } },
        { "rectangle", [&] { bmp.FillRectangle(0, 0, 3, 3, 0x0000FF00); } },
        { "text", [&] { bmp.TextOut(0, 0, L"x", 0x000000FF); } },
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        g_log.clear();
        s.run();
        // Without this check a step that only flushed, and drew nothing through the patched calls,
        // would pass the next one.
        ASSERT_NE(std::string::npos, g_log.find('d')) << "the step draws through GDI";
        EXPECT_EQ('F', g_log.back()) << "log " << g_log;
    }
    // Pasting writes the target's bits directly: the flush comes while they still hold what was
    // there before.
    ASSERT_TRUE(target.Create(8, 8, 0x00000000));
    ASSERT_TRUE(bmp.Create(6, 6, 0x00ABCDEF));
    // A masked reading can never be 0xFFFFFFFF, so if no flush comes, the check for 0 below fails.
    DWORD dwAtFlush = 0xFFFFFFFF;
    g_atFlush = [&] { dwAtFlush = target.GetPixel(1, 1) & 0xFFFFFF; };
    g_log.clear();
    EXPECT_TRUE(bmp.PasteToDIB(&target, 1, 1));
    // The callback refers to local variables, so it must not stay behind if no flush used it up.
    g_atFlush = nullptr;
    EXPECT_EQ(0u, dwAtFlush) << "flushed before the pasted bits were written";
    EXPECT_EQ(0x00ABCDEFu, target.GetPixel(1, 1) & 0xFFFFFF);
    // The fill is in the bits as soon as the section is made.
    ASSERT_TRUE(bmp.Create(7, 7, 0x00102030));
    // The test does not flush here itself, so the value proves that Create did.
    EXPECT_EQ(0x00102030u, bmp.GetPixel(6, 6) & 0xFFFFFF);
}

namespace {

// Bitmaps of the kinds an owner hands over, with a pattern in every channel (and, for a 32-bit
// section, in the top byte too).
HBITMAP PatternSection(int width, int height, int bits, bool bottomUp)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    // A negative height asks the platform for a top-down section, a positive one for bottom-up.
    bmi.bmiHeader.biHeight = bottomUp ? height : -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = (WORD)bits;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    // Rows are padded to 4 bytes: 13 pixels of 24 bits are 39 bytes, stored as 40.
    const int stride = ((width * bits / 8) + 3) & ~3;
    // Here y counts rows in memory, so in a bottom-up section the pattern stands upside down.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            BYTE* p = (BYTE*)pBits + (size_t)y * stride + (size_t)x * (bits / 8);
            // For x = 1, y = 2 the bytes are 59, 5, 14 and 3, giving 0x3B050E03. A 24-bit section
            // takes only the low three bytes, which drops the top one.
            const DWORD v = (DWORD)(x * 37 + y * 11) << 24 | (DWORD)(x * 3 + y) << 16 | (DWORD)(y * 7) << 8 | (x ^ y);
            memcpy(p, &v, bits / 8);
        }
    return hbm;
}

HBITMAP PatternDeviceBitmap(int width, int height)
{
    HBITMAP section = PatternSection(width, height, 32, false);
    HDC screen = GetDC(nullptr);
    // Made from the screen's context because a fresh memory context holds a one-bit bitmap, and a
    // bitmap compatible with it would be monochrome.
    HBITMAP hbm = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, section);
    HGDIOBJ oldTo = SelectObject(to, hbm);
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    // Both bitmaps are selected out before their contexts go, so that the section can be deleted
    // and the result handed to the caller, who must delete it.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    DeleteObject(section);
    return hbm;
}

// Takes raw pixels row by row, so two pictures compare equal only if their top bytes agree too.
std::vector<DWORD> Words(const CVkDIBSection& bmp)
{
    std::vector<DWORD> words;
    for (int y = 0; y < bmp.GetHeight(); ++y)
        for (int x = 0; x < bmp.GetWidth(); ++x)
            words.push_back(bmp.GetPixel(x, y));
    return words;
}

} // namespace

// A bitmap copied into an image that already held another picture, of the same size or not, comes
// out word for word as the copy into a new image: nothing of the old picture shows through.
TEST(VkDIBSection, CopyIntoAnImageInUseEqualsACopyIntoANewOne)
{
    struct Case
    {
        const char* what;
        std::function<HBITMAP()> make;
        int oldWidth;
        int oldHeight;
    };
    // The last two numbers are the size of the picture already in the image. At the same size
    // Create only refills the existing storage, so those rows are where old pixels could survive;
    // the others go through a change of size.
    const Case cases[] = {
        { "32-bit top-down section, same size", [] { return PatternSection(30, 7, 32, false); }, 30, 7 },
        { "32-bit bottom-up section, same size", [] { return PatternSection(30, 7, 32, true); }, 30, 7 },
        { "24-bit section, same size", [] { return PatternSection(13, 5, 24, false); }, 13, 5 },
        { "device bitmap, same size", [] { return PatternDeviceBitmap(21, 6); }, 21, 6 },
        { "32-bit section, other size", [] { return PatternSection(30, 7, 32, false); }, 50, 3 },
        { "device bitmap, other size", [] { return PatternDeviceBitmap(21, 6); }, 4, 4 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HBITMAP hbm = c.make();
        ASSERT_NE(nullptr, hbm);
        CVkDIBSection fresh(1, 1);
        ASSERT_TRUE(fresh.CopyFromHBITMAP(hbm));
        CVkDIBSection used(c.oldWidth, c.oldHeight);
        // Fills the old picture with a top byte of 0xA5 and varied colours, so that leftovers in
        // any channel would show in the comparison.
        for (int y = 0; y < c.oldHeight; ++y)
            for (int x = 0; x < c.oldWidth; ++x)
                used.SetPixel(x, y, 0xA5000000u | (DWORD)(x * 7919 + y));
        ASSERT_TRUE(used.CopyFromHBITMAP(hbm));
        EXPECT_EQ(fresh.GetWidth(), used.GetWidth());
        EXPECT_EQ(fresh.GetHeight(), used.GetHeight());
        EXPECT_TRUE(Words(fresh) == Words(used));
        DeleteObject(hbm);
    }

    // An image given its own bitmap ends black, as a copy taken after the black fill would be.
    CVkDIBSection self(6, 2);
    self.SetPixel(5, 1, 0x12345678);
    ASSERT_TRUE(self.CopyFromHBITMAP(self.GetHBITMAP()));
    // All 6 * 2 = 12 pixels are zero, top bytes included, so the pixel set above is gone.
    EXPECT_TRUE(Words(self) == std::vector<DWORD>(12, 0u));
}
