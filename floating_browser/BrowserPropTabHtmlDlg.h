// The property dialog's HTML Source page: the window's own page text.
#pragma once

#include <atlstr.h>

#include "BrowserListFile.h"
#include "BrowserPropPage.h"
#include "resource.h"

class CBrowserPropTabHtmlDlg : public CBrowserPropPage<CBrowserPropTabHtmlDlg>
{
public:
    enum { IDD = IDD_PROPTAB_HTML };

    BEGIN_MSG_MAP(CBrowserPropTabHtmlDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    END_MSG_MAP()

    // Reads the window's text unless the page has one already.
    void SetBrowser(IBrowserWnd* pWindow)
    {
        CBrowserPropPage<CBrowserPropTabHtmlDlg>::SetBrowser(pWindow);
        CComBSTR source;
        if (pWindow != NULL && m_strSource.IsEmpty() && SUCCEEDED(pWindow->get_HTMLSource(&source)) && source)
            m_strSource = source;
    }
    // The edit's whole text; the stored text without a page window.
    CString GetSource()
    {
        if (m_hWnd == NULL)
            return m_strSource;
        CString text;
        GetDlgItemText(IDC_PROP_HTML, text);
        return text;
    }

    // The window's text when the dialog opened.
    const CString& OpeningSource() const { return m_strSource; }

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        EnableTabTexture();
        SetDlgItemText(IDC_PROP_HTML, m_strSource);
        // Typing and pasting are never cut: what the list can keep is measured at OK.
        SendDlgItemMessage(IDC_PROP_HTML, EM_SETLIMITTEXT, 0, 0);
        return TRUE;
    }

private:
    CString m_strSource;
};
