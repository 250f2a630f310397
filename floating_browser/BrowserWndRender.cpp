// Pictures of a floating window's page, made offscreen from the control's document on the
// window's thread: the clip as the window shows it or the whole page tile by tile, drawn into a
// caller's device context or saved as PNG or JPEG; and the grayscale view filter.
#include "BrowserWnd.h"

#include <commdlg.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <vector>

#include "DocumentGeometry.h"

namespace {

// The largest picture made of a page: sizes come from the page, so a side is at most 32,767 pixels
// and the whole at most 16 M pixels; a larger page makes no picture.
const LONG kMaxPictureSide = 32767;
// At four bytes a pixel this is a bitmap of 64 MB at the most: 4096 by 4096 just fits, and 4097 by
// 4096 does not.
const LONGLONG kMaxPicturePixels = 16 * 1024 * 1024;

// Zero and negative sides fail too, so a page that could not be measured makes no picture. Both
// limits count: a page 32,767 pixels high can be at most 512 wide.
bool IsWithinPictureCaps(LONG width, LONG height)
{
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           (LONGLONG)width * height <= kMaxPicturePixels;
}

// A 32-bit DIB section selected into a new memory DC; everything freed by the destructor.
struct Picture
{
    HDC hdc = NULL;
    HBITMAP hbm = NULL;
    // The bitmap the new DC came with. It has to go back before hbm is deleted, because GDI does
    // not delete a bitmap that is still selected into a DC.
    HGDIOBJ old = NULL;
    // The pixels belong to hbm and are gone once it is deleted.
    void* bits = NULL;
    int cx = 0;
    int cy = 0;

