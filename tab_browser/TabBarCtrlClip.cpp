// The tab bar's clip tool: while the clip button is checked, a drag over the page draws a selection,
// and its release hands the area to the floating browser or takes the links inside it into the link
// list, into new tabs or into one group tab.
#include "TabBarCtrl.h"

#include <wininet.h>

#include "AnchorData.h"
#include "BrowserHelpers.h"
#include "DocumentGeometry.h"
#include "Helpers.h"
#include "LinkListFrame.h"
#include "PivletTypeLib.h"
#include "TabBrowserWnd.h"
#include "resource.h"

namespace {

// Stands for the system's highlight colour, read when the selection is drawn.
const COLORREF kHighlightColour = 0xFF000000;
// Out of 255, so the tint covers about 27 percent and the page shows through.
const BYTE kSelectionAlpha = 70;

struct ClipActionColour
{
    DWORD action;
    // kHighlightColour has a non-zero top byte, which RGB() does not produce, so it cannot be
    // confused with one of the literal colours in the table.
    COLORREF colour;
};
const ClipActionColour kClipColours[] = {
    { CTabBarCtrl::ID_CLIP_TOPIVLET, kHighlightColour },
    { CTabBarCtrl::ID_CLIP_TOLINKLIST, RGB(0xFA, 0x56, 0x56) },
    { CTabBarCtrl::ID_CLIP_TOTABS, RGB(0x56, 0xFA, 0x56) },
    { CTabBarCtrl::ID_CLIP_TOGROUP, RGB(0x56, 0xFA, 0x56) },
};

// The drag may run in any direction: points (50,80) and (20,100) give left 20, top 80, right 50,
// bottom 100. Two equal points give an empty rectangle.
RECT NormalizedRect(POINT a, POINT b)
{
    RECT rc = { a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y };
    return rc;
}

// The scheme decides, after WinINet has parsed the address: a javascript: or mailto: link is
// refused, and so is text that does not parse.
bool IsClipWebAddress(LPCWSTR pszUrl)
{
    if (pszUrl == NULL || *pszUrl == L'\0')
        return false;
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    // A non-zero length with a NULL pointer makes InternetCrackUrlW point into the source string,
    // so no buffers are needed for the parts.
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    if (!::InternetCrackUrlW(pszUrl, 0, 0, &parts))
        return false;
    return parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS;
}

// The documents of a document's frames, in order.
std::vector<CComPtr<IHTMLDocument2>> FrameDocuments(IHTMLDocument2* pDocument)
{
    std::vector<CComPtr<IHTMLDocument2>> documents;
    CComPtr<IHTMLFramesCollection2> spFrames;
    LONG count = 0;
    if (pDocument == NULL || FAILED(pDocument->get_frames(&spFrames)) || !spFrames ||
        FAILED(spFrames->get_length(&count)))
        return documents;
    for (LONG i = 0; i < count; ++i) {
        CComVariant index(i), item;
        if (FAILED(spFrames->item(&index, &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
            continue;
        CComQIPtr<IHTMLWindow2> spWindow(item.pdispVal);
        CComPtr<IHTMLDocument2> spDocument;
        // A frame that refuses its window or document, as can happen across domains, is left out
        // and the remaining frames are still returned.
        if (spWindow && SUCCEEDED(spWindow->get_document(&spDocument)) && spDocument)
            documents.push_back(spDocument);
    }
    return documents;
}

// The result is an empty pointer when the document lacks IHTMLDocument3 or the call fails, so
// callers test it before reading the length.
CComPtr<IHTMLElementCollection> ElementsByTag(IHTMLDocument2* pDocument, LPCWSTR pszTag)
{
    CComPtr<IHTMLElementCollection> spElements;
    CComQIPtr<IHTMLDocument3> spDocument3(pDocument);
    if (spDocument3)
        spDocument3->getElementsByTagName(CComBSTR(pszTag), &spElements);
    return spElements;
}

// The links of one document. Its boxes are in its own view's coordinates; the origin is where that
// view lies in the top page, where the rectangle is given.
void CollectLinks(IHTMLDocument2* pDocument, const RECT& rect, POINT origin, CAnchorDataList& list)
{
    CComPtr<IHTMLElementCollection> spAnchors = ElementsByTag(pDocument, L"A");
    LONG count = 0;
    if (spAnchors && SUCCEEDED(spAnchors->get_length(&count))) {
        for (LONG i = 0; i < count; ++i) {
            CComVariant index(i);
            CComPtr<IDispatch> spItem;
            if (FAILED(spAnchors->item(index, index, &spItem)) || !spItem)
                continue;
            CComQIPtr<IHTMLElement> spElement(spItem);
            CComQIPtr<IHTMLAnchorElement> spAnchor(spItem);
            CComQIPtr<IHTMLElement2> spElement2(spItem);
            if (!spElement || !spAnchor || !spElement2)
                continue;
            RECT rcBox = {}, rcMeet = {};
            // An anchor without an area, such as one that is not displayed, cannot lie in the
            // selection.
            if (FAILED(GetElementRect(spElement, &rcBox)) || ::IsRectEmpty(&rcBox))
                continue;
            ::OffsetRect(&rcBox, origin.x, origin.y);
            // A partial overlap is enough: a box from 90 to 140 meets a selection that ends at
            // 100, while a box that starts at exactly 100 does not. The overlap itself is not
            // used.
            if (!::IntersectRect(&rcMeet, &rcBox, &rect))
                continue;
            CComBSTR href;
            spAnchor->get_href(&href);
            if (!IsClipWebAddress(href))
                continue;
            CComBSTR title;
            spElement->get_outerText(&title);
            // The title falls back from the link's text to its title attribute and then to the
            // address, so a link around an image still gets a readable name.
            if (title.Length() == 0) {
                // A zero-length string can still be allocated, and the address of a CComBSTR may
                // be handed out for writing only when it holds nothing.
                title.Empty();
                spElement->get_title(&title);
            }
            if (title.Length() == 0)
                title = href;
            // The list is shared by the whole recursion, so a link found in one frame is also
            // recognised in another. The comparison is case-sensitive and covers the complete
            // address.
            CAnchorData* pSame = NULL;
            for (CAnchorData* pKnown : list)
                if (::wcscmp(pKnown->GetUrl(), href) == 0) {
                    pSame = pKnown;
                    break;
                }
            if (pSame != NULL) {
                if (pSame->GetTitle().IsEmpty())
                    pSame->SetTitle(title);
                continue;
            }
            // The raw pointer belongs to the list from here on. Whoever receives the list must
            // pass the objects on or free them with DeleteAnchorList.
            CAnchorData* pLink = new CAnchorData;
            pLink->SetTitle(title);
            pLink->SetUrl(href);
            list.push_back(pLink);
        }
    }
    for (const CComPtr<IHTMLDocument2>& spFrame : FrameDocuments(pDocument)) {
        // Inside a frame the selection shrinks to the part of the frame that is visible, so links
        // scrolled out of the frame's view are not taken. A selection from 0 to 300 over a frame
        // visible from 200 to 500 searches just 200 to 300.
        RECT rcVisible = {}, rcMeet = {};
        if (FAILED(GetVisibleFrameRect(spFrame, &rcVisible)) || ::IsRectEmpty(&rcVisible) ||
            !::IntersectRect(&rcMeet, &rcVisible, &rect))
            continue;
        // The frame's own boxes are moved to where the frame lies in the top page.
        RECT rcFrame = {};
        GetFrameRectInTop(spFrame, &rcFrame);
        const POINT frameOrigin = { rcFrame.left, rcFrame.top };
        CollectLinks(spFrame, rcMeet, frameOrigin, list);
    }
}

// Explorer's per-user choice of a translucent selection rectangle. A missing key or value, or one
// of another type, counts as off, and the selection is then drawn as a plain frame.
BOOL ReadAlphaSelectSetting()
{
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                        KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return FALSE;
    DWORD value = 0, type = 0, size = sizeof value;
    const LONG result = ::RegQueryValueExW(hKey, L"ListviewAlphaSelect", NULL, &type, (BYTE*)&value, &size);
    ::RegCloseKey(hKey);
    return result == ERROR_SUCCESS && type == REG_DWORD && value != 0;
}

// The rectangle without the inner one: the one-pixel frame.
HRGN FrameRegion(const RECT& rc, const RECT& inner)
{
    HRGN hRgn = ::CreateRectRgnIndirect(&rc);
    // For a 10 by 10 rectangle and its 8 by 8 inside, 36 pixels remain. With an empty inside the
    // full rectangle is the frame. The caller deletes the returned region.
    if (!::IsRectEmpty(&inner)) {
        HRGN hInner = ::CreateRectRgnIndirect(&inner);
        ::CombineRgn(hRgn, hRgn, hInner, RGN_DIFF);
        ::DeleteObject(hInner);
    }
    return hRgn;
}

// RDW_UPDATENOW makes the page paint before the call returns; a later paint would wipe out the
// selection that DrawSelectionRect puts on the window afterwards. RDW_ALLCHILDREN includes child
// windows such as those of plug-ins.
void Repaint(HWND hWnd, HRGN hRgn)
{
    ::RedrawWindow(hWnd, NULL, hRgn, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

} // namespace

void CTabBarCtrl::CollectLinksInRect(IHTMLDocument2* pDocument, const RECT& rect, CAnchorDataList& list)
{
    if (pDocument == NULL)
        return;
    const POINT top = { 0, 0 };
    CollectLinks(pDocument, rect, top, list);
}

// The result is empty without a browser and also when the browser shows something other than HTML,
// because the query for IHTMLDocument2 then fails. Callers treat both cases as nothing to do.
CComPtr<IHTMLDocument2> CTabBarCtrl::GetDocument() const
{
    CComPtr<IHTMLDocument2> spHtml;
    CComPtr<IDispatch> spDocument;
    if (m_spBrowser && SUCCEEDED(m_spBrowser->get_Document(&spDocument)) && spDocument)
        spDocument->QueryInterface(&spHtml);
    return spHtml;
}

BOOL CTabBarCtrl::IsClipChecked()
{
    // The tool-bar button itself holds the clip mode, and the input handlers ask it afresh for
    // each message they consider.
    return m_hWnd != NULL && SendMessage(TB_ISBUTTONCHECKED, ClipButtonId, 0) != 0;
}

void CTabBarCtrl::UncheckClipButton()
{
    if (m_hWnd != NULL)
        SendMessage(TB_CHECKBUTTON, ClipButtonId, MAKELONG(FALSE, 0));
}

COLORREF CTabBarCtrl::GetSelectionColour() const
{
    for (const ClipActionColour& look : kClipColours)
        if (look.action == m_clipAction)
            return look.colour;
    // An action missing from the table is still drawn, in the system's highlight colour.
    return kHighlightColour;
}

// Selection points are kept in the page window's client coordinates, whichever window reported
// them: the page, a plug-in or the bar. Without a page window the point comes back unchanged.
POINT CTabBarCtrl::ToPage(HWND hFrom, POINT pt) const
{
    if (m_pageHook.Window() != NULL && hFrom != NULL)
        ::MapWindowPoints(hFrom, m_pageHook.Window(), &pt, 1);
    return pt;
}

HWND CTabBarCtrl::GetNotifyWindow()
{
    // The tool bar keeps the window its notifications go to; asking means setting, so it is put back.
    HWND hNotify = (HWND)SendMessage(TB_SETPARENT, 0, 0);
    // Between the two messages the tool bar has no window to notify, so nothing else belongs
    // between them.
    SendMessage(TB_SETPARENT, (WPARAM)hNotify, 0);
    return hNotify;
}

int CTabBarCtrl::ShowClipMessage(UINT textId, UINT captionId, UINT type, int value1, int value2)
{
    const HINSTANCE hInst = _AtlBaseModule.GetResourceInstance();
    WCHAR szFormat[512] = L"", szCaption[128] = L"";
    ::LoadStringW(hInst, textId, szFormat, _countof(szFormat));
    ::LoadStringW(hInst, captionId, szCaption, _countof(szCaption));
    CString strText;
    // Both numbers are always passed; a text that uses fewer placeholders ignores the rest.
    strText.Format(szFormat, value1, value2);
    return ::MessageBoxW(m_hWnd, strText, szCaption, type);
}

// ---- input

BOOL CTabBarCtrl::OnPageMessage(HWND hWnd, UINT uMsg, WPARAM, LPARAM lParam, LRESULT& lResult)
{
    // This is called for every message of the hooked windows, so the cheap test comes before the
    // message to the tool bar. Returning FALSE lets the window's own procedure run.
    if (uMsg != WM_SETCURSOR && uMsg != WM_LBUTTONDOWN && uMsg != WM_LBUTTONUP)
        return FALSE;
    // Without the clip button the page and its plug-ins handle their input themselves.
    if (!IsClipChecked())
        return FALSE;
    if (uMsg == WM_SETCURSOR) {
        // The group cursor announces what Shift does in TakeLinksToTabs, where it adds the links
        // to the active tab. The key is read again there, at the release.
        const WORD id = ::GetKeyState(VK_SHIFT) < 0 ? IDC_CLIP_GROUP : IDC_CLIP;
        HCURSOR hCursor = ::LoadCursorW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(id));
        if (hCursor == NULL)
            hCursor = ::LoadCursorW(NULL, IDC_CROSS);
        ::SetCursor(hCursor);
        lResult = TRUE;
        return TRUE;
    }
    if (uMsg == WM_LBUTTONDOWN) {
        const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        // Both ends start on the same point, so nothing is selected until the first move.
        m_ptStart = m_ptEnd = ToPage(hWnd, pt);
        m_selecting = TRUE;
        // From here the mouse messages go to the bar even while the cursor is over the page or
        // outside the frame, so OnMouseMove, OnLButtonUp and OnRButtonDown carry the drag on.
        SetCapture();
        lResult = 0;
        return TRUE;
    }
    // A release during a drag normally goes to the bar through the capture. One that arrives at
    // the page or a plug-in instead ends the selection without an action.
    m_selecting = FALSE;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    KillTimer(ClipScrollTimerId);
    lResult = 0;
    return TRUE;
}

LRESULT CTabBarCtrl::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (!m_selecting || !IsClipChecked()) {
        bHandled = FALSE;
        return 0;
    }
    // During the capture the cursor is mostly outside the bar, so the coordinates can be negative;
    // these macros keep the sign.
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ClientToScreen(&pt);
    ClipStep(pt);
    return 0;
}

LRESULT CTabBarCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != ClipScrollTimerId || !m_selecting) {
        bHandled = FALSE;
        return 0;
    }
    if (!IsClipChecked()) {
        KillTimer(ClipScrollTimerId);
        return 0;
    }
    // A resting mouse sends no moves, so the timer repeats the step with the current cursor
    // position. Like the move handler, it hands ClipStep screen coordinates.
    POINT pt = {};
    ::GetCursorPos(&pt);
    ClipStep(pt);
    return 0;
}

void CTabBarCtrl::ClipStep(POINT ptScreen)
{
    if (m_pageHook.Window() == NULL)
        return;
    POINT pt = ptScreen;
    ::ScreenToClient(m_pageHook.Window(), &pt);
    m_ptEnd = pt;
    DrawSelectionRect(FALSE, GetSelectionColour());
    const RECT rc = NormalizedRect(m_ptStart, m_ptEnd);
    CString strStatus;
    strStatus.Format(L"開始(%dx%d) - 終了(%dx%d) サイズ(%dx%d)", rc.left, rc.top, rc.right, rc.bottom,
                     rc.right - rc.left, rc.bottom - rc.top);
    SetFrameStatusText(strStatus);
    // The timer runs only while there is something left to scroll. When the cursor leaves the edge
    // or the document's end is reached, AutoScroll returns FALSE and the timer stops.
    if (AutoScroll(ptScreen))
        SetTimer(ClipScrollTimerId, ClipScrollElapse);
    else
        KillTimer(ClipScrollTimerId);
}

BOOL CTabBarCtrl::AutoScroll(POINT ptScreen)
{
    CComPtr<IHTMLDocument2> spDocument = GetDocument();
    // A frameset page has no scroll position of its own to move, so the selection over it stays
    // within what is visible.
    if (!spDocument || IsFrameSetDocument(spDocument))
        return FALSE;
    RECT rcView = {};
    POINT pos = {};
    SIZE size = {};
    if (FAILED(GetFrameRectInTop(spDocument, &rcView)) || FAILED(GetDocumentScroll(spDocument, &pos, &size)))
        return FALSE;
    const LONG width = rcView.right - rcView.left;
    const LONG height = rcView.bottom - rcView.top;
    // The room left limits the last step: a document 1000 wide in a view of 800, scrolled to 190,
    // can move 10 more and not the full 16. A document smaller than its view would give a negative
    // number, hence the clamp below.
    LONG roomRight = size.cx - width - pos.x;
    LONG roomDown = size.cy - height - pos.y;
    if (roomRight < 0)
        roomRight = 0;
    if (roomDown < 0)
        roomDown = 0;
    HWND hTab = m_pageHook.Window();
    if (m_pContainer != NULL && m_pContainer->GetActiveBrowser() != NULL)
        hTab = m_pContainer->GetActiveBrowser()->m_hWnd;
    POINT pt = ptScreen;
    ::ScreenToClient(hTab, &pt);
    const LONG step = ClipScrollStep, edge = ClipScrollEdge;
    LONG dx = 0, dy = 0;
    // Below 32 pixels the two 16-pixel edges would overlap and the direction would be ambiguous.
    // The edges lie inside the view, so a cursor beyond it does not scroll.
    if (width >= ClipScrollMinimumExtent) {
        if (pt.x >= rcView.left && pt.x <= rcView.left + edge)
            dx = -(pos.x < step ? pos.x : step);
        else if (pt.x >= rcView.right - edge && pt.x <= rcView.right)
            dx = roomRight < step ? roomRight : step;
    }
    if (height >= ClipScrollMinimumExtent) {
        if (pt.y >= rcView.top && pt.y <= rcView.top + edge)
            dy = -(pos.y < step ? pos.y : step);
        else if (pt.y >= rcView.bottom - edge && pt.y <= rcView.bottom)
            dy = roomDown < step ? roomDown : step;
    }
    if (dx == 0 && dy == 0)
        return FALSE;
    const COLORREF colour = GetSelectionColour();
    // The selection must be erased before the page moves: scrolling shifts the drawn pixels with
    // the content, and m_rcLast would no longer say where they are. Erasing also empties m_rcLast,
    // so the next call draws everything anew.
    DrawSelectionRect(TRUE, colour);
    CComPtr<IHTMLWindow2> spWindow;
    if (SUCCEEDED(spDocument->get_parentWindow(&spWindow)) && spWindow)
        spWindow->scrollBy(dx, dy);
    // The start stays on the same place of the document.
    m_ptStart.x -= dx;
    // After scrolling down by 16, a start at y 100 becomes 84, so the selection grows although the
    // cursor rests. The start can move outside the view and become negative.
    m_ptStart.y -= dy;
    DrawSelectionRect(FALSE, colour);
    return TRUE;
}

LRESULT CTabBarCtrl::OnRButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!m_selecting) {
        bHandled = FALSE;
        return 0;
    }
    // The right button cancels the drag: the mode ends and the drawing goes, but no action runs.
    m_selecting = FALSE;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    KillTimer(ClipScrollTimerId);
    UncheckClipButton();
    DrawSelectionRect(TRUE, GetSelectionColour());
    return 0;
}

