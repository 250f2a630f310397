#pragma once
// What the tab view asks of the pane that owns it: forgetting a closed page and opening a new tab.
// The pane lives above the tab view, so the view sees it through this interface.
#include <windows.h>

class CBrowserTabPage;

class IPVTabViewOwner
{
public:
    // Forgets the page, destroys its window when it still has one and deletes the page object. A
    // page whose window went with its closed browser is still the tab's: it is named by itself.
    virtual void RemovePage(CBrowserTabPage* pPage) = 0;
    // Opens a new tab with the home page.
    virtual void OpenHomeTab() = 0;

protected:
    ~IPVTabViewOwner() {}
};
