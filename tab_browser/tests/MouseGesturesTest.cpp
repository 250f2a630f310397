// Mouse gestures on a plain page window that chains its messages to the gesture object: strokes
// drawn with synthesised button messages while the real cursor moves under the trail's timer, the
// commands that reach the owner, what reaches the page, the status texts and the trail window.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <math.h>

#include <string>
#include <vector>

#include "MessagePump.h"
#include "MouseGestures.h"
#include "Patience.h"

using testkit::Patient;
using testkit::PumpPending;
using testkit::PumpUntil;

namespace {

// Uses each direction's numeric value as an index into the letters, so the enumeration must run 0
// to 3 in the order L, U, R, D. The values 3, 2 give "DR". An empty list gives an empty string.
std::wstring Spell(const GestureDirections& directions)
{
    static const wchar_t letters[] = L"LURD";
    std::wstring text;
    for (size_t i = 0; i < directions.size(); ++i)
        text += letters[directions[i]];
    return text;
}

// The inverse of Spell: a letter's position in "LURD" becomes the direction's value, so "RLD"
// gives 2, 0, 3. The text may hold only those four letters, since the result of find is cast
// without a check.
GestureDirections Parse(const std::wstring& text)
{
    GestureDirections directions;
    for (wchar_t c : text)
        directions.push_back((GestureDirection)std::wstring(L"LURD").find(c));
    return directions;
}

// The frame: records the commands posted to it.
class OwnerWindow : public CWindowImpl<OwnerWindow, CWindow, CWinTraits<WS_POPUP, 0>>
{
public:
    enum { WM_MARKER = WM_APP + 1 };
    BEGIN_MSG_MAP(OwnerWindow)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_MARKER, OnMarker)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        // The command id is in the low word. The lParam is kept beside it under the same index, so
        // a test can check both halves of one message.
        commands.push_back(LOWORD(wParam));
        lParams.push_back(lParam);
        return 0;
    }
    LRESULT OnMarker(UINT, WPARAM, LPARAM, BOOL&)
    {
        ++markers;
        return 0;
    }
    // Posted after what may post to this window: once it is handled, whatever was posted before it
    // has been handled too.
    bool PumpPastMarker()
    {
        // The count is read before posting, so markers handled for earlier calls can't end this
        // wait.
        const int seen = markers;
        ::PostMessageW(m_hWnd, WM_MARKER, 0, 0);
        return PumpUntil([&] { return markers > seen; }, Patient(5000));
    }
    std::vector<UINT> commands;
    std::vector<LPARAM> lParams;
    int markers = 0;
};

// A page: its messages go to the gestures first; what they leave is recorded.
class PageWindow : public CWindowImpl<PageWindow, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE, 0>>
{
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0)
    {
        // A nonzero answer means the gestures consumed the message: the counters below stay as
        // they were and lResult goes back as the gestures set it.
        if (gestures && gestures->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
            return TRUE;
        if (uMsg == WM_RBUTTONUP)
            ++rightUps;
        else if (uMsg == WM_RBUTTONDOWN)
            ++rightDowns;
        else if (uMsg == WM_MOUSEMOVE && (wParam & MK_RBUTTON))
            ++rightMoves;
        // Counting doesn't handle the message. With FALSE the ATL window procedure goes on to
        // DefWindowProc, which is what turns a right release into a context menu request.
        return FALSE;
    }
    // Not owned. While it is null, the page receives all its messages directly.
    CMouseGestures* gestures = nullptr;
    int rightUps = 0;
    int rightDowns = 0;
    int rightMoves = 0;
};

// What the gestures set as the status bar's simple-mode text, in order.
std::vector<std::wstring> g_statusTexts;
// The status bar's own procedure, saved when SetUp subclasses the bar. It is a global because a
// window procedure receives no fixture pointer.
WNDPROC g_statusProc = NULL;

LRESULT CALLBACK RecordingStatusProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The low byte of wParam names the part and the next byte carries drawing flags, so the part
    // is compared alone. A null text is recorded as an empty string.
    if (uMsg == SB_SETTEXTW && LOBYTE(LOWORD(wParam)) == SB_SIMPLEID)
        g_statusTexts.push_back(lParam ? (LPCWSTR)lParam : L"");
    // Forwarded in every case, so the real bar still changes its state and SB_ISSIMPLE gives a
    // true answer.
    return ::CallWindowProcW(g_statusProc, hWnd, uMsg, wParam, lParam);
}

