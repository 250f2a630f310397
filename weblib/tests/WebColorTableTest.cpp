/*
 * Checks the conversion between colours and text in both directions: names and hex digits into a
 * COLORREF, and a COLORREF back into a name or "#rrggbb". ParseColor reports success apart from
 * the colour it writes, while GetColor returns the colour or CLR_INVALID, so the first test holds
 * both to one expected value. Tables drive the tests with many inputs; buffer sizes and null
 * arguments are checked call by call.
 */
#include <gtest/gtest.h>

#include <string>

#include "WebColorTable.h"

using tolmarch::CWebColorTable;

TEST(WebColorTableTest, ParsesNamesAndHexForms)
{
    // Shorthand doubles each digit, so "#abc" is AA BB CC. After "#" exactly three or six
    // characters must follow, and a bad digit counts as zero: "#1z2" gives 11 00 22. Without "#" a
    // bad digit refuses the text; three to five digits use the first three as shorthand, and
    // longer runs use the first six.
    const struct
    {
        const char* text;
        COLORREF color;
    } cases[] = {
        { "red", RGB(255, 0, 0) },
        { "RED", RGB(255, 0, 0) },
        { "Red", RGB(255, 0, 0) },
        { "#FF0000", RGB(255, 0, 0) },
        { "#ff0000", RGB(255, 0, 0) },
        { "ff0000", RGB(255, 0, 0) },
        { "#abc", RGB(0xAA, 0xBB, 0xCC) },
        { "abc", RGB(0xAA, 0xBB, 0xCC) },
        { "abcd", RGB(0xAA, 0xBB, 0xCC) },
        { "abcde", RGB(0xAA, 0xBB, 0xCC) },
        { "aabbccdd", RGB(0xAA, 0xBB, 0xCC) },
        { "#zzzzzz", RGB(0, 0, 0) },
        { "#1z2", RGB(0x11, 0x00, 0x22) },
        { "darkseagreen", RGB(143, 188, 143) },
        { "aliceblue", RGB(240, 248, 255) },
        { "yellowgreen", RGB(154, 205, 50) },
        { "lightgoldenrodyellow", RGB(250, 250, 210) },
        { "rebeccapurple", CLR_INVALID },
        { "lightgrey", RGB(211, 211, 211) },
        { "lightgray", CLR_INVALID },
        { "grey", CLR_INVALID },
        { "gray", RGB(128, 128, 128) },
        { "black", RGB(0, 0, 0) },
        { "white", RGB(255, 255, 255) },
        { "ab", CLR_INVALID },
        { "#ab", CLR_INVALID },
        { "#aabbccdd", CLR_INVALID },
        { "#", CLR_INVALID },
        { "#abcd", CLR_INVALID },
        { "ggg", CLR_INVALID },
        { "12345g", CLR_INVALID },
        { "red ", CLR_INVALID },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset is no expected value, so the check on clr proves that refused text still
        // makes ParseColor write CLR_INVALID.
        COLORREF clr = 0x12345678;
        EXPECT_EQ(c.color != CLR_INVALID, !!CWebColorTable::ParseColor(c.text, &clr));
        EXPECT_EQ(c.color, clr);

        const std::wstring wide(c.text, c.text + strlen(c.text));
        EXPECT_EQ(c.color, CWebColorTable::GetColor(wide.c_str()));
    }
}

TEST(WebColorTableTest, TextsOfEveryLengthAreSafe)
{
    // Every prefix of a long digit run and of a long name: a colour or none, never a fault.
    const std::string digits = "#0123456789abcdefABCDEF0123456789abcdef";
    // With "#" only the lengths 4 and 7 pass. The bare text is clipped where the run ends, so its
    // own size decides, not n.
    for (size_t n = 0; n <= digits.size(); ++n) {
        const std::string hash = digits.substr(0, n);
        const std::string bare = digits.substr(1, n);
        COLORREF clr;
        const BOOL hashOk = CWebColorTable::ParseColor(hash.c_str(), &clr);
        EXPECT_EQ(n == 4 || n == 7, !!hashOk) << hash;
        const BOOL bareOk = CWebColorTable::ParseColor(bare.c_str(), &clr);
        EXPECT_EQ(bare.size() >= 3, !!bareOk) << bare;
    }
    // Longer than the names tested here, yet all hex digits, so the first six make the colour; 'q'
    // is no digit and gives none.
    const std::string longName(300, 'a');
    EXPECT_EQ(RGB(0xAA, 0xAA, 0xAA), CWebColorTable::GetColor(longName.c_str()));
    const std::string longText = std::string(300, 'q');
    EXPECT_EQ(CLR_INVALID, CWebColorTable::GetColor(longText.c_str()));
}

