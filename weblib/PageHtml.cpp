#include "PageHtml.h"

#include "HtmlEntity.h"

#include <wchar.h>

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolmarch {

namespace {

inline bool IsAsciiLetter(wchar_t ch)
{
    return (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z');
}

inline wchar_t AsciiLower(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') ? (wchar_t)(ch + (L'a' - L'A')) : ch;
}

// The whitespace that separates the parts of a tag.
inline bool IsTagSpace(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == L'\n' || ch == L'\r' || ch == L'\f';
}

inline bool IsControl(wchar_t ch)
{
    return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
}

// The first ch from i on, else n; adds the characters the search read to visited.
size_t Find(const wchar_t* s, size_t i, size_t n, wchar_t ch, ULONGLONG& visited)
{
    const wchar_t* p = i < n ? wmemchr(s + i, ch, n - i) : NULL;
    const size_t at = p == NULL ? n : (size_t)(p - s);
    visited += (at < n ? at + 1 : n) - i;
    return at;
}

bool InList(const std::wstring& name, const wchar_t* const* names)
{
    for (; *names != NULL; ++names)
        if (name == *names)
            return true;
    return false;
}

// Elements kept (without attributes other than the allowed ones): text structure, lists, tables,
// links, pictures and emphasis. Nothing here loads, embeds or runs anything of its own.
bool IsAllowedElement(const std::wstring& name)
{
    static const wchar_t* const names[] = {
        L"a", L"abbr", L"acronym", L"address", L"b", L"big", L"blockquote", L"br", L"caption", L"center",
        L"cite", L"code", L"col", L"colgroup", L"dd", L"del", L"dfn", L"div", L"dl", L"dt", L"em",
        L"figcaption", L"figure", L"font", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"hr", L"i", L"img",
        L"ins", L"kbd", L"li", L"nobr", L"ol", L"p", L"pre", L"q", L"s", L"samp", L"small", L"span",
        L"strike", L"strong", L"sub", L"sup", L"table", L"tbody", L"td", L"tfoot", L"th", L"thead", L"tr",
        L"tt", L"u", L"ul", L"var", L"wbr", NULL
    };
    return InList(name, names);
}

// Elements that never hold content: no end tag is written or expected for them.
bool IsVoidElement(const std::wstring& name)
{
    static const wchar_t* const names[] = { L"br", L"col", L"hr", L"img", L"wbr", NULL };
    return InList(name, names);
}

// Elements whose content is not text to show (raw text, script, data islands, embedded documents):
// dropped together with everything up to their end tag.
bool IsDroppedWithContent(const std::wstring& name)
{
    static const wchar_t* const names[] = {
        L"script", L"style", L"xml", L"textarea", L"title", L"xmp", L"plaintext", L"noscript", L"comment",
        L"listing", L"noembed", L"noframes", L"iframe", L"template", L"svg", L"math", L"object", L"applet",
        NULL
    };
    return name.find(L':') != std::wstring::npos || InList(name, names);
}

// Attributes kept on any allowed element: presentation and descriptions only. No event handlers,
// no style, no names or ids the page's own script could find, no data binding.
bool IsAllowedAttribute(const std::wstring& name)
{
    static const wchar_t* const names[] = {
        L"href", L"src", L"alt", L"title", L"width", L"height", L"align", L"valign", L"colspan", L"rowspan",
        L"border", L"cellpadding", L"cellspacing", L"summary", L"color", L"face", L"size", L"dir", L"lang",
        L"class", L"start", L"type", L"hspace", L"vspace", L"nowrap", L"clear", L"span", L"abbr", L"headers",
        L"scope", L"datetime", L"bgcolor", NULL
    };
    return InList(name, names);
}

bool IsAddressAttribute(const std::wstring& name)
{
    return name == L"href" || name == L"src";
}

// A numeric character reference's value as a UTF-16 unit; U+FFFD for what one unit cannot hold or
// what stands for no character.
wchar_t NumericCharacter(unsigned long value)
{
    if (value == 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    return (wchar_t)value;
}

void AppendEscaped(std::wstring& out, const wchar_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const wchar_t ch = p[i];
        switch (ch) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&#39;"; break;
        case L'`': out += L"&#96;"; break;
        default: out += ch; break;
        }
    }
}

// Character references decoded as a browser reads them in an attribute: numeric ones with or
// without the closing semicolon, named ones with it.
std::wstring DecodeReferences(const wchar_t* p, size_t n)
{
    std::wstring out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        if (p[i] != L'&') {
            out += p[i++];
            continue;
        }
        if (i + 1 < n && p[i + 1] == L'#') {
            size_t j = i + 2;
            const bool bHex = j < n && (p[j] == L'x' || p[j] == L'X');
            if (bHex)
                ++j;
            const size_t start = j;
            unsigned long value = 0;
            for (; j < n; ++j) {
                int d = -1;
                if (p[j] >= L'0' && p[j] <= L'9')
                    d = p[j] - L'0';
                else if (bHex && p[j] >= L'a' && p[j] <= L'f')
                    d = p[j] - L'a' + 10;
                else if (bHex && p[j] >= L'A' && p[j] <= L'F')
                    d = p[j] - L'A' + 10;
                if (d < 0)
                    break;
                if (value <= 0x10FFFF)
                    value = value * (bHex ? 16 : 10) + (unsigned long)d;
            }
            if (j > start) {
                out += NumericCharacter(value);
                i = j < n && p[j] == L';' ? j + 1 : j;
                continue;
            }
        } else {
            // Named references are at most a few letters long: look no further than that.
            size_t j = i + 1;
            while (j < n && j - i <= 10 && (IsAsciiLetter(p[j]) || (p[j] >= L'0' && p[j] <= L'9')))
                ++j;
            if (j < n && p[j] == L';' && j > i + 1) {
                const WCHAR ch = CHtmlEntity::Lookup(p + i, (int)(j - i + 1));
                if (ch != 0) {
                    out += ch;
                    i = j + 1;
                    continue;
                }
            }
        }
        out += p[i++];
    }
    return out;
}

// Characters a browser drops around an address.
inline bool IsAddressPadding(wchar_t ch)
{
    return ch <= 0x20 || IsControl(ch) || ch == 0x00A0 || ch == 0x3000 || ch == 0xFEFF;
}

std::wstring WebAddress(const wchar_t* p, size_t n)
{
    const std::wstring decoded = DecodeReferences(p, n);
    size_t first = 0, last = decoded.size();
    while (first < last && IsAddressPadding(decoded[first]))
        ++first;
    while (last > first && IsAddressPadding(decoded[last - 1]))
        --last;
    // Tabs and line ends inside are dropped as a browser drops them; any other control character
    // makes it no address to hand on.
    std::wstring url;
    url.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
        const wchar_t ch = decoded[i];
        if (ch == L'\t' || ch == L'\r' || ch == L'\n')
            continue;
        if (IsControl(ch))
            return std::wstring();
        // Some engines write an attribute holding a backtick back out without quotes; the
        // escaped form is the same address.
        if (ch == L'`')
            url += L"%60";
        else
            url += ch;
    }
    static const wchar_t* const schemes[] = { L"http://", L"https://" };
    for (const wchar_t* scheme : schemes) {
        const size_t len = wcslen(scheme);
        if (url.size() > len && _wcsnicmp(url.c_str(), scheme, len) == 0)
            return url;
    }
    return std::wstring();
}

