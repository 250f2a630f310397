// Splitter windows of the WTL-style layer: two panes side by side (vertical bar) or one above the
// other (horizontal bar), a bar the user drags within the panes' minimal sizes, and a mode that
// shows one pane alone. Commands and notifications of the panes go on to the splitter's parent.
#pragma once

#include <atlapp.h>
#include <atlwin.h>

namespace WTL {

// Signed client coordinates of a mouse message or message position.
inline int _SplitterX(LPARAM lParam) { return (int)(short)LOWORD(lParam); }
inline int _SplitterY(LPARAM lParam) { return (int)(short)HIWORD(lParam); }

// Panes
#define SPLIT_PANE_LEFT   0
#define SPLIT_PANE_RIGHT  1
#define SPLIT_PANE_TOP    SPLIT_PANE_LEFT
#define SPLIT_PANE_BOTTOM SPLIT_PANE_RIGHT
#define SPLIT_PANE_NONE   -1

// Extended splitter styles
#define SPLIT_PROPORTIONAL   0x00000001   // the bar keeps its relative place when the window is resized
#define SPLIT_NONINTERACTIVE 0x00000002   // the user cannot move the bar
#define SPLIT_RIGHTALIGNED   0x00000004   // the second pane keeps its size when the window is resized
#define SPLIT_BOTTOMALIGNED  SPLIT_RIGHTALIGNED
#define SPLIT_FLATBAR        0x00000020   // no raised edges on the bar

/////////////////////////////////////////////////////////////////////////////
// CSplitterImpl: the splitter's state and behaviour, for a window class T that derives from it
// and from a window implementation. The bar position is the distance in pixels from the
// splitter rectangle's left (or top) edge to the bar; -1 until it is first set.

template <class T, bool t_bVertical = true>
class CSplitterImpl
{
public:
    enum { m_nPanesCount = 2, m_nPropMax = 10000 };

    HWND m_hWndPane[m_nPanesCount];
    RECT m_rcSplitter;
    int m_xySplitterPos;
    int m_nDefActivePane;
    int m_cxySplitBar;      // bar width without its edge
    HCURSOR m_hCursor;
    int m_cxyMin;           // minimal pane size
    int m_cxyBarEdge;       // extra bar width drawn as edges
    bool m_bFullDrag;       // panes follow the bar while it is dragged; else a ghost bar moves
    int m_cxyDragOffset;
    int m_nProportionalPos;
    bool m_bUpdateProportionalPos;
    DWORD m_dwExtendedStyle;
    int m_nSinglePane;

    CSplitterImpl()
        : m_xySplitterPos(-1), m_nDefActivePane(SPLIT_PANE_NONE), m_cxySplitBar(0), m_hCursor(NULL), m_cxyMin(0),
          m_cxyBarEdge(0), m_bFullDrag(true), m_cxyDragOffset(0), m_nProportionalPos(0),
          m_bUpdateProportionalPos(true), m_dwExtendedStyle(SPLIT_PROPORTIONAL), m_nSinglePane(SPLIT_PANE_NONE)
    {
        m_hWndPane[SPLIT_PANE_LEFT] = NULL;
        m_hWndPane[SPLIT_PANE_RIGHT] = NULL;
        ::SetRectEmpty(&m_rcSplitter);
        m_hCursor = ::LoadCursor(NULL, t_bVertical ? IDC_SIZEWE : IDC_SIZENS);
    }

    // Attributes

    void SetSplitterRect(LPRECT lpRect = NULL, bool bUpdate = true)
    {
        T* pT = static_cast<T*>(this);
        if (lpRect == NULL)
            pT->GetClientRect(&m_rcSplitter);
        else
            m_rcSplitter = *lpRect;
        if (IsProportional())
            UpdateProportionalPos();
        else if (IsRightAligned())
            UpdateRightAlignPos();
        if (bUpdate)
            pT->UpdateSplitterLayout();
    }
    void GetSplitterRect(LPRECT lpRect) const { *lpRect = m_rcSplitter; }

