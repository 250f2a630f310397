/*
 * Turns colour text into a COLORREF and back, with a table of names pulled in by an include. The
 * narrow ParseColor does the reading: table names first, unless the text starts with '#', then
 * hexadecimal digits; the wide overload converts its text and calls it. The other way, ColorText
 * picks a table name or writes the digits, and ColorToString and both FormatColor overloads build
 * on its result.
 */
#include "WebColorTable.h"

#include <stdio.h>
#include <string.h>

namespace tolmarch {

namespace {

struct ColorRecord
{
    char name[32];
    DWORD value;
};

#include "WebColorTable.inc"

// Marks a table value as a GetSysColor index instead of a colour. MakeColor leaves the top byte
// zero, so the two kinds cannot be confused.
const DWORD kSystemColorBit = 0x80000000;

inline int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

inline char ColorAsciiLower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (ColorAsciiLower(*a) != ColorAsciiLower(*b))
            return false;
    }
    // The loop stops at the end of the shorter text, so only two terminators here mean a match;
    // "gray" against "grays" compares '\0' with 's'.
    return *a == *b;
}

// Short form digit: "a" reads as "aa"; a non-digit counts 0.
BYTE ShortDigit(char ch)
{
    const char pair[3] = { ch, ch, '\0' };
    return CWebColorTable::HexToByte(pair, 2);
}

COLORREF MakeColor(BYTE r, BYTE g, BYTE b)
{
    // A COLORREF keeps red in the lowest byte, the reverse of the text order: "#ff8000" becomes
    // 0x000080FF.
    return (COLORREF)r | ((COLORREF)g << 8) | ((COLORREF)b << 16);
}

// Copies the text with its terminator when *pcchSize characters hold it; *pcchSize gets the
// count needed either way.
template <class Text, class Char>
BOOL CopyToBuffer(const Text& text, Char* pszBuffer, DWORD* pcchSize)
{
    const DWORD needed = (DWORD)text.GetLength() + 1;
    const BOOL fits = *pcchSize >= needed;
    if (fits)
        memcpy(pszBuffer, text.GetString(), needed * sizeof(Char));
    *pcchSize = needed;
    return fits;
}

} // namespace

BYTE CWebColorTable::HexToByte(LPCSTR pszText, int nDigits)
{
    if (pszText == NULL || pszText[0] == '\0' || pszText[1] == '\0')
        return 0;
    if (nDigits == 1) {
        const int v = HexValue(pszText[0]);
        return v < 0 ? 0 : (BYTE)v;
    }
    if (nDigits == 2) {
        const int hi = HexValue(pszText[0]);
        const int lo = HexValue(pszText[1]);
        // One bad digit zeroes the whole byte: "1g" gives 0, not 16.
        return (hi < 0 || lo < 0) ? 0 : (BYTE)(hi * 16 + lo);
    }
    return 0;
}

BOOL CWebColorTable::ParseColor(LPCSTR pszText, COLORREF* pColor)
{
    if (pszText == NULL || pszText[0] == '\0' || pColor == NULL)
        return FALSE;

    COLORREF result = CLR_INVALID;
    bool named = false;
    if (pszText[0] != '#') {
        // Names go before bare digits, so a table name made only of hexadecimal letters would win
        // over its reading as digits.
        for (const ColorRecord& rec : kColors) {
            if (EqualNoCase(rec.name, pszText)) {
                // The system colour is looked up at each parse and so follows the current
                // settings; clearing the mark leaves the index.
                result = (rec.value & kSystemColorBit) ? GetSysColor(rec.value & ~kSystemColorBit)
                                                       : rec.value;
                named = true;
                break;
            }
        }
    }

    if (!named) {
        const size_t len = strlen(pszText);
        if (pszText[0] == '#') {
            const char* d = pszText + 1;
            if (len - 1 == 6)
                result = MakeColor(HexToByte(d, 2), HexToByte(d + 2, 2), HexToByte(d + 4, 2));
            else if (len - 1 == 3)
                result = MakeColor(ShortDigit(d[0]), ShortDigit(d[1]), ShortDigit(d[2]));
        } else {
            // Without '#' each character must be a hexadecimal digit, so that an unknown word is
            // not taken for a colour. Extra digits are ignored: "abcd" reads as "abc", and
            // "1234567" as "123456".
            bool allHex = true;
            for (size_t i = 0; i < len && allHex; ++i)
                allHex = HexValue(pszText[i]) >= 0;
            if (allHex) {
                if (len >= 6)
                    result = MakeColor(HexToByte(pszText, 2), HexToByte(pszText + 2, 2),
                                       HexToByte(pszText + 4, 2));
                else if (len >= 3)
                    result = MakeColor(ShortDigit(pszText[0]), ShortDigit(pszText[1]),
                                       ShortDigit(pszText[2]));
            }
        }
    }

    *pColor = result;
    // CLR_INVALID has all bits set, which MakeColor cannot produce, so it serves as the mark for
    // "not recognised".
    return result != CLR_INVALID;
}

