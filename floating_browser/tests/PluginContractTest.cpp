// The plugin as the shell and the engine use it: its start in a data folder, its tab, its menus,
// its tray sub-menu and its language library.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include "FakeBrowserHook.h"
#include "MessagePump.h"
#include "PivletTestSupport.h"
#include "PluginLibrary.h"
#include "TempFolder.h"

using namespace pivlettest;
using testkit::MappedViewsOf;

namespace {

// Test locals are gone before TearDown runs, so the interface pointers a test holds are released
// while the module is still loaded. m_folder goes last, with the fixture object itself, after
// FreeLibrary.
class PivletContractTest : public testing::Test
{
public:
    // Runs once, before the first test of the suite. CreateEngine needs it, because it finds the
    // engine by class id through COM, while the plugin's own object is made straight from the
    // module.
    static void SetUpTestSuite() { RegisterEngine(); }

protected:
    void SetUp() override
    {
        m_module = Library();
        // A fatal failure here makes gtest skip the test body but still run TearDown, so TearDown
        // has to cope with a NULL module.
        ASSERT_TRUE(m_module != NULL);
    }
    void TearDown() override
    {
        // Messages still queued on this thread are dispatched while the module is loaded; a window
        // procedure in it could not be called after FreeLibrary.
        testkit::PumpPending();
        FreeLibrary(m_module);
    }
    CComPtr<IUnknown> Create() { return CreateObject(m_module, CLSID_CPivlet); }

    HMODULE m_module = NULL;
    testkit::TempFolder m_folder;
};

CComPtr<EngineApi> CreateEngine()
{
    // The HRESULT is dropped: on failure the pointer stays NULL, and that is what the callers test
    // for.
    CComPtr<EngineApi> engine;
    engine.CoCreateInstance(CLSID_CorvanaEngine, NULL, CLSCTX_INPROC_SERVER);
    return engine;
}

} // namespace

