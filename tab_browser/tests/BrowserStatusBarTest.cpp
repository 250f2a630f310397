// The status bar under Xvfb with tabs on the fake control: the ten parts laid out from the bar's
// own borders, the progress bar through a real load, the switches from a tab's flags, clicks that
// change one tab only, following another tab, and the lock for every secure state.
#include <gtest/gtest.h>

#include <string>

#include "BrowserStatusBar.h"
#include "FakeFixtures.h"
#include "MessagePump.h"
#include "TabBrowserWnd.h"
#include "TabTestSupport.h"
#include "TempFolder.h"

using namespace tabtest;
using testkit::CFakeWebBrowser;

namespace {

// Puts a tab container and a status bar side by side under one recorder window. The tests bind the
// bar to a tab with SetBrowser and then read the result back through ordinary status bar messages,
// so they check what the control really holds.
class BrowserStatusBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(L"http://status.test/a", L"<title>A</title><p>a");
        testkit::CFakeFixtures::Register(L"http://status.test/b", L"<title>B</title><p>b");
        RECT rc = { 0, 0, 600, 300 };
        container.Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                         (HMENU)(UINT_PTR)4098);
        ASSERT_TRUE(container.IsWindow());
        container.SetDataFolder(folder.Path().c_str());
        RECT rcBar = { 0, 400, 600, 422 };
        bar.Create(recorder.m_hWnd, rcBar, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SBT_TOOLTIPS,
                   0, (HMENU)(UINT_PTR)CBrowserStatusBar::ControlId);
        ASSERT_TRUE(bar.IsWindow());
    }
    // Runs even when an assertion in SetUp failed, hence the checks for windows that were never
    // created. The bar goes before the container, so it never outlives the tabs it may be bound
    // to.
    void TearDown() override
    {
        if (bar.IsWindow())
            bar.DestroyWindow();
        if (container.IsWindow())
            container.DestroyWindow();
    }

    // Selects the new tab and returns only after the wait for its page, so tests start from a
    // finished load. The check is EXPECT_TRUE because a fatal assertion cannot be used in a
    // function that returns a value. The container keeps the tab; callers must not delete the
    // pointer.
    CBrowserWnd* OpenLoaded(LPCWSTR url)
    {
        const int index = container.InsertTab((UINT)-1, url, &GUID_NULL);
        container.SelectTab(index);
        CBrowserWnd* tab = container.GetBrowser(index);
        CComPtr<IWebBrowser2> browser;
        tab->GetWebBrowser(&browser);
        EXPECT_TRUE(WaitLoaded(FakeOf(browser), url));
        return tab;
    }
    std::wstring Tip(int part)
    {
        // The message takes the part in the low word and the buffer size in characters in the high
        // word.
        WCHAR text[256] = L"";
        bar.SendMessage(SB_GETTIPTEXTW, MAKEWPARAM(part, 256), (LPARAM)text);
        return text;
    }
    HICON Icon(int part) { return (HICON)bar.SendMessage(SB_GETICON, part, 0); }
    // Reads the progress bar's own style bit. IsWindowVisible would also depend on every parent
    // window being visible.
    bool ProgressVisible() { return (::GetWindowLongW(bar.GetProgressBar(), GWL_STYLE) & WS_VISIBLE) != 0; }
    // Builds the NM_CLICK notification that a status bar sends to its parent and delivers it in
    // reflected form directly to the bar, so no mouse input or parent is involved. dwItemSpec
    // carries the part number. The tests expect 1 for a click that was used and 0 for one that was
    // ignored.
    LRESULT Click(int part)
    {
        NMMOUSE click = {};
        click.hdr.hwndFrom = bar.m_hWnd;
        click.hdr.idFrom = CBrowserStatusBar::ControlId;
        click.hdr.code = NM_CLICK;
        click.dwItemSpec = part;
        return bar.SendMessage(OCM_NOTIFY, CBrowserStatusBar::ControlId, (LPARAM)&click);
    }
    std::wstring StatusText()
    {
        // SB_GETTEXTW is given no buffer size, so the array must be large enough for any text the
        // tests put into part 0.
        WCHAR text[512] = L"";
        bar.SendMessage(SB_GETTEXTW, 0, (LPARAM)text);
        return text;
    }

    // Members are destroyed in reverse order, so the hook and the data folder outlive the
    // container and the bar.
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder folder;
    CRecorderWindow recorder;
    CTabBrowserWnd container;
    CBrowserStatusBar bar;
};

