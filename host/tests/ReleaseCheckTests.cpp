// The release check of the hidden window, against a release server on 127.0.0.1.
#include <gtest/gtest.h>

#include <windows.h>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReleaseCheck.h"
#include "ReleaseInfo.h"
#include "ReleaseTestSupport.h"
#include "DialogAnswerer.h"
#include "LeftNotices.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "TempFolder.h"

namespace {

using releasetest::LocalTime;
using releasetest::Utf8;

// A loopback URL as XML attribute text.
std::string Attr(const std::wstring& url)
{
    std::string out;
    // The check URLs contain ampersands, which XML does not allow bare in an attribute.
    // "?Corvana&$VERSION$" is written as "?Corvana&amp;$VERSION$", and the parser turns it back
    // into the original.
    for (char c : Utf8(url))
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

std::string Answer(const std::string& version, const std::string& rest = "")
{
    int v[4] = {};
    sscanf(version.c_str(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
    char head[200];
    snprintf(head, sizeof(head), "<version major=\"%d\" minor=\"%d\" build=\"%d\" revision=\"%d\"/>",
             v[0], v[1], v[2], v[3]);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versioninfo>" + std::string(head) + rest + "</versioninfo>";
}

const UINT kVersionInfoLoaded = CReleaseCheck::WM_VERSIONINFOLOADED;

// The hidden window's part of the release check: its messages go to the check object.
LRESULT CALLBACK TestWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null while the window is being created and again once TearDown has cleared it; messages then
    // go to the default handling and not to a check object that does not exist.
    CReleaseCheck* check = reinterpret_cast<CReleaseCheck*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (check) {
        if (msg == kVersionInfoLoaded) {
            check->OnVersionInfoLoaded(wParam);
            return 0;
        }
        if (msg == WM_COMMAND) {
            // The low word is the command identifier; the high word says where the command came
            // from and does not matter here.
            switch (LOWORD(wParam)) {
            case CReleaseCheck::NewVersionNoticeCommand: check->OnNewVersionNotice(); return 0;
            case CReleaseCheck::VersionUpCommand: check->OnVersionUp(); return 0;
            case CReleaseCheck::SiteCommand: check->OnSite(); return 0;
            }
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// One call of the showBalloon hook. Kind 1 announces a new version, while kind 0 refreshes icon
// and tip without a balloon.
struct Balloon
{
    UINT kind;
    std::wstring title;
    std::wstring text;
    DWORD flags;
};

// One call of the notice hook, with the MB_ flags it was given.
struct Box
{
    std::wstring text;
    std::wstring caption;
    UINT type;
};

} // namespace

// Runs a real CReleaseCheck with a real window, data file and HTTP server. The hooks replace what
// a test must control or must not really do: the clock, the network state, the automatic-check
// option, balloons, message boxes and opening a page. Tests change the plain members and read the
// recorded calls afterwards.
class ReleaseCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.IsListening());
        info.SetOwnVersion(CVersionInfo(1, 2, 0, 0));
        check.reset(new CReleaseCheck(info));
        check->SetDataFilePath(path.c_str());
        // The default check URL is built from the site, so a check without a stored address also
        // ends up at the loopback server.
        check->SetSiteUrl(server.Url("").c_str());

        WNDCLASSW wc = {};
        wc.lpfnWndProc = TestWndProc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"ReleaseCheckTestWnd";
        // The class stays registered after the first test, so later calls fail. The result is not
        // looked at because the window can be created either way.
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"ReleaseCheckTestWnd", L"", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                               GetModuleHandleW(NULL), NULL);
        ASSERT_TRUE(hwnd != NULL);
        // Must come before any check starts, since the worker's message reaches the check object
        // only through this pointer.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(check.get()));
        check->SetWindow(hwnd);

        CReleaseCheck::Hooks& hooks = check->GetHooks();
        // The hooks read the members at the moment of the call, so a test can move the clock or
        // change an option between two checks.
        hooks.now = [this] { return now; };
        hooks.isConnected = [this] { return connected; };
        hooks.isAutoCheckEnabled = [this] { return autoCheck; };
        hooks.showBalloon = [this](UINT kind, LPCWSTR title, LPCWSTR text, DWORD flags) {
            balloons.push_back({ kind, title ? title : L"", text ? text : L"", flags });
            return TRUE;
        };
        // Answers at once, from inside the call. Whatever follows the user's choice, such as
        // opening the release page, is therefore done by the time the check's message has been
        // handled.
        hooks.notice = [this](LPCWSTR text, LPCWSTR caption, UINT type, tolmarch::CNoticeBox::Answered answered) {
            boxes.push_back({ text, caption, type });
            if (answered)
                answered(boxAnswer);
        };
        hooks.openUrl = [this](LPCWSTR url) {
            opened.push_back(url);
            return TRUE;
        };
    }

    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        // The window forgets the check before the check is destroyed, so a message that is still
        // queued falls through to DefWindowProcW. The window goes last, and the pump then clears
        // what is left.
        if (hwnd)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        check.reset();
        if (hwnd)
            DestroyWindow(hwnd);
        testkit::PumpPending();
    }

    // The check URL on the loopback server, with both placeholders.
    std::wstring CheckUrl(const std::string& path) const
    {
        return server.Url(path + "?Corvana&$VERSION$&todayfirst=$TODAYFIRST$");
    }

    // Waits until the check and any check it started in turn have ended and their messages
    // have been handled. A check's worker posts its answer to the window before it ends, and the
    // answer's handler starts any further check at once: once no worker runs and nothing waits
    // in the window's queue, every message of the checks has been handled.
    void WaitForCheck()
    {
        ASSERT_TRUE(testkit::PumpUntil([this] {
            MSG pending;
            // The order of the two questions matters. Were the queue looked at first, a worker
            // could post its answer and end between the two, and the wait would finish with that
            // message still unhandled. PM_NOREMOVE leaves the message for the pump to dispatch.
            return !check->IsVersionCheckRunning() && !PeekMessageW(&pending, hwnd, 0, 0, PM_NOREMOVE);
        }, 60000));
    }

