// The main frame as a window: hiding instead of closing, what it stores, its
// commands, the keys its active plugin sees first and the menu messages it
// hands to a plugin whose help menu is nested into the shell's.
#include "FrameTestFixture.h"

#include <atlbase.h>
#include <atlapp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "CorvanaModule.h"
#include "DialogAnswerer.h"
#include "MainWnd.h"
#include "Patience.h"

using frametest::CallLog;
using frametest::FrameFixture;
using frametest::Plugin;

class FrameWindow : public FrameFixture {};

TEST_F(FrameWindow, CloseHidesKeepsTheTabsAndStoresPlacementAndTab)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    CreateFrame();
    ShowFrame();
    ClickTab(1);
    frame->MoveWindow(50, 60, 500, 400);
    log.clear();

    frame->SendMessage(WM_CLOSE);
    EXPECT_TRUE(frame->IsWindow());
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_NE(a->Window(), nullptr);
    EXPECT_NE(b->Window(), nullptr);
    EXPECT_EQ(frame->GetTabCount(), 2);
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(b));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(owner->Count(CMainFrame::WM_APP_FRAMECLOSED), 1u);

    struct Stored { LPCWSTR name; DWORD value; } stored[] = {
        { L"WindowLeft", 50 }, { L"WindowTop", 60 }, { L"WindowRight", 550 }, { L"WindowBottom", 460 },
        { L"WindowShowCmd", SW_SHOWNORMAL }, { L"TabIndex", 1 },
    };
    for (const Stored& s : stored)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(s.name)));
        DWORD value = 0xDEAD;
        EXPECT_TRUE(ReadStored(s.name, value));
        EXPECT_EQ(value, s.value);
    }
}

TEST_F(FrameWindow, CloseWithoutTabsDeletesTheStoredTab)
{
    StoreTabIndex(3);
    CreateFrame();
    ShowFrame();
    frame->SendMessage(WM_CLOSE);
    DWORD value = 0;
    EXPECT_FALSE(ReadStored(L"TabIndex", value));
    EXPECT_TRUE(ReadStored(L"WindowLeft", value));
}

TEST_F(FrameWindow, MinimizeGoesToTheTrayOnlyWhenTheOptionSaysSo)
{
    struct Case { VARIANT_BOOL option; bool hidden; bool iconic; } cases[] = {
        { VARIANT_TRUE, true, false }, { VARIANT_FALSE, false, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.option);
        TearDown();
        SetUp();
        engine->options->toTray = c.option;
        CreateFrame();
        ShowFrame();
        frame->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        // What the minimize posts is handled with everything else queued.
        testkit::PumpPending();
        EXPECT_EQ(!frame->IsWindowVisible(), c.hidden);
        EXPECT_EQ(frame->IsIconic() != FALSE, c.iconic);
        EXPECT_EQ(owner->Count(CMainFrame::WM_APP_FRAMECLOSED), c.hidden ? 1u : 0u);
    }
}

TEST_F(FrameWindow, MenuCommandsReachTheHiddenMainWindowOrTheFrame)
{
    CreateFrame();
    ShowFrame();
    const WPARAM forwarded[] = { ID_VERSIONUP, ID_VERSIONCHECK, ID_SITE };
    for (WPARAM id : forwarded)
    {
        frame->SendMessage(WM_COMMAND, id, 0);
        EXPECT_EQ(owner->Count(WM_COMMAND, id), 1u) << id;
    }

    frame->SendMessage(WM_COMMAND, ID_TASKTRAY, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return !frame->IsWindowVisible(); }, 2000));
    EXPECT_TRUE(frame->IsWindow());

    // "Exit" with the frame visible: placement saved, then the hidden main window is asked to end;
    // it ends the program once the loops on the stack have returned, not inside this command.
    ShowFrame();
    frame->MoveWindow(70, 80, 400, 300);
    HWND ownerWindow = owner->hwnd;
    frame->SendMessage(WM_COMMAND, ID_EXIT, 0);
    EXPECT_EQ(owner->Count(WM_COMMAND, ID_EXIT), 1u);
    EXPECT_TRUE(::IsWindow(ownerWindow));
    EXPECT_TRUE(frame->IsWindow());
    DWORD left = 0;
    EXPECT_TRUE(ReadStored(L"WindowLeft", left));
    EXPECT_EQ(left, 70u);
}

