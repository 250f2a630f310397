// The main frame with the real engine library and the two test plugin
// libraries: the calls each plugin logs across the frame's life.
#include "FrameTestFixture.h"

#include <atlbase.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Helpers.h"
#include "TempFolder.h"
#include "TestPluginControl.h"

namespace {

// The folder of the test executable with its trailing backslash, so that a file name can be
// appended directly: "C:\out\tests.exe" gives "C:\out\".
std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

// Runs the library's own DllRegisterServer. A load failure comes back as the Win32 error in an
// HRESULT, a missing export as E_NOINTERFACE, so the caller's assertion shows which step failed.
HRESULT RegisterLibrary(const std::wstring& path)
{
    HMODULE module = ::LoadLibraryW(path.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(::GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Register)();
    Register reg = reinterpret_cast<Register>(::GetProcAddress(module, "DllRegisterServer"));
    return reg ? reg() : E_NOINTERFACE;
}

// The log lines about the calls a frame makes, in order.
std::vector<std::string> FrameCalls(const std::vector<std::string>& lines)
{
    // The leading space is part of each pattern: it separates the plugin's letter from the name of
    // the call.
    static const char* const kinds[] = { " SetSite", " GetTabInfo", " CreateTabWindow", " ShowDW", " CloseDW",
                                         " DestroyTabWindow", " call:SetPluginMenu", " call:SetTitle" };
    std::vector<std::string> calls;
    for (const std::string& line : lines)
    {
        for (const char* kind : kinds)
        {
            // Position 1 means that exactly one character, the plugin's letter, comes before the
            // pattern. "A ShowDW 0x1" matches " ShowDW"; "A call:ActivateTab 0x00000000" matches
            // none and is dropped.
            if (line.find(kind) == 1)
            {
                // Drop the rectangle of CreateTabWindow: the layout decides it.
                const std::string head = line.substr(0, line.find(' ', line.find(kind) + 1));
                calls.push_back(std::string(kind) == " CreateTabWindow" ? head : line);
                break;
            }
        }
    }
    return calls;
}

} // namespace

// Tests call StartEngine, then CreateRealFrame, and only then look up tabs, since tab numbers come
// from the live frame. What the plugins were told is read back from the log file, not from the
// frame.
class FrameWithEngine : public frametest::FrameFixture
{
protected:
    void TearDown() override
    {
        // The frame goes first, while the engine still runs, because its plugins get their last
        // calls during destruction. Then the engine is shut down and released. The null checks
        // cover tests that stopped early and the one that keeps its engine in a local.
        DestroyRealFrame();
        if (real)
            real->Uninitialize();
        real.Release();
        ::SetEnvironmentVariableW(testplugin::kLogVariable, nullptr);
        ::SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
        frametest::FrameFixture::TearDown();
    }

