// ActiveX hosting on real windows: a control that records what its site asks of it, made from
// every naming form, activated, sized, focused and destroyed with its window; the host's ambient
// properties and its document-host UI bridge; the creation hook; each module's own host class;
// the system's web-browser control; event sinks bound from the browser's and the HTML library's
// type libraries.
#include "ComTestModule.h"
#include "Patience.h"
#include "PlatformTestServer.h"

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <atlhost.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <mshtmdid.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AxHostTestResources.h"
#include "ControlCreateHook.h"
#include "MessagePump.h"
#include "TestProgram.h"

// The HTML library's event interface and type library (the import library lacks them).
extern "C" const IID DIID_HTMLDocumentEvents2 = {0x3050f613, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};
// Both ids are definitions with external linkage: extern together with an initialiser makes a
// namespace-scope const visible to the linker, where a plain const would stay private to this
// source file and leave the HTML header's declarations unresolved. They must stay outside the
// unnamed namespace for the same reason.
extern "C" const GUID LIBID_MSHTML = {0x3050f1c5, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

namespace {

// The binary and the text form spell one and the same id. The class object is registered under the
// binary form, while the tests and the ProgID's registry entry use the text, so a change to one
// needs the same change to the other.
const CLSID CLSID_AxTestControl = {0x246212fc, 0xf75a, 0x42bc, {0x9b, 0xef, 0xc5, 0xb4, 0xf0, 0xe8, 0x3d, 0x8a}};
const wchar_t kControlClsid[] = L"{246212FC-F75A-42BC-9BEF-C5B4F0E83D8A}";
const wchar_t kControlProgId[] = L"PlatformTest.AxControl";
// The web browser control's class id as text. The hook test expects it to resolve to
// CLSID_WebBrowser, just as the ProgID Shell.Explorer does.
const wchar_t kBrowserClsid[] = L"{8856F961-340A-11D0-A96B-00C04FD705A2}";
// A command group only the test host knows.
const GUID kTestCommandGroup = {0x7f9bb0e3, 0xb6b8, 0x4a37, {0xa7, 0x85, 0x67, 0xbc, 0x62, 0x6f, 0x59, 0x93}};

// Controls constructed and not yet destroyed; tests compare it with zero to prove that the last
// reference to a control has gone. It is a plain int, so the one test that makes a control on a
// worker thread reads it after that thread has ended.
int g_liveControls = 0;

// IOleObject's Unadvise(DWORD) has the signature of IConnectionPoint's: declared in the control's own
// class it would also override its connection points' Unadvise, so it lives in a base of its own.
struct OleObjectAdvise : public IOleObject
{
    // There is nothing to undo here: the control's Advise hands out the fixed cookie 1 and does
    // not keep the sink.
    STDMETHOD(Unadvise)(DWORD) override { return S_OK; }
};

// A control that records what its site does to it and that can fire browser and document events
// as their sources do.
class ATL_NO_VTABLE CAxTestControl : public CComObjectRootEx<CComSingleThreadModel>,
                                     public OleObjectAdvise,
                                     public IOleInPlaceObject,
                                     public IPersistStreamInit,
                                     public IOleControl,
                                     public IConnectionPointContainerImpl<CAxTestControl>,
                                     public IConnectionPointImpl<CAxTestControl, &DIID_DWebBrowserEvents2>,
                                     public IConnectionPointImpl<CAxTestControl, &DIID_HTMLDocumentEvents2>
{
public:
    // Both connection-point bases have a member named m_vec, so an unqualified use inside the
    // control would be ambiguous. These names select which list of sinks is walked.
    typedef IConnectionPointImpl<CAxTestControl, &DIID_DWebBrowserEvents2> BrowserEvents;
    typedef IConnectionPointImpl<CAxTestControl, &DIID_HTMLDocumentEvents2> DocumentEvents;

    CAxTestControl() { g_liveControls++; }
    ~CAxTestControl() { g_liveControls--; }

    // Interfaces left out of this map are refused by QueryInterface even where a base class
    // implements them. IOleWindow needs the two-argument entry because it is reached through
    // IOleInPlaceObject. ControlOf depends on the IOleObject entry.
    BEGIN_COM_MAP(CAxTestControl)
        COM_INTERFACE_ENTRY(IOleObject)
        COM_INTERFACE_ENTRY(IOleInPlaceObject)
        COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)
        COM_INTERFACE_ENTRY(IPersistStreamInit)
        COM_INTERFACE_ENTRY(IOleControl)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CAxTestControl)
        CONNECTION_POINT_ENTRY(DIID_DWebBrowserEvents2)
        CONNECTION_POINT_ENTRY(DIID_HTMLDocumentEvents2)
    END_CONNECTION_POINT_MAP()

    static inline DWORD s_miscStatus = 0;
    // Told of each call the host makes, by the name the log gives it, once the control has taken
    // the call's arguments: a test may do there what a control may do inside any call.
    static inline std::function<void(CAxTestControl*, const std::wstring&)> s_onCall;

    // IOleObject
    STDMETHOD(SetClientSite)(IOleClientSite* pSite) override
    {
        // The site is stored before the call is logged, because Log runs the tests' hook and the
        // hook may destroy the host's window right there. The nested SetClientSite(NULL) then
        // clears m_spSite, and nothing after Log puts the old site back.
        m_spSite = pSite;
        Log(pSite != NULL ? L"SetClientSite" : L"SetClientSite(NULL)");
        return S_OK;
    }
    STDMETHOD(GetClientSite)(IOleClientSite** ppSite) override
    {
        if (ppSite == NULL) return E_POINTER;
        *ppSite = m_spSite;
        // The assignment above copies the bare pointer, so the reference the caller is going to
        // release is added by hand. Without a site the caller gets S_OK and NULL.
        if (*ppSite != NULL) (*ppSite)->AddRef();
        return S_OK;
    }
    STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHOD(Close)(DWORD) override
    {
        // Logged before deactivation, so the entry stands ahead of whatever the site does when it
        // is told. InPlaceDeactivate logs nothing itself, which is why a whole shutdown reads
        // "Close|SetClientSite(NULL)".
        Log(L"Close");
        InPlaceDeactivate();
        return S_OK;
    }
    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetClipboardData)(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHOD(DoVerb)(LONG iVerb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override
    {
        // The verb is logged before it is carried out. If the hook destroys the host's window at
        // this point, m_spSite is already NULL when Activate runs, and Activate gives E_FAIL
        // instead of making a window. In the logs -5 is OLEIVERB_INPLACEACTIVATE and -4 is
        // OLEIVERB_UIACTIVATE; other verbs succeed without effect.
        Log(L"DoVerb:" + std::to_wstring(iVerb));
        if (iVerb == OLEIVERB_INPLACEACTIVATE || iVerb == OLEIVERB_UIACTIVATE)
            return Activate(iVerb == OLEIVERB_UIACTIVATE);
        return S_OK;
    }
    STDMETHOD(EnumVerbs)(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHOD(Update)() override { return S_OK; }
    STDMETHOD(IsUpToDate)() override { return S_OK; }
    STDMETHOD(GetUserClassID)(CLSID* pClsid) override
    {
        *pClsid = CLSID_AxTestControl;
        return S_OK;
    }
    STDMETHOD(GetUserType)(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetExtent)(DWORD, SIZEL*) override
    {
        // Goes to Called and not to Log: the expected log texts have no entry for this call, yet
        // the lifetime test still needs to destroy the window inside it. Switching to Log would
        // change the expected sequences.
        Called(L"SetExtent");
        return S_OK;
    }
    STDMETHOD(GetExtent)(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHOD(Advise)(IAdviseSink*, DWORD* pdwConnection) override
    {
        *pdwConnection = 1;
        Called(L"Advise");
        return S_OK;
    }
    STDMETHOD(EnumAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }
    // The status is read from the static at the time of the call, so a test sets it before the
    // host makes the control. OLEMISC_SETCLIENTSITEFIRST moves SetClientSite ahead of InitNew or
    // Load in the expected logs, and OLEMISC_INVISIBLEATRUNTIME leaves DoVerb out of them.
    STDMETHOD(GetMiscStatus)(DWORD, DWORD* pdwStatus) override
    {
        *pdwStatus = s_miscStatus;
        return S_OK;
    }
    STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleInPlaceObject
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = m_hWnd;
        // Before activation and after deactivation the caller receives a NULL handle together with
        // E_FAIL.
        return m_hWnd != NULL ? S_OK : E_FAIL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(InPlaceDeactivate)() override
    {
        // Close comes through here too, so a second call, or one on a control that was never
        // activated, has to succeed without telling the site anything.
        if (!m_bInPlace) return S_OK;
        // UI deactivation comes first, as OLE orders it: the site hears OnUIDeactivate before
        // OnInPlaceDeactivate, and the control's window still exists at that moment.
        UIDeactivate();
        // A local reference of its own keeps the site alive through the callback below, even if
        // m_spSite is cleared during the window's destruction or inside the callback.
        CComQIPtr<IOleInPlaceSite> spSite(m_spSite);
        ::DestroyWindow(m_hWnd);
        // The handle and the flag are reset before the site is told. If the site calls back into
        // the control from OnInPlaceDeactivate, it finds an inactive control and the early return
        // above ends the recursion.
        m_hWnd = NULL;
        m_bInPlace = false;
        if (spSite != NULL) spSite->OnInPlaceDeactivate();
        return S_OK;
    }
    STDMETHOD(UIDeactivate)() override
    {
        if (!m_bUIActive) return S_OK;
        // Cleared before the site is called, so a nested UIDeactivate returns at once and the site
        // is not told twice.
        m_bUIActive = false;
        CComQIPtr<IOleInPlaceSite> spSite(m_spSite);
        if (spSite != NULL) spSite->OnUIDeactivate(FALSE);
        return S_OK;
    }
    STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT) override
    {
        // The size goes into the log but not the position: a host moved to (10,10) with 300 x 150
        // gives "Rects:300x150". A control with no window yet records the call and moves nothing.
        Log(L"Rects:" + Size(*lprcPosRect));
        if (m_hWnd != NULL)
            ::MoveWindow(m_hWnd, lprcPosRect->left, lprcPosRect->top, lprcPosRect->right - lprcPosRect->left,
                         lprcPosRect->bottom - lprcPosRect->top, TRUE);
        return S_OK;
    }
    STDMETHOD(ReactivateAndUndo)() override { return E_NOTIMPL; }

    // IPersistStreamInit
    STDMETHOD(GetClassID)(CLSID* pClassID) override
    {
        *pClassID = CLSID_AxTestControl;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(LPSTREAM pStm) override
    {
        // Starts at zero so that a failed or empty read logs "Load:0" and not a stray value. The
        // log entry is written in either case; a read of fewer than the four bytes of a DWORD then
        // makes Load fail.
        DWORD value = 0;
        ULONG read = 0;
        HRESULT hr = pStm->Read(&value, sizeof(value), &read);
        Log(L"Load:" + std::to_wstring(value));
        return FAILED(hr) || read != sizeof(value) ? E_FAIL : S_OK;
    }
    STDMETHOD(Save)(LPSTREAM, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHOD(InitNew)() override
    {
        Log(L"InitNew");
        return S_OK;
    }

    // IOleControl
    STDMETHOD(GetControlInfo)(CONTROLINFO*) override { return E_NOTIMPL; }
    STDMETHOD(OnMnemonic)(MSG*) override { return E_NOTIMPL; }
    STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) override
    {
        Log(L"Ambient:" + std::to_wstring(dispID));
        return S_OK;
    }
    STDMETHOD(FreezeEvents)(BOOL) override { return S_OK; }

    // What the tests ask of the control, as a page or a browser would.

    // Reads an ambient property through the site's IDispatch.
    HRESULT Ambient(DISPID dispid, VARIANT* pResult)
    {
        // Asking the site for IDispatch takes the same road a real control takes to its ambient
        // properties. Without a site the smart pointer stays NULL and the answer is E_NOINTERFACE.
        // The caller passes an initialised VARIANT.
        CComQIPtr<IDispatch> spAmbient(m_spSite);
        if (spAmbient == NULL) return E_NOINTERFACE;
        DISPPARAMS none = {NULL, NULL, 0, 0};
        return spAmbient->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, pResult, NULL,
                                 NULL);
    }
    CComPtr<IDocHostUIHandler> DocHost()
    {
        CComPtr<IDocHostUIHandler> sp;
        // QueryInterface adds the reference that the returned smart pointer carries. The result is
        // NULL when there is no site or when the site does not offer the interface.
        if (m_spSite != NULL) m_spSite->QueryInterface(IID_IDocHostUIHandler, (void**)&sp);
        return sp;
    }
    // BeforeNavigate2 with the browser's argument types: every sink sees the Cancel flag as the
    // sinks before it left it.
    VARIANT_BOOL FireBeforeNavigate2(const wchar_t* url)
    {
        // The argument array built below points into these locals instead of copying them, so they
        // have to live until the last sink has been called.
        CComVariant vUrl(url), vFlags(0L), vTarget(L""), vPostData, vHeaders(L"");
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // IDispatch takes its arguments last to first: args[6] is the event's first parameter, the
        // browser object, and args[0] is its last, Cancel.
        VARIANTARG args[7];
        for (VARIANTARG& a : args) ::VariantInit(&a);
        args[6].vt = VT_DISPATCH;
        args[6].pdispVal = NULL;
        VARIANT* refs[5] = {&vUrl, &vFlags, &vTarget, &vPostData, &vHeaders};
        for (int i = 0; i < 5; i++)
        {
            // Url, flags, target, post data and headers fill the slots from 5 down to 1: i = 0
            // puts the url in args[5] and i = 4 puts the headers in args[1]. They go by reference
            // to a VARIANT, the types that CNavigateSink's s_info describes.
            args[5 - i].vt = VT_BYREF | VT_VARIANT;
            args[5 - i].pvarVal = refs[i];
        }
        args[0].vt = VT_BYREF | VT_BOOL;
        // The sinks share the address of one flag, which is how a sink's answer gets back to the
        // caller without a return value.
        args[0].pboolVal = &cancel;
        DISPPARAMS dp = {args, NULL, 7, 0};
        // Removing a sink leaves an empty slot in the list. The smart pointer made from a NULL
        // slot is NULL as well, and the check below skips it.
        for (IUnknown** pp = BrowserEvents::m_vec.begin(); pp < BrowserEvents::m_vec.end(); pp++)
        {
            CComQIPtr<IDispatch> spSink(*pp);
            if (spSink != NULL)
                spSink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, NULL, NULL,
                               NULL);
        }
        // The sinks' own HRESULTs are not looked at: a sink that fails or does not know the event
        // leaves the flag as it was, so with no sink at all the answer is VARIANT_FALSE.
        return cancel;
    }
    // A document's onclick; returns what the sink answered.
    CComVariant FireClick()
    {
        VARIANTARG arg;
        ::VariantInit(&arg);
        arg.vt = VT_DISPATCH;
        arg.pdispVal = NULL;
        DISPPARAMS dp = {&arg, NULL, 1, 0};
        // One result is passed to each sink in turn. If nobody is connected it stays VT_EMPTY,
        // which a test can tell apart from a sink that answered VARIANT_FALSE.
        CComVariant result;
        for (IUnknown** pp = DocumentEvents::m_vec.begin(); pp < DocumentEvents::m_vec.end(); pp++)
        {
            CComQIPtr<IDispatch> spSink(*pp);
            if (spSink != NULL)
                spSink->Invoke(DISPID_HTMLDOCUMENTEVENTS2_ONCLICK, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp,
                               &result, NULL, NULL);
        }
        return result;
    }
    // Counts the occupied slots and not the length of the list, since a disconnected sink leaves a
    // NULL behind.
    int BrowserSinks()
    {
        int n = 0;
        for (IUnknown** pp = BrowserEvents::m_vec.begin(); pp < BrowserEvents::m_vec.end(); pp++)
            if (*pp != NULL) n++;
        return n;
    }

    std::wstring LogText() const
    {
        std::wstring s;
        // The separator goes before an entry and is left out for the first, so "InitNew" and
        // "SetClientSite" become "InitNew|SetClientSite" and an empty log gives an empty string.
        for (const std::wstring& e : m_log) s += (s.empty() ? L"" : L"|") + e;
        return s;
    }
    void ClearLog() { m_log.clear(); }

    // A counted reference to the host's site. While the host also holds the control the two keep
    // each other alive, and the host's SetClientSite(NULL) is what breaks the circle. The tests
    // also query the site through this member directly.
    CComPtr<IOleClientSite> m_spSite;
    // The STATIC child window made by Activate; NULL whenever the control is not active in place,
    // which is also how SetObjectRects knows there is nothing to move.
    HWND m_hWnd = NULL;
    // The frame window the site reported at the last activation. Deactivation does not clear it.
    HWND m_hWndFrame = NULL;

private:
    HRESULT Activate(bool bUI)
    {
        CComQIPtr<IOleInPlaceSite> spSite(m_spSite);
        if (spSite == NULL) return E_FAIL;
        if (!m_bInPlace)
        {
            // Compared with S_OK and not tested with SUCCEEDED, because a site refuses in-place
            // activation with S_FALSE, which is a success code.
            if (spSite->CanInPlaceActivate() != S_OK) return E_FAIL;
            spSite->OnInPlaceActivate();
            HWND hWndParent = NULL;
            spSite->GetWindow(&hWndParent);
            CComPtr<IOleInPlaceFrame> spFrame;
            CComPtr<IOleInPlaceUIWindow> spDoc;
            RECT rcPos = {}, rcClip = {};
            OLEINPLACEFRAMEINFO info = {};
            // The size has to be filled in before the call, as it tells the site which version of
            // the structure it is writing to.
            info.cb = sizeof(info);
            spSite->GetWindowContext(&spFrame, &spDoc, &rcPos, &rcClip, &info);
            m_hWndFrame = info.hwndFrame;
            // The window is made at the position rectangle the site gave, as a child of the site's
            // own window. The first test checks both: GetParent must be the host, and the logged
            // size must be the host's 200x100.
            m_hWnd = ::CreateWindowExW(0, L"STATIC", L"control", WS_CHILD | WS_VISIBLE, rcPos.left, rcPos.top,
                                       rcPos.right - rcPos.left, rcPos.bottom - rcPos.top, hWndParent, NULL,
                                       ::GetModuleHandleW(NULL), NULL);
            // Set before Log, whose hook may close the control from inside: InPlaceDeactivate then
            // sees an active control and destroys the window just made. With the flag still false
            // it would return early and leave the window behind.
            m_bInPlace = true;
            Log(L"InPlace:" + Size(rcPos));
        }
        // A control already active in place skips the block above, so focusing the host logs
        // "DoVerb:-4|UIActive" with no second InPlace entry. UIActive is logged once per UI
        // activation, however often the verb arrives.
        if (bUI && !m_bUIActive)
        {
            m_bUIActive = true;
            spSite->OnUIActivate();
            Log(L"UIActive");
        }
        return S_OK;
    }
    static std::wstring Size(const RECT& rc)
    {
        return std::to_wstring(rc.right - rc.left) + L"x" + std::to_wstring(rc.bottom - rc.top);
    }
    void Log(const std::wstring& s)
    {
        // The entry is stored before the hook runs, so calls that the hook provokes, such as
        // Close, are logged after the call that led to them.
        m_log.push_back(s);
        Called(s);
    }
    // A call the log leaves out: the tests' hook still hears of it.
    void Called(const std::wstring& s)
    {
        // Works for controls in whichever test is running, since the hook is static. An empty hook
        // is skipped; calling an empty std::function would throw.
        if (s_onCall) s_onCall(this, s);
    }

    std::vector<std::wstring> m_log;
    bool m_bInPlace = false;
    bool m_bUIActive = false;
};

// The downcast holds for the test control alone: another object that has IOleObject, such as the
// web browser, would pass the query and be misread. The pointer returned carries no reference,
// because sp lets its own go on return, so the caller must know that somebody else keeps the
// control alive.
CAxTestControl* ControlOf(IUnknown* pUnk)
{
    CComQIPtr<IOleObject> sp(pUnk);
    return sp != NULL ? static_cast<CAxTestControl*>(sp.p) : NULL;
}

CComPtr<IUnknown> NewControl()
{
    CComObject<CAxTestControl>* p = NULL;
    CComPtr<IUnknown> sp;
    // CreateInstance hands back an object with a reference count of zero, and QueryInterface gives
    // it its first reference. If creation fails the result is NULL.
    if (SUCCEEDED(CComObject<CAxTestControl>::CreateInstance(&p))) p->QueryInterface(IID_IUnknown, (void**)&sp);
    return sp;
}

// Makes the test control creatable by its CLSID and ProgID for as long as it lives.
class ControlClassRegistration : public IClassFactory
{
public:
    ControlClassRegistration()
    {
        ::CoRegisterClassObject(CLSID_AxTestControl, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
        // Registering the class object covers creation by CLSID within this process. Turning the
        // ProgID into that CLSID goes through the registry, so the id is written as the default
        // value of the CLSID key below the ProgID.
        CRegKey key;
        if (key.Create(HKEY_CLASSES_ROOT, (std::wstring(kControlProgId) + L"\\CLSID").c_str()) == ERROR_SUCCESS)
            key.SetStringValue(NULL, kControlClsid);
    }
    ~ControlClassRegistration()
    {
        ::CoRevokeClassObject(m_cookie);
        // The wrapper is used for its recursive delete, which takes the CLSID subkey along with
        // the ProgID key. Detach then keeps its destructor from closing HKEY_CLASSES_ROOT, a
        // predefined handle that this code did not open.
        CRegKey root(HKEY_CLASSES_ROOT);
        root.RecurseDeleteKey(kControlProgId);
        root.Detach();
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        if (!InlineIsEqualUnknown(riid) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The counts are constants because the fixture owns this object, not its clients. COM's
    // reference to it must therefore end before the object does, which is what the revocation in
    // the destructor sees to.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* pOuter, REFIID riid, void** ppv) override
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        if (pOuter != NULL) return CLASS_E_NOAGGREGATION;
        // sp holds the control while the requested interface is queried and lets go on return. If
        // the query fails that was the last reference, and the new control is freed instead of
        // leaking.
        CComPtr<IUnknown> sp = NewControl();
        return sp != NULL ? sp->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    DWORD m_cookie = 0;
};

// The program's own host class: it adds a command target, as a module does to keep script
// errors quiet.
class ATL_NO_VTABLE CTestHostWindow : public CAxHostWindow, public IOleCommandTarget
{
public:
    // The command target is looked up here first, and the chain entry passes the other ids on to
    // CAxHostWindow's map. Without the chain the class would lose the host's own interfaces, which
    // the test of the derived host checks for.
    BEGIN_COM_MAP(CTestHostWindow)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY_CHAIN(CAxHostWindow)
    END_COM_MAP()

    STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_FAIL; }
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD, VARIANT*, VARIANT* pvaOut) override
    {
        // A missing group is refused like a foreign one, so the standard commands, which come with
        // a NULL group, are not recorded in s_lastCommand.
        if (pguidCmdGroup == NULL || !IsEqualGUID(*pguidCmdGroup, kTestCommandGroup)) return OLECMDERR_E_UNKNOWNGROUP;
        s_lastCommand = nCmdID;
        if (pvaOut != NULL)
        {
            pvaOut->vt = VT_BOOL;
            pvaOut->boolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
    // Static, so a test can read it without reaching the host object behind the window. It keeps
    // its value from one test to the next.
    static inline DWORD s_lastCommand = 0;

    // Notes when the one watched host is deleted: a test tells so whether the host outlived a call.
    ~CTestHostWindow() override
    {
        // Both sides are compared as CAxHostWindow pointers, since the conversion from the derived
        // class may shift the address. The watched pointer is compared and not followed, so it may
        // safely outlast its object.
        if (static_cast<const CAxHostWindow*>(this) == s_watched) s_watchedDeleted = true;
    }
    static void Watch(const CAxHostWindow* p)
    {
        s_watched = p;
        s_watchedDeleted = false;
    }
    static inline const CAxHostWindow* s_watched = nullptr;
    static inline bool s_watchedDeleted = false;
};

} // namespace

// The tests rely on this program's host windows being CTestHostWindow objects: they look for its
// command target behind the client site and use its destructor to learn when a host is deleted.
AXHOST_CLASS_AUTO(CTestHostWindow)

namespace {

class AxHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CAxTestControl::s_miscStatus = 0;
        // The parent is a visible top-level window, so it can take and give up the focus in the
        // tests, and it is the window that controls are expected to see as their frame.
        ASSERT_NE((HWND)NULL, m_parent.Create(L"STATIC", NULL, CRect(0, 0, 400, 300), L"parent", WS_POPUP | WS_VISIBLE));
    }
    void TearDown() override
    {
        // The hook goes first because it may hold references to locals of a test that has already
        // returned. Destroying the parent below can still close a control, and that Close would
        // call into them.
        CAxTestControl::s_onCall = nullptr;
        CTestHostWindow::Watch(nullptr);
        // Takes along host windows that a test left open, for instance after a failed ASSERT.
        // Messages still waiting are then served here, before the next test starts.
        m_parent.DestroyWindow();
        testkit::PumpPending();
        CAxTestControl::s_miscStatus = 0;
    }
    // An empty host, 200 x 100.
    CAxWindow NewHost(LPCWSTR text = NULL)
    {
        CAxWindow host;
        // The text names the control to host, or is NULL for an empty host. The 200 x 100 size
        // reappears in the expected logs as "InPlace:200x100". CAxWindow merely wraps the handle,
        // so the returned copy refers to the same window, and that window lives until it or its
        // parent is destroyed.
        host.Create(m_parent, CRect(0, 0, 200, 100), text, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
        return host;
    }
    CAxTestControl* HostedControl(CAxWindow& host)
    {
        CComPtr<IUnknown> sp;
        if (FAILED(host.QueryControl(IID_IUnknown, (void**)&sp))) return NULL;
        // The query's reference ends with this function, so the pointer is good for as long as the
        // host, or a reference of the test's own, holds the control. An empty host gives NULL.
        return ControlOf(sp);
    }

    // A member, so the class is registered before SetUp runs and stays so until after TearDown,
    // when the windows are gone.
    ControlClassRegistration m_registration;
    CWindow m_parent;
};

// A stream holding one DWORD, read back by the control's Load.
CComPtr<IStream> StreamWith(DWORD value)
{
    // The TRUE above makes the stream free its memory with its last reference, so callers can pass
    // the result straight on as a temporary.
    CComPtr<IStream> sp;
    ::CreateStreamOnHGlobal(NULL, TRUE, &sp);
    ULONG written = 0;
    sp->Write(&value, sizeof(value), &written);
    LARGE_INTEGER zero = {};
    // After the write the position is at the end. Without going back to the start, the control's
    // Load would read no bytes and fail.
    sp->Seek(zero, STREAM_SEEK_SET, NULL);
    return sp;
}

// A sink the host connects for the caller when it makes the control.
class CNavigateSink : public IDispEventSimpleImpl<7, CNavigateSink, &DIID_DWebBrowserEvents2>
{
public:
    BEGIN_SINK_MAP(CNavigateSink)
        SINK_ENTRY_INFO(7, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &s_info)
    END_SINK_MAP()
    void __stdcall OnBeforeNavigate2(IDispatch*, VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*)
    {
        urls += (url->vt == VT_BSTR ? url->bstrVal : L"?") + std::wstring(L";");
    }
    CComPtr<IUnknown> Unknown()
    {
        CComPtr<IUnknown> sp;
        // ATL's simple event sinks do not count references, so the pointer handed out does not
        // keep the sink alive. The sink must outlive its connection, and in the test the host's
        // destruction ends that connection first.
        _LocDEQueryInterface(IID_IUnknown, (void**)&sp);
        return sp;
    }
    // This kind of sink has no type library to consult, so the signature is spelled out by hand.
    // The types stand in declaration order, first parameter first, the reverse of the array that
    // FireBeforeNavigate2 fills, and the count must match the handler's seven parameters.
    static inline _ATL_FUNC_INFO s_info = {CC_STDCALL, VT_EMPTY, 7,
                                           {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                            VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                            VT_BYREF | VT_BOOL}};
    std::wstring urls;
};

// Each row makes a host in one of four ways and compares the control's whole log, so an added,
// missing or reordered call fails the row. The row with the stream shows Load:42 where the others
// that initialise show InitNew, and the attached control shows neither, as it was not the host
// that made it.
TEST_F(AxHostTest, EveryNamingFormSitesInitialisesAndActivatesTheControlInPlace)
{
    enum How { WindowText, Create, CreateEx, Attach };
    const struct
    {
        const wchar_t* what;
        How how;
        const wchar_t* name;
        DWORD misc;
        const wchar_t* log;
    } cases[] = {
        // Made inside CreateWindow: the window's first WM_SIZE comes after, and sets the rectangles.
        {L"window text with the CLSID", WindowText, kControlClsid, 0,
         L"InitNew|SetClientSite|DoVerb:-5|InPlace:200x100|Rects:200x100"},
        {L"CreateControl with the ProgID, site first", Create, kControlProgId, OLEMISC_SETCLIENTSITEFIRST,
         L"SetClientSite|InitNew|DoVerb:-5|InPlace:200x100"},
        {L"CreateControlEx with a stream and a sink", CreateEx, kControlClsid, OLEMISC_SETCLIENTSITEFIRST,
         L"SetClientSite|Load:42|DoVerb:-5|InPlace:200x100"},
        {L"AttachControl of a made control", Attach, NULL, 0, L"SetClientSite|DoVerb:-5|InPlace:200x100"},
        {L"a control invisible at run time", Create, kControlClsid, OLEMISC_INVISIBLEATRUNTIME,
         L"InitNew|SetClientSite"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set before the host is made, because the row that uses the window text creates its
        // control inside NewHost.
        CAxTestControl::s_miscStatus = c.misc;
        CAxWindow host = NewHost(c.how == WindowText ? c.name : NULL);
        ASSERT_TRUE(host.IsWindow());
        CNavigateSink sink;
        CComPtr<IUnknown> spContainer, spControl;
        switch (c.how)
        {
        case WindowText:
            EXPECT_EQ(0, host.GetWindowTextLength()) << "the name does not stay as the window's text";
            break;
        case Create: ASSERT_EQ(S_OK, host.CreateControl(c.name, NULL, &spContainer)); break;
        case CreateEx:
            ASSERT_EQ(S_OK, host.CreateControlEx(c.name, StreamWith(42), &spContainer, &spControl,
                                                 DIID_DWebBrowserEvents2, sink.Unknown()));
            break;
        case Attach:
            // The test makes the control itself and keeps a reference, which later serves to check
            // that the hosted object is this very one.
            spControl = NewControl();
            ASSERT_EQ(S_OK, host.AttachControl(spControl, &spContainer));
            break;
        }
        CAxTestControl* control = HostedControl(host);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(c.log, control->LogText());
        if (spControl != NULL)
        {
            EXPECT_EQ(control, ControlOf(spControl)) << "the hosted control is the one returned";
        }
        if (spContainer != NULL)
        {
            CComPtr<IUnknown> spHost;
            ASSERT_EQ(S_OK, host.QueryHost(IID_IUnknown, (void**)&spHost));
            EXPECT_TRUE(spHost.IsEqualObject(spContainer));
        }
        // The site is the host: the window the control lives in, and the host's top-level window
        // as its frame.
        if (c.misc != OLEMISC_INVISIBLEATRUNTIME)
        {
            EXPECT_EQ((HWND)host, ::GetParent(control->m_hWnd));
            EXPECT_EQ((HWND)m_parent, control->m_hWndFrame);
        }
        if (c.how == CreateEx)
        {
            EXPECT_EQ(1, control->BrowserSinks());
            control->FireBeforeNavigate2(L"http://127.0.0.1/");
            EXPECT_EQ(L"http://127.0.0.1/;", sink.urls);
        }
        // Keeps the control alive past its window, as the sink count is read from it after the
        // host has gone.
        CComPtr<IUnknown> spKeep;
        host.QueryControl(IID_IUnknown, (void**)&spKeep);
        host.DestroyWindow();
        EXPECT_EQ(0, control->BrowserSinks()) << "the host disconnects the sink it connected";
    }
    // By now the smart pointers of each round have left scope, so a control still counted here is
    // one that a host failed to release.
    EXPECT_EQ(0, g_liveControls);
}

TEST_F(AxHostTest, ControlFollowsTheWindowsSizeUIActivatesOnFocusAndGoesWithTheWindow)
{
    CAxWindow host = NewHost();
    ASSERT_EQ(S_OK, host.CreateControl(kControlClsid));
    CAxTestControl* control = HostedControl(host);
    ASSERT_NE(nullptr, control);
    // Drops the entries from creation, so the comparisons below see just the calls caused by the
    // step before them.
    control->ClearLog();

    // MoveWindow sends WM_SIZE before it returns, so the log can be read at once without pumping
    // messages. The control's real window is measured as well, since the log shows only what it
    // was asked to do.
    host.MoveWindow(10, 10, 300, 150);
    EXPECT_EQ(L"Rects:300x150", control->LogText());
    RECT rc;
    ::GetWindowRect(control->m_hWnd, &rc);
    EXPECT_EQ(300, rc.right - rc.left);
    EXPECT_EQ(150, rc.bottom - rc.top);

    control->ClearLog();
    host.SetFocus();
    EXPECT_EQ(L"DoVerb:-4|UIActive", control->LogText());
    // The focus goes away and comes back without the control being UI deactivated. The log is not
    // cleared in between, so a second activation would show up as extra entries.
    m_parent.SetFocus();
    host.SetFocus();
    EXPECT_EQ(L"DoVerb:-4|UIActive", control->LogText()) << "an active control is not activated again";

    // Destroying the window closes the control, takes its site away and frees it.
    control->ClearLog();
    EXPECT_EQ(1, g_liveControls);
    // No reference is held here, so the window's end must free the control. The raw pointer taken
    // above is dead after this line.
    host.DestroyWindow();
    EXPECT_EQ(0, g_liveControls);
}

TEST_F(AxHostTest, DestroyingTheWindowClosesTheControlAndThenTakesItsSite)
{
    CAxWindow host = NewHost();
    CComPtr<IUnknown> spControl;
    // The returned reference keeps the control after its window has gone, which lets the test read
    // its log and its site afterwards.
    ASSERT_EQ(S_OK, host.CreateControlEx(kControlClsid, NULL, NULL, &spControl));
    CAxTestControl* control = ControlOf(spControl);
    // Makes the control UI active first, so Close has to go through both levels of deactivation.
    host.SetFocus();
    control->ClearLog();
    host.DestroyWindow();
    EXPECT_EQ(L"Close|SetClientSite(NULL)", control->LogText());
    EXPECT_EQ(nullptr, control->m_spSite.p);
    EXPECT_FALSE(::IsWindow(control->m_hWnd));
    spControl.Release();
    EXPECT_EQ(0, g_liveControls);
}

// A control may serve messages inside any call its host makes while it activates the control, and
// the host's window may be destroyed there: the window's reference, the host's last one, goes with
// it. The host stays alive until the activation has returned, lets the control go and stops there.
// Activation is asked for directly with only the window holding the host, and through the window's
// own CreateControl and AttachControl.
TEST_F(AxHostTest, AHostWhoseWindowGoesDuringActivationIsDeletedOnlyAfterTheActivationReturns)
{
    enum How { Activate, Create, Attach };
    const struct
    {
        How how;
        DWORD misc;
        const wchar_t* call;  // the control's call in which the window is destroyed
    } cases[] = {
        {Activate, OLEMISC_SETCLIENTSITEFIRST, L"SetClientSite"},
        {Activate, 0, L"InitNew"},
        {Activate, 0, L"SetClientSite"},
        {Activate, 0, L"Advise"},
        {Activate, 0, L"SetExtent"},
        {Activate, 0, L"DoVerb:-5"},
        {Create, OLEMISC_SETCLIENTSITEFIRST, L"SetClientSite"},
        {Create, 0, L"InitNew"},
        {Create, 0, L"Advise"},
        {Create, 0, L"DoVerb:-5"},
        {Attach, 0, L"SetClientSite"},
        {Attach, 0, L"DoVerb:-5"},
    };
    const wchar_t* const hows[] = {L"ActivateAx", L"CreateControl", L"AttachControl"};
    // Each row destroys the host's window inside one particular call and then checks the answer,
    // the moment of the host's deletion and the state in which the control was left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::wstring(hows[c.how]) + L", window destroyed in " + c.call +
                     (c.misc != 0 ? L" (site first)" : L""));
        CAxTestControl::s_miscStatus = c.misc;
        CAxWindow host = NewHost();
        ASSERT_TRUE(host.IsWindow());
        CAxHostWindow* pHost = NULL;
        {
            CComPtr<IAxWinHostWindow> spHost;
            ASSERT_EQ(S_OK, host.QueryHost(&spHost));
            // The reference used to find the host ends with this block, leaving the window's as
            // the last. If it were still held, the host would outlive its window whatever the
            // activation did, and the test would prove nothing.
            pHost = static_cast<CAxHostWindow*>(spHost.p);
        }
        CTestHostWindow::Watch(pHost);
        CComPtr<IUnknown> spControl;
        bool destroyed = false, deletedInCall = false;
        // The hook works with a copy of the handle, which also stays available for the IsWindow
        // check after the window is gone.
        const HWND hWndHost = host;
        CAxTestControl::s_onCall = [&](CAxTestControl* control, const std::wstring& call) {
            // Fires once. Destroying the window makes the host call Close and SetClientSite(NULL),
            // which come back through this same hook, so the flag is set before DestroyWindow.
            if (destroyed || call != c.call) return;
            destroyed = true;
            // Takes a reference from inside the call, so that the control can be examined after
            // its host has let it go.
            spControl = control->GetUnknown();
            ::DestroyWindow(hWndHost);
            // Read while the control's call is still running: a host deleted by now would be
            // returned into after its end.
            deletedInCall = CTestHostWindow::s_watchedDeleted;
        };
        HRESULT hr = S_OK;
        switch (c.how)
        {
        case Activate: hr = pHost->ActivateAx(NewControl(), false, NULL); break;
        case Create: hr = host.CreateControl(kControlClsid); break;
        case Attach: hr = host.AttachControl(NewControl(), NULL); break;
        }
        // The hook captured locals of this round by reference and must not outlive them.
        CAxTestControl::s_onCall = nullptr;
        ASSERT_TRUE(destroyed) << "the host never made the call";
        // The caller must not go on with a control that has no host any more.
        EXPECT_EQ(E_ABORT, hr) << "an activation whose host went answered as if it had worked";
        EXPECT_FALSE(deletedInCall) << "the host was deleted inside the control's call";
        EXPECT_TRUE(CTestHostWindow::s_watchedDeleted) << "the host outlived the activation";
        EXPECT_FALSE(::IsWindow(hWndHost));
        CAxTestControl* control = ControlOf(spControl);
        ASSERT_NE(nullptr, control);
        const std::wstring log = control->LogText(), letGo = L"|Close|SetClientSite(NULL)";
        // The entries before the ending differ from row to row, so just the tail is compared. With
        // the window destroyed in InitNew, for example, "InitNew|Close|SetClientSite(NULL)"
        // passes. The length is tested first because the subtraction is unsigned and would wrap
        // for a shorter log.
        EXPECT_TRUE(log.size() > letGo.size() && log.compare(log.size() - letGo.size(), letGo.size(), letGo) == 0)
            << "the host did not let the control go: " << testing::PrintToString(log);
        EXPECT_EQ(nullptr, control->m_spSite.p) << "the control keeps its site";
        EXPECT_EQ(NULL, control->m_hWnd) << "the control stayed active in place";
        CTestHostWindow::Watch(nullptr);
        spControl.Release();
        EXPECT_EQ(0, g_liveControls);
    }
}

TEST_F(AxHostTest, ANewControlReplacesTheOldOneInTheSameHostWithItsSettings)
{
    CAxWindow host = NewHost();
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    ASSERT_EQ(S_OK, host.QueryHost(&spAmbient));
    // Changed while the host is still empty, so the value has to survive both the first creation
    // and the replacement. It is the opposite of the default that the ambient test expects.
    ASSERT_EQ(S_OK, spAmbient->put_UserMode(VARIANT_FALSE));
    CComPtr<IUnknown> spFirst;
    ASSERT_EQ(S_OK, host.CreateControlEx(kControlClsid, NULL, NULL, &spFirst));
    // The second control is made over the first. The first one's log must show a full activation
    // followed by its release, and the reference in spFirst is what keeps that log readable.
    ASSERT_EQ(S_OK, host.CreateControl(kControlProgId));
    EXPECT_EQ(L"InitNew|SetClientSite|DoVerb:-5|InPlace:200x100|Close|SetClientSite(NULL)",
              ControlOf(spFirst)->LogText());
    CAxTestControl* second = HostedControl(host);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(ControlOf(spFirst), second);
    CComVariant v;
    EXPECT_EQ(S_OK, second->Ambient(DISPID_AMBIENT_USERMODE, &v));
    EXPECT_EQ(VT_BOOL, v.vt);
    EXPECT_EQ(VARIANT_FALSE, v.boolVal) << "the host's settings outlive the control";
    host.DestroyWindow();
}

// An ambient dispatch that knows only the download-control flags, and counts what it is asked.
class CDownloadControlDispatch : public IDispatch
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        if (!InlineIsEqualUnknown(riid) && !IsEqualGUID(riid, IID_IDispatch)) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    // Constant counts: these objects live on a test's stack or as statics, so a host must have let
    // go of them before they end.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pResult, EXCEPINFO*, UINT*) override
    {
        // Counted before the id is looked at, so refused questions count too. That is how the test
        // shows this object is asked even about properties it does not have.
        asked++;
        if (dispid != DISPID_AMBIENT_DLCONTROL) return DISP_E_MEMBERNOTFOUND;
        pResult->vt = VT_I4;
        // The test expects exactly this value back at the control, which shows that the host
        // passes the answer on unchanged.
        pResult->lVal = 0x40004510;
        return S_OK;
    }
    int asked = 0;
};

TEST_F(AxHostTest, AmbientPropertiesComeFromTheInstalledDispatchThenFromTheHost)
{
    CAxWindow host = NewHost();
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    ASSERT_EQ(S_OK, host.QueryHost(&spAmbient));
    CDownloadControlDispatch flags;
    ASSERT_EQ(S_OK, spAmbient->SetAmbientDispatch(&flags));
    ASSERT_EQ(S_OK, host.CreateControl(kControlClsid));
    CAxTestControl* control = HostedControl(host);
    ASSERT_NE(nullptr, control);

    const struct
    {
        DISPID dispid;
        HRESULT hr;
        VARTYPE vt;
        LONG value;
    } cases[] = {
        {DISPID_AMBIENT_DLCONTROL, S_OK, VT_I4, 0x40004510},
        {DISPID_AMBIENT_USERMODE, S_OK, VT_BOOL, VARIANT_TRUE},
        {DISPID_AMBIENT_MESSAGEREFLECT, S_OK, VT_BOOL, VARIANT_TRUE},
        {DISPID_AMBIENT_SHOWHATCHING, S_OK, VT_BOOL, VARIANT_FALSE},
        {-5513, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dispid);
        int asked = flags.asked;
        CComVariant v;
        EXPECT_EQ(c.hr, control->Ambient(c.dispid, &v));
        // One more question per property, including those that the host then answers itself after
        // DISP_E_MEMBERNOTFOUND. For the last row neither side has an answer, so that code reaches
        // the control.
        EXPECT_EQ(asked + 1, flags.asked) << "the installed dispatch is asked first";
        EXPECT_EQ(c.vt, v.vt);
        // The value is compared through the union member that belongs to its type; a VT_BOOL
        // result sets just the 16-bit boolVal.
        if (c.vt == VT_BOOL)
        {
            EXPECT_EQ((VARIANT_BOOL)c.value, v.boolVal);
        }
        if (c.vt == VT_I4)
        {
            EXPECT_EQ(c.value, v.lVal);
        }
    }

    // The host's own properties can be changed, and the control hears of it.
    control->ClearLog();
    ASSERT_EQ(S_OK, spAmbient->put_UserMode(VARIANT_FALSE));
    // -709 is DISPID_AMBIENT_USERMODE. The notification carries the id alone, so the control reads
    // the new value back through its site, as the next lines do.
    EXPECT_EQ(L"Ambient:-709", control->LogText());
    CComVariant mode;
    EXPECT_EQ(S_OK, control->Ambient(DISPID_AMBIENT_USERMODE, &mode));
    EXPECT_EQ(VARIANT_FALSE, mode.boolVal);

    // NULL takes the installed dispatch away.
    ASSERT_EQ(S_OK, spAmbient->SetAmbientDispatch(NULL));
    int asked = flags.asked;
    CComVariant v;
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, control->Ambient(DISPID_AMBIENT_DLCONTROL, &v));
    // Unchanged, so the question did not reach the removed object; the host alone answered that it
    // has no such property.
    EXPECT_EQ(asked, flags.asked);
    host.DestroyWindow();
}

