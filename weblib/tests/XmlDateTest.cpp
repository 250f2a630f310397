// Date helpers. Tests whose names hold "LocalZone" depend on the machine's
// zone; they run in UTC+09:00 and again in UTC+05:30. The suite's entries name
// the offset they set (CORVANA_TEST_ZONE_EAST): there any other zone fails, as
// the zone did not reach the program. Only a run by hand in another zone skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "XmlDate.h"

using namespace tolmarch;

namespace {

// 2004-01-02T03:04:05 read as UTC.
const __time64_t kJan2Utc = 1073012645;

// Seconds east of UTC of the machine's zone (no daylight saving in the zones used here).
long LocalOffsetEast()
{
    // Bias is in minutes and is what must be added to local time to get UTC, so it is negative
    // east of Greenwich: -540 in UTC+09:00 becomes 32400, and -330 in UTC+05:30 becomes 19800.
    TIME_ZONE_INFORMATION tzi;
    GetTimeZoneInformation(&tzi);
    return -tzi.Bias * 60;
}

// The tables hold columns for these two offsets only, 32400 for UTC+09:00 and 19800 for UTC+05:30.
// A further zone needs its own expected values before it is admitted here.
bool InKnownZone()
{
    const long east = LocalOffsetEast();
    return east == 32400 || east == 19800;
}

// The offset the suite's entry set, or -1 for a run by hand.
long ExpectedOffsetEast()
{
    // An empty variable counts as unset. The -1 cannot be mistaken for a real offset, because
    // LocalOffsetEast gives whole minutes and so a multiple of 60.
    const char* text = std::getenv("CORVANA_TEST_ZONE_EAST");
    return text != nullptr && *text != 0 ? std::strtol(text, nullptr, 10) : -1;
}

} // namespace

// Fails the test when the suite's zone is not in effect; skips it when run by
// hand in a zone the tables do not cover.
#define REQUIRE_KNOWN_ZONE()                                                              \
    do {                                                                                  \
        if (ExpectedOffsetEast() != -1) {                                                 \
            ASSERT_EQ(ExpectedOffsetEast(), LocalOffsetEast()) << "the entry's zone did " \
                                                                  "not reach the program"; \
        } else if (!InKnownZone()) {                                                      \
            GTEST_SKIP() << "zone offset " << LocalOffsetEast();                          \
        }                                                                                 \
    } while (0)

namespace {

// The caller owns the one reference returned and must release it. Null comes back when the class
// is not registered or COM is not initialised on the thread, so callers check before use.
IXMLDOMDocument* NewDocument()
{
    CLSID clsid;
    IXMLDOMDocument* doc = NULL;
    // The order matters: clsid is filled by the first call, and the || keeps CoCreateInstance from
    // running with an unset one.
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid)) ||
        FAILED(CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, (void**)&doc)))
        return NULL;
    return doc;
}

// A document element made from XML text.
IXMLDOMElement* Element(const wchar_t* xml)
{
    // Null stands for either failure, no document or text that is not well-formed XML. Otherwise
    // the caller gets a reference of its own to the root and must release it.
    IXMLDOMDocument* doc = NewDocument();
    if (doc == NULL)
        return NULL;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // loadXML takes a BSTR, which carries its length in front of the characters, so a plain wide
    // string will not do. The caller still owns it after the call.
    BSTR text = SysAllocString(xml);
    doc->loadXML(text, &ok);
    SysFreeString(text);
    IXMLDOMElement* root = NULL;
    // On malformed XML ok is not VARIANT_TRUE, and root stays null.
    if (ok == VARIANT_TRUE)
        doc->get_documentElement(&root);
    doc->Release();
    return root;
}

