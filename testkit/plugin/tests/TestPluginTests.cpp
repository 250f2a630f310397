// The test plugin behaves as the contract says, so that the shell's tests can rely on it.
#include <atlbase.h>
#include <atlcom.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include "CorvanaContract.h"
#include "TempFolder.h"
#include "TestProgram.h"
#include "TestPluginControl.h"

namespace {

// A stand-in for the shell's main frame: records what the plugin asks of it.
class FakeFrame : public CComObjectRootEx<CComSingleThreadModel>, public ICorvanaMainFrame, public IOleCommandTarget
{
public:
    // Only these two interfaces and IUnknown are answered; a query for another one gets
    // E_NOINTERFACE.
    BEGIN_COM_MAP(FakeFrame)
        COM_INTERFACE_ENTRY(ICorvanaMainFrame)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
    END_COM_MAP()

    STDMETHOD(GetTitle)(BSTR* title) override { *title = SysAllocString(L"Corvana"); return S_OK; }
    // Keeps the plugin pointer without a reference, since the tests only compare it; the text is
    // copied because the BSTR belongs to the caller.
    STDMETHOD(SetTitle)(IUnknown* plugin, BSTR title) override
    {
        titlePlugin = plugin;
        this->title = title ? title : L"";
        return S_OK;
    }
    // Ownership of the menu passes only on success. The handle is recorded before the refusal, so
    // that a test can look afterwards at what became of a refused menu, and the items are counted
    // before the menu is destroyed.
    STDMETHOD(SetPluginMenu)(IUnknown* plugin, HMENU menu) override
    {
        menuPlugin = plugin;
        receivedMenu = menu;
        if (FAILED(menuResult))
            return menuResult;
        menuItems = GetMenuItemCount(menu);
        DestroyMenu(menu);  // the frame owns it now
        return S_OK;
    }
    STDMETHOD(ShowMainWindow)(VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
    // Records a request only when it is command 1 of the tab frame group with an IDispatch
    // argument. Anything else also gets S_OK but leaves no trace, so a test has to look at
    // activated and not at the result.
    STDMETHOD(Exec)(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT*) override
    {
        if (group && IsEqualGUID(*group, CGID_CorvanaTabFrame) && id == 1 && in && V_VT(in) == VT_DISPATCH)
            activated.push_back(V_DISPATCH(in));
        return S_OK;
    }

    // Set by a test to a failure code to make SetPluginMenu refuse the menu.
    HRESULT menuResult = S_OK;
    IUnknown* menuPlugin = nullptr;
    IUnknown* titlePlugin = nullptr;
    HMENU receivedMenu = nullptr;
    // Stays -1 until a menu is accepted, which tells "never called" from an empty menu.
    int menuItems = -1;
    std::wstring title;
    // Holds no references: the entries are for comparing while the test keeps the plugin alive.
    std::vector<IDispatch*> activated;
};

// Gives each test its own log file and loads the plugin libraries into the test process. The
// libraries therefore see the environment variables that a test sets here, at once and without a
// restart.
class TestPluginTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_log = m_folder / L"calls.log";
        SetEnvironmentVariableW(testplugin::kLogVariable, m_log.c_str());
        // The environment belongs to the whole process, so a list left by another test would make
        // calls fail here too.
        SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
    }
    void TearDown() override
    {
        // Runs after the test body has returned, when the plugin pointers local to it are already
        // released. A plugin pointer kept in the fixture would outlive FreeLibrary and call into
        // unloaded code on its release.
        SetEnvironmentVariableW(testplugin::kLogVariable, nullptr);
        SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
        for (HMODULE module : m_modules)
            FreeLibrary(module);
    }

    // The plugin object straight from the library's class object: no registration needed.
    CComPtr<ICorvanaPlugin> Create(const wchar_t* module, REFCLSID clsid)
    {
        HMODULE library = LoadLibraryW(testkit::BesideProgram(module).c_str());
        EXPECT_NE(nullptr, library);
        if (!library)
            return nullptr;
        // Each load adds to the library's load count, so a module loaded twice is listed twice and
        // freed twice.
        m_modules.push_back(library);
        typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
        // The step through void* avoids the compiler's warning about casting between unlike
        // function pointer types.
        GetClassObject get =
            reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        CComPtr<ICorvanaPlugin> plugin;
        // On a failure the expectation above is recorded and an empty pointer is returned, so
        // callers check the result before using it.
        if (factory)
        {
            EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ICorvanaPlugin, reinterpret_cast<void**>(&plugin)));
        }
        return plugin;
    }
    std::vector<std::string> Log() const { return testplugin::ReadLog(m_log); }

    testkit::TempFolder m_folder;
    std::wstring m_log;
    std::vector<HMODULE> m_modules;
};