// A document-host UI handler whose answers the tests choose.
class CTestUIHandler : public IDocHostUIHandlerDispatch
{
public:
    // Fail returns an error. LeaveResult succeeds without touching the result, so the value the
    // host put there beforehand decides. WriteResult succeeds and writes an answer of its own.
    enum Mode { Fail, LeaveResult, WriteResult };

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        if (!InlineIsEqualUnknown(riid) && !IsEqualGUID(riid, IID_IDispatch) &&
            !IsEqualGUID(riid, IID_IDocHostUIHandlerDispatch))
            return E_NOINTERFACE;
        *ppv = static_cast<IDocHostUIHandlerDispatch*>(this);
        return S_OK;
    }
    // Not counted: the handler is a member of the fixture and lives until after TearDown has
    // destroyed the host.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    STDMETHOD(ShowContextMenu)(DWORD dwID, DWORD x, DWORD y, IUnknown*, IDispatch*, HRESULT* dwRetVal) override
    {
        calls++;
        // Recorded before the mode is looked at, so a failing handler still shows which arguments
        // reached it.
        lastMenu = {dwID, x, y};
        if (mode == Fail) return E_NOTIMPL;
        if (mode == WriteResult) *dwRetVal = written;
        return S_OK;
    }
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override
    {
        calls++;
        // Both values come in as well as go out. What the host put there is saved before it is
        // changed, and the test later checks it against the host's own settings.
        seenFlags = *pdwFlags;
        seenDoubleClick = *pdwDoubleClick;
        if (mode == Fail)
        {
            *pdwFlags = 0xDEAD;  // a failing handler's leftovers do not count
            return E_NOTIMPL;
        }
        *pdwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
        if (mode == WriteResult) *pdwDoubleClick = DOCHOSTUIDBLCLK_SHOWCODE;
        return S_OK;
    }
    STDMETHOD(ShowUI)(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) override { return E_NOTIMPL; }
    STDMETHOD(HideUI)() override { return E_NOTIMPL; }
    STDMETHOD(UpdateUI)() override
    {
        calls++;
        return S_OK;
    }
    STDMETHOD(EnableModeless)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(OnDocWindowActivate)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(OnFrameWindowActivate)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(ResizeBorder)(long, long, long, long, IUnknown*, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(TranslateAccelerator)(DWORD_PTR hWnd, DWORD nMessage, DWORD_PTR wParam, DWORD_PTR, BSTR bstrGuidCmdGroup,
                                    DWORD nCmdID, HRESULT* dwRetVal) override
    {
        calls++;
        lastKey = {(HWND)hWnd, nMessage, wParam, nCmdID};
        lastGroup = bstrGuidCmdGroup != NULL ? bstrGuidCmdGroup : L"(null)";
        // Keeps the value the host stored before calling. With LeaveResult this becomes the
        // answer, so the host's preset decides whether a key counts as taken.
        startResult = *dwRetVal;
        if (mode == Fail) return E_NOTIMPL;
        if (mode == WriteResult) *dwRetVal = S_OK;
        return S_OK;
    }
    STDMETHOD(GetOptionKeyPath)(BSTR*, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetDropTarget)(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetExternal)(IDispatch** ppDispatch) override
    {
        calls++;
        if (mode == Fail) return E_NOTIMPL;
        *ppDispatch = mode == WriteResult ? external : NULL;
        // The caller receives a reference of its own and has to release it. With no object to
        // give, the answer is S_FALSE and NULL, which the host treats as a reason to fall back on
        // its external dispatch.
        if (*ppDispatch != NULL) (*ppDispatch)->AddRef();
        return *ppDispatch != NULL ? S_OK : S_FALSE;
    }
    STDMETHOD(TranslateUrl)(DWORD, BSTR bstrURLIn, BSTR* pbstrURLOut) override
    {
        calls++;
        if (bstrURLIn == NULL || ::_wcsnicmp(bstrURLIn, L"info:", 5) != 0) return S_FALSE;
        *pbstrURLOut = ::SysAllocString(bstrURLIn + 5);
        return S_OK;
    }
    STDMETHOD(FilterDataObject)(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

    Mode mode = LeaveResult;
    HRESULT written = S_OK;
    IDispatch* external = NULL;
    // Raised by the methods that have a body here, not by the one-line refusals, so the tests'
    // totals cover just the calls they provoke.
    int calls = 0;
    struct
    {
        DWORD id, x, y;
    } lastMenu = {};
    struct
    {
        HWND hWnd;
        DWORD message;
        DWORD_PTR wParam;
        DWORD cmd;
    } lastKey = {};
    std::wstring lastGroup;
    // Starts with a value the tests do not expect, so an S_FALSE found here must have come from a
    // call.
    HRESULT startResult = E_FAIL;
    DWORD seenFlags = 0, seenDoubleClick = 0;
};

class AxHostUIHandlerTest : public AxHostTest
{
protected:
    void SetUp() override
    {
        // The base makes the parent window the host needs. A failed ASSERT in there returns from
        // the base alone, and this function goes on.
        AxHostTest::SetUp();
        m_host = NewHost();
        ASSERT_EQ(S_OK, m_host.CreateControl(kControlClsid));
        m_control = HostedControl(m_host);
        ASSERT_NE(nullptr, m_control);
        // Reached from the control's side through its client site, the way a hosted document finds
        // its UI handler.
        m_docHost = m_control->DocHost();
        ASSERT_TRUE(m_docHost != NULL) << "the client site is the document's host";
        ASSERT_EQ(S_OK, m_host.QueryHost(&m_ambient));
    }
    void TearDown() override
    {
        // These two pointers refer to the host. They are let go before the window, so that the
        // host can end with it, and the base then destroys the parent.
        m_docHost.Release();
        m_ambient.Release();
        m_host.DestroyWindow();
        AxHostTest::TearDown();
    }
    CAxWindow m_host;
    CAxTestControl* m_control = nullptr;
    CComPtr<IDocHostUIHandler> m_docHost;
    CComPtr<IAxWinAmbientDispatchEx> m_ambient;
    CTestUIHandler m_handler;
};

// S_OK tells the document that the menu has been dealt with, S_FALSE that it may show its own.
// Where the handler writes nothing, fails or is missing, put_AllowContextMenu decides: allowed
// gives S_FALSE and forbidden gives S_OK. The first two rows pair a written answer with the
// setting that would give the opposite.
TEST_F(AxHostUIHandlerTest, ContextMenuAnswerIsWhatTheHandlerWroteElseTheHostsOwn)
{
    const struct
    {
        bool handler;
        CTestUIHandler::Mode mode;
        HRESULT written;
        VARIANT_BOOL allowMenu;
        HRESULT expected;
    } cases[] = {
        {true, CTestUIHandler::WriteResult, S_OK, VARIANT_TRUE, S_OK},
        {true, CTestUIHandler::WriteResult, S_FALSE, VARIANT_FALSE, S_FALSE},
        {true, CTestUIHandler::LeaveResult, S_OK, VARIANT_TRUE, S_FALSE},
        {true, CTestUIHandler::LeaveResult, S_OK, VARIANT_FALSE, S_OK},
        {true, CTestUIHandler::Fail, S_OK, VARIANT_TRUE, S_FALSE},
        {false, CTestUIHandler::WriteResult, S_OK, VARIANT_TRUE, S_FALSE},
        {false, CTestUIHandler::WriteResult, S_OK, VARIANT_FALSE, S_OK},
    };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(row++);
        ASSERT_EQ(S_OK, m_host.SetExternalUIHandler(c.handler ? &m_handler : NULL));
        ASSERT_EQ(S_OK, m_ambient->put_AllowContextMenu(c.allowMenu));
        m_handler.mode = c.mode;
        m_handler.written = c.written;
        POINT pt = {12, 34};
        EXPECT_EQ(c.expected, m_docHost->ShowContextMenu(CONTEXT_MENU_ANCHOR, &pt, NULL, NULL));
    }
    // The last rows run without a handler, so these values stem from the last row that had one.
    // They show the point being split into two separate arguments.
    EXPECT_EQ((DWORD)CONTEXT_MENU_ANCHOR, m_handler.lastMenu.id);
    EXPECT_EQ(12u, m_handler.lastMenu.x);
    EXPECT_EQ(34u, m_handler.lastMenu.y);
}

