// The pop-up notice kit: where notices go for each taskbar edge, and real notices on the screen
// reporting clicks, closing and the end of their display time to a logging owner.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Cursor.h"
#include "ImportPatch.h"
#include "KivaneParentWindow.h"
#include "KivaneWindow.h"
#include "MessagePump.h"
#include "Patience.h"
#include "WindowFinder.h"

using kivane::CKivaneParentWindow;
using kivane::CKivaneWindow;

namespace {

const UINT kNotify = WM_APP + 6;
// Posted by the test to the owner behind the reports already on their way.
const UINT kMark = WM_APP + 7;

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(KivanePlacement, EachTaskbarEdgeStacksAwayFromIt)
{
    struct Case {
        const char* name;
        RECT taskbar;
        RECT work;
        int n;
        RECT expected;
    };
    const Case cases[] = {
        // 1280 x 1024 screen, bar at the bottom, work area ending at 994: up from the corner.
        { "bottom first", { 0, 994, 1280, 1024 }, { 0, 0, 1280, 994 }, 0, { 1130, 894, 1280, 994 } },
        { "bottom second", { 0, 994, 1280, 1024 }, { 0, 0, 1280, 994 }, 1, { 1130, 794, 1280, 894 } },
        // Bar at the top, work area from 30: down from the corner, 60 pixels in from the right.
        { "top first", { 0, 0, 1280, 30 }, { 0, 30, 1280, 1024 }, 0, { 1070, 30, 1220, 130 } },
        { "top third", { 0, 0, 1280, 30 }, { 0, 30, 1280, 1024 }, 2, { 1070, 230, 1220, 330 } },
        // Bars at the sides: notices line up along the bottom edge.
        { "left first", { 0, 0, 60, 1024 }, { 60, 0, 1280, 1024 }, 0, { 60, 924, 210, 1024 } },
        { "left second", { 0, 0, 60, 1024 }, { 60, 0, 1280, 1024 }, 1, { 210, 924, 360, 1024 } },
        { "right first", { 1220, 0, 1280, 1024 }, { 0, 0, 1220, 1024 }, 0, { 1070, 924, 1220, 1024 } },
        { "right second", { 1220, 0, 1280, 1024 }, { 0, 0, 1220, 1024 }, 1, { 920, 924, 1070, 1024 } },
        // No taskbar window: an empty rectangle at the origin, above the work area's centre, so
        // the rule for a bar at the top.
        { "no taskbar", { 0, 0, 0, 0 }, { 0, 0, 1280, 994 }, 0, { 1070, 0, 1220, 100 } },
        { "no taskbar second", { 0, 0, 0, 0 }, { 0, 0, 1280, 994 }, 1, { 1070, 100, 1220, 200 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT got = CKivaneParentWindow::PlaceNotice(c.taskbar, c.work, c.n, 150, 100);
        EXPECT_TRUE(SameRect(c.expected, got)) << Describe(got);
    }
}

TEST(KivanePlacement, EdgeFollowsTheCentres)
{
    struct Case {
        RECT taskbar;
        CKivaneParentWindow::TaskbarEdge edge;
    };
    const RECT work = { 0, 0, 1000, 1000 };
    const Case cases[] = {
        { { 0, 0, 1000, 30 }, CKivaneParentWindow::EdgeTop },
        { { 0, 970, 1000, 1000 }, CKivaneParentWindow::EdgeBottom },
        { { 0, 0, 30, 1000 }, CKivaneParentWindow::EdgeLeft },
        { { 970, 0, 1000, 1000 }, CKivaneParentWindow::EdgeRight },
        // Same centre as the work area: neither above, below nor left.
        { { 0, 0, 1000, 1000 }, CKivaneParentWindow::EdgeRight },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.taskbar));
        EXPECT_EQ(c.edge, CKivaneParentWindow::GetTaskbarEdge(c.taskbar, work));
    }
}

TEST(KivaneWindow, StartsWithItsDefaults)
{
    CKivaneWindow w(kNotify);
    EXPECT_EQ(CString(L"MSP ゴシック"), w.GetFontFace());
    EXPECT_EQ(90, w.GetFontSize());
    EXPECT_EQ(10, w.GetDisplayTime());
    EXPECT_EQ(kNotify, w.GetNotifyMessage());
    EXPECT_FALSE(w.IsBold());
    EXPECT_FALSE(w.IsItalic());
    EXPECT_EQ(RGB(0, 0, 0), w.GetTextColor());
    EXPECT_EQ(RGB(255, 255, 255), w.GetBackColor());
    EXPECT_EQ(NULL, w.GetOwner());
    EXPECT_EQ(CString(), w.GetText());
    EXPECT_EQ(5, w.SetText(L"hello"));
}

// An owner that logs the notify messages and, when told to, answers them as the site tree does.
class LoggingOwner : public CKivaneParentWindow
{
public:
    struct Report {
        WPARAM wParam;
        HWND hWnd;
        bool answered;   // the owner answered it with OnPopupClosed
        bool openAfter;  // the notice's window still existed once the owner had taken the report
    };

