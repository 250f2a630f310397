// The feed parser over one small feed of each format, the format detection, the advertisement
// filter, encodings, damaged and very large documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeedDocument.h"
#include "FeedFixtures.h"
#include "FeedParserBase.h"
#include "TestXml.h"
#include "XMLGetText.h"

using feedtest::Utc;
using feedtest::UtcTime;

namespace {

// Gives the document element, or a null pointer when the document can't be created or the bytes
// don't parse. The local document pointer is released on return, so callers hold on through the
// element alone.
CComPtr<IXMLDOMElement> LoadRoot(const std::string& bytes)
{
    CComPtr<IXMLDOMDocument> doc;
    CComPtr<IXMLDOMElement> root;
    // LoadBytes reports a document that doesn't parse as S_FALSE, which SUCCEEDED would accept,
    // hence the comparison with S_OK itself.
    if (SUCCEEDED(CFeedDocument::Create(&doc)) && CFeedDocument::LoadBytes(doc, bytes) == S_OK)
        doc->get_documentElement(&root);
    return root;
}

// One run of the parser over a byte string, with everything a test wants to look at afterwards.
struct Parsed
{
    CFeedSite site;
    std::vector<CFeedItem> items;
    int format = -2;
    // ParseFeed answers 0 or -1 in these tests, so -2 can't be mistaken for one of its results.
    int result = -2;
    __time64_t before = 0, after = 0;

    // The start site is taken by value, so a test can pass one with fields already set and see
    // what the feed replaces.
    explicit Parsed(const std::string& bytes, CFeedSite start = CFeedSite())
        : site(start)
    {
        CComPtr<IXMLDOMElement> root = LoadRoot(bytes);
        // A constructor can't use the ASSERT macros, which return from the function. A failed load
        // is therefore recorded here and the run goes on with a null root.
        EXPECT_TRUE(root != NULL);
        // The clock is read on both sides of the parse, so that a "now" date can be checked
        // against the real span even when parsing is slow.
        before = _time64(NULL);
        format = CFeedParserBase::DetectFormat(root);
        // ParseFeed gets the root but not the format found above; it has to work that out for
        // itself.
        result = CFeedParserBase::ParseFeed(root, &site, &items);
        after = _time64(NULL);
    }
    bool IsNow(CTime t) const { return feedtest::IsAboutNow(t, before, after); }
};

} // namespace

