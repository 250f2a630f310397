#include "BrowserListFile.h"

#include <msxmlptr.h>
#include <shlwapi.h>

#include <limits.h>
#include <string.h>

#include <new>

#include "Blowfish.h"
#include "KeptFile.h"
#include "page/XmlSource.h"

const BYTE kBrowserListSignature[3] = { 0x50, 0x56, 0xA7 };
const wchar_t kBrowserListKeyValue[] = L"ListKey";

namespace {

const char kDefaultListKey[] = "Tolmarch.Corvana.Pivlet/List#Key";
const size_t kListKeyLength = 32;
static_assert(sizeof kDefaultListKey - 1 == kListKeyLength, "the list key has 32 characters");

bool IsListKeyText(const char* p, size_t n)
{
    if (n != kListKeyLength)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if ((unsigned char)p[i] < 0x20 || (unsigned char)p[i] > 0x7E)
            return false;
    }
    return true;
}

typedef DWORD (CBlowfish::*CipherCall)(const BYTE*, BYTE*, DWORD);

BOOL CipherBuffer(bool fEncode, const BYTE* pInput, DWORD cbInput, BYTE** ppOutput, DWORD* pcbOutput,
                  const BYTE* pKey, DWORD cbKey)
{
    if (ppOutput != NULL)
        *ppOutput = NULL;
    if (pcbOutput != NULL)
        *pcbOutput = 0;
    if (pInput == NULL || ppOutput == NULL || pcbOutput == NULL)
        return FALSE;
    // A missing or empty key never reaches the cipher: the default key stands in for it.
    if (pKey == NULL || cbKey == 0) {
        pKey = reinterpret_cast<const BYTE*>(kDefaultListKey);
        cbKey = (DWORD)kListKeyLength;
    }
    const DWORD cbOutput = CBlowfish::GetOutputLength(cbInput);
    if (cbOutput < cbInput)
        return FALSE;   // the length did not fit in 32 bits
    CBlowfish cipher;
    if (!cipher.Initialize(pKey, cbKey))
        return FALSE;
    // The cipher works on whole blocks in place in a zero-filled copy: nothing past the given
    // bytes is read, whatever length the input has.
    BYTE* pOutput = static_cast<BYTE*>(::calloc(cbOutput == 0 ? 1 : cbOutput, 1));
    if (pOutput == NULL)
        return FALSE;
    if (cbInput != 0)
        memcpy(pOutput, pInput, cbInput);
    if (fEncode)
        cipher.Encode(pOutput, pOutput, cbOutput);
    else
        cipher.Decode(pOutput, pOutput, cbOutput);
    *ppOutput = pOutput;
    *pcbOutput = cbOutput;
    return TRUE;
}

// Code units of a text of 1 or 2 bytes each, either order; 0 past the end.
struct Units
{
    const BYTE* p;
    size_t count;
    int width;
    bool bigEndian;

    unsigned At(size_t i) const
    {
        if (i >= count)
            return 0;
        if (width == 1)
            return p[i];
        const BYTE* u = p + 2 * i;
        return bigEndian ? (u[0] << 8) | u[1] : u[0] | (u[1] << 8);
    }
    bool Matches(size_t i, const char* s) const
    {
        for (; *s != 0; ++s, ++i) {
            if (At(i) != (unsigned char)*s)
                return false;
        }
        return true;
    }
    // Where the next s from i begins; npos when there is none.
    static const size_t npos = (size_t)-1;
    size_t Find(size_t i, const char* s) const
    {
        const size_t n = strlen(s);
        for (; i + n <= count; ++i) {
            if (Matches(i, s))
                return i;
        }
        return npos;
    }
    // TRUE when "encoding" comes before the end of the declaration "?>".
    bool NamesEncoding() const
    {
        const size_t end = Find(0, "?>");
        const size_t encoding = Find(0, "encoding");
        return end != npos && encoding != npos && encoding < end;
    }
};

// The declaration every list is written with.
const wchar_t kDeclarationData[] = L"version=\"1.0\" encoding=\"utf-8\"";

