// What a browser tab page asks of the feed reader's frame: its window (to pass on the mouse wheel),
// the site tree's window (to register feeds) and the status bar's feed indicator.
#pragma once

#include <windows.h>

class IFeedReaderFrameServices
{
public:
    virtual HWND GetFrameWindow() const = 0;
    // NULL while there is no site tree.
    virtual HWND GetFeedTreeWindow() const = 0;
    virtual void SetFeedIndicator(bool bPageOffersFeed) = 0;

protected:
    ~IFeedReaderFrameServices() {}
};
