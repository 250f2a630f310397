// The pane's page clipping: the clip mode and its button, the rubber band drawn over the document
// with automatic scrolling at the page's edges, and the hand-off of the region to the floating
// browser or to a picture file.
#include "BrowserTabParentView.h"

#include <atldlgs.h>
#include <shlwapi.h>

#include <cstdlib>

#include "BrowserTabPage.h"
#include "DocumentGeometry.h"
#include "PivletTypeLib.h"
#include "PluginOption.h"

// The checked state of the clip toolbar button decides whether the mouse handlers act at all. A
// press stores the start point in the document window's client coordinates and captures the mouse
// for the pane. Moves and timer ticks then go through UpdateClipSelection, which redraws the band
// and scrolls the page when the pointer is near an edge. The release in OnLButtonUp ends the drag,
// erases the band and passes the rectangle on according to m_nClipMode. DrawClipSelection works
// from m_ptStart, m_ptEnd and m_rcLastDrawn, so the band has to be erased before either point is
// changed for good.
CBrowserTabParentView::PFN_CHOOSEIMAGEPATH CBrowserTabParentView::s_pfnChooseImagePath =
    CBrowserTabParentView::ChooseImagePath;

namespace {

// RDW_UPDATENOW makes the document repaint before RedrawWindow returns, so a band drawn straight
// afterwards is not painted over by a late WM_PAINT.
const DWORD kRepaintFlags = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;

// Puts two corners in order, whichever way the drag went: (50,10) and (20,40) give left 20, top
// 10, right 50, bottom 40.
RECT NormalRect(POINT a, POINT b)
{
    RECT rc = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
    return rc;
}

// The region of a rectangle without its inner part (its one-pixel border when inner is shrunk by one).
HRGN RectMinus(const RECT& outer, const RECT& inner)
{
    // The caller owns the returned region and has to delete it. With an empty inner rectangle the
    // region is the whole of outer.
    HRGN hRgn = ::CreateRectRgnIndirect(&outer);
    if (!::IsRectEmpty(&inner))
    {
        HRGN hInner = ::CreateRectRgnIndirect(&inner);
        ::CombineRgn(hRgn, hRgn, hInner, RGN_DIFF);
        ::DeleteObject(hInner);
    }
    return hRgn;
}

// Takes one pixel off each side. A rectangle two pixels wide or less has nothing left inside and
// becomes all zeros, which RectMinus and AlphaBlend's callers can test as empty; three pixels
// leave an inner width of one.
RECT Shrunk(const RECT& rc)
{
    RECT inner = rc;
    ::InflateRect(&inner, -1, -1);
    if (inner.right <= inner.left || inner.bottom <= inner.top) ::SetRectEmpty(&inner);
    return inner;
}

} // namespace

// ------------------------------------------------------------------------------------ mode

bool CBrowserTabParentView::IsClipping() const
{
    // The -1 test has to come before the bit test: -1 has all bits set and would otherwise read as
    // a checked button.
    if (!IsWindow()) return false;
    int nState = m_view.GetBarButtonState(IDC_PVTAB_CLIP);
    return nState != -1 && (nState & TBSTATE_CHECKED) != 0;
}

void CBrowserTabParentView::SetClipMode(int nMode)
{
    // Any value other than 1 counts as 0. Mode 0 needs the floating browser, so it turns into 1
    // when the frame has that disabled. The option and the button image are set after this
    // correction and so show the mode really in force.
    m_nClipMode = nMode == 1 ? 1 : 0;
    if (m_pFrame != nullptr && m_nClipMode == 0 && !m_pFrame->IsFloatingBrowserEnabled()) m_nClipMode = 1;
    if (m_pOption != nullptr) m_pOption->SetClipMode(m_nClipMode);
    if (m_view.IsWindow()) m_view.SetClipButtonImage(m_nClipMode);
}

