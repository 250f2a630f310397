// Composite controls of the WTL-style layer: a titled pane holding one client window
// (CPaneContainer), pages of child windows under one tab control (CTabViewImpl), a status bar
// whose panes are named by identifiers (CMultiPaneStatusBarCtrl) and a text link that tells its
// parent when it is clicked (CHyperLink).
#pragma once

#include <atlapp.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <string>
#include <vector>

namespace WTL {

// The command a pane container's close button sends to the container's parent.
#ifndef ID_PANE_CLOSE
#define ID_PANE_CLOSE 0xE152
#endif
// The status-bar pane that takes the width the others leave.
#ifndef ID_DEFAULT_PANE
#define ID_DEFAULT_PANE 0
#endif
#ifndef ATL_IDW_STATUS_BAR
#define ATL_IDW_STATUS_BAR 0xE801
#endif

// Mouse coordinates are signed 16-bit values packed into the message parameter. The cast through
// short keeps the sign, which matters while the mouse is captured and leaves the window to the
// left or above: a low word of 0xFFFE gives -2, where LOWORD alone would give 65534.
inline int _CtrlxX(LPARAM lParam) { return (int)(short)LOWORD(lParam); }
// The vertical counterpart, taken from the high word with the same sign extension.
inline int _CtrlxY(LPARAM lParam) { return (int)(short)HIWORD(lParam); }

/////////////////////////////////////////////////////////////////////////////
// CPaneContainer

// Extended pane-container styles
#define PANECNT_NOCLOSEBUTTON 0x00000001
#define PANECNT_VERTICAL      0x00000002   // header on the left, title not drawn
#define PANECNT_FLATBORDER    0x00000004
#define PANECNT_NOBORDER      0x00000008

// A title header with an optional close button, over or beside one client window. CalcSize fixes
// the header's thickness, UpdateLayout places button and client by it, and the paint methods draw
// whatever no child window covers. Steps a derived class may replace are called through a cast to
// T, so they are bound at compile time: a replacement needs the same name and compatible
// parameters, and no virtual function is involved.
template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CControlWinTraits>
class CPaneContainerImpl : public ATL::CWindowImpl<T, TBase, TWinTraits>
{
public:
    DECLARE_WND_CLASS_EX(NULL, 0, -1)

    enum
    {
        m_cxyBorder = 2,
        m_cxyTextOffset = 4,
        m_cxyBtnOffset = 1,
        m_cchTitle = 80,   // title buffer, terminator included; longer titles are cut
        m_cxImageTB = 13,
        m_cyImageTB = 11,
        m_cxyBtnAddTB = 7,
        // Width taken at the right end of the header: 13 image + 7 padding + 2 border + 1 offset =
        // 23 pixels. The layout, the title's right limit and the vertical header width are all
        // derived from this sum.
        m_cxToolBar = m_cxImageTB + m_cxyBtnAddTB + m_cxyBorder + m_cxyBtnOffset,
    };

    ATL::CWindow m_tb;          // the tool bar holding the close button
    HIMAGELIST m_hImageList;    // the close button's image
    // The client is referred to, not owned: the container moves it and gives it the focus, but
    // does not destroy it itself. A null handle means the body is painted by DrawPane.
    ATL::CWindow m_wndClient;
    // Height of the header, or its width when vertical. It stays 0 until CalcSize runs, and must
    // be computed again whenever a style change alters the header's shape.
    int m_cxyHeader;
    WCHAR m_szTitle[m_cchTitle];
    DWORD m_dwExtendedStyle;

    CPaneContainerImpl() : m_hImageList(NULL), m_cxyHeader(0), m_dwExtendedStyle(0) { m_szTitle[0] = L'\0'; }
    // The image list is freed here rather than with the window, so a close button that is
    // destroyed and created again can reuse it. The tool bar does not free a list it was given.
    ~CPaneContainerImpl()
    {
        if (m_hImageList != NULL)
            ::ImageList_Destroy(m_hImageList);
    }

    HWND Create(HWND hWndParent, LPCTSTR lpstrTitle = NULL,
                DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, DWORD dwExStyle = 0,
                UINT nID = 0, LPVOID lpCreateParam = NULL)
    {
        // The title is kept in the object and drawn by hand; the window itself is created with no
        // text. Passing NULL leaves a title set before creation in place.
        if (lpstrTitle != NULL)
            ::lstrcpynW(m_szTitle, lpstrTitle, m_cchTitle);
        return ATL::CWindowImpl<T, TBase, TWinTraits>::Create(hWndParent, this->rcDefault, NULL, dwStyle, dwExStyle,
                                                               nID, lpCreateParam);
    }
    HWND Create(HWND hWndParent, UINT uTitleID, DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                DWORD dwExStyle = 0, UINT nID = 0, LPVOID lpCreateParam = NULL)
    {
        // An identifier of 0 keeps the title already in the buffer, just as NULL does in the other
        // overload.
        if (uTitleID != 0)
            ::LoadStringW(ModuleHelper::GetResourceInstance(), uTitleID, m_szTitle, m_cchTitle);
        return ATL::CWindowImpl<T, TBase, TWinTraits>::Create(hWndParent, this->rcDefault, NULL, dwStyle, dwExStyle,
                                                               nID, lpCreateParam);
    }

    DWORD GetPaneContainerExtendedStyle() const { return m_dwExtendedStyle; }
    // With a mask of 0 every style bit is replaced. Returns the previous styles.
    DWORD SetPaneContainerExtendedStyle(DWORD dwExtendedStyle, DWORD dwMask = 0)
    {
        DWORD dwPrevStyle = m_dwExtendedStyle;
        // With a mask, bits outside it survive. For example, styles 0x5 with a new value of 0 and
        // a mask of 0x4 become 0x1: the flat border goes, the missing close button stays.
        if (dwMask == 0)
            m_dwExtendedStyle = dwExtendedStyle;
        else
            m_dwExtendedStyle = (m_dwExtendedStyle & ~dwMask) | (dwExtendedStyle & dwMask);
        // Before the window exists the bits are only stored; OnCreate and the later layout read
        // them. On a live window the button has to be added or removed at once to match.
        if (this->m_hWnd != NULL) {
            T* pT = static_cast<T*>(this);
            bool bCloseButton = (m_dwExtendedStyle & PANECNT_NOCLOSEBUTTON) == 0;
            if (bCloseButton && m_tb.m_hWnd == NULL)
                pT->CreateCloseButton();
            else if (!bCloseButton && m_tb.m_hWnd != NULL)
                pT->DestroyCloseButton();
            // The exclusive or leaves just the bits that differ, so the header is measured again
            // only when its orientation or its button changed. A change of border style needs no
            // more than the repaint below.
            if ((dwPrevStyle ^ m_dwExtendedStyle) & (PANECNT_VERTICAL | PANECNT_NOCLOSEBUTTON))
                pT->CalcSize();
            pT->UpdateLayout();
            this->Invalidate();
        }
        return dwPrevStyle;
    }

    HWND GetClient() const { return m_wndClient; }
    // Makes the window the client and lays it out; returns the previous client.
    HWND SetClient(HWND hWndClient)
    {
        HWND hWndOldClient = m_wndClient;
        // The old client is neither hidden nor destroyed, and the new one is not given a new
        // parent. The caller does both, using the returned handle. With a null handle the layout
        // marks the body for painting instead.
        m_wndClient = hWndClient;
        if (this->m_hWnd != NULL)
            static_cast<T*>(this)->UpdateLayout();
        return hWndOldClient;
    }

    BOOL GetTitle(LPTSTR lpstrTitle, int cchLength) const
    {
        if (lpstrTitle == NULL || cchLength <= 0)
            return FALSE;
        ::lstrcpynW(lpstrTitle, m_szTitle, cchLength);
        // TRUE means the whole title and its terminator fitted. A title of 10 characters needs a
        // length of at least 11; with 10 the caller gets the first 9 characters and FALSE.
        return (int)::lstrlenW(m_szTitle) < cchLength;
    }
    LPCTSTR GetTitle() const { return m_szTitle; }
    int GetTitleLength() const { return ::lstrlenW(m_szTitle); }
    // The title is cut to the buffer; the header is drawn again.
    BOOL SetTitle(LPCTSTR lpstrTitle)
    {
        ::lstrcpynW(m_szTitle, lpstrTitle != NULL ? lpstrTitle : L"", m_cchTitle);
        if (this->m_hWnd != NULL) {
            // The header alone needs drawing again, since the title changes neither the header's
            // size nor the client's position.
            RECT rect;
            GetHeaderRect(&rect);
            this->InvalidateRect(&rect);
        }
        return TRUE;
    }

    BOOL EnableCloseButton(BOOL bEnable)
    {
        // With the PANECNT_NOCLOSEBUTTON style, or before the window is created, there is no tool
        // bar to ask and the call reports failure.
        if (m_tb.m_hWnd == NULL)
            return FALSE;
        return (BOOL)m_tb.SendMessage(TB_ENABLEBUTTON, ID_PANE_CLOSE, MAKELPARAM(bEnable, 0));
    }

