// Browser.dll registered in the prefix with the engine: its class, ProgIDs, AppID and type library,
// the registrar's arguments, a registrar that refuses and one that cannot be made.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include "BrowserTestSupport.h"
#include "DialogAnswerer.h"
#include "TestProgram.h"

using namespace browsertest;

namespace {

// Registers Browser.dll in the real registry and compares what it writes with fixed expectations,
// by two routes. The first test goes through regsvr32 in a separate process, reads the keys back,
// loads the type library, creates the plugin by ProgID and then unregisters. The second calls
// DllRegisterServer inside the test process, with a fake registrar class object standing in front,
// so each outcome can be dictated and the calls recorded. Both share the machine-wide keys named
// by these constants, so each clears state that could make a later check pass on leftovers.
const wchar_t kPluginList[] = L"Software\\Tolmarch\\Corvana\\Plugin";
const wchar_t kClsid[] = L"{D3FA4D1C-BA3E-4144-BFC6-ABA33072BDA9}";
const wchar_t kLibid[] = L"{880FD03F-2E39-4A1B-825B-228A8B5720FA}";
const wchar_t kProgId[] = L"CorvanaBrowser.BrowserFrame";

class BrowserRegistrationTest : public testing::Test
{
public:
    // googletest runs this once, before the first test of the suite, so both tests share one
    // engine registration.
    static void SetUpTestSuite() { RegisterEngine(); }
};

// SHDeleteKeyW removes a key with everything below it. The results are ignored because a case may
// already have undone its registration, leaving nothing to delete. The AppID, TypeLib and plugin
// list entries are not touched.
void RemoveComRegistration()
{
    SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClsid).c_str());
    SHDeleteKeyW(HKEY_CLASSES_ROOT, kProgId);
    SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(kProgId) + L".1").c_str());
}

} // namespace

TEST_F(BrowserRegistrationTest, RegisterServerWithComAndTheEngineAndBack)
{
    // Starts without a plugin list, so the Name and Description found below were written by this
    // registration.
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kPluginList);
    const std::wstring path = testkit::BesideProgram(L"Browser.dll");
    // regsvr32 exits with 0 on success; /s keeps it from showing a message box that would block
    // the run.
    ASSERT_EQ(0u, testkit::RunAndWait(L"regsvr32.exe /s \"" + path + L"\""));

    const std::wstring key = std::wstring(L"CLSID\\") + kClsid;
    const std::wstring versioned = std::wstring(kProgId) + L".1";
    // A NULL value name stands for the key's default value. The AppID and the type library share
    // one GUID, hence kLibid in both kinds of row.
    const struct
    {
        HKEY root;
        std::wstring key;
        const wchar_t* value;
        std::wstring expected;
    } rows[] = {
        { HKEY_CLASSES_ROOT, key, NULL, L"CBrowserFrame Object" },
        { HKEY_CLASSES_ROOT, key + L"\\ProgID", NULL, versioned },
        { HKEY_CLASSES_ROOT, key + L"\\VersionIndependentProgID", NULL, kProgId },
        { HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"apartment" },
        { HKEY_CLASSES_ROOT, key, L"AppID", kLibid },
        { HKEY_CLASSES_ROOT, key + L"\\TypeLib", NULL, kLibid },
        { HKEY_CLASSES_ROOT, versioned, NULL, L"CBrowserFrame Object" },
        { HKEY_CLASSES_ROOT, versioned + L"\\CLSID", NULL, kClsid },
        { HKEY_CLASSES_ROOT, kProgId, NULL, L"CBrowserFrame Object" },
        { HKEY_CLASSES_ROOT, std::wstring(kProgId) + L"\\CLSID", NULL, kClsid },
        { HKEY_CLASSES_ROOT, std::wstring(kProgId) + L"\\CurVer", NULL, versioned },
        { HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + kLibid, NULL, L"Browser" },
        { HKEY_CLASSES_ROOT, L"AppID\\Browser.DLL", L"AppID", kLibid },
        { HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibid + L"\\1.0", NULL, L"Browser 1.0 Type Library" },
        { HKEY_LOCAL_MACHINE, std::wstring(kPluginList) + L"\\" + kClsid, L"Name", L"Browser" },
        { HKEY_LOCAL_MACHINE, std::wstring(kPluginList) + L"\\" + kClsid, L"Description", L"Tab browser plugin." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.expected, ReadString(row.root, row.key, row.value));
    }
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, key + L"\\Programmable"));
    // Paths are compared without case, since the registered spelling may differ from the one built
    // here.
    EXPECT_EQ(0, lstrcmpiW(path.c_str(), ReadString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", NULL).c_str()));

    // The type library names the class as scripts see it.
    CComPtr<ITypeLib> lib;
    // The library is located through its registry entry, version 1.0, so this also proves that the
    // TypeLib key leads to a loadable file.
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_Browser, 1, 0, 0, &lib));
    CComBSTR name;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_EQ(S_OK, lib->GetDocumentation(-1, &name, NULL, NULL, NULL));
    EXPECT_STREQ(L"Browser", name);
    CComPtr<ITypeInfo> coclass;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(CLSID_BrowserFrame, &coclass));
    CComBSTR help;
    coclass->GetDocumentation(MEMBERID_NIL, NULL, &help, NULL, NULL);
    EXPECT_STREQ(L"BrowserFrame Class", help);

    // Registered, the plugin is made by its name as the engine makes it.
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(kProgId, &clsid));
    CComPtr<ICorvanaPlugin> plugin;
    EXPECT_EQ(S_OK, plugin.CoCreateInstance(clsid, NULL, CLSCTX_ALL));
    plugin.Release();

    ASSERT_EQ(0u, testkit::RunAndWait(L"regsvr32.exe /s /u \"" + path + L"\""));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kProgId));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\Browser.DLL"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kPluginList) + L"\\" + kClsid));
}

