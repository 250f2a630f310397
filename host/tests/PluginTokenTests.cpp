/*
 * Checks how a "/plugin:{CLSID}:text" token is split into the plugin's CLSID and its command text.
 * Each row of the table gives a token, whether it must be accepted and the text it must yield, and
 * the test runs the parser once per row. The accepted rows spell the same CLSID, in upper or lower
 * case, so one constant serves for the comparison. For a rejected token the outputs are not looked
 * at.
 */
#include <gtest/gtest.h>

#include "CorvanaModule.h"

namespace {

const CLSID kClsid = { 0x6A1C7E20, 0x3F11, 0x4C2B, { 0x9D, 0x35, 0x0A, 0x7E, 0x51, 0xC0, 0xF0, 0x01 } };

struct TokenCase {
    const wchar_t* token;
    bool accepted;
    const wchar_t* text;
};

class PluginToken : public testing::TestWithParam<TokenCase> {};

TEST_P(PluginToken, GivesClsidAndCommandText)
{
    const TokenCase& c = GetParam();
    CLSID clsid = GUID_NULL;
    CString text;
    const BOOL ok = CCorvanaModule::ParsePluginToken(CString(c.token), &clsid, &text);
    // Fatal, so that the outputs are not compared when the verdict itself is wrong.
    ASSERT_EQ(c.accepted, ok != FALSE) << c.token;
    if (c.accepted) {
        EXPECT_TRUE(IsEqualGUID(kClsid, clsid)) << c.token;
        EXPECT_EQ(std::wstring(c.text), std::wstring(text)) << c.token;
    }
}

// The second colon decides about acceptance, not the text: "}:" with nothing after it gives an
// empty text, while a token that ends at "}" is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginToken,
    testing::Values(
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:open,http://a.example/", true,
                   L"open,http://a.example/" },
        TokenCase{ L"/PLUGIN:{6a1c7e20-3f11-4c2b-9d35-0a7e51c0f001}:register,x", true, L"register,x" },
        // Quotes around the text go, quotes inside it stay; colons after the first one belong to it.
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:\"open,a \"b\" c\"", true, L"open,a \"b\" c" },
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:open,http://h:80/p", true,
                   L"open,http://h:80/p" },
        // Only one quote goes from each end: a text that ends in a quoted word keeps that quote.
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:\"\"a\"\"", true, L"\"a\"" },
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:\"say \"hi\"\"", true, L"say \"hi\"" },
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:\"open,x", true, L"open,x" },
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:\"", true, L"" },
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:", true, L"" },
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}", false, L"" },
        TokenCase{ L"/plugin:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001open,x", false, L"" },
        TokenCase{ L"/plugin:{not-a-clsid}:open,x", false, L"" },
        TokenCase{ L"/plugins:{6A1C7E20-3F11-4C2B-9D35-0A7E51C0F001}:open,x", false, L"" },
        TokenCase{ L"/plugin:", false, L"" }));

} // namespace
