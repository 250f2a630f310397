// Small helpers of the feed reader's tests: documents from text, and times as text.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlbase.h>
#include <atlstr.h>
#include <atltime.h>

#include <string>

namespace feedtest {

// A document parsed from text by the same kind of document object the engine uses; NULL when
// the text is not well-formed.
CComPtr<IXMLDOMDocument> ParseXml(const std::wstring& xml);
CComPtr<IXMLDOMElement> RootOf(const std::wstring& xml);

// UTC text "YYYY-MM-DD hh:mm:ss" of a time value, for readable failures.
std::string Utc(__time64_t t);
inline std::string Utc(CTime t) { return Utc(t.GetTime()); }
// Seconds since 1970 of a UTC date and time.
__time64_t UtcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Whether a time lies within a few seconds of now, as the failure result of every date reading is.
bool IsAboutNow(CTime t, __time64_t before, __time64_t after);

std::string Narrow(const CString& text);

} // namespace feedtest
