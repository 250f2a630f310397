#include <gtest/gtest.h>
#include <marquee/MarqueeWnd.h>
#include <MessagePump.h>
#include <Patience.h>
#include "MarqueeTestSupport.h"
#include <mmsystem.h>

#include <algorithm>

using namespace tolmarch::trellin::marqueewnd;
using marqueetest::OwnerConfig;

namespace {

struct MarqueeWndFixture : ::testing::Test
{
    OwnerConfig config;
    HWND owner = nullptr;
    CMarqueeWnd wnd;

    void SetUp() override
    {
        owner = marqueetest::CreateOwner(&config);
        SetWindowPos(owner, HWND_TOP, 0, 0, 400, 200, SWP_SHOWWINDOW);
    }
    void TearDown() override
    {
        if (wnd.IsWindow())
            wnd.DestroyWindow();
        DestroyWindow(owner);
    }

    // A hidden child 300 x 24 at the owner's client origin, with one slow left-moving item at x 100.
    void CreateMarquee(double speed = 0.05, int id = 7)
    {
        RECT rc = { 0, 0, 300, 24 };
        ASSERT_NE(nullptr, wnd.Create(owner, rc, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0x55));
        wnd.SetOwner(owner);
        CMarqueeItem item;
        item.SetId(id);
        item.SetSpeed(speed);
        item.SetStartPos(100);
        CMarqueeItemList list;
        list.Add(&item);
        ASSERT_TRUE(wnd.SetItems(&list));
    }

    int TextX() { return wnd.GetRenderer()->GetTextPos().x; }

    // Waits until the text has moved from where it stands now.
    bool Moves(DWORD timeoutMs = 10000)
    {
        const int x = TextX();
        return testkit::PumpUntil([&] { return TextX() != x; }, timeoutMs);
    }

    // Shows the marquee and tells whether it moved and how long its first motion took on this machine,
    // in this run: a still span many times as long shows a waiting marquee without a stretched wait.
    bool ShowAndTimeTheFirstMotion(DWORD* took)
    {
        const DWORD shown = GetTickCount();
        wnd.ShowWindow(SW_SHOW);
        const bool moved = Moves();
        *took = GetTickCount() - shown;
        return moved;
    }

