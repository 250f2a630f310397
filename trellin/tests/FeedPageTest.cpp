/*
 * Writes small feeds into a temporary folder, lets CRSSInfo and CNewsMLInfo read them through file
 * addresses, and checks the scenes they turn into. Items, Rss and Rdf build the feed text, the
 * fixture's Site stores it and wraps it as a site, and its Refresh runs the page and returns the
 * scenes. Describe flattens those into one string, so that a single comparison covers number,
 * title, text and link. Page settings are checked separately by loading, saving and loading again.
 */
#include <gtest/gtest.h>
#include "PageTestSupport.h"
#include "TestOwner.h"
#include <page/NewsMLInfo.h>
#include <page/RSSInfo.h>
#include <TempFolder.h>

using tolmarch::trellin::CNewsMLInfo;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageXMLException;
using tolmarch::trellin::CRSSInfo;
using tolmarch::trellin::CScene;
using tolmarch::trellin::CText;
using testkit::TempFolder;
using trellintest::Element;
using trellintest::Narrow;

namespace {

// Both ends are included: Items(4, 6) gives t4, t5 and t6. In the rdf form the address sits in the
// rdf:about attribute and there is no link element.
std::string Items(int from, int to, bool rdf = false)
{
    std::string s;
    for (int i = from; i <= to; ++i)
    {
        const std::string n = std::to_string(i);
        s += rdf ? "<item rdf:about='http://127.0.0.1/" + n + "'><title>t" + n + "</title><description>d" + n +
                       "</description></item>"
                 : "<item><title>t" + n + "</title><link>http://127.0.0.1/" + n + "</link><description>d" + n +
                       "</description></item>";
    }
    return s;
}

// The channel's title and link are fixed because items that lack their own fall back to them,
// which shows up as Chan and /chan in the expected strings.
std::string Rss(const std::string& channelBody)
{
    return "<rss version='2.0'><channel><title>Chan</title><link>http://127.0.0.1/chan</link>" + channelBody +
           "</channel></rss>";
}

// In RSS 1.0 the items are siblings of the channel and not its children, so they are appended
// after its closing tag.
std::string Rdf(const std::string& items)
{
    return "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='http://purl.org/rss/1.0/' "
           "xmlns:dc='http://purl.org/dc/elements/1.1/'><channel rdf:about='http://127.0.0.1/'><title>R</title>"
           "<link>http://127.0.0.1/r</link></channel>" + items + "</rdf:RDF>";
}

struct FeedFixture : ::testing::Test
{
    TempFolder folder;
    // Gives each feed of a test its own file name, so that a page with several sites does not read
    // the same text for all of them.
    int next = 0;

    // A site of the feed text, kept in a file of its own.
    CRSSInfo::CSite Site(const std::string& feed, int limit = 0)
    {
        const std::wstring name = L"feed" + std::to_wstring(next++) + L".xml";
        folder.WriteFile(name, feed);
        CRSSInfo::CSite site;
        site.SetURL(trellintest::FileUrl(folder / name).c_str());
        // Zero stands for no limit.
        site.SetLimit(limit);
        // The text stays empty and just the background is set, so a test can recognise the
        // template by its navy colour while the words of the title come from the feed.
        site.SetTitle(L"", L"navy", NULL, NULL, NULL);
        return site;
    }

    CPageBase::SceneList Refresh(CPageBase& page, int first = 0, CPageXMLException* pError = nullptr)
    {
        page.SetRunning(TRUE);
        CPageBase::SceneList scenes;
        // Takes the error when the caller does not ask for it. Such a test notices a failed feed
        // just by the scenes that are missing.
        CPageXMLException own;
        page.Refresh(page.GetSources(), scenes, first, pError ? pError : &own);
        return scenes;
    }
};

std::string Describe(const CPageBase::SceneList& scenes)
{
    std::string s;
    for (const CScene& c : scenes)
    {
        CScene& scene = const_cast<CScene&>(c);
        s += std::to_string(scene.GetNumber()) + ":" + Narrow(scene.GetTitle()->GetText()) + "/";
        for (int i = 0; i < scene.GetTextCount(); ++i)
            s += Narrow(scene.GetText(i)->GetText());
        s += "@" + Narrow(scene.GetLink()) + "|";
    }
    return s;
}

} // namespace

