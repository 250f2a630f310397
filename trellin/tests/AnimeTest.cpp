/*
 * Drives the throbber window CAnime through its strip layouts, its ownership of bitmaps and its
 * sliding in and out. The tests mostly send WM_TIMER themselves, so a tick is handled before
 * SendMessage returns and widths and frames can be counted exactly. AnimeHost supplies a parent
 * window with known coordinates, and Strip and IsBitmap make bitmaps and tell whether they still
 * exist. Only the end of the last test waits for real timers.
 */
#include <gtest/gtest.h>

#include <window/Anime.h>

#include <MessagePump.h>

using tolmarch::trellin::CAnime;

namespace {

// Expected positions in the tests come from this rectangle: the right edge is 200 and the height
// 45 - 5 = 40. The destructor checks IsWindow because some tests destroy the throbber themselves.
struct AnimeHost
{
    AnimeHost()
    {
        hParent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 60, NULL, NULL, NULL, NULL);
        RECT rc = {100, 5, 200, 45};
        anime.Create(hParent, rc, L"Anime", WS_CHILD, 0, 0U);
    }
    ~AnimeHost()
    {
        if (anime.IsWindow())
            anime.DestroyWindow();
        ::DestroyWindow(hParent);
    }
    RECT Rect() const
    {
        // GetWindowRect gives screen coordinates; mapping the two corner points makes them
        // relative to the parent, wherever that stands.
        RECT rc = {};
        anime.GetWindowRect(&rc);
        ::MapWindowPoints(NULL, hParent, (LPPOINT)&rc, 2);
        return rc;
    }
    HWND hParent;
    CAnime anime;
};

HBITMAP Strip(int width, int height)
{
    HDC hScreen = ::GetDC(NULL);
    HBITMAP h = ::CreateCompatibleBitmap(hScreen, width, height);
    ::ReleaseDC(NULL, hScreen);
    return h;
}

bool IsBitmap(HBITMAP h)
{
    // GetObjectW returns 0 for a handle that has been deleted, which is how a strip freed too
    // early shows up.
    BITMAP bm = {};
    return ::GetObjectW(h, sizeof(bm), &bm) == sizeof(bm);
}

} // namespace

TEST(Anime, StartsCollapsedAtTheRightEdgeWithAStrip)
{
    AnimeHost host;
    ASSERT_TRUE(host.anime.IsWindow());
    const RECT rc = host.Rect();
    EXPECT_EQ(200, rc.left);
    EXPECT_EQ(0, rc.right - rc.left);
    EXPECT_EQ(40, rc.bottom - rc.top);
    EXPECT_FALSE(host.anime.IsWindowVisible());
    // Some strip is always there: the system's, or the engine's own square frames.
    ASSERT_NE((HBITMAP)NULL, host.anime.GetBitmap());
    EXPECT_GE(host.anime.GetFrameCount(), 1);
    EXPECT_EQ(host.anime.GetFrameWidth(), host.anime.GetFrameHeight());
    EXPECT_TRUE(host.anime.GetInterval() == 32 || host.anime.GetInterval() == 24) << host.anime.GetInterval();
}

TEST(Anime, ReadsFrameLayoutsAndKeepsSharedStrips)
{
    AnimeHost host;
    struct Row
    {
        int width, height;
        BOOL vertical;
        int count;
        int frameWidth, frameHeight;
    };
    // The frame size is the strip's long side divided by the count: 64 / 4 = 16 across, 48 / 3 =
    // 16 down.
    const Row rows[] = {
        {64, 16, FALSE, 4, 16, 16},
        {16, 48, TRUE, 3, 16, 16},
        {30, 10, FALSE, 0, 0, 0},  // no frames: nothing drawn, nothing divided
        {30, 10, FALSE, -2, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " count " << row.count);
        HBITMAP hShared = Strip(row.width, row.height);
        EXPECT_TRUE(host.anime.SetBitmap(hShared, row.vertical, row.count, TRUE));
        EXPECT_EQ(row.frameWidth, host.anime.GetFrameWidth());
        EXPECT_EQ(row.frameHeight, host.anime.GetFrameHeight());
        // Frames advance and wrap without dividing by nothing.
        for (int i = 0; i < 5; i++)
            host.anime.SendMessage(WM_TIMER, CAnime::TimerRun);
        // Five ticks from frame 0 end on frame 1 of four, or frame 2 of three. Counts of 0 and -2
        // are kept out of the remainder.
        if (row.count > 0) {
            EXPECT_EQ(5 % row.count, host.anime.GetCurrentFrame());
        }
        // This strip is handed over with FALSE, so the test does not delete it. Setting it
        // replaces the shared strip, which must survive that.
        HBITMAP hOwned = Strip(8, 8);
        host.anime.SetBitmap(hOwned, FALSE, 1, FALSE);
        EXPECT_TRUE(IsBitmap(hShared)) << "a shared strip stays the caller's";
        ::DeleteObject(hShared);
    }
    HBITMAP hShared = Strip(8, 8);
    host.anime.SetBitmap(hShared, FALSE, 1, TRUE);
    host.anime.DestroyWindow();
    EXPECT_TRUE(IsBitmap(hShared));
    ::DeleteObject(hShared);
}

TEST(Anime, SlidesInWhileRunningAndOutUntilHidden)
{
    AnimeHost host;
    HBITMAP hStrip = Strip(40, 10);
    host.anime.SetBitmap(hStrip, FALSE, 4, TRUE);
    host.anime.Start();
    EXPECT_TRUE(host.anime.IsWindowVisible());
    for (int i = 0; i < 3; i++)
        host.anime.SendMessage(WM_TIMER, CAnime::TimerRun);
    RECT rc = host.Rect();
    // Three ticks at two pixels each make 6. The right edge stays at 200, so the window grows to
    // the left.
    EXPECT_EQ(6, rc.right - rc.left);
    EXPECT_EQ(200, rc.right);
    for (int i = 0; i < 10; i++)
        host.anime.SendMessage(WM_TIMER, CAnime::TimerRun);
    rc = host.Rect();
    // Four frames in 40 pixels are 10 wide, so growth stops there although ten more ticks were
    // sent.
    EXPECT_EQ(10, rc.right - rc.left) << "it grows until one frame fits";

    host.anime.Stop();
    const int frameBefore = host.anime.GetCurrentFrame();
    host.anime.SendMessage(WM_TIMER, CAnime::TimerSlideOut);
    EXPECT_NE(frameBefore, host.anime.GetCurrentFrame()) << "it keeps playing while it narrows";
    rc = host.Rect();
    EXPECT_EQ(8, rc.right - rc.left);
    // Four ticks take the width from 8 to 0 with the window still visible; it is the tick after
    // that which hides it.
    for (int i = 0; i < 4; i++)
        host.anime.SendMessage(WM_TIMER, CAnime::TimerSlideOut);
    EXPECT_TRUE(host.anime.IsWindowVisible());
    host.anime.SendMessage(WM_TIMER, CAnime::TimerSlideOut);
    EXPECT_FALSE(host.anime.IsWindowVisible());
    // The real timers drive the same: a started throbber widens on its own.
    host.anime.SetInterval(10);
    host.anime.Start();
    EXPECT_TRUE(testkit::PumpUntil([&] { RECT r = host.Rect(); return r.right - r.left == 10; }, 10000));
    host.anime.DestroyWindow();
    ::DeleteObject(hStrip);
}