    // Registers the engine and both test plugins, then starts the engine with a
    // data folder of its own; the plugins log into that folder.
    void StartEngine()
    {
        const std::wstring bin = ProgramFolder();
        // The folder must exist before logPath is built from it, and each start gets a new one, so
        // no log lines carry over from another test.
        data.reset(new testkit::TempFolder());
        logPath = *data / L"calls.log";
        ::SetEnvironmentVariableW(testplugin::kLogVariable, logPath.c_str());
        ::SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
        // The ASSERT macros leave the function with a plain return, which is why these helpers
        // return void and hand over their results through members.
        ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + L"Corvana.dll"));
        ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + testplugin::kModuleA));
        ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + testplugin::kModuleB));
        ASSERT_HRESULT_SUCCEEDED(CreateInstanceFromDll((bin + L"Corvana.dll").c_str(), CLSID_CorvanaEngine,
                                                       IID_EngineApi, reinterpret_cast<void**>(&real)));
        ASSERT_HRESULT_SUCCEEDED(real->Initialize(ATL::CComBSTR(data->Path().c_str()),
                                                  ATL::CComBSTR(L"Software\\Tolmarch\\CorvanaFrameTest")));
        // Drops whatever the plugins wrote during registration and start, so a test's log begins
        // with the creation of its frame.
        ClearLog();
    }

    // A hidden frame on the real engine, in the fixture's frame slot.
    void CreateRealFrame()
    {
        // Kept from one frame to the next, since a test may create several frames in turn.
        if (!owner)
            owner.reset(new frametest::Owner());
        // The style passed to Create lacks WS_VISIBLE, so the frame has its tabs but stays hidden
        // until ShowFrame.
        frame.reset(new CMainFrame(real));
        RECT rc = { 40, 40, 640, 440 };
        frame->Create(owner->hwnd, &rc, nullptr, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
        ASSERT_TRUE(frame->IsWindow());
    }

    // Destroys the window before the C++ object behind it. Calling it again does nothing, so a
    // test can end its frame early to inspect the log and leave TearDown as it is.
    void DestroyRealFrame()
    {
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
        frame.reset();
    }

    // The tab of the plugin with this class, or -1.
    int TabOf(const CLSID& clsid) const
    {
        // Tabs are recognised by the class their plugin reports through IPersist, because their
        // order depends on registration and other plugins may have tabs too.
        for (int i = 0; i < frame->GetTabCount(); ++i)
        {
            // Declared inside the loop so that it is empty on each pass: CComPtr's operator&
            // asserts that it holds nothing.
            ATL::CComPtr<IPersist> persist;
            frame->GetTabPlugin(i)->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
            CLSID own = CLSID_NULL;
            if (persist && SUCCEEDED(persist->GetClassID(&own)) && IsEqualCLSID(own, clsid))
                return i;
        }
        return -1;
    }

    // The tab window the plugin of a tab reports, or NULL.
    HWND PluginWindow(int tab) const
    {
        // Stays NULL if the tab has no plugin or the plugin reports no window, so callers can
        // compare the result directly.
        HWND window = nullptr;
        ICorvanaTabFrame* plugin = frame->GetTabPlugin(tab);
        if (plugin)
            plugin->GetWindow(&window);
        return window;
    }

    // A file that does not exist just makes the deletion fail, which is fine here: the log is
    // empty either way.
    void ClearLog() { ::DeleteFileW(logPath.c_str()); }
    std::vector<std::string> Log() const { return testplugin::ReadLog(logPath); }
    std::vector<std::string> PluginCalls() const { return FrameCalls(Log()); }

    // Removes one value from the frame's key under HKEY_CURRENT_USER. A missing key or value is
    // ignored, as the result is the same.
    static void ForgetStored(LPCWSTR name)
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, CMainFrame::RegistryKey(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS)
        {
            ::RegDeleteValueW(key, name);
            ::RegCloseKey(key);
        }
    }

    std::unique_ptr<testkit::TempFolder> data;
    std::wstring logPath;
    ATL::CComPtr<EngineApi> real;
};

