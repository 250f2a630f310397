// The scan of the plugin folder: which libraries reach the engine's AddPlugin.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeEngine.h"
#include "LeftNotices.h"
#include "MainWnd.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"

namespace shelltest {
namespace {

// The identifiers differ in the last byte alone. Each must equal the one in its fixture library's
// description, since the tests recognise a library by the CLSID that the scan read from it.
const CLSID kFixtureA = { 0x6A1C7E20, 0x3F11, 0x4C2B, { 0x9D, 0x35, 0x0A, 0x7E, 0x51, 0xC0, 0xF0, 0x01 } };
const CLSID kFixtureB = { 0x6A1C7E20, 0x3F11, 0x4C2B, { 0x9D, 0x35, 0x0A, 0x7E, 0x51, 0xC0, 0xF0, 0x02 } };
const CLSID kFixtureDeep = { 0x6A1C7E20, 0x3F11, 0x4C2B, { 0x9D, 0x35, 0x0A, 0x7E, 0x51, 0xC0, 0xF0, 0x03 } };
const CLSID kFixtureNoDescription = { 0x6A1C7E20, 0x3F11, 0x4C2B, { 0x9D, 0x35, 0x0A, 0x7E, 0x51, 0xC0, 0xF0, 0x04 } };
const CLSID kFixtureRegistered = { 0x6A1C7E20, 0x3F11, 0x4C2B, { 0x9D, 0x35, 0x0A, 0x7E, 0x51, 0xC0, 0xF0, 0x05 } };

// A file that cannot be read is reported as a failure but does not stop the caller, as EXPECT_TRUE
// lets the function go on and return what it has.
std::string ReadBinary(const wchar_t* name)
{
    std::string bytes;
    EXPECT_TRUE(testkit::TempFolder::ReadFile(BinPath(name), bytes)) << Utf8(name);
    return bytes;
}

// Counts the "vnp*.tmp" files in the user's temporary folder. Tests compare the count before and
// after a scan instead of expecting zero, because such files may already lie there from elsewhere.
size_t CountScanTempFiles()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((std::wstring(temp) + L"vnp*.tmp").c_str(), &fd);
    size_t count = 0;
    if (find != INVALID_HANDLE_VALUE) {
        // FindFirstFileW has already delivered the first match, so counting comes before asking
        // for the next one.
        do
            ++count;
        while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    return count;
}

// Gives each test a fresh folder with good, known, undescribed, broken and too deeply nested
// libraries, and a fake engine that records what the scan asks and adds.
class PluginFolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A plugin folder as users fill it.
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\a.dll", ReadBinary(L"hostfx_plugin_a.dll")));
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\testplugin2.dll", ReadBinary(testplugin::kModuleB)));
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\nodesc.dll", ReadBinary(L"hostfx_plugin_nodesc.dll")));
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\known.dll", ReadBinary(L"hostfx_plugin_registered.dll")));
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\readme.txt", "not a library"));
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\sub\\b.dll", ReadBinary(L"hostfx_plugin_b.dll")));
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\sub\\broken.dll", "MZ but nothing more"));
        ASSERT_TRUE(m_root.WriteFile(L"Plugin\\sub\\deeper\\deep.dll", ReadBinary(L"hostfx_plugin_deep.dll")));
        m_engine = new fake::Engine;
        // The engine claims to know this CLSID already, so known.dll must be asked about but not
        // added.
        m_engine->manager->registered.push_back(kFixtureRegistered);
        m_window.SetEngine(m_engine);
    }
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        // The window lets go of the engine before the test gives up the reference it got from new;
        // the other way round the window could be left with a deleted engine.
        m_window.SetEngine(nullptr);
        m_engine->Release();
    }

    std::vector<std::pair<std::wstring, std::wstring>> Added() const
    {
        std::vector<std::pair<std::wstring, std::wstring>> added;
        for (const fake::Manager::Added& a : m_engine->manager->added)
            added.emplace_back(a.path, ClsidText(a.clsid));
        // The order in which a folder is listed is not promised, so both this list and the
        // expected one are sorted before they are compared.
        std::sort(added.begin(), added.end());
        return added;
    }
    bool Asked(REFCLSID clsid) const
    {
        const std::vector<CLSID>& asked = m_engine->manager->askedRegistered;
        return std::any_of(asked.begin(), asked.end(), [&](const CLSID& c) { return IsEqualGUID(c, clsid) != FALSE; });
    }

    testkit::TempFolder m_root;
    fake::Engine* m_engine = nullptr;
    CMainWnd m_window;  // never created: the scan needs only its engine
};

// Three libraries are added: two from the folder itself and one from "sub". Left out are the
// registered one, the one without a description, the broken one, the text file and deep.dll, which
// lies two folders down.
TEST_F(PluginFolderTest, OnlyValidNewLibrariesUpToOneFolderDownAreAdded)
{
    const size_t tempFiles = CountScanTempFiles();
    m_window.ScanPluginFolder((m_root / L"Plugin").c_str(), TRUE);

    std::vector<std::pair<std::wstring, std::wstring>> expected = {
        { m_root / L"Plugin\\a.dll", ClsidText(kFixtureA) },
        { m_root / L"Plugin\\testplugin2.dll", ClsidText(testplugin::kClsidB) },
        { m_root / L"Plugin\\sub\\b.dll", ClsidText(kFixtureB) },
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Added());
    // The engine was asked about every valid description, and about no other.
    EXPECT_TRUE(Asked(kFixtureRegistered));
    EXPECT_FALSE(Asked(kFixtureNoDescription));
    EXPECT_FALSE(Asked(kFixtureDeep));
    // The four are a.dll, testplugin2.dll, known.dll and sub\b.dll.
    EXPECT_EQ(4u, m_engine->manager->askedRegistered.size());
    // The temporary copies of the descriptions are gone.
    EXPECT_EQ(tempFiles, CountScanTempFiles());
}

TEST_F(PluginFolderTest, WithoutRecursionSubFoldersAreIgnored)
{
    // The same folder as above, but sub\b.dll must now be missing from the result.
    m_window.ScanPluginFolder((m_root / L"Plugin").c_str(), FALSE);
    std::vector<std::pair<std::wstring, std::wstring>> expected = {
        { m_root / L"Plugin\\a.dll", ClsidText(kFixtureA) },
        { m_root / L"Plugin\\testplugin2.dll", ClsidText(testplugin::kClsidB) },
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Added());
}

TEST_F(PluginFolderTest, MissingFolderAddsNothing)
{
    const size_t tempFiles = CountScanTempFiles();
    m_window.ScanPluginFolder((m_root / L"NoSuchFolder").c_str(), TRUE);
    EXPECT_TRUE(Added().empty());
    EXPECT_EQ(tempFiles, CountScanTempFiles());
}

TEST_F(PluginFolderTest, AlreadyRegisteredLibraryIsNotAddedAgain)
{
    // What the first scan added, the engine knows at the next start.
    m_window.ScanPluginFolder((m_root / L"Plugin").c_str(), TRUE);
    // Plays the engine's part between two program starts: what was added becomes registered, and
    // the record is cleared so that the second scan is judged alone.
    for (const fake::Manager::Added& a : m_engine->manager->added)
        m_engine->manager->registered.push_back(a.clsid);
    m_engine->manager->added.clear();
    m_window.ScanPluginFolder((m_root / L"Plugin").c_str(), TRUE);
    EXPECT_TRUE(Added().empty());
}

} // namespace
} // namespace shelltest