TEST_F(TestPluginTest, OneObjectAnswersEveryInterfaceOfTheContract)
{
    CComPtr<ICorvanaPlugin> plugin = Create(testplugin::kModuleA, testplugin::kClsidA);
    ASSERT_TRUE(plugin);
    const IID* interfaces[] = { &IID_ICorvanaTabFrame, &IID_ICorvanaPluginNotifyMenu, &IID_IDispatch,
                                &IID_IPersist, &IID_IObjectWithSite, &IID_IOleInPlaceActiveObject,
                                &IID_IOleCommandTarget, &IID_IDockingWindow, &IID_IOleWindow };
    CComPtr<IUnknown> identity;
    // COM demands that a query for IUnknown give the same pointer from every interface of one
    // object. Other interface pointers may differ, so only this one serves as the identity.
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    for (const IID* iid : interfaces)
    {
        CComPtr<IUnknown> part;
        ASSERT_EQ(S_OK, plugin->QueryInterface(*iid, reinterpret_cast<void**>(&part)));
        CComPtr<IUnknown> back;
        ASSERT_EQ(S_OK, part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
        EXPECT_EQ(identity.p, back.p);
    }
    CComQIPtr<IPersist> persist(plugin);
    // Starts from a value other than the expected one, so a call that returns S_OK without writing
    // the CLSID is noticed.
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(testplugin::kClsidA, clsid));

    PluginInfo info = {};
    ASSERT_EQ(S_OK, plugin->GetPluginInfo(&info));
    EXPECT_EQ(1u, info.structVersion);
    EXPECT_STREQ(testplugin::kNameA, info.name);
    EXPECT_EQ(0, memcmp(testplugin::kPluginVersion, info.pluginVersion, sizeof(info.pluginVersion)));
    // Differs from kPluginVersion (1, 2, 3, 4) in every place, so swapping the two version fields
    // would fail one of the two comparisons.
    const WORD fileVersion[4] = { 2, 5, 0, 1 };
    EXPECT_EQ(0, memcmp(fileVersion, info.fileVersion, sizeof(fileVersion)));
}

TEST_F(TestPluginTest, TabWindowLivesBetweenCreateAndDestroy)
{
    CComPtr<ICorvanaPlugin> plugin = Create(testplugin::kModuleA, testplugin::kClsidA);
    CComQIPtr<ICorvanaTabFrame> tab(plugin);
    ASSERT_TRUE(tab);
    HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(nullptr, parent);

    // A value that is neither null nor a real window shows that GetWindow writes null itself when
    // there is no tab window, and does so with S_OK.
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(S_OK, tab->GetWindow(&window));
    EXPECT_EQ(nullptr, window);
    // A top of 24 instead of 0 makes the order of the numbers visible in the log: left, top,
    // right, bottom give "0,24,400,300".
    const RECT page = { 0, 24, 400, 300 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &page));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(parent, GetParent(window));
    // The three styles are masked out and compared as a set, so one missing bit fails the check
    // while other styles are left open.
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
              style & (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    EXPECT_FALSE(style & WS_VISIBLE) << "the shell shows and hides tab windows";

    TabInfo info = {};
    ASSERT_EQ(S_OK, tab->GetTabInfo(&info));
    EXPECT_NE(nullptr, info.icon);
    EXPECT_STREQ(testplugin::kNameA, info.caption);

    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    EXPECT_FALSE(IsWindow(window));
    // After the destroy the plugin must have forgotten the handle too: window still holds the old
    // value and has to be overwritten with null.
    EXPECT_EQ(S_OK, tab->GetWindow(&window));
    EXPECT_EQ(nullptr, window);
    DestroyWindow(parent);

    // The whole log is compared, order included. Another logged call to the plugin in this test
    // needs its line here, while the queries for interfaces add none.
    const std::vector<std::string> expected = { "A GetWindow", "A CreateTabWindow 0,24,400,300", "A GetWindow",
                                                "A GetTabInfo", "A DestroyTabWindow", "A GetWindow" };
    EXPECT_EQ(expected, Log());
}

