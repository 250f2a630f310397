/*
 * Turns feed text into forms that can stand in a generated page, each function returning a new
 * string and leaving its argument alone. Page text and quoted attributes share one
 * character-by-character pass, Escape, which asks the two reference tests whether an ampersand
 * already begins a reference. The script, address, clean-up and template functions hand their work
 * straight to the tolmarch library.
 */
#include "PageText.h"

#include <PageHtml.h>

#include <wchar.h>
#include <wctype.h>

namespace {

// "&name;", "&#123;" or "&#x1F;" at the position.
bool IsCharacterReference(const CString& s, int i)
{
    // At least one digit or letter and a closing semicolon are required: "&;", "&#x;" and "&copy"
    // without its semicolon all fail, so Escape writes their ampersand as "&amp;".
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

// The character reference at the position stands for a backtick ("&#96;", "&#x60;", "&grave;").
bool IsBacktickReference(const CString& s, int i)
{
    const int n = s.GetLength();
    int j = i + 1;
    if (j < n && s[j] == L'#') {
        ++j;
        const bool bHex = j < n && (s[j] == L'x' || s[j] == L'X');
        if (bHex)
            ++j;
        unsigned long value = 0;
        for (; j < n && iswxdigit(s[j]) && s[j] != L';'; ++j) {
            if (!bHex && !(s[j] >= L'0' && s[j] <= L'9'))
                return false;
            const int d = s[j] <= L'9' ? s[j] - L'0' : (s[j] | 0x20) - L'a' + 10;
            // Growth stops at 0x10000, so a long run of digits can't overflow and wrap round to
            // 0x60. Leading zeros do no harm: "&#0096;" still gives 96, which is 0x60.
            if (value < 0x10000)
                value = value * (bHex ? 16 : 10) + (unsigned long)d;
        }
        return value == 0x60;
    }
    return _wcsnicmp(s.GetString() + i, L"&grave;", 7) == 0;
}

// With bAttribute set, a & b "c" becomes a &amp; b &quot;c&quot;; without it the quotes stay. An
// existing &lt; passes through unchanged, so it isn't escaped twice.
CString Escape(const CString& s, bool bAttribute)
{
    CString out;
    const int n = s.GetLength();
    for (int i = 0; i < n; ++i) {
        const wchar_t ch = s[i];
        // A backtick in an attribute goes, written or referenced: some engines write a value
        // holding one back out without quotes.
        if (bAttribute && ch == L'&' && IsCharacterReference(s, i) && IsBacktickReference(s, i)) {
            // Moves to the closing semicolon, which IsCharacterReference has already found; the
            // loop's own step then passes it.
            i = s.Find(L';', i);
            continue;
        }
        if (ch == L'<')
            out += L"&lt;";
        else if (ch == L'>')
            out += L"&gt;";
        else if (ch == L'&' && !IsCharacterReference(s, i))
            out += L"&amp;";
        else if (ch == L'"' && bAttribute)
            out += L"&quot;";
        else if (ch == L'`' && bAttribute)
            continue;
        else
            out += ch;
    }
    return out;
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
    return tolmarch::EscapeScriptString(strText);
}

CString EscapeAddressAttribute(const CString& strText)
{
    return tolmarch::EscapeHtmlAttribute(strText);
}

CString WebAddressOrEmpty(const CString& strUrl)
{
    return tolmarch::WebAddressOf(strUrl);
}

CString CleanPageHtml(const CString& strHtml)
{
    return tolmarch::CleanPageHtml(strHtml);
}

CString FillPageTemplate(const CString& strTemplate, const PagePlaceholders& values)
{
    return tolmarch::FillPageTemplate(strTemplate, values);
}
