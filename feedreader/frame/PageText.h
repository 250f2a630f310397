// Feed text on the feed reader's generated pages. The pages run script in the local zone, so every
// value a feed supplies goes through one of these before it lands in a page: plain text, an
// attribute value, a script string literal, kept HTML or an address.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include <utility>
#include <vector>

// Text between tags: "<" and ">" become references, a bare "&" becomes "&amp;"; character
// references already in the text stay as they are.
CString EscapePageText(const CString& strText);
// A double-quoted attribute value: as text, and a double quote becomes "&quot;".
CString EscapePageAttribute(const CString& strText);
// The inside of a double-quoted script string literal: backslash, double quote, and the line and
// paragraph separators (which end a literal) are escaped; CR and LF are dropped.
CString EscapeScriptString(const CString& strText);
// Kept HTML made inert: script elements (any case) become hidden div elements, event-handler
// attributes, style elements, suspicious style attributes, comments and the embedding elements
// (iframe, frame, object, embed, applet, meta, link, base) are dropped, and address attributes
// stay only for http and https. Ordinary markup comes out byte for byte.
CString CleanPageHtml(const CString& strHtml);
// The address when it is an http or https one, else empty.
CString WebAddressOrEmpty(const CString& strUrl);

// Replaces the placeholders of a template in one pass over the template: values are inserted as
// they are and never searched again, so a feed text that spells a placeholder stays text. Where
// two placeholders could match at one place, the earlier in the list wins.
typedef std::vector<std::pair<LPCWSTR, CString>> PagePlaceholders;
CString FillPageTemplate(const CString& strTemplate, const PagePlaceholders& values);
