#pragma once

// Date text helpers for XML files and feeds: W3C-DTF (2004-01-02T03:04:05+09:00)
// and RFC 822 (Fri, 02 Jan 2004 03:04:05 +0900) to and from a 64-bit count of
// seconds since 1970-01-01 00:00:00 UTC, plus three 8-bit text helpers.

#include <windows.h>
#include <msxml2.h>
#include <time.h>
#include <atlstr.h>

namespace tolmarch {

// No time; the result of every failed parse.
const __time64_t kNoTime = -1;

// Zone argument of FormatW3CDTF that selects the local time zone.
const long kLocalZone = 86400;

// With bWithZone TRUE a numeric zone in the text ("+09:00", and "Z") is
// honoured; otherwise the fields are read as local time. Either way the
// instant read must lie between 1970 and the end of 3000 (UTC), else kNoTime.
__time64_t ParseW3CDTF(LPCWSTR pszText, BOOL bWithZone);
__time64_t ParseW3CDTF(LPCSTR pszText, BOOL bWithZone);

// Reads RFC 822 text of 29 characters or more, W3C-DTF text of 19 to 28.
__time64_t ParseRFC822Date(LPCWSTR pszText, BOOL bWithZone);
__time64_t ParseRFC822Date(LPCSTR pszText, BOOL bWithZone);

// Writes the time as "YYYY-MM-DDThh:mm:ss+hh:mm" (25 characters and the
// terminator). lZone is seconds west of UTC, kLocalZone for the local zone,
// which writes the local clock with the offset in force then. For another
// zone, bConvert TRUE writes that zone's clock, so the text names the given
// instant; bConvert FALSE writes the local clock followed by that zone's
// offset. FALSE when the buffer is null or smaller than 26 characters, or the
// time is outside 1970 to the end of 3000.
BOOL FormatW3CDTF(__time64_t t, LPWSTR pszBuffer, int cchBuffer, long lZone, BOOL bConvert);
BOOL FormatW3CDTF(__time64_t t, LPSTR pszBuffer, int cchBuffer, long lZone, BOOL bConvert);

// The element's text as a date, or with a short text the attributes "year",
// "month", "day", "hour", "minute", "second" (and with bWithZone "tzsec",
// seconds east of UTC). kNoTime on any failure.
__time64_t GetXmlW3CDTFDate(IXMLDOMElement* pElement, BOOL bWithZone);
__time64_t GetXmlRFC822Date(IXMLDOMElement* pElement, BOOL bWithZone);
__time64_t GetXmlRFC822DateNode(IXMLDOMNode* pNode);

// A new element (the caller releases it) whose text is the FormatW3CDTF text
// of the time; NULL when the element cannot be made or the time written.
IXMLDOMElement* CreateW3CDTFElement(IXMLDOMDocument* pDoc, LPCSTR pszName, __time32_t t,
                                    long lZone, BOOL bConvert);
IXMLDOMElement* CreateW3CDTFElement(IXMLDOMDocument* pDoc, LPCSTR pszName, __time64_t t,
                                    long lZone, BOOL bConvert);

// UTF-16 text in the thread's ANSI code page.
CStringA WideToMultiByteString(LPCWSTR pszText);
// A carriage return before every line feed that has none.
CStringA LFToCRLF(const CStringA& strText);
// Carriage returns that precede a line feed removed.
CStringA CRLFToLF(const CStringA& strText);

} // namespace tolmarch

using tolmarch::ParseW3CDTF;
using tolmarch::ParseRFC822Date;
using tolmarch::FormatW3CDTF;
using tolmarch::GetXmlW3CDTFDate;
using tolmarch::GetXmlRFC822Date;
using tolmarch::GetXmlRFC822DateNode;
using tolmarch::CreateW3CDTFElement;
using tolmarch::WideToMultiByteString;
using tolmarch::LFToCRLF;
using tolmarch::CRLFToLF;