// TRUE when the document holds exactly what the copy SaveEncryptedXml saves would hold: the
// list's declaration, then the root element, and nothing else.
bool IsSavedAsItIs(IXMLDOMDocument* pDoc)
{
    CComPtr<IXMLDOMNode> spFirst, spSecond, spThird;
    if (pDoc->get_firstChild(&spFirst) != S_OK || !spFirst || spFirst->get_nextSibling(&spSecond) != S_OK ||
        !spSecond || spSecond->get_nextSibling(&spThird) == S_OK)
        return false;
    DOMNodeType first = NODE_INVALID, second = NODE_INVALID;
    CComBSTR target;
    CComVariant data;
    return SUCCEEDED(spFirst->get_nodeType(&first)) && first == NODE_PROCESSING_INSTRUCTION &&
           SUCCEEDED(spSecond->get_nodeType(&second)) && second == NODE_ELEMENT &&
           SUCCEEDED(spFirst->get_nodeName(&target)) && target.m_str != NULL && wcscmp(target, L"xml") == 0 &&
           SUCCEEDED(spFirst->get_nodeValue(&data)) && data.vt == VT_BSTR && data.bstrVal != NULL &&
           wcscmp(data.bstrVal, kDeclarationData) == 0;
}

// The length of the text up to its first zero code unit of the given width.
size_t TextLength(const BYTE* p, size_t cb, int width)
{
    size_t n = 0;
    if (width == 1) {
        while (n < cb && p[n] != 0)
            ++n;
        return n;
    }
    while (2 * n + 1 < cb && (p[2 * n] != 0 || p[2 * n + 1] != 0))
        ++n;
    return n;
}

// The deciphered text as the checked loader takes it: as it stands when it names its encoding,
// else as UTF-16 behind its mark (text of two-byte units, or eight-bit text in the system's code
// page). Throws std::bad_alloc when no memory can be had.
bool CheckedListText(const BYTE* p, size_t cb, std::string& text)
{
    static const char kMark[] = "\xFF\xFE";
    const size_t len16 = TextLength(p, cb, 2);
    const size_t len8 = TextLength(p, cb, 1);
    const Units u16 = { p, len16, 2, false };
    const Units u8 = { p, len8, 1, false };
    if (u16.NamesEncoding()) {
        text.assign(reinterpret_cast<const char*>(p), len16 * 2);
        return true;
    }
    if (u8.NamesEncoding()) {
        text.assign(reinterpret_cast<const char*>(p), len8);
        return true;
    }
    if (u16.Find(0, "<") != Units::npos) {
        text.assign(kMark, 2);
        text.append(reinterpret_cast<const char*>(p), len16 * 2);
        return true;
    }
    if (len8 == 0 || len8 > (size_t)INT_MAX)
        return false;
    const int cch = ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), (int)len8, NULL, 0);
    if (cch <= 0)
        return false;
    std::vector<WCHAR> wide((size_t)cch);
    if (::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), (int)len8, wide.data(), cch) != cch)
        return false;
    text.assign(kMark, 2);
    text.append(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(WCHAR));
    return true;
}

// S_OK when the text loaded as a document without a document type, S_FALSE when it does not
// load; a failure (no memory for its stream, no parser) says nothing of the text.
HRESULT LoadChecked(IXMLDOMDocument* pDoc, const std::string& text)
{
    const HRESULT hr =
        tolmarch::trellin::CXmlSource::LoadBytes(pDoc, text, tolmarch::trellin::CXmlSource::RefuseDoctype);
    if (FAILED(hr))
        return hr;
    return hr == S_OK && !HasDocumentType(pDoc) ? S_OK : S_FALSE;
}

} // namespace

const char* DefaultBrowserListKey()
{
    return kDefaultListKey;
}

CStringA ReadBrowserListKey(LPCWSTR pszRegistryKey)
{
    CStringA strKey(kDefaultListKey);
    if (pszRegistryKey == NULL || *pszRegistryKey == 0)
        return strKey;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, pszRegistryKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return strKey;
    WCHAR szValue[64] = L"";
    DWORD type = 0;
    DWORD cb = sizeof szValue - sizeof(WCHAR);
    if (::RegQueryValueExW(hKey, kBrowserListKeyValue, NULL, &type, (BYTE*)szValue, &cb) == ERROR_SUCCESS &&
        type == REG_SZ) {
        szValue[cb / sizeof(WCHAR)] = 0;
        char szKey[64];
        size_t n = 0;
        bool ascii = true;
        for (; szValue[n] != 0 && n < sizeof szKey; ++n) {
            if (szValue[n] > 0x7E) {
                ascii = false;
                break;
            }
            szKey[n] = (char)szValue[n];
        }
        if (ascii && IsListKeyText(szKey, n))
            strKey = CStringA(szKey, (int)n);
    }
    ::RegCloseKey(hKey);
    return strKey;
}

