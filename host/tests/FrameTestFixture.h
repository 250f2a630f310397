// A main frame owned by a stand-in for the hidden main window, with an engine
// double handing out plugin doubles as tabs.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameTestEngine.h"
#include "FrameTestPlugin.h"
#include "LeftNotices.h"
#include "MainFrame.h"
#include "MessagePump.h"

namespace frametest {

// The hidden main window's stand-in: records the messages the frame sends it.
class Owner
{
public:
    // Passes this as the creation parameter, which Proc stores in the window so that later
    // messages find their Owner.
    Owner()
    {
        static ATOM atom = 0;
        // A class name can be registered once per process, while each test builds a new Owner, so
        // the atom is kept across instances.
        if (!atom)
        {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = Proc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"FrameTestOwner";
            atom = ::RegisterClassW(&wc);
        }
        // Without WS_VISIBLE the window stays hidden. The member hwnd is still null while the
        // messages of creation arrive.
        hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"FrameTestOwner", L"Owner", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), this);
    }
    ~Owner()
    {
        if (hwnd && ::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
    }

    HWND hwnd = nullptr;
    // Holds WM_COMMAND and WM_APP_FRAMECLOSED in order of arrival, without their lParam.
    std::vector<std::pair<UINT, WPARAM>> received;

    // A wp of 0 matches any wParam, so messages whose wParam is 0 cannot be counted apart. After
    // commands 5 and 7, Count(WM_COMMAND) is 2 and Count(WM_COMMAND, 5) is 1.
    size_t Count(UINT msg, WPARAM wp = 0) const
    {
        size_t n = 0;
        for (const auto& m : received)
            n += m.first == msg && (wp == 0 || m.second == wp);
        return n;
    }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_NCCREATE)
            ::SetWindowLongPtrW(h, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        // Null for a message that comes before WM_NCCREATE, hence the checks on self.
        Owner* self = reinterpret_cast<Owner*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && (msg == WM_COMMAND || msg == CMainFrame::WM_APP_FRAMECLOSED))
            self->received.push_back({ msg, wp });
        // The last message a window gets; clearing the handle keeps the destructor from destroying
        // it a second time.
        if (msg == WM_NCDESTROY && self)
            self->hwnd = nullptr;
        return ::DefWindowProcW(h, msg, wp, lp);
    }
};

// A test adds its plugins, calls CreateFrame and then ShowFrame. The other frame helpers need
// CreateFrame to have run.
class FrameFixture : public testing::Test
{
protected:
    // Clears the registry first, because a run that broke off may have left a tab index there that
    // would select another tab.
    void SetUp() override
    {
        ClearStoredState();
        engine = new Engine();
    }

