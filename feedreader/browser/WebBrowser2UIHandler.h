// The document-host UI handler of the browser tab pages: the browser's own context menu on web
// pages, none on local files (the generated item pages).
#pragma once

#include "WebBrowserUIHandler.h"

class CWebBrowser2UIHandler : public CWebBrowserUIHandler
{
public:
    // flat, no border, new windows through the host, flat scroll bars, form completion, in-place
    // navigation, IME reconversion, themed
    enum { kTabPageHostInfoFlags = 0x740A4 };

    ~CWebBrowser2UIHandler() override {}

    STDMETHOD(ShowContextMenu)(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved, IDispatch* pdispReserved,
                               HRESULT* dwRetVal) override;
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
};
