// Dunsmere.dll as the shell and the engine use it: registration, the object's interfaces, the
// plugin contract, and its start in a data folder.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <commctrl.h>
#include <docobj.h>
#include <mmsystem.h>
#include <shlwapi.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "BrowserPaneFakes.h"
#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "DialogAnswerer.h"
#include "Dunsmere.h"
#include "FakeWebBrowser.h"
#include "FeedReaderMessages.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PluginLibrary.h"
#include "TempFolder.h"
#include "TestProgram.h"
#include "WindowFinder.h"

// The feed reader's start asks the program for a step to fail: only this test program answers.
static int g_initializeStepToFail = 0;
extern "C" __declspec(dllexport) int __cdecl DunsmereInitializeStepToFail()
{
    return g_initializeStepToFail;
}

namespace {

using testkit::CallExport;
using testkit::KeyExists;
using testkit::MappedViewsOf;
using testkit::MenuTexts;
using testkit::ReadString;

const wchar_t kPluginList[] = L"Software\\Tolmarch\\Corvana\\Plugin";
const wchar_t kClsidText[] = L"{9F46B2CC-CECA-494E-A52F-C057C7E99BE6}";
const wchar_t kLibidText[] = L"{8B1AAD78-731A-477F-9B84-2F395AD44C4C}";
const wchar_t kTreeClass[] = L"FeedTreeBookmarkWindow";
const wchar_t kFrameClass[] = L"Corvana_FeedReaderFrame";

void CALLBACK IgnoreTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
}

// The identifier the multimedia timer hands out next; its own timer is gone at once.
UINT NextTimerId()
{
    const UINT id = timeSetEvent(60000, 0, IgnoreTimer, 0, TIME_ONESHOT);
    timeKillEvent(id);
    return id;
}

// How many timers handed out from the first identifier up to the end are still running; killed
// by the count, so that none of them outlives the test.
unsigned LiveTimersFrom(UINT first, UINT end)
{
    unsigned live = 0;
    for (UINT id = first; id != end && id - first < 1000; ++id) {
        if (timeKillEvent(id) == TIMERR_NOERROR)
            ++live;
    }
    return live;
}

// The library, loaded once for the whole program.
HMODULE Library(const wchar_t* name = L"Dunsmere.dll")
{
    return LoadLibraryW(testkit::BesideProgram(name).c_str());
}

CComPtr<IUnknown> CreatePlugin(HMODULE module)
{
    return testkit::CreateObject(module, CLSID_CFeedReaderFrame);
}

CComPtr<EngineApi> CreateEngine()
{
    CComPtr<EngineApi> engine;
    engine.CoCreateInstance(CLSID_CorvanaEngine, NULL, CLSCTX_INPROC_SERVER);
    return engine;
}

struct FoundWindows
{
    const wchar_t* name;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND h, LPARAM p)
{
    FoundWindows* f = reinterpret_cast<FoundWindows*>(p);
    WCHAR cls[64];
    if (GetClassNameW(h, cls, 64) && wcscmp(cls, f->name) == 0)
        f->found.push_back(h);
    return TRUE;
}

std::vector<HWND> ThreadWindows(const wchar_t* className)
{
    FoundWindows find = { className, {} };
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, (LPARAM)&find);
    return find.found;
}

// A plugin of its own started on a data folder, with its tab window in a parent of its own.
void StartWithWindow(HMODULE module, EngineApi* engine, const std::wstring& data, CComQIPtr<ICorvanaPlugin>& plugin,
                     CComQIPtr<ICorvanaTabFrame>& tab, HWND& parent, HWND& window)
{
    CComPtr<IUnknown> object = CreatePlugin(module);
    plugin = object.p;
    tab = object.p;
    ASSERT_TRUE(plugin && tab);
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(data.c_str()), NULL));
    parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 600, 400, NULL, NULL, NULL, NULL);
    RECT rc = { 0, 0, 600, 400 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
}

// Stops what StartWithWindow started: the tab window, its parent, then the plugin.
void StopWithWindow(ICorvanaPlugin* plugin, ICorvanaTabFrame* tab, HWND parent)
{
    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    DestroyWindow(parent);
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    testkit::PumpPending();
}

// Waits until the plugin window's status bar shows a notice holding the needle, in the pane of
// the notices (the last, 7); the text last seen is left in status.
void WaitForStatusBarText(HWND window, const wchar_t* needle, std::wstring& status)
{
    const HWND bar = FindWindowExW(window, NULL, L"msctls_statusbar32", NULL);
    ASSERT_TRUE(bar != NULL);
    const int kNoticePane = 7;
    EXPECT_TRUE(testkit::PumpUntil([&]() {
        WCHAR text[1024] = L"";
        if (SendMessageW(bar, SB_GETPARTS, 0, 0) > kNoticePane &&
            LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, kNoticePane, 0)) < 1024)
            SendMessageW(bar, SB_GETTEXTW, kNoticePane, (LPARAM)text);
        status = text;
        return status.find(needle) != std::wstring::npos;
    })) << testing::PrintToString(status);
}

// The shell's main frame as a plugin sees it through its site: it records what it is told.
class FakeMainFrame : public ICorvanaMainFrame, public IOleCommandTarget
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = NULL;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICorvanaMainFrame))
            *ppv = static_cast<ICorvanaMainFrame*>(this);
        else if (IsEqualIID(riid, IID_IOleCommandTarget) && withCommandTarget)
            *ppv = static_cast<IOleCommandTarget*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetTitle)(BSTR* title) override
    {
        *title = SysAllocString(L"");
        return S_OK;
    }
    STDMETHOD(SetTitle)(IUnknown*, BSTR) override { return S_OK; }
    STDMETHOD(SetPluginMenu)(IUnknown* plugin, HMENU menu) override
    {
        menuPlugins.push_back(plugin);
        menus.push_back(MenuTexts(menu));
        DestroyMenu(menu);
        return S_OK;
    }
    STDMETHOD(ShowMainWindow)(VARIANT_BOOL show) override
    {
        shows.push_back(show);
        return S_OK;
    }
    STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
    STDMETHOD(Exec)(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT*) override
    {
        if (group && IsEqualGUID(*group, CGID_CorvanaTabFrame) && id == 1 && in && in->vt == VT_DISPATCH)
            activations.push_back(in->pdispVal);
        return S_OK;
    }

    ULONG refs = 1;
    bool withCommandTarget = true;
    std::vector<IUnknown*> menuPlugins;
    std::vector<std::vector<std::wstring>> menus;
    std::vector<VARIANT_BOOL> shows;
    std::vector<IDispatch*> activations;
};

