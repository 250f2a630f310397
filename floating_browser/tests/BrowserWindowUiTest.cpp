// The floating window's decorations: the blend frame with its pictures, the title bar's placement,
// buttons, tooltips and dragging, and the slider pop-up, over a recording stand-in of the window.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <functional>
#include <string>

#include "BlendWnd.h"
#include "BrowserTitleWnd.h"
#include "DialogAnswerer.h"
#include "FakeBrowserWnd.h"
#include "Helpers.h"
#include "ImportPatch.h"
#include "MessagePump.h"
#include "TempFolder.h"
#include "TrackBarDlg.h"
#include "resource.h"

namespace {

// This is the class id of the PNG encoder built into GDI+. Having it as a constant lets WritePng
// call Save without first enumerating the installed encoders.
const CLSID kPngEncoder = { 0x557cf406, 0x1a04, 0x11d3, { 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e } };

// A picture file of the size, painted pixel by pixel.
bool WritePng(const std::wstring& path, int cx, int cy, const std::function<Gdiplus::Color(int, int)>& pixel)
{
    // The ARGB format keeps the alpha value of each pixel, so the half-transparent frame picture
    // reaches the file with its transparency.
    Gdiplus::Bitmap bmp(cx, cy, PixelFormat32bppARGB);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            bmp.SetPixel(x, y, pixel(x, y));
    // Save reports a missing folder or an unwritable path through its status, so callers assert
    // the result. WritePictures creates the folders first for that reason.
    return bmp.Save(path.c_str(), &kPngEncoder, NULL) == Gdiplus::Ok;
}

// The current directory belongs to the whole process, so the fixture reads it here before changing
// it and puts it back in TearDown.
std::wstring CurrentDirectory()
{
    wchar_t sz[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, sz);
    return sz;
}

// Sets up GDI+, the layered-window functions, a temporary current directory and an owner window
// for the blend frame. The frame itself is not created in SetUp, because each test first decides
// which pictures exist on disk.
class BlendFrameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // GDI+ must run before the first bitmap is made, both for the pictures the tests write and
        // for those the frame loads. The token received here is what TearDown hands to
        // GdiplusShutdown.
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_gdiplus, &input, NULL));
        ASSERT_TRUE(LoadLayeredWindowApi());
        m_savedDirectory = CurrentDirectory();
        // Beside the test program there is no "blend" folder: the current directory is looked in.
        ASSERT_TRUE(SetCurrentDirectoryW(m_folder.Path().c_str()));
        // The owner is exactly 100 x 100, five times the 20 x 20 pictures, so points in the
        // stretched mask can be worked out in whole numbers.
        RECT rc = { 200, 150, 300, 250 };
        ASSERT_TRUE(m_window.CreateWindowAt(rc) != NULL);
    }
    void TearDown() override
    {
        // Some tests expect creation to fail and leave no handle, hence the check before
        // destroying. The frame goes before GDI+ is shut down, since no GDI+ object may be used
        // after that.
        if (m_blend.m_hWnd != NULL && m_blend.IsWindow())
            m_blend.DestroyWindow();
        // Windows will not remove a directory that is some process's current one, so the old
        // directory is restored while m_folder still exists.
        SetCurrentDirectoryW(m_savedDirectory.c_str());
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }
    // Writes the chosen pictures below the temporary folder. An ASSERT inside this helper leaves
    // the helper and not the calling test, though the failure is still recorded.
    void WritePictures(bool fFrame, bool fMask)
    {
        // The results are not checked because the folders may already exist from an earlier call
        // in the same test, which makes CreateDirectoryW fail harmlessly.
        CreateDirectoryW((m_folder / L"blend").c_str(), NULL);
        CreateDirectoryW((m_folder / L"blend\\default").c_str(), NULL);
        if (fFrame) {
            ASSERT_TRUE(WritePng(m_folder / L"blend\\default\\blend.png", 20, 20,
                                 [](int, int) { return Gdiplus::Color(128, 200, 0, 0); }));
        }
        // White all round, black in the middle: the lower-left white is what is cut away.
        if (fMask) {
            ASSERT_TRUE(WritePng(m_folder / L"blend\\default\\mask.png", 20, 20, [](int x, int y) {
                // The black square covers pixels 5 to 14 in both directions. With the upper bound
                // excluded, its edges scale cleanly: 5 * 5 = 25 and 15 * 5 = 75.
                const bool inner = x >= 5 && x < 15 && y >= 5 && y < 15;
                return inner ? Gdiplus::Color(255, 0, 0, 0) : Gdiplus::Color(255, 255, 255, 255);
            }));
        }
    }
    HWND CreateFrame()
    {
        RECT rc = CWindow::rcDefault;
        return m_blend.Create(m_window.Window(), rc, NULL, WS_POPUP, WS_EX_TOOLWINDOW);
    }

    ULONG_PTR m_gdiplus = 0;
    std::wstring m_savedDirectory;
    testkit::TempFolder m_folder;
    FakeBrowserWnd m_window;
    CBlendWnd m_blend;
};