    LoggingOwner()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.lpszClassName = L"KivaneTestOwner";
        ::RegisterClassW(&wc);
        m_hWnd = ::CreateWindowExW(0, L"KivaneTestOwner", L"owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                   ::GetModuleHandleW(NULL), this);
    }
    ~LoggingOwner() override
    {
        CloseAll();
        ::DestroyWindow(m_hWnd);
    }

    void ShowNotify(HWND hWndOwner, LPCWSTR pszText, int nFontSize, COLORREF clrText, bool bBold,
                    bool bItalic) override
    {
        Show(hWndOwner, kNotify, 150, 100, m_nSeconds, L"Corvana/RSS", pszText, nFontSize, L"ＭＳ ゴシック", clrText,
             RGB(200, 231, 175), bBold, bItalic);
    }

    // Opens a notice and returns its window.
    HWND Open(const wchar_t* text = L"There are new items.")
    {
        const size_t before = GetPopupCount();
        ShowNotify(m_hWnd, text, 90, RGB(200, 100, 0), true, false);
        if (GetPopupCount() != before + 1)
            return NULL;
        for (auto& e : GetPopups()) {
            if (std::find(m_seen.begin(), m_seen.end(), e.first) == m_seen.end()) {
                m_seen.push_back(e.first);
                return e.first;
            }
        }
        return NULL;
    }

    // The reports of the notice with this wParam, from the report of index `from` on.
    size_t CountFor(HWND hWnd, WPARAM wParam, size_t from = 0) const
    {
        size_t n = 0;
        for (size_t i = from; i < reports.size(); ++i)
            n += (reports[i].hWnd == hWnd && reports[i].wParam == wParam) ? 1 : 0;
        return n;
    }

    // Takes in every report posted before now, and gives the number of reports then: the ones
    // logged from that index on were posted afterwards.
    size_t TakeReportsPostedSoFar()
    {
        m_marked = SIZE_MAX;
        if (!::PostMessageW(m_hWnd, kMark, 0, 0) || !testkit::PumpUntil([&] { return m_marked != SIZE_MAX; }, 30000))
            ADD_FAILURE() << "the owner's mark did not come back";
        return m_marked;
    }

