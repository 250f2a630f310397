// How a floating window's page gets there and stays current: an HTML text shown as the document,
// reloads by hand and on the timer, which navigations stay in the window and which go to a new
// one, and the work at the end of a load. All of it on the window's thread.
#include "BrowserWnd.h"
#include "NavigateSound.h"

#include <commctrl.h>
#include <mshtmdid.h>

#include "DocumentGeometry.h"
#include "Helpers.h"

// Each _ATL_FUNC_INFO describes one browser event to ATL's event sink, which uses it to turn the
// dispatch arguments into a plain __stdcall call. The argument count and types here must match the
// handler's parameters in order. The last entry of this one is a VT_BOOL by reference, which is
// how OnBeforeNavigate2 can write its Cancel answer back to the browser.
_ATL_FUNC_INFO CBrowserWnd::kBeforeNavigate2Info = {
    CC_STDCALL, VT_EMPTY, 7,
    { VT_DISPATCH, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF,
      VT_VARIANT | VT_BYREF, VT_BOOL | VT_BYREF }
};
_ATL_FUNC_INFO CBrowserWnd::kNavigateComplete2Info = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CBrowserWnd::kDocumentCompleteInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CBrowserWnd::kProgressChangeInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_I4 } };
_ATL_FUNC_INFO CBrowserWnd::kQuitInfo = { CC_STDCALL, VT_EMPTY, 0, { VT_EMPTY } };

namespace {

// The text of a VARIANT argument, following one reference.
CString VariantText(const VARIANT* p)
{
    // The browser may wrap an argument in a VARIANT that points to another VARIANT. One step is
    // followed, and whatever is not text after that comes back as an empty string.
    if (p != NULL && p->vt == (VT_VARIANT | VT_BYREF))
        p = p->pvarVal;
    if (p != NULL && p->vt == VT_BSTR && p->bstrVal != NULL)
        return CString(p->bstrVal);
    if (p != NULL && p->vt == (VT_BSTR | VT_BYREF) && p->pbstrVal != NULL && *p->pbstrVal != NULL)
        return CString(*p->pbstrVal);
    return CString();
}

// VariantText gives an empty string both for an empty text and for an argument that is no text at
// all. This check tells the two apart, so that a missing address is not taken for a match with the
// window's own.
bool IsStringArgument(const VARIANT* p)
{
    if (p != NULL && p->vt == (VT_VARIANT | VT_BYREF))
        p = p->pvarVal;
    return p != NULL && (p->vt == VT_BSTR || p->vt == (VT_BSTR | VT_BYREF));
}

// TRUE when post data holds at least one byte.
bool HasPostData(const VARIANT* p)
{
    if (p != NULL && p->vt == (VT_VARIANT | VT_BYREF))
        p = p->pvarVal;
    if (p == NULL || p->vt == VT_EMPTY || p->vt == VT_NULL || p->vt == VT_ERROR)
        return false;
    const SAFEARRAY* psa = NULL;
    if (p->vt & VT_ARRAY)
        psa = (p->vt & VT_BYREF) ? (p->pparray != NULL ? *p->pparray : NULL) : p->parray;
    if (psa == NULL)
        return false;
    // The starting bounds describe an empty array. An array with bounds 0 and 0 holds one byte and
    // counts as data, while 0 and -1 holds none.
    LONG lower = 0, upper = -1;
    if (FAILED(::SafeArrayGetLBound(const_cast<SAFEARRAY*>(psa), 1, &lower)) ||
        FAILED(::SafeArrayGetUBound(const_cast<SAFEARRAY*>(psa), 1, &upper)))
        return false;
    return upper >= lower;
}

bool StartsWithNoCase(const CString& str, LPCWSTR pszPrefix)
{
    const int n = lstrlenW(pszPrefix);
    return str.GetLength() >= n && str.Left(n).CompareNoCase(pszPrefix) == 0;
}

} // namespace

BOOL CBrowserWnd::SuppressNavigateSound(BOOL fRestore)
{
    return CNavigateSound::Suppress(fRestore);
}

// The text is read through the caller's pointer while the message is handled and is not freed
// here, so the pointer must stay valid until the handler returns.
LRESULT CBrowserWnd::OnLoadHtmlMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    return lParam != 0 ? LoadHTMLSource((LPCWSTR)lParam) : E_INVALIDARG;
}

