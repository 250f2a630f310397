// One floating browser window: a COM object on the plugin's thread and a top-level tool window,
// with the web-browser control, on a user-interface thread of its own. What both threads touch
// sits behind one lock; texts are handed out as copies.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <atlhost.h>
#include <exdisp.h>
#include <mshtml.h>

#include <memory>
#include <vector>

#include "BlendWnd.h"
#include "BrowserDispatch.h"
#include "BrowserTitleWnd.h"
#include "BrowserWndStart.h"
#include "BrowserWndState.h"
#include "BrowserListItem.h"
#include "BrowserUIHandler.h"
#include "ClingWindowImpl.h"
#include "HTMLDocumentEvents.h"
#include "HTMLWindowEvents.h"
#include "PivletModule.h"
#include "PivletShared.h"
#include "PopupBlocker.h"

// Private messages of a floating window.
#define WM_BW_APPLYZOOM 0x1401
#define WM_BW_FITCONTROL 0x1402
// Sent by the window's object from another thread: what needs the control or the timers.
#define WM_BW_NAVIGATE (WM_APP + 0x101)         // lParam: the address (LPCWSTR, the sender's)
#define WM_BW_SETRELOADTIMER (WM_APP + 0x102)   // wParam: seconds, 0 stops
#define WM_BW_MARSHALCONTROL (WM_APP + 0x103)   // wParam: const IID*, lParam: IStream** out
#define WM_BW_APPLYALPHA (WM_APP + 0x104)       // wParam: alpha, lParam: cancel when opaque
#define WM_BW_CHANGETHROUGH (WM_APP + 0x105)
#define WM_BW_PICTUREMODE (WM_APP + 0x106)      // wParam: on
#define WM_BW_SCROLLPAGE (WM_APP + 0x107)       // wParam, lParam: the page origin (absolute)
#define WM_BW_SCROLLTAGTREE (WM_APP + 0x108)    // lParam: the tag tree (LPCWSTR, the sender's)
#define WM_BW_POSITIONTAGTREE (WM_APP + 0x109)  // wParam: const POINT*, lParam: BSTR* out
#define WM_BW_SETZOOM (WM_APP + 0x10A)          // wParam: the percent (sign-extended short)
#define WM_BW_LOADHTML (WM_APP + 0x10B)         // lParam: the text (LPCWSTR, the sender's)
#define WM_BW_GRAYSCALE (WM_APP + 0x10C)        // the grayscale filter follows the option
#define WM_BW_SAVESNAPSHOT (WM_APP + 0x10D)     // wParam: format (1 JPEG) | 2 for the whole page, lParam: path
#define WM_BW_BLENDFRAME (WM_APP + 0x111)       // the blend frame follows the option
#define WM_BW_UPDATETITLE (WM_APP + 0x112)      // the title bar refreshes its buttons; wParam: small mode too

// WM_NOTIFY code of DrawWebPage.
const UINT BWN_DRAWPAGE = 0x1000;
struct NMBWDRAWPAGE
{
    NMHDR hdr;
    HDC hDC;
    RECT rc;
    BOOL fStretch;
    BOOL fAll;
};

// Timers of a floating window.
const UINT_PTR IDT_BW_RELOAD = 0x2000;
const UINT_PTR IDT_BW_MOUSEPOLL = 0x2001;
const UINT_PTR IDT_BW_RETRYREFRESH = 0x2002;

// The names of the fade speeds in list files.
BWFADE FadeNameToProcess(LPCWSTR pszName);
CString FadeProcessToName(BWFADE fade);

