/*
 * Serves type descriptions from the type library in the module's own file and answers name lookups
 * and calls with failure codes. Both type information methods reach LoadTypeInfoOf through
 * LoadTypeInfo, and nothing is kept between calls.
 */
#include "FeedReaderFrameDispatch.h"

#include <atlbase.h>

HRESULT CFeedReaderFrameDispatch::LoadTypeInfoOf(REFGUID guid, ITypeInfo** ppTInfo)
{
    if (ppTInfo == NULL)
        return E_POINTER;
    *ppTInfo = NULL;
    WCHAR szPath[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(_AtlBaseModule.GetModuleInstance(), szPath, MAX_PATH);
    // A return of MAX_PATH means the path was cut short, so it fails just as 0 does.
    if (n == 0 || n >= MAX_PATH)
        return E_FAIL;
    CComPtr<ITypeLib> spLib;
    // REGKIND_NONE loads the library without registering it.
    HRESULT hr = ::LoadTypeLibEx(szPath, REGKIND_NONE, &spLib);
    if (FAILED(hr))
        return hr;
    return spLib->GetTypeInfoOfGuid(guid, ppTInfo);
}

STDMETHODIMP CFeedReaderFrameDispatch::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo == NULL)
        return E_POINTER;
    // A library that cannot be loaded gives a count of 0 with S_OK, not an error.
    CComPtr<ITypeInfo> spInfo;
    *pctinfo = SUCCEEDED(LoadTypeInfo(&spInfo)) ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CFeedReaderFrameDispatch::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo == NULL)
        return E_POINTER;
    *ppTInfo = NULL;
    if (iTInfo != 0)
        return DISP_E_BADINDEX;
    return LoadTypeInfo(ppTInfo);
}

STDMETHODIMP CFeedReaderFrameDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId)
{
    for (UINT i = 0; rgDispId != NULL && i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CFeedReaderFrameDispatch::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                                              VARIANT* pVarResult, EXCEPINFO*, UINT*)
{
    if (pDispParams == NULL)
        return DISP_E_BADVARTYPE;
    // With one argument the result is DISP_E_BADPARAMCOUNT; with none it is DISP_E_MEMBERNOTFOUND,
    // whatever the DISPID.
    if (pDispParams->cArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    if (pVarResult != NULL)
        ::VariantClear(pVarResult);
    return DISP_E_MEMBERNOTFOUND;
}
