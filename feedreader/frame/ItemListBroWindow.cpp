/*
 * Turns the selected feed's items into a paged, sorted HTML page on disk and decides what the
 * browser control may load. A change of items or sort order refills m_list through CopyItems,
 * which calls OrderList. ShowList then has RenderItemList write the page file and navigates to it,
 * and OnBeforeNavigate2 lets that file through. Each row carries its index into m_list, and clicks
 * come back with that number, so the shown page and m_list must describe the same order. m_nPage
 * holds the zero-based page, kept in range by RenderItemList.
 */
#include "ItemListBroWindow.h"

#include <shlwapi.h>

#include <algorithm>

#include "ColorHelpers.h"
#include "FeedReaderHostWindow.h"
#include "FeedSiteItem.h"
#include "PageText.h"
#include "PageViewHelpers.h"
#include "ItemListResource.h"

namespace {

// Closes the row div that RenderItemList opens before a row's first block when there are several
// columns.
const wchar_t kRowEnd[] = L"<span style=\"clear:both\"></span></div>";

// One item's block; the placeholders are filled per item.
const wchar_t kItemBlock[] =
    L"<div class=\"item_block\"><div class=\"item_outborder\">"
    L"<div class=\"item_title_block\" style=\"background-color:$ITEMSTATEBACKGROUND$;\" "
    L"onmouseover=\"focusRowT(this,$ITEMLINK$);\" onclick=\"window.external.ShowDescription($ITEMLINK$);\" "
    L"onmouseout=\"blurRowT(this);\" title=\"$ITEMTITLE_ESC$\">"
    L"<div id=\"item_title_$ITEMLINK$\" class=\"item_title\" style=\"color:$ITEMSTATECOLOR$; "
    L"font-weight:$ITEMSTATEFONT$;\"><span id=\"$ITEMLINK$\" style=\"cursor:pointer;\">$ITEMTITLE$</span></div>"
    L"<div style=\"font-size:x-small; padding-left:10px; padding-bottom:5px;\">$RELEASEDATE$</div></div>"
    L"<div id=\"item_description_$INDEX$\" class=\"item_description\" "
    L"onmouseover=\"setScrollTimer('item_description_$INDEX$');\" onmouseleave=\"hidePreview(this);\"></div>"
    L"<script type=\"text/javascript\">var elem$INDEX$ = document.getElementById(\"item_description_$INDEX$\"); "
    L"elem$INDEX$.innerHTML = \"$ITEMDESCRIPTIONBLOCK_ESC$\";</script>"
    L"</div></div>\r\n";

CString Decimal(__int64 n)
{
    CString s;
    s.Format(L"%I64d", n);
    return s;
}

// Works on a copy because CString::Trim changes the string it is called on.
CString Trim(const CString& s)
{
    CString t(s);
    t.Trim();
    return t;
}

} // namespace

LRESULT CItemListBroWindow::OnSortItemList(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    const int nIndex = (int)wParam;
    // An index outside the four orders falls back to 0, newest first.
    m_nSortIndex = nIndex >= 0 && nIndex <= 3 ? nIndex : 0;
    // Sorted afresh from the frame's order, so that equal keys keep the feed's order.
    CopyItems();
    // The page number is kept across the new order; RenderItemList clamps it if needed.
    ShowList(m_nPage);
    return 0;
}

// Returning with pbCancel untouched lets the navigation proceed. Everything past the two accepted
// pages is cancelled first, and the rest only decides whether something opens elsewhere instead. A
// link followed inside a frame of the page is cancelled without being opened, since pDisp is then
// not the main browser.
void CItemListBroWindow::OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                           VARIANT_BOOL* pbCancel)
{
    const LPCWSTR pszUrl = NavigationUrlOf(pvarURL);
    if (pszUrl == NULL)
        return;
    const CString strUrl(pszUrl);
    const CString strPage = GetPagePath();
    // The list's page runs scripts that can mark and open every item: no other page loads here,
    // nor in a frame of it. Only the list's own page and the blank page proceed.
    if (strUrl.CompareNoCase(L"about:blank") == 0)
        return;
    // Without a frame the page path is empty, so only the blank page can load.
    if (!strPage.IsEmpty() && IsNavigationToFile(strUrl, strPage)) {
        AllowScriptsOnListPage();
        return;
    }
    if (pbCancel != NULL)
        *pbCancel = VARIANT_TRUE;
    if (::PathIsURLW(strUrl)) {
        // A link of the page opens outside it; only web pages open at all.
        if (m_pFrame != NULL && IsSameComObject(pDisp, m_spBrowser) && IsWebLink(strUrl))
            m_pFrame->OpenUrl(strUrl);
        return;
    }
    // What is left is a path rather than a URL. One whose extension is registered as HTML is a
    // page and is not read as an item number.
    if (!::PathIsContentTypeW(strUrl, L"text/html")) {
        const int nSlash = strUrl.ReverseFind(L'\\');
        if (nSlash < 0 || nSlash + 1 >= strUrl.GetLength())
            return;
        // A bare item number after the folder: open that item. Anything else names no item.
        const CString strIndex = strUrl.Mid(nSlash + 1);
        // Nine digits at most keep the value within an int, as 999999999 still fits. A path ending
        // in "\12" opens item 12; OpenItem checks the number against the list.
        bool bDigits = strIndex.GetLength() <= 9;
        for (int i = 0; i < strIndex.GetLength() && bDigits; ++i)
            bDigits = strIndex[i] >= L'0' && strIndex[i] <= L'9';
        if (bDigits)
            OpenItem(_wtoi(strIndex));
    }
}

