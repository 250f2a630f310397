// ActiveX control hosting: the host window class "AtlAxWin90", the host object that is the
// control's site (client site, in-place site, frame, control site, container, service provider,
// advise sink, document-host UI handler, ambient properties), the CAxWindow wrapper and
// CAxDialogImpl.
//
// Every module registers its own "AtlAxWin90" class for its own instance (AtlAxWinInit), and
// the windows of that class are served by the module's own host class: CAxHostWindow unless the
// module names a subclass once with AXHOST_CLASS_AUTO (for example one whose COM map adds
// IOleCommandTarget). Plugins that share a thread therefore never host through each other's code.
//
// A control is named by text: "{CLSID}" or a ProgID creates that class; any other text (an
// address, a path, "about:blank") creates the web-browser control and navigates it there. Before
// any control is created, a hook that only a test program can offer (it exports it from its own
// executable) may hand the host an object of its own instead.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>

#include <ocidl.h>
#include <oleidl.h>
#include <docobj.h>
#include <mshtmhst.h>
#include <exdisp.h>
#include <olectl.h>
#include <wchar.h>

#include <memory>

/////////////////////////////////////////////////////////////////////////////
// The host's own interfaces, with their published identifiers.

inline const IID IID_IAxWinHostWindow = {0xb6ea2050, 0x048a, 0x11d1, {0x82, 0xb9, 0x00, 0xc0, 0x4f, 0xb9, 0x94, 0x2e}};
inline const IID IID_IAxWinAmbientDispatch = {0xb6ea2051, 0x048a, 0x11d1, {0x82, 0xb9, 0x00, 0xc0, 0x4f, 0xb9, 0x94, 0x2e}};
inline const IID IID_IAxWinAmbientDispatchEx = {0xb2d0778b, 0xac99, 0x4c58, {0xa5, 0xc8, 0xe7, 0x72, 0x4e, 0x53, 0x16, 0xb5}};
// The same identifier is written again in the interface's __CRT_UUID_DECL line; the two must stay
// equal, because some callers ask by this constant and others by __uuidof.
inline const IID IID_IDocHostUIHandlerDispatch = {0x425b5af0, 0x65f1, 0x11d1, {0x96, 0x11, 0x00, 0x00, 0xf8, 0x1e, 0x0d, 0x0d}};

