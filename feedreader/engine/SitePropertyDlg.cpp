/*
 * Carries a feed's settings from the member values to the dialog's controls and back. The caller
 * fills the members first, initialisation copies them to the controls, and OK copies the controls
 * back for the getters to read. In between, the controls alone hold what the user has chosen, so
 * leaving without OK keeps the members as they were given. Enabling works in two steps: the choice
 * between common and own settings comes first, and the keep rule decides the rest only under own
 * settings.
 */
#include "SitePropertyDlg.h"

CSitePropertyDlg::CSitePropertyDlg()
    : m_nUpdateMode(ModeAutoAndManual), m_bUseCommon(false), m_bKeepAll(true), m_nKeepDays(0), m_nKeepState(0)
{
}

LRESULT CSitePropertyDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    // Attaching comes first because the code below and both enabling helpers reach the controls
    // through these wrappers.
    m_editTitle.Attach(GetDlgItem(IDC_SITE_TITLE));
    m_editFeedUrl.Attach(GetDlgItem(IDC_SITE_FEED_URL));
    m_radioCommon.Attach(GetDlgItem(IDC_USE_COMMON));
    m_radioIndividual.Attach(GetDlgItem(IDC_USE_INDIVIDUAL));
    m_radioAuto.Attach(GetDlgItem(IDC_UPDATE_AUTO));
    m_radioManual.Attach(GetDlgItem(IDC_UPDATE_MANUAL));
    m_radioNone.Attach(GetDlgItem(IDC_UPDATE_NONE));
    m_radioKeepAll.Attach(GetDlgItem(IDC_KEEP_ALL));
    m_radioConditional.Attach(GetDlgItem(IDC_KEEP_CONDITIONAL));
    m_spinDays.Attach(GetDlgItem(IDC_KEEP_DAYS_SPIN));
    m_editDays.Attach(GetDlgItem(IDC_KEEP_DAYS));
    m_staticDays.Attach(GetDlgItem(IDC_KEEP_DAYS_UNIT));
    m_staticKeepFor.Attach(GetDlgItem(IDC_KEEP_FOR));
    m_radioKeepUnread.Attach(GetDlgItem(IDC_KEEP_UNREAD));
    m_radioKeepRead.Attach(GetDlgItem(IDC_KEEP_READ));
    m_radioKeepLabelled.Attach(GetDlgItem(IDC_KEEP_LABELLED));

    m_editTitle.SetWindowText(m_strTitle);
    m_editFeedUrl.SetWindowText(m_strFeedUrl);
    (m_bUseCommon ? m_radioCommon : m_radioIndividual).SetCheck(BST_CHECKED);
    // A mode other than 0 or 1 is shown as no reloading, so a 5 passed in comes back from OK as 2.
    if (m_nUpdateMode == ModeAutoAndManual)
        m_radioAuto.SetCheck(BST_CHECKED);
    else if (m_nUpdateMode == ModeManualOnly)
        m_radioManual.SetCheck(BST_CHECKED);
    else
        m_radioNone.SetCheck(BST_CHECKED);
    (m_bKeepAll ? m_radioKeepAll : m_radioConditional).SetCheck(BST_CHECKED);
    // The range goes in before the position, which the control holds to it: 0 days is shown as 1
    // and read back as 1.
    m_spinDays.SetRange(1, 99);
    m_spinDays.SetPos32(m_nKeepDays);
    if (m_nKeepState == 1)
        m_radioKeepRead.SetCheck(BST_CHECKED);
    else if (m_nKeepState == 2)
        m_radioKeepLabelled.SetCheck(BST_CHECKED);
    else
        m_radioKeepUnread.SetCheck(BST_CHECKED);
    // Has to follow the check marks, which it reads. Setting a check from code sends no click, so
    // the choice handlers have not run yet.
    UpdateSettingControls();
    return TRUE;
}

void CSitePropertyDlg::UpdateSettingControls()
{
    if (m_radioCommon.GetCheck() == BST_CHECKED) {
        // The two setting choices are left out so that the user can switch back.
        CWindow controls[] = { m_radioAuto, m_radioManual, m_radioNone, m_radioKeepAll, m_radioConditional,
                               m_spinDays, m_editDays, m_staticDays, m_staticKeepFor, m_radioKeepUnread,
                               m_radioKeepRead, m_radioKeepLabelled };
        for (CWindow& w : controls)
            w.EnableWindow(FALSE);
    } else if (m_radioIndividual.GetCheck() == BST_CHECKED) {
        // The other seven controls depend on the keep rule and are left to UpdateKeepControls.
        CWindow controls[] = { m_radioAuto, m_radioManual, m_radioNone, m_radioKeepAll, m_radioConditional };
        for (CWindow& w : controls)
            w.EnableWindow(TRUE);
        UpdateKeepControls();
    }
}

void CSitePropertyDlg::UpdateKeepControls()
{
    const BOOL bEnable = m_radioKeepAll.GetCheck() != BST_CHECKED;
    CWindow controls[] = { m_radioKeepUnread, m_radioKeepRead, m_radioKeepLabelled, m_spinDays, m_editDays,
                           m_staticDays, m_staticKeepFor };
    for (CWindow& w : controls)
        w.EnableWindow(bEnable);
}

LRESULT CSitePropertyDlg::OnSettingChoice(WORD, WORD, HWND, BOOL&)
{
    UpdateSettingControls();
    return 0;
}

LRESULT CSitePropertyDlg::OnKeepChoice(WORD, WORD, HWND, BOOL&)
{
    UpdateKeepControls();
    return 0;
}

LRESULT CSitePropertyDlg::OnOK(WORD, WORD wID, HWND, BOOL&)
{
    m_strTitle = GetDialogItemText(m_hWnd, IDC_SITE_TITLE);
    m_strFeedUrl = GetDialogItemText(m_hWnd, IDC_SITE_FEED_URL);
    m_bUseCommon = m_radioCommon.GetCheck() == BST_CHECKED;
    // Disabled buttons keep their check marks, so the feed's own choices are read and kept even
    // when the common settings apply.
    if (m_radioAuto.GetCheck() == BST_CHECKED)
        m_nUpdateMode = ModeAutoAndManual;
    else if (m_radioManual.GetCheck() == BST_CHECKED)
        m_nUpdateMode = ModeManualOnly;
    else
        m_nUpdateMode = ModeNoReloading;
    m_bKeepAll = m_radioKeepAll.GetCheck() == BST_CHECKED;
    // The spin control's position, so always within its range whatever the edit holds.
    m_nKeepDays = m_spinDays.GetPos32();
    if (m_radioKeepLabelled.GetCheck() == BST_CHECKED)
        m_nKeepState = 2;
    else if (m_radioKeepRead.GetCheck() == BST_CHECKED)
        m_nKeepState = 1;
    else
        m_nKeepState = 0;
    EndDialog(wID);
    return 0;
}
