// Dates of feeds and of the feed reader's own files, and the XML text helpers. The program runs
// in Central European time (with daylight saving) for the local-time readings.
#include <gtest/gtest.h>

#include <string>

#include "TestXml.h"
#include "XMLGetText.h"

using feedtest::Utc;
using feedtest::UtcTime;

namespace {

// No expected date can equal this marker: the earliest one in the tables is 1 January 1971, a
// positive number of seconds.
const __time64_t kNow = -1;   // the reading fails: the result is the current time

struct DateCase
{
    const wchar_t* text;
    __time64_t expected;   // kNow: the current time
};

// Runs each row through one of the two parsers. A kNow row checks just the returned false, and its
// time is only printed. The checks are EXPECT, so one bad row doesn't hide the rows after it.
void CheckDates(const DateCase* cases, size_t count, bool rfc822)
{
    for (size_t i = 0; i < count; ++i) {
        const DateCase& c = cases[i];
        SCOPED_TRACE(feedtest::Narrow(c.text));
        __time64_t t = 0;
        const bool ok = rfc822 ? CXMLGetText::ParseRfc822Text(c.text, t) : CXMLGetText::ParseW3CText(c.text, t);
        if (c.expected == kNow) {
            EXPECT_FALSE(ok) << Utc(t);
        } else {
            EXPECT_TRUE(ok);
            // Compared as text, so a failure shows two dates instead of two second counts.
            EXPECT_EQ(Utc(c.expected), Utc(t));
        }
    }
}

// A channel holding the elements, read with a date mode.
CTime DateOf(const std::wstring& children, int mode)
{
    // The channel declares the dc prefix, so rows can write dc:date without a declaration; other
    // prefixes must be declared in the row.
    const std::wstring xml = L"<channel xmlns:dc='http://purl.org/dc/elements/1.1/'>" + children + L"</channel>";
    CComPtr<IXMLDOMElement> root = feedtest::RootOf(xml);
    // ASSERT_TRUE can't be used in a function that returns a value, so a malformed row is reported
    // here and the reading still runs.
    EXPECT_TRUE(root != NULL) << feedtest::Narrow(xml.c_str());
    return CXMLGetText::GetItemDate(root, mode);
}

} // namespace

