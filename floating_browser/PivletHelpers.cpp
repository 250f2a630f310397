/*
 * Supplies window and drawing helpers: desktop composition calls bound at run time, menu item
 * copying, regions cut from bitmaps, and PNG resources decoded through GDI+. LoadDwmApi must run
 * before the DynDwm functions, which test the pointers it stores and give E_ABORT for one that is
 * NULL. CreateRegionFromBitmap gathers rectangles in a fixed buffer and has FlushRects merge each
 * batch into the growing region.
 */
#include "PivletHelpers.h"

#include <objidl.h>
#include <gdiplus.h>

#include <vector>

#include "Helpers.h"

namespace {

typedef HRESULT(WINAPI* PFN_DWMISCOMPOSITIONENABLED)(BOOL*);
typedef HRESULT(WINAPI* PFN_DWMEXTENDFRAMEINTOCLIENTAREA)(HWND, const MARGINS*);
typedef HRESULT(WINAPI* PFN_DWMENABLEBLURBEHINDWINDOW)(HWND, const DWM_BLURBEHIND*);
typedef HRESULT(WINAPI* PFN_DWMSETWINDOWATTRIBUTE)(HWND, DWORD, LPCVOID, DWORD);

HMODULE g_hDwmApi = NULL;
PFN_DWMISCOMPOSITIONENABLED g_pfnDwmIsCompositionEnabled = NULL;
PFN_DWMEXTENDFRAMEINTOCLIENTAREA g_pfnDwmExtendFrameIntoClientArea = NULL;
PFN_DWMENABLEBLURBEHINDWINDOW g_pfnDwmEnableBlurBehindWindow = NULL;
PFN_DWMSETWINDOWATTRIBUTE g_pfnDwmSetWindowAttribute = NULL;

template <class F>
F Bind(HMODULE h, const char* name)
{
    // An export that is not there gives NULL, which is the value the DynDwm functions test for.
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(h, name)));
}

// Turns the collected rows into a region and unites it with what was made so far.
bool FlushRects(RGNDATA* pData, HRGN* phRgn)
{
    // An empty batch counts as success and leaves the region as it was, NULL included.
    if (pData->rdh.nCount == 0)
        return true;
    const HRGN hPart = ::ExtCreateRegion(NULL, sizeof(RGNDATAHEADER) + pData->rdh.nCount * sizeof(RECT), pData);
    if (hPart == NULL) {
        // The region made so far goes too, so a failure yields NULL and never part of a shape.
        if (*phRgn != NULL)
            ::DeleteObject(*phRgn);
        *phRgn = NULL;
        return false;
    }
    // The first part becomes the region itself; later parts are merged into it and then deleted.
    if (*phRgn == NULL) {
        *phRgn = hPart;
    } else {
        ::CombineRgn(*phRgn, *phRgn, hPart, RGN_OR);
        ::DeleteObject(hPart);
    }
    // The bounds restart inside out, with left and top at the maximum and right and bottom at 0,
    // so the next rectangle replaces them.
    pData->rdh.nCount = 0;
    ::SetRect(&pData->rdh.rcBound, MAXLONG, MAXLONG, 0, 0);
    return true;
}

} // namespace

BOOL LoadDwmApi()
{
    if (g_hDwmApi != NULL) {
        ::FreeLibrary(g_hDwmApi);
        g_hDwmApi = NULL;
    }
    // Cleared before loading, because the old addresses belong to a library reference just given
    // up; if the load fails, callers meet NULL instead of a stale address.
    g_pfnDwmIsCompositionEnabled = NULL;
    g_pfnDwmExtendFrameIntoClientArea = NULL;
    g_pfnDwmEnableBlurBehindWindow = NULL;
    g_pfnDwmSetWindowAttribute = NULL;
    g_hDwmApi = ::LoadLibraryW(L"dwmapi");
    if (g_hDwmApi == NULL)
        return FALSE;
    // TRUE tells only that the library loaded: a missing export leaves its own pointer NULL and
    // does not fail the call.
    g_pfnDwmIsCompositionEnabled = Bind<PFN_DWMISCOMPOSITIONENABLED>(g_hDwmApi, "DwmIsCompositionEnabled");
    g_pfnDwmExtendFrameIntoClientArea =
        Bind<PFN_DWMEXTENDFRAMEINTOCLIENTAREA>(g_hDwmApi, "DwmExtendFrameIntoClientArea");
    g_pfnDwmEnableBlurBehindWindow = Bind<PFN_DWMENABLEBLURBEHINDWINDOW>(g_hDwmApi, "DwmEnableBlurBehindWindow");
    g_pfnDwmSetWindowAttribute = Bind<PFN_DWMSETWINDOWATTRIBUTE>(g_hDwmApi, "DwmSetWindowAttribute");
    return TRUE;
}

