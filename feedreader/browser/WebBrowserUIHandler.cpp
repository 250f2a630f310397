#include "WebBrowserUIHandler.h"

STDMETHODIMP CWebBrowserUIHandler::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, IID_IDocHostUIHandlerDispatch))
    {
        *ppv = static_cast<IDocHostUIHandlerDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CWebBrowserUIHandler::AddRef() { return ::InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CWebBrowserUIHandler::Release()
{
    const LONG c = ::InterlockedDecrement(&m_cRef);
    if (c == 0) delete this;
    return c;
}

STDMETHODIMP CWebBrowserUIHandler::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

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

STDMETHODIMP CWebBrowserUIHandler::ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUIHandler::HideUI() { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::UpdateUI() { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::EnableModeless(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::OnDocWindowActivate(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::OnFrameWindowActivate(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD,
                                                        HRESULT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUIHandler::GetOptionKeyPath(BSTR*, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CWebBrowserUIHandler::GetDropTarget(IUnknown* pDropTarget, IUnknown** ppDropTarget)
{
    if (pDropTarget == NULL || ppDropTarget == NULL) return E_POINTER;
    return pDropTarget->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(ppDropTarget));
}

STDMETHODIMP CWebBrowserUIHandler::GetExternal(IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::TranslateUrl(DWORD, BSTR, BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUIHandler::FilterDataObject(IUnknown*, IUnknown**) { return E_NOTIMPL; }