    void UpdateLayout()
    {
        // Used when something other than the window's size has changed; WM_SIZE calls the
        // two-argument form directly with the size it carries.
        RECT rcClient;
        this->GetClientRect(&rcClient);
        static_cast<T*>(this)->UpdateLayout(rcClient.right, rcClient.bottom);
    }
    // Header along the top (or the left side when vertical), close button at its end, the client
    // over the rest.
    void UpdateLayout(int cxWidth, int cyHeight)
    {
        bool bVertical = IsVertical();
        // The client's rectangle is the whole area less the header. At 300 by 200 with a header of
        // 24 it starts at (0, 24) and measures 300 by 176; vertical with a header of 25 it starts
        // at (25, 0) and measures 275 by 200.
        RECT rect = { 0, 0, cxWidth, cyHeight };
        if (bVertical)
            rect.left += m_cxyHeader;
        else
            rect.top += m_cxyHeader;
        // A client repaints itself when it is moved or sized. Without one the container paints the
        // body, so that area has to be invalidated here.
        if (m_wndClient.m_hWnd != NULL)
            m_wndClient.SetWindowPos(NULL, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                     SWP_NOZORDER);
        else
            this->InvalidateRect(&rect);
        if (m_tb.m_hWnd != NULL) {
            // 23 - 2 - 1 = 20 pixels, the image plus its padding. In a horizontal header the
            // button starts 23 pixels from the right edge and so ends 3 pixels short of it,
            // matching the 3 pixels left above and below. A vertical header holds it in its top
            // left corner.
            int cxyButton = m_cxToolBar - m_cxyBorder - m_cxyBtnOffset;
            if (bVertical)
                m_tb.SetWindowPos(NULL, m_cxyBorder + m_cxyBtnOffset, m_cxyBorder + m_cxyBtnOffset, cxyButton,
                                  cxyButton, SWP_NOZORDER | SWP_NOACTIVATE);
            else
                m_tb.SetWindowPos(NULL, cxWidth - m_cxToolBar, m_cxyBorder + m_cxyBtnOffset, cxyButton,
                                  m_cxyHeader - 2 * (m_cxyBorder + m_cxyBtnOffset), SWP_NOZORDER | SWP_NOACTIVATE);
        }
        RECT rcHeader;
        GetHeaderRect(&rcHeader);
        this->InvalidateRect(&rcHeader);
    }

    // Covers the full header, the part under the close button included. DrawPaneTitle, SetTitle
    // and the layout share it, so drawing and invalidation agree.
    void GetHeaderRect(LPRECT lpRect) const
    {
        this->GetClientRect(lpRect);
        if (IsVertical())
            lpRect->right = lpRect->left + m_cxyHeader;
        else
            lpRect->bottom = lpRect->top + m_cxyHeader;
    }

    // The header fits the title font's text and the close button.
    void CalcSize()
    {
        T* pT = static_cast<T*>(this);
        HFONT hFont = pT->GetTitleFont();
        HDC hDC = ::GetDC(NULL);
        HGDIOBJ hOld = ::SelectObject(hDC, hFont);
        TEXTMETRIC tm = {};
        ::GetTextMetrics(hDC, &tm);
        ::SelectObject(hDC, hOld);
        ::ReleaseDC(NULL, hDC);
        // Text height plus 2 pixels of border on both sides and 4 of spacing. A font 13 high with
        // no external leading gives 21, less than the button's 24, so the header becomes 24. A
        // font 20 high gives 28 and the text decides.
        int cyText = tm.tmHeight + tm.tmExternalLeading + 2 * m_cxyBorder + m_cxyTextOffset;
        // 11 + 7 + 2 * 3 = 24. UpdateLayout takes the same 2 * 3 off again, which leaves the
        // button its full 18 pixels at this smallest header height.
        int cyButton = m_cyImageTB + m_cxyBtnAddTB + 2 * (m_cxyBorder + m_cxyBtnOffset);
        // No title is drawn in a vertical header, so the font plays no part: the width is 23 + 2 =
        // 25.
        if (IsVertical())
            m_cxyHeader = m_cxToolBar + m_cxyBorder;
        else
            m_cxyHeader = cyText > cyButton ? cyText : cyButton;
    }

    HFONT GetTitleFont() const
    {
        // The font belongs to whoever set it, or to the system when the stock font is used, so
        // callers must not delete it. CalcSize and DrawPaneTitle both come here, which keeps the
        // measured and the drawn text the same.
        HFONT hFont = (HFONT)::SendMessage(this->m_hWnd, WM_GETFONT, 0, 0);
        return hFont != NULL ? hFont : (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
    }

    void DrawPaneTitle(HDC hDC)
    {
        T* pT = static_cast<T*>(this);
        RECT rect;
        GetHeaderRect(&rect);
        ::FillRect(hDC, &rect, ::GetSysColorBrush(COLOR_3DFACE));
        // BF_ADJUST shrinks the rectangle to the inside of the edge, so the edge has to be drawn
        // before the text is placed; otherwise the title would be centred over the border.
        if ((m_dwExtendedStyle & PANECNT_NOBORDER) == 0) {
            UINT uFlags = (m_dwExtendedStyle & PANECNT_FLATBORDER) ? (BF_RECT | BF_FLAT | BF_ADJUST) : (BF_RECT | BF_ADJUST);
            ::DrawEdge(hDC, &rect, EDGE_ETCHED, uFlags);
        }
        if (!IsVertical()) {
            rect.left += m_cxyTextOffset;
            // Keeps a long title from running under the close button; the text ends in an ellipsis
            // at this limit.
            if (m_tb.m_hWnd != NULL)
                rect.right -= m_cxToolBar;
            HGDIOBJ hOld = ::SelectObject(hDC, pT->GetTitleFont());
            int nOldMode = ::SetBkMode(hDC, TRANSPARENT);
            COLORREF clrOld = ::SetTextColor(hDC, ::GetSysColor(COLOR_WINDOWTEXT));
            ::DrawTextW(hDC, m_szTitle, -1, &rect, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
            ::SetTextColor(hDC, clrOld);
            ::SetBkMode(hDC, nOldMode);
            ::SelectObject(hDC, hOld);
        }
    }
    // Painted only while there is no client.
    void DrawPane(HDC hDC)
    {
        RECT rect;
        this->GetClientRect(&rect);
        if (IsVertical())
            rect.left += m_cxyHeader;
        else
            rect.top += m_cxyHeader;
        // A window with WS_EX_CLIENTEDGE already has a sunken frame, and a second one inside it
        // would double the edge. When the edge is drawn, the fill covers only what lies inside it.
        if ((this->GetExStyle() & WS_EX_CLIENTEDGE) == 0)
            ::DrawEdge(hDC, &rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        ::FillRect(hDC, &rect, ::GetSysColorBrush(COLOR_APPWORKSPACE));
    }

    bool IsVertical() const { return (m_dwExtendedStyle & PANECNT_VERTICAL) != 0; }

    BEGIN_MSG_MAP(CPaneContainerImpl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        FORWARD_NOTIFICATIONS()
    END_MSG_MAP()

    LRESULT OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        T* pT = static_cast<T*>(this);
        if ((m_dwExtendedStyle & PANECNT_NOCLOSEBUTTON) == 0)
            pT->CreateCloseButton();
        // WM_SIZE follows WM_CREATE, and its layout needs the header's size. Without this call the
        // first layout would place the client over the header area.
        pT->CalcSize();
        return 0;
    }
    LRESULT OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        // The button goes while the container's window still exists and its handle is cleared, so
        // the same object can create a window again.
        static_cast<T*>(this)->DestroyCloseButton();
        // Left unhandled so that the base class and the default procedure still see the message.
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/)
    {
        static_cast<T*>(this)->UpdateLayout(_CtrlxX(lParam), _CtrlxY(lParam));
        return 0;
    }
    LRESULT OnSetFocus(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        // The container shows no focus of its own and hands it straight to the client.
        if (m_wndClient.m_hWnd != NULL)
            m_wndClient.SetFocus();
        return 0;
    }
    LRESULT OnEraseBackground(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        // Reporting the background as erased stops the default fill, which would show as flicker
        // before OnPaint covers the same area.
        return 1;   // the header and the client cover everything
    }
    LRESULT OnPaint(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        T* pT = static_cast<T*>(this);
        PAINTSTRUCT ps = {};
        // WM_PRINTCLIENT supplies a device context in wParam and is drawn without BeginPaint or
        // EndPaint. WM_PAINT normally carries 0 there and needs the pair, which also validates the
        // update region.
        HDC hDC = wParam != 0 ? (HDC)wParam : ::BeginPaint(this->m_hWnd, &ps);
        pT->DrawPaneTitle(hDC);
        if (m_wndClient.m_hWnd == NULL)
            pT->DrawPane(hDC);
        if (wParam == 0)
            ::EndPaint(this->m_hWnd, &ps);
        return 0;
    }
    // The client's notifications go on to the parent; the close button's own stay here.
    LRESULT OnNotify(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        LPNMHDR pnmh = (LPNMHDR)lParam;
        // Reported as unhandled, so the search through the message map goes on; whatever the tool
        // bar says is not answered here.
        if (m_tb.m_hWnd != NULL && pnmh->hwndFrom == m_tb.m_hWnd) {
            bHandled = FALSE;
            return 0;
        }
        return ::SendMessage(this->GetParent(), uMsg, wParam, lParam);
    }
    // The close button's command reaches the parent as the container's own.
    LRESULT OnCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/)
    {
        // The window handle in lParam is replaced by the container's, so the parent can tell which
        // of several panes was closed and need not know of the inner tool bar. The container does
        // not hide itself: the parent acts on ID_PANE_CLOSE. Other commands pass through
        // unchanged.
        if (m_tb.m_hWnd != NULL && (HWND)lParam == m_tb.m_hWnd)
            return ::SendMessage(this->GetParent(), uMsg, wParam, (LPARAM)this->m_hWnd);
        return ::SendMessage(this->GetParent(), uMsg, wParam, lParam);
    }

    // A flat tool bar with one button, ID_PANE_CLOSE, showing a cross.
    void CreateCloseButton()
    {
        // Makes a second call harmless, so the button cannot be created twice.
        if (m_tb.m_hWnd != NULL)
            return;
        T* pT = static_cast<T*>(this);
        m_tb.Create(TOOLBARCLASSNAME, this->m_hWnd, this->rcDefault, NULL,
                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CCS_NODIVIDER | CCS_NORESIZE |
                        CCS_NOPARENTALIGN | CCS_NOMOVEY | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT);
        if (m_tb.m_hWnd == NULL)
            return;
        // The tool bar must learn the size of TBBUTTON before any button is added, because it uses
        // that size to tell which version of the structure it is given.
        m_tb.SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        // The list is built once and kept for later buttons. If it cannot be created the button is
        // still added and works, but shows no image.
        if (m_hImageList == NULL)
            m_hImageList = pT->CreateCloseImage();
        m_tb.SendMessage(TB_SETIMAGELIST, 0, (LPARAM)m_hImageList);
        m_tb.SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(m_cxImageTB, m_cyImageTB));
        // 20 by 18 pixels, the same figures CalcSize and UpdateLayout reckon with. The bitmap and
        // button sizes have to be set before the button is added.
        m_tb.SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(m_cxImageTB + m_cxyBtnAddTB, m_cyImageTB + m_cxyBtnAddTB));
        TBBUTTON tbb = {};
        tbb.iBitmap = 0;
        // This identifier arrives in the parent's WM_COMMAND and is also the one EnableCloseButton
        // looks for.
        tbb.idCommand = ID_PANE_CLOSE;
        tbb.fsState = TBSTATE_ENABLED;
        tbb.fsStyle = BTNS_BUTTON;
        m_tb.SendMessage(TB_ADDBUTTONS, 1, (LPARAM)&tbb);
    }
    void DestroyCloseButton()
    {
        if (m_tb.m_hWnd != NULL && ::IsWindow(m_tb.m_hWnd))
            m_tb.DestroyWindow();
        // Cleared even if the window was already gone. SetPaneContainerExtendedStyle and the
        // drawing code take a null handle to mean that there is no button.
        m_tb.m_hWnd = NULL;
    }
    // A black cross on a masked background.
    HIMAGELIST CreateCloseImage()
    {
        HIMAGELIST hImageList = ::ImageList_Create(m_cxImageTB, m_cyImageTB, ILC_COLOR24 | ILC_MASK, 1, 0);
        if (hImageList == NULL)
            return NULL;
        HDC hDCScreen = ::GetDC(NULL);
        HDC hDC = ::CreateCompatibleDC(hDCScreen);
        HBITMAP hBitmap = ::CreateCompatibleBitmap(hDCScreen, m_cxImageTB, m_cyImageTB);
        ::ReleaseDC(NULL, hDCScreen);
        // The bitmap must be selected out again before it is added to the image list, and the pen
        // before it is deleted, since objects still selected in a device context cannot be used or
        // removed reliably. The list keeps its own copy of the pixels, so the bitmap is deleted
        // afterwards.
        HGDIOBJ hOldBitmap = ::SelectObject(hDC, hBitmap);
        // Pixels of this colour become transparent. It must differ from the colour of the cross.
        const COLORREF clrMask = RGB(255, 0, 255);
        RECT rect = { 0, 0, m_cxImageTB, m_cyImageTB };
        HBRUSH hBrush = ::CreateSolidBrush(clrMask);
        ::FillRect(hDC, &rect, hBrush);
        ::DeleteObject(hBrush);
        HPEN hPen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
        HGDIOBJ hOldPen = ::SelectObject(hDC, hPen);
        // Centres a square cross in an image wider than it is high: (13 - 11) / 2 + 2 = 3 on the
        // left and 3 + 11 - 4 = 10 on the right. The strokes therefore run from (3, 2) to (10, 9)
        // and from (10, 2) to (3, 9).
        int x0 = (m_cxImageTB - m_cyImageTB) / 2 + 2;
        int x1 = x0 + m_cyImageTB - 4;
        ::MoveToEx(hDC, x0, 2, NULL);
        ::LineTo(hDC, x1, m_cyImageTB - 2);
        ::MoveToEx(hDC, x1, 2, NULL);
        ::LineTo(hDC, x0, m_cyImageTB - 2);
        ::SelectObject(hDC, hOldPen);
        ::DeleteObject(hPen);
        ::SelectObject(hDC, hOldBitmap);
        ::DeleteDC(hDC);
        ::ImageList_AddMasked(hImageList, hBitmap, clrMask);
        ::DeleteObject(hBitmap);
        return hImageList;
    }
};