// Text between tags: character references already in the text stay; a bare & and the angle
// brackets become references.
void AppendText(std::wstring& out, const wchar_t* p, size_t n, ULONGLONG& visited)
{
    visited += n;
    for (size_t i = 0; i < n; ++i) {
        // Ordinary characters go over in runs.
        size_t run = i;
        while (run < n && p[run] != L'<' && p[run] != L'>' && p[run] != L'&' && p[run] != 0)
            ++run;
        if (run > i) {
            out.append(p + i, run - i);
            i = run;
            if (i >= n)
                break;
        }
        const wchar_t ch = p[i];
        if (ch == L'<') {
            out += L"&lt;";
        } else if (ch == L'>') {
            out += L"&gt;";
        } else if (ch == L'&') {
            size_t j = i + 1;
            if (j < n && p[j] == L'#') {
                ++j;
                if (j < n && (p[j] == L'x' || p[j] == L'X'))
                    ++j;
            }
            const size_t start = j;
            while (j < n && j - i <= 12 && (IsAsciiLetter(p[j]) || (p[j] >= L'0' && p[j] <= L'9')))
                ++j;
            if (j > start && j < n && p[j] == L';')
                out += L'&';
            else
                out += L"&amp;";
        } else if (ch != 0) {
            out += ch;
        }
    }
}

