// Notices that never hold the one who raised them: when they come up and over what, through a
// start of windows built as the portal builds its own (a hidden main window whose creation makes
// and shows the frame), their answers, keys, and the stop of a component with notices still waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "DialogAnswerer.h"
#include "LeftNotices.h"
#include "MessagePump.h"
#include "NoticeBox.h"
#include "WindowFinder.h"

using tolmarch::CNoticeBox;

namespace {

TEST(NoticePlaceTest, WaitsWhileThePortalStartsThenComesUpOverItsFrameWhenItIsShown)
{
    const struct { bool portal, started, frameShown; tolmarch::NoticePlace place; } rows[] = {
        { false, false, false, tolmarch::NoticeOnItsOwn },
        { false, false, true, tolmarch::NoticeOnItsOwn },
        { true, false, false, tolmarch::NoticeWaits },
        { true, false, true, tolmarch::NoticeWaits },
        { true, true, false, tolmarch::NoticeOnItsOwn },
        { true, true, true, tolmarch::NoticeOverFrame },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "portal " << row.portal << ", started " << row.started << ", frame shown "
                                        << row.frameShown);
        EXPECT_EQ(row.place, tolmarch::ChooseNoticePlace(row.portal, row.started, row.frameShown));
    }
}

// Whether window a lies above window b.
bool IsAbove(HWND a, HWND b)
{
    for (HWND h = GetWindow(a, GW_HWNDNEXT); h != NULL; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h == b)
            return true;
    }
    return false;
}

size_t WaitingNotices()
{
    size_t n = 0;
    HWND h = NULL;
    while ((h = FindWindowExW(HWND_MESSAGE, h, L"TolmarchNotice", NULL)) != NULL)
        ++n;
    return n;
}

// Serves this thread's messages until the notice has looked for its place the given number of times
// (each look is a tick of its timer): what a look would do has had its chance, however slow the
// machine. Returns false when the looks do not come.
class LookCounter
{
public:
    static bool PumpLooks(HWND hNotice, int nLooks)
    {
        s_notice = hNotice;
        s_seen = 0;
        const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, Hook, NULL, GetCurrentThreadId());
        if (hook == NULL)
            return false;
        // The hook sees a tick as it is taken from the queue: one more seen means the last counted was handled.
        const bool seen = testkit::PumpUntil([nLooks] { return s_seen > nLooks; }, 10000);
        UnhookWindowsHookEx(hook);
        s_notice = NULL;
        return seen;
    }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_TIMER && msg->hwnd == s_notice)
            ++s_seen;
        return CallNextHookEx(NULL, code, wParam, lParam);
    }

    static HWND s_notice;
    static int s_seen;
};

HWND LookCounter::s_notice = NULL;
int LookCounter::s_seen = 0;

// A portal's start in small: the hidden main window's creation raises a notice, serves messages a
// while (as a plugin's start may, in a wait or a box of its own), then makes and shows the frame.
class PortalStart
{
public:
    explicit PortalStart(bool showFrame, UINT uType = MB_OK | MB_ICONWARNING) : m_showFrame(showFrame), m_type(uType)
    {
        RegisterClasses();
        s_current = this;
        m_hidden = CreateWindowExW(WS_EX_TOOLWINDOW, L"Corvana", L"Corvana", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, NULL,
                                   NULL, GetModuleHandleW(NULL), NULL);
        s_current = NULL;
    }
    ~PortalStart()
    {
        if (IsWindow(m_hidden))
            DestroyWindow(m_hidden);
        testkit::PumpPending();
    }

    HWND m_hidden = NULL;
    HWND m_frame = NULL;
    HWND m_notice = NULL;
    bool m_boxDuringStart = false;
    bool m_looksDuringStart = false;
    std::vector<int> m_answers;

