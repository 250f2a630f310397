// Makes a folder together with every missing folder above it.
#pragma once

#include <windows.h>

namespace tolmarch {
namespace trellin {

// TRUE when the folder exists afterwards (made now, or there already as a folder); FALSE when a
// folder on the way cannot be made or the path runs out of backslashes.
BOOL CreateDirectoryTree(LPCWSTR pszPath);

} // namespace trellin
} // namespace tolmarch