class CPaneContainer : public CPaneContainerImpl<CPaneContainer>
{
public:
    DECLARE_WND_CLASS_EX(L"WTL_PaneContainer", 0, -1)
};

/////////////////////////////////////////////////////////////////////////////
// CTabViewImpl: pages of child windows under one tab control; only the active page is visible.
// The parent hears TBVN_PAGEACTIVATED (page index in idFrom) when the user picks a page, and
// TBVN_CONTEXTMENU (record TBVCONTEXTMENUINFO) on a right click on a tab or on Shift+F10. Tabs
// are not dragged.

#define TBVN_PAGEACTIVATED (0U - 741)
// Notification codes are counted down from zero as unsigned values, as the common controls do.
#define TBVN_CONTEXTMENU   (0U - 742)

struct TBVCONTEXTMENUINFO
{
    // The header has to be the first member, because the parent receives the record through a
    // pointer to NMHDR and casts it after checking the code.
    NMHDR hdr;
    POINT pt;   // screen coordinates
};
typedef TBVCONTEXTMENUINFO* LPTBVCONTEXTMENUINFO;

// The tab control is the single store of the pages: each item carries its page's window, title and
// data, and the view adds just the index of the active page. Insertion, removal and a click on a
// tab all pass through SetActivePage, which swaps the visible window, and then OnPageActivated,
// which tells the parent. As in the pane container, replaceable steps are called through T.
template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CControlWinTraits>
class CTabViewImpl : public ATL::CWindowImpl<T, TBase, TWinTraits>
{
public:
    DECLARE_WND_CLASS_EX(NULL, 0, COLOR_APPWORKSPACE)

    enum { m_nTabID = 1313 };

    // What each tab item keeps besides the tab control's own fields.
    struct TABVIEWPAGE
    {
        // The page's window, which the layout places in the view's own coordinates, so it should
        // be a child of the view.
        HWND hWnd;
        // A copy made by CopyTitle and owned by the view. It must be freed with delete[] before
        // its item is deleted, since nothing else holds the pointer.
        LPTSTR lpstrTitle;
        // A value for the caller's use; the view stores and returns it but does not free it.
        LPVOID pData;
    };
    struct TCITEMEXTRA
    {
        // The tab control fills the header and then copies the extra bytes that follow it, so the
        // header must come first and the page data directly after. TCIF_PARAM moves the whole page
        // record at once: changing one field takes a read, a change and a write.
        TCITEMHEADER tciheader;
        TABVIEWPAGE tvpage;

        operator LPTCITEM() { return (LPTCITEM)this; }
    };

    // The map number 1 sends the tab control's own messages to the ALT_MSG_MAP(1) section of this
    // class, which is how right clicks and Shift+F10 are caught.
    ATL::CContainedWindowT<CTabCtrl> m_tab;
    int m_cyTabHeight;
    // Index of the visible page, or -1 when there is none. It has to be shifted whenever a tab is
    // inserted or removed before it.
    int m_nActivePage;
    // When false, a removed page is only hidden and its window is left to the caller.
    bool m_bDestroyPageOnRemove;
    // Decides whether the tab control's image list is destroyed with the view. Turn it off when
    // the list is shared with other windows.
    bool m_bDestroyImageList;

    CTabViewImpl()
        : m_tab(this, 1), m_cyTabHeight(0), m_nActivePage(-1), m_bDestroyPageOnRemove(true), m_bDestroyImageList(true)
    {
    }

    // Pages

    int GetPageCount() const { return m_tab.GetItemCount(); }
    int GetActivePage() const { return m_nActivePage; }
    bool IsValidPageIndex(int nPage) const { return nPage >= 0 && nPage < GetPageCount(); }

