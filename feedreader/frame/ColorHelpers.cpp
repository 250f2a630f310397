#include "ColorHelpers.h"

COLORREF InvertColor(COLORREF color)
{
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
