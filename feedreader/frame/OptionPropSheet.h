// The feed reader's option dialog: a property sheet of five pages over a working copy of the
// settings.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atldlgs.h>

#include "OptionSheetHost.h"
#include "PluginOption.h"
#include "PropBrowserPage.h"
#include "PropColorPage.h"
#include "PropItemDetailListPage.h"
#include "PropSetterPage.h"
#include "PropStandardPage.h"

class COptionPropSheet : public CPropertySheetImpl<COptionPropSheet>
{
public:
    COptionPropSheet(ATL::_U_STRINGorID title = (LPCTSTR)NULL, UINT uStartPage = 0, HWND hWndParent = NULL);

    // The working copy takes the settings, and every page the values it shows.
    void CopySettingsToPages(const CPluginOption& settings);
    // Every page's values into the working copy, then those values into the settings; settings
    // that no page shows stay as they are.
    void CopyPagesToSettings(CPluginOption& settings);

    void SetColorTemplatePath(LPCWSTR pszPath) { m_pageColor.SetTemplatePath(pszPath); }
    HRESULT LoadColorTemplates() { return m_pageColor.LoadColorTemplates(); }
    HRESULT SaveColorTemplates() { return m_pageColor.SaveColorTemplates(); }

    // True once OK was pressed.
    bool EndedWithOK() const { return m_bOK; }

    CPropStandardPage& StandardPage() { return m_pageStandard; }
    CPropSetterPage& SetterPage() { return m_pageSetter; }
    CPropItemDetailListPage& ItemDetailListPage() { return m_pageItemDetailList; }
    CPropBrowserPage& BrowserPage() { return m_pageBrowser; }
    CPropColorPage& ColorPage() { return m_pageColor; }
    // The colour page's place among the pages (the last of five).
    enum { ColorPageIndex = 4 };

    BEGIN_MSG_MAP(COptionPropSheet)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        CHAIN_MSG_MAP(CPropertySheetImpl<COptionPropSheet>)
    END_MSG_MAP()

    // OK closes the sheet only when what it keeps can be kept: themes past the size their file
    // may hold are told, and the sheet stays open on their page.
    LRESULT OnOK(WORD, WORD, HWND, BOOL& bHandled);

private:
    CPluginOption m_option;
    CPropStandardPage m_pageStandard;
    CPropSetterPage m_pageSetter;
    CPropItemDetailListPage m_pageItemDetailList;
    CPropBrowserPage m_pageBrowser;
    CPropColorPage m_pageColor;
    bool m_bOK;
};

// The option command: shows the sheet over the host's settings and, after OK, copies the values
// back and applies them to the host's windows. The result of the sheet (IDOK after OK).
INT_PTR ShowOptionSheet(IOptionSheetHost& host);
