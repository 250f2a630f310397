// Lowers the item stores' cap while it lives, for writers and loaders alike, so that a store at the
// cap stays small; the shipped cap is back once it goes.
#pragma once

#include "ItemStoreCap.h"

class LoweredStoreCap
{
public:
    explicit LoweredStoreCap(DWORD cbCap) { CItemStoreCap::SetForTest(cbCap); }
    ~LoweredStoreCap() { CItemStoreCap::SetForTest(0); }
    LoweredStoreCap(const LoweredStoreCap&) = delete;
    LoweredStoreCap& operator=(const LoweredStoreCap&) = delete;
};
