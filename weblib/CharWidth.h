#pragma once

#include <windows.h>

namespace tolmarch {

// Kinds of characters that ConvertCharWidth touches (first flag byte).
enum CharWidthKind : BYTE
{
    CCW_LETTER = 0x01,      // Latin letters
    CCW_DIGIT = 0x02,       // digits
    CCW_SYMBOL = 0x04,      // printable ASCII
    CCW_KATAKANA = 0x08,
    CCW_HIRAGANA = 0x10,
};

// What ConvertCharWidth does to them (second flag byte).
enum CharWidthOption : BYTE
{
    CCW_FOLD = 0x01,        // letters to capitals, small kana to large
    CCW_FULLWIDTH = 0x02,   // half width to full width
    CCW_TOKATAKANA = 0x04,  // hiragana to katakana
};

// Normalises text for keyword matching. cchOutput must be at least the
// input's length plus 1; E_INVALIDARG for a null input or output, an empty
// input or a smaller output, and nothing is written then.
HRESULT ConvertCharWidth(LPCWSTR pszInput, LPWSTR pszOutput, int cchOutput, BYTE kinds,
                         BYTE options);

// Folds a half-width voiced or semi-voiced sound mark that follows *pCur
// into the full-width katakana written to *pchOut. Returns the position of
// the last input character used (pCur, or the mark when it was consumed).
LPCWSTR ComposeVoicedKana(LPCWSTR pCur, LPCWSTR pEnd, WCHAR* pchOut);

} // namespace tolmarch

using tolmarch::ConvertCharWidth;
using tolmarch::ComposeVoicedKana;
