#include "KeptFile.h"

#include <atlbase.h>

#include <atomic>

namespace tolmarch {

namespace {

BOOL ReplaceOrMove(LPCWSTR pszTemp, LPCWSTR pszTarget)
{
    const DWORD dwAttributes = ::GetFileAttributesW(pszTarget);
    // A folder of the target's name is never replaced by the file.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
        // A target that another program holds without letting it go is not touched at all: some
        // systems' replace leaves working files of its own behind when it fails there.
        const HANDLE hTarget = ::CreateFileW(pszTarget, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hTarget == INVALID_HANDLE_VALUE)
            return FALSE;
        ::CloseHandle(hTarget);
        // Keeps the target's attributes and security; without a backup name a failure leaves the
        // target where it was.
        if (::ReplaceFileW(pszTarget, pszTemp, NULL, REPLACEFILE_IGNORE_MERGE_ERRORS, NULL, NULL))
            return TRUE;
        const DWORD dwError = ::GetLastError();
        // Only when the target has vanished in between may the plain move stand in.
        if (dwError != ERROR_FILE_NOT_FOUND || ::GetFileAttributesW(pszTarget) != INVALID_FILE_ATTRIBUTES) {
            ::SetLastError(dwError);
            return FALSE;
        }
    }
    return ::MoveFileExW(pszTemp, pszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::atomic<KeptFileReplaceStep> g_pfnReplaceStep(NULL);

HRESULT LastErrorResult()
{
    const DWORD dwError = ::GetLastError();
    return dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
}

CString FolderOf(LPCWSTR pszPath)
{
    CString strFolder(pszPath);
    const int nBack = strFolder.ReverseFind(L'\\');
    const int nForward = strFolder.ReverseFind(L'/');
    const int nSlash = nBack > nForward ? nBack : nForward;
    return nSlash < 0 ? CString() : strFolder.Left(nSlash + 1);
}

// Temporary files of earlier saves of this target that never completed.
void RemoveLeftovers(LPCWSTR pszPath)
{
    const CString strFolder = FolderOf(pszPath);
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = ::FindFirstFileW(CString(pszPath) + L".~*.tmp", &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ::DeleteFileW(strFolder + fd.cFileName);
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
}

// A new, empty temporary file beside the target.
bool CreateTempBeside(LPCWSTR pszPath, CString& strTemp, HANDLE& hFile)
{
    static std::atomic<unsigned> s_counter(0);
    for (int nTry = 0; nTry < 16; ++nTry) {
        strTemp.Format(L"%s.~%lx-%x.tmp", pszPath, ::GetCurrentProcessId(), (unsigned)++s_counter);
        hFile = ::CreateFileW(strTemp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile != INVALID_HANDLE_VALUE)
            return true;
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// A reader that has the target open for a moment (another program reading it, a virus scanner, an
// indexer) refuses its replacement only while it holds it: such a refusal is tried again a few times.
bool HeldForAMoment(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_ACCESS_DENIED;
}

const int kReplaceTries = 10;
const DWORD kReplaceRetryMs = 100;

// The complete temporary file takes the target's place, or goes.
HRESULT PutInPlace(const CString& strTemp, LPCWSTR pszPath)
{
    KeptFileReplaceStep pfnStep = g_pfnReplaceStep.load();
    const bool bOwnStep = pfnStep == NULL;
    if (bOwnStep)
        pfnStep = ReplaceOrMove;
    for (int nTry = 1;; ++nTry) {
        if (pfnStep(strTemp, pszPath))
            return S_OK;
        const DWORD dwError = ::GetLastError();
        const DWORD dwAttributes = ::GetFileAttributesW(pszPath);
        const bool bFolder = dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!bOwnStep || bFolder || !HeldForAMoment(dwError) || nTry >= kReplaceTries) {
            ::SetLastError(dwError);
            break;
        }
        ::Sleep(kReplaceRetryMs);
    }
    const HRESULT hr = LastErrorResult();
    ::DeleteFileW(strTemp);
    return hr;
}

bool PathUsable(LPCWSTR pszPath)
{
    return pszPath != NULL && *pszPath != 0 && lstrlenW(pszPath) < MAX_PATH - 24;
}

} // namespace

KeptFileReplaceStep SetKeptFileReplaceStep(KeptFileReplaceStep pfnStep)
{
    return g_pfnReplaceStep.exchange(pfnStep);
}

HRESULT WriteKeptFile(LPCWSTR pszPath, const void* pData, DWORD cbData)
{
    if (!PathUsable(pszPath) || (pData == NULL && cbData != 0))
        return E_INVALIDARG;
    RemoveLeftovers(pszPath);
    CString strTemp;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (!CreateTempBeside(pszPath, strTemp, hFile))
        return LastErrorResult();
    DWORD cbWritten = 0;
    bool bOk = cbData == 0 || (::WriteFile(hFile, pData, cbData, &cbWritten, NULL) && cbWritten == cbData);
    HRESULT hr = bOk ? S_OK : LastErrorResult();
    if (bOk && !::FlushFileBuffers(hFile)) {
        bOk = false;
        hr = LastErrorResult();
    }
    if (!::CloseHandle(hFile) && bOk) {
        bOk = false;
        hr = LastErrorResult();
    }
    if (!bOk) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    return PutInPlace(strTemp, pszPath);
}

HRESULT SaveKeptDocument(IXMLDOMDocument* pDoc, LPCWSTR pszPath)
{
    if (pDoc == NULL || !PathUsable(pszPath))
        return E_INVALIDARG;
    RemoveLeftovers(pszPath);
    CString strTemp;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (!CreateTempBeside(pszPath, strTemp, hFile))
        return LastErrorResult();
    ::CloseHandle(hFile);
    // The document writes itself as it always has (its declaration names the encoding); the file
    // is then opened again only to flush it.
    HRESULT hr = pDoc->save(CComVariant(strTemp.GetString()));
    if (hr == S_OK) {
        hFile = ::CreateFileW(strTemp, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile == INVALID_HANDLE_VALUE) {
            hr = LastErrorResult();
        } else {
            if (!::FlushFileBuffers(hFile))
                hr = LastErrorResult();
            if (!::CloseHandle(hFile) && hr == S_OK)
                hr = LastErrorResult();
        }
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    if (hr != S_OK) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    return PutInPlace(strTemp, pszPath);
}

CString KeptFileAsideName(LPCWSTR pszName, const SYSTEMTIME& when)
{
    CString strName;
    strName.Format(L"%s.damaged-%04u%02u%02u-%02u%02u%02u", pszName != NULL ? pszName : L"", when.wYear, when.wMonth,
                   when.wDay, when.wHour, when.wMinute, when.wSecond);
    return strName;
}

bool KeptFileExists(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == 0)
        return false;
    if (::GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD dwError = ::GetLastError();
    return dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND && dwError != ERROR_INVALID_NAME &&
           dwError != ERROR_BAD_NETPATH;
}

KeptFileAside SetKeptFileAside(LPCWSTR pszPath, CString* pstrAsidePath)
{
    if (pstrAsidePath != NULL)
        pstrAsidePath->Empty();
    if (!KeptFileExists(pszPath))
        return KeptFileWasMissing;
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const CString strBase = KeptFileAsideName(pszPath, now);
    for (int n = 1; n <= 100; ++n) {
        CString strAside = strBase;
        if (n > 1)
            strAside.AppendFormat(L"-%d", n);
        if (::MoveFileExW(pszPath, strAside, MOVEFILE_WRITE_THROUGH)) {
            if (pstrAsidePath != NULL)
                *pstrAsidePath = strAside;
            return KeptFileSetAside;
        }
        const DWORD dwError = ::GetLastError();
        if (dwError != ERROR_ALREADY_EXISTS && dwError != ERROR_FILE_EXISTS)
            break;
    }
    return KeptFileExists(pszPath) ? KeptFileNotMoved : KeptFileWasMissing;
}

} // namespace tolmarch
