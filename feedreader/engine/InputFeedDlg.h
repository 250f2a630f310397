// The dialog that takes a feed URL to subscribe and/or an OPML file to import into a folder.
// It checks nothing: the site tree decides what the answers mean.
#pragma once

#include <atlbase.h>
#include <atlctrls.h>
#include <atlhost.h>
#include <atlstr.h>

#include "DialogText.h"
#include "resource.h"

class CInputFeedDlg : public CAxDialogImpl<CInputFeedDlg>, public CDialogCancelHandler<CInputFeedDlg>
{
public:
    enum { IDD = IDD_INPUT_FEED };

    CInputFeedDlg();

    void SetFolderName(LPCWSTR pszName) { m_strFolderName = pszName; }
    CString GetUrl() const { return m_strUrl; }
    CString GetOpmlPath() const { return m_strOpmlPath; }
    bool IsImportFolder() const { return m_bImportFolder; }

    BEGIN_MSG_MAP(CInputFeedDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDC_OPML_BROWSE, OnBrowse)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
    LRESULT OnOK(WORD, WORD, HWND, BOOL&);

private:
    CString m_strUrl;
    CString m_strFolderName;
    CString m_strOpmlPath;
    bool m_bImportFolder;
    CEdit m_editOpmlPath;
    CButton m_btnBrowse;
    CButton m_radioWithFolder;
    CButton m_radioWithoutFolder;
};
