// Colour conversions of the option sheet and the item lists, and the colours an item's state takes.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>
#include <gdiplus.h>

class CPluginOption;

// The colour whose red, green and blue are each 255 minus the argument's.
COLORREF InvertColor(COLORREF color);
// "rgb(RRR,GGG,BBB)", each component in three digits with leading zeros, for style sheets.
CString FormatCssRgb(COLORREF color);
// The same red, green and blue as an opaque GDI+ colour.
Gdiplus::Color ColorRefToArgb(COLORREF color);
// The text and background colours of an item in the browser item lists and cards: the new, the
// unread or the read colours of the options, by the item's state.
void GetItemStateColors(const CPluginOption& option, int nState, COLORREF* pclrText, COLORREF* pclrBack);
