#include <gtest/gtest.h>
#include <page/RSSInfo.h>
#include <stdlib.h>
#include <time.h>
#include <string>

using tolmarch::trellin::CRSSInfo;

namespace {

// 2009-08-01 21:05:09, a Saturday in summer time; day 213 of the year.
struct tm Summer()
{
    struct tm t = {};
    t.tm_year = 109;
    t.tm_mon = 7;
    t.tm_mday = 1;
    t.tm_hour = 21;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_wday = 6;
    t.tm_yday = 212;
    t.tm_isdst = 1;
    return t;
}

// 2010-01-03 07:08:04, a Sunday in winter; day 3.
struct tm Winter()
{
    struct tm t = {};
    t.tm_year = 110;
    t.tm_mon = 0;
    t.tm_mday = 3;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 4;
    t.tm_wday = 0;
    t.tm_yday = 2;
    t.tm_isdst = 0;
    return t;
}

} // namespace

TEST(RSSInfo, FormatTime)
{
    struct Case { bool summer; const wchar_t* format; const wchar_t* expected; };
    const Case cases[] = {
        { true, L" [%c]", L" [08/01/09 21:05:09]" },
        { true, L"no conversion", L"no conversion" },
        { true, L"", L"" },
        { true, L"%e %D 100%", L"%e %D 100%" },
        { true, L"%#d/%d", L"1/01" },
        { true, L"%%", L"%" },
        { true, L"%a %a %a", L"Sat Sat Sat" },
        { true, L"%A %b %B", L"Saturday Aug August" },
        { true, L"%H %I %p %M %S", L"21 09 PM 05 09" },
        { true, L"%#H %#I %#p %#M %#S", L"21 9 PM 5 9" },
        { true, L"%j %#j %m %#m", L"213 213 08 8" },
        { true, L"%U %W %w %#U %#w", L"30 30 6 30 6" },
        { true, L"%x|%X|%y|%Y|%#y|%#Y", L"08/01/09|21:05:09|09|2009|9|2009" },
        { true, L"%#c", L"Saturday, August 01, 2009 21:05:09" },
        { true, L"%#x %#X", L"Saturday, August 01, 2009 21:05:09" },
        { true, L"%#a %#A %#b %#B", L"Sat Saturday Aug August" },
        { false, L"%c", L"01/03/10 07:08:04" },
        { false, L"%I %p %#I %j %#j", L"07 AM 7 003 3" },
        { false, L"%U %W", L"01 00" },
        { false, L"%#U %#W %#d", L"1 0 3" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format);
        EXPECT_STREQ(c.expected, CRSSInfo::FormatTime(c.summer ? Summer() : Winter(), c.format).GetString());
    }
    EXPECT_STREQ(L"", CRSSInfo::FormatTime(Summer(), nullptr).GetString());

    // Each kind sees what the earlier ones inserted: "%a" first, then "%%" last, so the percent
    // sign stays before the abbreviation; a Thursday's "Thu" starts no listed conversion.
    struct tm thursday = Summer();
    thursday.tm_wday = 4;
    EXPECT_STREQ(L"%Thu", CRSSInfo::FormatTime(thursday, L"%%a").GetString());
}

TEST(RSSInfo, ZoneNameIsTheCLibrarys)
{
    // The zone's name is the C library's own for standard and daylight time. The test sets the
    // zone itself, so that the machine's own (or a TZ without a daylight name) decides nothing: one
    // zone with both names, one without a daylight name, where the conversion stays as it was.
    const char* saved = getenv("TZ");
    const std::string restore = std::string("TZ=") + (saved ? saved : "");
    struct Zone { const char* setting; bool daylightName; };
    const Zone zones[] = { { "TZ=EST5EDT", true }, { "TZ=UTC0", false } };
    for (const Zone& zone : zones)
    {
        SCOPED_TRACE(zone.setting);
        _putenv(zone.setting);
        _tzset();
        for (const struct tm& t : { Summer(), Winter() })
        {
            SCOPED_TRACE(t.tm_isdst);
            char name[64] = {};
            strftime(name, sizeof(name), "%Z", &t);
            const CString expected = name[0] ? CString(name) + L" " + CString(name) : CString(L"%Z %#z");
            EXPECT_STREQ(expected.GetString(), CRSSInfo::FormatTime(t, L"%Z %#z").GetString());
            if (t.tm_isdst == 0 || zone.daylightName)
                EXPECT_STRNE(L"", CString(_tzname[t.tm_isdst]).GetString());
            else
                EXPECT_STREQ(L"%Z %#z", CRSSInfo::FormatTime(t, L"%Z %#z").GetString());
        }
    }
    _putenv(restore.c_str());
    _tzset();
}

TEST(RSSInfo, ReplaceConversion)
{
    CString text(L"at %H:%M, %H");
    EXPECT_TRUE(CRSSInfo::ReplaceConversion(Summer(), text, L"%H"));
    EXPECT_STREQ(L"at 21:%M, 21", text.GetString());
    EXPECT_FALSE(CRSSInfo::ReplaceConversion(Summer(), text, L"%S"));
    EXPECT_STREQ(L"at 21:%M, 21", text.GetString());

    // Fields out of range render as nothing, so the conversion stays.
    struct tm bad = Summer();
    bad.tm_wday = 9;
    bad.tm_mon = -1;
    CString names(L"%a %B %c");
    EXPECT_FALSE(CRSSInfo::ReplaceConversion(bad, names, L"%a"));
    EXPECT_STREQ(L"%a %B %#c", CRSSInfo::FormatTime(bad, L"%a %B %#c").GetString());
}
