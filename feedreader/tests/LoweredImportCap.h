// Lowers the cap of an imported subscription list while it lives, so that a list at the cap stays
// small; the shipped cap is back once it goes.
#pragma once

#include "OpmlImportCap.h"

class LoweredImportCap
{
public:
    explicit LoweredImportCap(DWORD cbCap) { COpmlImportCap::SetForTest(cbCap); }
    ~LoweredImportCap() { COpmlImportCap::SetForTest(0); }
    LoweredImportCap(const LoweredImportCap&) = delete;
    LoweredImportCap& operator=(const LoweredImportCap&) = delete;
};