// Two starts on the same data folder and settings key. What differs is the saved list: the first
// start finds none and makes two windows, the second finds an empty one and makes none.
TEST_F(PivletContractTest, FirstStartMakesTheTwoWindowsALaterStartNone)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    // The expected rectangles are a 320 x 240 area grown by the sizing frame on all sides, so they
    // depend on the system's metrics and can't be written as plain numbers.
    const int fx = GetSystemMetrics(SM_CXFRAME);
    const int fy = GetSystemMetrics(SM_CYFRAME);
    const std::wstring data = m_folder / L"Pivlet";
    ASSERT_TRUE(CreateDirectoryW(data.c_str(), NULL));
    const std::wstring key = L"Software\\Tolmarch\\Corvana\\PivletTest";
    // A run that stopped at a failed ASSERT skips the clean-up at the end, so a key left behind is
    // removed before the test relies on its contents.
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    {
        // The inner scope closes the key before the plugin starts. Only the second address is set,
        // so the first window shows the built-in default and the second shows that the setting is
        // taken up.
        CRegKey settings;
        ASSERT_EQ(ERROR_SUCCESS, settings.Create(HKEY_CURRENT_USER, key.c_str()));
        settings.SetStringValue(L"SecondWindowURL", L"http://second.test/");
    }
    {
        CComPtr<IUnknown> object = Create();
        CComQIPtr<ICorvanaPlugin> plugin(object);
        CComQIPtr<IPivlet2> pivlet(object);
        ASSERT_TRUE(plugin && pivlet);
        ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(data.c_str()), CComBSTR(key.c_str())));
        ULONG count = 0;
        ASSERT_EQ(S_OK, pivlet->get_BrowserCount(&count));
        ASSERT_EQ(2u, count);
        // The second area starts where the first ends: 64 + 320 = 384. With the frames added, the
        // first rectangle runs from 64 - fx to 384 + fx and the second begins at 384 - fx.
        const struct { POINT at; ULONG width; const wchar_t* url; } expected[] = {
            { { 64, 64 }, 800, L"http://www.tolmarch.example/corvana/" },
            { { 384, 64 }, 920, L"http://second.test/" },
        };
        for (ULONG i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            CComPtr<IBrowserWnd> window;
            ASSERT_EQ(S_OK, pivlet->QueryBrowserWindow(i, &window));
            RECT rc = {};
            window->get_InitWindowRect(&rc);
            const RECT want = { expected[i].at.x - fx, expected[i].at.y - fy, expected[i].at.x + 320 + fx,
                                expected[i].at.y + 240 + fy };
            EXPECT_TRUE(EqualRect(&want, &rc));
            // The variables start with a value other than the expected one (VARIANT_FALSE here, 1
            // for the reload time, GUID_NULL for the id), so a getter that writes nothing fails
            // the check.
            VARIANT_BOOL topmost = VARIANT_FALSE;
            window->get_Option(BWOPT_WNDTOPMOST, &topmost);
            EXPECT_EQ(VARIANT_TRUE, topmost);
            ULONG value = 1;
            window->get_ReloadElapseSec(&value);
            EXPECT_EQ(0u, value);
            window->get_InternalWidth(&value);
            EXPECT_EQ(expected[i].width, value);
            CComBSTR url;
            window->get_URL(&url);
            EXPECT_STREQ(expected[i].url, url);
            GUID id = GUID_NULL;
            window->get_BrowserID(&id);
            EXPECT_FALSE(IsEqualGUID(GUID_NULL, id));
        }
        // A second start on a running plugin is refused, and the refusal leaves the first start in
        // force: the Uninitialize after it still answers S_OK.
        EXPECT_EQ(E_FAIL, plugin->Initialize(engine, CComBSTR(data.c_str()), CComBSTR(key.c_str())));
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        EXPECT_EQ(S_FALSE, pivlet->get_BrowserCount(&count));   // no list after Uninitialize
    }
    // A saved list means a later start: no window of a first start.
    ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet\\Pivlet.pvb"));
    {
        // A new object, since the one of the first start was released at the end of its scope.
        // Folder and key are the same as before.
        CComPtr<IUnknown> object = Create();
        CComQIPtr<ICorvanaPlugin> plugin(object);
        CComQIPtr<IPivlet2> pivlet(object);
        ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(data.c_str()), CComBSTR(key.c_str())));
        // Starts at 7, so the 0 below has to come from the plugin.
        ULONG count = 7;
        ASSERT_EQ(S_OK, pivlet->get_BrowserCount(&count));
        EXPECT_EQ(0u, count);
        // Uninitialize with VARIANT_TRUE leaves everything as it is.
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_TRUE));
        // S_OK instead of the S_FALSE seen after a real stop shows that the list is still there.
        // The stop with VARIANT_FALSE then has to succeed as well.
        EXPECT_EQ(S_OK, pivlet->get_BrowserCount(&count));
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    }
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// Runs without Initialize, so the window list holds just the three windows appended here and the
// menu can be compared entry by entry.
TEST_F(PivletContractTest, TrayMenuNamesChecksAndCommands)
{
    CComPtr<IUnknown> object = Create();
    CComQIPtr<ICorvanaPluginNotifyMenu> tray(object);
    CComQIPtr<IPivlet2> pivlet(object);
    ASSERT_TRUE(tray && pivlet);
    // An ampersand inside a name, one in front and an empty name: the menu is expected to carry
    // all three unchanged, with no ampersand doubled.
    const wchar_t* names[] = { L"News & Weather", L"&Second", L"" };
    for (const wchar_t* name : names) {
        CComPtr<IBrowserWnd> window;
        ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(name), CComBSTR(L"about:blank"), &window));
        ASSERT_EQ(S_OK, pivlet->AppendBrowserWindow2(window));
    }

    // Both out values pass to the caller, which frees the title with SysFreeString and the menu
    // with DestroyMenu.
    BSTR title = NULL;
    HMENU menu = NULL;
    ASSERT_EQ(S_OK, tray->GetNotifyMenu(&title, &menu));
    EXPECT_STREQ(L"Pivlet", title);
    SysFreeString(title);
    const std::vector<std::wstring> texts = { L"Browser &transparent mode", L"Browser &Cling Mode", L"",
                                              L"News & Weather", L"&Second", L"" };
    EXPECT_EQ(texts, MenuTexts(menu));
    // A window's id is 4096 plus its place in the list, so the third has 4098. The ids also tell
    // the two empty texts apart: 0 is the separator, 4098 the window without a name.
    const UINT ids[] = { 32840, 32846, 0, 4096, 4097, 4098 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ids[i], GetMenuItemID(menu, i)) << i;
    // GetMenuState gives -1 for an id that isn't in the menu, which has the MF_CHECKED bit set, so
    // a missing item fails this check too.
    for (UINT id = 4096; id <= 4098; ++id)
        EXPECT_EQ(0u, GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) << id;

    // The check marks follow the two plugin-wide modes.
    auto checks = [&]() {
        // The marks are brought up to date when the menu is about to open, not when a command
        // runs, so this message has to come before they are read. The pair is transparent mode
        // first, cling mode second.
        EXPECT_EQ(S_OK, tray->HandleNotifyMenuMsg(WM_INITMENUPOPUP, (WPARAM)menu, 0, NULL));
        return std::make_pair((GetMenuState(menu, 32840, MF_BYCOMMAND) & MF_CHECKED) != 0,
                              (GetMenuState(menu, 32846, MF_BYCOMMAND) & MF_CHECKED) != 0);
    };
    // The rows are steps of one sequence and their order matters: each starts from the modes the
    // row before left. Cling mode is on at the start; three ids that belong to no entry change
    // nothing, 4099 being one past the last window; the last row returns to the first state.
    const struct { const char* name; UINT command; std::pair<bool, bool> checked; } commands[] = {
        { "start", 0, { false, true } },
        { "transparent mode on", 32840, { true, true } },
        { "cling mode off", 32846, { true, false } },
        { "transparent mode off", 32840, { false, false } },
        { "a window id past the list", 4096 + 3, { false, false } },
        { "past the window range", 8193, { false, false } },
        { "another id", 32848, { false, false } },
        { "cling mode on", 32846, { false, true } },
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        if (c.command != 0) {
            // Ids without an entry are answered with S_OK as well, so the result doesn't tell
            // whether a command did anything; the marks and the window count do.
            EXPECT_EQ(S_OK, tray->InvokeNotifyCommand(c.command));
        }
        EXPECT_EQ(c.checked, checks());
        ULONG count = 0;
        pivlet->get_BrowserCount(&count);
        EXPECT_EQ(3u, count);
    }
    // An arbitrary mark: a message the plugin doesn't handle must leave the caller's result
    // untouched. WM_COMMAND is among them even with a window's id, since commands come through
    // InvokeNotifyCommand.
    LRESULT result = 12345;
    EXPECT_EQ(E_NOTIMPL, tray->HandleNotifyMenuMsg(WM_MENUSELECT, 0, 0, &result));
    EXPECT_EQ(E_NOTIMPL, tray->HandleNotifyMenuMsg(WM_COMMAND, 4096, 0, &result));
    EXPECT_EQ(12345, result);
    DestroyMenu(menu);
    CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE);
}