TEST_F(BrowserStatusBarTest, TenPartsAreLaidOutFromTheBordersWithRoomForTheProgressBarOnlyWhileItShows)
{
    // The three values are the horizontal border width, the vertical border width and the gap
    // between parts.
    int borders[3] = {};
    bar.SendMessage(SB_GETBORDERS, 0, (LPARAM)borders);
    RECT rcClient = {};
    bar.GetClientRect(&rcClient);
    // Width of an icon part: 16 pixels for the icon plus spacing. With borders of 0, 2 and 2 it is
    // 3*2 + 2*2 + 16 = 26. In a client area 600 wide, edges[8] is then 574 and edges[1] is 574 -
    // 7*26 = 392.
    const int w = 3 * borders[1] + 2 * borders[2] + 16;
    // Asks for up to 12 edges, so that a bar with more than the expected ten parts would be
    // noticed.
    auto parts = [&] {
        int edges[12] = {};
        EXPECT_EQ(10, (int)bar.SendMessage(SB_GETPARTS, 12, (LPARAM)edges));
        return std::vector<int>(edges, edges + 10);
    };
    for (bool progress : { false, true }) {
        SCOPED_TRACE(progress ? "progress shown" : "progress hidden");
        bar.ShowProgress(progress, 30, 100);
        EXPECT_EQ(progress, ProgressVisible());
        const std::vector<int> edges = parts();
        // An edge of -1 makes the last part, the one for the lock, reach to the right end of the
        // bar.
        EXPECT_EQ(-1, edges[9]);
        EXPECT_EQ(rcClient.right - w, edges[8]);
        for (int part = 1; part <= 7; ++part)
            EXPECT_EQ(edges[part + 1] - w, edges[part]) << "part " << part;
        // Edge 0 ends the text part. While progress is hidden it equals edge 1, so part 1 has no
        // width and the text gets the space; while it shows, 108 pixels are taken from the text.
        // With edge 1 at 392 that gives 284.
        EXPECT_EQ(progress ? edges[1] - 108 : edges[1], edges[0]);
        if (progress) {
            // The progress bar lies inside its part, off the gaps and borders.
            RECT rcPart = {}, rcProgress = {};
            // SB_GETRECT answers in client coordinates and GetWindowRect in screen coordinates, so
            // the second rectangle is mapped before the two are compared.
            bar.SendMessage(SB_GETRECT, 1, (LPARAM)&rcPart);
            ::GetWindowRect(bar.GetProgressBar(), &rcProgress);
            ::MapWindowPoints(NULL, bar.m_hWnd, (POINT*)&rcProgress, 2);
            EXPECT_EQ(rcPart.left + borders[2], rcProgress.left);
            EXPECT_EQ(rcPart.right - 2 * borders[2], rcProgress.right);
            EXPECT_EQ(rcPart.top + borders[1], rcProgress.top);
            EXPECT_EQ(rcPart.bottom - borders[1], rcProgress.bottom);
            EXPECT_EQ(30, (int)::SendMessageW(bar.GetProgressBar(), PBM_GETPOS, 0, 0));
        }
    }
    // A wider bar keeps the icons at the right edge.
    bar.SetWindowPos(NULL, 0, 0, 700, 22, SWP_NOMOVE | SWP_NOZORDER);
    bar.GetClientRect(&rcClient);
    EXPECT_EQ(rcClient.right - w, parts()[8]);
}

TEST_F(BrowserStatusBarTest, ProgressFollowsTheLoadAndHidesAtTheEndOrAtMinusOne)
{
    CBrowserWnd* tab = OpenLoaded(L"http://status.test/a");
    bar.SetBrowser(tab);
    // A loaded page left 0 of 0: nothing to show.
    EXPECT_FALSE(ProgressVisible());

    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    CFakeWebBrowser* fake = FakeOf(browser);
    // While paused, the fake advances only through Step, which lets the test look at the bar
    // between the stages of a load.
    fake->SetPaused(true);
    fake->Navigate(CComBSTR(L"http://status.test/b"), NULL, NULL, NULL, NULL);
    bool sawProgress = false;
    std::wstring textWhileLoading;
    while (fake->Step()) {
        if (ProgressVisible()) {
            sawProgress = true;
            // Overwritten on each step with visible progress, so the last such text is the one
            // compared after the loop.
            textWhileLoading = StatusText();
        }
    }
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(L"Opening page http://status.test/b...", textWhileLoading);
    EXPECT_FALSE(ProgressVisible());

    // The order matters: each hiding case follows a showing one, so a call that did nothing would
    // fail. { 10, 20 } also proves that the bar returns after -1.
    struct Case { long progress, max; bool visible; } cases[] = {
        { 50, 100, true }, { -1, 100, false }, { 10, 20, true }, { 0, 0, false },
    };
    for (const Case& c : cases) {
        bar.OnProgressChange(c.progress, c.max);
        EXPECT_EQ(c.visible, ProgressVisible()) << c.progress << " of " << c.max;
    }
}

