// Loads an XML document asynchronously and reports its progress to a window: a thread of its own
// fetches the address (unattended: no dialog is ever shown, a certificate error or a body over
// MaxBodyBytes is a failed load), parses what came and posts what it sees.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlbase.h>

#include <string>

namespace tolmarch {

class CXMLWrapper
{
public:
    // Window messages posted to the notify window, each with the polling thread's identifier as
    // wParam: WM_XMLWRAPPER_READYSTATE + state on every change of the ready state before the
    // load completes, and WM_XMLWRAPPER_COMPLETE (the same as state 4) once it has completed.
    enum : UINT {
        WM_XMLWRAPPER_READYSTATE = 0x05FF,
        WM_XMLWRAPPER_COMPLETE = 0x0603,
    };
    enum { PollInterval = 100, ReadyStateComplete = 4, ReadyStateLoading = 1 };
    // The largest answer that is read: the documents loaded here are small.
    enum : DWORD { MaxBodyBytes = 1024 * 1024 };

    // Optional receiver of the same reports, called on the polling thread.
    class ICallback
    {
    public:
        virtual void OnReadyStateChange(DWORD dwThreadId, long nReadyState) = 0;

    protected:
        ~ICallback() {}
    };

    CXMLWrapper();
    ~CXMLWrapper();
    CXMLWrapper(const CXMLWrapper&) = delete;
    CXMLWrapper& operator=(const CXMLWrapper&) = delete;

    // Starts loading the URL; the result is whether the document accepted the request.
    BOOL Load(LPCWSTR pszUrl, HWND hWndNotify, ICallback* pCallback = NULL);
    BOOL Load(LPCSTR pszUrl, HWND hWndNotify, ICallback* pCallback = NULL);
    // Parses XML text synchronously (no polling thread).
    BOOL LoadXML(LPCWSTR pszXml);

    // Ends the polling thread and aborts a load that has not completed.
    void StopPoll();

    IXMLDOMDocument* GetDocument() const { return m_spDoc; }
    DWORD GetThreadId() const { return m_dwThreadId; }
    // Whether a polling thread exists and has not ended yet.
    BOOL IsPolling() const;

    // A new DOM document that never reads a DTD or resolves external entities, for data that
    // comes from the network or from files written elsewhere.
    static HRESULT CreateDocument(IXMLDOMDocument** ppDoc);

private:
    static DWORD WINAPI PollThreadProc(LPVOID pParam);
    void Poll();

    HRESULT m_hrCom;
    CComPtr<IXMLDOMDocument> m_spDoc;
    HWND m_hWndNotify;
    ICallback* m_pCallback;
    HANDLE m_hThread;
    DWORD m_dwThreadId;
    volatile LONG m_nRunning;
    volatile BOOL m_bKeepGoing;
    std::wstring m_strUrl;
};

} // namespace tolmarch
