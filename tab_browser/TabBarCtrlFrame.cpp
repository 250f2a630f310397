// Where the tab bar's clip actions reach the frame: its floating browser, its link list pane and the
// active tab's status text. Kept apart from the bar, since the frame comes with the plugin module.
#include "TabBarCtrl.h"

IPivlet* CTabBarCtrl::QueryFramePivlet() const
{
    return GetPivlet();
}

CLinkListFrame* CTabBarCtrl::GetFrameLinkList() const
{
    return GetLinkListFrame();
}

HRESULT CTabBarCtrl::SetFrameStatusText(LPCWSTR pszText)
{
    return SetStatusText(pszText);
}
