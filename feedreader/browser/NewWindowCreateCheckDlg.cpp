/*
 * Runs a dialog that offers a choice of browser and an "always" check box. The choice is stored on
 * OK, the check box at each click, and the caller reads both after the dialog ends.
 */
#include "NewWindowCreateCheckDlg.h"

CNewWindowCreateCheckDlg::CNewWindowCreateCheckDlg() { m_strUrlLabel.LoadString(IDS_URL_LABEL); }

LRESULT CNewWindowCreateCheckDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    m_wndCheck = GetDlgItem(IDC_NEWWINDOW_ALWAYS);
    m_wndUrl = GetDlgItem(IDC_NEWWINDOW_URL);
    m_wndCombo = GetDlgItem(IDC_NEWWINDOW_BROWSER);
    // Relies on the browser strings having consecutive ids, so that a row number is the offset
    // from IDS_BROWSER_RSSREADER.
    for (int row = 0; row <= IDS_BROWSER_FIREFOX - IDS_BROWSER_RSSREADER; ++row)
    {
        CString text;
        text.LoadString(IDS_BROWSER_RSSREADER + row);
        m_wndCombo.SendMessage(CB_INSERTSTRING, row, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(text)));
    }
    m_wndCombo.SendMessage(CB_SETCURSEL, 0, 0);
    m_wndCheck.SendMessage(BM_SETCHECK, m_bAlways ? BST_CHECKED : BST_UNCHECKED, 0);
    m_wndUrl.SetWindowText(m_strUrlLabel);
    return TRUE;
}

LRESULT CNewWindowCreateCheckDlg::OnOK(WORD, WORD, HWND, BOOL&)
{
    const int sel = static_cast<int>(m_wndCombo.SendMessage(CB_GETCURSEL, 0, 0));
    // No selection counts as row 0.
    m_nSelected = sel == CB_ERR ? 0 : sel;
    EndDialog(IDOK);
    return 0;
}

LRESULT CNewWindowCreateCheckDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CNewWindowCreateCheckDlg::OnAlwaysClicked(WORD, WORD, HWND, BOOL&)
{
    // Stored at once, so a changed mark remains in m_bAlways even after Cancel.
    m_bAlways = m_wndCheck.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED;
    return 0;
}
