// How many includes one walk over the keyword lists expands at most.
#pragma once

#include <windows.h>

namespace tolmarch {
namespace trellin {
namespace keyword {

class CIncludeWalkCap
{
public:
    // Every include may cost a document load, and a list may name lists that name further ones:
    // a walk (a search, a look at what is loaded, a load from the cache) stops expanding here.
    static const int ShippedIncludes = 256;

    // The cap in force: the shipped one unless a test lowered it. Every walk reads it here.
    static size_t Includes();

    // Test seam: a test program lowers the cap so that a walk past it stays short; 0 restores the
    // shipped cap. Set only while no search runs.
    static void SetForTest(size_t nIncludes);
};

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
