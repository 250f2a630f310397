/*
 * Loads, applies and writes the release record as a small XML document. LoadFile reads the bytes,
 * sorts failures into missing, damaged and unavailable, and hands the root element to Parse. The
 * release check passes the site's answer to Parse too, so file and answer share one vocabulary.
 * Parse changes just the fields it finds, which makes a call on a filled object a merge. Save
 * builds the whole document in memory before it goes near the file, so a failed step leaves the
 * old content alone.
 */
#include "ReleaseInfo.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

#include "XMLWrapper.h"
#include "XmlDate.h"
#include "KeptFile.h"

CReleaseInfo g_ReleaseInfo;

namespace {

// COM for the duration of one file operation on whatever thread calls it.
class CComScope
{
public:
    CComScope() : m_hr(::CoInitialize(NULL)) {}
    ~CComScope()
    {
        // A thread that already had COM in the same mode reports S_FALSE, which is a success and
        // needs its matching call. A thread in the other mode reports a failure, and COM there is
        // not this object's to close. Declare the scope before any COM pointer, so that the
        // pointers are released first.
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }

private:
    HRESULT m_hr;
};

BOOL GetChildText(IXMLDOMElement* pRoot, LPCWSTR pszName, CString& text)
{
    CComPtr<IXMLDOMNode> spNode;
    // A search without a match returns S_FALSE, which SUCCEEDED would accept. On FALSE the
    // caller's text is untouched, while an element that is present but empty yields TRUE and an
    // empty text, and so clears the field in Parse.
    if (pRoot->selectSingleNode(CComBSTR(pszName), &spNode) != S_OK || !spNode)
        return FALSE;
    CComBSTR bstr;
    if (FAILED(spNode->get_text(&bstr)))
        return FALSE;
    text = bstr ? static_cast<LPCWSTR>(bstr) : L"";
    return TRUE;
}

CComPtr<IXMLDOMElement> GetChildElement(IXMLDOMElement* pRoot, LPCWSTR pszName)
{
    CComPtr<IXMLDOMNode> spNode;
    CComPtr<IXMLDOMElement> spElement;
    if (pRoot->selectSingleNode(CComBSTR(pszName), &spNode) == S_OK && spNode)
        spNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement));
    return spElement;
}

BOOL GetAttributeText(IXMLDOMElement* pElement, LPCWSTR pszName, CString& text)
{
    CComVariant value;
    // For an absent attribute the parser returns S_FALSE and a null variant, so both the result
    // and the type are tested.
    if (pElement->getAttribute(CComBSTR(pszName), &value) != S_OK || value.vt != VT_BSTR)
        return FALSE;
    text = value.bstrVal ? value.bstrVal : L"";
    return TRUE;
}

// Missing or non-numeric text gives 0, and reading stops at the first character that is no digit:
// "5x" gives 5. A version element without "build" therefore sets that part to 0 instead of keeping
// the old one.
long GetAttributeNumber(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    CString text;
    if (!GetAttributeText(pElement, pszName, text))
        return 0;
    return std::wcstol(text, NULL, 10);
}

LONG ClampToLong(long long value)
{
    if (value > LONG_MAX)
        return LONG_MAX;
    if (value < LONG_MIN)
        return LONG_MIN;
    return static_cast<LONG>(value);
}

// With ppElement the caller receives a reference it must release; with NULL the element belongs to
// the tree alone. A NULL pszText creates an element without content.
HRESULT AppendElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pParent, LPCWSTR pszName,
    LPCWSTR pszText, IXMLDOMElement** ppElement)
{
    CComPtr<IXMLDOMElement> spElement;
    HRESULT hr = pDoc->createElement(CComBSTR(pszName), &spElement);
    if (FAILED(hr))
        return hr;
    if (pszText) {
        hr = spElement->put_text(CComBSTR(pszText));
        if (FAILED(hr))
            return hr;
    }
    CComPtr<IXMLDOMNode> spAdded;
    hr = pParent->appendChild(spElement, &spAdded);
    if (FAILED(hr))
        return hr;
    if (ppElement)
        *ppElement = spElement.Detach();
    return S_OK;
}

HRESULT SetAttributeNumber(IXMLDOMElement* pElement, LPCWSTR pszName, long long value)
{
    CString text;
    text.Format(L"%lld", value);
    return pElement->setAttribute(CComBSTR(pszName), CComVariant(static_cast<LPCWSTR>(text)));
}