TEST_F(BlendFrameTest, WithoutBothPicturesTheFrameIsNotCreated)
{
    struct { bool frame; bool mask; } cases[] = { { false, false }, { true, false }, { false, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " mask " << c.mask);
        // Pictures left from the previous case would make a missing one look present, so the whole
        // folder is removed before the next combination is written.
        testkit::TempFolder::RemoveTree(m_folder / L"blend");
        WritePictures(c.frame, c.mask);
        EXPECT_EQ(NULL, CreateFrame());
        // Besides the returned handle, the object must hold no window. That also lets the next
        // case call Create on the same m_blend.
        EXPECT_EQ(NULL, m_blend.m_hWnd);
    }
    // A file that is no picture counts as missing.
    WritePictures(true, false);
    // The loop's last case left a mask.png and the call above added blend.png, so both names exist
    // here and it is the mask's content alone that makes creation fail.
    ASSERT_TRUE(m_folder.WriteFile(L"blend\\default\\mask.png", "not a picture"));
    EXPECT_EQ(NULL, CreateFrame());
}

TEST_F(BlendFrameTest, ShownFrameGivesItsOwnerTheMaskOutlineAndHidingTakesItBack)
{
    WritePictures(true, true);
    ASSERT_TRUE(CreateFrame() != NULL);
    // CreateFrame passes just WS_EX_TOOLWINDOW, so both style bits checked here are added by the
    // frame's own code. WS_EX_TRANSPARENT together with WS_EX_LAYERED lets mouse input reach the
    // windows beneath.
    EXPECT_TRUE(m_blend.GetExStyle() & WS_EX_LAYERED);
    EXPECT_TRUE(m_blend.GetExStyle() & WS_EX_TRANSPARENT);
    // Creation puts the frame onto its owner.
    RECT rcFrame, rcOwner;
    m_blend.GetWindowRect(&rcFrame);
    GetWindowRect(m_window.Window(), &rcOwner);
    EXPECT_TRUE(EqualRect(&rcFrame, &rcOwner));

    m_blend.ShowWindow(SW_SHOWNOACTIVATE);
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
    // The copy belongs to the test, which deletes it afterwards.
    HRGN hRgn = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn returns ERROR for a window that has no region, so this proves that showing the
    // frame set one on the owner. Its coordinates count from the owner's top-left corner, not the
    // screen's.
    ASSERT_NE(ERROR, GetWindowRgn(m_window.Window(), hRgn));
    // The 20 x 20 mask stretched to 100 x 100: its black middle 5..15 becomes 25..75.
    struct { int x, y; bool in; } points[] = {
        { 50, 50, true }, { 26, 26, true }, { 74, 74, true }, { 10, 10, false }, { 90, 50, false }, { 0, 99, false },
    };
    // The points 26 and 74 lie just inside the scaled edges 25 and 75, so a mask applied without
    // stretching fails here. The point (0, 99) is the lower-left corner pixel, which is white in
    // the mask.
    for (const auto& p : points)
        EXPECT_EQ(p.in, PtInRegion(hRgn, p.x, p.y) != FALSE) << p.x << "," << p.y;
    DeleteObject(hRgn);

    m_blend.ShowWindow(SW_HIDE);
    hRgn = CreateRectRgn(0, 0, 0, 0);
    // Here ERROR is the wanted answer: the owner has no region any more and is a plain rectangle
    // again.
    EXPECT_EQ(ERROR, GetWindowRgn(m_window.Window(), hRgn));
    DeleteObject(hRgn);
}

TEST_F(BlendFrameTest, FrameFollowsItsOwnerAndStaysDirectlyAboveIt)
{
    WritePictures(true, true);
    ASSERT_TRUE(CreateFrame() != NULL);
    m_blend.ShowWindow(SW_SHOWNOACTIVATE);
    SetWindowPos(m_window.Window(), NULL, 50, 60, 160, 120, SWP_NOZORDER | SWP_NOACTIVATE);
    // Without a batch and without a WINDOWPOS the frame takes the owner's present rectangle and
    // moves at once, so there is no batch handle to return.
    EXPECT_EQ(NULL, m_blend.FollowOwner(NULL, NULL, 0));
    RECT rcFrame;
    m_blend.GetWindowRect(&rcFrame);
    EXPECT_EQ(50, rcFrame.left);
    EXPECT_EQ(60, rcFrame.top);
    EXPECT_EQ(160, rcFrame.right - rcFrame.left);
    EXPECT_EQ(120, rcFrame.bottom - rcFrame.top);
    // GW_HWNDNEXT names the window directly below in the z-order, so equality means that nothing
    // lies between the frame and its owner.
    EXPECT_EQ(m_window.Window(), GetWindow(m_blend, GW_HWNDNEXT));

    // Into a batch, with the rectangle the owner is about to get.
    WINDOWPOS pos = {};
    pos.x = 70;
    pos.y = 80;
    pos.cx = 160;
    pos.cy = 120;
    HDWP hdwp = BeginDeferWindowPos(2);
    // The returned handle has to replace the old one, because deferring a window may reallocate
    // the batch. A NULL would mean that the batch failed and must not be ended.
    hdwp = m_blend.FollowOwner(hdwp, &pos, SWP_NOZORDER);
    ASSERT_TRUE(hdwp != NULL);
    // Deferred moves take effect here. The owner itself still stands at 50, 60, so finding the
    // frame at 70, 80 shows that the position came from the WINDOWPOS and not from the owner.
    EndDeferWindowPos(hdwp);
    m_blend.GetWindowRect(&rcFrame);
    EXPECT_EQ(70, rcFrame.left);
    EXPECT_EQ(80, rcFrame.top);
}