// Replaces the content of the document already in the control, without navigating, by streaming
// UTF-8 bytes into it. A document must therefore exist first. S_FALSE means there was no window or
// no text, and it still passes a SUCCEEDED test, so a caller that must know whether anything was
// loaded has to compare with S_OK.
HRESULT CBrowserWnd::LoadHTMLSource(LPCWSTR pszText)
{
    if (m_hWnd == NULL || !::IsWindow(m_hWnd))
        return S_FALSE;
    if (!m_spBrowser)
        return E_FAIL;
    CComPtr<IDispatch> spDocument;
    HRESULT hr = m_spBrowser->get_Document(&spDocument);
    if (FAILED(hr))
        return hr;
    if (!spDocument)
        return E_FAIL;
    CComQIPtr<IPersistStreamInit> spPersist(spDocument);
    if (!spPersist)
        return E_NOINTERFACE;
    // With a length of -1 the conversion counts the terminating zero, which is taken off again:
    // "AB" gives 3 and cb becomes 2. A failed conversion returns 0, so cb is -1 and ends in the
    // same early return as an empty text.
    const int cb = pszText != NULL ? ::WideCharToMultiByte(CP_UTF8, 0, pszText, -1, NULL, 0, NULL, NULL) - 1 : 0;
    if (cb <= 0)
        return S_FALSE;
    // The byte-order mark tells the document the text is UTF-8.
    const HGLOBAL hGlobal = ::GlobalAlloc(GMEM_FIXED, cb + 3);
    if (hGlobal == NULL)
        return E_OUTOFMEMORY;
    BYTE* p = static_cast<BYTE*>(hGlobal);
    p[0] = 0xEF;
    p[1] = 0xBB;
    p[2] = 0xBF;
    ::WideCharToMultiByte(CP_UTF8, 0, pszText, -1, reinterpret_cast<char*>(p + 3), cb, NULL, NULL);
    CComPtr<IStream> spStream;
    // TRUE hands the memory block to the stream, which frees it with its last release. Only when
    // no stream was made does the block still belong to this method, hence the GlobalFree in the
    // failure branch alone.
    hr = ::CreateStreamOnHGlobal(hGlobal, TRUE, &spStream);
    if (FAILED(hr)) {
        ::GlobalFree(hGlobal);
        return hr;
    }
    // The stream takes its length from the memory block, which may be larger than was asked for.
    // Setting the size cuts it to the mark and the text, 5 bytes for a text of 2, so no stray
    // bytes are parsed as page content.
    ULARGE_INTEGER size;
    size.QuadPart = (ULONGLONG)cb + 3;
    spStream->SetSize(size);
    if (FAILED(hr = spPersist->InitNew()))
        return hr;
    return spPersist->Load(spStream);
}

// Takes the active state away from the page. The object behind get_Application is tried first, and
// the browser control itself when that gives no in-place object. TRUE says only that a browser
// exists, not that anything was deactivated.
BOOL CBrowserWnd::UIDeactivateControl()
{
    if (!m_spBrowser)
        return FALSE;
    CComPtr<IDispatch> spApplication;
    CComPtr<IOleInPlaceObject> spInPlace;
    if (SUCCEEDED(m_spBrowser->get_Application(&spApplication)) && spApplication) {
        CComPtr<IOleInPlaceActiveObject> spActive;
        if (SUCCEEDED(spApplication.QueryInterface(&spActive)) && spActive)
            spActive.QueryInterface(&spInPlace);
    }
    if (!spInPlace)
        m_spBrowser.QueryInterface(&spInPlace);
    if (spInPlace)
        spInPlace->UIDeactivate();
    return TRUE;
}

