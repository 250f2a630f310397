// The largest subscription list the site tree imports, in bytes.
#pragma once

#include <windows.h>

class COpmlImportCap
{
public:
    // A file from elsewhere: no subscription list comes near the size of a feed body, so a larger
    // file is not read at all.
    static const DWORD ShippedBytes = 16 * 1024 * 1024;

    // The cap in force: the shipped one unless a test lowered it.
    static DWORD Bytes();

    // Test seam: a test program lowers the cap so that a list at it stays small; 0 restores the
    // shipped cap. Set only while no import runs.
    static void SetForTest(DWORD cbCap);
};
