/*
 * Converts dates between text, XML elements and seconds since 1970, and ends with three string
 * helpers. The parsers cut the text into Fields, which FromUtcFields turns into an instant when a
 * zone is known and FromLocalFields when the machine's zone applies; both give kNoTime outside the
 * accepted range. ElementDate feeds an element's text to these parsers, or its attributes when the
 * text is short, and MakeDateElement puts the output of FormatW3CDTFT into a new element.
 * Templates let the narrow and wide public functions share one body.
 */
#include "XmlDate.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

namespace tolmarch {

namespace {

// Last second that the calendar conversion accepts: 3000-12-31 23:59:59 UTC.
const __time64_t kMaxTime = 32535215999LL;

template <class Ch>
size_t TextLength(const Ch* p)
{
    size_t n = 0;
    while (p[n])
        ++n;
    return n;
}

template <class Ch>
bool IsSpace(Ch ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

template <class Ch>
Ch UpperAscii(Ch ch)
{
    return (ch >= 'a' && ch <= 'z') ? (Ch)(ch - 'a' + 'A') : ch;
}

// Decimal value of at most n characters at p (fewer when the text ends):
// leading blanks, an optional sign, then digits up to the first non-digit;
// no digits give 0.
template <class Ch>
long FieldValue(const Ch* p, size_t n)
{
    size_t i = 0;
    while (i < n && p[i] && IsSpace(p[i]))
        ++i;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    }
    long value = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        // The value stops growing at nine digits, at most 999999999, so it cannot overflow a
        // 32-bit long; later digits are passed over.
        if (value < 100000000)
            value = value * 10 + (p[i] - '0');
    }
    return negative ? -value : value;
}

// The parts as the text or attributes give them, with the full year and the month counted from 1.
// Nothing checks their ranges here; the conversions carry any excess over.
struct Fields
{
    long year, month, day, hour, minute, second;
};

bool ToTm(const Fields& f, struct tm& out)
{
    memset(&out, 0, sizeof(out));
    // Anything further out than this cannot land inside 1970..3000 however
    // the conversion normalises it.
    if (f.year < 1000 || f.year > 9999)
        return false;
    out.tm_year = (int)f.year - 1900;
    out.tm_mon = (int)f.month - 1;
    out.tm_mday = (int)f.day;
    out.tm_hour = (int)f.hour;
    out.tm_min = (int)f.minute;
    out.tm_sec = (int)f.second;
    // Lets the runtime decide whether daylight saving time was in force on that date.
    out.tm_isdst = -1;
    return true;
}

// Division that rounds down, where C++ rounds toward zero. FloorDiv(-1, 86400) is -1, so the
// second before 1970 falls on day -1 and its second of day is 86399, not a negative number.
__int64 FloorDiv(__int64 a, __int64 b)
{
    const __int64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1970-01-01 to the first of the month in the proleptic Gregorian
// calendar; a month outside 1..12 carries into the year.
__int64 DaysToMonthStart(__int64 year, __int64 month)
{
    // The year must be adjusted first, while month still holds the excess. Month 13 adds one year
    // and becomes 1; month 0 takes one year off and becomes 12.
    year += FloorDiv(month - 1, 12);
    month -= FloorDiv(month - 1, 12) * 12;
    // Count from March so that the leap day ends the counted year.
    if (month <= 2)
        --year;
    // The calendar repeats every 400 years, which are 146097 days; within one such era the year
    // runs from 0 to 399, even for negative years.
    const __int64 era = FloorDiv(year, 400);
    const __int64 yearOfEra = year - era * 400;
    // Days from 1 March to the start of the month: April counts as 1 and gives 155 / 5 = 31, May
    // as 2 and gives 308 / 5 = 61.
    const __int64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const __int64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 1 March of year 0 to 1970-01-01. January 1970 counts as
    // month 10 of 1969: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The calendar fields of a UTC instant; any count of seconds, before 1970 too.
void UtcFields(__int64 t, struct tm& out)
{
    memset(&out, 0, sizeof(out));
    // The inverse of DaysToMonthStart, by the same eras and years from March. For t = -1 the day
    // is -1 and the second 86399, which comes out as 1969-12-31 23:59:59.
    const __int64 days = FloorDiv(t, 86400);
    const __int64 secondOfDay = t - days * 86400;
    const __int64 shifted = days + 719468;
    const __int64 era = FloorDiv(shifted, 146097);
    const __int64 dayOfEra = shifted - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. The last term matters on the
    // final day of an era: day 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
    const __int64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const __int64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the (153 * m + 2) / 5 step: day 31 after 1 March gives 157 / 153 = 1, which is April.
    const __int64 monthFromMarch = (5 * dayOfYear + 2) / 153;
    const __int64 month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February close the year counted from March, so they belong to the next calendar
    // year.
    const __int64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.tm_year = (int)(year - 1900);
    out.tm_mon = (int)(month - 1);
    out.tm_mday = (int)(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    out.tm_hour = (int)(secondOfDay / 3600);
    out.tm_min = (int)(secondOfDay % 3600 / 60);
    out.tm_sec = (int)(secondOfDay % 60);
}

// The fields read as UTC less the zone's offset. The accepted range holds for
// the instant the text names, so the offset is applied first: a time of day
// on 1970-01-01 east of Greenwich lies before 1970, one on 1969-12-31 west of
// it may not.
__time64_t FromUtcFields(const Fields& f, __int64 offsetEast)
{
    // Fields outside their ranges carry over, as in the local-time conversion.
    const __int64 t = DaysToMonthStart(f.year, f.month) * 86400 + ((__int64)f.day - 1) * 86400 +
                      (__int64)f.hour * 3600 + (__int64)f.minute * 60 + f.second - offsetEast;
    // "1970-01-01T03:00:00+09:00" gives 10800 - 32400 = -21600 and is refused, although its fields
    // lie in 1970.
    if (t < 0 || t > kMaxTime)
        return kNoTime;
    return t;
}

__time64_t FromLocalFields(const Fields& f)
{
    struct tm tmv;
    if (!ToTm(f, tmv))
        return kNoTime;
    const __time64_t t = _mktime64(&tmv);
    // The negative test also catches the -1 that _mktime64 returns on failure.
    if (t < 0 || t > kMaxTime)
        return kNoTime;
    return t;
}

template <class Ch>
__time64_t ParseW3CDTFT(const Ch* s, BOOL bWithZone)
{
    if (s == NULL)
        return kNoTime;
    const size_t len = TextLength(s);
    // "YYYY-MM-DDThh:mm:ss" has 19 characters, so the fixed positions read below all lie inside
    // the text. The separators between the fields are not compared with anything.
    if (len < 19)
        return kNoTime;

    Fields f;
    f.year = FieldValue(s, 4);
    f.month = FieldValue(s + 5, 2);
    f.day = FieldValue(s + 8, 2);
    f.hour = FieldValue(s + 11, 2);
    f.minute = FieldValue(s + 14, 2);
    f.second = FieldValue(s + 17, 2);

    if (bWithZone && len >= 25) {
        // The sign and two hour digits stand at 19 to 21, the minutes at 23.
        // "2004-01-02T03:04:05+09:00" has the offset 32400 and names 18:04:05 UTC on the day
        // before.
        const long hours = FieldValue(s + 19, 3);
        const long minutes = FieldValue(s + 23, 2);
        const long magnitude = (hours < 0 ? -hours : hours) * 3600 + minutes * 60;
        // The sign comes from the character, because "-00:30" has hours of 0 and the number alone
        // would lose it.
        return FromUtcFields(f, s[19] == '-' ? -magnitude : magnitude);
    }
    // "Z" names UTC itself.
    if (bWithZone && len == 20 && s[19] == 'Z')
        return FromUtcFields(f, 0);
    return FromLocalFields(f);
}

// Position of the first blank at or after `from`, or len.
template <class Ch>
size_t FindBlank(const Ch* s, size_t len, size_t from)
{
    for (size_t i = from; i < len; ++i) {
        if (s[i] == ' ')
            return i;
    }
    return len;
}

// True when the n characters are the whole word. Only the text is raised to upper case, so word
// must be given in capitals; neither "JA" nor "JANU" matches "JAN".
template <class Ch>
bool EqualsNoCase(const Ch* s, size_t n, const char* word)
{
    size_t i = 0;
    for (; i < n && word[i]; ++i) {
        if (UpperAscii(s[i]) != (Ch)word[i])
            return false;
    }
    return i == n && word[i] == '\0';
}

template <class Ch>
__time64_t ParseRFC822T(const Ch* s, BOOL bWithZone)
{
    if (s == NULL)
        return kNoTime;
    const size_t len = TextLength(s);
    if (len < 19)
        return kNoTime;
    if (len < 29)
        return ParseW3CDTFT(s, bWithZone);

    // "Fri, " is skipped unchecked.
    const size_t dayEnd = FindBlank(s, len, 6);
    // The day starts at 5 and the search at 6, so a day padded with a blank (" 2") is still found.
    // "Fri, 02 Jan" ends its day at 7, two characters long; a longer day fails.
    if (dayEnd >= len || dayEnd - 5 > 2)
        return kNoTime;

    const size_t monStart = dayEnd + 1;
    const size_t monEnd = FindBlank(s, len, monStart);
    if (monEnd >= len || monEnd - monStart > 3)
        return kNoTime;

    static const char* const kMonths[12] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    long month = 0;
    for (int i = 0; i < 12; ++i) {
        if (EqualsNoCase(s + monStart, monEnd - monStart, kMonths[i])) {
            month = i + 1;
            break;
        }
    }
    if (month == 0)
        return kNoTime;

    const size_t yearStart = monEnd + 1;
    const size_t yearEnd = FindBlank(s, len, yearStart);
    if (yearEnd >= len || yearEnd - yearStart > 4)
        return kNoTime;
    long year = FieldValue(s + yearStart, yearEnd - yearStart);
    // Short years count from 1900: 99 reads as 1999.
    if (year <= 1900)
        year += 1900;

    // Blank, hh:mm:ss and at least one more character.
    if (len - yearEnd <= 9)
        return kNoTime;

    Fields f;
    f.year = year;
    f.month = month;
    f.day = FieldValue(s + 5, dayEnd - 5);
    f.hour = FieldValue(s + yearEnd + 1, 2);
    f.minute = FieldValue(s + yearEnd + 4, 2);
    f.second = FieldValue(s + yearEnd + 7, 2);

    if (bWithZone) {
        const size_t secPos = yearEnd + 7;
        // Counted from the first seconds digit, "05 GMT" has 6 characters and "05 +0900" has 8, so
        // the length keeps a plain "GMT" out of the numeric branch.
        if (len - secPos >= 7) {
            const Ch* zone = s + secPos + 3;
            // There is no colon in this form: "-0330" splits into "-03" and "30", a magnitude of
            // 12600 seconds, and the sign is again taken from the character.
            const long hours = FieldValue(zone, 3);
            const long minutes = FieldValue(zone + 3, 2);
            const long magnitude = (hours < 0 ? -hours : hours) * 3600 + minutes * 60;
            return FromUtcFields(f, zone[0] == '-' ? -magnitude : magnitude);
        }
        // Zone names that mean UTC.
        size_t zs = secPos + 2;
        while (zs < len && s[zs] == ' ')
            ++zs;
        size_t ze = len;
        while (ze > zs && IsSpace(s[ze - 1]))
            --ze;
        // The first test demands at least one blank between the seconds and the zone name.
        if (zs > secPos + 2 && (EqualsNoCase(s + zs, ze - zs, "GMT") ||
                                EqualsNoCase(s + zs, ze - zs, "UT") ||
                                EqualsNoCase(s + zs, ze - zs, "Z")))
            return FromUtcFields(f, 0);
    }
    return FromLocalFields(f);
}

template <class Ch>
BOOL FormatW3CDTFT(__time64_t t, Ch* pszBuffer, int cchBuffer, long lZone, BOOL bConvert)
{
    if (pszBuffer == NULL || cchBuffer < 26)
        return FALSE;
    if (t < 0 || t > kMaxTime)
        return FALSE;

    struct tm fields;
    __int64 offsetEast;
    if (lZone == kLocalZone) {
        // The local clock already is this zone's clock: nothing to convert.
        struct tm* local = _localtime64(&t);
        if (local == NULL)
            return FALSE;
        // Copied at once, since _localtime64 returns a buffer of the runtime that later time calls
        // overwrite.
        fields = *local;
        // _mkgmtime64 may rewrite the structure it is given, so it gets a copy and the fields to
        // print stay intact.
        struct tm copy = fields;
        const __time64_t asUtc = _mkgmtime64(&copy);
        if (asUtc == -1)
            return FALSE;
        // Local fields read as if they were UTC lie ahead of the instant by the zone's offset,
        // daylight saving time included: nine hours east gives 32400.
        offsetEast = asUtc - t;
    } else {
        // lZone counts seconds west while the text shows the offset east, hence the change of
        // sign: -32400 is written as "+09:00".
        offsetEast = -(__int64)lZone;
        if (bConvert) {
            // The wall clock of that zone, which may show 1969 or 3001 for an
            // instant at either end of the range.
            UtcFields(t + offsetEast, fields);
        } else {
            // The machine's clock, labelled with the given zone.
            struct tm* local = _localtime64(&t);
            if (local == NULL)
                return FALSE;
            fields = *local;
        }
    }

    // Splitting the absolute value keeps minus signs out of the digits: -12600 gives 3 hours and
    // 30 minutes, and the '-' is printed on its own.
    const __int64 magnitude = offsetEast < 0 ? -offsetEast : offsetEast;
    char text[64];
    // A zone of a hundred hours or more does not fit the text and gives FALSE.
    const int n = snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                           fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                           fields.tm_hour, fields.tm_min, fields.tm_sec,
                           offsetEast < 0 ? '-' : '+', (long)(magnitude / 3600), (long)(magnitude % 3600 / 60));
    if (n != 25)
        return FALSE;
    // Runs to n inclusive, so the terminator is copied too.
    for (int i = 0; i <= n; ++i)
        pszBuffer[i] = (Ch)(unsigned char)text[i];
    return TRUE;
}

// Reads an attribute as a decimal number. On failure value stays as it was; text after the digits
// is ignored, so "12x" gives 12.
bool AttributeNumber(IXMLDOMElement* pElement, LPCWSTR pszName, long& value)
{
    BSTR name = SysAllocString(pszName);
    if (name == NULL)
        return false;
    VARIANT v;
    VariantInit(&v);
    const HRESULT hr = pElement->getAttribute(name, &v);
    SysFreeString(name);
    // A missing attribute gives S_FALSE, which SUCCEEDED would let through, so the result is
    // compared with S_OK.
    if (hr != S_OK || v.vt != VT_BSTR || v.bstrVal == NULL) {
        VariantClear(&v);
        return false;
    }
    const wchar_t* p = v.bstrVal;
    while (IsSpace(*p))
        ++p;
    wchar_t* end = NULL;
    const long parsed = wcstol(p, &end, 10);
    // wcstol leaves end at p when it finds no number, which tells an empty or wordy attribute from
    // a real 0. The number is read before VariantClear because p points into the string freed
    // there.
    const bool ok = end != p;
    VariantClear(&v);
    if (ok)
        value = parsed;
    return ok;
}

__time64_t ElementDate(IXMLDOMElement* pElement, BOOL bWithZone, bool rfc822)
{
    if (pElement == NULL)
        return kNoTime;

    BSTR text = NULL;
    if (FAILED(pElement->get_text(&text)))
        return kNoTime;
    const size_t len = text ? wcslen(text) : 0;
    // Text of this length settles the result: if it does not parse, kNoTime is returned and the
    // attributes are not tried.
    if (len >= 19) {
        const __time64_t t = rfc822 ? ParseRFC822T<wchar_t>(text, bWithZone)
                                    : ParseW3CDTFT<wchar_t>(text, bWithZone);
        SysFreeString(text);
        return t;
    }
    SysFreeString(text);

    Fields f;
    // All six attributes are required; the first one missing or without a number ends the read.
    if (!AttributeNumber(pElement, L"year", f.year) ||
        !AttributeNumber(pElement, L"month", f.month) ||
        !AttributeNumber(pElement, L"day", f.day) ||
        !AttributeNumber(pElement, L"hour", f.hour) ||
        !AttributeNumber(pElement, L"minute", f.minute) ||
        !AttributeNumber(pElement, L"second", f.second))
        return kNoTime;

    long zone = 0;
    // Passed on unchanged because "tzsec" counts east, unlike the lZone argument used for writing.
    // Without the attribute the fields are read as local time.
    if (bWithZone && AttributeNumber(pElement, L"tzsec", zone))
        return FromUtcFields(f, zone);
    return FromLocalFields(f);
}

IXMLDOMElement* MakeDateElement(IXMLDOMDocument* pDoc, LPCSTR pszName, __time64_t t, long lZone,
                                BOOL bConvert)
{
    if (pDoc == NULL || pszName == NULL)
        return NULL;
    WCHAR date[32];
    // Formatting comes first, so a time that cannot be written leaves nothing to release.
    if (!FormatW3CDTFT<WCHAR>(t, date, 32, lZone, bConvert))
        return NULL;

    const int cch = MultiByteToWideChar(CP_THREAD_ACP, 0, pszName, -1, NULL, 0);
    if (cch <= 0)
        return NULL;
    // cch includes the terminator, while SysAllocStringLen adds room for one itself; the
    // conversion below can therefore write all cch characters.
    BSTR name = SysAllocStringLen(NULL, cch - 1);
    BSTR text = SysAllocString(date);
    IXMLDOMElement* pElement = NULL;
    if (name && text) {
        MultiByteToWideChar(CP_THREAD_ACP, 0, pszName, -1, name, cch);
        if (SUCCEEDED(pDoc->createElement(name, &pElement)) && pElement) {
            if (FAILED(pElement->put_text(text))) {
                // The caller gets either an element with its text or NULL, so one whose text could
                // not be set is released here.
                pElement->Release();
                pElement = NULL;
            }
        }
    }
    // Reached on success and failure alike; SysFreeString accepts NULL if an allocation failed.
    SysFreeString(name);
    SysFreeString(text);
    return pElement;
}

} // namespace

__time64_t ParseW3CDTF(LPCWSTR pszText, BOOL bWithZone) { return ParseW3CDTFT(pszText, bWithZone); }
__time64_t ParseW3CDTF(LPCSTR pszText, BOOL bWithZone) { return ParseW3CDTFT(pszText, bWithZone); }

__time64_t ParseRFC822Date(LPCWSTR pszText, BOOL bWithZone) { return ParseRFC822T(pszText, bWithZone); }
__time64_t ParseRFC822Date(LPCSTR pszText, BOOL bWithZone) { return ParseRFC822T(pszText, bWithZone); }

BOOL FormatW3CDTF(__time64_t t, LPWSTR pszBuffer, int cchBuffer, long lZone, BOOL bConvert)
{
    return FormatW3CDTFT(t, pszBuffer, cchBuffer, lZone, bConvert);
}

BOOL FormatW3CDTF(__time64_t t, LPSTR pszBuffer, int cchBuffer, long lZone, BOOL bConvert)
{
    return FormatW3CDTFT(t, pszBuffer, cchBuffer, lZone, bConvert);
}

__time64_t GetXmlW3CDTFDate(IXMLDOMElement* pElement, BOOL bWithZone)
{
    return ElementDate(pElement, bWithZone, false);
}

__time64_t GetXmlRFC822Date(IXMLDOMElement* pElement, BOOL bWithZone)
{
    return ElementDate(pElement, bWithZone, true);
}

__time64_t GetXmlRFC822DateNode(IXMLDOMNode* pNode)
{
    if (pNode == NULL)
        return kNoTime;
    IXMLDOMElement* pElement = NULL;
    if (FAILED(pNode->QueryInterface(IID_IXMLDOMElement, (void**)&pElement)) || pElement == NULL)
        return kNoTime;
    // The zone in the text is not applied on this route: the fields are read as local time.
    const __time64_t t = GetXmlRFC822Date(pElement, FALSE);
    pElement->Release();
    return t;
}

IXMLDOMElement* CreateW3CDTFElement(IXMLDOMDocument* pDoc, LPCSTR pszName, __time32_t t,
                                    long lZone, BOOL bConvert)
{
    return MakeDateElement(pDoc, pszName, (__time64_t)t, lZone, bConvert);
}

IXMLDOMElement* CreateW3CDTFElement(IXMLDOMDocument* pDoc, LPCSTR pszName, __time64_t t,
                                    long lZone, BOOL bConvert)
{
    return MakeDateElement(pDoc, pszName, t, lZone, bConvert);
}

CStringA WideToMultiByteString(LPCWSTR pszText)
{
    CStringA result;
    if (pszText == NULL || *pszText == L'\0')
        return result;
    const int cb = WideCharToMultiByte(CP_THREAD_ACP, 0, pszText, -1, NULL, 0, NULL, NULL);
    if (cb <= 1)
        return result;
    LPSTR buf = result.GetBuffer(cb);
    WideCharToMultiByte(CP_THREAD_ACP, 0, pszText, -1, buf, cb, NULL, NULL);
    // cb counts the terminator, which must stay out of the string's length.
    result.ReleaseBuffer(cb - 1);
    return result;
}

CStringA LFToCRLF(const CStringA& strText)
{
    CStringA result;
    const int len = strText.GetLength();
    const char* p = strText.GetString();
    for (int i = 0; i < len; ++i) {
        // Looks back in the source text, not the result, so an existing "\r\n" stays as it is and
        // "\n\n" becomes "\r\n\r\n".
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
            result.AppendChar('\r');
        result.AppendChar(p[i]);
    }
    return result;
}

CStringA CRLFToLF(const CStringA& strText)
{
    CStringA result;
    const int len = strText.GetLength();
    const char* p = strText.GetString();
    for (int i = 0; i < len; ++i) {
        // Drops only the carriage return directly before the line feed: "\r\r\n" becomes "\r\n",
        // and a lone one stays.
        if (p[i] == '\r' && i + 1 < len && p[i + 1] == '\n')
            continue;
        result.AppendChar(p[i]);
    }
    return result;
}

} // namespace tolmarch