class ATL_NO_VTABLE CBrowserWnd
    : public IDispatchImpl<IBrowserWnd, &IID_IBrowserWnd, &LIBID_Pivlet, 1, 0>
    , public IOleWindow
    , public CClingWindowImpl<CBrowserWnd, 24>
    , public IDispEventSimpleImpl<1, CBrowserWnd, &DIID_DWebBrowserEvents2>
    , public IConnectionPointContainerImpl<CBrowserWnd>
    , public IConnectionPointImpl<CBrowserWnd, &IID_IPropertyNotifySink>
    , public IConnectionPointImpl<CBrowserWnd, &DIID_DBrowserWndEvents>
    , public CComObjectRootEx<CComMultiThreadModel>
    , public CComCoClass<CBrowserWnd, &CLSID_CBrowserWnd>
    , public IProvideClassInfo2Impl<&CLSID_CBrowserWnd, &DIID_DBrowserWndEvents, &LIBID_Pivlet, 1, 0>
    , public IBrowserListItem
    , public IBrowserWndState
    , public IBrowserWndStart
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_BROWSERWND)
    DECLARE_NOT_AGGREGATABLE(CBrowserWnd)
    DECLARE_WND_CLASS_EX(L"PivletBW", CS_DBLCLKS, COLOR_WINDOW)

    BEGIN_COM_MAP(CBrowserWnd)
        COM_INTERFACE_ENTRY(IBrowserWnd)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
        COM_INTERFACE_ENTRY_IID(IID_IBrowserListItem, IBrowserListItem)
        COM_INTERFACE_ENTRY_IID(IID_IBrowserWndStart, IBrowserWndStart)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CBrowserWnd)
        CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
        CONNECTION_POINT_ENTRY(DIID_DBrowserWndEvents)
    END_CONNECTION_POINT_MAP()

    BEGIN_MSG_MAP(CBrowserWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
        MESSAGE_HANDLER(WM_SETTINGCHANGE, ReadIESettings)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        COMMAND_ID_HANDLER(ID_SNAPSHOT, OnSnapshotCommand)
        MESSAGE_HANDLER(WM_COMMAND, OnCommandMessage)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_BW_NAVIGATE, OnNavigateMessage)
        MESSAGE_HANDLER(WM_BW_SETRELOADTIMER, OnSetReloadTimer)
        MESSAGE_HANDLER(WM_BW_MARSHALCONTROL, OnMarshalControl)
        MESSAGE_HANDLER(WM_BW_GETCHARSETMENU, OnGetCharsetMenu)
        MESSAGE_HANDLER(WM_BW_APPLYALPHA, OnApplyAlpha)
        MESSAGE_HANDLER(WM_BW_CHANGETHROUGH, OnChangeThrough)
        MESSAGE_HANDLER(WM_BW_PICTUREMODE, OnPictureMode)
        MESSAGE_HANDLER(WM_BW_APPLYZOOM, OnApplyZoom)
        MESSAGE_HANDLER(WM_BW_FITCONTROL, OnFitControl)
        MESSAGE_HANDLER(WM_BW_SCROLLPAGE, OnScrollPageMessage)
        MESSAGE_HANDLER(WM_BW_SCROLLTAGTREE, OnScrollTagTreeMessage)
        MESSAGE_HANDLER(WM_BW_POSITIONTAGTREE, OnPositionTagTreeMessage)
        MESSAGE_HANDLER(WM_BW_SETZOOM, OnSetZoomMessage)
        MESSAGE_HANDLER(WM_BW_LOADHTML, OnLoadHtmlMessage)
        MESSAGE_HANDLER(WM_BW_GRAYSCALE, OnGrayscaleMessage)
        MESSAGE_HANDLER(WM_BW_SAVESNAPSHOT, OnSaveSnapshotMessage)
        MESSAGE_HANDLER(WM_BW_BLENDFRAME, OnBlendFrameMessage)
        MESSAGE_HANDLER(WM_BW_UPDATETITLE, OnUpdateTitleMessage)
        MESSAGE_HANDLER(WM_BW_RECREATECONTROL, OnRecreateControlMessage)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGING, OnWindowPosFollow)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosFollow)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGING, OnWindowPosChanging)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_NCMOUSEMOVE, OnNcMouseMove)
        MESSAGE_HANDLER(WM_NCLBUTTONDOWN, OnNcLButtonDown)
        MESSAGE_HANDLER(WM_NCLBUTTONUP, OnNcLButtonUp)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyChange)
        MESSAGE_HANDLER(WM_KEYUP, OnKeyChange)
        MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
        CHAIN_MSG_MAP(ClingBase)
    ALT_MSG_MAP(1)
        m_hwndHooked = hWnd;
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnDocLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnDocLButtonUp)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnDocMouseMove)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_SETCURSOR, OnDocSetCursor)
        MESSAGE_HANDLER(WM_KEYDOWN, OnDocKeyDown)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnDocKillFocus)
        MESSAGE_HANDLER(WM_IME_NOTIFY, OnDocImeNotify)
        MESSAGE_HANDLER(WM_NCHITTEST, OnDocNcHitTest)
    ALT_MSG_MAP(2)
        m_hwndHooked = hWnd;
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnObjectLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnDocLButtonUp)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnObjectRButtonDown)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnObjectRButtonUp)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnObjectMouseMove)
        MESSAGE_HANDLER(WM_SETCURSOR, OnDocSetCursor)
        MESSAGE_HANDLER(WM_NCHITTEST, OnDocNcHitTest)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CBrowserWnd)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 105, OnCommandStateChange, &kCommandStateChangeInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 113, OnTitleChange, &kTitleChangeInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 269, OnSetSecureLockIcon, &kSetSecureLockIconInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 250, OnBeforeNavigate2, &kBeforeNavigate2Info)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 252, OnNavigateComplete2, &kNavigateComplete2Info)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 259, OnDocumentComplete, &kDocumentCompleteInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 108, OnProgressChange, &kProgressChangeInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 253, OnQuit, &kQuitInfo)
    END_SINK_MAP()

    // The control's events that only update the window's state.
    void __stdcall OnCommandStateChange(long command, VARIANT_BOOL enable);
    void __stdcall OnTitleChange(BSTR title);
    void __stdcall OnSetSecureLockIcon(long state);
    static _ATL_FUNC_INFO kCommandStateChangeInfo;
    static _ATL_FUNC_INFO kTitleChangeInfo;
    static _ATL_FUNC_INFO kSetSecureLockIconInfo;

    // The control's navigation events.
    void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                                     VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* Cancel);
    void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL);
    void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* URL);
    void __stdcall OnProgressChange(long progress, long progressMax);
    void __stdcall OnQuit();
    static _ATL_FUNC_INFO kBeforeNavigate2Info;
    static _ATL_FUNC_INFO kNavigateComplete2Info;
    static _ATL_FUNC_INFO kDocumentCompleteInfo;
    static _ATL_FUNC_INFO kProgressChangeInfo;
    static _ATL_FUNC_INFO kQuitInfo;

    CBrowserWnd();
    ~CBrowserWnd();
    HRESULT FinalConstruct();
    void FinalRelease();

    // A new window object, not yet in any list.
    static HRESULT CreateInstance(IBrowserWnd** ppWindow);

    // ---- IBrowserWnd
    STDMETHOD(ChangeBrowserThrough)() override;
    STDMETHOD(get_Option)(BWOPT optindex, VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Option)(BWOPT optindex, VARIANT_BOOL newVal) override;
    STDMETHOD(get_WindowVisible)(VARIANT_BOOL* pVal) override;
    STDMETHOD(Create)() override;
    STDMETHOD(Destroy)() override;
    STDMETHOD(get_BrowserID)(GUID* pVal) override;
    STDMETHOD(put_BrowserID)(GUID newVal) override;
    STDMETHOD(get_Name)(BSTR* pVal) override;
    STDMETHOD(put_Name)(BSTR newVal) override;
    STDMETHOD(get_URL)(BSTR* pVal) override;
    STDMETHOD(put_URL)(BSTR newVal) override;
    STDMETHOD(get_Zoom)(short* pVal) override;
    STDMETHOD(put_Zoom)(short newVal) override;
    STDMETHOD(get_ScrollPos)(POINT* pVal) override;
    STDMETHOD(put_ScrollPos)(POINT newVal) override;
    STDMETHOD(GetScrollIntoTagTree)(BSTR* tagtree) override;
    STDMETHOD(GetPositionTagTree)(POINT ptWnd, BSTR* tagtree) override;
    STDMETHOD(SetScrollIntoTagTree)(BSTR tagtree, VARIANT_BOOL fApply) override;
    STDMETHOD(get_InitWindowRect)(RECT* pVal) override;
    STDMETHOD(put_InitWindowRect)(RECT newVal) override;
    STDMETHOD(get_ReloadElapseSec)(ULONG* pVal) override;
    STDMETHOD(put_ReloadElapseSec)(ULONG newVal) override;
    STDMETHOD(get_LayeredWindowAlpha)(BYTE* pVal) override;
    STDMETHOD(put_LayeredWindowAlpha)(BYTE newVal) override;
    STDMETHOD(SetLayeredWindowAlpha)(BYTE alpha, VARIANT_BOOL temp, VARIANT_BOOL CancelWhenOpaque, VARIANT_BOOL fade,
                                     BWFADE fadeflag) override;
    STDMETHOD(get_LayeredWindowAlphaActive)(BYTE* pVal) override;
    STDMETHOD(put_LayeredWindowAlphaActive)(BYTE newVal) override;
    STDMETHOD(get_NowLayeredWindowAlpha)(BYTE* pVal) override;
    STDMETHOD(get_LayeredWindowAlphaEnable)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_LayeredWindowAlphaEnable)(VARIANT_BOOL newVal) override;
    STDMETHOD(get_HistoryMaxNum)(ULONG* pVal) override;
    STDMETHOD(put_HistoryMaxNum)(ULONG newVal) override;
    STDMETHOD(get_InternalWidth)(ULONG* pVal) override;
    STDMETHOD(put_InternalWidth)(ULONG newVal) override;
    STDMETHOD(get_FadeInProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeInProcess)(BWFADE newVal) override;
    STDMETHOD(GetFadeInProcess)(VARIANT_BOOL SystemReplace, BWFADE* pFade) override;
    STDMETHOD(get_FadeOutProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeOutProcess)(BWFADE newVal) override;
    STDMETHOD(GetFadeOutProcess)(VARIANT_BOOL SystemReplace, BWFADE* pFade) override;
    STDMETHOD(get_Property)(BWPROPFLAG flag, VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Property)(BWPROPFLAG flag, VARIANT_BOOL newVal) override;
    STDMETHOD(getHistoryData)(IHistoryDataCollection** ppHistoryColl) override;
    STDMETHOD(createXMLElement)(IDispatch* dom, BSTR tag, VARIANT_BOOL full, IDispatch** ppElement) override;
    STDMETHOD(BrowserQueryControl)(GUID* riid, IUnknown** ppUnk) override;
    STDMETHOD(DeleteData)() override;
    STDMETHOD(DrawWebPage)(HDC hDC, RECT* prc, VARIANT_BOOL stretch, VARIANT_BOOL all) override;
    STDMETHOD(GetLastHistoryFilePath)(BSTR ext, BSTR* pFilePath) override;
    STDMETHOD(Initialize)(IPivlet* pPivlet) override;
    STDMETHOD(ShowPropertyDlg)() override;
    STDMETHOD(QueryPivlet)(IPivlet** ppOutPV) override;
    STDMETHOD(get_HTMLSource)(BSTR* pVal) override;
    STDMETHOD(put_HTMLSource)(BSTR newVal) override;
    STDMETHOD(get_RefreshReason)(BWREFRESH* pVal) override;

    // ---- IBrowserListItem: the window's element of a browser list file
    HRESULT STDMETHODCALLTYPE WriteXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement, BOOL fFull) override;
    HRESULT STDMETHODCALLTYPE ReadXmlElement(IXMLDOMElement* pElement) override;
    HRESULT STDMETHODCALLTYPE WriteChangedXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement,
                                                     LPCWSTR pszName, LPCWSTR pszURL, LPCWSTR pszHTML) override;
    HRESULT STDMETHODCALLTYPE CheckListWithTexts(LPCWSTR pszName, LPCWSTR pszURL, LPCWSTR pszHTML) override;
    // S_OK when the "browser" element gives a window that a list keeps (one with an address, or
    // with its own page text), S_FALSE when it gives none; a failure (no memory) when that cannot
    // be told.
    static HRESULT ElementHoldsWindow(IXMLDOMElement* pElement);
    // A "param" element with "name" and "value" appended to the parent (and handed out when asked);
    // nothing without a name or a value.
    static HRESULT WriteParamElement(IXMLDOMDocument* pDoc, IXMLDOMElement* pParent, IXMLDOMElement** ppElement,
                                     LPCWSTR pszName, LPCWSTR pszValue);
    // A "flag" element with "name" and "value" "on" or "off".
    static HRESULT WriteFlagElement(IXMLDOMDocument* pDoc, IXMLDOMElement* pParent, IXMLDOMElement** ppElement,
                                    LPCWSTR pszName, BOOL fOn);

    // ---- IOleWindow
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;

    // ---- events: raised on the window's thread, fired to the sinks on the object's home thread
    HRESULT Fire_Show() { return PostEvent(0x200, NULL); }
    HRESULT Fire_Close() { return PostEvent(0x201, NULL); }
    HRESULT Fire_DocumentComplete() { return PostEvent(0x202, NULL); }
    HRESULT Fire_PropertyChange() { return PostEvent(0x203, NULL); }
    HRESULT Fire_TitleChange(LPCWSTR pszTitle) { return PostEvent(0x204, pszTitle); }
    // Calls every sink of DBrowserWndEvents, on the home thread; S_OK or the last failure.
    HRESULT FireToSinks(DISPID dispid, BSTR bstrTitle);

    // ---- the window
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL&);
    // WM_SETTINGCHANGE: the browser's settings may bring another page colour.
    LRESULT ReadIESettings(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommandMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNavigateMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetReloadTimer(UINT, WPARAM, LPARAM, BOOL&);
    // The reload timer's period for a period in seconds, within what a timer can take.
    static UINT ReloadTimerPeriod(ULONG seconds);
    LRESULT OnMarshalControl(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetCharsetMenu(UINT, WPARAM, LPARAM, BOOL&);
    // The control's live character-set menu (NULL when it offers none); on the window's thread.
    HMENU GetCharsetMenu();
    LRESULT OnApplyAlpha(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChangeThrough(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPictureMode(UINT, WPARAM, LPARAM, BOOL&);
    void OnFinalMessage(HWND) override {}

    // The default command handling: refresh, close, everything else to the page's document.
    void OnCommand(UINT nCode, UINT nId, HWND hwndCtl, BOOL& bHandled);
    void CreateBrowserControl();
    void Layout(int cx, int cy);
    void ApplyTopMost();
    void ApplyLayeredAlpha(BYTE alpha, BOOL fCancelWhenOpaque);
    void FreezeDisplay();
    void UnfreezeDisplay();
    BOOL IsClipCapable() const { return m_clipCapable != 0; }
    BOOL CanGoForward() const { return m_canGoForward != 0; }
    BOOL CanGoBack() const { return m_canGoBack != 0; }
    LONG GetSecureLockIcon() const { return m_secure; }
    // The page's background colour as its document gives it; CLR_INVALID when it gives none.
    COLORREF ReadDocumentColour();
    // The control host window, or NULL.
    HWND GetControlHost() const { return m_host.m_hWnd; }

    // ---- the clip and the zoom (on the window's thread)
    LRESULT OnApplyZoom(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnFitControl(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnScrollPageMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnScrollTagTreeMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPositionTagTreeMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetZoomMessage(UINT, WPARAM, LPARAM, BOOL&);
    // Places the page origin at (x, y) of the window: the document scrolls what it can, the
    // control window moves by the rest. Relative: (x, y) moves the current origin.
    void ScrollPageTo(int x, int y, BOOL fRelative);
    // The origin after moving the current one by (dx, dy) window pixels.
    BOOL GetRelativeOrigin(int dx, int dy, POINT* pOrigin);
    // TRUE when the path's element was found and the clip moved to it.
    BOOL ScrollIntoTagTree(LPCWSTR pszTagTree);
    // The tag tree first, the scroll position when its element is gone.
    void RestoreClip();
    // The page's window has loaded.
    void OnWindowLoad();
    void SendApplyZoom(short zoom, int flag);
    BOOL CanZoomCurrentDocument();
    CComPtr<IHTMLDocument2> GetHTMLDocument();
    // Where the element under the point (window coordinates) begins, in window coordinates.
    POINT GetElementOriginAt(IHTMLDocument2* pDoc, POINT pt);
    // The tag tree of the element at the point of the document window; empty without one.
    CString PositionTagTree(POINT pt);
    // put_Zoom's work, where the document can be asked.
    void SetZoom(short zoom);
    // ReadXmlElement's work: the element's values applied, or the first failure to read one.
    HRESULT ApplyXmlElement(IXMLDOMElement* pElement);
    HRESULT BuildXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement, BOOL fFull, LPCWSTR pszName = NULL,
                            LPCWSTR pszURL = NULL, LPCWSTR pszHTML = NULL);
    // The address as it is given, an empty one too (a list element's, read before its page text).
    HRESULT SetURL(BSTR newVal);

    // ---- navigation and refresh (on the window's thread)
    LRESULT OnLoadHtmlMessage(UINT, WPARAM, LPARAM, BOOL&);
    // Shows the text as the control's document; S_FALSE before the window exists or for a text
    // that encodes to nothing.
    HRESULT LoadHTMLSource(LPCWSTR pszText);
    void Refresh(BWREFRESH reason);
    BOOL UIDeactivateControl();
    void OnLoadFinished();
    // Blanks (fRestore FALSE) or puts back (TRUE) the system's navigation sound; one saved sound
    // for the whole process. FALSE when its key cannot be opened.
    static BOOL SuppressNavigateSound(BOOL fRestore);

    // ---- pictures of the page (on the window's thread)
    LRESULT OnDrawPageNotify(const NMBWDRAWPAGE* pnm);
    // The clip as the window shows it, or the whole page, in a new memory DC; the caller selects
    // *pold back and deletes the bitmap and the DC. Nothing without a scroll element.
    void RenderVisiblePage(IHTMLDocument2* pDoc, HDC* phdc, HBITMAP* phbm, HGDIOBJ* pold);
    void RenderWholePage(IHTMLDocument2* pDoc, HDC* phdc, HBITMAP* phbm, HGDIOBJ* pold);
    // The whole page's size and the tile's (zoomed as the page shows), and where it is scrolled;
    // false when the page cannot be measured or passes the picture caps.
    bool MeasureWholePage(IHTMLDocument2* pDoc, IHTMLElement2* pScroll, POINT* pScrolled, SIZE* pPage, SIZE* pTile);
    // Draws the whole page tile by tile straight into the target, then scrolls the page back.
    bool RenderWholePageInto(IHTMLDocument2* pDoc, IHTMLElement2* pScroll, HDC hdcTarget, const POINT& scrolled,
                             const SIZE& page, const SIZE& tile);
    // The control is hidden while its page is drawn offscreen (unless the window shows a picture).
    bool HideHostForDrawing();
    void ShowHostAfterDrawing(bool fHidden);
    // The clip or the whole page as a JPEG (format 1) or PNG file.
    HRESULT SaveSnapshotImage(LPCWSTR pszPath, int format, BOOL fWhole);
    LRESULT OnSaveSnapshotMessage(UINT, WPARAM, LPARAM, BOOL&);
    // Asks for a file and saves the clip or the whole page there: JPEG for ".jpg", PNG otherwise.
    void SaveImageAs(BOOL fWhole);
    // The page (or the given address) in a new window of the system's web browser.
    void OpenInInternetExplorer(LPCWSTR pszURL);
    // BODY's filter gets or loses "Gray()" as the option says.
    void SetGrayscaleFilter();
    LRESULT OnGrayscaleMessage(UINT, WPARAM, LPARAM, BOOL&);

    // ---- input, the context menu and its commands (on the window's thread)
    typedef CClingWindowImpl<CBrowserWnd, 24> ClingBase;
    BOOL IsClingEnabled() override;
    BOOL IsSyncMoveKeyDown() override;
    // Hand dragging scrolls the clip; cut dragging makes a new clip of a rectangle of the page.
    BOOL IsScrollDragMode();
    BOOL IsTrimDragMode();
    void DrawCutRectangle(BOOL fErase);
    LRESULT OnWindowPosChanging(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyChange(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT ShowBrowserContextMenu(const NMSHOWCONTEXTMENU* pnm);
    // TRUE (with the command's effect done) for the commands of the context menu with their own handlers.
    BOOL OnMenuCommand(UINT nId);
    void MoveClipToPoint();
    void ClearClipAnchor();
    void GoHome();
    void ZoomIn();
    void ZoomOut();
    void ZoomToCommand(UINT nId);
    void OpacityToCommand(UINT nId);
    void ToggleHandMode();
    void ToggleCutMode();
    void ToggleTopMost();
    void ToggleThrough();
    void ToggleGrayscale();
    void ShowPropertyCommand();
    void SaveVisibleCommand();
    void SaveWholeCommand();
    // The page's windows: the document window and its ancestors (map 1), plug-in windows (map 2).
    BOOL HookDocumentWindow();
    void HookPluginWindows(IHTMLDocument2* pDoc);
    void ReleaseObjectWindows();
    void ReleaseDocumentWindows();
    LRESULT OnDocLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnObjectLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnObjectMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnObjectRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnObjectRButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocImeNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
    // A press in a drag mode on the page: the drag starts in the browser window.
    void StartDrag(BOOL fHand);
    // A press that may become a window move; the move taken over once the pointer went far enough.
    void TakeOverMove(HWND hwndPage);
    // Near which edges of the window's region the screen point lies (CLING_* bits); 0 without a region
    // or outside it, -1 outside a region.
    int RegionEdgesAt(POINT ptScreen);
    // ---- clip history (files of the History folder; snapshots on the window's thread)
    // DataDirectory\History\{BrowserID}; empty without a plugin or a data directory.
    CString HistoryFolderPath();
    // A picture and a page of what the window shows; the page's write failure is the result.
    HRESULT SaveHistorySnapshot();
    // Deletes the oldest pages, with their pictures, beyond HistoryMaxNum.
    void PruneHistory();
    // FALSE when a folder that was there could not be removed.
    BOOL DeleteHistoryFolder();
    static BOOL HistoryFileNameToDate(LPCWSTR pszName, DATE* pDate);
    LRESULT OnSnapshotCommand(WORD, WORD, HWND, BOOL&);
    void OnSnapshot();

    // ---- the blend frame and the title bar (on the window's thread)
    // The frame shown or hidden as BWOPT_BLEND says, the client area kept in place.
    void ApplyBlendFrame();
    // The title bar's buttons follow the window's state; nothing without a title bar.
    void UpdateTitleBar();
    // Creates the title bar when it is missing and shows it directly above the window.
    void ShowTitleBar(BOOL fThrough);
    void DestroyTitleBar();
    HWND GetTitleBarWindow() const { return m_title.m_hWnd; }
    HWND GetBlendFrameWindow() const { return m_blend.m_hWnd; }
    LRESULT OnWindowPosFollow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnBlendFrameMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUpdateTitleMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRecreateControlMessage(UINT, WPARAM, LPARAM, BOOL&);
    // Asks the window's thread to refresh the title bar (and its small mode after a change of the
    // click-through state); from any thread.
    void PostUpdateTitleBar(BOOL fSyncSmallMode = FALSE);

    // ---- for the other parts of the plugin
    IBrowserWnd* GetBrowserObject() override { return this; }
    // The option's byte, or -1 (last error ERROR_INVALID_INDEX) past the last option.
    int GetOption(int index);
    // TRUE/FALSE as get_Property, or -1 (last error ERROR_INVALID_INDEX) past the last flag.
    int GetPropertyFlag(int index);
    // Switches an option with what the change does; FALSE (ERROR_INVALID_INDEX) past the last one.
    BOOL SetOption(int index, BOOL fOn);
    // Opacity below 255 while the plugin's or this window's transparent mode is on.
    BOOL IsThroughActive();
    // The plugin object given to Initialize, without a reference.
    IPivlet* GetPivlet() { return m_spPivlet; }

    enum { kOptionCount = 12, kPropertyFlagCount = 9 };
    enum { kMarkerId = 8193, kPadlockId = 8194 };
    // The most characters of a page's title a window takes as its name: a page may title itself
    // with any length, and every name goes into the list file.
    enum { kMaxNameFromTitle = 256 };

    // ---- IBrowserWndStart
    HRESULT STDMETHODCALLTYPE CreateInForeground() override;

    // The ended thread's reference and module lock, given back on the object's home thread.
    void DropThreadReference();

protected:
    static DWORD WINAPI UIThreadProc(void* pv);
    HRESULT RunUIThread();
    // Ends the running thread, whatever it is doing, and waits for it; false when none ran.
    bool StopUIThread();
    void TakeEndedThreadReferences();
    void MousePoll(POINT pt);
    void FadeStep();
    bool IsOver(POINT pt);
    HRESULT PostEvent(DISPID dispid, LPCWSTR pszTitle);
    bool OnWindowThread() const { return ::GetCurrentThreadId() == m_dwThreadId; }
    void DestroyRelayWindow();
    void ReleaseControl();

    // The plugin's settings as this window reads them (defaults without a plugin).
    std::shared_ptr<CPivletShared> Shared();
    BWFADE ResolvedFade(bool fIn);
    HWND WindowHandle() { return m_hWnd; }

    // A property read under the lock that guards what both threads touch.
    template <class T>
    HRESULT ReadLocked(const T& field, T* pVal)
    {
        if (pVal == NULL)
            return E_POINTER;
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        *pVal = field;
        return S_OK;
    }
    template <class T>
    HRESULT WriteLocked(T& field, const T& newVal)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        field = newVal;
        return S_OK;
    }
    // A fade speed as stored; 3 instead where the caller asks the plugin's speed to replace BWFADE_SYSTEM.
    HRESULT ReadFade(const BWFADE& field, VARIANT_BOOL SystemReplace, BWFADE* pFade);

    CComAutoCriticalSection m_cs;           // what both threads touch
    CComPtr<IPivlet> m_spPivlet;
    std::shared_ptr<CPivletShared> m_spShared;
    DWORD m_dwGitCookie;                    // the plugin object for other threads
    DWORD m_dwHomeThreadId;
    LONG m_mouseOver;
    VARIANT_BOOL m_layeredWindowAlphaEnable;
    BWREFRESH m_refreshReason;
    HANDLE m_hThread;
    DWORD m_dwThreadId;
    // Set when the window of the running thread is destroyed: the thread is ending by itself.
    volatile LONG m_windowGone = 0;
    // Set when the running thread is asked to end: it makes no window, or destroys the one it made.
    volatile LONG m_stopRequested = 0;
    // Set when the window the running thread makes comes to the foreground.
    volatile LONG m_bringForward = 0;
    // The module reference the running thread leaves the module with.
    HMODULE m_hThreadModule = NULL;
    // Where the running thread's window is listed as running.
    std::shared_ptr<CPivletShared> m_spRunningIn;
    GUID m_browserId;
    CString m_strName;
    CString m_strURL;
    CString m_strHTMLSource;
    CString m_strScrollIntoTagTree;
    short m_zoom;
    POINT m_scrollPos;
    RECT m_initWindowRect;
    ULONG m_reloadElapseSec;
    BYTE m_layeredWindowAlpha;
    BYTE m_layeredWindowAlphaActive;
    ULONG m_historyMaxNum;
    BYTE m_options[kOptionCount];
    BYTE m_propertyFlags[kPropertyFlagCount];
    ULONG m_internalWidth;
    BWFADE m_fadeInProcess;
    BWFADE m_fadeOutProcess;
    BYTE m_nowLayeredWindowAlpha;
    BYTE m_targetAlpha;
    BWFADE m_currentFade;

    // On the window's thread only.
    CBrowserUIHandler* m_pUIHandler;
    CBrowserDispatch m_ambient;
    CAxWindow m_host;
    CWindow m_progress;
    CWindow m_marker;                       // where the context menu was asked for
    CWindow m_padlock;                      // while the page is secure
    CComPtr<IWebBrowser2> m_spBrowser;
    BYTE m_canGoForward;
    BYTE m_canGoBack;
    BYTE m_clipCapable;
    LONG m_secure;
    COLORREF m_pageColour;
    CHTMLDocumentEvents m_documentEvents;
    CHTMLWindowEvents m_windowEvents;
    CPopupBlocker m_popupBlocker;
    HDC m_hdcFrozen;
    HBITMAP m_hbmFrozenOld;
    // On the window's thread: the window has painted since it was made.
    BOOL m_painted = FALSE;
    // On the home thread: where events are fired.
    HWND m_hwndRelay;
    // On the window's thread: FALSE for a page that is one full-window plug-in.
    BOOL m_canZoom = TRUE;
    BOOL m_loadSeen = FALSE;   // a progress report came while the control was not complete
    // The control was made on a blank page for the window's own page text, which it shows once
    // that page has loaded.
    BOOL m_sourceAwaitsBlankPage = FALSE;
    // Dragging, on the window's thread.
    BYTE m_pressed = 0;
    BYTE m_borderSizing = 0;
    POINT m_ptPress = { 0, 0 };        // screen
    POINT m_ptDragStart = { 0, 0 };    // the page origin when a hand drag began
    POINT m_ptCut = { 0, 0 };          // screen
    HCURSOR m_hcurOpenHand = NULL;
    HCURSOR m_hcurClosedHand = NULL;
    HWND m_hwndHooked = NULL;          // the hooked window of the message being handled
    CContainedWindow* m_pDocWindow = NULL;
    std::vector<CContainedWindow*> m_docAncestors;
    std::vector<CContainedWindow*> m_pluginWindows;
    // Decorations, on the window's thread.
    CBlendWnd m_blend;
    CBrowserTitleWnd m_title;
};
