/*
 * Reads texts, numbers and times out of MSXML nodes, with an empty text standing for a missing
 * child or attribute. Feed dates are cleaned of tags and line breaks, cut into fields, checked for
 * range and turned into a UTC instant by plain calendar arithmetic, so the machine's time zone
 * plays no part. The feed reader's own times share the field reading and the range check but are
 * local, and so go through CTime. The functions share no state; results pass through return values
 * and output parameters.
 */
#include "XMLGetText.h"

#include "HtmlTags.h"

#include <limits.h>

namespace {

// A decimal number read like wcstol: leading white space and one sign, digits up to the first
// other character, 0 without digits, clamped to the 32-bit range. Only the given characters are
// read, so a field cut short by the end of the text reads what is there and nothing beyond.
int ReadNumber(const CString& strText, int nFirst, int nCount)
{
    // Mid cuts the range to the text, so a field that starts past the end is empty and reads as 0.
    const CString strField = strText.Mid(nFirst, nCount);
    const wchar_t* p = strField.GetString();
    while (*p == L' ' || (*p >= L'\t' && *p <= L'\r'))
        ++p;
    bool bNegative = false;
    if (*p == L'+' || *p == L'-')
        bNegative = *p++ == L'-';
    long long value = 0;
    while (*p >= L'0' && *p <= L'9') {
        value = value * 10 + (*p++ - L'0');
        // Holding the value at 2147483648, one above INT_MAX, stops long digit runs from
        // overflowing and still lets -2147483648 through once the sign is applied.
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1;
    }
    if (bNegative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return (int)value;
}

bool IsBlank(wchar_t ch)
{
    return ch == L' ' || ch == L'\t';
}

// The rest of the text after the first occurrence of one of the characters, with white space at
// its start skipped; "" when there is none.
CString After(const CString& strText, bool (*pred)(wchar_t))
{
    for (int i = 0; i < strText.GetLength(); ++i) {
        if (pred(strText[i])) {
            // Trimming the rest makes a run of blanks count as one separator, so the next field
            // starts at position 0.
            CString strRest = strText.Mid(i + 1);
            strRest.TrimLeft();
            return strRest;
        }
    }
    return L"";
}

// Days from 1970-01-01 to the given date; month and day may run over, the excess carries on.
long long DaysFromCivil(long long y, long long m, long long d)
{
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February therefore belong to the year before. For 1970-01-01 that gives year 1969, era 4,
    // yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (d - 1);
}

// Fields start at 0, so a month or day that was not found fails the range check, while a missing
// time of day passes as midnight.
struct DateFields
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    long long zoneSeconds = 0;

    bool InRange() const
    {
        // Month lengths are not checked: 31 February 2023 passes and DaysFromCivil carries it on
        // to 3 March. Starting at 1971 keeps the instant above 0 whatever two-digit zone offset is
        // subtracted.
        return year >= 1971 && year <= 3000 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
               hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    }
    // The instant the fields denote: read as UTC, less the zone offset.
    __time64_t Instant() const
    {
        return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zoneSeconds;
    }
};

// Seconds east of UTC for a signed zone. The minutes start at 3 in "+0530" and at 4 in "+05:30";
// both give 5 * 3600 + 30 * 60 = 19800. The sign covers hours and minutes alike.
long long NumericZone(const CString& strZone, int nMinuteFirst)
{
    const long long sign = strZone[0] == L'-' ? -1 : 1;
    const long long hours = ReadNumber(strZone, 1, 2);
    const long long minutes = ReadNumber(strZone, nMinuteFirst, 2);
    return sign * (hours * 3600 + minutes * 60);
}

CString CleanDateText(const CString& strText)
{
    CString strClean = CXMLGetText::RemoveCrLf(CXMLGetText::RemoveHtmlTags(strText));
    strClean.Trim();
    // Upper case lets the parsers compare month names, zone names, "T" and "Z" in one form.
    strClean.MakeUpper();
    return strClean;
}

} // namespace

CXMLGetText::~CXMLGetText()
{
}

int CXMLGetText::ReadInt(const CString& strText)
{
    return ReadNumber(strText, 0, strText.GetLength());
}

CString CXMLGetText::GetTagName(IXMLDOMNode* pNode)
{
    CComBSTR bstrName;
    if (pNode == NULL || pNode->get_nodeName(&bstrName) != S_OK || bstrName.m_str == NULL)
        return L"";
    return CString(bstrName.m_str, (int)bstrName.Length());
}

