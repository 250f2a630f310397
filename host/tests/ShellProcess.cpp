/*
 * Starts a program from the folder of the running test executable, finds its window, reads its
 * output and ends it, for tests that drive the real process. A start stores the process handle and
 * ids, and the later waits and searches work from these. Waiting for readiness also stores the
 * window that an orderly shutdown sends its message to, so it belongs between start and shutdown.
 * STILL_ACTIVE stands for "no exit code" throughout: not started, or not ended in time.
 */
#include "ShellProcess.h"

#include <vector>

#include "MessagePump.h"

namespace shelltest {

std::wstring BinPath(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

HWND FindShellWindow()
{
    return FindWindowW(L"Corvana", nullptr);
}

// Matches hidden windows too, and passes over windows of the same class that belong to another
// process.
HWND FindProcessWindow(const wchar_t* className, DWORD processId)
{
    for (HWND h = FindWindowExW(nullptr, nullptr, className, nullptr); h != nullptr;
         h = FindWindowExW(nullptr, h, className, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == processId)
            return h;
    }
    return nullptr;
}

ShellProcess::~ShellProcess()
{
    // Must come before the handles are closed, since both the check and the shutdown use the
    // process handle.
    if (IsRunning())
        Shutdown(15000);
    if (m_process)
        CloseHandle(m_process);
    if (m_errorRead)
        CloseHandle(m_errorRead);
}

namespace {

std::vector<wchar_t> CommandLine(const std::wstring& arguments, const wchar_t* program)
{
    std::wstring line = L"\"" + BinPath(program) + L"\"";
    if (!arguments.empty())
        line += L" " + arguments;
    // CreateProcessW may write into its command line, so it gets a terminated buffer of its own
    // instead of the string's data.
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    return buffer;
}

} // namespace

bool ShellProcess::Start(const std::wstring& arguments, const wchar_t* program)
{
    std::vector<wchar_t> buffer = CommandLine(arguments, program);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_processId = pi.dwProcessId;
    m_threadId = pi.dwThreadId;
    return true;
}

bool ShellProcess::StartWithErrorOutput(const std::wstring& arguments)
{
    // Only the pipe's writing end goes to the program.
    SECURITY_ATTRIBUTES sa = { sizeof(sa), nullptr, TRUE };
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0))
        return false;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    std::vector<wchar_t> buffer = CommandLine(arguments, L"Corvana.exe");
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi = {};
    const bool started =
        CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != FALSE;
    // The program holds its own inherited copy. With this one left open, the pipe would never
    // report its end after the program exits.
    CloseHandle(write);
    if (!started) {
        CloseHandle(read);
        return false;
    }
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_processId = pi.dwProcessId;
    m_threadId = pi.dwThreadId;
    m_errorRead = read;
    return true;
}

std::string ShellProcess::ErrorOutput()
{
    // Only what has arrived: the program keeps the pipe open for as long as it runs.
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking. With 1300 bytes waiting, the passes read 512,
    // 512 and 276; the text adds up over calls, so each call returns everything since the start.
    while (m_errorRead && PeekNamedPipe(m_errorRead, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char chunk[512];
        DWORD read = 0;
        if (!ReadFile(m_errorRead, chunk, available < sizeof(chunk) ? available : sizeof(chunk), &read, nullptr) ||
            read == 0)
            break;
        m_errorOutput.append(chunk, read);
    }
    return m_errorOutput;
}

HWND ShellProcess::WaitForReady(DWORD timeoutMs)
{
    if (!m_process)
        return nullptr;
    const DWORD start = GetTickCount();
    testkit::PumpUntil([&] {
        m_window = FindProcessWindow(L"Corvana", m_processId);
        // A program that exits early ends the wait at once instead of using up the timeout.
        return m_window != nullptr || !IsRunning();
    }, timeoutMs);
    if (!m_window)
        return nullptr;
    const DWORD spent = GetTickCount() - start;
    // Gets only what the search left over: 4000 ms spent of 15000 leaves 11000. The test against
    // timeoutMs keeps the unsigned difference from wrapping. The window is returned even if the
    // program isn't idle by then.
    WaitForInputIdle(m_process, spent < timeoutMs ? timeoutMs - spent : 0);
    return m_window;
}

bool ShellProcess::IsRunning() const
{
    return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

DWORD ShellProcess::WaitForExit(DWORD timeoutMs)
{
    if (!m_process)
        return STILL_ACTIVE;
    testkit::PumpUntil([&] { return !IsRunning(); }, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(m_process, &code);
    return code;
}

DWORD ShellProcess::Shutdown(DWORD timeoutMs)
{
    if (!IsRunning())
        return WaitForExit(0);
    if (m_window && IsWindow(m_window)) {
        DWORD_PTR result = 0;
        // The timeout keeps a hung program from blocking the test here; the wait for the exit then
        // gets the full timeoutMs again.
        SendMessageTimeoutW(m_window, 0xA002, 0, 0, SMTO_NORMAL, timeoutMs, &result);
    }
    const DWORD code = WaitForExit(timeoutMs);
    // The code was read before the forced end, so the caller gets STILL_ACTIVE, not the 1 passed
    // to TerminateProcess, and can tell it from an orderly exit.
    if (code == STILL_ACTIVE) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 5000);
    }
    return code;
}

DWORD ShellProcess::Run(const std::wstring& arguments, DWORD timeoutMs)
{
    ShellProcess process;
    if (!process.Start(arguments))
        return STILL_ACTIVE;
    const DWORD code = process.WaitForExit(timeoutMs);
    if (code == STILL_ACTIVE) {
        TerminateProcess(process.m_process, 1);
        WaitForSingleObject(process.m_process, 5000);
    }
    return code;
}

} // namespace shelltest