    HWND m_hWnd = NULL;
    int m_nSeconds = 1;
    bool answer = false;
    // When set, only this notice's reports are answered.
    HWND answerOnly = NULL;
    // How long the owner is busy with a report before it answers it.
    DWORD busyMs = 0;
    std::vector<Report> reports;

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == WM_NCCREATE)
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA,
                                (LONG_PTR) reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        LoggingOwner* self = reinterpret_cast<LoggingOwner*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (self != NULL && uMsg == kNotify) {
            const HWND hPopup = (HWND)lParam;
            const bool bAnswer = self->answer && (self->answerOnly == NULL || self->answerOnly == hPopup);
            if (bAnswer) {
                // Busy only with a notice it still has: reports of one that is gone change nothing.
                if (self->busyMs != 0 && self->GetPopups().count(hPopup) != 0)
                    ::Sleep(self->busyMs);
                self->OnPopupClosed(hPopup);
            }
            self->reports.push_back({ wParam, hPopup, bAnswer, ::IsWindow(hPopup) != FALSE });
            return 0;
        }
        if (self != NULL && uMsg == kMark) {
            self->m_marked = self->reports.size();
            return 0;
        }
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }

    std::vector<HWND> m_seen;
    size_t m_marked = SIZE_MAX;
};

// While this lives, the display timers that notices start are the test's: they never fire on
// their own, so that what a case counts is only what its own messages made a notice report;
// FireAll runs their callbacks as the end of the display time would.
class HeldDisplayTimers
{
public:
    HeldDisplayTimers()
        : m_set(::GetModuleHandleW(NULL), "timeSetEvent", reinterpret_cast<void*>(&Set))
        , m_kill(::GetModuleHandleW(NULL), "timeKillEvent", reinterpret_cast<void*>(&Kill))
    {
    }
    ~HeldDisplayTimers() { Timers().clear(); }

    struct Timer {
        LPTIMECALLBACK proc;
        DWORD_PTR user;
    };
    typedef std::map<UINT, Timer> Held;

    bool IsInstalled() const { return m_set.Previous() != NULL && m_kill.Previous() != NULL; }
    // The timers started and not yet killed.
    static size_t Count() { return Timers().size(); }
    static Held Snapshot() { return Timers(); }
    // Runs the callback of every timer given once, as the end of its display time would.
    static void Fire(const Held& timers)
    {
        for (const auto& t : timers)
            t.second.proc(t.first, 0, t.second.user, 0, 0);
    }
    // Runs the callback of every held timer once.
    static void FireAll() { Fire(Snapshot()); }

private:
    static Held& Timers()
    {
        static std::map<UINT, Timer> timers;
        return timers;
    }
    static MMRESULT WINAPI Set(UINT, UINT, LPTIMECALLBACK proc, DWORD_PTR user, UINT)
    {
        static UINT next = 0x4B00;
        Timers()[++next] = { proc, user };
        return next;
    }
    static MMRESULT WINAPI Kill(UINT id) { return Timers().erase(id) != 0 ? TIMERR_NOERROR : MMSYSERR_INVALPARAM; }

    testkit::ImportPatch m_set;
    testkit::ImportPatch m_kill;
};

RECT ExpectedPlace(int n)
{
    RECT taskbar = {};
    HWND tray = ::FindWindowExW(::GetDesktopWindow(), NULL, L"Shell_TrayWnd", NULL);
    if (tray != NULL)
        ::GetWindowRect(tray, &taskbar);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromRect(&taskbar, MONITOR_DEFAULTTONEAREST), &mi);
    return CKivaneParentWindow::PlaceNotice(taskbar, mi.rcWork, n, 150, 100);
}