TEST(FeedParserTest, Rss20)
{
    Parsed p(feedtest::kRss20Feed);
    ASSERT_EQ(0, p.result);
    EXPECT_EQ(CFeedParserBase::FormatRss2, p.format);
    EXPECT_EQ(CString(L"Example & Co"), p.site.GetTitle());
    // The fixture wraps this address in a "b" element, so the link is the text of the whole
    // element, nested tags left out.
    EXPECT_EQ(CString(L"http://e.test/"), p.site.GetLink());
    EXPECT_EQ(CString(L"Channel description"), p.site.GetDescription());
    EXPECT_EQ(CString(L"http://e.test/logo.png"), p.site.GetImageUrl());
    EXPECT_EQ(CString(L"Logo"), p.site.GetImageTitle());
    EXPECT_EQ(CString(L"http://e.test/"), p.site.GetImageLink());
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10, 4)), Utc(p.site.GetReleaseDate()));
    EXPECT_TRUE(p.IsNow(p.site.GetFetchDate()));

    ASSERT_EQ(3u, p.items.size());   // the two advertisements are dropped
    const CFeedItem& first = p.items[0];
    EXPECT_EQ(CString(L"First <b>item</b>"), first.GetTitle());
    EXPECT_EQ(CString(L"http://e.test/1"), first.GetLink());
    // The XML parser undoes one level of escaping, which turns "&lt;b&gt;" into a real tag that
    // stays in the description. Decimal 26085 is hexadecimal 65E5.
    EXPECT_EQ(CString(L"Text <b>bold</b> \u263A \u65E5"), first.GetDescription());
    EXPECT_EQ(CString(L"<p>Full</p>"), first.GetContent());
    // 04:00 on 11 June at +0900 is nine hours earlier in UTC: 19:00 on 10 June.
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10, 19)), Utc(first.GetReleaseDate()));
    EXPECT_TRUE(p.IsNow(first.GetFetchDate()));
    EXPECT_EQ(CString(L"a@e.test (Ann)"), first.GetAuthor());
    EXPECT_EQ(CString(L"http://e.test/a.mp3"), first.GetEnclosure().GetUrl());
    EXPECT_EQ(1234, first.GetEnclosure().GetLength());
    EXPECT_EQ(CString(L"audio/mpeg"), first.GetEnclosure().GetType());
    // Nothing in the feed supplies these two numbers; they are what a newly parsed item carries.
    EXPECT_EQ(2, first.GetState());
    EXPECT_EQ(5, first.GetLabel());

    const CFeedItem& second = p.items[1];
    // This item has no "pubDate", so the date comes from "dc:date".
    EXPECT_EQ(Utc(UtcTime(2003, 6, 12, 4)), Utc(second.GetReleaseDate()));
    EXPECT_TRUE(second.GetAuthor().IsEmpty());
    EXPECT_TRUE(second.GetLink().IsEmpty());
    EXPECT_TRUE(second.GetDescription().IsEmpty());
    EXPECT_TRUE(second.GetEnclosure().GetUrl().IsEmpty());

    const CFeedItem& third = p.items[2];
    // Without any date the release date is the fetch date itself, so the two must be equal and not
    // merely close.
    EXPECT_EQ(third.GetReleaseDate(), third.GetFetchDate());
    EXPECT_TRUE(p.IsNow(third.GetReleaseDate()));
    EXPECT_EQ(CString(L"x"), third.GetEnclosure().GetUrl());
    // The length " -12abc" is read as a leading number: the blank is skipped, reading stops at
    // "a", and the minus sign is kept.
    EXPECT_EQ(-12, third.GetEnclosure().GetLength());
}

TEST(FeedParserTest, Rss10)
{
    Parsed p(feedtest::kRss10Feed);
    ASSERT_EQ(0, p.result);
    EXPECT_EQ(CFeedParserBase::FormatRss1, p.format);
    EXPECT_EQ(CString(L"RDF site"), p.site.GetTitle());
    EXPECT_EQ(CString(L"http://e.test/rdf"), p.site.GetLink());
    EXPECT_EQ(CString(L"About"), p.site.GetDescription());
    // The channel's own image element has just a resource reference; the address, title and link
    // come from the image beside the channel.
    EXPECT_EQ(CString(L"http://e.test/logo.png"), p.site.GetImageUrl());
    EXPECT_EQ(CString(L"RDF logo"), p.site.GetImageTitle());
    EXPECT_EQ(Utc(UtcTime(2003, 6, 9, 19)), Utc(p.site.GetReleaseDate()));

    ASSERT_EQ(2u, p.items.size());
    EXPECT_EQ(CString(L"One"), p.items[0].GetTitle());
    EXPECT_EQ(CString(L"c1"), p.items[0].GetContent());
    // 05:00 is the "dc:date"; the item's "pubDate" says 09:00 and is passed over.
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10, 5)), Utc(p.items[0].GetReleaseDate()));
    // Beside the channel the author comes from "dc:rights", while the item's "author" and
    // "enclosure" elements are ignored.
    EXPECT_EQ(CString(L"Rights holder"), p.items[0].GetAuthor());
    EXPECT_TRUE(p.items[0].GetEnclosure().GetUrl().IsEmpty());
    EXPECT_EQ(p.items[1].GetReleaseDate(), p.items[1].GetFetchDate());
    // The second item names a "dc:creator", which does not count as an author.
    EXPECT_TRUE(p.items[1].GetAuthor().IsEmpty());
}