    void RunCheck(BOOL manual)
    {
        check->StartVersionCheck(manual);
        WaitForCheck();
    }

    std::vector<Balloon> NewVersionBalloons() const
    {
        // Every handled answer may also refresh the icon with kind 0, which would spoil a count of
        // announcements.
        std::vector<Balloon> out;
        for (const Balloon& b : balloons)
            if (b.kind == 1)
                out.push_back(b);
        return out;
    }

    std::string LastTarget() const
    {
        std::vector<testkit::HttpRequestRecord> requests = server.Requests();
        return requests.empty() ? std::string() : requests.back().target;
    }

    // The members are created in this order: the path needs the folder, and the check works on the
    // info object, so info must outlive it. Because the check refers to this very object, tests
    // can reset it by assignment and read results from it.
    testkit::TempFolder folder;
    std::wstring path = folder / L"ReleaseInfo.dat";
    testkit::LoopbackHttpServer server;
    CReleaseInfo info;
    std::unique_ptr<CReleaseCheck> check;
    HWND hwnd = NULL;

    // Nine in the morning local time, so an added hour stays on the same calendar day and an added
    // 86400 seconds lands on the next.
    __int64 now = LocalTime(2026, 5, 10, 9, 0, 0);
    BOOL connected = TRUE;
    BOOL autoCheck = TRUE;
    // No by default, so a release page is opened only in tests that ask for it.
    int boxAnswer = IDNO;
    std::vector<Balloon> balloons;
    std::vector<Box> boxes;
    std::vector<std::wstring> opened;
};

TEST_F(ReleaseCheckTest, NewReleaseIsAnnouncedOnceAndAgainOnlyWhenItChanges)
{
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("2.0.0.0",
        "<releaseUrl>http://127.0.0.1/dl</releaseUrl><comment>Faster start</comment><next spansec=\"600\"/>")));
    info.SetCheckUrl(CheckUrl("/check").c_str());

    RunCheck(FALSE);
    ASSERT_EQ(1u, server.RequestCount("/check"));
    // No earlier inquiry is on record, so this is the first of the day and todayfirst is 1.
    EXPECT_EQ("/check?Corvana&1.2.0.0&todayfirst=1", LastTarget());
    std::vector<Balloon> shown = NewVersionBalloons();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(L"Version up", shown[0].title);
    EXPECT_EQ(L"Version 2.0.0.0 was exhibited.\r\nPlease click to download.\n\n\u3010Content\u3011\nFaster start",
              shown[0].text);
    EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), shown[0].flags);
    EXPECT_TRUE(info.IsNotified());
    EXPECT_TRUE(boxes.empty());
    {
        // Loaded into a separate object, to show that the flag reached the file and would keep the
        // next program start from announcing the release again.
        CReleaseInfo stored;
        ASSERT_TRUE(stored.Load(path.c_str()));
        EXPECT_TRUE(stored.IsNotified());
        EXPECT_EQ(CVersionInfo(2, 0, 0, 0), stored.GetPublishedVersion());
        EXPECT_EQ(now, stored.GetLastInquiry());
    }

    // Later the same day: asked again, but not announced again.
    now += 3600;
    RunCheck(FALSE);
    EXPECT_EQ(2u, server.RequestCount("/check"));
    EXPECT_EQ("/check?Corvana&1.2.0.0&todayfirst=0", LastTarget());
    EXPECT_EQ(1u, NewVersionBalloons().size());

    // The next day, the same release: still not announced.
    now += 86400;
    RunCheck(FALSE);
    EXPECT_EQ("/check?Corvana&1.2.0.0&todayfirst=1", LastTarget());
    EXPECT_EQ(1u, NewVersionBalloons().size());
    EXPECT_TRUE(info.IsNotified());

    // A different release is announced once more.
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("2.1.0.0")));
    now += 86400;
    RunCheck(FALSE);
    // The new version number cancels the "announced" mark. This answer has no comment, and the
    // balloon still shows "Faster start": a comment already known is kept when an answer brings
    // none.
    shown = NewVersionBalloons();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(L"Version 2.1.0.0 was exhibited.\r\nPlease click to download.\n\n\u3010Content\u3011\nFaster start",
              shown[1].text);
    EXPECT_TRUE(info.IsNotified());
}

// With no comment in the answer and none known from before, the balloon ends after the download
// line and has no content section.
TEST_F(ReleaseCheckTest, WithoutCommentTheShortNoticeIsShown)
{
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("1.3.0.0")));
    info.SetCheckUrl(CheckUrl("/check").c_str());
    RunCheck(FALSE);
    std::vector<Balloon> shown = NewVersionBalloons();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(L"Version 1.3.0.0 was exhibited.\r\nPlease click to download.", shown[0].text);
}

