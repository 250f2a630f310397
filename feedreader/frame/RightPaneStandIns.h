// Holds the place of the right pane's HTML item list until it comes: a window that counts the feed
// reader's messages (CPaneStandInWindow) and keeps what the right pane hands it.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include <vector>

#include "ItemListFrame.h"
#include "PaneStandInWindow.h"

class CPluginOption;

class CItemListBroStandIn : public CPaneStandInWindow
{
public:
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }

    CPluginOption* m_pOption = nullptr;
    CItemListFrame* m_pFrame = nullptr;
};
