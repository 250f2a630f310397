/*
 * Draws and drives a bar that rides on the edge of the browser window owning it: a title line with
 * an optional time and lock icon above or below a tool bar, or a small grip beside a shorter tool
 * bar. OnCreate builds both tool bars, and Reposition measures the content, picks a side of the
 * owner and places the window. The edge flags it sets steer layout and painting. UpdateButtons
 * turns the answers of IBrowserWndState into button states. Commands not handled here go on to the
 * owner, while the two sliders report back through OnNotify.
 */
#include "BrowserTitleWnd.h"

#include <atlapp.h>
#include <atltheme.h>
#include <commctrl.h>
#include <wchar.h>

#include "Helpers.h"
#include "PivletHelpers.h"
#include "resource.h"

namespace {

const COLORREF kBackground = RGB(20, 20, 20);
const COLORREF kMaskColour = RGB(255, 0, 255);
const int kButtonImageSize = 10;
const int kIconSize = 16;

// Pairs a button command with the string resource of its tooltip. TooltipStringId searches the
// table from the front, so the order of entries does not matter as long as no command appears
// twice.
struct TooltipEntry
{
    UINT command;
    UINT string;
};
const TooltipEntry kTooltips[] = {
    { 32801, 1001 }, { 2282, 1002 },  { 2283, 1003 },  { 32827, 1004 }, { 32825, 1006 }, { 32833, 1005 },
    { 32831, 1007 }, { 32832, 1008 }, { 32811, 1009 }, { 32810, 1010 }, { 32840, 1011 }, { 32802, 1012 },
    { 32789, 1013 }, { 40960, 1014 }, { 40961, 1015 }, { 36864, 1016 }, { 36865, 1017 },
};

// Newer than the code's system level: the options record of the theme library's text drawing with
// effects, and the function, bound by name.
struct ThemeTextOptions
{
    // Field order and types must match the system's own record, because a pointer to this one is
    // handed straight to the theme library. The size is filled in before the call so that the
    // library can tell which layout it was given.
    DWORD dwSize;
    DWORD dwFlags;
    COLORREF crText;
    COLORREF crBorder;
    COLORREF crShadow;
    int iTextShadowType;
    POINT ptShadowOffset;
    int iBorderSize;
    int iFontPropId;
    int iColorPropId;
    int iStateId;
    BOOL fApplyOverlay;
    int iGlowSize;
    void* pfnDrawTextCallback;
    LPARAM lParam;
};
const DWORD kThemeTextGlowSize = 1u << 11;
const DWORD kThemeTextComposited = 1u << 13;
const int kCaptionFontId = 801;
typedef HRESULT(WINAPI* PFN_DRAWTHEMETEXTEX)(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, LPRECT,
                                             const ThemeTextOptions*);
PFN_DRAWTHEMETEXTEX DrawThemeTextExFunction()
{
    // Looked up on the first call only, and a NULL result is remembered too, so callers must test
    // for it. The library is never freed here, which keeps the function pointer valid for the life
    // of the process.
    static const PFN_DRAWTHEMETEXTEX pfn = []() -> PFN_DRAWTHEMETEXTEX {
        const HMODULE hTheme = ::LoadLibraryW(L"uxtheme.dll");
        return hTheme != NULL ? reinterpret_cast<PFN_DRAWTHEMETEXTEX>(
                                    reinterpret_cast<void*>(::GetProcAddress(hTheme, "DrawThemeTextEx")))
                              : NULL;
    }();
    return pfn;
}

TBBUTTON Button(int image, int command, BYTE state, BYTE style)
{
    TBBUTTON b;
    ZeroMemory(&b, sizeof(b));
    b.iBitmap = image;
    b.idCommand = command;
    b.fsState = state;
    b.fsStyle = style;
    return b;
}

// The size of all buttons and separators that are showing. Hidden ones do not count, so a change
// of button visibility changes the result and calls for a new Reposition. Without a window the
// size is 0 by 0.
SIZE ToolBarSize(HWND hwnd)
{
    SIZE size = { 0, 0 };
    if (hwnd != NULL)
        ::SendMessageW(hwnd, TB_GETMAXSIZE, 0, (LPARAM)&size);
    return size;
}

// The no-align and no-resize styles stop the control from docking itself along its parent, so
// LayoutToolBars alone decides where it sits. It starts at size zero and, unless extraStyle holds
// WS_VISIBLE, hidden. Returns NULL on failure, which the callers allow for.
HWND CreateToolBar(HWND hwndParent, UINT id, DWORD extraStyle)
{
    const HWND hwnd = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, NULL,
                                        WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT |
                                            TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE |
                                            extraStyle,
                                        0, 0, 0, 0, hwndParent, (HMENU)(UINT_PTR)id,
                                        _AtlBaseModule.GetModuleInstance(), NULL);
    if (hwnd == NULL)
        return NULL;
    ::SendMessageW(hwnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(hwnd, TB_SETBITMAPSIZE, 0, MAKELPARAM(kButtonImageSize, kButtonImageSize));
    // The bar draws its own dark look; the theme's buttons would not fit it.
    if (WTL::CThemeApi::Get().IsLoaded())
        WTL::CThemeApi::Get().SetWindowTheme(hwnd, L"", L"");
    return hwnd;
}

// Loads a strip of images, each cx wide, in which pixels of the mask colour become transparent.
// The caller owns the list; a tool bar given one does not destroy it, so OnDestroy has to.
HIMAGELIST LoadImageList(UINT bitmap, int cx)
{
    return ::ImageList_LoadImageW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(bitmap), cx, 1,
                                  kMaskColour, IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

// Sets a button's state only where it differs, so that an unchanged bar is not redrawn.
void SetButtonState(HWND hwndBar, UINT command, BYTE state)
{
    // The bar answers -1 for a command it has no button for, so such a command is skipped without
    // effect.
    const LRESULT now = ::SendMessageW(hwndBar, TB_GETSTATE, command, 0);
    if (now == -1 || (BYTE)now == state)
        return;
    ::SendMessageW(hwndBar, TB_SETSTATE, command, MAKELPARAM(state, 0));
}

} // namespace

CBrowserTitleWnd::CBrowserTitleWnd(IBrowserWndState* pState)
    : m_pState(pState), m_hFont(NULL), m_hIcons(NULL), m_hSmallImages(NULL), m_fSmallMode(FALSE),
      m_fBarBottom(TRUE), m_fBarRight(TRUE), m_fComposition(FALSE), m_fDragPending(FALSE)
{
    m_normalSize.cx = m_normalSize.cy = 0;
    m_ptDown.x = m_ptDown.y = 0;
}

CBrowserTitleWnd::~CBrowserTitleWnd()
{
    // The window goes first, while the members are still alive, because OnDestroy uses them to
    // release the image lists and tool bars. The font outlives the window since painting selects
    // it.
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        DestroyWindow();
    if (m_hFont != NULL)
        ::DeleteObject(m_hFont);
}

// Returns 0 for a command without a tooltip; OnNotify then leaves the tip's text as it was.
UINT CBrowserTitleWnd::TooltipStringId(UINT nCommand)
{
    for (const auto& t : kTooltips) {
        if (t.command == nCommand)
            return t.string;
    }
    return 0;
}

// The browser window is this window's owner, not its parent, so it is looked up through GW_OWNER.
// The result is NULL when there is no owner, and callers check for that.
HWND CBrowserTitleWnd::BrowserWindow() const
{
    return ::GetWindow(m_hWnd, GW_OWNER);
}

// Makes a bold copy of the stock GUI font on first use and keeps it. If that fails the stock font
// itself is returned and m_hFont stays NULL, so the destructor deletes only a font created here.
HFONT CBrowserTitleWnd::TitleFont()
{
    if (m_hFont == NULL) {
        LOGFONTW lf;
        if (::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf) == sizeof(lf)) {
            lf.lfWeight = FW_BOLD;
            m_hFont = ::CreateFontIndirectW(&lf);
        }
    }
    return m_hFont != NULL ? m_hFont : (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
}

// With blur behind the window, black filled by GDI carries an alpha of zero and lets the blurred
// desktop through. Without composition a plain dark grey is used.
COLORREF CBrowserTitleWnd::Background() const
{
    return m_fComposition ? RGB(0, 0, 0) : kBackground;
}

LRESULT CBrowserTitleWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // A supplied query takes the place of the system's answer. A failed system call counts as no
    // composition.
    if (m_compositionQuery) {
        m_fComposition = m_compositionQuery() ? TRUE : FALSE;
    } else {
        BOOL fComposition = FALSE;
        m_fComposition = SUCCEEDED(DynDwmIsCompositionEnabled(&fComposition)) && fComposition;
    }
    // There are two ways to look translucent, and only one is used at a time. Without composition
    // the window is layered with a constant alpha of 178 out of 255, about 70 percent; with it,
    // the layered style is removed and blur behind the window is turned on.
    if (!m_fComposition) {
        ModifyStyleEx(0, WS_EX_LAYERED);
        CallSetLayeredWindowAttributes(m_hWnd, 0, 178, LWA_ALPHA);
    } else {
        ModifyStyleEx(WS_EX_LAYERED, 0);
        DWM_BLURBEHIND bb;
        ZeroMemory(&bb, sizeof(bb));
        bb.dwFlags = DWM_BB_ENABLE;
        bb.fEnable = TRUE;
        DynDwmEnableBlurBehindWindow(m_hWnd, &bb);
    }

