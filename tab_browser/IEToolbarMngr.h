// The tool bars registered for Internet Explorer, in the order of the registry's list.
#pragma once

#include <vector>

#include "IEToolbar.h"

class CIEToolbarMngr
{
public:
    CIEToolbarMngr() {}
    virtual ~CIEToolbarMngr() {}

    BOOL EnumInstalled();
    std::vector<CIEToolbar>& GetList() { return m_list; }
    CIEToolbar* GetAt(int nIndex);
    CIEToolbar* FindByBandId(DWORD dwBandId);
    void CloseAll();

private:
    std::vector<CIEToolbar> m_list;
};