TEST(KivaneNotice, OpensTopmostUnactivatedAtItsPlaceAndStacksByCount)
{
    LoggingOwner owner;
    owner.m_nSeconds = 60;
    HWND first = owner.Open();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(L"TaskPopWnd", testkit::WindowClass(first));
    EXPECT_EQ(L"Corvana/RSS", testkit::WindowText(first));
    EXPECT_TRUE(::IsWindowVisible(first));
    EXPECT_NE(first, ::GetActiveWindow());
    EXPECT_EQ(owner.m_hWnd, ::GetWindow(first, GW_OWNER));
    const LONG style = ::GetWindowLongW(first, GWL_STYLE);
    EXPECT_EQ((LONG)(WS_POPUP | WS_CAPTION | WS_SYSMENU), style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CHILD));
    const LONG exStyle = ::GetWindowLongW(first, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    WNDCLASSEXW wc = { sizeof(wc) };
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(NULL), L"TaskPopWnd", &wc));
    EXPECT_EQ((UINT)(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS), wc.style);

    RECT rc;
    ::GetWindowRect(first, &rc);
    EXPECT_TRUE(SameRect(ExpectedPlace(0), rc)) << Describe(rc);
    HWND second = owner.Open();
    ASSERT_NE(nullptr, second);
    RECT rcSecond;
    ::GetWindowRect(second, &rcSecond);
    EXPECT_TRUE(SameRect(ExpectedPlace(1), rcSecond)) << Describe(rcSecond);

    // The count decides, not the free places: after the first closes, a new one covers the second.
    owner.OnPopupClosed(first);
    EXPECT_FALSE(::IsWindow(first));
    HWND third = owner.Open();
    ASSERT_NE(nullptr, third);
    RECT rcThird;
    ::GetWindowRect(third, &rcThird);
    EXPECT_TRUE(SameRect(rcSecond, rcThird)) << Describe(rcThird);

    // A handle the index does not hold changes nothing.
    owner.OnPopupClosed(first);
    owner.OnPopupClosed(owner.m_hWnd);
    EXPECT_EQ(2u, owner.GetPopupCount());
    owner.CloseAll();
    EXPECT_EQ(0u, owner.GetPopupCount());
    EXPECT_FALSE(::IsWindow(second));
    EXPECT_FALSE(::IsWindow(third));
}

TEST(KivaneNotice, FontFollowsTheSettings)
{
    struct Case {
        const wchar_t* face;
        bool bold;
        bool italic;
        const wchar_t* expectedFace;
    };
    const Case cases[] = {
        { L"ＭＳ ゴシック", true, false, L"ＭＳ ゴシック" },
        { L"Arial", false, true, L"Arial" },
        // Longer than a font face can be: its first 31 characters.
        { L"abcdefghijklmnopqrstuvwxyz0123456789", false, false, L"abcdefghijklmnopqrstuvwxyz01234" },
    };
    LoggingOwner owner;
    owner.m_nSeconds = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.face)));
        owner.Show(owner.m_hWnd, kNotify, 150, 100, 60, L"cap", L"text", 90, c.face, RGB(1, 2, 3), RGB(4, 5, 6),
                   c.bold, c.italic);
        ASSERT_EQ(1u, owner.GetPopupCount());
        CKivaneWindow* popup = owner.GetPopups().begin()->second;
        LOGFONTW lf = {};
        ASSERT_NE(0, ::GetObjectW(popup->GetFontHandle(), sizeof(lf), &lf));
        EXPECT_EQ(c.bold ? 700 : 400, lf.lfWeight);
        EXPECT_EQ(c.italic ? 1 : 0, lf.lfItalic);
        EXPECT_EQ(std::wstring(c.expectedFace), lf.lfFaceName);
        HDC hdc = ::GetDC(NULL);
        EXPECT_EQ(-::MulDiv(90, ::GetDeviceCaps(hdc, LOGPIXELSY), 720), lf.lfHeight);
        ::ReleaseDC(NULL, hdc);
        owner.CloseAll();
    }
}

