// The frame's COM object as the plugins see it: identity, return codes,
// caption, merged menus and the activate-tab command.
#include "FrameTestFixture.h"

#include <atlbase.h>

using frametest::CallLog;
using frametest::FrameFixture;
using frametest::Plugin;

namespace {

// Hands back a smart pointer that owns the one reference QueryInterface added, so a caller may use
// it as a temporary and let the end of the statement release it. The HRESULT is dropped; a refused
// interface shows up as a null pointer, which the callers here dereference without testing.
template <class T>
ATL::CComPtr<T> Query(IUnknown* p, REFIID iid)
{
    ATL::CComPtr<T> q;
    p->QueryInterface(iid, reinterpret_cast<void**>(&q));
    return q;
}

// Counts what reaches the frame window during a tab switch.
struct FrameMessageCount
{
    // The procedure that was on the window before the counter. CallWindowProcW is given this
    // pointer, so it has to be filled in before the window receives its next message.
    WNDPROC previous = nullptr;
    int captionChanges = 0;
    int frameChanges = 0;
};
// Global because a window procedure gets no context pointer of its own. A test that uses it must
// reset it first, or counts from an earlier use would carry over.
FrameMessageCount g_frameMessages;

LRESULT CALLBACK CountFrameMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // WM_SETTEXT arrives when the caption text is set. WM_NCCALCSIZE arrives when the non-client
    // area is laid out again, which a new menu bar brings about, so it serves as the sign of a
    // visible bar change.
    if (msg == WM_SETTEXT)
        ++g_frameMessages.captionChanges;
    else if (msg == WM_NCCALCSIZE)
        ++g_frameMessages.frameChanges;
    // Counted messages are passed on as well; swallowing WM_SETTEXT here would leave the caption
    // unchanged and break the checks on its final text.
    return ::CallWindowProcW(g_frameMessages.previous, hwnd, msg, wParam, lParam);
}

} // namespace

class FrameSite : public FrameFixture {};

