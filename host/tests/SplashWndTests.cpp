// The splash window: fade arithmetic, the region of opaque pixels, and the real window.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <algorithm>
#include <string>
#include <vector>

#include "SplashWnd.h"
#include "Helpers.h"
#include "LeftNotices.h"
#include "MessagePump.h"
#include "WindowFinder.h"

namespace {

// A bottom-up 32-bit picture built from rows written top to bottom; '#' is opaque, '+' has
// alpha 1, '.' alpha 0.
std::vector<BYTE> Picture(const std::vector<std::string>& rows)
{
    // The rows must be non-empty and equally long, because the width is taken from the first one.
    const int cy = static_cast<int>(rows.size());
    const int cx = static_cast<int>(rows[0].size());
    std::vector<BYTE> bits(static_cast<size_t>(cx) * cy * 4, 0);
    for (int y = 0; y < cy; ++y) {
        // Memory starts with the bottom row: in a picture of 3 rows, text row 0 is written to
        // memory row 2. Only the alpha byte, the fourth of each pixel, is set; the colour bytes
        // stay 0.
        BYTE* row = &bits[static_cast<size_t>(cy - 1 - y) * cx * 4];
        for (int x = 0; x < cx; ++x)
            row[x * 4 + 3] = rows[y][x] == '#' ? 255 : rows[y][x] == '+' ? 1 : 0;
    }
    return bits;
}

// Which pixels the region covers, as rows of '#' and '.'.
std::vector<std::string> Covered(HRGN rgn, int cx, int cy)
{
    // A null region leaves every cell as '.', so a failed creation shows up as an empty picture
    // rather than a crash.
    std::vector<std::string> rows(cy, std::string(cx, '.'));
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (rgn && PtInRegion(rgn, x, y))
                rows[y][x] = '#';
    return rows;
}

// Turns a drawn picture into the coverage that Covered should report. '#' has alpha 255 and counts
// at any BYTE threshold, while '+' has alpha 1 and counts only up to threshold 1.
std::vector<std::string> Expected(const std::vector<std::string>& rows, BYTE threshold)
{
    std::vector<std::string> out = rows;
    for (std::string& row : out)
        for (char& c : row)
            c = (c == '#' || (c == '+' && threshold <= 1)) ? '#' : '.';
    return out;
}

} // namespace

// Steps are 16 apart: 16, 32 and so on to 240 on the fifteenth. The sixteenth would be 256, which
// does not fit in a BYTE, so it has to stop at 255. The call after that returns false, which ends
// the loop and leaves alpha unchanged.
TEST(SplashFade, FadeInReachesFullOpacityOnTheSixteenthStep)
{
    BYTE alpha = 0;
    std::vector<int> seen;
    while (CSplashWnd::StepFadeIn(alpha))
        seen.push_back(alpha);
    ASSERT_EQ(16u, seen.size());
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(16 * (i + 1), seen[i]);
    EXPECT_EQ(255, seen[15]);
    EXPECT_EQ(255, alpha);
}

TEST(SplashFade, FadeOutSteps)
{
    struct Case { BYTE from; std::vector<int> steps; };
    // Each step takes off 48 and stops at 0, so 15 is followed by 0 and not by a wrapped value.
    // Reaching 0 still returns true; only the next call, starting from 0, returns false, and that
    // value is not recorded.
    const Case cases[] = {
        { 255, { 207, 159, 111, 63, 15, 0 } },   // removed on the seventh tick
        { 128, { 80, 32, 0 } },
        { 48, { 0 } },
        { 47, { 0 } },
        { 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.from));
        BYTE alpha = c.from;
        std::vector<int> seen;
        while (CSplashWnd::StepFadeOut(alpha))
            seen.push_back(alpha);
        EXPECT_EQ(c.steps, seen);
    }
}

// The limit is 48, the size of one fade-out step: from there a fade would have nothing left to
// show after its first tick. 49 is the lowest opacity that still fades.
TEST(SplashFade, CloseRequestsAtLowOpacityRemoveTheWindowAtOnce)
{
    struct Case { BYTE alpha; BOOL atOnce; };
    const Case cases[] = { { 0, TRUE }, { 16, TRUE }, { 48, TRUE }, { 49, FALSE }, { 64, FALSE }, { 255, FALSE } };
    for (const Case& c : cases)
        EXPECT_EQ(c.atOnce, CSplashWnd::ClosesAtOnce(c.alpha)) << static_cast<int>(c.alpha);
}

