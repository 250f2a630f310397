// Registry scripts: registration writes what the script says, unregistration puts the
// registry back, and a bad script changes nothing.
#include <atlbase.h>
#include <atlcom.h>
#include <gtest/gtest.h>
#include "ComTestResources.h"
#include "RegistrySnapshot.h"

namespace
{

// Each test writes a registry script as text, runs it through CRegObject or the module, and judges
// the outcome with the snapshot helpers, which read the registry on their own. The fixture keeps a
// scratch key under HKEY_CURRENT_USER with one subkey that is there beforehand, so a test can tell
// what a script adds from what it must leave alone. Wrap places a script body inside that scratch
// key and Path names the same place for the checks. Round trips compare a snapshot from before
// registration with one taken after unregistering the same text. The resource and per-user tests
// write outside the scratch key.
const wchar_t kScratch[] = L"Software\\PlatformRegTest";

class RegScriptTest : public testing::Test
{
protected:
    // Creating Existing also creates the scratch key above it, so the snapshot a test takes first
    // is never empty: it holds the scratch key, Existing and its value keep.
    void SetUp() override
    {
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, L"Software\\PlatformRegTest\\Existing"));
        ASSERT_EQ(ERROR_SUCCESS, key.SetStringValue(L"keep", L"yes"));
    }
    void TearDown() override
    {
        CRegKey key;
        // The parent is opened, not the scratch key, because RecurseDeleteKey deletes a named
        // subkey of the open key. This runs after a failed ASSERT too, so one broken test leaves
        // no scratch keys for the next.
        if (key.Open(HKEY_CURRENT_USER, L"Software", KEY_READ | KEY_WRITE) == ERROR_SUCCESS)
            key.RecurseDeleteKey(L"PlatformRegTest");
    }
    static std::wstring Path(const wchar_t* sub) { return std::wstring(kScratch) + L"\\" + sub; }
    // NoRemove on both outer keys keeps unregistration from deleting Software or the scratch key
    // itself. A body of "Alpha = s 'one'" therefore creates exactly the key that Path(L"Alpha")
    // names, and only the body's own keys are up for removal.
    static std::wstring Wrap(const std::wstring& body)
    {
        return L"HKCU\r\n{\r\n NoRemove Software\r\n {\r\n  NoRemove PlatformRegTest\r\n  {\r\n" + body +
               L"\r\n  }\r\n }\r\n}\r\n";
    }
};

// One script body with something to look for after registration. A null value limits the check to
// the key's existence, for rows whose result is not a single string.
struct SymmetricCase
{
    const char* name;
    const wchar_t* body;
    const wchar_t* key;    // a key the registration must create
    const wchar_t* value;  // a string value of that key ("" = default value) ...
    const wchar_t* data;   // ... and its data
};

TEST_F(RegScriptTest, UnregisterRestoresTheRegistryThatRegisterChanged)
{
    // A quote inside a quoted text is doubled, so 'it''s' is stored as it's. The C++ literal
    // 'a\\0b' reaches the script as a\0b, where \0 separates the strings of a multi-string.
    const SymmetricCase cases[] = {
        {"nested keys and values", L"Alpha = s 'one' { val Num = d '7' Beta { val Str = s 'two' } }",
         L"Alpha\\Beta", L"Str", L"two"},
        {"default value", L"Alpha = s 'one'", L"Alpha", L"", L"one"},
        {"quoted names and quote escapes", L"'Key With Space' { val 'Value Name' = s 'it''s' }",
         L"Key With Space", L"Value Name", L"it's"},
        {"braced key name", L"{4AA0A11E-6B24-4B4B-8F7A-E1521BE1DE01} = s 'guid'",
         L"{4AA0A11E-6B24-4B4B-8F7A-E1521BE1DE01}", L"", L"guid"},
        {"value added to a kept key", L"NoRemove Existing { val Added = s 'x' }", L"Existing", L"Added", L"x"},
        {"binary and multi-string", L"Gamma { val Bin = b '0A0B' val Multi = m 'a\\0b' }", L"Gamma", nullptr, nullptr},
        {"force-removed new key", L"ForceRemove Delta = s 'd' { Sub }", L"Delta\\Sub", nullptr, nullptr},
    };
    for (const SymmetricCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> before = RegistrySnapshot(HKEY_CURRENT_USER, kScratch);
        CRegObject ro;
        std::wstring script = Wrap(c.body);
        ASSERT_EQ(S_OK, ro.StringRegister(script.c_str()));
        EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, Path(c.key)));
        if (c.value)
        {
            // The table writes the default value as "", which is passed on as null; other names go
            // through unchanged.
            EXPECT_EQ(c.data, RegistryString(HKEY_CURRENT_USER, Path(c.key), *c.value ? c.value : nullptr));
        }
        // Without this check a registration that wrote nothing would pass, since the final
        // comparison would then hold trivially.
        EXPECT_NE(before, RegistrySnapshot(HKEY_CURRENT_USER, kScratch));
        ASSERT_EQ(S_OK, ro.StringUnregister(script.c_str()));
        EXPECT_EQ(before, RegistrySnapshot(HKEY_CURRENT_USER, kScratch));
    }
}

