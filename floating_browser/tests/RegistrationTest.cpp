// Pivlet.dll registered in the prefix with the engine: its classes, its AppID, its type library
// as callers in other languages read it, and a registrar that refuses.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include "DialogAnswerer.h"
#include "PivletTestSupport.h"
#include "TestProgram.h"

using namespace pivlettest;

namespace {

// The key under HKEY_LOCAL_MACHINE that holds one subkey for each registered plugin, named by the
// plugin's class id. The first test empties it, registers, and looks for its own entry beneath it.
const wchar_t kPluginList[] = L"Software\\Tolmarch\\Corvana\\Plugin";
const wchar_t kPivletClsid[] = L"{0D851A9C-65E5-4D28-BDDF-F771D63C849C}";
// One GUID in two roles: the tests expect it both as the AppID of the classes and as the id of the
// type library, so a change to it touches both sets of registry checks.
const wchar_t kLibid[] = L"{E4696EAF-AC00-47FD-8868-768D373329BA}";

// What registration should leave in the registry for one creatable class. The progId is the
// version-independent one; the tests build the versioned one by appending ".1", as in
// Pivlet.BrowserWnd.1.
struct Coclass
{
    const wchar_t* clsid;
    const wchar_t* progId;
    const wchar_t* description;
};
// The first class is the plugin itself and repeats kPivletClsid; it is the only one checked for an
// entry in the engine's plugin list. All five are checked for their COM keys.
const Coclass kCoclasses[] = {
    { L"{0D851A9C-65E5-4D28-BDDF-F771D63C849C}", L"CorvanaPivlet.Pivlet", L"CPivlet Object" },
    { L"{69D87364-4118-4011-A0A0-F80CB9801619}", L"Pivlet.BrowserWnd", L"CBrowserWnd Object" },
    { L"{6F5E6D4C-0C78-48BB-AFE5-F90F02C01B79}", L"Pivlet.BrowserWndCollection", L"CBrowserWndCollection Object" },
    { L"{E5BDF95A-6F0C-4378-AB1E-4A1A138D654F}", L"Pivlet.HistoryData", L"CHistoryData Object" },
    { L"{371A0813-FDB3-44B1-839C-439CA6D81786}", L"Pivlet.HistoryDataCollection", L"CHistoryDataCollection Object" },
};

// The engine is registered once, before the first test of the suite. Each test then does its own
// registration of Pivlet.dll, so none relies on another having run.
class PivletRegistrationTest : public testing::Test
{
public:
    static void SetUpTestSuite() { RegisterEngine(); }
};

// One member as the type library describes it.
struct Member
{
    const wchar_t* name;
    INVOKEKIND kind;
    // A property's get and put share one id, so the id alone does not identify a row; kind tells
    // the two apart.
    MEMBERID id;
    // A negative slot skips the offset check, which the event interfaces need because they have no
    // vtable of their own.
    int slot;   // vtable position behind IDispatch's seven
    // nullptr means that the help text is not compared, not that it must be missing.
    const wchar_t* help;
};

// Compares an interface with its table row by row, so the rows must stand in the order of the type
// library's functions. firstSlot is the number of vtable entries inherited before the interface's
// own. A failing ASSERT here leaves only this helper; the calling test goes on with the next
// interface.
void ExpectMembers(ITypeLib* lib, REFIID iid, int firstSlot, const std::vector<Member>& members)
{
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(iid, &info));
    // A dual interface's own vtable view.
    TYPEATTR* attr = NULL;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    // For a dual interface the type library hands out the dispatch view first, which also lists
    // the inherited members, so the count would not match the table. The pure event interfaces
    // lack the dual flag and are read as they are.
    const bool dispatchView = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL);
    info->ReleaseTypeAttr(attr);
    if (dispatchView) {
        HREFTYPE ref = 0;
        CComPtr<ITypeInfo> vtbl;
        // Index -1 is the automation convention for reaching the vtable interface that belongs to
        // a dual dispatch interface.
        ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(-1, &ref));
        ASSERT_EQ(S_OK, info->GetRefTypeInfo(ref, &vtbl));
        info = vtbl;
    }
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    // The count is copied out because the attributes may not be read once they have been released.
    const UINT count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    // Must stop here on a mismatch: the loop below indexes members with the library's count and
    // would run past the end of a shorter table.
    ASSERT_EQ(members.size(), count);
    for (UINT i = 0; i < count; ++i) {
        const Member& m = members[i];
        SCOPED_TRACE(m.name);
        FUNCDESC* desc = NULL;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &desc));
        CComBSTR name, help;
        // Documentation is looked up by member id, which cannot tell a get from its put. The put
        // rows in the tables therefore leave the help text unchecked.
        info->GetDocumentation(desc->memid, &name, &help, NULL, NULL);
        EXPECT_STREQ(m.name, name);
        EXPECT_EQ(m.kind, desc->invkind);
        EXPECT_EQ(m.id, desc->memid);
        if (m.slot >= 0) {
            // oVft is an offset in bytes, not an index. LoadBrowserList in slot 11 behind 7
            // inherited entries gives 18 pointers: 72 bytes in a 32-bit build, 144 in a 64-bit
            // one.
            EXPECT_EQ((firstSlot + m.slot) * (int)sizeof(void*), desc->oVft);
        }
        if (m.help != nullptr) {
            EXPECT_STREQ(m.help, help);
        }
        info->ReleaseFuncDesc(desc);
    }
}

