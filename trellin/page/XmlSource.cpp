#include "XmlSource.h"

#include <InetLoader.h>
#include <atlbase.h>
#include <shlwapi.h>
#include <string.h>
#include <new>
#include <vector>

namespace tolmarch {
namespace trellin {

namespace {

// {2933BF90-7B36-11D2-B20E-00C04F983E60}
const CLSID kCLSID_DOMDocument = {0x2933bf90, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// {2933BF95-7B36-11D2-B20E-00C04F983E60}
const IID kIID_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Code units of the text whatever its width and byte order; 0xFFFFFFFF past the end.
class CUnits
{
public:
    explicit CUnits(const std::string& bytes)
        : m_p(reinterpret_cast<const unsigned char*>(bytes.data())), m_n(bytes.size()), m_width(1), m_big(false),
          m_start(0), m_unreadable(false)
    {
        // Four-byte text (with or without its mark) and seven-bit text with its mark are not read
        // here: taken for narrower text, markup could pass unseen.
        if (m_n >= 4 && ((m_p[0] == 0xFF && m_p[1] == 0xFE && m_p[2] == 0 && m_p[3] == 0) ||
                         (m_p[0] == 0 && m_p[1] == 0 && m_p[2] == 0xFE && m_p[3] == 0xFF) ||
                         (m_p[0] != 0 && m_p[1] == 0 && m_p[2] == 0 && m_p[3] == 0) ||
                         (m_p[0] == 0 && m_p[1] == 0 && m_p[2] == 0 && m_p[3] != 0) ||
                         (m_p[0] == 0 && m_p[1] == 0 && m_p[2] != 0 && m_p[3] == 0) ||
                         (m_p[0] == 0 && m_p[1] != 0 && m_p[2] == 0 && m_p[3] == 0)))
            m_unreadable = true;
        else if (m_n >= 3 && m_p[0] == '+' && m_p[1] == '/' && m_p[2] == 'v')
            m_unreadable = true;
        else if (m_n >= 2 && m_p[0] == 0xFF && m_p[1] == 0xFE)
            m_width = 2, m_start = 2;
        else if (m_n >= 2 && m_p[0] == 0xFE && m_p[1] == 0xFF)
            m_width = 2, m_big = true, m_start = 2;
        else if (m_n >= 3 && m_p[0] == 0xEF && m_p[1] == 0xBB && m_p[2] == 0xBF)
            m_start = 3;
        else if (m_n >= 2 && m_p[0] != 0 && m_p[1] == 0)
            m_width = 2;
        else if (m_n >= 2 && m_p[0] == 0 && m_p[1] != 0)
            m_width = 2, m_big = true;
    }
    bool IsUnreadable() const { return m_unreadable; }
    size_t Start() const { return m_start; }
    size_t Width() const { return m_width; }
    size_t Size() const { return m_n; }
    unsigned At(size_t pos) const
    {
        if (pos + m_width > m_n)
            return 0xFFFFFFFFu;
        if (m_width == 1)
            return m_p[pos];
        return m_big ? (m_p[pos] << 8 | m_p[pos + 1]) : (m_p[pos + 1] << 8 | m_p[pos]);
    }
    bool Matches(size_t pos, const char* text) const
    {
        for (; *text; ++text, pos += m_width)
            if (At(pos) != (unsigned char)*text)
                return false;
        return true;
    }
    size_t After(size_t pos, const char* text) const
    {
        const size_t len = strlen(text) * m_width;
        for (; pos + len <= m_n; pos += m_width)
            if (Matches(pos, text))
                return pos + len;
        return std::string::npos;
    }

private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_width;
    bool m_big;
    size_t m_start;
    bool m_unreadable;
};

bool IsXmlSpace(unsigned ch)
{
    return ch == 0x20 || ch == 0x09 || ch == 0x0D || ch == 0x0A;
}

// The encoding that the XML declaration at pos names, in lower case ASCII; empty when none.
std::string DeclaredEncoding(const CUnits& units, size_t pos)
{
    if (!units.Matches(pos, "<?xml"))
        return std::string();
    const size_t w = units.Width();
    const size_t end = units.After(pos, "?>");
    const size_t limit = end == std::string::npos ? units.Size() : end;
    const size_t at = units.After(pos, "encoding");
    if (at == std::string::npos || at > limit)
        return std::string();
    size_t p = at;
    while (IsXmlSpace(units.At(p)))
        p += w;
    if (units.At(p) != '=')
        return std::string();
    p += w;
    while (IsXmlSpace(units.At(p)))
        p += w;
    const unsigned quote = units.At(p);
    if (quote != '"' && quote != '\'')
        return std::string();
    std::string name;
    for (p += w; p < limit && name.size() < 64; p += w) {
        unsigned ch = units.At(p);
        if (ch == quote || ch == 0xFFFFFFFFu)
            break;
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        name += ch < 0x80 ? (char)ch : '?';
    }
    return name;
}

// Whether elements nest deeper than the bound anywhere in the text. One pass over the markup:
// comments, sections of character data, processing instructions and declarations are stepped
// over, quoted attribute values too; not every parser keeps a bound of its own.
bool IsNestedDeeper(const CUnits& units, long nMax)
{
    const size_t w = units.Width();
    long nDepth = 0;
    size_t pos = units.Start();
    for (;;)
    {
        unsigned ch = units.At(pos);
        if (ch == 0xFFFFFFFFu)
            return false;
        if (ch != '<')
        {
            pos += w;
            continue;
        }
        if (units.Matches(pos, "<!--"))
            pos = units.After(pos + 4 * w, "-->");
        else if (units.Matches(pos, "<![CDATA["))
            pos = units.After(pos + 9 * w, "]]>");
        else if (units.Matches(pos, "<?"))
            pos = units.After(pos + 2 * w, "?>");
        else if (units.Matches(pos, "<!"))
            pos = units.After(pos + 2 * w, ">");
        else if (units.Matches(pos, "</"))
        {
            --nDepth;
            pos = units.After(pos + 2 * w, ">");
        }
        else
        {
            // A start tag: up to its ">" past quoted values; "/>" closes it at once.
            unsigned last = 0;
            for (pos += w;; pos += w)
            {
                ch = units.At(pos);
                if (ch == 0xFFFFFFFFu)
                    return false;
                if (ch == '"' || ch == '\'')
                {
                    const unsigned quote = ch;
                    for (pos += w; units.At(pos) != quote; pos += w)
                        if (units.At(pos) == 0xFFFFFFFFu)
                            return false;
                    last = quote;
                    continue;
                }
                if (ch == '>')
                    break;
                last = ch;
            }
            pos += w;
            if (last != '/' && ++nDepth > nMax)
                return true;
        }
        if (pos == std::string::npos)
            return false;
    }
}

// The encodings this check reads as the parser does: those in which every character of the markup
// is the ASCII byte (the one-byte sets and the multi-byte ones whose trailing bytes never fall on
// markup), and UTF-16. Any other declared name is refused: under it markup could hide from the
// check and still reach the parser.
bool IsReadableEncoding(const std::string& name)
{
    static const char* const kNames[] = {
        "utf-8", "utf8", "us-ascii", "ascii", "iso-8859-1", "iso-8859-2", "iso-8859-3", "iso-8859-4",
        "iso-8859-5", "iso-8859-6", "iso-8859-7", "iso-8859-8", "iso-8859-9", "iso-8859-10", "iso-8859-13",
        "iso-8859-14", "iso-8859-15", "iso-8859-16", "iso8859-1", "iso_8859-1", "latin1", "l1", "windows-1250",
        "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "windows-874", "cp1250", "cp1251", "cp1252", "cp1253", "cp1254",
        "cp1255", "cp1256", "cp1257", "cp1258", "koi8-r", "koi8-u", "tis-620", "shift_jis", "shift-jis",
        "sjis", "x-sjis", "windows-31j", "cp932", "euc-jp", "x-euc-jp", "euc-kr", "ks_c_5601-1987", "cp949",
        "gb2312", "gbk", "cp936", "gb18030", "big5", "cp950", "utf-16", "utf-16le", "utf-16be", "unicode",
        "ucs-2", "iso-10646-ucs-2",
    };
    if (name.empty())
        return true;   // no declared name: the marks and the bytes decide, as above
    for (const char* known : kNames)
        if (name == known)
            return true;
    return false;
}

// The double-byte sets among those read: their second bytes may be any ASCII byte from 0x40 up,
// '[' and ']' among them, so the check reads a copy in which those are masked. The EUC sets need
// none (both their bytes are above ASCII), nor do the one-byte ones.
enum DoubleByteKind
{
    NotDoubleByte,
    ShiftJis,         // leads 0x81-0x9F and 0xE0-0xFC; single katakana 0xA1-0xDF
    LeadsFrom81,      // every byte from 0x81 leads; four-byte sets also take digits second
};

DoubleByteKind DoubleByteKindOf(const std::string& name)
{
    static const char* const kShiftJis[] = {"shift_jis", "shift-jis", "sjis", "x-sjis", "windows-31j", "cp932"};
    static const char* const kLeads[] = {"euc-kr", "ks_c_5601-1987", "cp949", "gb2312", "gbk", "cp936",
                                         "gb18030", "big5", "cp950"};
    for (const char* known : kShiftJis)
        if (name == known)
            return ShiftJis;
    for (const char* known : kLeads)
        if (name == known)
            return LeadsFrom81;
    return NotDoubleByte;
}

// Masks the second byte of every double-byte character with a letter, so that a second byte that
// is '[', ']' or any other ASCII character is not read as markup. False when a lead byte is
// followed by a byte that is no second byte of the set: the parser's reading of that is not ours.
bool MaskSecondBytes(std::string& bytes, size_t start, DoubleByteKind kind)
{
    for (size_t i = start; i < bytes.size(); ++i)
    {
        const unsigned char ch = (unsigned char)bytes[i];
        const bool bLead = kind == ShiftJis ? ((ch >= 0x81 && ch <= 0x9F) || (ch >= 0xE0 && ch <= 0xFC))
                                            : (ch >= 0x81 && ch <= 0xFE);
        if (!bLead)
            continue;
        if (i + 1 >= bytes.size())
            return false;
        const unsigned char next = (unsigned char)bytes[i + 1];
        const bool bDigit = kind == LeadsFrom81 && next >= 0x30 && next <= 0x39;
        if (next < 0x40 && !bDigit)
            return false;
        bytes[++i] = 'x';
    }
    return true;
}

// The bytes as the markup checks read them: for a double-byte set a copy with its second bytes
// masked (in masked), else the bytes themselves; null when a double-byte text is malformed.
const std::string* CheckedView(const std::string& bytes, std::string& masked)
{
    const CUnits units(bytes);
    if (units.Width() != 1)
        return &bytes;
    const DoubleByteKind kind = DoubleByteKindOf(DeclaredEncoding(units, units.Start()));
    if (kind == NotDoubleByte)
        return &bytes;
    masked = bytes;
    return MaskSecondBytes(masked, units.Start(), kind) ? &masked : NULL;
}

HRESULT ParseBytes(IXMLDOMDocument* pDoc, const std::string& bytes)
{
    // The parser takes the bytes as one array: fed from a stream, it gathers them piece by piece
    // at a cost that grows with the square of the size, seconds for a document near the largest
    // one read.
    SAFEARRAY* psa = ::SafeArrayCreateVector(VT_UI1, 0, (ULONG)bytes.size());
    if (!psa)
        return E_OUTOFMEMORY;
    void* pData = NULL;
    if (FAILED(::SafeArrayAccessData(psa, &pData)))
    {
        ::SafeArrayDestroy(psa);
        return E_OUTOFMEMORY;
    }
    if (!bytes.empty())
        ::memcpy(pData, bytes.data(), bytes.size());
    ::SafeArrayUnaccessData(psa);
    VARIANT source;
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = psa;
    VARIANT_BOOL bOk = VARIANT_FALSE;
    const HRESULT hr = pDoc->load(source, &bOk);
    ::SafeArrayDestroy(psa);
    // A parser that ran out of memory said nothing of the bytes, whether its call or its parse
    // error says so.
    if (hr == E_OUTOFMEMORY)
        return E_OUTOFMEMORY;
    if (hr == S_OK && bOk == VARIANT_TRUE)
        return S_OK;
    CComPtr<IXMLDOMParseError> spError;
    long code = 0;
    if (SUCCEEDED(pDoc->get_parseError(&spError)) && spError && spError->get_errorCode(&code) == S_OK &&
        code == E_OUTOFMEMORY)
        return E_OUTOFMEMORY;
    return S_FALSE;
}

// A text that never parses, so that a refused document carries a parse error like any other.
HRESULT LoadRefused(IXMLDOMDocument* pDoc)
{
    ParseBytes(pDoc, std::string("<refused"));
    return S_FALSE;
}

} // namespace

HRESULT CXmlSource::CreateDocument(IXMLDOMDocument** ppDoc)
{
    if (!ppDoc)
        return E_POINTER;
    *ppDoc = NULL;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = ::CoCreateInstance(kCLSID_DOMDocument, NULL, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                    IID_IXMLDOMDocument, reinterpret_cast<void**>(&spDoc));
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMDocument2> spDoc2;
    if (SUCCEEDED(spDoc->QueryInterface(kIID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc2))))
    {
        VARIANT v;
        v.vt = VT_BOOL;
        v.boolVal = VARIANT_TRUE;
        BSTR name = ::SysAllocString(L"ProhibitDTD");
        spDoc2->setProperty(name, v);   // not every parser knows it; CheckDoctype covers the rest
        ::SysFreeString(name);
        // Nesting without end would take the parser's stack and every walk over the tree.
        VARIANT depth;
        depth.vt = VT_I4;
        depth.lVal = MaxElementDepth;
        name = ::SysAllocString(L"MaxElementDepth");
        spDoc2->setProperty(name, depth);
        ::SysFreeString(name);
    }
    if (FAILED(hr = spDoc->put_resolveExternals(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_validateOnParse(VARIANT_FALSE)) || FAILED(hr = spDoc->put_async(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_preserveWhiteSpace(VARIANT_FALSE)))
        return hr;
    *ppDoc = spDoc.Detach();
    return S_OK;
}

bool CXmlSource::CheckDoctype(std::string& bytes, DoctypeRule rule)
{
    const CUnits declared(bytes);
    if (declared.IsUnreadable())
        return false;
    const size_t w = declared.Width();
    size_t pos = declared.Start();
    // The text must start as ASCII-based text or UTF-16 does (after its mark): blanks, then
    // markup. Text that does not, EBCDIC among it, declares nothing this check could read.
    {
        size_t first = pos;
        while (IsXmlSpace(declared.At(first)))
            first += w;
        const unsigned ch = declared.At(first);
        if (ch != '<' && ch != 0xFFFFFFFFu)
            return false;
    }
    if (!IsReadableEncoding(DeclaredEncoding(declared, pos)))
        return false;
    // In a double-byte set the check reads a copy with the second bytes masked; what it removes
    // it removes from the bytes themselves, at the same places.
    std::string masked;
    const std::string* pView = CheckedView(bytes, masked);
    if (!pView)
        return false;
    const CUnits units(*pView);
    for (;;)
    {
        while (IsXmlSpace(units.At(pos)))
            pos += w;
        if (units.At(pos) != '<')
            return true;   // no markup before the text: the parser says what is wrong
        if (units.Matches(pos, "<?"))
            pos = units.After(pos + 2 * w, "?>");
        else if (units.Matches(pos, "<!--"))
            pos = units.After(pos + 4 * w, "-->");
        else if (units.Matches(pos, "<!DOCTYPE"))
        {
            if (rule != AllowExternalDtd)
                return false;
            size_t end = pos + 9 * w;
            for (;;)
            {
                const unsigned ch = units.At(end);
                if (ch == 0xFFFFFFFFu || ch == '[')
                    return false;   // an internal subset may declare entities
                if (ch == '>')
                    break;
                if (ch == '"' || ch == '\'')
                {
                    end += w;
                    while (units.At(end) != ch)
                    {
                        if (units.At(end) == 0xFFFFFFFFu)
                            return false;
                        end += w;
                    }
                }
                end += w;
            }
            bytes.erase(pos, end + w - pos);
            return true;
        }
        else if (units.Matches(pos, "<!"))
            return false;
        else
            return true;
        if (pos == std::string::npos)
            return true;
    }
}

HRESULT CXmlSource::LoadBytes(IXMLDOMDocument* pDoc, const std::string& bytes, DoctypeRule rule)
{
    if (!pDoc)
        return E_POINTER;
    try
    {
        std::string clean(bytes);
        if (!CheckDoctype(clean, rule))
            return LoadRefused(pDoc);
        std::string masked;
        const std::string* pView = CheckedView(clean, masked);
        if (!pView || IsNestedDeeper(CUnits(*pView), MaxElementDepth))
            return LoadRefused(pDoc);
        return ParseBytes(pDoc, clean);
    }
    catch (const std::bad_alloc&)
    {
        // No room to look at the bytes: that says nothing of them.
        return E_OUTOFMEMORY;
    }
}

HRESULT CXmlSource::LoadFile(IXMLDOMDocument* pDoc, LPCWSTR pszPath, DoctypeRule rule)
{
    if (!pDoc || !pszPath)
        return E_POINTER;
    HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return LoadRefused(pDoc);
    std::string bytes;
    BOOL bOk = TRUE;
    try
    {
        std::vector<char> buffer(65536);
        DWORD cbRead = 0;
        while ((bOk = ::ReadFile(hFile, buffer.data(), (DWORD)buffer.size(), &cbRead, NULL)) && cbRead > 0)
            bytes.append(buffer.data(), cbRead);
    }
    catch (const std::bad_alloc&)
    {
        ::CloseHandle(hFile);
        return E_OUTOFMEMORY;
    }
    ::CloseHandle(hFile);
    if (!bOk)
        return LoadRefused(pDoc);
    return LoadBytes(pDoc, bytes, rule);
}

HRESULT CXmlSource::LoadAddress(IXMLDOMDocument* pDoc, LPCWSTR pszURL, volatile BOOL* pbRunning, DoctypeRule rule)
{
    if (!pDoc || !pszURL)
        return E_POINTER;
    CInetLoader loader(0);
    // Loaded on a worker: no dialog, and no document larger than any list or feed can be.
    loader.SetFlags(loader.GetFlags() | INTERNET_FLAG_NO_UI);
    loader.SetMaxDataSize(MaxDocumentBytes);
    const DWORD dwStatus = loader.LoadSync(pszURL, pbRunning);
    if (pbRunning && !*pbRunning)
        return E_ABORT;
    if (dwStatus < 200 || dwStatus > 299 || !loader.GetData())
        return LoadRefused(pDoc);
    try
    {
        const std::string bytes(reinterpret_cast<const char*>(loader.GetData()), loader.GetDataSize());
        return LoadBytes(pDoc, bytes, rule);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

bool CXmlSource::IsWebAddress(LPCWSTR pszURL)
{
    if (!pszURL)
        return false;
    // Leading blanks are dropped by the address parser; they do not hide another scheme here.
    while (*pszURL == L' ' || *pszURL == L'\t' || *pszURL == L'\r' || *pszURL == L'\n')
        ++pszURL;
    const wchar_t* pszRest = NULL;
    if (_wcsnicmp(pszURL, L"http://", 7) == 0)
        pszRest = pszURL + 7;
    else if (_wcsnicmp(pszURL, L"https://", 8) == 0)
        pszRest = pszURL + 8;
    return pszRest && *pszRest && *pszRest != L'/' && *pszRest != L'\\';
}

bool CXmlSource::IsParsed(IXMLDOMDocument* pDoc)
{
    if (!pDoc)
        return false;
    CComPtr<IXMLDOMParseError> spError;
    if (FAILED(pDoc->get_parseError(&spError)) || !spError)
        return false;
    long code = 0;
    spError->get_errorCode(&code);
    return code == 0;
}

} // namespace trellin
} // namespace tolmarch
