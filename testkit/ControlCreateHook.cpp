#include "ControlCreateHook.h"

namespace {

ATLAXCREATEHOOK volatile g_pfnHook = NULL;

} // namespace

// Found by name in the program's own export table by every control host of the process.
extern "C" __declspec(dllexport) ATLAXCREATEHOOK __cdecl AtlAxCurrentControlCreateHook()
{
    return g_pfnHook;
}

namespace testkit {

ATLAXCREATEHOOK SetControlCreateHook(ATLAXCREATEHOOK pfnHook)
{
    return reinterpret_cast<ATLAXCREATEHOOK>(::InterlockedExchangePointer(
        reinterpret_cast<void* volatile*>(const_cast<ATLAXCREATEHOOK*>(&g_pfnHook)), reinterpret_cast<void*>(pfnHook)));
}

} // namespace testkit
