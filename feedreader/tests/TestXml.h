// Small helpers of the feed reader's tests: documents from text, and times as text.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlbase.h>
#include <atlstr.h>
#include <atltime.h>

#include <string>

#include <ostream>

namespace ATL {
// Failures show the text, not the address.
inline void PrintTo(const CString& text, std::ostream* os)
{
    *os << '"' << (const char*)CStringA(text) << '"';
}
} // namespace ATL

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

// Keeps a file open so that nobody else can write it (a file held by another program, or a
// read-only one on a system that enforces it); closes it when it goes.
class HeldFile
{
public:
    explicit HeldFile(const std::wstring& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool IsHeld() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    std::wstring m_path;
    HANDLE m_handle;
};

} // namespace feedtest
