// The identifiers of the contract, as every module holds them.
#include <gtest/gtest.h>
#include "CorvanaContract.h"

namespace {

// Separately built modules find each other by these values, so they are compared with spelled-out
// text. The two CGID rows repeat the values of the interfaces they are defined from.
TEST(ContractIdentifiers, HaveTheirFixedValues)
{
    // The reference points at the linked constant itself, not at a copy.
    struct Case { const char* name; const GUID& actual; const wchar_t* expected; };
    const Case cases[] = {
        { "IID_ICorvanaPlugin", IID_ICorvanaPlugin, L"{40C083F1-28D2-429F-A1E4-FFACB59F1358}" },
        { "CGID_CorvanaPlugin", CGID_CorvanaPlugin, L"{40C083F1-28D2-429F-A1E4-FFACB59F1358}" },
        { "IID_ICorvanaTabFrame", IID_ICorvanaTabFrame, L"{E55AE44C-A86F-4A63-B407-9FE1148388B8}" },
        { "CGID_CorvanaTabFrame", CGID_CorvanaTabFrame, L"{E55AE44C-A86F-4A63-B407-9FE1148388B8}" },
        { "IID_ICorvanaPluginNotifyMenu", IID_ICorvanaPluginNotifyMenu, L"{3F2D63C4-69F7-41FA-BDB8-F445DC23496B}" },
        { "IID_ICorvanaMainFrame", IID_ICorvanaMainFrame, L"{1163A83D-D68C-4FEC-8CC4-902FBB2A036F}" },
        { "DIID_DCorvanaEvents", DIID_DCorvanaEvents, L"{4FCD1274-511D-436C-B443-AAC34B36E403}" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUID expected;
        // The function takes a non-const string, hence the cast. A malformed expected text stops
        // the test before an unset GUID is compared.
        ASSERT_EQ(S_OK, IIDFromString(const_cast<LPOLESTR>(c.expected), &expected));
        EXPECT_TRUE(IsEqualGUID(expected, c.actual));
    }
}

} // namespace
