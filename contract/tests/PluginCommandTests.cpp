// Command texts and the IOleCommandTarget return-code ladders.
#include <gtest/gtest.h>
#include "PluginCommand.h"

namespace {

// The rows place the comma in the middle, first, last, alone, doubled and nowhere. "open" and
// "open," differ in two ways: without a comma the word becomes the argument and the result is
// false.
TEST(SplitPluginCommand, SplitsAtTheFirstCommaOnly)
{
    struct Case { LPCWSTR text; bool comma; LPCWSTR verb; LPCWSTR argument; };
    const Case cases[] = {
        { L"open,http://example.test/a?b=1,2,3", true, L"open", L"http://example.test/a?b=1,2,3" },
        { L"register,http://example.test/feed", true, L"register", L"http://example.test/feed" },
        { L"open,", true, L"open", L"" },
        { L",argument", true, L"", L"argument" },
        { L",", true, L"", L"" },
        { L"open", false, L"", L"open" },
        { L"", false, L"", L"" },
        { L"a,,b", true, L"a", L",b" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(std::wstring(c.text)));
        // Old contents in both outputs show that even an empty part is really assigned.
        std::wstring verb = L"stale", argument = L"stale";
        EXPECT_EQ(c.comma, SplitPluginCommand(c.text, verb, argument));
        // The expected pointer is compared with a std::wstring, so this compares characters and
        // not addresses.
        EXPECT_EQ(c.verb, verb);
        EXPECT_EQ(c.argument, argument);
    }
}

// Null gives the same result as an empty text: false and two empty parts.
TEST(SplitPluginCommand, NullTextGivesEmptyParts)
{
    std::wstring verb = L"stale", argument = L"stale";
    EXPECT_FALSE(SplitPluginCommand(nullptr, verb, argument));
    EXPECT_TRUE(verb.empty());
    EXPECT_TRUE(argument.empty());
}

// A group that neither the plugins nor the frame serve.
const GUID kOtherGroup = { 0x12345678, 0x1234, 0x1234, { 1, 2, 3, 4, 5, 6, 7, 8 } };

TEST(QueryCommandOneStatus, EnablesOnlyCommandOneOfTheServedGroup)
{
    // The starting flags matter: 0xFFFF must drop to 0 for commands 2 and 0, and the latched flag
    // must disappear from the second command 1. The repeated command shows that each entry is
    // answered by itself.
    OLECMD commands[] = { { 2, 0xFFFF }, { 1, 0 }, { 0, 0xFFFF }, { 1, OLECMDF_LATCHED } };
    EXPECT_EQ(S_OK, QueryCommandOneStatus(CGID_CorvanaPlugin, &CGID_CorvanaPlugin, 4, commands));
    EXPECT_EQ(0u, commands[0].cmdf);
    EXPECT_EQ(static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED), commands[1].cmdf);
    EXPECT_EQ(0u, commands[2].cmdf);
    EXPECT_EQ(static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED), commands[3].cmdf);

    // The same ladder serves the frame's group.
    OLECMD one = { 1, 0 };
    // The served group is a parameter, so the frame's group succeeds here, while the next test has
    // it refused when the plugin group is served.
    EXPECT_EQ(S_OK, QueryCommandOneStatus(CGID_CorvanaTabFrame, &CGID_CorvanaTabFrame, 1, &one));
    EXPECT_EQ(static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED), one.cmdf);
}

// The group is checked before the array, so a refused call must leave the caller's flags as they
// were.
TEST(QueryCommandOneStatus, RejectsMissingOrForeignGroupWithoutTouchingCommands)
{
    struct Case { const GUID* group; HRESULT expected; };
    const Case cases[] = {
        { nullptr, E_POINTER },
        { &kOtherGroup, OLECMDERR_E_UNKNOWNGROUP },
        { &CGID_CorvanaTabFrame, OLECMDERR_E_UNKNOWNGROUP },
        { &GUID_NULL, OLECMDERR_E_UNKNOWNGROUP },
    };
    for (const Case& c : cases)
    {
        // 0xABCD is a marker that neither answer, 0 or supported and enabled, could produce.
        OLECMD command = { 1, 0xABCD };
        EXPECT_EQ(c.expected, QueryCommandOneStatus(CGID_CorvanaPlugin, c.group, 1, &command));
        EXPECT_EQ(0xABCDu, command.cmdf);
    }
    // A null array is an error only when there are commands to answer: count 1 fails, count 0
    // succeeds with nothing to do.
    EXPECT_EQ(E_POINTER, QueryCommandOneStatus(CGID_CorvanaPlugin, &CGID_CorvanaPlugin, 1, nullptr));
    EXPECT_EQ(S_OK, QueryCommandOneStatus(CGID_CorvanaPlugin, &CGID_CorvanaPlugin, 0, nullptr));
}