// The engine's registrar, answering with chosen results.
class FakeRegistrar : public IPluginRegistrar, public IPluginUnregistrar, public IClassFactory
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = NULL;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPluginRegistrar) || IsEqualIID(riid, IID_IDispatch))
            *ppv = static_cast<IPluginRegistrar*>(this);
        else if (IsEqualIID(riid, IID_IPluginUnregistrar))
            *ppv = static_cast<IPluginUnregistrar*>(this);
        else if (IsEqualIID(riid, IID_IClassFactory))
            *ppv = static_cast<IClassFactory*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(RegisterPlugin)(REFCLSID, LPCWSTR name, LPCWSTR description, DWORD, LPCWSTR) override
    {
        names.push_back(std::wstring(name) + L"|" + description);
        return registerResult;
    }
    STDMETHOD(UnregisterPlugin)(REFCLSID) override
    {
        ++unregisterCalls;
        return unregisterResult;
    }
    STDMETHOD(CreateInstance)(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    HRESULT registerResult = S_OK;
    HRESULT unregisterResult = S_OK;
    std::vector<std::wstring> names;
    int unregisterCalls = 0;
};

class DunsmereTest : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // The engine's classes and type library, as its installation registers them.
        HMODULE engine = LoadLibraryW(testkit::BesideProgram(L"Corvana.dll").c_str());
        ASSERT_TRUE(engine != NULL);
        ASSERT_EQ(S_OK, CallExport(engine, "DllRegisterServer"));
        FreeLibrary(engine);
    }

protected:
    void SetUp() override
    {
        m_module = Library();
        ASSERT_TRUE(m_module != NULL);
    }
    void TearDown() override
    {
        // Nothing of a plugin may stay behind: no tree window, no object.
        testkit::PumpPending();
        EXPECT_TRUE(ThreadWindows(kTreeClass).empty());
        FreeLibrary(m_module);
    }

    HMODULE m_module = NULL;
    // A data folder whose settings start no update: the site tree would fetch its subscriptions
    // from the network as soon as a message reached it.
    bool QuietDataFolder(const std::wstring& name)
    {
        return CreateDirectoryW((m_folder / name).c_str(), NULL) &&
               m_folder.WriteFile(name + L"\\option.xml", "<optionroot><standard opening=\"false\"/></optionroot>");
    }

    testkit::TempFolder m_folder;
};

// The text of every item of the feed tree under the frame window: in the left pane once the panes
// are made, else still a hidden window of its own.
void FeedTreeTexts(HWND window, std::vector<std::wstring>& texts)
{
    std::vector<HWND> trees = testkit::FindChildWindows(window, kTreeClass);
    if (trees.empty())
        trees = ThreadWindows(kTreeClass);
    ASSERT_EQ(1u, trees.size());
    const HWND treeView = FindWindowExW(trees[0], NULL, WC_TREEVIEWW, NULL);
    ASSERT_TRUE(treeView != NULL);
    std::vector<HTREEITEM> walk = { TreeView_GetRoot(treeView) };
    while (!walk.empty()) {
        const HTREEITEM item = walk.back();
        walk.pop_back();
        if (item == NULL)
            continue;
        WCHAR text[256] = L"";
        TVITEMW tvi = {};
        tvi.mask = TVIF_TEXT;
        tvi.hItem = item;
        tvi.pszText = text;
        tvi.cchTextMax = 256;
        TreeView_GetItem(treeView, &tvi);
        texts.push_back(text);
        walk.push_back(TreeView_GetNextSibling(treeView, item));
        walk.push_back(TreeView_GetChild(treeView, item));
    }
}

} // namespace

