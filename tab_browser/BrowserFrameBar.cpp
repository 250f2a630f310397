/*
 * Lets a bar reach the frame's services and the active tab's status text, answering NULL or
 * E_ABORT while the pointer it needs is unset.
 */
#include "BrowserFrameBar.h"

#include "BrowserFrame.h"
#include "BrowserWnd.h"

CLinkListFrame* IBrowserFrameBar::GetLinkListFrame() const
{
    return m_pFrame != NULL ? m_pFrame->GetLinkListFrame() : NULL;
}

IPivlet* IBrowserFrameBar::GetPivlet() const
{
    if (m_pFrame == NULL)
        return NULL;
    IPivlet* pPivlet = NULL;
    if (FAILED(m_pFrame->GetPivletPlugin(&pPivlet)))
        return NULL;
    // The reference passes to the caller, who must release it.
    return pPivlet;
}

HRESULT IBrowserFrameBar::SetStatusText(LPCWSTR pszText)
{
    if (pszText == NULL || m_pBrowserWnd == NULL)
        return E_ABORT;
    return m_pBrowserWnd->SetStatusText(pszText);
}