    // -1 puts the bar in the middle. The position is kept between the minimal pane sizes; the
    // result tells whether it changed.
    bool SetSplitterPos(int xyPos = -1, bool bUpdate = true)
    {
        int cxyTotal = SplitterLength();
        if (xyPos == -1)
            xyPos = (cxyTotal - m_cxySplitBar - m_cxyBarEdge) / 2;
        int xyMax = cxyTotal - m_cxySplitBar - m_cxyBarEdge - m_cxyMin;
        if (xyPos > xyMax)
            xyPos = xyMax;
        if (xyPos < m_cxyMin)
            xyPos = m_cxyMin;
        bool bChanged = m_xySplitterPos != xyPos;
        m_xySplitterPos = xyPos;
        if (m_bUpdateProportionalPos) {
            if (IsProportional())
                StoreProportionalPos();
            else if (IsRightAligned())
                StoreRightAlignPos();
        } else {
            m_bUpdateProportionalPos = true;
        }
        if (bUpdate && bChanged)
            static_cast<T*>(this)->UpdateSplitterLayout();
        return bChanged;
    }
    // Position as a percentage of the room the panes share.
    void SetSplitterPosPct(int nPct, bool bUpdate = true)
    {
        if (nPct < 0)
            nPct = 0;
        if (nPct > 100)
            nPct = 100;
        int cxyRoom = SplitterLength() - m_cxySplitBar - m_cxyBarEdge;
        SetSplitterPos(cxyRoom > 0 ? ::MulDiv(nPct, cxyRoom, 100) : 0, bUpdate);
    }
    int GetSplitterPos() const { return m_xySplitterPos; }

    // SPLIT_PANE_NONE shows both panes; 0 or 1 shows that pane alone over the whole splitter.
    bool SetSinglePaneMode(int nPane = SPLIT_PANE_NONE)
    {
        if (nPane != SPLIT_PANE_NONE && !IsValidPane(nPane))
            return false;
        if (nPane == m_nSinglePane)
            return false;
        if (nPane == SPLIT_PANE_NONE) {
            for (int i = 0; i < m_nPanesCount; i++) {
                if (m_hWndPane[i] != NULL)
                    ::ShowWindow(m_hWndPane[i], SW_SHOW);
            }
        } else {
            int nOtherPane = nPane == SPLIT_PANE_LEFT ? SPLIT_PANE_RIGHT : SPLIT_PANE_LEFT;
            if (m_hWndPane[nPane] != NULL)
                ::ShowWindow(m_hWndPane[nPane], SW_SHOW);
            HWND hWndOther = m_hWndPane[nOtherPane];
            if (hWndOther != NULL) {
                // The keyboard focus must not stay in a hidden pane.
                HWND hWndFocus = ::GetFocus();
                bool bFocusInOther = hWndFocus != NULL && (hWndFocus == hWndOther || ::IsChild(hWndOther, hWndFocus));
                ::ShowWindow(hWndOther, SW_HIDE);
                if (bFocusInOther && m_hWndPane[nPane] != NULL)
                    ::SetFocus(m_hWndPane[nPane]);
            }
            m_nDefActivePane = nPane;
        }
        m_nSinglePane = nPane;
        static_cast<T*>(this)->UpdateSplitterLayout();
        return true;
    }
    int GetSinglePaneMode() const { return m_nSinglePane; }

    DWORD GetSplitterExtendedStyle() const { return m_dwExtendedStyle; }
    // With a mask of 0 every style bit is replaced. Returns the previous styles.
    DWORD SetSplitterExtendedStyle(DWORD dwExtendedStyle, DWORD dwMask = 0)
    {
        DWORD dwPrevStyle = m_dwExtendedStyle;
        if (dwMask == 0)
            m_dwExtendedStyle = dwExtendedStyle;
        else
            m_dwExtendedStyle = (m_dwExtendedStyle & ~dwMask) | (dwExtendedStyle & dwMask);
        if (IsProportional())
            StoreProportionalPos();
        else if (IsRightAligned())
            StoreRightAlignPos();
        return dwPrevStyle;
    }

