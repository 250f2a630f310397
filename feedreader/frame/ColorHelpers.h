// Colour conversions of the option sheet and the item lists.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>
#include <gdiplus.h>

// The colour whose red, green and blue are each 255 minus the argument's.
COLORREF InvertColor(COLORREF color);
// "rgb(RRR,GGG,BBB)", each component in three digits with leading zeros, for style sheets.
CString FormatCssRgb(COLORREF color);
// The same red, green and blue as an opaque GDI+ colour.
Gdiplus::Color ColorRefToArgb(COLORREF color);
