// Corvana.exe started with the real floating browser and tab browser while the floating browser's
// own list holds more windows than it takes: the notice it raises at the start never holds the
// start, and comes up in front of the frame. And started with many floating windows marked to show,
// as the portal runs (its input method on): every window comes up painted, the running instance
// answers a second start, and it ends in order.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <string>
#include <vector>

#include "Blowfish.h"
#include "Helpers.h"
#include "MessagePump.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"
#include "WindowFinder.h"

namespace shelltest {
namespace {

const UINT kShowMainWindow = 40961;
// One past the most the floating browser takes (256): the fewest that raise the notice.
const int kListWindows = 257;

// The floating browser's list file as the plugin writes it: its signature, then the list's text
// enciphered with the plugin's default key.
std::string EncipheredList(const std::string& text)
{
    static const char kKey[] = "Tolmarch.Corvana.Pivlet/List#Key";
    tolmarch::CBlowfish cipher;
    EXPECT_TRUE(cipher.Initialize(reinterpret_cast<const BYTE*>(kKey), sizeof kKey - 1));
    std::string bytes(tolmarch::CBlowfish::GetOutputLength((DWORD)text.size()), '\0');
    memcpy(&bytes[0], text.data(), text.size());
    cipher.Encode(reinterpret_cast<BYTE*>(&bytes[0]), reinterpret_cast<BYTE*>(&bytes[0]), (DWORD)bytes.size());
    return std::string("\x50\x56\xA7", 3) + bytes;
}

// Windows that stay closed at the start: the list costs the start no window of its own.
std::string ClosedWindows(int windows)
{
    std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">";
    for (int i = 0; i < windows; ++i)
        list += "<browser name=\"w" + std::to_string(i) + "\" url=\"http://w" + std::to_string(i) +
                ".test/\"><param name=\"Show\" value=\"false\"/></browser>";
    return list + "</browserlist>";
}

// Sixteen windows marked to show: each starts on a thread of its own, all at once.
const int kShownWindows = 16;

// Windows shown at the start, side by side on the screen.
std::string ShownWindows(int windows)
{
    std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">";
    for (int i = 0; i < windows; ++i) {
        const std::string n = std::to_string(i);
        list += "<browser name=\"s" + n + "\" url=\"http://s" + n + ".test/\"><window left=\"" +
                std::to_string(20 + (i % 4) * 240) + "\" top=\"" + std::to_string(20 + (i / 4) * 180) +
                "\" width=\"220\" height=\"160\" internalWidth=\"1024\"/><param name=\"Show\" value=\"true\"/></browser>";
    }
    return list + "</browserlist>";
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) && written == bytes.size();
    CloseHandle(file);
    return ok;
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

// Asked at every turn of the wait for the start: only windows of the class and caption are looked at.
HWND VisibleWindow(const wchar_t* className, const wchar_t* caption, DWORD processId)
{
    const wchar_t* title = caption[0] != L'\0' ? caption : NULL;
    for (HWND h = FindWindowExW(NULL, NULL, className, title); h != NULL; h = FindWindowExW(NULL, h, className, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == processId && IsWindowVisible(h))
            return h;
    }
    return NULL;
}

std::wstring StaticTexts(HWND box)
{
    std::wstring text;
    for (HWND child : testkit::FindChildWindows(box, L"Static"))
        text += testkit::WindowText(child);
    return text;
}

// The process's shown top-level windows of the class.
std::vector<HWND> VisibleWindows(const wchar_t* className, DWORD processId)
{
    std::vector<HWND> found;
    for (HWND h = FindWindowExW(NULL, NULL, className, NULL); h != NULL; h = FindWindowExW(NULL, h, className, NULL)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == processId && IsWindowVisible(h))
            found.push_back(h);
    }
    return found;
}

class ShellNoticeTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShellTest::SetUp());
        RegisterPlugin(L"Pivlet.dll");
        RegisterPlugin(L"Browser.dll");
        m_data = std::wstring(GetDataDirectory().GetString());
        m_pivletData = m_data + L"\\Pivlet";
        CreateDirectoryW(m_pivletData.c_str(), NULL);
        ASSERT_TRUE(WriteWholeFile(m_pivletData + L"\\Pivlet.pvb", EncipheredList(ClosedWindows(kListWindows))));
    }
    void TearDown() override
    {
        testkit::TempFolder::RemoveTree(m_pivletData);
        testkit::TempFolder::RemoveTree(m_data + L"\\Browser");
        ShellTest::TearDown();
    }

    std::wstring m_data;
    std::wstring m_pivletData;
};

