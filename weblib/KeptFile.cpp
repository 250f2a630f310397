#include "KeptFile.h"

#include <atlbase.h>

#include <atomic>
#include <cwchar>
#include <vector>

namespace tolmarch {

namespace {

bool IsFolder(DWORD dwAttributes)
{
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileIsThere(LPCWSTR pszPath)
{
    return ::GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

// Errors of a volume that cannot replace a file in one step: there the write-through move does it.
bool ReplaceNotSupported(DWORD dwError)
{
    return dwError == ERROR_NOT_SUPPORTED || dwError == ERROR_INVALID_FUNCTION || dwError == ERROR_CALL_NOT_IMPLEMENTED;
}

BOOL ReplaceOrMove(LPCWSTR pszTemp, LPCWSTR pszTarget)
{
    const DWORD dwAttributes = ::GetFileAttributesW(pszTarget);
    // A folder of the target's name is never replaced by the file.
    if (IsFolder(dwAttributes)) {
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
        if (!ReplaceNotSupported(dwError) && (dwError != ERROR_FILE_NOT_FOUND || FileIsThere(pszTarget))) {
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

// The temporary files this process is writing or putting in place now, by full path: no other save
// of the same target removes them as leftovers.
class CSavesUnderWay
{
public:
    CSavesUnderWay() { ::InitializeCriticalSection(&m_cs); }
    ~CSavesUnderWay() { ::DeleteCriticalSection(&m_cs); }

    void Add(const CString& strTemp)
    {
        ::EnterCriticalSection(&m_cs);
        m_temps.push_back(strTemp);
        ::LeaveCriticalSection(&m_cs);
    }
    void Remove(const CString& strTemp)
    {
        ::EnterCriticalSection(&m_cs);
        for (size_t i = 0; i < m_temps.size(); ++i) {
            if (m_temps[i].CompareNoCase(strTemp) == 0) {
                m_temps.erase(m_temps.begin() + i);
                break;
            }
        }
        ::LeaveCriticalSection(&m_cs);
    }
    bool Contains(const CString& strTemp)
    {
        bool bFound = false;
        ::EnterCriticalSection(&m_cs);
        for (size_t i = 0; i < m_temps.size() && !bFound; ++i)
            bFound = m_temps[i].CompareNoCase(strTemp) == 0;
        ::LeaveCriticalSection(&m_cs);
        return bFound;
    }

private:
    CRITICAL_SECTION m_cs;
    std::vector<CString> m_temps;
};

CSavesUnderWay& SavesUnderWay()
{
    static CSavesUnderWay s_saves;
    return s_saves;
}

// Takes a temporary file off the list of saves under way when its save ends.
class CSaveUnderWay
{
public:
    explicit CSaveUnderWay(const CString& strTemp) : m_strTemp(strTemp) {}
    ~CSaveUnderWay() { SavesUnderWay().Remove(m_strTemp); }
    CSaveUnderWay(const CSaveUnderWay&) = delete;
    CSaveUnderWay& operator=(const CSaveUnderWay&) = delete;

private:
    CString m_strTemp;
};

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
        return !SavesUnderWay().Contains(strTemp);
    return OlderThanADay(fd.ftLastWriteTime) || !ProcessIsRunning(dwProcess);
}

// Temporary files of earlier saves of this target that never completed.
void RemoveLeftovers(LPCWSTR pszPath)
{
    // While the target is missing, a leftover may be the only whole copy there is.
    if (!FileIsThere(pszPath))
        return;
    const CString strFolder = FolderOf(pszPath);
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = ::FindFirstFileW(CString(pszPath) + L".~*.tmp", &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        const CString strTemp = strFolder + fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsLeftover(strTemp, fd))
            ::DeleteFileW(strTemp);
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
}

// A new, empty temporary file beside the target, already on the list of saves under way.
bool CreateTempBeside(LPCWSTR pszPath, CString& strTemp, HANDLE& hFile)
{
    static std::atomic<unsigned> s_counter(0);
    for (int nTry = 0; nTry < 16; ++nTry) {
        strTemp.Format(L"%s.~%lx-%x.tmp", pszPath, ::GetCurrentProcessId(), (unsigned)++s_counter);
        SavesUnderWay().Add(strTemp);
        hFile = ::CreateFileW(strTemp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile != INVALID_HANDLE_VALUE)
            return true;
        const DWORD dwError = ::GetLastError();
        SavesUnderWay().Remove(strTemp);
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

// The complete temporary file takes the target's place, or goes; it stays only when the target has
// gone too.
HRESULT PutInPlace(const CString& strTemp, LPCWSTR pszPath)
{
    KeptFileReplaceStep pfnStep = g_pfnReplaceStep.load();
    if (pfnStep == NULL)
        pfnStep = ReplaceOrMove;
    const bool bTargetWasThere = FileIsThere(pszPath);
    DWORD dwError = ERROR_SUCCESS;
    for (int nTry = 1;; ++nTry) {
        if (pfnStep(strTemp, pszPath))
            return S_OK;
        dwError = ::GetLastError();
        // A replace that failed half-way can have taken the old file away: the new one, complete
        // and flushed, then takes its place at once.
        if (bTargetWasThere && !FileIsThere(pszPath) && FileIsThere(strTemp)) {
            if (::MoveFileExW(strTemp, pszPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return S_OK;
            dwError = ::GetLastError();
        }
        if (!FileIsThere(strTemp) || IsFolder(::GetFileAttributesW(pszPath)) || !HeldForAMoment(dwError) ||
            nTry >= kReplaceTries)
            break;
        ::Sleep(kReplaceRetryMs);
    }
    const HRESULT hr = dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
    if (!bTargetWasThere || FileIsThere(pszPath))
        ::DeleteFileW(strTemp);
    return hr;
}

bool PathUsable(LPCWSTR pszPath)
{
    return pszPath != NULL && *pszPath != 0 && lstrlenW(pszPath) < MAX_PATH - 24;
}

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

// The file a save really replaces: the path itself, or for a symbolic link the file it names. A
// file with more than one name is refused (ERROR_NOT_SUPPORTED): a replace would part its names.
HRESULT ResolveTarget(LPCWSTR pszPath, CString& strTarget)
{
    strTarget = pszPath;
    const DWORD dwAttributes = ::GetFileAttributesW(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || IsFolder(dwAttributes))
        return S_OK;
    const HANDLE hFile = ::CreateFileW(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        // A link whose file cannot be reached is not replaced by a plain file.
        return (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? LastErrorResult() : S_OK;
    }
    HRESULT hr = S_OK;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileInformationByHandle(hFile, &info) && info.nNumberOfLinks > 1)
        hr = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    else if ((dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !FinalPathOf(hFile, strTarget))
        hr = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    ::CloseHandle(hFile);
    if (SUCCEEDED(hr) && !PathUsable(strTarget))
        hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return hr;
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
    CString strTarget;
    const HRESULT hrTarget = ResolveTarget(pszPath, strTarget);
    if (FAILED(hrTarget))
        return hrTarget;
    const DWORD dwAttributes = ::GetFileAttributesW(strTarget);
    // A file the user made read-only stays as it is; no wait makes it writable.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    RemoveLeftovers(strTarget);
    CString strTemp;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (!CreateTempBeside(strTarget, strTemp, hFile))
        return LastErrorResult();
    const CSaveUnderWay underWay(strTemp);
    // Every write is checked for its count: a full disk, a quota or a dropped share can take
    // fewer bytes than given without failing the call.
    bool bOk = true;
    HRESULT hr = S_OK;
    const BYTE* pNext = static_cast<const BYTE*>(pData);
    DWORD cbLeft = cbData;
    while (bOk && cbLeft > 0) {
        const DWORD cbChunk = cbLeft < 0x100000 ? cbLeft : 0x100000;
        DWORD cbWritten = 0;
        if (!::WriteFile(hFile, pNext, cbChunk, &cbWritten, NULL)) {
            bOk = false;
            hr = LastErrorResult();
        } else if (cbWritten != cbChunk) {
            bOk = false;
            hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        }
        pNext += cbChunk;
        cbLeft -= cbChunk;
    }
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
    return PutInPlace(strTemp, strTarget);
}

HRESULT SaveDocumentToBytes(IXMLDOMDocument* pDoc, std::vector<BYTE>& bytes)
{
    bytes.clear();
    if (pDoc == NULL)
        return E_INVALIDARG;
    CComPtr<IStream> spStream;
    HRESULT hr = ::CreateStreamOnHGlobal(NULL, TRUE, &spStream);
    if (FAILED(hr))
        return hr;
    if (!spStream)
        return E_OUTOFMEMORY;
    // The document writes itself as it would into a file: its declaration names the encoding.
    hr = pDoc->save(CComVariant(static_cast<IUnknown*>(spStream)));
    if (hr != S_OK)
        return SUCCEEDED(hr) ? E_FAIL : hr;
    STATSTG stat = {};
    hr = spStream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    if (stat.cbSize.QuadPart >= 0x7FFFFFF0)
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    HGLOBAL hGlobal = NULL;
    hr = ::GetHGlobalFromStream(spStream, &hGlobal);
    if (FAILED(hr))
        return hr;
    const size_t cb = static_cast<size_t>(stat.cbSize.QuadPart);
    if (::GlobalSize(hGlobal) < cb)
        return E_FAIL;
    if (cb == 0)
        return S_OK;
    const void* p = ::GlobalLock(hGlobal);
    if (p == NULL)
        return E_OUTOFMEMORY;
    hr = S_OK;
    try {
        bytes.assign(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + cb);
    } catch (...) {
        bytes.clear();
        hr = E_OUTOFMEMORY;
    }
    ::GlobalUnlock(hGlobal);
    return hr;
}

HRESULT SaveKeptDocument(IXMLDOMDocument* pDoc, LPCWSTR pszPath)
{
    if (pDoc == NULL || !PathUsable(pszPath))
        return E_INVALIDARG;
    // The document is made into bytes in memory first: its own save() into a file does not report
    // every failed write, and a cut file must never take the place of a whole one.
    std::vector<BYTE> bytes;
    const HRESULT hr = SaveDocumentToBytes(pDoc, bytes);
    if (FAILED(hr))
        return hr;
    return WriteKeptFile(pszPath, bytes.empty() ? NULL : bytes.data(), static_cast<DWORD>(bytes.size()));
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