    // Call it once for each Picture, since a second call would overwrite handles that are still
    // held. After a false return some fields may be set already; the destructor frees whatever was
    // made.
    bool Make(HDC hdcLike, int width, int height, bool bottomUp, COLORREF fill)
    {
        if (!IsWithinPictureCaps(width, height))
            return false;
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = width;
        // A negative height makes a top-down bitmap, with the top row first in memory.
        // SaveSnapshotImage relies on this when it hands the bits to GDI+ with a positive stride.
        bmi.bmiHeader.biHeight = bottomUp ? height : -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        hdc = ::CreateCompatibleDC(hdcLike);
        if (hdc == NULL)
            return false;
        hbm = ::CreateDIBSection(hdcLike, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
        if (hbm == NULL || bits == NULL)
            return false;
        old = ::SelectObject(hdc, hbm);
        cx = width;
        cy = height;
        Fill(fill);
        return true;
    }
    void Fill(COLORREF fill)
    {
        RECT rc = { 0, 0, cx, cy };
        // CLR_INVALID means that no page colour is set, and the system's window colour is used
        // instead.
        const HBRUSH brush = ::CreateSolidBrush(fill == CLR_INVALID ? ::GetSysColor(COLOR_WINDOW) : fill);
        ::FillRect(hdc, &rc, brush);
        ::DeleteObject(brush);
    }
    // Each handle is tested by itself, so a half-made picture is freed as well. Code that passes
    // the handles on sets the fields to NULL first, which leaves nothing to do here.
    ~Picture()
    {
        if (hdc != NULL && old != NULL)
            ::SelectObject(hdc, old);
        if (hbm != NULL)
            ::DeleteObject(hbm);
        if (hdc != NULL)
            ::DeleteDC(hdc);
    }
};

// Finds the GDI+ encoder by its MIME type, compared exactly. GDI+ must be started already; if it
// is not, the size query fails and the result is false.
bool EncoderFor(const wchar_t* mime, CLSID* pClsid)
{
    UINT count = 0;
    UINT size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return false;
    // The size GDI+ asks for covers the codec records and also the strings they point to, so it is
    // more than count records. MimeType points into this buffer, which must therefore live until
    // the loop ends.
    std::vector<BYTE> buffer(size);
    Gdiplus::ImageCodecInfo* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType != NULL && wcscmp(codecs[i].MimeType, mime) == 0) {
            *pClsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// Windowed plug-ins of one document, painted at their place in the top page.
void DrawPluginElements(IHTMLDocument2* pDoc, HDC hdc)
{
    RECT r;
    if (pDoc == NULL || FAILED(GetVisibleFrameRect(pDoc, &r)) || ::IsRectEmpty(&r))
        return;
    CComQIPtr<IHTMLDocument3> spDoc3(pDoc);
    if (!spDoc3)
        return;
    // The clip is set before the origin moves because r is in the top page's coordinates.
    // Afterwards (0, 0) is the frame's own corner, and a plug-in that reaches past the frame's
    // visible part is cut off there.
    const int saved = ::SaveDC(hdc);
    ::IntersectClipRect(hdc, r.left, r.top, r.right, r.bottom);
    POINT oldOrigin;
    ::SetViewportOrgEx(hdc, r.left, r.top, &oldOrigin);
    for (const wchar_t* tag : { L"OBJECT", L"EMBED" }) {
        CComPtr<IHTMLElementCollection> spElements;
        long count = 0;
        if (FAILED(spDoc3->getElementsByTagName(CComBSTR(tag), &spElements)) || !spElements ||
            FAILED(spElements->get_length(&count)))
            continue;
        for (long i = 0; i < count; ++i) {
            CComPtr<IDispatch> spItem;
            CComVariant index(i);
            // An element that cannot be fetched, drawn or measured is passed over, so one broken
            // plug-in does not keep the others out of the picture.
            if (FAILED(spElements->item(index, index, &spItem)) || !spItem)
                continue;
            CComQIPtr<IHTMLElement> spElement(spItem);
            CComQIPtr<IViewObject> spView(spItem);
            RECT rc;
            if (!spElement || !spView || FAILED(GetElementRect(spElement, &rc)))
                continue;
            // These bounds count from the moved origin: an element at (10, 20) in a frame whose
            // corner is at (100, 50) lands at (110, 70) of the picture.
            RECTL bounds = { rc.left, rc.top, rc.right, rc.bottom };
            spView->Draw(DVASPECT_CONTENT, -1, NULL, NULL, NULL, hdc, &bounds, NULL, NULL, 0);
        }
    }
    ::SetViewportOrgEx(hdc, oldOrigin.x, oldOrigin.y, NULL);
    ::RestoreDC(hdc, saved);
}

// Paints the plug-ins of the frames below pDoc, each frame before its own subframes, but not those
// of pDoc itself; callers run DrawPluginElements on it first. The depth limit ends the recursion
// for pages nested very deeply.
void DrawFramePlugins(IHTMLDocument2* pDoc, HDC hdc, int depth = 0)
{
    CComPtr<IHTMLFramesCollection2> spFrames;
    long count = 0;
    if (pDoc == NULL || depth > 16 || FAILED(pDoc->get_frames(&spFrames)) || !spFrames ||
        FAILED(spFrames->get_length(&count)))
        return;
    for (long i = 0; i < count; ++i) {
        CComVariant index(i);
        CComVariant item;
        if (FAILED(spFrames->item(&index, &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
            continue;
        CComQIPtr<IHTMLWindow2> spWindow(item.pdispVal);
        CComPtr<IHTMLDocument2> spFrameDoc;
        // A frame may refuse its document, as one from another domain does. It is then skipped
        // together with its subframes.
        if (!spWindow || FAILED(spWindow->get_document(&spFrameDoc)) || !spFrameDoc)
            continue;
        DrawPluginElements(spFrameDoc, hdc);
        DrawFramePlugins(spFrameDoc, hdc, depth + 1);
    }
}

// The zoom is in percent, and the product is taken in 64 bits so that a long page cannot overflow
// it. The result is cut, not rounded: 801 at 125 gives 1001. A value of 0 comes back as 1.
LONG ZoomedAtLeastOne(LONG value, short zoom)
{
    const LONG v = (LONG)((LONGLONG)value * zoom / 100);
    return v < 1 ? 1 : v;
}

} // namespace

// Returns E_NOINTERFACE when the control holds something other than an HTML document, which is
// then drawn directly through OLE. In the other cases it returns 0, even if no picture could be
// made and the caller's DC was left as it was.
LRESULT CBrowserWnd::OnDrawPageNotify(const NMBWDRAWPAGE* pnm)
{
    if (!m_spBrowser || pnm == NULL)
        return 0;
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    if (!spDoc) {
        CComPtr<IDispatch> spOther;
        if (SUCCEEDED(m_spBrowser->get_Document(&spOther)) && spOther)
            ::OleDraw(spOther, DVASPECT_DOCPRINT, pnm->hDC, const_cast<RECT*>(&pnm->rc));
        return E_NOINTERFACE;
    }
    // The host stays hidden only while the page is drawn; the copying below works from the
    // finished bitmap.
    const bool fHide = HideHostForDrawing();
    HDC hdc = NULL;
    HBITMAP hbm = NULL;
    HGDIOBJ old = NULL;
    if (pnm->fAll)
        RenderWholePage(spDoc, &hdc, &hbm, &old);
    else
        RenderVisiblePage(spDoc, &hdc, &hbm, &old);
    ShowHostAfterDrawing(fHide);
    BITMAP bm = {};
    // The render methods leave hbm NULL when they fail, and then nothing is copied.
    if (hbm != NULL && ::GetObjectW(hbm, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
        const RECT& rc = pnm->rc;
        const int w = rc.right - rc.left;
        const int h = rc.bottom - rc.top;
        if (!pnm->fStretch) {
            ::BitBlt(pnm->hDC, rc.left, rc.top, w, h, hdc, 0, 0, SRCCOPY);
        } else {
            // The scale is a whole percentage, the smaller of the two so that the picture fits
            // both ways. A bitmap of 1000 by 2000 in a 500 by 500 rectangle gives 50 and 25, so it
            // is drawn 250 by 500 and starts 125 pixels in from the left.
            const int sx = w * 100 / bm.bmWidth;
            const int sy = h * 100 / bm.bmHeight;
            const int s = sx < sy ? sx : sy;
            const int pw = bm.bmWidth * s / 100;
            const int ph = bm.bmHeight * s / 100;
            // HALFTONE needs the brush origin set after the mode. The DC is the caller's, so both
            // are put back afterwards.
            const int oldMode = ::SetStretchBltMode(pnm->hDC, HALFTONE);
            POINT brushOrigin;
            ::SetBrushOrgEx(pnm->hDC, 0, 0, &brushOrigin);
            ::StretchBlt(pnm->hDC, rc.left + (w - pw) / 2, rc.top + (h - ph) / 2, pw, ph, hdc, 0, 0, bm.bmWidth,
                         bm.bmHeight, SRCCOPY);
            ::SetBrushOrgEx(pnm->hDC, brushOrigin.x, brushOrigin.y, NULL);
            ::SetStretchBltMode(pnm->hDC, oldMode);
        }
    }
    // The render method handed over ownership of DC and bitmap. The bitmap is selected out before
    // either is deleted.
    if (hdc != NULL) {
        ::SelectObject(hdc, old);
        ::DeleteDC(hdc);
    }
    if (hbm != NULL)
        ::DeleteObject(hbm);
    return 0;
}

// Draws the page at viewport size into one picture, then copies the part the window shows into a
// second one of the client area's size. On success the caller owns the three handles; on failure
// they are not written, so the caller must set them to NULL beforehand.
void CBrowserWnd::RenderVisiblePage(IHTMLDocument2* pDoc, HDC* phdc, HBITMAP* phbm, HGDIOBJ* pold)
{
    CComPtr<IHTMLElement2> spScroll;
    if (pDoc == NULL || phdc == NULL || phbm == NULL || pold == NULL || GetScrollElement(pDoc, &spScroll) != S_OK ||
        !spScroll)
        return;
    LONG w = 0, h = 0;
    spScroll->get_clientWidth(&w);
    spScroll->get_clientHeight(&h);
    RECT rcHost = { 0, 0, 0, 0 };
    if (m_host.m_hWnd != NULL)
        m_host.GetClientRect(&rcHost);
    // A page that reports no viewport size takes the host window's.
    if (w == 0)
        w = rcHost.right;
    if (h == 0)
        h = rcHost.bottom;
    if (IsStandardsMode(pDoc) == 0) {
        short zoom;
        {
            // The lock covers only the read of m_zoom and is released before the page is called
            // again.
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            zoom = m_zoom;
        }
        w = ZoomedAtLeastOne(w, zoom);
        h = ZoomedAtLeastOne(h, zoom);
    }
    // Tiny sizes are replaced too, not just zero: a width of 0 has become 1 by the zoom step above
    // and ends up as 200.
    if (w < 10)
        w = 200;
    if (h < 10)
        h = 200;
    const HDC hdcWindow = GetDC();
    Picture page;
    RECT rcClient;
    GetClientRect(&rcClient);
    if (page.Make(hdcWindow, w, h, false, m_pageColour)) {
        RECT bounds = { 0, 0, w, h };
        ::OleDraw(pDoc, DVASPECT_DOCPRINT, page.hdc, &bounds);
        // The plug-ins are painted after the page, because the page's drawing would otherwise
        // cover them.
        DrawPluginElements(pDoc, page.hdc);
        DrawFramePlugins(pDoc, page.hdc);
        // The clip: the window's client area in the control window's coordinates.
        POINT hostAt = { 0, 0 };
        // With the host at (8, 30) in the window, the copy below reads from (-8, -30), so the
        // page's first pixel lands at (8, 30) of the clip. Without a host window the two corners
        // coincide.
        if (m_host.m_hWnd != NULL) {
            RECT rcHostWindow;
            m_host.GetWindowRect(&rcHostWindow);
            ::MapWindowPoints(NULL, m_hWnd, (POINT*)&rcHostWindow, 2);
            hostAt.x = rcHostWindow.left;
            hostAt.y = rcHostWindow.top;
        }
        Picture clip;
        if (clip.Make(hdcWindow, rcClient.right, rcClient.bottom, false, m_pageColour)) {
            ::BitBlt(clip.hdc, 0, 0, rcClient.right, rcClient.bottom, page.hdc, -hostAt.x, -hostAt.y, SRCCOPY);
            *phdc = clip.hdc;
            *phbm = clip.hbm;
            *pold = clip.old;
            // The handles now belong to the caller; left in place, they would be freed when clip
            // goes out of scope.
            clip.hdc = NULL;
            clip.hbm = NULL;
            clip.old = NULL;
        }
    }
    ReleaseDC(hdcWindow);
}

// The result must go to ShowHostAfterDrawing, so that a host that was already hidden is not shown
// by it. With BWOPT_PICTUREMODE at 1 the host stays visible throughout.
bool CBrowserWnd::HideHostForDrawing()
{
    const bool fHide = m_host.m_hWnd != NULL && m_host.IsWindowVisible() && GetOption(BWOPT_PICTUREMODE) != 1;
    if (fHide)
        m_host.SetWindowPos(NULL, 0, 0, 0, 0,
                            SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return fHide;
}

void CBrowserWnd::ShowHostAfterDrawing(bool fHidden)
{
    if (fHidden)
        m_host.SetWindowPos(NULL, 0, 0, 0, 0,
                            SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives the page's full size, a tile as large as the viewport and the scroll position to restore
// later. The three outputs are written only when the result is true.
bool CBrowserWnd::MeasureWholePage(IHTMLDocument2* pDoc, IHTMLElement2* pScroll, POINT* pScrolled, SIZE* pPage,
                                   SIZE* pTile)
{
    POINT scroll = { 0, 0 };
    SIZE size = { 0, 0 };
    if (FAILED(GetDocumentScroll(pDoc, &scroll, &size)))
        return false;
    LONG W = size.cx, H = size.cy;
    LONG tw = 0, th = 0;
    pScroll->get_clientWidth(&tw);
    pScroll->get_clientHeight(&th);
    if (IsStandardsMode(pDoc) == 0) {
        short zoom;
        {
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            zoom = m_zoom;
        }
        W = ZoomedAtLeastOne(W, zoom);
        H = ZoomedAtLeastOne(H, zoom);
        tw = ZoomedAtLeastOne(tw, zoom);
        th = ZoomedAtLeastOne(th, zoom);
    }
    // A viewport this small would mean a huge number of tiles, so the tile takes the whole page's
    // length in that direction.
    if (tw < 10)
        tw = W;
    if (th < 10)
        th = H;
    // The caps hold before any picture is made, the tile's as the page's.
    if (!IsWithinPictureCaps(W, H) || !IsWithinPictureCaps(tw, th))
        return false;
    *pScrolled = scroll;
    // Tile sides are above zero here, which RenderWholePageInto depends on: its loops step by them
    // and would never end with a zero.
    pPage->cx = W;
    pPage->cy = H;
    pTile->cx = tw;
    pTile->cy = th;
    return true;
}

// Scrolls the live page through its whole area and copies one tile at each stop. The sizes must
// come from MeasureWholePage, and hdcTarget must hold a bitmap of the page's size. Returning
// false, it has not scrolled the page yet.
bool CBrowserWnd::RenderWholePageInto(IHTMLDocument2* pDoc, IHTMLElement2* pScroll, HDC hdcTarget,
                                      const POINT& scrolled, const SIZE& page, const SIZE& tileSize)
{
    CComQIPtr<IViewObject> spView(pDoc);
    if (!spView)
        return false;
    const HDC hdcWindow = GetDC();
    Picture tile;
    const bool fMade = tile.Make(hdcWindow, tileSize.cx, tileSize.cy, false, m_pageColour);
    ReleaseDC(hdcWindow);
    if (!fMade)
        return false;
    const LONG W = page.cx, H = page.cy, tw = tileSize.cx, th = tileSize.cy;
    for (LONG y = 0; y < H; y += th) {
        LONG ty = y;
        pScroll->put_scrollTop(y);
        // The page cannot scroll past its end, so the position is read back and the tile goes
        // where the page really stands. With a height of 2500 and tiles of 1000, the third stop
        // asks for 2000 but gets 1500, and the tile fills rows 1500 to 2499, overlapping the
        // second.
        pScroll->get_scrollTop(&ty);
        for (LONG x = 0; x < W; x += tw) {
            LONG tx = x;
            pScroll->put_scrollLeft(x);
            pScroll->get_scrollLeft(&tx);
            // One tile serves for every stop, so it is wiped first; otherwise the last stop would
            // show through wherever the page paints nothing.
            tile.Fill(m_pageColour);
            RECTL bounds = { 0, 0, tw, th };
            spView->Draw(DVASPECT_DOCPRINT, -1, NULL, NULL, NULL, tile.hdc, &bounds, NULL, NULL, 0);
            DrawPluginElements(pDoc, tile.hdc);
            DrawFramePlugins(pDoc, tile.hdc);
            ::BitBlt(hdcTarget, tx, ty, tw, th, tile.hdc, 0, 0, SRCCOPY);
        }
    }
    // The user's own scroll position comes back once the last tile is copied.
    pScroll->put_scrollLeft(scrolled.x);
    pScroll->put_scrollTop(scrolled.y);
    return true;
}

// Hands the caller a DC and bitmap of the whole page under the same ownership terms as
// RenderVisiblePage.
void CBrowserWnd::RenderWholePage(IHTMLDocument2* pDoc, HDC* phdc, HBITMAP* phbm, HGDIOBJ* pold)
{
    CComPtr<IHTMLElement2> spScroll;
    if (pDoc == NULL || phdc == NULL || phbm == NULL || pold == NULL || GetScrollElement(pDoc, &spScroll) != S_OK ||
        !spScroll)
        return;
    POINT scrolled = { 0, 0 };
    SIZE page = { 0, 0 }, tile = { 0, 0 };
    if (!MeasureWholePage(pDoc, spScroll, &scrolled, &page, &tile))
        return;
    const HDC hdcWindow = GetDC();
    Picture result;
    const bool fMade = result.Make(hdcWindow, page.cx, page.cy, false, m_pageColour);
    ReleaseDC(hdcWindow);
    if (!fMade)
        return;
    RenderWholePageInto(pDoc, spScroll, result.hdc, scrolled, page, tile);
    *phdc = result.hdc;
    *phbm = result.hbm;
    *pold = result.old;
    result.hdc = NULL;
    result.hbm = NULL;
    result.old = NULL;
}

LRESULT CBrowserWnd::OnSaveSnapshotMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Bit 0 of wParam asks for JPEG and bit 1 for the whole page, so 3 is a whole page as JPEG.
    // The path in lParam stays valid because the sender waits in SendMessage.
    return SaveSnapshotImage((LPCWSTR)lParam, (int)(wParam & 1), (wParam & 2) != 0);
}

// Format 1 is JPEG and any other value PNG. The window must exist and be visible, or the call
// fails before anything is drawn.
HRESULT CBrowserWnd::SaveSnapshotImage(LPCWSTR pszPath, int format, BOOL fWhole)
{
    if (pszPath == NULL || *pszPath == 0)
        return E_INVALIDARG;
    const HWND hwnd = WindowHandle();
    if (hwnd == NULL || !::IsWindow(hwnd) || !::IsWindowVisible(hwnd))
        return E_FAIL;
    // The page is asked for on the window's own thread.
    if (!OnWindowThread())
        return (HRESULT)::SendMessageW(hwnd, WM_BW_SAVESNAPSHOT, (format == 1 ? 1 : 0) | (fWhole ? 2 : 0),
                                       (LPARAM)pszPath);
    // Sizes come from the page: past the caps, or when the picture cannot be made, the call fails.
    // The picture is the one that is saved: the page is drawn into it and the encoder reads its
    // pixels where they are.
    const HDC hdcScreen = ::GetDC(NULL);
    // Declared at function level so that it outlives the GDI+ bitmap below, which uses its pixels
    // without owning them.
    Picture picture;
    bool made = false;
    bool drawn = false;
    if (fWhole) {
        CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
        CComPtr<IHTMLElement2> spScroll;
        POINT scrolled = { 0, 0 };
        SIZE page = { 0, 0 }, tile = { 0, 0 };
        if (spDoc && GetScrollElement(spDoc, &spScroll) == S_OK && spScroll &&
            MeasureWholePage(spDoc, spScroll, &scrolled, &page, &tile)) {
            // The picture is made before the host is hidden, so a failure here does not make the
            // window flicker.
            made = picture.Make(hdcScreen, page.cx, page.cy, false, m_pageColour);
            if (made) {
                const bool fHidden = HideHostForDrawing();
                drawn = RenderWholePageInto(spDoc, spScroll, picture.hdc, scrolled, page, tile);
                ShowHostAfterDrawing(fHidden);
            }
        }
    } else {
        RECT rc = { 0, 0, 0, 0 };
        ::GetClientRect(hwnd, &rc);
        made = picture.Make(hdcScreen, rc.right, rc.bottom, false, m_pageColour);
        drawn = made && SUCCEEDED(DrawWebPage(picture.hdc, &rc, VARIANT_FALSE, VARIANT_FALSE));
    }
    ::ReleaseDC(NULL, hdcScreen);
    if (!made || !drawn)
        return E_FAIL;
    ::GdiFlush();
    HRESULT hr = E_FAIL;
    CLSID encoder;
    if (EncoderFor(format == 1 ? L"image/jpeg" : L"image/png", &encoder)) {
        // GDI+ reads the DIB's memory directly, which is why GDI's pending drawing is flushed
        // first. Rows of 32-bit pixels need no padding: a width of 800 gives a stride of 3200
        // bytes.
        Gdiplus::Bitmap bitmap(picture.cx, picture.cy, picture.cx * 4, PixelFormat32bppRGB,
                               static_cast<BYTE*>(picture.bits));
        if (bitmap.GetLastStatus() == Gdiplus::Ok && bitmap.Save(pszPath, &encoder, NULL) == Gdiplus::Ok)
            hr = S_OK;
    }
    return hr;
}

// Adds or removes Gray() in the body's inline filter and keeps the other filters there:
// "Alpha(opacity=50)" becomes "Alpha(opacity=50);Gray()". A second call with the same option
// changes nothing.
void CBrowserWnd::SetGrayscaleFilter()
{
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    CComPtr<IHTMLElement> spBody;
    CComPtr<IHTMLStyle> spStyle;
    if (!spDoc || FAILED(spDoc->get_body(&spBody)) || !spBody || FAILED(spBody->get_style(&spStyle)) || !spStyle)
        return;
    CComBSTR filter;
    spStyle->get_filter(&filter);
    CString str(filter.m_str != NULL ? filter.m_str : L"");
    const bool fOn = GetOption(BWOPT_GRAYSCALE) == 1;
    if (fOn && str.Find(L"Gray()") < 0) {
        if (!str.IsEmpty())
            str += L";";
        str += L"Gray()";
    } else if (!fOn && str.Find(L"Gray()") >= 0) {
        str.Replace(L"Gray()", L"");
        // Taking Gray() out of the middle leaves two separators: "A;Gray();B" becomes "A;;B" and
        // then "A;B". The loop repeats because one pass over a longer run can leave another pair.
        while (str.Replace(L";;", L";") > 0) {
        }
    } else {
        // The style is already as the option wants it, so it is not written again.
        return;
    }
    spStyle->put_filter(CComBSTR(str));
}

LRESULT CBrowserWnd::OnGrayscaleMessage(UINT, WPARAM, LPARAM, BOOL&)
{
    SetGrayscaleFilter();
    return 0;
}

namespace {

// The name with the extension the chosen filter stands for, and the format of its extension.
CString NameForFormat(LPCWSTR pszName, DWORD filterIndex, int* pFormat)
{
    // The format follows the extension, not the filter: "page.jpg" typed under the PNG filter
    // gives 1. Only a name without an extension takes one from the filter, so "page" with filter 2
    // becomes "page.jpg".
    CString strName(pszName);
    LPCWSTR pszExt = ::PathFindExtensionW(strName);
    if (pszExt == NULL || *pszExt == 0)
        strName += filterIndex == 2 ? L".jpg" : L".png";
    // Looked up again because appending may have moved the string's buffer, and the earlier
    // pointer went into the old one.
    pszExt = ::PathFindExtensionW(strName);
    *pFormat = (pszExt != NULL && lstrcmpiW(pszExt, L".jpg") == 0) ? 1 : 0;
    return strName;
}

} // namespace

void CBrowserWnd::SaveImageAs(BOOL fWhole)
{
    CString strFilter;
    if (!strFilter.LoadString(_AtlBaseModule.GetResourceInstance(), IDS_SAVEIMAGE_FILTER))
        strFilter.LoadString(_AtlBaseModule.GetModuleInstance(), IDS_SAVEIMAGE_FILTER);
    // The resource holds the PNG entry with a tab between description and pattern; the dialog wants
    // NUL separators and offers JPEG as the second entry.
    if (strFilter.IsEmpty())
        strFilter = L"PNG\t*.png";
    // Separators at the end are cut first, since two in a row would become a double NUL and end
    // the list before the JPEG entry.
    strFilter.TrimRight(L"\t|");
    strFilter += L"\tJPEG\t*.jpg\t";
    // The two extra zeros close the list. "PNG\t*.png" ends up as PNG, *.png, JPEG and *.jpg, each
    // closed by a NUL, with the final NULs after them.
    std::vector<WCHAR> filter(strFilter.GetLength() + 2, 0);
    for (int i = 0; i < strFilter.GetLength(); ++i)
        filter[i] = (strFilter[i] == L'\t' || strFilter[i] == L'|') ? 0 : strFilter[i];
    WCHAR szFile[520] = L"";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = 520;
    ofn.lpstrDefExt = L"png";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // Cancelling the dialog ends here too, and nothing is saved.
    if (!::GetSaveFileNameW(&ofn))
        return;
    int format = 0;
    const CString strName = NameForFormat(szFile, ofn.nFilterIndex, &format);
    SaveSnapshotImage(strName, format, fWhole);
}
