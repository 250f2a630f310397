#include "BrowserWndUIHandler.h"

CBrowserWndUIHandler::CBrowserWndUIHandler() : m_cRef(1)
{
}

CBrowserWndUIHandler::~CBrowserWndUIHandler()
{
}

STDMETHODIMP CBrowserWndUIHandler::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(IDocHostUIHandlerDispatch)) {
        *ppv = static_cast<IDocHostUIHandlerDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CBrowserWndUIHandler::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CBrowserWndUIHandler::Release()
{
    // The tab's own reference keeps the count above 0: the object goes with the tab, never here.
    const LONG c = ::InterlockedDecrement(&m_cRef);
    return c > 0 ? (ULONG)c : 0;
}

STDMETHODIMP CBrowserWndUIHandler::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWndUIHandler::ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWndUIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    if (pdwFlags != NULL)
        *pdwFlags = HostFlags;
    return S_OK;
}

STDMETHODIMP CBrowserWndUIHandler::ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::HideUI() { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::UpdateUI() { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::EnableModeless(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::OnDocWindowActivate(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::OnFrameWindowActivate(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD, HRESULT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CBrowserWndUIHandler::GetOptionKeyPath(BSTR*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::GetDropTarget(IUnknown*, IUnknown**) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::GetExternal(IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::TranslateUrl(DWORD, BSTR, BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CBrowserWndUIHandler::FilterDataObject(IUnknown*, IUnknown**) { return E_NOTIMPL; }