    m_hIcons = LoadImageList(IDB_TITLEICONS, kIconSize);
    m_toolBar.m_hWnd = CreateToolBar(m_hWnd, kToolBarId, WS_VISIBLE);
    if (m_toolBar.m_hWnd != NULL) {
        ::SendMessageW(m_toolBar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
        ::SendMessageW(m_toolBar, TB_SETIMAGELIST, 0, (LPARAM)LoadImageList(IDB_TITLETOOLBAR, kButtonImageSize));
        ::SendMessageW(m_toolBar, TB_SETHOTIMAGELIST, 0,
                       (LPARAM)LoadImageList(IDB_TITLETOOLBARHOT, kButtonImageSize));
        const BYTE on = TBSTATE_ENABLED;
        const BYTE button = BTNS_BUTTON | BTNS_AUTOSIZE;
        const BYTE check = BTNS_CHECK | BTNS_AUTOSIZE;
        // The first argument indexes both the normal and the hot image list, so the two strips
        // must keep the same order. Commands 2282 and 2283 start greyed until the state says
        // otherwise. One separator has an id of its own so that UpdateButtons can address it, and
        // the last button starts hidden.
        TBBUTTON buttons[] = {
            Button(0, 32801, on, button),
            Button(0, 0, 0, BTNS_SEP),
            Button(1, 2282, TBSTATE_INDETERMINATE, button),
            Button(2, 2283, TBSTATE_INDETERMINATE, button),
            Button(3, 32827, on, button),
            Button(4, 32825, on, button),
            Button(5, 32833, on, button),
            Button(0, 0, 0, BTNS_SEP),
            Button(6, 32831, on, check),
            Button(7, 32832, on, check),
            Button(8, 32811, on, button),
            Button(9, 32810, on, button),
            Button(0, ID_TITLE_SEPARATOR, 0, BTNS_SEP),
            Button(10, 36864, on, button),
            Button(11, 36865, on, button),
            Button(0, 0, 0, BTNS_SEP),
            Button(12, 32840, on, check),
            Button(13, 32802, on, check),
            Button(14, 32789, on, button),
            Button(15, 40961, on | TBSTATE_HIDDEN, button),
        };
        ::SendMessageW(m_toolBar, TB_ADDBUTTONS, _countof(buttons), (LPARAM)buttons);
        if (m_pState != NULL) {
            if (m_pState->CanGoBack())
                SetButtonState(m_toolBar, 2282, TBSTATE_ENABLED);
            if (m_pState->CanGoForward())
                SetButtonState(m_toolBar, 2283, TBSTATE_ENABLED);
        }
        // UpdateButtons never touches this command, so hiding it once here is enough.
        if (!IsLayeredWindowApiAvailable())
            ::SendMessageW(m_toolBar, TB_HIDEBUTTON, 36865, TRUE);
    }
    m_smallBar.m_hWnd = CreateToolBar(m_hWnd, kSmallToolBarId, 0);
    m_hSmallImages = LoadImageList(IDB_TITLESMALLTOOLBAR, kButtonImageSize);
    if (m_smallBar.m_hWnd != NULL) {
        ::SendMessageW(m_smallBar, TB_SETIMAGELIST, 0, (LPARAM)m_hSmallImages);
        // Image 0 of this list is not used by a button: OnPaint draws it as the grip to the left
        // of the small bar.
        TBBUTTON buttons[] = {
            Button(1, 32840, TBSTATE_ENABLED, BTNS_CHECK | BTNS_AUTOSIZE),
            Button(2, 40960, TBSTATE_ENABLED, BTNS_BUTTON | BTNS_AUTOSIZE),
        };
        ::SendMessageW(m_smallBar, TB_ADDBUTTONS, _countof(buttons), (LPARAM)buttons);
    }
    m_fSmallMode = m_pState != NULL && m_pState->IsThroughActive();
    if (m_fSmallMode) {
        m_toolBar.ShowWindow(SW_HIDE);
        m_smallBar.ShowWindow(SW_SHOWNOACTIVATE);
    }
    m_normalSize = CalcSize();
    const HWND hwndBrowser = BrowserWindow();
    RECT rcBrowser;
    if (hwndBrowser != NULL && ::GetWindowRect(hwndBrowser, &rcBrowser) &&
        m_normalSize.cx < rcBrowser.right - rcBrowser.left)
        m_normalSize.cx = rcBrowser.right - rcBrowser.left;
    UpdateButtons();
    // UpdateButtons normally ends with this same call, but it returns early without a state object
    // or a tool bar. This call places the window in those cases too.
    Reposition(NULL, NULL, 0);
    return 0;
}

LRESULT CBrowserTitleWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_hIcons != NULL) {
        ::ImageList_Destroy(m_hIcons);
        m_hIcons = NULL;
    }
    // Setting a NULL list hands back the one in use. This has to happen while the bar still
    // exists, because its window is the only holder of these two handles.
    if (m_toolBar.m_hWnd != NULL) {
        const HIMAGELIST hNormal = (HIMAGELIST)::SendMessageW(m_toolBar, TB_SETIMAGELIST, 0, 0);
        const HIMAGELIST hHot = (HIMAGELIST)::SendMessageW(m_toolBar, TB_SETHOTIMAGELIST, 0, 0);
        if (hNormal != NULL)
            ::ImageList_Destroy(hNormal);
        if (hHot != NULL)
            ::ImageList_Destroy(hHot);
        m_toolBar.DestroyWindow();
        m_toolBar.m_hWnd = NULL;
    }
    if (m_smallBar.m_hWnd != NULL) {
        m_smallBar.DestroyWindow();
        m_smallBar.m_hWnd = NULL;
    }
    // This list is also kept in a member because OnPaint draws from it. It is destroyed after the
    // small bar that shares it has gone.
    if (m_hSmallImages != NULL) {
        ::ImageList_Destroy(m_hSmallImages);
        m_hSmallImages = NULL;
    }
    m_fDragPending = FALSE;
    bHandled = FALSE;
    return 0;
}