// Joins the pieces a stroke passes through: the page hands its messages to the gestures, which
// post commands to the owner and write to a subclassed status bar. Tests send button messages to
// the page and then read what the owner, the page and the bar have recorded.
class MouseGesturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the status bar class, without which creating the bar below could fail.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&icc);
        RECT rcOwner = {0, 0, 300, 100};
        ASSERT_TRUE(owner.Create(NULL, rcOwner) != NULL);
        statusBar = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, owner, NULL,
                                      NULL, NULL);
        ASSERT_TRUE(statusBar != NULL);
        // The list is global and would otherwise carry texts over from the previous test.
        g_statusTexts.clear();
        g_statusProc = (WNDPROC)::SetWindowLongPtrW(statusBar, GWLP_WNDPROC, (LONG_PTR)RecordingStatusProc);
        RECT rcPage = {kLeft, kTop, kLeft + 400, kTop + 300};
        // Set before the window is created, so the gestures see the page's messages from its
        // creation on.
        page.gestures = &gestures;
        ASSERT_TRUE(page.Create(NULL, rcPage) != NULL);
        gestures.SetOwnerWindow(owner);
        gestures.SetStatusBar(statusBar);
        // Serves what creating the windows left in the queue, so that it doesn't mix with a test's
        // own messages.
        PumpPending();
    }

    void TearDown() override
    {
        ::ReleaseCapture();
        // TearDown also runs after a failed assertion in SetUp, when one or both windows may not
        // exist, hence the checks.
        if (page.IsWindow())
            page.DestroyWindow();
        if (owner.IsWindow())
            owner.DestroyWindow();
        PumpPending();
    }

    // Packs client coordinates the way mouse messages carry them: x in the low word, y in the high
    // word.
    static LPARAM At(POINT pt) { return MAKELPARAM(pt.x, pt.y); }

    // The cursor is sent to the point and this thread sees it there. Not held longer: a stroke
    // waits next for the trail's own sample of the point.
    void MoveCursor(POINT client)
    {
        // The page is a popup without a border, so its client origin is its window origin. Client
        // (200, 150) is therefore screen (320, 290).
        const int x = client.x + kLeft;
        const int y = client.y + kTop;
        ::SetCursorPos(x, y);
        EXPECT_TRUE(PumpUntil(
            [&] {
                POINT now = {};
                return ::GetCursorPos(&now) && now.x == x && now.y == y;
            },
            5000));
    }

    // Right button down at the start and a first move past the drag threshold: the stroke is on.
    void Begin(POINT start, POINT first)
    {
        // The button messages are synthesised, but the trail samples the real cursor, so the
        // cursor has to stand at the start before the press is sent.
        MoveCursor(start);
        page.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(start));
        // The first move exists only in this message. The cursor stays at the start until DrawTo
        // moves it.
        page.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, At(first));
    }

    // The cursor goes to the point and the trail's timer takes it as its latest point.
    bool DrawTo(POINT client)
    {
        MoveCursor(client);
        // The target must lie far enough from the trail's last point to be recorded as a new one;
        // a move that is too short adds no point and this wait would run out.
        return PumpUntil(
            [&] {
                const std::vector<POINT>& points = gestures.GetTrail().GetPoints();
                return !points.empty() && points.back().x == client.x && points.back().y == client.y;
            },
            Patient(5000));
    }

    // Serves the thread's messages until the trail's sampling timer has come twice: the trail has
    // sampled the cursor where it stands now.
    bool PumpPastTrailSamples()
    {
        // Read once, so the trail must already be open and stay open during the wait.
        const HWND trail = gestures.GetTrail().m_hWnd;
        int ticks = 0;
        const DWORD start = ::GetTickCount();
        while (ticks < 2) {
            MSG msg;
            while (ticks < 2 && ::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
                // Counted after dispatch, so the trail's handler has already run for each tick
                // counted.
                if (msg.message == WM_TIMER && msg.hwnd == trail && msg.wParam == CMouseTrailWnd::TIMER_SAMPLE)
                    ++ticks;
            }
            // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32 ms.
            if (ticks < 2 && ::GetTickCount() - start >= Patient(5000))
                return false;
            ::MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }

    std::wstring StatusText() { return g_statusTexts.empty() ? L"" : g_statusTexts.back(); }

    bool StatusSimple() { return ::SendMessageW(statusBar, SB_ISSIMPLE, 0, 0) != 0; }

    // Away from the screen's origin, client and screen coordinates differ, so mixing them up shows
    // in the recorded points.
    static const int kLeft = 120;
    static const int kTop = 140;
    // Declared before the page, and so destroyed after it, because the page keeps a pointer to
    // this object.
    CMouseGestures gestures;
    OwnerWindow owner;
    PageWindow page;
    // A child of the owner, destroyed together with it.
    HWND statusBar = NULL;
};

