// The left pane's compact item list: state and title only; its column layout is not kept.
#pragma once

#include "ItemVirtualListImpl.h"

class CItemVirtualListMiniWindow : public CItemVirtualListImpl<CItemVirtualListMiniWindow>
{
public:
    DECLARE_FRAME_WND_CLASS_EX(L"ItemListMiniWindow", 0, 0, COLOR_WINDOW)

    enum { ListId = 176, HeaderDragAtCreate = 0, KeepLayout = 0 };
    static const ItemColumn* GetColumns(int& nCount);
};
