/*
 * Works on COLORREF values without any state of its own: it splits them into red, green and blue
 * and rebuilds them for GDI, style sheets or GDI+. One more function picks a pair of option
 * colours by an item's state.
 */
#include "ColorHelpers.h"

#include "FeedItem.h"
#include "PluginOption.h"

COLORREF InvertColor(COLORREF color)
{
    // RGB(200, 180, 0) becomes RGB(55, 75, 255).
    return RGB(255 - GetRValue(color), 255 - GetGValue(color), 255 - GetBValue(color));
}

CString FormatCssRgb(COLORREF color)
{
    CString text;
    text.Format(L"rgb(%03d,%03d,%03d)", GetRValue(color), GetGValue(color), GetBValue(color));
    return text;
}

Gdiplus::Color ColorRefToArgb(COLORREF color)
{
    return Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color));
}

void GetItemStateColors(const CPluginOption& option, int nState, COLORREF* pclrText, COLORREF* pclrBack)
{
    // A state that is neither new nor unread takes the read colours, so both outputs are written
    // whatever the state.
    if (nState == CFeedItem::StateNew) {
        *pclrText = option.GetNewColor();
        *pclrBack = option.GetBroNewItemBkColor();
    } else if (nState == CFeedItem::StateUnread) {
        *pclrText = option.GetNoReadColor();
        *pclrBack = option.GetBroNoReadItemBkColor();
    } else {
        *pclrText = option.GetReadColor();
        *pclrBack = option.GetBroReadItemBkColor();
    }
}
