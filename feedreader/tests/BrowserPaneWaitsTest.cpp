// The browser pane while a new tab waits for its control and while a page closes itself, on fake
// controls that become ready late or run test code inside the wait: the wait ends with the
// control, a pane or tab view destroyed meanwhile fails the new tab, a quit is handed back, the
// clicked page of a Ctrl+click may close meanwhile, and a self-closed page leaves the pane clean.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BrowserPaneFixture.h"
#include "ControlCreateHook.h"
#include "MessageWait.h"
#include "Patience.h"
#include "PageViewHelpers.h"

using panetest::AddressOf;
using panetest::BrowserTabParentViewTest;
using testkit::CFakeWebBrowser;

namespace {

const wchar_t kWeb[] = L"http://web.test/page.html";
const wchar_t kOther[] = L"http://web.test/other.html";

class BrowserPaneWaitsTest : public BrowserTabParentViewTest
{
protected:
    // Nothing here looks at what is shown: the frame stays off the screen and paints nothing.
    void SetUp() override
    {
        BrowserTabParentViewTest::SetUp();
        m_frame.ShowWindow(SW_HIDE);
    }
    void TearDown() override
    {
        CFakeWebBrowser::SetStartDelay(0);
        CFakeWebBrowser::RunInWait(nullptr);
        BrowserTabParentViewTest::TearDown();
    }
    // Takes a quit waiting in the thread's queue; its exit code, or -1 without one.
    static int TakeQuit()
    {
        MSG msg;
        if (!::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) return -1;
        return (int)msg.wParam;
    }
};

TEST_F(BrowserPaneWaitsTest, ANewTabsWaitEndsWithItsControlOrFailsWhenThePaneGoesMeanwhile)
{
    enum Inside { Nothing, DestroyPane, DestroyView, Quit };
    struct Row { const char* name; DWORD delay; Inside inside; bool page; };
    const Row rows[] = {
        {"a control ready at once", 0, Nothing, true},
        {"a control ready after a while", 300, Nothing, true},
        {"the pane destroyed inside the wait", INFINITE, DestroyPane, false},
        {"the tab view destroyed inside the wait", INFINITE, DestroyView, false},
        {"a quit inside the wait", INFINITE, Quit, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        if (m_pane->IsWindow()) m_pane->DestroyWindow();
        m_pane.reset(new CBrowserTabParentView);
        Open();
        CFakeWebBrowser::SetStartDelay(r.delay);
        bool ran = false;
        if (r.inside != Nothing)
            CFakeWebBrowser::RunInWait([&](CFakeWebBrowser*) {
                ran = true;
                if (r.inside == DestroyPane) m_pane->DestroyWindow();
                if (r.inside == DestroyView) View().DestroyWindow();
                if (r.inside == Quit) ::PostQuitMessage(5);
            });
        const DWORD start = ::GetTickCount();
        CBrowserTabPage* page = m_pane->AddPage();
        const DWORD spent = ::GetTickCount() - start;
        CFakeWebBrowser::SetStartDelay(0);
        CFakeWebBrowser::RunInWait(nullptr);
        EXPECT_EQ(r.inside != Nothing, ran);
        EXPECT_EQ(r.page, page != nullptr);
        // Never the whole time-out: the wait ends with the control, the page or the quit.
        EXPECT_LT(spent, testkit::Patient(CBrowserTabPage::kReadyWaitMs));
        EXPECT_EQ(r.inside == Quit ? 5 : -1, TakeQuit());
        if (r.inside == Nothing)
        {
            // The new page's control was ready before anyone asked it for a page.
            CFakeWebBrowser* fake = CFakeWebBrowser::Of(page->GetWebBrowser());
            ASSERT_NE(nullptr, fake);
            EXPECT_TRUE(fake->m_log->Contains(L"ready state complete"));
            EXPECT_EQ(2, View().GetPageCount());
        }
        if (r.inside == DestroyPane) {
            EXPECT_EQ(0u, m_pane->GetPageMapSize());
        }
        if (m_pane->IsWindow() && View().IsWindow()) {
            EXPECT_EQ((size_t)View().GetPageCount(), m_pane->GetPageMapSize());
        }
    }
}

TEST_F(BrowserPaneWaitsTest, AControlThatRestsShortOfReadyHoldsNeitherANewTabNorAReadyWait)
{
    Open();
    // The system's own control: here it starts its blank page and never finishes it.
    const ATLAXCREATEHOOK previous = testkit::SetControlCreateHook(NULL);
    const DWORD start = ::GetTickCount();
    CBrowserTabPage* page = m_pane->AddPage();
    const DWORD spent = ::GetTickCount() - start;
    ASSERT_NE(nullptr, page);
    CComPtr<IWebBrowser2> browser = page->GetWebBrowser();
    testkit::SetControlCreateHook(previous);
    ASSERT_TRUE(browser != NULL);
    EXPECT_EQ(nullptr, CFakeWebBrowser::Of(browser));
    EXPECT_LT(spent, testkit::Patient(CBrowserTabPage::kReadyWaitMs));
    READYSTATE state = READYSTATE_UNINITIALIZED;
    browser->get_ReadyState(&state);
    EXPECT_TRUE(state == READYSTATE_COMPLETE || IsBrowserControlAtRest(browser)) << state;
    // The frame's page views wait on the same rule.
    const DWORD again = ::GetTickCount();
    WaitForBrowserReady(page->m_hWnd, browser, 60000);
    EXPECT_LT(::GetTickCount() - again, testkit::Patient(CBrowserTabPage::kReadyWaitMs));
}

TEST_F(BrowserPaneWaitsTest, ACtrlClickedPageThatClosesWhileTheNewTabWaitsIsLeftAlone)
{
    Open();
    AddTabs(2);
    View().ShowPage(0);
    ASSERT_TRUE(Go(0, kWeb));
    CBrowserTabPage* page = Page(0);
    const HWND clicked = page->m_hWnd;
    ::SendMessage(page->GetDocumentWindow(), WM_KEYDOWN, VK_CONTROL, 0);
    ASSERT_TRUE(page->IsCtrlDown());
    bool ran = false;
    CFakeWebBrowser::RunInWait([&](CFakeWebBrowser*) {
        ran = true;
        m_pane->ClosePage(0);
    });
    CComVariant url(kOther), flags(0x40);
    page->GetWebBrowser()->Navigate2(&url, &flags, NULL, NULL, NULL);
    page = nullptr;
    EXPECT_TRUE(ran);
    EXPECT_FALSE(::IsWindow(clicked));
    // The other tab and the new one stay, each with its page object.
    ASSERT_EQ(2, View().GetPageCount());
    EXPECT_EQ(2u, m_pane->GetPageMapSize());
    ASSERT_TRUE(WaitIdle(Fake(1)));
    EXPECT_TRUE(Fake(1)->m_log->Contains(std::wstring(L"IWebBrowser2.Navigate2 ") + kOther));
}

TEST_F(BrowserPaneWaitsTest, APageThatClosesItselfIsRemovedWithItsTabAndItsActivationListensToNothing)
{
    Open();
    AddTabs(2);
    ASSERT_TRUE(Go(1, kWeb));
    const HWND closing = View().GetPageWindow(1);
    ASSERT_TRUE(Fake(1)->CloseWindow());
    ASSERT_TRUE(testkit::PumpUntil([&] { return !::IsWindow(closing); }, panetest::kLoadMs));
    ASSERT_EQ(2, View().GetPageCount());

    // Back to the live tab, then to the closed one: the pane hears neither browser.
    View().ShowPage(0);
    ASSERT_TRUE(m_pane->IsAdvised());
    View().ShowPage(1);
    EXPECT_FALSE(m_pane->IsAdvised());
    EXPECT_TRUE(m_pane->GetCurrentBrowser() == NULL);
    const std::wstring shown = AddressOf(m_pane->GetOwnToolBar());
    ASSERT_TRUE(Go(0, kOther));
    EXPECT_EQ(shown, AddressOf(m_pane->GetOwnToolBar()));
    EXPECT_EQ(shown, AddressOf(m_linked));

    // Closing its tab forgets and deletes the page: one tab, one page object.
    m_pane->ClosePage(1);
    EXPECT_EQ(1, View().GetPageCount());
    EXPECT_EQ(1u, m_pane->GetPageMapSize());
    // A page made now may get the closed page's window handle: it is a page of its own.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_pane->AddPage() != nullptr);
    EXPECT_EQ((size_t)View().GetPageCount(), m_pane->GetPageMapSize());
}

} // namespace
