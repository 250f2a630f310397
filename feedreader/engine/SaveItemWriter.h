// Writes an item store: the feed's title, link and description and one "item" per stored item.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <vector>

#include "FeedItem.h"
#include "FeedSite.h"

class CSaveItemWriter
{
public:
    // Initialises COM for the calling thread.
    CSaveItemWriter();
    virtual ~CSaveItemWriter();
    CSaveItemWriter(const CSaveItemWriter&) = delete;
    CSaveItemWriter& operator=(const CSaveItemWriter&) = delete;

    // Replaces the file; items marked for removal (label 6) are left out. 0 when written, -1 when
    // the document cannot be built or the file cannot be written.
    int Write(CFeedSite* pSite, std::vector<CFeedItem>* pItems, LPCWSTR pszPath);
    int WritePtrs(CFeedSite* pSite, std::vector<CFeedItem*>* pItems, LPCWSTR pszPath);
    // The feed's header and an empty "itemroot"; COM must be initialised on the calling thread.
    static int WriteEmpty(CFeedSite* pSite, LPCWSTR pszPath);

    // Local time in the store's form "%Y-%m-%dT%H:%M:%S".
    static CString FormatTime(CTime time);

private:
    template <typename Items>
    static int WriteItems(CFeedSite* pSite, const Items& items, LPCWSTR pszPath);

    HRESULT m_hrCom;
};