TEST_F(RegScriptTest, ValueTypesAreStoredAsDeclared)
{
    CRegObject ro;
    // The same DWORD type takes decimal and 0x-prefixed text: '42' is read back as 42 and '0x10'
    // as 16. Hex digits may be of either case.
    std::wstring script = Wrap(L"Types { val Dec = d '42' val Hex = d '0x10' val Bin = b '0aFF' val Multi = m 'a\\0bc' }");
    ASSERT_EQ(S_OK, ro.StringRegister(script.c_str()));
    CRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, Path(L"Types").c_str(), KEY_READ));
    DWORD dw = 0;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryDWORDValue(L"Dec", dw));
    EXPECT_EQ(42u, dw);
    EXPECT_EQ(ERROR_SUCCESS, key.QueryDWORDValue(L"Hex", dw));
    EXPECT_EQ(16u, dw);
    BYTE bin[8] = {};
    // On input cb is the buffer's capacity, on output the stored size: '0aFF' is four digits,
    // hence two bytes.
    ULONG cb = sizeof(bin);
    EXPECT_EQ(ERROR_SUCCESS, key.QueryBinaryValue(L"Bin", bin, &cb));
    ASSERT_EQ(2u, cb);
    EXPECT_EQ(0x0a, bin[0]);
    EXPECT_EQ(0xff, bin[1]);
    wchar_t multi[16] = {};
    ULONG cch = 16;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryMultiStringValue(L"Multi", multi, &cch));
    // The characters lie as a, 0, b, c, 0, 0. The second string starts at index 2, and index 5 is
    // the extra terminator that ends the list.
    EXPECT_STREQ(L"a", multi);
    EXPECT_STREQ(L"bc", multi + 2);
    EXPECT_EQ(L'\0', multi[5]);
}

// ForceRemove works in both directions: registration drops an existing Gamma with its subkeys
// before creating it anew, and unregistration deletes it whatever it contains by then. The old
// content does not come back.
TEST_F(RegScriptTest, ForceRemoveReplacesAnExistingKeyAndRemovesItWhole)
{
    CRegKey old;
    ASSERT_EQ(ERROR_SUCCESS, old.Create(HKEY_CURRENT_USER, Path(L"Gamma\\Old").c_str()));
    old.Close();
    CRegObject ro;
    std::wstring script = Wrap(L"ForceRemove Gamma = s 'new' { Fresh }");
    ASSERT_EQ(S_OK, ro.StringRegister(script.c_str()));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Gamma\\Old")));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Gamma\\Fresh")));
    // Something else adds below it; unregistration still takes the whole key.
    CRegKey later;
    ASSERT_EQ(ERROR_SUCCESS, later.Create(HKEY_CURRENT_USER, Path(L"Gamma\\Later").c_str()));
    later.Close();
    ASSERT_EQ(S_OK, ro.StringUnregister(script.c_str()));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Gamma")));
    // The recursive deletion stays within Gamma; its sibling is untouched.
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Existing")));
}