TEST_F(MouseGesturesTest, EveryTableGesturePostsItsCommandToTheOwner)
{
    const POINT c = {200, 150};
    struct Case {
        const wchar_t* name;
        // Client points after the start c. For "D R", (200,150) to (200,230) is 80 down and then
        // (280,230) is 80 to the right, which posts 32809.
        std::vector<POINT> path;
        UINT command; // 0: nothing is posted
    } cases[] = {
        {L"L back", {{120, 150}}, 32788},
        {L"R forward", {{280, 150}}, 32789},
        {L"U D refresh", {{200, 70}, {200, 150}}, 32793},
        {L"U new tab", {{200, 70}}, 32805},
        {L"D R close tab", {{200, 230}, {280, 230}}, 32809},
        {L"R L D U R close others", {{280, 150}, {200, 150}, {200, 230}, {200, 150}, {280, 150}}, 32772},
        {L"D U R D home", {{200, 230}, {200, 150}, {280, 150}, {280, 230}}, 32790},
        {L"D U D matches nothing", {{200, 230}, {200, 150}, {200, 230}}, 0},
        {L"a diagonal alone gives no direction", {{280, 230}}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        owner.commands.clear();
        // The page's counter runs on through all the cases, so each one compares with its value
        // beforehand.
        const int upsBefore = page.rightUps;
        Begin(c, k.path[0]);
        ASSERT_TRUE(gestures.IsActive());
        ASSERT_TRUE(gestures.GetTrail().IsWindow());
        EXPECT_EQ(page.m_hWnd, ::GetCapture());
        for (const POINT& p : k.path)
            ASSERT_TRUE(DrawTo(p));
        page.SendMessage(WM_RBUTTONUP, 0, At(k.path.back()));
        EXPECT_FALSE(gestures.IsActive());
        EXPECT_FALSE(gestures.GetTrail().IsWindow());
        EXPECT_EQ(NULL, ::GetCapture());
        // The release posts what it posts before it returns: a marker posted after it shows all.
        if (k.command) {
            // Waiting for the first command and then for the marker also catches a second command
            // posted by the same release.
            ASSERT_TRUE(PumpUntil([&] { return !owner.commands.empty(); }, Patient(5000)));
            ASSERT_TRUE(owner.PumpPastMarker());
            ASSERT_EQ(1u, owner.commands.size());
            EXPECT_EQ(k.command, owner.commands[0]);
            EXPECT_EQ(0, owner.lParams[0]);
        } else {
            ASSERT_TRUE(owner.PumpPastMarker());
            EXPECT_TRUE(owner.commands.empty());
        }
        // A drawn stroke never reaches the page as a release (no context menu).
        EXPECT_EQ(upsBefore, page.rightUps);
    }
}

TEST_F(MouseGesturesTest, StatusBarShowsTheDirectionsWhileDrawingAndIsClearedAtTheEnd)
{
    Begin({200, 150}, {200, 70});
    // Simple mode is on as soon as the stroke starts, before a direction has been recognised.
    EXPECT_TRUE(StatusSimple());
    ASSERT_TRUE(DrawTo({200, 70}));
    EXPECT_EQ(L"Mouse gestures: U,", StatusText());
    ASSERT_TRUE(DrawTo({200, 150}));
    EXPECT_EQ(L"Mouse gestures: U,D,", StatusText());
    // A short move adds no point and leaves the text.
    MoveCursor({203, 154});
    ASSERT_TRUE(PumpPastTrailSamples());
    // The press point and the two drawn ones. The cursor moved by (3, 4), a distance of 5, and
    // that is too short to add a fourth.
    EXPECT_EQ(2u + 1u, gestures.GetTrail().GetPoints().size());
    ASSERT_TRUE(DrawTo({140, 150}));
    EXPECT_EQ(L"Mouse gestures: U,D,L,", StatusText());
    page.SendMessage(WM_RBUTTONUP, 0, At({140, 150}));
    EXPECT_FALSE(StatusSimple());
    EXPECT_EQ(L"", StatusText());
    // Each text was set once, only when it changed.
    const std::vector<std::wstring> expected = {L"Mouse gestures: U,", L"Mouse gestures: U,D,",
                                                L"Mouse gestures: U,D,L,", L""};
    EXPECT_EQ(expected, g_statusTexts);
    // The points outlive the trail window.
    EXPECT_EQ(4u, gestures.GetTrail().GetPoints().size());
}

TEST_F(MouseGesturesTest, WithoutStatusBarTheGestureStillWorks)
{
    gestures.SetStatusBar(NULL);
    Begin({200, 150}, {120, 150});
    ASSERT_TRUE(DrawTo({120, 150}));
    page.SendMessage(WM_RBUTTONUP, 0, At({120, 150}));
    ASSERT_TRUE(PumpUntil([&] { return !owner.commands.empty(); }, Patient(5000)));
    EXPECT_EQ(32788u, owner.commands[0]);
    // The bar is still subclassed, so an empty list shows that the gestures sent no simple-mode
    // text to the bar they had before.
    EXPECT_TRUE(g_statusTexts.empty());
    EXPECT_FALSE(StatusSimple());
}

TEST_F(MouseGesturesTest, TrailIsAKeyedClickThroughPopupOverThePage)
{
    Begin({200, 150}, {120, 150});
    CMouseTrailWnd& trail = gestures.GetTrail();
    ASSERT_TRUE(trail.IsWindow());
    EXPECT_EQ(page.m_hWnd, trail.GetTargetWindow());
    // For a popup GetParent returns the owner window, so NULL means that the trail has none.
    EXPECT_EQ(NULL, ::GetParent(trail));
    EXPECT_TRUE(trail.GetStyle() & WS_POPUP);
    EXPECT_TRUE(trail.IsWindowVisible());
    const DWORD ex = trail.GetExStyle();
    EXPECT_EQ((DWORD)(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT),
              ex & (WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT));
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(trail, &key, &alpha, &flags));
    // White is the colour key: white pixels of the trail aren't drawn and the page shows through
    // them.
    EXPECT_EQ(RGB(255, 255, 255), key);
    EXPECT_TRUE(flags & LWA_COLORKEY);
    RECT rcTrail, rcPage;
    trail.GetWindowRect(&rcTrail);
    page.GetWindowRect(&rcPage);
    EXPECT_TRUE(::EqualRect(&rcTrail, &rcPage));
    // The first point is the press position.
    ASSERT_FALSE(trail.GetPoints().empty());
    EXPECT_EQ(200, trail.GetPoints()[0].x);
    EXPECT_EQ(150, trail.GetPoints()[0].y);
    EXPECT_NE(::GetForegroundWindow(), trail.m_hWnd);
    page.SendMessage(WM_RBUTTONUP, 0, At({120, 150}));
}

