#pragma once

#include <windows.h>
#include <wininet.h>
#include <atlstr.h>

#include <map>
#include <vector>

#include "InetLoaderNotify.h"

namespace tolmarch {

// Notification codes: HIWORD of the WM_COMMAND wParam, the loader's id in the LOWORD.
const WORD INETLOADER_COMPLETE = 4;
const WORD INETLOADER_PROGRESS = 0x1000;

// Loads one URL at a time on a worker thread of its own, into memory or into
// a file, and reports progress and completion with posted WM_COMMAND
// messages (or through a callback object or a thread's message queue).
class CInetLoader
{
public:
    // Copy of the server certificate of the last https request.
    class CCertificateInfo
    {
    public:
        CCertificateInfo();
        virtual ~CCertificateInfo() {}

        // The strings are taken as WinINet fills them: ANSI text, whatever the declared type.
        HRESULT Set(const INTERNET_CERTIFICATE_INFO* pInfo);
        void Clear();

        FILETIME GetExpiry() const { return m_ftExpiry; }
        FILETIME GetStart() const { return m_ftStart; }
        CString GetSubject() const { return m_strSubject; }
        CString GetIssuer() const { return m_strIssuer; }
        CString GetProtocolName() const { return m_strProtocolName; }
        CString GetSignatureAlgName() const { return m_strSignatureAlgName; }
        CString GetEncryptionAlgName() const { return m_strEncryptionAlgName; }
        DWORD GetKeySize() const { return m_dwKeySize; }

    private:
        FILETIME m_ftExpiry;
        FILETIME m_ftStart;
        CString m_strSubject;
        CString m_strIssuer;
        CString m_strProtocolName;
        CString m_strSignatureAlgName;
        CString m_strEncryptionAlgName;
        DWORD m_dwKeySize;
    };

    explicit CInetLoader(UINT nID);
    virtual ~CInetLoader();

    CInetLoader(const CInetLoader&) = delete;
    CInetLoader& operator=(const CInetLoader&) = delete;

    // Asynchronous loads; FALSE when the load could not start.
    BOOL Load(LPCWSTR pszUrl, HWND hwndNotify);
    BOOL LoadWithCallback(LPCWSTR pszUrl, IInetLoaderNotify* pNotify);
    BOOL LoadForThread(LPCWSTR pszUrl, DWORD dwThreadId);
    BOOL LoadToFile(LPCWSTR pszUrl, LPCWSTR pszTargetPath, DWORD dwThreadId);

    // Loads on the caller's thread into memory; returns the status code
    // (400 for a text that is no URL, 404 for a missing file, 0 for a scheme
    // other than http, https and file). Clearing *pbKeepGoing stops it.
    DWORD LoadSync(LPCWSTR pszUrl, volatile BOOL* pbKeepGoing = NULL);

    // Stops the worker without a completion message and clears the results
    // of the last load and its user agent, headers and POST data.
    void Stop();

    BYTE* GetData() const { return m_pData; }
    DWORD GetDataSize() const { return m_dwDataSize; }
    DWORD GetStatusCode() const { return m_dwStatusCode; }
    DWORD GetErrorCode() const { return m_dwErrorCode; }
    UINT GetID() const { return m_nID; }
    LPCWSTR GetURL() const { return m_strUrl.GetString(); }
    CCertificateInfo* GetCertificateInfo() { return &m_certificate; }

    void SetUserAgent(LPCWSTR pszUserAgent);
    void SetHeaders(LPCWSTR pszHeaders);
    void SetPostData(const BYTE* pData, DWORD cbData);

    // INTERNET_FLAG_NO_UI makes the loader fit for background work: WinINet shows no dialog, and
    // an error that would have asked the user (a certificate the platform does not trust, a
    // password) ends the load as failed.
    DWORD GetFlags() const { return m_dwFlags; }
    BOOL SetFlags(DWORD dwFlags);

    // The largest body the loader keeps in memory or writes to its target file (0: no bound, as
    // before). A body that claims or delivers more ends the load with ERROR_FILE_TOO_LARGE, no data
    // and no file; kept across loads.
    void SetMaxDataSize(DWORD cbMax) { m_dwMaxDataSize = cbMax; }
    DWORD GetMaxDataSize() const { return m_dwMaxDataSize; }

    // Value handed to InternetSetOption on each new Internet handle; a null
    // buffer or zero length removes the option.
    BOOL SetOption(DWORD dwOption, const void* pBuffer, DWORD cbBuffer);

    BOOL IsRunning() const { return m_bRunning; }
    DWORD GetContentLength() const { return m_dwContentLength; }
    DWORD GetReceivedSize() const { return m_dwReceivedSize; }
    HANDLE GetThreadHandle() const { return m_hThread; }
    DWORD GetThreadId() const { return m_dwThreadId; }