// The counterpart of the ForceRemove test: for a plain key, unregistration takes away the script's
// own value but leaves the key while a subkey the script does not mention remains.
TEST_F(RegScriptTest, UnregisterKeepsAKeyThatStillHasForeignSubkeys)
{
    CRegObject ro;
    std::wstring script = Wrap(L"Shared { val Mine = s 'y' }");
    ASSERT_EQ(S_OK, ro.StringRegister(script.c_str()));
    CRegKey foreign;
    ASSERT_EQ(ERROR_SUCCESS, foreign.Create(HKEY_CURRENT_USER, Path(L"Shared\\Foreign").c_str()));
    foreign.Close();
    ASSERT_EQ(S_OK, ro.StringUnregister(script.c_str()));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Shared\\Foreign")));
    // "<no value>" rather than "<no key>" shows that Shared itself could still be opened.
    EXPECT_EQ(L"<no value>", RegistryString(HKEY_CURRENT_USER, Path(L"Shared"), L"Mine"));
}

// Delete acts at registration only. Unregistering succeeds although the key is already gone, and
// does not recreate it, so this is a script without a round trip.
TEST_F(RegScriptTest, DeleteRemovesTheKeyOnRegistrationAndLeavesItGone)
{
    CRegObject ro;
    std::wstring script = Wrap(L"Delete Existing");
    ASSERT_EQ(S_OK, ro.StringRegister(script.c_str()));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Existing")));
    ASSERT_EQ(S_OK, ro.StringUnregister(script.c_str()));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Existing")));
}

TEST_F(RegScriptTest, ABadScriptFailsAndChangesNothing)
{
    struct BadCase
    {
        const char* name;
        std::wstring script;
    };
    // Each script begins with a valid key, so a partial run would show.
    const std::wstring good = L"Applied = s 'x'\r\n";
    // The first row spells out its outer keys because Wrap would supply the closing braces. The
    // rows for the unknown root and the stray brace put the error after a complete, valid block,
    // so even a finished block must not have been applied.
    const BadCase cases[] = {
        {"missing closing brace", L"HKCU { NoRemove Software { NoRemove PlatformRegTest { " + good + L"Open { }"},
        {"unknown root", Wrap(good) + L"HKXX { Key }"},
        {"unterminated string", Wrap(good + L"Key = s 'open")},
        {"val without equals", Wrap(good + L"Key { val Name s 'x' }")},
        {"unknown value type", Wrap(good + L"Key = x 'x'")},
        {"DWORD that is not a number", Wrap(good + L"Key { val N = d 'abc' }")},
        {"odd number of hex digits", Wrap(good + L"Key { val B = b 'abc' }")},
        {"unknown replacement", Wrap(good + L"Key = s '%NOSUCH%'")},
        {"key name with a backslash", Wrap(good + L"'A\\B'")},
        {"stray closing brace", Wrap(good) + L"}"},
    };
    // One snapshot serves all rows, since none may change anything; a row that did would make the
    // rows after it fail as well.
    std::vector<std::wstring> before = RegistrySnapshot(HKEY_CURRENT_USER, kScratch);
    for (const BadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRegObject ro;
        EXPECT_TRUE(FAILED(ro.StringRegister(c.script.c_str())));
        // Unregistration has to refuse the same text too, or it could delete keys on the strength
        // of half a script.
        EXPECT_TRUE(FAILED(ro.StringUnregister(c.script.c_str())));
        EXPECT_EQ(before, RegistrySnapshot(HKEY_CURRENT_USER, kScratch));
    }
}