TEST_F(ReleaseCheckTest, NoBalloonWhenAutomaticChecksAreOffOrTheReleaseIsNotNewer)
{
    // The first row shows that a newer release is marked as announced even with automatic checks
    // off. As the mark suppresses the balloon, switching the option on later does not announce
    // that release after all.
    struct Case { const char* name; const char* version; BOOL autoCheck; BOOL notifiedAfter; };
    const Case cases[] = {
        { "newer, automatic checks off", "2.0.0.0", FALSE, TRUE },
        { "same as the running program", "1.2.0.0", TRUE, FALSE },
        { "older than the running program", "1.1.0.0", TRUE, FALSE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        balloons.clear();
        // Clears what the case before left behind. The assignment also wipes the running program's
        // version, so that has to be set again.
        info = CReleaseInfo();
        info.SetOwnVersion(CVersionInfo(1, 2, 0, 0));
        autoCheck = c.autoCheck;
        server.Route("/check", testkit::HttpResponse::Text(200, Answer(c.version)));
        info.SetCheckUrl(CheckUrl("/check").c_str());
        RunCheck(FALSE);
        EXPECT_TRUE(NewVersionBalloons().empty());
        ASSERT_FALSE(balloons.empty());
        EXPECT_EQ(0u, balloons.back().kind);  // icon and tip refreshed without a balloon
        EXPECT_EQ(c.notifiedAfter, info.IsNotified());
    }
}

TEST_F(ReleaseCheckTest, ChangedCheckUrlIsFollowedOnceAndTheFirstAnswerIsNotKept)
{
    server.Route("/first", testkit::HttpResponse::Text(200, Answer("5.0.0.0",
        "<comment>from first</comment><releaseUrl>http://first/</releaseUrl><next url=\"" +
        Attr(CheckUrl("/second")) + "\" spansec=\"5\"/>")));
    // Names the address it was fetched from, so nothing has changed and the run ends here.
    server.Route("/second", testkit::HttpResponse::Text(200, Answer("2.0.0.0",
        "<comment>from second</comment><next url=\"" + Attr(CheckUrl("/second")) + "\"/>")));
    info.SetCheckUrl(CheckUrl("/first").c_str());

    RunCheck(FALSE);
    EXPECT_EQ(1u, server.RequestCount("/first"));
    EXPECT_EQ(1u, server.RequestCount("/second"));
    EXPECT_EQ(CVersionInfo(2, 0, 0, 0), info.GetPublishedVersion());
    EXPECT_STREQ(L"from second", info.GetComment());
    EXPECT_TRUE(info.GetReleaseUrl().IsEmpty());
    // The second answer gives no span, so the interval is the default of one day, not the 5
    // seconds from the first.
    EXPECT_EQ(86400, info.GetInterval());

    CReleaseInfo stored;
    ASSERT_TRUE(stored.Load(path.c_str()));
    EXPECT_EQ(CVersionInfo(2, 0, 0, 0), stored.GetPublishedVersion());
    EXPECT_STREQ(L"from second", stored.GetComment());
    // The stored address still holds its placeholders, ready to be filled in for the next request.
    EXPECT_STREQ(CheckUrl("/second").c_str(), stored.GetCheckUrl());
    std::vector<Balloon> shown = NewVersionBalloons();
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(std::wstring::npos, shown[0].text.find(L"2.0.0.0"));
}

TEST_F(ReleaseCheckTest, ASecondChangeOfTheCheckUrlWaitsForTheNextCheck)
{
    server.Route("/a", testkit::HttpResponse::Text(200, Answer("2.0.0.0", "<next url=\"" + Attr(CheckUrl("/b")) + "\"/>")));
    server.Route("/b", testkit::HttpResponse::Text(200, Answer("3.0.0.0", "<next url=\"" + Attr(CheckUrl("/a")) + "\"/>")));
    info.SetCheckUrl(CheckUrl("/a").c_str());

    RunCheck(TRUE);
    EXPECT_EQ(1u, server.RequestCount("/a"));
    EXPECT_EQ(1u, server.RequestCount("/b"));
    EXPECT_EQ(CVersionInfo(3, 0, 0, 0), info.GetPublishedVersion());
    EXPECT_STREQ(CheckUrl("/a").c_str(), info.GetCheckUrl());
    ASSERT_EQ(1u, boxes.size());  // the manual check still answers once

    // The next check asks the new address, and again follows at most one change.
    now += 2 * 86400;
    // Starts at /a and moves on to /b again, so each address gains one request: the limit counts
    // per check, not per session.
    RunCheck(FALSE);
    EXPECT_EQ(2u, server.RequestCount("/a"));
    EXPECT_EQ(2u, server.RequestCount("/b"));
}

TEST_F(ReleaseCheckTest, CheckUrlFromTheNetworkIsFollowedAndKeptOnlyForWebAddresses)
{
    // A local answer that would show up as release 9 if the shell ever read it.
    ASSERT_TRUE(folder.WriteFile(L"local.xml", Answer("9.0.0.0", "<comment>local file</comment>")));
    std::wstring fileUrl = L"file:///" + (folder / L"local.xml");
    // A file URL is written with forward slashes, and the folder's path has backslashes.
    for (wchar_t& c : fileUrl)
        if (c == L'\\')
            c = L'/';

    // None of these is an http or https address, so each must be refused as the next check URL.
    struct Case { const char* name; std::wstring url; };
    const Case cases[] = {
        { "local file", fileUrl },
        { "file share", L"\\\\127.0.0.1\\share\\x.xml" },
        { "file share as file URL", L"file://127.0.0.1/share/x.xml" },
        { "ftp", L"ftp://127.0.0.1:1/x.xml" },
        { "script", L"javascript:alert(1)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The span travels in the same element as the refused address. It must still take effect,
        // as the interval of 600 below shows.
        const std::string next = "<next url=\"" + Attr(c.url) + "\" spansec=\"600\"/>";

        // The address in the first answer is neither asked nor kept; the answer itself counts.
        info = CReleaseInfo();
        info.SetOwnVersion(CVersionInfo(1, 2, 0, 0));
        info.SetCheckUrl(CheckUrl("/check").c_str());
        server.Route("/check", testkit::HttpResponse::Text(200, Answer("2.0.0.0", "<comment>from check</comment>" + next)));
        balloons.clear();
        // Counts requests for any path, so an extra request to the server would be noticed
        // wherever it went.
        const size_t requestsBefore = server.RequestCount();
        RunCheck(FALSE);
        EXPECT_EQ(requestsBefore + 1, server.RequestCount());
        EXPECT_STREQ(CheckUrl("/check").c_str(), info.GetCheckUrl());
        EXPECT_EQ(CVersionInfo(2, 0, 0, 0), info.GetPublishedVersion());
        EXPECT_STREQ(L"from check", info.GetComment());
        EXPECT_EQ(600, info.GetInterval());
        EXPECT_EQ(now, info.GetLastInquiry());
        EXPECT_EQ(1u, NewVersionBalloons().size());
        {
            CReleaseInfo stored;
            ASSERT_TRUE(stored.Load(path.c_str()));
            EXPECT_STREQ(CheckUrl("/check").c_str(), stored.GetCheckUrl());
            EXPECT_EQ(CVersionInfo(2, 0, 0, 0), stored.GetPublishedVersion());
        }

        // Nor is it kept when it comes in the answer of a followed web address.
        info = CReleaseInfo();
        info.SetOwnVersion(CVersionInfo(1, 2, 0, 0));
        info.SetCheckUrl(CheckUrl("/first").c_str());
        server.Route("/first", testkit::HttpResponse::Text(200, Answer("2.0.0.0",
            "<next url=\"" + Attr(CheckUrl("/second")) + "\"/>")));
        server.Route("/second", testkit::HttpResponse::Text(200, Answer("3.0.0.0", next)));
        const size_t secondBefore = server.RequestCount("/second");
        now += 2 * 86400;
        RunCheck(FALSE);
        EXPECT_EQ(secondBefore + 1, server.RequestCount("/second"));
        EXPECT_STREQ(CheckUrl("/second").c_str(), info.GetCheckUrl());
        EXPECT_EQ(CVersionInfo(3, 0, 0, 0), info.GetPublishedVersion());
        {
            CReleaseInfo stored;
            ASSERT_TRUE(stored.Load(path.c_str()));
            EXPECT_STREQ(CheckUrl("/second").c_str(), stored.GetCheckUrl());
        }
        now += 2 * 86400;
    }
}

TEST_F(ReleaseCheckTest, SpanDaysAndSpanSecondsSetWhenTheNextCheckIsDue)
{
    struct Case { const char* next; LONG interval; };
    // Seconds win over days when both are given: three days with 120 seconds make 120. With
    // neither, the interval is one day.
    const Case cases[] = {
        { "<next spanday=\"2\"/>", 2 * 86400 },
        { "<next spansec=\"600\"/>", 600 },
        { "<next spanday=\"3\" spansec=\"120\"/>", 120 },
        { "", 86400 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        info = CReleaseInfo();
        info.SetOwnVersion(CVersionInfo(1, 2, 0, 0));
        server.Route("/check", testkit::HttpResponse::Text(200, Answer("1.2.0.0", c.next)));
        info.SetCheckUrl(CheckUrl("/check").c_str());
        // The clock stands still during the check, so this is also the time recorded as the last
        // inquiry.
        const __int64 start = now;
        const size_t before = server.RequestCount("/check");
        RunCheck(FALSE);
        ASSERT_EQ(before + 1, server.RequestCount("/check"));
        EXPECT_EQ(c.interval, info.GetInterval());

        // The 60-second timer asks again only once the interval has passed.
        now = start + c.interval;
        check->OnCheckTimer();
        // A check started too early would be waited for here and would then show in the request
        // count.
        WaitForCheck();
        EXPECT_EQ(before + 1, server.RequestCount("/check"));
        now = start + c.interval + 1;
        check->OnCheckTimer();
        WaitForCheck();
        EXPECT_EQ(before + 2, server.RequestCount("/check"));
        now += 1000000;
    }
}

TEST_F(ReleaseCheckTest, FailedChecksChangeNothingAndShowNothing)
{
    std::wstring downUrl;
    {
        // The server lives only inside this block, so its address is real but nobody answers there
        // once the block ends.
        testkit::LoopbackHttpServer gone;
        downUrl = gone.Url("/check?x");
    }
    testkit::HttpResponse dropped = testkit::HttpResponse::Text(200, Answer("9.0.0.0"));
    dropped.dropAfter = 20;
    struct Case { const char* name; bool route; testkit::HttpResponse response; };
    const Case cases[] = {
        { "server down", false, {} },
        { "not found", true, testkit::HttpResponse::Text(404, "<h1>Not Found") },
        { "garbage", true, testkit::HttpResponse::Text(200, "\x01\x02garbage <<<< & >>>") },
        { "empty body", true, testkit::HttpResponse::Text(200, "") },
        { "cut off", true, dropped },
    };

    // The state that every failure must leave alone. Its values differ from those in the answers,
    // and the last inquiry is three days old, so a wrongly updated time would show too.
    CReleaseInfo before;
    before.SetOwnVersion(CVersionInfo(1, 2, 0, 0));
    before.SetPublishedVersion(CVersionInfo(1, 5, 0, 0));
    before.SetNotified(TRUE);
    before.SetComment(L"known");
    before.SetLastInquiry(now - 3 * 86400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info = before;
        info.SetCheckUrl(c.route ? CheckUrl("/check").c_str() : downUrl.c_str());
        if (c.route)
            server.Route("/check", c.response);
        // Saved first, so that the bytes can be compared afterwards; a rewrite with other contents
        // would be noticed even if the object in memory looked right.
        ASSERT_TRUE(info.Save(path.c_str()));
        std::string fileBefore;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, fileBefore));
        balloons.clear();
        boxes.clear();

        // A manual check, because that is the kind that answers with a message box; even so a
        // failure must stay silent.
        RunCheck(TRUE);
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(balloons.empty());
        EXPECT_EQ(before.GetLastInquiry(), info.GetLastInquiry());
        EXPECT_EQ(CVersionInfo(1, 5, 0, 0), info.GetPublishedVersion());
        EXPECT_STREQ(L"known", info.GetComment());
        std::string fileAfter;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, fileAfter));
        EXPECT_EQ(fileBefore, fileAfter);
        EXPECT_FALSE(check->IsVersionCheckRunning());
    }
}