    // The window goes first, while plugins, owner and engine still exist, because its destruction
    // calls back into the plugins. A test may run TearDown and SetUp in a loop, so the list is
    // emptied here and SetUp replaces the engine. The call log is not cleared.
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
        frame.reset();
        owner.reset();
        // Gives back the reference that new created in AddPlugin; the manager's list took none.
        for (Plugin* p : plugins)
            p->Release();
        plugins.clear();
        engine->Release();
        ClearStoredState();
    }

    // A missing key makes the call fail, which is ignored. RegDeleteKeyW removes a key with its
    // values but refuses one that has subkeys.
    static void ClearStoredState()
    {
        ::RegDeleteKeyW(HKEY_CURRENT_USER, CMainFrame::RegistryKey());
    }

    // Call it before CreateFrame, as the stored-index test does, so the value is there when the
    // frame starts.
    static void StoreTabIndex(DWORD index)
    {
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, CMainFrame::RegistryKey(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                          nullptr);
        ::RegSetValueExW(key, L"TabIndex", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index), sizeof(index));
        ::RegCloseKey(key);
    }

    // False when the key or the value is missing, or when the value is not a REG_DWORD.
    static bool ReadStored(LPCWSTR name, DWORD& value)
    {
        DWORD size = sizeof(value);
        return ::RegGetValueW(HKEY_CURRENT_USER, CMainFrame::RegistryKey(), name, RRF_RT_REG_DWORD, nullptr, &value,
                              &size) == ERROR_SUCCESS;
    }

    // Tabs follow the order of these calls. The returned plugin stays owned by the fixture; set
    // its fail flags and icon before CreateFrame, which already asks for them.
    Plugin* AddPlugin(const std::wstring& name)
    {
        Plugin* p = new Plugin(name, &log);
        plugins.push_back(p);
        engine->manager->tabPlugins.push_back(p->AsUnknown());
        return p;
    }

    // Creates the frame window (hidden) over a fixed rectangle.
    void CreateFrame()
    {
        // The owner comes first because its handle is the frame's parent window.
        owner.reset(new Owner());
        frame.reset(new CMainFrame(engine));
        // A window 600 wide and 400 high: 640 - 40 and 440 - 40.
        RECT rc = { 40, 40, 640, 440 };
        frame->Create(owner->hwnd, &rc, nullptr, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
        // A failed ASSERT leaves this helper but not the calling test, which goes on.
        ASSERT_TRUE(frame->IsWindow());
    }

    // Shows the frame as the hidden main window does; the first show activates a tab.
    void ShowFrame()
    {
        frame->ShowWindow(SW_SHOW);
        testkit::PumpPending();
    }

    // Makes the tab control select a tab as a click does.
    void ClickTab(int index)
    {
        HWND tab = frame->GetTabCtrl();
        // Setting the selection by message sends no TCN_SELCHANGE, so the notification has to be
        // built by hand.
        TabCtrl_SetCurSel(tab, index);
        NMHDR nm = { tab, CMainFrame::IDC_TABCTRL, static_cast<UINT>(TCN_SELCHANGE) };
        // Sent, not posted: the frame has handled the switch when this returns, and the log can be
        // read at once.
        frame->SendMessage(WM_NOTIFY, CMainFrame::IDC_TABCTRL, reinterpret_cast<LPARAM>(&nm));
    }

    // The log without the GetWindow queries, which the frame makes freely.
    CallLog Calls() const
    {
        // From A:GetWindow, B:GetWindow, A:ShowDW(1) just A:ShowDW(1) remains. Tests that care
        // about the queries compare log itself.
        CallLog calls;
        for (const std::wstring& c : log)
            if (c.find(L":GetWindow") == std::wstring::npos)
                calls.push_back(c);
        return calls;
    }

    std::wstring Caption() const
    {
        wchar_t text[256] = {};
        ::GetWindowTextW(frame->m_hWnd, text, 256);
        return text;
    }

    // Captions keep their ampersands, and a separator shows up as an empty string. A frame without
    // a menu gives an empty list.
    std::vector<std::wstring> MenuBar() const
    {
        std::vector<std::wstring> captions;
        HMENU bar = ::GetMenu(frame->m_hWnd);
        for (int i = 0; bar && i < ::GetMenuItemCount(bar); ++i)
        {
            wchar_t text[128] = {};
            ::GetMenuStringW(bar, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            captions.push_back(text);
        }
        return captions;
    }

    Engine* engine = nullptr;
    // Plugins keep a pointer to this member, so it has to outlive them; tests clear it but do not
    // replace it.
    CallLog log;
    // In tab order, with one reference held per entry.
    std::vector<Plugin*> plugins;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<CMainFrame> frame;
};

// A plugin menu laid out as the shipped plugins lay theirs out.
inline HMENU ShippedPluginMenu(const std::wstring& prefix)
{
    // Separators divide the groups, and two in a row enclose an empty one. Counted by the
    // separators before them, Edit follows the first, View and Tools follow the third, and nothing
    // follows the fifth.
    HMENU menu = ::CreateMenu();
    // Appending makes the pop-up part of the bar, so destroying the bar destroys it too.
    auto popup = [&](const std::wstring& caption, UINT id) {
        HMENU sub = ::CreatePopupMenu();
        ::AppendMenuW(sub, MF_STRING, id, (caption + L" command").c_str());
        ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), caption.c_str());
    };
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    popup(prefix + L"&Edit", 5001);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    popup(prefix + L"&View", 5002);
    popup(prefix + L"&Tools", 5003);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    return menu;
}

// A plugin menu whose Help group holds a "&Help" pop-up.
inline HMENU MenuWithHelp()
{
    HMENU menu = ::CreateMenu();
    // Five separators leave the preceding groups empty and put Help after the fifth, the place
    // that ShippedPluginMenu leaves bare.
    for (int i = 0; i < 5; ++i)
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU help = ::CreatePopupMenu();
    ::AppendMenuW(help, MF_STRING, 5101, L"Plugin &manual");
    ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(help), L"&Help");
    return menu;
}

} // namespace frametest