// The size is only what FormatW3CDTF is told, so a test can claim too little room without
// overrunning anything; it must not exceed the 64 characters really there. The default of 27 is
// one more than a date of 25 characters and its terminator need.
std::wstring Format(__time64_t t, long zone, BOOL convert = TRUE, int size = 27)
{
    wchar_t buf[64];
    wmemset(buf, L'#', 64);
    // A refusal becomes a text that no date can equal, which lets the tables list refusals beside
    // dates.
    if (!FormatW3CDTF(t, buf, size, zone, convert))
        return L"<false>";
    return buf;
}

} // namespace

TEST(XmlDateTest, ParsesTextsWithNumericZones)
{
    // Expected values are the clock reading taken as UTC, less the zone's offset: 1073012645 -
    // 32400 = 1072980245 for "+09:00", and 1073012645 + 19800 = 1073032445 for "-05:30". Fields
    // beyond their range carry over instead of failing, while instants before 1970 or after 3000
    // give -1.
    const struct
    {
        const char* text;
        bool rfc822;
        __time64_t expected;
    } cases[] = {
        { "2004-01-02T03:04:05+09:00", false, 1072980245 },
        { "2004-01-02T03:04:05+05:30", false, 1072992845 },
        { "2004-01-02T03:04:05-05:30", false, 1073032445 },
        { "2004-01-02T03:04:05+00:00", false, kJan2Utc },
        { "2004/01/02 03:04:05+00:00", false, kJan2Utc },
        { "2004-13-02T03:04:05+00:00", false, 1104635045 },   // month 13 is next January
        { "2004-02-29T23:59:60+00:00", false, 1078099200 },   // second 60 is the next minute
        { "3000-12-31T23:59:59+00:00", false, 32535215999LL },
        { "3001-01-01T00:00:00+00:00", false, -1 },
        { "1960-01-02T03:04:05+00:00", false, -1 },
        { "2004-01-02", false, -1 },
        { "", false, -1 },
        // "Z" names UTC.
        { "2004-01-02T03:04:05Z", false, kJan2Utc },
        // RFC 822, and the W3C-DTF forms it also reads.
        { "Fri, 02 Jan 2004 03:04:05 +0900", true, 1072980245 },
        { "fri, 2 jan 2004 03:04:05 +0900", true, 1072980245 },
        { "Fri, 02 JAN 2004 03:04:05 -0530", true, 1073032445 },
        { "Fri, 02 Jan 2004 03:04:05 GMT", true, kJan2Utc },
        { "Fri, 02 Jan 2004 03:04:05 GMT  ", true, kJan2Utc },
        { "2004-01-02T03:04:05+09:00", true, 1072980245 },
        { "2004-01-02T03:04:05Z", true, kJan2Utc },
        { "Fri, 02 Sept 2004 03:04:05 +0900", true, -1 },
        { "Fri, 02 Jnu 2004 03:04:05 +0900", true, -1 },
        { "Fri, 002 Jan 2004 03:04:05 +0900", true, -1 },
        { "Fri, 02 Jan 20004 03:04:05 +0900", true, -1 },
        { "Fri, 02 Jan 04 03:04:05 +0900", true, -1 },        // 1904
        { "Fri, 02 Jan 2004 03:04:05", true, -1 },            // 25 characters: W3C-DTF rules
        { "Fri,  02 Jan 2004 03:04:05+0900", true, -1 },
        { "Fri, 02 Jan 2004 03:04", true, -1 },
        { "Fri, 02 Jan 2004 03:04:05 +0900 (extra text)", true, 1072980245 },
        { "Fri, 02Jan2004T03:04:05+0900 and so on", true, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::wstring wide(c.text, c.text + strlen(c.text));
        // The RFC 822 reader also takes W3C-DTF, but not the other way round, so the flag decides
        // which reader a row is meant for.
        if (c.rfc822) {
            EXPECT_EQ(c.expected, ParseRFC822Date(c.text, TRUE));
            EXPECT_EQ(c.expected, ParseRFC822Date(wide.c_str(), TRUE));
        } else {
            EXPECT_EQ(c.expected, ParseW3CDTF(c.text, TRUE));
            EXPECT_EQ(c.expected, ParseW3CDTF(wide.c_str(), TRUE));
        }
    }
    // The casts pick the wide overload; a bare NULL would not tell it from the narrow one.
    EXPECT_EQ(-1, ParseW3CDTF((const wchar_t*)NULL, TRUE));
    EXPECT_EQ(-1, ParseRFC822Date((const wchar_t*)NULL, TRUE));
}

TEST(XmlDateTest, EveryCutOfADateIsSafe)
{
    // The last text has a long weekday name, which moves the later fields away from their usual
    // places.
    const std::wstring texts[] = { L"2004-01-02T03:04:05+09:00",
                                   L"Fri, 02 Jan 2004 03:04:05 +0900",
                                   L"Wednesday, 02 Jan 2004 03:04:05 +0900" };
    for (const std::wstring& full : texts) {
        for (size_t n = 0; n <= full.size(); ++n) {
            // Copies on the heap of exactly the cut length, so a read past the end shows.
            std::wstring cut = full.substr(0, n);
            const __time64_t w = ParseW3CDTF(cut.c_str(), TRUE);
            const __time64_t r = ParseRFC822Date(cut.c_str(), TRUE);
            // "2004-01-02T03:04:05" has 19 characters, so nothing shorter can be a date. From 19
            // on the results are left open, because a text cut before its zone reads as local time
            // and so differs between machines.
            if (n < 19) {
                EXPECT_EQ(-1, w) << n;
                EXPECT_EQ(-1, r) << n;
            }
        }
    }
}

TEST(XmlDateTest, FormatRefusesSmallBuffersAndOutOfRangeTimes)
{
    // A size of 25 would hold the characters but not the terminator. The two times after it lie
    // one second outside each end of the accepted range, 0 to 32535215999.
    EXPECT_EQ(L"<false>", Format(kJan2Utc, 0, TRUE, 25));
    EXPECT_EQ(L"<false>", Format(-1, 0));
    EXPECT_EQ(L"<false>", Format(32535216000LL, 0));
    EXPECT_FALSE(FormatW3CDTF(kJan2Utc, (wchar_t*)NULL, 27, 0, FALSE));

    // This is the smallest buffer that works: 25 characters and the terminator fill it exactly.
    wchar_t buf[26];
    wmemset(buf, L'#', 26);
    ASSERT_TRUE(FormatW3CDTF(kJan2Utc, buf, 26, 0, TRUE));
    EXPECT_STREQ(L"2004-01-02T03:04:05+00:00", buf);
}

TEST(XmlDateTest, FormatInAGivenZoneNamesTheSameInstant)
{
    // The zone is given in seconds west of UTC, the opposite sign of the suffix: -32400 writes
    // "+09:00" and 18000 writes "-05:00".
    const struct
    {
        long zoneWest;
        const wchar_t* text;
    } cases[] = {
        { -32400, L"1970-01-01T09:00:00+09:00" },
        { -19800, L"1970-01-01T05:30:00+05:30" },
        { 0, L"1970-01-01T00:00:00+00:00" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(c.text), Format(0, c.zoneWest));
        EXPECT_EQ(0, ParseW3CDTF(c.text, TRUE));
    }
    // Five hours before 03:04:05 is 22:04:05 on the day before, so the date must change along with
    // the hour.
    EXPECT_EQ(L"2004-01-01T22:04:05-05:00", Format(kJan2Utc, 18000));
    // Still 1969 on that clock, but the instant lies in range.
    EXPECT_EQ(L"1969-12-31T19:00:00-05:00", Format(0, 18000));

    char narrow[27];
    ASSERT_TRUE(FormatW3CDTF(kJan2Utc, narrow, 27, -32400, TRUE));
    EXPECT_STREQ("2004-01-02T12:04:05+09:00", narrow);
}

TEST(XmlDateTest, LocalZoneReadsAndWritesLocalTime)
{
    // This must stand in the test body itself, because the assertion and the skip inside it both
    // work by returning from the function they are in.
    REQUIRE_KNOWN_ZONE();
    // Text read as local time gives kJan2Utc - east. In UTC+09:00 that equals what applying
    // "+09:00" would give, so only the run in UTC+05:30 can show that FALSE really ignores the
    // suffix.
    const long east = LocalOffsetEast();

    // Without a zone, and for "Z" or alphabetic zones where the text gives none, local time.
    EXPECT_EQ(kJan2Utc - east, ParseW3CDTF(L"2004-01-02T03:04:05+09:00", FALSE));
    EXPECT_EQ(kJan2Utc - east, ParseW3CDTF(L"2004-01-02T03:04:05", TRUE));
    EXPECT_EQ(kJan2Utc - east, ParseW3CDTF(L"2004-01-02T03:04:05Z", FALSE));
    // A "Z" right after the seconds means UTC when the flag is TRUE; behind a fraction it is not
    // taken as a zone, and the text counts as local time.
    EXPECT_EQ(kJan2Utc - east, ParseW3CDTF(L"2004-01-02T03:04:05.5Z", TRUE));
    EXPECT_EQ(kJan2Utc - east, ParseRFC822Date(L"Fri, 02 Jan 2004 03:04:05 +0900", FALSE));
    EXPECT_EQ(kJan2Utc - east, ParseRFC822Date(L"Fri, 02 Jan 2004 03:04:05 GMT", FALSE));
    // GMT is understood with TRUE, but EST is not turned into -05:00: the text falls back to local
    // time.
    EXPECT_EQ(kJan2Utc - east, ParseRFC822Date(L"Fri, 02 Jan 2004 03:04:05 EST", TRUE));

    const std::wstring epoch = east == 32400 ? L"1970-01-01T09:00:00+09:00" : L"1970-01-01T05:30:00+05:30";
    EXPECT_EQ(epoch, Format(0, kLocalZone));
    // Nine or five and a half hours past midnight with the matching suffix is instant 0 again,
    // here through the W3C-DTF form that the RFC 822 reader accepts.
    EXPECT_EQ(0, ParseRFC822Date(epoch.c_str(), TRUE));

    // The release check writes with the local zone and reads back without one.
    for (__time64_t t : { (__time64_t)86400, kJan2Utc, (__time64_t)2000000000, (__time64_t)32503680000LL }) {
        // With FALSE the machine's clock is written as it stands, and reading with FALSE takes it
        // as the machine's clock again, so the same offset is added and removed.
        const std::wstring text = Format(t, kLocalZone, FALSE);
        // Stops at a refusal: two "<false>" texts would be equal and pass the next check.
        ASSERT_EQ(25u, text.size()) << t;
        EXPECT_EQ(text, Format(t, kLocalZone, TRUE)) << "the local clock needs no conversion";
        EXPECT_EQ(t, ParseRFC822Date(text.c_str(), FALSE)) << testing::PrintToString(text);
    }
}

TEST(XmlDateTest, LocalZoneElementReadersTakeTextOrAttributes)
{
    REQUIRE_KNOWN_ZONE();
    const __time64_t local = kJan2Utc - LocalOffsetEast();

    // The fields may come as text or as attributes. Here tzsec counts seconds east of UTC, so
    // 32400 is subtracted when the zone is wanted and ignored otherwise. The attributes must be
    // complete and numeric, and they still serve when the element's text, such as "2004", is no
    // date.
    const struct
    {
        const wchar_t* xml;
        BOOL withZone;
        __time64_t expected;
    } cases[] = {
        { L"<d>2004-01-02T03:04:05</d>", FALSE, local },
        { L"<d>  2004-01-02T03:04:05+00:00  </d>", TRUE, kJan2Utc },
        { L"<d year='2004' month='1' day='2' hour='3' minute='4' second='5'/>", FALSE, local },
        { L"<d year='2004' month='1' day='2' hour='3' minute='4' second='5' tzsec='32400'/>", TRUE,
          kJan2Utc - 32400 },
        { L"<d year='2004' month='1' day='2' hour='3' minute='4' second='5' tzsec='32400'/>", FALSE,
          local },
        { L"<d year='2004' month='1' day='2' hour='3' minute='4'/>", FALSE, -1 },
        { L"<d year='2004' month='x' day='2' hour='3' minute='4' second='5'/>", FALSE, -1 },
        { L"<d year='2004' month='1' day='2' hour='3' minute='4' second='5'>2004</d>", FALSE, local },
        { L"<d>not a date at all, long enough</d>", FALSE, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.xml)));
        IXMLDOMElement* e = Element(c.xml);
        ASSERT_TRUE(e != NULL);
        // Both readers must agree, as the rows hold either W3C-DTF text or attributes.
        EXPECT_EQ(c.expected, GetXmlW3CDTFDate(e, c.withZone));
        EXPECT_EQ(c.expected, GetXmlRFC822Date(e, c.withZone));
        // GetXmlRFC822DateNode has no zone flag and answers as the others do with FALSE, so rows
        // that want the zone cannot be put to it.
        if (!c.withZone) {
            EXPECT_EQ(c.expected, GetXmlRFC822DateNode(e));
        }
        e->Release();
    }

    IXMLDOMElement* rfc = Element(L"<pubDate>Fri, 02 Jan 2004 03:04:05 +0900</pubDate>");
    ASSERT_TRUE(rfc != NULL);
    // RFC 822 text separates the two readers: 03:04:05 at +0900 is 1072980245 for one and no date
    // for the other.
    EXPECT_EQ(1072980245, GetXmlRFC822Date(rfc, TRUE));
    EXPECT_EQ(-1, GetXmlW3CDTFDate(rfc, TRUE));
    rfc->Release();

    EXPECT_EQ(-1, GetXmlW3CDTFDate(NULL, TRUE));
    EXPECT_EQ(-1, GetXmlRFC822DateNode(NULL));
}