void CBrowserTabParentView::ShowClipMenu(int x, int y, HWND hWndButton)
{
    if (m_hMenu == NULL) return;
    // The position is zero-based, so this is the fifth submenu. It belongs to m_hMenu and is not
    // destroyed here.
    HMENU hPopup = ::GetSubMenu(m_hMenu, 4);
    if (hPopup == NULL) return;
    ::CheckMenuItem(hPopup, ID_CLIP_TO_FLOATING, MF_BYCOMMAND | (m_nClipMode == 0 ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(hPopup, ID_CLIP_TO_IMAGE, MF_BYCOMMAND | (m_nClipMode == 1 ? MF_CHECKED : MF_UNCHECKED));
    const bool bNoFloating = m_pFrame != nullptr && !m_pFrame->IsFloatingBrowserEnabled();
    ::EnableMenuItem(hPopup, ID_CLIP_TO_FLOATING,
                     MF_BYCOMMAND | (bNoFloating ? (MF_DISABLED | MF_GRAYED) : MF_ENABLED));
    // The point is in the button's client coordinates when a button window is given, and already
    // in screen coordinates when hWndButton is NULL.
    POINT pt = {x, y};
    if (hWndButton != NULL) ::ClientToScreen(hWndButton, &pt);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, and 0 when
    // the menu is dismissed. Clip commands can therefore be handled here, and other ids are posted
    // on to the pane.
    int nId = (int)s_pfnTrackPopupMenu(hPopup, TPM_RETURNCMD, pt.x, pt.y, 0, m_hWnd, NULL);
    if (IsClipCommand(nId))
    {
        SetClipModeByCommand(nId);
        int nState = m_view.GetBarButtonState(IDC_PVTAB_CLIP);
        // Choosing a clip mode also switches clipping on. The state is written only if the button
        // exists and is not checked yet, so choosing again leaves a running clip mode on.
        if (nState != -1 && !(nState & TBSTATE_CHECKED))
            m_view.SetBarButtonState(nState | TBSTATE_CHECKED, IDC_PVTAB_CLIP);
    }
    else if (nId != 0)
        PostMessage(WM_COMMAND, MAKEWPARAM(nId, 0), 0);
}

// ------------------------------------------------------------------------------------ plug-in windows

void CBrowserTabParentView::ReleasePluginWindows()
{
    for (auto& spWindow : m_pluginWindows)
    {
        // Only a window that still exists is given its old window procedure back; for one already
        // destroyed the stale handle is merely dropped.
        if (spWindow->IsWindow()) spWindow->UnsubclassWindow(TRUE);
        spWindow->m_hWnd = NULL;
    }
    m_pluginWindows.clear();
}

void CBrowserTabParentView::SubclassPluginWindows(IHTMLDocument2* pDoc)
{
    // NULL means start over: the old list is released and the walk begins at the current document.
    // The recursive calls for frames pass a real document, so they add to the list without
    // clearing what was collected before them.
    CComPtr<IHTMLDocument2> spDoc = pDoc;
    if (pDoc == NULL)
    {
        ReleasePluginWindows();
        spDoc = CurrentDocument();
    }
    if (spDoc == NULL) return;

    CComPtr<IHTMLFramesCollection2> spFrames;
    if (SUCCEEDED(spDoc->get_frames(&spFrames)) && spFrames != NULL)
    {
        long nFrames = 0;
        spFrames->get_length(&nFrames);
        for (long i = 0; i < nFrames; ++i)
        {
            CComVariant index(i), result;
            // A frame that cannot be fetched, or whose document is refused, is skipped and the
            // remaining frames are still visited.
            if (FAILED(spFrames->item(&index, &result)) || result.vt != VT_DISPATCH || result.pdispVal == NULL)
                continue;
            CComQIPtr<IHTMLWindow2> spWindow(result.pdispVal);
            CComPtr<IHTMLDocument2> spFrameDoc;
            if (spWindow != NULL && SUCCEEDED(spWindow->get_document(&spFrameDoc)) && spFrameDoc != NULL)
                SubclassPluginWindows(spFrameDoc);
        }
    }

    CComQIPtr<IHTMLDocument3> spDoc3(spDoc);
    if (spDoc3 == NULL) return;
    static const wchar_t* const tags[] = {L"OBJECT", L"EMBED"};
    for (const wchar_t* tag : tags)
    {
        CComPtr<IHTMLElementCollection> spElements;
        if (FAILED(spDoc3->getElementsByTagName(CComBSTR(tag), &spElements)) || spElements == NULL) continue;
        long nCount = 0;
        spElements->get_length(&nCount);
        for (long i = 0; i < nCount; ++i)
        {
            CComVariant index(i);
            CComPtr<IDispatch> spItem;
            if (FAILED(spElements->item(index, index, &spItem)) || spItem == NULL) continue;
            // Only elements that offer IOleWindow and return a live window can be subclassed;
            // windowless ones are passed over.
            CComQIPtr<IOleWindow> spOleWindow(spItem);
            HWND hWnd = NULL;
            if (spOleWindow == NULL || FAILED(spOleWindow->GetWindow(&hWnd)) || !::IsWindow(hWnd)) continue;
            // Messages of the plug-in window go to alternate message map 5 of this class. The
            // subclassing keeps a pointer to the CContainedWindow object, so it lives on the heap
            // and stays at its address when the vector grows. If subclassing fails, the unique_ptr
            // frees it.
            std::unique_ptr<CContainedWindow> spWindow(new CContainedWindow(this, 5));
            if (spWindow->SubclassWindow(hWnd)) m_pluginWindows.push_back(std::move(spWindow));
        }
    }
}

// ------------------------------------------------------------------------------------ mouse

LRESULT CBrowserTabParentView::OnClipSetCursor(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!IsClipping())
    {
        bHandled = FALSE;
        return 0;
    }
    // A negative result means the high bit is set, that is, Shift is down at this moment.
    UINT nCursor = ::GetAsyncKeyState(VK_SHIFT) < 0 ? IDC_CLIP_SHIFT : IDC_CLIP;
    HCURSOR hCursor = ::LoadCursorW(ATL::_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(nCursor));
    // The resource instance may be a separate resource module; the cursor is then looked for in
    // the code module itself.
    if (hCursor == NULL) hCursor = ::LoadCursorW(ATL::_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(nCursor));
    ::SetCursor(hCursor);
    // TRUE ends WM_SETCURSOR processing, so the cursor just set is not replaced by a default one.
    return TRUE;
}

LRESULT CBrowserTabParentView::OnClipLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!IsClipping())
    {
        bHandled = FALSE;
        return 0;
    }
    m_bDragging = true;
    // The screen position is used rather than lParam, because lParam is relative to whichever
    // window received the click. The casts to short keep the sign on monitors left of or above the
    // primary one: 0xFFF6 becomes -10, not 65526.
    DWORD dwPos = ::GetMessagePos();
    POINT pt = {(short)LOWORD(dwPos), (short)HIWORD(dwPos)};
    ::ScreenToClient(m_wndDocument.m_hWnd, &pt);
    m_ptStart = pt;
    m_ptEnd = pt;
    // From here on mouse messages go to the pane, which is why OnMouseMove and OnLButtonUp read
    // lParam as pane coordinates and convert it.
    SetCapture();
    return 0;
}