TEST_F(ReleaseCheckTest, AnswerWithExternalEntitiesFetchesNothing)
{
    server.Route("/evil.dtd", testkit::HttpResponse::Text(200, "<!ENTITY leak SYSTEM 'file:///c:/windows/win.ini'>"));
    server.Route("/secret", testkit::HttpResponse::Text(200, "pwned"));
    // The answer refers to two further documents on the server: the external DTD and the entity
    // used in the comment. Their request counts tell whether the parser went to fetch them.
    server.Route("/check", testkit::HttpResponse::Text(200,
        "<?xml version=\"1.0\"?>\n<!DOCTYPE versioninfo SYSTEM \"" + Utf8(server.Url("/evil.dtd")) + "\" [\n"
        "<!ENTITY ext SYSTEM \"" + Utf8(server.Url("/secret")) + "\">\n]>\n"
        "<versioninfo><version major=\"7\"/><comment>&ext;</comment></versioninfo>"));
    info.SetCheckUrl(CheckUrl("/check").c_str());
    info.SetPublishedVersion(CVersionInfo(1, 5, 0, 0));
    info.SetComment(L"known");
    info.SetLastInquiry(now - 3 * 86400);
    ASSERT_TRUE(info.Save(path.c_str()));
    std::string fileBefore;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, fileBefore));

    // The parser would have fetched the declaration and the entity before its worker ended.
    RunCheck(TRUE);
    EXPECT_EQ(1u, server.RequestCount("/check"));
    EXPECT_EQ(0u, server.RequestCount("/evil.dtd"));
    EXPECT_EQ(0u, server.RequestCount("/secret"));
    EXPECT_EQ(std::wstring::npos, std::wstring(info.GetComment()).find(L"pwned"));

    // An answer with a DTD is a failed check: nothing changes, nothing is shown, and the stored
    // file stays as it was.
    std::string fileAfter;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, fileAfter));
    EXPECT_EQ(fileBefore, fileAfter);
    EXPECT_EQ(CVersionInfo(1, 5, 0, 0), info.GetPublishedVersion());
    EXPECT_STREQ(L"known", info.GetComment());
    EXPECT_TRUE(boxes.empty());
    CReleaseInfo stored;
    ASSERT_TRUE(stored.Load(path.c_str()));
    EXPECT_EQ(CVersionInfo(1, 5, 0, 0), stored.GetPublishedVersion());
}

