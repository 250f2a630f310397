#include "KeptFile.h"

#include <atlbase.h>

#include <atomic>
#include <cwchar>
#include <mutex>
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
std::atomic<KeptFileRestoredNotify> g_pfnRestoredNotify(NULL);

// The restores that no component has told yet.
struct CRestoredList
{
    std::mutex lock;
    std::vector<RestoredKeptFile> files;
};

CRestoredList& RestoredList()
{
    static CRestoredList list;
    return list;
}

void NoteRestored(LPCWSTR pszPath, const CString& strCopy)
{
    try {
        CRestoredList& list = RestoredList();
        std::lock_guard<std::mutex> lock(list.lock);
        list.files.push_back(RestoredKeptFile{ CString(pszPath), strCopy });
    } catch (...) {
        // Short of memory the file is still back in its place; only the notice is lost.
        return;
    }
    const KeptFileRestoredNotify pfnNotify = g_pfnRestoredNotify.load();
    if (pfnNotify != NULL)
        pfnNotify();
}

// A complete copy of a save that could not be put in place: written whole and flushed before it
// took this name, "<target>.~<process>-<number>.whole".
const wchar_t kCompleteCopyExtension[] = L"whole";
const wchar_t kCompleteCopyPattern[] = L".~*.whole";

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

// Calls fn(path, find data) for each complete copy beside the target.
template <typename Fn>
void ForEachCompleteCopy(LPCWSTR pszPath, Fn fn)
{
    const CString strFolder = FolderOf(pszPath);
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = ::FindFirstFileW(CString(pszPath) + kCompleteCopyPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            fn(strFolder + fd.cFileName, fd);
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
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

bool LastWriteOf(LPCWSTR pszPath, FILETIME& ftWritten)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(pszPath, GetFileExInfoStandard, &data))
        return false;
    ftWritten = data.ftLastWriteTime;
    return true;
}

// Temporary files of earlier saves of this target that never completed, and complete copies that
// a newer target has made needless.
void RemoveLeftovers(LPCWSTR pszPath)
{
    // While the target is missing, a leftover may be the only whole copy there is.
    FILETIME ftTarget;
    if (!FileIsThere(pszPath) || !LastWriteOf(pszPath, ftTarget))
        return;
    const CString strFolder = FolderOf(pszPath);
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
    ForEachCompleteCopy(pszPath, [&](const CString& strCopy, const WIN32_FIND_DATAW& copy) {
        if (::CompareFileTime(&copy.ftLastWriteTime, &ftTarget) <= 0)
            ::DeleteFileW(strCopy);
    });
}

// The newest complete copy beside the target; FALSE when there is none.
bool NewestCompleteCopy(LPCWSTR pszPath, CString& strCopy)
{
    FILETIME ftNewest = {};
    bool bFound = false;
    ForEachCompleteCopy(pszPath, [&](const CString& strPath, const WIN32_FIND_DATAW& copy) {
        if (!bFound || ::CompareFileTime(&copy.ftLastWriteTime, &ftNewest) > 0) {
            ftNewest = copy.ftLastWriteTime;
            strCopy = strPath;
            bFound = true;
        }
    });
    return bFound;
}

// A name beside the target that no other file of this process takes: "<target>.~<process>-<number>."
// followed by the extension.
CString NameBeside(LPCWSTR pszPath, LPCWSTR pszExtension)
{
    static std::atomic<unsigned> s_counter(0);
    CString strName;
    strName.Format(L"%s.~%lx-%x.%s", pszPath, ::GetCurrentProcessId(), (unsigned)++s_counter, pszExtension);
    return strName;
}

