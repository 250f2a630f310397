// The test program's module object: COM objects of the tests lock it, and its registry
// scripts come from the program's resources.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

class CPlatformTestModule : public CAtlExeModuleT<CPlatformTestModule>
{
public:
    static LPCOLESTR GetAppId() throw() { return L"{71D53CC1-3BA8-4FA7-A54C-1D98DF5CA340}"; }
};

extern CPlatformTestModule _AtlModule;
