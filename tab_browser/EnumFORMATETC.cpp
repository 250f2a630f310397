/*
 * Hands out a list of FORMATETC records through the COM enumerator calls, using one position that
 * Next and Skip advance and Reset returns to the start. The object begins with one reference, held
 * by its creator, and deletes itself when Release brings the count to zero.
 */
#include "EnumFORMATETC.h"

CEnumFORMATETC::CEnumFORMATETC() : m_refs(1), m_next(0)
{
}

void CEnumFORMATETC::Add(const FORMATETC& format)
{
    m_formats.push_back(format);
}

STDMETHODIMP CEnumFORMATETC::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumFORMATETC) {
        *ppv = static_cast<IEnumFORMATETC*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumFORMATETC::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_refs);
}

STDMETHODIMP_(ULONG) CEnumFORMATETC::Release()
{
    // Kept in a local because the member is gone once the object has deleted itself.
    const LONG refs = ::InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return (ULONG)refs;
}

STDMETHODIMP CEnumFORMATETC::Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched)
{
    ULONG copied = 0;
    if (rgelt != NULL) {
        while (copied < celt && m_next < m_formats.size())
            rgelt[copied++] = m_formats[m_next++];
    }
    if (pceltFetched != NULL)
        *pceltFetched = copied;
    return copied == celt ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumFORMATETC::Skip(ULONG celt)
{
    // m_next never passes the size, so this cannot wrap. With 5 records and 3 read, Skip(3) finds
    // 2 left and stops at the end with S_FALSE.
    const size_t left = m_formats.size() - m_next;
    if (celt > left) {
        m_next = m_formats.size();
        return S_FALSE;
    }
    m_next += celt;
    return S_OK;
}

STDMETHODIMP CEnumFORMATETC::Reset()
{
    m_next = 0;
    return S_OK;
}

STDMETHODIMP CEnumFORMATETC::Clone(IEnumFORMATETC** ppenum)
{
    if (ppenum != NULL)
        *ppenum = NULL;
    return E_NOTIMPL;
}
