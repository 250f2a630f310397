// GDI wrappers of the WTL-style layer: fonts, bitmaps, regions and device contexts.
//
// Each wrapper comes in two flavours: the managed one (CFont, CBitmap, CRgn, CDC) deletes its
// object when it goes out of scope; the handle one (CFontHandle, ...) never does.
#pragma once

#include <atlapp.h>
#include <atlwin.h>
#include <atluser.h>

namespace WTL {

// Copy control shared by the wrappers: handle flavours copy freely, managed ones cannot be copied.
#define _WTL_GDI_COPY(Class, member) \
    Class(const Class& other) : member(other.member) \
    { \
        static_assert(!t_bManaged, "a managed wrapper cannot be copied"); \
    } \
    Class& operator=(const Class& other) \
    { \
        static_assert(!t_bManaged, "a managed wrapper cannot be copied"); \
        member = other.member; \
        return *this; \
    }

/////////////////////////////////////////////////////////////////////////////
// CFontT

template <bool t_bManaged>
class CFontT
{
public:
    // The one piece of state in the wrapper. In the managed flavour a non-null value means this
    // object must delete the font; NULL means there is nothing to delete.
    HFONT m_hFont;

    // The constructor takes over the handle as it is, so a managed wrapper built from an HFONT
    // will delete that font later. It is not explicit, so a plain HFONT converts to a wrapper
    // wherever one is expected.
    CFontT(HFONT hFont = NULL) : m_hFont(hFont) {}
    ~CFontT()
    {
        // t_bManaged is a compile-time constant, so for the handle flavour this test is false and
        // the destructor does nothing.
        if (t_bManaged && m_hFont != NULL)
            DeleteObject();
    }
    // The assertion sits in the member bodies of a template, so it fires only when some code
    // really copies a managed wrapper; merely declaring a CFont compiles. Because these copy
    // members are declared, no move members are generated either, so ownership passes on through
    // Detach and Attach.
    _WTL_GDI_COPY(CFontT, m_hFont)
    CFontT<t_bManaged>& operator=(HFONT hFont)
    {
        // Assigning a raw handle transfers ownership in the managed flavour. Assigning the handle
        // of another managed wrapper without detaching it there would leave two owners and two
        // deletions.
        Attach(hFont);
        return *this;
    }

    void Attach(HFONT hFont)
    {
        // Attaching the handle already held must not delete it, hence the last comparison. The old
        // font should no longer be selected into a device context at this point, since GDI does
        // not delete a selected object and the handle is overwritten next whatever the result.
        if (t_bManaged && m_hFont != NULL && m_hFont != hFont)
            ::DeleteObject(m_hFont);
        m_hFont = hFont;
    }
    HFONT Detach()
    {
        // Clearing the member before returning is what gives up ownership: the destructor then
        // finds NULL, and deleting the font becomes the caller's duty.
        HFONT hFont = m_hFont;
        m_hFont = NULL;
        return hFont;
    }
    // Lends the handle without giving it up. A handle taken from a managed wrapper is valid only
    // until that wrapper is destroyed, deletes its font or attaches another.
    operator HFONT() const { return m_hFont; }
    bool IsNull() const { return m_hFont == NULL; }

