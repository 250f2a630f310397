// The rows and their tips: each row shows its page's picture, title and address on alternating
// backgrounds; a row's tip shows the title and page text and, below them, the page's picture at
// half its size.
#include "LinkListFrame.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace {

const COLORREF kOddRowColour = RGB(0xED, 0xF2, 0xF4);
const COLORREF kEvenRowColour = RGB(0xFF, 0xFF, 0xFF);

// A tip that shows a picture: at least this wide, and this much higher than its text.
const int kPictureTipWidth = 416;
// The extra 316 is the 300 of the picture plus 16: the picture starts 4 below the text, which
// leaves 12 under it. The width leaves the same 16 beside a picture of 400. Change these together
// with TipImageWidth and TipImageHeight.
const int kPictureTipExtraHeight = 316;

// Measures with the font selected in hdc and draws nothing, so a caller with a fresh DC must
// select the right font first. Lines wrap at the width, and a width of zero or less counts as 1.
int TextHeight(HDC hdc, const CString& text, int width)
{
    RECT rc = { 0, 0, std::max(width, 1), 0 };
    ::DrawTextW(hdc, text, text.GetLength(), &rc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return rc.bottom - rc.top;
}

} // namespace

// Gives an empty string for a row outside the list. The info tip, the sizing in OnTipShow and the
// painting in OnTipCustomDraw all take their text here, so that what is measured is also what is
// drawn.
CString CLinkListFrame::TipText(int row) const
{
    CString strTip;
    if (row >= 0 && row < (int)m_items.size())
        strTip.Format(L"%s\r\n\r\n%s", (LPCWSTR)m_items[row]->GetTitle(), (LPCWSTR)m_items[row]->GetText());
    return strTip;
}

// Takes screen coordinates and returns -1 when no row is hit. The result is also checked against
// m_items, so callers may index the items with any row that is not negative.
int CLinkListFrame::RowFromPoint(POINT ptScreen) const
{
    if (!m_wndList.IsWindow())
        return -1;
    LVHITTESTINFO hit = {};
    hit.pt = ptScreen;
    ::ScreenToClient(m_wndList, &hit.pt);
    const int row = (int)::SendMessageW(m_wndList, LVM_HITTEST, 0, (LPARAM)&hit);
    return row >= 0 && row < (int)m_items.size() ? row : -1;
}

