// Pictures of a tab page's document: the whole page drawn through its view object at its full
// scroll size, a region of it copied out and saved as PNG or JPEG with GDI+.
#include "BrowserTabPage.h"

#include <gdiplus.h>

#include <utility>
#include <vector>

#include "DocumentGeometry.h"

namespace {

// A 32-bit DIB section selected into a new memory DC; both NULL when either cannot be had.
bool MakeMemoryBitmap(LONG cx, LONG cy, bool bTopDown, HDC* phDC, HBITMAP* phBitmap, HGDIOBJ* phOld)
{
    *phDC = NULL;
    *phBitmap = NULL;
    *phOld = NULL;
    // A page may report no size and a region may be empty, so zero and negative sizes end here.
    // The three outputs are already NULL, which FreeMemoryBitmap accepts.
    if (cx <= 0 || cy <= 0) return false;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = cx;
    // A negative biHeight stores the top row first in memory, a positive one the bottom row first:
    // for cy 600, top-down gives -600. Drawing through the DC has its origin at the top left
    // either way.
    bmi.bmiHeader.biHeight = bTopDown ? -cy : cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    HDC hDC = ::CreateCompatibleDC(NULL);
    if (hDC == NULL) return false;
    void* pBits = NULL;
    HBITMAP hBitmap = ::CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0);
    if (hBitmap == NULL)
    {
        ::DeleteDC(hDC);
        return false;
    }
    *phOld = ::SelectObject(hDC, hBitmap);
    *phDC = hDC;
    *phBitmap = hBitmap;
    return true;
}

// The old object goes back first, because GDI does not delete a bitmap that is still selected into
// a DC. A NULL hOld means that the caller has already taken the bitmap out.
void FreeMemoryBitmap(HDC hDC, HBITMAP hBitmap, HGDIOBJ hOld)
{
    if (hDC != NULL)
    {
        if (hOld != NULL) ::SelectObject(hDC, hOld);
        ::DeleteDC(hDC);
    }
    if (hBitmap != NULL) ::DeleteObject(hBitmap);
}

} // namespace

// Returns the encoder's index, or -1 when none matches. Index 0 is a valid result, so callers must
// test for a negative value. GDI+ has to be started before this is called.
int CBrowserTabPage::GetEncoderClsid(LPCWSTR lpszMimeType, CLSID* pClsid)
{
    UINT nCount = 0, cbSize = 0;
    if (lpszMimeType == NULL || Gdiplus::GetImageEncodersSize(&nCount, &cbSize) != Gdiplus::Ok || cbSize == 0)
        return -1;
    // The codec records are followed by their strings in the same block, so the size is cbSize and
    // not nCount records. MimeType points into this buffer, which is why the CLSID is copied out
    // before returning.
    std::vector<BYTE> buffer(cbSize);
    Gdiplus::ImageCodecInfo* pInfo = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(nCount, cbSize, pInfo) != Gdiplus::Ok) return -1;
    for (UINT i = 0; i < nCount; ++i)
    {
        if (pInfo[i].MimeType != NULL && ::wcscmp(pInfo[i].MimeType, lpszMimeType) == 0)
        {
            if (pClsid != NULL) *pClsid = pInfo[i].Clsid;
            return (int)i;
        }
    }
    return -1;
}