// The kinds used in the tables below. A property that can be read and written takes two rows, the
// get directly before the put, each with its own vtable slot.
const INVOKEKIND M = INVOKE_FUNC;
const INVOKEKIND G = INVOKE_PROPERTYGET;
const INVOKEKIND P = INVOKE_PROPERTYPUT;

} // namespace

// Runs the whole round trip through regsvr32 in a separate process: register, inspect the
// registry, create the plugin by name, unregister, and check that the entries are gone.
TEST_F(PivletRegistrationTest, RegisterServerWithComAndTheEngineAndBack)
{
    // Clears what an earlier run may have left, so that an entry found below can only come from
    // this registration. The key may be missing, so the result is not checked.
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kPluginList);
    const std::wstring path = testkit::BesideProgram(L"Pivlet.dll");
    // regsvr32 exits with 0 only when the library loaded and its DllRegisterServer succeeded. The
    // path is quoted because it may contain spaces.
    ASSERT_EQ(0u, testkit::RunAndWait(L"regsvr32.exe /s \"" + path + L"\""));

    for (const Coclass& c : kCoclasses) {
        SCOPED_TRACE(c.progId);
        const std::wstring key = std::wstring(L"CLSID\\") + c.clsid;
        const std::wstring versioned = std::wstring(c.progId) + L".1";
        EXPECT_EQ(c.description, ReadString(HKEY_CLASSES_ROOT, key, NULL));
        // COM keeps the ProgIDs, paths and descriptions as default values, hence the NULL value
        // name; AppID and ThreadingModel are named values.
        EXPECT_EQ(versioned, ReadString(HKEY_CLASSES_ROOT, key + L"\\ProgID", NULL));
        EXPECT_EQ(c.progId, ReadString(HKEY_CLASSES_ROOT, key + L"\\VersionIndependentProgID", NULL));
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, key + L"\\Programmable"));
        // Compared without regard to case, since Windows paths may differ in case and still name
        // the same file.
        EXPECT_EQ(0, lstrcmpiW(path.c_str(), ReadString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", NULL).c_str()));
        EXPECT_EQ(L"apartment", ReadString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"));
        EXPECT_EQ(kLibid, ReadString(HKEY_CLASSES_ROOT, key, L"AppID"));
        EXPECT_EQ(kLibid, ReadString(HKEY_CLASSES_ROOT, key + L"\\TypeLib", NULL));
        // Both names must lead to the class: the versioned and the plain ProgID each carry the
        // CLSID, and the plain one also points to the versioned one through CurVer.
        EXPECT_EQ(c.clsid, ReadString(HKEY_CLASSES_ROOT, versioned + L"\\CLSID", NULL));
        EXPECT_EQ(c.description, ReadString(HKEY_CLASSES_ROOT, c.progId, NULL));
        EXPECT_EQ(c.clsid, ReadString(HKEY_CLASSES_ROOT, std::wstring(c.progId) + L"\\CLSID", NULL));
        EXPECT_EQ(versioned, ReadString(HKEY_CLASSES_ROOT, std::wstring(c.progId) + L"\\CurVer", NULL));
    }
    EXPECT_EQ(L"Pivlet", ReadString(HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + kLibid, NULL));
    EXPECT_EQ(kLibid, ReadString(HKEY_CLASSES_ROOT, L"AppID\\Pivlet.DLL", L"AppID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibid + L"\\1.0"));
    const std::wstring entry = std::wstring(kPluginList) + L"\\" + kPivletClsid;
    EXPECT_EQ(L"Pivlet", ReadString(HKEY_LOCAL_MACHINE, entry, L"Name"));
    EXPECT_EQ(L"browser in desktop", ReadString(HKEY_LOCAL_MACHINE, entry, L"Description"));

    // Registered, the plugin is made by its name as scripts make it.
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"CorvanaPivlet.Pivlet", &clsid));
    CComPtr<ICorvanaPlugin> plugin;
    EXPECT_EQ(S_OK, plugin.CoCreateInstance(clsid, NULL, CLSCTX_ALL));
    // Lets the plugin object go before its server is unregistered, instead of holding it until the
    // end of the test.
    plugin.Release();

    ASSERT_EQ(0u, testkit::RunAndWait(L"regsvr32.exe /s /u \"" + path + L"\""));
    for (const Coclass& c : kCoclasses) {
        SCOPED_TRACE(c.progId);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + c.clsid));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, c.progId));
    }
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\Pivlet.DLL"));
    // The shared AppID parent belongs to the whole system; unregistration may remove only the
    // plugin's own subkey from it.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"AppID"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
}

