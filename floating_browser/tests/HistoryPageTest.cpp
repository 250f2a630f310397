// The clip history's page text from plain records: the page around the picture, the link and
// map-area lines with their clipping, scaling and escaping, the parsing of area coordinates, the
// clip offset, and dates from file names.
#include <gtest/gtest.h>

#include "HistoryPage.h"

namespace {

// Size of the clip window for the whole file. Results run from 0 to 300 across and 0 to 200 down.
// A link or rectangle that starts at x = 300 has no width left inside and yields no line.
const SIZE kClient = { 300, 200 };

// A null href clears hasHref, so a row can describe an element with no href attribute at all,
// which differs from one whose href is empty.
CHistoryPage::Anchor Link(RECT rc, const wchar_t* href, const wchar_t* alt)
{
    CHistoryPage::Anchor a;
    a.rc = rc;
    a.hasHref = href != nullptr;
    a.href = href != nullptr ? href : L"";
    a.alt = alt;
    return a;
}

// Null for href or shape marks that attribute as absent. coords stays raw text, because splitting
// and converting it is part of what the map tests exercise. The default href and alt let most rows
// state only shape and coordinates.
CHistoryPage::Area MapArea(const wchar_t* shape, const wchar_t* coords, const wchar_t* href = L"http://m.test/h.html",
                           const wchar_t* alt = L"a")
{
    CHistoryPage::Area a;
    a.hasHref = href != nullptr;
    a.href = href != nullptr ? href : L"";
    a.alt = alt;
    a.hasShape = shape != nullptr;
    a.shape = shape != nullptr ? shape : L"";
    a.coords = coords;
    return a;
}

// With std::wstring on one side, EXPECT_EQ compares characters rather than pointers, even against
// a bare literal, and a failure prints both texts.
std::wstring Str(const CString& s)
{
    return std::wstring(s.GetString());
}

} // namespace

