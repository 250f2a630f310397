#include "DamagedFileNotice.h"

#include <atlbase.h>

#include <mutex>

#include "FeedReaderMessages.h"
#include "KeptFile.h"
#include "SiteTreeResource.h"

namespace {

std::mutex g_lock;
CString g_strPending;
HWND g_hNotify = NULL;

CString FileNameOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind(L'\\') > strPath.ReverseFind(L'/') ? strPath.ReverseFind(L'\\')
                                                                             : strPath.ReverseFind(L'/');
    return strPath.Mid(nSlash + 1);
}

void AddNotice(const CString& strText)
{
    HWND hNotify = NULL;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_strPending.IsEmpty())
            g_strPending += L" ";
        g_strPending += strText;
        hNotify = g_hNotify;
    }
    // Posted, never sent: a worker may add a notice while the frame waits for it.
    if (hNotify != NULL && ::IsWindow(hNotify))
        ::PostMessageW(hNotify, WM_APP_SETSTATUSTEXT, 0, 0);
}

} // namespace

bool CDamagedFileNotice::SetAside(LPCWSTR pszPath)
{
    CString strAside;
    const tolmarch::KeptFileAside result = tolmarch::SetKeptFileAside(pszPath, &strAside);
    if (result == tolmarch::KeptFileWasMissing)
        return true;
    CString strFormat, strText;
    if (result == tolmarch::KeptFileSetAside) {
        strFormat.LoadString(IDS_DAMAGED_FILE_SET_ASIDE);
        strText.Format(strFormat, FileNameOf(pszPath).GetString(), strAside.GetString());
    } else {
        strFormat.LoadString(IDS_DAMAGED_FILE_LEFT);
        strText.Format(strFormat, pszPath);
    }
    AddNotice(strText);
    return result == tolmarch::KeptFileSetAside;
}

CString CDamagedFileNotice::TakePending()
{
    std::lock_guard<std::mutex> lock(g_lock);
    CString strPending = g_strPending;
    g_strPending.Empty();
    return strPending;
}

void CDamagedFileNotice::SetNotifyWindow(HWND hWnd)
{
    bool bPending = false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_hNotify = hWnd;
        bPending = !g_strPending.IsEmpty();
    }
    if (hWnd != NULL && bPending)
        ::PostMessageW(hWnd, WM_APP_SETSTATUSTEXT, 0, 0);
}
