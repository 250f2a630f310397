// Windows of the ATL-style layer: the CWindow handle wrapper, window classes, message maps,
// window implementations bound to C++ objects, contained (subclassed) windows and dialogs.
//
// Binding a window to its object: the class procedure of every window class registered here is a
// start procedure. The object that is creating a window leaves itself in a per-thread slot just
// before it calls CreateWindowEx / DialogBoxParam; the window's first message takes it from there,
// and the window procedure is then replaced by a small piece of machine code (a thunk) that puts
// the object pointer in place of the window handle and jumps to the object's static procedure.
// One thunk per object lets several layers subclass one window, each reaching its own object.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atltypes.h>
#include <commctrl.h>
#include <olectl.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#ifdef _WIN64
#error "The window thunks are written for 32-bit x86."
#endif

namespace ATL {

/////////////////////////////////////////////////////////////////////////////
// Parameter helpers: a rectangle given by pointer or reference, a resource given by name or by
// number, a menu given by handle or by control identifier.

class _U_RECT
{
public:
    _U_RECT(LPRECT lpRect) : m_lpRect(lpRect) {}
    _U_RECT(RECT& rc) : m_lpRect(&rc) {}
    // A temporary rectangle (CRect(...)) lives until the call it is passed to returns.
    _U_RECT(const RECT& rc) : m_lpRect(const_cast<LPRECT>(&rc)) {}
    LPRECT m_lpRect;
};

class _U_STRINGorID
{
public:
    _U_STRINGorID(LPCTSTR lpString) : m_lpstr(lpString) {}
    _U_STRINGorID(UINT nID) : m_lpstr(MAKEINTRESOURCE(nID)) {}
    LPCTSTR m_lpstr;
};

class _U_MENUorID
{
public:
    _U_MENUorID(HMENU hMenu) : m_hMenu(hMenu) {}
    _U_MENUorID(UINT nID) : m_hMenu((HMENU)(UINT_PTR)nID) {}
    HMENU m_hMenu;
};

/////////////////////////////////////////////////////////////////////////////
// CWindow: a window handle with the User32 calls as members. Owns nothing.

class CWindow
{
public:
    static inline RECT rcDefault = { CW_USEDEFAULT, CW_USEDEFAULT, 0, 0 };
    HWND m_hWnd;

    CWindow(HWND hWnd = NULL) throw() : m_hWnd(hWnd) {}
    CWindow& operator=(HWND hWnd) throw() { m_hWnd = hWnd; return *this; }
    operator HWND() const throw() { return m_hWnd; }

    static LPCTSTR GetWndClassName() throw() { return NULL; }

    void Attach(HWND hWndNew) throw() { m_hWnd = hWndNew; }
    HWND Detach() throw() { HWND hWnd = m_hWnd; m_hWnd = NULL; return hWnd; }

    HWND Create(LPCTSTR lpstrWndClass, HWND hWndParent, _U_RECT rect = NULL, LPCTSTR szWindowName = NULL,
                DWORD dwStyle = 0, DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL) throw()
    {
        if (rect.m_lpRect == NULL)
            rect.m_lpRect = &rcDefault;
        m_hWnd = ::CreateWindowEx(dwExStyle, lpstrWndClass, szWindowName, dwStyle, rect.m_lpRect->left,
                                  rect.m_lpRect->top, rect.m_lpRect->right - rect.m_lpRect->left,
                                  rect.m_lpRect->bottom - rect.m_lpRect->top, hWndParent, MenuOrID.m_hMenu,
                                  _AtlBaseModule.GetModuleInstance(), lpCreateParam);
        return m_hWnd;
    }

    BOOL DestroyWindow() throw()
    {
        if (!::DestroyWindow(m_hWnd))
            return FALSE;
        m_hWnd = NULL;
        return TRUE;
    }

