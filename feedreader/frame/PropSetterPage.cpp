/*
 * Fills the reload page from its members and reads it back when the sheet applies it. The update
 * level and the keep state are numbers in the settings but radio buttons on the page, so
 * OnInitDialog and OnApply hold opposite mappings that must change together. The static spin
 * helpers also serve the item list page.
 */
#include "PropSetterPage.h"

#include <commctrl.h>

CPropSetterPage::CPropSetterPage() : m_nReloadSpan(60), m_nMax(10)
{
}

int CPropSetterPage::SpinPos(HWND hSpin)
{
    // The high word of the reply only flags an error and is dropped. The cast through short keeps
    // the sign, so 0xFFFF reads as -1 and not as 65535.
    return (int)(short)LOWORD(::SendMessageW(hSpin, UDM_GETPOS, 0, 0));
}

// The range goes first because the control holds a new position to the range it has at that
// moment.
void CPropSetterPage::SetSpin(HWND hSpin, int nLower, int nUpper, int nPos)
{
    ::SendMessageW(hSpin, UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower));
    // With a range of 0 to 300, 65546 shows as 300; cut to 16 bits it would have become 10.
    const int nShown = nPos < nLower ? nLower : nPos > nUpper ? nUpper : nPos;
    ::SendMessageW(hSpin, UDM_SETPOS, 0, MAKELPARAM(nShown, 0));
}

LRESULT CPropSetterPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    SetSpin(GetDlgItem(IDC_RELOAD_SPAN_SPIN), 0, 300, m_nReloadSpan);
    SetSpin(GetDlgItem(IDC_RELOAD_MAX_SPIN), 1, 20, m_nMax);

    // Levels from 1 to 99 show as manual, and OnApply writes that button back as 50, so a level of
    // 30 is 50 after an apply.
    const int nLevel = m_commonSettings.GetUpdateLevel();
    const int nLevelButton = nLevel >= 100 ? IDC_COMMON_UPDATE_AUTO
                             : nLevel >= 1 ? IDC_COMMON_UPDATE_MANUAL
                                           : IDC_COMMON_UPDATE_NONE;
    CheckRadioButton(IDC_COMMON_UPDATE_AUTO, IDC_COMMON_UPDATE_NONE, nLevelButton);
    CheckRadioButton(IDC_COMMON_KEEP_ALL, IDC_COMMON_KEEP_CONDITIONAL,
                     m_commonSettings.GetAllKeep() ? IDC_COMMON_KEEP_ALL : IDC_COMMON_KEEP_CONDITIONAL);
    SetSpin(GetDlgItem(IDC_COMMON_KEEP_DAYS_SPIN), 1, 99, m_commonSettings.GetKeepDays());
    const int nState = m_commonSettings.GetKeepState();
    CheckRadioButton(IDC_COMMON_KEEP_UNREAD, IDC_COMMON_KEEP_LABELLED,
                     nState == 1 ? IDC_COMMON_KEEP_READ : nState == 2 ? IDC_COMMON_KEEP_LABELLED : IDC_COMMON_KEEP_UNREAD);

    for (int id = IDC_COMMON_UPDATE_AUTO; id <= IDC_COMMON_KEEP_CONDITIONAL; ++id)
        ::EnableWindow(GetDlgItem(id), TRUE);
    // Comes after the loop so that the keep choice has the last word on what is enabled.
    UpdateKeepControls();
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return TRUE;
}

LRESULT CPropSetterPage::OnKeepChoice(WORD, WORD, HWND, BOOL&)
{
    UpdateKeepControls();
    return 0;
}

void CPropSetterPage::UpdateKeepControls()
{
    const BOOL bConditional = IsDlgButtonChecked(IDC_COMMON_KEEP_ALL) != BST_CHECKED;
    static const int kIds[] = { IDC_COMMON_KEEP_DAYS, IDC_COMMON_KEEP_DAYS_SPIN, IDC_COMMON_KEEP_DAYS_UNIT,
                                IDC_COMMON_KEEP_FOR, IDC_COMMON_KEEP_UNREAD, IDC_COMMON_KEEP_READ,
                                IDC_COMMON_KEEP_LABELLED };
    for (int id : kIds)
        ::EnableWindow(GetDlgItem(id), bConditional);
}

BOOL CPropSetterPage::OnApply()
{
    m_nReloadSpan = SpinPos(GetDlgItem(IDC_RELOAD_SPAN_SPIN));
    m_nMax = SpinPos(GetDlgItem(IDC_RELOAD_MAX_SPIN));
    m_commonSettings.SetUpdateLevel(IsDlgButtonChecked(IDC_COMMON_UPDATE_AUTO) == BST_CHECKED     ? 100
                                    : IsDlgButtonChecked(IDC_COMMON_UPDATE_MANUAL) == BST_CHECKED ? 50
                                                                                                  : 0);
    m_commonSettings.SetAllKeep(IsDlgButtonChecked(IDC_COMMON_KEEP_ALL) == BST_CHECKED);
    // Days and state are stored even while everything is kept, because the disabled controls still
    // hold their values.
    m_commonSettings.SetKeepDays(SpinPos(GetDlgItem(IDC_COMMON_KEEP_DAYS_SPIN)));
    m_commonSettings.SetKeepState(IsDlgButtonChecked(IDC_COMMON_KEEP_LABELLED) == BST_CHECKED ? 2
                                  : IsDlgButtonChecked(IDC_COMMON_KEEP_READ) == BST_CHECKED   ? 1
                                                                                              : 0);
    return TRUE;
}
