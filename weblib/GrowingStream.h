// A stream over another memory stream that grows the other's block ahead of the writes, by half as
// much again as it holds each time, instead of by each write's few bytes. The system's memory stream
// grows its block to the exact end of every write, and where that moves the block each time, a
// document of many megabytes saved into it in small writes takes seconds. What is read, sought and
// stated ends at what was written: the block beyond it is room, not content. A stream may be given a
// size it never passes: a writer that only wants to know whether its bytes fit stops there instead
// of holding all of them.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atlbase.h>

class CGrowingStream : public IStream
{
public:
    // A new stream with one reference over pInner (which it holds), or NULL when memory ran out.
    // The inner stream's own content, if any, is the start of this one. Writes past cbLimit bytes
    // are cut there and answered with STG_E_MEDIUMFULL; the block never grows past the limit.
    static CGrowingStream* Create(IStream* pInner, ULONGLONG cbLimit = ~0ull);

    // The bytes written so far (the end of the content, not of the block).
    ULONGLONG Size() const { return m_cbSize; }
    // Whether a write was cut at the limit.
    bool ReachedLimit() const { return m_bReachedLimit; }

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
    CGrowingStream(IStream* pInner, ULONGLONG cbSize, ULONGLONG cbLimit);
    virtual ~CGrowingStream() {}

    // The block made to hold at least cbNeeded bytes; the content stays as it is.
    HRESULT Reserve(ULONGLONG cbNeeded);
    // The inner stream's position put at this stream's.
    HRESULT SyncPosition();

    volatile LONG m_nRef;
    CComPtr<IStream> m_spInner;
    ULONGLONG m_cbSize;       // the content's end
    ULONGLONG m_cbReserved;   // the inner stream's size: the content and the room after it
    ULONGLONG m_pos;
    ULONGLONG m_cbLimit;      // the size the content and the block never pass
    bool m_bReachedLimit;
};
