// A fake document draws its page as cells of known colours, from its scroll position on.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>

#include "FakeHtmlDocument.h"

using testkit::CFakeHtmlDocument;

TEST(FakeDocumentViewTest, ThePageIsDrawnFromItsScrollPosition)
{
    const struct { const wchar_t* html; POINT scroll; } pages[] = {
        { L"<!DOCTYPE html><html fake-scroll=\"120,70,1000,900\"><body></body></html>", { 120, 70 } },
        { L"<html><body fake-scroll=\"30,0,1000,900\"></body></html>", { 30, 0 } },
    };
    for (const auto& page : pages) {
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(page.html);
        HDC screen = GetDC(NULL);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 100);
        ReleaseDC(NULL, screen);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECTL bounds = { 0, 0, 200, 100 };
        ASSERT_EQ(S_OK, OleDraw(doc, DVASPECT_DOCPRINT, dc, reinterpret_cast<RECT*>(&bounds)));
        for (POINT at : { POINT{ 0, 0 }, POINT{ 49, 20 }, POINT{ 150, 99 } })
            EXPECT_EQ(CFakeHtmlDocument::PagePixel(at.x + page.scroll.x, at.y + page.scroll.y), GetPixel(dc, at.x, at.y))
                << at.x << "," << at.y;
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
    filter.Empty();
    style->get_filter(&filter);
    EXPECT_STREQ(L"Gray()", filter);
}
