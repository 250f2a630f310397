/*
 * Holds a picture as a GDI DIB section selected into a memory DC, so that GDI can draw into the
 * same pixels the code reads and writes in memory. Creating, loading and copying go through
 * MakeSection, which checks the size and replaces section and DC as a pair. Pixel, blend and paste
 * methods work on the memory, while fills, lines and text go through the DC and end with GdiFlush,
 * because GDI may batch its work. Pixel values have blue in the low byte and GDI colours have red
 * there, so pixel values are swapped on their way to GDI.
 */
#include "VkDIBSection.h"

#include <string.h>
#include <vector>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

namespace {

// Puts the value together byte by byte, lowest first, because header fields need not be aligned:
// the pixel offset of a .bmp file lies at byte 10.
DWORD ReadU32(const BYTE* p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

WORD ReadU16(const BYTE* p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

void WriteU32(BYTE* p, DWORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

// Together 54 bytes: the least LoadBmpImage accepts, and where SaveFile puts the first row.
const UINT kFileHeaderSize = 14;
const UINT kInfoHeaderSize = 40;
// A picture from outside gets no more than this: each side within a 16-bit coordinate, as GDI
// draws it, and 64 MB of pixels at most, which a 32-bit process can still find in one piece.
const long long kMaxSide = 32767;
// 4096 x 4096 is exactly the limit. A side of 32767 allows 512 on the other, 16776704 pixels, but
// not 513.
const long long kMaxPixels = 16 * 1024 * 1024;

bool IsPictureSizeAllowed(long long nWidth, long long nHeight)
{
    // Each side on its own: two negative sides would otherwise make a positive area.
    return nWidth >= 1 && nHeight >= 1 && nWidth <= kMaxSide && nHeight <= kMaxSide && nWidth * nHeight <= kMaxPixels;
}

void InitBitmapInfo(BITMAPINFO& bmi, int nWidth, int nHeight)
{
    memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    // A negative height makes the rows run from the top down, so that row y starts at y * width in
    // m_pBits. Rows of 32-bit pixels need no padding.
    bmi.bmiHeader.biHeight = -nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
}

} // namespace

// Has to run before a constructor creates or copies anything: MakeSection takes a non-null m_pBits
// as a sign that there is an old section and DC to release.
void CVkDIBSection::Init()
{
    m_bValid = false;
    m_hBackground = CreateSolidBrush(0);
    m_nWidth = 0;
    m_nHeight = 0;
    // All bits set means that no colour is transparent. GetRGB clears the top byte, so no pixel
    // can equal this value.
    m_dwTransparent = (DWORD)-1;
    m_crBackground = 0;
    m_hSection = nullptr;
    m_hPrevious = nullptr;
    m_hMemDC = nullptr;
    memset(&m_bmi, 0, sizeof(m_bmi));
    m_pBits = nullptr;
}

CVkDIBSection::CVkDIBSection()
{
    Init();
    Create(128, 128, 0);
}

// A refused size is not reported: the picture then stays at 0 x 0 with null bits, which GetPixel,
// SetPixel and GetLine check for.
CVkDIBSection::CVkDIBSection(int nWidth, int nHeight)
{
    Init();
    Create(nWidth, nHeight, 0);
}

CVkDIBSection::CVkDIBSection(const IVkBitmap* pSource)
{
    Init();
    CopyPixels(pSource);
}

CVkDIBSection::CVkDIBSection(const IVkDIB* pSource)
{
    Init();
    CopyBits(pSource);
}

CVkDIBSection::CVkDIBSection(const CVkDIBSection& source) : IVkBitmap(), IVkDIB(), IVkDIBSection()
{
    Init();
    Assign(&source);
}

CVkDIBSection::CVkDIBSection(const CVkDIBSection* pSource)
{
    Init();
    Assign(pSource);
}

CVkDIBSection::~CVkDIBSection()
{
    // Section and DC exist together or not at all, so m_pBits answers for both. The section is
    // taken out of the DC first, as GDI does not delete a bitmap that is still selected.
    if (m_pBits)
    {
        SelectObject(m_hMemDC, m_hPrevious);
        DeleteObject(m_hSection);
        DeleteDC(m_hMemDC);
    }
    DeleteObject(m_hBackground);
}

CVkDIBSection& CVkDIBSection::operator=(const IVkBitmap& source)
{
    CopyPixels(&source);
    return *this;
}

CVkDIBSection& CVkDIBSection::operator=(const IVkDIB& source)
{
    CopyBits(&source);
    return *this;
}

CVkDIBSection& CVkDIBSection::operator=(const CVkDIBSection& source)
{
    if (&source != this)
        Assign(&source);
    return *this;
}

bool CVkDIBSection::Fill(DWORD dwColor)
{
    HBRUSH hBrush = CreateSolidBrush(SwapRB(dwColor));
    RECT rc = { 0, 0, m_nWidth, m_nHeight };
    const bool bOk = FillRect(m_hMemDC, &rc, hBrush) != 0;
    DeleteObject(hBrush);
    // GDI may hold the fill in its batch: it reaches the bits before anything writes them directly.
    GdiFlush();
    return bOk;
}

// Returns false and leaves the old pixels alone when the size is refused or GDI cannot supply a
// section; otherwise the whole picture takes dwColor, even if the size did not change.
bool CVkDIBSection::Create(int nWidth, int nHeight, DWORD dwColor)
{
    if (!MakeSection(nWidth, nHeight))
        return false;
    Fill(dwColor);
    return true;
}

// Create without the fill: the image of that size, its pixels as they happen to be.
bool CVkDIBSection::MakeSection(int nWidth, int nHeight)
{
    if (!IsPictureSizeAllowed(nWidth, nHeight))
        return false;
    m_bValid = true;
    // The same size keeps its section, DC and pixels, so a caller that needs a known colour has to
    // fill it.
    if (m_pBits && nWidth == m_nWidth && nHeight == m_nHeight)
        return true;
    BITMAPINFO bmi;
    InitBitmapInfo(bmi, nWidth, nHeight);
    void* pBits = nullptr;
    HBITMAP hSection = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hSection || !pBits)
    {
        if (hSection)
            DeleteObject(hSection);
        return false;
    }
    // A null device context stands for the screen: the memory DC is made compatible with it without
    // borrowing the screen's own DC, which costs a trip to the window system each time.
    HDC hMemDC = CreateCompatibleDC(nullptr);
    if (!hMemDC)
    {
        DeleteObject(hSection);
        return false;
    }
    // The old section goes only now that the new section and DC both exist: a failure above leaves
    // the old picture and its size in place.
    if (m_pBits)
    {
        SelectObject(m_hMemDC, m_hPrevious);
        DeleteObject(m_hSection);
        DeleteDC(m_hMemDC);
    }
    m_bmi = bmi;
    m_pBits = (DWORD*)pBits;
    m_hSection = hSection;
    m_hMemDC = hMemDC;
    // The DC's original bitmap is kept, because it has to be selected back before the section can
    // be deleted or GetDIBits can write to its pixels.
    m_hPrevious = (HBITMAP)SelectObject(m_hMemDC, m_hSection);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return true;
}

bool CVkDIBSection::CopyFromHBITMAP(HBITMAP hBitmap)
{
    BITMAP bm;
    if (!hBitmap || !GetObjectW(hBitmap, sizeof(bm), &bm))
        return false;
    // Checked before MakeSection, so that a bitmap of a refused size costs the present picture
    // nothing.
    if (!IsPictureSizeAllowed(bm.bmWidth, bm.bmHeight))
        return false;
    // A picture copied onto itself comes out black, as a copy taken after the black fill would.
    if (hBitmap == m_hSection)
        return Create(bm.bmWidth, bm.bmHeight, 0);
    if (!MakeSection(bm.bmWidth, bm.bmHeight))
        return false;
    BITMAPINFO bmi;
    InitBitmapInfo(bmi, m_nWidth, m_nHeight);
    // The rows go straight into the section's own pixels; the section leaves the DC while
    // GetDIBits reads the other bitmap through it, and GDI has finished drawing into it first.
    // Rows that arrive whole need no black fill first; when they do not, the copy starts again on
    // black, as it would have from the start.
    GdiFlush();
    SelectObject(m_hMemDC, m_hPrevious);
    if (GetDIBits(m_hMemDC, hBitmap, 0, m_nHeight, m_pBits, &bmi, DIB_RGB_COLORS) != m_nHeight)
    {
        SelectObject(m_hMemDC, m_hSection);
        Fill(0);
        SelectObject(m_hMemDC, m_hPrevious);
        // GetDIBits may write to the header it is given, so the second attempt starts from a fresh
        // one.
        InitBitmapInfo(bmi, m_nWidth, m_nHeight);
        GetDIBits(m_hMemDC, hBitmap, 0, m_nHeight, m_pBits, &bmi, DIB_RGB_COLORS);
    }
    SelectObject(m_hMemDC, m_hSection);
    return true;
}

// Takes a 24-bit image stored from the bottom up; a negative height, which marks rows from the top
// down, fails the size check. Everything is checked before Create, so a refused image leaves the
// present picture as it was.
bool CVkDIBSection::LoadBmpImage(const BYTE* pImage, UINT uFormat, UINT cbImage)
{
    if (!pImage || uFormat != VKBITMAP_FORMAT_BMPFILE || cbImage < kFileHeaderSize + kInfoHeaderSize)
        return false;
    const BYTE* pInfo = pImage + kFileHeaderSize;
    const long long nWidth = (int)ReadU32(pInfo + 4);
    const long long nHeight = (int)ReadU32(pInfo + 8);
    if (ReadU16(pInfo + 14) != 24 || !IsPictureSizeAllowed(nWidth, nHeight))
        return false;
    const unsigned long long offset = ReadU32(pImage + 10);
    const unsigned long long cbRows = RowLength24(nWidth) * (unsigned long long)nHeight;
    // The subtraction cannot wrap, because the offset has been compared with the length first.
    // With 1000 bytes and an offset of 54, the rows may take up to 946.
    if (offset > cbImage || cbRows > cbImage - offset)
        return false;
    if (!Create((int)nWidth, (int)nHeight, 0))
        return false;
    PutBits24(0, 0, (int)nWidth, (int)nHeight, pImage + offset);
    return true;
}

// Works with any bitmap, through one virtual read per pixel, and drops the top byte. CopyBits is
// the quicker way when the source has its rows in memory.
bool CVkDIBSection::CopyPixels(const IVkBitmap* pSource)
{
    if (!pSource)
        return false;
    if (pSource == static_cast<const IVkBitmap*>(this))
        return true;
    if (!Create(pSource->GetWidth(), pSource->GetHeight(), 0))
        return false;
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x)
            SetRGB(x, y, pSource->GetRGB(x, y));
    return true;
}

bool CVkDIBSection::CopyBits(const IVkDIB* pSource)
{
    if (!pSource)
        return false;
    if (pSource == static_cast<const IVkDIB*>(this))
        return true;
    if (!Create(pSource->GetWidth(), pSource->GetHeight(), 0))
        return false;
    const DWORD* pRows = pSource->GetLine(0);
    if (!pRows)
        return false;
    // One copy takes the whole picture, which relies on the source keeping its rows from the top
    // down and without gaps after GetLine(0).
    memcpy(m_pBits, pRows, (size_t)m_nWidth * m_nHeight * sizeof(DWORD));
    return true;
}

bool CVkDIBSection::Assign(const CVkDIBSection* pSource)
{
    if (!pSource)
        return false;
    if (pSource == this)
        return true;
    if (!CopyBits(pSource))
        return false;
    // The background is a GDI brush, so each picture makes its own from the colour; sharing the
    // handle would have both destructors delete it.
    SetBackgroundColor(pSource->m_crBackground);
    m_bValid = pSource->m_bValid;
    return true;
}

bool CVkDIBSection::LoadFile(LPCWSTR pszPath)
{
    if (!pszPath)
        return false;
    HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    // The size must fit the 32-bit lengths of ReadFile and LoadBmpImage; a larger file is refused
    // before a buffer is made for it.
    if (!GetFileSizeEx(hFile, &size) || size.QuadPart > 0x7FFFFFFF)
    {
        CloseHandle(hFile);
        return false;
    }
    std::vector<BYTE> buffer((size_t)size.QuadPart);
    DWORD cbRead = 0;
    const bool bRead = buffer.empty() || (ReadFile(hFile, buffer.data(), (DWORD)buffer.size(), &cbRead, nullptr) != FALSE);
    CloseHandle(hFile);
    if (!bRead)
        return false;
    // The number of bytes actually read is passed on, not the file's size, so a short read cannot
    // make unread bytes count as picture. An empty file arrives as null and is refused.
    return LoadBmpImage(buffer.empty() ? nullptr : buffer.data(), VKBITMAP_FORMAT_BMPFILE, cbRead);
}

// Builds the complete file in memory before opening the target, and counts as done only when every
// byte was written.
bool CVkDIBSection::SaveFile(LPCWSTR pszPath)
{
    if (!pszPath || m_nWidth < 1 || m_nHeight < 1)
        return false;
    const DWORD cbRow = (DWORD)RowLength24(m_nWidth);
    const DWORD cbFile = kFileHeaderSize + kInfoHeaderSize + cbRow * m_nHeight;
    // Zeroed at the start, so header fields not set below, and the bytes between a row's last
    // pixel and the next row, are zero in the file.
    std::vector<BYTE> buffer(cbFile, 0);
    BYTE* p = buffer.data();
    p[0] = 'B';
    p[1] = 'M';
    WriteU32(p + 2, cbFile);
    WriteU32(p + 10, kFileHeaderSize + kInfoHeaderSize);
    WriteU32(p + 14, kInfoHeaderSize);
    WriteU32(p + 18, (DWORD)m_nWidth);
    WriteU32(p + 22, (DWORD)m_nHeight);
    p[26] = 1;
    p[28] = 24;
    for (int y = 0; y < m_nHeight; ++y)
    {
        // The file's rows run from the bottom up: in a picture 3 high, row 0 is written as the
        // file's row 2.
        BYTE* pRow = p + kFileHeaderSize + kInfoHeaderSize + (size_t)(m_nHeight - 1 - y) * cbRow;
        for (int x = 0; x < m_nWidth; ++x)
        {
            pRow[x * 3] = GetBlue(x, y);
            pRow[x * 3 + 1] = GetGreen(x, y);
            pRow[x * 3 + 2] = GetRed(x, y);
        }
    }
    HANDLE hFile = CreateFileW(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD cbWritten = 0;
    WriteFile(hFile, p, cbFile, &cbWritten, nullptr);
    CloseHandle(hFile);
    return cbWritten == cbFile;
}

DWORD CVkDIBSection::GetPixel(int x, int y) const
{
    if (IsOutside(x, y) || !m_pBits)
        return 0;
    return m_pBits[(size_t)y * m_nWidth + x];
}

bool CVkDIBSection::SetPixel(int x, int y, DWORD dwValue)
{
    if (IsOutside(x, y) || !m_pBits)
        return false;
    m_pBits[(size_t)y * m_nWidth + x] = dwValue;
    return true;
}

DWORD CVkDIBSection::GetRGB(int x, int y) const
{
    return GetPixel(x, y) & 0x00FFFFFF;
}

COLORREF CVkDIBSection::GetColor(int x, int y) const
{
    // Red goes to the low byte here: the pixel 0x112233 comes out as the COLORREF 0x332211.
    return ((COLORREF)GetBlue(x, y) << 16) | ((COLORREF)GetGreen(x, y) << 8) | GetRed(x, y);
}

BYTE CVkDIBSection::GetRed(int x, int y) const { return (BYTE)Channel(x, y, 16); }
BYTE CVkDIBSection::GetGreen(int x, int y) const { return (BYTE)Channel(x, y, 8); }
BYTE CVkDIBSection::GetBlue(int x, int y) const { return (BYTE)Channel(x, y, 0); }

bool CVkDIBSection::SetRGB(int x, int y, DWORD dwColor)
{
    return SetPixel(x, y, dwColor & 0x00FFFFFF);
}

// Changes one channel and leaves the other three bytes of the pixel as they are. Values outside 0
// to 255 are held at the nearer end, so AddRed with 10 on a red of 250 gives 255 and does not run
// over into the next byte.
bool CVkDIBSection::SetChannel(int x, int y, int nShift, int nValue)
{
    if (IsOutside(x, y))
        return false;
    if (nValue < 0)
        nValue = 0;
    if (nValue > 255)
        nValue = 255;
    const DWORD dwPixel = GetPixel(x, y);
    return SetPixel(x, y, (dwPixel & ~(0xFFu << nShift)) | ((DWORD)nValue << nShift));
}

bool CVkDIBSection::SetRed(int x, int y, int nValue) { return SetChannel(x, y, 16, nValue); }
bool CVkDIBSection::SetGreen(int x, int y, int nValue) { return SetChannel(x, y, 8, nValue); }
bool CVkDIBSection::SetBlue(int x, int y, int nValue) { return SetChannel(x, y, 0, nValue); }
bool CVkDIBSection::AddRed(int x, int y, int nDelta) { return SetRed(x, y, GetRed(x, y) + nDelta); }
bool CVkDIBSection::AddGreen(int x, int y, int nDelta) { return SetGreen(x, y, GetGreen(x, y) + nDelta); }
bool CVkDIBSection::AddBlue(int x, int y, int nDelta) { return SetBlue(x, y, GetBlue(x, y) + nDelta); }
// The product loses its fraction before SetChannel limits it: 101 * 0.5 gives 50, and 200 * 1.5 =
// 300 gives 255.
bool CVkDIBSection::ScaleRed(int x, int y, double d) { return SetRed(x, y, (int)(GetRed(x, y) * d)); }
bool CVkDIBSection::ScaleGreen(int x, int y, double d) { return SetGreen(x, y, (int)(GetGreen(x, y) * d)); }
bool CVkDIBSection::ScaleBlue(int x, int y, double d) { return SetBlue(x, y, (int)(GetBlue(x, y) * d)); }

// Puts a block of bottom-up 24-bit rows at x, y and leaves out what falls outside the picture. The
// caller vouches for the length of pRows, as LoadBmpImage does by its check; false means that no
// part of the block meets the picture.
bool CVkDIBSection::PutBits24(int x, int y, int nWidth, int nHeight, const BYTE* pRows)
{
    if (nWidth < 1 || nHeight < 1 || !pRows)
        return false;
    if ((long long)x + nWidth <= 0 || (long long)y + nHeight <= 0 || x >= m_nWidth || y >= m_nHeight)
        return false;
    const size_t cbRow = (size_t)RowLength24(nWidth);
    for (int r = 0; r < nHeight; ++r)
    {
        // Added in 64 bits, so a position near the end of the int range cannot wrap round into the
        // picture.
        const long long ty = (long long)y + r;
        if (ty < 0 || ty >= m_nHeight)
            continue;
        // The block's top row is the last in memory: with 3 rows, r = 0 reads row 2.
        const BYTE* pRow = pRows + (size_t)(nHeight - 1 - r) * cbRow;
        for (int c = 0; c < nWidth; ++c)
        {
            const long long tx = (long long)x + c;
            if (tx < 0 || tx >= m_nWidth)
                continue;
            const BYTE* p = pRow + (size_t)c * 3;
            SetRGB((int)tx, (int)ty, (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16));
        }
    }
    return true;
}

// The rows must fit the picture's present size, as nothing is resized or clipped here; more bytes
// than needed are accepted and the rest ignored.
bool CVkDIBSection::SetBits24(const BYTE* pRows, UINT uFormat, UINT cbRows)
{
    if (!pRows || uFormat != VKBITMAP_FORMAT_BITS24 || !m_pBits)
        return false;
    const unsigned long long cbRow = RowLength24(m_nWidth);
    if (cbRow * (unsigned long long)m_nHeight > cbRows)
        return false;
    for (int y = 0; y < m_nHeight; ++y)
    {
        const BYTE* pRow = pRows + (size_t)(m_nHeight - 1 - y) * cbRow;
        BYTE* pLine = (BYTE*)GetScanLine(y);
        for (int x = 0; x < m_nWidth; ++x)
            memcpy(pLine + (size_t)x * 4, pRow + (size_t)x * 3, 3);
    }
    return true;
}

DWORD* CVkDIBSection::GetLine(int y) const
{
    if (y < 0 || y >= m_nHeight || !m_pBits)
        return nullptr;
    return m_pBits + (size_t)y * m_nWidth;
}

DWORD* CVkDIBSection::GetScanLine(int y) const
{
    return GetLine(y);
}

// Fills with the brush SetBackgroundColor keeps ready. Its colour is already a COLORREF, so
// nothing is swapped, unlike in Fill.
bool CVkDIBSection::Clear()
{
    RECT rc = { 0, 0, m_nWidth, m_nHeight };
    const bool bOk = FillRect(m_hMemDC, &rc, m_hBackground) != 0;
    GdiFlush();
    return bOk;
}

bool CVkDIBSection::IsTransparent(int x, int y) const
{
    if (m_dwTransparent == (DWORD)-1 || IsOutside(x, y))
        return false;
    // The comparison ignores the pixel's top byte, so a transparent colour with anything in its
    // own top byte would match no pixel.
    return GetRGB(x, y) == m_dwTransparent;
}

void CVkDIBSection::SetBackgroundColor(COLORREF crColor)
{
    m_crBackground = crColor;
    DeleteObject(m_hBackground);
    m_hBackground = CreateSolidBrush(crColor);
}

bool CVkDIBSection::Reset()
{
    if (!Create(1, 1, 0))
        return false;
    // Cleared after Create, because MakeSection marks the picture valid.
    m_bValid = false;
    return true;
}

bool CVkDIBSection::Draw(HDC hDC, int x, int y)
{
    if (m_dwTransparent == (DWORD)-1)
    {
        SetDIBitsToDevice(hDC, x, y, m_nWidth, m_nHeight, 0, 0, 0, m_nHeight, m_pBits, &m_bmi, DIB_RGB_COLORS);
        return true;
    }
    // With a transparent colour each visible pixel is its own GDI call, far slower than the single
    // transfer above; between two sections DrawToSection avoids GDI.
    for (int r = 0; r < m_nHeight; ++r)
        for (int c = 0; c < m_nWidth; ++c)
            if (!IsTransparent(c, r))
                ::SetPixel(hDC, x + c, y + r, GetColor(c, r));
    return true;
}

bool CVkDIBSection::DrawToDDB(IVkDDB* pTarget, int x, int y)
{
    if (!pTarget)
        return false;
    const bool bOk = Draw(pTarget->GetDC(), x, y);
    // The target's pixels may be read straight from memory next, so the batched drawing has to
    // land first.
    GdiFlush();
    return bOk;
}

bool CVkDIBSection::DrawToSection(IVkDIBSection* pTarget, int x, int y)
{
    if (!pTarget)
        return false;
    if (m_dwTransparent == (DWORD)-1)
    {
        // Between two sections an opaque draw is a copy of rows: the same pixels as going
        // through the target's device context, without the trip through GDI.
        PasteToDIB(static_cast<IVkDIB*>(pTarget), x, y);
        return true;
    }
    // This result can be false, when the picture lies wholly outside the target; the opaque case
    // above reports true even then, as Draw does.
    return PasteToDIB(static_cast<IVkDIB*>(pTarget), x, y);
}

// Cuts the picture to the part that lands on the target: x and y become the first target pixel, sx
// and sy the first source pixel, w and h the size. A picture 100 wide at x = -30 on a target 50
// wide gives sx = 30, w = 70 and x = 0, then w = 50.
bool CVkDIBSection::ClipPaste(int nTargetWidth, int nTargetHeight, int& x, int& y, int& sx, int& sy, int& w,
                              int& h) const
{
    // Also bounds x and y for what follows: w and h stay positive after the cut, and negating x or
    // y cannot overflow.
    if (x <= -m_nWidth || y <= -m_nHeight || x >= nTargetWidth || y >= nTargetHeight)
        return false;
    sx = 0;
    sy = 0;
    w = m_nWidth;
    h = m_nHeight;
    if (x < 0)
    {
        sx = -x;
        w += x;
        x = 0;
    }
    if (y < 0)
    {
        sy = -y;
        h += y;
        y = 0;
    }
    if (w > nTargetWidth - x)
        w = nTargetWidth - x;
    if (h > nTargetHeight - y)
        h = nTargetHeight - y;
    return w > 0 && h > 0;
}

bool CVkDIBSection::PasteToDIB(IVkDIB* pTarget, int x, int y)
{
    if (!pTarget)
        return false;
    int sx, sy, w, h;
    if (!ClipPaste(pTarget->GetWidth(), pTarget->GetHeight(), x, y, sx, sy, w, h))
        return false;
    // Both sections' bits are touched directly: GDI work still batched for either lands first.
    GdiFlush();
    if (m_dwTransparent == (DWORD)-1)
    {
        for (int r = 0; r < h; ++r)
        {
            DWORD* pTo = pTarget->GetScanLine(y + r);
            const DWORD* pFrom = GetLine(sy + r);
            // When a picture is pasted onto itself the two runs of a row can overlap, which
            // memmove allows and memcpy does not.
            if (pTo && pFrom)
                memmove(pTo + x, pFrom + sx, (size_t)w * sizeof(DWORD));
        }
        return true;
    }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (!IsTransparent(sx + c, sy + r))
                pTarget->SetPixel(x + c, y + r, GetPixel(sx + c, sy + r));
    return true;
}

bool CVkDIBSection::PasteToBitmap(IVkBitmap* pTarget, int x, int y)
{
    if (!pTarget)
        return false;
    int sx, sy, w, h;
    if (!ClipPaste(pTarget->GetWidth(), pTarget->GetHeight(), x, y, sx, sy, w, h))
        return false;
    const bool bTransparent = m_dwTransparent != (DWORD)-1;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
        {
            if (!bTransparent)
                pTarget->SetPixel(x + c, y + r, GetRGB(sx + c, sy + r));
            else if (!IsTransparent(sx + c, sy + r))
                pTarget->SetPixel(x + c, y + r, GetPixel(sx + c, sy + r));
        }
    return true;
}

bool CVkDIBSection::BlendPixel(int x, int y, DWORD dwColor, double dAlpha)
{
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (IsOutside(x, y) || !(dAlpha >= 0.0 && dAlpha <= 1.0))
        return false;
    const DWORD dwPixel = GetRGB(x, y);
    DWORD dwResult = 0;
    for (int nShift = 0; nShift <= 16; nShift += 8)
    {
        // Each channel is weighed on its own and loses its fraction: a pixel of 200 and a colour
        // of 100 at an alpha of 0.25 give 150 + 25 = 175.
        const double d = (1.0 - dAlpha) * ((dwPixel >> nShift) & 0xFF) + dAlpha * ((dwColor >> nShift) & 0xFF);
        dwResult |= ((DWORD)(int)d & 0xFF) << nShift;
    }
    return SetRGB(x, y, dwResult);
}

// The start must lie inside the picture; only the right and bottom are cut. Comparing with the
// space left avoids x + nWidth, which could overflow.
bool CVkDIBSection::BlendRect(int x, int y, int nWidth, int nHeight, DWORD dwColor, double dAlpha)
{
    if (IsOutside(x, y) || nWidth < 1 || nHeight < 1 || !(dAlpha >= 0.0 && dAlpha <= 1.0))
        return false;
    if (nWidth > m_nWidth - x)
        nWidth = m_nWidth - x;
    if (nHeight > m_nHeight - y)
        nHeight = m_nHeight - y;
    bool bFirst = true;
    DWORD dwLastSource = 0;
    DWORD dwLastResult = 0;
    for (int r = y; r < y + nHeight; ++r)
        for (int c = x; c < x + nWidth; ++c)
        {
            const DWORD dwSource = GetRGB(c, r);
            // Neighbouring pixels often share a value, and the same source gives the same blend,
            // so the sum is done once per run and its result written to the rest. The source is
            // read before the pixel is overwritten.
            if (bFirst || dwSource != dwLastSource)
            {
                bFirst = false;
                dwLastSource = dwSource;
                BlendPixel(c, r, dwColor, dAlpha);
                dwLastResult = GetRGB(c, r);
            }
            else
            {
                SetPixel(c, r, dwLastResult);
            }
        }
    return true;
}

bool CVkDIBSection::DrawLine(int x1, int y1, int x2, int y2, DWORD dwColor)
{
    if (x1 == x2 && y1 == y2)
        return false;
    HPEN hPen = CreatePen(PS_SOLID, 1, SwapRB(dwColor));
    HGDIOBJ hOld = SelectObject(m_hMemDC, hPen);
    MoveToEx(m_hMemDC, x1, y1, nullptr);
    // LineTo leaves out its end point: a line from 0 to 10 paints pixels 0 to 9.
    LineTo(m_hMemDC, x2, y2);
    SelectObject(m_hMemDC, hOld);
    DeleteObject(hPen);
    GdiFlush();
    return true;
}

// The four edges follow one another round the outline, so each corner left out at the end of one
// edge is painted as the start of the next. Drawing all four in the same direction would leave
// gaps.
bool CVkDIBSection::DrawRectangle(int x1, int y1, int x2, int y2, DWORD dwColor)
{
    bool bAny = DrawLine(x1, y1, x2, y1, dwColor);
    // The call stands before the || so that the edge is drawn even when an earlier one has already
    // succeeded.
    bAny = DrawLine(x2, y1, x2, y2, dwColor) || bAny;
    bAny = DrawLine(x2, y2, x1, y2, dwColor) || bAny;
    bAny = DrawLine(x1, y2, x1, y1, dwColor) || bAny;
    return bAny;
}

bool CVkDIBSection::FillRectangle(int x1, int y1, int x2, int y2, DWORD dwColor)
{
    if (x1 == x2 || y1 == y2)
        return DrawLine(x1, y1, x2, y2, dwColor);
    bool bAny = false;
    const int step = y1 < y2 ? 1 : -1;
    // Runs up or down, whichever leads from y1 to y2, and tests after drawing, so row y2 is
    // painted too: y1 = 4 and y2 = 2 paint rows 4, 3 and 2.
    for (int r = y1;; r += step)
    {
        bAny = DrawLine(x1, r, x2, r, dwColor) || bAny;
        if (r == y2)
            break;
    }
    return bAny;
}

bool CVkDIBSection::TextOut(int x, int y, LPCWSTR pszText, DWORD dwColor)
{
    if (!pszText)
        return false;
    // Set on every call, because MakeSection replaces the DC when the size changes and a new DC
    // starts with GDI's own defaults. The transparent mode keeps the pixels between the strokes of
    // the letters.
    SetTextColor(m_hMemDC, SwapRB(dwColor));
    SetBkMode(m_hMemDC, TRANSPARENT);
    ::TextOutW(m_hMemDC, x, y, pszText, (int)wcslen(pszText));
    GdiFlush();
    return true;
}

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
