/*
 * Finds the icon address a page declares and loads that icon from the URL cache. ParseLinkIcon
 * makes each address absolute and passes it to the virtual SetIconUrl, where a derived class can
 * add its own work; GetIcon later reads the cache entry for the stored address and does no
 * download itself.
 */
#include "SiteIcon.h"

#include <mshtml.h>
#include <shlwapi.h>

#include <vector>

#include "UrlCache.h"

bool CSiteIcon::IsWebAddress(LPCWSTR pszUrl)
{
    if (pszUrl == NULL)
        return false;
    return ::StrCmpNIW(pszUrl, L"http://", 7) == 0 || ::StrCmpNIW(pszUrl, L"https://", 8) == 0;
}

HRESULT CSiteIcon::ParseLinkIcon(IWebBrowser2* pBrowser)
{
    if (pBrowser == NULL)
        return E_INVALIDARG;
    CComPtr<IDispatch> spDispatch;
    pBrowser->get_Document(&spDispatch);
    CComQIPtr<IHTMLDocument3> spDocument3(spDispatch);
    CComQIPtr<IHTMLDocument2> spDocument2(spDispatch);
    if (!spDocument3 || !spDocument2)
        return E_NOINTERFACE;
    CComPtr<IHTMLElementCollection> spLinks;
    if (FAILED(spDocument3->getElementsByTagName(CComBSTR(L"LINK"), &spLinks)) || !spLinks)
        return E_NOINTERFACE;
    CComBSTR bstrBase;
    spDocument2->get_URL(&bstrBase);
    const LPCWSTR pszBase = bstrBase.m_str != NULL ? bstrBase.m_str : L"";

    long count = 0;
    spLinks->get_length(&count);
    bool found = false;
    for (long i = 0; i < count; ++i) {
        CComPtr<IDispatch> spItem;
        CComVariant index(i);
        if (FAILED(spLinks->item(index, index, &spItem)) || !spItem)
            continue;
        CComQIPtr<IHTMLLinkElement> spLink(spItem);
        if (!spLink)
            continue;
        CComBSTR bstrRel, bstrHref;
        // The whole rel value must be "shortcut icon", in upper or lower case; a plain "icon" is
        // skipped.
        if (FAILED(spLink->get_rel(&bstrRel)) || bstrRel.Length() == 0 ||
            ::lstrcmpiW(bstrRel, L"SHORTCUT ICON") != 0)
            continue;
        if (FAILED(spLink->get_href(&bstrHref)) || bstrHref.m_str == NULL)
            continue;
        DWORD cch = (DWORD)(::lstrlenW(pszBase) + bstrHref.Length() + 16);
        std::vector<WCHAR> buffer(cch);
        if (FAILED(::UrlCombineW(pszBase, bstrHref, buffer.data(), &cch, 0))) {
            // When the buffer is too small, UrlCombineW puts the needed size in cch, so the second
            // try has room.
            buffer.assign(cch + 1, L'\0');
            if (FAILED(::UrlCombineW(pszBase, bstrHref, buffer.data(), &cch, 0)))
                continue;
        }
        SetIconUrl(buffer.data());
        found = true;
    }
    if (!found) {
        // Without this the icon address of the page shown before would stay.
        SetIconUrl(L"");
        return S_FALSE;
    }
    return S_OK;
}

void CSiteIcon::GetIconUrl(CString* pUrl) const
{
    if (pUrl != NULL)
        *pUrl = m_strIconUrl;
}

void CSiteIcon::SetIconUrl(LPCWSTR pszUrl)
{
    m_strIconUrl = pszUrl != NULL ? pszUrl : L"";
}

HICON CSiteIcon::GetIcon() const
{
    if (m_strIconUrl.IsEmpty() || !IsWebAddress(m_strIconUrl))
        return NULL;
    INTERNET_CACHE_ENTRY_INFOW* pInfo = NULL;
    if (!QueryUrlCacheEntry(m_strIconUrl, &pInfo))
        return NULL;
    HICON hIcon = NULL;
    // Loaded before the entry is freed, because the file name lies in pInfo's memory. Without
    // LR_SHARED the icon is the caller's own.
    if (pInfo->lpszLocalFileName != NULL)
        hIcon = (HICON)::LoadImageW(NULL, pInfo->lpszLocalFileName, IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
    FreeUrlCacheEntry(pInfo);
    return hIcon;
}
