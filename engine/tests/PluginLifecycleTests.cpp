// Creating, handing out, enabling and releasing plugin objects, and the locale event.
#include "EngineTestSupport.h"

namespace enginetest {
namespace {

// Compares in order, not as sets. The size check comes first, so the index below cannot run past
// the end of actual.
bool SameClasses(const std::vector<CLSID>& actual, std::initializer_list<CLSID> expected)
{
    if (actual.size() != expected.size())
        return false;
    size_t i = 0;
    for (const CLSID& clsid : expected)
        if (!IsEqualGUID(clsid, actual[i++]))
            return false;
    return true;
}

// Its helpers start engines and look plugins up by class. The engines of one test use the same
// data folder and settings key, so a flag stored through one is seen by the next.
class PluginLifecycleTest : public EngineTest
{
protected:
    CComPtr<EngineApi> StartEngine()
    {
        CComPtr<EngineApi> engine = CreateEngine();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
        return engine;
    }
    std::vector<CLSID> Plugins(EngineApi* engine, long kind, long filter)
    {
        CComPtr<PluginCollection> collection;
        // The call has to succeed even when the list is empty, as it is after Uninitialize.
        EXPECT_EQ(S_OK, Manager(engine)->GetPlugins(kind, filter, &collection));
        return Classes(collection);
    }
    CComPtr<IUnknown> Plugin(EngineApi* engine, REFCLSID clsid)
    {
        CComPtr<IUnknown> plugin;
        // The result is not checked: callers take a null pointer to mean that this engine runs no
        // such plugin.
        Manager(engine)->GetPlugin(clsid, &plugin);
        return plugin;
    }
};

// Follows two plugins through a full run: separate folders and keys on the way in, an object that
// can be fetched and used in between, and one Uninitialize each on the way out.
TEST_F(PluginLifecycleTest, InitializeGivesEachPluginItsOwnFolderAndKey)
{
    RegisterPlugin(testplugin::kModuleA);
    RegisterPlugin(testplugin::kModuleB);
    CComPtr<EngineApi> engine = StartEngine();

    const std::wstring folderA = m_dataDirectory + L"\\testplugin", folderB = m_dataDirectory + L"\\testplugin2";
    const std::wstring keyA = m_settingsKey + L"\\testplugin", keyB = m_settingsKey + L"\\testplugin2";
    // The log line joins folder and key with a bar. Logged compares prefixes, so the folder is
    // matched exactly up to the bar, while the key could go on.
    EXPECT_TRUE(Logged("A Initialize " + Utf8(folderA) + "|" + Utf8(keyA)));
    EXPECT_TRUE(Logged("B Initialize " + Utf8(folderB) + "|" + Utf8(keyB)));
    // The folder existed when the plugin was initialised: it could write into it.
    EXPECT_TRUE(testkit::TempFolder::Exists(folderA + L"\\initialized.txt"));
    EXPECT_TRUE(testkit::TempFolder::Exists(folderB + L"\\initialized.txt"));
    DWORD initialized = 0;
    // Only the value's presence and type are checked; its number is the plugin's own affair.
    EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, keyA, L"Initialized", initialized));
    // The plugin read the locale and bound its event sink from the type library.
    EXPECT_TRUE(Logged("A call:GetLocale 0x00000000"));
    EXPECT_TRUE(Logged("A call:DispEventAdvise 0x00000000"));

    CComPtr<IUnknown> a = Plugin(engine, testplugin::kClsidA);
    ASSERT_TRUE(a);
    CComQIPtr<ICorvanaPlugin> plugin(a);
    ASSERT_TRUE(plugin);
    PluginInfo info = {};
    EXPECT_EQ(S_OK, plugin->GetPluginInfo(&info));
    EXPECT_STREQ(testplugin::kNameA, info.name);