    // Splitter operations

    void SetSplitterPanes(HWND hWndLeftTop, HWND hWndRightBottom, bool bUpdate = true)
    {
        m_hWndPane[SPLIT_PANE_LEFT] = hWndLeftTop;
        m_hWndPane[SPLIT_PANE_RIGHT] = hWndRightBottom;
        if (bUpdate)
            static_cast<T*>(this)->UpdateSplitterLayout();
    }
    bool SetSplitterPane(int nPane, HWND hWnd, bool bUpdate = true)
    {
        if (!IsValidPane(nPane))
            return false;
        m_hWndPane[nPane] = hWnd;
        if (bUpdate)
            static_cast<T*>(this)->UpdateSplitterLayout();
        return true;
    }
    HWND GetSplitterPane(int nPane) const { return IsValidPane(nPane) ? m_hWndPane[nPane] : NULL; }

    // Gives the pane the keyboard focus; it becomes the default active pane.
    bool SetActivePane(int nPane)
    {
        if (!IsValidPane(nPane))
            return false;
        if (m_nSinglePane != SPLIT_PANE_NONE && nPane != m_nSinglePane)
            return false;
        if (m_hWndPane[nPane] != NULL)
            ::SetFocus(m_hWndPane[nPane]);
        m_nDefActivePane = nPane;
        return true;
    }
    // The pane that holds the keyboard focus, or SPLIT_PANE_NONE.
    int GetActivePane() const
    {
        HWND hWndFocus = ::GetFocus();
        if (hWndFocus == NULL)
            return SPLIT_PANE_NONE;
        for (int nPane = 0; nPane < m_nPanesCount; nPane++) {
            if (m_hWndPane[nPane] != NULL && (m_hWndPane[nPane] == hWndFocus || ::IsChild(m_hWndPane[nPane], hWndFocus)))
                return nPane;
        }
        return SPLIT_PANE_NONE;
    }
    bool ActivateNextPane(bool bNext = true)
    {
        if (m_nSinglePane != SPLIT_PANE_NONE)
            return false;
        int nPane = GetActivePane();
        if (nPane == SPLIT_PANE_NONE)
            nPane = SPLIT_PANE_LEFT;
        else
            nPane = bNext ? (nPane + 1) % m_nPanesCount : (nPane + m_nPanesCount - 1) % m_nPanesCount;
        return SetActivePane(nPane);
    }
    // The pane that gets the focus when the splitter gets it.
    bool SetDefaultActivePane(int nPane)
    {
        if (!IsValidPane(nPane))
            return false;
        if (m_nSinglePane != SPLIT_PANE_NONE && nPane != m_nSinglePane)
            return false;
        m_nDefActivePane = nPane;
        return true;
    }
    bool SetDefaultActivePane(HWND hWnd)
    {
        for (int nPane = 0; nPane < m_nPanesCount; nPane++) {
            if (hWnd != NULL && hWnd == m_hWndPane[nPane])
                return SetDefaultActivePane(nPane);
        }
        return false;
    }
    int GetDefaultActivePane() const { return m_nDefActivePane; }

