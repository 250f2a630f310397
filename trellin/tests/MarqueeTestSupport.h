#pragma once
// An owner window for the marquee tests: answers the bitmap request with solid pictures of the
// sizes it is given and records the notices it receives.
#include <windows.h>
#include <vector>

namespace marqueetest {

struct OwnerConfig
{
    int titleWidth = 50;
    int titleHeight = 24;
    int textWidth = 100;
    int textHeight = 24;
    bool answerWithBitmaps = true;
    COLORREF titleColor = RGB(0, 0, 200);
    COLORREF textColor = RGB(200, 0, 0);
    int cursorAnswer = 0;
    std::vector<int> requested;   // item identifiers asked for
    std::vector<int> shown;       // WM_MARQUEE_ITEMSHOWN identifiers
    std::vector<WPARAM> clickW;   // WM_MARQUEE_CLICK
    std::vector<LPARAM> clickL;
    int cursorQueries = 0;
};

// A plain top-level window of this thread whose messages go to the configuration.
HWND CreateOwner(OwnerConfig* config);
HBITMAP SolidBitmap(int width, int height, COLORREF color);

} // namespace marqueetest
