#pragma once
// What a test needs to drive the test plugin: its two instances (testplugin.dll
// and testplugin2.dll, each with its own CLSID), the environment variables that
// name the call log and the calls to fail, and a reader for the log.
//
// Call log: when CORVANA_TESTPLUGIN_LOG names a file, each instance appends one
// UTF-8 line per call it receives: "<tag> <Method>[ <details>]", tag "A" or "B".
// Calls the plugin makes itself are logged as "<tag> call:<Method> 0x<hr>".
//
// Failures: CORVANA_TESTPLUGIN_FAIL lists methods separated by ';', each either
// "<Method>" (both instances) or "<tag>.<Method>". A listed method is still logged
// and then returns E_FAIL without doing its work. "RegisterPlugin" makes
// DllRegisterServer leave out the engine's registrar (the library registers its
// class only, as a library that is merely copied into the plugin folder would);
// "UnregisterPlugin" makes DllUnregisterServer's call to the engine fail (as when the
// engine is not registered);
// "ICorvanaTabFrame" makes QueryInterface refuse that interface (a plugin without a tab).
//
// Hold: CORVANA_TESTPLUGIN_HOLD lists methods the same way ("CreateTabWindow", "DestroyTabWindow",
// "Uninitialize", "A.Uninitialize"). A listed method logs "<tag> <Method> holding", then serves the thread's
// messages (as a plugin's stop that waits for its workers does) until the manual-reset event
// named kHoldReleaseEvent, made by the test, is set; then it logs "<tag> <Method> released" and does
// its work. Without that event there is no hold. A quit taken meanwhile is posted again afterwards.
//
// Crash: the plugin command "fault,<anything>" starts a thread of the plugin library that writes
// through a NULL pointer (an access violation whose address lies in the plugin's module).
#include <windows.h>
#include <fstream>
#include <string>
#include <vector>

namespace testplugin {

// {20092BC0-8468-4D94-A4A0-2635963C85E6}
inline const CLSID kClsidA = { 0x20092BC0, 0x8468, 0x4D94, { 0xA4, 0xA0, 0x26, 0x35, 0x96, 0x3C, 0x85, 0xE6 } };
// {5603203A-1B63-4CCC-85DE-EC028506B967}
inline const CLSID kClsidB = { 0x5603203A, 0x1B63, 0x4CCC, { 0x85, 0xDE, 0xEC, 0x02, 0x85, 0x06, 0xB9, 0x67 } };

constexpr wchar_t kLogVariable[] = L"CORVANA_TESTPLUGIN_LOG";
constexpr wchar_t kFailVariable[] = L"CORVANA_TESTPLUGIN_FAIL";
constexpr wchar_t kHoldVariable[] = L"CORVANA_TESTPLUGIN_HOLD";
constexpr wchar_t kHoldReleaseEvent[] = L"CorvanaTestPluginHoldRelease";

constexpr wchar_t kModuleA[] = L"testplugin.dll";
constexpr wchar_t kModuleB[] = L"testplugin2.dll";
constexpr wchar_t kNameA[] = L"Test Plugin A";
constexpr wchar_t kNameB[] = L"Test Plugin B";
constexpr wchar_t kDescriptionA[] = L"Test plugin A for the shell's tests";
constexpr wchar_t kDescriptionB[] = L"Test plugin B for the shell's tests";

// The constant second version every instance reports in PluginInfo.
constexpr WORD kPluginVersion[4] = { 1, 2, 3, 4 };
// Command identifier of the only item of the tray sub-menu and of the tab menu.
constexpr UINT kNotifyCommand = 0x7100;
constexpr UINT kTabMenuCommand = 0x7200;

// The lines of the call log; empty when there is none.
inline std::vector<std::string> ReadLog(const std::wstring& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace testplugin
