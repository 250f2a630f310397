#pragma once

#include <windows.h>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

class IVkDIB;
class IVkDDB;
class IVkDIBSection;

// Tags of the data the loading operations accept.
enum
{
    VKBITMAP_FORMAT_BMPFILE = 384,   // a whole .bmp file image
    VKBITMAP_FORMAT_BITS24 = 257,    // bare bottom-up 24-bit rows
};

// What every marquee bitmap can do. Colours are pixel values (blue in the low byte, red in the
// third) unless an operation says COLORREF.
class IVkBitmap
{
public:
    virtual bool CopyFromHBITMAP(HBITMAP hBitmap) = 0;
    // The image's length in bytes comes last: nothing outside it is read.
    virtual bool LoadBmpImage(const BYTE* pImage, UINT uFormat, UINT cbImage) = 0;
    virtual bool CopyPixels(const IVkBitmap* pSource) = 0;
    virtual bool Create(int nWidth, int nHeight, DWORD dwColor) = 0;
    virtual bool LoadFile(LPCWSTR pszPath) = 0;
    virtual bool SaveFile(LPCWSTR pszPath) = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual DWORD GetRGB(int x, int y) const = 0;
    virtual COLORREF GetColor(int x, int y) const = 0;
    virtual DWORD GetPixel(int x, int y) const = 0;
    virtual BYTE GetRed(int x, int y) const = 0;
    virtual BYTE GetGreen(int x, int y) const = 0;
    virtual BYTE GetBlue(int x, int y) const = 0;
    virtual bool PutBits24(int x, int y, int nWidth, int nHeight, const BYTE* pRows) = 0;
    virtual bool SetRGB(int x, int y, DWORD dwColor) = 0;
    virtual bool SetPixel(int x, int y, DWORD dwValue) = 0;
    virtual bool SetRed(int x, int y, int nValue) = 0;
    virtual bool SetGreen(int x, int y, int nValue) = 0;
    virtual bool SetBlue(int x, int y, int nValue) = 0;
    virtual bool AddRed(int x, int y, int nDelta) = 0;
    virtual bool AddGreen(int x, int y, int nDelta) = 0;
    virtual bool AddBlue(int x, int y, int nDelta) = 0;
    virtual bool ScaleRed(int x, int y, double dFactor) = 0;
    virtual bool ScaleGreen(int x, int y, double dFactor) = 0;
    virtual bool ScaleBlue(int x, int y, double dFactor) = 0;
    virtual DWORD GetTransparentColor() const = 0;
    virtual bool SetTransparentColor(DWORD dwColor) = 0;
    virtual bool DrawToSection(IVkDIBSection* pTarget, int x, int y) = 0;
    virtual bool DrawToDDB(IVkDDB* pTarget, int x, int y) = 0;
    virtual bool PasteToDIB(IVkDIB* pTarget, int x, int y) = 0;
    virtual bool PasteToBitmap(IVkBitmap* pTarget, int x, int y) = 0;
    virtual bool Draw(HDC hDC, int x, int y) = 0;
    virtual bool DrawLine(int x1, int y1, int x2, int y2, DWORD dwColor) = 0;
    virtual bool DrawRectangle(int x1, int y1, int x2, int y2, DWORD dwColor) = 0;
    virtual bool FillRectangle(int x1, int y1, int x2, int y2, DWORD dwColor) = 0;
    virtual ~IVkBitmap() {}
};

// A bitmap whose rows lie in memory.
class IVkDIB : public virtual IVkBitmap
{
public:
    virtual bool CopyBits(const IVkDIB* pSource) = 0;
    virtual const BITMAPINFO* GetBitmapInfo() const = 0;
    virtual DWORD* GetLine(int y) const = 0;
    virtual DWORD* GetScanLine(int y) const = 0;
};

// A bitmap that GDI can draw into.
class IVkDDB : public virtual IVkBitmap
{
public:
    virtual HBITMAP GetHBITMAP() const = 0;
    virtual HDC GetDC() const = 0;
};

class IVkDIBSection : public IVkDDB, public virtual IVkDIB
{
};

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