// The document-host UI handler in automation form: what a host forwards of IDocHostUIHandler to
// a handler installed with IAxWinHostWindow::SetExternalUIHandler.
struct IDocHostUIHandlerDispatch : public IDispatch
{
    // The handler's answer travels in dwRetVal, while the returned HRESULT says whether the call
    // itself worked; the host reads the two separately. The order of these methods is the vtable
    // layout that handlers are built against, so a method can't be inserted or moved.
    virtual HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved,
                                                      IDispatch* pdispReserved, HRESULT* dwRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHostInfo(DWORD* pdwFlags, DWORD* pdwDoubleClick) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowUI(DWORD dwID, IUnknown* pActiveObject, IUnknown* pCommandTarget,
                                             IUnknown* pFrame, IUnknown* pDoc, HRESULT* dwRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE HideUI() = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateUI() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableModeless(VARIANT_BOOL fEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(VARIANT_BOOL fActivate) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(VARIANT_BOOL fActivate) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResizeBorder(long left, long top, long right, long bottom, IUnknown* pUIWindow,
                                                   VARIANT_BOOL fFrameWindow) = 0;
    // The window handle and message parameters are DWORD_PTR so that a pointer-sized value keeps
    // its bits in a 64-bit build. The command group comes as text in braces, or as a null string
    // when the caller had none.
    virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(DWORD_PTR hWnd, DWORD nMessage, DWORD_PTR wParam,
                                                           DWORD_PTR lParam, BSTR bstrGuidCmdGroup, DWORD nCmdID,
                                                           HRESULT* dwRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOptionKeyPath(BSTR* pbstrKey, DWORD dw) = 0;
    // Both objects are typed IUnknown here; the host queries what comes back for IDropTarget
    // before it hands it on.
    virtual HRESULT STDMETHODCALLTYPE GetDropTarget(IUnknown* pDropTarget, IUnknown** ppDropTarget) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) = 0;
    // The strings are BSTRs on this side. The host copies the result into task memory for the
    // control and frees the BSTR itself.
    virtual HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD dwTranslate, BSTR bstrURLIn, BSTR* pbstrURLOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE FilterDataObject(IUnknown* pDO, IUnknown** ppDORet) = 0;
};
// Gives __uuidof its value for the interface. The typed QueryHost and QueryControl overloads of
// CAxWindowT depend on such a declaration.
__CRT_UUID_DECL(IDocHostUIHandlerDispatch, 0x425b5af0, 0x65f1, 0x11d1, 0x96, 0x11, 0x00, 0x00, 0xf8, 0x1e, 0x0d, 0x0d)

struct IAxWinHostWindow : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateControl(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream) = 0;
    // ppUnk receives the control, not the host, with a reference that the caller releases. An
    // IID_NULL riidAdvise or a NULL punkAdvise means that no event sink is connected.
    virtual HRESULT STDMETHODCALLTYPE CreateControlEx(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream,
                                                      IUnknown** ppUnk, REFIID riidAdvise, IUnknown* punkAdvise) = 0;
    // For a control that already has its state: no InitNew or Load is called on it. The host takes
    // a reference of its own, so the caller still has to release the one it holds.
    virtual HRESULT STDMETHODCALLTYPE AttachControl(IUnknown* pUnkControl, HWND hWnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryControl(REFIID riid, void** ppvObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExternalDispatch(IDispatch* pDisp) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExternalUIHandler(IDocHostUIHandlerDispatch* pDisp) = 0;
};
__CRT_UUID_DECL(IAxWinHostWindow, 0xb6ea2050, 0x048a, 0x11d1, 0x82, 0xb9, 0x00, 0xc0, 0x4f, 0xb9, 0x94, 0x2e)

// The host's ambient properties as a dual interface; its IDispatch is what controls read.
struct IAxWinAmbientDispatch : public IDispatch
{
    // Setters of values that a control reads by ambient DISPID also notify the control. Those that
    // serve the document-host questions, such as put_DocHostFlags, just store the value for the
    // next question.
    virtual HRESULT STDMETHODCALLTYPE put_AllowWindowlessActivation(VARIANT_BOOL bCanWindowlessActivate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowWindowlessActivation(VARIANT_BOOL* pbCanWindowlessActivate) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR clrBackground) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* pclrBackground) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR clrForeground) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* pclrForeground) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LocaleID(LCID lcidLocaleID) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LocaleID(LCID* plcidLocaleID) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserMode(VARIANT_BOOL bUserMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserMode(VARIANT_BOOL* pbUserMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DisplayAsDefault(VARIANT_BOOL bDisplayAsDefault) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DisplayAsDefault(VARIANT_BOOL* pbDisplayAsDefault) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* pFont) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** pFont) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MessageReflect(VARIANT_BOOL bMsgReflect) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MessageReflect(VARIANT_BOOL* pbMsgReflect) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShowGrabHandles(VARIANT_BOOL* pbShowGrabHandles) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShowHatching(VARIANT_BOOL* pbShowHatching) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DocHostFlags(DWORD dwDocHostFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocHostFlags(DWORD* pdwDocHostFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DocHostDoubleClickFlags(DWORD dwDocHostDoubleClickFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocHostDoubleClickFlags(DWORD* pdwDocHostDoubleClickFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowContextMenu(VARIANT_BOOL bAllowContextMenu) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowContextMenu(VARIANT_BOOL* pbAllowContextMenu) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowShowUI(VARIANT_BOOL bAllowShowUI) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowShowUI(VARIANT_BOOL* pbAllowShowUI) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_OptionKeyPath(BSTR bstrOptionKeyPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_OptionKeyPath(BSTR* pbstrOptionKeyPath) = 0;
};
__CRT_UUID_DECL(IAxWinAmbientDispatch, 0xb6ea2051, 0x048a, 0x11d1, 0x82, 0xb9, 0x00, 0xc0, 0x4f, 0xb9, 0x94, 0x2e)

struct IAxWinAmbientDispatchEx : public IAxWinAmbientDispatch
{
    // An object asked first for every ambient property; NULL takes it away.
    virtual HRESULT STDMETHODCALLTYPE SetAmbientDispatch(IDispatch* pDispatch) = 0;
};
__CRT_UUID_DECL(IAxWinAmbientDispatchEx, 0xb2d0778b, 0xac99, 0x4c58, 0xa5, 0xc8, 0xe7, 0x72, 0x4e, 0x53, 0x16, 0xb5)

#ifndef DISPID_AMBIENT_DLCONTROL
#define DISPID_AMBIENT_DLCONTROL (-5512)
#endif

namespace ATL {

/////////////////////////////////////////////////////////////////////////////
// Messages that reach the host object behind a window. Registered, so that no other window
// mistakes them for its own.

inline UINT _AtlAxGetHostMessage() throw()
{
    // The system gives the same number for the same text in each module, so a window served by one
    // module's host can answer a question sent by another. The static keeps the number after the
    // first call.
    static const UINT msg = ::RegisterWindowMessageW(L"WM_ATLGETHOST");
    return msg;
}
inline UINT _AtlAxGetControlMessage() throw()
{
    static const UINT msg = ::RegisterWindowMessageW(L"WM_ATLGETCONTROL");
    return msg;
}

/////////////////////////////////////////////////////////////////////////////
// Test seam: a hook asked for every control after its name was resolved and before anything is
// created. It receives the name as given and the class it resolved to and may put an object of
// its own in *ppUnk, which the host then hosts instead. Only a test program has one: it exports
// the function named below from its own executable, which hands out the hook of the moment, so
// that the hosts of every module of the process (plugin libraries included) and of every thread
// see the same hook. A shipped program exports no such function, and nothing outside the
// process can name one.

typedef HRESULT(CALLBACK* ATLAXCREATEHOOK)(LPCOLESTR lpszName, REFCLSID clsid, IUnknown** ppUnk);
// The exported function is not the hook itself but returns the current one, possibly NULL. It is
// __cdecl while the hook is CALLBACK; on 32-bit x86 these differ in who cleans the stack, so an
// exporter must match both exactly.
typedef ATLAXCREATEHOOK(__cdecl* ATLAXCURRENTCREATEHOOK)();
#define ATLAX_CURRENT_CREATE_HOOK_EXPORT "AtlAxCurrentControlCreateHook"

inline ATLAXCREATEHOOK _AtlAxGetControlCreateHook() throw()
{
    // A NULL name means the executable of the process, even when this inline function is compiled
    // into a library; that is what makes the modules agree on one hook.
    HMODULE hProgram = ::GetModuleHandleW(NULL);
    if (hProgram == NULL) return NULL;
    // The export is looked up afresh on each call and nothing is cached, so a hook that is set or
    // removed counts from the next control on. Without the export the result is NULL and creation
    // goes its ordinary way.
    ATLAXCURRENTCREATEHOOK pfnCurrent =
        reinterpret_cast<ATLAXCURRENTCREATEHOOK>(::GetProcAddress(hProgram, ATLAX_CURRENT_CREATE_HOOK_EXPORT));
    return pfnCurrent != NULL ? pfnCurrent() : NULL;
}

/////////////////////////////////////////////////////////////////////////////
// Name resolution: a class identifier in braces or a ProgID names a class; anything else is a
// place for the web-browser control to show.

inline HRESULT AtlAxResolveControlName(LPCOLESTR lpszName, CLSID* pclsid, bool* pbNavigate) throw()
{
    // Both results are cleared before the name is looked at, so the caller can read them after
    // S_FALSE as well.
    if (pclsid == NULL || pbNavigate == NULL) return E_POINTER;
    *pclsid = CLSID_NULL;
    *pbNavigate = false;
    // S_FALSE stands for "no control wanted" and is not an error; CreateControlEx turns it into an
    // empty host that reports success.
    if (lpszName == NULL || *lpszName == 0) return S_FALSE;
    // Text that starts with a brace but does not parse is not tried as a ProgID. It falls through
    // to the browser, which is then told to navigate to that text.
    if (lpszName[0] == L'{' && SUCCEEDED(::CLSIDFromString(const_cast<LPOLESTR>(lpszName), pclsid)))
        return S_OK;
    // This asks the registry, so the outcome depends on the machine: "Shell.Explorer", where
    // registered, gives a class and no navigation, while "about:blank" is no ProgID and ends at
    // the browser with *pbNavigate true.
    if (lpszName[0] != L'{' && SUCCEEDED(::CLSIDFromProgID(lpszName, pclsid)))
        return S_OK;
    *pclsid = CLSID_WebBrowser;
    *pbNavigate = true;
    // An unknown ProgID also ends here with S_OK, so a mistyped control name shows up as a failed
    // page in a browser and not as an error from this function.
    return S_OK;
}

// Converts by the screen's dots per inch, with 2540 HIMETRIC units to the inch. At 96 dpi a width
// of 192 pixels gives 192 * 2540 / 96 = 5080; at 120 dpi, 300 pixels give 6350. OLE extents are in
// these units, window sizes in pixels.
inline void _AtlPixelToHiMetric(const SIZE& pixels, SIZEL& himetric) throw()
{
    HDC hdc = ::GetDC(NULL);
    int cx = ::GetDeviceCaps(hdc, LOGPIXELSX), cy = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(NULL, hdc);
    // A missing device context gives 0 here. MulDiv answers a zero divisor with -1, which would
    // reach the control as a negative extent, so 96 dpi is assumed instead.
    if (cx <= 0) cx = 96;
    if (cy <= 0) cy = 96;
    himetric.cx = ::MulDiv(pixels.cx, 2540, cx);
    himetric.cy = ::MulDiv(pixels.cy, 2540, cy);
}

class CAxHostWindow;

/////////////////////////////////////////////////////////////////////////////
// The in-place frame and document window handed to an activating control. It records the
// control's active object for the host; the frame's window is the host's top-level window.

class ATL_NO_VTABLE CAxFrameWindow : public CComObjectRootEx<CComSingleThreadModel>, public IOleInPlaceFrame
{
public:
    // CreateInstance passes no arguments, so the object starts unconnected;
    // CAxHostWindow::GetWindowContext fills in both fields right after making it.
    CAxFrameWindow() : m_hWndHost(NULL), m_ppActiveObject(NULL) {}

    // One object plays both the frame and the document window, so a control that compares the two
    // pointers by identity finds the same object.
    BEGIN_COM_MAP(CAxFrameWindow)
        COM_INTERFACE_ENTRY(IOleInPlaceFrame)
        COM_INTERFACE_ENTRY2(IOleInPlaceUIWindow, IOleInPlaceFrame)
        COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceFrame)
    END_COM_MAP()

    // IOleWindow
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        if (phwnd == NULL) return E_POINTER;
        *phwnd = NULL;
        if (m_hWndHost == NULL) return E_FAIL;
        HWND hWndTop = m_hWndHost;
        // Climbs out of nested child windows: for a host inside a panel inside a main window it
        // passes the panel and stops at the main window, the first without WS_CHILD. The null
        // check ends the climb when a child style has no parent behind it.
        while (::GetWindowLongPtr(hWndTop, GWL_STYLE) & WS_CHILD)
        {
            HWND hWndParent = ::GetParent(hWndTop);
            if (hWndParent == NULL) break;
            hWndTop = hWndParent;
        }
        *phwnd = hWndTop;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return S_OK; }
    // IOleInPlaceUIWindow: no tool space to give.
    STDMETHOD(GetBorder)(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR) override
    {
        // The target is the host's CComPtr, so the assignment takes a reference on the new object
        // and drops the old one, and NULL simply clears it. Once ReleaseAll has cut the link the
        // call is accepted but stores nothing.
        if (m_ppActiveObject != NULL) *m_ppActiveObject = pActiveObject;
        return S_OK;
    }
    // IOleInPlaceFrame: no menus, no status bar, no accelerators of its own.
    STDMETHOD(InsertMenus)(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHOD(SetMenu)(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHOD(RemoveMenus)(HMENU) override { return S_OK; }
    STDMETHOD(SetStatusText)(LPCOLESTR) override { return S_OK; }
    STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }
    // S_FALSE says that the frame did not use the key, so the control goes on with it.
    STDMETHOD(TranslateAccelerator)(LPMSG, WORD) override { return S_FALSE; }

    // A plain handle copied when the frame object is made; GetWindow starts its climb from it.
    HWND m_hWndHost;
    CComPtr<IOleInPlaceActiveObject>* m_ppActiveObject;  // the host's; NULL once the host let go
};

/////////////////////////////////////////////////////////////////////////////
// CAxHostWindow: the site of one control in one window. The window holds the host's only lasting
// reference; the host goes with the window.

class ATL_NO_VTABLE CAxHostWindow : public CComObjectRootEx<CComSingleThreadModel>,
                                    public CWindowImpl<CAxHostWindow>,
                                    public IAxWinHostWindow,
                                    public IAxWinAmbientDispatchEx,
                                    public IOleClientSite,
                                    public IOleInPlaceSiteEx,
                                    public IOleControlSite,
                                    public IOleContainer,
                                    public IObjectWithSiteImpl<CAxHostWindow>,
                                    public IServiceProvider,
                                    public IAdviseSink,
                                    public IDocHostUIHandler
{
public:
    // The defaults make a control run and not design itself (UserMode true), use system colours
    // (the high bit marks a system colour index in an OLE_COLOR), offer its context menu, and draw
    // without a 3D border. Members with constructors of their own start empty.
    CAxHostWindow()
        : m_dwMiscStatus(0), m_dwOleAdviseCookie(0), m_dwViewAdvised(0), m_iidSink(IID_NULL), m_dwSinkCookie(0),
          m_bInPlaceActive(false), m_bUIActive(false), m_pFrame(NULL),
          m_bAllowWindowless(VARIANT_FALSE), m_clrBackground(0x80000000 | COLOR_WINDOW),
          m_clrForeground(0x80000000 | COLOR_WINDOWTEXT), m_lcidLocaleID(LOCALE_USER_DEFAULT),
          m_bUserMode(VARIANT_TRUE), m_bDisplayAsDefault(VARIANT_FALSE), m_bMessageReflect(VARIANT_TRUE),
          m_dwDocHostFlags(DOCHOSTUIFLAG_NO3DBORDER), m_dwDocHostDoubleClickFlags(DOCHOSTUIDBLCLK_DEFAULT),
          m_bAllowContextMenu(VARIANT_TRUE), m_bAllowShowUI(VARIANT_FALSE)
    {
    }

    // What a control can obtain from its site is decided here: it queries the client site for the
    // other interfaces, so inheriting from one is not enough without an entry. A host subclass
    // with a further interface needs it in its own map too.
    BEGIN_COM_MAP(CAxHostWindow)
        COM_INTERFACE_ENTRY(IAxWinHostWindow)
        COM_INTERFACE_ENTRY(IOleClientSite)
        COM_INTERFACE_ENTRY(IOleInPlaceSiteEx)
        COM_INTERFACE_ENTRY(IOleInPlaceSite)
        COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceSite)
        COM_INTERFACE_ENTRY(IOleControlSite)
        COM_INTERFACE_ENTRY(IOleContainer)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IServiceProvider)
        COM_INTERFACE_ENTRY(IAxWinAmbientDispatchEx)
        COM_INTERFACE_ENTRY(IAxWinAmbientDispatch)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IAdviseSink)
        COM_INTERFACE_ENTRY(IDocHostUIHandler)
    END_COM_MAP()

    BEGIN_MSG_MAP(CAxHostWindow)
        MESSAGE_HANDLER(_AtlAxGetHostMessage(), OnGetHost)
        MESSAGE_HANDLER(_AtlAxGetControlMessage(), OnGetControl)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    void FinalRelease() { ReleaseAll(); }

    // ------------------------------------------------------------------ window

    LRESULT OnGetHost(UINT, WPARAM, LPARAM, BOOL&) { return (LRESULT)static_cast<IAxWinHostWindow*>(this); }
    // The pointer goes out without a reference and is NULL for an empty host. AtlAxGetControl
    // takes its own reference by querying it at once; a direct sender of the message has to do the
    // same.
    LRESULT OnGetControl(UINT, WPARAM, LPARAM, BOOL&) { return (LRESULT)m_spUnknown.p; }
    LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
    {
        // Left unhandled so that the window's former procedure sees the message as well.
        bHandled = FALSE;
        // The new client size is packed in lParam: 0x00C80140 gives a width of 320 and a height of
        // 200. At 96 dpi the extent set below is then 8467 by 5292 HIMETRIC, while SetObjectRects
        // receives the pixels.
        RECT rc = {0, 0, (short)LOWORD(lParam), (short)HIWORD(lParam)};
        // The control may let go of the host meanwhile: each call goes through its own reference.
        if (CComPtr<IOleObject> spOleObject = m_spOleObject)
        {
            SIZE px = {rc.right, rc.bottom};
            SIZEL hm;
            _AtlPixelToHiMetric(px, hm);
            spOleObject->SetExtent(DVASPECT_CONTENT, &hm);
        }
        if (CComPtr<IOleInPlaceObject> spInPlace = m_spInPlaceObject) spInPlace->SetObjectRects(&rc, &rc);
        return 0;
    }
    // The control becomes UI-active when its host gets the focus.
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        bHandled = FALSE;
        CComPtr<IOleObject> spOleObject = m_spOleObject;
        // The flag follows the control's own OnUIActivate and OnUIDeactivate calls. Without the
        // test, focus that returns to the host while the control is UI-active would run the verb
        // again.
        if (spOleObject != NULL && !m_bUIActive)
        {
            RECT rc;
            ::GetClientRect(m_hWnd, &rc);
            // The rectangle is in the client coordinates of the window passed before it, so it
            // starts at 0, 0.
            spOleObject->DoVerb(OLEIVERB_UIACTIVATE, NULL, static_cast<IOleClientSite*>(this), 0, m_hWnd, &rc);
        }
        return 0;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        bHandled = FALSE;
        // The control is closed during WM_DESTROY because the host window and its children still
        // exist at that moment, so the control can take down its own window. The host object
        // itself lives on until OnFinalMessage.
        ReleaseAll();
        return 0;
    }
    // The window's reference goes with the window.
    void OnFinalMessage(HWND) override { static_cast<IAxWinHostWindow*>(this)->Release(); }

    // ------------------------------------------------------------------ IAxWinHostWindow

    STDMETHOD(CreateControl)(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream) override
    {
        // Receives the extra reference that CreateControlEx hands out and drops it on return; the
        // host's own reference keeps the control.
        CComPtr<IUnknown> spControl;
        return CreateControlEx(lpTricsData, hWnd, pStream, &spControl, IID_NULL, NULL);
    }
    STDMETHOD(CreateControlEx)(LPCOLESTR lpszName, HWND hWnd, IStream* pStream, IUnknown** ppUnk,
                               REFIID riidAdvise, IUnknown* punkAdvise) override
    {
        if (ppUnk != NULL) *ppUnk = NULL;
        // The control's creation and activation may destroy the window, and its reference with it.
        CComPtr<IUnknown> spKeepHost(static_cast<IAxWinHostWindow*>(this));
        // Comes before ReleaseAll on purpose: a wrong window is refused while the control that is
        // already hosted stays untouched.
        HRESULT hr = AttachWindow(hWnd);
        if (FAILED(hr)) return hr;
        // A host serves one control at a time, so a second creation on the same window first
        // closes the control that is there.
        ReleaseAll();

        CLSID clsid;
        bool bNavigate = false;
        // The window keeps its host here, so QueryHost works on it and a control can be created
        // later.
        if (AtlAxResolveControlName(lpszName, &clsid, &bNavigate) != S_OK) return S_OK;  // an empty host

        CComPtr<IUnknown> spControl;
        if (ATLAXCREATEHOOK pfnHook = _AtlAxGetControlCreateHook())
        {
            IUnknown* pUnk = NULL;
            // A successful hook gives its reference away, hence Attach and no AddRef. A hook that
            // succeeds with no object, or fails, leaves the choice to CoCreateInstance, and an
            // object left behind by a failing hook is released.
            if (SUCCEEDED(pfnHook(lpszName, clsid, &pUnk)) && pUnk != NULL) spControl.Attach(pUnk);
            else if (pUnk != NULL) pUnk->Release();
        }
        if (spControl == NULL)
        {
            // On failure the window stays attached to its host, which is empty because ReleaseAll
            // already ran.
            hr = ::CoCreateInstance(clsid, NULL, CLSCTX_SERVER, IID_IUnknown, (void**)&spControl);
            if (FAILED(hr)) return hr;
        }
        // The sink is connected first, so that it also hears what activation and the first
        // navigation report.
        if (punkAdvise != NULL && !::IsEqualGUID(riidAdvise, IID_NULL))
        {
            // A sink that can't be connected does not stop the creation; the control then runs
            // without it. The source, the interface and the cookie are kept together because
            // ReleaseAll needs the three to disconnect.
            if (SUCCEEDED(AtlAdvise(spControl, punkAdvise, riidAdvise, &m_dwSinkCookie)))
            {
                m_spSinkSource = spControl;
                m_iidSink = riidAdvise;
            }
        }
        // The false asks ActivateAx to initialise the new control, from pStream when there is one
        // and with InitNew otherwise.
        hr = ActivateAx(spControl, false, pStream);
        if (FAILED(hr))
        {
            // Activation may have stopped half way, with some advice connected and some not.
            // ReleaseAll looks at each cookie and pointer, so it can undo a partial start.
            ReleaseAll();
            return hr;
        }
        if (bNavigate)
        {
            // Navigation waits until the control has its site and window. Its result is not looked
            // at, so creation succeeds even when the address can't be shown; an object from the
            // hook without IWebBrowser2 is just not navigated.
            CComQIPtr<IWebBrowser2> spBrowser(spControl);
            if (spBrowser != NULL)
            {
                CComVariant empty;
                spBrowser->Navigate(CComBSTR(lpszName), &empty, &empty, &empty, &empty);
            }
        }
        // Passes the local reference on to the caller. Without ppUnk the local pointer releases it
        // instead.
        if (ppUnk != NULL) *ppUnk = spControl.Detach();
        return S_OK;
    }
    STDMETHOD(AttachControl)(IUnknown* pUnkControl, HWND hWnd) override
    {
        if (pUnkControl == NULL) return E_POINTER;
        CComPtr<IUnknown> spKeepHost(static_cast<IAxWinHostWindow*>(this));
        HRESULT hr = AttachWindow(hWnd);
        if (FAILED(hr)) return hr;
        ReleaseAll();
        // The control was initialised by whoever made it.
        hr = ActivateAx(pUnkControl, true, NULL);
        // Also disconnects the host from a control that was activated in part; the caller's own
        // reference to it is not affected.
        if (FAILED(hr)) ReleaseAll();
        return hr;
    }
    STDMETHOD(QueryControl)(REFIID riid, void** ppvObject) override
    {
        if (ppvObject == NULL) return E_POINTER;
        *ppvObject = NULL;
        // Tells an empty host from one whose control merely lacks the interface just by the
        // missing call; both give E_NOINTERFACE.
        if (m_spUnknown == NULL) return E_NOINTERFACE;
        return m_spUnknown->QueryInterface(riid, ppvObject);
    }
    STDMETHOD(SetExternalDispatch)(IDispatch* pDisp) override
    {
        // Replaces what was there, and NULL removes it. ReleaseAll does not touch it, so it can be
        // set on an empty host and still holds when another control is created in the window.
        m_spExternalDispatch = pDisp;
        return S_OK;
    }
    STDMETHOD(SetExternalUIHandler)(IDocHostUIHandlerDispatch* pHandler) override
    {
        // Held like the external dispatch: until replaced, cleared with NULL or the host's end. A
        // handler that itself keeps a reference to the host therefore makes a cycle that the owner
        // has to break.
        m_spUIHandler = pHandler;
        return S_OK;
    }

    // ------------------------------------------------------------------ ambient properties

    STDMETHOD(SetAmbientDispatch)(IDispatch* pDispatch) override
    {
        m_spAmbientDispatch = pDispatch;
        return S_OK;
    }
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override
    {
        // Zero says that no type information is offered; callers have to use GetIDsOfNames and
        // Invoke.
        if (pctinfo == NULL) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** pptinfo) override
    {
        if (pptinfo != NULL) *pptinfo = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override
    {
        if (rgszNames == NULL || rgDispId == NULL) return E_POINTER;
        // The names and identifiers here have to agree with the cases in Invoke: a name without a
        // case would resolve and then fail when read.
        static const struct
        {
            const wchar_t* name;
            DISPID dispid;
        } names[] = {{L"BackColor", DISPID_AMBIENT_BACKCOLOR},       {L"ForeColor", DISPID_AMBIENT_FORECOLOR},
                     {L"LocaleID", DISPID_AMBIENT_LOCALEID},         {L"UserMode", DISPID_AMBIENT_USERMODE},
                     {L"DisplayAsDefault", DISPID_AMBIENT_DISPLAYASDEFAULT}, {L"Font", DISPID_AMBIENT_FONT},
                     {L"MessageReflect", DISPID_AMBIENT_MESSAGEREFLECT},
                     {L"ShowGrabHandles", DISPID_AMBIENT_SHOWGRABHANDLES},
                     {L"ShowHatching", DISPID_AMBIENT_SHOWHATCHING}};
        HRESULT hr = S_OK;
        for (UINT i = 0; i < cNames; i++)
        {
            rgDispId[i] = DISPID_UNKNOWN;
            // In this call the first name is the member and the rest are names of its arguments.
            // The properties take no arguments, so further names are unknown, yet the loop goes on
            // to fill in each slot of rgDispId.
            if (i > 0 || rgszNames[i] == NULL)
            {
                hr = DISP_E_UNKNOWNNAME;
                continue;
            }
            // Names compare without regard to case, so "backcolor" and "BackColor" both give
            // DISPID_AMBIENT_BACKCOLOR.
            for (const auto& n : names)
                if (::_wcsicmp(n.name, rgszNames[i]) == 0) rgDispId[i] = n.dispid;
            if (rgDispId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    // The installed ambient dispatch answers first; what it does not know, the host answers from
    // its own properties; anything else is no member.
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        if (m_spAmbientDispatch != NULL)
        {
            HRESULT hr = m_spAmbientDispatch->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                                                     pExcepInfo, puArgErr);
            // A success ends the matter, whatever value came back. On a failure the host's own
            // answer is tried, and the installed object's error code is dropped.
            if (SUCCEEDED(hr)) return hr;
        }
        // Through automation the host's properties can be read but not written; changing them
        // takes the put_ methods of IAxWinAmbientDispatch.
        if (!(wFlags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (pVarResult == NULL) return E_POINTER;
        ::VariantInit(pVarResult);
        switch (dispIdMember)
        {
        case DISPID_AMBIENT_USERMODE: return Bool(pVarResult, m_bUserMode);
        case DISPID_AMBIENT_DISPLAYASDEFAULT: return Bool(pVarResult, m_bDisplayAsDefault);
        case DISPID_AMBIENT_MESSAGEREFLECT: return Bool(pVarResult, m_bMessageReflect);
        // Both handles and hatching are design-time decoration, so the answer is fixed to false
        // and has no field or setter behind it.
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_SHOWHATCHING: return Bool(pVarResult, VARIANT_FALSE);
        case DISPID_AMBIENT_BACKCOLOR: return Long(pVarResult, (LONG)m_clrBackground);
        case DISPID_AMBIENT_FORECOLOR: return Long(pVarResult, (LONG)m_clrForeground);
        case DISPID_AMBIENT_LOCALEID: return Long(pVarResult, (LONG)m_lcidLocaleID);
        case DISPID_AMBIENT_FONT:
            // Without a font the property counts as absent, which leaves the control to its own
            // default and spares it a null object.
            if (m_spFont == NULL) return DISP_E_MEMBERNOTFOUND;
            pVarResult->vt = VT_DISPATCH;
            pVarResult->pdispVal = m_spFont;
            // The VARIANT owns a reference of its own, which the caller gives up with
            // VariantClear. It is taken through the raw pointer because CComPtr's arrow operator
            // hides AddRef.
            m_spFont.p->AddRef();
            return S_OK;
        // DISPID_AMBIENT_DLCONTROL, for example, has no case above, so a browser control gets a
        // value for it when the installed ambient dispatch supplies one.
        default: return DISP_E_MEMBERNOTFOUND;
        }
    }

    STDMETHOD(put_AllowWindowlessActivation)(VARIANT_BOOL b) override { m_bAllowWindowless = b; return S_OK; }
    STDMETHOD(get_AllowWindowlessActivation)(VARIANT_BOOL* pb) override { return Get(pb, m_bAllowWindowless); }
    // The value is stored before Changed runs, since a control usually reads the property back
    // through Invoke from inside the notification. The other notifying setters keep the same
    // order.
    STDMETHOD(put_BackColor)(OLE_COLOR clr) override { m_clrBackground = clr; return Changed(DISPID_AMBIENT_BACKCOLOR); }
    STDMETHOD(get_BackColor)(OLE_COLOR* pclr) override { return Get(pclr, m_clrBackground); }
    STDMETHOD(put_ForeColor)(OLE_COLOR clr) override { m_clrForeground = clr; return Changed(DISPID_AMBIENT_FORECOLOR); }
    STDMETHOD(get_ForeColor)(OLE_COLOR* pclr) override { return Get(pclr, m_clrForeground); }
    STDMETHOD(put_LocaleID)(LCID lcid) override { m_lcidLocaleID = lcid; return Changed(DISPID_AMBIENT_LOCALEID); }
    STDMETHOD(get_LocaleID)(LCID* plcid) override { return Get(plcid, m_lcidLocaleID); }
    STDMETHOD(put_UserMode)(VARIANT_BOOL b) override { m_bUserMode = b; return Changed(DISPID_AMBIENT_USERMODE); }
    STDMETHOD(get_UserMode)(VARIANT_BOOL* pb) override { return Get(pb, m_bUserMode); }
    STDMETHOD(put_DisplayAsDefault)(VARIANT_BOOL b) override
    {
        m_bDisplayAsDefault = b;
        return Changed(DISPID_AMBIENT_DISPLAYASDEFAULT);
    }
    STDMETHOD(get_DisplayAsDefault)(VARIANT_BOOL* pb) override { return Get(pb, m_bDisplayAsDefault); }
    STDMETHOD(put_Font)(IFontDisp* pFont) override
    {
        // NULL takes the font away, after which Invoke reports the property as missing.
        m_spFont = pFont;
        return Changed(DISPID_AMBIENT_FONT);
    }
    STDMETHOD(get_Font)(IFontDisp** ppFont) override
    {
        if (ppFont == NULL) return E_POINTER;
        *ppFont = m_spFont;
        // The caller gets a reference of its own. With no font set the result is S_OK and NULL,
        // unlike Invoke, which reports an error.
        if (*ppFont != NULL) (*ppFont)->AddRef();
        return S_OK;
    }
    STDMETHOD(put_MessageReflect)(VARIANT_BOOL b) override
    {
        m_bMessageReflect = b;
        return Changed(DISPID_AMBIENT_MESSAGEREFLECT);
    }
    STDMETHOD(get_MessageReflect)(VARIANT_BOOL* pb) override { return Get(pb, m_bMessageReflect); }
    STDMETHOD(get_ShowGrabHandles)(VARIANT_BOOL* pb) override { return Get(pb, (VARIANT_BOOL)VARIANT_FALSE); }
    STDMETHOD(get_ShowHatching)(VARIANT_BOOL* pb) override { return Get(pb, (VARIANT_BOOL)VARIANT_FALSE); }
    // No notification follows: the value is picked up when the control next calls GetHostInfo, so
    // for a browser it is best set before the control is created.
    STDMETHOD(put_DocHostFlags)(DWORD dw) override { m_dwDocHostFlags = dw; return S_OK; }
    STDMETHOD(get_DocHostFlags)(DWORD* pdw) override { return Get(pdw, m_dwDocHostFlags); }
    STDMETHOD(put_DocHostDoubleClickFlags)(DWORD dw) override { m_dwDocHostDoubleClickFlags = dw; return S_OK; }
    STDMETHOD(get_DocHostDoubleClickFlags)(DWORD* pdw) override { return Get(pdw, m_dwDocHostDoubleClickFlags); }
    STDMETHOD(put_AllowContextMenu)(VARIANT_BOOL b) override { m_bAllowContextMenu = b; return S_OK; }
    STDMETHOD(get_AllowContextMenu)(VARIANT_BOOL* pb) override { return Get(pb, m_bAllowContextMenu); }
    STDMETHOD(put_AllowShowUI)(VARIANT_BOOL b) override { m_bAllowShowUI = b; return S_OK; }
    STDMETHOD(get_AllowShowUI)(VARIANT_BOOL* pb) override { return Get(pb, m_bAllowShowUI); }
    STDMETHOD(put_OptionKeyPath)(BSTR bstr) override
    {
        // Makes a copy, so the caller still owns and frees its string.
        m_bstrOptionKeyPath = bstr;
        return S_OK;
    }
    STDMETHOD(get_OptionKeyPath)(BSTR* pbstr) override
    {
        if (pbstr == NULL) return E_POINTER;
        return m_bstrOptionKeyPath.CopyTo(pbstr);
    }

    // ------------------------------------------------------------------ IOleClientSite

    STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** ppmk) override
    {
        if (ppmk != NULL) *ppmk = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(GetContainer)(IOleContainer** ppContainer) override
    {
        // The host is its own container, so the control gets another interface of the same object,
        // with a reference.
        if (ppContainer == NULL) return E_POINTER;
        *ppContainer = static_cast<IOleContainer*>(this);
        (*ppContainer)->AddRef();
        return S_OK;
    }
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

    // ------------------------------------------------------------------ IOleInPlaceSite(Ex)

    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        if (phwnd == NULL) return E_POINTER;
        *phwnd = m_hWnd;
        return m_hWnd != NULL ? S_OK : E_FAIL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return S_OK; }
    // Without a window there is nothing to activate in, and S_FALSE makes the control stay
    // inactive.
    STDMETHOD(CanInPlaceActivate)() override { return m_hWnd != NULL ? S_OK : S_FALSE; }
    STDMETHOD(OnInPlaceActivate)() override
    {
        m_bInPlaceActive = true;
        // The pointer is fetched again on each activation, as it is dropped on deactivation.
        // ActivateAx sets m_spUnknown before it calls the control, because this callback arrives
        // from inside DoVerb and needs it.
        m_spInPlaceObject.Release();
        if (m_spUnknown != NULL) m_spUnknown->QueryInterface(IID_IOleInPlaceObject, (void**)&m_spInPlaceObject);
        return S_OK;
    }
    STDMETHOD(OnUIActivate)() override
    {
        m_bUIActive = true;
        return S_OK;
    }
    STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override
    {
        if (ppFrame != NULL) *ppFrame = NULL;
        if (ppDoc != NULL) *ppDoc = NULL;
        // Whichever result pointers exist are cleared first, so a caller that ignores E_POINTER
        // does not read stale values.
        if (ppFrame == NULL || ppDoc == NULL || lprcPosRect == NULL || lprcClipRect == NULL) return E_POINTER;
        // Made on the first request and reused until ReleaseAll, so repeated calls give the
        // control the same frame.
        if (m_pFrame == NULL)
        {
            HRESULT hr = CComObject<CAxFrameWindow>::CreateInstance(&m_pFrame);
            if (FAILED(hr)) return hr;
            // CreateInstance returns an object with a count of zero; this reference is the host's
            // and ReleaseAll gives it back.
            m_pFrame->AddRef();
            m_pFrame->m_hWndHost = m_hWnd;
            // The frame writes the active object straight into this field. std::addressof is
            // needed because CComPtr overloads the & operator to give the address of the raw
            // pointer inside.
            m_pFrame->m_ppActiveObject = std::addressof(m_spActiveObject);
        }
        // Both queries reach the same object and take a reference for the control each time.
        m_pFrame->QueryInterface(IID_IOleInPlaceFrame, (void**)ppFrame);
        m_pFrame->QueryInterface(IID_IOleInPlaceUIWindow, (void**)ppDoc);
        ::GetClientRect(m_hWnd, lprcPosRect);
        ::GetClientRect(m_hWnd, lprcClipRect);
        // The structure is optional. It names the top-level window as the frame and offers no
        // accelerator table, in line with the frame's refusal of accelerators.
        if (lpFrameInfo != NULL)
        {
            lpFrameInfo->fMDIApp = FALSE;
            (*ppFrame)->GetWindow(&lpFrameInfo->hwndFrame);
            lpFrameInfo->haccel = NULL;
            lpFrameInfo->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHOD(Scroll)(SIZE) override { return S_FALSE; }
    STDMETHOD(OnUIDeactivate)(BOOL) override
    {
        m_bUIActive = false;
        return S_OK;
    }
    STDMETHOD(OnInPlaceDeactivate)() override
    {
        m_bInPlaceActive = false;
        // Drops the pointer so that a later WM_SIZE sends no rectangles to a control that has left
        // its place; the extent is still updated.
        m_spInPlaceObject.Release();
        return S_OK;
    }
    STDMETHOD(DiscardUndoState)() override { return S_OK; }
    STDMETHOD(DeactivateAndUndo)() override { return S_OK; }
    STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) override
    {
        if (lprcPosRect == NULL) return E_POINTER;
        // The control gets the rectangle it asked for, for position and clipping alike, without a
        // check against the window's client area. The local reference covers a control that lets
        // go during the call.
        if (CComPtr<IOleInPlaceObject> spInPlace = m_spInPlaceObject) spInPlace->SetObjectRects(lprcPosRect, lprcPosRect);
        return S_OK;
    }
    STDMETHOD(OnInPlaceActivateEx)(BOOL* pfNoRedraw, DWORD) override
    {
        // FALSE tells the control that it should redraw; the rest of the activation is the same as
        // in the older interface.
        if (pfNoRedraw != NULL) *pfNoRedraw = FALSE;
        return OnInPlaceActivate();
    }
    STDMETHOD(OnInPlaceDeactivateEx)(BOOL) override { return OnInPlaceDeactivate(); }
    STDMETHOD(RequestUIActivate)() override { return S_OK; }

    // ------------------------------------------------------------------ IOleControlSite

    STDMETHOD(OnControlInfoChanged)() override { return S_OK; }
    STDMETHOD(LockInPlaceActive)(BOOL) override { return S_OK; }
    STDMETHOD(GetExtendedControl)(IDispatch** ppDisp) override
    {
        if (ppDisp != NULL) *ppDisp = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(TransformCoords)(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    // S_FALSE gives the key back to the control, since the site has none of its own.
    STDMETHOD(TranslateAccelerator)(MSG*, DWORD) override { return S_FALSE; }
    STDMETHOD(OnFocus)(BOOL) override { return S_OK; }
    STDMETHOD(ShowPropertyFrame)() override { return E_NOTIMPL; }

    // ------------------------------------------------------------------ IOleContainer

    STDMETHOD(ParseDisplayName)(IBindCtx*, LPOLESTR, ULONG*, IMoniker** ppmkOut) override
    {
        if (ppmkOut != NULL) *ppmkOut = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(EnumObjects)(DWORD, IEnumUnknown** ppenum) override
    {
        if (ppenum != NULL) *ppenum = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(LockContainer)(BOOL) override { return S_OK; }

    // ------------------------------------------------------------------ IServiceProvider

    // Services come from whoever the host itself is sited on.
    STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppvObject) override
    {
        if (ppvObject == NULL) return E_POINTER;
        *ppvObject = NULL;
        // The site is set from outside through IObjectWithSite. With none set, or with one that
        // offers no services, the query gives a null pointer and the request ends with
        // E_NOINTERFACE.
        CComQIPtr<IServiceProvider> spProvider(m_spUnkSite);
        if (spProvider == NULL) return E_NOINTERFACE;
        return spProvider->QueryService(guidService, riid, ppvObject);
    }

    // ------------------------------------------------------------------ IAdviseSink

    STDMETHOD_(void, OnDataChange)(FORMATETC*, STGMEDIUM*) override {}
    STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
    STDMETHOD_(void, OnRename)(IMoniker*) override {}
    STDMETHOD_(void, OnSave)() override {}
    STDMETHOD_(void, OnClose)() override {}

    // ------------------------------------------------------------------ IDocHostUIHandler
    // Each question goes to the installed handler; where it fails or leaves a value alone, the
    // host's own answer stands.

    STDMETHOD(ShowContextMenu)(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved, IDispatch* pdispReserved) override
    {
        // S_OK tells the control that the host has dealt with the menu, so none appears; S_FALSE
        // lets the control show its own. Hence an allowed menu maps to S_FALSE, the reverse of
        // what the names suggest.
        HRESULT hrDefault = m_bAllowContextMenu ? S_FALSE : S_OK;
        if (m_spUIHandler == NULL) return hrDefault;
        // Preset to the default so that a handler which succeeds without writing its answer leaves
        // the host's rule in force.
        HRESULT hrRet = hrDefault;
        POINT pt = {0, 0};
        if (ppt != NULL) pt = *ppt;
        HRESULT hr = m_spUIHandler->ShowContextMenu(dwID, pt.x, pt.y, pcmdtReserved, pdispReserved, &hrRet);
        return SUCCEEDED(hr) ? hrRet : hrDefault;
    }
    STDMETHOD(GetHostInfo)(DOCHOSTUIINFO* pInfo) override
    {
        if (pInfo == NULL) return E_POINTER;
        DWORD dwFlags = m_dwDocHostFlags, dwDoubleClick = m_dwDocHostDoubleClickFlags;
        if (m_spUIHandler != NULL && FAILED(m_spUIHandler->GetHostInfo(&dwFlags, &dwDoubleClick)))
        {
            // A failing handler may already have written one of the two values, so both are put
            // back and no mix goes out.
            dwFlags = m_dwDocHostFlags;
            dwDoubleClick = m_dwDocHostDoubleClickFlags;
        }
        pInfo->dwFlags = dwFlags;
        pInfo->dwDoubleClick = dwDoubleClick;
        // The caller states the size of its structure. The two string pointers are written just
        // when the structure is large enough to contain them; a shorter one would be overrun.
        if (pInfo->cbSize >= sizeof(DOCHOSTUIINFO))
        {
            pInfo->pchHostCss = NULL;
            pInfo->pchHostNS = NULL;
        }
        return S_OK;
    }
    STDMETHOD(ShowUI)(DWORD dwID, IOleInPlaceActiveObject* pActiveObject, IOleCommandTarget* pCommandTarget,
                      IOleInPlaceFrame* pFrame, IOleInPlaceUIWindow* pDoc) override
    {
        // As with the context menu, S_FALSE makes the control show its own menus and toolbars, and
        // S_OK, the default here, keeps them away.
        HRESULT hrDefault = m_bAllowShowUI ? S_FALSE : S_OK;
        if (m_spUIHandler == NULL) return hrDefault;
        HRESULT hrRet = hrDefault;
        HRESULT hr = m_spUIHandler->ShowUI(dwID, pActiveObject, pCommandTarget, pFrame, pDoc, &hrRet);
        return SUCCEEDED(hr) ? hrRet : hrDefault;
    }
    STDMETHOD(HideUI)() override
    {
        // The handler is merely told; its result is dropped and the control sees success. The
        // notifications that follow work the same way.
        if (m_spUIHandler != NULL) m_spUIHandler->HideUI();
        return S_OK;
    }
    STDMETHOD(UpdateUI)() override
    {
        if (m_spUIHandler != NULL) m_spUIHandler->UpdateUI();
        return S_OK;
    }
    STDMETHOD(EnableModeless)(BOOL fEnable) override
    {
        // BOOL is true for a nonzero value, but automation's true is -1, so the flag is converted
        // and not cast.
        if (m_spUIHandler != NULL) m_spUIHandler->EnableModeless(fEnable ? VARIANT_TRUE : VARIANT_FALSE);
        return S_OK;
    }
    STDMETHOD(OnDocWindowActivate)(BOOL fActivate) override
    {
        if (m_spUIHandler != NULL) m_spUIHandler->OnDocWindowActivate(fActivate ? VARIANT_TRUE : VARIANT_FALSE);
        return S_OK;
    }
    STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) override
    {
        if (m_spUIHandler != NULL) m_spUIHandler->OnFrameWindowActivate(fActivate ? VARIANT_TRUE : VARIANT_FALSE);
        return S_OK;
    }
    STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) override
    {
        // The rectangle is passed as four numbers, since automation has no RECT pointer; without
        // one there is nothing to report.
        if (m_spUIHandler != NULL && prcBorder != NULL)
            m_spUIHandler->ResizeBorder(prcBorder->left, prcBorder->top, prcBorder->right, prcBorder->bottom,
                                        pUIWindow, fFrameWindow ? VARIANT_TRUE : VARIANT_FALSE);
        return S_OK;
    }
    // A key is the control's own unless the handler takes it.
    STDMETHOD(TranslateAccelerator)(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) override
    {
        if (m_spUIHandler == NULL || lpMsg == NULL) return S_FALSE;
        CComBSTR bstrGroup;
        if (pguidCmdGroup != NULL)
        {
            // A GUID in braces takes 38 characters plus the terminator, so 39 of the 40 are used.
            OLECHAR szGuid[40];
            if (::StringFromGUID2(*pguidCmdGroup, szGuid, _countof(szGuid)) > 0) bstrGroup = szGuid;
        }
        // Preset to "not taken": a handler that fails or leaves the result alone does not swallow
        // the key.
        HRESULT hrRet = S_FALSE;
        HRESULT hr = m_spUIHandler->TranslateAccelerator((DWORD_PTR)lpMsg->hwnd, lpMsg->message, lpMsg->wParam,
                                                         lpMsg->lParam, bstrGroup, nCmdID, &hrRet);
        return SUCCEEDED(hr) ? hrRet : S_FALSE;
    }
    // A string the caller frees with CoTaskMemFree, as the UI handler's out-strings are.
    static HRESULT CopyToTaskMem(const CComBSTR& text, LPOLESTR* ppOut)
    {
        // Counts the terminator as well: "abc" takes (3 + 1) * 2 = 8 bytes. The string must not be
        // null, since its buffer is then copied from; both callers test for that first.
        const size_t cb = (text.Length() + 1) * sizeof(OLECHAR);
        *ppOut = static_cast<LPOLESTR>(::CoTaskMemAlloc(cb));
        if (*ppOut == NULL) return E_OUTOFMEMORY;
        ::memcpy(*ppOut, text.m_str, cb);
        return S_OK;
    }
    STDMETHOD(GetOptionKeyPath)(LPOLESTR* pchKey, DWORD dw) override
    {
        if (pchKey == NULL) return E_POINTER;
        *pchKey = NULL;
        CComBSTR bstrKey;
        // Falls back to the host's own path when there is no handler, when it fails, or when it
        // succeeds without a string. An empty but allocated string does count as an answer.
        if (m_spUIHandler == NULL || FAILED(m_spUIHandler->GetOptionKeyPath(&bstrKey, dw)) || bstrKey.m_str == NULL)
            bstrKey = m_bstrOptionKeyPath;
        // S_FALSE with a null result means no special key, so the browser uses its ordinary
        // registry settings.
        if (bstrKey.m_str == NULL) return S_FALSE;
        return CopyToTaskMem(bstrKey, pchKey);
    }
    STDMETHOD(GetDropTarget)(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) override
    {
        if (ppDropTarget == NULL) return E_POINTER;
        *ppDropTarget = NULL;
        // Without a handler, or when it fails or offers nothing, the caller gets no replacement
        // and the control keeps the drop target it proposed.
        if (m_spUIHandler == NULL) return E_NOTIMPL;
        CComPtr<IUnknown> spTarget;
        HRESULT hr = m_spUIHandler->GetDropTarget(pDropTarget, &spTarget);
        if (FAILED(hr)) return hr;
        if (spTarget == NULL) return S_FALSE;
        return spTarget->QueryInterface(IID_IDropTarget, (void**)ppDropTarget);
    }
    // The page's window.external: the handler's object, else the external dispatch.
    STDMETHOD(GetExternal)(IDispatch** ppDispatch) override
    {
        if (ppDispatch == NULL) return E_POINTER;
        *ppDispatch = NULL;
        if (m_spUIHandler != NULL)
        {
            IDispatch* pDisp = NULL;
            HRESULT hr = m_spUIHandler->GetExternal(&pDisp);
            // The handler's reference passes straight to the caller, so no AddRef is made here. An
            // object left by a failing call is released below, and the external dispatch is tried
            // next.
            if (SUCCEEDED(hr) && pDisp != NULL)
            {
                *ppDispatch = pDisp;
                return S_OK;
            }
            if (pDisp != NULL) pDisp->Release();
        }
        if (m_spExternalDispatch == NULL) return S_FALSE;
        *ppDispatch = m_spExternalDispatch;
        m_spExternalDispatch.p->AddRef();
        return S_OK;
    }
    STDMETHOD(TranslateUrl)(DWORD dwTranslate, LPWSTR pchURLIn, LPWSTR* ppchURLOut) override
    {
        if (ppchURLOut == NULL) return E_POINTER;
        *ppchURLOut = NULL;
        if (m_spUIHandler == NULL) return S_FALSE;
        CComBSTR bstrOut;
        HRESULT hr = m_spUIHandler->TranslateUrl(dwTranslate, CComBSTR(pchURLIn), &bstrOut);
        // Exactly S_OK with a string counts as a translated address; S_FALSE or an error leaves
        // the address as it was.
        if (hr != S_OK || bstrOut.m_str == NULL) return S_FALSE;
        return CopyToTaskMem(bstrOut, ppchURLOut);
    }
    STDMETHOD(FilterDataObject)(IDataObject* pDO, IDataObject** ppDORet) override
    {
        if (ppDORet == NULL) return E_POINTER;
        *ppDORet = NULL;
        // S_FALSE with a null result tells the control to go on with its own data object.
        if (m_spUIHandler == NULL) return S_FALSE;
        CComPtr<IUnknown> spRet;
        HRESULT hr = m_spUIHandler->FilterDataObject(pDO, &spRet);
        if (FAILED(hr) || spRet == NULL) return S_FALSE;
        return spRet->QueryInterface(IID_IDataObject, (void**)ppDORet);
    }

    // ------------------------------------------------------------------ activation

    // Sites and starts a control: the client site first when the control asks for it, then its
    // state from the stream or fresh (unless it comes initialised), in-place activation in the
    // window's client area.
    HRESULT ActivateAx(IUnknown* pUnkControl, bool bInited, IStream* pStream)
    {
        // Each call to the control may serve messages, and the host window may be destroyed
        // inside it: the host then lets go of the control (ReleaseAll) and its window's reference
        // goes. The host and the control stay alive through local references until the end, and
        // the activation stops as soon as the host has let go.
        CComPtr<IUnknown> spKeepHost(static_cast<IAxWinHostWindow*>(this));
        // The caller may hold the last other reference and the host may drop its own during a
        // call, so this one keeps the control alive until the function returns.
        CComPtr<IUnknown> spControl(pUnkControl);
        // Set before the first call into the control, because the callbacks (OnInPlaceActivate,
        // the control message) look here. HostLetGo also takes a null value to mean that
        // ReleaseAll has run.
        m_spUnknown = pUnkControl;
        HRESULT hr = S_OK;
        CComPtr<IOleObject> spOleObject;
        // A control without IOleObject is still accepted: it is initialised and held, but gets no
        // client site, extent or activation.
        pUnkControl->QueryInterface(IID_IOleObject, (void**)&spOleObject);
        m_spOleObject = spOleObject;
        IOleClientSite* pSite = static_cast<IOleClientSite*>(this);
        m_dwMiscStatus = 0;
        if (spOleObject != NULL)
        {
            spOleObject->GetMiscStatus(DVASPECT_CONTENT, &m_dwMiscStatus);
            // Such a control reads ambient properties while it loads, so its site must be there
            // before InitNew or Load; the others get it afterwards, below.
            if (m_dwMiscStatus & OLEMISC_SETCLIENTSITEFIRST) spOleObject->SetClientSite(pSite);
            if (HostLetGo(spOleObject)) return E_ABORT;
        }
        if (!bInited)
        {
            CComQIPtr<IPersistStreamInit> spInit(pUnkControl);
            // IPersistStreamInit is preferred because it can also start fresh. IPersistStream is
            // used just when there is a stream to load, and a control with neither starts as it
            // is.
            if (spInit != NULL)
                hr = pStream != NULL ? spInit->Load(pStream) : spInit->InitNew();
            else if (pStream != NULL)
            {
                CComQIPtr<IPersistStream> spPersist(pUnkControl);
                if (spPersist != NULL) hr = spPersist->Load(pStream);
            }
            // Cleaning up is left to the two callers, which run ReleaseAll on a failure; that goes
            // for the E_ABORT returns too.
            if (FAILED(hr)) return hr;
            if (HostLetGo(spOleObject)) return E_ABORT;
        }
        if (spOleObject != NULL)
        {
            if (!(m_dwMiscStatus & OLEMISC_SETCLIENTSITEFIRST)) spOleObject->SetClientSite(pSite);
            if (HostLetGo(spOleObject)) return E_ABORT;
            DWORD dwCookie = 0;
            spOleObject->Advise(static_cast<IAdviseSink*>(this), &dwCookie);
            // ReleaseAll ran before the cookie was stored and so could not end this advice. It is
            // ended here through the local pointer, and the field stays zero.
            if (HostLetGo(spOleObject))
            {
                if (dwCookie != 0) spOleObject->Unadvise(dwCookie);
                return E_ABORT;
            }
            m_dwOleAdviseCookie = dwCookie;
            CComQIPtr<IViewObject> spView(pUnkControl);
            // A view object has room for one advise sink. It has no cookie either, so a flag
            // records that the sink is ours to remove.
            if (spView != NULL && SUCCEEDED(spView->SetAdvise(DVASPECT_CONTENT, 0, static_cast<IAdviseSink*>(this))))
            {
                if (HostLetGo(spOleObject))
                {
                    spView->SetAdvise(DVASPECT_CONTENT, 0, NULL);
                    return E_ABORT;
                }
                m_dwViewAdvised = 1;
            }
            if (HostLetGo(spOleObject)) return E_ABORT;
            // Read at this late point because the earlier calls may have let the window change
            // size. The same rectangle gives the extent in HIMETRIC and the position in pixels.
            RECT rc;
            ::GetClientRect(m_hWnd, &rc);
            SIZE px = {rc.right - rc.left, rc.bottom - rc.top};
            SIZEL hm;
            _AtlPixelToHiMetric(px, hm);
            spOleObject->SetExtent(DVASPECT_CONTENT, &hm);
            if (HostLetGo(spOleObject)) return E_ABORT;
            // A control that is invisible at run time, such as a timer, has nothing to place, so
            // it stays loaded and sited but is not activated.
            if (!(m_dwMiscStatus & OLEMISC_INVISIBLEATRUNTIME))
            {
                // The control calls back from inside this verb, typically CanInPlaceActivate,
                // GetWindowContext and OnInPlaceActivateEx, so the fields those use have to be set
                // by now. The verb's own result is not passed on.
                spOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, NULL, pSite, 0, m_hWnd, &rc);
                // The last call may serve messages as well: a host that went there hosts nothing.
                if (HostLetGo(spOleObject)) return E_ABORT;
            }
        }
        return S_OK;
    }

    // Whether the host let go of the control it was activating (its window went meanwhile).
    bool HostLetGo(IOleObject* pOleObject) const
    {
        // Catches two cases: the host is empty, or a nested creation has already put another
        // control in its place, which shows as a different IOleObject. For a control without
        // IOleObject both pointers are null and the first test decides.
        return m_spUnknown == NULL || m_spOleObject != pOleObject;
    }

    // Lets go of the control: its sink, its advice, Close, no client site, every reference.
    void ReleaseAll()
    {
        // The event sink goes first, so it hears none of the events that closing the control
        // raises.
        if (m_dwSinkCookie != 0 && m_spSinkSource != NULL) AtlUnadvise(m_spSinkSource, m_iidSink, m_dwSinkCookie);
        m_dwSinkCookie = 0;
        m_spSinkSource.Release();
        m_iidSink = IID_NULL;
        if (m_dwViewAdvised != 0)
        {
            // Needs m_spUnknown, which is why this comes before the control's references are
            // released.
            CComQIPtr<IViewObject> spView(m_spUnknown);
            if (spView != NULL) spView->SetAdvise(DVASPECT_CONTENT, 0, NULL);
            m_dwViewAdvised = 0;
        }
        CComPtr<IOleObject> spOleObject;
        // Takes the pointer out of the field before the calls below. If closing the control serves
        // messages and brings a nested ReleaseAll, that one finds null and does not close it
        // again.
        spOleObject.Attach(m_spOleObject.Detach());
        if (spOleObject != NULL)
        {
            if (m_dwOleAdviseCookie != 0) spOleObject->Unadvise(m_dwOleAdviseCookie);
            // Closes without saving, then takes the site away so that the control drops its
            // references to the host; otherwise the two could keep each other alive.
            spOleObject->Close(OLECLOSE_NOSAVE);
            spOleObject->SetClientSite(NULL);
        }
        m_dwOleAdviseCookie = 0;
        m_spInPlaceObject.Release();
        m_spActiveObject.Release();
        m_spUnknown.Release();
        m_bInPlaceActive = m_bUIActive = false;
        if (m_pFrame != NULL)
        {
            // The control may still hold the frame after the host has released it. Cutting the
            // link keeps a late SetActiveObject from writing into a host that no longer exists.
            m_pFrame->m_ppActiveObject = NULL;
            m_pFrame->Release();
            m_pFrame = NULL;
        }
    }

    // Serves hWnd from now on; the window holds a reference until it goes.
    HRESULT AttachWindow(HWND hWnd)
    {
        // A host is bound to its first window: the same window is fine again, which is how a
        // second CreateControl gets through, and another one is refused.
        if (m_hWnd != NULL) return m_hWnd == hWnd ? S_OK : E_INVALIDARG;
        if (!::IsWindow(hWnd)) return E_INVALIDARG;
        if (!SubclassWindow(hWnd)) return E_FAIL;
        // Balanced by the Release in OnFinalMessage. It is taken after the subclassing succeeded,
        // so a failed attach leaves no reference that nothing would give back.
        static_cast<IAxWinHostWindow*>(this)->AddRef();
        return S_OK;
    }

    // The hosted control, null while the host is empty; HostLetGo and OnGetControl rely on that.
    CComPtr<IUnknown> m_spUnknown;
    CComPtr<IOleObject> m_spOleObject;
    // Set between in-place activation and deactivation, and null outside that time.
    CComPtr<IOleInPlaceObject> m_spInPlaceObject;
    // Written by the frame object through its pointer to this field.
    CComPtr<IOleInPlaceActiveObject> m_spActiveObject;
    DWORD m_dwMiscStatus;
    DWORD m_dwOleAdviseCookie;
    // 1 while the host is the view's advise sink, otherwise 0; a flag and not a cookie.
    DWORD m_dwViewAdvised;
    // The object the sink was connected to, kept with the interface and cookie below so that the
    // disconnection goes to the same source.
    CComPtr<IUnknown> m_spSinkSource;
    IID m_iidSink;
    DWORD m_dwSinkCookie;
    bool m_bInPlaceActive;
    bool m_bUIActive;
    // Counted by hand: one reference is held from GetWindowContext until ReleaseAll.
    CComObject<CAxFrameWindow>* m_pFrame;

    // This and the next two pointers come from the owner of the window, not from the control, and
    // outlast a change of control.
    CComPtr<IDispatch> m_spExternalDispatch;
    CComPtr<IDocHostUIHandlerDispatch> m_spUIHandler;
    CComPtr<IDispatch> m_spAmbientDispatch;

    VARIANT_BOOL m_bAllowWindowless;
    OLE_COLOR m_clrBackground;
    OLE_COLOR m_clrForeground;
    LCID m_lcidLocaleID;
    VARIANT_BOOL m_bUserMode;
    VARIANT_BOOL m_bDisplayAsDefault;
    VARIANT_BOOL m_bMessageReflect;
    CComPtr<IFontDisp> m_spFont;
    DWORD m_dwDocHostFlags;
    DWORD m_dwDocHostDoubleClickFlags;
    VARIANT_BOOL m_bAllowContextMenu;
    VARIANT_BOOL m_bAllowShowUI;
    CComBSTR m_bstrOptionKeyPath;

private:
    // Shared by the simple getters: the type comes from the field, so pointer and value must match
    // exactly. That is why get_ShowGrabHandles casts VARIANT_FALSE.
    template <class V>
    static HRESULT Get(V* p, V value)
    {
        if (p == NULL) return E_POINTER;
        *p = value;
        return S_OK;
    }
    static HRESULT Bool(VARIANT* pv, VARIANT_BOOL b)
    {
        pv->vt = VT_BOOL;
        pv->boolVal = b;
        return S_OK;
    }
    static HRESULT Long(VARIANT* pv, LONG l)
    {
        pv->vt = VT_I4;
        pv->lVal = l;
        return S_OK;
    }
    // Tells the control that an ambient property changed.
    HRESULT Changed(DISPID dispid)
    {
        // With an empty host, or a control without IOleControl, nobody is told and the result is
        // still S_OK; the stored value then serves the next control that asks.
        CComQIPtr<IOleControl> spControl(m_spUnknown);
        if (spControl != NULL) spControl->OnAmbientPropertyChange(dispid);
        return S_OK;
    }
};

/////////////////////////////////////////////////////////////////////////////
// The host class of this module.

typedef HRESULT (*_ATL_AXHOST_CREATORFUNC)(IUnknown** ppUnk);

// Makes a host of the given class and returns it as IUnknown with one reference, not yet attached
// to a window.
template <class THost>
HRESULT _AtlAxCreateHostOf(IUnknown** ppUnk)
{
    if (ppUnk == NULL) return E_POINTER;
    *ppUnk = NULL;
    CComObject<THost>* p = NULL;
    HRESULT hr = CComObject<THost>::CreateInstance(&p);
    if (FAILED(hr)) return hr;
    // The new object has a count of zero. Holding it across the query means that a failed query
    // deletes it with the Release below, and a successful one leaves just the caller's reference.
    p->AddRef();
    hr = p->QueryInterface(IID_IUnknown, (void**)ppUnk);
    p->Release();
    return hr;
}

// One per module (the headers are compiled into each module).
inline _ATL_AXHOST_CREATORFUNC _pAtlAxHostCreator = &_AtlAxCreateHostOf<CAxHostWindow>;

template <class THost>
struct _AtlAxHostClassRegistrar
{
    // The creator variable starts with a constant address, set before dynamic initialisation runs,
    // so this constructor overrides it whichever source file is initialised first. With two
    // registrations in a module, the later constructor wins.
    _AtlAxHostClassRegistrar() { _pAtlAxHostCreator = &_AtlAxCreateHostOf<THost>; }
};

// Names, once per module, the host class (a CAxHostWindow subclass) that the module's host
// windows use. Put it in a source file linked into the module itself.
#define _ATL_AXHOST_CONCAT2(a, b) a##b
// The extra level makes __LINE__ expand to its number before the names are joined; with ## applied
// directly, the variable would end in the word __LINE__.
#define _ATL_AXHOST_CONCAT(a, b) _ATL_AXHOST_CONCAT2(a, b)
#define AXHOST_CLASS_AUTO(hostclass)                                                           \
    static ATL::_AtlAxHostClassRegistrar<hostclass> _ATL_AXHOST_CONCAT(_atlAxHostClassRegistrar, __LINE__);

/////////////////////////////////////////////////////////////////////////////
// Host functions on a window.

// The host object behind a window, when it has one.
inline HRESULT AtlAxGetHost(HWND hWnd, IUnknown** pp) throw()
{
    if (pp == NULL) return E_POINTER;
    *pp = NULL;
    if (!::IsWindow(hWnd)) return E_INVALIDARG;
    // The host answers with its first interface, whose vtable begins with IUnknown, so the cast
    // holds. A window without a host normally returns 0 from its default procedure, which becomes
    // E_FAIL.
    IUnknown* pUnk = reinterpret_cast<IUnknown*>(::SendMessageW(hWnd, _AtlAxGetHostMessage(), 0, 0));
    if (pUnk == NULL) return E_FAIL;
    return pUnk->QueryInterface(IID_IUnknown, (void**)pp);
}

// Gives the hosted control with a reference for the caller. E_FAIL covers a window without a host
// as well as a host without a control.
inline HRESULT AtlAxGetControl(HWND hWnd, IUnknown** pp) throw()
{
    if (pp == NULL) return E_POINTER;
    *pp = NULL;
    if (!::IsWindow(hWnd)) return E_INVALIDARG;
    IUnknown* pUnk = reinterpret_cast<IUnknown*>(::SendMessageW(hWnd, _AtlAxGetControlMessage(), 0, 0));
    if (pUnk == NULL) return E_FAIL;
    return pUnk->QueryInterface(IID_IUnknown, (void**)pp);
}

// The window's host, or a new host of this module's class attached to it.
inline HRESULT _AtlAxHostOf(HWND hWnd, IAxWinHostWindow** ppHost) throw()
{
    *ppHost = NULL;
    if (!::IsWindow(hWnd)) return E_INVALIDARG;
    CComPtr<IUnknown> spUnk;
    // An existing host is reused even when another module made it; this module's creator runs just
    // for a window that has none.
    if (FAILED(AtlAxGetHost(hWnd, &spUnk)))
    {
        HRESULT hr = _pAtlAxHostCreator(&spUnk);
        if (FAILED(hr)) return hr;
    }
    // A new host is not attached yet. It lives by these references until CreateControlEx or
    // AttachControl subclasses the window, and disappears again if that does not happen.
    return spUnk->QueryInterface(IID_IAxWinHostWindow, (void**)ppHost);
}

// ppUnkContainer receives the host and ppUnkControl the control. Both are optional and are cleared
// first, so they stay null on failure; an empty name gives success with a host and a null control.
inline HRESULT AtlAxCreateControlEx(LPCOLESTR lpszName, HWND hWnd, IStream* pStream, IUnknown** ppUnkContainer,
                                    IUnknown** ppUnkControl, REFIID iidSink = IID_NULL, IUnknown* punkSink = NULL) throw()
{
    if (ppUnkContainer != NULL) *ppUnkContainer = NULL;
    if (ppUnkControl != NULL) *ppUnkControl = NULL;
    CComPtr<IAxWinHostWindow> spHost;
    HRESULT hr = _AtlAxHostOf(hWnd, &spHost);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spControl;
    // The host is given its window here as well, because a host made a moment ago does not know it
    // yet.
    hr = spHost->CreateControlEx(lpszName, hWnd, pStream, &spControl, iidSink, punkSink);
    if (FAILED(hr)) return hr;
    if (ppUnkContainer != NULL) spHost->QueryInterface(IID_IUnknown, (void**)ppUnkContainer);
    if (ppUnkControl != NULL) *ppUnkControl = spControl.Detach();
    return hr;
}

inline HRESULT AtlAxCreateControl(LPCOLESTR lpszName, HWND hWnd, IStream* pStream, IUnknown** ppUnkContainer) throw()
{
    return AtlAxCreateControlEx(lpszName, hWnd, pStream, ppUnkContainer, NULL, IID_NULL, NULL);
}

inline HRESULT AtlAxAttachControl(IUnknown* pControl, HWND hWnd, IUnknown** ppUnkContainer) throw()
{
    if (ppUnkContainer != NULL) *ppUnkContainer = NULL;
    // A missing control is refused before a host is made, so the window is left as it was.
    if (pControl == NULL) return E_INVALIDARG;
    CComPtr<IAxWinHostWindow> spHost;
    HRESULT hr = _AtlAxHostOf(hWnd, &spHost);
    if (FAILED(hr)) return hr;
    hr = spHost->AttachControl(pControl, hWnd);
    if (SUCCEEDED(hr) && ppUnkContainer != NULL) spHost->QueryInterface(IID_IUnknown, (void**)ppUnkContainer);
    return hr;
}

// Procedure of the "AtlAxWin90" class: at creation the window gets its host, which hosts the
// control that the window's text names (none for an empty text); the text is then cleared.
inline LRESULT CALLBACK AtlAxWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_CREATE)
    {
        int nLen = ::GetWindowTextLengthW(hWnd);
        // Allocates room for the text and its terminator. The string's stored length is then not
        // the length of the name, so the buffer is passed on as plain zero-terminated text.
        CComBSTR bstrName(nLen + 1);
        if (bstrName.m_str == NULL) return -1;
        // Leaves an empty name if the next call copies nothing, which ends in an empty host.
        bstrName.m_str[0] = 0;
        ::GetWindowTextW(hWnd, bstrName.m_str, nLen + 1);
        ::SetWindowTextW(hWnd, L"");
        CComPtr<IUnknown> spHost;
        // Returning -1 makes the window's creation fail, so a control that can't be created shows
        // up as a NULL handle from CreateWindowEx. The container reference is dropped on return;
        // the window's own keeps the host.
        if (FAILED(AtlAxCreateControl(bstrName.m_str, hWnd, NULL, &spHost))) return -1;
        return 0;
    }
    // Serves the time before the host subclasses the window; afterwards messages go to the host
    // first and reach this procedure when it leaves them unhandled.
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

inline LPCWSTR _AtlAxWinClassName() throw() { return L"AtlAxWin90"; }

// Registers "AtlAxWin90" for this module's instance (not for the process).
inline BOOL AtlAxWinInit() throw()
{
    HINSTANCE hInst = _AtlBaseModule.GetModuleInstance();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // The instance is compared too, because the lookup may also find a class that was registered
    // for another one.
    if (::GetClassInfoExW(hInst, _AtlAxWinClassName(), &wc) && wc.hInstance == hInst)
    {
        if (wc.lpfnWndProc == AtlAxWindowProc) return TRUE;
        // Left by an earlier load of this library at another address.
        ::UnregisterClassW(_AtlAxWinClassName(), hInst);
    }
    // The lookup may have filled the structure with the old class, so it starts again from zero.
    wc = WNDCLASSEXW();
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AtlAxWindowProc;
    wc.hInstance = hInst;
    wc.hCursor = ::LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = _AtlAxWinClassName();
    // A class that already exists counts as success: another thread may have registered it between
    // the lookup and this call.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

/////////////////////////////////////////////////////////////////////////////
// CAxWindow: a window handle with the hosting calls as members.

template <class TBase = CWindow>
class CAxWindowT : public TBase
{
public:
    // Merely wraps the handle: nothing is created, and the class adds no destructor that would
    // destroy the window.
    CAxWindowT(HWND hWnd = NULL) throw() : TBase(hWnd) {}
    CAxWindowT& operator=(HWND hWnd) throw()
    {
        this->m_hWnd = hWnd;
        return *this;
    }

    static LPCTSTR GetWndClassName() throw() { return _AtlAxWinClassName(); }

    // szWindowName decides what is hosted, since the window procedure reads the text during
    // creation: L"about:blank" gives a browser on that page, and no text gives an empty host for a
    // later CreateControl.
    HWND Create(HWND hWndParent, _U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL) throw()
    {
        // Repeated calls are cheap, as a class already registered with this procedure is left
        // alone. A result of FALSE shows up as the failed creation below.
        AtlAxWinInit();
        return TBase::Create(GetWndClassName(), hWndParent, rect, szWindowName, dwStyle, dwExStyle, MenuOrID,
                             lpCreateParam);
    }

    // Works on a window of another class too, which then gets a host by subclassing. On a window
    // that already hosts a control, the old one is closed first.
    HRESULT CreateControl(LPCOLESTR lpszName, IStream* pStream = NULL, IUnknown** ppUnkContainer = NULL) throw()
    {
        return CreateControlEx(lpszName, pStream, ppUnkContainer);
    }
    HRESULT CreateControlEx(LPCOLESTR lpszName, IStream* pStream = NULL, IUnknown** ppUnkContainer = NULL,
                            IUnknown** ppUnkControl = NULL, REFIID iidSink = IID_NULL, IUnknown* punkSink = NULL) throw()
    {
        return AtlAxCreateControlEx(lpszName, this->m_hWnd, pStream, ppUnkContainer, ppUnkControl, iidSink, punkSink);
    }
    HRESULT AttachControl(IUnknown* pControl, IUnknown** ppUnkContainer) throw()
    {
        return AtlAxAttachControl(pControl, this->m_hWnd, ppUnkContainer);
    }

    // Finds the host by message each time and keeps no pointer, so this object can be copied or
    // pointed at another window freely. The caller releases the result.
    HRESULT QueryHost(REFIID iid, void** ppUnk) throw()
    {
        if (ppUnk == NULL) return E_POINTER;
        *ppUnk = NULL;
        CComPtr<IUnknown> spUnk;
        HRESULT hr = AtlAxGetHost(this->m_hWnd, &spUnk);
        if (SUCCEEDED(hr)) hr = spUnk->QueryInterface(iid, ppUnk);
        return hr;
    }
    template <class Q>
    HRESULT QueryHost(Q** ppUnk) throw()
    {
        // The interface type supplies its own identifier, so pointer and identifier can't
        // disagree.
        return QueryHost(__uuidof(Q), (void**)ppUnk);
    }
    HRESULT QueryControl(REFIID iid, void** ppUnk) throw()
    {
        if (ppUnk == NULL) return E_POINTER;
        *ppUnk = NULL;
        CComPtr<IUnknown> spUnk;
        HRESULT hr = AtlAxGetControl(this->m_hWnd, &spUnk);
        if (SUCCEEDED(hr)) hr = spUnk->QueryInterface(iid, ppUnk);
        return hr;
    }
    template <class Q>
    HRESULT QueryControl(Q** ppUnk) throw()
    {
        return QueryControl(__uuidof(Q), (void**)ppUnk);
    }

    // Needs a host but no control, so it can run on an empty "AtlAxWin90" window before the page
    // that uses the object is loaded.
    HRESULT SetExternalDispatch(IDispatch* pDisp) throw()
    {
        CComPtr<IAxWinHostWindow> spHost;
        HRESULT hr = QueryHost(IID_IAxWinHostWindow, (void**)&spHost);
        if (SUCCEEDED(hr)) hr = spHost->SetExternalDispatch(pDisp);
        return hr;
    }
    HRESULT SetExternalUIHandler(IDocHostUIHandlerDispatch* pUIHandler) throw()
    {
        CComPtr<IAxWinHostWindow> spHost;
        HRESULT hr = QueryHost(IID_IAxWinHostWindow, (void**)&spHost);
        if (SUCCEEDED(hr)) hr = spHost->SetExternalUIHandler(pUIHandler);
        return hr;
    }
};

typedef CAxWindowT<CWindow> CAxWindow;

/////////////////////////////////////////////////////////////////////////////
// CAxDialogImpl: a dialog whose template may hold "AtlAxWin90" controls. The template is taken
// from the resource module that holds it, but the dialog is made for this module's instance,
// where the host window class is registered.

template <class T, class TBase = CWindow>
class CAxDialogImpl : public CDialogImplBaseT<TBase>
{
public:
    // Returns the code given to EndDialog. -1 also stands for an object that already has a window,
    // a missing template or a dialog that could not be made, so it is a poor choice as a result
    // code.
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0)
    {
        if (this->m_hWnd != NULL) return -1;
        LPCDLGTEMPLATE pTemplate = Template();
        if (pTemplate == NULL) return -1;
        this->SetPending();
        INT_PTR nRet = ::DialogBoxIndirectParamW(_AtlBaseModule.GetModuleInstance(), pTemplate, hWndParent,
                                                 _AtlStartDialogProc, dwInitParam);
        this->ClearPending();
        return nRet;
    }
    // Ends a dialog run by DoModal. One made with Create has no modal loop to end and is closed
    // with DestroyWindow.
    BOOL EndDialog(int nRetCode) { return ::EndDialog(this->m_hWnd, nRetCode); }

    HWND Create(HWND hWndParent, LPARAM dwInitParam = 0)
    {
        // One object serves one dialog window at a time; a second Create while the first exists
        // gives NULL and leaves the first alone.
        if (this->m_hWnd != NULL) return NULL;
        LPCDLGTEMPLATE pTemplate = Template();
        if (pTemplate == NULL) return NULL;
        this->SetPending();
        HWND hWnd = ::CreateDialogIndirectParamW(_AtlBaseModule.GetModuleInstance(), pTemplate, hWndParent,
                                                 _AtlStartDialogProc, dwInitParam);
        this->ClearPending();
        return hWnd;
    }
    HWND Create(HWND hWndParent, RECT& rect, LPARAM dwInitParam = 0)
    {
        // The template's size and place apply first and the rectangle replaces them. It gives
        // edges, not a size: left 10 and right 210 make a width of 200.
        HWND hWnd = Create(hWndParent, dwInitParam);
        if (hWnd != NULL)
            ::SetWindowPos(hWnd, NULL, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        return hWnd;
    }
    BOOL DestroyWindow() { return ::DestroyWindow(this->m_hWnd); }

private:
    static LPCDLGTEMPLATE Template()
    {
        // Comes before the dialog is made, because a template that names "AtlAxWin90" can't create
        // that child window while the class is unknown.
        AtlAxWinInit();
        // The derived class supplies IDD as a static constant or enumerator; this function is
        // static and has no object to ask.
        LPCTSTR lpName = MAKEINTRESOURCE(T::IDD);
        HINSTANCE hInst = _AtlDialogInstance(lpName);
        HRSRC hRsrc = ::FindResourceW(hInst, lpName, (LPCWSTR)RT_DIALOG);
        if (hRsrc == NULL) return NULL;
        HGLOBAL hGlobal = ::LoadResource(hInst, hRsrc);
        // The pointer refers to the module's own resource data, so nobody frees it, and it is
        // valid while that module stays loaded.
        return hGlobal != NULL ? static_cast<LPCDLGTEMPLATE>(::LockResource(hGlobal)) : NULL;
    }
};

} // namespace ATL
