// The connection point for the browser events: each Fire_ method calls every advised sink's
// Invoke with the event's arguments, last argument first, and looks at no result.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <exdisp.h>
#include <exdispid.h>

#include <vector>

// Turns typed event arguments into a VARIANTARG array on the stack and passes it to one shared
// Fire, which walks the sinks in the connection point's own m_vec. Small static helpers set type
// and value without copying, so by-value arguments are borrowed for the length of the call and
// by-reference ones let a sink write straight into the caller's variable. Calls are synchronous:
// once a Fire_ method returns, the caller can read back what the sinks wrote.
template <class T>
class CProxyDWebBrowserEvents2 : public IConnectionPointImpl<T, &DIID_DWebBrowserEvents2, CComDynamicUnkArray>
{
    typedef IConnectionPointImpl<T, &DIID_DWebBrowserEvents2, CComDynamicUnkArray> _cpBase;

public:
    void Fire_StatusTextChange(BSTR Text) { VARIANTARG a[1]; Bstr(a[0], Text); Fire(DISPID_STATUSTEXTCHANGE, a, 1); }
    void Fire_ProgressChange(long Progress, long ProgressMax)
    {
        VARIANTARG a[2];
        // Progress is the first parameter and so takes the highest index; with the two exchanged,
        // a sink would read the maximum as the progress.
        Long(a[1], Progress);
        Long(a[0], ProgressMax);
        Fire(DISPID_PROGRESSCHANGE, a, 2);
    }
    void Fire_TitleChange(BSTR Text) { VARIANTARG a[1]; Bstr(a[0], Text); Fire(DISPID_TITLECHANGE, a, 1); }
    void Fire_SetSecureLockIcon(long SecureLockIcon) { VARIANTARG a[1]; Long(a[0], SecureLockIcon); Fire(DISPID_SETSECURELOCKICON, a, 1); }
    void Fire_BeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                              VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* Cancel)
    {
        VARIANTARG a[7];
        // Seven parameters fill indexes 6 down to 0: parameter n, counted from 0, goes to a[6 -
        // n], so URL (1) is a[5] and Cancel (6) is a[0].
        Disp(a[6], pDisp);
        RefVariant(a[5], URL);
        RefVariant(a[4], Flags);
        RefVariant(a[3], TargetFrameName);
        RefVariant(a[2], PostData);
        RefVariant(a[1], Headers);
        // The sinks share this one flag: a later sink sees, and can overwrite, what an earlier one
        // wrote.
        RefBool(a[0], Cancel);
        Fire(DISPID_BEFORENAVIGATE2, a, 7);
    }
    void Fire_NavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* Frame, VARIANT* StatusCode, VARIANT_BOOL* Cancel)
    {
        VARIANTARG a[5];
        Disp(a[4], pDisp);
        RefVariant(a[3], URL);
        RefVariant(a[2], Frame);
        RefVariant(a[1], StatusCode);
        RefBool(a[0], Cancel);
        Fire(DISPID_NAVIGATEERROR, a, 5);
    }
    void Fire_NewWindow2(IDispatch** ppDisp, VARIANT_BOOL* Cancel)
    {
        VARIANTARG a[2];
        ::VariantInit(&a[1]);
        // Filled by hand, as no helper covers this type: the sink stores an interface pointer
        // through ppdispVal into the caller's variable.
        a[1].vt = VT_BYREF | VT_DISPATCH;
        a[1].ppdispVal = ppDisp;
        RefBool(a[0], Cancel);
        Fire(DISPID_NEWWINDOW2, a, 2);
    }
    void Fire_NewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags, BSTR bstrUrlContext, BSTR bstrUrl)
    {
        VARIANTARG a[5];
        ::VariantInit(&a[4]);
        a[4].vt = VT_BYREF | VT_DISPATCH;
        a[4].ppdispVal = ppDisp;
        RefBool(a[3], Cancel);
        ::VariantInit(&a[2]);
        // The flags go as unsigned VT_UI4, where Long would tag them as signed VT_I4.
        a[2].vt = VT_UI4;
        a[2].ulVal = dwFlags;
        Bstr(a[1], bstrUrlContext);
        Bstr(a[0], bstrUrl);
        Fire(DISPID_NEWWINDOW3, a, 5);
    }
    void Fire_NavigateComplete2(IDispatch* pDisp, VARIANT* URL)
    {
        VARIANTARG a[2];
        Disp(a[1], pDisp);
        RefVariant(a[0], URL);
        Fire(DISPID_NAVIGATECOMPLETE2, a, 2);
    }
    void Fire_DocumentComplete(IDispatch* pDisp, VARIANT* URL)
    {
        VARIANTARG a[2];
        Disp(a[1], pDisp);
        RefVariant(a[0], URL);
        Fire(DISPID_DOCUMENTCOMPLETE, a, 2);
    }
    void Fire_OnVisible(VARIANT_BOOL Visible) { VARIANTARG a[1]; Bool(a[0], Visible); Fire(DISPID_ONVISIBLE, a, 1); }
    void Fire_OnToolBar(VARIANT_BOOL ToolBar) { VARIANTARG a[1]; Bool(a[0], ToolBar); Fire(DISPID_ONTOOLBAR, a, 1); }
    void Fire_OnMenuBar(VARIANT_BOOL MenuBar) { VARIANTARG a[1]; Bool(a[0], MenuBar); Fire(DISPID_ONMENUBAR, a, 1); }
    void Fire_OnStatusBar(VARIANT_BOOL StatusBar) { VARIANTARG a[1]; Bool(a[0], StatusBar); Fire(DISPID_ONSTATUSBAR, a, 1); }
    void Fire_OnFullScreen(VARIANT_BOOL FullScreen) { VARIANTARG a[1]; Bool(a[0], FullScreen); Fire(DISPID_ONFULLSCREEN, a, 1); }
    void Fire_OnTheaterMode(VARIANT_BOOL TheaterMode) { VARIANTARG a[1]; Bool(a[0], TheaterMode); Fire(DISPID_ONTHEATERMODE, a, 1); }