// Picks one of three ways to reload. A window with its own HTML text streams that text in again,
// an error or blank page is left by navigating to the stored address, and any other page is
// refreshed where it stands. The order matters because a window showing its own text may well
// report a blank address.
void CBrowserWnd::Refresh(BWREFRESH reason)
{
    // A suspended plugin holds every load back; the reload is tried again in ten seconds.
    if (Shared()->suspend.load()) {
        SetTimer(IDT_BW_RETRYREFRESH, 10000);
        return;
    }
    UIDeactivateControl();
    {
        // The reason is stored before the connection test, so it is kept even when no reload
        // follows.
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_refreshReason = reason;
    }
    if (!IsInternetConnected() || !m_spBrowser)
        return;
    // OnBeforeNavigate2 may have put the control offline during an earlier navigation, so that
    // state is cleared before loading again.
    m_spBrowser->put_Offline(VARIANT_FALSE);
    SuppressNavigateSound(FALSE);
    FreezeDisplay();
    CString strHTML, strURL;
    {
        // Both texts are copied under the lock and used after it is released, so other threads do
        // not wait while the browser is being called.
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        strHTML = m_strHTMLSource;
        strURL = m_strURL;
    }
    CComBSTR location;
    m_spBrowser->get_LocationURL(&location);
    const CString strLocation(location.m_str != NULL ? location.m_str : L"");
    if (!strHTML.IsEmpty()) {
        LoadHTMLSource(strHTML);
    } else if (StartsWithNoCase(strLocation, L"res://") || StartsWithNoCase(strLocation, L"about:")) {
        // An error page or a blank page: the window's own address again.
        CComVariant empty;
        m_spBrowser->Navigate(CComBSTR(strURL), &empty, &empty, &empty, &empty);
    } else {
        CComVariant level(3L);
        m_spBrowser->Refresh2(&level);
    }
}

// Decides for each navigation whether it is cancelled, stays in this window or is sent to a new
// one. Setting Cancel to VARIANT_TRUE stops the navigation here; leaving it alone lets the browser
// go on.
void __stdcall CBrowserWnd::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags,
                                              VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers,
                                              VARIANT_BOOL* Cancel)
{
    SuppressNavigateSound(TRUE);
    const CString strAddress = VariantText(URL);
    const bool fPost = HasPostData(PostData);
    CString strURL;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        strURL = m_strURL;
    }
    if (Shared()->suspend.load()) {
        if (Cancel != NULL)
            *Cancel = VARIANT_TRUE;
        // All navigation is cancelled while suspended, but the retry timer is set only for the
        // window's own address without post data. A link to another page or a submitted form is
        // dropped and not tried again later.
        if (IsStringArgument(URL) && strAddress == strURL && !fPost)
            SetTimer(IDT_BW_RETRYREFRESH, 10000);
        return;
    }
    if (!m_spBrowser)
        return;
    // COM guarantees a stable pointer only for IUnknown, so both objects are asked for it before
    // being compared. Equal pointers mean the event comes from the browser itself, and different
    // ones that it comes from a frame within the page.
    CComPtr<IUnknown> spSelf;
    CComPtr<IUnknown> spSource;
    m_spBrowser->QueryInterface(IID_IUnknown, (void**)&spSelf);
    if (pDisp != NULL)
        pDisp->QueryInterface(IID_IUnknown, (void**)&spSource);
    const bool fTopLevel = spSelf != NULL && spSelf == spSource;
    const CString strTarget = VariantText(TargetFrameName);
    // Resource pages, the internal-open option, a held Ctrl key, frames and named targets all keep
    // the navigation out of the new-window branch.
    const bool fStays = StartsWithNoCase(strAddress, L"res://") || GetOption(BWOPT_INTERNALOPEN) == 1 ||
                        (::GetKeyState(VK_CONTROL) & 0x8000) != 0 || !fTopLevel || !strTarget.IsEmpty();
    // The address comparison is exact, including case. With the stored address ending in /a, a
    // plain click leading to /b opens a new window, a reload of /a stays, and a form posted to /a
    // opens a new window because of its data.
    if (!fStays && (strAddress != strURL || fPost)) {
        // Another page, or a form sent to this one: a new window shows it, the clip stays.
        SuppressNavigateSound(FALSE);
        CComVariant target(L"_BLANK");
        m_spBrowser->Navigate(CComBSTR(strAddress), Flags, &target, PostData, Headers);
        if (Cancel != NULL)
            *Cancel = VARIANT_TRUE;
        return;
    }
    m_spBrowser->put_Offline(IsInternetConnected() ? VARIANT_FALSE : VARIANT_TRUE);
    if (fTopLevel)
        FreezeDisplay();
}