TEST(SplashRegion, CoversExactlyThePixelsAtOrAboveTheThreshold)
{
    struct Case { const char* name; std::vector<std::string> rows; BYTE threshold; };
    const Case cases[] = {
        { "single pixel", { "...", ".#.", "..." }, 1 },
        { "top row only (bottom-up memory)", { "####", "....", "...." }, 1 },
        { "runs and gaps", { "##..###.#", "#.#.#.#.#", ".........", "#########" }, 1 },
        { "alpha 1 counts at threshold 1", { "+#+.", "..++" }, 1 },
        { "alpha 1 does not count at threshold 2", { "+#+.", "..++" }, 2 },
        { "full", { "###", "###" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int cx = static_cast<int>(c.rows[0].size());
        const int cy = static_cast<int>(c.rows.size());
        std::vector<BYTE> bits = Picture(c.rows);
        // The region is owned by the caller, so each case deletes its own.
        HRGN rgn = CSplashWnd::CreateRegionFromAlpha(bits.data(), cx, cy, c.threshold);
        ASSERT_TRUE(rgn != NULL);
        // Comparing whole pictures catches missing pixels as well as extra ones, and a picture
        // read upside down fails the "top row only" case.
        EXPECT_EQ(Expected(c.rows, c.threshold), Covered(rgn, cx, cy));
        DeleteObject(rgn);
    }
}

// The three calls cover a valid picture with alpha 0 throughout, a null pixel pointer and a zero
// width. Each must return NULL rather than an empty region.
TEST(SplashRegion, NoOpaquePixelsOrNoPictureGiveNoRegion)
{
    std::vector<BYTE> bits = Picture({ "....", "...." });
    EXPECT_TRUE(CSplashWnd::CreateRegionFromAlpha(bits.data(), 4, 2, 1) == NULL);
    EXPECT_TRUE(CSplashWnd::CreateRegionFromAlpha(NULL, 4, 2, 1) == NULL);
    EXPECT_TRUE(CSplashWnd::CreateRegionFromAlpha(bits.data(), 0, 2, 1) == NULL);
}

// No two opaque pixels share an edge, so none can be merged into a longer run. The sizes vary the
// rectangle count, for example 64 * 33 / 2 = 1056, so that pieces lost or doubled where batches
// meet would change the coverage.
TEST(SplashRegion, ManyRectanglesAreJoinedAcrossBatches)
{
    // A checkerboard: every opaque pixel is a rectangle of its own.
    struct Case { int cx, cy; };
    const Case cases[] = { { 32, 32 }, { 64, 33 }, { 48, 50 } };  // 512, 1056, 1200 rectangles
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
        std::vector<std::string> rows(c.cy, std::string(c.cx, '.'));
        for (int y = 0; y < c.cy; ++y)
            for (int x = 0; x < c.cx; ++x)
                if ((x + y) % 2 == 0)
                    rows[y][x] = '#';
        std::vector<BYTE> bits = Picture(rows);
        HRGN rgn = CSplashWnd::CreateRegionFromAlpha(bits.data(), c.cx, c.cy, 1);
        ASSERT_TRUE(rgn != NULL);
        EXPECT_EQ(rows, Covered(rgn, c.cx, c.cy));
        DeleteObject(rgn);
    }
}

// Runs the real window through the global g_SplashWnd, which all tests of the fixture share. SetUp
// and TearDown therefore both restore the layered window functions and the default resource
// module, which single tests change. GDI+ is started once for the suite and must outlive every
// picture decoded in it.
class SplashWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&s_token, &input, NULL);
    }
    static void TearDownTestSuite()
    {
        Gdiplus::GdiplusShutdown(s_token);
    }
    void SetUp() override
    {
        LoadLayeredWindowApi();
        g_SplashWnd.SetResourceModule(NULL);
    }
    void TearDown() override
    {
        // Checked before the clean-up, so that it sees the state the test itself left behind.
        EXPECT_TRUE(testkit::NoNoticeLeft());
        // A test stopped by a failed ASSERT may leave its window open; closing it here and then
        // draining the queue keeps it out of the next test.
        CloseSplash(TRUE);
        LoadLayeredWindowApi();
        g_SplashWnd.SetResourceModule(NULL);
        testkit::PumpPending();
    }
    // Asks both the window object and the system, so neither a stale handle in the object nor a
    // window it has lost track of passes as gone.
    static bool Gone()
    {
        return !g_SplashWnd.IsWindow() && testkit::FindTopLevelWindows(L"SplashWnd", L"").empty();
    }

    static ULONG_PTR s_token;
};

ULONG_PTR SplashWindowTest::s_token = 0;

