// Corvana.exe run as a separate process, the way a user starts it.
#pragma once

#include <windows.h>

#include <string>

namespace shelltest {

// A file in the folder of the test program, where every program and library of the build lies.
std::wstring BinPath(const wchar_t* name);

class ShellProcess
{
public:
    ShellProcess() = default;
    ~ShellProcess();
    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;

    // Starts Corvana.exe (or another program of the build folder) with the arguments (after the
    // program path).
    bool Start(const std::wstring& arguments, const wchar_t* program = L"Corvana.exe");
    // Starts Corvana.exe with its error output going to a pipe that ErrorOutput reads.
    bool StartWithErrorOutput(const std::wstring& arguments);
    // What the program wrote to its error output so far (only after StartWithErrorOutput).
    std::string ErrorOutput();
    // Waits until the program waits for input and its hidden window exists; NULL on time-out.
    HWND WaitForReady(DWORD timeoutMs = 30000);
    // Waits for the end; returns the exit code, or STILL_ACTIVE on time-out.
    DWORD WaitForExit(DWORD timeoutMs = 30000);
    bool IsRunning() const;
    // Ends the program the orderly way (its shutdown message), forcing it after the time-out.
    DWORD Shutdown(DWORD timeoutMs = 30000);

    HANDLE Process() const { return m_process; }
    DWORD ProcessId() const { return m_processId; }
    DWORD ThreadId() const { return m_threadId; }
    HWND Window() const { return m_window; }

    // Starts Corvana.exe and waits for its exit code (STILL_ACTIVE when it did not end in time).
    static DWORD Run(const std::wstring& arguments, DWORD timeoutMs = 30000);

private:
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
    HANDLE m_errorRead = nullptr;
    std::string m_errorOutput;
};

// The shell's hidden window of any running instance, or NULL.
HWND FindShellWindow();

// The first top-level window of the class that belongs to the process, or NULL. Cheap enough to be
// asked at every turn of a wait: only windows of that class are looked at.
HWND FindProcessWindow(const wchar_t* className, DWORD processId);

} // namespace shelltest
