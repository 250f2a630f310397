#pragma once
// What the browser pane's bars ask of the feed reader's frame. The frame lives in a layer above
// this library, so the bars see it through this interface.
#include <atlbase.h>
#include <atlstr.h>

class IBrowserPaneFrame
{
public:
    // The plugin's data folder (it holds the search history beside the reader's other files).
    virtual CString GetDataFolder() const = 0;

protected:
    ~IBrowserPaneFrame() {}
};
