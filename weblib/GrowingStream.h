// A stream over another memory stream that grows the other's block ahead of the writes, by half as
// much again as it holds each time, instead of by each write's few bytes. The system's memory stream
// grows its block to the exact end of every write, and where that moves the block each time, a
// document of many megabytes saved into it in small writes takes seconds. What is read, sought and
// stated ends at what was written: the block beyond it is room, not content.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atlbase.h>

class CGrowingStream : public IStream
{
public:
    // A new stream with one reference over pInner (which it holds), or NULL when memory ran out.
    // The inner stream's own content, if any, is the start of this one.
    static CGrowingStream* Create(IStream* pInner);

    // The bytes written so far (the end of the content, not of the block).
    ULONGLONG Size() const { return m_cbSize; }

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
    CGrowingStream(IStream* pInner, ULONGLONG cbSize);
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
};