namespace {

// Children are picked by their name as written, prefix included.
bool IsElementNamed(IXMLDOMNode* pNode, LPCWSTR pszName)
{
    DOMNodeType type = NODE_INVALID;
    CComBSTR bstrName;
    // The comparison is case-sensitive, and text and comment nodes between the elements are passed
    // over.
    return pNode->get_nodeType(&type) == S_OK && type == NODE_ELEMENT && pNode->get_nodeName(&bstrName) == S_OK &&
           bstrName.m_str != NULL && wcscmp(bstrName.m_str, pszName) == 0;
}

} // namespace

CComPtr<IXMLDOMNode> CXMLGetText::FindChild(IXMLDOMNode* pNode, LPCWSTR pszName)
{
    CComPtr<IXMLDOMNode> spChild;
    if (pNode == NULL || pNode->get_firstChild(&spChild) != S_OK)
        return NULL;
    while (spChild) {
        if (IsElementNamed(spChild, pszName))
            return spChild;
        // A fresh pointer for each step, since CComPtr expects to be empty when its address is
        // taken. After the last sibling MSXML answers S_FALSE, which ends the walk.
        CComPtr<IXMLDOMNode> spNext;
        if (spChild->get_nextSibling(&spNext) != S_OK)
            break;
        spChild = spNext;
    }
    return NULL;
}

bool CXMLGetText::GetChildren(IXMLDOMNode* pNode, LPCWSTR pszName, std::vector<CComPtr<IXMLDOMNode>>& children)
{
    if (pNode == NULL)
        return false;
    CComPtr<IXMLDOMNode> spChild;
    // S_FALSE, the answer for a node without children, is no failure here: the result is true with
    // nothing added. Matches are appended, so whatever the caller's vector already holds stays.
    if (FAILED(pNode->get_firstChild(&spChild)))
        return false;
    while (spChild) {
        if (IsElementNamed(spChild, pszName))
            children.push_back(spChild);
        CComPtr<IXMLDOMNode> spNext;
        if (spChild->get_nextSibling(&spNext) != S_OK)
            break;
        spChild = spNext;
    }
    return true;
}

CString CXMLGetText::GetNodeText(IXMLDOMNode* pNode, LPCWSTR pszName)
{
    // Only the first child of that name counts; if it is blank, later ones of the same name are
    // not tried. Its text includes that of nested elements.
    CComPtr<IXMLDOMNode> spChild = FindChild(pNode, pszName);
    CComBSTR bstrText;
    if (!spChild || spChild->get_text(&bstrText) != S_OK || bstrText.m_str == NULL)
        return L"";
    CString strText(bstrText.m_str, (int)bstrText.Length());
    strText.Trim();
    return strText;
}

CString CXMLGetText::GetAttributeText(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    if (pElement == NULL)
        return L"";
    CComVariant var;
    // For an absent attribute MSXML returns S_FALSE and a null variant, so both the result and the
    // type are checked.
    if (pElement->getAttribute(CComBSTR(pszName), &var) != S_OK || var.vt != VT_BSTR || var.bstrVal == NULL)
        return L"";
    CString strText(var.bstrVal, (int)::SysStringLen(var.bstrVal));
    strText.Trim();
    return strText;
}

CString CXMLGetText::RemoveHtmlTags(const CString& strText)
{
    // The leading :: picks the global function; without it this method would call itself without
    // end.
    return ::RemoveHtmlTags(strText);
}

CString CXMLGetText::RemoveCrLf(const CString& strText)
{
    CString strOut;
    strOut.Preallocate(strText.GetLength());
    for (int i = 0; i < strText.GetLength(); ++i) {
        const wchar_t ch = strText[i];
        if (ch != L'\r' && ch != L'\n')
            strOut += ch;
    }
    return strOut;
}

void CXMLGetText::GetZoneOffset(LPCWSTR pszZone, int& nHours, int& nMinutes)
{
    static const struct { LPCWSTR name; int hours; } kZones[] = {
        { L"UT", 0 },   { L"GMT", 0 },  { L"Z", 0 },
        { L"A", -1 },   { L"B", -2 },   { L"C", -3 },
        { L"EDT", -4 }, { L"D", -4 },
        { L"EST", -5 }, { L"CDT", -5 }, { L"E", -5 },
        { L"CST", -6 }, { L"MDT", -6 }, { L"F", -6 },
        { L"MST", -7 }, { L"PDT", -7 }, { L"G", -7 },
        { L"PST", -8 }, { L"H", -8 },
        { L"I", -9 },   { L"K", -10 },  { L"L", -11 }, { L"M", -12 },
        { L"N", 1 },    { L"O", 2 },    { L"P", 3 },   { L"Q", 4 },
        { L"R", 5 },    { L"S", 6 },    { L"T", 7 },   { L"U", 8 },
        { L"JST", 9 },  { L"V", 9 },
        { L"W", 10 },   { L"X", 11 },   { L"Y", 12 },
    };
    // Set before the lookup, so a null or unlisted name leaves 0. The minutes stay 0 because the
    // listed zones are whole hours.
    nHours = 0;
    nMinutes = 0;
    if (pszZone == NULL)
        return;
    for (const auto& zone : kZones) {
        if (_wcsicmp(pszZone, zone.name) == 0) {
            nHours = zone.hours;
            return;
        }
    }
}

