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

DEFINE_DLL_MODULE_EXPORTS(_AtlModule)

// Registration covers both classes and the type library, which plugins need to bind their event sinks.
DEFINE_DLL_REGISTRATION_EXPORTS(_AtlModule)
