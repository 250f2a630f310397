#include "OptionPropSheet.h"

#include <shlwapi.h>

#include "FailureReason.h"
#include "FeedReaderMessages.h"
#include "KeptFile.h"
#include "KeptXmlFile.h"
#include "SiteTreeResource.h"

namespace {

typedef COLORREF (CPluginOption::*ColorGetter)() const;
typedef void (CPluginOption::*ColorSetter)(COLORREF);

struct ColorAccess {
    int slot;
    ColorGetter get;
    ColorSetter set;
};

const ColorAccess kColors[] = {
    { CColorTemplate::Label1, &CPluginOption::GetLabel1Color, &CPluginOption::SetLabel1Color },
    { CColorTemplate::Label2, &CPluginOption::GetLabel2Color, &CPluginOption::SetLabel2Color },
    { CColorTemplate::Label3, &CPluginOption::GetLabel3Color, &CPluginOption::SetLabel3Color },
    { CColorTemplate::Label4, &CPluginOption::GetLabel4Color, &CPluginOption::SetLabel4Color },
    { CColorTemplate::Label5, &CPluginOption::GetLabel5Color, &CPluginOption::SetLabel5Color },
    { CColorTemplate::New, &CPluginOption::GetNewColor, &CPluginOption::SetNewColor },
    { CColorTemplate::NoRead, &CPluginOption::GetNoReadColor, &CPluginOption::SetNoReadColor },
    { CColorTemplate::Read, &CPluginOption::GetReadColor, &CPluginOption::SetReadColor },
    { CColorTemplate::ItemList1, &CPluginOption::GetItemList1Color, &CPluginOption::SetItemList1Color },
    { CColorTemplate::ItemList2, &CPluginOption::GetItemList2Color, &CPluginOption::SetItemList2Color },
    { CColorTemplate::TreeBk, &CPluginOption::GetTreeBkColor, &CPluginOption::SetTreeBkColor },
    { CColorTemplate::BroNewItemBk, &CPluginOption::GetBroNewItemBkColor, &CPluginOption::SetBroNewItemBkColor },
    { CColorTemplate::BroNoReadItemBk, &CPluginOption::GetBroNoReadItemBkColor, &CPluginOption::SetBroNoReadItemBkColor },
    { CColorTemplate::BroReadItemBk, &CPluginOption::GetBroReadItemBkColor, &CPluginOption::SetBroReadItemBkColor },
    { CColorTemplate::BroTitle, &CPluginOption::GetBroTitleColor, &CPluginOption::SetBroTitleColor },
    { CColorTemplate::BroDescBk, &CPluginOption::GetBroDescBkColor, &CPluginOption::SetBroDescBkColor },
    { CColorTemplate::BroDescBorder, &CPluginOption::GetBroDescBorderColor, &CPluginOption::SetBroDescBorderColor },
    { CColorTemplate::BroDescText, &CPluginOption::GetBroDescTextColor, &CPluginOption::SetBroDescTextColor },
    { CColorTemplate::BodyBk, &CPluginOption::GetBodyBkColor, &CPluginOption::SetBodyBkColor },
    { CColorTemplate::BroFocus, &CPluginOption::GetBroFocusColor, &CPluginOption::SetBroFocusColor },
};

// The values the pages show, from one settings object to another.
void CopyPageValues(const CPluginOption& from, CPluginOption& to)
{
    to.SetAutoReloadAtStartup(from.GetAutoReloadAtStartup());
    to.SetClearRecycleBoxAtEnd(from.GetClearRecycleBoxAtEnd());
    to.SetShowDescription(from.GetShowDescription());
    to.SetSimpleListView(from.GetSimpleListView());
    to.SetNoToolTip(from.GetNoToolTip());
    to.SetNoTreeToolTip(from.GetNoTreeToolTip());
    to.SetOpenNewTab(from.GetOpenNewTab());
    to.SetReloadSpan(from.GetReloadSpan());
    to.SetAsyncConnectionCount(from.GetAsyncConnectionCount());
    to.SetCommonSettings(from.GetCommonSettings());
    to.SetNoNewWindowDialog(from.GetNoNewWindowDialog());
    to.SetHideToolBar(from.GetHideToolBar());
    to.SetFixTabWidth(from.GetFixTabWidth());
    to.SetSelectBrowser(from.GetSelectBrowser());
    for (const ColorAccess& c : kColors)
        (to.*c.set)((from.*c.get)());
    to.SetSbName(from.GetSbName());
    to.SetSbUrl(from.GetSbUrl());
    to.SetSbUrlParamName(from.GetSbUrlParamName());
    to.SetSbTitleParamName(from.GetSbTitleParamName());
    to.SetPageRows(from.GetPageRows());
    to.SetPageColumns(from.GetPageColumns());
}

} // namespace

