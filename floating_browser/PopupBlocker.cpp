/*
 * Decides whether a page in the hosted web browser may open a new window, and shows a balloon when
 * it refuses one. Each hooked document, frames included, has a sink that turns mouse and key
 * events into one shared user-action state with its tick. OnNewWindow2 weighs that state with the
 * owner's visibility, the CTRL key, the focus and the allow lists, then clears it. Navigation
 * events drop the sinks of documents that go and add sinks for those that come. SetBrowser starts
 * the watching; Detach, which the destructor also calls, ends it before the shared state is gone.
 */
#include "PopupBlocker.h"

#include <commctrl.h>
#include <shlwapi.h>
#include <wininet.h>

#include <atomic>

// Ticks are stored and compared through this one pointer, so a replaced clock applies to both
// sides of a comparison.
DWORD(WINAPI* CPopupBlocker::s_pfnTickCount)() = ::GetTickCount;

_ATL_FUNC_INFO CPopupBlocker::kBeforeNavigate2Info = {
    CC_STDCALL, VT_EMPTY, 7,
    { VT_DISPATCH, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF,
      VT_VARIANT | VT_BYREF, VT_BOOL | VT_BYREF }
};
_ATL_FUNC_INFO CPopupBlocker::kNavigateComplete2Info = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CPopupBlocker::kNewWindow2Info = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH | VT_BYREF, VT_BOOL | VT_BYREF } };
_ATL_FUNC_INFO CPopupBlocker::kOnQuitInfo = { CC_STDCALL, VT_EMPTY, 0, {} };
_ATL_FUNC_INFO CPopupBlocker::CHTMLDocumentEvents::kNoArguments = { CC_STDCALL, VT_EMPTY, 0, {} };

