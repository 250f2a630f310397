/*
 * Fetches a URL's body into memory or a file, on a worker thread or, through LoadSync, on the
 * caller's. StartLoad ends the earlier worker and starts Work; both ways meet in LoadLocalFile for
 * files and RunHttpRequest for HTTP. The latter drives asynchronous WinINet calls: StatusCallback
 * records completions in a CallContext, and the loading thread waits for them in short steps that
 * test the keep-going flag. What WinINet may still touch lies in a counted Session that can
 * outlive the load. The worker sets the results, so they are read once it is done.
 */
#include "InetLoader.h"

#include <process.h>
#include <new>
#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace tolmarch {

namespace {

// The body is handled in chunks of 5120 bytes (buffer growth, progress). A read
// waits until its buffer is full or the body ends, so the loader asks for one
// chunk at first and for more whole chunks only while reads come back full and
// fast: a quick stream then needs few read calls, each of which costs far more
// than the bytes it moves, and a slow one still reports every chunk.
const DWORD kReadChunk = 5120;
const DWORD kReadBlock = 52 * kReadChunk;
const DWORD kFastReadMs = 50;
const DWORD kRedirectSettleMs = 500;
const DWORD kPostPiece = 4096;
const DWORD kDefaultBuffer = 10240;
// A server's Content-Length is believed only up to this much memory up front;
// larger bodies grow the buffer as they arrive.
const DWORD kMaxInitialBuffer = 16 * 1024 * 1024;
const DWORD kPollMs = 100;
// How long a closed handle's last status callback is waited for.
const DWORD kClosingWaitMs = 10 * kPollMs;
const int kMaxWriteRetries = 10;

CString UpperCopy(const CString& s)
{
    CString upper(s);
    for (int i = 0; i < upper.GetLength(); ++i) {
        const WCHAR ch = upper[i];
        if (ch >= L'a' && ch <= L'z')
            upper.SetAt(i, (WCHAR)(ch - L'a' + L'A'));
    }
    return upper;
}

// Splits a URL as the loader needs it. FALSE when it is no URL.
struct UrlParts
{
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    WCHAR host[257] = {};
    INTERNET_PORT port = 0;
    std::vector<WCHAR> path;     // path and extra information
};

// The answer is FALSE for null, for text PathIsURLW does not take for a URL, and for one WinINet
// cannot split, such as one whose host name is too long for the buffer. Path and extra part are
// cracked into separate buffers and joined afterwards: /a and ?b=1 become /a?b=1.
BOOL SplitUrl(LPCWSTR pszUrl, UrlParts& parts)
{
    if (pszUrl == NULL || !PathIsURLW(pszUrl))
        return FALSE;
    const size_t urlLen = wcslen(pszUrl);
    parts.path.assign((urlLen > 2084 ? urlLen : 2084) + 1, L'\0');

    URL_COMPONENTSW uc = {};
    uc.dwStructSize = sizeof(uc);
    uc.lpszHostName = parts.host;
    uc.dwHostNameLength = 256;
    uc.lpszUrlPath = parts.path.data();
    uc.dwUrlPathLength = (DWORD)parts.path.size() - 1;
    // The extra information lands right behind the path.
    std::vector<WCHAR> extra(parts.path.size(), L'\0');
    uc.lpszExtraInfo = extra.data();
    uc.dwExtraInfoLength = (DWORD)extra.size() - 1;
    if (!InternetCrackUrlW(pszUrl, (DWORD)urlLen, ICU_DECODE, &uc)) {
        parts.host[0] = L'\0';
        return FALSE;
    }
    const size_t pathLen = wcslen(parts.path.data());
    const size_t extraLen = wcslen(extra.data());
    if (extraLen > 0) {
        parts.path.resize(pathLen + extraLen + 1);
        wmemcpy(parts.path.data() + pathLen, extra.data(), extraLen + 1);
    }
    parts.scheme = uc.nScheme;
    parts.port = uc.nPort;
    return TRUE;
}

// The memory of a body that arrives: a heap block of the announced length when the
// server's Content-Length lies within kMaxInitialBuffer. A larger claim buys nothing
// up front (it may be a lie, and the loaders of one process share its address
// space): such a body, like one without a length, starts in kDefaultBuffer bytes and
// the block grows geometrically as the data comes.
class BodyBuffer
{
public:
    // A length of 0 means unknown and takes kDefaultBuffer too. Where the allocation fails the
    // capacity is 0 and Data is NULL, which the owner must test before reading.
    explicit BodyBuffer(DWORD contentLength)
        : m_p(NULL)
        , m_capacity(contentLength && contentLength <= kMaxInitialBuffer ? contentLength : kDefaultBuffer)
    {
        m_p = (BYTE*)calloc(m_capacity, 1);
        if (m_p == NULL)
            m_capacity = 0;
    }
    ~BodyBuffer() { free(m_p); }
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;

    BYTE* Data() const { return m_p; }

    // Room for `more` bytes after the first `used`; false when memory ran out.
    bool MakeRoom(DWORD used, DWORD more)
    {
        if (m_p == NULL)
            return false;
        // The caller keeps used within the capacity; otherwise this subtraction would wrap.
        if (m_capacity - used >= more)
            return true;
        const DWORD missing = more - (m_capacity - used);
        if (m_capacity + missing < m_capacity)
            return false;
        // Doubling, or more where the piece needs it: a full block of 10240 bytes asked for 5120
        // more grows to 20480. Where doubling wraps past 32 bits, the block grows by just what is
        // missing.
        DWORD grown = m_capacity + (m_capacity > missing ? m_capacity : missing);
        if (grown < m_capacity)
            grown = m_capacity + missing;

        BYTE* bigger = (BYTE*)realloc(m_p, grown);
        if (bigger == NULL)
            return false;
        m_p = bigger;
        m_capacity = grown;
        return true;
    }

