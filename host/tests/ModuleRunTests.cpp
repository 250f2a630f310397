// The module's run when the hidden main window cannot be created.
#include <gtest/gtest.h>

#include <windows.h>

#include "CorvanaModule.h"
#include "ShellProcess.h"
#include "TempFolder.h"

namespace {

HHOOK g_hook = NULL;

// Refuses the creation of the shell's hidden window ("Corvana") and leaves no last error, as a
// window whose creation is refused without a reason does.
LRESULT CALLBACK RefuseShellWindow(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        WCHAR cls[64] = L"";
        ::GetClassNameW(reinterpret_cast<HWND>(wParam), cls, 64);
        if (::lstrcmpW(cls, L"Corvana") == 0) {
            ::SetLastError(0);
            return 1;
        }
    }
    return ::CallNextHookEx(g_hook, code, wParam, lParam);
}

} // namespace

TEST(ModuleRunTest, AHiddenWindowThatCannotBeCreatedIsAFailure)
{
    g_hook = ::SetWindowsHookExW(WH_CBT, RefuseShellWindow, NULL, ::GetCurrentThreadId());
    ASSERT_NE(g_hook, (HHOOK)NULL);
    ::SetLastError(0);
    const HRESULT hr = _AtlModule.Run(SW_HIDE);
    ::UnhookWindowsHookEx(g_hook);
    g_hook = NULL;
    EXPECT_EQ(E_FAIL, hr) << std::hex << hr;
    EXPECT_EQ(::FindWindowW(L"Corvana", NULL), (HWND)NULL);
}

// The same refusal in a real process: the shell ends, and ends with the failure as its exit code.
TEST(ModuleRunTest, AShellWhoseHiddenWindowIsRefusedExitsWithTheFailure)
{
    ASSERT_TRUE(testkit::TempFolder::Exists(shelltest::BinPath(L"RefusedShell.exe")));
    ASSERT_TRUE(shelltest::FindShellWindow() == NULL) << "another instance runs";
    shelltest::ShellProcess process;
    ASSERT_TRUE(process.Start(L"/background", L"RefusedShell.exe"));
    EXPECT_EQ(static_cast<DWORD>(E_FAIL), process.WaitForExit(60000));
    EXPECT_EQ(::FindWindowW(L"Corvana", NULL), (HWND)NULL);
}