LRESULT CTabBarCtrl::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (!m_selecting || !IsClipChecked()) {
        bHandled = FALSE;
        return 0;
    }
    // The drag is closed completely before an action starts, because an action can open a message
    // box, whose message loop would otherwise run with the mouse still captured and the timer
    // active.
    m_selecting = FALSE;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    KillTimer(ClipScrollTimerId);
    // One click on the button serves one selection; afterwards the page receives its input again.
    UncheckClipButton();
    SetFrameStatusText(L"");
    DrawSelectionRect(TRUE, GetSelectionColour());
    // The release point comes in the bar's coordinates; the start point is the page window's.
    const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    m_ptEnd = ToPage(m_hWnd, pt);
    // A click without a drag gives an empty rectangle, which meets no link's box, so the link
    // actions then report that nothing was found.
    const RECT rc = NormalizedRect(m_ptStart, m_ptEnd);
    switch (m_clipAction) {
    case ID_CLIP_TOGROUP:
        TakeLinksToTabs(rc, TRUE);
        break;
    case ID_CLIP_TOTABS:
        TakeLinksToTabs(rc, FALSE);
        break;
    case ID_CLIP_TOLINKLIST:
        TakeLinksToLinkList(rc);
        break;
    case ID_CLIP_TOPIVLET:
        // Exactly 10 by 10 is accepted and 9 by 10 is not. The link actions have no such limit,
        // since a thin selection can still cross a link.
        if (rc.right - rc.left >= MinimumClipSize && rc.bottom - rc.top >= MinimumClipSize)
            SendClipToPivlet(rc);
        else
            ShowClipMessage(IDS_CLIP_TOOSMALL, IDS_CLIP_TOOSMALL_CAPTION, MB_OK | MB_ICONEXCLAMATION, MinimumClipSize,
                            MinimumClipSize);
        break;
    }
    return 0;
}