    static void RegisterClasses()
    {
        Register(L"Corvana", HiddenProc);
        Register(L"CorvanaBookmark", DefWindowProcW);
    }

private:
    static void Register(LPCWSTR name, WNDPROC proc)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
    static LRESULT CALLBACK HiddenProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_CREATE && s_current != NULL)
            s_current->Start(hWnd);
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
    void Start(HWND hWnd)
    {
        std::vector<int>* answers = &m_answers;
        m_notice = CNoticeBox::Show(L"The list holds 300 windows.", L"Pivlet", m_type,
                                    [answers](int answer) { answers->push_back(answer); });
        // Many looks of the notice pass while the start serves messages.
        m_looksDuringStart = LookCounter::PumpLooks(m_notice, 3);
        m_boxDuringStart = CNoticeBox::BoxOf(m_notice) != NULL;
        m_frame = CreateWindowExW(WS_EX_APPWINDOW, L"CorvanaBookmark", L"Corvana", WS_OVERLAPPEDWINDOW, 100, 100, 600,
                                  400, hWnd, NULL, GetModuleHandleW(NULL), NULL);
        if (m_showFrame) {
            ShowWindow(m_frame, SW_SHOW);
            SetForegroundWindow(m_frame);
        }
    }

    static PortalStart* s_current;
    bool m_showFrame;
    UINT m_type;
};

PortalStart* PortalStart::s_current = NULL;