// The offset is subtracted to reach UTC: 04:00 +0900 is 19:00 on the day before, and 04:00 -0530
// is 09:30. Single letters count as zones too: A is -1, giving 05:00, and Y is +12, giving 16:00
// on 9 June. Unknown zones such as XYZ, the unused letter J and a missing zone are read as UTC.
TEST(XMLGetTextTest, Rfc822Dates)
{
    const __time64_t june10 = UtcTime(2003, 6, 10, 4, 0, 0);
    // Years from 1971 to 3000 are accepted, both ends included, so the two-digit year 03 fails. A
    // day up to 31 is accepted in any month and carries over, 31 June becoming 1 July, while 32
    // fails. Hour 24, minute 60 and second 60 fail instead of carrying.
    const DateCase cases[] = {
        { L"Tue, 10 Jun 2003 04:00:00 GMT", june10 },
        { L"tue, 10 jun 2003 04:00:00 gmt", june10 },
        { L"10 Jun 2003 04:00:00 +0900", UtcTime(2003, 6, 9, 19) },
        { L"10 Jun 2003 04:00:00 -0530", UtcTime(2003, 6, 10, 9, 30) },
        { L"Tue, 10 June 2003 04:00:00 EST", UtcTime(2003, 6, 10, 9) },
        { L"Tuesday, 10 June 2003 04:00:00 EDT", UtcTime(2003, 6, 10, 8) },
        { L"Tue, 10 Jun 2003 04:00:00 A", UtcTime(2003, 6, 10, 5) },
        { L"Tue, 10 Jun 2003 04:00:00 N", UtcTime(2003, 6, 10, 3) },
        { L"Tue, 10 Jun 2003 04:00:00 M", UtcTime(2003, 6, 10, 16) },
        { L"Tue, 10 Jun 2003 04:00:00 Y", UtcTime(2003, 6, 9, 16) },
        { L"Tue, 10 Jun 2003 04:00:00 JST", UtcTime(2003, 6, 9, 19) },
        { L"Tue, 10 Jun 2003 04:00:00 PST", UtcTime(2003, 6, 10, 12) },
        { L"Tue, 10 Jun 2003 04:00:00 UT", june10 },
        { L"Tue, 10 Jun 2003 04:00:00 Z", june10 },
        { L"Tue, 10 Jun 2003 04:00:00 J", june10 },
        { L"Tue, 10 Jun 2003 04:00:00 XYZ", june10 },
        { L"Tue, 10 Jun 2003 04:00:00", june10 },
        { L"  Tue,   10 Jun 2003 04:00:00 GMT  ", june10 },
        { L"Tue, 1 Jan 2008 23:59:59 GMT", UtcTime(2008, 1, 1, 23, 59, 59) },
        // Times without seconds.
        { L"Tue, 10 Jun 2003 04:00 GMT", june10 },
        { L"10 Jun 2003 04:00 +0900", UtcTime(2003, 6, 9, 19) },
        { L"10 Jun 2003 04:00", june10 },
        // No time at all: midnight.
        { L"10 Jun 2003", UtcTime(2003, 6, 10) },
        // Ranges and carries.
        { L"31 Jun 2003 04:00:00 GMT", UtcTime(2003, 7, 1, 4) },
        { L"1 Jan 1971 00:00:00 GMT", UtcTime(1971, 1, 1) },
        { L"31 Dec 1970 23:59:59 GMT", kNow },
        { L"31 Dec 3000 23:59:59 GMT", UtcTime(3000, 12, 31, 23, 59, 59) },
        { L"1 Jan 3001 00:00:00 GMT", kNow },
        { L"10 Jun 03 04:00:00 GMT", kNow },
        { L"32 Jun 2003 04:00:00 GMT", kNow },
        { L"10 Jun 2003 24:00:00 GMT", kNow },
        { L"10 Jun 2003 04:60:00 GMT", kNow },
        { L"10 Jun 2003 04:00:60 GMT", kNow },
        { L"10 Jux 2003 04:00:00 GMT", kNow },
        { L"2003-06-10T04:00:00Z", kNow },
        // Prefixes.
        { L"", kNow },
        { L"2", kNow },
        { L"Tue,", kNow },
        { L"+09", kNow },
        { L"Tue, 10", kNow },
        { L"Tue, 10 Jun", kNow },
        { L"Tue, 10 Jun 2", kNow },
    };
    CheckDates(cases, sizeof cases / sizeof cases[0], true);
}

// Mirrors the RFC 822 table for the other format. Each parser refuses the other's text, so neither
// falls back to the other format.
TEST(XMLGetTextTest, W3CDates)
{
    const __time64_t june10 = UtcTime(2003, 6, 10, 4, 0, 0);
    // Fractions of a second are dropped whatever their length, and the zone after them still
    // counts: 04:00:00.000001-07:00 is 11:00 UTC. Without a zone the time is read as UTC. Year,
    // month and day must all be there, so 2003-06 fails, while a missing time means midnight.
    const DateCase cases[] = {
        { L"2003-06-10T04:00:00Z", june10 },
        { L"2003-06-10t04:00:00z", june10 },
        { L"2003-06-10T04:00:00+09:00", UtcTime(2003, 6, 9, 19) },
        { L"2003-06-10T04:00:00-05:30", UtcTime(2003, 6, 10, 9, 30) },
        { L"2003-06-10T04:00:00+00:00", june10 },
        { L"2003-06-10T04:00:00-00:00", june10 },
        { L"2003-06-10T04:00:00", june10 },
        { L"2003-06-10T04:00:00.123Z", june10 },
        { L"2003-06-10T04:00:00.1+09:00", UtcTime(2003, 6, 9, 19) },
        { L"2003-06-10T04:00:00.000001-07:00", UtcTime(2003, 6, 10, 11) },
        { L"2003-06-10", UtcTime(2003, 6, 10) },
        { L"2003-06-10T04:00+09:00", UtcTime(2003, 6, 9, 19) },
        { L"2003-06-10T04:00Z", june10 },
        { L"2003-06-10T04:00", june10 },
        { L"2003-06-31T00:00:00Z", UtcTime(2003, 7, 1) },
        { L"1971-01-01T00:00:00Z", UtcTime(1971, 1, 1) },
        { L"1970-12-31T23:59:59Z", kNow },
        { L"3000-12-31T23:59:59Z", UtcTime(3000, 12, 31, 23, 59, 59) },
        { L"3001-01-01T00:00:00Z", kNow },
        { L"2003-06-10T24:00:00Z", kNow },
        { L"2003-13-10T04:00:00Z", kNow },
        { L"2003-00-10", kNow },
        { L"2003-06", kNow },
        { L"2003", kNow },
        { L"2003-0", kNow },
        { L"2", kNow },
        { L"", kNow },
        { L"+09", kNow },
        { L"Tue, 10 Jun 2003 04:00:00 GMT", kNow },
    };
    CheckDates(cases, sizeof cases / sizeof cases[0], false);
}

