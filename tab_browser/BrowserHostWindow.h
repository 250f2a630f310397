// The tab browser's ActiveX host window: the platform host plus the script-error command target,
// so that no web-browser control of the plugin shows script-error dialogs.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>

#include "IScriptErrorCommandTargetImpl.h"

class ATL_NO_VTABLE CBrowserHostWindow : public CAxHostWindow,
                                         public IScriptErrorCommandTargetImpl<CBrowserHostWindow>
{
public:
    BEGIN_COM_MAP(CBrowserHostWindow)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY_CHAIN(CAxHostWindow)
    END_COM_MAP()
};
