/* A stand-in for the shell that tools/run starts, to check what tools/run reports. Like the shell it
   keeps one instance (a second start shows the first one's frame and ends with 183), answers
   "/RegServer" and "/shutdown", and shows a frame captioned "Corvana" with a menu-and-tab band at the
   top of its client area and a page below it. CORVANA_RUN_PROBE says what goes wrong:
     crash    a page fault while it ends, after "/shutdown" was answered
     exit3    it ends with exit code 3 after "/shutdown"
     strip    the band is drawn and the page below it never is
     second   a second start ends with 0 instead of 183 */
#include <windows.h>
#include <string.h>
#include <wchar.h>

#define PROBE_CLASS L"CorvanaRunProbeFrame"
#define WM_PROBE_SHUTDOWN (WM_APP + 1)
#define WM_PROBE_END (WM_APP + 2)
/* Client pixels of the band at the top: as deep as the shell's menu bar and tab strip together. */
#define BAND_HEIGHT 50

static char g_mode[32];

static int IsMode(const char* mode)
{
    return strcmp(g_mode, mode) == 0;
}

static void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    RECT rc = { left, top, right, bottom };
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

static void Paint(HWND wnd)
{
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = BeginPaint(wnd, &ps);
    int x;
    GetClientRect(wnd, &client);
    Fill(dc, 0, 0, client.right, client.bottom, RGB(255, 255, 255));
    /* The band: tabs of several colours. */
    for (x = 0; x < client.right; x += 60)
        Fill(dc, x, 0, x + 56, BAND_HEIGHT, (x / 60) % 2 ? RGB(200, 60, 60) : RGB(60, 60, 200));
    /* The page: a list and a picture. */
    if (!IsMode("strip")) {
        Fill(dc, 20, BAND_HEIGHT + 40, client.right / 2, client.bottom - 40, RGB(40, 160, 60));
        Fill(dc, client.right / 2 + 20, BAND_HEIGHT + 40, client.right - 20, client.bottom - 40, RGB(230, 180, 20));
    }
    EndPaint(wnd, &ps);
}

static LRESULT CALLBACK FrameProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT:
        Paint(wnd);
        return 0;
    case WM_PROBE_SHUTDOWN:
        /* Answered at once; the end follows from the loop, as the shell's does. */
        PostMessageW(wnd, WM_PROBE_END, 0, 0);
        return 0;
    case WM_PROBE_END:
        if (IsMode("crash"))
            *(volatile int*)0 = 1;
        DestroyWindow(wnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(IsMode("exit3") ? 3 : 0);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

int main(void)
{
    const wchar_t* line = GetCommandLineW();
    HANDLE mutex;
    WNDCLASSW wc;
    HWND frame;
    MSG msg;
    DWORD got = GetEnvironmentVariableA("CORVANA_RUN_PROBE", g_mode, sizeof g_mode);
    if (got == 0 || got >= sizeof g_mode)
        g_mode[0] = 0;

    if (wcsstr(line, L"/RegServer") != NULL)
        return 0;
    if (wcsstr(line, L"/shutdown") != NULL) {
        frame = FindWindowW(PROBE_CLASS, NULL);
        return frame != NULL ? (int)SendMessageW(frame, WM_PROBE_SHUTDOWN, 0, 0) : 0;
    }
    mutex = CreateMutexW(NULL, TRUE, L"CorvanaRunProbe");
    if (mutex != NULL && GetLastError() == ERROR_ALREADY_EXISTS) {
        frame = FindWindowW(PROBE_CLASS, NULL);
        if (frame != NULL)
            SetForegroundWindow(frame);
        return IsMode("second") ? 0 : ERROR_ALREADY_EXISTS;
    }

    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = PROBE_CLASS;
    RegisterClassW(&wc);
    frame = CreateWindowExW(0, PROBE_CLASS, L"Corvana", WS_OVERLAPPEDWINDOW, 40, 40, 800, 600, NULL, NULL,
                            wc.hInstance, NULL);
    ShowWindow(frame, SW_SHOWNORMAL);
    UpdateWindow(frame);
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    CloseHandle(mutex);
    return (int)msg.wParam;
}