    // Hands the first `used` bytes over, in a block of exactly that size where possible.
    BYTE* Detach(DWORD used)
    {
        BYTE* p = m_p;
        // At least one byte is asked for, so that an empty body still gives a block and realloc
        // does not free it. The caller then owns the block and releases it with free.
        BYTE* exact = (BYTE*)realloc(p, used ? used : 1);
        if (exact)
            p = exact;
        m_p = NULL;
        m_capacity = 0;
        return p;
    }

private:
    BYTE* m_p;
    DWORD m_capacity;
};

// A full read in under kFastReadMs doubles the next request: 5120, 10240 and so on to 163840, then
// the cap of 266240. A short or slow read goes back to one chunk at once.
DWORD NextReadSize(DWORD current, DWORD asked, DWORD got, DWORD tookMs)
{
    if (got < asked || tookMs >= kFastReadMs)
        return kReadChunk;
    return current * 2 < kReadBlock ? current * 2 : kReadBlock;
}

// A cbMax of 0 means no bound. On success the caller owns pData and releases it with free; an
// empty file gives a one-byte block, so pData is not NULL even then. On failure the results are
// NULL and 0.
bool ReadWholeFile(HANDLE hFile, DWORD cbMax, BYTE*& pData, DWORD& cbData)
{
    pData = NULL;
    cbData = 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(hFile, &high);
    // INVALID_FILE_SIZE is also a possible low half, so the last error decides. Files of 4 GB and
    // more are refused, since the size is kept in 32 bits.
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0)
        return false;
    if (cbMax != 0 && low > cbMax)
        return false;
    BYTE* buf = (BYTE*)malloc(low ? low : 1);
    if (buf == NULL)
        return false;
    DWORD total = 0;
    while (total < low) {
        DWORD got = 0;
        if (!ReadFile(hFile, buf + total, low - total, &got, NULL)) {
            free(buf);
            return false;
        }
        if (got == 0)
            break;
        total += got;
    }
    pData = buf;
    cbData = total;
    return true;
}

} // namespace

// Everything an asynchronous WinINet call may still write to after the worker
// has given up on it: the call contexts, the read buffer and the POST body.
// WinINet finishes a pending call even when its handle is closed, so the
// session lives until the worker and every handle that was made are done.
struct CInetLoader::Session
{
    CallContext ctxConnect;
    CallContext ctxRequest;
    volatile LONG refs;
    INTERNET_BUFFERSA readBuffers;
    BYTE block[kReadBlock];
    std::vector<BYTE> post;
    DWORD written;

    Session()
        : refs(1)
        , written(0)
    {
        for (CallContext* ctx : { &ctxConnect, &ctxRequest }) {
            memset(ctx, 0, sizeof(*ctx));
            ctx->pSession = this;
            // The completion event resets itself when a wait takes it, as it serves one call after
            // another. The closing event stays set, since a handle closes once and the wait may
            // begin after the news.
            ctx->hCompleted = CreateEventW(NULL, FALSE, FALSE, NULL);
            ctx->hClosing = CreateEventW(NULL, TRUE, FALSE, NULL);
        }
        memset(&readBuffers, 0, sizeof(readBuffers));
    }
    ~Session()
    {
        for (CallContext* ctx : { &ctxConnect, &ctxRequest }) {
            CloseHandle(ctx->hCompleted);
            if (ctx->hClosing)
                CloseHandle(ctx->hClosing);
        }
    }
    void AddRef() { InterlockedIncrement(&refs); }
    void Release()
    {
        if (InterlockedDecrement(&refs) == 0)
            delete this;
    }
};

// ---------------------------------------------------------------------------
// CCertificateInfo

CInetLoader::CCertificateInfo::CCertificateInfo()
{
    Clear();
}

namespace {

// WinINet fills the strings of the certificate structure as ANSI text, whatever
// the declared character type: they are read as such and widened here.
CString CertificateText(LPCWSTR pszDeclared)
{
    const char* psz = reinterpret_cast<const char*>(pszDeclared);
    if (psz == NULL || *psz == '\0')
        return CString();
    const int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, NULL, 0);
    if (cch <= 1)
        return CString();
    CString text;
    MultiByteToWideChar(CP_ACP, 0, psz, -1, text.GetBuffer(cch), cch);
    text.ReleaseBuffer(cch - 1);
    return text;
}

} // namespace

// Copies everything out of pInfo, so the caller may free its strings right after. Null leaves the
// earlier values in place.
HRESULT CInetLoader::CCertificateInfo::Set(const INTERNET_CERTIFICATE_INFO* pInfo)
{
    if (pInfo == NULL)
        return E_INVALIDARG;
    m_ftExpiry = pInfo->ftExpiry;
    m_ftStart = pInfo->ftStart;
    m_strSubject = CertificateText(pInfo->lpszSubjectInfo);
    m_strIssuer = CertificateText(pInfo->lpszIssuerInfo);
    m_strProtocolName = CertificateText(pInfo->lpszProtocolName);
    m_strSignatureAlgName = CertificateText(pInfo->lpszSignatureAlgName);
    m_strEncryptionAlgName = CertificateText(pInfo->lpszEncryptionAlgName);
    m_dwKeySize = pInfo->dwKeySize;
    return S_OK;
}

void CInetLoader::CCertificateInfo::Clear()
{
    m_ftExpiry.dwLowDateTime = m_ftExpiry.dwHighDateTime = 0;
    m_ftStart.dwLowDateTime = m_ftStart.dwHighDateTime = 0;
    m_strSubject.Empty();
    m_strIssuer.Empty();
    m_strProtocolName.Empty();
    m_strSignatureAlgName.Empty();
    m_strEncryptionAlgName.Empty();
    m_dwKeySize = 0;
}

// ---------------------------------------------------------------------------
// Set-up and results

CInetLoader::CInetLoader(UINT nID)
    : m_nID(nID)
    , m_pData(NULL)
    , m_dwDataSize(0)
    , m_dwStatusCode(0)
    , m_hwndNotify(NULL)
    , m_hThread(NULL)
    , m_dwThreadId(0)
    , m_bKeepGoing(FALSE)
    , m_bRunning(FALSE)
    , m_dwFlags(INTERNET_FLAG_NO_CACHE_WRITE)
    , m_dwMaxDataSize(0)
    , m_dwErrorCode(0)
    , m_pNotify(NULL)
    , m_dwNotifyThread(0)
    , m_bToFile(false)
    , m_dwContentLength(0)
    , m_dwReceivedSize(0)
    , m_bReportProgress(false)
{
}

// The worker uses this object until it ends, so it is waited for before the members go away. Stop
// keeps the options, which are therefore cleared here.
CInetLoader::~CInetLoader()
{
    Stop();
    m_options.clear();
}

