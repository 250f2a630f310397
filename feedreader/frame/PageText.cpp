#include "PageText.h"

#include <wchar.h>
#include <wctype.h>

namespace {

// "&name;", "&#123;" or "&#x1F;" at the position.
bool IsCharacterReference(const CString& s, int i)
{
    const int n = s.GetLength();
    int j = i + 1;
    if (j < n && s[j] == L'#') {
        ++j;
        bool bHex = false;
        if (j < n && (s[j] == L'x' || s[j] == L'X')) {
            bHex = true;
            ++j;
        }
        const int start = j;
        while (j < n && (bHex ? iswxdigit(s[j]) != 0 : (s[j] >= L'0' && s[j] <= L'9')))
            ++j;
        return j > start && j < n && s[j] == L';';
    }
    const int start = j;
    while (j < n && ((s[j] >= L'a' && s[j] <= L'z') || (s[j] >= L'A' && s[j] <= L'Z') || (s[j] >= L'0' && s[j] <= L'9')))
        ++j;
    return j > start && j < n && s[j] == L';';
}

CString Escape(const CString& s, bool bAttribute)
{
    CString out;
    const int n = s.GetLength();
    for (int i = 0; i < n; ++i) {
        const wchar_t ch = s[i];
        if (ch == L'<')
            out += L"&lt;";
        else if (ch == L'>')
            out += L"&gt;";
        else if (ch == L'&' && !IsCharacterReference(s, i))
            out += L"&amp;";
        else if (ch == L'"' && bAttribute)
            out += L"&quot;";
        else
            out += ch;
    }
    return out;
}

bool StartsWithNoCase(LPCWSTR psz, LPCWSTR pszPrefix)
{
    return _wcsnicmp(psz, pszPrefix, wcslen(pszPrefix)) == 0;
}

bool ContainsNoCase(const CString& s, LPCWSTR pszPart)
{
    CString lower(s);
    lower.MakeLower();
    return lower.Find(pszPart) >= 0;
}

bool IsNameChar(wchar_t ch)
{
    return !(iswspace(ch) || ch == L'>' || ch == L'/' || ch == L'=' || ch == L'<' || ch == L'"' || ch == L'\'');
}

// Attributes whose value is an address the page would load or open.
bool IsAddressAttribute(const CString& strName)
{
    static const wchar_t* const names[] = { L"href", L"src", L"action", L"formaction", L"background", L"lowsrc",
                                            L"dynsrc", L"data", L"codebase", L"cite", L"longdesc", L"usemap",
                                            L"poster", L"profile", L"classid", L"archive", L"srcset", L"xlink:href" };
    for (const wchar_t* name : names)
        if (strName.CompareNoCase(name) == 0)
            return true;
    return false;
}

// Elements that load or run something of their own; dropped whole (start and end tags).
bool IsDroppedElement(const CString& strName)
{
    static const wchar_t* const names[] = { L"iframe", L"frame", L"object", L"embed", L"applet", L"meta", L"link",
                                            L"base" };
    for (const wchar_t* name : names)
        if (strName.CompareNoCase(name) == 0)
            return true;
    return false;
}

// A style attribute that could run script or load something: CSS expressions, urls and escapes
// (and the comment and reference tricks that spell them).
bool IsUnsafeStyle(const CString& strValue)
{
    static const wchar_t* const parts[] = { L"expression", L"url(", L"\\", L"&", L"/*", L"behavior", L"binding",
                                            L"@import" };
    for (const wchar_t* part : parts)
        if (ContainsNoCase(strValue, part))
            return true;
    return false;
}

CString Unquote(const CString& strValue)
{
    CString v(strValue);
    if (v.GetLength() >= 1 && (v[0] == L'"' || v[0] == L'\'')) {
        const wchar_t q = v[0];
        v = v.Mid(1);
        if (!v.IsEmpty() && v[v.GetLength() - 1] == q)
            v = v.Left(v.GetLength() - 1);
    }
    return v;
}

// Finds the end of the tag that starts at i (the position of its "<"), honouring quoted values;
// -1 when the text ends first.
int FindTagEnd(const CString& s, int i)
{
    const int n = s.GetLength();
    wchar_t quote = 0;
    for (int j = i + 1; j < n; ++j) {
        const wchar_t ch = s[j];
        if (quote != 0) {
            if (ch == quote)
                quote = 0;
        } else if (ch == L'"' || ch == L'\'') {
            // Quotes open a value only after "="; elsewhere they are part of a name.
            int k = j - 1;
            while (k > i && iswspace(s[k]))
                --k;
            if (s[k] == L'=')
                quote = ch;
        } else if (ch == L'>') {
            return j;
        }
    }
    return -1;
}

// Rebuilds one start tag (text between "<" and ">", without them) keeping the safe attributes in
// their own spelling.
CString CleanStartTag(const CString& strTag, const CString& strName)
{
    const int n = strTag.GetLength();
    CString out = L"<" + strTag.Left(strName.GetLength());
    int i = strName.GetLength();
    while (i < n) {
        const int gapStart = i;
        while (i < n && (iswspace(strTag[i]) || strTag[i] == L'/'))
            ++i;
        const CString strGap = strTag.Mid(gapStart, i - gapStart);
        if (i >= n) {
            out += strGap;
            break;
        }
        const int nameStart = i;
        while (i < n && IsNameChar(strTag[i]))
            ++i;
        if (i == nameStart) {
            // A stray quote or "=": not an attribute; skip the character.
            ++i;
            continue;
        }
        const CString strAttr = strTag.Mid(nameStart, i - nameStart);
        int j = i;
        while (j < n && iswspace(strTag[j]))
            ++j;
        CString strValue;
        if (j < n && strTag[j] == L'=') {
            ++j;
            while (j < n && iswspace(strTag[j]))
                ++j;
            const int valueStart = j;
            if (j < n && (strTag[j] == L'"' || strTag[j] == L'\'')) {
                const wchar_t q = strTag[j];
                ++j;
                while (j < n && strTag[j] != q)
                    ++j;
                if (j < n)
                    ++j;
            } else {
                while (j < n && !iswspace(strTag[j]))
                    ++j;
            }
            strValue = Unquote(strTag.Mid(valueStart, j - valueStart));
            i = j;
        }
        bool bKeep = true;
        if (StartsWithNoCase(strAttr, L"on"))
            bKeep = false;
        else if (strAttr.CompareNoCase(L"style") == 0 && IsUnsafeStyle(strValue))
            bKeep = false;
        else if (IsAddressAttribute(strAttr) && WebAddressOrEmpty(strValue).IsEmpty())
            bKeep = false;
        if (bKeep)
            out += strGap + strTag.Mid(nameStart, i - nameStart);
    }
    return out + L">";
}

} // namespace

