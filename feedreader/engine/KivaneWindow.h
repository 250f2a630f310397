// One pop-up notice of the feed reader: a small topmost window at the taskbar edge that shows a
// text, and reports clicks, closing and the end of its display time to its owner by a posted
// message. It never closes itself: the owner destroys it (CKivaneParentWindow::OnPopupClosed).
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

namespace kivane {

class CKivaneWindow : public CWindowImpl<CKivaneWindow>
{
public:
    DECLARE_WND_CLASS_EX(L"TaskPopWnd", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

    enum : DWORD {
        kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU,
        kExStyle = WS_EX_TOOLWINDOW | WS_EX_COMPOSITED,
    };

    explicit CKivaneWindow(UINT uNotifyMsg);
    virtual ~CKivaneWindow();

    // Replaces the text and returns its length; the window is not repainted.
    int SetText(LPCWSTR pszText);
    // Font size in tenths of a point.
    void SetFont(int nFontSize, LPCWSTR pszFace, COLORREF clrText, bool bBold, bool bItalic);
    void SetBackColor(COLORREF clr) { m_clrBack = clr; }
    void SetDisplayTime(int nSeconds) { m_nDisplayTime = nSeconds; }
    void SetOwner(HWND hWndOwner) { m_hWndOwner = hWndOwner; }

    CString GetText() const { return m_strText; }
    CString GetFontFace() const { return m_strFontFace; }
    int GetFontSize() const { return m_nFontSize; }
    int GetDisplayTime() const { return m_nDisplayTime; }
    UINT GetNotifyMessage() const { return m_uNotifyMsg; }
    bool IsBold() const { return m_bBold; }
    bool IsItalic() const { return m_bItalic; }
    COLORREF GetTextColor() const { return m_clrText; }
    COLORREF GetBackColor() const { return m_clrBack; }
    HWND GetOwner() const { return m_hWndOwner; }
    HFONT GetFontHandle() const { return m_hFont; }

    BEGIN_MSG_MAP(CKivaneWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
        MESSAGE_HANDLER(WM_NCLBUTTONDOWN, OnNcLButtonDown)
        MESSAGE_HANDLER(WM_NCRBUTTONUP, OnRButtonUp)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

private:
    // The display timer runs on the system's timer thread and may fire while the notice is being
    // destroyed, so its user value is the notice's window handle, never this object: the callback
    // reads the owner and the message from the window's properties and touches nothing else.
    static void CALLBACK TimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    void Notify(WPARAM wParam);

    CString m_strFontFace;
    int m_nFontSize;
    int m_nDisplayTime;
    UINT m_uNotifyMsg;
    bool m_bBold;
    bool m_bItalic;
    COLORREF m_clrText;
    COLORREF m_clrBack;
    HWND m_hWndOwner;
    CString m_strText;
    int m_nTextLength;
    HFONT m_hFont;
    UINT m_nTimerId;
};

} // namespace kivane