LRESULT CBrowserTabParentView::OnClipLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!IsClipping())
    {
        bHandled = FALSE;
        return 0;
    }
    // Stops the drag without making a clip and leaves the button checked, so a new drag can begin
    // at once. The clip itself is made in OnLButtonUp, which the capture leads to.
    m_bDragging = false;
    ::ReleaseCapture();
    KillTimer(kClipTimer);
    return 0;
}

LRESULT CBrowserTabParentView::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // The move is left unhandled even during a drag, so later handlers see it too.
    bHandled = FALSE;
    if (IsClipping() && m_bDragging)
    {
        POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        UpdateClipSelection(pt, true);
    }
    return 0;
}

LRESULT CBrowserTabParentView::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam == kClosedPagesTimer)
    {
        // Served again until no browser event is under way.
        if (m_eventDepth == 0)
        {
            KillTimer(kClosedPagesTimer);
            DeleteClosedPages();
        }
        return 0;
    }
    if (wParam != kClipTimer)
    {
        bHandled = FALSE;
        return 0;
    }
    if (IsClipping() && m_bDragging)
    {
        // A pointer held still at the edge sends no mouse moves, so the timer supplies its current
        // position and the scrolling goes on. Passing false keeps the tick from starting or
        // stopping the timer; the next real move decides that.
        POINT pt = {};
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        UpdateClipSelection(pt, false);
    }
    return 0;
}

void CBrowserTabParentView::EndClipDrag()
{
    // Shared end of a completed and a cancelled drag. The XOR clears the checked bit only because
    // both callers have tested IsClipping first; called with the button unchecked, it would switch
    // clipping on. Each drag thus uses up the clip mode, and IsClipping is false afterwards.
    m_bDragging = false;
    ::ReleaseCapture();
    KillTimer(kClipTimer);
    int nState = m_view.GetBarButtonState(IDC_PVTAB_CLIP);
    if (nState != -1) m_view.SetBarButtonState(nState ^ TBSTATE_CHECKED, IDC_PVTAB_CLIP);
}

