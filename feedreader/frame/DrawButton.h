// Draws an owner-drawn push button as a colour swatch with its caption: the colour page's
// buttons, and the hosts of such buttons.
#pragma once

#include <windows.h>

class CDrawButton
{
public:
    virtual ~CDrawButton();

    // Fills the item rectangle with the fill colour, draws a sunken edge when pressed and a raised
    // one otherwise, the focus rectangle when focused, and the text centred in the text colour.
    void Draw(const DRAWITEMSTRUCT* pDis, LPCWSTR pszText, COLORREF clrFill, COLORREF clrText);
};
