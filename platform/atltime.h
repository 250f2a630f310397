// Time values: CTime, a 64-bit count of seconds since 1970-01-01 00:00 UTC, shown and split in
// local time (or UTC with the Gmt functions); CTimeSpan, a signed count of seconds.
#pragma once

#include "atlstr.h"
#include <time.h>

namespace ATL
{

// Holds one signed 64-bit count of seconds, so arithmetic and comparison work directly on that
// number. The total getters divide the whole span by a unit, while GetHours, GetMinutes and
// GetSeconds subtract the next larger unit's total to leave a remainder. CTime reads the raw count
// through GetTimeSpan when a span is added to or taken from a time.
class CTimeSpan
{
public:
    CTimeSpan() throw() : m_timeSpan(0) {}
    CTimeSpan(__time64_t time) throw() : m_timeSpan(time) {}
    CTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) throw()
    {
        SetDateTimeSpan(lDays, nHours, nMins, nSecs);
    }
    void SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) throw()
    {
        // The cast on 24 makes the product with lDays and the steps around it 64-bit, so a large
        // day count does not overflow an int. Arguments may exceed their usual range: 90 minutes
        // count as 5400 seconds. 1 day, 2 h, 3 min, 4 s gives 60 * (3 + 60 * 26) + 4 = 93784.
        m_timeSpan = nSecs + 60 * (nMins + 60 * (nHours + (__time64_t)24 * lDays));
    }

    LONGLONG GetDays() const throw() { return m_timeSpan / (24 * 3600); }
    LONGLONG GetTotalHours() const throw() { return m_timeSpan / 3600; }
    // 93784 seconds holds 26 total hours and 1 day, which leaves 2 hours. Division truncates
    // toward zero, so the parts of a negative span are zero or negative: -90 seconds splits into
    // -1 minute and -30 seconds.
    LONG GetHours() const throw() { return (LONG)(GetTotalHours() - GetDays() * 24); }
    LONGLONG GetTotalMinutes() const throw() { return m_timeSpan / 60; }
    LONG GetMinutes() const throw() { return (LONG)(GetTotalMinutes() - GetTotalHours() * 60); }
    LONGLONG GetTotalSeconds() const throw() { return m_timeSpan; }
    LONG GetSeconds() const throw() { return (LONG)(GetTotalSeconds() - GetTotalMinutes() * 60); }
    __time64_t GetTimeSpan() const throw() { return m_timeSpan; }

    CTimeSpan operator+(CTimeSpan span) const throw() { return CTimeSpan(m_timeSpan + span.m_timeSpan); }
    CTimeSpan operator-(CTimeSpan span) const throw() { return CTimeSpan(m_timeSpan - span.m_timeSpan); }
    CTimeSpan& operator+=(CTimeSpan span) throw()
    {
        m_timeSpan += span.m_timeSpan;
        return *this;
    }
    CTimeSpan& operator-=(CTimeSpan span) throw()
    {
        m_timeSpan -= span.m_timeSpan;
        return *this;
    }
    bool operator==(CTimeSpan span) const throw() { return m_timeSpan == span.m_timeSpan; }
    bool operator!=(CTimeSpan span) const throw() { return m_timeSpan != span.m_timeSpan; }
    bool operator<(CTimeSpan span) const throw() { return m_timeSpan < span.m_timeSpan; }
    bool operator>(CTimeSpan span) const throw() { return m_timeSpan > span.m_timeSpan; }
    bool operator<=(CTimeSpan span) const throw() { return m_timeSpan <= span.m_timeSpan; }
    bool operator>=(CTimeSpan span) const throw() { return m_timeSpan >= span.m_timeSpan; }

private:
    __time64_t m_timeSpan;
};

class CTime
{
public:
    static CTime WINAPI GetCurrentTime() throw() { return CTime(_time64(NULL)); }

