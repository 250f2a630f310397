#include "BrowserWndUIHandler.h"

CBrowserWndUIHandler::CBrowserWndUIHandler()
{
}

CBrowserWndUIHandler::~CBrowserWndUIHandler()
{
}

STDMETHODIMP_(ULONG) CBrowserWndUIHandler::Release()
{
    // The tab's own reference keeps the count above 0: the object goes with the tab, never here.
    const LONG c = ::InterlockedDecrement(&m_cRef);
    return c > 0 ? (ULONG)c : 0;
}

STDMETHODIMP CBrowserWndUIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    if (pdwFlags != NULL)
        *pdwFlags = HostFlags;
    return S_OK;
}
