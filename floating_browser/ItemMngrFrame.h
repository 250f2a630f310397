// The plugin's tab window in the shell. Its list, history pane and commands come with the item
// manager itself; until then it is an empty child window of the shell's page area.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include "PivletTypeLib.h"

class CItemMngrFrame : public CWindowImpl<CItemMngrFrame>
{
public:
    DECLARE_WND_CLASS_EX(L"PivletItemMngr", CS_DBLCLKS, COLOR_WINDOW)

    BEGIN_MSG_MAP(CItemMngrFrame)
    END_MSG_MAP()

    // The plugin whose windows the frame lists; NULL lets it go.
    void SetPivlet(IPivlet2* pPivlet) { m_pPivlet = pPivlet; }
    // Follows the language of the resources.
    void UpdateHistoryToolBar() {}

protected:
    IPivlet2* m_pPivlet = NULL;   // the plugin object itself, a base of it
};