    // Attributes
    BOOL IsWindow() const throw() { return ::IsWindow(m_hWnd); }
    DWORD GetStyle() const throw() { return (DWORD)::GetWindowLong(m_hWnd, GWL_STYLE); }
    DWORD GetExStyle() const throw() { return (DWORD)::GetWindowLong(m_hWnd, GWL_EXSTYLE); }
    LONG GetWindowLong(int nIndex) const throw() { return ::GetWindowLong(m_hWnd, nIndex); }
    LONG SetWindowLong(int nIndex, LONG dwNewLong) throw() { return ::SetWindowLong(m_hWnd, nIndex, dwNewLong); }
    // On 32-bit Windows GetWindowLongPtr / SetWindowLongPtr are the two members above.
    WORD GetWindowWord(int nIndex) const throw() { return ::GetWindowWord(m_hWnd, nIndex); }

    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) throw()
    {
        DWORD dwStyle = GetStyle();
        DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
        if (dwStyle == dwNewStyle)
            return FALSE;
        ::SetWindowLong(m_hWnd, GWL_STYLE, (LONG)dwNewStyle);
        if (nFlags != 0)
            ::SetWindowPos(m_hWnd, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
        return TRUE;
    }
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) throw()
    {
        DWORD dwStyle = GetExStyle();
        DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
        if (dwStyle == dwNewStyle)
            return FALSE;
        ::SetWindowLong(m_hWnd, GWL_EXSTYLE, (LONG)dwNewStyle);
        if (nFlags != 0)
            ::SetWindowPos(m_hWnd, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
        return TRUE;
    }

    // Messages
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) throw()
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) throw()
    {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL SendNotifyMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) throw()
    {
        return ::SendNotifyMessage(m_hWnd, message, wParam, lParam);
    }
    static LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) throw()
    {
        return ::SendMessage(hWnd, message, wParam, lParam);
    }
    // Sends the message to every descendant (bDeep) or to the direct children only.
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE) throw()
    {
        for (HWND hWndChild = ::GetTopWindow(m_hWnd); hWndChild != NULL;
             hWndChild = ::GetNextWindow(hWndChild, GW_HWNDNEXT)) {
            ::SendMessage(hWndChild, message, wParam, lParam);
            if (bDeep && ::GetTopWindow(hWndChild) != NULL) {
                CWindow wnd(hWndChild);
                wnd.SendMessageToDescendants(message, wParam, lParam, bDeep);
            }
        }
    }

    // Text
    BOOL SetWindowText(LPCTSTR lpszString) throw() { return ::SetWindowText(m_hWnd, lpszString); }
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const throw()
    {
        return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
    }
    int GetWindowTextLength() const throw() { return ::GetWindowTextLength(m_hWnd); }
    // The text as a new BSTR (freed first when the caller passed one).
    BOOL GetWindowText(BSTR& bstrText) const throw()
    {
        ::SysFreeString(bstrText);
        bstrText = NULL;
        int nLen = ::GetWindowTextLength(m_hWnd);
        bstrText = ::SysAllocStringLen(NULL, (UINT)nLen);
        if (bstrText == NULL)
            return FALSE;
        int nGot = ::GetWindowText(m_hWnd, bstrText, nLen + 1);
        if (nGot < nLen)
            bstrText[nGot] = L'\0';
        return TRUE;
    }
    int GetWindowText(CString& strText) const
    {
        int nLen = ::GetWindowTextLength(m_hWnd);
        int nGot = ::GetWindowText(m_hWnd, strText.GetBuffer(nLen), nLen + 1);
        strText.ReleaseBuffer(nGot > 0 ? nGot : 0);
        return nGot > 0 ? nGot : 0;
    }
    void SetFont(HFONT hFont, BOOL bRedraw = TRUE) throw()
    {
        ::SendMessage(m_hWnd, WM_SETFONT, (WPARAM)hFont, MAKELPARAM(bRedraw, 0));
    }
    HFONT GetFont() const throw() { return (HFONT)::SendMessage(m_hWnd, WM_GETFONT, 0, 0); }

    // Menus
    HMENU GetMenu() const throw() { return ::GetMenu(m_hWnd); }
    BOOL SetMenu(HMENU hMenu) throw() { return ::SetMenu(m_hWnd, hMenu); }
    BOOL DrawMenuBar() throw() { return ::DrawMenuBar(m_hWnd); }
    HMENU GetSystemMenu(BOOL bRevert) const throw() { return ::GetSystemMenu(m_hWnd, bRevert); }

    // Size and position
    BOOL IsIconic() const throw() { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const throw() { return ::IsZoomed(m_hWnd); }
    BOOL MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) throw()
    {
        return ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
    }
    BOOL MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) throw()
    {
        return ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                            lpRect->bottom - lpRect->top, bRepaint);
    }
    BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) throw()
    {
        return ::SetWindowPos(m_hWnd, hWndInsertAfter, x, y, cx, cy, nFlags);
    }
    BOOL SetWindowPos(HWND hWndInsertAfter, LPCRECT lpRect, UINT nFlags) throw()
    {
        return ::SetWindowPos(m_hWnd, hWndInsertAfter, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                              lpRect->bottom - lpRect->top, nFlags);
    }
    BOOL GetWindowRect(LPRECT lpRect) const throw() { return ::GetWindowRect(m_hWnd, lpRect); }
    BOOL GetClientRect(LPRECT lpRect) const throw() { return ::GetClientRect(m_hWnd, lpRect); }
    BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const throw() { return ::GetWindowPlacement(m_hWnd, lpwndpl); }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) throw() { return ::SetWindowPlacement(m_hWnd, lpwndpl); }
    BOOL ClientToScreen(LPPOINT lpPoint) const throw() { return ::ClientToScreen(m_hWnd, lpPoint); }
    BOOL ClientToScreen(LPRECT lpRect) const throw()
    {
        if (!::ClientToScreen(m_hWnd, (LPPOINT)lpRect))
            return FALSE;
        return ::ClientToScreen(m_hWnd, ((LPPOINT)lpRect) + 1);
    }
    BOOL ScreenToClient(LPPOINT lpPoint) const throw() { return ::ScreenToClient(m_hWnd, lpPoint); }
    BOOL ScreenToClient(LPRECT lpRect) const throw()
    {
        if (!::ScreenToClient(m_hWnd, (LPPOINT)lpRect))
            return FALSE;
        return ::ScreenToClient(m_hWnd, ((LPPOINT)lpRect) + 1);
    }
    int MapWindowPoints(HWND hWndTo, LPPOINT lpPoint, UINT nCount) const throw()
    {
        return ::MapWindowPoints(m_hWnd, hWndTo, lpPoint, nCount);
    }
    int MapWindowPoints(HWND hWndTo, LPRECT lpRect) const throw()
    {
        return ::MapWindowPoints(m_hWnd, hWndTo, (LPPOINT)lpRect, 2);
    }
    // Centres the window over another (its owner or parent by default), kept inside the work area.
    BOOL CenterWindow(HWND hWndCenter = NULL) throw()
    {
        DWORD dwStyle = GetStyle();
        if (hWndCenter == NULL) {
            if (dwStyle & WS_CHILD)
                hWndCenter = ::GetParent(m_hWnd);
            else
                hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);
        }
        RECT rcDlg;
        ::GetWindowRect(m_hWnd, &rcDlg);
        RECT rcArea;
        RECT rcCenter;
        if (!(dwStyle & WS_CHILD)) {
            if (hWndCenter != NULL) {
                DWORD dwStyleCenter = ::GetWindowLong(hWndCenter, GWL_STYLE);
                if (!(dwStyleCenter & WS_VISIBLE) || (dwStyleCenter & WS_MINIMIZE))
                    hWndCenter = NULL;
            }
            HMONITOR hMonitor = ::MonitorFromWindow(hWndCenter != NULL ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST);
            MONITORINFO mi = { sizeof(mi) };
            if (hMonitor != NULL && ::GetMonitorInfo(hMonitor, &mi))
                rcArea = mi.rcWork;
            else
                ::SystemParametersInfo(SPI_GETWORKAREA, 0, &rcArea, 0);
            if (hWndCenter == NULL)
                rcCenter = rcArea;
            else
                ::GetWindowRect(hWndCenter, &rcCenter);
        } else {
            HWND hWndParent = ::GetParent(m_hWnd);
            ::GetClientRect(hWndParent, &rcArea);
            ::GetClientRect(hWndCenter, &rcCenter);
            ::MapWindowPoints(hWndCenter, hWndParent, (POINT*)&rcCenter, 2);
        }
        int dlgWidth = rcDlg.right - rcDlg.left;
        int dlgHeight = rcDlg.bottom - rcDlg.top;
        int xLeft = (rcCenter.left + rcCenter.right) / 2 - dlgWidth / 2;
        int yTop = (rcCenter.top + rcCenter.bottom) / 2 - dlgHeight / 2;
        if (xLeft + dlgWidth > rcArea.right)
            xLeft = rcArea.right - dlgWidth;
        if (xLeft < rcArea.left)
            xLeft = rcArea.left;
        if (yTop + dlgHeight > rcArea.bottom)
            yTop = rcArea.bottom - dlgHeight;
        if (yTop < rcArea.top)
            yTop = rcArea.top;
        return ::SetWindowPos(m_hWnd, NULL, xLeft, yTop, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Painting and visibility
    BOOL ShowWindow(int nCmdShow) throw() { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const throw() { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const throw() { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) throw() { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL UpdateWindow() throw() { return ::UpdateWindow(m_hWnd); }
    BOOL Invalidate(BOOL bErase = TRUE) throw() { return ::InvalidateRect(m_hWnd, NULL, bErase); }
    BOOL InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) throw() { return ::InvalidateRect(m_hWnd, lpRect, bErase); }
    BOOL ValidateRect(LPCRECT lpRect) throw() { return ::ValidateRect(m_hWnd, lpRect); }
    void InvalidateRgn(HRGN hRgn, BOOL bErase = TRUE) throw() { ::InvalidateRgn(m_hWnd, hRgn, bErase); }
    BOOL RedrawWindow(LPCRECT lpRectUpdate = NULL, HRGN hRgnUpdate = NULL,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) throw()
    {
        return ::RedrawWindow(m_hWnd, lpRectUpdate, hRgnUpdate, flags);
    }
    void SetRedraw(BOOL bRedraw = TRUE) throw() { ::SendMessage(m_hWnd, WM_SETREDRAW, (WPARAM)bRedraw, 0); }
    HDC GetDC() throw() { return ::GetDC(m_hWnd); }
    HDC GetWindowDC() throw() { return ::GetWindowDC(m_hWnd); }
    int ReleaseDC(HDC hDC) throw() { return ::ReleaseDC(m_hWnd, hDC); }
    HDC BeginPaint(LPPAINTSTRUCT lpPaint) throw() { return ::BeginPaint(m_hWnd, lpPaint); }
    void EndPaint(LPPAINTSTRUCT lpPaint) throw() { ::EndPaint(m_hWnd, lpPaint); }
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw = FALSE) throw() { return ::SetWindowRgn(m_hWnd, hRgn, bRedraw); }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon = TRUE) throw()
    {
        return (HICON)::SendMessage(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, (LPARAM)hIcon);
    }
    HICON GetIcon(BOOL bBigIcon = TRUE) const throw()
    {
        return (HICON)::SendMessage(m_hWnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0);
    }

    // Timers
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = NULL) throw()
    {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) throw() { return ::KillTimer(m_hWnd, nIDEvent); }

    // Focus and activation
    HWND SetFocus() throw() { return ::SetFocus(m_hWnd); }
    static HWND GetFocus() throw() { return ::GetFocus(); }
    HWND SetActiveWindow() throw() { return ::SetActiveWindow(m_hWnd); }
    HWND SetCapture() throw() { return ::SetCapture(m_hWnd); }
    BOOL BringWindowToTop() throw() { return ::BringWindowToTop(m_hWnd); }
    BOOL SetForegroundWindow() throw() { return ::SetForegroundWindow(m_hWnd); }
    BOOL FlashWindow(BOOL bInvert) throw() { return ::FlashWindow(m_hWnd, bInvert); }

    // Relatives and dialog items
    HWND GetParent() const throw() { return ::GetParent(m_hWnd); }
    HWND SetParent(HWND hWndNewParent) throw() { return ::SetParent(m_hWnd, hWndNewParent); }
    HWND GetWindow(UINT nCmd) const throw() { return ::GetWindow(m_hWnd, nCmd); }
    HWND GetTopWindow() const throw() { return ::GetTopWindow(m_hWnd); }
    HWND GetLastActivePopup() const throw() { return ::GetLastActivePopup(m_hWnd); }
    BOOL IsChild(HWND hWnd) const throw() { return ::IsChild(m_hWnd, hWnd); }
    HWND GetTopLevelParent() const throw()
    {
        HWND hWndParent = m_hWnd;
        HWND hWndTmp;
        while ((hWndTmp = ::GetParent(hWndParent)) != NULL)
            hWndParent = hWndTmp;
        return hWndParent;
    }
    HWND GetTopLevelWindow() const throw()
    {
        HWND hWndParent;
        HWND hWndTmp = m_hWnd;
        do {
            hWndParent = hWndTmp;
            hWndTmp = (::GetWindowLong(hWndParent, GWL_STYLE) & WS_CHILD) ? ::GetParent(hWndParent)
                                                                          : ::GetWindow(hWndParent, GW_OWNER);
        } while (hWndTmp != NULL);
        return hWndParent;
    }
    int GetDlgCtrlID() const throw() { return ::GetDlgCtrlID(m_hWnd); }
    int SetDlgCtrlID(int nID) throw() { return (int)::SetWindowLong(m_hWnd, GWL_ID, nID); }
    HWND GetDlgItem(int nID) const throw() { return ::GetDlgItem(m_hWnd, nID); }
    BOOL SetDlgItemText(int nID, LPCTSTR lpszString) throw() { return ::SetDlgItemText(m_hWnd, nID, lpszString); }
    UINT GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const throw()
    {
        return ::GetDlgItemText(m_hWnd, nID, lpStr, nMaxCount);
    }
    UINT GetDlgItemText(int nID, CString& strText) const
    {
        HWND hWndItem = ::GetDlgItem(m_hWnd, nID);
        if (hWndItem == NULL) {
            strText.Empty();
            return 0;
        }
        return (UINT)CWindow(hWndItem).GetWindowText(strText);
    }
    BOOL SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE) throw()
    {
        return ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned);
    }
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = NULL, BOOL bSigned = TRUE) const throw()
    {
        return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
    }
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) throw()
    {
        return ::SendDlgItemMessage(m_hWnd, nID, message, wParam, lParam);
    }
    BOOL CheckDlgButton(int nIDButton, UINT nCheck) throw() { return ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
    UINT IsDlgButtonChecked(int nIDButton) const throw() { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
    BOOL CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) throw()
    {
        return ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
    }
    HWND GetNextDlgTabItem(HWND hWndCtl, BOOL bPrevious = FALSE) const throw()
    {
        return ::GetNextDlgTabItem(m_hWnd, hWndCtl, bPrevious);
    }
    HWND GetNextDlgGroupItem(HWND hWndCtl, BOOL bPrevious = FALSE) const throw()
    {
        return ::GetNextDlgGroupItem(m_hWnd, hWndCtl, bPrevious);
    }
    HWND ChildWindowFromPoint(POINT point) const throw() { return ::ChildWindowFromPoint(m_hWnd, point); }

    // Scrolling and miscellany
    int GetScrollPos(int nBar) const throw() { return ::GetScrollPos(m_hWnd, nBar); }
    int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE) throw() { return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw); }
    BOOL GetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo) throw() { return ::GetScrollInfo(m_hWnd, nBar, lpScrollInfo); }
    int SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE) throw()
    {
        return ::SetScrollInfo(m_hWnd, nBar, lpScrollInfo, bRedraw);
    }
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = NULL, UINT nType = MB_OK) throw()
    {
        return ::MessageBox(m_hWnd, lpszText, lpszCaption, nType);
    }
    BOOL SetProp(LPCTSTR lpString, HANDLE hData) throw() { return ::SetProp(m_hWnd, lpString, hData); }
    HANDLE GetProp(LPCTSTR lpString) const throw() { return ::GetProp(m_hWnd, lpString); }
    HANDLE RemoveProp(LPCTSTR lpString) throw() { return ::RemoveProp(m_hWnd, lpString); }
    DWORD GetWindowThreadID() const throw() { return ::GetWindowThreadProcessId(m_hWnd, NULL); }
    DWORD GetWindowProcessID() const throw()
    {
        DWORD dwProcessID = 0;
        ::GetWindowThreadProcessId(m_hWnd, &dwProcessID);
        return dwProcessID;
    }
    int GetClassName(LPTSTR lpClassName, int nMaxCount) const throw() { return ::GetClassName(m_hWnd, lpClassName, nMaxCount); }
};