TEST_F(FrameWithEngine, TestPluginsSeeCreationActivationAndDestructionInOrder)
{
    const std::wstring bin = ProgramFolder();
    // data, logPath and real are locals that hide the fixture's members of the same names. The
    // member real stays null, so TearDown does not shut the engine down a second time after this
    // test has done so.
    testkit::TempFolder data;
    const std::wstring logPath = data / L"calls.log";
    ::SetEnvironmentVariableW(testplugin::kLogVariable, logPath.c_str());
    ::SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);

    ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + L"Corvana.dll"));
    ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + testplugin::kModuleA));
    ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + testplugin::kModuleB));

    ATL::CComPtr<EngineApi> real;
    ASSERT_HRESULT_SUCCEEDED(CreateInstanceFromDll((bin + L"Corvana.dll").c_str(), CLSID_CorvanaEngine, IID_EngineApi,
                                                   reinterpret_cast<void**>(&real)));
    ASSERT_HRESULT_SUCCEEDED(real->Initialize(ATL::CComBSTR(data.Path().c_str()),
                                              ATL::CComBSTR(L"Software\\Tolmarch\\CorvanaFrameTest")));
    {
        // The log of the engine's own work is not this test's business.
        ::DeleteFileW(logPath.c_str());

        owner.reset(new frametest::Owner());
        // A local of the inner block, so the frame is gone before Uninitialize is called below.
        CMainFrame realFrame(real);
        RECT rc = { 40, 40, 640, 440 };
        realFrame.Create(owner->hwnd, &rc, nullptr, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
        ASSERT_TRUE(realFrame.IsWindow());
        // At least two, not exactly two: other plugins registered on the machine may add tabs.
        ASSERT_GE(realFrame.GetTabCount(), 2);
        // Which tab is whose depends on the registration order.
        int tabB = -1;
        for (int i = 0; i < realFrame.GetTabCount(); ++i)
        {
            ATL::CComPtr<IPersist> persist;
            realFrame.GetTabPlugin(i)->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
            CLSID clsid = CLSID_NULL;
            if (persist && SUCCEEDED(persist->GetClassID(&clsid)) && IsEqualCLSID(clsid, testplugin::kClsidB))
                tabB = i;
        }
        ASSERT_GE(tabB, 0);
        realFrame.ShowWindow(SW_SHOW);
        testkit::PumpPending();
        const int first = TabCtrl_GetCurSel(realFrame.GetTabCtrl());
        // Setting the selection by message sends no TCN_SELCHANGE, so the notification a user's
        // click would cause is sent by hand below.
        TabCtrl_SetCurSel(realFrame.GetTabCtrl(), tabB);
        NMHDR nm = { realFrame.GetTabCtrl(), CMainFrame::IDC_TABCTRL, static_cast<UINT>(TCN_SELCHANGE) };
        realFrame.SendMessage(WM_NOTIFY, CMainFrame::IDC_TABCTRL, reinterpret_cast<LPARAM>(&nm));
        // If B had been selected from the start, the switch would prove nothing.
        EXPECT_NE(first, tabB);
        EXPECT_EQ(realFrame.GetActiveTab(), realFrame.GetTabPlugin(tabB));
        // The test plugin sets its name as the caption.
        wchar_t caption[128] = {};
        realFrame.GetWindowText(caption, 128);
        EXPECT_EQ(std::wstring(caption), std::wstring(testplugin::kNameB) + L" - Corvana");
        realFrame.DestroyWindow();
    }
    real->Uninitialize();

    // Read after the shutdown, so the calls made while the frame was destroyed are included.
    std::vector<std::string> calls = FrameCalls(testplugin::ReadLog(logPath));
    // Only the two test plugins: what A and B saw, A being the first tab.
    const std::vector<std::string> expected = {
        "A SetSite frame", "A GetTabInfo", "A CreateTabWindow",
        "B SetSite frame", "B GetTabInfo", "B CreateTabWindow",
        "A ShowDW 0x1", "A call:SetPluginMenu 0x00000000", "A call:SetTitle 0x00000000",
        "A CloseDW 0x0", "B ShowDW 0x1", "B call:SetPluginMenu 0x00000000", "B call:SetTitle 0x00000000",
        "B CloseDW 0x0", "A DestroyTabWindow", "A SetSite (null)", "B DestroyTabWindow", "B SetSite (null)",
    };
    // Both windows are created before any tab is shown, and A is closed before B is shown. On a
    // mismatch the unfiltered log is printed, since FrameCalls may have dropped the line that
    // explains it.
    EXPECT_EQ(calls, expected) << testing::PrintToString(testplugin::ReadLog(logPath));
    ::SetEnvironmentVariableW(testplugin::kLogVariable, nullptr);
}

TEST_F(FrameWithEngine, PluginWithoutTabInfoGetsNoTabAndAFailedWindowIsCreatedOnActivation)
{
    StartEngine();
    ::SetEnvironmentVariableW(testplugin::kFailVariable, L"B.GetTabInfo;A.CreateTabWindow");
    // While the frame is being created, B refuses GetTabInfo and A refuses CreateTabWindow. The
    // variable is cleared right after, so A's second attempt can succeed.
    CreateRealFrame();
    // From here on both plugins answer every call.
    ::SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);

    const int tabA = TabOf(testplugin::kClsidA);
    ASSERT_GE(tabA, 0);
    // The two failures weigh differently: without tab info there is no tab at all, while A keeps
    // its tab and merely has no window yet.
    EXPECT_EQ(TabOf(testplugin::kClsidB), -1);
    EXPECT_EQ(PluginWindow(tabA), nullptr);

    // Stored before the frame is shown, so that A's tab is the one activated even if other plugins
    // come before it.
    StoreTabIndex(static_cast<DWORD>(tabA));
    ShowFrame();
    EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(tabA));
    // The same query gave NULL before activation, so this window was made when the tab was shown.
    const HWND window = PluginWindow(tabA);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(::GetParent(window), frame->m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(frame->GetFocusWindow(), window);
    EXPECT_EQ(Caption(), std::wstring(testplugin::kNameA) + L" - Corvana");

    // Destroyed here and not in TearDown, so that the closing calls are in the log compared below.
    // The handle saved earlier shows that A's window went too.
    DestroyRealFrame();
    EXPECT_FALSE(::IsWindow(window));
    // B keeps the site it was given until the frame goes, and never had a window to destroy.
    const std::vector<std::string> expected = {
        "A SetSite frame", "A GetTabInfo", "A CreateTabWindow",
        "B SetSite frame", "B GetTabInfo",
        "A CreateTabWindow", "A ShowDW 0x1", "A call:SetPluginMenu 0x00000000", "A call:SetTitle 0x00000000",
        "A CloseDW 0x0", "A DestroyTabWindow", "A SetSite (null)", "B SetSite (null)",
    };
    // "A CreateTabWindow" is expected twice, once refused and once on activation, but followed by
    // a single DestroyTabWindow.
    EXPECT_EQ(PluginCalls(), expected) << testing::PrintToString(Log());
}