TEST_F(DunsmereTest, Regsvr32RegistersWithComAndTheEngineAndBack)
{
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kPluginList);
    const std::wstring path = testkit::BesideProgram(L"Dunsmere.dll");
    ASSERT_EQ(0u, testkit::RunAndWait(L"regsvr32.exe /s \"" + path + L"\""));

    const std::wstring clsidKey = std::wstring(L"CLSID\\") + kClsidText;
    EXPECT_EQ(0, lstrcmpiW(path.c_str(), ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", NULL).c_str()));
    EXPECT_EQ(L"apartment", ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(L"CFeedReaderFrame Object", ReadString(HKEY_CLASSES_ROOT, clsidKey, NULL));
    EXPECT_EQ(L"Dunsmere.FeedReaderFrame.1", ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\ProgID", NULL));
    EXPECT_EQ(kLibidText, ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\TypeLib", NULL));
    EXPECT_EQ(kLibidText, ReadString(HKEY_CLASSES_ROOT, clsidKey, L"AppID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, clsidKey + L"\\Programmable"));
    EXPECT_EQ(kClsidText, ReadString(HKEY_CLASSES_ROOT, L"Dunsmere.FeedReaderFrame\\CLSID", NULL));
    EXPECT_EQ(L"Dunsmere.FeedReaderFrame.1", ReadString(HKEY_CLASSES_ROOT, L"Dunsmere.FeedReaderFrame\\CurVer", NULL));
    EXPECT_EQ(L"Dunsmere", ReadString(HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + kLibidText, NULL));
    EXPECT_EQ(kLibidText, ReadString(HKEY_CLASSES_ROOT, L"AppID\\Dunsmere.DLL", L"AppID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibidText));
    const std::wstring entry = std::wstring(kPluginList) + L"\\" + kClsidText;
    EXPECT_EQ(L"FeedReader", ReadString(HKEY_LOCAL_MACHINE, entry, L"Name"));
    EXPECT_EQ(L"Corvana RSS Reader Plugin", ReadString(HKEY_LOCAL_MACHINE, entry, L"Description"));

    // Registered, the class is created through COM like the engine does it.
    CComPtr<ICorvanaPlugin> plugin;
    EXPECT_EQ(S_OK, plugin.CoCreateInstance(CLSID_CFeedReaderFrame, NULL, CLSCTX_ALL));
    plugin.Release();

    ASSERT_EQ(0u, testkit::RunAndWait(L"regsvr32.exe /s /u \"" + path + L"\""));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsidKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Dunsmere.FeedReaderFrame"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\Dunsmere.DLL"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"AppID"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
}

TEST_F(DunsmereTest, AFailingRegistrationWithTheEngineShowsItsBoxes)
{
    const struct
    {
        const char* name;
        HRESULT registerResult, unregisterResult;
        std::vector<std::wstring> captions;
        bool comRegistrationStays;
    } cases[] = {
        { "register fails", E_ACCESSDENIED, S_OK, { L"Corvana RSS Reader Error" }, false },
        { "register and unregister fail", E_ACCESSDENIED, E_FAIL,
          { L"Corvana RSS Reader Error", L"Release of RSS leader plug-in is failed." }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistrar registrar;
        registrar.registerResult = c.registerResult;
        registrar.unregisterResult = c.unregisterResult;
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_PluginRegistrar, static_cast<IClassFactory*>(&registrar),
                                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
        HRESULT hr = S_OK;
        std::vector<testkit::DialogAnswerer::Box> boxes;
        {
            testkit::DialogAnswerer answerer(IDOK);
            hr = CallExport(m_module, "DllRegisterServer");
            boxes = answerer.Boxes();
        }
        CoRevokeClassObject(cookie);
        EXPECT_EQ(c.registerResult, hr);
        EXPECT_EQ(std::vector<std::wstring>{ L"FeedReader|Corvana RSS Reader Plugin" }, registrar.names);
        EXPECT_EQ(1, registrar.unregisterCalls);
        ASSERT_EQ(c.captions.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(c.captions[i], boxes[i].caption);
        EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"Registration of RSS leader plug-in is failed.\r\nError:0x80070005"));
        if (boxes.size() > 1) {
            EXPECT_NE(std::wstring::npos, boxes[1].text.find(L"Release of RSS leader plug-in is failed.\r\nError:0x80004005"));
        }
        EXPECT_EQ(c.comRegistrationStays,
                  KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClsidText + L"\\InprocServer32"));
        SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClsidText).c_str());
    }
}

TEST_F(DunsmereTest, InterfacesIdentityAndDispatch)
{
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    ASSERT_TRUE(object != NULL);
    const IID* answered[] = { &IID_ICorvanaTabFrame, &IID_IDockingWindow, &IID_IOleWindow, &IID_IPersist,
                              &IID_ICorvanaPlugin, &IID_IObjectWithSite, &IID_IOleInPlaceActiveObject,
                              &IID_IFeedReaderFrame, &IID_IDispatch, &IID_IOleCommandTarget,
                              &IID_ICorvanaPluginNotifyMenu, &IID_IProvideClassInfo };
    for (const IID* iid : answered) {
        CComPtr<IUnknown> p;
        EXPECT_EQ(S_OK, object->QueryInterface(*iid, (void**)&p));
        CComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, p->QueryInterface(IID_IUnknown, (void**)&identity));
        EXPECT_EQ(object.p, identity.p);
    }
    for (const IID* iid : { &IID_IOleObject, &IID_IPersistStream, &IID_IItemListExternalDisp, &IID_EngineApi }) {
        CComPtr<IUnknown> p;
        EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(*iid, (void**)&p));
    }
    // The object's identity is its tab frame; its IDispatch is IFeedReaderFrame's.
    CComPtr<ICorvanaTabFrame> tab;
    object->QueryInterface(IID_ICorvanaTabFrame, (void**)&tab);
    EXPECT_EQ((void*)object.p, (void*)tab.p);
    CComPtr<IDispatch> dispatch;
    CComPtr<IFeedReaderFrame> frame;
    object->QueryInterface(IID_IDispatch, (void**)&dispatch);
    object->QueryInterface(IID_IFeedReaderFrame, (void**)&frame);
    EXPECT_EQ((void*)dispatch.p, (void*)frame.p);

    UINT count = 7;
    EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    CComPtr<ITypeInfo> info;
    EXPECT_EQ(DISP_E_BADINDEX, dispatch->GetTypeInfo(1, 0, &info));
    ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, 0, &info));
    TYPEATTR* attr = NULL;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(IID_IFeedReaderFrame, attr->guid));
    info->ReleaseTypeAttr(attr);
    LPOLESTR name = const_cast<LPOLESTR>(L"Anything");
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    VARIANT result;
    result.vt = VT_I4;
    result.lVal = 5;
    EXPECT_EQ(DISP_E_BADVARTYPE, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, NULL, &result, NULL, NULL));
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 1;
    DISPPARAMS withArg = { &arg, NULL, 1, 0 };
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &withArg, &result, NULL, NULL));
    DISPPARAMS none = { NULL, NULL, 0, 0 };
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, &result, NULL, NULL));
    EXPECT_EQ(VT_EMPTY, result.vt);

    // The object's own operations follow the tab frame's eleven in its primary table.
    typedef HRESULT(STDMETHODCALLTYPE * Reserved)(void*);
    void** table = *reinterpret_cast<void***>(tab.p);
    EXPECT_EQ(E_UNEXPECTED, reinterpret_cast<Reserved>(table[12])(tab.p));
    typedef HRESULT(STDMETHODCALLTYPE * QuerySite)(void*, REFIID, void**);
    void* site = NULL;
    EXPECT_EQ(E_FAIL, reinterpret_cast<QuerySite>(table[11])(tab.p, IID_IUnknown, &site));

    CComPtr<IPersist> persist;
    object->QueryInterface(IID_IPersist, (void**)&persist);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_CFeedReaderFrame, clsid));
    EXPECT_EQ(E_POINTER, persist->GetClassID(NULL));
}

TEST_F(DunsmereTest, PluginInfoWithAndWithoutVersionResource)
{
    const struct { const wchar_t* module; WORD version[4]; } cases[] = {
        { L"Dunsmere.dll", { 1, 2, 3, 4 } },
        { L"DunsmereNoVersion.dll", { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        HMODULE module = Library(c.module);
        ASSERT_TRUE(module != NULL);
        {
            CComPtr<IUnknown> object = CreatePlugin(module);
            CComQIPtr<ICorvanaPlugin> plugin(object);
            ASSERT_TRUE(plugin != NULL);
            PluginInfo info;
            memset(&info, 0xCC, sizeof info);
            EXPECT_EQ(S_OK, plugin->GetPluginInfo(&info));
            EXPECT_EQ(1u, info.structVersion);
            EXPECT_STREQ(L"RSS Reader", info.name);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(c.version[i], info.fileVersion[i]) << i;
            const WORD second[4] = { 0, 9, 1, 0 };
            EXPECT_EQ(0, memcmp(second, info.pluginVersion, sizeof second));
            EXPECT_EQ(E_POINTER, plugin->GetPluginInfo(NULL));
        }
        FreeLibrary(module);
    }
}

TEST_F(DunsmereTest, FirstAndSecondStartInADataFolder)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    const std::wstring data = m_folder / L"Dunsmere";
    const std::wstring list = data + L"\\feedopml.xml";
    ASSERT_TRUE(QuietDataFolder(L"Dunsmere"));
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetLongPathNameW(temp, temp, MAX_PATH);
    const std::wstring tempFolder = std::wstring(temp) + L"FeedReaderTemp";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        CComPtr<IUnknown> object = CreatePlugin(m_module);
        CComQIPtr<ICorvanaPlugin> plugin(object);
        ASSERT_TRUE(plugin != NULL);
        ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(data.c_str()), CComBSTR(L"Software\\Test")));
        std::string bytes;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(list, bytes));
        if (start == 0) {
            EXPECT_NE(std::string::npos, bytes.find("<title>Corvana OPML List</title>"));
            size_t outlines = 0;
            for (size_t at = bytes.find("<outline"); at != std::string::npos; at = bytes.find("<outline", at + 1))
                ++outlines;
            EXPECT_EQ(7u, outlines);
        } else {
            EXPECT_EQ("<opml version=\"1.1\"/>", bytes);
        }
        EXPECT_TRUE(PathIsDirectoryW(tempFolder.c_str()));
        // The temporary folder goes with everything in it.
        HANDLE h = CreateFileW((tempFolder + L"\\page.html").c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        CloseHandle(h);
        // One tree window, hidden and without parent.
        const std::vector<HWND> trees = ThreadWindows(kTreeClass);
        ASSERT_EQ(1u, trees.size());
        EXPECT_FALSE(IsWindowVisible(trees[0]));
        EXPECT_TRUE(GetParent(trees[0]) == NULL);
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        EXPECT_FALSE(PathIsDirectoryW(tempFolder.c_str()));
        EXPECT_TRUE(ThreadWindows(kTreeClass).empty());
        // The user's own list from now on (the tree wrote its list as it went).
        if (start == 0) {
            ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\feedopml.xml", "<opml version=\"1.1\"/>"));
        }
    }
}

