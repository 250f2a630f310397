// Every named method of the engine reached through the raw vtable at its fixed
// position, as separately built callers reach it; unnamed positions answer E_NOTIMPL.
#include <stddef.h>
#include "EngineTestSupport.h"

namespace enginetest {
namespace {

// Calls engine, options, manager, collection and registrar methods by bare index and judges each
// by its effect: a value read back, a line in the plugin's log or a registry entry. Objects come
// from the typed interfaces or from an earlier slot call, and their raw pointers go to CallSlot.
// Setters run before the matching getters, so a pair in swapped positions shows up as a wrong
// result. The record layout is asserted here too, because the manager test reads its fields
// directly.
static_assert(sizeof(PluginRecord) == 564, "PluginRecord size");
static_assert(offsetof(PluginRecord, info) == 0, "PluginRecord.info");
static_assert(offsetof(PluginRecord, clsid) == 536, "PluginRecord.clsid");
static_assert(offsetof(PluginRecord, enabled) == 552, "PluginRecord.enabled");
static_assert(offsetof(PluginRecord, bootTime) == 560, "PluginRecord.bootTime");

// IDispatch takes the first seven positions of every engine interface.
constexpr int kFirst = 7;

// Walks the engine from Initialize to Uninitialize. The offsets add to kFirst, so GetPluginManager
// at kFirst + 8 is index 15 of the vtable.
TEST_F(EngineTest, EngineApiMethodsSitAtTheirPositions)
{
    // Plugin A has to be registered before Initialize, since the log lines checked below come from
    // it.
    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = CreateEngine();
    void* api = engine.p;

    CComBSTR data(m_dataDirectory.c_str()), key(m_settingsKey.c_str());
    // A call by index knows no parameter types, so nothing converts the arguments: each is cast to
    // the exact type the method takes.
    EXPECT_EQ(S_OK, CallSlot(api, kFirst + 0, static_cast<BSTR>(data), static_cast<BSTR>(key)));  // Initialize
    EXPECT_TRUE(Logged("A Initialize "));

    WORD version[4] = {};
    EXPECT_EQ(S_OK, CallSlot(api, kFirst + 2, version));  // GetVersion
    EXPECT_EQ(1, version[0]);
    EXPECT_EQ(1, version[3]);
    EXPECT_EQ(E_NOTIMPL, CallSlot(api, kFirst + 3));
    EXPECT_EQ(E_NOTIMPL, CallSlot(api, kFirst + 4));

    // The setter sits one position after its getter but runs first; lcid starts at 0, so 0x0411
    // can only come from the stored locale.
    EXPECT_EQ(S_OK, CallSlot(api, kFirst + 6, static_cast<LCID>(0x0411)));  // SetLocale
    LCID lcid = 0;
    EXPECT_EQ(S_OK, CallSlot(api, kFirst + 5, &lcid));  // GetLocale
    EXPECT_EQ(0x0411u, lcid);
    EXPECT_TRUE(Logged("A OnLocaleChanged 0x411"));

    EngineOptions* options = nullptr;
    EXPECT_EQ(S_OK, CallSlot(api, kFirst + 7, &options));  // GetOptions
    // A fatal check, because the next line dereferences the pointer. The returned reference
    // belongs to the test, which releases it.
    ASSERT_NE(nullptr, options);
    options->Release();
    PluginManager* manager = nullptr;
    EXPECT_EQ(S_OK, CallSlot(api, kFirst + 8, &manager));  // GetPluginManager
    ASSERT_NE(nullptr, manager);
    manager->Release();

    // Second in the vtable but called last, as it shuts down the plugin that the earlier checks
    // rely on.
    EXPECT_EQ(S_OK, CallSlot(api, kFirst + 1));  // Uninitialize
    EXPECT_TRUE(Logged("A Uninitialize 0x0"));
}

// Runs on an engine that was never initialized: the options can be read, changed and saved without
// it.
TEST_F(EngineTest, EngineOptionsMethodsSitAtTheirPositions)
{
    CComPtr<EngineApi> engine = CreateEngine();
    CComPtr<EngineOptions> holder;
    ASSERT_EQ(S_OK, engine->GetOptions(&holder));
    // Borrowed pointer: holder keeps the reference for the whole test.
    void* options = holder.p;

    // Starts as true so that the expected false must have been written by IsModified.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 0, &flag));  // IsModified
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_EQ(E_NOTIMPL, CallSlot(options, kFirst + 1));
    EXPECT_EQ(E_NOTIMPL, CallSlot(options, kFirst + 2));

    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 5, static_cast<VARIANT_BOOL>(VARIANT_FALSE)));  // put_AutoVersionCheck
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 4, &flag));  // get_AutoVersionCheck
    EXPECT_EQ(VARIANT_FALSE, flag);
    CComBSTR lang(L"ja-JP.dll");
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 7, static_cast<BSTR>(lang)));  // put_LangFile
    BSTR read = nullptr;
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 6, &read));  // get_LangFile
    EXPECT_STREQ(L"ja-JP.dll", read);
    // The getter hands over a string that the caller has to free.
    SysFreeString(read);
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 9, static_cast<VARIANT_BOOL>(VARIANT_TRUE)));  // put_MinimizeToTray
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 8, &flag));  // get_MinimizeToTray
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 11, static_cast<DWORD>(0x00060041)));  // put_ShowMainHotKey
    DWORD hotKey = 0;
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 10, &hotKey));  // get_ShowMainHotKey
    EXPECT_EQ(0x00060041u, hotKey);

    // The same call answered false before the setters ran; the changes above turn it to true.
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 0, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    CComBSTR key((m_settingsKey + L"\\Option").c_str());
    // Save writes below the key it is given, so the value is looked up under that same path in
    // HKEY_CURRENT_USER.
    EXPECT_EQ(S_OK, CallSlot(options, kFirst + 3, static_cast<BSTR>(key)));  // Save
    DWORD saved = 0;
    EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, m_settingsKey + L"\\Option", L"ShowMainHotKey", saved));
    EXPECT_EQ(0x00060041u, saved);
}

