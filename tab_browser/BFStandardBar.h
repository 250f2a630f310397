// The standard bar of the frame's main rebar (navigation buttons, address and search boxes). Until
// its buttons and boxes come, it is an empty tool bar that keeps what the frame hands it.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <exdisp.h>

#include "BrowserFrameBar.h"

class CBFStandardBar : public CWindowImpl<CBFStandardBar, WTL::CToolBarCtrl>, public IBrowserFrameBar
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaStandardBar", TOOLBARCLASSNAME)

    BEGIN_MSG_MAP(CBFStandardBar)
    END_MSG_MAP()

    CBFStandardBar() : m_hWndNotify(NULL), m_favoriteChecked(0) {}

    // The favourites pane was shown (1) or hidden (0).
    void OnFrameNotify1(DWORD checked) override { SetFavoriteChecked(checked); }
    void SetFavoriteChecked(DWORD checked) { m_favoriteChecked = checked; }
    DWORD GetFavoriteChecked() const { return m_favoriteChecked; }

    void SetNotifyWindow(HWND hWnd) { m_hWndNotify = hWnd; }
    void SetBrowser(IWebBrowser2* pBrowser) { m_spBrowser = pBrowser; }
    IWebBrowser2* GetBrowser() const { return m_spBrowser; }
    // The bar's settings file: nothing is kept in it yet.
    BOOL LoadSettings(LPCWSTR /*pszPath*/) { return FALSE; }
    BOOL SaveSettings(LPCWSTR /*pszPath*/) { return FALSE; }

private:
    HWND m_hWndNotify;
    DWORD m_favoriteChecked;
    CComPtr<IWebBrowser2> m_spBrowser;
};
