#include "DamagedFileNotice.h"

#include <atlbase.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FailureReason.h"
#include "FeedReaderMessages.h"
#include "KeptFile.h"
#include "SiteTreeResource.h"

namespace {

// One notice as it was left: the text's resource and its two arguments.
struct Notice
{
    UINT nFormatId;
    CString strFirst;
    CString strSecond;
};

std::mutex g_lock;
std::vector<Notice> g_pending;
std::set<std::wstring> g_fullStores;
std::set<std::wstring> g_unwrittenStores;
// Store paths (lower case) and the names of the feeds and genres whose items they hold.
std::map<std::wstring, CString> g_storeNames;
HWND g_hNotify = NULL;

std::wstring PathKey(LPCWSTR pszPath)
{
    CString strKey(pszPath);
    strKey.MakeLower();
    return std::wstring(strKey.GetString());
}

// The name in quotes, as the user knows a feed or genre; empty for a record without a name.
CString QuotedName(LPCWSTR pszName)
{
    CString strName(pszName != NULL ? pszName : L"");
    strName.Trim();
    return strName.IsEmpty() ? strName : L"\"" + strName + L"\"";
}

CString FileNameOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind(L'\\') > strPath.ReverseFind(L'/') ? strPath.ReverseFind(L'\\')
                                                                             : strPath.ReverseFind(L'/');
    return strPath.Mid(nSlash + 1);
}

void AddNotice(UINT nFormatId, const CString& strFirst, const CString& strSecond = CString())
{
    HWND hNotify = NULL;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_pending.push_back(Notice{ nFormatId, strFirst, strSecond });
        hNotify = g_hNotify;
    }
    // Posted, never sent: a worker may add a notice while the frame waits for it.
    if (hNotify != NULL && ::IsWindow(hNotify))
        ::PostMessageW(hNotify, WM_APP_SETSTATUSTEXT, 0, 0);
}

// A kept file that a loader found missing was put back from the last complete copy saved: the
// user is told which, since what they see is that copy, not the file of the last session.
// An item store is told by the name of its feed or genre when one was given for it.
void TakeRestoredFiles()
{
    for (const tolmarch::RestoredKeptFile& restored : tolmarch::TakeRestoredKeptFiles()) {
        CString strName;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            auto it = g_storeNames.find(PathKey(restored.strPath));
            if (it != g_storeNames.end())
                strName = it->second;
        }
        if (strName.IsEmpty())
            AddNotice(IDS_KEPT_FILE_RESTORED, FileNameOf(restored.strPath), restored.strCopyPath);
        else
            AddNotice(IDS_ITEM_STORE_RESTORED, strName, restored.strCopyPath);
    }
}

} // namespace

bool CDamagedFileNotice::SetAside(LPCWSTR pszPath)
{
    CString strAside;
    const tolmarch::KeptFileAside result = tolmarch::SetKeptFileAside(pszPath, &strAside);
    if (result == tolmarch::KeptFileWasMissing)
        return true;
    if (result == tolmarch::KeptFileSetAside)
        AddNotice(IDS_DAMAGED_FILE_SET_ASIDE, FileNameOf(pszPath), strAside);
    else
        AddNotice(IDS_DAMAGED_FILE_LEFT, pszPath);
    return result == tolmarch::KeptFileSetAside;
}

bool CDamagedFileNotice::AfterFailedLoad(LPCWSTR pszPath, HRESULT hrLoad)
{
    if (pszPath == NULL || *pszPath == 0)
        return false;
    if (hrLoad == S_FALSE)
        return SetAside(pszPath);
    if (!tolmarch::KeptFileExists(pszPath))
        return true;
    AddNotice(IDS_DAMAGED_FILE_LEFT, pszPath);
    return false;
}

void CDamagedFileNotice::StoreFull(LPCWSTR pszPath, LPCWSTR pszName, bool bEveryTime)
{
    if (pszPath == NULL)
        return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_fullStores.insert(PathKey(pszPath)).second && !bEveryTime)
            return;
    }
    // The user knows the feed or genre by its name; the store's file name is only a hash. A
    // record without a name is known by its file.
    CString strName = QuotedName(pszName);
    if (strName.IsEmpty())
        strName = FileNameOf(pszPath);
    AddNotice(IDS_ITEM_STORE_FULL, strName);
}

void CDamagedFileNotice::StoreNotWritten(LPCWSTR pszPath, LPCWSTR pszName, HRESULT hrWrite)
{
    if (pszPath == NULL)
        return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_unwrittenStores.insert(PathKey(pszPath)).second)
            return;
    }
    CString strName = QuotedName(pszName);
    if (strName.IsEmpty())
        strName = FileNameOf(pszPath);
    AddNotice(IDS_ITEM_STORE_NOT_WRITTEN, strName, FailureReasonText(hrWrite));
}

void CDamagedFileNotice::NameStore(LPCWSTR pszPath, LPCWSTR pszName)
{
    if (pszPath == NULL || *pszPath == 0)
        return;
    const CString strName = QuotedName(pszName);
    std::lock_guard<std::mutex> lock(g_lock);
    if (strName.IsEmpty())
        g_storeNames.erase(PathKey(pszPath));
    else
        g_storeNames[PathKey(pszPath)] = strName;
}

std::vector<CString> CDamagedFileNotice::TakePendingNotices()
{
    TakeRestoredFiles();
    std::vector<Notice> pending;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        pending.swap(g_pending);
    }
    std::vector<CString> texts;
    for (const Notice& notice : pending) {
        CString strFormat, strText;
        strFormat.LoadString(notice.nFormatId);
        strText.Format(strFormat, notice.strFirst.GetString(), notice.strSecond.GetString());
        texts.push_back(strText);
    }
    return texts;
}

CString CDamagedFileNotice::TakePending()
{
    CString strPending;
    for (const CString& strText : TakePendingNotices()) {
        if (!strPending.IsEmpty())
            strPending += L" ";
        strPending += strText;
    }
    return strPending;
}

void CDamagedFileNotice::SetNotifyWindow(HWND hWnd)
{
    // Restores made before there was a frame are told with the other notices; each later one
    // wakes the frame as a notice does.
    tolmarch::SetKeptFileRestoredNotify(TakeRestoredFiles);
    TakeRestoredFiles();
    bool bPending = false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_hNotify = hWnd;
        bPending = !g_pending.empty();
    }
    if (hWnd != NULL && bPending)
        ::PostMessageW(hWnd, WM_APP_SETSTATUSTEXT, 0, 0);
}
