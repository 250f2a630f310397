// The fake document as a picture: its drawing pattern, freezing and extent.
#include <gtest/gtest.h>

#include <atlbase.h>

#include <mshtml.h>

#include "FakeCallLog.h"
#include "FakeHtmlDocument.h"

using testkit::CFakeHtmlDocument;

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
    struct { LONG x, y; } points[] = {{10, 20}, {59, 69}, {60, 70}, {199, 149}, {115, 95}};
    for (auto p : points)
        EXPECT_EQ(CFakeHtmlDocument::PatternAt(p.x - 10, p.y - 20), ::GetPixel(dc, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_NE(CFakeHtmlDocument::PatternAt(0, 0), CFakeHtmlDocument::PatternAt(50, 0));
    EXPECT_NE(CFakeHtmlDocument::PatternAt(0, 0), CFakeHtmlDocument::PatternAt(0, 50));
    ::SelectObject(dc, old);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    ::ReleaseDC(NULL, screen);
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
