/*
 * Answers a single property request, DISPID_AMBIENT_DLCONTROL, with the stored flags.
 * SetDownloadControl only stores new flags and notifies nobody, so a control sees them when it
 * next calls Invoke.
 */
#include "BrowserDispatch.h"

#include <mshtmdid.h>

namespace {

// DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS
const DWORD kDefaultDownloadControl = 0x70;

} // namespace

// The count starts at 1 for the owner's own reference.
CBrowserDispatch::CBrowserDispatch()
    : m_cRef(1)
    , m_dwDownloadControl(kDefaultDownloadControl)
{
}

CBrowserDispatch::~CBrowserDispatch()
{
}

STDMETHODIMP CBrowserDispatch::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch))
        return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CBrowserDispatch::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CBrowserDispatch::Release()
{
    // Reaching zero frees nothing, so the owner must outlive each pointer handed out.
    return (ULONG)::InterlockedDecrement(&m_cRef);
}

STDMETHODIMP CBrowserDispatch::GetTypeInfoCount(UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserDispatch::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserDispatch::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pvarResult, EXCEPINFO*,
                                      UINT*)
{
    // Tested before the id, so a call without a result gets E_POINTER even for an unknown
    // property.
    if (pvarResult == NULL)
        return E_POINTER;
    if (dispid != DISPID_AMBIENT_DLCONTROL)
        return DISP_E_MEMBERNOTFOUND;
    ::VariantInit(pvarResult);
    pvarResult->vt = VT_I4;
    // Unless changed, this is 0x70, or 112.
    pvarResult->lVal = (LONG)m_dwDownloadControl;
    return S_OK;
}

BOOL CBrowserDispatch::SetDownloadControl(DWORD dwFlags)
{
    m_dwDownloadControl = dwFlags;
    return TRUE;
}
