// The engine as an in-process COM server: registration, creation, type library.
#include "EngineTestSupport.h"

namespace enginetest {
namespace {

// Ignores case, as Windows does for file names. It compares text only, so a short name or a
// relative path for the same file counts as different.
bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

TEST_F(EngineTest, Regsvr32RegistersAndUnregistersTheEngineAndAPlugin)
{
    // With /s no dialog appears, and the exit code is the only result: 0 means success. The engine
    // comes first because the plugin's registration below calls the registrar class registered
    // here. The quotes keep a path with spaces in one piece.
    ASSERT_EQ(0u, RunAndWait(L"regsvr32.exe /s \"" + EnginePath() + L"\""));
    for (const CLSID* clsid : { &CLSID_CorvanaEngine, &CLSID_PluginRegistrar })
    {
        const std::wstring server = L"CLSID\\" + ClsidText(*clsid) + L"\\InprocServer32";
        // A null value name reads the key's default value, where COM looks for the path of the
        // server library.
        EXPECT_TRUE(SamePath(EnginePath(), ReadString(HKEY_CLASSES_ROOT, server, nullptr)));
        EXPECT_EQ(L"Apartment", ReadString(HKEY_CLASSES_ROOT, server, L"ThreadingModel"));
    }

    // The plugin's own registration records it with the engine, with the description the shell reads.
    ASSERT_EQ(0u, RunAndWait(L"regsvr32.exe /s \"" + PluginPath(testplugin::kModuleA) + L"\""));
    const std::wstring entry = L"Software\\Tolmarch\\Corvana\\Plugin\\" + ClsidText(testplugin::kClsidA);
    EXPECT_EQ(testplugin::kDescriptionA, ReadString(HKEY_LOCAL_MACHINE, entry, L"Description"));
    EXPECT_EQ(testplugin::kNameA, ReadString(HKEY_LOCAL_MACHINE, entry, L"Name"));
    EXPECT_TRUE(SamePath(PluginPath(testplugin::kModuleA), ReadString(HKEY_LOCAL_MACHINE, entry, L"Path")));
    // The eight digits are the HRESULT of the plugin's call, here S_OK, so the call was made and
    // also succeeded.
    EXPECT_TRUE(Logged("A call:RegisterPlugin 0x00000000"));

    ASSERT_EQ(0u, RunAndWait(L"regsvr32.exe /s /u \"" + PluginPath(testplugin::kModuleA) + L"\""));
    // Unregistering has to undo both halves: the entry in the engine's plugin list and the COM
    // class itself.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidText(testplugin::kClsidA)));
    EXPECT_TRUE(Logged("A call:UnregisterPlugin 0x00000000"));
}

TEST_F(EngineTest, TypeLibraryDescribesTheEventsForSinksThatBindFromIt)
{
    CComPtr<ITypeLib> library;
    // Finds the library by its ID and version 1.0 through the registry, so this also depends on
    // the type library being registered.
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_CorvanaEngine, 1, 0, LOCALE_NEUTRAL, &library));
    TLIBATTR* libraryAttributes = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&libraryAttributes));
    EXPECT_TRUE(IsEqualGUID(LIBID_CorvanaEngine, libraryAttributes->guid));
    EXPECT_EQ(1, libraryAttributes->wMajorVerNum);
    EXPECT_EQ(0, libraryAttributes->wMinorVerNum);
    // Attributes and function descriptions belong to the type library or type info that returned
    // them and must be given back through the matching Release call, not freed by the test.
    library->ReleaseTLibAttr(libraryAttributes);

    CComPtr<ITypeInfo> events;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(DIID_DCorvanaEvents, &events));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, events->GetTypeAttr(&attributes));
    EXPECT_EQ(TKIND_DISPATCH, attributes->typekind);
    bool found = false;
    // Searches every function instead of relying on a position, so events may be added or
    // reordered without breaking the test.
    for (UINT i = 0; i < attributes->cFuncs; ++i)
    {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(S_OK, events->GetFuncDesc(i, &function));
        // Sinks are called by this number, so the ID, the name and the single parameter together
        // form the contract with them. Changing the number would silently cut off existing sinks.
        if (function->memid == 0x300)
        {
            found = true;
            EXPECT_EQ(1, function->cParams);
            CComBSTR name;
            events->GetDocumentation(function->memid, &name, nullptr, nullptr, nullptr);
            EXPECT_STREQ(L"OnLocaleChanged", name);
        }
        events->ReleaseFuncDesc(function);
    }
    events->ReleaseTypeAttr(attributes);
    EXPECT_TRUE(found);

    // The engine names its event interface as its default source.
    CComPtr<EngineApi> engine = CreateEngine();
    CComQIPtr<IProvideClassInfo2> classInfo(engine);
    ASSERT_TRUE(classInfo);
    GUID source = GUID_NULL;
    // Script hosts and similar clients ask this way which event interface to connect to when they
    // know only the object.
    EXPECT_EQ(S_OK, classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
    EXPECT_TRUE(IsEqualGUID(DIID_DCorvanaEvents, source));
}