/////////////////////////////////////////////////////////////////////////////
// Window traits: the styles a window implementation uses when its creator passes 0.

template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits
{
public:
    static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle == 0 ? t_dwStyle : dwStyle; }
    static DWORD GetWndExStyle(DWORD dwExStyle) { return dwExStyle == 0 ? t_dwExStyle : dwExStyle; }
};

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE> CFrameWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_MDICHILD> CMDIChildWinTraits;
typedef CWinTraits<0, 0> CNullTraits;

// Traits whose styles are always added to the given ones and to those of another traits class.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0, class TWinTraits = CControlWinTraits>
class CWinTraitsOR
{
public:
    static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle | t_dwStyle | TWinTraits::GetWndStyle(dwStyle); }
    static DWORD GetWndExStyle(DWORD dwExStyle)
    {
        return dwExStyle | t_dwExStyle | TWinTraits::GetWndExStyle(dwExStyle);
    }
};

/////////////////////////////////////////////////////////////////////////////
// Thunks and the creation hand-over.

#pragma pack(push, 1)
struct _stdcallthunk
{
    DWORD m_mov;     // mov dword ptr [esp+4], imm32   (replaces the first argument)
    DWORD m_this;
    BYTE m_jmp;      // jmp rel32
    DWORD m_relproc;
};
#pragma pack(pop)

inline HANDLE _AtlThunkHeap() throw()
{
    static HANDLE hHeap = ::HeapCreate(HEAP_CREATE_ENABLE_EXECUTE, 0, 0);
    return hHeap;
}

class CWndProcThunk
{
public:
    CWndProcThunk() throw() : m_pThunk(NULL) {}
    ~CWndProcThunk() throw()
    {
        if (m_pThunk != NULL)
            ::HeapFree(_AtlThunkHeap(), 0, m_pThunk);
    }
    CWndProcThunk(const CWndProcThunk&) = delete;
    CWndProcThunk& operator=(const CWndProcThunk&) = delete;

    // Makes the thunk call proc with pThis in place of the window handle.
    BOOL Init(WNDPROC proc, void* pThis) throw()
    {
        if (m_pThunk == NULL) {
            HANDLE hHeap = _AtlThunkHeap();
            if (hHeap == NULL)
                return FALSE;
            m_pThunk = static_cast<_stdcallthunk*>(::HeapAlloc(hHeap, 0, sizeof(_stdcallthunk)));
            if (m_pThunk == NULL)
                return FALSE;
        }
        m_pThunk->m_mov = 0x042444C7;
        m_pThunk->m_this = (DWORD)(DWORD_PTR)pThis;
        m_pThunk->m_jmp = 0xE9;
        m_pThunk->m_relproc = (DWORD)((INT_PTR)proc - ((INT_PTR)m_pThunk + (INT_PTR)sizeof(_stdcallthunk)));
        ::FlushInstructionCache(::GetCurrentProcess(), m_pThunk, sizeof(_stdcallthunk));
        return TRUE;
    }
    WNDPROC GetWNDPROC() const throw() { return reinterpret_cast<WNDPROC>(m_pThunk); }

private:
    _stdcallthunk* m_pThunk;
};

// What a creating object leaves for its window's first message: itself and how to bind to it.
struct _AtlCreateWndData
{
    void* m_pThis;
    WNDPROC (*m_pfnBind)(void* pThis, HWND hWnd);   // returns the procedure to install, NULL on failure
};