TEST(FeedParserTest, Atom03)
{
    Parsed p(feedtest::kAtom03Feed);
    ASSERT_EQ(0, p.result);
    EXPECT_EQ(CFeedParserBase::FormatAtom03, p.format);
    EXPECT_EQ(CString(L"Atom03"), p.site.GetTitle());
    EXPECT_EQ(CString(L"http://e.test/03"), p.site.GetLink());
    EXPECT_TRUE(p.site.GetDescription().IsEmpty());
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10, 4)), Utc(p.site.GetReleaseDate()));
    ASSERT_EQ(2u, p.items.size());
    // The XHTML link comes first in the entry but has the wrong type; the second one matches
    // although its attributes are in capitals.
    EXPECT_EQ(CString(L"http://e.test/e1"), p.items[0].GetLink());
    EXPECT_EQ(CString(L"S1"), p.items[0].GetDescription());
    EXPECT_EQ(CString(L"<p>C1</p>"), p.items[0].GetContent());
    EXPECT_EQ(Utc(UtcTime(2003, 6, 9, 19)), Utc(p.items[0].GetReleaseDate()));
    // Name and email are joined by one blank. The second entry has no name, and its author must
    // then start without a blank.
    EXPECT_EQ(CString(L"Ann ann@e.test"), p.items[0].GetAuthor());
    EXPECT_TRUE(p.items[1].GetLink().IsEmpty());
    EXPECT_EQ(CString(L"bob@e.test"), p.items[1].GetAuthor());
    EXPECT_EQ(p.items[1].GetReleaseDate(), p.items[1].GetFetchDate());
}

TEST(FeedParserTest, Atom10)
{
    Parsed p(feedtest::kAtom10Feed);
    ASSERT_EQ(0, p.result);
    EXPECT_EQ(CFeedParserBase::FormatAtom10, p.format);
    // The title was escaped once, so its tags survive as text and are not stripped.
    EXPECT_EQ(CString(L"Atom <b>10</b>"), p.site.GetTitle());
    EXPECT_EQ(CString(L"http://e.test/10"), p.site.GetLink());
    EXPECT_EQ(CString(L"Sub"), p.site.GetDescription());
    EXPECT_EQ(CString(L"http://e.test/logo10.png"), p.site.GetImageUrl());
    // 04:00:00.5 at -07:00 is seven hours later in UTC, 11:00, and the half second is dropped.
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10, 11)), Utc(p.site.GetReleaseDate()));
    ASSERT_EQ(2u, p.items.size());
    const CFeedItem& f1 = p.items[0];
    EXPECT_EQ(CString(L"http://e.test/f1"), f1.GetLink());
    EXPECT_EQ(CString(L"FS"), f1.GetDescription());
    // XHTML content is real child elements, not escaped text, so just the text inside them is
    // left.
    EXPECT_EQ(CString(L"FC"), f1.GetContent());
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10, 4)), Utc(f1.GetReleaseDate()));
    // The author element has both a "uri" and a "url"; the second is the one used.
    EXPECT_EQ(CString(L"Carol http://c.test/url"), f1.GetAuthor());
    EXPECT_EQ(CString(L"http://e.test/f1.mp3"), f1.GetEnclosure().GetUrl());
    EXPECT_EQ(99, f1.GetEnclosure().GetLength());
    const CFeedItem& f2 = p.items[1];
    // The alternate link with an empty address is passed over and the "related" one doesn't
    // qualify, so the third link is taken.
    EXPECT_EQ(CString(L"http://e.test/f2"), f2.GetLink());
    EXPECT_TRUE(f2.GetEnclosure().GetUrl().IsEmpty());
    // "updated" has text, so "published" is not consulted and the date is now.
    EXPECT_TRUE(p.IsNow(f2.GetReleaseDate()));
    EXPECT_TRUE(f2.GetAuthor().IsEmpty());
}

