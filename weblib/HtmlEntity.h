#pragma once

#include <windows.h>
#include <atlstr.h>

namespace tolmarch {

// Replaces HTML character references (&name;, &#nnn; and &#xhh;) in UTF-16
// text by the characters they stand for.
class CHtmlEntity
{
public:
    virtual ~CHtmlEntity() {}

    // Decodes pszText into strOutput; FALSE (and an empty output) for null.
    static BOOL Decode(LPCWSTR pszText, CString& strOutput);
    // Decodes the string in place.
    static BOOL Decode(CString& strText);

    // The character of the reference at pszRef ("&" up to ";", the ";"
    // searched within the first nLength characters, 0 meaning the whole
    // text), or 0 when it stands for none.
    static WCHAR Lookup(LPCWSTR pszRef, int nLength = 0);
};

} // namespace tolmarch
