/*
 * Answers the web-browser control when it asks its host for the download-control ambient property.
 * The control gets the object as IDispatch and calls Invoke with the property's id; lookups by
 * name and type information are not offered.
 */
#include "WebBrowserDispatch.h"

#include <atlhost.h>

STDMETHODIMP CWebBrowserDispatch::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch))
    {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CWebBrowserDispatch::AddRef() { return ::InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CWebBrowserDispatch::Release() { return ::InterlockedDecrement(&m_cRef); }

STDMETHODIMP CWebBrowserDispatch::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

STDMETHODIMP CWebBrowserDispatch::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

STDMETHODIMP CWebBrowserDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP CWebBrowserDispatch::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pVarResult,
                                         EXCEPINFO*, UINT*)
{
    if (pVarResult == NULL) return E_POINTER;
    // For other ambient properties this answer says that the host does not supply them.
    if (dispIdMember != DISPID_AMBIENT_DLCONTROL) return DISP_E_MEMBERNOTFOUND;
    ::VariantInit(pVarResult);
    pVarResult->vt = VT_I4;
    // Read afresh on each call, so changed flags show at the control's next query.
    pVarResult->lVal = static_cast<LONG>(m_dwDownloadControl);
    return S_OK;
}
