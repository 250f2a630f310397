/*
 * Appends lines to a log file and tells callers which methods are to fail or hold, all steered by
 * environment variables. Each call reads its variable again, so a test can change the settings
 * while the library stays loaded. Logging reports no errors: without a path, or when the file
 * can't be opened, the line is dropped.
 */
#include "CallLog.h"
#include <string>
#include <vector>
#include "TestPluginConfig.h"
#include "TestPluginControl.h"

namespace {

std::wstring Variable(LPCWSTR name)
{
    std::vector<wchar_t> buffer(1024);
    DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    // On a short buffer the call returns the size needed including the terminator, otherwise the
    // length without it; hence >= here and the second size test below.
    if (length >= buffer.size())
    {
        buffer.resize(length + 1);
        length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    return length && length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

} // namespace

LPCWSTR InstanceTag()
{
    return TESTPLUGIN_TAG;
}

void LogCall(LPCWSTR text)
{
    const std::wstring path = Variable(testplugin::kLogVariable);
    if (path.empty())
        return;
    const std::string line = Utf8(std::wstring(InstanceTag()) + L" " + (text ? text : L"")) + "\n";
    // Both instances and other processes may append: open, append, close for every line.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        // Sharing for reading only keeps a second writer out while a line is written. The loser
        // sleeps 2 ms and tries again, up to 50 times.
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            Sleep(2);
            continue;
        }
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
        return;
    }
}

void LogOutgoing(LPCWSTR method, HRESULT hr)
{
    wchar_t text[128];
    wsprintfW(text, L"call:%s 0x%08X", method, static_cast<unsigned>(hr));
    LogCall(text);
}

namespace {

// Whether a list of methods in the variable names the method for this instance.
bool IsListed(LPCWSTR variable, LPCWSTR method)
{
    const std::wstring list = Variable(variable);
    const std::wstring own = std::wstring(InstanceTag()) + L"." + method;
    size_t start = 0;
    // The <= lets an empty last item through; start then becomes size + 1 and ends the loop.
    // "Reserved; GetTabInfo " yields "Reserved" and, once trimmed, "GetTabInfo".
    while (start <= list.size())
    {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos)
            end = list.size();
        std::wstring item = list.substr(start, end - start);
        while (!item.empty() && item.front() == L' ')
            item.erase(0, 1);
        while (!item.empty() && item.back() == L' ')
            item.pop_back();
        if (item == method || item == own)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool ShouldFail(LPCWSTR method)
{
    return IsListed(testplugin::kFailVariable, method);
}

bool ShouldHold(LPCWSTR method)
{
    return IsListed(testplugin::kHoldVariable, method);
}