void CInetLoader::FreeData()
{
    free(m_pData);
    m_pData = NULL;
    m_dwDataSize = 0;
}

void CInetLoader::SetUserAgent(LPCWSTR pszUserAgent)
{
    m_strUserAgent = pszUserAgent ? pszUserAgent : L"";
}

void CInetLoader::SetHeaders(LPCWSTR pszHeaders)
{
    m_strHeaders = pszHeaders ? pszHeaders : L"";
}

void CInetLoader::SetPostData(const BYTE* pData, DWORD cbData)
{
    if (pData == NULL || cbData == 0)
        m_postData.clear();
    else
        m_postData.assign(pData, pData + cbData);
}

BOOL CInetLoader::SetFlags(DWORD dwFlags)
{
    m_dwFlags = dwFlags;
    return TRUE;
}

// Keeps a copy that each HTTP request sets on its root WinINet handle. Null or a length of 0 takes
// the option out again, and FALSE means memory ran out, with no value left for it.
BOOL CInetLoader::SetOption(DWORD dwOption, const void* pBuffer, DWORD cbBuffer)
{
    m_options.erase(dwOption);
    if (pBuffer == NULL || cbBuffer == 0)
        return TRUE;
    try {
        const BYTE* p = (const BYTE*)pBuffer;
        m_options[dwOption].assign(p, p + cbBuffer);
    } catch (...) {
        m_options.erase(dwOption);
        return FALSE;
    }
    return TRUE;
}

// Joins the base, the installed Internet Explorer version, the Windows version and the component.
// With Mozilla/4.0, 6.0, Windows NT 5.1 and InetLoader it gives: Mozilla/4.0 (Windows; MSIE 6.0;
// Windows NT 5.1; InetLoader). Where the registry has no version, that place stays empty.
int CInetLoader::BuildUserAgent(LPCWSTR pszBase, LPCWSTR pszComponent, CString& strUserAgent)
{
    WCHAR version[33] = {};
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_READ,
                      &hKey) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD cb = sizeof(version) - sizeof(WCHAR);
        if (RegQueryValueExW(hKey, L"Version", NULL, &type, (LPBYTE)version, &cb) != ERROR_SUCCESS ||
            type != REG_SZ)
            version[0] = L'\0';
        version[32] = L'\0';
        RegCloseKey(hKey);
    }
    // 6.0.2900.2180 reads 6.0.
    if (WCHAR* dot = wcschr(version, L'.')) {
        if (WCHAR* second = wcschr(dot + 1, L'.'))
            *second = L'\0';
    }

    OSVERSIONINFOW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    GetVersionExW(&osvi);
    CString windows;
    if (osvi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (osvi.dwMinorVersion >= 90)
            windows = L"Windows Me";
        else if (osvi.dwMinorVersion < 10)
            windows = L"Windows 95";
        else
            windows = L"Windows 98";
    } else if (osvi.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        windows.Format(L"Windows NT %d.%d", (int)osvi.dwMajorVersion, (int)osvi.dwMinorVersion);
    } else {
        windows.Format(L"Windows %d.%d.%d", (int)osvi.dwMajorVersion, (int)osvi.dwMinorVersion,
                       (int)osvi.dwBuildNumber);
    }

    strUserAgent.Format(L"%s (Windows; MSIE %s; %s; %s)", pszBase ? pszBase : L"", version,
                        windows.GetString(), pszComponent ? pszComponent : L"");
    return strUserAgent.GetLength();
}

// ---------------------------------------------------------------------------
// Starting and stopping

BOOL CInetLoader::Load(LPCWSTR pszUrl, HWND hwndNotify)
{
    if (pszUrl == NULL)
        return FALSE;
    return StartLoad(pszUrl, hwndNotify, NULL, 0, NULL);
}

// The calls to pNotify come on the worker thread, so it must stay alive until the load has ended
// or been stopped, and must cope with calls from that thread.
BOOL CInetLoader::LoadWithCallback(LPCWSTR pszUrl, IInetLoaderNotify* pNotify)
{
    if (pszUrl == NULL || pNotify == NULL)
        return FALSE;
    return StartLoad(pszUrl, NULL, pNotify, 0, NULL);
}

BOOL CInetLoader::LoadForThread(LPCWSTR pszUrl, DWORD dwThreadId)
{
    if (pszUrl == NULL)
        return FALSE;
    return StartLoad(pszUrl, NULL, NULL, dwThreadId, NULL);
}

BOOL CInetLoader::LoadToFile(LPCWSTR pszUrl, LPCWSTR pszTargetPath, DWORD dwThreadId)
{
    if (pszUrl == NULL || pszTargetPath == NULL)
        return FALSE;
    return StartLoad(pszUrl, NULL, NULL, dwThreadId, pszTargetPath);
}

// The earlier worker is stopped before the targets are set, so that it never
// reads fields the new load is changing.
BOOL CInetLoader::StartLoad(LPCWSTR pszUrl, HWND hwndNotify, IInetLoaderNotify* pNotify,
                            DWORD dwNotifyThread, LPCWSTR pszTargetPath)
{
    StopWorker();
    m_hwndNotify = hwndNotify;
    m_pNotify = pNotify;
    m_dwNotifyThread = dwNotifyThread;
    m_strTargetPath = pszTargetPath ? pszTargetPath : L"";
    m_bToFile = pszTargetPath != NULL;
    m_strUrl = pszUrl;
    m_bReportProgress = true;

    unsigned threadId = 0;
    // Made suspended so that the worker first runs when the handle, the id and the flags are set:
    // Work returns at once while m_bKeepGoing is FALSE, as StopWorker left it. _beginthreadex is
    // used since the worker calls the C runtime.
    HANDLE hThread = (HANDLE)_beginthreadex(NULL, 0, WorkerProc, this, CREATE_SUSPENDED, &threadId);
    if (hThread == NULL)
        return FALSE;
    m_hThread = hThread;
    m_dwThreadId = threadId;
    m_bKeepGoing = TRUE;
    m_bRunning = TRUE;
    ResumeThread(hThread);
    return TRUE;
}

