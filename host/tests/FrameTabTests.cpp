// The main frame's tabs: the calls each plugin receives from creation over
// activation to destruction, and the failures a plugin may answer with.
#include "FrameTestFixture.h"
#include "ImageListPixels.h"

using frametest::CallLog;
using frametest::FrameFixture;
using frametest::Plugin;

class FrameTabs : public FrameFixture {};

TEST_F(FrameTabs, CreationSetsSiteAsksTabInfoAndCreatesEveryWindowInOrder)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    a->icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    CreateFrame();

    EXPECT_EQ(Calls(), (CallLog{ L"A:SetSite(frame)", L"A:GetTabInfo", L"A:CreateTabWindow",
                                 L"B:SetSite(frame)", L"B:GetTabInfo", L"B:CreateTabWindow" }));
    // The site is the frame's one identity.
    EXPECT_EQ(a->Site(), frame->GetSiteUnknown());
    EXPECT_EQ(b->Site(), frame->GetSiteUnknown());

    ASSERT_EQ(frame->GetTabCount(), 2);
    EXPECT_EQ(frame->GetTabPlugin(0), static_cast<ICorvanaTabFrame*>(a));
    EXPECT_EQ(frame->GetTabPlugin(1), static_cast<ICorvanaTabFrame*>(b));
    wchar_t text[64] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text;
    item.cchTextMax = 64;
    TabCtrl_GetItem(frame->GetTabCtrl(), 1, &item);
    EXPECT_STREQ(text, L"B");
    // Image 0 is the shell's icon; A brought one, B none.
    EXPECT_EQ(ImageList_GetImageCount(frame->GetImageList()), 2);
    TabCtrl_GetItem(frame->GetTabCtrl(), 0, &item);
    EXPECT_EQ(item.iImage, 1);

    // Windows exist from creation on, hidden, children of the frame; no tab is active yet.
    ASSERT_NE(a->Window(), nullptr);
    ASSERT_NE(b->Window(), nullptr);
    EXPECT_EQ(::GetParent(a->Window()), frame->m_hWnd);
    EXPECT_FALSE(::IsWindowVisible(a->Window()));
    EXPECT_EQ(frame->GetActiveTab(), nullptr);
    EXPECT_EQ(Caption(), L"Corvana");
    EXPECT_EQ(::GetDlgCtrlID(frame->GetTabCtrl()), CMainFrame::IDC_TABCTRL);
}

TEST_F(FrameTabs, BootTimeOfEachWindowCreationIsAddedToThePlugin)
{
    Plugin* a = AddPlugin(L"A");
    engine->manager->bootTimes[a->AsUnknown()] = 1000;
    CreateFrame();
    // What was there stays; the creation's milliseconds are added (a few at most here).
    EXPECT_GE(engine->manager->bootTimes[a->AsUnknown()], 1000u);
    EXPECT_LT(engine->manager->bootTimes[a->AsUnknown()], 1000u + 2000u);
    EXPECT_EQ(engine->manager->bootTimes.size(), 1u);
}

TEST_F(FrameTabs, FirstShowActivatesTheStoredTabAndSwitchingFollowsTheOrder)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    CreateFrame();
    log.clear();

    ShowFrame();
    EXPECT_EQ(log, (CallLog{ L"A:GetWindow", L"A:GetWindow", L"B:GetWindow", L"A:ShowDW(1)" }));
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(a));
    EXPECT_TRUE(::IsWindowVisible(a->Window()));
    EXPECT_FALSE(::IsWindowVisible(b->Window()));
    EXPECT_EQ(frame->GetFocusWindow(), a->Window());
    EXPECT_EQ(::GetFocus(), a->Window());

    log.clear();
    ClickTab(1);
    // The leaving tab is closed before the new one is shown.
    EXPECT_EQ(Calls(), (CallLog{ L"A:CloseDW(0)", L"B:ShowDW(1)" }));
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(b));
    EXPECT_FALSE(::IsWindowVisible(a->Window()));
    EXPECT_TRUE(::IsWindowVisible(b->Window()));

    // The page lies below the tab strip and reaches the client bottom.
    RECT client, page;
    frame->GetClientRect(&client);
    ::GetWindowRect(b->Window(), &page);
    ::MapWindowPoints(nullptr, frame->m_hWnd, reinterpret_cast<POINT*>(&page), 2);
    EXPECT_EQ(page.left, 0);
    EXPECT_GT(page.top, 0);
    EXPECT_EQ(page.bottom, client.bottom);
    // The shown page lies above the tab control, which would otherwise cover it.
    POINT middle = { (page.left + page.right) / 2, (page.top + page.bottom) / 2 };
    EXPECT_EQ(::ChildWindowFromPointEx(frame->m_hWnd, middle, CWP_SKIPINVISIBLE), b->Window());

    // A second show of the frame activates nothing again.
    log.clear();
    frame->ShowWindow(SW_HIDE);
    ShowFrame();
    EXPECT_TRUE(Calls().empty());
}

