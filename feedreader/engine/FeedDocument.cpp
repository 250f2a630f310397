#include "FeedDocument.h"

#include <wininet.h>
#include <shlwapi.h>

#include <new>
#include <utility>
#include <vector>

#include "ByteRangeStream.h"
#include "InetLoader.h"
#include "InetLoaderDoneEvent.h"
#include "KeptFile.h"

namespace {

// {2933BF90-7B36-11D2-B20E-00C04F983E60}
const CLSID kCLSID_DOMDocument = { 0x2933bf90, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };
// {2933BF95-7B36-11D2-B20E-00C04F983E60}
const IID kIID_IXMLDOMDocument2 = { 0x2933bf95, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

// Code units of the document's text, whatever its width and byte order; 0xFFFFFFFF past the end.
class CUnits
{
public:
    CUnits(const unsigned char* p, size_t n)
        : m_p(p)
        , m_n(n)
        , m_width(1)
        , m_bigEndian(false)
        , m_start(0)
        , m_wide32(false)
    {
        // Four-byte text (with or without its mark) is not read here: taken for two-byte or
        // one-byte text, its prolog would be misjudged.
        if (m_n >= 4 && ((m_p[0] == 0xFF && m_p[1] == 0xFE && m_p[2] == 0 && m_p[3] == 0) ||
                         (m_p[0] == 0 && m_p[1] == 0 && m_p[2] == 0xFE && m_p[3] == 0xFF) ||
                         (m_p[0] != 0 && m_p[1] == 0 && m_p[2] == 0 && m_p[3] == 0) ||
                         (m_p[0] == 0 && m_p[1] == 0 && m_p[2] == 0 && m_p[3] != 0) ||
                         (m_p[0] == 0 && m_p[1] == 0 && m_p[2] != 0 && m_p[3] == 0) ||
                         (m_p[0] == 0 && m_p[1] != 0 && m_p[2] == 0 && m_p[3] == 0))) {
            m_wide32 = true;
        } else if (m_n >= 2 && m_p[0] == 0xFF && m_p[1] == 0xFE) {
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

    bool IsWide32() const { return m_wide32; }
    bool IsBigEndian() const { return m_bigEndian; }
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
    bool m_wide32;
};

bool IsXmlSpace(unsigned ch)
{
    return ch == 0x20 || ch == 0x09 || ch == 0x0D || ch == 0x0A;
}

// Where the document type declaration of the bytes stands: true with [*pStart, *pEnd) (empty when
// there is none), false when the prolog is refused.
bool FindDoctype(const unsigned char* p, size_t n, size_t* pStart, size_t* pEnd)
{
    *pStart = *pEnd = 0;
    const CUnits units(p, n);
    if (units.IsWide32())
        return false;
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
            *pStart = pos;
            *pEnd = end + w;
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

// Whether the parser gave up for want of memory rather than because of the bytes.
bool RanOutOfMemory(IXMLDOMDocument* pDoc, HRESULT hrLoad)
{
    if (hrLoad == E_OUTOFMEMORY)
        return true;
    CComPtr<IXMLDOMParseError> spError;
    long nCode = 0;
    return pDoc->get_parseError(&spError) == S_OK && spError && spError->get_errorCode(&nCode) == S_OK &&
           nCode == E_OUTOFMEMORY;
}

HRESULT LoadStream(IXMLDOMDocument* pDoc, const BYTE* pData, size_t cbData, CFeedDocument::Nesting nesting)
{
    if (cbData > 0xFFFFFFFFu)
        return S_FALSE;
    // A file this program wrote is read however deep it nests: its readers skip what lies past
    // the bound, and a list one level deeper than an import allowed is no damage.
    if (nesting == CFeedDocument::AnyNesting) {
        CComPtr<IXMLDOMDocument2> spDoc2;
        if (SUCCEEDED(pDoc->QueryInterface(kIID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc2))))
            spDoc2->setProperty(CComBSTR(L"MaxElementDepth"), CComVariant(0L));
    }
    CComPtr<IStream> spStream;
    spStream.Attach(CByteRangeStream::Create(pData, (ULONG)cbData));
    if (!spStream)
        return E_OUTOFMEMORY;
    CComVariant varSource(static_cast<IUnknown*>(spStream.p));
    VARIANT_BOOL bOk = VARIANT_FALSE;
    // A document that does not parse is no error of the call: the parser answers either way.
    // Only a parser that ran out of memory says nothing about the bytes.
    const HRESULT hr = pDoc->load(varSource, &bOk);
    if (hr != S_OK || bOk != VARIANT_TRUE)
        return RanOutOfMemory(pDoc, hr) ? E_OUTOFMEMORY : S_FALSE;
    if (nesting == CFeedDocument::AnyNesting)
        return S_OK;
    // The parser may not know the depth setting: the parsed tree is looked at as well.
    CComPtr<IXMLDOMElement> spRoot;
    if (pDoc->get_documentElement(&spRoot) == S_OK && spRoot &&
        CFeedDocument::IsNestedTooDeep(spRoot, CFeedDocument::MaxElementDepth))
        return S_FALSE;
    return S_OK;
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
    {
        spDoc2->setProperty(CComBSTR(L"ProhibitDTD"), CComVariant(true));
        spDoc2->setProperty(CComBSTR(L"MaxElementDepth"), CComVariant((long)MaxElementDepth));
    }
    if (FAILED(hr = spDoc->put_resolveExternals(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_async(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_preserveWhiteSpace(VARIANT_TRUE)))
        return hr;
    *ppDoc = spDoc.Detach();
    return S_OK;
}

bool CFeedDocument::IsNestedTooDeep(IXMLDOMNode* pRoot, int nLimit)
{
    if (pRoot == NULL)
        return false;
    std::vector<std::pair<CComPtr<IXMLDOMNode>, int>> stack;
    stack.push_back(std::make_pair(CComPtr<IXMLDOMNode>(pRoot), 1));
    while (!stack.empty()) {
        CComPtr<IXMLDOMNode> spNode = stack.back().first;
        const int nDepth = stack.back().second;
        stack.pop_back();
        if (nDepth > nLimit)
            return true;
        CComPtr<IXMLDOMNode> spChild;
        spNode->get_firstChild(&spChild);
        while (spChild) {
            DOMNodeType type = NODE_INVALID;
            if (SUCCEEDED(spChild->get_nodeType(&type)) && type == NODE_ELEMENT)
                stack.push_back(std::make_pair(spChild, nDepth + 1));
            CComPtr<IXMLDOMNode> spNext;
            spChild->get_nextSibling(&spNext);
            spChild = spNext;
        }
    }
    return false;
}

bool CFeedDocument::BlankDoctype(BYTE* pData, size_t cbData)
{
    size_t start = 0, end = 0;
    if (pData == NULL || !FindDoctype(pData, cbData, &start, &end))
        return false;
    // White space in place of the declaration leaves the prolog well-formed and moves nothing.
    const CUnits units(pData, cbData);
    const size_t w = units.Width();
    for (size_t pos = start; pos + w <= end; pos += w) {
        if (w == 1) {
            pData[pos] = ' ';
        } else {
            pData[pos] = units.IsBigEndian() ? 0 : ' ';
            pData[pos + 1] = units.IsBigEndian() ? ' ' : 0;
        }
    }
    return true;
}

HRESULT CFeedDocument::LoadBytes(IXMLDOMDocument* pDoc, const std::string& bytes)
{
    if (pDoc == NULL)
        return E_POINTER;
    try {
        std::string clean(bytes);
        return LoadBuffer(pDoc, reinterpret_cast<BYTE*>(&clean[0]), clean.size());
    } catch (const std::bad_alloc&) {
        // No room for a copy says nothing about the bytes.
        return E_OUTOFMEMORY;
    }
}

HRESULT CFeedDocument::LoadBuffer(IXMLDOMDocument* pDoc, BYTE* pData, size_t cbData, Nesting nesting)
{
    if (pDoc == NULL)
        return E_POINTER;
    if (!BlankDoctype(pData, cbData))
        return S_FALSE;
    try {
        return LoadStream(pDoc, pData, cbData, nesting);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CFeedDocument::LoadFile(IXMLDOMDocument* pDoc, LPCWSTR pszPath, DWORD cbMax, Nesting nesting)
{
    if (pDoc == NULL || pszPath == NULL)
        return E_POINTER;
    HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    // A kept file that a save could not put in place is read from the last complete copy saved,
    // which takes the missing file's place (and the user is told with the other notices).
    if (hFile == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        tolmarch::RestoreKeptFile(pszPath, NULL))
        hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = ::GetLastError();
        return HRESULT_FROM_WIN32(dwError != 0 ? dwError : ERROR_OPEN_FAILED);
    }
    bool bOk = true;
    bool bOverCap = false;
    HRESULT hrRead = S_OK;
    std::string bytes;
    try {
        char buf[65536];
        DWORD dwRead = 0;
        while ((bOk = ::ReadFile(hFile, buf, sizeof buf, &dwRead, NULL) != FALSE) && dwRead > 0) {
            if (cbMax != 0 && dwRead > cbMax - bytes.size()) {
                bOverCap = true;
                break;
            }
            bytes.append(buf, dwRead);
        }
        if (!bOk)
            hrRead = HRESULT_FROM_WIN32(::GetLastError() != 0 ? ::GetLastError() : ERROR_READ_FAULT);
    } catch (const std::bad_alloc&) {
        hrRead = E_OUTOFMEMORY;
    }
    ::CloseHandle(hFile);
    if (bOverCap)
        return S_FALSE;
    if (FAILED(hrRead))
        return hrRead;
    if (bytes.empty())
        return S_FALSE;
    return LoadBuffer(pDoc, reinterpret_cast<BYTE*>(&bytes[0]), bytes.size(), nesting);
}

namespace {

// Fetches the address on the loader's thread while this thread keeps dispatching its messages, so
// that a window waiting here still paints and answers. True when the body came in full, with a
// 2xx status, within the time and the size bound; a WM_QUIT seen meanwhile ends the wait and is
// posted again for the loop that owns it.
bool Fetch(tolmarch::CInetLoader& loader, LPCWSTR pszUrl, DWORD dwTimeoutMs)
{
    if (pszUrl == NULL || *pszUrl == 0)
        return false;
    tolmarch::CInetLoaderDoneEvent done;
    if (done.Event() == NULL)
        return false;
    // Nobody is asked anything for a feed: a certificate the platform does not trust is a failure.
    loader.SetFlags(loader.GetFlags() | INTERNET_FLAG_NO_UI | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES |
                    INTERNET_FLAG_NO_AUTH);
    loader.SetMaxDataSize(CFeedDocument::MaxFeedBytes);
    if (!loader.LoadWithCallback(pszUrl, &done))
        return false;
    const DWORD dwStart = ::GetTickCount();
    bool bDone = false;
    bool bQuit = false;
    WPARAM quitCode = 0;
    for (;;) {
        const DWORD dwElapsed = ::GetTickCount() - dwStart;
        if (dwElapsed >= dwTimeoutMs)
            break;
        HANDLE h = done.Event();
        const DWORD r = ::MsgWaitForMultipleObjects(1, &h, FALSE, dwTimeoutMs - dwElapsed, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) {
            bDone = true;
            break;
        }
        if (r != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        while (!bQuit && ::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                bQuit = true;
                quitCode = msg.wParam;
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (bQuit)
            break;
    }
    // The loader's thread still tells `done` of the completion after signalling it: it must have
    // ended before `done` goes with this function.
    if (bDone && loader.GetThreadHandle() != NULL)
        ::WaitForSingleObject(loader.GetThreadHandle(), INFINITE);
    const bool bOk = bDone && loader.GetErrorCode() == 0 && loader.GetStatusCode() >= 200 &&
                     loader.GetStatusCode() < 300 && loader.GetData() != NULL;
    if (!bOk)
        loader.Stop();
    if (bQuit)
        ::PostQuitMessage((int)quitCode);
    return bOk;
}

} // namespace

HRESULT CFeedDocument::LoadUrl(IXMLDOMDocument* pDoc, LPCWSTR pszUrl, DWORD dwTimeoutMs)
{
    if (pDoc == NULL || pszUrl == NULL)
        return E_POINTER;
    tolmarch::CInetLoader loader(1);
    if (!Fetch(loader, pszUrl, dwTimeoutMs))
        return S_FALSE;
    // The parser reads the loader's own buffer.
    const HRESULT hr = LoadBuffer(pDoc, loader.GetData(), loader.GetDataSize());
    loader.Stop();
    return hr;
}