// Asks the worker to end through the flag its waits test, then waits without a time limit. It must
// not be called on the worker thread, for instance from a notification, as the thread would wait
// for itself.
void CInetLoader::StopWorker()
{
    m_bKeepGoing = FALSE;
    if (m_hThread) {
        const DWORD wait = WaitForSingleObject(m_hThread, INFINITE);
        if (wait != WAIT_OBJECT_0 && wait != WAIT_FAILED)
            TerminateThread(m_hThread, 1);
        CloseHandle(m_hThread);
        m_hThread = NULL;
        m_dwThreadId = 0;
    }
}

// Takes the loader back to its empty state. User agent, headers and POST data go too and must be
// set again, while flags, options and the size bound stay. The worker ends first, because it reads
// and writes these members.
void CInetLoader::Stop()
{
    StopWorker();
    m_strUrl.Empty();
    m_strUserAgent.Empty();
    m_strHeaders.Empty();
    m_postData.clear();
    FreeData();
    m_dwStatusCode = 0;
    m_hwndNotify = NULL;
    m_pNotify = NULL;
    m_bRunning = FALSE;
    m_dwErrorCode = 0;
    m_strTargetPath.Empty();
    m_bToFile = false;
    m_certificate.Clear();
}

unsigned __stdcall CInetLoader::WorkerProc(void* pParam)
{
    static_cast<CInetLoader*>(pParam)->Work();
    return 0;
}

// Packs the id in the low word and the code in the high word, as a control does with WM_COMMAND:
// id 5 and code 2 give 0x00020005. Window and thread get a posted message, m_pNotify a direct call
// on the worker thread. LoadSync turns the reports off.
void CInetLoader::Notify(WORD wCode)
{
    if (!m_bReportProgress)
        return;
    const WPARAM wParam = MAKEWPARAM(m_nID, wCode);
    if (m_hwndNotify)
        PostMessageW(m_hwndNotify, WM_COMMAND, wParam, 0);
    if (m_pNotify)
        m_pNotify->OnLoadMessage(WM_COMMAND, wParam, 0);
    if (m_dwNotifyThread)
        PostThreadMessageW(m_dwNotifyThread, WM_COMMAND, wParam, 0);
}

void CInetLoader::Work()
{
    m_bRunning = TRUE;
    if (!m_bKeepGoing)
        return;

    LPCWSTR url = m_strUrl.GetString();
    if (wcsncmp(url, L"file://", 7) == 0) {
        // With three slashes after the scheme eight characters go, so that the path starts at the
        // drive letter. Of the escapes, %20 is the one turned back: C:/a%20b.txt becomes C:/a
        // b.txt.
        CString path(url + (wcsncmp(url, L"file:///", 8) == 0 ? 8 : 7));
        path.Replace(L"%20", L" ");
        LoadLocalFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE, FALSE);
    } else {
        if (m_strUserAgent.IsEmpty())
            BuildUserAgent(L"Mozilla/4.0", L"InetLoader", m_strUserAgent);
        RunHttpRequest(url, &m_bKeepGoing, m_bToFile);
    }

    // Cleared before the notifications, so that a receiver asking at once finds the load finished.
    m_bRunning = FALSE;
    // A stopped load reports no completion. A callback receiver gets OnLoadComplete first and then
    // the same news through Notify.
    if (m_bKeepGoing) {
        if (m_pNotify)
            m_pNotify->OnLoadComplete(m_nID, m_dwStatusCode);
        Notify(INETLOADER_COMPLETE);
    }
}

// A file that cannot be read, or is larger than m_dwMaxDataSize, leaves no data; the status
// becomes 404 with bMissingIs404 and otherwise stays as it was. Success counts as 200.
void CInetLoader::LoadLocalFile(LPCWSTR pszPath, DWORD dwShare, BOOL bMissingIs404)
{
    HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, dwShare, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    BYTE* data = NULL;
    DWORD size = 0;
    const bool ok = hFile != INVALID_HANDLE_VALUE && ReadWholeFile(hFile, m_dwMaxDataSize, data, size);
    if (hFile != INVALID_HANDLE_VALUE)
        CloseHandle(hFile);
    FreeData();
    if (ok) {
        m_pData = data;
        m_dwDataSize = size;
        m_dwStatusCode = 200;
    } else if (bMissingIs404) {
        m_dwStatusCode = 404;
    }
}

// Runs the load on the calling thread and answers the status: 400 for what is no URL or for a
// request without a reply, 0 for other schemes, 404 for an unreadable file, else what the server
// or LoadLocalFile gave. It starts no worker and stops none, so an asynchronous load must be over
// first. pbKeepGoing lets another thread break it off.
DWORD CInetLoader::LoadSync(LPCWSTR pszUrl, volatile BOOL* pbKeepGoing)
{
    m_dwStatusCode = 400;
    m_strUrl = pszUrl ? pszUrl : L"";
    m_bRunning = TRUE;
    m_strTargetPath.Empty();
    m_bToFile = false;
    m_bReportProgress = false;

    volatile BOOL ownFlag = TRUE;
    volatile BOOL* keep = pbKeepGoing ? pbKeepGoing : &ownFlag;

    UrlParts parts;
    if (SplitUrl(pszUrl, parts)) {
        switch (parts.scheme) {
        case INTERNET_SCHEME_FILE: {
            LPCWSTR path = parts.path.data();
            // "/C:/dir/a.txt" names the drive path.
            if (path[0] == L'/' && path[1] && path[2] == L':')
                ++path;
            LoadLocalFile(path, FILE_SHARE_READ, TRUE);
            break;
        }
        case INTERNET_SCHEME_HTTP:
        case INTERNET_SCHEME_HTTPS:
            if (m_strUserAgent.IsEmpty())
                BuildUserAgent(L"Mozilla/4.0", L"InetLoader", m_strUserAgent);
            RunHttpRequest(pszUrl, keep, false);
            break;
        default:
            m_dwStatusCode = 0;
            break;
        }
    }
    m_bRunning = FALSE;
    return m_dwStatusCode;
}

// ---------------------------------------------------------------------------
// The HTTP request

