// Asks which browser should show a page that wants a new window, and whether to ask again.
#pragma once

#include <atlbase.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>

#include "BrowserResource.h"

class CNewWindowCreateCheckDlg : public CAxDialogImpl<CNewWindowCreateCheckDlg>
{
public:
    enum { IDD = IDD_NEWWINDOW_CHECK };

    CNewWindowCreateCheckDlg();

    void SetAlways(bool bAlways) { m_bAlways = bAlways; }
    bool GetAlways() const { return m_bAlways; }
    void SetUrl(LPCWSTR lpszUrl) { m_strUrlLabel += lpszUrl; }
    // The row chosen with "Display": 0 the feed reader's own tab, 1 the tab browser, 2 the default
    // browser, 3 Internet Explorer, 4 Firefox.
    int GetSelectedBrowser() const { return m_nSelected; }

    BEGIN_MSG_MAP(CNewWindowCreateCheckDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_HANDLER(IDOK, 0, OnOK)
        COMMAND_HANDLER(IDCANCEL, 0, OnCancel)
        COMMAND_HANDLER(IDC_NEWWINDOW_ALWAYS, 0, OnAlwaysClicked)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnOK(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnAlwaysClicked(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

private:
    bool m_bAlways = false;
    CString m_strUrlLabel;
    int m_nSelected = 0;
    CWindow m_wndCombo;
    CWindow m_wndCheck;
    CWindow m_wndUrl;
};
