// The plugin object as the shell and the engine use it: its records, its command answers, its
// services and its connection to the engine's events.
#include <gtest/gtest.h>

#include <docobj.h>
#include <exdisp.h>
#include <servprov.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "BrowserTestSupport.h"
#include "MessagePump.h"
#include "TestProgram.h"
#include "WindowFinder.h"

using namespace browsertest;

namespace {

const GUID kOtherGroup = { 0x12345678, 0x1234, 0x1234, { 1, 2, 3, 4, 5, 6, 7, 8 } };

class BrowserContractTest : public testing::Test
{
public:
    static void SetUpTestSuite() { RegisterEngine(); }

protected:
    void SetUp() override
    {
        module = Library();
        ASSERT_TRUE(module != NULL);
        object = CreateObject(module);
        ASSERT_TRUE(object != NULL);
    }
    void TearDown() override
    {
        object.Release();
        FreeLibrary(module);
    }

    HMODULE module = NULL;
    CComPtr<IUnknown> object;
};

} // namespace

TEST_F(BrowserContractTest, InterfacesTheObjectAnswers)
{
    const IID answered[] = { IID_IPersistStreamInit, IID_IPersist, IID_IBrowserFrame, IID_IDispatch,
                             IID_ICorvanaPlugin, IID_ICorvanaPluginNotifyMenu, IID_ICorvanaTabFrame,
                             IID_IDockingWindow, IID_IOleWindow, IID_IObjectWithSite, IID_IOleInPlaceActiveObject,
                             IID_IOleCommandTarget, IID_IServiceProvider, IID_IInputObjectSite, IID_IProvideClassInfo };
    for (const IID& iid : answered) {
        CComPtr<IUnknown> p;
        EXPECT_EQ(S_OK, object->QueryInterface(iid, (void**)&p)) << GuidText(iid);
    }
    CComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IConnectionPointContainer, (void**)&none));

    // The class information names the coclass of the type library.
    CComQIPtr<IProvideClassInfo> info(object);
    CComPtr<ITypeInfo> type;
    ASSERT_EQ(S_OK, info->GetClassInfo(&type));
    TYPEATTR* attr = NULL;
    ASSERT_EQ(S_OK, type->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(CLSID_BrowserFrame, attr->guid));
    type->ReleaseTypeAttr(attr);
}

TEST_F(BrowserContractTest, PluginAndTabRecords)
{
    CComQIPtr<ICorvanaPlugin> plugin(object);
    PluginInfo info;
    memset(&info, 0, sizeof info);
    ASSERT_EQ(S_OK, plugin->GetPluginInfo(&info));
    EXPECT_EQ(1u, info.structVersion);
    EXPECT_STREQ(L"Browser", info.name);
    const WORD fileVersion[4] = { 1, 0, 0, 1 };
    const WORD pluginVersion[4] = { 0, 8, 5, 0 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fileVersion[i], info.fileVersion[i]) << i;
        EXPECT_EQ(pluginVersion[i], info.pluginVersion[i]) << i;
    }
    EXPECT_EQ(S_OK, plugin->Reserved(42));

    CComQIPtr<ICorvanaTabFrame> tab(object);
    EXPECT_EQ(E_INVALIDARG, tab->GetTabInfo(NULL));
    TabInfo tabInfo;
    memset(&tabInfo, 0, sizeof tabInfo);
    ASSERT_EQ(S_OK, tab->GetTabInfo(&tabInfo));
    EXPECT_STREQ(L"Browser", tabInfo.caption);
    ASSERT_TRUE(tabInfo.icon != NULL);
    // The module's own icon 201, shared.
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(201)), tabInfo.icon);

    // The plugin description the shell finds in the library.
    HRSRC res = FindResourceW(module, L"PLUGIN.XML", L"CORVANA");
    ASSERT_TRUE(res != NULL);
    const char* xml = static_cast<const char*>(LockResource(LoadResource(module, res)));
    const std::string text(xml, SizeofResource(module, res));
    for (const char* part : { "<clsid>{D3FA4D1C-BA3E-4144-BFC6-ABA33072BDA9}</clsid>", "<name>Browser</name>",
                              "<discription xml:lang=\"ja\">\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xB3\xE7\x94\xBB\xE9\x9D\xA2"
                              "\xE3\x81\xAB\xE3\x83\x96\xE3\x83\xA9\xE3\x82\xA6\xE3\x82\xB6\xE6\xA9\x9F\xE8\x83\xBD"
                              "\xE3\x82\x92\xE8\xBF\xBD\xE5\x8A\xA0\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82"
                              "</discription>",
                              "<discription xml:lang=\"en\">Tab browser plugin</discription>" })
        EXPECT_NE(std::string::npos, text.find(part)) << part;
}