// ---- the title bar

class TitleBarTest : public testing::Test
{
protected:
    TitleBarTest() : m_title(&m_window) {}
    void SetUp() override
    {
        ASSERT_TRUE(LoadLayeredWindowApi());
        RECT rc = { 300, 300, 700, 600 };
        ASSERT_TRUE(m_window.CreateWindowAt(rc) != NULL);
    }
    void TearDown() override
    {
        if (m_title.m_hWnd != NULL && m_title.IsWindow())
            m_title.DestroyWindow();
    }
    HWND CreateBar()
    {
        RECT rc = CWindow::rcDefault;
        return m_title.Create(m_window.Window(), rc, L"Page title", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    }
    // Returns the state byte of a tool bar button. TB_GETSTATE answers -1 for an unknown command,
    // which the cast turns into 0xFF, a value that equals none of the exact states the tests
    // compare with.
    BYTE State(UINT command, HWND bar = NULL)
    {
        return (BYTE)SendMessageW(bar != NULL ? bar : m_title.GetToolBar(), TB_GETSTATE, command, 0);
    }
    // The rectangle is in screen coordinates, like the window positions passed to Reposition, so
    // the two can be compared directly.
    RECT BarRect()
    {
        RECT rc;
        m_title.GetWindowRect(&rc);
        return rc;
    }

    FakeBrowserWnd m_window;
    CBrowserTitleWnd m_title;
};

namespace {

// The texts the program draws with plain GDI text, through its own import of DrawTextW.
std::vector<std::wstring> g_gdiTexts;
typedef int(WINAPI* DrawTextFn)(HDC, LPCWSTR, int, LPRECT, UINT);
// Must be set before the patched program draws any text, because the recording function calls
// through it without a check.
DrawTextFn g_realDrawText = nullptr;
// Notes the text and then forwards the call, so drawing and the returned height stay as they were.
// A negative count means a terminated string; otherwise exactly count characters are copied, as
// the text need not end there.
int WINAPI RecordingDrawText(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format)
{
    if (text != nullptr)
        g_gdiTexts.push_back(count < 0 ? std::wstring(text) : std::wstring(text, (size_t)count));
    return g_realDrawText(hdc, text, count, rc, format);
}

} // namespace

// The composition query chooses the bar's look: composed, a blur-behind bar without the layered
// style whose title is never plain GDI text (transparent there) wherever the theme can draw it;
// otherwise a layered bar with GDI text.
TEST_F(TitleBarTest, TheCompositionQueryChoosesTheLookAndTheTitlesDrawing)
{
    // The patch covers the imports of the test program's own module. Text that system libraries
    // draw through their own imports is not recorded, which is what separates a GDI title from one
    // drawn by the theme.
    testkit::ImportPatch patch(GetModuleHandleW(nullptr), "DrawTextW", reinterpret_cast<void*>(&RecordingDrawText));
    g_realDrawText = reinterpret_cast<DrawTextFn>(patch.Previous());
    ASSERT_TRUE(g_realDrawText != nullptr);
    HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    // DrawThemeTextEx is missing from older versions of uxtheme.dll, so its presence is looked up
    // at run time and decides what the composed case may expect.
    const bool themeTextEx = uxtheme != NULL && GetProcAddress(uxtheme, "DrawThemeTextEx") != NULL;
    typedef HANDLE(WINAPI * OpenThemeFn)(HWND, LPCWSTR);
    typedef HRESULT(WINAPI * CloseThemeFn)(HANDLE);
    OpenThemeFn openTheme = uxtheme != NULL ? reinterpret_cast<OpenThemeFn>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "OpenThemeData"))) : nullptr;
    CloseThemeFn closeTheme = uxtheme != NULL ? reinterpret_cast<CloseThemeFn>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "CloseThemeData"))) : nullptr;
    for (bool composed : { false, true }) {
        SCOPED_TRACE(composed ? "composed" : "not composed");
        FakeBrowserWnd window;
        RECT rc = { 300, 300, 700, 600 };
        ASSERT_TRUE(window.CreateWindowAt(rc) != NULL);
        CBrowserTitleWnd title(&window);
        int asked = 0;
        // The query has to be in place before Create, because the bar asks it during creation. The
        // counter then proves that it was asked exactly once.
        title.SetCompositionQuery([&] {
            ++asked;
            return composed;
        });
        RECT rcBar = { 300, 260, 700, 300 };
        ASSERT_TRUE(title.Create(window.Window(), rcBar, L"Composed title", WS_POPUP, WS_EX_TOOLWINDOW) != NULL);
        EXPECT_EQ(1, asked);
        EXPECT_EQ(composed ? TRUE : FALSE, title.IsComposited());
        EXPECT_EQ(!composed, (title.GetExStyle() & WS_EX_LAYERED) != 0);
        // A hidden window gets no paint message, so the bar must be shown before the redraw below
        // can record anything.
        title.ShowWindow(SW_SHOWNA);
        // Showing the bar may already have painted it. Clearing the list leaves just the texts of
        // the one redraw that follows.
        g_gdiTexts.clear();
        // RDW_UPDATENOW paints before the call returns, so the recorded texts can be searched on
        // the next line without pumping messages.
        title.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        const bool gdiTitle = std::find(g_gdiTexts.begin(), g_gdiTexts.end(), L"Composed title") != g_gdiTexts.end();
        // Opening the same theme class for the bar tells whether the theme could have drawn the
        // title. With composition on but no theme available, neither outcome is asserted.
        HANDLE theme = openTheme != nullptr ? openTheme(title, L"WINDOW") : NULL;
        const bool themeDraws = themeTextEx && theme != NULL;
        if (theme != NULL && closeTheme != nullptr)
            closeTheme(theme);
        if (!composed) {
            EXPECT_TRUE(gdiTitle);
        } else if (themeDraws) {
            EXPECT_FALSE(gdiTitle);
        }
        // The bar is destroyed inside the loop, while the window it points to and the counter its
        // query refers to are still alive.
        title.DestroyWindow();
    }
    if (uxtheme != NULL)
        FreeLibrary(uxtheme);
}