    // As Moves, for a span measured in this run (so not stretched again).
    bool MovesWithin(DWORD ms)
    {
        const int x = TextX();
        const DWORD start = GetTickCount();
        for (;;)
        {
            testkit::PumpPending();
            if (TextX() != x)
                return true;
            if (GetTickCount() - start >= ms)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
};

} // namespace

TEST(MarqueeWnd, CallsBeforeCreation)
{
    CMarqueeWnd wnd;
    CMarqueeItemList list;
    EXPECT_FALSE(wnd.SetItems(&list));
    EXPECT_FALSE(wnd.Resize(10, 10));
    EXPECT_FALSE(wnd.Advance(1));
    EXPECT_FALSE(wnd.SuspendScroll(true));
    EXPECT_EQ(nullptr, wnd.GetItemList());
    EXPECT_EQ(0, wnd.GetTitleWidth());
    const MarqueeHitInfo hit = wnd.HitTest(5, 5);
    EXPECT_EQ(-1, hit.nItemId);
    EXPECT_EQ(-1, hit.x);
    EXPECT_EQ(-1, hit.y);
    EXPECT_EQ(MQHT_BACKGROUND, hit.nHitCode);

    // The interval stays at most 500 ms and within the multimedia timer's range.
    TIMECAPS caps = {};
    ASSERT_EQ((MMRESULT)TIMERR_NOERROR, timeGetDevCaps(&caps, sizeof(caps)));
    const DWORD top = caps.wPeriodMax < 500 ? caps.wPeriodMax : 500;
    struct Case { DWORD value; DWORD stored; };
    const Case cases[] = { { 1000, top }, { 0, caps.wPeriodMin }, { 40, 40 }, { 500, top } };
    DWORD previous = 5;
    for (const Case& c : cases)
    {
        EXPECT_EQ(previous, wnd.SetInterval(c.value)) << c.value;
        EXPECT_EQ(c.stored, wnd.GetInterval()) << c.value;
        previous = c.stored;
    }
}

TEST_F(MarqueeWndFixture, StepsOnlyWhileShown)
{
    CreateMarquee(0.2);
    EXPECT_EQ(CMarqueeWnd::StateRunning, wnd.GetState());
    EXPECT_EQ(300, wnd.GetRenderer()->GetWidth());
    // Created hidden: the scroll thread waits. Steps come every few milliseconds while it runs, so
    // a span of many intervals without motion shows it waiting.
    const DWORD quietMs = 40 * wnd.GetInterval();
    testkit::PumpPending();
    EXPECT_FALSE(Moves(quietMs));

    // The later still spans: as many intervals, and five times what the first motion took here.
    DWORD firstMotion = 0;
    EXPECT_TRUE(ShowAndTimeTheFirstMotion(&firstMotion));
    const DWORD stillMs = (std::max)(quietMs, 5 * firstMotion);
    wnd.ShowWindow(SW_HIDE);
    testkit::PumpPending();   // a step already sent is taken here, and must be refused
    EXPECT_FALSE(MovesWithin(stillMs));

    // Hidden twice, shown once: the steps come again.
    EXPECT_TRUE(wnd.SuspendScroll(true));
    EXPECT_TRUE(wnd.SuspendScroll(true));
    EXPECT_TRUE(wnd.SuspendScroll(false));
    EXPECT_TRUE(Moves());

    // Without items the marquee stays idle in the window colour.
    EXPECT_TRUE(wnd.SetItems(nullptr));
    EXPECT_EQ(CMarqueeWnd::StateIdle, wnd.GetState());
    EXPECT_FALSE(MovesWithin(stillMs));
    EXPECT_EQ(CVkDIBSection::SwapRB(GetSysColor(COLOR_WINDOW)), wnd.GetRenderer()->GetBackBuffer()->GetRGB(150, 10));
}

TEST_F(MarqueeWndFixture, PressAndReleaseIsAClick)
{
    CreateMarquee();
    // A frozen clock keeps the text where it stands.
    DWORD now = 0x20000;
    wnd.GetRenderer()->SetClock([&now] { return now; });
    wnd.GetRenderer()->SetItems(wnd.GetItemList());
    wnd.Tick();
    const POINT text = wnd.GetRenderer()->GetTextPos();
    const int titleWidth = wnd.GetTitleWidth();
    const int x = titleWidth + text.x + 10;
    const int y = 5;

    struct Case { int dx; bool click; };
    const Case cases[] = { { 2, true }, { 20, false }, { -2, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dx);
        config.clickW.clear();
        config.clickL.clear();
        wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        EXPECT_EQ(CMarqueeWnd::StateDragging, wnd.GetState());
        wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x + c.dx, y));
        EXPECT_EQ(CMarqueeWnd::StateRunning, wnd.GetState());
        testkit::PumpPending();
        ASSERT_EQ(c.click ? 1u : 0u, config.clickW.size());
        if (c.click)
        {
            const MarqueeHitInfo hit = wnd.HitTest(x + c.dx, y);
            EXPECT_EQ(7, HIWORD(config.clickW[0]));
            EXPECT_EQ(MQHT_TEXT, LOWORD(config.clickW[0]));
            EXPECT_EQ(hit.x, LOWORD(config.clickL[0]));
            EXPECT_EQ(10 + c.dx, hit.x);
            EXPECT_EQ(y, HIWORD(config.clickL[0]));
        }
    }
}

TEST_F(MarqueeWndFixture, AClickCarriesTheWholeSixteenBitIdentifierOrNothing)
{
    // Identifiers past 32,767 arrive whole; one past the high word's range would arrive as
    // another item's, so its click is not told.
    const struct { int id; bool click; } rows[] = { { 40000, true }, { 65535, true }, { 65536 + 7, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.id);
        if (wnd.IsWindow())
            wnd.DestroyWindow();
        CreateMarquee(0.05, row.id);
        DWORD now = 0x20000;
        wnd.GetRenderer()->SetClock([&now] { return now; });
        wnd.GetRenderer()->SetItems(wnd.GetItemList());
        wnd.Tick();
        const int x = wnd.GetTitleWidth() + wnd.GetRenderer()->GetTextPos().x + 10;
        ASSERT_EQ(row.id, wnd.HitTest(x, 5).nItemId);
        config.clickW.clear();
        wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 5));
        wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 5));
        testkit::PumpPending();
        ASSERT_EQ(row.click ? 1u : 0u, config.clickW.size());
        if (row.click) {
            EXPECT_EQ((unsigned)row.id, (unsigned)HIWORD(config.clickW[0]));
        }
    }
}