void CALLBACK CInetLoader::StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwStatus,
                                          LPVOID pInfo, DWORD cbInfo)
{
    (void)hInternet;
    // The context is the address of a CallContext inside a Session, given when the handle was
    // made. The root handle has none, so its callbacks end here. WinINet may call on a thread of
    // its own, so counters and flags change by interlocked calls.
    CallContext* ctx = reinterpret_cast<CallContext*>(dwContext);
    if (ctx == NULL)
        return;
    ctx->dwLastStatus = dwStatus;
    switch (dwStatus) {
    case INTERNET_STATUS_HANDLE_CREATED:
        if (pInfo && cbInfo >= sizeof(INTERNET_ASYNC_RESULT))
            ctx->hHandle = (HINTERNET)((INTERNET_ASYNC_RESULT*)pInfo)->dwResult;
        break;
    case INTERNET_STATUS_REQUEST_COMPLETE:
        if (pInfo && cbInfo >= sizeof(INTERNET_ASYNC_RESULT)) {
            const INTERNET_ASYNC_RESULT* res = (const INTERNET_ASYNC_RESULT*)pInfo;
            ctx->dwResult = res->dwResult;
            ctx->dwError = res->dwError;
            ctx->hHandle = (HINTERNET)res->dwResult;
        }
        InterlockedIncrement(&ctx->nCompletions);
        // Signalled last, after result, error and count are stored, since the waiting thread reads
        // them as soon as it wakes.
        SetEvent(ctx->hCompleted);
        break;
    case INTERNET_STATUS_REDIRECT:
        InterlockedIncrement(&ctx->nRedirects);
        break;
    case INTERNET_STATUS_HANDLE_CLOSING:
        InterlockedExchange(&ctx->bClosing, 1);
        // The event must be set before the reference is dropped: Release may delete the session,
        // and ctx with it.
        if (ctx->hClosing)
            SetEvent(ctx->hClosing);
        // The last word about this handle: it no longer needs the session.
        if (InterlockedExchange(&ctx->bHoldsSession, 0))
            ctx->pSession->Release();
        break;
    default:
        break;
    }
}

// Tests the flag at least every kPollMs, so a stop is seen within about 100 ms. FALSE means
// stopped, not failed, and the call may still be pending then; how the call itself went is in ctx.
// The event must be reset before the call is made, or an older signal would end the wait.
BOOL CInetLoader::WaitForCompletion(CallContext& ctx, volatile BOOL* pbKeepGoing)
{
    for (;;) {
        if (!*pbKeepGoing)
            return FALSE;
        if (WaitForSingleObject(ctx.hCompleted, kPollMs) == WAIT_OBJECT_0)
            return *pbKeepGoing ? TRUE : FALSE;
    }
}

// The caller must hold a session reference, because ctx is still used after the closing callback
// has dropped the handle's own. The wait is bounded by about a second in both branches, so a
// handle that stays silent does not hold the load.
void CInetLoader::CloseAndWait(HINTERNET hHandle, CallContext& ctx)
{
    if (hHandle == NULL)
        return;
    if (InternetCloseHandle(hHandle) && GetLastError() != ERROR_INVALID_HANDLE) {
        // The word that the handle is closing usually comes at once: woken by it rather than
        // polling for it, a load ends as soon as its handles are gone.
        if (ctx.hClosing)
            WaitForSingleObject(ctx.hClosing, kClosingWaitMs);
        else
            for (int i = 0; i < 10 && !ctx.bClosing; ++i)
                Sleep(kPollMs);
    }
}

// What the closer thread takes over.
struct CInetLoader::Closer
{
    Session* session;
    HINTERNET hRequest;
    HINTERNET hConnect;
    HINTERNET hInternet;
    HMODULE hModule;
};

// Closes the handles and drops the worker's session reference. With bAbandoned a thread takes over
// the handles, the reference and the closer; without it, or where that thread cannot be made, the
// closing is done here. The caller must not use the session afterwards.
void CInetLoader::CloseRequest(Session* session, HINTERNET hRequest, HINTERNET hConnect, HINTERNET hInternet,
                               bool bAbandoned)
{
    if (bAbandoned && hRequest != NULL) {
        // WinINet may read the rest of an unfinished body before it lets the request go, which for
        // a body that never ends is never. The closer thread keeps this module loaded until its
        // handles are closed (their last status callbacks run here), so the load ends now.
        Closer* closer = new (std::nothrow) Closer{ session, hRequest, hConnect, hInternet, NULL };
        // The call also adds a reference to the module, which the closer thread gives back, or
        // FreeLibrary below if no thread was made.
        if (closer != NULL &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                               reinterpret_cast<LPCWSTR>(&CInetLoader::CloserProc), &closer->hModule)) {
            HANDLE hThread = CreateThread(NULL, 0, CloserProc, closer, CREATE_SUSPENDED, NULL);
            if (hThread != NULL) {
                // Cleaning up never competes with the caller's own work.
                SetThreadPriority(hThread, GetThreadPriority(GetCurrentThread()));
                ResumeThread(hThread);
                CloseHandle(hThread);
                return;
            }
            FreeLibrary(closer->hModule);
        }
        delete closer;
    }
    // From the innermost handle outwards: request, connection, root. The status callback stays set
    // until both waits are over, because the closing news comes through it.
    CloseAndWait(hRequest, session->ctxRequest);
    CloseAndWait(hConnect, session->ctxConnect);
    InternetSetStatusCallbackW(hInternet, NULL);
    InternetCloseHandle(hInternet);
    session->Release();
}

DWORD WINAPI CInetLoader::CloserProc(void* pParam)
{
    Closer* closer = static_cast<Closer*>(pParam);
    const HMODULE hModule = closer->hModule;
    CloseRequest(closer->session, closer->hRequest, closer->hConnect, closer->hInternet, false);
    delete closer;
    // Dropping the module and ending the thread must be one call: after a plain FreeLibrary the
    // code to return to could be unloaded. hModule was copied because closer is already gone.
    FreeLibraryAndExitThread(hModule, 0);
    return 0;
}

