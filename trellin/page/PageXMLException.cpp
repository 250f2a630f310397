/*
 * Fills the record from plain values or from the parser's own error object; either way a null
 * string leaves its field as it was.
 */
#include "PageXMLException.h"

namespace tolmarch {
namespace trellin {

CPageXMLException::CPageXMLException(long errorCode, long filepos, long line, long linepos, LPCWSTR pszReason,
                                     LPCWSTR pszSrcText, LPCWSTR pszURL)
    : m_errorCode(errorCode), m_filepos(filepos), m_line(line), m_linepos(linepos)
{
    if (pszReason)
        m_reason = pszReason;
    if (pszSrcText)
        m_srcText = pszSrcText;
    if (pszURL)
        m_url = pszURL;
}

BOOL CPageXMLException::SetParseError(IXMLDOMParseError* pError)
{
    // The fields stay untouched here, so what an earlier error left can still be read.
    if (!pError)
        return FALSE;
    pError->get_errorCode(&m_errorCode);
    pError->get_filepos(&m_filepos);
    pError->get_line(&m_line);
    pError->get_linepos(&m_linepos);
    // A string the parser leaves null keeps what the field held.
    BSTR text = nullptr;
    if (SUCCEEDED(pError->get_reason(&text)) && text)
        m_reason = text;
    SysFreeString(text);
    // Cleared after the free: a getter that fails may not write to the variable, and the next
    // SysFreeString would then free the same string again.
    text = nullptr;
    if (SUCCEEDED(pError->get_srcText(&text)) && text)
        m_srcText = text;
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(pError->get_url(&text)) && text)
        m_url = text;
    SysFreeString(text);
    return TRUE;
}

} // namespace trellin
} // namespace tolmarch