TEST_F(FrameWindow, ReleaseCommandsAreEnabledFromTheHiddenWindowsState)
{
    Plugin* a = AddPlugin(L"A");
    CreateFrame();
    ShowFrame();
    bool newer = false, canCheck = false;
    frame->IsNewerReleaseKnown = [&] { return newer; };
    frame->CanCheckRelease = [&] { return canCheck; };

    struct Case { const char* bar; bool newer; bool canCheck; } cases[] = {
        { "frame menu", true, false }, { "frame menu", false, true },
        { "merged", true, true }, { "merged", false, false },
        { "nested help", true, false }, { "nested help", false, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bar << " " << c.newer << c.canCheck);
        const std::string bar = c.bar;
        a->menuOnShow = bar == "frame menu" ? std::function<HMENU()>() :
                        bar == "merged" ? std::function<HMENU()>([] { return frametest::ShippedPluginMenu(L""); }) :
                                          std::function<HMENU()>(frametest::MenuWithHelp);
        frame->ActivateTab(0);
        newer = c.newer;
        canCheck = c.canCheck;
        HMENU menu = frame->GetMenu();
        frame->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        const UINT up = ::GetMenuState(menu, ID_VERSIONUP, MF_BYCOMMAND);
        const UINT check = ::GetMenuState(menu, ID_VERSIONCHECK, MF_BYCOMMAND);
        EXPECT_EQ((up & MF_GRAYED) == 0, c.newer);
        EXPECT_EQ((check & MF_GRAYED) == 0, c.canCheck);
    }
}

TEST_F(FrameWindow, NestedPluginHelpGetsTheMenuMessagesWhileHighlighted)
{
    Plugin* a = AddPlugin(L"Reader");
    a->menuOnShow = frametest::MenuWithHelp;
    CreateFrame();
    ShowFrame();
    HMENU help = frame->GetHelpMenu();
    ASSERT_NE(help, nullptr);
    auto highlight = [&](bool on) {
        MENUITEMINFOW mii = { sizeof(mii) };
        mii.fMask = MIIM_STATE;
        mii.fState = on ? MFS_HILITE : 0;
        ::SetMenuItemInfoW(help, 1, TRUE, &mii);
        frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(1, MF_POPUP | (on ? MF_HILITE : 0)),
                           reinterpret_cast<LPARAM>(help));
    };

    highlight(true);
    EXPECT_TRUE(frame->IsPluginHelpHighlighted());
    EXPECT_EQ(a->windowMessages, (std::vector<UINT>{ WM_MENUSELECT }));
    frame->SendMessage(WM_INITMENUPOPUP, 0, 0);
    // The final notice of a closing menu leaves the state as it was, so the
    // command that follows still goes to the plugin, with its window as lParam.
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    frame->SendMessage(WM_COMMAND, ID_TASKTRAY, 0);
    testkit::PumpPending();
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_EQ(a->commands, (std::vector<WPARAM>{ ID_TASKTRAY }));
    EXPECT_EQ(a->windowMessages, (std::vector<UINT>{ WM_MENUSELECT, WM_INITMENUPOPUP, WM_MENUSELECT, WM_COMMAND }));

    highlight(false);
    EXPECT_FALSE(frame->IsPluginHelpHighlighted());
    frame->SendMessage(WM_COMMAND, ID_TASKTRAY, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return !frame->IsWindowVisible(); }, 2000));
    EXPECT_EQ(a->commands.size(), 1u);
}