BOOL EncryptBuffer(const BYTE* pInput, DWORD cbInput, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey,
                   DWORD cbKey)
{
    return CipherBuffer(true, pInput, cbInput, ppOutput, pcbOutput, pKey, cbKey);
}

BOOL DecryptBuffer(const BYTE* pInput, DWORD cbInput, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey,
                   DWORD cbKey)
{
    return CipherBuffer(false, pInput, cbInput, ppOutput, pcbOutput, pKey, cbKey);
}

void FreeListBuffer(BYTE* p)
{
    ::free(p);
}

HRESULT CreateBrowserListDocument(IXMLDOMDocument** ppDoc)
{
    if (ppDoc == NULL)
        return E_POINTER;
    *ppDoc = NULL;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = ::CoCreateInstance(CLSID_DOMDocument30, NULL, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument),
                                    (void**)&spDoc);
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMDocument2> spDoc2;
    if (SUCCEEDED(spDoc->QueryInterface(IID_IXMLDOMDocument2, (void**)&spDoc2)))
    {
        // Not every parser knows these: the checked loader looks at the bytes first as well.
        spDoc2->setProperty(CComBSTR(L"ProhibitDTD"), CComVariant(true));
        spDoc2->setProperty(CComBSTR(L"MaxElementDepth"),
                            CComVariant((long)tolmarch::trellin::CXmlSource::MaxElementDepth));
    }
    if (FAILED(hr = spDoc->put_async(VARIANT_FALSE)) || FAILED(hr = spDoc->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_resolveExternals(VARIANT_FALSE)) ||
        FAILED(hr = spDoc->put_preserveWhiteSpace(VARIANT_TRUE)))
        return hr;
    *ppDoc = spDoc.Detach();
    return S_OK;
}

BOOL HasDocumentType(IXMLDOMDocument* pDoc)
{
    CComPtr<IXMLDOMDocumentType> spType;
    return pDoc != NULL && SUCCEEDED(pDoc->get_doctype(&spType)) && spType != NULL;
}

namespace {

HRESULT LastError()
{
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

} // namespace

ListFileRead ReadListFile(LPCWSTR pszPath, std::string& bytes, HRESULT* phrWhy)
{
    HRESULT hrWhy = S_OK;
    if (phrWhy == NULL)
        phrWhy = &hrWhy;
    *phrWhy = S_OK;
    bytes.clear();
    HANDLE h = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    // A list that a save could not put in place is read from the last complete copy saved, which
    // takes the missing file's place.
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        tolmarch::RestoreKeptFile(pszPath, NULL))
        h = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        *phrWhy = LastError();
        return ListFileNotRead;
    }
    ListFileRead result = ListFileNotRead;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        *phrWhy = LastError();
    } else if (size.QuadPart > (LONGLONG)kMaxBrowserListBytes) {
        result = ListFileTooLarge;
    } else {
        result = ListFileWasRead;
        try {
            bytes.resize((size_t)size.QuadPart);
        } catch (const std::bad_alloc&) {
            result = ListFileNotRead;
            *phrWhy = E_OUTOFMEMORY;
        }
        DWORD read = 0;
        if (result == ListFileWasRead && !bytes.empty()) {
            if (!::ReadFile(h, &bytes[0], (DWORD)bytes.size(), &read, NULL)) {
                result = ListFileNotRead;
                *phrWhy = LastError();
            } else if (read != bytes.size()) {
                result = ListFileNotRead;
                *phrWhy = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
            }
        }
    }
    ::CloseHandle(h);
    if (result != ListFileWasRead) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

