// Static helpers for reading XML: trimmed texts of child elements and attributes, feed dates in
// their two published forms, and the date-time text of the feed reader's own files.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlbase.h>
#include <atlstr.h>
#include <atltime.h>

#include <vector>

class CXMLGetText
{
public:
    // Date modes by feed kind.
    enum {
        DateRss2 = 0,    // "pubDate" (RFC 822), else "dc:date" (W3C)
        DateRss1 = 1,    // "dc:date"
        DateAtom03 = 2,  // "modified", else "issued"
        DateAtom10 = 3,  // "updated", else "published"
    };

    virtual ~CXMLGetText();

    // Text of the first child element whose name as written (prefix included) is pszName, trimmed;
    // "" when there is none.
    static CString GetNodeText(IXMLDOMNode* pNode, LPCWSTR pszName);
    // Value of the attribute, trimmed; "" when absent.
    static CString GetAttributeText(IXMLDOMElement* pElement, LPCWSTR pszName);
    // The date of a channel, item or entry by the mode; the current time when there is none.
    static CTime GetItemDate(IXMLDOMNode* pNode, int nMode);
    // The same date, false when there is none (the caller then decides which "now" to use).
    static bool TryGetItemDate(IXMLDOMNode* pNode, int nMode, CTime& time);
    static CString RemoveHtmlTags(const CString& strText);
    static CString RemoveCrLf(const CString& strText);
    // Offset of an RFC 822 zone name; any unknown name is UTC.
    static void GetZoneOffset(LPCWSTR pszZone, int& nHours, int& nMinutes);
    // The feed reader's own "%Y-%m-%dT%H:%M:%S" text as local time; the current time when it is
    // empty or out of range.
    static CTime ParseTime(const CString& strText);
    static CTime GetNodeTime(IXMLDOMNode* pNode, LPCWSTR pszName);
    static CTime GetAttributeTime(IXMLDOMElement* pElement, LPCWSTR pszName);

    // A decimal number as the C library's wide-character conversion reads one: leading white
    // space and one sign, digits up to the first other character, 0 without digits, clamped to
    // the 32-bit range.
    static int ReadInt(const CString& strText);

    // The two feed date forms; false when the text denotes no date in range.
    static bool ParseRfc822Text(const CString& strText, __time64_t& tResult);
    static bool ParseW3CText(const CString& strText, __time64_t& tResult);

    // Child elements chosen by their written name (prefix included), in document order. Names
    // are compared as written, so "dc:date" matches whatever namespace the prefix stands for.
    static CComPtr<IXMLDOMNode> FindChild(IXMLDOMNode* pNode, LPCWSTR pszName);
    static bool GetChildren(IXMLDOMNode* pNode, LPCWSTR pszName, std::vector<CComPtr<IXMLDOMNode>>& children);
    // The element's tag name as written; "" when it cannot be read.
    static CString GetTagName(IXMLDOMNode* pNode);
};
