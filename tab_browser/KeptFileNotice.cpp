#include "KeptFileNotice.h"

#include <atlbase.h>
#include <atlstr.h>
#include <msxml2.h>

#include "KeptFile.h"
#include "resource.h"

namespace {

void TellUser(HWND hOwner, UINT nFormatId, LPCWSTR pszFirst, LPCWSTR pszSecond)
{
    const HINSTANCE hInstance = _AtlBaseModule.GetResourceInstance();
    WCHAR szFormat[256] = L"", szCaption[128] = L"";
    ::LoadStringW(hInstance, nFormatId, szFormat, _countof(szFormat));
    ::LoadStringW(hInstance, IDS_TAB_CAPTION, szCaption, _countof(szCaption));
    CString strText;
    strText.Format(szFormat, pszFirst, pszSecond != NULL ? pszSecond : L"");
    ::MessageBoxW(hOwner != NULL && ::IsWindow(hOwner) ? hOwner : NULL, strText, szCaption, MB_OK | MB_ICONWARNING);
}

} // namespace

bool SetDamagedFileAside(HWND hOwner, LPCWSTR pszPath)
{
    CString strAside;
    const tolmarch::KeptFileAside result = tolmarch::SetKeptFileAside(pszPath, &strAside);
    if (result == tolmarch::KeptFileWasMissing)
        return true;
    if (result == tolmarch::KeptFileSetAside)
        TellUser(hOwner, IDS_FILE_SET_ASIDE, pszPath, strAside);
    else
        TellUser(hOwner, IDS_FILE_LEFT, pszPath, NULL);
    return result == tolmarch::KeptFileSetAside;
}

void TellRestoredKeptFiles(HWND hOwner)
{
    for (const tolmarch::RestoredKeptFile& restored : tolmarch::TakeRestoredKeptFiles())
        TellUser(hOwner, IDS_FILE_RESTORED, restored.strPath, restored.strCopyPath);
}

void TellTabsNotKept(HWND hOwner, LPCWSTR pszPath)
{
    TellUser(hOwner, IDS_TABS_NOT_KEPT, pszPath, NULL);
}

bool LoadRanOutOfMemory(IXMLDOMDocument* pDoc, HRESULT hrLoad)
{
    if (hrLoad == E_OUTOFMEMORY)
        return true;
    CComPtr<IXMLDOMParseError> spError;
    long code = 0;
    return pDoc != NULL && pDoc->get_parseError(&spError) == S_OK && spError &&
           spError->get_errorCode(&code) == S_OK && code == E_OUTOFMEMORY;
}