// S_FALSE passes the FAILED tests in Save, so a date left out does not stop the rest of the file
// from being written.
HRESULT AppendDateElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pParent, LPCWSTR pszName, __int64 t)
{
    WCHAR szDate[27] = {};
    // A date the calendar cannot express is left out rather than written wrong.
    if (!tolmarch::FormatW3CDTF(t, szDate, _countof(szDate), 86400, FALSE))
        return S_FALSE;
    return AppendElement(pDoc, pParent, pszName, szDate, NULL);
}

} // namespace

CReleaseInfo::CReleaseInfo()
    : m_bNotified(FALSE)
    , m_nInterval(DefaultInterval)
    , m_tReleaseDate(0)
    , m_tLastInquiry(0)
    , m_own(CVersionInfo::FromModule(NULL))
{
}

BOOL CReleaseInfo::SetCheckUrl(LPCWSTR pszUrl)
{
    if (pszUrl == NULL)
        return FALSE;
    m_strCheckUrl = pszUrl;
    return TRUE;
}

BOOL CReleaseInfo::IsNewerAvailable() const
{
    return !m_published.IsZero() && m_own < m_published;
}

CReleaseInfo::FileState CReleaseInfo::LoadFile(LPCWSTR pszPath)
{
    if (pszPath == NULL)
        return FileMissing;
    // The bytes are read first, so that a file another program holds for a moment is told apart
    // from one whose content is broken.
    const HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        // The error is read before another call can replace it. A path that cannot exist counts as
        // missing; a sharing violation or denied access counts as unavailable, which keeps the
        // release check from writing over the file.
        const DWORD dwError = ::GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_INVALID_NAME
                   ? FileMissing
                   : FileUnavailable;
    }
    LARGE_INTEGER size = {};
    std::vector<BYTE> bytes;
    bool bRead = ::GetFileSizeEx(hFile, &size) != FALSE;
    // The size is tested before any memory is reserved. An empty file skips the read and goes on
    // to the parser, which finds no document in it, so it ends as damaged.
    bool bTooLarge = bRead && size.QuadPart > MaxFileBytes;
    if (bRead && !bTooLarge && size.QuadPart > 0) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD cbRead = 0;
        // A read that delivers fewer bytes than the size promised counts as failed, not as a
        // shorter file.
        bRead = ::ReadFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbRead, NULL) && cbRead == bytes.size();
    }
    ::CloseHandle(hFile);
    if (bTooLarge)
        return FileDamaged;
    if (!bRead)
        return FileUnavailable;

    CComScope com;
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(tolmarch::CXMLWrapper::CreateDocument(&spDoc)) || !spDoc)
        return FileUnavailable;
    // Without this, load could return before parsing has finished, and the root would be asked for
    // too early.
    spDoc->put_async(VARIANT_FALSE);
    // The document reads the bytes as it would read the file, encoding declaration and all.
    CComPtr<IStream> spStream;
    // A movable block of zero bytes has no memory behind it, so an empty file gets one byte;
    // SetSize below takes it off again.
    HGLOBAL hGlobal = ::GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (hGlobal == NULL)
        return FileUnavailable;
    if (!bytes.empty()) {
        void* p = ::GlobalLock(hGlobal);
        if (p == NULL) {
            ::GlobalFree(hGlobal);
            return FileUnavailable;
        }
        memcpy(p, bytes.data(), bytes.size());
        ::GlobalUnlock(hGlobal);
    }
    // TRUE hands the memory to the stream, which frees it on its last release. Until this
    // succeeds, the failure paths have to free it themselves.
    if (FAILED(::CreateStreamOnHGlobal(hGlobal, TRUE, &spStream)) || !spStream) {
        ::GlobalFree(hGlobal);
        return FileUnavailable;
    }
    ULARGE_INTEGER cbStream;
    cbStream.QuadPart = bytes.size();
    // A new stream is as long as its memory block, which may have been rounded up. Cutting it to
    // the file's size keeps stray bytes after the root from failing the parse.
    spStream->SetSize(cbStream);
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    if (spDoc->load(CComVariant(static_cast<IUnknown*>(spStream)), &bLoaded) != S_OK || bLoaded != VARIANT_TRUE)
        return FileDamaged;
    CComPtr<IXMLDOMElement> spRoot;
    if (spDoc->get_documentElement(&spRoot) != S_OK || !spRoot)
        return FileDamaged;
    return Parse(spRoot) ? FileLoaded : FileDamaged;
}

