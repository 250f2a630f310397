/*
 * Checks how CCmdLine cuts a command line into tokens and how it looks one up. A table of lines
 * and expected tokens drives one parameterised test; a second test covers the search with its
 * start index and its treatment of case.
 */
#include <gtest/gtest.h>

#include "CmdLine.h"

namespace {

struct TokenCase {
    const wchar_t* commandLine;
    std::vector<std::wstring> tokens;
};

class CmdLineTokens : public testing::TestWithParam<TokenCase> {};

TEST_P(CmdLineTokens, SplitsAsTheShellExpects)
{
    const TokenCase& c = GetParam();
    CCmdLine cmd(c.commandLine);
    ASSERT_EQ(static_cast<int>(c.tokens.size()), cmd.GetCount()) << c.commandLine;
    for (size_t i = 0; i < c.tokens.size(); ++i)
        EXPECT_EQ(c.tokens[i], std::wstring(cmd.GetAt(static_cast<int>(i)))) << c.commandLine << " token " << i;
    // The index just past the end must give an empty string; for the empty command line that is
    // GetAt(0).
    EXPECT_TRUE(cmd.GetAt(cmd.GetCount()).IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CmdLineTokens,
    testing::Values(
        TokenCase{ L"Corvana.exe", { L"Corvana.exe" } },
        TokenCase{ L"\"C:\\Program Files\\Corvana\\Corvana.exe\" /background",
                   { L"C:\\Program Files\\Corvana\\Corvana.exe", L"/background" } },
        // Quotes inside a token keep its spaces and stay; only quotes around a whole token go.
        TokenCase{ L"x /plugin:{1}:\"open,http://a/b c\"", { L"x", L"/plugin:{1}:\"open,http://a/b c\"" } },
        TokenCase{ L"x \"a \"\"b\" c", { L"x", L"a \"\"b", L"c" } },
        TokenCase{ L"x  /a   /b ", { L"x", L"/a", L"/b" } },
        TokenCase{ L"x \"\"", { L"x", L"" } },
        TokenCase{ L"", {} }));

TEST(CmdLine, FindComparesWholeTokensFromTheStartIndex)
{
    CCmdLine cmd(L"prog /Shutdown /background /shutdown");
    EXPECT_EQ(1, cmd.Find(L"/shutdown"));
    EXPECT_EQ(3, cmd.Find(L"/shutdown", 2));
    // With false as third argument case counts, so "/Shutdown" at index 1 is passed over, although
    // the first search above accepts it.
    EXPECT_EQ(3, cmd.Find(L"/shutdown", 0, false));
    EXPECT_EQ(-1, cmd.Find(L"/shut"));
    EXPECT_EQ(-1, cmd.Find(L"/background", 3));
}

} // namespace