HRESULT DynDwmIsCompositionEnabled(BOOL* pfEnabled)
{
    if (g_pfnDwmIsCompositionEnabled == NULL)
        return E_ABORT;
    return g_pfnDwmIsCompositionEnabled(pfEnabled);
}

HRESULT DynDwmEnableBlurBehindWindow(HWND hwnd, const DWM_BLURBEHIND* pBlurBehind)
{
    if (g_pfnDwmEnableBlurBehindWindow == NULL)
        return E_ABORT;
    return g_pfnDwmEnableBlurBehindWindow(hwnd, pBlurBehind);
}

// Copies state, ID, type and text onto an item that hDst must already have, since setting item
// info inserts nothing. Text past 1023 characters is cut to fit the buffer with its terminator.
BOOL CopyMenuItem(HMENU hSrc, UINT uSrcItem, BOOL fSrcByPosition, HMENU hDst, UINT uDstItem, BOOL fDstByPosition)
{
    WCHAR szText[1024] = L"";
    MENUITEMINFOW mii;
    memset(&mii, 0, sizeof mii);
    mii.cbSize = 48;
    mii.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE;
    mii.dwTypeData = szText;
    mii.cch = 1024;
    if (!::GetMenuItemInfoW(hSrc, uSrcItem, fSrcByPosition, &mii))
        return FALSE;
    mii.dwTypeData = szText;
    return ::SetMenuItemInfoW(hDst, uDstItem, fDstByPosition, &mii);
}

HRGN CreateRegionFromBitmap(HBITMAP hBitmap, COLORREF crKey)
{
    BITMAP bm;
    if (hBitmap == NULL || ::GetObjectW(hBitmap, sizeof bm, &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight == 0)
        return NULL;
    const int cx = bm.bmWidth;
    // The height may be negative, so its absolute value is used for the copy and the scan.
    const int cy = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;

    // A 32-bit bottom-up copy, so that every pixel can be read as one DWORD.
    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pvBits = NULL;
    const HBITMAP hDib = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &pvBits, NULL, 0);
    if (hDib == NULL)
        return NULL;
    const HDC hdcSrc = ::CreateCompatibleDC(NULL);
    const HDC hdcDst = ::CreateCompatibleDC(NULL);
    BOOL fCopied = FALSE;
    if (hdcSrc != NULL && hdcDst != NULL) {
        const HGDIOBJ hOldSrc = ::SelectObject(hdcSrc, hBitmap);
        const HGDIOBJ hOldDst = ::SelectObject(hdcDst, hDib);
        // The blit converts the source, whatever its colour depth, to the 32-bit layout that the
        // scan reads.
        fCopied = ::BitBlt(hdcDst, 0, 0, cx, cy, hdcSrc, 0, 0, SRCCOPY);
        ::SelectObject(hdcSrc, hOldSrc);
        ::SelectObject(hdcDst, hOldDst);
    }
    if (hdcSrc != NULL)
        ::DeleteDC(hdcSrc);
    if (hdcDst != NULL)
        ::DeleteDC(hdcDst);
    if (!fCopied) {
        ::DeleteObject(hDib);
        return NULL;
    }
    ::GdiFlush();

    const DWORD* pBits = static_cast<const DWORD*>(pvBits);
    // The DIB holds blue, green, red from the low byte up: the key's red and blue change places.
    DWORD dwKey;
    // The value 0xFFFFFFFF asks for the key to be taken from the picture. Any other key is
    // reordered: 0x00112233 becomes 0x00332211. The top byte is masked off here and in each
    // comparison, as it carries no colour.
    if (crKey == 0xFFFFFFFF)
        dwKey = pBits[0] & 0x00FFFFFF;   // bottom-left pixel: first row of a bottom-up DIB
    else
        dwKey = ((crKey & 0xFF) << 16) | (crKey & 0xFF00) | ((crKey >> 16) & 0xFF);

    const DWORD kMaxRects = 200;
    // Room for the header and one full batch: 32 + 200 * 16 = 3232 bytes.
    std::vector<BYTE> buffer(sizeof(RGNDATAHEADER) + kMaxRects * sizeof(RECT));
    RGNDATA* pData = reinterpret_cast<RGNDATA*>(buffer.data());
    pData->rdh.dwSize = sizeof(RGNDATAHEADER);
    pData->rdh.iType = RDH_RECTANGLES;
    pData->rdh.nCount = 0;
    pData->rdh.nRgnSize = 0;
    ::SetRect(&pData->rdh.rcBound, MAXLONG, MAXLONG, 0, 0);
    RECT* pRects = reinterpret_cast<RECT*>(pData->Buffer);

    HRGN hRgn = NULL;
    bool ok = true;
    for (int y = 0; y < cy && ok; ++y) {
        // Rows of 32-bit pixels need no padding, so a row is exactly cx DWORDs; with cy = 10,
        // picture row 0 starts at pixel 9 * cx.
        const DWORD* pRow = pBits + (size_t)(cy - 1 - y) * cx;   // picture row y, top first
        for (int x = 0; x < cx && ok; ++x) {
            if ((pRow[x] & 0x00FFFFFF) == dwKey)
                continue;
            const int x0 = x;
            // Takes a whole run of pixels that differ from the key as one rectangle, its right
            // edge exclusive: pixels 2 to 4 give left 2, right 5. The run stops at cx or on a key
            // pixel, so the outer loop's ++x skips nothing that belongs to the region.
            while (x < cx && (pRow[x] & 0x00FFFFFF) != dwKey)
                ++x;
            RECT& rc = pRects[pData->rdh.nCount++];
            ::SetRect(&rc, x0, y, x, y + 1);
            if (rc.left < pData->rdh.rcBound.left)
                pData->rdh.rcBound.left = rc.left;
            if (rc.top < pData->rdh.rcBound.top)
                pData->rdh.rcBound.top = rc.top;
            if (rc.right > pData->rdh.rcBound.right)
                pData->rdh.rcBound.right = rc.right;
            if (rc.bottom > pData->rdh.rcBound.bottom)
                pData->rdh.rcBound.bottom = rc.bottom;
            // Flushing as soon as the batch is full keeps the next index within the buffer; a
            // failed flush ends both loops.
            if (pData->rdh.nCount == kMaxRects)
                ok = FlushRects(pData, &hRgn);
        }
    }
    // Merges the last, partly filled batch. If this fails, hRgn is already NULL.
    if (ok)
        FlushRects(pData, &hRgn);
    ::DeleteObject(hDib);
    // The caller owns the region; NULL also results when every pixel has the key colour.
    return hRgn;
}

