/*
 * Renders one page of a feed's items as HTML and writes it to the list page file. RenderItemList
 * limits the requested page number, builds a block per item, adds the site's header values and a
 * pager, and fills the page template with them. Clicks in the page come back as calls on
 * window.external, carrying an item's index or a page step. The item list, site, options and
 * browser host are shared members that must be in place before rendering.
 */
#include "ItemListBroMiniWindow.h"

#include <shlwapi.h>

#include <algorithm>

#include "ColorHelpers.h"
#include "PageText.h"
#include "PageViewHelpers.h"

namespace {

// One item's bordered block; the placeholders are filled per item.
const wchar_t kMiniItemBlock[] =
    L"<div style=\"margin:4px 2px; border:1px solid $BORDERCOLOR$;\" onclick=\"window.external.ShowDescription($ITEMLINK$);\">"
    L"<div style=\"background-color:$ITEMSTATEBACKGROUND$; padding:2px 4px; cursor:pointer;\" "
    L"onmouseover=\"focusRowT(this,$ITEMLINK$);\" onmouseout=\"blurRowT(this);\">"
    L"<div id=\"item_title_$ITEMLINK$\" style=\"color:$ITEMSTATECOLOR$; font-weight:$ITEMSTATEFONT$;\">"
    L"<span id=\"$ITEMLINK$\">$ITEMTITLE$</span></div>"
    L"<div style=\"padding-left:10px;\">$RELECEDATE$</div></div>"
    L"<div style=\"font-size:x-small; padding:2px 4px; background-color:$DESBACKGROUNDCOLOR$; color:$DESTEXTCOLOR$;\">"
    L"$ITEMDESCRIPTIONBLOCK$</div></div>\r\n";

CString MiniDecimal(__int64 n)
{
    CString s;
    s.Format(L"%I64d", n);
    return s;
}

} // namespace

// ------------------------------------------------------------------------------ navigation

void CItemListBroMiniWindow::OnBeforeNavigate2(IDispatch*, VARIANT* pvarURL, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                               VARIANT_BOOL*)
{
    // The handlers in the page need scripts, so AllowScriptsOnListPage is called just before the
    // list page loads. For another address, or none, nothing is called, and no navigation is
    // cancelled here.
    const LPCWSTR pszUrl = NavigationUrlOf(pvarURL);
    if (pszUrl == NULL || !IsNavigationToFile(pszUrl, GetPagePath()))
        return;
    AllowScriptsOnListPage();
}

// ------------------------------------------------------------------------------ the page

CString CItemListBroMiniWindow::BuildPager(int p, int nPages) const
{
    // p counts from 0, the label shown from 1. ChangePage receives a step relative to the current
    // page, not a page number. With p = 3 of 5 pages the pager reads << 2 3 [4] 5, where 2 carries
    // the step -2 and 5 the step 1.
    const int n = p + 1;
    const wchar_t kItem[] = L"<span style=\"color:blue; cursor:pointer;\" onclick=\"window.external.ChangePage(%d)\">%s</span>&nbsp;";
    CString strOut, s;
    // The arrows appear only when there are pages beyond the two numbered neighbours on that side,
    // and they too move by a single page.
    if (p >= 3) {
        s.Format(kItem, -1, L"&lt;&lt;");
        strOut += s;
    }
    if (p >= 2) {
        s.Format(kItem, -2, MiniDecimal(n - 2).GetString());
        strOut += s;
    }
    if (p >= 1) {
        s.Format(kItem, -1, MiniDecimal(n - 1).GetString());
        strOut += s;
    }
    s.Format(L"<span>[%d]</span>&nbsp;", n);
    strOut += s;
    if ((__int64)p + 1 < nPages) {
        s.Format(kItem, 1, MiniDecimal(n + 1).GetString());
        strOut += s;
    }
    if ((__int64)p + 2 < nPages) {
        s.Format(kItem, 2, MiniDecimal(n + 2).GetString());
        strOut += s;
    }
    if ((__int64)p + 3 < nPages)
        strOut += L"<span style=\"color:blue; cursor:pointer;\" onclick=\"window.external.ChangePage(1)\">&gt;&gt;</span>";
    return strOut;
}