TEST(WebColorTableTest, NullAndEmptyLeaveTheOutputAlone)
{
    // Unlike an unknown name, null or empty text must not touch the output.
    COLORREF clr = 0x00ABCDEF;
    EXPECT_FALSE(CWebColorTable::ParseColor((const char*)NULL, &clr));
    EXPECT_FALSE(CWebColorTable::ParseColor("", &clr));
    EXPECT_FALSE(CWebColorTable::ParseColor(L"", &clr));
    EXPECT_FALSE(CWebColorTable::ParseColor("red", NULL));
    EXPECT_EQ(0x00ABCDEFu, clr);
    EXPECT_EQ(CLR_INVALID, CWebColorTable::GetColor((const wchar_t*)NULL));
}

TEST(WebColorTableTest, SystemColourNamesFollowTheCurrentScheme)
{
    const struct
    {
        const wchar_t* name;
        int index;
    } cases[] = {
        { L"windowtext", COLOR_WINDOWTEXT }, { L"ButtonFace", COLOR_BTNFACE },
        { L"threedface", COLOR_BTNFACE },     { L"infobackground", COLOR_INFOBK },
        { L"scrollbar", COLOR_SCROLLBAR },    { L"threedlightshadow", COLOR_3DLIGHT },
        { L"HIGHLIGHTTEXT", COLOR_HIGHLIGHTTEXT },
    };
    // The expected value is asked from the system during the run, so the test holds under whatever
    // colours the user has set.
    for (const auto& c : cases)
        EXPECT_EQ(GetSysColor(c.index), CWebColorTable::GetColor(c.name)) << c.index;
}

TEST(WebColorTableTest, WritesFirstNameOrDigits)
{
    // CSS also calls aqua cyan and fuchsia magenta, so the name written is a choice the callers
    // can see. A colour without a name falls back to digits even when a name is wanted.
    const struct
    {
        COLORREF color;
        BOOL useName;
        const wchar_t* text;
    } cases[] = {
        { RGB(0, 255, 255), TRUE, L"aqua" },
        { RGB(255, 0, 255), TRUE, L"fuchsia" },
        { RGB(211, 211, 211), TRUE, L"lightgrey" },
        { RGB(0xAB, 0xCD, 0xEF), TRUE, L"#abcdef" },
        { RGB(0, 255, 255), FALSE, L"#00ffff" },
        { RGB(1, 2, 3), FALSE, L"#010203" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.text, CWebColorTable::ColorToString(c.color, c.useName).GetString());
}

TEST(WebColorTableTest, FormatColorReportsTheSizeItNeeds)
{
    wchar_t buf[16];
    // One short: seven characters and the terminator need 8.
    DWORD size = 7;
    wmemset(buf, L'#', 16);
    EXPECT_FALSE(CWebColorTable::FormatColor(RGB(0xAB, 0xCD, 0xEF), buf, &size, TRUE));
    EXPECT_EQ(8u, size);
    // buf[0] would be '#' either way, so the second character shows that nothing was written.
    EXPECT_EQ(L'#', buf[1]);

    size = 8;
    EXPECT_TRUE(CWebColorTable::FormatColor(RGB(0xAB, 0xCD, 0xEF), buf, &size, TRUE));
    EXPECT_EQ(8u, size);
    EXPECT_STREQ(L"#abcdef", buf);

    char narrow[32];
    size = sizeof(narrow);
    EXPECT_TRUE(CWebColorTable::FormatColor(RGB(250, 250, 210), narrow, &size, TRUE));
    EXPECT_EQ(21u, size);
    EXPECT_STREQ("lightgoldenrodyellow", narrow);

    // These two refusals leave size as it was, unlike the one above.
    size = 1;
    EXPECT_FALSE(CWebColorTable::FormatColor(RGB(1, 2, 3), buf, &size, FALSE));
    EXPECT_EQ(1u, size);
    size = 16;
    EXPECT_FALSE(CWebColorTable::FormatColor(RGB(1, 2, 3), (wchar_t*)NULL, &size, FALSE));
    EXPECT_EQ(16u, size);
}

TEST(WebColorTableTest, HexToByteReadsOneOrTwoDigits)
{
    // One bad digit makes the whole result 0, and so does a text of one character, even when one
    // digit is asked for.
    const struct
    {
        const char* text;
        int digits;
        BYTE value;
    } cases[] = {
        { "ff", 2, 0xFF }, { "A0", 2, 0xA0 }, { "7fz", 2, 0x7F }, { "g0", 2, 0 }, { "0g", 2, 0 },
        { "b7", 1, 0x0B }, { "b", 1, 0 },     { "b", 2, 0 },      { "", 2, 0 },   { "ab", 3, 0 },
        { "ab", 0, 0 },    { NULL, 2, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, CWebColorTable::HexToByte(c.text, c.digits)) << (c.text ? c.text : "(null)");
}