Gdiplus::Bitmap* LoadPngResource(HMODULE hModule, UINT nID)
{
    const HRSRC hRes = ::FindResourceW(hModule, MAKEINTRESOURCEW(nID), L"PNG");
    if (hRes == NULL)
        return NULL;
    const DWORD cb = ::SizeofResource(hModule, hRes);
    const HGLOBAL hData = ::LoadResource(hModule, hRes);
    const void* pData = hData != NULL ? ::LockResource(hData) : NULL;
    if (pData == NULL || cb == 0)
        return NULL;
    // The stream needs a movable global block, which resource memory is not, so the bytes are
    // copied.
    const HGLOBAL hCopy = ::GlobalAlloc(GMEM_MOVEABLE, cb);
    if (hCopy == NULL)
        return NULL;
    void* pCopy = ::GlobalLock(hCopy);
    if (pCopy == NULL) {
        ::GlobalFree(hCopy);
        return NULL;
    }
    memcpy(pCopy, pData, cb);
    ::GlobalUnlock(hCopy);
    IStream* pStream = NULL;
    // TRUE hands the block to the stream, which frees it on its last release; only a failure
    // leaves it to be freed here.
    if (FAILED(::CreateStreamOnHGlobal(hCopy, TRUE, &pStream))) {
        ::GlobalFree(hCopy);
        return NULL;
    }
    Gdiplus::Bitmap* pBitmap = Gdiplus::Bitmap::FromStream(pStream);
    pStream->Release();
    // FromStream can return an object even when decoding failed, so the status decides. The caller
    // deletes a bitmap that is returned.
    if (pBitmap != NULL && pBitmap->GetLastStatus() != Gdiplus::Ok) {
        delete pBitmap;
        pBitmap = NULL;
    }
    return pBitmap;
}

BOOL CallSetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags)
{
    // Without the function's address the result is 0, the same as for a call that failed.
    if (g_pfnSetLayeredWindowAttributes == NULL)
        return 0;
    return g_pfnSetLayeredWindowAttributes(hwnd, crKey, bAlpha, dwFlags);
}