TEST_F(AxHostUIHandlerTest, HostInfoPassesTheHostsFlagsThroughTheHandler)
{
    ASSERT_EQ(S_OK, m_ambient->put_DocHostFlags(DOCHOSTUIFLAG_DIALOG));
    ASSERT_EQ(S_OK, m_ambient->put_DocHostDoubleClickFlags(DOCHOSTUIDBLCLK_SHOWPROPERTIES));
    const struct
    {
        bool handler;
        CTestUIHandler::Mode mode;
        DWORD flags, doubleClick;
    } cases[] = {
        {true, CTestUIHandler::LeaveResult, DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_SCROLL_NO, DOCHOSTUIDBLCLK_SHOWPROPERTIES},
        {true, CTestUIHandler::WriteResult, DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_SCROLL_NO, DOCHOSTUIDBLCLK_SHOWCODE},
        {true, CTestUIHandler::Fail, DOCHOSTUIFLAG_DIALOG, DOCHOSTUIDBLCLK_SHOWPROPERTIES},
        {false, CTestUIHandler::LeaveResult, DOCHOSTUIFLAG_DIALOG, DOCHOSTUIDBLCLK_SHOWPROPERTIES},
    };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(row++);
        ASSERT_EQ(S_OK, m_host.SetExternalUIHandler(c.handler ? &m_handler : NULL));
        m_handler.mode = c.mode;
        DOCHOSTUIINFO info = {};
        info.cbSize = sizeof(info);
        ASSERT_EQ(S_OK, m_docHost->GetHostInfo(&info));
        EXPECT_EQ(c.flags, info.dwFlags);
        EXPECT_EQ(c.doubleClick, info.dwDoubleClick);
        if (c.handler)
        {
            EXPECT_EQ((DWORD)DOCHOSTUIFLAG_DIALOG, m_handler.seenFlags) << "the handler starts from the host's flags";
            EXPECT_EQ((DWORD)DOCHOSTUIDBLCLK_SHOWPROPERTIES, m_handler.seenDoubleClick);
        }
    }
}

