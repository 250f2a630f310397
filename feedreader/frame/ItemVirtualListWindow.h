// The right pane's "simple" item list: seven columns whose order and widths are kept in the
// settings ("itemcolumn0" to "itemcolumn6").
#pragma once

#include "ItemVirtualListImpl.h"

class CItemVirtualListWindow : public CItemVirtualListImpl<CItemVirtualListWindow>
{
public:
    DECLARE_FRAME_WND_CLASS_EX(L"ItemListWindow", 0, 0, COLOR_WINDOW)

    enum { ListId = 169, HeaderDragAtCreate = 1, KeepLayout = 1 };
    static const ItemColumn* GetColumns(int& nCount);
};
