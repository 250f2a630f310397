#include "FeedDocument.h"

#include <wininet.h>
#include <shlwapi.h>

namespace {

// {2933BF90-7B36-11D2-B20E-00C04F983E60}
const CLSID kCLSID_DOMDocument = { 0x2933bf90, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };
// {2933BF95-7B36-11D2-B20E-00C04F983E60}
const IID kIID_IXMLDOMDocument2 = { 0x2933bf95, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

// Code units of the document's text, whatever its width and byte order; 0xFFFFFFFF past the end.
class CUnits
{
public:
    explicit CUnits(const std::string& bytes)
        : m_p(reinterpret_cast<const unsigned char*>(bytes.data()))
        , m_n(bytes.size())
        , m_width(1)
        , m_bigEndian(false)
        , m_start(0)
    {
        if (m_n >= 2 && m_p[0] == 0xFF && m_p[1] == 0xFE) {
            m_width = 2;
            m_start = 2;
        } else if (m_n >= 2 && m_p[0] == 0xFE && m_p[1] == 0xFF) {
            m_width = 2;
            m_bigEndian = true;
            m_start = 2;
        } else if (m_n >= 3 && m_p[0] == 0xEF && m_p[1] == 0xBB && m_p[2] == 0xBF) {
            m_start = 3;
        } else if (m_n >= 2 && m_p[0] != 0 && m_p[1] == 0) {
            m_width = 2;
        } else if (m_n >= 2 && m_p[0] == 0 && m_p[1] != 0) {
            m_width = 2;
            m_bigEndian = true;
        }
    }

    size_t Start() const { return m_start; }
    size_t Width() const { return m_width; }
    unsigned At(size_t pos) const
    {
        if (pos + m_width > m_n)
            return 0xFFFFFFFFu;
        if (m_width == 1)
            return m_p[pos];
        return m_bigEndian ? (m_p[pos] << 8 | m_p[pos + 1]) : (m_p[pos + 1] << 8 | m_p[pos]);
    }
    // Whether the ASCII text stands at the position.
    bool Matches(size_t pos, const char* text) const
    {
        for (; *text; ++text, pos += m_width) {
            if (At(pos) != (unsigned char)*text)
                return false;
        }
        return true;
    }
    // Position just after the next occurrence of the ASCII text, or npos.
    size_t After(size_t pos, const char* text) const
    {
        const size_t len = strlen(text) * m_width;
        for (; pos + len <= m_n; pos += m_width) {
            if (Matches(pos, text))
                return pos + len;
        }
        return std::string::npos;
    }

private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_width;
    bool m_bigEndian;
    size_t m_start;
};

bool IsXmlSpace(unsigned ch)
{
    return ch == 0x20 || ch == 0x09 || ch == 0x0D || ch == 0x0A;
}

HRESULT LoadStream(IXMLDOMDocument* pDoc, const std::string& bytes)
{
    CComPtr<IStream> spStream;
    spStream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), (UINT)bytes.size()));
    if (!spStream)
        return E_OUTOFMEMORY;
    CComVariant varSource(static_cast<IUnknown*>(spStream.p));
    VARIANT_BOOL bOk = VARIANT_FALSE;
    // A document that does not parse is no error of the call: the parser answers either way.
    const HRESULT hr = pDoc->load(varSource, &bOk);
    return (hr == S_OK && bOk == VARIANT_TRUE) ? S_OK : S_FALSE;
}

} // namespace