    // Shows the page and hides the one shown before. Does not notify the parent: only a choice
    // the user makes does.
    void SetActivePage(int nPage)
    {
        // An invalid index changes nothing, so the page shown before stays.
        if (!IsValidPageIndex(nPage))
            return;
        T* pT = static_cast<T*>(this);
        // Drawing is held back while one page is hidden and another shown, so no half-switched
        // state appears. The RedrawWindow call below then paints everything in one go.
        this->SetRedraw(FALSE);
        // Choosing the page that is already active must not hide it first.
        if (m_nActivePage != -1 && m_nActivePage != nPage)
            ::ShowWindow(GetPageHWND(m_nActivePage), SW_HIDE);
        m_nActivePage = nPage;
        m_tab.SetCurSel(m_nActivePage);
        ::ShowWindow(GetPageHWND(m_nActivePage), SW_SHOW);
        pT->UpdateLayout();
        this->SetRedraw(TRUE);
        this->RedrawWindow(NULL, NULL, RDW_FRAME | RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
        HWND hWndFocus = ::GetFocus();
        // Focus moves to the new page only if it was already inside the view, so activating a page
        // from code does not take it from another window. It also stays on the tab control, so
        // that the arrow keys can go on stepping through the tabs.
        if (hWndFocus != m_tab.m_hWnd && (hWndFocus == this->m_hWnd || ::IsChild(this->m_hWnd, hWndFocus)))
            ::SetFocus(GetPageHWND(m_nActivePage));
    }

    HIMAGELIST GetImageList() const { return m_tab.GetImageList(); }
    // Returns the list used before. Replacing a list does not destroy the old one, so that is left
    // to the caller.
    HIMAGELIST SetImageList(HIMAGELIST hImageList) { return m_tab.SetImageList(hImageList); }
    void SetDestroyPageOnRemove(bool bDestroy = true) { m_bDestroyPageOnRemove = bDestroy; }
    void SetDestroyImageList(bool bDestroy = true) { m_bDestroyImageList = bDestroy; }
    // A second wrapper around the same window. Pages should still be added and removed through the
    // view: items changed directly bypass the title's ownership and the active index.
    CTabCtrl GetTabCtrl() { return CTabCtrl(m_tab.m_hWnd); }

    HWND GetPageHWND(int nPage) const
    {
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_PARAM;
        if (!IsValidPageIndex(nPage) || !m_tab.GetItem(nPage, tcix))
            return NULL;
        return tcix.tvpage.hWnd;
    }
    // The pointer belongs to the view and is good only until the title is changed or the page
    // removed.
    LPCTSTR GetPageTitle(int nPage) const
    {
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_PARAM;
        if (!IsValidPageIndex(nPage) || !m_tab.GetItem(nPage, tcix))
            return NULL;
        return tcix.tvpage.lpstrTitle;
    }
    bool SetPageTitle(int nPage, LPCTSTR lpstrTitle)
    {
        if (!IsValidPageIndex(nPage))
            return false;
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_PARAM;
        if (!m_tab.GetItem(nPage, tcix))
            return false;
        LPTSTR lpstrOld = tcix.tvpage.lpstrTitle;
        // The new copy is made before the old title is given up, so a failed update frees the copy
        // and leaves the page as it was.
        tcix.tvpage.lpstrTitle = CopyTitle(lpstrTitle);
        tcix.tciheader.mask = TCIF_TEXT | TCIF_PARAM;
        tcix.tciheader.pszText = tcix.tvpage.lpstrTitle;
        if (!m_tab.SetItem(nPage, tcix)) {
            delete[] tcix.tvpage.lpstrTitle;
            return false;
        }
        // The old text may be freed only now that the item points to the new one.
        delete[] lpstrOld;
        return true;
    }
    int GetPageImage(int nPage) const
    {
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_IMAGE;
        if (!IsValidPageIndex(nPage) || !m_tab.GetItem(nPage, tcix))
            return -1;
        return tcix.tciheader.iImage;
    }
    bool SetPageImage(int nPage, int nImage)
    {
        if (!IsValidPageIndex(nPage))
            return false;
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_IMAGE;
        tcix.tciheader.iImage = nImage;
        return m_tab.SetItem(nPage, tcix) != FALSE;
    }
    LPVOID GetPageData(int nPage) const
    {
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_PARAM;
        if (!IsValidPageIndex(nPage) || !m_tab.GetItem(nPage, tcix))
            return NULL;
        return tcix.tvpage.pData;
    }
    LPVOID SetPageData(int nPage, LPVOID pData)
    {
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_PARAM;
        // The record is read first because writing with TCIF_PARAM replaces all of it; a blank
        // record would lose the page's window and title.
        if (!IsValidPageIndex(nPage) || !m_tab.GetItem(nPage, tcix))
            return NULL;
        LPVOID pOld = tcix.tvpage.pData;
        tcix.tvpage.pData = pData;
        m_tab.SetItem(nPage, tcix);
        return pOld;
    }

    int PageIndexFromHwnd(HWND hWnd) const
    {
        // A linear search that asks the tab control for each item. The answer is good only until
        // pages are inserted or removed.
        for (int i = 0; i < GetPageCount(); i++) {
            if (GetPageHWND(i) == hWnd)
                return i;
        }
        return -1;
    }

    bool AddPage(HWND hWndView, LPCTSTR lpstrTitle, int nImage = -1, LPVOID pData = NULL)
    {
        return InsertPage(GetPageCount(), hWndView, lpstrTitle, nImage, pData);
    }
    // The new page becomes the active one and the parent hears of it.
    bool InsertPage(int nPage, HWND hWndView, LPCTSTR lpstrTitle, int nImage = -1, LPVOID pData = NULL)
    {
        // An index equal to the page count is allowed and appends. The tab control must exist, so
        // pages can be added only once the view's window has been created.
        if (nPage < 0 || nPage > GetPageCount() || m_tab.m_hWnd == NULL)
            return false;
        T* pT = static_cast<T*>(this);
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_TEXT | TCIF_PARAM;
        tcix.tvpage.hWnd = hWndView;
        tcix.tvpage.lpstrTitle = CopyTitle(lpstrTitle);
        tcix.tvpage.pData = pData;
        tcix.tciheader.pszText = tcix.tvpage.lpstrTitle;
        if (nImage != -1) {
            tcix.tciheader.mask |= TCIF_IMAGE;
            tcix.tciheader.iImage = nImage;
        }
        // Taken before the insertion, because afterwards the count is at least 1 in any case.
        bool bWasEmpty = GetPageCount() == 0;
        int nItem = m_tab.InsertItem(nPage, tcix);
        if (nItem == -1) {
            // With no item to hold it, the title copy would otherwise be lost.
            delete[] tcix.tvpage.lpstrTitle;
            return false;
        }
        // The page shown so far moves one place to the right when the new tab lands at or before
        // it. With page 2 active, inserting at 1 makes it page 3, and SetActivePage(1) then hides
        // the right window.
        if (m_nActivePage != -1 && nItem <= m_nActivePage)
            m_nActivePage++;
        // The tab control is hidden while there are no pages. It must be shown before
        // SetActivePage, whose layout reserves room for it only when it is visible.
        if (bWasEmpty)
            pT->ShowTabControl(true);
        SetActivePage(nItem);
        // The parent is told last, when the index, the visibility and the layout already agree, so
        // its handler may query the view.
        pT->OnPageActivated(m_nActivePage);
        return true;
    }

    // Removes the tab, destroys or hides its window and picks the page to show next. The parent is
    // told even when the active page merely changed its index or no page is left.
    bool RemovePage(int nPage)
    {
        if (!IsValidPageIndex(nPage))
            return false;
        T* pT = static_cast<T*>(this);
        this->SetRedraw(FALSE);
        if (GetPageCount() == 1)
            pT->ShowTabControl(false);
        // The window and the title are both read from the item, so they have to be dealt with
        // before DeleteItem.
        HWND hWndPage = GetPageHWND(nPage);
        if (m_bDestroyPageOnRemove)
            ::DestroyWindow(hWndPage);
        else
            ::ShowWindow(hWndPage, SW_HIDE);
        delete[] const_cast<LPTSTR>(GetPageTitle(nPage));
        m_tab.DeleteItem(nPage);

        int nNewActive = -1;
        // Removing the active page activates its left neighbour, or the new first page when there
        // was none to the left. Removing another page keeps the same one active under its adjusted
        // index. With page 2 active, removing 2 gives 1, removing 0 gives 1 and removing 3 gives
        // 2.
        if (m_nActivePage == nPage)
            nNewActive = nPage > 0 ? nPage - 1 : (GetPageCount() > 0 ? 0 : -1);
        else
            nNewActive = nPage < m_nActivePage ? m_nActivePage - 1 : m_nActivePage;
        // The old index no longer names the same tab. Clearing it keeps SetActivePage from hiding
        // a page by a stale number.
        m_nActivePage = -1;
        if (nNewActive != -1) {
            SetActivePage(nNewActive);
        } else {
            this->SetRedraw(TRUE);
            this->Invalidate();
        }
        this->SetRedraw(TRUE);
        pT->OnPageActivated(m_nActivePage);
        return true;
    }

    // Takes all pages away with a single notification, carrying index -1, instead of one for each
    // page. The items are deleted together after the loop, so the indexes stay valid while windows
    // and titles are released.
    void RemoveAllPages()
    {
        if (GetPageCount() == 0)
            return;
        T* pT = static_cast<T*>(this);
        this->SetRedraw(FALSE);
        pT->ShowTabControl(false);
        for (int i = 0; i < GetPageCount(); i++) {
            HWND hWndPage = GetPageHWND(i);
            if (m_bDestroyPageOnRemove)
                ::DestroyWindow(hWndPage);
            else
                ::ShowWindow(hWndPage, SW_HIDE);
            delete[] const_cast<LPTSTR>(GetPageTitle(i));
        }
        m_tab.DeleteAllItems();
        m_nActivePage = -1;
        pT->OnPageActivated(m_nActivePage);
        this->SetRedraw(TRUE);
        this->Invalidate();
    }

    // Overridables

    // Creates the tab control (identifier m_nTabID, each item carrying a TABVIEWPAGE) and
    // measures its height. A derived view may create it otherwise.
    bool CreateTabControl()
    {
        m_tab.Create(this->m_hWnd, this->rcDefault, NULL, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TCS_TOOLTIPS, 0,
                     m_nTabID);
        if (m_tab.m_hWnd == NULL)
            return false;
        m_tab.SetFont((HFONT)::GetStockObject(DEFAULT_GUI_FONT));
        // The extra item size may be set only while the control has no items, so it comes before
        // CalcTabHeight, which inserts one.
        m_tab.SendMessage(TCM_SETITEMEXTRA, sizeof(TABVIEWPAGE), 0);
        m_cyTabHeight = static_cast<T*>(this)->CalcTabHeight();
        return true;
    }
    // The height of one row of tabs: a sample item is measured and removed.
    int CalcTabHeight()
    {
        int nCount = m_tab.GetItemCount();
        // A sample is needed because the view may hold no tabs yet. It is appended behind the
        // existing tabs, so their indexes do not move, and it carries no page record to free.
        TCITEMEXTRA tcix = {};
        tcix.tciheader.mask = TCIF_TEXT;
        WCHAR szText[] = L"NS";
        tcix.tciheader.pszText = szText;
        int nIndex = m_tab.InsertItem(nCount, tcix);
        // AdjustRect turns a window rectangle into the area left for content, so its new top is
        // the height used by the tabs. AdjustWindowRectEx then adds whatever border the control's
        // styles call for.
        RECT rect = { 0, 0, 1000, 1000 };
        m_tab.AdjustRect(FALSE, &rect);
        RECT rcWnd = { 0, 0, 1000, rect.top };
        ::AdjustWindowRectEx(&rcWnd, m_tab.GetStyle(), FALSE, m_tab.GetExStyle());
        if (nIndex != -1)
            m_tab.DeleteItem(nIndex);
        return rcWnd.bottom - rcWnd.top;
    }
    void ShowTabControl(bool bShow) { m_tab.ShowWindow(bShow ? SW_SHOWNOACTIVATE : SW_HIDE); }
    // Tab control over the top, the active page below it.
    void UpdateLayout()
    {
        RECT rect;
        this->GetClientRect(&rect);
        int cyOffset = 0;
        // The style bit is tested rather than the actual visibility, so the layout is also right
        // while the view or one of its parents is still hidden. With no visible tabs the page
        // takes the full height.
        if (m_tab.IsWindow() && (m_tab.GetStyle() & WS_VISIBLE) != 0) {
            m_tab.SetWindowPos(NULL, 0, 0, rect.right - rect.left, m_cyTabHeight, SWP_NOZORDER | SWP_NOACTIVATE);
            cyOffset = m_cyTabHeight;
        }
        // Only the active page is sized. The others catch up when SetActivePage shows them, since
        // it runs the layout each time.
        if (m_nActivePage != -1)
            ::SetWindowPos(GetPageHWND(m_nActivePage), NULL, 0, cyOffset, rect.right - rect.left,
                           rect.bottom - rect.top - cyOffset, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void OnPageActivated(int nPage)
    {
        // With no page left the index is -1, so a handler has to convert idFrom back to a signed
        // int before testing it.
        NMHDR nmhdr = { this->m_hWnd, (UINT_PTR)nPage, TBVN_PAGEACTIVATED };
        ::SendMessage(this->GetParent(), WM_NOTIFY, this->GetDlgCtrlID(), (LPARAM)&nmhdr);
    }
    void OnContextMenu(int nPage, POINT pt)
    {
        TBVCONTEXTMENUINFO cmi = { { this->m_hWnd, (UINT_PTR)nPage, TBVN_CONTEXTMENU }, pt };
        ::SendMessage(this->GetParent(), WM_NOTIFY, this->GetDlgCtrlID(), (LPARAM)&cmi);
    }

    // Entries are tried from top to bottom. The selection change therefore has to stand before the
    // entry that swallows everything else carrying the tab control's identifier.
    BEGIN_MSG_MAP(CTabViewImpl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_GETFONT, OnGetFont)
        MESSAGE_HANDLER(WM_SETFONT, OnSetFont)
        NOTIFY_HANDLER(m_nTabID, TCN_SELCHANGE, OnTabChanged)
        NOTIFY_ID_HANDLER(m_nTabID, OnTabNotification)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFO, OnTabGetDispInfo)
        FORWARD_NOTIFICATIONS()
    ALT_MSG_MAP(1)   // the tab control
        MESSAGE_HANDLER(WM_RBUTTONUP, OnTabRButtonUp)
        MESSAGE_HANDLER(WM_SYSKEYDOWN, OnTabSysKeyDown)
    END_MSG_MAP()

    LRESULT OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        // Returning -1 from WM_CREATE makes the creation of the view fail, so a view does not
        // exist without its tab control.
        return static_cast<T*>(this)->CreateTabControl() ? 0 : -1;
    }
    LRESULT OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        // Child windows outlive the parent's WM_DESTROY, so the tab control can still be asked for
        // its images and its pages' titles here. Later the pointers would be out of reach.
        HIMAGELIST hImageList = m_tab.m_hWnd != NULL ? (HIMAGELIST)m_tab.GetImageList() : NULL;
        // The pages' titles belong to the view; the windows go only when the view owns them.
        for (int i = 0; i < GetPageCount(); i++)
            delete[] const_cast<LPTSTR>(GetPageTitle(i));
        if (m_tab.m_hWnd != NULL)
            m_tab.DeleteAllItems();
        m_nActivePage = -1;
        if (m_bDestroyImageList && hImageList != NULL) {
            // The list is detached first so that the control does not hold a handle to destroyed
            // images.
            m_tab.SetImageList(NULL);
            ::ImageList_Destroy(hImageList);
        }
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        static_cast<T*>(this)->UpdateLayout();
        return 0;
    }
    LRESULT OnSetFocus(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        // Focus given to the view goes to the visible page; with no page it stays on the view.
        if (m_nActivePage != -1)
            ::SetFocus(GetPageHWND(m_nActivePage));
        return 0;
    }
    LRESULT OnGetFont(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        // The view has no font of its own and speaks for its tab control, so a caller reads back
        // what OnSetFont passed on.
        return m_tab.m_hWnd != NULL ? m_tab.SendMessage(WM_GETFONT) : 0;
    }
    LRESULT OnSetFont(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/)
    {
        if (m_tab.m_hWnd == NULL)
            return 0;
        T* pT = static_cast<T*>(this);
        m_tab.SendMessage(WM_SETFONT, wParam, lParam);
        // The height of the tabs depends on the font, so it is measured again before the layout
        // uses it. When no redraw is requested, the new height takes effect with the next layout.
        m_cyTabHeight = pT->CalcTabHeight();
        if (LOWORD(lParam) != 0)
            pT->UpdateLayout();
        return 0;
    }
    LRESULT OnTabChanged(int /*idCtrl*/, LPNMHDR /*pnmh*/, BOOL& /*bHandled*/)
    {
        T* pT = static_cast<T*>(this);
        // The control has already moved its selection when this notification arrives, so the
        // current selection is the tab the user picked.
        SetActivePage(m_tab.GetCurSel());
        pT->OnPageActivated(m_nActivePage);
        return 0;
    }
    // Everything else the tab control says stays here.
    LRESULT OnTabNotification(int /*idCtrl*/, LPNMHDR /*pnmh*/, BOOL& /*bHandled*/) { return 0; }
    // The tab's tool tip shows the page title.
    LRESULT OnTabGetDispInfo(int /*idCtrl*/, LPNMHDR pnmh, BOOL& bHandled)
    {
        LPNMTTDISPINFO pTTDI = (LPNMTTDISPINFO)pnmh;
        // The tool tip is the sender of this notification, not the tab control, so it is known by
        // its window. Requests from other tool tips are left unhandled and go on.
        if (m_tab.m_hWnd == NULL || pnmh->hwndFrom != m_tab.GetToolTips()) {
            bHandled = FALSE;
            return 0;
        }
        // For the tab control's tool tip idFrom is the index of the tab. The text is not copied:
        // the tip is pointed at the title stored with the page.
        LPCTSTR lpstrTitle = GetPageTitle((int)pnmh->idFrom);
        pTTDI->lpszText = const_cast<LPTSTR>(lpstrTitle != NULL ? lpstrTitle : L"");
        return 0;
    }
    LRESULT OnTabRButtonUp(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/)
    {
        TCHITTESTINFO hti = {};
        hti.pt.x = _CtrlxX(lParam);
        hti.pt.y = _CtrlxY(lParam);
        // Finds the tab under the mouse; a click beside the tabs gives -1 and no notification. The
        // tab that was clicked is not made active, so the reported page can differ from the active
        // one.
        int nPage = m_tab.HitTest(&hti);
        if (nPage != -1) {
            POINT pt = hti.pt;
            m_tab.ClientToScreen(&pt);
            static_cast<T*>(this)->OnContextMenu(nPage, pt);
        }
        return 0;
    }
    // Shift+F10: the menu of the active page, at the bottom left of its tab.
    LRESULT OnTabSysKeyDown(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled)
    {
        // A negative result means the high bit is set, that is, the key was down when this message
        // was posted.
        bool bShift = ::GetKeyState(VK_SHIFT) < 0;
        if (wParam == VK_F10 && bShift) {
            // The key is consumed even when there is no page, so it does not start the default F10
            // handling.
            if (m_nActivePage != -1) {
                RECT rect = {};
                m_tab.GetItemRect(m_nActivePage, &rect);
                POINT pt = { rect.left, rect.bottom };
                m_tab.ClientToScreen(&pt);
                static_cast<T*>(this)->OnContextMenu(m_nActivePage, pt);
            }
        } else {
            bHandled = FALSE;
        }
        return 0;
    }

protected:
    // Returns a new buffer that the caller owns and must free with delete[]. NULL becomes an empty
    // string, so every page has a title pointer.
    static LPTSTR CopyTitle(LPCTSTR lpstrTitle)
    {
        if (lpstrTitle == NULL)
            lpstrTitle = L"";
        int nLen = ::lstrlenW(lpstrTitle) + 1;
        LPTSTR lpstrCopy = new WCHAR[nLen];
        ::lstrcpynW(lpstrCopy, lpstrTitle, nLen);
        return lpstrCopy;
    }
};

