#pragma once
// What the tab view asks of the pane that owns it: forgetting a closed page and opening a new tab.
// The pane lives above the tab view, so the view sees it through this interface.
#include <windows.h>

class IPVTabViewOwner
{
public:
    // Forgets the page whose window this is, destroys the window and deletes the page object.
    virtual void RemovePage(HWND hWndPage) = 0;
    // Opens a new tab with the home page.
    virtual void OpenHomeTab() = 0;

protected:
    ~IPVTabViewOwner() {}
};