// Takes rc in page pixels counted from the document's top left corner, not from the visible part.
// On success the caller owns the DC and the bitmap and hands all three outputs to
// FreeMemoryBitmap; on failure they are NULL.
HRESULT CBrowserTabPage::DrawPage(IHTMLDocument2* pDoc, const RECT& rc, HDC* phDC, HBITMAP* phBitmap, HGDIOBJ* phOld)
{
    *phDC = NULL;
    *phBitmap = NULL;
    *phOld = NULL;
    CComPtr<IHTMLElement2> spScroll;
    if (pDoc == NULL || GetScrollElement(pDoc, &spScroll) != S_OK || spScroll == NULL) return E_FAIL;
    POINT ptScroll = {};
    SIZE szScroll = {};
    if (FAILED(GetDocumentScroll(pDoc, &ptScroll, &szScroll))) return E_FAIL;
    // Both sizes get the room of a scroll bar: a page of 1000 by 3000 with 17-pixel bars is drawn
    // at 1017 by 3017.
    const LONG cxFull = szScroll.cx + ::GetSystemMetrics(SM_CXVSCROLL);
    const LONG cyFull = szScroll.cy + ::GetSystemMetrics(SM_CYHSCROLL);

    // The sizes come from the page: each allocation may fail, and then nothing is drawn.
    HDC hFull = NULL;
    HBITMAP hFullBitmap = NULL;
    HGDIOBJ hFullOld = NULL;
    if (!MakeMemoryBitmap(cxFull, cyFull, true, &hFull, &hFullBitmap, &hFullOld)) return E_OUTOFMEMORY;
    RECT rcFull = {0, 0, cxFull, cyFull};
    ::FillRect(hFull, &rcFull, ::GetSysColorBrush(COLOR_WINDOW));

    CComQIPtr<IViewObject> spView(pDoc);
    CComQIPtr<IOleObject> spObject(pDoc);
    DWORD dwFreeze = 0;
    bool bFrozen = spView != NULL && SUCCEEDED(spView->Freeze(DVASPECT_CONTENT, -1, NULL, &dwFreeze));
    SIZEL szOld = {0, 0};
    bool bExtent = spObject != NULL && SUCCEEDED(spObject->GetExtent(DVASPECT_CONTENT, &szOld));
    // SetExtent counts in hundredths of a millimetre, 2540 to the inch, so pixels are converted by
    // the screen's resolution: 1017 pixels at 96 dpi become 26908.
    if (spObject != NULL)
    {
        HDC hScreen = ::GetDC(NULL);
        int dpiX = hScreen != NULL ? ::GetDeviceCaps(hScreen, LOGPIXELSX) : 96;
        int dpiY = hScreen != NULL ? ::GetDeviceCaps(hScreen, LOGPIXELSY) : 96;
        if (hScreen != NULL) ::ReleaseDC(NULL, hScreen);
        SIZEL szHimetric = {::MulDiv(cxFull, 2540, dpiX), ::MulDiv(cyFull, 2540, dpiY)};
        spObject->SetExtent(DVASPECT_CONTENT, &szHimetric);
    }
    ::OleDraw(pDoc, DVASPECT_CONTENT, hFull, &rcFull);
    // The old extent is put back only if GetExtent delivered it; otherwise szOld is still zero by
    // zero and would shrink the page to nothing.
    if (bExtent) spObject->SetExtent(DVASPECT_CONTENT, &szOld);
    if (bFrozen) spView->Unfreeze(dwFreeze);

    HRESULT hr = S_OK;
    const LONG cx = rc.right - rc.left;
    const LONG cy = rc.bottom - rc.top;
    if (MakeMemoryBitmap(cx, cy, true, phDC, phBitmap, phOld))
    {
        RECT rcPart = {0, 0, cx, cy};
        ::FillRect(*phDC, &rcPart, ::GetSysColorBrush(COLOR_WINDOW));
        ::BitBlt(*phDC, 0, 0, cx, cy, hFull, rc.left, rc.top, SRCCOPY);
    }
    else
        hr = E_OUTOFMEMORY;

    // The position read before the resize is restored here, also when the region's bitmap could
    // not be made, so the reader keeps the place.
    spScroll->put_scrollLeft(ptScroll.x);
    spScroll->put_scrollTop(ptScroll.y);
    FreeMemoryBitmap(hFull, hFullBitmap, hFullOld);
    return hr;
}