TEST_F(DunsmereTest, ACutListSurvivesAWholeStartAndStopKeptAside)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    const std::wstring data = m_folder / L"Dunsmere";
    const std::wstring list = data + L"\\feedopml.xml";
    ASSERT_TRUE(QuietDataFolder(L"Dunsmere"));
    // The first start writes the default list; a crash during a save would leave half of it.
    {
        CComPtr<IUnknown> object = CreatePlugin(m_module);
        CComQIPtr<ICorvanaPlugin> plugin(object);
        ASSERT_TRUE(plugin != NULL);
        ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(data.c_str()), NULL));
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    }
    std::string whole;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(list, whole));
    ASSERT_NE(std::string::npos, whole.find("<outline"));
    const std::string half = whole.substr(0, whole.size() / 2);
    ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\feedopml.xml", half));

    // The second start, with its window: the status bar names the file kept aside.
    std::wstring status;
    {
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<ICorvanaTabFrame> tab;
        HWND parent = NULL, window = NULL;
        ASSERT_NO_FATAL_FAILURE(StartWithWindow(m_module, engine, data, plugin, tab, parent, window));
        ASSERT_NO_FATAL_FAILURE(WaitForStatusBarText(window, L"feedopml.xml.damaged-", status));
        StopWithWindow(plugin, tab, parent);
    }
    // Kept aside byte for byte; the stop wrote a new (empty) list beside it.
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((data + L"\\feedopml.xml.damaged-*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    const std::wstring aside = data + L"\\" + fd.cFileName;
    EXPECT_FALSE(FindNextFileW(h, &fd)) << "one file kept aside";
    FindClose(h);
    EXPECT_NE(std::wstring::npos, status.find(aside)) << testing::PrintToString(status);
    std::string kept, rewritten;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(aside, kept));
    EXPECT_EQ(half, kept);
    ASSERT_TRUE(testkit::TempFolder::ReadFile(list, rewritten));
    EXPECT_NE(half, rewritten);
    EXPECT_NE(std::string::npos, rewritten.find("<opml"));
}

// A save of the last run could not put the list in place: "feedopml.xml" is missing and its
// complete copy is beside it. The start takes the copy, not the default list of a first start,
// with every feed it holds, and the status bar tells which file came back from which copy.
TEST_F(DunsmereTest, AMissingListComesBackFromItsLastCompleteCopyAndTheUserIsTold)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    const std::wstring data = m_folder / L"Dunsmere";
    const std::wstring list = data + L"\\feedopml.xml";
    ASSERT_TRUE(QuietDataFolder(L"Dunsmere"));
    const std::wstring copyName = L"feedopml.xml.~" + std::to_wstring(GetCurrentProcessId()) + L"-1.whole";
    const char* const feeds[] = { "http://copy.test/one.xml", "http://copy.test/two.xml", "http://copy.test/three.xml" };
    std::string saved = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"1.1\"><head><title>Saved</title></head><body>";
    for (const char* feed : feeds)
        saved += std::string("<outline text=\"Copy feed\" title=\"Copy feed\" type=\"rss\" xmlUrl=\"") + feed + "\"/>";
    saved += "</body></opml>";
    ASSERT_TRUE(m_folder.WriteFile((L"Dunsmere\\" + copyName).c_str(), saved));
    ASSERT_FALSE(testkit::TempFolder::Exists(list));

    std::wstring status;
    {
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<ICorvanaTabFrame> tab;
        HWND parent = NULL, window = NULL;
        ASSERT_NO_FATAL_FAILURE(StartWithWindow(m_module, engine, data, plugin, tab, parent, window));
        ASSERT_NO_FATAL_FAILURE(WaitForStatusBarText(window, L"feedopml.xml was missing", status));
        EXPECT_NE(std::wstring::npos, status.find(data + L"\\" + copyName)) << testing::PrintToString(status);
        // The tree holds the copy's feeds, and only them.
        std::vector<std::wstring> texts;
        ASSERT_NO_FATAL_FAILURE(FeedTreeTexts(window, texts));
        int copied = 0, defaults = 0;
        for (const std::wstring& text : texts) {
            if (wcsncmp(text.c_str(), L"Copy feed", 9) == 0)
                ++copied;
            if (wcsstr(text.c_str(), L"Tolmarch") != NULL)
                ++defaults;
        }
        EXPECT_EQ(3, copied);
        EXPECT_EQ(0, defaults) << "the default list of a first start was read";
        StopWithWindow(plugin, tab, parent);
    }
    // The copy is the list now, and what the stop wrote keeps every feed.
    EXPECT_FALSE(testkit::TempFolder::Exists(data + L"\\" + copyName));
    std::string rewritten;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(list, rewritten));
    for (const char* feed : feeds)
        EXPECT_NE(std::string::npos, rewritten.find(feed)) << feed;
    EXPECT_EQ(std::string::npos, rewritten.find("Corvana OPML List")) << "the default list was written";
}

// "feedopml.xml" is missing and its complete copy is there, but another program holds the copy open
// so that it cannot be put in place now. That is no first start: no default list is written, the
// tree holds nothing of one, the status bar tells the user that the list is left as it is, and the
// stop writes nothing. The copy stays byte for byte, and a later start, the copy let go, takes it.
TEST_F(DunsmereTest, AListWhoseCopyIsHeldIsLeftAloneForTheSessionAndTheUserIsTold)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    const std::wstring data = m_folder / L"Dunsmere";
    const std::wstring list = data + L"\\feedopml.xml";
    ASSERT_TRUE(QuietDataFolder(L"Dunsmere"));
    const std::wstring copy = list + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-1.whole";
    const std::string saved = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"1.1\"><head><title>Saved</title>"
                              "</head><body><outline text=\"Copy feed\" title=\"Copy feed\" type=\"rss\" "
                              "xmlUrl=\"http://copy.test/one.xml\"/></body></opml>";
    ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\" + copy.substr(data.size() + 1), saved));
    HANDLE held = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    std::wstring status;
    {
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<ICorvanaTabFrame> tab;
        HWND parent = NULL, window = NULL;
        ASSERT_NO_FATAL_FAILURE(StartWithWindow(m_module, engine, data, plugin, tab, parent, window));
        EXPECT_FALSE(testkit::TempFolder::Exists(list)) << "the default list of a first start was written";
        WaitForStatusBarText(window, L"could not be read", status);
        EXPECT_NE(std::wstring::npos, status.find(list)) << testing::PrintToString(status);
        std::vector<std::wstring> texts;
        ASSERT_NO_FATAL_FAILURE(FeedTreeTexts(window, texts));
        int feeds = 0;
        for (const std::wstring& text : texts) {
            if (wcsstr(text.c_str(), L"Tolmarch") != NULL)
                ++feeds;
        }
        EXPECT_EQ(0, feeds) << "the tree holds the default list of a first start";
        StopWithWindow(plugin, tab, parent);
    }
    EXPECT_FALSE(testkit::TempFolder::Exists(list)) << "the stop wrote a list over the held copy";
    CloseHandle(held);
    std::string kept;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(copy, kept));
    EXPECT_EQ(saved, kept);

    // Let go, the copy is the list of the next start.
    {
        CComPtr<IUnknown> object = CreatePlugin(m_module);
        CComQIPtr<ICorvanaPlugin> plugin(object);
        ASSERT_TRUE(plugin != NULL);
        ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(data.c_str()), NULL));
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        testkit::PumpPending();
    }
    std::string rewritten;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(list, rewritten));
    EXPECT_NE(std::string::npos, rewritten.find("http://copy.test/one.xml"));
    EXPECT_EQ(std::string::npos, rewritten.find("Corvana OPML List")) << "the default list was written";
}

