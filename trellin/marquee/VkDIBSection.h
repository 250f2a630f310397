/*
 * Declares a 32-bit picture that can be reached in two ways: GDI draws through its memory DC, and
 * other code reads or changes pixels by coordinate or through row pointers. The section handle,
 * the DC, the size and the pixel pointer describe one and the same picture, so they have to change
 * together. Colours passed as DWORD hold red in bits 16 to 23, while COLORREF holds it in the low
 * byte; SwapRB converts between them.
 */
#pragma once

#include "VkBitmap.h"

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

// A 32-bit top-down DIB section kept selected into its own memory DC: the marquee's picture store.
class CVkDIBSection : public IVkDIBSection
{
public:
    CVkDIBSection();
    CVkDIBSection(int nWidth, int nHeight);
    explicit CVkDIBSection(const IVkBitmap* pSource);
    explicit CVkDIBSection(const IVkDIB* pSource);
    // The members are raw GDI handles. A memberwise copy would leave two objects holding the same
    // section and DC, so copying needs its own constructor and assignment.
    CVkDIBSection(const CVkDIBSection& source);
    explicit CVkDIBSection(const CVkDIBSection* pSource);
    ~CVkDIBSection() override;

    CVkDIBSection& operator=(const IVkBitmap& source);
    CVkDIBSection& operator=(const IVkDIB& source);
    CVkDIBSection& operator=(const CVkDIBSection& source);

    // IVkBitmap
    bool CopyFromHBITMAP(HBITMAP hBitmap) override;
    bool LoadBmpImage(const BYTE* pImage, UINT uFormat, UINT cbImage) override;
    bool CopyPixels(const IVkBitmap* pSource) override;
    bool Create(int nWidth, int nHeight, DWORD dwColor) override;
    bool LoadFile(LPCWSTR pszPath) override;
    bool SaveFile(LPCWSTR pszPath) override;
    int GetWidth() const override { return m_nWidth; }
    int GetHeight() const override { return m_nHeight; }
    DWORD GetRGB(int x, int y) const override;
    COLORREF GetColor(int x, int y) const override;
    DWORD GetPixel(int x, int y) const override;
    BYTE GetRed(int x, int y) const override;
    BYTE GetGreen(int x, int y) const override;
    BYTE GetBlue(int x, int y) const override;
    bool PutBits24(int x, int y, int nWidth, int nHeight, const BYTE* pRows) override;
    bool SetRGB(int x, int y, DWORD dwColor) override;
    bool SetPixel(int x, int y, DWORD dwValue) override;
    bool SetRed(int x, int y, int nValue) override;
    bool SetGreen(int x, int y, int nValue) override;
    bool SetBlue(int x, int y, int nValue) override;
    bool AddRed(int x, int y, int nDelta) override;
    bool AddGreen(int x, int y, int nDelta) override;
    bool AddBlue(int x, int y, int nDelta) override;
    bool ScaleRed(int x, int y, double dFactor) override;
    bool ScaleGreen(int x, int y, double dFactor) override;
    bool ScaleBlue(int x, int y, double dFactor) override;
    DWORD GetTransparentColor() const override { return m_dwTransparent; }
    // Only stores the value; no pixel changes, and any DWORD is accepted.
    bool SetTransparentColor(DWORD dwColor) override { m_dwTransparent = dwColor; return true; }
    bool DrawToSection(IVkDIBSection* pTarget, int x, int y) override;
    bool DrawToDDB(IVkDDB* pTarget, int x, int y) override;
    bool PasteToDIB(IVkDIB* pTarget, int x, int y) override;
    bool PasteToBitmap(IVkBitmap* pTarget, int x, int y) override;
    bool Draw(HDC hDC, int x, int y) override;
    bool DrawLine(int x1, int y1, int x2, int y2, DWORD dwColor) override;
    bool DrawRectangle(int x1, int y1, int x2, int y2, DWORD dwColor) override;
    bool FillRectangle(int x1, int y1, int x2, int y2, DWORD dwColor) override;

    // IVkDIB
    bool CopyBits(const IVkDIB* pSource) override;
    // Points into this object, so the result must not outlive it.
    const BITMAPINFO* GetBitmapInfo() const override { return &m_bmi; }
    DWORD* GetLine(int y) const override;
    DWORD* GetScanLine(int y) const override;

    // IVkDDB
    HBITMAP GetHBITMAP() const override { return m_hSection; }
    // Inside the class this name hides the Win32 GetDC, as GetPixel and SetPixel hide theirs; a
    // call to the API function needs a leading "::".
    HDC GetDC() const override { return m_hMemDC; }

    virtual bool Assign(const CVkDIBSection* pSource);
    // Bare 24-bit rows of this bitmap's own size; cbRows is their length in bytes.
    virtual bool SetBits24(const BYTE* pRows, UINT uFormat, UINT cbRows);
    virtual bool Clear();
    virtual HDC GetMemDC() const { return m_hMemDC; }
    virtual bool IsTransparent(int x, int y) const;
    virtual bool BlendRect(int x, int y, int nWidth, int nHeight, DWORD dwColor, double dAlpha);
    virtual bool BlendPixel(int x, int y, DWORD dwColor, double dAlpha);
    virtual bool TextOut(int x, int y, LPCWSTR pszText, DWORD dwColor);

    void SetBackgroundColor(COLORREF crColor);
    void SetBackgroundRGB(DWORD dwColor) { SetBackgroundColor(SwapRB(dwColor)); }
    COLORREF GetBackgroundColor() const { return m_crBackground; }
    bool IsValid() const { return m_bValid; }
    bool Reset();
    // Drops the top byte: 0x11223344 becomes 0x00443322. Swapping twice gives back the low 24
    // bits.
    static DWORD SwapRB(DWORD dwColor)
    {
        return ((dwColor & 0xFF) << 16) | (dwColor & 0xFF00) | ((dwColor >> 16) & 0xFF);
    }
    // Row length in bytes of the 24-bit form: three bytes a pixel, padded to four.
    static unsigned long long RowLength24(long long nWidth) { return ((unsigned long long)nWidth * 3 + 3) & ~3ull; }

private:
    void Init();
    bool MakeSection(int nWidth, int nHeight);
    // Valid coordinates run from 0 to the size minus one, so with a width or height of 0 every
    // point is outside.
    bool IsOutside(int x, int y) const { return x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight; }
    bool SetChannel(int x, int y, int nShift, int nValue);
    // nShift is the channel's bit position: for the pixel 0x00336699 a shift of 8 gives 0x66.
    int Channel(int x, int y, int nShift) const { return (int)((GetPixel(x, y) >> nShift) & 0xFF); }
    bool Fill(DWORD dwColor);
    bool ClipPaste(int nTargetWidth, int nTargetHeight, int& x, int& y, int& sx, int& sy, int& w, int& h) const;

    bool m_bValid;
    HBRUSH m_hBackground;
    int m_nWidth;
    int m_nHeight;
    DWORD m_dwTransparent;
    COLORREF m_crBackground;
    HBITMAP m_hSection;
    HBITMAP m_hPrevious;
    HDC m_hMemDC;
    // The single colour entry in BITMAPINFO is enough, since uncompressed 32-bit pixels use no
    // colour table.
    BITMAPINFO m_bmi;
    // The pixel memory of a DIB section goes away with its bitmap, so this pointer is dead once
    // m_hSection is deleted. GDI may batch drawing; GdiFlush is needed before pixels drawn through
    // the DC are read here.
    DWORD* m_pBits;
};

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