// Frames raise this event too, and they are filtered out by the same identity test as in
// OnBeforeNavigate2. For the page itself the document window is hooked and the zoom applied early,
// before the load has ended.
void __stdcall CBrowserWnd::OnNavigateComplete2(IDispatch* pDisp, VARIANT*)
{
    if (!m_spBrowser || pDisp == NULL)
        return;
    CComPtr<IUnknown> spSelf;
    CComPtr<IUnknown> spSource;
    m_spBrowser->QueryInterface(IID_IUnknown, (void**)&spSelf);
    pDisp->QueryInterface(IID_IUnknown, (void**)&spSource);
    if (spSelf == NULL || spSelf != spSource)
        return;
    HookDocumentWindow();
    short zoom;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        zoom = m_zoom;
    }
    if (zoom > 0 && zoom != 100)
        SendMessage(WM_BW_APPLYZOOM, (WPARAM)(LONG)zoom, 1);
}

void __stdcall CBrowserWnd::OnDocumentComplete(IDispatch*, VARIANT*)
{
    // The end of a load is told by the progress reports.
}

void __stdcall CBrowserWnd::OnProgressChange(long progress, long progressMax)
{
    if (!m_spBrowser)
        return;
    READYSTATE state = READYSTATE_UNINITIALIZED;
    // The flag notes that the browser was caught in an unfinished state. OnLoadFinished reads it
    // to decide on a snapshot, so it is cleared only after that call.
    if (SUCCEEDED(m_spBrowser->get_ReadyState(&state)) && state != READYSTATE_COMPLETE)
        m_loadSeen = TRUE;
    // A report of 0 out of 0 is treated as the end of a load. Everything below this block handles
    // a load still under way.
    if (progress == 0 && progressMax == 0) {
        // A new control starts on a blank page, whose document takes the window's own page text.
        if (m_sourceAwaitsBlankPage) {
            // Cleared before the text is loaded, because that load brings progress reports of its
            // own, which must not start it a second time.
            m_sourceAwaitsBlankPage = FALSE;
            CString strHTML;
            {
                CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
                strHTML = m_strHTMLSource;
            }
            if (!strHTML.IsEmpty())
                LoadHTMLSource(strHTML);
        }
        // NULL drops the hooks on the previous page's plug-in windows and searches the whole
        // current page again.
        HookPluginWindows(NULL);
        if (m_progress.m_hWnd != NULL)
            m_progress.ShowWindow(SW_HIDE);
        HookDocumentWindow();
        const BOOL fCanZoom = CanZoomCurrentDocument();
        // Work is needed only when the answer changes. A page that can no longer be zoomed is
        // scrolled back to its origin, so no old offset remains.
        if (fCanZoom != m_canZoom) {
            m_canZoom = fCanZoom;
            if (!fCanZoom) {
                POINT origin = { 0, 0 };
                put_ScrollPos(origin);
            }
        }
        OnLoadFinished();
        m_loadSeen = FALSE;
        return;
    }
    short zoom;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        zoom = m_zoom;
    }
    if (zoom > 0 && zoom != 100)
        SendMessage(WM_BW_APPLYZOOM, (WPARAM)(LONG)zoom, 1);
    if (m_progress.m_hWnd == NULL)
        return;
    // A progress of -1 carries no position, so the bar is hidden rather than set.
    if (progress != -1) {
        m_progress.SendMessage(PBM_SETRANGE32, 0, progressMax);
        m_progress.SendMessage(PBM_SETPOS, progress, 0);
        m_progress.ShowWindow(SW_SHOWNA);
    } else {
        m_progress.ShowWindow(SW_HIDE);
    }
}

