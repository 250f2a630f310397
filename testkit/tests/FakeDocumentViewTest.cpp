// A fake document draws its page as cells of known colours, from its scroll position on; its
// freezing and extent are logged.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>

#include "FakeCallLog.h"
#include "FakeHtmlDocument.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_document_view_tests {

using testkit::CFakeHtmlDocument;

// Each fixture is drawn twice. In bounds smaller than the page, the pixel at (x, y) must be the
// page's pixel at (x + scroll.x, y + scroll.y); in bounds of the page's own size the scroll must
// not count.
TEST(FakeDocumentViewTest, ThePageIsDrawnFromItsScrollPosition)
{
    // The first two numbers of fake-scroll are the scroll position, the last two the page's size.
    // The attribute sits on the html element in the page with a doctype and on the body in the one
    // without.
    const struct { const wchar_t* html; POINT scroll; } pages[] = {
        { L"<!DOCTYPE html><html fake-scroll=\"120,70,1000,900\"><body></body></html>", { 120, 70 } },
        { L"<html><body fake-scroll=\"30,0,1000,900\"></body></html>", { 30, 0 } },
    };
    for (const auto& page : pages) {
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(page.html);
        HDC screen = GetDC(NULL);
        HDC dc = CreateCompatibleDC(screen);
        // The bitmap is made from the screen's DC, because a new memory DC holds a monochrome
        // bitmap and one made to match it would lose the cells' colours.
        HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 100);
        ReleaseDC(NULL, screen);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECTL bounds = { 0, 0, 200, 100 };
        ASSERT_EQ(S_OK, OleDraw(doc, DVASPECT_DOCPRINT, dc, reinterpret_cast<RECT*>(&bounds)));
        // With the scroll at 120,70 the point 49,20 must show page pixel 169,90, and 150,99, on
        // the last row of the bitmap, page pixel 270,169.
        for (POINT at : { POINT{ 0, 0 }, POINT{ 49, 20 }, POINT{ 150, 99 } })
            EXPECT_EQ(CFakeHtmlDocument::PagePixel(at.x + page.scroll.x, at.y + page.scroll.y), GetPixel(dc, at.x, at.y))
                << at.x << "," << at.y;
        // Bounds as large as the page: the whole page from its top, wherever it was scrolled.
        RECTL whole = { 0, 0, 1000, 900 };
        HDC big = CreateCompatibleDC(dc);
        HBITMAP bigBmp = CreateCompatibleBitmap(dc, 1000, 900);
        HGDIOBJ bigOld = SelectObject(big, bigBmp);
        ASSERT_EQ(S_OK, OleDraw(doc, DVASPECT_CONTENT, big, reinterpret_cast<RECT*>(&whole)));
        for (POINT at : { POINT{ 0, 0 }, POINT{ 120, 70 }, POINT{ 999, 899 } })
            EXPECT_EQ(CFakeHtmlDocument::PagePixel(at.x, at.y), GetPixel(big, at.x, at.y)) << at.x << "," << at.y;
        // The old bitmap goes back first, since a bitmap cannot be deleted while it is selected
        // into a DC.
        SelectObject(big, bigOld);
        DeleteObject(bigBmp);
        DeleteDC(big);
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
}

TEST(FakeDocumentViewTest, AStylesFilterIsReadAndKept)
{
    CComPtr<IHTMLDocument2> doc =
        CFakeHtmlDocument::FromFixture(L"<html><body fake-filter=\"Alpha(opacity=50)\"><p>x</p></body></html>");
    CComPtr<IHTMLElement> body;
    ASSERT_EQ(S_OK, doc->get_body(&body));
    CComPtr<IHTMLStyle> style;
    ASSERT_EQ(S_OK, body->get_style(&style));
    CComBSTR filter;
    EXPECT_EQ(S_OK, style->get_filter(&filter));
    EXPECT_STREQ(L"Alpha(opacity=50)", filter);
    EXPECT_EQ(S_OK, style->put_filter(CComBSTR(L"Gray()")));
    // The getter overwrites the pointer, so the first string is freed before the second read or it
    // would leak.
    filter.Empty();
    style->get_filter(&filter);
    EXPECT_STREQ(L"Gray()", filter);
}

TEST(FakeDocumentViewTest, DrawsItsPatternFromTheBoundsCornerAndLogsFreezeAndExtent)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(L"<body>x</body>");
    CFakeHtmlDocument* fake = CFakeHtmlDocument::Of(doc);
    CComQIPtr<IViewObject> view(doc);
    CComQIPtr<IOleObject> object(doc);
    ASSERT_TRUE(view != NULL);
    ASSERT_TRUE(object != NULL);

    HDC screen = ::GetDC(NULL);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, 200, 150);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    RECTL bounds = {10, 20, 200, 150};
    ASSERT_EQ(S_OK, ::OleDraw(doc, DVASPECT_CONTENT, dc, reinterpret_cast<LPCRECT>(&bounds)));
    // Less the corner 10,20 these points are 0,0, then 49,49, 50,50, 189,129 and 105,75. The
    // second and third lie on either side of a cell's edge.
    struct { LONG x, y; } points[] = {{10, 20}, {59, 69}, {60, 70}, {199, 149}, {115, 95}};
    for (auto p : points)
        EXPECT_EQ(CFakeHtmlDocument::PatternAt(p.x - 10, p.y - 20), ::GetPixel(dc, p.x, p.y)) << p.x << "," << p.y;
    // A pattern of a single colour would pass the loop above, so the colour must also change 50
    // pixels along and 50 pixels down.
    EXPECT_NE(CFakeHtmlDocument::PatternAt(0, 0), CFakeHtmlDocument::PatternAt(50, 0));
    EXPECT_NE(CFakeHtmlDocument::PatternAt(0, 0), CFakeHtmlDocument::PatternAt(0, 50));
    ::SelectObject(dc, old);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    ::ReleaseDC(NULL, screen);
    // The 1 is DVASPECT_CONTENT, and the size is that of the bounds, not their right and bottom:
    // 200 - 10 by 150 - 20.
    EXPECT_TRUE(fake->m_log->Contains(L"IViewObject.Draw 1 190x130"));

    DWORD cookie = 0;
    EXPECT_EQ(S_OK, view->Freeze(DVASPECT_CONTENT, -1, NULL, &cookie));
    EXPECT_EQ(1, fake->m_frozen);
    EXPECT_EQ(S_OK, view->Unfreeze(cookie));
    EXPECT_EQ(0, fake->m_frozen);
    SIZEL size = {1000, 2000}, read = {};
    EXPECT_EQ(S_OK, object->SetExtent(DVASPECT_CONTENT, &size));
    EXPECT_EQ(S_OK, object->GetExtent(DVASPECT_CONTENT, &read));
    EXPECT_EQ(1000, read.cx);
    EXPECT_EQ(2000, read.cy);
    EXPECT_TRUE(fake->m_log->Contains(L"IOleObject.SetExtent 1 1000x2000"));
}

} // namespace fake_document_view_tests
