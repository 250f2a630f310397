/*
 * A plugin for testing the shell that hosts it: it logs the calls it receives, and the test can
 * make many of them fail or hold. Initialize keeps the engine and subscribes to its events,
 * SetSite keeps the frame, and both are used by later calls. ShowDW gives the frame a menu and a
 * title, while Exec runs text commands that can activate the tab, crash a thread or enter a nested
 * message loop. Because holds and nested loops dispatch messages, the shell may call back in
 * before the first call returns, so state is read again afterwards. Uninitialize undoes
 * Initialize, and FinalRelease clears up what is left.
 */
#include "CTestPlugin.h"
#include <stdio.h>
#include "CallLog.h"
#include "FileVersion.h"
#include "MessageWait.h"
#include "PluginCommand.h"

namespace {

// The module holding this code rather than the host program, so that the plugin's own menu, icon
// and version are found.
HINSTANCE ModuleInstance()
{
    return _AtlBaseModule.GetModuleInstance();
}

// Written through by the "fault" command; the compiler cannot know it stays NULL.
int* volatile g_nowhere = nullptr;

DWORD WINAPI FaultThread(void*)
{
    *g_nowhere = 1;
    return 0;
}

// Logs the low 32 bits only, since unsigned long has that size on Windows. A locale of 1033 is
// logged as "OnLocaleChanged 0x409".
void LogHex(LPCWSTR method, ULONG_PTR value)
{
    wchar_t text[128];
    swprintf(text, 128, L"%ls 0x%lX", method, static_cast<unsigned long>(value));
    LogCall(text);
}

// A stop that serves the thread's messages while it waits, as a plugin waiting for its own
// threads does: held until the test sets its event (see TestPluginControl.h).
void HoldIfListed(LPCWSTR method)
{
    if (!ShouldHold(method))
        return;
    LogCall((std::wstring(method) + L" holding").c_str());
    // If the event does not exist the handle is null, the loop is skipped and "released" is logged
    // at once.
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, testplugin::kHoldReleaseEvent);
    bool quit = false;
    WPARAM quitCode = 0;
    const DWORD start = GetTickCount();
    // Gives up after five minutes. The unsigned difference stays right when the tick count wraps:
    // from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms. The one-second wait makes sure the limit is
    // looked at even when no message comes.
    while (release && GetTickCount() - start < 300000)
    {
        // A quit stays for the loop it belongs to: after it, only sent messages are served.
        if (MsgWaitForMultipleObjectsEx(1, &release, 1000, quit ? QS_SENDMESSAGE : QS_ALLINPUT,
                                        quit ? 0 : MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0)
            break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, quit ? PM_REMOVE | PM_QS_SENDMESSAGE : PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
            {
                // PeekMessageW has taken the quit off the queue. Posting it back at once would
                // only have this loop find it again, so its code is kept until the wait is over.
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (release)
        CloseHandle(release);
    // Hands the quit on to the outer message loop, which would otherwise never learn that it
    // should end.
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    LogCall((std::wstring(method) + L" released").c_str());
}

} // namespace

HRESULT WINAPI CTestPlugin::UpdateRegistry(BOOL registering)
{
    wchar_t clsid[40];
    StringFromGUID2(TESTPLUGIN_CLSID, clsid, 40);
    // Replacement values for the registry script in the resource; the pair of nulls ends the list.
    // The class id takes 38 characters and a terminator, so 40 is enough.
    _ATL_REGMAP_ENTRY entries[] = { { L"CLSID", clsid }, { L"NAME", TESTPLUGIN_NAME }, { nullptr, nullptr } };
    return _pAtlModule->UpdateRegistryFromResource(IDR_TESTPLUGIN, registering, entries);
}

// Written as an ATL interface map function. S_FALSE lets the lookup go on to the entries after it,
// while the error ends it for an entry tied to one interface, so the object seems not to support
// the interface.
HRESULT WINAPI CTestPlugin::RefuseTabFrame(void*, REFIID, void** object, DWORD_PTR)
{
    if (!ShouldFail(L"ICorvanaTabFrame"))
        return S_FALSE;
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

// Covers a shell that never called Uninitialize or DestroyTabWindow, or for which they failed. The
// window goes first because its procedure belongs to this object.
void CTestPlugin::FinalRelease()
{
    if (m_window.IsWindow())
        m_window.DestroyWindow();
    if (m_advised && m_engine)
        DispEventUnadvise(m_engine);
    m_advised = false;
}

void __stdcall CTestPlugin::OnLocaleChanged(long lcid)
{
    LogHex(L"OnLocaleChanged", static_cast<ULONG_PTR>(lcid));
}

STDMETHODIMP CTestPlugin::GetPluginInfo(PluginInfo* info)
{
    LogCall(L"GetPluginInfo");
    if (ShouldFail(L"GetPluginInfo"))
        return E_FAIL;
    if (!info)
        return E_POINTER;
    info->structVersion = 1;
    // The limit of 256 includes the terminator; a longer name would be cut, not overrun.
    lstrcpynW(info->name, TESTPLUGIN_NAME, 256);
    ReadModuleFileVersion(ModuleInstance(), info->fileVersion);
    for (int i = 0; i < 4; ++i)
        info->pluginVersion[i] = testplugin::kPluginVersion[i];
    return S_OK;
}

// Keeps the engine and subscribes to its events. A missing engine interface or a failed
// subscription is logged but does not fail the call; only a forced failure or a null engine does,
// before anything is kept.
STDMETHODIMP CTestPlugin::Initialize(IUnknown* engine, BSTR dataDirectory, BSTR registryKey)
{
    std::wstring text = L"Initialize ";
    // A null string is logged as "(null)" and an empty one as nothing, so the two can be told
    // apart.
    text += dataDirectory ? dataDirectory : L"(null)";
    text += L"|";
    text += registryKey ? registryKey : L"(null)";
    LogCall(text.c_str());
    if (ShouldFail(L"Initialize") || !engine)
        return E_FAIL;

    m_engine = engine;
    CComQIPtr<EngineApi> api(engine);
    LCID lcid = 0;
    const HRESULT locale = api ? api->GetLocale(&lcid) : E_NOINTERFACE;
    LogOutgoing(L"GetLocale", locale);

    const HRESULT advise = DispEventAdvise(engine);
    LogOutgoing(L"DispEventAdvise", advise);
    // Remembered so that Uninitialize and FinalRelease undo a subscription only if there is one.
    m_advised = SUCCEEDED(advise);

    // Something of its own under the folder and the key it was given.
    if (dataDirectory && *dataDirectory)
    {
        // CREATE_ALWAYS empties a file left by an earlier run. If it cannot be made, neither the
        // log nor the result says so.
        std::wstring marker = std::wstring(dataDirectory) + L"\\initialized.txt";
        HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    if (registryKey && *registryKey)
    {
        CRegKey key;
        if (key.Create(HKEY_CURRENT_USER, registryKey) == ERROR_SUCCESS)
            key.SetDWORDValue(L"Initialized", 1);
    }
    return S_OK;
}

STDMETHODIMP CTestPlugin::Reserved(DWORD value)
{
    LogHex(L"Reserved", value);
    return ShouldFail(L"Reserved") ? E_FAIL : S_OK;
}

STDMETHODIMP CTestPlugin::Uninitialize(VARIANT_BOOL flag)
{
    // The cast to 16 bits logs VARIANT_TRUE, which is -1, as 0xFFFF instead of 0xFFFFFFFF.
    LogHex(L"Uninitialize", static_cast<USHORT>(flag));
    HoldIfListed(L"Uninitialize");
    // A forced failure leaves the engine held and the events connected, so a later call can still
    // finish the work.
    if (ShouldFail(L"Uninitialize"))
        return E_FAIL;
    // Must come before the release below, since unsubscribing needs the engine pointer.
    if (m_advised && m_engine)
        LogOutgoing(L"DispEventUnadvise", DispEventUnadvise(m_engine));
    m_advised = false;
    // Also sets the pointer to null, which RunNestedLoop reports as started=0.
    m_engine.Release();
    return S_OK;
}

// Before the tab window is made this succeeds with a null handle.
STDMETHODIMP CTestPlugin::GetWindow(HWND* window)
{
    LogCall(L"GetWindow");
    if (!window)
        return E_POINTER;
    *window = nullptr;
    if (ShouldFail(L"GetWindow"))
        return E_FAIL;
    *window = m_window.m_hWnd;
    return S_OK;
}

STDMETHODIMP CTestPlugin::ContextSensitiveHelp(BOOL enterMode)
{
    LogHex(L"ContextSensitiveHelp", enterMode);
    return E_NOTIMPL;
}

STDMETHODIMP CTestPlugin::ShowDW(BOOL show)
{
    LogHex(L"ShowDW", show);
    if (ShouldFail(L"ShowDW"))
        return E_FAIL;
    // Hiding, or showing without a site, is accepted with nothing further to do.
    if (!show || !m_site)
        return S_OK;
    CComQIPtr<ICorvanaMainFrame> frame(m_site);
    if (!frame)
        return S_OK;
    HMENU menu = LoadMenuW(ModuleInstance(), MAKEINTRESOURCEW(IDR_TABMENU));
    // The frame's answers to the menu and the title are only logged; ShowDW succeeds even if both
    // are refused.
    const HRESULT merged = frame->SetPluginMenu(static_cast<ICorvanaPlugin*>(this), menu);
    LogOutgoing(L"SetPluginMenu", merged);
    // Until the frame has accepted it the menu is still ours.
    if (FAILED(merged) && menu && IsMenu(menu))
        DestroyMenu(menu);
    CComBSTR title(TESTPLUGIN_NAME);
    LogOutgoing(L"SetTitle", frame->SetTitle(static_cast<ICorvanaPlugin*>(this), title));
    return S_OK;
}

STDMETHODIMP CTestPlugin::CloseDW(DWORD reserved)
{
    LogHex(L"CloseDW", reserved);
    return ShouldFail(L"CloseDW") ? E_FAIL : S_OK;
}

STDMETHODIMP CTestPlugin::ResizeBorderDW(LPCRECT, IUnknown*, BOOL)
{
    LogCall(L"ResizeBorderDW");
    return E_NOTIMPL;
}

STDMETHODIMP CTestPlugin::CreateTabWindow(HWND parent, const RECT* rect)
{
    wchar_t text[128];
    if (rect)
        swprintf(text, 128, L"CreateTabWindow %ld,%ld,%ld,%ld", rect->left, rect->top, rect->right, rect->bottom);
    else
        swprintf(text, 128, L"CreateTabWindow (null)");
    LogCall(text);
    if (ShouldFail(L"CreateTabWindow"))
        return E_FAIL;
    // As a plugin that asks the user something while its tab is made.
    HoldIfListed(L"CreateTabWindow");
    // Checked after the hold, because messages served there may have changed the window. An
    // existing window is kept and the call succeeds, whatever parent and rectangle it was given.
    if (!m_window.IsWindow())
    {
        RECT place = rect ? *rect : RECT{ 0, 0, 0, 0 };
        // Without WS_VISIBLE the window starts hidden and must be shown separately.
        m_window.Create(parent, place, TESTPLUGIN_NAME, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    }
    return m_window.IsWindow() ? S_OK : E_FAIL;
}

STDMETHODIMP CTestPlugin::DestroyTabWindow()
{
    LogCall(L"DestroyTabWindow");
    // Holds before the forced failure is looked at, the reverse of CreateTabWindow, so a failing
    // call can be held too.
    HoldIfListed(L"DestroyTabWindow");
    if (ShouldFail(L"DestroyTabWindow"))
        return E_FAIL;
    // With no window there is nothing to destroy and the call succeeds, so it may be repeated.
    if (m_window.IsWindow() && !m_window.DestroyWindow())
        return E_FAIL;
    m_window.m_hWnd = nullptr;
    return S_OK;
}

STDMETHODIMP CTestPlugin::GetTabInfo(TabInfo* info)
{
    LogCall(L"GetTabInfo");
    if (ShouldFail(L"GetTabInfo"))
        return E_FAIL;
    if (!info)
        return E_POINTER;
    // A shared icon belongs to the system: repeated calls get the same handle, and the receiver
    // must not destroy it.
    info->icon = static_cast<HICON>(
        LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(IDI_TESTPLUGIN), IMAGE_ICON, 16, 16, LR_SHARED));
    lstrcpynW(info->caption, TESTPLUGIN_NAME, 256);
    return S_OK;
}

STDMETHODIMP CTestPlugin::GetNotifyMenu(BSTR* title, HMENU* menu)
{
    LogCall(L"GetNotifyMenu");
    if (!title || !menu)
        return E_POINTER;
    *title = nullptr;
    *menu = nullptr;
    if (ShouldFail(L"GetNotifyMenu"))
        return E_FAIL;
    // Made before either result is set, so running out of memory leaves both null. On success the
    // string and the menu pass to the caller; no copy is kept here.
    HMENU popup = CreatePopupMenu();
    if (!popup)
        return E_OUTOFMEMORY;
    AppendMenuW(popup, MF_STRING, testplugin::kNotifyCommand, TESTPLUGIN_NAME);
    *title = SysAllocString(TESTPLUGIN_NAME);
    *menu = popup;
    return S_OK;
}

STDMETHODIMP CTestPlugin::InvokeNotifyCommand(UINT id)
{
    LogHex(L"InvokeNotifyCommand", id);
    return ShouldFail(L"InvokeNotifyCommand") ? E_FAIL : S_OK;
}

STDMETHODIMP CTestPlugin::HandleNotifyMenuMsg(UINT message, WPARAM, LPARAM, LRESULT* result)
{
    LogHex(L"HandleNotifyMenuMsg", message);
    if (result)
        *result = 0;
    if (ShouldFail(L"HandleNotifyMenuMsg"))
        return E_FAIL;
    // Nothing is drawn by the plugin: every message goes on to default processing.
    return S_FALSE;
}

STDMETHODIMP CTestPlugin::GetClassID(CLSID* clsid)
{
    LogCall(L"GetClassID");
    if (!clsid)
        return E_POINTER;
    if (ShouldFail(L"GetClassID"))
        return E_FAIL;
    *clsid = TESTPLUGIN_CLSID;
    return S_OK;
}

STDMETHODIMP CTestPlugin::SetSite(IUnknown* site)
{
    LogCall(site ? L"SetSite frame" : L"SetSite (null)");
    if (ShouldFail(L"SetSite"))
        return E_FAIL;
    // Replaces the frame used by ShowDW and BringTabToFront; null lets go of it. After a forced
    // failure the earlier site stays.
    m_site = site;
    return S_OK;
}

STDMETHODIMP CTestPlugin::GetSite(REFIID riid, void** site)
{
    LogCall(L"GetSite");
    if (!site)
        return E_POINTER;
    *site = nullptr;
    if (!m_site || ShouldFail(L"GetSite"))
        return E_FAIL;
    // The frame answers for the interface asked for, and the caller owns the reference it gets.
    return m_site->QueryInterface(riid, site);
}

STDMETHODIMP CTestPlugin::TranslateAccelerator(LPMSG message)
{
    LogHex(L"TranslateAccelerator", message ? message->message : 0);
    if (ShouldFail(L"TranslateAccelerator"))
        return E_FAIL;
    // Says the key was not used, so the frame goes on with its own handling.
    return S_FALSE;
}

STDMETHODIMP CTestPlugin::OnFrameWindowActivate(BOOL activate)
{
    LogHex(L"OnFrameWindowActivate", activate);
    return ShouldFail(L"OnFrameWindowActivate") ? E_FAIL : S_OK;
}

STDMETHODIMP CTestPlugin::OnDocWindowActivate(BOOL activate)
{
    LogHex(L"OnDocWindowActivate", activate);
    return ShouldFail(L"OnDocWindowActivate") ? E_FAIL : S_OK;
}

STDMETHODIMP CTestPlugin::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL)
{
    LogCall(L"ResizeBorder");
    return E_NOTIMPL;
}

STDMETHODIMP CTestPlugin::EnableModeless(BOOL enable)
{
    LogHex(L"EnableModeless", enable);
    return ShouldFail(L"EnableModeless") ? E_FAIL : S_OK;
}

STDMETHODIMP CTestPlugin::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*)
{
    LogHex(L"QueryStatus", count);
    if (ShouldFail(L"QueryStatus"))
        return E_FAIL;
    return QueryCommandOneStatus(CGID_CorvanaPlugin, group, count, commands);
}

STDMETHODIMP CTestPlugin::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT*)
{
    LPCWSTR text = nullptr;
    // Checked before logging, so that a refused command also leaves a line. The text is used only
    // when the result is exactly S_OK.
    const HRESULT hr = CheckPluginCommandExec(group, id, option, in, &text);
    std::wstring line = L"Exec ";
    line += hr == S_OK ? text : L"(refused)";
    LogCall(line.c_str());
    if (hr != S_OK)
        return hr;
    if (ShouldFail(L"Exec"))
        return E_FAIL;
    std::wstring verb, argument;
    SplitPluginCommand(text, verb, argument);
    // Like the tab browser: a page to open brings the plugin's tab to the front.
    if (verb == L"open")
        BringTabToFront();
    // "fault,..." crashes a thread of this library, for the shell's crash handling. (A fault
    // inside a window procedure never reaches the process's filter under Wine, which ignores
    // exceptions in its user-mode callbacks.)
    if (verb == L"fault")
    {
        HANDLE thread = CreateThread(nullptr, 0, FaultThread, nullptr, 0, nullptr);
        // Closes only the handle; the thread runs on, and Exec does not wait for the fault.
        if (thread)
            CloseHandle(thread);
    }
    // "box", "dialog", "menu", "wait": the command's handler runs a nested loop of that kind, then
    // tells what it finds on its return: whether its tab window and its start are still there.
    if (verb == L"box" || verb == L"dialog" || verb == L"menu" || verb == L"wait")
        RunNestedLoop(verb);
    return S_OK;
}

namespace {

INT_PTR CALLBACK NestedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    // The dialog has no buttons, but closing it from the title bar or with Escape arrives here as
    // IDCANCEL.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
    {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// A modal dialog without resources: a caption and no controls.
INT_PTR RunNestedDialog(HWND owner)
{
    struct Template
    {
        DLGTEMPLATE dialog;
        WORD menu, windowClass;
        WCHAR title[8];
    };
    // A dialog template must start on a four-byte boundary. The zeros mean no controls, no menu
    // and the standard window class; "Nested" with its terminator takes seven of the eight title
    // characters.
    alignas(4) Template t = {};
    t.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t.dialog.cx = 120;
    t.dialog.cy = 40;
    lstrcpyW(t.title, L"Nested");
    return DialogBoxIndirectParamW(ModuleInstance(), &t.dialog, owner, NestedDialogProc, 0);
}

// A context menu of one item, owned by the tab's top-level window; its loop runs until a choice
// or a dismissal.
void RunNestedMenu(HWND owner)
{
    const HWND menuOwner = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
    const HMENU menu = CreatePopupMenu();
    // Either half may be missing, so a menu made for a tab without a window is freed here.
    if (menu == nullptr || menuOwner == nullptr)
    {
        if (menu != nullptr)
            DestroyMenu(menu);
        return;
    }
    AppendMenuW(menu, MF_STRING, 1, L"Nested");
    // With TPM_RETURNCMD the choice comes back as the result, which is dropped, and no WM_COMMAND
    // is sent to the owner.
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, 10, 10, 0, menuOwner, nullptr);
    DestroyMenu(menu);
}

} // namespace

// Exec does not return until the loop ends. Meanwhile the shell may destroy the tab or
// uninitialize the plugin, and the closing line shows it: a message box outliving both logs
// "Nested box returned window=0 started=0".
void CTestPlugin::RunNestedLoop(const std::wstring& kind)
{
    // The object stays for the report even when the shell lets go of it meanwhile.
    CComPtr<IUnknown> self(GetUnknown());
    LogCall((L"Nested " + kind).c_str());
    const HWND owner = m_window.IsWindow() ? m_window.m_hWnd : nullptr;
    if (kind == L"box")
        MessageBoxW(owner, L"Nested", L"Nested", MB_OK);
    else if (kind == L"dialog")
        RunNestedDialog(owner);
    else if (kind == L"menu")
        RunNestedMenu(owner);
    else
        WaitServingMessages([] { return false; }, 300000);
    wchar_t text[128];
    swprintf(text, 128, L"Nested %ls returned window=%d started=%d", kind.c_str(), m_window.IsWindow() ? 1 : 0,
             m_engine ? 1 : 0);
    LogCall(text);
}

void CTestPlugin::BringTabToFront()
{
    CComQIPtr<IOleCommandTarget> frame(m_site);
    if (!frame)
        return;
    // The command's argument is this object's IDispatch, by which the shell knows whose tab to
    // activate. The variant holds its own reference and drops it on return.
    CComPtr<IDispatch> self;
    GetUnknown()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&self));
    CComVariant argument(self);
    LogOutgoing(L"ActivateTab",
                frame->Exec(&CGID_CorvanaTabFrame, 1, OLECMDEXECOPT_DODEFAULT, &argument, nullptr));
}
