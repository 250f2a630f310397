// The feed reader's ActiveX host window: the platform host plus the script-error command target,
// so that no web-browser control of the plugin shows script-error dialogs.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>

#include "IScriptErrorCommandTargetImpl.h"

class ATL_NO_VTABLE CFeedReaderHostWindow : public CAxHostWindow,
                                            public IScriptErrorCommandTargetImpl<CFeedReaderHostWindow>
{
public:
    BEGIN_COM_MAP(CFeedReaderHostWindow)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY_CHAIN(CAxHostWindow)
    END_COM_MAP()
};

// Makes sure the module's hosts are of this class; every user of a host calls it once (it costs
// nothing and keeps the registration linked in from the library).
void UseFeedReaderHostWindow();