// ---- the selection on the page

void CTabBarCtrl::DrawSelectionRect(BOOL erase, COLORREF colour)
{
    const HWND hPage = m_pageHook.Window();
    if (hPage == NULL || !::IsWindow(hPage))
        return;
    RECT rc = NormalizedRect(m_ptStart, m_ptEnd);
    // RECT excludes its right and bottom edges, so one is added to include the end point's pixel:
    // a drag from 20 to 50 covers 31 pixels.
    rc.right += 1;
    rc.bottom += 1;
    RECT inner = rc;
    ::InflateRect(&inner, -1, -1);
    // A selection one or two pixels wide has no inside, and deflating it gives an inverted or
    // zero-width rectangle. Both become the plain empty rectangle.
    if (::IsRectEmpty(&inner))
        ::SetRectEmpty(&inner);
    const BOOL lastEmpty = ::IsRectEmpty(&m_rcLast);
    if (::IsRectEmpty(&inner) && lastEmpty)
        return;
    // A selection that has shrunk to such a line is handled like an erase: the previous drawing
    // goes and no new one replaces it.
    if (erase || ::IsRectEmpty(&inner)) {
        // What was drawn goes: the page paints that area again.
        const RECT rcGone = lastEmpty ? rc : m_rcLast;
        RECT innerGone = rcGone;
        ::InflateRect(&innerGone, -1, -1);
        // Tinting changed the complete area, whereas without it just the frame's pixels need
        // repainting, which keeps flicker down.
        HRGN hRgn = m_alphaSelection ? ::CreateRectRgnIndirect(&rcGone) : FrameRegion(rcGone, innerGone);
        Repaint(hPage, hRgn);
        ::DeleteObject(hRgn);
        ::SetRectEmpty(&m_rcLast);
        return;
    }
    RECT lastInner = {};
    if (!lastEmpty) {
        lastInner = m_rcLast;
        ::InflateRect(&lastInner, -1, -1);
        // The old frame where the new one does not cover it, and with tinting all of the old area
        // outside the new one.
        HRGN hOld = m_alphaSelection ? ::CreateRectRgnIndirect(&m_rcLast) : FrameRegion(m_rcLast, lastInner);
        HRGN hNew = m_alphaSelection ? ::CreateRectRgnIndirect(&rc) : FrameRegion(rc, inner);
        if (m_alphaSelection) {
            // The old frame must go even where it now lies inside the new area. Growing from 0-10
            // to 0-20 repaints the old line at 9, which then falls within the ring between the old
            // and new insides and is tinted below.
            HRGN hOldFrame = FrameRegion(m_rcLast, lastInner);
            HRGN hNewFrame = FrameRegion(rc, inner);
            HRGN hOutside = ::CreateRectRgn(0, 0, 0, 0);
            ::CombineRgn(hOutside, hOld, hNew, RGN_DIFF);
            ::CombineRgn(hOldFrame, hOldFrame, hNewFrame, RGN_DIFF);
            ::CombineRgn(hOld, hOutside, hOldFrame, RGN_OR);
            ::DeleteObject(hOldFrame);
            ::DeleteObject(hNewFrame);
            ::DeleteObject(hOutside);
        } else {
            ::CombineRgn(hOld, hOld, hNew, RGN_DIFF);
        }
        Repaint(hPage, hOld);
        ::DeleteObject(hOld);
        ::DeleteObject(hNew);
    } else {
        // The drawing mode is chosen only when nothing is on the page, because the repaint of a
        // later step must match the way the previous one was drawn.
        m_alphaSelection = IsMsimg32ApiLoaded() && ReadAlphaSelectSetting();
    }
    const COLORREF paint = colour == kHighlightColour ? ::GetSysColor(COLOR_HIGHLIGHT) : colour;
    HDC hdc = ::GetDC(hPage);
    if (hdc == NULL)
        return;
    if (m_alphaSelection) {
        // Tinted once: what the last step tinted keeps its tint.
        HRGN hTint = ::CreateRectRgnIndirect(&inner);
        if (!lastEmpty && !::IsRectEmpty(&lastInner)) {
            HRGN hDone = ::CreateRectRgnIndirect(&lastInner);
            ::CombineRgn(hTint, hTint, hDone, RGN_DIFF);
            ::DeleteObject(hDone);
        }
        HDC hdcDot = ::CreateCompatibleDC(hdc);
        // The bitmap is made for the page's DC: a new memory DC holds a monochrome bitmap, and one
        // compatible with that would lose the colour. This single pixel is stretched over the area
        // by the blend.
        HBITMAP hDot = ::CreateCompatibleBitmap(hdc, 1, 1);
        HGDIOBJ hOldDot = ::SelectObject(hdcDot, hDot);
        ::SetPixelV(hdcDot, 0, 0, paint);
        ::SelectClipRgn(hdc, hTint);
        BLENDFUNCTION blend = { AC_SRC_OVER, 0, kSelectionAlpha, 0 };
        // The blend spans the whole inside, but the clip region confines it to the part not yet
        // tinted. The clip is removed afterwards, as the frame drawn next lies outside it.
        Msimg32AlphaBlend(hdc, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, hdcDot, 0, 0,
                          1, 1, blend);
        ::SelectClipRgn(hdc, NULL);
        ::SelectObject(hdcDot, hOldDot);
        ::DeleteObject(hDot);
        ::DeleteDC(hdcDot);
        ::DeleteObject(hTint);
    }
    HRGN hFrame = FrameRegion(rc, inner);
    HBRUSH hBrush = ::CreateSolidBrush(paint);
    ::FillRgn(hdc, hFrame, hBrush);
    ::DeleteObject(hBrush);
    ::DeleteObject(hFrame);
    ::ReleaseDC(hPage, hdc);
    // The next step and the erase both work from this rectangle, so it must describe exactly what
    // is on the page now.
    m_rcLast = rc;
}

