// The frame's status bar. Until its panes come, it is a plain status bar bound to the active tab.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>

class CBrowserWnd;

class CBrowserStatusBar : public CWindowImpl<CBrowserStatusBar, WTL::CStatusBarCtrl>
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaBrowserStatusBar", STATUSCLASSNAMEW)

    BEGIN_MSG_MAP(CBrowserStatusBar)
    END_MSG_MAP()

    CBrowserStatusBar() : m_pBrowserWnd(NULL) {}

    void SetBrowser(CBrowserWnd* pBrowserWnd) { m_pBrowserWnd = pBrowserWnd; }
    CBrowserWnd* GetBrowser() const { return m_pBrowserWnd; }
    // The active tab's download-control flags changed.
    void UpdateSwitches() {}

private:
    CBrowserWnd* m_pBrowserWnd;
};
