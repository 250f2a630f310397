// The engine library's module object and its four exports.
#include <atlbase.h>
#include <atlcom.h>
#include "CorvanaEngine.h"

class CEngineModule : public CAtlDllModuleT<CEngineModule>
{
public:
    DECLARE_LIBID(LIBID_CorvanaEngine)
};

CEngineModule _AtlModule;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    return _AtlModule.DllMain(reason, reserved);
}

STDAPI DllCanUnloadNow()
{
    return _AtlModule.DllCanUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer()
{
    // Registers both classes and the type library, which plugins need to bind their event sinks.
    return _AtlModule.DllRegisterServer();
}

STDAPI DllUnregisterServer()
{
    return _AtlModule.DllUnregisterServer();
}
