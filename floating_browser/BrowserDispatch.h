// The ambient-property object a control host hands to the browser control: it answers the
// download-control property (which pages may load pictures, sounds, applets) and nothing else.
#pragma once

#include <windows.h>
#include <oaidl.h>

class CBrowserDispatch : public IDispatch
{
public:
    CBrowserDispatch();
    virtual ~CBrowserDispatch();

    // IUnknown: counted, never freed here (the object is a member of its owner).
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                      VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override;

    BOOL SetDownloadControl(DWORD dwFlags);
    DWORD GetDownloadControl() const { return m_dwDownloadControl; }

private:
    volatile LONG m_cRef;
    DWORD m_dwDownloadControl;
};