// Windows and dialogs use separate slots so that a window of one of our classes inside a dialog
// template cannot take the dialog's object.
inline _AtlCreateWndData& _AtlPendingWindow() throw()
{
    static thread_local _AtlCreateWndData data = { NULL, NULL };
    return data;
}
inline _AtlCreateWndData& _AtlPendingDialog() throw()
{
    static thread_local _AtlCreateWndData data = { NULL, NULL };
    return data;
}

inline WNDPROC _AtlTakePending(_AtlCreateWndData& slot, HWND hWnd) throw()
{
    _AtlCreateWndData data = slot;
    slot.m_pThis = NULL;
    slot.m_pfnBind = NULL;
    if (data.m_pThis == NULL || data.m_pfnBind == NULL)
        return NULL;
    return data.m_pfnBind(data.m_pThis, hWnd);
}

// Class procedure of every window class registered by this layer.
inline LRESULT CALLBACK _AtlStartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC pProc = _AtlTakePending(_AtlPendingWindow(), hWnd);
    if (pProc == NULL)
        return ::DefWindowProc(hWnd, uMsg, wParam, lParam);
    ::SetWindowLongPtr(hWnd, GWLP_WNDPROC, (LONG_PTR)pProc);
    return pProc(hWnd, uMsg, wParam, lParam);
}

// Dialog procedure given to every dialog created by this layer.
inline INT_PTR CALLBACK _AtlStartDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC pProc = _AtlTakePending(_AtlPendingDialog(), hWnd);
    if (pProc == NULL)
        return FALSE;
    DLGPROC pDlgProc = reinterpret_cast<DLGPROC>(pProc);
    ::SetWindowLongPtr(hWnd, DWLP_DLGPROC, (LONG_PTR)pDlgProc);
    return pDlgProc(hWnd, uMsg, wParam, lParam);
}

inline CRITICAL_SECTION& _AtlWinClassLock() throw()
{
    struct Lock
    {
        CRITICAL_SECTION cs;
        Lock() { ::InitializeCriticalSection(&cs); }
        ~Lock() { ::DeleteCriticalSection(&cs); }
    };
    static Lock lock;
    return lock.cs;
}

/////////////////////////////////////////////////////////////////////////////
// Window class information, registered on first use.

struct _ATL_WNDCLASSINFOW
{
    WNDCLASSEXW m_wc;
    LPCWSTR m_lpszOrigName;        // class to superclass, or NULL
    WNDPROC pWndProc;              // procedure of the superclassed class
    LPCWSTR m_lpszCursorID;
    BOOL m_bSystemCursor;
    ATOM m_atom;
    WCHAR m_szAutoName[5 + sizeof(void*) * 2 + 1];

    ATOM Register(WNDPROC* pProc) throw()
    {
        if (m_atom == 0) {
            ::EnterCriticalSection(&_AtlWinClassLock());
            if (m_atom == 0) {
                HINSTANCE hInst = _AtlBaseModule.GetModuleInstance();
                if (m_lpszOrigName != NULL) {
                    WNDPROC pfnStart = m_wc.lpfnWndProc;
                    LPCWSTR lpszName = m_wc.lpszClassName;
                    WNDCLASSEXW wcOrig = {};
                    wcOrig.cbSize = sizeof(wcOrig);
                    if (!::GetClassInfoExW(NULL, m_lpszOrigName, &wcOrig) &&
                        !::GetClassInfoExW(hInst, m_lpszOrigName, &wcOrig)) {
                        ::LeaveCriticalSection(&_AtlWinClassLock());
                        return 0;
                    }
                    m_wc = wcOrig;
                    pWndProc = wcOrig.lpfnWndProc;
                    m_wc.lpszClassName = lpszName;
                    m_wc.lpfnWndProc = pfnStart;
                } else if (m_wc.hCursor == NULL && m_lpszCursorID != NULL) {
                    m_wc.hCursor = ::LoadCursorW(m_bSystemCursor ? NULL : hInst, m_lpszCursorID);
                }
                if (m_wc.lpfnWndProc == NULL)
                    m_wc.lpfnWndProc = _AtlStartWindowProc;
                m_wc.hInstance = hInst;
                m_wc.style &= ~CS_GLOBALCLASS;
                if (m_wc.lpszClassName == NULL) {
                    ::swprintf(m_szAutoName, _countof(m_szAutoName), L"ATL:%08lX", (unsigned long)(DWORD_PTR)&m_wc);
                    m_wc.lpszClassName = m_szAutoName;
                }
                WNDCLASSEXW wcTemp = {};
                wcTemp.cbSize = sizeof(wcTemp);
                m_atom = (ATOM)::GetClassInfoExW(m_wc.hInstance, m_wc.lpszClassName, &wcTemp);
                if (m_atom == 0)
                    m_atom = ::RegisterClassExW(&m_wc);
            }
            ::LeaveCriticalSection(&_AtlWinClassLock());
        }
        if (m_lpszOrigName != NULL && pProc != NULL)
            *pProc = pWndProc;
        return m_atom;
    }
};
typedef _ATL_WNDCLASSINFOW CWndClassInfo;

#define DECLARE_WND_CLASS(WndClassName) \
    static ATL::CWndClassInfo& GetWndClassInfo() \
    { \
        static ATL::CWndClassInfo wc = { \
            { sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, ATL::_AtlStartWindowProc, 0, 0, NULL, \
              NULL, NULL, (HBRUSH)(COLOR_WINDOW + 1), NULL, WndClassName, NULL }, \
            NULL, NULL, IDC_ARROW, TRUE, 0, L"" }; \
        return wc; \
    }

#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd) \
    static ATL::CWndClassInfo& GetWndClassInfo() \
    { \
        static ATL::CWndClassInfo wc = { \
            { sizeof(WNDCLASSEXW), style, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL, \
              (HBRUSH)(INT_PTR)((bkgnd) + 1), NULL, WndClassName, NULL }, \
            NULL, NULL, IDC_ARROW, TRUE, 0, L"" }; \
        return wc; \
    }

// A new class that starts as a copy of an existing one (its procedure becomes the default one).
#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName) \
    static ATL::CWndClassInfo& GetWndClassInfo() \
    { \
        static ATL::CWndClassInfo wc = { \
            { sizeof(WNDCLASSEXW), 0, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL, NULL, NULL, \
              WndClassName, NULL }, \
            OrigWndClassName, NULL, NULL, TRUE, 0, L"" }; \
        return wc; \
    }

/////////////////////////////////////////////////////////////////////////////
// Message maps

class CMessageMap
{
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;
};

// The message being processed, with whether the current handler claimed it.
struct _ATL_MSG : public MSG
{
    BOOL bHandled;

    _ATL_MSG(HWND hWndIn, UINT uMsg, WPARAM wParamIn, LPARAM lParamIn, BOOL bHandledIn = TRUE) throw()
    {
        hwnd = hWndIn;
        message = uMsg;
        wParam = wParamIn;
        lParam = lParamIn;
        time = 0;
        pt.x = pt.y = 0;
        bHandled = bHandledIn;
    }
};

// Every handler runs with bHandled TRUE; a handler that sets it to FALSE lets the search go on to
// the next entry and, when no entry claims the message, to the default processing.
#define BEGIN_MSG_MAP(theClass) \
public: \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                              DWORD dwMsgMapID = 0) \
    { \
        BOOL bHandled = TRUE; \
        (void)hWnd; (void)uMsg; (void)wParam; (void)lParam; (void)lResult; (void)bHandled; \
        switch (dwMsgMapID) { \
        case 0:

#define ALT_MSG_MAP(msgMapID) \
        break; \
        case msgMapID:

#define END_MSG_MAP() \
        break; \
        default: \
            break; \
        } \
        return FALSE; \
    }

#define DECLARE_EMPTY_MSG_MAP() \
public: \
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) { return FALSE; }