TEST_F(FrameSite, AnswersItsInterfacesWithOneIdentityAndNothingElse)
{
    CreateFrame();
    IUnknown* site = frame->GetSiteUnknown();
    // IOleWindow and IOleInPlaceUIWindow are bases of IOleInPlaceSite and IOleInPlaceFrame, yet
    // the object has to refuse them when they are asked for by name. Adding them to the interface
    // map because the vtables already contain them would fail here.
    struct Case { const IID* iid; const char* name; HRESULT expected; } cases[] = {
        { &IID_IUnknown, "IUnknown", S_OK },
        { &IID_ICorvanaMainFrame, "ICorvanaMainFrame", S_OK },
        { &IID_IOleClientSite, "IOleClientSite", S_OK },
        { &IID_IOleInPlaceSite, "IOleInPlaceSite", S_OK },
        { &IID_IOleInPlaceFrame, "IOleInPlaceFrame", S_OK },
        { &IID_IOleCommandTarget, "IOleCommandTarget", S_OK },
        { &IID_IOleWindow, "IOleWindow", E_NOINTERFACE },
        { &IID_IOleInPlaceUIWindow, "IOleInPlaceUIWindow", E_NOINTERFACE },
        { &IID_IDispatch, "IDispatch", E_NOINTERFACE },
        { &IID_ICorvanaPlugin, "ICorvanaPlugin", E_NOINTERFACE },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as a non-null dummy, so the null check for a refused interface proves that
        // QueryInterface cleared the pointer and did not just leave it alone.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(site->QueryInterface(*c.iid, &p), c.expected);
        if (c.expected != S_OK)
        {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        IUnknown* unk = static_cast<IUnknown*>(p);
        ATL::CComPtr<IUnknown> identity;
        // COM identity: asking any of the accepted interfaces for IUnknown has to lead back to the
        // same address that GetSiteUnknown gave.
        EXPECT_EQ(unk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(static_cast<IUnknown*>(identity), site);
        unk->Release();
    }
    EXPECT_EQ(site->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Compared as raw addresses: the main frame interface has to sit at the very address used as
    // the object's IUnknown, so the order of base classes matters.
    EXPECT_EQ(static_cast<void*>(Query<ICorvanaMainFrame>(site, IID_ICorvanaMainFrame).p), static_cast<void*>(site));

    // References that plugins hold never end the frame's object.
    const LONG before = frame->Site().RefCount();
    // The second Release is deliberately one too many. From a count of n the calls run through
    // n+1, n, n-1 and back to n, so the object has to live through a dip below its starting count,
    // and the AddRef after it must still find it there.
    site->AddRef();
    site->Release();
    site->Release();
    site->AddRef();
    EXPECT_EQ(frame->Site().RefCount(), before);
}

// Pins the exact return codes. The site and in-place methods called here answer E_NOTIMPL, while a
// few frame methods answer success so that a plugin which checks them carries on.
TEST_F(FrameSite, OleSiteMethodsAreNotImplementedAndFrameExtrasAnswerAsFixed)
{
    CreateFrame();
    IUnknown* site = frame->GetSiteUnknown();
    auto client = Query<IOleClientSite>(site, IID_IOleClientSite);
    auto inplace = Query<IOleInPlaceSite>(site, IID_IOleInPlaceSite);
    auto oleFrame = Query<IOleInPlaceFrame>(site, IID_IOleInPlaceFrame);
    HWND hwnd = nullptr;
    RECT rc = {};
    EXPECT_EQ(client->SaveObject(), E_NOTIMPL);
    EXPECT_EQ(client->ShowObject(), E_NOTIMPL);
    // The in-place interfaces do not give out the frame's window handle, here or through the frame
    // interface below.
    EXPECT_EQ(inplace->GetWindow(&hwnd), E_NOTIMPL);
    EXPECT_EQ(inplace->CanInPlaceActivate(), E_NOTIMPL);
    EXPECT_EQ(inplace->OnPosRectChange(&rc), E_NOTIMPL);
    EXPECT_EQ(oleFrame->GetWindow(&hwnd), E_NOTIMPL);
    EXPECT_EQ(oleFrame->GetBorder(&rc), E_NOTIMPL);
    EXPECT_EQ(oleFrame->SetActiveObject(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(oleFrame->SetStatusText(L"x"), S_OK);
    EXPECT_EQ(oleFrame->EnableModeless(TRUE), S_OK);
    MSG msg = {};
    // S_FALSE tells the caller that the keystroke was not translated, so it goes on handling the
    // message itself.
    EXPECT_EQ(oleFrame->TranslateAccelerator(&msg, 0), S_FALSE);
    EXPECT_EQ(oleFrame->RemoveMenus(nullptr), E_INVALIDARG);
}

// The caption belongs to the plugin in front. A title from another tab is refused and changes
// nothing, while a null plugin is accepted as a caller without a tab.
TEST_F(FrameSite, SetTitleAcceptsOnlyTheActivePluginOrNone)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    CreateFrame();
    ShowFrame();
    auto main = Query<ICorvanaMainFrame>(frame->GetSiteUnknown(), IID_ICorvanaMainFrame);

    struct Case { const char* name; IUnknown* plugin; const wchar_t* title; HRESULT hr; const wchar_t* caption; };
    // The rows share one frame and run in order, with A in front as the first plugin added. The
    // refused row for B therefore expects "Feeds - Corvana", left by the row before it. An empty
    // or null title drops the separator too and leaves plain "Corvana", and percent signs come
    // through literally, so the title must not be used as a format string.
    const Case cases[] = {
        { "active plugin", a->AsUnknown(), L"Feeds", S_OK, L"Feeds - Corvana" },
        { "inactive plugin", b->AsUnknown(), L"Browser", E_FAIL, L"Feeds - Corvana" },
        { "active plugin, other interface", static_cast<IDispatch*>(a), L"News", S_OK, L"News - Corvana" },
        { "empty title", a->AsUnknown(), L"", S_OK, L"Corvana" },
        { "no title", a->AsUnknown(), nullptr, S_OK, L"Corvana" },
        { "no plugin", nullptr, L"Shell", S_OK, L"Shell - Corvana" },
        { "percent signs", a->AsUnknown(), L"100% %1 %s", S_OK, L"100% %1 %s - Corvana" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The caller keeps ownership of the string and frees it after the call, also when SetTitle
        // refuses it. A null title stays a null BSTR, which SysFreeString accepts.
        BSTR title = c.title ? ::SysAllocString(c.title) : nullptr;
        EXPECT_EQ(main->SetTitle(c.plugin, title), c.hr);
        ::SysFreeString(title);
        EXPECT_EQ(Caption(), c.caption);
        BSTR read = nullptr;
        // GetTitle returns the whole caption with its suffix, not the bare title that was set, in
        // a string the caller must free.
        EXPECT_EQ(main->GetTitle(&read), S_OK);
        EXPECT_STREQ(read, c.caption);
        ::SysFreeString(read);
    }
    EXPECT_EQ(main->GetTitle(nullptr), E_POINTER);

    // The interface pointer outlives the window, so calls that arrive late must fail cleanly
    // instead of touching a dead handle.
    frame->DestroyWindow();
    BSTR title = ::SysAllocString(L"Late");
    // A null plugin was accepted while the window existed, so this E_FAIL can come only from the
    // missing window.
    EXPECT_EQ(main->SetTitle(nullptr, title), E_FAIL);
    ::SysFreeString(title);
    BSTR read = nullptr;
    EXPECT_EQ(main->GetTitle(&read), E_FAIL);
    EXPECT_EQ(read, nullptr);
}

// Ownership of the menu passes on success alone. After a refusal the handle is still the caller's,
// so it must stay valid and the bar must stay as it was.
TEST_F(FrameSite, SetPluginMenuChecksItsArgumentsBeforeTakingTheMenu)
{
    Plugin* a = AddPlugin(L"A");
    CreateFrame();
    ShowFrame();
    auto main = Query<ICorvanaMainFrame>(frame->GetSiteUnknown(), IID_ICorvanaMainFrame);
    const std::vector<std::wstring> shellBar = { L"&File", L"&Plugin", L"&Help" };
    // One handle serves several refused calls in a row, which works only as long as none of them
    // destroys or empties it.
    HMENU menu = frametest::ShippedPluginMenu(L"");

    EXPECT_EQ(main->SetPluginMenu(nullptr, menu), E_INVALIDARG);
    EXPECT_EQ(main->SetPluginMenu(a->AsPlugin(), nullptr), E_INVALIDARG);
    // A window handle is not a menu.
    EXPECT_EQ(main->SetPluginMenu(a->AsPlugin(), reinterpret_cast<HMENU>(frame->m_hWnd)), E_HANDLE);
    // A destroyed menu leaves a handle value that is not null, so a null check alone would let it
    // through.
    HMENU destroyed = ::CreateMenu();
    ::DestroyMenu(destroyed);
    EXPECT_EQ(main->SetPluginMenu(a->AsPlugin(), destroyed), E_HANDLE);

    // A plugin without a window is refused and keeps its menu.
    HWND window = a->Window();
    // The plugin object and its tab stay; only its window goes. The E_FAIL below therefore depends
    // on the window and not on whether the plugin is known.
    a->DestroyTabWindow();
    EXPECT_EQ(main->SetPluginMenu(a->AsPlugin(), menu), E_FAIL);
    EXPECT_TRUE(::IsMenu(menu));
    EXPECT_EQ(MenuBar(), shellBar);
    (void)window;

    // An object without IOleWindow is refused too. (The frame reads the plugin
    // record through the pointer as given; the options double's slot there
    // only writes a count into the record.)
    frametest::Engine* other = new frametest::Engine();
    EXPECT_EQ(main->SetPluginMenu(reinterpret_cast<IUnknown*>(other->options), menu), E_NOINTERFACE);
    other->Release();
    EXPECT_TRUE(::IsMenu(menu));
    ::DestroyMenu(menu);

    frame->DestroyWindow();
    HMENU late = ::CreateMenu();
    // Same plugin and a valid menu, but no frame window to carry the bar. The test still owns the
    // menu and destroys it itself.
    EXPECT_EQ(main->SetPluginMenu(a->AsPlugin(), late), E_FAIL);
    EXPECT_TRUE(::IsMenu(late));
    ::DestroyMenu(late);
}

TEST_F(FrameSite, MergedMenuTakesThePluginsHandleAndASecondMergeReplacesTheFirst)
{
    Plugin* a = AddPlugin(L"A");
    // Builds a fresh menu at each show, because a successful merge uses up the handle it is given.
    a->menuOnShow = [] { return frametest::ShippedPluginMenu(L""); };
    CreateFrame();
    ShowFrame();

    EXPECT_EQ(a->lastSetPluginMenu, S_OK);
    // The merge consumes the plugin's top-level handle, so a plugin must not use or destroy it
    // after S_OK.
    EXPECT_FALSE(::IsMenu(a->lastMenuHanded));
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&File", L"&Edit", L"&View", L"&Tools", L"&Plugin", L"&Help" }));
    HMENU firstBar = ::GetMenu(frame->m_hWnd);
    HOLEMENU firstDescriptor = frame->GetMenuDescriptor();
    EXPECT_NE(firstDescriptor, nullptr);
    // No plugin help was nested, so the shell's own Help menu ends the bar.
    HMENU help = ::GetSubMenu(firstBar, 5);
    EXPECT_EQ(::GetMenuItemCount(help), 5);
    EXPECT_EQ(frame->GetHelpMenu(), nullptr);

    auto main = Query<ICorvanaMainFrame>(frame->GetSiteUnknown(), IID_ICorvanaMainFrame);
    HMENU second = ::CreateMenu();
    // Once appended as a popup, the submenu belongs to its parent menu and needs no destroying of
    // its own.
    HMENU sub = ::CreatePopupMenu();
    ::AppendMenuW(sub, MF_STRING, 6001, L"Only");
    ::AppendMenuW(second, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), L"&Second");
    // This merge starts again from the shell's three menus: Edit, View and Tools of the first
    // merge are gone, and the replaced bar is destroyed rather than leaked.
    EXPECT_EQ(main->SetPluginMenu(a->AsPlugin(), second), S_OK);
    EXPECT_FALSE(::IsMenu(second));
    EXPECT_FALSE(::IsMenu(firstBar));
    EXPECT_NE(frame->GetMenuDescriptor(), nullptr);
    // An OLE menu descriptor records how many menus each group of one particular bar has, so a new
    // bar needs a new descriptor.
    EXPECT_NE(frame->GetMenuDescriptor(), firstDescriptor);
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&Second", L"&File", L"&Plugin", L"&Help" }));

    // Activating a tab brings back the frame's own menu and lets go of the descriptor.
    HMENU secondBar = ::GetMenu(frame->m_hWnd);
    // Without this the activation would merge A's menu again and the frame's own bar could not be
    // seen. Tab 0 is already the active one, so ActivateTab has to do its work for the current tab
    // too.
    a->menuOnShow = nullptr;
    frame->ActivateTab(0);
    EXPECT_FALSE(::IsMenu(secondBar));
    EXPECT_EQ(frame->GetMenuDescriptor(), nullptr);
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&File", L"&Plugin", L"&Help" }));
}

// During a switch the caption and the bar pass through a reset state that a plugin can ask about
// but the user must not see flicker by.
TEST_F(FrameSite, ATabSwitchShowsOnlyTheLastBarAndCaption)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    a->menuOnShow = [] { return frametest::ShippedPluginMenu(L""); };
    a->titleOnShow = L"Feeds";
    std::wstring titleSeenByB;
    // Runs inside the click on B's tab, while the test's locals that it captures by reference are
    // still alive.
    b->menuOnShow = [&] {
        // The plugin that comes to the front finds the caption reset.
        BSTR title = nullptr;
        Query<ICorvanaMainFrame>(frame->GetSiteUnknown(), IID_ICorvanaMainFrame)->GetTitle(&title);
        titleSeenByB = title ? title : L"";
        ::SysFreeString(title);
        HMENU menu = ::CreateMenu();
        HMENU sub = ::CreatePopupMenu();
        ::AppendMenuW(sub, MF_STRING, 6001, L"Open");
        ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), L"&Page");
        return menu;
    };
    b->titleOnShow = L"Pages";
    CreateFrame();
    ShowFrame();
    ASSERT_EQ(Caption(), L"Feeds - Corvana");
    // Kept to show later that the switch destroyed A's merged bar.
    HMENU barOfA = ::GetMenu(frame->m_hWnd);

    // Reset and installed after the first show, so creating the frame and showing A do not count.
    // The old procedure goes back right after the click, which limits the counts to this one
    // switch.
    g_frameMessages = FrameMessageCount();
    g_frameMessages.previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(frame->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountFrameMessages)));
    ClickTab(1);
    ::SetWindowLongPtrW(frame->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameMessages.previous));

    // B read plain "Corvana" through GetTitle, although the window never received that text:
    // during a switch GetTitle must answer from the frame's pending caption, not from the window.
    EXPECT_EQ(titleSeenByB, L"Corvana");
    EXPECT_EQ(Caption(), L"Pages - Corvana");
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&Page", L"&File", L"&Plugin", L"&Help" }));
    EXPECT_FALSE(::IsMenu(barOfA));
    EXPECT_NE(frame->GetMenuDescriptor(), nullptr);
    // Neither the frame's own bar nor "Corvana" in between reaches the window.
    EXPECT_EQ(g_frameMessages.captionChanges, 1);
    EXPECT_LE(g_frameMessages.frameChanges, 1);

    // Back to A, whose merge is as before.
    ClickTab(0);
    EXPECT_EQ(Caption(), L"Feeds - Corvana");
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&File", L"&Edit", L"&View", L"&Tools", L"&Plugin", L"&Help" }));
}

