// Asks for the name of a new colour theme.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

#include "DialogText.h"
#include "resource.h"

class CThemaNameDlg : public CDialogImpl<CThemaNameDlg>, public CDialogCancelHandler<CThemaNameDlg>
{
public:
    enum { IDD = IDD_THEMA_NAME };

    // Only OnOK sets this, so after a cancel it is unchanged.
    CString GetName() const { return m_strName; }

    BEGIN_MSG_MAP(CThemaNameDlg)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnOK(WORD, WORD, HWND, BOOL&)
    {
        // Copied before the dialog closes, because the control is gone by the time DoModal returns
        // and the caller asks for the name.
        m_strName = GetDialogItemText(m_hWnd, IDC_THEMA_NAME);
        EndDialog(IDOK);
        return 0;
    }

private:
    CString m_strName;
};
