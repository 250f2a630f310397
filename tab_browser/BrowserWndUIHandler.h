// The document host UI handler of a tab's web-browser control: the host flags the tabs want, and
// the control's own behaviour for everything else (context menu included).
#pragma once

#include <atlbase.h>
#include <atlhost.h>

#include "DocHostUIHandlerBase.h"

class CBrowserWndUIHandler : public CDocHostUIHandlerBase
{
public:
    // DOCHOSTUIFLAG_NO3DBORDER, OPENNEWWIN, ACTIVATE_CLIENTHIT_ONLY, ENABLE_FORMS_AUTOCOMPLETE,
    // ENABLE_INPLACE_NAVIGATION, IME_ENABLE_RECONVERSION, THEME.
    enum { HostFlags = 0x74224 };

    CBrowserWndUIHandler();
    ~CBrowserWndUIHandler() override;

    // IUnknown: counted, but the owning tab keeps its own reference for its whole life.
    STDMETHOD_(ULONG, Release)() override;

    // IDocHostUIHandlerDispatch
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
};