TEST_F(MouseGesturesTest, ClickWithoutMovingReachesThePage)
{
    MoveCursor({200, 150});
    page.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At({200, 150}));
    // Inside the drag threshold the move is taken but starts nothing.
    page.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, At({201, 151}));
    EXPECT_FALSE(gestures.IsActive());
    page.SendMessage(WM_RBUTTONUP, 0, At({201, 151}));
    // The press isn't held back while it is still open whether a stroke will follow, so the page
    // sees a complete click.
    EXPECT_EQ(1, page.rightDowns);
    EXPECT_EQ(1, page.rightUps);
    EXPECT_FALSE(gestures.GetTrail().IsWindow());
    ASSERT_TRUE(owner.PumpPastMarker());
    EXPECT_TRUE(owner.commands.empty());
}

TEST_F(MouseGesturesTest, LeftClickCancelsAndSwallowsTheNextRightRelease)
{
    Begin({200, 150}, {120, 150});
    ASSERT_TRUE(DrawTo({120, 150}));
    page.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, At({120, 150}));
    EXPECT_FALSE(gestures.IsActive());
    EXPECT_FALSE(gestures.GetTrail().IsWindow());
    EXPECT_EQ(NULL, ::GetCapture());
    EXPECT_FALSE(StatusSimple());
    // The right button is still down when the left click cancels. Its release belongs to the
    // cancelled stroke and would otherwise open a context menu.
    page.SendMessage(WM_RBUTTONUP, 0, At({120, 150}));
    EXPECT_EQ(0, page.rightUps);
    ASSERT_TRUE(owner.PumpPastMarker());
    EXPECT_TRUE(owner.commands.empty());
    // Only that one release: a later click reaches the page again.
    page.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At({120, 150}));
    page.SendMessage(WM_RBUTTONUP, 0, At({120, 150}));
    EXPECT_EQ(1, page.rightUps);
}