// Measures what normal mode needs, whatever the present mode. For a title and time measuring 100
// by 13, a lock icon and a tool bar of 250 by 22, the time's icon gives 118 by 16, the lock 134 by
// 16, the bar raises the width to 250 and the height to 38, and the margin makes it 258 by 38.
SIZE CBrowserTitleWnd::CalcSize()
{
    CString text;
    if (m_hWnd != NULL)
        GetWindowText(text);
    text += m_strTime;
    // Any character will do here: it gives an empty title line the height of the font instead of
    // zero.
    if (text.IsEmpty())
        text = L"@";
    SIZE size = { 0, 0 };
    const HDC hdc = ::GetDC(m_hWnd);
    if (hdc != NULL) {
        const HGDIOBJ hOld = ::SelectObject(hdc, TitleFont());
        ::GetTextExtentPoint32W(hdc, text, text.GetLength(), &size);
        ::SelectObject(hdc, hOld);
        ::ReleaseDC(m_hWnd, hdc);
    }
    if (!m_strTime.IsEmpty()) {
        size.cx += kIconSize + 2;
        if (size.cy < kIconSize)
            size.cy = kIconSize;
    }
    if (m_pState != NULL && m_pState->GetSecureLockIcon() != 0) {
        size.cx += kIconSize;
        if (size.cy < kIconSize)
            size.cy = kIconSize;
    }
    if (m_toolBar.m_hWnd != NULL) {
        const SIZE bar = ToolBarSize(m_toolBar);
        if (size.cx < bar.cx)
            size.cx = bar.cx;
        size.cy += bar.cy;
    }
    // Four pixels on each side, matching the inset OnPaint gives the text and the gap
    // LayoutToolBars leaves beside the bar.
    size.cx += 8;
    return size;
}

// Gives the work area and the full area of the monitor nearest to the anchor, or what
// m_monitorSource supplies when one is set. If the monitor cannot be queried, the primary screen's
// values stand in.
void CBrowserTitleWnd::GetMonitorRects(const RECT& anchor, RECT* pWork, RECT* pMonitor)
{
    if (m_monitorSource) {
        m_monitorSource(anchor, pWork, pMonitor);
        return;
    }
    MONITORINFO mi;
    ZeroMemory(&mi, sizeof(mi));
    mi.cbSize = sizeof(mi);
    const HMONITOR hMonitor = ::MonitorFromRect(&anchor, MONITOR_DEFAULTTONEAREST);
    if (hMonitor != NULL && ::GetMonitorInfoW(hMonitor, &mi)) {
        *pWork = mi.rcWork;
        *pMonitor = mi.rcMonitor;
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, pWork, 0);
        ::SetRect(pMonitor, 0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    }
}