// Follows one plugin through the collection, the manager's switches and its record, then adds a
// second one. Initialize goes through the typed interface because its position has a test of its
// own.
TEST_F(EngineTest, PluginManagerAndCollectionMethodsSitAtTheirPositions)
{
    RegisterPlugin(testplugin::kModuleA);
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_EQ(S_OK, engine->Initialize(CComBSTR(m_dataDirectory.c_str()), CComBSTR(m_settingsKey.c_str())));
    CComPtr<PluginManager> holder = Manager(engine);
    void* manager = holder.p;

    // Offsets from kFirst: 0 to 3 are indices 7 to 10, and 13 is index 20. The failure message
    // counts from one, so offset 13 reads as position 14.
    for (int unnamed : { 0, 1, 2, 3, 13 })
        EXPECT_EQ(E_NOTIMPL, CallSlot(manager, kFirst + unnamed)) << "position " << unnamed + 1;

    PluginCollection* collection = nullptr;
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 4, 1L, -1L, &collection));  // GetPlugins
    ASSERT_NE(nullptr, collection);
    EXPECT_EQ(E_NOTIMPL, CallSlot(collection, kFirst + 0));
    long length = 0;
    EXPECT_EQ(S_OK, CallSlot(collection, kFirst + 1, &length));  // length
    EXPECT_EQ(1, length);
    VARIANT index, item;
    VariantInit(&index);
    VariantInit(&item);
    V_VT(&index) = VT_I4;
    V_I4(&index) = 0;
    // The index is a whole VARIANT passed by value, and it counts from zero: 0 is the only item
    // when length is 1.
    EXPECT_EQ(S_OK, CallSlot(collection, kFirst + 2, index, &item));  // item
    ASSERT_EQ(VT_DISPATCH, V_VT(&item));
    // The item holds its own reference, so it outlives the collection and is compared below.
    collection->Release();

    IUnknown* plugin = nullptr;
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 7, &testplugin::kClsidA, &plugin));  // GetPlugin
    ASSERT_NE(nullptr, plugin);
    // The two pointers are of different interfaces and may differ in address even for one object;
    // IsEqualObject compares their IUnknown identity. The temporary adds and releases a reference
    // of its own, leaving plugin's untouched.
    EXPECT_TRUE(CComPtr<IUnknown>(plugin).IsEqualObject(V_DISPATCH(&item)));

    // The switches change the stored flag that the records report; the running
    // plugin stays enabled for this run.
    PluginRecord record;
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 5, plugin, static_cast<VARIANT_BOOL>(VARIANT_FALSE)));  // SetPluginEnabled
    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 6, plugin, &enabled));  // IsPluginEnabled
    EXPECT_EQ(VARIANT_TRUE, enabled);
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 12, static_cast<DWORD>(0), &record));  // GetRecord
    EXPECT_EQ(0u, record.enabled);
    // Switches the flag back on by class id, where the call above went by object; both act on the
    // same stored flag.
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 14, &testplugin::kClsidA, static_cast<VARIANT_BOOL>(VARIANT_TRUE)));  // SetPluginEnabledByClsid
    // The record is a local copy and has to be fetched again to show a change.
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 12, static_cast<DWORD>(0), &record));
    EXPECT_EQ(1u, record.enabled);

    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 10, plugin, static_cast<DWORD>(250)));  // put_BootTime
    DWORD boot = 0;
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 9, plugin, &boot));  // get_BootTime
    EXPECT_EQ(250u, boot);

    DWORD count = 0;
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 11, &count));  // GetCount
    EXPECT_EQ(1u, count);
    // Fetched after put_BootTime, so the 250 set through the plugin object must also appear in the
    // record.
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 12, static_cast<DWORD>(0), &record));
    EXPECT_TRUE(IsEqualGUID(testplugin::kClsidA, record.clsid));
    EXPECT_EQ(250u, record.bootTime);

    VARIANT_BOOL registered = VARIANT_FALSE;
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 15, &testplugin::kClsidA, &registered));  // IsRegistered
    EXPECT_EQ(VARIANT_TRUE, registered);

    CComBSTR second(PluginPath(testplugin::kModuleB).c_str());
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 8, static_cast<BSTR>(second), &testplugin::kClsidB));  // AddPlugin
    EXPECT_EQ(S_OK, CallSlot(manager, kFirst + 15, &testplugin::kClsidB, &registered));
    EXPECT_EQ(VARIANT_TRUE, registered);
    // The test gives up its own references to the plugin before the engine shuts down.
    plugin->Release();
    VariantClear(&item);
    engine->Uninitialize();
}