TEST_F(BrowserContractTest, ExecAndQueryStatusTables)
{
    CComQIPtr<IOleCommandTarget> target(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    FakeSite site;
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&site)));
    CComPtr<IUnknown> identity;
    object->QueryInterface(IID_IUnknown, (void**)&identity);

    const struct
    {
        const char* name;
        const GUID* group;
        DWORD id;
        DWORD option;
        VARTYPE vt;   // VT_ILLEGAL: no input at all
        const wchar_t* text;
        HRESULT expected;
        bool siteCalled;
    } cases[] = {
        { "open with commas in the address", &CGID_CorvanaPlugin, 1, 0, VT_BSTR, L"open,a,b,c", S_OK, true },
        { "open, empty address", &CGID_CorvanaPlugin, 1, 0, VT_BSTR, L"open,", S_OK, true },
        { "capital verb", &CGID_CorvanaPlugin, 1, 0, VT_BSTR, L"Open,x", S_OK, false },
        { "verb without comma", &CGID_CorvanaPlugin, 1, 0, VT_BSTR, L"open", S_OK, false },
        { "other verb", &CGID_CorvanaPlugin, 1, 0, VT_BSTR, L"register,x", S_OK, false },
        { "no input", &CGID_CorvanaPlugin, 1, 0, VT_ILLEGAL, NULL, OLECMDERR_E_CANCELED, false },
        { "a number", &CGID_CorvanaPlugin, 1, 0, VT_I4, NULL, OLECMDERR_E_CANCELED, false },
        { "help", &CGID_CorvanaPlugin, 1, OLECMDEXECOPT_SHOWHELP, VT_BSTR, L"open,x", OLECMDERR_E_NOHELP, false },
        { "other command", &CGID_CorvanaPlugin, 2, 0, VT_BSTR, L"open,x", OLECMDERR_E_NOTSUPPORTED, false },
        { "other group", &kOtherGroup, 1, 0, VT_BSTR, L"open,x", OLECMDERR_E_UNKNOWNGROUP, false },
        { "tab frame group", &CGID_CorvanaTabFrame, 1, 0, VT_BSTR, L"open,x", OLECMDERR_E_UNKNOWNGROUP, false },
        { "no group", NULL, 1, 0, VT_BSTR, L"open,x", E_POINTER, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.execs.clear();
        CComVariant in;
        if (c.vt == VT_BSTR)
            in = c.text;
        else if (c.vt == VT_I4)
            in = 5L;
        EXPECT_EQ(c.expected, target->Exec(c.group, c.id, c.option, c.vt == VT_ILLEGAL ? NULL : &in, NULL));
        ASSERT_EQ(c.siteCalled ? 1u : 0u, site.execs.size());
        if (c.siteCalled) {
            EXPECT_TRUE(IsEqualGUID(CGID_CorvanaTabFrame, site.execs[0].group));
            EXPECT_EQ(1u, site.execs[0].id);
            EXPECT_EQ(0u, site.execs[0].option);
            EXPECT_EQ(VT_DISPATCH, site.execs[0].vt);
            EXPECT_EQ(identity.p, site.execs[0].argument);
        }
    }

    // The shell's routine for the status of commands.
    OLECMD commands[3] = { { 1, 99 }, { 2, 99 }, { 0, 99 } };
    EXPECT_EQ(S_OK, target->QueryStatus(&CGID_CorvanaPlugin, 3, commands, NULL));
    EXPECT_EQ((DWORD)(OLECMDF_SUPPORTED | OLECMDF_ENABLED), commands[0].cmdf);
    EXPECT_EQ(0u, commands[1].cmdf);
    EXPECT_EQ(0u, commands[2].cmdf);
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, target->QueryStatus(&kOtherGroup, 1, commands, NULL));
    EXPECT_EQ(E_POINTER, target->QueryStatus(NULL, 1, commands, NULL));

    // Without a site the command still answers, and nothing is sent.
    withSite->SetSite(NULL);
    site.execs.clear();
    CComVariant in(L"open,http://example.test/");
    EXPECT_EQ(S_OK, target->Exec(&CGID_CorvanaPlugin, 1, 0, &in, NULL));
    EXPECT_TRUE(site.execs.empty());
    EXPECT_EQ(1u, site.refs);
}

