// The data object of a link dragged out of the link list: the link's address, and in the text
// formats its title and page text on further lines. The link stays the list's.
#pragma once

#include "AnchorData.h"
#include "UrlDataObjectBase.h"

class CLinkListDataObject : public CUrlDataObjectBase
{
public:
    CLinkListDataObject() : m_pItem(NULL) {}
    void SetItem(const CAnchorData* pItem) { m_pItem = pItem; }

protected:
    bool GetText(CLIPFORMAT format, std::wstring* pText) const override;

private:
    const CAnchorData* m_pItem;
};
