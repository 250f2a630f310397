// The feed records: defaults, clamping setters, the saved site state, tag removal, the logo
// snippet and the two orderings.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FeedItem.h"
#include "FeedSite.h"
#include "FeedSiteItem.h"
#include "HtmlTags.h"
#include "RSSTreeSite.h"

// These values are what a record holds when nothing has been read or set, so changing a
// constructor default shows up here first.
TEST(FeedRecordsTest, DefaultsOfEveryRecord)
{
    const CFeedItem item;
    EXPECT_EQ(2, item.GetState());
    // The default label 5 is also what SetLabel falls back to for a number outside 0 to 6.
    EXPECT_EQ(5, item.GetLabel());
    EXPECT_TRUE(item.GetTitle().IsEmpty());
    EXPECT_TRUE(item.GetAuthor().IsEmpty());
    // An unset date reads as time zero, not as the current time, so it sorts as the oldest under
    // the release date orderings.
    EXPECT_EQ(0, item.GetReleaseDate().GetTime());
    EXPECT_EQ(0, item.GetFetchDate().GetTime());
    EXPECT_TRUE(item.GetEnclosure().GetUrl().IsEmpty());
    EXPECT_EQ(0, item.GetEnclosure().GetLength());

    const CFeedSite site;
    EXPECT_EQ(CString(L"test"), site.GetItemFileId());
    EXPECT_TRUE(site.GetUseCommon());
    EXPECT_TRUE(site.IsEnabled());
    EXPECT_FALSE(site.IsKeepGenre());
    EXPECT_EQ(0, site.GetState());
    EXPECT_EQ(0, site.GetUnreadCount());
    EXPECT_EQ(0, site.GetAllCount());
    EXPECT_TRUE(site.GetAllKeep());
    // 99 is both the default and the value SetKeepDays puts in place of a number outside 1 to 99.
    EXPECT_EQ(99, site.GetKeepDays());
    EXPECT_EQ(0, site.GetKeepState());
    EXPECT_EQ(100, site.GetUpdateLevel());
    EXPECT_EQ(0, site.GetRegistDate().GetTime());
    EXPECT_TRUE(site.GetImageUrl().IsEmpty());

    // The second item constructor keeps state and label as given.
    const CFeedItem made(L"t", L"l", L"d", L"c", 9, 42, CFeedEncFile(L"u", 3, L"x"));
    EXPECT_EQ(9, made.GetState());
    // SetLabel turns 7 and 99 into 5, so getting 42 back shows that the constructor does not apply
    // that rule.
    EXPECT_EQ(42, made.GetLabel());
    EXPECT_TRUE(made.GetAuthor().IsEmpty());
    EXPECT_EQ(CString(L"u"), made.GetEnclosure().GetUrl());
}