    // Bar and pane rectangles in client coordinates.
    bool GetSplitterBarRect(LPRECT lpRect) const
    {
        if (m_xySplitterPos == -1)
            return false;
        if (t_bVertical) {
            lpRect->left = m_rcSplitter.left + m_xySplitterPos;
            lpRect->top = m_rcSplitter.top;
            lpRect->right = lpRect->left + m_cxySplitBar + m_cxyBarEdge;
            lpRect->bottom = m_rcSplitter.bottom;
        } else {
            lpRect->left = m_rcSplitter.left;
            lpRect->top = m_rcSplitter.top + m_xySplitterPos;
            lpRect->right = m_rcSplitter.right;
            lpRect->bottom = lpRect->top + m_cxySplitBar + m_cxyBarEdge;
        }
        return true;
    }
    bool GetSplitterPaneRect(int nPane, LPRECT lpRect) const
    {
        if (nPane == m_nSinglePane) {
            *lpRect = m_rcSplitter;
            return true;
        }
        if (m_nSinglePane != SPLIT_PANE_NONE || m_xySplitterPos == -1 || !IsValidPane(nPane))
            return false;
        *lpRect = m_rcSplitter;
        int xyBarEnd = m_xySplitterPos + m_cxySplitBar + m_cxyBarEdge;
        if (t_bVertical) {
            if (nPane == SPLIT_PANE_LEFT)
                lpRect->right = m_rcSplitter.left + m_xySplitterPos;
            else
                lpRect->left = m_rcSplitter.left + xyBarEnd;
        } else {
            if (nPane == SPLIT_PANE_TOP)
                lpRect->bottom = m_rcSplitter.top + m_xySplitterPos;
            else
                lpRect->top = m_rcSplitter.top + xyBarEnd;
        }
        return true;
    }
    bool IsOverSplitterRect(int x, int y) const
    {
        return x >= m_rcSplitter.left && x < m_rcSplitter.right && y >= m_rcSplitter.top && y < m_rcSplitter.bottom;
    }
    bool IsOverSplitterBar(int x, int y) const
    {
        if (m_nSinglePane != SPLIT_PANE_NONE || !IsInteractive() || m_xySplitterPos == -1 || !IsOverSplitterRect(x, y))
            return false;
        int xy = t_bVertical ? x - m_rcSplitter.left : y - m_rcSplitter.top;
        return xy >= m_xySplitterPos && xy < m_xySplitterPos + m_cxySplitBar + m_cxyBarEdge;
    }

    // Places the visible panes over their rectangles; a pane without window is painted instead.
    void UpdateSplitterLayout()
    {
        T* pT = static_cast<T*>(this);
        if (m_nSinglePane == SPLIT_PANE_NONE && m_xySplitterPos == -1)
            return;
        RECT rect = {};
        if (m_nSinglePane == SPLIT_PANE_NONE) {
            if (GetSplitterBarRect(&rect))
                pT->InvalidateRect(&rect);
            for (int nPane = 0; nPane < m_nPanesCount; nPane++)
                PlacePane(nPane);
        } else {
            PlacePane(m_nSinglePane);
        }
    }

    // Reads the bar metrics and the drag mode from the system; a splitter with its own sizes
    // overrides this.
    void GetSystemSettings(bool bUpdate)
    {
        T* pT = static_cast<T*>(this);
        m_cxySplitBar = ::GetSystemMetrics(t_bVertical ? SM_CXSIZEFRAME : SM_CYSIZEFRAME);
        if (pT->GetExStyle() & WS_EX_CLIENTEDGE) {
            m_cxyBarEdge = 2 * ::GetSystemMetrics(t_bVertical ? SM_CXEDGE : SM_CYEDGE);
            m_cxyMin = 0;
        } else {
            m_cxyBarEdge = 0;
            m_cxyMin = 2 * ::GetSystemMetrics(t_bVertical ? SM_CXEDGE : SM_CYEDGE);
        }
        BOOL bFullDrag = TRUE;
        ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &bFullDrag, 0);
        m_bFullDrag = bFullDrag != FALSE;
        if (bUpdate)
            pT->UpdateSplitterLayout();
    }