TEST_F(MouseGesturesTest, LostCaptureEndsTheTrail)
{
    Begin({200, 150}, {120, 150});
    ASSERT_TRUE(DrawTo({120, 150}));
    ::ReleaseCapture();
    // Losing the capture closes the trail by itself, before any button message arrives.
    ASSERT_TRUE(PumpUntil([&] { return !gestures.GetTrail().IsWindow(); }, Patient(5000)));
    // The next release still ends the stroke.
    page.SendMessage(WM_RBUTTONUP, 0, At({120, 150}));
    EXPECT_FALSE(gestures.IsActive());
    EXPECT_EQ(0, page.rightUps);
}

TEST_F(MouseGesturesTest, MovesWithoutTheRightButtonStartNoStroke)
{
    MoveCursor({200, 150});
    page.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At({200, 150}));
    // A move without MK_RBUTTON says the button is no longer down, so the press is forgotten
    // although no release was seen.
    page.SendMessage(WM_MOUSEMOVE, 0, At({100, 150}));
    EXPECT_FALSE(gestures.IsActive());
    EXPECT_FALSE(gestures.IsArmed());
    EXPECT_FALSE(gestures.GetTrail().IsWindow());
    EXPECT_NE(page.m_hWnd, ::GetCapture());
    page.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, At({50, 150}));
    EXPECT_FALSE(gestures.IsActive());
    // The second move has the button flag but no armed press behind it, so it goes to the page.
    // The first had no flag and isn't counted here.
    EXPECT_EQ(1, page.rightMoves);
}

TEST_F(MouseGesturesTest, GesturesOffPassEverythingToThePage)
{
    gestures.SetEnabled(FALSE);
    EXPECT_FALSE(gestures.IsEnabled());
    MoveCursor({200, 150});
    page.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At({200, 150}));
    page.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, At({100, 150}));
    page.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, At({50, 150}));
    page.SendMessage(WM_RBUTTONUP, 0, At({50, 150}));
    EXPECT_EQ(1, page.rightDowns);
    EXPECT_EQ(2, page.rightMoves);
    EXPECT_EQ(1, page.rightUps);
    EXPECT_FALSE(gestures.GetTrail().IsWindow());
    ASSERT_TRUE(owner.PumpPastMarker());
    EXPECT_TRUE(owner.commands.empty());
    // Switched on again, the next stroke works.
    gestures.SetEnabled(TRUE);
    Begin({200, 150}, {280, 150});
    ASSERT_TRUE(DrawTo({280, 150}));
    page.SendMessage(WM_RBUTTONUP, 0, At({280, 150}));
    ASSERT_TRUE(PumpUntil([&] { return !owner.commands.empty(); }, Patient(5000)));
    EXPECT_EQ(32789u, owner.commands[0]);
}

// A point at the given angle and distance from the origin, in the recogniser's terms: angle 0 is
// straight down, +pi/2 left.
POINT AtAngle(double a, double r = 1000)
{
    // Screen y grows downwards, so angle 0 gives (0, 1000) and pi/2 gives (-1000, 0). At radius
    // 1000, rounding to whole pixels shifts the angle by less than 0.001.
    POINT p = {(LONG)lround(-r * sin(a)), (LONG)lround(r * cos(a))};
    return p;
}