// Takes the text token by token, cutting s after each. "Tue, 10 Jun 2003 04:00:00 +0900" gives day
// 10, month 6, year 2003, 04:00:00 and a zone of 32400 seconds, which is 19:00 UTC on 9 June.
// tResult is set only on success.
bool CXMLGetText::ParseRfc822Text(const CString& strText, __time64_t& tResult)
{
    CString s = CleanDateText(strText);
    const int nComma = s.Find(L',');
    if (nComma >= 0) {
        s = s.Mid(nComma + 1);
        s.Trim();
    }

    DateFields f;
    // Two characters are enough for a one-digit day too: "5 JUN" reads "5 " as 5.
    f.day = ReadNumber(s, 0, 2);
    s = After(s, IsBlank);

    static const LPCWSTR kMonths[] = { L"JAN", L"FEB", L"MAR", L"APR", L"MAY", L"JUN",
                                       L"JUL", L"AUG", L"SEP", L"OCT", L"NOV", L"DEC" };
    // Three letters also match a month written in full, such as "JUNE". Without a match the month
    // stays 0 and the range check refuses the date.
    const CString strMonth = s.Left(3);
    for (int i = 0; i < 12; ++i) {
        if (strMonth == kMonths[i]) {
            f.month = i + 1;
            break;
        }
    }
    s = After(s, IsBlank);

    f.year = ReadNumber(s, 0, 4);
    s = After(s, IsBlank);

    // The time token: hours, minutes and, usually, seconds. A time with one colon has no
    // seconds, and whatever follows it is the zone.
    int nTimeEnd = 0;
    // Colons are counted inside the time token alone, so one further on cannot make "12:30" look
    // as if it had seconds.
    while (nTimeEnd < s.GetLength() && !IsBlank(s[nTimeEnd]))
        ++nTimeEnd;
    int nColons = 0;
    for (int i = 0; i < nTimeEnd; ++i)
        nColons += s[i] == L':';

    f.hour = ReadNumber(s, 0, 2);
    CString strZone;
    if (nColons == 1) {
        s = After(s, [](wchar_t ch) { return ch == L':'; });
        f.minute = ReadNumber(s, 0, 2);
        strZone = After(s, IsBlank);
    } else {
        // A date without a time comes here as well: every cut yields an empty text, giving
        // 00:00:00 UTC.
        s = After(s, [](wchar_t ch) { return ch == L':'; });
        // Skips a doubled colon, so "12::30:15" still reads minute 30 and second 15.
        s.TrimLeft(L':');
        f.minute = ReadNumber(s, 0, 2);
        s = After(s, [](wchar_t ch) { return ch == L':'; });
        s.TrimLeft(L':');
        f.second = ReadNumber(s, 0, 2);
        strZone = After(s, IsBlank);
    }
    strZone.Trim();

    if (strZone == L"UT" || strZone == L"GMT" || strZone == L"Z") {
        f.zoneSeconds = 0;
    } else if (!strZone.IsEmpty() && (strZone[0] == L'+' || strZone[0] == L'-')) {
        f.zoneSeconds = NumericZone(strZone, 3);
    } else {
        int nHours = 0, nMinutes = 0;
        GetZoneOffset(strZone, nHours, nMinutes);
        f.zoneSeconds = nHours * 3600LL + nMinutes * 60LL;
    }

    if (!f.InRange())
        return false;
    tResult = f.Instant();
    return true;
}

