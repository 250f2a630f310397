#include "OpmlImportCap.h"

#include <atomic>

namespace {

std::atomic<DWORD> g_cbTestCap(0);

} // namespace

const DWORD COpmlImportCap::ShippedBytes;

DWORD COpmlImportCap::Bytes()
{
    const DWORD cbCap = g_cbTestCap.load();
    return cbCap != 0 ? cbCap : ShippedBytes;
}

void COpmlImportCap::SetForTest(DWORD cbCap)
{
    g_cbTestCap.store(cbCap);
}
