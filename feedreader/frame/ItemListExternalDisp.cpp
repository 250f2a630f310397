/*
 * Script calls that act on the list go through Post, which hands a message number and one integer
 * to the window recorded by SetNotifyWindow. Until a window is recorded, or once it has been
 * destroyed, they answer S_FALSE, a success code, so the script gets no error.
 */
#include "ItemListExternalDisp.h"

STDMETHODIMP CItemListExternalDisp::MboxTest(BSTR msg)
{
    ::MessageBoxW(NULL, msg != NULL ? msg : L"", L"test", MB_ICONINFORMATION);
    return S_OK;
}

HRESULT CItemListExternalDisp::Post(UINT uMsg, WPARAM wParam)
{
    if (m_hNotify == NULL || !::IsWindow(m_hNotify))
        return S_FALSE;
    return ::PostMessageW(m_hNotify, uMsg, wParam, 0) ? S_OK : S_FALSE;
}

STDMETHODIMP CItemListExternalDisp::ChangeVecState(int iIndex)
{
    return Post(WM_APP_CHANGEVECSTATE, (WPARAM)iIndex);
}

STDMETHODIMP CItemListExternalDisp::ChangePage(int iChangePageNum)
{
    return Post(WM_APP_CHANGEPAGE, (WPARAM)iChangePageNum);
}

STDMETHODIMP CItemListExternalDisp::SetNotifyWindow(LONG hWnd)
{
    const HWND hNew = (HWND)(LONG_PTR)hWnd;
    // Zero passes while nothing is recorded, and repeating the same handle succeeds.
    if (m_hNotify != NULL && hNew != m_hNotify)
        return E_ACCESSDENIED;
    m_hNotify = hNew;
    return S_OK;
}

STDMETHODIMP CItemListExternalDisp::ShowDescription(int iIndex)
{
    return Post(WM_APP_SHOWDESCRIPTION, (WPARAM)iIndex);
}

STDMETHODIMP CItemListExternalDisp::ShowSiteTopPage()
{
    return Post(WM_APP_SHOWSITETOPPAGE, 0);
}

STDMETHODIMP CItemListExternalDisp::SortItemList(int iSortIndex)
{
    return Post(WM_APP_SORTITEMLIST, (WPARAM)iSortIndex);
}

OBJECT_ENTRY_AUTO(CLSID_CItemListExternalDisp, CItemListExternalDisp)