TEST_F(FrameWithEngine, ActivateTabCommandSelectsOnlyTheTabOfThatExactDispatch)
{
    StartEngine();
    CreateRealFrame();
    const int tabA = TabOf(testplugin::kClsidA);
    const int tabB = TabOf(testplugin::kClsidB);
    ASSERT_GE(tabA, 0);
    ASSERT_GE(tabB, 0);
    StoreTabIndex(static_cast<DWORD>(tabA));
    ShowFrame();
    ASSERT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(tabA));
    // Kept as the reference for the refused commands below and for the return to A at the end.
    const std::wstring captionA = Caption();

    // The commands go through the frame's site object, and the test reads their effect from the
    // frame.
    ATL::CComQIPtr<IOleCommandTarget> target(frame->GetSiteUnknown());
    ASSERT_TRUE(target);
    ATL::CComPtr<IDispatch> dispB;
    ASSERT_HRESULT_SUCCEEDED(
        frame->GetTabPlugin(tabB)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispB)));
    // An object that is no tab's plugin: the engine itself.
    ATL::CComPtr<IDispatch> stranger;
    ASSERT_HRESULT_SUCCEEDED(real->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&stranger)));

    // The table names the kind of argument, because the objects themselves exist only at run time;
    // the loop turns each kind into a VARIANT.
    enum Argument { None, Stranger, NullDispatch, Text, PluginB };
    struct Case
    {
        const char* what;
        const GUID* group;
        DWORD id;
        DWORD option;
        Argument argument;
        HRESULT expected;
    };
    // The first four rows send the right command with an argument that names no tab, and it
    // succeeds without effect. The last four send B's own pointer but spoil one thing each: the
    // group, its presence, the command id or the option.
    const Case cases[] = {
        { "an IDispatch of no tab", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, Stranger, S_OK },
        { "a NULL IDispatch", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, NullDispatch, S_OK },
        { "no argument", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, None, S_OK },
        { "a text argument", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, Text, S_OK },
        { "B in the plugin group", &CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, PluginB,
          OLECMDERR_E_UNKNOWNGROUP },
        { "B without a group", nullptr, 1, OLECMDEXECOPT_DODEFAULT, PluginB, E_POINTER },
        { "B with command 2", &CGID_CorvanaTabFrame, 2, OLECMDEXECOPT_DODEFAULT, PluginB,
          OLECMDERR_E_NOTSUPPORTED },
        { "B asking for help", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_SHOWHELP, PluginB, OLECMDERR_E_NOHELP },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClearLog();
        // A new, empty VARIANT for each row. For None it is not passed at all; Exec gets a null
        // pointer instead.
        ATL::CComVariant in;
        // The raw pointers, and the cast of nullptr, select the IDispatch assignment, so the
        // VARIANT becomes VT_DISPATCH even when the pointer is null.
        if (c.argument == Stranger)
            in = stranger.p;
        else if (c.argument == NullDispatch)
            in = static_cast<IDispatch*>(nullptr);
        else if (c.argument == Text)
            in = L"Test Plugin B";
        else if (c.argument == PluginB)
            in = dispB.p;
        EXPECT_EQ(target->Exec(c.group, c.id, c.option, c.argument == None ? nullptr : &in, nullptr), c.expected);
        // S_OK alone does not tell a switch from a command without effect, so the selection,
        // active plugin, caption, window and log are all checked to be still A's.
        EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), tabA);
        EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(tabA));
        EXPECT_EQ(Caption(), captionA);
        EXPECT_TRUE(::IsWindowVisible(PluginWindow(tabA)));
        EXPECT_TRUE(PluginCalls().empty()) << testing::PrintToString(Log());
    }

    ClearLog();
    ATL::CComVariant in(dispB.p);
    // The same group, id and option as in the first rows, now with the pointer of B's plugin, so
    // the argument alone makes the difference.
    EXPECT_EQ(target->Exec(&CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, &in, nullptr), S_OK);
    EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), tabB);
    EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(tabB));
    EXPECT_TRUE(::IsWindowVisible(PluginWindow(tabB)));
    EXPECT_FALSE(::IsWindowVisible(PluginWindow(tabA)));
    EXPECT_EQ(Caption(), std::wstring(testplugin::kNameB) + L" - Corvana");
    // There is no CreateTabWindow here, since both windows were made along with the frame.
    const std::vector<std::string> toB = { "A CloseDW 0x0", "B ShowDW 0x1", "B call:SetPluginMenu 0x00000000",
                                           "B call:SetTitle 0x00000000" };
    EXPECT_EQ(PluginCalls(), toB) << testing::PrintToString(Log());

    // A plugin brings its own tab back with the pointer its own QueryInterface gives
    // (the test plugin does so for an "open" command).
    ClearLog();
    ATL::CComQIPtr<IOleCommandTarget> pluginA(frame->GetTabPlugin(tabA));
    ASSERT_TRUE(pluginA);
    ATL::CComVariant open(L"open,http://127.0.0.1/");
    // The plugin calls back into the frame while this Exec is still running, so the switch is
    // complete when it returns.
    EXPECT_EQ(pluginA->Exec(&CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, &open, nullptr), S_OK);
    EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), tabA);
    EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(tabA));
    EXPECT_EQ(Caption(), captionA);
    const std::vector<std::string> log = Log();
    // Searched in the full log, because PluginCalls does not keep call:ActivateTab lines.
    EXPECT_NE(std::find(log.begin(), log.end(), "A call:ActivateTab 0x00000000"), log.end())
        << testing::PrintToString(log);
}

