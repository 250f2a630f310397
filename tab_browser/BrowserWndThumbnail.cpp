// The pictures of a tab's pages: the tab's client area drawn by the control when a page completes,
// kept as "<position>.png" in the tab folder (CTabPictures, which the history list's worker reads
// from as well).
#include "BrowserWnd.h"

// Draws a completed page into a bitmap, saves it under the page's place in the history and
// notifies the window that holds the tabs. A page that isn't complete yet answers S_FALSE, with
// nothing drawn or sent. After a hold, the release takes the picture that fell due through the
// same method.
HRESULT CBrowserWnd::SaveThumbnail(IWebBrowser2* pBrowser)
{
    if (pBrowser == NULL)
        return E_INVALIDARG;
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (FAILED(pBrowser->get_ReadyState(&state)) || state < READYSTATE_COMPLETE)
        return S_FALSE;
    CComPtr<ITravelLogStg> spLog;
    HRESULT hr = GetTravelLog(&spLog);
    if (FAILED(hr))
        return hr;
    if (!IsWindow())
        return E_FAIL;

    RECT rc = {};
    GetClientRect(&rc);
    HDC hdcWindow = GetDC();
    HBITMAP hBitmap = ::CreateCompatibleBitmap(hdcWindow, rc.right - rc.left, rc.bottom - rc.top);
    HDC hdcMemory = ::CreateCompatibleDC(hdcWindow);
    ReleaseDC(hdcWindow);
    if (hBitmap == NULL || hdcMemory == NULL) {
        if (hBitmap != NULL)
            ::DeleteObject(hBitmap);
        if (hdcMemory != NULL)
            ::DeleteDC(hdcMemory);
        return E_FAIL;
    }
    // The old bitmap is kept to be put back before the cleanup, because a bitmap still selected
    // into a context can't be deleted.
    HGDIOBJ hOld = ::SelectObject(hdcMemory, hBitmap);
    hr = ::OleDraw(pBrowser, DVASPECT_CONTENT, hdcMemory, &rc);
    ::SelectObject(hdcMemory, hOld);
    ::DeleteDC(hdcMemory);
    if (FAILED(hr)) {
        ::DeleteObject(hBitmap);
        return hr;
    }

    DWORD back = 0;
    if (FAILED(spLog->GetCount(TLEF_RELATIVE_BACK, &back)))
        back = 0;

    // Without a data folder no file is written, but the notification below is still sent.
    if (!m_strDataFolder.IsEmpty())
        m_pictures->Save((int)back, hBitmap);
    ::DeleteObject(hBitmap);

    NMBWTRAVEL nm = {};
    nm.nBack = (int)back;
    nm.nTotal = GetTravelCount();
    SendNotify(&nm.hdr, BWN_THUMBNAILSAVED, true);
    return S_OK;
}

void CBrowserWnd::ReleaseThumbnails()
{
    if (!m_thumbnailsHeld)
        return;
    // Both flags are cleared before the picture is taken: SaveThumbnail sends a notification, and
    // a handler that calls back here must find nothing left to release.
    m_thumbnailsHeld = false;
    if (!m_thumbnailDue)
        return;
    m_thumbnailDue = false;
    if (m_spBrowser)
        SaveThumbnail(m_spBrowser);
}
