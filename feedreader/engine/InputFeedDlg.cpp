#include "InputFeedDlg.h"

#include <atldlgs.h>

CInputFeedDlg::CInputFeedDlg() : m_strUrl(L"http://"), m_bImportFolder(true) {}

LRESULT CInputFeedDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    m_editOpmlPath.Attach(GetDlgItem(IDC_OPML_PATH));
    m_btnBrowse.Attach(GetDlgItem(IDC_OPML_BROWSE));
    m_radioWithFolder.Attach(GetDlgItem(IDC_IMPORT_WITH_FOLDER));
    m_radioWithoutFolder.Attach(GetDlgItem(IDC_IMPORT_WITHOUT_FOLDER));
    // Every import starts with a folder of its own, whatever the flag held before.
    m_radioWithFolder.SetCheck(BST_CHECKED);
    SetDlgItemText(IDC_FEED_URL, m_strUrl);
    SetDlgItemText(IDC_TARGET_FOLDER, m_strFolderName);
    return TRUE;
}

LRESULT CInputFeedDlg::OnBrowse(WORD, WORD, HWND, BOOL&)
{
    static const wchar_t kFilter[] = L"OPMLファイル (*.opml)\0*.opml\0"
                                     L"OPMLファイル (*.xml)\0*.xml\0"
                                     L"すべてのファイル (*.*)\0*.*\0";
    CString strTitle;
    strTitle.LoadString(IDS_OPML_IMPORT_TITLE);
    CFileDialog dlg(TRUE, L"opml", NULL, OFN_HIDEREADONLY | OFN_CREATEPROMPT, kFilter, ::GetActiveWindow());
    dlg.m_ofn.lpstrTitle = strTitle;
    if (dlg.DoModal(::GetActiveWindow()) == IDOK)
        m_editOpmlPath.SetWindowText(dlg.m_szFileName);
    return 0;
}

LRESULT CInputFeedDlg::OnOK(WORD, WORD wID, HWND, BOOL&)
{
    m_strUrl = GetDialogItemText(m_hWnd, IDC_FEED_URL);
    m_bImportFolder = m_radioWithFolder.GetCheck() == BST_CHECKED;
    m_strOpmlPath = GetDialogItemText(m_hWnd, IDC_OPML_PATH);
    EndDialog(wID);
    return 0;
}