TEST_F(FrameSite, PluginHelpIsNestedIntoTheShellsHelpMenu)
{
    Plugin* a = AddPlugin(L"Reader");
    a->menuOnShow = frametest::MenuWithHelp;
    CreateFrame();
    ShowFrame();
    ASSERT_EQ(a->lastSetPluginMenu, S_OK);
    // The plugin's help does not become a second Help entry on the bar; it moves below the
    // shell's.
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&File", L"&Plugin", L"&Help" }));
    HMENU help = frame->GetHelpMenu();
    ASSERT_NE(help, nullptr);
    // With nested help the menu holds two entries, the shell's at position 0 and the plugin's at
    // position 1 under the name the plugin was added with. GetHelpMenu is non-null only in this
    // case; the merge without plugin help expects null.
    EXPECT_EQ(::GetMenuItemCount(help), 2);
    wchar_t text[64] = {};
    ::GetMenuStringW(help, 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Reader");
    ::GetMenuStringW(help, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Corvana");
}

TEST_F(FrameSite, ActivateTabCommandSelectsTheTabOfThatDispatch)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    CreateFrame();
    ShowFrame();
    auto target = Query<IOleCommandTarget>(frame->GetSiteUnknown(), IID_IOleCommandTarget);
    // Drops the calls recorded by the first show, so the checks below see only what Exec caused.
    log.clear();

    // An IDispatch of no tab: S_OK and nothing changes.
    Plugin* stranger = new Plugin(L"X", &log);
    VARIANT in;
    ::VariantInit(&in);
    in.vt = VT_DISPATCH;
    // The variant borrows the pointer without an AddRef, so it must not be passed to VariantClear,
    // which would release a reference the test never took.
    in.pdispVal = stranger->AsDispatch();
    EXPECT_EQ(target->Exec(&CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, &in, nullptr), S_OK);
    EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), 0);
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(a));
    EXPECT_TRUE(Calls().empty());
    stranger->Release();

    // B's own IDispatch brings B to the front as a click would.
    in.pdispVal = b->AsDispatch();
    EXPECT_EQ(target->Exec(&CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, &in, nullptr), S_OK);
    EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), 1);
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(b));
    // The tab in front is closed before the new one is shown.
    EXPECT_EQ(Calls(), (CallLog{ L"A:CloseDW(0)", L"B:ShowDW(1)" }));
}

