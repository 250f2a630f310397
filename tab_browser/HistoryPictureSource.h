// Where the history list's worker reads the pictures a tab saved of its pages. The worker keeps this
// object, never the tab: it may outlive the tab, and a picture asked for after the tab went is simply
// not there.
#pragma once

#include <windows.h>

#include <vector>

class IHistoryPictureSource
{
public:
    virtual ~IHistoryPictureSource() {}
    // The whole saved picture of the entry (absolute travel-log index) into *pBytes; false when the
    // entry has none. Called on the worker; holds only what a writer of the pictures also takes.
    virtual bool ReadPicture(int nIndex, std::vector<BYTE>* pBytes) = 0;
};
