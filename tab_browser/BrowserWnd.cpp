/*
 * Runs one browser tab: a window that hosts the WebBrowser control, listens to its events and
 * reports to an owner window. OnCreate builds the host, waits for the control's blank page,
 * connects the events and starts the first navigation; OnDestroy takes this apart in an order that
 * keeps late messages from reaching a half-closed tab. Control events update stored values, which
 * others can read later, and go on to the owner as sent WM_NOTIFY or posted WM_COMMAND messages.
 * Since the control replaces its page window as it navigates, the hook for keys and the middle
 * button is moved along after page events.
 */
#include "BrowserWnd.h"

#include <commctrl.h>
#include <shlwapi.h>

#include "BrowserHostWindow.h"
#include "DocumentGeometry.h"
#include "MessageWait.h"
#include "PivletTypeLib.h"

// ATL unpacks an event's arguments by these records, so count, order and by-reference marks must
// match the handler's signature.
_ATL_FUNC_INFO CBrowserWnd::kBeforeNavigate2Info = {
    CC_STDCALL, VT_EMPTY, 7,
    { VT_DISPATCH, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF,
      VT_VARIANT | VT_BYREF, VT_BOOL | VT_BYREF } };
_ATL_FUNC_INFO CBrowserWnd::kCommandStateChangeInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_BOOL } };
_ATL_FUNC_INFO CBrowserWnd::kDispUrlInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CBrowserWnd::kNewWindow2Info = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH | VT_BYREF, VT_BOOL | VT_BYREF } };
_ATL_FUNC_INFO CBrowserWnd::kNewWindow3Info = {
    CC_STDCALL, VT_EMPTY, 5, { VT_DISPATCH | VT_BYREF, VT_BOOL | VT_BYREF, VT_UI4, VT_BSTR, VT_BSTR } };
_ATL_FUNC_INFO CBrowserWnd::kTwoLongsInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_I4 } };
_ATL_FUNC_INFO CBrowserWnd::kOneLongInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_I4 } };
_ATL_FUNC_INFO CBrowserWnd::kOneBstrInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_BSTR } };
_ATL_FUNC_INFO CBrowserWnd::kNoArgumentsInfo = { CC_STDCALL, VT_EMPTY, 0, {} };
_ATL_FUNC_INFO CBrowserWnd::kWindowClosingInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_BOOL, VT_BOOL | VT_BYREF } };

namespace {

// Naming this property in OnAmbientPropertyChange makes the control ask for its download flags
// again.
const DISPID kDispidAmbientDownloadControl = -5512;

// The first child of the window with exactly that class, else the window itself.
HWND ChildOfClassOrSelf(HWND hWnd, LPCWSTR pszClass)
{
    HWND hChild = ::FindWindowExW(hWnd, NULL, pszClass, NULL);
    return hChild != NULL ? hChild : hWnd;
}

} // namespace

CBrowserWnd::CBrowserWnd(const GUID* pId)
    : m_id(pId != NULL ? *pId : GUID_NULL)
    , m_hWndNotify(NULL)
    , m_hWndStatusBar(NULL)
    , m_page(this, 2)
    , m_hostHook(this, 1)
    , m_pGestureHandler(NULL)
    , m_lockIcon(0)
    , m_progress(0)
    , m_progressMax(0)
    , m_advised(false)
    , m_currentAnchor(0)
    , m_pictures(std::make_shared<CTabPictures>())
{
    // A tab made without an id, or with the null one, gets a fresh id, because the id names the
    // tab's folder.
    if (IsEqualGUID(m_id, GUID_NULL))
        ::CoCreateGuid(&m_id);
}

CBrowserWnd::~CBrowserWnd()
{
    // A tab deleted with its window still there takes the window along: else the window, the
    // control's host and the control's queued events would reach the deleted object.
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        DestroyWindow();
    // OnDestroy clears m_advised when it cuts the connection, so this does not cut it a second
    // time.
    if (m_spBrowser && m_advised)
        DispEventUnadvise(m_spBrowser, &DIID_DWebBrowserEvents2);
    m_spBrowser.Release();
    // Nobody is told: the tab is gone with its entries.
    DeleteAnchorList(m_anchors);
}

// ---- creation and destruction