    EXPECT_EQ(S_OK, engine->Uninitialize());
    // The count of one shows that no plugin is uninitialised twice; the 0x0 in the prefix requires
    // that the call succeeded.
    EXPECT_EQ(1u, CountLogged("A Uninitialize 0x0"));
    EXPECT_EQ(1u, CountLogged("B Uninitialize 0x0"));
    EXPECT_TRUE(Logged("A call:DispEventUnadvise 0x00000000"));
    // The manager outlives the plugins: after Uninitialize it still answers, with an empty list
    // and no object.
    EXPECT_TRUE(Plugins(engine, 0, 0).empty());
    EXPECT_FALSE(Plugin(engine, testplugin::kClsidA));
}

// SetUp emptied the list, so the first plugin registered takes Order 0 and the second Order 1. The
// collection must follow these numbers and not the order of the registry keys.
TEST_F(PluginLifecycleTest, PluginsComeInRegistrationOrderAsTheirDispatch)
{
    // B is registered first although its CLSID sorts after A's.
    RegisterPlugin(testplugin::kModuleB);
    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = StartEngine();

    CComPtr<PluginCollection> collection;
    ASSERT_EQ(S_OK, Manager(engine)->GetPlugins(1, -1, &collection));
    EXPECT_TRUE(SameClasses(Classes(collection), { testplugin::kClsidB, testplugin::kClsidA }));
    const std::vector<CComPtr<IDispatch>> items = Items(collection);
    ASSERT_EQ(2u, items.size());
    // Each item is the object's own IDispatch, the pointer the activate-tab command compares.
    CComPtr<IDispatch> own;
    // COM promises a stable pointer only for IUnknown, so the test asks for IDispatch and compares
    // that very pointer with the collection's item.
    ASSERT_EQ(S_OK, Plugin(engine, testplugin::kClsidB)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&own)));
    EXPECT_EQ(own.p, items[0].p);

    CComVariant out;
    // Two items have the indexes 0 and 1, so 2 is the first one past the end and -1 the first one
    // before the start.
    EXPECT_EQ(E_INVALIDARG, collection->item(CComVariant(2L), &out));
    EXPECT_EQ(E_INVALIDARG, collection->item(CComVariant(-1L), &out));
    EXPECT_EQ(S_OK, collection->item(CComVariant(L"1"), &out)) << "an index that converts to a number";
    engine->Uninitialize();
}

// Kind 1 lists the plugins that have a tab, kind 0 those without one too. Filters -1 and 0 give
// the same lists here, since the engine treats its running plugins as enabled.
TEST_F(PluginLifecycleTest, KindsOfPluginListsFollowTabsAndEnabledFlags)
{
    RegisterPlugin(testplugin::kModuleA);
    RegisterPlugin(testplugin::kModuleB);
    // B acts as a plugin without a tab.
    SetEnvironmentVariableW(testplugin::kFailVariable, L"B.ICorvanaTabFrame");
    CComPtr<EngineApi> engine = StartEngine();

    EXPECT_TRUE(SameClasses(Plugins(engine, 1, -1), { testplugin::kClsidA }));
    EXPECT_TRUE(SameClasses(Plugins(engine, 0, -1), { testplugin::kClsidA, testplugin::kClsidB }));
    EXPECT_TRUE(SameClasses(Plugins(engine, 0, 0), { testplugin::kClsidA, testplugin::kClsidB }));

    // Switched off, A keeps its place in this run's lists; an engine started now
    // goes without it.
    ASSERT_EQ(S_OK, Manager(engine)->SetPluginEnabled(Plugin(engine, testplugin::kClsidA), VARIANT_FALSE));
    EXPECT_TRUE(SameClasses(Plugins(engine, 1, -1), { testplugin::kClsidA }));
    EXPECT_TRUE(SameClasses(Plugins(engine, 0, -1), { testplugin::kClsidA, testplugin::kClsidB }));
    EXPECT_TRUE(SameClasses(Plugins(engine, 0, 0), { testplugin::kClsidA, testplugin::kClsidB }));
    {
        // Runs beside the first engine on the same settings key, and so reads the flag that was
        // just stored.
        CComPtr<EngineApi> next = StartEngine();
        EXPECT_TRUE(Plugins(next, 1, -1).empty());
        EXPECT_TRUE(SameClasses(Plugins(next, 0, -1), { testplugin::kClsidB }));
        EXPECT_TRUE(SameClasses(Plugins(next, 0, 0), { testplugin::kClsidB }));
        next->Uninitialize();
    }

    struct Case { long kind, filter; };
    // Each case has one value just outside the accepted range: kinds 2 and -1 beside 0 to 1,
    // filters 1 and -2 beside -1 to 0.
    for (const Case& c : { Case{ 2, -1 }, Case{ -1, -1 }, Case{ 0, 1 }, Case{ 1, -2 } })
    {
        CComPtr<PluginCollection> collection;
        EXPECT_EQ(E_INVALIDARG, Manager(engine)->GetPlugins(c.kind, c.filter, &collection)) << c.kind << "," << c.filter;
        // A refused call must leave the caller's pointer null.
        EXPECT_FALSE(collection);
    }
    engine->Uninitialize();
}

