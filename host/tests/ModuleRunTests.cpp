// The module's run when the hidden main window cannot be created.
#include <gtest/gtest.h>

#include <windows.h>

#include "CorvanaModule.h"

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
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(::FindWindowW(L"Corvana", NULL), (HWND)NULL);
}