TEST_F(ReleaseCheckTest, SlowServerAnswerIsStillTakenWhenItArrives)
{
    // The server sends the first part of the answer and then holds the rest until Release is
    // called.
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, Answer("2.0.0.0"));
    slow.stallAfter = 10;
    server.Route("/check", slow);
    info.SetCheckUrl(CheckUrl("/check").c_str());
    // A second thread has to let the server go on, because this one is busy pumping messages in
    // WaitForCheck. It waits until the answer is really held up, then another 1.5 seconds. Release
    // is called even if the stall never came, so the server is not left holding the answer.
    std::thread releaser([this] {
        if (server.WaitUntilStalled(10000))
            Sleep(1500);
        server.Release();
    });
    check->StartVersionCheck(FALSE);
    WaitForCheck();
    // A std::thread that is destroyed without having been joined ends the whole program. Nothing
    // between its start and this line leaves the test early, as a failed assertion inside
    // WaitForCheck returns only from that helper.
    releaser.join();
    EXPECT_EQ(1u, server.RequestCount("/check"));
    EXPECT_EQ(CVersionInfo(2, 0, 0, 0), info.GetPublishedVersion());
    EXPECT_EQ(1u, NewVersionBalloons().size());
    CReleaseInfo stored;
    ASSERT_TRUE(stored.Load(path.c_str()));
    EXPECT_TRUE(stored.IsNotified());
}

TEST_F(ReleaseCheckTest, TimerStartsNoSecondCheckWhileOneRuns)
{
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("1.2.0.0")));
    info.SetCheckUrl(CheckUrl("/check").c_str());
    // Well past the interval, so that nothing but the running check can keep the timer from
    // starting another.
    now += 10 * 86400;
    check->StartVersionCheck(FALSE);
    // The loader's thread lives until it has seen the document complete and posted that.
    if (check->IsVersionCheckRunning())
        check->OnCheckTimer();
    WaitForCheck();
    EXPECT_EQ(1u, server.RequestCount("/check"));
    EXPECT_EQ(now, info.GetLastInquiry());
    // Once it is over and the interval has not passed, the timer stays quiet too.
    check->OnCheckTimer();
    WaitForCheck();
    EXPECT_EQ(1u, server.RequestCount("/check"));
}