// Three runs in a row share the settings key. The log is not reset between them, so the count of
// A's Initialize lines goes 1, 1, 2: started, left out while disabled, started again.
TEST_F(PluginLifecycleTest, DisabledPluginStaysUncreatedUntilEnabledAgain)
{
    RegisterPlugin(testplugin::kModuleA);
    {
        CComPtr<EngineApi> engine = StartEngine();
        CComPtr<IUnknown> a = Plugin(engine, testplugin::kClsidA);
        ASSERT_TRUE(a);
        ASSERT_EQ(S_OK, Manager(engine)->SetPluginEnabled(a, VARIANT_FALSE));
        // Starts as false, so the true expected below must have been written by the engine.
        VARIANT_BOOL enabled = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Manager(engine)->IsPluginEnabled(a, &enabled));
        EXPECT_EQ(VARIANT_TRUE, enabled);
        // Still running in this run; the flag counts from the next start.
        EXPECT_TRUE(Plugin(engine, testplugin::kClsidA));
        engine->Uninitialize();
    }
    EXPECT_EQ(1u, CountLogged("A Initialize"));
    {
        CComPtr<EngineApi> engine = StartEngine();
        EXPECT_EQ(1u, CountLogged("A Initialize"));
        CComPtr<IUnknown> none;
        // A plugin that is not running is no error: the call gives S_FALSE and a null pointer.
        EXPECT_EQ(S_FALSE, Manager(engine)->GetPlugin(testplugin::kClsidA, &none));
        EXPECT_FALSE(none);
        EXPECT_TRUE(Plugins(engine, 1, -1).empty());
        VARIANT_BOOL registered = VARIANT_FALSE;
        // Being registered does not depend on being enabled or created.
        EXPECT_EQ(S_OK, Manager(engine)->IsRegistered(testplugin::kClsidA, &registered));
        EXPECT_EQ(VARIANT_TRUE, registered);
        PluginRecord record = {};
        // Records also cover plugins that are not running. A is the one plugin registered, so its
        // record is at index 0, and its name must be available although this engine has no A
        // object.
        ASSERT_EQ(S_OK, Manager(engine)->GetRecord(0, &record));
        EXPECT_EQ(0u, record.enabled);
        EXPECT_STREQ(testplugin::kNameA, record.info.name);
        // There is no object to pass to SetPluginEnabled in this run, so the class is the way to
        // switch the plugin back on.
        ASSERT_EQ(S_OK, Manager(engine)->SetPluginEnabledByClsid(testplugin::kClsidA, VARIANT_TRUE));
        engine->Uninitialize();
    }
    {
        CComPtr<EngineApi> engine = StartEngine();
        EXPECT_EQ(2u, CountLogged("A Initialize"));
        EXPECT_TRUE(SameClasses(Plugins(engine, 1, -1), { testplugin::kClsidA }));
        engine->Uninitialize();
    }
}