namespace {

// The last navigation to a "javascript:" address, for every blocker of the module.
std::atomic<DWORD> g_lastScriptNavigation(0);

// The notice says that holding CTRL while clicking lets the window appear; the IsCtrlHeld test in
// OnNewWindow2 makes that true, so the two change together.
const wchar_t kNoticeTemplate[] =
    L"{SITE-DOMAIN}からのポップアップをブロックしました。\r\nCTRLキーを押しながらリンクをクリックすると表示することができます。";
const wchar_t kTitleTemplate[] = L"ポップアップブロック";
const wchar_t kBlockedStatus[] = L"Blocked!";

// Entries are compared with the upper-case names from UpperTagName, so a lower-case entry would
// not match.
const wchar_t* const kActionTags[] = { L"A", L"INPUT", L"TEXTAREA", L"IMG", L"AREA", L"SELECT", L"BUTTON", L"LABEL", L"OBJECT" };

// Each list names the script handlers that can still follow the event: a pressed button looks for
// onmouseup, a released one for onclick or ondblclick. The action is thus recorded before such a
// handler opens its window.
const wchar_t* const kMouseDownHandlers[] = { L"onmouseup" };
const wchar_t* const kMouseUpHandlers[] = { L"onclick", L"ondblclick" };
const wchar_t* const kKeyDownHandlers[] = { L"onkeyup", L"onkeypress" };
const wchar_t* const kKeyUpHandlers[] = { L"onclick" };

bool IsCtrlHeld()
{
    return (::GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

CString UpperTagName(IHTMLElement* pElement)
{
    CComBSTR bstrTag;
    if (pElement == NULL || FAILED(pElement->get_tagName(&bstrTag)) || bstrTag.m_str == NULL)
        return CString();
    CString str(bstrTag.m_str);
    str.MakeUpper();
    return str;
}

// Whether the element's named property holds a script function.
bool HasHandler(IHTMLElement* pElement, const wchar_t* pszName)
{
    CComQIPtr<IDispatch> spDispatch(pElement);
    if (!spDispatch)
        return false;
    DISPID id = 0;
    LPOLESTR names[] = { const_cast<LPOLESTR>(pszName) };
    if (FAILED(spDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return false;
    DISPPARAMS none = { NULL, NULL, 0, 0 };
    CComVariant value;
    if (FAILED(spDispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, NULL, NULL)))
        return false;
    // A handler that is set comes back as an object; without one the property has another type, so
    // finding the property is not enough.
    return value.vt == VT_DISPATCH;
}

} // namespace

// ---- the document sink

CPopupBlocker::CHTMLDocumentEvents::CHTMLDocumentEvents(IHTMLDocument2* pDocument, UserActionState* pUserAction,
                                                      DWORD* pUserActionTick)
    : m_spDocument(pDocument)
    , m_pUserAction(pUserAction)
    , m_pUserActionTick(pUserActionTick)
{
    // From here on the document's events reach this object, which writes through the two pointers
    // into the blocker; their targets have to outlive it.
    if (m_spDocument)
        DispEventAdvise(m_spDocument, &kDiidHTMLDocumentEvents);
}

CPopupBlocker::CHTMLDocumentEvents::~CHTMLDocumentEvents()
{
    // ATL keeps 0xFEFEFEFE in the cookie while there is no connection, so a failed advise is not
    // undone. The connection has to end here because it does not keep this object alive.
    if (m_spDocument && m_dwEventCookie != 0xFEFEFEFE)
        DispEventUnadvise(m_spDocument, &kDiidHTMLDocumentEvents);
}

HRESULT CPopupBlocker::CHTMLDocumentEvents::GetDocument(IHTMLDocument2** ppDocument)
{
    if (ppDocument == NULL)
        return E_POINTER;
    *ppDocument = NULL;
    if (!m_spDocument)
        return E_NOINTERFACE;
    return m_spDocument.CopyTo(ppDocument);
}

HRESULT CPopupBlocker::CHTMLDocumentEvents::GetEventObject(IHTMLEventObj** ppEvent)
{
    if (ppEvent == NULL)
        return E_POINTER;
    *ppEvent = NULL;
    // The event object belongs to the document's window and exists only while an event is being
    // handled, so this works only from inside a handler.
    CComPtr<IHTMLWindow2> spWindow;
    if (!m_spDocument || FAILED(m_spDocument->get_parentWindow(&spWindow)) || !spWindow)
        return E_NOINTERFACE;
    if (FAILED(spWindow->get_event(ppEvent)) || *ppEvent == NULL)
        return E_NOINTERFACE;
    return S_OK;
}

bool CPopupBlocker::CHTMLDocumentEvents::IsDocument(IHTMLDocument2* pDocument) const
{
    if (!m_spDocument || pDocument == NULL)
        return false;
    // Pointers to one object may differ by interface; COM promises the same pointer only for
    // IUnknown, so that is what is compared.
    CComPtr<IUnknown> spA, spB;
    m_spDocument->QueryInterface(IID_IUnknown, (void**)&spA);
    pDocument->QueryInterface(IID_IUnknown, (void**)&spB);
    return spA == spB;
}

bool CPopupBlocker::CHTMLDocumentEvents::KeyCounts(IHTMLEventObj* pEvent)
{
    if (pEvent == NULL)
        return false;
    long keyCode = 0;
    VARIANT_BOOL fAlt = VARIANT_FALSE, fCtrl = VARIANT_FALSE, fShift = VARIANT_FALSE;
    pEvent->get_keyCode(&keyCode);
    pEvent->get_altKey(&fAlt);
    pEvent->get_ctrlKey(&fCtrl);
    pEvent->get_shiftKey(&fShift);
    if (fAlt || fCtrl || fShift)
        return true;
    // Without a modifier only Enter (13), Space (32) and the arrow keys (37 to 40) count, so
    // typing the letter A (65) gives no permission.
    return keyCode == 13 || keyCode == 32 || (keyCode >= 37 && keyCode <= 40);
}

bool CPopupBlocker::CHTMLDocumentEvents::ActsOnElement(IHTMLEventObj* pEvent, const wchar_t* const* ppszHandlers,
                                                      size_t cHandlers)
{
    CComPtr<IHTMLElement> spElement;
    if (pEvent == NULL || FAILED(pEvent->get_srcElement(&spElement)))
        return false;
    // Walks from the element hit up to the root: a click on a plain SPAN inside an A fails on the
    // SPAN, then succeeds on the A. A tag from kActionTags is enough even without a handler.
    while (spElement) {
        const CString strTag = UpperTagName(spElement);
        if (!strTag.IsEmpty()) {
            for (const wchar_t* pszTag : kActionTags) {
                if (strTag == pszTag)
                    return true;
            }
            for (size_t i = 0; i < cHandlers; ++i) {
                if (HasHandler(spElement, ppszHandlers[i]))
                    return true;
            }
        }
        CComPtr<IHTMLElement> spParent;
        if (FAILED(spElement->get_parentElement(&spParent)))
            break;
        spElement = spParent;
    }
    return false;
}

void CPopupBlocker::CHTMLDocumentEvents::Handle(bool fKey, const wchar_t* const* ppszHandlers, size_t cHandlers,
                                               UserActionState newState)
{
    // A key event clears the old state even if its event object cannot be had; a mouse event
    // clears it only once the object is there.
    if (fKey)
        *m_pUserAction = UAS_NONE;
    CComPtr<IHTMLEventObj> spEvent;
    if (FAILED(GetEventObject(&spEvent)) || !spEvent)
        return;
    *m_pUserAction = UAS_NONE;
    if (fKey && !KeyCounts(spEvent))
        return;
    if (ActsOnElement(spEvent, ppszHandlers, cHandlers)) {
        *m_pUserAction = newState;
        *m_pUserActionTick = CPopupBlocker::s_pfnTickCount();
    }
}

void __stdcall CPopupBlocker::CHTMLDocumentEvents::OnMouseDown()
{
    Handle(false, kMouseDownHandlers, _countof(kMouseDownHandlers), UAS_DOWN);
}

void __stdcall CPopupBlocker::CHTMLDocumentEvents::OnMouseUp()
{
    Handle(false, kMouseUpHandlers, _countof(kMouseUpHandlers), UAS_UP);
}

void __stdcall CPopupBlocker::CHTMLDocumentEvents::OnKeyDown()
{
    Handle(true, kKeyDownHandlers, _countof(kKeyDownHandlers), UAS_DOWN);
}

void __stdcall CPopupBlocker::CHTMLDocumentEvents::OnKeyUp()
{
    Handle(true, kKeyUpHandlers, _countof(kKeyUpHandlers), UAS_UP);
}

// ---- the blocker

CPopupBlocker::CPopupBlocker()
    : m_dwCookieUnused(0)
    , m_state(PBS_ENABLED)
    , m_userAction(UAS_NONE)
    , m_userActionTick(0)
    , m_blockedCount(0)
    , m_fNotice(TRUE)
    , m_hwndOwner(NULL)
    , m_pBrowser(NULL)
    , m_balloon(L"tooltips_class32", this, 1)
    , m_pszNoticeText(NULL)
{
}

CPopupBlocker::~CPopupBlocker()
{
    Detach(TRUE);
}

BOOL CPopupBlocker::Attach(HWND hwndOwner, IWebBrowser2* pBrowser)
{
    SetOwnerWindow(hwndOwner);
    return SetBrowser(pBrowser);
}

BOOL CPopupBlocker::Detach(BOOL fClearSinks)
{
    // fClearSinks matters only when there is no browser; with one, the sinks go in any case below.
    if (fClearSinks)
        ClearDocumentSinks();
    // This destroys the balloon, and has to come before the text the balloon was given is freed.
    if (m_hwndOwner != NULL)
        SetOwnerWindow(NULL);
    if (m_pBrowser != NULL) {
        ClearDocumentSinks();
        DisconnectBrowser();
    }
    delete[] m_pszNoticeText;
    m_pszNoticeText = NULL;
    return TRUE;
}

void CPopupBlocker::DisconnectBrowser()
{
    if (m_pBrowser == NULL)
        return;
    if (m_dwEventCookie != 0xFEFEFEFE)
        DispEventUnadvise(m_pBrowser, &DIID_DWebBrowserEvents2);
    m_pBrowser->Release();
    m_pBrowser = NULL;
}

BOOL CPopupBlocker::SetOwnerWindow(HWND hwndOwner)
{
    if (hwndOwner == m_hwndOwner)
        return TRUE;
    m_hwndOwner = hwndOwner;
    // NULL or a dead handle takes the balloon away. Windows may already have destroyed it together
    // with its owner, so the handle is tested before DestroyWindow; clearing it lets a later owner
    // get a new balloon.
    if (!::IsWindow(hwndOwner)) {
        if (m_balloon.m_hWnd != NULL) {
            if (::IsWindow(m_balloon.m_hWnd))
                m_balloon.DestroyWindow();
            m_balloon.m_hWnd = NULL;
        }
        return TRUE;
    }
    if (m_balloon.m_hWnd == NULL) {
        INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_BAR_CLASSES };
        ::InitCommonControlsEx(&icc);
        RECT rc = { 0, 0, 0, 0 };
        m_balloon.Create(hwndOwner, rc, NULL, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_BALLOON | TTS_CLOSE, 0);
        if (m_balloon.m_hWnd != NULL) {
            TOOLINFOW ti;
            memset(&ti, 0, sizeof ti);
            ti.cbSize = 44;   // the layout without the reserved pointer, understood by every version
            ti.uFlags = TTF_TRACK;
            // The tooltip finds a tool by its window and identifier, so later messages have to
            // repeat the balloon's own handle and 0. The lParam carries this object to
            // NoticeTimerProc.
            ti.hwnd = m_balloon.m_hWnd;
            ti.uId = 0;
            ti.lParam = (LPARAM)this;
            m_balloon.SendMessage(TTM_ADDTOOLW, 0, (LPARAM)&ti);
        }
    }
    return TRUE;
}

BOOL CPopupBlocker::SetBrowser(IWebBrowser2* pBrowser)
{
    if (pBrowser == m_pBrowser)
        return TRUE;
    if (m_pBrowser != NULL) {
        ClearDocumentSinks();
        DisconnectBrowser();
    }
    m_pBrowser = pBrowser;
    if (pBrowser == NULL)
        return TRUE;
    pBrowser->AddRef();
    DispEventAdvise(pBrowser, &DIID_DWebBrowserEvents2);
    // A page that finished loading before the browser was handed over raises no new event, so it
    // is hooked now with its frames.
    CComPtr<IDispatch> spDocument;
    if (SUCCEEDED(pBrowser->get_Document(&spDocument)) && spDocument) {
        CComQIPtr<IHTMLDocument2> spHtml(spDocument);
        if (spHtml)
            HookDocument(spHtml);
    }
    return TRUE;
}

PopupBlockerState CPopupBlocker::SetState(PopupBlockerState state)
{
    const PopupBlockerState old = m_state;
    m_state = state;
    if (old == state)
        return old;
    // Disabling drops the sinks, so leaving that state has to hook the current page anew; a change
    // between enabled and blocked keeps them.
    if (state == PBS_DISABLED) {
        ClearDocumentSinks();
    } else if (old == PBS_DISABLED && m_pBrowser != NULL) {
        CComPtr<IDispatch> spDocument;
        if (SUCCEEDED(m_pBrowser->get_Document(&spDocument)) && spDocument) {
            CComQIPtr<IHTMLDocument2> spHtml(spDocument);
            if (spHtml)
                HookDocument(spHtml);
        }
    }
    // Reached only on a real change. The message is posted, not sent, so the owner does not run
    // its handler inside the browser's event.
    if (::IsWindow(m_hwndOwner))
        ::PostMessageW(m_hwndOwner, WM_POPUPBLOCKER_STATE, 0, (LPARAM)state);
    return old;
}

BOOL CPopupBlocker::ClearDocumentSinks()
{
    while (!m_sinks.empty()) {
        delete m_sinks.back();
        m_sinks.pop_back();
    }
    return TRUE;
}

BOOL CPopupBlocker::RemoveDocumentSink(IHTMLDocument2* pDocument)
{
    for (size_t i = 0; i < m_sinks.size(); ++i) {
        if (m_sinks[i]->IsDocument(pDocument)) {
            delete m_sinks[i];
            m_sinks.erase(m_sinks.begin() + i);
            return TRUE;
        }
    }
    return FALSE;
}

int CPopupBlocker::AddDocumentSink(IHTMLDocument2* pDocument)
{
    if (pDocument == NULL)
        return 0;
    // A document has at most one sink, which matters because HookFrames can reach the same
    // document twice. Null, a duplicate and a failed allocation all give 0, so callers can simply
    // add up the results.
    for (const CHTMLDocumentEvents* pSink : m_sinks) {
        if (pSink->IsDocument(pDocument))
            return 0;
    }
    CHTMLDocumentEvents* pSink = new (std::nothrow) CHTMLDocumentEvents(pDocument, &m_userAction, &m_userActionTick);
    if (pSink == NULL)
        return 0;
    m_sinks.push_back(pSink);
    return 1;
}

int CPopupBlocker::HookDocument(IHTMLDocument2* pDocument)
{
    int n = AddDocumentSink(pDocument);
    if (pDocument != NULL) {
        CComPtr<IHTMLFramesCollection2> spFrames;
        if (SUCCEEDED(pDocument->get_frames(&spFrames)) && spFrames)
            n += HookFrames(spFrames);
    }
    return n;
}

int CPopupBlocker::HookFrames(IHTMLFramesCollection2* pFrames)
{
    if (pFrames == NULL)
        return 0;
    long length = 0;
    if (FAILED(pFrames->get_length(&length)))
        return 0;
    int n = 0;
    for (long i = 0; i < length; ++i) {
        CComVariant index(i);
        CComVariant item;
        if (FAILED(pFrames->item(&index, &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
            continue;
        CComQIPtr<IHTMLWindow2> spWindow(item.pdispVal);
        if (!spWindow)
            continue;
        CComPtr<IHTMLDocument2> spDocument;
        if (SUCCEEDED(spWindow->get_document(&spDocument)) && spDocument)
            n += HookDocument(spDocument);
        // HookDocument has already followed the document's frames; asking the window as well
        // reaches the frames of a window whose document could not be had. Documents met twice add
        // 0.
        CComPtr<IHTMLFramesCollection2> spFrames;
        if (SUCCEEDED(spWindow->get_frames(&spFrames)) && spFrames)
            n += HookFrames(spFrames);
    }
    return n;
}

bool CPopupBlocker::OwnerHidden() const
{
    return m_hwndOwner != NULL && !::IsWindowVisible(m_hwndOwner);
}

bool CPopupBlocker::UserActionStands() const
{
    // A press stands without a time limit until another event changes it; a release stands only
    // for kUserActionWindow milliseconds, the limit included. Released at tick 5000 and asked at
    // 5200, the distance is 200.
    if (m_userAction == UAS_DOWN)
        return true;
    if (m_userAction != UAS_UP)
        return false;
    const DWORD now = s_pfnTickCount();
    const DWORD elapsed = now >= m_userActionTick ? now - m_userActionTick : m_userActionTick - now;
    return elapsed <= kUserActionWindow;
}

void __stdcall CPopupBlocker::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                                VARIANT_BOOL*)
{
    const VARIANT* pUrl = URL;
    if (pUrl != NULL && pUrl->vt == (VT_VARIANT | VT_BYREF))
        pUrl = pUrl->pvarVal;
    const wchar_t* pszUrl = pUrl != NULL && pUrl->vt == VT_BSTR ? pUrl->bstrVal : NULL;
    // A script address, or none, is taken as a script run: the sinks and the user action stay, so
    // a window the script opens can still use the click. The tick is noted for the test at the
    // end.
    if (pszUrl == NULL || _wcsnicmp(pszUrl, L"javascript:", 11) == 0) {
        g_lastScriptNavigation.store(s_pfnTickCount());
        return;
    }
    // The navigating frame's document is about to be replaced.
    CComQIPtr<IWebBrowser2> spFrame(pDisp);
    if (spFrame) {
        CComPtr<IDispatch> spDocument;
        if (SUCCEEDED(spFrame->get_Document(&spDocument)) && spDocument) {
            CComQIPtr<IHTMLDocument2> spHtml(spDocument);
            if (spHtml)
                RemoveDocumentSink(spHtml);
        }
    }
    // An ordinary navigation ends the user action, unless a script navigation came at most
    // kUserActionWindow milliseconds before. Unsigned subtraction gives the right distance across
    // a wrap of the tick count: 5 - 0xFFFFFFFB is 10.
    if (s_pfnTickCount() - g_lastScriptNavigation.load() > kUserActionWindow) {
        m_userAction = UAS_NONE;
        m_userActionTick = 0;
    }
}

void __stdcall CPopupBlocker::OnNavigateComplete2(IDispatch* pDisp, VARIANT*)
{
    m_userAction = UAS_NONE;
    m_userActionTick = 0;
    if (m_state == PBS_DISABLED)
        return;
    CComQIPtr<IWebBrowser2> spFrame(pDisp);
    if (spFrame) {
        CComBSTR bstrLocation;
        spFrame->get_LocationURL(&bstrLocation);
        // Only this frame's own document is added, without its frames, as those complete with
        // events of their own. A page on the allow lists gets no sink; a location that cannot be
        // read counts as an empty address.
        if (!IsAllowedUrl(bstrLocation.m_str != NULL ? bstrLocation.m_str : L"")) {
            CComPtr<IDispatch> spDocument;
            if (SUCCEEDED(spFrame->get_Document(&spDocument)) && spDocument) {
                CComQIPtr<IHTMLDocument2> spHtml(spDocument);
                AddDocumentSink(spHtml);
            }
        }
    }
    // The top-level page is new: a window blocked on the old one no longer counts.
    if (m_pBrowser != NULL && pDisp != NULL) {
        // Equal IUnknown pointers mean that the event comes from the top-level browser. A disabled
        // blocker has returned above, so this cannot switch it on again.
        CComPtr<IUnknown> spA, spB;
        pDisp->QueryInterface(IID_IUnknown, (void**)&spA);
        m_pBrowser->QueryInterface(IID_IUnknown, (void**)&spB);
        if (spA == spB)
            SetState(PBS_ENABLED);
    }
}

void __stdcall CPopupBlocker::OnNewWindow2(IDispatch**, VARIANT_BOOL* Cancel)
{
    CComBSTR bstrLocation;
    if (m_pBrowser != NULL)
        m_pBrowser->get_LocationURL(&bstrLocation);
    // One reason is enough. The event does not tell the new window's address, so the allow lists
    // are matched against the top-level page that is open now.
    const bool fAllowed = OwnerHidden() || m_state == PBS_DISABLED || IsCtrlHeld() || IsFocusInObjectElement() ||
                          (bstrLocation.Length() > 0 && IsAllowedUrl(bstrLocation)) || UserActionStands();
    if (!fAllowed) {
        SetState(PBS_BLOCKED);
        if (m_pBrowser != NULL)
            m_pBrowser->put_StatusText(CComBSTR(kBlockedStatus));
        if (m_fNotice)
            ShowNotice();
        if (Cancel != NULL)
            *Cancel = VARIANT_TRUE;
    }
    // One user action lets one window through.
    m_userAction = UAS_NONE;
    m_userActionTick = 0;
}

void __stdcall CPopupBlocker::OnQuit()
{
    if (!(OwnerHidden() || m_state == PBS_DISABLED || IsCtrlHeld() || UserActionStands())) {
        // Closing pages may not open windows from their unload handlers.
        for (CHTMLDocumentEvents* pSink : m_sinks) {
            CComPtr<IHTMLDocument2> spDocument;
            CComPtr<IHTMLElement> spBody;
            if (FAILED(pSink->GetDocument(&spDocument)) || FAILED(spDocument->get_body(&spBody)) || !spBody)
                continue;
            CComQIPtr<IHTMLBodyElement> spBodyElement(spBody);
            if (!spBodyElement)
                continue;
            // A null object pointer takes the page's handler off. The loop needs the sinks to find
            // the documents, so they are deleted only afterwards.
            VARIANT none;
            none.vt = VT_DISPATCH;
            none.pdispVal = NULL;
            spBodyElement->put_onunload(none);
        }
    }
    ClearDocumentSinks();
    DisconnectBrowser();
}

BOOL CPopupBlocker::IsFocusInObjectElement()
{
    // Input for an embedded control with its own window goes to that window, not to the document,
    // so no sink records it; focus on the control stands in for the user action. The NULL test
    // below keeps a missing focus from matching a control without a window.
    const HWND hwndFocus = ::GetFocus();
    for (CHTMLDocumentEvents* pSink : m_sinks) {
        CComPtr<IHTMLDocument2> spDocument;
        CComPtr<IHTMLElement> spActive;
        if (FAILED(pSink->GetDocument(&spDocument)) || FAILED(spDocument->get_activeElement(&spActive)) || !spActive)
            continue;
        if (UpperTagName(spActive) != L"OBJECT")
            continue;
        CComQIPtr<IHTMLObjectElement> spObjectElement(spActive);
        CComPtr<IDispatch> spObject;
        if (!spObjectElement || FAILED(spObjectElement->get_object(&spObject)) || !spObject)
            continue;
        CComQIPtr<IOleWindow> spWindow(spObject);
        HWND hwnd = NULL;
        if (spWindow && SUCCEEDED(spWindow->GetWindow(&hwnd)) && hwnd == hwndFocus && hwnd != NULL)
            return TRUE;
    }
    return FALSE;
}

BOOL CPopupBlocker::IsAllowedUrl(LPCWSTR pszUrl) const
{
    if (pszUrl == NULL)
        return FALSE;
    const size_t cchUrl = wcslen(pszUrl);
    for (const CString& strPrefix : m_allowUrlPrefixes) {
        // Case is ignored, and an empty prefix matches every address.
        if ((size_t)strPrefix.GetLength() <= cchUrl && _wcsnicmp(pszUrl, strPrefix, strPrefix.GetLength()) == 0)
            return TRUE;
    }
    if (m_allowDomains.empty())
        return FALSE;
    WCHAR szHost[256] = L"";
    URL_COMPONENTSW uc;
    memset(&uc, 0, sizeof uc);
    uc.dwStructSize = sizeof uc;
    uc.lpszHostName = szHost;
    uc.dwHostNameLength = 256;
    if (!::InternetCrackUrlW(pszUrl, 0, ICU_ESCAPE, &uc) || szHost[0] == 0)
        return FALSE;
    const int cchHost = (int)wcslen(szHost);
    for (const CString& strDomain : m_allowDomains) {
        const int cch = strDomain.GetLength();
        if (cch == cchHost) {
            if (_wcsicmp(szHost, strDomain) == 0)
                return TRUE;
        } else if (cch < cchHost) {
            // The host has to end with the entry right after a dot. For the entry b.test (6
            // characters), the host a.b.test (8) matches from index 2 with a dot at index 1;
            // ab.test (7) matches from index 1 but has an a before it, so it is refused.
            if (_wcsicmp(szHost + cchHost - cch, strDomain) == 0 && szHost[cchHost - cch - 1] == L'.')
                return TRUE;
        }
    }
    return FALSE;
}

int CPopupBlocker::ShowNotice()
{
    if (!m_fNotice || m_balloon.m_hWnd == NULL)
        return 0;
    HideNotice();
    const CString strText = FormatNoticeText(kNoticeTemplate);
    // HideNotice has turned the old balloon off before its text is freed. The new copy stays in
    // the member until the next notice or Detach; if it cannot be allocated, the tooltip gets a
    // null text.
    delete[] m_pszNoticeText;
    m_pszNoticeText = new (std::nothrow) wchar_t[strText.GetLength() + 1];
    if (m_pszNoticeText != NULL)
        wcscpy(m_pszNoticeText, strText);
    TOOLINFOW ti;
    memset(&ti, 0, sizeof ti);
    ti.cbSize = 44;
    ti.hwnd = m_balloon.m_hWnd;
    ti.uId = 0;
    ti.lpszText = m_pszNoticeText;
    m_balloon.SendMessage(TTM_UPDATETIPTEXTW, 0, (LPARAM)&ti);
    const CString strTitle = FormatNoticeText(kTitleTemplate);
    if (!strTitle.IsEmpty())
        m_balloon.SendMessage(TTM_SETTITLEW, TTI_NONE, (LPARAM)strTitle.GetString());
    POINT pt = { 0, 0 };
    // The owner answers 1 when it has filled in the screen point; any other answer leaves the
    // balloon off and starts no timers. The position is set before the activation, so the balloon
    // appears in place. One timer ends it after 10 seconds, the other moves it every 50
    // milliseconds.
    if (::SendMessageW(m_hwndOwner, WM_POPUPBLOCKER_GETANCHOR, 0, (LPARAM)&pt) == 1) {
        m_balloon.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x, pt.y));
        m_balloon.SendMessage(TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
        ::SetTimer(m_balloon.m_hWnd, IDT_POPUPBLOCKER_HIDE, 10000, NoticeTimerProc);
        ::SetTimer(m_balloon.m_hWnd, IDT_POPUPBLOCKER_TRACK, 50, NoticeTimerProc);
    }
    return 1;
}

BOOL CPopupBlocker::HideNotice()
{
    if (m_balloon.m_hWnd == NULL)
        return TRUE;
    TOOLINFOW ti;
    memset(&ti, 0, sizeof ti);
    ti.cbSize = 44;
    ti.hwnd = m_balloon.m_hWnd;
    ti.uId = 0;
    m_balloon.SendMessage(TTM_TRACKACTIVATE, FALSE, (LPARAM)&ti);
    ::KillTimer(m_balloon.m_hWnd, IDT_POPUPBLOCKER_HIDE);
    ::KillTimer(m_balloon.m_hWnd, IDT_POPUPBLOCKER_TRACK);
    return TRUE;
}

void CALLBACK CPopupBlocker::NoticeTimerProc(HWND hwnd, UINT, UINT_PTR idEvent, DWORD)
{
    TOOLINFOW ti;
    memset(&ti, 0, sizeof ti);
    ti.cbSize = 44;
    ti.hwnd = hwnd;
    ti.uId = 0;
    // The timer hands over only the window, so the object is taken from the lParam that
    // SetOwnerWindow stored with the tool.
    if (!::SendMessageW(hwnd, TTM_GETTOOLINFOW, 0, (LPARAM)&ti) || ti.lParam == 0)
        return;
    CPopupBlocker* pThis = reinterpret_cast<CPopupBlocker*>(ti.lParam);
    if (idEvent == IDT_POPUPBLOCKER_HIDE) {
        pThis->HideNotice();
    } else if (idEvent == IDT_POPUPBLOCKER_TRACK && pThis->m_hwndOwner != NULL) {
        // Asking the owner again makes the balloon follow it. When the owner gives no point any
        // more, the balloon is turned off, while the timers run on until HideNotice stops them.
        POINT pt = { 0, 0 };
        if (::SendMessageW(pThis->m_hwndOwner, WM_POPUPBLOCKER_GETANCHOR, 0, (LPARAM)&pt) == 1)
            ::SendMessageW(hwnd, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x, pt.y));
        else
            ::SendMessageW(hwnd, TTM_TRACKACTIVATE, FALSE, (LPARAM)&ti);
    }
}

BOOL CPopupBlocker::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD dwMsgMapID)
{
    // Map 1 is the number the constructor gave m_balloon. Returning TRUE keeps the click from the
    // tooltip's own procedure.
    if (dwMsgMapID == 1 && uMsg == WM_LBUTTONUP) {
        HideNotice();
        lResult = 0;
        return TRUE;
    }
    return FALSE;
}

CString CPopupBlocker::FormatNoticeText(LPCWSTR pszTemplate)
{
    CString strText(pszTemplate != NULL ? pszTemplate : L"");
    CString strDomain, strUrl;
    CComBSTR bstrLocation;
    if (m_pBrowser != NULL && SUCCEEDED(m_pBrowser->get_LocationURL(&bstrLocation)) && bstrLocation.Length() > 0) {
        const DWORD cch = bstrLocation.Length() + 1;
        WCHAR szHost[256] = L"";
        CString strExtra;
        URL_COMPONENTSW uc;
        memset(&uc, 0, sizeof uc);
        uc.dwStructSize = sizeof uc;
        uc.lpszHostName = szHost;
        uc.dwHostNameLength = 256;
        uc.lpszExtraInfo = strExtra.GetBuffer(cch);
        uc.dwExtraInfoLength = cch;
        if (::InternetCrackUrlW(bstrLocation, 0, 0, &uc)) {
            strDomain = szHost;
            const DWORD cchExtra = uc.dwExtraInfoLength;
            strUrl = bstrLocation.m_str;
            // Cuts the query and fragment from the shown address: with ?id=1 at the end,
            // dwExtraInfoLength comes back as 5 and the last 5 characters go.
            if (cchExtra >= 1 && cchExtra <= (DWORD)strUrl.GetLength())
                strUrl = strUrl.Left(strUrl.GetLength() - cchExtra);
        }
        strExtra.ReleaseBuffer(0);
    }
    CString strCount;
    strCount.Format(L"%d", m_blockedCount);
    ReplacePlaceholder(strText, strCount, L"{BLOCK-COUNT", L"}", 0);
    ReplacePlaceholder(strText, strDomain, L"{SITE-DOMAIN", L"}", 40);
    ReplacePlaceholder(strText, strUrl, L"{SITE-URL", L"}", 40);
    return strText;
}

int CPopupBlocker::ReplacePlaceholder(CString& strText, LPCWSTR pszValue, LPCWSTR pszOpen, LPCWSTR pszClose,
                                      int nDefaultLength)
{
    if (pszValue == NULL || pszOpen == NULL || pszClose == NULL)
        return 0;
    const int cchOpen = (int)wcslen(pszOpen);
    const int cchClose = (int)wcslen(pszClose);
    int from = 0;
    for (;;) {
        const int at = strText.Find(pszOpen, from);
        if (at < 0 || cchOpen == 0)
            break;
        const int close = strText.Find(pszClose, at + cchOpen);
        if (close < 0 || cchClose == 0) {
            from = at + 1;
            continue;
        }
        const CString strPlaceholder = strText.Mid(at, close + cchClose - at);
        const CString strInside = strText.Mid(at + cchOpen, close - at - cchOpen);
        // {SITE-DOMAIN} has nothing inside and takes the default, 40; {SITE-DOMAIN:20} has ":20"
        // inside, whose first character is skipped, so 20 applies. A length of 0, the default for
        // the count, means no shortening.
        const int nLength = strInside.IsEmpty() ? nDefaultLength : _wtoi(strInside.Mid(1));
        CString strValue(pszValue);
        if (nLength > 0) {
            std::vector<wchar_t> buffer(nLength + 1, 0);
            // The length includes the terminating null, so 40 leaves at most 39 characters. If the
            // call fails, the full value stays.
            if (::PathCompactPathExW(buffer.data(), pszValue, (UINT)nLength, 0))
                strValue = buffer.data();
        }
        // A brace from the value is masked until the end of this call, so that the search cannot
        // take it for a placeholder; the last Replace turns it back.
        strValue.Replace(L"{", L"{7B}");
        // Every occurrence of this very placeholder, from here on.
        int pos = at;
        for (;;) {
            const int next = strText.Find(strPlaceholder, pos);
            if (next < 0)
                break;
            strText = strText.Left(next) + strValue + strText.Mid(next + strPlaceholder.GetLength());
            pos = next + strValue.GetLength();
        }
        from = at + strValue.GetLength();
    }
    strText.Replace(L"{7B}", L"{");
    return 1;
}
