// The pictures of a tab's pages: the tab's client area drawn by the control when a page completes,
// kept as "<position>.png" in the tab folder, with decoded copies cached per position. The history
// list's worker thread loads them while this thread saves and empties: one lock guards both.
#include "BrowserWnd.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <vector>

#include "Helpers.h"

namespace {

bool FindEncoder(LPCWSTR pszMimeType, CLSID* pClsid)
{
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return false;
    std::vector<BYTE> buffer(size);
    Gdiplus::ImageCodecInfo* pInfo = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, pInfo) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (pInfo[i].MimeType != NULL && ::lstrcmpiW(pInfo[i].MimeType, pszMimeType) == 0) {
            *pClsid = pInfo[i].Clsid;
            return true;
        }
    }
    return false;
}

} // namespace

CString CBrowserWnd::ThumbnailPath(int position) const
{
    CString strFolder;
    GetTabFolder(&strFolder);
    if (strFolder.IsEmpty())
        return CString();
    CString strName;
    strName.Format(L"%d.png", position);
    WCHAR szPath[MAX_PATH] = L"";
    if (::PathCombineW(szPath, strFolder, strName) == NULL)
        return CString();
    return CString(szPath);
}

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

    if (!m_strDataFolder.IsEmpty()) {
        CString strFolder;
        GetTabFolder(&strFolder);
        const CString strPath = ThumbnailPath((int)back);
        CLSID encoder = {};
        if (!strFolder.IsEmpty() && !strPath.IsEmpty()) {
            std::lock_guard<std::mutex> lock(m_thumbnailLock);
            CreateDirectoryRecursive(strFolder, NULL);
            // Without a PNG encoder nothing is written, and that is no error.
            if (FindEncoder(L"image/png", &encoder)) {
                Gdiplus::Bitmap picture(hBitmap, NULL);
                if (picture.GetLastStatus() == Gdiplus::Ok)
                    picture.Save(strPath, &encoder, NULL);
            }
            std::map<int, HBITMAP>::iterator it = m_thumbnails.find((int)back);
            if (it != m_thumbnails.end()) {
                ::DeleteObject(it->second);
                m_thumbnails.erase(it);
            }
        }
    }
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
    m_thumbnailsHeld = false;
    if (!m_thumbnailDue)
        return;
    m_thumbnailDue = false;
    if (m_spBrowser)
        SaveThumbnail(m_spBrowser);
}

HBITMAP CBrowserWnd::LoadThumbnail(int position, BOOL useCache)
{
    std::lock_guard<std::mutex> lock(m_thumbnailLock);
    std::map<int, HBITMAP>::iterator it = m_thumbnails.find(position);
    if (!useCache || it == m_thumbnails.end()) {
        const CString strPath = ThumbnailPath(position);
        if (strPath.IsEmpty() || !::PathFileExistsW(strPath))
            return NULL;
        HBITMAP hDecoded = NULL;
        {
            // The file stays open while the picture object lives: closed before anyone writes.
            Gdiplus::Bitmap picture((LPCWSTR)strPath, FALSE);
            if (picture.GetLastStatus() != Gdiplus::Ok ||
                picture.GetHBITMAP(Gdiplus::Color(0xFF, 0xFF, 0xFF, 0xFF), &hDecoded) != Gdiplus::Ok)
                hDecoded = NULL;
        }
        if (hDecoded != NULL) {
            it = m_thumbnails.find(position);
            if (it != m_thumbnails.end())
                ::DeleteObject(it->second);
            m_thumbnails[position] = hDecoded;
        }
        it = m_thumbnails.find(position);
    }
    if (it == m_thumbnails.end())
        return NULL;
    return (HBITMAP)::CopyImage(it->second, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
}

void CBrowserWnd::EmptyThumbnailCache()
{
    std::lock_guard<std::mutex> lock(m_thumbnailLock);
    for (std::map<int, HBITMAP>::value_type& entry : m_thumbnails)
        ::DeleteObject(entry.second);
    m_thumbnails.clear();
}