void CItemListBroWindow::OnNewWindow2(IDispatch**, VARIANT_BOOL* pbCancel)
{
    // The list's page opens no window: its rows and links come back through the list.
    if (pbCancel != NULL)
        *pbCancel = VARIANT_TRUE;
}

// Refused like OnNewWindow2, because newer controls raise this event as well.
void CItemListBroWindow::OnNewWindow3(IDispatch**, VARIANT_BOOL* pbCancel, DWORD, BSTR, BSTR)
{
    if (pbCancel != NULL)
        *pbCancel = VARIANT_TRUE;
}

// ------------------------------------------------------------------------------ the page

int CItemListBroWindow::PageRows() const
{
    // The floor of 1 also keeps the page size that RenderItemList divides by above zero.
    const int n = m_pOption != NULL ? m_pOption->GetPageRows() : 1;
    return n < 1 ? 1 : n;
}

int CItemListBroWindow::PageColumns() const
{
    const int n = m_pOption != NULL ? m_pOption->GetPageColumns() : 1;
    return n < 1 ? 1 : n;
}

// CopyItems calls this right after refilling m_list from the frame's vector, which is what makes
// the stable sorts fall back on the feed's order. The comparators read through the pointers, so
// m_list must hold no null here.
void CItemListBroWindow::OrderList()
{
    switch (m_nSortIndex) {
    case SortDateAscending:
        std::stable_sort(m_list.begin(), m_list.end(), [](const CFeedItem* a, const CFeedItem* b) {
            return a->GetReleaseDate().GetTime() < b->GetReleaseDate().GetTime();
        });
        break;
    case SortStateDescending:
        std::stable_sort(m_list.begin(), m_list.end(),
                         [](const CFeedItem* a, const CFeedItem* b) { return a->GetState() > b->GetState(); });
        break;
    case SortStateAscending:
        std::stable_sort(m_list.begin(), m_list.end(),
                         [](const CFeedItem* a, const CFeedItem* b) { return a->GetState() < b->GetState(); });
        break;
    // Covers SortDateDescending: the later release date comes first.
    default:
        std::stable_sort(m_list.begin(), m_list.end(), [](const CFeedItem* a, const CFeedItem* b) {
            return a->GetReleaseDate().GetTime() > b->GetReleaseDate().GetTime();
        });
        break;
    }
}

CString CItemListBroWindow::BuildSortSelector()
{
    if (m_nSortIndex < 0 || m_nSortIndex > 3)
        m_nSortIndex = 0;
    CString strOut;
    for (int i = 0; i < 4; ++i) {
        CString strName;
        // The four string resources must have consecutive ids in the order of the sort enum, since
        // the loop counter selects both the name and the selected option.
        strName.LoadString(IDS_SORT_DATE_DESCENDING + i);
        CString strOption;
        strOption.Format(i == m_nSortIndex ? L"<option selected>%s</option>" : L"<option>%s</option>",
                         strName.GetString());
        strOut += strOption;
    }
    return strOut;
}