LRESULT CBrowserWnd::OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    ::InitCommonControls();
    m_hWndMade = m_hWnd;
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // The creation parameter is the first address to load; NULL means the home page.
    LPCWSTR pszUrl = pcs != NULL ? static_cast<LPCWSTR>(pcs->lpCreateParams) : NULL;

    RECT rc = { 0, 0, pcs != NULL ? pcs->cx : 0, pcs != NULL ? pcs->cy : 0 };
    m_host.Create(m_hWnd, rc, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0U);
    if (m_host.m_hWnd == NULL)
        return -1;
    m_hostHook.SubclassWindow(m_host.m_hWnd);

    // The ambient object is set before the control is made, so that the control finds the tab's
    // download flags from its first page on.
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    if (SUCCEEDED(m_host.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) && spAmbient)
        spAmbient->SetAmbientDispatch(&m_ambient);
    m_host.SetExternalUIHandler(&m_uiHandler);

    m_host.CreateControl(L"about:blank");
    m_host.QueryControl(IID_IWebBrowser2, (void**)&m_spBrowser);
    // Returning -1 from WM_CREATE makes Windows destroy the window, and the creating call gets
    // NULL.
    if (!m_spBrowser)
        return -1;

    // The control needs the thread's messages to get ready; other windows of the thread run
    // meanwhile, and may close this tab: the wait ends at once then. A control that has started
    // its blank page and has nothing under way once every message is served never gets ready (a
    // system control without a page engine stays so): the next tab does not wait out the time.
    const HWND hWndSelf = m_hWnd;
    WaitServingMessages(
        [&] {
            // Closing the tab during the wait runs OnDestroy, which releases m_spBrowser; both are
            // tested before the control is called.
            if (!::IsWindow(hWndSelf) || !m_spBrowser)
                return true;
            READYSTATE state = READYSTATE_UNINITIALIZED;
            m_spBrowser->get_ReadyState(&state);
            return state == READYSTATE_COMPLETE;
        },
        (DWORD)ControlWaitMilliseconds, [&] { return !::IsWindow(hWndSelf) || IsControlAtRest(m_spBrowser); });
    // A wait that merely ran out is no failure: creation goes on unless the control or the window
    // is gone.
    if (!m_spBrowser || !::IsWindow(hWndSelf))
        return -1;
    // Must come before the first navigation, while the control's address is still that of its
    // blank page.
    RememberStartEntry();

    SubclassPageWindow();
    // Connected after the wait, so that events of the blank page during it do not reach the tab's
    // handlers.
    if (SUCCEEDED(DispEventAdvise(m_spBrowser, &DIID_DWebBrowserEvents2)))
        m_advised = true;
    m_popupBlocker.Attach(m_hWnd, m_spBrowser);
    // The tab's own new-window handler asks the blocker first; its sink must not ask again.
    m_popupBlocker.SetOwnerJudgesNewWindows(TRUE);
    // Silent keeps the control from showing dialog boxes of its own, such as those for script
    // errors.
    m_spBrowser->put_Silent(VARIANT_TRUE);

    if (pszUrl != NULL) {
        CComBSTR bstrUrl(pszUrl);
        CComVariant empty;
        m_spBrowser->Navigate(bstrUrl, &empty, &empty, &empty, &empty);
    } else {
        m_spBrowser->GoHome();
    }
    m_hWndClient = m_host.m_hWnd;
    return 0;
}

LRESULT CBrowserWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    m_hWndClient = NULL;
    m_startPending = false;
    m_page.Release();
    m_hWndStatusBar = NULL;
    // The hook goes before the host is destroyed. Otherwise the end of the control's window would
    // reach OnHostParentNotify, which would call DestroyWindow on a tab already being destroyed.
    if (m_hostHook.m_hWnd != NULL)
        m_hostHook.UnsubclassWindow();
    if (m_host.m_hWnd != NULL) {
        if (m_spBrowser) {
            // The connection is cut while the pointer is still held, and the flag cleared so that
            // the destructor does not repeat it.
            if (m_advised)
                DispEventUnadvise(m_spBrowser, &DIID_DWebBrowserEvents2);
            m_advised = false;
            m_popupBlocker.Detach(TRUE);
            m_spBrowser.Release();
        }
        if (::IsWindow(m_host.m_hWnd)) {
            // The handler is a member of the tab, so the host must let go of it while the tab
            // still exists.
            m_host.SetExternalUIHandler(NULL);
            m_host.DestroyWindow();
        }
        m_host.m_hWnd = NULL;
    }
    // The tab's folder may go with the tab: a worker still holding the pictures reads nothing more.
    m_pictures->SetFolder(CString());
    StopIconLoad();
    bHandled = FALSE;
    return 0;
}