// Reads fields at fixed positions without checking the separators. "2003-12-13T18:30:02.25+01:00"
// has its seconds at 17, its fraction from 19 and its zone at 22, and gives 17:30:02 UTC. A date
// without "T" is midnight UTC.
bool CXMLGetText::ParseW3CText(const CString& strText, __time64_t& tResult)
{
    const CString s = CleanDateText(strText);
    DateFields f;
    f.year = ReadNumber(s, 0, 4);
    f.month = ReadNumber(s, 5, 2);
    f.day = ReadNumber(s, 8, 2);
    if (s.Find(L'T') >= 0) {
        f.hour = ReadNumber(s, 11, 2);
        f.minute = ReadNumber(s, 14, 2);
        int nZone;
        if (s[16] != L':') {
            // Hours and minutes only: the zone follows the minutes.
            nZone = 16;
        } else {
            f.second = ReadNumber(s, 17, 2);
            nZone = 19;
            // The fraction is stepped over to find the zone and does not count towards the time.
            if (s[19] == L'.') {
                nZone = 20;
                while (nZone < s.GetLength() && s[nZone] >= L'0' && s[nZone] <= L'9')
                    ++nZone;
            }
        }
        CString strZone = s.Mid(nZone);
        strZone.Trim();
        // A time without a zone is taken as UTC.
        if (strZone.IsEmpty() || strZone[0] == L'Z' || strZone == L"-00:00" || strZone == L"+00:00")
            f.zoneSeconds = 0;
        else if (strZone[0] == L'+' || strZone[0] == L'-')
            f.zoneSeconds = NumericZone(strZone, 4);
    }
    if (!f.InRange())
        return false;
    tResult = f.Instant();
    return true;
}

CTime CXMLGetText::GetItemDate(IXMLDOMNode* pNode, int nMode)
{
    CTime time;
    return TryGetItemDate(pNode, nMode, time) ? time : CTime::GetCurrentTime();
}

bool CXMLGetText::TryGetItemDate(IXMLDOMNode* pNode, int nMode, CTime& time)
{
    LPCWSTR pszFirst = NULL;
    LPCWSTR pszSecond = NULL;
    bool bFirstRfc822 = false;
    switch (nMode) {
    case DateRss2: pszFirst = L"pubDate"; pszSecond = L"dc:date"; bFirstRfc822 = true; break;
    case DateRss1: pszFirst = L"dc:date"; break;
    case DateAtom03: pszFirst = L"modified"; pszSecond = L"issued"; break;
    case DateAtom10: pszFirst = L"updated"; pszSecond = L"published"; break;
    default: return false;
    }

    CString strText = GetNodeText(pNode, pszFirst);
    bool bRfc822 = bFirstRfc822;
    // The second element is tried only when the first is missing or blank; a first date that is
    // present but unreadable makes the call fail. The second is W3C text in every mode that has
    // one.
    if (strText.IsEmpty() && pszSecond != NULL) {
        strText = GetNodeText(pNode, pszSecond);
        bRfc822 = false;
    }
    __time64_t t = 0;
    // On failure the caller's time is left untouched.
    if (!(bRfc822 ? ParseRfc822Text(strText, t) : ParseW3CText(strText, t)))
        return false;
    time = CTime(t);
    return true;
}

CTime CXMLGetText::ParseTime(const CString& strText)
{
    const CString strNoTags = RemoveCrLf(RemoveHtmlTags(strText));
    CString s;
    for (int i = 0; i < strNoTags.GetLength(); ++i) {
        // Spaces go before the fields are cut, because the positions below count from an unbroken
        // "2003-12-13T18:30:02".
        if (strNoTags[i] != L' ')
            s += strNoTags[i];
    }
    if (s.IsEmpty())
        return CTime::GetCurrentTime();

    DateFields f;
    f.year = ReadNumber(s, 0, 4);
    f.month = ReadNumber(s, 5, 2);
    f.day = ReadNumber(s, 8, 2);
    if (s.Find(L'T') >= 0) {
        f.hour = ReadNumber(s, 11, 2);
        f.minute = ReadNumber(s, 14, 2);
        f.second = ReadNumber(s, 17, 2);
    }
    // Checked before the CTime is built, whose constructor does not accept fields out of range.
    if (!f.InRange())
        return CTime::GetCurrentTime();
    // The -1 leaves it to the C library to decide whether daylight saving time applies on that
    // date.
    const CTime time(f.year, f.month, f.day, f.hour, f.minute, f.second, -1);
    if (time.GetTime() == -1)
        return CTime::GetCurrentTime();
    return time;
}

CTime CXMLGetText::GetNodeTime(IXMLDOMNode* pNode, LPCWSTR pszName)
{
    // A missing element gives an empty text and so the current time; the caller cannot tell that
    // from a stored time.
    return ParseTime(GetNodeText(pNode, pszName));
}

CTime CXMLGetText::GetAttributeTime(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    return ParseTime(GetAttributeText(pElement, pszName));
}