TEST_F(TitleBarTest, TooltipsComeFromTheStringTable)
{
    ASSERT_TRUE(CreateBar() != NULL);
    struct { UINT command; const wchar_t* text; } cases[] = {
        { 32801, L"This page in view browser" }, { 2282, L"Backward" }, { 2283, L"Forward" }, { 32827, L"Reload" },
        { 32825, L"Home" }, { 32833, L"Snap shot" }, { 32831, L"Drag move" }, { 32832, L"Trimming" },
        { 32811, L"Zoom up" }, { 32810, L"Zoom down" }, { 32840, L"Transparent Mode" }, { 32802, L"Top most" },
        { 32789, L"Close" }, { 40960, L"Show menu" }, { 40961, L"Small menu" }, { 36864, L"Change zoom" },
        { 36865, L"Change opacity" },
    };
    for (const auto& c : cases) {
        // The request is built by hand and sent to the bar just as a tooltip control would send
        // it, so no pointer has to hover over a button.
        NMTTDISPINFOW di = {};
        di.hdr.hwndFrom = m_title.GetToolBar();
        di.hdr.idFrom = c.command;
        di.hdr.code = TTN_GETDISPINFOW;
        m_title.SendMessage(WM_NOTIFY, 0, (LPARAM)&di);
        // The bar must answer with a string id in place of a text pointer. The id is then loaded
        // from the module in di.hinst, the way the tooltip control does it.
        ASSERT_TRUE(IS_INTRESOURCE(di.lpszText)) << c.command;
        wchar_t text[256] = L"";
        LoadStringW(di.hinst, (UINT)(UINT_PTR)di.lpszText, text, 256);
        EXPECT_STREQ(c.text, text) << c.command;
    }
    // A command without a tooltip is left alone.
    NMTTDISPINFOW di = {};
    di.hdr.idFrom = 12345;
    di.hdr.code = TTN_GETDISPINFOW;
    m_title.SendMessage(WM_NOTIFY, 0, (LPARAM)&di);
    // The structure was zeroed, so a pointer that is still null shows that the handler wrote
    // nothing for the unknown command.
    EXPECT_EQ(nullptr, di.lpszText);
}

