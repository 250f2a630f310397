// The floating windows' ActiveX host: the platform host plus the script-error command target, so
// that no page in a floating window raises a script-error dialog.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>

#include "IScriptErrorCommandTargetImpl.h"

class ATL_NO_VTABLE CPivletHostWindow : public CAxHostWindow,
                                        public IScriptErrorCommandTargetImpl<CPivletHostWindow>
{
public:
    BEGIN_COM_MAP(CPivletHostWindow)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY_CHAIN(CAxHostWindow)
    END_COM_MAP()
};
