/*
 * Renders a broken-down time as text from a format string. FormatTime walks a fixed table of
 * conversions; for each one ReplaceConversion checks that the text holds it, has RenderConversion
 * make its text and replaces every occurrence. Names are English and the date layouts fixed,
 * whatever the user's locale; the zone name is taken from the C runtime's time zone data. A
 * conversion that renders as nothing stays in the text as written.
 */
#include "RSSInfo.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

namespace tolmarch {
namespace trellin {

namespace {

// In this order: a later kind also sees what an earlier one inserted, and "%%" comes last.
const wchar_t* const kConversions[] = {
    L"%a", L"%A", L"%b", L"%B", L"%c", L"%d", L"%H", L"%I", L"%j", L"%m", L"%M", L"%p", L"%S", L"%U", L"%w",
    L"%W", L"%x", L"%X", L"%y", L"%Y", L"%z", L"%Z", L"%#a", L"%#A", L"%#b", L"%#B", L"%#c", L"%#d", L"%#H",
    L"%#I", L"%#j", L"%#m", L"%#M", L"%#p", L"%#S", L"%#U", L"%#w", L"%#W", L"%#x", L"%#X", L"%#y", L"%#Y",
    L"%#z", L"%#Z", L"%%",
};

const wchar_t* const kDays[] = { L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday",
                                 L"Saturday" };
const wchar_t* const kMonths[] = { L"January", L"February", L"March", L"April", L"May", L"June", L"July",
                                   L"August", L"September", L"October", L"November", L"December" };

// The digits are a minimum width: 7 in two digits gives "07", while 123 stays "123". With
// bNoZeros, which the "#" forms ask for, 7 stays "7".
CString Number(int value, int digits, bool bNoZeros)
{
    wchar_t buffer[32];
    if (bNoZeros)
        swprintf(buffer, 32, L"%d", value);
    else
        swprintf(buffer, 32, L"%0*d", digits, value);
    return CString(buffer);
}

CString DateName(const wchar_t* const* names, int count, int index, bool bShort)
{
    // An index outside the table gives the empty text instead of a read past its end.
    if (index < 0 || index >= count)
        return CString();
    CString name(names[index]);
    return bShort ? name.Left(3) : name;
}

CString ShortDate(const struct tm& t)
{
    return Number(t.tm_mon + 1, 2, false) + L"/" + Number(t.tm_mday, 2, false) + L"/" +
           Number(((t.tm_year + 1900) % 100 + 100) % 100, 2, false);
}

CString LongDate(const struct tm& t)
{
    const CString day = DateName(kDays, 7, t.tm_wday, false);
    const CString month = DateName(kMonths, 12, t.tm_mon, false);
    if (day.IsEmpty() || month.IsEmpty())
        return CString();
    return day + L", " + month + L" " + Number(t.tm_mday, 2, false) + L", " + Number(t.tm_year + 1900, 4, false);
}

CString TimeOfDay(const struct tm& t)
{
    return Number(t.tm_hour, 2, false) + L":" + Number(t.tm_min, 2, false) + L":" + Number(t.tm_sec, 2, false);
}

CString ZoneName(const struct tm& t)
{
    // _tzset must run first, as it fills _tzname. Entry 1 is the daylight saving name; a tm_isdst
    // of zero or below takes the standard one.
    _tzset();
    const char* pszName = _tzname[t.tm_isdst > 0 ? 1 : 0];
    return (pszName && pszName[0]) ? CString(pszName) : CString();
}

} // namespace

CString CRSSInfo::RenderConversion(const struct tm& t, LPCWSTR pszConversion)
{
    if (!pszConversion || pszConversion[0] != L'%' || !pszConversion[1])
        return CString();
    if (wcscmp(pszConversion, L"%%") == 0)
        return CString(L"%");
    const bool bAlternate = pszConversion[1] == L'#';
    const wchar_t kind = pszConversion[bAlternate ? 2 : 1];
    // Exactly one letter may follow "%" or "%#"; a longer text such as "%dd" renders as nothing.
    if (!kind || pszConversion[bAlternate ? 3 : 2])
        return CString();
    switch (kind)
    {
    case L'a': return DateName(kDays, 7, t.tm_wday, true);
    case L'A': return DateName(kDays, 7, t.tm_wday, false);
    case L'b': return DateName(kMonths, 12, t.tm_mon, true);
    case L'B': return DateName(kMonths, 12, t.tm_mon, false);
    case L'c':
    {
        const CString date = bAlternate ? LongDate(t) : ShortDate(t);
        return date.IsEmpty() ? date : date + L" " + TimeOfDay(t);
    }
    case L'd': return Number(t.tm_mday, 2, bAlternate);
    case L'H': return Number(t.tm_hour, 2, bAlternate);
    // Hours 0 and 12 both give 12; hour 13 gives 1, printed as "01".
    case L'I': return Number(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, bAlternate);
    case L'j': return Number(t.tm_yday + 1, 3, bAlternate);
    case L'm': return Number(t.tm_mon + 1, 2, bAlternate);
    case L'M': return Number(t.tm_min, 2, bAlternate);
    case L'p': return CString(t.tm_hour < 12 ? L"AM" : L"PM");
    case L'S': return Number(t.tm_sec, 2, bAlternate);
    // Weeks start on Sunday, and the days before the first Sunday are week 0. If January 1 is a
    // Wednesday, (0 + 7 - 3) / 7 gives 0, and Sunday the 5th gives (4 + 7 - 0) / 7 = 1.
    case L'U': return Number((t.tm_yday + 7 - t.tm_wday) / 7, 2, bAlternate);
    case L'w': return Number(t.tm_wday, 1, bAlternate);
    // The same with Monday first: (tm_wday + 6) % 7 turns Monday into 0 and Sunday into 6.
    case L'W': return Number((t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, 2, bAlternate);
    case L'x': return bAlternate ? LongDate(t) : ShortDate(t);
    case L'X': return TimeOfDay(t);
    // Adding 100 keeps a negative year within 0 to 99 as well. A tm_year of 105 is 2005 and prints
    // "05", or "5" in the "#" form.
    case L'y': return Number(((t.tm_year + 1900) % 100 + 100) % 100, 2, bAlternate);
    case L'Y': return Number(t.tm_year + 1900, 1, bAlternate);
    case L'z':
    case L'Z': return ZoneName(t);
    default: return CString();
    }
}

BOOL CRSSInfo::ReplaceConversion(const struct tm& t, CString& strText, LPCWSTR pszConversion)
{
    if (!pszConversion || !pszConversion[0] || strText.Find(pszConversion) < 0)
        return FALSE;
    const CString strRendering = RenderConversion(t, pszConversion);
    if (strRendering.IsEmpty())
        return FALSE;
    strText.Replace(pszConversion, strRendering);
    return TRUE;
}

CString CRSSInfo::FormatTime(const struct tm& t, LPCWSTR pszFormat)
{
    if (!pszFormat)
        return CString();
    CString strText(pszFormat);
    for (const wchar_t* pszConversion : kConversions)
        ReplaceConversion(t, strText, pszConversion);
    return strText;
}

} // namespace trellin
} // namespace tolmarch