TEST_F(TitleBarTest, RepositionFollowsTheRoomAroundTheWindow)
{
    ASSERT_TRUE(CreateBar() != NULL);
    RECT work = { 0, 40, 1600, 1000 };   // a task bar along the top
    RECT monitor = { 0, 0, 1600, 1000 };
    // Replaces the real monitor lookup with fixed rectangles, so the expected positions do not
    // depend on the screen or task bar of the machine running the test.
    m_title.SetMonitorSource([&](const RECT&, RECT* pWork, RECT* pMonitor) {
        *pWork = work;
        *pMonitor = monitor;
    });
    // The bar's height in normal mode, as it places itself over a window with room above.
    WINDOWPOS pos = { NULL, NULL, 300, 500, 400, 300, 0 };
    m_title.Reposition(NULL, &pos, 0);
    // The bar's size depends on system metrics and fonts, so it is measured once and the expected
    // positions below are expressed through h and w.
    const RECT first = BarRect();
    const int h = first.bottom - first.top;
    const int w = first.right - first.left;
    ASSERT_GT(h, 0);
    ASSERT_GE(w, 400);

    // In each case the bar's right edge meets the window's at 700. With top h - 1 the bar would
    // begin at -1, off the monitor, so it goes below at 400. With top h + 1 it begins at 1, which
    // is accepted because the limit is the monitor's top and not the work area's top at 40.
    struct Case {
        const char* name;
        RECT anchor;
        int x, y;
        BOOL bottom, right;
    } cases[] = {
        { "room above: over the window", { 300, 500, 700, 800 }, 700 - w, 500 - h, TRUE, TRUE },
        { "near the top: below the window", { 300, h - 1, 700, 400 }, 700 - w, 400, FALSE, TRUE },
        { "under the task bar but not the screen's top: above", { 300, h + 1, 700, 400 }, 700 - w, 1, TRUE, TRUE },
        { "as tall as the work area: over its own top edge", { 300, 40, 700, 1000 }, 700 - w, 40, TRUE, TRUE },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WINDOWPOS stores a width and a height while the table stores edges, hence the
        // subtractions.
        WINDOWPOS p = { NULL, NULL, c.anchor.left, c.anchor.top, c.anchor.right - c.anchor.left,
                        c.anchor.bottom - c.anchor.top, 0 };
        m_title.Reposition(NULL, &p, 0);
        const RECT rc = BarRect();
        EXPECT_EQ(c.x, rc.left);
        EXPECT_EQ(c.y, rc.top);
        EXPECT_EQ(c.bottom, m_title.IsToolBarAtBottom());
        EXPECT_EQ(c.right, m_title.IsToolBarRightAligned());
    }
    // A bar wider than its narrow window at the left edge is left-aligned with the window.
    WINDOWPOS narrow = { NULL, NULL, 10, 500, 60, 200, 0 };
    // The window spans 10 to 70. With right edges aligned the bar would begin at 70 minus its
    // width, left of the window, so the left edges are aligned instead.
    m_title.Reposition(NULL, &narrow, 0);
    RECT rc = BarRect();
    EXPECT_GT(rc.right - rc.left, 60);
    EXPECT_EQ(10, rc.left);
    EXPECT_FALSE(m_title.IsToolBarRightAligned());
    // With the tool bar at the bar's top, the tool bar sits at the bar's top.
    WINDOWPOS top = { NULL, NULL, 300, 0, 400, 300, 0 };
    // A window at the screen's top leaves no room above, so the bar hangs below it and its tool
    // bar moves to the edge that touches the window.
    m_title.Reposition(NULL, &top, 0);
    RECT rcBar;
    GetWindowRect(m_title.GetToolBar(), &rcBar);
    EXPECT_EQ(BarRect().top, rcBar.top);
}

TEST_F(TitleBarTest, ButtonsFollowTheWindowsOptionsAndPermissions)
{
    // The indeterminate state lacks TBSTATE_ENABLED, so such a button is visible but cannot be
    // pressed. States are compared as whole bytes, so an extra bit fails the case as well.
    const BYTE hidden = TBSTATE_HIDDEN, on = TBSTATE_ENABLED, checked = TBSTATE_ENABLED | TBSTATE_CHECKED,
               indeterminate = TBSTATE_INDETERMINATE;
    struct Case {
        const char* name;
        std::function<void(FakeBrowserWnd&)> setup;
        UINT command;
        BYTE state;
    } cases[] = {
        { "back hidden while links open elsewhere", [](FakeBrowserWnd&) {}, 2282, hidden },
        { "back enabled when it can", [](FakeBrowserWnd& w) { w.options[BWOPT_INTERNALOPEN] = 1; w.canGoBack = TRUE; },
          2282, on },
        { "forward indeterminate when it cannot", [](FakeBrowserWnd& w) { w.options[BWOPT_INTERNALOPEN] = 1; }, 2283,
          indeterminate },
        { "back hidden without the address permission",
          [](FakeBrowserWnd& w) { w.options[BWOPT_INTERNALOPEN] = 1; w.flags[BWPROPF_URL] = 0; w.canGoBack = TRUE; },
          2282, hidden },
        { "hand checked in hand mode", [](FakeBrowserWnd& w) { w.options[BWOPT_HANDMODE] = 1; }, 32831, checked },
        { "hand indeterminate on a page that cannot be clipped", [](FakeBrowserWnd& w) { w.clipCapable = FALSE; },
          32831, indeterminate },
        { "hand hidden without the scroll permission", [](FakeBrowserWnd& w) { w.flags[BWPROPF_SCROLLPOS] = 0; },
          32831, hidden },
        { "hand stays without the size permission", [](FakeBrowserWnd& w) { w.flags[BWPROPF_SIZE] = 0; }, 32831, on },
        { "cut hidden without the size permission", [](FakeBrowserWnd& w) { w.flags[BWPROPF_SIZE] = 0; }, 32832,
          hidden },
        { "cut checked in cut mode", [](FakeBrowserWnd& w) { w.options[BWOPT_TRIMMODE] = 1; }, 32832, checked },
        { "zoom up hidden without the size permission", [](FakeBrowserWnd& w) { w.flags[BWPROPF_SIZE] = 0; }, 32811,
          hidden },
        { "zoom down hidden without the zoom permission", [](FakeBrowserWnd& w) { w.flags[BWPROPF_ZOOM] = 0; },
          32810, hidden },
        { "change zoom hidden without the size permission", [](FakeBrowserWnd& w) { w.flags[BWPROPF_SIZE] = 0; },
          36864, hidden },
        { "separator stays with the hand button", [](FakeBrowserWnd& w) { w.flags[BWPROPF_ZOOM] = 0; }, 1, 0 },
        { "separator hidden with nothing to separate",
          [](FakeBrowserWnd& w) { w.flags[BWPROPF_ZOOM] = 0; w.flags[BWPROPF_SCROLLPOS] = 0; }, 1, hidden },
        { "transparent mode hidden at full opacity", [](FakeBrowserWnd&) {}, 32840, hidden },
        { "transparent mode checked while click-through",
          [](FakeBrowserWnd& w) { w.alpha = 200; w.through = TRUE; }, 32840, checked },
        { "transparent mode offered below full opacity", [](FakeBrowserWnd& w) { w.alpha = 200; }, 32840, on },
        { "top most checked", [](FakeBrowserWnd& w) { w.options[BWOPT_WNDTOPMOST] = 1; }, 32802, checked },
        { "all permissions off hide the zoom", [](FakeBrowserWnd& w) { w.flags[BWPROPF_ALL] = 0; }, 36864, hidden },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrowserWnd window;
        RECT rc = { 300, 300, 700, 600 };
        ASSERT_TRUE(window.CreateWindowAt(rc) != NULL);
        // The setup runs before the bar is created. UpdateButtons is not called here, so the
        // states checked are those that creation itself sets.
        c.setup(window);
        CBrowserTitleWnd title(&window);
        RECT rcBar = CWindow::rcDefault;
        ASSERT_TRUE(title.Create(window.Window(), rcBar, L"t", WS_POPUP, WS_EX_TOOLWINDOW) != NULL);
        EXPECT_EQ(c.state, (BYTE)SendMessageW(title.GetToolBar(), TB_GETSTATE, c.command, 0));
        title.DestroyWindow();
    }
}

