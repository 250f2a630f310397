/*
 * Supplies the owner window the marquee tests talk to and the solid bitmaps it answers with.
 * CreateOwner ties the window to a test's OwnerConfig through its user data; OwnerProc takes its
 * answers from that struct and writes what it receives back into it, so a test can change an
 * answer between two steps. The struct is held by pointer and must outlive the window.
 */
#include "MarqueeTestSupport.h"
#include <marquee/MarqueeRenderer.h>

using namespace tolmarch::trellin::marqueewnd;

namespace marqueetest {

HBITMAP SolidBitmap(int width, int height, COLORREF color)
{
    HDC screen = GetDC(nullptr);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield
    // another.
    HBITMAP hbm = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, hbm);
    RECT rc = { 0, 0, width, height };
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    // Deselected before the DC goes; the caller owns the returned bitmap.
    SelectObject(dc, old);
    DeleteDC(dc);
    return hbm;
}

namespace {

// The cursor query record as the marquee window fills it.
struct CursorQuery
{
    NMHDR hdr;
    int nItemId;
    int x;
    int y;
    int nHitCode;
    int nAnswer;
};

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive during creation, before CreateOwner stores the pointer; those
    // go to DefWindowProcW.
    OwnerConfig* config = (OwnerConfig*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (config)
    {
        if (msg == WM_NOTIFY && ((NMHDR*)lParam)->code == MQN_GETBITMAPS)
        {
            MarqueeBitmapRequest* request = (MarqueeBitmapRequest*)lParam;
            // Recorded before the answer is chosen, so a request left without bitmaps counts too.
            config->requested.push_back(request->nItemId);
            if (config->answerWithBitmaps)
            {
                request->hTitle = SolidBitmap(config->titleWidth, config->titleHeight, config->titleColor);
                request->hText = SolidBitmap(config->textWidth, config->textHeight, config->textColor);
            }
            return 0;
        }
        if (msg == WM_NOTIFY && ((NMHDR*)lParam)->code == MQN_QUERYCURSOR)
        {
            ++config->cursorQueries;
            ((CursorQuery*)lParam)->nAnswer = config->cursorAnswer;
            return 0;
        }
        if (msg == WM_MARQUEE_ITEMSHOWN)
        {
            config->shown.push_back((int)wParam);
            return 0;
        }
        if (msg == WM_MARQUEE_CLICK)
        {
            config->clickW.push_back(wParam);
            config->clickL.push_back(lParam);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

HWND CreateOwner(OwnerConfig* config)
{
    // The class is registered once per process, since a second registration under the same name
    // would fail.
    static ATOM atom = 0;
    if (!atom)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TrellinTestOwner";
        wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
        atom = RegisterClassW(&wc);
    }
    HWND hwnd = CreateWindowExW(0, L"TrellinTestOwner", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)config);
    return hwnd;
}

} // namespace marqueetest
