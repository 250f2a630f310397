// The plugin list: registrar, IsRegistered, AddPlugin and the plugin manager's records.
#include "EngineTestSupport.h"

namespace enginetest {
namespace {

// The trailing backslash lets a test append ClsidText(clsid) and get that plugin's own subkey. The
// tests read Name, Description and Path from it under HKEY_LOCAL_MACHINE.
const wchar_t kListKey[] = L"Software\\Tolmarch\\Corvana\\Plugin\\";

class PluginListTest : public EngineTest
{
protected:
    // Goes through COM, so the registrar class has to be registered before a test calls this. A
    // gtest ASSERT cannot be used in a function that returns a value, hence EXPECT: on failure the
    // test goes on with a null pointer.
    CComPtr<IPluginRegistrar> Registrar()
    {
        CComPtr<IPluginRegistrar> registrar;
        EXPECT_EQ(S_OK, registrar.CoCreateInstance(CLSID_PluginRegistrar, nullptr, CLSCTX_ALL));
        return registrar;
    }
    // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so a call that never writes its result matches
    // neither expectation. The value is set again on each call, which keeps one answer from
    // passing as the next one.
    HRESULT IsRegistered(EngineApi* engine, REFCLSID clsid, VARIANT_BOOL& registered)
    {
        registered = 2;  // neither answer
        return Manager(engine)->IsRegistered(clsid, &registered);
    }
};

TEST_F(PluginListTest, IsRegisteredAnswersSFalseForAnUnknownClass)
{
    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = CreateEngine();
    VARIANT_BOOL registered;
    EXPECT_EQ(S_OK, IsRegistered(engine, testplugin::kClsidA, registered));
    EXPECT_EQ(VARIANT_TRUE, registered);
    // S_FALSE is a success code, so SUCCEEDED could not tell known from unknown. The tests
    // therefore compare the exact HRESULT as well as the flag.
    EXPECT_EQ(S_FALSE, IsRegistered(engine, testplugin::kClsidB, registered));
    EXPECT_EQ(VARIANT_FALSE, registered);
    EXPECT_EQ(S_FALSE, IsRegistered(engine, GUID_NULL, registered));
    EXPECT_EQ(VARIANT_FALSE, registered);
    // Called on the manager directly because the helper always supplies a valid pointer.
    EXPECT_EQ(E_POINTER, Manager(engine)->IsRegistered(testplugin::kClsidA, nullptr));
}

TEST_F(PluginListTest, RegistrarKeepsThePlaceOfAPluginRegisteredAgain)
{
    CComPtr<IPluginRegistrar> registrar = Registrar();
    // The values run against the order of registration: 0xF0000001 goes in first and 0x10000002
    // second. A list sorted by class ID would return them the other way round and fail the index
    // checks below.
    const CLSID first = { 0xF0000001, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 1 } };
    const CLSID second = { 0x10000002, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 2 } };
    ASSERT_EQ(S_OK, registrar->RegisterPlugin(first, L"First", L"One", 0, L"C:\\p\\First.dll"));
    ASSERT_EQ(S_OK, registrar->RegisterPlugin(second, L"Second", L"Two", 0, L"C:\\p\\Second.dll"));
    // The same class with new texts must overwrite the entry in place. The count stays 2, index 0
    // is still this class, and its name becomes "First again".
    ASSERT_EQ(S_OK, registrar->RegisterPlugin(first, L"First again", L"One again", 0, L"C:\\p\\First.dll"));
    EXPECT_EQ(L"One again", ReadString(HKEY_LOCAL_MACHINE, kListKey + ClsidText(first), L"Description"));

    CComPtr<EngineApi> engine = CreateEngine();
    DWORD count = 0;
    ASSERT_EQ(S_OK, Manager(engine)->GetCount(&count));
    ASSERT_EQ(2u, count);
    PluginRecord record;
    ASSERT_EQ(S_OK, Manager(engine)->GetRecord(0, &record));
    EXPECT_TRUE(IsEqualGUID(first, record.clsid));
    EXPECT_STREQ(L"First again", record.info.name);
    ASSERT_EQ(S_OK, Manager(engine)->GetRecord(1, &record));
    EXPECT_TRUE(IsEqualGUID(second, record.clsid));