TEST_F(FrameWindow, ActivePluginTranslatesKeysFirstInTheThreadsLoop)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    WTL::CMessageLoop loop;
    _Module.AddMessageLoop(&loop);
    CreateFrame();
    ShowFrame();

    struct Case { HRESULT answer; bool dispatched; } cases[] = { { S_OK, false }, { S_FALSE, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        a->translateResult = c.answer;
        a->translated.clear();
        a->windowMessages.clear();
        ::PostMessageW(a->Window(), WM_KEYDOWN, VK_F5, 0);
        ::PostMessageW(nullptr, WM_QUIT, 0, 0);
        loop.Run();
        ASSERT_FALSE(a->translated.empty());
        EXPECT_EQ(a->translated.front(), static_cast<UINT>(WM_KEYDOWN));
        const bool sawKey = std::count(a->windowMessages.begin(), a->windowMessages.end(), WM_KEYDOWN) > 0;
        EXPECT_EQ(sawKey, c.dispatched);
    }
    // Only the active tab is asked.
    EXPECT_TRUE(b->translated.empty());

    frame->DestroyWindow();
    // Once the frame is gone it is no longer a filter of the loop.
    a->translated.clear();
    ::PostMessageW(nullptr, WM_QUIT, 0, 0);
    loop.Run();
    EXPECT_TRUE(a->translated.empty());
    _Module.RemoveMessageLoop();
}

TEST_F(FrameWindow, OptionsChangedReloadTheActiveTabAndEveryTabsCaption)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    b->icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    CreateFrame();
    ShowFrame();
    int applied = 0;
    frame->OnOptionsApplied = [&] { ++applied; };
    a->caption = L"Alpha";
    b->caption = L"Beta";
    b->icon = ::LoadIconW(nullptr, IDI_WARNING);
    ASSERT_EQ(ImageList_GetImageCount(frame->GetImageList()), 2);
    log.clear();

    {
        // Tick "Minimize to tray" and press OK: an option changed.
        testkit::DialogAnswerer answer([](HWND box, const testkit::DialogAnswerer::Box&) {
            ::SendDlgItemMessageW(box, 252, BM_CLICK, 0, 0);
            return IDOK;
        });
        frame->SendMessage(WM_COMMAND, ID_OPTION, 0);
    }
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(engine->options->toTray, VARIANT_TRUE);
    EXPECT_EQ(Calls(), (CallLog{ L"A:ShowDW(1)", L"A:GetTabInfo", L"B:GetTabInfo" }));
    wchar_t text[64] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    TabCtrl_GetItem(frame->GetTabCtrl(), 1, &item);
    EXPECT_STREQ(text, L"Beta");
    // B's new icon took its old image's place; A, which had none, still has none.
    EXPECT_EQ(item.iImage, 1);
    EXPECT_EQ(ImageList_GetImageCount(frame->GetImageList()), 2);
    TabCtrl_GetItem(frame->GetTabCtrl(), 0, &item);
    EXPECT_STREQ(text, L"Alpha");

    log.clear();
    {
        testkit::DialogAnswerer answer(IDOK);  // nothing changed
        frame->SendMessage(WM_COMMAND, ID_OPTION, 0);
    }
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(FrameWindow, StoredPlacementComesBackAndOffScreenIsMovedIntoTheWorkArea)
{
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    AddPlugin(L"A");

    // The frame closed at a place of its own...
    CreateFrame();
    ShowFrame();
    frame->MoveWindow(100, 120, 600, 400);
    frame->SendMessage(WM_CLOSE);
    frame->DestroyWindow();

    struct Case { const char* name; RECT stored; RECT expected; } cases[] = {
        { "as closed", { 100, 120, 700, 520 }, { 100, 120, 700, 520 } },
        { "left of the screen", { -5000, 100, -4400, 500 }, { work.left, 100, work.left + 600, 500 } },
        { "below the screen", { 50, work.bottom + 300, 650, work.bottom + 700 },
          { 50, work.bottom - 400, 650, work.bottom } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "as closed")
        {
            const LONG values[4] = { c.stored.left, c.stored.top, c.stored.right, c.stored.bottom };
            const wchar_t* names[4] = { L"WindowLeft", L"WindowTop", L"WindowRight", L"WindowBottom" };
            HKEY key = nullptr;
            ::RegCreateKeyExW(HKEY_CURRENT_USER, CMainFrame::RegistryKey(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr);
            for (int i = 0; i < 4; ++i)
                ::RegSetValueExW(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD));
            ::RegCloseKey(key);
        }
        // ...is placed there again by the hidden main window.
        CMainWnd shell;
        shell.SetEngine(engine);
        shell.ShowMainFrame(-1);
        CMainFrame* shown = shell.GetMainFrame();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->IsWindow());
        EXPECT_TRUE(shown->IsWindowVisible());
        RECT rc;
        shown->GetWindowRect(&rc);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
        shown->DestroyWindow();
    }
}