TEST(MouseGesturesRecognizeTest, AngleBands)
{
    // The step to either side of a band's edge, larger than the rounding error in AtAngle, so each
    // point falls on the intended side.
    const double e = 0.004;
    struct Case {
        // Down reaches 0.39 to both sides of 0, left runs from 1.17 to 1.96, right mirrors it with
        // negative angles, and up starts beyond 2.75 of either sign. The gaps between them give no
        // direction.
        double angle;
        const wchar_t* expected;
    } cases[] = {
        {0, L"D"},         {0.39 - e, L"D"},  {0.39 + e, L""},   {-0.39 + e, L"D"}, {-0.39 - e, L""},
        {1.17 - e, L""},   {1.17 + e, L"L"},  {1.5708, L"L"},    {1.96 - e, L"L"},  {1.96 + e, L""},
        {-1.17 + e, L""},  {-1.17 - e, L"R"}, {-1.5708, L"R"},   {-1.96 + e, L"R"}, {-1.96 - e, L""},
        {2.75 - e, L""},   {2.75 + e, L"U"},  {3.14159, L"U"},   {-2.75 - e, L"U"}, {-2.75 + e, L""},
        {0.785, L""},      {-2.356, L""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        std::vector<POINT> points = {{0, 0}, AtAngle(k.angle)};
        GestureDirections out;
        CMouseGestures::RecognizeDirections(points, out);
        EXPECT_EQ(k.expected, Spell(out));
    }
}

TEST(MouseGesturesRecognizeTest, Sequences)
{
    struct Case {
        const wchar_t* name;
        // In "a diagonal keeps the anchor", (100,100) gives nothing, so (0,100) is measured from
        // (0,0) and gives D. Measured from the diagonal point it would be L.
        std::vector<POINT> points;
        const wchar_t* before;
        const wchar_t* expected;
    } cases[] = {
        {L"no points leave the output", {}, L"R", L"R"},
        {L"one point leaves the output", {{5, 5}}, L"R", L"R"},
        {L"the output is replaced", {{0, 0}, {-50, 0}}, L"U", L"L"},
        {L"repeats merge", {{0, 0}, {-50, 0}, {-100, 0}, {-150, 2}}, L"", L"L"},
        {L"left, diagonal, left", {{0, 0}, {-100, 0}, {-150, -50}, {-250, 0}}, L"", L"L"},
        {L"a diagonal keeps the anchor", {{0, 0}, {100, 100}, {0, 100}}, L"", L"D"},
        {L"square", {{0, 0}, {0, 50}, {50, 50}, {50, 0}, {0, 0}}, L"", L"DRUL"},
        {L"back and forth", {{0, 0}, {0, -50}, {0, 0}, {0, -50}}, L"", L"UDU"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starting from a given content tells an output left alone, as with fewer than two points,
        // from one that was replaced.
        GestureDirections out = Parse(k.before);
        CMouseGestures::RecognizeDirections(k.points, out);
        EXPECT_EQ(k.expected, Spell(out));
    }
}

TEST(MouseGesturesActionTest, MatchNeedsTheWholeSequenceInOrder)
{
    struct Case {
        const wchar_t* entry;
        const wchar_t* sequence;
        // Neither a prefix nor an extension matches: "L" fails against "LR", and "UD" against "U".
        bool match;
    } cases[] = {
        {L"L", L"L", true},       {L"L", L"LR", false},      {L"L", L"", false},       {L"UD", L"DU", false},
        {L"UD", L"U", false},     {L"RLDUR", L"RLDUR", true}, {L"RLDUR", L"RLDUL", false}, {L"", L"", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::wstring(k.entry) + L" / " + k.sequence);
        CMouseGesturesAction action;
        action.SetCommand(7);
        for (GestureDirection d : Parse(k.entry))
            action.AddDirection(d);
        EXPECT_EQ(k.match, action.Match(Parse(k.sequence)) != FALSE);
        // A copy matches alike; a cleared entry matches only the empty sequence.
        CMouseGesturesAction copy = action;
        EXPECT_EQ(7u, copy.GetCommand());
        EXPECT_EQ(k.match, copy.Match(Parse(k.sequence)) != FALSE);
        copy.ClearDirections();
        // With its directions cleared, the copy should match exactly when the sequence is empty
        // too, whatever the entry held before.
        EXPECT_EQ(Parse(k.sequence).empty(), copy.Match(Parse(k.sequence)) != FALSE);
    }
}

} // namespace
