#pragma once

#include <windows.h>

namespace tolmarch {
namespace trellin {

// Holds a critical section for one scope: whatever leaves the scope, a return or an exception,
// lets it go again, so that no thread can end still owning a page.
class CPageLock
{
public:
    explicit CPageLock(CRITICAL_SECTION& lock) : m_lock(lock) { ::EnterCriticalSection(&m_lock); }
    ~CPageLock() { ::LeaveCriticalSection(&m_lock); }
    CPageLock(const CPageLock&) = delete;
    CPageLock& operator=(const CPageLock&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};

} // namespace trellin
} // namespace tolmarch
