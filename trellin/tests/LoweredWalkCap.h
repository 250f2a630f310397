// Lowers the cap on the includes one walk over the keyword lists expands while it lives, so that
// a walk past the cap stays short; the shipped cap is back once it goes.
#pragma once

#include <keyword/IncludeWalkCap.h>

class LoweredWalkCap
{
public:
    explicit LoweredWalkCap(size_t nIncludes) { tolmarch::trellin::keyword::CIncludeWalkCap::SetForTest(nIncludes); }
    ~LoweredWalkCap() { tolmarch::trellin::keyword::CIncludeWalkCap::SetForTest(0); }
    LoweredWalkCap(const LoweredWalkCap&) = delete;
    LoweredWalkCap& operator=(const LoweredWalkCap&) = delete;
};