// A plugin's first show may take long (a page restoring its tabs): the user sees the frame drawn,
// menu bar, tab strip and page area, while it runs, not a window left unpainted until it ends.
TEST_F(FrameTabs, FirstShowDrawsTheFrameBeforeThePluginShowsItsPage)
{
    Plugin* a = AddPlugin(L"A");
    AddPlugin(L"B");
    CreateFrame();
    struct Seen
    {
        bool called = false, frameVisible = false, framePending = true, stripPending = true;
    } seen;
    a->menuOnShow = [&] {
        if (!seen.called)
        {
            seen.called = true;
            seen.frameVisible = ::IsWindowVisible(frame->m_hWnd) != FALSE;
            seen.framePending = ::GetUpdateRect(frame->m_hWnd, nullptr, FALSE) != FALSE;
            seen.stripPending = ::GetUpdateRect(frame->GetTabCtrl(), nullptr, FALSE) != FALSE;
        }
        return ::CreateMenu();
    };

    ShowFrame();
    ASSERT_TRUE(seen.called);
    EXPECT_TRUE(seen.frameVisible);
    EXPECT_FALSE(seen.framePending);
    EXPECT_FALSE(seen.stripPending);
    // The activation itself is the same as ever.
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(a));
    EXPECT_TRUE(::IsWindowVisible(a->Window()));
    EXPECT_EQ(::GetFocus(), a->Window());
}

TEST_F(FrameTabs, DestructionClosesTheActiveTabThenDestroysWindowsAndClearsSites)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    b->failCreateTabWindow = 1;  // B has no window when the frame goes
    CreateFrame();
    ShowFrame();
    log.clear();

    frame->DestroyWindow();
    EXPECT_EQ(Calls(), (CallLog{ L"A:CloseDW(0)", L"A:DestroyTabWindow", L"A:SetSite(null)", L"B:SetSite(null)" }));
    EXPECT_EQ(a->Site(), nullptr);
    EXPECT_EQ(b->Site(), nullptr);
    EXPECT_EQ(frame->GetActiveTab(), nullptr);
    // The frame held no reference of its own after its window went.
    EXPECT_EQ(a->RefCount(), 1);  // only the test's own reference is left
}

TEST_F(FrameTabs, PluginWhoseTabInfoFailsGetsNoTabButKeepsItsSite)
{
    AddPlugin(L"A")->failGetTabInfo = true;
    Plugin* b = AddPlugin(L"B");
    CreateFrame();

    EXPECT_EQ(Calls(), (CallLog{ L"A:SetSite(frame)", L"A:GetTabInfo", L"B:SetSite(frame)", L"B:GetTabInfo",
                                 L"B:CreateTabWindow" }));
    ASSERT_EQ(frame->GetTabCount(), 1);
    EXPECT_EQ(frame->GetTabPlugin(0), static_cast<ICorvanaTabFrame*>(b));
    EXPECT_EQ(plugins[0]->Site(), frame->GetSiteUnknown());
    EXPECT_EQ(plugins[0]->Window(), nullptr);
}

TEST_F(FrameTabs, FailedWindowCreationIsRetriedOnActivation)
{
    Plugin* a = AddPlugin(L"A");
    a->failCreateTabWindow = 1;
    CreateFrame();
    ASSERT_EQ(frame->GetTabCount(), 1);
    EXPECT_EQ(a->Window(), nullptr);
    log.clear();

    ShowFrame();
    EXPECT_EQ(Calls(), (CallLog{ L"A:CreateTabWindow", L"A:ShowDW(1)" }));
    ASSERT_NE(a->Window(), nullptr);
    EXPECT_TRUE(::IsWindowVisible(a->Window()));
}

