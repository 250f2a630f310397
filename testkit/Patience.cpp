/*
 * Multiplies wait bounds by a factor read from the environment, once for the process, and leaves
 * an infinite bound as it is.
 */
#include "Patience.h"

#include <cwchar>

namespace testkit {

namespace {

DWORD Factor()
{
    static const DWORD factor = [] {
        wchar_t text[16] = L"";
        const DWORD n = GetEnvironmentVariableW(L"CORVANA_TEST_PATIENCE", text, 16);
        if (n == 0 || n >= 16)
            return 1ul;
        const unsigned long value = wcstoul(text, nullptr, 10);
        return value >= 1 && value <= 100 ? value : 1ul;
    }();
    return factor;
}

} // namespace

DWORD Patient(DWORD timeoutMs)
{
    if (timeoutMs == INFINITE)
        return INFINITE;
    const unsigned long long stretched = static_cast<unsigned long long>(timeoutMs) * Factor();
    // Capped one below INFINITE: a finite bound, however far stretched, must not become an endless
    // wait.
    return stretched >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(stretched);
}

} // namespace testkit
