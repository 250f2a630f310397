/*
 * Answers questions about a path from its text and its attributes, changing nothing on disk.
 */
#include "KeptFilePath.h"

namespace tolmarch {

bool CKeptFilePath::IsFolder(DWORD dwAttributes)
{
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
    // pass as a folder.
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CKeptFilePath::IsThere(LPCWSTR pszPath)
{
    return ::GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

bool CKeptFilePath::MayBeThere(LPCWSTR pszPath)
{
    if (::GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD dwError = ::GetLastError();
    return dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND && dwError != ERROR_INVALID_NAME &&
           dwError != ERROR_BAD_NETPATH;
}

bool CKeptFilePath::Usable(LPCWSTR pszPath)
{
    // 260 - 24 is 236, so at most 235 characters pass, which leaves room for a suffix such as
    // .~1a2c-1.whole.
    return pszPath != NULL && *pszPath != 0 && lstrlenW(pszPath) < MAX_PATH - 24;
}

CString CKeptFilePath::FolderOf(LPCWSTR pszPath)
{
    CString strFolder(pszPath);
    const int nBack = strFolder.ReverseFind(L'\\');
    const int nForward = strFolder.ReverseFind(L'/');
    // ReverseFind gives -1 for an absent separator, so the larger index is the last of either
    // kind: C:\a/b.xml yields C:\a/.
    const int nSlash = nBack > nForward ? nBack : nForward;
    return nSlash < 0 ? CString() : strFolder.Left(nSlash + 1);
}

bool CKeptFilePath::LastWriteOf(LPCWSTR pszPath, FILETIME& ftWritten)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(pszPath, GetFileExInfoStandard, &data))
        return false;
    ftWritten = data.ftLastWriteTime;
    return true;
}

HRESULT CKeptFilePath::LastErrorResult()
{
    const DWORD dwError = ::GetLastError();
    // HRESULT_FROM_WIN32 turns ERROR_SUCCESS into S_OK, which would report a failure as success.
    return dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
}

} // namespace tolmarch