TEST(XMLGetTextTest, EveryPrefixOfADateReadsOnlyItsOwnCharacters)
{
    // Each cut is its own string of exactly that length: fields past its end read as no digits,
    // so every cut shorter than a complete date fails and longer ones read what they hold.
    const struct { std::wstring full; bool rfc822; size_t shortestDate; } cases[] = {
        { L"2003-06-10T04:00:00.123+09:00", false, 9 },
        { L"Tue, 10 Jun 2003 04:00:00 +0900", true, 16 },
        { L"10 June 2003 04:00 EST", true, 12 },
    };
    // The shortest date in the first row is "2003-06-1", 9 characters, because one digit is enough
    // for a day. In the RFC 822 rows it ends with the fourth digit of the year: "Tue, 10 Jun 2003"
    // has 16 characters, and one fewer leaves the year 200, which is out of range.
    for (const auto& c : cases) {
        // Runs from the empty string up to and including the full text.
        for (size_t n = 0; n <= c.full.size(); ++n) {
            const CString cut(c.full.c_str(), (int)n);
            SCOPED_TRACE(feedtest::Narrow(cut));
            __time64_t t = 0;
            const bool ok = c.rfc822 ? CXMLGetText::ParseRfc822Text(cut, t) : CXMLGetText::ParseW3CText(cut, t);
            // Cuts that end inside the time, the fraction or the zone must succeed as well. Only
            // success is compared here; the values of two cuts are checked after the loop.
            EXPECT_EQ(n >= c.shortestDate, ok);
        }
    }
    __time64_t t = 0;
    // The cut day is taken as it stands: "1" is 1 June, not a failure and not 10 June.
    EXPECT_TRUE(CXMLGetText::ParseW3CText(L"2003-06-1", t));
    EXPECT_EQ(Utc(UtcTime(2003, 6, 1)), Utc(t));
    EXPECT_TRUE(CXMLGetText::ParseW3CText(L"2003-06-10T0", t));
    EXPECT_EQ(Utc(UtcTime(2003, 6, 10)), Utc(t));
}

