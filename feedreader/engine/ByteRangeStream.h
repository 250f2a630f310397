// A read-only stream over bytes that someone else owns (a download's buffer), so that a document
// parser can read a body of many megabytes without a copy of it being made first. The bytes must
// outlive the stream; the stream never writes to them.
#pragma once

#include <windows.h>
#include <objidl.h>

class CByteRangeStream : public IStream
{
public:
    // A new stream with one reference, or NULL when memory ran out.
    static IStream* Create(const BYTE* pData, ULONG cbData);

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // ISequentialStream
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    // IStream
    STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) override;
    STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    STDMETHOD(Commit)(DWORD grfCommitFlags) override;
    STDMETHOD(Revert)() override;
    STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) override;
    STDMETHOD(Clone)(IStream** ppstm) override;

private:
    CByteRangeStream(const BYTE* pData, ULONG cbData, ULONG pos);
    virtual ~CByteRangeStream() {}

    volatile LONG m_nRef;
    const BYTE* m_pData;
    ULONG m_cbData;
    ULONG m_pos;
};
