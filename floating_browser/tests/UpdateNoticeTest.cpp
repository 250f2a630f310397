// Refresh notices driven by their timer messages over a work area set by the test: stacking,
// placing beside a taskbar at the top or the left, reuse, hovering and clicks, and closing all.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <gdiplus.h>

#include <vector>

#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "PivletTestSupport.h"
#include "TempFolder.h"
#include "UpdateNoticeManager.h"
#include "UpdateNoticeWnd.h"

using namespace pivlettest;

namespace {

int NoticeWindows()
{
    return WindowsOfClass(L"PivletUpdateNotice");
}

class UpdateNoticeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &m_savedWork, 0);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_gdiplus, &input, NULL));
        m_module = Library();
        ASSERT_TRUE(m_module != NULL);
        // A saved list without windows keeps the two windows of a first start away.
        if (!testkit::TempFolder::Exists(m_folder / L"Pivlet.pvb")) {
            ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet.pvb"));
        }
        m_object = CreateObject(m_module, CLSID_CPivlet);
        m_plugin = m_object.p;
        m_pivlet = m_object.p;
        ASSERT_TRUE(m_plugin && m_pivlet);
        ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_folder.Path().c_str()), NULL));
        testkit::CFakeFixtures::Register(L"http://notice.test/", L"<html><body><p>reloaded</p></body></html>");
        m_pivlet->CreateBrowserWindow(CComBSTR(L"Weather"), CComBSTR(L"http://notice.test/"), &m_window);
        ASSERT_TRUE(m_window);
        m_window->put_HistoryMaxNum(0);
        RECT rc = { 10, 10, 310, 210 };
        m_window->put_InitWindowRect(rc);
        ASSERT_EQ(S_OK, m_window->Create());
        ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Last() != nullptr; }, 90000));
        ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Last()->m_log->Handled(L"event:DocumentComplete"); }, 90000));
        // The load ends with the last progress report: the window has taken the whole load then.
        ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Last()->m_log->Handled(L"event:ProgressChange 0 0"); }, 90000));
        CComQIPtr<IOleWindow> ole(m_window);
        ole->GetWindow(&m_hwndBrowser);
    }
    void TearDown() override
    {
        m_notices.CloseAll();
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &m_savedWork, 0);
        if (m_window)
            m_window->Destroy();
        m_window.Release();
        if (m_plugin)
            m_plugin->Uninitialize(VARIANT_FALSE);
        m_pivlet.Release();
        m_plugin.Release();
        m_object.Release();
        testkit::PumpUntil([] { return FloatingWindows() == 0; }, 20000);
        testkit::PumpFor(100);
        FreeLibrary(m_module);
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }
    void SetWorkArea(RECT rc) { ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &rc, 0)); }
    // The timer's ticks, sent straight to the notice (no timer runs meanwhile: nothing is pumped).
    static void Tick(HWND hwnd, UINT id, int times = 1)
    {
        for (int i = 0; i < times && IsWindow(hwnd); ++i)
            SendMessageW(hwnd, WM_TIMER, id, 0);
    }
    // Slides the notice in and lets its stay end.
    static void SlideIn(HWND hwnd)
    {
        Tick(hwnd, CUpdateNoticeWnd::kSlideInTimer, 30);
        Tick(hwnd, CUpdateNoticeWnd::kStayTimer);
    }
    CUpdateNoticeWnd* Last()
    {
        const std::vector<CUpdateNoticeWnd*> all = m_notices.Notices();
        return all.empty() ? nullptr : all.back();
    }

    RECT m_savedWork = {};
    ULONG_PTR m_gdiplus = 0;
    testkit::CFakeBrowserHook m_hook;
    HMODULE m_module = NULL;
    testkit::TempFolder m_folder;
    CComPtr<IUnknown> m_object;
    CComQIPtr<ICorvanaPlugin> m_plugin;
    CComQIPtr<IPivlet2> m_pivlet;
    CComPtr<IBrowserWnd> m_window;
    HWND m_hwndBrowser = NULL;
    CUpdateNoticeManager m_notices;
};

} // namespace

TEST_F(UpdateNoticeTest, NoticesStackUpwardsAndAreReusedAtTheBottom)
{
    SetWorkArea({ 0, 0, 1000, 700 });
    for (int i = 0; i < 3; ++i)
        m_notices.ShowNotice(m_window);
    std::vector<CUpdateNoticeWnd*> all = m_notices.Notices();
    ASSERT_EQ(3u, all.size());
    const int tops[] = { 580, 460, 340 };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RECT& place = all[i]->GetPlace();
        EXPECT_EQ(830, place.left);
        EXPECT_EQ(990, place.right);
        EXPECT_EQ(tops[i], place.top);
        EXPECT_EQ(tops[i] + 120, place.bottom);
        // One pixel high at the final bottom, then up by 4 pixels a tick.
        const RECT start = WindowRect(*all[i]);
        EXPECT_EQ(place.bottom - 1, start.top);
        EXPECT_EQ(place.bottom, start.bottom);
        EXPECT_TRUE(GetWindowLongW(*all[i], GWL_EXSTYLE) & WS_EX_LAYERED);
    }
    Tick(*all[0], CUpdateNoticeWnd::kSlideInTimer);
    EXPECT_EQ(695, WindowRect(*all[0]).top);
    Tick(*all[0], CUpdateNoticeWnd::kSlideInTimer, 40);
    EXPECT_EQ(580, WindowRect(*all[0]).top);
    EXPECT_EQ(700, WindowRect(*all[0]).bottom);

    // Of two notices the lower one goes: the next follows the count of shown notices and takes
    // the second place, over the upper one.
    m_notices.CloseAll();
    m_notices.ShowNotice(m_window);
    m_notices.ShowNotice(m_window);
    all = m_notices.Notices();
    ASSERT_EQ(2u, all.size());
    all[0]->DestroyWindow();
    m_notices.ShowNotice(m_window);
    all = m_notices.Notices();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(460, all[0]->GetPlace().top);   // the closed one, reused
    EXPECT_EQ(460, all[1]->GetPlace().top);
    EXPECT_EQ(2, NoticeWindows());
    m_notices.ShowNotice(m_window);
    all = m_notices.Notices();
    ASSERT_EQ(3u, all.size());
    // All gone: one closed notice is reused at the lowest place, the others are deleted.
    for (CUpdateNoticeWnd* p : all)
        if (IsWindow(*p))
            p->DestroyWindow();
    EXPECT_EQ(0, NoticeWindows());
    m_notices.ShowNotice(m_window);
    all = m_notices.Notices();
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(580, all[0]->GetPlace().top);
    EXPECT_EQ(1, NoticeWindows());
    m_notices.ShowNotice(NULL);
    EXPECT_EQ(1u, m_notices.Notices().size());
}

