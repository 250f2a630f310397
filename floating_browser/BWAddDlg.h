// The item manager's "Append URL" box: an address that must look like a URL and a reload period
// in minutes (0: no reload).
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

class CBWAddDlg : public CDialogImpl<CBWAddDlg>
{
public:
    enum { IDD = 104, kUrlEdit = 208, kMinutesEdit = 217, kMinutesSpin = 218, kMaxMinutes = 1440 };

    BEGIN_MSG_MAP(CBWAddDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    CString m_strURL = L"http://";
    UINT m_minutes = 60;

protected:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOK(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
};