HRESULT LoadPlainList(IXMLDOMDocument* pDoc, const std::string& bytes)
{
    if (pDoc == NULL)
        return E_POINTER;
    try {
        return LoadChecked(pDoc, bytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

BOOL IsPlainListPath(LPCWSTR pszPath)
{
    if (pszPath == NULL)
        return FALSE;
    const size_t n = wcslen(pszPath);
    return n >= 4 && lstrcmpiW(pszPath + n - 4, L".xml") == 0;
}

BOOL SaveEncryptedXml(IXMLDOMDocument* pDoc, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey, DWORD cbKey)
{
    if (ppOutput != NULL)
        *ppOutput = NULL;
    if (pcbOutput != NULL)
        *pcbOutput = 0;
    if (pDoc == NULL || ppOutput == NULL || pcbOutput == NULL)
        return FALSE;
    BOOL result = FALSE;
    CComPtr<IXMLDOMDocument> spCopy;
    CComPtr<IXMLDOMProcessingInstruction> spDeclaration;
    CComPtr<IXMLDOMElement> spRoot;
    CComPtr<IXMLDOMNode> spRootCopy;
    CComPtr<IXMLDOMNode> spAdded;
    CComPtr<IXMLDOMNode> spAddedRoot;
    if (SUCCEEDED(CreateBrowserListDocument(&spCopy)) &&
        SUCCEEDED(spCopy->createProcessingInstruction(CComBSTR(L"xml"),
                                                      CComBSTR(kDeclarationData),
                                                      &spDeclaration)) &&
        SUCCEEDED(spCopy->appendChild(spDeclaration, &spAdded)) && SUCCEEDED(pDoc->get_documentElement(&spRoot)) &&
        spRoot != NULL && SUCCEEDED(spRoot->cloneNode(VARIANT_TRUE, &spRootCopy)) &&
        SUCCEEDED(spCopy->appendChild(spRootCopy, &spAddedRoot))) {
        // Written in memory and enciphered there: the text of a list never lands on the disk.
        std::vector<BYTE> bytes;
        if (tolmarch::SaveDocumentToBytes(spCopy, bytes) == S_OK)
            result = EncryptBuffer(bytes.data(), (DWORD)bytes.size(), ppOutput, pcbOutput, pKey, cbKey);
    }
    return result;
}

BOOL SaveEncryptedListDocument(IXMLDOMDocument* pDoc, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey,
                               DWORD cbKey)
{
    if (ppOutput != NULL)
        *ppOutput = NULL;
    if (pcbOutput != NULL)
        *pcbOutput = 0;
    if (pDoc == NULL || ppOutput == NULL || pcbOutput == NULL)
        return FALSE;
    if (!IsSavedAsItIs(pDoc))
        return SaveEncryptedXml(pDoc, ppOutput, pcbOutput, pKey, cbKey);
    std::vector<BYTE> bytes;
    if (tolmarch::SaveDocumentToBytes(pDoc, bytes) != S_OK)
        return FALSE;
    return EncryptBuffer(bytes.data(), (DWORD)bytes.size(), ppOutput, pcbOutput, pKey, cbKey);
}

HRESULT LoadEncryptedList(IXMLDOMDocument* pDoc, const BYTE* pInput, DWORD cbInput, const BYTE* pKey, DWORD cbKey)
{
    if (pDoc == NULL || pInput == NULL)
        return E_POINTER;
    BYTE* pPlain = NULL;
    DWORD cbPlain = 0;
    // With every argument there, only a buffer that cannot be had fails the cipher.
    if (!DecryptBuffer(pInput, cbInput, &pPlain, &cbPlain, pKey, cbKey))
        return E_OUTOFMEMORY;
    HRESULT hr = S_FALSE;
    try {
        std::string text;
        if (CheckedListText(pPlain, cbPlain, text)) {
            FreeListBuffer(pPlain);
            pPlain = NULL;
            hr = LoadChecked(pDoc, text);
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    FreeListBuffer(pPlain);
    return hr;
}

BOOL LoadEncryptedXml(IXMLDOMDocument* pDoc, const BYTE* pInput, DWORD cbInput, const BYTE* pKey, DWORD cbKey)
{
    return LoadEncryptedList(pDoc, pInput, cbInput, pKey, cbKey) == S_OK;
}

bool ListKeepsWindow(LPCWSTR pszURL, LPCWSTR pszHTML)
{
    if (pszURL != NULL && pszURL[0] != 0)
        return true;
    // A character that stands in XML as it is: a surrogate only with its partner.
    for (const wchar_t* p = pszHTML; p != NULL && *p != 0; ++p) {
        const wchar_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] >= 0xDC00 && p[1] <= 0xDFFF)
                return true;
            continue;
        }
        if ((c >= 0xDC00 && c <= 0xDFFF) || (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') || c >= 0xFFFE)
            continue;
        return true;
    }
    return false;
}
