/*
 * An event sink that answers every event with success and does nothing else. It offers no type
 * information and resolves no names, so a source has to call Invoke with dispatch IDs it already
 * knows.
 */
#include "EngineEventSink.h"

HRESULT CEngineEventSink::Create(IUnknown** ppSink)
{
    if (ppSink == NULL)
        return E_POINTER;
    *ppSink = NULL;
    ATL::CComObject<CEngineEventSink>* pSink = NULL;
    HRESULT hr = ATL::CComObject<CEngineEventSink>::CreateInstance(&pSink);
    if (FAILED(hr))
        return hr;
    // CreateInstance returns the object with a count of zero; this call takes the caller's
    // reference.
    return pSink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppSink));
}

STDMETHODIMP CEngineEventSink::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo == NULL)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CEngineEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo != NULL)
        *ppTInfo = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CEngineEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CEngineEventSink::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pVarResult, EXCEPINFO*,
                                      UINT*)
{
    if (pVarResult != NULL)
        ::VariantInit(pVarResult);
    return S_OK;
}
