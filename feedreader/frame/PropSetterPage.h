// The option sheet's "Setting for Reloading" page: the update interval, the number of
// connections and the common update and keep rules of the feeds.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atldlgs.h>

#include "SiteSettings.h"
#include "resource.h"

class CPropSetterPage : public CPropertyPageImpl<CPropSetterPage>
{
public:
    enum { IDD = IDD_PROP_SETTER };

    CPropSetterPage();

    int GetReloadSpan() const { return m_nReloadSpan; }
    void SetReloadSpan(int n) { m_nReloadSpan = n; }
    int GetAsyncConnectionCount() const { return m_nMax; }
    void SetAsyncConnectionCount(int n) { m_nMax = n; }
    CSiteSettings GetCommonSettings() const { return m_commonSettings; }
    void SetCommonSettings(const CSiteSettings& settings) { m_commonSettings = settings; }

    BEGIN_MSG_MAP(CPropSetterPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_HANDLER(IDC_COMMON_KEEP_ALL, BN_CLICKED, OnKeepChoice)
        COMMAND_HANDLER(IDC_COMMON_KEEP_CONDITIONAL, BN_CLICKED, OnKeepChoice)
        CHAIN_MSG_MAP(CPropertyPageImpl<CPropSetterPage>)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeepChoice(WORD, WORD, HWND, BOOL&);
    BOOL OnApply();

    // The keep conditions count only while not every item is kept.
    void UpdateKeepControls();

    // The position of an up-down control as its signed low word: a text the control did not
    // accept leaves the last position it had.
    static int SpinPos(HWND hSpin);
    // Gives an up-down control its range and a position, a value outside the range at the nearer
    // end (the control's own position message takes 16 bits and would wrap a large value).
    static void SetSpin(HWND hSpin, int nLower, int nUpper, int nPos);

private:
    int m_nReloadSpan;
    int m_nMax;
    CSiteSettings m_commonSettings;
};