struct Attribute
{
    std::wstring name;
    size_t valueStart;
    size_t valueLength;
};

// One tag read from just after its name: its attributes and where it ends. Every character is read
// once. False when the text ends before the tag does.
bool ReadTag(const wchar_t* s, size_t n, size_t& i, std::vector<Attribute>* pAttributes, bool& bSelfClosing)
{
    bSelfClosing = false;
    for (;;) {
        while (i < n && (IsTagSpace(s[i]) || s[i] == L'/')) {
            bSelfClosing = s[i] == L'/';
            ++i;
        }
        if (i >= n)
            return false;
        if (s[i] == L'>') {
            ++i;
            return true;
        }
        bSelfClosing = false;
        Attribute attribute = { std::wstring(), 0, 0 };
        // A name runs to whitespace, "/", ">" or "="; an "=" in first place belongs to it.
        size_t j = i;
        if (s[j] == L'=')
            ++j;
        while (j < n && !IsTagSpace(s[j]) && s[j] != L'/' && s[j] != L'>' && s[j] != L'=')
            ++j;
        if (pAttributes != NULL)
            for (size_t k = i; k < j; ++k)
                attribute.name += AsciiLower(s[k]);
        i = j;
        while (i < n && IsTagSpace(s[i]))
            ++i;
        if (i < n && s[i] == L'=') {
            ++i;
            while (i < n && IsTagSpace(s[i]))
                ++i;
            if (i >= n)
                return false;
            if (s[i] == L'"' || s[i] == L'\'') {
                const wchar_t quote = s[i++];
                const size_t start = i;
                while (i < n && s[i] != quote)
                    ++i;
                if (i >= n)
                    return false;
                attribute.valueStart = start;
                attribute.valueLength = i - start;
                ++i;
            } else {
                const size_t start = i;
                while (i < n && !IsTagSpace(s[i]) && s[i] != L'>')
                    ++i;
                attribute.valueStart = start;
                attribute.valueLength = i - start;
            }
        }
        if (pAttributes != NULL)
            pAttributes->push_back(attribute);
    }
}

// Position just after the end tag of the named element, searched from i without regard to case;
// n when the text ends first.
size_t SkipPastEndTag(const wchar_t* s, size_t n, size_t i, const std::wstring& name, ULONGLONG& visited)
{
    const size_t len = name.size();
    while (i < n) {
        const size_t j = Find(s, i, n, L'<', visited);
        if (j >= n)
            return n;
        if (j + 1 + len < n && s[j + 1] == L'/') {
            size_t k = 0;
            while (k < len && AsciiLower(s[j + 2 + k]) == name[k])
                ++k;
            visited += k;
            const size_t after = j + 2 + len;
            if (k == len && (after >= n || IsTagSpace(s[after]) || s[after] == L'/' || s[after] == L'>')) {
                const size_t gt = Find(s, after, n, L'>', visited);
                return gt >= n ? n : gt + 1;
            }
        }
        i = j + 1;
    }
    return n;
}

// Whether opening the element ends the open one, as list items, definitions, paragraphs and table
// cells and rows end their like: closed in so many words, they never nest by mistake.
bool EndsOpenElement(const std::wstring& open, const std::wstring& name)
{
    if (name == L"li" || name == L"p")
        return open == name;
    if (name == L"dt" || name == L"dd")
        return open == L"dt" || open == L"dd";
    if (name == L"td" || name == L"th")
        return open == L"td" || open == L"th";
    if (name == L"tr")
        return open == L"td" || open == L"th" || open == L"tr";
    return false;
}

void AppendEndTag(std::wstring& out, const std::wstring& name)
{
    out += L"</";
    out += name;
    out += L'>';
}

// How deep a feed's markup may nest: deeper start tags are dropped, their text kept.
const size_t kMaxOpenElements = 256;

CString CleanPageHtmlText(const CString& strHtml, ULONGLONG& visited);

