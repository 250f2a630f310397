// The test kit's own checks: real windows under the X server, boxes answered, folders cleaned up.
#include <gtest/gtest.h>
#include <windows.h>
#include <imm.h>
#include "DialogAnswerer.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TempFolder.h"
#include "WindowFinder.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace gui_self_tests {

namespace {

const UINT WM_DOUBLE_IT = WM_APP + 1;
const UINT WM_NOTE_IT = WM_APP + 2;
LONG g_posted = 0;

LRESULT CALLBACK EchoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_DOUBLE_IT)
        return static_cast<LRESULT>(wp * 2);
    if (msg == WM_NOTE_IT) {
        g_posted += static_cast<LONG>(wp);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateEchoWindow()
{
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = EchoProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TestkitEcho";
        atom = RegisterClassW(&wc);
    }
    return CreateWindowExW(0, L"TestkitEcho", L"Echo window", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

INT_PTR CALLBACK ClosesOnOk(HWND hDlg, UINT msg, WPARAM wp, LPARAM)
{
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
        DestroyWindow(hDlg);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

// A modeless box of this thread, shown, that goes once it is answered OK.
HWND ShowModelessBox()
{
    // The template: the box alone, without controls, menu, class or caption.
    struct {
        DLGTEMPLATE dlg;
        WORD menu, windowClass, title;
    } templ = {};
    templ.dlg.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    templ.dlg.cx = 100;
    templ.dlg.cy = 40;
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &templ.dlg, nullptr, ClosesOnOk, 0);
}

struct InputMethodSeen
{
    bool made = false;
    HWND imeWindow = nullptr;
};

// Makes and shows a window on the calling thread and notes the input-method window it was given.
DWORD WINAPI NoteInputMethodWindow(void* pv)
{
    InputMethodSeen* p = static_cast<InputMethodSeen*>(pv);
    const HWND hwnd = CreateEchoWindow();
    p->made = hwnd != nullptr;
    if (hwnd != nullptr) {
        ShowWindow(hwnd, SW_SHOWNA);
        p->imeWindow = ImmGetDefaultIMEWnd(hwnd);
        DestroyWindow(hwnd);
    }
    return 0;
}

} // namespace

TEST(GuiSelfTest, WindowAnswersSentAndPostedMessages)
{
    HWND hwnd = CreateEchoWindow();
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);

    EXPECT_EQ(SendMessageW(hwnd, WM_DOUBLE_IT, 21, 0), 42);

    g_posted = 0;
    PostMessageW(hwnd, WM_NOTE_IT, 5, 0);
    PostMessageW(hwnd, WM_NOTE_IT, 7, 0);
    EXPECT_TRUE(testkit::PumpUntil([] { return g_posted == 12; }, 2000));

    EXPECT_EQ(testkit::WaitForWindow(L"TestkitEcho", L"Echo window", 1000, GetCurrentProcessId()), hwnd);
    DestroyWindow(hwnd);
    EXPECT_TRUE(testkit::FindTopLevelWindows(L"TestkitEcho", L"", GetCurrentThreadId()).empty());
}

TEST(GuiSelfTest, MessageBoxIsAnsweredAndRecorded)
{
    testkit::DialogAnswerer answer(IDNO);
    int rc = MessageBoxW(nullptr, L"Remove the clip?", L"Question", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(rc, IDNO);
    auto boxes = answer.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Question");
    EXPECT_NE(boxes[0].text.find(L"Remove the clip?"), std::wstring::npos);
}

TEST(GuiSelfTest, ChooserCanLeaveABoxAndAnswerTheNext)
{
    int seen = 0;
    testkit::DialogAnswerer answer([&seen](HWND, const testkit::DialogAnswerer::Box& box) {
        ++seen;
        return box.caption == L"Second" ? IDOK : IDCANCEL;
    });
    EXPECT_EQ(MessageBoxW(nullptr, L"one", L"First", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, L"two", L"Second", MB_OKCANCEL), IDOK);
    EXPECT_EQ(answer.Count(), 2u);
}

// A modeless box answered while its thread served no messages (the test was busy elsewhere) goes
// with its answerer, instead of standing open for the next answerer to take as its own; the
// thread's other messages stay queued for the test's own pumping.
TEST(GuiSelfTest, AModelessBoxGoesWithItsAnswerer)
{
    const HWND echo = CreateEchoWindow();
    ASSERT_NE(echo, nullptr);
    g_posted = 0;
    const HWND box = ShowModelessBox();
    ASSERT_NE(box, nullptr);
    {
        testkit::DialogAnswerer answer(IDOK);
        const DWORD start = GetTickCount();
        while (answer.Count() == 0 && GetTickCount() - start < testkit::Patient(10000))
            Sleep(10);
        ASSERT_EQ(answer.Count(), 1u);
        PostMessageW(echo, WM_NOTE_IT, 3, 0);
    }
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(g_posted, 0);
    testkit::PumpPending();
    EXPECT_EQ(g_posted, 3);
    if (IsWindow(box))
        DestroyWindow(box);
    DestroyWindow(echo);
}

TEST(GuiSelfTest, TempFolderHoldsFilesAndRemovesThem)
{
    std::wstring path;
    {
        testkit::TempFolder dir;
        path = dir.Path();
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(dir.WriteFile(L"a\\b\\c.txt", "hello"));
        std::string back;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(dir / L"a\\b\\c.txt", back));
        EXPECT_EQ(back, "hello");
        testkit::TempFolder other;
        EXPECT_NE(other.Path(), path);
    }
    EXPECT_FALSE(testkit::TempFolder::Exists(path));
}

// Windows made on many threads at once must not meet the system's input method (see the test kit's
// main): a window of a new thread, as a floating window's, has no input-method window.
TEST(GuiSelfTest, WindowsOfOtherThreadsHaveNoInputMethodWindow)
{
    InputMethodSeen seen;
    const HANDLE thread = CreateThread(nullptr, 0, NoteInputMethodWindow, &seen, 0, nullptr);
    ASSERT_TRUE(thread != nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
    CloseHandle(thread);
    ASSERT_TRUE(seen.made);
    EXPECT_TRUE(seen.imeWindow == nullptr);
}

} // namespace gui_self_tests
