// What the feed reader's page views share about the browser control they host: the wait for its
// first page, the document window under the host, keys offered to the control, and the pieces of
// a navigation event.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include <exdisp.h>

// Runs the thread's messages until the control's first page is complete, the control rests short
// of it, or the time is up. The browser is the view's own member, read afresh each time; false when
// the view's window or its browser went while the thread's messages ran (the view then must touch
// nothing of itself).
bool WaitForBrowserReady(HWND hWndOwner, const CComPtr<IWebBrowser2>& spBrowser, DWORD dwTimeoutMs);
// The "Internet Explorer_Server" window under the host, or NULL.
HWND FindBrowserDocumentWindow(HWND hHost);
// Offers a key message, as the host window's, to the control: 0 when it was translated, else -1.
LRESULT OfferKeyToBrowser(IWebBrowser2* pBrowser, HWND hHost, UINT uMsg, WPARAM wParam, LPARAM lParam);
void UIDeactivateBrowser(IWebBrowser2* pBrowser);
// A wheel message from the hooked document window: over the visible document it is the control's
// (false); elsewhere it is posted to the frame window (true), or left to the control without one.
bool PostWheelOutsideDocument(HWND hDocument, HWND hFrame, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The address of a navigation event's URL argument, or NULL when it holds no string.
LPCWSTR NavigationUrlOf(const VARIANT* pv);
// Whether both point to one COM object.
bool IsSameComObject(IUnknown* a, IUnknown* b);
// The folder's file, or empty when the folder is empty or the two cannot be combined.
CString CombinePagePath(const CString& strFolder, LPCWSTR pszFile);
// Whether the navigation's address names the file: its path as given, or as a file: URL.
bool IsNavigationToFile(const CString& strUrl, const CString& strPath);
// Writes the page's text to the file in the thread's code page (no byte-order mark), as the fixed
// empty pages of the item lists are stored; false when the file could not be written.
bool WriteAnsiPageFile(const CString& strPath, LPCWSTR pszText);