class CTabView : public CTabViewImpl<CTabView>
{
public:
    DECLARE_WND_CLASS_EX(L"WTL_TabView", 0, COLOR_APPWORKSPACE)
};

/////////////////////////////////////////////////////////////////////////////
// CMultiPaneStatusBarCtrl: panes named by identifiers. A pane's width comes from the length of
// the string resource with its identifier (or is set); ID_DEFAULT_PANE takes what the others
// leave.

template <class T, class TBase = CStatusBarCtrl>
class CMultiPaneStatusBarCtrlImpl : public ATL::CWindowImpl<T, TBase>
{
public:
    // The window gets a class of its own built on the system status bar, so unhandled messages
    // reach the original control.
    DECLARE_WND_SUPERCLASS(NULL, TBase::GetWndClassName())

    enum { m_cxPaneMargin = 3 };

    // Runs parallel to m_arrPaneWidth: the same position in both describes the same part of the
    // bar. SetPanes fills the two together.
    std::vector<int> m_arrPaneID;
    // Widths in pixels. The default pane's entry stays 0 and is not used, since its width is
    // worked out in each layout.
    std::vector<int> m_arrPaneWidth;

    HWND Create(HWND hWndParent, LPCTSTR lpstrText,
                DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | SBARS_SIZEGRIP,
                UINT nID = ATL_IDW_STATUS_BAR)
    {
        return ATL::CWindowImpl<T, TBase>::Create(hWndParent, this->rcDefault, lpstrText, dwStyle, 0, nID);
    }
    HWND Create(HWND hWndParent, UINT nTextID = 0,
                DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | SBARS_SIZEGRIP,
                UINT nID = ATL_IDW_STATUS_BAR)
    {
        WCHAR szText[128] = L"";
        if (nTextID != 0)
            ::LoadStringW(ModuleHelper::GetResourceInstance(), nTextID, szText, _countof(szText));
        return Create(hWndParent, szText, dwStyle, nID);
    }

