#include "IncludeWalkCap.h"

#include <atomic>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

// Searches read the cap on their own threads.
std::atomic<size_t> g_nTestCap(0);

} // namespace

const int CIncludeWalkCap::ShippedIncludes;

size_t CIncludeWalkCap::Includes()
{
    const size_t nCap = g_nTestCap.load();
    return nCap != 0 ? nCap : (size_t)ShippedIncludes;
}

void CIncludeWalkCap::SetForTest(size_t nIncludes)
{
    g_nTestCap.store(nIncludes);
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
