// Feed text on the feed reader's generated pages. The pages run script in the local zone, so every
// value a feed supplies goes through one of these before it lands in a page: plain text, an
// attribute value, a script string literal, kept HTML or an address.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include <PageHtml.h>

#include <utility>
#include <vector>

// Text between tags: "<" and ">" become references, a bare "&" becomes "&amp;"; character
// references already in the text stay as they are.
CString EscapePageText(const CString& strText);
// A double-quoted attribute value: as text, a double quote becomes a reference and a backtick
// (written or referenced) goes.
CString EscapePageAttribute(const CString& strText);
// A double-quoted attribute value where every & < > " ' and backtick becomes a reference (for
// addresses, whose own & must stay as they are).
CString EscapeAddressAttribute(const CString& strText);
// The inside of a double-quoted script string literal: backslash and double quote escaped, < > &
// written as \x3C \x3E \x26 so that the literal spells no end tag or comment, line and paragraph
// separators escaped, CR and LF dropped.
CString EscapeScriptString(const CString& strText);
// Kept HTML made inert: rebuilt from an allow-list of harmless elements and attributes, each
// attribute written anew and escaped; script, raw-text and namespaced elements go with their
// content, comments and processing instructions go, addresses stay only for http and https.
CString CleanPageHtml(const CString& strHtml);
// The address as a browser reads it (references decoded, whitespace around it and tabs and line
// ends inside it removed) when it is an http or https one, else empty.
CString WebAddressOrEmpty(const CString& strUrl);

// Replaces the placeholders of a template in one pass over the template: values are inserted as
// they are and never searched again, so a feed text that spells a placeholder stays text. Where
// two placeholders could match at one place, the earlier in the list wins.
typedef tolmarch::PagePlaceholders PagePlaceholders;
CString FillPageTemplate(const CString& strTemplate, const PagePlaceholders& values);