TEST_F(FrameWithEngine, CloseHidesKeepsBothTabsAndStoresPlacementAndSelectedTab)
{
    StartEngine();
    CreateRealFrame();
    const int tabA = TabOf(testplugin::kClsidA);
    const int tabB = TabOf(testplugin::kClsidB);
    ASSERT_GE(tabA, 0);
    ASSERT_GE(tabB, 0);
    const int count = frame->GetTabCount();
    // Starts on A and then moves to B, so the index stored at closing has to come from the current
    // selection and not from this setup value.
    StoreTabIndex(static_cast<DWORD>(tabA));
    ShowFrame();
    ClickTab(tabB);
    frame->SetWindowPos(nullptr, 70, 60, 570, 410, SWP_NOZORDER | SWP_NOACTIVATE);
    testkit::PumpPending();
    // With the old values removed, each successful read below proves that closing the frame wrote
    // that value.
    for (LPCWSTR name : { L"TabIndex", L"WindowLeft", L"WindowTop", L"WindowRight", L"WindowBottom",
                          L"WindowShowCmd" })
        ForgetStored(name);
    // Taken before closing, as the reference for the stored rectangle. Its coordinates are
    // relative to the work area and may differ from the 70 and 60 passed above, so those are not
    // compared directly.
    WINDOWPLACEMENT placement = { sizeof(placement) };
    ASSERT_TRUE(::GetWindowPlacement(frame->m_hWnd, &placement));
    // The handles are saved to tell windows that were kept from windows that were destroyed and
    // created anew.
    const HWND windowA = PluginWindow(tabA);
    const HWND windowB = PluginWindow(tabB);
    ClearLog();

    // SendMessage returns after the close was handled; pumping then delivers what was merely
    // posted.
    frame->SendMessage(WM_CLOSE);
    testkit::PumpPending();

    EXPECT_TRUE(frame->IsWindow());
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_EQ(owner->Count(CMainFrame::WM_APP_FRAMECLOSED), 1u);
    EXPECT_EQ(frame->GetTabCount(), count);
    EXPECT_EQ(TabOf(testplugin::kClsidA), tabA);
    EXPECT_EQ(TabOf(testplugin::kClsidB), tabB);
    EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(tabB));
    EXPECT_TRUE(::IsWindow(windowA));
    EXPECT_TRUE(::IsWindow(windowB));
    EXPECT_EQ(PluginWindow(tabA), windowA);
    EXPECT_EQ(PluginWindow(tabB), windowB);
    // Hiding is no destruction: no plugin hears of it.
    EXPECT_TRUE(PluginCalls().empty()) << testing::PrintToString(Log());

    DWORD value = 0;
    ASSERT_TRUE(ReadStored(L"TabIndex", value));
    EXPECT_EQ(value, static_cast<DWORD>(tabB));
    const struct
    {
        LPCWSTR name;
        LONG expected;
    } rect[] = { { L"WindowLeft", placement.rcNormalPosition.left },
                 { L"WindowTop", placement.rcNormalPosition.top },
                 { L"WindowRight", placement.rcNormalPosition.right },
                 { L"WindowBottom", placement.rcNormalPosition.bottom } };
    for (const auto& r : rect)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.name)));
        ASSERT_TRUE(ReadStored(r.name, value));
        // Stored as a DWORD but signed in meaning: a left edge of -8 is kept as 0xFFFFFFF8 and
        // becomes -8 again through the cast.
        EXPECT_EQ(static_cast<LONG>(value), r.expected);
    }
    // The width does not depend on the origin of the coordinates, so it can be checked against the
    // 570 that was set.
    EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 570);
    ASSERT_TRUE(ReadStored(L"WindowShowCmd", value));
    EXPECT_EQ(value, static_cast<DWORD>(SW_SHOWNORMAL));

    // Shown again, the frame comes back as it was left.
    ShowFrame();
    EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), tabB);
    EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(tabB));
    // Showing the frame again sends B no second ShowDW; to the plugins, hiding and showing the
    // frame never happened.
    EXPECT_TRUE(PluginCalls().empty()) << testing::PrintToString(Log());
}

