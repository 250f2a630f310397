/*
 * Checks a decoder that turns HTML character references in wide text into single UTF-16 characters
 * and leaves what it does not know as it stands. A table drives the form that writes into a
 * separate string, and a second test cuts one text at each position to see how an incomplete
 * reference is treated. The last two tests cover null and empty input, decoding in place, and the
 * lookup of one reference at the start of a text.
 */
#include <gtest/gtest.h>

#include <string>

#include "HtmlEntity.h"

using tolmarch::CHtmlEntity;

namespace {

std::wstring Decode(const std::wstring& in)
{
    CString out;
    // An ASSERT macro cannot stand in a function that returns a value, so a refused decode is
    // recorded here and the comparison in the caller still runs.
    EXPECT_TRUE(CHtmlEntity::Decode(in.c_str(), out));
    return std::wstring(out.GetString());
}

} // namespace

TEST(HtmlEntityTest, DecodesReferencesAndLeavesTheRest)
{
    // A number is cut to 16 bits: -9999 becomes 65536 - 9999 = 55537, which is 0xD8F1. That
    // expected literal is split before the "A", which would otherwise be read as one more hex
    // digit of the escape.
    const struct
    {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        { L"AT&amp;T", L"AT&T" },
        { L"&lt;b&gt;", L"<b>" },
        { L"&#65;&#x42;&#x6a;", L"ABj" },
        { L"&#x6A;&#x00e9;", L"j\x00e9" },
        { L"&#12354;&#x3042;", L"\x3042\x3042" },
        { L"&AMP; &foo; &euro;", L"&AMP; &foo; &euro;" },
        { L"&brkbar;&die;&hibar;", L"\x00A6\x00A8\x00AF" },
        { L"&brvbar;&uml;&macr;", L"\x00A6\x00A8\x00AF" },
        { L"&mdash;&OElig;&oelig;", L"\x2014\x0152\x0153" },
        { L"&Dagger;&dagger;", L"\x2021\x2020" },
        { L"&nbsp;&yuml;&thetasym;&hearts;&rsaquo;", L"\x00A0\x00FF\x03D1\x2665\x203A" },
        { L"a & b", L"a & b" },
        { L"&amp &lt;", L"&amp &lt;" },
        { L"&#X41;", L"&#X41;" },
        { L"&#65536;", L"&#65536;" },
        { L"&#123456;", L"&#123456;" },
        { L"&#0;&#x0;&#;&#x;", L"&#0;&#x0;&#;&#x;" },
        { L"&#65535;", L"\xFFFF" },
        // Above 0xFFFF: no 16-bit character, so the text stays.
        { L"&#99999;&#70000;", L"&#99999;&#70000;" },
        { L"&#x1F600;", L"&#x1F600;" },
        { L"&#xZ1;", L"\x0001" },
        // Signed values are cut to 16 bits; one that comes to 0 stays undecoded.
        { L"&#-1;&#-2;", L"\xFFFF\xFFFE" },
        { L"&#-9999;&#+65;", L"\xD8F1" L"A" },
        { L"&#-0;&#-;", L"&#-0;&#-;" },
        { L"&longername;", L"&longername;" },
        { L";&;&&amp;", L";&;&&amp;" },
        { L"", L"" },
        { L"no references", L"no references" },
        { L"trailing &", L"trailing &" },
        { L"&amp;", L"&" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(c.out), Decode(c.in)) << testing::PrintToString(std::wstring(c.in));
}

TEST(HtmlEntityTest, TextCutOffAtAnyPointIsSafe)
{
    const std::wstring full = L"x&amp;y&#x42;z&#9731;&hearts;";
    // The end is included, so the run goes from the empty text to the full one.
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::wstring cut = full.substr(0, n);
        const std::wstring out = Decode(cut);
        EXPECT_LE(out.size(), cut.size()) << n;
    }
    EXPECT_EQ(L"x&y", Decode(L"x&amp;y"));
    EXPECT_EQ(L"x&y&#x4", Decode(L"x&amp;y&#x4"));
}

TEST(HtmlEntityTest, NullAndInPlaceForms)
{
    // Starts with old text to show that a refused decode also empties the output.
    CString out = L"old";
    EXPECT_FALSE(CHtmlEntity::Decode(NULL, out));
    EXPECT_TRUE(out.IsEmpty());

    CString text = L"&quot;q&quot; &copy;";
    EXPECT_TRUE(CHtmlEntity::Decode(text));
    EXPECT_STREQ(L"\"q\" \x00A9", text.GetString());

    CString empty;
    EXPECT_TRUE(CHtmlEntity::Decode(empty));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(HtmlEntityTest, LookupHonoursTheGivenLength)
{
    EXPECT_EQ(L'&', CHtmlEntity::Lookup(L"&amp;rest", 5));
    EXPECT_EQ(L'&', CHtmlEntity::Lookup(L"&amp;rest"));
    EXPECT_EQ(0, CHtmlEntity::Lookup(L"&amp;rest", 4));   // the ";" lies beyond
    EXPECT_EQ(0, CHtmlEntity::Lookup(L"amp;"));
    EXPECT_EQ(0, CHtmlEntity::Lookup(NULL));
    EXPECT_EQ(0, CHtmlEntity::Lookup(L"&"));
}
