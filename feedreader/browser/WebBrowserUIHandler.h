// The document-host UI handler of the feed reader's web-browser controls: no context menu, a flat
// dialog-like page, the host's own drop target. Pages and lists derive their handlers from it.
#pragma once

#include <atlbase.h>
#include <atlhost.h>

#include "DocHostUIHandlerBase.h"

class CWebBrowserUIHandler : public CDocHostUIHandlerBase
{
public:
    // flat, no border, activated by a click on the client area only, themed
    enum { kHostInfoFlags = 0x40205 };

    CWebBrowserUIHandler() {}
    ~CWebBrowserUIHandler() override {}

    int SetOwner(HWND hWndOwner, UINT nID)
    {
        m_hWndOwner = hWndOwner;
        m_nID = nID;
        return 1;
    }
    HWND GetOwner() const { return m_hWndOwner; }
    UINT GetOwnerID() const { return m_nID; }

    // IDocHostUIHandlerDispatch
    STDMETHOD(ShowContextMenu)(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved, IDispatch* pdispReserved,
                               HRESULT* dwRetVal) override;
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
    STDMETHOD(GetDropTarget)(IUnknown* pDropTarget, IUnknown** ppDropTarget) override;

protected:
    HWND m_hWndOwner = NULL;
    UINT m_nID = 0;
};
