// The splash window as the whole program shows it while it starts.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>

#include "ShellProcess.h"
#include "TempFolder.h"
#include "WindowFinder.h"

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
    while (GetTickCount() - start < 30000 && process.IsRunning()) {
        if (!testkit::FindTopLevelWindows(L"SplashWnd", L"", 0, pid).empty())
            seen.splash = true;
        if (!seen.ready && !testkit::FindTopLevelWindows(L"Corvana", L"", 0, pid).empty()) {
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

// Points the program's release check at a closed port on this machine for the test's duration,
// so that starting it never waits for a name look-up or a remote server.
class LocalSiteUrl
{
public:
    LocalSiteUrl()
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tolmarch\\Corvana", 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                            &m_key, NULL) != ERROR_SUCCESS) {
            m_key = NULL;
            return;
        }
        wchar_t old[2048] = {};
        DWORD cb = sizeof(old) - sizeof(wchar_t), type = 0;
        m_hadValue = RegQueryValueExW(m_key, L"SiteUrl", NULL, &type, reinterpret_cast<BYTE*>(old), &cb) == ERROR_SUCCESS
                     && type == REG_SZ;
        m_old = old;
        const wchar_t url[] = L"http://127.0.0.1:1";
        RegSetValueExW(m_key, L"SiteUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url), sizeof(url));
    }
    ~LocalSiteUrl()
    {
        if (!m_key)
            return;
        if (m_hadValue)
            RegSetValueExW(m_key, L"SiteUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_old.c_str()),
                           static_cast<DWORD>((m_old.size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(m_key, L"SiteUrl");
        RegCloseKey(m_key);
    }

private:
    HKEY m_key = NULL;
    bool m_hadValue = false;
    std::wstring m_old;
};

} // namespace

TEST(SplashStartup, ShownWhileStartingExceptForBackgroundAndRegistrationStarts)
{
    if (!testkit::TempFolder::Exists(shelltest::BinPath(L"Corvana.exe")) ||
        !testkit::TempFolder::Exists(shelltest::BinPath(L"Corvana.dll")))
        GTEST_SKIP() << "the program or its engine is not built";
    ASSERT_TRUE(shelltest::FindShellWindow() == NULL) << "another instance runs";
    LocalSiteUrl site;

    struct Case { const wchar_t* arguments; bool splash; bool ready; };
    const Case cases[] = {
        { L"", true, true },
        { L"/background", false, true },
        { L"/BACKGROUND", false, true },
        // Registration ends before any window; the splash is kept away all the same.
        { L"/regserver", false, false },
        { L"/unregserver", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        StartSeen seen = WatchStart(c.arguments);
        EXPECT_EQ(c.ready, seen.ready);
        EXPECT_EQ(c.splash, seen.splash);
    }
}