// The accepted range (1970 to the end of 3000, UTC) holds for the instant a
// text names: with its zone applied when with-zone is TRUE, as local time
// otherwise. The second column is the same in every zone.
TEST(XmlDateTest, LocalZoneRangeHoldsForTheInstantRead)
{
    REQUIRE_KNOWN_ZONE();
    const bool tokyo = LocalOffsetEast() == 32400;
    const __time64_t kMax = 32535215999LL;   // 3000-12-31T23:59:59Z
    // A local clock already in 3001 at the last accepted instant: whether the
    // platform's conversion takes such fields is its own affair.
    const __time64_t kPlatform = -2;

    // Take "1970-01-01T08:59:59+09:00": with its zone it is one second before 1970, so -1, and as
    // local time in UTC+09:00 the same. In UTC+05:30 the clock reading is 3:29:59 past midnight
    // UTC, which is 12599. Near the upper end, 22:59:59 at -01:00 is exactly kMax, and an hour
    // later is refused.
    const struct
    {
        const char* text;
        bool rfc822;
        __time64_t withZone;
        __time64_t localTokyo;   // with-zone FALSE in UTC+09:00
        __time64_t localIndia;   // with-zone FALSE in UTC+05:30
    } cases[] = {
        { "1970-01-01T05:00:00+09:00", false, -1, -1, -1 },
        { "1970-01-01T08:59:59+09:00", false, -1, -1, 12599 },
        { "1970-01-01T09:00:00+09:00", false, 0, 0, 12600 },
        { "1970-01-01T05:30:00+05:30", false, 0, -1, 0 },
        { "1970-01-01T00:00:00Z", false, 0, -1, -1 },
        { "1969-12-31T19:00:00-05:00", false, 0, -1, -1 },
        { "1969-12-31T18:59:59-05:00", false, -1, -1, -1 },
        { "1969-13-01T00:00:00+00:00", false, 0, -1, -1 },      // month 13 of 1969
        { "1970-01-00T23:00:00-01:00", false, 0, -1, -1 },      // day 0 of January
        { "3000-12-31T23:59:59-01:00", false, -1, kMax - 32400, kMax - 19800 },
        { "3000-12-31T22:59:59-01:00", false, kMax, kMax - 32400 - 3600, kMax - 19800 - 3600 },
        { "3000-12-31T23:59:59+00:00", false, kMax, kMax - 32400, kMax - 19800 },
        { "3001-01-01T08:59:59+09:00", false, kMax, kPlatform, -1 },
        { "3001-01-01T09:00:00+09:00", false, -1, -1, -1 },
        { "Thu, 01 Jan 1970 05:00:00 +0900", true, -1, -1, -1 },
        { "Thu, 01 Jan 1970 09:00:00 +0900", true, 0, 0, 12600 },
        { "Thu, 01 Jan 1970 00:00:00 GMT", true, 0, -1, -1 },
        { "Wed, 31 Dec 1969 23:59:59 GMT", true, -1, -1, -1 },
        { "Wed, 31 Dec 1969 19:00:00 -0500", true, 0, -1, -1 },
        { "Wed, 31 Dec 3000 23:59:59 -0100", true, -1, kMax - 32400, kMax - 19800 },
        { "Thu, 01 Jan 3001 08:59:59 +0900", true, kMax, kPlatform, -1 },
        { "Thu, 01 Jan 3001 09:00:00 +0900", true, -1, -1, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::wstring wide(c.text, c.text + strlen(c.text));
        // The zone check above lets only two offsets through when run by hand, so what is not
        // UTC+09:00 is taken as UTC+05:30.
        const __time64_t local = tokyo ? c.localTokyo : c.localIndia;
        if (c.rfc822) {
            EXPECT_EQ(c.withZone, ParseRFC822Date(wide.c_str(), TRUE));
            EXPECT_EQ(c.withZone, ParseRFC822Date(c.text, TRUE));
            // Rows marked kPlatform have no promised local result, so only their reading with a
            // zone is checked.
            if (local != kPlatform) {
                EXPECT_EQ(local, ParseRFC822Date(wide.c_str(), FALSE));
            }
        } else {
            EXPECT_EQ(c.withZone, ParseW3CDTF(wide.c_str(), TRUE));
            EXPECT_EQ(c.withZone, ParseW3CDTF(c.text, TRUE));
            // W3C-DTF text goes to the RFC 822 reader too, which must keep the same limits.
            EXPECT_EQ(c.withZone, ParseRFC822Date(wide.c_str(), TRUE));
            if (local != kPlatform) {
                EXPECT_EQ(local, ParseW3CDTF(wide.c_str(), FALSE));
            }
        }
    }

    // The element readers' "tzsec" attribute counts the same way.
    const struct
    {
        // The range is tested after tzsec is applied: 23:00 on the last day of 1969 with -3600 is
        // midnight UTC and gives 0, while the last second of 3000 with -1 lands one past kMax and
        // is refused.
        const wchar_t* xml;
        __time64_t expected;
    } elements[] = {
        { L"<d year='1970' month='1' day='1' hour='5' minute='0' second='0' tzsec='32400'/>", -1 },
        { L"<d year='1970' month='1' day='1' hour='9' minute='0' second='0' tzsec='32400'/>", 0 },
        { L"<d year='1969' month='12' day='31' hour='23' minute='0' second='0' tzsec='-3600'/>", 0 },
        { L"<d year='3000' month='12' day='31' hour='23' minute='59' second='59' tzsec='-1'/>", -1 },
        { L"<d year='3001' month='1' day='1' hour='0' minute='0' second='0' tzsec='1'/>", kMax },
    };
    for (const auto& e : elements) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(e.xml)));
        IXMLDOMElement* element = Element(e.xml);
        ASSERT_TRUE(element != NULL);
        EXPECT_EQ(e.expected, GetXmlW3CDTFDate(element, TRUE));
        EXPECT_EQ(e.expected, GetXmlRFC822Date(element, TRUE));
        element->Release();
    }
}

