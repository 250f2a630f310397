// GoogleTest entry point for test programs that run under Wine.
// Every test program runs on one single-threaded apartment, like the shell's user-interface thread.
#include <windows.h>
#include <ole2.h>
#include <commctrl.h>
#include <imm.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // No system error boxes: a test that fails must end with an exit code, not wait for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    // No input method in any thread of a test program. When windows are made on many threads at
    // once (each floating window has a thread of its own), Wine's X11 input method, selecting each
    // thread's input context, reallocates a heap block that another thread has already freed. The
    // process heap is then corrupt: the program later ends in Wine's own code at a thread's exit, or
    // waits on a lock for ever. No test types through an input method. A program that measures
    // windows as the portal makes them (the portal keeps its input method) says so by exporting
    // TestProgramKeepsInputMethod.
    if (GetProcAddress(GetModuleHandleW(nullptr), "TestProgramKeepsInputMethod") == nullptr)
        ImmDisableIME(static_cast<DWORD>(-1));

    INITCOMMONCONTROLSEX icc = { sizeof(icc), ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_BAR_CLASSES };
    InitCommonControlsEx(&icc);
    if (FAILED(OleInitialize(nullptr)))
        return 2;
    const int rc = RUN_ALL_TESTS();
    OleUninitialize();
    return rc;
}
