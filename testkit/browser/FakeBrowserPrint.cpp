// Printing and print preview of the fake control's page: no printer is reached, the request is
// only written to the control's log.
#include "FakeWebBrowser.h"

namespace testkit {

namespace {
bool IsPrinting(OLECMDID id) { return id == OLECMDID_PRINT || id == OLECMDID_PRINTPREVIEW; }
} // namespace

STDMETHODIMP CFakeWebBrowser::QueryStatusWB(OLECMDID cmdID, OLECMDF* pcmdf)
{
    Log(L"IWebBrowser2.QueryStatusWB " + std::to_wstring(static_cast<int>(cmdID)));
    if (pcmdf == NULL) return E_POINTER;
    *pcmdf = static_cast<OLECMDF>(0);
    if (!IsPrinting(cmdID)) return OLECMDERR_E_NOTSUPPORTED;
    *pcmdf = static_cast<OLECMDF>(OLECMDF_SUPPORTED | (m_spDocument != NULL ? OLECMDF_ENABLED : 0));
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT*)
{
    Log(L"IWebBrowser2.ExecWB " + std::to_wstring(static_cast<int>(cmdID)) + L" " +
        std::to_wstring(static_cast<int>(cmdexecopt)) + (pvaIn != NULL && pvaIn->vt != VT_EMPTY ? L" in" : L""));
    if (!IsPrinting(cmdID)) return OLECMDERR_E_NOTSUPPORTED;
    if (m_spDocument == NULL) return OLECMDERR_E_DISABLED;
    Log(L"print " + std::to_wstring(static_cast<int>(cmdID)) + L" " + m_url);
    return S_OK;
}

} // namespace testkit
