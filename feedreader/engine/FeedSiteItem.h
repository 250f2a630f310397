// An item with a copy of its feed, handed to the browser pane to open the item.
#pragma once

#include "FeedItem.h"
#include "FeedSite.h"

class CFeedSiteItem
{
public:
    CFeedSiteItem() {}
    virtual ~CFeedSiteItem() {}

    CFeedItem m_item;
    CFeedSite m_site;
};