void CBrowserWnd::SubclassPageWindow()
{
    if (m_host.m_hWnd == NULL)
        return;
    // The page window lies nested in the host: Shell Embedding, then Shell DocObject View, then
    // Internet Explorer_Server. If one of the first two is missing, the search goes on from the
    // level above it. If the last is missing, the hook stays where it is, and a later page event
    // tries again.
    HWND hWnd = ChildOfClassOrSelf(m_host.m_hWnd, L"Shell Embedding");
    hWnd = ChildOfClassOrSelf(hWnd, L"Shell DocObject View");
    HWND hServer = ::FindWindowExW(hWnd, NULL, L"Internet Explorer_Server", NULL);
    // The control makes a new page window for each page it loads, and may keep the one before
    // for a while: the hook moves from the window it watched to the current one, whatever others
    // (the tab bar) hooked on the old one after the tab.
    if (hServer != NULL)
        m_page.Follow(hServer);
}

// ---- size, focus, keys, mouse, application commands

LRESULT CBrowserWnd::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (m_host.m_hWnd != NULL) {
        ::SetWindowPos(m_host.m_hWnd, NULL, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_SHOWWINDOW | SWP_NOZORDER);
        // A focus round trip makes the control lay its page out for the new size.
        HWND hFocus = ::SetFocus(m_host.m_hWnd);
        ::SetFocus(hFocus);
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (!m_spBrowser)
        return 0;
    CComPtr<IDispatch> spApp;
    if (SUCCEEDED(m_spBrowser->get_Application(&spApp)) && spApp) {
        CComQIPtr<IOleInPlaceActiveObject> spActive(spApp);
        // The in-place interface is asked of the active object if there is one, else of the
        // application object. Deactivating it makes the page give up its active state when the tab
        // loses the focus.
        CComQIPtr<IOleInPlaceObject> spInPlace(spActive ? (IUnknown*)spActive : (IUnknown*)spApp);
        if (spInPlace)
            spInPlace->UIDeactivate();
    }
    return 0;
}

// Hands a key to the control's accelerator handling. The callers must have checked m_spBrowser,
// which is used here without a test.
HRESULT CBrowserWnd::TranslateToControl(WPARAM wParam, LPARAM lParam)
{
    CComPtr<IDispatch> spApp;
    if (FAILED(m_spBrowser->get_Application(&spApp)) || !spApp)
        return E_FAIL;
    CComQIPtr<IOleInPlaceActiveObject> spActive(spApp);
    if (!spActive)
        return E_NOINTERFACE;
    // The hook gets only the two parameters, so the message is put together again with the time
    // and position of the one being served.
    MSG msg;
    msg.hwnd = m_host.m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = (DWORD)::GetMessageTime();
    const DWORD pos = ::GetMessagePos();
    // The position is packed as two signed 16-bit values. The cast keeps negative ones, as on a
    // screen left of the main one: 0xFFF6 becomes -10, not 65526.
    msg.pt.x = (short)LOWORD(pos);
    msg.pt.y = (short)HIWORD(pos);
    return spActive->TranslateAccelerator(&msg);
}

LRESULT CBrowserWnd::OnPageKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (!m_spBrowser) {
        bHandled = FALSE;
        return 0;
    }
    // bHandled stays TRUE whatever the control answers, so the key is not passed on to the page
    // window's own procedure.
    TranslateToControl(wParam, lParam);
    return 0;
}

LRESULT CBrowserWnd::OnPageKeyUp(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (wParam != VK_ESCAPE || !m_spBrowser) {
        bHandled = FALSE;
        return 0;
    }
    TranslateToControl(wParam, lParam);
    return 0;
}

