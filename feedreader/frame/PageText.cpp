#include "PageText.h"

#include <PageHtml.h>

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
        else if (ch == L'`' && bAttribute)
            out += L"&#96;";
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