TEST_F(SplashWindowTest, FadesInCentredOnTheWorkAreaAndFadesOutWhenClosed)
{
    ASSERT_TRUE(IsLayeredWindowApiAvailable());
    ShowSplash();
    ASSERT_TRUE(g_SplashWnd.IsWindow());
    // The handle is kept in a local so that the end of the test can ask the system about this very
    // window after the object has let go of it.
    HWND hwnd = g_SplashWnd.m_hWnd;
    EXPECT_EQ(L"SplashWnd", testkit::WindowClass(hwnd));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    const DWORD wanted = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TRANSPARENT;
    EXPECT_EQ(wanted, exStyle & wanted);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // The splash must not take the activation away from the window the user is working in.
    EXPECT_NE(GetForegroundWindow(), hwnd);

    const int cx = g_SplashWnd.GetPictureWidth(), cy = g_SplashWnd.GetPictureHeight();
    EXPECT_GT(cx, 0);
    EXPECT_GT(cy, 0);
    RECT work = {}, rc = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(hwnd, &rc);
    // Centring uses the work area, which leaves out the taskbar, and includes its origin, which is
    // not 0 when the taskbar is at the left or top.
    EXPECT_EQ(work.left + (work.right - work.left - cx) / 2, rc.left);
    EXPECT_EQ(work.top + (work.bottom - work.top - cy) / 2, rc.top);
    EXPECT_EQ(cx, rc.right - rc.left);
    EXPECT_EQ(cy, rc.bottom - rc.top);

    // About 1.3 seconds to full opacity, never going back on the way.
    int last = g_SplashWnd.GetAlpha();
    // The predicate runs repeatedly while messages are pumped, so it compares each opacity with
    // the one seen before. Waiting also for IsFadingIn to turn false makes sure the fade has ended
    // and not merely reached 255.
    bool monotonic = true;
    ASSERT_TRUE(testkit::PumpUntil([&] {
        int a = g_SplashWnd.GetAlpha();
        monotonic = monotonic && a >= last;
        last = a;
        return a == 255 && !g_SplashWnd.IsFadingIn();
    }, 5000));
    EXPECT_TRUE(monotonic);

    CloseSplash(FALSE);
    // The close request takes effect through the message loop, so the fade-out is awaited before
    // checking that the window is still there.
    testkit::PumpUntil([] { return g_SplashWnd.IsFadingOut(); }, 1000);
    EXPECT_TRUE(g_SplashWnd.IsWindow());
    ASSERT_TRUE(testkit::PumpUntil(Gone, 3000));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(SplashWindowTest, CloseDuringFadeInFadesOutFromTheOpacityReached)
{
    ShowSplash();
    ASSERT_TRUE(g_SplashWnd.IsWindow());
    // 96 is the sixth fade-in step, well above the limit of 48 under which a close removes the
    // window without fading.
    ASSERT_TRUE(testkit::PumpUntil([] { return g_SplashWnd.GetAlpha() >= 96; }, 3000));
    const int reached = g_SplashWnd.GetAlpha();
    ASSERT_LT(reached, 255);
    CloseSplash(FALSE);
    ASSERT_TRUE(testkit::PumpUntil([] { return g_SplashWnd.IsFadingOut(); }, 1000));
    EXPECT_FALSE(g_SplashWnd.IsFadingIn());
    int highest = 0;
    ASSERT_TRUE(testkit::PumpUntil([&] {
        // The window may disappear between two rounds of pumping, so its opacity is read only
        // while it exists.
        if (g_SplashWnd.IsWindow())
            highest = std::max<int>(highest, g_SplashWnd.GetAlpha());
        return Gone();
    }, 3000));
    EXPECT_LE(highest, reached + 16);  // at most the one fade-in step that may have raced the close
}

TEST_F(SplashWindowTest, CloseAtLowOpacityOrImmediatelyRemovesAtOnce)
{
    ShowSplash();
    ASSERT_TRUE(g_SplashWnd.IsWindow());
    // No messages have been pumped since the window was shown, so the fade has hardly begun and
    // the close falls under the limit of 48.
    ASSERT_LE(g_SplashWnd.GetAlpha(), 48);
    CloseSplash(FALSE);
    testkit::PumpPending();
    EXPECT_TRUE(Gone());

    ShowSplash();
    ASSERT_TRUE(testkit::PumpUntil([] { return g_SplashWnd.GetAlpha() == 255; }, 5000));
    CloseSplash(TRUE);
    // Nothing is pumped before this check: an immediate close has to be complete when the call
    // returns, unlike the request above, which needs the queue.
    EXPECT_TRUE(Gone());
    CloseSplash(TRUE);   // nothing left to close
    CloseSplash(FALSE);
    EXPECT_TRUE(Gone());
}

TEST_F(SplashWindowTest, WithoutLayeredWindowsOnlyOpaquePixelsShowAndCloseIsImmediate)
{
    // Puts the window on its path for systems without layered windows, where a window region takes
    // the place of per-pixel opacity. TearDown loads the functions again.
    UnloadLayeredWindowApi();
    ASSERT_FALSE(IsLayeredWindowApiAvailable());
    ShowSplash();
    ASSERT_TRUE(g_SplashWnd.IsWindow());
    HWND hwnd = g_SplashWnd.m_hWnd;
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(0u, GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);

    const int cx = g_SplashWnd.GetPictureWidth(), cy = g_SplashWnd.GetPictureHeight();
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(cx, rc.right - rc.left);
    EXPECT_EQ(cy, rc.bottom - rc.top);
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi = { sizeof(mi) };
    ASSERT_TRUE(GetMonitorInfoW(monitor, &mi));
    EXPECT_EQ(mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - cx) / 2, rc.left);

    // GetWindowRgn copies into a region that must already exist, hence the empty one. It returns
    // ERROR if the window has no region, so the assertion also proves that one was set. Its
    // coordinates start at the window's top left corner, so picture positions can be tested
    // directly.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(ERROR, GetWindowRgn(hwnd, rgn));
    EXPECT_FALSE(PtInRegion(rgn, 0, 0));            // the picture's corners are transparent
    EXPECT_FALSE(PtInRegion(rgn, cx - 1, cy - 1));
    EXPECT_TRUE(PtInRegion(rgn, cx / 2, cy / 2));
    DeleteObject(rgn);

    // Without layering there is no opacity to fade, so the ordinary close must be finished after
    // one drain of the queue.
    CloseSplash(FALSE);
    testkit::PumpPending();
    EXPECT_TRUE(Gone());
}

