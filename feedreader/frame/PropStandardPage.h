// The option sheet's "Basic Settings" page: seven switches of the feed reader.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atldlgs.h>

#include "resource.h"

// Values enter through the setters before the page is shown, go to the check boxes in
// OnInitDialog, come back in OnApply and leave through the getters. Clicks alone do not touch the
// members, so cancelling without an apply leaves them as they were.
class CPropStandardPage : public CPropertyPageImpl<CPropStandardPage>
{
public:
    enum { IDD = IDD_PROP_STANDARD };

    // Every switch is off until the caller hands in the stored settings.
    CPropStandardPage()
        : m_bOpening(FALSE), m_bEnd(FALSE), m_bDesc(FALSE), m_bView(FALSE), m_bNoTip(FALSE),
          m_bNoTreeTip(FALSE), m_bNewTab(FALSE)
    {
    }

    // The setters change only the member; a page already on screen does not follow them.
    BOOL GetAutoReloadAtStartup() const { return m_bOpening; }
    void SetAutoReloadAtStartup(BOOL b) { m_bOpening = b; }
    BOOL GetClearRecycleBoxAtEnd() const { return m_bEnd; }
    void SetClearRecycleBoxAtEnd(BOOL b) { m_bEnd = b; }
    BOOL GetShowDescription() const { return m_bDesc; }
    void SetShowDescription(BOOL b) { m_bDesc = b; }
    BOOL GetSimpleListView() const { return m_bView; }
    void SetSimpleListView(BOOL b) { m_bView = b; }
    BOOL GetNoToolTip() const { return m_bNoTip; }
    void SetNoToolTip(BOOL b) { m_bNoTip = b; }
    BOOL GetNoTreeToolTip() const { return m_bNoTreeTip; }
    void SetNoTreeToolTip(BOOL b) { m_bNoTreeTip = b; }
    BOOL GetOpenNewTab() const { return m_bNewTab; }
    void SetOpenNewTab(BOOL b) { m_bNewTab = b; }

    BEGIN_MSG_MAP(CPropStandardPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_HANDLER(IDC_OPT_VIEW, BN_CLICKED, OnViewClicked)
        CHAIN_MSG_MAP(CPropertyPageImpl<CPropStandardPage>)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        // Each member is tested and not passed on as it is: a BOOL may hold any nonzero value, and
        // 2 would mean BST_INDETERMINATE to the button.
        CheckDlgButton(IDC_OPT_OPENING, m_bOpening ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_OPT_END, m_bEnd ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_OPT_DESC, m_bDesc ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_OPT_VIEW, m_bView ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_OPT_NOTIP, m_bNoTip ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_OPT_NOTREETIP, m_bNoTreeTip ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_OPT_NEWTAB, m_bNewTab ? BST_CHECKED : BST_UNCHECKED);
        // The tooltip switch belongs to the simple list, so it only counts while that list is on.
        ::EnableWindow(GetDlgItem(IDC_OPT_NOTIP), m_bView);
        return TRUE;
    }

    // Reads the box and not m_bView, which keeps the old setting until OnApply runs. With the
    // member the tooltip box would lag behind the click.
    LRESULT OnViewClicked(WORD, WORD, HWND, BOOL&)
    {
        ::EnableWindow(GetDlgItem(IDC_OPT_NOTIP), IsDlgButtonChecked(IDC_OPT_VIEW) == BST_CHECKED);
        return 0;
    }

    BOOL OnApply()
    {
        m_bOpening = IsDlgButtonChecked(IDC_OPT_OPENING) == BST_CHECKED;
        m_bEnd = IsDlgButtonChecked(IDC_OPT_END) == BST_CHECKED;
        m_bDesc = IsDlgButtonChecked(IDC_OPT_DESC) == BST_CHECKED;
        m_bView = IsDlgButtonChecked(IDC_OPT_VIEW) == BST_CHECKED;
        // Read even while the box is disabled, so the tooltip choice survives a period with the
        // simple list off.
        m_bNoTip = IsDlgButtonChecked(IDC_OPT_NOTIP) == BST_CHECKED;
        m_bNoTreeTip = IsDlgButtonChecked(IDC_OPT_NOTREETIP) == BST_CHECKED;
        m_bNewTab = IsDlgButtonChecked(IDC_OPT_NEWTAB) == BST_CHECKED;
        return TRUE;
    }

private:
    BOOL m_bOpening;
    BOOL m_bEnd;
    BOOL m_bDesc;
    BOOL m_bView;
    BOOL m_bNoTip;
    BOOL m_bNoTreeTip;
    BOOL m_bNewTab;
};