TEST_F(BrowserStatusBarTest, SwitchesShowTheTabsPopupBlockerAndDownloadControl)
{
    CBrowserWnd* tab = OpenLoaded(L"http://status.test/a");
    bar.SetBrowser(tab);
    // The tips are for parts 3 to 8. For images (0x10), sound (0x40) and video (0x20) a set bit
    // means On; for scripts (0x80), ActiveX (0x200) and Java (0x100) a set bit means Off. So 0x10
    // | 0x100 reads On for images, Off for sound and video, On for scripts and ActiveX, and Off
    // for Java.
    struct Case { DWORD flags; const wchar_t* tips[6]; } cases[] = {
        // The tabs' starting flags: images, videos and sounds shown, the rest allowed.
        { 0x70, { L"Show image:On", L"Sound:On", L"Video:On", L"Run Script:On", L"ActiveX:On", L"JAVA Applet:On" } },
        { 0x00, { L"Show image:Off", L"Sound:Off", L"Video:Off", L"Run Script:On", L"ActiveX:On", L"JAVA Applet:On" } },
        { 0x380, { L"Show image:Off", L"Sound:Off", L"Video:Off", L"Run Script:Off", L"ActiveX:Off", L"JAVA Applet:Off" } },
        { 0x10 | 0x100, { L"Show image:On", L"Sound:Off", L"Video:Off", L"Run Script:On", L"ActiveX:On", L"JAVA Applet:Off" } },
        { 0x40 | 0x200, { L"Show image:Off", L"Sound:On", L"Video:Off", L"Run Script:On", L"ActiveX:Off", L"JAVA Applet:On" } },
    };
    for (const Case& c : cases) {
        tab->SetDownloadControl(c.flags);
        bar.UpdateSwitches();
        for (int part = 3; part <= 8; ++part) {
            EXPECT_EQ(c.tips[part - 3], Tip(part)) << std::hex << c.flags << " part " << std::dec << part;
            EXPECT_NE(nullptr, Icon(part));
        }
    }
    EXPECT_EQ(L"Popup Block:On", Tip(2));
    tab->SetPopupBlock(FALSE);
    bar.UpdateSwitches();
    EXPECT_EQ(L"Popup Block:Off", Tip(2));

    // Without a tab every switch is off and there is no lock.
    tab->SetDownloadControl(0x380);
    bar.SetBrowser(NULL);
    EXPECT_EQ(L"Popup Block:Off", Tip(2));
    // The tab was just set to 0x380, which would read Off here, so On shows that its flags are no
    // longer consulted.
    EXPECT_EQ(L"Show image:On", Tip(3));
    EXPECT_EQ(L"JAVA Applet:On", Tip(8));
    EXPECT_EQ(nullptr, Icon(9));
    EXPECT_FALSE(ProgressVisible());
}

TEST_F(BrowserStatusBarTest, AClickTogglesTheSwitchOfTheBoundTabOnly)
{
    CBrowserWnd* a = OpenLoaded(L"http://status.test/a");
    CBrowserWnd* b = OpenLoaded(L"http://status.test/b");
    bar.SetBrowser(a);
    const DWORD before = b->GetDownloadControl();

    EXPECT_EQ(1, Click(3));
    EXPECT_EQ(0u, a->GetDownloadControl() & 0x10);
    EXPECT_EQ(L"Show image:Off", Tip(3));
    EXPECT_EQ(before, b->GetDownloadControl());

    // Bits do not rise with the part numbers. Starting from 0x70, the click on part 3 leaves 0x60,
    // and the clicks in this table then give 0x20, 0x00, 0x80, 0x280 and 0x380.
    struct Case { int part; DWORD bit; } cases[] = { { 4, 0x40 }, { 5, 0x20 }, { 6, 0x80 }, { 7, 0x200 }, { 8, 0x100 } };
    for (const Case& c : cases) {
        const DWORD flags = a->GetDownloadControl();
        EXPECT_EQ(1, Click(c.part)) << c.part;
        // The exclusive or demands that the clicked bit flips and that all the others stay as they
        // were.
        EXPECT_EQ(flags ^ c.bit, a->GetDownloadControl()) << c.part;
    }
    EXPECT_EQ(before, b->GetDownloadControl());

    EXPECT_EQ(1, Click(2));
    EXPECT_FALSE(a->IsPopupBlockEnabled());
    EXPECT_TRUE(b->IsPopupBlockEnabled());
    EXPECT_EQ(L"Popup Block:Off", Tip(2));

    // Text, progress and lock are no switches.
    const DWORD flags = a->GetDownloadControl();
    for (int part : { 0, 1, 9 })
        EXPECT_EQ(0, Click(part)) << part;
    EXPECT_EQ(flags, a->GetDownloadControl());

    bar.SetBrowser(NULL);
    EXPECT_EQ(0, Click(3));
}

