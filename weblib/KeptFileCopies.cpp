/*
 * Names complete copies beside their target and finds the newest by last write time.
 */
#include "KeptFileCopies.h"

#include <atomic>

namespace tolmarch {

const wchar_t CKeptFileCopies::Extension[] = L"whole";
const wchar_t CKeptFileCopies::Pattern[] = L".~*.whole";

bool CKeptFileCopies::Newest(LPCWSTR pszPath, CString& strCopy)
{
    FILETIME ftNewest = {};
    bool bFound = false;
    CKeptFileCopies::ForEach(pszPath, [&](const CString& strPath, const WIN32_FIND_DATAW& copy) {
        // On equal times the copy found first stays.
        if (!bFound || ::CompareFileTime(&copy.ftLastWriteTime, &ftNewest) > 0) {
            ftNewest = copy.ftLastWriteTime;
            strCopy = strPath;
            bFound = true;
        }
    });
    return bFound;
}

CString CKeptFileCopies::NameBeside(LPCWSTR pszPath, LPCWSTR pszExtension)
{
    static std::atomic<unsigned> s_counter(0);
    CString strName;
    // Both numbers are in hex, and ProcessOfTemp reads the first back in base 16: in process 6700
    // the first name ends in .~1a2c-1 and the extension.
    strName.Format(L"%s.~%lx-%x.%s", pszPath, ::GetCurrentProcessId(), (unsigned)++s_counter, pszExtension);
    return strName;
}

bool CKeptFileCopies::NameComplete(const CString& strTemp, LPCWSTR pszPath, CString& strCopy)
{
    // Each try draws a fresh number, so a name left by an earlier process with the same number is
    // stepped over; an error other than a taken name ends the loop.
    for (int nTry = 0; nTry < 16; ++nTry) {
        strCopy = CKeptFileCopies::NameBeside(pszPath, Extension);
        if (::MoveFileExW(strTemp, strCopy, MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD dwError = ::GetLastError();
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) {
            ::SetLastError(dwError);
            break;
        }
    }
    strCopy.Empty();
    return false;
}

} // namespace tolmarch
