// One refresh notice: a small layered window that slides up at the bottom right of the work area
// with the reloaded window's name and a picture of its page, stays three seconds, waits while the
// mouse rests on it, and slides down again.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <gdiplus.h>

#include "PivletTypeLib.h"

class CUpdateNoticeWnd : public CWindowImpl<CUpdateNoticeWnd, CWindow, CNullTraits>
{
public:
    DECLARE_WND_CLASS_EX(L"PivletUpdateNotice", 0, COLOR_INFOBK)

    enum { kSlideInTimer = 1, kSlideOutTimer = 2, kStayTimer = 3, kStep = 4, kAlpha = 242 };
    // The close button of the picture (right and bottom edges excluded).
    static const RECT kCloseRect;
    // The size of a notice whose picture could not be loaded.
    enum { kDefaultWidth = 160, kDefaultHeight = 120 };

    explicit CUpdateNoticeWnd(Gdiplus::Bitmap* pBackground);
    ~CUpdateNoticeWnd();

    BEGIN_MSG_MAP(CUpdateNoticeWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    END_MSG_MAP()

    // Places the notice as the (n+1)-th from the bottom of the work area, creates and shows it.
    void Show(IBrowserWnd* pWindow, int nShown);
    const RECT& GetPlace() const { return m_place; }
    BOOL IsClicked() const { return m_fClicked; }
    HWND GetBrowserWindow() const { return m_hwndBrowser; }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&);
    void Render(IBrowserWnd* pWindow);
    void UpdateLayer(int x, int y, int cx, int cy);
    void Cleanup();
    bool IsUnderCursor();

    CString m_strName;
    HWND m_hwndBrowser = NULL;
    RECT m_place;
    BOOL m_fClicked = FALSE;
    Gdiplus::Bitmap* m_pBackground;   // the manager's
    HDC m_hdcLayer = NULL;
    HBITMAP m_hbmLayer = NULL;
    HGDIOBJ m_hbmOld = NULL;
};
