#pragma once

#include <windows.h>

namespace tolmarch {

// What earlier saves of a target left beside it: temporary files of saves that never completed (this
// process's that no save is writing, those of a process that has ended, and any older than a day),
// and complete copies that a newer target has made needless.
class CKeptFileLeftovers
{
public:
    // Removes them, never one another save is writing now, and none at all while the target
    // itself is missing.
    static void Remove(LPCWSTR pszPath);
};

} // namespace tolmarch
