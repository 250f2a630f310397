// The ambient-property object of the feed reader's web-browser controls: it hands the control its
// download-control flags. It lives inside its holder; the control's references never end it.
#pragma once

#include <windows.h>
#include <oaidl.h>

class CWebBrowserDispatch : public IDispatch
{
public:
    CWebBrowserDispatch() {}
    virtual ~CWebBrowserDispatch() {}
    CWebBrowserDispatch(const CWebBrowserDispatch&) = delete;
    CWebBrowserDispatch& operator=(const CWebBrowserDispatch&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    DWORD GetDownloadControl() const { return m_dwDownloadControl; }
    // Always reports a change, so that the holder always tells the control.
    int SetDownloadControl(DWORD dwFlags)
    {
        m_dwDownloadControl = dwFlags;
        return 1;
    }
    // Returns the flags as they were before.
    DWORD ModifyDownloadControl(DWORD dwRemove, DWORD dwAdd)
    {
        const DWORD dwOld = m_dwDownloadControl;
        m_dwDownloadControl = dwAdd | (m_dwDownloadControl & ~dwRemove);
        return dwOld;
    }

private:
    LONG m_cRef = 1;
    // images, videos and background sounds
    DWORD m_dwDownloadControl = 0x70;
};