// ---- the actions

void CTabBarCtrl::SendClipToPivlet(const RECT& rect)
{
    if (!m_spBrowser || m_pageHook.Window() == NULL)
        return;
    CComBSTR url;
    if (FAILED(m_spBrowser->get_LocationURL(&url)) || url.Length() == 0)
        return;
    RECT rcWindow = {};
    ::GetWindowRect(m_pageHook.Window(), &rcWindow);
    // The screen position is taken from the unscrolled rectangle, before the scroll offset is
    // added to the copy. With the page scrolled right by 300, a selection at 100 stays at 100 for
    // the screen point while the clip starts at 400.
    POINT ptLeftTop = { rect.left, rect.top };
    ::ClientToScreen(m_pageHook.Window(), &ptLeftTop);
    LONG width = rcWindow.right - rcWindow.left;
    RECT rcClip = rect;
    CComPtr<IHTMLDocument2> spDocument = GetDocument();
    CComPtr<IHTMLElement2> spScroll;
    if (spDocument && GetScrollElement(spDocument, &spScroll) == S_OK && spScroll) {
        // The floating browser keeps the area in the document's coordinates.
        LONG left = 0, top = 0;
        spScroll->get_scrollLeft(&left);
        spScroll->get_scrollTop(&top);
        ::OffsetRect(&rcClip, left, top);
        // The client width leaves out the scroll bar. Without a scroll element the window's full
        // width and the unscrolled area are used.
        spScroll->get_clientWidth(&width);
    }
    IPivlet* pPivlet = QueryFramePivlet();
    if (pPivlet == NULL)
        return;
    pPivlet->AppendBrowserWindow(url, ClipReloadSeconds, &rcClip, &ptLeftTop, width);
    pPivlet->Release();
}

