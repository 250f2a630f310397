// The history of a tab: its control's travel log.
#include "BrowserWnd.h"

// The travel log's service and interface (the import library has no constant for it).
const IID kIidHistoryTravelLogStg = { 0x7ebfdd80, 0xad18, 0x11d3, { 0xa4, 0xc5, 0x00, 0xc0, 0x4f, 0x72, 0xd6, 0xb8 } };

// Fails with E_FAIL while the tab has no control, so a method that got its log from here can use
// m_spBrowser without checking it, as GoToTravelEntry does.
HRESULT CBrowserWnd::GetTravelLog(ITravelLogStg** ppLog)
{
    if (ppLog == NULL)
        return E_INVALIDARG;
    *ppLog = NULL;
    if (!m_spBrowser)
        return E_FAIL;
    return GetTravelLogOf(m_spBrowser, ppLog);
}

HRESULT GetTravelLogOf(IUnknown* pBrowser, ITravelLogStg** ppLog)
{
    if (ppLog == NULL)
        return E_INVALIDARG;
    *ppLog = NULL;
    if (pBrowser == NULL)
        return E_FAIL;
    CComQIPtr<IServiceProvider> spProvider(pBrowser);
    if (!spProvider)
        return E_NOINTERFACE;
    return spProvider->QueryService(kIidHistoryTravelLogStg, kIidHistoryTravelLogStg, (void**)ppLog);
}

// Turns a position into the signed distance from the current page, which both GetRelativeEntry and
// the page's history object take. With 3 entries behind, absolute position 1 gives 1 - 3 = -2 and
// position 5 gives 2; position 2 under TLEF_RELATIVE_BACK gives -2. If the back count can't be
// read, an absolute position is used as it stands.
HRESULT CBrowserWnd::TravelOffset(ITravelLogStg* pLog, DWORD flags, int position, int* pOffset)
{
    if (flags == TLEF_ABSOLUTE) {
        DWORD back = 0;
        *pOffset = SUCCEEDED(pLog->GetCount(TLEF_RELATIVE_BACK, &back)) ? position - (int)back : position;
    } else if (flags == TLEF_RELATIVE_BACK) {
        *pOffset = -position;
    } else {
        *pOffset = position;
    }
    return S_OK;
}

HRESULT CBrowserWnd::GetTravelEntry(DWORD flags, int position, ITravelLogEntry** ppEntry)
{
    if (ppEntry == NULL)
        return E_POINTER;
    *ppEntry = NULL;
    CComPtr<ITravelLogStg> spLog;
    HRESULT hr = GetTravelLog(&spLog);
    if (FAILED(hr))
        return hr;
    DWORD count = 0;
    hr = spLog->GetCount((TLENUMF)flags, &count);
    if (FAILED(hr))
        return hr;
    if (position < 0 || (DWORD)position >= count)
        return E_INVALIDARG;
    int offset = 0;
    TravelOffset(spLog, flags, position, &offset);
    return spLog->GetRelativeEntry(offset, ppEntry);
}

int CBrowserWnd::GetBackCount()
{
    CComPtr<ITravelLogStg> spLog;
    if (FAILED(GetTravelLog(&spLog)) || !spLog)
        return -1;
    DWORD back = 0;
    if (FAILED(spLog->GetCount(TLEF_RELATIVE_BACK, &back)))
        back = 0;
    // Compared unsigned before the cast, so a huge count is capped too: 1200 gives 999.
    // GetTravelCount has no such cap.
    return back > (DWORD)MaxBackCount ? (int)MaxBackCount : (int)back;
}

int CBrowserWnd::GetTravelCount()
{
    CComPtr<ITravelLogStg> spLog;
    if (FAILED(GetTravelLog(&spLog)) || !spLog)
        return -1;
    DWORD back = 0, forward = 0;
    if (FAILED(spLog->GetCount(TLEF_RELATIVE_BACK, &back)))
        back = 0;
    if (FAILED(spLog->GetCount(TLEF_RELATIVE_FORE, &forward)))
        forward = 0;
    return (int)(back + forward + 1);
}

