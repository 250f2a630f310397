/*
 * Drives a CMarqueeRenderer step by step on a hand-turned clock and checks where the text stands,
 * how opaque it is, which item is current and which pixels land in the back buffer. The fixture
 * pairs the renderer with an owner window that records requests and notices in config. A test
 * hands over an item list, calls Step to place the first item, then advances now and steps again,
 * so the expected numbers follow from arithmetic and not from the machine's speed. The test with a
 * silent owner measures real time instead, because it waits for a request to another thread to
 * give up.
 */
#include <gtest/gtest.h>
#include <marquee/MarqueeRenderer.h>
#include <MessagePump.h>
#include <Patience.h>
#include "MarqueeTestSupport.h"
#include <climits>
#include <functional>
#include <memory>
#include <vector>

using namespace tolmarch::trellin::marqueewnd;
using marqueetest::OwnerConfig;

namespace {

// INT_MIN marks a value as unchecked. Neither 0 nor -1 could serve, since both occur as expected
// text positions.
const int kAny = INT_MIN;

struct RendererFixture : ::testing::Test
{
    OwnerConfig config;
    HWND owner = nullptr;
    HWND marquee = nullptr;
    // The renderer reads this through the lambda set in SetUp, so adding to it between two steps
    // is what makes time pass.
    DWORD now = 0x10000;
    std::unique_ptr<CMarqueeRenderer> renderer;

    void SetUp() override
    {
        owner = marqueetest::CreateOwner(&config);
        // A width of 300 less the owner's 50 pixel title leaves a text panel of 250, which is
        // where the x of 250 in the expectations comes from.
        marquee = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 24, nullptr, nullptr, nullptr, nullptr);
        renderer.reset(new CMarqueeRenderer(marquee));
        // The lambda captures the fixture, so the renderer must not outlive it. It is set before
        // the first Step to keep real time out of the motion.
        renderer->SetClock([this] { return now; });
        renderer->SetOwner(owner);
        renderer->SetSize(300, 24);
    }
    void TearDown() override
    {
        // The renderer goes before the two windows whose handles it was given.
        renderer.reset();
        DestroyWindow(marquee);
        DestroyWindow(owner);
    }
};

struct Row
{
    DWORD advance;   // virtual milliseconds before the step
    int result;      // 1 true, 0 false
    int x;           // text x after the step, or kAny
    int y;           // text y, or kAny
    double opacity;  // or -1
    int index;       // current index, or kAny
};

struct Scenario
{
    const char* what;
    DWORD start;                                 // clock at the first step, never 0
    std::function<void(CMarqueeItemList&)> items;
    std::vector<Row> rows;
};

// A start position of 0 stands for the right edge of the text panel, not for x 0: with a 50 pixel
// title the text begins at 250. The zero pause time lets it scroll without a stop.
CMarqueeItem LeftItem(int startPos, int loop = 0)
{
    CMarqueeItem item;
    item.SetId(1);
    item.SetMode(MQMODE_LEFT);
    item.SetStartPos(startPos);
    item.SetLoop(loop);
    item.SetPauseTime(0);
    return item;
}

// With a fade step of 0.25 the opacity runs 0.25, 0.5, 0.75, 1.0 at 0, 5, 10 and 15 ms. The item
// then stands for 3000 ms, fades out by the same steps and waits the 500 ms pause time. A loop of
// 0 gives way to the next item after one pass, a loop of 2 after two.
CMarqueeItem StillItem(int id, int loop)
{
    CMarqueeItem item;
    item.SetId(id);
    item.SetMode(MQMODE_STILL);
    item.SetStaticX(10);
    item.SetShowTime(3000);
    item.SetFadeIn(0, 0.25);
    item.SetFadeOut(0, 0.25);
    item.SetPauseTime(500);
    item.SetLoop(loop);
    return item;
}

CMarqueeItem PausingItem()
{
    CMarqueeItem item = LeftItem(0);
    // Here 0 is a real coordinate, the left edge of the text panel. The pause time must be set
    // again because LeftItem made it 0.
    item.SetPausePos(0);
    item.SetPauseTime(2000);
    return item;
}