// Takes a zero-based page and prints one-based numbers, while the clicks send offsets that
// OnChangePage adds to m_nPage. Page 3 of 10 gives "<< 2 3 [4] 5 6 >>"; an empty list gives just
// "[1]".
CString CItemListBroWindow::BuildPager(int p, int nPages) const
{
    const int n = p + 1;
    CString strOut, s;
    // The arrows appear only when pages lie beyond the two numbered neighbours, and they move by
    // one page, not to the end.
    if (p >= 3)
        strOut += L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-1)\">&lt;&lt;</span>&nbsp;";
    if (p >= 2) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-2)\">%d</span>&nbsp;", n - 2);
        strOut += s;
    }
    if (p >= 1) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(-1)\">%d</span>&nbsp;", n - 1);
        strOut += s;
    }
    s.Format(L"<span class=\"pager_now\">[%d]</span>&nbsp;", n);
    strOut += s;
    // The sums are taken in 64 bits so that a page near the int limit cannot wrap.
    if ((__int64)p + 1 < nPages) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(1)\">%d</span>&nbsp;", n + 1);
        strOut += s;
    }
    if ((__int64)p + 2 < nPages) {
        s.Format(L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(2)\">%d</span>&nbsp;", n + 2);
        strOut += s;
    }
    if ((__int64)p + 3 < nPages)
        strOut += L"<span class=\"pager_item\" onclick=\"window.external.ChangePage(1)\">&gt;&gt;</span>";
    return strOut;
}

// The index must be below m_list.size() and m_pOption must be set; RenderItemList ensures both.
// The same index becomes the row's link number, which ShowDescription sends back to OpenItem.
CString CItemListBroWindow::BuildItemBlock(size_t i) const
{
    const CFeedItem* pItem = m_list[i];
    COLORREF clrText, clrBack;
    GetItemStateColors(*m_pOption, pItem->GetState(), &clrText, &clrBack);
    const CString strTitle = pItem->GetTitle(true);
    CString strTitleAttr(strTitle);
    strTitleAttr.Remove(L'\r');
    strTitleAttr.Remove(L'\n');
    // The full content is preferred, and the description stands in when there is none.
    CString strText = pItem->GetContent();
    if (strText.IsEmpty())
        strText = pItem->GetDescription();
    // The text ends up inside a quoted script string, where a raw line break would end the literal
    // with an error.
    strText.Remove(L'\r');
    strText.Remove(L'\n');

    // Each value is escaped for the place it lands in: element text, attribute or script string.
    // The description is cleaned as HTML first and escaped for the script last, because the script
    // undoes that escaping before assigning innerHTML.
    const PagePlaceholders values = {
        { L"$ITEMLINK$", Decimal((__int64)i) },
        { L"$ITEMTITLE$", EscapePageText(strTitle) },
        { L"$ITEMTITLE_ESC$", EscapePageAttribute(strTitleAttr) },
        { L"$ITEMSTATECOLOR$", FormatCssRgb(clrText) },
        { L"$ITEMSTATEFONT$", L"bold" },
        { L"$ITEMSTATEBACKGROUND$", FormatCssRgb(clrBack) },
        { L"$RELEASEDATE$", EscapePageText(pItem->GetReleaseDate().Format(L"%Y/%m/%d %H:%M")) },
        { L"$INDEX$", Decimal((__int64)i) },
        { L"$ITEMDESCRIPTIONBLOCK_ESC$", EscapeScriptString(CleanPageHtml(strText)) },
    };
    return FillPageTemplate(kItemBlock, values);
}

