#pragma once
// File version of a module, as PluginInfo carries it: major, minor, build and
// revision from the high and low words of the two file-version DWORDs.
#include <windows.h>

// From the version resource of a loaded module (also one loaded as a data file).
// All four are zero, and the result false, when the module has no version resource.
bool ReadModuleFileVersion(HMODULE module, WORD version[4]);

// The same for a file on disk.
bool ReadFileVersion(LPCWSTR path, WORD version[4]);
