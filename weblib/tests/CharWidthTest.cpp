/*
 * Runs ConvertCharWidth over a table of short texts, then over arguments it must refuse and over
 * the end of its input. The kinds choose which characters may change and the options say how, so
 * the table pairs the same text with different sets of both. Convert wraps the call for the table;
 * the other tests call it directly to see the result code and the buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "CharWidth.h"

using namespace tolmarch;

namespace {

const BYTE kAllKinds = CCW_LETTER | CCW_DIGIT | CCW_SYMBOL | CCW_KATAKANA | CCW_HIRAGANA;

// Gives the output up to its terminator, or "<failed>" for any result but S_OK, which matches no
// row of the table. The room is the input and a terminator, enough because no row grows: a voiced
// mark that folds only shortens the text.
std::wstring Convert(const std::wstring& in, BYTE kinds, BYTE options)
{
    // With the # filling, a missing terminator shows as extra characters at the end of the result.
    std::wstring out(in.size() + 1, L'#');
    const HRESULT hr = ConvertCharWidth(in.c_str(), &out[0], (int)out.size(), kinds, options);
    if (hr != S_OK)
        return L"<failed>";
    out.resize(wcslen(out.c_str()));
    return out;
}

} // namespace

// Fold turns small letters into capitals and small kana into large ones, and alone it keeps the
// width: ァｯ becomes アﾂ. A mark that does not combine with its kana stays a character of its own,
// so ｳﾞ gives two characters, not one.
TEST(CharWidthTest, ConvertsByKindsAndOptions)
{
    const struct
    {
        const wchar_t* in;
        BYTE kinds;
        BYTE options;
        const wchar_t* out;
    } cases[] = {
        // Voiced and semi-voiced marks fold into the kana before them.
        { L"ｶﾞｷﾞﾊﾟ", CCW_KATAKANA, CCW_FULLWIDTH, L"ガギパ" },
        { L"ﾄﾞﾎﾞﾎﾟ", CCW_KATAKANA, CCW_FULLWIDTH, L"ドボポ" },
        { L"ｳﾞ", CCW_KATAKANA, CCW_FULLWIDTH, L"ウ゛" },
        { L"ｱﾟ", CCW_KATAKANA, CCW_FULLWIDTH, L"ア゜" },
        { L"ﾅﾏﾗｦﾝｰ", CCW_KATAKANA, CCW_FULLWIDTH, L"ナマラヲンー" },
        { L"ｯｬ", CCW_KATAKANA, CCW_FULLWIDTH, L"ッャ" },
        { L"ｯｬァ", CCW_KATAKANA, CCW_FULLWIDTH | CCW_FOLD, L"ツヤア" },
        { L"ｶﾞ", CCW_KATAKANA, CCW_FOLD, L"ｶﾞ" },
        { L"ァｯ", CCW_KATAKANA, CCW_FOLD, L"アﾂ" },
        // Letters: capitals only without fold, symbols reach the small letters.
        { L"abc", CCW_LETTER, CCW_FULLWIDTH | CCW_FOLD, L"ＡＢＣ" },
        { L"abc", CCW_LETTER, CCW_FULLWIDTH, L"abc" },
        { L"ABC", CCW_LETTER, CCW_FULLWIDTH, L"ＡＢＣ" },
        { L"abc", CCW_LETTER | CCW_SYMBOL, CCW_FULLWIDTH, L"ａｂｃ" },
        { L"aZｂ", CCW_LETTER, CCW_FOLD, L"AZＢ" },
        { L"ｘｙ", CCW_LETTER, CCW_FULLWIDTH | CCW_FOLD, L"ＸＹ" },
        // Digits and symbols.
        { L"09", CCW_DIGIT, CCW_FULLWIDTH, L"０９" },
        { L"09", CCW_DIGIT, CCW_FOLD, L"09" },
        { L" !\"'\\#~", CCW_SYMBOL, CCW_FULLWIDTH, L"\x3000！\x201D\x2019\xFFE5＃～" },
        // Hiragana.
        { L"ひらがな", CCW_HIRAGANA, CCW_TOKATAKANA, L"ヒラガナ" },
        { L"ぁ", CCW_HIRAGANA, CCW_TOKATAKANA | CCW_FOLD, L"ア" },
        { L"ぁ", CCW_HIRAGANA, CCW_TOKATAKANA, L"ァ" },
        { L"ぁっゎん", CCW_HIRAGANA, CCW_TOKATAKANA | CCW_FOLD, L"アツワン" },
        { L"ぁっか", CCW_HIRAGANA, CCW_FOLD, L"あつか" },
        // The engine's usual call: everything at once.
        { L"ａbc1ｶﾞぁ", kAllKinds, CCW_FOLD | CCW_FULLWIDTH | CCW_TOKATAKANA, L"ＡＢＣ１ガア" },
        // Nothing selected copies; unrelated text stays.
        { L"ｶﾞabc", 0, 0, L"ｶﾞabc" },
        { L"漢字", kAllKinds, CCW_FOLD | CCW_FULLWIDTH | CCW_TOKATAKANA, L"漢字" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kinds " << (int)c.kinds << " options " << (int)c.options);
        EXPECT_EQ(std::wstring(c.out), Convert(c.in, c.kinds, c.options));
    }
}

// The size counts the terminator: "abc" is refused with 3 and accepted with 4. An empty input is
// refused like a NULL one.
TEST(CharWidthTest, RefusesBadArgumentsWithoutWriting)
{
    wchar_t out[8];
    const struct
    {
        const wchar_t* in;
        wchar_t* out;
        int size;
    } cases[] = {
        { NULL, out, 8 },
        { L"abc", NULL, 8 },
        { L"", out, 8 },
        { L"abc", out, 3 },   // no room for the terminator
        { L"abc", out, 0 },
        { L"abc", out, -1 },
    };
    for (const auto& c : cases) {
        // Filled again for each row, so that a # in the first place speaks for this call alone.
        wmemset(out, L'#', 8);
        EXPECT_EQ(E_INVALIDARG, ConvertCharWidth(c.in, c.out, c.size, CCW_LETTER, CCW_FULLWIDTH));
        EXPECT_EQ(L'#', out[0]);
    }
    EXPECT_EQ(S_OK, ConvertCharWidth(L"abc", out, 4, CCW_LETTER, CCW_FOLD));
    EXPECT_STREQ(L"ABC", out);
}

TEST(CharWidthTest, VoicedMarkAtTheEndIsNotReadPastTheInput)
{
    // The mark is only looked at inside the input: a lone last kana stays single.
    wchar_t out[3] = { L'#', L'#', L'#' };
    // The size 2 is exactly one kana and its terminator.
    ASSERT_EQ(S_OK, ConvertCharWidth(L"ｶ", out, 2, CCW_KATAKANA, CCW_FULLWIDTH));
    EXPECT_STREQ(L"カ", out);

    // ﾊ followed directly by 0xFF9F would make パ, as in the table. Here a NUL stands between them
    // and the end passed is just after the kana.
    const wchar_t text[] = { L'ﾊ', 0, 0xFF9F, 0 };
    WCHAR ch = L'x';
    // Getting the start pointer back means that nothing was composed, and then ch must keep its
    // old value.
    EXPECT_EQ(text, ComposeVoicedKana(text, text + 1, &ch));
    EXPECT_EQ(L'x', ch);
}
