// A hosted fake control paints its page's pattern from the page's scroll position, so a pixel
// captured from it decodes to the page point it shows, before and after a clamped scroll.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlwin.h>

#include <mshtml.h>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_decoded_pixel_tests {

using testkit::CFakeHtmlDocument;

namespace {

// Checks that pixels drawn by a hosted control can be turned back into page coordinates. The first
// part takes the pattern functions alone: PagePixel makes a colour and PagePointOf reads it back
// as the corner of a 50-unit cell. The second part hosts a control over a registered fixture,
// waits for DocumentComplete, draws it into a memory bitmap through Capture and decodes chosen
// pixels, once at the fixture's scroll position and once after scrollBy.
const wchar_t kPage[] = L"http://pixels.test/page.html";

// Owns its memory DC and bitmap and frees both in the destructor, so a copy would free them twice.
// The draw result is kept in hr for the caller to check.
struct Capture
{
    Capture(IUnknown* control, int cx, int cy)
    {
        HDC screen = ::GetDC(NULL);
        dc = ::CreateCompatibleDC(screen);
        // The bitmap is made from the screen DC because a new memory DC holds a one-pixel
        // monochrome bitmap, and a bitmap compatible with that would lose the colours.
        bmp = ::CreateCompatibleBitmap(screen, cx, cy);
        ::ReleaseDC(NULL, screen);
        old = ::SelectObject(dc, bmp);
        RECT bounds = {0, 0, cx, cy};
        hr = ::OleDraw(control, DVASPECT_CONTENT, dc, &bounds);
    }
    // The old bitmap goes back first, since GDI does not delete a bitmap that is still selected
    // into a DC.
    ~Capture()
    {
        ::SelectObject(dc, old);
        ::DeleteObject(bmp);
        ::DeleteDC(dc);
    }
    POINT PageAt(int x, int y) const
    {
        POINT cell = {-1, -1};
        // A colour outside the pattern gives {-1, -1}, which no expected cell equals, even if the
        // failed call wrote to cell.
        if (!CFakeHtmlDocument::PagePointOf(::GetPixel(dc, x, y), &cell)) cell = {-1, -1};
        return cell;
    }
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    HRESULT hr;
};

TEST(FakeDecodedPixelTest, ACapturedPixelDecodesToThePagePointItShows)
{
    // The pattern reads back for any cell, and nothing else reads as one.
    for (POINT p : {POINT{0, 0}, POINT{50, 100}, POINT{1950, 2950}, POINT{12750, 12750}})
    {
        POINT cell = {};
        // Offsets 49 and 1 both lie inside a 50-unit cell, so 50 + 49 = 99 must still read back as
        // 50.
        ASSERT_TRUE(CFakeHtmlDocument::PagePointOf(CFakeHtmlDocument::PagePixel(p.x + 49, p.y + 1), &cell));
        EXPECT_EQ(p.x, cell.x);
        EXPECT_EQ(p.y, cell.y);
    }
    POINT none = {};
    EXPECT_FALSE(CFakeHtmlDocument::PagePointOf(RGB(255, 255, 255), &none));

    testkit::CFakeFixtures::Register(kPage, L"<!DOCTYPE html><html fake-scroll='120,260,2000,3000' "
                                            L"fake-client='0,0,300,200'><body></body></html>");
    {
        testkit::CFakeBrowserHook hook;
        CWindow parent;
        ASSERT_NE((HWND)NULL, parent.Create(L"STATIC", NULL, CRect(0, 0, 400, 300), L"parent", WS_POPUP));
        CAxWindow host;
        ASSERT_NE((HWND)NULL, host.Create(parent, CRect(0, 0, 300, 200), NULL, WS_CHILD | WS_VISIBLE));
        ASSERT_EQ(S_OK, host.CreateControl(kPage));
        testkit::CFakeWebBrowser* fake = hook.Last();
        ASSERT_NE(nullptr, fake);
        ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DocumentComplete"); }, 10000));
        CComPtr<IUnknown> control;
        ASSERT_EQ(S_OK, host.QueryControl(&control));

        const struct
        {
            POINT at;
            // Scroll plus pixel, rounded down to 50: pixel (37, 11) at scroll (120, 260) is page
            // point (157, 271), so cell (150, 250).
            POINT page;
        } before[] = {{{0, 0}, {100, 250}}, {{37, 11}, {150, 250}}, {{299, 199}, {400, 450}}};
        {
            Capture shot(control, 300, 200);
            ASSERT_EQ(S_OK, shot.hr);
            for (const auto& c : before)
            {
                POINT page = shot.PageAt(c.at.x, c.at.y);
                EXPECT_EQ(c.page.x, page.x) << c.at.x << "," << c.at.y;
                EXPECT_EQ(c.page.y, page.y) << c.at.x << "," << c.at.y;
            }
        }

        // Scrolled far past the end, the page stops at its last screenful.
        CComPtr<IWebBrowser2> browser;
        host.QueryControl(&browser);
        CComPtr<IDispatch> disp;
        browser->get_Document(&disp);
        CComQIPtr<IHTMLDocument2> doc(disp);
        CComPtr<IHTMLWindow2> window;
        doc->get_parentWindow(&window);
        ASSERT_EQ(S_OK, window->scrollBy(5000, 5000));
        const struct
        {
            POINT at;
            // The furthest scroll is page size less client size: 2000 - 300 = 1700 and 3000 - 200
            // = 2800. Pixel (299, 199) is then (1999, 2999), in cell (1950, 2950).
            POINT page;
        } after[] = {{{0, 0}, {1700, 2800}}, {{299, 199}, {1950, 2950}}};
        Capture shot(control, 300, 200);
        for (const auto& c : after)
        {
            POINT page = shot.PageAt(c.at.x, c.at.y);
            EXPECT_EQ(c.page.x, page.x) << c.at.x << "," << c.at.y;
            EXPECT_EQ(c.page.y, page.y) << c.at.x << "," << c.at.y;
        }
        control.Release();
        browser.Release();
        host.DestroyWindow();
        parent.DestroyWindow();
    }
    testkit::CFakeFixtures::Clear();
}

} // namespace

} // namespace fake_decoded_pixel_tests
