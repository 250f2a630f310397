#pragma once

// Text from outside (page and feed titles, window names, page source, typed words) placed in an
// XML file the system keeps. XML 1.0 has no way to write some characters, not even as a
// reference: the C0 controls other than tab, line feed and carriage return, U+FFFE, U+FFFF and a
// surrogate without its partner. One of them in a kept file makes the whole file unreadable at the
// next start, so the writer drops them; every other character is kept as it was.

#include <windows.h>
#include <atlstr.h>

#include <string>

namespace tolmarch {

// The text without the characters XML 1.0 cannot hold; n code units from p (NUL is one of them).
inline std::wstring XmlWritableText(const wchar_t* p, size_t n)
{
    std::wstring out;
    if (p == NULL)
        return out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = p[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate stays only with the low one that follows it.
            if (i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                out += c;
                out += p[++i];
            }
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            continue;
        if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r')
            continue;
        if (c == 0xFFFE || c == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

// The same for a NUL-terminated text; NULL gives an empty text.
inline CString XmlWritableText(LPCWSTR psz)
{
    if (psz == NULL)
        return CString();
    const std::wstring text = XmlWritableText(psz, wcslen(psz));
    return CString(text.c_str(), (int)text.size());
}

} // namespace tolmarch
