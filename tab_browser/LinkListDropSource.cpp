/*
 * Implements the reference counting and the drag decisions that OLE asks for during a link's drag.
 * The object starts with one reference, its creator's, and deletes itself at the last Release.
 */
#include "LinkListDropSource.h"

CLinkListDropSource::CLinkListDropSource() : m_refs(1), m_hrOle(::OleInitialize(NULL))
{
}

CLinkListDropSource::~CLinkListDropSource()
{
    // Only a successful OleInitialize is paired, S_FALSE included, since that counts too.
    if (SUCCEEDED(m_hrOle))
        ::OleUninitialize();
}

STDMETHODIMP CLinkListDropSource::QueryInterface(REFIID riid, void** ppv)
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

STDMETHODIMP_(ULONG) CLinkListDropSource::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_refs);
}

STDMETHODIMP_(ULONG) CLinkListDropSource::Release()
{
    const LONG refs = ::InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return (ULONG)refs;
}

STDMETHODIMP CLinkListDropSource::QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState)
{
    // Tested before escape: a call that reports both a released button and escape drops.
    if (!(grfKeyState & MK_LBUTTON) || (grfKeyState & MK_RBUTTON))
        return DRAGDROP_S_DROP;
    if (fEscapePressed)
        return DRAGDROP_S_CANCEL;
    return S_OK;
}

STDMETHODIMP CLinkListDropSource::GiveFeedback(DWORD)
{
    return DRAGDROP_S_USEDEFAULTCURSORS;
}