void CTabBarCtrl::TakeLinksToLinkList(const RECT& rect)
{
    CComPtr<IHTMLDocument2> spDocument = GetDocument();
    if (!spDocument)
        return;
    CAnchorDataList links;
    CollectLinksInRect(spDocument, rect, links);
    if (links.empty()) {
        ShowClipMessage(IDS_CLIP_NOLINKS, IDS_APP_CAPTION, MB_OK | MB_ICONINFORMATION, 0);
        return;
    }
    CLinkListFrame* pLinkList = GetFrameLinkList();
    if (pLinkList != NULL && pLinkList->SetLinks(&links))
        links.clear();  // the pane owns them now
    else
        DeleteAnchorList(links);
    // The command is sent as if the button had been pressed, and only while it is unchecked, so a
    // link list that is already marked as open does not receive it again.
    if (SendMessage(TB_ISBUTTONCHECKED, ID_LINKLIST, 0) == 0) {
        const HWND hNotify = GetNotifyWindow();
        if (hNotify != NULL)
            ::SendMessageW(hNotify, WM_COMMAND, MAKEWPARAM(ID_LINKLIST, 0), (LPARAM)m_hWnd);
    }
}

void CTabBarCtrl::TakeLinksToTabs(const RECT& rect, BOOL asGroup)
{
    if (!m_spBrowser || m_pContainer == NULL)
        return;
    CComPtr<IHTMLDocument2> spDocument = GetDocument();
    if (!spDocument)
        return;
    CAnchorDataList links;
    CollectLinksInRect(spDocument, rect, links);
    if (links.empty()) {
        ShowClipMessage(IDS_CLIP_NOLINKS, IDS_APP_CAPTION, MB_OK | MB_ICONINFORMATION, 0);
        return;
    }
    CBrowserWnd* pActive = m_pContainer->GetActiveBrowser();
    // Without an active tab this is -1, so new tabs go in at index 0.
    const int current = pActive != NULL ? m_pContainer->FindTab(pActive->m_hWnd) : -1;
    if (asGroup) {
        CBrowserWnd* pGroup = NULL;
        // With Shift held at the release the links join the active tab; otherwise a new tab
        // without an address is made right after it. If neither yields a browser, the links are
        // just freed at the end.
        if (::GetKeyState(VK_SHIFT) < 0) {
            pGroup = pActive;
        } else {
            const int added = m_pContainer->InsertTab((UINT)(current + 1), NULL, &GUID_NULL);
            pGroup = added >= 0 ? m_pContainer->GetBrowser((UINT)added) : NULL;
        }
        if (pGroup != NULL) {
            for (const CAnchorData* pLink : links)
                pGroup->AppendAnchor(pLink);
            pGroup->GoToAnchor(0, FALSE);
            // The index is looked up by window, which serves both the existing tab and the new
            // one.
            m_pContainer->SelectTab(m_pContainer->FindTab(pGroup->m_hWnd));
        }
    } else if (links.size() <= ClipTabsWithoutQuestion ||
               ShowClipMessage(IDS_CLIP_MANYTABS, IDS_CLIP_MANYTABS_CAPTION, MB_YESNO | MB_ICONQUESTION,
                               (int)links.size()) == IDYES) {
        // Each goes right after the current tab, which stays selected.
        for (const CAnchorData* pLink : links)
            m_pContainer->InsertTab((UINT)(current + 1), pLink->GetUrl(), &GUID_NULL);
    }
    // This frees the links in each case that reaches it, including a No to the question.
    DeleteAnchorList(links);
}