HRESULT CBrowserTabPage::RenderPageRect(HDC hDC, const RECT& rc)
{
    if (m_spBrowser == NULL) return E_FAIL;
    CComPtr<IDispatch> spDisp;
    m_spBrowser->get_Document(&spDisp);
    CComQIPtr<IHTMLDocument2> spDoc(spDisp);
    if (spDoc == NULL) return E_FAIL;
    HDC hPart = NULL;
    HBITMAP hBitmap = NULL;
    HGDIOBJ hOld = NULL;
    HRESULT hr = DrawPage(spDoc, rc, &hPart, &hBitmap, &hOld);
    if (FAILED(hr)) return hr;
    BITMAP bm = {};
    if (hBitmap != NULL && ::GetObject(hBitmap, sizeof(bm), &bm) && bm.bmWidth > 0 && bm.bmHeight > 0)
        ::BitBlt(hDC, 0, 0, rc.right - rc.left, rc.bottom - rc.top, hPart, 0, 0, SRCCOPY);
    FreeMemoryBitmap(hPart, hBitmap, hOld);
    return S_OK;
}

// For a whole page pRect is an optional output that receives the page's rectangle. Otherwise it is
// a required input in coordinates of the visible part: at a vertical scroll of 500, a region from
// 20 to 120 becomes 520 to 620, and a page 600 high cuts it to 520 to 600. A region wholly outside
// the page fails.
HRESULT CBrowserTabPage::SavePageImage(LPCWSTR lpszPath, RECT* pRect, bool bJpeg, bool bWhole)
{
    if (lpszPath == NULL || *lpszPath == L'\0' || m_spBrowser == NULL) return E_FAIL;
    CComPtr<IDispatch> spDisp;
    m_spBrowser->get_Document(&spDisp);
    CComQIPtr<IHTMLDocument2> spDoc(spDisp);
    if (spDoc == NULL) return E_FAIL;
    POINT ptScroll = {};
    SIZE szScroll = {};
    if (FAILED(GetDocumentScroll(spDoc, &ptScroll, &szScroll))) return E_FAIL;
    RECT rcPage = {0, 0, szScroll.cx, szScroll.cy};
    if (rcPage.right < rcPage.left) std::swap(rcPage.left, rcPage.right);
    if (rcPage.bottom < rcPage.top) std::swap(rcPage.top, rcPage.bottom);
    RECT rcTarget;
    if (bWhole)
    {
        rcTarget = rcPage;
        if (pRect != NULL) *pRect = rcPage;
    }
    else
    {
        if (pRect == NULL) return E_INVALIDARG;
        rcTarget = *pRect;
        ::OffsetRect(&rcTarget, ptScroll.x, ptScroll.y);
        if (!::IntersectRect(&rcTarget, &rcTarget, &rcPage)) return E_FAIL;
    }

    HDC hDC = NULL;
    HBITMAP hBitmap = NULL;
    HGDIOBJ hOld = NULL;
    if (!MakeMemoryBitmap(rcTarget.right - rcTarget.left, rcTarget.bottom - rcTarget.top, false, &hDC, &hBitmap, &hOld))
        return E_OUTOFMEMORY;
    {
        // The block ends the Graphics object before GDI draws on the same DC, as the two must not
        // use it at the same time.
        Gdiplus::Graphics graphics(hDC);
        Gdiplus::Color background;
        background.SetFromCOLORREF(::GetSysColor(COLOR_WINDOW));
        graphics.Clear(background);
    }
    HRESULT hr = RenderPageRect(hDC, rcTarget);
    if (SUCCEEDED(hr))
    {
        ::SelectObject(hDC, hOld);
        // GDI+ needs a bitmap that is not selected into a DC, so it was taken out above. Clearing
        // hOld keeps FreeMemoryBitmap from restoring it a second time.
        hOld = NULL;
        CLSID clsid;
        if (GetEncoderClsid(bJpeg ? L"image/jpeg" : L"image/png", &clsid) < 0)
            hr = E_FAIL;
        else
        {
            Gdiplus::Bitmap bitmap(hBitmap, NULL);
            if (bitmap.GetLastStatus() != Gdiplus::Ok || bitmap.Save(lpszPath, &clsid, NULL) != Gdiplus::Ok)
                hr = E_FAIL;
        }
    }
    FreeMemoryBitmap(hDC, hBitmap, hOld);
    return hr;
}