    HFONT CreateFontIndirect(const LOGFONT* lpLogFont)
    {
        // The new font is created first and the old one is released inside Attach. If creation
        // fails, Attach receives NULL, so a managed wrapper still loses its previous font and the
        // method returns NULL. The other creating methods in these wrappers follow the same
        // pattern.
        Attach(::CreateFontIndirect(lpLogFont));
        return m_hFont;
    }
    HFONT CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                     BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                     BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename)
    {
        // nHeight goes to GDI in logical units with no conversion; only the point-font methods
        // below convert from tenths of a point.
        Attach(::CreateFont(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                            nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
        return m_hFont;
    }
    // A font of nPointSize tenths of a point for the given (or the screen's) device context.
    HFONT CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, HDC hDC = NULL, bool bBold = false,
                          bool bItalic = false)
    {
        LOGFONT logFont = {};
        logFont.lfCharSet = DEFAULT_CHARSET;
        // For the moment lfHeight carries tenths of a point rather than logical units;
        // CreatePointFontIndirect relies on that and replaces it with the real height.
        logFont.lfHeight = nPointSize;
        // The copy is limited to LF_FACESIZE characters including the terminator, so a longer name
        // is cut short rather than overrunning the structure.
        if (lpszFaceName != NULL)
            ::lstrcpyn(logFont.lfFaceName, lpszFaceName, LF_FACESIZE);
        if (bBold)
            logFont.lfWeight = FW_BOLD;
        if (bItalic)
            logFont.lfItalic = (BYTE)TRUE;
        return CreatePointFontIndirect(&logFont, hDC);
    }
    HFONT CreatePointFontIndirect(const LOGFONT* lpLogFont, HDC hDC = NULL)
    {
        // Without a DC from the caller, the screen DC is borrowed to learn the resolution. It has
        // to be given back below, but a DC passed in must not be released here.
        HDC hDC1 = hDC != NULL ? hDC : ::GetDC(NULL);
        // Works on a copy, so the caller's structure keeps its height in tenths of a point and can
        // be used again.
        LOGFONT logFont = *lpLogFont;
        // An inch has 72 points, so 720 tenths. For a 9-point font lfHeight is 90, and at 96
        // pixels per inch the result is 96 * 90 / 720 = 12 device pixels.
        POINT pt = { 0, ::MulDiv(::GetDeviceCaps(hDC1, LOGPIXELSY), logFont.lfHeight, 720) };
        ::DPtoLP(hDC1, &pt, 1);
        // The origin is converted as well, so that subtracting it cancels any window or viewport
        // offset of the DC and leaves a pure length in logical units.
        POINT ptOrg = { 0, 0 };
        ::DPtoLP(hDC1, &ptOrg, 1);
        // A negative lfHeight asks GDI to match the character height instead of the cell height,
        // which includes internal leading. In the 9-point example with one logical unit per pixel
        // this gives -12. abs is needed because some mapping modes have a y axis that points up.
        logFont.lfHeight = -abs(pt.y - ptOrg.y);
        if (hDC == NULL)
            ::ReleaseDC(NULL, hDC1);
        return CreateFontIndirect(&logFont);
    }
    BOOL DeleteObject()
    {
        // Calling this on an empty wrapper is harmless and reports FALSE. The handle flavour also
        // deletes here: only its automatic deletion is switched off, not an explicit request.
        if (m_hFont == NULL)
            return FALSE;
        BOOL bRet = ::DeleteObject(m_hFont);
        // The handle is kept when GDI refuses, for example because the object is still selected
        // into a DC, so the call can be repeated after deselecting it.
        if (bRet)
            m_hFont = NULL;
        return bRet;
    }
    // Returns the number of bytes written, 0 on failure, whereas the overload below turns a
    // complete copy into true.
    int GetLogFont(LOGFONT* pLogFont) const { return ::GetObject(m_hFont, sizeof(LOGFONT), pLogFont); }
    bool GetLogFont(LOGFONT& LogFont) const
    {
        return ::GetObject(m_hFont, sizeof(LOGFONT), &LogFont) == sizeof(LOGFONT);
    }
};

// Creating a second font through a CFontHandle simply overwrites the first handle without deleting
// it, so its user has to delete the earlier one.
typedef CFontT<false> CFontHandle;
typedef CFontT<true> CFont;

/////////////////////////////////////////////////////////////////////////////
// CBitmapT

template <bool t_bManaged>
class CBitmapT
{
public:
    HBITMAP m_hBitmap;

    CBitmapT(HBITMAP hBitmap = NULL) : m_hBitmap(hBitmap) {}
    ~CBitmapT()
    {
        if (t_bManaged && m_hBitmap != NULL)
            DeleteObject();
    }
    _WTL_GDI_COPY(CBitmapT, m_hBitmap)
    CBitmapT<t_bManaged>& operator=(HBITMAP hBitmap)
    {
        Attach(hBitmap);
        return *this;
    }

    void Attach(HBITMAP hBitmapNew)
    {
        // As in CFontT, the previous bitmap is deleted only if it is owned and differs from the
        // new one. Deselect it from any memory DC first, or GDI will not delete it.
        if (t_bManaged && m_hBitmap != NULL && m_hBitmap != hBitmapNew)
            ::DeleteObject(m_hBitmap);
        m_hBitmap = hBitmapNew;
    }
    HBITMAP Detach()
    {
        HBITMAP hBitmap = m_hBitmap;
        m_hBitmap = NULL;
        return hBitmap;
    }
    operator HBITMAP() const { return m_hBitmap; }
    bool IsNull() const { return m_hBitmap == NULL; }

