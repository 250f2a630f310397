// The title bar of a floating window: a small pop-up that the window owns and keeps just above
// (or below) itself, with the page title, a padlock and the page's time, and a tool bar of the
// window's commands. Dragging it moves the window; two buttons open the zoom and opacity sliders.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <commctrl.h>

#include <functional>

#include "BrowserWndState.h"
#include "TrackBarDlg.h"

class CBrowserTitleWnd : public CWindowImpl<CBrowserTitleWnd, CWindow, CNullTraits>
{
public:
    DECLARE_WND_CLASS_EX(L"PivletTitle", CS_DBLCLKS, -1)

    enum { kToolBarId = 4096, kSmallToolBarId = 4097 };

    BEGIN_MSG_MAP(CBrowserTitleWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()

    // Where the bar looks for the screen it sits on: the work area and the whole monitor nearest
    // to a rectangle. The system's by default; tests give their own screens.
    typedef std::function<void(const RECT& anchor, RECT* pWork, RECT* pMonitor)> MonitorSource;

    explicit CBrowserTitleWnd(IBrowserWndState* pState);
    ~CBrowserTitleWnd();

    // Places the bar by its window (the WINDOWPOS rectangle when given); into the batch when one
    // is given. Returns the batch handle.
    HDWP Reposition(HDWP hdwp, const WINDOWPOS* pPos, UINT flags);
    // Every tool-bar button's state from the window, then Reposition.
    void UpdateButtons();
    // Small mode on exactly while the window's click-through state is on.
    void SyncSmallMode();
    // The page's time shown after the title; NULL empties it.
    void SetTimeText(LPCWSTR pszText);
    HWND GetToolBar() const { return m_toolBar; }
    HWND GetSmallToolBar() const { return m_smallBar; }
    BOOL IsSmallMode() const { return m_fSmallMode; }
    BOOL IsToolBarAtBottom() const { return m_fBarBottom; }
    BOOL IsToolBarRightAligned() const { return m_fBarRight; }
    // The bar's children, the slider pop-up and its children.
    BOOL IsOwnWindow(HWND hwnd);
    void SetMonitorSource(MonitorSource source) { m_monitorSource = source; }
    // Whether the desktop composes windows (blur behind, composited title text). The system's
    // answer by default; tests give their own before the bar is made.
    typedef std::function<bool()> CompositionQuery;
    void SetCompositionQuery(CompositionQuery query) { m_compositionQuery = query; }
    BOOL IsComposited() const { return m_fComposition; }

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    // The title on a composed bar: drawn with a glow into a 32-bit section (GDI text there would
    // come out transparent) and copied to the bar. FALSE when the theme cannot draw it.
    BOOL DrawComposedTitle(HDC hdc, const RECT& rc, LPCWSTR pszTitle);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);

    // The tooltip string of a tool-bar command; 0 for none.
    static UINT TooltipStringId(UINT nCommand);

private:
    HWND BrowserWindow() const;
    HFONT TitleFont();
    SIZE CalcSize();
    void LayoutToolBars();
    void SetSmallMode(BOOL fOn);
    void OpenZoomSlider();
    void OpenOpacitySlider();
    BOOL ButtonAnchor(UINT nCommand, POINT* pt);
    COLORREF Background() const;
    void GetMonitorRects(const RECT& anchor, RECT* pWork, RECT* pMonitor);

    IBrowserWndState* m_pState;
    CWindow m_toolBar;
    CWindow m_smallBar;
    HFONT m_hFont;
    HIMAGELIST m_hIcons;
    HIMAGELIST m_hSmallImages;
    CString m_strTime;
    BOOL m_fSmallMode;
    BOOL m_fBarBottom;
    BOOL m_fBarRight;
    BOOL m_fComposition;
    SIZE m_normalSize;
    BOOL m_fDragPending;
    POINT m_ptDown;
    CTrackBarDlg m_trackBar;
    MonitorSource m_monitorSource;
    CompositionQuery m_compositionQuery;
};
