#pragma once
// The test plugin's call log and its chosen failures (see TestPluginControl.h).
#include <windows.h>

// Appends "<tag> <text>" to the log file, when there is one.
void LogCall(LPCWSTR text);
// Logs "<tag> call:<method> 0x<hr>" for a call the plugin made itself.
void LogOutgoing(LPCWSTR method, HRESULT hr);
// Whether the method is listed to fail for this instance.
bool ShouldFail(LPCWSTR method);
// Whether the method is listed to hold (serve messages until the test lets it go).
bool ShouldHold(LPCWSTR method);
// "A" or "B".
LPCWSTR InstanceTag();
