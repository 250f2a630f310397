// The option dialog: start with Windows (the "Run" value), automatic version
// check, minimise to the notification area, the show-main-window hot key and
// the user-interface language. It ends with IDOK only when an engine option
// changed and was saved, IDCANCEL otherwise, and -1 when the engine's options
// cannot be read.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atlbase.h>
#include <atlwin.h>

#include <string>
#include <vector>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "resource.h"

class COptionDlg : public ATL::CDialogImpl<COptionDlg>
{
public:
    enum
    {
        IDD = IDD_OPTION,
        IDC_RUN = 241,
        IDC_VERSIONCHECK = 242,
        IDC_MINIMIZETOTRAY = 252,
        IDC_HOTKEY = 253,
        IDC_LANGUAGE = 203,
    };

    explicit COptionDlg(EngineApi* pEngine);
    ~COptionDlg();

    // The folder searched for language libraries; "Lang" beside the program
    // unless set.
    void SetLanguageFolder(LPCWSTR folder) { m_languageFolder = folder ? folder : L""; }
    std::wstring GetLanguageFolder() const;

    // Registry place of the "Run" value.
    static LPCWSTR RunKey() { return L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"; }
    static LPCWSTR RunValue() { return L"Corvana"; }
    static LPCWSTR OptionKey() { return L"Software\\Tolmarch\\Corvana\\Option"; }

    // The file names behind the language list, in item order (the built-in
    // language as an empty name).
    const std::vector<std::wstring>& LanguageFiles() const { return m_languageFiles; }

    BEGIN_MSG_MAP(COptionDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOK(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

private:
    // The language file in use: the "LangFile" option, or the locale's
    // library name when the resources come from a library the locale chose.
    std::wstring CurrentLanguageFile(EngineOptions* pOptions) const;
    void AddLanguage(HICON hIcon, const std::wstring& name, const std::wstring& file, bool select);

    ATL::CComPtr<EngineApi> m_spEngine;
    std::wstring m_languageFolder;
    std::vector<std::wstring> m_languageFiles;
    HIMAGELIST m_hImageList;
    bool m_bRunExisted;
};