TEST_F(FrameTabs, WindowThatCannotBeCreatedLeavesTheTabActiveWithoutWindow)
{
    Plugin* a = AddPlugin(L"A");
    a->failCreateTabWindow = 5;
    CreateFrame();
    ShowFrame();
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(a));
    EXPECT_EQ(frame->GetFocusWindow(), nullptr);
    EXPECT_TRUE(frame->IsWindow());
}

TEST_F(FrameTabs, NoPluginsGiveAnEmptyStripWithTheFrameMenu)
{
    CreateFrame();
    ShowFrame();
    EXPECT_EQ(frame->GetTabCount(), 0);
    EXPECT_EQ(frame->GetActiveTab(), nullptr);
    EXPECT_EQ(MenuBar(), (std::vector<std::wstring>{ L"&File", L"&Plugin", L"&Help" }));
}

TEST_F(FrameTabs, StoredTabIndexSelectsThatTabAndOutOfRangeKeepsTheFirst)
{
    struct Case { DWORD stored; int expected; } cases[] = { { 1, 1 }, { 2, 0 }, { 7, 0 }, { 0xFFFFFFFF, 0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        AddPlugin(L"A");
        AddPlugin(L"B");
        StoreTabIndex(c.stored);
        CreateFrame();
        ShowFrame();
        EXPECT_EQ(TabCtrl_GetCurSel(frame->GetTabCtrl()), c.expected);
        EXPECT_EQ(frame->GetActiveTab(), frame->GetTabPlugin(c.expected));
        EXPECT_TRUE(::IsWindowVisible(plugins[static_cast<size_t>(c.expected)]->Window()));
    }
}

TEST_F(FrameTabs, ActivationResetsTheCaptionBeforeThePluginSetsItsOwn)
{
    Plugin* a = AddPlugin(L"A");
    Plugin* b = AddPlugin(L"B");
    a->titleOnShow = L"Feeds";
    CreateFrame();
    ShowFrame();
    EXPECT_EQ(Caption(), L"Feeds - Corvana");
    ClickTab(1);  // B sets no caption of its own
    EXPECT_EQ(Caption(), L"Corvana");
    (void)b;
}

TEST_F(FrameTabs, WindowCanBeCreatedAgainAfterItWasDestroyed)
{
    Plugin* a = AddPlugin(L"A");
    CreateFrame();
    ShowFrame();
    frame->DestroyWindow();
    log.clear();
    RECT rc = { 40, 40, 640, 440 };
    frame->Create(owner->hwnd, &rc, nullptr, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
    ASSERT_TRUE(frame->IsWindow());
    EXPECT_EQ(Calls(), (CallLog{ L"A:SetSite(frame)", L"A:GetTabInfo", L"A:CreateTabWindow" }));
    ShowFrame();
    EXPECT_EQ(frame->GetActiveTab(), static_cast<ICorvanaTabFrame*>(a));
}

TEST_F(FrameTabs, ResizingLaysOutTheStripAndTheActivePage)
{
    Plugin* a = AddPlugin(L"A");
    CreateFrame();
    ShowFrame();
    const SIZE sizes[] = { { 500, 400 }, { 900, 300 }, { 320, 600 } };
    for (const SIZE& size : sizes)
    {
        SCOPED_TRACE(size.cx);
        frame->MoveWindow(30, 30, size.cx, size.cy);
        RECT client, strip, display, page;
        frame->GetClientRect(&client);
        HWND tab = frame->GetTabCtrl();
        ::GetWindowRect(tab, &strip);
        ::MapWindowPoints(nullptr, frame->m_hWnd, reinterpret_cast<POINT*>(&strip), 2);
        // The strip overhangs the client area by two pixels left, right and below.
        EXPECT_EQ(strip.left, -2);
        EXPECT_EQ(strip.top, 0);
        EXPECT_EQ(strip.right, client.right + 2);
        EXPECT_EQ(strip.bottom, client.bottom + 2);
        ::GetClientRect(tab, &display);
        TabCtrl_AdjustRect(tab, FALSE, &display);
        ::GetWindowRect(a->Window(), &page);
        ::MapWindowPoints(nullptr, frame->m_hWnd, reinterpret_cast<POINT*>(&page), 2);
        EXPECT_EQ(page.left, 0);
        EXPECT_EQ(page.top, display.top);
        EXPECT_EQ(page.right, display.right);
        EXPECT_EQ(page.bottom, client.bottom);
    }
    // Minimising leaves the layout alone.
    RECT before;
    ::GetWindowRect(a->Window(), &before);
    frame->ShowWindow(SW_MINIMIZE);
    testkit::PumpPending();
    RECT after;
    ::GetWindowRect(a->Window(), &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

namespace {

// A 16x16 icon whose colour picture has 32 bits with partly transparent pixels, or 24 bits and
// only the mask.
HICON MadeIcon(bool alpha)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 16;
    bi.bmiHeader.biHeight = 16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = alpha ? 32 : 24;
    void* bits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour || !bits)
        return nullptr;
    BYTE* p = static_cast<BYTE*>(bits);
    const int stride = alpha ? 64 : 48;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            BYTE* px = p + y * stride + x * (alpha ? 4 : 3);
            px[0] = static_cast<BYTE>(x * 16);
            px[1] = static_cast<BYTE>(y * 16);
            px[2] = static_cast<BYTE>(200 - x * 5);
            if (alpha)
                px[3] = static_cast<BYTE>(x < 4 ? 0 : x < 8 ? 128 : 255);
        }
    WORD maskBits[16];
    for (int y = 0; y < 16; ++y)
        maskBits[y] = static_cast<WORD>(y < 3 ? 0xFFFF : 0x0F00);
    HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, maskBits);
    ICONINFO info = { TRUE, 0, 0, mask, colour };
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(mask);
    ::DeleteObject(colour);
    return icon;
}

} // namespace