TEST_F(ShellNoticeTest, AListPastTheLimitLetsTheStartShowTheFrameAndItsPagesWithItsNoticeInFrontAndUnanswered)
{
    ShellProcess shell;
    ASSERT_TRUE(shell.Start(L""));
    ASSERT_TRUE(shell.WaitForReady(120000) != NULL);
    const DWORD pid = shell.ProcessId();
    // The start is over once the hidden window is shown: the system shows it only when its creation,
    // which runs the whole start, has returned. The notice stays unanswered throughout.
    HWND hidden = NULL, frame = NULL, box = NULL;
    const bool up = testkit::PumpUntil([&] {
        hidden = VisibleWindow(L"Corvana", L"", pid);
        frame = VisibleWindow(L"CorvanaBookmark", L"", pid);
        box = VisibleWindow(L"#32770", L"Pivlet", pid);
        return (hidden != NULL && frame != NULL && box != NULL) || !shell.IsRunning();
    }, 120000);
    ASSERT_TRUE(shell.IsRunning());
    ASSERT_TRUE(up) << "start over: " << (hidden != NULL) << ", frame shown: " << (frame != NULL)
                    << ", notice up: " << (box != NULL);
    EXPECT_NE(std::wstring::npos, StaticTexts(box).find(L"holds " + std::to_wstring(kListWindows) + L" windows")) << Utf8(StaticTexts(box));

    // Every plugin has its page in the frame, and the page shown is painted.
    const std::vector<HWND> tabs = testkit::FindChildWindows(frame, L"SysTabControl32");
    ASSERT_EQ(1u, tabs.size());
    const LRESULT tabCount = SendMessageW(tabs[0], 0x1304 /* TCM_GETITEMCOUNT */, 0, 0);
    EXPECT_EQ(3, tabCount);
    std::vector<HWND> pages;
    HWND shownPage = NULL;
    for (HWND child = GetWindow(frame, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == tabs[0])
            continue;
        pages.push_back(child);
        if (IsWindowVisible(child))
            shownPage = child;
    }
    EXPECT_EQ((size_t)tabCount, pages.size());
    ASSERT_TRUE(shownPage != NULL);
    EXPECT_TRUE(testkit::PumpUntil([&] {
        return !GetUpdateRect(frame, NULL, FALSE) && !GetUpdateRect(shownPage, NULL, FALSE);
    }, 30000)) << "the frame or its page is not painted";

    // In front of the frame, and kept there when the frame is raised (as a second start does).
    EXPECT_EQ(frame, GetWindow(box, GW_OWNER));
    EXPECT_TRUE(IsAbove(box, frame));
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(hidden, WM_COMMAND, kShowMainWindow, 0, SMTO_NORMAL, 30000, &result));
    EXPECT_TRUE(IsAbove(box, frame));
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_TRUE(IsWindowEnabled(frame)) << "the frame waits for the notice";

    // The portal ends with the notice still open, and keeps every window of the list.
    EXPECT_EQ(0u, shell.Shutdown(60000));
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(m_pivletData + L"\\Pivlet.pvb", after));
    EXPECT_GT(after.size(), (size_t)kListWindows * 40);
}

class ShellShownWindowsTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShellTest::SetUp());
        RegisterPlugin(L"Pivlet.dll");
        m_pivletData = std::wstring(GetDataDirectory().GetString()) + L"\\Pivlet";
        CreateDirectoryW(m_pivletData.c_str(), NULL);
        ASSERT_TRUE(WriteWholeFile(m_pivletData + L"\\Pivlet.pvb", EncipheredList(ShownWindows(kShownWindows))));
    }
    void TearDown() override
    {
        testkit::TempFolder::RemoveTree(m_pivletData);
        ShellTest::TearDown();
    }

    std::wstring m_pivletData;
};

TEST_F(ShellShownWindowsTest, ManyWindowsShownAtTheStartComeUpPaintedAndTheShellAnswersAndEnds)
{
    ShellProcess shell;
    ASSERT_TRUE(shell.Start(L""));
    ASSERT_TRUE(shell.WaitForReady(120000) != NULL);
    const DWORD pid = shell.ProcessId();
    std::vector<HWND> windows;
    const bool up = testkit::PumpUntil([&] {
        windows = VisibleWindows(L"PivletBW", pid);
        if ((int)windows.size() < kShownWindows)
            return !shell.IsRunning();
        for (HWND h : windows)
            if (GetUpdateRect(h, NULL, FALSE))
                return false;
        return true;
    }, 180000);
    ASSERT_TRUE(shell.IsRunning());
    ASSERT_TRUE(up) << windows.size() << " of " << kShownWindows << " windows shown, or not all painted";
    EXPECT_EQ(kShownWindows, (int)windows.size());

    // The running instance answers: its frame comes up for a second start, which then ends.
    HWND hidden = FindProcessWindow(L"Corvana", pid);
    ASSERT_TRUE(hidden != NULL);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(hidden, WM_COMMAND, kShowMainWindow, 0, SMTO_NORMAL, 60000, &result));
    EXPECT_EQ(183u, ShellProcess::Run(L"", 120000));

    // It ends in order, every window's thread with it, and writes its list.
    EXPECT_EQ(0u, shell.Shutdown(120000));
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(m_pivletData + L"\\Pivlet.pvb", after));
    EXPECT_GT(after.size(), (size_t)kShownWindows * 40);
}

} // namespace
} // namespace shelltest