TEST_F(FrameWithEngine, StoredTabIndexPicksTheFirstShownTabAndOutOfRangeGivesTheFirst)
{
    StartEngine();
    // Names instead of numbers, because B's index and the tab count are known only once a frame
    // exists.
    enum Stored { Absent, TabB, OnePastTheLast, Far, AllBits };
    const struct
    {
        const char* what;
        Stored stored;
        bool expectB;
    } cases[] = {
        { "B's tab", TabB, true },
        { "one past the last tab", OnePastTheLast, false },
        { "far past the last tab", Far, false },
        { "all bits set", AllBits, false },
        { "nothing stored", Absent, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case is a new frame on the same engine, as after a close and a restart of the frame.
        CreateRealFrame();
        const int tabB = TabOf(testplugin::kClsidB);
        // With B at index 0 the expected tab would be the same in all cases, and the fallback
        // could not be told from the stored choice.
        ASSERT_GE(tabB, 1) << "B is not the first tab";
        const int count = frame->GetTabCount();
        // Removes what the previous case or an earlier test left behind; the Absent case rests on
        // this alone.
        ForgetStored(L"TabIndex");
        // With two tabs, 0 and 1 are valid and OnePastTheLast stores 2. AllBits is -1 when read as
        // a signed int, which would pass a check made only against the tab count.
        if (c.stored == TabB)
            StoreTabIndex(static_cast<DWORD>(tabB));
        else if (c.stored == OnePastTheLast)
            StoreTabIndex(static_cast<DWORD>(count));
        else if (c.stored == Far)
            StoreTabIndex(1000);
        else if (c.stored == AllBits)
            StoreTabIndex(0xFFFFFFFFu);
        // Leaves just the calls caused by showing the frame, without those of its creation or of
        // the previous frame's end.
        ClearLog();
        ShowFrame();

        const int expected = c.expectB ? tabB : 0;
        EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), expected);
        ASSERT_NE(frame->GetActiveTab(), nullptr);
        EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(expected));
        EXPECT_TRUE(::IsWindowVisible(PluginWindow(expected)));
        const std::vector<std::string> log = Log();
        const std::string shown = c.expectB ? "B ShowDW 0x1" : "A ShowDW 0x1";
        // In the fallback cases the first tab may belong to a plugin other than A, which writes no
        // "A ShowDW" line, so the log is checked only if A really is first.
        if (c.expectB || TabOf(testplugin::kClsidA) == 0)
        {
            EXPECT_NE(std::find(log.begin(), log.end(), shown), log.end()) << testing::PrintToString(log);
        }
        // Ends this frame before the next pass creates another one in the same slot; the engine
        // keeps running.
        DestroyRealFrame();
    }
}