TEST_F(FrameSite, CommandTargetReturnCodes)
{
    Plugin* a = AddPlugin(L"A");
    CreateFrame();
    ShowFrame();
    auto target = Query<IOleCommandTarget>(frame->GetSiteUnknown(), IID_IOleCommandTarget);
    VARIANT disp;
    ::VariantInit(&disp);
    disp.vt = VT_DISPATCH;
    disp.pdispVal = a->AsDispatch();
    VARIANT text;
    ::VariantInit(&text);
    // A null BSTR is a valid empty string, so this variant is well formed and differs only in its
    // type.
    text.vt = VT_BSTR;
    text.bstrVal = nullptr;

    // The rows vary one part of a valid call each. A wrong group, command or option is an error,
    // but a missing or mistyped argument is answered like an unknown tab, with S_OK and no effect.
    struct Case { const char* name; const GUID* group; DWORD id; DWORD option; VARIANT* in; HRESULT hr; } cases[] = {
        { "no group", nullptr, 1, OLECMDEXECOPT_DODEFAULT, &disp, E_POINTER },
        { "plugin group", &CGID_CorvanaPlugin, 1, OLECMDEXECOPT_DODEFAULT, &disp, OLECMDERR_E_UNKNOWNGROUP },
        { "other command", &CGID_CorvanaTabFrame, 2, OLECMDEXECOPT_DODEFAULT, &disp, OLECMDERR_E_NOTSUPPORTED },
        { "help asked", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_SHOWHELP, &disp, OLECMDERR_E_NOHELP },
        { "no argument", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, nullptr, S_OK },
        { "text argument", &CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, &text, S_OK },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target->Exec(c.group, c.id, c.option, c.in, nullptr), c.hr);
    }

    // The flags start at 99 so that a 0 afterwards proves QueryStatus wrote the entry. Ids 2 and 0
    // lie on both sides of the one supported command, 1.
    OLECMD cmds[3] = { { 1, 99 }, { 2, 99 }, { 0, 99 } };
    // Unknown commands do not fail the call as a whole; the answer for them is the zero in their
    // own entry.
    EXPECT_EQ(target->QueryStatus(&CGID_CorvanaTabFrame, 3, cmds, nullptr), S_OK);
    EXPECT_EQ(cmds[0].cmdf, static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
    EXPECT_EQ(cmds[1].cmdf, 0u);
    EXPECT_EQ(cmds[2].cmdf, 0u);
    EXPECT_EQ(target->QueryStatus(&CGID_CorvanaPlugin, 1, cmds, nullptr), OLECMDERR_E_UNKNOWNGROUP);
    EXPECT_EQ(target->QueryStatus(nullptr, 1, cmds, nullptr), E_POINTER);
}

