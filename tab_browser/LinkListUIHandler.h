// The document host UI handler of the link list's hidden page browser: a page loaded only to take
// its title, text and picture is shown like a dialog, without border or scroll bars, so that the
// picture holds the page alone.
#pragma once

#include "BrowserUIHandler.h"

class CLinkListUIHandler : public CBrowserUIHandler
{
public:
    // DOCHOSTUIFLAG_DIALOG, NO3DBORDER, SCROLL_NO, ACTIVATE_CLIENTHIT_ONLY, ENABLE_FORMS_AUTOCOMPLETE,
    // ENABLE_INPLACE_NAVIGATION, IME_ENABLE_RECONVERSION, THEME.
    static const DWORD kLinkListHostFlags = 0x7420D;

    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
};