// Replacement text is inserted as data: its quotes and braces neither end the quoted value nor
// open a key. A doubled percent sign gives one, so '%NAME% 100%%' ends in "twice 100%".
TEST_F(RegScriptTest, ReplacementsAreLiteralTextInsideValues)
{
    CRegObject ro;
    ro.AddReplacement(L"Name", L"it's {odd} 'quoted'");
    ro.AddReplacement(L"KEY", L"Replaced Key");
    ro.AddReplacement(L"name", L"it's {odd} 'quoted' twice");  // same name, any case: replaces
    std::wstring script = Wrap(L"'%KEY%' = s '%NAME% 100%%'");
    ASSERT_EQ(S_OK, ro.StringRegister(script.c_str()));
    EXPECT_EQ(L"it's {odd} 'quoted' twice 100%", RegistryString(HKEY_CURRENT_USER, Path(L"Replaced Key"), nullptr));
    // The same object is used again because the key's name comes from a replacement; without it
    // the script could not find the key to remove.
    ASSERT_EQ(S_OK, ro.StringUnregister(script.c_str()));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, Path(L"Replaced Key")));
}

TEST_F(RegScriptTest, ModuleScriptFromResourceGetsModuleAndMapReplacements)
{
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(NULL, module, MAX_PATH);
    // The pair of nulls ends the map. The same map goes to both calls, so that both expand the
    // script alike.
    _ATL_REGMAP_ENTRY map[] = {{L"NAME", L"the tests"}, {NULL, NULL}};
    const wchar_t* key = L"Software\\PlatformScriptTest";
    std::vector<std::wstring> before = RegistrySnapshot(HKEY_CURRENT_USER, key);
    ASSERT_EQ(S_OK, _pAtlModule->UpdateRegistryFromResource(IDR_PLATFORMTEST_SCRIPT, TRUE, map));
    EXPECT_EQ(L"Script for the tests", RegistryString(HKEY_CURRENT_USER, key, nullptr));
    EXPECT_EQ(module, RegistryString(HKEY_CURRENT_USER, key, L"Raw"));
    std::wstring path = RegistryString(HKEY_CURRENT_USER, key, L"Path");
    // Raw holds the module's path as it is, while Path is in quotation marks if the path contains
    // a space and bare otherwise. The expectation is computed because the test program may lie in
    // either kind of folder.
    std::wstring expected = wcschr(module, L' ') ? L"\"" + std::wstring(module) + L"\"" : std::wstring(module);
    EXPECT_EQ(expected, path);
    CRegKey k;
    ASSERT_EQ(ERROR_SUCCESS, k.Open(HKEY_CURRENT_USER, key, KEY_READ));
    DWORD count = 0;
    EXPECT_EQ(ERROR_SUCCESS, k.QueryDWORDValue(L"Count", count));
    EXPECT_EQ(42u, count);
    // Closed before unregistration so that the test holds no handle on a key about to be deleted.
    k.Close();
    EXPECT_EQ(L"it's 100% done", RegistryString(HKEY_CURRENT_USER, std::wstring(key) + L"\\Nested", L"Quote"));

    ASSERT_EQ(S_OK, _pAtlModule->UpdateRegistryFromResource(IDR_PLATFORMTEST_SCRIPT, FALSE, map));
    EXPECT_EQ(before, RegistrySnapshot(HKEY_CURRENT_USER, key));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, L"Software"));
}

TEST_F(RegScriptTest, MissingScriptResourceFails)
{
    EXPECT_TRUE(FAILED(_pAtlModule->UpdateRegistryFromResource(9999, TRUE)));
}

TEST_F(RegScriptTest, PerUserRegistrationWritesClassesRootEntriesForTheUser)
{
    const wchar_t* script = L"HKCR { PlatformPerUserTest = s 'mine' }";
    AtlSetPerUserRegistration(true);
    CRegObject ro;
    HRESULT hr = ro.StringRegister(script);
    // The switch is reset before the result is asserted: a failing ASSERT leaves the test at once,
    // and the per-user mode would stay on for the tests that follow.
    AtlSetPerUserRegistration(false);
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(L"mine", RegistryString(HKEY_CURRENT_USER, L"Software\\Classes\\PlatformPerUserTest", nullptr));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\PlatformPerUserTest"));
    // Unregistration needs the mode as well, so that HKCR again means the user's Software\Classes,
    // where the key was written.
    AtlSetPerUserRegistration(true);
    hr = ro.StringUnregister(script);
    AtlSetPerUserRegistration(false);
    ASSERT_EQ(S_OK, hr);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\PlatformPerUserTest"));
}

} // namespace