TEST_F(BrowserContractTest, ServicesKeysAndNotifyMenu)
{
    CComQIPtr<IServiceProvider> provider(object);
    CComPtr<IUnknown> p;
    EXPECT_EQ(E_UNEXPECTED, provider->QueryService(IID_IWebBrowserApp, IID_IUnknown, NULL));
    // Before any tab exists no browser stands behind the service.
    EXPECT_EQ(E_NOINTERFACE, provider->QueryService(IID_IWebBrowserApp, IID_IUnknown, (void**)&p));
    EXPECT_EQ(E_NOINTERFACE, provider->QueryService(kOtherGroup, IID_IUnknown, (void**)&p));
    EXPECT_TRUE(p == NULL);

    CComQIPtr<IOleInPlaceActiveObject> active(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    MSG msg = { NULL, WM_KEYDOWN, 'T', 0, 0, { 0, 0 } };
    FakeSite site;
    const struct
    {
        const char* name;
        bool hasSite, controlSite;
        HRESULT siteAnswer;
        HRESULT expected;
        size_t siteCalls;
    } cases[] = {
        { "no site", false, false, S_OK, S_FALSE, 0 },
        { "site without control site", true, false, S_OK, S_FALSE, 0 },
        { "site translates", true, true, S_OK, S_OK, 1 },
        { "site declines", true, true, S_FALSE, S_FALSE, 1 },
        { "site fails", true, true, E_FAIL, S_FALSE, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.translateModifiers.clear();
        site.controlSite = c.controlSite;
        site.translateResult = c.siteAnswer;
        withSite->SetSite(c.hasSite ? static_cast<ICorvanaMainFrame*>(&site) : NULL);
        EXPECT_EQ(c.expected, active->TranslateAccelerator(&msg));
        ASSERT_EQ(c.siteCalls, site.translateModifiers.size());
    }
    // The modifier flags follow the keys held down.
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE pressed[256];
    memcpy(pressed, keys, sizeof keys);
    pressed[VK_SHIFT] = pressed[VK_CONTROL] = 0x80;
    pressed[VK_MENU] = 0;
    SetKeyboardState(pressed);
    site.translateModifiers.clear();
    site.translateResult = S_OK;
    withSite->SetSite(static_cast<ICorvanaMainFrame*>(&site));
    active->TranslateAccelerator(&msg);
    SetKeyboardState(keys);
    ASSERT_EQ(1u, site.translateModifiers.size());
    EXPECT_EQ(3u, site.translateModifiers[0]);
    withSite->SetSite(NULL);

    EXPECT_EQ(S_OK, active->OnFrameWindowActivate(TRUE));
    EXPECT_EQ(S_OK, active->EnableModeless(FALSE));
    CComQIPtr<IInputObjectSite> inputSite(object);
    EXPECT_EQ(E_NOTIMPL, inputSite->OnFocusChangeIS(NULL, TRUE));

    CComQIPtr<ICorvanaPluginNotifyMenu> notify(object);
    BSTR title = NULL;
    HMENU menu = NULL;
    EXPECT_EQ(S_OK, notify->GetNotifyMenu(&title, &menu));
    EXPECT_TRUE(title == NULL);
    EXPECT_TRUE(menu == NULL);
    EXPECT_EQ(S_OK, notify->InvokeNotifyCommand(100));
    const struct
    {
        UINT message;
        LRESULT expected;
    } messages[] = { { WM_DRAWITEM, 1 }, { WM_MEASUREITEM, 1 }, { WM_INITMENUPOPUP, 0 }, { WM_COMMAND, 0 } };
    for (const auto& m : messages) {
        LRESULT result = 77;
        EXPECT_EQ(S_OK, notify->HandleNotifyMenuMsg(m.message, 0, 0, &result));
        EXPECT_EQ(m.expected, result) << m.message;
    }
}

TEST_F(BrowserContractTest, EngineConnectionAcrossInitializeAndUninitialize)
{
    CComQIPtr<ICorvanaPlugin> plugin(object);
    FakeEngine first, second;
    CComBSTR folder(L"C:\\data"), key(L"Software\\x");
    ASSERT_EQ(S_OK, plugin->Initialize(static_cast<IConnectionPointContainer*>(&first), folder, key));
    EXPECT_EQ(1, first.advises);
    ASSERT_TRUE(first.sink != NULL);

    // The language event reaches the object (it reloads the language library and answers S_OK).
    CComQIPtr<IDispatch> sink(first.sink);
    ASSERT_TRUE(sink != NULL);
    CComVariant lcid((long)0x0409);
    DISPPARAMS params = { &lcid, NULL, 1, 0 };
    EXPECT_EQ(S_OK, sink->Invoke(0x300, IID_NULL, 0, DISPATCH_METHOD, &params, NULL, NULL, NULL));

    // A second start while connected: the new engine is kept, no second connection.
    EXPECT_EQ(E_FAIL, plugin->Initialize(static_cast<IConnectionPointContainer*>(&second), folder, key));
    EXPECT_EQ(1, first.advises);
    EXPECT_EQ(0, second.advises);
    EXPECT_GT(second.refs, 1u);

    // VARIANT_TRUE keeps everything.
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_TRUE));
    EXPECT_EQ(0, first.unadvises + second.unadvises);
    EXPECT_GT(second.refs, 1u);

    // Otherwise the connection and the engine go.
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    EXPECT_EQ(1, first.unadvises + second.unadvises);
    EXPECT_EQ(1u, second.refs);

    // Once more from the start: a fresh connection.
    EXPECT_EQ(S_OK, plugin->Initialize(static_cast<IConnectionPointContainer*>(&second), folder, key));
    EXPECT_EQ(1, second.advises);
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    first.sink.Release();
    second.sink.Release();
}