// Places the bar against the browser window. With a deferred-position handle the move is only
// added to the batch, and the caller must go on with the returned handle, since the system may
// replace it or return NULL on failure. Without one the window moves at once and NULL is returned.
// If the bar has no window, the handle comes back unchanged.
HDWP CBrowserTitleWnd::Reposition(HDWP hdwp, const WINDOWPOS* pPos, UINT flags)
{
    if (m_hWnd == NULL || !::IsWindow(m_hWnd))
        return hdwp;
    const HWND hwndBrowser = BrowserWindow();
    RECT anchor = { 0, 0, 0, 0 };
    bool fAnchored = false;
    if (hwndBrowser != NULL) {
        // A window cut to a region is anchored by what can be seen of it.
        const HRGN hRgn = ::CreateRectRgn(0, 0, 0, 0);
        RECT rcWindow;
        // GetWindowRgn gives ERROR for a window that has no region, which leads to the plain
        // rectangle below. The region's box is relative to the window's corner, so it is shifted
        // to screen coordinates.
        if (hRgn != NULL && ::GetWindowRgn(hwndBrowser, hRgn) != ERROR && ::GetWindowRect(hwndBrowser, &rcWindow) &&
            ::GetRgnBox(hRgn, &anchor) != NULLREGION) {
            ::OffsetRect(&anchor, rcWindow.left, rcWindow.top);
            fAnchored = true;
        }
        if (hRgn != NULL)
            ::DeleteObject(hRgn);
    }
    if (!fAnchored) {
        // A position passed in wins over the window's present rectangle, so the bar can be placed
        // for a move that has not been carried out yet.
        if (pPos != NULL)
            ::SetRect(&anchor, pPos->x, pPos->y, pPos->x + pPos->cx, pPos->y + pPos->cy);
        else if (hwndBrowser != NULL)
            ::GetWindowRect(hwndBrowser, &anchor);
    }
    const int anchorWidth = anchor.right - anchor.left;
    m_normalSize = CalcSize();
    if (m_normalSize.cx < anchorWidth)
        m_normalSize.cx = anchorWidth;
    SIZE bar = m_normalSize;
    if (m_fSmallMode) {
        bar = ToolBarSize(m_smallBar);
        // Room for the grip. It is drawn from x 8 to 18, while the small bar begins at 24, being 4
        // pixels short of the right edge, so 6 pixels stay free between them.
        bar.cx += 28;
    }
    RECT work, monitor;
    GetMonitorRects(anchor, &work, &monitor);
    const BOOL fOldRight = m_fBarRight;
    const BOOL fOldBottom = m_fBarBottom;
    int x = anchor.right - bar.cx;
    m_fBarRight = TRUE;
    // The bar lines up with the window's right edge unless it is wider than the window and would
    // run off the left. With a window from 0 to 200, a bar of 300 and a work area starting at 0, x
    // would be -100, so the bar starts at 0 instead. A bar no wider than the window stays
    // right-aligned even when the window hangs off the left.
    if (x < work.left && bar.cx > anchorWidth) {
        x = anchor.left;
        m_fBarRight = FALSE;
    }
    // The normal height is used even in small mode, so that switching modes does not by itself
    // move the bar to another side of the window.
    const int h = m_normalSize.cy;
    int y;
    // With a work area from 0 to 1040, a window from 20 to 1020 and a height of 38, the bar would
    // reach 1058 below and -18 above, so it is laid over the window at 20. The next test uses the
    // whole monitor, so the bar may cover a task bar docked at the top.
    if (anchor.bottom + h > work.bottom && anchor.top - h < work.top) {
        // No room above or below: over the window's own top edge.
        y = anchor.top;
        m_fBarBottom = TRUE;
    } else if (anchor.top - h < monitor.top) {
        y = anchor.bottom;
        // Below the window the tool bar goes to the top of the bar, and above the window to its
        // bottom. Either way the buttons lie next to the browser window and the title on the far
        // side.
        m_fBarBottom = FALSE;
    } else {
        y = anchor.top - bar.cy;
        m_fBarBottom = TRUE;
    }
    // Changing sides need not change the size, and then no WM_SIZE would arrive to lay out the
    // tool bars again.
    if (fOldRight != m_fBarRight || fOldBottom != m_fBarBottom) {
        LayoutToolBars();
        Invalidate();
    }
    const UINT swp = SWP_NOZORDER | SWP_NOACTIVATE | flags;
    if (hdwp != NULL)
        return ::DeferWindowPos(hdwp, m_hWnd, NULL, x, y, bar.cx, bar.cy, swp);
    SetWindowPos(NULL, x, y, bar.cx, bar.cy, swp);
    return NULL;
}

