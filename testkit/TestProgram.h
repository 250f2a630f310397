#pragma once
#include <windows.h>
#include <string>

namespace testkit {

// Full path of a file beside the test program (the build puts every binary in one folder).
std::wstring BesideProgram(const wchar_t* name);

// Runs a program, waits up to a minute for it and returns its exit code (-1 when it did not start).
DWORD RunAndWait(const std::wstring& commandLine);

} // namespace testkit
