/*
 * Keeps one snapshot's values and hands them out through COM getters. The picture's path is not
 * stored but worked out from the page's path at each request, so it follows what is on disk at
 * that moment.
 */
#include "HistoryData.h"

#include <shlwapi.h>

OBJECT_ENTRY_AUTO(CLSID_CHistoryData, CHistoryData)

HRESULT CHistoryData::SetData(REFGUID browserId, LPCWSTR pszFilePath, DATE date)
{
    if (pszFilePath == NULL)
        return E_INVALIDARG;
    m_browserId = browserId;
    m_strFilePath = pszFilePath;
    m_date = date;
    return S_OK;
}

STDMETHODIMP CHistoryData::get_FilePath(BSTR* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ::SysAllocString(m_strFilePath);
    return *pVal != NULL ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CHistoryData::get_Date(DATE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = m_date;
    return S_OK;
}

STDMETHODIMP CHistoryData::get_BrowserID(GUID* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = m_browserId;
    return S_OK;
}

STDMETHODIMP CHistoryData::get_ImagePath(BSTR* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ::SysAllocString(ImagePathOf(m_strFilePath));
    return *pVal != NULL ? S_OK : E_OUTOFMEMORY;
}

CString CHistoryData::ImagePathOf(LPCWSTR pszPagePath)
{
    CString stem(pszPagePath != NULL ? pszPagePath : L"");
    const int dot = stem.ReverseFind(L'.');
    if (dot >= 0)
        stem = stem.Left(dot);
    // For a page "a.htm" the stem is "a": "a.png" is returned if it exists, otherwise "a.jpg",
    // without a look whether that one exists.
    const CString png = stem + L".png";
    return ::PathFileExistsW(png) ? png : stem + L".jpg";
}