TEST(KivaneNotice, PaintsItsBackground)
{
    LoggingOwner owner;
    owner.m_nSeconds = 60;
    HWND popup = owner.Open(L"x");
    ASSERT_NE(nullptr, popup);
    ::RedrawWindow(popup, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    testkit::PumpFor(200);
    RECT rc;
    ::GetClientRect(popup, &rc);
    HDC hdc = ::GetDC(popup);
    const COLORREF corner = ::GetPixel(hdc, rc.right - 2, rc.bottom - 2);
    ::ReleaseDC(popup, hdc);
    EXPECT_EQ(RGB(200, 231, 175), corner);
}

TEST(KivaneNotice, ClicksAndClosingArePostedToTheOwner)
{
    struct Case {
        const char* name;
        UINT msg;
        WPARAM wParam;
        WPARAM reported;
    };
    const Case cases[] = {
        { "left click in the text", WM_LBUTTONDOWN, MK_LBUTTON, 1 },
        { "right click in the text", WM_RBUTTONUP, 0, 0 },
        { "left click on the title bar", WM_NCLBUTTONDOWN, HTCAPTION, 1 },
        { "right click on the title bar", WM_NCRBUTTONUP, HTCAPTION, 0 },
        { "close message", WM_CLOSE, 0, 0 },
        { "end of the display time", 0, 0, 0 },
    };
    HeldDisplayTimers timers;
    ASSERT_TRUE(timers.IsInstalled());
    LoggingOwner owner;
    HWND popup = owner.Open();
    ASSERT_NE(nullptr, popup);
    ASSERT_EQ(1u, HeldDisplayTimers::Count());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.reports.clear();
        // The notice only reports; it neither acts on the message itself nor closes.
        if (c.msg != 0)
            ::SendMessageW(popup, c.msg, c.wParam, MAKELPARAM(20, 20));
        else
            HeldDisplayTimers::FireAll();
        owner.TakeReportsPostedSoFar();
        ASSERT_EQ(1u, owner.reports.size());
        EXPECT_EQ(c.reported, owner.reports[0].wParam);
        EXPECT_EQ(popup, owner.reports[0].hWnd);
        EXPECT_TRUE(::IsWindow(popup));
    }
    // Its timer ends with its window.
    owner.CloseAll();
    EXPECT_EQ(0u, HeldDisplayTimers::Count());
}