TEST_F(TitleBarTest, ButtonsChangeWhenTheWindowChangesAndSmallModeFollowsClickThrough)
{
    ASSERT_TRUE(CreateBar() != NULL);
    EXPECT_EQ(TBSTATE_HIDDEN, State(32840));
    EXPECT_FALSE(m_title.IsSmallMode());
    m_window.alpha = 150;
    m_window.options[BWOPT_WNDTOPMOST] = 1;
    // Changing the window's fields does not reach the buttons by itself; this call makes the bar
    // read them again.
    m_title.UpdateButtons();
    EXPECT_EQ(TBSTATE_ENABLED, State(32840));
    EXPECT_EQ(TBSTATE_ENABLED | TBSTATE_CHECKED, State(32802));

    m_window.through = TRUE;
    // The bar compares its mode with the window's click-through state when told to, so the call
    // must follow the change of the field.
    m_title.SyncSmallMode();
    EXPECT_TRUE(m_title.IsSmallMode());
    EXPECT_FALSE(IsWindowVisible(m_title.GetToolBar()) && (GetWindowLongW(m_title.GetToolBar(), GWL_STYLE) & WS_VISIBLE));
    // The style bit is read because IsWindowVisible would also require the parent bar to be
    // visible, which this test does not arrange.
    EXPECT_TRUE(GetWindowLongW(m_title.GetSmallToolBar(), GWL_STYLE) & WS_VISIBLE);
    // "Show menu" leaves small mode; the way back is offered while the window is click-through.
    m_title.SendMessage(WM_COMMAND, ID_TITLE_SHOWMENU, 0);
    EXPECT_FALSE(m_title.IsSmallMode());
    EXPECT_EQ(TBSTATE_ENABLED, State(ID_TITLE_SMALLMENU));
    m_title.SendMessage(WM_COMMAND, ID_TITLE_SMALLMENU, 0);
    EXPECT_TRUE(m_title.IsSmallMode());
    m_window.through = FALSE;
    m_title.SyncSmallMode();
    EXPECT_FALSE(m_title.IsSmallMode());
    // With click-through off there is no small mode to return to, so the button that offers it is
    // hidden again.
    EXPECT_TRUE(State(ID_TITLE_SMALLMENU) & TBSTATE_HIDDEN);
}

TEST_F(TitleBarTest, OtherCommandsAndTheDoubleClickGoToTheWindow)
{
    ASSERT_TRUE(CreateBar() != NULL);
    m_title.SendMessage(WM_COMMAND, 32827, 0);
    m_title.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(3, 3));
    ASSERT_EQ(2u, m_window.commands.size());
    EXPECT_EQ(32827u, m_window.commands[0]);
    // The double-click arrives as command 32801, the same one its tool bar button sends.
    EXPECT_EQ(32801u, m_window.commands[1]);
}