CString CItemListBroMiniWindow::BuildItemBlock(size_t i) const
{
    // i is the index in the whole list, not on the page, and must be below its size, as it is not
    // checked here. The same number becomes the element id and the ShowDescription argument, so
    // the list must keep its order while the page is shown.
    const CFeedItem* pItem = m_list[i];
    COLORREF clrText, clrBack;
    GetItemStateColors(*m_pOption, pItem->GetState(), &clrText, &clrBack);
    // The full content comes first; the description stands in for items that have none.
    CString strText = pItem->GetContent();
    if (strText.IsEmpty())
        strText = pItem->GetDescription();
    const size_t nFirst = (size_t)m_nPage * kPerPage;
    // The title is plain text and gets escaped. The description is HTML whose markup should show,
    // so it goes through CleanPageHtml instead.
    const PagePlaceholders values = {
        { L"$ITEMLINK$", MiniDecimal((__int64)i) },
        { L"$UPPER$", MiniDecimal((__int64)(i > nFirst ? i - 1 : i)) },
        { L"$UNDER$", MiniDecimal((__int64)(i + 1 >= m_list.size() ? i : i + 1)) },
        { L"$ITEMTITLE$", EscapePageText(pItem->GetTitle(true)) },
        { L"$ITEMSTATECOLOR$", FormatCssRgb(clrText) },
        { L"$ITEMSTATEFONT$", L"bold" },
        { L"$ITEMSTATEBACKGROUND$", FormatCssRgb(clrBack) },
        { L"$RELECEDATE$", EscapePageText(pItem->GetReleaseDate().Format(L"%y/%m/%d %H:%M")) },
        { L"$BORDERCOLOR$", FormatCssRgb(m_pOption->GetBroDescBorderColor()) },
        { L"$DESBACKGROUNDCOLOR$", FormatCssRgb(m_pOption->GetBroDescBkColor()) },
        { L"$DESTEXTCOLOR$", FormatCssRgb(m_pOption->GetBroDescTextColor()) },
        { L"$ITEMDESCRIPTIONBLOCK$", CleanPageHtml(strText) },
    };
    return FillPageTemplate(kMiniItemBlock, values);
}

void CItemListBroMiniWindow::RenderItemList(__int64 nPage)
{
    // Nothing is rendered while the host is hidden, and m_nPage stays as it was, so the list has
    // to be rendered again once it is visible.
    if (m_pSite == NULL || m_pFrame == NULL || m_pItems == NULL || m_pOption == NULL ||
        !m_wndHost.IsWindow() || !m_wndHost.IsWindowVisible())
        return;
    const __int64 nSize = (__int64)m_list.size();
    // Rounds up so that a partly filled last page counts: at 10 items per page, 21 items give (21
    // + 9) / 10 = 3 pages.
    const __int64 nPages = (nSize + kPerPage - 1) / kPerPage;
    // The order of the two limits matters for an empty list: with 0 pages the first sets nPage to
    // -1 and the second brings it back to 0.
    if (nPage > nPages - 1)
        nPage = nPages - 1;
    if (nPage < 0)
        nPage = 0;
    // Stored before the blocks are built, because BuildItemBlock reads m_nPage.
    m_nPage = (int)nPage;

    CString strTemplate;
    LoadHTMLResource(strTemplate, L"ITEMLISTMINI.HTML");
    CString strBlocks;
    const __int64 nFirst = nPage * kPerPage;
    // The second condition ends a short last page, and leaves an empty list without blocks.
    for (__int64 i = nFirst; i < nFirst + kPerPage && i < nSize; ++i)
        strBlocks += BuildItemBlock((size_t)i);
    strBlocks.Trim();

    // All header values come from this one copy, so they belong to the same state of the site.
    const CFeedSite site = SiteCopy();
    // The page count is capped at the largest int before the cast, since BuildPager takes an int.
    const PagePlaceholders values = {
        { L"$SITETITLE$", EscapePageText(site.GetTitle(true)) },
        { L"$SITETITLECOLOR$", FormatCssRgb(m_pOption->GetBroTitleColor()) },
        { L"$SITETOPLINK$", EscapeAddressAttribute(WebAddressOrEmpty(site.GetLink())) },
        { L"$SITEIMAGE$", site.GetImageHtml() },
        { L"$SITEDESCRIPTION$", CleanPageHtml(site.GetDescription()) },
        { L"$SITERELEASEDATE$", EscapePageText(site.GetReleaseDate().Format(L"%y/%m/%d %H:%M")) },
        { L"$BODYBACKGROUND$", FormatCssRgb(m_pOption->GetBodyBkColor()) },
        { L"$READITEMBKCOLOR$", FormatCssRgb(m_pOption->GetBroReadItemBkColor()) },
        { L"$READITEMCOLOR$", FormatCssRgb(m_pOption->GetReadColor()) },
        { L"$LISTTABLE$", strBlocks },
        { L"$PAGER$", BuildPager((int)nPage, (int)std::min<__int64>(nPages, 0x7FFFFFFF)) },
    };
    const CString strPath = GetPagePath();
    // Records whether the write failed. Without a path nothing is written and the flag keeps its
    // earlier value.
    if (!strPath.IsEmpty())
        m_bPageWriteFailed = !WriteTextFile(strPath, FillPageTemplate(strTemplate, values));
}
