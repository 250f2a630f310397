#include "MessagePump.h"

#include "Patience.h"

namespace testkit {

void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Keep the quit request for the loop that owns it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

namespace {

bool PumpUntilFor(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        PumpPending();
        if (condition())
            return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return condition();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (timeoutMs - elapsed) < 20 ? (timeoutMs - elapsed) : 20,
                                  QS_ALLINPUT);
    }
}

} // namespace

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    return PumpUntilFor(condition, Patient(timeoutMs));
}

void PumpFor(DWORD ms)
{
    // Often a wait to see that nothing happens: on a slow machine the same time holds less work, and
    // such a wait would pass more easily, so it is stretched like every other bound.
    PumpUntilFor([] { return false; }, Patient(ms));
}

namespace {

const wchar_t kMarkerClass[] = L"TestkitPumpMarker";
const UINT kMarker = WM_APP + 0x3A7;

LRESULT CALLBACK MarkerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kMarker) {
        *reinterpret_cast<bool*>(lParam) = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateMarkerWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MarkerProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = kMarkerClass;
    RegisterClassW(&wc);
    return CreateWindowExW(0, kMarkerClass, NULL, 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
}

// Posts the marker to hwnd and dispatches until it is in; a quit request met on the way is posted
// again for the caller's loop, and ends the wait.
bool PumpPastMarkerOf(HWND hwnd, DWORD bound)
{
    bool seen = false;
    if (!PostMessageW(hwnd, kMarker, 0, reinterpret_cast<LPARAM>(&seen)))
        return false;
    const DWORD start = GetTickCount();
    while (!seen) {
        MSG msg;
        if (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        if (GetTickCount() - start >= bound)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

} // namespace

bool PumpPastMarker(DWORD timeoutMs)
{
    const HWND hwnd = CreateMarkerWindow();
    if (hwnd == NULL)
        return false;
    const bool in = PumpPastMarkerOf(hwnd, Patient(timeoutMs));
    DestroyWindow(hwnd);
    return in;
}

bool PumpUntilStill(const std::function<unsigned long long()>& state, DWORD timeoutMs)
{
    const HWND hwnd = CreateMarkerWindow();
    if (hwnd == NULL)
        return false;
    const DWORD start = GetTickCount();
    const DWORD bound = Patient(timeoutMs);
    bool still = false;
    while (!still && GetTickCount() - start < bound) {
        const unsigned long long before = state();
        if (!PumpPastMarkerOf(hwnd, bound))
            break;
        still = state() == before;
    }
    DestroyWindow(hwnd);
    return still;
}

} // namespace testkit