    // Drawing: overridable by T.
    void DrawSplitter(HDC hDC)
    {
        T* pT = static_cast<T*>(this);
        if (m_nSinglePane == SPLIT_PANE_NONE && m_xySplitterPos == -1)
            return;
        if (m_nSinglePane == SPLIT_PANE_NONE) {
            pT->DrawSplitterBar(hDC);
            for (int nPane = 0; nPane < m_nPanesCount; nPane++) {
                if (m_hWndPane[nPane] == NULL)
                    pT->DrawSplitterPane(hDC, nPane);
            }
        } else if (m_hWndPane[m_nSinglePane] == NULL) {
            pT->DrawSplitterPane(hDC, m_nSinglePane);
        }
    }
    void DrawSplitterBar(HDC hDC)
    {
        RECT rect;
        if (!GetSplitterBarRect(&rect))
            return;
        ::FillRect(hDC, &rect, ::GetSysColorBrush(COLOR_3DFACE));
        if ((m_dwExtendedStyle & SPLIT_FLATBAR) == 0 && m_cxyBarEdge > 0)
            ::DrawEdge(hDC, &rect, EDGE_RAISED, t_bVertical ? (BF_LEFT | BF_RIGHT) : (BF_TOP | BF_BOTTOM));
    }
    // An empty pane: sunken edge when the splitter has a client edge, application background.
    void DrawSplitterPane(HDC hDC, int nPane)
    {
        T* pT = static_cast<T*>(this);
        RECT rect;
        if (!GetSplitterPaneRect(nPane, &rect))
            return;
        if (pT->GetExStyle() & WS_EX_CLIENTEDGE)
            ::DrawEdge(hDC, &rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        ::FillRect(hDC, &rect, ::GetSysColorBrush(COLOR_APPWORKSPACE));
    }

    // The bar drawn inverted over the panes while a drag without full-window dragging runs.
    void DrawGhostBar()
    {
        T* pT = static_cast<T*>(this);
        RECT rect;
        if (!GetSplitterBarRect(&rect))
            return;
        // The window DC starts at the window's top-left corner, not the client area's.
        RECT rcWnd;
        pT->GetWindowRect(&rcWnd);
        ::MapWindowPoints(NULL, pT->m_hWnd, (LPPOINT)&rcWnd, 2);
        ::OffsetRect(&rect, -rcWnd.left, -rcWnd.top);
        HDC hDC = ::GetWindowDC(pT->m_hWnd);
        if (hDC == NULL)
            return;
        HGDIOBJ hOld = ::SelectObject(hDC, ::GetStockObject(GRAY_BRUSH));
        ::PatBlt(hDC, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, PATINVERT);
        ::SelectObject(hDC, hOld);
        ::ReleaseDC(pT->m_hWnd, hDC);
    }

    bool IsProportional() const { return (m_dwExtendedStyle & SPLIT_PROPORTIONAL) != 0; }
    bool IsRightAligned() const { return (m_dwExtendedStyle & SPLIT_RIGHTALIGNED) != 0; }
    bool IsInteractive() const { return (m_dwExtendedStyle & SPLIT_NONINTERACTIVE) == 0; }

    // Message map and handlers

    BEGIN_MSG_MAP(CSplitterImpl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
        if (IsInteractive()) {
            MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
            MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
            MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
            MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
            MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDoubleClick)
            MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
        }
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
        MESSAGE_HANDLER(WM_SETTINGCHANGE, OnSettingChange)
    END_MSG_MAP()

    LRESULT OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        static_cast<T*>(this)->GetSystemSettings(false);
        bHandled = FALSE;
        return 1;
    }
    LRESULT OnPaint(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/)
    {
        T* pT = static_cast<T*>(this);
        if (wParam != 0) {
            pT->DrawSplitter((HDC)wParam);
        } else {
            PAINTSTRUCT ps;
            HDC hDC = ::BeginPaint(pT->m_hWnd, &ps);
            pT->DrawSplitter(hDC);
            ::EndPaint(pT->m_hWnd, &ps);
        }
        return 0;
    }
    LRESULT OnSetCursor(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        if ((HWND)wParam == pT->m_hWnd && LOWORD(lParam) == HTCLIENT) {
            DWORD dwPos = ::GetMessagePos();
            POINT pt = { _SplitterX(dwPos), _SplitterY(dwPos) };
            pT->ScreenToClient(&pt);
            if (IsOverSplitterBar(pt.x, pt.y)) {
                ::SetCursor(m_hCursor);
                return 1;
            }
        }
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnMouseMove(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        int xPos = _SplitterX(lParam);
        int yPos = _SplitterY(lParam);
        if ((wParam & MK_LBUTTON) && ::GetCapture() == pT->m_hWnd) {
            int xyNewSplitPos = t_bVertical ? xPos - m_rcSplitter.left - m_cxyDragOffset
                                            : yPos - m_rcSplitter.top - m_cxyDragOffset;
            if (xyNewSplitPos == -1)   // -1 would mean "the middle"
                xyNewSplitPos = -2;
            if (m_xySplitterPos != xyNewSplitPos) {
                if (m_bFullDrag) {
                    if (pT->SetSplitterPos(xyNewSplitPos, true))
                        pT->UpdateWindow();
                } else {
                    DrawGhostBar();
                    pT->SetSplitterPos(xyNewSplitPos, false);
                    DrawGhostBar();
                }
            }
        } else {
            if (IsOverSplitterBar(xPos, yPos))
                ::SetCursor(m_hCursor);
            bHandled = FALSE;
        }
        return 0;
    }
    LRESULT OnLButtonDown(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        int xPos = _SplitterX(lParam);
        int yPos = _SplitterY(lParam);
        if (::GetCapture() != pT->m_hWnd && IsOverSplitterBar(xPos, yPos)) {
            pT->SetCapture();
            if (!m_bFullDrag)
                DrawGhostBar();
            ::SetCursor(m_hCursor);
            m_cxyDragOffset = t_bVertical ? xPos - m_rcSplitter.left - m_xySplitterPos
                                          : yPos - m_rcSplitter.top - m_xySplitterPos;
        } else if (::GetCapture() == pT->m_hWnd && !IsOverSplitterBar(xPos, yPos)) {
            ::ReleaseCapture();
        }
        bHandled = FALSE;
        return 1;
    }
    LRESULT OnLButtonUp(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        if (::GetCapture() == pT->m_hWnd)
            ::ReleaseCapture();   // WM_CAPTURECHANGED ends the drag
        bHandled = FALSE;
        return 1;
    }
    LRESULT OnLButtonDoubleClick(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        if (IsOverSplitterBar(_SplitterX(lParam), _SplitterY(lParam)))
            pT->SetSplitterPos();   // back to the middle
        bHandled = FALSE;
        return 0;
    }
    // The drag ends: a ghost bar is taken away and the panes are laid out at its place.
    LRESULT OnCaptureChanged(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        if (!m_bFullDrag) {
            DrawGhostBar();
            pT->UpdateSplitterLayout();
            pT->UpdateWindow();
        }
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnSetFocus(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        int nPane = m_nSinglePane != SPLIT_PANE_NONE ? m_nSinglePane : m_nDefActivePane;
        if (IsValidPane(nPane) && m_hWndPane[nPane] != NULL)
            ::SetFocus(m_hWndPane[nPane]);
        else
            bHandled = FALSE;
        return 1;
    }
    // A click into a pane makes it the default active pane.
    LRESULT OnMouseActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/)
    {
        T* pT = static_cast<T*>(this);
        LRESULT lRet = pT->DefWindowProc(uMsg, wParam, lParam);
        if (lRet == MA_ACTIVATE || lRet == MA_ACTIVATEANDEAT) {
            DWORD dwPos = ::GetMessagePos();
            POINT pt = { _SplitterX(dwPos), _SplitterY(dwPos) };
            pT->ScreenToClient(&pt);
            RECT rcPane;
            for (int nPane = 0; nPane < m_nPanesCount; nPane++) {
                if (GetSplitterPaneRect(nPane, &rcPane) && ::PtInRect(&rcPane, pt)) {
                    m_nDefActivePane = nPane;
                    break;
                }
            }
        }
        return lRet;
    }
    LRESULT OnSettingChange(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        static_cast<T*>(this)->GetSystemSettings(true);
        bHandled = FALSE;
        return 0;
    }

protected:
    static bool IsValidPane(int nPane) { return nPane == SPLIT_PANE_LEFT || nPane == SPLIT_PANE_RIGHT; }

    int SplitterLength() const
    {
        return t_bVertical ? m_rcSplitter.right - m_rcSplitter.left : m_rcSplitter.bottom - m_rcSplitter.top;
    }

    void PlacePane(int nPane)
    {
        T* pT = static_cast<T*>(this);
        RECT rect;
        if (!GetSplitterPaneRect(nPane, &rect))
            return;
        if (m_hWndPane[nPane] != NULL)
            ::SetWindowPos(m_hWndPane[nPane], NULL, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, SWP_NOZORDER);
        else
            pT->InvalidateRect(&rect);
    }

    // The proportional position is kept in 1/m_nPropMax of the room the panes share.
    void StoreProportionalPos()
    {
        int cxyTotal = SplitterLength() - m_cxySplitBar - m_cxyBarEdge;
        m_nProportionalPos = cxyTotal > 0 ? ::MulDiv(m_xySplitterPos, m_nPropMax, cxyTotal) : 0;
    }
    void UpdateProportionalPos()
    {
        int cxyTotal = SplitterLength() - m_cxySplitBar - m_cxyBarEdge;
        if (cxyTotal > 0 && m_xySplitterPos != -1) {
            int xyNewPos = ::MulDiv(m_nProportionalPos, cxyTotal, m_nPropMax);
            m_bUpdateProportionalPos = false;
            SetSplitterPos(xyNewPos, false);
        }
    }
    // Right-aligned: the distance from the bar to the far edge is kept.
    void StoreRightAlignPos()
    {
        int cxyTotal = SplitterLength() - m_cxySplitBar - m_cxyBarEdge;
        m_nProportionalPos = cxyTotal > 0 ? cxyTotal - m_xySplitterPos : 0;
    }
    void UpdateRightAlignPos()
    {
        int cxyTotal = SplitterLength() - m_cxySplitBar - m_cxyBarEdge;
        if (cxyTotal > 0 && m_xySplitterPos != -1) {
            m_bUpdateProportionalPos = false;
            SetSplitterPos(cxyTotal - m_nProportionalPos, false);
        }
    }
};

/////////////////////////////////////////////////////////////////////////////
// CSplitterWindowImpl: the splitter as a window of its own. The splitter rectangle follows the
// client area; commands and notifications of the panes go on to the parent.

template <class T, bool t_bVertical = true, class TBase = ATL::CWindow, class TWinTraits = ATL::CControlWinTraits>
class CSplitterWindowImpl : public ATL::CWindowImpl<T, TBase, TWinTraits>, public CSplitterImpl<T, t_bVertical>
{
public:
    DECLARE_WND_CLASS_EX(NULL, CS_DBLCLKS, COLOR_WINDOW)

    typedef CSplitterImpl<T, t_bVertical> _baseClass;

    BEGIN_MSG_MAP(CSplitterWindowImpl)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        CHAIN_MSG_MAP(_baseClass)
        FORWARD_NOTIFICATIONS()
    END_MSG_MAP()

    // The panes and the bar cover the whole window.
    LRESULT OnEraseBackground(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) { return 1; }

    LRESULT OnSize(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled)
    {
        if (wParam != SIZE_MINIMIZED)
            this->SetSplitterRect();
        bHandled = FALSE;
        return 1;
    }
};

/////////////////////////////////////////////////////////////////////////////
// CSplitterWindowT: the ready splitter window.

template <bool t_bVertical = true>
class CSplitterWindowT : public CSplitterWindowImpl<CSplitterWindowT<t_bVertical>, t_bVertical>
{
public:
    DECLARE_WND_CLASS_EX(L"WTL_SplitterWindow", CS_DBLCLKS, COLOR_WINDOW)
};

typedef CSplitterWindowT<true> CSplitterWindow;
typedef CSplitterWindowT<false> CHorSplitterWindow;

} // namespace WTL
