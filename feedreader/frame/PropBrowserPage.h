// The option sheet's "Browser Setting" page: how links and new windows open, and the browser
// pane's tool bar and tabs.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atldlgs.h>
#include <atlctrls.h>

#include "BrowserResource.h"
#include "resource.h"

// Holds four browser settings as plain members and carries them to and from the page's controls.
// The setters must run before the dialog is created, because OnInitDialog is what copies the
// members into the check boxes and the combo box. OnApply copies the controls back, after which
// the getters return the new choices. A page that was not opened has no controls and keeps the
// values it was given.
class CPropBrowserPage : public CPropertyPageImpl<CPropBrowserPage>
{
public:
    enum { IDD = IDD_PROP_BROWSER };

    CPropBrowserPage() : m_bNoDlgCheck(FALSE), m_bHideToolBar(FALSE), m_bFixWidth(FALSE), m_nSelectBrowser(0) {}

    BOOL GetNoNewWindowDialog() const { return m_bNoDlgCheck; }
    void SetNoNewWindowDialog(BOOL b) { m_bNoDlgCheck = b; }
    BOOL GetHideToolBar() const { return m_bHideToolBar; }
    void SetHideToolBar(BOOL b) { m_bHideToolBar = b; }
    BOOL GetFixTabWidth() const { return m_bFixWidth; }
    void SetFixTabWidth(BOOL b) { m_bFixWidth = b; }
    int GetSelectBrowser() const { return m_nSelectBrowser; }
    void SetSelectBrowser(int n) { m_nSelectBrowser = n; }

    BEGIN_MSG_MAP(CPropBrowserPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        CHAIN_MSG_MAP(CPropertyPageImpl<CPropBrowserPage>)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        CheckDlgButton(IDC_BROWSER_NODLGCHECK, m_bNoDlgCheck ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_BROWSER_HIDETOOLBAR, m_bHideToolBar ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_BROWSER_FIXWIDTH, m_bFixWidth ? BST_CHECKED : BST_UNCHECKED);
        // The entries in the order of the setting's values.
        static const UINT kEntries[] = { IDS_BROWSER_DEFAULT, IDS_BROWSER_CORVANA, IDS_BROWSER_IE, IDS_BROWSER_FIREFOX };
        CComboBox combo(GetDlgItem(IDC_BROWSER_SELECT));
        for (UINT id : kEntries) {
            CString text;
            text.LoadString(id);
            combo.AddString(text);
        }
        // The setting's value is also the combo position, so 2 selects the third entry, and the
        // combo must keep the entries in insertion order. Values outside 1 to 3 fall back to the
        // first entry.
        combo.SetCurSel((m_nSelectBrowser >= 1 && m_nSelectBrowser <= 3) ? m_nSelectBrowser : 0);
        return TRUE;
    }

    BOOL OnApply()
    {
        m_bNoDlgCheck = IsDlgButtonChecked(IDC_BROWSER_NODLGCHECK) == BST_CHECKED;
        m_bHideToolBar = IsDlgButtonChecked(IDC_BROWSER_HIDETOOLBAR) == BST_CHECKED;
        m_bFixWidth = IsDlgButtonChecked(IDC_BROWSER_FIXWIDTH) == BST_CHECKED;
        const int nSel = CComboBox(GetDlgItem(IDC_BROWSER_SELECT)).GetCurSel();
        // GetCurSel gives -1 when nothing is selected; that is stored as 0, the default browser.
        m_nSelectBrowser = (nSel >= 1 && nSel <= 3) ? nSel : 0;
        return TRUE;
    }

private:
    BOOL m_bNoDlgCheck;
    BOOL m_bHideToolBar;
    BOOL m_bFixWidth;
    int m_nSelectBrowser;
};