// Reaches both registrar interfaces on one object; each has its own vtable, with RegisterPlugin at
// 11 and UnregisterPlugin at 8.
TEST_F(EngineTest, RegistrarMethodsSitAtTheirPositions)
{
    CComPtr<IPluginRegistrar> registrar;
    ASSERT_EQ(S_OK, registrar.CoCreateInstance(CLSID_PluginRegistrar, nullptr, CLSCTX_ALL));
    CComQIPtr<IPluginUnregistrar> unregistrar(registrar);
    // CComQIPtr reports a failed query only by staying null, so it is checked before use.
    ASSERT_TRUE(unregistrar);

    // These are full vtable indices, without kFirst added.
    for (int unnamed : { 7, 8, 9, 10 })
        EXPECT_EQ(E_NOTIMPL, CallSlot(registrar.p, unnamed)) << "index " << unnamed;
    EXPECT_EQ(S_OK, CallSlot(registrar.p, 11, &testplugin::kClsidB, L"Name", L"Description", static_cast<DWORD>(0),
                             L"C:\\x\\Plugin.dll"));  // RegisterPlugin
    const std::wstring entry = L"Software\\Tolmarch\\Corvana\\Plugin\\" + ClsidText(testplugin::kClsidB);
    EXPECT_EQ(L"Description", ReadString(HKEY_LOCAL_MACHINE, entry, L"Description"));

    EXPECT_EQ(E_NOTIMPL, CallSlot(unregistrar.p, 7));
    EXPECT_EQ(S_OK, CallSlot(unregistrar.p, 8, &testplugin::kClsidB));  // UnregisterPlugin
    // The key existed after registration, so its absence shows that the call removed the entry.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
}

} // namespace
} // namespace enginetest
