/*
 * Paints one owner-drawn button into the device context and rectangle that its DRAWITEMSTRUCT
 * names. The context is saved first and restored last, so the text colour and background mode set
 * in between don't affect the caller's later drawing.
 */
#include "DrawButton.h"

CDrawButton::~CDrawButton()
{
}

void CDrawButton::Draw(const DRAWITEMSTRUCT* pDis, LPCWSTR pszText, COLORREF clrFill, COLORREF clrText)
{
    if (pDis == NULL)
        return;
    HDC hDC = pDis->hDC;
    int nSaved = ::SaveDC(hDC);
    HBRUSH hBrush = ::CreateSolidBrush(clrFill);

    RECT rcItem = pDis->rcItem;
    ::FillRect(hDC, &rcItem, hBrush);

    RECT rcText = rcItem;
    // The caption moves from (0, 1) to (1, 2) when pressed, so it seems to sink with the edge.
    if (pDis->itemState & ODS_SELECTED) {
        ::DrawEdge(hDC, &rcItem, EDGE_SUNKEN, BF_RECT);
        ::OffsetRect(&rcText, 1, 2);
    } else {
        ::DrawEdge(hDC, &rcItem, EDGE_RAISED, BF_RECT);
        ::OffsetRect(&rcText, 0, 1);
    }

    if (pDis->itemState & ODS_FOCUS) {
        RECT rcFocus = rcItem;
        ::InflateRect(&rcFocus, -3, -3);
        ::DrawFocusRect(hDC, &rcFocus);
    }

    ::SetTextColor(hDC, clrText);
    ::SetBkMode(hDC, TRANSPARENT);
    if (pszText != NULL)
        ::DrawTextW(hDC, pszText, -1, &rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    ::RestoreDC(hDC, nSaved);
    if (hBrush != NULL)
        ::DeleteObject(hBrush);
}