BOOL CWebColorTable::ParseColor(LPCWSTR pszText, COLORREF* pColor)
{
    if (pszText == NULL || pszText[0] == L'\0' || pColor == NULL)
        return FALSE;
    const int cb = WideCharToMultiByte(CP_THREAD_ACP, 0, pszText, -1, NULL, 0, NULL, NULL);
    if (cb <= 0)
        return FALSE;
    CStringA text;
    LPSTR buf = text.GetBuffer(cb);
    WideCharToMultiByte(CP_THREAD_ACP, 0, pszText, -1, buf, cb, NULL, NULL);
    text.ReleaseBuffer();
    return ParseColor(text.GetString(), pColor);
}

COLORREF CWebColorTable::GetColor(LPCSTR pszText)
{
    // Needed because ParseColor leaves the variable alone for a null or empty text.
    COLORREF clr = CLR_INVALID;
    ParseColor(pszText, &clr);
    return clr;
}

COLORREF CWebColorTable::GetColor(LPCWSTR pszText)
{
    COLORREF clr = CLR_INVALID;
    ParseColor(pszText, &clr);
    return clr;
}

CStringA CWebColorTable::ColorText(COLORREF clr, BOOL bUseName)
{
    if (bUseName) {
        for (const ColorRecord& rec : kColors) {
            // System entries carry the mark bit, so a plain colour does not match them even when
            // it equals the system colour now in force.
            if (rec.value == clr)
                return CStringA(rec.name);
        }
    }
    // Room for '#', six digits and the terminator.
    char buf[8];
    snprintf(buf, sizeof(buf), "#%02x%02x%02x", GetRValue(clr), GetGValue(clr), GetBValue(clr));
    return CStringA(buf);
}

CString CWebColorTable::ColorToString(COLORREF clr, BOOL bUseName)
{
    // Names and digits are plain ASCII.
    const CStringA text = ColorText(clr, bUseName);
    CString result;
    for (int i = 0; i < text.GetLength(); ++i)
        result.AppendChar((WCHAR)(BYTE)text[i]);
    return result;
}

BOOL CWebColorTable::FormatColor(COLORREF clr, LPSTR pszBuffer, DWORD* pcchSize, BOOL bUseName)
{
    // These failures leave *pcchSize as it was. To learn the size needed, pass a real buffer and a
    // size of at least 2.
    if (pszBuffer == NULL || pcchSize == NULL || *pcchSize < 2)
        return FALSE;
    return CopyToBuffer(ColorText(clr, bUseName), pszBuffer, pcchSize);
}

BOOL CWebColorTable::FormatColor(COLORREF clr, LPWSTR pszBuffer, DWORD* pcchSize, BOOL bUseName)
{
    if (pszBuffer == NULL || pcchSize == NULL || *pcchSize < 2)
        return FALSE;
    return CopyToBuffer(ColorToString(clr, bUseName), pszBuffer, pcchSize);
}

} // namespace tolmarch
