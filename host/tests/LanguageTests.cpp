// The choice of the language resource library: the "LangFile" option, the user's locale, the
// program's own resources as the fallback, and the LCID passed to the engine.
#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "LanguageResource.h"
#include "LeftNotices.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"

namespace shelltest {
namespace {

const wchar_t kOptionKey[] = L"Software\\Tolmarch\\Corvana\\Option";

struct LanguageCase {
    const char* name;
    const wchar_t* langFile;      // nullptr: no "LangFile" value
    bool localeLibrary;           // a library named after the user's locale in "Lang"
    bool namedLibrary;            // "testish.dll" in "Lang"
    bool expectLanguageLibrary;
    DWORD langFileType = REG_SZ;  // the type "LangFile" is written with
};

// Writes "LangFile" with the text's bytes (and its NUL) under any value type.
bool WriteLangFile(const wchar_t* text, DWORD type)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc;
    if (type == REG_DWORD) {
        const DWORD one = 1;
        rc = RegSetValueExW(key, L"LangFile", 0, type, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    } else {
        std::wstring data(text);
        data.push_back(L'\0');
        if (type == REG_MULTI_SZ)
            data.push_back(L'\0');
        rc = RegSetValueExW(key, L"LangFile", 0, type, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

class LanguageChoice : public testing::TestWithParam<LanguageCase>
{
protected:
    void SetUp() override
    {
        m_originalLocale = GetThreadLocale();
        m_lang = BinPath(L"Lang");
        DeleteKeyTree(HKEY_CURRENT_USER, kOptionKey);
        // The locale's file name, with no "LangFile" value in the way.
        m_localeFile = std::wstring(GetSelectedLanguageFile());
        m_engine = new fake::Engine;
    }
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        // Back to the built-in language first, so that the library is let go and can be deleted.
        WriteString(HKEY_CURRENT_USER, kOptionKey, L"LangFile", L"");
        LoadLanguageResource(nullptr);
        EXPECT_TRUE(testkit::TempFolder::RemoveTree(m_lang));
        DeleteKeyTree(HKEY_CURRENT_USER, kOptionKey);
        SetThreadLocale(m_originalLocale);
        m_engine->Release();
    }

    void PutLibrary(const std::wstring& name)
    {
        CreateDirectoryW(m_lang.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(BinPath(L"hostfx_language.dll").c_str(), (m_lang + L"\\" + name).c_str(), FALSE));
    }

    LCID m_originalLocale = 0;
    std::wstring m_lang;
    std::wstring m_localeFile;
    fake::Engine* m_engine = nullptr;
};

TEST_P(LanguageChoice, PicksTheLibraryAndTellsTheEngine)
{
    const LanguageCase& c = GetParam();
    ASSERT_FALSE(m_localeFile.empty());
    if (c.localeLibrary)
        PutLibrary(m_localeFile);
    if (c.namedLibrary)
        PutLibrary(L"testish.dll");
    if (c.langFile) {
        ASSERT_TRUE(WriteLangFile(c.langFile, c.langFileType));
    }

    LoadLanguageResource(m_engine);

    CString appName, crashCaption, languageName;
    appName.LoadString(100);
    crashCaption.LoadString(2027);
    languageName.LoadString(64);
    const HINSTANCE current = ATL::_AtlBaseModule.GetResourceInstance();
    if (c.expectLanguageLibrary) {
        ASSERT_NE(nullptr, GetLanguageModule()) << c.name;
        EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetLanguageModule()), current) << c.name;
        EXPECT_EQ(L"Korvana", std::wstring(appName)) << c.name;
        EXPECT_EQ(L"Testish", std::wstring(languageName)) << c.name;
        EXPECT_NE(nullptr, FindResourceW(current, MAKEINTRESOURCEW(66), MAKEINTRESOURCEW(14))) << c.name;
        EXPECT_EQ(1041u, GetThreadLocale()) << c.name;
        EXPECT_EQ(std::vector<std::wstring>{ L"SetLocale 1041" }, m_engine->calls) << c.name;
    } else {
        EXPECT_EQ(nullptr, GetLanguageModule()) << c.name;
        EXPECT_EQ(ATL::_AtlBaseModule.GetModuleInstance(), current) << c.name;
        EXPECT_EQ(L"Corvana", std::wstring(appName)) << c.name;
        EXPECT_EQ(L"English", std::wstring(languageName)) << c.name;
        EXPECT_EQ(1033u, GetThreadLocale()) << c.name;
        EXPECT_EQ(std::vector<std::wstring>{ L"SetLocale 1033" }, m_engine->calls) << c.name;
    }
    // Whatever the language library lacks still comes from the program.
    EXPECT_EQ(L"Exception", std::wstring(crashCaption)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoice,
    testing::Values(
        LanguageCase{ "no option: the user's locale", nullptr, true, false, true },
        LanguageCase{ "no option, no library for the locale", nullptr, false, true, false },
        LanguageCase{ "empty option: built-in even with a locale library", L"", true, true, false },
        LanguageCase{ "option names a library", L"testish.dll", false, true, true },
        LanguageCase{ "option names a missing file", L"missing.dll", true, true, false },
        LanguageCase{ "option leads out of the folder", L"..\\hostfx_language.dll", false, false, false },
        // A value of another type still exists: it names no file, so the built-in language wins
        // over the locale's library, even when its bytes spell a library's name.
        LanguageCase{ "option as a number", L"", true, true, false, REG_DWORD },
        LanguageCase{ "option as bytes", L"testish.dll", true, true, false, REG_BINARY },
        LanguageCase{ "option as a string list", L"testish.dll", true, true, false, REG_MULTI_SZ },
        LanguageCase{ "option as an expandable string", L"testish.dll", false, true, true, REG_EXPAND_SZ }));

TEST(LanguageReload, ReplacesThePreviousLibrary)
{
    const std::wstring lang = BinPath(L"Lang");
    CreateDirectoryW(lang.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(BinPath(L"hostfx_language.dll").c_str(), (lang + L"\\testish.dll").c_str(), FALSE));
    ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, kOptionKey, L"LangFile", L"testish.dll"));
    LoadLanguageResource(nullptr);
    ASSERT_NE(nullptr, GetLanguageModule());

    // The option dialog switched back to the built-in language.
    ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, kOptionKey, L"LangFile", L""));
    LoadLanguageResource(nullptr);
    EXPECT_EQ(nullptr, GetLanguageModule());
    CString appName;
    appName.LoadString(100);
    EXPECT_EQ(L"Corvana", std::wstring(appName));
    // The library was let go: its file can be deleted.
    EXPECT_TRUE(DeleteFileW((lang + L"\\testish.dll").c_str()));

    DeleteKeyTree(HKEY_CURRENT_USER, kOptionKey);
    testkit::TempFolder::RemoveTree(lang);
}

} // namespace
} // namespace shelltest
