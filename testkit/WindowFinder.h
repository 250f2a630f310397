#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace testkit {

// Top-level windows of a class and/or caption (an empty text matches any), optionally only those
// of one thread or process (0 = any).
std::vector<HWND> FindTopLevelWindows(const std::wstring& className, const std::wstring& caption,
                                      DWORD threadId = 0, DWORD processId = 0);

// The first such window, waiting for it up to the time-out while pumping this thread's messages.
HWND WaitForWindow(const std::wstring& className, const std::wstring& caption, DWORD timeoutMs = 5000,
                   DWORD processId = 0);

// Child windows (any depth) of a class; empty class matches any.
std::vector<HWND> FindChildWindows(HWND parent, const std::wstring& className);

// Every window under the given one, a line each: its depth, class, identifier and own visible
// style. Two trees made the same way compare equal.
std::vector<std::wstring> WindowTree(HWND window);

std::wstring WindowText(HWND hwnd);
std::wstring WindowClass(HWND hwnd);

} // namespace testkit
