/*
 * Holds a process-wide override for the import limit; zero stands for no override, so Bytes
 * returns ShippedBytes.
 */
#include "OpmlImportCap.h"

#include <atomic>

namespace {

std::atomic<DWORD> g_cbTestImportCap(0);

} // namespace

const DWORD COpmlImportCap::ShippedBytes;

DWORD COpmlImportCap::Bytes()
{
    const DWORD cbCap = g_cbTestImportCap.load();
    return cbCap != 0 ? cbCap : ShippedBytes;
}

void COpmlImportCap::SetForTest(DWORD cbCap)
{
    g_cbTestImportCap.store(cbCap);
}
