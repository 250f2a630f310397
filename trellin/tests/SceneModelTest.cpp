/*
 * Reads markup into the page's scene model, writes it back, draws it, and compares what comes out.
 * Parse turns a string into an MSXML element, the model loads it, and Xml gives a saved element as
 * one line of text to compare. Drawing is checked by relations: widths are set against the same
 * text measured in the scene's own render font, and pixels against a plain GDI drawing, so the
 * expectations don't name a font or a fixed glyph size. COM must be initialised on the thread
 * before NewDocument runs, and nothing here does that itself.
 */
#include <gtest/gtest.h>
#include <page/Scene.h>
#include <page/PageXMLException.h>
#include <marquee/VkDIBSection.h>
#include <Patience.h>
#include <string>

using namespace tolmarch::trellin;
using tolmarch::trellin::marqueewnd::CVkDIBSection;

namespace {

// Names the MSXML 3.0 class, so a test gets that parser whatever newer ones the machine has. The
// smart pointer's constructor creates the object and throws _com_error when the class is not
// registered.
IXMLDOMDocumentPtr NewDocument()
{
    IXMLDOMDocumentPtr doc(__uuidof(DOMDocument30));
    return doc;
}

// The first element of a document parsed from text.
IXMLDOMElementPtr Parse(IXMLDOMDocumentPtr& doc, const wchar_t* xml, bool keepSpaces = false)
{
    doc = NewDocument();
    // Must come before loadXML: white space is dropped or kept while parsing, so setting it later
    // would not bring lost spaces back.
    doc->PutpreserveWhiteSpace(keepSpaces ? VARIANT_TRUE : VARIANT_FALSE);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Malformed text is reported through ok. The check after this records a failure but does not
    // stop, so the caller then gets a null element.
    doc->loadXML(_bstr_t(xml), &ok);
    EXPECT_EQ(VARIANT_TRUE, ok) << xml;
    return doc->GetdocumentElement();
}

// The element's markup without the line breaks and indentation some parsers add between tags.
std::wstring Xml(IXMLDOMNode* node)
{
    // The smart pointer takes a reference of its own and releases it on return, so the caller's
    // hold on the node is untouched.
    IXMLDOMNodePtr p(node);
    // The markup is copied into a string here because the temporary that owns the characters is
    // gone at the end of the statement.
    const std::wstring xml((const wchar_t*)p->Getxml());
    std::wstring compact;
    for (size_t i = 0; i < xml.size(); ++i)
    {
        // A break counts only as ">" followed by a carriage return, so line feeds and spaces
        // inside a text stay. "<a>\r\n\t<b/>" becomes "<a><b/>".
        if (xml[i] == L'>' && i + 1 < xml.size() && xml[i + 1] == L'\r')
        {
            compact += L'>';
            // Steps onto the carriage return. The inner loop then stops on the last character to
            // drop, and the outer loop's own increment moves on to the next one to keep.
            ++i;
            while (i + 1 < xml.size() && (xml[i + 1] == L'\n' || xml[i + 1] == L'\t' || xml[i + 1] == L'\r'))
                ++i;
            continue;
        }
        compact += xml[i];
    }
    return compact;
}

// Takes over a rendered bitmap: the pixels are copied and the handle is deleted, so the caller
// must not use or delete it afterwards. With a null handle or a failed copy ok stays false, so
// tests assert ok before they trust the size or the pixels.
struct Picture
{
    CVkDIBSection bmp{ 1, 1 };
    bool ok = false;
    explicit Picture(HBITMAP h)
    {
        // The copy has to be made before the handle is deleted, and a null handle skips the copy.
        ok = h && bmp.CopyFromHBITMAP(h);
        if (h)
            DeleteObject(h);
    }
    // Counts pixels equal to the whole value, by adding 1 for each true comparison. The grey
    // looked for below, 0x7F7F7F, has equal channels and so reads the same in either byte order.
    int Count(DWORD pixel) const
    {
        int n = 0;
        for (int y = 0; y < bmp.GetHeight(); ++y)
            for (int x = 0; x < bmp.GetWidth(); ++x)
                n += bmp.GetRGB(x, y) == pixel;
        return n;
    }
};

// Measures in a DC that CScene itself sets up, so the result follows the font the renderer uses.
// The text must not be null, as wcslen reads it.
SIZE MeasureInRenderFont(const wchar_t* text)
{
    HDC dc = CScene::CreateRenderDC();
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, (int)wcslen(text), &size);
    // Handed back to CScene, which made it, instead of being deleted here, so that whatever was
    // set up along with the DC can be undone in one place.
    CScene::DeleteRenderDC(dc);
    return size;
}

} // namespace