TEST(FeedParserTest, SiteFieldsAlreadySet)
{
    const struct { const char* name; std::string feed; } feeds[] = {
        { "rss", "<rss version='2.0'><channel><title>Feed title</title><link>http://f.test/</link></channel></rss>" },
        { "atom10", "<feed xmlns='http://www.w3.org/2005/Atom'><title>Feed title</title><subtitle>S</subtitle>"
                    "<link href='http://f.test/'/></feed>" },
        { "atom03", "<feed version='0.3'><title>Feed title</title>"
                    "<link rel='alternate' type='text/html' href='http://f.test/'/></feed>" },
    };
    for (const auto& f : feeds) {
        SCOPED_TRACE(f.name);
        CFeedSite start;
        start.SetTitle(L"Mine");
        start.SetLink(L"http://");
        start.SetDescription(L"Old");
        start.SetImageUrl(L"http://old/logo");
        start.SetImageTitle(L"Old logo");
        Parsed p(f.feed, start);
        ASSERT_EQ(0, p.result);
        EXPECT_TRUE(p.items.empty());
        EXPECT_EQ(CString(L"Mine"), p.site.GetTitle());
        EXPECT_EQ(CString(L"http://f.test/"), p.site.GetLink());
        // The name is a plain character pointer; making a string of it compares the text, where ==
        // on two pointers would compare addresses.
        if (std::string(f.name) == "rss") {
            // Description always replaced; image fields cleared without an image element.
            EXPECT_TRUE(p.site.GetDescription().IsEmpty());
            EXPECT_TRUE(p.site.GetImageUrl().IsEmpty());
            EXPECT_TRUE(p.site.GetImageTitle().IsEmpty());
        } else {
            // The Atom 1.0 feed does have a subtitle, "S", yet the old description stays: unlike
            // RSS, Atom fills it in only when empty. Neither Atom feed here has a logo, and the
            // old image address is kept.
            EXPECT_EQ(CString(L"Old"), p.site.GetDescription());
            EXPECT_EQ(CString(L"http://old/logo"), p.site.GetImageUrl());
        }
    }
    CFeedSite start;
    start.SetLink(L"http://kept/");
    Parsed p("<rss version='2.0'><channel><link>http://f.test/</link></channel></rss>", start);
    EXPECT_EQ(CString(L"http://kept/"), p.site.GetLink());
}

// Root names match in any case and attribute values are trimmed, but a version must then match
// exactly: "2" and "2.0" pass, "2.00" does not. RSS 1.0 goes by the prefixed name, so a strange
// namespace passes and a missing prefix fails. Atom 1.0 needs its exact namespace and an absent or
// empty version; Atom 0.3 goes by the version alone.
TEST(FeedParserTest, DetectionTable)
{
    const struct { const char* xml; int format; } cases[] = {
        { "<rss version='2.0'><channel/></rss>", CFeedParserBase::FormatRss2 },
        { "<RSS version='2.0'><channel/></RSS>", CFeedParserBase::FormatRss2 },
        { "<rss version=' 2.0 '><channel/></rss>", CFeedParserBase::FormatRss2 },
        { "<rss version='2'><channel/></rss>", CFeedParserBase::FormatRss2 },
        { "<rss version='0.91'><channel/></rss>", CFeedParserBase::FormatRss2 },
        { "<rss version='0.92'><channel/></rss>", CFeedParserBase::FormatNone },
        { "<rss version='0.94'><channel/></rss>", CFeedParserBase::FormatNone },
        { "<rss version='2.00'><channel/></rss>", CFeedParserBase::FormatNone },
        { "<rss version=''><channel/></rss>", CFeedParserBase::FormatNone },
        { "<rss><channel/></rss>", CFeedParserBase::FormatNone },
        { "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><channel/></rdf:RDF>",
          CFeedParserBase::FormatRss1 },
        { "<RDF:rdf xmlns:RDF='urn:x'><channel/></RDF:rdf>", CFeedParserBase::FormatRss1 },
        { "<RDF xmlns='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><channel/></RDF>", CFeedParserBase::FormatNone },
        { "<feed xmlns='http://www.w3.org/2005/Atom'/>", CFeedParserBase::FormatAtom10 },
        { "<FEED xmlns=' http://www.w3.org/2005/Atom '/>", CFeedParserBase::FormatAtom10 },
        { "<feed version='' xmlns='http://www.w3.org/2005/Atom'/>", CFeedParserBase::FormatAtom10 },
        { "<feed version='1.0' xmlns='http://www.w3.org/2005/Atom'/>", CFeedParserBase::FormatNone },
        { "<feed xmlns='http://www.w3.org/2005/atom'/>", CFeedParserBase::FormatNone },
        { "<feed xmlns='http://purl.org/atom/ns#'/>", CFeedParserBase::FormatNone },
        { "<feed/>", CFeedParserBase::FormatNone },
        { "<a:feed xmlns:a='http://www.w3.org/2005/Atom'/>", CFeedParserBase::FormatNone },
        { "<feed version='0.3'/>", CFeedParserBase::FormatAtom03 },
        { "<Feed version=' 0.3 ' xmlns='http://purl.org/atom/ns#'/>", CFeedParserBase::FormatAtom03 },
        { "<feed version='0.2'/>", CFeedParserBase::FormatNone },
        { "<html><body/></html>", CFeedParserBase::FormatNone },
        { "<opml version='1.1'/>", CFeedParserBase::FormatNone },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        CComPtr<IXMLDOMElement> root = LoadRoot(c.xml);
        ASSERT_TRUE(root != NULL);
        EXPECT_EQ(c.format, CFeedParserBase::DetectFormat(root));
        CFeedSite site;
        std::vector<CFeedItem> items;
        // Detection and parsing must agree row by row: an unknown format gives -1, a known one 0,
        // even when the feed has no items.
        EXPECT_EQ(c.format == CFeedParserBase::FormatNone ? -1 : 0, CFeedParserBase::ParseFeed(root, &site, &items));
        // The fetch date shows whether the site was touched. It stays 0 after a refusal and is set
        // after a success.
        EXPECT_EQ(c.format == CFeedParserBase::FormatNone ? 0 : 1, site.GetFetchDate().GetTime() != 0 ? 1 : 0);
    }

    // RSS without a channel fails and changes nothing.
    CComPtr<IXMLDOMElement> root = LoadRoot("<rss version='2.0'><item><title>x</title></item></rss>");
    CFeedSite site;
    std::vector<CFeedItem> items;
    EXPECT_EQ(-1, CFeedParserBase::ParseFeed(root, &site, &items));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(0, site.GetFetchDate().GetTime());
    EXPECT_EQ(-1, CFeedParserBase::ParseFeed(NULL, &site, &items));
}