// A new, empty temporary file beside the target, already on the list of saves under way.
bool CreateTempBeside(LPCWSTR pszPath, CString& strTemp, HANDLE& hFile)
{
    for (int nTry = 0; nTry < 16; ++nTry) {
        strTemp = NameBeside(pszPath, L"tmp");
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

// Gives a temporary file, written whole and flushed, the name of a complete copy of the target, which
// the next loader that finds the target missing takes in its place. A file is never made under that
// name: a crash or a full disk while it is written would leave a cut copy that reads as complete.
bool NameComplete(const CString& strTemp, LPCWSTR pszPath, CString& strCopy)
{
    for (int nTry = 0; nTry < 16; ++nTry) {
        strCopy = NameBeside(pszPath, kCompleteCopyExtension);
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
            hr = LastErrorResult();
        else if (cbWritten != cbChunk)
            hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        pNext += cbChunk;
        cbLeft -= cbChunk;
    }
    if (SUCCEEDED(hr) && !::FlushFileBuffers(hFile))
        hr = LastErrorResult();
    if (!::CloseHandle(hFile) && SUCCEEDED(hr))
        hr = LastErrorResult();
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
        return LastErrorResult();
    const CSaveUnderWay underWay(strTemp);
    HRESULT hr = WriteWholeAndClose(hFile, pData, cbData);
    CString strCopy;
    if (SUCCEEDED(hr) && !NameComplete(strTemp, pszPath, strCopy))
        hr = LastErrorResult();
    if (FAILED(hr)) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    for (int nTry = 1;; ++nTry) {
        if (pfnStep(strCopy, pszPath))
            return S_OK;
        const DWORD dwError = ::GetLastError();
        hr = dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
        const bool bRefusedWhileMissing = dwError == ERROR_ACCESS_DENIED && !FileIsThere(pszPath);
        if (!FileIsThere(strCopy) || IsFolder(::GetFileAttributesW(pszPath)) ||
            !(bRefusedWhileMissing || HeldForAMoment(dwError)) || nTry >= kReplaceTries)
            break;
        ::Sleep(kReplaceRetryMs);
    }
    // A step that failed after all may still have put the copy in place.
    if (!FileIsThere(strCopy) && FileIsThere(pszPath))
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
            break;
        }
        if (!FileIsThere(strTemp) || IsFolder(::GetFileAttributesW(pszPath)) || !HeldForAMoment(dwError) ||
            nTry >= kReplaceTries)
            break;
        ::Sleep(kReplaceRetryMs);
    }
    HRESULT hr = dwError == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(dwError);
    if (FileIsThere(pszPath)) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    if (!bTargetWasThere) {
        // The target was missing before this save. When complete copies of an earlier save wait
        // beside it, the next loader takes the newest: this save's whole file, newer than all of
        // them, becomes that copy, or the loader would bring back what the user had before it. A
        // new file without copies leaves nothing.
        CString strCopy;
        if (!NewestCompleteCopy(pszPath, strCopy))
            ::DeleteFileW(strTemp);
        else if (FileIsThere(strTemp))
            NameComplete(strTemp, pszPath, strCopy);
        return hr;
    }
    // The old file is gone and the new one did not move in. The first temporary file stays, whole,
    // whatever becomes of the copy.
    if (FileIsThere(strTemp)) {
        const HRESULT hrCopy = PutCopyInPlace(pfnStep, pszPath, pData, cbData);
        if (hrCopy == S_OK) {
            ::DeleteFileW(strTemp);
            return S_OK;
        }
    }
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
    const HRESULT hr = WriteWholeAndClose(hFile, pData, cbData);
    if (FAILED(hr)) {
        ::DeleteFileW(strTemp);
        return hr;
    }
    return PutInPlace(strTemp, strTarget, pData, cbData);
}

namespace {

bool IsXmlSpace(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n';
}

// The last characters of the saved bytes before any closing white space, as far as they can be
// read without the document's encoding: UTF-16 (by its byte order mark or its first character)
// unit by unit, anything else byte by byte, where an end tag of ASCII characters reads the same.
std::wstring TailOf(const std::vector<BYTE>& bytes, size_t cchTail)
{
    const size_t cb = bytes.size();
    const bool bLittle16 = cb >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == '<' && bytes[1] == 0));
    const bool bBig16 = cb >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0 && bytes[1] == '<'));
    std::wstring units;
    if (bLittle16 || bBig16) {
        for (size_t i = 0; i + 1 < cb; i += 2)
            units += static_cast<wchar_t>(bLittle16 ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]);
    } else {
        const size_t nFrom = cb > cchTail * 4 + 16 ? cb - (cchTail * 4 + 16) : 0;
        for (size_t i = nFrom; i < cb; ++i)
            units += static_cast<wchar_t>(bytes[i]);
    }
    size_t nEnd = units.size();
    while (nEnd > 0 && (IsXmlSpace(units[nEnd - 1]) || units[nEnd - 1] == 0))
        --nEnd;
    units.resize(nEnd);
    return units.size() > cchTail ? units.substr(units.size() - cchTail) : units;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsAscii(const std::wstring& text)
{
    for (wchar_t ch : text) {
        if (ch >= 0x80)
            return false;
    }
    return true;
}

