#pragma once
// The fake web-browser control: hosted like the system's (site, in-place windows "Shell Embedding"
// > "Shell DocObject View" > "Internet Explorer_Server", host UI handler and ambient flags), it
// loads fixture pages and about: addresses into fake documents and reports each navigation
// through DWebBrowserEvents2 as the system's control does: BeforeNavigate2 inside the call, the
// rest from messages posted to its own window, so that any message loop drives a load. A paused
// control leaves the events queued until the test steps them one at a time.
#include <atlbase.h>
#include <atlcom.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakeStubs.h"

namespace testkit {

class CFakeHtmlDocument;
struct HtmlNode;

// The keys held down with a user action.
struct FakeModifiers
{
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

class ATL_NO_VTABLE CFakeWebBrowser
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IWebBrowser2Stubs<CFakeWebBrowser, IDispatchImpl<IWebBrowser2, &IID_IWebBrowser2, &LIBID_SHDocVw, 1, 0>>,
      public IOleObjectStubs<CFakeWebBrowser>,
      public IOleInPlaceObjectStubs<CFakeWebBrowser>,
      public IOleInPlaceActiveObjectStubs<CFakeWebBrowser>,
      public IOleControlStubs<CFakeWebBrowser>,
      public IPersistStreamInitStubs<CFakeWebBrowser>,
      public IViewObject2Stubs<CFakeWebBrowser>,
      public IConnectionPointContainerImpl<CFakeWebBrowser>,
      public IConnectionPointImpl<CFakeWebBrowser, &DIID_DWebBrowserEvents2>,
      public IConnectionPointImpl<CFakeWebBrowser, &DIID_DWebBrowserEvents>,
      public IServiceProvider,
      public IOleCommandTarget
{
public:
    typedef IConnectionPointImpl<CFakeWebBrowser, &DIID_DWebBrowserEvents2> Events2;

    BEGIN_COM_MAP(CFakeWebBrowser)
        COM_INTERFACE_ENTRY(IWebBrowser2)
        COM_INTERFACE_ENTRY_IID(IID_IWebBrowserApp, IWebBrowser2)
        COM_INTERFACE_ENTRY_IID(IID_IWebBrowser, IWebBrowser2)
        COM_INTERFACE_ENTRY2(IDispatch, IWebBrowser2)
        COM_INTERFACE_ENTRY(IOleObject)
        COM_INTERFACE_ENTRY(IOleInPlaceObject)
        COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
        COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)
        COM_INTERFACE_ENTRY(IOleControl)
        COM_INTERFACE_ENTRY(IPersistStreamInit)
        COM_INTERFACE_ENTRY_IID(IID_IPersist, IPersistStreamInit)
        COM_INTERFACE_ENTRY(IViewObject2)
        COM_INTERFACE_ENTRY_IID(IID_IViewObject, IViewObject2)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IServiceProvider)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CFakeWebBrowser)
        CONNECTION_POINT_ENTRY(DIID_DWebBrowserEvents2)
        CONNECTION_POINT_ENTRY(DIID_DWebBrowserEvents)
    END_CONNECTION_POINT_MAP()

    // A control of its own, outside any host.
    static CComPtr<IWebBrowser2> Create(CFakeWebBrowser** ppObject = nullptr);
    // The fake behind a browser pointer, or NULL for any other object.
    static CFakeWebBrowser* Of(IUnknown* pUnk);

    void FinalRelease();

    // Every interface member is the control's, and a control answers only on the thread that made
    // it: a member called from another thread (not through a marshalled pointer) fails the test.
    void Log(const std::wstring& entry);
    DWORD OwnerThread() const { return m_ownerThread; }
    bool Frozen() const { return m_frozen > 0; }

    // ---- what tests drive and read
    // Paused, the queued events wait for Step; unpausing lets the message loop run them again.
    void SetPaused(bool paused);
    bool Step();                     // runs the next queued event; false when none was queued
    size_t Pending() const { return m_steps.size(); }
    // Lets the control go on until it stops by itself, without a fixed wait (MessagePump.h): held by a
    // pause or a start delay it stops at once; going on, it runs its events to their end. False when
    // it never came to rest within the (stretched) time-out.
    bool RunUntilStill(DWORD timeoutMs = 10000);
    HWND ShellEmbedding() const { return m_hwndShell; }
    HWND ServerWindow() const { return m_hwndServer; }
    const std::vector<UINT>& ServerMessages() const { return m_serverMessages; }
    DWORD HostInfoFlags() const { return m_hostInfoFlags; }
    LONG DownloadFlags() const { return m_downloadFlags; }
    bool HasDownloadFlags() const { return m_hasDownloadFlags; }
    // A script error on the current page, as the system's control reports it (FakeScriptError.cpp):
    // the window's event carries errorLine ... errorUrl, the host's command target is asked
    // (CGID_DocHostCommandHandler, command 40, the document as input) and, unless it answers S_OK,
    // the error dialog counts as shown ("dialog:ScriptError" in the log). Returns whether the
    // page's scripts go on (the answer's VT_BOOL; true when the dialog was shown).
    bool RaiseScriptError(LONG line, LONG character, LONG code, const std::wstring& message, const std::wstring& url);
    // ---- a control's start, for code that waits for a new control
    // Controls made from now on hold their first page (the one their host sends them to as it
    // creates them) for this many milliseconds before its load begins, so that they become ready
    // only then; INFINITE holds it for good (a later navigation loads as usual). 0, the default,
    // starts at once. A test that sets it sets it back.
    static void SetStartDelay(DWORD ms);
    // Test code to run inside a wait for a control: the first time a control that is not ready is
    // asked its ReadyState, the hook is posted to the control's window and runs (once, and is then
    // forgotten) when the waiting code serves the thread's messages. An empty function removes it.
    static void RunInWait(std::function<void(CFakeWebBrowser*)> hook);

    // The page's security changes, as the system's control reports it: SetSecureLockIcon with the
    // state, fired from the control's own thread (posted to it; any thread may ask).
    void RaiseSecureLockIcon(LONG state);
    // ---- a load's end that comes late, for code that must not count on it having come
    // Controls made from now on keep the last progress report of each load (ProgressChange 0 0,
    // the one that ends it) back until ReleaseLoadEnd lets it go. A test that sets it sets it back.
    static void HoldLoadEnds(bool hold);
    // The held report follows the events still queued, from the control's own thread (posted to it;
    // any thread may ask); nothing when none is held.
    void ReleaseLoadEnd();

    // ---- what the page runs by
    // As it loads each document (the page's own, a frame's, a reload's), the control asks its host
    // for the ambient download flags, as the system's control does, and the document runs by what
    // they were then (scripts, ActiveX controls, Java), whatever the host says later. One entry per
    // document loaded, oldest first; the question is not logged.
    struct LoadedDocument
    {
        std::wstring url;
        bool hasFlags = false;  // the host gave flags
        LONG flags = 0;
    };
    std::vector<LoadedDocument> LoadedDocuments() const { return m_loadedDocuments; }
    // ---- the page's window, for code that must find the current one
    // Controls made from now on make a new "Internet Explorer_Server" window for each page they
    // load and destroy the one the page before had, as the system's control does; by default a
    // control keeps the window it made when it was placed. A test that sets it sets it back.
    static void NewWindowForEachPage(bool each);
    // With a new window for each page: controls made from now on keep the window of the page
    // before, hidden and behind the new one, until the new page's DocumentComplete has been told,
    // so that code finding the current window at that event still sees the old one there. A test
    // that sets it sets it back.
    static void OldPageWindowLeavesLate(bool late);
    // ---- the end of a load a new navigation halts
    // Controls made from now on tell the end of a download a new navigation halts (its
    // DownloadBegin was told, its DownloadComplete not yet), as the system's control does: after
    // the new navigation's BeforeNavigate2, before its own DownloadBegin, with the control busy.
    // By default a halted load's end is never told. A test that sets it sets it back.
    static void TellHaltedLoadEnds(bool tell);
    // ---- a control still busy after it handed a download off
    // Controls made from now on stay busy after they hand a download off (FileDownload and the
    // DownloadComplete told), as the system's control may, until ComeToRest; nothing tells the rest.
    // A test that sets it sets it back.
    static void StayBusyAfterHandOff(bool stay);
    // The control rests (not busy, ready) without an event, when it has no event left to tell.
    void ComeToRest();

    // ---- IWebBrowser2
    STDMETHOD(Navigate)(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                        VARIANT* Headers) override;
    STDMETHOD(Navigate2)(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                         VARIANT* Headers) override;
    STDMETHOD(GoBack)() override;
    STDMETHOD(GoForward)() override;
    STDMETHOD(GoHome)() override;
    STDMETHOD(Stop)() override;
    STDMETHOD(Refresh)() override;
    STDMETHOD(Refresh2)(VARIANT* Level) override;
    STDMETHOD(Quit)() override;
    STDMETHOD(get_Application)(IDispatch** ppDisp) override;
    STDMETHOD(get_Document)(IDispatch** ppDisp) override;
    STDMETHOD(get_LocationURL)(BSTR* LocationURL) override;
    STDMETHOD(get_LocationName)(BSTR* LocationName) override;
    STDMETHOD(get_ReadyState)(READYSTATE* plReadyState) override;
    // Once in place, the control's size is its window's, as the system's control reports it.
    STDMETHOD(get_Width)(LONG* pl) override;
    STDMETHOD(get_Height)(LONG* pl) override;
    STDMETHOD(get_Busy)(VARIANT_BOOL* pBool) override;
    STDMETHOD(get_StatusText)(BSTR* StatusText) override;
    STDMETHOD(put_StatusText)(BSTR StatusText) override;
    // Printing and its preview (FakeBrowserPrint.cpp): enabled with a page, and then only logged
    // ("print" with the command); other commands are not supported. Every call is logged as
    // "IWebBrowser2.ExecWB <command> <option>", with " in" when it has an input.
    STDMETHOD(QueryStatusWB)(OLECMDID cmdID, OLECMDF* pcmdf) override;
    STDMETHOD(ExecWB)(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) override;

    // ---- IOleObject
    STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) override;
    STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) override;
    STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) override;
    STDMETHOD(Close)(DWORD dwSaveOption) override;
    STDMETHOD(DoVerb)(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                      LPCRECT lprcPosRect) override;
    STDMETHOD(GetUserClassID)(CLSID* pClsid) override;
    STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) override;

    // ---- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(InPlaceDeactivate)() override;
    STDMETHOD(UIDeactivate)() override;
    STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) override;
    STDMETHOD(OnDocWindowActivate)(BOOL fActivate) override;

    // ---- IOleControl
    STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) override;
    STDMETHOD(FreezeEvents)(BOOL bFreeze) override;

    // ---- IPersistStreamInit
    STDMETHOD(GetClassID)(CLSID* pClassID) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(LPSTREAM pStm) override;
    STDMETHOD(InitNew)() override;

    // ---- IViewObject2
    STDMETHOD(Draw)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                    HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds,
                    WINBOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR dwContinue), ULONG_PTR dwContinue) override;
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) override;
    STDMETHOD(GetExtent)(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) override;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- travel log and page history (FakeTravelLog.cpp)
    // The control whose fakes log into the log (its documents, windows and elements), or NULL.
    static CFakeWebBrowser* OfLog(const std::shared_ptr<CFakeCallLog>& log);
    // SID_STravelLogCursor gives the travel log (ITravelLogStg); any other service is unknown.
    STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppv) override;
    // Goes that many pages back (negative) or forward as a trip through the history; 0 reloads;
    // past either end nothing happens.
    HRESULT TravelBy(int offset);

    // ---- command target (FakeCharsetMenu.cpp)
    // From now on CGID_ShellDocView command 27 answers a new pop-up menu with these items (id,
    // text), the handle in the output's byref (VT_INT_PTR), for the caller to keep or destroy.
    // Until a test offers one, that group is unknown, as every group but none is.
    void OfferCharsetMenu(const std::vector<std::pair<UINT, std::wstring>>& items);
    STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                    VARIANT* pvaOut) override;

    // ---- user and script actions (FakeUserActions.cpp). No script runs: the kit acts as the
    // page's user, or as its script would, and the page's sinks, handlers and host hear it.
    using Modifiers = FakeModifiers;
    // A left click on an element of the current page or of one of its frames: onmousedown,
    // onmouseup and onclick, each through the element's handlers up to the document's sinks
    // (HTMLDocumentEvents, HTMLDocumentEvents2) with window.event set. Unless a handler or sink
    // answers false or sets returnValue false, a link (A or AREA with href) is followed: the host's
    // TranslateUrl, then a navigation with navHyperlink (0x40) and the link's target. Returns
    // whether a link was followed.
    bool Click(IHTMLElement* element, Modifiers keys = Modifiers());
    // A double click on an element: onmousedown, onmouseup and onclick as a click (a link is
    // followed unless cancelled), then onmouseup and ondblclick, each with window.event. Returns
    // whether the page let the double click's default go on (no handler or sink answered false).
    bool DoubleClick(IHTMLElement* element, Modifiers keys = Modifiers());
    // A key on an element: the host sees it first (TranslateAccelerator); what the host does not
    // take gives onkeydown, onkeypress and onkeyup, and Enter on a link follows it. Returns whether
    // the page got the key.
    bool PressKey(IHTMLElement* element, LONG keyCode, Modifiers keys = Modifiers());
    // A right click at a screen point: onmousedown, onmouseup (button 2), oncontextmenu; unless
    // cancelled, the host's ShowContextMenu with the element's menu id (anchor 5, image 1, control
    // 2, table 3, else 0), the point and the element; when the host does not answer S_OK the page's
    // own menu counts as shown ("dialog:ContextMenu <id>"). The host's answer, S_FALSE when cancelled.
    HRESULT RightClick(IHTMLElement* element, POINT screen);
    // window.open: a name that a frame of the page or a browser opened by name has is navigated
    // there silently; otherwise NewWindow2, then unless cancelled NewWindow3 with the flags, and a
    // browser handed back is navigated (and known by the name from then on).
    HRESULT OpenWindow(const std::wstring& url, const std::wstring& name, DWORD flags = 0x6);
    // window.close: WindowClosing; unless cancelled, the page unloads and the control leaves its
    // window ("Shell Embedding" is destroyed, the host's site is told). Returns whether it closed.
    bool CloseWindow();
    // window.external: the host's (IDocHostUIHandler::GetExternal), logged "host.GetExternal".
    HRESULT AskExternal(IDispatch** ppExternal);
    std::wstring m_windowName;  // the name a page opened this browser by

    // ---- frames (FakeFrames.cpp). As the page arrives, each FRAME and IFRAME loads its src (a
    // fixture, a file, about:, or HTTP from a worker) into a document of its own, with the frame's
    // own BeforeNavigate2, NavigateComplete2 and DocumentComplete naming the frame's browser
    // object, and its window's onload. A frame's page may hold frames in turn: they load between
    // their frame's NavigateComplete2 and its DocumentComplete. Frames are numbered as they are
    // met: the page's own in document order, then those of each frame's page as it arrives. A
    // frame's HTTP answer of 400 or more (or none) gives NavigateError naming the frame's object
    // and name, then, unless cancelled, an error page in the frame. While a frame's page is on its
    // way the later events wait (Step answers false). A navigation whose target names a frame loads
    // that frame alone (with its post data and headers), as does a link followed inside a frame.
    CComPtr<IWebBrowser2> FrameBrowser(size_t index) const;
    HRESULT NavigateFrame(size_t index, const std::wstring& url, LONG flags);
    // The page text at an address, as the control reads it (fixture, file, HTTP, else empty).
    static std::wstring PageSource(const std::wstring& url);

