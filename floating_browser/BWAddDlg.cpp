/*
 * Moves an address and a reload period from the members into the edit fields at the start, and
 * back on OK. The caller presets m_strURL and m_minutes and should read them only after IDOK,
 * because m_strURL takes the typed text before the check. A refused address leaves the dialog
 * open.
 */
#include "BWAddDlg.h"

#include <commctrl.h>
#include <shlwapi.h>

#include "BrowserPropDlg.h"
#include "resource.h"

namespace {

CString LoadText(UINT id)
{
    // The resource module is asked first, then the program's own; with neither, the text is empty.
    CString str;
    if (!str.LoadString(_AtlBaseModule.GetResourceInstance(), id))
        str.LoadString(_AtlBaseModule.GetModuleInstance(), id);
    return str;
}

} // namespace

LRESULT CBWAddDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    const HWND hUrl = GetDlgItem(kUrlEdit);
    ::SetWindowTextW(hUrl, m_strURL);
    ::SetFocus(hUrl);
    ::SendMessageW(hUrl, EM_SETSEL, 0, -1);
    SendDlgItemMessage(kMinutesSpin, UDM_SETRANGE32, 0, kMaxMinutes);
    SetDlgItemInt(kMinutesEdit, m_minutes, FALSE);
    return FALSE;   // the focus is set
}

LRESULT CBWAddDlg::OnOK(WORD, WORD, HWND, BOOL&)
{
    const HWND hUrl = GetDlgItem(kUrlEdit);
    const int cch = ::GetWindowTextLengthW(hUrl);
    CString strURL;
    ::GetWindowTextW(hUrl, strURL.GetBuffer(cch + 1), cch + 1);
    strURL.ReleaseBuffer();
    m_strURL = strURL;
    if (::UrlIsW(m_strURL, URLIS_URL)) {
        // As the property dialog does: no more than a day between reloads.
        BOOL fOk = FALSE;
        const UINT minutes = GetDlgItemInt(kMinutesEdit, &fOk, FALSE);
        // Text that is no number clears fOk and gives 0. The spin's range does not limit typed
        // digits, hence the cap.
        m_minutes = !fOk ? 0 : minutes > (UINT)CBrowserPropDlg::kMaxReloadMinutes
                                   ? (UINT)CBrowserPropDlg::kMaxReloadMinutes
                                   : minutes;
        EndDialog(IDOK);
        return 0;
    }
    ::MessageBeep(MB_ICONHAND);
    CString strText;
    strText.Format(LoadText(IDS_URL_ERROR_TEXT), (LPCWSTR)m_strURL);
    ::MessageBoxW(m_hWnd, strText, LoadText(IDS_URL_ERROR_CAPTION), MB_ICONHAND);
    return 0;
}

LRESULT CBWAddDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}
