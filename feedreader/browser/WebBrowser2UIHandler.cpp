/*
 * Picks between the browser's menu and none by asking the owner window for the current address,
 * and supplies the tab pages' host flags.
 */
#include "WebBrowser2UIHandler.h"

#include <wchar.h>

#include "FeedReaderMessages.h"

STDMETHODIMP CWebBrowser2UIHandler::ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* dwRetVal)
{
    BSTR url = m_hWndOwner != NULL && ::IsWindow(m_hWndOwner)
                   ? reinterpret_cast<BSTR>(::SendMessageW(m_hWndOwner, WM_APP_GETLOCATIONURL, 0, 0))
                   : NULL;
    // S_FALSE lets the browser show its own menu.
    const bool bWebPage = url != NULL && url[0] != L'\0' && _wcsnicmp(url, L"file://", 7) != 0;
    ::SysFreeString(url);
    // With no owner window or an empty address the page does not count as a web page, so S_OK
    // suppresses the menu.
    if (dwRetVal != NULL) *dwRetVal = bWebPage ? S_FALSE : S_OK;
    return S_OK;
}

STDMETHODIMP CWebBrowser2UIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    if (pdwFlags != NULL) *pdwFlags = kTabPageHostInfoFlags;
    return S_OK;
}
