// The history viewer's document host UI handler: the browser windows' handler with scroll bars.
#pragma once

#include "BrowserUIHandler.h"

class CHistoryUIHandler : public CBrowserUIHandler
{
public:
    // The browser windows' flags without DOCHOSTUIFLAG_SCROLL_NO.
    static const DWORD kViewerHostFlags = 0x74225;

    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
};
