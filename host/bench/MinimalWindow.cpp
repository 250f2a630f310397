// The yardstick of the shell's start-up benchmarks: a program that creates one window and waits
// for messages until it is closed. With "--white x y width height" the window is an ordinary
// shown frame of that place and size whose client area is painted white.
#include <windows.h>

#include <wchar.h>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    // Read by hand: the plain form must load no more libraries than it always did.
    const wchar_t* option = wcsstr(GetCommandLineW(), L" --white ");
    int place[4] = {};
    const bool white =
        option != NULL && swscanf(option + 9, L"%d %d %d %d", &place[0], &place[1], &place[2], &place[3]) == 4;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = white ? L"CorvanaBenchWhite" : L"CorvanaBenchMinimal";
    if (white)
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    if (!RegisterClassW(&wc))
        return 1;
    HWND hwnd = NULL;
    if (white)
        hwnd = CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, L"Corvana", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               place[0], place[1], place[2], place[3], NULL, NULL, instance, NULL);
    else
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, NULL,
                               NULL, instance, NULL);
    if (hwnd == NULL)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
