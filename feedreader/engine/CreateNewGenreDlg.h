// Asks for the name of a new genre of kept items under the folder shown.
#pragma once

#include <atlbase.h>
#include <atlhost.h>
#include <atlstr.h>

#include "DialogText.h"
#include "resource.h"

// Shows the folder name it was given and keeps what the user types until the caller fetches it.
// The folder name must be set before the window is created, and the dialog's end code tells
// whether a name was entered or the user cancelled.
class CCreateNewGenreDlg : public CAxDialogImpl<CCreateNewGenreDlg>, public CDialogCancelHandler<CCreateNewGenreDlg>
{
public:
    enum { IDD = IDD_CREATE_NEW_GENRE };

    void SetFolderName(LPCWSTR psz) { m_strFolderName = psz; }
    CString GetName() const { return m_strName; }

    BEGIN_MSG_MAP(CCreateNewGenreDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        SetDlgItemText(IDC_GENRE_FOLDER, m_strFolderName);
        return TRUE;
    }
    LRESULT OnOK(WORD, WORD wID, HWND, BOOL&)
    {
        // Cancel skips this step, so m_strName then keeps its earlier value, empty in a new
        // object.
        m_strName = GetDialogItemText(m_hWnd, IDC_NEW_GENRE_NAME);
        EndDialog(wID);
        return 0;
    }

private:
    CString m_strFolderName;
    CString m_strName;
};