// ---- plug-ins

void CTabBarCtrl::HookPluginWindows(IHTMLDocument2* pDocument)
{
    CComPtr<IHTMLDocument2> spDocument = pDocument;
    // The recursion passes a frame's document, so only the outermost call removes the earlier
    // hooks; otherwise each frame would undo the hooks of the one before.
    if (pDocument == NULL) {
        UnhookPluginWindows();
        spDocument = GetDocument();
    }
    if (!spDocument)
        return;
    for (const CComPtr<IHTMLDocument2>& spFrame : FrameDocuments(spDocument))
        HookPluginWindows(spFrame);
    for (LPCWSTR pszTag : { L"OBJECT", L"EMBED" }) {
        CComPtr<IHTMLElementCollection> spElements = ElementsByTag(spDocument, pszTag);
        LONG count = 0;
        if (!spElements || FAILED(spElements->get_length(&count)))
            continue;
        for (LONG i = 0; i < count; ++i) {
            CComVariant index(i);
            CComPtr<IDispatch> spItem;
            if (FAILED(spElements->item(index, index, &spItem)) || !spItem)
                continue;
            CComQIPtr<IOleWindow> spWindow(spItem);
            HWND hPlugin = NULL;
            // A plug-in that draws without a window of its own has nothing to hook and is skipped.
            if (!spWindow || FAILED(spWindow->GetWindow(&hPlugin)) || hPlugin == NULL || !::IsWindow(hPlugin))
                continue;
            // A window must not be subclassed twice. Different elements can report the same
            // window, and the page's own window is already watched by m_pageHook.
            bool known = hPlugin == m_pageHook.Window();
            for (CContainedWindow* pHook : m_pluginHooks)
                known = known || pHook->m_hWnd == hPlugin;
            if (known)
                continue;
            // Messages arrive in message map 2 and from there in OnPageMessage. The hooks are
            // allocated singly because a subclassed window keeps calling into its hook object,
            // which therefore must not move when the vector grows.
            CContainedWindow* pHook = new CContainedWindow(this, 2);
            if (pHook->SubclassWindow(hPlugin))
                m_pluginHooks.push_back(pHook);
            else
                delete pHook;
        }
    }
}

void CTabBarCtrl::UnhookPluginWindows()
{
    for (CContainedWindow* pHook : m_pluginHooks) {
        // A living window gets its own procedure back before the hook is deleted, as it would
        // otherwise call into freed memory. If the plug-in's window is already gone, only the
        // object remains to be freed.
        if (pHook->m_hWnd != NULL && ::IsWindow(pHook->m_hWnd))
            pHook->UnsubclassWindow();
        delete pHook;
    }
    m_pluginHooks.clear();
}