TEST_F(TestPluginTest, ShowingTheTabHandsTheFrameAMenuAndATitle)
{
    CComPtr<ICorvanaPlugin> plugin = Create(testplugin::kModuleA, testplugin::kClsidA);
    CComObject<FakeFrame>* frame = nullptr;
    ASSERT_EQ(S_OK, CComObject<FakeFrame>::CreateInstance(&frame));
    // CreateInstance hands out an object with a reference count of zero; this holder takes the
    // first reference. Without it, the first AddRef and Release pair by the plugin would delete
    // the frame.
    CComPtr<IUnknown> frameHolder(frame->GetUnknown());
    CComQIPtr<IObjectWithSite> site(plugin);
    ASSERT_EQ(S_OK, site->SetSite(frameHolder));

    CComQIPtr<ICorvanaTabFrame> tab(plugin);
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    // The comparison is with the IUnknown base of ICorvanaPlugin, so passing the IUnknown of
    // another interface of the same object would fail if its address differs.
    EXPECT_EQ(static_cast<IUnknown*>(plugin.p), frame->menuPlugin) << "the plugin passes its ICorvanaPlugin pointer";
    EXPECT_EQ(1, frame->menuItems);
    EXPECT_EQ(static_cast<IUnknown*>(plugin.p), frame->titlePlugin);
    EXPECT_EQ(testplugin::kNameA, frame->title);

    // A menu the frame refused stays the plugin's, and the plugin frees it.
    frame->menuResult = E_HANDLE;
    // The frame now returns E_HANDLE for the menu, yet ShowDW itself must still succeed.
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    // The frame left this handle alone when it refused, so only the plugin can have destroyed it.
    EXPECT_FALSE(IsMenu(frame->receivedMenu));

    ASSERT_EQ(S_OK, tab->CloseDW(0));
    ASSERT_EQ(S_OK, site->SetSite(nullptr));
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE)) << "also without a site";
}

TEST_F(TestPluginTest, OpenCommandBringsTheTabToTheFrontWithTheObjectsDispatch)
{
    CComPtr<ICorvanaPlugin> plugin = Create(testplugin::kModuleB, testplugin::kClsidB);
    CComObject<FakeFrame>* frame = nullptr;
    ASSERT_EQ(S_OK, CComObject<FakeFrame>::CreateInstance(&frame));
    CComPtr<IUnknown> frameHolder(frame->GetUnknown());
    CComQIPtr<IObjectWithSite>(plugin)->SetSite(frameHolder);

    CComQIPtr<IOleCommandTarget> target(plugin);
    // Command 1 with its flags at zero, so the flags checked below must have been written by
    // QueryStatus.
    OLECMD command = { 1, 0 };
    ASSERT_EQ(S_OK, target->QueryStatus(&CGID_CorvanaPlugin, 1, &command, nullptr));
    EXPECT_EQ(static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED), command.cmdf);

    CComVariant open(L"open,http://example.test/a,b");
    ASSERT_EQ(S_OK, target->Exec(&CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, &open, nullptr));
    // The frame received an IDispatch pointer, so it is compared with the one the object itself
    // gives out, not with the ICorvanaPlugin pointer.
    CComPtr<IDispatch> own;
    plugin->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&own));
    ASSERT_EQ(1u, frame->activated.size());
    EXPECT_EQ(own.p, frame->activated[0]);

    CComVariant other(L"register,http://example.test/feed");
    ASSERT_EQ(S_OK, target->Exec(&CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, &other, nullptr));
    EXPECT_EQ(1u, frame->activated.size()) << "other verbs are accepted and ignored";
    // Without an argument there is no verb to read, and the command is expected to be cancelled
    // instead of accepted.
    EXPECT_EQ(OLECMDERR_E_CANCELED, target->Exec(&CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr));

    const std::vector<std::string> log = Log();
    // Searches for single lines because SetSite and QueryStatus may log as well. The zero code in
    // the second line is the S_OK that the frame's Exec returned, as LogOutgoing formats it.
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "B Exec open,http://example.test/a,b"));
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "B call:ActivateTab 0x00000000"));
    CComQIPtr<IObjectWithSite>(plugin)->SetSite(nullptr);
}

TEST_F(TestPluginTest, NotifyMenuIsAFreshPopupWithATitle)
{
    CComPtr<ICorvanaPlugin> plugin = Create(testplugin::kModuleA, testplugin::kClsidA);
    CComQIPtr<ICorvanaPluginNotifyMenu> notify(plugin);
    BSTR title = nullptr;
    HMENU menu = nullptr;
    ASSERT_EQ(S_OK, notify->GetNotifyMenu(&title, &menu));
    EXPECT_STREQ(testplugin::kNameA, title);
    ASSERT_TRUE(IsMenu(menu));
    EXPECT_EQ(testplugin::kNotifyCommand, GetMenuItemID(menu, 0));
    // Both results belong to the caller, which frees the string and destroys the menu.
    SysFreeString(title);
    DestroyMenu(menu);
    EXPECT_EQ(S_OK, notify->InvokeNotifyCommand(testplugin::kNotifyCommand));
    LRESULT result = 1;
    // S_FALSE is a success code, so a check with SUCCEEDED would not tell it from S_OK.
    EXPECT_EQ(S_FALSE, notify->HandleNotifyMenuMsg(WM_MENUSELECT, 0, 0, &result));
}