// Every tab's image, and the shell's own, draws as the icon added to a list the plain way draws:
// icons of the list's size in colour, with and without alpha, an icon of twice the size that the
// list scales, and a monochrome icon.
TEST_F(FrameTabs, EachTabsImageIsItsIconAsAListShowsTheIconAddedToIt)
{
    const BYTE andBits[32] = { 0xFF, 0xFF, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                               0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xFF, 0xFF };
    const BYTE xorBits[32] = { 0x00, 0x00, 0x0A, 0xA0, 0x05, 0x50, 0x0A, 0xA0, 0x05, 0x50, 0x0A, 0xA0, 0x05, 0x50, 0x0A, 0xA0,
                               0x05, 0x50, 0x0A, 0xA0, 0x05, 0x50, 0x0A, 0xA0, 0x05, 0x50, 0x0A, 0xA0, 0x05, 0x50, 0x00, 0x00 };
    const HICON icons[] = { MadeIcon(true), MadeIcon(false), ::LoadIconW(nullptr, IDI_APPLICATION),
                            ::CreateIcon(nullptr, 16, 16, 1, 1, andBits, xorBits) };
    const wchar_t* names[] = { L"alpha", L"mask", L"large", L"monochrome" };
    HIMAGELIST plain = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 5, 1);
    HICON own = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                16, 16, LR_DEFAULTCOLOR));
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(ImageList_AddIcon(plain, own), 0);
    ::DestroyIcon(own);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(icons[i], nullptr) << i;
        AddPlugin(names[i])->icon = icons[i];
        ASSERT_EQ(ImageList_AddIcon(plain, icons[i]), i + 1);
    }
    CreateFrame();
    HIMAGELIST images = frame->GetImageList();
    ASSERT_EQ(ImageList_GetImageCount(images), 5);
    const struct { const char* name; UINT style; COLORREF background; } draws[] = {
        { "normal on white", ILD_NORMAL, RGB(255, 255, 255) },
        { "transparent on a colour", ILD_TRANSPARENT, RGB(40, 120, 200) },
        { "mask", ILD_MASK, RGB(40, 120, 200) },
        { "image only", ILD_IMAGE, RGB(200, 60, 20) },
    };
    for (const auto& d : draws) {
        SCOPED_TRACE(d.name);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const std::vector<DWORD> expected = testkit::ImageListPixels(plain, i, d.style, d.background);
            ASSERT_EQ(expected.size(), 256u);
            EXPECT_EQ(testkit::ImageListPixels(images, i, d.style, d.background), expected);
        }
    }
    ImageList_Destroy(plain);
    for (int i = 0; i < 4; ++i)
        if (i != 2)
            ::DestroyIcon(icons[i]);
}