HRESULT CFeedDocument::Create(IXMLDOMDocument** ppDoc)
{
    if (ppDoc == NULL)
        return E_POINTER;
    *ppDoc = NULL;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = ::CoCreateInstance(kCLSID_DOMDocument, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                    reinterpret_cast<void**>(&spDoc));
    if (FAILED(hr))
        return hr;
    // Not every parser knows ProhibitDTD; the document type rule of LoadBytes covers the rest.
    CComPtr<IXMLDOMDocument2> spDoc2;
    if (SUCCEEDED(spDoc->QueryInterface(kIID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc2))))
        spDoc2->setProperty(CComBSTR(L"ProhibitDTD"), CComVariant(true));
    if (FAILED(hr = spDoc->put_resolveExternals(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_async(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_preserveWhiteSpace(VARIANT_TRUE)))
        return hr;
    *ppDoc = spDoc.Detach();
    return S_OK;
}

bool CFeedDocument::RemoveDoctype(std::string& bytes)
{
    const CUnits units(bytes);
    const size_t w = units.Width();
    size_t pos = units.Start();
    for (;;) {
        while (IsXmlSpace(units.At(pos)))
            pos += w;
        if (units.At(pos) != '<')
            return false;   // text or nothing before the root element
        if (units.Matches(pos, "<?")) {
            pos = units.After(pos + 2 * w, "?>");
        } else if (units.Matches(pos, "<!--")) {
            pos = units.After(pos + 4 * w, "-->");
        } else if (units.Matches(pos, "<!DOCTYPE")) {
            // Up to the closing ">", past quoted literals; "[" opens an internal subset.
            size_t end = pos + 9 * w;
            for (;;) {
                const unsigned ch = units.At(end);
                if (ch == 0xFFFFFFFFu || ch == '[')
                    return false;
                if (ch == '>')
                    break;
                if (ch == '"' || ch == '\'') {
                    end += w;
                    while (units.At(end) != ch) {
                        if (units.At(end) == 0xFFFFFFFFu)
                            return false;
                        end += w;
                    }
                }
                end += w;
            }
            bytes.erase(pos, end + w - pos);
            return true;
        } else if (units.Matches(pos, "<!")) {
            return false;   // no other declaration may stand before the root element
        } else {
            return true;    // the root element
        }
        if (pos == std::string::npos)
            return false;
    }
}

HRESULT CFeedDocument::LoadBytes(IXMLDOMDocument* pDoc, const std::string& bytes)
{
    if (pDoc == NULL)
        return E_POINTER;
    std::string clean(bytes);
    if (!RemoveDoctype(clean))
        return S_FALSE;
    return LoadStream(pDoc, clean);
}

HRESULT CFeedDocument::LoadFile(IXMLDOMDocument* pDoc, LPCWSTR pszPath)
{
    if (pDoc == NULL || pszPath == NULL)
        return E_POINTER;
    HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return S_FALSE;
    std::string bytes;
    char buf[65536];
    DWORD dwRead = 0;
    bool bOk = true;
    while ((bOk = ::ReadFile(hFile, buf, sizeof buf, &dwRead, NULL) != FALSE) && dwRead > 0)
        bytes.append(buf, dwRead);
    ::CloseHandle(hFile);
    if (!bOk)
        return S_FALSE;
    return LoadBytes(pDoc, bytes);
}

HRESULT CFeedDocument::LoadUrl(IXMLDOMDocument* pDoc, LPCWSTR pszUrl)
{
    if (pDoc == NULL || pszUrl == NULL)
        return E_POINTER;
    std::string bytes;
    if (!Download(pszUrl, bytes))
        return S_FALSE;
    return LoadBytes(pDoc, bytes);
}

bool CFeedDocument::Download(LPCWSTR pszUrl, std::string& bytes)
{
    bytes.clear();
    if (pszUrl == NULL || *pszUrl == 0)
        return false;
    HINTERNET hInternet = ::InternetOpenW(L"Mozilla/4.0", INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    if (hInternet == NULL)
        return false;
    bool bOk = false;
    HINTERNET hUrl = ::InternetOpenUrlW(hInternet, pszUrl, NULL, 0,
                                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                                            INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH,
                                        0);
    if (hUrl != NULL) {
        DWORD dwStatus = 0;
        DWORD dwSize = sizeof dwStatus;
        const bool bHttp = ::HttpQueryInfoW(hUrl, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatus,
                                            &dwSize, NULL) != FALSE;
        if (!bHttp || (dwStatus >= 200 && dwStatus < 300)) {
            // The buffer grows with the data that arrives; nothing is bought up front on the
            // server's word.
            char buf[65536];
            DWORD dwRead = 0;
            bOk = true;
            for (;;) {
                if (!::InternetReadFile(hUrl, buf, sizeof buf, &dwRead)) {
                    bOk = false;
                    break;
                }
                if (dwRead == 0)
                    break;
                bytes.append(buf, dwRead);
            }
        }
        ::InternetCloseHandle(hUrl);
    }
    ::InternetCloseHandle(hInternet);
    if (!bOk)
        bytes.clear();
    return bOk;
}
