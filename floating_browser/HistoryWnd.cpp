/*
 * Shows stored pages one at a time in an embedded browser control, with a drop-down and a slider
 * kept on the same page number. SetData supplies the collection; while the window is hidden the
 * pages wait for WM_SHOWWINDOW, which fills the controls and loads the current page. The buttons
 * go through MovePage and SelectPage, while the drop-down and the slider set each other and then
 * call ShowPage. ShowPage notes the address it sends in m_strShowing, and OnBeforeNavigate2 uses
 * that note to tell the viewer's own loads from links. OnCreate builds the child windows and the
 * event connection, and OnDestroy takes them down before the handler object is released.
 */
#include "HistoryWnd.h"

#include <shlwapi.h>

#include <atlapp.h>
#include <atlframe.h>

#include "HistoryListCtrl.h"
#include "NavigateSound.h"
#include "resource.h"

// Describes the event's seven arguments to ATL, which calls OnBeforeNavigate2 by this table. The
// order and types must match that method's parameters, or the call gets a wrong stack.
_ATL_FUNC_INFO CHistoryWnd::kBeforeNavigate2Info = {
    CC_STDCALL, VT_EMPTY, 7,
    { VT_DISPATCH, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF,
      VT_VARIANT | VT_BYREF, VT_BOOL | VT_BYREF }
};

namespace {

// Frame name given to links sent out of the viewer. OnBeforeNavigate2 lets a navigation already
// carrying this name pass, so sending a link out does not start another round of sending.
const wchar_t kLinkTarget[] = L"PIVLETHISTORY";

// The argument itself, following one reference.
const VARIANT* Deref(const VARIANT* p)
{
    // Follows nested variant references until it reaches another type or null, so callers must
    // still test the result for null.
    while (p != NULL && p->vt == (VT_VARIANT | VT_BYREF))
        p = p->pvarVal;
    return p;
}

// Reads a string argument whether the string is held directly or by reference. A null pointer, a
// null string and a non-string type give empty text, so callers can compare the result without
// further tests.
CString HistoryVariantText(const VARIANT* p)
{
    p = Deref(p);
    if (p == NULL)
        return CString();
    if (p->vt == VT_BSTR)
        return CString(p->bstrVal != NULL ? p->bstrVal : L"");
    if (p->vt == (VT_BSTR | VT_BYREF) && p->pbstrVal != NULL && *p->pbstrVal != NULL)
        return CString(*p->pbstrVal);
    return CString();
}

// Compares the scheme without regard to case. An address shorter than the prefix simply compares
// unequal.
bool IsWebAddress(const CString& url)
{
    return url.Left(7).CompareNoCase(L"http://") == 0 || url.Left(8).CompareNoCase(L"https://") == 0;
}

} // namespace

CHistoryWnd::CHistoryWnd()
    : m_pUIHandler(new CHistoryUIHandler)
{
}

// The window goes first, because OnDestroy still uses the handler to detach it from the host; only
// then is the viewer's reference given up.
CHistoryWnd::~CHistoryWnd()
{
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        DestroyWindow();
    m_pUIHandler->Release();
}

HWND CHistoryWnd::Create(HWND hWndOwner, RECT& rc, LPCWSTR pszTitle, DWORD dwStyle, DWORD dwExStyle)
{
    // The icon and cursor are put into the class data before the base Create, which registers the
    // class from it on first use.
    GetWndClassInfo().m_wc.hIcon =
        ::LoadIconW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDI_PIVLET));
    GetWndClassInfo().m_wc.hCursor = ::LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    return CWindowImpl<CHistoryWnd, CWindow, CFrameWinTraits>::Create(
        hWndOwner, rc, pszTitle, dwStyle | WS_CLIPCHILDREN, dwExStyle);
}

// ---- data and pages

UINT CHistoryWnd::Count()
{
    long length = 0;
    // A missing collection, a failed call and a negative length count as no pages, which keeps the
    // cast to UINT from turning -1 into a huge count.
    if (!m_spCollection || FAILED(m_spCollection->get_length(&length)) || length < 0)
        return 0;
    return (UINT)length;
}