TEST(NoticeBoxTest, ANoticeRaisedInThePortalsStartComesUpOnlyAfterItInFrontOfTheFrameAndOwnedByIt)
{
    PortalStart portal(true);
    ASSERT_TRUE(portal.m_hidden != NULL);
    ASSERT_TRUE(portal.m_notice != NULL);
    EXPECT_TRUE(portal.m_looksDuringStart);
    EXPECT_FALSE(portal.m_boxDuringStart) << "the notice came up inside the start";
    EXPECT_TRUE(portal.m_answers.empty());
    ASSERT_TRUE(testkit::PumpUntil([&] { return CNoticeBox::BoxOf(portal.m_notice) != NULL; }, 10000));
    const HWND box = CNoticeBox::BoxOf(portal.m_notice);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(portal.m_frame, GetWindow(box, GW_OWNER));
    EXPECT_TRUE(IsAbove(box, portal.m_frame));
    EXPECT_TRUE(IsWindowEnabled(portal.m_frame)) << "the frame waits for the box";
    EXPECT_EQ(L"Pivlet", testkit::WindowText(box));
    std::wstring texts;
    for (HWND child : testkit::FindChildWindows(box, L"Static"))
        texts += testkit::WindowText(child);
    EXPECT_EQ(L"The list holds 300 windows.", texts);
    // The frame raised again (a second start shows it) stays below the box.
    SetForegroundWindow(portal.m_frame);
    SetWindowPos(portal.m_frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Whatever the raise set off is queued behind it: handled, the order is the one that stays.
    testkit::PumpPending();
    EXPECT_TRUE(IsAbove(box, portal.m_frame));

    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(testkit::PumpUntil([&] { return !portal.m_answers.empty(); }, 10000));
    EXPECT_EQ(std::vector<int>{ IDOK }, portal.m_answers);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(0u, WaitingNotices());
}

TEST(NoticeBoxTest, WithoutAShownFrameOrWithoutAPortalTheNoticeComesUpOnItsOwn)
{
    {
        SCOPED_TRACE("a portal started in the background");
        PortalStart portal(false);
        ASSERT_TRUE(testkit::PumpUntil([&] { return CNoticeBox::BoxOf(portal.m_notice) != NULL; }, 10000));
        const HWND box = CNoticeBox::BoxOf(portal.m_notice);
        EXPECT_TRUE(IsWindowVisible(box));
        EXPECT_EQ(NULL, GetWindow(box, GW_OWNER));
        EXPECT_TRUE(portal.m_looksDuringStart);
        EXPECT_FALSE(portal.m_boxDuringStart);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ASSERT_TRUE(testkit::PumpUntil([&] { return !IsWindow(box); }, 10000));
    }
    {
        SCOPED_TRACE("no portal");
        const HWND notice = CNoticeBox::Show(L"Told.", L"Pivlet", MB_OK | MB_ICONWARNING | MB_TOPMOST);
        ASSERT_TRUE(notice != NULL);
        // Never inside the caller's own call.
        EXPECT_EQ(NULL, CNoticeBox::BoxOf(notice));
        ASSERT_TRUE(testkit::PumpUntil([&] { return CNoticeBox::BoxOf(notice) != NULL; }, 10000));
        const HWND box = CNoticeBox::BoxOf(notice);
        EXPECT_EQ(NULL, GetWindow(box, GW_OWNER));
        testkit::DialogAnswerer answerer(IDOK);
        ASSERT_TRUE(testkit::PumpUntil([&] { return !IsWindow(box); }, 10000));
        EXPECT_EQ(1u, answerer.Count());
    }
    testkit::PumpPending();
    EXPECT_EQ(0u, WaitingNotices());
}

// Keys reach the box as they do a message box's, though the loop that serves them is not its own.
TEST(NoticeBoxTest, KeysAnswerAQuestionAndEscapeAnswersNo)
{
    const struct { const char* what; UINT key; int answer; } rows[] = {
        { "Enter on the first button", VK_RETURN, IDYES },
        { "Escape", VK_ESCAPE, IDNO },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<int> answers;
        const HWND notice = CNoticeBox::Show(L"Upgrade?", L"Upgrade check", MB_YESNO | MB_ICONINFORMATION,
                                             [&answers](int answer) { answers.push_back(answer); });
        ASSERT_TRUE(testkit::PumpUntil([&] { return CNoticeBox::BoxOf(notice) != NULL; }, 10000));
        const HWND box = CNoticeBox::BoxOf(notice);
        HWND focus = GetFocus();
        ASSERT_TRUE(focus == box || IsChild(box, focus));
        PostMessageW(focus, WM_KEYDOWN, row.key, 1);
        PostMessageW(focus, WM_KEYUP, row.key, 0xC0000001);
        ASSERT_TRUE(testkit::PumpUntil([&] { return !answers.empty(); }, 10000));
        EXPECT_EQ(std::vector<int>{ row.answer }, answers);
        EXPECT_FALSE(IsWindow(box));
    }
}

// The component stops while the portal has not finished its start: what has not come up comes up
// now, once, and the stop goes on without waiting for the user (it may be the end of the Windows
// session); what is up stays as it is.
TEST(NoticeBoxTest, AStopBringsUpWhatHasNotComeUpWithoutWaitingAndLeavesWhatIsUp)
{
    std::vector<int> answers;
    auto record = [&answers](int answer) { answers.push_back(answer); };
    const HWND shown = CNoticeBox::Show(L"Shown.", L"Pivlet", MB_OK, record);
    ASSERT_TRUE(testkit::PumpUntil([&] { return CNoticeBox::BoxOf(shown) != NULL; }, 10000));
    // A portal whose start has not ended: the next notice waits.
    PortalStart::RegisterClasses();
    const HWND starting = CreateWindowExW(WS_EX_TOOLWINDOW, L"Corvana", L"Corvana", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                                          GetModuleHandleW(NULL), NULL);
    ASSERT_TRUE(starting != NULL);
    const HWND waiting = CNoticeBox::Show(L"Waiting.", L"Pivlet", MB_OK, record);
    const HWND waitingToo = CNoticeBox::Show(L"Waiting too.", L"Pivlet", MB_OK, record);
    ASSERT_TRUE(waitingToo != NULL);
    ASSERT_TRUE(LookCounter::PumpLooks(waiting, 2));
    EXPECT_EQ(NULL, CNoticeBox::BoxOf(waiting));
    EXPECT_EQ(3u, WaitingNotices());
    const HWND shownBox = CNoticeBox::BoxOf(shown);
    {
        // The answerer holds its answer until the stop has returned; a stop that waited for the
        // user would be answered only when the answerer gives up holding.
        std::atomic<bool> stopped{false};
        const DWORD held = GetTickCount();
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            if (box == shownBox)
                return 0;
            return stopped || GetTickCount() - held > 15000 ? IDOK : 0;
        });
        CNoticeBox::Finish(waiting);
        const HWND waitingBox = CNoticeBox::BoxOf(waiting);
        CNoticeBox::Finish(waiting);   // told once
        CNoticeBox::FinishAll();
        const bool answeredWhileStopping = answerer.Count() != 0;
        stopped = true;
        EXPECT_FALSE(answeredWhileStopping) << "the stop waited for the user";
        ASSERT_TRUE(waitingBox != NULL);
        EXPECT_TRUE(IsWindowVisible(waitingBox));
        EXPECT_EQ(NULL, GetWindow(waitingBox, GW_OWNER));
        EXPECT_TRUE(CNoticeBox::BoxOf(waitingToo) != NULL);
        ASSERT_TRUE(testkit::PumpUntil([&] { return answers.size() == 2; }, 20000));
        const std::vector<testkit::DialogAnswerer::Box> boxes = answerer.Boxes();
        ASSERT_EQ(2u, boxes.size());
        std::vector<std::wstring> texts = { boxes[0].text, boxes[1].text };
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ((std::vector<std::wstring>{ L"Waiting too.", L"Waiting." }), texts);
    }
    EXPECT_EQ((std::vector<int>{ IDOK, IDOK }), answers);
    EXPECT_EQ(shownBox, CNoticeBox::BoxOf(shown));
    EXPECT_TRUE(IsWindowVisible(shownBox));
    DestroyWindow(starting);
    testkit::DialogAnswerer answerer(IDOK);
    ASSERT_TRUE(testkit::PumpUntil([&] { return answers.size() == 3; }, 10000));
    EXPECT_EQ(0u, WaitingNotices());
}

