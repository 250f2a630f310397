// Calls the fake control makes into its host's UI handler as a load ends.
#include "FakeWebBrowser.h"

#include <mshtmhst.h>

namespace testkit {

void CFakeWebBrowser::TellHostLoaded()
{
    CComQIPtr<IDocHostUIHandler> spHandler(m_spSite);
    if (spHandler == NULL) return;
    const HRESULT hr = spHandler->UpdateUI();
    Log(L"host.UpdateUI " + std::to_wstring(hr));
}

} // namespace testkit
