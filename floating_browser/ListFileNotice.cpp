/*
 * Words the messages about saved window lists from the plugin's string resources and hands them to
 * a notice box. SetAside, LeaveAsItIs and the Tell methods build a text, and Post shows it, or
 * does nothing when the text is empty. The notice's handle goes back to the caller, who passes it
 * to Finish at the stop; TellNotWritten does that itself at once.
 */
#include "ListFileNotice.h"

#include "BrowserListFile.h"
#include "NoticeBox.h"
#include "PivletModule.h"
#include "resource.h"

namespace {

// The plugin's strings from the language library in force, else from the module itself (a
// language library may not carry every string).
CString LoadPluginText(UINT id)
{
    CString str;
    if (!str.LoadString(id)) {
        // LoadStringW cuts a text that does not fit, so the module's own text is limited to 511
        // characters here.
        WCHAR sz[512] = L"";
        if (::LoadStringW(_AtlBaseModule.GetModuleInstance(), id, sz, _countof(sz)) > 0)
            str = sz;
    }
    return str;
}

} // namespace

CString DamagedListNoticeText(tolmarch::KeptFileAside result, LPCWSTR pszPath, LPCWSTR pszAside)
{
    CString strText;
    if (result == tolmarch::KeptFileSetAside)
        strText.Format(LoadPluginText(IDS_LIST_SET_ASIDE), pszPath, pszAside != NULL ? pszAside : L"");
    else if (result == tolmarch::KeptFileNotMoved)
        strText.Format(LoadPluginText(IDS_LIST_LEFT), pszPath);
    // A result that neither branch names leaves the text empty, which Post takes as nothing to
    // tell.
    return strText;
}

CString ListFailureReason(HRESULT hr)
{
    CString strReason;
    if (hr == E_LIST_NOT_A_LIST || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_ENCRYPTED))
        strReason = LoadPluginText(IDS_LIST_NOT_A_LIST);
    else if (hr == E_LIST_NO_WINDOWS)
        strReason = LoadPluginText(IDS_LIST_NO_WINDOWS);
    else if (hr == E_LIST_TOO_LARGE)
        strReason.Format(LoadPluginText(IDS_LIST_TOO_LARGE), (ULONG)(kMaxBrowserListBytes / (1024 * 1024)));
    else {
        // Any other reason is the system's (a full disk, a file held by another program, no memory).
        LPWSTR pszError = NULL;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
        // in pszError, which is why the address of the pointer is passed. No arguments are given,
        // so placeholders in the message must be left alone (IGNORE_INSERTS).
        if (::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             NULL, (DWORD)hr, 0, reinterpret_cast<LPWSTR>(&pszError), 0, NULL) > 0 &&
            pszError != NULL) {
            strReason = pszError;
            // System messages end in a line break, which would add an empty line to the box.
            strReason.TrimRight();
        }
        if (pszError != NULL)
            ::LocalFree(pszError);
    }
    return strReason;
}

void CListFileNotice::Post(const CString& strText, HWND* phNotice)
{
    if (strText.IsEmpty())
        return;
    // Above the floating windows, which stay on top.
    *phNotice = tolmarch::CNoticeBox::Show(strText, LoadPluginText(IDS_PIVLET), MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

bool CListFileNotice::SetAside(LPCWSTR pszPath, HWND* phNotice)
{
    *phNotice = NULL;
    CString strAside;
    const tolmarch::KeptFileAside result = tolmarch::SetKeptFileAside(pszPath, &strAside);
    Post(DamagedListNoticeText(result, pszPath, strAside), phNotice);
    // A list that was missing gives true as well, without a notice.
    return result != tolmarch::KeptFileNotMoved;
}

void CListFileNotice::LeaveAsItIs(LPCWSTR pszPath, HWND* phNotice)
{
    *phNotice = NULL;
    Post(DamagedListNoticeText(tolmarch::KeptFileNotMoved, pszPath, NULL), phNotice);
}

void CListFileNotice::TellTooLarge(LPCWSTR pszPath, HWND* phNotice)
{
    *phNotice = NULL;
    CString strText;
    strText.Format(LoadPluginText(IDS_LIST_HELD_TOO_LARGE), pszPath, (ULONG)(kMaxBrowserListBytes / (1024 * 1024)));
    Post(strText, phNotice);
}

void CListFileNotice::TellOverLimit(LPCWSTR pszPath, ULONG count, HWND* phNotice)
{
    *phNotice = NULL;
    CString strText;
    strText.Format(LoadPluginText(IDS_LIST_OVER_LIMIT), pszPath, count, kBrowserWindowLimit, kBrowserWindowLimit);
    Post(strText, phNotice);
}

void CListFileNotice::TellNotWritten(LPCWSTR pszPath, HRESULT hr)
{
    CString strText;
    strText.Format(LoadPluginText(IDS_LIST_SAVE_FAILED), pszPath);
    const CString strReason = ListFailureReason(hr);
    if (!strReason.IsEmpty()) {
        strText += L"\r\n";
        strText += strReason;
    }
    // Nobody keeps this handle: Finish brings the notice up before the method returns.
    HWND hNotice = NULL;
    Post(strText, &hNotice);
    Finish(hNotice);
}

void CListFileNotice::TellRestored(HWND* phNotice)
{
    CString strText;
    for (const tolmarch::RestoredKeptFile& restored : tolmarch::TakeRestoredKeptFiles()) {
        CString strOne;
        strOne.Format(LoadPluginText(IDS_LIST_RESTORED), restored.strPath.GetString(),
                      restored.strCopyPath.GetString());
        if (!strText.IsEmpty())
            strText += L"\r\n\r\n";
        strText += strOne;
    }
    // Returns before *phNotice is touched, so a handle that the caller already keeps there
    // survives a call with nothing to tell.
    if (strText.IsEmpty())
        return;
    // A notice still waiting there waits on beside this one: both come up, and the stop brings up
    // whichever has not (FinishAll).
    *phNotice = NULL;
    Post(strText, phNotice);
}

void CListFileNotice::Finish(HWND hNotice)
{
    tolmarch::CNoticeBox::Finish(hNotice);
}

void CListFileNotice::FinishAll()
{
    tolmarch::CNoticeBox::FinishAll();
}