LRESULT CBrowserTabParentView::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    if (!IsClipping() || !m_bDragging) return 0;
    EndClipDrag();
    if (m_pFrame != nullptr) SendStatusText(L"");
    // Erasing comes before m_ptEnd changes, because the erased area is computed from the two
    // points and must match the band on screen.
    DrawClipSelection(kHighlight, true);
    POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    m_ptEnd = PaneToDocument(pt);
    RECT rc = NormalRect(m_ptStart, m_ptEnd);
    // Both sides must reach kMinClip; a side of exactly that size is accepted. The button has
    // already been released by EndClipDrag, so after the message the user has to switch clipping
    // on again.
    if (rc.right - rc.left < kMinClip || rc.bottom - rc.top < kMinClip)
    {
        CString strFormat, strText, strCaption;
        strFormat.LoadString(IDS_CLIP_TOO_SMALL);
        strText.Format(strFormat, (int)kMinClip, (int)kMinClip);
        strCaption.LoadString(IDS_CLIP_ERROR_CAPTION);
        ::MessageBoxW(m_hWnd, strText, strCaption, MB_ICONEXCLAMATION);
        return 0;
    }
    if (m_nClipMode == 0)
        ClipToFloatingBrowser(rc);
    else
        SaveCapturedImage(&rc, false);
    return 0;
}

LRESULT CBrowserTabParentView::OnRButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (!IsClipping() || !m_bDragging) return 0;
    // The right button cancels a drag: the band is erased and no region is handed on.
    EndClipDrag();
    DrawClipSelection(kHighlight, true);
    return 0;
}

POINT CBrowserTabParentView::PaneToDocument(POINT pt) const
{
    ::ClientToScreen(m_hWnd, &pt);
    ::ScreenToClient(m_wndDocument.m_hWnd, &pt);
    return pt;
}

// ------------------------------------------------------------------------------------ selection

POINT CBrowserTabParentView::EdgeScrollStep(const RECT& rcPage, POINT pt, POINT ptScroll, SIZE szScroll)
{
    // Returns how far to scroll for a pointer in page coordinates: negative for left or up, zero
    // for no scrolling. The room left is what lies beyond the visible part: with a content width
    // of 1000, 150 scrolled and 800 visible, 50 remain to the right. It is held at zero when the
    // content is smaller than the page.
    const LONG cx = rcPage.right - rcPage.left;
    const LONG cy = rcPage.bottom - rcPage.top;
    LONG roomRight = szScroll.cx - ptScroll.x - cx;
    LONG roomDown = szScroll.cy - ptScroll.y - cy;
    if (roomRight < 0) roomRight = 0;
    if (roomDown < 0) roomDown = 0;
    LONG left = 0, right = 0, up = 0, down = 0;
    const LONG band = kEdgeBand;
    // An axis shorter than two edge bands is not scrolled at all, since the bands would overlap
    // and pull both ways.
    if (cx >= 2 * band)
    {
        // The step is the band width, cut to what can still be scrolled, so the page moves by
        // exactly the returned amount. With 5 pixels scrolled and a wider band, the step is -5. A
        // pointer outside the page rectangle gives no step.
        if (pt.x >= rcPage.left && pt.x <= rcPage.left + band) left = ptScroll.x < band ? ptScroll.x : band;
        if (pt.x >= rcPage.right - band && pt.x <= rcPage.right) right = roomRight < band ? roomRight : band;
    }
    if (cy >= 2 * band)
    {
        if (pt.y >= rcPage.top && pt.y <= rcPage.top + band) up = ptScroll.y < band ? ptScroll.y : band;
        if (pt.y >= rcPage.bottom - band && pt.y <= rcPage.bottom) down = roomDown < band ? roomDown : band;
    }
    // If both sides apply, left wins over right and up over down.
    POINT step = {left != 0 ? -left : right, up != 0 ? -up : down};
    return step;
}

