#pragma once
// Building and reading the PluginCommandRecord that a second start of the shell
// hands to the running one with WM_COPYDATA.
#include <string>
#include <vector>
#include "CorvanaContract.h"

// The record for a plugin and a command text: zero-filled, UTF-16, text at offset
// 24 with its NUL. The vector's size is the cbData to send (2 * n + 26 bytes).
std::vector<BYTE> BuildPluginCommandRecord(REFCLSID clsid, LPCWSTR text);

// Reads a record received from another process. It is accepted only when the
// 24-byte head, and the text with its terminating NUL at the given offset, lie
// wholly inside the size bytes; text in the ANSI code page is converted with the
// calling thread's code page. Returns false, leaving the outputs empty, otherwise.
bool ReadPluginCommandRecord(const void* data, DWORD size, CLSID& clsid, std::wstring& text);
