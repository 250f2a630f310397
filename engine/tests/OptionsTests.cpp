// The shell's options kept by the engine.
#include "EngineTestSupport.h"

namespace enginetest {
namespace {

class OptionsTest : public EngineTest
{
protected:
    // Works before Initialize as well, which several tests below rely on.
    CComPtr<EngineOptions> Options(EngineApi* engine)
    {
        CComPtr<EngineOptions> options;
        EXPECT_EQ(S_OK, engine->GetOptions(&options));
        return options;
    }
    bool Modified(EngineOptions* options)
    {
        // Starts from a value that is neither VARIANT_TRUE nor VARIANT_FALSE. Only an exact
        // VARIANT_TRUE (-1) counts as modified.
        VARIANT_BOOL modified = 2;
        EXPECT_EQ(S_OK, options->IsModified(&modified));
        return modified == VARIANT_TRUE;
    }
    // The tests save to this sub-key but hand Initialize just m_settingsKey, so the engine has to
    // find "Option" below it by itself.
    std::wstring OptionKey() const { return m_settingsKey + L"\\Option"; }
};

TEST_F(OptionsTest, OnlyRealChangesMarkTheOptionsModified)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
    CComPtr<EngineOptions> options = Options(engine);
    EXPECT_FALSE(Modified(options));

    // The flags and the hot key start at the opposite of the expected defaults, so a getter that
    // succeeds without writing its result is caught.
    VARIANT_BOOL autoCheck = VARIANT_FALSE, tray = VARIANT_TRUE;
    DWORD hotKey = 1;
    CComBSTR lang;
    ASSERT_EQ(S_OK, options->get_AutoVersionCheck(&autoCheck));
    ASSERT_EQ(S_OK, options->get_MinimizeToTray(&tray));
    ASSERT_EQ(S_OK, options->get_ShowMainHotKey(&hotKey));
    ASSERT_EQ(S_OK, options->get_LangFile(&lang));
    EXPECT_EQ(VARIANT_TRUE, autoCheck);
    EXPECT_EQ(VARIANT_FALSE, tray);
    EXPECT_EQ(0u, hotKey);
    EXPECT_EQ(0u, lang.Length());

    // Putting back what is there, as the option dialog does for every field on OK.
    ASSERT_EQ(S_OK, options->put_AutoVersionCheck(VARIANT_TRUE));
    ASSERT_EQ(S_OK, options->put_MinimizeToTray(VARIANT_FALSE));
    ASSERT_EQ(S_OK, options->put_ShowMainHotKey(0));
    ASSERT_EQ(S_OK, options->put_LangFile(CComBSTR(L"")));
    EXPECT_FALSE(Modified(options));