    HBITMAP LoadBitmap(ATL::_U_STRINGorID bitmap)
    {
        Attach(AtlLoadBitmap(bitmap));
        return m_hBitmap;
    }
    HBITMAP LoadOEMBitmap(UINT nIDBitmap)
    {
        // A NULL module makes the system look up one of its own predefined bitmaps instead of a
        // resource of this program.
        Attach(::LoadBitmap(NULL, MAKEINTRESOURCE(nIDBitmap)));
        return m_hBitmap;
    }
    HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitsPerPixel, const void* lpBits)
    {
        Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitsPerPixel, lpBits));
        return m_hBitmap;
    }
    HBITMAP CreateBitmapIndirect(LPBITMAP lpBitmap)
    {
        Attach(::CreateBitmapIndirect(lpBitmap));
        return m_hBitmap;
    }
    HBITMAP CreateCompatibleBitmap(HDC hDC, int nWidth, int nHeight)
    {
        // The format follows hDC. A freshly created memory DC holds a 1 by 1 monochrome bitmap, so
        // passing such a DC yields a monochrome bitmap; pass the window or screen DC to get
        // colour.
        Attach(::CreateCompatibleBitmap(hDC, nWidth, nHeight));
        return m_hBitmap;
    }
    HBITMAP CreateDIBSection(HDC hDC, const BITMAPINFO* lpbmi, UINT uColorUse, VOID** ppvBits, HANDLE hSection,
                             DWORD dwOffset)
    {
        // The pointer stored in *ppvBits refers to the bitmap's own pixels when hSection is NULL,
        // so it stops being valid once this wrapper deletes or replaces the bitmap.
        Attach(::CreateDIBSection(hDC, lpbmi, uColorUse, ppvBits, hSection, dwOffset));
        return m_hBitmap;
    }
    BOOL DeleteObject()
    {
        if (m_hBitmap == NULL)
            return FALSE;
        BOOL bRet = ::DeleteObject(m_hBitmap);
        if (bRet)
            m_hBitmap = NULL;
        return bRet;
    }
    int GetBitmap(BITMAP* pBitMap) const { return ::GetObject(m_hBitmap, sizeof(BITMAP), pBitMap); }
    bool GetBitmap(BITMAP& bm) const { return ::GetObject(m_hBitmap, sizeof(BITMAP), &bm) == sizeof(BITMAP); }
    bool GetSize(SIZE& size) const
    {
        BITMAP bm = {};
        // On failure, such as an empty wrapper, size is left untouched, so callers must check the
        // result before using it.
        if (!GetBitmap(bm))
            return false;
        size.cx = bm.bmWidth;
        size.cy = bm.bmHeight;
        return true;
    }
    int GetDIBits(HDC hDC, UINT uStartScan, UINT cScanLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT uColorUse) const
    {
        // The bitmap must not be selected into a DC during this call or SetDIBits.
        return ::GetDIBits(hDC, m_hBitmap, uStartScan, cScanLines, lpvBits, lpbmi, uColorUse);
    }
    int SetDIBits(HDC hDC, UINT uStartScan, UINT cScanLines, CONST VOID* lpvBits, CONST BITMAPINFO* lpbmi,
                  UINT uColorUse)
    {
        return ::SetDIBits(hDC, m_hBitmap, uStartScan, cScanLines, lpvBits, lpbmi, uColorUse);
    }
};

typedef CBitmapT<false> CBitmapHandle;
typedef CBitmapT<true> CBitmap;

/////////////////////////////////////////////////////////////////////////////
// CRgnT

template <bool t_bManaged>
class CRgnT
{
public:
    HRGN m_hRgn;

    CRgnT(HRGN hRgn = NULL) : m_hRgn(hRgn) {}
    ~CRgnT()
    {
        if (t_bManaged && m_hRgn != NULL)
            DeleteObject();
    }
    _WTL_GDI_COPY(CRgnT, m_hRgn)
    CRgnT<t_bManaged>& operator=(HRGN hRgn)
    {
        Attach(hRgn);
        return *this;
    }