TEST_F(FrameSite, ShowMainWindowShowsOrHidesToTheTray)
{
    AddPlugin(L"A");
    CreateFrame();
    auto main = Query<ICorvanaMainFrame>(frame->GetSiteUnknown(), IID_ICorvanaMainFrame);

    EXPECT_EQ(main->ShowMainWindow(VARIANT_TRUE), S_OK);
    testkit::PumpPending();
    EXPECT_TRUE(frame->IsWindowVisible());

    EXPECT_EQ(main->ShowMainWindow(VARIANT_FALSE), S_OK);
    // Hiding may finish only once messages are served, so the test pumps until the window is gone
    // from view, within a limit.
    EXPECT_TRUE(testkit::PumpUntil([&] { return !frame->IsWindowVisible(); }, 2000));
    // Hidden, not destroyed: the window survives, and the owner gets exactly one notice.
    EXPECT_TRUE(frame->IsWindow());
    EXPECT_EQ(owner->Count(CMainFrame::WM_APP_FRAMECLOSED), 1u);

    // Hiding a hidden frame posts nothing.
    EXPECT_EQ(main->ShowMainWindow(0), S_OK);
    // A notice it posted would be handled with everything else queued.
    testkit::PumpPending();
    EXPECT_EQ(owner->Count(CMainFrame::WM_APP_FRAMECLOSED), 1u);
}