// ShowList navigates after this call, while OpenItem only rewrites the file. When a precondition
// fails, both the file and m_nPage stay as they were.
void CItemListBroWindow::RenderItemList(__int64 nPage)
{
    if (m_pSite == NULL || m_pFrame == NULL || m_pItems == NULL || m_pOption == NULL ||
        !m_wndHost.IsWindow() || !m_wndHost.IsWindowVisible())
        return;
    const __int64 nRows = PageRows(), nColumns = PageColumns();
    const __int64 nPerPage = nRows * nColumns;
    const __int64 nSize = (__int64)m_list.size();
    // Rounds up: 25 items at 6 per page give (25 + 5) / 6 = 5 pages, and no items give 0.
    const __int64 nPages = (nSize + nPerPage - 1) / nPerPage;
    // The upper bound goes first: an empty list yields -1 here, which the next test raises to 0.
    if (nPage > nPages - 1)
        nPage = nPages - 1;
    if (nPage < 0)
        nPage = 0;
    m_nPage = (int)nPage;

    CString strTemplate;
    LoadHTMLResource(strTemplate, L"ITEMLIST.HTML");

    const int nCols = (int)nColumns;
    CString strBlockStyle;
    // Widths stay just under an even share of the line. One column, or more than five, takes
    // nearly the full width.
    switch (nCols) {
    case 2: strBlockStyle = L"width:49%"; break;
    case 3: strBlockStyle = L"width:32%"; break;
    case 4: strBlockStyle = L"width:24%"; break;
    case 5: strBlockStyle = L"width:19%"; break;
    default: strBlockStyle = L"width:99%"; break;
    }
    CString strBorder;
    strBorder.Format(L"background-color:%s; border-color:%s;", FormatCssRgb(m_pOption->GetBroDescBkColor()).GetString(),
                     FormatCssRgb(m_pOption->GetBroDescBorderColor()).GetString());
    CString strDescription;
    if (nCols >= 2 && nCols <= 5)
        strDescription = L"height: 20em; min-height:20em;";
    CString strColours;
    strColours.Format(L"background-color:%s; color:%s;", FormatCssRgb(m_pOption->GetBroDescBkColor()).GetString(),
                      FormatCssRgb(m_pOption->GetBroDescTextColor()).GetString());
    strDescription += strColours;

    // The blocks of the page, in rows when there is more than one column.
    CString strBlocks;
    const __int64 nFirst = nPage * nPerPage;
    for (__int64 i = nFirst; i < nFirst + nPerPage && i < nSize; ++i) {
        CString strBlock = BuildItemBlock((size_t)i);
        // A page starts at a multiple of the column count, so the index within the whole list also
        // tells the column.
        if (nColumns > 1) {
            if (i % nColumns == 0)
                strBlock = L"<div>" + strBlock;
            if (i % nColumns == nColumns - 1)
                strBlock += kRowEnd;
        }
        strBlocks += strBlock;
    }
    // The last block closes a row only when it ends one; otherwise the list ends with a row end.
    const __int64 nLast = std::min(nFirst + nPerPage, nSize) - 1;
    // With three columns, a last index of 7 leaves its row open and is closed here, while 8 was
    // closed in the loop. An empty page has nLast below nFirst and gets one row end too.
    if (nColumns <= 1 || nLast < nFirst || nLast % nColumns != nColumns - 1)
        strBlocks += kRowEnd;

    const CString strPager = BuildPager((int)nPage, (int)std::min<__int64>(nPages, 0x7FFFFFFF));
    // One copy serves all the site's fields, so they agree even if an update changes the record
    // meanwhile.
    const CFeedSite site = SiteCopy();
    const PagePlaceholders values = {
        { L"$SITETITLE$", EscapePageText(site.GetTitle(true)) },
        { L"$SITETITLECOLOR$", FormatCssRgb(m_pOption->GetBroTitleColor()) },
        { L"$SITETOPLINK$", EscapeAddressAttribute(WebAddressOrEmpty(site.GetLink())) },
        { L"$SITEIMAGE$", site.GetImageHtml() },
        { L"$SITEDESCRIPTION$", CleanPageHtml(site.GetDescription()) },
        { L"$SITERELEASEDATE$", EscapePageText(site.GetReleaseDate().Format(L"%Y/%m/%d %H:%M")) },
        { L"$BODYBACKGROUND$", FormatCssRgb(m_pOption->GetBodyBkColor()) },
        { L"$READITEMBKCOLOR$", FormatCssRgb(m_pOption->GetBroReadItemBkColor()) },
        { L"$READITEMCOLOR$", FormatCssRgb(m_pOption->GetReadColor()) },
        { L"$FOCUSCOLOR$", FormatCssRgb(m_pOption->GetBroFocusColor()) },
        { L"$ITEMSORT_SELECTER$", BuildSortSelector() },
        { L"$STYLE_ITEMBLOCK$", strBlockStyle },
        { L"$STYLE_ITEMBORDER$", strBorder },
        { L"$STYLE_ITEMDESCRIPTION$", strDescription },
        { L"$LISTTABLE$", Trim(strBlocks) },
        { L"$PAGER$", strPager },
    };
    const CString strPage = FillPageTemplate(strTemplate, values);
    const CString strPath = GetPagePath();
    if (strPath.IsEmpty())
        return;
    // NavigateToListPage reads this flag and shows the blank page instead of a file left from an
    // earlier list.
    m_bPageWriteFailed = !WriteTextFile(strPath, strPage);
    if (m_bPageWriteFailed) {
        // An empty template still leaves the page file, empty.
        if (strPage.IsEmpty()) {
            // CREATE_ALWAYS cuts an existing file to zero length, so no rows of an older list
            // remain in it. The failure flag stays set.
            HANDLE hFile = ::CreateFileW(strPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
            if (hFile != INVALID_HANDLE_VALUE)
                ::CloseHandle(hFile);
        }
    }
}