// The plugin manager switches plugins for the next start: the engine that runs
// keeps answering for a plugin switched off as it did when it started, so its
// tab, its tray menu and the other plugins' calls go on; an engine started
// later, in this process or after a restart, follows the stored flag. The
// records the plugin manager reads show the stored flag at once.
TEST_F(PluginLifecycleTest, SwitchingAPluginTakesEffectAtTheNextStart)
{
    RegisterPlugin(testplugin::kModuleA);
    RegisterPlugin(testplugin::kModuleB);
    // The whole scenario runs once for each way of switching, since both must store the flag and
    // leave the running object alone.
    const struct
    {
        const char* how;
        bool byObject;
    } setters[] = { { "by class, as the plugin manager", false }, { "by object", true } };

    for (const auto& setter : setters) {
        SCOPED_TRACE(setter.how);
        // The by-object way needs a running A, so this is used on the first engine only; the
        // engines that start without A are switched by class.
        auto switchA = [&](EngineApi* engine, VARIANT_BOOL enabled) {
            if (setter.byObject)
                return Manager(engine)->SetPluginEnabled(Plugin(engine, testplugin::kClsidA), enabled);
            return Manager(engine)->SetPluginEnabledByClsid(testplugin::kClsidA, enabled);
        };
        auto recordOfA = [&](EngineApi* engine) {
            PluginRecord record;
            // Filled with a pattern first, so a field that GetRecord leaves unwritten does not
            // pass for a zero.
            memset(&record, 0xCC, sizeof(record));
            // A is registered before B, which puts its record at index 0 in each engine.
            EXPECT_EQ(S_OK, Manager(engine)->GetRecord(0, &record));
            EXPECT_TRUE(IsEqualGUID(testplugin::kClsidA, record.clsid));
            return record;
        };
        // The log covers both passes, so later counts are relative to this one. A pass starts A
        // twice: the count is 0 at the start of the first pass and 2 at the start of the second.
        const size_t startsOfA = CountLogged("A Initialize");

        // Needs A enabled in the registry. The first pass has no stored flag, and each pass ends
        // with A switched on again.
        CComPtr<EngineApi> first = StartEngine();
        CComPtr<IUnknown> a = Plugin(first, testplugin::kClsidA);
        ASSERT_TRUE(a);
        ASSERT_EQ(S_OK, Manager(first)->put_BootTime(a, 42));
        ASSERT_EQ(S_OK, switchA(first, VARIANT_FALSE));

        // Collects what must not change for the first engine while the stored flag goes back and
        // forth; it is called after each switch that could disturb it.
        auto expectStillRunning = [&]() {
            VARIANT_BOOL enabled = VARIANT_FALSE;
            EXPECT_EQ(S_OK, Manager(first)->IsPluginEnabled(a, &enabled));
            EXPECT_EQ(VARIANT_TRUE, enabled);
            EXPECT_TRUE(SameClasses(Plugins(first, 1, -1), { testplugin::kClsidA, testplugin::kClsidB }));
            EXPECT_TRUE(SameClasses(Plugins(first, 0, -1), { testplugin::kClsidA, testplugin::kClsidB }));
            EXPECT_TRUE(SameClasses(Plugins(first, 0, 0), { testplugin::kClsidA, testplugin::kClsidB }));
            // Compares COM identity, so an A that was released and created anew would fail.
            EXPECT_TRUE(Plugin(first, testplugin::kClsidA).IsEqualObject(a));
        };
        expectStillRunning();
        // The plugin manager opened again shows the change it made, with this
        // run's boot time of the plugin still running.
        PluginRecord record = recordOfA(first);
        // The record mixes two sources: the flag as stored now, and the boot time of the object in
        // this run.
        EXPECT_EQ(0u, record.enabled);
        EXPECT_EQ(42u, record.bootTime);
        EXPECT_STREQ(testplugin::kNameA, record.info.name);

        // A second engine in this process starts without A; the first keeps it.
        CComPtr<EngineApi> second = StartEngine();
        EXPECT_FALSE(Plugin(second, testplugin::kClsidA));
        EXPECT_TRUE(SameClasses(Plugins(second, 0, 0), { testplugin::kClsidB }));
        EXPECT_EQ(0u, recordOfA(second).enabled);
        // One start more than at the beginning of the pass, and it belongs to the first engine.
        EXPECT_EQ(startsOfA + 1, CountLogged("A Initialize"));
        expectStillRunning();

        // Switched on again in the second engine: still not started there, but
        // stored for the next start, which both engines' records show.
        ASSERT_EQ(S_OK, Manager(second)->SetPluginEnabledByClsid(testplugin::kClsidA, VARIANT_TRUE));
        EXPECT_FALSE(Plugin(second, testplugin::kClsidA));
        EXPECT_TRUE(SameClasses(Plugins(second, 0, -1), { testplugin::kClsidB }));
        EXPECT_EQ(1u, recordOfA(second).enabled);
        // The flag was set through the second engine, so the first one can only show it by reading
        // the stored value and not a copy of its own.
        EXPECT_EQ(1u, recordOfA(first).enabled);
        // Now the other way round: a change made through the first engine has to appear in the
        // second one's records.
        ASSERT_EQ(S_OK, switchA(first, VARIANT_FALSE));
        EXPECT_EQ(0u, recordOfA(second).enabled);
        expectStillRunning();

        second->Uninitialize();
        first->Uninitialize();
        // The engines and the plugin pointer are let go before the restart, so that no object of
        // the earlier run is still held by the test.
        second.Release();
        first.Release();
        a.Release();

        // The restart follows the stored flag: off, and on once switched back.
        {
            CComPtr<EngineApi> restarted = StartEngine();
            EXPECT_FALSE(Plugin(restarted, testplugin::kClsidA));
            EXPECT_EQ(startsOfA + 1, CountLogged("A Initialize"));
            // Stores the flag for the next block, and leaves A enabled for the next pass of the
            // loop.
            ASSERT_EQ(S_OK, Manager(restarted)->SetPluginEnabledByClsid(testplugin::kClsidA, VARIANT_TRUE));
            restarted->Uninitialize();
        }
        {
            CComPtr<EngineApi> restarted = StartEngine();
            EXPECT_TRUE(Plugin(restarted, testplugin::kClsidA));
            EXPECT_EQ(startsOfA + 2, CountLogged("A Initialize"));
            restarted->Uninitialize();
        }
    }
}