// Places both tool bars by the current edge flags, including the one that is hidden, so that
// switching modes finds it in position. The small bar always keeps to the right, since the grip
// takes the left.
void CBrowserTitleWnd::LayoutToolBars()
{
    RECT rc;
    GetClientRect(&rc);
    if (m_toolBar.m_hWnd != NULL) {
        const SIZE size = ToolBarSize(m_toolBar);
        const int x = m_fBarRight ? rc.right - size.cx - 4 : 4;
        const int y = m_fBarBottom ? rc.bottom - size.cy : 0;
        m_toolBar.SetWindowPos(NULL, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_smallBar.m_hWnd != NULL) {
        const SIZE size = ToolBarSize(m_smallBar);
        const int y = m_fBarBottom ? rc.bottom - size.cy : 0;
        m_smallBar.SetWindowPos(NULL, rc.right - size.cx - 4, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Brings every state-dependent button in line with the browser window. Property flags decide
// whether a button is shown, and options decide whether it is checked. Only an answer of exactly
// TRUE counts as permission; any other value hides the buttons concerned. Call it after a change
// to options, permissions, history or opacity.
void CBrowserTitleWnd::UpdateButtons()
{
    if (m_hWnd == NULL || m_toolBar.m_hWnd == NULL || m_pState == NULL)
        return;
    IBrowserWndState& s = *m_pState;
    const bool fUrl = s.GetPropertyFlag(BWPROPF_URL) == TRUE;
    const bool fScroll = s.GetPropertyFlag(BWPROPF_SCROLLPOS) == TRUE;
    const bool fSize = s.GetPropertyFlag(BWPROPF_SIZE) == TRUE;
    const bool fZoom = s.GetPropertyFlag(BWPROPF_ZOOM) == TRUE;
    const HWND bar = m_toolBar;

    // Where navigation is off the two buttons vanish; where it is on but there is nowhere to go
    // they are only greyed and keep their place.
    const bool fNavigation = s.GetOption(BWOPT_INTERNALOPEN) == 1 && fUrl;
    const struct { UINT command; BOOL can; } navigation[] = { { 2282, s.CanGoBack() }, { 2283, s.CanGoForward() } };
    for (const auto& n : navigation) {
        if (!fNavigation)
            SetButtonState(bar, n.command, TBSTATE_HIDDEN);
        else
            SetButtonState(bar, n.command, n.can ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE);
    }

    if (!fScroll)
        SetButtonState(bar, 32831, TBSTATE_HIDDEN);
    else if (s.IsClipCapable())
        SetButtonState(bar, 32831,
                       (BYTE)(TBSTATE_ENABLED | (s.GetOption(BWOPT_HANDMODE) == 1 ? TBSTATE_CHECKED : 0)));
    else
        SetButtonState(bar, 32831, TBSTATE_INDETERMINATE);

    if (!fScroll || !fSize)
        SetButtonState(bar, 32832, TBSTATE_HIDDEN);
    else
        SetButtonState(bar, 32832,
                       (BYTE)(TBSTATE_ENABLED | (s.GetOption(BWOPT_TRIMMODE) == 1 ? TBSTATE_CHECKED : 0)));

    const bool fZoomButtons = fZoom && fSize;
    for (UINT command : { 32811u, 32810u, 36864u })
        SetButtonState(bar, command, fZoomButtons ? TBSTATE_ENABLED : TBSTATE_HIDDEN);
    // A separator takes no enabled state, so 0 simply means shown. It is hidden when the buttons
    // on both sides of it depend on permissions that are missing.
    SetButtonState(bar, ID_TITLE_SEPARATOR, (!fScroll && !fZoomButtons) ? TBSTATE_HIDDEN : 0);

    // Starts as fully opaque, so without a browser object the 32840 button is hidden, just as for
    // a window whose opacity is 255.
    BYTE alpha = 255;
    IBrowserWnd* pWindow = s.GetBrowserObject();
    if (pWindow != NULL)
        pWindow->get_LayeredWindowAlpha(&alpha);
    if (alpha < 255) {
        const BYTE through = (BYTE)(TBSTATE_ENABLED | (s.IsThroughActive() ? TBSTATE_CHECKED : 0));
        SetButtonState(bar, 32840, through);
        if (m_smallBar.m_hWnd != NULL)
            SetButtonState(m_smallBar, 32840, through);
    } else {
        SetButtonState(bar, 32840, TBSTATE_HIDDEN);
    }
    SetButtonState(bar, 32802, (BYTE)(TBSTATE_ENABLED | (s.GetOption(BWOPT_WNDTOPMOST) == 1 ? TBSTATE_CHECKED : 0)));
    // Hidden and shown buttons change the tool bar's width, so the window has to be measured and
    // placed again.
    Reposition(NULL, NULL, 0);
}

void CBrowserTitleWnd::SyncSmallMode()
{
    SetSmallMode(m_pState != NULL && m_pState->IsThroughActive());
}

// Swaps the two tool bars and resizes the window to suit. Before the window exists this does
// nothing, and OnCreate then reads the mode from the state object itself. The flag is set first
// because Reposition and OnPaint both read it.
void CBrowserTitleWnd::SetSmallMode(BOOL fOn)
{
    if (m_hWnd == NULL)
        return;
    m_fSmallMode = fOn;
    if (fOn) {
        m_toolBar.ShowWindow(SW_HIDE);
        m_smallBar.ShowWindow(SW_SHOWNOACTIVATE);
    } else {
        m_toolBar.ShowWindow(SW_SHOWNOACTIVATE);
        m_smallBar.ShowWindow(SW_HIDE);
        // The way back to small mode is offered only while the window is click-through.
        const BOOL fThrough = m_pState != NULL && m_pState->IsThroughActive();
        // A button the bar does not have answers -1 and counts as not shown.
        const LRESULT state = ::SendMessageW(m_toolBar, TB_GETSTATE, ID_TITLE_SMALLMENU, 0);
        const BOOL fShown = state != -1 && !(state & TBSTATE_HIDDEN);
        if (fShown != fThrough) {
            ::SendMessageW(m_toolBar, TB_HIDEBUTTON, ID_TITLE_SMALLMENU, !fThrough);
            LayoutToolBars();
        }
    }
    Reposition(NULL, NULL, 0);
    Invalidate();
}

// NULL clears the time, and with it the icons OnPaint draws on the time line. Only a repaint is
// asked for; the window's width follows at the next Reposition.
void CBrowserTitleWnd::SetTimeText(LPCWSTR pszText)
{
    m_strTime = pszText != NULL ? pszText : L"";
    if (m_hWnd != NULL)
        Invalidate();
}

// The slider is a window of its own, so IsChild on the bar would not find it and it is tested
// separately. The bar's own handle gives FALSE, because a window is not its own child.
BOOL CBrowserTitleWnd::IsOwnWindow(HWND hwnd)
{
    if (hwnd == NULL || m_hWnd == NULL)
        return FALSE;
    if (IsChild(hwnd))
        return TRUE;
    const HWND hwndSlider = m_trackBar.m_hWnd;
    return hwndSlider != NULL && (hwnd == hwndSlider || ::IsChild(hwndSlider, hwnd));
}

LRESULT CBrowserTitleWnd::OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The bar has no size of its own to drag.
    const LRESULT hit = DefWindowProc(uMsg, wParam, lParam);
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT ? HTBORDER : hit;
}

// Fills only the strip behind the visible tool bar. A flat tool bar is transparent and takes its
// background from its parent, while the rest of the surface is filled in OnPaint. Returning 1
// stops the system from erasing as well.
LRESULT CBrowserTitleWnd::OnEraseBkgnd(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    const CWindow& bar = m_fSmallMode ? m_smallBar : m_toolBar;
    if (bar.m_hWnd != NULL && bar.IsWindowVisible()) {
        RECT rc;
        bar.GetWindowRect(&rc);
        ::MapWindowPoints(NULL, m_hWnd, (POINT*)&rc, 2);
        const HBRUSH hbr = ::CreateSolidBrush(Background());
        ::FillRect((HDC)wParam, &rc, hbr);
        ::DeleteObject(hbr);
    }
    return 1;
}

LRESULT CBrowserTitleWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    const HDC hdc = BeginPaint(&ps);
    RECT rc;
    GetClientRect(&rc);
    const HBRUSH hbr = ::CreateSolidBrush(Background());
    ::FillRect(hdc, &rc, hbr);
    ::DeleteObject(hbr);
    if (m_fSmallMode) {
        if (m_hSmallImages != NULL)
            ::ImageList_Draw(m_hSmallImages, 0, hdc, 8, (rc.bottom - kButtonImageSize) / 2, ILD_TRANSPARENT);
        EndPaint(&ps);
        return 0;
    }
    RECT text = rc;
    if (m_toolBar.m_hWnd != NULL) {
        const SIZE bar = ToolBarSize(m_toolBar);
        if (m_fBarBottom)
            text.bottom -= bar.cy;
        else
            text.top += bar.cy;
    }
    ::InflateRect(&text, -4, 0);
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, RGB(255, 255, 255));
    const HGDIOBJ hOldFont = ::SelectObject(hdc, TitleFont());
    // The text rectangle is eaten from both ends and the title gets what is left. From 4 to 254
    // with a lock icon and a time 50 wide, the left moves to 20, the time fills 204 to 254, its
    // icon 188 to 204, and the title ends at 186.
    if (!m_strTime.IsEmpty()) {
        const int iconY = text.top + (text.bottom - text.top - kIconSize) / 2;
        if (m_pState != NULL && m_pState->GetSecureLockIcon() != 0) {
            if (m_hIcons != NULL)
                ::ImageList_Draw(m_hIcons, 1, hdc, text.left, iconY, ILD_TRANSPARENT);
            text.left += kIconSize;
        }
        SIZE timeSize = { 0, 0 };
        ::GetTextExtentPoint32W(hdc, m_strTime, m_strTime.GetLength(), &timeSize);
        ::DrawTextW(hdc, m_strTime, m_strTime.GetLength(), &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        text.right -= timeSize.cx;
        if (m_hIcons != NULL)
            ::ImageList_Draw(m_hIcons, 0, hdc, text.right - kIconSize, iconY, ILD_TRANSPARENT);
        text.right -= kIconSize + 2;
    }
    WCHAR szTitle[1025] = L"";
    GetWindowTextW(szTitle, _countof(szTitle));
    // The plain drawing also serves as the fallback when the composed one reports that it could
    // not draw.
    if (!m_fComposition || !DrawComposedTitle(hdc, text, szTitle))
        ::DrawTextW(hdc, szTitle, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    ::SelectObject(hdc, hOldFont);
    EndPaint(&ps);
    return 0;
}

// Draws the title with its alpha intact, which plain GDI text would lose over the blurred
// background. TRUE means the caller has nothing more to draw, and that includes an empty title or
// an empty rectangle; FALSE asks for the plain fallback.
BOOL CBrowserTitleWnd::DrawComposedTitle(HDC hdc, const RECT& rc, LPCWSTR pszTitle)
{
    const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    if (cx <= 0 || cy <= 0 || pszTitle == NULL || *pszTitle == 0)
        return TRUE;
    PFN_DRAWTHEMETEXTEX pfnDrawThemeTextEx = DrawThemeTextExFunction();
    if (pfnDrawThemeTextEx == NULL)
        return FALSE;
    HTHEME hTheme = WTL::CThemeApi::Get().OpenThemeData(m_hWnd, L"WINDOW");
    LOGFONTW lf;
    ZeroMemory(&lf, sizeof(lf));
    // The theme's caption font is preferred, then the system's menu font. If neither can be had,
    // TitleFont is selected further down.
    bool fFont = hTheme != NULL && SUCCEEDED(WTL::CThemeApi::Get().GetThemeSysFont(hTheme, kCaptionFontId, &lf));
    if (!fFont) {
        NONCLIENTMETRICSW ncm;
        ZeroMemory(&ncm, sizeof(ncm));
        ncm.cbSize = sizeof(ncm);
        fFont = ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0) != FALSE;
        if (fFont)
            lf = ncm.lfMenuFont;
    }
    BOOL fDrawn = FALSE;
    const HDC hdcMem = ::CreateCompatibleDC(hdc);
    BITMAPINFO bmi;
    ZeroMemory(&bmi, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = cx;
    // A negative height makes the bitmap top-down, which composited theme text requires along with
    // 32 bits per pixel.
    bmi.bmiHeader.biHeight = -cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    const HBITMAP hSection = hdcMem != NULL ? ::CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0) : NULL;
    if (hSection != NULL) {
        const HGDIOBJ hOldBitmap = ::SelectObject(hdcMem, hSection);
        const HFONT hFont = fFont ? ::CreateFontIndirectW(&lf) : NULL;
        const HGDIOBJ hOldFont = ::SelectObject(hdcMem, hFont != NULL ? (HGDIOBJ)hFont : (HGDIOBJ)TitleFont());
        ThemeTextOptions options;
        ZeroMemory(&options, sizeof(options));
        options.dwSize = sizeof(options);
        // The composited flag makes the library write alpha values into the bitmap, and the glow
        // puts a soft halo of 10 pixels around the letters to set them off from whatever lies
        // behind.
        options.dwFlags = kThemeTextComposited | kThemeTextGlowSize;
        options.iGlowSize = 10;
        RECT rcText = { 0, 0, cx, cy };
        if (SUCCEEDED(pfnDrawThemeTextEx(hTheme, hdcMem, 0, 0, pszTitle, -1,
                                         DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, &rcText, &options))) {
            ::BitBlt(hdc, rc.left, rc.top, cx, cy, hdcMem, 0, 0, SRCCOPY);
            fDrawn = TRUE;
        }
        ::SelectObject(hdcMem, hOldFont);
        if (hFont != NULL)
            ::DeleteObject(hFont);
        ::SelectObject(hdcMem, hOldBitmap);
        ::DeleteObject(hSection);
    }
    if (hdcMem != NULL)
        ::DeleteDC(hdcMem);
    if (hTheme != NULL)
        WTL::CThemeApi::Get().CloseThemeData(hTheme);
    return fDrawn;
}

LRESULT CBrowserTitleWnd::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    LayoutToolBars();
    return 0;
}

LRESULT CBrowserTitleWnd::OnSetCursor(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // wParam is the window under the pointer, so the move cursor appears over the grip area but
    // not over the buttons.
    if (m_fSmallMode && (HWND)wParam == m_hWnd) {
        ::SetCursor(::LoadCursorW(NULL, IDC_SIZEALL));
        return TRUE;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserTitleWnd::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The casts to short keep negative coordinates, and screen coordinates let OnMouseMove compare
    // two points without regard to where the bar is.
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    ClientToScreen(&pt);
    m_ptDown = pt;
    m_fDragPending = TRUE;
    return 0;
}

LRESULT CBrowserTitleWnd::OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (!(wParam & MK_LBUTTON) || !m_fDragPending)
        return 0;
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    ClientToScreen(&pt);
    const int dx = pt.x - m_ptDown.x;
    const int dy = pt.y - m_ptDown.y;
    // In normal mode the pointer must pass the system's drag distance in one direction, so that a
    // slightly shaky click does not move the window. With a distance of 4, a move of 3 by 2 waits
    // and one of 5 by 0 starts. In small mode the first move starts the drag.
    if (!m_fSmallMode && abs(dx) < ::GetSystemMetrics(SM_CXDRAG) && abs(dy) < ::GetSystemMetrics(SM_CYDRAG))
        return 0;
    // Cleared before the move loop below, which does not return until the drag ends, so that mouse
    // moves cannot start a second one. The browser window is first shifted by the distance already
    // covered, to keep its place under the pointer.
    m_fDragPending = FALSE;
    const HWND hwndBrowser = BrowserWindow();
    RECT rc;
    if (hwndBrowser == NULL || !::GetWindowRect(hwndBrowser, &rc))
        return 0;
    ::SetWindowPos(hwndBrowser, NULL, rc.left + dx, rc.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The system's move loop carries the drag on from here.
    ::SendMessageW(hwndBrowser, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    return 0;
}

LRESULT CBrowserTitleWnd::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    m_fDragPending = FALSE;
    return 0;
}

LRESULT CBrowserTitleWnd::OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&)
{
    const HWND hwndBrowser = BrowserWindow();
    if (hwndBrowser != NULL)
        ::SendMessageW(hwndBrowser, WM_COMMAND, 32801, (LPARAM)m_hWnd);
    return 0;
}

LRESULT CBrowserTitleWnd::OnContextMenu(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    const HWND hwndBrowser = BrowserWindow();
    if (hwndBrowser != NULL)
        ::SendMessageW(hwndBrowser, WM_CONTEXTMENU, wParam, lParam);
    return 0;
}

// Mode switches and sliders are handled by the bar itself. Every other command goes to the browser
// window with its parameters unchanged.
LRESULT CBrowserTitleWnd::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    switch (LOWORD(wParam)) {
    case ID_TITLE_SHOWMENU:
        SetSmallMode(FALSE);
        return 0;
    case ID_TITLE_SMALLMENU:
        SetSmallMode(TRUE);
        return 0;
    case ID_TITLE_ZOOMSLIDER:
        OpenZoomSlider();
        return 0;
    case ID_TITLE_OPACITYSLIDER:
        OpenOpacitySlider();
        return 0;
    default:
        break;
    }
    const HWND hwndBrowser = BrowserWindow();
    if (hwndBrowser != NULL)
        ::SendMessageW(hwndBrowser, WM_COMMAND, wParam, lParam);
    return 0;
}

