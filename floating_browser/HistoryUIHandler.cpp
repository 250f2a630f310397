/*
 * Answers the control's host-info question with fixed flags, leaving the double-click value
 * unwritten.
 */
#include "HistoryUIHandler.h"

STDMETHODIMP CHistoryUIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    if (pdwFlags != NULL)
        *pdwFlags = kViewerHostFlags;
    return S_OK;
}