// An owner window whose thread stops pumping once the window exists.
struct SilentOwner
{
    HWND hwnd = nullptr;
    // Both events are manual-reset and start unset. The test closes them after the thread has
    // ended.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    static DWORD WINAPI Run(LPVOID p)
    {
        SilentOwner* s = (SilentOwner*)p;
        // Created on this thread because a window's messages are handled by the thread that
        // created it; that is what lets this thread hold up a sender elsewhere.
        s->hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // Signalled after hwnd is stored, so whoever waits on ready reads a finished handle.
        SetEvent(s->ready);
        // This wait dispatches no messages, so a message sent to the window stays unanswered. The
        // limit of 60 seconds ends the thread even if release is never set.
        WaitForSingleObject(s->release, 60000);
        // DestroyWindow works only from the thread that created the window, so the cleanup belongs
        // here and not in the test.
        DestroyWindow(s->hwnd);
        return 0;
    }
};

// Takes a reference so that a temporary can be passed where the list wants an address. The
// temporary is gone before the list is used, so callers rely on the list keeping its own copy.
void Add(CMarqueeItemList& list, const CMarqueeItem& item)
{
    list.Add(&item);
}

} // namespace

// Plays tables of clock advances against one renderer. In the wrap scenario the clock starts 2048
// ms before the 32-bit counter overflows; the pause begins 700 ms in and ends at 2700, so the
// overflow falls inside it and the rows must still match those of the plain pause.
TEST_F(RendererFixture, MotionInVirtualTime)
{
    const double s = 0.4;
    (void)s;
    // The speed is 0.4 px per ms and fractions carry over: 10 ms take 250 to 246, 2 ms earn 0.8
    // and move nothing, 1 ms more makes 1.2 and moves one pixel. A pass ends once the 100 pixel
    // text is out on the left: from 80, 500 ms earn 200, and -120 lies past -100, so the text
    // returns to 120. In the pause scenario 200 ms would carry 50 to -30, but the text is held at
    // 0. The two-key ramp doubles the 4 px of a 10 ms step to 8.
    const Scenario scenarios[] = {
        { "10 ms earn 4 px; 2 ms nothing, 1 ms more one", 0x10000,
          [](CMarqueeItemList& l) { Add(l, LeftItem(0)); },
          { { 0, 0, 250, 0, 1.0, 0 }, { 10, 1, 246, kAny, -1, 0 }, { 2, 0, 246, kAny, -1, 0 },
            { 1, 1, 245, kAny, -1, 0 } } },
        { "start at 120, and again on the next pass", 0x10000,
          [](CMarqueeItemList& l) { Add(l, LeftItem(120, 2)); },
          { { 0, 0, 120, kAny, -1, 0 }, { 100, 1, 80, kAny, -1, 0 }, { 500, 1, 120, kAny, -1, 0 },
            { 10, 1, 116, kAny, -1, 0 } } },
        { "start at the right edge on later passes too", 0x10000,
          [](CMarqueeItemList& l) { Add(l, LeftItem(0, 2)); },
          { { 0, 0, 250, kAny, -1, 0 }, { 900, 1, 250, kAny, -1, 0 }, { 10, 1, 246, kAny, -1, 0 } } },
        { "a 2000 ms pause at x 0", 0x10000,
          [](CMarqueeItemList& l) { Add(l, PausingItem()); },
          { { 0, 0, 250, kAny, -1, 0 }, { 500, 1, 50, kAny, -1, 0 }, { 200, 1, 0, kAny, -1, 0 },
            { 1000, 0, 0, kAny, -1, 0 }, { 999, 0, 0, kAny, -1, 0 }, { 1, 0, 0, kAny, -1, 0 },
            { 10, 1, -4, kAny, -1, 0 } } },
        { "the same pause across the counter's wrap", 0xFFFFF800,
          [](CMarqueeItemList& l) { Add(l, PausingItem()); },
          { { 0, 0, 250, kAny, -1, 0 }, { 500, 1, 50, kAny, -1, 0 }, { 200, 1, 0, kAny, -1, 0 },
            { 1000, 0, 0, kAny, -1, 0 }, { 999, 0, 0, kAny, -1, 0 }, { 1, 0, 0, kAny, -1, 0 },
            { 10, 1, -4, kAny, -1, 0 } } },
        { "still item: fade in, stand, fade out, wait, next", 0x10000,
          [](CMarqueeItemList& l) { Add(l, StillItem(1, 0)); Add(l, LeftItem(0)); },
          { { 0, 1, 10, 0, 0.25, 0 }, { 5, 1, 10, kAny, 0.5, 0 }, { 5, 1, 10, kAny, 0.75, 0 },
            { 5, 1, 10, kAny, 1.0, 0 }, { 10, 1, 10, kAny, 1.0, 0 }, { 2989, 1, 10, kAny, 1.0, 0 },
            { 1, 1, 10, kAny, 1.0, 0 }, { 5, 1, 10, kAny, 0.75, 0 }, { 5, 1, 10, kAny, 0.5, 0 },
            { 5, 1, 10, kAny, 0.25, 0 }, { 5, 1, 10, kAny, 0.0, 0 }, { 499, 1, 10, kAny, 0.0, 0 },
            { 1, 1, 250, kAny, 1.0, 1 } } },
        { "ramp of 28 keys slows the text near the left edge", 0x10000,
          [](CMarqueeItemList& l) { CMarqueeItem i = LeftItem(60); i.AddSpeedRamp(100, 0, 0.1); Add(l, i); },
          { { 0, 0, 60, kAny, -1, 0 }, { 20, 1, 55, kAny, -1, 0 } } },
        { "two-key ramp", 0x10000,
          [](CMarqueeItemList& l) { CMarqueeItem i = LeftItem(50); i.AddSpeedRamp(0, 100, 2); Add(l, i); },
          { { 0, 0, 50, kAny, -1, 0 }, { 10, 1, 42, kAny, -1, 0 } } },
        { "short ramp keeps its two ends", 0x10000,
          [](CMarqueeItemList& l) { CMarqueeItem i = LeftItem(7); i.AddSpeedRamp(10, 7, 2); Add(l, i); },
          { { 0, 0, 7, kAny, -1, 0 }, { 10, 1, -1, kAny, -1, 0 } } },
    };
    for (const Scenario& sc : scenarios)
    {
        SCOPED_TRACE(sc.what);
        CMarqueeItemList list;
        sc.items(list);
        renderer->SetItems(&list);
        // Set after SetItems and before the first Step. The jump from the previous scenario's time
        // must earn no motion, as a pass counts from its first step.
        now = sc.start;
        int n = 0;
        for (const Row& r : sc.rows)
        {
            SCOPED_TRACE(testing::Message() << "row " << n++);
            now += r.advance;
            RECT rc;
            EXPECT_EQ(r.result != 0, renderer->Step(&rc));
            const POINT pt = renderer->GetTextPos();
            EXPECT_TRUE(r.x == kAny || r.x == pt.x) << "x " << pt.x;
            EXPECT_TRUE(r.y == kAny || r.y == pt.y) << "y " << pt.y;
            // Exact comparison works because the opacities in the tables are multiples of 0.25,
            // which a double holds without rounding.
            EXPECT_TRUE(r.opacity < 0 || r.opacity == renderer->GetOpacity()) << "opacity " << renderer->GetOpacity();
            EXPECT_TRUE(r.index == kAny || r.index == renderer->GetCurrentIndex())
                << "index " << renderer->GetCurrentIndex();
        }
    }
}