COptionPropSheet::COptionPropSheet(ATL::_U_STRINGorID title, UINT uStartPage, HWND hWndParent)
    : CPropertySheetImpl<COptionPropSheet>(title, uStartPage, hWndParent), m_bOK(false)
{
    m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    AddPage(m_pageStandard);
    AddPage(m_pageSetter);
    AddPage(m_pageItemDetailList);
    AddPage(m_pageBrowser);
    AddPage(m_pageColor);
}

LRESULT COptionPropSheet::OnOK(WORD, WORD, HWND, BOOL& bHandled)
{
    if (m_pageColor.CheckColorTemplatesFit() == tolmarch::KeptFileTooLarge) {
        wchar_t szCap[32] = L"";
        ::StrFormatByteSizeW(CKeptXmlFile::MaxBytes, szCap, 32);
        CString strFormat, strText, strCaption;
        strFormat.LoadString(IDS_COLOR_THEMES_TOO_LARGE);
        strText.Format(strFormat, szCap);
        strCaption.LoadString(IDS_SITETREE_ERROR_CAPTION);
        MessageBox(strText, strCaption, MB_OK | MB_ICONEXCLAMATION);
        if (IsWindow())
            SetActivePage(ColorPageIndex);
        return 0;
    }
    m_bOK = true;
    bHandled = FALSE;
    return 0;
}

void COptionPropSheet::CopySettingsToPages(const CPluginOption& settings)
{
    CopyPageValues(settings, m_option);

    m_pageStandard.SetAutoReloadAtStartup(m_option.GetAutoReloadAtStartup());
    m_pageStandard.SetClearRecycleBoxAtEnd(m_option.GetClearRecycleBoxAtEnd());
    m_pageStandard.SetShowDescription(m_option.GetShowDescription());
    m_pageStandard.SetSimpleListView(m_option.GetSimpleListView());
    m_pageStandard.SetNoToolTip(m_option.GetNoToolTip());
    m_pageStandard.SetNoTreeToolTip(m_option.GetNoTreeToolTip());
    m_pageStandard.SetOpenNewTab(m_option.GetOpenNewTab());

    m_pageSetter.SetReloadSpan(m_option.GetReloadSpan());
    m_pageSetter.SetAsyncConnectionCount(m_option.GetAsyncConnectionCount());
    m_pageSetter.SetCommonSettings(m_option.GetCommonSettings());

    m_pageItemDetailList.SetSbName(m_option.GetSbName());
    m_pageItemDetailList.SetSbUrl(m_option.GetSbUrl());
    m_pageItemDetailList.SetSbUrlParamName(m_option.GetSbUrlParamName());
    m_pageItemDetailList.SetSbTitleParamName(m_option.GetSbTitleParamName());
    m_pageItemDetailList.SetPageRows(m_option.GetPageRows());
    m_pageItemDetailList.SetPageColumns(m_option.GetPageColumns());

    m_pageBrowser.SetNoNewWindowDialog(m_option.GetNoNewWindowDialog());
    m_pageBrowser.SetHideToolBar(m_option.GetHideToolBar());
    m_pageBrowser.SetFixTabWidth(m_option.GetFixTabWidth());
    m_pageBrowser.SetSelectBrowser(m_option.GetSelectBrowser());

    for (const ColorAccess& c : kColors)
        m_pageColor.SetColor(c.slot, (m_option.*c.get)());
}

