/*
 * Wraps an inner IStream and keeps two sizes for it: the content's end, which callers see, and the
 * block reserved ahead. Create takes the inner stream's size as the starting content and puts both
 * positions at 0. A write is cut at the limit, Reserve enlarges the block if needed, and the bytes
 * go in at the inner stream's own position. Reads, copies, seeks and Stat work from the content's
 * end, so the room stays hidden. m_pos and the inner position must move together, so nothing else
 * may move the inner stream meanwhile.
 */
#include "GrowingStream.h"

#include <new>

namespace {

// The first room made: most documents saved are smaller.
const ULONGLONG kFirstRoom = 64 * 1024;

} // namespace

// The caller owns the single reference returned. NULL also comes back for a null inner stream, or
// when its size cannot be read or its position cannot be set.
CGrowingStream* CGrowingStream::Create(IStream* pInner, ULONGLONG cbLimit)
{
    if (pInner == NULL)
        return NULL;
    STATSTG stat = {};
    if (FAILED(pInner->Stat(&stat, STATFLAG_NONAME)))
        return NULL;
    CGrowingStream* pStream = new (std::nothrow) CGrowingStream(pInner, stat.cbSize.QuadPart, cbLimit);
    if (pStream != NULL && FAILED(pStream->SyncPosition())) {
        pStream->Release();
        return NULL;
    }
    return pStream;
}

CGrowingStream::CGrowingStream(IStream* pInner, ULONGLONG cbSize, ULONGLONG cbLimit)
    : m_nRef(1)
    , m_spInner(pInner)
    , m_cbSize(cbSize)
    , m_cbReserved(cbSize)
    , m_pos(0)
    , m_cbLimit(cbLimit)
    , m_bReachedLimit(false)
{
}

STDMETHODIMP CGrowingStream::QueryInterface(REFIID riid, void** ppv)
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

STDMETHODIMP_(ULONG) CGrowingStream::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_nRef);
}

STDMETHODIMP_(ULONG) CGrowingStream::Release()
{
    const LONG n = ::InterlockedDecrement(&m_nRef);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

HRESULT CGrowingStream::SyncPosition()
{
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)m_pos;
    return m_spInner->Seek(at, STREAM_SEEK_SET, NULL);
}

// The block grows to one and a half times its size, to at least kFirstRoom and at least cbNeeded.
// A first write of 10 bytes into an empty stream reserves 65536; a later need of 65540 makes it
// 98304.
HRESULT CGrowingStream::Reserve(ULONGLONG cbNeeded)
{
    if (cbNeeded <= m_cbReserved)
        return S_OK;
    ULONGLONG cbRoom = m_cbReserved + m_cbReserved / 2;
    if (cbRoom < kFirstRoom)
        cbRoom = kFirstRoom;
    if (cbRoom < cbNeeded)
        cbRoom = cbNeeded;
    // The growth is cut to the limit where the needed bytes still fit: with a limit of 80000, the
    // step from 65536 stops at 80000 instead of 98304.
    if (cbRoom > m_cbLimit && cbNeeded <= m_cbLimit)
        cbRoom = m_cbLimit;
    ULARGE_INTEGER size;
    size.QuadPart = cbRoom;
    // Where the room ahead cannot be had, the write may still fit as it is.
    if (FAILED(m_spInner->SetSize(size))) {
        size.QuadPart = cbNeeded;
        const HRESULT hr = m_spInner->SetSize(size);
        if (FAILED(hr))
            return hr;
    }
    m_cbReserved = size.QuadPart;
    return S_OK;
}

STDMETHODIMP CGrowingStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pcbRead)
        *pcbRead = 0;
    if (pv == NULL && cb != 0)
        return STG_E_INVALIDPOINTER;
    // The inner stream would read on into the room, so the count is cut to what is left of the
    // content. At or past the end nothing is left, and asking for bytes there answers S_FALSE.
    const ULONGLONG left = m_pos < m_cbSize ? m_cbSize - m_pos : 0;
    const ULONG n = cb < left ? cb : (ULONG)left;
    ULONG done = 0;
    const HRESULT hr = n != 0 ? m_spInner->Read(pv, n, &done) : S_OK;
    m_pos += done;
    if (pcbRead)
        *pcbRead = done;
    if (FAILED(hr))
        return hr;
    return done == cb ? S_OK : S_FALSE;
}