    // The same object is asked for its second interface, so registering and unregistering go
    // through one registrar.
    CComQIPtr<IPluginUnregistrar> unregistrar(registrar);
    EXPECT_EQ(S_OK, unregistrar->UnregisterPlugin(first));
    EXPECT_EQ(S_FALSE, unregistrar->UnregisterPlugin(first)) << "already gone";
    EXPECT_EQ(E_INVALIDARG, unregistrar->UnregisterPlugin(GUID_NULL));
    EXPECT_EQ(E_INVALIDARG, registrar->RegisterPlugin(GUID_NULL, L"N", L"D", 0, L"C:\\p\\N.dll"));
    // The engine was created before the removal, yet its count has to drop from 2 to 1. The
    // manager must therefore notice changes made through the registrar during its lifetime, and
    // the refused GUID_NULL calls must have added nothing.
    ASSERT_EQ(S_OK, Manager(engine)->GetCount(&count));
    EXPECT_EQ(1u, count);
}

// The enabled flag lives under the settings key the engine was started with; a
// plugin that unregisters and comes back must come back enabled.
TEST_F(PluginListTest, UnregisteringForgetsTheEnabledFlagUnderTheEnginesKey)
{
    RegisterPlugin(testplugin::kModuleA);
    // The flag is kept per user, under HKEY_CURRENT_USER, while the plugin list itself is per
    // machine. Unregistering has to clean up in both places.
    const std::wstring flagKey = m_settingsKey + L"\\Plugin\\" + ClsidText(testplugin::kClsidA);
    {
        // The inner scope releases this engine before the plugin is unregistered, so the flag has
        // to be found without a running engine.
        CComPtr<EngineApi> engine = CreateEngine();
        ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
        ASSERT_EQ(S_OK, Manager(engine)->SetPluginEnabledByClsid(testplugin::kClsidA, VARIANT_FALSE));
        // Proves that disabling really created the key. Without this check, its absence after
        // unregistering would prove nothing.
        ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, flagKey));
        engine->Uninitialize();
    }
    // The query takes its own reference, so the temporary registrar may go away at the end of this
    // statement. No settings key is passed to it.
    CComQIPtr<IPluginUnregistrar> unregistrar(Registrar());
    ASSERT_TRUE(unregistrar);
    ASSERT_EQ(S_OK, unregistrar->UnregisterPlugin(testplugin::kClsidA));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, flagKey));

    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
    CComPtr<IUnknown> a;
    // S_OK means the plugin is running, whereas an enabled plugin that did not start gives
    // S_FALSE, as the records test shows. A leftover disabled flag would therefore show up here.
    EXPECT_EQ(S_OK, Manager(engine)->GetPlugin(testplugin::kClsidA, &a));
    engine->Uninitialize();
}