TEST_F(BrowserContractTest, TabWindowAndShows)
{
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    HWND hwnd = (HWND)1;
    EXPECT_EQ(S_OK, tab->GetWindow(&hwnd));
    EXPECT_TRUE(hwnd == NULL);
    EXPECT_EQ(E_NOTIMPL, tab->ContextSensitiveHelp(TRUE));
    EXPECT_EQ(E_NOTIMPL, tab->ResizeBorderDW(NULL, NULL, FALSE));

    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(parent != NULL);
    RECT rc = { 5, 6, 305, 206 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&hwnd));
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(parent, GetParent(hwnd));
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_EQ((LONG)(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN), style & (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    RECT placed;
    GetWindowRect(hwnd, &placed);
    MapWindowPoints(NULL, parent, (POINT*)&placed, 2);
    EXPECT_EQ(5, placed.left);
    EXPECT_EQ(206, placed.bottom);

    // Shows without a site, or with a site that is no in-place frame, do nothing.
    FakeSite site;
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    site.inPlaceFrame = false;
    withSite->SetSite(static_cast<ICorvanaMainFrame*>(&site));
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    EXPECT_TRUE(site.titles.empty());
    // With the shell's frame every show sets the caption (the first one also opens the start
    // pages, whose titles reach the caption as well); a hide sets none.
    site.inPlaceFrame = true;
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    const size_t afterFirst = site.titles.size();
    EXPECT_GE(afterFirst, 1u);
    EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    EXPECT_EQ(afterFirst + 1, site.titles.size());
    EXPECT_EQ(S_OK, tab->CloseDW(0));
    const size_t beforeHide = site.titles.size();
    EXPECT_EQ(S_OK, tab->ShowDW(FALSE));
    EXPECT_EQ(beforeHide, site.titles.size());
    for (HMENU menu : site.menus)
        DestroyMenu(menu);
    withSite->SetSite(NULL);

    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(S_OK, tab->DestroyTabWindow());
    DestroyWindow(parent);
}

namespace {

using testkit::WindowTree;

bool HasContent(HWND window)
{
    return GetWindow(window, GW_CHILD) != NULL;
}

} // namespace

// The shell creates every tab window before its frame first shows: the tab browser's bars and its
// empty first tab follow that first paint, by a message of the window's own, and come out as those
// made at once. A message that needs them, or a plugin command to open a page, makes them first;
// a window that goes before then never makes them; a frame already shown gets them at once.
TEST_F(BrowserContractTest, ForTheShellsFrameBeforeItShowsTheBarsAndFirstTabFollowItsFirstPaint)
{
    CComQIPtr<ICorvanaTabFrame> tab(object);
    CComQIPtr<IObjectWithSite> withSite(object);
    CComQIPtr<IOleCommandTarget> target(object);
    ASSERT_TRUE(tab && withSite && target);
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 700, 500, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(parent != NULL);
    RECT rc = { 0, 0, 700, 500 };
    HWND hwnd = NULL;

    // Without the shell's frame: all at once, as the baseline.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&hwnd));
    ASSERT_TRUE(HasContent(hwnd));
    const std::vector<std::wstring> atOnce = WindowTree(hwnd);
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    testkit::PumpPending();

    FakeSite site;
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&site)));

    // The frame's own start: the window at once, the rest with the first messages served.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&hwnd));
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(HasContent(hwnd));
    SetWindowPos(hwnd, NULL, 0, 0, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(HasContent(hwnd)) << "placing the window needs no bars";
    SetWindowPos(hwnd, NULL, 0, 0, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    testkit::PumpPending();
    EXPECT_TRUE(HasContent(hwnd));
    EXPECT_EQ(atOnce, WindowTree(hwnd));
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    testkit::PumpPending();

    // A message for more than the window's place: the bars first.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&hwnd));
    ASSERT_FALSE(HasContent(hwnd));
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(65000, 0), 0);
    EXPECT_TRUE(HasContent(hwnd));
    EXPECT_EQ(atOnce, WindowTree(hwnd));
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    testkit::PumpPending();

    // A page to open: it goes after the first tab, which is there first.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&hwnd));
    ASSERT_FALSE(HasContent(hwnd));
    CComVariant in(L"open,about:blank");
    EXPECT_EQ(S_OK, target->Exec(&CGID_CorvanaPlugin, 1, 0, &in, NULL));
    EXPECT_TRUE(HasContent(hwnd));
    EXPECT_EQ(1u, site.execs.size());
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    testkit::PumpPending();

    // Gone before its bars: none is made, not even by the message still in the queue.
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&hwnd));
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());
    testkit::PumpPending();
    EXPECT_FALSE(IsWindow(hwnd));

    // A frame already on the screen: at once.
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&hwnd));
    EXPECT_TRUE(HasContent(hwnd));
    ASSERT_EQ(S_OK, tab->DestroyTabWindow());

    for (HMENU menu : site.menus)
        DestroyMenu(menu);
    withSite->SetSite(NULL);
    DestroyWindow(parent);
    testkit::PumpPending();
}