LRESULT CBrowserWnd::OnPageMButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // The page gets the click unless the whole way succeeds: a link under the pointer, an address
    // in it and an owner that supplies a tab. bHandled turns TRUE only at the end.
    bHandled = FALSE;
    if (!m_spBrowser)
        return 0;
    CComPtr<IDispatch> spDocDisp;
    m_spBrowser->get_Document(&spDocDisp);
    CComQIPtr<IHTMLDocument2> spDoc(spDocDisp);
    if (!spDoc)
        return 0;
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    CComPtr<IHTMLElement> spElement;
    if (FAILED(ElementFromPoint(spDoc, pt, &spElement)) || !spElement)
        return 0;
    CComBSTR bstrTag;
    spElement->get_tagName(&bstrTag);
    if (bstrTag.m_str == NULL || (::lstrcmpiW(bstrTag, L"A") != 0 && ::lstrcmpiW(bstrTag, L"AREA") != 0))
        return 0;
    CComBSTR bstrHref;
    CComQIPtr<IHTMLAnchorElement> spAnchor(spElement);
    CComQIPtr<IHTMLAreaElement> spArea(spElement);
    if (spAnchor) {
        spAnchor->get_href(&bstrHref);
    } else if (spArea) {
        spArea->get_href(&bstrHref);
    } else {
        CComVariant href;
        if (SUCCEEDED(spElement->getAttribute(CComBSTR(L"href"), 0, &href)) && href.vt == VT_BSTR)
            bstrHref = href.bstrVal;
    }
    if (bstrHref.Length() == 0)
        return 0;
    // The owner answers by putting the new tab's browser into pDisp. Without a notify window
    // nobody is asked, since the parent is no substitute here, and pDisp stays NULL.
    NMBWNEWWINDOW nm = {};
    SendNotify(&nm.hdr, BWN_NEWWINDOW, false);
    if (nm.pDisp == NULL)
        return 0;
    // The query takes a reference of its own, so the one the owner handed over is given back at
    // once, even if the query failed.
    CComQIPtr<IWebBrowser2> spNew(nm.pDisp);
    nm.pDisp->Release();
    if (!spNew)
        return 0;
    CComVariant empty;
    spNew->Navigate(bstrHref, &empty, &empty, &empty, &empty);
    bHandled = TRUE;
    return 0;
}

LRESULT CBrowserWnd::OnAppCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HWND hSource = (HWND)wParam;
    // The command may come from a window elsewhere in the program; the tab acts if the source is
    // itself or lies inside it.
    if (!m_spBrowser || hSource == NULL || (hSource != m_hWnd && !IsChild(hSource)))
        return FALSE;
    switch (GET_APPCOMMAND_LPARAM(lParam)) {
    case APPCOMMAND_BROWSER_BACKWARD:
        m_spBrowser->GoBack();
        return TRUE;
    case APPCOMMAND_BROWSER_FORWARD:
        m_spBrowser->GoForward();
        return TRUE;
    }
    return FALSE;
}

LRESULT CBrowserWnd::OnGetAnchorPoint(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    POINT* pPoint = reinterpret_cast<POINT*>(lParam);
    // On 0 the caller's point is left untouched.
    if (m_hWndStatusBar == NULL || !::IsWindow(m_hWndStatusBar) || pPoint == NULL)
        return 0;
    RECT rc = {};
    ::SendMessageW(m_hWndStatusBar, SB_GETRECT, 2, (LPARAM)&rc);
    ::MapWindowPoints(m_hWndStatusBar, NULL, (POINT*)&rc, 2);
    // The middle of the status bar's part 2 in screen coordinates: edges 700 and 726 give x = 713.
    pPoint->x = (rc.left + rc.right) / 2;
    pPoint->y = (rc.top + rc.bottom) / 2;
    return 1;
}

LRESULT CBrowserWnd::OnHostParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    // For WM_DESTROY, lParam is the handle of the dying child. During the tab's own teardown the
    // hook is already off, and nothing more is done.
    if (LOWORD(wParam) != WM_DESTROY || m_hostHook.m_hWnd == NULL)
        return 0;
    WCHAR szClass[64] = L"";
    ::GetClassNameW((HWND)lParam, szClass, _countof(szClass));
    // The control closed its own window (a page's window.close): the tab goes with it.
    if (::lstrcmpW(szClass, L"Shell Embedding") == 0)
        DestroyWindow();
    return 0;
}

// ---- events

bool CBrowserWnd::IsOwnBrowser(IDispatch* pDisp) const
{
    if (pDisp == NULL || !m_spBrowser)
        return false;
    // Frames raise the same events with their own objects. IsEqualObject compares the objects'
    // IUnknown, because two interface pointers to one object may differ.
    CComQIPtr<IWebBrowser2> spBrowser(pDisp);
    return spBrowser && spBrowser.IsEqualObject(m_spBrowser);
}