// The box of a notice goes with the frame that owns it (the portal ends): the notice ends with it,
// unanswered.
TEST(NoticeBoxTest, ABoxGoneWithItsFrameEndsItsNotice)
{
    PortalStart portal(true, MB_YESNO | MB_ICONQUESTION);
    ASSERT_TRUE(testkit::PumpUntil([&] { return CNoticeBox::BoxOf(portal.m_notice) != NULL; }, 10000));
    const HWND box = CNoticeBox::BoxOf(portal.m_notice);
    DestroyWindow(portal.m_frame);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(IsWindow(portal.m_notice));
    testkit::PumpPending();
    EXPECT_TRUE(portal.m_answers.empty());
    EXPECT_EQ(0u, WaitingNotices());
}

// A test that ends with notices of its own left, one open and one still to come up, is told so by
// what they said; each is answered (No to a question) and none is left for the next test.
TEST(NoticeBoxTest, NoticesLeftAtATestsEndAreNamedAndAnswered)
{
    EXPECT_TRUE(testkit::NoNoticeLeft());
    std::vector<int> answers;
    auto record = [&answers](int answer) { answers.push_back(answer); };
    const HWND open = CNoticeBox::Show(L"Open question.", L"Pivlet", MB_YESNO | MB_ICONQUESTION, record);
    ASSERT_TRUE(testkit::PumpUntil([&] { return CNoticeBox::BoxOf(open) != NULL; }, 10000));
    ASSERT_TRUE(CNoticeBox::Show(L"Still waiting.", L"Pivlet", MB_OK, record) != NULL);

    const testing::AssertionResult left = testkit::NoNoticeLeft();
    EXPECT_FALSE(left);
    const std::string named = left.message();
    EXPECT_NE(std::string::npos, named.find("Open question.")) << named;
    EXPECT_NE(std::string::npos, named.find("Still waiting.")) << named;
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ((std::vector<int>{ IDOK, IDNO }), answers);
    EXPECT_EQ(0u, WaitingNotices());
    EXPECT_TRUE(testkit::FindTopLevelWindows(L"#32770", L"", GetCurrentThreadId()).empty());
    EXPECT_TRUE(testkit::NoNoticeLeft());
}

} // namespace
