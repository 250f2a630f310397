// The document host UI handler of the floating and tab browsers' controls: fixed host flags for
// every page, and the browser's context-menu request turned into a notification to the owner, so
// that the owner shows its own menu.
#pragma once

#include <atlbase.h>
#include <atlhost.h>

#include "DocHostUIHandlerBase.h"

// WM_NOTIFY code of the context-menu request; lParam points to an NMSHOWCONTEXTMENU.
const UINT UHN_SHOWCONTEXTMENU = 1;

// Valid only while the notification is sent.
struct NMSHOWCONTEXTMENU
{
    NMHDR hdr;
    DWORD dwID;                 // the browser's CONTEXT_MENU_* kind
    DWORD x;                    // screen point of the request
    DWORD y;
    IUnknown* pcmdtReserved;    // the browser's command target, not referenced
    IDispatch* pdispReserved;   // the object under the mouse, not referenced
};

class CBrowserUIHandler : public CDocHostUIHandlerBase
{
public:
    CBrowserUIHandler();
    ~CBrowserUIHandler() override;

    // IDocHostUIHandlerDispatch
    STDMETHOD(ShowContextMenu)(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved, IDispatch* pdispReserved,
                               HRESULT* dwRetVal) override;
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override;
    STDMETHOD(GetDropTarget)(IUnknown* pDropTarget, IUnknown** ppDropTarget) override;

    // Where the notifications go, and the idFrom they carry.
    BOOL SetNotifyWindow(HWND hwndOwner, UINT idFrom);
    // The screen point of the last context-menu request.
    void GetContextMenuPoint(POINT* ppt) const;

    // No text selection by default, no 3-D border, no scroll bars, links as new windows, activation
    // by client clicks only, form auto-complete, in-place navigation, IME reconversion, themes.
    static const DWORD kHostFlags = 0x7422D;

private:
    HWND m_hwndOwner;
    UINT m_idFrom;
    LONG m_xMenu;
    LONG m_yMenu;
};