TEST_F(UpdateNoticeTest, TheNoticeKeepsToTheWorkAreaBesideATaskbarAtTheTopOrLeft)
{
    const RECT areas[] = { { 0, 40, 1024, 768 }, { 60, 0, 1024, 768 }, { 0, 0, 800, 560 } };
    for (const RECT& work : areas) {
        SetWorkArea(work);
        m_notices.CloseAll();
        m_notices.ShowNotice(m_window);
        m_notices.ShowNotice(m_window);
        const std::vector<CUpdateNoticeWnd*> all = m_notices.Notices();
        ASSERT_EQ(2u, all.size());
        EXPECT_EQ(work.right - 10, all[0]->GetPlace().right);
        EXPECT_EQ(work.bottom, all[0]->GetPlace().bottom);
        EXPECT_EQ(work.bottom - 120, all[1]->GetPlace().bottom);
        EXPECT_GE(all[1]->GetPlace().top, work.top);
    }
}

TEST_F(UpdateNoticeTest, HoverHoldsTheNoticeUntilABodyClick)
{
    SetWorkArea({ 0, 0, 1000, 700 });
    m_notices.ShowNotice(m_window);
    CUpdateNoticeWnd* notice = Last();
    ASSERT_TRUE(notice != nullptr);
    const HWND hwnd = *notice;
    SlideIn(hwnd);
    ASSERT_EQ(580, WindowRect(hwnd).top);
    // The mouse rests on the notice: the slide out waits.
    SetCursorPos(900, 650);
    Tick(hwnd, CUpdateNoticeWnd::kSlideOutTimer, 3);
    EXPECT_EQ(580, WindowRect(hwnd).top);
    EXPECT_FALSE(notice->IsClicked());
    // A click on the body brings the window forward and lets the notice go, mouse or not.
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(60, 60));
    EXPECT_TRUE(notice->IsClicked());
    EXPECT_EQ(m_hwndBrowser, GetForegroundWindow());
    Tick(hwnd, CUpdateNoticeWnd::kSlideOutTimer);
    EXPECT_EQ(584, WindowRect(hwnd).top);
    Tick(hwnd, CUpdateNoticeWnd::kSlideOutTimer, 29);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(0, NoticeWindows());
}

TEST_F(UpdateNoticeTest, TheCloseButtonEndsTheNoticeAndTheRestOfThePictureIsBody)
{
    SetWorkArea({ 0, 0, 1000, 700 });
    SetCursorPos(0, 0);
    const struct { POINT pt; bool closes; } clicks[] = {
        { { 140, 4 }, true }, { { 154, 15 }, true }, { { 155, 16 }, false }, { { 139, 4 }, false },
        { { 150, 16 }, false },
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::Message() << click.pt.x << "," << click.pt.y);
        m_notices.CloseAll();
        m_notices.ShowNotice(m_window);
        const HWND hwnd = *Last();
        SlideIn(hwnd);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(click.pt.x, click.pt.y));
        EXPECT_EQ(!click.closes, IsWindow(hwnd) != FALSE);
        if (!click.closes) {
            EXPECT_TRUE(Last()->IsClicked());
        }
    }
    // Not hovered: the slide out runs on its own.
    m_notices.CloseAll();
    m_notices.ShowNotice(m_window);
    const HWND hwnd = *Last();
    SlideIn(hwnd);
    Tick(hwnd, CUpdateNoticeWnd::kSlideOutTimer, 30);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(UpdateNoticeTest, CloseAllRemovesSlidingNoticesAtOnce)
{
    SetWorkArea({ 0, 0, 1000, 700 });
    m_notices.ShowNotice(m_window);
    m_notices.ShowNotice(m_window);
    std::vector<int> tops;
    for (CUpdateNoticeWnd* p : m_notices.Notices()) {
        Tick(*p, CUpdateNoticeWnd::kSlideInTimer, 5);
        tops.push_back(WindowRect(*p).top);
    }
    // Real timers too: the closing comes once one of them has moved a notice on.
    EXPECT_TRUE(testkit::PumpUntil(
        [&] {
            const std::vector<CUpdateNoticeWnd*> all = m_notices.Notices();
            for (size_t i = 0; i < all.size() && i < tops.size(); ++i)
                if (IsWindow(*all[i]) && WindowRect(*all[i]).top != tops[i])
                    return true;
            return false;
        },
        20000));
    EXPECT_EQ(2, NoticeWindows());
    m_notices.CloseAll();
    EXPECT_EQ(0, NoticeWindows());
    EXPECT_TRUE(m_notices.Notices().empty());
    testkit::PumpFor(100);
}
