/*
 * Acts as the source side of an OLE drag, telling OLE whether to go on, drop or cancel; the object
 * holds OLE initialized while it lives.
 */
#include "BFStandardURLDropSource.h"

// The count starts at 1 for the creator, who ends with Release.
CBFStandardURLDropSource::CBFStandardURLDropSource() : m_refs(1), m_hrOle(::OleInitialize(NULL))
{
}

CBFStandardURLDropSource::~CBFStandardURLDropSource()
{
    // S_FALSE, for OLE already initialized on this thread, needs balancing too.
    if (SUCCEEDED(m_hrOle))
        ::OleUninitialize();
}

STDMETHODIMP CBFStandardURLDropSource::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropSource) {
        *ppv = static_cast<IDropSource*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CBFStandardURLDropSource::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_refs);
}

STDMETHODIMP_(ULONG) CBFStandardURLDropSource::Release()
{
    // A local, because m_refs is gone after the delete.
    const LONG refs = ::InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return (ULONG)refs;
}

STDMETHODIMP CBFStandardURLDropSource::QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState)
{
    if (!(grfKeyState & MK_LBUTTON) || (grfKeyState & MK_RBUTTON))
        return DRAGDROP_S_DROP;
    if (fEscapePressed)
        return DRAGDROP_S_CANCEL;
    return S_OK;
}

STDMETHODIMP CBFStandardURLDropSource::GiveFeedback(DWORD)
{
    return DRAGDROP_S_USEDEFAULTCURSORS;
}