// Gives the button's bottom right corner in screen coordinates, where a slider is to open. It
// fails for a missing or hidden button, leaving pt untouched, and the slider is then not opened.
BOOL CBrowserTitleWnd::ButtonAnchor(UINT nCommand, POINT* pt)
{
    const LRESULT index = ::SendMessageW(m_toolBar, TB_COMMANDTOINDEX, nCommand, 0);
    RECT rc;
    if (index < 0 || !::SendMessageW(m_toolBar, TB_GETITEMRECT, index, (LPARAM)&rc))
        return FALSE;
    ::MapWindowPoints(m_toolBar, NULL, (POINT*)&rc, 2);
    pt->x = rc.right;
    pt->y = rc.bottom;
    return TRUE;
}

// Opens the slider at the present zoom, or at 100 if that cannot be read. The call is modal; while
// it runs, each change arrives as TBDN_POSCHANGED in OnNotify, which applies it and renews the
// label.
void CBrowserTitleWnd::OpenZoomSlider()
{
    IBrowserWnd* pWindow = m_pState != NULL ? m_pState->GetBrowserObject() : NULL;
    POINT anchor;
    if (pWindow == NULL || !ButtonAnchor(ID_TITLE_ZOOMSLIDER, &anchor))
        return;
    short zoom = 100;
    if (FAILED(pWindow->get_Zoom(&zoom)))
        zoom = 100;
    TRACKBARDLGINFO info;
    ZeroMemory(&info, sizeof(info));
    info.hwndOwner = m_hWnd;
    info.nCommand = ID_TITLE_ZOOMSLIDER;
    info.nRangeMin = 0;
    info.nRangeMax = 200;
    info.nPos = zoom;
    info.nLineSize = 1;
    info.nPageSize = 10;
    CString format, label;
    format.LoadString(IDS_TRACKBAR_ZOOM);
    label.Format(format, (int)zoom);
    // One character less than the buffer is copied, and the record was zeroed above, so a label
    // that is too long is cut but still terminated.
    wcsncpy(info.szLabel, label, _countof(info.szLabel) - 1);
    info.xAnchor = anchor.x;
    info.yAnchor = anchor.y;
    m_trackBar.DoModal(m_hWnd, &info);
}