TEST(KivaneNotice, CloseBoxReportsZero)
{
    HeldDisplayTimers timers;
    ASSERT_TRUE(timers.IsInstalled());
    LoggingOwner owner;
    HWND popup = owner.Open();
    ASSERT_NE(nullptr, popup);
    testkit::PumpPending();
    // The close button: the first point of the title bar that the window calls so.
    RECT rc;
    ::GetWindowRect(popup, &rc);
    POINT close = { -1, -1 };
    for (LONG y = rc.top; y < rc.top + 30 && close.x < 0; ++y)
        for (LONG x = rc.right - 1; x > rc.right - 60 && close.x < 0; --x)
            if (::SendMessageW(popup, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE)
                close = { x - 3, y + 3 };
    ASSERT_GE(close.x, 0) << "no close button";
    ASSERT_EQ(HTCLOSE, ::SendMessageW(popup, WM_NCHITTEST, 0, MAKELPARAM(close.x, close.y)));
    ASSERT_TRUE(testkit::PlaceCursor(close.x, close.y));
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(2u, ::SendInput(2, input, sizeof(INPUT)));
    ASSERT_TRUE(testkit::PumpUntil([&] { return !owner.reports.empty(); }, 10000));
    // The close button reports once the button is let go: whatever else the click made the notice
    // report is on its way by now.
    owner.TakeReportsPostedSoFar();
    EXPECT_EQ(1u, owner.CountFor(popup, 0));
    EXPECT_EQ(0u, owner.CountFor(popup, 1));
    EXPECT_TRUE(::IsWindow(popup));
}

// Ignored by its owner, a notice stays and reports the end of its time again and again. Answered,
// it goes with the first report its owner takes, however many more were on their way while the
// owner was busy with it, and it reports nothing once it is gone.
TEST(KivaneNotice, TimeOutRepeatsUntilTheOwnerCloses)
{
    LoggingOwner owner;
    HWND popup = owner.Open();
    ASSERT_NE(nullptr, popup);
    // Opened with it, with the same time, and never answered: its reports measure how long the
    // other would have gone on reporting, had it stayed.
    HWND witness = owner.Open();
    ASSERT_NE(nullptr, witness);
    ASSERT_TRUE(testkit::PumpUntil([&] { return owner.CountFor(popup, 0) >= 3; }, 30000));
    EXPECT_TRUE(::IsWindow(popup));
    EXPECT_EQ(0u, owner.CountFor(popup, 1));

    // Busy for longer than the display time with each report it answers, so that more reports
    // come meanwhile.
    owner.answerOnly = popup;
    owner.busyMs = 2500;
    owner.answer = true;
    const size_t fromAnswer = owner.reports.size();
    ASSERT_TRUE(testkit::PumpUntil([&] { return !::IsWindow(popup); }, 30000));
    auto first = std::find_if(owner.reports.begin() + fromAnswer, owner.reports.end(),
                              [&](const LoggingOwner::Report& r) { return r.hWnd == popup; });
    ASSERT_TRUE(first != owner.reports.end());
    EXPECT_TRUE(first->answered);
    EXPECT_FALSE(first->openAfter) << "the first answered report left the notice open";
    EXPECT_EQ(1u, owner.GetPopupCount());

    // Whatever it posted before it went is taken in here; from here on a report of it would have
    // been posted once it was gone.
    const size_t gone = owner.TakeReportsPostedSoFar();
    owner.busyMs = 0;
    ASSERT_TRUE(testkit::PumpUntil([&] { return owner.CountFor(witness, 0, gone) >= 3; }, 30000));
    EXPECT_EQ(0u, owner.CountFor(popup, 0, gone));
    EXPECT_EQ(0u, owner.CountFor(popup, 1));
    EXPECT_TRUE(::IsWindow(witness));
}

// Fires the held display timers at each step of a notice's destruction, on a thread of their own as
// the system's timer thread runs them: every held timer as the notice's window starts to go (its
// handlers not run yet), and the notice's own timer again once its handlers have run, at its
// window's last message and once its object is deleted. It counts the callbacks that found their
// notice whole: those, and no others, may give the owner a report.
class TimersFiredThroughDestruction
{
public:
    TimersFiredThroughDestruction() { s_pThis = this; }
    ~TimersFiredThroughDestruction() { s_pThis = NULL; }

    // Routes the notice's window through the steps above.
    void Watch(HWND hWnd)
    {
        m_watched[hWnd].previous =
            (WNDPROC)::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
    }

    // Fires the own timers of the notices that are gone and whose objects were deleted since.
    void FireForTheGone()
    {
        for (auto it = m_watched.begin(); it != m_watched.end();) {
            if (::IsWindow(it->first)) {
                ++it;
                continue;
            }
            FireOnTimerThread(it->second.own);
            it = m_watched.erase(it);
        }
    }

    // Callbacks that found their notice whole, and those fired at it at every later step.
    size_t reportsDue = 0;
    size_t firedAtTheGoing = 0;

private:
    struct Watched {
        WNDPROC previous = NULL;
        HeldDisplayTimers::Held own;
    };

    static void FireOnTimerThread(const HeldDisplayTimers::Held& timers)
    {
        if (timers.empty())
            return;
        HeldDisplayTimers::Held copy = timers;
        HANDLE thread = ::CreateThread(NULL, 0, &TimerThread, &copy, 0, NULL);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread, testkit::Patient(30000)));
        ::CloseHandle(thread);
    }

    static DWORD WINAPI TimerThread(LPVOID p)
    {
        HeldDisplayTimers::Fire(*static_cast<const HeldDisplayTimers::Held*>(p));
        return 0;
    }

    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        TimersFiredThroughDestruction* self = s_pThis;
        Watched& w = self->m_watched[hWnd];
        const WNDPROC previous = w.previous;
        if (uMsg == WM_DESTROY) {
            // Every timer still held belongs to a notice whose handlers have not run: each reports.
            const HeldDisplayTimers::Held all = HeldDisplayTimers::Snapshot();
            for (const auto& t : all)
                if ((HWND)t.second.user == hWnd)
                    w.own[t.first] = t.second;
            self->reportsDue += all.size();
            FireOnTimerThread(all);
            const LRESULT result = ::CallWindowProcW(previous, hWnd, uMsg, wParam, lParam);
            self->firedAtTheGoing += w.own.size();
            FireOnTimerThread(w.own);
            return result;
        }
        if (uMsg == WM_NCDESTROY) {
            self->firedAtTheGoing += w.own.size();
            FireOnTimerThread(w.own);
        }
        return ::CallWindowProcW(previous, hWnd, uMsg, wParam, lParam);
    }

    static TimersFiredThroughDestruction* s_pThis;
    std::map<HWND, Watched> m_watched;
};