namespace {

// Opens the frame's menu bar at the pop-up with this mnemonic, as Alt and the
// letter do, and types the keys once the pop-up shows; returns when the menu
// loop has ended.
void ChooseFromMenuBar(HWND frame, wchar_t mnemonic, std::vector<UINT> keys)
{
    std::atomic<bool> done{ false };
    std::atomic<bool> typed{ false };
    std::thread typist([&] {
        // However long a loaded machine takes to open the pop-up.
        const DWORD start = ::GetTickCount();
        const DWORD bound = testkit::Patient(5000);
        while (!done && ::GetTickCount() - start < bound)
        {
            ::Sleep(25);
            HWND popup = ::FindWindowW(L"#32768", nullptr);
            if (!popup || !::IsWindowVisible(popup))
                continue;
            for (UINT key : keys)
            {
                ::Sleep(100);
                ::PostMessageW(frame, WM_KEYDOWN, key, 0);
            }
            break;
        }
        typed = true;
    });
    ::PostMessageW(frame, WM_SYSCOMMAND, SC_KEYMENU, mnemonic);
    // The menu loop runs inside the pump until the keys end it; the pump then handles whatever the
    // chosen command posted before it looks at the menu again.
    testkit::PumpUntil([&] { return typed && (!::FindWindowW(L"#32768", nullptr) ||
                                              !::IsWindowVisible(::FindWindowW(L"#32768", nullptr))); },
                       5000 + 3000);
    done = true;
    typist.join();
    testkit::PumpPending();
}

} // namespace

TEST_F(FrameWindow, MergedMenuSendsPluginCommandsToThePluginAndShellCommandsToTheFrame)
{
    Plugin* a = AddPlugin(L"A");
    a->menuOnShow = [] { return frametest::ShippedPluginMenu(L""); };
    CreateFrame();
    ShowFrame();

    // "&Edit" belongs to the plugin's group: its command goes to the plugin's window.
    ChooseFromMenuBar(frame->m_hWnd, L'e', { VK_RETURN });
    EXPECT_EQ(a->commands, (std::vector<WPARAM>{ 5001 }));
    EXPECT_TRUE(frame->IsWindowVisible());

    // "&File" is the shell's: "&Task tray" hides the frame, the plugin sees nothing.
    ChooseFromMenuBar(frame->m_hWnd, L'f', { 'T' });
    EXPECT_TRUE(testkit::PumpUntil([&] { return !frame->IsWindowVisible(); }, 2000));
    EXPECT_EQ(a->commands.size(), 1u);
}

