#include "KeptFile.h"

#include "KeptFileCopies.h"
#include "KeptFilePath.h"
#include "RestoredKeptFiles.h"

namespace tolmarch {

bool RestoreKeptFile(LPCWSTR pszPath, CString* pstrCopyPath)
{
    if (pstrCopyPath != NULL)
        pstrCopyPath->Empty();
    if (!CKeptFilePath::Usable(pszPath) || CKeptFilePath::MayBeThere(pszPath))
        return false;
    CString strCopy;
    if (!CKeptFileCopies::Newest(pszPath, strCopy))
        return false;
    // No replace: a file that appeared in between is newer still.
    if (!::MoveFileExW(strCopy, pszPath, MOVEFILE_WRITE_THROUGH))
        return false;
    if (pstrCopyPath != NULL)
        *pstrCopyPath = strCopy;
    CRestoredKeptFiles::Note(pszPath, strCopy);
    return true;
}

bool KeptFileExists(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == 0)
        return false;
    if (CKeptFilePath::MayBeThere(pszPath))
        return true;
    // The loader that looks finds the last complete copy in the file's place. A copy that cannot be
    // taken now (another program holds it) is still what the user had: the file is there, only it
    // cannot be read for the moment, and nothing may be written over it.
    return RestoreKeptFile(pszPath, NULL) || KeptFileOrCopyExists(pszPath);
}

bool KeptFileOrCopyExists(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == 0)
        return false;
    CString strCopy;
    return CKeptFilePath::MayBeThere(pszPath) ||
           (CKeptFilePath::Usable(pszPath) && CKeptFileCopies::Newest(pszPath, strCopy));
}

bool DeleteKeptFile(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == 0)
        return false;
    // The copies go first: while the file is still in place, no loader restores one of them. A
    // path too long to have copies is only deleted.
    bool bCopiesGone = true;
    if (CKeptFilePath::Usable(pszPath)) {
        CKeptFileCopies::ForEach(pszPath, [&](const CString& strCopy, const WIN32_FIND_DATAW&) {
            if (!::DeleteFileW(strCopy) && CKeptFilePath::IsThere(strCopy))
                bCopiesGone = false;
        });
    }
    if (!::DeleteFileW(pszPath)) {
        const DWORD dwError = ::GetLastError();
        if (dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND)
            return false;
    }
    return bCopiesGone;
}

} // namespace tolmarch
