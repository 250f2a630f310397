// The splash window as the whole program shows it while it starts.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>

#include "Patience.h"
#include "ShellProcess.h"
#include "SiteUrlSetting.h"
#include "TempFolder.h"

namespace {

struct StartSeen
{
    bool splash = false;  // a "SplashWnd" window of the program existed at some moment
    bool ready = false;   // the program's hidden window came up
};

// Starts the program and watches its top-level windows until it has finished starting and any
// splash had time to go; then ends it.
StartSeen WatchStart(const std::wstring& arguments)
{
    StartSeen seen;
    shelltest::ShellProcess process;
    if (!process.Start(arguments))
        return seen;
    const DWORD pid = process.ProcessId();
    DWORD readyAt = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < testkit::Patient(30000) && process.IsRunning()) {
        if (shelltest::FindProcessWindow(L"SplashWnd", pid) != NULL)
            seen.splash = true;
        if (!seen.ready && shelltest::FindProcessWindow(L"Corvana", pid) != NULL) {
            seen.ready = true;
            readyAt = GetTickCount();
        }
        if (seen.ready && (seen.splash || GetTickCount() - readyAt > 500))
            break;
        Sleep(1);
    }
    process.WaitForReady(5000);  // learns the window that the orderly shutdown goes to
    process.Shutdown(15000);
    return seen;
}

} // namespace

TEST(SplashStartup, ShownWhileStartingExceptForBackgroundAndRegistrationStarts)
{
    if (!testkit::TempFolder::Exists(shelltest::BinPath(L"Corvana.exe")) ||
        !testkit::TempFolder::Exists(shelltest::BinPath(L"Corvana.dll")))
        FAIL() << "the program or its engine is not built: the suite builds both";
    ASSERT_TRUE(shelltest::FindShellWindow() == NULL) << "another instance runs";
    // A closed port on this machine: starting never waits for a name look-up or a remote server.
    shelltest::SiteUrlSetting site(L"http://127.0.0.1:1");

    struct Case { const wchar_t* arguments; bool splash; bool ready; };
    const Case cases[] = {
        { L"", true, true },
        { L"/background", false, true },
        { L"/BACKGROUND", false, true },
        // Registration ends before any window; the splash is kept away all the same.
        { L"/regserver", false, false },
        { L"/unregserver", false, false },
        { L"-UnregServer", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        StartSeen seen = WatchStart(c.arguments);
        EXPECT_EQ(c.ready, seen.ready);
        EXPECT_EQ(c.splash, seen.splash);
    }
}
