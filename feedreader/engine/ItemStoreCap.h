// The largest item store the feed reader writes or reads, in bytes.
#pragma once

#include <windows.h>

class CItemStoreCap
{
public:
    // The 32-bit process holds a store several times over while it is merged and written (its
    // bytes, its document, the stored and merged items). The loader refuses a larger file, so every
    // writer of a store measures the very bytes it is about to write against the same value.
    static const DWORD ShippedBytes = 32 * 1024 * 1024;

    // The cap in force: the shipped one unless a test lowered it. The writers and the loaders both
    // read it here, so what is written at the cap is read back.
    static DWORD Bytes();

    // Test seam: a test program lowers the cap so that a store at it stays small; 0 restores the
    // shipped cap. Set only while no worker runs.
    static void SetForTest(DWORD cbCap);
};