TEST(TextRun, ReadsAndWritesElements)
{
    struct Case { const wchar_t* xml; const wchar_t* text; COLORREF fg; COLORREF bg; const wchar_t* href; };
    // "fgcolor" wins over "color" in either order. "&amp;amp;" reaches the run as "&amp;" after
    // the parser's decoding and is decoded once more to "&", while the line feed from "&#10;" is
    // dropped, which joins "b" and "c". #0a0b0c is 10, 11, 12 in decimal. A colour that can't be
    // read counts as not set.
    const Case cases[] = {
        { L"<text color='red' fgcolor='#000000'>x</text>", L"x", RGB(0, 0, 0), (COLORREF)-1, L"" },
        { L"<t fgcolor='#000000' color='red'>x</t>", L"x", RGB(0, 0, 0), (COLORREF)-1, L"" },
        { L"<text>a &amp;amp; b&#10;c</text>", L"a & bc", (COLORREF)-1, (COLORREF)-1, L"" },
        { L"<text bgcolor='#0a0b0c' href='/a'>y</text>", L"y", (COLORREF)-1, RGB(10, 11, 12), L"/a" },
        { L"<text bgcolor='nonsense'>z</text>", L"z", (COLORREF)-1, (COLORREF)-1, L"" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        // Declared before the element, so it is destroyed after it and the document outlives its
        // node.
        IXMLDOMDocumentPtr doc;
        IXMLDOMElementPtr element = Parse(doc, c.xml);
        CText run;
        // An assertion here ends the whole test, so later rows are not tried after a run that
        // failed to load.
        ASSERT_TRUE(run.LoadFromXml(element));
        EXPECT_STREQ(c.text, run.GetText().GetString());
        EXPECT_EQ(c.fg, run.GetFgColor());
        // Whether the background is set is asked through IsSet; its exact value is compared below
        // only for rows that give one.
        EXPECT_EQ(c.bg == (COLORREF)-1, !CText::IsSet(run.GetBgColor()));
        if (CText::IsSet(c.bg))
        {
            EXPECT_EQ(c.bg, run.GetBgColor());
        }
        EXPECT_STREQ(c.href, run.GetHref().GetString());
    }

    IXMLDOMDocumentPtr doc = NewDocument();
    CText plain(L"hello", nullptr, nullptr, nullptr, nullptr);
    // A null tag name writes "text", and parts passed as null leave no attribute behind.
    EXPECT_EQ(L"<text>hello</text>", Xml(plain.SaveToXml(doc, nullptr)));
    // The arguments after the text are background, foreground, link and style, as the attributes
    // expected next show: "#FF0000" comes out as bgcolor and "white" as fgcolor.
    CText full(L"t", L"#FF0000", L"white", L"http://x/", L"s");
    // Colours are written as lower-case #rrggbb, so "white" turns into "#ffffff".
    EXPECT_EQ(L"<title bgcolor=\"#ff0000\" fgcolor=\"#ffffff\" href=\"http://x/\" style=\"s\">t</title>",
              Xml(full.SaveToXml(doc, L"title")));
    // The text getter gives the colour as it was set, not in the written form.
    EXPECT_STREQ(L"white", full.GetFgColorText().GetString());
    EXPECT_STREQ(L"", plain.GetFgColorText().GetString());
    // Null is refused with a false result.
    EXPECT_FALSE(plain.SetText(nullptr));
    EXPECT_FALSE(plain.SetFgColorText(nullptr));
}

TEST(TextRun, StripsTags)
{
    struct Case { const wchar_t* in; const wchar_t* out; };
    // A tag runs from "<" to the next ">", so "<<>>" loses its first three characters and keeps
    // the last. An opening "<" without a later ">" stays as text, and line breaks go along with
    // the tags.
    const Case cases[] = {
        { L"a<b>c</b>d", L"acd" },
        { L"x<i>y<z", L"xy<z" },
        { L"line\r\nbreak<br>", L"linebreak" },
        { L"<<>>", L">" },
        { L"plain", L"plain" },
    };
    for (const Case& c : cases)
    {
        // StripTags changes the string it is given, so each row works on a copy of its input.
        CString text(c.in);
        CText::StripTags(text);
        EXPECT_STREQ(c.out, text.GetString()) << c.in;
    }
}

TEST(TextRun, DrawsWithCutAndShadow)
{
    HDC dc = CScene::CreateRenderDC();
    const SIZE whole = CText(L"abcdef", nullptr, nullptr, nullptr, nullptr).Measure(dc, nullptr);
    // An empty run has no text of its own to add, so this is the size of the dots alone.
    const SIZE dots = CText().Measure(dc, L"...");
    CScene::DeleteRenderDC(dc);

    // What is drawn, compared with the same text drawn plainly: a cut shows a prefix and "...".
    struct Case { int width; const wchar_t* shown; };
    // The widths are derived from the measured text, so each row keeps its meaning in any font:
    // five pixels to spare, one pixel too few, and room for only half of the dots.
    const Case cases[] = {
        { whole.cx + 5, L"abcdef" },
        { whole.cx - 1, nullptr },          // some prefix and "..."
        { dots.cx / 2, L"..." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        CVkDIBSection drawn(whole.cx + 10, whole.cy);
        // Made with the same size and value as the expected picture below, so pixels the text does
        // not reach are equal in both.
        drawn.Create(whole.cx + 10, whole.cy, 0xFFFFFF);
        HDC hdc = drawn.GetDC();
        HDC render = CScene::CreateRenderDC();
        // The font still belongs to the render DC, which therefore has to stay alive for as long
        // as the font is selected here.
        HGDIOBJ old = SelectObject(hdc, GetCurrentObject(render, OBJ_FONT));
        SetTextColor(hdc, RGB(0, 0, 0));
        SetBkColor(hdc, RGB(255, 255, 255));
        const RECT rc = { 0, 0, c.width, whole.cy };
        CText run(L"abcdef", nullptr, nullptr, nullptr, nullptr);
        const RECT out = run.Draw(hdc, rc, nullptr, (COLORREF)-1);
        // The left edge that comes back lies a full text width to the right in every row, even
        // where the text was cut, so a cut does not shorten the advance.
        EXPECT_EQ(whole.cx, out.left);
        // GDI may queue its drawing calls. The pixels of a DIB section are current only after a
        // flush, so it must come before GetRGB reads them.
        GdiFlush();
        // The row without a string checks the returned edge only, since how many letters fit
        // before the dots depends on the font.
        if (c.shown)
        {
            CVkDIBSection expected(whole.cx + 10, whole.cy);
            expected.Create(whole.cx + 10, whole.cy, 0xFFFFFF);
            HDC edc = expected.GetDC();
            HGDIOBJ eold = SelectObject(edc, GetCurrentObject(render, OBJ_FONT));
            SetTextColor(edc, RGB(0, 0, 0));
            SetBkColor(edc, RGB(255, 255, 255));
            // Clipped to the rectangle given to Draw, so for the narrowest row both pictures show
            // the same left part of the dots.
            ExtTextOutW(edc, 0, 0, ETO_CLIPPED, &rc, c.shown, (UINT)wcslen(c.shown), nullptr);
            GdiFlush();
            int differ = 0;
            // Runs over the ten spare columns on the right as well, so ink outside the rectangle
            // would count as a difference.
            for (int y = 0; y < whole.cy; ++y)
                for (int x = 0; x < whole.cx + 10; ++x)
                    differ += drawn.GetRGB(x, y) != expected.GetRGB(x, y);
            EXPECT_EQ(0, differ);
            SelectObject(edc, eold);
        }
        // The fonts are deselected before the render DC is given up, because GDI can't delete a
        // font that is still selected in a DC.
        SelectObject(hdc, old);
        CScene::DeleteRenderDC(render);
    }
}

TEST(Filters, ReadWriteAndCompare)
{
    struct Case { const wchar_t* xml; BOOL ok; const wchar_t* expression; const wchar_t* target; };
    // The expression lists each filter as name(arguments). Child elements become arguments ahead
    // of the attributes, hence "k=v,a=1"; bare text becomes "#text", and an empty value leaves
    // just the name. Spaces and comments between filters are skipped. The root's name is
    // case-sensitive, so "Filter" is refused.
    const Case cases[] = {
        { L"<filter target='in'> <alpha startX='95'/> <!-- c --> <blur/></filter>", TRUE, L"alpha(startX=95)blur()", L"in" },
        { L"<filter><alpha>95</alpha></filter>", TRUE, L"alpha(#text=95)", L"out" },
        { L"<filter><f><k>v</k></f></filter>", TRUE, L"f(k=v)", L"out" },
        { L"<filter><f a='1'><k>v</k></f></filter>", TRUE, L"f(k=v,a=1)", L"out" },
        { L"<filter><f a=''/></filter>", TRUE, L"f(a)", L"out" },
        { L"<Filter><f/></Filter>", FALSE, L"", L"out" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        IXMLDOMDocumentPtr doc;
        IXMLDOMElementPtr element = Parse(doc, c.xml);
        // Starts with a target of its own, which shows that an element without a "target"
        // attribute leaves it as it was.
        CFilterGroup group(L"out");
        EXPECT_EQ(c.ok, group.LoadFromXml(element));
        EXPECT_STREQ(c.expression, group.GetExpression().GetString());
        EXPECT_STREQ(c.target, group.GetTarget().GetString());
        if (c.ok)
        {
            // Read twice, every filter is there twice.
            const int count = group.GetCount();
            // Loading adds to the group and does not clear it, so a caller that wants a fresh
            // group must start from a new one.
            group.LoadFromXml(element);
            EXPECT_EQ(2 * count, group.GetCount());
        }
    }

    IXMLDOMDocumentPtr doc = NewDocument();
    CFilterGroup empty;
    EXPECT_EQ(L"<filter/>", Xml(empty.SaveToXml(doc, nullptr)));
    CFilterGroup group(L"title");
    CFilter alpha;
    alpha.SetName(L"alpha");
    alpha.AddArgument(L"opacity", L"50");
    // A null value is stored as an empty one: the argument is still there and is written as
    // style="".
    alpha.AddArgument(L"style", nullptr);
    group.Add(alpha);
    EXPECT_EQ(L"<filter target=\"title\"><alpha opacity=\"50\" style=\"\"/></filter>", Xml(group.SaveToXml(doc, nullptr)));

    CFilterGroup::Filters found;
    // Looking up by name ignores case, while the comparison of two filters below does not: "alpha"
    // and "Alpha" are found alike but are not equal.
    EXPECT_EQ(1, group.CopyByName(L"ALPHA", &found));
    EXPECT_EQ(0, group.CopyByName(nullptr, &found));
    CFilter capital(alpha);
    capital.SetName(L"Alpha");
    EXPECT_FALSE(alpha.IsEqual(capital));

    CFilter twice, pair;
    twice.SetName(L"f");
    twice.AddArgument(L"a", L"1");
    twice.AddArgument(L"a", L"1");
    pair.SetName(L"f");
    pair.AddArgument(L"a", L"1");
    pair.AddArgument(L"b", L"2");
    // The result depends on which side is asked. Both arguments of twice, a=1 and a=1, are found
    // in pair, but b=2 of pair is not found in twice.
    EXPECT_TRUE(twice.IsEqual(pair));
    EXPECT_FALSE(pair.IsEqual(twice));

    // Every equal filter goes, others stay.
    group.Add(pair);
    // The group now holds alpha, pair and alpha. One Remove takes both alphas, so the count falls
    // from 3 to 1 and a second Remove finds nothing.
    group.Add(alpha);
    EXPECT_EQ(3, group.GetCount());
    EXPECT_TRUE(group.Contains(alpha));
    EXPECT_TRUE(group.Remove(alpha));
    EXPECT_EQ(1, group.GetCount());
    EXPECT_TRUE(group.Contains(pair));
    EXPECT_FALSE(group.Remove(alpha));
    EXPECT_FALSE(group.SetTarget(nullptr));
    EXPECT_FALSE(group.Assign(nullptr));
}

TEST(Scene, ReadsLevelsAndLegacyChildren)
{
    struct Case { const wchar_t* xml; int level; int loop; const wchar_t* link; };
    // A higher scrollamount means a lower level: 1 gives 5, 2 gives 4, and both 7 and -1 end at 1.
    // A longer scrolldelay means a higher one: 20 gives 2 and 49 gives 5. A valid scrolllevel wins
    // over scrollamount, and one outside the range leaves the default 3. "4x" is read as 4, and a
    // loop of 0 becomes 1.
    const Case cases[] = {
        { L"<scene scrollamount='2'/>", 4, 1, L"" },
        { L"<scene scrollamount='1'/>", 5, 1, L"" },
        { L"<scene scrollamount='7'/>", 1, 1, L"" },
        { L"<scene scrollamount='-1'/>", 1, 1, L"" },
        { L"<scene scrolldelay='20'/>", 2, 1, L"" },
        { L"<scene scrolldelay='49'/>", 5, 1, L"" },
        { L"<scene/>", 3, 1, L"" },
        { L"<scene scrolllevel='7'/>", 3, 1, L"" },
        { L"<scene scrolllevel='1' scrollamount='1' loop='0'/>", 1, 1, L"" },
        { L"<scene loop='4x'><url>http://a/</url><url>http://b/</url></scene>", 3, 4, L"http://a/" },
        { L"<scene><url>http://a/</url><link target='_top'>http://c/</link></scene>", 3, 1, L"http://c/" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        IXMLDOMDocumentPtr doc;
        CScene scene;
        ASSERT_TRUE(scene.LoadFromXml(Parse(doc, c.xml)));
        EXPECT_EQ(c.level, scene.GetScrollLevel());
        EXPECT_EQ(c.loop, scene.GetLoop());
        // Of several "url" children the first counts, and a "link" child takes precedence over
        // "url".
        EXPECT_STREQ(c.link, scene.GetLink().GetString());
    }

    // A legacy "url" child and colour children come back in the written form.
    IXMLDOMDocumentPtr doc;
    CScene legacy;
    ASSERT_TRUE(legacy.LoadFromXml(Parse(doc,
        L"<scene number='2'><url>http://a/</url><background-color>red</background-color>"
        L"<foreground-color>#00ff00</foreground-color><title>T</title><text>one</text><text href='x'>two</text>"
        L"<filter target='title'><dropshadow offx='1'/></filter><filter><alpha/></filter></scene>")));
    // Attributes and children come out in the writer's order, not the reader's: the filter without
    // a target was read last but is written first. The colour children have become attributes in
    // #rrggbb form.
    EXPECT_EQ(L"<scene number=\"2\" loop=\"1\" scrolllevel=\"3\" bgcolor=\"#ff0000\" fgcolor=\"#00ff00\">"
              L"<link>http://a/</link><title>T</title><text>one</text><text href=\"x\">two</text>"
              L"<filter><alpha/></filter><filter target=\"title\"><dropshadow offx=\"1\"/></filter></scene>",
              Xml(legacy.SaveToXml(doc)));

    CScene fresh;
    // Loop and level are written even at their defaults, 1 and 3, while a number that was not set
    // is left out.
    EXPECT_EQ(L"<scene loop=\"1\" scrolllevel=\"3\"/>", Xml(fresh.SaveToXml(doc)));

    // A full round trip writes the same element again.
    CScene full;
    full.SetNumber(5);
    full.SetLoop(2);
    full.SetScrollAmount(4);
    full.SetScrollDelay(30);
    full.SetLink(L"http://l/", L"_blank");
    full.SetBackground(L"bg.png");
    full.SetBgColorText(L"#102030");
    full.SetSourceURL(L"http://s/");
    full.SetTitle(L"Title", nullptr, L"blue", L"http://t/", nullptr);
    // The last argument asks for the links in the text to be parsed, so this one call adds three
    // runs: "a ", "b" and " c".
    full.AddText(L"a <a href=\"http://x/\">b</a> c", nullptr, nullptr, nullptr, nullptr, TRUE);
    CFilterGroup out(L"out");
    CFilter blur;
    blur.SetName(L"blur");
    out.Add(blur);
    full.SetFilterGroup(L"out", out);
    const std::wstring first = Xml(full.SaveToXml(doc));
    CScene back;
    IXMLDOMDocumentPtr doc2;
    // Spaces must be kept on this read. The runs "a " and " c" have a space at one edge, which
    // MSXML would otherwise trim, and the second writing would differ.
    ASSERT_TRUE(back.LoadFromXml(Parse(doc2, first.c_str(), true)));
    EXPECT_EQ(first, Xml(back.SaveToXml(doc2)));
    EXPECT_EQ(3, back.GetTextCount());
    EXPECT_FALSE(full.SetLoop(0));
    EXPECT_FALSE(full.SetScrollLevel(6));
    // Valid indexes are 0 to 2 here. Index 3 is one past the last run, so reading gives null and
    // writing is refused.
    EXPECT_EQ(nullptr, full.GetText(3));
    EXPECT_FALSE(full.SetText(3, CText()));
}

TEST(Scene, ParsesLinksInHostileText)
{
    struct Run { const wchar_t* text; const wchar_t* href; };
    struct Case { const char* what; std::wstring text; std::vector<Run> runs; };
    // Text before, between and after tags makes a run even when it is empty, so a string that
    // starts with a link has an empty first run. Runs outside a link, and links without an href,
    // get the default "d". From a tag or link that is not closed, the rest of the text stays in
    // one run as it was written. A quoted value ends at the same kind of quote or at the end of
    // the tag, hence "q'".
    const Case cases[] = {
        { "three words", L"one <a href='http://x/'>two</a> three",
          { { L"one ", L"d" }, { L"two", L"http://x/" }, { L" three", L"d" } } },
        { "no tag", L"just text", { { L"just text", L"d" } } },
        { "only tag unclosed", L"x <b y", { { L"x <b y", L"d" } } },
        { "\"<a \" at the end", L"tail <a ", { { L"tail <a ", L"d" } } },
        { "double quotes, upper case", L"<A HREF=\"u\">v</A>w", { { L"", L"d" }, { L"v", L"u" }, { L"w", L"d" } } },
        { "mismatched quotes", L"<a href=\"q'>v</a>", { { L"", L"d" }, { L"v", L"q'" }, { L"", L"d" } } },
        { "no href", L"<a name=n>v</a>", { { L"", L"d" }, { L"v", L"d" }, { L"", L"d" } } },
        { "other tags", L"a<b>b</b>c", { { L"a", L"d" }, { L"b", L"d" }, { L"c", L"d" } } },
        { "link never closed", L"a <a href=u>b", { { L"a <a href=u>b", L"d" } } },
        { "later tag never closed", L"a<i>b<i c", { { L"a", L"d" }, { L"b<i c", L"d" } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CScene::Texts list;
        const int n = CScene::ParseLinks(list, c.text.c_str(), nullptr, nullptr, L"d", nullptr);
        // Both sizes are asserted before the loop, since it indexes the expected runs by the size
        // of the list.
        ASSERT_EQ(c.runs.size(), (size_t)n);
        ASSERT_EQ(c.runs.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_STREQ(c.runs[i].text, list[i].GetText().GetString()) << i;
            EXPECT_STREQ(c.runs[i].href, list[i].GetHref().GetString()) << i;
        }
    }

    // Thousands of nested links: the depth stops, the innermost text stays in a run.
    std::wstring nested;
    for (int i = 0; i < 5000; ++i)
        nested += L"<a href=u>";
    nested += L"core";
    for (int i = 0; i < 5000; ++i)
        nested += L"</a>";
    CScene::Texts list;
    const int n = CScene::ParseLinks(list, nested.c_str(), nullptr, nullptr, L"d", nullptr);
    EXPECT_EQ((size_t)n, list.size());
    bool core = false;
    // How many runs the nesting makes is left open; just the returned count and the survival of
    // the innermost text are checked.
    for (const CText& t : list)
        core = core || t.GetText().Find(L"core") >= 0;
    EXPECT_TRUE(core);
}

TEST(Scene, RendersByRelations)
{
    // A scene without runs draws its body at the size of a single "@", so this is the expected
    // size below.
    const SIZE at = MeasureInRenderFont(L"@");
    CScene empty;
    CFilterGroup shadow(L"in");
    CFilter drop;
    // The filter and its arguments are spelled in mixed case on purpose here: the renderer has to
    // find them regardless of case.
    drop.SetName(L"DropShadow");
    drop.AddArgument(L"OFFX", L"3");
    drop.AddArgument(L"offy", L"2");
    shadow.Add(drop);
    Picture plainBody(empty.RenderTexts(0, RGB(255, 255, 255), nullptr));
    ASSERT_TRUE(plainBody.ok);
    EXPECT_EQ(at.cx, plainBody.bmp.GetWidth());
    EXPECT_EQ(at.cy, plainBody.bmp.GetHeight());
    Picture body(empty.RenderTexts(0, RGB(255, 255, 255), &shadow));
    ASSERT_TRUE(body.ok);
    // The offsets are 3 and 2. The width grows by offx once, but the height by twice offy, which
    // makes 4.
    EXPECT_EQ(at.cx + 3, body.bmp.GetWidth());
    EXPECT_EQ(at.cy + 4, body.bmp.GetHeight());

    // Body runs lie side by side: the width is the sum of theirs.
    CScene two;
    two.AddText(L"abc", nullptr, nullptr, nullptr, nullptr, FALSE);
    two.AddText(L"defgh", nullptr, nullptr, nullptr, nullptr, FALSE);
    Picture row(two.RenderTexts(0, RGB(255, 255, 255), nullptr));
    ASSERT_TRUE(row.ok);
    EXPECT_EQ(MeasureInRenderFont(L"abc").cx + MeasureInRenderFont(L"defgh").cx, row.bmp.GetWidth());

    // A shadow without a colour on white is grey 127.
    CScene shaded;
    shaded.SetTitle(L"WWWW", L"white", L"black", nullptr, nullptr);
    Picture noShadow(shaded.RenderTitle(0, RGB(255, 255, 255), 0, 0, 0, nullptr));
    ASSERT_TRUE(noShadow.ok);
    Picture withShadow(shaded.RenderTitle(0, RGB(255, 255, 255), 0, 0, 0, &shadow));
    ASSERT_TRUE(withShadow.ok);
    // Smoothed glyph edges may happen to have this grey without a shadow, so the plain picture's
    // count is the base and the shadow must add more than ten pixels to it.
    EXPECT_GT(withShadow.Count(0x7F7F7F), noShadow.Count(0x7F7F7F) + 10);

    // Widths: minimum, maximum, and the first characters followed by "...".
    CScene titled;
    const std::wstring thirty = L"abcdefghijklmnopqrstuvwxyzABCD";
    titled.SetTitle(thirty.c_str(), nullptr, nullptr, nullptr, nullptr);
    struct Case { int minWidth, maxWidth, maxChars; int width; };
    // Zero means no limit. The title has 30 characters: a limit of 20 cuts it and adds the dots,
    // while a limit of 30 leaves it whole. The minimum width widens the picture, and the maximum
    // of 50 holds even though 20 characters would need more room.
    const Case cases[] = {
        { 0, 0, 20, MeasureInRenderFont((thirty.substr(0, 20) + L"...").c_str()).cx },
        { 0, 0, 30, MeasureInRenderFont(thirty.c_str()).cx },
        { 2000, 0, 0, 2000 },
        { 0, 50, 20, 50 },
    };
    for (const Case& c : cases)
    {
        Picture title(titled.RenderTitle(0, RGB(255, 255, 255), c.minWidth, c.maxWidth, c.maxChars, nullptr));
        ASSERT_TRUE(title.ok);
        EXPECT_EQ(c.width, title.bmp.GetWidth()) << c.minWidth << " " << c.maxWidth << " " << c.maxChars;
    }

    // Extreme sizes give no bitmap, and a huge title is cut quickly.
    struct Extreme { const wchar_t* offx; const wchar_t* offy; };
    // 2147483647 is the largest int, so adding any width or height to it would overflow. The
    // render has to give up with a null handle, as it does for a large negative offset.
    const Extreme extremes[] = { { L"2147483647", L"0" }, { L"0", L"-1000" }, { L"0", L"2147483647" } };
    for (const Extreme& e : extremes)
    {
        CFilterGroup big(L"title");
        CFilter f;
        f.SetName(L"dropshadow");
        f.AddArgument(L"offx", e.offx);
        f.AddArgument(L"offy", e.offy);
        big.Add(f);
        EXPECT_EQ(nullptr, titled.RenderTitle(0, 0, 0, 0, 0, &big)) << e.offx << " " << e.offy;
    }
    CScene huge;
    huge.SetTitle(std::wstring(200000, L'M').c_str(), nullptr, nullptr, nullptr, nullptr);
    const DWORD t0 = GetTickCount();
    Picture cut(huge.RenderTitle(0, RGB(255, 255, 255), 0, 120, 0, nullptr));
    EXPECT_TRUE(cut.ok);
    EXPECT_EQ(120, cut.bmp.GetWidth());
    // The difference is unsigned, so it stays right even if the tick count wraps to zero during
    // the render.
    EXPECT_LT(GetTickCount() - t0, testkit::Patient(60000));
}

TEST(Scene, HitTestFallsBackToTheSceneLink)
{
    CScene scene;
    scene.SetBaseURL(L"http://example.com/dir/page.html");
    scene.SetLink(L"other.html", L"_top");
    scene.SetTitle(L"T", nullptr, nullptr, L"/title.html", nullptr);
    scene.AddText(L"abc", nullptr, nullptr, L"run.html", nullptr, FALSE);
    scene.AddText(L"def", nullptr, nullptr, nullptr, nullptr, FALSE);
    const int abc = MeasureInRenderFont(L"abc").cx;
    struct Case { BOOL title; int x; const wchar_t* address; };
    // Addresses are resolved against the base: "run.html" replaces "page.html" within /dir/, and
    // "/title.html" starts from the root. The column at x equal to the first run's width still
    // belongs to that run, and the next one belongs to the second.
    const Case cases[] = {
        { TRUE, 0, L"http://example.com/title.html" },
        { FALSE, 1, L"http://example.com/dir/run.html" },
        { FALSE, abc, L"http://example.com/dir/run.html" },
        { FALSE, abc + 1, L"http://example.com/dir/other.html" },    // a run without its own link
        { FALSE, 100000, L"http://example.com/dir/other.html" },      // right of all runs
    };
    for (const Case& c : cases)
    {
        CString address, target;
        EXPECT_TRUE(scene.HitTest(c.title, c.x, 1, address, target));
        EXPECT_STREQ(c.address, address.GetString()) << c.x;
        // The target is the scene's own even when the address comes from the title or from a run.
        EXPECT_STREQ(L"_top", target.GetString());
    }
    EXPECT_STREQ(L"", scene.CombineURL(nullptr).GetString());
}

TEST(PageXMLException, FilledFromARealParseError)
{
    CPageXMLException none;
    EXPECT_EQ(0, none.GetErrorCode());
    EXPECT_FALSE(none.SetParseError(nullptr));

    IXMLDOMDocumentPtr doc = NewDocument();
    // Starts as true, so the assertion below holds only if loadXML itself reports the failure.
    VARIANT_BOOL ok = VARIANT_TRUE;
    doc->loadXML(_bstr_t(L"<a>\n<b></a>"), &ok);
    ASSERT_EQ(VARIANT_FALSE, ok);
    IXMLDOMParseErrorPtr error = doc->GetparseError();
    // Filled with a source text and an address beforehand, to show what SetParseError replaces and
    // what it leaves alone.
    CPageXMLException record(0, 0, 0, 0, nullptr, L"kept", L"http://doc/");
    ASSERT_TRUE(record.SetParseError(error));
    EXPECT_NE(0, record.GetErrorCode());
    EXPECT_FALSE(record.GetReason().IsEmpty());
    // Every field is the parser's own; a string it leaves null keeps what the record held.
    long value = -1;
    error->get_errorCode(&value);
    EXPECT_EQ(value, record.GetErrorCode());
    error->get_line(&value);
    EXPECT_EQ(value, record.GetLine());
    error->get_linepos(&value);
    EXPECT_EQ(value, record.GetLinePos());
    error->get_filepos(&value);
    EXPECT_EQ(value, record.GetFilePos());
    EXPECT_STREQ((const wchar_t*)error->Getreason(), record.GetReason().GetString());
    // Held in a named variable because the check below reads its pointer more than once.
    const _bstr_t srcText = error->GetsrcText();
    // A null string from the parser means that "kept" must still be there, whereas an empty but
    // non-null one replaces it.
    EXPECT_STREQ(srcText.length() || (const wchar_t*)srcText ? (const wchar_t*)srcText : L"kept",
                 record.GetSrcText().GetString());

    try
    {
        // Throws a copy, so the checks in the handler show that the fields survive copying.
        throw CPageXMLException(record);
    }
    catch (const CPageXMLException& caught)
    {
        EXPECT_EQ(record.GetErrorCode(), caught.GetErrorCode());
        EXPECT_EQ(record.GetFilePos(), caught.GetFilePos());
        EXPECT_EQ(record.GetLinePos(), caught.GetLinePos());
        EXPECT_STREQ(record.GetReason().GetString(), caught.GetReason().GetString());
        EXPECT_STREQ(record.GetSrcText().GetString(), caught.GetSrcText().GetString());
        EXPECT_STREQ(record.GetURL().GetString(), caught.GetURL().GetString());
    }
}
