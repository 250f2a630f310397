// What the document and window event sinks of a page share: one connection at a time, to the
// object last advised, and a posted WM_COMMAND to the owner window as the only way out.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

// The event interfaces of pages.
// {3050F613-98B5-11CF-BB82-00AA00BDCE0B}
inline const IID kDiidHTMLDocumentEvents2 = { 0x3050f613, 0x98b5, 0x11cf, { 0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b } };
// {3050F625-98B5-11CF-BB82-00AA00BDCE0B}
inline const IID kDiidHTMLWindowEvents2 = { 0x3050f625, 0x98b5, 0x11cf, { 0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b } };
// {3050F260-98B5-11CF-BB82-00AA00BDCE0B}
inline const IID kDiidHTMLDocumentEvents = { 0x3050f260, 0x98b5, 0x11cf, { 0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b } };

template <class T, const IID* piid>
class CHTMLEventSink : public IDispEventSimpleImpl<1, T, piid>
{
public:
    CHTMLEventSink() : m_wCommandId(0), m_hwndOwner(NULL) {}
    virtual ~CHTMLEventSink() {}

    // Drops the current connection, then connects to the object; the connection's result.
    virtual HRESULT Advise(IUnknown* pUnk) { return AdviseInterface(pUnk, *piid); }
    virtual HRESULT AdviseInterface(IUnknown* pUnk, REFIID riid)
    {
        if (m_spConnected)
            UnadviseInterface(m_spConnected, riid);
        if (pUnk == NULL)
            return E_POINTER;
        const HRESULT hr = this->DispEventAdvise(pUnk, &riid);
        if (SUCCEEDED(hr))
            m_spConnected = pUnk;
        else
            this->m_dwEventCookie = 0xFEFEFEFE;
        return hr;
    }
    // Disconnects from the object; the cookie is reset whatever the object answers.
    virtual HRESULT Unadvise(IUnknown* pUnk) { return UnadviseInterface(pUnk, *piid); }
    virtual HRESULT UnadviseInterface(IUnknown* pUnk, REFIID riid)
    {
        if (pUnk == NULL) {
            this->m_dwEventCookie = 0xFEFEFEFE;
            return E_POINTER;
        }
        const HRESULT hr = this->DispEventUnadvise(pUnk, &riid);
        if (SUCCEEDED(hr))
            m_spConnected.Release();
        return hr;
    }
    HRESULT UnadviseCurrent()
    {
        // Held across the call: the object may be released by its own disconnection.
        CComPtr<IUnknown> spConnected(m_spConnected);
        return spConnected ? Unadvise(spConnected) : S_FALSE;
    }

    // Lets go of the connected object without asking it anything more: on the thread the page
    // belongs to, once a disconnection it refused is not worth another try.
    void Forget()
    {
        this->m_dwEventCookie = 0xFEFEFEFE;
        m_spConnected.Release();
    }

    void SetOwner(HWND hwndOwner) { m_hwndOwner = hwndOwner; }
    void SetCommandId(WORD wId) { m_wCommandId = wId; }
    DWORD GetCookie() const { return this->m_dwEventCookie; }
    IUnknown* GetConnected() const { return m_spConnected; }

protected:
    void PostCommand()
    {
        if (m_hwndOwner != NULL && ::IsWindow(m_hwndOwner))
            ::PostMessageW(m_hwndOwner, WM_COMMAND, MAKEWPARAM(m_wCommandId, 1), 0);
    }

    // A page replaces its window and document objects as it likes: the connected one is held, so
    // that disconnecting later never calls into an object that is already gone.
    CComPtr<IUnknown> m_spConnected;
    WORD m_wCommandId;
    HWND m_hwndOwner;
};