TEST_F(DunsmereTest, EachFailingStepLeavesNothingWhenReleasedWithoutUninitialize)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    WCHAR savedTmp[MAX_PATH] = L"";
    WCHAR savedTemp[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
    const std::wstring file = m_folder / L"a file";
    ASSERT_TRUE(m_folder.WriteFile(L"a file", "x"));
    // Real faults where the file system gives them; the plugin's own test switch for the others,
    // failing the step after its work is done (the tree made, the timer started).
    const struct { const char* name; std::wstring data; std::wstring tmp; int failStep; } cases[] = {
        { "empty data folder", L"", L"", 0 },
        { "data folder under a missing folder", m_folder / L"missing\\Dunsmere", L"", 0 },
        { "data folder over a file", file, L"", 0 },
        { "no temporary folder", m_folder / L"data", m_folder / L"no such folder\\", 0 },
        { "temporary folder over a file", m_folder / L"data2", m_folder.Path() + L"\\", 0 },
        { "step 3, data folder", m_folder / L"data3", L"", 3 },
        { "step 5, settings", m_folder / L"data5", L"", 5 },
        { "step 6, site tree", m_folder / L"data6", L"", 6 },
        { "step 10, update timer", m_folder / L"data10", L"", 10 },
        { "step 11, temporary folder", m_folder / L"data11", L"", 11 },
    };
    ASSERT_TRUE(m_folder.WriteFile(L"FeedReaderTemp", "a file where the folder should be"));
    for (const wchar_t* name : { L"data", L"data2", L"data3", L"data5", L"data6", L"data10", L"data11" })
        ASSERT_TRUE(QuietDataFolder(name));
    const UINT firstOfAll = NextTimerId();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.tmp.empty()) {
            SetEnvironmentVariableW(L"TMP", c.tmp.c_str());
            SetEnvironmentVariableW(L"TEMP", c.tmp.c_str());
        }
        g_initializeStepToFail = c.failStep;
        const UINT firstTimer = NextTimerId();
        {
            CComPtr<IUnknown> object = CreatePlugin(m_module);
            CComQIPtr<ICorvanaPlugin> plugin(object);
            ASSERT_TRUE(plugin != NULL);
            EXPECT_EQ(E_FAIL, plugin->Initialize(engine, CComBSTR(c.data.c_str()), NULL));
            EXPECT_TRUE(ThreadWindows(kTreeClass).empty());
        }
        g_initializeStepToFail = 0;
        SetEnvironmentVariableW(L"TMP", savedTmp);
        SetEnvironmentVariableW(L"TEMP", savedTemp);
        testkit::PumpPending();
        // Released without Uninitialize: no window and no timer of it left.
        EXPECT_TRUE(ThreadWindows(kTreeClass).empty());
        EXPECT_TRUE(ThreadWindows(kFrameClass).empty());
        EXPECT_EQ(0u, LiveTimersFrom(firstTimer, NextTimerId()));
        // A tree that goes writes its lists into its data folder, never beside the program.
        EXPECT_FALSE(PathFileExistsW(L"dustbox.xml"));
    }
    // Nothing of any of them comes back later either.
    testkit::PumpFor(50);
    EXPECT_TRUE(ThreadWindows(kTreeClass).empty());
    EXPECT_TRUE(ThreadWindows(kFrameClass).empty());
    EXPECT_EQ(0u, LiveTimersFrom(firstOfAll, NextTimerId()));
    EXPECT_FALSE(PathFileExistsW(L"dustbox.xml"));
    // The switch is the plugin's only way to these failures: without it, the same start succeeds,
    // and nothing the environment says makes it fail.
    SetEnvironmentVariableW(L"DUNSMERE_FAIL_INITIALIZE_STEP", L"10");
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    CComQIPtr<ICorvanaPlugin> plugin(object);
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR((m_folder / L"data10").c_str()), NULL));
    SetEnvironmentVariableW(L"DUNSMERE_FAIL_INITIALIZE_STEP", NULL);
    EXPECT_EQ(1u, ThreadWindows(kTreeClass).size());
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
}

TEST_F(DunsmereTest, TabWindowMenuAndTitleWithTheShellsFrame)
{
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    ASSERT_TRUE(tab && withSite);

    TabInfo info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(S_OK, tab->GetTabInfo(&info));
    EXPECT_STREQ(L"RSS Reader", info.caption);
    EXPECT_TRUE(info.icon != NULL);
    EXPECT_EQ(E_POINTER, tab->GetTabInfo(NULL));

    HWND window = (HWND)1;
    EXPECT_EQ(S_OK, tab->GetWindow(&window));
    EXPECT_TRUE(window == NULL);
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));   // no site: nothing to tell

    HWND parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 300, 200, NULL, NULL, NULL, NULL);
    RECT rc = { 10, 20, 110, 220 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    ASSERT_TRUE(IsWindow(window));
    WCHAR cls[64];
    GetClassNameW(window, cls, 64);
    EXPECT_STREQ(L"Corvana_FeedReaderFrame", cls);
    EXPECT_TRUE(GetParent(window) == parent);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ((LONG)(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN), style & (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE));

    FakeMainFrame frame;
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame)));
    EXPECT_EQ(S_OK, tab->ShowDW(FALSE));
    EXPECT_EQ(S_OK, tab->CloseDW(0));
    EXPECT_TRUE(frame.menus.empty());
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    ASSERT_EQ(1u, frame.menus.size());
    const std::vector<std::wstring> top = { L"", L"&Site", L"", L"", L"&View", L"&Tool", L"", L"" };
    EXPECT_EQ(top, frame.menus[0]);
    CComPtr<ICorvanaPlugin> plugin;
    object->QueryInterface(IID_ICorvanaPlugin, (void**)&plugin);
    EXPECT_EQ((IUnknown*)plugin.p, frame.menuPlugins[0]);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, window, WM_APP_REFRESHTITLE, WM_APP_REFRESHTITLE, PM_REMOVE));

    // The frame's accelerators come first; other keys go to the site.
    MSG key = { window, WM_KEYDOWN, VK_F2, 0, 0, { 0, 0 } };
    CComQIPtr<IOleInPlaceActiveObject> active(object);
    EXPECT_EQ(S_OK, active->TranslateAccelerator(&key));
    MSG other = { window, WM_KEYDOWN, 'Q', 0, 0, { 0, 0 } };
    EXPECT_EQ(S_FALSE, active->TranslateAccelerator(&other));

    ASSERT_EQ(S_OK, withSite->SetSite(NULL));
    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    DestroyWindow(parent);
    testkit::PumpPending();
}

