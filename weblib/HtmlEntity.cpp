/*
 * Turns character references in a text into single UTF-16 units. Decode copies the plain
 * stretches, hands each stretch from an ampersand to the next semicolon to Lookup, and copies that
 * stretch unchanged where Lookup answers 0. Lookup reads hexadecimal and decimal numbers itself
 * and searches kEntities for names; the search ends at a record whose value is 0.
 */
#include "HtmlEntity.h"

#include <wchar.h>

namespace tolmarch {

namespace {

struct EntityRecord
{
    // Room for eight characters and the terminator, which is why Lookup turns longer names away.
    WCHAR name[9];
    WORD value;
};

#include "HtmlEntityTable.inc"

inline int HexDigit(WCHAR ch)
{
    if (ch >= L'0' && ch <= L'9')
        return ch - L'0';
    if (ch >= L'a' && ch <= L'f')
        return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F')
        return ch - L'A' + 10;
    return -1;
}

} // namespace

WCHAR CHtmlEntity::Lookup(LPCWSTR pszRef, int nLength)
{
    if (pszRef == NULL || pszRef[0] != L'&')
        return 0;

    int semi = -1;
    for (int i = 1; pszRef[i] != L'\0' && (nLength <= 0 || i < nLength); ++i) {
        if (pszRef[i] == L';') {
            semi = i;
            break;
        }
    }
    if (semi < 0)
        return 0;

    // A semicolon at index 7 at most leaves room for five decimal digits, as in &#65535;.
    if (pszRef[1] == L'#' && semi <= 7) {
        if (pszRef[2] == L'x') {
            const int digits = semi - 3;
            if (digits >= 1 && digits <= 4) {
                DWORD value = 0;
                int shift = 0;
                // Digits are taken from the last to the first, each four bits higher: for &#x41;
                // the 1 gives 1, then the 4 gives 0x40, together 0x41.
                for (int i = semi - 1; i >= 3; --i, shift += 4) {
                    const int d = HexDigit(pszRef[i]);
                    if (d > 0)
                        value |= (DWORD)d << shift;
                }
                return (WCHAR)value;
            }
            if (digits == 0)
                return 0;
        } else {
            const int digits = semi - 2;
            if (digits >= 1 && digits <= 5) {
                WCHAR buf[6] = {};
                wmemcpy(buf, pszRef + 2, digits);
                const long value = wcstol(buf, NULL, 10);
                // A value above the 16-bit range names a character this text
                // cannot hold: the reference stays as it stands. A signed value
                // is cut to 16 bits like any other; one that comes to 0 stays too.
                if (value > 0xFFFF)
                    return 0;
                return (WCHAR)value;
            }
        }
    }

    const int nameLen = semi - 1;
    if (nameLen > 8)
        return 0;
    for (const EntityRecord* rec = kEntities; rec->value != 0; ++rec) {
        // The terminator check makes the match whole: without it, &am; would match a record named
        // amp.
        if (wcsncmp(rec->name, pszRef + 1, nameLen) == 0 && rec->name[nameLen] == L'\0')
            return rec->value;
    }
    return 0;
}

BOOL CHtmlEntity::Decode(LPCWSTR pszText, CString& strOutput)
{
    strOutput.Empty();
    if (pszText == NULL)
        return FALSE;

    const int len = (int)wcslen(pszText);
    strOutput.Preallocate(len);

    int pos = 0;
    while (pos < len) {
        const wchar_t* amp = wcschr(pszText + pos, L'&');
        const wchar_t* semi = amp ? wcschr(amp, L';') : NULL;
        if (semi == NULL) {
            strOutput.Append(pszText + pos, len - pos);
            break;
        }
        strOutput.Append(pszText + pos, (int)(amp - (pszText + pos)));
        const int refLen = (int)(semi - amp) + 1;
        const WCHAR ch = Lookup(amp, refLen);
        if (ch != 0)
            strOutput.AppendChar(ch);
        else
            strOutput.Append(amp, refLen);
        pos = (int)(semi - pszText) + 1;
    }
    strOutput.FreeExtra();
    return TRUE;
}

BOOL CHtmlEntity::Decode(CString& strText)
{
    if (strText.IsEmpty())
        return TRUE;
    CString decoded;
    // The text cannot be its own output, since the other Decode empties the output before it
    // reads.
    Decode(strText.GetString(), decoded);
    strText = decoded;
    return TRUE;
}

} // namespace tolmarch