// Asks for item notifications at the start of a paint cycle, then paints each row whole in its own
// item stage.
LRESULT CLinkListFrame::OnCustomDraw(int, LPNMHDR pnmh, BOOL&)
{
    NMLVCUSTOMDRAW* pDraw = reinterpret_cast<NMLVCUSTOMDRAW*>(pnmh);
    if (pDraw->nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (pDraw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT)
        return CDRF_DODEFAULT;
    const int row = (int)pDraw->nmcd.dwItemSpec;
    if (row < 0 || row >= (int)m_items.size())
        return CDRF_DODEFAULT;
    HDC hdc = pDraw->nmcd.hdc;
    RECT rcBounds = {}, rcIcon = {}, rcLabel = {};
    m_wndList.GetItemRect(row, &rcBounds, LVIR_BOUNDS);
    m_wndList.GetItemRect(row, &rcIcon, LVIR_ICON);
    m_wndList.GetItemRect(row, &rcLabel, LVIR_LABEL);
    // The item state, not the draw state: an owner-data list's draw state is not always current.
    const bool selected = (m_wndList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;

    const COLORREF back = selected ? ::GetSysColor(COLOR_HIGHLIGHT) : (row % 2 != 0 ? kOddRowColour : kEvenRowColour);
    HBRUSH hBrush = ::CreateSolidBrush(back);
    ::FillRect(hdc, &rcBounds, hBrush);
    ::DeleteObject(hBrush);
    // The image list can be shorter than the item list while pages are still to be loaded; such a
    // row keeps plain background where its picture would be.
    if (!m_images.IsNull() && row < m_images.GetImageCount())
        m_images.Draw(hdc, row, rcIcon.left, rcIcon.top, selected ? ILD_SELECTED : ILD_NORMAL);

    CString strText;
    strText.Format(L"%s\r\nURL: %s", (LPCWSTR)m_items[row]->GetTitle(), (LPCWSTR)m_items[row]->GetUrl());
    RECT rcText = rcLabel;
    ::OffsetRect(&rcText, 4, 4);
    // Two lines, centred as a block: DT_VCENTER centres single lines only.
    const int height = TextHeight(hdc, strText, rcText.right - rcText.left);
    // A label 60 high with text 32 high moves the text down by 14. Text as high as the label or
    // higher starts at the top.
    if (height < rcText.bottom - rcText.top)
        rcText.top += (rcText.bottom - rcText.top - height) / 2;
    const int oldMode = ::SetBkMode(hdc, TRANSPARENT);
    const COLORREF oldColour = ::SetTextColor(hdc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::DrawTextW(hdc, strText, strText.GetLength(), &rcText, DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SetTextColor(hdc, oldColour);
    ::SetBkMode(hdc, oldMode);
    // The row is complete here; default drawing would paint the list view's own item over it.
    return CDRF_SKIPDEFAULT;
}

// Draws after the tip control has painted itself. Tips of other windows are passed on unhandled.
LRESULT CLinkListFrame::OnTipCustomDraw(int, LPNMHDR pnmh, BOOL& bHandled)
{
    const HWND hTip = m_wndList.IsWindow() ? m_wndList.GetToolTips() : NULL;
    if (hTip == NULL || pnmh->hwndFrom != hTip) {
        bHandled = FALSE;
        return 0;
    }
    NMTTCUSTOMDRAW* pDraw = reinterpret_cast<NMTTCUSTOMDRAW*>(pnmh);
    if (pDraw->nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYPOSTPAINT;
    if (pDraw->nmcd.dwDrawStage != CDDS_POSTPAINT)
        return CDRF_DODEFAULT;
    RECT rc = pDraw->nmcd.rc;
    // Only a tip made large enough for a picture (OnTipShow) gets one.
    if (rc.right - rc.left < TipImageWidth + 1 || rc.bottom - rc.top < TipImageHeight + 1)
        return CDRF_DODEFAULT;
    // The position belongs to the last message fetched and is packed into one value. The GET_X and
    // GET_Y macros keep the sign, which matters on a monitor left of or above the primary one,
    // where coordinates are negative.
    const DWORD pos = ::GetMessagePos();
    const POINT pt = { GET_X_LPARAM(pos), GET_Y_LPARAM(pos) };
    const int row = RowFromPoint(pt);
    if (row < 0)
        return CDRF_SKIPDEFAULT;
    HDC hdc = pDraw->nmcd.hdc;
    const CString strText = TipText(row);
    const int height = TextHeight(hdc, strText, rc.right - rc.left);
    RECT rcText = rc;
    const int oldMode = ::SetBkMode(hdc, TRANSPARENT);
    ::DrawTextW(hdc, strText, strText.GetLength(), &rcText, DT_WORDBREAK | DT_NOPREFIX);
    ::SetBkMode(hdc, oldMode);
    const CAnchorData* pItem = m_items[row];
    if (pItem->HasThumbnail()) {
        HBITMAP hPicture = CreateScaledBitmap(pItem->GetThumbnail(), TipImageWidth, TipImageHeight, HALFTONE);
        if (hPicture != NULL) {
            HDC hdcPicture = ::CreateCompatibleDC(hdc);
            HGDIOBJ hOld = ::SelectObject(hdcPicture, hPicture);
            // Centres the picture: in an area 416 wide it starts 8 from the left. The old bitmap
            // is selected back before the clean-up, because a bitmap still selected into a DC
            // cannot be deleted.
            const int x = rc.left + (rc.right - rc.left - TipImageWidth) / 2;
            ::BitBlt(hdc, x, rc.top + height + 4, TipImageWidth, TipImageHeight, hdcPicture, 0, 0, SRCCOPY);
            ::SelectObject(hdcPicture, hOld);
            ::DeleteDC(hdcPicture);
            ::DeleteObject(hPicture);
        }
    }
    return CDRF_SKIPDEFAULT;
}

// Sizes and places the tip just before it appears. TRUE tells the control to keep this position;
// FALSE leaves the placing to the control.
LRESULT CLinkListFrame::OnTipShow(int, LPNMHDR pnmh, BOOL& bHandled)
{
    const HWND hTip = m_wndList.IsWindow() ? m_wndList.GetToolTips() : NULL;
    if (hTip == NULL || pnmh->hwndFrom != hTip) {
        bHandled = FALSE;
        return 0;
    }
    POINT pt = {};
    ::GetCursorPos(&pt);
    const int row = RowFromPoint(pt);
    if (row < 0)
        return FALSE;
    RECT rcTip = {};
    ::GetWindowRect(hTip, &rcTip);
    int cx = rcTip.right - rcTip.left;
    int cy = rcTip.bottom - rcTip.top;
    if (m_items[row]->HasThumbnail()) {
        cx = std::max(cx, kPictureTipWidth);
        RECT rcMargin = {};
        ::SendMessageW(hTip, TTM_GETMARGIN, 0, (LPARAM)&rcMargin);
        HDC hdc = ::GetDC(hTip);
        // A DC from GetDC starts with the system font, so the tip's own font is selected for a
        // true measurement.
        HGDIOBJ hOldFont = ::SelectObject(hdc, (HFONT)::SendMessageW(hTip, WM_GETFONT, 0, 0));
        // The text wraps inside the margins, so they come off the width first. A text 48 high
        // gives a tip 364 high.
        cy = TextHeight(hdc, TipText(row), cx - rcMargin.left - rcMargin.right) + kPictureTipExtraHeight;
        ::SelectObject(hdc, hOldFont);
        ::ReleaseDC(hTip, hdc);
    }
    RECT rcList = {};
    m_wndList.GetWindowRect(&rcList);
    ::SetWindowPos(hTip, NULL, rcList.right, rcList.top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return TRUE;
}