// One feed with an item in each place, since where an item stands decides which of its elements
// are read.
TEST(FeedParserTest, ItemsUnderChannelAndRootAndExistingItemsKept)
{
    const char* feed = "<rss version='2.0' xmlns:dc='urn:dc'><channel><item><title>c</title>"
                       "<dc:rights>r1</dc:rights><pubDate>10 Jun 2003 04:00:00 GMT</pubDate></item></channel>"
                       "<item><title>r</title><author>a</author><dc:rights>r2</dc:rights>"
                       "<pubDate>10 Jun 2003 04:00:00 GMT</pubDate><enclosure url='u' length='1' type='t'/></item></rss>";
    CComPtr<IXMLDOMElement> root = LoadRoot(feed);
    CFeedSite site;
    // The list starts with one item, so the test shows that parsing appends and doesn't clear: one
    // old item plus two new ones makes three.
    std::vector<CFeedItem> items(1);
    items[0].SetTitle(L"already there");
    ASSERT_EQ(0, CFeedParserBase::ParseFeed(root, &site, &items));
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ(CString(L"already there"), items[0].GetTitle());
    EXPECT_EQ(CString(L"c"), items[1].GetTitle());
    // Under the channel "dc:rights" is not read, so "r1" must not turn up as the author.
    EXPECT_TRUE(items[1].GetAuthor().IsEmpty());
    // The date has no weekday in front and must be understood all the same.
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10, 4)), Utc(items[1].GetReleaseDate()));
    // Under the root: mode 1 (no "pubDate"), author from "dc:rights", no enclosure.
    EXPECT_EQ(CString(L"r"), items[2].GetTitle());
    EXPECT_EQ(CString(L"r2"), items[2].GetAuthor());
    EXPECT_EQ(items[2].GetReleaseDate(), items[2].GetFetchDate());
    EXPECT_TRUE(items[2].GetEnclosure().GetUrl().IsEmpty());
}