// The merged menu's descriptor is attached when a tab switch has ended, and also when a plugin
// merges a menu of its own accord: each time the plugin's commands reach the window of the tab
// shown, and no other.
TEST_F(FrameWindow, AfterEachTabSwitchAndMergeThePluginsCommandsReachTheTabShown)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    a->menuOnShow = [] { return frametest::ShippedPluginMenu(L""); };
    b->menuOnShow = [] { return frametest::ShippedPluginMenu(L""); };
    CreateFrame();
    ShowFrame();

    struct Step
    {
        const char* what;
        std::function<void()> act;
        Plugin* shown;
    };
    const Step steps[] = {
        { "switched to B", [&] { ClickTab(1); }, b },
        { "switched back to A", [&] { ClickTab(0); }, a },
        { "A merges again by itself",
          [&] {
              ATL::CComPtr<ICorvanaMainFrame> main;
              frame->GetSiteUnknown()->QueryInterface(IID_ICorvanaMainFrame, reinterpret_cast<void**>(&main));
              ASSERT_TRUE(main);
              ASSERT_EQ(main->SetPluginMenu(a->AsPlugin(), frametest::ShippedPluginMenu(L"")), S_OK);
          },
          a },
        { "switched to B again", [&] { ClickTab(1); }, b },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        a->commands.clear();
        b->commands.clear();
        ChooseFromMenuBar(frame->m_hWnd, L'e', { VK_RETURN });
        EXPECT_EQ(step.shown->commands, (std::vector<WPARAM>{ 5001 }));
        EXPECT_TRUE((step.shown == a ? b : a)->commands.empty());
        EXPECT_NE(frame->GetMenuDescriptor(), nullptr);
    }
}

TEST_F(FrameWindow, CommandOfANestedPluginHelpMenuReachesThePlugin)
{
    Plugin* a = AddPlugin(L"Reader");
    a->menuOnShow = frametest::MenuWithHelp;
    CreateFrame();
    ShowFrame();
    ASSERT_NE(frame->GetHelpMenu(), nullptr);

    // Help, down to the plugin's entry, into it, and its first command.
    ChooseFromMenuBar(frame->m_hWnd, L'h', { VK_DOWN, VK_RIGHT, VK_RETURN });
    EXPECT_EQ(a->commands, (std::vector<WPARAM>{ 5101 }));
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_GT(std::count(a->windowMessages.begin(), a->windowMessages.end(), static_cast<UINT>(WM_MENUSELECT)), 0);
}

// Leaving a nested plugin help menu highlighted, then switching to a tab whose
// plugin nests no help: the frame's own commands and menu enabling are the
// frame's again.
struct StaleHelpCase
{
    const char* name;
    bool throughTheMenu;               // a real menu choice, else highlight and close by messages
    std::vector<WPARAM> readerCommands;
};

class FrameLeavingNestedHelp : public FrameFixture, public testing::WithParamInterface<StaleHelpCase> {};