// The calls the shell makes beside the plugin's own interfaces are logged too, and
// each can be told to fail.
TEST_F(TestPluginTest, StandardInterfaceCallsAreLoggedAndCanBeToldToFail)
{
    CComPtr<ICorvanaPlugin> plugin = Create(testplugin::kModuleA, testplugin::kClsidA);
    ASSERT_TRUE(plugin);
    CComObject<FakeFrame>* frame = nullptr;
    ASSERT_EQ(S_OK, CComObject<FakeFrame>::CreateInstance(&frame));
    CComPtr<IUnknown> frameHolder(frame->GetUnknown());
    CComQIPtr<IObjectWithSite> site(plugin);
    ASSERT_EQ(S_OK, site->SetSite(frameHolder));
    CComQIPtr<ICorvanaPluginNotifyMenu> notify(plugin);
    CComQIPtr<IPersist> persist(plugin);
    CComQIPtr<IOleInPlaceActiveObject> active(plugin);
    CComQIPtr<IDispatch> dispatch(plugin);
    ASSERT_TRUE(notify && persist && active && dispatch);

    LRESULT result = 0;
    CLSID clsid;
    UINT count = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"Anything");
    DISPID id = 0;
    DISPPARAMS none = { nullptr, nullptr, 0, 0 };
    // One call to try: the name expected in the log and in the failure list, the call itself, and
    // its result when it isn't listed to fail.
    struct Case
    {
        const char* method;
        std::function<HRESULT()> call;
        HRESULT normal;
    };
    // The lambdas capture by reference, so they use the interface pointers and result variables
    // above and may run more than once. The normal results differ on purpose: a plugin that
    // answers S_OK throughout would not pass.
    const Case cases[] = {
        { "HandleNotifyMenuMsg", [&] { return notify->HandleNotifyMenuMsg(WM_MENUSELECT, 0, 0, &result); }, S_FALSE },
        { "GetClassID", [&] { return persist->GetClassID(&clsid); }, S_OK },
        { "GetSite",
          [&] {
              // Local to the lambda, so the reference is released after each of its two runs.
              CComPtr<IUnknown> back;
              return site->GetSite(IID_IUnknown, reinterpret_cast<void**>(&back));
          },
          S_OK },
        { "OnFrameWindowActivate", [&] { return active->OnFrameWindowActivate(TRUE); }, S_OK },
        { "OnDocWindowActivate", [&] { return active->OnDocWindowActivate(TRUE); }, S_OK },
        { "EnableModeless", [&] { return active->EnableModeless(TRUE); }, S_OK },
        { "GetTypeInfoCount", [&] { return dispatch->GetTypeInfoCount(&count); }, S_OK },
        { "GetIDsOfNames", [&] { return dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id); }, DISP_E_UNKNOWNNAME },
        { "Invoke",
          [&] { return dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr); },
          DISP_E_MEMBERNOTFOUND },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
        // Earlier calls have already logged lines, so only the growth from here on is checked.
        const size_t before = Log().size();
        EXPECT_EQ(c.normal, c.call());
        // Widens the name character by character, which is enough for ASCII: "GetSite" becomes
        // "A.GetSite".
        const std::wstring fail = L"A." + std::wstring(c.method, c.method + strlen(c.method));
        SetEnvironmentVariableW(testplugin::kFailVariable, fail.c_str());
        EXPECT_EQ(E_FAIL, c.call());
        const std::vector<std::string> log = Log();
        // One line for the normal call and one for the failing call, since a listed method is
        // logged before it fails. With 5 lines before, there must be 7 now, and the loop looks at
        // the lines with index 5 and 6.
        ASSERT_EQ(before + 2, log.size());
        // A search with rfind from position 0 can match only at the start, which makes it a prefix
        // test; details after the method name are allowed.
        for (size_t i = before; i < log.size(); ++i)
            EXPECT_EQ(0u, log[i].rfind(std::string("A ") + c.method, 0)) << log[i];
    }
    SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
    site->SetSite(nullptr);
}

