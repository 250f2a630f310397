#include "KeptFile.h"

#include <atlbase.h>

#include <string>
#include <vector>

#include "GrowingStream.h"
#include "KeptFilePath.h"

namespace tolmarch {

namespace {

bool IsXmlSpace(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n';
}

// The last characters of the saved bytes before any closing white space, as far as they can be
// read without the document's encoding: UTF-16 (by its byte order mark or its first character)
// unit by unit, anything else byte by byte, where an end tag of ASCII characters reads the same.
std::wstring TailOf(const std::vector<BYTE>& bytes, size_t cchTail)
{
    const size_t cb = bytes.size();
    const bool bLittle16 = cb >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == '<' && bytes[1] == 0));
    const bool bBig16 = cb >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0 && bytes[1] == '<'));
    std::wstring units;
    if (bLittle16 || bBig16) {
        for (size_t i = 0; i + 1 < cb; i += 2)
            units += static_cast<wchar_t>(bLittle16 ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]);
    } else {
        const size_t nFrom = cb > cchTail * 4 + 16 ? cb - (cchTail * 4 + 16) : 0;
        for (size_t i = nFrom; i < cb; ++i)
            units += static_cast<wchar_t>(bytes[i]);
    }
    size_t nEnd = units.size();
    while (nEnd > 0 && (IsXmlSpace(units[nEnd - 1]) || units[nEnd - 1] == 0))
        --nEnd;
    units.resize(nEnd);
    return units.size() > cchTail ? units.substr(units.size() - cchTail) : units;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsAscii(const std::wstring& text)
{
    for (wchar_t ch : text) {
        if (ch >= 0x80)
            return false;
    }
    return true;
}

// Whether the bytes a document's save() wrote hold the whole document: a document with an element
// ends with that element's end tag (or, when it has no children, with the end of its empty tag).
// A save() that answers success over a stream write that failed gives bytes that are empty or cut.
HRESULT CheckWholeDocument(IXMLDOMDocument* pDoc, const std::vector<BYTE>& bytes)
{
    CComPtr<IXMLDOMElement> spRoot;
    HRESULT hr = pDoc->get_documentElement(&spRoot);
    if (FAILED(hr))
        return hr;
    if (!spRoot)
        return S_OK;
    const HRESULT hrCut = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    if (bytes.empty())
        return hrCut;
    CComBSTR bstrName;
    hr = spRoot->get_tagName(&bstrName);
    if (FAILED(hr))
        return hr;
    const std::wstring strEnd = L"</" + std::wstring(bstrName.m_str != NULL ? bstrName.m_str : L"") + L">";
    VARIANT_BOOL bChildren = VARIANT_FALSE;
    hr = spRoot->hasChildNodes(&bChildren);
    if (FAILED(hr))
        return hr;
    const std::wstring strTail = TailOf(bytes, strEnd.size());
    const bool bUtf16 = bytes.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0 || bytes[0] >= 0xFE);
    if (bChildren != VARIANT_TRUE && EndsWith(strTail, L"/>"))
        return S_OK;
    // A name beyond ASCII can be compared only in UTF-16; in other encodings the end of a tag is all
    // that can be seen.
    if (bUtf16 || IsAscii(strEnd))
        return EndsWith(strTail, strEnd) ? S_OK : hrCut;
    return EndsWith(strTail, L">") ? S_OK : hrCut;
}

} // namespace

HRESULT SaveDocumentToBytes(IXMLDOMDocument* pDoc, std::vector<BYTE>& bytes, DWORD cbMax)
{
    bytes.clear();
    if (pDoc == NULL)
        return E_INVALIDARG;
    CComPtr<IStream> spStream;
    HRESULT hr = ::CreateStreamOnHGlobal(NULL, TRUE, &spStream);
    if (FAILED(hr))
        return hr;
    if (!spStream)
        return E_OUTOFMEMORY;
    // The document's many small writes go through a stream that grows the block ahead of them. A
    // document past the cap is known as such one byte after it: the rest is never held.
    CGrowingStream* pGrowing =
        CGrowingStream::Create(spStream, cbMax == MAXDWORD ? ~0ull : static_cast<ULONGLONG>(cbMax) + 1);
    CComPtr<IStream> spGrowing;
    spGrowing.Attach(pGrowing);
    if (!spGrowing)
        return E_OUTOFMEMORY;
    // The document writes itself as it would into a file: its declaration names the encoding.
    hr = pDoc->save(CComVariant(static_cast<IUnknown*>(spGrowing)));
    if (pGrowing->ReachedLimit())
        return KeptFileTooLarge;
    if (hr != S_OK)
        return SUCCEEDED(hr) ? E_FAIL : hr;
    // The size written, not the block's.
    STATSTG stat = {};
    hr = spGrowing->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    if (stat.cbSize.QuadPart >= 0x7FFFFFF0 || stat.cbSize.QuadPart > cbMax)
        return KeptFileTooLarge;
    HGLOBAL hGlobal = NULL;
    hr = ::GetHGlobalFromStream(spStream, &hGlobal);
    if (FAILED(hr))
        return hr;
    const size_t cb = static_cast<size_t>(stat.cbSize.QuadPart);
    if (::GlobalSize(hGlobal) < cb)
        return E_FAIL;
    if (cb != 0) {
        const void* p = ::GlobalLock(hGlobal);
        if (p == NULL)
            return E_OUTOFMEMORY;
        hr = S_OK;
        try {
            bytes.assign(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + cb);
        } catch (...) {
            bytes.clear();
            hr = E_OUTOFMEMORY;
        }
        ::GlobalUnlock(hGlobal);
        if (FAILED(hr))
            return hr;
    }
    // Its own answer is not trusted: some systems' save() answers success over a failed write.
    hr = CheckWholeDocument(pDoc, bytes);
    if (FAILED(hr))
        bytes.clear();
    return hr;
}

HRESULT SaveKeptDocument(IXMLDOMDocument* pDoc, LPCWSTR pszPath, DWORD cbMax)
{
    if (pDoc == NULL || !CKeptFilePath::Usable(pszPath))
        return E_INVALIDARG;
    // The document is made into bytes in memory first: its own save() into a file does not report
    // every failed write, and a cut file must never take the place of a whole one.
    std::vector<BYTE> bytes;
    const HRESULT hr = SaveDocumentToBytes(pDoc, bytes, cbMax);
    if (FAILED(hr))
        return hr;
    return WriteKeptFile(pszPath, bytes.empty() ? NULL : bytes.data(), static_cast<DWORD>(bytes.size()));
}

} // namespace tolmarch
