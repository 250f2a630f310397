// The bench opens tabs only: the tab bar's clip actions reach no frame, floating browser or link
// list here, so the module's way to them is left out.
#include "TabBarCtrl.h"
#include "LinkListFrame.h"

IPivlet* CTabBarCtrl::QueryFramePivlet() const
{
    return NULL;
}

CLinkListFrame* CTabBarCtrl::GetFrameLinkList() const
{
    return NULL;
}

HRESULT CTabBarCtrl::SetFrameStatusText(LPCWSTR)
{
    return S_FALSE;
}

BOOL CLinkListFrame::SetLinks(const CAnchorDataList*)
{
    return FALSE;
}