void __stdcall CBrowserWnd::OnBeforeNavigate2(IDispatch* pDisp, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                              VARIANT_BOOL*)
{
    NoteChange();
    // A frame that navigates by itself does not pull the focus to the tab.
    if (IsOwnBrowser(pDisp))
        SetFocus();
}

void __stdcall CBrowserWnd::OnCommandStateChange(long Command, VARIANT_BOOL Enable)
{
    // Back and forward come and go with the history.
    NoteChange();
    // Kept for IsCommandEnabled, which takes a command not yet reported as disabled.
    m_commandStates[Command] = (Enable == VARIANT_TRUE);
}

void __stdcall CBrowserWnd::OnNavigateComplete2(IDispatch* pDisp, VARIANT*)
{
    // Frames count too: their pages go into the history.
    NoteChange();
    if (IsOwnBrowser(pDisp)) {
        // The first try to drop the blank page from the history; if it is not there yet,
        // OnDocumentComplete tries once more and then gives up.
        ForgetStartEntry(false);
        SubclassPageWindow();
    }
}

bool CBrowserWnd::IsControlAtRest(IWebBrowser2* pBrowser)
{
    return IsBrowserControlAtRest(pBrowser);
}

// The blank page the control was created on is no page of the user's: it never stays behind the
// first page the tab shows.
void CBrowserWnd::RememberStartEntry()
{
    CComBSTR bstrLocation;
    m_startPending = m_spBrowser && SUCCEEDED(m_spBrowser->get_LocationURL(&bstrLocation)) &&
                     bstrLocation.m_str != NULL && ::lstrcmpiW(bstrLocation, L"about:blank") == 0;
}

// Removes the entry just before the current one if it is the blank start page. Removing it ends
// the matter, as does a call with last set, even if nothing was found. A blank page that the user
// opens later is therefore left in the history.
void CBrowserWnd::ForgetStartEntry(bool last)
{
    if (!m_startPending)
        return;
    CComPtr<ITravelLogStg> spLog;
    CComPtr<ITravelLogEntry> spEntry;
    LPWSTR pszUrl = NULL;
    if (SUCCEEDED(GetTravelLogOf(m_spBrowser, &spLog)) && spLog && SUCCEEDED(spLog->GetRelativeEntry(-1, &spEntry)) &&
        spEntry && SUCCEEDED(spEntry->GetURL(&pszUrl)) && pszUrl != NULL && ::lstrcmpiW(pszUrl, L"about:blank") == 0 &&
        SUCCEEDED(spLog->RemoveEntry(spEntry)))
        last = true;
    ::CoTaskMemFree(pszUrl);
    if (last)
        m_startPending = false;
}

void __stdcall CBrowserWnd::OnDocumentComplete(IDispatch* pDisp, VARIANT*)
{
    NoteChange();
    if (IsOwnBrowser(pDisp)) {
        ForgetStartEntry(true);
        // The page is complete in its own window, whichever the control gave it.
        SubclassPageWindow();
        // While thumbnails are held, the page is marked as due and the owner told, instead of
        // taking the picture now.
        if (m_thumbnailsHeld) {
            m_thumbnailDue = true;
            NMHDR nm = {};
            SendNotify(&nm, BWN_HELDPAGECOMPLETE, false);
        } else {
            SaveThumbnail(m_spBrowser);
        }
    }
}

void __stdcall CBrowserWnd::OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* Cancel)
{
    // The blocker judges first; if it cancels, the owner is not asked and no tab is made.
    m_popupBlocker.OnNewWindow2(ppDisp, Cancel);
    if (Cancel != NULL && *Cancel == VARIANT_TRUE)
        return;
    NMBWNEWWINDOW nm = {};
    SendNotify(&nm.hdr, BWN_NEWWINDOW, false);
    if (nm.pDisp != NULL) {
        CComQIPtr<IWebBrowser2> spNew(nm.pDisp);
        // Registering the new browser lets links that name a target window find it.
        if (spNew)
            spNew->put_RegisterAsBrowser(VARIANT_TRUE);
        // The control gets a reference of its own through the query, and a pointer already in the
        // slot is released before it is overwritten. The owner's reference is given back
        // afterwards, even if there is no slot to fill.
        if (ppDisp != NULL) {
            IDispatch* pOut = NULL;
            nm.pDisp->QueryInterface(IID_IDispatch, (void**)&pOut);
            if (*ppDisp != NULL)
                (*ppDisp)->Release();
            *ppDisp = pOut;
        }
        nm.pDisp->Release();
    }
    // If the owner neither supplies a browser nor cancels, the control goes on to open a window of
    // its own.
    if (Cancel != NULL)
        *Cancel = nm.bCancel ? VARIANT_TRUE : VARIANT_FALSE;
}

