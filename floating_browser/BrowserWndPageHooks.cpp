// The page's own windows hooked into the floating window: the document window and its ancestors
// (presses that move the window or start a drag, the wheel zoom, keys, focus, border hit tests) and
// the windows of plug-in objects on the page (the same presses, and their context menu).
#include "BrowserWnd.h"

#include <windowsx.h>
// The message crackers' SubclassWindow is not the contained window's.
#undef SubclassWindow
#include <imm.h>
#include <stdlib.h>

#include "DocumentGeometry.h"

namespace {

// When no child of the class exists the parent itself is returned, so a search down several levels
// simply goes on from where it stands.
HWND FindChildOfClass(HWND hwndParent, LPCWSTR pszClass)
{
    const HWND hwnd = ::FindWindowExW(hwndParent, NULL, pszClass, NULL);
    return hwnd != NULL ? hwnd : hwndParent;
}

bool IsInHost(HWND hwndHost, HWND hwnd)
{
    // IsChild does not count a window as its own child, so the host is compared separately.
    return hwndHost != NULL && (hwnd == hwndHost || ::IsChild(hwndHost, hwnd));
}

// The window procedure must be put back before the object is deleted, because messages would
// otherwise still be led to freed memory. TRUE forces this even if someone else has subclassed the
// window since. Windows already destroyed are only deleted from the list.
void FreeHooks(std::vector<CContainedWindow*>& hooks)
{
    for (CContainedWindow* p : hooks) {
        if (p->m_hWnd != NULL && ::IsWindow(p->m_hWnd))
            p->UnsubclassWindow(TRUE);
        delete p;
    }
    hooks.clear();
}

} // namespace

// May be called as often as needed: a live hook is kept, and a hook whose window is gone is
// released before a new search. The search goes from the host down to the window that shows the
// page.
BOOL CBrowserWnd::HookDocumentWindow()
{
    if (m_pDocWindow != NULL && m_pDocWindow->m_hWnd != NULL && ::IsWindow(m_pDocWindow->m_hWnd))
        return TRUE;
    ReleaseDocumentWindows();
    if (m_host.m_hWnd == NULL)
        return FALSE;
    HWND hwnd = FindChildOfClass(m_host, L"Shell Embedding");
    hwnd = FindChildOfClass(hwnd, L"Shell DocObject View");
    // No fallback to the parent is used for this last step, since a wrong window would then be
    // hooked as the page.
    const HWND hwndDoc = ::FindWindowExW(hwnd, NULL, L"Internet Explorer_Server", NULL);
    if (hwndDoc == NULL)
        return FALSE;
    m_pDocWindow = new CContainedWindow(this, 1);
    if (!m_pDocWindow->SubclassWindow(hwndDoc)) {
        delete m_pDocWindow;
        m_pDocWindow = NULL;
        return TRUE;
    }
    // The windows between the page and the floating window get the same message map, 1, as the
    // page. The climb stops before m_hWnd, which handles its own messages.
    for (HWND up = ::GetParent(hwndDoc); up != NULL && up != m_hWnd; up = ::GetParent(up)) {
        CContainedWindow* p = new CContainedWindow(this, 1);
        if (p->SubclassWindow(up))
            m_docAncestors.push_back(p);
        else
            delete p;
    }
    return TRUE;
}

void CBrowserWnd::ReleaseDocumentWindows()
{
    if (m_pDocWindow != NULL) {
        if (m_pDocWindow->m_hWnd != NULL && ::IsWindow(m_pDocWindow->m_hWnd))
            m_pDocWindow->UnsubclassWindow(TRUE);
        delete m_pDocWindow;
        m_pDocWindow = NULL;
    }
    FreeHooks(m_docAncestors);
}

void CBrowserWnd::ReleaseObjectWindows()
{
    FreeHooks(m_pluginWindows);
}