// Several rows break more than one rule at once, and the expected code names the check that must
// come first. The order is group, command, help, argument.
TEST(CheckPluginCommandExec, LadderTakesTheFirstFailingRung)
{
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"open,http://example.test/");
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_I4;
    V_I4(&number) = 1;
    // VariantInit leaves this at VT_EMPTY: an argument that is present but holds no text. It must
    // be refused just like a null pointer.
    VARIANT empty;
    VariantInit(&empty);

    const DWORD dflt = OLECMDEXECOPT_DODEFAULT, help = OLECMDEXECOPT_SHOWHELP;
    struct Case { const char* name; const GUID* group; DWORD id; DWORD option; const VARIANT* in; HRESULT expected; };
    // The first row has a null group, command 2, the help option and no argument, and must still
    // give E_POINTER. The last row shows that of the options only help is refused; prompting the
    // user passes.
    const Case cases[] = {
        { "null group beats everything", nullptr, 2, help, nullptr, E_POINTER },
        { "foreign group", &kOtherGroup, 1, dflt, &text, OLECMDERR_E_UNKNOWNGROUP },
        { "foreign group beats bad id", &kOtherGroup, 7, help, nullptr, OLECMDERR_E_UNKNOWNGROUP },
        { "command not 1", &CGID_CorvanaPlugin, 2, dflt, &text, OLECMDERR_E_NOTSUPPORTED },
        { "command 0", &CGID_CorvanaPlugin, 0, dflt, &text, OLECMDERR_E_NOTSUPPORTED },
        { "bad id beats help", &CGID_CorvanaPlugin, 2, help, nullptr, OLECMDERR_E_NOTSUPPORTED },
        { "help", &CGID_CorvanaPlugin, 1, help, &text, OLECMDERR_E_NOHELP },
        { "help beats missing argument", &CGID_CorvanaPlugin, 1, help, nullptr, OLECMDERR_E_NOHELP },
        { "missing argument", &CGID_CorvanaPlugin, 1, dflt, nullptr, OLECMDERR_E_CANCELED },
        { "empty argument", &CGID_CorvanaPlugin, 1, dflt, &empty, OLECMDERR_E_CANCELED },
        { "number argument", &CGID_CorvanaPlugin, 1, dflt, &number, OLECMDERR_E_CANCELED },
        { "text", &CGID_CorvanaPlugin, 1, dflt, &text, S_OK },
        { "text, prompt option", &CGID_CorvanaPlugin, 1, OLECMDEXECOPT_PROMPTUSER, &text, S_OK },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An old pointer here shows that refused calls set the output to null.
        LPCWSTR out = L"stale";
        EXPECT_EQ(c.expected, CheckPluginCommandExec(c.group, c.id, c.option, c.in, &out));
        if (c.expected == S_OK)
            EXPECT_STREQ(L"open,http://example.test/", out);
        else
            EXPECT_EQ(nullptr, out);
    }
    // Freed only after the loop, because a successful call returns a pointer into this BSTR. The
    // other two VARIANTs own no memory.
    VariantClear(&text);
}

// By COM convention a null BSTR is a string of length 0, so the type check passes and the command
// runs with an empty text.
TEST(CheckPluginCommandExec, NullBstrIsAnEmptyCommand)
{
    VARIANT in;
    VariantInit(&in);
    V_VT(&in) = VT_BSTR;
    V_BSTR(&in) = nullptr;
    LPCWSTR out = nullptr;
    ASSERT_EQ(S_OK, CheckPluginCommandExec(&CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, &in, &out));
    // Stops the test before the string comparison if the output is null.
    ASSERT_NE(nullptr, out);
    EXPECT_STREQ(L"", out);
}

// Repeats the four refusals and the success for the frame's group. The plugin's own group is
// foreign here, so serving one group does not let the other in.
TEST(CheckCommandOneExec, ServesTheFrameGroupWithTheSameRungs)
{
    EXPECT_EQ(S_OK, CheckCommandOneExec(CGID_CorvanaTabFrame, &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT));
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP,
              CheckCommandOneExec(CGID_CorvanaTabFrame, &CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT));
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED,
              CheckCommandOneExec(CGID_CorvanaTabFrame, &CGID_CorvanaTabFrame, 3, OLECMDEXECOPT_DODEFAULT));
    EXPECT_EQ(OLECMDERR_E_NOHELP,
              CheckCommandOneExec(CGID_CorvanaTabFrame, &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_SHOWHELP));
    EXPECT_EQ(E_POINTER, CheckCommandOneExec(CGID_CorvanaTabFrame, nullptr, 1, OLECMDEXECOPT_DODEFAULT));
}


} // namespace