    // One value that differs from the current one sets the mark, and a successful Save clears it.
    ASSERT_EQ(S_OK, options->put_MinimizeToTray(VARIANT_TRUE));
    EXPECT_TRUE(Modified(options));
    ASSERT_EQ(S_OK, options->Save(CComBSTR(OptionKey().c_str())));
    EXPECT_FALSE(Modified(options));
    engine->Uninitialize();
}

// The first engine is never initialised, which shows that Save does not depend on it. The inner
// scope releases that engine and its options before the second one is created, so the values have
// to return through the registry.
TEST_F(OptionsTest, SavedOptionsComeBackInTheNextEngine)
{
    {
        CComPtr<EngineApi> engine = CreateEngine();
        CComPtr<EngineOptions> options = Options(engine);
        ASSERT_EQ(S_OK, options->put_AutoVersionCheck(VARIANT_FALSE));
        ASSERT_EQ(S_OK, options->put_MinimizeToTray(VARIANT_TRUE));
        // The key goes in the low word and the modifiers in the high word: 'C' is 0x43 and control
        // with alt is 2 | 4 = 6, giving 0x00060043.
        ASSERT_EQ(S_OK, options->put_ShowMainHotKey(MAKELONG('C', HOTKEYF_CONTROL | HOTKEYF_ALT)));
        ASSERT_EQ(S_OK, options->put_LangFile(CComBSTR(L"de-DE.dll")));
        ASSERT_EQ(S_OK, options->Save(CComBSTR(OptionKey().c_str())));
    }
    // The shell reads "LangFile" itself, as a string.
    EXPECT_EQ(L"de-DE.dll", ReadString(HKEY_CURRENT_USER, OptionKey(), L"LangFile"));

    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
    CComPtr<EngineOptions> options = Options(engine);
    // Again the opposite of what was saved, so untouched variables cannot pass.
    VARIANT_BOOL autoCheck = VARIANT_TRUE, tray = VARIANT_FALSE;
    DWORD hotKey = 0;
    CComBSTR lang;
    ASSERT_EQ(S_OK, options->get_AutoVersionCheck(&autoCheck));
    ASSERT_EQ(S_OK, options->get_MinimizeToTray(&tray));
    ASSERT_EQ(S_OK, options->get_ShowMainHotKey(&hotKey));
    ASSERT_EQ(S_OK, options->get_LangFile(&lang));
    EXPECT_EQ(VARIANT_FALSE, autoCheck);
    EXPECT_EQ(VARIANT_TRUE, tray);
    EXPECT_EQ(static_cast<DWORD>(MAKELONG('C', HOTKEYF_CONTROL | HOTKEYF_ALT)), hotKey);
    EXPECT_STREQ(L"de-DE.dll", lang);
    // Loading stored values is not a change, even where they differ from the defaults.
    EXPECT_FALSE(Modified(options));
    engine->Uninitialize();
}

// While "LangFile" does not exist the shell follows the user's locale; an empty
// value means the built-in language. Saving must not turn the one into the other.
TEST_F(OptionsTest, LanguageFileIsWrittenOnlyOnceItWasChosen)
{
    CComPtr<EngineApi> engine = CreateEngine();
    CComPtr<EngineOptions> options = Options(engine);
    // Another option is changed so that the save has something to write while the language is
    // still unchosen.
    ASSERT_EQ(S_OK, options->put_MinimizeToTray(VARIANT_TRUE));
    ASSERT_EQ(S_OK, options->Save(CComBSTR(OptionKey().c_str())));
    EXPECT_EQ(L"<missing>", ReadString(HKEY_CURRENT_USER, OptionKey(), L"LangFile"));

    // The language was empty before as well, but setting it explicitly makes it a choice, and the
    // value must now exist.
    ASSERT_EQ(S_OK, options->put_LangFile(CComBSTR(L"")));
    ASSERT_EQ(S_OK, options->Save(CComBSTR(OptionKey().c_str())));
    // ReadString gives "<missing>" for an absent value, so an empty result proves that the value
    // was written.
    EXPECT_EQ(L"", ReadString(HKEY_CURRENT_USER, OptionKey(), L"LangFile"));
}

// The shell may set options before it starts the plugins: starting them must not
// read the stored values over what was set and not saved yet.
TEST_F(OptionsTest, ChangesMadeBeforeInitializeSurviveIt)
{
    {
        CRegKey stored;
        ASSERT_EQ(ERROR_SUCCESS, stored.Create(HKEY_CURRENT_USER, OptionKey().c_str()));
        // Each stored value differs from the one set below (0 against true, 7 against 0x1234,
        // "stored.dll" against "chosen.dll"), so a load that overwrites any of them shows.
        stored.SetDWORDValue(L"MinimizeToTray", 0);
        stored.SetDWORDValue(L"ShowMainHotKey", 7);
        stored.SetStringValue(L"LangFile", L"stored.dll");
    }
    CComPtr<EngineApi> engine = CreateEngine();
    CComPtr<EngineOptions> options = Options(engine);
    ASSERT_EQ(S_OK, options->put_MinimizeToTray(VARIANT_TRUE));
    ASSERT_EQ(S_OK, options->put_ShowMainHotKey(0x1234));
    ASSERT_EQ(S_OK, options->put_LangFile(CComBSTR(L"chosen.dll")));
    ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));

    VARIANT_BOOL tray = VARIANT_FALSE;
    DWORD hotKey = 0;
    CComBSTR lang;
    ASSERT_EQ(S_OK, options->get_MinimizeToTray(&tray));
    ASSERT_EQ(S_OK, options->get_ShowMainHotKey(&hotKey));
    ASSERT_EQ(S_OK, options->get_LangFile(&lang));
    EXPECT_EQ(VARIANT_TRUE, tray);
    EXPECT_EQ(0x1234u, hotKey);
    EXPECT_STREQ(L"chosen.dll", lang);
    // Initialize must not clear the mark either, or the shell would have no sign that these values
    // still need saving.
    EXPECT_TRUE(Modified(options)) << "nothing was saved yet";

    ASSERT_EQ(S_OK, options->Save(CComBSTR(OptionKey().c_str())));
    EXPECT_EQ(L"chosen.dll", ReadString(HKEY_CURRENT_USER, OptionKey(), L"LangFile"));
    engine->Uninitialize();
}

// A null key and an empty one are refused alike, and the refusal must leave the modified mark set
// so that the change can still be saved later.
TEST_F(OptionsTest, SaveNeedsAKey)
{
    CComPtr<EngineApi> engine = CreateEngine();
    CComPtr<EngineOptions> options = Options(engine);
    ASSERT_EQ(S_OK, options->put_MinimizeToTray(VARIANT_TRUE));
    EXPECT_EQ(E_INVALIDARG, options->Save(nullptr));
    EXPECT_EQ(E_INVALIDARG, options->Save(CComBSTR(L"")));
    EXPECT_TRUE(Modified(options)) << "nothing was saved";
    VARIANT_BOOL flag;
    // Getters answer a null result pointer with E_POINTER instead of writing through it.
    EXPECT_EQ(E_POINTER, options->IsModified(nullptr));
    EXPECT_EQ(E_POINTER, options->get_AutoVersionCheck(nullptr));
    (void)flag;
}

} // namespace
} // namespace enginetest
