/*
 * Runs a browser pane in a real parent window against fake controls, so tests can drive loads,
 * tabs and menus without a user. SetUp registers the page texts and makes the frame, linked bar
 * and pane object; Open then creates the pane's window and waits for its first page, which the
 * page helpers need. Loads are followed by pumping messages until the fake control's state or log
 * shows their end. Menu choices pass through static state read by a replacement menu function,
 * which TearDown takes out again.
 */
#pragma once
// The browser pane's test fixture: the pane on fake web-browser controls, with a stand-in frame,
// a fake engine and the right pane's second tool bar; the pane's menus are answered by the test.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>

#include <exdisp.h>
#include <exdispid.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BrowserPaneFakes.h"
#include "BrowserTabPage.h"
#include "BrowserTabParentView.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "FeedSiteItem.h"
#include "MessagePump.h"
#include "PluginOption.h"
#include "TempFolder.h"

using testkit::CFakeWebBrowser;

namespace panetest {

const wchar_t kWeb[] = L"http://web.test/page.html";
const wchar_t kOther[] = L"http://web.test/other.html";
const wchar_t kThird[] = L"http://web.test/third.html";
const DWORD kLoadMs = 30000;

// The menu the pane would show: the test picks the command, and sees the menu as it was shown.
struct MenuPick
{
    inline static UINT s_pick = 0;
    inline static HMENU s_shown = NULL;
    inline static UINT s_flags = 0;
    inline static std::vector<std::pair<UINT, UINT>> s_states;  // id, state of every item when shown
    static BOOL WINAPI Track(HMENU hMenu, UINT uFlags, int, int, int, HWND hWnd, const RECT*)
    {
        s_shown = hMenu;
        s_flags = uFlags;
        s_states.clear();
        // Copied while the menu is up, since its handle may not outlive this call. A submenu is
        // listed with id 0xFFFFFFFF.
        for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i)
            s_states.push_back({::GetMenuItemID(hMenu, i), ::GetMenuState(hMenu, i, MF_BYPOSITION)});
        // As with TrackPopupMenu, TPM_RETURNCMD makes the command the result; otherwise it is
        // posted to the owner and arrives only when messages are pumped. A pick of 0 acts as a
        // dismissed menu.
        if (uFlags & TPM_RETURNCMD) return (BOOL)s_pick;
        if (s_pick != 0) ::PostMessage(hWnd, WM_COMMAND, MAKEWPARAM(s_pick, 0), 0);
        return TRUE;
    }
    static UINT StateOf(UINT id)
    {
        for (auto& s : s_states)
            if (s.first == id) return s.second;
        // The same value GetMenuState gives for a missing item.
        return 0xFFFFFFFF;
    }
};

inline std::wstring AddressOf(CBrowserToolBar& bar)
{
    HWND hBox = bar.GetAddressBox();
    // A ComboBoxEx keeps its text in a child edit control; without one the box itself is read.
    HWND hEdit = (HWND)::SendMessage(hBox, CBEM_GETEDITCONTROL, 0, 0);
    wchar_t text[1024] = {};
    ::GetWindowTextW(hEdit != NULL ? hEdit : hBox, text, 1024);
    return text;
}

class BrowserTabParentViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AtlAxWinInit());
        testkit::CFakeFixtures::Register(kWeb, L"<title>web</title><body>web</body>");
        testkit::CFakeFixtures::Register(kOther, L"<title>other</title><body>other</body>");
        testkit::CFakeFixtures::Register(kThird, L"<title>third</title><body>third</body>");
        MenuPick::s_pick = 0;
        CBrowserTabParentView::s_pfnTrackPopupMenu = MenuPick::Track;
        m_frame.Create(NULL, CRect(20, 20, 820, 620), L"frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        m_frame.tempFolder = m_temp.Path().c_str();
        m_linked.Create(m_frame, CRect(0, 0, 600, 30), NULL,
                        WS_CHILD | WS_VISIBLE | CCS_NODIVIDER | CCS_NORESIZE | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT);
        // Only the object is made here; its window comes in Open, so a test can still replace the
        // pane first.
        m_pane.reset(new CBrowserTabParentView);
    }
    void TearDown() override
    {
        if (m_pane && m_pane->IsWindow()) m_pane->DestroyWindow();
        m_pane.reset();
        if (m_linked.IsWindow()) m_linked.DestroyWindow();
        m_frame.DestroyWindow();
        // Delivers messages still queued before the page texts go away.
        testkit::PumpPending();
        testkit::CFakeFixtures::Clear();
        CBrowserTabParentView::s_pfnTrackPopupMenu = ::TrackPopupMenu;
    }
    // The pane as the right pane makes it: settings, frame, engine and linked bar first.
    void Open(bool withFrame = true)
    {
        m_pane->SetOption(&m_option);
        if (withFrame) m_pane->SetFrame(&m_frame);
        m_pane->SetHost(m_engine.holdEngine);
        m_pane->SetLinkedToolBar(&m_linked);
        m_pane->Create(m_frame, CRect(0, 40, 800, 600), NULL, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(m_pane->IsWindow());
        ASSERT_TRUE(WaitIdle(Fake(0)));
    }
    CPVTabView& View() { return m_pane->GetTabView(); }
    CBrowserTabPage* Page(int i) { return View().GetPage(i); }
    CFakeWebBrowser* Fake(int i)
    {
        CBrowserTabPage* page = Page(i);
        return page != nullptr ? CFakeWebBrowser::Of(page->GetWebBrowser()) : nullptr;
    }
    // Until the browser has run every queued event of its loads.
    static bool WaitIdle(CFakeWebBrowser* fake)
    {
        if (fake == nullptr) return false;
        return testkit::PumpUntil([&] {
            // Starts as uninitialized so that a failed call does not count as complete.
            READYSTATE state = READYSTATE_UNINITIALIZED;
            fake->get_ReadyState(&state);
            return fake->Pending() == 0 && state == READYSTATE_COMPLETE;
        }, kLoadMs);
    }
    bool Go(int i, const wchar_t* url)
    {
        CFakeWebBrowser* fake = Fake(i);
        // Counted before navigating because the log keeps the ends of earlier loads: with 1 there,
        // the wait is for a second. The end of a load still running would count too, so let the
        // page go idle first.
        size_t before = fake->m_log->Matching(L"event:ProgressChange 0 0").size();
        CComVariant v(url);
        Page(i)->GetWebBrowser()->Navigate2(&v, NULL, NULL, NULL, NULL);
        return testkit::PumpUntil([&] { return fake->m_log->Matching(L"event:ProgressChange 0 0").size() > before; },
                                  kLoadMs);
    }
    std::vector<HWND> Windows()
    {
        std::vector<HWND> list;
        for (int i = 0; i < View().GetPageCount(); ++i) list.push_back(View().GetPageWindow(i));
        return list;
    }
    // n is the total, not the number to add: with one tab open, AddTabs(3) adds two.
    void AddTabs(int n)
    {
        while (View().GetPageCount() < n) ASSERT_TRUE(m_pane->AddPage() != nullptr);
    }
    LRESULT ContextMenu(int index, UINT pick)
    {
        MenuPick::s_pick = pick;
        NMPVTVTABCONTEXTMENU nm = {};
        nm.hdr.hwndFrom = View();
        // The tab index travels in idFrom; widening through INT_PTR keeps a negative index intact.
        nm.hdr.idFrom = (UINT_PTR)(INT_PTR)index;
        nm.hdr.code = PVTVN_TABCONTEXTMENU;
        nm.pt = {100, 100};
        return m_pane->SendMessage(WM_NOTIFY, IDC_BROWSER_TABVIEW, (LPARAM)&nm);
    }
    // TB_GETSTATE gives -1 for an unknown button, which reads here as 0xFF, with every state bit
    // set.
    BYTE StateOn(CBrowserToolBar& bar, int id) { return (BYTE)bar.SendMessage(TB_GETSTATE, id, 0); }

    // Members are destroyed in reverse order, so the pane goes before the option, bar, frame and
    // engine it was given, and the hook goes last.
    testkit::CFakeBrowserHook m_hook;
    testkit::TempFolder m_temp;
    panefakes::CEngineSet m_engine;
    panefakes::CPaneFrameStandIn m_frame;
    CBrowserToolBar m_linked;
    CPluginOption m_option;
    std::unique_ptr<CBrowserTabParentView> m_pane;
};

} // namespace panetest