#define MESSAGE_HANDLER(msg, func) \
    if (uMsg == (UINT)(msg)) { \
        bHandled = TRUE; \
        lResult = this->func(uMsg, wParam, lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func) \
    if (uMsg >= (UINT)(msgFirst) && uMsg <= (UINT)(msgLast)) { \
        bHandled = TRUE; \
        lResult = this->func(uMsg, wParam, lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define COMMAND_HANDLER(id, code, func) \
    if (uMsg == WM_COMMAND && (WORD)(id) == LOWORD(wParam) && (WORD)(code) == HIWORD(wParam)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define COMMAND_ID_HANDLER(id, func) \
    if (uMsg == WM_COMMAND && (WORD)(id) == LOWORD(wParam)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define COMMAND_CODE_HANDLER(code, func) \
    if (uMsg == WM_COMMAND && (WORD)(code) == HIWORD(wParam)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func) \
    if (uMsg == WM_COMMAND && LOWORD(wParam) >= (WORD)(idFirst) && LOWORD(wParam) <= (WORD)(idLast)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define COMMAND_RANGE_CODE_HANDLER(idFirst, idLast, code, func) \
    if (uMsg == WM_COMMAND && (WORD)(code) == HIWORD(wParam) && LOWORD(wParam) >= (WORD)(idFirst) && \
        LOWORD(wParam) <= (WORD)(idLast)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define NOTIFY_HANDLER(id, cd, func) \
    if (uMsg == WM_NOTIFY && (UINT_PTR)(id) == ((LPNMHDR)lParam)->idFrom && \
        (UINT)(cd) == ((LPNMHDR)lParam)->code) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define NOTIFY_ID_HANDLER(id, func) \
    if (uMsg == WM_NOTIFY && (UINT_PTR)(id) == ((LPNMHDR)lParam)->idFrom) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define NOTIFY_CODE_HANDLER(cd, func) \
    if (uMsg == WM_NOTIFY && (UINT)(cd) == ((LPNMHDR)lParam)->code) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define NOTIFY_RANGE_HANDLER(idFirst, idLast, func) \
    if (uMsg == WM_NOTIFY && ((LPNMHDR)lParam)->idFrom >= (UINT_PTR)(idFirst) && \
        ((LPNMHDR)lParam)->idFrom <= (UINT_PTR)(idLast)) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define NOTIFY_RANGE_CODE_HANDLER(idFirst, idLast, cd, func) \
    if (uMsg == WM_NOTIFY && (UINT)(cd) == ((LPNMHDR)lParam)->code && \
        ((LPNMHDR)lParam)->idFrom >= (UINT_PTR)(idFirst) && ((LPNMHDR)lParam)->idFrom <= (UINT_PTR)(idLast)) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

// Chaining: the other map sees the message after the entries above this line.
#define CHAIN_MSG_MAP(theChainClass) \
    { \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) \
            return TRUE; \
    }

#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
    { \
        if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) \
            return TRUE; \
    }

#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID) \
    { \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) \
            return TRUE; \
    }

#define CHAIN_MSG_MAP_ALT_MEMBER(theChainMember, msgMapID) \
    { \
        if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) \
            return TRUE; \
    }

// Reflection: a parent sends the notifications of its controls back to them as OCM_ messages.
// A colour message that the control answers with no brush stays unhandled, so that the parent's
// later entries or the default processing still give the control its colours.
#define REFLECT_NOTIFICATIONS() \
    { \
        bHandled = TRUE; \
        lResult = this->ReflectNotifications(uMsg, wParam, lParam, bHandled); \
        if (lResult == 0 && uMsg >= WM_CTLCOLORMSGBOX && uMsg <= WM_CTLCOLORSTATIC) \
            bHandled = FALSE; \
        if (bHandled) \
            return TRUE; \
    }

#define DEFAULT_REFLECTION_HANDLER() \
    if (this->DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) \
        return TRUE;

#define FORWARD_NOTIFICATIONS() \
    { \
        bHandled = TRUE; \
        lResult = this->ForwardNotifications(uMsg, wParam, lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define REFLECTED_COMMAND_HANDLER(id, code, func) \
    if (uMsg == OCM_COMMAND && (WORD)(id) == LOWORD(wParam) && (WORD)(code) == HIWORD(wParam)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define REFLECTED_COMMAND_ID_HANDLER(id, func) \
    if (uMsg == OCM_COMMAND && (WORD)(id) == LOWORD(wParam)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define REFLECTED_COMMAND_CODE_HANDLER(code, func) \
    if (uMsg == OCM_COMMAND && (WORD)(code) == HIWORD(wParam)) { \
        bHandled = TRUE; \
        lResult = this->func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define REFLECTED_NOTIFY_HANDLER(id, cd, func) \
    if (uMsg == OCM_NOTIFY && (UINT_PTR)(id) == ((LPNMHDR)lParam)->idFrom && \
        (UINT)(cd) == ((LPNMHDR)lParam)->code) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define REFLECTED_NOTIFY_ID_HANDLER(id, func) \
    if (uMsg == OCM_NOTIFY && (UINT_PTR)(id) == ((LPNMHDR)lParam)->idFrom) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

#define REFLECTED_NOTIFY_CODE_HANDLER(cd, func) \
    if (uMsg == OCM_NOTIFY && (UINT)(cd) == ((LPNMHDR)lParam)->code) { \
        bHandled = TRUE; \
        lResult = this->func((int)wParam, (LPNMHDR)lParam, bHandled); \
        if (bHandled) \
            return TRUE; \
    }

/////////////////////////////////////////////////////////////////////////////
// An object bound to a window must outlive the window: the window's thunk keeps calling into the
// object up to its last message, so an object that goes first leaves a window that writes into
// freed memory, and the heap breaks somewhere far from the fault. The test programs are built with
// CORVANA_CHECK_WINDOW_OBJECTS, and there such an object stops the program at once, naming the
// window; the modules keep the plain destructor.

#ifdef CORVANA_CHECK_WINDOW_OBJECTS
inline void _AtlCheckWindowGone(HWND hWnd, const char* pszKind) throw()
{
    if (hWnd == NULL || !::IsWindow(hWnd))
        return;
    WCHAR szClass[128] = L"";
    WCHAR szText[128] = L"";
    // Read without a message: a message would reach the object being destroyed.
    ::GetClassNameW(hWnd, szClass, _countof(szClass));
    ::InternalGetWindowText(hWnd, szText, _countof(szText));
    // The test framework's own report of the running test is on standard output: flushed first,
    // so that it comes before this one.
    ::fflush(stdout);
    ::fprintf(stderr,
              "FATAL: a %s object was destroyed while its window still exists (handle %p, class \"%ls\", "
              "text \"%ls\"): destroy the window before the object.\n",
              pszKind, (void*)hWnd, szClass, szText);
    ::fflush(stderr);
    ::abort();
}
#endif

/////////////////////////////////////////////////////////////////////////////
// CWindowImplRoot: what window and dialog implementations share.

template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap
{
public:
    CWndProcThunk m_thunk;
    const _ATL_MSG* m_pCurrentMsg;
    DWORD m_dwState;

    enum { WINSTATE_DESTROYED = 0x00000001 };

    CWindowImplRoot() throw() : m_pCurrentMsg(NULL), m_dwState(0) {}
    virtual ~CWindowImplRoot()
    {
#ifdef CORVANA_CHECK_WINDOW_OBJECTS
        _AtlCheckWindowGone(this->m_hWnd, "window");
#endif
    }

    const _ATL_MSG* GetCurrentMessage() const throw() { return m_pCurrentMsg; }
    BOOL IsMsgHandled() const throw() { return m_pCurrentMsg != NULL && m_pCurrentMsg->bHandled; }
    void SetMsgHandled(BOOL bHandled) throw()
    {
        if (m_pCurrentMsg != NULL)
            const_cast<_ATL_MSG*>(m_pCurrentMsg)->bHandled = bHandled;
    }

    // Sends a control notification on to this window's parent.
    LRESULT ForwardNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) throw()
    {
        LRESULT lResult = 0;
        switch (uMsg) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_PARENTNOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_COMPAREITEM:
        case WM_DELETEITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            lResult = ::SendMessage(::GetParent(this->m_hWnd), uMsg, wParam, lParam);
            break;
        default:
            bHandled = FALSE;
            break;
        }
        return lResult;
    }

    // Sends a control notification back to the control that sent it, as OCM__BASE + message.
    LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) throw()
    {
        HWND hWndChild = NULL;
        switch (uMsg) {
        case WM_COMMAND:
            if (lParam != 0)
                hWndChild = (HWND)lParam;
            break;
        case WM_NOTIFY:
            hWndChild = ((LPNMHDR)lParam)->hwndFrom;
            break;
        case WM_PARENTNOTIFY:
            switch (LOWORD(wParam)) {
            case WM_CREATE:
            case WM_DESTROY:
                hWndChild = (HWND)lParam;
                break;
            default:
                hWndChild = ::GetDlgItem(this->m_hWnd, HIWORD(wParam));
                break;
            }
            break;
        case WM_DRAWITEM:
            if (wParam != 0)
                hWndChild = ((LPDRAWITEMSTRUCT)lParam)->hwndItem;
            break;
        case WM_MEASUREITEM:
            if (wParam != 0)
                hWndChild = ::GetDlgItem(this->m_hWnd, ((LPMEASUREITEMSTRUCT)lParam)->CtlID);
            break;
        case WM_COMPAREITEM:
            if (wParam != 0)
                hWndChild = ((LPCOMPAREITEMSTRUCT)lParam)->hwndItem;
            break;
        case WM_DELETEITEM:
            if (wParam != 0)
                hWndChild = ((LPDELETEITEMSTRUCT)lParam)->hwndItem;
            break;
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            hWndChild = (HWND)lParam;
            break;
        default:
            break;
        }
        if (hWndChild == NULL) {
            bHandled = FALSE;
            return 1;
        }
        return ::SendMessage(hWndChild, OCM__BASE + uMsg, wParam, lParam);
    }

    // A reflected message that the control does not handle gets the default processing of the
    // original message.
    static BOOL DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) throw()
    {
        switch (uMsg) {
        case OCM_COMMAND:
        case OCM_NOTIFY:
        case OCM_PARENTNOTIFY:
        case OCM_DRAWITEM:
        case OCM_MEASUREITEM:
        case OCM_COMPAREITEM:
        case OCM_DELETEITEM:
        case OCM_VKEYTOITEM:
        case OCM_CHARTOITEM:
        case OCM_HSCROLL:
        case OCM_VSCROLL:
        case OCM_CTLCOLORBTN:
        case OCM_CTLCOLORDLG:
        case OCM_CTLCOLOREDIT:
        case OCM_CTLCOLORLISTBOX:
        case OCM_CTLCOLORMSGBOX:
        case OCM_CTLCOLORSCROLLBAR:
        case OCM_CTLCOLORSTATIC:
            lResult = ::DefWindowProc(hWnd, uMsg - OCM__BASE, wParam, lParam);
            return TRUE;
        default:
            break;
        }
        return FALSE;
    }
};

/////////////////////////////////////////////////////////////////////////////
// CWindowImplBaseT: a window whose messages go to its object's message map.

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase>
{
public:
    WNDPROC m_pfnSuperWindowProc;

    CWindowImplBaseT() throw() : m_pfnSuperWindowProc(::DefWindowProc) {}

    static DWORD GetWndStyle(DWORD dwStyle) { return TWinTraits::GetWndStyle(dwStyle); }
    static DWORD GetWndExStyle(DWORD dwExStyle) { return TWinTraits::GetWndExStyle(dwExStyle); }

    virtual WNDPROC GetWindowProc() { return WindowProc; }

    // Called after the window has received WM_NCDESTROY and its handle was cleared; the object
    // may delete itself here.
    virtual void OnFinalMessage(HWND /*hWnd*/) {}

    static LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return _AtlStartWindowProc(hWnd, uMsg, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        CWindowImplBaseT* pThis = reinterpret_cast<CWindowImplBaseT*>(hWnd);
        _ATL_MSG msg(pThis->m_hWnd, uMsg, wParam, lParam);
        const _ATL_MSG* pOldMsg = pThis->m_pCurrentMsg;
        pThis->m_pCurrentMsg = &msg;
        LRESULT lRes = 0;
        BOOL bRet = pThis->ProcessWindowMessage(pThis->m_hWnd, uMsg, wParam, lParam, lRes, 0);
        pThis->m_pCurrentMsg = pOldMsg;
        if (!bRet) {
            if (uMsg != WM_NCDESTROY) {
                lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
            } else {
                // Put the original procedure back unless someone subclassed on top of us.
                LONG_PTR pfnWndProc = ::GetWindowLongPtr(pThis->m_hWnd, GWLP_WNDPROC);
                lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
                if (pThis->m_pfnSuperWindowProc != ::DefWindowProc &&
                    ::GetWindowLongPtr(pThis->m_hWnd, GWLP_WNDPROC) == pfnWndProc)
                    ::SetWindowLongPtr(pThis->m_hWnd, GWLP_WNDPROC, (LONG_PTR)pThis->m_pfnSuperWindowProc);
            }
        }
        if (uMsg == WM_NCDESTROY)
            pThis->m_dwState |= CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
        // A window destroyed inside one of its own handlers gets its final message when the
        // outermost message returns, so that no handler runs on a finished object.
        if ((pThis->m_dwState & CWindowImplRoot<TBase>::WINSTATE_DESTROYED) && pOldMsg == NULL) {
            HWND hWndThis = pThis->m_hWnd;
            pThis->m_hWnd = NULL;
            pThis->m_dwState &= ~CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
            pThis->OnFinalMessage(hWndThis);
        }
        return lRes;
    }

    HWND Create(HWND hWndParent, _U_RECT rect, LPCTSTR szWindowName, DWORD dwStyle, DWORD dwExStyle,
                _U_MENUorID MenuOrID, ATOM atom, LPVOID lpCreateParam = NULL)
    {
        if (atom == 0 || this->m_hWnd != NULL)
            return NULL;
        if (rect.m_lpRect == NULL)
            rect.m_lpRect = &TBase::rcDefault;
        _AtlCreateWndData& slot = _AtlPendingWindow();
        slot.m_pThis = this;
        slot.m_pfnBind = &BindWindow;
        HWND hWnd = ::CreateWindowEx(dwExStyle, MAKEINTATOM(atom), szWindowName, dwStyle, rect.m_lpRect->left,
                                     rect.m_lpRect->top, rect.m_lpRect->right - rect.m_lpRect->left,
                                     rect.m_lpRect->bottom - rect.m_lpRect->top, hWndParent, MenuOrID.m_hMenu,
                                     _AtlBaseModule.GetModuleInstance(), lpCreateParam);
        if (slot.m_pThis == this) {
            slot.m_pThis = NULL;
            slot.m_pfnBind = NULL;
        }
        return hWnd;
    }

    BOOL DestroyWindow() throw() { return ::DestroyWindow(this->m_hWnd); }

    // Routes an existing window's messages through this object.
    BOOL SubclassWindow(HWND hWnd) throw()
    {
        if (this->m_hWnd != NULL || !::IsWindow(hWnd))
            return FALSE;
        if (!this->m_thunk.Init(GetWindowProc(), this))
            return FALSE;
        WNDPROC pProc = this->m_thunk.GetWNDPROC();
        WNDPROC pfnWndProc = (WNDPROC)::SetWindowLongPtr(hWnd, GWLP_WNDPROC, (LONG_PTR)pProc);
        if (pfnWndProc == NULL)
            return FALSE;
        m_pfnSuperWindowProc = pfnWndProc;
        this->m_hWnd = hWnd;
        return TRUE;
    }

    // Gives the window its previous procedure back; refuses (NULL) when another procedure was put
    // on top of ours since, unless forced.
    HWND UnsubclassWindow(BOOL bForce = FALSE) throw()
    {
        if (this->m_hWnd == NULL)
            return NULL;
        WNDPROC pOurProc = this->m_thunk.GetWNDPROC();
        WNDPROC pActiveProc = (WNDPROC)::GetWindowLongPtr(this->m_hWnd, GWLP_WNDPROC);
        if (!bForce && pOurProc != pActiveProc)
            return NULL;
        if (!::SetWindowLongPtr(this->m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnSuperWindowProc))
            return NULL;
        m_pfnSuperWindowProc = ::DefWindowProc;
        HWND hWnd = this->m_hWnd;
        this->m_hWnd = NULL;
        return hWnd;
    }

    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return ::CallWindowProc(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
    }
    // Default processing of the message being handled.
    LRESULT DefWindowProc()
    {
        const _ATL_MSG* pMsg = this->m_pCurrentMsg;
        if (pMsg == NULL)
            return 0;
        return DefWindowProc(pMsg->message, pMsg->wParam, pMsg->lParam);
    }

private:
    static WNDPROC BindWindow(void* p, HWND hWnd)
    {
        CWindowImplBaseT* pThis = static_cast<CWindowImplBaseT*>(p);
        pThis->m_hWnd = hWnd;
        if (!pThis->m_thunk.Init(pThis->GetWindowProc(), pThis))
            return NULL;
        return pThis->m_thunk.GetWNDPROC();
    }
};

typedef CWindowImplBaseT<CWindow> CWindowImplBase;

/////////////////////////////////////////////////////////////////////////////
// CWindowImpl: a window of a class declared by T (DECLARE_WND_CLASS...). With the default class
// information and a control wrapper as TBase, the class superclasses that control's class.

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits>
{
public:
    DECLARE_WND_CLASS(NULL)

    static LPCTSTR GetWndCaption() { return NULL; }

    HWND Create(HWND hWndParent, _U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        CWndClassInfo& wci = T::GetWndClassInfo();
        if (wci.m_lpszOrigName == NULL)
            wci.m_lpszOrigName = TBase::GetWndClassName();
        ATOM atom = wci.Register(&this->m_pfnSuperWindowProc);
        dwStyle = T::GetWndStyle(dwStyle);
        dwExStyle = T::GetWndExStyle(dwExStyle);
        if (szWindowName == NULL)
            szWindowName = T::GetWndCaption();
        return CWindowImplBaseT<TBase, TWinTraits>::Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle,
                                                           MenuOrID, atom, lpCreateParam);
    }
};

/////////////////////////////////////////////////////////////////////////////
// CContainedWindowT: a window (usually a control) whose messages go to an alternate map of its
// container object, then to the control's own procedure.

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CContainedWindowT : public TBase
{
public:
    CWndProcThunk m_thunk;
    LPCTSTR m_lpszClassName;
    WNDPROC m_pfnSuperWindowProc;
    CMessageMap* m_pObject;
    DWORD m_dwMsgMapID;
    const _ATL_MSG* m_pCurrentMsg;

    CContainedWindowT(HWND hWnd = NULL) throw()
        : TBase(hWnd), m_lpszClassName(TBase::GetWndClassName()), m_pfnSuperWindowProc(::DefWindowProc),
          m_pObject(NULL), m_dwMsgMapID(0), m_pCurrentMsg(NULL)
    {
    }
    CContainedWindowT(LPCTSTR lpszClassName, CMessageMap* pObject, DWORD dwMsgMapID = 0) throw()
        : m_lpszClassName(lpszClassName), m_pfnSuperWindowProc(::DefWindowProc), m_pObject(pObject),
          m_dwMsgMapID(dwMsgMapID), m_pCurrentMsg(NULL)
    {
    }
    CContainedWindowT(CMessageMap* pObject, DWORD dwMsgMapID = 0) throw()
        : m_lpszClassName(TBase::GetWndClassName()), m_pfnSuperWindowProc(::DefWindowProc), m_pObject(pObject),
          m_dwMsgMapID(dwMsgMapID), m_pCurrentMsg(NULL)
    {
    }

    CContainedWindowT& operator=(HWND hWnd) throw()
    {
        this->m_hWnd = hWnd;
        return *this;
    }

    void SwitchMessageMap(DWORD dwMsgMapID) throw() { m_dwMsgMapID = dwMsgMapID; }

    static DWORD GetWndStyle(DWORD dwStyle) { return TWinTraits::GetWndStyle(dwStyle); }
    static DWORD GetWndExStyle(DWORD dwExStyle) { return TWinTraits::GetWndExStyle(dwExStyle); }

    const _ATL_MSG* GetCurrentMessage() const throw() { return m_pCurrentMsg; }

    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return ::CallWindowProc(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
    }
    LRESULT DefWindowProc()
    {
        const _ATL_MSG* pMsg = m_pCurrentMsg;
        if (pMsg == NULL)
            return 0;
        return DefWindowProc(pMsg->message, pMsg->wParam, pMsg->lParam);
    }

    static LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return _AtlStartWindowProc(hWnd, uMsg, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        CContainedWindowT* pThis = reinterpret_cast<CContainedWindowT*>(hWnd);
        _ATL_MSG msg(pThis->m_hWnd, uMsg, wParam, lParam);
        const _ATL_MSG* pOldMsg = pThis->m_pCurrentMsg;
        pThis->m_pCurrentMsg = &msg;
        LRESULT lRes = 0;
        BOOL bRet = FALSE;
        if (pThis->m_pObject != NULL)
            bRet = pThis->m_pObject->ProcessWindowMessage(pThis->m_hWnd, uMsg, wParam, lParam, lRes,
                                                          pThis->m_dwMsgMapID);
        pThis->m_pCurrentMsg = pOldMsg;
        if (!bRet) {
            if (uMsg != WM_NCDESTROY) {
                lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
            } else {
                LONG_PTR pfnWndProc = ::GetWindowLongPtr(pThis->m_hWnd, GWLP_WNDPROC);
                lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
                if (pThis->m_pfnSuperWindowProc != ::DefWindowProc &&
                    ::GetWindowLongPtr(pThis->m_hWnd, GWLP_WNDPROC) == pfnWndProc)
                    ::SetWindowLongPtr(pThis->m_hWnd, GWLP_WNDPROC, (LONG_PTR)pThis->m_pfnSuperWindowProc);
            }
        }
        if (uMsg == WM_NCDESTROY)
            pThis->m_hWnd = NULL;
        return lRes;
    }

    // Registers "ATL:" + the control's class name: a copy of the control's class whose windows
    // start bound to a contained-window object.
    ATOM RegisterWndSuperclass() throw()
    {
        if (m_lpszClassName == NULL)
            return 0;
        HINSTANCE hInst = _AtlBaseModule.GetModuleInstance();
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        if (!::GetClassInfoExW(NULL, m_lpszClassName, &wc) && !::GetClassInfoExW(hInst, m_lpszClassName, &wc))
            return 0;
        m_pfnSuperWindowProc = wc.lpfnWndProc;

        WCHAR szName[256];
        ::swprintf(szName, _countof(szName), L"ATL:%ls", m_lpszClassName);
        ::EnterCriticalSection(&_AtlWinClassLock());
        WNDCLASSEXW wcTemp = {};
        wcTemp.cbSize = sizeof(wcTemp);
        ATOM atom = (ATOM)::GetClassInfoExW(hInst, szName, &wcTemp);
        if (atom == 0) {
            wc.lpszClassName = szName;
            wc.lpfnWndProc = _AtlStartWindowProc;
            wc.hInstance = hInst;
            wc.style &= ~CS_GLOBALCLASS;
            atom = ::RegisterClassExW(&wc);
        }
        ::LeaveCriticalSection(&_AtlWinClassLock());
        return atom;
    }

    HWND Create(HWND hWndParent, _U_RECT rect, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0, DWORD dwExStyle = 0,
                _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        if (this->m_hWnd != NULL)
            return NULL;
        ATOM atom = RegisterWndSuperclass();
        if (atom == 0)
            return NULL;
        if (rect.m_lpRect == NULL)
            rect.m_lpRect = &TBase::rcDefault;
        dwStyle = TWinTraits::GetWndStyle(dwStyle);
        dwExStyle = TWinTraits::GetWndExStyle(dwExStyle);
        _AtlCreateWndData& slot = _AtlPendingWindow();
        slot.m_pThis = this;
        slot.m_pfnBind = &BindWindow;
        HWND hWnd = ::CreateWindowEx(dwExStyle, MAKEINTATOM(atom), szWindowName, dwStyle, rect.m_lpRect->left,
                                     rect.m_lpRect->top, rect.m_lpRect->right - rect.m_lpRect->left,
                                     rect.m_lpRect->bottom - rect.m_lpRect->top, hWndParent, MenuOrID.m_hMenu,
                                     _AtlBaseModule.GetModuleInstance(), lpCreateParam);
        if (slot.m_pThis == this) {
            slot.m_pThis = NULL;
            slot.m_pfnBind = NULL;
        }
        return hWnd;
    }

    HWND Create(CMessageMap* pObject, DWORD dwMsgMapID, HWND hWndParent, _U_RECT rect, LPCTSTR szWindowName = NULL,
                DWORD dwStyle = 0, DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        m_pObject = pObject;
        m_dwMsgMapID = dwMsgMapID;
        return Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle, MenuOrID, lpCreateParam);
    }

    BOOL SubclassWindow(HWND hWnd) throw()
    {
        if (this->m_hWnd != NULL || !::IsWindow(hWnd))
            return FALSE;
        if (!m_thunk.Init(WindowProc, this))
            return FALSE;
        WNDPROC pProc = m_thunk.GetWNDPROC();
        WNDPROC pfnWndProc = (WNDPROC)::SetWindowLongPtr(hWnd, GWLP_WNDPROC, (LONG_PTR)pProc);
        if (pfnWndProc == NULL)
            return FALSE;
        m_pfnSuperWindowProc = pfnWndProc;
        this->m_hWnd = hWnd;
        return TRUE;
    }

    HWND UnsubclassWindow(BOOL bForce = FALSE) throw()
    {
        if (this->m_hWnd == NULL)
            return NULL;
        WNDPROC pOurProc = m_thunk.GetWNDPROC();
        WNDPROC pActiveProc = (WNDPROC)::GetWindowLongPtr(this->m_hWnd, GWLP_WNDPROC);
        if (!bForce && pOurProc != pActiveProc)
            return NULL;
        if (!::SetWindowLongPtr(this->m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnSuperWindowProc))
            return NULL;
        m_pfnSuperWindowProc = ::DefWindowProc;
        HWND hWnd = this->m_hWnd;
        this->m_hWnd = NULL;
        return hWnd;
    }

private:
    static WNDPROC BindWindow(void* p, HWND hWnd)
    {
        CContainedWindowT* pThis = static_cast<CContainedWindowT*>(p);
        pThis->m_hWnd = hWnd;
        if (!pThis->m_thunk.Init(WindowProc, pThis))
            return NULL;
        return pThis->m_thunk.GetWNDPROC();
    }
};

typedef CContainedWindowT<CWindow> CContainedWindow;

/////////////////////////////////////////////////////////////////////////////
// Dialogs

template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase>
{
public:
    virtual ~CDialogImplBaseT()
    {
#ifdef CORVANA_CHECK_WINDOW_OBJECTS
        _AtlCheckWindowGone(this->m_hWnd, "dialog");
#endif
    }

    virtual DLGPROC GetDialogProc() { return DialogProc; }

    static INT_PTR CALLBACK StartDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return _AtlStartDialogProc(hWnd, uMsg, wParam, lParam);
    }

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        CDialogImplBaseT* pThis = reinterpret_cast<CDialogImplBaseT*>(hWnd);
        _ATL_MSG msg(pThis->m_hWnd, uMsg, wParam, lParam);
        const _ATL_MSG* pOldMsg = pThis->m_pCurrentMsg;
        pThis->m_pCurrentMsg = &msg;
        LRESULT lRes = 0;
        BOOL bRet = pThis->ProcessWindowMessage(pThis->m_hWnd, uMsg, wParam, lParam, lRes, 0);
        pThis->m_pCurrentMsg = pOldMsg;
        INT_PTR nResult = bRet;
        if (uMsg == WM_NCDESTROY)
            pThis->m_dwState |= CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
        if (bRet) {
            // These messages return their value directly; the others through DWLP_MSGRESULT.
            switch (uMsg) {
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
            case WM_INITDIALOG:
            case WM_QUERYDRAGICON:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                nResult = (INT_PTR)lRes;
                break;
            default:
                if ((pThis->m_dwState & CWindowImplRoot<TBase>::WINSTATE_DESTROYED) == 0 && pThis->m_hWnd != NULL)
                    ::SetWindowLongPtr(pThis->m_hWnd, DWLP_MSGRESULT, lRes);
                break;
            }
        }
        if ((pThis->m_dwState & CWindowImplRoot<TBase>::WINSTATE_DESTROYED) && pOldMsg == NULL) {
            HWND hWndThis = pThis->m_hWnd;
            pThis->m_hWnd = NULL;
            pThis->m_dwState &= ~CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
            pThis->OnFinalMessage(hWndThis);
        }
        return nResult;
    }

    // A dialog's default processing is done by the system after the dialog procedure returns.
    LRESULT DefWindowProc() { return 0; }

    BOOL MapDialogRect(LPRECT lpRect) throw() { return ::MapDialogRect(this->m_hWnd, lpRect); }

    virtual void OnFinalMessage(HWND /*hWnd*/) {}

protected:
    void SetPending() throw()
    {
        _AtlCreateWndData& slot = _AtlPendingDialog();
        slot.m_pThis = this;
        slot.m_pfnBind = &BindDialog;
    }
    void ClearPending() throw()
    {
        _AtlCreateWndData& slot = _AtlPendingDialog();
        if (slot.m_pThis == this) {
            slot.m_pThis = NULL;
            slot.m_pfnBind = NULL;
        }
    }

private:
    static WNDPROC BindDialog(void* p, HWND hWnd)
    {
        CDialogImplBaseT* pThis = static_cast<CDialogImplBaseT*>(p);
        pThis->m_hWnd = hWnd;
        if (!pThis->m_thunk.Init(reinterpret_cast<WNDPROC>(pThis->GetDialogProc()), pThis))
            return NULL;
        return pThis->m_thunk.GetWNDPROC();
    }
};

