/*
 * Edits how many history entries the window keeps, with a check box for on and off, and deletes
 * the stored data on request. A count of 0 stands for off, both in m_maxNum and in what
 * GetHistoryMaxNum returns.
 */
#include "BrowserPropTabHistoryDlg.h"

#include <atlstr.h>
#include <commctrl.h>

LRESULT CBrowserPropTabHistoryDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    EnableTabTexture();
    ::SendDlgItemMessageW(m_hWnd, IDC_PROP_HISTORYSPIN, UDM_SETRANGE32, 0, kMaxItems);
    const bool fOn = m_maxNum > 0;
    CheckDlgButton(IDC_PROP_HISTORYON, fOn ? BST_CHECKED : BST_UNCHECKED);
    // With history off the box offers the limit, which becomes the count if the user just ticks
    // the check box.
    SetDlgItemInt(IDC_PROP_HISTORYNUM, fOn ? m_maxNum : kMaxItems, FALSE);
    EnableControls();
    return TRUE;
}

void CBrowserPropTabHistoryDlg::EnableControls()
{
    const bool fOn = IsDlgButtonChecked(IDC_PROP_HISTORYON) == BST_CHECKED;
    Enable(IDC_PROP_HISTORYNUM, fOn);
    Enable(IDC_PROP_HISTORYSPIN, fOn);
    Enable(IDC_PROP_HISTORYDELETE, fOn && m_pWindow != NULL);
}

// An empty or unreadable number counts as 0, so as off, and a number above kMaxItems is cut to it.
ULONG CBrowserPropTabHistoryDlg::GetHistoryMaxNum()
{
    if (m_hWnd == NULL)
        return m_maxNum;
    if (IsDlgButtonChecked(IDC_PROP_HISTORYON) != BST_CHECKED)
        return 0;
    BOOL fOk = FALSE;
    const UINT count = GetDlgItemInt(IDC_PROP_HISTORYNUM, &fOk, FALSE);
    return fOk ? (count > kMaxItems ? kMaxItems : count) : 0;
}

LRESULT CBrowserPropTabHistoryDlg::OnHistoryOn(WORD, WORD, HWND, BOOL&)
{
    EnableControls();
    return 0;
}

LRESULT CBrowserPropTabHistoryDlg::OnCountChange(WORD, WORD, HWND, BOOL&)
{
    BOOL fOk = FALSE;
    const UINT count = GetDlgItemInt(IDC_PROP_HISTORYNUM, &fOk, FALSE);
    // An empty box does not parse and is left alone, so the user can clear it and type again.
    if (fOk && count > kMaxItems)
        SetDlgItemInt(IDC_PROP_HISTORYNUM, kMaxItems, FALSE);
    return 0;
}

LRESULT CBrowserPropTabHistoryDlg::OnDelete(WORD, WORD, HWND, BOOL&)
{
    if (m_pWindow == NULL)
        return 0;
    CString text, caption;
    text.LoadString(IDS_PROP_DELETEHISTORY);
    caption.LoadString(IDS_PIVLET);
    // Acts as soon as the user agrees, without waiting for the dialog's OK.
    if (MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES)
        m_pWindow->DeleteData();
    return 0;
}