// Covers two kinds of failure at once, a class that COM cannot create and a plugin whose
// Initialize fails. Neither may keep B from starting.
TEST_F(PluginLifecycleTest, PluginsThatCannotBeCreatedOrInitialisedAreSkipped)
{
    RegisterPlugin(testplugin::kModuleA);
    RegisterPlugin(testplugin::kModuleB);
    // A recorded plugin whose class is not registered at all.
    const CLSID missing = { 0x0BADC0DE, 0x1111, 0x2222, { 3, 3, 4, 4, 5, 5, 6, 6 } };
    CComPtr<IPluginRegistrar> registrar;
    ASSERT_EQ(S_OK, registrar.CoCreateInstance(CLSID_PluginRegistrar, nullptr, CLSCTX_ALL));
    // Registration only records the values it is given, so it succeeds although the library does
    // not exist.
    ASSERT_EQ(S_OK, registrar->RegisterPlugin(missing, L"Missing", L"Not installed", 0, L"C:\\nowhere\\Missing.dll"));
    SetEnvironmentVariableW(testplugin::kFailVariable, L"A.Initialize");

    CComPtr<EngineApi> engine = StartEngine();
    // A was created and asked to initialise, so it is the failed call that keeps it out of the
    // list.
    EXPECT_TRUE(Logged("A Initialize"));
    EXPECT_TRUE(SameClasses(Plugins(engine, 0, 0), { testplugin::kClsidB }));
    EXPECT_FALSE(Plugin(engine, testplugin::kClsidA));
    EXPECT_FALSE(Plugin(engine, missing));

    engine->Uninitialize();
    // A plugin whose Initialize failed must not get an Uninitialize.
    EXPECT_FALSE(Logged("A Uninitialize"));
    EXPECT_TRUE(Logged("B Uninitialize"));
}

