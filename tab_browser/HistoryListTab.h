// What the history list needs of the browser tab it shows: the travel log by absolute index (0 is
// the oldest entry) and the pictures the tab saved for its entries. Everything here is asked on the
// list's own thread; the picture source it hands out is what the list's worker reads from.
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>

#include <memory>

#include "HistoryPictureSource.h"

class IHistoryListTab
{
public:
    virtual ~IHistoryListTab() {}
    virtual int GetTravelCount() = 0; // entries behind + ahead + 1
    virtual int GetBackCount() = 0;   // entries behind
    virtual BOOL GetTravelEntryInfo(int nIndex, CString& strTitle, CString& strUrl) = 0;
    virtual BOOL GoToTravelEntry(int nIndex) = 0;
    virtual std::shared_ptr<IHistoryPictureSource> GetPictureSource() = 0;
};