TEST_F(RendererFixture, StillItemOfTwoPassesGivesWay)
{
    CMarqueeItemList list;
    Add(list, StillItem(1, 2));
    Add(list, StillItem(2, 0));
    renderer->SetItems(&list);
    // Drops whatever was recorded before the passes, so the three entries checked below belong to
    // them alone.
    config.shown.clear();
    // Each pass: four fade-in steps, 3000 ms standing, four fade-out steps and the 500 ms wait.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        for (int i = 0; i < 4; ++i)
            renderer->Step(nullptr), now += 5;
        now += 3000;
        renderer->Step(nullptr);
        for (int i = 0; i < 4; ++i)
            renderer->Step(nullptr), now += 5;
        EXPECT_EQ(CMarqueeRenderer::FadeWait, renderer->GetFadeState());
        now += 500;
        renderer->Step(nullptr);
    }
    EXPECT_EQ(1, renderer->GetCurrentIndex());
    // One notice for each pass of item 1 and one for item 2. The test pumps no messages, so they
    // must have reached the owner during the Step calls.
    ASSERT_EQ(3u, config.shown.size());
    EXPECT_EQ(1, config.shown[0]);
    EXPECT_EQ(1, config.shown[1]);
    EXPECT_EQ(2, config.shown[2]);
}