namespace {

// The item list of the right pane, a list view inside the window of that class.
BOOL CALLBACK FindListView(HWND h, LPARAM p)
{
    WCHAR name[64] = L"";
    GetClassNameW(h, name, 64);
    const size_t n = wcslen(name);
    if (n >= 13 && wcscmp(name + n - 13, L"SysListView32") == 0) {
        *reinterpret_cast<HWND*>(p) = h;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindItemListWindow(HWND h, LPARAM p)
{
    WCHAR cls[64] = L"";
    GetClassNameW(h, cls, 64);
    if (wcscmp(cls, L"ItemListWindow") != 0)
        return TRUE;
    EnumChildWindows(h, FindListView, p);
    return *reinterpret_cast<HWND*>(p) == NULL;
}

HWND ItemListControl(HWND frame)
{
    HWND list = NULL;
    EnumChildWindows(frame, FindItemListWindow, (LPARAM)&list);
    return list;
}

std::wstring ColumnText(HWND list, int column)
{
    WCHAR text[64] = L"";
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = 64;
    ListView_GetColumn(list, column, &col);
    return text;
}

} // namespace

// The engine's language change reaches the right pane: the item list's column heads take the new
// language's texts, and the old ones come back with the old language.
TEST_F(DunsmereTest, ALanguageChangeRetitlesTheItemListColumns)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    ASSERT_EQ(S_OK, engine->SetLocale(0x0409));
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    ASSERT_TRUE(plugin && tab);
    ASSERT_TRUE(QuietDataFolder(L"lang"));
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR((m_folder / L"lang").c_str()), NULL));
    HWND parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 900, 600, NULL, NULL, NULL, NULL);
    RECT rc = { 0, 0, 900, 600 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    HWND window = NULL;
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    const HWND list = ItemListControl(window);
    ASSERT_TRUE(list != NULL);
    const std::wstring title = ColumnText(list, 1), date = ColumnText(list, 3);
    EXPECT_EQ(L"Title", title);

    ASSERT_EQ(S_OK, engine->SetLocale(0x0407));
    EXPECT_EQ(L"Titel", ColumnText(list, 1));
    EXPECT_EQ(L"Datum", ColumnText(list, 3));
    ASSERT_EQ(S_OK, engine->SetLocale(0x0409));
    EXPECT_EQ(title, ColumnText(list, 1));
    EXPECT_EQ(date, ColumnText(list, 3));

    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    DestroyWindow(parent);
    testkit::PumpPending();
}

namespace {

// The messages a window of the plugin's tree gets, seen from outside.
std::vector<std::wstring> g_registered;
WNDPROC g_treeProc = NULL;
LRESULT CALLBACK TreeSpy(HWND h, UINT m, WPARAM w, LPARAM l)
{
    // Taken here: the tree itself would fetch the feed and tell the user when it cannot.
    if (m == WM_APP_REGISTERFEED) {
        if (l != 0)
            g_registered.push_back(reinterpret_cast<const CString*>(l)->GetString());
        return 0;
    }
    return CallWindowProcW(g_treeProc, h, m, w, l);
}

} // namespace