// A plugin's show may serve messages for long (a page restoring its tabs), and the user may click
// another tab meanwhile: the strip, the page, the menu bar, the caption and the focus all end on
// the latest choice, in either direction.
TEST_F(FrameSite, ATabChosenWhileAShowServesMessagesIsTheOneShown)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    a->menuOnShow = [] { return frametest::ShippedPluginMenu(L""); };
    a->titleOnShow = L"Feeds";
    b->menuOnShow = [] {
        HMENU menu = ::CreateMenu();
        HMENU sub = ::CreatePopupMenu();
        ::AppendMenuW(sub, MF_STRING, 6001, L"Open");
        ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), L"&Page");
        return menu;
    };
    b->titleOnShow = L"Pages";
    CreateFrame();
    ShowFrame();
    // The expected calls of the first step begin with closing A, so nothing after this makes sense
    // unless A is in front.
    ASSERT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(a));

    const std::vector<std::wstring> barOfA = { L"&File", L"&Edit", L"&View", L"&Tools", L"&Plugin", L"&Help" };
    const std::vector<std::wstring> barOfB = { L"&Page", L"&File", L"&Plugin", L"&Help" };
    struct Step { int click; int clickDuringShow; Plugin* shown; Plugin* hidden; std::wstring caption;
                  std::vector<std::wstring> bar; CallLog calls; };
    // The steps depend on their order. The first ends with A in front again, which is why the
    // second also begins by closing A. Swapping them would start a step from B and break the
    // expected calls.
    const Step steps[] = {
        // B's show, A clicked meanwhile: the interrupted show is closed before A is shown again.
        { 1, 0, a, b, L"Feeds - Corvana", barOfA, { L"A:CloseDW(0)", L"B:ShowDW(1)", L"B:CloseDW(0)", L"A:ShowDW(1)" } },
        // A click on the tab being shown changes nothing.
        { 1, 1, b, a, L"Pages - Corvana", barOfB, { L"A:CloseDW(0)", L"B:ShowDW(1)" } },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "click " << step.click << ", then " << step.clickDuringShow);
        // The plugin whose show the outer click starts, which is the one that has to carry the
        // nested click. In the first step that is B, though A ends up shown.
        Plugin* showing = step.click == 0 ? a : b;
        const int during = step.clickDuringShow;
        // The nested click is made and its messages are served before the outer show returns, so
        // the frame has to cope with a new choice while still inside the old one.
        showing->duringShow = [&, showing, during] {
            showing->duringShow = nullptr;
            ClickTab(during);
            testkit::PumpPending();
        };
        log.clear();
        ClickTab(step.click);
        testkit::PumpPending();

        EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), step.shown == a ? 0 : 1);
        EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(step.shown));
        EXPECT_TRUE(::IsWindowVisible(step.shown->Window()));
        EXPECT_FALSE(::IsWindowVisible(step.hidden->Window()));
        // The frame's own record of the focus window and the real keyboard focus are checked
        // apart, since either could be left on the interrupted tab.
        EXPECT_EQ(frame->GetFocusWindow(), step.shown->Window());
        EXPECT_EQ(::GetFocus(), step.shown->Window());
        EXPECT_EQ(Caption(), step.caption);
        EXPECT_EQ(MenuBar(), step.bar);
        // The final state alone would not reveal a show left unclosed or one run twice; the exact
        // list does. In the second step it has to hold a single ShowDW for B.
        EXPECT_EQ(Calls(), step.calls);
    }
}