TEST_F(TitleBarTest, DraggingMovesTheWindowOnceThePointerWentFarEnough)
{
    ASSERT_TRUE(CreateBar() != NULL);
    // The system's drag distances are user settings, so they are read here and the pointer
    // positions are computed from them.
    const int dragX = GetSystemMetrics(SM_CXDRAG);
    const int dragY = GetSystemMetrics(SM_CYDRAG);
    RECT before;
    GetWindowRect(m_window.Window(), &before);
    // Less than the drag distance: nothing moves.
    m_title.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
    // One pixel short in both directions. With a drag distance of 4 the pointer goes from 10, 5 to
    // 13, 8 and the press stays a possible click.
    m_title.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10 + dragX - 1, 5 + dragY - 1));
    RECT rc;
    GetWindowRect(m_window.Window(), &rc);
    EXPECT_TRUE(EqualRect(&before, &rc));
    EXPECT_TRUE(m_window.sysCommands.empty());
    // Far enough: the window moves by the offset and the system's move loop is asked to go on.
    m_title.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10 + dragX + 3, 5));
    GetWindowRect(m_window.Window(), &rc);
    // The window moves by the whole way since the press, not just by the part beyond the
    // threshold. With a distance of 4 that is 7 pixels, from 300 to 307.
    EXPECT_EQ(before.left + dragX + 3, rc.left);
    EXPECT_EQ(before.top, rc.top);
    EXPECT_EQ(before.right - before.left, rc.right - rc.left);
    ASSERT_EQ(1u, m_window.sysCommands.size());
    // SC_MOVE with HTCAPTION starts the system's move loop as if the window were held by its
    // caption, so the system carries on the drag from there.
    EXPECT_EQ((WPARAM)(SC_MOVE | HTCAPTION), m_window.sysCommands[0]);
    // The drag ended: more movement does nothing until the next press.
    m_title.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 5));
    EXPECT_EQ(1u, m_window.sysCommands.size());

    // In small mode any movement drags.
    m_window.through = TRUE;
    m_title.SyncSmallMode();
    GetWindowRect(m_window.Window(), &before);
    m_title.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    m_title.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 4));
    GetWindowRect(m_window.Window(), &rc);
    // A single pixel is enough here, well below the distance that was needed in normal mode.
    EXPECT_EQ(before.left + 1, rc.left);
    EXPECT_EQ(2u, m_window.sysCommands.size());
    // A release ends a pending drag.
    m_title.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    m_title.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    m_title.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 4));
    EXPECT_EQ(2u, m_window.sysCommands.size());
}

// ---- the slider pop-up, opened from the bar

// Moves the open slider pop-up's trackbar as the user would, and reads its label; then closes it.
struct SliderDriver
{
    std::vector<int> moves;
    std::vector<std::wstring> labels;
    int openedAt = -1;
    RECT popup = {};
    int operator()(HWND box)
    {
        const HWND track = GetDlgItem(box, IDC_TRACKBAR_TRACK);
        // A dialog without the trackbar is some other box, so it is left without a button to
        // press.
        if (track == NULL)
            return 0;
        openedAt = (int)SendMessageW(track, TBM_GETPOS, 0, 0);
        GetWindowRect(box, &popup);
        for (int pos : moves) {
            SendMessageW(track, TBM_SETPOS, TRUE, pos);
            // TBM_SETPOS moves the thumb without telling the parent, so the scroll message a real
            // drag would cause is sent by hand. It is handled before SendMessageW returns, so the
            // label read next is already the new one.
            SendMessageW(box, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, pos), (LPARAM)track);
            wchar_t text[256] = L"";
            GetDlgItemTextW(box, IDC_TRACKBAR_LABEL, text, 256);
            labels.push_back(text);
        }
        return IDC_TRACKBAR_CLOSE;
    }
};

TEST_F(TitleBarTest, OpacitySliderAppliesEachPositionAndPutsTheShownOpacityBack)
{
    m_window.alpha = 200;
    m_window.nowAlpha = 90;   // faded under the pointer when the slider opens
    ASSERT_TRUE(CreateBar() != NULL);
    SliderDriver driver;
    driver.moves = { 128, 254 };
    {
        // The answerer has to exist before the command is sent, since the command opens a modal
        // pop-up and does not return until that is closed.
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) { return driver(box); });
        m_window.ClearLog();
        m_title.SendMessage(WM_COMMAND, ID_TITLE_OPACITYSLIDER, 0);
    }
    // The slider starts from the stored opacity 200 and not from the 90 on show at that moment.
    EXPECT_EQ(200, driver.openedAt);
    ASSERT_EQ(2u, driver.labels.size());
    // The percentage is cut off, not rounded: 128 of 255 is 50.2 and gives 50, while 254 of 255 is
    // 99.6 and gives 99. So 100% is left to full opacity.
    EXPECT_EQ(L"Opacity 50%", driver.labels[0]);
    EXPECT_EQ(L"Opacity 99%", driver.labels[1]);
    const std::vector<std::wstring> expected = {
        L"SetLayeredWindowAlpha 200 temp cancel 0",   // the stored opacity shown while open
        L"SetLayeredWindowAlpha 128 cancel 0",
        L"SetLayeredWindowAlpha 254 cancel 0",
        L"SetLayeredWindowAlpha 90 temp cancel 0",    // what was shown before comes back
    };
    EXPECT_EQ(expected, m_window.log);
    // The pop-up hangs under its button, its top-right corner at the button's bottom-right.
    const LRESULT index = SendMessageW(m_title.GetToolBar(), TB_COMMANDTOINDEX, ID_TITLE_OPACITYSLIDER, 0);
    RECT button;
    // TB_GETITEMRECT takes a button's index and not its command, hence the lookup before it. The
    // rectangle is relative to the tool bar and is mapped to the screen as two points.
    SendMessageW(m_title.GetToolBar(), TB_GETITEMRECT, index, (LPARAM)&button);
    MapWindowPoints(m_title.GetToolBar(), NULL, (POINT*)&button, 2);
    EXPECT_EQ(button.right, driver.popup.right);
    EXPECT_EQ(button.bottom, driver.popup.top);
}