TEST(XMLGetTextTest, ZoneNames)
{
    // Hours are positive east of UTC. The letters follow RFC 822: A to M, leaving out J, run from
    // -1 to -12, and N to Y from 1 to 12. Don't swap these signs to match military usage, which
    // has them the other way round. Case doesn't matter, and names the table doesn't know, such as
    // CET, give 0.
    const struct { const wchar_t* zone; int hours; } cases[] = {
        { L"UT", 0 }, { L"gmt", 0 }, { L"Z", 0 }, { L"A", -1 }, { L"B", -2 }, { L"C", -3 },
        { L"EDT", -4 }, { L"D", -4 }, { L"EST", -5 }, { L"CDT", -5 }, { L"E", -5 },
        { L"CST", -6 }, { L"MDT", -6 }, { L"F", -6 }, { L"MST", -7 }, { L"PDT", -7 }, { L"G", -7 },
        { L"PST", -8 }, { L"H", -8 }, { L"I", -9 }, { L"K", -10 }, { L"L", -11 }, { L"M", -12 },
        { L"N", 1 }, { L"O", 2 }, { L"P", 3 }, { L"Q", 4 }, { L"R", 5 }, { L"S", 6 }, { L"T", 7 },
        { L"U", 8 }, { L"jst", 9 }, { L"V", 9 }, { L"W", 10 }, { L"X", 11 }, { L"Y", 12 },
        { L"J", 0 }, { L"CET", 0 }, { L"", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(feedtest::Narrow(c.zone));
        // Starting from 99 makes a call that leaves its outputs untouched fail, even in the rows
        // that expect 0.
        int hours = 99, minutes = 99;
        CXMLGetText::GetZoneOffset(c.zone, hours, minutes);
        EXPECT_EQ(c.hours, hours);
        EXPECT_EQ(0, minutes);
    }
}

TEST(XMLGetTextTest, DateModesPickTheirElements)
{
    // Taken before the first reading, while the upper bound is taken anew at each check, so a slow
    // run can't push a fallback time out of the window.
    const __time64_t before = _time64(NULL);
    const __time64_t june10 = UtcTime(2003, 6, 10, 4);
    const __time64_t june9 = UtcTime(2003, 6, 9, 19);
    // Mode 0 takes pubDate, then dc:date; 1 takes dc:date; 2 modified, then issued; 3 updated,
    // then published; 4 and -1 find nothing. In mode 0 the second element counts if the first is
    // missing or blank, but not if the first holds text that fails to parse. Line breaks are
    // removed without leaving a space, so "Jun\r\n2003" becomes "Jun2003" and fails, while a break
    // followed by a space does no harm. Only direct children are looked at: a date inside an item
    // is not the channel's.
    const struct { const wchar_t* children; int mode; __time64_t expected; } cases[] = {
        { L"<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>", 0, june10 },
        { L"<pubDate>2003-06-10T04:00:00Z</pubDate><dc:date>2003-06-10T04:00:00+09:00</dc:date>", 0, kNow },
        { L"<pubDate> </pubDate><dc:date>2003-06-10T04:00:00+09:00</dc:date>", 0, june9 },
        { L"<dc:date>2003-06-10T04:00:00+09:00</dc:date>", 0, june9 },
        { L"<pubDate><b>Tue, 10 Jun 2003</b>\n 04:00:00 GMT</pubDate>", 0, june10 },
        { L"<pubDate>Tue, 10 Jun\r\n2003 04:00:00 GMT</pubDate>", 0, kNow },
        { L"<dc:date>2003-06-10T04:00:00Z</dc:date>", 1, june10 },
        { L"<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>", 1, kNow },
        { L"<modified>2003-06-10T04:00:00Z</modified><issued>2003-06-10T04:00:00+09:00</issued>", 2, june10 },
        { L"<issued>2003-06-10T04:00:00+09:00</issued>", 2, june9 },
        { L"<updated>2003-06-10T04:00:00Z</updated><published>2003-06-10T04:00:00+09:00</published>", 3, june10 },
        { L"<published>2003-06-10T04:00:00+09:00</published>", 3, june9 },
        { L"<title>no date</title>", 3, kNow },
        { L"<updated>2003-06-10T04:00:00Z</updated>", 4, kNow },
        { L"<updated>2003-06-10T04:00:00Z</updated>", -1, kNow },
        // The written name decides, prefix included.
        { L"<x:updated xmlns:x='http://www.w3.org/2005/Atom'>2003-06-10T04:00:00Z</x:updated>", 3, kNow },
        { L"<dcx:date xmlns:dcx='http://purl.org/dc/elements/1.1/'>2003-06-10T04:00:00Z</dcx:date>", 1, kNow },
        { L"<item><dc:date>2003-06-10T04:00:00Z</dc:date></item>", 1, kNow },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(feedtest::Narrow(c.children));
        const CTime t = DateOf(c.children, c.mode);
        if (c.expected == kNow) {
            // GetItemDate has no success flag, so a failed reading can be told only by its
            // closeness to the current time.
            EXPECT_TRUE(feedtest::IsAboutNow(t, before, _time64(NULL))) << Utc(t);
        } else {
            EXPECT_EQ(Utc(c.expected), Utc(t));
        }
    }
}

// Depends on the process running in Central European time; in another zone the expected values are
// wrong.
TEST(XMLGetTextTest, LocalTimeOfOwnFiles)
{
    // Central European time: +1 hour in winter, +2 in summer.
    const __time64_t before = _time64(NULL);
    // The text is local time: 04:38:49 is 02:38:49 UTC in August and 03:38:49 in January. A date
    // alone is local midnight, so 2009-08-05 gives 22:00 UTC on 4 August. 31 June first carries to
    // 1 July and then loses two hours, ending at 22:00 on 30 June. Tags and surrounding spaces are
    // ignored, and 1970 is too early here as well.
    const struct { const wchar_t* text; __time64_t expected; } cases[] = {
        { L"2009-08-05T04:38:49", UtcTime(2009, 8, 5, 2, 38, 49) },
        { L"2009-01-05T04:38:49", UtcTime(2009, 1, 5, 3, 38, 49) },
        { L"2009-08-05", UtcTime(2009, 8, 4, 22) },
        { L" 2009-08-05 T04:38:49 ", UtcTime(2009, 8, 5, 2, 38, 49) },
        { L"<b>2009-08-05T04:38:49</b>\r\n", UtcTime(2009, 8, 5, 2, 38, 49) },
        { L"2009-06-31T00:00:00", UtcTime(2009, 6, 30, 22) },
        { L"", kNow },
        { L"2009-08", kNow },
        { L"1970-01-01T12:00:00", kNow },
        { L"2009-08-05T24:00:00", kNow },
        { L"garbage", kNow },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(feedtest::Narrow(c.text));
        const CTime t = CXMLGetText::ParseTime(c.text);
        if (c.expected == kNow) {
            EXPECT_TRUE(feedtest::IsAboutNow(t, before, _time64(NULL))) << Utc(t);
        } else {
            EXPECT_EQ(Utc(c.expected), Utc(t));
        }
    }

    // One date is an attribute and the other a child element, one in summer and one in winter, so
    // both lookups and both offsets are covered.
    CComPtr<IXMLDOMElement> root =
        feedtest::RootOf(L"<x getdate=' 2009-08-05T04:38:49 '><releasedate>2009-01-05T04:38:49</releasedate></x>");
    ASSERT_TRUE(root != NULL);
    EXPECT_EQ(Utc(UtcTime(2009, 8, 5, 2, 38, 49)), Utc(CXMLGetText::GetAttributeTime(root, L"getdate")));
    EXPECT_EQ(Utc(UtcTime(2009, 1, 5, 3, 38, 49)), Utc(CXMLGetText::GetNodeTime(root, L"releasedate")));
    // getdate exists only as an attribute, so the lookup among child elements finds nothing and
    // gives the current time.
    EXPECT_TRUE(feedtest::IsAboutNow(CXMLGetText::GetNodeTime(root, L"getdate"), before, _time64(NULL)));
}

TEST(XMLGetTextTest, TextsOfChildrenAndAttributes)
{
    CComPtr<IXMLDOMElement> root = feedtest::RootOf(
        L"<r a='  x y  ' e=''><!-- t --><title>  <![CDATA[ <b>cdata</b> ]]>  </title>"
        L"<title>second</title><d><p>one</p> &amp; <p>two</p></d><dc:x xmlns:dc='urn:d'> p </dc:x></r>");
    ASSERT_TRUE(root != NULL);
    // The first of two title elements wins. Markup inside CDATA is plain text and stays, while the
    // spaces around it are trimmed.
    EXPECT_EQ(CString(L"<b>cdata</b>"), CXMLGetText::GetNodeText(root, L"title"));
    // Text from nested elements is joined in document order: "one", " & " and "two".
    EXPECT_EQ(CString(L"one & two"), CXMLGetText::GetNodeText(root, L"d"));
    EXPECT_EQ(CString(L"p"), CXMLGetText::GetNodeText(root, L"dc:x"));
    // The prefix is part of the name, so x doesn't find dc:x.
    EXPECT_EQ(CString(L""), CXMLGetText::GetNodeText(root, L"x"));
    EXPECT_EQ(CString(L""), CXMLGetText::GetNodeText(root, L"missing"));
    // A NULL element is allowed and gives an empty text, like a missing child.
    EXPECT_EQ(CString(L""), CXMLGetText::GetNodeText(NULL, L"title"));
    EXPECT_EQ(CString(L"x y"), CXMLGetText::GetAttributeText(root, L"a"));
    EXPECT_EQ(CString(L""), CXMLGetText::GetAttributeText(root, L"e"));
    EXPECT_EQ(CString(L""), CXMLGetText::GetAttributeText(root, L"missing"));
    // Line breaks vanish without a space in their place, so words on two lines run together.
    EXPECT_EQ(CString(L"ab"), CXMLGetText::RemoveCrLf(L"\r\na\r\nb\n"));
    EXPECT_EQ(CString(L"acd"), CXMLGetText::RemoveHtmlTags(L"a<b>c</b>d"));
    // A "<" that is never closed leaves the whole text as it was, even the complete <b> before it.
    EXPECT_EQ(CString(L"a<b>c<d"), CXMLGetText::RemoveHtmlTags(L"a<b>c<d"));
}