BOOL CReleaseInfo::Parse(IXMLDOMElement* pRoot)
{
    if (pRoot == NULL)
        return FALSE;

    CString text;
    // The spelling belongs to the format and has to match what Save writes.
    if (GetAttributeText(pRoot, L"notifyed", text))
        m_bNotified = text.CompareNoCase(L"yes") == 0;

    if (CComPtr<IXMLDOMElement> spVersion = GetChildElement(pRoot, L"version")) {
        m_published.Set(GetAttributeNumber(spVersion, L"major"), GetAttributeNumber(spVersion, L"minor"),
            GetAttributeNumber(spVersion, L"build"), GetAttributeNumber(spVersion, L"revision"));
    }
    if (GetChildText(pRoot, L"releaseDate", text))
        m_tReleaseDate = tolmarch::ParseRFC822Date(text, FALSE);
    if (GetChildText(pRoot, L"inquiryDate", text))
        m_tLastInquiry = tolmarch::ParseRFC822Date(text, FALSE);
    if (GetChildText(pRoot, L"releaseUrl", text))
        m_strReleaseUrl = text;
    if (GetChildText(pRoot, L"comment", text))
        m_strComment = text;

    if (CComPtr<IXMLDOMElement> spNext = GetChildElement(pRoot, L"next")) {
        if (GetAttributeText(spNext, L"url", text))
            m_strCheckUrl = text;
        // The product is formed in 64 bits and then clamped: "2" gives 172800, while "30000" would
        // be 2592000000 and becomes 2147483647.
        if (GetAttributeText(spNext, L"spanday", text))
            m_nInterval = ClampToLong(static_cast<long long>(std::wcstol(text, NULL, 10)) * 86400);
        // Read after "spanday", so seconds win where both are given.
        if (GetAttributeText(spNext, L"spansec", text))
            m_nInterval = std::wcstol(text, NULL, 10);
    }
    return TRUE;
}

BOOL CReleaseInfo::Save(LPCWSTR pszPath) const
{
    if (pszPath == NULL)
        return FALSE;
    CComScope com;
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(tolmarch::CXMLWrapper::CreateDocument(&spDoc)))
        return FALSE;

    CComPtr<IXMLDOMProcessingInstruction> spPI;
    CComPtr<IXMLDOMNode> spAdded;
    if (FAILED(spDoc->createProcessingInstruction(CComBSTR(L"xml"),
            CComBSTR(L"version=\"1.0\" encoding=\"UTF-8\""), &spPI))
        || FAILED(spDoc->appendChild(spPI, &spAdded)))
        return FALSE;

    CComPtr<IXMLDOMElement> spRoot;
    if (FAILED(AppendElement(spDoc, spDoc, L"versioninfo", NULL, &spRoot))
        || FAILED(spRoot->setAttribute(CComBSTR(L"notifyed"), CComVariant(m_bNotified ? L"yes" : L"no"))))
        return FALSE;

    CComPtr<IXMLDOMElement> spVersion, spNext;
    // The tests run from left to right and stop at the first failure, so spVersion and spNext
    // exist before their attributes are set.
    if (FAILED(AppendElement(spDoc, spRoot, L"releaseUrl", m_strReleaseUrl, NULL))
        || FAILED(AppendElement(spDoc, spRoot, L"version", NULL, &spVersion))
        || FAILED(SetAttributeNumber(spVersion, L"major", m_published.GetMajor()))
        || FAILED(SetAttributeNumber(spVersion, L"minor", m_published.GetMinor()))
        || FAILED(SetAttributeNumber(spVersion, L"build", m_published.GetBuild()))
        || FAILED(SetAttributeNumber(spVersion, L"revision", m_published.GetRevision()))
        || FAILED(AppendDateElement(spDoc, spRoot, L"releaseDate", m_tReleaseDate))
        || FAILED(AppendDateElement(spDoc, spRoot, L"inquiryDate", m_tLastInquiry))
        || FAILED(AppendElement(spDoc, spRoot, L"comment", m_strComment, NULL))
        || FAILED(AppendElement(spDoc, spRoot, L"next", NULL, &spNext))
        || FAILED(spNext->setAttribute(CComBSTR(L"url"), CComVariant(static_cast<LPCWSTR>(m_strCheckUrl))))
        || FAILED(SetAttributeNumber(spNext, L"spansec", m_nInterval)))
        return FALSE;

    // Success codes other than S_OK count as not saved too.
    return tolmarch::SaveKeptDocument(spDoc, pszPath, MaxFileBytes) == S_OK;
}
