#include "KeptFile.h"

#include <atomic>

#include "KeptFileCopies.h"
#include "KeptFileLeftovers.h"
#include "KeptFilePath.h"
#include "KeptFileTarget.h"
#include "SaveUnderWay.h"
#include "SavesUnderWay.h"

namespace tolmarch {

namespace {

// Errors of a volume that cannot replace a file in one step: there the write-through move does it.
bool ReplaceNotSupported(DWORD dwError)
{
    return dwError == ERROR_NOT_SUPPORTED || dwError == ERROR_INVALID_FUNCTION || dwError == ERROR_CALL_NOT_IMPLEMENTED;
}

BOOL ReplaceOrMove(LPCWSTR pszTemp, LPCWSTR pszTarget)
{
    const DWORD dwAttributes = ::GetFileAttributesW(pszTarget);
    // A folder of the target's name is never replaced by the file.
    if (CKeptFilePath::IsFolder(dwAttributes)) {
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
        // Keeps the target's attributes and security.
        if (::ReplaceFileW(pszTarget, pszTemp, NULL, REPLACEFILE_IGNORE_MERGE_ERRORS, NULL, NULL))
            return TRUE;
        const DWORD dwError = ::GetLastError();
        // Only when the target has vanished in between, or the volume cannot replace, may the
        // plain move stand in.
        if (!ReplaceNotSupported(dwError) && (dwError != ERROR_FILE_NOT_FOUND || CKeptFilePath::IsThere(pszTarget))) {
            ::SetLastError(dwError);
            return FALSE;
        }
    }
    return ::MoveFileExW(pszTemp, pszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::atomic<KeptFileReplaceStep> g_pfnReplaceStep(NULL);

// A new, empty temporary file beside the target, already on the list of saves under way.
bool CreateTempBeside(LPCWSTR pszPath, CString& strTemp, HANDLE& hFile)
{
    for (int nTry = 0; nTry < 16; ++nTry) {
        strTemp = CKeptFileCopies::NameBeside(pszPath, L"tmp");
        CSavesUnderWay::Instance().Add(strTemp);
        hFile = ::CreateFileW(strTemp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile != INVALID_HANDLE_VALUE)
            return true;
        const DWORD dwError = ::GetLastError();
        CSavesUnderWay::Instance().Remove(strTemp);
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) {
            ::SetLastError(dwError);
            return false;
        }
    }
    return false;
}

// A reader that has the target open for a moment (another program reading it, a virus scanner, an
// indexer) refuses its replacement only while it holds it: such a refusal is tried again a few
// times. So is a replace that could not finish its renames. A refused access (a read-only file, no
// right to it) is no moment's hold and fails at once.
bool HeldForAMoment(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION ||
           dwError == ERROR_UNABLE_TO_REMOVE_REPLACED || dwError == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
           dwError == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

const int kReplaceTries = 10;
const DWORD kReplaceRetryMs = 100;

// Writes the bytes to the open file, flushes and closes it. Every write is checked for its count:
// a full disk, a quota or a dropped share can take fewer bytes than given without failing the call.
HRESULT WriteWholeAndClose(HANDLE hFile, const void* pData, DWORD cbData)
{
    HRESULT hr = S_OK;
    const BYTE* pNext = static_cast<const BYTE*>(pData);
    DWORD cbLeft = cbData;
    while (SUCCEEDED(hr) && cbLeft > 0) {
        const DWORD cbChunk = cbLeft < 0x100000 ? cbLeft : 0x100000;
        DWORD cbWritten = 0;
        if (!::WriteFile(hFile, pNext, cbChunk, &cbWritten, NULL))
            hr = CKeptFilePath::LastErrorResult();
        else if (cbWritten != cbChunk)
            hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        pNext += cbChunk;
        cbLeft -= cbChunk;
    }
    if (SUCCEEDED(hr) && !::FlushFileBuffers(hFile))
        hr = CKeptFilePath::LastErrorResult();
    if (!::CloseHandle(hFile) && SUCCEEDED(hr))
        hr = CKeptFilePath::LastErrorResult();
    return hr;
}

// After a replace that took the old file away, the first temporary file may be held open by
// whoever stopped the replace: the bytes still at hand go into a complete copy of their own, which
// takes the target's place. The copy is written under a temporary name and is marked complete only
// once it is whole and flushed. A name that cannot be made for a moment (a file being deleted that
// someone still holds refuses access) is tried again while the target is missing. When the target
// still cannot be made the copy stays, marked complete, for the next loader of the file.
HRESULT PutCopyInPlace(KeptFileReplaceStep pfnStep, LPCWSTR pszPath, const void* pData, DWORD cbData)
{
    CString strTemp;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (!CreateTempBeside(pszPath, strTemp, hFile))
        return CKeptFilePath::LastErrorResult();
    const CSaveUnderWay underWay(strTemp);
    HRESULT hr = WriteWholeAndClose(hFile, pData, cbData);
    CString strCopy;
    if (SUCCEEDED(hr) && !CKeptFileCopies::NameComplete(strTemp, pszPath, strCopy))
        hr = CKeptFilePath::LastErrorResult();
    if (FAILED(hr)) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    for (int nTry = 1;; ++nTry) {
        if (pfnStep(strCopy, pszPath))
            return S_OK;
        const DWORD dwError = ::GetLastError();
        hr = dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
        const bool bRefusedWhileMissing = dwError == ERROR_ACCESS_DENIED && !CKeptFilePath::IsThere(pszPath);
        if (!CKeptFilePath::IsThere(strCopy) || CKeptFilePath::IsFolder(::GetFileAttributesW(pszPath)) ||
            !(bRefusedWhileMissing || HeldForAMoment(dwError)) || nTry >= kReplaceTries)
            break;
        ::Sleep(kReplaceRetryMs);
    }
    // A step that failed after all may still have put the copy in place.
    if (!CKeptFilePath::IsThere(strCopy) && CKeptFilePath::IsThere(pszPath))
        return S_OK;
    return hr;
}

// The complete temporary file takes the target's place, or goes; it stays only when the target has
// gone too, or as the newest complete copy of a target that was missing.
HRESULT PutInPlace(const CString& strTemp, LPCWSTR pszPath, const void* pData, DWORD cbData)
{
    KeptFileReplaceStep pfnStep = g_pfnReplaceStep.load();
    if (pfnStep == NULL)
        pfnStep = ReplaceOrMove;
    const bool bTargetWasThere = CKeptFilePath::IsThere(pszPath);
    DWORD dwError = ERROR_SUCCESS;
    for (int nTry = 1;; ++nTry) {
        if (pfnStep(strTemp, pszPath))
            return S_OK;
        dwError = ::GetLastError();
        // A replace that failed half-way can have taken the old file away: the new one, complete
        // and flushed, then takes its place at once.
        if (bTargetWasThere && !CKeptFilePath::IsThere(pszPath) && CKeptFilePath::IsThere(strTemp)) {
            if (::MoveFileExW(strTemp, pszPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return S_OK;
            dwError = ::GetLastError();
            break;
        }
        if (!CKeptFilePath::IsThere(strTemp) || CKeptFilePath::IsFolder(::GetFileAttributesW(pszPath)) ||
            !HeldForAMoment(dwError) || nTry >= kReplaceTries)
            break;
        ::Sleep(kReplaceRetryMs);
    }
    HRESULT hr = dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
    if (CKeptFilePath::IsThere(pszPath)) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    if (!bTargetWasThere) {
        // The target was missing before this save. When complete copies of an earlier save wait
        // beside it, the next loader takes the newest: this save's whole file, newer than all of
        // them, becomes that copy, or the loader would bring back what the user had before it. A
        // new file without copies leaves nothing.
        CString strCopy;
        if (!CKeptFileCopies::Newest(pszPath, strCopy))
            ::DeleteFileW(strTemp);
        else if (CKeptFilePath::IsThere(strTemp))
            CKeptFileCopies::NameComplete(strTemp, pszPath, strCopy);
        return hr;
    }
    // The old file is gone and the new one did not move in. The first temporary file stays, whole,
    // whatever becomes of the copy.
    if (CKeptFilePath::IsThere(strTemp)) {
        const HRESULT hrCopy = PutCopyInPlace(pfnStep, pszPath, pData, cbData);
        if (hrCopy == S_OK) {
            ::DeleteFileW(strTemp);
            return S_OK;
        }
    }
    return hr;
}

} // namespace

KeptFileReplaceStep SetKeptFileReplaceStep(KeptFileReplaceStep pfnStep)
{
    return g_pfnReplaceStep.exchange(pfnStep);
}

HRESULT WriteKeptFile(LPCWSTR pszPath, const void* pData, DWORD cbData)
{
    if (!CKeptFilePath::Usable(pszPath) || (pData == NULL && cbData != 0))
        return E_INVALIDARG;
    CString strTarget;
    const HRESULT hrTarget = CKeptFileTarget::Resolve(pszPath, strTarget);
    if (FAILED(hrTarget))
        return hrTarget;
    const DWORD dwAttributes = ::GetFileAttributesW(strTarget);
    // A file the user made read-only stays as it is; no wait makes it writable.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    CKeptFileLeftovers::Remove(strTarget);
    CString strTemp;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (!CreateTempBeside(strTarget, strTemp, hFile))
        return CKeptFilePath::LastErrorResult();
    const CSaveUnderWay underWay(strTemp);
    const HRESULT hr = WriteWholeAndClose(hFile, pData, cbData);
    if (FAILED(hr)) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    return PutInPlace(strTemp, strTarget, pData, cbData);
}

} // namespace tolmarch
