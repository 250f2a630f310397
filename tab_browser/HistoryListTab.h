// What the history list needs of the browser tab it shows: the travel log by absolute index (0 is
// the oldest entry) and the pictures the tab saved for its entries. LoadThumbnail runs on the
// list's worker thread and hands over a bitmap the caller deletes.
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>

class IHistoryListTab
{
public:
    virtual ~IHistoryListTab() {}
    virtual int GetTravelCount() = 0; // entries behind + ahead + 1
    virtual int GetBackCount() = 0;   // entries behind
    virtual BOOL GetTravelEntryInfo(int nIndex, CString& strTitle, CString& strUrl) = 0;
    virtual BOOL GoToTravelEntry(int nIndex) = 0;
    virtual HBITMAP LoadThumbnail(int nIndex, BOOL bUseCache) = 0;
};