TEST_F(AxHostUIHandlerTest, AKeyIsNotTakenUnlessTheHandlerSaysSo)
{
    ASSERT_EQ(S_OK, m_host.SetExternalUIHandler(&m_handler));
    MSG msg = {};
    msg.hwnd = m_host;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_F5;
    const struct
    {
        CTestUIHandler::Mode mode;
        HRESULT expected;
    } cases[] = {{CTestUIHandler::LeaveResult, S_FALSE}, {CTestUIHandler::WriteResult, S_OK}, {CTestUIHandler::Fail, S_FALSE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_handler.mode = c.mode;
        // With LeaveResult the handler succeeds but writes nothing, and the key still must not
        // count as taken. The preset S_FALSE checked on the next line is what brings that about.
        EXPECT_EQ(c.expected, m_docHost->TranslateAccelerator(&msg, &kTestCommandGroup, 2300));
        EXPECT_EQ(S_FALSE, m_handler.startResult);
    }
    EXPECT_EQ((HWND)m_host, m_handler.lastKey.hWnd);
    EXPECT_EQ((DWORD)WM_KEYDOWN, m_handler.lastKey.message);
    EXPECT_EQ((DWORD_PTR)VK_F5, m_handler.lastKey.wParam);
    EXPECT_EQ(2300u, m_handler.lastKey.cmd);
    EXPECT_EQ(L"{7F9BB0E3-B6B8-4A37-A785-67BC626F5993}", m_handler.lastGroup);
    // The mode is still Fail from the last row. The handler notes its arguments before failing, so
    // the absent group can be read back as "(null)".
    EXPECT_EQ(S_FALSE, m_docHost->TranslateAccelerator(&msg, NULL, 0));
    EXPECT_EQ(L"(null)", m_handler.lastGroup);
}

TEST_F(AxHostUIHandlerTest, ExternalObjectIsTheHandlersElseTheExternalDispatch)
{
    // Neither object counts references, and as statics they outlive the host that is given them.
    // They serve only as two distinguishable addresses.
    static CDownloadControlDispatch handlersObject, hostsObject;
    m_handler.external = &handlersObject;
    const struct
    {
        bool handler;
        CTestUIHandler::Mode mode;
        bool externalDispatch;
        IDispatch* expected;
        HRESULT hr;
    } cases[] = {
        {true, CTestUIHandler::WriteResult, true, &handlersObject, S_OK},
        {true, CTestUIHandler::LeaveResult, true, &hostsObject, S_OK},
        {true, CTestUIHandler::Fail, true, &hostsObject, S_OK},
        {false, CTestUIHandler::WriteResult, true, &hostsObject, S_OK},
        {true, CTestUIHandler::LeaveResult, false, NULL, S_FALSE},
        {false, CTestUIHandler::LeaveResult, false, NULL, S_FALSE},
    };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(row++);
        ASSERT_EQ(S_OK, m_host.SetExternalUIHandler(c.handler ? &m_handler : NULL));
        ASSERT_EQ(S_OK, m_host.SetExternalDispatch(c.externalDispatch ? &hostsObject : NULL));
        m_handler.mode = c.mode;
        // A value that is neither NULL nor a real object: the rows that expect NULL pass only if
        // GetExternal wrote it.
        IDispatch* pDisp = reinterpret_cast<IDispatch*>(1);
        EXPECT_EQ(c.hr, m_docHost->GetExternal(&pDisp));
        EXPECT_EQ(c.expected, pDisp);
        // Balances the reference GetExternal gives its caller. The objects here ignore it, but a
        // counted one would leak without it.
        if (pDisp != NULL) pDisp->Release();
    }
}