    CTime() throw() : m_time(0) {}
    CTime(__time64_t time) throw() : m_time(time) {}
    // Local date and time; nDST < 0 lets the C runtime decide whether daylight time applies.
    // A date it cannot represent gives the time value -1.
    CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1)
    {
        struct tm atm = {};
        atm.tm_sec = nSec;
        atm.tm_min = nMin;
        atm.tm_hour = nHour;
        atm.tm_mday = nDay;
        // struct tm counts months from 0 and years from 1900, hence the two offsets. _mktime64
        // carries out-of-range fields over, so 30 February 2024 becomes 1 March 2024 instead of
        // failing.
        atm.tm_mon = nMonth - 1;
        atm.tm_year = nYear - 1900;
        atm.tm_isdst = nDST;
        m_time = _mktime64(&atm);
    }
    // Unpacks the packed DOS format: year since 1980, month and day in the date word, then hours,
    // minutes and two-second units in the time word. 0x5821 and 0x63C5 give 2024-01-01 12:30:10.
    // Odd seconds cannot be expressed.
    CTime(WORD wDosDate, WORD wDosTime, int nDST = -1)
    {
        *this = CTime((wDosDate >> 9) + 1980, (wDosDate >> 5) & 0xF, wDosDate & 0x1F,
                      wDosTime >> 11, (wDosTime >> 5) & 0x3F, (wDosTime & 0x1F) * 2, nDST);
    }
    // A local SYSTEMTIME.
    CTime(const SYSTEMTIME& st, int nDST = -1)
    {
        // A year before 1900 gives 0, not the -1 that a failed _mktime64 leaves. Milliseconds are
        // dropped, as the value counts whole seconds.
        if (st.wYear < 1900)
            m_time = 0;
        else
            *this = CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, nDST);
    }
    // A FILETIME in UTC.
    CTime(const FILETIME& ft, int nDST = -1)
    {
        FILETIME ftLocal;
        SYSTEMTIME st;
        // The second conversion runs only after the first has filled ftLocal, and st is read only
        // when both succeeded. A failure gives 0.
        if (!FileTimeToLocalFileTime(&ft, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st))
            m_time = 0;
        else
            *this = CTime(st, nDST);
    }

    CTime& operator=(__time64_t time) throw()
    {
        m_time = time;
        return *this;
    }
    CTime& operator+=(CTimeSpan span) throw()
    {
        // Adds plain seconds, not calendar units: a one-day span is 86400 seconds, so the local
        // hour can shift when daylight time starts or ends in between.
        m_time += span.GetTimeSpan();
        return *this;
    }
    CTime& operator-=(CTimeSpan span) throw()
    {
        m_time -= span.GetTimeSpan();
        return *this;
    }
    CTimeSpan operator-(CTime time) const throw() { return CTimeSpan(m_time - time.m_time); }
    CTime operator-(CTimeSpan span) const throw() { return CTime(m_time - span.GetTimeSpan()); }
    CTime operator+(CTimeSpan span) const throw() { return CTime(m_time + span.GetTimeSpan()); }
    bool operator==(CTime time) const throw() { return m_time == time.m_time; }
    bool operator!=(CTime time) const throw() { return m_time != time.m_time; }
    bool operator<(CTime time) const throw() { return m_time < time.m_time; }
    bool operator>(CTime time) const throw() { return m_time > time.m_time; }
    bool operator<=(CTime time) const throw() { return m_time <= time.m_time; }
    bool operator>=(CTime time) const throw() { return m_time >= time.m_time; }

    __time64_t GetTime() const throw() { return m_time; }

    // The broken-down time, or NULL when the value cannot be represented.
    struct tm* GetGmtTm(struct tm* ptm) const throw()
    {
        if (ptm == NULL) return NULL;
        // The C runtime returns a pointer to its own per-thread buffer, which later time calls
        // overwrite. Copying into the caller's struct keeps the result stable; on failure that
        // struct is left untouched.
        struct tm* p = _gmtime64(&m_time);
        if (p == NULL) return NULL;
        *ptm = *p;
        return ptm;
    }
    struct tm* GetLocalTm(struct tm* ptm) const throw()
    {
        if (ptm == NULL) return NULL;
        struct tm* p = _localtime64(&m_time);
        if (p == NULL) return NULL;
        *ptm = *p;
        return ptm;
    }
    bool GetAsSystemTime(SYSTEMTIME& st) const throw()
    {
        struct tm ttm;
        // st is written only after the conversion succeeds, so on false the caller's structure
        // keeps its old content.
        if (GetLocalTm(&ttm) == NULL) return false;
        st.wYear = (WORD)(1900 + ttm.tm_year);
        st.wMonth = (WORD)(1 + ttm.tm_mon);
        st.wDayOfWeek = (WORD)ttm.tm_wday;
        st.wDay = (WORD)ttm.tm_mday;
        st.wHour = (WORD)ttm.tm_hour;
        st.wMinute = (WORD)ttm.tm_min;
        st.wSecond = (WORD)ttm.tm_sec;
        st.wMilliseconds = 0;
        return true;
    }

    // Each of these getters converts the whole time again. Code that needs several fields of one
    // value can call GetLocalTm once instead.
    int GetYear() const throw() { return LocalField(&tm::tm_year, 1900); }
    int GetMonth() const throw() { return LocalField(&tm::tm_mon, 1); }
    int GetDay() const throw() { return LocalField(&tm::tm_mday, 0); }
    int GetHour() const throw() { return LocalField(&tm::tm_hour, 0); }
    int GetMinute() const throw() { return LocalField(&tm::tm_min, 0); }
    int GetSecond() const throw() { return LocalField(&tm::tm_sec, 0); }
    // 1 for Sunday to 7 for Saturday.
    int GetDayOfWeek() const throw() { return LocalField(&tm::tm_wday, 1); }

    // strftime formatting in local time; an empty string for a value that cannot be shown.
    CString Format(LPCTSTR pszFormat) const
    {
        struct tm ttm;
        if (pszFormat == NULL || GetLocalTm(&ttm) == NULL) return CString();
        return FormatTm(pszFormat, ttm);
    }
    CString Format(UINT nFormatID) const
    {
        CString strFormat;
        strFormat.LoadString(nFormatID);
        // An empty format string passes through to FormatTm, which returns an empty result for it.
        return Format(strFormat);
    }
    CString FormatGmt(LPCTSTR pszFormat) const
    {
        struct tm ttm;
        if (pszFormat == NULL || GetGmtTm(&ttm) == NULL) return CString();
        return FormatTm(pszFormat, ttm);
    }
    CString FormatGmt(UINT nFormatID) const
    {
        CString strFormat;
        strFormat.LoadString(nFormatID);
        return FormatGmt(strFormat);
    }