// Calls the library's export inside this process instead of using regsvr32, because a class object
// registered as an in-process server is seen only by the process that registered it. A regsvr32
// process would reach the real registrar.
TEST_F(PivletRegistrationTest, ARefusingRegistrarShowsItsBoxes)
{
    HMODULE module = Library();
    ASSERT_TRUE(module != NULL);
    const struct
    {
        const char* name;
        HRESULT registerResult, unregisterResult;
        std::vector<std::wstring> captions;
        // When the registrar refuses, the library asks it to unregister. If that succeeds, the COM
        // keys are removed again; if that is refused too, they stay behind.
        bool comRegistrationStays;
    } cases[] = {
        { "register refused", E_ACCESSDENIED, S_OK, { L"RegisterPlugin" }, false },
        { "register and unregister refused", E_ACCESSDENIED, E_FAIL, { L"RegisterPlugin", L"UnregisterPlugin" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistrar registrar;
        registrar.registerResult = c.registerResult;
        registrar.unregisterResult = c.unregisterResult;
        DWORD cookie = 0;
        // From here until the revoke, creating the registrar's class in this process reaches the
        // fake on the stack, so the revoke has to come before the fake goes out of scope.
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_PluginRegistrar, static_cast<IClassFactory*>(&registrar),
                                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
        HRESULT hr = S_OK;
        std::vector<testkit::DialogAnswerer::Box> boxes;
        {
            // The refusal shows message boxes, which would hold up the call until someone closed
            // them. The answerer lives just for the call, and its records are copied out before it
            // ends.
            testkit::DialogAnswerer answerer(IDOK);
            hr = CallExport(module, "DllRegisterServer");
            boxes = answerer.Boxes();
        }
        CoRevokeClassObject(cookie);
        // The caller gets the error of the registration, also when unregistering fails afterwards:
        // the second case expects E_ACCESSDENIED, not E_FAIL.
        EXPECT_EQ(c.registerResult, hr);
        EXPECT_EQ(std::vector<std::wstring>{ L"Pivlet|browser in desktop" }, registrar.names);
        // Exactly one attempt to unregister is made, even though the registration itself was
        // refused.
        EXPECT_EQ(1, registrar.unregisterCalls);
        // Stops on a wrong number of boxes, since the lines below index them, boxes[0] included.
        ASSERT_EQ(c.captions.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(c.captions[i], boxes[i].caption);
        // 0x80070005 is E_ACCESSDENIED, the fake's answer to registering; 0x80004005 in the second
        // box is E_FAIL, its answer to unregistering.
        EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"Failed, Plugin registration.\r\nError:0x80070005"));
        if (boxes.size() > 1) {
            EXPECT_NE(std::wstring::npos, boxes[1].text.find(L"Failed, Plugin unregistration.\r\nError:0x80004005"));
        }
        for (const Coclass& k : kCoclasses) {
            EXPECT_EQ(c.comRegistrationStays,
                      KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + k.clsid + L"\\InprocServer32"))
                << k.progId;
            // Removes by hand what the second case leaves behind, so that neither a later case nor
            // a later test finds stale classes.
            SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + k.clsid).c_str());
            SHDeleteKeyW(HKEY_CLASSES_ROOT, k.progId);
            SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(k.progId) + L".1").c_str());
        }
    }
    FreeLibrary(module);
}