STDMETHODIMP CGrowingStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = 0;
    if (pv == NULL && cb != 0)
        return STG_E_INVALIDPOINTER;
    // Only what fits under the limit is written.
    const ULONG cbFits = m_pos >= m_cbLimit ? 0 : (m_cbLimit - m_pos < cb ? (ULONG)(m_cbLimit - m_pos) : cb);
    if (cbFits != cb)
        m_bReachedLimit = true;
    HRESULT hr = Reserve(m_pos + cbFits);
    if (FAILED(hr))
        return hr;
    ULONG done = 0;
    hr = cbFits != 0 ? m_spInner->Write(pv, cbFits, &done) : S_OK;
    m_pos += done;
    if (m_pos > m_cbSize)
        m_cbSize = m_pos;
    if (pcbWritten)
        *pcbWritten = done;
    // A cut write reports its part and the full medium together: at position 90 with a limit of
    // 100, 20 bytes become 10 written and STG_E_MEDIUMFULL.
    if (SUCCEEDED(hr) && done != cb)
        hr = STG_E_MEDIUMFULL;
    return hr;
}

// Each move is turned into an absolute one, because the inner stream's own end is the end of the
// block, not of the content.
STDMETHODIMP CGrowingStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_CUR)
        base = (LONGLONG)m_pos;
    else if (dwOrigin == STREAM_SEEK_END)
        base = (LONGLONG)m_cbSize;
    else if (dwOrigin != STREAM_SEEK_SET)
        return STG_E_INVALIDFUNCTION;
    const LONGLONG target = base + dlibMove.QuadPart;
    if (target < 0)
        return STG_E_INVALIDFUNCTION;
    const ULONGLONG old = m_pos;
    m_pos = (ULONGLONG)target;
    const HRESULT hr = SyncPosition();
    if (FAILED(hr)) {
        // The old position is put back on both sides, to keep them in step after a failed seek.
        m_pos = old;
        SyncPosition();
        return hr;
    }
    if (plibNewPosition)
        plibNewPosition->QuadPart = m_pos;
    return S_OK;
}

STDMETHODIMP CGrowingStream::SetSize(ULARGE_INTEGER libNewSize)
{
    if (libNewSize.QuadPart > m_cbLimit)
        return STG_E_MEDIUMFULL;
    const HRESULT hr = m_spInner->SetSize(libNewSize);
    if (FAILED(hr))
        return hr;
    m_cbSize = m_cbReserved = libNewSize.QuadPart;
    return S_OK;
}

STDMETHODIMP CGrowingStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                    ULARGE_INTEGER* pcbWritten)
{
    if (pcbRead)
        pcbRead->QuadPart = 0;
    if (pcbWritten)
        pcbWritten->QuadPart = 0;
    if (pstm == NULL)
        return STG_E_INVALIDPOINTER;
    const ULONGLONG left = m_pos < m_cbSize ? m_cbSize - m_pos : 0;
    ULARGE_INTEGER n;
    n.QuadPart = cb.QuadPart < left ? cb.QuadPart : left;
    ULARGE_INTEGER read = {}, written = {};
    const HRESULT hr = n.QuadPart != 0 ? m_spInner->CopyTo(pstm, n, &read, &written) : S_OK;
    // The inner stream moved by what it read, whatever pstm took, so m_pos follows the read count
    // and not the written one.
    m_pos += read.QuadPart;
    if (pcbRead)
        *pcbRead = read;
    if (pcbWritten)
        *pcbWritten = written;
    return hr;
}

STDMETHODIMP CGrowingStream::Commit(DWORD grfCommitFlags)
{
    return m_spInner->Commit(grfCommitFlags);
}

STDMETHODIMP CGrowingStream::Revert()
{
    return m_spInner->Revert();
}

STDMETHODIMP CGrowingStream::LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType)
{
    return m_spInner->LockRegion(libOffset, cb, dwLockType);
}

STDMETHODIMP CGrowingStream::UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType)
{
    return m_spInner->UnlockRegion(libOffset, cb, dwLockType);
}

STDMETHODIMP CGrowingStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag)
{
    if (pstatstg == NULL)
        return STG_E_INVALIDPOINTER;
    const HRESULT hr = m_spInner->Stat(pstatstg, grfStatFlag);
    // The inner stream reports the block's size; callers get the content's.
    if (SUCCEEDED(hr))
        pstatstg->cbSize.QuadPart = m_cbSize;
    return hr;
}

STDMETHODIMP CGrowingStream::Clone(IStream** ppstm)
{
    // A clone of the inner stream would see the room as content.
    if (ppstm != NULL)
        *ppstm = NULL;
    return E_NOTIMPL;
}
