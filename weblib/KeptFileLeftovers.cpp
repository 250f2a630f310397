#include "KeptFileLeftovers.h"

#include <atlstr.h>

#include <cwchar>

#include "KeptFileCopies.h"
#include "KeptFilePath.h"
#include "SavesUnderWay.h"

namespace tolmarch {

namespace {

// The process number in a temporary file's name ("<target>.~<process>-<number>.tmp"); FALSE when the
// name has no such part.
bool ProcessOfTemp(LPCWSTR pszName, DWORD& dwProcess)
{
    const wchar_t* pszMark = wcsstr(pszName, L".~");
    if (pszMark == NULL)
        return false;
    for (const wchar_t* pszNext = wcsstr(pszMark + 2, L".~"); pszNext != NULL; pszNext = wcsstr(pszNext + 2, L".~"))
        pszMark = pszNext;
    wchar_t* pszEnd = NULL;
    const unsigned long ulProcess = wcstoul(pszMark + 2, &pszEnd, 16);
    if (pszEnd == pszMark + 2 || *pszEnd != L'-')
        return false;
    dwProcess = static_cast<DWORD>(ulProcess);
    return true;
}

bool ProcessIsRunning(DWORD dwProcess)
{
    const HANDLE hProcess = ::OpenProcess(SYNCHRONIZE, FALSE, dwProcess);
    if (hProcess == NULL)
        return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to look at
    const bool bRunning = ::WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT;
    ::CloseHandle(hProcess);
    return bRunning;
}

// No save takes a day: a temporary file that old is a leftover whatever process number it carries
// (the number may since have gone to another program).
bool OlderThanADay(const FILETIME& ftWritten)
{
    FILETIME ftNow;
    ::GetSystemTimeAsFileTime(&ftNow);
    ULARGE_INTEGER now, written;
    now.LowPart = ftNow.dwLowDateTime;
    now.HighPart = ftNow.dwHighDateTime;
    written.LowPart = ftWritten.dwLowDateTime;
    written.HighPart = ftWritten.dwHighDateTime;
    const ULONGLONG kDay = 24ULL * 60 * 60 * 10000000;
    return now.QuadPart > written.QuadPart && now.QuadPart - written.QuadPart > kDay;
}

bool IsLeftover(const CString& strTemp, const WIN32_FIND_DATAW& fd)
{
    DWORD dwProcess = 0;
    if (!ProcessOfTemp(fd.cFileName, dwProcess))
        return OlderThanADay(fd.ftLastWriteTime);
    if (dwProcess == ::GetCurrentProcessId())
        return !CSavesUnderWay::Instance().Contains(strTemp);
    return OlderThanADay(fd.ftLastWriteTime) || !ProcessIsRunning(dwProcess);
}

} // namespace

// Temporary files of earlier saves of this target that never completed, and complete copies that
// a newer target has made needless.
void CKeptFileLeftovers::Remove(LPCWSTR pszPath)
{
    // While the target is missing, a leftover may be the only whole copy there is.
    FILETIME ftTarget;
    if (!CKeptFilePath::IsThere(pszPath) || !CKeptFilePath::LastWriteOf(pszPath, ftTarget))
        return;
    const CString strFolder = CKeptFilePath::FolderOf(pszPath);
    WIN32_FIND_DATAW fd;
    HANDLE hFind = ::FindFirstFileW(CString(pszPath) + L".~*.tmp", &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const CString strTemp = strFolder + fd.cFileName;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsLeftover(strTemp, fd))
                ::DeleteFileW(strTemp);
        } while (::FindNextFileW(hFind, &fd));
        ::FindClose(hFind);
    }
    // A complete copy newer than the file in place holds what the user had last: only a loader
    // that finds the file missing takes it, and no save removes it.
    CKeptFileCopies::ForEach(pszPath, [&](const CString& strCopy, const WIN32_FIND_DATAW& copy) {
        if (::CompareFileTime(&copy.ftLastWriteTime, &ftTarget) <= 0)
            ::DeleteFileW(strCopy);
    });
}

} // namespace tolmarch