    // The panes in order; with bSetText each fixed pane shows its string.
    BOOL SetPanes(int* pPanes, int nPanes, bool bSetText = true)
    {
        // The limit keeps the count within what a status bar accepts. On failure the existing
        // panes are left alone.
        if (pPanes == NULL || nPanes <= 0 || nPanes > 255)
            return FALSE;
        HDC hDC = ::GetDC(this->m_hWnd);
        // The texts have to be measured in the bar's own font, or the panes would not fit them.
        HGDIOBJ hOldFont = ::SelectObject(hDC, (HFONT)this->SendMessage(WM_GETFONT));
        int arrBorders[3] = {};
        this->GetBorders(arrBorders);
        m_arrPaneID.assign(pPanes, pPanes + nPanes);
        m_arrPaneWidth.assign((size_t)nPanes, 0);
        std::vector<std::wstring> texts((size_t)nPanes);
        for (int i = 0; i < nPanes; i++) {
            // The default pane has no string to load; its empty text is skipped again below, so
            // what the bar shows there is not overwritten from this list.
            if (pPanes[i] == ID_DEFAULT_PANE)
                continue;
            WCHAR szBuff[256] = L"";
            ::LoadStringW(ModuleHelper::GetResourceInstance(), (UINT)pPanes[i], szBuff, _countof(szBuff));
            SIZE size = {};
            ::GetTextExtentPoint32W(hDC, szBuff, ::lstrlenW(szBuff), &size);
            // Text width, plus the bar's gap between parts, plus 3 pixels on each side. A text 50
            // wide with a gap of 2 gets 50 + 2 + 6 = 58.
            m_arrPaneWidth[(size_t)i] = size.cx + arrBorders[2] + 2 * m_cxPaneMargin;
            texts[(size_t)i] = szBuff;
        }
        ::SelectObject(hDC, hOldFont);
        ::ReleaseDC(this->m_hWnd, hDC);
        // The parts must exist before texts can be put into them.
        UpdatePanesLayout();
        if (bSetText) {
            for (int i = 0; i < nPanes; i++) {
                if (pPanes[i] != ID_DEFAULT_PANE)
                    this->SetText(i, texts[(size_t)i].c_str());
            }
        }
        return TRUE;
    }

    int GetPaneIndexFromID(int nPaneID) const
    {
        // If an identifier occurs twice, the first pane with it is found; the second can be
        // reached only by its index.
        for (size_t i = 0; i < m_arrPaneID.size(); i++) {
            if (m_arrPaneID[i] == nPaneID)
                return (int)i;
        }
        return -1;
    }
    BOOL GetPaneWidth(int nPaneID, int* pcxWidth) const
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1 || pcxWidth == NULL)
            return FALSE;
        RECT rect = {};
        // Asks the bar for the part as it stands, so this also works for the default pane. For a
        // fixed pane the result can differ from the stored width, because of the bar's borders and
        // the last pane's stretching.
        this->GetRect(nIndex, &rect);
        *pcxWidth = rect.right - rect.left;
        return TRUE;
    }
    // A fixed pane gets the width; the default pane's width always follows the others'.
    BOOL SetPaneWidth(int nPaneID, int cxWidth)
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1 || nPaneID == ID_DEFAULT_PANE || cxWidth < 0)
            return FALSE;
        // The width holds until SetPanes builds the list anew. If the pane is the last one, the
        // layout still runs it to the end of the bar.
        m_arrPaneWidth[(size_t)nIndex] = cxWidth;
        UpdatePanesLayout();
        return TRUE;
    }
    BOOL GetPaneText(int nPaneID, LPTSTR lpstrText, int* pcchLength = NULL, int* pnType = NULL) const
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1)
            return FALSE;
        // No buffer size is passed on, so the caller must provide room for the pane's whole text
        // and its terminator.
        int nLength = this->GetText(nIndex, lpstrText, pnType);
        if (pcchLength != NULL)
            *pcchLength = nLength;
        return TRUE;
    }
    BOOL SetPaneText(int nPaneID, LPCTSTR lpstrText, int nType = 0)
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1)
            return FALSE;
        return this->SetText(nIndex, lpstrText, nType);
    }
    BOOL GetPaneTipText(int nPaneID, LPTSTR lpstrText, int nSize) const
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1)
            return FALSE;
        // The result says only that the pane exists, not that it has a tip text.
        this->GetTipText(nIndex, lpstrText, nSize);
        return TRUE;
    }
    BOOL SetPaneTipText(int nPaneID, LPCTSTR lpstrText)
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1)
            return FALSE;
        this->SetTipText(nIndex, lpstrText);
        return TRUE;
    }
    BOOL GetPaneIcon(int nPaneID, HICON& hIcon) const
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1)
            return FALSE;
        // Returns the icon the bar is using; the caller must not take it for a copy of its own.
        hIcon = this->GetIcon(nIndex);
        return TRUE;
    }
    BOOL SetPaneIcon(int nPaneID, HICON hIcon)
    {
        int nIndex = GetPaneIndexFromID(nPaneID);
        if (nIndex == -1)
            return FALSE;
        return this->SetIcon(nIndex, hIcon);
    }

    // Right edges from the widths: the default pane stretches, the last pane runs to the end of
    // the bar.
    void UpdatePanesLayout()
    {
        // The panes may be set up before or after other changes, so a missing window or an empty
        // list is simply skipped. The test also protects the access to the last element below.
        if (this->m_hWnd == NULL || m_arrPaneID.empty())
            return;
        RECT rcClient;
        this->GetClientRect(&rcClient);
        int cxAll = rcClient.right;
        // Room for the size grip is left out of the width being shared, so the default pane does
        // not push the last pane's content under the grip.
        if (this->GetStyle() & SBARS_SIZEGRIP)
            cxAll -= ::GetSystemMetrics(SM_CXVSCROLL) + ::GetSystemMetrics(SM_CXEDGE);
        int cxFixed = 0;
        for (size_t i = 0; i < m_arrPaneID.size(); i++) {
            if (m_arrPaneID[i] != ID_DEFAULT_PANE)
                cxFixed += m_arrPaneWidth[i];
        }
        // With 600 pixels and the panes default, 80 and 60 wide, the fixed ones take 140 and the
        // default pane gets 460. The edges become 460, 540 and finally -1.
        int cxDefault = cxAll - cxFixed;
        // In a narrow window the fixed panes keep their widths and the default pane shrinks to
        // nothing; a negative width would make the right edges run backwards.
        if (cxDefault < 0)
            cxDefault = 0;
        std::vector<int> arrRight(m_arrPaneID.size());
        int x = 0;
        for (size_t i = 0; i < m_arrPaneID.size(); i++) {
            x += m_arrPaneID[i] == ID_DEFAULT_PANE ? cxDefault : m_arrPaneWidth[i];
            arrRight[i] = x;
        }
        // A right edge of -1 tells the status bar to extend the part to its end, which also takes
        // in the space set aside for the grip.
        arrRight.back() = -1;
        this->SetParts((int)arrRight.size(), &arrRight[0]);
    }

    BEGIN_MSG_MAP(CMultiPaneStatusBarCtrlImpl)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
    END_MSG_MAP()

    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/)
    {
        // The status bar goes first, because it adjusts its own position and size on this message
        // and the layout reads the resulting client width.
        LRESULT lRet = this->DefWindowProc(uMsg, wParam, lParam);
        // A minimized window has no useful width, and a layout made from it would squeeze the
        // default pane for nothing.
        if (wParam != SIZE_MINIMIZED)
            UpdatePanesLayout();
        return lRet;
    }
};

class CMultiPaneStatusBarCtrl : public CMultiPaneStatusBarCtrlImpl<CMultiPaneStatusBarCtrl>
{
public:
    DECLARE_WND_SUPERCLASS(L"WTL_MultiPaneStatusBar", CStatusBarCtrl::GetWndClassName())
};

