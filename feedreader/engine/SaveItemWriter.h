// Writes an item store: the feed's title, link and description and one "item" per stored item.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <functional>
#include <vector>

#include "FeedItem.h"
#include "FeedSite.h"
#include "ItemStoreCap.h"

class CSaveItemWriter
{
public:
    // Initialises COM for the calling thread.
    CSaveItemWriter();
    virtual ~CSaveItemWriter();
    CSaveItemWriter(const CSaveItemWriter&) = delete;
    CSaveItemWriter& operator=(const CSaveItemWriter&) = delete;

    // The shipped cap of an item store, in bytes (see CItemStoreCap, which holds the cap in force).
    // A store past a tenth of the cap is handled by one worker at a time, however many run.
    static const DWORD MaxStoreBytes = CItemStoreCap::ShippedBytes;

    // Replaces the file; items marked for removal (label 6) are left out. 0 when written, -1 when
    // any part of the document cannot be built or the file cannot be written (nothing written
    // then), TooLarge (nothing written) when the store's bytes would pass the cap in force.
    int Write(CFeedSite* pSite, std::vector<CFeedItem>* pItems, LPCWSTR pszPath);
    int WritePtrs(CFeedSite* pSite, std::vector<CFeedItem*>* pItems, LPCWSTR pszPath);
    // Why the last write failed, for telling the user (the file is read-only, held by another
    // program, the disk is full, the memory ran out); S_OK after a write that succeeded.
    HRESULT GetWriteResult() const { return m_hrWrite; }

    enum { TooLarge = -3 };

    // Test seam: called before each store is built, on the writing thread; it may throw
    // std::bad_alloc to stand for an allocation that fails there.
    static void SetBeforeWriteHook(const std::function<void()>& hook);

    // Local time in the store's form "%Y-%m-%dT%H:%M:%S".
    static CString FormatTime(CTime time);

private:
    // Fewer bytes than the items' store can ever take, whatever their escapes: each character of
    // their texts that the store keeps takes at least one byte.
    template <typename Items>
    static ULONGLONG LeastBytes(const Items& items);
    template <typename Items>
    static HRESULT WriteItems(CFeedSite* pSite, const Items& items, LPCWSTR pszPath);
    int Answer(HRESULT hr);

    HRESULT m_hrCom;
    HRESULT m_hrWrite;
};
