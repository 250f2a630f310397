/*
 * Converts text one character at a time by rules built from the two flag bytes. BuildRules makes
 * ranges, which add a constant, and tables, which pair characters by position. ConvertCharWidth
 * applies the first range that fits, or failing that the first table, and may then let
 * ComposeVoicedKana merge a following sound mark. The output is therefore never longer than the
 * input, but can be shorter.
 */
#include "CharWidth.h"

#include <string.h>
#include <wchar.h>
#include <vector>

namespace tolmarch {

namespace {

struct Range
{
    WCHAR first;
    WCHAR last;
    WCHAR add;      // added modulo 65536
};

// A character's position in from selects its replacement in to, so both strings must have the same
// length and order.
struct Table
{
    const WCHAR* from;
    const WCHAR* to;
};

const WCHAR kVoicedMark = 0xFF9E;
const WCHAR kSemiVoicedMark = 0xFF9F;

// The difference may wrap: from 'a' to 0xFF21 it is 0xFEC0, and adding that to 'z' (0x7A) gives
// 0xFF3A.
inline WCHAR Shift(WCHAR from, WCHAR to) { return (WCHAR)(to - from); }

void BuildRules(BYTE kinds, BYTE options, std::vector<Range>& ranges, std::vector<Table>& tables)
{
    const bool fold = (options & CCW_FOLD) != 0;
    const bool full = (options & CCW_FULLWIDTH) != 0;
    const bool toKata = (options & CCW_TOKATAKANA) != 0;

    if (kinds & CCW_LETTER) {
        if (full && fold) {
            ranges.push_back({ L'a', L'z', Shift(L'a', 0xFF21) });
            ranges.push_back({ 0xFF41, 0xFF5A, (WCHAR)-32 });
        }
        if (full)
            ranges.push_back({ L'A', L'Z', Shift(L'A', 0xFF21) });
        // Folding alone keeps the width: each lower-case letter becomes the capital of its own
        // width.
        if (fold && !full) {
            ranges.push_back({ L'a', L'z', (WCHAR)-32 });
            ranges.push_back({ 0xFF41, 0xFF5A, (WCHAR)-32 });
        }
    }
    if ((kinds & CCW_DIGIT) && full)
        ranges.push_back({ L'0', L'9', Shift(L'0', 0xFF10) });
    if ((kinds & CCW_SYMBOL) && full) {
        // 0xFEE0 leads from ASCII to the full-width form, as from '#' (0x23) to 0xFF03. These
        // ranges also span digits and letters, so the letter rules must be added first: with
        // folding, 'a' then becomes a full-width capital rather than a full-width small letter.
        ranges.push_back({ L'#', L'&', 0xFEE0 });
        ranges.push_back({ L'(', L'[', 0xFEE0 });
        ranges.push_back({ L']', L'~', 0xFEE0 });
        tables.push_back({ L" !\"'\\", L"\x3000\xFF01\x201D\x2019\xFFE5" });
    }
    if (kinds & CCW_KATAKANA) {
        if (full) {
            // Only these rows lie without gaps in both widths. In the others, voiced or small
            // forms stand between the full-width letters, so they need a table.
            ranges.push_back({ L'ﾅ', L'ﾉ', Shift(L'ﾅ', L'ナ') });
            ranges.push_back({ L'ﾏ', L'ﾓ', Shift(L'ﾏ', L'マ') });
            ranges.push_back({ L'ﾗ', L'ﾛ', Shift(L'ﾗ', L'ラ') });
            if (fold)
                tables.push_back({ L"ァィゥェォッャュョヮｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎﾔﾕﾖﾜｦﾝｰｯｬｭｮｧｨｩｪｫ｡｢｣､･ﾞﾟ",
                                   L"アイウエオツヤユヨワアイウエオカキクケコサシスセソタチツテトハヒフヘホヤユヨワヲンーツヤユヨアイウエオ。「」、・゛゜" });
            else
                tables.push_back({ L"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎﾔﾕﾖﾜｦﾝｰｯｬｭｮｧｨｩｪｫ｡｢｣､･ﾞﾟ",
                                   L"アイウエオカキクケコサシスセソタチツテトハヒフヘホヤユヨワヲンーッャュョァィゥェォ。「」、・゛゜" });
        } else if (fold) {
            tables.push_back({ L"ァィゥェォッャュョヮｯｬｭｮｧｨｩｪｫ", L"アイウエオツヤユヨワﾂﾔﾕﾖｱｲｳｴｵ" });
        }
    }
    if (kinds & CCW_HIRAGANA) {
        if (toKata && fold) {
            const WCHAR toKatakana = 96;
            // The gaps between the ranges hold small kana, which the table folds to large ones; a
            // plain shift of 96 would keep them small.
            ranges.push_back({ L'か', L'ぢ', toKatakana });
            ranges.push_back({ L'つ', L'も', toKatakana });
            ranges.push_back({ L'よ', L'ろ', toKatakana });
            ranges.push_back({ L'わ', L'ん', toKatakana });
            tables.push_back({ L"ぁあぃいぅうぇえぉおっゃやゅゆょよゎ", L"アアイイウウエエオオツヤヤユユヨヨワ" });
        } else if (toKata) {
            ranges.push_back({ L'ぁ', L'ん', 96 });
        } else if (fold) {
            tables.push_back({ L"ぁぃぅぇぉっゃゅょゎ", L"あいうえおつやゆよわ" });
        }
    }
}

} // namespace

LPCWSTR ComposeVoicedKana(LPCWSTR pCur, LPCWSTR pEnd, WCHAR* pchOut)
{
    // A mark can only follow if one more character lies before pEnd.
    if (pCur == NULL || pchOut == NULL || pCur + 1 >= pEnd)
        return pCur;

    static const WCHAR kVoicedKaToTo[] = L"ガギグゲゴザジズゼゾダヂヅデド";
    static const WCHAR kVoicedHaToHo[] = L"バビブベボ";
    static const WCHAR kSemiVoicedHaToHo[] = L"パピプペポ";

    const WCHAR ch = pCur[0];
    const WCHAR mark = pCur[1];
    if (mark == kVoicedMark) {
        // The offset from the row's first letter is the index: ｷ is 1 past ｶ and gives ギ. Letters
        // outside the tested rows, such as ｳ, leave *pchOut alone and the mark to be converted by
        // itself.
        if (ch >= L'ｶ' && ch <= L'ﾄ') {
            *pchOut = kVoicedKaToTo[ch - L'ｶ'];
            return pCur + 1;
        }
        if (ch >= L'ﾊ' && ch <= L'ﾎ') {
            *pchOut = kVoicedHaToHo[ch - L'ﾊ'];
            return pCur + 1;
        }
    } else if (mark == kSemiVoicedMark) {
        if (ch >= L'ﾊ' && ch <= L'ﾎ') {
            *pchOut = kSemiVoicedHaToHo[ch - L'ﾊ'];
            return pCur + 1;
        }
    }
    return pCur;
}

HRESULT ConvertCharWidth(LPCWSTR pszInput, LPWSTR pszOutput, int cchOutput, BYTE kinds,
                         BYTE options)
{
    if (pszInput == NULL || pszOutput == NULL || pszInput[0] == L'\0')
        return E_INVALIDARG;
    const size_t len = wcslen(pszInput);
    // The sign is tested first, since a negative size cast to size_t would look huge and pass.
    if (cchOutput < 0 || (size_t)cchOutput < len + 1)
        return E_INVALIDARG;

    if (kinds == 0 && options == 0) {
        wmemcpy(pszOutput, pszInput, len + 1);
        return S_OK;
    }

    std::vector<Range> ranges;
    std::vector<Table> tables;
    BuildRules(kinds, options, ranges, tables);
    const bool compose = (kinds & CCW_KATAKANA) && (options & CCW_FULLWIDTH);

    const LPCWSTR pEnd = pszInput + len;
    LPWSTR out = pszOutput;
    for (LPCWSTR p = pszInput; p < pEnd; ++p) {
        WCHAR ch = *p;
        bool done = false;
        // The first match ends the search, and done keeps the tables from converting the result
        // again.
        for (const Range& r : ranges) {
            if (ch >= r.first && ch <= r.last) {
                ch = (WCHAR)(ch + r.add);
                done = true;
                break;
            }
        }
        if (!done) {
            for (const Table& t : tables) {
                const WCHAR* hit = wcschr(t.from, ch);
                if (hit != NULL && ch != L'\0') {
                    ch = t.to[hit - t.from];
                    break;
                }
            }
        }
        // p still points at the unconverted input, which is what the composer tests. If it returns
        // the mark's position, the loop's ++p steps past it, so ｶﾞ yields the single letter ガ.
        if (compose)
            p = ComposeVoicedKana(p, pEnd, &ch);
        *out++ = ch;
    }
    *out = L'\0';
    return S_OK;
}

} // namespace tolmarch