    void Attach(HRGN hRgnNew)
    {
        if (t_bManaged && m_hRgn != NULL && m_hRgn != hRgnNew)
            ::DeleteObject(m_hRgn);
        m_hRgn = hRgnNew;
    }
    HRGN Detach()
    {
        HRGN hRgn = m_hRgn;
        m_hRgn = NULL;
        return hRgn;
    }
    operator HRGN() const { return m_hRgn; }
    bool IsNull() const { return m_hRgn == NULL; }

    HRGN CreateRectRgn(int x1, int y1, int x2, int y2)
    {
        // The right and bottom edges are outside the region: (0, 0, 10, 10) contains x from 0 to 9
        // but not 10.
        Attach(::CreateRectRgn(x1, y1, x2, y2));
        return m_hRgn;
    }
    HRGN CreateRectRgnIndirect(LPCRECT lpRect)
    {
        Attach(::CreateRectRgnIndirect(lpRect));
        return m_hRgn;
    }
    HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2)
    {
        Attach(::CreateEllipticRgn(x1, y1, x2, y2));
        return m_hRgn;
    }
    HRGN CreateEllipticRgnIndirect(LPCRECT lpRect)
    {
        Attach(::CreateEllipticRgnIndirect(lpRect));
        return m_hRgn;
    }
    HRGN CreatePolygonRgn(const POINT* lpPoints, int nCount, int nMode)
    {
        Attach(::CreatePolygonRgn(lpPoints, nCount, nMode));
        return m_hRgn;
    }
    HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3)
    {
        Attach(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3));
        return m_hRgn;
    }
    // A region from RGNDATA (rectangles), as ExtCreateRegion builds it.
    HRGN CreateFromData(const XFORM* lpXForm, int nCount, const RGNDATA* pRgnData)
    {
        // nCount is the size of the data in bytes, not the number of rectangles. With a 32-byte
        // header and 16 bytes per rectangle, two rectangles take 64. A NULL lpXForm means no
        // transformation.
        Attach(::ExtCreateRegion(lpXForm, (DWORD)nCount, pRgnData));
        return m_hRgn;
    }
    BOOL DeleteObject()
    {
        if (m_hRgn == NULL)
            return FALSE;
        BOOL bRet = ::DeleteObject(m_hRgn);
        if (bRet)
            m_hRgn = NULL;
        return bRet;
    }

    // Rewrites an existing region in place, so the wrapper must already hold one; unlike
    // CreateRectRgn it makes no new handle. CombineRgn and CopyRgn have the same precondition for
    // their destination.
    void SetRectRgn(int x1, int y1, int x2, int y2) { ::SetRectRgn(m_hRgn, x1, y1, x2, y2); }
    void SetRectRgn(LPCRECT lpRect) { ::SetRectRgn(m_hRgn, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
    // This region becomes the combination of two others (or of itself and another).
    int CombineRgn(HRGN hRgnSrc1, HRGN hRgnSrc2, int nCombineMode) { return ::CombineRgn(m_hRgn, hRgnSrc1, hRgnSrc2, nCombineMode); }
    // Passes the own region as both destination and first source, which GDI allows, so the result
    // accumulates in place. For RGN_DIFF this order means "this region minus hRgnSrc".
    int CombineRgn(HRGN hRgnSrc, int nCombineMode) { return ::CombineRgn(m_hRgn, m_hRgn, hRgnSrc, nCombineMode); }
    int CopyRgn(HRGN hRgnSrc) { return ::CombineRgn(m_hRgn, hRgnSrc, NULL, RGN_COPY); }
    BOOL EqualRgn(HRGN hRgn) const { return ::EqualRgn(m_hRgn, hRgn); }
    int OffsetRgn(int x, int y) { return ::OffsetRgn(m_hRgn, x, y); }
    int OffsetRgn(POINT point) { return ::OffsetRgn(m_hRgn, point.x, point.y); }
    int GetRgnBox(LPRECT lpRect) const { return ::GetRgnBox(m_hRgn, lpRect); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(m_hRgn, x, y); }
    BOOL PtInRegion(POINT point) const { return ::PtInRegion(m_hRgn, point.x, point.y); }
    BOOL RectInRegion(LPCRECT lpRect) const { return ::RectInRegion(m_hRgn, lpRect); }
    int GetRegionData(LPRGNDATA lpRgnData, int nDataSize) const
    {
        // Calling with a NULL buffer and size 0 returns the byte count needed; a second call with
        // that size fills the buffer, which CreateFromData accepts with the same count.
        return (int)::GetRegionData(m_hRgn, (DWORD)nDataSize, lpRgnData);
    }
};

typedef CRgnT<false> CRgnHandle;
typedef CRgnT<true> CRgn;

/////////////////////////////////////////////////////////////////////////////
// CDCT

template <bool t_bManaged>
class CDCT
{
public:
    HDC m_hDC;

    CDCT(HDC hDC = NULL) : m_hDC(hDC) {}
    ~CDCT()
    {
        // Managed contexts end with DeleteDC, so CDC suits created DCs only. One obtained through
        // GetDC or BeginPaint needs ReleaseDC or EndPaint, which is why the window classes below
        // derive from the handle flavour.
        if (t_bManaged && m_hDC != NULL)
            ::DeleteDC(Detach());
    }
    _WTL_GDI_COPY(CDCT, m_hDC)
    CDCT<t_bManaged>& operator=(HDC hDC)
    {
        Attach(hDC);
        return *this;
    }

    void Attach(HDC hDC)
    {
        if (t_bManaged && m_hDC != NULL && m_hDC != hDC)
            ::DeleteDC(m_hDC);
        m_hDC = hDC;
    }
    HDC Detach()
    {
        HDC hDC = m_hDC;
        m_hDC = NULL;
        return hDC;
    }
    operator HDC() const { return m_hDC; }
    bool IsNull() const { return m_hDC == NULL; }

    // Create and delete
    HDC CreateDC(LPCTSTR lpszDriverName, LPCTSTR lpszDeviceName, LPCTSTR lpszOutput, const DEVMODE* lpInitData)
    {
        Attach(::CreateDC(lpszDriverName, lpszDeviceName, lpszOutput, lpInitData));
        return m_hDC;
    }
    HDC CreateCompatibleDC(HDC hDC = NULL)
    {
        Attach(::CreateCompatibleDC(hDC));
        return m_hDC;
    }
    BOOL DeleteDC()
    {
        if (m_hDC == NULL)
            return FALSE;
        BOOL bRet = ::DeleteDC(m_hDC);
        if (bRet)
            m_hDC = NULL;
        return bRet;
    }

    int SaveDC() { return ::SaveDC(m_hDC); }
    // A positive value names a level returned by SaveDC, while -1 undoes the latest save.
    // Restoring an outer level also discards the levels saved after it.
    BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
    int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }
    HWND WindowFromDC() const { return ::WindowFromDC(m_hDC); }

    // Selection
    HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
    // The return value is the pen selected before. Keep it and select it again before deleting the
    // new one; the brush, font and bitmap versions work the same way.
    HPEN SelectPen(HPEN hPen) { return (HPEN)::SelectObject(m_hDC, hPen); }
    HBRUSH SelectBrush(HBRUSH hBrush) { return (HBRUSH)::SelectObject(m_hDC, hBrush); }
    HFONT SelectFont(HFONT hFont) { return (HFONT)::SelectObject(m_hDC, hFont); }
    HBITMAP SelectBitmap(HBITMAP hBitmap) { return (HBITMAP)::SelectObject(m_hDC, hBitmap); }
    // For a region SelectObject returns a complexity code rather than the previous handle, hence
    // the int. GDI copies the region, so the caller still owns hRgn.
    int SelectRgn(HRGN hRgn) { return (int)(INT_PTR)::SelectObject(m_hDC, hRgn); }
    HGDIOBJ SelectStockObject(int nIndex) { return ::SelectObject(m_hDC, ::GetStockObject(nIndex)); }
    HPEN SelectStockPen(int nPen) { return SelectPen((HPEN)::GetStockObject(nPen)); }
    HBRUSH SelectStockBrush(int nBrush) { return SelectBrush((HBRUSH)::GetStockObject(nBrush)); }
    HFONT SelectStockFont(int nFont) { return SelectFont((HFONT)::GetStockObject(nFont)); }
    HGDIOBJ GetCurrentObject(UINT uType) const { return ::GetCurrentObject(m_hDC, uType); }
    HBITMAP GetCurrentBitmap() const { return (HBITMAP)::GetCurrentObject(m_hDC, OBJ_BITMAP); }
    HFONT GetCurrentFont() const { return (HFONT)::GetCurrentObject(m_hDC, OBJ_FONT); }

    // Colours and modes
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
    int GetROP2() const { return ::GetROP2(m_hDC); }
    int SetROP2(int nDrawMode) { return ::SetROP2(m_hDC, nDrawMode); }
    int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
    int SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }
    BOOL SetViewportOrg(int x, int y, LPPOINT lpPoint = NULL) { return ::SetViewportOrgEx(m_hDC, x, y, lpPoint); }
    BOOL SetWindowOrg(int x, int y, LPPOINT lpPoint = NULL) { return ::SetWindowOrgEx(m_hDC, x, y, lpPoint); }
    BOOL DPtoLP(LPPOINT lpPoints, int nCount = 1) const { return ::DPtoLP(m_hDC, lpPoints, nCount); }
    BOOL LPtoDP(LPPOINT lpPoints, int nCount = 1) const { return ::LPtoDP(m_hDC, lpPoints, nCount); }

    // Clipping
    int GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }
    // The region is copied and is read in device units, while the rectangle methods below take
    // logical coordinates. The two differ once the origin is moved, as CMemoryDC does. NULL
    // removes the clipping region.
    int SelectClipRgn(HRGN hRgn) { return ::SelectClipRgn(m_hDC, hRgn); }
    int SelectClipRgn(HRGN hRgn, int nMode) { return ::ExtSelectClipRgn(m_hDC, hRgn, nMode); }
    int ExcludeClipRect(int x1, int y1, int x2, int y2) { return ::ExcludeClipRect(m_hDC, x1, y1, x2, y2); }
    int ExcludeClipRect(LPCRECT lpRect)
    {
        return ::ExcludeClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    int IntersectClipRect(int x1, int y1, int x2, int y2) { return ::IntersectClipRect(m_hDC, x1, y1, x2, y2); }
    int IntersectClipRect(LPCRECT lpRect)
    {
        return ::IntersectClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }

    // Lines and shapes
    BOOL MoveTo(int x, int y, LPPOINT lpPoint = NULL) { return ::MoveToEx(m_hDC, x, y, lpPoint); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL Polyline(const POINT* lpPoints, int nCount) { return ::Polyline(m_hDC, lpPoints, nCount); }
    BOOL Polygon(const POINT* lpPoints, int nCount) { return ::Polygon(m_hDC, lpPoints, nCount); }
    BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
    BOOL Rectangle(LPCRECT lpRect) { return ::Rectangle(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
    BOOL RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) { return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3); }
    BOOL Ellipse(int x1, int y1, int x2, int y2) { return ::Ellipse(m_hDC, x1, y1, x2, y2); }
    BOOL Ellipse(LPCRECT lpRect) { return ::Ellipse(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
    void FillRect(LPCRECT lpRect, HBRUSH hBrush) { ::FillRect(m_hDC, lpRect, hBrush); }
    // The brush from GetSysColorBrush belongs to the system, so it is neither stored nor deleted.
    void FillRect(LPCRECT lpRect, int nColorIndex) { ::FillRect(m_hDC, lpRect, ::GetSysColorBrush(nColorIndex)); }
    void FrameRect(LPCRECT lpRect, HBRUSH hBrush) { ::FrameRect(m_hDC, lpRect, hBrush); }
    // Inverting the same rectangle twice restores the original pixels; DrawFocusRect behaves the
    // same way, so a second identical call erases the focus frame.
    void InvertRect(LPCRECT lpRect) { ::InvertRect(m_hDC, lpRect); }
    BOOL FillRgn(HRGN hRgn, HBRUSH hBrush) { return ::FillRgn(m_hDC, hRgn, hBrush); }
    BOOL FrameRgn(HRGN hRgn, HBRUSH hBrush, int nWidth, int nHeight) { return ::FrameRgn(m_hDC, hRgn, hBrush, nWidth, nHeight); }
    // Fills a rectangle with one colour (keeps the background colour it found).
    void FillSolidRect(LPCRECT lpRect, COLORREF clr)
    {
        // Drawing an empty string with ETO_OPAQUE fills the rectangle with the background colour,
        // so no brush has to be created and deleted. The previous colour is put back afterwards.
        COLORREF clrOld = ::SetBkColor(m_hDC, clr);
        ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, lpRect, NULL, 0, NULL);
        ::SetBkColor(m_hDC, clrOld);
    }
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
    {
        // Turns a size into edges: x = 10 and cx = 30 give right = 40, and the last filled column
        // is 39.
        RECT rect = { x, y, x + cx, y + cy };
        FillSolidRect(&rect, clr);
    }
    BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
    BOOL DrawFocusRect(LPCRECT lpRect) { return ::DrawFocusRect(m_hDC, lpRect); }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
    BOOL DrawIconEx(int x, int y, HICON hIcon, int cxWidth, int cyWidth, UINT uStepIfAniCur = 0,
                    HBRUSH hbrFlickerFreeDraw = NULL, UINT uFlags = DI_NORMAL)
    {
        return ::DrawIconEx(m_hDC, x, y, hIcon, cxWidth, cyWidth, uStepIfAniCur, hbrFlickerFreeDraw, uFlags);
    }

    // Pixels and bit blocks
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, HDC hSrcDC, int xSrc, int ySrc, DWORD dwRop)
    {
        return ::BitBlt(m_hDC, x, y, nWidth, nHeight, hSrcDC, xSrc, ySrc, dwRop);
    }
    BOOL StretchBlt(int x, int y, int nWidth, int nHeight, HDC hSrcDC, int xSrc, int ySrc, int nSrcWidth,
                    int nSrcHeight, DWORD dwRop)
    {
        return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, hSrcDC, xSrc, ySrc, nSrcWidth, nSrcHeight, dwRop);
    }
    BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop) { return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop); }

    // Text
    BOOL TextOut(int x, int y, LPCTSTR lpszString, int nCount = -1)
    {
        // -1 means the string ends with a zero and its length is measured here, because the GDI
        // call needs a real count. Text without a terminator must come with an explicit count.
        if (nCount == -1)
            nCount = ::lstrlen(lpszString);
        return ::TextOut(m_hDC, x, y, lpszString, nCount);
    }
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount = (UINT)-1,
                    LPINT lpDxWidths = NULL)
    {
        // The count is unsigned here, so the marker for "measure it" is the largest UINT value
        // rather than a negative number.
        if (nCount == (UINT)-1)
            nCount = (UINT)::lstrlen(lpszString);
        return ::ExtTextOut(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
    }
    int DrawText(LPCTSTR lpstrText, int cchText, LPRECT lpRect, UINT uFormat)
    {
        // cchText goes through unchanged, as DrawText itself understands -1. With DT_CALCRECT
        // nothing is drawn and lpRect is changed to the measured size.
        return ::DrawText(m_hDC, lpstrText, cchText, lpRect, uFormat);
    }
    BOOL GetTextExtent(LPCTSTR lpszString, int nCount, LPSIZE lpSize) const
    {
        if (nCount == -1)
            nCount = ::lstrlen(lpszString);
        return ::GetTextExtentPoint32(m_hDC, lpszString, nCount, lpSize);
    }
    BOOL GetTextMetrics(LPTEXTMETRIC lpMetrics) const { return ::GetTextMetrics(m_hDC, lpMetrics); }
    UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }
    int GetTextFace(LPTSTR lpszFacename, int nCount) const { return ::GetTextFace(m_hDC, nCount, lpszFacename); }
};