// Calls itself for each frame's document. Only NULL, the outermost call, empties the list first; a
// frame passes its own document, so hooks gathered so far survive. A page with two simple frames
// thus means one release and three searches.
void CBrowserWnd::HookPluginWindows(IHTMLDocument2* pDoc)
{
    CComPtr<IHTMLDocument2> spDoc(pDoc);
    if (pDoc == NULL) {
        ReleaseObjectWindows();
        spDoc = GetHTMLDocument();
    }
    if (!spDoc)
        return;
    CComPtr<IHTMLFramesCollection2> spFrames;
    long count = 0;
    if (SUCCEEDED(spDoc->get_frames(&spFrames)) && spFrames && SUCCEEDED(spFrames->get_length(&count))) {
        for (long i = 0; i < count; ++i) {
            CComVariant index(i);
            CComVariant item;
            if (FAILED(spFrames->item(&index, &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
                continue;
            CComQIPtr<IHTMLWindow2> spWindow(item.pdispVal);
            CComPtr<IHTMLDocument2> spFrameDoc;
            // A frame may refuse to give its document, for instance when it shows another site.
            // Its plug-ins then stay unhooked and the search moves on.
            if (spWindow && SUCCEEDED(spWindow->get_document(&spFrameDoc)) && spFrameDoc)
                HookPluginWindows(spFrameDoc);
        }
    }
    CComQIPtr<IHTMLDocument3> spDoc3(spDoc);
    if (!spDoc3)
        return;
    for (LPCWSTR pszTag : { L"OBJECT", L"EMBED" }) {
        CComPtr<IHTMLElementCollection> spElements;
        long n = 0;
        if (FAILED(spDoc3->getElementsByTagName(CComBSTR(pszTag), &spElements)) || !spElements ||
            FAILED(spElements->get_length(&n)))
            continue;
        for (long i = 0; i < n; ++i) {
            CComVariant index(i);
            CComVariant empty;
            CComPtr<IDispatch> spItem;
            if (FAILED(spElements->item(index, empty, &spItem)) || !spItem)
                continue;
            CComQIPtr<IOleWindow> spOleWindow(spItem);
            HWND hwnd = NULL;
            // A plug-in drawn without a window of its own has no handle to hook and is passed
            // over.
            if (!spOleWindow || FAILED(spOleWindow->GetWindow(&hwnd)) || hwnd == NULL || !::IsWindow(hwnd))
                continue;
            // Map 2 leads to the OnObject handlers, apart from the page's own map 1.
            CContainedWindow* p = new CContainedWindow(this, 2);
            if (p->SubclassWindow(hwnd))
                m_pluginWindows.push_back(p);
            else
                delete p;
        }
    }
}

// ---- presses on the page

void CBrowserWnd::StartDrag(BOOL fHand)
{
    m_pressed = 1;
    if (fHand)
        GetRelativeOrigin(0, 0, &m_ptDragStart);
    else
        m_ptCut = m_ptPress;
    SetCapture();
}

// Either starts a hand or trim drag and swallows the press, or passes the press to the page and
// notes in m_pressed whether a later move may carry the window along. Returning without setting
// m_pressed leaves the mouse to the page, for example to select text in a field.
LRESULT CBrowserWnd::OnDocLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const HWND hwndPage = m_hwndHooked;
    // The position is relative to the hooked window, so it is turned into screen coordinates,
    // which TakeOverMove later compares with the pointer.
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ::ClientToScreen(hwndPage, &pt);
    m_ptPress = pt;
    m_borderSizing = 0;
    const BOOL fHand = IsScrollDragMode();
    const BOOL fTrim = !fHand && IsTrimDragMode();
    if ((fHand || fTrim) && (hwndPage == m_hWnd || IsInHost(m_host, hwndPage))) {
        StartDrag(fHand);
        return 0;
    }
    bHandled = FALSE;
    if (!m_spBrowser) {
        m_pressed = 1;
        return 0;
    }
    // Text fields and frame splitters keep the mouse to themselves.
    const HCURSOR hCursor = ::GetCursor();
    // The system's cursors are shared, so loading one again gives the same handle and the two can
    // be compared. A sizing cursor shows that the pointer is on a splitter.
    if (hCursor == ::LoadCursorW(NULL, IDC_SIZEWE) || hCursor == ::LoadCursorW(NULL, IDC_SIZENS))
        return 0;
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    if (spDoc) {
        POINT ptDoc = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        // Outside standards mode the point is scaled back to unzoomed page units: at a zoom of
        // 150, x = 300 becomes 200. A zoom of zero or less counts as 100, which also keeps the
        // division valid.
        if (IsStandardsMode(spDoc) != 1) {
            short zoom;
            {
                CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
                zoom = m_zoom > 0 ? m_zoom : 100;
            }
            ptDoc.x = ptDoc.x * 100 / zoom;
            ptDoc.y = ptDoc.y * 100 / zoom;
        }
        CComPtr<IHTMLElement> spElement;
        if (SUCCEEDED(spDoc->elementFromPoint(ptDoc.x, ptDoc.y, &spElement)) && spElement) {
            CComBSTR tag;
            spElement->get_tagName(&tag);
            if (tag.m_str != NULL && (wcscmp(tag, L"TEXTAREA") == 0 || wcscmp(tag, L"INPUT") == 0))
                return 0;
        }
    }
    m_pressed = 1;
    return 0;
}

// A plug-in cannot be asked what lies under the pointer, so the cursor decides: only a plain arrow
// lets a later move drag the window. The plug-in still gets the press unless a hand or trim drag
// begins.
LRESULT CBrowserWnd::OnObjectLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const HWND hwndPage = m_hwndHooked;
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ::ClientToScreen(hwndPage, &pt);
    m_ptPress = pt;
    m_borderSizing = 0;
    const BOOL fHand = IsScrollDragMode();
    const BOOL fTrim = !fHand && IsTrimDragMode();
    if (fHand || fTrim) {
        StartDrag(fHand);
        return 0;
    }
    if (::GetCursor() == ::LoadCursorW(NULL, IDC_ARROW))
        m_pressed = 1;
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnDocLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    m_pressed = 0;
    bHandled = FALSE;
    return 0;
}

// Turns a press into a move of the whole window once the pointer has gone far enough. With a
// system threshold of 4 in both directions, a shift of 3,3 does nothing and a shift of 4,0 starts
// the move.
void CBrowserWnd::TakeOverMove(HWND hwndPage)
{
    POINT pt;
    ::GetCursorPos(&pt);
    if (abs(pt.x - m_ptPress.x) < ::GetSystemMetrics(SM_CXDRAG) &&
        abs(pt.y - m_ptPress.y) < ::GetSystemMetrics(SM_CYDRAG))
        return;
    // Cleared first, which tells OnDocMouseMove that the move was taken over and keeps further
    // mouse messages from starting it again.
    m_pressed = 0;
    ::PostMessageW(hwndPage, WM_CANCELMODE, 0, 0);
    ::ReleaseCapture();
    // The window catches up with the pointer before the system's move takes over.
    RECT rc;
    GetWindowRect(&rc);
    // With the press at x = 100, the pointer now at 106 and the window's left edge at 40, the
    // window goes to 46, so the pointer stays over the same spot.
    SetWindowPos(NULL, rc.left + pt.x - m_ptPress.x, rc.top + pt.y - m_ptPress.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(hwndPage, WM_LBUTTONUP, 0, MAKELPARAM(-1, -1));
    // Starts the system's own move as if the title bar had been dragged. The page was sent a
    // button release just before, because the real one goes to the system's move loop.
    SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

LRESULT CBrowserWnd::OnDocMouseMove(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    // Both tests are needed: m_pressed may be left over from a release the page never saw, and the
    // button may be down for a press that belongs to a text field.
    if ((wParam & MK_LBUTTON) && m_pressed) {
        TakeOverMove(m_hwndHooked);
        // If m_pressed is still set the threshold was not reached, and the page gets the move as
        // usual. If it was cleared, the move is swallowed.
        bHandled = m_pressed ? FALSE : TRUE;
    }
    return 0;
}

LRESULT CBrowserWnd::OnObjectMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    return OnDocMouseMove(uMsg, wParam, lParam, bHandled);
}

// The press is kept from the plug-in so that it does not open its own menu. With Shift held, both
// this and the release go through to it.
LRESULT CBrowserWnd::OnObjectRButtonDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam & MK_SHIFT)
        bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnObjectRButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (wParam & MK_SHIFT) {
        bHandled = FALSE;
        return 0;
    }
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ::ClientToScreen(m_hwndHooked, &pt);
    NMSHOWCONTEXTMENU nm = {};
    nm.hdr.hwndFrom = m_hwndHooked;
    nm.hdr.idFrom = 0x2000;
    nm.hdr.code = UHN_SHOWCONTEXTMENU;
    nm.dwID = CONTEXT_MENU_DEFAULT;
    nm.x = (DWORD)pt.x;
    nm.y = (DWORD)pt.y;
    // Sent rather than posted, because the structure lives on the stack and must be read before
    // this method returns.
    SendMessage(WM_NOTIFY, 0x2000, (LPARAM)&nm);
    return 0;
}