// Answers a success code on every path, since the fallback ends in S_OK: a position out of range
// yields the current page's title and address, not an error. An entry that can't give one of the
// two leaves that string of the caller untouched.
HRESULT CBrowserWnd::GetTravelEntryInfo(DWORD flags, int position, CString* pTitle, CString* pUrl)
{
    CComPtr<ITravelLogEntry> spEntry;
    HRESULT hr = GetTravelEntry(flags, position, &spEntry);
    if (SUCCEEDED(hr) && spEntry) {
        // Both strings are allocated for the caller and freed below; starting at NULL keeps the
        // frees harmless when a call fails.
        LPWSTR pszTitle = NULL, pszUrl = NULL;
        if (SUCCEEDED(spEntry->GetTitle(&pszTitle)) && pszTitle != NULL && pTitle != NULL)
            *pTitle = pszTitle;
        if (SUCCEEDED(spEntry->GetURL(&pszUrl)) && pszUrl != NULL && pUrl != NULL)
            *pUrl = pszUrl;
        ::CoTaskMemFree(pszTitle);
        ::CoTaskMemFree(pszUrl);
        return hr;
    }
    // No such entry: the page the tab shows stands in for it.
    if (pTitle != NULL)
        pTitle->Empty();
    if (pUrl != NULL)
        pUrl->Empty();
    if (m_spBrowser) {
        CComBSTR bstrUrl;
        m_spBrowser->get_LocationURL(&bstrUrl);
        const LPCWSTR pszUrl = bstrUrl.m_str != NULL ? bstrUrl.m_str : L"";
        if (pUrl != NULL)
            *pUrl = pszUrl;
        // For a blank page the title stays empty, as set above, and only the address is filled in.
        if (::lstrcmpiW(pszUrl, L"about:blank") != 0 && pTitle != NULL) {
            CComBSTR bstrName;
            m_spBrowser->get_LocationName(&bstrName);
            if (bstrName.m_str != NULL)
                *pTitle = bstrName.m_str;
        }
    }
    return S_OK;
}

// Travels through the page's own script history object, so the document on show must be an HTML
// one; another kind ends in E_NOINTERFACE.
HRESULT CBrowserWnd::GoToTravelEntry(DWORD flags, int position)
{
    CComPtr<ITravelLogStg> spLog;
    HRESULT hr = GetTravelLog(&spLog);
    if (FAILED(hr))
        return hr;
    DWORD count = 0;
    hr = spLog->GetCount((TLENUMF)flags, &count);
    if (FAILED(hr))
        return hr;
    // A relative position may equal the count: with 3 entries behind, position 3 gives offset -3,
    // the oldest.
    if (position < 0 || (DWORD)position > count)
        return E_INVALIDARG;
    int offset = 0;
    TravelOffset(spLog, flags, position, &offset);

    CComPtr<IDispatch> spDispatch;
    hr = m_spBrowser->get_Document(&spDispatch);
    if (FAILED(hr))
        return hr;
    CComQIPtr<IHTMLDocument2> spDocument(spDispatch);
    if (!spDocument)
        return E_NOINTERFACE;
    CComPtr<IHTMLWindow2> spWindow;
    hr = spDocument->get_parentWindow(&spWindow);
    if (FAILED(hr))
        return hr;
    if (!spWindow)
        return E_FAIL;
    CComPtr<IOmHistory> spHistory;
    hr = spWindow->get_history(&spHistory);
    if (FAILED(hr))
        return hr;
    if (!spHistory)
        return E_FAIL;
    VARIANT distance;
    ::VariantInit(&distance);
    // An integer variant owns nothing, so it needs no clearing afterwards.
    distance.vt = VT_INT;
    distance.intVal = offset;
    return spHistory->go(&distance);
}