TEST_F(ReleaseCheckTest, ManualCheckAnswersWithAMessageBox)
{
    // The number of pages to be opened follows from the answer: one for Yes, none for No or OK.
    struct Case { const char* name; const char* version; int answer; const wchar_t* text; UINT type; size_t opens; };
    const UINT base = MB_ICONINFORMATION | MB_TASKMODAL | MB_TOPMOST;
    const Case cases[] = {
        { "newer, yes", "2.0.0.0", IDYES, L"Publish Version 2.0.0.0\nUpgrade?", base | MB_YESNO, 1 },
        { "newer, no", "2.0.0.0", IDNO, L"Publish Version 2.0.0.0\nUpgrade?", base | MB_YESNO, 0 },
        { "same", "1.2.0.0", IDOK, L"The version being used now is the latest version. ", base, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        opened.clear();
        boxAnswer = c.answer;
        server.Route("/check", testkit::HttpResponse::Text(200, Answer(c.version, "<releaseUrl>https://127.0.0.1/get</releaseUrl>")));
        info.SetCheckUrl(CheckUrl("/check").c_str());
        RunCheck(TRUE);
        // Fatal, because the lines below read the first box.
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(c.text, boxes[0].text);
        EXPECT_EQ(L"Upgrade check - Corvana", boxes[0].caption);
        EXPECT_EQ(c.type, boxes[0].type);
        ASSERT_EQ(c.opens, opened.size());
        if (c.opens) {
            EXPECT_EQ(L"https://127.0.0.1/get", opened[0]);
        }
    }
}

// The shell's own box: the check's answer returns at once, the box comes up from the messages, and
// Yes opens the release page once the box is gone.
TEST_F(ReleaseCheckTest, ManualCheckAsksInABoxThatHoldsNothingAndYesOpensTheReleasePage)
{
    // Without the hook the check shows the program's own box, which the answerer then finds and
    // closes.
    check->GetHooks().notice = nullptr;
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("2.0.0.0", "<releaseUrl>https://127.0.0.1/get</releaseUrl>")));
    info.SetCheckUrl(CheckUrl("/check").c_str());
    // Has to be in place before the check, as the box can come up while RunCheck is still pumping
    // messages.
    testkit::DialogAnswerer answerer(IDYES);
    RunCheck(TRUE);
    // The box is answered later than the check ends, so the test pumps on until the page has been
    // opened.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !opened.empty(); }, 20000));
    ASSERT_EQ(1u, answerer.Count());
    EXPECT_EQ(L"Upgrade check - Corvana", answerer.Boxes()[0].caption);
    EXPECT_EQ(L"Publish Version 2.0.0.0\nUpgrade?", answerer.Boxes()[0].text);
    EXPECT_EQ(std::vector<std::wstring>{ L"https://127.0.0.1/get" }, opened);
}

TEST_F(ReleaseCheckTest, OnlyWebAddressesFromTheServerAreOpened)
{
    struct Case { const char* releaseUrl; bool opens; };
    // The scheme is compared without regard to case, as the second row shows. The remaining rows
    // are paths, other schemes, a bare file name and an empty address.
    const Case cases[] = {
        { "http://127.0.0.1/dl", true },
        { "HTTPS://127.0.0.1/dl", true },
        { "file:///C:/windows/system32/calc.exe", false },
        { "C:\\windows\\system32\\calc.exe", false },
        { "\\\\server\\share\\setup.exe", false },
        { "javascript:alert(1)", false },
        { "calc.exe", false },
        { "", false },
    };
    boxAnswer = IDYES;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releaseUrl);
        opened.clear();
        server.Route("/check", testkit::HttpResponse::Text(200,
            Answer("2.0.0.0", std::string("<releaseUrl>") + c.releaseUrl + "</releaseUrl>")));
        info.SetCheckUrl(CheckUrl("/check").c_str());
        RunCheck(TRUE);
        // The "Version up" command of the tray menu takes the same road.
        SendMessageW(hwnd, WM_COMMAND, CReleaseCheck::VersionUpCommand, 0);
        // One page comes from answering Yes to the manual check, the other from the "Version up"
        // command. SendMessageW returns after the command has been handled, so no waiting is
        // needed.
        EXPECT_EQ(c.opens ? 2u : 0u, opened.size());
    }
}

TEST_F(ReleaseCheckTest, StartUpAnnouncesWhatTheFileKnowsWhileItIsFresh)
{
    // The file knows a newer release that has not been announced, last asked about ten minutes
    // ago. That is within the default interval of one day, so the start-up must announce it from
    // the file alone.
    CReleaseInfo stored;
    stored.SetPublishedVersion(CVersionInfo(2, 0, 0, 0));
    stored.SetCheckUrl(CheckUrl("/check").c_str());
    stored.SetLastInquiry(now - 600);
    ASSERT_TRUE(stored.Save(path.c_str()));
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("2.0.0.0")));

    check->StartupCheck();
    // A check started here would be waited for, and counted below.
    WaitForCheck();
    EXPECT_EQ(0u, server.RequestCount());
    EXPECT_FALSE(check->IsVersionCheckRunning());
    ASSERT_EQ(1u, NewVersionBalloons().size());
    CReleaseInfo after;
    // The mark was written back, so the next start stays quiet about this release.
    ASSERT_TRUE(after.Load(path.c_str()));
    EXPECT_TRUE(after.IsNotified());
}

TEST_F(ReleaseCheckTest, StartUpChecksAtOnceWhenTheFileIsStaleMissingOrUnreadable)
{
    // Both addresses are served: a readable file leads to its own /check, and without one the
    // check falls back to the default path on the configured site.
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("1.2.0.0")));
    server.Route("/version/check", testkit::HttpResponse::Text(200, Answer("1.2.0.0")));
    struct Case { const char* name; std::string file; const char* expectedTarget; };
    CReleaseInfo stale;
    stale.SetCheckUrl(CheckUrl("/check").c_str());
    // One second more than the default interval, the smallest age that counts as stale.
    stale.SetLastInquiry(now - 86401);
    ASSERT_TRUE(stale.Save(path.c_str()));
    std::string staleBytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, staleBytes));
    const Case cases[] = {
        { "stale", staleBytes, "/check?Corvana&1.2.0.0&todayfirst=1" },
        { "missing", "", "/version/check?Corvana&1.2.0.0&todayfirst=1" },
        { "unreadable", "<versioninfo", "/version/check?Corvana&1.2.0.0&todayfirst=1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info = CReleaseInfo();
        info.SetOwnVersion(CVersionInfo(1, 2, 0, 0));
        // The check of the row before has saved its result here, so the file must go first. An
        // empty text in the table means that none is written in its place.
        DeleteFileW(path.c_str());
        if (!c.file.empty()) {
            ASSERT_TRUE(folder.WriteFile(L"ReleaseInfo.dat", c.file));
        }
        const size_t before = server.RequestCount();
        check->StartupCheck();
        WaitForCheck();
        ASSERT_EQ(before + 1, server.RequestCount());
        EXPECT_EQ(c.expectedTarget, LastTarget());
        EXPECT_EQ(now, info.GetLastInquiry());
    }
}