// Runs one request: opens the handles, sends, writes the POST body, ends the request and reads the
// reply. In it, sent means that the reply may be asked for, and ended that the wait for the reply
// is over. Errors go to m_dwErrorCode, and a stop skips the remaining steps. Once the session
// exists there is no early return, so CloseRequest is reached from each path.
void CInetLoader::RunHttpRequest(LPCWSTR pszUrl, volatile BOOL* pbKeepGoing, bool bToFile)
{
    UrlParts parts;
    SplitUrl(pszUrl, parts);
    const bool secure = parts.scheme == INTERNET_SCHEME_HTTPS;
    const bool post = !m_postData.empty();
    const DWORD flags = m_dwFlags | (secure ? INTERNET_FLAG_SECURE : 0);

    HINTERNET hInternet = InternetOpenW(m_strUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL,
                                        INTERNET_FLAG_ASYNC);
    if (hInternet == NULL) {
        m_dwErrorCode = GetLastError();
        FreeData();
        return;
    }
    // Options and the status callback are set on the root handle before the connection and the
    // request are made, as those take them over from it.
    for (auto& option : m_options)
        InternetSetOptionW(hInternet, option.first, option.second.data(), (DWORD)option.second.size());
    if (InternetSetStatusCallbackW(hInternet, StatusCallback) == INTERNET_INVALID_STATUS_CALLBACK) {
        m_dwErrorCode = GetLastError();
        FreeData();
        InternetCloseHandle(hInternet);
        return;
    }

    Session* session = new Session;
    // A copy, because a pending write may read it after the loader's own data has changed.
    session->post = m_postData;
    CallContext& ctxConnect = session->ctxConnect;
    CallContext& ctxRequest = session->ctxRequest;

    HINTERNET hRequest = NULL;
    bool sent = false;
    DWORD completionError = 0;

    // Each handle that is made holds the session until WinINet says it is closing.
    session->AddRef();
    ctxConnect.bHoldsSession = 1;
    HINTERNET hConnect = InternetConnectW(hInternet, parts.host, parts.port, NULL, NULL,
                                          INTERNET_SERVICE_HTTP, 0, (DWORD_PTR)&ctxConnect);
    // The exchange lets one side alone drop the handle's reference: this one if no handle was
    // made, or the closing callback if it came first.
    if (hConnect == NULL && InterlockedExchange(&ctxConnect.bHoldsSession, 0))
        session->Release();
    if (hConnect != NULL) {
        DWORD requestFlags = flags | INTERNET_FLAG_ASYNC;
        if (post)
            requestFlags |= INTERNET_FLAG_NO_CACHE_WRITE;
        session->AddRef();
        ctxRequest.bHoldsSession = 1;
        hRequest = HttpOpenRequestW(hConnect, post ? L"POST" : L"GET", parts.path.data(), NULL, L"",
                                    NULL, requestFlags, (DWORD_PTR)&ctxRequest);
        if (hRequest == NULL && InterlockedExchange(&ctxRequest.bHoldsSession, 0))
            session->Release();
    }
    if (hConnect == NULL || hRequest == NULL) {
        m_dwErrorCode = GetLastError();
        FreeData();
    } else {
        CString headers;
        if (!m_strHeaders.IsEmpty()) {
            // A POST with headers of its own still gets the two defaults, each unless the caller
            // named it. The search runs in an upper-case copy, so Content-Type is found in any
            // spelling. For a GET, the caller's headers replace the default Accept.
            if (post) {
                const CString upper = UpperCopy(m_strHeaders);
                if (upper.Find(L"ACCEPT:") < 0)
                    headers += L"Accept: */*\r\n";
                if (upper.Find(L"CONTENT-TYPE:") < 0)
                    headers += L"Content-type: application/x-www-form-urlencoded\r\n";
            }
            headers += m_strHeaders;
        } else {
            headers = post ? L"Accept: */*\r\nContent-type: application/x-www-form-urlencoded"
                           : L"Accept: */*";
        }

        for (;;) {
            if (!HttpAddRequestHeadersW(hRequest, headers, (DWORD)-1L, HTTP_ADDREQ_FLAG_ADD)) {
                m_dwErrorCode = GetLastError();
                break;
            }
            INTERNET_BUFFERSW buffers = {};
            buffers.dwStructSize = sizeof(buffers);
            buffers.dwBufferTotal = (DWORD)session->post.size();
            ResetEvent(ctxRequest.hCompleted);
            ctxRequest.dwError = 0;
            DWORD sendError = 0;
            if (!HttpSendRequestExW(hRequest, post ? &buffers : NULL, NULL, 0, (DWORD_PTR)&ctxRequest)) {
                const DWORD err = GetLastError();
                if (err != ERROR_IO_PENDING) {
                    m_dwErrorCode = err;
                    break;
                }
                if (!WaitForCompletion(ctxRequest, pbKeepGoing))
                    break;
                // A failure reported without an error code gets one here, since a sendError of 0
                // counts as success.
                if (!ctxRequest.dwResult)
                    sendError = ctxRequest.dwError ? ctxRequest.dwError : ERROR_INTERNET_CONNECTION_ABORTED;
            }
            // A send that succeeded at once needs no waiting.

            if (sendError == ERROR_INTERNET_INCORRECT_PASSWORD ||
                sendError == ERROR_INTERNET_SEC_CERT_DATE_INVALID ||
                sendError == ERROR_INTERNET_SEC_CERT_CN_INVALID ||
                sendError == ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR ||
                sendError == ERROR_INTERNET_POST_IS_NON_SECURE ||
                sendError == ERROR_INTERNET_INVALID_CA) {
                // In the background nobody can be asked: the error ends the load.
                if (flags & INTERNET_FLAG_NO_UI) {
                    m_dwErrorCode = sendError;
                    break;
                }
                HWND owner = m_hwndNotify ? m_hwndNotify : GetDesktopWindow();
                const DWORD answer = InternetErrorDlg(owner, hRequest, sendError,
                                                      FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                                          FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                                          FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                                      NULL);
                if (answer == ERROR_SUCCESS)
                    continue;
                sent = true;
                break;
            }
            if (sendError != 0) {
                m_dwErrorCode = sendError;
                break;
            }
            sent = true;
            break;
        }

        if (sent && post) {
            // The body goes out in pieces of 4096 bytes: 10000 bytes take 4096, 4096 and 1808. pos
            // advances by what was written, so a short write resumes where it ended.
            DWORD pos = 0;
            int retries = 0;
            const DWORD total = (DWORD)session->post.size();
            while (pos < total && *pbKeepGoing) {
                const DWORD piece = total - pos < kPostPiece ? total - pos : kPostPiece;
                session->written = 0;
                ResetEvent(ctxRequest.hCompleted);
                BOOL ok = InternetWriteFile(hRequest, session->post.data() + pos, piece, &session->written);
                DWORD err = ok ? 0 : GetLastError();
                if (!ok && err == ERROR_IO_PENDING) {
                    if (!WaitForCompletion(ctxRequest, pbKeepGoing))
                        break;
                    ok = (BOOL)ctxRequest.dwResult;
                    err = ok ? 0 : ctxRequest.dwError;
                    // A pending write that succeeded without a count is taken as having written
                    // the whole piece; otherwise the piece would be sent again.
                    if (ok && session->written == 0)
                        session->written = piece;
                }
                if (session->written == 0) {
                    // Tried again a few times, not for ever.
                    if (++retries > kMaxWriteRetries) {
                        m_dwErrorCode = err ? err : ERROR_INTERNET_CONNECTION_ABORTED;
                        sent = false;
                        break;
                    }
                    continue;
                }
                // Progress clears the count, so just failures in a row add up, and the eleventh
                // ends the load.
                retries = 0;
                pos += session->written;
            }
            if (!*pbKeepGoing)
                sent = false;
        }

        if (sent) {
            ResetEvent(ctxRequest.hCompleted);
            ctxRequest.dwError = 0;
            // Success is assumed beforehand, so that a completion that carries no result is not
            // read as a failure.
            ctxRequest.dwResult = 1;
            InterlockedExchange(&ctxRequest.nRedirects, 0);
            // The send and the writes have counted completions too; the wait after a redirect
            // below needs those of this call alone.
            InterlockedExchange(&ctxRequest.nCompletions, 0);
            bool ended = true;
            if (!HttpEndRequestW(hRequest, NULL, 0, (DWORD_PTR)&ctxRequest)) {
                const DWORD err = GetLastError();
                if (err != ERROR_IO_PENDING) {
                    m_dwErrorCode = err;
                    ended = false;
                } else if (!WaitForCompletion(ctxRequest, pbKeepGoing)) {
                    ended = false;
                } else {
                    // A redirect followed inside the request can report the
                    // resent request's completion before the request's own;
                    // a read must not take that late one for its own. It is
                    // waited for only while it has not come, like every wait
                    // of the worker in steps that test the keep-going flag.
                    const DWORD settleStart = GetTickCount();
                    // Without a redirect the loop is skipped at once. After one, a single
                    // completion so far means up to about 500 ms of waiting for the second, in
                    // steps of 100 ms.
                    while (ctxRequest.nRedirects > 0 && ctxRequest.nCompletions < 2 && *pbKeepGoing &&
                           GetTickCount() - settleStart < kRedirectSettleMs)
                        WaitForSingleObject(ctxRequest.hCompleted, kPollMs);
                    if (!*pbKeepGoing)
                        ended = false;
                }
                if (ended && !ctxRequest.dwResult) {
                    completionError = ctxRequest.dwError ? ctxRequest.dwError : ERROR_INTERNET_CONNECTION_ABORTED;
                }
            }

            if (ended) {
                if (flags & INTERNET_FLAG_SECURE) {
                    INTERNET_CERTIFICATE_INFO info = {};
                    DWORD cb = sizeof(info);
                    if (InternetQueryOptionW(hRequest, INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT,
                                             &info, &cb)) {
                        m_certificate.Set(&info);
                        // WinINet allocates these strings for the caller; they can go now because
                        // Set has copied them.
                        LocalFree(info.lpszSubjectInfo);
                        LocalFree(info.lpszIssuerInfo);
                        LocalFree(info.lpszProtocolName);
                        LocalFree(info.lpszSignatureAlgName);
                        LocalFree(info.lpszEncryptionAlgName);
                    } else {
                        m_certificate.Clear();
                    }
                }
                if (completionError == 0)
                    m_dwErrorCode = bToFile ? ReadToFile(*session, hRequest, pbKeepGoing)
                                            : ReadToMemory(*session, hRequest, pbKeepGoing);
                else
                    m_dwErrorCode = completionError;
            }
        }
        if (!sent)
            FreeData();
    }

    // A body read to its end, or no body at all, leaves nothing for WinINet to wait for.
    CloseRequest(session, hRequest, hConnect, hInternet, m_dwErrorCode != 0 || !*pbKeepGoing);
}