// Whether a plugin can do without its folder is the plugin's own decision.
TEST_F(PluginLifecycleTest, APluginWhoseFolderCannotBeMadeIsStillInitialised)
{
    RegisterPlugin(testplugin::kModuleA);
    RegisterPlugin(testplugin::kModuleB);
    // A file takes the place of the data folder: no plugin folder can be made under it.
    ASSERT_TRUE(m_folder.WriteFile(L"data", ""));
    // The folder A would have had. It is still passed to the plugin, as the log line below shows,
    // although it does not exist.
    const std::wstring blocked = m_dataDirectory + L"\\testplugin";

    CComPtr<EngineApi> engine = StartEngine();
    EXPECT_TRUE(Logged("A Initialize " + Utf8(blocked) + "|" + Utf8(m_settingsKey + L"\\testplugin")));
    EXPECT_TRUE(SameClasses(Plugins(engine, 0, 0), { testplugin::kClsidA, testplugin::kClsidB }));
    // With no folder the plugin cannot have written its file, which confirms that the obstacle
    // worked.
    EXPECT_FALSE(testkit::TempFolder::Exists(blocked + L"\\initialized.txt"));
    engine->Uninitialize();
    EXPECT_TRUE(Logged("A Uninitialize"));
    EXPECT_TRUE(Logged("B Uninitialize"));
}

// A sink that counts the events it receives through IDispatch.
class CountingSink : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch
{
public:
    // The connection point asks a sink for DIID_DCorvanaEvents when it is advised. The interface
    // is a pure dispatch interface, so the map answers with the IDispatch pointer; without that
    // entry the advise would fail.
    BEGIN_COM_MAP(CountingSink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_IID(DIID_DCorvanaEvents, IDispatch)
    END_COM_MAP()

    STDMETHOD(GetTypeInfoCount)(UINT* count) override { *count = 0; return S_OK; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // 0x300 is DISPID_ONLOCALECHANGED. Other ids or argument counts are accepted with S_OK but
        // not recorded.
        if (id == 0x300 && (flags & DISPATCH_METHOD) && params && params->cArgs == 1)
        {
            CComVariant value;
            // Converts into a separate variant, so the caller's argument is left as it is.
            if (SUCCEEDED(value.ChangeType(VT_I4, &params->rgvarg[0])))
                received.push_back(V_I4(&value));
        }
        return S_OK;
    }
    std::vector<long> received;
};

// Listens with a sink of its own beside the two plugins, then checks that one SetLocale reaches
// each of the three once.
TEST_F(PluginLifecycleTest, SetLocaleRaisesTheEventToEveryAdvisedSink)
{
    RegisterPlugin(testplugin::kModuleA);
    RegisterPlugin(testplugin::kModuleB);
    CComPtr<EngineApi> engine = StartEngine();

    CComObject<CountingSink>* sink = nullptr;
    ASSERT_EQ(S_OK, CComObject<CountingSink>::CreateInstance(&sink));
    // CreateInstance returns the object with a reference count of zero. This pointer takes the
    // first reference, and the raw one stays valid for as long as it is held.
    CComPtr<IDispatch> holder(sink);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(engine, holder, DIID_DCorvanaEvents, &cookie));

    ASSERT_EQ(S_OK, engine->SetLocale(0x0411));
    LCID lcid = 0;
    EXPECT_EQ(S_OK, engine->GetLocale(&lcid));
    EXPECT_EQ(0x0411u, lcid);
    // Comparing the whole vector also rules out a second event for the same call.
    EXPECT_EQ(std::vector<long>{ 0x0411 }, sink->received);
    EXPECT_EQ(1u, CountLogged("A OnLocaleChanged 0x411"));
    EXPECT_EQ(1u, CountLogged("B OnLocaleChanged 0x411"));