TEST_F(DunsmereTest, PluginCommandsTrayMenuAndLanguage)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    ASSERT_EQ(S_OK, engine->SetLocale(0x0409));
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<IOleCommandTarget> target(object);
    CComQIPtr<ICorvanaPluginNotifyMenu> tray(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    ASSERT_TRUE(plugin && target && tray && withSite);
    // One subscription whose answer stalls until released; no update at start.
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, "<rss version=\"2.0\"><channel><title>F</title></channel></rss>");
    stalled.stallAfter = 10;
    server.Route("/slow", stalled);
    std::string url;
    for (wchar_t c : server.Url("/slow"))
        url += (char)c;
    ASSERT_TRUE(QuietDataFolder(L"data"));
    ASSERT_TRUE(m_folder.WriteFile(L"data\\feedopml.xml",
                                   "<?xml version=\"1.0\"?><opml version=\"1.1\"><head><title>t</title></head><body>"
                                   "<outline text=\"Slow\" type=\"rss\" xmlUrl=\"" + url + "\"/></body></opml>"));
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR((m_folder / L"data").c_str()), NULL));
    const std::vector<HWND> trees = ThreadWindows(kTreeClass);
    ASSERT_EQ(1u, trees.size());
    g_registered.clear();
    g_treeProc = (WNDPROC)SetWindowLongPtrW(trees[0], GWLP_WNDPROC, (LONG_PTR)TreeSpy);
    FakeMainFrame frame;
    withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame));
    CComPtr<IDispatch> own;
    object->QueryInterface(IID_IDispatch, (void**)&own);

    // Plugin commands.
    const struct { const char* name; const wchar_t* text; std::vector<std::wstring> registered; } commands[] = {
        { "register in capitals, comma in the address", L"REGISTER,http://a/?x=1,2", { L"http://a/?x=1,2" } },
        { "register with an empty address", L"register,", { L"" } },
        { "open", L"open,http://b/", {} },
        { "register without comma", L"register", {} },
        { "no verb", L",http://c/", {} },
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        g_registered.clear();
        frame.activations.clear();
        CComVariant text(c.text);
        EXPECT_EQ(S_OK, target->Exec(&CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, &text, NULL));
        EXPECT_EQ(c.registered, g_registered);
        EXPECT_EQ(c.registered.size(), frame.activations.size());
        if (!frame.activations.empty()) {
            EXPECT_EQ(own.p, frame.activations[0]);
        }
    }
    CComVariant text(L"register,http://d/");
    CComVariant number(5);
    const GUID other = IID_IUnknown;
    const struct { const char* name; const GUID* group; DWORD id; DWORD option; VARIANT* in; HRESULT hr; } codes[] = {
        { "no group", NULL, 1, 0, &text, E_POINTER },
        { "other group", &other, 1, 0, &text, OLECMDERR_E_UNKNOWNGROUP },
        { "other command", &CGID_CorvanaPlugin, 2, 0, &text, OLECMDERR_E_NOTSUPPORTED },
        { "help", &CGID_CorvanaPlugin, 1, OLECMDEXECOPT_SHOWHELP, &text, OLECMDERR_E_NOHELP },
        { "no argument", &CGID_CorvanaPlugin, 1, 0, NULL, OLECMDERR_E_CANCELED },
        { "not a text", &CGID_CorvanaPlugin, 1, 0, &number, OLECMDERR_E_CANCELED },
    };
    g_registered.clear();
    for (const auto& c : codes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hr, target->Exec(c.group, c.id, c.option, c.in, NULL));
    }
    EXPECT_TRUE(g_registered.empty());
    OLECMD cmds[2] = { { 1, 0 }, { 2, 7 } };
    EXPECT_EQ(S_OK, target->QueryStatus(&CGID_CorvanaPlugin, 2, cmds, NULL));
    EXPECT_EQ((DWORD)(OLECMDF_SUPPORTED | OLECMDF_ENABLED), cmds[0].cmdf);
    EXPECT_EQ(0u, cmds[1].cmdf);
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, target->QueryStatus(&other, 2, cmds, NULL));
    EXPECT_EQ(E_POINTER, target->QueryStatus(NULL, 2, cmds, NULL));

    // The tray sub-menu follows the tree's update.
    auto states = [&]() {
        BSTR title = NULL;
        HMENU menu = NULL;
        EXPECT_EQ(S_OK, tray->GetNotifyMenu(&title, &menu));
        EXPECT_STREQ(L"RSS Reader", title);
        SysFreeString(title);
        EXPECT_EQ(S_OK, tray->HandleNotifyMenuMsg(WM_INITMENUPOPUP, (WPARAM)menu, 0, NULL));
        const UINT update = GetMenuState(menu, ID_UPDATE_ALL, MF_BYCOMMAND);
        const UINT stop = GetMenuState(menu, ID_STOP_UPDATING, MF_BYCOMMAND);
        std::pair<bool, bool> greyed((update & MF_GRAYED) != 0, (stop & MF_GRAYED) != 0);
        DestroyMenu(menu);
        return greyed;
    };
    EXPECT_EQ(S_OK, tray->InvokeNotifyCommand(ID_STOP_UPDATING));
    EXPECT_EQ(std::make_pair(false, true), states());
    EXPECT_EQ(S_OK, tray->InvokeNotifyCommand(ID_UPDATE_ALL));
    ASSERT_TRUE(testkit::PumpUntil([&] { return server.WaitUntilStalled(10); }, testkit::Patient(20000)));
    EXPECT_EQ(std::make_pair(true, false), states());
    EXPECT_EQ(S_OK, tray->InvokeNotifyCommand(ID_STOP_UPDATING));
    // A stopped fetch counts until its worker has ended.
    server.Release();
    EXPECT_TRUE(testkit::PumpUntil([&] { return states() == std::make_pair(false, true); }, testkit::Patient(20000)));
    EXPECT_EQ(S_OK, tray->InvokeNotifyCommand(999));

    // The engine's language change: a library of the language beside the module, else the module.
    auto trayTexts = [&]() {
        BSTR title = NULL;
        HMENU menu = NULL;
        tray->GetNotifyMenu(&title, &menu);
        SysFreeString(title);
        std::vector<std::wstring> texts = MenuTexts(menu);
        DestroyMenu(menu);
        return texts;
    };
    const std::vector<std::wstring> english = { L"Update All Sites", L"Stop reloading" };
    const std::vector<std::wstring> german = { L"Alle Seiten aktualisieren", L"Aktualisieren anhalten" };
    // A replaced language library is freed: one view of it at most, none once it is replaced.
    const wchar_t kGerman[] = L"\\de-DE.dll";
    EXPECT_EQ(english, trayTexts());
    EXPECT_EQ(0u, MappedViewsOf(kGerman));
    ASSERT_EQ(S_OK, engine->SetLocale(0x0407));
    EXPECT_EQ(german, trayTexts());
    EXPECT_EQ(1u, MappedViewsOf(kGerman));
    ASSERT_EQ(S_OK, engine->SetLocale(0x040C));   // no French library
    EXPECT_EQ(english, trayTexts());
    EXPECT_EQ(0u, MappedViewsOf(kGerman));
    for (int i = 0; i < 3; ++i) {
        engine->SetLocale(0x0407);
        engine->SetLocale(0x0407);
        EXPECT_EQ(german, trayTexts());
        EXPECT_EQ(1u, MappedViewsOf(kGerman));
        engine->SetLocale(0x0409);
        EXPECT_EQ(english, trayTexts());
        EXPECT_EQ(0u, MappedViewsOf(kGerman));
    }

    withSite->SetSite(NULL);
    SetWindowLongPtrW(trees[0], GWLP_WNDPROC, (LONG_PTR)g_treeProc);
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    // Without the engine's events the language stays.
    engine->SetLocale(0x0407);
    EXPECT_EQ(english, trayTexts());
}

namespace {

using testkit::WindowTree;

bool HasStatusBar(HWND window)
{
    return FindWindowExW(window, NULL, L"msctls_statusbar32", NULL) != NULL;
}

// What a feed worker does on its own thread: it sends the frame its status text and waits for the
// answer.
DWORD WINAPI SendStatusAsAWorker(void* param)
{
    CString text(L"Reloading");
    SendMessageW(*static_cast<HWND*>(param), WM_APP_SETSTATUSTEXT, 0, (LPARAM)&text);
    return 0;
}

} // namespace

// The shell creates every tab window before its frame first shows: the feed reader's panes follow
// that first paint, by a message of the window's own, and come out as those made at once. Whatever
// reaches the window for more than its place, and the tab's show, makes them first; a window that
// goes before then never makes them; a frame already shown, or a host without the shell's frame,
// gets them at once.
TEST_F(DunsmereTest, ForTheShellsFrameBeforeItShowsThePanesFollowItsFirstPaint)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    ASSERT_TRUE(plugin && tab && withSite);
    ASSERT_TRUE(QuietDataFolder(L"later"));
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR((m_folder / L"later").c_str()), NULL));
    HWND parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 900, 600, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(parent != NULL);
    RECT rc = { 0, 0, 900, 600 };
    HWND window = NULL;

    // Without the shell's frame: all at once, as the baseline.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    ASSERT_TRUE(HasStatusBar(window));
    const std::vector<std::wstring> atOnce = WindowTree(window);
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    testkit::PumpPending();

    FakeMainFrame frame;
    frame.withCommandTarget = false;
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame)));

    // The frame's own start: the window at once, its panes with the first messages served.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    ASSERT_TRUE(IsWindow(window));
    EXPECT_FALSE(HasStatusBar(window));
    SetWindowPos(window, NULL, 0, 0, 800, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(HasStatusBar(window)) << "placing the window needs no panes";
    SetWindowPos(window, NULL, 0, 0, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    // A status text a worker sends from its own thread is answered without the panes: making them
    // inside it would serve this thread's messages while the worker waits, and a stop waiting for its
    // workers would wait for ever. The panes follow from the window's own queue.
    {
        HANDLE worker = CreateThread(NULL, 0, SendStatusAsAWorker, &window, 0, NULL);
        ASSERT_TRUE(worker != NULL);
        // Only what other threads send is served here, as the stop's wait for its workers does.
        DWORD r;
        while ((r = MsgWaitForMultipleObjects(1, &worker, FALSE, testkit::Patient(10000), QS_SENDMESSAGE)) ==
               WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        EXPECT_EQ(WAIT_OBJECT_0, r) << "the worker got no answer";
        if (r != WAIT_OBJECT_0)
            TerminateThread(worker, 1);
        CloseHandle(worker);
    }
    EXPECT_FALSE(HasStatusBar(window)) << "no panes are made inside what another thread sent";
    testkit::PumpPending();
    EXPECT_TRUE(HasStatusBar(window));
    EXPECT_EQ(atOnce, WindowTree(window));
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    testkit::PumpPending();

    // Anything that needs the panes before their message came makes them first.
    struct Early
    {
        const char* what;
        std::function<void(HWND)> reach;
    };
    const Early early[] = {
        { "the tab's show", [&](HWND) { EXPECT_EQ(S_OK, tab->ShowDW(TRUE)); } },
        { "a message of the frame's", [](HWND w) { SendMessageW(w, WM_APP_REFRESHTITLE, 0, 0); } },
        { "a command", [](HWND w) { SendMessageW(w, WM_COMMAND, MAKEWPARAM(65000, 0), 0); } },
    };
    for (const Early& row : early) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
        ASSERT_EQ(S_OK, tab->GetWindow(&window));
        ASSERT_FALSE(HasStatusBar(window));
        row.reach(window);
        EXPECT_TRUE(HasStatusBar(window));
        EXPECT_EQ(atOnce, WindowTree(window));
        ASSERT_EQ(S_OK, tab->DestroyTabWindow());
        testkit::PumpPending();
    }

    // Gone before its panes: none is made, not even by the message still in the queue.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    EXPECT_FALSE(IsWindow(window));
    testkit::PumpPending();
    EXPECT_EQ(S_OK, tab->GetWindow(&window));
    EXPECT_TRUE(window == NULL);

    // A frame already on the screen (a later try after a failed creation): at once.
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    EXPECT_TRUE(HasStatusBar(window));
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());

    ASSERT_EQ(S_OK, withSite->SetSite(NULL));
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    DestroyWindow(parent);
    testkit::PumpPending();
}