// Whether the bytes a document's save() wrote hold the whole document: a document with an element
// ends with that element's end tag (or, when it has no children, with the end of its empty tag).
// A save() that answers success over a stream write that failed gives bytes that are empty or cut.
HRESULT CheckWholeDocument(IXMLDOMDocument* pDoc, const std::vector<BYTE>& bytes)
{
    CComPtr<IXMLDOMElement> spRoot;
    HRESULT hr = pDoc->get_documentElement(&spRoot);
    if (FAILED(hr))
        return hr;
    if (!spRoot)
        return S_OK;
    const HRESULT hrCut = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    if (bytes.empty())
        return hrCut;
    CComBSTR bstrName;
    hr = spRoot->get_tagName(&bstrName);
    if (FAILED(hr))
        return hr;
    const std::wstring strEnd = L"</" + std::wstring(bstrName.m_str != NULL ? bstrName.m_str : L"") + L">";
    VARIANT_BOOL bChildren = VARIANT_FALSE;
    hr = spRoot->hasChildNodes(&bChildren);
    if (FAILED(hr))
        return hr;
    const std::wstring strTail = TailOf(bytes, strEnd.size());
    const bool bUtf16 = bytes.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0 || bytes[0] >= 0xFE);
    if (bChildren != VARIANT_TRUE && EndsWith(strTail, L"/>"))
        return S_OK;
    // A name beyond ASCII can be compared only in UTF-16; in other encodings the end of a tag is all
    // that can be seen.
    if (bUtf16 || IsAscii(strEnd))
        return EndsWith(strTail, strEnd) ? S_OK : hrCut;
    return EndsWith(strTail, L">") ? S_OK : hrCut;
}

} // namespace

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
    if (cb != 0) {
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
        if (FAILED(hr))
            return hr;
    }
    // Its own answer is not trusted: some systems' save() answers success over a failed write.
    hr = CheckWholeDocument(pDoc, bytes);
    if (FAILED(hr))
        bytes.clear();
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

namespace {

bool PathIsThere(LPCWSTR pszPath)
{
    if (::GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD dwError = ::GetLastError();
    return dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND && dwError != ERROR_INVALID_NAME &&
           dwError != ERROR_BAD_NETPATH;
}

} // namespace

bool RestoreKeptFile(LPCWSTR pszPath, CString* pstrCopyPath)
{
    if (pstrCopyPath != NULL)
        pstrCopyPath->Empty();
    if (!PathUsable(pszPath) || PathIsThere(pszPath))
        return false;
    CString strCopy;
    if (!NewestCompleteCopy(pszPath, strCopy))
        return false;
    // No replace: a file that appeared in between is newer still.
    if (!::MoveFileExW(strCopy, pszPath, MOVEFILE_WRITE_THROUGH))
        return false;
    if (pstrCopyPath != NULL)
        *pstrCopyPath = strCopy;
    NoteRestored(pszPath, strCopy);
    return true;
}

std::vector<RestoredKeptFile> TakeRestoredKeptFiles()
{
    std::vector<RestoredKeptFile> files;
    CRestoredList& list = RestoredList();
    std::lock_guard<std::mutex> lock(list.lock);
    files.swap(list.files);
    return files;
}

KeptFileRestoredNotify SetKeptFileRestoredNotify(KeptFileRestoredNotify pfnNotify)
{
    return g_pfnRestoredNotify.exchange(pfnNotify);
}

bool KeptFileExists(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == 0)
        return false;
    if (PathIsThere(pszPath))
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
    return PathIsThere(pszPath) || (PathUsable(pszPath) && NewestCompleteCopy(pszPath, strCopy));
}

bool DeleteKeptFile(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == 0)
        return false;
    // The copies go first: while the file is still in place, no loader restores one of them. A
    // path too long to have copies is only deleted.
    bool bCopiesGone = true;
    if (PathUsable(pszPath)) {
        ForEachCompleteCopy(pszPath, [&](const CString& strCopy, const WIN32_FIND_DATAW&) {
            if (!::DeleteFileW(strCopy) && FileIsThere(strCopy))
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