// A file another program holds at start-up is not damaged: the check runs, its result stays in
// memory, and the file is not written over for the rest of the session.
TEST_F(ReleaseCheckTest, AFileHeldAtStartUpIsNotWrittenOverThatSession)
{
    CReleaseInfo stored;
    stored.SetPublishedVersion(CVersionInfo(1, 5, 0, 0));
    stored.SetCheckUrl(CheckUrl("/check").c_str());
    stored.SetLastInquiry(now - 600);
    ASSERT_TRUE(stored.Save(path.c_str()));
    std::string storedBytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, storedBytes));
    // The held file cannot be read, so its /check address stays unknown and the default address is
    // asked instead.
    server.Route("/version/check", testkit::HttpResponse::Text(200, Answer("2.0.0.0")));

    // A share mode of 0 makes every other attempt to open the file fail while this handle is open.
    const HANDLE hHeld = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    check->StartupCheck();
    // Closed before the answer has been handled, so a write would succeed from now on. If the file
    // is unchanged at the end, the check refrained from writing; it was not merely prevented.
    CloseHandle(hHeld);
    WaitForCheck();
    EXPECT_EQ(1u, server.RequestCount("/version/check"));
    EXPECT_EQ(CVersionInfo(2, 0, 0, 0), info.GetPublishedVersion());
    EXPECT_EQ(now, info.GetLastInquiry());
    EXPECT_EQ(1u, NewVersionBalloons().size());

    // Later checks and notices of the same session leave it alone too.
    now += 3 * 86400;
    check->OnCheckTimer();
    WaitForCheck();
    EXPECT_EQ(2u, server.RequestCount("/version/check"));
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, after));
    EXPECT_EQ(storedBytes, after);
}

// Each manual check gets its box, also one started while the box of the one before is open.
TEST_F(ReleaseCheckTest, TwoManualChecksEachGetTheirBox)
{
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("1.2.0.0")));
    // In the first round a box is answered before the second check can finish. In the second round
    // its answer is held back until the other box has appeared.
    for (const bool waitForSecond : {false, true}) {
        SCOPED_TRACE(waitForSecond ? "the first box stays until the second shows" : "the first box closes at once");
        info.SetCheckUrl(CheckUrl("/check").c_str());
        boxes.clear();
        const size_t requestsBefore = server.RequestCount("/check");
        bool secondStarted = false;
        // Keeps the callback of the first box, which stands for a box the user has not closed yet.
        std::vector<tolmarch::CNoticeBox::Answered> stillOpen;
        check->GetHooks().notice = [&](LPCWSTR text, LPCWSTR caption, UINT type,
                                       tolmarch::CNoticeBox::Answered answered) {
            boxes.push_back({ text, caption, type });
            if (!secondStarted) {
                secondStarted = true;
                // The user asks again from the tray while the first box is open.
                EXPECT_TRUE(check->StartVersionCheck(TRUE));
                if (waitForSecond) {
                    stillOpen.push_back(answered);
                    return;
                }
            }
            if (answered)
                answered(IDOK);
        };
        RunCheck(TRUE);
        // The result is not looked at here, since the number of boxes is asserted below, once the
        // open ones have been answered.
        testkit::PumpUntil([&] { return boxes.size() >= 2; }, 5000);
        for (const tolmarch::CNoticeBox::Answered& answered : stillOpen) {
            if (answered)
                answered(IDOK);
        }
        WaitForCheck();
        EXPECT_EQ(requestsBefore + 2, server.RequestCount("/check"));
        ASSERT_EQ(2u, boxes.size());
        EXPECT_EQ(L"The version being used now is the latest version. ", boxes[1].text);
        EXPECT_FALSE(check->IsVersionCheckRunning());
    }
}

TEST_F(ReleaseCheckTest, NoNetworkMeansNoRequestAndNoMessage)
{
    connected = FALSE;
    server.Route("/check", testkit::HttpResponse::Text(200, Answer("2.0.0.0")));
    info.SetCheckUrl(CheckUrl("/check").c_str());
    // Refused even for a manual check, and the return value is the sole sign of it, as no box
    // appears.
    EXPECT_FALSE(check->StartVersionCheck(TRUE));
    // A check started all the same would be waited for, and counted below.
    WaitForCheck();
    EXPECT_FALSE(check->IsVersionCheckRunning());
    EXPECT_EQ(0u, server.RequestCount());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReleaseCheckTest, SiteCommandOpensTheConfiguredSite)
{
    // The command opens the site address as it was set, without the check path.
    SendMessageW(hwnd, WM_COMMAND, CReleaseCheck::SiteCommand, 0);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(server.Url(""), opened[0]);
}