// The cases share one bar and run in order, so a position remembered from one pop-up would show up
// in the next. The second case moves to 120 just after the first ended at 120 and must still
// notify. In the third, moving to the opening 150 updates the label but sends no zoom.
TEST_F(TitleBarTest, EachSliderNotifiesFromItsOwnOpeningPosition)
{
    ASSERT_TRUE(CreateBar() != NULL);
    struct Case {
        const char* name;
        UINT command;
        short zoom;
        HRESULT zoomResult;
        BYTE alpha;
        std::vector<int> moves;
        std::vector<std::wstring> notified;
        std::vector<std::wstring> labels;
        int openedAt;
    } cases[] = {
        { "zoom to 120", ID_TITLE_ZOOMSLIDER, 100, S_OK, 255, { 120 }, { L"put_Zoom 120" }, { L"Zoom 120%" }, 100 },
        // Another pop-up's last position is no reason to stay silent.
        { "opacity straight to 120 after the zoom", ID_TITLE_OPACITYSLIDER, 100, S_OK, 200, { 120 },
          { L"SetLayeredWindowAlpha 120 cancel 0" }, { L"Opacity 47%" }, 200 },
        { "back to where it opened is no change", ID_TITLE_ZOOMSLIDER, 150, S_OK, 255, { 150, 160 },
          { L"put_Zoom 160" }, { L"Zoom 150%", L"Zoom 160%" }, 150 },
        { "unreadable zoom opens at 100", ID_TITLE_ZOOMSLIDER, 30, E_FAIL, 255, { 100 }, {}, { L"Zoom 100%" }, 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.zoom = c.zoom;
        m_window.zoomResult = c.zoomResult;
        m_window.alpha = c.alpha;
        SliderDriver driver;
        driver.moves = c.moves;
        {
            testkit::DialogAnswerer answerer(
                [&](HWND box, const testkit::DialogAnswerer::Box&) { return driver(box); });
            m_window.ClearLog();
            m_title.SendMessage(WM_COMMAND, c.command, 0);
        }
        EXPECT_EQ(c.openedAt, driver.openedAt);
        EXPECT_EQ(c.labels, driver.labels);
        std::vector<std::wstring> notified;
        for (const auto& e : m_window.log) {
            // Entries marked temp come from showing and restoring the opacity around the pop-up.
            // They are dropped so that just the changes made by the slider are compared.
            if (e.find(L"temp") == std::wstring::npos)
                notified.push_back(e);
        }
        EXPECT_EQ(c.notified, notified);
    }
}

TEST(TrackBarDialogTest, ReceiverMayRewriteTheLabelAndTheRecordIsBounded)
{
    // An owner that writes a label filling the whole record.
    struct Owner : CWindowImpl<Owner, CWindow, CNullTraits>
    {
        BEGIN_MSG_MAP(Owner)
            MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        END_MSG_MAP()
        LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
        {
            NMTRACKBARDLG* p = reinterpret_cast<NMTRACKBARDLG*>(lParam);
            if (p->hdr.code != TBDN_POSCHANGED)
                return 0;
            seen.push_back(p->nPos);
            command = p->nCommand;
            // A letter goes into every element, the last included, so no terminator is left. The
            // dialog has to end the text itself before showing it.
            for (size_t i = 0; i < _countof(p->szLabel); ++i)
                p->szLabel[i] = L'a' + (wchar_t)(i % 26);
            return 0;
        }
        std::vector<int> seen;
        UINT command = 0;
    } owner;
    RECT rc = { 0, 0, 10, 10 };
    ASSERT_TRUE(owner.Create(NULL, rc, L"owner", WS_POPUP) != NULL);
    TRACKBARDLGINFO info = {};
    info.hwndOwner = owner;
    info.nCommand = 777;
    info.nRangeMax = 50;
    info.nPos = 5;
    info.nLineSize = 1;
    info.nPageSize = 5;
    wcscpy(info.szLabel, L"start");
    info.xAnchor = 400;
    info.yAnchor = 300;
    std::wstring label;
    SliderDriver driver;
    driver.moves = { 30 };
    {
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) { return driver(box); });
        CTrackBarDlg dlg;
        // DoModal returns after the driver has moved the slider and closed the pop-up, so the
        // owner's records are complete from here on.
        EXPECT_EQ(1, dlg.DoModal(owner, &info));
    }
    // The opening position 5 was not reported; the single notification belongs to the move to 30.
    EXPECT_EQ(std::vector<int>{ 30 }, owner.seen);
    EXPECT_EQ(777u, owner.command);
    ASSERT_EQ(1u, driver.labels.size());
    // The driver's buffer has room for 255 characters and a terminator, so the limit of 254 comes
    // from the dialog and not from reading the label.
    EXPECT_EQ(254u, driver.labels[0].size());
    EXPECT_EQ(400, driver.popup.right);
    EXPECT_EQ(300, driver.popup.top);
    // The window's messages go to the local owner object, so the window must be destroyed before
    // that object goes out of scope.
    owner.DestroyWindow();
}

} // namespace