void __stdcall CBrowserWnd::OnNewWindow3(IDispatch**, VARIANT_BOOL*, DWORD, BSTR, BSTR)
{
}

void __stdcall CBrowserWnd::OnProgressChange(long Progress, long ProgressMax)
{
    m_progress = Progress;
    m_progressMax = ProgressMax;
    VARIANT_BOOL busy = VARIANT_FALSE;
    // The numbers are stored in either case, so that a status bar bound later can read them; the
    // owner hears of them only while the control is busy.
    if (m_spBrowser && SUCCEEDED(m_spBrowser->get_Busy(&busy)) && busy == VARIANT_TRUE)
        NotifyProgress();
}

void __stdcall CBrowserWnd::OnSetSecureLockIcon(long SecureLockIcon)
{
    m_lockIcon = SecureLockIcon;
}

void __stdcall CBrowserWnd::OnTitleChange(BSTR Text)
{
    NoteChange();
    if (!m_spBrowser)
        return;
    CComBSTR bstrUrl;
    m_spBrowser->get_LocationURL(&bstrUrl);
    LPCWSTR pszTitle = Text != NULL ? Text : L"";
    // A blank page reports its own address as its title, and nothing else.
    if (bstrUrl.m_str != NULL && ::lstrcmpW(bstrUrl, L"about:blank") == 0 && ::lstrcmpW(pszTitle, L"about:blank") != 0)
        return;
    NMBWTITLE nm = {};
    // Browser and title are lent for the length of the sent message; a receiver that keeps them
    // must take its own reference or copy.
    nm.pBrowser = m_spBrowser;
    nm.pszTitle = pszTitle;
    SendNotify(&nm.hdr, BWN_TITLECHANGE, true);
}

void __stdcall CBrowserWnd::OnDownloadComplete()
{
    NoteChange();
    PostCommandNotify(BWC_CONTENTCHANGED);
    if (m_spBrowser && SUCCEEDED(ParseLinkIcon(m_spBrowser)))
        PostCommandNotify(BWC_ICONCHANGED);
}

LRESULT CBrowserWnd::OnIconReady()
{
    // Here S_OK alone counts as a new icon, whereas OnDownloadComplete takes any success code.
    if (m_spBrowser && ParseLinkIcon(m_spBrowser) == S_OK)
        PostCommandNotify(BWC_ICONCHANGED);
    return 0;
}

void __stdcall CBrowserWnd::OnQuit()
{
}

void __stdcall CBrowserWnd::OnWindowClosing(VARIANT_BOOL, VARIANT_BOOL*)
{
}

// ---- notifications

LRESULT CBrowserWnd::SendNotify(NMHDR* pHdr, UINT code, bool parentFallback)
{
    // Fills in the header and sends the structure to the notify window, or to the parent if there
    // is none and the caller allows it. With no target the result is 0 and the other fields stay
    // as the caller set them, which is how an unanswered request is recognized.
    pHdr->hwndFrom = m_hWnd;
    pHdr->idFrom = IsWindow() ? (UINT_PTR)GetDlgCtrlID() : 0;
    pHdr->code = code;
    HWND hTarget = m_hWndNotify;
    if (hTarget == NULL && parentFallback && IsWindow())
        hTarget = GetParent();
    if (hTarget == NULL)
        return 0;
    // The receiver may open tabs, whose making serves every message of the thread.
    ++m_notifyDepth;
    // The message is sent, so answers written into the structure are there on return. The tab
    // object must outlive the call, because the depth is counted down afterwards.
    const LRESULT lResult = ::SendMessageW(hTarget, WM_NOTIFY, pHdr->idFrom, (LPARAM)pHdr);
    --m_notifyDepth;
    return lResult;
}

void CBrowserWnd::NotifyProgress()
{
    if (!IsWindow() || (m_hWndNotify == NULL && GetParent() == NULL))
        return;
    NMBWCOUNT nm = {};
    // The count structure is put to use for progress: nNew carries the position and nOld the
    // maximum.
    nm.nNew = m_progress;
    nm.nOld = m_progressMax;
    SendNotify(&nm.hdr, BWN_PROGRESSCHANGE, true);
}