typedef CDCT<false> CDCHandle;
typedef CDCT<true> CDC;

/////////////////////////////////////////////////////////////////////////////
// Device contexts tied to a window's painting

// BeginPaint / EndPaint for a WM_PAINT handler.
class CPaintDC : public CDCT<false>
{
public:
    HWND m_hWnd;
    // Filled by BeginPaint and needed again by EndPaint, so it must stay intact for the object's
    // lifetime. Handlers can read rcPaint from it to limit their drawing.
    PAINTSTRUCT m_ps;

    explicit CPaintDC(HWND hWnd) : m_hWnd(hWnd)
    {
        ::ZeroMemory(&m_ps, sizeof(m_ps));
        // BeginPaint also marks the window's update region as valid, so create one object per
        // WM_PAINT, even if nothing is drawn; otherwise the message keeps coming back.
        m_hDC = ::BeginPaint(hWnd, &m_ps);
    }
    ~CPaintDC()
    {
        ::EndPaint(m_hWnd, &m_ps);
        // The DC has already been given back by EndPaint; clearing the member just keeps the base
        // part from holding a dead handle.
        Detach();
    }
    // The handle flavour it derives from can be copied, so this has to be forbidden here: a copy
    // would call EndPaint a second time for the same paint.
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
};

// GetDC / ReleaseDC of a window's client area.
class CClientDC : public CDCT<false>
{
public:
    HWND m_hWnd;

