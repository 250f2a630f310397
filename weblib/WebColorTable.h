#pragma once

#include <windows.h>
#include <atlstr.h>

namespace tolmarch {

// HTML and CSS colour names, CSS 2 system colour names and hexadecimal
// colour text ("#rrggbb", "#rgb", bare digits) to a COLORREF and back.
class CWebColorTable
{
public:
    virtual ~CWebColorTable() {}

    // TRUE when a colour was recognised; *pColor receives it or CLR_INVALID.
    // A null or empty text or a null pColor gives FALSE and leaves *pColor.
    static BOOL ParseColor(LPCSTR pszText, COLORREF* pColor);
    static BOOL ParseColor(LPCWSTR pszText, COLORREF* pColor);

    // The colour of the text, CLR_INVALID when not recognised.
    static COLORREF GetColor(LPCSTR pszText);
    static COLORREF GetColor(LPCWSTR pszText);

    // With bUseName the first table name of that exact colour, otherwise
    // (or without one) "#rrggbb" in lower case.
    static CString ColorToString(COLORREF clr, BOOL bUseName);

    // Writes the text of ColorToString into pszBuffer. *pcchSize holds the
    // buffer size in characters and receives the size needed, terminator
    // included; FALSE when the buffer is too small (or null, or below 2).
    static BOOL FormatColor(COLORREF clr, LPSTR pszBuffer, DWORD* pcchSize, BOOL bUseName);
    static BOOL FormatColor(COLORREF clr, LPWSTR pszBuffer, DWORD* pcchSize, BOOL bUseName);

    // The value of one or two hexadecimal digits, 0 for anything else.
    static BYTE HexToByte(LPCSTR pszText, int nDigits);

private:
    static CStringA ColorText(COLORREF clr, BOOL bUseName);
};

} // namespace tolmarch
