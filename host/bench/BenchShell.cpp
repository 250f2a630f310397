// Start-up time of Corvana.exe: from process creation until the hidden main window has been
// created (engine initialised, tray icon added) and the program waits for input, against the
// same time of a minimal program that creates one window. Median of several runs each.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kRuns = 9;
const DWORD kTimeoutMs = 60000;

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

double Now()
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Starts the program and returns the milliseconds until it waits for input; negative on failure.
// The window of the given class is then closed by `close`, and the process awaited.
double MeasureStart(const std::wstring& commandLine, const wchar_t* windowClass, bool shellShutdown)
{
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    const double start = Now();
    if (!CreateProcessW(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return -1;
    const DWORD idle = WaitForInputIdle(pi.hProcess, kTimeoutMs);
    const double elapsed = Now() - start;

    HWND hwnd = FindWindowW(windowClass, NULL);
    if (idle != 0 || hwnd == NULL) {
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return -1;
    }
    if (shellShutdown)
        SendMessageTimeoutW(hwnd, 0xA002, 0, 0, SMTO_NORMAL, kTimeoutMs, NULL);
    else
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, kTimeoutMs) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool Series(const std::wstring& commandLine, const wchar_t* windowClass, bool shell, std::vector<double>& times)
{
    // One run first to warm the caches of the prefix, not counted.
    if (MeasureStart(commandLine, windowClass, shell) < 0)
        return false;
    for (int i = 0; i < kRuns; ++i) {
        const double t = MeasureStart(commandLine, windowClass, shell);
        if (t < 0)
            return false;
        times.push_back(t);
    }
    return true;
}

} // namespace

int wmain()
{
    const std::wstring folder = ProgramFolder();
    const std::wstring shell = L"\"" + folder + L"Corvana.exe\"";
    const std::wstring minimal = L"\"" + folder + L"shell_minimal_window.exe\"";

    // A shell left over from elsewhere would turn every start into a second start.
    if (HWND running = FindWindowW(L"Corvana", NULL))
        SendMessageTimeoutW(running, 0xA002, 0, 0, SMTO_NORMAL, kTimeoutMs, NULL);

    std::vector<double> shellTimes;
    std::vector<double> minimalTimes;
    if (!Series(minimal, L"CorvanaBenchMinimal", false, minimalTimes)) {
        std::printf("bench_shell: the minimal program did not start\n");
        return 1;
    }
    if (!Series(shell, L"Corvana", true, shellTimes)) {
        std::printf("bench_shell: Corvana.exe did not start\n");
        return 1;
    }
    const double shellMedian = Median(shellTimes);
    const double minimalMedian = Median(minimalTimes);
    std::printf("bench_shell: start to hidden window ready, median of %d runs\n", kRuns);
    std::printf("  Corvana.exe          %8.1f ms\n", shellMedian);
    std::printf("  minimal window       %8.1f ms\n", minimalMedian);
    std::printf("  ratio                %8.2f (aim: at most 1.50)\n", shellMedian / minimalMedian);
    return 0;
}