CString EscapeText(const CString& strText, ULONGLONG& visited)
{
    std::wstring out;
    out.reserve((size_t)strText.GetLength());
    AppendText(out, strText.GetString(), (size_t)strText.GetLength(), visited);
    return CString(out.c_str(), (int)out.size());
}

} // namespace

CString CleanPageHtml(const CString& strHtml)
{
    return CleanPageHtml(strHtml, NULL);
}

CString CleanPageHtml(const CString& strHtml, ULONGLONG* pcchVisited)
{
    ULONGLONG visited = 0;
    CString strOut;
    try {
        strOut = CleanPageHtmlText(strHtml, visited);
    } catch (const std::bad_alloc&) {
        // Out of memory for the rebuilt markup: the text is shown as text, which keeps it harmless.
        try {
            strOut = EscapeText(strHtml, visited);
        } catch (const std::bad_alloc&) {
            strOut.Empty();
        }
    }
    if (pcchVisited != NULL)
        *pcchVisited += visited;
    return strOut;
}

namespace {

CString CleanPageHtmlText(const CString& strHtml, ULONGLONG& visited)
{
    const wchar_t* s = strHtml.GetString();
    const size_t n = (size_t)strHtml.GetLength();
    std::wstring out;
    out.reserve(n + n / 8 + 16);
    std::vector<Attribute> attributes;
    // The elements opened and not yet closed, innermost last, and how many of each name are open.
    std::vector<std::wstring> openElements;
    std::unordered_map<std::wstring, size_t> openCounts;
    size_t i = 0;
    while (i < n) {
        const size_t textEnd = Find(s, i, n, L'<', visited);
        AppendText(out, s + i, textEnd - i, visited);
        i = textEnd;
        if (i >= n)
            break;

        const wchar_t next = i + 1 < n ? s[i + 1] : 0;
        if (next == L'!' || next == L'?' || (next == L'/' && !(i + 2 < n && IsAsciiLetter(s[i + 2])))) {
            // Comments (conditional ones included), declarations, processing instructions and
            // malformed end tags: dropped. One that never closes takes the rest of the text.
            if (next == L'!' && i + 3 < n && s[i + 2] == L'-' && s[i + 3] == L'-') {
                size_t j = i + 4;
                size_t end = n;
                while (j < n) {
                    j = Find(s, j, n, L'-', visited);
                    if (j >= n)
                        break;
                    if (j + 2 < n && s[j + 1] == L'-' && s[j + 2] == L'>') {
                        end = j + 3;
                        break;
                    }
                    ++j;
                }
                i = end;
            } else {
                const size_t gt = Find(s, i, n, L'>', visited);
                i = gt >= n ? n : gt + 1;
            }
            continue;
        }
        const bool bEnd = next == L'/';
        const size_t nameStart = i + (bEnd ? 2 : 1);
        if (nameStart >= n || !IsAsciiLetter(s[nameStart])) {
            // Not a tag: a plain "<".
            out += L"&lt;";
            ++i;
            continue;
        }
        size_t j = nameStart;
        std::wstring name;
        while (j < n && !IsTagSpace(s[j]) && s[j] != L'/' && s[j] != L'>') {
            name += AsciiLower(s[j]);
            ++j;
        }
        visited += j - nameStart;
        attributes.clear();
        bool bSelfClosing = false;
        size_t tagEnd = j;
        const bool bTag = ReadTag(s, n, tagEnd, bEnd ? NULL : &attributes, bSelfClosing);
        visited += tagEnd - j;
        if (!bTag) {
            // A tag the text never closes: the rest is shown as text, never searched again.
            AppendText(out, s + i, n - i, visited);
            break;
        }
        i = tagEnd;
        if (IsDroppedWithContent(name)) {
            // Everything up to the element's end tag goes too. A namespaced element that closes
            // itself has no content to skip.
            if (!bEnd && !(bSelfClosing && name.find(L':') != std::wstring::npos))
                i = name == L"plaintext" ? n : SkipPastEndTag(s, n, i, name, visited);
            continue;
        }
        if (!IsAllowedElement(name))
            continue;
        if (bEnd) {
            // Only an element this text opened is closed, with everything opened inside it: an
            // end tag of its own would close the page's blocks around the text.
            auto open = openCounts.find(name);
            if (open == openCounts.end() || open->second == 0)
                continue;
            for (;;) {
                const std::wstring top = openElements.back();
                openElements.pop_back();
                --openCounts[top];
                AppendEndTag(out, top);
                if (top == name)
                    break;
            }
            continue;
        }
        while (!openElements.empty() && EndsOpenElement(openElements.back(), name)) {
            --openCounts[openElements.back()];
            AppendEndTag(out, openElements.back());
            openElements.pop_back();
        }
        if (!IsVoidElement(name)) {
            if (openElements.size() >= kMaxOpenElements)
                continue;
            openElements.push_back(name);
            ++openCounts[name];
        }
        out += L'<';
        out += name;
        for (const Attribute& a : attributes) {
            if (!IsAllowedAttribute(a.name))
                continue;
            visited += a.valueLength;
            std::wstring value;
            if (IsAddressAttribute(a.name)) {
                value = WebAddress(s + a.valueStart, a.valueLength);
                if (value.empty())
                    continue;
            } else {
                // A backtick goes: some engines write a value holding one back out without quotes.
                const std::wstring decoded = DecodeReferences(s + a.valueStart, a.valueLength);
                for (wchar_t ch : decoded)
                    if (ch != L'`')
                        value += IsControl(ch) ? L' ' : ch;
            }
            out += L' ';
            out += a.name;
            out += L"=\"";
            AppendEscaped(out, value.c_str(), value.size());
            out += L'"';
        }
        out += L'>';
    }
    // What the text left open is closed here, so that the page around it keeps its own shape.
    while (!openElements.empty()) {
        AppendEndTag(out, openElements.back());
        openElements.pop_back();
    }
    return CString(out.c_str(), (int)out.size());
}

} // namespace