private:
    friend class CFakeTravelLog;

    struct Request
    {
        std::wstring url;
        LONG flags = 0;
        std::wstring target;
        std::vector<BYTE> postData;
        std::wstring headers;
        int historyIndex = -1;  // where a trip through the history lands
    };
    enum Kind { NewLoad, History, Reload };
    struct FetchJob;

    HRESULT Go(const Request& request, Kind kind);
    void Queue(std::function<void()> step);
    void PostNextStep();
    void ClearSteps();
    void Load(const Request& request, Kind kind);
    void Arrive(const Request& request, Kind kind, const std::wstring& html);
    void StartFetch(const Request& request, Kind kind);
    void Fetched(WPARAM loadId, LPARAM result);
    void EndWithoutPage();
    void Fire(DISPID dispid, LPCWSTR name, std::vector<VARIANTARG> args);
    VARIANT_BOOL FireBeforeNavigate2(const Request& request, IDispatch* pDisp = nullptr);
    bool OpensNewWindow(const Request& request) const;
    HRESULT OpenNewWindow(const Request& request);
    void Activate(IOleClientSite* pSite, bool uiActivate);
    void AskHost();
    void ReadDownloadFlags();
    bool AskDownloadFlags(LONG* flags);
    void NoteLoadedDocument(const std::wstring& url);
    void ReplaceServerWindow();
    void DestroyLeavingWindow();
    void DestroyWindows();

    CComPtr<IOleClientSite> m_spSite;
    CComPtr<IOleInPlaceSite> m_spInPlaceSite;
    CComPtr<IOleInPlaceFrame> m_spFrame;
    CComPtr<IAdviseSink> m_spViewSink;
    HWND m_hwndShell = NULL;
    HWND m_hwndView = NULL;
    HWND m_hwndServer = NULL;
    HWND m_hwndEvents = NULL;
    bool m_uiActive = false;
    SIZEL m_extent = {0, 0};
    std::vector<UINT> m_serverMessages;
    DWORD m_hostInfoFlags = 0;
    LONG m_downloadFlags = 0;
    bool m_hasDownloadFlags = false;
    std::vector<LoadedDocument> m_loadedDocuments;
    bool m_windowForEachPage = false;  // made while NewWindowForEachPage was set
    bool m_oldWindowLeavesLate = false;  // made while OldPageWindowLeavesLate was set
    HWND m_hwndLeaving = NULL;           // the page before's window, until the page is complete
    bool m_tellHaltedEnds = false;       // made while TellHaltedLoadEnds was set
    bool m_busyAfterHandOff = false;     // made while StayBusyAfterHandOff was set
    bool m_downloadOpen = false;         // a DownloadBegin was told and its DownloadComplete not yet

    std::wstring m_url;
    CComPtr<IDispatch> m_spDocument;
    READYSTATE m_readyState = READYSTATE_UNINITIALIZED;
    bool m_busy = false;
    std::wstring m_statusText;
    std::vector<std::wstring> m_history;
    int m_historyPos = -1;
    // Beside m_history: which page each place holds (its travel-log entry) and its title.
    std::vector<int> m_historyIds;
    std::vector<std::wstring> m_historyTitles;
    void NoteTravelEntry(Kind kind);
    // The host's UI handler updates its tools once a page has loaded (FakeHostCalls.cpp).
    void TellHostLoaded();
    void SyncTravelEntries();
    bool m_charsetOffered = false;
    std::vector<std::pair<UINT, std::wstring>> m_charsetItems;

    std::deque<std::function<void()>> m_steps;
    DWORD m_ownerThread = 0;
    int m_frozen = 0;  // FreezeEvents(TRUE) calls not yet undone: the queued events wait
    bool m_startHeld = false;   // the first page waits for the start delay
    bool m_startAsked = false;  // the first navigation was asked for
    bool m_paused = false;
    bool m_stepPosted = false;
    bool m_holdLoadEnd = false;              // made while HoldLoadEnds was set
    std::function<void()> m_heldLoadEnd;     // the last report of a load, until ReleaseLoadEnd
    UINT_PTR m_loadId = 0;  // the load a fetch answers; a newer load leaves older answers unheard

    // ---- user actions and page events (FakeUserActions.cpp)
    CFakeHtmlDocument* DocumentOf(IHTMLElement* element, HtmlNode** node);
    bool FirePageEvent(CFakeHtmlDocument* doc, HtmlNode* node, DISPID dispid, const std::wstring& name,
                       std::map<std::wstring, CComVariant> values);
    bool FollowLink(CFakeHtmlDocument* doc, HtmlNode* link);
    void UnloadPage(CFakeHtmlDocument* doc);
    void LoadedPage(CFakeHtmlDocument* doc);
    void FireWindowEvent(CFakeHtmlDocument* doc, DISPID dispid, const std::wstring& name);
    bool PressAndRelease(CFakeHtmlDocument* doc, HtmlNode* node, Modifiers keys);
    static CFakeWebBrowser* BrowserNamed(const std::wstring& name);
    bool RouteByTarget(const Request& request, HRESULT* hr, DWORD newWindowFlags = 0x2);
    HRESULT OpenNewWindowAs(const Request& request, DWORD flags, const std::wstring& name);
    friend class CFakeFrameBrowser;
    struct FrameFetchJob;
    std::vector<CComPtr<IWebBrowser2>> m_frameBrowsers;
    bool m_holdSteps = false;  // a frame's page is on its way: the steps after it wait
    void ForgetFrames();
    void StartFrames(Kind kind);
    void StartFramesOf(CFakeHtmlDocument* page, int parentFrame, bool events);
    CFakeHtmlDocument* FrameParent(size_t index) const;
    void ForgetFramesInside(size_t index);
    HRESULT NavigateFrameWith(size_t index, Request request);
    HRESULT NavigateFrameFrom(size_t index, VARIANT* URL, VARIANT* Flags, VARIANT* PostData, VARIANT* Headers);
    void FetchFrame(size_t index, const Request& request, bool events);
    void StartFrameFetch(size_t index, const Request& request, bool events);
    void FrameFetched(WPARAM loadId, LPARAM answer);
    void FrameArrive(size_t index, const std::wstring& url, const std::wstring& html, bool events);
    void FrameLoaded(size_t index, bool events);
    int FrameNamed(const std::wstring& name) const;
    int FrameIndexOf(CFakeHtmlDocument* doc) const;
};

} // namespace testkit