// Must come before ReadBody, which measures the rest of the body from the announced length and the
// received size set here. A length of 0 stands for unknown, and a status that cannot be read
// leaves the earlier one.
void CInetLoader::QueryReplyHeaders(HINTERNET hRequest)
{
    DWORD status = 0;
    DWORD cb = sizeof(status);
    if (HttpQueryInfoW(hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &cb, NULL))
        m_dwStatusCode = status;
    DWORD length = 0;
    cb = sizeof(length);
    if (!HttpQueryInfoW(hRequest, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &cb,
                        NULL))
        length = 0;
    m_dwContentLength = length;
    m_dwReceivedSize = 0;
}

// TRUE with cbRead 0 is the end of the body. FALSE with dwError 0 is a stop, and FALSE with an
// error a failed read. The bytes land at the start of session.block and must be used before the
// next call overwrites them.
BOOL CInetLoader::ReadChunk(Session& session, HINTERNET hRequest, DWORD dwWant,
                            volatile BOOL* pbKeepGoing, DWORD& cbRead, DWORD& dwError)
{
    cbRead = 0;
    dwError = 0;
    CallContext& ctx = session.ctxRequest;
    const DWORD want = dwWant < kReadBlock ? dwWant : kReadBlock;
    INTERNET_BUFFERSA& ib = session.readBuffers;
    memset(&ib, 0, sizeof(ib));
    ib.dwStructSize = sizeof(ib);
    ib.lpvBuffer = session.block;
    ib.dwBufferLength = want;
    ResetEvent(ctx.hCompleted);
    if (!InternetReadFileExA(hRequest, &ib, IRF_ASYNC, (DWORD_PTR)&ctx)) {
        const DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING) {
            dwError = err;
            return FALSE;
        }
        if (!WaitForCompletion(ctx, pbKeepGoing))
            return FALSE;
        if (!ctx.dwResult) {
            dwError = ctx.dwError ? ctx.dwError : ERROR_INTERNET_CONNECTION_ABORTED;
            return FALSE;
        }
    }
    cbRead = ib.dwBufferLength <= want ? ib.dwBufferLength : want;
    return TRUE;
}

