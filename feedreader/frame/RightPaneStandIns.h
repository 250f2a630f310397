// Holds the place of the right pane's tabbed browser pane until it comes: a window that counts the
// feed reader's messages (CPaneStandInWindow) and keeps what the right pane hands it, with the
// operations the pane calls on the real one.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include <vector>

#include "ItemListFrame.h"
#include "PaneStandInWindow.h"

class CPluginOption;
class CBrowserTabPage;

class CBrowserPaneStandIn : public CPaneStandInWindow
{
public:
    BEGIN_MSG_MAP(CBrowserPaneStandIn)
        if (uMsg == WM_MOUSEWHEEL) {
            ++m_nWheels;
            lResult = 0;
            return TRUE;
        }
        CHAIN_MSG_MAP(CPaneStandInWindow)
    END_MSG_MAP()

    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }
    void SetHost(IUnknown* pHost) { m_spHost = pHost; }
    void SetLinkedToolBar(HWND hToolBar) { m_hLinkedToolBar = hToolBar; }
    void HideOwnToolBar(bool bHide) { m_bOwnToolBarHidden = bHide; ++m_nHideCalls; }
    CBrowserTabPage* GetActivePage() const { return m_pActivePage; }
    void OpenInNewTab(LPCWSTR pszUrl) { m_newTabs.push_back(pszUrl); }
    void NavigateActivePage(LPCWSTR pszUrl) { m_navigations.push_back(pszUrl); }
    void UpdateOtherBrowserIcon() { ++m_nIconUpdates; }
    void SetFixedTabWidth(bool bFixed) { m_bFixedTabWidth = bFixed; }

    CPluginOption* m_pOption = nullptr;
    CItemListFrame* m_pFrame = nullptr;
    CComPtr<IUnknown> m_spHost;
    HWND m_hLinkedToolBar = NULL;
    bool m_bOwnToolBarHidden = false;
    int m_nHideCalls = 0;
    CBrowserTabPage* m_pActivePage = nullptr;
    std::vector<CString> m_newTabs;
    std::vector<CString> m_navigations;
    int m_nIconUpdates = 0;
    bool m_bFixedTabWidth = false;
    int m_nWheels = 0;
};