TEST_F(RendererFixture, AdvanceWrapsBothWays)
{
    CMarqueeItemList list;
    for (int id = 1; id <= 3; ++id)
    {
        CMarqueeItem item = LeftItem(0);
        item.SetId(id);
        list.Add(&item);
    }
    renderer->SetItems(&list);
    renderer->Step(nullptr);
    struct Case { int count; int index; };
    // The cases build on each other, starting from index 0 in a list of three: -1 gives 2, then 1
    // wraps to 0, -3 is a full turn, 4 ends at 1, 0 stays there, and -7 makes -6, which is 0
    // again.
    const Case cases[] = { { -1, 2 }, { 1, 0 }, { -3, 0 }, { 4, 1 }, { 0, 1 }, { -7, 0 } };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(renderer->Advance(c.count));
        EXPECT_EQ(c.index, renderer->GetCurrentIndex()) << c.count;
        EXPECT_EQ(c.index + 1, renderer->GetCurrentItem()->GetId()) << c.count;
    }
}

// The current item given to ShowItem comes up again whole: the copy is taken before the item it
// replaces goes, and as it carries its pictures the owner is not asked for them.
TEST_F(RendererFixture, ShowingTheCurrentItemAgainKeepsItWhole)
{
    CMarqueeItemList list;
    CMarqueeItem item = LeftItem(120);
    item.SetId(7);
    item.SetSpeed(0.3);
    item.SetBkColors(0x102030);
    list.Add(&item);
    renderer->SetItems(&list);
    renderer->Step(nullptr);
    const CMarqueeItem* current = renderer->GetCurrentItem();
    ASSERT_TRUE(current && current->HasImages());
    // Sizes and pixels are taken into locals now, because ShowItem replaces the item that current
    // points to.
    const int titleWidth = current->GetTitleWidth();
    const int textWidth = current->GetTextWidth();
    // The last column is sampled so that a copy cut short in width would show.
    const DWORD textPixel = current->GetTextImage()->GetPixel(textWidth - 1, 10);
    const DWORD titlePixel = current->GetTitleImage()->GetPixel(titleWidth - 1, 10);
    // Forgets the request made for the first showing; an empty list afterwards proves that no
    // second one was sent.
    config.requested.clear();

    ASSERT_TRUE(renderer->ShowItem(renderer->GetCurrentItem()));
    const CMarqueeItem* again = renderer->GetCurrentItem();
    ASSERT_TRUE(again && again->HasImages());
    EXPECT_EQ(7, again->GetId());
    EXPECT_EQ(0.3, again->GetSpeed());
    EXPECT_EQ(0x102030u, again->GetTextBkColor());
    EXPECT_EQ(titleWidth, again->GetTitleWidth());
    EXPECT_EQ(textWidth, again->GetTextWidth());
    EXPECT_EQ(textPixel, again->GetTextImage()->GetPixel(textWidth - 1, 10));
    EXPECT_EQ(titlePixel, again->GetTitleImage()->GetPixel(titleWidth - 1, 10));
    EXPECT_TRUE(config.requested.empty());
    EXPECT_EQ(120, renderer->GetTextPos().x);
    EXPECT_EQ(titleWidth, renderer->GetTitleWidth());
}