TEST_F(EngineTest, CreatedThroughTheLibrarysOwnClassObjectAndThroughCom)
{
    HMODULE library = LoadLibraryW(EnginePath().c_str());
    ASSERT_NE(nullptr, library);
    // The calling convention is part of the type: without STDAPICALLTYPE a 32-bit call through
    // this pointer would corrupt the stack.
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    ASSERT_NE(nullptr, getClassObject);

    CComPtr<IClassFactory> factory;
    // Asking the export directly bypasses the registry, so this half tests the class object apart
    // from registration.
    ASSERT_EQ(S_OK, getClassObject(CLSID_CorvanaEngine, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    CComPtr<EngineApi> direct;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_EngineApi, reinterpret_cast<void**>(&direct)));
    WORD version[4] = {};
    EXPECT_EQ(S_OK, direct->GetVersion(version));
    // The parts run from major to last, making this version 1.0.0.1.
    EXPECT_EQ(1, version[0]);
    EXPECT_EQ(0, version[1]);
    EXPECT_EQ(0, version[2]);
    EXPECT_EQ(1, version[3]);

    CComPtr<IClassFactory> none;
    // A class the library does not implement must be refused with this exact code, which is what
    // COM expects from the export.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              getClassObject(testplugin::kClsidA, IID_IClassFactory, reinterpret_cast<void**>(&none)));

    CComPtr<EngineApi> registered = CreateEngine();
    ASSERT_TRUE(registered);
    // Two engines are two objects.
    EXPECT_FALSE(registered.IsEqualObject(direct));

    CComPtr<IPluginRegistrar> registrar;
    ASSERT_EQ(S_OK, registrar.CoCreateInstance(CLSID_PluginRegistrar, nullptr, CLSCTX_ALL));
    CComQIPtr<IPluginUnregistrar> unregistrar(registrar);
    ASSERT_TRUE(unregistrar);
    // IsEqualObject compares the IUnknown pointers, so both interfaces must belong to one object,
    // following COM's identity rule.
    EXPECT_TRUE(registrar.IsEqualObject(unregistrar));
    // Gives back only the load made at the top. The interface pointers are released later, at the
    // end of the scope, and need the library to stay mapped until then; COM's own load for the
    // registrar is separate.
    FreeLibrary(library);
}

TEST_F(EngineTest, AutomationReachesTheEngineByName)
{
    CComPtr<EngineApi> engine = CreateEngine();
    CComQIPtr<IDispatch> dispatch(engine);
    ASSERT_TRUE(dispatch);
    // GetIDsOfNames takes a non-const string pointer although the name is input only, hence the
    // cast.
    LPOLESTR name = const_cast<LPOLESTR>(L"SetLocale");
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    // Early-bound automation clients store this number, so it must stay the same once published.
    EXPECT_EQ(7, id);
    CComVariant lcid(0x0407L);
    // One positional argument and no named ones.
    DISPPARAMS params = { &lcid, nullptr, 1, 0 };
    ASSERT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                                     nullptr));
    LCID current = 0;
    // Read back through the engine's own interface, which shows that the automation call changed
    // the same object's state.
    EXPECT_EQ(S_OK, engine->GetLocale(&current));
    EXPECT_EQ(0x0407u, current);
}

} // namespace
} // namespace enginetest
