// The module's run when the hidden main window cannot be created.
#include <gtest/gtest.h>

#include <windows.h>

#include "CorvanaModule.h"
#include "ShellProcess.h"
#include "ShellWindowRefusal.h"
#include "TempFolder.h"

TEST(ModuleRunTest, AHiddenWindowThatCannotBeCreatedIsAFailure)
{
    HRESULT hr = S_OK;
    {
        CShellWindowRefusal refusal;
        ASSERT_TRUE(refusal.Installed());
        ::SetLastError(0);
        hr = _AtlModule.Run(SW_HIDE);
    }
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
