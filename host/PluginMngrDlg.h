// The plugin manager: every plugin the engine knows, with a check box that
// switches it on or off for the next start. Rows are matched to the engine's
// records by CLSID, not by position.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atlbase.h>
#include <atlwin.h>

#include <vector>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "resource.h"

class CPluginMngrDlg : public ATL::CDialogImpl<CPluginMngrDlg>
{
public:
    enum
    {
        IDD = IDD_PLUGINMANAGER,
        IDC_PLUGINLIST = 251,
    };

    explicit CPluginMngrDlg(EngineApi* pEngine);

    BEGIN_MSG_MAP(CPluginMngrDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOK(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

private:
    // The row showing the plugin of this CLSID, or -1.
    int FindRow(REFCLSID clsid) const;

    ATL::CComPtr<EngineApi> m_spEngine;
    std::vector<CLSID> m_rowClsids;  // by row
};