TEST_F(MarqueeWndFixture, HoverPausesWithoutAJump)
{
    CreateMarquee(0.05);
    DWORD firstMotion = 0;
    ASSERT_TRUE(ShowAndTimeTheFirstMotion(&firstMotion));
    // The pointer rests on the text: the motion stops.
    POINT onText = { wnd.GetTitleWidth() + TextX() + 20, 10 };
    POINT screen = onText;
    wnd.ClientToScreen(&screen);
    SetCursorPos(screen.x, screen.y);
    wnd.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(onText.x, onText.y));
    ASSERT_EQ(CMarqueeWnd::StateHoverPaused, wnd.GetState());
    const int paused = TextX();
    // Many step intervals (five times what the first motion took here), and long enough that a resume
    // earning the paused time would jump far more than the motion it earns after resuming.
    EXPECT_FALSE(MovesWithin((std::max)(300UL, 5 * firstMotion)));
    EXPECT_EQ(paused, TextX());

    // Off the text: the motion resumes from where it stood, earning only the time since then.
    POINT offText = { 2, 23 };
    screen = offText;
    wnd.ClientToScreen(&screen);
    SetCursorPos(screen.x, screen.y);
    const DWORD resumed = timeGetTime();
    wnd.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(offText.x, offText.y));
    EXPECT_EQ(CMarqueeWnd::StateRunning, wnd.GetState());
    ASSERT_TRUE(Moves());
    const DWORD elapsed = timeGetTime() - resumed;
    EXPECT_LE(paused - TextX(), (int)(0.05 * elapsed) + 1);
}

TEST_F(MarqueeWndFixture, CursorFollowsTheOwnersAnswer)
{
    CreateMarquee();
    wnd.ShowWindow(SW_SHOW);
    ASSERT_NE(nullptr, wnd.GetLinkCursor());
    POINT screen = { 5, 5 };
    wnd.ClientToScreen(&screen);
    SetCursorPos(screen.x, screen.y);
    struct Case { int answer; LRESULT result; };
    const Case cases[] = { { 1, TRUE }, { 0, 0 } };
    for (const Case& c : cases)
    {
        config.cursorAnswer = c.answer;
        const int before = config.cursorQueries;
        EXPECT_EQ(c.result, wnd.SendMessage(WM_SETCURSOR, (WPARAM)wnd.m_hWnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
        EXPECT_EQ(before + 1, config.cursorQueries);
        if (c.answer)
        {
            EXPECT_EQ(wnd.GetLinkCursor(), GetCursor());
        }
    }
    // Outside the client area nobody is asked.
    const int before = config.cursorQueries;
    EXPECT_EQ(0, wnd.SendMessage(WM_SETCURSOR, (WPARAM)wnd.m_hWnd, MAKELPARAM(HTBORDER, WM_MOUSEMOVE)));
    EXPECT_EQ(before, config.cursorQueries);
}

TEST_F(MarqueeWndFixture, DestructionEndsTheScrollThread)
{
    CreateMarquee();
    wnd.ShowWindow(SW_SHOW);
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, wnd.GetScrollThreadId());
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
    wnd.DestroyWindow();
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, testkit::Patient(15000)));
    CloseHandle(thread);
}

TEST_F(MarqueeWndFixture, CreatedAgainItStartsHiddenWithARendererOfItsOwn)
{
    // The same object carries a window twice: each one starts hidden and idle, and its renderer
    // goes with it. The first round is the baseline the second must match.
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        CreateMarquee(0.2);
        CMarqueeRenderer* renderer = wnd.GetRenderer();
        ASSERT_NE(nullptr, renderer);
        DWORD now = 0x20000;
        renderer->SetClock([&now] { return now; });
        renderer->SetItems(wnd.GetItemList());
        wnd.Tick();
        const int x = TextX();
        // Hidden: a step that arrives is not taken (a step taken would move the text 10 pixels).
        now += 50;
        wnd.SendMessage(WM_MARQUEE_STEP);
        EXPECT_EQ(x, TextX());
        // Shown: it is.
        wnd.ShowWindow(SW_SHOW);
        now += 50;
        wnd.SendMessage(WM_MARQUEE_STEP);
        EXPECT_NE(x, TextX());
        wnd.DestroyWindow();
        EXPECT_EQ(nullptr, wnd.GetRenderer());
        EXPECT_EQ(nullptr, wnd.GetItemList());
    }
}