private:
    // The string is not duplicated, so clearing this variant would free the caller's BSTR.
    static void Bstr(VARIANTARG& v, BSTR b) { ::VariantInit(&v); v.vt = VT_BSTR; v.bstrVal = b; }
    static void Long(VARIANTARG& v, long l) { ::VariantInit(&v); v.vt = VT_I4; v.lVal = l; }
    static void Bool(VARIANTARG& v, VARIANT_BOOL b) { ::VariantInit(&v); v.vt = VT_BOOL; v.boolVal = b; }
    static void Disp(VARIANTARG& v, IDispatch* p) { ::VariantInit(&v); v.vt = VT_DISPATCH; v.pdispVal = p; }
    // The arrays start uninitialised, so the variant is initialised first; the pointer must stay
    // valid until Fire returns.
    static void RefVariant(VARIANTARG& v, VARIANT* p) { ::VariantInit(&v); v.vt = VT_BYREF | VT_VARIANT; v.pvarVal = p; }
    static void RefBool(VARIANTARG& v, VARIANT_BOOL* p) { ::VariantInit(&v); v.vt = VT_BYREF | VT_BOOL; v.pboolVal = p; }

    // The arguments stay the caller's: nothing here is cleared or freed. The sinks are taken first,
    // so that one that unadvises or advises while it is called changes nothing for this event.
    void Fire(DISPID dispid, VARIANTARG* args, UINT count)
    {
        DISPPARAMS params = { args, NULL, count, 0 };
        // Each CComPtr holds a reference, which keeps a sink alive until the loop ends even if it
        // unadvises during the event.
        std::vector<CComPtr<IDispatch>> sinks;
        const int n = this->m_vec.GetSize();
        for (int i = 0; i < n; ++i) {
            // The array can hold empty slots, left by sinks that unadvised. The pointer was
            // queried for a dispinterface when the sink advised, which is why it can be used as
            // IDispatch.
            IUnknown* pUnk = this->m_vec.GetAt(i);
            if (pUnk != NULL)
                sinks.push_back(static_cast<IDispatch*>(pUnk));
        }
        for (const CComPtr<IDispatch>& sink : sinks)
            sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, NULL, NULL, NULL);
    }
};