void CBrowserTabParentView::UpdateClipSelection(POINT pt, bool bFromMouse)
{
    // The point arrives in pane coordinates, while the selection is kept in those of the document
    // window.
    m_ptEnd = PaneToDocument(pt);
    // Image clips get a grey band. kHighlight is a marker that DrawClipSelection replaces with the
    // system highlight colour.
    const COLORREF clr = m_nClipMode == 1 ? RGB(0xAA, 0xAA, 0xAA) : kHighlight;
    DrawClipSelection(clr, false);

    if (m_pFrame != nullptr)
    {
        CString strFormat, strText;
        strFormat.LoadString(IDS_CLIP_STATUS);
        strText.Format(strFormat, m_ptStart.x, m_ptStart.y, m_ptEnd.x, m_ptEnd.y, std::abs(m_ptEnd.x - m_ptStart.x),
                       std::abs(m_ptEnd.y - m_ptStart.y));
        SendStatusText(strText);
    }

    CComPtr<IHTMLDocument2> spDoc = CurrentDocument();
    // A frameset document gets the band but no automatic scrolling.
    if (spDoc == NULL || IsFrameSetDocument(spDoc)) return;
    RECT rcPage = {};
    POINT ptScroll = {};
    SIZE szScroll = {};
    if (FAILED(GetFrameRectInTop(spDoc, &rcPage)) || FAILED(GetDocumentScroll(spDoc, &ptScroll, &szScroll))) return;
    // The page rectangle is compared in the active page window's coordinates, so the pane point is
    // converted by way of the screen.
    POINT ptPage = pt;
    ClientToScreen(&ptPage);
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage != nullptr && pPage->IsWindow()) pPage->ScreenToClient(&ptPage);
    POINT step = EdgeScrollStep(rcPage, ptPage, ptScroll, szScroll);
    if (step.x != 0 || step.y != 0)
    {
        // The band is erased before scrolling; otherwise its pixels would move along with the page
        // contents and no longer lie where m_rcLastDrawn says.
        DrawClipSelection(clr, true);
        CComPtr<IHTMLWindow2> spWindow;
        if (SUCCEEDED(spDoc->get_parentWindow(&spWindow)) && spWindow != NULL) spWindow->scrollBy(step.x, step.y);
        // The start point follows the contents: scrolling down by 20 moves them up by 20, so a
        // start at y 100 becomes 80 and may even turn negative. The end point stays, because the
        // pointer has not moved.
        m_ptStart.x -= step.x;
        m_ptStart.y -= step.y;
        DrawClipSelection(clr, false);
        // A move inside the scrolling zone starts the timer, or restarts it, as the id is the
        // same; a move that gives no step stops it.
        if (bFromMouse) SetTimer(kClipTimer, kClipTimerMs);
    }
    else if (bFromMouse)
        KillTimer(kClipTimer);
}

