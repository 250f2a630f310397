#include "KeptFileTarget.h"

#include "KeptFilePath.h"

namespace tolmarch {

namespace {

typedef DWORD(WINAPI* GetFinalPathNameByHandleWFn)(HANDLE, LPWSTR, DWORD, DWORD);

// The path of the file an open handle names, without the "\\?\" form.
bool FinalPathOf(HANDLE hFile, CString& strPath)
{
    const HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    const GetFinalPathNameByHandleWFn pfnFinalPath =
        hKernel != NULL ? reinterpret_cast<GetFinalPathNameByHandleWFn>(
                              reinterpret_cast<void*>(::GetProcAddress(hKernel, "GetFinalPathNameByHandleW")))
                        : NULL;
    if (pfnFinalPath == NULL)
        return false;
    WCHAR szPath[MAX_PATH + 8] = {};
    const DWORD cch = pfnFinalPath(hFile, szPath, _countof(szPath), 0 /* FILE_NAME_NORMALIZED, VOLUME_NAME_DOS */);
    if (cch == 0 || cch >= _countof(szPath))
        return false;
    strPath = szPath;
    if (strPath.Left(8).CompareNoCase(L"\\\\?\\UNC\\") == 0)
        strPath = L"\\\\" + strPath.Mid(8);
    else if (strPath.Left(4) == L"\\\\?\\")
        strPath = strPath.Mid(4);
    return true;
}

} // namespace

// The file a save really replaces: the path itself, or for a symbolic link the file it names. A
// file with more than one name is refused (ERROR_NOT_SUPPORTED): a replace would part its names.
HRESULT CKeptFileTarget::Resolve(LPCWSTR pszPath, CString& strTarget)
{
    strTarget = pszPath;
    const DWORD dwAttributes = ::GetFileAttributesW(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || CKeptFilePath::IsFolder(dwAttributes))
        return S_OK;
    const HANDLE hFile = ::CreateFileW(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        // A link whose file cannot be reached is not replaced by a plain file.
        return (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? CKeptFilePath::LastErrorResult() : S_OK;
    }
    HRESULT hr = S_OK;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileInformationByHandle(hFile, &info) && info.nNumberOfLinks > 1)
        hr = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    else if ((dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !FinalPathOf(hFile, strTarget))
        hr = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    ::CloseHandle(hFile);
    if (SUCCEEDED(hr) && !CKeptFilePath::Usable(strTarget))
        hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return hr;
}

} // namespace tolmarch
