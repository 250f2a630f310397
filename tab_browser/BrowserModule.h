// Browser.dll's module object and the state every part of the tab browser shares: the language
// resources and the menu record size of this Windows.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include "BrowserTypeLib.h"
#include "resource.h"

class CBrowserModule : public CAtlDllModuleT<CBrowserModule>
{
public:
    DECLARE_LIBID(LIBID_Browser)
    DECLARE_REGISTRY_APPID_RESOURCEID(IDR_BROWSER, "{880FD03F-2E39-4A1B-825B-228A8B5720FA}")

    // The module's own start: the language library of the thread's locale and the record sizes.
    BOOL DllMain(DWORD dwReason, LPVOID lpReserved);
};

extern CBrowserModule _AtlModule;

#include "LanguageResourceDll.h"

// The MENUITEMINFO size that every menu call of the module passes: 44 before Windows 2000, else 48.
UINT GetMenuItemInfoSize();
