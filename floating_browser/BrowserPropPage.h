// What every page of a floating window's property dialog shares: the window it shows, the dialog
// it reports to, and the themed tab background.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include "PivletTypeLib.h"

template <class T>
class CBrowserPropPage : public CDialogImpl<T>
{
public:
    CBrowserPropPage() : m_pWindow(NULL), m_hwndNotify(NULL), m_nPageId(0) {}

    void SetBrowser(IBrowserWnd* pWindow) { m_pWindow = pWindow; }
    void SetNotifyWindow(HWND hwnd, UINT nPageId)
    {
        m_hwndNotify = hwnd;
        m_nPageId = nPageId;
    }

protected:
    // The page's own command to the dialog: sent, or posted where the dialog may do slow work.
    void Notify(WORD code, bool fPost)
    {
        if (m_hwndNotify == NULL)
            return;
        const WPARAM wParam = MAKEWPARAM(m_nPageId, code);
        if (fPost)
            ::PostMessageW(m_hwndNotify, WM_COMMAND, wParam, (LPARAM)this->m_hWnd);
        else
            ::SendMessageW(m_hwndNotify, WM_COMMAND, wParam, (LPARAM)this->m_hWnd);
    }
    void EnableTabTexture();
    bool Permitted(BWPROPFLAG flag)
    {
        VARIANT_BOOL on = VARIANT_FALSE;
        return m_pWindow != NULL && SUCCEEDED(m_pWindow->get_Property(flag, &on)) && on != VARIANT_FALSE;
    }
    bool OptionOn(BWOPT option)
    {
        VARIANT_BOOL on = VARIANT_FALSE;
        return m_pWindow != NULL && SUCCEEDED(m_pWindow->get_Option(option, &on)) && on != VARIANT_FALSE;
    }
    void Enable(int id, bool fOn) { ::EnableWindow(this->GetDlgItem(id), fOn ? TRUE : FALSE); }

    IBrowserWnd* m_pWindow;
    HWND m_hwndNotify;
    UINT m_nPageId;
};

#include <atltheme.h>

template <class T>
void CBrowserPropPage<T>::EnableTabTexture()
{
    if (WTL::CThemeApi::Get().IsLoaded() && WTL::CThemeApi::Get().m_pfnEnableThemeDialogTexture != NULL)
        WTL::CThemeApi::Get().m_pfnEnableThemeDialogTexture(this->m_hWnd, ETDT_ENABLETAB);
}