void CBrowserWnd::NotifyStatusChange()
{
    if (!IsWindow() || (m_hWndNotify == NULL && GetParent() == NULL))
        return;
    NMHDR hdr = {};
    SendNotify(&hdr, BWN_STATUSCHANGE, true);
}

void CBrowserWnd::PostCommandNotify(WORD code)
{
    if (!IsWindow())
        return;
    // Posted, not sent: the receiver acts after the control's event has returned, and the tab may
    // be gone by then.
    HWND hTarget = m_hWndNotify != NULL ? m_hWndNotify : GetParent();
    if (hTarget != NULL)
        ::PostMessageW(hTarget, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), (LPARAM)m_hWnd);
}

// ---- operations

HRESULT CBrowserWnd::GetWebBrowser(IWebBrowser2** ppBrowser)
{
    if (ppBrowser == NULL)
        return E_POINTER;
    *ppBrowser = NULL;
    if (m_host.m_hWnd == NULL || !::IsWindow(m_host.m_hWnd))
        return E_FAIL;
    // The caller receives a reference of its own and must release it.
    return m_host.QueryControl(IID_IWebBrowser2, (void**)ppBrowser);
}

void CBrowserWnd::GetId(GUID* pId) const
{
    if (pId != NULL)
        *pId = m_id;
}

void CBrowserWnd::SetDataFolder(LPCWSTR pszFolder)
{
    m_strDataFolder = pszFolder != NULL ? pszFolder : L"";
    UpdatePictureFolder();
}

void CBrowserWnd::UpdatePictureFolder()
{
    CString strFolder;
    // Without a data folder the pictures get an empty path; the id alone would otherwise make a
    // relative one.
    if (!m_strDataFolder.IsEmpty())
        GetTabFolder(&strFolder);
    m_pictures->SetFolder(strFolder);
}

void CBrowserWnd::GetTabFolder(CString* pFolder) const
{
    if (pFolder == NULL)
        return;
    pFolder->Empty();
    LPOLESTR pszId = NULL;
    if (FAILED(::StringFromCLSID(m_id, &pszId)) || pszId == NULL)
        return;
    // The folder is the id in braces below the data folder, as in C:\Data\{id}. If the path cannot
    // be built, the result stays empty.
    WCHAR szPath[MAX_PATH] = L"";
    if (::PathCombineW(szPath, m_strDataFolder, pszId) != NULL)
        *pFolder = szPath;
    ::CoTaskMemFree(pszId);
}

HWND CBrowserWnd::SetNotifyWindow(HWND hWnd)
{
    HWND hPrevious = m_hWndNotify;
    m_hWndNotify = hWnd;
    return hPrevious;
}

HWND CBrowserWnd::SetStatusBar(HWND hWndStatusBar)
{
    // A former bar whose window no longer exists is reported as NULL, so the caller gets no dead
    // handle.
    HWND hPrevious = (m_hWndStatusBar != NULL && ::IsWindow(m_hWndStatusBar)) ? m_hWndStatusBar : NULL;
    m_hWndStatusBar = NULL;
    if (hWndStatusBar != NULL)
        m_hWndStatusBar = hWndStatusBar;
    return hPrevious;
}

HRESULT CBrowserWnd::SetStatusText(LPCWSTR pszText)
{
    // NULL is refused with E_ABORT, while a tab without a bar answers S_FALSE, which still counts
    // as success.
    if (pszText == NULL)
        return E_ABORT;
    if (m_hWndStatusBar == NULL)
        return S_FALSE;
    ::SendMessageW(m_hWndStatusBar, SB_SETTEXTW, 0, (LPARAM)pszText);
    return S_OK;
}

void CBrowserWnd::GetProgress(long* pProgress, long* pMaximum) const
{
    if (pProgress != NULL)
        *pProgress = m_progress;
    if (pMaximum != NULL)
        *pMaximum = m_progressMax;
}

BOOL CBrowserWnd::IsCommandEnabled(long command) const
{
    std::map<long, bool>::const_iterator it = m_commandStates.find(command);
    return (it != m_commandStates.end() && it->second) ? TRUE : FALSE;
}

