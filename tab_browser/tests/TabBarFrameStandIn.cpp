// The tab bar's way to the frame, in the test program (the module reaches the real frame there).
#include "TabBarFrameStandIn.h"

#include "TabBarCtrl.h"

namespace tabbartest {

IPivlet* FrameStandIn::pivlet = NULL;
CLinkListFrame* FrameStandIn::linkList = NULL;
std::vector<std::wstring> FrameStandIn::statusTexts;

void FrameStandIn::Reset()
{
    pivlet = NULL;
    linkList = NULL;
    statusTexts.clear();
}

} // namespace tabbartest

using tabbartest::FrameStandIn;

IPivlet* CTabBarCtrl::QueryFramePivlet() const
{
    if (FrameStandIn::pivlet != NULL)
        FrameStandIn::pivlet->AddRef();
    return FrameStandIn::pivlet;
}

CLinkListFrame* CTabBarCtrl::GetFrameLinkList() const
{
    return FrameStandIn::linkList;
}

HRESULT CTabBarCtrl::SetFrameStatusText(LPCWSTR pszText)
{
    FrameStandIn::statusTexts.push_back(pszText != NULL ? pszText : L"(null)");
    return S_OK;
}
