// Pivlet.dll's module object and the state every part of the plugin shares: the language
// resources, the record sizes of this Windows, and the flags the browser windows read on their own
// threads without going through COM.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include "PivletTypeLib.h"
#include "resource.h"

class CPivletModule : public CAtlDllModuleT<CPivletModule>
{
public:
    DECLARE_LIBID(LIBID_Pivlet)
    DECLARE_REGISTRY_APPID_RESOURCEID(IDR_PIVLET, "{E4696EAF-AC00-47FD-8868-768D373329BA}")
};

extern CPivletModule _AtlModule;

#include "LanguageResourceDll.h"

// OPENFILENAME and MENUITEMINFO sizes that this Windows understands.
UINT GetOpenFileNameSize();
UINT GetMenuItemInfoSize();

// The plugin-wide transparent mode, read by the windows on their own threads.
BOOL GetBrowserThroughFlag();
void SetBrowserThroughFlag(BOOL fThrough);

#include "PropertyDialogCount.h"

// The largest number of windows the plugin admits: every window runs on a thread of its own, with
// its own web-browser control, in a 32-bit process. Adding, clips and loading a chosen list stop
// there; a list the user chooses brings no more (kMaxBrowserListWindows is the same count).
const ULONG kBrowserWindowLimit = 256;
