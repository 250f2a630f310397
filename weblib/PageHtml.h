#pragma once
// Outside text (feed descriptions, titles, addresses) on pages the portal builds itself. Those pages
// run script with the rights of the local machine, so outside text reaches them only through these:
// kept HTML is rebuilt from an allow-list, attribute values and script literals are escaped so that
// nothing can end them early, and addresses leave only for the web.

#include <windows.h>
#include <atlstr.h>

#include <utility>
#include <vector>

namespace tolmarch {

// Kept HTML made inert. Only known harmless elements (text structure, lists, tables, links,
// pictures, emphasis) and attributes survive, each attribute written anew as name="value" with
// every character that could end or re-open markup escaped, and no backtick in any value (some
// engines write such a value back out unquoted). End tags carry no attributes and close only what
// the text itself opened; what it leaves open is closed at its end, so it never closes or leaves
// open a block of the page around it. Elements whose content is raw text or script (and any
// namespaced element) go with their content; comments, declarations and processing instructions
// go. href and src stay only for http and https. Unknown elements lose their tags and keep their
// text. One pass over the text. At most 256 elements are open at once: deeper start tags go and
// their text stays. When memory runs out the whole text comes back as plain escaped text.
CString CleanPageHtml(const CString& strHtml);
// The same, adding to *pcchVisited the characters its passes read (a character read twice counts
// twice): the work of a clean, which grows with the text and never with its square.
CString CleanPageHtml(const CString& strHtml, ULONGLONG* pcchVisited);

// Text between tags: < and > become references, a bare & becomes &amp;, character references
// already in the text stay as they are.
CString EscapeHtmlText(const CString& strText);

// A double-quoted attribute value: & < > " ' and the backtick become character references.
CString EscapeHtmlAttribute(const CString& strText);

// The address as a browser would read it (character references decoded, whitespace and control
// characters around it and tabs and line ends inside it removed) when that is an http or https
// one without other control characters, else empty. A backtick in it is written %60.
CString WebAddressOf(const CString& strUrl);

// The inside of a double-quoted script string literal: backslash and double quote are escaped,
// < > & become \x3C \x3E \x26 (so the literal can spell neither an end tag nor a comment opener),
// line and paragraph separators are escaped, CR and LF dropped.
CString EscapeScriptString(const CString& strText);

// Fills a page template's placeholders in one pass over the template: values are inserted as they
// are and never searched again, so an outside text that spells a placeholder stays text. Where two
// placeholders could match at one place, the earlier in the list wins.
typedef std::vector<std::pair<LPCWSTR, CString>> PagePlaceholders;
CString FillPageTemplate(const CString& strTemplate, const PagePlaceholders& values);

} // namespace tolmarch
