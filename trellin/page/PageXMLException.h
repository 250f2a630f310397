/*
 * Keeps the number, position and texts of one parse failure as values of its own, so that they can
 * be read after the document is gone. SetParseError fills an existing record in place; the long
 * constructor makes a complete one, with the address asked for, to be thrown.
 */
#pragma once

#include <windows.h>
#include <atlstr.h>
#include <msxmlptr.h>

namespace tolmarch {
namespace trellin {

// Why a page document could not be parsed, as the XML parser said it; copied, not shared.
class CPageXMLException
{
public:
    CPageXMLException() : m_errorCode(0), m_filepos(0), m_line(0), m_linepos(0) {}
    CPageXMLException(long errorCode, long filepos, long line, long linepos, LPCWSTR pszReason, LPCWSTR pszSrcText,
                      LPCWSTR pszURL);
    // Throwing and catching by value rely on this; the CString members copy themselves.
    CPageXMLException(const CPageXMLException&) = default;
    CPageXMLException& operator=(const CPageXMLException&) = default;
    virtual ~CPageXMLException() {}

    BOOL SetParseError(IXMLDOMParseError* pError);
    long GetErrorCode() const { return m_errorCode; }
    long GetFilePos() const { return m_filepos; }
    long GetLine() const { return m_line; }
    long GetLinePos() const { return m_linepos; }
    CString GetReason() const { return m_reason; }
    CString GetSrcText() const { return m_srcText; }
    CString GetURL() const { return m_url; }

private:
    long m_errorCode;
    long m_filepos;
    long m_line;
    long m_linepos;
    CString m_reason;
    CString m_srcText;
    CString m_url;
};

} // namespace trellin
} // namespace tolmarch
