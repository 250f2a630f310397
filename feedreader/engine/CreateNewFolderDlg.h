// Asks for the name of a new folder under the folder shown.
#pragma once

#include <atlbase.h>
#include <atlhost.h>
#include <atlstr.h>

#include "DialogText.h"
#include "resource.h"

// Takes the parent's name in and hands the typed name out. SetParentName has to come before the
// dialog opens, because the label is filled once, at WM_INITDIALOG; GetName has a result only
// after OK.
class CCreateNewFolderDlg : public CAxDialogImpl<CCreateNewFolderDlg>,
                            public CDialogCancelHandler<CCreateNewFolderDlg>
{
public:
    enum { IDD = IDD_CREATE_NEW_FOLDER };

    void SetParentName(LPCWSTR psz) { m_strParentName = psz; }
    CString GetName() const { return m_strName; }

    BEGIN_MSG_MAP(CCreateNewFolderDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        SetDlgItemText(IDC_PARENT_FOLDER, m_strParentName);
        return TRUE;
    }
    LRESULT OnOK(WORD, WORD wID, HWND, BOOL&)
    {
        // Copied now because the control goes away with the dialog; an empty entry is accepted and
        // also ends with IDOK.
        m_strName = GetDialogItemText(m_hWnd, IDC_NEW_FOLDER_NAME);
        EndDialog(wID);
        return 0;
    }

private:
    CString m_strParentName;
    CString m_strName;
};
