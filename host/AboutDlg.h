// The about box: program and engine versions, the legal notice, the plugins
// the engine created with their boot times, and two links.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atlbase.h>
#include <atlwin.h>

#include <string>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "resource.h"

class CAboutDlg : public ATL::CDialogImpl<CAboutDlg>
{
public:
    enum
    {
        IDD = IDD_ABOUT,
        IDC_VERSION = 201,
        IDC_LEGAL = 202,
        IDC_LINK1 = 234,
        IDC_LINK2 = 235,
        IDC_PLUGINLIST = 251,
    };

    explicit CAboutDlg(EngineApi* pEngine);
    ~CAboutDlg();

    // The four columns of a plugin list: "Name" 90, "Description" 180,
    // "Version" 60, "Boot" 60 right-aligned.
    static void InsertPluginColumns(HWND hwndList);
    // The "Description" value of the plugin's registration (empty when missing).
    static std::wstring ReadDescription(REFCLSID clsid);
    static std::wstring FormatVersion(const WORD version[4]);
    static std::wstring FormatBootTime(DWORD ms);

    // The version line: string 10000 with the program's and the engine's versions.
    static std::wstring VersionLine(const WORD program[4], const WORD engine[4]);
    // The legal notice of a module's version resource: the block of the user's
    // default language and ANSI code page first, else "000004b0".
    static std::wstring LegalNotice(LPCWSTR modulePath);

    BEGIN_MSG_MAP(CAboutDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        COMMAND_ID_HANDLER(IDOK, OnCloseCmd)
        COMMAND_ID_HANDLER(IDCANCEL, OnCloseCmd)
        COMMAND_HANDLER(IDC_LINK1, STN_CLICKED, OnLinkClicked)
        COMMAND_HANDLER(IDC_LINK2, STN_CLICKED, OnLinkClicked)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCloseCmd(WORD, WORD, HWND, BOOL&);
    LRESULT OnLinkClicked(WORD, WORD, HWND, BOOL&);

private:
    bool IsLink(HWND hwnd) const;

    ATL::CComPtr<EngineApi> m_spEngine;
    HCURSOR m_hHand;
    HFONT m_hLinkFont;
};