// Reads until the body ends, an error comes or the flag drops. Each read goes to store, which must
// take the bytes from session.block, add them to m_dwReceivedSize and answer 0 or an error. A stop
// also returns 0, so 0 alone does not prove a whole body.
template <class Store>
DWORD CInetLoader::ReadBody(Session& session, HINTERNET hRequest, volatile BOOL* pbKeepGoing,
                            Store store)
{
    DWORD result = 0;
    bool ended = false;
    DWORD want = kReadChunk;
    while (*pbKeepGoing) {
        // With a known length the body ends there.
        DWORD limit = 0;
        if (m_dwContentLength != 0) {
            limit = m_dwContentLength - m_dwReceivedSize;
            if (limit == 0) {
                ended = true;
                break;
            }
        }
        // With 12000 bytes announced the first read asks for 5120. If it comes back full and fast,
        // want is 10240, but just the 6880 left are asked for; once they are in, the next pass
        // ends the loop.
        const DWORD ask = (limit != 0 && limit < want) ? limit : want;
        const DWORD started = GetTickCount();
        DWORD got = 0;
        if (!ReadChunk(session, hRequest, ask, pbKeepGoing, got, result))
            break;
        want = NextReadSize(want, ask, got, GetTickCount() - started);
        if (got == 0) {
            ended = true;
            break;
        }
        result = store(got);
        if (result != 0)
            break;
    }
    // A body that ends before its announced length was cut off.
    if (ended && m_dwContentLength && m_dwReceivedSize < m_dwContentLength)
        result = ERROR_INTERNET_CONNECTION_ABORTED;
    return result;
}

// Fills a growing buffer and hands it to m_pData at the end. After a read that broke off, or a
// stop, the part received is kept as data, so a size above 0 does not prove the body whole.
DWORD CInetLoader::ReadToMemory(Session& session, HINTERNET hRequest, volatile BOOL* pbKeepGoing)
{
    QueryReplyHeaders(hRequest);

    // A body that says it is larger than the bound is not read at all.
    if (m_dwMaxDataSize != 0 && m_dwContentLength > m_dwMaxDataSize) {
        FreeData();
        return ERROR_FILE_TOO_LARGE;
    }
    BodyBuffer buffer(m_dwContentLength);
    if (buffer.Data() == NULL) {
        FreeData();
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    DWORD lastPercent = 0;
    const DWORD result = ReadBody(session, hRequest, pbKeepGoing, [&](DWORD got) -> DWORD {
        for (DWORD pos = 0; pos < got; pos += kReadChunk) {
            const DWORD piece = got - pos < kReadChunk ? got - pos : kReadChunk;
            // The received size stays within the bound, so the subtraction cannot wrap, while a
            // sum of size and piece could.
            if (m_dwMaxDataSize != 0 && piece > m_dwMaxDataSize - m_dwReceivedSize)
                return ERROR_FILE_TOO_LARGE;
            if (!buffer.MakeRoom(m_dwReceivedSize, piece))
                return ERROR_NOT_ENOUGH_MEMORY;
            memcpy(buffer.Data() + m_dwReceivedSize, session.block + pos, piece);
            m_dwReceivedSize += piece;

            const ULONGLONG divisor = m_dwContentLength ? m_dwContentLength : 1;
            // The product is 64 bits wide, as 32 would overflow from about 43 million bytes.
            // Without a length the divisor is 1 and the value is no percentage; it merely changes
            // with each piece, so each is reported.
            const DWORD percent = (DWORD)((ULONGLONG)m_dwReceivedSize * 100 / divisor);
            if (percent != lastPercent) {
                lastPercent = percent;
                Notify(INETLOADER_PROGRESS);
            }
        }
        return 0;
    });

    // The data is exactly the body; a body over the bound leaves none.
    FreeData();
    if (result == ERROR_FILE_TOO_LARGE)
        return result;
    m_pData = buffer.Detach(m_dwReceivedSize);
    m_dwDataSize = m_dwReceivedSize;
    return result;
}

// Writes to a hidden .parts file beside the target and moves it into place when the body has come.
// An existing target is emptied at the start and is gone if the load then fails.
DWORD CInetLoader::ReadToFile(Session& session, HINTERNET hRequest, volatile BOOL* pbKeepGoing)
{
    QueryReplyHeaders(hRequest);
    // In file mode the body is on disk; nothing of an earlier load stays in memory.
    FreeData();

    const CString target = m_strTargetPath;
    const CString parts = target + L".parts";
    // Held open without sharing during the load, which shows early whether the name can be written
    // and keeps others off it.
    HANDLE hTarget = CreateFileW(target, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 NULL);
    if (hTarget == INVALID_HANDLE_VALUE)
        return GetLastError();
    HANDLE hParts = CreateFileW(parts, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN,
                                NULL);
    if (hParts == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        CloseHandle(hTarget);
        DeleteFileW(target);
        return err;
    }

    // The bound holds in file mode as in memory: a body that claims more is not read, one that
    // delivers more ends the load, and neither leaves a file.
    DWORD result = 0;
    if (m_dwMaxDataSize != 0 && m_dwContentLength > m_dwMaxDataSize)
        result = ERROR_FILE_TOO_LARGE;
    else
        result = ReadBody(session, hRequest, pbKeepGoing, [&](DWORD got) -> DWORD {
            if (m_dwMaxDataSize != 0 && got > m_dwMaxDataSize - m_dwReceivedSize)
                return ERROR_FILE_TOO_LARGE;
            DWORD written = 0;
            if (!WriteFile(hParts, session.block, got, &written, NULL) || written != got)
                return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            for (DWORD pos = 0; pos < got; pos += kReadChunk) {
                m_dwReceivedSize += got - pos < kReadChunk ? got - pos : kReadChunk;
                Notify(INETLOADER_PROGRESS);
            }
            return 0;
        });

    // Both handles must be closed first: they share with nobody, so deleting and moving would
    // fail. The target is deleted since MoveFileW does not replace an existing file.
    CloseHandle(hParts);
    CloseHandle(hTarget);
    DeleteFileW(target);
    bool kept = false;
    if (*pbKeepGoing && result == 0) {
        kept = MoveFileW(parts, target) != FALSE;
        if (kept)
            SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        else
            result = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    // Stopped, broken off or not moved: no partial file is left to pass for the
    // whole, and owners, who go by status 200 and a size above 0, see no data.
    if (!kept)
        DeleteFileW(parts);
    m_dwDataSize = kept ? m_dwReceivedSize : 0;
    return result;
}

} // namespace tolmarch