TEST_P(FrameLeavingNestedHelp, FrameCommandsRunInTheFrameAfterATabSwitch)
{
    const StaleHelpCase& c = GetParam();
    Plugin* reader = AddPlugin(L"Reader");
    reader->menuOnShow = frametest::MenuWithHelp;
    Plugin* plain = AddPlugin(L"Plain");
    CreateFrame();
    ShowFrame();
    HMENU help = frame->GetHelpMenu();
    ASSERT_NE(help, nullptr);
    bool newer = false;
    frame->IsNewerReleaseKnown = [&] { return newer; };

    if (c.throughTheMenu)
    {
        ChooseFromMenuBar(frame->m_hWnd, L'h', { VK_DOWN, VK_RIGHT, VK_RETURN });
    }
    else
    {
        MENUITEMINFOW mii = { sizeof(mii) };
        mii.fMask = MIIM_STATE;
        mii.fState = MFS_HILITE;
        ::SetMenuItemInfoW(help, 1, TRUE, &mii);
        frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(1, MF_POPUP | MF_HILITE), reinterpret_cast<LPARAM>(help));
        frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    }
    EXPECT_EQ(reader->commands, c.readerCommands);
    ASSERT_TRUE(frame->IsPluginHelpHighlighted());

    ClickTab(1);
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(plain));
    EXPECT_FALSE(frame->IsPluginHelpHighlighted());

    // The frame's own Help items are found again: "Version up" follows the release state.
    HMENU bar = frame->GetMenu();
    frame->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    EXPECT_TRUE(::GetMenuState(bar, ID_VERSIONUP, MF_BYCOMMAND) & MF_GRAYED);

    // "Task tray" hides the frame; neither plugin sees the command or the menu messages.
    plain->windowMessages.clear();
    frame->SendMessage(WM_INITMENUPOPUP, 0, 0);
    frame->SendMessage(WM_COMMAND, ID_TASKTRAY, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return !frame->IsWindowVisible(); }, 2000));
    EXPECT_TRUE(plain->commands.empty());
    EXPECT_TRUE(plain->windowMessages.empty());
    EXPECT_EQ(reader->commands, c.readerCommands);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLeavingNestedHelp,
    testing::Values(StaleHelpCase{ "command chosen in the nested help", true, { 5101 } },
                    StaleHelpCase{ "nested help highlighted, menu closed", false, {} }),
    [](const testing::TestParamInfo<StaleHelpCase>& info) { return info.param.throughTheMenu ? "Chosen" : "Dismissed"; });

TEST_F(FrameWindow, ClassCarriesIconAndMenuAndTheBarComesFromTheCurrentResources)
{
    CreateFrame();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), L"CorvanaBookmark", &wc));
    EXPECT_EQ(wc.lpszMenuName, MAKEINTRESOURCEW(IDR_MAINFRAME));
    EXPECT_NE(wc.hIcon, nullptr);
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&File", L"&Plugin", L"&Help" }));
}

TEST_F(FrameWindow, FrameAcceleratorsApplyOnlyOnceATableIsLoaded)
{
    {
        // A new frame has no table, whatever its memory held before.
        alignas(CMainFrame) unsigned char storage[sizeof(CMainFrame)];
        std::memset(storage, 0xCD, sizeof(storage));
        CMainFrame* fresh = new (storage) CMainFrame(engine);
        EXPECT_EQ(fresh->m_hAccel, nullptr);
        fresh->~CMainFrame();
    }

    CreateFrame();
    ShowFrame();
    MSG msg = {};
    msg.hwnd = frame->m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_F9;
    // No tab and no table: the key is left to the loop.
    EXPECT_FALSE(frame->PreTranslateMessage(&msg));
    EXPECT_TRUE(frame->IsWindowVisible());

    // With a table loaded into the frame's accelerator handle, its keys become commands.
    ACCEL accel = { FVIRTKEY, VK_F9, ID_TASKTRAY };
    frame->m_hAccel = ::CreateAcceleratorTableW(&accel, 1);
    ASSERT_NE(frame->m_hAccel, nullptr);
    EXPECT_TRUE(frame->PreTranslateMessage(&msg));
    EXPECT_TRUE(testkit::PumpUntil([&] { return !frame->IsWindowVisible(); }, 2000));
    ::DestroyAcceleratorTable(frame->m_hAccel);
    frame->m_hAccel = nullptr;
}

TEST_F(FrameWindow, OptionItemOfTheFrameMenuOpensTheOptionDialog)
{
    AddPlugin(L"A");
    CreateFrame();
    ShowFrame();
    ASSERT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&File", L"&Plugin", L"&Help" }));
    testkit::DialogAnswerer answer(IDCANCEL);
    ChooseFromMenuBar(frame->m_hWnd, L'f', { 'O' });
    EXPECT_TRUE(testkit::PumpUntil([&] { return answer.Count() > 0; }, 3000));
    ASSERT_EQ(answer.Count(), 1u);
    EXPECT_EQ(answer.Boxes()[0].caption, L"Option");
    EXPECT_TRUE(engine->options->saves.empty());
}
