// The 16x16 picture an image of an image list draws onto a background of one colour, as 32-bit
// pixels, top row first.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <vector>

namespace testkit {

std::vector<DWORD> ImageListPixels(HIMAGELIST images, int index, UINT style = ILD_NORMAL,
                                   COLORREF background = RGB(255, 255, 255));

} // namespace testkit