void CHistoryWnd::SetData(IHistoryDataCollection* pCollection, UINT index)
{
    m_spCollection = pCollection;
    const UINT count = Count();
    // An index past the end falls back to the last page: with 3 pages, index 7 becomes 2. An empty
    // collection gives 0, since count - 1 would wrap.
    m_index = count == 0 ? 0 : (index >= count ? count - 1 : index);
    // A hidden or not yet created viewer only keeps the data. OnShowWindow does the same three
    // steps when the window appears.
    if (m_hWnd != NULL && IsWindowVisible()) {
        FillPageList();
        UpdateSlider();
        ShowPage(m_index);
    }
}

void CHistoryWnd::FillPageList()
{
    if (m_pageList == NULL)
        return;
    ::SendMessageW(m_pageList, CB_RESETCONTENT, 0, 0);
    const UINT count = Count();
    for (UINT i = 0; i < count; ++i) {
        CComVariant item;
        // A page that cannot be read keeps date 0 but still gets its row, so row numbers stay
        // equal to page numbers. OnCommand relies on that when it passes the selected row to
        // ShowPage.
        DATE date = 0;
        if (SUCCEEDED(m_spCollection->item(CComVariant((long)i), &item)) && item.vt == VT_DISPATCH &&
            item.pdispVal != NULL) {
            CComQIPtr<IHistoryData> spData(item.pdispVal);
            if (spData)
                spData->get_Date(&date);
        }
        CString text;
        text.Format(L"%s - %s", CHistoryListCtrl::FormatDate(date).GetString(), L"");
        COMBOBOXEXITEMW cbi = {};
        cbi.mask = CBEIF_TEXT;
        // An item number of -1 appends at the end, which keeps the rows in collection order.
        cbi.iItem = -1;
        cbi.pszText = const_cast<LPWSTR>(text.GetString());
        ::SendMessageW(m_pageList, CBEM_INSERTITEMW, 0, (LPARAM)&cbi);
    }
    ::SendMessageW(m_pageList, CB_SETCURSEL, m_index, 0);
}

void CHistoryWnd::UpdateSlider()
{
    const UINT count = Count();
    // With no pages the range is left alone: count - 1 would wrap around for an unsigned zero.
    if (m_slider == NULL || count == 0)
        return;
    ::SendMessageW(m_slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, count - 1));
    ::SendMessageW(m_slider, TBM_SETPOS, TRUE, m_index);
}