// Works like the zoom slider, but brackets the modal call with two opacity changes: the stored
// value is shown first, and the one on screen before is put back afterwards. The label is a whole
// percentage rounded down, so 178 gives 69.
void CBrowserTitleWnd::OpenOpacitySlider()
{
    IBrowserWnd* pWindow = m_pState != NULL ? m_pState->GetBrowserObject() : NULL;
    POINT anchor;
    if (pWindow == NULL || !ButtonAnchor(ID_TITLE_OPACITYSLIDER, &anchor))
        return;
    BYTE now = 255, alpha = 255;
    pWindow->get_NowLayeredWindowAlpha(&now);
    pWindow->get_LayeredWindowAlpha(&alpha);
    // The stored opacity is shown while the slider is open, whatever the pointer's fading did.
    pWindow->SetLayeredWindowAlpha(alpha, VARIANT_TRUE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
    TRACKBARDLGINFO info;
    ZeroMemory(&info, sizeof(info));
    info.hwndOwner = m_hWnd;
    info.nCommand = ID_TITLE_OPACITYSLIDER;
    info.nRangeMin = 0;
    info.nRangeMax = 255;
    info.nPos = alpha;
    info.nLineSize = 1;
    info.nPageSize = 25;
    CString format, label;
    format.LoadString(IDS_TRACKBAR_OPACITY);
    label.Format(format, alpha * 100 / 255);
    wcsncpy(info.szLabel, label, _countof(info.szLabel) - 1);
    info.xAnchor = anchor.x;
    info.yAnchor = anchor.y;
    m_trackBar.DoModal(m_hWnd, &info);
    pWindow->SetLayeredWindowAlpha(now, VARIANT_TRUE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
}

// Serves three senders: the tool bars' custom drawing, their tooltips and the open slider.
// Anything else is marked unhandled.
LRESULT CBrowserTitleWnd::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    NMHDR* pnm = reinterpret_cast<NMHDR*>(lParam);
    if (pnm == NULL) {
        bHandled = FALSE;
        return 0;
    }
    if (pnm->code == NM_CUSTOMDRAW && (pnm->hwndFrom == m_toolBar || pnm->hwndFrom == m_smallBar)) {
        NMTBCUSTOMDRAW* pcd = reinterpret_cast<NMTBCUSTOMDRAW*>(lParam);
        // Per-button notifications are sent only if asked for at this first stage; without this
        // answer the branch below would never run.
        if (pcd->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (pcd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && (pcd->nmcd.uItemState & CDIS_CHECKED)) {
            pcd->clrBtnFace = kBackground;
            pcd->clrBtnHighlight = kBackground;
        }
        return CDRF_DODEFAULT;
    }
    if (pnm->code == TTN_GETDISPINFOW) {
        NMTTDISPINFOW* pdi = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // For a tool bar's tip, idFrom is the button's command. The tip loads the string itself
        // from the module and resource id set here.
        const UINT id = TooltipStringId((UINT)pnm->idFrom);
        if (id != 0) {
            pdi->hinst = _AtlBaseModule.GetResourceInstance();
            pdi->lpszText = MAKEINTRESOURCEW(id);
        }
        return 0;
    }
    if (pnm->code == TBDN_POSCHANGED) {
        NMTRACKBARDLG* pTrack = reinterpret_cast<NMTRACKBARDLG*>(lParam);
        IBrowserWnd* pWindow = m_pState != NULL ? m_pState->GetBrowserObject() : NULL;
        CString format, label;
        if (pTrack->nCommand == ID_TITLE_ZOOMSLIDER) {
            // The narrowing casts lose nothing within the ranges the sliders were opened with, 0
            // to 200 for zoom and 0 to 255 for opacity.
            if (pWindow != NULL)
                pWindow->put_Zoom((short)pTrack->nPos);
            format.LoadString(IDS_TRACKBAR_ZOOM);
            label.Format(format, pTrack->nPos);
        } else if (pTrack->nCommand == ID_TITLE_OPACITYSLIDER) {
            if (pWindow != NULL)
                pWindow->SetLayeredWindowAlpha((BYTE)pTrack->nPos, VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE,
                                               BWFADE_SYSTEM);
            format.LoadString(IDS_TRACKBAR_OPACITY);
            label.Format(format, pTrack->nPos * 100 / 255);
        } else {
            return 0;
        }
        // The new label goes back to the slider in the notification record. Unlike the record in
        // the opening calls, this one was not zeroed here, so the terminator is written
        // explicitly.
        wcsncpy(pTrack->szLabel, label, _countof(pTrack->szLabel) - 1);
        pTrack->szLabel[_countof(pTrack->szLabel) - 1] = L'\0';
        return 0;
    }
    bHandled = FALSE;
    return 0;
}
