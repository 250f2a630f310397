/*
 * Gives browser UI handlers their COM identity, a reference count that deletes the object at zero,
 * and a refusing default for each callback. A derived class overrides just the callbacks it wants
 * to answer, as CUIHandler does. The rest reply E_NOTIMPL.
 */
#include "DocHostUIHandlerBase.h"

STDMETHODIMP CDocHostUIHandlerBase::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    // One pointer serves all three identifiers, because the handler interface derives from
    // IDispatch and that from IUnknown. For other interfaces the caller gets the null stored
    // above.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, IID_IDocHostUIHandlerDispatch))
        return E_NOINTERFACE;
    *ppv = static_cast<IDocHostUIHandlerDispatch*>(this);
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CDocHostUIHandlerBase::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CDocHostUIHandlerBase::Release()
{
    // The new count is kept in a local because m_cRef is gone after the delete. An object that is
    // a member of another, like CUIHandler in its window, must never reach zero here, since it was
    // not allocated by itself.
    const LONG n = ::InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

// These defaults leave output parameters unwritten, so a caller has to go by the result code. The
// overrides in CUIHandler also clear them.
STDMETHODIMP CDocHostUIHandlerBase::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CDocHostUIHandlerBase::ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CDocHostUIHandlerBase::GetHostInfo(DWORD*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CDocHostUIHandlerBase::HideUI() { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::UpdateUI() { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::EnableModeless(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::OnDocWindowActivate(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::OnFrameWindowActivate(VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD,
                                                         HRESULT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CDocHostUIHandlerBase::GetOptionKeyPath(BSTR*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::GetDropTarget(IUnknown*, IUnknown**) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::GetExternal(IDispatch**) { return E_NOTIMPL; }
// An override that replaces the address returns S_OK with a newly allocated string.
STDMETHODIMP CDocHostUIHandlerBase::TranslateUrl(DWORD, BSTR, BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDocHostUIHandlerBase::FilterDataObject(IUnknown*, IUnknown**) { return E_NOTIMPL; }