/////////////////////////////////////////////////////////////////////////////
// CHyperLink: a text shown as a link (usually a subclassed static). It opens nothing itself: in
// notify mode (HLINK_NOTIFYBUTTON) a click, Enter or Space sends NM_CLICK to the parent, which
// decides what the link does. A tool tip of its own shows the link.

// Extended hyperlink styles
#define HLINK_UNDERLINED      0x00000000
#define HLINK_NOTUNDERLINED   0x00000001
// Takes precedence over the other underline styles: the text is underlined only while the mouse is
// over it.
#define HLINK_UNDERLINEHOVER  0x00000002
// Two bits that count as one style. Navigate compares against both, so setting just one of them
// does not turn notify mode on.
#define HLINK_NOTIFYBUTTON    0x0000000C
#define HLINK_NOTOOLTIP       0x00000040

// Label, font and client size together determine m_rcLink, and that rectangle drives the drawing,
// the hand cursor, the hover state, the clicks and the tool tip. Init prepares all of it, either
// from WM_CREATE or from SubclassWindow, and mouse or keyboard input then ends in Navigate.
template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CControlWinTraits>
class CHyperLinkImpl : public ATL::CWindowImpl<T, TBase, TWinTraits>
{
public:
    enum { m_nToolID = 1 };

    // The visible text. The link in m_strHyperLink is shown only in the tool tip and can be read
    // back by the parent.
    std::wstring m_strLabel;
    std::wstring m_strHyperLink;
    // Separates a label set to an empty string from one that was not set. Init takes the window
    // text only in the second case.
    bool m_bLabelSet;
    bool m_bHyperLinkSet;
    HCURSOR m_hCursor;
    // An underlined copy of the normal font, created and deleted by this class. m_hFontNormal, by
    // contrast, belongs to others and is only referred to.
    HFONT m_hFontLink;
    HFONT m_hFontNormal;
    // In client coordinates. It has to be computed again after any change of label, font or size,
    // or clicks and the tool tip would keep to the old place.
    RECT m_rcLink;
    CToolTipCtrl m_tip;
    COLORREF m_clrLink;
    COLORREF m_clrVisited;
    DWORD m_dwExtendedStyle;
    bool m_bVisited;
    bool m_bHover;

    CHyperLinkImpl(DWORD dwExtendedStyle = HLINK_UNDERLINED)
        : m_bLabelSet(false), m_bHyperLinkSet(false), m_hCursor(NULL), m_hFontLink(NULL), m_hFontNormal(NULL),
          m_clrLink(RGB(0, 0, 255)), m_clrVisited(RGB(128, 0, 128)), m_dwExtendedStyle(dwExtendedStyle),
          m_bVisited(false), m_bHover(false)
    {
        ::SetRectEmpty(&m_rcLink);
    }
    ~CHyperLinkImpl()
    {
        if (m_hFontLink != NULL)
            ::DeleteObject(m_hFontLink);
    }

    DWORD GetHyperLinkExtendedStyle() const { return m_dwExtendedStyle; }
    // A mask of 0 replaces all the bits. A change of HLINK_NOTOOLTIP takes effect only when Init
    // runs, because an existing tool tip is neither created nor destroyed here.
    DWORD SetHyperLinkExtendedStyle(DWORD dwExtendedStyle, DWORD dwMask = 0)
    {
        DWORD dwPrevStyle = m_dwExtendedStyle;
        if (dwMask == 0)
            m_dwExtendedStyle = dwExtendedStyle;
        else
            m_dwExtendedStyle = (m_dwExtendedStyle & ~dwMask) | (dwExtendedStyle & dwMask);
        if (this->m_hWnd != NULL)
            this->Invalidate();
        return dwPrevStyle;
    }

    // Copies the text with its terminator; false when there is none or it does not fit.
    bool GetLabel(LPTSTR lpstrBuffer, int nLength) const { return CopyOut(m_strLabel, m_bLabelSet, lpstrBuffer, nLength); }
    bool SetLabel(LPCTSTR lpstrLabel)
    {
        m_strLabel = lpstrLabel != NULL ? lpstrLabel : L"";
        m_bLabelSet = true;
        if (this->m_hWnd != NULL) {
            // Keeps the window text in step with the drawn label, so code that reads the window
            // text finds the same words.
            this->SetWindowText(m_strLabel.c_str());
            CalcLabelRect();
            this->Invalidate();
        }
        return true;
    }
    bool GetHyperLink(LPTSTR lpstrBuffer, int nLength) const
    {
        return CopyOut(m_strHyperLink, m_bHyperLinkSet, lpstrBuffer, nLength);
    }
    bool SetHyperLink(LPCTSTR lpstrLink)
    {
        m_strHyperLink = lpstrLink != NULL ? lpstrLink : L"";
        m_bHyperLinkSet = true;
        // An existing tool tip has to be given the new text; otherwise Init passes it on when it
        // creates the tip.
        if (m_tip.m_hWnd != NULL)
            m_tip.UpdateTipText(m_strHyperLink.c_str(), this->m_hWnd, m_nToolID);
        return true;
    }

    BOOL SubclassWindow(HWND hWnd)
    {
        if (!ATL::CWindowImpl<T, TBase, TWinTraits>::SubclassWindow(hWnd))
            return FALSE;
        // A window that already exists sent its WM_CREATE long before it was subclassed, so the
        // setup has to be started here.
        static_cast<T*>(this)->Init();
        return TRUE;
    }

    // Notify mode: the parent hears NM_CLICK. Any other mode does nothing. Returns whether the
    // parent was told.
    bool Navigate()
    {
        if ((m_dwExtendedStyle & HLINK_NOTIFYBUTTON) != HLINK_NOTIFYBUTTON)
            return false;
        // SendMessage returns after the parent's handler has finished, so the record can live on
        // the stack. The parent must not keep its address.
        NMHDR nmhdr = { this->m_hWnd, (UINT_PTR)this->GetDlgCtrlID(), (UINT)NM_CLICK };
        ::SendMessage(this->GetParent(), WM_NOTIFY, nmhdr.idFrom, (LPARAM)&nmhdr);
        // The colour changes after any notification, whatever the parent did with it. The parent
        // may have destroyed the window meanwhile, hence the test below, but the object itself has
        // to outlive the call.
        m_bVisited = true;
        if (this->m_hWnd != NULL && ::IsWindow(this->m_hWnd))
            this->Invalidate();
        return true;
    }

