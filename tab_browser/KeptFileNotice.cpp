#include "KeptFileNotice.h"

#include <atlbase.h>
#include <atlstr.h>

#include "KeptFile.h"
#include "resource.h"

bool SetDamagedFileAside(HWND hOwner, LPCWSTR pszPath)
{
    CString strAside;
    const tolmarch::KeptFileAside result = tolmarch::SetKeptFileAside(pszPath, &strAside);
    if (result == tolmarch::KeptFileWasMissing)
        return true;
    const HINSTANCE hInstance = _AtlBaseModule.GetResourceInstance();
    WCHAR szFormat[256] = L"", szCaption[128] = L"";
    ::LoadStringW(hInstance, result == tolmarch::KeptFileSetAside ? IDS_FILE_SET_ASIDE : IDS_FILE_LEFT, szFormat,
                  _countof(szFormat));
    ::LoadStringW(hInstance, IDS_TAB_CAPTION, szCaption, _countof(szCaption));
    CString strText;
    if (result == tolmarch::KeptFileSetAside)
        strText.Format(szFormat, pszPath, strAside.GetString());
    else
        strText.Format(szFormat, pszPath);
    ::MessageBoxW(hOwner != NULL && ::IsWindow(hOwner) ? hOwner : NULL, strText, szCaption, MB_OK | MB_ICONWARNING);
    return result == tolmarch::KeptFileSetAside;
}