CString EscapePageText(const CString& strText)
{
    return Escape(strText, false);
}

CString EscapePageAttribute(const CString& strText)
{
    return Escape(strText, true);
}

CString EscapeScriptString(const CString& strText)
{
    CString out;
    const int n = strText.GetLength();
    for (int i = 0; i < n; ++i) {
        const wchar_t ch = strText[i];
        switch (ch) {
        case L'\r':
        case L'\n': break;
        case L'\\': out += L"\\\\"; break;
        case L'"': out += L"\\\""; break;
        case 0x2028: out += L"\\u2028"; break;
        case 0x2029: out += L"\\u2029"; break;
        default: out += ch; break;
        }
    }
    return out;
}

CString WebAddressOrEmpty(const CString& strUrl)
{
    if (StartsWithNoCase(strUrl, L"http://") || StartsWithNoCase(strUrl, L"https://"))
        return strUrl;
    return CString();
}

CString CleanPageHtml(const CString& strHtml)
{
    const CString& s = strHtml;
    const int n = s.GetLength();
    CString out;
    int i = 0;
    while (i < n) {
        const wchar_t ch = s[i];
        if (ch != L'<') {
            out += ch;
            ++i;
            continue;
        }
        const wchar_t next = i + 1 < n ? s[i + 1] : 0;
        if (next == L'!' || next == L'?') {
            // Comments (conditional ones run script in some engines), declarations, processing
            // instructions: dropped.
            int end = -1;
            if (i + 3 < n && s[i + 2] == L'-' && s[i + 3] == L'-') {
                end = s.Find(L"-->", i + 4);
                if (end >= 0)
                    end += 2;
            } else {
                end = s.Find(L'>', i + 2);
            }
            i = end >= 0 ? end + 1 : n;
            continue;
        }
        const bool bEnd = next == L'/';
        const int nameStart = i + (bEnd ? 2 : 1);
        int j = nameStart;
        while (j < n && (iswalnum(s[j]) || s[j] == L':' || s[j] == L'-' || s[j] == L'_'))
            ++j;
        if (j == nameStart || !iswalpha(s[nameStart])) {
            // Not a tag: a plain "<".
            out += L"&lt;";
            ++i;
            continue;
        }
        const CString strName = s.Mid(nameStart, j - nameStart);
        const int end = FindTagEnd(s, i);
        if (end < 0) {
            // A tag the text never closes would swallow the page after it.
            out += L"&lt;";
            ++i;
            continue;
        }
        if (strName.CompareNoCase(L"script") == 0) {
            // The script's text stays, hidden and inert; its own tags are cleaned in turn.
            if (bEnd)
                out += L"</div" + s.Mid(j, end + 1 - j);
            else
                out += L"<div style=\"display: none;\" " + CleanStartTag(s.Mid(j, end - j), CString()).Mid(1);
            i = end + 1;
            continue;
        }
        if (strName.CompareNoCase(L"style") == 0) {
            if (!bEnd) {
                // The whole element goes, through its end tag in any case.
                CString lower(s);
                lower.MakeLower();
                const int close = lower.Find(L"</style", end + 1);
                const int closeEnd = close >= 0 ? s.Find(L'>', close) : -1;
                i = closeEnd >= 0 ? closeEnd + 1 : n;
            } else {
                i = end + 1;
            }
            continue;
        }
        if (IsDroppedElement(strName)) {
            i = end + 1;
            continue;
        }
        if (bEnd)
            out += s.Mid(i, end + 1 - i);
        else
            out += CleanStartTag(s.Mid(i + 1, end - i - 1), strName);
        i = end + 1;
    }
    return out;
}

CString FillPageTemplate(const CString& strTemplate, const PagePlaceholders& values)
{
    CString out;
    const int n = strTemplate.GetLength();
    LPCWSTR p = strTemplate;
    int i = 0;
    while (i < n) {
        const int next = strTemplate.Find(L'$', i);
        if (next < 0) {
            out += strTemplate.Mid(i);
            break;
        }
        out += strTemplate.Mid(i, next - i);
        i = next;
        bool bMatched = false;
        for (const auto& value : values) {
            const size_t len = wcslen(value.first);
            if (wcsncmp(p + i, value.first, len) == 0) {
                out += value.second;
                i += (int)len;
                bMatched = true;
                break;
            }
        }
        if (!bMatched) {
            out += L'$';
            ++i;
        }
    }
    return out;
}