TEST_F(PluginListTest, RecordsDescribeRunningAndStoppedPlugins)
{
    RegisterPlugin(testplugin::kModuleA);
    RegisterPlugin(testplugin::kModuleB);
    CComPtr<EngineApi> engine = CreateEngine();
    CComPtr<PluginManager> manager = Manager(engine);
    // B is enabled but does not start.
    SetEnvironmentVariableW(testplugin::kFailVariable, L"B.Initialize");
    ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
    // Passing nullptr deletes the variable. The failure is needed only while Initialize starts the
    // plugins, and the variable is process-wide, so it is removed at once.
    SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
    CComPtr<IUnknown> b;
    // Makes sure B is in fact stopped. Otherwise the second record would not test the stopped
    // case.
    ASSERT_EQ(S_FALSE, manager->GetPlugin(testplugin::kClsidB, &b));
    CComPtr<IUnknown> a;
    ASSERT_EQ(S_OK, manager->GetPlugin(testplugin::kClsidA, &a));
    // A recognisable non-zero value, so that 42 in A's record can only come from this call, while
    // B's record must show 0.
    ASSERT_EQ(S_OK, manager->put_BootTime(a, 42));

    PluginRecord running, stopped;
    // Filling both records with 0xCC exposes fields that GetRecord leaves unwritten. The reserved
    // fields and B's boot time are expected to be 0, which untouched memory could otherwise
    // satisfy by chance.
    memset(&running, 0xCC, sizeof(running));
    memset(&stopped, 0xCC, sizeof(stopped));
    // Records follow the order of registration, so index 0 is A and index 1 is B.
    ASSERT_EQ(S_OK, manager->GetRecord(0, &running));
    ASSERT_EQ(S_OK, manager->GetRecord(1, &stopped));

    EXPECT_EQ(1u, running.info.structVersion);
    EXPECT_STREQ(testplugin::kNameA, running.info.name);
    // The two versions differ only in the last part, so a record that picked up the other
    // library's version is caught.
    const WORD fileVersionA[4] = { 2, 5, 0, 1 }, fileVersionB[4] = { 2, 5, 0, 2 };
    EXPECT_EQ(0, memcmp(fileVersionA, running.info.fileVersion, sizeof(fileVersionA)));
    EXPECT_EQ(0, memcmp(testplugin::kPluginVersion, running.info.pluginVersion, sizeof(running.info.pluginVersion)));
    EXPECT_TRUE(IsEqualGUID(testplugin::kClsidA, running.clsid));
    EXPECT_EQ(1u, running.enabled);
    EXPECT_EQ(42u, running.bootTime);
    EXPECT_EQ(0u, running.reserved1);
    EXPECT_EQ(0u, running.reserved2);

    // Not running: the name from the registration, the version from the library file.
    EXPECT_STREQ(testplugin::kNameB, stopped.info.name);
    EXPECT_EQ(0, memcmp(fileVersionB, stopped.info.fileVersion, sizeof(fileVersionB)));
    EXPECT_TRUE(IsEqualGUID(testplugin::kClsidB, stopped.clsid));
    // The flag reports the setting, not whether the plugin runs: B failed to start and still
    // counts as enabled.
    EXPECT_EQ(1u, stopped.enabled);
    EXPECT_EQ(0u, stopped.bootTime);

    PluginRecord none;
    // With two records the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(E_INVALIDARG, manager->GetRecord(2, &none));
    EXPECT_EQ(E_POINTER, manager->GetRecord(0, nullptr));
    engine->Uninitialize();
}

TEST_F(PluginListTest, AddPluginRegistersTheLibraryAndStartsItInTheRunningEngine)
{
    CComPtr<EngineApi> engine = CreateEngine();
    // Initialize runs while no plugin has been registered by this test, so A can only be started
    // by the AddPlugin call that follows.
    ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
    CComPtr<PluginManager> manager = Manager(engine);
    ASSERT_EQ(S_OK, manager->AddPlugin(CComBSTR(PluginPath(testplugin::kModuleA).c_str()), testplugin::kClsidA));

    EXPECT_TRUE(Logged("A DllRegisterServer"));
    VARIANT_BOOL registered;
    EXPECT_EQ(S_OK, IsRegistered(engine, testplugin::kClsidA, registered));
    EXPECT_EQ(testplugin::kDescriptionA,
              ReadString(HKEY_LOCAL_MACHINE, kListKey + ClsidText(testplugin::kClsidA), L"Description"));
    CComPtr<PluginCollection> tabs;
    ASSERT_EQ(S_OK, manager->GetPlugins(1, -1, &tabs));
    EXPECT_EQ(1u, Items(tabs).size());
    // The plugin is handed a folder of its own, the engine's data directory plus "\testplugin",
    // just as at a normal start.
    EXPECT_TRUE(Logged("A Initialize " + Utf8(m_dataDirectory) + "\\testplugin|"));
    engine->Uninitialize();
}