TEST_F(AxHostUIHandlerTest, UrlTranslationAndUpdatesReachTheHandlerUntilItIsRemoved)
{
    ASSERT_EQ(S_OK, m_host.SetExternalUIHandler(&m_handler));
    // Again a recognisable non-pointer. After the refused address further down, out must be NULL,
    // so the host has to clear it even when there is no translation.
    LPWSTR out = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(S_OK, m_docHost->TranslateUrl(0, const_cast<LPWSTR>(L"INFO:http://127.0.0.1/a"), &out));
    ASSERT_NE(nullptr, out);
    EXPECT_STREQ(L"http://127.0.0.1/a", out);
    ::CoTaskMemFree(out);
    EXPECT_EQ(S_FALSE, m_docHost->TranslateUrl(0, const_cast<LPWSTR>(L"http://127.0.0.1/a"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(S_OK, m_docHost->UpdateUI());
    // Two translations and one update. The same total at the end of the test shows that nothing
    // reached the handler after it was removed.
    EXPECT_EQ(3, m_handler.calls);

    // NULL takes the handler away: nothing reaches it, and the host answers alone.
    ASSERT_EQ(S_OK, m_host.SetExternalUIHandler(NULL));
    EXPECT_EQ(S_FALSE, m_docHost->TranslateUrl(0, const_cast<LPWSTR>(L"info:x"), &out));
    EXPECT_EQ(S_OK, m_docHost->UpdateUI());
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    EXPECT_EQ(S_OK, m_docHost->GetHostInfo(&info));
    EXPECT_EQ((DWORD)DOCHOSTUIFLAG_NO3DBORDER, info.dwFlags) << "the host's default flags";
    EXPECT_EQ(3, m_handler.calls);
}

TEST_F(AxHostTest, ADerivedHostsCommandTargetIsFoundThroughTheClientSite)
{
    CAxWindow host = NewHost();
    ASSERT_EQ(S_OK, host.CreateControl(kControlClsid));
    CAxTestControl* control = HostedControl(host);
    ASSERT_NE(nullptr, control);
    // Starts at the client site, the one place where a hosted object can look for its host's
    // command target.
    CComQIPtr<IOleCommandTarget> spTarget(control->m_spSite);
    ASSERT_TRUE(spTarget != NULL);
    CComVariant out;
    EXPECT_EQ(S_OK, spTarget->Exec(&kTestCommandGroup, 40, 0, NULL, &out));
    EXPECT_EQ(40u, CTestHostWindow::s_lastCommand);
    EXPECT_EQ(VARIANT_TRUE, out.boolVal);
    // The derived host is still a whole host.
    CComQIPtr<IOleInPlaceSite> spInPlace(control->m_spSite);
    EXPECT_TRUE(spInPlace != NULL);
    CComQIPtr<IAxWinHostWindow> spHost(spTarget);
    EXPECT_TRUE(spHost != NULL);
    host.DestroyWindow();
}

TEST_F(AxHostTest, EachModuleRegistersItsOwnHostClassAndUsesItsOwnHostObjects)
{
    HMODULE hServer = ::LoadLibraryW(testkit::BesideProgram(L"PlatformTestServer.dll").c_str());
    ASSERT_NE((HMODULE)NULL, hServer);
    typedef HWND(WINAPI * CreateHostWindowFn)(HWND);
    CreateHostWindowFn pfnCreate = (CreateHostWindowFn)::GetProcAddress(hServer, "CreateHostWindow");
    ASSERT_NE(nullptr, pfnCreate);

    // The window is made by code inside the library, so its class and host object belong to that
    // module, although its parent belongs to this program.
    CAxWindow serverHost(pfnCreate(m_parent));
    ASSERT_TRUE(serverHost.IsWindow());
    CAxWindow ownHost = NewHost();
    ASSERT_TRUE(ownHost.IsWindow());

    // One class name, registered once per module and for that module only.
    WNDCLASSEXW own = {sizeof(own)}, server = {sizeof(server)}, other = {sizeof(other)};
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(NULL), L"AtlAxWin90", &own));
    ASSERT_TRUE(::GetClassInfoExW(hServer, L"AtlAxWin90", &server));
    EXPECT_NE(own.lpfnWndProc, server.lpfnWndProc);
    EXPECT_FALSE(own.style & CS_GLOBALCLASS);
    EXPECT_FALSE(server.style & CS_GLOBALCLASS);
    EXPECT_FALSE(::GetClassInfoExW(::GetModuleHandleW(L"kernel32.dll"), L"AtlAxWin90", &other))
        << "no module sees another's host class";

    // Each window is served by its own module's host class.
    CComPtr<IOther> spOther;
    ASSERT_EQ(S_OK, serverHost.QueryHost(&spOther));
    long ping = 0;
    EXPECT_EQ(S_OK, spOther->Ping(&ping));
    EXPECT_EQ(3, ping);
    CComPtr<IOleCommandTarget> spTarget;
    EXPECT_EQ(E_NOINTERFACE, serverHost.QueryHost(&spTarget));
    EXPECT_EQ(S_OK, ownHost.QueryHost(&spTarget));
    // Emptied before it is used again: a smart pointer must be empty when its address is passed as
    // an output, or the old reference would be lost.
    spOther.Release();
    EXPECT_EQ(E_NOINTERFACE, ownHost.QueryHost(&spOther));

    // A caller can still host its control in the other module's window, through that module's host.
    ASSERT_EQ(S_OK, serverHost.CreateControl(kControlClsid));
    CAxTestControl* control = HostedControl(serverHost);
    ASSERT_NE(nullptr, control);
    EXPECT_TRUE(CComQIPtr<IOther>(control->m_spSite) != NULL);

    // Whatever runs code from the library has to go before FreeLibrary: the window, its host and
    // the interface pointers. The smart pointers' destructors run after the unload, so they must
    // already be empty by then.
    serverHost.DestroyWindow();
    ownHost.DestroyWindow();
    spTarget.Release();
    spOther.Release();
    EXPECT_EQ(0, g_liveControls);
    ::FreeLibrary(hServer);
}

// A dialog whose template holds a host window naming the test control.
class CTestAxDialog : public CAxDialogImpl<CTestAxDialog>
{
public:
    // CAxDialogImpl finds the dialog template through this name.
    enum { IDD = IDD_AXTEST_DIALOG };
    BEGIN_MSG_MAP(CTestAxDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    END_MSG_MAP()
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        // By the time WM_INITDIALOG arrives the template's child windows exist, so the control has
        // been created and activated already and its log can be copied. If there is no control,
        // log stays empty and the test's comparison fails.
        CAxWindow host(GetDlgItem(IDC_AXTEST_CONTROL));
        CComPtr<IUnknown> spControl;
        host.QueryControl(IID_IUnknown, (void**)&spControl);
        CAxTestControl* control = ControlOf(spControl);
        if (control != NULL)
        {
            log = control->LogText();
            commandTarget = CComQIPtr<IOleCommandTarget>(control->m_spSite) != NULL;
        }
        // Ends the modal dialog before it waits for input, so DoModal returns IDOK without a user.
        if (endAtOnce) EndDialog(IDOK);
        return TRUE;
    }
    bool endAtOnce = false;
    std::wstring log;
    bool commandTarget = false;
};

TEST_F(AxHostTest, DialogTemplatesHostTheirControlsWithTheModulesHost)
{
    CTestAxDialog modal;
    modal.endAtOnce = true;
    EXPECT_EQ(IDOK, modal.DoModal(m_parent));
    // Only the start of the log is compared, since the control's size follows from the template's
    // dialog units and the font in use.
    EXPECT_EQ(0u, modal.log.find(L"InitNew|SetClientSite|DoVerb:-5|InPlace:")) << modal.log;
    EXPECT_TRUE(modal.commandTarget);
    EXPECT_EQ(0, g_liveControls) << "the dialog's end freed the control";

    CTestAxDialog modeless;
    ASSERT_NE((HWND)NULL, modeless.Create(m_parent));
    EXPECT_EQ(0u, modeless.log.find(L"InitNew|SetClientSite|DoVerb:-5|InPlace:")) << modeless.log;
    EXPECT_EQ(1, g_liveControls);
    modeless.DestroyWindow();
    EXPECT_EQ(0, g_liveControls);
}

// The creation hook: what reached it, on which thread, and the control it hands back.
struct HookRecord
{
    std::wstring name;
    CLSID clsid;
    DWORD thread;
};
// May be written from a worker thread without a lock. The test that does so waits for the thread
// to end before reading it.
std::vector<HookRecord> g_hookCalls;
bool g_hookHandsControl = true;

HRESULT CALLBACK RecordingHook(LPCOLESTR lpszName, REFCLSID clsid, IUnknown** ppUnk)
{
    g_hookCalls.push_back({lpszName, clsid, ::GetCurrentThreadId()});
    // Answering S_FALSE and leaving the output alone tells the host to create the control itself.
    // The call has been recorded by then, so the test can see that the hook was asked.
    if (!g_hookHandsControl) return S_FALSE;
    *ppUnk = NewControl().Detach();
    return S_OK;
}

class HookScope
{
public:
    HookScope()
    {
        g_hookCalls.clear();
        g_hookHandsControl = true;
        // Installed last, after the record and the switch have been reset. The destructor puts
        // back the earlier hook, so a test that leaves early through a failed ASSERT does not
        // leave this one installed.
        m_previous = testkit::SetControlCreateHook(RecordingHook);
    }
    ~HookScope() { testkit::SetControlCreateHook(m_previous); }

private:
    ATLAXCREATEHOOK m_previous;
};

// Names that do not resolve to a registered class, such as addresses, file paths and even
// malformed braces, arrive with the web browser's class. No browser is made here: the hook hands
// back the test control in every row, which is why one log text fits them all.
TEST_F(AxHostTest, EveryNameReachesTheHookWithTheClassItResolvedTo)
{
    HookScope hook;
    const struct
    {
        const wchar_t* name;
        const CLSID* clsid;
    } cases[] = {
        {L"Shell.Explorer", &CLSID_WebBrowser},
        {kBrowserClsid, &CLSID_WebBrowser},
        {L"about:blank", &CLSID_WebBrowser},
        {L"http://127.0.0.1:8080/page.html", &CLSID_WebBrowser},
        {L"C:\\pages\\page.html", &CLSID_WebBrowser},
        {L"{not a class}", &CLSID_WebBrowser},
        {kControlClsid, &CLSID_AxTestControl},
        {kControlProgId, &CLSID_AxTestControl},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_hookCalls.clear();
        CAxWindow host = NewHost();
        CComPtr<IUnknown> spControl;
        ASSERT_EQ(S_OK, host.CreateControlEx(c.name, NULL, NULL, &spControl));
        // Exactly one call per creation; the name has to arrive as it was given, not in a resolved
        // form.
        ASSERT_EQ(1u, g_hookCalls.size());
        EXPECT_EQ(c.name, g_hookCalls[0].name);
        EXPECT_TRUE(IsEqualGUID(*c.clsid, g_hookCalls[0].clsid));
        // The hook's object is hosted like any other.
        CAxTestControl* control = ControlOf(spControl);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(L"InitNew|SetClientSite|DoVerb:-5|InPlace:200x100", control->LogText());
        spControl.Release();
        host.DestroyWindow();
        EXPECT_EQ(0, g_liveControls);
    }

    // A hook that hands nothing back leaves the creation to the host; an empty name asks nothing.
    g_hookHandsControl = false;
    g_hookCalls.clear();
    CAxWindow host = NewHost();
    ASSERT_EQ(S_OK, host.CreateControl(kControlClsid));
    EXPECT_EQ(1u, g_hookCalls.size());
    EXPECT_NE(nullptr, HostedControl(host));
    // The count stays at one, so the hook was not asked about the empty name. The call succeeds
    // all the same and removes the control made just before, as the failing query shows.
    ASSERT_EQ(S_OK, host.CreateControl(L""));
    EXPECT_EQ(1u, g_hookCalls.size());
    CComPtr<IUnknown> spNone;
    EXPECT_EQ(E_FAIL, host.QueryControl(IID_IUnknown, (void**)&spNone)) << "the empty name left the host empty";
    host.DestroyWindow();
}

DWORD WINAPI HostOnWorkerThread(LPVOID pv)
{
    // Points at a local of the waiting test, which stays valid because the test does not go on
    // until this thread has ended.
    HRESULT* phr = static_cast<HRESULT*>(pv);
    ::OleInitialize(NULL);
    {
        CAxWindow host;
        // A top-level window without a parent. The test's thread is blocked in its wait and serves
        // no messages, so a parent belonging to it could stall this one.
        host.Create(NULL, CRect(0, 0, 100, 100), NULL, WS_POPUP);
        *phr = host.IsWindow() ? host.CreateControl(L"about:blank") : E_FAIL;
        // The host and its control go while OLE is still initialised on this thread;
        // OleUninitialize must come after the last use of COM objects here.
        host.DestroyWindow();
    }
    ::OleUninitialize();
    return 0;
}

TEST_F(AxHostTest, TheHookIsAskedOnWhateverThreadCreatesTheControl)
{
    HookScope hook;
    HRESULT hr = E_PENDING;
    DWORD threadId = 0;
    HANDLE hThread = ::CreateThread(NULL, 0, HostOnWorkerThread, &hr, 0, &threadId);
    ASSERT_NE((HANDLE)NULL, hThread);
    // The limit turns a worker that hangs into a failure and not an endless run. After this wait
    // hr and the hook's record can be read without a lock.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(hThread, testkit::Patient(60000)));
    ::CloseHandle(hThread);
    EXPECT_EQ(S_OK, hr);
    ASSERT_EQ(1u, g_hookCalls.size());
    EXPECT_EQ(L"about:blank", g_hookCalls[0].name);
    EXPECT_EQ(threadId, g_hookCalls[0].thread);
    EXPECT_EQ(0, g_liveControls);
}

TEST_F(AxHostTest, UnhookedTheSystemsWebBrowserIsCreatedAndTakesANavigation)
{
    EXPECT_EQ(nullptr, testkit::SetControlCreateHook(NULL)) << "no hook is left installed";
    CAxWindow host = NewHost();
    CComPtr<IUnknown> spControl;
    ASSERT_EQ(S_OK, host.CreateControlEx(L"about:blank", NULL, NULL, &spControl));
    CComQIPtr<IWebBrowser2> spBrowser(spControl);
    ASSERT_TRUE(spBrowser != NULL);
    CComPtr<IWebBrowser2> spQueried;
    EXPECT_EQ(S_OK, host.QueryControl(&spQueried));
    EXPECT_TRUE(spQueried.IsEqualObject(spBrowser));
    EXPECT_NE((HWND)NULL, ::FindWindowExW(host, NULL, L"Shell Embedding", NULL)) << "activated in place in the host";
    // An empty VARIANT stands for flags, target frame, post data and headers that are not given.
    CComVariant empty;
    EXPECT_EQ(S_OK, spBrowser->Navigate(CComBSTR(L"about:blank"), &empty, &empty, &empty, &empty));
    // The test's references are dropped first, so the browser is not kept alive by them when its
    // window is destroyed.
    spQueried.Release();
    spBrowser.Release();
    spControl.Release();
    host.DestroyWindow();
}

// Another process of the session can make named memory of any name: a hook placed there is never
// read. Only the test program's own export offers one.
TEST_F(AxHostTest, AHookOfferedFromOutsideTheProgramIsNeverCalled)
{
    WCHAR szName[64];
    ::swprintf(szName, 64, L"Local\\AtlAxControlCreateHook.%lu", (unsigned long)::GetCurrentProcessId());
    HANDLE hMap = ::CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof(void*), szName);
    ASSERT_NE((HANDLE)NULL, hMap);
    void* pView = ::MapViewOfFile(hMap, FILE_MAP_WRITE, 0, 0, sizeof(void*));
    ASSERT_NE(nullptr, pView);
    *static_cast<void**>(pView) = reinterpret_cast<void*>(RecordingHook);
    // Emptied so that a call recorded later can only come from this creation. The memory above
    // holds the address of a working hook, so a host that followed it would leave an entry here.
    g_hookCalls.clear();
    g_hookHandsControl = true;
    CAxWindow host = NewHost();
    CComPtr<IUnknown> spControl;
    EXPECT_EQ(S_OK, host.CreateControlEx(kControlClsid, NULL, NULL, &spControl));
    EXPECT_TRUE(g_hookCalls.empty());
    EXPECT_EQ(nullptr, testkit::SetControlCreateHook(NULL)) << "no hook is installed";
    spControl.Release();
    host.DestroyWindow();
    ::UnmapViewOfFile(pView);
    ::CloseHandle(hMap);
    EXPECT_EQ(0, g_liveControls);
}