TEST_F(PivletContractTest, TabMenusAndTheLanguageLibrary)
{
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    // Set before Initialize, so that the plugin starts in a known language whatever the machine's
    // own is.
    ASSERT_EQ(S_OK, engine->SetLocale(0x0409));
    ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet.pvb"));   // no first-start windows
    CComPtr<IUnknown> object = Create();
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    CComQIPtr<ICorvanaPluginNotifyMenu> tray(object);
    ASSERT_TRUE(plugin && tab && withSite && tray);
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(m_folder.Path().c_str()), NULL));

    TabInfo info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(S_OK, tab->GetTabInfo(&info));
    EXPECT_STREQ(L"Pivlet List", info.caption);
    EXPECT_TRUE(info.icon != NULL);
    EXPECT_EQ(E_INVALIDARG, tab->GetTabInfo(NULL));
    PluginInfo plugInfo;
    // Filled with 0xCC instead of zeros, so a field the plugin leaves unwritten can't pass as a
    // valid zero, for instance in the version numbers.
    memset(&plugInfo, 0xCC, sizeof plugInfo);
    EXPECT_EQ(S_OK, plugin->GetPluginInfo(&plugInfo));
    EXPECT_EQ(1u, plugInfo.structVersion);
    EXPECT_STREQ(L"Pivlet", plugInfo.name);
    const WORD second[4] = { 0, 8, 5, 0 };
    EXPECT_EQ(0, memcmp(second, plugInfo.pluginVersion, sizeof second));
    const WORD file[4] = { 1, 0, 0, 1 };
    EXPECT_EQ(0, memcmp(file, plugInfo.fileVersion, sizeof file));

    // No site, or a site without the main frame: nothing to tell.
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    FakeMainFrame frame;
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame)));
    // Hiding and closing hand no menu to the frame; of these calls only a show does.
    EXPECT_EQ(S_OK, tab->ShowDW(FALSE));
    EXPECT_EQ(S_OK, tab->CloseDW(0));
    EXPECT_TRUE(frame.menus.empty());
    // Two shows in a row, with no hide between them, must hand over two separate menus with the
    // same texts, because the receiver owns and destroys what it gets.
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    ASSERT_EQ(2u, frame.menus.size());
    EXPECT_NE(frame.menus[0], frame.menus[1]);
    const std::vector<std::wstring> bar = { L"", L"&View", L"&Items" };
    EXPECT_EQ(bar, frame.texts[0]);
    EXPECT_EQ(bar, frame.texts[1]);
    // The frame's list holds bare interface pointers, so this compares addresses. The one handed
    // over is the object's ICorvanaPlugin pointer, which need not equal the IUnknown that Create
    // returned.
    CComQIPtr<ICorvanaPlugin> identity(object);
    EXPECT_EQ((IUnknown*)identity.p, frame.menuPlugins[0]);
    // The plugin destroyed neither: both are still menus.
    EXPECT_TRUE(IsMenu(frame.menus[0]));
    EXPECT_TRUE(IsMenu(frame.menus[1]));
    for (HMENU m : frame.menus)
        DestroyMenu(m);

    // The engine's language change: a library of the language beside the module, else the module.
    auto trayTexts = [&]() {
        // Fetches a new menu at each call and frees it again, so the texts are those of the
        // language in force at that moment.
        BSTR title = NULL;
        HMENU menu = NULL;
        tray->GetNotifyMenu(&title, &menu);
        SysFreeString(title);
        std::vector<std::wstring> texts = MenuTexts(menu);
        DestroyMenu(menu);
        return texts;
    };
    auto caption = [&]() {
        TabInfo t;
        memset(&t, 0, sizeof t);
        tab->GetTabInfo(&t);
        return std::wstring(t.caption);
    };
    // The saved list is empty, so nothing follows the separator and the texts depend on the
    // language alone.
    const std::vector<std::wstring> english = { L"Browser &transparent mode", L"Browser &Cling Mode", L"" };
    const std::vector<std::wstring> italian = { L"Modalità &trasparente", L"Modalità &aggancio", L"" };
    const wchar_t kItalian[] = L"\\it-IT.dll";
    EXPECT_EQ(english, trayTexts());
    // English comes from the module itself, so no Italian library may be mapped before the first
    // change to 0x0410.
    EXPECT_EQ(0u, MappedViewsOf(kItalian));
    ASSERT_EQ(S_OK, engine->SetLocale(0x0410));
    EXPECT_EQ(italian, trayTexts());
    EXPECT_EQ(L"Elenco Pivlet", caption());
    EXPECT_EQ(1u, MappedViewsOf(kItalian));
    ASSERT_EQ(S_OK, engine->SetLocale(0x040B));   // no Finnish library
    // A language without a library falls back to the module's English instead of staying with the
    // Italian texts used before.
    EXPECT_EQ(english, trayTexts());
    EXPECT_EQ(L"Pivlet List", caption());
    // The replaced library stays until the stop (a window thread may be reading it), and is taken
    // up again rather than loaded once more.
    EXPECT_EQ(1u, MappedViewsOf(kItalian));
    // The repeated 0x0410 covers a change to the language already in force. One mapped view in
    // both languages means that the library is neither loaded twice nor dropped between rounds.
    for (int i = 0; i < 3; ++i) {
        engine->SetLocale(0x0410);
        engine->SetLocale(0x0410);
        EXPECT_EQ(italian, trayTexts());
        EXPECT_EQ(1u, MappedViewsOf(kItalian));
        engine->SetLocale(0x0409);
        EXPECT_EQ(english, trayTexts());
        EXPECT_EQ(1u, MappedViewsOf(kItalian));
    }

    // The frame lives on this stack and its Release deletes nothing, so the plugin has to give up
    // its site pointer before the frame ends.
    withSite->SetSite(NULL);
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    EXPECT_EQ(0u, MappedViewsOf(kItalian));
    // Without the engine's events the language stays.
    engine->SetLocale(0x0410);
    // The tray still answers after the stop, with the texts of the last language it was told of.
    EXPECT_EQ(english, trayTexts());
}

