/*
 * Turns the outcome of setting aside, restoring or not keeping a file into a notice built from
 * string resources. The loaders' callers decide from the returned bool whether the path may be
 * written.
 */
#include "KeptFileNotice.h"

#include <atlbase.h>
#include <atlstr.h>
#include <msxml2.h>

#include "KeptFile.h"
#include "NoticeBox.h"
#include "resource.h"

namespace {

void TellUser(UINT nFormatId, LPCWSTR pszFirst, LPCWSTR pszSecond)
{
    const HINSTANCE hInstance = _AtlBaseModule.GetResourceInstance();
    WCHAR szFormat[256] = L"", szCaption[128] = L"";
    ::LoadStringW(hInstance, nFormatId, szFormat, _countof(szFormat));
    ::LoadStringW(hInstance, IDS_TAB_CAPTION, szCaption, _countof(szCaption));
    // Both arguments are passed every time; a format with a single placeholder leaves the second
    // unread.
    CString strText;
    strText.Format(szFormat, pszFirst, pszSecond != NULL ? pszSecond : L"");
    // The files are read while the portal starts: the notice never holds that start, and comes up
    // in front of the portal's frame, which holds the tab browser's window.
    tolmarch::CNoticeBox::Show(strText, szCaption, MB_OK | MB_ICONWARNING);
}

} // namespace

bool SetDamagedFileAside(HWND, LPCWSTR pszPath)
{
    CString strAside;
    const tolmarch::KeptFileAside result = tolmarch::SetKeptFileAside(pszPath, &strAside);
    // A missing file needs no notice, and nothing stands in the caller's way.
    if (result == tolmarch::KeptFileWasMissing)
        return true;
    if (result == tolmarch::KeptFileSetAside)
        TellUser(IDS_FILE_SET_ASIDE, pszPath, strAside);
    else
        TellUser(IDS_FILE_LEFT, pszPath, NULL);
    return result == tolmarch::KeptFileSetAside;
}

void TellRestoredKeptFiles(HWND)
{
    for (const tolmarch::RestoredKeptFile& restored : tolmarch::TakeRestoredKeptFiles())
        TellUser(IDS_FILE_RESTORED, restored.strPath, restored.strCopyPath);
}

void TellTabsNotKept(HWND, LPCWSTR pszPath)
{
    TellUser(IDS_TABS_NOT_KEPT, pszPath, NULL);
}

bool LoadRanOutOfMemory(IXMLDOMDocument* pDoc, HRESULT hrLoad)
{
    if (hrLoad == E_OUTOFMEMORY)
        return true;
    // The load call may report a plain failure while the real cause is only in the parse error, so
    // both are looked at. A null document with another result gives false.
    CComPtr<IXMLDOMParseError> spError;
    long code = 0;
    return pDoc != NULL && pDoc->get_parseError(&spError) == S_OK && spError &&
           spError->get_errorCode(&code) == S_OK && code == E_OUTOFMEMORY;
}