TEST_F(BrowserRegistrationTest, TheRegistrarsAnswersBoxesAndUndo)
{
    HMODULE module = Library();
    ASSERT_TRUE(module != NULL);
    const std::wstring path = testkit::BesideProgram(L"Browser.dll");
    // The fields of a recorded registration up to the module path, which is appended when
    // comparing.
    const std::wstring registration = std::wstring(kClsid) + L"|Browser|Tab browser plugin.|0|";
    // Each row sets the registrar's three answers and lists what must follow. When registering is
    // refused with E_ACCESSDENIED, one box shows 0x80070005, one unregistration is tried and the
    // COM keys go. If that unregistration fails too, a second box appears and the keys stay, yet
    // the result is still the first error, not E_FAIL. A registrar that cannot be created gives
    // its error without a box or an undo, and the keys stay.
    const struct
    {
        const char* name;
        HRESULT createResult, registerResult, unregisterResult;
        HRESULT expected;
        std::vector<std::wstring> captions;
        std::vector<std::wstring> texts;
        size_t registrations, unregistrations;
        bool comRegistrationStays;
    } cases[] = {
        { "accepted", S_OK, S_OK, S_OK, S_OK, {}, {}, 1, 0, true },
        { "register refused", S_OK, E_ACCESSDENIED, S_OK, E_ACCESSDENIED, { L"RegisterPlugin" },
          { L"プラグインの登録に失敗しました。\r\nError:0x80070005" }, 1, 1, false },
        { "a success that is not S_OK counts as refused", S_OK, S_FALSE, S_OK, S_FALSE, { L"RegisterPlugin" },
          { L"プラグインの登録に失敗しました。\r\nError:0x00000001" }, 1, 1, false },
        { "register and unregister refused", S_OK, E_ACCESSDENIED, E_FAIL, E_ACCESSDENIED,
          { L"RegisterPlugin", L"UnregisterPlugin" },
          { L"プラグインの登録に失敗しました。\r\nError:0x80070005", L"プラグインの解除に失敗しました。\r\nError:0x80004005" },
          1, 1, true },
        { "missing registrar", E_OUTOFMEMORY, S_OK, S_OK, E_OUTOFMEMORY, {}, {}, 0, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistrar registrar;
        registrar.createResult = c.createResult;
        registrar.registerResult = c.registerResult;
        registrar.unregisterResult = c.unregisterResult;
        DWORD cookie = 0;
        // COM looks at class objects registered in the process before the registry, so the DLL's
        // request for the registrar reaches the fake. The fake lives on the stack and must be
        // revoked before the iteration ends.
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_PluginRegistrar, static_cast<IClassFactory*>(&registrar),
                                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
        HRESULT hr = S_OK;
        std::vector<testkit::DialogAnswerer::Box> boxes;
        {
            // Answers boxes with OK while the export runs, which would otherwise wait for a user.
            // The list is copied out before the answerer goes.
            testkit::DialogAnswerer answerer(IDOK);
            hr = CallExport(module, "DllRegisterServer");
            boxes = answerer.Boxes();
        }
        CoRevokeClassObject(cookie);
        EXPECT_EQ(c.expected, hr);
        ASSERT_EQ(c.registrations, registrar.registrations.size());
        if (c.registrations > 0) {
            EXPECT_EQ(0, lstrcmpiW((registration + path).c_str(), registrar.registrations[0].c_str()))
                << registrar.registrations[0];
        }
        EXPECT_EQ(c.unregistrations, registrar.unregistrations.size());
        // Fatal on a mismatch, because the loop indexes captions and texts by the number of boxes.
        ASSERT_EQ(c.captions.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(c.captions[i], boxes[i].caption);
            EXPECT_NE(std::wstring::npos, boxes[i].text.find(c.texts[i])) << boxes[i].text;
        }
        EXPECT_EQ(c.comRegistrationStays,
                  KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClsid + L"\\InprocServer32"));
        // Without this, the keys left by the fourth case would satisfy the last one, which also
        // expects them to stay.
        RemoveComRegistration();
    }
    FreeLibrary(module);
}