CString EscapeHtmlAttribute(const CString& strText)
{
    std::wstring out;
    out.reserve((size_t)strText.GetLength());
    AppendEscaped(out, strText.GetString(), (size_t)strText.GetLength());
    return CString(out.c_str(), (int)out.size());
}

CString EscapeHtmlText(const CString& strText)
{
    ULONGLONG visited = 0;
    return EscapeText(strText, visited);
}

CString FillPageTemplate(const CString& strTemplate, const PagePlaceholders& values)
{
    const wchar_t* p = strTemplate.GetString();
    const size_t n = (size_t)strTemplate.GetLength();
    std::wstring out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const wchar_t* dollar = wmemchr(p + i, L'$', n - i);
        const size_t next = dollar == NULL ? n : (size_t)(dollar - p);
        out.append(p + i, next - i);
        i = next;
        if (i >= n)
            break;
        bool bMatched = false;
        for (const auto& value : values) {
            const size_t len = wcslen(value.first);
            if (len <= n - i && wcsncmp(p + i, value.first, len) == 0) {
                out.append(value.second.GetString(), (size_t)value.second.GetLength());
                i += len;
                bMatched = true;
                break;
            }
        }
        if (!bMatched) {
            out += L'$';
            ++i;
        }
    }
    return CString(out.c_str(), (int)out.size());
}

CString WebAddressOf(const CString& strUrl)
{
    const std::wstring url = WebAddress(strUrl.GetString(), (size_t)strUrl.GetLength());
    return CString(url.c_str(), (int)url.size());
}

CString EscapeScriptString(const CString& strText)
{
    const wchar_t* p = strText.GetString();
    const int n = strText.GetLength();
    std::wstring out;
    out.reserve((size_t)n + (size_t)n / 8);
    for (int i = 0; i < n; ++i) {
        const wchar_t ch = p[i];
        switch (ch) {
        case L'\r':
        case L'\n': break;
        case L'\\': out += L"\\\\"; break;
        case L'"': out += L"\\\""; break;
        case L'<': out += L"\\x3C"; break;
        case L'>': out += L"\\x3E"; break;
        case L'&': out += L"\\x26"; break;
        case 0x2028: out += L"\\u2028"; break;
        case 0x2029: out += L"\\u2029"; break;
        default: out += ch; break;
        }
    }
    return CString(out.c_str(), (int)out.size());
}

} // namespace tolmarch