// A language change while a floating window shows its title bar: the window's thread loads the
// bar's texts and menus from the library in force, so the library replaced under it stays loaded
// while the window runs, and goes at the plugin's stop.
TEST_F(PivletContractTest, ALanguageLibraryReplacedWhileATitleBarShowsStaysUntilTheStop)
{
    // Declared first and so destroyed last: the hook outlives the plugin and the window whose
    // browser it serves.
    testkit::CFakeBrowserHook hook;
    const wchar_t kItalian[] = L"\\it-IT.dll";
    CComPtr<EngineApi> engine = CreateEngine();
    ASSERT_TRUE(engine != NULL);
    ASSERT_EQ(S_OK, engine->SetLocale(0x0410));
    ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet.pvb"));
    CComPtr<IUnknown> object = Create();
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<IPivlet2> pivlet(object);
    ASSERT_TRUE(plugin && pivlet);
    ASSERT_EQ(S_OK, plugin->Initialize(engine, CComBSTR(m_folder.Path().c_str()), NULL));
    // The start itself takes up the language in force; no change event is needed to load the
    // library.
    EXPECT_EQ(1u, MappedViewsOf(kItalian));
    CComPtr<IBrowserWnd> window;
    ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(L"titled"), CComBSTR(L"about:blank"), &window));
    ASSERT_EQ(S_OK, window->Create());
    // The window comes up on its own thread, so its visibility is waited for, up to 20 seconds,
    // while this thread keeps handling messages.
    ASSERT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(window)) != FALSE; }, 20000));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, engine->SetLocale(0x0409));
        EXPECT_EQ(1u, MappedViewsOf(kItalian));
        // The window goes on, drawing its bar with the texts of the language now in force.
        RedrawWindow(WindowOf(window), NULL, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // Gives the window's thread time to paint with the new texts before the library is
        // switched back; a bar still using unloaded texts would fail here.
        testkit::PumpFor(50);
        EXPECT_TRUE(IsWindowVisible(WindowOf(window)));
        ASSERT_EQ(S_OK, engine->SetLocale(0x0410));
        EXPECT_EQ(1u, MappedViewsOf(kItalian));
    }
    // The loop ends in Italian. This last change makes the Italian library a replaced one again,
    // so the check after the stop covers a library that was kept but is not in force.
    ASSERT_EQ(S_OK, engine->SetLocale(0x0409));
    // The window is destroyed and released before the plugin stops, as its thread may be reading
    // the replaced library until then.
    EXPECT_EQ(S_OK, window->Destroy());
    window.Release();
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    EXPECT_EQ(0u, MappedViewsOf(kItalian));
}

