// The notice shown when the main frame goes to the notification area. It ends
// with 1 when "This message is not displayed from next time" is ticked, else 0.
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlwin.h>

#include "resource.h"

class CTaskTrayDlg : public ATL::CDialogImpl<CTaskTrayDlg>
{
public:
    enum { IDD = IDD_TASKTRAY, IDC_NOMORE = 202 };

    BEGIN_MSG_MAP(CTaskTrayDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnCloseCmd)
        COMMAND_ID_HANDLER(IDCANCEL, OnCloseCmd)
    END_MSG_MAP()

    // The focus starts on the default button.
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        const LRESULT def = SendMessage(DM_GETDEFID);
        HWND button = HIWORD(def) == DC_HASDEFID ? GetDlgItem(LOWORD(def)) : nullptr;
        if (!button)
            return TRUE;
        ::SetFocus(button);
        return FALSE;
    }
    LRESULT OnCloseCmd(WORD, WORD, HWND, BOOL&)
    {
        EndDialog(IsDlgButtonChecked(IDC_NOMORE) == BST_CHECKED ? 1 : 0);
        return 0;
    }
};
