/*
 * Serves a fixed block of memory through IStream. Read, CopyTo and Seek work on one 32-bit
 * position, which may lie past the end, and the calls that would change the data are refused.
 * Clones share the bytes but move independently, and each stream deletes itself when its last
 * reference is released.
 */
#include "ByteRangeStream.h"

#include <new>
#include <string.h>

// A null pointer is accepted only with length 0, which gives an empty stream.
IStream* CByteRangeStream::Create(const BYTE* pData, ULONG cbData)
{
    if (pData == NULL && cbData != 0)
        return NULL;
    return new (std::nothrow) CByteRangeStream(pData, cbData, 0);
}

// The count starts at 1: that reference belongs to whoever called Create or Clone.
CByteRangeStream::CByteRangeStream(const BYTE* pData, ULONG cbData, ULONG pos)
    : m_nRef(1)
    , m_pData(pData)
    , m_cbData(cbData)
    , m_pos(pos)
{
}

STDMETHODIMP CByteRangeStream::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CByteRangeStream::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_nRef);
}

STDMETHODIMP_(ULONG) CByteRangeStream::Release()
{
    // The new count is kept in a local because the member is gone once the object has been
    // deleted.
    const LONG n = ::InterlockedDecrement(&m_nRef);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

STDMETHODIMP CByteRangeStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pv == NULL && cb != 0)
        return STG_E_INVALIDPOINTER;
    // Seek can leave the position past the end, where the plain unsigned subtraction would wrap to
    // a huge length.
    const ULONG left = m_pos < m_cbData ? m_cbData - m_pos : 0;
    const ULONG n = cb < left ? cb : left;
    if (n != 0)
        memcpy(pv, m_pData + m_pos, n);
    m_pos += n;
    if (pcbRead)
        *pcbRead = n;
    // A short read still delivers its bytes: with 100 bytes, position 90 and cb 20, it copies 10
    // and returns S_FALSE.
    return n == cb ? S_OK : S_FALSE;
}

STDMETHODIMP CByteRangeStream::Write(const void*, ULONG, ULONG* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
}

STDMETHODIMP CByteRangeStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_CUR)
        base = m_pos;
    else if (dwOrigin == STREAM_SEEK_END)
        base = m_cbData;
    else if (dwOrigin != STREAM_SEEK_SET)
        return STG_E_INVALIDFUNCTION;
    // Computed in 64 bits so that a negative move shows as such: from the end of 100 bytes, -10
    // gives 90 and -101 is refused.
    const LONGLONG target = base + dlibMove.QuadPart;
    // Positions past the end read nothing; the offset itself stays within 32 bits.
    if (target < 0 || target > 0xFFFFFFFFLL)
        return STG_E_INVALIDFUNCTION;
    m_pos = (ULONG)target;
    if (plibNewPosition)
        plibNewPosition->QuadPart = m_pos;
    return S_OK;
}

STDMETHODIMP CByteRangeStream::SetSize(ULARGE_INTEGER)
{
    return STG_E_ACCESSDENIED;
}

STDMETHODIMP CByteRangeStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                      ULARGE_INTEGER* pcbWritten)
{
    if (pstm == NULL)
        return STG_E_INVALIDPOINTER;
    const ULONG left = m_pos < m_cbData ? m_cbData - m_pos : 0;
    // Compared in 64 bits before narrowing, so a request larger than any ULONG simply copies what
    // is left.
    const ULONG n = cb.QuadPart < left ? (ULONG)cb.QuadPart : left;
    ULONG written = 0;
    const HRESULT hr = n ? pstm->Write(m_pData + m_pos, n, &written) : S_OK;
    m_pos += n;
    if (pcbRead)
        pcbRead->QuadPart = n;
    if (pcbWritten)
        pcbWritten->QuadPart = written;
    return hr;
}

STDMETHODIMP CByteRangeStream::Commit(DWORD)
{
    return S_OK;
}

STDMETHODIMP CByteRangeStream::Revert()
{
    return S_OK;
}

STDMETHODIMP CByteRangeStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP CByteRangeStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP CByteRangeStream::Stat(STATSTG* pstatstg, DWORD)
{
    if (pstatstg == NULL)
        return STG_E_INVALIDPOINTER;
    // Zeroing also leaves pwcsName null, so the caller gets no name to free, whatever flag it
    // passed.
    memset(pstatstg, 0, sizeof *pstatstg);
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_cbData;
    pstatstg->grfMode = STGM_READ;
    return S_OK;
}

// The clone starts at the current position with a reference count of its own; the shared bytes
// must outlive it too.
STDMETHODIMP CByteRangeStream::Clone(IStream** ppstm)
{
    if (ppstm == NULL)
        return STG_E_INVALIDPOINTER;
    *ppstm = new (std::nothrow) CByteRangeStream(m_pData, m_cbData, m_pos);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
}