// The object is never initialized: the tab window, the command target and the interface identity
// have to work without a start.
TEST_F(PivletContractTest, TabWindowAndTheOtherContractAnswers)
{
    CComPtr<IUnknown> object = Create();
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IOleCommandTarget> target(object);
    CComQIPtr<IPersistStreamInit> persist(object);
    CComQIPtr<IOleInPlaceActiveObject> active(object);
    ASSERT_TRUE(tab && target && persist && active);

    // Starts as a non-NULL value, so the test sees that GetWindow writes NULL while there is no
    // tab window.
    HWND window = (HWND)1;
    EXPECT_EQ(S_OK, tab->GetWindow(&window));
    EXPECT_TRUE(window == NULL);
    HWND parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 300, 200, NULL, NULL, NULL, NULL);
    RECT rc = { 10, 20, 110, 220 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&window));
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(GetParent(window) == parent);
    MSG key = { window, WM_KEYDOWN, 'Q', 0, 0, { 0, 0 } };
    // S_FALSE tells the host that the key was not taken and that it should go on handling it.
    EXPECT_EQ(S_FALSE, active->TranslateAccelerator(&key));
    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    EXPECT_FALSE(IsWindow(window));
    // Destroying a second time is harmless and still answers S_OK.
    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    DestroyWindow(parent);

    CComVariant in(L"open,http://a/");
    // The same command group gets two different refusals: Exec calls the command unsupported,
    // QueryStatus calls the group unknown.
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, target->Exec(&CGID_CorvanaPlugin, 1, 0, &in, NULL));
    OLECMD cmd = { 1, 0 };
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, target->QueryStatus(&CGID_CorvanaPlugin, 1, &cmd, NULL));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_CPivlet, clsid));
    EXPECT_EQ(E_INVALIDARG, persist->GetClassID(NULL));
    EXPECT_EQ(E_NOTIMPL, persist->InitNew());
    EXPECT_EQ(E_NOTIMPL, tab->ResizeBorderDW(NULL, NULL, FALSE));

    // COM's identity rule: from whichever interface one starts, asking for IUnknown must give the
    // same pointer. An interface served by a separate inner object would break it.
    for (const IID* iid : { &IID_IPivlet2, &IID_IPivlet, &IID_IDispatch, &IID_ICorvanaPlugin, &IID_IDockingWindow,
                            &IID_IOleWindow, &IID_IObjectWithSite, &IID_IConnectionPointContainer }) {
        CComPtr<IUnknown> p;
        EXPECT_EQ(S_OK, object->QueryInterface(*iid, (void**)&p));
        CComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, p->QueryInterface(IID_IUnknown, (void**)&identity));
        EXPECT_EQ(object.p, identity.p);
    }
    CComPtr<IDispatch> dispatch;
    CComPtr<IPivlet2> pivlet2;
    object->QueryInterface(IID_IDispatch, (void**)&dispatch);
    object->QueryInterface(IID_IPivlet2, (void**)&pivlet2);
    // IDispatch must lead to the IPivlet2 interface, since callers by name reach the members of
    // whichever dual interface is returned here.
    EXPECT_EQ((void*)dispatch.p, (void*)pivlet2.p);
}
