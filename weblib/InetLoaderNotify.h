#pragma once

#include <windows.h>

namespace tolmarch {

// Callback target of an internet loader; called on the loader's worker thread.
class IInetLoaderNotify
{
public:
    // Before the completion message: the loader's id and the HTTP status.
    virtual void OnLoadComplete(UINT nID, DWORD dwStatusCode) = 0;
    // Every notification that is also posted (WM_COMMAND, its wParam, 0).
    virtual void OnLoadMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
};

} // namespace tolmarch
