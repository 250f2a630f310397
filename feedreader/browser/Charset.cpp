/*
 * Converts text between a named charset and UTF-16 through the system's MLang service, and escapes
 * bytes for a form query. Both conversions open the service by OpenCharset, then call it twice,
 * first to measure and then to fill a new buffer. COM must be initialized on the calling thread.
 */
#include "Charset.h"

#include <mlang.h>

#include <stdio.h>

namespace {

const CLSID kClsidMultiLanguage = {0x275c23e2, 0x3747, 0x11d0, {0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46}};
const IID kIidMultiLanguage2 = {0xdccfc164, 0x2b38, 0x11d2, {0xb7, 0xec, 0x00, 0xc0, 0x4f, 0x8f, 0x5d, 0x9a}};

// Looks the charset name up and gives its internet encoding as the code page; *pCodePage is
// written on success only.
HRESULT OpenCharset(LPCWSTR lpszCharset, CComPtr<IMultiLanguage2>& spLang, UINT* pCodePage)
{
    HRESULT hr = ::CoCreateInstance(kClsidMultiLanguage, NULL, CLSCTX_ALL, kIidMultiLanguage2,
                                    reinterpret_cast<void**>(&spLang));
    if (FAILED(hr)) return hr;
    if (spLang == NULL) return E_NOINTERFACE;
    MIMECSETINFO info = {};
    CComBSTR bstrCharset(lpszCharset != NULL ? lpszCharset : L"");
    hr = spLang->GetCharsetInfo(bstrCharset, &info);
    if (FAILED(hr)) return hr;
    *pCodePage = info.uiInternetEncoding;
    return S_OK;
}

} // namespace

HRESULT ConvertToUnicode(const BYTE* pSrc, UINT* pcbSrc, LPCWSTR lpszCharset, LPWSTR* ppDst, UINT* pcchDst)
{
    if (pcbSrc == NULL || ppDst == NULL || pcchDst == NULL) return E_POINTER;
    CComPtr<IMultiLanguage2> spLang;
    UINT codePage = 0;
    HRESULT hr = OpenCharset(lpszCharset, spLang, &codePage);
    if (FAILED(hr)) return hr;

    CHAR* pBytes = reinterpret_cast<CHAR*>(const_cast<BYTE*>(pSrc));
    DWORD dwMode = 0;
    UINT cbSrc = *pcbSrc;
    UINT cch = 0;
    hr = spLang->ConvertStringToUnicode(&dwMode, codePage, pBytes, &cbSrc, NULL, &cch);
    if (FAILED(hr)) return hr;

    // The old buffer is freed only after the measuring pass succeeded. pSrc must not point into
    // it, because the second pass still reads the source.
    delete[] *ppDst;
    *ppDst = new WCHAR[cch + 1];
    // The measuring pass changed both the mode and the source count, so each starts afresh.
    dwMode = 0;
    cbSrc = *pcbSrc;
    hr = spLang->ConvertStringToUnicode(&dwMode, codePage, pBytes, &cbSrc, *ppDst, &cch);
    // If the second pass fails, the caller gets the error together with a new, empty string and a
    // count of 1. On success five characters give a count of 6.
    if (FAILED(hr)) cch = 0;
    (*ppDst)[cch] = L'\0';
    *pcbSrc = cbSrc;
    *pcchDst = cch + 1;
    return hr;
}

// Mirrors ConvertToUnicode with counts in bytes on the output side, and the same rule about the
// source and the old buffer.
HRESULT ConvertFromUnicode(LPCWSTR pSrc, UINT* pcchSrc, BYTE** ppDst, UINT* pcbDst, LPCWSTR lpszCharset)
{
    if (pcchSrc == NULL || ppDst == NULL || pcbDst == NULL) return E_POINTER;
    CComPtr<IMultiLanguage2> spLang;
    UINT codePage = 0;
    HRESULT hr = OpenCharset(lpszCharset, spLang, &codePage);
    if (FAILED(hr)) return hr;

    WCHAR* pText = const_cast<WCHAR*>(pSrc);
    DWORD dwMode = 0;
    UINT cchSrc = *pcchSrc;
    UINT cb = 0;
    hr = spLang->ConvertStringFromUnicode(&dwMode, codePage, pText, &cchSrc, NULL, &cb);
    if (FAILED(hr)) return hr;

    delete[] *ppDst;
    *ppDst = new BYTE[cb + 1];
    dwMode = 0;
    cchSrc = *pcchSrc;
    hr = spLang->ConvertStringFromUnicode(&dwMode, codePage, pText, &cchSrc, reinterpret_cast<CHAR*>(*ppDst), &cb);
    if (FAILED(hr)) cb = 0;
    (*ppDst)[cb] = 0;
    *pcchSrc = cchSrc;
    *pcbDst = cb + 1;
    return hr;
}

CString UrlFormEncode(const BYTE* pBytes, UINT cb)
{
    CString text;
    if (pBytes == NULL) return text;
    // Room for the worst case, in which each byte becomes three characters.
    LPWSTR p = text.GetBuffer(static_cast<int>(cb) * 3 + 1);
    int n = 0;
    for (UINT i = 0; i < cb; ++i)
    {
        const BYTE b = pBytes[i];
        if ((b >= '@' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
            b == '.' || b == '_' || b == '=')
            p[n++] = static_cast<WCHAR>(b);
        else if (b == ' ')
            p[n++] = L'+';
        else
        {
            static const WCHAR hex[] = L"0123456789ABCDEF";
            // The high half comes first: "&" is 0x26 and becomes "%26". The bytes "a", space and
            // 0xE9 give "a+%E9".
            p[n++] = L'%';
            p[n++] = hex[b >> 4];
            p[n++] = hex[b & 0xF];
        }
    }
    // No zero was written, so the length has to be given.
    text.ReleaseBuffer(n);
    return text;
}