// Sinks bound from the browser's type library (asked for as 1.0, whichever minor version the
// system registered) and from the HTML library's.
class CBoundSinks;
// The typedef names CBoundSinks as a template argument, hence the forward declaration. The number
// 1, against 2 for the document sink, keeps the two bases apart and must match the first argument
// of the sink map's entries.
typedef IDispEventImpl<1, CBoundSinks, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0> BrowserSink;
typedef IDispEventImpl<2, CBoundSinks, &DIID_HTMLDocumentEvents2, &LIBID_MSHTML, 4, 0> DocumentSink;

class CBoundSinks : public BrowserSink, public DocumentSink
{
public:
    BEGIN_SINK_MAP(CBoundSinks)
        SINK_ENTRY_EX(1, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
        SINK_ENTRY_EX(2, DIID_HTMLDocumentEvents2, DISPID_HTMLDOCUMENTEVENTS2_ONCLICK, OnClick)
    END_SINK_MAP()

    void __stdcall OnBeforeNavigate2(IDispatch*, VARIANT* url, VARIANT* flags, VARIANT*, VARIANT*, VARIANT*,
                                     VARIANT_BOOL* cancel)
    {
        std::wstring u = url->vt == VT_BSTR ? url->bstrVal : L"?";
        seen += u + L"(" + std::to_wstring(flags->vt == VT_I4 ? flags->lVal : -1) + L");";
        if (u.compare(0, 8, L"https://") == 0) *cancel = VARIANT_TRUE;
    }
    VARIANT_BOOL __stdcall OnClick(IHTMLEventObj*)
    {
        clicks++;
        // The return value becomes the event's result: FireClick hands it back as a VT_BOOL
        // holding VARIANT_FALSE.
        return VARIANT_FALSE;
    }

    std::wstring seen;
    int clicks = 0;
};

TEST_F(AxHostTest, SinksBindOnTheBrowserAndDocumentEventsAndCancelReachesTheFirer)
{
    CBoundSinks sinks;
    _ATL_FUNC_INFO info = {};
    // Reads the handler's signature from the registered type library and not from a hand-written
    // description. It has to agree with CNavigateSink's s_info: seven parameters, the first a
    // dispatch pointer and the last a by-reference boolean.
    ASSERT_EQ(S_OK, sinks.BrowserSink::GetFuncInfoFromId(IID_NULL, DISPID_BEFORENAVIGATE2, LOCALE_USER_DEFAULT, info));
    EXPECT_EQ(7, info.nParams);
    EXPECT_EQ(VT_DISPATCH, info.pVarTypes[0]);
    EXPECT_EQ(VT_BYREF | VT_VARIANT, info.pVarTypes[1]);
    EXPECT_EQ(VT_BYREF | VT_BOOL, info.pVarTypes[6]);
    ASSERT_EQ(S_OK, sinks.DocumentSink::GetFuncInfoFromId(IID_NULL, DISPID_HTMLDOCUMENTEVENTS2_ONCLICK,
                                                          LOCALE_USER_DEFAULT, info));
    EXPECT_EQ(1, info.nParams);
    EXPECT_EQ(VT_DISPATCH, info.pVarTypes[0]);
    EXPECT_EQ(VT_BOOL, info.vtReturn);

    // The control is used without a host here. Firing events needs no site, just the two
    // connection points that the sinks attach to.
    CComPtr<IUnknown> spControl = NewControl();
    CAxTestControl* control = ControlOf(spControl);
    ASSERT_EQ(S_OK, sinks.BrowserSink::DispEventAdvise(spControl));
    ASSERT_EQ(S_OK, sinks.DocumentSink::DispEventAdvise(spControl));
    EXPECT_EQ(VARIANT_FALSE, control->FireBeforeNavigate2(L"http://127.0.0.1/"));
    EXPECT_EQ(VARIANT_TRUE, control->FireBeforeNavigate2(L"https://127.0.0.1/"));
    EXPECT_EQ(L"http://127.0.0.1/(0);https://127.0.0.1/(0);", sinks.seen);
    CComVariant answer = control->FireClick();
    EXPECT_EQ(1, sinks.clicks);
    EXPECT_EQ(VT_BOOL, answer.vt);
    EXPECT_EQ(VARIANT_FALSE, answer.boolVal);
    // Both connections are ended explicitly, as the control holds pointers to a sink on this
    // function's stack.
    EXPECT_EQ(S_OK, sinks.BrowserSink::DispEventUnadvise(spControl));
    EXPECT_EQ(S_OK, sinks.DocumentSink::DispEventUnadvise(spControl));

    // The system's own browser takes the same sink.
    CComPtr<IWebBrowser2> spBrowser;
    ASSERT_EQ(S_OK, spBrowser.CoCreateInstance(CLSID_WebBrowser, NULL, CLSCTX_INPROC_SERVER));
    EXPECT_EQ(S_OK, sinks.BrowserSink::DispEventAdvise(spBrowser));
    EXPECT_EQ(S_OK, sinks.BrowserSink::DispEventUnadvise(spBrowser));
}

} // namespace