private:
    // Picks one struct tm member by pointer and adds the offset to the usual numbering: tm_year
    // 124 plus 1900 gives 2024. On failure it returns a bare -1 without the offset, so callers can
    // tell it from a real field.
    int LocalField(int tm::*field, int add) const throw()
    {
        struct tm ttm;
        if (GetLocalTm(&ttm) == NULL) return -1;
        return ttm.*field + add;
    }
    static CString FormatTm(LPCTSTR pszFormat, const struct tm& ttm)
    {
        // wcsftime returns 0 both for empty output and for a buffer that is too small. Without
        // this check an empty format would run through all the buffer sizes below.
        if (*pszFormat == 0) return CString();
        // Doubles the buffer from 128 to 65536 characters, ten tries at most, each with a fresh
        // string. Text that still does not fit, or a format that expands to nothing, ends in the
        // empty string after the loop.
        for (size_t cap = 128; cap <= 65536; cap *= 2)
        {
            CString s;
            wchar_t* buf = s.GetBuffer((int)cap);
            size_t n = wcsftime(buf, cap, pszFormat, &ttm);
            if (n > 0)
            {
                // n excludes the terminator, so it is the exact string length to set.
                s.ReleaseBuffer((int)n);
                return s;
            }
        }
        return CString();
    }

    __time64_t m_time;
};

} // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