void CBrowserTabParentView::DrawClipSelection(COLORREF clr, bool bErase)
{
    HWND hDoc = m_wndDocument.m_hWnd;
    if (hDoc == NULL || !::IsWindow(hDoc)) return;
    // Draws the band from m_ptStart to m_ptEnd, or erases it. Only the difference from
    // m_rcLastDrawn is repainted and blended, to keep flicker down.
    RECT rc = NormalRect(m_ptStart, m_ptEnd);
    // One pixel is added so that the end point itself lies inside; equal points give a 1 by 1
    // rectangle, not an empty one.
    rc.right += 1;
    rc.bottom += 1;
    RECT inner = Shrunk(rc);
    const bool bLastEmpty = ::IsRectEmpty(&m_rcLastDrawn) != FALSE;
    if (::IsRectEmpty(&inner) && bLastEmpty) return;
    // The selection has become too thin to have an inside, but an older band is still on screen:
    // the call turns into erasing that one.
    if (!bErase && ::IsRectEmpty(&inner))
    {
        rc = m_rcLastDrawn;
        ::SetRectEmpty(&inner);
        bErase = true;
    }
    if (bErase)
    {
        // A translucent band has tinted its whole area, so all of it is repainted; otherwise only
        // the one-pixel border was drawn.
        HRGN hRgn = m_bTranslucent ? ::CreateRectRgnIndirect(&rc) : RectMinus(rc, inner);
        ::RedrawWindow(hDoc, NULL, hRgn, kRepaintFlags);
        ::DeleteObject(hRgn);
        ::SetRectEmpty(&m_rcLastDrawn);
        return;
    }

    HRGN hBorder = RectMinus(rc, inner);
    RECT oldInner = {0, 0, 0, 0};
    // Nothing is on screen, so this is the first drawing of a band and the moment to read the
    // user's setting. It is not read again while the band is shown, so drawing and erasing agree
    // on the style. A missing, non-DWORD or zero value means no tint.
    if (bLastEmpty)
    {
        HKEY hKey = NULL;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                            KEY_READ, &hKey) == ERROR_SUCCESS)
        {
            DWORD dwValue = 0, cb = sizeof(dwValue), dwType = 0;
            m_bTranslucent = ::RegQueryValueExW(hKey, L"ListviewAlphaSelect", NULL, &dwType, (LPBYTE)&dwValue, &cb) ==
                                 ERROR_SUCCESS &&
                             dwType == REG_DWORD && dwValue != 0;
            ::RegCloseKey(hKey);
        }
    }
    else
    {
        // The old border is repainted except where the new border will cover it anyway.
        oldInner = Shrunk(m_rcLastDrawn);
        HRGN hRepaint = RectMinus(m_rcLastDrawn, oldInner);
        ::CombineRgn(hRepaint, hRepaint, hBorder, RGN_DIFF);
        if (m_bTranslucent)
        {
            // When the selection shrinks or flips over, the parts of the old rectangle outside the
            // new one still carry the tint and have to be repainted as well.
            HRGN hUncovered = RectMinus(m_rcLastDrawn, rc);
            ::CombineRgn(hRepaint, hRepaint, hUncovered, RGN_OR);
            ::DeleteObject(hUncovered);
        }
        ::RedrawWindow(hDoc, NULL, hRepaint, kRepaintFlags);
        ::DeleteObject(hRepaint);
    }

    const COLORREF clrDraw = clr == kHighlight ? ::GetSysColor(COLOR_HIGHLIGHT) : clr;
    HBRUSH hBrush = ::CreateSolidBrush(clrDraw);
    HDC hDC = ::GetDC(hDoc);
    if (hDC != NULL)
    {
        if (m_bTranslucent)
        {
            // Blending is limited to what is not tinted yet, because a second pass over the same
            // pixels would make them darker. If the width grows from 10 to 20, the old inside from
            // 1 to 9 is left out, while the old border, just repainted, is tinted with the new
            // area. On a first drawing oldInner is empty and nothing is left out.
            HRGN hClip = RectMinus(rc, oldInner);
            ::SelectClipRgn(hDC, hClip);
            HDC hMem = ::CreateCompatibleDC(hDC);
            // A single pixel of the band's colour is stretched over the inside, which saves a
            // bitmap as large as the selection.
            HBITMAP hDot = ::CreateCompatibleBitmap(hDC, 1, 1);
            if (hMem != NULL && hDot != NULL)
            {
                HGDIOBJ hOld = ::SelectObject(hMem, hDot);
                ::SetPixel(hMem, 0, 0, clrDraw);
                // The opacity comes from kClipAlpha alone; the bitmap carries no alpha of its own.
                BLENDFUNCTION bf = {AC_SRC_OVER, 0, kClipAlpha, 0};
                ::AlphaBlend(hDC, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, hMem, 0, 0,
                             1, 1, bf);
                ::SelectObject(hMem, hOld);
            }
            // The bitmap has been selected out of the memory DC by now, as GDI requires before it
            // is deleted.
            if (hDot != NULL) ::DeleteObject(hDot);
            if (hMem != NULL) ::DeleteDC(hMem);
            ::SelectClipRgn(hDC, NULL);
            ::DeleteObject(hClip);
        }
        ::FillRgn(hDC, hBorder, hBrush);
        ::ReleaseDC(hDoc, hDC);
    }
    ::DeleteObject(hBrush);
    ::DeleteObject(hBorder);
    // Holds the outer rectangle including the added pixel, the base for the next call's
    // difference.
    m_rcLastDrawn = rc;
}

// ------------------------------------------------------------------------------------ hand-off