// With convert TRUE a zone other than the local one gets its own clock, and the
// text reads back with its zone as the same instant; with convert FALSE the
// machine's clock is written with that zone's suffix and reads back as local
// time.
TEST(XmlDateTest, LocalZoneFormatInAnotherZone)
{
    REQUIRE_KNOWN_ZONE();
    const bool tokyo = LocalOffsetEast() == 32400;
    const __time64_t kMax = 32535215999LL;

    // For kJan2Utc and 34200, TRUE moves the clock back nine and a half hours to 17:34:05 the day
    // before, the same on each machine. FALSE keeps the machine's 12:04:05 or 08:34:05 and only
    // adds "-09:30". A zone of 360000 seconds is 100 hours, which needs a third digit. The row at
    // kMax - 86400 stays a day below the limit so that the local clock is still in 3000.
    const struct
    {
        __time64_t t;
        long zoneWest;
        BOOL convert;
        const wchar_t* tokyoText;   // in UTC+09:00
        const wchar_t* indiaText;   // in UTC+05:30
    } cases[] = {
        { 0, -32400, TRUE, L"1970-01-01T09:00:00+09:00", L"1970-01-01T09:00:00+09:00" },
        { 0, -32400, FALSE, L"1970-01-01T09:00:00+09:00", L"1970-01-01T05:30:00+09:00" },
        { 0, 18000, TRUE, L"1969-12-31T19:00:00-05:00", L"1969-12-31T19:00:00-05:00" },
        { 0, 18000, FALSE, L"1970-01-01T09:00:00-05:00", L"1970-01-01T05:30:00-05:00" },
        { 0, 0, TRUE, L"1970-01-01T00:00:00+00:00", L"1970-01-01T00:00:00+00:00" },
        { 0, 0, FALSE, L"1970-01-01T09:00:00+00:00", L"1970-01-01T05:30:00+00:00" },
        { kJan2Utc, -19800, TRUE, L"2004-01-02T08:34:05+05:30", L"2004-01-02T08:34:05+05:30" },
        { kJan2Utc, -19800, FALSE, L"2004-01-02T12:04:05+05:30", L"2004-01-02T08:34:05+05:30" },
        { kJan2Utc, 34200, TRUE, L"2004-01-01T17:34:05-09:30", L"2004-01-01T17:34:05-09:30" },
        { kJan2Utc, 34200, FALSE, L"2004-01-02T12:04:05-09:30", L"2004-01-02T08:34:05-09:30" },
        { kMax, 3600, TRUE, L"3000-12-31T22:59:59-01:00", L"3000-12-31T22:59:59-01:00" },
        { kMax, -32400, TRUE, L"3001-01-01T08:59:59+09:00", L"3001-01-01T08:59:59+09:00" },
        { kMax - 86400, 0, FALSE, L"3000-12-31T08:59:59+00:00", L"3000-12-31T05:29:59+00:00" },
        // The zone must fit two digits of hours; the instant must lie in range.
        { kJan2Utc, -360000, TRUE, L"<false>", L"<false>" },
        { kJan2Utc, 360000, FALSE, L"<false>", L"<false>" },
        { kMax + 1, -32400, TRUE, L"<false>", L"<false>" },
        { -1, 18000, TRUE, L"<false>", L"<false>" },
        { -1, 18000, FALSE, L"<false>", L"<false>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " zone " << c.zoneWest << " convert " << c.convert);
        const std::wstring text = Format(c.t, c.zoneWest, c.convert);
        EXPECT_EQ(std::wstring(tokyo ? c.tokyoText : c.indiaText), text);
        // A refusal leaves no text to read back.
        if (text == L"<false>")
            continue;
        // The reader gets the same flag as the writer: TRUE undoes the shift by the suffix, FALSE
        // ignores the suffix and reads the machine's clock. Mixing the two would give another
        // instant wherever the zone differs from the local one.
        EXPECT_EQ(c.t, ParseW3CDTF(text.c_str(), c.convert));

        char narrow[27];
        // Must stop on failure, since narrow would hold no text for the comparison below.
        ASSERT_TRUE(FormatW3CDTF(c.t, narrow, 27, c.zoneWest, c.convert));
        EXPECT_EQ(text, std::wstring(narrow, narrow + strlen(narrow)));
    }

    // The element writer passes the flag on.
    IXMLDOMDocument* doc = NewDocument();
    ASSERT_TRUE(doc != NULL);
    for (BOOL convert : { TRUE, FALSE }) {
        IXMLDOMElement* e = CreateW3CDTFElement(doc, "date", kJan2Utc, 34200, convert);
        ASSERT_TRUE(e != NULL);
        BSTR text = NULL;
        e->get_text(&text);
        // A null BSTR stands for an empty string, and std::wstring cannot be built from a null
        // pointer. The comparison with Format ties the element's text to the plain formatter.
        EXPECT_EQ(Format(kJan2Utc, 34200, convert), std::wstring(text ? text : L""));
        SysFreeString(text);
        e->Release();
    }
    doc->Release();
}

TEST(XmlDateTest, CreatesAnElementHoldingTheDate)
{
    IXMLDOMDocument* doc = NewDocument();
    ASSERT_TRUE(doc != NULL);
    // The casts choose the 64-bit and 32-bit overloads; 1073012645 fits in both. The list creates
    // both elements before the first pass, and each pass releases its own.
    for (IXMLDOMElement* e : { CreateW3CDTFElement(doc, "date", (__time64_t)kJan2Utc, -32400, TRUE),
                               CreateW3CDTFElement(doc, "date", (__time32_t)kJan2Utc, -32400, TRUE) }) {
        ASSERT_TRUE(e != NULL);
        BSTR name = NULL, text = NULL;
        e->get_tagName(&name);
        e->get_text(&text);
        EXPECT_STREQ(L"date", name);
        EXPECT_STREQ(L"2004-01-02T12:04:05+09:00", text);
        SysFreeString(name);
        SysFreeString(text);
        e->Release();
    }
    // A time before 1970 has no text, so no element is made and there is nothing to release.
    EXPECT_TRUE(CreateW3CDTFElement(doc, "date", (__time64_t)-5, -32400, TRUE) == NULL);
    doc->Release();
}

TEST(XmlDateTest, LineEndsAndNarrowText)
{
    // A line feed gains a carriage return only when none stands before it, and a lone carriage
    // return stays. In the fifth row CRLFToLF leaves "\r\n" at the end: the lone "\r" is kept and
    // the pair after it becomes "\n", so the result must not be scanned a second time.
    const struct
    {
        const char* in;
        const char* crlf;
        const char* lf;
    } cases[] = {
        { "a\nb", "a\r\nb", "a\nb" },
        { "\nstart", "\r\nstart", "\nstart" },
        { "a\r\nb", "a\r\nb", "a\nb" },
        { "lone\rcr", "lone\rcr", "lone\rcr" },
        { "\r\n\n\r\r\n", "\r\n\r\n\r\r\n", "\n\n\r\n" },
        { "", "", "" },
        { "end\n", "end\r\n", "end\n" },
    };
    for (const auto& c : cases) {
        // PrintToString shows the control characters as escapes, so a failing row can be told
        // apart in the log.
        EXPECT_STREQ(c.crlf, LFToCRLF(CStringA(c.in)).GetString()) << testing::PrintToString(std::string(c.in));
        EXPECT_STREQ(c.lf, CRLFToLF(CStringA(c.in)).GetString()) << testing::PrintToString(std::string(c.in));
    }
    EXPECT_STREQ("plain text", WideToMultiByteString(L"plain text").GetString());
    // Null text gives an empty string that can still be read through GetString.
    EXPECT_STREQ("", WideToMultiByteString(NULL).GetString());
}