TEST(ReleaseCheck, CheckUrlPlaceholdersAreFilledIn)
{
    // Midnight at the start of the day: 86399 seconds later is 23:59:59 of the same day and gives
    // 0, while one second earlier is the day before and gives 1.
    const __int64 morning = LocalTime(2026, 5, 10, 0, 0, 0);
    const CVersionInfo own(1, 2, 3, 4);
    struct Case { const wchar_t* url; __int64 last, now; const wchar_t* expected; };
    // A last inquiry of 0 counts as another day. Each occurrence of a placeholder is replaced, and
    // the spelling must match exactly, so "$version$" stays as it is.
    const Case cases[] = {
        { L"http://h/version/check?Corvana", morning, morning + 10, L"http://h/version/check?Corvana" },
        { L"http://h/c?Corvana&$VERSION$&todayfirst=$TODAYFIRST$", morning, morning + 86399,
          L"http://h/c?Corvana&1.2.3.4&todayfirst=0" },
        { L"http://h/c?Corvana&$VERSION$&todayfirst=$TODAYFIRST$", morning - 1, morning,
          L"http://h/c?Corvana&1.2.3.4&todayfirst=1" },
        { L"http://h/c?todayfirst=$TODAYFIRST$", 0, morning, L"http://h/c?todayfirst=1" },
        { L"http://h/$VERSION$/$VERSION$?$TODAYFIRST$$TODAYFIRST$", morning, morning,
          L"http://h/1.2.3.4/1.2.3.4?00" },
        { L"http://h/$version$", morning, morning, L"http://h/$version$" },
        { L"", morning, morning, L"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_STREQ(c.expected, CReleaseCheck::ExpandCheckUrl(c.url, own, c.last, c.now));
    }
}

TEST(ReleaseCheck, SameDayIsTheLocalCalendarDay)
{
    const __int64 midnight = LocalTime(2026, 12, 31, 0, 0, 0);
    struct Case { __int64 a, b; BOOL same; };
    // What counts is the date and not the distance in time: 86399 seconds apart can be the same
    // day, and one second apart can be two. A negative time belongs to no day and gives FALSE.
    const Case cases[] = {
        { midnight, midnight, TRUE },
        { midnight, midnight + 86399, TRUE },
        { midnight - 1, midnight, FALSE },
        { midnight + 86399, midnight + 86400, FALSE },     // new year
        { midnight, LocalTime(2025, 12, 31, 0, 0, 0), FALSE },  // same day and month, another year
        { midnight, LocalTime(2026, 11, 31, 0, 0, 0), FALSE },  // normalised to December 1st
        { -1, midnight, FALSE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(c.same, CReleaseCheck::IsSameLocalDay(c.a, c.b));
    }
}

TEST(ReleaseCheck, BalloonOnlyForANewUnannouncedReleaseWithAutomaticChecks)
{
    struct Case { BOOL newer, notified, autoCheck, balloon; };
    // A balloon needs all three at once: a newer release, not yet announced, with automatic checks
    // on. The second and third rows each break one of these conditions.
    const Case cases[] = {
        { TRUE, FALSE, TRUE, TRUE },
        { TRUE, TRUE, TRUE, FALSE },
        { TRUE, FALSE, FALSE, FALSE },
        { FALSE, FALSE, TRUE, FALSE },
        { FALSE, TRUE, FALSE, FALSE },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.balloon, CReleaseCheck::ShouldShowBalloon(c.newer, c.notified, c.autoCheck))
            << c.newer << c.notified << c.autoCheck;
}

TEST(ReleaseCheck, OnlyHttpAndHttpsAreOpenable)
{
    struct Case { const wchar_t* url; BOOL ok; };
    // The address must begin with the scheme and both slashes, in any case of letters. A leading
    // blank, a single slash or a longer scheme such as "httpx" is enough to refuse it, and so is a
    // null pointer.
    const Case cases[] = {
        { L"http://x/", TRUE }, { L"https://x/", TRUE }, { L"HtTp://x", TRUE },
        { L"ftp://x/", FALSE }, { L"file:///c:/x.exe", FALSE }, { L"mailto:a@b", FALSE },
        { L"http:/x", FALSE }, { L" http://x/", FALSE }, { L"httpx://x", FALSE }, { L"c:\\x.exe", FALSE }, { L"", FALSE },
        { NULL, FALSE },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, CReleaseCheck::IsOpenableUrl(c.url)) << (c.url ? c.url : L"(null)");
}

TEST(ReleaseCheck, ProductSiteIsARegistrySettingWithADefault)
{
    const wchar_t* key = L"Software\\Tolmarch\\Corvana";
    HKEY hKey = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hKey, NULL));
    // Removes a value left in the user's registry, so that the first part really meets the
    // default. The result does not matter, as there may be nothing to delete.
    RegDeleteValueW(hKey, CReleaseCheck::SiteUrlValueName);

    // Created before the registry value is set. The later expectation on the same object shows
    // that the default check URL follows the setting without a new object.
    CReleaseCheck check;
    EXPECT_STREQ(CReleaseCheck::DefaultSiteUrl, CReleaseCheck::ReadSiteUrl());
    EXPECT_EQ(std::wstring(CReleaseCheck::DefaultSiteUrl) + CReleaseCheck::CheckPath,
              std::wstring(check.GetDefaultCheckUrl()));

    // The site ends in a slash, and the expected URL has just one between the site and the check
    // path. The size passed below is in bytes and includes the terminating NUL.
    const wchar_t site[] = L"http://127.0.0.1:8080/";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, CReleaseCheck::SiteUrlValueName, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(site), sizeof(site)));
    EXPECT_STREQ(site, CReleaseCheck::ReadSiteUrl());
    EXPECT_STREQ(L"http://127.0.0.1:8080/version/check?Corvana&$VERSION$&todayfirst=$TODAYFIRST$",
                 check.GetDefaultCheckUrl());

    // An empty value counts as no setting, so the default comes back.
    const wchar_t empty[] = L"";
    RegSetValueExW(hKey, CReleaseCheck::SiteUrlValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof(empty));
    EXPECT_STREQ(CReleaseCheck::DefaultSiteUrl, CReleaseCheck::ReadSiteUrl());

    RegDeleteValueW(hKey, CReleaseCheck::SiteUrlValueName);
    RegCloseKey(hKey);
}
