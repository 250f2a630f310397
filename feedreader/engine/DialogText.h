// What the feed reader's small dialogs share: reading a control's text, and the one Cancel
// handler (IDCANCEL, the close box and Escape all end the dialog with IDCANCEL).
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

// The text of a dialog's control; "" when the dialog has no control of that id.
inline CString GetDialogItemText(HWND hDlg, int nID)
{
    CString str;
    HWND hCtrl = ::GetDlgItem(hDlg, nID);
    if (hCtrl == NULL)
        return str;
    const int n = ::GetWindowTextLengthW(hCtrl);
    if (n > 0) {
        ::GetWindowTextW(hCtrl, str.GetBuffer(n + 1), n + 1);
        str.ReleaseBuffer();
    }
    return str;
}

template <class T>
class CDialogCancelHandler
{
public:
    LRESULT OnCancel(WORD, WORD wID, HWND, BOOL&)
    {
        static_cast<T*>(this)->EndDialog(IDCANCEL);
        (void)wID;
        return 0;
    }
};