TimersFiredThroughDestruction* TimersFiredThroughDestruction::s_pThis = NULL;

TEST(KivaneNotice, DestroyedWhileTheirTimersFire)
{
    // Notices destroyed while the display timers fire: closed by the owner's answers to the reports
    // the firing gives, all at once while the reports of the others are on their way, and closed
    // one by one: every report comes from a notice that was whole when its timer fired, and an
    // answer to a notice that is gone changes nothing.
    HeldDisplayTimers timers;
    ASSERT_TRUE(timers.IsInstalled());
    TimersFiredThroughDestruction firing;
    LoggingOwner owner;
    const int kNotices = 8;
    enum Ending { ByAnswers, AllAtOnce, OneByOneUnanswered };
    const struct {
        const char* name;
        Ending ending;
    } rounds[] = {
        { "closed by the owner's answers", ByAnswers },
        { "closed all at once", AllAtOnce },
        { "closed one by one, reports unanswered", OneByOneUnanswered },
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        const size_t reportsBefore = owner.reports.size();
        firing.reportsDue = 0;
        firing.firedAtTheGoing = 0;
        std::vector<HWND> notices;
        for (int i = 0; i < kNotices; ++i) {
            HWND popup = owner.Open();
            ASSERT_NE(nullptr, popup);
            firing.Watch(popup);
            notices.push_back(popup);
        }
        ASSERT_EQ((size_t)kNotices, HeldDisplayTimers::Count());
        owner.answer = round.ending != OneByOneUnanswered;
        switch (round.ending) {
        case ByAnswers:
            // One notice's time ends; the owner closes it, and the firing at its going makes every
            // other notice report, which the owner answers in turn.
            firing.reportsDue += 1;
            HeldDisplayTimers::Fire({ *HeldDisplayTimers::Snapshot().begin() });
            ASSERT_TRUE(testkit::PumpUntil([&] { return owner.GetPopupCount() == 0; }, 30000));
            break;
        case AllAtOnce:
            owner.CloseAll();
            break;
        case OneByOneUnanswered:
            for (HWND popup : notices)
                owner.OnPopupClosed(popup);
            break;
        }
        firing.FireForTheGone();
        owner.TakeReportsPostedSoFar();
        EXPECT_EQ(0u, owner.GetPopupCount());
        EXPECT_EQ(0u, HeldDisplayTimers::Count()) << "a timer outlived its notice";
        // The state the round is named for was reached: timers fired at each notice's going.
        EXPECT_GE(firing.firedAtTheGoing, (size_t)kNotices);
        EXPECT_GE(firing.reportsDue, (size_t)kNotices);
        EXPECT_EQ(firing.reportsDue, owner.reports.size() - reportsBefore)
            << "a timer that fired once its notice's handlers had run gave a report";
        for (size_t i = reportsBefore; i < owner.reports.size(); ++i) {
            EXPECT_EQ(0u, owner.reports[i].wParam);
            EXPECT_NE(notices.end(), std::find(notices.begin(), notices.end(), owner.reports[i].hWnd));
            EXPECT_FALSE(owner.reports[i].openAfter);
        }
        for (HWND popup : notices)
            EXPECT_FALSE(::IsWindow(popup));
    }
    EXPECT_TRUE(testkit::FindTopLevelWindows(L"TaskPopWnd", L"", ::GetCurrentThreadId()).empty());
}

} // namespace