    // "<base> (Windows; MSIE <version>; <Windows name>; <component>)";
    // returns the length of the text.
    static int BuildUserAgent(LPCWSTR pszBase, LPCWSTR pszComponent, CString& strUserAgent);

    static void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext,
                                        DWORD dwStatus, LPVOID pInfo, DWORD cbInfo);

private:
    struct Session;
    struct Closer;

    // What the status callback records for one handle.
    struct CallContext
    {
        Session* pSession;            // the request this handle belongs to
        HANDLE hCompleted;            // set on INTERNET_STATUS_REQUEST_COMPLETE
        volatile DWORD dwLastStatus;
        volatile LONG bClosing;       // INTERNET_STATUS_HANDLE_CLOSING seen
        HANDLE hClosing;              // set on INTERNET_STATUS_HANDLE_CLOSING
        volatile LONG bHoldsSession;  // the handle keeps the session alive until it closes
        volatile LONG nRedirects;     // INTERNET_STATUS_REDIRECT seen since the count was cleared
        volatile LONG nCompletions;   // INTERNET_STATUS_REQUEST_COMPLETE seen since the count was cleared
        HINTERNET hHandle;
        DWORD_PTR dwResult;
        DWORD dwError;
    };

    // Stops any earlier load, then starts one that reports to the window, the callback or the
    // thread given (at most one is set) and, with a target path, writes the body to that file.
    BOOL StartLoad(LPCWSTR pszUrl, HWND hwndNotify, IInetLoaderNotify* pNotify, DWORD dwNotifyThread,
                   LPCWSTR pszTargetPath);
    static unsigned __stdcall WorkerProc(void* pParam);
    void Work();
    void StopWorker();
    void Notify(WORD wCode);
    void FreeData();

    void LoadLocalFile(LPCWSTR pszPath, DWORD dwShare, BOOL bMissingIs404);
    void RunHttpRequest(LPCWSTR pszUrl, volatile BOOL* pbKeepGoing, bool bToFile);
    // Waits for the request context's completion (TRUE) or a stop (FALSE).
    static BOOL WaitForCompletion(CallContext& ctx, volatile BOOL* pbKeepGoing);
    // One read of dwWant bytes into the session's buffer: TRUE with the byte
    // count (0 at the end), FALSE with an error, or FALSE with error 0 on a stop.
    static BOOL ReadChunk(Session& session, HINTERNET hRequest, DWORD dwWant,
                          volatile BOOL* pbKeepGoing, DWORD& cbRead, DWORD& dwError);
    // Reads the body in chunks, each handed to store(cbRead) in the session's buffer; store
    // counts what it took into m_dwReceivedSize and returns 0, or an error that ends the read.
    // Returns 0 or the error; a body cut off before its announced length is an error too.
    template <class Store>
    DWORD ReadBody(Session& session, HINTERNET hRequest, volatile BOOL* pbKeepGoing, Store store);
    DWORD ReadToMemory(Session& session, HINTERNET hRequest, volatile BOOL* pbKeepGoing);
    DWORD ReadToFile(Session& session, HINTERNET hRequest, volatile BOOL* pbKeepGoing);
    void QueryReplyHeaders(HINTERNET hRequest);
    static void CloseAndWait(HINTERNET hHandle, CallContext& ctx);
    // Closes the request, its connection and the Internet handle, then lets the session go. With
    // bAbandoned (the body was not read to its end) this happens on a thread of its own, as
    // closing such a request can take as long as the rest of the body takes to arrive.
    static void CloseRequest(Session* session, HINTERNET hRequest, HINTERNET hConnect, HINTERNET hInternet,
                             bool bAbandoned);
    static DWORD WINAPI CloserProc(void* pParam);

    UINT m_nID;
    BYTE* m_pData;
    DWORD m_dwDataSize;
    DWORD m_dwStatusCode;
    HWND m_hwndNotify;
    HANDLE m_hThread;
    DWORD m_dwThreadId;
    volatile BOOL m_bKeepGoing;
    CString m_strUrl;
    CString m_strUserAgent;
    CString m_strHeaders;
    std::vector<BYTE> m_postData;
    volatile BOOL m_bRunning;
    DWORD m_dwFlags;
    DWORD m_dwMaxDataSize;
    DWORD m_dwErrorCode;
    std::map<DWORD, std::vector<BYTE>> m_options;
    IInetLoaderNotify* m_pNotify;
    DWORD m_dwNotifyThread;
    CString m_strTargetPath;
    bool m_bToFile;
    CCertificateInfo m_certificate;
    DWORD m_dwContentLength;
    DWORD m_dwReceivedSize;
    bool m_bReportProgress;   // false while LoadSync runs on the caller's thread
};

} // namespace tolmarch
