// The platform layer's test COM server: an in-process server with a dual, aggregatable
// automation object that fires events through a connection point, a plain object that
// refuses aggregation, and ActiveX host windows of its own host class.
#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <atlhost.h>
#include "PlatformTestServer.h"
#include "ServerResource.h"

class CServerModule : public CAtlDllModuleT<CServerModule>
{
public:
    DECLARE_LIBID(LIBID_PlatformTestLib)
    DECLARE_REGISTRY_APPID_RESOURCEID(IDR_SERVER_APPID, "{C85F87FB-0AEB-43FB-9AFC-0DB5D1E0FB0A}")
};

CServerModule _AtlModule;

// How many calculators the server has made in this process: a test that must prove no code path
// made one reads it through the export below.
static LONG g_calcsMade = 0;

extern "C" LONG WINAPI CalcObjectsMade()
{
    return ::InterlockedCompareExchange(&g_calcsMade, 0, 0);
}

template <class T>
class CProxy_ICalcEvents : public IConnectionPointImpl<T, &DIID__ICalcEvents>
{
public:
    HRESULT Fire(DISPID dispid, CComVariant* args, UINT cArgs)
    {
        T* pT = static_cast<T*>(this);
        for (int i = 0; i < this->m_vec.GetSize(); i++)
        {
            pT->Lock();
            CComPtr<IUnknown> sp = this->m_vec.GetAt(i);
            pT->Unlock();
            IDispatch* pDisp = static_cast<IDispatch*>(sp.p);
            if (pDisp == NULL) continue;
            DISPPARAMS dp = {args, NULL, cArgs, 0};
            pDisp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, NULL, NULL, NULL);
        }
        return S_OK;
    }
};

class ATL_NO_VTABLE CCalc : public CComObjectRootEx<CComSingleThreadModel>,
                            public CComCoClass<CCalc, &CLSID_Calc>,
                            public IDispatchImpl<ICalc, &IID_ICalc, &LIBID_PlatformTestLib, 1, 0>,
                            public IOther,
                            public IProvideClassInfo2Impl<&CLSID_Calc, &DIID__ICalcEvents, &LIBID_PlatformTestLib>,
                            public IConnectionPointContainerImpl<CCalc>,
                            public CProxy_ICalcEvents<CCalc>,
                            public IObjectWithSiteImpl<CCalc>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_CALC)
    DECLARE_PROTECT_FINAL_CONSTRUCT()

    BEGIN_COM_MAP(CCalc)
        COM_INTERFACE_ENTRY(ICalc)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IOther)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IObjectWithSite)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CCalc)
        CONNECTION_POINT_ENTRY(DIID__ICalcEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct()
    {
        ::InterlockedIncrement(&g_calcsMade);
        m_name = L"calc";
        return S_OK;
    }

    STDMETHOD(Add)(long a, long b, long* result) override
    {
        if (result == NULL) return E_POINTER;
        *result = a + b;
        return S_OK;
    }
    STDMETHOD(get_Name)(BSTR* name) override { return m_name.CopyTo(name); }
    STDMETHOD(put_Name)(BSTR name) override
    {
        m_name = name;
        return S_OK;
    }
    STDMETHOD(FireChanged)(long n, BSTR text) override
    {
        CComVariant args[2];  // last argument first
        args[0] = text;
        args[1] = n;
        return Fire(1, args, 2);
    }
    STDMETHOD(FireRatio)(double value, VARIANT_BOOL flag) override
    {
        CComVariant args[2];
        args[0].vt = VT_BOOL;
        args[0].boolVal = flag;
        args[1] = value;
        return Fire(2, args, 2);
    }
    // Fires Query with its arguments by reference, as browser events do; a sink may cancel.
    STDMETHOD(FireQuery)(BSTR text, VARIANT_BOOL* cancelled) override
    {
        if (cancelled == NULL) return E_POINTER;
        CComVariant value(text);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        CComVariant args[2];
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].pboolVal = &cancel;
        args[1].vt = VT_BYREF | VT_VARIANT;
        args[1].pvarVal = &value;
        HRESULT hr = Fire(3, args, 2);
        args[0].vt = VT_EMPTY;
        args[1].vt = VT_EMPTY;
        *cancelled = cancel;
        return hr;
    }
    STDMETHOD(Ping)(long* value) override
    {
        if (value == NULL) return E_POINTER;
        *value = 1;
        return S_OK;
    }

private:
    CComBSTR m_name;
};

OBJECT_ENTRY_AUTO(CLSID_Calc, CCalc)

class ATL_NO_VTABLE CPlain : public CComObjectRootEx<CComMultiThreadModel>,
                             public CComCoClass<CPlain, &CLSID_Plain>,
                             public IOther
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_PLAIN)
    DECLARE_NOT_AGGREGATABLE(CPlain)

    BEGIN_COM_MAP(CPlain)
        COM_INTERFACE_ENTRY(IOther)
    END_COM_MAP()

    STDMETHOD(Ping)(long* value) override
    {
        if (value == NULL) return E_POINTER;
        *value = 2;
        return S_OK;
    }
};

OBJECT_ENTRY_AUTO(CLSID_Plain, CPlain)

// This library's hosts answer IOther, so that a caller can tell them from its own.
class ATL_NO_VTABLE CServerHostWindow : public CAxHostWindow, public IOther
{
public:
    BEGIN_COM_MAP(CServerHostWindow)
        COM_INTERFACE_ENTRY(IOther)
        COM_INTERFACE_ENTRY_CHAIN(CAxHostWindow)
    END_COM_MAP()

    STDMETHOD(Ping)(long* value) override
    {
        if (value == NULL) return E_POINTER;
        *value = 3;
        return S_OK;
    }
};

AXHOST_CLASS_AUTO(CServerHostWindow)

// An empty host window made by this library, as a child of the given window.
extern "C" HWND WINAPI CreateHostWindow(HWND hWndParent)
{
    CAxWindow wnd;
    RECT rc = {0, 0, 120, 80};
    return wnd.Create(hWndParent, rc, NULL, WS_CHILD | WS_VISIBLE);
}

DEFINE_DLL_MODULE_EXPORTS(_AtlModule)
DEFINE_DLL_REGISTRATION_EXPORTS(_AtlModule)