    // A NULL window yields the DC of the whole screen. The window is remembered because ReleaseDC
    // needs the same one, and the object must be destroyed on the thread that created it.
    explicit CClientDC(HWND hWnd) : m_hWnd(hWnd) { m_hDC = ::GetDC(hWnd); }
    ~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;
};

// GetWindowDC / ReleaseDC of a whole window.
class CWindowDC : public CDCT<false>
{
public:
    HWND m_hWnd;

    // Coordinates start at the top left corner of the window including its frame and caption, not
    // at the client area.
    explicit CWindowDC(HWND hWnd) : m_hWnd(hWnd) { m_hDC = ::GetWindowDC(hWnd); }
    ~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
    CWindowDC(const CWindowDC&) = delete;
    CWindowDC& operator=(const CWindowDC&) = delete;
};

// Off-screen drawing for a rectangle of another DC: drawing goes to a compatible bitmap whose
// origin matches the rectangle, and the destructor copies it to the original DC in one go.
class CMemoryDC : public CDCT<false>
{
public:
    // Borrowed, not owned: it must still be valid when this object is destroyed. When used with a
    // CPaintDC, declare the CMemoryDC after it, so that it is destroyed first and copies before
    // EndPaint.
    HDC m_hDCOriginal;
    RECT m_rcPaint;
    // Managed, so the bitmap is deleted automatically, but only after the destructor body has run,
    // when it is no longer selected and the memory DC is gone.
    CBitmap m_bmp;
    HBITMAP m_hBmpOld;