// Registers the library, loads its type library through the registry as a caller in another
// language would, and holds each interface against a fixed table. Ids and slots are what compiled
// callers were built against, so a changed row means a broken caller.
TEST_F(PivletRegistrationTest, TypeLibraryMembersInTheirSlots)
{
    HMODULE module = Library();
    ASSERT_TRUE(module != NULL);
    ASSERT_EQ(S_OK, CallExport(module, "DllRegisterServer"));
    CComPtr<ITypeLib> lib;
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_Pivlet, 1, 0, 0x409, &lib));
    CComBSTR libName, libHelp;
    // Member id -1 asks for the documentation of the library itself instead of one of its types.
    lib->GetDocumentation(-1, &libName, &libHelp, NULL, NULL);
    EXPECT_STREQ(L"Pivlet", libName);
    EXPECT_STREQ(L"Pivlet 1.0 Type Library", libHelp);

    // Seven entries come first: three of IUnknown and four of IDispatch. Slots run on without gaps
    // while ids may jump: BrowserCount has id 0xA but slot 9.
    ExpectMembers(lib, IID_IPivlet, 7, {
        { L"AppendBrowserWindow", M, 0x1, 0, L"AppendBrowserWindow Method" },
        { L"CanAppendBrowserWindow", G, 0x2, 1, L"CanAppendBrowserWindow Method" },
        { L"ShowBrowserWindow", M, 0x3, 2, L"Method ShowBrowserWindow" },
        { L"MoveBrowserWindowIndex", M, 0x4, 3, nullptr },
        { L"BrowserThrough", G, 0x5, 4, L"Property BrowserThrough" },
        { L"BrowserThrough", P, 0x5, 5, nullptr },
        { L"BrowserWindowVisible", G, 0x6, 6, L"BrowserWindowVisible Method" },
        { L"HasBrowserWindowIndex", M, 0x7, 7, L"HasBrowserWindowIndex Method" },
        { L"CanRegisteredNum", G, 0x8, 8, nullptr },
        { L"BrowserCount", G, 0xA, 9, nullptr },
        { L"BrowserDisplayedCount", G, 0xB, 10, nullptr },
        { L"LoadBrowserList", M, 0xC, 11, L"LoadBrowserList" },
        { L"SaveBrowserList", M, 0xD, 12, nullptr },
        { L"BrowserIDToIndex", M, 0x11, 13, nullptr },
        { L"UpdateInternetConnect", M, 0x12, 14, nullptr },
        { L"ClearBrowserWindow", M, 0x13, 15, nullptr },
        { L"DeleteBrowserWindow", M, 0x14, 16, nullptr },
        { L"DataDirectory", G, 0x15, 17, nullptr },
        { L"DataDirectory", P, 0x15, 18, nullptr },
        { L"Suspend", G, 0x16, 19, nullptr },
        { L"Suspend", P, 0x16, 20, nullptr },
        { L"FeedProcess", G, 0x17, 21, nullptr },
        { L"FeedProcess", P, 0x17, 22, nullptr },
        { L"FadeInProcess", G, 0x18, 23, nullptr },
        { L"FadeInProcess", P, 0x18, 24, nullptr },
        { L"FadeOutProcess", G, 0x19, 25, nullptr },
        { L"FadeOutProcess", P, 0x19, 26, nullptr },
        { L"ClingWindowAvail", G, 0x1A, 27, nullptr },
        { L"ClingWindowAvail", P, 0x1A, 28, nullptr },
        { L"ClingSyncMoveKey", G, 0x1B, 29, nullptr },
        { L"ClingSyncMoveKey", P, 0x1B, 30, nullptr },
        { L"TransparentHotKey", G, 0x1C, 31, nullptr },
        { L"TransparentHotKey", P, 0x1C, 32, nullptr },
        { L"GetTransparentRegisterHotKey", M, 0x1D, 33, L"Method GetTransparentRegisterHotKey" },
    });
    // IPivlet2 continues the vtable of IPivlet, whose 34 entries follow IDispatch's seven, so its
    // first method sits at index 41. A member added to IPivlet would shift all of these.
    ExpectMembers(lib, IID_IPivlet2, 7 + 34, {
        { L"QueryBrowserWindow", M, 0x65, 0, L"Method QueryBrowserWindow" },
        { L"AppendBrowserWindow2", M, 0x66, 1, nullptr },
        { L"CreateBrowserWindow", M, 0x67, 2, nullptr },
        { L"ReadBrowserList", M, 0x68, 3, nullptr },
        { L"QueryBrowserWindow2", M, 0x69, 4, nullptr },
        { L"WriteBrowserList", M, 0x6A, 5, L"Method WriteBrowserList" },
    });
    // Id 0 makes item the default member, and DISPID_NEWENUM is the id by which script languages
    // find the enumerator for their for-each loops.
    ExpectMembers(lib, IID_IBrowserWndCollection, 7, {
        { L"item", M, 0x0, 0, L"item Method" },
        { L"add", M, 0x1, 1, L"add Method" },
        { L"length", G, 0x2, 2, L"length Property" },
        { L"_newEnum", G, DISPID_NEWENUM, 3, L"_newEnum Property" },
        { L"ChangeBrowserThrough", M, 0x3, 4, L"Method ChangeBrowserThrough" },
        { L"BrowserIDToIndex", M, 0x4, 5, nullptr },
        { L"clear", M, 0x5, 6, L"Method clear" },
        { L"remove", M, 0x6, 7, nullptr },
        { L"closeAll", M, 0x7, 8, nullptr },
        { L"clearWithClose", M, 0x8, 9, nullptr },
    });
    // Help texts are held as the library has them, also where they differ from the member's name,
    // as with WindowVisible and Create.
    ExpectMembers(lib, IID_IBrowserWnd, 7, {
        { L"ChangeBrowserThrough", M, 0x1, 0, nullptr },
        { L"Option", G, 0x2, 1, nullptr }, { L"Option", P, 0x2, 2, nullptr },
        { L"WindowVisible", G, 0x3, 3, L"Property IsWindowVisible" },
        { L"Create", M, 0x5, 4, L"Method CreateWindow" },
        { L"Destroy", M, 0x6, 5, L"Method Destroy" },
        { L"BrowserID", G, 0x7, 6, nullptr }, { L"BrowserID", P, 0x7, 7, nullptr },
        { L"Name", G, 0x8, 8, L"Property Name" }, { L"Name", P, 0x8, 9, nullptr },
        { L"URL", G, 0x9, 10, nullptr }, { L"URL", P, 0x9, 11, nullptr },
        { L"Zoom", G, 0xA, 12, nullptr }, { L"Zoom", P, 0xA, 13, nullptr },
        { L"ScrollPos", G, 0xB, 14, nullptr }, { L"ScrollPos", P, 0xB, 15, nullptr },
        { L"GetScrollIntoTagTree", M, 0xC, 16, nullptr },
        { L"GetPositionTagTree", M, 0xD, 17, nullptr },
        { L"SetScrollIntoTagTree", M, 0xE, 18, nullptr },
        { L"InitWindowRect", G, 0xF, 19, nullptr }, { L"InitWindowRect", P, 0xF, 20, nullptr },
        { L"ReloadElapseSec", G, 0x10, 21, nullptr }, { L"ReloadElapseSec", P, 0x10, 22, nullptr },
        { L"LayeredWindowAlpha", G, 0x11, 23, nullptr }, { L"LayeredWindowAlpha", P, 0x11, 24, nullptr },
        { L"SetLayeredWindowAlpha", M, 0x12, 25, nullptr },
        { L"LayeredWindowAlphaActive", G, 0x13, 26, nullptr }, { L"LayeredWindowAlphaActive", P, 0x13, 27, nullptr },
        { L"NowLayeredWindowAlpha", G, 0x14, 28, nullptr },
        { L"LayeredWindowAlphaEnable", G, 0x15, 29, nullptr }, { L"LayeredWindowAlphaEnable", P, 0x15, 30, nullptr },
        { L"HistoryMaxNum", G, 0x16, 31, nullptr }, { L"HistoryMaxNum", P, 0x16, 32, nullptr },
        { L"InternalWidth", G, 0x17, 33, nullptr }, { L"InternalWidth", P, 0x17, 34, nullptr },
        { L"FadeInProcess", G, 0x18, 35, nullptr }, { L"FadeInProcess", P, 0x18, 36, nullptr },
        { L"GetFadeInProcess", M, 0x19, 37, nullptr },
        { L"FadeOutProcess", G, 0x1A, 38, nullptr }, { L"FadeOutProcess", P, 0x1A, 39, nullptr },
        { L"GetFadeOutProcess", M, 0x1B, 40, nullptr },
        { L"Property", G, 0x1C, 41, nullptr }, { L"Property", P, 0x1C, 42, nullptr },
        { L"getHistoryData", M, 0x1D, 43, nullptr },
        { L"createXMLElement", M, 0x1E, 44, nullptr },
        { L"BrowserQueryControl", M, 0x1F, 45, nullptr },
        { L"DeleteData", M, 0x20, 46, nullptr },
        { L"DrawWebPage", M, 0x21, 47, nullptr },
        { L"GetLastHistoryFilePath", M, 0x22, 48, nullptr },
        { L"Initialize", M, 0x23, 49, nullptr },
        { L"ShowPropertyDlg", M, 0x24, 50, nullptr },
        { L"QueryPivlet", M, 0x25, 51, nullptr },
        { L"HTMLSource", G, 0x26, 52, nullptr }, { L"HTMLSource", P, 0x26, 53, nullptr },
        { L"RefreshReason", G, 0x27, 54, L"property RefreshReason" },
    });
    ExpectMembers(lib, IID_IHistoryData, 7, {
        { L"FilePath", G, 0x1, 0, L"Property FilePath" }, { L"Date", G, 0x2, 1, nullptr },
        { L"BrowserID", G, 0x3, 2, nullptr }, { L"ImagePath", G, 0x4, 3, nullptr },
    });
    // The ids differ from those of the window collection: length is 0x1 here and 0x2 there, and
    // add is 0x2 here and 0x1 there.
    ExpectMembers(lib, IID_IHistoryDataCollection, 7, {
        { L"item", M, 0x0, 0, nullptr }, { L"length", G, 0x1, 1, nullptr },
        { L"_newEnum", G, DISPID_NEWENUM, 2, nullptr }, { L"add", M, 0x2, 3, nullptr },
        { L"Sort", M, 0x3, 4, L"Method Sort" },
    });
    // Events are called by id through IDispatch::Invoke, so only ids, kinds, names and order
    // count; with every slot at -1, firstSlot has no effect.
    ExpectMembers(lib, DIID_DPivletEvents, 0, {
        { L"Show", M, 0x300, -1, L"Method Show" }, { L"Close", M, 0x301, -1, nullptr },
        { L"DocumentComplete", M, 0x302, -1, nullptr }, { L"PropertyChange", M, 0x303, -1, nullptr },
        { L"TitleChange", M, 0x304, -1, nullptr },
        { L"OnAppendBrowserWindow", M, 0x305, -1, L"Method AppendBrowserWindow" },
        { L"OnClearBrowserWindow", M, 0x306, -1, L"Method ClearBrowserWindow" },
        { L"OnDeleteBrowserWindow", M, 0x307, -1, L"Method DeleteBrowserWindow" },
        { L"OnMoveBrowserWindowIndex", M, 0x308, -1, L"Method MoveBrowserWindowIndex" },
        { L"InetConnected", M, 0x309, -1, L"Method InetConnected" },
    });
    // The first five events carry the same names as the plugin's but start at 0x200 instead of
    // 0x300.
    ExpectMembers(lib, DIID_DBrowserWndEvents, 0, {
        { L"Show", M, 0x200, -1, nullptr }, { L"Close", M, 0x201, -1, nullptr },
        { L"DocumentComplete", M, 0x202, -1, nullptr }, { L"PropertyChange", M, 0x203, -1, nullptr },
        { L"TitleChange", M, 0x204, -1, L"Method TitleChange" },
    });

    // The enumerations' values, read back by name.
    const struct { const wchar_t* name; long value; } constants[] = {
        { L"HCSORT_DESC", 1 }, { L"BWOPT_WNDTOPMOST", 0 }, { L"BWOPT_PICTUREMODE", 11 }, { L"BWFADE_SYSTEM", 0 },
        { L"BWFADE_KEEP", 5 }, { L"BWPROPF_GRAYSCALE", 8 }, { L"BWREFRESH_AUTO", 1 },
    };
    for (const auto& c : constants) {
        SCOPED_TRACE(c.name);
        CComPtr<ITypeInfo> info;
        MEMBERID id = 0;
        // Goes in as the most matches wanted and comes back as the number found.
        USHORT found = 1;
        ASSERT_EQ(S_OK, lib->FindName(const_cast<LPOLESTR>(c.name), 0, &info.p, &id, &found));
        ASSERT_EQ(1u, found);
        VARDESC* var = NULL;
        TYPEATTR* attr = NULL;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
        EXPECT_EQ(TKIND_ENUM, attr->typekind);
        for (UINT i = 0; i < attr->cVars; ++i) {
            ASSERT_EQ(S_OK, info->GetVarDesc(i, &var));
            // FindName gives the enumeration and the member's id but not its value, so the
            // enumeration's constants are walked until the id matches.
            if (var->memid == id) {
                EXPECT_EQ(c.value, V_I4(var->lpvarValue));
            }
            info->ReleaseVarDesc(var);
        }
        info->ReleaseTypeAttr(attr);
    }
    FreeLibrary(module);
}