void COptionPropSheet::CopyPagesToSettings(CPluginOption& settings)
{
    m_option.SetAutoReloadAtStartup(m_pageStandard.GetAutoReloadAtStartup());
    m_option.SetClearRecycleBoxAtEnd(m_pageStandard.GetClearRecycleBoxAtEnd());
    m_option.SetShowDescription(m_pageStandard.GetShowDescription());
    m_option.SetSimpleListView(m_pageStandard.GetSimpleListView());
    m_option.SetNoToolTip(m_pageStandard.GetNoToolTip());
    m_option.SetNoTreeToolTip(m_pageStandard.GetNoTreeToolTip());
    m_option.SetOpenNewTab(m_pageStandard.GetOpenNewTab());

    m_option.SetReloadSpan(m_pageSetter.GetReloadSpan());
    m_option.SetAsyncConnectionCount(m_pageSetter.GetAsyncConnectionCount());
    m_option.SetCommonSettings(m_pageSetter.GetCommonSettings());

    m_option.SetNoNewWindowDialog(m_pageBrowser.GetNoNewWindowDialog());
    m_option.SetHideToolBar(m_pageBrowser.GetHideToolBar());
    m_option.SetFixTabWidth(m_pageBrowser.GetFixTabWidth());
    m_option.SetSelectBrowser(m_pageBrowser.GetSelectBrowser());

    for (const ColorAccess& c : kColors)
        (m_option.*c.set)(m_pageColor.GetColor(c.slot));

    m_option.SetSbName(m_pageItemDetailList.GetSbName());
    m_option.SetSbUrl(m_pageItemDetailList.GetSbUrl());
    m_option.SetSbUrlParamName(m_pageItemDetailList.GetSbUrlParamName());
    m_option.SetSbTitleParamName(m_pageItemDetailList.GetSbTitleParamName());
    m_option.SetPageRows(m_pageItemDetailList.GetPageRows());
    m_option.SetPageColumns(m_pageItemDetailList.GetPageColumns());

    CopyPageValues(m_option, settings);
}

INT_PTR ShowOptionSheet(IOptionSheetHost& host)
{
    CPluginOption* pOption = host.GetOption();
    if (pOption == NULL)
        return -1;
    CString strTitle;
    strTitle.LoadString(IDS_OPTION_TITLE);
    COptionPropSheet sheet(strTitle.GetString(), 0, NULL);
    sheet.CopySettingsToPages(*pOption);
    const BOOL bView = pOption->GetSimpleListView();

    wchar_t szPath[520] = L"";
    CString strFolder = host.GetDataFolder();
    if (strFolder.GetLength() < 520 && ::PathCombineW(szPath, strFolder, L"colortpl.xml") != NULL)
        sheet.SetColorTemplatePath(szPath);
    sheet.LoadColorTemplates();

    INT_PTR nResult = sheet.DoModal(::GetActiveWindow());
    if (nResult < 0 || !(nResult > 0 || sheet.EndedWithOK()))
        return nResult;

    sheet.CopyPagesToSettings(*pOption);
    HWND hFrame = host.GetOptionFrameWindow();
    if (!pOption->GetSimpleListView() != !bView) {
        // The frame's own switch changes the setting and the lists together.
        pOption->SetSimpleListView(bView);
        if (::IsWindow(hFrame))
            ::SendMessageW(hFrame, WM_COMMAND, MAKEWPARAM(ID_SIMPLE_LIST_VIEW, 0), 0);
    }
    host.ApplyItemListNoToolTip(pOption->GetNoToolTip() != FALSE);
    host.ApplyTreeNoToolTip(pOption->GetNoTreeToolTip() != FALSE);
    host.ApplyShowDescriptionCheck(pOption->GetShowDescription() != FALSE);
    host.HideBrowserToolbar(pOption->GetHideToolBar() != FALSE);
    host.SetFixTabWidth(pOption->GetFixTabWidth() != FALSE);
    host.UpdateOtherBrowserIcon();
    host.UpdateTreeBackgroundColor();
    host.ApplyItemListColors();
    // The sheet made sure the themes fit; a file that still cannot be written is told.
    const HRESULT hrThemes = sheet.SaveColorTemplates();
    if (FAILED(hrThemes)) {
        CString strFormat, strText, strCaption;
        strFormat.LoadString(IDS_COLOR_THEMES_NOT_SAVED);
        strText.Format(strFormat, FailureReasonText(hrThemes).GetString());
        strCaption.LoadString(IDS_SITETREE_ERROR_CAPTION);
        ::MessageBoxW(::IsWindow(hFrame) ? hFrame : ::GetActiveWindow(), strText, strCaption, MB_OK | MB_ICONEXCLAMATION);
    }
    if (::IsWindow(hFrame))
        ::PostMessageW(hFrame, WM_APP_REFRESHVIEW, 0, 0);
    return IDOK;
}