void CBrowserTabParentView::ClipToFloatingBrowser(RECT rc)
{
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage == nullptr) return;
    CComBSTR bstrUrl;
    if (m_spBrowser != NULL) m_spBrowser->get_LocationURL(&bstrUrl);
    CString strUrl(bstrUrl.m_str != NULL ? bstrUrl.m_str : L"");
    CString strLink;
    if (pPage->FindItemPage(strUrl, &strLink, NULL))
        strUrl = strLink;
    else if (::_wcsnicmp(strUrl, L"http://", 7) != 0)
        strUrl.Empty();
    // A floating window made from a clip shows its address and nothing else: without one there is
    // nothing it could show or keep, and the clip is refused.
    if (strUrl.IsEmpty())
    {
        ::MessageBeep(MB_ICONHAND);
        return;
    }

    // The clip goes over in two forms: its top left corner on the screen and its rectangle within
    // the whole page. With the window at 300, a left edge of 40 and 500 scrolled sideways, the
    // corner is at 340 and the page rectangle starts at 540.
    RECT rcWindow = {};
    ::GetWindowRect(m_wndDocument.m_hWnd, &rcWindow);
    RECT rcClip = rc;
    POINT ptLeftTop = {rcWindow.left + rc.left, rcWindow.top + rc.top};
    // The window width stands in for the page width unless a scroll element supplies the full
    // scroll width.
    long cxPage = rcWindow.right - rcWindow.left;
    CComPtr<IHTMLDocument2> spDoc = CurrentDocument();
    CComPtr<IHTMLElement2> spScroll;
    if (spDoc != NULL && GetScrollElement(spDoc, &spScroll) == S_OK && spScroll != NULL)
    {
        long x = 0, y = 0;
        spScroll->get_scrollLeft(&x);
        spScroll->get_scrollTop(&y);
        ::OffsetRect(&rcClip, x, y);
        spScroll->get_scrollWidth(&cxPage);
    }
    if (m_pFrame == nullptr) return;
    CComPtr<IUnknown> spUnknown;
    if (FAILED(m_pFrame->GetFloatingBrowser(&spUnknown)) || spUnknown == NULL) return;
    CComQIPtr<IPivlet> spPivlet(spUnknown);
    if (spPivlet == NULL) return;
    spPivlet->AppendBrowserWindow(CComBSTR(strUrl), kReloadSeconds, &rcClip, &ptLeftTop, cxPage);
}

bool CBrowserTabParentView::ChooseImagePath(HWND hWndOwner, CString& strPath, int& nFilter)
{
    static const wchar_t kFilter[] = L"PNGファイル\t(*.png)\0*.png\0JPEGファイル\t(*.jpeg,*.jpg)\0*.jpeg;*.jpg\0\0";
    WTL::CFileDialog dlg(FALSE, L"png", L"image", OFN_HIDEREADONLY | OFN_CREATEPROMPT, kFilter, hWndOwner);
    // On cancel both output parameters keep the caller's values.
    if (dlg.DoModal(hWndOwner) != IDOK) return false;
    strPath = dlg.m_szFileName;
    // The index counts from 1 in the order of kFilter: 1 is PNG, 2 is JPEG, which is what
    // SaveCapturedImage tests.
    nFilter = (int)dlg.m_ofn.nFilterIndex;
    return true;
}

void CBrowserTabParentView::SaveCapturedImage(RECT* pRect, bool bWholePage)
{
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage == nullptr) return;
    // The file dialog runs the thread's messages: the page is found again by its window after it.
    const HWND hWndPage = pPage->m_hWnd;
    pPage = nullptr;
    CString strPath;
    int nFilter = 1;
    if (!s_pfnChooseImagePath(::GetActiveWindow(), strPath, nFilter)) return;
    pPage = PageOfWindow(hWndPage);
    if (pPage == nullptr) return;
    // The path is shortened before the extension is looked up, so the format follows the name as
    // cut.
    if (strPath.GetLength() > kBrowserPathChars) strPath = strPath.Left(kBrowserPathChars);
    LPCWSTR pszExt = ::PathFindExtensionW(strPath);
    if (pszExt == NULL || *pszExt == L'\0')
    {
        strPath += nFilter == 2 ? L".jpg" : L".png";
        // pszExt points into the string's buffer, which appending may have reallocated, so it has
        // to be fetched again.
        pszExt = ::PathFindExtensionW(strPath);
    }
    // Either extension the JPEG filter offers gets JPEG data.
    const bool bJpeg = ::_wcsicmp(pszExt, L".jpg") == 0 || ::_wcsicmp(pszExt, L".jpeg") == 0;
    pPage->SavePageImage(strPath, pRect, bJpeg, bWholePage);
}

LRESULT CBrowserTabParentView::OnCaptureImage(WORD, WORD, HWND, BOOL&)
{
    // The rectangle is only a placeholder here; the true flag asks for the whole page.
    RECT rc = {0, 0, 0, 0};
    SaveCapturedImage(&rc, true);
    return 0;
}
