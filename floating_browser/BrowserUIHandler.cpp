#include "BrowserUIHandler.h"

CBrowserUIHandler::CBrowserUIHandler()
    : m_cRef(1)
    , m_hwndOwner(NULL)
    , m_idFrom(0)
    , m_xMenu(0)
    , m_yMenu(0)
{
}

CBrowserUIHandler::~CBrowserUIHandler()
{
}

STDMETHODIMP CBrowserUIHandler::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, IID_IDocHostUIHandlerDispatch))
        return E_NOINTERFACE;
    *ppv = static_cast<IDocHostUIHandlerDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CBrowserUIHandler::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CBrowserUIHandler::Release()
{
    const LONG n = ::InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

STDMETHODIMP CBrowserUIHandler::GetTypeInfoCount(UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::ShowContextMenu(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved,
                                                IDispatch* pdispReserved, HRESULT* dwRetVal)
{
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

STDMETHODIMP CBrowserUIHandler::ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::HideUI()
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::UpdateUI()
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::EnableModeless(VARIANT_BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::OnDocWindowActivate(VARIANT_BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::OnFrameWindowActivate(VARIANT_BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD, HRESULT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::GetOptionKeyPath(BSTR*, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::GetDropTarget(IUnknown* pDropTarget, IUnknown** ppDropTarget)
{
    // The browser keeps its own drop handling.
    if (pDropTarget == NULL)
        return E_NOTIMPL;
    return pDropTarget->QueryInterface(IID_IDropTarget, (void**)ppDropTarget);
}

STDMETHODIMP CBrowserUIHandler::GetExternal(IDispatch**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::TranslateUrl(DWORD, BSTR, BSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserUIHandler::FilterDataObject(IUnknown*, IUnknown**)
{
    return E_NOTIMPL;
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
