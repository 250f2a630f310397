#include "WebBrowserUIHandler.h"

// The value written tells the host that the menu is handled: none is shown.
STDMETHODIMP CWebBrowserUIHandler::ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* dwRetVal)
{
    if (dwRetVal != NULL) *dwRetVal = S_OK;
    return S_OK;
}

STDMETHODIMP CWebBrowserUIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    if (pdwFlags != NULL) *pdwFlags = kHostInfoFlags;
    return S_OK;
}

STDMETHODIMP CWebBrowserUIHandler::GetDropTarget(IUnknown* pDropTarget, IUnknown** ppDropTarget)
{
    if (pDropTarget == NULL || ppDropTarget == NULL) return E_POINTER;
    return pDropTarget->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(ppDropTarget));
}