TEST_F(SplashWindowTest, NoPictureNoWindow)
{
    // kernel32.dll is loaded in every Win32 process and serves as a module without the splash
    // picture. ShowSplash must then leave no window behind, not even a hidden one.
    g_SplashWnd.SetResourceModule(GetModuleHandleW(L"kernel32.dll"));
    ShowSplash();
    EXPECT_TRUE(Gone());
}

// The picture decoded beside the making of the window is the picture decoded in place: the same
// size and the same premultiplied pixels, in the window and taken from a decoding started before.
TEST_F(SplashWindowTest, ThePictureDecodedBesideTheWindowIsThePictureDecodedInPlace)
{
    std::vector<BYTE> expected;
    int cx = 0, cy = 0;
    // Decoding directly gives the reference that both the background decoding and the window's own
    // drawing are compared with.
    ASSERT_TRUE(CSplashPicture::Decode(NULL, &expected, &cx, &cy));
    ASSERT_GT(cx, 0);
    ASSERT_GT(cy, 0);
    // Four bytes per pixel without row padding; the comparison with the bitmap further down relies
    // on this size to stay within its bits.
    ASSERT_EQ(static_cast<size_t>(cx) * cy * 4, expected.size());

    CSplashPicture started;
    started.Start(NULL);
    std::vector<BYTE> taken;
    int takenCx = 0, takenCy = 0;
    ASSERT_TRUE(started.Take(NULL, &taken, &takenCx, &takenCy));
    EXPECT_EQ(cx, takenCx);
    EXPECT_EQ(cy, takenCy);
    EXPECT_TRUE(expected == taken);
    // Taken once: a second take decodes again.
    std::vector<BYTE> again;
    ASSERT_TRUE(started.Take(NULL, &again, &takenCx, &takenCy));
    EXPECT_TRUE(expected == again);

    ShowSplash();
    ASSERT_TRUE(g_SplashWnd.IsWindow());
    ASSERT_EQ(cx, g_SplashWnd.GetPictureWidth());
    ASSERT_EQ(cy, g_SplashWnd.GetPictureHeight());
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = cx;
    // A positive height makes the bitmap bottom-up, the same row order as the decoded pixels, so
    // the two buffers can be compared byte by byte.
    bi.bmiHeader.biHeight = cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    ASSERT_TRUE(bitmap != NULL && bits != NULL);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // WM_ERASEBKGND carries the target DC in wParam, so the window paints its picture into the
    // memory bitmap instead of the screen.
    SendMessageW(g_SplashWnd.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    // GDI may still hold batched drawing; it must be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    const BYTE* shown = static_cast<const BYTE*>(bits);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shown)) << "the window's picture";
    // The bitmap has to be deselected first, because GDI does not delete one that is still
    // selected into a DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