TEST(HistoryPageTest, ThePageHoldsSeventeenLinesAroundItsAreaLines)
{
    const wchar_t kHead[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                            L"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                            L"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\r\n"
                            L"<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
                            L"<head>\r\n"
                            L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
                            L"<title>History</title>\r\n"
                            L"</head>\r\n"
                            L"<body style=\"margin: 0px\">\r\n"
                            L"<img src=\"20261214203000.png\" border=\"0\" usemap=\"#map\" />\r\n"
                            L"<map name=\"map\">\r\n"
                            L"<!-- CreateAnchorAreasHtml -->\r\n";
    const wchar_t kTail[] = L"</map>\r\n</body>\r\n</html>\r\n";
    // With both fragments empty, the two marker comments still appear, one directly after the
    // other.
    EXPECT_EQ(std::wstring(kHead) + L"<!-- CreateMapAreasHtml -->\r\n" + kTail,
              Str(CHistoryPage::PageHtml(L"20261214203000.png", L"", L"")));
    // Fragments go in unchanged, each after its own marker, and bring their own line endings. The
    // page adds no separator, so a fragment without a final CRLF would run into the next line.
    EXPECT_EQ(std::wstring(kHead) + L"A\r\n<!-- CreateMapAreasHtml -->\r\nM1\r\nM2\r\n" + kTail,
              Str(CHistoryPage::PageHtml(L"20261214203000.png", L"A\r\n", L"M1\r\nM2\r\n")));
}

TEST(HistoryPageTest, LinksAreClippedToTheWindowAndEscaped)
{
    // Each rectangle has the offset subtracted and is then cut to the window. In the row moved by
    // the clip, 510 - 500 = 10 and 1020 - 1000 = 20. In the partly outside row, left -50 becomes 0
    // and bottom 260 becomes 200. A rectangle left without width or height produces an empty
    // string rather than an area with degenerate coordinates.
    const struct {
        const char* what;
        CHistoryPage::Anchor anchor;
        POINT offset;
        const wchar_t* line;
    } rows[] = {
        { "inside", Link({ 10, 20, 110, 40 }, L"http://a.test/", L"A"), { 0, 0 },
          L"<area href=\"http://a.test/\" shape=\"rect\" coords=\"10,20,110,40\" alt=\"A\" />\r\n" },
        { "moved by the clip", Link({ 510, 1020, 610, 1040 }, L"http://a.test/", L"A"), { 500, 1000 },
          L"<area href=\"http://a.test/\" shape=\"rect\" coords=\"10,20,110,40\" alt=\"A\" />\r\n" },
        { "partly outside", Link({ -50, 190, 50, 260 }, L"http://a.test/", L"A"), { 0, 0 },
          L"<area href=\"http://a.test/\" shape=\"rect\" coords=\"0,190,50,200\" alt=\"A\" />\r\n" },
        { "wholly outside", Link({ 300, 0, 400, 20 }, L"http://a.test/", L"A"), { 0, 0 }, L"" },
        { "zero size", Link({ 10, 10, 10, 30 }, L"http://a.test/", L"A"), { 0, 0 }, L"" },
        { "no href", Link({ 10, 20, 110, 40 }, nullptr, L"A"), { 0, 0 }, L"" },
        { "quotes and brackets", Link({ 0, 0, 5, 5 }, L"http://a.test/?a=1&b=\"2\"", L"say \"<hi>\" & go"), { 0, 0 },
          L"<area href=\"http://a.test/?a=1&amp;b=&quot;2&quot;\" shape=\"rect\" coords=\"0,0,5,5\" "
          L"alt=\"say &quot;&lt;hi&gt;&quot; &amp; go\" />\r\n" },
        // The clipped page's links land in a local page: only web links, every quote escaped.
        { "script link", Link({ 0, 0, 5, 5 }, L"javascript:alert(1)", L"A"), { 0, 0 }, L"" },
        { "spaced script link", Link({ 0, 0, 5, 5 }, L" java\tscript:alert(1)", L"A"), { 0, 0 }, L"" },
        { "file link", Link({ 0, 0, 5, 5 }, L"file:///c:/windows/win.ini", L"A"), { 0, 0 }, L"" },
        { "data link", Link({ 0, 0, 5, 5 }, L"data:text/html,<script>alert(1)</script>", L"A"), { 0, 0 }, L"" },
        { "quote characters", Link({ 0, 0, 5, 5 }, L"http://a.test/'`", L"`a'b"), { 0, 0 },
          L"<area href=\"http://a.test/&#39;&#96;\" shape=\"rect\" coords=\"0,0,5,5\" alt=\"&#96;a&#39;b\" />\r\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh document for each row keeps one row's link out of the next row's output.
        CHistoryPage::Document doc;
        doc.hasAnchors = true;
        doc.anchors.push_back(row.anchor);
        EXPECT_EQ(std::wstring(row.line), Str(CHistoryPage::CreateAnchorAreasHtml(&doc, row.offset, kClient)));
    }
    // A document whose links could not be listed contributes nothing, its frames included.
    CHistoryPage::Document none;
    // This link gives a line in the first row of the table, so the empty result here comes from
    // hasAnchors being left unset and not from the link.
    none.anchors.push_back(rows[0].anchor);
    EXPECT_EQ(L"", Str(CHistoryPage::CreateAnchorAreasHtml(&none, { 0, 0 }, kClient)));
    EXPECT_EQ(L"", Str(CHistoryPage::CreateAnchorAreasHtml(nullptr, { 0, 0 }, kClient)));
}

TEST(HistoryPageTest, MapAreasAreScaledClippedAndClamped)
{
    // Coordinates are multiplied by zoom / 100 first and the offset is subtracted afterwards,
    // unscaled. For the circle at zoom 50 with offset (-5, 10), x is 60 / 2 + 5 = 35, y is 40 / 2
    // - 10 = 10, and the radius is just halved to 5. Rectangles are cut to the window, circles
    // need their centre inside it and keep their full radius, and polygons have each vertex
    // clamped but need at least one vertex inside beforehand. Shape names match in upper case
    // only, and attributes come out in a different order than for links.
    const struct {
        const char* what;
        CHistoryPage::Area area;
        short zoom;
        POINT offset;
        const wchar_t* line;
    } rows[] = {
        { "rect", MapArea(L"RECT", L"10,20,30,40"), 100, { 0, 0 },
          L"<area href=\"http://m.test/h.html\" alt=\"a\" shape=\"RECT\" coords=\"10,20,30,40\" />\r\n" },
        { "rect clipped, extra values kept", MapArea(L"RECT", L"-10, 190,30,250,7"), 100, { 0, 0 },
          L"<area href=\"http://m.test/h.html\" alt=\"a\" shape=\"RECT\" coords=\"0,190,30,200,7\" />\r\n" },
        { "rect at zoom 200", MapArea(L"RECT", L"0,0,10,10"), 200, { 0, 0 },
          L"<area href=\"http://m.test/h.html\" alt=\"a\" shape=\"RECT\" coords=\"0,0,20,20\" />\r\n" },
        { "rect outside", MapArea(L"RECT", L"300,0,310,10"), 100, { 0, 0 }, L"" },
        { "circle centre inside keeps its radius", MapArea(L"CIRCLE", L"295,100,50"), 100, { 0, 0 },
          L"<area href=\"http://m.test/h.html\" alt=\"a\" shape=\"CIRCLE\" coords=\"295,100,50\" />\r\n" },
        { "circle centre moved and scaled", MapArea(L"CIRCLE", L"60,40,10"), 50, { -5, 10 },
          L"<area href=\"http://m.test/h.html\" alt=\"a\" shape=\"CIRCLE\" coords=\"35,10,5\" />\r\n" },
        { "circle centre outside", MapArea(L"CIRCLE", L"310,100,50"), 100, { 0, 0 }, L"" },
        { "circle centre on the right edge", MapArea(L"CIRCLE", L"300,100,50"), 100, { 0, 0 }, L"" },
        { "poly clamped", MapArea(L"POLY", L"10,10,400,10,400,-50,-5,300"), 100, { 0, 0 },
          L"<area href=\"http://m.test/h.html\" alt=\"a\" shape=\"POLY\" coords=\"10,10,300,10,300,0,0,200\" />\r\n" },
        { "poly covering the window, no vertex inside", MapArea(L"POLY", L"-10,-10,400,-10,400,400,-10,400"), 100,
          { 0, 0 }, L"" },
        { "poly odd count", MapArea(L"POLY", L"10,10,20,20,30"), 100, { 0, 0 }, L"" },
        { "lower-case shape", MapArea(L"rect", L"10,20,30,40"), 100, { 0, 0 }, L"" },
        { "too few values", MapArea(L"RECT", L"10,20,30"), 100, { 0, 0 }, L"" },
        { "no values", MapArea(L"RECT", L",,"), 100, { 0, 0 }, L"" },
        { "no href", MapArea(L"RECT", L"10,20,30,40", nullptr), 100, { 0, 0 }, L"" },
        { "no shape", MapArea(nullptr, L"10,20,30,40"), 100, { 0, 0 }, L"" },
        { "script link", MapArea(L"RECT", L"10,20,30,40", L"javascript:alert(1)"), 100, { 0, 0 }, L"" },
        { "vbscript link", MapArea(L"RECT", L"10,20,30,40", L"VBScript:msgbox(1)"), 100, { 0, 0 }, L"" },
        { "relative link", MapArea(L"RECT", L"10,20,30,40", L"h.html"), 100, { 0, 0 }, L"" },
        { "escaped", MapArea(L"RECT", L"1,2,3,4", L"http://m.test/x.html?a=1&b=2", L"\"<>\""), 100, { 0, 0 },
          L"<area href=\"http://m.test/x.html?a=1&amp;b=2\" alt=\"&quot;&lt;&gt;&quot;\" shape=\"RECT\" coords=\"1,2,3,4\" />\r\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(std::wstring(row.line),
                  Str(CHistoryPage::CreateAreaElementsHtml({ row.area }, row.offset, kClient, row.zoom)));
    }
}

TEST(HistoryPageTest, ParseAreaCoordsAndClipOffset)
{
    // Empty fields are dropped, so ",," holds no values and "1,,2," holds two. A field that has
    // text but no leading number counts as 0, which keeps its place in the list. Conversion stops
    // at the first character that doesn't fit, turning 7.9 into 7, and too large a number sticks
    // at the int maximum instead of wrapping.
    const struct { const wchar_t* text; std::vector<int> values; } rows[] = {
        { L"1,2,3", { 1, 2, 3 } },
        { L" 1 , -2,+3", { 1, -2, 3 } },
        { L"1,,2,", { 1, 2 } },
        { L"12px,x,7.9", { 12, 0, 7 } },
        { L"", {} },
        { L",", {} },
        { L"99999999999", { 2147483647 } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        EXPECT_EQ(row.values, CHistoryPage::ParseAreaCoords(row.text));
    }
    // In standards mode the scroll position is used as it is, whatever the zoom. Otherwise it is
    // scaled by zoom / 100. The document origin is then subtracted: 100 - 30 = 70 and 50 - 60 =
    // -10. Halves are cut toward zero, so 3 and -3 at zoom 50 give 1 and -1.
    const struct { POINT scroll, doc; bool standards; short zoom; POINT offset; } offsets[] = {
        { { 100, 50 }, { 0, 0 }, true, 200, { 100, 50 } },
        { { 100, 50 }, { 0, 0 }, false, 200, { 200, 100 } },
        { { 100, 50 }, { 30, 60 }, false, 100, { 70, -10 } },
        { { 3, -3 }, { 0, 0 }, false, 50, { 1, -1 } },
    };
    for (const auto& o : offsets) {
        const POINT pt = CHistoryPage::ClipOffset(o.scroll, o.doc, o.standards, o.zoom);
        EXPECT_EQ(o.offset.x, pt.x);
        EXPECT_EQ(o.offset.y, pt.y);
    }
}

// Positions add up from the outside in: the frame's visible corner, plus the image's position in
// its document, plus the area's own coordinates, minus the clip offset.
TEST(HistoryPageTest, OneMapUsedByTwoImagesAndFramesGiveTheirOwnOffsets)
{
    CHistoryPage::Document doc;
    doc.hasMaps = true;
    doc.hasAnchors = true;
    CHistoryPage::Map other;
    other.name = L"Nav";   // names compare exactly
    other.areas.push_back(MapArea(L"RECT", L"0,0,5,5", L"http://m.test/wrong.html"));
    CHistoryPage::Map empty;
    empty.name = L"nav";   // the first map of the name whose areas give nothing is passed over
    empty.areas.push_back(MapArea(L"RECT", L"900,900,910,910", L"http://m.test/far.html"));
    CHistoryPage::Map nav;
    nav.name = L"nav";
    nav.areas.push_back(MapArea(L"RECT", L"0,0,10,10", L"http://m.test/n.html"));
    doc.maps = { other, empty, nav };
    // Both images use the same map, so its area must appear twice, once for each position.
    doc.users.push_back({ L"#nav", { 20, 30 } });
    doc.users.push_back({ L"#nav", { 100, 0 } });
    // None of the last three users adds a line: the first has nothing after the hash, the second
    // lacks the hash, and the third names a map that isn't in the list.
    doc.users.push_back({ L"#", { 0, 0 } });
    doc.users.push_back({ L"nav", { 0, 0 } });
    doc.users.push_back({ L"#missing", { 0, 0 } });

    CHistoryPage::Frame frame;
    frame.hasDocument = true;
    frame.visible = { 50, 60, 250, 160 };
    frame.document.hasAnchors = true;
    frame.document.anchors.push_back(Link({ 5, 5, 25, 15 }, L"http://m.test/f.html", L"F"));
    frame.document.hasMaps = true;
    frame.document.maps = { nav };
    frame.document.users.push_back({ L"#nav", { 10, 10 } });
    // Copied only after the frame is filled, so the two differ in nothing but the visible
    // rectangle. If the empty rectangle didn't suppress the copy, its link and map area would add
    // lines to the results below.
    CHistoryPage::Frame hidden = frame;
    hidden.visible = { 0, 0, 0, 0 };
    doc.frames = { frame, hidden };

    const POINT offset = { 10, 0 };
    // Lines follow the order of the users, then the frame's. The first x is 20 - 10 = 10, the
    // second 100 - 10 = 90, and the frame's 50 + 10 - 10 = 50 with y = 60 + 10 = 70.
    EXPECT_EQ(L"<area href=\"http://m.test/n.html\" alt=\"a\" shape=\"RECT\" coords=\"10,30,20,40\" />\r\n"
              L"<area href=\"http://m.test/n.html\" alt=\"a\" shape=\"RECT\" coords=\"90,0,100,10\" />\r\n"
              L"<area href=\"http://m.test/n.html\" alt=\"a\" shape=\"RECT\" coords=\"50,70,60,80\" />\r\n",
              Str(CHistoryPage::CreateMapAreasHtml(&doc, offset, kClient, 100)));
    // The link goes through the same frame shift: left is 50 + 5 - 10 = 45 and top is 60 + 5 = 65.
    EXPECT_EQ(L"<area href=\"http://m.test/f.html\" shape=\"rect\" coords=\"45,65,65,75\" alt=\"F\" />\r\n",
              Str(CHistoryPage::CreateAnchorAreasHtml(&doc, offset, kClient)));
}

TEST(HistoryPageTest, DatesComeFromTheFirstFourteenDigitsOfAName)
{
    // The third field of SYSTEMTIME is the day of the week, so the 1 stands for Monday and the 14
    // after it is the day of the month.
    SYSTEMTIME st = { 2026, 12, 1, 14, 20, 30, 5, 0 };
    DATE expected = 0;
    // An assert rather than an expect, since every valid row below is compared with this value.
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &expected));
    EXPECT_EQ(L"20261214203005", Str(CHistoryPage::Stem(st)));
    // Whatever follows the fourteenth digit is ignored, extension or not, but a shorter run of
    // digits fails. The digits must also form a real date and time: month 13, 31 February and hour
    // 24 are turned down.
    const struct { const wchar_t* name; bool valid; } rows[] = {
        { L"20261214203005.html", true },
        { L"20261214203005", true },
        { L"20261214203005x.png", true },
        { L"2026121420300.html", false },
        { L"2026121420300a.html", false },
        { L"20261314203005.html", false },
        { L"20260231203005.html", false },
        { L"20261214246005.html", false },
        { L"", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
        // Starts at a nonzero value so that the 0.0 check for bad names proves the call itself
        // resets the output when it fails.
        DATE date = 1;
        EXPECT_EQ(row.valid, CHistoryPage::FileNameToDate(row.name, &date) != FALSE);
        if (row.valid)
            EXPECT_DOUBLE_EQ(expected, date);
        else
            EXPECT_EQ(0.0, date);
    }
}
