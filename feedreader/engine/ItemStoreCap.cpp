#include "ItemStoreCap.h"

#include <atomic>

namespace {

// Workers read the cap on their own threads.
std::atomic<DWORD> g_cbTestCap(0);

} // namespace

const DWORD CItemStoreCap::ShippedBytes;

DWORD CItemStoreCap::Bytes()
{
    const DWORD cbCap = g_cbTestCap.load();
    return cbCap != 0 ? cbCap : ShippedBytes;
}

void CItemStoreCap::SetForTest(DWORD cbCap)
{
    g_cbTestCap.store(cbCap);
}