// Loads one page into the browser control without touching the drop-down or slider; callers set
// those. An index out of range or a page without a path leaves the present page and m_index as
// they were.
void CHistoryWnd::ShowPage(UINT index)
{
    if (!m_spBrowser || index >= Count())
        return;
    CComVariant item;
    VARIANT vIndex;
    vIndex.vt = VT_UINT;
    vIndex.uintVal = index;
    if (FAILED(m_spCollection->item(vIndex, &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
        return;
    CComQIPtr<IHistoryData> spData(item.pdispVal);
    CComBSTR path;
    if (!spData || FAILED(spData->get_FilePath(&path)) || !path)
        return;
    // The index changes only once the page's path is known, so a failed read does not move the
    // current position.
    m_index = index;
    CString url;
    url.Format(L"file:///%s", path.m_str);
    // Suppression is lifted for this load and set again at the end of OnBeforeNavigate2.
    CNavigateSound::Suppress(FALSE);
    // The load stays in the viewer; see OnBeforeNavigate2.
    m_strShowing = url;
    CComVariant empty;
    // The address had to be noted before this call, because the navigation event can arrive before
    // Navigate returns. After a failure it is cleared, or a later file address would be taken for
    // the viewer's own load.
    if (FAILED(m_spBrowser->Navigate(CComBSTR(url), &empty, &empty, &empty, &empty)))
        m_strShowing.Empty();
}

// Sets both controls and then loads the page. Setting them by message raises no selection or
// scroll notification, so OnCommand and OnHScroll are not entered again from here.
void CHistoryWnd::SelectPage(UINT index)
{
    if (m_pageList != NULL)
        ::SendMessageW(m_pageList, CB_SETCURSEL, index, 0);
    if (m_slider != NULL)
        ::SendMessageW(m_slider, TBM_SETPOS, TRUE, index);
    ShowPage(index);
}

void CHistoryWnd::MovePage(int delta)
{
    const int count = (int)Count();
    if (count == 0 || delta == 0)
        return;
    // A step longer than the whole list is first reduced to its remainder, which also keeps the
    // sum below from overflowing. With 5 pages a step of 12 becomes 2, and a step of 10 becomes 0
    // and does nothing.
    if (delta > count || delta < -count) {
        delta %= count;
        if (delta == 0)
            return;
    }
    // The remainder of a negative number is negative in C++, so count is added before the second
    // remainder. From page 0 of 5 a step of -1 gives -1, then 4; from page 4 a step of 1 gives 5,
    // then 0.
    const int next = (((int)m_index + delta) % count + count) % count;
    SelectPage((UINT)next);
}

void __stdcall CHistoryWnd::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags,
                                              VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers,
                                              VARIANT_BOOL* Cancel)
{
    // Decides each navigation by its target name, its source and its address: links bound for
    // their own window pass, the viewer's pages pass once, and the rest is cancelled here, with
    // web addresses sent on.
    const CString url = HistoryVariantText(URL);
    // A link already on its way to the links' window goes there.
    if (HistoryVariantText(TargetFrameName).CompareNoCase(kLinkTarget) == 0) {
        CNavigateSound::Suppress(TRUE);
        return;
    }
    // The control may write the address it was given in its own form (slashes, escapes).
    CComPtr<IUnknown> spSelf, spSource;
    // COM objects are compared by their IUnknown pointers, the one interface whose pointer
    // identifies an object. The comparison separates the top-level browser from frames inside the
    // page, which also raise this event.
    if (m_spBrowser)
        m_spBrowser->QueryInterface(IID_IUnknown, (void**)&spSelf);
    if (pDisp != NULL)
        pDisp->QueryInterface(IID_IUnknown, (void**)&spSource);
    const bool fOwn = spSelf != NULL && spSelf == spSource;
    // The note is used up by one navigation. A later file address, for instance from a link on the
    // page, finds it empty and takes the other branch.
    if (!m_strShowing.IsEmpty() && fOwn &&
        (url.CompareNoCase(m_strShowing) == 0 || url.Left(5).CompareNoCase(L"file:") == 0)) {
        // A page the viewer itself asked for.
        m_strShowing.Empty();
    } else {
        // Links come from remote pages shown as local files: only web addresses leave for the
        // links' own window, anything else is stopped here.
        if (IsWebAddress(url) && ::PathIsURLW(url)) {
            CComQIPtr<IWebBrowser2> spSource(pDisp);
            if (spSource) {
                CComVariant target(kLinkTarget);
                CComVariant flags, postData, headers;
                // The arguments are copied out of their references, so the new navigation gets
                // plain values. A null argument leaves an empty variant, which Navigate takes as
                // not given.
                if (const VARIANT* p = Deref(Flags))
                    flags.Copy(p);
                if (const VARIANT* p = Deref(PostData))
                    postData.Copy(p);
                if (const VARIANT* p = Deref(Headers))
                    headers.Copy(p);
                spSource->Navigate(CComBSTR(url), &flags, &target, &postData, &headers);
            }
        }
        // The navigation inside the viewer is cancelled whether or not the link was sent on, so
        // the shown page stays.
        if (Cancel != NULL)
            *Cancel = VARIANT_TRUE;
    }
    CNavigateSound::Suppress(TRUE);
}

// ---- window

LRESULT CHistoryWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    const HINSTANCE hInst = (HINSTANCE)::GetModuleHandleW(NULL);
    // The tool bar and the drop-down are created as children of this window first and are put into
    // the bar's bands further down.
    m_toolbar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, NULL,
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT |
                                      TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE,
                                  0, 0, 0, 0, m_hWnd, (HMENU)(UINT_PTR)kToolBarId, hInst, NULL);
    if (m_toolbar != NULL) {
        ::SendMessageW(m_toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        // The back and forward pictures of the system's browser library, read as resources only.
        const HMODULE hLib = ::LoadLibraryExW(L"browseui.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
        if (hLib != NULL) {
            // The image list keeps its own copy of the pictures, so the library can be released
            // directly afterwards. Without the library the bar simply has no images.
            m_hToolImages = ImageList_LoadImageW(hLib, MAKEINTRESOURCEW(268), 16, 0, RGB(255, 0, 255), IMAGE_BITMAP,
                                                 LR_CREATEDIBSECTION);
            ::FreeLibrary(hLib);
        }
        if (m_hToolImages != NULL)
            ::SendMessageW(m_toolbar, TB_SETIMAGELIST, 0, (LPARAM)m_hToolImages);
        TBBUTTON buttons[2] = {};
        for (int i = 0; i < 2; ++i) {
            buttons[i].iBitmap = i;
            buttons[i].idCommand = i == 0 ? kBackCommand : kForwardCommand;
            buttons[i].fsState = TBSTATE_ENABLED;
            buttons[i].fsStyle = BTNS_SHOWTEXT;
            buttons[i].iString = -1;
        }
        ::SendMessageW(m_toolbar, TB_ADDBUTTONSW, 2, (LPARAM)buttons);
        ::SendMessageW(m_toolbar, TB_AUTOSIZE, 0, 0);
    }
    m_pageList = ::CreateWindowExW(0, WC_COMBOBOXEXW, NULL,
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_NOINTEGRALHEIGHT, 0, 0,
                                   200, 300, m_hWnd, (HMENU)(UINT_PTR)kPageListId, hInst, NULL);
    if (m_pageList != NULL)
        ::SendMessageW(m_pageList, WM_SETFONT, (WPARAM)::GetStockObject(DEFAULT_GUI_FONT), FALSE);
    m_slider = ::CreateWindowExW(0, TRACKBAR_CLASSW, NULL, WS_CHILD | WS_VISIBLE | TBS_HORZ, 0, 0, 100, 24, m_hWnd,
                                 (HMENU)(UINT_PTR)kSliderId, hInst, NULL);
    // Registers ATL's host window class, which m_host.Create needs.
    AtlAxWinInit();
    m_pUIHandler->SetNotifyWindow(m_hWnd, 0);
    RECT rc = { 0, 0, 100, 100 };
    m_host.Create(m_hWnd, rc, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, kBrowserId);
    if (m_host.m_hWnd != NULL) {
        m_host.SetExternalUIHandler(m_pUIHandler);
        m_host.CreateControl(L"about:blank");
        m_host.QueryControl(IID_IWebBrowser2, (void**)&m_spBrowser);
        // The flag records a successful connection, so OnDestroy disconnects only what was
        // connected.
        if (m_spBrowser && SUCCEEDED(DispEventAdvise(m_spBrowser, &DIID_DWebBrowserEvents2)))
            m_advised = true;
    }
    m_rebar = ::CreateWindowExW(0, REBARCLASSNAMEW, NULL,
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                                    RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER,
                                0, 0, 0, 0, m_hWnd, (HMENU)(UINT_PTR)kReBarId, hInst, NULL);
    if (m_rebar != NULL) {
        REBARINFO rbi = { sizeof(REBARINFO) };
        ::SendMessageW(m_rebar, RB_SETBARINFO, 0, (LPARAM)&rbi);
        const HWND children[2] = { m_toolbar, m_pageList };
        for (int i = 0; i < 2; ++i) {
            if (children[i] == NULL)
                continue;
            RECT rcChild = { 0, 0, 0, 0 };
            if (i == 0) {
                // The tool bar was created with size zero, so its band is sized from the room its
                // buttons need; the drop-down is measured from its window instead.
                SIZE size = { 0, 0 };
                ::SendMessageW(m_toolbar, TB_GETMAXSIZE, 0, (LPARAM)&size);
                rcChild.right = size.cx;
                rcChild.bottom = size.cy;
            } else {
                ::GetWindowRect(children[i], &rcChild);
                ::OffsetRect(&rcChild, -rcChild.left, -rcChild.top);
            }
            REBARBANDINFOW band = {};
            band.cbSize = sizeof(band);
            band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_SIZE;
            band.fStyle = RBBS_CHILDEDGE | (i == 0 ? RBBS_USECHEVRON : 0);
            band.hwndChild = children[i];
            band.cxMinChild = i == 0 ? rcChild.right : 100;
            band.cyMinChild = rcChild.bottom;
            band.cx = rcChild.right + 20;
            ::SendMessageW(m_rebar, RB_INSERTBANDW, (WPARAM)-1, (LPARAM)&band);
        }
        const UINT bands = (UINT)::SendMessageW(m_rebar, RB_GETBANDCOUNT, 0, 0);
        for (UINT i = 0; i < bands; ++i)
            ::SendMessageW(m_rebar, RB_MAXIMIZEBAND, i, TRUE);
    }
    return 0;
}

void CHistoryWnd::Layout()
{
    // Stacks the bar, the slider and the browser from top to bottom. The bar is told of the size
    // change first, as its height may change with the width and the rest starts below it.
    RECT rc;
    GetClientRect(&rc);
    int top = 0;
    if (m_rebar != NULL) {
        ::SendMessageW(m_rebar, WM_SIZE, 0, 0);
        RECT rb;
        ::GetWindowRect(m_rebar, &rb);
        top = rb.bottom - rb.top;
    }
    if (m_slider != NULL) {
        RECT rs;
        ::GetWindowRect(m_slider, &rs);
        const int h = rs.bottom - rs.top;
        ::SetWindowPos(m_slider, NULL, 0, top, rc.right, h, SWP_NOZORDER | SWP_NOACTIVATE);
        top += h;
    }
    if (m_host.m_hWnd != NULL)
        m_host.SetWindowPos(NULL, 0, top, rc.right, rc.bottom > top ? rc.bottom - top : 0, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CHistoryWnd::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    Layout();
    return 0;
}

LRESULT CHistoryWnd::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // Left unhandled so that default processing of the message goes on.
    bHandled = FALSE;
    if (wParam) {
        FillPageList();
        UpdateSlider();
        ShowPage(m_index);
    }
    return 0;
}

LRESULT CHistoryWnd::OnHScroll(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if ((HWND)lParam != m_slider || m_slider == NULL) {
        bHandled = FALSE;
        return 0;
    }
    // Key and channel steps go through MovePage, whose wrap-around then sets the slider,
    // overriding the position the slider gave itself.
    switch (LOWORD(wParam)) {
    case TB_LINEUP:
    case TB_PAGEUP:
    case TB_TOP:
        MovePage(-1);
        break;
    case TB_LINEDOWN:
    case TB_PAGEDOWN:
    case TB_BOTTOM:
        MovePage(1);
        break;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: {
        const UINT pos = (UINT)::SendMessageW(m_slider, TBM_GETPOS, 0, 0);
        // Dragging sends many notifications for one position. Only a changed position loads a
        // page, and the final one on release does not load it again.
        if (pos != m_index) {
            if (m_pageList != NULL)
                ::SendMessageW(m_pageList, CB_SETCURSEL, pos, 0);
            ShowPage(pos);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CHistoryWnd::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (LOWORD(wParam) == kPageListId && HIWORD(wParam) == CBN_SELCHANGE && (HWND)lParam == m_pageList) {
        const LRESULT sel = ::SendMessageW(m_pageList, CB_GETCURSEL, 0, 0);
        if (sel >= 0) {
            if (m_slider != NULL)
                ::SendMessageW(m_slider, TBM_SETPOS, TRUE, sel);
            ShowPage((UINT)sel);
        }
        return 0;
    }
    // Button clicks and the command sent by ShowChevronMenu both arrive here with notification
    // code 0.
    if (HIWORD(wParam) == 0 || HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kBackCommand) {
            MovePage(-1);
            return 0;
        }
        if (LOWORD(wParam) == kForwardCommand) {
            MovePage(1);
            return 0;
        }
    }
    bHandled = FALSE;
    return 0;
}

void CHistoryWnd::ShowChevronMenu(const NMREBARCHEVRON* pnm)
{
    // The tool bar's buttons that its band cuts off, as a menu below the chevron; the chosen one
    // acts as its button does.
    REBARBANDINFOW band = {};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD;
    if (!::SendMessageW(m_rebar, RB_GETBANDINFOW, pnm->uBand, (LPARAM)&band) || band.hwndChild != m_toolbar ||
        m_toolbar == NULL)
        return;
    const HMENU hMenu = WTL::CFrameWindowImplBase<>::BuildChevronMenu(m_toolbar);
    if (hMenu == NULL)
        return;
    // The chevron's rectangle is relative to the bar, while the menu needs screen coordinates. The
    // two points mapped are the rectangle's corners, and the result also serves as the area the
    // menu must not cover.
    RECT rcExclude = pnm->rc;
    ::MapWindowPoints(m_rebar, NULL, (LPPOINT)&rcExclude, 2);
    TPMPARAMS tpm = { sizeof tpm, rcExclude };
    // The choice comes back as the return value, so the menu is already destroyed when the command
    // runs. Zero means the menu was closed without a choice.
    const UINT nCmd = (UINT)::TrackPopupMenuEx(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_RETURNCMD,
                                               rcExclude.left, rcExclude.bottom, m_hWnd, &tpm);
    ::DestroyMenu(hMenu);
    if (nCmd != 0)
        SendMessage(WM_COMMAND, MAKEWPARAM(nCmd, 0), 0);
}

LRESULT CHistoryWnd::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const NMHDR* pnm = reinterpret_cast<const NMHDR*>(lParam);
    // The bar changed its height, for example when a band moved to another row, so the slider and
    // browser are placed anew.
    if (pnm != NULL && pnm->hwndFrom == m_rebar && pnm->code == RBN_AUTOSIZE) {
        Layout();
        return 0;
    }
    if (pnm != NULL && pnm->hwndFrom == m_rebar && pnm->code == RBN_CHEVRONPUSHED) {
        ShowChevronMenu(reinterpret_cast<const NMREBARCHEVRON*>(pnm));
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CHistoryWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    // The event connection is ended while the browser pointer is still held, since the call needs
    // it.
    if (m_advised && m_spBrowser)
        DispEventUnadvise(m_spBrowser, &DIID_DWebBrowserEvents2);
    m_advised = false;
    m_spBrowser.Release();
    if (m_host.m_hWnd != NULL) {
        m_host.SetExternalUIHandler(NULL);
        m_host.DestroyWindow();
        m_host.m_hWnd = NULL;
    }
    m_pUIHandler->SetNotifyWindow(NULL, 0);
    CNavigateSound::Suppress(TRUE);
    m_strShowing.Empty();
    for (HWND* p : { &m_rebar, &m_slider, &m_pageList, &m_toolbar }) {
        if (*p != NULL)
            ::DestroyWindow(*p);
        *p = NULL;
    }
    if (m_hToolImages != NULL) {
        // A tool bar does not destroy its image list, so that is done here, after the bar is gone.
        ImageList_Destroy(m_hToolImages);
        m_hToolImages = NULL;
    }
    // Drops the collection. The browser and the controls are already gone, so the refresh steps
    // inside SetData find nothing to work on.
    SetData(NULL, 0);
    return 0;
}
