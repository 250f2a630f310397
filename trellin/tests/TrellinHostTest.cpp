/*
 * Runs the host program end to end, as a separate process. The test writes a feed and a document
 * naming it to a temporary folder, starts the host on that document, and then watches and drives
 * it from outside through window lookups and posted messages. It ends by closing the frame and
 * checking the exit code.
 */
#include <gtest/gtest.h>

#include <MessagePump.h>
#include <Patience.h>
#include <TempFolder.h>
#include <TestProgram.h>
#include <WindowFinder.h>

#include <string>

namespace {

const char kFeed[] = "<?xml version='1.0'?><rss version='2.0'><channel><title>Feed</title>"
                     "<item><title>First</title><link>http://127.0.0.1/1</link><description>one</description></item>"
                     "<item><title>Second</title><link>http://127.0.0.1/2</link><description>two</description></item>"
                     "</channel></rss>";

// Keeps the low byte of each character, which is UTF-8 as long as the text is plain ASCII.
std::string Utf8(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w)
        s += (char)c;
    return s;
}

} // namespace

TEST(TrellinTestHost, ShowsAFeedCategoryOpensItsMenuAndEndsCleanly)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"feed.xml", kFeed));
    const std::string feedUrl = "file:///" + Utf8(folder / L"feed.xml");
    // The name attribute is read back below as the window text, and the feed category is the one
    // expected to show first.
    const std::string document =
        "<?xml version='1.0'?><trellin version='2.0' shortcut='large' name='Host'>"
        "<category><name>Feed</name><rss><site><url>" + feedUrl + "</url></site></rss></category>"
        "<category><name>Web</name><url>about:blank</url></category></trellin>";
    ASSERT_TRUE(folder.WriteFile(L"trellin.xml", document));

    std::wstring command = L"\"" + testkit::BesideProgram(L"trellin_testhost.exe") + L"\" \"" +
                           (folder / L"trellin.xml") + L"\"";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to its command line, so it gets the string's own buffer and not a
    // constant.
    ASSERT_TRUE(::CreateProcessW(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    HWND hFrame = testkit::WaitForWindow(L"TrellinTestHost", L"", testkit::Patient(30000), pi.dwProcessId);
    ASSERT_TRUE(hFrame != NULL);
    HWND hTrellin = NULL, hMarquee = NULL;
    // Both handles are looked up afresh on each poll, because the child windows can appear after
    // the frame; afterwards they hold the last poll's result.
    EXPECT_TRUE(testkit::PumpUntil([&] {
        std::vector<HWND> trellins = testkit::FindChildWindows(hFrame, L"Trellin");
        std::vector<HWND> marquees = testkit::FindChildWindows(hFrame, L"MarqueeWnd");
        hTrellin = trellins.empty() ? NULL : trellins[0];
        hMarquee = marquees.empty() ? NULL : marquees[0];
        return hMarquee != NULL && ::IsWindowVisible(hMarquee);
    }, testkit::Patient(30000))) << "the feed category shows in the marquee";
    ASSERT_TRUE(hTrellin != NULL);
    EXPECT_EQ(L"Host", testkit::WindowText(hTrellin));

    // A right click asks the frame, which shows the window's menu.
    ::PostMessageW(hTrellin, WM_CONTEXTMENU, (WPARAM)hTrellin, MAKELPARAM(60, 60));
    // #32768 is the system's window class for menus; the process id keeps out menus of other
    // programs.
    HWND hMenu = testkit::WaitForWindow(L"#32768", L"", testkit::Patient(20000), pi.dwProcessId);
    EXPECT_TRUE(hMenu != NULL) << "the menu opened";
    if (hMenu)
        ::PostMessageW(hMenu, WM_KEYDOWN, VK_ESCAPE, 0);
    // Leaves the host time to leave the menu before its frame is told to close.
    testkit::PumpFor(200);
    ::PostMessageW(hFrame, WM_CLOSE, 0, 0);
    const DWORD waited = ::WaitForSingleObject(pi.hProcess, testkit::Patient(30000));
    // A host that hangs is ended here, so it does not outlive the test or hold files in the
    // temporary folder. The first result is kept in waited and still fails the test below.
    if (waited != WAIT_OBJECT_0)
    {
        ::TerminateProcess(pi.hProcess, 99);
        ::WaitForSingleObject(pi.hProcess, 10000);
    }
    EXPECT_EQ(WAIT_OBJECT_0, waited) << "the host ends when its frame closes";
    // Starts nonzero so that a failed query cannot pass for a clean exit.
    DWORD code = 99;
    ::GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(0u, code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}
