/*
 * Builds paths beside the running executable, and runs a command line as a child process whose
 * exit code it hands back.
 */
#include "TestProgram.h"
#include "Patience.h"
#include <vector>

namespace testkit {

std::wstring BesideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the last separator, so the name can be appended directly.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

DWORD RunAndWait(const std::wstring& commandLine)
{
    STARTUPINFOW startup = { sizeof(startup) };
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets a modifiable, terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return static_cast<DWORD>(-1);
    WaitForSingleObject(process.hProcess, Patient(60000));
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

} // namespace testkit
