/*
 * Answers the questions a browser control puts to its host. A context-menu request is stored as a
 * point and then sent to the owner window as a WM_NOTIFY, while host flags are constant and a drop
 * target is handed back as it came. SetNotifyWindow has to be called first, because without an
 * owner the menu request is only recorded.
 */
#include "BrowserUIHandler.h"

CBrowserUIHandler::CBrowserUIHandler()
    : m_hwndOwner(NULL)
    , m_idFrom(0)
    , m_xMenu(0)
    , m_yMenu(0)
{
}

CBrowserUIHandler::~CBrowserUIHandler()
{
}

STDMETHODIMP CBrowserUIHandler::ShowContextMenu(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved,
                                                IDispatch* pdispReserved, HRESULT* dwRetVal)
{
    // Stays NULL when the command target offers no IOleWindow or its GetWindow fails, so the owner
    // must expect a header without a sender window.
    HWND hwndFrom = NULL;
    if (pcmdtReserved != NULL) {
        IOleWindow* pWindow = NULL;
        if (SUCCEEDED(pcmdtReserved->QueryInterface(IID_IOleWindow, (void**)&pWindow)) && pWindow != NULL) {
            if (FAILED(pWindow->GetWindow(&hwndFrom)))
                hwndFrom = NULL;
            pWindow->Release();
        }
    }
    m_xMenu = (LONG)x;
    m_yMenu = (LONG)y;
    // Without an owner the host's own default decides about the browser's menu.
    if (m_hwndOwner == NULL)
        return S_OK;
    // Filled in before the send, which does not return until the owner has dealt with its menu.
    if (dwRetVal != NULL)
        *dwRetVal = S_OK;
    NMSHOWCONTEXTMENU nm;
    nm.hdr.hwndFrom = hwndFrom;
    nm.hdr.idFrom = m_idFrom;
    nm.hdr.code = UHN_SHOWCONTEXTMENU;
    nm.dwID = dwID;
    nm.x = x;
    nm.y = y;
    nm.pcmdtReserved = pcmdtReserved;
    nm.pdispReserved = pdispReserved;
    ::SendMessageW(m_hwndOwner, WM_NOTIFY, (WPARAM)m_idFrom, (LPARAM)&nm);
    return S_OK;
}

STDMETHODIMP CBrowserUIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    if (pdwFlags != NULL)
        *pdwFlags = kHostFlags;
    return S_OK;
}

STDMETHODIMP CBrowserUIHandler::GetDropTarget(IUnknown* pDropTarget, IUnknown** ppDropTarget)
{
    // The browser keeps its own drop handling.
    if (pDropTarget == NULL)
        return E_NOTIMPL;
    return pDropTarget->QueryInterface(IID_IDropTarget, (void**)ppDropTarget);
}

BOOL CBrowserUIHandler::SetNotifyWindow(HWND hwndOwner, UINT idFrom)
{
    m_hwndOwner = hwndOwner;
    m_idFrom = idFrom;
    return TRUE;
}

void CBrowserUIHandler::GetContextMenuPoint(POINT* ppt) const
{
    if (ppt != NULL) {
        ppt->x = m_xMenu;
        ppt->y = m_yMenu;
    }
}