// Brings the window into line with the page just loaded: zoom, event sinks, opacity, background,
// control size, clip and title, in that order. Listeners are told by Fire_DocumentComplete only
// after all of this. With no document the display is still unfrozen and the control fitted, so the
// window does not stay frozen.
void CBrowserWnd::OnLoadFinished()
{
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    if (!m_spBrowser || !spDoc) {
        UnfreezeDisplay();
        SendMessage(WM_BW_FITCONTROL, 0, 0);
        return;
    }
    short zoom;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        zoom = m_zoom;
    }
    if (zoom > 0 && zoom != 100)
        SendMessage(WM_BW_APPLYZOOM, (WPARAM)(LONG)zoom, 1);
    m_documentEvents.Advise(spDoc);
    // A page that runs an applet is shown opaque: the opacity setting is switched off for it.
    if (!(m_ambient.GetDownloadControl() & DLCTL_NO_JAVA) && HasAppletElement(m_spBrowser)) {
        VARIANT_BOOL fEnabled = VARIANT_FALSE;
        BYTE now = 255;
        get_LayeredWindowAlphaEnable(&fEnabled);
        get_NowLayeredWindowAlpha(&now);
        if (fEnabled == VARIANT_TRUE && now < 255)
            put_LayeredWindowAlphaEnable(VARIANT_FALSE);
    }
    CComPtr<IHTMLWindow2> spWindow;
    if (SUCCEEDED(spDoc->get_parentWindow(&spWindow)) && spWindow)
        m_windowEvents.Advise(spWindow);
    // The page's background colour fills around and behind the page.
    const COLORREF cr = ReadDocumentColour();
    if (cr != m_pageColour) {
        m_pageColour = cr;
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    if (GetOption(BWOPT_GRAYSCALE) == 1)
        SetGrayscaleFilter();
    // The control: the page's width, or the whole window for a page that cannot be zoomed.
    if (m_host.m_hWnd != NULL) {
        // A page that can be zoomed keeps its position and height and takes only the stored width.
        // Otherwise the control goes to 0,0 and fills the window's client area.
        if (m_canZoom) {
            RECT rc;
            m_host.GetClientRect(&rc);
            ULONG width;
            {
                CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
                width = m_internalWidth;
            }
            m_host.SetWindowPos(NULL, 0, 0, (int)width, rc.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            RECT rc;
            GetClientRect(&rc);
            m_host.SetWindowPos(NULL, 0, 0, rc.right, rc.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    SendMessage(WM_BW_FITCONTROL, 0, 0);
    RestoreClip();
    if (m_host.m_hWnd != NULL && !m_host.IsWindowVisible() && GetOption(BWOPT_PICTUREMODE) != 1)
        UnfreezeDisplay();
    // The title bar shows when the page says it last changed, as the user's locale writes a time.
    {
        CString strTime;
        CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
        CComBSTR modified;
        DATE date = 0;
        SYSTEMTIME st;
        WCHAR szTime[64];
        // Each step must succeed for the next to run, and any failure leaves the text empty, which
        // is passed on as NULL. GetTimeFormatW writes the time of day only, so no date appears.
        if (spDoc && SUCCEEDED(spDoc->get_lastModified(&modified)) && modified.Length() > 0 &&
            SUCCEEDED(::VarDateFromStr(modified, LOCALE_USER_DEFAULT, 0, &date)) &&
            ::VariantTimeToSystemTime(date, &st) &&
            ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, NULL, szTime, _countof(szTime)) > 0)
            strTime = szTime;
        m_title.SetTimeText(strTime.IsEmpty() ? NULL : strTime.GetString());
    }
    Fire_DocumentComplete();
    // A load that was seen under way leaves a snapshot in the window's history.
    if (m_loadSeen)
        OnSnapshot();
}

// Both sinks are disconnected here, so page and window events stop reaching this object once the
// browser quits.
void __stdcall CBrowserWnd::OnQuit()
{
    m_documentEvents.UnadviseCurrent();
    m_windowEvents.UnadviseCurrent();
}

// The address comes from the caller if given, then from the page now shown, and from the stored
// address when there is no browser. The page opens in a separate Internet Explorer process that is
// told not to read it from the cache, and it stays open on its own after the pointer here is
// released.
void CBrowserWnd::OpenInInternetExplorer(LPCWSTR pszURL)
{
    CComBSTR bstrURL;
    if (pszURL != NULL) {
        bstrURL = pszURL;
    } else if (m_spBrowser) {
        m_spBrowser->get_LocationURL(&bstrURL);
    } else {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        bstrURL = m_strURL.GetString();
    }
    CComPtr<IWebBrowser2> spExplorer;
    if (FAILED(spExplorer.CoCreateInstance(CLSID_InternetExplorer, NULL, CLSCTX_LOCAL_SERVER)) || !spExplorer)
        return;
    CComVariant flags((long)navNoReadFromCache);
    CComVariant empty;
    spExplorer->Navigate(bstrURL, &flags, &empty, &empty, &empty);
    spExplorer->put_Visible(VARIANT_TRUE);
}
