// Entry point of Corvana.exe.
#include <windows.h>

#include "CorvanaModule.h"
#include "CrashFilter.h"

// The exception filter is set before Boot, so it is in place during start-up.
extern "C" int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int nShowCmd)
{
    ::SetUnhandledExceptionFilter(TopLevelExceptionFilter);
    return _AtlModule.Boot(nShowCmd);
}
