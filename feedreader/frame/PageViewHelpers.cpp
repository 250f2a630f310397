/*
 * Serves the views that host a browser control: waiting for it, finding its windows, passing keys
 * and wheel messages on, and reading or comparing what its events deliver. The functions keep no
 * state between calls and work only on the windows, interfaces and strings they are given. The
 * page file helpers work together: CombinePagePath builds a path, WriteAnsiPageFile fills the
 * file, and IsNavigationToFile recognises a navigation to it.
 */
#include "PageViewHelpers.h"

#include <ocidl.h>
#include <oleidl.h>
#include <shlwapi.h>

#include <vector>

#include "MessageWait.h"

bool WaitForBrowserReady(HWND hWndOwner, const CComPtr<IWebBrowser2>& spBrowser, DWORD dwTimeoutMs)
{
    // The thread sleeps until a message comes; a control that rests short of ready ends the wait.
    // Whatever runs meanwhile may destroy the view, which releases its browser: the window is
    // looked at before the browser every time, and the browser is read where the view keeps it.
    auto gone = [&] { return !::IsWindow(hWndOwner) || spBrowser == NULL; };
    // A view that has gone counts as finished in both tests, and gone() runs first in each, so
    // spBrowser isn't used once it is empty.
    WaitServingMessages(
        [&] {
            if (gone())
                return true;
            // Set beforehand, so a failed get_ReadyState reads as not ready.
            READYSTATE state = READYSTATE_UNINITIALIZED;
            spBrowser->get_ReadyState(&state);
            return state == READYSTATE_COMPLETE;
        },
        dwTimeoutMs, [&] { return gone() || IsBrowserControlAtRest(spBrowser); });
    // True says only that window and browser still exist; after a timeout the page may still be
    // incomplete.
    return !gone();
}

HWND FindBrowserDocumentWindow(HWND hHost)
{
    // FindWindowExW looks at direct children only, so the nested windows are searched level by
    // level. A missing level falls back to the host.
    HWND hShell = ::FindWindowExW(hHost, NULL, L"Shell Embedding", NULL);
    if (hShell == NULL)
        hShell = hHost;
    HWND hView = ::FindWindowExW(hShell, NULL, L"Shell DocObject View", NULL);
    if (hView == NULL)
        hView = hHost;
    return ::FindWindowExW(hView, NULL, L"Internet Explorer_Server", NULL);
}

LRESULT OfferKeyToBrowser(IWebBrowser2* pBrowser, HWND hHost, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (pBrowser == NULL)
        return -1;
    CComPtr<IDispatch> spApp;
    pBrowser->get_Application(&spApp);
    CComQIPtr<IOleInPlaceActiveObject> spActive(spApp);
    if (spActive == NULL)
        return -1;
    MSG msg = {};
    msg.hwnd = hHost;
    msg.message = uMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = (DWORD)::GetMessageTime();
    const DWORD pos = ::GetMessagePos();
    // Screen coordinates are signed: left of or above the primary monitor they are negative, and
    // without the cast to short -10 would become 65526.
    msg.pt.x = (short)LOWORD(pos);
    msg.pt.y = (short)HIWORD(pos);
    return spActive->TranslateAccelerator(&msg) == S_OK ? 0 : -1;
}

void UIDeactivateBrowser(IWebBrowser2* pBrowser)
{
    if (pBrowser == NULL)
        return;
    CComPtr<IDispatch> spApp;
    pBrowser->get_Application(&spApp);
    CComQIPtr<IOleInPlaceObject> spInPlace(spApp);
    if (spInPlace != NULL)
        spInPlace->UIDeactivate();
}

bool PostWheelOutsideDocument(HWND hDocument, HWND hFrame, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    RECT rc;
    ::GetWindowRect(hDocument, &rc);
    const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    if (::PtInRect(&rc, pt) && ::IsWindowVisible(hDocument))
        return false;
    if (hFrame == NULL || !::IsWindow(hFrame))
        return false;
    ::PostMessageW(hFrame, uMsg, wParam, lParam);
    return true;
}

LPCWSTR NavigationUrlOf(const VARIANT* pv)
{
    if (pv == NULL)
        return NULL;
    // The string still belongs to the variant; the caller must not free it or keep it beyond the
    // variant's life.
    if (pv->vt == VT_BSTR)
        return pv->bstrVal;
    if (pv->vt == (VT_BYREF | VT_VARIANT) && pv->pvarVal != NULL && pv->pvarVal->vt == VT_BSTR)
        return pv->pvarVal->bstrVal;
    return NULL;
}

bool IsSameComObject(IUnknown* a, IUnknown* b)
{
    if (a == NULL || b == NULL)
        return false;
    // COM promises a stable pointer only for IUnknown. Other interfaces of one object may have
    // different addresses, so a and b can't be compared directly.
    CComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, (void**)&ua);
    b->QueryInterface(IID_IUnknown, (void**)&ub);
    return ua != NULL && ua == ub;
}

CString CombinePagePath(const CString& strFolder, LPCWSTR pszFile)
{
    if (strFolder.IsEmpty())
        return CString();
    WCHAR szPath[MAX_PATH] = L"";
    if (::PathCombineW(szPath, strFolder, pszFile) == NULL)
        return CString();
    return CString(szPath);
}

bool IsNavigationToFile(const CString& strUrl, const CString& strPath)
{
    if (strPath.IsEmpty())
        return false;
    if (strUrl.CompareNoCase(strPath) == 0)
        return true;
    if (_wcsnicmp(strUrl, L"file:", 5) != 0)
        return false;
    // The control may report a file: URL with escapes and forward slashes, so it is turned back
    // into a path before the comparison, which ignores case.
    WCHAR szPath[MAX_PATH] = L"";
    DWORD cch = MAX_PATH;
    return SUCCEEDED(::PathCreateFromUrlW(strUrl, szPath, &cch, 0)) && strPath.CompareNoCase(szPath) == 0;
}

bool WriteAnsiPageFile(const CString& strPath, LPCWSTR pszText)
{
    const int cb = ::WideCharToMultiByte(CP_THREAD_ACP, 0, pszText, -1, NULL, 0, NULL, NULL);
    // The count includes the terminating null, so 1 means empty text and 0 a failed conversion;
    // either way the file isn't touched.
    if (cb <= 1)
        return false;
    std::vector<char> bytes(cb);
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, pszText, -1, bytes.data(), cb, NULL, NULL);
    HANDLE hFile = ::CreateFileW(strPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The terminating null stays out of the file: "abc" gives cb = 4 and three bytes written.
    const BOOL ok = ::WriteFile(hFile, bytes.data(), (DWORD)(cb - 1), &written, NULL);
    ::CloseHandle(hFile);
    return ok && written == (DWORD)(cb - 1);
}