TEST_F(FeedFixture, ItemLimitsAndChannelsAsTable)
{
    struct Row
    {
        const char* name;
        std::string feed;
        // The limit holds for each channel and not for the whole feed. In the row with two
        // channels of three items a limit of 2 gives 2 + 2 = 4 scenes; item 7, which stands
        // outside both channels, gives none.
        int limit;
        size_t count;
        std::string first;
    };
    // In the RSS 1.0 rows the channel is a sibling of the items and must not use up the limit:
    // three of five still means three items.
    const Row rows[] = {
        {"RSS 2.0, limit 2 of 5", Rss(Items(1, 5)), 2, 2, "3:t1/d1@http://127.0.0.1/1|"},
        {"RSS 2.0, no limit", Rss(Items(1, 5)), 0, 5, "3:t1/d1@http://127.0.0.1/1|"},
        {"RSS 1.0, limit 3 of 5 beside the channel", Rdf(Items(1, 5, true)), 3, 3, "3:t1/d1@http://127.0.0.1/1|"},
        {"RSS 1.0, no limit", Rdf(Items(1, 5, true)), 0, 5, "3:t1/d1@http://127.0.0.1/1|"},
        {"two channels of three, limit 2", "<rss><channel><link>http://127.0.0.1/a</link>" + Items(1, 3) +
                                               "</channel><channel>" + Items(4, 6) + "</channel>" + Items(7, 7) +
                                               "</rss>",
         2, 4, "3:t1/d1@http://127.0.0.1/1|"},
        {"an unknown root gives nothing", "<feed><entry/></feed>", 0, 0, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CRSSInfo page;
        page.AddSite(Site(row.feed, row.limit));
        const CPageBase::SceneList scenes = Refresh(page, 3);
        ASSERT_EQ(row.count, scenes.size());
        // An empty list has no front to describe.
        if (row.count) {
            EXPECT_EQ(row.first, Describe({scenes.front()}));
        }
        // Numbers go on from the first one passed to Refresh without a gap, also from one channel
        // to the next: the four scenes of the two channels are 3, 4, 5 and 6.
        int expected = 3;
        for (const CScene& scene : scenes) {
            EXPECT_EQ(expected++, scene.GetNumber());
        }
    }
}

TEST_F(FeedFixture, ItemsBecomeScenesAsTable)
{
    struct Row
    {
        const char* name;
        std::string item;
        const char* formatType;
        // When empty, the description is not compared and the row rests on the text count alone.
        std::string expected;
        // The markup row expects three: the text before the link, the link itself and the text
        // after it.
        int texts;
    };
    // The address is taken from rdf:about, then from link, then from the channel. The prefixes are
    // bound to a mere x here and are still recognised, so the namespace address does not decide.
    // In the last row dc:date takes precedence over pubDate, and when it cannot be read the good
    // pubDate is not used in its place.
    const Row rows[] = {
        {"about wins over link", "<item rdf:about='http://127.0.0.1/about' xmlns:rdf='x'><title>t</title><link>"
                                 "http://127.0.0.1/l</link><description>d</description></item>",
         "", "0:t/d@http://127.0.0.1/about|", 1},
        {"no link: the channel's", "<item><title>t</title><description>d</description></item>", "",
         "0:t/d@http://127.0.0.1/chan|", 1},
        {"only a title: the text is the title, the title the channel's", "<item><title>only</title></item>", "",
         "0:Chan/only@http://127.0.0.1/chan|", 1},
        {"nothing at all still makes a scene", "<item/>", "", "0:Chan/@http://127.0.0.1/chan|", 1},
        {"a less-than alone is plain text", "<item><title>t</title><description>a &lt; b</description></item>", "",
         "0:t/a < b@http://127.0.0.1/chan|", 1},
        {"markup is parsed into runs",
         "<item><title>t</title><description>x &lt;a href='http://127.0.0.1/in'&gt;y&lt;/a&gt; z</description></item>",
         "", "", 3},
        {"topic with an unreadable dc:date shows no date",
         "<item xmlns:dc='x'><title>t</title><dc:date>soon</dc:date><pubDate>Sat, 01 Aug 2009 21:05:09 +0200"
         "</pubDate></item>",
         "topic", "0:Chan/t@http://127.0.0.1/chan|", 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CRSSInfo page;
        // In the topic layout the item's title becomes the text and the channel's title the
        // heading, so the description has no place there.
        page.SetFormatType(CString(row.formatType));
        page.AddSite(Site(Rss(row.item)));
        const CPageBase::SceneList scenes = Refresh(page);
        ASSERT_EQ(1u, scenes.size());
        if (!row.expected.empty()) {
            EXPECT_EQ(row.expected, Describe(scenes));
        }
        EXPECT_EQ(row.texts, const_cast<CScene&>(scenes.front()).GetTextCount());
    }
}

TEST_F(FeedFixture, TopicLayoutAppendsTheDateAndTitlesTakeTheSiteTemplate)
{
    CRSSInfo page;
    page.SetFormatType(L"topic");
    page.AddSite(Site(Rss("<item><title>news</title><pubDate>Sat, 01 Aug 2009 21:05:09 +0200</pubDate></item>")));
    CPageBase::SceneList scenes = Refresh(page);
    ASSERT_EQ(1u, scenes.size());
    const std::string text = Narrow(scenes.front().GetText(0)->GetText());
    // Title and opening bracket must stand at the very start and the closing bracket at the very
    // end. Of the date between them just the time of day is fixed.
    EXPECT_EQ(0u, text.find("news ["));
    EXPECT_EQ(']', text.back());
    // Moving the time to another zone would change the hour, to 19:05:09 in UTC for this +0200
    // date, and fail here.
    EXPECT_NE(std::string::npos, text.find("21:05:09"));

    CRSSInfo normal;
    // The second item has just a title, which becomes its text while the channel's title moves up.
    // The template is thus checked on an item's own title and on a borrowed one.
    normal.AddSite(Site(Rss("<item><title>t</title><description>d</description></item><item><title>o</title>"
                            "</item>")));
    scenes = Refresh(normal);
    ASSERT_EQ(2u, scenes.size());
    // Both titles are drawn as the site's title template says.
    EXPECT_EQ(RGB(0, 0, 0x80), scenes.front().GetTitle()->GetBgColor());
    EXPECT_EQ(RGB(0, 0, 0x80), scenes.back().GetTitle()->GetBgColor());
}

TEST_F(FeedFixture, DocumentTypesAndBrokenFeeds)
{
    struct Row
    {
        const char* name;
        std::string feed;
        size_t scenes;
        // Tells a feed that could not be read from one that is merely empty. Both give no scenes,
        // but a missing channel or item is not an error.
        bool error;
    };
    // The outside DTD is addressed at port 1 of the local machine, where no server is to be
    // expected, so the two scenes must come without its text. An internal subset is well formed
    // XML and is refused all the same.
    const Row rows[] = {
        {"RSS 0.91 naming its outside DTD", "<?xml version='1.0'?><!DOCTYPE rss PUBLIC \"-//Netscape "
                                            "Communications//DTD RSS 0.91//EN\" \"http://127.0.0.1:1/rss-0.91.dtd\">"
                                            "<rss version='0.91'><channel><title>c</title>" + Items(1, 2) +
                                                "</channel></rss>",
         2, false},
        {"an internal subset fails", "<!DOCTYPE rss [<!ENTITY e 'x'>]><rss><channel>" + Items(1, 1) +
                                         "</channel></rss>",
         0, true},
        {"not well formed", "<rss><channel><item>", 0, true},
        {"empty", "", 0, true},
        {"missing parts", "<rss/>", 0, false},
        {"a channel alone", "<rss><channel/></rss>", 0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CRSSInfo page;
        page.AddSite(Site(row.feed));
        // A new object for each row keeps the code of a failed row from being seen in the next
        // one.
        CPageXMLException error;
        EXPECT_EQ(row.scenes, Refresh(page, 0, &error).size());
        EXPECT_EQ(row.error, error.GetErrorCode() != 0);
    }
}

TEST_F(FeedFixture, HostileFeedsEndWithoutHarm)
{
    // Many items with long texts, and no limit on the site, so that the page's own maximum is what
    // stops the scenes.
    std::string huge = "<rss><channel><title>" + std::string(100000, 'x') + "</title>";
    for (int i = 0; i < 3000; ++i)
        huge += "<item><title>" + std::string(200, 'y') + "</title><description>&lt;a href='x'&gt;" +
                std::string(300, 'z') + "&lt;/a&gt;</description></item>";
    huge += "</channel></rss>";
    // Items nested 5000 deep and closed again, so the XML is well formed and the depth alone is
    // the strain.
    std::string deep = "<rss><channel>";
    for (int i = 0; i < 5000; ++i)
        deep += "<item>";
    for (int i = 0; i < 5000; ++i)
        deep += "</item>";
    deep += "</channel></rss>";
    // The link tags are escaped, so to the XML parser they are plain text. They open 2000 links
    // that are not closed when the description itself is parsed as markup.
    std::string deepMarkup = "<rss><channel><item><title>t</title><description>";
    for (int i = 0; i < 2000; ++i)
        deepMarkup += "&lt;a href='x'&gt;";
    deepMarkup += "</description></item></channel></rss>";

    CRSSInfo page;
    page.AddSite(Site(huge, 0));
    page.AddSite(Site(deep, 0));
    page.AddSite(Site(deepMarkup, 0));
    const CPageBase::SceneList scenes = Refresh(page);
    // One feed gives so many scenes at most, however many items it holds.
    EXPECT_GE(scenes.size(), (size_t)CPageBase::MaxReplyScenes);
    // The long feed fills the maximum by itself; the 2 leaves room for scenes from the other two
    // feeds, so the maximum is counted per feed and not per page.
    EXPECT_LE(scenes.size(), (size_t)CPageBase::MaxReplyScenes + 2);
}

TEST_F(FeedFixture, SettingsReadAndWriteBack)
{
    const char* xml = "<rss method='pause' format-type='topic' format-time='%Y'><site limit='3' scrolllevel='2' "
                      "scrollamount='4' scrolldelay='5' background='bg.png' bgcolor='red'><url>http://127.0.0.1/a"
                      "</url><titleview>T</titleview><filter target='out'><alpha startX='0'/></filter></site>"
                      "<site><url></url></site><site limit='1'/></rss>";
    CRSSInfo page;
    ASSERT_TRUE(page.LoadFromXml(Element(xml)));
    // Of the three sites one has an empty url and one has none. Both are dropped on loading.
    ASSERT_EQ(1, page.GetSiteCount());
    EXPECT_EQ(CString(L"topic"), page.GetFormatType());
    CScene site = page.GetSource(0);
    // The source scene carries the site's limit in its number.
    EXPECT_EQ(3, site.GetNumber());
    EXPECT_EQ(2, site.GetScrollLevel());
    EXPECT_EQ(1, site.GetFilterGroup(L"out")->GetCount());
    IXMLDOMDocumentPtr doc = trellintest::Document("<x/>");
    const std::string saved = trellintest::Xml(page.SaveToXml(doc));
    CRSSInfo again;
    ASSERT_TRUE(again.LoadFromXml(trellintest::Element(saved)));
    // The two saved texts are compared with each other and not with the input, as saving may order
    // or spell the settings differently. A setting lost on the way in or out is caught by the
    // checks around this one.
    EXPECT_EQ(saved, trellintest::Xml(again.SaveToXml(doc)));
    EXPECT_NE(std::string::npos, saved.find("limit=\"3\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("<url>http://127.0.0.1/a</url>")) << saved;

    // In this form the settings are child elements of rss with no site around the url. They must
    // still give one site.
    CRSSInfo older;
    ASSERT_TRUE(older.LoadFromXml(Element("<rss><url>http://127.0.0.1/old</url><background-color>blue"
                                          "</background-color><refresh-time>90</refresh-time><scrollmethod>pause"
                                          "</scrollmethod></rss>")));
    EXPECT_EQ(1, older.GetSiteCount());
    EXPECT_EQ(90, older.GetRefresh());
    EXPECT_EQ(CPageBase::MethodPause, older.GetMethod());
    const std::string olderSaved = trellintest::Xml(older.SaveToXml(doc));
    // The colour name comes back as a hexadecimal value, and it stands on the element directly
    // around the url, so the old page-wide background has become the site's.
    EXPECT_NE(std::string::npos, olderSaved.find("bgcolor=\"#0000ff\"><url>http://127.0.0.1/old</url>")) << olderSaved;
    // Element names are matched by case. A refused load returns FALSE and leaves the sites from
    // before in place.
    EXPECT_FALSE(page.LoadFromXml(Element("<RSS/>")));
    EXPECT_EQ(1, page.GetSiteCount());
}

TEST_F(FeedFixture, NewsMLComponentsBecomeScenes)
{
    // The first component has a nested one whose headline must not become a scene. The other two
    // lack a headline or a content, and each still gives a scene with that part left blank.
    const std::string doc =
        "<NewsML><NewsItem><NewsComponent><NewsLines><HeadLine>h1</HeadLine></NewsLines><ContentItem><DataContent>"
        "c1</DataContent></ContentItem><NewsComponent><NewsLines><HeadLine>inner</HeadLine></NewsLines>"
        "</NewsComponent></NewsComponent></NewsItem><NewsItem><NewsComponent><ContentItem><DataContent>c2"
        "</DataContent></ContentItem></NewsComponent><NewsComponent><NewsLines><HeadLine>h3</HeadLine></NewsLines>"
        "</NewsComponent></NewsItem></NewsML>";
    folder.WriteFile(L"news.xml", doc);
    folder.WriteFile(L"lower.xml", "<newsml><NewsItem/></newsml>");
    folder.WriteFile(L"broken.xml", "<NewsML><NewsItem>");
    const std::string base = trellintest::Narrow(trellintest::FileUrl(folder.Path()).c_str());
    CNewsMLInfo page;
    ASSERT_TRUE(page.LoadFromXml(Element("<newsml bgcolor='white'><item loop='0' bgcolor='red'><source>" + base +
                                         "\\news.xml</source><link>http://127.0.0.1/item</link><titleview>x"
                                         "</titleview></item><item><link>http://127.0.0.1/none</link></item>"
                                         "<item><source>" + base + "\\lower.xml</source></item></newsml>")));
    // The item that has a link but no source is dropped, so two of three remain.
    ASSERT_EQ(2, page.GetSourceCount());
    EXPECT_EQ(RGB(255, 255, 255), page.GetSource(1).GetBgColor());   // the page's colour where the item has none
    CPageXMLException error;
    const CPageBase::SceneList scenes = Refresh(page, 5, &error);
    // The item's link goes to all scenes of its document, and its titleview text x appears in
    // none, not even where the headline is missing. The second source, with its root in lower
    // case, adds no scene and no error.
    EXPECT_EQ("5:h1/c1@http://127.0.0.1/item|6:/c2@http://127.0.0.1/item|7:h3/@http://127.0.0.1/item|",
              Describe(scenes));
    EXPECT_EQ(RGB(255, 0, 0), scenes.front().GetBgColor());
    EXPECT_EQ(0, error.GetErrorCode());

    CNewsMLInfo broken;
    ASSERT_TRUE(broken.LoadFromXml(Element("<newsml><item><source>" + base + "\\broken.xml</source></item></newsml>")));
    // The error object is used again here; the check before it has shown that its code was still
    // 0, so a code found now comes from the broken file.
    EXPECT_EQ(0u, Refresh(broken, 0, &error).size());
    EXPECT_NE(0, error.GetErrorCode());

    // The settings element is lower case newsml and the news document's root is NewsML. One must
    // not be taken for the other.
    EXPECT_FALSE(page.LoadFromXml(Element("<NewsML/>")));
    IXMLDOMDocumentPtr xmlDoc = trellintest::Document("<x/>");
    const std::string saved = trellintest::Xml(page.SaveToXml(xmlDoc));
    CNewsMLInfo again;
    ASSERT_TRUE(again.LoadFromXml(Element(saved)));
    EXPECT_EQ(saved, trellintest::Xml(again.SaveToXml(xmlDoc)));
}
