/*
 * Fetches an XML address on a worker thread and parses the answer into one DOM document that the
 * object keeps. Load starts the thread, Poll does the work and reports it, and StopPoll ends the
 * thread. Load, LoadXML and the destructor call StopPoll first, so the document and the request
 * fields change only when no earlier worker is using them.
 */
#include "XMLWrapper.h"

#include <shlwapi.h>
#include <wininet.h>

#include <vector>

#include "InetLoader.h"

namespace tolmarch {

namespace {

// {2933BF95-7B36-11D2-B20E-00C04F983E60}
const IID kIID_IXMLDOMDocument2 = { 0x2933bf95, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

HRESULT CreateByProgId(LPCWSTR pszProgId, IXMLDOMDocument** ppDoc)
{
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(pszProgId, &clsid);
    if (FAILED(hr))
        return hr;
    return ::CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, reinterpret_cast<void**>(ppDoc));
}

} // namespace

// If no document can be created, m_spDoc stays empty and both Load and LoadXML return FALSE.
CXMLWrapper::CXMLWrapper()
    : m_hrCom(::CoInitialize(NULL))
    , m_hWndNotify(NULL)
    , m_pCallback(NULL)
    , m_hThread(NULL)
    , m_dwThreadId(0)
    , m_nRunning(0)
    , m_bKeepGoing(FALSE)
{
    CreateDocument(&m_spDoc);
}

// The document is released by hand because its own destructor would run only after CoUninitialize.
// That call balances a successful CoInitialize, so the object must be destroyed on the thread that
// made it.
CXMLWrapper::~CXMLWrapper()
{
    StopPoll();
    m_spDoc.Release();
    if (SUCCEEDED(m_hrCom))
        ::CoUninitialize();
}

// Tries the 3.0 parser first, then the general name. The caller owns the returned reference; on
// failure *ppDoc is NULL, so a document without these settings is never handed out.
HRESULT CXMLWrapper::CreateDocument(IXMLDOMDocument** ppDoc)
{
    if (ppDoc == NULL)
        return E_POINTER;
    *ppDoc = NULL;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = CreateByProgId(L"Msxml2.DOMDocument.3.0", &spDoc);
    if (FAILED(hr))
        hr = CreateByProgId(L"Msxml2.DOMDocument", &spDoc);
    if (FAILED(hr))
        return hr;

    // Documents from elsewhere must not pull in DTDs or external entities. Not every parser
    // knows ProhibitDTD; the other two settings are enough where it is missing.
    CComPtr<IXMLDOMDocument2> spDoc2;
    if (SUCCEEDED(spDoc->QueryInterface(kIID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc2))))
        spDoc2->setProperty(CComBSTR(L"ProhibitDTD"), CComVariant(true));
    hr = spDoc->put_resolveExternals(VARIANT_FALSE);
    if (FAILED(hr))
        return hr;
    hr = spDoc->put_validateOnParse(VARIANT_FALSE);
    if (FAILED(hr))
        return hr;
    *ppDoc = spDoc.Detach();
    return S_OK;
}

BOOL CXMLWrapper::Load(LPCWSTR pszUrl, HWND hWndNotify, ICallback* pCallback)
{
    StopPoll();
    if (!m_spDoc || pszUrl == NULL)
        return FALSE;

    m_hWndNotify = hWndNotify;
    m_pCallback = pCallback;
    m_strUrl = pszUrl;
    // The thread parses what it fetched at once; the document is never left half loaded.
    if (FAILED(m_spDoc->put_async(VARIANT_FALSE)))
        return FALSE;
    // Created suspended so that the handle and both flags are set before Poll runs; with
    // m_nRunning still 0 it would give up after the fetch.
    m_hThread = ::CreateThread(NULL, 0, PollThreadProc, this, CREATE_SUSPENDED, &m_dwThreadId);
    if (m_hThread == NULL) {
        m_dwThreadId = 0;
        return FALSE;
    }
    m_bKeepGoing = TRUE;
    ::InterlockedExchange(&m_nRunning, 1);
    ::ResumeThread(m_hThread);
    return TRUE;
}

// A length of -1 makes the count include the terminating null, so the buffer is a complete string.
BOOL CXMLWrapper::Load(LPCSTR pszUrl, HWND hWndNotify, ICallback* pCallback)
{
    if (pszUrl == NULL)
        return FALSE;
    int cch = ::MultiByteToWideChar(CP_ACP, 0, pszUrl, -1, NULL, 0);
    if (cch <= 0)
        return FALSE;
    std::vector<WCHAR> url(cch);
    ::MultiByteToWideChar(CP_ACP, 0, pszUrl, -1, url.data(), cch);
    return Load(url.data(), hWndNotify, pCallback);
}

