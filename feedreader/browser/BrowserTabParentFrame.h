#pragma once
// What the tabbed browser pane asks of the feed reader's frame beside what its pages and bars ask:
// the folder for generated item pages, the right pane's browser part, the status bar's security
// panes, the floating browser and the check marks of the other-browser commands. The frame lives
// in a layer above this library, so the pane sees it through this interface.
#include <atlbase.h>
#include <atlstr.h>

#include "BrowserPaneFrame.h"
#include "FeedReaderFrameServices.h"

class IBrowserTabParentFrame : public IFeedReaderFrameServices, public IBrowserPaneFrame
{
public:
    // The folder of generated HTML pages.
    virtual CString GetTempFolder() const = 0;
    // Brings the browser part of the right pane back when only the item list shows.
    virtual void ShowBrowserPane() = 0;
    // Shows the active page's download restrictions in the status bar.
    virtual void UpdateSecurityPanes() = 0;
    virtual BOOL IsFloatingBrowserEnabled() = 0;
    // The floating browser's automation object (IPivlet); E_NOINTERFACE when there is none.
    virtual HRESULT GetFloatingBrowser(IUnknown** ppPivlet) = 0;
    // The check mark of a command in the frame's user-interface state.
    virtual void SetCommandCheck(int nCommand, bool bChecked) = 0;

protected:
    ~IBrowserTabParentFrame() {}
};