// Tags are removed first, then the title must begin with "PR" or "AD" in capitals and an ASCII or
// full-width colon. A leading blank, or a line break anywhere in the title, makes it an ordinary
// item.
TEST(FeedParserTest, AdvertisementFilter)
{
    const struct { const wchar_t* title; bool ad; } cases[] = {
        { L"PR:x", true },
        { L"PR\uFF1Ax", true },
        { L"AD:", true },
        { L"AD\uFF1A sale", true },
        { L"<b>PR:</b> text", true },
        { L"pr: lower case", false },
        { L"News PR: later", false },
        { L"PR x", false },
        { L" PR:x", false },
        { L"PR:a\nb", false },
        { L"PR:a\rb", false },
        { L"AD:a\u2028b", false },
        { L"ADD: more", false },
        { L"", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(feedtest::Narrow(c.title));
        CFeedItem item;
        item.SetTitle(c.title);
        EXPECT_EQ(c.ad, CFeedParserBase::IsAdItem(item, NULL));
    }
    // A title far longer than any real one is decided the same way, without exhausting the stack.
    std::wstring longAd = L"PR:" + std::wstring(300000, L'x');
    CFeedItem item;
    item.SetTitle(longAd.c_str());
    EXPECT_TRUE(CFeedParserBase::IsAdItem(item, NULL));
    // The break is the very last character, so a filter that looked just at the start of the title
    // would give the wrong answer.
    item.SetTitle((longAd + L"\n").c_str());
    EXPECT_FALSE(CFeedParserBase::IsAdItem(item, NULL));
    // The mark now begins at the sixth character. It must not be found there, however long the
    // text after it.
    item.SetTitle((L"News " + longAd).c_str());
    EXPECT_FALSE(CFeedParserBase::IsAdItem(item, NULL));
}

// Calls the link, enclosure, author and image helpers directly on an entry, without ParseFeed and
// its format detection in between.
TEST(FeedParserTest, HelpersOnTheirOwn)
{
    CComPtr<IXMLDOMElement> entry = LoadRoot(
        "<entry><link rel='alternate' type='text/html' href=''/><link type='text/html' href='http://no-rel'/>"
        "<link rel='alternate' type='text/html' href='http://yes'/>"
        "<link rel='enclosure' href='&lt;b&gt;http://enc&lt;/b&gt;' length='12x' type='&lt;i&gt;t&lt;/i&gt;'/>"
        "<author><url>http://u</url><email>e@x</email></author><logo>http://logo</logo></entry>");
    ASSERT_TRUE(entry != NULL);
    // Atom 0.3 insists on an explicit "alternate", so the link with an empty address and the one
    // without "rel" are both passed over.
    EXPECT_EQ(CString(L"http://yes"), CFeedParserBase::GetAtom03Link(entry));
    // Atom 1.0 takes a missing "rel" as "alternate", so the same entry gives the second link, not
    // the third.
    EXPECT_EQ(CString(L"http://no-rel"), CFeedParserBase::GetAtom10Link(entry));
    CFeedEncFile enclosure;
    EXPECT_TRUE(CFeedParserBase::GetAtom10Enclosure(entry, enclosure));
    EXPECT_EQ(CString(L"http://enc"), enclosure.GetUrl());
    EXPECT_EQ(12, enclosure.GetLength());
    EXPECT_EQ(CString(L"t"), enclosure.GetType());
    EXPECT_EQ(CString(L"http://u e@x"), CFeedParserBase::GetAtomAuthor(entry));
    EXPECT_TRUE(CFeedParserBase::GetAtom10Logo(entry).IsEmpty());
    CFeedImage image;
    EXPECT_FALSE(CFeedParserBase::GetRssImage(entry, image));

    // The sole link is a "self" link, which is neither a page address nor an enclosure, so each
    // helper must come back empty or false.
    CComPtr<IXMLDOMElement> bare = LoadRoot("<entry><link href='http://x' rel='self'/></entry>");
    EXPECT_TRUE(CFeedParserBase::GetAtom03Link(bare).IsEmpty());
    EXPECT_TRUE(CFeedParserBase::GetAtom10Link(bare).IsEmpty());
    EXPECT_FALSE(CFeedParserBase::GetAtom10Enclosure(bare, enclosure));
    EXPECT_TRUE(CFeedParserBase::GetAtomAuthor(bare).IsEmpty());
}

TEST(FeedParserTest, EncodingsAndDamagedDocuments)
{
    // The same feed in UTF-16 (both byte orders) and UTF-8 with a byte order mark.
    const std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss version=\"2.0\"><channel>"
                              L"<title>\u65E5\u672C\u8A9E</title><item><title>\u00E9\u20AC</title></item></channel></rss>";
    // The byte order marks: FF FE announces low byte first, FE FF high byte first.
    std::string le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    // A wchar_t is one UTF-16 unit on Windows, so two bytes hold it. U+65E5 becomes E5 65 in the
    // first string and 65 E5 in the second.
    for (wchar_t ch : text) {
        le += (char)(ch & 0xFF);
        le += (char)(ch >> 8);
        be += (char)(ch >> 8);
        be += (char)(ch & 0xFF);
    }
    // A hex escape swallows any hex digits that follow it. Each one here is followed by another
    // escape or by "<", and text edited in after one must keep to that.
    const std::string utf8 = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
                             "<title>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</title><item><title>\xC3\xA9\xE2\x82\xAC</title>"
                             "</item></channel></rss>";
    for (const std::string& bytes : { le, be, utf8 }) {
        Parsed p(bytes);
        ASSERT_EQ(0, p.result);
        EXPECT_EQ(CString(L"\u65E5\u672C\u8A9E"), p.site.GetTitle());
        ASSERT_EQ(1u, p.items.size());
        EXPECT_EQ(CString(L"\u00E9\u20AC"), p.items[0].GetTitle());
    }

    // Cut anywhere, a feed does not parse at all.
    const std::string full = feedtest::kRss20Feed;
    // The cuts give an empty document, a broken XML declaration, two breaks further in, and one
    // inside the closing channel tag, where all the items are already complete.
    for (size_t n : { size_t(0), size_t(10), full.size() / 3, full.size() / 2, full.size() - 10 }) {
        SCOPED_TRACE(n);
        CComPtr<IXMLDOMDocument> doc;
        ASSERT_TRUE(SUCCEEDED(CFeedDocument::Create(&doc)));
        // A document that doesn't parse is not a failure code but S_FALSE, the value LoadRoot has
        // to tell from S_OK.
        EXPECT_EQ(S_FALSE, CFeedDocument::LoadBytes(doc, full.substr(0, n)));
    }
}

// Covers two kinds of size at once: a single text of three megabytes and a list of twenty thousand
// items.
TEST(FeedParserTest, HugeDocument)
{
    const int kItems = 20000;
    const size_t kDescription = 3 * 1024 * 1024;
    std::string feed = "<rss version='2.0'><channel><title>Big</title>"
                       "<item><title>Long</title><description><![CDATA[";
    // The filler is plain ASCII, one byte to a character, so the byte count can be compared with
    // the length of the parsed string below.
    feed.append(kDescription, 'd');
    feed += "]]></description></item>";
    for (int i = 0; i < kItems; ++i) {
        feed += "<item><title>Item " + std::to_string(i) + "</title><link>http://e.test/" + std::to_string(i) +
                "</link><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><description>d &amp; e</description></item>";
    }
    feed += "</channel></rss>";
    Parsed p(feed);
    ASSERT_EQ(0, p.result);
    // The extra one is the long item written before the loop.
    ASSERT_EQ((size_t)kItems + 1, p.items.size());
    EXPECT_EQ((int)kDescription, p.items[0].GetDescription().GetLength());
    // Numbering starts at 0, so the last of 20000 is 19999; finding it at the end shows that
    // document order is kept.
    EXPECT_EQ(CString(L"Item 19999"), p.items.back().GetTitle());
    EXPECT_EQ(CString(L"d & e"), p.items.back().GetDescription());
}