TEST_F(RendererFixture, PicturesHitsAndDrags)
{
    // Without bitmaps in the answer the title panel is one pixel wide.
    config.answerWithBitmaps = false;
    CMarqueeItemList list;
    Add(list, LeftItem(0));
    renderer->SetItems(&list);
    renderer->Step(nullptr);
    EXPECT_EQ(1, renderer->GetTitleWidth());
    ASSERT_EQ(1u, config.requested.size());

    // With them: title 50 wide, the text at x 250 in the text panel.
    config.answerWithBitmaps = true;
    renderer->SetItems(&list);
    // The first step of the new list places the text at 250 and these 100 ms earn nothing; the
    // next 10 ms give 246.
    now += 100;
    renderer->Step(nullptr);
    EXPECT_EQ(50, renderer->GetTitleWidth());
    now += 10;
    ASSERT_TRUE(renderer->Step(nullptr));
    // GetRGB returns red in the high byte whereas a COLORREF keeps it in the low one, so RGB(0, 0,
    // 200) reads as 0x0000C8.
    EXPECT_EQ(0x0000C8u, renderer->GetBackBuffer()->GetRGB(10, 10));   // title colour as a pixel value
    const POINT pt = renderer->GetTextPos();
    ASSERT_EQ(246, pt.x);
    EXPECT_EQ(0xC80000u, renderer->GetBackBuffer()->GetRGB(50 + 246 + 1, 10));

    struct Hit { int x, y; int code; int rx, ry; };
    // On text and background, x is relative to the text picture: column 250 is 200 in the panel,
    // and 200 - 246 gives -46. On the title it counts from the marquee's left edge.
    const Hit hits[] = {
        { 50 + 246, 5, MQHT_TEXT, 0, 5 },
        { 50 + 246 + 100, 5, MQHT_NOWHERE, -1, -1 },   // beyond the marquee's width
        { 50 + 200, 5, MQHT_BACKGROUND, -46, 5 },
        { 10, 5, MQHT_TITLE, 10, 5 },
        { -1, 5, MQHT_NOWHERE, -1, -1 },
    };
    for (const Hit& h : hits)
    {
        const MarqueeHitInfo info = renderer->HitTest(h.x, h.y);
        EXPECT_EQ(h.code, info.nHitCode) << h.x;
        EXPECT_EQ(h.rx, info.x) << h.x;
        EXPECT_EQ(h.ry, info.y) << h.x;
    }
    // The right edge of the text picture still counts as text.
    renderer->SetSize(400, 24);
    // At a width of 400, column 396 lies inside the marquee. The text covers panel columns 246 to
    // 345, so this point is one past its last column.
    const MarqueeHitInfo edge = renderer->HitTest(50 + 246 + 100, 5);
    EXPECT_EQ(MQHT_TEXT, edge.nHitCode);
    EXPECT_EQ(100, edge.x);
    EXPECT_EQ(1, edge.nItemId);

    // A drag to the right stops at the text panel's width; the drop continues from there.
    EXPECT_FALSE(renderer->DragTo(0, 0));
    // The drag just tried was refused because none had begun. The widened text panel is 400 - 50 =
    // 350, the limit for the drag below; the second move returns false since the text already
    // stands there.
    ASSERT_TRUE(renderer->BeginDrag(50 + 250, 5));
    EXPECT_TRUE(renderer->DragTo(50 + 250 + 1000, 5));
    EXPECT_FALSE(renderer->DragTo(50 + 250 + 2000, 5));
    EXPECT_TRUE(renderer->EndDrag());
    EXPECT_EQ(350, renderer->GetTextPos().x);
    now += 10;
    EXPECT_TRUE(renderer->Step(nullptr));
    EXPECT_EQ(346, renderer->GetTextPos().x);

    // New pictures for the current item, and for items of the list by identifier.
    HBITMAP narrow = marqueetest::SolidBitmap(30, 24, RGB(0, 200, 0));
    // An identifier of -1 addresses the current item, while others are looked up in the list.
    EXPECT_TRUE(renderer->SetItemTextImage(-1, narrow));
    EXPECT_EQ(30, renderer->GetCurrentItem()->GetTextWidth());
    EXPECT_TRUE(renderer->SetItemTitleImage(1, narrow));
    EXPECT_EQ(30, renderer->GetItemList()->FindById(1)->GetTitleWidth());
    EXPECT_FALSE(renderer->SetItemTitleImage(99, narrow));
    DeleteObject(narrow);
    // Item 1 in the list now has a 30 pixel title, but the one on show keeps its 50: the list
    // entry and the current item are separate copies.
    EXPECT_EQ(50, renderer->GetTitleWidth());

    // Hover pause holds the text; releasing continues without a jump.
    EXPECT_TRUE(renderer->SetHoverPause(true));
    now += 1000;
    EXPECT_FALSE(renderer->Step(nullptr));
    EXPECT_TRUE(renderer->SetHoverPause(false));
    now += 10;
    EXPECT_TRUE(renderer->Step(nullptr));
    // 346 less the 4 px of the last 10 ms. Had the paused second been earned too, the text would
    // have moved 404 px.
    EXPECT_EQ(342, renderer->GetTextPos().x);
}

TEST_F(RendererFixture, EmptyListShowsTheWindowColour)
{
    CMarqueeItemList empty;
    renderer->SetItems(&empty);
    EXPECT_TRUE(renderer->Step(nullptr));
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // GetSysColor gives a COLORREF, so red and blue are swapped to match the buffer's pixel order.
    EXPECT_EQ(CVkDIBSection::SwapRB(window), renderer->GetBackBuffer()->GetRGB(100, 10));
    EXPECT_EQ(nullptr, renderer->GetCurrentItem());
    EXPECT_FALSE(renderer->Reset(0, 10, 0));
    EXPECT_FALSE(renderer->SetSize(10, 0));
    EXPECT_FALSE(renderer->SetDirection(2, 1));
}