    BEGIN_MSG_MAP(CHyperLinkImpl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnMouseMessage)
        MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
        MESSAGE_HANDLER(WM_SETFOCUS, OnFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnFocus)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_GETFONT, OnGetFont)
        MESSAGE_HANDLER(WM_SETFONT, OnSetFont)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
    END_MSG_MAP()

    LRESULT OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        static_cast<T*>(this)->Init();
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        if (m_tip.m_hWnd != NULL) {
            m_tip.DestroyWindow();
            // Cleared so that later label changes do not address a destroyed tip and a new window
            // can create one again.
            m_tip.m_hWnd = NULL;
        }
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnMouseMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        // The tool tip does not watch the link by itself, so it gets each mouse message passed on.
        if (m_tip.m_hWnd != NULL) {
            MSG msg = { this->m_hWnd, uMsg, wParam, lParam, 0, { 0, 0 } };
            m_tip.RelayEvent(&msg);
        }
        // This range entry stands before the individual mouse handlers in the map. Leaving the
        // message unhandled is what lets them run.
        bHandled = FALSE;
        return 1;
    }
    // A static would let the mouse through to its parent.
    LRESULT OnNcHitTest(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) { return HTCLIENT; }
    LRESULT OnEraseBackground(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        bHandled = FALSE;   // the parent's colour for statics paints the background
        return 0;
    }
    LRESULT OnPaint(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        PAINTSTRUCT ps = {};
        HDC hDC = wParam != 0 ? (HDC)wParam : ::BeginPaint(this->m_hWnd, &ps);
        static_cast<T*>(this)->DoPaint(hDC);
        if (wParam == 0)
            ::EndPaint(this->m_hWnd, &ps);
        return 0;
    }
    LRESULT OnFocus(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        // The focus rectangle has to appear or vanish.
        this->Invalidate();
        return 0;
    }
    LRESULT OnMouseMove(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        POINT pt = { _CtrlxX(lParam), _CtrlxY(lParam) };
        bool bOver = ::PtInRect(&m_rcLink, pt) != FALSE;
        // Acts only when the mouse crosses the edge of the link, so moving within it causes no
        // repaints.
        if (bOver != m_bHover) {
            m_bHover = bOver;
            if (m_dwExtendedStyle & HLINK_UNDERLINEHOVER)
                this->Invalidate();
            if (bOver) {
                // WM_MOUSELEAVE is sent only on request and once for each request, so it is asked
                // for at every entry. Without it the underline would remain when the mouse leaves
                // the window straight from the link.
                TRACKMOUSEEVENT tme = { sizeof(tme), TME_LEAVE, this->m_hWnd, 0 };
                ::TrackMouseEvent(&tme);
            }
        }
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnMouseLeave(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        if (m_bHover) {
            m_bHover = false;
            if (m_dwExtendedStyle & HLINK_UNDERLINEHOVER)
                this->Invalidate();
        }
        return 0;
    }
    LRESULT OnLButtonDown(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/)
    {
        POINT pt = { _CtrlxX(lParam), _CtrlxY(lParam) };
        if (::PtInRect(&m_rcLink, pt)) {
            this->SetFocus();
            // With the capture set, the release reaches this window even outside it. OnLButtonUp
            // also reads the capture as the sign that the press began on the link.
            this->SetCapture();
        }
        return 0;
    }
    // A press and release both over the link is a click.
    LRESULT OnLButtonUp(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/)
    {
        // The capture is given up before the parent is notified, so a dialog or menu opened by its
        // handler does not start with the mouse still held here.
        if (::GetCapture() == this->m_hWnd) {
            ::ReleaseCapture();
            POINT pt = { _CtrlxX(lParam), _CtrlxY(lParam) };
            if (::PtInRect(&m_rcLink, pt))
                static_cast<T*>(this)->Navigate();
        }
        return 0;
    }
    LRESULT OnChar(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled)
    {
        if (wParam == VK_RETURN || wParam == VK_SPACE)
            static_cast<T*>(this)->Navigate();
        else
            bHandled = FALSE;
        return 0;
    }
    // Asks a dialog to leave typed characters to this window instead of using them for its own
    // navigation, so that OnChar can see them.
    LRESULT OnGetDlgCode(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) { return DLGC_WANTCHARS; }
    LRESULT OnSetCursor(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        POINT pt;
        ::GetCursorPos(&pt);
        this->ScreenToClient(&pt);
        // The hand appears over the text alone. Over the rest of the window the message goes on
        // and the usual cursor is set.
        if (m_hCursor != NULL && ::PtInRect(&m_rcLink, pt)) {
            ::SetCursor(m_hCursor);
            return TRUE;
        }
        bHandled = FALSE;
        return FALSE;
    }
    LRESULT OnEnable(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        this->Invalidate();
        return 0;
    }
    // Reports the font that was set, not the underlined copy used for drawing.
    LRESULT OnGetFont(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) { return (LRESULT)m_hFontNormal; }
    LRESULT OnSetFont(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/)
    {
        m_hFontNormal = (HFONT)wParam;
        // The underlined copy must be made before the rectangle is computed, because CalcLabelRect
        // measures with it.
        CreateLinkFont();
        CalcLabelRect();
        if (LOWORD(lParam) != 0)
            this->Invalidate();
        return 0;
    }
    LRESULT OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        CalcLabelRect();
        this->Invalidate();
        return 0;
    }

    // Implementation

    void Init()
    {
        // A subclassed static must receive the mouse.
        WCHAR szClass[16] = L"";
        ::GetClassNameW(this->m_hWnd, szClass, _countof(szClass));
        // Other window classes are left alone, since the same style bit has another meaning for
        // them.
        if (::lstrcmpiW(szClass, L"Static") == 0)
            this->ModifyStyle(0, SS_NOTIFY);
        if (m_hFontNormal == NULL) {
            // Asks the original window procedure directly. An ordinary WM_GETFONT would arrive at
            // OnGetFont and return the very null handle that is to be replaced.
            m_hFontNormal = (HFONT)::CallWindowProc(this->m_pfnSuperWindowProc, this->m_hWnd, WM_GETFONT, 0, 0);
            if (m_hFontNormal == NULL)
                m_hFontNormal = (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
        }
        CreateLinkFont();
        // A shared system cursor, which is not to be destroyed.
        m_hCursor = ::LoadCursor(NULL, IDC_HAND);
        // The window text is the label and the link until they are set.
        if (!m_bLabelSet || !m_bHyperLinkSet) {
            int nLen = this->GetWindowTextLength();
            // One extra character gives the terminator room. The string is then cut to the text
            // actually received, because the reported length can be larger than the real one.
            std::wstring strText((size_t)nLen + 1, L'\0');
            this->GetWindowText(&strText[0], nLen + 1);
            strText.resize(::lstrlenW(strText.c_str()));
            if (!m_bLabelSet) {
                m_strLabel = strText;
                m_bLabelSet = true;
            }
            if (!m_bHyperLinkSet) {
                m_strHyperLink = strText;
                m_bHyperLinkSet = true;
            }
        } else {
            this->SetWindowText(m_strLabel.c_str());
        }
        if ((m_dwExtendedStyle & HLINK_NOTOOLTIP) == 0 && m_tip.m_hWnd == NULL) {
            // Created as a popup owned by the link's window, so it can extend beyond it.
            m_tip.Create(this->m_hWnd, NULL, NULL, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, WS_EX_TOPMOST);
            if (m_tip.m_hWnd != NULL) {
                // The rectangle registered here need not be final: CalcLabelRect, called at the
                // end, passes the measured one to the tip.
                m_tip.AddTool(this->m_hWnd, m_strHyperLink.c_str(), &m_rcLink, m_nToolID);
                m_tip.Activate(TRUE);
            }
        }
        CalcLabelRect();
    }

    void CreateLinkFont()
    {
        if (m_hFontLink != NULL) {
            ::DeleteObject(m_hFontLink);
            m_hFontLink = NULL;
        }
        LOGFONTW lf = {};
        // If the normal font cannot be read, m_hFontLink stays null and both measuring and drawing
        // fall back to the normal font, without an underline.
        if (m_hFontNormal != NULL && ::GetObjectW(m_hFontNormal, sizeof(lf), &lf) != 0) {
            lf.lfUnderline = TRUE;
            m_hFontLink = ::CreateFontIndirectW(&lf);
        }
    }

    // The link is the label's text extent, placed by the static's alignment.
    void CalcLabelRect()
    {
        if (this->m_hWnd == NULL)
            return;
        RECT rcClient;
        this->GetClientRect(&rcClient);
        HDC hDC = ::GetDC(this->m_hWnd);
        // Measured in the underlined font even when the text is drawn plain, so the rectangle does
        // not change as the underline comes and goes with the mouse.
        HGDIOBJ hOld = ::SelectObject(hDC, m_hFontLink != NULL ? m_hFontLink : m_hFontNormal);
        // The client width is the limit for wrapping. DT_CALCRECT draws nothing and only changes
        // this copy to the size the text needs.
        RECT rcText = rcClient;
        ::DrawTextW(hDC, m_strLabel.c_str(), -1, &rcText, DT_LEFT | DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
        ::SelectObject(hDC, hOld);
        ::ReleaseDC(this->m_hWnd, hDC);
        int cx = rcText.right - rcText.left;
        int cy = rcText.bottom - rcText.top;
        DWORD dwStyle = this->GetStyle();
        int x = rcClient.left;
        // In a client area 200 wide, a label 80 wide starts at 0 when aligned left, at 60 when
        // centred and at 120 when aligned right.
        if ((dwStyle & SS_TYPEMASK) == SS_CENTER)
            x = (rcClient.right - cx) / 2;
        else if ((dwStyle & SS_TYPEMASK) == SS_RIGHT)
            x = rcClient.right - cx;
        ::SetRect(&m_rcLink, x, rcClient.top, x + cx, rcClient.top + cy);
        if (m_tip.m_hWnd != NULL)
            m_tip.SetToolRect(this->m_hWnd, m_nToolID, &m_rcLink);
    }

    void DoPaint(HDC hDC)
    {
        RECT rcClient;
        this->GetClientRect(&rcClient);
        // The parent answers as for a plain static, so the link blends into its background. The
        // brush stays the parent's and is not deleted. The parent may also change the text colour
        // and mode of the device context, which is why these are set only afterwards.
        HBRUSH hBrush = (HBRUSH)::SendMessage(this->GetParent(), WM_CTLCOLORSTATIC, (WPARAM)hDC, (LPARAM)this->m_hWnd);
        ::FillRect(hDC, &rcClient, hBrush != NULL ? hBrush : ::GetSysColorBrush(COLOR_3DFACE));
        // With the hover style the mouse alone decides; without it the text is underlined unless
        // HLINK_NOTUNDERLINED is set.
        bool bUnderline = (m_dwExtendedStyle & HLINK_UNDERLINEHOVER) ? m_bHover
                                                                      : (m_dwExtendedStyle & HLINK_NOTUNDERLINED) == 0;
        HGDIOBJ hOld = ::SelectObject(hDC, bUnderline && m_hFontLink != NULL ? m_hFontLink : m_hFontNormal);
        int nOldMode = ::SetBkMode(hDC, TRANSPARENT);
        // A disabled link is grey whether it was visited or not.
        COLORREF clrText = this->IsWindowEnabled() ? (m_bVisited ? m_clrVisited : m_clrLink) : ::GetSysColor(COLOR_GRAYTEXT);
        COLORREF clrOld = ::SetTextColor(hDC, clrText);
        // The same wrapping flags and rectangle as in CalcLabelRect, so the lines break where they
        // were measured.
        RECT rcText = m_rcLink;
        ::DrawTextW(hDC, m_strLabel.c_str(), -1, &rcText, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        ::SetTextColor(hDC, clrOld);
        ::SetBkMode(hDC, nOldMode);
        ::SelectObject(hDC, hOld);
        if (::GetFocus() == this->m_hWnd)
            ::DrawFocusRect(hDC, &m_rcLink);
    }

protected:
    static bool CopyOut(const std::wstring& str, bool bSet, LPTSTR lpstrBuffer, int nLength)
    {
        // A string that does not fit is refused rather than cut, since half a link would be
        // useless. A text of 3 characters needs a length of at least 4.
        if (!bSet || lpstrBuffer == NULL || nLength <= (int)str.size())
            return false;
        ::lstrcpynW(lpstrBuffer, str.c_str(), nLength);
        return true;
    }
};

class CHyperLink : public CHyperLinkImpl<CHyperLink>
{
public:
    DECLARE_WND_CLASS(L"WTL_HyperLink")
};

} // namespace WTL
