// The plugin library's module object, and its language resources.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include "Dunsmere.h"
#include "resource.h"

class CDunsmereModule : public CAtlDllModuleT<CDunsmereModule>
{
public:
    DECLARE_LIBID(LIBID_Dunsmere)
    DECLARE_REGISTRY_APPID_RESOURCEID(IDR_DUNSMERE, "{8B1AAD78-731A-477F-9B84-2F395AD44C4C}")
};

extern CDunsmereModule _AtlModule;

// Makes "<language>-<country>.dll" beside the module, of the locale's ISO 639 and ISO 3166 names,
// the resource module; the module itself when there is none. A replaced language library is freed.
void LoadLanguageResourceDll(LCID lcid);