TEST_F(PluginListTest, AddPluginRecordsALibraryThatDoesNotRecordItselfFromItsDescription)
{
    // The library registers its class but does not call the registrar.
    SetEnvironmentVariableW(testplugin::kFailVariable, L"B.RegisterPlugin");
    CComPtr<EngineApi> engine = CreateEngine();
    // This engine is never initialized: recording a plugin does not depend on a running engine.
    ASSERT_EQ(S_OK, Manager(engine)->AddPlugin(CComBSTR(PluginPath(testplugin::kModuleB).c_str()), testplugin::kClsidB));
    // Confirms that the library stayed silent, so the values read below must have been written by
    // AddPlugin itself.
    EXPECT_FALSE(Logged("B call:RegisterPlugin"));

    const std::wstring entry = kListKey + ClsidText(testplugin::kClsidB);
    EXPECT_EQ(L"Test Plugin B", ReadString(HKEY_LOCAL_MACHINE, entry, L"Name"));
    EXPECT_EQ(L"Test plugin B for the shell's tests", ReadString(HKEY_LOCAL_MACHINE, entry, L"Description"));
    // Compared without regard to case, because Windows file names are not case-sensitive and the
    // stored spelling may differ.
    EXPECT_EQ(0, lstrcmpiW(PluginPath(testplugin::kModuleB).c_str(), ReadString(HKEY_LOCAL_MACHINE, entry, L"Path").c_str()));
}

// A library that registers without recording the class asked for, and whose
// description does not name it either, leaves nothing to show: it is not recorded.
TEST_F(PluginListTest, AddPluginRecordsNothingWithoutANameAndDescriptionForTheClass)
{
    CComPtr<EngineApi> engine = CreateEngine();
    CComPtr<PluginManager> manager = Manager(engine);
    // A class that neither the test plugins nor the engine is asked to provide elsewhere in these
    // tests.
    const CLSID stranger = { 0x0BADF00D, 0x1234, 0x5678, { 9, 9, 8, 8, 7, 7, 6, 6 } };
    struct Case
    {
        const char* name;
        const wchar_t* fail;
        std::wstring path;
        CLSID clsid;
    };
    const Case cases[] = {
        // Records itself, but as another class.
        { "library records another class", L"", PluginPath(testplugin::kModuleA), testplugin::kClsidB },
        // Class only; its description names B.
        { "description names another class", L"B.RegisterPlugin", PluginPath(testplugin::kModuleB), stranger },
        // A COM server without any description.
        { "no description", L"", EnginePath(), stranger },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableW(testplugin::kFailVariable, c.fail);
        // Any failure code is accepted, since the three rows fail for different reasons. What
        // matters is the state checked afterwards.
        EXPECT_TRUE(FAILED(manager->AddPlugin(CComBSTR(c.path.c_str()), c.clsid)));
        VARIANT_BOOL registered;
        EXPECT_EQ(S_FALSE, IsRegistered(engine, c.clsid, registered));
        // Looks at the registry as well, so that a half-written entry which IsRegistered ignores
        // would still be noticed.
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kListKey + ClsidText(c.clsid)));
    }
}

TEST_F(PluginListTest, AddPluginDoesNotRecordALibraryThatFailsToRegister)
{
    CComPtr<EngineApi> engine = CreateEngine();
    CComPtr<PluginManager> manager = Manager(engine);
    VARIANT_BOOL registered;

    SetEnvironmentVariableW(testplugin::kFailVariable, L"A.DllRegisterServer");
    // The exact code is expected here: the library's own registration error must reach the caller.
    EXPECT_EQ(E_FAIL, manager->AddPlugin(CComBSTR(PluginPath(testplugin::kModuleA).c_str()), testplugin::kClsidA));
    EXPECT_EQ(S_FALSE, IsRegistered(engine, testplugin::kClsidA, registered));

    struct Case { const char* name; std::wstring path; CLSID clsid; };
    const Case cases[] = {
        { "missing file", m_folder / L"absent.dll", testplugin::kClsidA },
        { "not a library", m_logPath, testplugin::kClsidA },
        { "empty path", L"", testplugin::kClsidA },
        { "GUID_NULL", PluginPath(testplugin::kModuleA), GUID_NULL },
    };
    // Writes plain text, so the second row meets a file that exists but cannot be loaded, unlike
    // the absent file of the first row.
    ASSERT_TRUE(m_folder.WriteFile(L"calls.log", "not a library"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(FAILED(manager->AddPlugin(CComBSTR(c.path.c_str()), c.clsid)));
        // Asks for A even in the GUID_NULL row, whose path is A's library: refusing the class must
        // not leave the library's own class recorded.
        EXPECT_EQ(S_FALSE, IsRegistered(engine, testplugin::kClsidA, registered));
    }
}

} // namespace
} // namespace enginetest