BOOL CXMLWrapper::LoadXML(LPCWSTR pszXml)
{
    StopPoll();
    if (!m_spDoc || pszXml == NULL)
        return FALSE;
    VARIANT_BOOL bSuccess = VARIANT_FALSE;
    // loadXML returns S_FALSE for text it cannot parse, which SUCCEEDED would accept, hence the
    // test for S_OK.
    return m_spDoc->loadXML(CComBSTR(pszXml), &bSuccess) == S_OK && bSuccess == VARIANT_TRUE;
}

// A wait of zero only asks: a timeout means the thread still runs. The handle of an ended thread
// stays until StopPoll closes it.
BOOL CXMLWrapper::IsPolling() const
{
    return m_hThread != NULL && ::WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

// Waits for the worker, so it must not be called from the callback, which runs on that same
// thread. m_dwThreadId is kept, so GetThreadId still gives the last thread.
void CXMLWrapper::StopPoll()
{
    if (m_hThread == NULL)
        return;
    ::InterlockedExchange(&m_nRunning, 0);
    m_bKeepGoing = FALSE;
    DWORD dwWait = ::WaitForSingleObject(m_hThread, INFINITE);
    if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_FAILED)
        ::TerminateThread(m_hThread, 0);

    ::CloseHandle(m_hThread);
    m_hThread = NULL;
}

DWORD WINAPI CXMLWrapper::PollThreadProc(LPVOID pParam)
{
    HRESULT hrCom = ::CoInitializeEx(NULL, COINIT_MULTITHREADED);
    static_cast<CXMLWrapper*>(pParam)->Poll();
    if (SUCCEEDED(hrCom))
        ::CoUninitialize();
    return 0;
}

void CXMLWrapper::Poll()
{
    const DWORD dwThreadId = ::GetCurrentThreadId();
    // State 1 is posted as 0x0600 and state 4 as 0x0603. The window message goes out before the
    // callback is called.
    auto report = [&](long nState) {
        if (m_hWndNotify)
            ::PostMessageW(m_hWndNotify, nState == ReadyStateComplete ? (UINT)WM_XMLWRAPPER_COMPLETE
                                                                     : (UINT)(WM_XMLWRAPPER_READYSTATE + nState),
                           dwThreadId, 0);
        if (m_pCallback)
            m_pCallback->OnReadyStateChange(dwThreadId, nState);
    };
    report(ReadyStateLoading);

    // Fetched on this thread, unattended: nobody can answer a dialog of a background check, and
    // the owner's thread may be waiting for this one.
    CInetLoader loader(0);
    loader.SetFlags(loader.GetFlags() | INTERNET_FLAG_NO_UI | INTERNET_FLAG_RELOAD);
    loader.SetMaxDataSize(MaxBodyBytes);
    // The flag is passed by address, so the fetch can see StopPoll clear it.
    const DWORD dwStatus = loader.LoadSync(m_strUrl.c_str(), &m_bKeepGoing);
    if (::InterlockedCompareExchange(&m_nRunning, 0, 0) == 0)
        return;

    bool bParsed = false;
    if (dwStatus >= 200 && dwStatus < 300 && loader.GetErrorCode() == 0 && loader.GetData() != NULL) {
        CComPtr<IStream> spStream;
        // Attach takes over the new stream's reference without adding one, so spStream releases it
        // exactly once.
        spStream.Attach(::SHCreateMemStream(loader.GetData(), loader.GetDataSize()));
        VARIANT_BOOL bOk = VARIANT_FALSE;
        bParsed = spStream && m_spDoc->load(CComVariant(static_cast<IUnknown*>(spStream.p)), &bOk) == S_OK &&
                  bOk == VARIANT_TRUE;
    }
    // A failed load leaves no document of an earlier one behind.
    if (!bParsed) {
        VARIANT_BOOL bOk = VARIANT_FALSE;
        m_spDoc->loadXML(CComBSTR(L""), &bOk);
    }
    // Completion is reported after a failed load too: it says that the attempt has ended, not that
    // it succeeded.
    if (::InterlockedCompareExchange(&m_nRunning, 0, 0) != 0)
        report(ReadyStateComplete);
}

} // namespace tolmarch