// Unregistering removes the library's class whatever the engine answers, and
// reports the engine's failure.
TEST_F(TestPluginTest, UnregisteringRemovesTheClassEvenWhenTheEngineFails)
{
    // Loads the library directly instead of through Create, because the test needs its exports and
    // no plugin object.
    HMODULE library = LoadLibraryW(testkit::BesideProgram(testplugin::kModuleA).c_str());
    ASSERT_NE(nullptr, library);
    m_modules.push_back(library);
    typedef HRESULT(STDAPICALLTYPE * Export)();
    Export registerServer = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")));
    Export unregisterServer =
        reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(library, "DllUnregisterServer")));
    ASSERT_TRUE(registerServer && unregisterServer);

    // A GUID in braces takes 38 characters and the terminator, so 40 are enough.
    wchar_t clsid[40] = {};
    StringFromGUID2(testplugin::kClsidA, clsid, 40);
    const std::wstring classKey = std::wstring(L"CLSID\\") + clsid;
    // Looks in the real HKEY_CLASSES_ROOT, so the test needs the right to register a class there.
    // The key is closed at once, as an open handle could get in the way of its removal.
    auto classRegistered = [&] {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    };

    // The class alone, as a library copied into the plugin folder has it.
    SetEnvironmentVariableW(testplugin::kFailVariable, L"A.RegisterPlugin");
    // With RegisterPlugin listed, the export returns after registering the class and before it
    // asks for the engine's registrar, so this step works on a machine without the engine.
    ASSERT_EQ(S_OK, registerServer());
    ASSERT_TRUE(classRegistered());

    SetEnvironmentVariableW(testplugin::kFailVariable, L"A.UnregisterPlugin");
    // The listed failure takes the place of creating the registrar, so the engine isn't contacted.
    // The class is removed all the same, and E_FAIL is returned because the engine's error goes
    // before the library's own result.
    EXPECT_EQ(E_FAIL, unregisterServer());
    EXPECT_FALSE(classRegistered());
    const std::vector<std::string> log = Log();
    // 0x80004005 is E_FAIL, logged even though no call reached the engine.
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "A call:UnregisterPlugin 0x80004005"));
}

TEST_F(TestPluginTest, ChosenCallsFailPerInstanceOrForBoth)
{
    CComPtr<ICorvanaPlugin> a = Create(testplugin::kModuleA, testplugin::kClsidA);
    CComPtr<ICorvanaPlugin> b = Create(testplugin::kModuleB, testplugin::kClsidB);
    ASSERT_TRUE(a && b);
    // Both tab interfaces are fetched before any failure is listed, so the table below tests
    // GetTabInfo alone.
    CComQIPtr<ICorvanaTabFrame> tabA(a), tabB(b);
    TabInfo info = {};

    struct Case { const wchar_t* fail; HRESULT a; HRESULT b; };
    // An empty list fails nothing, a tag limits the failure to one instance, and a bare name hits
    // both. In the fourth row the blanks around "GetTabInfo" are trimmed. The last row shows that
    // names must match in full: neither the longer "A.GetTabInfoX" nor the shorter "GetTab"
    // counts.
    const Case cases[] = {
        { L"", S_OK, S_OK },
        { L"A.GetTabInfo", E_FAIL, S_OK },
        { L"B.GetTabInfo", S_OK, E_FAIL },
        { L"Reserved; GetTabInfo ", E_FAIL, E_FAIL },
        { L"A.GetTabInfoX;GetTab", S_OK, S_OK },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.fail)));
        // Takes effect on the next call, since the plugin reads the variable each time.
        SetEnvironmentVariableW(testplugin::kFailVariable, c.fail);
        EXPECT_EQ(c.a, tabA->GetTabInfo(&info));
        EXPECT_EQ(c.b, tabB->GetTabInfo(&info));
    }

    // A plugin told to have no tab refuses the interface.
    SetEnvironmentVariableW(testplugin::kFailVariable, L"B.ICorvanaTabFrame");
    CComPtr<ICorvanaTabFrame> none;
    // The refusing entry stands before the ordinary one in the COM map, so its E_NOINTERFACE ends
    // the search. The pointer tabB, obtained earlier, isn't affected.
    EXPECT_EQ(E_NOINTERFACE, b->QueryInterface(IID_ICorvanaTabFrame, reinterpret_cast<void**>(&none)));
    EXPECT_FALSE(none);
    // The refused query left the pointer null, so it can be filled here without a release;
    // instance A isn't named in the list and still answers.
    EXPECT_EQ(S_OK, a->QueryInterface(IID_ICorvanaTabFrame, reinterpret_cast<void**>(&none)));
}

} // namespace
