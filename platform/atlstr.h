// Strings: CStringT over wide or narrow characters (CString is the wide one), with formatting,
// message formatting with inserts, string resources through the resource-instance list,
// searching, trimming, tokenizing and conversion to and from BSTR.
#pragma once

#include "atlbase.h"
#include <stdarg.h>
#include <stdio.h>
#include <wctype.h>
#include <ctype.h>
#include <string>

namespace ATL
{

// Holds text in a single std::basic_string and offers the same operations for wide and narrow
// characters. Whatever differs between the two, such as C runtime calls, ANSI code page conversion
// and BSTR allocation, sits in the traits specializations, which the string class reaches through
// Tr. Resource loading, formatting and conversion build their result elsewhere and then store it
// in that one string. Code that writes through GetBuffer must call ReleaseBuffer before relying on
// the length again.
template <typename XCHAR>
struct _AtlStrTraits;

// Wide-character half of the traits. YCHAR names the opposite character type, so the string class
// can declare its converting overloads once for both instantiations.
template <>
struct _AtlStrTraits<wchar_t>
{
    typedef char YCHAR;
    static int Length(const wchar_t* p) { return p ? (int)wcslen(p) : 0; }
    static int LengthOther(const char* p) { return p ? (int)strlen(p) : 0; }
    static int FormatV(wchar_t* buf, size_t n, const wchar_t* fmt, va_list args)
    {
        // The result is negative when the text does not fit, and the buffer may then lack a
        // terminator. AppendFormatV relies on this to decide when to retry with more room.
        return _vsnwprintf(buf, n, fmt, args);
    }
    static const wchar_t* FindChar(const wchar_t* p, wchar_t c) { return wcschr(p, c); }
    static const wchar_t* FindString(const wchar_t* p, const wchar_t* s) { return wcsstr(p, s); }
    static int Compare(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
    static int CompareNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b); }
    static int Collate(const wchar_t* a, const wchar_t* b) { return wcscoll(a, b); }
    static int CollateNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicoll(a, b); }
    static bool IsSpace(wchar_t c) { return iswspace(c) != 0; }
    // The count limits the conversion, so characters after an embedded NUL are converted too.
    static void ToLower(wchar_t* p, int n) { if (n > 0) CharLowerBuffW(p, n); }
    static void ToUpper(wchar_t* p, int n) { if (n > 0) CharUpperBuffW(p, n); }
    // Converts narrow text in the ANSI code page.
    static std::wstring Convert(const char* p, int n)
    {
        std::wstring s;
        // A length of zero is answered here because MultiByteToWideChar treats it as an error. A
        // negative length means that p is NUL-terminated.
        if (p == NULL || n == 0) return s;
        // The first call only measures; the second fills a buffer of exactly that size.
        int cch = MultiByteToWideChar(CP_ACP, 0, p, n, NULL, 0);
        if (cch <= 0) return s;
        s.resize(cch);
        MultiByteToWideChar(CP_ACP, 0, p, n, &s[0], cch);
        // With a negative length the API also converts and counts the terminator. "abc" with -1
        // gives cch 4, so the extra NUL is dropped to leave a length of 3. With an explicit length
        // a trailing NUL belongs to the text and stays.
        if (n < 0 && !s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    // Needs an exact, non-negative length, because p need not be NUL-terminated.
    static std::wstring FromWide(const wchar_t* p, int n) { return std::wstring(p, n); }
    // Copies n characters, embedded NULs included, into a new BSTR that the caller must release
    // with SysFreeString.
    static BSTR AllocSysString(const wchar_t* p, int n) { return ::SysAllocStringLen(p, n); }
};

// Narrow-character half of the traits, with the same member names as the wide one so that CStringT
// compiles against either.
template <>
struct _AtlStrTraits<char>
{
    typedef wchar_t YCHAR;
    static int Length(const char* p) { return p ? (int)strlen(p) : 0; }
    static int LengthOther(const wchar_t* p) { return p ? (int)wcslen(p) : 0; }
    static int FormatV(char* buf, size_t n, const char* fmt, va_list args)
    {
        return _vsnprintf(buf, n, fmt, args);
    }
    static const char* FindChar(const char* p, char c) { return strchr(p, c); }
    static const char* FindString(const char* p, const char* s) { return strstr(p, s); }
    static int Compare(const char* a, const char* b) { return strcmp(a, b); }
    static int CompareNoCase(const char* a, const char* b) { return _stricmp(a, b); }
    static int Collate(const char* a, const char* b) { return strcoll(a, b); }
    static int CollateNoCase(const char* a, const char* b) { return _stricoll(a, b); }
    // The cast matters: isspace is undefined for negative values other than EOF, and characters
    // above 127 are negative where char is signed.
    static bool IsSpace(char c) { return isspace((unsigned char)c) != 0; }
    static void ToLower(char* p, int n) { if (n > 0) CharLowerBuffA(p, n); }
    static void ToUpper(char* p, int n) { if (n > 0) CharUpperBuffA(p, n); }
    // Converts wide text to the ANSI code page.
    static std::string Convert(const wchar_t* p, int n)
    {
        std::string s;
        if (p == NULL || n == 0) return s;
        // Measured in bytes, which can differ from the number of wide characters in a multibyte
        // code page. Characters the code page lacks are replaced by the system default character.
        int cb = WideCharToMultiByte(CP_ACP, 0, p, n, NULL, 0, NULL, NULL);
        if (cb <= 0) return s;
        s.resize(cb);
        WideCharToMultiByte(CP_ACP, 0, p, n, &s[0], cb, NULL, NULL);
        if (n < 0 && !s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    // Lets LoadString and FormatMessageImpl store wide text without knowing the target type; here
    // it has to be converted to the ANSI code page.
    static std::string FromWide(const wchar_t* p, int n) { return Convert(p, n); }
    static BSTR AllocSysString(const char* p, int n)
    {
        // A BSTR holds wide characters, so narrow text is widened first. The length then comes
        // from the widened text, because n counts bytes.
        std::wstring w = _AtlStrTraits<wchar_t>::Convert(p, n);
        return ::SysAllocStringLen(w.c_str(), (UINT)w.size());
    }
};

template <typename BaseType>
class CStringT
{
    typedef _AtlStrTraits<BaseType> Tr;

public:
    typedef BaseType XCHAR;
    typedef BaseType* PXSTR;
    typedef const BaseType* PCXSTR;
    typedef typename Tr::YCHAR YCHAR;
    typedef YCHAR* PYSTR;
    typedef const YCHAR* PCYSTR;

    CStringT() {}
    CStringT(const CStringT& strSrc) : m_s(strSrc.m_s) {}
    CStringT(CStringT&& strSrc) noexcept : m_s(std::move(strSrc.m_s)) {}
    // A pointer made with MAKEINTRESOURCE loads that string resource.
    CStringT(PCXSTR pszSrc)
    {
        // IS_INTRESOURCE is true for values up to 0xFFFF, NULL included, so NULL is ruled out
        // first. MAKEINTRESOURCE(100) leads to LoadString(100); if that resource is not found, the
        // string stays empty.
        if (pszSrc != NULL && IS_INTRESOURCE(pszSrc))
            LoadString(LOWORD((ULONG_PTR)pszSrc));
        else if (pszSrc != NULL)
            m_s = pszSrc;
    }
    CStringT(PCXSTR pch, int nLength)
    {
        // Copies exactly nLength characters without looking for a terminator, so embedded NULs are
        // kept and pch must have that many readable characters.
        if (pch != NULL && nLength > 0) m_s.assign(pch, nLength);
    }
    CStringT(PCYSTR pszSrc)
    {
        // The same resource ID test as for native pointers; real text is converted through the
        // ANSI code page.
        if (pszSrc != NULL && IS_INTRESOURCE(pszSrc))
            LoadString(LOWORD((ULONG_PTR)pszSrc));
        else if (pszSrc != NULL)
            m_s = Tr::Convert(pszSrc, -1);
    }
    CStringT(PCYSTR pch, int nLength)
    {
        if (pch != NULL && nLength > 0) m_s = Tr::Convert(pch, nLength);
    }
    explicit CStringT(XCHAR ch, int nRepeat = 1)
    {
        if (nRepeat > 0) m_s.assign(nRepeat, ch);
    }
    // Converts by length rather than up to a terminator, so embedded NULs survive the change of
    // character type.
    CStringT(const CStringT<YCHAR>& strSrc)
    {
        if (!strSrc.IsEmpty()) m_s = Tr::Convert(strSrc.GetString(), strSrc.GetLength());
    }
    CStringT(const VARIANT& varSrc)
    {
        // ChangeType writes into a local variant, which leaves the caller's value untouched and
        // frees the converted BSTR on return. If the conversion fails, the string stays empty.
        CComVariant v;
        if (SUCCEEDED(v.ChangeType(VT_BSTR, &varSrc)) && v.bstrVal != NULL)
            *this = CStringT<wchar_t>(v.bstrVal, (int)::SysStringLen(v.bstrVal));
    }

    CStringT& operator=(const CStringT& strSrc)
    {
        m_s = strSrc.m_s;
        return *this;
    }
    CStringT& operator=(CStringT&& strSrc) noexcept
    {
        m_s = std::move(strSrc.m_s);
        return *this;
    }
    // Unlike the constructor, assignment does not test for resource IDs: a non-NULL pointer is
    // read as text, and NULL empties the string.
    CStringT& operator=(PCXSTR pszSrc)
    {
        if (pszSrc == NULL)
            m_s.clear();
        else
            m_s = std::basic_string<XCHAR>(pszSrc);  // the source may lie inside this string
        return *this;
    }
    CStringT& operator=(PCYSTR pszSrc)
    {
        m_s = pszSrc ? Tr::Convert(pszSrc, -1) : std::basic_string<XCHAR>();
        return *this;
    }
    CStringT& operator=(XCHAR ch)
    {
        m_s.assign(1, ch);
        return *this;
    }
    CStringT& operator=(const CStringT<YCHAR>& strSrc)
    {
        m_s = Tr::Convert(strSrc.GetString(), strSrc.GetLength());
        return *this;
    }

    CStringT& operator+=(const CStringT& str)
    {
        m_s += str.m_s;
        return *this;
    }
    CStringT& operator+=(PCXSTR psz)
    {
        // The temporary copy is complete before m_s grows, so psz may point into this string's own
        // text.
        if (psz) m_s += std::basic_string<XCHAR>(psz);
        return *this;
    }
    CStringT& operator+=(PCYSTR psz)
    {
        if (psz) m_s += Tr::Convert(psz, -1);
        return *this;
    }
    CStringT& operator+=(XCHAR ch)
    {
        m_s += ch;
        return *this;
    }

    // The pointer refers to the internal buffer, so an operation that changes this string can
    // invalidate it.
    operator PCXSTR() const throw() { return m_s.c_str(); }
    PCXSTR GetString() const throw() { return m_s.c_str(); }
    int GetLength() const throw() { return (int)m_s.size(); }
    bool IsEmpty() const throw() { return m_s.empty(); }
    void Empty() throw() { m_s.clear(); }
    // An index outside the string yields 0 instead of failing; operator[] shares this behaviour.
    XCHAR GetAt(int iChar) const { return (iChar >= 0 && iChar < GetLength()) ? m_s[iChar] : 0; }
    void SetAt(int iChar, XCHAR ch)
    {
        // An index outside the string is ignored, so SetAt can never lengthen the text.
        if (iChar >= 0 && iChar < GetLength()) m_s[iChar] = ch;
    }
    XCHAR operator[](int iChar) const { return GetAt(iChar); }

    // Buffers: the string's characters may be written through the returned pointer up to the
    // requested length; ReleaseBuffer then fixes the length (-1: up to the first NUL).
    PXSTR GetBuffer() { return &Writable()[0]; }
    // Grows the string itself, not just its capacity. For "abc", GetBuffer(10) makes GetLength
    // report 10 until ReleaseBuffer is called, and ReleaseBuffer(-1) without writes brings it back
    // to 3.
    PXSTR GetBuffer(int nMinBufferLength)
    {
        if (nMinBufferLength > GetLength())
        {
            size_t old = m_s.size();
            m_s.resize(nMinBufferLength);
            // Keep the text's end visible to a ReleaseBuffer(-1) that follows without writes.
            if (old < m_s.size()) m_s[old] = 0;
        }
        return &Writable()[0];
    }
    // The requested length becomes the string's length at once, whether it cuts or extends; added
    // characters are NUL, and a negative length counts as zero.
    PXSTR GetBufferSetLength(int nLength)
    {
        m_s.resize(nLength > 0 ? nLength : 0);
        return &Writable()[0];
    }
    void ReleaseBuffer(int nNewLength = -1)
    {
        if (nNewLength < 0)
        {
            // The search stops at the string's size, so a buffer filled completely without a NUL
            // keeps its full length. Text after an embedded NUL is cut off.
            size_t n = 0;
            while (n < m_s.size() && m_s[n] != 0) n++;
            m_s.resize(n);
        }
        else if ((size_t)nNewLength <= m_s.size())
            m_s.resize(nNewLength);
    }
    void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength); }
    // No lock is needed because strings do not share buffers: each object owns its own m_s.
    PXSTR LockBuffer() { return GetBuffer(); }
    void UnlockBuffer() {}
    // Reserves capacity only; the length and the text stay as they are.
    void Preallocate(int nLength)
    {
        if (nLength > 0) m_s.reserve(nLength);
    }
    void FreeExtra() { m_s.shrink_to_fit(); }
    void Truncate(int nNewLength)
    {
        // Only shortens; a negative length, or one not below the current length, changes nothing.
        if (nNewLength >= 0 && nNewLength < GetLength()) m_s.resize(nNewLength);
    }

    void Append(PCXSTR psz)
    {
        if (psz) m_s += std::basic_string<XCHAR>(psz);
    }
    void Append(PCXSTR psz, int nLength)
    {
        if (psz && nLength > 0)
        {
            // nLength is an upper limit here, and a NUL ends the copy early: appending "ab" with a
            // length of 5 adds two characters.
            int n = 0;
            while (n < nLength && psz[n]) n++;
            m_s += std::basic_string<XCHAR>(psz, n);
        }
    }
    void Append(const CStringT& str) { m_s += str.m_s; }
    void AppendChar(XCHAR ch) { m_s += ch; }

    // NULL compares like an empty string. These comparisons work on NUL-terminated text, so they
    // stop at the first embedded NUL.
    int Compare(PCXSTR psz) const { return Tr::Compare(GetString(), psz ? psz : EmptyText()); }
    int CompareNoCase(PCXSTR psz) const { return Tr::CompareNoCase(GetString(), psz ? psz : EmptyText()); }
    int Collate(PCXSTR psz) const { return Tr::Collate(GetString(), psz ? psz : EmptyText()); }
    int CollateNoCase(PCXSTR psz) const { return Tr::CollateNoCase(GetString(), psz ? psz : EmptyText()); }

    int Delete(int iIndex, int nCount = 1)
    {
        if (iIndex < 0) iIndex = 0;
        if (nCount > 0 && iIndex < GetLength())
        {
            // Comparing with the remaining length avoids the sum iIndex + nCount, which could
            // overflow. On "abcde", Delete(3, 10) is cut to two characters and returns the new
            // length 3.
            if (nCount > GetLength() - iIndex) nCount = GetLength() - iIndex;
            m_s.erase(iIndex, nCount);
        }
        return GetLength();
    }
    int Insert(int iIndex, XCHAR ch)
    {
        if (iIndex < 0) iIndex = 0;
        // A position past the end becomes an append and a negative one a prepend, which keeps the
        // iterator below within range.
        if (iIndex > GetLength()) iIndex = GetLength();
        m_s.insert(m_s.begin() + iIndex, ch);
        return GetLength();
    }
    int Insert(int iIndex, PCXSTR psz)
    {
        if (iIndex < 0) iIndex = 0;
        if (iIndex > GetLength()) iIndex = GetLength();
        if (psz) m_s.insert(iIndex, std::basic_string<XCHAR>(psz));
        return GetLength();
    }
    int Remove(XCHAR chRemove)
    {
        int n = 0;
        std::basic_string<XCHAR> out;
        // Reserving the old length is enough, since removal can only shorten the text. Building a
        // second string avoids shifting the tail for each match.
        out.reserve(m_s.size());
        for (XCHAR c : m_s)
        {
            if (c == chRemove)
                n++;
            else
                out += c;
        }
        m_s.swap(out);
        return n;
    }
    int Replace(XCHAR chOld, XCHAR chNew)
    {
        int n = 0;
        // Replacing a character by itself reports 0, even if the character occurs.
        if (chOld == chNew) return 0;
        for (XCHAR& c : m_s)
        {
            if (c == chOld)
            {
                c = chNew;
                n++;
            }
        }
        return n;
    }
    // Replaces every occurrence of pszOld, scanning left to right without overlap.
    int Replace(PCXSTR pszOld, PCXSTR pszNew)
    {
        int nOld = Tr::Length(pszOld);
        // Stops NULL and empty patterns. An empty one would match at every position without
        // advancing pos, so the loop would not end.
        if (nOld == 0) return 0;
        // Both arguments are copied, and m_s is not touched until the final swap, so either
        // pointer may refer to this string's own text.
        std::basic_string<XCHAR> sOld(pszOld), sNew(pszNew ? pszNew : EmptyText());
        std::basic_string<XCHAR> out;
        int n = 0;
        size_t pos = 0;
        for (;;)
        {
            size_t hit = m_s.find(sOld, pos);
            if (hit == std::basic_string<XCHAR>::npos) break;
            out.append(m_s, pos, hit - pos);
            out += sNew;
            // Continues after the match in the source, so inserted text is never searched again:
            // replacing "a" with "aa" in "aba" gives "aabaa" and returns 2. Replacing "aa" with
            // "b" in "aaa" gives "ba" and returns 1.
            pos = hit + nOld;
            n++;
        }
        if (n == 0) return 0;
        out.append(m_s, pos, std::basic_string<XCHAR>::npos);
        m_s.swap(out);
        return n;
    }

    int Find(XCHAR ch, int iStart = 0) const
    {
        if (iStart < 0 || iStart >= GetLength()) return -1;
        size_t hit = m_s.find(ch, iStart);
        return hit == std::basic_string<XCHAR>::npos ? -1 : (int)hit;
    }
    int Find(PCXSTR pszSub, int iStart = 0) const
    {
        // A start equal to the length is allowed here, unlike in the character overload, because
        // an empty pszSub matches at the end.
        if (pszSub == NULL || iStart < 0 || iStart > GetLength()) return -1;
        size_t hit = m_s.find(pszSub, iStart);
        return hit == std::basic_string<XCHAR>::npos ? -1 : (int)hit;
    }
    int FindOneOf(PCXSTR pszCharSet) const
    {
        if (pszCharSet == NULL) return -1;
        size_t hit = m_s.find_first_of(pszCharSet);
        return hit == std::basic_string<XCHAR>::npos ? -1 : (int)hit;
    }
    int ReverseFind(XCHAR ch) const
    {
        size_t hit = m_s.rfind(ch);
        return hit == std::basic_string<XCHAR>::npos ? -1 : (int)hit;
    }

    // Substrings clamp their arguments to the string.
    CStringT Mid(int iFirst) const { return Mid(iFirst, GetLength() - iFirst); }
    CStringT Mid(int iFirst, int nCount) const
    {
        if (iFirst < 0) iFirst = 0;
        if (nCount < 0) nCount = 0;
        // The start is clamped before the count, because the count's limit depends on it and
        // substr throws for a start past the end. On "abcde", Mid(2, 10) becomes start 2 and count
        // 3, giving "cde".
        if (iFirst > GetLength()) iFirst = GetLength();
        if (nCount > GetLength() - iFirst) nCount = GetLength() - iFirst;
        return CStringT(m_s.substr(iFirst, nCount));
    }
    CStringT Left(int nCount) const
    {
        if (nCount < 0) nCount = 0;
        // No upper clamp is needed, since substr cuts the count to the available text.
        return CStringT(m_s.substr(0, nCount));
    }
    CStringT Right(int nCount) const
    {
        if (nCount < 0) nCount = 0;
        // Without this limit the subtraction below would go negative and become a huge start
        // position, for which substr throws.
        if (nCount > GetLength()) nCount = GetLength();
        return CStringT(m_s.substr(GetLength() - nCount));
    }
    CStringT SpanIncluding(PCXSTR pszCharSet) const
    {
        // A NULL set allows no characters, so the result is empty; npos means that every character
        // belongs to the set.
        size_t n = pszCharSet ? m_s.find_first_not_of(pszCharSet) : 0;
        return Left(n == std::basic_string<XCHAR>::npos ? GetLength() : (int)n);
    }
    CStringT SpanExcluding(PCXSTR pszCharSet) const
    {
        // A NULL set excludes nothing, so the whole string is returned.
        size_t n = pszCharSet ? m_s.find_first_of(pszCharSet) : std::basic_string<XCHAR>::npos;
        return Left(n == std::basic_string<XCHAR>::npos ? GetLength() : (int)n);
    }

    CStringT& MakeLower()
    {
        // Converts in place by length. Writable supplies a valid address even for an empty string,
        // for which the traits skip the call.
        Tr::ToLower(&Writable()[0], GetLength());
        return *this;
    }
    CStringT& MakeUpper()
    {
        Tr::ToUpper(&Writable()[0], GetLength());
        return *this;
    }
    CStringT& MakeReverse()
    {
        std::basic_string<XCHAR> r(m_s.rbegin(), m_s.rend());
        m_s.swap(r);
        return *this;
    }

    CStringT& TrimRight()
    {
        size_t n = m_s.size();
        while (n > 0 && Tr::IsSpace(m_s[n - 1])) n--;
        m_s.resize(n);
        return *this;
    }
    CStringT& TrimRight(XCHAR chTarget)
    {
        size_t n = m_s.size();
        while (n > 0 && m_s[n - 1] == chTarget) n--;
        m_s.resize(n);
        return *this;
    }
    CStringT& TrimRight(PCXSTR pszTargets)
    {
        // With no characters to trim, the string is left alone; there is no fallback to trimming
        // white space.
        if (pszTargets == NULL || *pszTargets == 0) return *this;
        size_t n = m_s.size();
        while (n > 0 && Tr::FindChar(pszTargets, m_s[n - 1]) != NULL) n--;
        m_s.resize(n);
        return *this;
    }
    CStringT& TrimLeft()
    {
        size_t n = 0;
        while (n < m_s.size() && Tr::IsSpace(m_s[n])) n++;
        m_s.erase(0, n);
        return *this;
    }
    CStringT& TrimLeft(XCHAR chTarget)
    {
        size_t n = 0;
        while (n < m_s.size() && m_s[n] == chTarget) n++;
        m_s.erase(0, n);
        return *this;
    }
    CStringT& TrimLeft(PCXSTR pszTargets)
    {
        if (pszTargets == NULL || *pszTargets == 0) return *this;
        size_t n = 0;
        while (n < m_s.size() && Tr::FindChar(pszTargets, m_s[n]) != NULL) n++;
        m_s.erase(0, n);
        return *this;
    }
    // The right side goes first, so the erase at the front has fewer characters to shift.
    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& Trim(XCHAR chTarget) { return TrimRight(chTarget).TrimLeft(chTarget); }
    CStringT& Trim(PCXSTR pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

    // Next token at or after iStart, skipping leading delimiters; iStart moves past the
    // delimiter that ends the token. At the end it returns an empty string and sets iStart
    // to -1.
    CStringT Tokenize(PCXSTR pszTokens, int& iStart) const
    {
        // This test also ends a normal loop, because a last token without a delimiter leaves
        // iStart one past the length. Loops should therefore test iStart for -1 after each call.
        if (iStart < 0 || iStart > GetLength())
        {
            iStart = -1;
            return CStringT();
        }
        if (pszTokens == NULL || *pszTokens == 0)
        {
            // Without delimiters the whole rest is one token; iStart then equals the length, so
            // the next call reports the end.
            if (iStart < GetLength())
            {
                CStringT rest = Mid(iStart);
                iStart = GetLength();
                return rest;
            }
            iStart = -1;
            return CStringT();
        }
        // Skipping leading delimiters means that empty tokens are never returned: "a,,b" gives "a"
        // and "b".
        size_t from = m_s.find_first_not_of(pszTokens, iStart);
        if (from == std::basic_string<XCHAR>::npos)
        {
            iStart = -1;
            return CStringT();
        }
        size_t until = m_s.find_first_of(pszTokens, from);
        if (until == std::basic_string<XCHAR>::npos) until = m_s.size();
        // For "a,b" with ",", the first call returns "a" and sets iStart to 2. The second returns
        // "b" with until 3 and iStart 4, which exceeds the length 3, so the third sets iStart to
        // -1.
        iStart = (int)until + 1;
        return CStringT(m_s.substr(from, until - from));
    }

    void __cdecl Format(PCXSTR pszFormat, ...)
    {
        va_list args;
        va_start(args, pszFormat);
        FormatV(pszFormat, args);
        va_end(args);
    }
    void __cdecl Format(UINT nFormatID, ...)
    {
        CStringT strFormat;
        // If the resource is not found, strFormat stays empty and so does the result.
        strFormat.LoadString(nFormatID);
        va_list args;
        va_start(args, nFormatID);
        FormatV(strFormat, args);
        va_end(args);
    }
    void __cdecl AppendFormat(PCXSTR pszFormat, ...)
    {
        va_list args;
        va_start(args, pszFormat);
        AppendFormatV(pszFormat, args);
        va_end(args);
    }
    void FormatV(PCXSTR pszFormat, va_list args)
    {
        m_s.clear();
        AppendFormatV(pszFormat, args);
    }
    void AppendFormatV(PCXSTR pszFormat, va_list args)
    {
        if (pszFormat == NULL) return;
        size_t cap = 256;
        for (;;)
        {
            // Formatting goes to a separate buffer and m_s is extended only on success, so the
            // arguments of AppendFormat may point into this string.
            std::basic_string<XCHAR> buf(cap, XCHAR(0));
            va_list copy;
            // Each attempt consumes the argument list it is given, so every retry needs a new copy
            // of the original.
            va_copy(copy, args);
            int n = Tr::FormatV(&buf[0], cap, pszFormat, copy);
            va_end(copy);
            // A result equal to cap left no room for the terminator and counts as too small. For
            // 300 characters the 256 buffer fails and the 512 one succeeds.
            if (n >= 0 && (size_t)n < cap)
            {
                m_s.append(buf.c_str(), n);
                return;
            }
            if (cap >= (1u << 26)) return;  // a format that never fits produces nothing
            cap *= 2;
        }
    }

    // Formats with the system's message inserts ("%1", "%1!s!", "%2!d!" ...).
    void __cdecl FormatMessage(PCXSTR pszFormat, ...)
    {
        va_list args;
        va_start(args, pszFormat);
        // The system function takes a pointer to the argument list, hence the address here, unlike
        // in Format.
        FormatMessageV(pszFormat, &args);
        va_end(args);
    }
    void __cdecl FormatMessage(UINT nFormatID, ...)
    {
        CStringT strFormat;
        strFormat.LoadString(nFormatID);
        va_list args;
        va_start(args, nFormatID);
        FormatMessageV(strFormat, &args);
        va_end(args);
    }
    void FormatMessageV(PCXSTR pszFormat, va_list* pArgList)
    {
        // Clearing first means that a NULL format or a failed call leaves an empty string.
        m_s.clear();
        if (pszFormat == NULL) return;
        FormatMessageImpl(pszFormat, pArgList);
    }

    // Loads string nID from the first instance of the resource-instance list that holds it.
    BOOL LoadString(UINT nID)
    {
        const ATLSTRINGRESOURCEIMAGE* p = AtlGetStringResourceImage(nID);
        if (p == NULL) return FALSE;
        // String resources are stored with a length and no terminator, so nLength has to be passed
        // along.
        m_s = Tr::FromWide(p->achString, p->nLength);
        return TRUE;
    }
    BOOL LoadString(HINSTANCE hInstance, UINT nID)
    {
        const ATLSTRINGRESOURCEIMAGE* p = AtlGetStringResourceImage(hInstance, nID);
        if (p == NULL) return FALSE;
        m_s = Tr::FromWide(p->achString, p->nLength);
        return TRUE;
    }
    BOOL LoadString(HINSTANCE hInstance, UINT nID, WORD wLanguageID)
    {
        const ATLSTRINGRESOURCEIMAGE* p = AtlGetStringResourceImage(hInstance, nID, wLanguageID);
        if (p == NULL) return FALSE;
        m_s = Tr::FromWide(p->achString, p->nLength);
        return TRUE;
    }

    BSTR AllocSysString() const { return Tr::AllocSysString(m_s.c_str(), GetLength()); }
    // Replaces the caller's BSTR, so *pbstr must hold NULL or a valid BSTR on entry. The returned
    // value is the same BSTR as the one stored, and must be freed only once.
    BSTR SetSysString(BSTR* pbstr) const
    {
        if (pbstr == NULL) return NULL;
        BSTR b = AllocSysString();
        ::SysFreeString(*pbstr);
        *pbstr = b;
        return b;
    }

    friend CStringT operator+(const CStringT& str1, const CStringT& str2)
    {
        CStringT s(str1);
        s.m_s += str2.m_s;
        return s;
    }
    friend CStringT operator+(const CStringT& str1, PCXSTR psz2)
    {
        CStringT s(str1);
        s += psz2;
        return s;
    }
    friend CStringT operator+(PCXSTR psz1, const CStringT& str2)
    {
        CStringT s;
        // Assigns to m_s directly instead of using the pointer constructor, so psz1 is always read
        // as text and never as a resource ID; NULL counts as empty.
        if (psz1) s.m_s = psz1;
        s.m_s += str2.m_s;
        return s;
    }
    friend CStringT operator+(const CStringT& str1, XCHAR ch2)
    {
        CStringT s(str1);
        s.m_s += ch2;
        return s;
    }
    friend CStringT operator+(XCHAR ch1, const CStringT& str2)
    {
        CStringT s(ch1);
        s.m_s += str2.m_s;
        return s;
    }

    // Compares the full lengths, including anything after an embedded NUL, whereas the pointer
    // overloads and the ordering operators go through Compare.
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
    friend bool operator==(const CStringT& a, XCHAR b) { return a.GetLength() == 1 && a.m_s[0] == b; }
    friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
    friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
    friend bool operator!=(PCXSTR a, const CStringT& b) { return !(a == b); }
    friend bool operator!=(const CStringT& a, XCHAR b) { return !(a == b); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.Compare(b) < 0; }
    friend bool operator<(const CStringT& a, PCXSTR b) { return a.Compare(b) < 0; }
    friend bool operator>(const CStringT& a, const CStringT& b) { return a.Compare(b) > 0; }
    friend bool operator>(const CStringT& a, PCXSTR b) { return a.Compare(b) > 0; }
    friend bool operator<=(const CStringT& a, const CStringT& b) { return a.Compare(b) <= 0; }
    friend bool operator>=(const CStringT& a, const CStringT& b) { return a.Compare(b) >= 0; }

private:
    // Lets the substring methods and Tokenize hand over their result without another copy. Being
    // private and explicit, it keeps std::basic_string out of the public interface.
    explicit CStringT(std::basic_string<XCHAR>&& s) : m_s(std::move(s)) {}

    static PCXSTR EmptyText()
    {
        // Static storage keeps the returned pointer valid after the call.
        static const XCHAR empty[1] = {0};
        return empty;
    }
    // A writable buffer of at least one character, NUL-terminated.
    std::basic_string<XCHAR>& Writable()
    {
        if (m_s.capacity() == 0) m_s.reserve(1);
        return m_s;
    }

    // Overloading on the format's character type selects the wide or narrow system call at compile
    // time. As members of a template, these bodies are compiled only where they are used.
    void FormatMessageImpl(const wchar_t* pszFormat, va_list* pArgList)
    {
        LPWSTR pBuf = NULL;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the output and stores its
        // address in pBuf, which is why the address of pBuf is cast to a string pointer. That
        // memory must be released with LocalFree.
        DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                   pszFormat, 0, 0, (LPWSTR)&pBuf, 0, pArgList);
        if (n > 0 && pBuf != NULL) m_s = Tr::FromWide(pBuf, (int)n);
        if (pBuf) ::LocalFree(pBuf);
    }
    void FormatMessageImpl(const char* pszFormat, va_list* pArgList)
    {
        LPSTR pBuf = NULL;
        DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                   pszFormat, 0, 0, (LPSTR)&pBuf, 0, pArgList);
        // n does not count the terminator, so it is the exact text length.
        if (n > 0 && pBuf != NULL) m_s.assign(pBuf, n);
        if (pBuf) ::LocalFree(pBuf);
    }

    // The only state of the object. Its size is the string length and may include embedded NULs;
    // between GetBuffer and ReleaseBuffer it also covers space not yet filled with text.
    std::basic_string<XCHAR> m_s;
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
// Fixed to the wide type here, whatever character set macros the including code defines.
typedef CStringW CString;
typedef CStringW CAtlStringW;
typedef CStringA CAtlStringA;
typedef CStringW CAtlString;

} // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
