// Asks for a new name of a genre or a folder of the kept-items tree.
#pragma once

#include <atlbase.h>
#include <atlhost.h>
#include <atlstr.h>

#include "DialogText.h"
#include "resource.h"

// Uses a single string for both directions: the current name set beforehand fills the edit box,
// and OK replaces it with the edited text. After Cancel, GetName still returns the name that was
// passed in.
class CEditGenreNameDlg : public CAxDialogImpl<CEditGenreNameDlg>, public CDialogCancelHandler<CEditGenreNameDlg>
{
public:
    enum { IDD = IDD_EDIT_GENRE_NAME };

    void SetName(LPCWSTR psz) { m_strName = psz; }
    CString GetName() const { return m_strName; }

    BEGIN_MSG_MAP(CEditGenreNameDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        SetDlgItemText(IDC_EDIT_GENRE_NAME, m_strName);
        return TRUE;
    }
    LRESULT OnOK(WORD, WORD wID, HWND, BOOL&)
    {
        // The text is taken as typed, neither trimmed nor compared with the old name, so it may be
        // unchanged or empty.
        m_strName = GetDialogItemText(m_hWnd, IDC_EDIT_GENRE_NAME);
        EndDialog(wID);
        return 0;
    }

private:
    CString m_strName;
};
