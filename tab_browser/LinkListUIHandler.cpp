/*
 * Answers the browser control's host query with the link list's fixed flags.
 */
#include "LinkListUIHandler.h"

STDMETHODIMP CLinkListUIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    if (pdwFlags != NULL)
        *pdwFlags = kLinkListHostFlags;
    return S_OK;
}
