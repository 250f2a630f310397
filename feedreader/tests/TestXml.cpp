/*
 * Turns literal text into XML documents, converts between UTC dates and time values, and blocks
 * writing to a file for as long as an object lives. ParseXml answers NULL both for bad text and
 * when the parser can't be created, for example without COM initialised on the thread.
 */
#include "TestXml.h"

#include <stdio.h>

namespace feedtest {

CComPtr<IXMLDOMDocument> ParseXml(const std::wstring& xml)
{
    CComPtr<IXMLDOMDocument> doc;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid)) ||
        FAILED(CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, (void**)&doc)))
        return NULL;
    // Loading synchronously means the tree is complete when loadXML returns.
    doc->put_async(VARIANT_FALSE);
    doc->put_preserveWhiteSpace(VARIANT_TRUE);
    doc->put_resolveExternals(VARIANT_FALSE);
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (doc->loadXML(CComBSTR(xml.c_str()), &ok) != S_OK || ok != VARIANT_TRUE)
        return NULL;
    return doc;
}

CComPtr<IXMLDOMElement> RootOf(const std::wstring& xml)
{
    CComPtr<IXMLDOMDocument> doc = ParseXml(xml);
    CComPtr<IXMLDOMElement> root;
    if (doc)
        doc->get_documentElement(&root);
    return root;
}

std::string Utc(__time64_t t)
{
    struct tm* p = _gmtime64(&t);
    // Negative values have no calendar form here, so -1 prints as "<-1>".
    if (p == NULL)
        return "<" + std::to_string((long long)t) + ">";
    char buf[40];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p->tm_year + 1900, p->tm_mon + 1, p->tm_mday,
             p->tm_hour, p->tm_min, p->tm_sec);
    return buf;
}

__time64_t UtcTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Days past the month's end carry over: 31 June becomes 1 July.
    return _mkgmtime64(&t);
}

bool IsAboutNow(CTime t, __time64_t before, __time64_t after)
{
    return t.GetTime() >= before - 2 && t.GetTime() <= after + 2;
}

std::string Narrow(const CString& text)
{
    return (const char*)CStringA(text);
}

HeldFile::HeldFile(const std::wstring& path)
    : m_path(path)
{
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    // Sharing only reads makes the open fail if someone already has the file open for writing;
    // IsHeld then answers false.
    m_handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

HeldFile::~HeldFile()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    // Cleared last, since a read-only file could not be deleted or rewritten afterwards.
    SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace feedtest
