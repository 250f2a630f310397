#include "LeftNotices.h"

#include "DialogAnswerer.h"
#include "MessagePump.h"
#include "WindowFinder.h"

#include <string>

namespace testkit {

namespace {

// The library's names for a notice still to come up and for the mark on an open box.
const wchar_t kNoticeClass[] = L"TolmarchNotice";
const wchar_t kBoxProperty[] = L"TolmarchNoticeBox";

size_t WaitingNotices()
{
    const DWORD thread = GetCurrentThreadId();
    size_t n = 0;
    HWND h = NULL;
    while ((h = FindWindowExW(HWND_MESSAGE, h, kNoticeClass, NULL)) != NULL) {
        if (GetWindowThreadProcessId(h, NULL) == thread)
            ++n;
    }
    return n;
}

std::string Narrow(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string bytes(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, NULL, NULL);
    return bytes;
}

bool IsNoticeBox(HWND box)
{
    return GetPropW(box, kBoxProperty) != NULL;
}

} // namespace

::testing::AssertionResult NoNoticeLeft()
{
    bool anyOpen = false;
    for (HWND box : FindTopLevelWindows(L"#32770", L"", GetCurrentThreadId()))
        anyOpen = anyOpen || IsNoticeBox(box);
    if (WaitingNotices() == 0 && !anyOpen)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult left = ::testing::AssertionFailure();
    left << "notices left at the test's end:";
    {
        // A notice's window goes once its box is answered: none waiting means every one has come up
        // and been answered. One that could not make its box comes up as a message box, without the
        // mark: every box that comes up now is answered.
        DialogAnswerer answerer([](HWND box, const DialogAnswerer::Box&) {
            return GetDlgItem(box, IDNO) != NULL ? IDNO : GetDlgItem(box, IDOK) != NULL ? IDOK : IDCANCEL;
        });
        if (!PumpUntil([] { return WaitingNotices() == 0; }, 10000))
            left << " (" << WaitingNotices() << " still waiting)";
        for (const DialogAnswerer::Box& box : answerer.Boxes())
            left << "\n  " << Narrow(box.caption + L": " + box.text);
    }
    return left;
}

} // namespace testkit
