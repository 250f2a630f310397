// A feed's own settings: title, feed URL, whether the common settings apply, how it reloads and
// which items it keeps. The caller maps the update mode to and from the feed's update level.
#pragma once

#include <atlbase.h>
#include <atlctrls.h>
#include <atlhost.h>
#include <atlstr.h>

#include "DialogText.h"
#include "resource.h"

class CSitePropertyDlg : public CAxDialogImpl<CSitePropertyDlg>, public CDialogCancelHandler<CSitePropertyDlg>
{
public:
    enum { IDD = IDD_SITE_PROPERTY };
    // Update modes.
    enum { ModeAutoAndManual = 0, ModeManualOnly = 1, ModeNoReloading = 2 };

    CSitePropertyDlg();

    void SetUseCommon(bool b) { m_bUseCommon = b; }
    void SetSiteTitle(LPCWSTR psz) { m_strTitle = psz; }
    void SetFeedUrl(LPCWSTR psz) { m_strFeedUrl = psz; }
    void SetUpdateMode(int n) { m_nUpdateMode = n; }
    void SetKeepAll(bool b) { m_bKeepAll = b; }
    void SetKeepDays(int n) { m_nKeepDays = n; }
    // 1 keep read, 2 keep labelled only; anything else keeps unread (0).
    void SetKeepState(int n) { m_nKeepState = (n == 1 || n == 2) ? n : 0; }

    CString GetSiteTitle() const { return m_strTitle; }
    CString GetFeedUrl() const { return m_strFeedUrl; }
    bool GetUseCommon() const { return m_bUseCommon; }
    int GetUpdateMode() const { return m_nUpdateMode; }
    bool GetKeepAll() const { return m_bKeepAll; }
    int GetKeepDays() const { return m_nKeepDays; }
    int GetKeepState() const { return m_nKeepState; }

    BEGIN_MSG_MAP(CSitePropertyDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDC_USE_COMMON, OnSettingChoice)
        COMMAND_ID_HANDLER(IDC_USE_INDIVIDUAL, OnSettingChoice)
        COMMAND_ID_HANDLER(IDC_KEEP_ALL, OnKeepChoice)
        COMMAND_ID_HANDLER(IDC_KEEP_CONDITIONAL, OnKeepChoice)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSettingChoice(WORD, WORD, HWND, BOOL&);
    LRESULT OnKeepChoice(WORD, WORD, HWND, BOOL&);
    LRESULT OnOK(WORD, WORD, HWND, BOOL&);

    // With the common settings chosen every reloading and keeping control is off; with the
    // feed's own, the reloading and keep-all choices are on and the keep rule decides the rest.
    void UpdateSettingControls();
    // The days and the kinds of items kept matter only when not every item is kept.
    void UpdateKeepControls();

private:
    int m_nUpdateMode;
    CEdit m_editTitle;
    CEdit m_editFeedUrl;
    CButton m_radioCommon;
    CButton m_radioIndividual;
    bool m_bUseCommon;
    CButton m_radioAuto;
    CButton m_radioManual;
    CButton m_radioNone;
    CString m_strTitle;
    CString m_strFeedUrl;
    bool m_bKeepAll;
    int m_nKeepDays;
    int m_nKeepState;
    CButton m_radioKeepAll;
    CButton m_radioConditional;
    CUpDownCtrl m_spinDays;
    CEdit m_editDays;
    CStatic m_staticDays;
    CStatic m_staticKeepFor;
    CButton m_radioKeepUnread;
    CButton m_radioKeepRead;
    CButton m_radioKeepLabelled;
};
