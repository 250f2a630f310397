// The fake control's command execution: print, print preview and the rest are only recorded.
#include "FakeWebBrowser.h"

#include <string>

namespace testkit {

STDMETHODIMP CFakeWebBrowser::ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT*)
{
    Log(L"IWebBrowser2.ExecWB " + std::to_wstring(static_cast<int>(cmdID)) + L" " +
        std::to_wstring(static_cast<int>(cmdexecopt)) + (pvaIn != NULL && pvaIn->vt != VT_EMPTY ? L" in" : L""));
    return S_OK;
}

} // namespace testkit
