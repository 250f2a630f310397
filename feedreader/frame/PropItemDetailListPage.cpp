/*
 * Moves the bookmark texts and the page size between the members and the dialog controls; what the
 * user edits reaches the members only when the sheet applies the page.
 */
#include "PropItemDetailListPage.h"

#include <commctrl.h>

#include "DialogText.h"
#include "PropSetterPage.h"

LRESULT CPropItemDetailListPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    SetDlgItemText(IDC_SB_NAME, m_strSbName);
    SetDlgItemText(IDC_SB_URL, m_strSbUrl);
    SetDlgItemText(IDC_SB_URL_PNAME, m_strSbUrlParamName);
    SetDlgItemText(IDC_SB_TITLE_PNAME, m_strSbTitleParamName);
    // Values outside the ranges appear at the nearer end: 250 rows show as 100, and OnApply then
    // stores 100.
    CPropSetterPage::SetSpin(GetDlgItem(IDC_PAGE_ROWS_SPIN), 1, 100, m_nRows);
    CPropSetterPage::SetSpin(GetDlgItem(IDC_PAGE_COLUMNS_SPIN), 1, 5, m_nColumns);
    return TRUE;
}

BOOL CPropItemDetailListPage::OnApply()
{
    m_nRows = CPropSetterPage::SpinPos(GetDlgItem(IDC_PAGE_ROWS_SPIN));
    m_nColumns = CPropSetterPage::SpinPos(GetDlgItem(IDC_PAGE_COLUMNS_SPIN));
    m_strSbName = GetDialogItemText(m_hWnd, IDC_SB_NAME);
    m_strSbUrl = GetDialogItemText(m_hWnd, IDC_SB_URL);
    m_strSbUrlParamName = GetDialogItemText(m_hWnd, IDC_SB_URL_PNAME);
    m_strSbTitleParamName = GetDialogItemText(m_hWnd, IDC_SB_TITLE_PNAME);
    return TRUE;
}
