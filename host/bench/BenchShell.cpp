// Start-up time of Corvana.exe: from process creation until the hidden main window has been
// created (engine initialised, tray icon added), against the same time of a minimal program that
// creates one window. Median of several runs each.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace {

const int kRuns = 15;
const DWORD kTimeoutMs = 60000;

using bench::Median;
using bench::Now;
using bench::ProgramFolder;

HWND FindProcessWindow(const wchar_t* windowClass, DWORD processId)
{
    for (HWND hwnd = FindWindowW(windowClass, NULL); hwnd != NULL; hwnd = FindWindowExW(NULL, hwnd, windowClass, NULL)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == processId)
            return hwnd;
    }
    return NULL;
}

// Polls every millisecond until the condition holds; false after the time-out.
template <class F>
bool PollUntil(F condition)
{
    const double deadline = Now() + kTimeoutMs;
    while (!condition()) {
        if (Now() > deadline)
            return false;
        Sleep(1);
    }
    return true;
}

// Starts the program and returns the milliseconds until the creation of its window is complete;
// negative on failure. Both windows carry WS_VISIBLE, which CreateWindowEx applies only after
// WM_CREATE has returned: for the shell that is after the engine was initialised, the tray icon
// added, the plugin folder scanned, the frame created and the release check started.
double MeasureStart(const std::wstring& commandLine, const wchar_t* windowClass)
{
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    const double start = Now();
    if (!CreateProcessW(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return -1;
    const DWORD pid = pi.dwProcessId;
    HWND hwnd = NULL;
    const bool ok = PollUntil([&] {
        hwnd = FindProcessWindow(windowClass, pid);
        return hwnd != NULL && IsWindowVisible(hwnd);
    });
    const double elapsed = Now() - start;

    if (hwnd != NULL) {
        if (wcscmp(windowClass, L"Corvana") == 0)
            SendMessageTimeoutW(hwnd, 0xA002, 0, 0, SMTO_NORMAL, kTimeoutMs, NULL);
        else
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, kTimeoutMs) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok ? elapsed : -1;
}

} // namespace

int main()
{
    const std::wstring folder = ProgramFolder();
    const std::wstring shell = L"\"" + folder + L"Corvana.exe\"";
    const std::wstring minimal = L"\"" + folder + L"shell_minimal_window.exe\"";

    // A shell left over from elsewhere would turn every start into a second start.
    if (HWND running = FindWindowW(L"Corvana", NULL))
        SendMessageTimeoutW(running, 0xA002, 0, 0, SMTO_NORMAL, kTimeoutMs, NULL);

    // The three kinds of start take turns, so that a change in the machine's load falls on all of
    // them alike. The first round warms the prefix's caches and is not counted.
    std::vector<double> minimalTimes, backgroundTimes, shownTimes;
    for (int round = 0; round <= kRuns; ++round) {
        const double m = MeasureStart(minimal, L"CorvanaBenchMinimal");
        const double b = MeasureStart(shell + L" /background", L"Corvana");
        const double s = MeasureStart(shell, L"Corvana");
        if (m < 0 || b < 0 || s < 0) {
            std::printf("bench_shell: %s did not start\n", m < 0 ? "the minimal program" : "Corvana.exe");
            return 1;
        }
        if (round == 0)
            continue;
        minimalTimes.push_back(m);
        backgroundTimes.push_back(b);
        shownTimes.push_back(s);
    }
    const double minimalMedian = Median(minimalTimes);
    const double backgroundMedian = Median(backgroundTimes);
    const double shownMedian = Median(shownTimes);
    std::printf("bench_shell: process start until its window\'s creation is complete, median of %d runs\n", kRuns);
    std::printf("  minimal window program          %8.1f ms\n", minimalMedian);
    std::printf("  Corvana.exe /background         %8.1f ms   ratio %5.2f\n", backgroundMedian,
                backgroundMedian / minimalMedian);
    std::printf("  Corvana.exe (splash, frame)     %8.1f ms   ratio %5.2f\n", shownMedian, shownMedian / minimalMedian);
    std::printf("  aim: ratio at most 1.50\n");
    return 0;
}