typedef CDialogImplBaseT<CWindow> CDialogImplBase;

// The module in which a dialog template is looked up: the first module of the resource list that
// holds it, else the current resource instance.
inline HINSTANCE _AtlDialogInstance(LPCTSTR lpTemplateName) throw()
{
    HINSTANCE hInst = AtlFindResourceInstance(lpTemplateName, RT_DIALOG);
    return hInst != NULL ? hInst : _AtlBaseModule.GetResourceInstance();
}

// A dialog on template T::IDD; modal (DoModal / EndDialog) or modeless (Create / DestroyWindow).
template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase>
{
public:
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0)
    {
        if (this->m_hWnd != NULL)
            return -1;
        LPCTSTR lpTemplate = MAKEINTRESOURCE(static_cast<T*>(this)->IDD);
        this->SetPending();
        INT_PTR nRet = ::DialogBoxParam(_AtlDialogInstance(lpTemplate), lpTemplate, hWndParent,
                                        _AtlStartDialogProc, dwInitParam);
        this->ClearPending();
        return nRet;
    }
    BOOL EndDialog(int nRetCode) { return ::EndDialog(this->m_hWnd, nRetCode); }

    HWND Create(HWND hWndParent, LPARAM dwInitParam = 0)
    {
        if (this->m_hWnd != NULL)
            return NULL;
        LPCTSTR lpTemplate = MAKEINTRESOURCE(static_cast<T*>(this)->IDD);
        this->SetPending();
        HWND hWnd = ::CreateDialogParam(_AtlDialogInstance(lpTemplate), lpTemplate, hWndParent,
                                        _AtlStartDialogProc, dwInitParam);
        this->ClearPending();
        return hWnd;
    }
    HWND Create(HWND hWndParent, RECT& rect, LPARAM dwInitParam = 0)
    {
        HWND hWnd = Create(hWndParent, dwInitParam);
        if (hWnd != NULL)
            ::SetWindowPos(hWnd, NULL, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        return hWnd;
    }
    BOOL DestroyWindow() { return ::DestroyWindow(this->m_hWnd); }
};

} // namespace ATL