TEST_F(RendererFixture, SilentOwnerOnAnotherThread)
{
    // An owner whose thread stops pumping: the request gives up after about a second.
    SilentOwner silent;
    HANDLE thread = CreateThread(nullptr, 0, SilentOwner::Run, &silent, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(silent.ready, testkit::Patient(30000)));
    renderer->SetOwner(silent.hwnd);
    CMarqueeItem item = LeftItem(0);
    const DWORD t0 = GetTickCount();
    EXPECT_FALSE(renderer->ShowItem(&item));
    const DWORD elapsed = GetTickCount() - t0;
    // Slightly under a second, to leave room for the coarse ticks of GetTickCount.
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, testkit::Patient(30000));
    EXPECT_EQ(nullptr, renderer->GetCurrentItem());
    // Set after the measurement, since the owner has to stay silent until ShowItem has given up.
    SetEvent(silent.release);
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    CloseHandle(silent.ready);
    CloseHandle(silent.release);
}

TEST_F(RendererFixture, FadeBandsBlendTowardTheBackground)
{
    CMarqueeItemList list;
    CMarqueeItem item = LeftItem(200);
    // On black the blend is a plain scaling of the text colour: 200 * 0.25 = 50 = 0x32 and 200 *
    // 0.5 = 100 = 0x64.
    item.SetTextBkColor(0x000000);
    item.SetFadeIn(4, 0.25);
    item.SetFadeOut(4, 0.25);
    list.Add(&item);
    renderer->SetItems(&list);
    renderer->Step(nullptr);
    now += 10;
    // The text now stands at 196, so it spans buffer columns 246 to 345 and is cut at 300. The 4
    // pixel band on the right covers columns 296 to 299.
    ASSERT_TRUE(renderer->Step(nullptr));
    // The text (red 200) reaches the right edge: the last column is faded most.
    const CVkDIBSection* back = renderer->GetBackBuffer();
    EXPECT_EQ(0x320000u, back->GetRGB(299, 10));   // weight 0.25
    EXPECT_EQ(0x640000u, back->GetRGB(298, 10));   // weight 0.5
    EXPECT_EQ(0xC80000u, back->GetRGB(295, 10));   // outside the band
}

TEST_F(RendererFixture, MovedTextLeavesOnlyBackgroundBehind)
{
    // The text picture is solid red 200, 100 x 24, behind a title panel 50 wide.
    struct Case
    {
        const char* what;
        std::function<CMarqueeItem()> item;
        std::vector<DWORD> advances;   // virtual milliseconds before each step
        int left;                      // back-buffer columns that must show the background
        int right;
    };
    // In the first case the text goes from 100 to 88 in three moves, so its right end shrinks from
    // panel column 199 to 187 and columns 188 to 199 must be repainted. The second checks the 12
    // columns left of the start at 100, which the text covered before the pass began anew.
    const Case cases[] = {
        { "a step's move leaves no trail of the picture's last columns",
          [] { return LeftItem(100); }, { 0, 10, 10, 10 }, 50 + 188, 50 + 200 },
        { "a pass restarted by its show time leaves no still copy at the old place",
          [] {
              CMarqueeItem item = LeftItem(100, 2);
              item.SetShowTime(30);
              item.SetFadeIn(0, 0.5);
              return item;
          },
          { 0, 10, 10, 10, 10, 10 }, 50 + 88, 50 + 100 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMarqueeItem item = c.item();
        // The three bytes differ, so a swap of red and blue would not go unnoticed.
        item.SetBkColors(0x102030);
        CMarqueeItemList list;
        list.Add(&item);
        renderer->SetItems(&list);
        for (DWORD advance : c.advances)
        {
            now += advance;
            RECT rc;
            renderer->Step(&rc);
        }
        const CVkDIBSection* back = renderer->GetBackBuffer();
        EXPECT_EQ(1.0, renderer->GetOpacity());
        // Samples the middle of the picture, so a buffer holding nothing but background cannot
        // pass.
        EXPECT_EQ(0xC80000u, back->GetRGB(50 + renderer->GetTextPos().x + 50, 10)) << "the text itself";
        int firstLeft = -1;
        for (int x = c.left; x < c.right && firstLeft < 0; ++x)
            if (back->GetRGB(x, 10) != 0x102030u)
                firstLeft = x;
        // The streamed text is evaluated only on failure, when firstLeft is a real column.
        EXPECT_EQ(-1, firstLeft) << "a column left behind shows " << std::hex << back->GetRGB(firstLeft, 10);
    }
}