LRESULT CBrowserWnd::OnDocSetCursor(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    POINT pt;
    ::GetCursorPos(&pt);
    POINT client = pt;
    ::ScreenToClient(m_hWnd, &client);
    const HWND child = ::ChildWindowFromPointEx(m_hWnd, client, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
    // Where another child, or none, lies under the pointer, the page's cursor does not apply and a
    // plain arrow is shown.
    if (!IsInHost(m_host, child)) {
        ::SetCursor(::LoadCursorW(NULL, IDC_ARROW));
        return TRUE;
    }
    if (LOWORD(lParam) == HTCLIENT) {
        // The cursor message for a press comes before the press itself, when m_pressed is not yet
        // set. The triggering message in the high word is therefore tested too, so the hand closes
        // at once.
        if (IsScrollDragMode()) {
            ::SetCursor((m_pressed || HIWORD(lParam) == WM_LBUTTONDOWN) ? m_hcurClosedHand : m_hcurOpenHand);
            return TRUE;
        }
        if (IsTrimDragMode()) {
            ::SetCursor(::LoadCursorW(NULL, IDC_CROSS));
            return TRUE;
        }
    }
    bHandled = FALSE;
    return 0;
}

// ---- keys, focus, hit tests of the page

LRESULT CBrowserWnd::OnDocKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (!m_spBrowser)
        return 0;
    CComPtr<IDispatch> spApplication;
    if (FAILED(m_spBrowser->get_Application(&spApplication)) || !spApplication)
        return 0;
    CComQIPtr<IOleInPlaceActiveObject> spActive(spApplication);
    if (!spActive)
        return 0;
    // The browser expects a whole message, so one is rebuilt from the handler's arguments, with
    // the host as its window. bHandled is not touched here, so the key does not go on to the
    // hooked window, whatever TranslateAccelerator returns.
    MSG msg = {};
    msg.hwnd = m_host;
    msg.message = uMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = ::GetMessageTime();
    ::GetCursorPos(&msg.pt);
    spActive->TranslateAccelerator(&msg);
    return 0;
}

LRESULT CBrowserWnd::OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    UIDeactivateControl();
    return 0;
}

LRESULT CBrowserWnd::OnDocImeNotify(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // Only the closing of the IME status window is swallowed; other notices go on to the page.
    if (wParam != IMN_CLOSESTATUSWINDOW)
        bHandled = FALSE;
    return 0;
}

LRESULT CBrowserWnd::OnDocNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    const int edges = RegionEdgesAt(pt);
    // HTTRANSPARENT makes the system ask the window beneath on the same thread, so a point on the
    // border reaches the floating window although the page covers it.
    if (edges > 0)
        return HTTRANSPARENT;
    bHandled = FALSE;
    return 0;
}