namespace {

// Runs a function on the thread that made it, when that thread next serves its messages (a modal
// loop's included); any thread may ask.
class PostedCall
{
public:
    explicit PostedCall(std::function<void()> call)
        : m_call(std::move(call))
    {
        m_window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    }
    ~PostedCall()
    {
        DestroyWindow(m_window);
    }
    PostedCall(const PostedCall&) = delete;
    PostedCall& operator=(const PostedCall&) = delete;
    void Post() const
    {
        PostMessageW(m_window, WM_APP, 0, 0);
    }

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        PostedCall* self = reinterpret_cast<PostedCall*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (uMsg == WM_APP && self != NULL) {
            self->m_call();
            return 0;
        }
        return CallWindowProcW(self != NULL ? self->m_proc : DefWindowProcW, hWnd, uMsg, wParam, lParam);
    }

    std::function<void()> m_call;
    HWND m_window = NULL;
    WNDPROC m_proc = NULL;
};

} // namespace

// A stop may come while the frame serves the thread's messages in its option sheet's modal loop.
// The frame lives until its window's last message; nothing of it is used after that. (The panes'
// own waits are stopped in the pane's tests: the plugin's library hosts the system's control,
// which the test program's hooks do not reach.)
TEST_F(DunsmereTest, AStopDuringTheOptionSheetLeavesNothingBehind)
{
    // Whether the library holds no object: the frame counts while it lives.
    typedef HRESULT(STDAPICALLTYPE * CanUnloadNow)();
    const CanUnloadNow canUnload = reinterpret_cast<CanUnloadNow>(GetProcAddress(m_module, "DllCanUnloadNow"));
    ASSERT_TRUE(canUnload != NULL);
    ASSERT_EQ(S_OK, canUnload()) << "an object of the library is there before the plugin";
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    ASSERT_TRUE(plugin && tab && withSite);
    ASSERT_TRUE(QuietDataFolder(L"stop-sheet"));
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR((m_folder / L"stop-sheet").c_str()), NULL));
    HWND parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 900, 600, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(parent != NULL);
    FakeMainFrame frame;
    frame.withCommandTarget = false;
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame)));
    RECT rc = { 0, 0, 900, 600 };
    HWND window = NULL;
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    ASSERT_TRUE(IsWindow(window));
    std::atomic<bool> stopped(false), stopDone(false);
    // Whether the frame was still there, its window gone and every reference let go, while its
    // command handler ran the sheet.
    std::atomic<int> aliveInSheet(-1);
    auto stop = [&] {
        if (stopped)
            return;
        stopped = true;
        tab->DestroyTabWindow();
        withSite->SetSite(NULL);
        plugin->Uninitialize(VARIANT_FALSE);
        // The shell lets the plugin go with the stop.
        plugin.Release();
        tab.Release();
        withSite.Release();
        object.Release();
        aliveInSheet = canUnload() == S_FALSE ? 1 : 0;
        stopDone = true;
    };
    testkit::PumpPending();
    ASSERT_TRUE(HasStatusBar(window));
    {
        // The answerer watches from a thread of its own: the stop is posted to this thread, whose
        // sheet loop runs it, and the sheet is answered once it has.
        PostedCall call(stop);
        testkit::DialogAnswerer answer([&](HWND, const testkit::DialogAnswerer::Box&) {
            if (!stopped) {
                call.Post();
                return 0;
            }
            return stopDone ? IDCANCEL : 0;
        });
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_OPTIONS, 0), 0);
        EXPECT_LE(1u, answer.Count());
    }
    testkit::PumpPending();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(1, aliveInSheet.load()) << "the frame went while its handler was still running";
    stop();
    DestroyWindow(parent);
    testkit::PumpPending();
    engine.Release();
    // Once the handler has returned the frame goes.
    EXPECT_TRUE(testkit::PumpUntil([&] { return canUnload() == S_OK; }));
}

// The shell adds the time of the tab window's creation to the plugin's boot time; the panes made
// after its first paint add their own time in the same way, once. Panes made at once inside the
// creation add nothing themselves: the shell's measure holds them.
TEST_F(DunsmereTest, ThePanesMadeAfterTheFirstPaintAddTheirTimeToTheBootTime)
{
    panefakes::CEngineSet engine;
    CComPtr<IUnknown> object = CreatePlugin(m_module);
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    ASSERT_TRUE(plugin && tab && withSite);
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, (void**)&identity));
    engine.manager->bootTimes[identity] = 7;
    ASSERT_TRUE(QuietDataFolder(L"boot"));
    ASSERT_EQ(S_OK, plugin->Initialize(static_cast<EngineApi*>(engine.engine), CComBSTR((m_folder / L"boot").c_str()),
                                       NULL));
    HWND parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 900, 600, NULL, NULL, NULL, NULL);
    RECT rc = { 0, 0, 900, 600 };

    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    testkit::PumpPending();
    EXPECT_EQ(0, engine.manager->bootTimeWrites);
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());

    FakeMainFrame frame;
    frame.withCommandTarget = false;
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame)));
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    EXPECT_EQ(0, engine.manager->bootTimeWrites);
    testkit::PumpPending();
    EXPECT_EQ(1, engine.manager->bootTimeWrites);
    EXPECT_GE(engine.manager->bootTimes[identity], 7u);
    testkit::PumpPending();
    EXPECT_EQ(1, engine.manager->bootTimeWrites);

    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    ASSERT_EQ(S_OK, withSite->SetSite(NULL));
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    DestroyWindow(parent);
    testkit::PumpPending();
}