    CMemoryDC(HDC hDC, const RECT& rcPaint) : m_hDCOriginal(hDC), m_hBmpOld(NULL)
    {
        m_rcPaint = rcPaint;
        // The new DC starts with default settings; the font, colours and mapping mode of the
        // original are not carried over.
        CreateCompatibleDC(m_hDCOriginal);
        // Made compatible with the original DC, not with the new memory DC, whose initial bitmap
        // is monochrome. The bitmap covers just the paint rectangle.
        m_bmp.CreateCompatibleBitmap(m_hDCOriginal, m_rcPaint.right - m_rcPaint.left, m_rcPaint.bottom - m_rcPaint.top);
        m_hBmpOld = SelectBitmap(m_bmp);
        // Lets callers keep the original's coordinates. For a rectangle starting at (100, 50), a
        // point drawn at (100, 50) lands on bitmap pixel (0, 0).
        SetViewportOrg(-m_rcPaint.left, -m_rcPaint.top);
    }
    // The copy must come first, while the bitmap is still selected. It reads through the memory
    // DC's origin, so code that moved the origin has to restore it. The whole rectangle is copied,
    // including pixels nobody painted, so callers should fill the background too.
    ~CMemoryDC()
    {
        ::BitBlt(m_hDCOriginal, m_rcPaint.left, m_rcPaint.top, m_rcPaint.right - m_rcPaint.left,
                 m_rcPaint.bottom - m_rcPaint.top, m_hDC, m_rcPaint.left, m_rcPaint.top, SRCCOPY);
        // Putting the initial bitmap back frees m_bmp from the DC, so that its later deletion
        // succeeds. The DC is then deleted explicitly, since the handle flavour's destructor would
        // not do it.
        SelectBitmap(m_hBmpOld);
        ::DeleteDC(Detach());
    }
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;
};

#undef _WTL_GDI_COPY

} // namespace WTL