void CBrowserWnd::AmbientChanged()
{
    // The flags are already stored at this point; the control is told to read them again. The
    // owner is notified even if there is no control.
    if (m_spBrowser) {
        CComQIPtr<IOleControl> spControl(m_spBrowser);
        if (spControl)
            spControl->OnAmbientPropertyChange(kDispidAmbientDownloadControl);
    }
    NotifyStatusChange();
}

BOOL CBrowserWnd::SetDownloadControl(DWORD flags)
{
    // Setting what is already set tells nobody.
    if (flags == m_ambient.GetDownloadControl())
        return FALSE;
    m_ambient.SetDownloadControl(flags);
    AmbientChanged();
    return TRUE;
}

DWORD CBrowserWnd::ModifyDownloadControl(DWORD remove, DWORD add)
{
    // Removing comes before adding, so a bit named in both ends up set: 0x90 without 0x10 and with
    // 0x40 becomes 0xC0. Unlike SetDownloadControl, this announces the flags even if they stay the
    // same.
    const DWORD flags = (m_ambient.GetDownloadControl() & ~remove) | add;
    m_ambient.SetDownloadControl(flags);
    AmbientChanged();
    return m_ambient.GetDownloadControl();
}

DWORD CBrowserWnd::ToggleDownloadControl(DWORD bits)
{
    const DWORD current = m_ambient.GetDownloadControl();
    // Bits now set are removed and bits now clear are added. From 0x90, toggling 0x50 removes 0x10
    // and adds 0x40, which gives 0xC0.
    return ModifyDownloadControl(current & bits, ~current & bits);
}

BOOL CBrowserWnd::IsPopupBlockEnabled() const
{
    return m_popupBlocker.GetState() != PBS_DISABLED;
}

void CBrowserWnd::SetPopupBlock(BOOL on)
{
    // The blocker has more states than on and off; one that is already active keeps its state when
    // blocking is switched on.
    const PopupBlockerState state = m_popupBlocker.GetState();
    if (on && state == PBS_DISABLED)
        m_popupBlocker.SetState(PBS_ENABLED);
    else if (!on && state != PBS_DISABLED)
        m_popupBlocker.SetState(PBS_DISABLED);
}

void CBrowserWnd::SendToFloatingBrowser(IPivlet* pPivlet, const RECT* pClip)
{
    if (pPivlet == NULL || !m_spBrowser)
        return;
    CComBSTR bstrUrl;
    if (FAILED(m_spBrowser->get_LocationURL(&bstrUrl)) || bstrUrl.Length() == 0)
        return;
    // The hooked page window gives the exact page area; without one the host's rectangle stands
    // in.
    HWND hPage = m_page.Window() != NULL ? m_page.Window() : m_host.m_hWnd;
    RECT rcPage = {};
    ::GetWindowRect(hPage, &rcPage);
    RECT clip;
    POINT pt;
    // The given clip is relative to the page window, while pt is on the screen: a clip at 100, 50
    // in a page at 200, 120 gives 300, 170. Without a clip the whole page window is taken.
    if (pClip != NULL) {
        clip = *pClip;
        pt.x = pClip->left + rcPage.left;
        pt.y = pClip->top + rcPage.top;
    } else {
        ::SetRect(&clip, 0, 0, rcPage.right - rcPage.left, rcPage.bottom - rcPage.top);
        pt.x = rcPage.left;
        pt.y = rcPage.top;
    }
    long width = rcPage.right - rcPage.left;
    CComPtr<IDispatch> spDocDisp;
    m_spBrowser->get_Document(&spDocDisp);
    CComQIPtr<IHTMLDocument2> spDoc(spDocDisp);
    CComPtr<IHTMLElement2> spScroll;
    // Scrolling turns the clip into document coordinates: a top of 50 in a page scrolled down by
    // 400 becomes 450. pt was fixed before and stays on the screen spot. Without a scroll element,
    // the unscrolled clip and the window's width are used.
    if (spDoc && SUCCEEDED(GetScrollElement(spDoc, &spScroll)) && spScroll) {
        long left = 0, top = 0, clientWidth = 0;
        spScroll->get_scrollLeft(&left);
        spScroll->get_scrollTop(&top);
        spScroll->get_clientWidth(&clientWidth);
        ::OffsetRect(&clip, left, top);
        width = clientWidth;
    }
    pPivlet->AppendBrowserWindow(bstrUrl, 3600, &clip, &pt, width);
}