    // Takes away the test's own sink; the plugins are still advised until the engine uninitialises
    // them.
    ASSERT_EQ(S_OK, AtlUnadvise(engine, DIID_DCorvanaEvents, cookie));
    // Plugins unadvise in Uninitialize: afterwards nobody hears the event.
    engine->Uninitialize();
    // Without plugins the engine still accepts and stores a locale. The checks below look for the
    // new value in GetLocale and for silence from the sink and from A.
    ASSERT_EQ(S_OK, engine->SetLocale(0x0409));
    EXPECT_EQ(std::vector<long>{ 0x0411 }, sink->received);
    EXPECT_EQ(0u, CountLogged("A OnLocaleChanged 0x409"));
    EXPECT_EQ(S_OK, engine->GetLocale(&lcid));
    EXPECT_EQ(0x0409u, lcid);
}

TEST_F(PluginLifecycleTest, BootTimesAndFlagsAreKeptPerObjectIdentity)
{
    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = StartEngine();
    CComPtr<PluginManager> manager = Manager(engine);
    CComPtr<IUnknown> a = Plugin(engine, testplugin::kClsidA);
    ASSERT_TRUE(a);

    // Any interface of the object names it: the shell passes ICorvanaPlugin, the crash filter too.
    CComQIPtr<ICorvanaPlugin> asPlugin(a);
    CComQIPtr<IDispatch> asDispatch(a);
    // Written through one interface and read back through another, so the manager has to reduce
    // both to the same IUnknown before it looks the plugin up.
    ASSERT_EQ(S_OK, manager->put_BootTime(asPlugin, 120));
    DWORD boot = 0;
    ASSERT_EQ(S_OK, manager->get_BootTime(asDispatch, &boot));
    EXPECT_EQ(120u, boot);

    // Something that is not a plugin of this engine.
    CComPtr<IPluginRegistrar> stranger;
    // The registrar serves as a genuine COM object that is not in this engine's plugin list.
    ASSERT_EQ(S_OK, stranger.CoCreateInstance(CLSID_PluginRegistrar, nullptr, CLSCTX_ALL));
    // Starts as true to show that the refused call still resets the result to false.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(E_INVALIDARG, manager->IsPluginEnabled(stranger, &enabled));
    EXPECT_EQ(VARIANT_FALSE, enabled);
    EXPECT_EQ(E_INVALIDARG, manager->SetPluginEnabled(stranger, VARIANT_FALSE));
    EXPECT_EQ(E_INVALIDARG, manager->put_BootTime(stranger, 1));
    EXPECT_EQ(E_INVALIDARG, manager->IsPluginEnabled(nullptr, &enabled));
    // The plugin is valid here, so the E_POINTER is for the missing result.
    EXPECT_EQ(E_POINTER, manager->IsPluginEnabled(a, nullptr));
    engine->Uninitialize();
}

TEST_F(PluginLifecycleTest, WithoutFolderAndKeyPluginsGetNeither)
{
    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = CreateEngine();
    // Passes a null folder and an empty key, so both forms of "none given" are covered.
    ASSERT_EQ(S_OK, engine->Initialize(nullptr, CComBSTR(L"")));
    // Nothing on either side of the bar means that the plugin received two empty strings.
    EXPECT_TRUE(Logged("A Initialize |"));
    // Appending the plugin's name to an empty base would give a relative folder, which must not
    // reach the plugin.
    EXPECT_FALSE(Logged("A Initialize testplugin"));
    engine->Uninitialize();
}

TEST_F(PluginLifecycleTest, InitializeTwiceIsRefused)
{
    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = StartEngine();
    // The second call passes the same arguments and must fail before it touches a plugin, hence
    // the unchanged count below.
    EXPECT_EQ(E_UNEXPECTED, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
    EXPECT_EQ(1u, CountLogged("A Initialize"));
    engine->Uninitialize();
    EXPECT_EQ(S_OK, engine->Uninitialize()) << "a second Uninitialize has nothing to do";
    // The repeated Uninitialize must not reach the plugin again.
    EXPECT_EQ(1u, CountLogged("A Uninitialize"));
}

} // namespace
} // namespace enginetest