// One input goes through three setters with different rules. A label outside 0 to 6 becomes 5,
// keep days outside 1 to 99 become 99, and an update level is cut to the nearer end of 0 to 150.
TEST(FeedRecordsTest, ClampingSetters)
{
    // The inputs sit on both sides of each limit. For example, 0 is a valid label and level but
    // gives 99 keep days, while 7 is a valid number of days and a valid level but gives label 5.
    const struct { int in; int label; int days; int level; } cases[] = {
        { -1, 5, 99, 0 },   { 0, 0, 99, 0 },    { 1, 1, 1, 1 },      { 5, 5, 5, 5 },
        { 6, 6, 6, 6 },     { 7, 5, 7, 7 },     { 99, 5, 99, 99 },   { 100, 5, 99, 100 },
        { -3, 5, 99, 0 },   { 150, 5, 99, 150 }, { 151, 5, 99, 150 }, { 250, 5, 99, 150 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Fresh records for each input keep a setter that ignored its argument from passing on a
        // value left by the previous row.
        CFeedItem item;
        item.SetLabel(c.in);
        EXPECT_EQ(c.label, item.GetLabel());
        CSiteSettings settings;
        settings.SetKeepDays(c.in);
        EXPECT_EQ(c.days, settings.GetKeepDays());
        settings.SetUpdateLevel(c.in);
        EXPECT_EQ(c.level, settings.GetUpdateLevel());
        // The site's accessors act on its own settings with the same rules.
        CFeedSite site;
        site.SetKeepDays(c.in);
        site.SetUpdateLevel(c.in);
        EXPECT_EQ(c.days, site.GetKeepDays());
        EXPECT_EQ(c.level, site.GetUpdateLevel());
        // Keep state is stored as it comes.
        site.SetKeepState(c.in);
        EXPECT_EQ(c.in, site.GetKeepState());
    }

    // Stepping obeys the same limits as setting: 149 goes up to 150 and stays there on the next
    // call, and 1 goes down to 0. The checks fix the ends of the range, not the size of a step.
    CSiteSettings settings;
    settings.SetUpdateLevel(149);
    settings.IncreaseUpdateLevel();
    EXPECT_EQ(150, settings.GetUpdateLevel());
    settings.IncreaseUpdateLevel();
    EXPECT_EQ(150, settings.GetUpdateLevel());
    settings.SetUpdateLevel(1);
    settings.DecreaseUpdateLevel();
    EXPECT_EQ(0, settings.GetUpdateLevel());
}

// RestoreState goes back to the last resting state, not simply to the previous one. The rows show
// 1 and 4 being remembered when left, while leaving 2, 3 or 5 does not replace what was
// remembered.
TEST(FeedRecordsTest, SiteStateIsSavedOnlyWhenLeavingARestingState)
{
    // In the fourth row, leaving 1 for 4 remembers 1, then leaving 4 for 5 remembers 4, so 4 comes
    // back. In the last row 4 is remembered at the first step and survives the moves through 2, 3,
    // 5 and 2.
    const struct { int start; std::vector<int> steps; int restored; } cases[] = {
        { 4, { 5, 2 }, 4 },
        { 1, { 3, 5 }, 1 },
        { 0, { 5 }, 0 },
        { 1, { 4, 5 }, 4 },
        { 4, { 2, 3, 5, 2 }, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        CFeedSite site;
        site.SetState(c.start);
        for (int s : c.steps)
            site.SetState(s);
        // The steps must really have taken effect; otherwise a SetState that did nothing would
        // pass the rows whose restored value equals the start.
        EXPECT_EQ(c.steps.back(), site.GetState());
        site.RestoreState();
        EXPECT_EQ(c.restored, site.GetState());
    }
}

// Brackets are paired by nesting, so an inner pair disappears together with the outer one around
// it, and entities such as &amp; are left undecoded.
TEST(FeedRecordsTest, TagRemoval)
{
    // One unclosed bracket keeps the whole text as it was: a<b>c<d comes back with its complete
    // <b> too. A closing bracket with no partner is ordinary text, so <p>x</p>>y gives x>y.
    const struct { const wchar_t* in; const wchar_t* out; } cases[] = {
        { L"a<b>c</b>d", L"acd" },
        { L"<<b>>x", L"x" },
        { L"x<y", L"x<y" },
        { L"a<b>c<d", L"a<b>c<d" },
        { L"a>b<c>", L"a>b" },
        { L"plain &amp; text", L"plain &amp; text" },
        { L"", L"" },
        { L"<>", L"" },
        { L"<a<b>>", L"" },
        { L"1<2>3<4>5", L"135" },
        { L"<p>x</p>>y", L"x>y" },
    };
    for (const auto& c : cases) {
        // The narrow copy only labels a failure in the test output; the comparison itself uses the
        // wide text.
        SCOPED_TRACE(testing::Message() << (const char*)CStringA(c.in));
        EXPECT_EQ(CString(c.out), RemoveHtmlTags(c.in));
    }

    // The setters keep the markup and removal happens on reading, when the getter is passed true.
    // Calling GetTitle without an argument returns the stored text, as the item check below shows.
    CFeedSite site;
    site.SetTitle(L"<b>News</b>");
    site.SetDescription(L"<i>about</i> us");
    EXPECT_EQ(CString(L"<b>News</b>"), site.GetTitle(false));
    EXPECT_EQ(CString(L"News"), site.GetTitle(true));
    EXPECT_EQ(CString(L"about us"), site.GetDescription(true));
    CFeedItem item;
    item.SetTitle(L"a<b>c</b>d");
    item.SetDescription(L"<p>x</p>");
    EXPECT_EQ(CString(L"a<b>c</b>d"), item.GetTitle());
    EXPECT_EQ(CString(L"acd"), item.GetTitle(true));
    EXPECT_EQ(CString(L"x"), item.GetDescription(true));
}

TEST(FeedRecordsTest, TagRemovalOfALongMarkedUpTextIsLinear)
{
    // A description of a few megabytes full of tags must not take quadratic time.
    CString text;
    std::wstring build;
    for (int i = 0; i < 200000; ++i)
        build += L"<p>word</p>";
    // Each round adds 11 characters, so the input has 2,200,000. The length is passed explicitly
    // and cast because CString counts in int.
    const CString out = RemoveHtmlTags(CString(build.c_str(), (int)build.size()));
    // Four letters of word remain from each of the 200,000 rounds, which gives 800,000. No time is
    // measured, so slow growth would show only as a test that drags.
    EXPECT_EQ(800000, out.GetLength());
}

// The address decides whether there is a picture at all, the title whether it carries alt or
// border, and the link whether an anchor surrounds it.
TEST(FeedRecordsTest, LogoSnippetOfOrdinaryValues)
{
    // This is the form for an empty title: border="0" stands where alt would otherwise be.
    const wchar_t* kBordered = L"<img src=\"http://e.test/l.png\" border=\"0\" style=\"max-height:40px;\" "
                               L"onerror=\"this.style.visibility='hidden';\"/>";
    // An empty address gives an empty snippet even with a title and a link. The last row shows
    // that the scheme is matched without regard to case and written back as it came, while & in an
    // address becomes &amp;.
    const struct { const wchar_t* url; const wchar_t* title; const wchar_t* link; const wchar_t* html; } cases[] = {
        { L"", L"Logo", L"http://e.test/", L"" },
        { L"http://e.test/l.png", L"", L"", kBordered },
        { L"http://e.test/l.png", L"Logo", L"",
          L"<img src=\"http://e.test/l.png\" alt=\"Logo\" style=\"max-height:40px;\" "
          L"onerror=\"this.style.visibility='hidden';\"/>" },
        { L"http://e.test/l.png", L"", L"https://e.test/",
          L"<a href=\"https://e.test/\"><img src=\"http://e.test/l.png\" border=\"0\" style=\"max-height:40px;\" "
          L"onerror=\"this.style.visibility='hidden';\"/></a>" },
        { L"HTTPS://e.test/l.png?a=1&b=2", L"", L"",
          L"<img src=\"HTTPS://e.test/l.png?a=1&amp;b=2\" border=\"0\" style=\"max-height:40px;\" "
          L"onerror=\"this.style.visibility='hidden';\"/>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (const char*)CStringA(c.url) << " " << (const char*)CStringA(c.link));
        CFeedSite site;
        site.SetImageUrl(c.url);
        site.SetImageTitle(c.title);
        site.SetImageLink(c.link);
        EXPECT_EQ(CString(c.html), site.GetImageHtml());
    }
}

// Each of the three values is escaped for the quoted attribute it lands in, and an address must
// also pass a scheme check. A refused picture address empties the snippet; a refused link costs
// only the anchor.
TEST(FeedRecordsTest, LogoSnippetOfHostileValues)
{
    // The %s takes the title already escaped. Format reads this pattern, so it may hold no other
    // percent sign; the rows that contain %60 are given as full text and never pass through
    // Format.
    const wchar_t* kPicture = L"<img src=\"http://e.test/l.png\" alt=\"%s\" style=\"max-height:40px;\" "
                              L"onerror=\"this.style.visibility='hidden';\"/>";
    // A null html means the plain picture without an anchor, built in the loop from the title.
    // Such a row must use the title T or the one quoted title, since the loop knows the escaped
    // form of just these two.
    const struct { const wchar_t* url; const wchar_t* title; const wchar_t* link; const wchar_t* html; } cases[] = {
        // Markup and quotes in every text stay text.
        { L"http://e.test/l.png\"><script>alert(1)</script>", L"", L"",
          L"<img src=\"http://e.test/l.png&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\" border=\"0\" "
          L"style=\"max-height:40px;\" onerror=\"this.style.visibility='hidden';\"/>" },
        { L"http://e.test/l.png", L"a\" onload=\"x()' <b>", L"", nullptr },
        { L"http://e.test/l.png", L"T", L"http://e.test/\"><script>",
          L"<a href=\"http://e.test/&quot;&gt;&lt;script&gt;\"><img src=\"http://e.test/l.png\" alt=\"T\" "
          L"style=\"max-height:40px;\" onerror=\"this.style.visibility='hidden';\"/></a>" },
        // Backticks, which some engines write back out as quotes, go from a text and are escaped
        // in an address; control characters in a text become spaces.
        { L"http://e.test/l.png", L"``onerror=alert(1)\x01x", L"",
          L"<img src=\"http://e.test/l.png\" alt=\"onerror=alert(1) x\" style=\"max-height:40px;\" "
          L"onerror=\"this.style.visibility='hidden';\"/>" },
        { L"http://e.test/`l`.png", L"T", L"http://e.test/`onerror=x`",
          L"<a href=\"http://e.test/%60onerror=x%60\"><img src=\"http://e.test/%60l%60.png\" alt=\"T\" "
          L"style=\"max-height:40px;\" onerror=\"this.style.visibility='hidden';\"/></a>" },
        // Other schemes: no picture at all, or the picture without its anchor. An address is read
        // as a browser reads it: blanks around it and line ends inside do not hide its scheme.
        { L"javascript:alert(1)", L"T", L"http://e.test/", L"" },
        { L"data:image/png;base64,AAAA", L"", L"", L"" },
        { L" java\nscript:alert(1)", L"", L"", L"" },
        { L"http://e.test/l\x01.png", L"", L"", L"" },
        { L"http://e.test/l.png", L"T", L"\tjava\tscript:alert(1)", nullptr },
        { L"http://e.test/l.png", L"T", L"http://e.test/\x02x", nullptr },
        { L"http://e.test/l.png", L"T", L"javascript:alert(1)", nullptr },
        { L"http://e.test/l.png", L"T", L"data:text/html,<script>", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (const char*)CStringA(c.url) << " " << (const char*)CStringA(c.link));
        CFeedSite site;
        site.SetImageUrl(c.url);
        site.SetImageTitle(c.title);
        site.SetImageLink(c.link);
        CString expected;
        // A full text in the row wins. Otherwise the title picks the escaped form, and the last
        // branch spells it out: double quotes become &quot;, the apostrophe &#39; and the angle
        // brackets &lt; and &gt;.
        if (c.html != nullptr)
            expected = c.html;
        else if (CString(c.title) == L"T")
            expected.Format(kPicture, L"T");
        else
            expected.Format(kPicture, L"a&quot; onload=&quot;x()&#39; &lt;b&gt;");
        EXPECT_EQ(expected, site.GetImageHtml());
    }
}

// The standard sorts need a strict ordering, in which equal elements compare false both ways. A
// comparison that said true for equal values would break that requirement and could upset their
// order.
TEST(FeedRecordsTest, OrderingsAreStrictAndStableSortsKeepEqualOrder)
{
    std::vector<CFeedItem> items(4);
    // The two dates of 100 are the tie. The titles 0 to 3 record the starting positions, so the
    // sorted order can be read back as a string.
    const __time64_t dates[] = { 100, 300, 100, 200 };
    for (int i = 0; i < 4; ++i) {
        items[i].SetReleaseDate(CTime(dates[i]));
        items[i].SetTitle(CString(std::to_wstring(i).c_str()));
    }
    EXPECT_FALSE(CFeedItem::ReleaseDateGreater(items[0], items[2]));
    EXPECT_FALSE(CFeedItem::ReleaseDateLess(items[0], items[2]));
    std::stable_sort(items.begin(), items.end(), CFeedItem::ReleaseDateGreater);
    std::wstring order;
    for (const CFeedItem& item : items)
        order += item.GetTitle().GetString();
    // Newest first gives 300, 200, 100, 100, which are items 1, 3, 0 and 2; item 0 stays ahead of
    // item 2 because the sort is stable.
    EXPECT_EQ(L"1302", order);

    // The queue entries point into this array, so it must outlive them and must not move. Sorting
    // rearranges the entries, not the sites.
    CFeedSite sites[3];
    std::vector<CRSSTreeSite> queue;
    const int levels[] = { 100, 150, 100 };
    for (int i = 0; i < 3; ++i) {
        CSiteSettings settings;
        settings.SetUpdateLevel(levels[i]);
        // The handles are made-up numbers from 1 to 3 that are only compared here, never passed to
        // a tree control.
        queue.emplace_back(settings, (HTREEITEM)(INT_PTR)(i + 1), &sites[i]);
    }
    EXPECT_FALSE(CRSSTreeSite::UpdateLevelGreater(queue[0], queue[2]));
    std::stable_sort(queue.begin(), queue.end(), CRSSTreeSite::UpdateLevelGreater);
    // Levels 100, 150, 100 put site 1 first and keep site 0 ahead of site 2. Comparing addresses
    // proves that the entries refer to the original sites and not to copies.
    EXPECT_EQ(&sites[1], queue[0].m_pSite);
    EXPECT_EQ(&sites[0], queue[1].m_pSite);
    EXPECT_EQ(&sites[2], queue[2].m_pSite);
    // Handle 3 was stored with the third site, so the handle and the site pointer moved together
    // in the sort.
    EXPECT_EQ((HTREEITEM)3, queue[2].m_hItem);
    EXPECT_TRUE(CRSSTreeSite::UpdateLevelLess(queue[1], queue[0]));
}

// Both ways of copying are covered, construction and assignment. The copy must carry every value
// set here and then change without reaching back into its source.
TEST(FeedRecordsTest, CopiesAreDeep)
{
    CFeedSiteItem source;
    source.m_site.SetTitle(L"Site");
    source.m_site.SetImageUrl(L"http://e.test/l.png");
    source.m_site.SetKeepDays(7);
    source.m_site.SetState(3);
    source.m_item.SetEnclosure(CFeedEncFile(CString(L"http://e.test/a.mp3"), 12, CString(L"audio/mpeg")));

    CFeedSiteItem copy(source);
    EXPECT_EQ(CString(L"Site"), copy.m_site.GetTitle());
    EXPECT_EQ(7, copy.m_site.GetKeepDays());
    EXPECT_EQ(3, copy.m_site.GetState());
    EXPECT_EQ(CString(L"http://e.test/l.png"), copy.m_site.GetImageUrl());
    EXPECT_EQ(12, copy.m_item.GetEnclosure().GetLength());

    // Strings, a number and the nested enclosure are all overwritten in the copy. Had the two
    // records shared any of this storage, the source checks that follow would see the new values.
    copy.m_site.SetTitle(L"Other");
    copy.m_site.SetKeepDays(3);
    copy.m_site.SetImageUrl(L"http://x.test/");
    copy.m_item.SetEnclosure(CFeedEncFile());
    EXPECT_EQ(CString(L"Site"), source.m_site.GetTitle());
    EXPECT_EQ(7, source.m_site.GetKeepDays());
    EXPECT_EQ(CString(L"http://e.test/l.png"), source.m_site.GetImageUrl());
    EXPECT_EQ(CString(L"http://e.test/a.mp3"), source.m_item.GetEnclosure().GetUrl());

    // Declaring first and assigning afterwards matters: with an initialiser on the same line, the
    // copy constructor would run again instead of the assignment operator.
    CFeedSiteItem assigned;
    assigned = source;
    EXPECT_EQ(CString(L"audio/mpeg"), assigned.m_item.GetEnclosure().GetType());
}