TEST_F(BrowserStatusBarTest, FollowingAnotherTabRepaintsFromItAndTheOldTabLosesTheBar)
{
    CBrowserWnd* a = OpenLoaded(L"http://status.test/a");
    CBrowserWnd* b = OpenLoaded(L"http://status.test/b");
    // Tab a is made to differ from the starting state that b keeps, so the tips checked after the
    // switch cannot be left over from a.
    a->SetDownloadControl(0x380);
    a->SetPopupBlock(FALSE);
    bar.SetBrowser(a);
    EXPECT_EQ(L"Run Script:Off", Tip(6));
    EXPECT_EQ(S_OK, a->SetStatusText(L"from a"));
    EXPECT_EQ(L"from a", StatusText());

    bar.SetBrowser(b);
    EXPECT_EQ(L"Popup Block:On", Tip(2));
    EXPECT_EQ(L"Show image:On", Tip(3));
    EXPECT_EQ(L"Run Script:On", Tip(6));
    // S_FALSE tells the old tab that its text was not shown. The bar still reads "from a", so
    // neither the late text nor the switch itself changed it.
    EXPECT_EQ(S_FALSE, a->SetStatusText(L"late a"));
    EXPECT_EQ(L"from a", StatusText());
    EXPECT_EQ(S_OK, b->SetStatusText(L"from b"));
    EXPECT_EQ(L"from b", StatusText());
    // The balloon of a blocked pop-up points at the switch of the tab that has the bar.
    POINT pt = {};
    EXPECT_EQ(1, b->SendMessage(WM_POPUPBLOCKER_GETANCHOR, 0, (LPARAM)&pt));
    EXPECT_EQ(0, a->SendMessage(WM_POPUPBLOCKER_GETANCHOR, 0, (LPARAM)&pt));
}

TEST_F(BrowserStatusBarTest, EverySecureStateShowsTheSameLock)
{
    bar.OnSetSecureLockIcon(0);
    EXPECT_EQ(nullptr, Icon(9));
    bar.OnSetSecureLockIcon(1);
    // Comparing handles later is enough to show that one and the same icon serves all the states.
    const HICON lock = Icon(9);
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(L"SSL Connection", Tip(9));
    // Besides the states up to 6, a negative value and the largest long are tried: anything other
    // than 0 must show the lock.
    for (long state : { 2L, 3L, 4L, 5L, 6L, -1L, 0x7FFFFFFFL }) {
        bar.OnSetSecureLockIcon(state);
        EXPECT_EQ(lock, Icon(9)) << state;
    }
    bar.OnSetSecureLockIcon(0);
    EXPECT_EQ(nullptr, Icon(9));
    EXPECT_EQ(L"", Tip(9));
    // The lock comes back intact after being taken away.
    bar.OnSetSecureLockIcon(1);
    ICONINFO info = {};
    // GetIconInfo fails on a destroyed icon, so this shows that removing the lock from the part
    // did not destroy it. The bitmaps it returns are copies that the caller has to delete.
    ASSERT_TRUE(::GetIconInfo(Icon(9), &info));
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
}

TEST_F(BrowserStatusBarTest, TheLockFollowsTheBoundBrowsersEvents)
{
    CBrowserWnd* tab = OpenLoaded(L"http://status.test/a");
    bar.SetBrowser(tab);
    EXPECT_EQ(nullptr, Icon(9));
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    FakeOf(browser)->RaiseSecureLockIcon(secureLockIconSecure128Bit);
    // Messages are pumped until the icon changes, so the test holds whether the event reaches the
    // bar at once or by way of the queue.
    EXPECT_TRUE(testkit::PumpUntil([&] { return Icon(9) != nullptr; }, 10000));
    FakeOf(browser)->RaiseSecureLockIcon(secureLockIconUnsecure);
    EXPECT_TRUE(testkit::PumpUntil([&] { return Icon(9) == nullptr; }, 10000));
}

} // namespace
